#include "rest/ClsAuthGoogle.h"

#include <new>
#include <string>

#include "core/DataBuffer.h"
#include "core/LogBase.h"
#include "core/LumvekCritSec.h"
#include "json/ClsJsonObject.h"
#include "keys/ClsPrivateKey.h"
#include "keys/ClsRsa.h"
#include "pkcs/ClsPfx.h"
#include "platform/Psdk.h"
#include "rest/TokenExchange.h"

namespace {

// RFC 7515 base64url, no padding.
void appendBase64Url(const unsigned char* data, unsigned n, StringBuffer& out) {
    StringBuffer b64;
    b64.appendBase64(data, n);
    b64.removeCharOccurances('=');
    b64.replaceCharUtf8('+', '-');
    b64.replaceCharUtf8('/', '_');
    out.append(b64);
}

void appendBase64Url(const StringBuffer& text, StringBuffer& out) {
    appendBase64Url(reinterpret_cast<const unsigned char*>(text.getString()), text.getSize(), out);
}

// A claim's name and its value as a JSON string.
void appendClaim(StringBuffer& claims, const char* name, const StringBuffer& value) {
    StringBuffer escaped(value.getString());
    escaped.jsonEscape();
    claims.append(claims.getSize() > 1 ? ",\"" : "\"");
    claims.append(name);
    claims.append("\":\"");
    claims.append(escaped);
    claims.appendChar('"');
}

void trimmed(XString& value, StringBuffer& out) {
    out.setString(value.getUtf8());
    out.trim2();
}

}  // namespace

ClsAuthGoogle::ClsAuthGoogle() {
    setClassNumber(kClassNumber);
    m_accessToken.setSecureX(true);
    m_jsonKey.setSecureX(true);
}

ClsAuthGoogle* ClsAuthGoogle::createNewCls() { return new (std::nothrow) ClsAuthGoogle(); }

ClsAuthGoogle::~ClsAuthGoogle() {
    CritSecExitor cs(this);
    if (m_pfx) m_pfx->decRefCount();
    m_pfx = nullptr;
}

#define LV_GOOGLE_TEXT(Name, field)                \
    void ClsAuthGoogle::get_##Name(XString& out) { \
        CritSecExitor cs(this);                    \
        out.copyFromX(field);                      \
    }                                              \
    void ClsAuthGoogle::put_##Name(XString& v) {   \
        CritSecExitor cs(this);                    \
        field.copyFromX(v);                        \
    }
LV_GOOGLE_TEXT(EmailAddress, m_emailAddress)
LV_GOOGLE_TEXT(SubEmailAddress, m_subEmailAddress)
LV_GOOGLE_TEXT(Scope, m_scope)
LV_GOOGLE_TEXT(AccessToken, m_accessToken)
LV_GOOGLE_TEXT(JsonKey, m_jsonKey)
#undef LV_GOOGLE_TEXT

int ClsAuthGoogle::get_ExpireNumSeconds() {
    CritSecExitor cs(this);
    return m_expireNumSeconds;
}

void ClsAuthGoogle::put_ExpireNumSeconds(int seconds) {
    CritSecExitor cs(this);
    m_expireNumSeconds = seconds > 3600 ? 3600 : (seconds < 1 ? 1 : seconds);
}

int ClsAuthGoogle::get_Iat() {
    CritSecExitor cs(this);
    return m_iat;
}

void ClsAuthGoogle::put_Iat(int unixTime) {
    CritSecExitor cs(this);
    m_iat = unixTime;
}

bool ClsAuthGoogle::get_Valid() {
    CritSecExitor cs(this);
    return m_valid;
}

int ClsAuthGoogle::get_NumSecondsRemaining() {
    CritSecExitor cs(this);
    return m_valid ? tokenexchange::secondsRemaining(m_requestTime, m_expireNumSeconds) : 0;
}

bool ClsAuthGoogle::SetP12(ClsPfx& pfx) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "SetP12");
    if (m_pfx != &pfx) {
        pfx.incRefCount();
        if (m_pfx) m_pfx->decRefCount();
        m_pfx = &pfx;
    }
    return true;
}

ClsPfx* ClsAuthGoogle::GetP12() {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "GetP12");
    if (m_pfx) m_pfx->incRefCount();
    return m_pfx;
}

