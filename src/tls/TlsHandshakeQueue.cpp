// Reassembly of handshake messages from records, the transcript, and the
// queue the handshakes dequeue from.
#include <memory>

#include "core/LogBase.h"
#include "tls/TlsProtocol.h"
#include "tls/TlsServerMessages.h"
#include "tls/TlsWire.h"

namespace {

// The answer to a peer's KeyUpdate is one small record.
constexpr unsigned kKeyUpdateSendMs = 5000;

uint32_t get24(const unsigned char* p) { return (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2]; }

}  // namespace

bool TlsProtocol::readIncomingMessages(TlsTransport& transport, unsigned timeoutMs, TlsIncomingSummary& summary,
                                       LogBase& log) {
    LogContextExitor ctx(log, "readIncomingMessages", log.m_verboseTls);
    // TLS 1.3 handshake messages come back from openRecord with their
    // inner type restored, so they need no unpacking here.
    return readTlsRecord(transport, timeoutMs, log) && processTlsRecord(transport, summary, log);
}

// Reads records until one leaves a message in the queue. A record that queues nothing, such as one
// holding only a fragment, a ticket or EncryptedExtensions, leads to another read, so timeoutMs
// bounds each read and not the whole wait. The message stays queued for dqHandshakeMessage.
bool TlsProtocol::readHandshakeMessages(TlsIncomingSummary& summary, bool stopAtCcs, TlsTransport& transport,
                                        unsigned timeoutMs, LogBase& log) {
    LogContextExitor ctx(log, "readHandshakeMessages");
    // The summary belongs to the caller and may carry the flag over from an earlier call, so a
    // ChangeCipherSpec that was already read is not waited for again.
    if (stopAtCcs && summary.m_ccsReceived) return true;
    while (nextHandshakeMessageType() < 0) {
        if (!readIncomingMessages(transport, timeoutMs, summary, log)) return false;
        if (summary.m_fatalAlert) {
            log.LogError("Aborting handshake because of fatal alert.");
            return false;
        }
        // Other warning alerts do not end the wait; this one does because the awaited handshake
        // will not come.
        if (summary.m_warningAlert && m_lastAlertDescription == kAlertNoRenegotiation) {
            log.LogError("The peer refused to renegotiate.");
            return false;
        }
        if (summary.m_ccsReceived) {
            if (stopAtCcs) return true;
            // The queue is looked at again because the same read may have delivered a message as
            // well, which then ends the loop normally. Under TLS 1.3 a ChangeCipherSpec has no
            // meaning for the keys, so reading goes on.
            if (nextHandshakeMessageType() < 0 && !negotiatedTls13()) {
                log.LogError(
                    "Sending fatal alert because we received a ChangeCipherSpec before more handshake messages..");
                sendFatalAlert(kAlertUnexpectedMessage, transport, log);
                return false;
            }
        }
    }
    return true;
}

