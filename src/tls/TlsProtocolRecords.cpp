// Reading and sending records, their dispatch by content type, alerts,
// ChangeCipherSpec and application data.
#include "core/LogBase.h"
#include "tls/TlsProtocol.h"

namespace {

// Floor for sending alerts and ChangeCipherSpec; the 300 ms that sendFatalAlert passes in becomes
// 3000.
constexpr unsigned kMinAlertTimeoutMs = 3000;
// A renegotiation needs round trips that a short receive wait would cut.
constexpr unsigned kMinRenegotiateWaitMs = 10000;
constexpr unsigned kMaxPendingAppData = 4 * 1024 * 1024;

// Zero stays zero, so whatever meaning the transport gives it is kept; 5000 stays 5000.
unsigned alertTimeout(unsigned ms) { return (ms && ms < kMinAlertTimeoutMs) ? kMinAlertTimeoutMs : ms; }

// The engine lock is released while the transport blocks.
class UnlockForTransport {
public:
    // The calling thread must hold the lock when this is built. The destructor takes it back on
    // every way out of the scope, including the early return after a failed receive.
    explicit UnlockForTransport(LumvekCritSec& cs) : m_cs(cs) { m_cs.leaveCriticalSection(); }
    ~UnlockForTransport() { m_cs.enterCriticalSection(); }

private:
    LumvekCritSec& m_cs;
};

}  // namespace

// Returns string literals, so there is nothing to free. A code that isn't in the table gives null,
// which processAlert tests for.
const char* TlsProtocol::alertText(int d) {
    switch (d) {
        case 0: return "close notify";
        case 10: return "unexpected message";
        case 20: return "bad record mac";
        case 21: return "decryption failed";
        case 22: return "record overflow";
        case 30: return "decompression failure";
        case 40: return "handshake failure";
        case 42: return "bad certificate";
        case 43: return "unsupported certificate";
        case 44: return "certificate revoked";
        case 45: return "certificate expired";
        case 46: return "certificate unknown";
        case 47: return "illegal parameter";
        case 48: return "unknown certificate authority";
        case 49: return "access denied";
        case 50: return "decode error";
        case 51: return "decrypt error";
        case 60: return "export restriction";
        case 70: return "protocol version";
        case 71: return "insufficient security";
        case 80: return "internal error";
        case 90: return "user canceled";
        case 86: return "inappropriate fallback";
        case 100: return "no renegotiation";
        case 109: return "missing extension";
        case 110: return "unsupported extension";
        case 111: return "certificate unobtainable";
        case 112: return "SNI unrecognized name";
        case 113: return "bad certificate status response";
        case 114: return "bad certificate hash value";
        case 115: return "unknown psk identity";
        case 116: return "certificate required";
        case 120: return "no application protocol";
        default: return nullptr;
    }
}

