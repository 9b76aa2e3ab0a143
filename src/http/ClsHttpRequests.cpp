// The HTTP component's requests without a body of their own: the quick
// road (a URL text, on a pooled connection), the full road (a built
// request) and the public methods over them.
#include <chrono>
#include <cstring>

#include "core/LogBase.h"
#include "core/LumvekCritSec.h"
#include "http/ClsHttp.h"
#include "http/ClsHttpRequest.h"
#include "http/ClsHttpResponse.h"
#include "httpengine/HttpRequest.h"
#include "json/ClsJsonObject.h"
#include "net/LumvekUrl.h"
#include "net/SocketParams.h"
#include "platform/ProgressMonitor.h"
#include "text/lvUrlEncode.h"
#include "util/ClsBinData.h"
#include "util/ClsStringBuilder.h"

namespace {

// Whether the body text is worth keeping as LastResponseBody: error pages
// always, successful answers only when they are text.
bool keepsBodyText(HttpResult& result) {
    const int status = result.m_responseHeader.get_StatusCode();
    if (status < 200 || status > 299) return true;
    StringBuffer type;
    result.m_responseHeader.getHeaderFieldUtf8("Content-Type", type);
    return type.containsSubstringNoCase("text") || type.containsSubstringNoCase("xml") ||
           type.containsSubstringNoCase("json");
}

}  // namespace

// ---- The quick road ----

bool ClsHttp::quickRequestDb(const char* verb, XString& urlArg, HttpResult& result, DataBuffer& body,
                             ProgressEvent* progress, LogBase& log) {
    CritSecExitor cs(this);
    addNtlmAuthWarningIfNeeded(log);
    XString url;
    url.copyFromX(urlArg);
    url.trim2();
    result.clearHttpResultAll();
    m_lastResponseBody.clear();
    body.clear();
    LogContextExitor ctx(log, "quickRequestDb");
    if (!m_pool.m_sessionLogFilename.isEmpty()) log.LogDataX("sessionLogFilename", m_pool.m_sessionLogFilename);
    ProgressMonitorPtr pmp(progress, static_cast<uint32_t>(get_HeartbeatMs()),
                           static_cast<uint32_t>(get_PercentDoneScale()), 0);
    clearLastResult();
    substituteUrlVars(url);
    logUrl(log, "url", url.getUtf8());
    autoFixUrl(url);
    SocketParams sp(pmp.getPm());
    const bool ok = HttpConnectionRc::a_quickReq(*this, url.getUtf8(), verb, m_control, *this, body, result, sp, log);
    if (ok) pmp.consumeRemaining(log);
    takeSocketOutcome(sp);
    if (body.getSize() && (m_keepResponseBody || body.getSize() <= kKeptBodyLimit) && keepsBodyText(result)) {
        StringBuffer charset;
        result.m_responseHeader.getCharset(charset);
        m_lastResponseBody.clear();
        dbToXString(charset.getSize() ? charset.getString() : "utf-8", body, m_lastResponseBody, log);
    }
    if (!ok) m_pool.removeNonConnected(log);
    return ok;
}

ClsHttpResponse* ClsHttp::quickRequestObj(const char* contextName, const char* verb, XString& urlArg,
                                          ProgressEvent* progress, LogBase& log) {
    CritSecExitor cs(this);
    LogContextExitor ctx(log, contextName);
    XString url;
    url.copyFromX(urlArg);
    logUrl(log, "url", url.getUtf8());
    log.LogData("verb", verb);
    autoFixUrl(url);
    ClsHttpResponse* resp = ClsHttpResponse::createNewCls();
    if (!resp) return nullptr;
    m_control.m_progressOnResponse = true;
    const bool ok = quickRequestDb(verb, url, resp->GetResult(), resp->GetResponseDb(), progress, log);
    m_lastResult.copyHttpResultFrom(resp->GetResult());
    m_lastResponseBody.clear();
    if (!ok) {
        resp->decRefCount();
        return nullptr;
    }
    substituteUrlVars(url);
    resp->setDomainFromUrl(url.getUtf8(), log);
    return resp;
}

bool ClsHttp::QuickGet(XString& url, ProgressEvent* progress, DataBuffer& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "QuickGet");
    logUrl(m_log, "url", url.getUtf8());
    m_control.m_progressOnResponse = true;
    bool ok = quickRequestDb("GET", url, m_lastResult, out, progress, m_log);
    if (ok && get_LastStatus() >= 400) {
        m_log.LogDataLong("responseStatus", get_LastStatus());
        ok = false;
    }
    logSuccessFailure(ok);
    return ok;
}

