// The request an application composes and hands to the HTTP component: a
// locked shell over the engine's request model, which holds what is sent
// and renders it. The object can also render the request without sending
// it, and sign its parameters with the marketplace query signature.
#pragma once

#include <cstdint>

#include "core/XString.h"
#include "frame/ClsBase.h"
#include "httpengine/HttpRequest.h"

class ClsBinData;
class ClsStringBuilder;
class DataBuffer;
class LogBase;
class StringBuffer;

class ClsHttpRequest : public ClsBase {
public:
    static constexpr int kClassNumber = 12;

    // Null when memory runs out.
    static ClsHttpRequest* createNewCls();
    ~ClsHttpRequest() override;

    // ---- Start line and content type ----
    void get_HttpVerb(XString& out);
    void put_HttpVerb(XString& verb);
    void get_Path(XString& out);
    void put_Path(XString& path);
    void get_HttpVersion(XString& out);
    void put_HttpVersion(XString& version);
    // Get: up to the first ";", trimmed.
    void get_ContentType(XString& out);
    void put_ContentType(XString& contentType);
    void get_Charset(XString& out);
    void put_Charset(XString& charset);
    bool get_SendCharset();
    void put_SendCharset(bool send);
    void get_Boundary(XString& out);
    void put_Boundary(XString& boundary);

    void UseGet();
    void UseHead();
    void UsePost();
    void UsePostMultipartForm();
    void UsePut();
    void UseUpload();
    void UseUploadPut();
    void UseDelete();
    void UseXmlHttp(XString& xml);
    void SetFromUrl(XString& url);

    // ---- Header fields ----
    // A name that is not a token, or a name or value holding CR, LF or
    // NUL, is refused and logged: such a field would split the header.
    void AddHeader(XString& name, XString& value);
    bool RemoveHeader(XString& name);
    bool GetHeaderField(XString& name, XString& out);
    bool GetHeaderName(int index, XString& out);
    bool GetHeaderValue(int index, XString& out);
    int get_NumHeaderFields();
    // Get: the Content-Type line and the fields as they are sent. Put: the
    // block replaces the fields, unless one of its fields is refused as
    // AddHeader refuses it; the fields then stay as they were.
    void get_EntireHeader(XString& out);
    void put_EntireHeader(XString& text);

    // ---- Parameters and uploads ----
    void AddParam(XString& name, XString& value);
    void RemoveParam(XString& name);
    void RemoveAllParams();
    bool GetParam(XString& name, XString& out);
    bool GetParamName(int index, XString& out);
    bool GetParamValue(int index, XString& out);
    int get_NumParams();
    bool GetUrlEncodedParams(XString& out);
    bool AddFileForUpload(XString& name, XString& localPath);
    bool AddFileForUpload2(XString& name, XString& localPath, XString& contentType);
    bool AddStringForUpload(XString& name, XString& filename, XString& text, XString& charset);
    bool AddStringForUpload2(XString& name, XString& filename, XString& text, XString& charset, XString& contentType);
    bool AddBytesForUpload(XString& name, XString& filename, DataBuffer& bytes);
    bool AddBytesForUpload2(XString& name, XString& filename, DataBuffer& bytes, XString& contentType);
    bool AddBdForUpload(XString& name, XString& filename, ClsBinData& data, XString& contentType);
    bool AddSubHeader(int index, XString& name, XString& value);

    // ---- Bodies ----
    bool LoadBodyFromString(XString& text, XString& charset);
    bool LoadBodyFromSb(ClsStringBuilder& sb, XString& charset);
    bool LoadBodyFromBytes(DataBuffer& bytes);
    bool LoadBodyFromBd(ClsBinData& data);
    bool LoadBodyFromFile(XString& path);
    bool StreamBodyFromFile(XString& path);
    // Offset and count as decimal 64-bit numbers; a count of 0 means to the
    // end of the file.
    bool StreamChunkFromFile(XString& path, XString& offset, XString& numBytes);

    // ---- Rendering and signing (ClsHttpRequestRender.cpp) ----
    // What the engine sends for this request to a host named "DOMAIN" on
    // port 80 (the text form makes every NUL of the body a space).
    bool GenerateRequestText(XString& out);
    bool GenerateRequestFile(XString& path);
    bool AddMwsSignature(XString& domain, XString& secretKey);
    // The same at a given time (Unix seconds, UTC).
    bool addMwsSignatureAt(int64_t unixTime, XString& domain, XString& secretKey, LogBase& log);

    // ---- For the HTTP component ----
    bool setFromUrlUtf8(const char* url, bool keepQueryInPath, bool clearParams, LogBase& log);
    void addParam(const char* name, const char* value);
    void AddParamInt(const char* name, int value);
    bool setHeaderFieldUtf8(const char* name, const char* value);
    bool hasHeaderField(const char* name);
    bool put_PathUtf8(const char* path);
    void AddFirefoxFields();
    // The "Cookie" field from the cookie store (a directory or "memory")
    // for the host and path; secure cookies only over a secure channel.
    // False without a directory or a jar.
    bool AddCookies(XString& cookieDir, XString& domain, XString& path, bool secureChannel);
    bool ToXml(XString& out);
    bool FromXml(XString& xml);
    void logRequest(LogBase& log);
    void get_UrlLastSet(XString& out);
    _lvHttpRequest& model() { return m_request; }

private:
    ClsHttpRequest();
    bool setHeaderField(const char* name, const char* value, LogBase& log);
    void setVerbAndType(const char* verb, const char* contentType);
    void removeBodyLengthFields();
    bool renderHeader(StringBuffer& startLine, StringBuffer& header, int& kind, LogBase& log);

    _lvHttpRequest m_request;
    XString m_urlLastSet;
};
