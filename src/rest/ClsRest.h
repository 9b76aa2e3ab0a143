// The REST client component: HTTP/1.1 spoken by the component itself over
// exactly one connection, one it opened (Connect) or one it borrows from a
// socket component (UseConnection). A request goes out in steps (the head,
// then a body), the response comes back in steps (the header, then the body
// by length, chunks, event stream or until the close).
//
// RestConnect.cpp: connecting, borrowing, the check before a request, the
// Host value. RestRequestHead.cpp: parameters, header fields, the start line
// and sending the head. RestResponse.cpp: reading the response.
// RestParts.cpp: the part tree and the bodies held in memory. RestSend.cpp:
// the send sequences, the retry on a new connection and "100 Continue".
// RestStreamSend.cpp: bodies from streams, chunked and multipart writers.
// RestFullRequest.cpp: requests with their responses.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "core/DataBuffer.h"
#include "core/StringBuffer.h"
#include "core/XString.h"
#include "core/lvParamSet.h"
#include "core/lvSecureData.h"
#include "mime/MimeHeader.h"
#include "rest/RestBodyCoding.h"
#include "rest/RestRequestPart.h"
#include "tls/_clsTls.h"

class ClsAuthAws;
class ClsAuthAzureAD;
class ClsAuthAzureSAS;
class ClsAuthAzureStorage;
class ClsAuthGoogle;
class ClsBinData;
class ClsOAuth1;
class ClsOAuth2;
class ClsSecureString;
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
class _lvIoParams;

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
    // Hands the bytes read past the last response header to conn, when it
    // is this component's connection (a protocol that takes the connection
    // over after an upgrade reads them there).
    void passReadAheadTo(Socket2& conn);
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

    // ---- Authorisation (RestAuth.cpp) ----
    void get_Authorization(XString& out);
    void put_Authorization(XString& value);
    bool SetAuthBasic(XString& username, XString& password);
    bool SetAuthBasicSecure(ClsSecureString& username, ClsSecureString& password);
    bool SetAuthAws(ClsAuthAws& provider);
    bool SetAuthAzureStorage(ClsAuthAzureStorage& provider);
    bool SetAuthAzureSas(ClsAuthAzureSAS& provider);
    bool SetAuthOAuth1(ClsOAuth1& provider, bool useQueryParams);
    bool SetAuthAzureAD(ClsAuthAzureAD& provider);
    bool SetAuthGoogle(ClsAuthGoogle& provider);
    bool SetAuthOAuth2(ClsOAuth2& provider);
    bool ClearAuth();
    // The Timestamp and Signature query parameters of a marketplace request.
    bool AddMwsSignature(XString& httpVerb, XString& uriPath, XString& domain, XString& mwsSecretKey);

    void clearAuth();
    // Whether credentials may go over the connection: TLS, an SSH tunnel, a
    // loopback host, debug mode, or "AllowInsecureBasicAuth".
    bool credentialsMayTravel() const;
    // With an AWS object attached and an AWS host: the service name and
    // region corrected to those the host names.
    void checkAwsHost(LogBase& log);
    void validateAwsService(const StringBuffer& host, LogBase& log);
    void validateAwsRegion(const StringBuffer& host, LogBase& log);
    // The body digest an attached AWS provider signs: base64 MD5 for
    // Version 2, hex SHA-256 for Version 4 (its precomputed value when set);
    // empty without one.
    void awsBodyDigest(const unsigned char* body, unsigned n, StringBuffer& out);
    // The authorisation fields of one request head; the path is as given,
    // pathCopy carries the query string.
    bool applyAuthorization(const char* verb, const char* path, const StringBuffer& pathCopy, const char* bodyDigest,
                            int64_t contentLength, LogBase& log);
    bool addAuthAws(const char* verb, const char* path, const char* query, const char* resource, const char* bodyDigest,
                    LogBase& log);
    bool addAuthAzureStorage(const char* verb, const char* pathWithQuery, int64_t contentLength, const char* bodyDigest,
                             LogBase& log);
    bool addAzureSasAuthorization(LogBase& log);
    // "Bearer " and the attached OAuth 2.0 object's token; fails for an
    // empty token or a token type other than Bearer.
    bool addOAuth2Bearer(LogBase& log);
    // Signs with the attached OAuth 1.0a object into the Authorization field,
    // or into the query parameters when so set.
    bool addOAuth1HeaderOrParams(const char* verb, const char* path, LogBase& log);

    // ---- Response (RestResponse.cpp) ----
    int ReadResponseHeader(ProgressEvent* progress);
    bool ReadRespBodyString(ProgressEvent* progress, XString& out);
    bool ReadRespSb(ClsStringBuilder& sb, ProgressEvent* progress);
    bool ReadRespBodyBinary(ProgressEvent* progress, DataBuffer& out);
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

    // ---- Parts and bodies in memory (RestParts.cpp) ----
    void get_PartSelector(XString& out);
    void put_PartSelector(XString& selector);
    bool SetMultipartBodyBinary(DataBuffer& bytes);
    bool SetMultipartBodyBd(ClsBinData& binData);
    bool SetMultipartBodyString(XString& text);
    bool SetMultipartBodySb(ClsStringBuilder& sb);
    bool SetMultipartBodyStream(ClsStream& stream);
    bool ClearAllParts();

    // The selected part, created with the parts on its path; null when
    // nothing is selected.
    RestRequestPart* getSelectedPart();
    // What the header members edit: the selected part's header, else the
    // request header.
    MimeHeader& getSelectedMimeHeader();
    void clearMultipartReq();
    bool isRequestMultipart();
    bool hasStreamingBody() const;
    bool hasIndeterminateStreamSizes() const;
    RestRequestPart::Style partStyle();
    bool partHeadersHttpStyle();
    // The whole multipart body of the parts, in memory.
    bool renderMultipartBody(DataBuffer& out, _lvIoParams& p, LogBase& log);

    // ---- Sending (RestSend.cpp, RestStreamSend.cpp) ----
    bool get_StreamNonChunked() const { return m_streamNonChunked; }
    void put_StreamNonChunked(bool on) { m_streamNonChunked = on; }
    bool get_PercentDoneOnSend() const { return m_percentDoneOnSend; }
    void put_PercentDoneOnSend(bool on) { m_percentDoneOnSend = on; }
    bool SendReqNoBody(XString& verb, XString& path, ProgressEvent* progress);
    bool SendReqBinaryBody(XString& verb, XString& path, DataBuffer& body, ProgressEvent* progress);
    bool SendReqBd(XString& verb, XString& path, ClsBinData& body, ProgressEvent* progress);
    bool SendReqStringBody(XString& verb, XString& path, XString& body, ProgressEvent* progress);
    bool SendReqSb(XString& verb, XString& path, ClsStringBuilder& body, ProgressEvent* progress);
    bool SendReqFormUrlEncoded(XString& verb, XString& path, ProgressEvent* progress);
    bool SendReqMultipart(XString& verb, XString& path, ProgressEvent* progress);
    bool SendReqStreamBody(XString& verb, XString& path, ClsStream& stream, ProgressEvent* progress);

    bool sendReqHeader(const char* verb, const char* path, const char* bodyDigest, SocketParams& sp,
                       int64_t contentLength, bool resetProgress, LogBase& log);
    // The head, the wait for "100 Continue" when asked for, and the one
    // resend on a new connection; retryTag names the three log contexts.
    // retryNum and the two numbers after it name the log contexts of the
    // three repetitions.
    bool sendHeadForBody(const char* verb, const char* path, const char* bodyDigest, SocketParams& sp,
                         int64_t contentLength, bool resetProgress, int retryNum, LogBase& log);
    bool sendReqNoBody(const char* verb, const char* path, SocketParams& sp, LogBase& log);
    bool sendReqBody(const char* verb, const char* path, bool omitCteField, bool bodyFinal, DataBuffer& body,
                     SocketParams& sp, LogBase& log);
    bool sendReqStringBody(const char* verb, const char* path, XString& body, SocketParams& sp, LogBase& log);
    bool sendReqFormUrlEncoded(const char* verb, const char* path, SocketParams& sp, LogBase& log);
    bool sendReqMultipart(const char* verb, const char* path, SocketParams& sp, LogBase& log);
    bool sendReqStreamBody(const char* verb, const char* path, ClsStream& stream, SocketParams& sp, LogBase& log);
    // Rule for repeating a failed step once on a new connection; reused:
    // a connection that was open before counts as the reason.
    bool shouldRetry(SocketParams& sp, bool reusedCounts, LogBase& log);
    void retryDisconnect(const char* tag, SocketParams& sp, LogBase& log);
    // Bytes to the connection, or to the debug capture in debug mode.
    bool sendBytes(const unsigned char* data, unsigned n, SocketParams& sp, LogBase& log);
    // One chunk of chunked transfer coding; nothing for no bytes.
    bool sendChunk(const unsigned char* data, unsigned n, SocketParams& sp, LogBase& log);
    // Exactly n bytes of the stream; a stream that ends sooner fails and
    // closes the connection, the body being short of its Content-Length.
    bool streamBodyNonChunked(ClsStream& stream, int64_t n, SocketParams& sp, LogBase& log);
    // The stream as chunks, compressed when named; no closing chunk.
    bool streamBodyChunked(ClsStream& stream, const StringBuffer& compression, SocketParams& sp, LogBase& log);
    bool streamToDataBuffer(ClsStream& stream, const StringBuffer& compression, DataBuffer& out, SocketParams& sp,
                            LogBase& log);

    // ---- Full requests (RestFullRequest.cpp) ----
    bool FullRequestNoBody(XString& verb, XString& path, ProgressEvent* progress, XString& out);
    bool FullRequestNoBodySb(XString& verb, XString& path, ClsStringBuilder& out, ProgressEvent* progress);
    bool FullRequestNoBodyBd(XString& verb, XString& path, ClsBinData& out, ProgressEvent* progress);
    bool FullRequestString(XString& verb, XString& path, XString& body, ProgressEvent* progress, XString& out);
    bool FullRequestSb(XString& verb, XString& path, ClsStringBuilder& body, ClsStringBuilder& out,
                       ProgressEvent* progress);
    bool FullRequestBinary(XString& verb, XString& path, DataBuffer& body, ProgressEvent* progress, XString& out);
    bool FullRequestBd(XString& verb, XString& path, ClsBinData& body, ClsStringBuilder& out, ProgressEvent* progress);
    bool FullRequestFormUrlEncoded(XString& verb, XString& path, ProgressEvent* progress, XString& out);
    bool FullRequestMultipart(XString& verb, XString& path, ProgressEvent* progress, XString& out);
    bool FullRequestStream(XString& verb, XString& path, ClsStream& stream, ProgressEvent* progress, XString& out);
    bool SetResponseBodyStream(int expectedStatus, bool autoSetStreamCharset, ClsStream& stream);
    bool ClearResponseBodyStream();

    bool fullRequestBody(const char* verb, const char* path, DataBuffer& body, XString& out, SocketParams& sp,
                         LogBase& log);
    bool fullRequestBodyBinaryResponse(const char* verb, const char* path, DataBuffer& body, DataBuffer& out,
                                       SocketParams& sp, LogBase& log);
    bool fullRequestGetResponse(bool isHead, XString& out, SocketParams& sp, LogBase& log);
    bool fullRequestGetBinaryResponse(DataBuffer& out, SocketParams& sp, LogBase& log);
    // The body of an answer to "Expect: 100-continue" that was not 100.
    void readExpect100ResponseBody(SocketParams& sp, LogBase& log);

    // ---- Data shared by the request and response steps ----
    // Which request header fields the next head leaves out; each send
    // sequence sets all six.
    using OmitFields = RestOmitFields;
    OmitFields m_omit;
    // The request is a HEAD: its answer carries no body whatever it says.
    bool m_headRequest = false;
    bool m_connectionReused = false;
    bool m_fullRequestInProgress = false;
    bool m_percentDoneOnSend = false;
    // The request's text image (heads, and bodies where the send sequences
    // add them).
    StringBuffer m_requestLogText;
    // Some byte of the last response arrived before its reading failed.
    bool m_responseBytesArrived = false;
    // Waiting for "100 Continue": a time-out keeps the connection.
    bool m_awaitingContinue = false;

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
    // A request's text for the log: secret query values and credential
    // fields masked.
    void logHeadForDebug(const char* tag, const StringBuffer& head, LogBase& log);
    void logMaskedPath(const char* tag, const StringBuffer& path, LogBase& log);
    // One method's frame: the path with its parameters applied, the
    // captures emptied; the caller holds the lock and the log context.
    void beginRequest(XString& path, StringBuffer& pathOut, bool fullRequest, LogBase& log);
    bool sendWithRetry(const std::function<bool()>& step, const char* tag, SocketParams& sp, LogBase& log);
    bool sendMultipartNonChunked(const char* verb, const char* path, SocketParams& sp, LogBase& log);
    bool sendMultipartChunked(const char* verb, const char* path, SocketParams& sp, LogBase& log);
    bool sendReqStreamChunked(const char* verb, const char* path, ClsStream& stream, SocketParams& sp, LogBase& log);
    bool sendReqStreamNC(const char* verb, const char* path, ClsStream& stream, int64_t size, SocketParams& sp,
                         LogBase& log);
    bool sendReqStreamNonChunked(const char* verb, const char* path, ClsStream& stream, int64_t size, SocketParams& sp,
                                 LogBase& log);
    // The full-request frame around one sender: send, read, and the one
    // resend and reread on a new connection.
    // repeatable: the request can be sent again (no body from a stream).
    bool fullRequestWith(const std::function<bool()>& send, const char* verb, bool repeatable, const char* sendTag,
                         const char* readTag, XString& out, SocketParams& sp, LogBase& log);
    // After a failed response read: the request may go out once more
    // (RFC 9110 section 9.2.2: idempotent, or nothing of the answer came).
    bool mayResend(const char* verb, SocketParams& sp, LogBase& log);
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
    std::vector<std::unique_ptr<RestRequestPart>> m_requestParts;
    StringBuffer m_partSelector;
    bool m_streamNonChunked = true;
    ClsStream* m_responseBodyStream = nullptr;  // one reference
    int m_responseStreamStatusLow = 0;
    int m_responseStreamStatusHigh = 0;
    bool m_responseStreamAutoCharset = true;
    // Reused by every chunk of a chunked body.
    DataBuffer m_chunkBuffer;
    // Basic credentials, encrypted under m_secretKey.
    lvSecureString m_basicLogin;
    lvSecureString m_basicPassword;
    DataBuffer m_secretKey;
    // Attached credential objects, one reference each.
    ClsAuthAws* m_authAws = nullptr;
    ClsAuthAzureStorage* m_authAzureStorage = nullptr;
    ClsAuthAzureSAS* m_authAzureSas = nullptr;
    ClsOAuth1* m_authOAuth1 = nullptr;
    ClsAuthAzureAD* m_authAzureAD = nullptr;
    ClsAuthGoogle* m_authGoogle = nullptr;
    ClsOAuth2* m_authOAuth2 = nullptr;
    bool m_oauth1UseQueryParams = false;
};
