// The HTTP component's requests that carry a body: text in a charset,
// bytes, a streamed local file, JSON, XML, XML-RPC and url-encoded forms,
// each built into one request and sent on the full road.
#include <cstring>

#include "core/LogBase.h"
#include "core/LumvekCritSec.h"
#include "http/ClsHttp.h"
#include "http/ClsHttpRequest.h"
#include "http/ClsHttpResponse.h"
#include "httpengine/HttpRequest.h"
#include "json/ClsJsonObject.h"
#include "net/LumvekUrl.h"
#include "platform/FileSys.h"
#include "util/ClsBinData.h"
#include "util/ClsStringBuilder.h"

namespace {

// The body text of an answer, in the charset its header names or ANSI.
void responseText(HttpResult& result, const DataBuffer& body, XString& out, LogBase& log) {
    out.clear();
    StringBuffer charset;
    result.m_responseHeader.getCharset(charset);
    if (charset.getSize())
        ClsBase::dbToXString(charset.getString(), body, out, log);
    else
        out.appendAnsiN(reinterpret_cast<const char*>(body.getData2()), body.getSize());
}

bool parseUrl(XString& url, UrlObject& parsed, LogBase& log) {
    if (parsed.loadUrlUtf8(url.getUtf8(), log) && parsed.m_host.getSize()) return true;
    log.LogError("The URL cannot be parsed.");
    return false;
}

// The text in the charset's bytes; false when the charset cannot hold all
// of it (the bytes do not read back as the text).
bool convertsExactly(XString& text, XString& charset, DataBuffer& bytes) {
    if (!text.toStringBytes(charset.getUtf8(), false, bytes)) return false;
    XString back;
    return back.appendFromEncodingDb(bytes, charset.getUtf8()) && back.equalsX(text);
}

}  // namespace

void ClsHttp::progressByBody(const char* verb, int64_t size) {
    const bool put = StringBuffer(verb).equalsIgnoreCase("PUT");
    m_control.m_progressOnResponse = !put && size <= kProgressOnSendAbove;
}

// ---- The shared roads ----

bool ClsHttp::binaryRequest(const char* verb, XString& urlArg, const char* filePath, DataBuffer& bytes,
                            XString& contentType, bool md5, bool gzip, HttpResult& result, DataBuffer& out,
                            ProgressEvent* progress, LogBase& log) {
    LogContextExitor ctx(log, "binaryRequest");
    out.clear();
    XString url;
    url.copyFromX(urlArg);
    substituteUrlVars(url);
    UrlObject parsed;
    _lvHttpRequest request;
    if (!parseUrl(url, parsed, log) ||
        !request.buildBinaryRequest(verb, parsed, filePath, bytes, contentType, md5, gzip, log)) {
        log.LogError("Failed.");
        return false;
    }
    finalizeRequestHeader(request, parsed.m_host, parsed.m_port, log);
    if (!fullRequest(parsed.m_host, parsed.m_port, parsed.m_tls, parsed.m_ipv6, request, result, out, progress, log))
        return false;
    const int status = result.m_responseHeader.get_StatusCode();
    if (status >= 400) {
        log.LogDataLong("responseStatus", status);
        return false;
    }
    return true;
}

bool ClsHttp::binaryRequestX(const char* verb, XString& url, const char* filePath, DataBuffer& bytes,
                             XString& contentType, bool md5, bool gzip, HttpResult& result, XString& out,
                             ProgressEvent* progress, LogBase& log) {
    LogContextExitor ctx(log, "binaryRequestX");
    out.clear();
    DataBuffer body;
    const bool ok = binaryRequest(verb, url, filePath, bytes, contentType, md5, gzip, result, body, progress, log);
    responseText(result, body, out, log);
    keepResponseText(out);
    return ok;
}

