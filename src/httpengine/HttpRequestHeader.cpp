// A request's header as it goes on the wire: start line and target, Host,
// the ordered fields with Content-Type, Content-Length and cookies, the
// special-host signatures and the authorization lines; and the body kind.
#include <strings.h>

#include <initializer_list>

#include "core/LogBase.h"
#include "crypto/Sha2.h"
#include "httpengine/HttpControl.h"
#include "httpengine/HttpFieldText.h"
#include "httpengine/HttpRequest.h"
#include "httpengine/HttpRequestBuilder.h"
#include "httpengine/HttpRequestItem.h"
#include "httpengine/HttpSpecialAuth.h"
#include "mime/BoundaryGen.h"
#include "net/SocketParams.h"
#include "platform/FileSys.h"
#include "platform/LumvekSysTime.h"

namespace {

bool isBodylessVerb(const StringBuffer& verb) {
    return verb.equalsIgnoreCase("GET") || verb.equalsIgnoreCase("HEAD") || verb.equalsIgnoreCase("DELETE");
}

// GET and HEAD send no Content-Length; compared ignoring case, as the body
// test does.
bool isGetOrHead(const StringBuffer& verb) { return verb.equalsIgnoreCase("GET") || verb.equalsIgnoreCase("HEAD"); }

void sha256Into(const unsigned char* data, unsigned n, DataBuffer& out) {
    unsigned char digest[32];
    _lvSha2::calcSha256_bytes(data, n, digest);
    out.clear();
    out.append(digest, 32);
}

// The boundary parameter of a multipart Content-Type (quotes removed), or
// false when it names none.
bool boundaryOf(const StringBuffer& contentType, StringBuffer& out) {
    const int at = contentType.indexOf("boundary=");
    if (at < 0) return false;
    const char* p = contentType.getString() + at + 9;
    out.clear();
    if (*p == '"') {
        for (++p; *p && *p != '"'; ++p) {
            if (*p == '\\' && p[1]) ++p;
            out.appendChar(*p);
        }
    } else {
        while (*p && *p != ';' && *p != ' ' && *p != '\t') out.appendChar(*p++);
    }
    return out.getSize() != 0;
}

void contentLengthLine(int64_t n, StringBuffer& line) {
    line.append("Content-Length: ");
    line.appendInt64(n);
    line.append("\r\n");
}

}  // namespace

bool _lvHttpRequest::hasMimeBody(LogBase& log) {
    if (!isBodylessVerb(m_verb)) {
        if (m_reqData.m_altBody.getSize() || m_reqData.getNumParams() > 0) return true;
        if (m_reqData.m_bodyFilePath.isEmpty()) return false;
        LogContextExitor ctx(log, "hasMimeBody_fsize");
        int64_t offset = 0, length = 0;
        return m_reqData.getBodyFileRange(offset, length, log) && length > 0;
    }
    return m_reqData.m_altBody.getSize() && m_reqData.getNumParams() == 0;
}

int _lvHttpRequest::getRqdType(bool authOnly, LogBase& log) {
    if (authOnly) return 0;
    if (m_contentType.containsSubstringNoCase("multipart/form-data")) return 1;
    if (m_contentType.beginsWithIgnoreCase("multipart/")) return 5;
    if (!hasMimeBody(log)) return 0;
    if (m_reqData.m_altBody.getSize()) return 4;
    if (m_reqData.m_bodyFilePath.isEmpty()) return 2;
    int64_t offset = 0, length = 0;
    return m_reqData.getBodyFileRange(offset, length, log) ? 3 : 2;
}

bool _lvHttpRequest::genStartLine(bool authOnly, bool hasBody, const StringBuffer& host, int port, bool tls,
                                  HttpControl& control, _clsHttpProxyClient& proxy, StringBuffer& startLine,
                                  StringBuffer& target, LogBase& log) {
    LogContextExitor ctx(log, "httpRequestGenStartLine");
    startLine.clear();
    target.clear();
    if (log.m_verboseLogging) {
        log.LogDataLong("authOnly", authOnly ? 1 : 0);
        log.LogDataLong("hasMimeBody", hasBody ? 1 : 0);
    }
    const bool paramsAreBody = hasBody && m_reqData.m_altBody.getSize() == 0 && m_reqData.m_bodyFilePath.isEmpty() &&
                               !log.m_uncommonOptions.containsSubstring("SendQueryParamsInPath");
    StringBuffer query;
    if (m_reqData.getNumParams() > 0 && !paramsAreBody) {
        if (m_contentType.containsSubstringNoCase("namevalue"))
            m_reqData.getNameValueData(query, m_charset.getString(), log);
        else
            m_reqData.getEncodedData2(query, m_charset.getString(), log);
    }
    const char* version = m_httpVersion.getSize() ? m_httpVersion.getString() : "1.1";
    return HttpRequestBuilder::genStartLine(m_verb.getString(), version, host, port, tls, m_path.getString(),
                                            query.getString(), control, proxy, startLine, target, log);
}

