// Events of the HTTP component. A true abort flag in HttpRedirect stops the
// request instead of following the redirect.
#pragma once

#include "lumvek/LvBaseProgressU.h"

class LV_EXPORT LvHttpProgressU : public LvBaseProgressU {
public:
    virtual void HttpRedirect(const uint16_t* originalUrl, const uint16_t* redirectUrl,
                              bool* abort);
    virtual void HttpChunked();
    virtual void HttpBeginReceive();
    virtual void HttpEndReceive(bool success);
    virtual void HttpBeginSend();
    virtual void HttpEndSend(bool success);
    virtual void ReceiveRate(int64_t byteCount, uint32_t bytesPerSec);
    virtual void SendRate(int64_t byteCount, uint32_t bytesPerSec);
};
