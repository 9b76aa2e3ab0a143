// The data of one request: its parameters and upload parts (one list), a
// raw body in memory, or a range of a file whose bytes form the body; and
// what renders them as body bytes (HttpRequestBody.cpp).
//
// Body kinds: 1 multipart/form-data, 2 url-encoded parameters, 3 the body
// file, 4 the raw body, 5 another multipart type.
#pragma once

#include <cstdint>

#include "core/DataBuffer.h"
#include "core/ExtPtrArray.h"
#include "core/StringBuffer.h"
#include "core/XString.h"

class HttpRequestItem;
class LogBase;
class SocketParams;
class _lvOutput;
class _lvParamSet;

class HttpRequestData {
public:
    HttpRequestData();
    virtual ~HttpRequestData();
    HttpRequestData(const HttpRequestData&) = delete;
    HttpRequestData& operator=(const HttpRequestData&) = delete;

    // ---- Items (HttpRequestData.cpp) ----
    // Takes ownership.
    bool addRequestItem(HttpRequestItem* item);
    void addRequestParamUtf8(const StringBuffer& name, const StringBuffer& value, bool allowDuplicates, bool nameOnly);
    // The first item whose name equals exactly.
    void removeRequestParamUtf8(const char* name);
    void removeAllParams();
    int getNumParams() const { return m_items.getSize(); }
    HttpRequestItem* getHttpRequestItem(int index) const;
    bool getParamNameUtf8(int index, StringBuffer& out) const;
    // A streamed item's value is its file; an unreadable file gives false.
    bool getParamValueUtf8(int index, StringBuffer& out, LogBase& log) const;
    bool getParamUtf8(int index, StringBuffer& name, StringBuffer& value, LogBase& log) const;
    // The first item whose name equals ignoring case.
    bool getParamByNameUtf8(const char* name, StringBuffer& value, LogBase& log) const;
    bool setSubHeaderFieldUtf8(int index, const char* name, const char* value, bool allowEmpty, LogBase& log);
    bool copyToParamSet(_lvParamSet& out, LogBase& log) const;

    // ---- The body file ----
    // The bytes a body file sends: from the offset, the length, or to the
    // end when the length is 0. False when the file cannot be sized or the
    // range does not lie inside it. Every renderer, size and sender uses
    // this one range.
    bool getBodyFileRange(int64_t& offset, int64_t& length, LogBase& log);

    // ---- Renderings (HttpRequestBody.cpp) ----
    // Url-encoded: names and values percent-encoded in the charset (a space
    // in a name as "+"), pairs joined by "&".
    bool getEncodedData2(StringBuffer& out, const char* charset, LogBase& log);
    // name=value pairs joined by "&", converted but not encoded.
    bool getNameValueData(StringBuffer& out, const char* charset, LogBase& log);
    // The multipart body into out, or only counted when out is null (the
    // count is m_computedBodySize). Null charset or boundary: the
    // remembered one.
    bool genMultipartFormData(const char* charset, const char* boundary, _lvOutput* out, SocketParams& sp,
                              unsigned unused, LogBase& log);
    bool genRequestBody(int kind, DataBuffer& out, SocketParams& sp, unsigned unused, LogBase& log);
    bool genRequestBodyOut(int kind, _lvOutput& out, SocketParams& sp, unsigned unused, LogBase& log);
    int64_t computeApproxRequestDataSize(int kind, LogBase& log);
    int64_t computeApproxMultipartFormDataSize(LogBase& log);
    static bool addContentTypeHeader(HttpRequestItem& item, StringBuffer& out, LogBase& log);

    DataBuffer m_altBody;
    XString m_bodyFilePath;
    int64_t m_bodyFileOffset = 0;
    int64_t m_bodyFileLength = 0;
    ExtPtrArray m_items;  // HttpRequestItem, owned
    StringBuffer m_mpCharset;
    StringBuffer m_mpBoundary;
    StringBuffer m_encodedParams;
    int64_t m_computedBodySize = 0;

private:
    bool renderParams(StringBuffer& out, const char* charset, bool encode, LogBase& log);
    // charsetText: the remembered charset, trimmed and lower case.
    bool writeMultipart(const StringBuffer& charsetText, _lvOutput* out, SocketParams& sp, LogBase& log);
    bool writeBodyFile(_lvOutput& out, SocketParams& sp, LogBase& log);
};