bool ClsHttp::fullRequestText(const char* verb, XString& urlArg, XString& text, XString& charset, XString& contentType,
                              bool md5, bool gzip, XString& out, ProgressEvent* progress, LogBase& log) {
    LogContextExitor ctx(log, "fullRequestText");
    out.clear();
    XString url;
    url.copyFromX(urlArg);
    substituteUrlVars(url);
    UrlObject parsed;
    _lvHttpRequest request;
    if (!parseUrl(url, parsed, log) ||
        !request.buildTextRequest(verb, parsed, text, charset, contentType, md5, gzip, log))
        return false;
    finalizeRequestHeader(request, parsed.m_host, parsed.m_port, log);
    DataBuffer body;
    const bool ok = fullRequest(parsed.m_host, parsed.m_port, parsed.m_tls, parsed.m_ipv6, request, m_lastResult, body,
                                progress, log);
    responseText(m_lastResult, body, out, log);
    if (!ok) return false;
    const int status = m_lastResult.m_responseHeader.get_StatusCode();
    if (status >= 400) {
        log.LogDataLong("responseStatus", status);
        return false;
    }
    return true;
}

ClsHttpResponse* ClsHttp::bodyResponse(const char* verb, XString& url, const char* filePath, DataBuffer& bytes,
                                       XString& contentType, bool md5, bool gzip, ProgressEvent* progress) {
    ClsHttpResponse* resp = ClsHttpResponse::createNewCls();
    if (!resp) {
        logSuccessFailure(false);
        return nullptr;
    }
    const bool ok = binaryRequest(verb, url, filePath, bytes, contentType, md5, gzip, resp->GetResult(),
                                  resp->GetResponseDb(), progress, m_log);
    m_lastResult.copyHttpResultFrom(resp->GetResult());
    m_lastResponseBody.clear();
    XString withVars;
    withVars.copyFromX(url);
    substituteUrlVars(withVars);
    resp->setDomainFromUrl(withVars.getUtf8(), m_log);
    if (!ok && resp->GetResult().m_responseHeader.get_StatusCode() == 0) {
        resp->decRefCount();
        resp = nullptr;
    }
    logSuccessFailure(ok);
    return resp;
}

// ---- Responses for text, bytes and files ----

ClsHttpResponse* ClsHttp::pText(const char* method, XString& verb, XString& urlArg, XString& text, XString& charset,
                                XString& contentType, bool md5, bool gzip, ProgressEvent* progress) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, method);
    logUrl(m_log, "url", urlArg.getUtf8());
    m_log.LogDataX("verb", verb);
    m_log.LogDataLong("bodyLenUtf8", static_cast<long>(text.getSizeUtf8()));
    m_log.LogDataX("charset", charset);
    m_log.LogDataX("contentType", contentType);
    m_log.LogDataBool("send_md5", md5);
    m_log.LogDataBool("useGzip", gzip);
    XString url;
    url.copyFromX(urlArg);
    autoFixUrl(url);
    DataBuffer bytes;
    if (!convertsExactly(text, charset, bytes)) {
        // Sending the lossy bytes would change the caller's text unseen.
        m_log.LogError("Failed to convert text body to the given charset");
        m_log.LogDataX("charset", charset);
        logSuccessFailure(false);
        return nullptr;
    }
    progressByBody(verb.getUtf8(), text.getSizeUtf8());
    return bodyResponse(verb.getUtf8(), url, nullptr, bytes, contentType, md5, gzip, progress);
}

ClsHttpResponse* ClsHttp::PText(XString& verb, XString& url, XString& text, XString& charset, XString& contentType,
                                bool md5, bool gzip, ProgressEvent* progress) {
    return pText("PText", verb, url, text, charset, contentType, md5, gzip, progress);
}

ClsHttpResponse* ClsHttp::PTextSb(XString& verb, XString& url, ClsStringBuilder& sb, XString& charset,
                                  XString& contentType, bool md5, bool gzip, ProgressEvent* progress) {
    // The component first, then its argument, as every member locks them.
    CritSecExitor cs(this);
    CritSecExitor csSb(&sb);
    return pText("PTextSb", verb, url, sb.m_str, charset, contentType, md5, gzip, progress);
}