// Reads one record into m_record and unprotects it there. The engine lock must be held on entry.
// It is released during both receives, so no other thread may use m_record until this returns.
bool TlsProtocol::readTlsRecord(TlsTransport& transport, unsigned timeoutMs, LogBase& log) {
    LogContextExitor ctx(log, "readTlsRecord", log.m_verboseTls);
    m_record.clear();
    unsigned char header[5];
    {
        UnlockForTransport unlock(*this);
        if (!transport.tlsRecvN(header, 5, timeoutMs, log)) {
            log.LogError("Failed to read beginning of SSL/TLS record.");
            return false;
        }
    }
    // An SSL 2.0 record starts with a two-byte length whose top bit is set, then the message type,
    // where 1 is ClientHello. TLS content types lie below 0x80, so a normal header can't match.
    if ((header[0] & 0x80) && header[2] == 1) {
        log.LogError("Received SSL 2.0 ClientHello.");
        log.LogError("Cannot accept SSL 2.0 connections.");
        m_recordFailReason = kTlsFailSsl2Hello;
        sendFatalAlert(kAlertInsufficientSecurity, transport, log);
        return false;
    }
    m_record.type = header[0];
    m_record.major = header[1];
    m_record.minor = header[2];
    // Big-endian: length bytes 1 and 44 give 256 + 44 = 300.
    const unsigned len = (unsigned(header[3]) << 8) | header[4];
    // The length is checked before anything is read or allocated.
    if (len > kTlsMaxCiphertext12) {
        log.LogError("TLS record too long.");
        log.LogDataUint32("recordLen", len);
        sendFatalAlert(kAlertRecordOverflow, transport, log);
        return false;
    }
    // The fragment is received straight into the record's buffer. Its size is raised only once all
    // of it has arrived, so a failed receive leaves the content empty.
    unsigned char* p = m_record.content.getAppendPtr(len);
    if (!p) return false;
    {
        UnlockForTransport unlock(*this);
        if (len && !transport.tlsRecvN(p, len, timeoutMs, log)) {
            log.LogError("Failed to read TLS record (2)");
            log.LogDataUint32("msgLen", len);
            return false;
        }
    }
    m_record.content.addToSize(len);
    // RFC 8446 section 5: a ChangeCipherSpec in the middle of a TLS 1.3
    // handshake is never protected and not counted.
    if (m_record.type == kTlsChangeCipherSpec && negotiatedTls13()) return true;
    // A TLS 1.3 ChangeCipherSpec has already returned, so openRecord doesn't count it and the next
    // protected record still gets the nonce the peer used.
    if (!m_currentIncoming) {
        log.LogError("No incoming security params.");
        return false;
    }
    int alert = 0;
    // openRecord has no transport, so it only names the alert and the sending is done here.
    if (!m_currentIncoming->openRecord(m_record, alert, log)) {
        sendFatalAlert(alert, transport, log);
        return false;
    }
    return true;
}

// Seals one fragment, then writes it or, while m_holdOutput is set, adds it to m_heldOutput. In
// the held case true means sealed but not yet sent, and timeoutMs has no effect. sealRecord
// refuses more than kTlsMaxPlaintext bytes, so longer data must be split first.
bool TlsProtocol::sendRecord(const unsigned char* data, unsigned n, int type, TlsTransport& transport,
                             unsigned timeoutMs, LogBase& log) {
    if (!m_currentOutgoing) {
        log.LogError("No current output security params.");
        return false;
    }
    // Before a version is negotiated a record says TLS 1.0, as RFC 8446
    // appendix D.1 advises for a first ClientHello.
    const int major = m_majorVersion ? m_majorVersion : 3;
    // The minor version on the wire stops at 3, so a negotiated 4 is written as 3.
    const int minor = m_majorVersion ? (m_minorVersion > 3 ? 3 : m_minorVersion) : 1;
    // Sealing happens now and not at the flush, so a held record keeps the keys and sequence
    // number of this moment even if m_currentOutgoing is replaced before flushOutput.
    if (m_holdOutput) return m_currentOutgoing->sealRecord(type, major, minor, data, n, m_heldOutput, log);
    DataBuffer record;
    if (!m_currentOutgoing->sealRecord(type, major, minor, data, n, record, log)) return false;
    return writeSealed(record, transport, timeoutMs, log);
}

bool TlsProtocol::writeSealed(const DataBuffer& records, TlsTransport& transport, unsigned timeoutMs, LogBase& log) {
    // The write lock is taken before the engine lock is let go, and let go
    // before the engine lock is taken again: the order is always engine
    // lock, then write lock.
    m_writeLock.lock();
    // With the write lock already held, a record sealed next by another thread has to wait behind
    // this one. Records thus reach the wire in sequence number order, which the peer's nonces and
    // MACs depend on.
    leaveCriticalSection();
    const bool ok = transport.tlsSendBytes(records.getData2(), records.getSize(), timeoutMs, log);
    m_writeLock.unlock();
    enterCriticalSection();
    if (!ok) log.LogError("Failed to send TLS message.");
    return ok;
}

bool TlsProtocol::flushOutput(TlsTransport& transport, unsigned timeoutMs, LogBase& log) {
    m_holdOutput = false;
    DataBuffer held;
    // Moved to a local before writeSealed releases the engine lock, so these bytes can't be
    // flushed twice or mixed with records added meanwhile.
    held.swapData(m_heldOutput);
    if (!held.getSize()) return true;
    return writeSealed(held, transport, timeoutMs, log);
}

void TlsProtocol::dropHeldOutput() {
    m_holdOutput = false;
    m_heldOutput.clear();
}