// Joins the bytes carried over from earlier records with this record, handles each complete
// message in order and carries the rest over. For example, 3 carried bytes and 20 new ones make
// 23; a first message with a 12-byte body uses 16, and the remaining 7 are either another message
// or the next carry-over.
bool TlsProtocol::processHandshakeRecord(const unsigned char* data, unsigned n, TlsTransport& transport, LogBase& log) {
    LogContextExitor ctx(log, "processHandshakeRecord", log.m_verboseTls);
    DataBuffer bytes;
    // Moving the carry-over out leaves m_partialHandshake empty for the append at the end;
    // otherwise bytes already handled would be seen again.
    bytes.swapData(m_partialHandshake);
    m_partialHandshake.clear();
    if (!bytes.append(data, n)) return false;
    const unsigned char* p = bytes.getData2();
    const unsigned size = bytes.getSize();
    unsigned pos = 0;
    while (size - pos >= 4) {
        const int type = p[pos];
        const uint32_t len = get24(p + pos + 1);
        // A peer's announced length is checked against the cap before any
        // byte of it is kept.
        if (len > kTlsMaxHandshakeMessage) {
            log.LogError("Handshake message too long.");
            log.LogDataUint32("handshakeMessageLen", len);
            sendFatalAlert(kAlertDecodeError, transport, log);
            return false;
        }
        // pos still points at the header, so header and partial body are carried over together and
        // the length is read again with the next record.
        if (size - pos - 4 < len) break;
        // HelloRequest and TLS 1.3's post-handshake tickets and key updates
        // are not part of the transcript (RFC 5246 section 7.4.1.1, RFC 8446
        // section 4.6).
        const bool postHandshake13 = negotiatedTls13() && (type == kHsNewSessionTicket || type == kHsKeyUpdate);
        if (type != kHsHelloRequest && !postHandshake13) {
            if (m_handshakeTranscript.getSize() + 4 + len > kTlsMaxTranscript) {
                log.LogError("Handshake transcript too long.");
                sendFatalAlert(kAlertHandshakeFailure, transport, log);
                return false;
            }
            // A ClientHello after a finished handshake opens a renegotiation,
            // whose transcript starts with it.
            if (type == kHsClientHello && m_isServer && m_handshakeComplete) {
                // The three marks are offsets into the transcript, so they must be reset together
                // with it.
                m_handshakeTranscript.clear();
                m_transcriptLenAtFinished = m_transcriptLenAtCertVerify = m_transcriptLenAtServerHello = 0;
            }
            // The marks are taken before the append, so they give the transcript length without
            // the message itself, as its signature or verify data cannot cover itself. If 500
            // bytes precede a 16-byte Finished, its mark is 500 and the transcript then grows to
            // 516.
            if (type == kHsCertificateVerify) m_transcriptLenAtCertVerify = m_handshakeTranscript.getSize();
            if (type == kHsFinished) m_transcriptLenAtFinished = m_handshakeTranscript.getSize();
            if (type == kHsServerHello) m_transcriptLenAtServerHello = m_handshakeTranscript.getSize();
            if (!m_handshakeTranscript.append(p + pos, 4 + len)) return false;
        }
        // The transcript already holds the message at this point. A failure in here has sent its
        // own alert, so none is sent again.
        if (!processHandshakeMessage(type, p + pos + 4, len, transport, log)) return false;
        pos += 4 + len;
    }
    // The start of a message that later records complete.
    return m_partialHandshake.append(p + pos, size - pos);
}

// Takes over msg in either outcome: the queue holds it on success, and on failure the reference
// taken here is dropped. Callers pass a released pointer and must not use it afterwards.
bool TlsProtocol::queueMessage(TlsHandshakeMessage* msg) {
    msg->incRefCount();
    if (!m_handshakeQueue.appendRefCounted(msg)) {
        msg->decRefCount();
        return false;
    }
    return true;
}

