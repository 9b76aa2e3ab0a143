// The TLS settings every TLS-capable component inherits: the protocol range,
// the allowed-cipher text with its RSA-size keywords, the pin set, ALPN, the
// SNI host name, the server-certificate requirement, and the results of the
// last handshake. The engine keeps its own copy for the handshake it runs.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "core/DataBuffer.h"
#include "core/StringBuffer.h"
#include "core/XString.h"
#include "net/TlsProtocolPin.h"
#include "net/_clsTcp.h"

class Certificate;
class ClsCert;
class LogBase;
class _lvPublicKey;

class _clsTls : public _clsTcp, public TlsProtocolPin {
public:
    // The smallest RSA modulus accepted when nothing else is asked for.
    static constexpr int kDefaultMinRsaBits = 2048;

    _clsTls();
    ~_clsTls() override;

    // Called after a new client certificate chain is installed.
    virtual void afterInstallNewClientCert(LogBase& log) { (void)log; }

    // TlsProtocolPin
    int tlsProtocolCode() const override { return m_protocolCode; }
    bool tlsProtocolAllows(int minor) const override;
    void setTlsProtocolPin(int code, bool fallbackScsv) override;

    bool get_SslProtocol(XString& out);
    void put_SslProtocol(XString& in);
    void get_SslAllowedCiphers(XString& out);
    // Stores the text; "rsa512", "rsa1024" and "rsa2048" set the minimum
    // RSA size, the smallest listed winning.
    void put_SslAllowedCiphers(XString& in);
    bool get_TlsPinSet(XString& out);
    void put_TlsPinSet(XString& in);
    void get_AlpnProtocol(XString& out);
    void put_AlpnProtocol(XString& in);
    void get_SniHostname(XString& out);
    void put_SniHostname(XString& in);
    bool get_RequireSslCertVerify() const { return m_requireCertVerify; }
    void put_RequireSslCertVerify(bool on) { m_requireCertVerify = on; }
    bool get_TlsVersion(XString& out);
    bool get_TlsCipherSuite(XString& out);

    // Name and value are kept trimmed; an empty name switches it off.
    void SetSslCertRequirement(XString& name, XString& value);
    // The client certificate and its key from a certificate component, PEM
    // text or a PEM file, or a PFX file, with its chain built from what the
    // source holds. A failure, logged, leaves no client certificate.
    bool SetSslClientCert(ClsCert& cert);
    bool SetSslClientCertPem(XString& pemOrPath, XString& password);
    bool SetSslClientCertPfx(XString& path, XString& password);
    // The settings a handshake uses, from another component (not the SNI
    // name, the requirement or the results).
    void copyFromTlsOptions(const _clsTls& other);
    // Buffer sizes, no-delay, connect time limit, IPv6 preference,
    // throttles and HTTP proxy settings of another component.
    void copyTcpOptions(_clsTcp& other);
    // False, logged, for a key smaller than the minimum.
    bool verifyRsaKeySize(int bits, LogBase& log) const;
    // Written by the engine after a handshake.
    void setNegotiated(const char* version, const char* suite);

    // The client certificate chain (DER, leaf first) and its private key
    // (any DER form), answered when a server asks for a certificate. False,
    // logged, when the key is not a private RSA or EC key.
    bool setClientCertificate(const std::vector<DataBuffer>& chain, const DataBuffer& keyDer, LogBase& log);
    // The same for a leaf whose private key stays on a token: the leaf, linked
    // to the token's session, signs there. False, logged, when it is not.
    bool setClientCertificate(const std::vector<DataBuffer>& chain, Certificate& tokenLeaf, LogBase& log);

    // The server's chain and private key for accepted TLS connections, and
    // whether a client must present a certificate that chains to a trusted
    // root.
    bool setServerCertificate(const std::vector<DataBuffer>& chain, const DataBuffer& keyDer, LogBase& log);
    bool setServerCertificate(const std::vector<DataBuffer>& chain, Certificate& tokenLeaf, LogBase& log);
    bool m_requireClientCert = false;
    // Distinguished names (text) of the CAs named to clients in the
    // CertificateRequest.
    std::vector<StringBuffer> m_acceptedCaNames;
    // Adds TLS_FALLBACK_SCSV to the ClientHello: set only on the settings of
    // one retry at a lower version, never copied.
    bool m_fallbackScsv = false;

    int m_protocolCode;
    int m_minRsaKeyBits;
    bool m_requireCertVerify;
    bool m_quietLogging;
    bool m_receivedCertRequest;
    XString m_pinSet;
    XString m_allowedCiphers;
    XString m_alpn;
    XString m_sniHostname;
    StringBuffer m_negotiatedVersion;
    StringBuffer m_negotiatedSuite;
    StringBuffer m_requirementName;
    StringBuffer m_requirementValue;
    std::vector<DataBuffer> m_clientCertChain;
    std::shared_ptr<_lvPublicKey> m_clientKey;
    std::shared_ptr<Certificate> m_clientTokenCert;  // set instead of the key
    std::vector<DataBuffer> m_serverCertChain;
    std::shared_ptr<_lvPublicKey> m_serverKey;
    std::shared_ptr<Certificate> m_serverTokenCert;  // set instead of the key

private:
    // Fills a chain (DER, leaf first) and its private key (DER), or names
    // the leaf that signs through its session instead of a key.
    using ClientCertLoad =
        std::function<bool(std::vector<DataBuffer>&, DataBuffer&, std::shared_ptr<Certificate>&, LogBase&)>;
    // The frame of a client-certificate setter named method: installs what
    // load gives, wipes the key and logs the outcome.
    bool setClientCertFrom(const char* method, const ClientCertLoad& load);
};

// A plain holder of TLS settings, for the engine and callers without a
// component of their own.
class TlsSettings : public _clsTls {
public:
    TlsSettings() {}
};
