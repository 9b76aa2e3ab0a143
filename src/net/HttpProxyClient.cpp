#include "net/HttpProxyClient.h"

#include <cstring>

#include "core/DataBuffer.h"
#include "core/XString.h"
#include "crypto/LumvekRand.h"
#include "net/ConnectFailReason.h"
#include "net/HttpConnectReply.h"
#include "net/LumvekSocket.h"
#include "net/ProxyNtlm.h"
#include "net/SocketParams.h"
#include "net/_clsTcp.h"
#include "core/LogBase.h"
#include "platform/ProgressMonitor.h"
#include "platform/Psdk.h"
#include "text/ContentCoding.h"

namespace {

constexpr unsigned kPacketSize = 2048;

ProxyNtlmFactory g_ntlmFactory = nullptr;

// The text with every value after `field` up to the line end replaced by
// " ****".
void maskField(const StringBuffer& in, const char* field, StringBuffer& out) {
    out.clear();
    const char* p = in.getString();
    const size_t n = strlen(field);
    while (*p) {
        const char* hit = strstr(p, field);
        if (!hit) {
            out.append(p);
            break;
        }
        out.appendN(p, (unsigned)(hit - p) + (unsigned)n);
        out.append(" ****");
        p = hit + n;
        while (*p && *p != '\r' && *p != '\n') ++p;
    }
}

void logMasked(LogBase& log, const char* name, const StringBuffer& text, const char* field) {
    StringBuffer masked;
    maskField(text, field, masked);
    masked.trim2();
    log.LogDataSb(name, masked);
}

void appendHostLine(StringBuffer& req, const StringBuffer& host, int port, bool withPort) {
    req.append("Host: ");
    req.append(host);
    if (withPort && port != 80) {
        req.append(":");
        req.append(port);
    }
    req.append("\r\n");
}

// The request target of the CONNECT line.
void connectTarget(StringBuffer& out, const StringBuffer& host, int port) {
    out.append(host);
    if (port != 80) {
        out.append(":");
        out.append(port);
    }
}

void beginRequest(StringBuffer& req, const StringBuffer& host, int port) {
    req.append("CONNECT ");
    connectTarget(req, host, port);
    req.append(" HTTP/1.1\r\nConnection: Keep-Alive\r\nProxy-Connection: Keep-Alive\r\n");
}

// The Proxy-Authorization value answering a Digest challenge.
bool digestCredentials(const HttpDigestChallenge& challenge, const StringBuffer& host, int port, XString& login,
                       XString& password, StringBuffer& out, LogBase& log) {
    unsigned char random[16];
    if (!LumvekRand::randomBytes(sizeof random, random)) {
        log.LogError("Failed to generate random bytes.");
        return false;
    }
    StringBuffer cnonce, target;
    for (unsigned char b : random) cnonce.appendHex(b, true, 2);
    connectTarget(target, host, port);
    return challenge.answer("CONNECT", target.getString(), login.getUtf8(), password.getUtf8(), cnonce.getString(), 1,
                            out, log);
}

// Suspends the monitor's progress counting while proxy bytes are read.
class ProgressPause {
public:
    explicit ProgressPause(SocketParams& sp) : m_pm(sp.m_progressMonitor) {
        if (m_pm) {
            m_was = m_pm->m_percentSuspended;
            m_pm->m_percentSuspended = true;
        }
    }
    ~ProgressPause() {
        if (m_pm) m_pm->m_percentSuspended = m_was;
    }

private:
    ProgressMonitor* m_pm;
    bool m_was = false;
};

// Reads the reply header and drops its body. The header text (and a chunked
// body) ends up in the context's response text.
bool readReply(LumvekSocket& socket, unsigned waitMs, SocketParams& sp, LogBase& log, HttpConnectReply& reply,
               const char* headerFailure, bool chunkMessage) {
    DataBuffer header;
    if (!socket.ReadHeaderBlock(header, HttpProxyClient::kMaxReplyHeader, waitMs, log, sp)) {
        log.LogError(headerFailure);
        log.LogDataUint32("numBytesReceived", header.getSize());
        return false;
    }
    sp.m_proxyResponse.clear();
    sp.m_proxyResponse.appendN((const char*)header.getData2(), header.getSize());
    logMasked(log, "connectResponseHeader", sp.m_proxyResponse, "Proxy-Authenticate:");
    if (!reply.parse((const char*)header.getData2(), header.getSize())) {
        log.LogError("The proxy's reply is not an HTTP response.");
        return false;
    }
    if (reply.m_chunked) {
        log.LogInfo("Reading chunked HTTP proxy response...");
        DataBuffer body;
        if (!HttpProxyClient::consumeChunkedResponse(socket, waitMs, sp, log, body)) {
            if (chunkMessage) log.LogError("Failed to read chunked response.");
            return false;
        }
        sp.m_proxyResponse.appendN((const char*)body.getData2(), body.getSize());
        return true;
    }
    if (log.m_verboseLogging) log.LogDataInt64("contentLength", reply.m_contentLength);
    if (reply.m_contentLength <= 0) return true;
    if (reply.m_contentLength > (int64_t)HttpProxyClient::kMaxReplyBody) {
        log.LogError("The proxy's reply body is too large.");
        log.LogDataInt64("contentLength", reply.m_contentLength);
        return false;
    }
    ProgressPause pause(sp);
    unsigned char piece[128];
    for (int64_t left = reply.m_contentLength; left > 0;) {
        const unsigned want = left < 128 ? (unsigned)left : 128u;
        unsigned got = 0;
        if (!socket.sockRecvN_buf(piece, want, waitMs, sp, log, got)) return false;
        left -= want;
    }
    return true;
}

bool sendRequest(LumvekSocket& socket, const StringBuffer& req, unsigned waitMs, SocketParams& sp, LogBase& log) {
    if (socket.tcpSendString(req, kPacketSize, false, waitMs, log, sp)) return true;
    log.LogError("Failed to send CONNECT request.");
    return false;
}

void logPassword(LogBase& log, XString& password) {
    if (password.isEmpty())
        log.LogInfo("password is empty");
    else if (password.equalsIgnoreCaseUtf8("default"))
        log.LogInfo("password is default");
}

}  // namespace

