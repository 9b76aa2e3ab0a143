// One TLS connection as the connection object sees it: the engine on the
// socket the connection object lends it (or on an SSH channel), and the
// client handshake with its certificate checks. Registered with the connection layer as its TLS channel.
#pragma once

#include <memory>

#include "net/ConnectionLayers.h"
#include "net/LumvekSocket.h"
#include "tls/TlsEndpoint.h"
#include "tls/TlsProtocol.h"

class Certificate;
class SocketParams;
class _lvPublicKey;
class TlsSettings;
class _clsTls;
struct TlsCertificateRequestInfo;
struct TlsClientConfig;
struct TlsServerConfig;

class SChannelLumvek : public TlsChannel, private TlsRenegotiator {
public:
    SChannelLumvek();
    ~SChannelLumvek() override;

    // Makes this the channel every new connection object creates.
    static void registerFactory();

    std::unique_ptr<_clsTcp> copyServerSettings(_clsTcp& settings, LogBase& log) override;
    void reportNegotiated(_clsTcp& settings) override;
    bool convertToTls(const StringBuffer& host, _clsTcp& settings, LumvekSocket& socket, unsigned maxWaitMs,
                      SocketParams& sp, LogBase& log) override;
    bool establishChannelThroughSsh(const StringBuffer& host, _clsTcp& settings, Socket2* tunnel, unsigned maxWaitMs,
                                    SocketParams& sp, LogBase& log) override;
    bool sendBytes(const unsigned char* data, unsigned n, unsigned waitMs, unsigned& sent, LogBase& log,
                   SocketParams& sp) override;
    bool receiveBytes(DataBuffer& out, unsigned waitMs, SocketParams& sp, LogBase& log) override;
    void receiveToOutput(_lvOutput& sink, uint64_t maxBytes, unsigned waitMs, PerformanceMon* meter, bool& writeFailed,
                         unsigned& rate, uint64_t& total, SocketParams& sp, LogBase& log) override;
    bool isConnected(LogBase& log) override;
    bool convertFromTls(DataBuffer& leftover, unsigned maxWaitMs, SocketParams& sp, LogBase& log) override;
    bool closeChannel(bool sendCloseNotify, bool abortive, unsigned maxWaitMs, LogBase& log) override;
    bool isRenegotiateInProgress() override { return m_tls.m_renegotiating; }
    bool tlsRenegotiate(unsigned maxWaitMs, SocketParams& sp, LogBase& log) override;
    int numAcceptedCAs() override;
    bool acceptedCA(int index, StringBuffer& out) override;
    bool isTls13Enabled() override { return !m_tls13Off; }
    void setTls13Enabled(bool on) override { m_tls13Off = !on; }
    void setFallbackScsv(bool on) override { m_fallbackScsv = on; }
    LumvekSocket* underlyingSocket() override { return m_endpoint.heldSocket(); }
    void peerCertificates(std::vector<DataBuffer>& out) override;
    bool peerCertVerified() const override { return m_certVerified; }

    // The TLS settings of the component behind tcp: the component itself
    // when it is a _clsTls, else scratch, filled from the component's
    // TlsSettingsSource when it has one (defaults otherwise). False, logged,
    // when the source's certificate keys are unusable.
    static bool resolveSettings(_clsTcp& tcp, TlsSettings& scratch, _clsTls*& settings, LogBase& log);
    // The negotiated texts into the settings, and into the component when
    // the settings were its copy.
    static void publishNegotiated(_clsTcp& tcp, _clsTls& settings, const TlsProtocol& engine);

    // The client handshake on the open socket, with the settings' checks.
    bool clientHandshake(const StringBuffer& host, _clsTcp& settings, unsigned maxWaitMs, SocketParams& sp,
                         LogBase& log);
    // The same handshake again on the established connection.
    bool renegotiate(TlsTransport& transport, unsigned timeoutMs, LogBase& log) override;
    // The CA names of a server's CertificateRequest as DN text.
    // Keeps the CA names a server's CertificateRequest named (none without
    // one) and records the request in LastJsonData.
    void keepCertificateRequest(const TlsCertificateRequestInfo* request, LogBase& log);
    // The SNI name and the client certificates a connect goes out with.
    void recordClientParams(const TlsClientConfig& config, LogBase& log);
    // The settings and UncommonOptions of a handshake to host.
    void makeClientConfig(const StringBuffer& host, const _clsTls& settings, SocketParams& sp, LogBase& log,
                          TlsClientConfig& config) const;
    // The server handshake on an accepted connection, whose socket the
    // channel works on while its owner keeps it; the settings give the version range, and the negotiated
    // texts go back to them and to the component behind tcp.
    bool acceptTls(LumvekSocket& accepted, const TlsServerConfig& config, _clsTcp& tcp, _clsTls& settings,
                   unsigned maxWaitMs, SocketParams& sp, LogBase& log);
    bool getSessionInfo(TlsSessionInfo& info) const { return m_tls.getSslSessionInfo(info); }
    bool copySession(TlsSavedSession& out) const override {
        TlsSessionInfo* info = dynamic_cast<TlsSessionInfo*>(&out);
        return info && m_tls.getSslSessionInfo(*info);
    }
    bool sessionResumed() const { return m_tls.m_sessionReused; }
    TlsProtocol& engine() { return m_tls; }

    TlsEndpoint& endpoint() { return m_endpoint; }

private:
    // After our close_notify and FIN: reads and discards what the peer
    // still sends until its close_notify or its FIN; false on a reset, or
    // when the wait ends before every byte sent was acknowledged.
    bool drainUntilPeerCloses(unsigned waitMs, LogBase& log);

    TlsEndpoint m_endpoint;
    TlsProtocol m_tls;
    // The settings of the handshake that set up the connection, kept for
    // renegotiating it; the keys they point to are held here.
    std::unique_ptr<TlsClientConfig> m_clientConfig;
    std::unique_ptr<TlsServerConfig> m_serverConfig;
    std::shared_ptr<_lvPublicKey> m_configKey;
    std::shared_ptr<Certificate> m_configTokenCert;
    // The CA names a server asked for, as DN text (client side).
    std::vector<StringBuffer> m_requestedCaNames;
    bool m_tls13Off = false;
    bool m_fallbackScsv = false;
    bool m_certVerified = false;
};
