// The HTTP component: the object, its properties, the default request
// header fields, URL variables, the cookie store as XML and the small
// utilities.
#include "http/ClsHttp.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "core/LogBase.h"
#include "core/LumvekCritSec.h"
#include "httpengine/CookieMgr.h"
#include "http/ClsHttpResponse.h"
#include "keys/ClsPrivateKey.h"
#include "net/DnsCache.h"
#include "net/LumvekUrl.h"
#include "platform/ProgressMonitor.h"
#include "platform/Psdk.h"
#include "platform/lvFilePath.h"
#include "text/lvHtmlHelp.h"
#include "text/lvUrlEncode.h"

namespace {

bool nameIs(const char* name, const char* wanted) { return StringBuffer(name).equalsIgnoreCase(wanted); }

bool hasLineBreakOrNul(XString& text) {
    // The UTF-8 form ends at a NUL; the UTF-16 length tells whether one was
    // there.
    const char* p = text.getUtf8();
    return std::strpbrk(p, "\r\n") != nullptr || std::strlen(p) != text.getSizeUtf8();
}

}  // namespace

ClsHttp::ClsHttp() {
    setClassNumber(kClassNumber);
    m_control.m_cacheControl.m_updateCache = false;
    m_control.m_cacheControl.m_fetchFromCache = false;
    m_control.m_redirectVerb.setString("GET");
    m_awsEndpoint.setString(kDefaultS3Endpoint);
    put_HttpProxyForHttp(true);
}

ClsHttp* ClsHttp::createNewCls() { return new (std::nothrow) ClsHttp(); }

ClsHttp::~ClsHttp() {
    if (!checkObjectValidity()) return;
    CritSecExitor cs(this);
    setBgResponseObject(nullptr);
}

void ClsHttp::dotNetDispose() {
    CritSecExitor cs(this);
    LogNull quiet;
    m_pool.removeAllHttpConnections(m_log.m_uncommonOptions.containsSubstring("QuickDisconnect"), nullptr, quiet);
}

void ClsHttp::afterInstallNewClientCert(LogBase& log) {
    // The next request handshakes afresh, with the new certificate.
    m_pool.removeNonConnected(log);
    m_pool.removeAllHttpConnections(log.m_uncommonOptions.containsSubstring("QuickDisconnect"), nullptr, log);
    m_pool.removeAllTlsSessions(log);
}

void ClsHttp::put_BandwidthThrottleUp(int bytesPerSec) {
    _clsTls::put_BandwidthThrottleUp(bytesPerSec);
    CritSecExitor cs(&m_pool);
    for (int i = 0; i < m_pool.numConnections(); ++i)
        if (HttpConnectionRc* c = m_pool.connectionAt(i)) c->put_BandwidthThrottleUp(bytesPerSec);
}

void ClsHttp::put_BandwidthThrottleDown(int bytesPerSec) {
    _clsTls::put_BandwidthThrottleDown(bytesPerSec);
    CritSecExitor cs(&m_pool);
    for (int i = 0; i < m_pool.numConnections(); ++i)
        if (HttpConnectionRc* c = m_pool.connectionAt(i)) c->put_BandwidthThrottleDown(bytesPerSec);
}

// ---- Default request header fields ----

void ClsHttp::getDefaultField(const char* name, XString& out) {
    CritSecExitor cs(this);
    StringBuffer v;
    m_control.m_defaultHeaders.getMimeFieldUtf8(name, v);
    out.setFromSbUtf8(v);
}

