// The client side of a TLS handshake on one engine: the ClientHello with
// its key shares, the ServerHello checks, the TLS 1.0 to 1.2 message
// sequence with resumption, the TLS 1.3 encrypted flight, the key exchange,
// client authentication and the server certificate checks. One object runs
// one handshake; its key shares are wiped when it goes away.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/DataBuffer.h"
#include "core/StringBuffer.h"
#include "core/XString.h"
#include "net/ConnectFailReason.h"
#include "tls/TlsServerMessages.h"

class Certificate;
class LogBase;
class TlsCertificates;
class TlsHandshakeMessage;
class TlsProtocol;
class TlsSessionInfo;
class TlsTransport;
class _lvEccKey;
class _lvPublicKey;

// What a client handshake is asked to do, taken from the TLS settings of
// the component and its UncommonOptions.
struct TlsClientConfig {
    StringBuffer m_host;     // the name connected to; checked against the certificate
    StringBuffer m_sniHost;  // sent as server_name; empty for none
    bool m_verifyServerCert = true;
    int m_minRsaBits = 2048;
    StringBuffer m_allowedCiphers;
    StringBuffer m_alpn;  // protocol names, comma-separated, in preference order
    StringBuffer m_pinSet;
    bool m_fallbackScsv = false;
    bool m_allowDhe = true, m_allowEcdhe = true, m_allowGcm = true;
    bool m_keyShareP256 = false;  // "Tls13KeyShareSecp256r1": P-256 instead of x25519
    bool m_middleboxCompat = false;
    TlsSessionInfo* m_resume = nullptr;  // a saved session to offer, not owned
    // Client authentication: the chain (leaf first) and its private key.
    std::vector<DataBuffer> m_clientChain;
    _lvPublicKey* m_clientKey = nullptr;  // not owned
    // Without a key: the leaf, linked to the token that holds its key; not owned.
    Certificate* m_clientTokenCert = nullptr;
    // "NoTlsClientCertChain": up to TLS 1.2 only the leaf is sent.
    bool m_sendLeafOnly = false;
    // "TlsSessionTicket": the session_ticket extension (RFC 5077) is sent.
    bool m_sessionTicket = false;

    // The ALPN names of m_alpn, trimmed; empty ones and those longer than
    // a protocol_name can be (255 bytes) left out.
    std::vector<std::string> alpnNames() const;
    // Whether the protocol a server chose is one of them.
    bool offeredAlpn(const DataBuffer& chosen) const;
};

class TlsClientHandshake {
public:
    // With renegotiation set the handshake runs again on an established
    // TLS 1.2 (or lower) connection, bound to it by RFC 5746.
    TlsClientHandshake(TlsProtocol& engine, const TlsClientConfig& config, bool renegotiation = false);
    ~TlsClientHandshake();
    TlsClientHandshake(const TlsClientHandshake&) = delete;
    TlsClientHandshake& operator=(const TlsClientHandshake&) = delete;

    // The whole handshake; false with failReason set (and a fatal alert sent
    // where the protocol asks for one).
    bool run(TlsTransport& transport, unsigned timeoutMs, LogBase& log);

    unsigned m_failReason = 0;
    bool m_resumed = false;
    // The server's certificates as sent (DER, leaf first), and whether they
    // passed the checks.
    std::vector<DataBuffer> m_serverCertDers;
    bool m_serverCertVerified = false;
    DataBuffer m_alpnSelected;
    // The CA names (DER) of the server's CertificateRequest, when it sent one.
    std::vector<DataBuffer> m_requestedCaNames;

    // ---- Pieces, public for the tests ----
    // The ClientHello message (header and body) for the first or the
    // second (after a HelloRetryRequest) hello.
    bool buildClientHello(bool second, DataBuffer& out, LogBase& log);
    // Checks and takes over a ServerHello: version range, downgrade marker,
    // offered suite, compression, renegotiation_info.
    bool acceptServerHello(const TlsServerHelloInfo& sh, bool afterRetry, TlsTransport& transport, LogBase& log);

