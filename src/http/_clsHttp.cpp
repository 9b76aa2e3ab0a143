// The HTTP settings base: properties over the engine's settings, browser
// imitation, the connections the engine asks for, and the quick text road.
#include "http/_clsHttp.h"

#include <cstring>

#include "core/LogBase.h"
#include "core/LumvekCritSec.h"
#include "httpengine/HttpCacheStore.h"
#include "keys/ClsSecureString.h"
#include "net/LumvekUrl.h"
#include "net/SocketParams.h"
#include "platform/ProgressMonitor.h"

namespace {

const char* const kFirefoxAgent = "Mozilla/5.0 (Windows NT 10.0; Win64; x64; rv:91.0) Gecko/20100101 Firefox/91.0";
const char* const kFirefoxAccept = "text/html,application/xhtml+xml,application/xml;q=0.9,image/webp,*/*;q=0.8";
const char* const kEdgeAgent =
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/92.0.4515.159 "
    "Safari/537.36 Edg/92.0.902.84";
const char* const kEdgeAccept =
    "text/html,application/xhtml+xml,application/xml;q=0.9,image/webp,image/apng,*/*;q=0.8,application/"
    "signed-exchange;v=b3;q=0.9";

// A field with CR, LF or NUL would end the header line early and let the
// rest of the value become fields or a request of its own.
bool splitsHeaderLine(const char* text) { return std::strpbrk(text, "\r\n") != nullptr; }

}  // namespace

_clsHttp::_clsHttp() {}

_clsHttp::~_clsHttp() {}

void _clsHttp::get_FinalRedirectUrl(XString& out) {
    CritSecExitor cs(&m_lastResult);
    out.setFromSbUtf8(m_lastResult.m_finalRedirectUrl);
}

bool _clsHttp::get_WasRedirected() {
    CritSecExitor cs(&m_lastResult);
    return m_lastResult.m_wasRedirected;
}

bool _clsHttp::get_LastFromCache() {
    CritSecExitor cs(this);
    return m_lastResult.m_fromCache;
}

// ---- Browser imitation ----

void _clsHttp::put_MimicFireFox(bool on) {
    CritSecExitor cs(this);
    LogNull log;
    MimeHeader& h = m_control.m_defaultHeaders;
    if (!on) {
        m_mimicFireFox = false;
        h.removeMimeField("User-Agent", true);
        return;
    }
    m_mimicFireFox = true;
    m_mimicIE = false;
    h.replaceMimeFieldUtf8("User-Agent", kFirefoxAgent, log);
    h.replaceMimeFieldUtf8("Accept", kFirefoxAccept, log);
    for (const char* name : {"Accept-Language", "Connection", "Upgrade-Insecure-Requests"}) {
        if (h.hasField(name)) continue;
        const char* value = name[0] == 'A' ? "en-US,en;q=0.5" : name[0] == 'C' ? "keep-alive" : "1";
        h.replaceMimeFieldUtf8(name, value, log);
    }
}

void _clsHttp::put_MimicIE(bool on) {
    CritSecExitor cs(this);
    LogNull log;
    MimeHeader& h = m_control.m_defaultHeaders;
    if (!on) {
        m_mimicIE = false;
        h.removeMimeField("User-Agent", true);
        return;
    }
    m_mimicIE = true;
    m_mimicFireFox = false;
    auto addIfAbsent = [&](const char* name, const char* value) {
        if (!h.hasField(name)) h.replaceMimeFieldUtf8(name, value, log);
    };
    addIfAbsent("Connection", "keep-alive");
    addIfAbsent("DNT", "1");
    addIfAbsent("Upgrade-Insecure-Requests", "1");
    h.replaceMimeFieldUtf8("User-Agent", kEdgeAgent, log);
    h.replaceMimeFieldUtf8("Accept", kEdgeAccept, log);
    m_control.m_allowGzip = true;
    addIfAbsent("Accept-Encoding", "gzip, deflate");
    addIfAbsent("Accept-Language", "en-US,en;q=0.9");
}

// ---- Proxy ----

