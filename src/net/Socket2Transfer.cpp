// Socket2: sending, receiving, the look-ahead buffer, the byte-source and
// byte-sink faces, and streaming a source onto the connection.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "compress/LumvekDeflate.h"
#include "core/TextServices.h"
#include "core/XString.h"
#include "net/NetClock.h"
#include "net/Socket2.h"
#include "net/SocketParams.h"
#include "platform/BufferedOutput.h"
#include "core/LogBase.h"
#include "platform/PerformanceMon.h"
#include "platform/ProgressMonitor.h"

unsigned Socket2::sshWait(unsigned waitMs) {
    if (waitMs == 0) return ReadUntilMatchSrc::kDefaultTimeoutMs;
    if (waitMs == LumvekSocket::kQuickProbe) return 0;
    return waitMs;
}

// ---- sending ----

namespace {

// The piece size of writes through the output interface (request bodies,
// streamed uploads). The socket caps it at its own largest send and a
// channel at the server's packet size; small pieces cost a send call each.
constexpr unsigned kWritePiece = 65536;

}  // namespace

bool Socket2::sendOnChannel(const unsigned char* data, unsigned n, unsigned maxPacket, unsigned waitMs, unsigned& sent,
                            LogBase& log, SocketParams& sp) {
    TunnelUse tunnel(*this);
    if (!tunnel) return false;
    if (m_channel == kNoChannel) {
        log.LogError("No SSH channel for sending.");
        return false;
    }
    CritSecExitor lock(&m_recvLock);
    tunnel->setIdleTimeoutMs(waitMs);
    if (!tunnel->channelSendData(m_channel, data, n, maxPacket, sshWait(waitMs), sp, log)) return false;
    sent = n;
    return true;
}

bool Socket2::s2_SendBytes2(const unsigned char* data, unsigned n, unsigned maxPacket, bool noWait, unsigned waitMs,
                            unsigned& sent, LogBase& log, SocketParams& sp) {
    sent = 0;
    sp.m_connType = (uint32_t)m_connType;
    bool ok;
    if (m_tunnel) {
        ok = sendOnChannel(data, n, maxPacket, noWait ? LumvekSocket::kQuickProbe : waitMs, sent, log, sp);
    } else {
        CritSecExitor lock(&m_sendLock);
        if (m_connType == kTls) {
            ok = m_tls && checkWaitForTlsRenegotiate(waitMs, sp, log) &&
                 m_tls->sendBytes(data, n, waitMs, sent, log, sp);
        } else {
            ok = m_socket.sockSend(data, n, maxPacket, true, noWait, waitMs, sent, log, sp);
        }
    }
    if (ok && sp.m_progressMonitor && sp.m_progressMonitor->abortCheck(log)) {
        log.LogError("Socket SendBytes2 aborted by application.");
        return false;
    }
    return ok;
}

bool Socket2::s2_SendBytes(const DataBuffer& data, unsigned maxPacket, bool noWait, unsigned waitMs, unsigned& sent,
                           LogBase& log, SocketParams& sp) {
    return s2_SendBytes2(data.getData2(), data.getSize(), maxPacket, noWait, waitMs, sent, log, sp);
}

bool Socket2::s2_SendString(const StringBuffer& text, unsigned maxPacket, unsigned waitMs, unsigned& sent, LogBase& log,
                            SocketParams& sp) {
    return s2_SendBytes2((const unsigned char*)text.getString(), text.getSize(), maxPacket, false, waitMs, sent, log,
                         sp);
}

bool Socket2::s2_SendSmallString(const StringBuffer& text, unsigned maxPacket, unsigned waitMs, LogBase& log,
                                 SocketParams& sp) {
    unsigned sent = 0;
    return s2_SendString(text, maxPacket, waitMs, sent, log, sp);
}

bool Socket2::s2_sendFewBytes(const unsigned char* data, unsigned n, unsigned waitMs, LogBase& log, SocketParams& sp) {
    if (n == 0) return true;
    if (waitMs >= 1 && waitMs < 3000) waitMs = 3000;
    unsigned sent = 0;
    const bool ok = s2_SendBytes2(data, n, 2048, false, waitMs, sent, log, sp);
    if (sent < n) {
        log.LogError("Did not send all of the bytes.");
        log.LogDataUint32("numBytesToSend", n);
        log.LogDataUint32("numActuallySent", sent);
        return false;
    }
    return ok;
}