    // The CertificateRequest the server sent, or null.
    const TlsCertificateRequestInfo* certificateRequest() const { return m_certRequest.get(); }

private:
    bool fail(unsigned reason, int alert, TlsTransport& transport, LogBase& log);
    bool readMessages(TlsTransport& transport, unsigned timeoutMs, LogBase& log);
    TlsHandshakeMessage* expect(int type, TlsTransport& transport, LogBase& log);
    bool sendHello(bool second, TlsTransport& transport, unsigned timeoutMs, LogBase& log);
    bool readServerHello(TlsServerHelloInfo& sh, TlsTransport& transport, unsigned timeoutMs, LogBase& log);
    bool handleHelloRetry(const TlsServerHelloInfo& retry, TlsServerHelloInfo& second, TlsTransport& transport,
                          unsigned timeoutMs, LogBase& log);
    bool genKeyShares(unsigned group, DataBuffer& ext, LogBase& log);
    bool appendCipherSuites(bool second, DataBuffer& out, LogBase& log);

    // TLS 1.3
    bool computeSharedSecret13(const TlsServerHelloInfo& sh, DataBuffer& secret, LogBase& log);
    bool run13(TlsTransport& transport, unsigned timeoutMs, LogBase& log);
    bool verifyCertificateVerify13(TlsTransport& transport, LogBase& log);
    bool sendClientCertificate(bool tls13, TlsTransport& transport, unsigned timeoutMs, LogBase& log);
    bool sendCertificateVerify13(TlsTransport& transport, unsigned timeoutMs, LogBase& log);
    // What a TLS 1.3 CertificateVerify signs: 64 spaces, the context text
    // ("TLS 1.3, server CertificateVerify" or the client's), a zero byte;
    // the caller appends the transcript hash.
    static void certificateVerifyContent13(const char* context, DataBuffer& out);

    // TLS 1.0 to 1.2
    bool run12(TlsTransport& transport, unsigned timeoutMs, LogBase& log);
    bool resume12(TlsTransport& transport, unsigned timeoutMs, bool& fallback, LogBase& log);
    bool takeServerCertificates(TlsTransport& transport, LogBase& log);
    bool verifyServerKeyExchange(TlsTransport& transport, LogBase& log);
    bool buildClientKeyExchange(DataBuffer& msg, LogBase& log);
    bool sendCertificateVerify12(TlsTransport& transport, unsigned timeoutMs, LogBase& log);
    // Sends a CertificateVerify of the algorithm bytes (none before TLS
    // 1.2) and the signature.
    bool sendCertificateVerifyMessage(const DataBuffer& algorithm, const DataBuffer& sig, TlsTransport& transport,
                                      unsigned timeoutMs, LogBase& log);
    bool sendCcsAndFinished(TlsTransport& transport, unsigned timeoutMs, LogBase& log);
    bool readCcsAndFinished(TlsTransport& transport, unsigned timeoutMs, LogBase& log);
    bool loadServerKey(_lvPublicKey& key, LogBase& log);
    bool checkServerCertificates(TlsTransport& transport, LogBase& log);

    TlsProtocol& m_tls;
    const TlsClientConfig& m_config;
    const bool m_renegotiation;
    // What a renegotiation may not change: the version and the server's
    // certificate.
    int m_previousMinor = 0;
    DataBuffer m_previousLeaf;
    bool m_offeredTls13 = false;
    int m_helloMinor = 3;  // legacy version of the ClientHello
    DataBuffer m_sessionIdSent;
    DataBuffer m_offeredSuites;
    unsigned m_retryGroup = 0;
    DataBuffer m_retryCookie;
    bool m_secureRenegotiation = false;
    // Key shares (x25519, P-256, P-384, P-521).
    DataBuffer m_x25519Private;
    DataBuffer m_x25519Public;
    std::unique_ptr<_lvEccKey> m_ecShare;
    unsigned m_ecShareGroup = 0;
    std::unique_ptr<TlsServerKeyExchangeInfo> m_ske;
    std::unique_ptr<TlsCertificateRequestInfo> m_certRequest;
    DataBuffer m_clientVerifyData, m_serverVerifyData;
};
