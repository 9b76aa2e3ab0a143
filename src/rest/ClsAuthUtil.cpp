#include "rest/ClsAuthUtil.h"

#include <new>

#include "core/LumvekCritSec.h"
#include "core/XString.h"
#include "crypto/LumvekRand.h"
#include "keys/ClsPrivateKey.h"
#include "keys/ClsRsa.h"
#include "platform/LumvekSysTime.h"

namespace {

void trimmed(XString& in, StringBuffer& out) {
    out.setString(in.getUtf8());
    out.trim2();
}

// Releases a component at the end of the call.
template <class T>
struct Released {
    T* p;
    ~Released() {
        if (p) p->decRefCount();
    }
};

}  // namespace

ClsAuthUtil::ClsAuthUtil() { setClassNumber(kClassNumber); }

ClsAuthUtil* ClsAuthUtil::createNewCls() { return new (std::nothrow) ClsAuthUtil(); }

ClsAuthUtil::~ClsAuthUtil() {}

bool ClsAuthUtil::WalmartSignature(XString& requestUrl, XString& consumerId, XString& privateKey,
                                   XString& requestMethod, XString& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "WalmartSignature");
    LumvekSysTime now;
    now.getCurrentGmt();
    return walmartSignatureAt(now.toUnixTime_gmt64(), requestUrl, consumerId, privateKey, requestMethod, out, m_log);
}

bool ClsAuthUtil::walmartSignatureAt(int64_t unixSeconds, XString& requestUrl, XString& consumerId, XString& privateKey,
                                     XString& requestMethod, XString& out, LogBase& log) {
    out.clear();
    StringBuffer url, consumer, method, millis;
    trimmed(requestUrl, url);
    trimmed(consumerId, consumer);
    trimmed(requestMethod, method);
    millis.appendInt64(unixSeconds);
    millis.append("000");
    StringBuffer toSign;
    toSign.append2(consumer.getString(), "\n");
    toSign.append2(url.getString(), "\n");
    toSign.append2(method.getString(), "\n");
    toSign.append2(millis.getString(), "\n");

    Released<ClsPrivateKey> key{ClsPrivateKey::createNewCls()};
    Released<ClsRsa> rsa{ClsRsa::createNewCls()};
    if (!key.p || !rsa.p) return false;
    if (!key.p->loadPem(privateKey, log)) {
        log.LogError("Invalid private key.");
        return false;
    }
    if (!rsa.p->ImportPrivateKeyObj(*key.p)) {
        log.LogError("Failed to import private key.");
        return false;
    }
    // UTF-8 bytes are signed: what the service rebuilds from the request.
    XString text, hash, mode, charset, signature;
    text.setFromUtf8(toSign.getString());
    hash.setFromUtf8("SHA256");
    mode.setFromUtf8("base64");
    charset.setFromUtf8("utf-8");
    rsa.p->put_EncodingMode(mode);
    // The signature in its standard byte order, as the service checks it.
    rsa.p->put_LittleEndian(false);
    rsa.p->put_Charset(charset);
    if (!rsa.p->SignStringENC(text, hash, signature)) {
        log.LogError("Failed to RSA sign the string.");
        return false;
    }
    DataBuffer id;
    if (!LumvekRand::randomBytes2(8, id, log)) return false;
    StringBuffer json("{ \"signature\": \"");
    json.append(signature.getUtf8());
    json.append2("\", \"timestamp\": \"", millis.getString());
    StringBuffer correlation;
    correlation.appendHexDataNoWS(id.getData2(), id.getSize(), false);
    correlation.toUpperCase();
    json.append3("\", \"correlation_id\": \"", correlation.getString(), "\" }");
    out.setFromUtf8(json.getString());
    return true;
}