bool Socket2::s2_sendManyBytes(const unsigned char* data, unsigned n, unsigned maxPacket, unsigned waitMs, LogBase& log,
                               SocketParams& sp) {
    unsigned sent = 0;
    const bool ok = s2_SendBytes2(data, n, maxPacket, false, waitMs, sent, log, sp);
    if (!ok && sent && sp.hasOnlyTimeout()) {
        log.LogError("Timeout after partial send.");
        log.LogDataUint32("numBytesSent", sent);
        log.LogDataUint32("numBytesUnsent", n - sent);
    }
    return ok;
}

bool Socket2::_writeBytes(const char* data, unsigned n, _lvIoParams& p, LogBase& log) {
    if (!p.m_isSocketParams) {
        log.LogError("Internal error: Socket/IO params not valid.");
        log.LogError("Please report this to the library's support.");
        return false;
    }
    SocketParams& sp = static_cast<SocketParams&>(p);
    unsigned sent = 0;
    const unsigned char* bytes = (const unsigned char*)data;
    const bool ok = s2_SendBytes2(bytes, n, kWritePiece, false, m_idleTimeoutMs, sent, log, sp);
    if (!ok && sent && sent < n && sp.hasOnlyTimeout() && m_idleTimeoutMs >= 1 && m_idleTimeoutMs < 1500) {
        unsigned more = 0;
        return s2_SendBytes2(bytes + sent, n - sent, kWritePiece, false, m_idleTimeoutMs, more, log, sp);
    }
    return ok;
}

bool Socket2::checkWaitForTlsRenegotiate(unsigned waitMs, SocketParams& sp, LogBase& log) {
    if (m_connType != kTls || m_tunnel || !m_tls || !m_tls->isRenegotiateInProgress()) return true;
    unsigned remaining = sshWait(waitMs);
    while (m_tls->isRenegotiateInProgress()) {
        if (remaining == 0) {
            log.LogError("Timeout waiting for another thread to finish renegotiation.");
            return false;
        }
        const unsigned slice = remaining < 10 ? remaining : 10;
        std::this_thread::sleep_for(std::chrono::milliseconds(slice));
        remaining -= slice;
        if (sp.spAbortCheck(log)) {
            log.LogError("Application aborted while waiting for another thread to finish renegotiation.");
            return false;
        }
    }
    return true;
}

unsigned Socket2::percentOf(uint64_t sent, int64_t expected) {
    if (expected <= 0) return 0;
    uint64_t e = (uint64_t)expected;
    while (e > 1000000) {
        e /= 10;
        sent /= 10;
    }
    if (e == 0) return 0;
    return (unsigned)(sent * 100 / e);
}

