#include "httpengine/HttpControl.h"

#include "core/LogBase.h"
#include "httpengine/HttpCacheStore.h"
#include "httpengine/HttpFieldText.h"
#include "httpengine/HttpOAuth1.h"

void CacheControl::CopyFrom(const CacheControl& other) {
    const bool keep = m_ignoreOldExpires;
    *this = other;
    m_ignoreOldExpires = keep;
}

HttpControl::HttpControl() : m_cache(HttpCacheStore::create()), m_oauth1(HttpOAuth1::create()) {
    m_passwordKey.setSecure(true);
    m_authPrivateKey.setSecure(true);
    m_authToken.setSecureX(true);
    HttpFieldText::setHttpMode(m_defaultHeaders);
    LogNull log;
    m_defaultHeaders.addMimeField("Accept", "*/*", false, log);
}

HttpControl::~HttpControl() {
    if (m_oauth1) m_oauth1->wipeSecrets();
    m_authPrivateKey.secureClear();
    m_password.secureClear();
    m_passwordKey.secureClear();
    m_authToken.secureClear();
}

bool HttpControl::setPasswordX(XString& password, LogBase& log) {
    return m_password.setSecString(m_passwordKey, password.getUtf8(), log);
}

bool HttpControl::setPasswordSb(StringBuffer& password, LogBase& log) {
    return m_password.setSecString(m_passwordKey, password.getString(), log);
}

bool HttpControl::getPasswordX(XString& out, LogBase& log) {
    out.setSecureX(true);
    if (m_password.isEmpty()) {
        out.secureClear();
        return true;
    }
    return m_password.getSecStringX(m_passwordKey, out, log);
}

bool HttpControl::oauth1BodyHash() const { return m_oauth1 && m_oauth1->m_useBodyHash; }

void HttpControl::logControlInfo(LogBase& log) {
    LogContextExitor ctx(log, "HttpOptions");
    // Switches are logged as 0 or 1.
    auto flag = [&log](const char* name, bool on) { log.LogDataLong(name, on ? 1 : 0); };
    flag("AddHostHeader", m_addHostHeader);
    flag("AllowCookieResponseCaching", m_allowCookieResponseCaching);
    flag("AllowGzip", m_allowGzip);
    log.LogDataSb("CookieDir", m_cookieDir);
    flag("FollowRedirects", m_followRedirects);
    log.LogDataX("Login", m_login);
    log.LogDataX("LoginDomain", m_loginDomain);
    log.LogDataSb("AuthMethod", m_authMethod);
    log.LogDataInt64("MaxResponseSize", static_cast<int64_t>(m_maxResponseSize));
    log.LogDataLong("MaxUrlLen", m_maxUrlLen);
    log.LogDataLong("ReadTimeoutMs", m_readTimeoutMs);
    log.LogDataSb("RequiredContentType", m_requiredContentType);
    log.LogDataInt64("ResumePoint", m_resumePoint);
    flag("SaveCookies", m_saveCookies);
    flag("SendCookies", m_sendCookies);
    log.LogDataLong("UnavailableRetryCount", m_unavailableRetryCount);
    log.LogDataLong("UnavailableRetryWaitMs", m_unavailableRetryWaitMs);
}