void _lvHttpRequest::genContentTypeHdrLine(bool authOnly, StringBuffer& line, StringBuffer& boundary, LogBase& log) {
    LogContextExitor ctx(log, "genContentTypeHdrLine");
    line.clear();
    boundary.clear();
    if (!m_alwaysSendContentType && (authOnly || !hasMimeBody(log))) return;
    if (m_contentType.beginsWithIgnoreCase("multipart/")) {
        // A boundary named in the type is the one the body must use.
        if (boundaryOf(m_contentType, boundary)) {
            line.append2("Content-Type: ", m_contentType.getString());
        } else {
            if (m_boundary.getSize())
                boundary.setString(m_boundary);
            else
                BoundaryGen::generateBoundary(boundary);
            const bool quote = log.m_uncommonOptions.containsSubstringNoCase("BoundaryQuotes");
            line.append3("Content-Type: ", m_contentType.getString(), "; boundary=");
            if (quote) line.appendChar('"');
            line.append(boundary);
            if (quote) line.appendChar('"');
        }
    } else {
        if (m_contentType.getSize() == 0) return;
        line.append2("Content-Type: ", m_contentType.getString());
        if (m_sendCharset && m_charset.getSize()) {
            if (log.m_verboseLogging) log.LogDataSb("requestCharset", m_charset);
            line.append2("; charset=", m_charset.getString());
        }
    }
    line.append("\r\n");
}

void _lvHttpRequest::genHeaderSb(const StringBuffer& contentTypeLine, const StringBuffer& contentLengthLine,
                                 const StringBuffer& cookieLines, bool expect, StringBuffer& out, LogBase& log) {
    LogContextExitor ctx(log, "genHeaderSb");
    StringBuffer fields;
    {
        // The fields are logged masked below, not one by one.
        const bool verbose = log.m_verboseLogging;
        log.m_verboseLogging = false;
        m_mimeHeader.getMimeHeaderHttp3(fields, 65001, cookieLines.getString(), contentTypeLine.getString(),
                                        contentLengthLine.getString(), expect, log);
        log.m_verboseLogging = verbose;
    }
    if (log.m_verboseLogging) {
        StringBuffer masked;
        HttpFieldText::maskForLog(fields, masked);
        log.LogDataSb("headerFields", masked);
    }
    out.append(fields);
}

void _lvHttpRequest::genHeaderX(bool authOnly, XString& out, LogBase& log) {
    StringBuffer contentType, boundary, text;
    genContentTypeHdrLine(authOnly, contentType, boundary, log);
    const StringBuffer none;
    genHeaderSb(contentType, none, none, false, text, log);
    out.appendUtf8(text.getString());
}

