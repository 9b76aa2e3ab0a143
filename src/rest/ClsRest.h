// The REST client component: HTTP/1.1 spoken by the component itself over
// exactly one connection, one it opened (Connect) or one it borrows from a
// socket component (UseConnection). A request goes out in steps (the head,
// then a body), the response comes back in steps (the header, then the body
// by length, chunks, event stream or until the close).
//
// RestConnect.cpp: connecting, borrowing, the check before a request, the
// Host value. RestRequestHead.cpp: parameters, header fields, the start line
// and sending the head. RestResponse.cpp: reading the response.
#pragma once

#include <cstdint>
#include <memory>

#include "core/DataBuffer.h"
#include "core/StringBuffer.h"
#include "core/XString.h"
#include "core/lvParamSet.h"
#include "mime/MimeHeader.h"
#include "tls/_clsTls.h"

class ClsBinData;
class ClsSocket;
class ClsStream;
class ClsStringBuilder;
class ClsUrl;
class HttpResponseHeader;
class LogBase;
class ProgressEvent;
class ProgressMonitor;
class Socket2;
class SocketParams;
class TlsSavedSession;

class ClsRest : public _clsTls {
public:
    static constexpr int kClassNumber = 41;
    // The Host value of a request built in debug mode with no connection.
    static constexpr const char* kDebugPlaceholderHost = "domain.com";
    // Received per piece; a body to a stream is never held whole.
    static constexpr unsigned kReceivePiece = 4096;

    static ClsRest* createNewCls();
    ~ClsRest() override;

    // ---- Properties ----
    bool get_DebugMode() const { return m_debugMode; }
    void put_DebugMode(bool on) { m_debugMode = on; }
    int get_IdleTimeoutMs() const { return static_cast<int>(m_idleTimeoutMs); }
    void put_IdleTimeoutMs(int ms) { m_idleTimeoutMs = static_cast<unsigned>(ms); }
    bool get_AllowHeaderQB() const { return m_allowHeaderQB; }
    void put_AllowHeaderQB(bool on) { m_allowHeaderQB = on; }
    bool get_AllowHeaderFolding() const { return m_allowHeaderFolding; }
    void put_AllowHeaderFolding(bool on) { m_allowHeaderFolding = on; }
    void get_Host(XString& out);
    void put_Host(XString& host);
    void get_LastRequestStartLine(XString& out);
    void get_LastRequestHeader(XString& out);
    int get_ResponseStatusCode() const { return m_responseStatusCode; }
    void get_ResponseStatusText(XString& out);
    void get_ResponseHeader(XString& out);
    int get_NumResponseHeaders();

    // ---- Connection (RestConnect.cpp) ----
    bool Connect(XString& host, int port, bool tls, bool autoReconnect, ProgressEvent* progress);
    bool Disconnect(int maxWaitMs, ProgressEvent* progress);
    bool UseConnection(ClsSocket& socket, bool autoReconnect);
    bool GetLastDebugRequest(ClsBinData& binData);

    bool restConnect(XString& host, int port, bool tls, bool autoReconnect, ProgressEvent* progress, LogBase& log);
    bool useConnection(ClsSocket& socket, bool autoReconnect, LogBase& log);
    bool checkEstablishConnection(SocketParams& sp, LogBase& log);
    bool disconnect(int maxWaitMs, SocketParams& sp, LogBase& log);
    // The connection with one more reference for the caller, or null.
    Socket2* getSocket2(LogBase& log);
    bool setHostHeaderIfNeeded(StringBuffer& hostOut, LogBase& log);
    void checkPathWarning(const StringBuffer& path, LogBase& log);
    bool getLastDebugRequest(DataBuffer& out);

    // ---- Request head (RestRequestHead.cpp) ----
    bool AddHeader(XString& name, XString& value);
    bool RemoveHeader(XString& name);
    bool ClearAllHeaders();
    bool AddPathParam(XString& name, XString& value);
    bool ClearAllPathParams();
    bool AddQueryParam(XString& name, XString& value);
    bool AddQueryParamSb(XString& name, ClsStringBuilder& value);
    bool AddQueryParams(XString& queryString);
    bool RemoveQueryParam(XString& name);
    bool ClearAllQueryParams();

    bool addHeader(const char* name, const char* value, bool allowDuplicate, LogBase& log);
    bool addQueryParam(const char* name, const char* value, bool allowDuplicate, LogBase& log);
    bool getHeaderField(const char* name, StringBuffer& out, LogBase& log);
    bool setHeaderField(const char* name, const char* value, LogBase& log);
    void addQueryParams(StringBuffer& path, LogBase& log);
    // The path with every path parameter's name replaced by its value,
    // percent-encoded as one path segment.
    void applyPathParams(StringBuffer& path);
    bool constructStartLine(const char* verb, const StringBuffer& path, StringBuffer& out, LogBase& log);
    bool constructRequestHeader(StringBuffer& out, LogBase& log);
    bool sendReqHeader2(const char* verb, const char* path, const char* bodyDigest, SocketParams& sp,
                        int64_t contentLength, bool resetProgress, LogBase& log);
    bool requestHasExpect(LogBase& log);

