// One HTTP request before it is written: verb, path, version, charset,
// content type, an explicit Host, the other header fields and the request
// data. Built and used by one caller; never copied.
#pragma once

#include <cstdint>

#include "core/DataBuffer.h"
#include "core/LumvekObject.h"
#include "core/StringBuffer.h"
#include "core/XString.h"
#include "httpengine/HttpRequestData.h"
#include "mime/MimeHeader.h"

class ClsXml;
class HttpControl;
class LogBase;
class ProgressMonitor;
class SocketParams;
class UrlObject;
class _clsHttpProxyClient;

class _lvHttpRequest : public LumvekObject {
public:
    _lvHttpRequest();
    ~_lvHttpRequest() override;
    _lvHttpRequest(const _lvHttpRequest&) = delete;
    _lvHttpRequest& operator=(const _lvHttpRequest&) = delete;

    // ---- Start line ----
    // Trimmed; empty means "GET". A verb that is not a token is refused.
    bool setRequestVerb(const char* verb);
    void getRequestVerb(StringBuffer& out) const;
    bool isHeadRequest() const;
    void setHttpVersion(const char* version);
    const StringBuffer& get_HttpVersion() const { return m_httpVersion; }
    // Trimmed; empty becomes "/", a leading backslash turns every backslash
    // into "/", and a missing leading "/" is added. A CR, LF or NUL is
    // refused (the path stays).
    bool setPathUtf8(const char* path);
    void getPathUtf8(StringBuffer& out) const { out.append(m_path); }

    void put_Charset(const char* charset) { m_charset.setString(charset); }
    void get_Charset(XString& out) const { out.setFromUtf8(m_charset.getString()); }
    void put_SendCharset(bool send) { m_sendCharset = send; }
    bool get_SendCharset() const { return m_sendCharset; }
    void setAltBody(const char* text);
    void setAltBody(const DataBuffer& bytes);
    bool isMultipartFormData() const { return m_contentType.containsSubstringNoCase("multipart/form-data"); }
    bool isContentType(const char* type) const { return type && m_contentType.equalsIgnoreCase(type); }
    int get_NumParams() const { return m_reqData.getNumParams(); }
    void removeAllParams() { m_reqData.removeAllParams(); }

    // ---- Header fields ----
    // Host and Content-Type go to their own fields, Content-Length is
    // ignored. An empty value removes the field unless allowEmpty. False
    // for a name that is not a token or a value holding CR, LF or NUL.
    bool setHeaderFieldUtf8(const char* name, const char* value, bool allowEmpty);
    void getHeaderFieldUtf8(const char* name, StringBuffer& out) const;
    bool hasHeaderField(const char* name) const;
    void removeHeaderField(const char* name);
    int get_NumHeaderFields() const { return m_mimeHeader.getNumFields(); }
    bool getHeaderName(int index, XString& out) const;
    bool getHeaderValue(int index, XString& out) const;
    void setHeaderX(XString& text, LogBase& log);

    // ---- Parameters and uploads ----
    void addRequestDataUtf8(const char* name, const char* value);
    void removeRequestDataUtf8(const char* name);
    bool getParamUtf8(const char* name, XString& out, LogBase& log) const;
    bool getParam(XString& name, XString& out, LogBase& log) const;
    bool getParamName(int index, XString& out) const;
    bool getParamValue(int index, XString& out, LogBase& log) const;
    bool getUrlEncodedParams(StringBuffer& out, LogBase& log);
    bool addUploadFile(const char* name, const char* localPath, const char* contentType, LogBase& log);
    bool addUploadBytes(const char* name, const char* filename, const DataBuffer& bytes, const char* contentType,
                        LogBase& log);
    bool addUploadString(const char* name, const char* filename, const char* utf8Text, const char* charset,
                         const char* contentType, LogBase& log);
    bool setFromFullUrlUtf8(const char* url, bool keepQueryInPath, bool clearParams, LogBase& log);
    bool loadBodyFromString(XString& text, XString& charset, LogBase& log);

