#include "net/ClsSocket.h"

#include <time.h>

#include <cstdint>
#include <new>

#include "core/LumvekCritSec.h"
#include "net/ClsSocketInternal.h"
#include "net/LumvekFdSet.h"
#include "net/LumvekSocket.h"
#include "net/SocketParams.h"
#include "core/LogBase.h"
#include "platform/Psdk.h"

std::atomic<int> ClsSocket::m_nextObjectId{1};

namespace {
int64_t nowSeconds() { return static_cast<int64_t>(::time(nullptr)); }
}  // namespace

ClsSocket::ClsSocket()
    : m_inUse(0), m_sock(nullptr), m_selectorIndex(-1), m_selectorReadIndex(-1), m_selectorWriteIndex(-1),
      m_bigEndian(true), m_reuseAddr(true), m_keepAlive(true), m_socketValidity(kSocketValidWord),
      m_objectId(m_nextObjectId++), m_receivedInt(0), m_tls(false), m_lastMethodFailed(false), m_tlsServerReady(false),
      m_dnsBusy(false), m_readBusy(false), m_sendBusy(false), m_acceptBusy(false), m_connectBusy(false),
      m_closeBusy(false), m_timingStart(0), m_maxReadIdleMs(0), m_maxSendIdleMs(0), m_sendPacketSize(65535),
      m_receivePacketSize(4096), m_keepSessionLog(false), m_maxToReceive(0), m_listenPort(0), m_listenBacklog(0),
      m_acceptFailReason(0), m_receiveFailReason(0), m_sendFailReason(0), m_connectPort(0), m_connectTls(false),
      m_debugDnsDelayMs(0), m_debugConnectDelayMs(0), m_requireSslCertVerify(true), m_sslProtocolCode(0) {
    setClassNumber(kClassNumber);
    m_clientKeyDer.setSecure(true);
    m_serverKeyDer.setSecure(true);
    m_stringCharset.setFromUtf8("ansi");
    m_sessionLogEncoding.setFromUtf8("esc");
}

ClsSocket::ClsSocket(const ClsSocket& src) : ClsSocket() {
    ClsSocket& s = const_cast<ClsSocket&>(src);
    CritSecExitor cs(&s);
    m_maxReadIdleMs = s.m_maxReadIdleMs;
    m_maxSendIdleMs = s.m_maxSendIdleMs;
    put_HeartbeatMs(s.get_HeartbeatMs());
    if (s.m_sock) {
        s.m_sock->incRefCount();
        m_sock = s.m_sock;
    }
    m_debugConnectDelayMs = s.m_debugConnectDelayMs;
    m_debugDnsDelayMs = s.m_debugDnsDelayMs;
    m_listenPort = s.m_listenPort;
    m_listenBacklog = s.m_listenBacklog;
    m_sendPacketSize = s.m_sendPacketSize;
    m_receivePacketSize = s.m_receivePacketSize;
    m_tls = s.m_tls;
    m_tlsServerReady = s.m_tlsServerReady;
    m_keepSessionLog = s.m_keepSessionLog;
    m_maxToReceive = s.m_maxToReceive;
    m_soSndBuf = s.m_soSndBuf;
    m_sndBufUnset = s.m_sndBufUnset;
    m_soRcvBuf = s.m_soRcvBuf;
    m_rcvBufUnset = s.m_rcvBufUnset;
    m_tcpNoDelay = s.m_tcpNoDelay;
    m_reuseAddr = s.m_reuseAddr;
    m_keepAlive = s.m_keepAlive;
    m_bigEndian = s.m_bigEndian;
    m_timingStart = s.m_timingStart;
    copyTlsOptions(s);
    m_stringCharset.copyFromX(s.m_stringCharset);
    m_sessionLogEncoding.copyFromX(s.m_sessionLogEncoding);
    m_connectPort = s.m_connectPort;
    m_connectTls = s.m_connectTls;
    m_connectHostArg.copyFromX(s.m_connectHostArg);
    m_userData.copyFromX(s.m_userData);
}

ClsSocket* ClsSocket::createNewCls() { return new (std::nothrow) ClsSocket(); }

ClsSocket* ClsSocket::createFromSocket2(Socket2* conn) {
    ClsSocket* s = new (std::nothrow) ClsSocket();
    if (!s) return nullptr;
    s->m_sock = conn;
    if (conn) conn->SetObjectId(s->m_objectId);
    return s;
}