bool Socket2::SendOnSocketFromSource(_lvDataSource& source, unsigned chunkSize, unsigned waitMs, LogBase& log,
                                     SocketParams& sp, PerformanceMon* meter, bool progressTexts, unsigned& bytesPerSec,
                                     uint64_t& totalSent, int64_t totalExpected, unsigned& percentDone,
                                     DataBuffer* lastBytes, _lvSendOnSocketCb* callback) {
    LogContextExitor ctx(log, "sendOnSocketFromSource", log.m_verboseLogging);
    if (chunkSize == 0)
        chunkSize = 65535;
    else if (chunkSize < 4000)
        chunkSize = 4000;
    else if (chunkSize > 2000000)
        chunkSize = 2000000;
    DataBuffer buffer;
    if (!buffer.ensureBuffer(chunkSize + 32)) {
        log.LogError("Failed to allocate send buffer.");
        return false;
    }
    ProgressMonitor* pm = sp.m_progressMonitor;
    const bool metered = pm && meter;
    bytesPerSec = 0;
    uint64_t startTick = lvMonotonicMs();
    uint64_t sentThisCall = 0;
    if (metered) meter->beginPerformanceChunk(log);
    char* chunk = (char*)buffer.getData2();

    bool success = true;
    bool failed = false;
    while (!source._endOfStream()) {
        unsigned got = 0;
        bool eos = false;
        const bool readOk = source.readSource(chunk, chunkSize, got, eos, sp, waitMs, log);
        if (!readOk || got == 0) {
            success = readOk;
            break;
        }
        if (progressTexts && pm) {
            char text[32];
            snprintf(text, sizeof(text), "%u bytes", got);
            pm->progressInfo("SendOnSocketFromSource", text);
        }
        unsigned sent = 0;
        if (!s2_SendBytes2((const unsigned char*)chunk, got, got, false, waitMs, sent, log, sp)) {
            if (sent == 0 || !sp.hasOnlyTimeout()) {
                failed = true;
                break;
            }
            log.LogError("Timeout after partial send.");
            log.LogDataUint32("numBytesSent", sent);
            log.LogDataUint32("numBytesUnsent", got - sent);
            unsigned more = 0;
            if (waitMs == 0 || waitMs >= 1500 ||
                !s2_SendBytes2((const unsigned char*)chunk + sent, got - sent, 2048, false, waitMs, more, log, sp)) {
                failed = true;
                break;
            }
        }
        if (metered) meter->updatePerformance32(got, pm, log);
        if (lastBytes) {
            lastBytes->clear();
            const unsigned keep = got < 16 ? got : 16;
            lastBytes->append(chunk + got - keep, keep);
        }
        totalSent += got;
        sentThisCall += got;
        percentDone = percentOf(totalSent, totalExpected);
        const uint64_t now = lvMonotonicMs();
        if (now > startTick) bytesPerSec = (unsigned)(sentThisCall * 1000 / (now - startTick));
        if (pm && pm->abortCheck(log)) {
            log.LogError("Socket send aborted by heartbeat callback");
            if (metered) meter->endPerformanceChunk(pm, log);
            if (progressTexts) pm->progressInfo("SendOnSocketFromSource", "Aborted by application callback.");
            return false;
        }
        if (callback && !callback->_sendOnSock_cb(sp, log)) {
            failed = true;
            break;
        }
    }
    if (failed) {
        log.LogError("Failed to send on socket from source.");
        if (metered) meter->endPerformanceChunk(pm, log);
        if (progressTexts && pm) pm->progressInfo("SendOnSocketFromSource", "Failed.");
        return false;
    }
    if (metered) meter->endPerformanceChunk(pm, log);
    if (progressTexts && pm) {
        char text[32];
        snprintf(text, sizeof(text), "Finished, success=%d", success ? 1 : 0);
        pm->progressInfo("SendOnSocketFromSource", text);
    }
    return success;
}

bool Socket2::SendZlibOnSocketFromSource(_lvDataSource& source, unsigned /*waitMs*/, LogBase& log, SocketParams& sp) {
    // The writes reach this connection through _writeBytes, whose wait is
    // the idle timeout.
    BufferedOutput out;
    out.put_Output(this);
    if (!LumvekDeflate::deflateFromSource(true, source, out, 6, sp, log)) {
        log.LogError("deflateFromSource failed.");
        return false;
    }
    return out.flush(sp, log);
}

// ---- receiving ----

bool Socket2::receiveBytes2a(DataBuffer& out, unsigned maxBytes, unsigned waitMs, SocketParams& sp, LogBase& log) {
    CritSecExitor lock(&m_recvLock);
    sp.initFlags();
    const unsigned before = out.getSize();
    bool ok;
    TunnelUse tunnel(*this);
    if (tunnel) {
        if (m_channel == kNoChannel) {
            log.LogError("No SSH channel for reading.");
            return false;
        }
        bool eof = false, closed = false, disconnected = false, vanished = false;
        ok = tunnel->readChannelData(m_channel, out, sshWait(waitMs), eof, closed, disconnected, vanished, sp, log);
        sp.m_sshChannelEof = eof;
        sp.m_sshChannelClosed = closed;
        if (eof) log.LogInfo("Received EOF on SSH channel.");
        if (closed) {
            log.LogInfo("Received Close on SSH channel.");
            dropSshTunnel();
        }
        if (disconnected) {
            log.LogError("Disconnected from SSH server.");
            dropSshTunnel();
            ok = false;
        } else if (vanished) {
            log.LogError("Channel no longer exists..");
            dropSshTunnel();
            ok = false;
        }
    } else if (m_connType == kTls) {
        ok = m_tls && m_tls->receiveBytes(out, waitMs, sp, log);
    } else {
        unsigned char* dst = out.getAppendPtr(maxBytes);
        if (!dst) {
            log.LogError("Unable to allocate memory for reading the socket.");
            log.LogDataUint32("bufSize", maxBytes);
            return false;
        }
        unsigned got = maxBytes;
        ok = m_socket.sockRecv_nb(dst, got, false, waitMs, sp, log);
        out.addToSize(got);
    }
    m_totalReceived += out.getSize() - before;
    return ok;
}