bool ClsHttp::QuickGetBd(XString& url, ClsBinData& bd, ProgressEvent* progress) {
    CritSecExitor cs(this);
    CritSecExitor csBd(&bd);
    LogContextExitor ctx(*this, "QuickGetBd");
    logUrl(m_log, "url", url.getUtf8());
    m_control.m_progressOnResponse = true;
    bool ok = quickRequestDb("GET", url, m_lastResult, bd.m_data, progress, m_log);
    if (ok && get_LastStatus() >= 400) {
        m_log.LogDataLong("responseStatus", get_LastStatus());
        ok = false;
    }
    logSuccessFailure(ok);
    return ok;
}

ClsHttpResponse* ClsHttp::QuickGetObj(XString& url, ProgressEvent* progress) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "QuickGetObj");
    ClsHttpResponse* resp = quickRequestObj("quickGetObj", "GET", url, progress, m_log);
    logSuccessFailure(resp != nullptr);
    return resp;
}

ClsHttpResponse* ClsHttp::QuickRequest(XString& verb, XString& url, ProgressEvent* progress) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "QuickRequest");
    StringBuffer v(verb.getUtf8());
    v.trim2();
    v.toUpperCase();
    ClsHttpResponse* resp = quickRequestObj("quickRequest", v.getString(), url, progress, m_log);
    logSuccessFailure(resp != nullptr);
    return resp;
}

void ClsHttp::appendJsonParams(ClsJsonObject& params, StringBuffer& url) {
    const int n = params.get_Size();
    if (n <= 0) return;
    url.trim2();
    bool needSeparator;
    if (url.containsChar('?')) {
        needSeparator = url.lastChar() != '?';
    } else {
        url.appendChar('?');
        needSeparator = false;
    }
    StringBuffer name, value;
    for (int i = 0; i < n; ++i) {
        const int type = params.TypeAt(i);
        if (type != 1 && type != 2 && type != 5) continue;
        name.clear();
        value.clear();
        if (!params.nameValueAtUtf8(i, name, value)) continue;
        if (needSeparator) url.appendChar('&');
        // Names are encoded like values: a "&" or "=" in a name would
        // otherwise start another pair.
        _lvUrlEncode::urlEncodeRfc3986(reinterpret_cast<const unsigned char*>(name.getString()), name.getSize(), url);
        if (value.getSize()) {
            url.appendChar('=');
            _lvUrlEncode::urlEncodeRfc3986(reinterpret_cast<const unsigned char*>(value.getString()), value.getSize(),
                                           url);
        }
        needSeparator = true;
    }
}

ClsHttpResponse* ClsHttp::QuickRequestParams(XString& verb, XString& url, ClsJsonObject& params,
                                             ProgressEvent* progress) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "QuickRequestParams");
    StringBuffer full(url.getUtf8());
    appendJsonParams(params, full);
    logUrl(m_log, "urlWithEncodedParams", full.getString());
    XString withParams;
    withParams.setFromSbUtf8(full);
    StringBuffer v(verb.getUtf8());
    v.trim2();
    v.toUpperCase();
    ClsHttpResponse* resp = quickRequestObj("QuickRequestParams", v.getString(), withParams, progress, m_log);
    logSuccessFailure(resp != nullptr);
    return resp;
}

// ---- The text road ----

bool ClsHttp::textRequest(const char* method, const char* verb, bool fixUrl, bool browserRetry, bool progressOnResponse,
                          XString& urlArg, XString& out, ProgressEvent* progress) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, method);
    XString url;
    url.copyFromX(urlArg);
    if (fixUrl) autoFixUrl(url);
    ProgressMonitorPtr pmp(progress, static_cast<uint32_t>(get_HeartbeatMs()),
                           static_cast<uint32_t>(get_PercentDoneScale()), 0);
    m_control.m_progressOnResponse = progressOnResponse;
    const bool ok = browserRetry ? quickGetRequestStr(url, out, pmp.getPm(), m_log)
                                 : quickRequestStr(verb, url, out, pmp.getPm(), m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsHttp::QuickGetStr(XString& url, ProgressEvent* progress, XString& out) {
    return textRequest("QuickGetStr", "GET", true, true, true, url, out, progress);
}

bool ClsHttp::QuickGetSb(XString& url, ClsStringBuilder& sb, ProgressEvent* progress) {
    CritSecExitor cs(this);
    CritSecExitor csSb(&sb);
    sb.m_str.clear();
    return textRequest("QuickGetSb", "GET", false, true, true, url, sb.m_str, progress);
}

bool ClsHttp::QuickPutStr(XString& url, ProgressEvent* progress, XString& out) {
    return textRequest("QuickPutStr", "PUT", false, false, false, url, out, progress);
}

bool ClsHttp::QuickDeleteStr(XString& url, ProgressEvent* progress, XString& out) {
    return textRequest("QuickDeleteStr", "DELETE", false, false, true, url, out, progress);
}

bool ClsHttp::RenderGet(XString& urlArg, XString& out) {
    XString url;
    url.copyFromX(urlArg);
    url.trim2();
    out.clear();
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "RenderGet");
    autoFixUrl(url);
    substituteUrlVars(url);
    HttpResult result;
    DataBuffer body;
    SocketParams sp(nullptr);
    m_control.m_renderOnly = true;
    const bool ok =
        HttpConnectionRc::a_quickReq(*this, url.getUtf8(), "GET", m_control, *this, body, result, sp, m_log);
    m_control.m_renderOnly = false;
    takeSocketOutcome(sp);
    out.setFromAnsi(m_control.m_renderedRequest.getString());
    m_control.m_renderedRequest.clear();
    logSuccessFailure(ok);
    return ok;
}

