#include "net/TlsCertKeyLoader.h"

#include <cstring>

#include "core/DataBufferFile.h"
#include "core/LogBase.h"
#include "core/XString.h"
#include "keys/ClsPrivateKey.h"
#include "keys/PublicKey.h"
#include "pkcs/ClsPfx.h"
#include "pkcs/Pkcs12.h"
#include "x509/CertPool.h"
#include "x509/ClsCert.h"
#include "x509/ClsCertChain.h"
#include "x509/TokenKeySession.h"

namespace {

// The PFX's certificate with its private key: the primary one, or, for a
// PEM whose key is held apart from its certificate, the certificate that
// the key belongs to. key stays empty when the leaf carries its own.
Certificate* pfxLeaf(ClsPfx& pfx, DataBuffer& key, LogBase& log) {
    Pkcs12& p12 = pfx.getPkcs12_careful();
    Certificate* primary = p12.getPrimaryCert(log);
    if (!primary || primary->hasPrivateKey(log)) return primary;
    for (int i = 0; i < p12.get_NumPrivateKeys(); ++i) {
        ClsPrivateKey* k = pfx.GetPrivateKey(i);
        if (!k) continue;
        _lvPublicKey parsed;
        Certificate* found = nullptr;
        if (k->toPrivateKey(parsed, log))
            for (int j = 0; j < p12.get_NumCerts() && !found; ++j) {
                Certificate* c = p12.getPkcs12Cert(j);
                if (c && c->keyMatchesCert(parsed, log)) found = c;
            }
        const bool ok = found && k->getPkcs8(key, log);
        k->deleteSelf();
        if (ok) return found;
    }
    return primary;
}

// The certificate with its key of a PFX (or PEM) that load fills.
template <class Load>
bool fromLoadedPfx(Load load, std::vector<DataBuffer>& chain, DataBuffer& key, LogBase& log) {
    chain.clear();
    key.secureClear();
    ClsPfx* pfx = ClsPfx::createNewCls();
    if (!pfx) return false;
    const bool ok = load(*pfx) && TlsCertKeyLoader::fromLeaf(pfxLeaf(*pfx, key, log), *pfx, chain, key, nullptr, log);
    pfx->deleteSelf();
    return ok;
}

// Whether leaf's key stays where it is kept and signs through the session
// the leaf is linked to (asking the system may make that link).
bool keptKey(Certificate& leaf, DataBuffer& key, LogBase& log) {
    bool useSession = false;
    if (!leaf.getPrivateKeyAsDER(key, useSession, log)) key.secureClear();
    if (key.getSize() != 0 || !useSession) return false;
    if (leaf.tokenKeyHandle() == 0) {
        log.LogError("No PKCS11 private key handle!");
        return false;
    }
    const int type = leaf.tokenKeyType();
    if (type != TokenKeySession::kKeyRsa && type != TokenKeySession::kKeyEc) {
        log.LogError("The private key must be an RSA or EC key.");
        return false;
    }
    log.LogInfo("The private key stays where it is kept: the handshake signs through its session.");
    return true;
}

}  // namespace

bool TlsCertKeyLoader::fromLeaf(Certificate* leaf, SystemCertsHolder& pool, std::vector<DataBuffer>& chain,
                                DataBuffer& key, std::shared_ptr<Certificate>* keyLeaf, LogBase& log) {
    LogContextExitor ctx(log, "buildSslCertChain");
    chain.clear();
    if (keyLeaf) keyLeaf->reset();
    if (!leaf) {
        log.LogError("No certificate.");
        key.secureClear();
        return false;
    }
    // A key given by the caller, else the certificate's own.
    if (key.getSize() == 0 && !leaf->getPrivateKeyAsDER_noCryptoAPI(key, log)) key.secureClear();
    const bool kept = key.getSize() == 0 && keyLeaf && keptKey(*leaf, key, log);
    if (key.getSize() == 0 && !kept) {
        log.LogError("No private key.");
        return false;
    }
    // The TLS engine signs and decrypts with RSA and EC keys only.
    _lvPublicKey parsed;
    if (!kept && (!parsed.loadAnyDer(key, log) || !parsed.isPrivateKey() || !(parsed.isRsa() || parsed.isEcc()))) {
        log.LogError("The private key must be an RSA or EC key.");
        key.secureClear();
        return false;
    }
    SystemCerts* certs = pool.getSystemCertsPtr();
    const bool includeRoot = !log.m_uncommonOptions.containsSubstringNoCase("TlsNoClientRootCert");
    ClsCertChain* built = certs ? ClsCertChain::constructCertChain(leaf, *certs, false, includeRoot, log) : nullptr;
    if (!built) {
        log.LogError("Unable to build the certificate chain.");
        key.secureClear();
        return false;
    }
    const int n = built->get_NumCerts();
    for (int i = 0; i < n; ++i) {
        DataBuffer der;
        if (!built->getCertBinary(i, der, log)) break;
        chain.push_back(der);
    }
    built->deleteSelf();
    log.LogDataLong("certChainLen", static_cast<int>(chain.size()));
    if (chain.size() != static_cast<size_t>(n) || chain.empty()) {
        chain.clear();
        key.secureClear();
        return false;
    }
    if (kept) {
        leaf->incRefCount();
        keyLeaf->reset(leaf, [](Certificate* c) { c->decRefCount(); });
    }
    return true;
}

bool TlsCertKeyLoader::fromCert(ClsCert& cert, std::vector<DataBuffer>& chain, DataBuffer& key,
                                std::shared_ptr<Certificate>* keyLeaf, LogBase& log) {
    key.secureClear();
    return fromLeaf(cert.getCertificateDoNotDelete(), cert, chain, key, keyLeaf, log);
}

bool TlsCertKeyLoader::fromPfxFile(XString& path, XString& password, std::vector<DataBuffer>& chain, DataBuffer& key,
                                   LogBase& log) {
    auto load = [&](ClsPfx& pfx) {
        DataBuffer bytes;
        if (!DataBufferFile::loadFileUtf8(bytes, path.getUtf8(), &log)) return false;
        if (pfx.LoadPfxBytes(bytes, password)) return true;
        log.LogError("Failed to load the PFX (a wrong password or not a PFX).");
        return false;
    };
    return fromLoadedPfx(load, chain, key, log);
}

bool TlsCertKeyLoader::fromPem(XString& pemOrPath, XString& password, std::vector<DataBuffer>& chain, DataBuffer& key,
                               LogBase& log) {
    auto load = [&](ClsPfx& pfx) {
        XString pem;
        bool ok = true;
        if (std::strstr(pemOrPath.getUtf8(), "-----BEGIN"))
            pem.copyFromX(pemOrPath);
        else
            ok = pem.loadFileUtf8(pemOrPath.getUtf8(), "utf-8", &log);
        if (ok && !pfx.LoadPem(pem, password)) {
            log.LogError("Failed to load the PEM (a wrong password, or no certificate with its key).");
            ok = false;
        }
        pem.secureClear();
        return ok;
    };
    return fromLoadedPfx(load, chain, key, log);
}