ClsSocket::~ClsSocket() {
    if (!checkObjectValidity()) return;
    m_socketValidity = 0;
    CritSecExitor cs(this);
    for (XString* dn : m_acceptableCAs) delete dn;
    m_acceptableCAs.clear();
    releaseConnection();
    m_readSet.reset();
    m_writeSet.reset();
    for (ClsSocket* member : m_socketSet)
        if (member) member->deleteSelf();
    m_socketSet.clear();
}

// ---- The connection ----

void ClsSocket::releaseConnection() {
    Socket2* s = m_sock;
    m_sock = nullptr;
    if (s) s->decRefCount();
}

Socket2* ClsSocket::liveConnection() {
    if (m_sock && !m_sock->isValidSocket2()) m_sock = nullptr;
    return m_sock;
}

bool ClsSocket::checkCreate(LogBase& log) {
    (void)log;
    CritSecExitor cs(this);
    if (m_sock) return true;
    Socket2* s = Socket2Ref::createWithRef();
    if (!s) return false;
    InUse use(*this);
    m_sock = s;
    s->SetObjectId(m_objectId);
    LogNull quiet;
    if (!m_sndBufUnset) s->setSoSndBuf(static_cast<unsigned>(m_soSndBuf), quiet);
    if (!m_rcvBufUnset) s->setSoRcvBuf(static_cast<unsigned>(m_soRcvBuf), quiet);
    s->put_IdleTimeoutMs(m_maxReadIdleMs);
    return true;
}

bool ClsSocket::checkRecreate(bool keepSshTunnel, ProgressMonitor* pm, LogBase& log) {
    CritSecExitor cs(this);
    bool kept = false;
    if (m_sock) {
        if (m_inUse > 0) {
            log.LogError("Cannot recreate socket because it is in use.");
            return false;
        }
        if (keepSshTunnel && m_sock->isSsh()) {
            InUse use(*this);
            m_sock->sockClose(true, false, m_maxReadIdleMs, log, pm, false);
            kept = true;
        } else {
            releaseConnection();
        }
    }
    m_listenPort = 0;
    m_listenBacklog = 0;
    if (kept) return true;
    return checkCreate(log);
}

Socket2* ClsSocket::getSocket2(LogBase& log) {
    (void)log;
    CritSecExitor cs(this);
    Socket2* s = liveConnection();
    if (s) s->incRefCount();
    return s;
}

void ClsSocket::getConnectTarget(StringBuffer& host, int& port) {
    CritSecExitor cs(this);
    host.setString(m_connectHostArg.getUtf8());
    host.trim2();
    port = m_connectPort;
}

bool ClsSocket::anyBusy() const {
    return m_dnsBusy || m_readBusy || m_sendBusy || m_acceptBusy || m_connectBusy || m_closeBusy;
}

void ClsSocket::checkDeleteDisconnected(SocketParams& sp, LogBase& log) {
    if (m_inUse > 0 || !m_sock) return;
    if (m_sock->isSsh()) return;
    if (sp.m_connClosed || !m_sock->isSock2Connected(false, log)) releaseConnection();
}

// ---- Copies and sets ----

ClsSocket* ClsSocket::CloneSocket() {
    LV_SOCKET_FORWARD(CloneSocket());
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "CloneSocket");
    return new (std::nothrow) ClsSocket(*this);
}