// ---- The full road ----

void ClsHttp::finalizeRequestHeader(_lvHttpRequest& request, const StringBuffer& host, int port, LogBase& log) {
    LogContextExitor ctx(log, "finalizeRequestHeader");
    bool hostGiven = false;
    const MimeHeader& defaults = m_control.m_defaultHeaders;
    StringBuffer name, value;
    for (int i = 0; i < defaults.getNumFields(); ++i) {
        name.clear();
        value.clear();
        defaults.getFieldNameUtf8(i, name);
        defaults.getFieldValueUtf8(i, value);
        if (name.equalsIgnoreCase("host")) hostGiven = true;
        request.setHeaderFieldUtf8(name.getString(), value.getString(), true);
    }
    if (!hostGiven) {
        if (log.m_verboseLogging) log.LogInfo("Auto-adding Host header.");
        StringBuffer h(host);
        if (port != 80 && port != 443) {
            h.appendChar(':');
            h.append(port);
        }
        request.setHeaderFieldUtf8("Host", h.getString(), false);
    }
    if (!request.hasHeaderField("Accept-Encoding")) {
        // Never offer a coding the engine cannot undo.
        if (m_control.m_allowGzip)
            request.setHeaderFieldUtf8("Accept-Encoding", "gzip", false);
        else if (log.m_uncommonOptions.containsSubstring("EmptyAcceptEncoding"))
            request.setHeaderFieldUtf8("Accept-Encoding", "", true);
        else
            request.setHeaderFieldUtf8("Accept-Encoding", "identity", false);
    }
}

bool ClsHttp::fullRequest(const StringBuffer& host, int port, bool tls, bool ipv6Literal, _lvHttpRequest& request,
                          HttpResult& result, DataBuffer& body, ProgressEvent* progress, LogBase& log) {
    if (!checkObjectValidity()) return false;
    CritSecExitor cs(this);
    LogContextExitor ctx(log, "fullRequest");
    addNtlmAuthWarningIfNeeded(log);
    result.m_lastRequestHeader.clear();
    result.clearHttpResultAll();
    m_lastResponseBody.clear();
    body.clear();
    request.checkRemoveDigestAuthHeader(log);
    request.m_mimeHeader.m_foldFields = m_control.m_allowHeaderFolding;
    ProgressMonitorPtr pmp(progress, static_cast<uint32_t>(get_HeartbeatMs()),
                           static_cast<uint32_t>(get_PercentDoneScale()), 0);
    if (log.m_verboseLogging) {
        request.logRequest(log);
        m_control.logControlInfo(log);
    }
    SocketParams sp(pmp.getPm());
    // Only a complete exchange succeeds: a truncated body or a failed check
    // leaves its status readable but fails the call.
    const bool ok = HttpConnectionRc::a_synchronousRequest(m_pool, m_control, *this, host, port, tls, ipv6Literal,
                                                           request, result, body, sp, log);
    takeSocketOutcome(sp);
    if (ok) {
        pmp.consumeRemaining(log);
    } else {
        if (result.m_responseHeader.get_StatusCode() != 0)
            log.LogDataLong("responseStatusCode", result.m_responseHeader.get_StatusCode());
        m_pool.removeNonConnected(log);
    }
    log.LogDataBool("success", ok);
    return ok;
}

ClsHttpResponse* ClsHttp::fullRequestC(UrlObject& url, _lvHttpRequest& request, ProgressEvent* progress, LogBase& log) {
    ClsHttpResponse* resp = ClsHttpResponse::createNewCls();
    if (!resp) return nullptr;
    const bool ok = fullRequest(url.m_host, url.m_port, url.m_tls, url.m_ipv6, request, resp->GetResult(),
                                resp->GetResponseDb(), progress, log);
    m_lastResult.copyHttpResultFrom(resp->GetResult());
    if (!ok) {
        resp->decRefCount();
        return nullptr;
    }
    resp->put_Domain(url.m_host.getString());
    return resp;
}

