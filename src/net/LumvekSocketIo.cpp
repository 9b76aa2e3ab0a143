// Waits, receiving and sending of LumvekSocket.

#include <cerrno>
#include "net/lvSockSys.h"
#include <cstring>

#include "core/LumvekObject.h"
#include "net/LoggedSocket2.h"
#include "net/LumvekSocket.h"
#include "net/NetClock.h"
#include "net/SocketParams.h"
#include "core/LogBase.h"
#include "platform/ProgressMonitor.h"
#include "platform/Psdk.h"
#include "platform/lvOutput.h"

namespace {

// Unthrottled sends go in large pieces (each costs a send and a poll for an
// early answer); a bandwidth cap keeps the smaller one, so its sleeps stay
// fine-grained.
constexpr unsigned kDefaultSendChunk = 65536;
constexpr unsigned kThrottledSendChunk = 16800;

// One poll() of one descriptor: 1 ready (any returned event), 0 nothing
// (also when interrupted), -1 failure. poll() takes descriptors of any
// value, where select() is limited to FD_SETSIZE.
int pollOne(int fd, short events, unsigned ms, short& revents) {
    struct pollfd p;
    p.fd = fd;
    p.events = events;
    p.revents = 0;
    const int rc = lvSockPoll(&p, 1, ms > 0x7FFFFFFFu ? 0x7FFFFFFF : (int)ms);
    revents = p.revents;
    if (rc < 0) return errno == EINTR ? 0 : -1;
    return rc > 0 ? 1 : 0;
}

unsigned heartbeatOf(SocketParams& sp) {
    unsigned hb = sp.m_progressMonitor ? sp.m_progressMonitor->getHeartbeatMs() : 0;
    if (hb != 0 && hb < 50) hb = 50;
    if (hb == 0 && sp.isInThreadPoolBgTask()) hb = 66;
    return hb;
}

}  // namespace

bool LumvekSocket::recvWouldBlock(int error) { return error == EINTR || error == EAGAIN || error == EWOULDBLOCK; }

bool LumvekSocket::waitReadableMsHB(unsigned timeoutMs, SocketParams& sp, LogBase& log) {
    const bool probe = timeoutMs == kQuickProbe;
    if (probe) timeoutMs = 1;
    sp.initFlags();
    if (m_socket == -1) {
        log.LogError("Invalid socket.");
        sp.m_fatalError = true;
        return false;
    }
    const unsigned hb = heartbeatOf(sp);
    const uint64_t limit = timeoutMs ? timeoutMs : kDefaultRecvWaitMs;
    const uint64_t start = lvMonotonicMs();
    bool first = true;
    for (;;) {
        uint64_t elapsed = lvMonotonicMs() - start;
        const uint64_t left = elapsed < limit ? limit - elapsed : 0;
        unsigned slice = (unsigned)(left < (hb ? hb : 333) ? left : (hb ? hb : 333));
        if (first) {
            slice = slice / 2 ? slice / 2 : 1;
            first = false;
        }
        short revents = 0;
        const int rc = pollOne(m_socket, POLLIN, slice, revents);
        if (rc > 0) return true;
        if (rc < 0) {
            LogContextExitor ctx(log, "waitReadableSocket");
            return false;
        }
        if (probe) {
            sp.m_timedOut = true;
            return false;
        }
        elapsed = lvMonotonicMs() - start;
        if (elapsed + 1 < limit && sp.spAbortCheck(log)) {
            sp.m_aborted = true;
            log.LogError("socket operation aborted by application");
            return false;
        }
        if (elapsed >= limit) break;
    }
    sp.m_timedOut = true;
    return false;
}