bool ClsHttp::setRequestHeader(const char* method, XString& name, XString& value) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, method);
    if (hasLineBreakOrNul(name) || hasLineBreakOrNul(value) || name.isEmpty()) {
        m_log.LogError("A header field name or value may not contain CR, LF or NUL.");
        logSuccessFailure(false);
        return false;
    }
    const char* n = name.getUtf8();
    if (nameIs(n, "Host")) m_control.m_addHostHeader = false;
    const bool allowEmpty = m_log.m_uncommonOptions.containsSubstringNoCase("AllowEmptyHeaders");
    StringBuffer trimmed(value.getUtf8());
    trimmed.trim2();
    if (trimmed.getSize() == 0 && !allowEmpty)
        m_control.m_defaultHeaders.removeMimeField(n, true);
    else
        m_control.m_defaultHeaders.replaceMimeFieldUtf8_a(n, value.getUtf8(), false, allowEmpty, m_log);
    if (nameIs(n, "Content-Type")) m_control.m_contentTypeInDefaults = !value.isEmpty();
    m_setHeaders.addParam(n, value.getUtf8(), false);
    logSuccessFailure(true);
    return true;
}

bool ClsHttp::SetRequestHeader(XString& name, XString& value) {
    return setRequestHeader("SetRequestHeader", name, value);
}

bool ClsHttp::AddQuickHeader(XString& name, XString& value) { return setRequestHeader("AddQuickHeader", name, value); }

void ClsHttp::removeRequestHeader(const char* method, XString& nameText) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, method);
    const char* name = nameText.getUtf8();
    m_control.m_defaultHeaders.removeMimeField(name, true);
    if (nameIs(name, "Host")) m_control.m_addHostHeader = true;
    if (nameIs(name, "Content-Type")) m_control.m_contentTypeInDefaults = false;
    m_setHeaders.removeParam(name, true);
}

bool ClsHttp::RemoveRequestHeader(XString& name) {
    removeRequestHeader("RemoveRequestHeader", name);
    return true;
}

bool ClsHttp::RemoveQuickHeader(XString& name) {
    removeRequestHeader("RemoveQuickHeader", name);
    return true;
}

bool ClsHttp::HasRequestHeader(XString& name) {
    CritSecExitor cs(this);
    return m_control.m_defaultHeaders.hasField(name.getUtf8());
}

bool ClsHttp::GetRequestHeader(XString& name, XString& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GetRequestHeader");
    out.clear();
    StringBuffer v;
    if (!m_control.m_defaultHeaders.getMimeFieldUtf8(name.getUtf8(), v)) return false;
    out.setFromSbUtf8(v);
    return true;
}

bool ClsHttp::ClearHeaders() {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "ClearHeaders");
    StringBuffer name, value;
    for (int i = 0; i < m_setHeaders.getNumParams(); ++i) {
        name.clear();
        value.clear();
        m_setHeaders.getParamByIndex(i, name, value);
        m_control.m_defaultHeaders.removeMimeField(name.getString(), true);
        if (name.equalsIgnoreCase("Host")) m_control.m_addHostHeader = true;
        if (name.equalsIgnoreCase("Content-Type")) m_control.m_contentTypeInDefaults = false;
    }
    m_setHeaders.clearAllParams();
    return true;
}

void ClsHttp::put_AutoAddHostHeader(bool on) {
    CritSecExitor cs(this);
    m_control.m_addHostHeader = on;
    if (on) m_control.m_defaultHeaders.removeMimeField("Host", true);
}

// ---- Switches ----

void ClsHttp::get_CookieDir(XString& out) {
    CritSecExitor cs(this);
    out.setFromSbUtf8(m_control.m_cookieDir);
}
void ClsHttp::put_CookieDir(XString& dir) {
    CritSecExitor cs(this);
    m_control.m_cookieDir.setString(dir.getUtf8());
}
void ClsHttp::get_RedirectVerb(XString& out) {
    CritSecExitor cs(this);
    out.setFromSbUtf8(m_control.m_redirectVerb);
}
void ClsHttp::put_RedirectVerb(XString& verb) {
    CritSecExitor cs(this);
    m_control.m_redirectVerb.setString(verb.getUtf8());
}
void ClsHttp::get_RequiredContentType(XString& out) {
    CritSecExitor cs(this);
    out.setFromSbUtf8(m_control.m_requiredContentType);
}
void ClsHttp::put_RequiredContentType(XString& type) {
    CritSecExitor cs(this);
    StringBuffer t(type.getUtf8());
    t.chopAtFirstChar(';');
    t.trim2();
    m_control.m_requiredContentType.setString(t);
}
void ClsHttp::get_SessionLogFilename(XString& out) {
    CritSecExitor cs(this);
    out.copyFromX(m_pool.m_sessionLogFilename);
}
void ClsHttp::put_SessionLogFilename(XString& path) {
    CritSecExitor cs(this);
    m_pool.m_sessionLogFilename.copyFromX(path);
}