void registerProxyNtlmFactory(ProxyNtlmFactory factory) { g_ntlmFactory = factory; }
ProxyNtlmFactory proxyNtlmFactory() { return g_ntlmFactory; }

bool HttpProxyClient::consumeChunkedResponse(LumvekSocket& socket, unsigned waitMs, SocketParams& sp, LogBase& log,
                                             DataBuffer& bodyOut) {
    ProgressPause pause(sp);
    for (;;) {
        DataBuffer line;
        if (!socket.ReadToNextCRLF(line, waitMs, log, sp)) {
            socket.terminateConnection(false, waitMs, sp.m_progressMonitor, log);
            log.LogError("Failed to get chunked HTTP proxy response (1)");
            return false;
        }
        unsigned n = line.getSize();
        while (n && (line.getData2()[n - 1] == '\n' || line.getData2()[n - 1] == '\r')) --n;
        if (n == 0) return true;
        uint32_t size = 0;
        const uint32_t room = kMaxReplyBody - bodyOut.getSize();
        if (!parseChunkSizeLine((const char*)line.getData2(), n, room, size)) {
            socket.terminateConnection(false, waitMs, sp.m_progressMonitor, log);
            log.LogError("Invalid or too large chunk size in the proxy's reply.");
            return false;
        }
        if (size == 0) {
            DataBuffer last;
            return socket.ReadToNextCRLF(last, waitMs, log, sp);
        }
        unsigned char* dst = bodyOut.getAppendPtr(size);
        if (!dst) return false;
        unsigned got = size;
        if (!socket.sockRecvN_nb(dst, got, false, waitMs, sp, log)) {
            socket.terminateConnection(false, waitMs, sp.m_progressMonitor, log);
            log.LogError("Failed to get chunked HTTP proxy response (2)");
            return false;
        }
        bodyOut.addToSize(size);
        unsigned char crlf[2];
        unsigned got2 = 0;
        if (!socket.sockRecvN_buf(crlf, 2, waitMs, sp, log, got2)) {
            socket.terminateConnection(false, waitMs, sp.m_progressMonitor, log);
            log.LogError("Failed to get chunked HTTP proxy response (3)");
            return false;
        }
    }
}