ClsHttpResponse* ClsHttp::GetHead(XString& urlArg, ProgressEvent* progress) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GetHead");
    XString url;
    url.copyFromX(urlArg);
    substituteUrlVars(url);
    UrlObject parsed;
    if (!parsed.loadUrlUtf8(url.getUtf8(), m_log) || parsed.m_host.getSize() == 0) {
        logSuccessFailure(false);
        return nullptr;
    }
    _lvHttpRequest request;
    request.setFromFullUrlUtf8(url.getUtf8(), true, true, m_log);
    request.setRequestVerb("HEAD");
    StringBuffer name, value;
    const MimeHeader& defaults = m_control.m_defaultHeaders;
    for (int i = 0; i < defaults.getNumFields(); ++i) {
        name.clear();
        value.clear();
        defaults.getFieldNameUtf8(i, name);
        defaults.getFieldValueUtf8(i, value);
        request.setHeaderFieldUtf8(name.getString(), value.getString(), true);
    }
    for (const char* dropped : {"User-Agent", "Accept", "Accept-Language", "Content-Type", "Content-Length"})
        request.removeHeaderField(dropped);
    ClsHttpResponse* resp = fullRequestC(parsed, request, progress, m_log);
    if (resp) resp->setDomainFromUrl(url.getUtf8(), m_log);
    logSuccessFailure(resp != nullptr);
    return resp;
}

ClsHttpResponse* ClsHttp::SynchronousRequest(XString& domain, int port, bool tls, ClsHttpRequest& request,
                                             ProgressEvent* progress) {
    if (!checkObjectValidity()) return nullptr;
    CritSecExitor cs(this);
    CritSecExitor csReq(&request);
    LogContextExitor ctx(*this, "SynchronousRequest");
    ClsHttpResponse* resp = synchronousRequest(domain, port, tls, request, progress, m_log);
    if (resp) resp->put_Domain(domain.getUtf8());
    logSuccessFailure(resp != nullptr);
    return resp;
}

ClsHttpResponse* ClsHttp::synchronousRequest(XString& domain, int port, bool tls, ClsHttpRequest& request,
                                             ProgressEvent* progress, LogBase& log) {
    log.LogDataX("domain", domain);
    StringBuffer host(domain.getUtf8());
    host.trim2();
    host.toLowerCase();
    if (host.containsSubstring("http://") || host.containsSubstring("https://")) {
        log.LogError(
            "The 1st argument to the SynchronousRequest method should contain just the domain, NOT the entire URL.");
        return nullptr;
    }
    host.removeCharOccurances('/');
    if (port == 443 && !log.m_uncommonOptions.containsSubstring("ForceNoSsl443")) tls = true;
    log.LogDataLong("port", port);
    log.LogDataBool("ssl", tls);
    XString fromUrl;
    request.get_UrlLastSet(fromUrl);
    if (!fromUrl.isEmpty()) log.LogDataX("originallySetFromUrl", fromUrl);
    request.logRequest(log);
    const bool ipv6 = host.containsChar(':');
    if (ipv6) log.LogInfo("Assuming an ipv6 address because the domain contains a ':' char.");
    if (log.m_verboseLogging) {
        log.LogDataLong("readTimeout", get_ReadTimeout());
        log.LogDataLong("connectTimeout", get_ConnectTimeout());
    }
    const auto start = std::chrono::steady_clock::now();
    ClsHttpResponse* resp = ClsHttpResponse::createNewCls();
    if (!resp) return nullptr;
    _lvHttpRequest& model = request.model();
    m_control.m_progressOnResponse = true;
    StringBuffer verb;
    model.getRequestVerb(verb);
    if (verb.equalsIgnoreCase("POST") || verb.equalsIgnoreCase("PUT")) {
        const int64_t size = model.m_reqData.computeApproxRequestDataSize(model.getRqdType(false, log), log);
        if (log.m_verboseLogging) log.LogDataInt64("approxRequestSize", size);
        if (size > kProgressOnSendAbove) m_control.m_progressOnResponse = false;
    }
    // Only the request object's own fields go out: the component's default
    // fields are not added here.
    const bool ok = fullRequest(host, port, tls, ipv6, model, resp->GetResult(), resp->GetResponseDb(), progress, log);
    m_lastResult.copyHttpResultFrom(resp->GetResult());
    if (!ok) {
        resp->decRefCount();
        resp = nullptr;
    } else {
        resp->put_Domain(host.getString());
    }
    const auto elapsed = std::chrono::steady_clock::now() - start;
    log.LogDataInt64("totalTime", std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
    return resp;
}