void _clsHttp::get_ProxyDomain(XString& out) {
    CritSecExitor cs(this);
    get_HttpProxyHostname(out);
}
void _clsHttp::put_ProxyDomain(XString& host) {
    CritSecExitor cs(this);
    put_HttpProxyHostname(host);
}
void _clsHttp::get_ProxyLogin(XString& out) {
    CritSecExitor cs(this);
    get_HttpProxyUsername(out);
}
void _clsHttp::put_ProxyLogin(XString& login) {
    CritSecExitor cs(this);
    put_HttpProxyUsername(login);
}
void _clsHttp::get_ProxyPassword(XString& out) {
    CritSecExitor cs(this);
    out.setSecureX(true);
    get_HttpProxyPassword(out);
}
void _clsHttp::put_ProxyPassword(XString& password) {
    CritSecExitor cs(this);
    password.setSecureX(true);
    m_password.setSecureX(true);
    put_HttpProxyPassword(password);
}
void _clsHttp::get_ProxyLoginDomain(XString& out) {
    CritSecExitor cs(this);
    get_HttpProxyDomain(out);
}
void _clsHttp::put_ProxyLoginDomain(XString& domain) {
    CritSecExitor cs(this);
    put_HttpProxyDomain(domain);
}
void _clsHttp::get_ProxyAuthMethod(XString& out) {
    CritSecExitor cs(this);
    get_HttpProxyAuthMethod(out);
}
void _clsHttp::put_ProxyAuthMethod(XString& method) {
    CritSecExitor cs(this);
    put_HttpProxyAuthMethod(method);
}

// ---- Server credentials ----

void _clsHttp::get_Login(XString& out) {
    CritSecExitor cs(this);
    out.copyFromX(m_control.m_login);
}
void _clsHttp::put_Login(XString& login) {
    CritSecExitor cs(this);
    m_control.m_login.copyFromX(login);
}
void _clsHttp::get_LoginDomain(XString& out) {
    CritSecExitor cs(this);
    out.copyFromX(m_control.m_loginDomain);
}
void _clsHttp::put_LoginDomain(XString& domain) {
    CritSecExitor cs(this);
    m_control.m_loginDomain.copyFromX(domain);
}
void _clsHttp::get_Password(XString& out) {
    CritSecExitor cs(this);
    out.clear();
    m_control.getPasswordX(out, m_log);
}
void _clsHttp::put_Password(XString& password) {
    CritSecExitor cs(this);
    password.setSecureX(true);
    m_control.setPasswordX(password, m_log);
}

bool _clsHttp::setPasswordFrom(const char* method, ClsSecureString& password) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, method);
    XString text;
    text.setSecureX(true);
    password.getSecStringX(text, m_log);
    m_control.setPasswordX(text, m_log);
    return true;
}

bool _clsHttp::SetPassword(ClsSecureString& password) { return setPasswordFrom("SetPassword", password); }

bool _clsHttp::SetSecurePassword(ClsSecureString& password) { return setPasswordFrom("SetSecurePassword", password); }

void _clsHttp::get_AuthToken(XString& out) {
    CritSecExitor cs(this);
    out.copyFromX(m_control.m_authToken);
}

void _clsHttp::put_AuthToken(XString& token) {
    CritSecExitor cs(this);
    StringBuffer t;
    t.setSecureBuf(true);
    t.append(token.getUtf8());
    t.trim2();
    auto dropPrefix = [&t](const char* upper, const char* lower) {
        for (const char* prefix : {upper, lower}) {
            if (!t.beginsWith(prefix)) continue;
            StringBuffer rest(t.getString() + std::strlen(prefix));
            t.setString(rest);
            break;
        }
        t.trim2();
    };
    dropPrefix("Authorization:", "authorization:");
    dropPrefix("Bearer", "bearer");
    m_control.m_authToken.setSecureX(true);
    m_control.m_authToken.setFromSbUtf8(t);
}

void _clsHttp::get_AuthSignature(XString& out) {
    CritSecExitor cs(this);
    out.copyFromX(m_control.m_authSignature);
}
void _clsHttp::put_AuthSignature(XString& signature) {
    CritSecExitor cs(this);
    m_control.m_authSignature.copyFromX(signature);
}

void _clsHttp::get_UserAgent(XString& out) {
    CritSecExitor cs(this);
    StringBuffer v;
    m_control.m_defaultHeaders.getMimeFieldUtf8("User-Agent", v);
    out.setFromSbUtf8(v);
}

void _clsHttp::put_UserAgent(XString& agent) { setQuickHeader("User-Agent", agent, m_log); }

// ---- Web cache ----

