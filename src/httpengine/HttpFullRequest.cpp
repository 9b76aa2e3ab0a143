// A request of the request model to its final response: answers to 401
// challenges, one retry with the proxy method a 407 names, redirects, and
// one retry on a new connection when a pooled one had been closed.
#include "core/LogBase.h"
#include "httpengine/HttpConnPool.h"
#include "httpengine/HttpConnectionRc.h"
#include "httpengine/HttpControl.h"
#include "httpengine/HttpExchange.h"
#include "httpengine/HttpOriginCredentials.h"
#include "httpengine/HttpRedirectRules.h"
#include "httpengine/HttpRequest.h"
#include "httpengine/HttpRequestBuilder.h"
#include "httpengine/HttpRequestLoop.h"
#include "httpengine/HttpResult.h"
#include "net/LumvekUrl.h"
#include "net/_clsTcp.h"
#include "platform/Psdk.h"

namespace {

// A tenth redirect answer is not followed.
constexpr int kMaxRedirects = 9;

using namespace HttpLoopRules;

// The caller's verb and path come back whatever the redirects did.
class RequestLineKeeper {
public:
    explicit RequestLineKeeper(_lvHttpRequest& r) : m_r(r) {
        r.getRequestVerb(m_verb);
        r.getPathUtf8(m_path);
    }
    ~RequestLineKeeper() {
        m_r.setRequestVerb(m_verb.getString());
        m_r.setPathUtf8(m_path.getString());
    }
    RequestLineKeeper(const RequestLineKeeper&) = delete;
    RequestLineKeeper& operator=(const RequestLineKeeper&) = delete;

private:
    _lvHttpRequest& m_r;
    StringBuffer m_verb;
    StringBuffer m_path;
};

}  // namespace

bool HttpConnectionRc::a_synchronousRequest(HttpConnPool& pool, HttpControl& control, _clsTcp& settings,
                                            const StringBuffer& host, int port, bool tls, bool ipv6Literal,
                                            _lvHttpRequest& request, HttpResult& result, DataBuffer& responseBody,
                                            SocketParams& sp, LogBase& log) {
    pool.removeNonConnected(log);
    HttpConnectionRc* conn = pool.findAddHttpConn(host, port, tls, false, control, settings, log);
    if (!conn) return false;
    conn->setSessionLogFilename(pool.m_sessionLogFilename);
    bool lost = false;
    const bool ok = a_synchronousRequestTry(conn, pool, control, settings, host, port, tls, ipv6Literal, request,
                                            result, responseBody, lost, sp, log);
    if (ok || !lost || log.m_uncommonOptions.containsSubstringNoCase("NoHttpRetryAfterLostConnection")) return ok;
    LogContextExitor ctx(log, "retryAfterLostConnectionDiscovered2");
    pool.removeNonConnected(log);
    conn = pool.findAddHttpConn(host, port, tls, true, control, settings, log);
    if (!conn) return false;
    conn->setSessionLogFilename(pool.m_sessionLogFilename);
    return a_synchronousRequestTry(conn, pool, control, settings, host, port, tls, ipv6Literal, request, result,
                                   responseBody, lost, sp, log);
}

