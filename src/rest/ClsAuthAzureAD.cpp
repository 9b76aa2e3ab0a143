#include "rest/ClsAuthAzureAD.h"

#include <new>

#include "core/LogBase.h"
#include "core/LumvekCritSec.h"
#include "rest/TokenExchange.h"

ClsAuthAzureAD::ClsAuthAzureAD() {
    setClassNumber(kClassNumber);
    m_clientSecret.setSecureX(true);
    m_accessToken.setSecureX(true);
}

ClsAuthAzureAD* ClsAuthAzureAD::createNewCls() { return new (std::nothrow) ClsAuthAzureAD(); }

ClsAuthAzureAD::~ClsAuthAzureAD() {}

void ClsAuthAzureAD::get_TenantId(XString& out) { out.copyFromX(m_tenantId); }
void ClsAuthAzureAD::put_TenantId(XString& v) { m_tenantId.copyFromX(v); }
void ClsAuthAzureAD::get_ClientId(XString& out) { out.copyFromX(m_clientId); }
void ClsAuthAzureAD::put_ClientId(XString& v) { m_clientId.copyFromX(v); }
void ClsAuthAzureAD::get_Resource(XString& out) { out.copyFromX(m_resource); }
void ClsAuthAzureAD::put_Resource(XString& v) { m_resource.copyFromX(v); }

void ClsAuthAzureAD::get_ClientSecret(XString& out) {
    out.setSecureX(true);
    out.copyFromX(m_clientSecret);
}

void ClsAuthAzureAD::put_ClientSecret(XString& v) { m_clientSecret.copyFromX(v); }

void ClsAuthAzureAD::get_AccessToken(XString& out) {
    CritSecExitor cs(this);
    out.setSecureX(true);
    out.copyFromX(m_accessToken);
}

void ClsAuthAzureAD::put_AccessToken(XString& v) {
    CritSecExitor cs(this);
    m_accessToken.copyFromX(v);
}

int ClsAuthAzureAD::get_NumSecondsRemaining() {
    return m_valid ? tokenexchange::secondsRemaining(m_requestTime, m_tokenLifetime) : 0;
}

bool ClsAuthAzureAD::ObtainAccessToken(ClsSocket& socket, ProgressEvent* progress) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "ObtainAccessToken");
    m_valid = false;
    m_requestTime = 0;
    m_accessToken.secureClear();

    bool missing = false;
    const struct {
        XString& value;
        const char* message;
    } required[] = {{m_clientId, "Missing client id."},
                    {m_clientSecret, "Missing client secret."},
                    {m_resource, "Resource property is empty."},
                    {m_tenantId, "Missing tenant ID."}};
    for (const auto& r : required) {
        if (!r.value.isEmpty()) continue;
        m_log.LogError(r.message);
        missing = true;
    }
    if (missing) {
        m_log.LogError("Missing one or more required property settings.");
        logSuccessFailure(false);
        return false;
    }
    if (m_log.m_verboseLogging) {
        m_log.LogDataX("tenantId", m_tenantId);
        m_log.LogDataX("clientId", m_clientId);
        m_log.LogDataX("resource", m_resource);
    }

    StringBuffer path("/");
    path.append(m_tenantId.getUtf8());
    path.append("/oauth2/token");
    tokenexchange::Request req;
    req.host = kSignInHost;
    req.path = path.getString();
    req.form = {{"client_id", m_clientId.getUtf8()},
                {"client_secret", m_clientSecret.getUtf8()},
                {"resource", m_resource.getUtf8()},
                {"grant_type", "client_credentials"}};
    req.sendFailed = "Failed to send HTTP request to get Azure AD access token.";
    req.readFailed = "Failed to get the HTTP response for the Azure AD access token.";
    StringBuffer token;
    token.setSecureBuf(true);
    const bool ok = tokenexchange::post(*this, socket, req, progress, m_requestTime, token, m_tokenLifetime, m_log);
    if (ok) {
        m_accessToken.setFromUtf8(token.getString());
        m_valid = true;
    }
    token.secureClear();
    logSuccessFailure(ok);
    return ok;
}
