#include "httpengine/HttpRequestBuilder.h"

#include <memory>

#include <initializer_list>

#include "core/LogBase.h"
#include "crypto/Sha2.h"
#include "httpengine/CookieJar.h"
#include "httpengine/CookieMgr.h"
#include "httpengine/HttpControl.h"
#include "httpengine/HttpFieldText.h"
#include "httpengine/HttpResult.h"
#include "httpengine/HttpSpecialAuth.h"
#include "mime/MimeHeader.h"
#include "net/LumvekUrl.h"
#include "net/_clsProxyClients.h"
#include "platform/LumvekSysTime.h"
#include "platform/ProgressMonitor.h"

namespace {

// Fields rendered by MimeHeader are logged here, masked, instead of there.
class QuietVerbose {
public:
    explicit QuietVerbose(LogBase& log) : m_log(log), m_saved(log.m_verboseLogging) { log.m_verboseLogging = false; }
    ~QuietVerbose() { m_log.m_verboseLogging = m_saved; }
    QuietVerbose(const QuietVerbose&) = delete;
    QuietVerbose& operator=(const QuietVerbose&) = delete;

private:
    LogBase& m_log;
    bool m_saved;
};

void logMasked(LogBase& log, const char* name, const StringBuffer& text) {
    StringBuffer masked;
    HttpFieldText::maskForLog(text, masked);
    log.LogDataSb(name, masked);
}

void appendPathOrSlash(const char* path, StringBuffer& out) {
    if (!path || !*path) {
        out.appendChar('/');
        return;
    }
    if (*path != '/') out.appendChar('/');
    out.append(path);
}

}  // namespace

void HttpRequestBuilder::appendAuthority(const StringBuffer& host, int port, bool omit443, StringBuffer& out) {
    StringBuffer h(host);
    h.toLowerCase();
    // An IPv6 literal is written in brackets (RFC 3986 section 3.2.2).
    const bool bracket = h.containsChar(':') && h.charAt(0) != '[';
    if (bracket) out.appendChar('[');
    out.append(h);
    if (bracket) out.appendChar(']');
    if (port != 80 && !(omit443 && port == 443)) {
        out.appendChar(':');
        out.append(port);
    }
}

void HttpRequestBuilder::buildStartLineExtraForProxy(const StringBuffer& host, int port, bool tls, HttpControl& control,
                                                     _clsHttpProxyClient& proxy, StringBuffer& out, LogBase& log) {
    if (control.m_proxyTunnel) return;
    StringBuffer proxyHost;
    int proxyPort = 0;
    if (!proxy.getEffectiveProxy(tls, proxyHost, proxyPort, log, &host) || proxyHost.getSize() == 0) return;
    out.append(tls ? "https://" : "http://");
    appendAuthority(host, port, true, out);
}

bool HttpRequestBuilder::genStartLine(const char* verb, const char* httpVersion, const StringBuffer& host, int port,
                                      bool tls, const char* path, const char* extraParams, HttpControl& control,
                                      _clsHttpProxyClient& proxy, StringBuffer& lineOut, StringBuffer& targetOut,
                                      LogBase& log) {
    LogContextExitor ctx(log, "genStartLine");
    if (!HttpFieldText::isSafeFieldText(verb) || !HttpFieldText::isSafeFieldText(extraParams) ||
        !HttpFieldText::isSafeFieldText(httpVersion)) {
        log.LogError("The verb, version or query holds CR or LF.");
        return false;
    }
    StringBuffer target;
    buildStartLineExtraForProxy(host, port, tls, control, proxy, target, log);
    StringBuffer p((path && *path) ? path : "/");
    if (target.getSize() && p.charAt(0) != '/') p.prepend("/");
    const char* q = p.findFirstChar('?');
    if (q) {
        StringBuffer before, after;
        before.appendN(p.getString(), static_cast<unsigned>(q - p.getString()));
        after.append(q + 1);
        before.awsNormalizeUriUtf8();
        if (control.m_awsNormalize)
            after.awsNormalizeQueryParams();
        else
            after.nonAwsNormalizeAllQueryParams();
        target.append(before);
        target.appendChar('?');
        target.append(after);
    } else {
        if (control.m_awsNormalize)
            p.awsNormalizeUriUtf8();
        else
            p.nonAwsNormalizePath();
        target.append(p);
    }
    if (extraParams && *extraParams) {
        if (log.m_verboseLogging) log.LogInfo("Adding params to the start line...");
        target.appendChar(target.containsChar('?') ? '&' : '?');
        target.append(extraParams);
    }
    targetOut.setString(target);
    lineOut.append3(verb, " ", target.getString());
    lineOut.append2(" HTTP/", httpVersion);
    log.LogDataSb("startLine", lineOut);
    lineOut.append("\r\n");
    return true;
}