bool LumvekSocket::waitWriteableMsHB(unsigned timeoutMs, bool poll, bool forConnect, SocketParams& sp, LogBase& log) {
    sp.initFlags();
    const uint64_t limit = poll ? 1 : (timeoutMs ? timeoutMs : kDefaultSendWaitMs);
    if (sp.m_progressMonitor && sp.m_progressMonitor->getHeartbeatMs() == 0 && sp.isInThreadPoolBgTask())
        sp.m_progressMonitor->setHeartbeatMs(66);
    if (m_socket == -1) {
        log.LogError("invalid socket, not ready for writing.");
        sp.m_fatalError = true;
        return false;
    }
    unsigned slice = sp.m_progressMonitor ? sp.m_progressMonitor->getHeartbeatMs() : 50;
    if (slice < 50) slice = 50;
    const uint64_t start = lvMonotonicMs();
    bool first = true;
    for (;;) {
        const uint64_t elapsed = lvMonotonicMs() - start;
        const uint64_t left = elapsed < limit ? limit - elapsed : 0;
        const unsigned wait = (first && poll) ? 0 : (unsigned)(left < slice ? left : slice);
        first = false;
        short revents = 0;
        const int rc = pollOne(m_socket, (short)(POLLOUT | (forConnect ? POLLPRI : 0)), wait, revents);
        if (rc > 0) {
            if (forConnect && (revents & (POLLERR | POLLHUP))) {
                log.LogInfo("Connection attempt failed.");
                log.LogDataInt64("maxWaitTimeMs", (int64_t)limit);
                log.LogDataInt64("totalMsWaitedSoFar", (int64_t)(lvMonotonicMs() - start));
                int soError = 0;
                socklen_t n = sizeof soError;
                if (lvGetSockOpt(m_socket, SOL_SOCKET, SO_ERROR, &soError, &n) == 0 && soError != 0)
                    reportSocketError2(soError, &sp, log);
                return false;
            }
            return true;
        }
        if (rc < 0) {
            logSocketError(log);
            log.LogDataLong("socketNum", m_socket);
            log.LogDataUint32("timeoutMs", timeoutMs);
            log.LogDataBool("bPoll", poll);
            log.LogDataBool("bForConnect", forConnect);
            log.LogError("Socket select for writeable returned an error;");
            return false;
        }
        if (poll) {
            sp.m_timedOut = true;
            return false;
        }
        if (lvMonotonicMs() - start >= limit) {
            if (forConnect) {
                log.LogError("timeout waiting for connect to complete;");
                log.LogDataUint32("timeoutMs", timeoutMs);
            } else {
                log.LogDataLong("socketNum", m_socket);
                log.LogDataUint32("timeoutMs", timeoutMs);
                log.LogDataLong("bPoll", 0);
                log.LogDataLong("bForConnect", 0);
                log.LogError("socket is not ready for writing;");
            }
            sp.m_timedOut = true;
            return false;
        }
        if (sp.spAbortCheck(log)) {
            sp.m_aborted = true;
            log.LogError("socket write aborted by application..");
            return false;
        }
    }
}

bool LumvekSocket::pollDataAvailable(SocketParams& sp, LogBase& log) {
    sp.initFlags();
    if (sp.spAbortCheck(log)) {
        sp.m_aborted = true;
        log.LogError("Wait for data on socket aborted by app");
        return false;
    }
    if (m_socket == -1) {
        log.LogError("Cannot wait for socket data: not connected (invalid socket)");
        sp.m_fatalError = true;
        return false;
    }
    short revents = 0;
    const int rc = pollOne(m_socket, POLLIN, 0, revents);
    if (rc == 0) sp.m_timedOut = true;
    return rc > 0;
}

bool LumvekSocket::closeInProgress(LogBase& log) {
    if (!m_closeInProgress) return false;
    log.LogError("Another thread is closing this socket.");
    return true;
}

bool LumvekSocket::sockRecv_nb(unsigned char* buf, unsigned& count, bool poll, unsigned timeoutMs, SocketParams& sp,
                               LogBase& log) {
    return recvOrPeek(buf, count, poll, false, timeoutMs, sp, log);
}

bool LumvekSocket::sockPeek_nb(unsigned char* buf, unsigned& count, unsigned timeoutMs, SocketParams& sp,
                               LogBase& log) {
    return recvOrPeek(buf, count, false, true, timeoutMs, sp, log);
}