bool ClsSocket::takeSocket(ClsSocket& other, LogBase& log) {
    CritSecExitor cs(this);
    CritSecExitor csOther(&other);
    if (!other.m_sock) {
        log.LogError("No socket exists for taking.");
        return false;
    }
    if (anyBusy()) {
        log.LogError("Error: synchronous method in progress in caller.");
        return false;
    }
    if (other.anyBusy()) {
        log.LogError("Error: synchronous method in progress in callee.");
        return false;
    }
    if (m_sock && m_sock != other.m_sock) {
        if (m_inUse > 0) {
            log.LogError("Cannot delete socket because it is in use.");
            return false;
        }
        releaseConnection();
    }
    if (m_sock == other.m_sock) {
        // Both held a reference to the same connection: one goes.
        other.releaseConnection();
    } else {
        m_sock = other.m_sock;
        other.m_sock = nullptr;
    }
    m_userData.copyFromX(other.m_userData);
    m_timingStart = other.m_timingStart;
    m_soSndBuf = other.m_soSndBuf;
    m_sndBufUnset = other.m_sndBufUnset;
    m_soRcvBuf = other.m_soRcvBuf;
    m_rcvBufUnset = other.m_rcvBufUnset;
    m_bigEndian = other.m_bigEndian;
    m_tcpNoDelay = other.m_tcpNoDelay;
    ClsBase::put_VerboseLogging(other.ClsBase::get_VerboseLogging());
    copyTlsOptions(other);
    m_tls = other.m_tls;
    m_lastMethodFailed = other.m_lastMethodFailed;
    m_tlsServerReady = other.m_tlsServerReady;
    m_maxReadIdleMs = other.m_maxReadIdleMs;
    m_maxSendIdleMs = other.m_maxSendIdleMs;
    put_HeartbeatMs(other.get_HeartbeatMs());
    m_stringCharset.copyFromX(other.m_stringCharset);
    m_sendPacketSize = other.m_sendPacketSize;
    m_receivePacketSize = other.m_receivePacketSize;
    m_keepSessionLog = other.m_keepSessionLog;
    m_sessionLogEncoding.copyFromX(other.m_sessionLogEncoding);
    m_maxToReceive = other.m_maxToReceive;
    m_listenPort = other.m_listenPort;
    m_listenBacklog = other.m_listenBacklog;
    other.m_listenPort = 0;
    other.m_listenBacklog = 0;
    m_connectFailReason = other.m_connectFailReason;
    m_receiveFailReason = other.m_receiveFailReason;
    m_sendFailReason = other.m_sendFailReason;
    return true;
}

bool ClsSocket::TakeSocket(ClsSocket& other) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "TakeSocket");
    if (!other.m_sock) return true;
    ClsSocket* member = createNewCls();
    if (!member) return false;
    if (!member->takeSocket(other, m_log)) {
        member->deleteSelf();
        return false;
    }
    m_socketSet.push_back(member);
    return true;
}

bool ClsSocket::TakeConnection(ClsSocket& other) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "TakeConnection");
    return takeSocket(other, m_log);
}

ClsSocket* ClsSocket::findSocketWithFd(int64_t fd) {
    for (ClsSocket* m : m_socketSet) {
        if (!m || !m->m_sock || !m->m_sock->isValidSocket2()) continue;
        LumvekSocket* s = m->m_sock->getUnderlyingLumvekSocket2();
        if (s && s->getSocketHandle64() == fd) return m;
    }
    return nullptr;
}

ClsSocket* ClsSocket::findSocketWithObjectId(int id) {
    for (ClsSocket* m : m_socketSet)
        if (m && m->m_objectId == id) return m;
    return nullptr;
}

void ClsSocket::deleteSocketInSet(ClsSocket* member) {
    for (auto it = m_socketSet.begin(); it != m_socketSet.end(); ++it) {
        if (*it == member) {
            m_socketSet.erase(it);
            member->deleteSelf();
            return;
        }
    }
}

ClsSocket* ClsSocket::getSelectorSocket() {
    CritSecExitor cs(this);
    if (m_socketSet.empty()) return nullptr;
    if (m_selectorIndex >= 0) {
        if (static_cast<size_t>(m_selectorIndex) >= m_socketSet.size()) return nullptr;
        return m_socketSet[static_cast<size_t>(m_selectorIndex)];
    }
    LumvekFdSet* set = nullptr;
    int pos = -1;
    if (m_readSet && m_readSet->getFdCount() > 0 && m_selectorReadIndex >= 0) {
        set = m_readSet.get();
        pos = m_selectorReadIndex;
    } else if (m_writeSet && m_writeSet->getFdCount() > 0 && m_selectorWriteIndex >= 0) {
        set = m_writeSet.get();
        pos = m_selectorWriteIndex;
    }
    if (!set || static_cast<unsigned>(pos) >= set->getFdCount()) return nullptr;
    ClsSocket* m = findSocketWithFd(set->getNthSocket(static_cast<unsigned>(pos)));
    if (m) return m;
    const int id = set->getNthObjectId(static_cast<unsigned>(pos));
    return id < 0 ? nullptr : findSocketWithObjectId(id);
}

void ClsSocket::StartTiming() {
    {
        Selected sel(*this);
        if (sel) sel->StartTiming();
    }
    m_timingStart = nowSeconds();
}