void HttpRequestBuilder::addHostHeader(const StringBuffer& host, int port, StringBuffer& headerOut,
                                       StringBuffer& hostValueOut) {
    hostValueOut.clear();
    appendAuthority(host, port, true, hostValueOut);
    headerOut.append2("Host: ", hostValueOut.getString());
    headerOut.append("\r\n");
}

void HttpRequestBuilder::composeUrl(const StringBuffer& host, int port, bool tls, const char* path, StringBuffer& out) {
    out.append(tls ? "https://" : "http://");
    appendAuthority(host, port, false, out);
    appendPathOrSlash(path, out);
}

void HttpRequestBuilder::buildFullUrl(const StringBuffer& host, bool tls, int port, const char* path,
                                      StringBuffer& out) {
    out.append(tls ? "https://" : "http://");
    appendAuthority(host, port, true, out);
    appendPathOrSlash(path, out);
}

bool HttpRequestBuilder::addCookies(HttpControl& control, const StringBuffer& host, bool secure, const char* path,
                                    StringBuffer& out, LogBase& log, ProgressMonitor* monitor) {
    LogContextExitor ctx(log, "addCookies");
    if (control.m_cookieDir.getSize() == 0 || !control.m_sendCookies) {
        if (log.m_verboseLogging) {
            log.LogInfo("Not auto-adding cookies.");
            log.LogDataLong("sendCookies", control.m_sendCookies ? 1 : 0);
            log.LogDataSb("cookieDir", control.m_cookieDir);
        }
        return true;
    }
    log.LogInfo("Auto-adding any accumulated cookies.");
    log.LogDataSb("CookieDir", control.m_cookieDir);
    log.LogDataSb("CookieDomain", host);
    log.LogData("CookiePath", path);
    CookieMgr mgr;
    std::unique_ptr<_lvCookieJar> jar(
        mgr.LoadCookieJar(control.m_cookieDir.getString(), &control.m_memoryCookieJars, host, path, log));
    if (!jar) {
        log.LogInfo("No cookie jar found.");
        return true;
    }
    StringBuffer value;
    jar->GetCookieHeaderValue(host, secure, path, value, log);
    value.trim2();
    if (value.getSize() == 0) return true;
    if (!HttpFieldText::isSafeFieldText(value.getString())) {
        log.LogError("A stored cookie holds CR or LF; not sent.");
        return false;
    }
    log.LogInfo("AddingCookie");
    if (monitor) monitor->progressInfo("CookieToSend", value.getString());
    out.append2("Cookie: ", value.getString());
    out.append("\r\n");
    return true;
}

bool HttpRequestBuilder::appendAuthorizationLine(const char* value, StringBuffer& out, LogBase& log) {
    if (!HttpFieldText::isSafeFieldText(value)) {
        log.LogError("An Authorization value holds CR or LF.");
        return false;
    }
    out.append2("Authorization: ", value);
    out.append("\r\n");
    return true;
}

bool HttpRequestBuilder::signatureWantsDate(HttpControl& control) {
    return control.m_authSignature.getUtf8Sb().containsSubstringNoCase("\"date\"");
}