// ---- Authentication ----

bool ClsHttp::authMethodIs(const char* method) {
    CritSecExitor cs(this);
    return m_control.m_authMethod.equals(method);
}

void ClsHttp::setAuthMethod(const char* method, bool on) {
    CritSecExitor cs(this);
    if (on)
        m_control.m_authMethod.setString(method);
    else if (m_control.m_authMethod.equals(method))
        m_control.m_authMethod.clear();
}

HttpOAuth1* ClsHttp::oauth1(LogBase& log) {
    HttpOAuth1* o = m_control.oauth1();
    if (!o) log.LogError("OAuth 1.0a is not available: no OAuth 1.0a signer is registered.");
    return o;
}

void ClsHttp::getOAuthText(StringBuffer HttpOAuth1::*field, XString& out) {
    CritSecExitor cs(this);
    out.clear();
    if (HttpOAuth1* o = oauth1(m_log)) out.setFromSbUtf8(o->*field);
}

void ClsHttp::putOAuthText(StringBuffer HttpOAuth1::*field, XString& value) {
    CritSecExitor cs(this);
    if (HttpOAuth1* o = oauth1(m_log)) (o->*field).setString(value.getUtf8());
}

bool ClsHttp::get_OAuthBodyHash() {
    CritSecExitor cs(this);
    return m_control.oauth1BodyHash();
}

void ClsHttp::put_OAuthBodyHash(bool on) {
    CritSecExitor cs(this);
    if (HttpOAuth1* o = oauth1(m_log)) o->m_useBodyHash = on;
}

bool ClsHttp::SetOAuthRsaKey(ClsPrivateKey& key) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "SetOAuthRsaKey");
    HttpOAuth1* o = oauth1(m_log);
    bool ok = false;
    if (o) {
        o->m_rsaKeyDer.secureClear();
        o->m_rsaKeyDer.setSecure(true);
        ok = key.getPrivateKeyDer(o->m_rsaKeyDer, m_log);
    }
    logSuccessFailure(ok);
    return ok;
}

// ---- S3 signing settings ----

void ClsHttp::get_AwsAccessKey(XString& out) {
    CritSecExitor cs(this);
    out.setFromSbUtf8(m_awsS3.m_accessKey);
}
void ClsHttp::put_AwsAccessKey(XString& key) {
    CritSecExitor cs(this);
    m_awsS3.m_accessKey.setString(key.getUtf8());
}
void ClsHttp::get_AwsSecretKey(XString& out) {
    CritSecExitor cs(this);
    out.setSecureX(true);
    out.setFromSbUtf8(m_awsS3.m_secretKey);
}
void ClsHttp::put_AwsSecretKey(XString& key) {
    CritSecExitor cs(this);
    key.setSecureX(true);
    m_awsS3.m_secretKey.secureClear();
    m_awsS3.m_secretKey.setString(key.getUtf8());
}
void ClsHttp::get_AwsRegion(XString& out) {
    CritSecExitor cs(this);
    out.setFromSbUtf8(m_awsS3.m_region);
}
void ClsHttp::put_AwsRegion(XString& region) {
    CritSecExitor cs(this);
    m_awsS3.m_region.setString(region.getUtf8());
}
void ClsHttp::get_AwsEndpoint(XString& out) {
    CritSecExitor cs(this);
    out.setFromSbUtf8(m_awsEndpoint);
}
void ClsHttp::put_AwsEndpoint(XString& host) {
    CritSecExitor cs(this);
    m_awsEndpoint.setString(host.getUtf8());
}
void ClsHttp::get_AwsSubResources(XString& out) {
    CritSecExitor cs(this);
    out.setFromSbUtf8(m_awsSubResources);
}
void ClsHttp::put_AwsSubResources(XString& text) {
    CritSecExitor cs(this);
    const char* p = text.getUtf8();
    while (*p == '?') ++p;
    m_awsSubResources.setString(p);
}

