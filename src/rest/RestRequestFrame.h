// The frame every REST send and full-request method runs in: the lock, a
// log context named after the method, the path with its parameters, the
// progress monitor and the socket context. The method's path argument
// must be named path and its event sink progress.
#pragma once

#include "core/LogBase.h"
#include "core/LumvekCritSec.h"
#include "net/SocketParams.h"
#include "platform/ProgressMonitor.h"

// The lock, the log context, the path, the progress monitor and the
// socket context of a request method named name.
#define LV_REST_REQUEST(name, full)                                            \
    CritSecExitor cs(this);                                                    \
    LogContextExitor ctx(*this, name);                                         \
    StringBuffer pathSent;                                                     \
    beginRequest(path, pathSent, full, m_log);                                 \
    ProgressMonitorPtr pmp(progress, static_cast<uint32_t>(get_HeartbeatMs()), \
                           static_cast<uint32_t>(get_PercentDoneScale()), 0);  \
    SocketParams sp(pmp.getPm());                                              \
    const char* p_ = pathSent.getString()

#define LV_REST_END(ok)              \
    m_fullRequestInProgress = false; \
    logSuccessFailure(ok);           \
    return ok
