// One reference-counted keep-alive HTTP/1.1 connection to one host, port and
// TLS flag, direct, through an HTTP proxy or through its CONNECT tunnel. It
// opens (or reuses) its socket, sends a rendered request, reads the response
// and decides whether the socket can carry the next one; it keeps the
// pending authorization answer and the TLS session for resumption. The pool
// finds it by its target and ages it by its last use. A request's state is
// an HttpExchange and HttpRequestLoop takes it from pass to pass; the
// entry points for full requests, quick requests and downloads stay here.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/DataBuffer.h"
#include "core/RefCountedObject.h"
#include "core/StringBuffer.h"
#include "core/XString.h"
#include "httpengine/HttpResponseReader.h"
#include "net/ConnectionLayers.h"
#include "net/LoggedSocket2.h"
#include "net/SocketParams.h"
#include "net/_clsProxyClients.h"

class HttpAuthChallenge;
class HttpConnPool;
class HttpConnectionRc;
class HttpControl;
class HttpRequestData;
class HttpResult;
class LogBase;
class LumvekSSPI;
class LumvekSysTime;
class ProgressMonitor;
class UrlObject;
class _clsTcp;
class _lvHttpRequest;
class _lvOutput;

// Hands out connections for URLs: parses the URL, takes a login found in it
// into the settings and asks the pool. The HTTP component provides its own.
class HttpConnectionSource {
public:
    virtual ~HttpConnectionSource() {}
    // One reference for the caller; null when the URL is invalid or no
    // connection can be made.
    virtual HttpConnectionRc* getHttpConnectionRcByUrl(const char* urlText, UrlObject& url, bool forceNew,
                                                       LogBase& log) = 0;
};

// The engine's own form: the pool, the settings and the proxy settings.
class PooledConnectionSource : public HttpConnectionSource {
public:
    PooledConnectionSource(HttpConnPool& pool, HttpControl& control, _clsTcp& settings)
        : m_pool(pool), m_control(control), m_settings(settings) {}
    HttpConnectionRc* getHttpConnectionRcByUrl(const char* urlText, UrlObject& url, bool forceNew,
                                               LogBase& log) override;

private:
    HttpConnPool& m_pool;
    HttpControl& m_control;
    _clsTcp& m_settings;
};