bool HttpProxyClient::proxyConnectNtlm(XString& method, const StringBuffer& proxyHost, int proxyPort,
                                       const StringBuffer& host, int port, XString& login, XString& password,
                                       XString& domain, LumvekSocket& socket, unsigned waitMs, _clsTcp& tcp,
                                       SocketParams& sp, LogBase& log, bool& reconnectNeeded) {
    LogContextExitor ctx(log, "proxyConnectNtlm");
    log.LogDataX("login", login);
    log.LogDataX("domain", domain);
    log.LogDataX("proxyAuthMethod", method);
    logPassword(log, password);
    reconnectNeeded = false;
    sp.initFlags();

    ProxyNtlmFactory factory = g_ntlmFactory;
    if (!factory) {
        log.LogError("NTLM proxy authentication is not available in this build.");
        return false;
    }
    StringBuffer computer;
    Psdk::getComputerName(computer);
    XString workstation;
    workstation.appendUtf8(computer.getString());
    std::unique_ptr<ProxyNtlmMessages> ntlm = factory(login, password, domain, workstation);
    if (!ntlm) return false;

    socket.ensureSocketClosed();
    if (!socket.connectSocket(proxyHost, proxyPort, tcp, sp, log)) {
        log.LogError("Failed to connect to HTTP proxy server.");
        return false;
    }
    XString type1;
    if (!ntlm->genType1(type1, log)) return false;
    StringBuffer req;
    beginRequest(req, host, port);
    appendHostLine(req, host, port, false);
    req.append("Proxy-Authorization: NTLM ");
    req.append(type1.getUtf8());
    req.append("\r\n");
    log.LogDataSb("ConnectRequest", req);
    req.append("\r\n");
    log.LogInfo("Sending CONNECT with NTLM Type1 message to proxy...");
    if (!sendRequest(socket, req, waitMs, sp, log)) return false;

    log.LogInfo("Receiving NTLM TYPE2 message from proxy...");
    HttpConnectReply reply;
    if (!readReply(socket, waitMs, sp, log, reply, "Failed to read CONNECT NTLM TYPE1 response.", false)) return false;
    reconnectNeeded = reply.m_needsReconnect;
    if (log.m_verboseLogging) log.LogDataSb("type1ResponseHeader", sp.m_proxyResponse);
    if (reply.m_ntlmChallenge.getSize() == 0) {
        sp.m_connectFailReason = kConnectProxyRefused;
        log.LogError("Error response from CONNECT request. (2)");
        logMasked(log, "ConnectResponse", sp.m_proxyResponse, "Proxy-Authenticate:");
        return false;
    }
    log.LogDataSb("NtlmChallenge", reply.m_ntlmChallenge);
    XString challenge, type3;
    challenge.appendUtf8(reply.m_ntlmChallenge.getString());
    if (!ntlm->genType3(challenge, type3, log)) {
        log.LogError("Failed to generate NTLM Type 3 message.");
        return false;
    }
    req.clear();
    beginRequest(req, host, port);
    appendHostLine(req, host, port, false);
    req.append("Proxy-Authorization: NTLM ");
    req.append(type3.getUtf8());
    req.append("\r\n\r\n");
    log.LogInfo("Sending CONNECT with NTLM Type3 message to proxy...");
    if (!sendRequest(socket, req, waitMs, sp, log)) return false;
    HttpConnectReply final;
    if (!readReply(socket, waitMs, sp, log, final, "Failed to read CONNECT response.", false)) return false;
    if (log.m_verboseLogging) log.LogDataSb("type3ResponseHeader", sp.m_proxyResponse);
    // Only a 2xx reply opens the tunnel.
    if (!final.isSuccess()) {
        if (final.m_status == 407) sp.m_connectFailReason = kConnectProxyRefused;
        log.LogError("Non-success CONNECT response.");
        log.LogDataSb("firstResponseLine", final.m_statusLine);
        return false;
    }
    return true;
}

