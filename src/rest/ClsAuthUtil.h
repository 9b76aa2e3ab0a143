// One-call request signatures for outside web services: the marketplace
// signature (RSA-SHA256 over consumer id, URL, method and time) with its
// timestamp and a correlation id, as one JSON text.
#pragma once

#include "frame/ClsBase.h"

class XString;

class ClsAuthUtil : public ClsBase {
public:
    static constexpr int kClassNumber = 58;

    static ClsAuthUtil* createNewCls();
    ~ClsAuthUtil() override;

    bool WalmartSignature(XString& requestUrl, XString& consumerId, XString& privateKey, XString& requestMethod,
                          XString& out);
    // The same at a given Unix time.
    bool walmartSignatureAt(int64_t unixSeconds, XString& requestUrl, XString& consumerId, XString& privateKey,
                            XString& requestMethod, XString& out, LogBase& log);

private:
    ClsAuthUtil();
};
