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
#include "httpengine/HttpResult.h"
#include "net/LumvekUrl.h"
#include "net/_clsTcp.h"
#include "platform/Psdk.h"

namespace {

// A tenth redirect answer is not followed.
constexpr int kMaxRedirects = 9;

using namespace HttpLoopRules;

// Releases the reference it holds.
class ConnRef {
public:
    explicit ConnRef(HttpConnectionRc* c) : m_c(c) {}
    ~ConnRef() { reset(nullptr); }
    ConnRef(const ConnRef&) = delete;
    ConnRef& operator=(const ConnRef&) = delete;
    HttpConnectionRc* operator->() const { return m_c; }
    HttpConnectionRc* get() const { return m_c; }
    void reset(HttpConnectionRc* c) {
        if (m_c) m_c->decRefCount();
        m_c = c;
    }

private:
    HttpConnectionRc* m_c;
};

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

bool HttpConnectionRc::a_synchronousRequestTry(HttpConnectionRc* first, HttpConnPool& pool, HttpControl& control,
                                               _clsTcp& settings, const StringBuffer& host, int port, bool tls,
                                               bool ipv6Literal, _lvHttpRequest& request, HttpResult& result,
                                               DataBuffer& responseBody, bool& lostConnection, SocketParams& sp,
                                               LogBase& log) {
    LogContextExitor ctx(log, "a_synchronousRequest");
    ConnRef conn(first);
    lostConnection = false;
    result.clearHttpResult();
    if (!conn.get() || !conn->isValidHttpConn()) {
        pool.logInvalidHttpConnection(200, log);
        return false;
    }
    RequestLineKeeper keeper(request);
    HttpOriginCredentials creds(control, &request, host, tls, log);
    ProgressMonitor* pm = sp.m_progressMonitor;

    HttpExchange exchange(control, settings, result, responseBody, sp);
    exchange.setTarget(host, port, tls, ipv6Literal);
    exchange.requestData = &request.m_reqData;
    StringBuffer& curHost = exchange.host;
    bool authOnly = false, handshakeStarted = false, handshakeDone = false, no401Handling = false;
    int redirectCount = 0;
    bool ok = false;

    for (;;) {
        responseBody.clear();
        StringBuffer authValue;
        authValue.setSecureBuf(true);
        authValue.append(conn->m_pendingAuth);
        bool proxyAuthRetried = false;
        for (;;) {
            control.m_proxyTunnel = false;
            if (exchange.tls || settings.httpProxyAuthRequiresConnectTunnel()) {
                control.m_proxyTunnel = true;
                conn->m_connectTunnel = true;
            }
            if (!request.generateRequestHeader(authOnly, curHost, exchange.port, exchange.tls,
                                               authValue.getSize() ? authValue.getString() : nullptr, control, settings,
                                               exchange.startLine, exchange.target, exchange.headerLines,
                                               exchange.bodyKind, log, pm))
                return false;
            if (handshakeStarted || handshakeDone) {
                conn->m_pendingAuth.secureClear();
                authOnly = false;
            }
            ok = exchange.run(*conn.get(), log);
            if (!ok && redirectCount) result.m_failed = true;
            if (!ok && conn->lostKeepAlive()) {
                lostConnection = true;
                return false;
            }
            conn->m_lastUsedTicks = Psdk::getTickCount();
            const int status = result.m_responseHeader.get_StatusCode();
            if (log.m_verboseLogging) log.LogDataLong("statusCode", status);
            if (ok || status != 407) break;
            learnProxyAuthMethod(result, *conn.get(), settings, "proxyAuthMethodRequired1", log);
            if (proxyAuthRetried) break;
            log.LogInfo("Retrying the HTTP request with the indicated proxy authentication method..");
            conn->quickCloseHttpConnection(pm, log, false);
            proxyAuthRetried = true;
        }
        if (!ok) break;
        const bool askedClose = result.hasConnectionClose();
        const int status = result.m_responseHeader.get_StatusCode();

        if (status == 401 && !no401Handling && creds.credentialsAllowed()) {
            if (log.m_verboseLogging) {
                StringBuffer h;
                result.m_responseHeader.getHeaderUtf8(h, log);
                log.LogDataSb("responseHeader", h);
            }
            StringBuffer verb, path;
            request.getRequestVerb(verb);
            request.getPathUtf8(path);
            if (!conn->computeAuthorization(path.getString(), verb.getString(), result, control, handshakeStarted,
                                            conn->m_pendingAuth, pm, log)) {
                log.LogError("computeAuthorization failed (2).");
                ok = false;
                break;
            }
            const AnswerScheme scheme = schemeOf(conn->m_pendingAuth);
            bool nextPass = true;
            if (scheme == kDigest || (scheme == kBasic && exchange.tls)) {
                no401Handling = true;
                if (askedClose) conn->quickCloseHttpConnection(pm, log, false);
            } else if (scheme == kBasic) {
                log.LogError(
                    "Cannot automatically choose non-secure Basic authentication for non-SSL/TLS "
                    "connections...");
                log.LogError("Set the BasicAuth property to explicitly request Basic authentication.");
                conn->m_pendingAuth.secureClear();
                nextPass = false;
            } else if (scheme == kNtlm || scheme == kNegotiate) {
                if (askedClose) conn->quickCloseHttpConnection(pm, log, false);
                if (!handshakeStarted) {
                    authOnly = true;
                    handshakeStarted = true;
                    no401Handling = false;
                } else {
                    authOnly = false;
                    handshakeDone = true;
                    no401Handling = true;
                }
            } else {
                nextPass = false;
            }
            if (nextPass) continue;
        }

        StringBuffer path, verb, curUrl;
        request.getPathUtf8(path);
        request.getRequestVerb(verb);
        HttpRequestBuilder::composeUrl(curHost, exchange.port, exchange.tls, path.getString(), curUrl);
        if (log.m_verboseLogging) log.LogDataSb("originalUrl", curUrl);
        const bool redirect = isRedirectStatus(status);
        StringBuffer location, newUrl;
        const bool haveTarget = redirect && result.getRedirectUrl(curUrl, location, newUrl, log) && newUrl.getSize();
        if (haveTarget) result.m_finalRedirectUrl.setString(newUrl);
        if (!control.m_followRedirects || verb.equalsIgnoreCase("HEAD") || !redirect) break;
        if (!haveTarget) {
            log.LogError("Failed to get redirect location.");
            result.m_failed = true;
            ok = false;
            break;
        }
        if (redirectCount >= kMaxRedirects) {
            // The last redirect answer stays the result.
            log.LogError("Too many redirects; no longer following them.");
            log.LogDataLong("redirectCount", redirectCount);
            result.m_failed = true;
            ok = false;
            break;
        }
        result.m_wasRedirected = true;
        if (log.m_verboseLogging) log.LogDataSb("redirectUrl", newUrl);
        if (!fireHttpRedirect(pm, curUrl.getString(), location.getString(), newUrl.getString())) {
            log.LogError("Redirect aborted by application callback.");
            result.m_failed = true;
            ok = false;
            break;
        }
        UrlObject url;
        if (!url.loadUrlUtf8(newUrl.getString(), log) || url.m_host.getSize() == 0) {
            log.LogError("Invalid redirect URL.");
            result.m_failed = true;
            ok = false;
            break;
        }
        const bool sameHost = url.m_host.equalsIgnoreCase(curHost);
        StringBuffer keptAuth;
        keptAuth.setSecureBuf(true);
        if (sameHost) keptAuth.append(conn->m_pendingAuth);
        StringBuffer formerHost(curHost);
        exchange.setTarget(url.m_host, url.m_port, url.m_tls, url.m_ipv6);
        StringBuffer newPath;
        url.getPathWithExtra(newPath);
        request.setPathUtf8(newPath.getString());
        if (log.m_verboseLogging) log.LogDataSb("redirectVerb", control.m_redirectVerb);
        if (status == 303 && !verb.equalsIgnoreCase("GET")) {
            // See Other: the answer is fetched, the body is not sent again.
            request.setRequestVerb("GET");
        } else if (status == 302 && control.m_redirectVerb.getSize()) {
            request.setRequestVerb(control.m_redirectVerb.getString());
            if (control.m_redirectVerb.equals("GET")) request.removeAllParams();
        }
        result.clearHttpResult();
        conn.reset(pool.findAddHttpConn(curHost, exchange.port, exchange.tls, true, control, settings, log));
        if (!conn.get()) {
            log.LogError("Unable to get a new HTTP connection object for redirection.");
            result.m_failed = true;
            ok = false;
            break;
        }
        conn->setSessionLogFilename(pool.m_sessionLogFilename);
        if (!sameHost) {
            log.LogInfo("Redirecting to a different host..");
            log.LogDataSb("formerHost", formerHost);
            log.LogDataSb("newHost", curHost);
        }
        if (creds.enterHop(curHost, exchange.tls, url.m_login, url.m_password, log) && sameHost)
            conn->m_pendingAuth.setString(keptAuth);
        ++redirectCount;
        log.LogDataLong("redirectCount", redirectCount);
    }
    log.LogDataBool("success", ok);
    return ok;
}