bool HttpProxyClient::httpProxyConnect(bool tlsFollows, LumvekSocket& socket, const StringBuffer& host, int port,
                                       unsigned waitMs, _clsTcp& tcp, SocketParams& sp, LogBase& log) {
    LogContextExitor ctx(log, "httpProxyConnect");
    sp.initFlags();
    StringBuffer proxyHost;
    int proxyPort = 80;
    tcp.getEffectiveProxy(tlsFollows, proxyHost, proxyPort, log, &host);
    XString method, login, password;
    password.setSecureX(true);
    tcp.get_HttpProxyAuthMethod(method);
    method.trim2();
    method.toLowerCase();
    log.LogDataX("proxyAuthMethod", method);
    tcp.get_HttpProxyUsername(login);
    tcp.get_HttpProxyPassword(password);
    log.LogDataSb("proxyHostname", proxyHost);
    log.LogDataLong("proxyPort", proxyPort);
    if (method.isEmpty())
        log.LogInfo("No proxy authentication method specified.");
    else
        log.LogDataX("proxyAuthMethod", method);
    if (login.isEmpty())
        log.LogInfo("proxyUsername is empty");
    else
        log.LogDataX("proxyUsername", login);
    if (password.isEmpty())
        log.LogInfo("proxyPassword is empty");
    else if (password.equalsIgnoreCaseUtf8("default"))
        log.LogInfo("proxyPassword is default");

    if (proxyPort == 0 || proxyHost.getSize() == 0) {
        log.LogError("No HTTP proxy hostname and/or port");
        return false;
    }
    bool suppressAuth = false;
    if (method.equalsIgnoreCaseUtf8("ntlm") || method.equalsIgnoreCaseUtf8("negotiate")) {
        XString domain;
        tcp.get_HttpProxyDomain(domain);
        bool reconnect = false;
        const bool ok = proxyConnectNtlm(method, proxyHost, proxyPort, host, port, login, password, domain, socket,
                                         waitMs, tcp, sp, log, reconnect);
        log.LogInfo(ok ? "NTLM proxy connect success" : "NTLM proxy connect failed");
        if (!ok || !tlsFollows) return ok;
        if (!reconnect) return true;
        socket.ensureSocketClosed();
        suppressAuth = true;
    }

    // The answer to a Digest challenge, sent on the second pass.
    StringBuffer digestAuth;
    digestAuth.setSecureBuf(true);
    for (int pass = 0; pass < 2; ++pass) {
        if (!socket.connectSocket(proxyHost, proxyPort, tcp, sp, log)) {
            log.LogError("Failed to connect to HTTP proxy server.");
            return false;
        }
        StringBuffer req;
        beginRequest(req, host, port);
        const bool sendsCredentials =
            !suppressAuth && ((method.equalsIgnoreCaseUtf8("basic") && !login.isEmpty()) || digestAuth.getSize());
        if (!suppressAuth && method.equalsIgnoreCaseUtf8("basic") && !login.isEmpty()) {
            StringBuffer creds;
            creds.setSecureBuf(true);
            creds.append(login.getUtf8());
            creds.append(":");
            creds.append(password.getUtf8());
            StringBuffer b64;
            b64.setSecureBuf(true);
            ContentCoding::encodeBase64_noCrLf(creds.getString(), creds.getSize(), b64);
            req.append("Proxy-Authorization: Basic ");
            req.append(b64);
            req.append("\r\n");
            b64.secureClear();
            creds.secureClear();
        }
        if (!suppressAuth && digestAuth.getSize()) {
            req.append("Proxy-Authorization: ");
            req.append(digestAuth);
            req.append("\r\n");
        }
        appendHostLine(req, host, port, true);
        req.append("\r\n");
        logMasked(log, "connectRequest", req, "Proxy-Authorization:");
        const bool sent = sendRequest(socket, req, waitMs, sp, log);
        req.secureClear();
        digestAuth.secureClear();
        if (!sent) return false;

        HttpConnectReply reply;
        if (!readReply(socket, waitMs, sp, log, reply, "Failed to read CONNECT response.", true)) return false;
        log.LogDataSb("firstLine", reply.m_statusLine);

        if (reply.m_status == 407) {
            sp.m_connectFailReason = kConnectProxyRefused;
            log.LogInfo("Proxy authentication is required.");
            if (reply.m_offersBasic) log.LogInfo("The server supports the Basic proxy authentication method.");
            if (reply.m_offersNtlm) log.LogInfo("The server supports the NTLM proxy authentication method.");
            if (reply.m_offersNegotiate) log.LogInfo("The server supports the Negotiate proxy authentication method.");
            if (reply.m_offersDigest) log.LogInfo("The server supports the Digest proxy authentication method.");
            const bool named = method.equalsIgnoreCaseUtf8("ntlm") || method.equalsIgnoreCaseUtf8("negotiate") ||
                               method.equalsIgnoreCaseUtf8("basic");
            const bool digestRoad =
                reply.m_offersDigest && !login.isEmpty() && !login.equalsIgnoreCaseUtf8("default") &&
                (method.equalsIgnoreCaseUtf8("digest") ||
                 (!named && !reply.m_offersBasic && !reply.m_offersNtlm && !reply.m_offersNegotiate));
            if (digestRoad) {
                if (pass == 1) {
                    log.LogError("The proxy refused the Digest credentials.");
                    return false;
                }
                log.LogDataSb("digestAlgorithm", reply.m_digest.m_algorithm);
                if (!digestCredentials(reply.m_digest, host, port, login, password, digestAuth, log)) return false;
                log.LogInfo("Re-sending with Digest Authorization header...");
                socket.ensureSocketClosed();
                continue;
            }
            if (method.equalsIgnoreCaseUtf8("digest")) {
                log.LogError(login.isEmpty() ? "The proxy asks for Digest credentials, but no username is set."
                                             : "The proxy offers no Digest challenge this client can answer.");
                return false;
            }
            // With no login, NTLM answers as the current user, but only a
            // proxy that offers it can take that answer.
            if (login.isEmpty() && !reply.m_offersNtlm && !reply.m_offersNegotiate &&
                !method.equalsIgnoreCaseUtf8("ntlm") && !method.equalsIgnoreCaseUtf8("negotiate")) {
                log.LogError("The proxy asks for credentials, but no username is set.");
                return false;
            }
            const bool ntlmRoad = login.isEmpty() || login.equalsIgnoreCaseUtf8("default") ||
                                  method.equalsIgnoreCaseUtf8("ntlm") || method.equalsIgnoreCaseUtf8("negotiate") ||
                                  !reply.m_offersBasic;
            if (ntlmRoad) {
                log.LogInfo("Re-trying with NTLM proxy authentication...");
                XString domain;
                tcp.get_HttpProxyDomain(domain);
                bool reconnect = false;
                if (!proxyConnectNtlm(method, proxyHost, proxyPort, host, port, login, password, domain, socket, waitMs,
                                      tcp, sp, log, reconnect)) {
                    // The NTLM road starts a fresh context: the proxy's
                    // demand for credentials stays the reason unless a
                    // later step gave its own.
                    if (!sp.m_connectFailReason) sp.m_connectFailReason = kConnectProxyRefused;
                    return false;
                }
                if (!tlsFollows) return true;
                if ((reconnect || reply.m_needsReconnect) && pass == 0) {
                    socket.ensureSocketClosed();
                    suppressAuth = true;
                    continue;
                }
                return true;
            }
            method.setFromUtf8("basic");
            if (pass == 1) {
                log.LogError("The proxy refused the Basic credentials.");
                return false;
            }
            log.LogInfo("Re-sending with Basic Authorization header...");
            socket.ensureSocketClosed();
            continue;
        }
        // Only a 2xx reply opens the tunnel; anything else (an HTTP/1.0
        // error page included) is a failure.
        if (reply.isSuccess()) {
            log.LogInfo("HTTP proxy connect success");
            return true;
        }
        // Some proxies (tinyproxy) refuse credentials with a 401.
        if (reply.m_status == 401 && sendsCredentials) sp.m_connectFailReason = kConnectProxyRefused;
        log.LogError("Non-success CONNECT response.");
        log.LogDataSb("firstResponseLine", reply.m_statusLine);
        log.LogInfo("HTTP proxy connect failed");
        return false;
    }
    return false;
}