ClsHttpResponse* ClsHttp::pBinary(const char* method, XString& verb, XString& urlArg, DataBuffer& bytes,
                                  XString& contentType, bool md5, bool gzip, ProgressEvent* progress) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, method);
    XString url;
    url.copyFromX(urlArg);
    autoFixUrl(url);
    progressByBody(verb.getUtf8(), bytes.getSize());
    return bodyResponse(verb.getUtf8(), url, nullptr, bytes, contentType, md5, gzip, progress);
}

ClsHttpResponse* ClsHttp::PBinary(XString& verb, XString& url, DataBuffer& bytes, XString& contentType, bool md5,
                                  bool gzip, ProgressEvent* progress) {
    return pBinary("PBinary", verb, url, bytes, contentType, md5, gzip, progress);
}

ClsHttpResponse* ClsHttp::PBinaryBd(XString& verb, XString& url, ClsBinData& bd, XString& contentType, bool md5,
                                    bool gzip, ProgressEvent* progress) {
    // The component first, then its argument, as every member locks them.
    CritSecExitor cs(this);
    CritSecExitor csBd(&bd);
    return pBinary("PBinaryBd", verb, url, bd.m_data, contentType, md5, gzip, progress);
}

ClsHttpResponse* ClsHttp::PFile(XString& verb, XString& urlArg, XString& localPath, XString& contentType, bool md5,
                                bool gzip, ProgressEvent* progress) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "PFile");
    XString url;
    url.copyFromX(urlArg);
    autoFixUrl(url);
    bool examined = false;
    const int64_t size = FileSys::fileSizeX_64(localPath, nullptr, examined);
    if (!examined) {
        m_log.LogError("Local file does not exist.");
        m_log.LogDataX("localFilePath", localPath);
        logSuccessFailure(false);
        return nullptr;
    }
    progressByBody(verb.getUtf8(), size);
    DataBuffer none;
    return bodyResponse(verb.getUtf8(), url, localPath.getUtf8(), none, contentType, md5, gzip, progress);
}

// ---- Text answers ----

