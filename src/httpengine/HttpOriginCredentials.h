// The caller's credentials belong to the origin a request started at. When
// a redirect leaves it (another host, or https to plain http), this scope
// withholds the login, password, bearer token, signature and OAuth settings
// and every Authorization field, for as long as the hops stay away; a login
// carried by a redirect URL serves that hop alone. Everything is put back
// when the scope ends, so the caller's settings outlive the request.
#pragma once

#include "core/StringBuffer.h"
#include "core/XString.h"

class HttpControl;
class LogBase;
class _lvHttpRequest;

class HttpOriginCredentials {
public:
    // request may be null (quick requests).
    HttpOriginCredentials(HttpControl& control, _lvHttpRequest* request, const StringBuffer& host, bool tls,
                          LogBase& log);
    ~HttpOriginCredentials();
    HttpOriginCredentials(const HttpOriginCredentials&) = delete;
    HttpOriginCredentials& operator=(const HttpOriginCredentials&) = delete;

    // The next hop goes to host; login and password come from its URL
    // (empty for none). Returns whether any credentials may be sent.
    bool enterHop(const StringBuffer& host, bool tls, const StringBuffer& login, const StringBuffer& password,
                  LogBase& log);
    bool credentialsAllowed() const { return m_allowed; }

private:
    void withhold();
    void restore(LogBase& log);

    HttpControl& m_control;
    _lvHttpRequest* m_request;
    StringBuffer m_originHost;
    bool m_originTls;
    bool m_allowed = true;
    bool m_withheld = false;
    bool m_hopLogin = false;
    XString m_login;
    XString m_password;
    XString m_authToken;
    XString m_authSignature;
    StringBuffer m_authMethod;
    StringBuffer m_defaultAuthorization;
    bool m_hadDefaultAuthorization = false;
    StringBuffer m_requestAuthorization;
    bool m_hadRequestAuthorization = false;
};