// ---- The last request ----

int ClsHttp::get_LastStatus() { return m_lastResult.m_responseHeader.get_StatusCode(); }

void ClsHttp::get_LastStatusText(XString& out) {
    StringBuffer t;
    m_lastResult.m_responseHeader.getStatusText(t);
    out.setFromSbUtf8(t);
}

void ClsHttp::get_LastHeader(XString& out) {
    StringBuffer t;
    m_lastResult.getLastRequestHeader(t);
    out.setFromSbUtf8(t);
}

void ClsHttp::get_LastResponseHeader(XString& out) {
    StringBuffer t;
    LogNull quiet;
    m_lastResult.m_responseHeader.getHeaderUtf8(t, quiet);
    out.setFromSbUtf8(t);
}

void ClsHttp::get_LastContentType(XString& out) {
    StringBuffer t;
    m_lastResult.m_responseHeader.getHeaderFieldUtf8("content-type", t);
    out.setFromSbUtf8(t);
}

void ClsHttp::get_LastModDate(XString& out) {
    out.clear();
    StringBuffer v;
    if (!m_lastResult.m_responseHeader.getHeaderFieldUtf8("Last-Modified", v)) return;
    char weekday[32], monthName[32];
    int day = 0, year = 0;
    // Widths keep the numbers inside an int whatever the server wrote.
    if (std::sscanf(v.getString(), "%31s %9d %31s %9d", weekday, &day, monthName, &year) != 4) return;
    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    for (int m = 0; m < 12; ++m) {
        if (!StringBuffer(monthName).equalsIgnoreCase(kMonths[m])) continue;
        char text[48];
        std::snprintf(text, sizeof text, "%d-%02d-%02d", year, m + 1, day);
        out.setFromUtf8(text);
        return;
    }
}

void ClsHttp::get_LastResponseBody(XString& out) {
    CritSecExitor cs(this);
    out.copyFromX(m_lastResponseBody);
}

// ---- URL variables ----

bool ClsHttp::SetUrlVar(XString& name, XString& value) {
    CritSecExitor cs(this);
    return m_urlVars.hashInsertString(name.getUtf8(), value.getUtf8());
}

void ClsHttp::ClearUrlVars() {
    CritSecExitor cs(this);
    m_urlVars.hashClear();
}

// ---- Cookies ----

bool ClsHttp::cookieFileName(XString& domain, StringBuffer& fileName, LogBase& log) {
    log.LogDataSb("cookieDir", m_control.m_cookieDir);
    StringBuffer host(domain.getUtf8());
    StringBuffer base;
    LumvekUrl::GetDomainBase(host, base);
    if (base.getSize() == 0 || !CookieMgr::GetCookieFilename(base, fileName)) {
        log.LogError("Failed to get cookie filename.");
        log.LogDataSb("BaseDomain", base);
        return false;
    }
    log.LogDataSb("cookieFilename", fileName);
    return true;
}

bool ClsHttp::GetCookieXml(XString& domain, XString& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GetCookieXml");
    m_log.LogDataX("domain", domain);
    out.clear();
    StringBuffer fileName;
    if (!cookieFileName(domain, fileName, m_log)) return false;
    const StringBuffer& dir = m_control.m_cookieDir;
    if (dir.getSize() == 0 || dir.equals("memory")) {
        auto* text = static_cast<StringBuffer*>(m_control.m_memoryCookieJars.hashLookupSb(fileName));
        if (!text) return false;
        out.setFromSbUtf8(*text);
        return true;
    }
    StringBuffer path;
    _lvFilePath::CombineDirAndFilenameUtf8(dir.getString(), fileName.getString(), path);
    StringBuffer text;
    XString xpath;
    xpath.setFromSbUtf8(path);
    if (!text.loadFromFile(xpath, &m_log)) return false;
    out.setFromSbUtf8(text);
    return true;
}