void _lvHttpRequest::frameRequestBody(bool authOnly, bool hasBody, HttpControl& control, RequestDraft& draft,
                                      SocketParams& sp, LogBase& log) {
    const bool wantBodyHash = control.m_authMethod.equalsIgnoreCase("oauth1") && control.oauth1BodyHash();
    DataBuffer& bodyHash = draft.bodyHash;
    bool haveBodyHash = false;
    const bool getOrHead = isGetOrHead(m_verb);
    int64_t& contentLength = draft.contentLength;
    StringBuffer& lengthLine = draft.lengthLine;
    int& rqdKind = draft.kind;
    const StringBuffer& boundary = draft.boundary;
    if (authOnly) {
        if (m_verb.equals("POST") || m_verb.equals("PUT")) {
            if (log.m_verboseLogging) log.LogInfo("Adding Content-Length header for auth-only POST or PUT.");
            lengthLine.append("Content-Length: 0\r\n");
        }
    } else if (m_contentType.beginsWithIgnoreCase("multipart/")) {
        const bool formData = m_contentType.containsSubstringNoCase("multipart/form-data");
        m_reqData.genMultipartFormData(m_charset.getString(), boundary.getSize() ? boundary.getString() : nullptr,
                                       nullptr, sp, 0, log);
        rqdKind = formData ? 1 : 5;
        if (!getOrHead) {
            if (log.m_verboseLogging)
                log.LogInfo(formData ? "Adding Content-Length header for multipart/form-data."
                                     : "Adding Content-Length header for multipart/*.");
            contentLength = m_reqData.m_computedBodySize;
            if (log.m_verboseLogging && !formData) log.LogDataInt64("calculatedContentLength", contentLength);
            contentLengthLine(contentLength, lengthLine);
        }
    } else if (!hasBody) {
        if (!getOrHead) {
            if (log.m_verboseLogging) log.LogInfo("Adding zero Content-Length header.");
            lengthLine.append("Content-Length: 0\r\n");
        }
    } else if (m_reqData.m_altBody.getSize()) {
        rqdKind = 4;
        if (!getOrHead) {
            contentLength = m_reqData.m_altBody.getSize();
            contentLengthLine(contentLength, lengthLine);
            if (wantBodyHash) {
                sha256Into(m_reqData.m_altBody.getData2(), m_reqData.m_altBody.getSize(), bodyHash);
                haveBodyHash = true;
            }
        }
    } else if (m_reqData.m_bodyFilePath.isEmpty()) {
        rqdKind = 2;
        StringBuffer body;
        if (m_contentType.getSize() == 0 || m_contentType.containsSubstringNoCase("urlencoded")) {
            m_reqData.getEncodedData2(body, m_charset.getString(), log);
        } else if (m_contentType.beginsWith("text/") && m_reqData.getNumParams() > 0) {
            HttpRequestItem* first = m_reqData.getHttpRequestItem(0);
            if (first) m_reqData.m_altBody.append(first->m_data);
            body.append(m_reqData.m_altBody);
            rqdKind = 4;
            m_reqData.m_encodedParams.clear();
            m_reqData.removeAllParams();
        } else {
            m_reqData.getNameValueData(body, m_charset.getString(), log);
        }
        if (rqdKind == 2) m_reqData.m_encodedParams.setString(body);
        if (log.m_verboseLogging) log.LogInfo("Adding Content-Length header for the size of the MIME body.");
        if (!getOrHead) {
            if (log.m_uncommonOptions.containsSubstring("SendQueryParamsInPath")) {
                body.clear();
                if (rqdKind == 2) m_reqData.m_encodedParams.clear();
            }
            contentLength = body.getSize();
            contentLengthLine(contentLength, lengthLine);
            if (wantBodyHash) {
                sha256Into(reinterpret_cast<const unsigned char*>(body.getString()), body.getSize(), bodyHash);
                haveBodyHash = true;
            }
        }
    } else {
        int64_t offset = 0, length = 0;
        if (!m_reqData.getBodyFileRange(offset, length, log)) {
            rqdKind = 2;
        } else {
            if (log.m_verboseLogging) log.LogInfo("Adding Content-Length header for the size of the reference file.");
            rqdKind = 3;
            if (!getOrHead) {
                contentLength = length;
                contentLengthLine(contentLength, lengthLine);
            }
        }
    }
    if (wantBodyHash && !haveBodyHash) sha256Into(nullptr, 0, bodyHash);
}

bool _lvHttpRequest::appendAuthorization(const char* authorization, const RequestDraft& draft, HttpControl& control,
                                         StringBuffer& header, LogBase& log, ProgressMonitor* monitor) {
    const StringBuffer& host = draft.host;
    const int port = draft.port;
    const bool tls = draft.tls;
    const StringBuffer& lowerHost = draft.lowerHost;
    const StringBuffer& contentTypeLine = draft.contentTypeLine;
    if (authorization && *authorization) {
        if (!HttpRequestBuilder::appendAuthorizationLine(authorization, header, log)) return false;
    } else if (control.m_authMethod.equalsIgnoreCase("oauth1")) {
        StringBuffer url;
        HttpRequestBuilder::buildFullUrl(host, tls, port, m_path.getString(), url);
        if (lowerHost.containsSubstring(HttpSpecialAuth::kOAuthQueryHostFragment)) {
            log.LogDataSb("sbFullUrl", url);
            StringBuffer params;
            m_reqData.getEncodedData2(params, m_charset.getString(), log);
            log.LogDataSb("sbParams", params);
            if (params.getSize()) url.append2(url.containsChar('?') ? "&" : "?", params.getString());
            log.LogDataSb("sbFullUrl", url);
        }
        StringBuffer value;
        if (!HttpRequestBuilder::addOAuth1Header(control, url.getString(), m_verb.getString(), draft.bodyHash, value,
                                                 log) ||
            !HttpRequestBuilder::appendAuthorizationLine(value.getString(), header, log))
            return false;
    } else if (control.m_authSignature.getSizeUtf8()) {
        StringBuffer contentType(contentTypeLine);
        contentType.replaceFirstOccurance("Content-Type:", "", false);
        contentType.trim2();
        StringBuffer value;
        if (!HttpRequestBuilder::addAuthSignatureHeader(control, draft.target.getString(), m_verb.getString(),
                                                        draft.contentLength, draft.hostValue.getString(),
                                                        contentType.getString(), m_mimeHeader, this, value, log) ||
            !HttpRequestBuilder::appendAuthorizationLine(value.getString(), header, log))
            return false;
    } else if (!control.m_authToken.isEmpty()) {
        StringBuffer value("Bearer ");
        value.setSecureBuf(true);
        value.append(control.m_authToken.getUtf8());
        const bool ok = HttpRequestBuilder::appendAuthorizationLine(value.getString(), header, log);
        value.secureClear();
        if (!ok) return false;
    } else {
        HttpRequestBuilder::addBasicAuth2(control, tls, header, log, monitor);
    }
    return true;
}

