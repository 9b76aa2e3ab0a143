#include "httpengine/HttpOriginCredentials.h"

#include "core/LogBase.h"
#include "httpengine/HttpControl.h"
#include "httpengine/HttpRequest.h"

HttpOriginCredentials::HttpOriginCredentials(HttpControl& control, _lvHttpRequest* request, const StringBuffer& host,
                                             bool tls, LogBase& log)
    : m_control(control), m_request(request), m_originHost(host), m_originTls(tls) {
    m_login.copyFromX(control.m_login);
    control.getPasswordX(m_password, log);
    m_authToken.copyFromX(control.m_authToken);
    m_authToken.setSecureX(true);
    m_authSignature.copyFromX(control.m_authSignature);
    m_authMethod.setString(control.m_authMethod);
    m_hadDefaultAuthorization = control.m_defaultHeaders.getMimeFieldUtf8("Authorization", m_defaultAuthorization);
    m_defaultAuthorization.setSecureBuf(true);
    if (request) {
        m_hadRequestAuthorization = request->hasHeaderField("Authorization");
        request->getHeaderFieldUtf8("Authorization", m_requestAuthorization);
        m_requestAuthorization.setSecureBuf(true);
    }
}

HttpOriginCredentials::~HttpOriginCredentials() {
    LogNull quiet;
    if (m_withheld || m_hopLogin) restore(quiet);
    m_password.secureClear();
    m_authToken.secureClear();
    m_defaultAuthorization.secureClear();
    m_requestAuthorization.secureClear();
}

void HttpOriginCredentials::withhold() {
    LogNull quiet;
    m_control.m_login.clear();
    XString none;
    m_control.setPasswordX(none, quiet);
    m_control.m_authToken.secureClear();
    m_control.m_authSignature.clear();
    m_control.m_authMethod.clear();
    m_control.m_defaultHeaders.removeMimeField("Authorization", true);
    if (m_request) m_request->removeHeaderField("Authorization");
    m_withheld = true;
}

void HttpOriginCredentials::restore(LogBase& log) {
    m_control.m_login.copyFromX(m_login);
    m_control.setPasswordX(m_password, log);
    m_control.m_authToken.copyFromX(m_authToken);
    m_control.m_authSignature.copyFromX(m_authSignature);
    m_control.m_authMethod.setString(m_authMethod);
    if (m_hadDefaultAuthorization)
        m_control.m_defaultHeaders.replaceMimeFieldUtf8("Authorization", m_defaultAuthorization.getString(), log);
    if (m_request && m_hadRequestAuthorization)
        m_request->setHeaderFieldUtf8("Authorization", m_requestAuthorization.getString(), true);
    m_withheld = false;
    m_hopLogin = false;
}

bool HttpOriginCredentials::enterHop(const StringBuffer& host, bool tls, const StringBuffer& login,
                                     const StringBuffer& password, LogBase& log) {
    const bool sameOrigin = host.equalsIgnoreCase(m_originHost) && (tls || !m_originTls);
    if (sameOrigin) {
        if (m_withheld || m_hopLogin) restore(log);
        m_allowed = true;
    } else {
        if (!m_withheld || m_hopLogin) {
            log.LogInfo("The redirect leaves the origin: no credentials go with it.");
            withhold();
            m_hopLogin = false;
        }
        m_allowed = false;
    }
    if (login.getSize()) {
        // The URL's own login, for this hop only.
        m_control.m_login.setFromUtf8(login.getString());
        XString pw;
        pw.setFromUtf8(password.getString());
        m_control.setPasswordX(pw, log);
        pw.secureClear();
        m_hopLogin = true;
        m_allowed = true;
    }
    return m_allowed;
}