bool LumvekSocket::recvOrPeek(unsigned char* buf, unsigned& count, bool poll, bool peek, unsigned timeoutMs,
                              SocketParams& sp, LogBase& log) {
    sp.initFlags();
    const unsigned wanted = count;
    count = 0;
    if (!buf) return false;
    if (wanted == 0) return true;
    if (m_socket == -1) {
        log.LogError("This socket is not connected");
        sp.m_fatalError = true;
        m_connected = false;
        m_listening = false;
        return false;
    }
    if (m_recvInProgress) {
        log.LogError("Another thread is already receiving on this socket.");
        return false;
    }
    if (closeInProgress(log)) return false;
    SocketFlagScope receiving(m_recvInProgress);

    if (!peek && m_recvThrottle.waitForGo(4096, sp.m_progressMonitor, log)) {
        sp.m_aborted = true;
        log.LogError("Aborted by application while download throttling (2)");
        return false;
    }
    if (closeInProgress(log)) return false;
    if (m_socket == -1) {
        log.LogError("The socket is already closed.  Cannot recv.");
        return false;
    }
    const unsigned n = wanted > kMaxRecvPerCall ? kMaxRecvPerCall : wanted;
    for (bool firstCall = true;; firstCall = false) {
        const ssize_t rc = lvSockRecv(m_socket, buf, n, peek ? MSG_PEEK : 0);
        if (rc > 0) {
            count = (unsigned)rc;
            if (peek) return true;
            m_recvThrottle.adjustLastBucket((int)count - 4096);
            if (m_perfEnabled) m_recvPerf.updatePerformance32(count, sp.m_progressMonitor, log);
            if (m_reportRecvProgress && sp.m_progressMonitor) sp.m_progressMonitor->consumeProgressNoAbort(count, log);
            return true;
        }
        if (rc == 0) {
            if (log.m_verboseLogging) {
                log.LogDataUint32("maxToReceive", n);
                log.LogError("Connection closed by peer.");
            }
            m_recvInProgress = false;
            passiveClose(log);
            sp.m_connClosed = true;
            return false;
        }
        const int err = errno;
        if (!recvWouldBlock(err)) {
            reportSocketError2(err, &sp, log);
            log.LogDataUint32("maxToReceive", n);
            log.LogError("Failed to receive data on the TCP socket");
            sp.m_fatalError = true;
            m_connected = false;
            return false;
        }
        if (!firstCall || poll || timeoutMs == kQuickProbe) {
            sp.m_timedOut = true;
            return false;
        }
        if (sp.spAbortCheck(log)) {
            sp.m_aborted = true;
            return false;
        }
        if (!waitReadableMsHB(timeoutMs ? timeoutMs : kDefaultRecvWaitMs, sp, log)) {
            if (sp.m_aborted)
                log.LogError("Socket recv aborted by application");
            else if (!sp.m_timedOut)
                log.LogError("Socket recv failed.");
            return false;
        }
    }
}

bool LumvekSocket::sockRecvN_nb(unsigned char* buf, unsigned& count, bool poll, unsigned timeoutMs, SocketParams& sp,
                                LogBase& log) {
    const unsigned wanted = count;
    count = 0;
    while (count < wanted) {
        unsigned n = wanted - count;
        const bool ok = sockRecv_nb(buf + count, n, poll && count == 0, timeoutMs, sp, log);
        count += n;
        if (!ok) return false;
        poll = false;
    }
    return true;
}

bool LumvekSocket::sockRecvN_buf(unsigned char* buf, unsigned n, unsigned timeoutMs, SocketParams& sp, LogBase& log,
                                 unsigned& received) {
    received = n;
    return sockRecvN_nb(buf, received, false, timeoutMs, sp, log);
}

