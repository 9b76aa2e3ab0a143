// The server side of the socket component and the waits on a socket set.
#include "core/LumvekCritSec.h"
#include "net/ClsSocket.h"
#include "net/ClsSocketInternal.h"
#include "net/LumvekFdSet.h"
#include "net/LumvekSocket.h"
#include "net/SocketParams.h"
#include "core/LogBase.h"
#include "platform/ProgressMonitor.h"

namespace {

enum class AddResult { kAdded, kNoDescriptor, kSetFull };

bool fdPresent(const LumvekFdSet& set, int fd) {
    for (unsigned i = 0; i < set.getFdCount(); ++i)
        if (set.getNthSocket(i) == fd) return true;
    return false;
}

// Members that share one descriptor (channels of one tunnel) take one entry.
AddResult addDescriptor(LumvekFdSet& set, Socket2* conn, int objectId) {
    LumvekSocket* os = conn ? conn->getUnderlyingLumvekSocket2() : nullptr;
    if (!os || os->isInvalidSocket()) return AddResult::kNoDescriptor;
    const int fd = os->getSocketHandle();
    if (fdPresent(set, fd)) return AddResult::kAdded;
    if (set.getFdCount() >= LumvekFdSet::kCapacity) return AddResult::kSetFull;
    return set.fd_Set(fd, objectId) ? AddResult::kAdded : AddResult::kSetFull;
}

void logTooMany(LogBase& log) {
    log.LogError("More sockets in the set than one wait can hold.");
    log.LogDataUint32("maxSockets", LumvekFdSet::kCapacity);
}

}  // namespace

bool ClsSocket::BindAndListen(int port, int backlog, ProgressEvent* progress) {
    LV_SOCKET_FORWARD(BindAndListen(port, backlog, progress));
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "BindAndListen");
    LogContextExitor inner(m_log, "bindAndListen");
    ProgressMonitorPtr pmp(progress, static_cast<uint32_t>(get_HeartbeatMs()),
                           static_cast<uint32_t>(get_PercentDoneScale()), 0);
    SocketParams sp(pmp.getPm());
    m_lastMethodFailed = false;
    m_log.LogDataLong("port", port);
    m_log.LogDataLong("backlog", backlog);
    m_listenPort = 0;
    m_listenBacklog = 0;
    if (!m_tlsServerReady && !checkRecreate(false, pmp.getPm(), m_log)) {
        m_lastMethodFailed = true;
        return false;
    }
    Socket2* conn = liveConnection();
    bool ok = false;
    if (!conn) {
        m_log.LogError("No socket has yet been created.");
    } else {
        InUse use(*this);
        ok = conn->bindAndListen(*this, port, backlog, sp, m_log);
        if (ok) {
            conn->tcpSocket().put_SoReuseAddr(m_reuseAddr);
            conn->SetKeepAlive(m_keepAlive, m_log);
        }
    }
    m_log.LogDataLong("listenPort", port);
    logSuccessFailure(ok);
    if (ok) {
        m_listenPort = port;
        m_listenBacklog = backlog;
    } else {
        m_lastMethodFailed = true;
    }
    return ok;
}

int ClsSocket::BindAndListenPortRange(int beginPort, int endPort, int backlog, ProgressEvent* progress) {
    LV_SOCKET_FORWARD(BindAndListenPortRange(beginPort, endPort, backlog, progress));
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "BindAndListenPortRange");
    LogContextExitor inner(m_log, "bindAndListenPortRange");
    m_lastMethodFailed = false;
    m_log.LogDataLong("startPort", beginPort);
    m_log.LogDataLong("endPort", endPort);
    m_log.LogDataLong("backlog", backlog);
    m_listenPort = 0;
    m_listenBacklog = 0;
    if (!m_tlsServerReady && !checkRecreate(false, nullptr, m_log)) {
        m_log.LogError("checkRecreate failed.");
        m_lastMethodFailed = true;
        return -1;
    }
    Socket2* conn = liveConnection();
    bool ok = false;
    int port = 0;
    if (!conn) {
        m_log.LogError("No socket has yet been created.");
    } else if (conn->isSsh()) {
        m_log.LogError("Cannot bind and listen on an SSH connection.");
    } else {
        InUse use(*this);
        ok = conn->tcpSocket().NewSocketAndListenAtPortRange(*this, beginPort, endPort, backlog, port, m_log);
        if (ok) {
            conn->tcpSocket().put_SoReuseAddr(m_reuseAddr);
            conn->SetKeepAlive(m_keepAlive, m_log);
        }
    }
    logSuccessFailure(ok);
    int result = -1;
    if (ok) {
        m_listenPort = port;
        m_listenBacklog = backlog;
        result = port;
    } else {
        m_lastMethodFailed = true;
    }
    m_log.LogDataLong("retval", result);
    return result;
}