void ClsSocket::SleepMs(int ms) {
    if (ms > 0) Psdk::sleepMs(static_cast<unsigned>(ms));
}

// ---- Properties ----

int ClsSocket::get_NumSocketsInSet() {
    CritSecExitor cs(this);
    return static_cast<int>(m_socketSet.size());
}

void ClsSocket::put_SelectorIndex(int i) {
    m_selectorIndex = i;
    m_selectorReadIndex = -1;
    m_selectorWriteIndex = -1;
}

void ClsSocket::put_SelectorReadIndex(int i) {
    m_selectorReadIndex = i;
    m_selectorIndex = -1;
    m_selectorWriteIndex = -1;
}

void ClsSocket::put_SelectorWriteIndex(int i) {
    m_selectorWriteIndex = i;
    m_selectorIndex = -1;
    m_selectorReadIndex = -1;
}

int ClsSocket::get_AcceptFailReason() {
    LV_SOCKET_FORWARD(get_AcceptFailReason());
    return m_acceptFailReason;
}

int ClsSocket::get_ElapsedSeconds() {
    LV_SOCKET_FORWARD(get_ElapsedSeconds());
    if (m_timingStart == 0) return 0;
    return static_cast<int>(nowSeconds() - m_timingStart);
}

bool ClsSocket::get_Ssl() {
    LV_SOCKET_FORWARD(get_Ssl());
    return m_tls;
}

void ClsSocket::put_Ssl(bool on) {
    LV_SOCKET_FORWARD(put_Ssl(on));
    CritSecExitor cs(this);
    m_tls = on;
}

int ClsSocket::get_ObjectId() {
    LV_SOCKET_FORWARD(get_ObjectId());
    return m_objectId;
}

bool ClsSocket::get_VerboseLogging() {
    LV_SOCKET_FORWARD(get_VerboseLogging());
    return ClsBase::get_VerboseLogging();
}

void ClsSocket::put_VerboseLogging(bool verbose) {
    LV_SOCKET_FORWARD(put_VerboseLogging(verbose));
    ClsBase::put_VerboseLogging(verbose);
}

void ClsSocket::get_DebugLogFilePath(XString& out) {
    LV_SOCKET_FORWARD(get_DebugLogFilePath(out));
    ClsBase::get_DebugLogFilePath(out);
}

void ClsSocket::put_DebugLogFilePath(XString& path) {
    LV_SOCKET_FORWARD(put_DebugLogFilePath(path));
    ClsBase::put_DebugLogFilePath(path);
}

bool ClsSocket::get_LastMethodFailed() {
    LV_SOCKET_FORWARD(get_LastMethodFailed());
    return m_lastMethodFailed;
}

bool ClsSocket::get_SoReuseAddr() {
    LV_SOCKET_FORWARD(get_SoReuseAddr());
    return m_reuseAddr;
}

void ClsSocket::put_SoReuseAddr(bool on) {
    LV_SOCKET_FORWARD(put_SoReuseAddr(on));
    m_reuseAddr = on;
}

bool ClsSocket::get_KeepAlive() {
    LV_SOCKET_FORWARD(get_KeepAlive());
    return m_keepAlive;
}

void ClsSocket::put_KeepAlive(bool on) {
    LV_SOCKET_FORWARD(put_KeepAlive(on));
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "KeepAlive");
    m_keepAlive = on;
    if (Socket2* s = liveConnection()) {
        InUse use(*this);
        s->SetKeepAlive(on, m_log);
    }
}

bool ClsSocket::get_TcpNoDelay() {
    LV_SOCKET_FORWARD(get_TcpNoDelay());
    return m_tcpNoDelay;
}

void ClsSocket::put_TcpNoDelay(bool on) {
    LV_SOCKET_FORWARD(put_TcpNoDelay(on));
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "TcpNoDelay");
    _clsTcp::put_TcpNoDelay(on);
    if (Socket2* s = liveConnection()) {
        InUse use(*this);
        s->setTcpNoDelay(on, m_log);
    }
}

void ClsSocket::put_SoSndBuf(int size) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "SoSndBuf");
    _clsTcp::put_SoSndBuf(size);
    if (Socket2* s = liveConnection()) {
        InUse use(*this);
        s->setSoSndBuf(static_cast<unsigned>(m_soSndBuf), m_log);
    }
}