bool Socket2::receiveAtLeastNBytes(DataBuffer& out, unsigned minSize, unsigned maxPerReceive, unsigned waitMs,
                                   SocketParams& sp, LogBase& log) {
    while (out.getSize() < minSize)
        if (!receiveBytes2a(out, maxPerReceive, waitMs, sp, log)) return false;
    return true;
}

bool Socket2::rumReceiveBytes(DataBuffer& into, unsigned maxBytes, unsigned timeoutMs, bool& endOfStream,
                              _lvIoParams& p, LogBase& log) {
    endOfStream = false;
    if (!p.m_isSocketParams) {
        log.LogError("Internal error: Socket/IO params not valid.");
        return false;
    }
    SocketParams& sp = static_cast<SocketParams&>(p);
    if (timeoutMs == 0) {
        if (!pollDataAvailable(sp, log)) return false;
        timeoutMs = 30000;
    }
    const unsigned before = into.getSize();
    if (!receiveBytes2a(into, maxBytes, timeoutMs, sp, log)) return false;
    if (into.getSize() == before) {
        const uint64_t start = lvMonotonicMs();
        while (into.getSize() == before) {
            const bool ok = receiveBytes2a(into, maxBytes, timeoutMs, sp, log);
            if (lvMonotonicMs() - start >= timeoutMs) {
                log.LogError("Timed out......");
                sp.m_timedOut = true;
                return false;
            }
            if (!ok) return false;
        }
    }
    endOfStream = sp.iop_endOfStream();
    return true;
}

bool Socket2::rumIsConnected(LogBase& log) { return isSock2Connected(true, log); }

bool Socket2::_endOfStream() {
    LogNull quiet;
    return !isSock2Connected(true, quiet);
}

bool Socket2::_readSource(char* into, unsigned maxBytes, unsigned& numRead, bool& endOfStream, _lvIoParams& p,
                          unsigned timeoutMs, LogBase& log) {
    numRead = 0;
    endOfStream = false;
    if (!p.m_isSocketParams) {
        log.LogError("Internal error: Socket/IO params not valid.");
        return false;
    }
    if (!into || maxBytes == 0) return false;
    SocketParams& sp = static_cast<SocketParams&>(p);
    CritSecExitor lock(&m_recvLock);
    while (m_readAhead.getSize() == 0) {
        if (!receiveBytes2a(m_readAhead, 4096, timeoutMs, sp, log)) {
            sp.logSocketResults("receiveBytesFailure", log);
            log.LogDataUint32("numBytesInBufferAfterFail", m_readAhead.getSize());
            endOfStream = true;
            return false;
        }
    }
    const unsigned n = maxBytes < m_readAhead.getSize() ? maxBytes : m_readAhead.getSize();
    memcpy(into, m_readAhead.getData2(), n);
    m_readAhead.removeHead(n);
    numRead = n;
    endOfStream = sp.hasAnyError();
    return true;
}

bool Socket2::_readSourceDb(DataBuffer& into, bool& endOfStream, _lvIoParams& p, unsigned /*maxBytes*/,
                            unsigned timeoutMs, LogBase& log) {
    endOfStream = false;
    if (!p.m_isSocketParams) {
        log.LogError("Internal error: Socket/IO params not valid.");
        return false;
    }
    SocketParams& sp = static_cast<SocketParams&>(p);
    CritSecExitor lock(&m_recvLock);
    if (m_readAhead.getSize()) {
        const bool ok = into.append(m_readAhead);
        m_readAhead.clear();
        return ok;
    }
    const unsigned before = into.getSize();
    while (into.getSize() == before) {
        if (!receiveBytes2a(into, 4096, timeoutMs, sp, log)) {
            if (log.m_verboseLogging) sp.logSocketResults("_readSourceDb", log);
            endOfStream = true;
            return false;
        }
    }
    return true;
}

bool Socket2::receiveUntilMatchSb(StringBuffer& match, StringBuffer& received, unsigned waitMs, SocketParams& sp,
                                  LogBase& log) {
    CritSecExitor lock(&m_recvLock);
    sp.initFlags();
    bool endedWithoutMatch = false;
    return rumReceiveUntilMatchSb(*this, match, received, 2048, waitMs, 2, endedWithoutMatch, sp, log);
}

