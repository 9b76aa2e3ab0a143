// The two requests to the token endpoint: the code exchange (run by the
// listener thread, reporting through FailureInfo and the flow state) and
// the refresh (run by the application, reporting through its result and the
// log). Each goes through a REST component made for the one request.
#include <cstring>

#include "core/LogBase.h"
#include "core/LumvekCritSec.h"
#include "net/ClsSocket.h"
#include "net/LumvekUrl.h"
#include "net/SocketParams.h"
#include "platform/ProgressMonitor.h"
#include "rest/ClsOAuth2.h"
#include "rest/ClsRest.h"
#include "rest/OAuth2Parse.h"

namespace {

template <size_t N>
bool containsAny(const StringBuffer& text, const char* const (&keys)[N]) {
    for (const char* k : keys)
        if (text.containsSubstring(k)) return true;
    return false;
}

// The request path of the token endpoint: its path alone, "/" for none.
void tokenPath(const char* endpoint, StringBuffer& path) {
    StringBuffer host, login, password, query, fragment;
    int port = 0;
    bool ipv6 = false;
    LumvekUrl::crackHttpUrl(endpoint, host, port, login, password, path, query, fragment, ipv6, nullptr);
    login.secureClear();
    password.secureClear();
    if (path.getSize() == 0) path.append("/");
}

ClsRest* newRest() {
    ClsRest* rest = ClsRest::createNewCls();
    if (rest) rest->put_HeartbeatMs(100);
    return rest;
}

void addParam(ClsRest& rest, const char* name, const char* value, LogBase& log) {
    rest.addQueryParam(name, value, false, log);
}

// The settings one request reads, copied under the lock so that the
// listener thread never reads a text while the application writes it.
struct RequestSettings {
    RequestSettings() {
        clientSecret.setSecureBuf(true);
        codeVerifier.setSecureBuf(true);
    }
    ~RequestSettings() {
        clientSecret.secureClear();
        codeVerifier.secureClear();
    }
    StringBuffer tokenEndpoint, authorizationEndpoint, clientId, clientSecret, options;
    StringBuffer appCallbackUrl, redirectUri, codeVerifier, resource, scope;
};

// The code exchange of the endpoints that take a JSON body: the client's
// secret and the code go in it.
bool postJsonExchange(ClsRest& rest, const RequestSettings& s, XString& code, XString& verb, XString& path,
                      ProgressEvent& progress, XString& response, LogBase& restLog) {
    StringBuffer body;
    body.setSecureBuf(true);
    const auto member = [&body](const char* name, const char* value, bool last) {
        StringBuffer escaped(value);
        escaped.setSecureBuf(true);
        escaped.jsonEscape();
        body.appendChar('"');
        body.append(name);
        body.append("\":\"");
        body.append(escaped);
        body.append(last ? "\"" : "\",");
        escaped.secureClear();
    };
    body.appendChar('{');
    member("grant_type", "authorization_code", false);
    member("client_id", s.clientId.getString(), false);
    member("client_secret", s.clientSecret.getString(), false);
    member("code", code.getUtf8(), true);
    body.appendChar('}');
    rest.addHeader("Content-Type", "application/json", false, restLog);
    XString xbody;
    xbody.setSecureX(true);
    xbody.setFromUtf8(body.getString());
    body.secureClear();
    return rest.FullRequestString(verb, path, xbody, &progress, response);
}

}  // namespace

bool ClsOAuth2::restConnect(XString& tokenEndpoint, ClsRest& rest, ProgressEvent* progress, LogBase& log) {
    log.LogDataX("tokenEndpoint", tokenEndpoint);
    UrlObject url;
    url.loadUrlUtf8(tokenEndpoint.getUtf8(), log);
    XString host;
    host.setFromUtf8(url.m_host.getString());
    ClsSocket* lent = nullptr;
    {
        CritSecExitor cs(this);
        lent = m_tokenEndpointConnection;
        if (lent) lent->incRefCount();
    }
    if (!lent) return rest.restConnect(host, url.m_port, url.m_tls, true, progress, log);
    bool ok = true;
    if (lent->get_IsConnected()) {
        log.LogInfo("Using existing connection...");
    } else {
        ProgressMonitorPtr pmp(progress, static_cast<uint32_t>(get_HeartbeatMs()),
                               static_cast<uint32_t>(get_PercentDoneScale()), 0);
        SocketParams sp(pmp.getPm());
        ok = lent->clsSocketConnect(host, url.m_port, url.m_tls, lent->get_ConnectTimeoutMs(), sp, log);
    }
    if (ok) ok = rest.useConnection(*lent, true, log);
    lent->decRefCount();
    return ok;
}