bool ClsHttp::PutText(XString& url, XString& text, XString& charset, XString& contentType, bool md5, bool gzip,
                      ProgressEvent* progress, XString& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "PutText");
    logUrl(m_log, "url", url.getUtf8());
    m_log.LogDataX("charset", charset);
    m_log.LogDataX("contentType", contentType);
    m_log.LogDataBool("bMd5", md5);
    m_log.LogDataBool("bGzip", gzip);
    out.clear();
    m_control.m_progressOnResponse = false;
    const bool ok = fullRequestText("PUT", url, text, charset, contentType, md5, gzip, out, progress, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsHttp::binaryText(const char* method, const char* verb, bool fixUrl, XString& urlArg, DataBuffer& bytes,
                         XString& contentType, bool md5, bool gzip, ProgressEvent* progress, XString& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, method);
    logUrl(m_log, "url", urlArg.getUtf8());
    XString url;
    url.copyFromX(urlArg);
    if (fixUrl) autoFixUrl(url);
    progressByBody(verb, bytes.getSize());
    const bool ok =
        binaryRequestX(verb, url, nullptr, bytes, contentType, md5, gzip, m_lastResult, out, progress, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsHttp::PostBinary(XString& url, DataBuffer& bytes, XString& contentType, bool md5, bool gzip,
                         ProgressEvent* progress, XString& out) {
    return binaryText("PostBinary", "POST", true, url, bytes, contentType, md5, gzip, progress, out);
}

bool ClsHttp::PutBinary(XString& url, DataBuffer& bytes, XString& contentType, bool md5, bool gzip,
                        ProgressEvent* progress, XString& out) {
    return binaryText("PutBinary", "PUT", false, url, bytes, contentType, md5, gzip, progress, out);
}

bool ClsHttp::xmlRpc(const char* method, const char* verb, XString& urlArg, XString& xml, ProgressEvent* progress,
                     XString& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, method);
    logUrl(m_log, "url", urlArg.getUtf8());
    XString url;
    url.copyFromX(urlArg);
    autoFixUrl(url);
    out.clear();
    progressByBody(verb, xml.getSizeUtf8());
    StringBuffer named;
    DataBuffer::getXmlCharset2(xml.getUtf8(), named);
    XString charset, contentType;
    charset.setFromUtf8(named.getSize() ? named.getString() : "utf-8");
    contentType.setFromUtf8("text/xml");
    const bool ok = fullRequestText(verb, url, xml, charset, contentType, false, false, out, progress, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsHttp::XmlRpc(XString& url, XString& xml, ProgressEvent* progress, XString& out) {
    return xmlRpc("XmlRpcPost", "POST", url, xml, progress, out);
}

bool ClsHttp::XmlRpcPut(XString& url, XString& xml, ProgressEvent* progress, XString& out) {
    return xmlRpc("XmlRpcPut", "PUT", url, xml, progress, out);
}

// ---- JSON, XML and forms: the response for any status ----

ClsHttpResponse* ClsHttp::postJson(const char* method, XString& urlArg, XString& contentType, const StringBuffer& json,
                                   ProgressEvent* progress) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, method);
    logUrl(m_log, "url", urlArg.getUtf8());
    m_log.LogDataX("contentType", contentType);
    m_log.LogDataLong("jsonUtf8Size", static_cast<long>(json.getSize()));
    XString url;
    url.copyFromX(urlArg);
    autoFixUrl(url);
    substituteUrlVars(url);
    UrlObject parsed;
    _lvHttpRequest request;
    DataBuffer bytes;
    bytes.append(json.getString(), json.getSize());
    if (!parseUrl(url, parsed, m_log) ||
        !request.buildBinaryRequest("POST", parsed, nullptr, bytes, contentType, false, false, m_log)) {
        logSuccessFailure(false);
        return nullptr;
    }
    // A default Accept of the component replaces this one.
    request.setHeaderFieldUtf8("Accept", contentType.getUtf8(), true);
    finalizeRequestHeader(request, parsed.m_host, parsed.m_port, m_log);
    m_control.m_progressOnResponse = json.getSize() <= kProgressOnSendAbove;
    ClsHttpResponse* resp = fullRequestC(parsed, request, progress, m_log);
    if (resp) resp->setDomainFromUrl(url.getUtf8(), m_log);
    logSuccessFailure(resp != nullptr);
    return resp;
}

ClsHttpResponse* ClsHttp::PostJson(XString& url, XString& json, ProgressEvent* progress) {
    XString type;
    type.setFromUtf8("application/json");
    return postJson("PostJson", url, type, StringBuffer(json.getUtf8()), progress);
}

ClsHttpResponse* ClsHttp::PostJson2(XString& url, XString& contentType, XString& json, ProgressEvent* progress) {
    return postJson("PostJson2", url, contentType, StringBuffer(json.getUtf8()), progress);
}

ClsHttpResponse* ClsHttp::PostJson3(XString& url, XString& contentType, ClsJsonObject& json, ProgressEvent* progress) {
    StringBuffer text;
    {
        CritSecExitor csJson(&json);
        json.emitToSb(text, m_log);
    }
    return postJson("PostJson3", url, contentType, text, progress);
}

ClsHttpResponse* ClsHttp::PostXml(XString& urlArg, XString& xml, XString& charset, ProgressEvent* progress) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "PostXml");
    logUrl(m_log, "url", urlArg.getUtf8());
    m_log.LogDataX("charset", charset);
    XString url;
    url.copyFromX(urlArg);
    autoFixUrl(url);
    substituteUrlVars(url);
    UrlObject parsed;
    if (!parseUrl(url, parsed, m_log)) {
        logSuccessFailure(false);
        return nullptr;
    }
    DataBuffer bytes;
    xml.getConverted(charset.getUtf8(), bytes);
    bool textXml = false;
    for (const std::string& fragment : m_textXmlHosts)
        if (!fragment.empty() && StringBuffer(url.getUtf8()).containsSubstringNoCase(fragment.c_str())) textXml = true;
    XString type;
    type.setFromUtf8(textXml ? "text/xml" : "application/xml");
    _lvHttpRequest request;
    if (!request.buildBinaryRequest("POST", parsed, nullptr, bytes, type, false, false, m_log)) {
        logSuccessFailure(false);
        return nullptr;
    }
    finalizeRequestHeader(request, parsed.m_host, parsed.m_port, m_log);
    m_control.m_progressOnResponse = xml.getSizeUtf8() <= kProgressOnSendAbove;
    ClsHttpResponse* resp = fullRequestC(parsed, request, progress, m_log);
    if (resp) resp->setDomainFromUrl(url.getUtf8(), m_log);
    logSuccessFailure(resp != nullptr);
    return resp;
}