ClsPrivateKey* ClsAuthGoogle::getAuthPrivateKey(StringBuffer& issuer, LogBase& log) {
    LogContextExitor ctx(log, "getAuthPrivateKey");
    issuer.clear();
    if (m_jsonKey.isEmpty()) {
        if (!m_pfx) {
            log.LogError("Neither the JSON nor P12 key was set.");
            return nullptr;
        }
        LogContextExitor p12(log, "usingP12");
        return m_pfx->getPrivateKey(0, log);
    }
    LogContextExitor usingJson(log, "usingJsonKey");
    ClsJsonObject* json = ClsJsonObject::createNewCls();
    if (!json) return nullptr;
    _clsBaseHolder held;
    held.setClsBasePtr(json);
    if (!json->load(m_jsonKey.getUtf8(), m_jsonKey.getSizeUtf8(), log)) return nullptr;
    StringBuffer pem;
    pem.setSecureBuf(true);
    tokenexchange::stringMember(*json, "client_email", issuer);
    if (!tokenexchange::stringMember(*json, "private_key", pem) || pem.getSize() == 0) {
        log.LogError("Did not find private_key in JSON key.");
        return nullptr;
    }
    ClsPrivateKey* key = ClsPrivateKey::createNewCls();
    if (!key) return nullptr;
    XBurnAfterUsing text;
    text.setFromUtf8(pem.getString());
    pem.secureClear();
    if (!key->loadPem(text, log)) {
        key->decRefCount();
        return nullptr;
    }
    return key;
}

bool ClsAuthGoogle::buildAssertion(int64_t now, StringBuffer& jwt, LogBase& log) {
    jwt.clear();
    ClsRsa* rsa = ClsRsa::createNewCls();
    if (!rsa) return false;
    _clsBaseHolder held;
    held.setClsBasePtr(rsa);
    StringBuffer issuer;
    ClsPrivateKey* key = getAuthPrivateKey(issuer, log);
    if (!key) return false;
    const bool imported = rsa->ImportPrivateKeyObj(*key);
    key->decRefCount();
    if (!imported) {
        log.LogError("Failed to use private key.");
        return false;
    }

    XString fromKey;
    fromKey.setFromUtf8(issuer.getString());
    StringBuffer iss, scope, sub;
    trimmed(fromKey.isEmpty() ? m_emailAddress : fromKey, iss);
    trimmed(m_scope, scope);
    trimmed(m_subEmailAddress, sub);
    StringBuffer aud("https://");
    aud.append(kTokenHost);
    aud.append(kTokenPath);
    if (iss.getSize() == 0) log.LogError("Missing client email address");
    if (scope.getSize() == 0) log.LogError("Missing scope");
    if (iss.getSize() == 0 || scope.getSize() == 0) {
        log.LogError("Missing one or more required property settings.");
        return false;
    }
    if (log.m_verboseLogging) {
        log.LogDataSb("iss", iss);
        log.LogDataSb("scope", scope);
        log.LogDataSb("sub", sub);
        log.LogDataSb("aud", aud);
    }

    const StringBuffer header("{\"alg\":\"RS256\",\"typ\":\"JWT\"}");
    const int64_t iat = m_iat != 0 ? m_iat : now;
    StringBuffer claims("{");
    appendClaim(claims, "iss", iss);
    appendClaim(claims, "scope", scope);
    appendClaim(claims, "aud", aud);
    if (sub.getSize()) appendClaim(claims, "sub", sub);
    claims.append(",\"exp\":");
    claims.append(std::to_string(iat + m_expireNumSeconds).c_str());
    claims.append(",\"iat\":");
    claims.append(std::to_string(iat).c_str());
    claims.appendChar('}');
    if (log.m_verboseLogging) log.LogDataSb("jwtClaimSet", claims);

    appendBase64Url(header, jwt);
    if (log.m_verboseLogging) log.LogDataSb("jwtHeader64", jwt);
    jwt.appendChar('.');
    appendBase64Url(claims, jwt);
    rsa->put_LittleEndian(false);
    DataBuffer input, signature;
    input.append(jwt.getString(), jwt.getSize());
    if (!rsa->hashAndSign("sha256", input, signature, log)) {
        log.LogError("Failed to sign string.");
        return false;
    }
    jwt.appendChar('.');
    appendBase64Url(signature.getData2(), signature.getSize(), jwt);
    return true;
}

bool ClsAuthGoogle::ObtainAccessToken(ClsSocket& socket, ProgressEvent* progress) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "ObtainAccessToken");
    m_valid = false;
    m_requestTime = 0;
    m_accessToken.secureClear();

    StringBuffer jwt;
    jwt.setSecureBuf(true);
    if (!buildAssertion(Psdk::getCurrentUnixTime(), jwt, m_log)) {
        logSuccessFailure(false);
        return false;
    }
    tokenexchange::Request req;
    req.host = kTokenHost;
    req.path = kTokenPath;
    req.form = {{"grant_type", "urn:ietf:params:oauth:grant-type:jwt-bearer"}, {"assertion", jwt.getString()}};
    req.sendFailed = "Failed to send HTTP request to get access token.";
    req.readFailed = "Failed to get the HTTP response for the access token.";
    StringBuffer token;
    token.setSecureBuf(true);
    // The lifetime counted down is the assertion's, not the answer's.
    int expiresIn = 0;
    const bool ok = tokenexchange::post(*this, socket, req, progress, m_requestTime, token, expiresIn, m_log);
    jwt.secureClear();
    if (ok) {
        // Trailing full stops are not part of the token.
        while (token.endsWith(".")) token.shorten(1);
        m_accessToken.setFromUtf8(token.getString());
        m_valid = true;
    }
    token.secureClear();
    logSuccessFailure(ok);
    return ok;
}