void ClsSocket::put_SoRcvBuf(int size) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "SoRcvBuf");
    _clsTcp::put_SoRcvBuf(size);
    if (Socket2* s = liveConnection()) {
        InUse use(*this);
        s->setSoRcvBuf(static_cast<unsigned>(m_soRcvBuf), m_log);
    }
}

void ClsSocket::put_BandwidthThrottleUp(int bytesPerSec) {
    LV_SOCKET_FORWARD(put_BandwidthThrottleUp(bytesPerSec));
    CritSecExitor cs(this);
    _clsTcp::put_BandwidthThrottleUp(bytesPerSec);
    if (Socket2* s = liveConnection()) s->setMaxSendBandwidth(bytesPerSec);
}

void ClsSocket::put_BandwidthThrottleDown(int bytesPerSec) {
    LV_SOCKET_FORWARD(put_BandwidthThrottleDown(bytesPerSec));
    CritSecExitor cs(this);
    _clsTcp::put_BandwidthThrottleDown(bytesPerSec);
    if (Socket2* s = liveConnection()) s->setMaxRecvBandwidth(bytesPerSec);
}

void ClsSocket::get_RemoteIpAddress(XString& out) {
    LV_SOCKET_FORWARD(get_RemoteIpAddress(out));
    CritSecExitor cs(this);
    out.clear();
    StringBuffer addr;
    int port = 0;
    if (Socket2* s = liveConnection())
        if (s->GetPeerName(addr, port)) out.setFromSbUtf8(addr);
}

int ClsSocket::get_RemotePort() {
    LV_SOCKET_FORWARD(get_RemotePort());
    CritSecExitor cs(this);
    StringBuffer addr;
    int port = 0;
    if (Socket2* s = liveConnection())
        if (s->GetPeerName(addr, port)) return port;
    return 0;
}

void ClsSocket::get_LocalIpAddress(XString& out) {
    LV_SOCKET_FORWARD(get_LocalIpAddress(out));
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "LocalIpAddress");
    out.clear();
    StringBuffer addr;
    int port = 0;
    if (Socket2* s = liveConnection())
        if (s->GetSockName2(addr, port, m_log)) out.setFromSbUtf8(addr);
}

int ClsSocket::get_LocalPort() {
    LV_SOCKET_FORWARD(get_LocalPort());
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "LocalPort");
    StringBuffer addr;
    int port = 0;
    if (Socket2* s = liveConnection())
        if (s->GetSockName2(addr, port, m_log)) return port;
    return 0;
}

bool ClsSocket::get_IsConnected() {
    LV_SOCKET_FORWARD(get_IsConnected());
    CritSecExitor cs(this);
    Socket2* s = liveConnection();
    if (!s) return false;
    LogNull quiet;
    InUse use(*this);
    return s->isSock2Connected(true, quiet);
}

void ClsSocket::get_UserData(XString& out) {
    LV_SOCKET_FORWARD(get_UserData(out));
    CritSecExitor cs(this);
    out.copyFromX(m_userData);
}

void ClsSocket::put_UserData(XString& in) {
    LV_SOCKET_FORWARD(put_UserData(in));
    CritSecExitor cs(this);
    m_userData.copyFromX(in);
}

static int rateOf(Socket2* s, bool receiving) {
    if (!s) return 0;
    LumvekSocket* os = s->getUnderlyingLumvekSocket2();
    if (!os) return 0;
    const int64_t rate = os->getBytesPerSec(receiving);
    return (rate < 0 || rate > INT32_MAX) ? 0 : static_cast<int>(rate);
}

int ClsSocket::get_SendBytesPerSec() {
    CritSecExitor cs(this);
    return rateOf(liveConnection(), false);
}

int ClsSocket::get_RcvBytesPerSec() {
    CritSecExitor cs(this);
    return rateOf(liveConnection(), true);
}

int ClsSocket::get_NumSslAcceptableClientCAs() {
    CritSecExitor cs(this);
    Socket2* conn = liveConnection();
    return conn && conn->isTls() ? conn->numAcceptedCAs() : static_cast<int>(m_acceptableCAs.size());
}

void ClsSocket::get_MyIpAddress(XString& out) {
    out.clear();
    StringBuffer ip;
    LogNull quiet;
    if (LumvekSocket::GetMyIp(ip, quiet)) out.setFromSbUtf8(ip);
}