void ClsSocket::setAcceptFailReason(SocketParams& sp) {
    if (sp.m_timedOut)
        m_acceptFailReason = 5;
    else if (sp.m_aborted)
        m_acceptFailReason = 6;
    else if (sp.m_sockErrClass == 1)
        m_acceptFailReason = 7;
    else if (sp.m_sockErrClass == 2)
        m_acceptFailReason = 8;
    else if (sp.m_fatalError)
        m_acceptFailReason = 9;
    else if (sp.m_connClosed)
        m_acceptFailReason = 10;
    else
        m_acceptFailReason = static_cast<int>(sp.m_connectFailReason);
}

ClsSocket* ClsSocket::AcceptNextConnection(int maxWaitMs, ProgressEvent* progress) {
    LV_SOCKET_FORWARD(AcceptNextConnection(maxWaitMs, progress));
    CritSecExitor cs(this);
    if (m_acceptBusy) return nullptr;  // a callback during the wait calling again
    m_lastMethodFailed = false;
    Busy busy(m_acceptBusy);
    m_acceptFailReason = 0;
    ProgressMonitorPtr pmp(progress, static_cast<uint32_t>(get_HeartbeatMs()),
                           static_cast<uint32_t>(get_PercentDoneScale()), 0);
    SocketParams sp(pmp.getPm());
    LightContextExitor ctx(*this, "AcceptNextConnection");
    m_log.LogDataLong("listenPort", m_listenPort);
    m_log.LogDataLong("maxWaitMs", maxWaitMs);
    Socket2* conn = liveConnection();
    if (!conn || m_listenPort == 0) {
        m_log.LogError("Need to first Listen on a port");
        m_acceptFailReason = 20;
        m_lastMethodFailed = true;
        return nullptr;
    }
    Socket2* accepted;
    {
        InUse use(*this);
        conn->put_IdleTimeoutMs(m_maxReadIdleMs);
        accepted = conn->acceptNextConnectionHB(m_tls, *this, true, static_cast<unsigned>(maxWaitMs), sp, m_log);
    }
    if (!accepted) setAcceptFailReason(sp);
    logSuccessFailure(accepted != nullptr);
    ClsSocket* result = nullptr;
    if (accepted) {
        if (LumvekSocket* os = accepted->getUnderlyingLumvekSocket2()) os->logSocketOptions(m_log);
        result = createFromSocket2(accepted);
        if (!result) {
            m_acceptFailReason = 3;
            accepted->decRefCount();
        }
    }
    if (!result) {
        m_lastMethodFailed = true;
        if (m_acceptFailReason == 0) m_acceptFailReason = 3;
        return nullptr;
    }
    if (!m_sndBufUnset) result->put_SoSndBuf(m_soSndBuf);
    if (!m_rcvBufUnset) result->put_SoRcvBuf(m_soRcvBuf);
    result->put_TcpNoDelay(m_tcpNoDelay);
    result->put_PreferIpv6(m_preferIpv6);
    result->m_tlsVersion.copyFromX(m_tlsVersion);
    result->m_tlsCipherSuite.copyFromX(m_tlsCipherSuite);
    result->m_sslAllowedCiphers.copyFromX(m_sslAllowedCiphers);
    result->m_sslProtocolCode = m_sslProtocolCode;
    // The certificate it presented, for GetMyCert.
    tlsCopyDers(m_serverCertChain, result->m_serverCertChain);
    if (LumvekSocket* os = accepted->getUnderlyingLumvekSocket2()) os->put_EnablePerf(true);
    m_acceptFailReason = 0;
    return result;
}

