/*
 * Keeps the TLS settings of a connection, the names of what was negotiated, and the certificates
 * it can present. The three client certificate setters differ only in their loader:
 * setClientCertFrom runs it into local buffers, setClientCertificate installs the result, and
 * afterInstallNewClientCert is called after the change. For client and server alike a chain goes
 * with either a key in memory or a token-linked leaf, and installing one drops the other.
 * setClientCertFrom holds the object's lock while setClientCertificate takes it again, so that
 * lock must be re-entrant.
 */
#include "tls/_clsTls.h"

#include "core/ExtPtrArray.h"
#include "core/LumvekCritSec.h"
#include "keys/PublicKey.h"
#include "core/LogBase.h"
#include "net/TlsCertKeyLoader.h"
#include "net/TlsProtocolCode.h"
#include "tls/TlsCipherSuite.h"
#include "x509/CertPool.h"

_clsTls::_clsTls()
    : m_protocolCode(0), m_minRsaKeyBits(kDefaultMinRsaBits), m_requireCertVerify(true), m_quietLogging(false),
      m_receivedCertRequest(false) {}

_clsTls::~_clsTls() {}

bool _clsTls::tlsProtocolAllows(int minor) const {
    TlsVersionRange range;
    // Both ends of the range are inclusive. A code that fromCode cannot turn into a range allows
    // no version, and the range is then not read.
    return TlsProtocolRange::fromCode(m_protocolCode, range) && minor >= range.minMinor && minor <= range.maxMinor;
}

// Takes the protocol as a code, where put_SslProtocol converts it from text. Both write the same
// field, so the later call wins.
void _clsTls::setTlsProtocolPin(int code, bool fallbackScsv) {
    m_protocolCode = code;
    m_fallbackScsv = fallbackScsv;
}

bool _clsTls::get_SslProtocol(XString& out) {
    if (!checkObjectValidity()) return false;
    CritSecExitor lock(this);
    StringBuffer sb;
    protocolIntToStr(m_protocolCode, sb);
    out.clear();
    return out.appendUtf8(sb.getString());
}

void _clsTls::put_SslProtocol(XString& in) {
    CritSecExitor lock(this);
    m_protocolCode = protocolStrToInt(in.getUtf8());
}

void _clsTls::get_SslAllowedCiphers(XString& out) {
    CritSecExitor lock(this);
    out.copyFromX(m_allowedCiphers);
}

// Stores the list as given and also reads the RSA key minimum out of it. The smallest size named
// wins whatever the order: "rsa1024,rsa2048" and "rsa2048,rsa1024" both end at 1024.
void _clsTls::put_SslAllowedCiphers(XString& in) {
    CritSecExitor lock(this);
    m_allowedCiphers.copyFromX(in);
    StringBuffer lower;
    lower.append(in.getUtf8());
    // Only this working copy is lowered, so "RSA1024" matches below while get_SslAllowedCiphers
    // still returns the caller's spelling.
    lower.toLowerCase();
    ExtPtrArraySb items;
    items.setOwnsObjects(true);
    lower.splitAndTrim(items, ',', false, false);
    bool saw512 = false, saw1024 = false;
    for (int i = 0; i < items.getSize(); ++i) {
        const StringBuffer* item = items.sbAt(i);
        if (!item) continue;
        const StringBuffer& sb = *item;
        if (sb.equals("rsa512")) {
            m_minRsaKeyBits = 512;
            saw512 = true;
        } else if (sb.equals("rsa1024")) {
            // A smaller size seen earlier must not be raised again, hence the flags; a smaller one
            // that comes later simply overwrites.
            if (!saw512) m_minRsaKeyBits = 1024;
            saw1024 = true;
        } else if (sb.equals("rsa2048")) {
            if (!saw512 && !saw1024) m_minRsaKeyBits = 2048;
        }
    }
}

bool _clsTls::get_TlsPinSet(XString& out) {
    if (!checkObjectValidity()) return false;
    CritSecExitor lock(this);
    return out.copyFromX(m_pinSet);
}

void _clsTls::put_TlsPinSet(XString& in) {
    CritSecExitor lock(this);
    m_pinSet.copyFromX(in);
}

void _clsTls::get_AlpnProtocol(XString& out) {
    CritSecExitor lock(this);
    out.copyFromX(m_alpn);
}

void _clsTls::put_AlpnProtocol(XString& in) {
    CritSecExitor lock(this);
    m_alpn.copyFromX(in);
}

void _clsTls::get_SniHostname(XString& out) {
    CritSecExitor lock(this);
    out.copyFromX(m_sniHostname);
}

void _clsTls::put_SniHostname(XString& in) {
    CritSecExitor lock(this);
    m_sniHostname.copyFromX(in);
}

// Returns the text last stored by setNegotiated, which also supplies get_TlsCipherSuite.
bool _clsTls::get_TlsVersion(XString& out) {
    if (!checkObjectValidity()) return false;
    CritSecExitor lock(this);
    out.clear();
    return out.appendUtf8(m_negotiatedVersion.getString());
}