bool ClsHttp::SetCookieXml(XString& domain, XString& xml) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "SetCookieXml");
    m_log.LogDataX("domain", domain);
    m_log.LogDataX("cookieXml", xml);
    StringBuffer fileName;
    bool ok = cookieFileName(domain, fileName, m_log);
    const StringBuffer& dir = m_control.m_cookieDir;
    if (ok && (dir.getSize() == 0 || dir.equals("memory"))) {
        ok = m_control.m_memoryCookieJars.hashInsertString(fileName.getString(), xml.getUtf8());
    } else if (ok) {
        StringBuffer path;
        _lvFilePath::CombineDirAndFilenameUtf8(dir.getString(), fileName.getString(), path);
        ok = xml.saveToFile(path.getString(), "utf-8");
    }
    logSuccessFailure(ok);
    return ok;
}

void ClsHttp::ClearInMemoryCookies() {
    CritSecExitor cs(this);
    m_control.m_memoryCookieJars.hashClear();
}

// ---- Utilities ----

void ClsHttp::DnsCacheClear() { DnsCache::dnsCacheClear(); }

bool ClsHttp::CloseAllConnections(ProgressEvent* progress) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "CloseAllConnections");
    ProgressMonitorPtr pmp(progress, static_cast<uint32_t>(get_HeartbeatMs()),
                           static_cast<uint32_t>(get_PercentDoneScale()), 0);
    return closeAllConnections(pmp.getPm(), m_log);
}

bool ClsHttp::GetDomain(XString& url, XString& out) {
    CritSecExitor cs(this);
    out.clear();
    StringBuffer u(url.getUtf8());
    u.trim2();
    StringBuffer host;
    const bool ok = LumvekUrl::getHttpUrlHostname(u.getString(), host);
    out.setFromSbUtf8(host);
    return ok;
}

bool ClsHttp::GetUrlPath(XString& url, XString& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GetUrlPath");
    logUrl(m_log, "url", url.getUtf8());
    out.clear();
    XString fixed;
    fixed.copyFromX(url);
    autoFixUrl(fixed);
    StringBuffer path;
    const bool ok = LumvekUrl::getHttpUrlPath(fixed.getUtf8(), path);
    out.setFromSbUtf8(path);
    return ok;
}

bool ClsHttp::ExtractMetaRefreshUrl(XString& html, XString& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "ExtractMetaRefreshUrl");
    out.clear();
    const bool ok = _lvHtmlHelp::GetMetaRefreshUrl(html, out);
    if (ok) m_log.LogDataX("url", out);
    logSuccessFailure(ok);
    return ok;
}

bool ClsHttp::UrlEncode(XString& in, XString& out) {
    StringBuffer sb(in.getUtf8());
    _lvUrlEncode::urlEncodeSb(sb);
    out.setFromSbUtf8(sb);
    return true;
}

bool ClsHttp::UrlDecode(XString& in, XString& out) {
    StringBuffer sb(in.getUtf8());
    _lvUrlEncode::urlDecodeSb(sb);
    out.setFromSbUtf8(sb);
    return true;
}

void ClsHttp::SleepMs(int ms) {
    if (ms > 0) Psdk::sleepMs(static_cast<unsigned>(ms));
}

ClsHttpResponse* ClsHttp::BgResponseObject() {
    CritSecExitor cs(this);
    ClsHttpResponse* r = m_bgResponse;
    m_bgResponse = nullptr;
    return r;
}

void ClsHttp::setBgResponseObject(ClsHttpResponse* response) {
    CritSecExitor cs(this);
    if (m_bgResponse) m_bgResponse->decRefCount();
    m_bgResponse = response;
}

void ClsHttp::autoFixUrl(XString& url) {
    if (url.beginsWithUtf8("https:\\\\", false))
        url.replaceFirstOccuranceUtf8("https:\\\\", "https://", false);
    else if (url.beginsWithUtf8("http:\\\\", false))
        url.replaceFirstOccuranceUtf8("http:\\\\", "http://", false);
}
