#include "platform/lvIoParams.h"

#include "core/LogBase.h"
#include "platform/ProgressMonitor.h"

bool _lvIoParams::iop_wasAborted(LogBase& log) {
    if (m_progressMonitor) return m_progressMonitor->get_Aborted(log);
    return log.m_abortCurrent.exchange(false);
}