bool _clsTls::get_TlsCipherSuite(XString& out) {
    if (!checkObjectValidity()) return false;
    CritSecExitor lock(this);
    out.clear();
    return out.appendUtf8(m_negotiatedSuite.getString());
}

// Each call replaces the name and value set before, so one requirement is held at a time.
void _clsTls::SetSslCertRequirement(XString& name, XString& value) {
    CritSecExitor lock(this);
    LogContextExitor ctx(*this, "SetSslCertRequirement");
    m_requirementName.setString(name.getUtf8());
    m_requirementName.trim2();
    m_requirementValue.setString(value.getUtf8());
    m_requirementValue.trim2();
}

// This loader alone is given keyLeaf, so a certificate whose key stays on a token can come back as
// a leaf instead of as key bytes.
bool _clsTls::SetSslClientCert(ClsCert& cert) {
    return setClientCertFrom("SetSslClientCert",
                             [&](std::vector<DataBuffer>& chain, DataBuffer& key, std::shared_ptr<Certificate>& keyLeaf,
                                 LogBase& log) { return TlsCertKeyLoader::fromCert(cert, chain, key, &keyLeaf, log); });
}

// Leaves keyLeaf null, as the PFX setter does, so the key is always installed from its bytes.
bool _clsTls::SetSslClientCertPem(XString& pemOrPath, XString& password) {
    return setClientCertFrom("SetSslClientCertPem", [&](std::vector<DataBuffer>& chain, DataBuffer& key,
                                                        std::shared_ptr<Certificate>&, LogBase& log) {
        return TlsCertKeyLoader::fromPem(pemOrPath, password, chain, key, log);
    });
}

bool _clsTls::SetSslClientCertPfx(XString& path, XString& password) {
    return setClientCertFrom("SetSslClientCertPfx", [&](std::vector<DataBuffer>& chain, DataBuffer& key,
                                                        std::shared_ptr<Certificate>&, LogBase& log) {
        return TlsCertKeyLoader::fromPfxFile(path, password, chain, key, log);
    });
}

// The loader writes to locals, so the members still hold the earlier certificate until the new one
// has been loaded and accepted.
bool _clsTls::setClientCertFrom(const char* method, const ClientCertLoad& load) {
    CritSecExitor lock(this);
    LogContextExitor ctx(*this, method);
    std::vector<DataBuffer> chain;
    DataBuffer key;
    std::shared_ptr<Certificate> keyLeaf;
    // A set keyLeaf selects the overload for token keys; otherwise the key bytes are parsed. A
    // failed load installs nothing.
    const bool ok = load(chain, key, keyLeaf, m_log) &&
                    (keyLeaf ? setClientCertificate(chain, *keyLeaf, m_log) : setClientCertificate(chain, key, m_log));
    // Runs on success and failure alike, so the plain key bytes do not linger here; an installed
    // key has already been parsed into m_clientKey.
    key.secureClear();
    // On success setClientCertificate has already called afterInstallNewClientCert. This branch
    // makes that call for a removal, and an empty chain means there was nothing to remove.
    if (!ok && !m_clientCertChain.empty()) {
        // Connections made with the certificate set before do not outlive it.
        m_clientCertChain.clear();
        m_clientKey.reset();
        m_clientTokenCert.reset();
        afterInstallNewClientCert(m_log);
    }
    logSuccessFailure(ok);
    return ok;
}

void _clsTls::copyFromTlsOptions(const _clsTls& other) {
    // Without this, clearing the chains below would empty the very source they are copied from.
    if (&other == this) return;
    CritSecExitor lock(this);
    m_protocolCode = other.m_protocolCode;
    m_pinSet.copyFromX(other.m_pinSet);
    m_allowedCiphers.copyFromX(other.m_allowedCiphers);
    m_alpn.copyFromX(other.m_alpn);
    m_minRsaKeyBits = other.m_minRsaKeyBits;
    m_requireCertVerify = other.m_requireCertVerify;
    m_clientCertChain.clear();
    for (const DataBuffer& d : other.m_clientCertChain) m_clientCertChain.push_back(d);
    // The keys and token leaves are shared pointers, so both objects then hold the same key, and
    // it lives until the last holder lets go.
    m_clientKey = other.m_clientKey;
    m_clientTokenCert = other.m_clientTokenCert;
    m_serverCertChain.clear();
    for (const DataBuffer& d : other.m_serverCertChain) m_serverCertChain.push_back(d);
    m_serverKey = other.m_serverKey;
    m_serverTokenCert = other.m_serverTokenCert;
    m_requireClientCert = other.m_requireClientCert;
}

void _clsTls::copyTcpOptions(_clsTcp& other) {
    CritSecExitor lock(this);
    m_soSndBuf = other.m_soSndBuf;
    m_sndBufUnset = other.m_sndBufUnset;
    m_soRcvBuf = other.m_soRcvBuf;
    m_rcvBufUnset = other.m_rcvBufUnset;
    m_tcpNoDelay = other.m_tcpNoDelay;
    m_connectTimeoutMs = other.m_connectTimeoutMs;
    m_preferIpv6 = other.m_preferIpv6;
    m_bandwidthThrottleUp = other.m_bandwidthThrottleUp;
    m_bandwidthThrottleDown = other.m_bandwidthThrottleDown;
    copyHttpProxyInfo(other);
}

