// The per-call context of every socket operation: the progress monitor on
// the way down, the outcome of the last operation on the way up (flags, the
// class of the last system error, the connect-failure reason).
#pragma once

#include <cstdint>

#include "core/StringBuffer.h"
#include "platform/lvIoParams.h"

class LogBase;
class ProgressMonitor;
class SocketParams;
class TlsSavedSession;

// Receives bytes that arrive while a plain-TCP send is in progress.
class SocketDataReceiver {
public:
    virtual ~SocketDataReceiver() {}
    virtual bool handleReceivedData(const unsigned char* data, unsigned count, bool& abort, SocketParams& sp,
                                    LogBase& log);
};

class SocketParams : public _lvIoParams {
public:
    explicit SocketParams(ProgressMonitor* monitor);
    ~SocketParams() override;
    SocketParams(const SocketParams&) = delete;
    SocketParams& operator=(const SocketParams&) = delete;

    bool iop_endOfStream() override { return m_sshChannelEof; }
    bool iop_hasAnyError() override { return hasAnyError(); }
    bool iop_wasAborted(LogBase& log) override;
    bool iop_timedOut() override { return m_timedOut; }
    void iop_setDisconnected() override { m_connClosed = true; }
    void iop_setTimedOut() override { m_timedOut = true; }

    // Clears the outcome of the previous operation; the TLS flags, the
    // session, the receiver, the proxy fields, m_callTimedOut and
    // m_logTimeoutAsError stay.
    void initFlags();
    bool hasAnyError() const;
    bool hasNonTimeoutError() const;
    bool hasOnlyTimeout() const;
    // True when the log noted an abort or the monitor asks for one; sets no
    // flag itself.
    bool spAbortCheck(LogBase& log);
    bool isInThreadPoolBgTask() const;
    // One entry named tag per outcome flag that is set.
    void logSocketResults(const char* tag, LogBase& log) const;

    uint32_t m_connType;                 // 1 plain TCP, 2 TLS
    SocketDataReceiver* m_dataReceiver;  // not owned
    bool m_timedOut;
    // A wait of this call ran out. initFlags leaves it set, so that a
    // protocol layer can keep the call's cleanup from waiting a second time.
    bool m_callTimedOut;
    bool m_aborted;
    bool m_fatalError;
    bool m_connClosed;
    bool m_sendWouldBlock;
    bool m_sshChannelClosed;
    bool m_sshChannelEof;
    bool m_tlsCloseNotify;
    bool m_tlsRenegotiated;
    bool m_certRequested;
    bool m_reuseTlsSession;
    TlsSavedSession* m_tlsSessionInfo;  // not owned
    // 1 reset, 2 aborted, 3 would block, 4 other; 0 none.
    uint32_t m_sockErrClass;
    uint32_t m_connectFailReason;
    bool m_hostResolveFailed;
    StringBuffer m_proxyResponse;
    bool m_logTimeoutAsError;
    bool m_viaProxy;
    StringBuffer m_proxiedHost;
    uint32_t m_proxiedPort;
};
