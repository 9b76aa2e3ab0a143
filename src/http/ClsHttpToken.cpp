// Service-account access tokens: a JWT bearer assertion (RFC 7523) signed
// RS256 with a certificate's key, posted to the token endpoint, and the
// access token read from its JSON answer; the key of the signed request
// signature; and the entry of the SharePoint Online sign-in.
#include <cstdio>

#include "core/LogBase.h"
#include "core/LumvekCritSec.h"
#include "http/ClsHttp.h"
#include "http/ClsHttpRequest.h"
#include "http/ClsHttpResponse.h"
#include "http/SharePointAuth.h"
#include "json/ClsJsonObject.h"
#include "keys/ClsPrivateKey.h"
#include "keys/ClsRsa.h"
#include "platform/Psdk.h"
#include "util/ClsHashtable.h"
#include "x509/ClsCert.h"

namespace {

// RFC 7515 section 2: base64url without padding.
void appendBase64Url(const unsigned char* p, unsigned n, StringBuffer& out) {
    StringBuffer b64;
    b64.appendBase64(p, n);
    b64.replaceAllOccurances("+", "-");
    b64.replaceAllOccurances("/", "_");
    b64.replaceAllOccurances("=", "");
    out.append(b64);
}

void appendBase64Url(const StringBuffer& text, StringBuffer& out) {
    appendBase64Url(reinterpret_cast<const unsigned char*>(text.getString()), text.getSize(), out);
}

template <class T>
struct Released {
    T* p;
    ~Released() {
        if (p) p->decRefCount();
    }
};

}  // namespace

bool ClsHttp::G_SvcOauthAccessToken(XString& issuer, XString& scope, XString& subject, int lifetimeSeconds,
                                    ClsCert& cert, ProgressEvent* progress, XString& out) {
    CritSecExitor cs(this);
    out.clear();
    Released<ClsHashtable> claims{ClsHashtable::createNewCls()};
    if (!claims.p) return false;
    claims.p->addStr("iss", issuer.getUtf8());
    claims.p->addStr("scope", scope.getUtf8());
    claims.p->addStr("sub", subject.getUtf8());
    return G_SvcOauthAccessToken2(*claims.p, lifetimeSeconds, cert, progress, out);
}