// The minimum itself is accepted: at 1024, a 1024-bit key passes and a 1023-bit key is refused and
// logged with both sizes.
bool _clsTls::verifyRsaKeySize(int bits, LogBase& log) const {
    if (bits >= m_minRsaKeyBits) return true;
    log.LogError("RSA key size is too small.");
    log.LogDataLong("minAcceptableRsaSize", m_minRsaKeyBits);
    log.LogDataLong("tooSmallKeySize", bits);
    return false;
}

void _clsTls::setNegotiated(const char* version, const char* suite) {
    CritSecExitor lock(this);
    m_negotiatedVersion.setString(version);
    m_negotiatedSuite.setString(suite);
}

namespace {

bool loadChainAndKey(const std::vector<DataBuffer>& chain, const DataBuffer& keyDer, std::vector<DataBuffer>& chainOut,
                     std::shared_ptr<_lvPublicKey>& keyOut, LogBase& log) {
    // Parsing goes into a fresh key, and the outputs are written only after every check, so a
    // refused certificate leaves the previous chain and key in place.
    std::shared_ptr<_lvPublicKey> key(new _lvPublicKey);
    // The order matters: the key is parsed only when there is a chain, and asked for its kind only
    // once it has loaded.
    if (chain.empty() || !key->loadAnyDer(keyDer, log) || !key->isPrivateKey() || !(key->isRsa() || key->isEcc())) {
        log.LogError("A certificate needs its chain and a private RSA or EC key.");
        return false;
    }
    // The chain passed in must not be the member being filled, or this would empty it before the
    // copy.
    chainOut.clear();
    for (const DataBuffer& d : chain) chainOut.push_back(d);
    keyOut = key;
    return true;
}

// One counted reference on a token-linked leaf, released with the last copy
// of the settings that hold it.
bool holdTokenLeaf(const std::vector<DataBuffer>& chain, Certificate& leaf, std::vector<DataBuffer>& chainOut,
                   std::shared_ptr<Certificate>& out, LogBase& log) {
    // Both the session and the handle are needed, because TlsSigner::keyType turns down a token
    // certificate that lacks either.
    if (chain.empty() || !leaf.tokenSession() || leaf.tokenKeyHandle() == 0) {
        log.LogError("A certificate needs its chain and a private key on the token it is linked to.");
        return false;
    }
    // The count goes up before reset lets go of the old holder. When the same leaf is installed
    // again, its count therefore rises first and falls after, and cannot touch zero in between.
    // The deleter gives back this one reference and does not delete the certificate itself.
    leaf.incRefCount();
    out.reset(&leaf, [](Certificate* c) { c->decRefCount(); });
    chainOut.clear();
    for (const DataBuffer& d : chain) chainOut.push_back(d);
    return true;
}

}  // namespace

bool _clsTls::setServerCertificate(const std::vector<DataBuffer>& chain, const DataBuffer& keyDer, LogBase& log) {
    LogContextExitor ctx(log, "setServerCertificate");
    CritSecExitor lock(this);
    if (!loadChainAndKey(chain, keyDer, m_serverCertChain, m_serverKey, log)) return false;
    // Reached only once the new key is in place, so a failed call keeps the earlier token leaf.
    m_serverTokenCert.reset();
    return true;
}

bool _clsTls::setServerCertificate(const std::vector<DataBuffer>& chain, Certificate& tokenLeaf, LogBase& log) {
    LogContextExitor ctx(log, "setServerCertificate");
    CritSecExitor lock(this);
    if (!holdTokenLeaf(chain, tokenLeaf, m_serverCertChain, m_serverTokenCert, log)) return false;
    // TlsSigner prefers a key in memory, so an old key left here would sign in place of the
    // token's if a signer were given both.
    m_serverKey.reset();
    return true;
}

bool _clsTls::setClientCertificate(const std::vector<DataBuffer>& chain, const DataBuffer& keyDer, LogBase& log) {
    LogContextExitor ctx(log, "setClientCertificate");
    CritSecExitor lock(this);
    if (!loadChainAndKey(chain, keyDer, m_clientCertChain, m_clientKey, log)) return false;
    m_clientTokenCert.reset();
    // Called last, when the chain, the key and the cleared token leaf already agree, so the hook
    // sees the finished state.
    afterInstallNewClientCert(log);
    return true;
}

bool _clsTls::setClientCertificate(const std::vector<DataBuffer>& chain, Certificate& tokenLeaf, LogBase& log) {
    LogContextExitor ctx(log, "setClientCertificate");
    CritSecExitor lock(this);
    if (!holdTokenLeaf(chain, tokenLeaf, m_clientCertChain, m_clientTokenCert, log)) return false;
    // As on the server side, the old key in memory goes before the hook runs, leaving the token
    // leaf as the one source of signatures.
    m_clientKey.reset();
    afterInstallNewClientCert(log);
    return true;
}