bool LumvekSocket::ReadNToOutput(unsigned n, _lvOutput& out, unsigned timeoutMs, SocketParams& sp, LogBase& log,
                                 LoggedSocket2* sessionLog) {
    sp.initFlags();
    if (closeInProgress(log)) return false;
    if (n == 0) return true;
    DataBuffer chunk;
    if (!chunk.ensureBuffer(32768)) {
        log.LogError("Out of memory for socket reading to output");
        return false;
    }
    unsigned remaining = n;
    while (!sp.spAbortCheck(log)) {
        unsigned got = remaining < 32768 ? remaining : 32768;
        const bool ok = sockRecvN_nb(chunk.getData2(), got, false, timeoutMs, sp, log);
        if (got && sessionLog) sessionLog->logSocketData(chunk.getData2(), got);
        if (got && !out.writeUBytes(chunk.getData2(), got, sp, log)) return false;
        remaining -= got;
        if (!ok || remaining == 0) return ok;
    }
    log.LogError("Application aborted socket receive in AbortCheck callback.");
    sp.m_aborted = true;
    return false;
}

bool LumvekSocket::ReadNToOutput64(uint64_t n, _lvOutput& out, unsigned timeoutMs, SocketParams& sp, LogBase& log,
                                   LoggedSocket2* sessionLog) {
    sp.initFlags();
    if (closeInProgress(log)) return false;
    while (n > 0) {
        const unsigned piece = n > 20000000u ? 20000000u : (unsigned)n;
        if (!ReadNToOutput(piece, out, timeoutMs, sp, log, sessionLog)) return false;
        n -= piece;
    }
    return true;
}

void LumvekSocket::sockReceiveToOutput(_lvOutput& out, uint64_t maxBytes, unsigned chunkSize, PerformanceMon* meter,
                                       bool& outputFailed, unsigned& bytesPerSec, uint64_t& totalReceived,
                                       unsigned timeoutMs, SocketParams& sp, LogBase& log) {
    sp.initFlags();
    outputFailed = false;
    if (m_closeInProgress) {
        log.LogError("Another thread is closing this socket.");
        sp.m_fatalError = true;
        return;
    }
    if (chunkSize == 0) chunkSize = 32768;
    if (chunkSize > kMaxRecvPerCall) chunkSize = kMaxRecvPerCall;
    if (!m_recvBuf.ensureBuffer(chunkSize)) {
        sp.m_fatalError = true;
        return;
    }
    bytesPerSec = 0;
    const uint64_t start = lvMonotonicMs();
    uint64_t thisCall = 0;
    ProgressMonitor* pm = sp.m_progressMonitor;
    if (meter && pm) meter->beginPerformanceChunk(log);
    for (;;) {
        unsigned want = chunkSize;
        if (maxBytes && maxBytes - thisCall < want) want = (unsigned)(maxBytes - thisCall);
        unsigned got = want;
        if (!sockRecv_nb(m_recvBuf.getData2(), got, false, timeoutMs, sp, log) || got == 0) break;
        totalReceived += got;
        thisCall += got;
        if (meter) meter->updatePerformance32(got, pm, log);
        if (!out.writeUBytes(m_recvBuf.getData2(), got, sp, log)) {
            if (meter) meter->endPerformanceChunk(pm, log);
            outputFailed = true;
            return;
        }
        const uint64_t elapsed = lvMonotonicMs() - start;
        if (elapsed > 0) bytesPerSec = (unsigned)((double)thisCall / (double)elapsed * 1000.0);
        if (sp.spAbortCheck(log)) {
            sp.m_aborted = true;
            log.LogError("socket read aborted by application callback");
            break;
        }
        if (maxBytes && thisCall >= maxBytes) break;
    }
    if (meter) meter->endPerformanceChunk(pm, log);
}