    // ---- Response (RestResponse.cpp) ----
    int ReadResponseHeader(ProgressEvent* progress);
    bool ReadRespBodyString(XString& out, ProgressEvent* progress);
    bool ReadRespSb(ClsStringBuilder& sb, ProgressEvent* progress);
    bool ReadRespBodyBinary(DataBuffer& out, ProgressEvent* progress);
    bool ReadRespBd(ClsBinData& binData, ProgressEvent* progress);
    bool ReadRespBodyStream(ClsStream& stream, bool autoSetStreamCharset, ProgressEvent* progress);
    bool ResponseHdrByName(XString& name, XString& out);
    bool ResponseHdrName(int index, XString& out);
    bool ResponseHdrValue(int index, XString& out);
    // A new URL component the caller owns, or null.
    ClsUrl* RedirectUrl();

    int readResponseHeader(SocketParams& sp, LogBase& log);
    // headRequest: the answer to a HEAD request has no body.
    bool readResponseBody(DataBuffer& out, ClsStream* stream, SocketParams& sp, LogBase& log);
    bool readEventStream(ClsStream& stream, SocketParams& sp, LogBase& log);
    bool readEventStreamToCallbacks(SocketParams& sp, LogBase& log);
    int64_t getContentLength(LogBase& log);
    bool getResponseCharset(StringBuffer& out, LogBase& log);
    bool responseBytesToString(DataBuffer& bytes, XString& out, LogBase& log);
    bool readRespBodyString(XString& out, ProgressMonitor* pm, LogBase& log);
    bool readResponseToStream(ClsStream& stream, bool autoSetStreamCharset, SocketParams& sp, LogBase& log);
    bool responseHdrByName(const char* name, StringBuffer& out, LogBase& log);
    bool hasConnectionClose(LogBase& log);
    void checkToCloseConnection(SocketParams& sp, LogBase& log);

    // ---- Data shared by the request and response steps ----
    // Which request header fields the next head leaves out; each send
    // sequence sets all six.
    struct OmitFields {
        bool contentLength = false;
        bool contentType = false;
        bool expect = false;
        bool transferEncoding = false;
        bool contentEncoding = false;
        bool contentTransferEncoding = false;
        void setAll(bool on) {
            contentLength = contentType = expect = transferEncoding = contentEncoding = contentTransferEncoding = on;
        }
    };
    OmitFields m_omit;
    // The request is a HEAD: its answer carries no body whatever it says.
    bool m_headRequest = false;
    bool m_connectionReused = false;
    bool m_fullRequestInProgress = false;
    bool m_percentDoneOnSend = false;
    // The request's text image (heads, and bodies where the send sequences
    // add them).
    StringBuffer m_requestLogText;

private:
    ClsRest();
    // Drops the connection; bytes read ahead go back to a connection that
    // lives on with a borrowed socket component.
    void releaseConnection();
    // Takes conn (with its reference) as the connection, and the bytes its
    // socket component had read ahead.
    void adoptConnection(Socket2* conn);
    bool connectOwn(SocketParams& sp, LogBase& log);
    void noteBorrowedProxy();
    void logHeadForDebug(const StringBuffer& head, LogBase& log);
    bool readBodyFramed(DataBuffer& out, ClsStream* stream, SocketParams& sp, LogBase& log);
    bool readEventsTo(ClsStream* stream, SocketParams& sp, LogBase& log);

    bool m_debugMode = false;
    DataBuffer m_debugRequest;
    StringBuffer m_connectHost;
    unsigned m_connectPort = 443;
    bool m_connectTls = true;
    bool m_autoReconnect = false;
    std::unique_ptr<TlsSavedSession> m_tlsSession;
    bool m_allowHeaderQB = true;
    bool m_allowHeaderFolding = true;
    ClsSocket* m_socketComponent = nullptr;  // one reference
    Socket2* m_connection = nullptr;         // one reference
    bool m_viaHttpProxy = false;
    unsigned m_idleTimeoutMs = 30000;
    // Received beyond what a read consumed: the start of the next read.
    DataBuffer m_readAhead;
    _lvParamSet m_queryParams;
    _lvParamSet m_pathParams;
    MimeHeader m_requestHeader;
    std::unique_ptr<HttpResponseHeader> m_responseHeader;
    int m_responseStatusCode = -1;
    StringBuffer m_responseStatusText;
    StringBuffer m_lastRequestStartLine;
    StringBuffer m_lastRequestHeader;
};