bool ClsOAuth2::takeTokens(const char* responseHeader, bool refreshing, LogBase& log) {
    oauth2parse::TokenAnswer answer;
    CritSecExitor cs(this);
    const bool found = oauth2parse::parseTokenAnswer(responseHeader, m_accessTokenResponse.getUtf8(),
                                                     m_accessTokenResponse.getSizeUtf8(), answer, log);
    if (!found || answer.accessToken.getSize() == 0) return false;
    m_accessToken.secureClear();
    m_accessToken.setFromUtf8(answer.accessToken.getString());
    m_tokenType.setFromUtf8(answer.tokenType.getString());
    // A refresh answer without a new refresh token leaves the one in use.
    if (answer.hasRefreshToken || !refreshing) {
        m_refreshToken.secureClear();
        m_refreshToken.setFromUtf8(answer.refreshToken.getString());
    }
    return true;
}

void ClsOAuth2::exchangeCodeForToken(uint32_t flow, ProgressEvent& progress, LogBase& log) {
    appendFailureInfo(flow, "exchangeCodeForToken..\r\n");
    XString code;
    code.setSecureX(true);
    bool hasCode;
    {
        CritSecExitor cs(this);
        hasCode = m_redirectRequest.getParamUtf8("code", code, log);
    }
    if (!hasCode) {
        appendFailureInfo(flow, "No code available to exchange for access token.");
        setFlowState(flow, 5);
        return;
    }
    appendFailureValue(flow, "code", code.getUtf8());
    ClsRest* rest = newRest();
    if (!rest) {
        appendFailureInfo(flow, "Failed to create REST object.");
        setFlowState(flow, 5);
        return;
    }
    _clsBaseHolder held;
    held.setClsBasePtr(rest);
    // The REST component's own log: its text goes into FailureInfo.
    LogBase& restLog = rest->getLogBase();

    RequestSettings s;
    bool useBasic;
    {
        CritSecExitor cs(this);
        s.tokenEndpoint.append(m_tokenEndpoint.getUtf8());
        s.authorizationEndpoint.append(m_authorizationEndpoint.getUtf8());
        s.clientId.append(m_clientId.getUtf8());
        s.clientSecret.append(m_clientSecret.getUtf8());
        s.options.append(m_log.m_uncommonOptions);
        s.appCallbackUrl.append(m_appCallbackUrl.getUtf8());
        s.redirectUri.append(m_redirectUri);
        s.codeVerifier.append(m_codeVerifier);
        s.resource.append(m_resource.getUtf8());
        useBasic = m_useBasicAuth.load();
    }
    appendFailureValue(flow, "tokenEndpoint", s.tokenEndpoint.getString());
    appendFailureValue(flow, "clientId", s.clientId.getString());

    XString endpoint;
    endpoint.setFromUtf8(s.tokenEndpoint.getString());
    XString restText;
    if (!restConnect(endpoint, *rest, &progress, restLog)) {
        rest->get_LastErrorText(restText);
        appendFailureInfo(flow, "Connect to token endpoint failed.\r\n");
        appendFailureInfo(flow, restText.getUtf8());
        setFlowState(flow, 5);
        return;
    }
    StringBuffer path;
    tokenPath(s.tokenEndpoint.getString(), path);
    appendFailureValue(flow, "path", path.getString());

    XString verb, xpath, response;
    verb.setFromUtf8("POST");
    xpath.setFromUtf8(path.getString());
    response.setSecureX(true);
    bool sent;
    if (s.tokenEndpoint.containsSubstring(kJsonExchangeHost)) {
        sent = postJsonExchange(*rest, s, code, verb, xpath, progress, response, restLog);
    } else {
        if (s.options.containsSubstringNoCase("EXCHANGE_CODE_FOR_TOKEN_USING_GET") ||
            s.tokenEndpoint.containsSubstring(kGetTokenHost))
            verb.setFromUtf8("GET");
        appendFailureValue(flow, "httpVerb", verb.getUtf8());
        addParam(*rest, "code", code.getUtf8(), restLog);
        appendFailureParam(flow, "code", code.getUtf8());

        if (useBasic || containsAny(s.tokenEndpoint, kBasicExchangeHosts) ||
            s.tokenEndpoint.containsSubstring(kBasicScopeRefreshHost) ||
            s.tokenEndpoint.containsSubstring(kBasicBothHost) || s.tokenEndpoint.containsSubstring(kBasicNoScopeHost)) {
            XString id, secret;
            secret.setSecureX(true);
            id.setFromUtf8(s.clientId.getString());
            secret.setFromUtf8(s.clientSecret.getString());
            rest->SetAuthBasic(id, secret);
            appendFailureInfo(flow, "Using Basic authentication...\r\n");
        } else {
            addParam(*rest, "client_id", s.clientId.getString(), restLog);
            appendFailureParam(flow, "client_id", s.clientId.getString());
            if (!s.options.containsSubstringNoCase("NO_SEND_CLIENT_SECRET") && s.clientSecret.getSize() != 0 &&
                !s.clientSecret.equalsIgnoreCase("none"))
                addParam(*rest, "client_secret", s.clientSecret.getString(), restLog);
        }

        StringBuffer redirect;
        if (s.appCallbackUrl.getSize() != 0) {
            redirect.append(s.appCallbackUrl);
        } else if (s.redirectUri.getSize() != 0) {
            redirect.append(s.redirectUri);
        } else {
            redirect.append("http://localhost:");
            redirect.append(m_listenPort.load());
            redirect.appendChar('/');
        }
        addParam(*rest, "redirect_uri", redirect.getString(), restLog);
        appendFailureParam(flow, "redirect_uri", redirect.getString());
        if (s.codeVerifier.getSize() != 0) {
            addParam(*rest, "code_verifier", s.codeVerifier.getString(), restLog);
            appendFailureParam(flow, "code_verifier", s.codeVerifier.getString());
        }
        if (!s.tokenEndpoint.containsSubstringNoCase(kNoScopeWords[0]) &&
            !s.tokenEndpoint.containsSubstringNoCase(kNoScopeWords[1]) &&
            !s.tokenEndpoint.containsSubstringNoCase(kBasicNoScopeHost) &&
            !s.options.containsSubstringNoCase("NO_OAUTH2_SCOPE"))
            addParam(*rest, "scope", "", restLog);
        if (s.authorizationEndpoint.containsSubstringNoCase(kOfflineWord) ||
            s.options.containsSubstringNoCase("OAUTH2_ACCESS_TYPE_OFFLINE"))
            addParam(*rest, "access_type", "offline", restLog);
        addParam(*rest, "grant_type", "authorization_code", restLog);
        appendFailureParam(flow, "grant_type", "authorization_code");
        if (s.resource.getSize() != 0) addParam(*rest, "resource", s.resource.getString(), restLog);
        {
            CritSecExitor cs(this);
            StringBuffer name, value;
            for (int i = 0; m_tokenQueryParams.getParamByIndex(i, name, value); ++i) {
                addParam(*rest, name.getString(), value.getString(), restLog);
                if (m_flowNumber.load() == flow) {
                    m_failureInfo.appendUtf8("query param: ");
                    m_failureInfo.appendUtf8(name.getString());
                    m_failureInfo.appendUtf8(": ");
                    m_failureInfo.appendUtf8(value.getString());
                    m_failureInfo.appendUtf8("\r\n");
                }
                name.clear();
                value.clear();
            }
        }
        if (s.tokenEndpoint.containsSubstring(kVersionHeaderHost)) {
            rest->addHeader("Square-Version", "2022-05-12", false, restLog);
            rest->addHeader("Content-Type", "application/json", false, restLog);
        }
        sent = verb.equalsUtf8("GET") ? rest->FullRequestNoBody(verb, xpath, &progress, response)
                                      : rest->FullRequestFormUrlEncoded(verb, xpath, &progress, response);
    }

    if (!sent) {
        rest->get_LastErrorText(restText);
        appendFailureInfo(flow, "HTTP POST to token endpoint failed.\r\n");
        appendFailureInfo(flow, restText.getUtf8());
        setFlowState(flow, 5);
        return;
    }
    takeExchangeAnswer(flow, *rest, response, log);
}

