#include "net/LoggedSocket2.h"

#include "core/StringBuffer.h"
#include "net/ConnectFailReason.h"
#include "net/Socket2.h"
#include "net/SocketParams.h"
#include "net/TlsProtocolPin.h"
#include "net/_clsTcp.h"
#include "platform/FileSys.h"
#include "core/LogBase.h"
#include "platform/OutputDataBuffer.h"
#include "platform/lvFileDataSource.h"

namespace {

const char* delimiterText(int kind) {
    switch (kind) {
        case LoggedSocket2::kSending: return "\r\n---- Sending ----\r\n";
        case LoggedSocket2::kReceived: return "\r\n---- Received ----\r\n";
        default: return "\r\n---- Not Connected ----\r\n";
    }
}

}  // namespace

LoggedSocket2::LoggedSocket2() : m_logToFile(false), m_keepInMemory(false), m_conn(nullptr), m_lastDelimiter(0) {
    m_outputKind = 8;
}

LoggedSocket2::~LoggedSocket2() { discardSock2(); }

void LoggedSocket2::discardSock2() {
    if (m_conn) m_conn->decRefCount();
    m_conn = nullptr;
}

bool LoggedSocket2::newConnection() {
    discardSock2();
    m_conn = Socket2Ref::createWithRef();
    return m_conn != nullptr;
}

void LoggedSocket2::appendToLog(const void* data, unsigned n) {
    if (m_keepInMemory) m_sessionLog.append(data, n);
    if (m_logToFile && !m_sessionLogFile.isEmpty()) {
        // The session log never fails the operation.
        LogNull quiet;
        FileSys::appendFileX(m_sessionLogFile, data, n, quiet);
    }
}

void LoggedSocket2::writeDelimiter(Delimiter kind) {
    if (m_lastDelimiter == kind) return;
    m_lastDelimiter = kind;
    const char* text = delimiterText(kind);
    appendToLog(text, (unsigned)strlen(text));
}

void LoggedSocket2::logSocketData(const unsigned char* data, unsigned n) {
    if (data && n) appendToLog(data, n);
}

void LoggedSocket2::checkLost(LogBase& log) {
    if (m_conn && m_conn->isSock2Connected(true, log)) return;
    discardSock2();
    writeDelimiter(kNotConnected);
}

// ---- connecting ----

bool LoggedSocket2::connectOnce(const StringBuffer& host, int port, bool tls, _clsTcp& settings, unsigned idleTimeoutMs,
                                SocketParams& sp, LogBase& log) {
    // A connection holding an SSH tunnel connects through a channel of it.
    const bool tunnel = m_conn && m_conn->isSsh();
    if (!tunnel && !newConnection()) return false;
    if (m_conn->socket2Connect(host, port, tls, settings, idleTimeoutMs, sp, log)) return true;
    if (!tunnel || !m_conn->isSsh()) discardSock2();
    return false;
}

bool LoggedSocket2::socket2Connect(const StringBuffer& host, int port, bool tls, _clsTcp& settings,
                                   unsigned idleTimeoutMs, SocketParams& sp, LogBase& log) {
    if (connectOnce(host, port, tls, settings, idleTimeoutMs, sp, log)) return true;
    // Two handshake failures get one more attempt at a single version.
    const unsigned reason = sp.m_connectFailReason;
    const int minor = reason == kFailBuild ? 3 : reason == kFailRetryAtTls11 ? 2 : 0;
    TlsProtocolPin* pin = dynamic_cast<TlsProtocolPin*>(&settings);
    if (!tls || !minor || !pin) return false;
    // Never below what the setting admits: a retry is no way around it.
    if (!pin->tlsProtocolAllows(minor)) {
        log.LogInfo("The TLS protocol setting does not admit the retry version; no retry.");
        return false;
    }
    const int saved = pin->tlsProtocolCode();
    const bool higherAllowed = pin->tlsProtocolAllows(minor + 1);
    log.LogError(minor == 3 ? "TLS handshake failed; retrying once with TLS 1.2."
                            : "TLS handshake failed; retrying once with TLS 1.1.");
    pin->setTlsProtocolPin(minor == 3 ? 33 : 32, higherAllowed);
    sp.initFlags();
    const bool ok = connectOnce(host, port, tls, settings, idleTimeoutMs, sp, log);
    pin->setTlsProtocolPin(saved, false);
    return ok;
}

bool LoggedSocket2::takeSshTunnel(SshTunnel* tunnel, unsigned channel) {
    if (!tunnel) return true;
    if (!newConnection()) {
        tunnel->decRefCount();
        return false;
    }
    m_conn->takeSshTunnel(tunnel, channel);
    return true;
}