// Moves the content when out is empty and otherwise copies it behind the bytes already there.
// After the swap m_record.content holds out's old buffer, hence the clear.
bool TlsProtocol::getTlsMsgContent(DataBuffer& out) {
    if (out.getSize() == 0) {
        out.swapData(m_record.content);
        m_record.content.clear();
        return true;
    }
    return out.append(m_record.content);
}

// Acts on the record that readTlsRecord left in m_record. A fatal alert from the peer also returns
// true, so callers must look at the summary as well as the result.
bool TlsProtocol::processTlsRecord(TlsTransport& transport, TlsIncomingSummary& summary, LogBase& log) {
    LogContextExitor ctx(log, "processTlsRecord", log.m_verboseTls);
    // Also true for records read before any keys were active; m_expectEncrypted tells that early
    // phase from the later one, where clear alerts and handshake records are refused.
    const bool inClear = !m_record.decrypted;
    switch (m_record.type) {
        case kTlsChangeCipherSpec: {
            const bool ok = processChangeCipherSpec(transport, log);
            summary.m_ccsReceived = true;
            return ok;
        }
        case kTlsAlert:
            if (inClear && m_expectEncrypted) {
                log.LogError("Received an unprotected alert after encryption started.");
                sendFatalAlert(kAlertUnexpectedMessage, transport, log);
                return false;
            }
            return processAlert(transport, summary, log);
        case kTlsHandshake: {
            if (inClear && m_expectEncrypted) {
                log.LogError("Received an unprotected handshake record after encryption started.");
                sendFatalAlert(kAlertUnexpectedMessage, transport, log);
                return false;
            }
            DataBuffer content;
            // Moved out so that the handshake code works on bytes that stay put even if m_record
            // is filled again.
            content.swapData(m_record.content);
            return processHandshakeRecord(content.getData2(), content.getSize(), transport, log);
        }
        case kTlsApplicationData:
            // Application data is never sent in the clear.
            if (inClear) {
                log.LogError("Received unprotected application data.");
                sendFatalAlert(kAlertUnexpectedMessage, transport, log);
                return false;
            }
            // With 4190000 bytes pending, a record of 16384 would make 4206384, above the cap of
            // 4194304, and is refused. The cap doesn't apply while a receive call has set
            // m_appDataTarget.
            if (!m_appDataTarget && m_pendingAppData.getSize() + m_record.content.getSize() > kMaxPendingAppData) {
                // Nobody is reading: the peer may not fill memory meanwhile.
                log.LogError("Too much application data arrived while none was being received.");
                sendFatalAlert(kAlertInternalError, transport, log);
                return false;
            }
            return getTlsMsgContent(m_appDataTarget ? *m_appDataTarget : m_pendingAppData);
        default:
            log.LogError("Invalid TLS record type.");
            sendFatalAlert(kAlertUnexpectedMessage, transport, log);
            return false;
    }
}

// Notes in members that the message came and which byte it held; the incoming keys are not
// switched here.
bool TlsProtocol::processChangeCipherSpec(TlsTransport& transport, LogBase& log) {
    if (m_record.content.getSize() != 1) {
        log.LogError("Unexpected messages size when processing ChangeCipherSpec.");
        sendFatalAlert(kAlertUnexpectedMessage, transport, log);
        return false;
    }
    m_ccsReceived = true;
    m_ccsByte = m_record.content.byteAt(0);
    return true;
}