bool _clsHttp::get_FetchFromCache() {
    CritSecExitor cs(this);
    return m_control.m_cacheControl.m_fetchFromCache;
}
void _clsHttp::put_FetchFromCache(bool on) {
    CritSecExitor cs(this);
    m_control.m_cacheControl.m_fetchFromCache = on;
}
bool _clsHttp::get_UpdateCache() {
    CritSecExitor cs(this);
    return m_control.m_cacheControl.m_updateCache;
}
void _clsHttp::put_UpdateCache(bool on) {
    CritSecExitor cs(this);
    m_control.m_cacheControl.m_updateCache = on;
}
int _clsHttp::get_NumCacheLevels() {
    CritSecExitor cs(this);
    return m_control.m_cache ? m_control.m_cache->level() : 0;
}
void _clsHttp::put_NumCacheLevels(int levels) {
    CritSecExitor cs(this);
    if (m_control.m_cache) m_control.m_cache->setLevel(levels);
}
int _clsHttp::get_NumCacheRoots() {
    CritSecExitor cs(this);
    return m_control.m_cache ? m_control.m_cache->numRoots() : 0;
}
bool _clsHttp::GetCacheRoot(int index, XString& out) {
    CritSecExitor cs(this);
    out.clear();
    return m_control.m_cache && m_control.m_cache->getRoot(index, out);
}
void _clsHttp::AddCacheRoot(XString& dir) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "AddCacheRoot");
    m_log.LogDataX("dir", dir);
    if (m_control.m_cache) m_control.m_cache->addRoot(dir);
}
void _clsHttp::SetCacheDir(XString& dir) {
    CritSecExitor cs(this);
    if (m_control.m_cache) m_control.m_cache->clearRoots();
    AddCacheRoot(dir);
}

// ---- For the components and the engine ----

bool _clsHttp::setQuickHeader(const char* name, XString& value, LogBase& log) {
    CritSecExitor cs(this);
    const char* v = value.getUtf8();
    if (splitsHeaderLine(name) || splitsHeaderLine(v)) {
        log.LogError("A header field name or value may not contain CR or LF.");
        log.LogData("fieldName", name);
        return false;
    }
    StringBuffer trimmed(v);
    trimmed.trim2();
    if (trimmed.getSize() == 0)
        m_control.m_defaultHeaders.removeMimeField(name, true);
    else
        m_control.m_defaultHeaders.replaceMimeFieldUtf8(name, v, log);
    return true;
}

void _clsHttp::clearLastResult() {
    m_lastResult.clearHttpResultAll();
    m_lastResponseBody.clear();
}

bool _clsHttp::closeAllConnections(ProgressMonitor* pm, LogBase& log) {
    CritSecExitor cs(this);
    m_pool.removeNonConnected(log);
    m_pool.removeAllHttpConnections(log.m_uncommonOptions.containsSubstring("QuickDisconnect"), pm, log);
    m_pool.removeAllTlsSessions(log);
    return true;
}

void _clsHttp::addNtlmAuthWarningIfNeeded(LogBase& log) {
    StringBuffer login(m_control.m_login.getUtf8());
    const char* p = login.getString();
    const char* slash = std::strchr(p, '\\');
    if (!slash) return;
    LogContextExitor ctx(log, "PossibleLoginDomainError");
    StringBuffer domain;
    domain.appendN(p, static_cast<unsigned>(slash - p));
    StringBuffer user(slash + 1);
    log.LogInfo("Warning: Your Login seems to contain a domain part.");
    log.LogDataSb("loginValue", login);
    log.LogInfo(
        "If an NTLM authentication failure occurs, try setting the LoginDomain and Login properties as follows:");
    StringBuffer line("Set http.LoginDomain = \"");
    line.append(domain);
    line.append("\"");
    log.LogInfo(line.getString());
    line.setString("Set http.Login = \"");
    line.append(user);
    line.append("\"");
    log.LogInfo(line.getString());
}

void _clsHttp::substituteUrlVars(XString& url) { url.variableSubstitute(m_urlVars, 4); }

void _clsHttp::logUrl(LogBase& log, const char* name, const char* url) {
    if (!std::strchr(url, '@')) {
        log.LogData(name, url);
        return;
    }
    UrlObject parsed;
    LogNull quiet;
    parsed.loadUrlUtf8(url, quiet);
    log.LogDataSb(name, parsed.m_fullUrl);
}

void _clsHttp::takeSocketOutcome(const SocketParams& sp) {
    m_connectFailReason = static_cast<int>(sp.m_connectFailReason);
    m_receivedCertRequest = sp.m_certRequested;
}