bool LoggedSocket2::convertToTls(const StringBuffer& host, _clsTcp& settings, unsigned waitMs, SocketParams& sp,
                                 LogBase& log) {
    return m_conn && m_conn->convertToTls(host, settings, waitMs, sp, log);
}

// ---- sending ----

bool LoggedSocket2::_writeBytes(const char* data, unsigned n, _lvIoParams& p, LogBase& log) {
    if (n == 0) return true;
    if (!m_conn) return false;
    writeDelimiter(kSending);
    logSocketData((const unsigned char*)data, n);
    return m_conn->_writeBytes(data, n, p, log);
}

bool LoggedSocket2::s2_sendFewBytes(const unsigned char* data, unsigned n, unsigned waitMs, LogBase& log,
                                    SocketParams& sp) {
    if (n == 0) return true;
    if (!m_conn) return false;
    if (!m_conn->s2_sendFewBytes(data, n, waitMs, log, sp)) {
        checkLost(log);
        return false;
    }
    writeDelimiter(kSending);
    logSocketData(data, n);
    return true;
}

bool LoggedSocket2::sendBytes(const unsigned char* data, unsigned n, unsigned maxPacket, unsigned waitMs,
                              _clsTcp& settings, LogBase& log, SocketParams& sp) {
    if (n == 0) return true;
    if (!m_conn) return false;
    m_conn->setMaxSendBandwidth(settings.get_BandwidthThrottleUp());
    if (!m_conn->s2_sendManyBytes(data, n, maxPacket, waitMs, log, sp)) {
        checkLost(log);
        return false;
    }
    writeDelimiter(kSending);
    logSocketData(data, n);
    return true;
}

bool LoggedSocket2::sendString(const StringBuffer& text, unsigned maxPacket, unsigned waitMs, _clsTcp& settings,
                               LogBase& log, SocketParams& sp) {
    return sendBytes((const unsigned char*)text.getString(), text.getSize(), maxPacket, waitMs, settings, log, sp);
}

bool LoggedSocket2::sendFile(XString& path, int64_t start, int64_t count, unsigned waitMs, bool countAsProgress,
                             _clsTcp& settings, LogBase& log, SocketParams& sp) {
    LogContextExitor ctx(log, "sendFile");
    log.LogDataX("filePath", path);
    if (!m_conn) {
        log.LogError("no socket connection.");
        return false;
    }
    m_conn->setMaxSendBandwidth(settings.get_BandwidthThrottleUp());
    _lvFileDataSource source;
    if (!source.openDataSourceFile(path, log)) return false;
    if (start != 0 && !source.setFilePointer64(start, &log)) return false;
    source.m_consumeProgress = countAsProgress;
    if (count != 0) return source.copyNToOutput(*m_conn, count, sp, waitMs, log);
    int64_t copied = 0;
    return source.copyToOutput(*m_conn, copied, sp, waitMs, log);
}

// ---- receiving ----

bool LoggedSocket2::rumReceiveBytes(DataBuffer& into, unsigned maxBytes, unsigned timeoutMs, bool& endOfStream,
                                    _lvIoParams& p, LogBase& log) {
    endOfStream = false;
    if (!m_conn) return false;
    bool saved = false;
    SocketParams* sp = p.m_isSocketParams ? static_cast<SocketParams*>(&p) : nullptr;
    if (sp) {
        saved = sp->m_logTimeoutAsError;
        sp->m_logTimeoutAsError = false;
    }
    const unsigned before = into.getSize();
    const bool ok = m_conn->rumReceiveBytes(into, maxBytes, timeoutMs, endOfStream, p, log);
    if (sp) sp->m_logTimeoutAsError = saved;
    if (ok) logSocketData(into.getData2() + before, into.getSize() - before);
    return ok;
}

DataBufferView* LoggedSocket2::rumGetBuffer() { return m_conn ? m_conn->rumGetBuffer() : nullptr; }

bool LoggedSocket2::rumIsConnected(LogBase& log) { return m_conn && m_conn->rumIsConnected(log); }

bool LoggedSocket2::receiveUntilMatchSb(StringBuffer& match, StringBuffer& received, unsigned waitMs, SocketParams& sp,
                                        LogBase& log) {
    received.clear();
    if (!m_conn) return false;
    writeDelimiter(kReceived);
    sp.initFlags();
    bool endedWithoutMatch = false;
    const bool ok = rumReceiveUntilMatchSb(*this, match, received, 2048, waitMs, 2, endedWithoutMatch, sp, log);
    if (sp.m_connClosed) writeDelimiter(kNotConnected);
    return ok;
}