void ClsOAuth2::takeExchangeAnswer(uint32_t flow, ClsRest& rest, XString& response, LogBase& log) {
    XString header, statusText;
    rest.get_ResponseHeader(header);
    rest.get_ResponseStatusText(statusText);
    const int status = rest.get_ResponseStatusCode();
    StringBuffer block;
    CritSecExitor cs(this);
    if (m_flowNumber.load() != flow) return;
    m_accessTokenResponse.secureClear();
    m_accessTokenResponse.copyFromX(response);
    if (status == 200 || status == 201) {
        block.append("Response Header:\r\n");
        block.append(header.getUtf8());
        block.append("\r\n");
        appendFailureInfo(flow, block.getString());
        // The tokens are in place before the state says so.
        takeTokens(header.getUtf8(), false, log);
        setFlowState(flow, 3);
        return;
    }
    block.append(
        "HTTP POST to token endpoint received unexpected response.\r\nNon-success response status code received.\r\n"
        "Response status code: ");
    block.append(status);
    block.append("\r\n");
    block.append(statusText.getUtf8());
    block.append("\r\nResponse Header:\r\n");
    block.append(header.getUtf8());
    block.append("\r\nResponse Body:\r\n");
    block.append(response.getUtf8());
    block.append("\r\n");
    appendFailureInfo(flow, block.getString());
    setFlowState(flow, 5);
}