void _clsHttp::keepResponseText(const XString& text) {
    if (m_keepResponseBody || const_cast<XString&>(text).getSizeUtf8() <= kKeptBodyLimit)
        m_lastResponseBody.copyFromX(const_cast<XString&>(text));
}

HttpConnectionRc* _clsHttp::getHttpConnectionRcByUrl(const char* urlText, UrlObject& url, bool forceNew, LogBase& log) {
    LogContextExitor ctx(log, "getHttpConnectionByUrl");
    url.clearUrlObj();
    if (!urlText || !url.loadUrlUtf8(urlText, log) || url.m_host.getSize() == 0) {
        log.LogError("Invalid URL.");
        return nullptr;
    }
    // Closed connections leave the pool first, their TLS sessions kept for
    // the new one.
    m_pool.removeNonConnected(log);
    HttpConnectionRc* conn = m_pool.findAddHttpConn(url.m_host, url.m_port, url.m_tls, forceNew, m_control, *this, log);
    if (!conn) return nullptr;
    if (!conn->isValidHttpConn()) {
        m_pool.logInvalidHttpConnection(120, log);
        return nullptr;
    }
    conn->setSessionLogFilename(m_pool.m_sessionLogFilename);
    return conn;
}

bool _clsHttp::quickRequestStr(const char* verb, XString& url, XString& out, ProgressMonitor* pm, LogBase& log) {
    CritSecExitor cs(this);
    LogContextExitor ctx(log, "httpRequestStr");
    return quickTextRequest(verb, url, out, pm, log);
}

bool _clsHttp::quickTextRequest(const char* verb, XString& url, XString& out, ProgressMonitor* pm, LogBase& log) {
    addNtlmAuthWarningIfNeeded(log);
    url.trim2();
    out.clear();
    clearLastResult();
    if (!m_pool.m_sessionLogFilename.isEmpty()) log.LogDataX("sessionLogFilename", m_pool.m_sessionLogFilename);
    substituteUrlVars(url);
    SocketParams sp(pm);
    StringBuffer text;
    bool ok =
        HttpConnectionRc::a_quickReqToUtf8(*this, url.getUtf8(), verb, m_control, *this, text, m_lastResult, sp, log);
    takeSocketOutcome(sp);
    StringBuffer coding;
    m_lastResult.m_responseHeader.getHeaderFieldUtf8("Content-Encoding", coding);
    coding.trim2();
    if (ok && coding.getSize() && !coding.equalsIgnoreCase("gzip") && !coding.equalsIgnoreCase("identity")) {
        // The engine undoes gzip only; these bytes are not the text.
        log.LogError("The response body is in a content encoding that cannot be decoded.");
        log.LogDataSb("contentEncoding", coding);
        text.clear();
        ok = false;
    }
    out.setFromSbUtf8(text);
    keepResponseText(out);
    if (!ok) {
        m_pool.removeNonConnected(log);
        return false;
    }
    if (pm) pm->consumeRemaining(log);
    if (m_lastResult.m_responseHeader.get_StatusCode() >= 400) {
        log.LogError("Returning failed status because of HTTP response code.");
        return false;
    }
    return true;
}

bool _clsHttp::refusedAsNonBrowser() {
    const int status = m_lastResult.m_responseHeader.get_StatusCode();
    if (status != 400 && status != 403) return false;
    StringBuffer fields;
    LogNull quiet;
    m_lastResult.m_responseHeader.getHeaderUtf8(fields, quiet);
    if (status == 400)
        return fields.containsSubstring("Server: openresty") || fields.containsSubstring("X-XSS-Protection");
    return fields.containsSubstring("X-Azure-Ref");
}

bool _clsHttp::quickGetRequestStr(XString& url, XString& out, ProgressMonitor* pm, LogBase& log) {
    CritSecExitor cs(this);
    LogContextExitor ctx(log, "httpRequestStr");
    XString original;
    original.copyFromX(url);
    if (quickTextRequest("GET", url, out, pm, log)) return true;
    if (m_mimicFireFox || m_mimicIE || !refusedAsNonBrowser()) return false;
    log.LogInfo("Retrying the request as a browser.");
    closeAllConnections(pm, log);
    put_MimicFireFox(true);
    url.copyFromX(original);
    return quickTextRequest("GET", url, out, pm, log);
}