bool _lvHttpRequest::generateRequestHeader(bool authOnly, const StringBuffer& host, int port, bool tls,
                                           const char* authorization, HttpControl& control, _clsHttpProxyClient& proxy,
                                           StringBuffer& startLine, StringBuffer& target, StringBuffer& header,
                                           int& rqdKind, LogBase& log, ProgressMonitor* monitor) {
    LogContextExitor ctx(log, "generateRequestHeader");
    log.LogDataSb("sbHost0", host);
    LogNull quiet;

    StringBuffer lowerHost(host);
    lowerHost.toLowerCase();
    if (lowerHost.containsSubstring(HttpSpecialAuth::kCardNetworkApiHost)) {
        StringBuffer own;
        m_mimeHeader.getMimeFieldUtf8("Content-Type", own);
        own.trim2();
        own.toLowerCase();
        if (m_contentType.equalsIgnoreCase("application/xml") || own.equals("application/xml") || own.getSize() == 0) {
            log.LogInfo("Setting Content-Type to text/xml");
            m_mimeHeader.replaceMimeFieldUtf8("Content-Type", "text/xml", quiet);
            m_contentType.setString("text/xml");
        }
    }

    rqdKind = 0;
    RequestDraft draft(host, port, tls, lowerHost, target);
    startLine.clear();
    target.clear();
    header.clear();
    const bool hasBody = hasMimeBody(log);
    if (!genStartLine(authOnly, hasBody, host, port, tls, control, proxy, startLine, target, log)) return false;
    if (log.m_verboseLogging) log.LogDataSb("startLine", startLine);

    StringBuffer& hostValue = draft.hostValue;
    if (m_host.getSize()) {
        header.append3("Host: ", m_host.getString(), "\r\n");
        hostValue.setString(m_host);
        if (log.m_verboseLogging) log.LogDataSb("m_host", m_host);
    } else {
        HttpRequestBuilder::addHostHeader(host, port, header, hostValue);
        if (log.m_verboseLogging) log.LogDataSb("addHostHeader", hostValue);
    }

    StringBuffer cookieLines;
    StringBuffer cookiePath(m_path);
    cookiePath.chopAtFirstChar('?');
    HttpRequestBuilder::addCookies(control, host, tls, cookiePath.getString(), cookieLines, log, monitor);

    StringBuffer& contentTypeLine = draft.contentTypeLine;
    genContentTypeHdrLine(authOnly, contentTypeLine, draft.boundary, log);
    SocketParams sp(monitor);
    frameRequestBody(authOnly, hasBody, control, draft, sp, log);
    rqdKind = draft.kind;

    if (HttpSpecialAuth::isAmazonPayHost(lowerHost)) {
        for (const char* name :
             {"x-amz-pay-date", "x-amz-pay-host", "x-amz-pay-region", "Accept-Encoding", "Content-Encoding"})
            m_mimeHeader.removeMimeField(name, true);
    } else if (HttpSpecialAuth::isDuoSecurityHost(lowerHost)) {
        m_mimeHeader.removeMimeField("Date", true);
    }
    if (control.m_authSignature.getSizeUtf8() && HttpRequestBuilder::signatureWantsDate(control) &&
        !m_mimeHeader.hasField("Date")) {
        LumvekSysTime now;
        now.getCurrentGmt();
        StringBuffer date;
        now.getRfc822String(date);
        m_mimeHeader.addMimeField("Date", date.getString(), false, quiet);
        log.LogInfo("Auto-adding Date header for HTTP Signature..");
    }

    genHeaderSb(contentTypeLine, draft.lengthLine, cookieLines, false, header, log);

    // The body a signature covers is the one that will be sent.
    DataBuffer signedBody;
    if (HttpSpecialAuth::isAmazonPayHost(lowerHost) && rqdKind != 0)
        m_reqData.genRequestBody(rqdKind, signedBody, sp, 0, log);
    const bool special =
        HttpSpecialAuth::checkAddSpecialAuth(this, m_mimeHeader, signedBody, m_verb.getString(), m_path.getString(),
                                             host, port, tls, control, contentTypeLine, header, log);
    if (!special && !appendAuthorization(authorization, draft, control, header, log, monitor)) return false;
    HttpRequestBuilder::addBasicProxyAuth(proxy, control, header, log, monitor);

    header.trimRight2();
    header.append("\r\n\r\n");
    if (log.m_verboseLogging) {
        StringBuffer masked;
        HttpFieldText::maskForLog(header, masked);
        log.LogDataSb("finalRequestHdr", masked);
    }
    return true;
}