// kind 0: up to the byte marker; 1: an empty line (CR LF CR LF or LF LF);
// 2: the next line end. Bounded by kMaxMarkerRead so that a peer that never
// sends the marker cannot make the buffer grow without end.
bool LumvekSocket::readToMarker(DataBuffer& out, int kind, unsigned char marker, unsigned timeoutMs, LogBase& log,
                                SocketParams& sp) {
    sp.initFlags();
    if (closeInProgress(log)) return false;
    unsigned run = 0;
    unsigned read = 0;
    while (!(sp.m_progressMonitor && sp.m_progressMonitor->abortCheck(log))) {
        if (read >= kMaxMarkerRead) {
            log.LogError("No end marker within the read limit.");
            log.LogDataUint32("maxBytes", kMaxMarkerRead);
            return false;
        }
        unsigned char c = 0;
        unsigned n = 1;
        if (!sockRecv_nb(&c, n, false, timeoutMs, sp, log)) return false;
        if (n == 0) continue;
        ++read;
        out.appendChar(c);
        if (kind == 0) {
            if (c == marker) return true;
        } else if (c == '\n') {
            if (run == 0) return true;
            run = 0;
        } else if (c == '\r') {
            if (kind == 2) run = 0;
        } else {
            ++run;
        }
    }
    return false;
}

bool LumvekSocket::ReadToDoubleCRLF(DataBuffer& out, unsigned timeoutMs, LogBase& log, SocketParams& sp) {
    return readToMarker(out, 1, 0, timeoutMs, log, sp);
}

bool LumvekSocket::ReadToNextCRLF(DataBuffer& out, unsigned timeoutMs, LogBase& log, SocketParams& sp) {
    return readToMarker(out, 2, 0, timeoutMs, log, sp);
}

bool LumvekSocket::ReadUntilByte(DataBuffer& out, unsigned char marker, unsigned timeoutMs, LogBase& log,
                                 SocketParams& sp) {
    return readToMarker(out, 0, marker, timeoutMs, log, sp);
}

bool LumvekSocket::ReadHeaderBlock(DataBuffer& out, unsigned maxBytes, unsigned timeoutMs, LogBase& log,
                                   SocketParams& sp) {
    // Peek a piece, then take exactly the bytes that belong to the block, so
    // nothing the peer sent after the empty line is consumed.
    unsigned char piece[4096];
    unsigned lineLength = 0;  // bytes of the current line other than CR
    unsigned taken = 0;
    for (;;) {
        if (sp.m_progressMonitor && sp.m_progressMonitor->abortCheck(log)) {
            sp.m_aborted = true;
            return false;
        }
        unsigned room = maxBytes - taken;
        if (room == 0) {
            log.LogError("No end marker within the read limit.");
            log.LogDataUint32("maxBytes", maxBytes);
            return false;
        }
        unsigned n = room < sizeof(piece) ? room : (unsigned)sizeof(piece);
        if (!sockPeek_nb(piece, n, timeoutMs, sp, log)) return false;
        unsigned use = n;
        bool complete = false;
        for (unsigned i = 0; i < n; ++i) {
            const unsigned char c = piece[i];
            if (c == '\n') {
                if (lineLength == 0) {
                    use = i + 1;
                    complete = true;
                    break;
                }
                lineLength = 0;
            } else if (c != '\r') {
                ++lineLength;
            }
        }
        unsigned got = 0;
        if (!sockRecvN_buf(piece, use, timeoutMs, sp, log, got)) {
            out.append(piece, got);
            return false;
        }
        out.append(piece, use);
        taken += use;
        if (complete) return true;
    }
}

