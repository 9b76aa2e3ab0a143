// The progress monitor and socket parameters of one mail-manager call.
#pragma once

#include <cstdint>

#include "frame/ClsBase.h"
#include "net/SocketParams.h"
#include "platform/ProgressMonitor.h"

struct CallParams {
    CallParams(ClsBase& c, ProgressEvent* progress, int64_t total = 0)
        : pmp(progress, static_cast<uint32_t>(c.get_HeartbeatMs()), static_cast<uint32_t>(c.get_PercentDoneScale()),
              total),
          sp(pmp.getPm()) {}
    ProgressMonitorPtr pmp;
    SocketParams sp;
};