namespace {

const HttpRequestLoop::Style kFullStyle{
    kMaxRedirects,
    /*authFailIsAnswer=*/false,
    /*closeWhenAsked=*/true,
    /*dropUnknownAnswer=*/false,
    /*logRedirectUrl=*/true,
    "computeAuthorization failed (2).",
    "Cannot automatically choose non-secure Basic authentication for non-SSL/TLS connections...",
    "Set the BasicAuth property to explicitly request Basic authentication.",
    "Failed to get redirect location.",
    "Too many redirects; no longer following them.",
};

// The request model's passes: the header rendered for each pass, one
// retry with the proxy method a 407 names, and redirects that may change
// the verb and keep the answer for the same host.
class FullRequestLoop : public HttpRequestLoop {
public:
    FullRequestLoop(HttpConnectionRc* first, HttpConnPool& pool, _clsTcp& settings, _lvHttpRequest& request,
                    HttpExchange& exchange, ProgressMonitor* pm, LogBase& log)
        : HttpRequestLoop(first, exchange.control, &request, exchange.host, exchange.tls, exchange.result, kFullStyle,
                          pm, log),
          m_pool(pool), m_settings(settings), m_request(request), m_exchange(exchange) {}
    // The header could not be made: the request ends without a verdict.
    bool headerFailed() const { return m_headerFailed; }

protected:
    bool exchange(HttpConnectionRc& conn, bool authOnly, LogBase& log) override;
    void challengeTarget(StringBuffer& verb, StringBuffer& uri, LogBase& log) override {
        if (log.m_verboseLogging) {
            StringBuffer h;
            m_result.m_responseHeader.getHeaderUtf8(h, log);
            log.LogDataSb("responseHeader", h);
        }
        m_request.getRequestVerb(verb);
        m_request.getPathUtf8(uri);
    }
    bool tlsNow() const override { return m_exchange.tls; }
    void currentUrl(StringBuffer& url, LogBase& log) override {
        StringBuffer path;
        m_request.getPathUtf8(path);
        HttpRequestBuilder::composeUrl(m_exchange.host, m_exchange.port, m_exchange.tls, path.getString(), url);
        if (log.m_verboseLogging) log.LogDataSb("originalUrl", url);
    }
    bool headNeverRedirected() override {
        StringBuffer verb;
        m_request.getRequestVerb(verb);
        return verb.equalsIgnoreCase("HEAD");
    }
    bool moveTo(const StringBuffer& newUrl, int status, LogBase& log) override;

private:
    HttpConnPool& m_pool;
    _clsTcp& m_settings;
    _lvHttpRequest& m_request;
    HttpExchange& m_exchange;
    bool m_headerFailed = false;
};

bool FullRequestLoop::exchange(HttpConnectionRc& conn, bool authOnly, LogBase& log) {
    ProgressMonitor* pm = m_pm;
    m_exchange.responseBody.clear();
    StringBuffer authValue;
    authValue.setSecureBuf(true);
    authValue.append(conn.m_pendingAuth);
    bool proxyAuthRetried = false;
    for (;;) {
        m_control.m_proxyTunnel = false;
        if (m_exchange.tls || m_settings.httpProxyAuthRequiresConnectTunnel()) {
            m_control.m_proxyTunnel = true;
            conn.m_connectTunnel = true;
        }
        if (!m_request.generateRequestHeader(authOnly, m_exchange.host, m_exchange.port, m_exchange.tls,
                                             authValue.getSize() ? authValue.getString() : nullptr, m_control,
                                             m_settings, m_exchange.startLine, m_exchange.target,
                                             m_exchange.headerLines, m_exchange.bodyKind, log, pm)) {
            m_headerFailed = true;
            return false;
        }
        if (inHandshake()) {
            conn.m_pendingAuth.secureClear();
            authOnly = false;
        }
        const bool ok = m_exchange.run(conn, log);
        if (!ok && m_redirectCount) m_result.m_failed = true;
        if (!ok && conn.lostKeepAlive()) return false;
        conn.m_lastUsedTicks = Psdk::getTickCount();
        const int status = m_result.m_responseHeader.get_StatusCode();
        if (log.m_verboseLogging) log.LogDataLong("statusCode", status);
        if (ok || status != 407) return ok;
        learnProxyAuthMethod(m_result, conn, m_settings, "proxyAuthMethodRequired1", log);
        if (proxyAuthRetried) return false;
        log.LogInfo("Retrying the HTTP request with the indicated proxy authentication method..");
        conn.quickCloseHttpConnection(pm, log, false);
        proxyAuthRetried = true;
    }
}

bool FullRequestLoop::moveTo(const StringBuffer& newUrl, int status, LogBase& log) {
    UrlObject url;
    if (!url.loadUrlUtf8(newUrl.getString(), log) || url.m_host.getSize() == 0)
        return failRedirect("Invalid redirect URL.", log);
    const bool sameHost = url.m_host.equalsIgnoreCase(m_exchange.host);
    StringBuffer keptAuth;
    keptAuth.setSecureBuf(true);
    if (sameHost) keptAuth.append(conn().m_pendingAuth);
    StringBuffer formerHost(m_exchange.host);
    m_exchange.setTarget(url.m_host, url.m_port, url.m_tls, url.m_ipv6);
    StringBuffer newPath;
    url.getPathWithExtra(newPath);
    m_request.setPathUtf8(newPath.getString());
    if (log.m_verboseLogging) log.LogDataSb("redirectVerb", m_control.m_redirectVerb);
    StringBuffer verb;
    m_request.getRequestVerb(verb);
    if (status == 303 && !verb.equalsIgnoreCase("GET")) {
        // See Other: the answer is fetched, the body is not sent again.
        m_request.setRequestVerb("GET");
    } else if (status == 302 && m_control.m_redirectVerb.getSize()) {
        m_request.setRequestVerb(m_control.m_redirectVerb.getString());
        if (m_control.m_redirectVerb.equals("GET")) m_request.removeAllParams();
    }
    m_result.clearHttpResult();
    HttpConnectionRc* next =
        m_pool.findAddHttpConn(m_exchange.host, m_exchange.port, m_exchange.tls, true, m_control, m_settings, log);
    replaceConnection(next);
    if (!next) return failRedirect("Unable to get a new HTTP connection object for redirection.", log);
    next->setSessionLogFilename(m_pool.m_sessionLogFilename);
    if (!sameHost) {
        log.LogInfo("Redirecting to a different host..");
        log.LogDataSb("formerHost", formerHost);
        log.LogDataSb("newHost", m_exchange.host);
    }
    if (m_creds.enterHop(m_exchange.host, m_exchange.tls, url.m_login, url.m_password, log) && sameHost)
        next->m_pendingAuth.setString(keptAuth);
    log.LogDataLong("redirectCount", m_redirectCount + 1);
    return true;
}

}  // namespace

bool HttpConnectionRc::a_synchronousRequestTry(HttpConnectionRc* first, HttpConnPool& pool, HttpControl& control,
                                               _clsTcp& settings, const StringBuffer& host, int port, bool tls,
                                               bool ipv6Literal, _lvHttpRequest& request, HttpResult& result,
                                               DataBuffer& responseBody, bool& lostConnection, SocketParams& sp,
                                               LogBase& log) {
    LogContextExitor ctx(log, "a_synchronousRequest");
    lostConnection = false;
    result.clearHttpResult();
    if (!first || !first->isValidHttpConn()) {
        if (first) first->decRefCount();
        pool.logInvalidHttpConnection(200, log);
        return false;
    }
    RequestLineKeeper keeper(request);
    HttpExchange exchange(control, settings, result, responseBody, sp);
    exchange.setTarget(host, port, tls, ipv6Literal);
    exchange.requestData = &request.m_reqData;
    FullRequestLoop loop(first, pool, settings, request, exchange, sp.m_progressMonitor, log);
    const bool ok = loop.run(lostConnection, log);
    if (!lostConnection && !loop.headerFailed()) log.LogDataBool("success", ok);
    return ok;
}