// Returns true for a well-formed alert, even a fatal one. The bytes 1, 0 are a close notify at
// warning level, and 2, 40 a fatal handshake failure.
bool TlsProtocol::processAlert(TlsTransport& transport, TlsIncomingSummary& summary, LogBase& log) {
    if (m_record.content.getSize() != 2) {
        log.LogError("Alert record is not two bytes.");
        sendFatalAlert(kAlertDecodeError, transport, log);
        return false;
    }
    const int level = m_record.content.byteAt(0);
    const int description = m_record.content.byteAt(1);
    m_lastAlertLevel = level;
    m_lastAlertDescription = description;
    // A close notify is the ordinary end of a connection, so it is logged only in verbose mode.
    if (description != 0 || log.m_verboseLogging) {
        LogContextExitor ctx(log, "TlsAlert");
        if (level == 1 || level == 2)
            log.LogData("level", level == 1 ? "warning" : "fatal");
        else
            log.LogDataLong("level", level);
        if (const char* text = alertText(description))
            log.LogData("descrip", text);
        else
            log.LogDataLong("descrip", description);
        // The number too: it is what the standards and the peer's own
        // logs use.
        log.LogDataLong("alertCode", description);
    }
    if (description == kAlertCloseNotify) {
        m_closeNotifyReceived = true;
        summary.m_closeNotify = true;
    }
    if (level == 2) {
        log.LogError("Closing connection in response to fatal SSL/TLS alert.");
        transport.tlsTerminate(log);
        // Nothing may be sent or read under the old keys any more.
        m_currentIncoming.reset(new TlsSecurityParams);
        // The new parameters are inactive, which makes sendApplicationData fail from now on.
        m_currentOutgoing.reset(new TlsSecurityParams);
        summary.m_fatalAlert = true;
    } else {
        summary.m_warningAlert = true;
    }
    return true;
}

// The alert goes through sendRecord, so it is encrypted once the outgoing parameters are active,
// and only queued while output is held.
bool TlsProtocol::sendAlert(int level, int description, TlsTransport& transport, unsigned timeoutMs, LogBase& log) {
    LogContextExitor ctx(log, "sendAlert");
    const unsigned char body[2] = {(unsigned char)level, (unsigned char)description};
    return sendRecord(body, 2, kTlsAlert, transport, alertTimeout(timeoutMs), log);
}

// Terminates the transport even when the alert couldn't be written; the result tells only whether
// the send succeeded.
bool TlsProtocol::sendFatalAlert(int description, TlsTransport& transport, LogBase& log) {
    // Without this, sendRecord would put the alert into m_heldOutput and the transport would close
    // before it was written.
    dropHeldOutput();
    CritSecExitor lock(this);
    LogContextExitor ctx(log, "sendFatalAlert");
    const bool ok = sendAlert(2, description, transport, 300, log);
    log.LogError("Closing connection after sending fatal TLS alert.");
    transport.tlsTerminate(log);
    return ok;
}

// Sealed under the outgoing parameters in force now, so the call must come before new ones are
// installed.
bool TlsProtocol::sendChangeCipherSpec(TlsTransport& transport, unsigned timeoutMs, LogBase& log) {
    LogContextExitor ctx(log, "sendChangeCipherSpec");
    const unsigned char one = 1;
    return sendRecord(&one, 1, kTlsChangeCipherSpec, transport, alertTimeout(timeoutMs), log);
}

// Announces the end of our data but leaves the transport open, so readCloseNotify can still wait
// for the peer's own message.
bool TlsProtocol::sendCloseNotify(TlsTransport& transport, unsigned timeoutMs, LogBase& log) {
    CritSecExitor lock(this);
    LogContextExitor ctx(log, "sendCloseNotify");
    return sendAlert(1, kAlertCloseNotify, transport, timeoutMs, log);
}

// Returns at once if the peer's close notify was seen earlier. The timeout is given to each read
// and doesn't bound the whole wait.
bool TlsProtocol::readCloseNotify(TlsTransport& transport, unsigned timeoutMs, LogBase& log) {
    CritSecExitor lock(this);
    LogContextExitor ctx(log, "readCloseNotify");
    // Bounded: the data kept meanwhile has its cap (processTlsRecord).
    while (!m_closeNotifyReceived) {
        TlsIncomingSummary summary;
        // A fatal alert can come with a successful read, so it needs its own test; otherwise the
        // loop would go on reading from a terminated transport.
        if (!readIncomingMessages(transport, timeoutMs, summary, log) || summary.m_fatalAlert) {
            log.LogError("Failed to read TLS close-notify");
            return false;
        }
    }
    return true;
}

bool TlsProtocol::sendApplicationData(const unsigned char* data, unsigned n, TlsTransport& transport,
                                      unsigned timeoutMs, LogBase& log) {
    CritSecExitor lock(this);
    // Inactive parameters would make sealRecord copy the data out in the clear, so they are
    // refused here.
    if (!m_currentOutgoing || !m_currentOutgoing->m_active) {
        log.LogError("No current output security params for sending application data.");
        return false;
    }
    if (!data || !n) return false;
    for (unsigned done = 0; done < n;) {
        // 40000 bytes go out as 16384, 16384 and 7232. If a later chunk fails, the earlier ones
        // may already have reached the peer.
        const unsigned chunk = n - done < kTlsMaxPlaintext ? n - done : kTlsMaxPlaintext;
        if (!sendRecord(data + done, chunk, kTlsApplicationData, transport, timeoutMs, log)) return false;
        done += chunk;
    }
    return true;
}