bool ClsHttp::G_SvcOauthAccessToken2(ClsHashtable& claims, int lifetimeSeconds, ClsCert& cert, ProgressEvent* progress,
                                     XString& out) {
    CritSecExitor cs(this);
    out.clear();
    LogContextExitor ctx(*this, "G_SvcOauthAccessToken2");
    const bool ok = g_SvcOauthAccessToken2(claims, lifetimeSeconds, cert, out, progress, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsHttp::serviceAssertion(ClsHashtable& claims, int64_t now, int lifetimeSeconds, ClsCert& cert, StringBuffer& aud,
                               StringBuffer& assertion, LogBase& log) {
    StringBuffer iss, scope, sub;
    claims.lookupStr("iss", iss);
    claims.lookupStr("scope", scope);
    claims.lookupStr("sub", sub);
    claims.lookupStr("aud", aud);
    if (iss.getSize() == 0) log.LogError("Missing iss param");
    if (scope.getSize() == 0) log.LogError("Missing scope param");
    if (iss.getSize() == 0 || scope.getSize() == 0) {
        log.LogError("Missing required params");
        return false;
    }
    if (aud.getSize() == 0) {
        aud.setString("https://");
        aud.append(kServiceTokenHost);
        aud.append("/o/oauth2/token");
    }
    log.LogDataSb("iss", iss);
    log.LogDataSb("scope", scope);
    log.LogDataSb("sub", sub);
    log.LogDataSb("aud", aud);

    // Claims are JSON-escaped: a quote in a value stays inside its string.
    StringBuffer claimSet("{");
    claimSet.appendJsonMember(false, "iss", iss.getString());
    claimSet.appendJsonMember(true, "scope", scope.getString());
    claimSet.appendJsonMember(true, "aud", aud.getString());
    if (sub.getSize()) claimSet.appendJsonMember(true, "sub", sub.getString());
    char times[64];
    std::snprintf(times, sizeof times, ",\"exp\":%lld,\"iat\":%lld}", static_cast<long long>(now + lifetimeSeconds),
                  static_cast<long long>(now));
    claimSet.append(times);
    log.LogDataSb("jwtClaimSet", claimSet);

    Released<ClsPrivateKey> key{cert.exportPrivateKey(log)};
    Released<ClsRsa> rsa{ClsRsa::createNewCls()};
    if (!key.p || !rsa.p || !rsa.p->ImportPrivateKeyObj(*key.p)) {
        log.LogError("The certificate has no usable RSA private key.");
        return false;
    }
    const StringBuffer header("{\"alg\":\"RS256\",\"typ\":\"JWT\"}");
    assertion.clear();
    appendBase64Url(header, assertion);
    log.LogDataSb("jwtHeader64", assertion);
    assertion.appendChar('.');
    appendBase64Url(claimSet, assertion);
    rsa.p->put_LittleEndian(false);
    DataBuffer input, signature;
    input.append(assertion.getString(), assertion.getSize());
    if (!rsa.p->hashAndSign("sha256", input, signature, log)) {
        log.LogError("Failed to sign string.");
        return false;
    }
    assertion.appendChar('.');
    appendBase64Url(signature.getData2(), signature.getSize(), assertion);
    return true;
}

bool ClsHttp::g_SvcOauthAccessToken2(ClsHashtable& claims, int lifetimeSeconds, ClsCert& cert, XString& out,
                                     ProgressEvent* progress, LogBase& log) {
    StringBuffer aud, assertion;
    assertion.setSecureBuf(true);
    if (!serviceAssertion(claims, Psdk::getCurrentUnixTime(), lifetimeSeconds, cert, aud, assertion, log)) return false;
    Released<ClsHttpRequest> request{ClsHttpRequest::createNewCls()};
    if (!request.p) return false;
    XString grantName, grant, assertionName, assertionValue;
    grantName.appendUtf8("grant_type");
    grant.appendUtf8("urn:ietf:params:oauth:grant-type:jwt-bearer");
    assertionName.appendUtf8("assertion");
    assertionValue.setSecureX(true);
    assertionValue.appendSbUtf8(assertion);
    request.p->AddParam(grantName, grant);
    request.p->AddParam(assertionName, assertionValue);
    assertionValue.secureClear();
    Released<ClsHttpResponse> response{postUrlEncodedUtf8(aud.getString(), *request.p, progress, log)};
    if (!response.p) return false;
    const int status = response.p->get_StatusCode();
    if (status < 200 || status > 299) {
        log.LogDataLong("responseStatus", status);
        log.LogError("The token endpoint refused the assertion.");
        return false;
    }
    // The token is read from the parsed answer, never logged.
    DataBuffer body;
    body.setSecure(true);
    response.p->get_Body(body);
    StringBuffer token;
    token.setSecureBuf(true);
    if (!accessTokenOf(body, token, log)) return false;
    out.appendSbUtf8(token);
    token.secureClear();
    return !out.isEmpty();
}

bool ClsHttp::accessTokenOf(DataBuffer& body, StringBuffer& token, LogBase& log) {
    token.clear();
    Released<ClsJsonObject> json{ClsJsonObject::createNewCls()};
    LogNull quiet;
    if (!json.p || !json.p->loadJson(body, log) || !json.p->sbOfPathUtf8("access_token", token, quiet)) {
        log.LogError("access_token not found.");
        return false;
    }
    token.trim2();
    return token.getSize() != 0;
}

bool ClsHttp::SetAuthPrivateKey(XString& keyId, ClsPrivateKey& key) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "SetAuthPrivateKey");
    m_control.m_authKeyId.copyFromX(keyId);
    m_control.m_authPrivateKey.secureClear();
    const bool ok = key.getPrivateKeyDer(m_control.m_authPrivateKey, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsHttp::SharePointOnlineAuth(XString& siteUrl, XString& userName, ClsSecureString& password,
                                   ClsJsonObject& extraInfo, ProgressEvent* progress) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "SharePointOnlineAuth");
    SharePointAuth auth;
    get_SessionLogFilename(auth.m_sessionLogFilename);
    if (m_signInHost.getSize()) auth.m_signInHost.setString(m_signInHost);
    const bool ok = auth.sharepointAuth(*this, siteUrl, userName, password, extraInfo, progress, m_log);
    logSuccessFailure(ok);
    return ok;
}