bool ClsOAuth2::RefreshAccessToken(ProgressEvent* progress) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "RefreshAccessToken");
    ProgressMonitorPtr pmp(progress, static_cast<uint32_t>(get_HeartbeatMs()),
                           static_cast<uint32_t>(get_PercentDoneScale()), 0);
    SocketParams sp(pmp.getPm());
    ClsRest* rest = newRest();
    if (!rest) return false;
    _clsBaseHolder held;
    held.setClsBasePtr(rest);
    if (!restConnect(m_tokenEndpoint, *rest, progress, m_log)) {
        m_log.LogError("Failed to connect to token endpoint.");
        return false;
    }
    StringBuffer name, value;
    for (int i = 0; m_refreshHeaders.getParamByIndex(i, name, value); ++i) {
        rest->addHeader(name.getString(), value.getString(), false, m_log);
        name.clear();
        value.clear();
    }
    if (m_log.m_verboseLogging) {
        m_log.LogDataX("client_id", m_clientId);
        m_log.LogDataX("tokenEndpoint", m_tokenEndpoint);
    }
    StringBuffer endpoint(m_tokenEndpoint.getUtf8());
    const StringBuffer& options = m_log.m_uncommonOptions;
    addParam(*rest, "refresh_token", m_refreshToken.getUtf8(), m_log);
    if (!options.containsSubstringNoCase("OAUTH2_REFRESH_NO_SCOPE"))
        addParam(*rest, "scope", endpoint.containsSubstring(kBasicScopeRefreshHost) ? m_scope.getUtf8() : "", m_log);
    addParam(*rest, "grant_type", "refresh_token", m_log);
    if (m_useBasicAuth || endpoint.containsSubstring(kBasicScopeRefreshHost) ||
        endpoint.containsSubstring(kBasicBothHost) || endpoint.containsSubstring(kBasicRefreshHost)) {
        rest->SetAuthBasic(m_clientId, m_clientSecret);
    } else {
        addParam(*rest, "client_id", m_clientId.getUtf8(), m_log);
        if (!m_clientSecret.isEmpty()) addParam(*rest, "client_secret", m_clientSecret.getUtf8(), m_log);
    }
    StringBuffer path;
    tokenPath(endpoint.getString(), path);
    XString response;
    response.setSecureX(true);
    bool ok;
    if (options.containsSubstringNoCase("EXCHANGE_CODE_FOR_TOKEN_USING_GET") ||
        endpoint.containsSubstring(kGetTokenHost)) {
        XString verb, xpath;
        verb.setFromUtf8("GET");
        xpath.setFromUtf8(path.getString());
        ok = rest->FullRequestNoBody(verb, xpath, progress, response);
    } else {
        ok = rest->sendReqFormUrlEncoded("POST", path.getString(), sp, m_log) &&
             rest->fullRequestGetResponse(false, response, sp, m_log);
    }
    if (!ok) {
        m_log.LogError("HTTP POST to token endpoint failed.");
        return false;
    }
    m_accessTokenResponse.secureClear();
    m_accessTokenResponse.copyFromX(response);
    const int status = rest->get_ResponseStatusCode();
    m_log.LogDataLong("responseStatusCode", status);
    // Only a success answer replaces the tokens: an error answer keeps the
    // ones the application still holds.
    if (status < 200 || status > 299) {
        m_log.LogError("The token endpoint did not answer with success.");
        return false;
    }
    XString header;
    rest->get_ResponseHeader(header);
    if (!takeTokens(header.getUtf8(), true, m_log)) {
        m_log.LogError("No access token in the answer.");
        return false;
    }
    return true;
}