bool LoggedSocket2::readUntilMatch(const char* match1, const char* match2, DataBuffer& received, unsigned waitMs,
                                   SocketParams& sp, LogBase& log) {
    received.clear();
    if (!m_conn) return false;
    if (!match1 || !*match1) return false;
    writeDelimiter(kReceived);
    sp.initFlags();
    bool endedWithoutMatch = false;
    const bool ok =
        rumReceiveUntilMatchDb(*this, match1, (unsigned)strlen(match1), match2, match2 ? (unsigned)strlen(match2) : 0,
                               received, 65536, waitMs, 2, endedWithoutMatch, sp, log);
    if (sp.m_connClosed) writeDelimiter(kNotConnected);
    return ok;
}

bool LoggedSocket2::readNToOutput(uint64_t n, _lvOutput& sink, bool discard, bool endCompletes, unsigned waitMs,
                                  SocketParams& sp, LogBase& log) {
    sp.initFlags();
    if (n == 0) return true;
    writeDelimiter(kReceived);
    if (m_conn && m_conn->getRumAlreadyBufferedSize()) {
        DataBuffer buffered;
        m_conn->takeRumBuffered(buffered);
        const unsigned use = (uint64_t)buffered.getSize() < n ? buffered.getSize() : (unsigned)n;
        if (!discard && !sink.writeUBytes(buffered.getData2(), use, sp, log)) {
            log.LogError("Failed to send bytes to the output.");
            return false;
        }
        if (use < buffered.getSize()) m_conn->addRumBuffered(buffered.getData2() + use, buffered.getSize() - use);
        n -= use;
        if (n == 0) return true;
    }
    bool ended = false;
    DataBuffer work;
    while (n > 0) {
        if (!m_conn) return ended && endCompletes;
        const unsigned chunk = n < 4096 ? (unsigned)n : 4096u;
        work.clear();
        const bool ok = m_conn->receiveAtLeastNBytes(work, chunk, chunk, waitMs, sp, log);
        if (!ok) {
            sp.logSocketResults("readNToOutput", log);
            // The delimiter follows the bytes that arrived before the end.
            if (!m_conn->isSock2Connected(true, log)) {
                discardSock2();
                ended = true;
            } else if (sp.m_fatalError) {
                log.LogError("Received fatal socket error.  Closing the connection.");
                discardSock2();
                ended = true;
            }
            if (sp.m_aborted) return false;
        }
        if ((uint64_t)work.getSize() >= n) {
            const unsigned use = (unsigned)n;
            if (!discard && !sink.writeUBytes(work.getData2(), use, sp, log)) {
                log.LogError("Failed to send received bytes to the output. (2)");
                return false;
            }
            logSocketData(work.getData2(), use);
            if (ended) writeDelimiter(kNotConnected);
            if (m_conn && work.getSize() > use) m_conn->addRumBuffered(work.getData2() + use, work.getSize() - use);
            return true;
        }
        if (!discard && !sink.writeDb(work, sp, log)) {
            log.LogError("Failed to send received bytes to the output.");
            return false;
        }
        logSocketData(work.getData2(), work.getSize());
        if (ended) writeDelimiter(kNotConnected);
        n -= work.getSize();
        if (ended && endCompletes) return true;
        if (!ok) return false;
    }
    return true;
}

bool LoggedSocket2::readNToDb(unsigned n, DataBuffer& out, unsigned waitMs, SocketParams& sp, LogBase& log) {
    OutputDataBuffer sink(&out);
    return readNToOutput(n, sink, false, false, waitMs, sp, log);
}

// ---- pass-through ----

bool LoggedSocket2::isSock2Connected(bool checkChannel, LogBase& log) {
    return m_conn && m_conn->isSock2Connected(checkChannel, log);
}

bool LoggedSocket2::isConnectedAndWriteable(LogBase& log) {
    if (!m_conn || !m_conn->isSock2Connected(true, log)) return false;
    LumvekSocket* s = m_conn->getUnderlyingLumvekSocket2();
    if (!s) return false;
    SocketParams sp(nullptr);
    return s->waitWriteableMsHB(0, true, false, sp, log);
}

void LoggedSocket2::put_IdleTimeoutMs(unsigned ms) {
    if (m_conn) m_conn->put_IdleTimeoutMs(ms);
}

bool LoggedSocket2::SetTcpNoDelay(bool on, LogBase& log) {
    if (m_conn) m_conn->setTcpNoDelay(on, log);
    return true;
}

void LoggedSocket2::sockClose(bool forceClose, bool sendCloseNotify, unsigned maxWaitMs, LogBase& log,
                              ProgressMonitor* pm, bool abortive) {
    if (!m_conn) return;
    // A plain connection has nothing to exchange before the close.
    if (m_conn->connType() == Socket2::kTcp && !m_conn->isTcpSsh()) maxWaitMs = 5;
    m_conn->sockClose(forceClose, sendCloseNotify, maxWaitMs, log, pm, abortive);
    discardSock2();
}
