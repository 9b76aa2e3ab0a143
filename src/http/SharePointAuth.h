// Signs a user in to a SharePoint Online site with a user name and password,
// leaving the site's sign-in cookie in the calling HTTP component's cookie
// store: the site names its sign-in endpoint in a 401 challenge, the
// sign-in host's realm service says how the user signs in, its token
// service issues a binary security token for the password, and the site
// answers that token with its cookie.
#pragma once

#include "core/StringBuffer.h"
#include "core/XString.h"

class ClsHttp;
class ClsJsonObject;
class ClsSecureString;
class LogBase;
class ProgressEvent;

class SharePointAuth {
public:
    // The host of the realm and token services.
    static constexpr const char* kDefaultSignInHost = "login.microsoftonline.com";

    SharePointAuth();
    virtual ~SharePointAuth();
    SharePointAuth(const SharePointAuth&) = delete;
    SharePointAuth& operator=(const SharePointAuth&) = delete;

    bool sharepointAuth(ClsHttp& http, XString& siteUrl, XString& userName, ClsSecureString& password,
                        ClsJsonObject& extraInfo, ProgressEvent* event, LogBase& log);

    // The content of the first wsse:BinarySecurityToken of a SOAP answer,
    // entities decoded; false (logged) when there is none or it is empty.
    static bool extractBinarySecurityToken(const char* soap, unsigned size, StringBuffer& out, LogBase& log);

    XString m_sessionLogFilename;
    StringBuffer m_signInHost;

private:
    bool getWwwAuthenticateEndpoint(ClsHttp& http, XString& siteUrl, ProgressEvent* event, LogBase& log);
    bool getUserRealm(XString& userName, ProgressEvent* event, LogBase& log);
    bool getBinarySecurityToken(ClsHttp& http, XString& userName, XString& password, XString& siteUrl,
                                ProgressEvent* event, LogBase& log);
    bool getSpOidCrlCookie(XString& siteUrl, ClsHttp& http, ProgressEvent* event, LogBase& log);
    void applySessionLog(ClsHttp& http);

    XString m_endpointPath;
    XString m_userRealm;
    XString m_tokenAnswer;
    ClsHttp* m_http;  // own, for the realm and token requests
};