int ClsSocket::buildFdSet(LumvekFdSet& set, LogBase& log) {
    set.fd_Zero();
    // A set that cannot hold every member fails as a whole: dropping the
    // members past the limit would silently lose live connections.
    for (size_t i = 0; i < m_socketSet.size();) {
        ClsSocket* m = m_socketSet[i];
        if (!m) {
            m_socketSet.erase(m_socketSet.begin() + static_cast<long>(i));
            continue;
        }
        CritSecExitor csm(m);
        const AddResult r = addDescriptor(set, m->liveConnection(), m->m_objectId);
        if (r == AddResult::kSetFull) {
            logTooMany(log);
            set.fd_Zero();
            return -1;
        }
        if (r == AddResult::kNoDescriptor) {
            m_socketSet.erase(m_socketSet.begin() + static_cast<long>(i));
            m->deleteSelf();
            continue;
        }
        ++i;
    }
    return static_cast<int>(set.getFdCount());
}

int ClsSocket::selectOn(bool forRead, int timeoutMs, ProgressEvent* progress) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, forRead ? "SelectForReading" : "SelectForWriting");
    std::unique_ptr<LumvekFdSet>& slot = forRead ? m_readSet : m_writeSet;
    slot.reset(LumvekFdSet::createNewObject());
    if (!slot) return -1;
    LumvekFdSet& set = *slot;
    if (forRead) {
        // Members already holding received bytes are ready without a wait.
        int preBuffered = 0;
        for (ClsSocket* m : m_socketSet) {
            if (!m) continue;
            CritSecExitor csm(m);
            DataBufferView* buf = m->rumGetBuffer();
            if (!buf || buf->getViewSize() == 0) continue;
            const AddResult r = addDescriptor(set, m->liveConnection(), m->m_objectId);
            if (r == AddResult::kSetFull) {
                logTooMany(m_log);
                set.fd_Zero();
                return -1;
            }
            if (r == AddResult::kAdded) ++preBuffered;
        }
        if (preBuffered > 0) {
            m_log.LogDataLong("numPreBuffered", preBuffered);
            return static_cast<int>(set.getFdCount());
        }
    }
    const int n = buildFdSet(set, m_log);
    if (n < 0) return -1;
    if (n == 0) {
        m_log.LogError("No valid sockets in set for select.");
        return -1;
    }
    ProgressMonitorPtr pmp(progress, static_cast<uint32_t>(get_HeartbeatMs()),
                           static_cast<uint32_t>(get_PercentDoneScale()), 0);
    int nReady = 0;
    if (!set.fdSetSelect(static_cast<unsigned>(get_HeartbeatMs()), static_cast<unsigned>(timeoutMs), forRead, false,
                         m_log, nReady, pmp.getPm()))
        return -1;
    if (nReady > 0) {
        std::unique_ptr<LumvekFdSet> ready(LumvekFdSet::createNewObject());
        if (!ready) return -1;
        for (unsigned i = 0; i < set.getFdCount(); ++i) {
            const int fd = static_cast<int>(set.getNthSocket(i));
            if (set.isSet(fd)) ready->fd_Set(fd, set.getNthObjectId(i));
        }
        slot = std::move(ready);
        nReady = static_cast<int>(slot->getFdCount());
    }
    m_log.LogDataLong("numReady", nReady);
    return nReady;
}

int ClsSocket::SelectForReading(int timeoutMs, ProgressEvent* progress) { return selectOn(true, timeoutMs, progress); }

int ClsSocket::SelectForWriting(int timeoutMs, ProgressEvent* progress) { return selectOn(false, timeoutMs, progress); }

int ClsSocket::CheckWriteable(int maxWaitMs, ProgressEvent* progress) {
    LV_SOCKET_FORWARD(CheckWriteable(maxWaitMs, progress));
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "CheckWriteable");
    Socket2* conn = liveConnection();
    if (!conn) return -1;
    ProgressMonitorPtr pmp(progress, static_cast<uint32_t>(get_HeartbeatMs()),
                           static_cast<uint32_t>(get_PercentDoneScale()), 0);
    SocketParams sp(pmp.getPm());
    InUse use(*this);
    LumvekSocket* os = conn->getUnderlyingLumvekSocket2();
    return os && os->waitWriteableMsHB(static_cast<unsigned>(maxWaitMs), false, false, sp, m_log) ? 1 : 0;
}
