// The TLS side of the socket component: its TLS settings as the TLS channel
// reads them, the TLS server's certificate, the client certificate and the
// certificates of a TLS connection.
#include "core/LogBase.h"
#include "net/ClsSocket.h"
#include "net/ClsSocketInternal.h"
#include "net/TlsCertKeyLoader.h"
#include "net/TlsProtocolCode.h"
#include "x509/ClsCert.h"

// ---- TLS settings ----

void ClsSocket::get_AlpnProtocol(XString& out) {
    CritSecExitor cs(this);
    out.copyFromX(m_alpnProtocol);
}
void ClsSocket::put_AlpnProtocol(XString& in) {
    CritSecExitor cs(this);
    m_alpnProtocol.copyFromX(in);
}
bool ClsSocket::get_RequireSslCertVerify() { return m_requireSslCertVerify; }
void ClsSocket::put_RequireSslCertVerify(bool on) { m_requireSslCertVerify = on; }
void ClsSocket::get_SniHostname(XString& out) {
    CritSecExitor cs(this);
    out.copyFromX(m_sniHostname);
}
void ClsSocket::put_SniHostname(XString& in) {
    CritSecExitor cs(this);
    m_sniHostname.copyFromX(in);
}
void ClsSocket::get_SslAllowedCiphers(XString& out) {
    CritSecExitor cs(this);
    out.copyFromX(m_sslAllowedCiphers);
}
void ClsSocket::put_SslAllowedCiphers(XString& in) {
    CritSecExitor cs(this);
    m_sslAllowedCiphers.copyFromX(in);
}
void ClsSocket::get_SslProtocol(XString& out) {
    CritSecExitor cs(this);
    StringBuffer text;
    protocolIntToStr(m_sslProtocolCode, text);
    out.setFromSbUtf8(text);
}
void ClsSocket::put_SslProtocol(XString& in) {
    CritSecExitor cs(this);
    m_sslProtocolCode = protocolStrToInt(in.getUtf8());
}
void ClsSocket::get_TlsPinSet(XString& out) {
    CritSecExitor cs(this);
    out.copyFromX(m_tlsPinSet);
}
void ClsSocket::put_TlsPinSet(XString& in) {
    CritSecExitor cs(this);
    m_tlsPinSet.copyFromX(in);
}
void ClsSocket::get_TlsCipherSuite(XString& out) {
    CritSecExitor cs(this);
    out.copyFromX(m_tlsCipherSuite);
}
void ClsSocket::get_TlsVersion(XString& out) {
    CritSecExitor cs(this);
    out.copyFromX(m_tlsVersion);
}

void ClsSocket::copyTlsOptions(const ClsSocket& s) {
    m_alpnProtocol.copyFromX(s.m_alpnProtocol);
    m_requireSslCertVerify = s.m_requireSslCertVerify;
    m_sslAllowedCiphers.copyFromX(s.m_sslAllowedCiphers);
    m_sslProtocolCode = s.m_sslProtocolCode;
    m_tlsPinSet.copyFromX(s.m_tlsPinSet);
    tlsCopyDers(s.m_clientCertChain, m_clientCertChain);
    m_clientKeyDer.secureClear();
    m_clientKeyDer.append(s.m_clientKeyDer);
    m_clientKeyLeaf = s.m_clientKeyLeaf;
}

void ClsSocket::getTlsSettings(TlsSettingsValues& out) {
    CritSecExitor cs(this);
    out.m_protocolCode = m_sslProtocolCode;
    out.m_allowedCiphers.copyFromX(m_sslAllowedCiphers);
    out.m_pinSet.copyFromX(m_tlsPinSet);
    out.m_alpn.copyFromX(m_alpnProtocol);
    out.m_sniHostname.copyFromX(m_sniHostname);
    out.m_requireCertVerify = m_requireSslCertVerify;
    out.m_fallbackScsv = m_tlsFallbackScsv;
    tlsCopyDers(m_clientCertChain, out.m_clientChain);
    out.m_clientKeyDer.append(m_clientKeyDer);
    out.m_clientKeyLeaf = m_clientKeyLeaf;
    tlsCopyDers(m_serverCertChain, out.m_serverChain);
    out.m_serverKeyDer.append(m_serverKeyDer);
    out.m_serverKeyLeaf = m_serverKeyLeaf;
    out.m_acceptedCaNames.clear();
    for (XString* dn : m_acceptableCAs)
        if (dn) out.m_acceptedCaNames.emplace_back(dn->getUtf8());
}

void ClsSocket::setTlsNegotiated(const char* version, const char* suite) {
    CritSecExitor cs(this);
    m_tlsVersion.setFromUtf8(version ? version : "");
    m_tlsCipherSuite.setFromUtf8(suite ? suite : "");
}

bool ClsSocket::installClientCert(bool loaded) {
    logSuccessFailure(loaded);
    m_lastMethodFailed = !loaded;
    return loaded;
}

