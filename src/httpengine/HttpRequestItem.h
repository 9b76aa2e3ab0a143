// One parameter or upload part of a request: its bytes (or the local file
// they are streamed from), its form-data name and file name, its content
// type and its own part header fields.
#pragma once

#include <cstdint>

#include "core/DataBuffer.h"
#include "core/LumvekObject.h"
#include "core/StringBuffer.h"
#include "core/XString.h"
#include "mime/MimeHeader.h"

class LogBase;
class SocketParams;
class _lvOutput;

class HttpRequestItem : public LumvekObject {
public:
    HttpRequestItem();
    ~HttpRequestItem() override;
    HttpRequestItem(const HttpRequestItem&) = delete;
    HttpRequestItem& operator=(const HttpRequestItem&) = delete;

    // Null when memory runs out.
    static HttpRequestItem* createNewObject();

    bool streamingDataFromFilesystem() const;
    // A streamed item's file becomes its bytes (the result); streaming
    // stops in every case.
    bool loadDataFromFileIfNecessary(LogBase& log);

    // For progress: the file's size or the bytes held.
    int64_t getApproxDataSize64(LogBase* log, bool& ok);
    // What sendDataToOutput writes: the file's size, or the bytes held in
    // the transfer encoding ("base64": MIME lines of 76; "quoted-printable").
    int64_t getExactDataSize64(const StringBuffer& transferEncoding, LogBase& log, bool& ok);
    // Writes the content; sent grows by the unencoded byte count. A
    // streamed file whose size was counted must still have that size, and
    // exactly that many bytes are copied.
    bool sendDataToOutput(const StringBuffer& transferEncoding, _lvOutput& out, LogBase& log, SocketParams& sp,
                          long long& sent);
    // A parameter's text converted from UTF-8 to the charset ("" and "ansi":
    // the ANSI code page). False for an upload part.
    bool getHttpItemTextBody(const StringBuffer& charset, StringBuffer& out, LogBase& log);

    DataBuffer m_data;
    StringBuffer m_contentType;
    bool m_streamFromFile = false;
    XString m_filename;
    XString m_name;
    MimeHeader m_subHeader;
    bool m_isParam = false;
    bool m_nameOnly = false;
    // The file size the last counting pass of a multipart body found, -1
    // when none: the body sent must match the length announced.
    int64_t m_countedSize = -1;

private:
    bool encodeForTransfer(const StringBuffer& transferEncoding, StringBuffer& out) const;
};