// Checks one complete message and either queues it or applies it at once: tickets, key updates and
// EncryptedExtensions change the connection's state and never reach the queue. The cases only set
// ok and alert, and the shared exit sends the alert, decode_error unless a case chose another.
bool TlsProtocol::processHandshakeMessage(int type, const unsigned char* body, unsigned n, TlsTransport& transport,
                                          LogBase& log) {
    LogContextExitor ctx(log, "processHandshakeMessage", log.m_verboseTls);
    // Past this check the other types have at least one body byte, which the CertificateStatus
    // case relies on when it reads body[0].
    if (n == 0 && type != kHsHelloRequest && type != kHsServerHelloDone) {
        const char* name = TlsHandshakeMessage::typeName(type);
        log.LogData("EmptyMessageType", name ? name : "unknown");
        log.LogError("Empty handshake message.");
        sendFatalAlert(kAlertDecodeError, transport, log);
        return false;
    }
    bool ok = true;
    int alert = kAlertDecodeError;
    switch (type) {
        case kHsHelloRequest:
        case kHsServerHelloDone:
        case kHsCertificateUrl: ok = queueMessage(new TlsHandshakeMessage(type)); break;
        case kHsClientHello:
        case kHsServerHello:
        case kHsServerKeyExchange:
        case kHsCertificateRequest:
        case kHsCertificateVerify:
        case kHsClientKeyExchange: {
            // Parsed by the handshake that dequeues it.
            std::unique_ptr<TlsHandshakeMessage> msg(new TlsHandshakeMessage(type));
            // release() runs only after the append succeeded; if it fails, the unique_ptr still
            // owns the message and frees it.
            ok = msg->m_body.append(body, n) && queueMessage(msg.release());
            break;
        }
        case kHsNewSessionTicket:
            if (n < 2) {
                log.LogError("Invalid NewSessionTicket handshake message.");
                ok = false;
            } else if (!negotiatedTls13() && !m_isServer) {
                // RFC 5077 section 3.3: a lifetime hint and the ticket, kept
                // for resuming (TLS 1.3 tickets are checked and dropped).
                const unsigned len = n >= 6 ? (unsigned(body[4]) << 8) | body[5] : 0;
                // The layout is a 4-byte hint, a 2-byte length and the ticket, with nothing after
                // it: a 198-byte body must announce 192. A zero-length ticket is refused too.
                if (n < 6 || 6 + len != n || len == 0) {
                    log.LogError("Incomplete NewSessionTicket handshake message.");
                    ok = false;
                } else {
                    // A newer ticket replaces the stored one, whose bytes are wiped first.
                    m_sessionTicket.secureClear();
                    ok = m_sessionTicket.append(body + 6, len);
                }
            }
            break;
        case kHsKeyUpdate:
            // RFC 8446 section 4.6.3: TLS 1.3 only, after the handshake, one
            // byte that is 0 or 1.
            if (!negotiatedTls13() || !m_handshakeComplete) {
                log.LogError("Unexpected KeyUpdate message.");
                alert = kAlertUnexpectedMessage;
                ok = false;
            } else if (n != 1 || body[0] > 1) {
                log.LogError("Invalid KeyUpdate message.");
                alert = kAlertIllegalParameter;
                ok = false;
            } else {
                ok = processKeyUpdate(body[0] == 1, transport, log);
                // The message itself was valid by now, so a failure of the update is reported as
                // an internal error and not as the peer's decoding fault.
                alert = kAlertInternalError;
            }
            break;
        case kHsEncryptedExtensions: ok = parseEncryptedExtensions(body, n, log); break;
        case kHsCertificate: {
            std::unique_ptr<TlsCertificates> certs(new TlsCertificates);
            // The negotiated version selects the body layout, so it must be settled before a
            // Certificate arrives.
            ok = certs->parse(body, n, negotiatedTls13(), log) && queueMessage(certs.release());
            break;
        }
        case kHsFinished: {
            std::unique_ptr<TlsFinished> fin(new TlsFinished);
            ok = fin->parse(body, n, log) && queueMessage(fin.release());
            break;
        }
        case kHsCertificateStatus:
            // RFC 6066 section 8: only the OCSP status type (1) exists.
            if (body[0] != 1) {
                log.LogError("Unsupported CertificateStatus type.");
                ok = false;
                break;
            }
            {
                std::unique_ptr<TlsHandshakeMessage> msg(new TlsHandshakeMessage(type));
                ok = msg->m_body.append(body, n) && queueMessage(msg.release());
            }
            break;
        default:
            log.LogError("Invalid code for handshake message.");
            log.LogHex("code", unsigned(type));
            alert = kAlertUnexpectedMessage;
            ok = false;
            break;
    }
    if (!ok) sendFatalAlert(alert, transport, log);
    return ok;
}

// Keeps only the selected ALPN name. It is cleared first, so an empty m_encryptedExtAlpn after
// success means that the server selected none.
bool TlsProtocol::parseEncryptedExtensions(const unsigned char* body, unsigned n, LogBase& log) {
    m_encryptedExtAlpn.clear();
    TlsReader r(body, n);
    DataBuffer exts;
    if (!r.vec(2, exts) || r.left()) {
        log.LogError("Incomplete EncryptedExtensions handshake message.");
        return false;
    }
    TlsReader e(exts.getData2(), exts.getSize());
    bool sawAlpn = false;
    while (e.left()) {
        unsigned type = 0;
        DataBuffer data;
        if (!e.u16(type) || !e.vec(2, data)) {
            log.LogError("Incomplete EncryptedExtensions handshake message.");
            return false;
        }
        // Other extensions have had their framing checked by the reader but are otherwise ignored.
        if (type != kExtAlpn) continue;
        // RFC 7301 section 3.1: exactly one protocol name, and only once.
        TlsReader a(data.getData2(), data.getSize());
        DataBuffer list;
        // The name sits inside two more lengths: for "h2" the extension data is 00 03 02 68 32, a
        // 3-byte list holding one 2-byte name. Bytes left over at either level are an error.
        if (sawAlpn || !a.vec(2, list) || a.left()) {
            log.LogError("Invalid ALPN extension");
            return false;
        }
        TlsReader l(list.getData2(), list.getSize());
        if (!l.vec(1, m_encryptedExtAlpn) || m_encryptedExtAlpn.getSize() == 0 || l.left()) {
            log.LogError("The server must select exactly one ALPN protocol.");
            return false;
        }
        sawAlpn = true;
    }
    return true;
}

