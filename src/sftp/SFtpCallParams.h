// The progress monitor and socket state of one public SFTP call.
#pragma once

#include <cstdint>

#include "frame/ClsBase.h"
#include "net/SocketParams.h"
#include "platform/ProgressMonitor.h"
#include "sftp/SFtpFileAttr.h"

struct SFtpCallParams {
    SFtpCallParams(ClsBase& c, ProgressEvent* progress)
        : pmp(progress, static_cast<uint32_t>(c.get_HeartbeatMs()), static_cast<uint32_t>(c.get_PercentDoneScale()), 0),
          sp(pmp.getPm()) {}
    ProgressMonitorPtr pmp;
    SocketParams sp;
};

// Attributes from fetchAttributes, deleted when the caller owns them.
struct FetchedAttr {
    SFtpFileAttr* attr = nullptr;
    bool owned = false;
    FetchedAttr() = default;
    FetchedAttr(const FetchedAttr&) = delete;
    FetchedAttr& operator=(const FetchedAttr&) = delete;
    ~FetchedAttr() {
        if (owned) delete attr;
    }
};
