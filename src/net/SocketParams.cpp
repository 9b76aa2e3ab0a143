#include "net/SocketParams.h"

#include "core/LogBase.h"
#include "platform/ProgressMonitor.h"

bool SocketDataReceiver::handleReceivedData(const unsigned char*, unsigned, bool& abort, SocketParams&, LogBase&) {
    abort = false;
    return true;
}

SocketParams::SocketParams(ProgressMonitor* monitor)
    : _lvIoParams(monitor), m_connType(1), m_dataReceiver(nullptr), m_timedOut(false), m_callTimedOut(false),
      m_aborted(false), m_fatalError(false), m_connClosed(false), m_sendWouldBlock(false), m_sshChannelClosed(false),
      m_sshChannelEof(false), m_tlsCloseNotify(false), m_tlsRenegotiated(false), m_certRequested(false),
      m_reuseTlsSession(false), m_tlsSessionInfo(nullptr), m_sockErrClass(0), m_connectFailReason(0),
      m_hostResolveFailed(false), m_logTimeoutAsError(true), m_viaProxy(false), m_proxiedPort(0) {
    m_isSocketParams = true;
}

SocketParams::~SocketParams() {
    initFlags();
    m_dataReceiver = nullptr;
    m_tlsSessionInfo = nullptr;
}

bool SocketParams::iop_wasAborted(LogBase& log) {
    if (log.m_abortCurrent.exchange(false)) m_aborted = true;
    return m_aborted;
}

void SocketParams::initFlags() {
    m_timedOut = false;
    m_aborted = false;
    m_fatalError = false;
    m_connClosed = false;
    m_sendWouldBlock = false;
    m_sshChannelClosed = false;
    m_sshChannelEof = false;
    m_sockErrClass = 0;
    m_connectFailReason = 0;
    m_hostResolveFailed = false;
}

bool SocketParams::hasAnyError() const { return m_timedOut || hasNonTimeoutError(); }

bool SocketParams::hasNonTimeoutError() const {
    return m_aborted || m_fatalError || m_connClosed || m_hostResolveFailed;
}

bool SocketParams::hasOnlyTimeout() const { return m_timedOut && !hasNonTimeoutError(); }

bool SocketParams::spAbortCheck(LogBase& log) {
    if (log.m_abortCurrent.load()) return true;
    return m_progressMonitor ? m_progressMonitor->abortCheck(log) : false;
}

bool SocketParams::isInThreadPoolBgTask() const {
    return m_progressMonitor && m_progressMonitor->isWithinThreadPoolBgTask();
}

void SocketParams::logSocketResults(const char* tag, LogBase& log) const {
    if (m_timedOut && m_logTimeoutAsError) log.LogData(tag, "Socket operation timeout.");
    if (m_aborted) log.LogData(tag, "Socket operation aborted by application.");
    if (m_connClosed) log.LogData(tag, "Socket connection closed.");
    if (m_fatalError) log.LogData(tag, "Socket fatal error.");
    if (m_sshChannelEof) log.LogData(tag, "SSH channel EOF.");
    if (m_sshChannelClosed) log.LogData(tag, "SSH channel closed.");
    if (m_sendWouldBlock) log.LogData(tag, "Socket send would block on poll.");
}