    // ---- Requests built from a body (HttpRequestBuild.cpp) ----
    bool buildTextRequest(const char* verb, UrlObject& url, XString& text, XString& charset, XString& contentType,
                          bool md5, bool gzip, LogBase& log);
    // Without gzip the body borrows bytes: they must stay as they are until
    // the request has been sent.
    bool buildBinaryRequest(const char* verb, UrlObject& url, const char* filePath, DataBuffer& bytes,
                            XString& contentType, bool md5, bool gzip, LogBase& log);
    // The Content-MD5 value: base64 of the MD5 of the bytes.
    static void digestMd5ToBase64(const DataBuffer& bytes, StringBuffer& out);
    // A Digest Authorization is never replayed on the next request.
    void checkRemoveDigestAuthHeader(LogBase& log);

    // ---- The header on the wire (HttpRequestHeader.cpp) ----
    // The start line (with CRLF), the target as written in it, the header
    // block ending with the blank line, and the body kind (0 none,
    // 1 multipart/form-data, 2 parameters, 3 body file, 4 raw body, 5 other
    // multipart). authOnly: the body-less first pass of NTLM. authorization:
    // a value computed by the caller, or null. False only when an OAuth
    // 1.0a or signature value cannot be made.
    bool generateRequestHeader(bool authOnly, const StringBuffer& host, int port, bool tls, const char* authorization,
                               HttpControl& control, _clsHttpProxyClient& proxy, StringBuffer& startLine,
                               StringBuffer& target, StringBuffer& header, int& rqdKind, LogBase& log,
                               ProgressMonitor* monitor);
    bool hasMimeBody(LogBase& log);
    int getRqdType(bool authOnly, LogBase& log);
    bool genStartLine(bool authOnly, bool hasBody, const StringBuffer& host, int port, bool tls, HttpControl& control,
                      _clsHttpProxyClient& proxy, StringBuffer& startLine, StringBuffer& target, LogBase& log);
    void genContentTypeHdrLine(bool authOnly, StringBuffer& line, StringBuffer& boundary, LogBase& log);
    void genHeaderSb(const StringBuffer& contentTypeLine, const StringBuffer& contentLengthLine,
                     const StringBuffer& cookieLines, bool expect, StringBuffer& out, LogBase& log);
    // The Content-Type line and the fields, for display.
    void genHeaderX(bool authOnly, XString& out, LogBase& log);

    // ---- Saved form and log (HttpRequestXml.cpp) ----
    bool toXml(ClsXml& node, LogBase& log, bool unused);
    bool fromXml(ClsXml& node, LogBase& log);
    void logRequest(LogBase& log);

    StringBuffer m_verb;
    StringBuffer m_httpVersion;
    StringBuffer m_path;
    StringBuffer m_boundary;
    StringBuffer m_charset;
    bool m_sendCharset = false;
    bool m_alwaysSendContentType = false;
    StringBuffer m_contentType;
    StringBuffer m_host;
    MimeHeader m_mimeHeader;
    HttpRequestData m_reqData;

private:
    // What the header's parts share while it is made.
    struct RequestDraft {
        RequestDraft(const StringBuffer& h, int p, bool t, const StringBuffer& lower, const StringBuffer& tgt)
            : host(h), port(p), tls(t), lowerHost(lower), target(tgt) {}
        const StringBuffer& host;
        int port;
        bool tls;
        const StringBuffer& lowerHost;
        const StringBuffer& target;
        StringBuffer hostValue;
        StringBuffer contentTypeLine;
        StringBuffer boundary;
        // The body's kind (as generateRequestHeader reports it), its length
        // and line, and its SHA-256 when OAuth 1.0a signs it.
        int kind = 0;
        int64_t contentLength = 0;
        StringBuffer lengthLine;
        DataBuffer bodyHash;
    };
    void frameRequestBody(bool authOnly, bool hasBody, HttpControl& control, RequestDraft& draft, SocketParams& sp,
                          LogBase& log);
    // The Authorization line the settings ask for; false when a signed
    // value cannot be made.
    bool appendAuthorization(const char* authorization, const RequestDraft& draft, HttpControl& control,
                             StringBuffer& header, LogBase& log, ProgressMonitor* monitor);
    bool appendUpload(const char* name, const char* filename, const DataBuffer* bytes, const char* contentType,
                      bool streamed);
    void setPathFromUrl(UrlObject& url);
};
