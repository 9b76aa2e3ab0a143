// The frame of one component call: the object lock, the method's log
// context, a progress monitor and the socket parameters, released in the
// reverse order when the call returns.
#pragma once

#include <cstdint>

#include "core/LumvekCritSec.h"
#include "ftp/ClsFtp2.h"
#include "net/SocketParams.h"
#include "platform/ProgressMonitor.h"

class Ftp2Call {
public:
    Ftp2Call(ClsFtp2& ftp, const char* methodName, ProgressEvent* progress, int64_t total = 0)
        : m_lock(&ftp), m_ftp(ftp), m_entered((ftp.enterContext(methodName), true)),
          m_pmp(progress, uint32_t(ftp.get_HeartbeatMs()), uint32_t(ftp.get_PercentDoneScale()), total),
          sp(m_pmp.getPm()), log(ftp.getLogBase()) {}
    ~Ftp2Call() { log.LeaveContext(); }
    Ftp2Call(const Ftp2Call&) = delete;
    Ftp2Call& operator=(const Ftp2Call&) = delete;

    // Logs "Success." or "Failed." and hands the result back.
    bool result(bool ok) {
        m_ftp.logSuccessFailure2(ok, log);
        return ok;
    }

private:
    CritSecExitor m_lock;
    ClsFtp2& m_ftp;
    bool m_entered;
    ProgressMonitorPtr m_pmp;

public:
    SocketParams sp;
    LogBase& log;
};
