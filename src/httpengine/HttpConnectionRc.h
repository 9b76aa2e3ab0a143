// One reference-counted keep-alive connection to one host, port and TLS
// flag, perhaps through an HTTP proxy. The pool finds it by that target,
// ages it by its last use, keeps its TLS session when it closes, and forgets
// a Digest answer between requests; the socket opens when the first request
// is sent.
#pragma once

#include <cstdint>
#include <memory>

#include "core/RefCountedObject.h"
#include "core/StringBuffer.h"
#include "core/XString.h"
#include "net/ConnectionLayers.h"
#include "net/Socket2.h"

class HttpControl;
class HttpResult;
class LogBase;
class ProgressMonitor;

class HttpConnectionRc : public RefCountedObject {
public:
    static constexpr uint32_t kValidWord = 0x7A41C3E5;

    // A new object with no reference; null when memory runs out.
    static HttpConnectionRc* createNewObject();
    ~HttpConnectionRc() override;
    HttpConnectionRc(const HttpConnectionRc&) = delete;
    HttpConnectionRc& operator=(const HttpConnectionRc&) = delete;

    bool isValidHttpConn() const { return m_validity == kValidWord; }

    void setTarget(const StringBuffer& host, int port, bool tls, const StringBuffer& proxyHost, int proxyPort);

    // True when no socket is open.
    bool isNonConnectedHttp(LogBase& log);
    // With quick set the socket is dropped without the TLS close exchange.
    void quickCloseHttpConnection(ProgressMonitor* monitor, LogBase& log, bool quick);
    // Adopts an open socket (one reference).
    void adoptSocket(Socket2* socket) { m_socket.reset(socket); }

    // The value answering the 401 challenge in result: Digest, NTLM (first
    // or second leg) or Basic. False, logged, for anything else.
    bool computeAuthorization(const char* uri, const char* verb, HttpResult& result, HttpControl& control,
                              bool secondLeg, StringBuffer& out, ProgressMonitor* monitor, LogBase& log);

    StringBuffer m_host;
    int m_port = 0;
    bool m_tls = false;
    StringBuffer m_proxyHost;
    int m_proxyPort = 0;
    // Millisecond tick of the last use; 0 before the first.
    uint32_t m_lastUsedTicks = 0;
    // The authorization answer to send with the next request.
    StringBuffer m_pendingAuth;
    // The session kept for resumption, owned.
    std::unique_ptr<TlsSavedSession> m_tlsSession;
    XString m_sessionLogFilename;

private:
    HttpConnectionRc();

    uint32_t m_validity = kValidWord;
    Socket2Ref m_socket;
};
