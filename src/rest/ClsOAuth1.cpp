#include "rest/ClsOAuth1.h"

#include <new>

#include "core/LumvekCritSec.h"
#include "core/XString.h"
#include "keys/ClsPrivateKey.h"

ClsOAuth1::ClsOAuth1() {
    setClassNumber(kClassNumber);
    m_params.m_signatureMethod.setString("HMAC-SHA1");
    m_params.m_verb.setString("GET");
}

ClsOAuth1* ClsOAuth1::createNewCls() { return new (std::nothrow) ClsOAuth1(); }

ClsOAuth1::~ClsOAuth1() {
    CritSecExitor cs(this);
    m_params.wipeSecrets();
    m_params.wipeOutputs();
}

// Properties keep LastErrorText: reading a result after a failed Generate
// must not lose the reason.
void ClsOAuth1::get(const StringBuffer& field, XString& out) {
    CritSecExitor cs(this);
    out.setFromUtf8(field.getString());
}

void ClsOAuth1::put(StringBuffer& field, XString& v) {
    CritSecExitor cs(this);
    field.setString(v.getUtf8());
}

void ClsOAuth1::get_AuthorizationHeader(XString& out) { get(m_params.m_headerText, out); }
void ClsOAuth1::get_BaseString(XString& out) { get(m_params.m_baseString, out); }
void ClsOAuth1::get_ConsumerKey(XString& out) { get(m_params.m_consumerKey, out); }
void ClsOAuth1::put_ConsumerKey(XString& v) { put(m_params.m_consumerKey, v); }
void ClsOAuth1::get_ConsumerSecret(XString& out) {
    out.setSecureX(true);
    get(m_params.m_consumerSecret, out);
}
void ClsOAuth1::put_ConsumerSecret(XString& v) { put(m_params.m_consumerSecret, v); }
void ClsOAuth1::get_EncodedSignature(XString& out) { get(m_params.m_encodedSignature, out); }
void ClsOAuth1::get_GeneratedUrl(XString& out) { get(m_params.m_generatedUrl, out); }
void ClsOAuth1::get_HmacKey(XString& out) {
    out.setSecureX(true);
    get(m_params.m_hmacKey, out);
}
void ClsOAuth1::get_Nonce(XString& out) { get(m_params.m_nonce, out); }
void ClsOAuth1::put_Nonce(XString& v) { put(m_params.m_nonce, v); }
void ClsOAuth1::get_OauthMethod(XString& out) { get(m_params.m_verb, out); }
void ClsOAuth1::put_OauthMethod(XString& v) { put(m_params.m_verb, v); }
void ClsOAuth1::get_OauthUrl(XString& out) { get(m_params.m_url, out); }
void ClsOAuth1::put_OauthUrl(XString& v) { put(m_params.m_url, v); }
void ClsOAuth1::get_OauthVersion(XString& out) { get(m_params.m_oauthVersion, out); }
void ClsOAuth1::put_OauthVersion(XString& v) { put(m_params.m_oauthVersion, v); }
void ClsOAuth1::get_QueryString(XString& out) { get(m_params.m_normalizedParams, out); }
void ClsOAuth1::get_Realm(XString& out) { get(m_params.m_realm, out); }
void ClsOAuth1::put_Realm(XString& v) { put(m_params.m_realm, v); }
void ClsOAuth1::get_Signature(XString& out) { get(m_params.m_signature, out); }
void ClsOAuth1::get_SignatureMethod(XString& out) { get(m_params.m_signatureMethod, out); }
void ClsOAuth1::put_SignatureMethod(XString& v) { put(m_params.m_signatureMethod, v); }
void ClsOAuth1::get_Timestamp(XString& out) { get(m_params.m_timestamp, out); }
void ClsOAuth1::put_Timestamp(XString& v) { put(m_params.m_timestamp, v); }
void ClsOAuth1::get_Token(XString& out) { get(m_params.m_token, out); }
void ClsOAuth1::put_Token(XString& v) { put(m_params.m_token, v); }
void ClsOAuth1::get_TokenSecret(XString& out) {
    out.setSecureX(true);
    get(m_params.m_tokenSecret, out);
}
void ClsOAuth1::put_TokenSecret(XString& v) { put(m_params.m_tokenSecret, v); }

// ---- Methods ----

bool ClsOAuth1::addParam(const char* name, const char* value) {
    CritSecExitor cs(this);
    if (!name) return false;
    for (auto& p : m_paramMap) {
        if (p.first != name) continue;
        p.second = value ? value : "";
        return true;
    }
    m_paramMap.emplace_back(name, value ? value : "");
    return true;
}

void ClsOAuth1::clearAllParams() {
    CritSecExitor cs(this);
    m_paramMap.clear();
}

bool ClsOAuth1::AddParam(XString& name, XString& value) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "AddParam");
    const bool ok = addParam(name.getUtf8(), value.getUtf8());
    logSuccessFailure(ok);
    return ok;
}

bool ClsOAuth1::RemoveParam(XString& name) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "RemoveParam");
    bool ok = false;
    for (auto it = m_paramMap.begin(); it != m_paramMap.end(); ++it) {
        if (it->first != name.getUtf8()) continue;
        m_paramMap.erase(it);
        ok = true;
        break;
    }
    logSuccessFailure(ok);
    return ok;
}

bool ClsOAuth1::generateOauth1Signature(LogBase& log) {
    CritSecExitor cs(this);
    m_params.m_extraParams = m_paramMap;
    return m_params.oauth1_generate(log);
}

bool ClsOAuth1::Generate() {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "Generate");
    const bool ok = generateOauth1Signature(m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsOAuth1::GenNonce(int numBytes) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "GenNonce");
    return m_params.genNonce(numBytes, m_log);
}

bool ClsOAuth1::GenTimestamp() {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "GenTimestamp");
    m_params.genTimestamp();
    return true;
}

bool ClsOAuth1::regenNonce(LogBase& log) {
    CritSecExitor cs(this);
    const unsigned oldLength = m_params.m_nonce.getSize();
    m_params.m_nonce.clear();
    return m_params.genNonce(oldLength < 2 ? 32 : static_cast<int>(oldLength / 2), log);
}

bool ClsOAuth1::SetRsaKey(ClsPrivateKey& key) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "SetRsaKey");
    m_params.m_rsaKeyDer.secureClear();
    m_params.m_rsaKeyDer.setSecure(true);
    bool ok;
    {
        CritSecExitor k(&key);
        ok = key.getPrivateKeyDer(m_params.m_rsaKeyDer, m_log);
    }
    if (!ok) m_params.m_rsaKeyDer.secureClear();
    logSuccessFailure(ok);
    return ok;
}