class HttpConnectionRc : public RefCountedObject,
                         public _clsHttpProxyClient,
                         public SocketDataReceiver,
                         private HttpByteSource {
public:
    static constexpr uint32_t kValidWord = 0x7A41C3E5;

    // A new object with no reference; null when memory runs out.
    static HttpConnectionRc* createNewObject();
    ~HttpConnectionRc() override;
    HttpConnectionRc(const HttpConnectionRc&) = delete;
    HttpConnectionRc& operator=(const HttpConnectionRc&) = delete;

    bool isValidHttpConn() const { return m_validity == kValidWord; }

    // The pool's key: where the connection goes and through which proxy.
    void setTarget(const StringBuffer& host, int port, bool tls, const StringBuffer& proxyHost, int proxyPort);
    const StringBuffer& getHost() const { return m_host; }
    int getPort() const { return m_port; }
    // True when no socket is open.
    bool isNonConnectedHttp(LogBase& log);
    void setSessionLogFilename(XString& path);
    void put_BandwidthThrottleUp(int bytesPerSec) { m_throttleUp = bytesPerSec; }
    void put_BandwidthThrottleDown(int bytesPerSec) { m_throttleDown = bytesPerSec; }

    // ---- The connection's steps of an exchange (HttpConnectionRc.cpp) ----
    bool openHttpConnection(HttpControl& control, _clsTcp& settings, const StringBuffer& host, int port, bool tls,
                            bool ipv6Literal, SocketParams& sp, LogBase& log);
    bool sendRequestHeader(const StringBuffer& header, unsigned timeoutMs, SocketParams& sp, _clsTcp& settings,
                           LogBase& log);
    bool sendRequestBody(bool skip, int rqdType, HttpRequestData* data, unsigned timeoutMs, SocketParams& sp,
                         _clsTcp& settings, LogBase& log);
    // alreadyReceived (may be null) is consumed first; what follows the
    // header stays pending for the body.
    bool readResponseHeader(HttpControl& control, DataBuffer* alreadyReceived, DataBuffer& headerOut, SocketParams& sp,
                            LogBase& log);
    // The body of the response in result to out (memory or file), or
    // dropped when discarding. headRequest: no body whatever the header
    // says.
    bool readResponseBody(HttpControl& control, HttpResult& result, bool headRequest, _lvOutput* out, bool toMemory,
                          bool discard, SocketParams& sp, LogBase& log);
    // Closes after the response when it asked for that, its body was
    // framed by the close, or bytes beyond it arrived.
    void checkCloseConnection(bool force, HttpControl& control, HttpResult& result, ProgressMonitor* monitor,
                              LogBase& log);
    void cleanCloseHttpConnection(bool graceful, unsigned timeoutMs, ProgressMonitor* monitor, LogBase& log);
    void quickCloseHttpConnection(ProgressMonitor* monitor, LogBase& log, bool abrupt);

    static void fireHttpBeginSend(ProgressMonitor* monitor);
    static void fireHttpEndSend(bool success, ProgressMonitor* monitor);
    static void fireHttpBeginReceive(ProgressMonitor* monitor);
    static void fireHttpEndReceive(bool success, ProgressMonitor* monitor);
    // Whether the redirect may go ahead.
    static bool fireHttpRedirect(ProgressMonitor* monitor, const char* originalUrl, const char* location,
                                 const char* redirectUrl);

    // SocketDataReceiver: bytes the server sent while the body went out.
    bool handleReceivedData(const unsigned char* data, unsigned count, bool& abort, SocketParams& sp,
                            LogBase& log) override;

    // ---- After the exchange (HttpResponseProcess.cpp) ----
    bool checkSaveCookies(HttpResult& result, HttpControl& control, LogBase& log, ProgressMonitor* monitor);
    bool checkRequiredContentType(HttpControl& control, HttpResult& result, ProgressMonitor* monitor, LogBase& log);
    // Undoes a gzip Content-Encoding of the body (or of the streamed file);
    // the decoded bytes count against MaxResponseSize.
    static bool checkUngzipResponse(HttpControl& control, DataBuffer& body, HttpResult& result,
                                    ProgressMonitor* monitor, LogBase& log);
    // The gzip file from offset on decoded in place, at most maxSize bytes
    // of it (0: no limit).
    static bool unGzipFileInPlace(const char* path, int64_t offset, uint64_t maxSize, ProgressMonitor* monitor,
                                  LogBase& log);
    static void logOverMaxResponseSize(uint64_t maxSize, LogBase& log);
    // Whether the file's bytes at offset begin with the gzip magic.
    static bool fileBeginsGzip(const char* path, int64_t offset);
    static void cvRespBodyToUf8_careful(DataBuffer& body, HttpResult& result, StringBuffer& text, LogBase& log);

    // ---- The web cache (HttpCacheRules.cpp) ----
    static bool checkHttpCache(const char* url, HttpControl& control, StringBuffer& headerOut, DataBuffer& bodyOut,
                               bool& expired, StringBuffer& etagOut, LumvekSysTime& expiryOut, LogBase& log);
    static void calcExpireDateTime(HttpControl& control, HttpResult& result, LumvekSysTime& expiry, LogBase& log);
    // requestHadAuthorization: answers to such requests are never stored.
    static bool updateNewCache(HttpControl& control, HttpResult& result, const DataBuffer& body, const char* url,
                               bool requestHadAuthorization, LogBase& log);

    // ---- Full requests (HttpFullRequest.cpp) ----
    static bool a_synchronousRequest(HttpConnPool& pool, HttpControl& control, _clsTcp& settings,
                                     const StringBuffer& host, int port, bool tls, bool ipv6Literal,
                                     _lvHttpRequest& request, HttpResult& result, DataBuffer& responseBody,
                                     SocketParams& sp, LogBase& log);
    // Owns one reference of conn.
    static bool a_synchronousRequestTry(HttpConnectionRc* conn, HttpConnPool& pool, HttpControl& control,
                                        _clsTcp& settings, const StringBuffer& host, int port, bool tls,
                                        bool ipv6Literal, _lvHttpRequest& request, HttpResult& result,
                                        DataBuffer& responseBody, bool& lostConnection, SocketParams& sp, LogBase& log);

    // ---- Quick requests and downloads (HttpQuickRequest.cpp) ----
    static bool a_quickReq(HttpConnectionSource& source, const char* url, const char* verb, HttpControl& control,
                           _clsTcp& settings, DataBuffer& body, HttpResult& result, SocketParams& sp, LogBase& log);
    static bool a_quickReqToUtf8(HttpConnectionSource& source, const char* url, const char* verb, HttpControl& control,
                                 _clsTcp& settings, StringBuffer& text, HttpResult& result, SocketParams& sp,
                                 LogBase& log);
    bool httpDownloadFile(UrlObject& url, HttpControl& control, _clsTcp& settings, const char* localPath, bool append,
                          bool resume, HttpResult& result, DataBuffer& errorBody, int64_t& bytesReceived,
                          SocketParams& sp, LogBase& log);
    static bool a_httpDownload(HttpConnectionSource& source, const char* url, HttpControl& control, _clsTcp& settings,
                               const char* localPath, bool append, bool resume, HttpResult& result,
                               DataBuffer& errorBody, int64_t& bytesReceived, SocketParams& sp, LogBase& log);
    static bool checkUngzipDownloadedFile(const char* localPath, int64_t initialSize, uint64_t maxSize,
                                          HttpResult& result, ProgressMonitor* monitor, LogBase& log);

    // The value answering the 401 challenge in result: Digest, NTLM (first
    // or second leg) or Basic. False, logged, for anything else.
    bool computeAuthorization(const char* uri, const char* verb, HttpResult& result, HttpControl& control,
                              bool secondLeg, StringBuffer& out, ProgressMonitor* monitor, LogBase& log);
#ifdef _WIN32
    // NTLM with the logged-on user, Negotiate or Kerberos through the
    // system's package; the context lives from the first leg to the second.
    bool answerSspi(const char* scheme, HttpControl& control, XString& password,
                    const std::vector<HttpAuthChallenge>& challenges, bool secondLeg, StringBuffer& out, LogBase& log);
    std::shared_ptr<LumvekSSPI> m_sspi;
#endif

    StringBuffer m_host;
    int m_port = 80;
    bool m_tls = false;
    bool m_connectTunnel = false;
    StringBuffer m_proxyHost;
    int m_proxyPort = 0;
    // Millisecond tick of the last use; 0 before the first.
    uint32_t m_lastUsedTicks = 0;
    // The authorization answer to send with the next request.
    StringBuffer m_pendingAuth;
    // The session kept for resumption, owned; it outlives closes, as does
    // the host it belongs to (m_host is cleared by every close).
    std::unique_ptr<TlsSavedSession> m_tlsSession;
    StringBuffer m_tlsSessionHost;
    XString m_sessionLogFilename;
    bool m_readHeaderFailed = false;
    bool m_sendFailed = false;
    // The current exchange opened a new socket.
    bool m_openedNew = false;

    // A reused connection that failed on its first bytes: the server had
    // closed it while it sat in the pool.
    bool lostKeepAlive() const { return !m_openedNew && (m_readHeaderFailed || m_sendFailed); }

private:
    // The exchange reads the bytes that arrived while its body went out and
    // the final header through the connection's own reader.
    friend class HttpExchange;
    HttpConnectionRc();

    // HttpByteSource over the socket.
    bool receiveSome(DataBuffer& into, unsigned maxBytes, unsigned timeoutMs, bool& closed, SocketParams& sp,
                     LogBase& log) override;
    // The header of the final response (1xx answers skipped) into result.
    bool receiveFinalHeader(HttpControl& control, HttpResult& result, bool& cookiesSaved, ProgressMonitor* monitor,
                            SocketParams& sp, LogBase& log);
    void reportStatus(HttpResult& result, ProgressMonitor* monitor, LogBase& log);

    uint32_t m_validity = kValidWord;
    LoggedSocket2 m_socket;
    // Bytes received beyond what the last read consumed.
    DataBuffer m_pending;
    DataBuffer m_receivedWhileSending;
    // The last body read ended at the close (or left bytes beyond it).
    bool m_mustClose = false;
    // The server asked for a client certificate when this connection was
    // opened: a request that reuses it reports that too.
    bool m_certRequested = false;
    int m_throttleUp = 0;
    int m_throttleDown = 0;
};