ClsHttpResponse* ClsHttp::sendUrlEncoded(UrlObject& parsed, const char* url, ClsHttpRequest& request,
                                         ProgressEvent* progress, LogBase& log) {
    CritSecExitor csReq(&request);
    _lvHttpRequest& model = request.model();
    // Path and query from the URL; the caller's parameters become the body.
    if (!request.setFromUrlUtf8(url, true, false, log) || !model.setRequestVerb("POST")) return nullptr;
    model.setHeaderFieldUtf8("Content-Type", "application/x-www-form-urlencoded", true);
    // Only the request object's own fields go out.
    ClsHttpResponse* resp = fullRequestC(parsed, model, progress, log);
    if (resp) resp->setDomainFromUrl(url, log);
    return resp;
}

ClsHttpResponse* ClsHttp::PostUrlEncoded(XString& urlArg, ClsHttpRequest& request, ProgressEvent* progress) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "PostUrlEncoded");
    logUrl(m_log, "url", urlArg.getUtf8());
    request.logRequest(m_log);
    XString url;
    url.copyFromX(urlArg);
    autoFixUrl(url);
    m_control.m_progressOnResponse = true;
    substituteUrlVars(url);
    UrlObject parsed;
    ClsHttpResponse* resp =
        parseUrl(url, parsed, m_log) ? sendUrlEncoded(parsed, url.getUtf8(), request, progress, m_log) : nullptr;
    logSuccessFailure(resp != nullptr);
    return resp;
}

ClsHttpResponse* ClsHttp::postUrlEncodedUtf8(const char* urlText, ClsHttpRequest& request, ProgressEvent* progress,
                                             LogBase& log) {
    CritSecExitor cs(this);
    LogContextExitor ctx(log, "postUrlEncodedUtf8");
    logUrl(log, "url", urlText);
    request.logRequest(log);
    m_control.m_progressOnResponse = true;
    XString url;
    url.setFromUtf8(urlText);
    UrlObject parsed;
    return parseUrl(url, parsed, log) ? sendUrlEncoded(parsed, urlText, request, progress, log) : nullptr;
}

ClsHttpResponse* ClsHttp::postBody(const char* urlText, const char* body, ProgressEvent* progress, LogBase& log) {
    CritSecExitor cs(this);
    LogContextExitor ctx(log, "postBody");
    logUrl(log, "url", urlText);
    XString url, noType;
    url.setFromUtf8(urlText);
    UrlObject parsed;
    _lvHttpRequest request;
    DataBuffer bytes;
    bytes.append(body, static_cast<unsigned>(strlen(body)));
    if (!parseUrl(url, parsed, log) ||
        !request.buildBinaryRequest("POST", parsed, nullptr, bytes, noType, false, false, log))
        return nullptr;
    finalizeRequestHeader(request, parsed.m_host, parsed.m_port, log);
    m_control.m_progressOnResponse = bytes.getSize() <= kProgressOnSendAbove;
    ClsHttpResponse* resp = fullRequestC(parsed, request, progress, log);
    if (resp) resp->setDomainFromUrl(urlText, log);
    return resp;
}