bool TlsProtocol::processKeyUpdate(bool updateRequested, TlsTransport& transport, LogBase& log) {
    LogContextExitor ctx(log, "keyUpdate", log.m_verboseTls);
    // The peer switches its sending keys right after its KeyUpdate, so the receiving side must
    // step before another record is opened, whether or not an answer was requested.
    if (!updateTrafficSecret(false, log)) return false;
    if (!updateRequested) return true;
    // The last byte is 0, update not requested; a 1 would make the two sides answer each other
    // without end.
    static const unsigned char kAnswer[5] = {kHsKeyUpdate, 0, 0, 1, 0};
    return sealKeyUpdate(kAnswer, transport, kKeyUpdateSendMs, log);
}

// msg must be a complete 5-byte KeyUpdate, header included, since the length is fixed in the send
// below.
bool TlsProtocol::sealKeyUpdate(const unsigned char* msg, TlsTransport& transport, unsigned timeoutMs, LogBase& log) {
    // Sealed under the old keys and the new ones installed before anything
    // is written: a record another thread seals meanwhile already uses the
    // new keys, which is what the peer expects after this message.
    CritSecExitor lock(this);
    holdOutput();
    if (!sendRecord(msg, 5, kTlsHandshake, transport, timeoutMs, log) || !updateTrafficSecret(true, log)) {
        dropHeldOutput();
        return false;
    }
    return flushOutput(transport, timeoutMs, log);
}

// Peeks without removing. HelloRequest is type 0, so callers must test for a negative value and
// not for zero.
int TlsProtocol::nextHandshakeMessageType() {
    if (m_handshakeQueue.getSize() == 0) return -1;
    TlsHandshakeMessage* head = static_cast<TlsHandshakeMessage*>(m_handshakeQueue.elementAt(0));
    return head ? head->m_msgType : -1;
}

// A negative expectedType accepts whatever is at the head. On a mismatch the queue is left as it
// was, so null can mean either an empty queue or a different message.
TlsHandshakeMessage* TlsProtocol::dqHandshakeMessage(int expectedType, LogBase& log) {
    const int type = nextHandshakeMessageType();
    if (type < 0 || (expectedType >= 0 && type != expectedType)) return nullptr;
    if (log.m_verboseTls) log.LogData("DequeuedMessageType", TlsHandshakeMessage::typeName(type));
    return static_cast<TlsHandshakeMessage*>(m_handshakeQueue.removeRefCountedAt(0));
}

// Adds the messages to the transcript and sends them in as many records as needed. Only the first
// type byte is examined, so a HelloRequest has to be passed on its own or the messages after it
// would be missing from the transcript.
bool TlsProtocol::sendHandshakeMessages(const DataBuffer& messages, TlsTransport& transport, unsigned timeoutMs,
                                        LogBase& log) {
    const unsigned char* p = messages.getData2();
    const unsigned n = messages.getSize();
    // HelloRequest stays out of the transcript (RFC 5246 section 7.4.1.1).
    if (!(n >= 4 && p[0] == kHsHelloRequest) && !m_handshakeTranscript.append(p, n)) return false;
    // The transcript took the bytes whole, so where they are split into records does not affect
    // the hash. An empty buffer sends nothing.
    for (unsigned done = 0; done < n;) {
        const unsigned chunk = n - done < kTlsMaxPlaintext ? n - done : kTlsMaxPlaintext;
        if (!sendRecord(p + done, chunk, kTlsHandshake, transport, timeoutMs, log)) return false;
        done += chunk;
    }
    return true;
}