bool ClsSocket::SetSslClientCert(ClsCert& cert) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "SetSslClientCert");
    return installClientCert(
        TlsCertKeyLoader::fromCert(cert, m_clientCertChain, m_clientKeyDer, &m_clientKeyLeaf, m_log));
}

bool ClsSocket::SetSslClientCertPfx(XString& path, XString& password) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "SetSslClientCertPfx");
    m_clientKeyLeaf.reset();
    return installClientCert(TlsCertKeyLoader::fromPfxFile(path, password, m_clientCertChain, m_clientKeyDer, m_log));
}

bool ClsSocket::SetSslClientCertPem(XString& pemOrPath, XString& password) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "SetSslClientCertPem");
    m_clientKeyLeaf.reset();
    return installClientCert(TlsCertKeyLoader::fromPem(pemOrPath, password, m_clientCertChain, m_clientKeyDer, m_log));
}

bool ClsSocket::InitSslServer(ClsCert& cert) {
    LV_SOCKET_FORWARD(InitSslServer(cert));
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "InitSslServer");
    m_lastMethodFailed = true;
    m_tlsServerReady = false;
    if (!TlsCertKeyLoader::fromCert(cert, m_serverCertChain, m_serverKeyDer, &m_serverKeyLeaf, m_log)) {
        m_log.LogError("Unable to build server certificate chain.");
        logSuccessFailure(false);
        return false;
    }
    m_log.LogDataLong("serverCertChainLen", static_cast<int>(m_serverCertChain.size()));
    if (!liveConnection()) m_log.LogInfo("Creating internal socket...");
    if (!checkCreate(m_log) || !liveConnection()) {
        logSuccessFailure(false);
        return false;
    }
    Socket2* conn = liveConnection();
    if (conn->isSock2Connected(false, m_log)) {
        // An accepted connection turns to TLS with ConvertToSsl.
        m_log.LogInfo("Socket is already connected.");
    } else {
        m_log.LogInfo("Socket not yet connected.");
        m_tls = true;
    }
    if (!m_acceptableCAs.empty()) m_log.LogDataLong("numAcceptableCAs", static_cast<int>(m_acceptableCAs.size()));
    m_tlsServerReady = true;
    m_lastMethodFailed = false;
    logSuccessFailure(true);
    return true;
}

ClsCert* ClsSocket::certFromDer(const DataBuffer& der, LogBase& log) {
    ClsCert* cert = ClsCert::createNewCls();
    if (!cert) return nullptr;
    DataBuffer copy(der);
    if (!cert->loadFromBinary(copy, log)) {
        cert->deleteSelf();
        return nullptr;
    }
    return cert;
}

ClsCert* ClsSocket::peerCert(int index, const char* noSocketError, LogBase& log) {
    m_lastMethodFailed = true;
    Socket2* conn = liveConnection();
    if (!conn) {
        log.LogError(noSocketError);
        logSuccessFailure(false);
        return nullptr;
    }
    std::vector<DataBuffer> ders;
    {
        InUse use(*this);
        if (!conn->getRemoteServerCerts(ders)) log.LogError("Connection is not SSL/TLS.");
    }
    ClsCert* cert = nullptr;
    if (index < 0 || static_cast<size_t>(index) >= ders.size())
        log.LogError("No certificate at that index.");
    else
        cert = certFromDer(ders[static_cast<size_t>(index)], log);
    m_lastMethodFailed = cert == nullptr;
    logSuccessFailure(cert != nullptr);
    return cert;
}

ClsCert* ClsSocket::GetSslServerCert() {
    LV_SOCKET_FORWARD(GetSslServerCert());
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "GetSslServerCert");
    return peerCert(0, "No socket, must call InitSslServer first.", m_log);
}

ClsCert* ClsSocket::GetReceivedClientCert(int index) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "GetReceivedClientCert");
    return peerCert(index, "No socket.", m_log);
}

int ClsSocket::get_NumReceivedClientCerts() {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "NumReceivedClientCerts");
    Socket2* conn = liveConnection();
    if (!conn) {
        m_log.LogError("No socket.");
        return 0;
    }
    std::vector<DataBuffer> ders;
    InUse use(*this);
    conn->getRemoteServerCerts(ders);
    return static_cast<int>(ders.size());
}

ClsCert* ClsSocket::GetMyCert() {
    LV_SOCKET_FORWARD(GetMyCert());
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "GetMyCert");
    m_lastMethodFailed = true;
    if (!liveConnection()) {
        m_log.LogError("No socket.");
        logSuccessFailure(false);
        return nullptr;
    }
    ClsCert* cert = m_serverCertChain.empty() ? nullptr : certFromDer(m_serverCertChain[0], m_log);
    if (!cert) m_log.LogError("No server certificate: call InitSslServer first.");
    m_lastMethodFailed = cert == nullptr;
    logSuccessFailure(cert != nullptr);
    return cert;
}