bool LumvekSocket::sockSend(const unsigned char* data, unsigned len, unsigned maxChunk, bool capChunk, bool poll,
                            unsigned timeoutMs, unsigned& sent, LogBase& log, SocketParams& sp) {
    sp.initFlags();
    sent = 0;
    if (m_socket == -1) {
        log.LogError("No socket exists for sending.");
        return false;
    }
    if (m_sendInProgress) {
        log.LogError("Another thread is already sending on this socket.");
        return false;
    }
    if (closeInProgress(log)) return false;
    SocketFlagScope sending(m_sendInProgress);

    const unsigned defaultChunk = m_sendThrottle.getMaxBytesPerSec() > 0 ? kThrottledSendChunk : kDefaultSendChunk;
    unsigned chunk = maxChunk;
    if (maxChunk == 0)
        chunk = defaultChunk;
    else if (maxChunk < 1024)
        chunk = 1024;
    else if (capChunk && maxChunk > defaultChunk)
        chunk = defaultChunk;
    m_lastSendErrno = 0;
    if (len == 0 || !data) return len == 0;
    const unsigned limit = (timeoutMs == 0 && !poll) ? kDefaultSendWaitMs : timeoutMs;
    ProgressMonitor* pm = sp.m_progressMonitor;

    while (sent < len) {
        const unsigned piece = len - sent < chunk ? len - sent : chunk;
        if (pm && pm->abortCheck(log)) {
            log.LogError("Socket SendBytes2 aborted by application. (1a)");
            return false;
        }
        if (m_sendThrottle.waitForGo(piece, pm, log)) {
            log.LogError("Aborted by application while upload throttling (1b)");
            return false;
        }
        if (closeInProgress(log)) return false;
        if (sp.m_dataReceiver && sp.m_connType == 1 && pollDataAvailable(sp, log)) {
            DataBuffer incoming;
            if (!incoming.ensureBuffer(chunk)) {
                log.LogError("Unable to allocate memory for reading the socket.");
                log.LogDataUint32("bufSize", chunk);
                return false;
            }
            unsigned got = chunk;
            const bool ok = sockRecv_nb(incoming.getData2(), got, false, limit, sp, log);
            if (!ok && sp.hasNonTimeoutError()) {
                log.LogError("Failed to receive TCP data while sending.");
                return false;
            }
            bool abort = false;
            if (got) sp.m_dataReceiver->handleReceivedData(incoming.getData2(), got, abort, sp, log);
            if (abort) {
                log.LogError("Aborting the TLS send..");
                return false;
            }
        }
        sp.initFlags();
        m_lastSendErrno = 0;
        // kLvSendFlags: a peer that has gone must fail the send, not raise
        // SIGPIPE in the host process.
        const ssize_t rc = lvSockSend(m_socket, data + sent, piece, kLvSendFlags);
        if (rc < 0) {
            const int err = errno;
            m_lastSendErrno = (unsigned)err;
            if (err == EINTR) continue;
            if (err != EAGAIN && err != EWOULDBLOCK && err != EINPROGRESS) {
                log.LogError("Error sending on socket (1)");
                reportSocketError2(err, &sp, log);
                log.LogDataUint32("send_size", piece);
                ensureSocketClosed();
                return false;
            }
            if (poll) {
                sp.m_sendWouldBlock = true;
                return false;
            }
            ++m_wouldBlockCount;
            if (!waitWriteableMsHB(limit, false, false, sp, log)) {
                if (sp.m_aborted) {
                    log.LogError("Socket send aborted by application");
                } else if (sp.m_timedOut) {
                    log.LogDataUint32("idleTimeoutMs_wf", limit);
                    log.LogError("Socket send idle timeout");
                } else {
                    log.LogError("Socket send failed.");
                }
                return false;
            }
            continue;
        }
        if (rc == 0) {
            Psdk::sleepMs(1);
            continue;
        }
        if (m_perfEnabled) m_sendPerf.updatePerformance32((unsigned)rc, pm, log);
        sent += (unsigned)rc;
        if (m_reportSendProgress && pm && pm->consumeProgress(rc, log)) {
            log.LogError("Socket send aborted by application");
            return false;
        }
    }
    return true;
}

bool LumvekSocket::tcpSendString(const StringBuffer& text, unsigned maxChunk, bool poll, unsigned timeoutMs,
                                 LogBase& log, SocketParams& sp) {
    unsigned sent = 0;
    return sockSend((const unsigned char*)text.getString(), text.getSize(), maxChunk, true, poll, timeoutMs, sent, log,
                    sp);
}

bool LumvekSocket::tcpSendBytes(const DataBuffer& data, unsigned maxChunk, bool capChunk, bool poll, unsigned timeoutMs,
                                unsigned& sent, LogBase& log, SocketParams& sp) {
    sp.initFlags();
    sent = 0;
    if (data.getSize() == 0) return false;
    return sockSend(data.getData2(), data.getSize(), maxChunk, capChunk, poll, timeoutMs, sent, log, sp);
}