// True with nothing added to out means that the close notify arrived during this call; the next
// call then returns false.
bool TlsProtocol::receiveApplicationData(TlsTransport& transport, DataBuffer& out, unsigned timeoutMs, LogBase& log) {
    CritSecExitor lock(this);
    LogContextExitor ctx(log, "receiveApplicationData", log.m_verboseTls);
    // Comes before the close-notify test, so data that arrived ahead of the close is still handed
    // over.
    if (m_pendingAppData.getSize()) {
        const bool ok = out.append(m_pendingAppData);
        m_pendingAppData.secureClear();
        return ok;
    }
    if (m_closeNotifyReceived) {
        log.LogError("Already received close-notify.");
        return false;
    }
    const uint32_t start = out.getSize();
    // Records now go directly to the caller's buffer. The loop is left by break and not by return,
    // so that the pointer is cleared below and can't outlive that buffer.
    m_appDataTarget = &out;
    bool ok = true;
    // Goes by size because alerts, handshake messages and empty data records add nothing.
    while (out.getSize() == start) {
        TlsIncomingSummary summary;
        if (!readIncomingMessages(transport, timeoutMs, summary, log)) {
            log.LogError("Failed to receive more TLS application data.");
            ok = false;
            break;
        }
        if (summary.m_fatalAlert) {
            ok = false;
            break;
        }
        while (ok && nextHandshakeMessageType() == (m_isServer ? kHsClientHello : kHsHelloRequest))
            ok = answerRenegotiation(transport, timeoutMs, log);
        if (!ok) break;
        if (nextHandshakeMessageType() >= 0) {
            // Renegotiation and post-handshake messages belong to the
            // handshakes; anything else here is out of place.
            log.LogError("Received unexpected handshake message when expecting application data..");
            m_handshakeQueue.removeAllObjects();
            sendFatalAlert(kAlertUnexpectedMessage, transport, log);
            ok = false;
            break;
        }
        if (m_closeNotifyReceived) break;
    }
    m_appDataTarget = nullptr;
    return ok;
}

// True means that receiving may go on, whether the request was declined or carried out.
bool TlsProtocol::answerRenegotiation(TlsTransport& transport, unsigned timeoutMs, LogBase& log) {
    LogContextExitor ctx(log, m_isServer ? "client_initiated_renegotiation" : "handshake_hello_request");
    LogNull quiet;
    if (!m_renegotiator || !canRenegotiate(log.m_verboseTls ? log : quiet)) {
        // Declined with a warning (RFC 5746 section 4.2); the connection
        // goes on under its current keys.
        log.LogInfo("Declining the peer's renegotiation.");
        // The declined message must leave the queue, or the loop in receiveApplicationData would
        // meet it again.
        TlsHandshakeMessage* msg = dqHandshakeMessage(-1, log);
        if (msg) msg->decRefCount();
        return sendAlert(1, kAlertNoRenegotiation, transport, timeoutMs, log);
    }
    // A HelloRequest is only a prompt and is dropped. A server leaves the ClientHello queued,
    // since it opens the handshake that renegotiate runs.
    if (!m_isServer) {
        TlsHandshakeMessage* hello = dqHandshakeMessage(kHsHelloRequest, log);
        if (hello) hello->decRefCount();
    }
    // 5000 becomes 10000, 20000 stays, and 0 is passed on as 0.
    const unsigned waitMs = timeoutMs && timeoutMs < kMinRenegotiateWaitMs ? kMinRenegotiateWaitMs : timeoutMs;
    m_renegotiating = true;
    const bool ok = m_renegotiator->renegotiate(transport, waitMs, log);
    // Cleared on failure too, while only a completed renegotiation is counted.
    m_renegotiating = false;
    if (ok) ++m_renegotiationCount;
    return ok;
}
