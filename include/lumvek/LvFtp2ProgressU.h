// Events of the FTP component. A true skip flag passes over that one file or
// directory.
#pragma once

#include "lumvek/LvBaseProgressU.h"

class LV_EXPORT LvFtp2ProgressU : public LvBaseProgressU {
public:
    virtual void BeginDownloadFile(const uint16_t* path, bool* skip);
    virtual void EndDownloadFile(const uint16_t* path, int64_t numBytes);
    virtual void VerifyDownloadDir(const uint16_t* path, bool* skip);
    virtual void BeginUploadFile(const uint16_t* path, bool* skip);
    virtual void EndUploadFile(const uint16_t* path, int64_t numBytes);
    virtual void VerifyUploadDir(const uint16_t* path, bool* skip);
    virtual void VerifyDeleteDir(const uint16_t* path, bool* skip);
    virtual void VerifyDeleteFile(const uint16_t* path, bool* skip);
    virtual void UploadRate(int64_t byteCount, uint32_t bytesPerSec);
    virtual void DownloadRate(int64_t byteCount, uint32_t bytesPerSec);
};