bool HttpRequestBuilder::buildQuickRequest(const char* url, const StringBuffer& host, bool ipv6Literal, bool tls,
                                           int port, const char* verb, const char* path, const char* query,
                                           HttpControl& control, _clsHttpProxyClient& proxy, const char* authValue,
                                           HttpResult& result, bool revalidate, const char* etag,
                                           const LumvekSysTime* revalidateTime, StringBuffer& out, LogBase& log,
                                           ProgressMonitor* monitor) {
    LogContextExitor ctx(log, "buildQuickRequest");
    if (log.m_verboseLogging) {
        log.LogData("path", path);
        log.LogData("query", query);
    }
    StringBuffer text, target;
    if (!genStartLine(verb, "1.1", host, port, tls, path, query, control, proxy, text, target, log)) return false;

    if (control.m_addHostHeader) {
        // appendAuthority brackets an IPv6 literal.
        (void)ipv6Literal;
        StringBuffer value;
        appendAuthority(host, port, true, value);
        text.append2("Host: ", value.getString());
        text.append("\r\n");
    }

    LogNull quiet;
    StringBuffer lowerHost(host);
    lowerHost.toLowerCase();
    if (HttpSpecialAuth::isAmazonPayHost(lowerHost)) {
        for (const char* name :
             {"x-amz-pay-date", "x-amz-pay-host", "x-amz-pay-region", "Accept-Encoding", "Content-Encoding"})
            control.m_defaultHeaders.removeMimeField(name, true);
    } else if (HttpSpecialAuth::isDuoSecurityHost(lowerHost)) {
        control.m_defaultHeaders.removeMimeField("Date", true);
    }
    if (control.m_authSignature.getSizeUtf8() && signatureWantsDate(control) &&
        !control.m_defaultHeaders.hasField("Date")) {
        log.LogInfo("Auto-adding Date header for HTTP Signature..");
        LumvekSysTime now;
        now.getCurrentGmt();
        StringBuffer date;
        now.getRfc822String(date);
        control.m_defaultHeaders.addMimeField("Date", date.getString(), false, quiet);
    }

    StringBuffer cookieLine;
    addCookies(control, host, tls, path, cookieLine, log, monitor);

    control.m_defaultHeaders.m_foldFields = control.m_allowHeaderFolding;
    StringBuffer fields;
    {
        QuietVerbose q(log);
        control.m_defaultHeaders.getHttpQuickRequestHdr(fields, verb, 65001, control.m_allowGzip,
                                                        control.m_contentTypeInDefaults, cookieLine.getString(), log);
    }
    if (log.m_verboseLogging) logMasked(log, "headerFields", fields);
    if (!text.append(fields)) {
        log.LogError("No memory for the request header.");
        return false;
    }

    StringBuffer pathAndQuery(path ? path : "");
    if (query && *query) {
        pathAndQuery.appendChar(pathAndQuery.containsChar('?') ? '&' : '?');
        pathAndQuery.append(query);
    }
    DataBuffer emptyBody;
    const StringBuffer noContentType;
    const bool special = HttpSpecialAuth::checkAddSpecialAuth(nullptr, control.m_defaultHeaders, emptyBody, verb,
                                                              pathAndQuery.getString(), host, port, tls, control,
                                                              noContentType, text, log);

    if (revalidate) {
        if (etag && *etag) {
            if (!HttpFieldText::isSafeFieldText(etag)) {
                log.LogError("The ETag holds CR or LF.");
                return false;
            }
            text.append2("If-None-Match: ", etag);
            text.append("\r\n");
        } else if (revalidateTime && revalidateTime->m_year != 0) {
            LumvekSysTime t;
            t.copyFrom(*revalidateTime);
            StringBuffer date;
            t.getRfc822String(date);
            text.append2("If-Modified-Since: ", date.getString());
            text.append("\r\n");
        }
    }
    if (control.m_resumePoint != 0) {
        text.append("Range: bytes=");
        text.appendInt64(control.m_resumePoint);
        text.append("-\r\n");
    }

    if (!special) {
        if (authValue && *authValue) {
            if (log.m_verboseLogging) log.LogInfo("addingAuthorization");
            if (!appendAuthorizationLine(authValue, text, log)) return false;
        } else if (!control.m_authToken.isEmpty()) {
            StringBuffer value("Bearer ");
            value.setSecureBuf(true);
            value.append(control.m_authToken.getUtf8());
            const bool ok = appendAuthorizationLine(value.getString(), text, log);
            value.secureClear();
            if (!ok) return false;
        } else if (control.m_authSignature.getSizeUtf8()) {
            StringBuffer value;
            if (!addAuthSignatureHeader(control, target.getString(), verb, 0, host.getString(), nullptr,
                                        control.m_defaultHeaders, nullptr, value, log) ||
                !appendAuthorizationLine(value.getString(), text, log))
                return false;
        } else if (control.m_authMethod.equalsIgnoreCase("oauth1")) {
            DataBuffer bodyHash;
            if (control.oauth1BodyHash()) {
                unsigned char digest[32];
                _lvSha2::calcSha256_bytes(nullptr, 0, digest);
                bodyHash.append(digest, 32);
            }
            StringBuffer value;
            if (!addOAuth1Header(control, url, verb, bodyHash, value, log) ||
                !appendAuthorizationLine(value.getString(), text, log))
                return false;
        } else {
            addBasicAuth2(control, tls, text, log, monitor);
        }
    }
    addBasicProxyAuth(proxy, control, text, log, monitor);

    result.setLastRequestHeader(text);
    // A header cut short by a failed append would leave the server waiting
    // for its end and the client for the response.
    if (!text.append("\r\n") || !out.append(text)) {
        log.LogError("No memory for the request header.");
        return false;
    }
    return true;
}

bool HttpRequestBuilder::buildRequestX(const char* url, const char* verb, HttpControl& control,
                                       _clsHttpProxyClient& proxy, StringBuffer& out, LogBase& log,
                                       ProgressMonitor* monitor) {
    UrlObject u;
    if (!u.loadUrlUtf8(url, log)) {
        log.LogError("The URL cannot be parsed.");
        return false;
    }
    if (u.m_login.getSize()) {
        control.m_login.setFromSbUtf8(u.m_login);
        control.setPasswordSb(u.m_password, log);
    }
    HttpResult scratch;
    return buildQuickRequest(url, u.m_host, u.m_ipv6, u.m_tls, u.m_port, verb, u.m_path.getString(),
                             u.m_query.getSize() ? u.m_query.getString() : nullptr, control, proxy, nullptr, scratch,
                             false, nullptr, nullptr, out, log, monitor);
}
