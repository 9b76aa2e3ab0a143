// Events of the SFTP component.
#pragma once

#include "lumvek/LvBaseProgressU.h"

class LV_EXPORT LvSFtpProgressU : public LvBaseProgressU {
public:
    virtual void UploadRate(int64_t byteCount, uint32_t bytesPerSec);
    virtual void DownloadRate(int64_t byteCount, uint32_t bytesPerSec);
};
