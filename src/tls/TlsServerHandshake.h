// The server side of a TLS 1.0 to 1.2 handshake on one engine: the
// ClientHello checks, the choice of version and suite, the server's flight
// with its signed key exchange, the client's key exchange and (when asked
// for) certificate, and both Finished messages. Sessions are not cached
// for resumption.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/DataBuffer.h"
#include "core/StringBuffer.h"
#include "tls/TlsServerMessages.h"

class Certificate;
class LogBase;
class TlsProtocol;
class TlsTransport;
class _lvEccKey;
class _lvPublicKey;
class LumvekDh;

struct TlsServerConfig {
    std::vector<DataBuffer> m_chain;  // leaf first
    _lvPublicKey* m_key = nullptr;    // the leaf's private key, not owned
    // Without a key: the leaf, linked to the token that holds its key; not owned.
    Certificate* m_tokenCert = nullptr;
    bool m_requestClientCert = false;  // ask for a certificate
    bool m_requireClientCert = false;  // and refuse a client without one
    // DER names of the CAs whose client certificates are welcome, sent in
    // the CertificateRequest; empty: any authority.
    std::vector<DataBuffer> m_acceptedCaDers;
    std::vector<StringBuffer> m_acceptedCaNames;  // the same names as text
    int m_minRsaBits = 2048;                      // for client certificates
    bool m_allowDhe = true, m_allowEcdhe = true, m_allowGcm = true;
    // The settings' SslAllowedCiphers: empty, "all", "best-practices", or
    // a list of suite names and cipher keywords in order of preference.
    StringBuffer m_allowedCiphers;
};

// Failure reasons reported to callers as ConnectFailReason.
enum TlsServerFailReason {
    kSvrFailInternal = 100,
    kSvrFailUnexpectedMessage = 102,
    kSvrFailNoCertificate = 104,
    kSvrFailRead = 109,
    kSvrFailSendFinished = 114,  // the ChangeCipherSpec or the Finished
    kSvrFailClientFinished = 116,
    kSvrFailVersion = 117,
    kSvrFailServerHello = 118,
    kSvrFailClientHello = 119,
    kSvrFailSendFlight = 120,
    kSvrFailClientCert = 121,
    kSvrFailCertificateUrl = 122,
    kSvrFailKeyExchange = 123,
    kSvrFailCertificateVerify = 124,
};

class TlsServerHandshake {
public:
    // With renegotiation set the handshake runs again on an established
    // connection: after the client's ClientHello when one is queued, else
    // after a HelloRequest of its own.
    TlsServerHandshake(TlsProtocol& engine, const TlsServerConfig& config, bool renegotiation = false);
    ~TlsServerHandshake();
    TlsServerHandshake(const TlsServerHandshake&) = delete;
    TlsServerHandshake& operator=(const TlsServerHandshake&) = delete;

    bool run(TlsTransport& transport, unsigned timeoutMs, LogBase& log);

    unsigned m_failReason = 0;
    std::vector<DataBuffer> m_clientCertDers;
    bool m_clientCertVerified = false;

    // ---- Pieces, public for the tests ----
    // Version and suite for a parsed ClientHello; false with the alert to
    // send.
    bool choose(const TlsClientHelloInfo& ch, int& alert, LogBase& log);

private:
    bool fail(unsigned reason, int alert, TlsTransport& transport, LogBase& log);
    // On failure the reason given, unless one is set already.
    bool readMessages(TlsTransport& transport, unsigned timeoutMs, LogBase& log, unsigned reason = kSvrFailRead);
    bool appendServerHello(const TlsClientHelloInfo& ch, DataBuffer& out, LogBase& log);
    // What a cached session is bound to (the server's leaf and policy).
    std::string sessionContext() const;
    // The abbreviated handshake when the hello names a cached session that
    // fits; resumed tells whether it ran. False only when it ran and failed.
    bool tryResume(const TlsClientHelloInfo& ch, TlsTransport& transport, unsigned timeoutMs, bool& resumed,
                   LogBase& log);
    bool readClientFinished(TlsTransport& transport, unsigned timeoutMs, LogBase& log);
    bool sendFlight(const TlsClientHelloInfo& ch, TlsTransport& transport, unsigned timeoutMs, LogBase& log);
    bool appendServerKeyExchange(const TlsClientHelloInfo& ch, DataBuffer& out, LogBase& log);
    bool signParams(const TlsClientHelloInfo& ch, const DataBuffer& params, DataBuffer& out, LogBase& log);
    bool takeClientCertificate(TlsTransport& transport, LogBase& log);
    // A certificate named by URL (RFC 6066 section 5) is never fetched.
    bool refuseCertificateUrl(TlsTransport& transport, LogBase& log);
    bool processClientKeyExchange(const DataBuffer& body, LogBase& log);
    bool verifyClientCertificateVerify(TlsTransport& transport, LogBase& log);
    bool computeMasterSecret(uint32_t transcriptSpan, LogBase& log);

    TlsProtocol& m_tls;
    const TlsServerConfig& m_config;
    const bool m_renegotiation;
    // What a renegotiation may not change: the version and the client's
    // certificate.
    int m_previousMinor = 0;
    DataBuffer m_previousPeerLeaf;
    bool m_peerSignalledReneg = false;
    DataBuffer m_clientVerifyData, m_serverVerifyData;
    int m_keyType = 0;  // of the server's key: 1 RSA, 3 EC
    bool m_keyOnToken = false;
    bool m_pssAvailable = true;
    unsigned m_group = 0;
    DataBuffer m_x25519Private;
    std::unique_ptr<_lvEccKey> m_ecKey;
    std::unique_ptr<LumvekDh> m_dh;
};
