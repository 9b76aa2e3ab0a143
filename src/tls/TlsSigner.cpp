/*
 * Signs handshake digests with a private key held in memory or with one reached through a
 * certificate's key session. signDigest is the way in: it has keyType vet the key, then signs in
 * memory or hands over to signThroughSession, which relies on that vetting and does not check the
 * session again. ecBits and pssAvailable describe the same key, so a caller can settle on a scheme
 * before it signs.
 */
#include "tls/TlsSigner.h"

#include "crypto/prng.h"
#include "keys/PublicKey.h"
#include "core/LogBase.h"
#include "pubkey/EccKey.h"
#include "pubkey/Rsa2.h"
#include "x509/CertPool.h"

int TlsSigner::keyType(LogBase& log) const {
    // A key in memory decides the result alone: when it is unfit, the token certificate is not
    // tried.
    if (m_key) {
        if (m_key->isPrivateKey() && m_key->isRsa()) return TokenKeySession::kKeyRsa;
        if (m_key->isPrivateKey() && m_key->isEcc()) return TokenKeySession::kKeyEc;
        log.LogError("The private key must be an RSA or EC key.");
        return 0;
    }
    if (!m_tokenCert) {
        log.LogError("No private key was provided for the certificate.");
        return 0;
    }
    if (!m_tokenCert->tokenSession() || m_tokenCert->tokenKeyHandle() == 0) {
        log.LogError(m_tokenCert->tokenSession() ? "No PKCS11 private key handle!" : "No PKCS11 session!");
        return 0;
    }
    const int type = m_tokenCert->tokenKeyType();
    if (type == TokenKeySession::kKeyRsa || type == TokenKeySession::kKeyEc) return type;
    log.LogError("The token key must be an RSA or EC key.");
    return 0;
}

unsigned TlsSigner::ecBits() const {
    if (m_key) return m_key->isEcc() ? m_key->getEccKey_careful()->get_ModulusBitLen() : 0;
    if (!m_tokenCert || m_tokenCert->tokenKeyType() != TokenKeySession::kKeyEc) return 0;
    // The token gives r and s at the curve's byte size each.
    const unsigned bytes = static_cast<unsigned>(m_tokenCert->tokenSignatureSize()) / 2;
    // P-521 takes 66 bytes, and 66 * 8 would say 528. The other sizes multiply out: a 96-byte
    // signature gives 48 bytes and 384 bits.
    return bytes == 66 ? 521 : bytes * 8;
}

bool TlsSigner::pssAvailable() const {
    if (!onToken()) return true;
    TokenKeySession* session = m_tokenCert->tokenSession();
    return session && !session->tokenLacksRsaPss();
}

bool TlsSigner::signDigest(const DataBuffer& digest, int hashId, bool pss, DataBuffer& sig, LogBase& log) const {
    sig.clear();
    // Past this check either m_key is a private RSA or EC key, or the certificate has a session
    // and a key handle, so the code below uses them without null checks.
    if (!keyType(log)) return false;
    if (onToken()) return signThroughSession(digest, hashId, pss, sig, log);
    if (m_key->isRsa()) {
        rsa_key& rsa = *m_key->getRsaKey_careful();
        if (!hashId) return Rsa2::signSslSig(digest.getData2(), digest.getSize(), rsa, sig, log);
        // The PSS salt takes the digest's length, so a 32-byte SHA-256 digest gets a 32-byte salt.
        return Rsa2::padAndSignHash(digest.getData2(), digest.getSize(), pss ? 3 : 1, hashId,
                                    pss ? int(digest.getSize()) : 0, rsa, 1, false, sig, log);
    }
    _lvPrngR250 prng;
    return m_key->getEccKey_careful()->eccSignHash(digest.getData2(), digest.getSize(), prng, true, sig, log);
}

bool TlsSigner::signThroughSession(const DataBuffer& digest, int hashId, bool pss, DataBuffer& sig,
                                   LogBase& log) const {
    TokenKeySession* session = m_tokenCert->tokenSession();
    if (session->tokenKeeper() == TokenKeySession::Keeper::Token) {
        LogContextExitor ctx(log, "certVerify_pkcs11");
        if (log.m_uncommonOptions.containsSubstring("NoPkcs11")) {
            log.LogError("The key is on a token, and NoPkcs11 keeps the token from signing.");
            return false;
        }
        return m_tokenCert->signWithTokenKey(pss, hashId != 0, hashId, digest, sig, log);
    }
    // A key the system's providers keep: CNG, or CryptoAPI for a key in a
    // legacy container.
    LogContextExitor ctx(log, "certVerify_cng_capi");
    const bool ok = m_tokenCert->signWithTokenKey(pss, hashId != 0, hashId, digest, sig, log);
    // Picks only the wording of the log, since the signing call is the same for both kinds of
    // provider.
    const bool cng = session->tokenKeeper() == TokenKeySession::Keeper::SystemProvider;
    if (ok)
        log.LogInfo(cng ? "Signed CertificateVerify using MS CNG." : "Signed CertificateVerify using MS CryptoAPI.");
    else
        log.LogError(cng ? "Failed to RSA sign via MS CNG API." : "Failed to sign via MS CryptoAPI.");
    return ok;
}