bool Socket2::receiveUntilMatchDb(const char* match1, const char* match2, DataBuffer& received, unsigned waitMs,
                                  SocketParams& sp, LogBase& log) {
    if (!match1 || !*match1) return false;
    CritSecExitor lock(&m_recvLock);
    sp.initFlags();
    bool endedWithoutMatch = false;
    return rumReceiveUntilMatchDb(*this, match1, (unsigned)strlen(match1), match2,
                                  match2 ? (unsigned)strlen(match2) : 0, received, 65536, waitMs, 2, endedWithoutMatch,
                                  sp, log);
}

bool Socket2::receiveUntilMatch2(XString& match, XString& received, const char* charset, unsigned waitMs,
                                 SocketParams& sp, LogBase& log) {
    if (!charset) charset = "ansi";
    if (match.isEmpty()) {
        log.LogError("Match string is zero length..");
        return false;
    }
    DataBuffer pattern;
    match.toStringBytes(charset, false, pattern);
    if (pattern.getSize() == 0) {
        log.LogData("charset", charset);
        log.LogDataX("matchString", match);
        log.LogError("Match string is zero length after converting to charset..");
        return false;
    }
    // A byte search with the pattern's length: UTF-16 and UTF-32 patterns
    // hold zero bytes, which a text search would stop at.
    DataBuffer bytes;
    bool ok;
    {
        CritSecExitor lock(&m_recvLock);
        sp.initFlags();
        bool endedWithoutMatch = false;
        ok = rumReceiveUntilMatchUnits(*this, ReadUntilMatchSrc::codeUnitSize(lvtext::charsetCodePage(charset)),
                                       (const char*)pattern.getData2(), pattern.getSize(), nullptr, 0, bytes, 2048,
                                       waitMs, 2, endedWithoutMatch, sp, log);
    }
    if (ok) received.appendFromEncodingDb(bytes, charset);
    return ok;
}

bool Socket2::receiveToOutput(_lvOutput& sink, unsigned bufferSize, unsigned waitMs, PerformanceMon* meter,
                              SocketParams& sp, bool& writeFailed, unsigned& rate, uint64_t& total, LogBase& log) {
    return streamToOutput(sink, bufferSize, 0, true, waitMs, meter, sp, writeFailed, rate, total, log);
}

bool Socket2::receiveToOutput_N(_lvOutput& sink, unsigned bufferSize, uint64_t maxBytes, unsigned waitMs,
                                PerformanceMon* meter, SocketParams& sp, bool& writeFailed, unsigned& rate,
                                uint64_t& total, LogBase& log) {
    return streamToOutput(sink, bufferSize, maxBytes, false, waitMs, meter, sp, writeFailed, rate, total, log);
}

bool Socket2::streamToOutput(_lvOutput& sink, unsigned bufferSize, uint64_t maxBytes, bool closeEnds, unsigned waitMs,
                             PerformanceMon* meter, SocketParams& sp, bool& writeFailed, unsigned& rate,
                             uint64_t& total, LogBase& log) {
    CritSecExitor lock(&m_recvLock);
    sp.initFlags();
    writeFailed = false;
    if (m_tunnel) {
        log.LogError("Receiving to an output is not served on an SSH channel.");
        return false;
    }
    const uint64_t before = total;
    if (m_connType == kTls) {
        if (!m_tls) return false;
        m_tls->receiveToOutput(sink, maxBytes, waitMs, meter, writeFailed, rate, total, sp, log);
    } else {
        m_socket.sockReceiveToOutput(sink, maxBytes, bufferSize, meter, writeFailed, rate, total, waitMs, sp, log);
    }
    m_totalReceived += total - before;
    if (writeFailed) return false;
    if (closeEnds && sp.m_connClosed) return !sp.m_aborted && !sp.m_fatalError;
    return !sp.hasNonTimeoutError();
}

// ---- the look-ahead buffer ----

void Socket2::clearRumBuffer() {
    CritSecExitor lock(&m_rumLock);
    m_rumBuffer.clear();
}

void Socket2::takeRumBuffered(DataBuffer& out) {
    CritSecExitor lock(&m_rumLock);
    DataBufferView::appendView(out, m_rumBuffer);
    m_rumBuffer.clear();
}

void Socket2::copyRumBuffered(DataBuffer& out) {
    CritSecExitor lock(&m_rumLock);
    DataBufferView::appendView(out, m_rumBuffer);
}

void Socket2::addRumBuffered(const unsigned char* data, unsigned n) {
    CritSecExitor lock(&m_rumLock);
    m_rumBuffer.append(data, n);
}
