// The key exchange of a client: the server's signature over its key
// exchange parameters or the TLS 1.3 transcript, the ClientKeyExchange of
// RSA, DHE and ECDHE, and the client's own Certificate and
// CertificateVerify (TLS 1.2 and 1.3).
#include <cstring>

#include "core/RcRef.h"
#include "crypto/Hash.h"
#include "crypto/HashWords.h"
#include "crypto/LumvekRand.h"
#include "crypto/prng.h"
#include "keys/PublicKey.h"
#include "core/LogBase.h"
#include "pubkey/Curve25519.h"
#include "pubkey/EccKey.h"
#include "pubkey/LumvekDh.h"
#include "pubkey/Rsa2.h"
#include "tls/TlsClientHandshake.h"
#include "tls/TlsProtocol.h"
#include "tls/TlsServerCertCheck.h"
#include "tls/TlsSignatureScheme.h"
#include "tls/TlsSigner.h"
#include "tls/TlsWire.h"
#include "x509/LumvekX509.h"

namespace {

// DH groups below this many bits are refused (RFC 8270 and the Logjam
// attacks).
constexpr unsigned kMinDhBits = 2048;

bool ecdhWithPeer(const _lvEccKey& own, const DataBuffer& peerPoint, DataBuffer& secret, LogBase& log) {
    _lvEccKey peer;
    if (!peer.loadEccPublicRaw(peerPoint, log)) {
        log.LogError("Failed to load the server's ECDH public key.");
        return false;
    }
    return own.sharedSecret(peer, secret, log);
}

}  // namespace

// Takes the public key out of the leaf, the first certificate the server sent. It parses the
// certificate anew on each call and sends no alert, so the caller reports the failure. It says
// nothing about whether the certificate is trusted.
bool TlsClientHandshake::loadServerKey(_lvPublicKey& key, LogBase& log) {
    if (m_serverCertDers.empty()) {
        log.LogError("No server certificate.");
        return false;
    }
    RcRef<LumvekX509> cert = RcRef<LumvekX509>::share(LumvekX509::createNewX509());
    if (!cert) return false;
    DataBuffer spki;
    // The order matters: the SPKI comes from the loaded certificate, and the key from the SPKI.
    // The && chain stops at the first step that fails.
    const bool ok =
        cert->loadX509Der(m_serverCertDers[0], log) && cert->getSpkiDer(spki, log) && key.loadAnyDer(spki, log);
    if (!ok) log.LogError("Failed to get the server cert's public key.");
    return ok;
}

// Proves that the holder of the certificate's key chose the DHE or ECDHE parameters for this
// handshake. m_ske must be set before the call, since it is used without a null check. Failures go
// through fail with an alert that fits the cause.
bool TlsClientHandshake::verifyServerKeyExchange(TlsTransport& transport, LogBase& log) {
    LogContextExitor ctx(log, "verifyServerKeyExchange");
    _lvPublicKey key;
    if (!loadServerKey(key, log)) return fail(kFailMissingMessage, kAlertBadCertificate, transport, log);
    // The suite names the certificate's key type.
    const bool rsaSuite = m_tls.m_cipherSuite.keyExchange != TlsCipherSuite::kKxEcdheEcdsa;
    // ECDHE_ECDSA suites take an ECC or an Ed25519 key; the other suites that reach this point
    // need RSA.
    if (rsaSuite ? !key.isRsa() : !(key.isEcc() || key.isEd25519())) {
        log.LogError("The server certificate's key does not fit the cipher suite.");
        return fail(kFailMissingMessage, kAlertHandshakeFailure, transport, log);
    }
    // A key refused for its size is not a bad signature.
    if (!TlsCertCheck::keyLargeEnough(key, m_config.m_minRsaBits, log))
        return fail(kFailMissingMessage, kAlertBadCertificate, transport, log);
    // The signed bytes are the client random, the server random and the parameters, in that order.
    // The two randoms tie the signature to this handshake, so one recorded from another connection
    // does not verify.
    DataBuffer content;
    content.append(m_tls.m_clientRandom);
    content.append(m_tls.m_serverRandom);
    content.append(m_ske->m_signedParams);
    bool ok;
    if (m_tls.m_minorVersion >= 3) {
        // The two bytes form one scheme code with the hash byte on top: hash 4 and signature 1
        // give 0x0401.
        ok = TlsCertCheck::verifyPeerSignature(key, (m_ske->m_hashByte << 8) | m_ske->m_sigByte, false,
                                               m_config.m_minRsaBits, content, m_ske->m_signature, log);
    } else {
        // TLS 1.0 and 1.1: MD5 and SHA-1 for RSA, SHA-1 for ECDSA.
        bool valid = false;
        DataBuffer digest;
        if (key.isRsa()) {
            // Both hashes are appended to the same buffer, MD5 (16 bytes) and then SHA-1 (20
            // bytes), and the RSA signature covers these 36 bytes. Swapping the calls would break
            // the check.
            ok = key.getBitLength() >= m_config.m_minRsaBits &&
                 _lvHash::doHash(content.getData2(), content.getSize(), 5, digest) &&
                 _lvHash::doHash(content.getData2(), content.getSize(), 1, digest) &&
                 Rsa2::verifySslSig(m_ske->m_signature.getData2(), m_ske->m_signature.getSize(), digest.getData2(),
                                    digest.getSize(), *key.getRsaKey_careful(), valid, log);
        } else {
            // Without an ECC key to use, ok becomes false and the signature counts as invalid.
            const _lvEccKey* ec = key.getEccKey_careful();
            ok = ec && _lvHash::doHash(content.getData2(), content.getSize(), 1, digest) &&
                 ec->eccVerifyHash(m_ske->m_signature.getData2(), m_ske->m_signature.getSize(), true, digest.getData2(),
                                   digest.getSize(), valid, log, 0);
        }
        // ok says that the verification ran, valid that the signature matched. Both are needed.
        ok = ok && valid;
    }
    if (!ok) {
        log.LogError("Server key exchange signature was not valid.");
        return fail(kFailMissingMessage, kAlertDecryptError, transport, log);
    }
    if (log.m_verboseTls) log.LogInfo("ServerKeyExchange signature is valid.");
    return true;
}

// Fills the engine's premaster secret and writes the matching ClientKeyExchange, by the key
// exchange of the chosen suite. For DHE and ECDHE it uses the parameters in m_ske without checking
// their signature, so verifyServerKeyExchange has to pass first. It returns false without sending
// an alert.
bool TlsClientHandshake::buildClientKeyExchange(DataBuffer& msg, LogBase& log) {
    LogContextExitor ctx(log, "buildClientKeyExchange");
    DataBuffer payload;
    DataBuffer& pms = m_tls.m_preMasterSecret;
    // The branches below append to the secret, so bytes left from an earlier handshake on this
    // engine would end up in front of the new one.
    pms.secureClear();
    const int kx = m_tls.m_cipherSuite.keyExchange;
    // An RSA premaster secret begins with a protocol version; DHE and ECDHE secrets carry none to
    // compare.
    m_tls.m_checkPreMasterVersion = kx == TlsCipherSuite::kKxRsa;
    if (kx == TlsCipherSuite::kKxRsa) {
        _lvPublicKey key;
        if (!loadServerKey(key, log) || !key.isRsa()) {
            log.LogError("Expected an RSA key here..");
            return false;
        }
        // RSA key exchange has no signed ServerKeyExchange, so the minimum key size is enforced
        // here as well.
        if (key.getBitLength() < m_config.m_minRsaBits) {
            log.LogError("RSA key size is not correct.");
            log.LogDataLong("rsaKeySize", key.getBitLength());
            return false;
        }
        // This is the version offered in the hello, not the negotiated one, so the server can
        // notice a forced downgrade. If 3.3 was offered and 3.1 chosen, the secret still starts 03
        // 03. With 46 random bytes it is 48 bytes long.
        pms.appendChar2(3, (unsigned char)m_helloMinor);
        if (!LumvekRand::randomBytes(46, pms)) return false;
        DataBuffer enc;
        if (!Rsa2::padAndEncrypt(pms.getData2(), pms.getSize(), nullptr, 0, 0, 0, 1, *key.getRsaKey_careful(), 0, false,
                                 enc, log)) {
            log.LogError("Failed to encrypt with server certificate's public key.");
            return false;
        }
        tlsPut16(payload, enc.getSize());
        payload.append(enc);
    } else if (!m_ske) {
        log.LogError("Cannot build ClientKeyExchange, missing ServerKeyExchange");
        return false;
    } else if (!m_ske->m_ecdhe) {
        // RFC 7919 and RFC 8270: no small groups, and 1 < Ys < p - 1 (the
        // DH object checks the value when it computes the secret).
        LumvekDh dh;
        // The size is counted in whole bytes after leading zeros. A 257-byte prime with one zero
        // in front gives 2056 - 8 = 2048 and passes; a 128-byte one gives 1024 and is refused.
        unsigned pBits = m_ske->m_p.getSize() * 8;
        for (unsigned i = 0; i < m_ske->m_p.getSize() && m_ske->m_p.byteAt(i) == 0; ++i) pBits -= 8;
        if (pBits < kMinDhBits) {
            log.LogError("The server's DH group is too small.");
            log.LogDataLong("dhPrimeBits", long(pBits));
            return false;
        }
        // The group has to be set before the own key pair is made, and that pair before the shared
        // value m_K can be computed from the server's Ys.
        if (!dh.replacePG(m_ske->m_p, m_ske->m_g, log) || !dh.create_E(int(8 * m_ske->m_ys.getSize()), log) ||
            !dh.find_K(m_ske->m_ys, log)) {
            log.LogError("Invalid DH parameters from the server.");
            return false;
        }
        // The premaster secret has no leading zero bytes (RFC 5246 section
        // 8.1.2).
        unsigned skip = 0;
        while (skip < dh.m_K.getSize() && dh.m_K.byteAt(skip) == 0) ++skip;
        pms.appendRange(dh.m_K, skip, dh.m_K.getSize() - skip);
        // The client's public value is sent without leading zeros too, and its length prefix
        // counts what remains.
        unsigned eSkip = 0;
        while (eSkip < dh.m_e.getSize() && dh.m_e.byteAt(eSkip) == 0) ++eSkip;
        const unsigned n = dh.m_e.getSize() - eSkip;
        tlsPut16(payload, n);
        payload.appendRange(dh.m_e, eSkip, n);
    } else if (m_ske->m_curve == kGroupX25519) {
        unsigned char seed[32], pub[32], priv[32], secret[32];
        // The x25519 call gets a bare pointer with no length, so the size must be checked before
        // it.
        if (m_ske->m_point.getSize() != 32) {
            log.LogError("Server's x25519 public key is missing or not valid.");
            return false;
        }
        bool ok = LumvekRand::randomBytes(32, seed) && _lvCurve25519b::genKeyAgreePair(seed, pub, priv, log);
        // An all-zero result means a small-order point (RFC 7748 section 6.1).
        ok = ok && _lvCurve25519b::genSharedSecret(priv, m_ske->m_point.getData2(), secret, log);
        if (ok) pms.append(secret, 32);
        // The wiping comes before the test of ok, so the failure path clears the stack copies as
        // well.
        lvhash::secureZero(seed, sizeof seed);
        lvhash::secureZero(priv, sizeof priv);
        lvhash::secureZero(secret, sizeof secret);
        if (!ok) {
            log.LogError("Invalid shared secret.");
            return false;
        }
        payload.appendChar(32);
        payload.append(pub, 32);
    } else {
        // A null name means that the server chose a curve this client has no key generation for.
        const char* curve = tlsGroupCurveName(m_ske->m_curve);
        if (!curve) {
            log.LogError("Unsupported ECDHE curve.");
            log.LogDataLong("namedCurveId", long(m_ske->m_curve));
            return false;
        }
        // The private key lives only for this call. That is enough up to TLS 1.2, where the
        // server's point is already known; a TLS 1.3 share has to wait in m_ecShare.
        _lvEccKey own;
        _lvPrngR250 prng;
        DataBuffer point;
        if (!own.generateNewKey(StringBuffer(curve), prng, log) || !own.exportEccPoint(point, log) ||
            !ecdhWithPeer(own, m_ske->m_point, pms, log)) {
            log.LogError("Failed to compute the ECDHE shared secret.");
            return false;
        }
        // One length byte is enough: the largest point, uncompressed P-521, takes 1 + 66 + 66 =
        // 133 bytes.
        payload.appendChar((unsigned char)point.getSize());
        payload.append(point);
    }
    return tlsAppendHandshake(msg, kHsClientKeyExchange, payload);
}

// Combines the server's key share with the private key that genKeyShares kept from the latest
// hello. The secret is appended, so the caller should pass an empty buffer.
bool TlsClientHandshake::computeSharedSecret13(const TlsServerHelloInfo& sh, DataBuffer& secret, LogBase& log) {
    if (!sh.m_hasKeyShare) {
        log.LogError("The TLS 1.3 ServerHello has no key share.");
        return false;
    }
    if (sh.m_keyShareGroup == kGroupX25519) {
        // The private key is empty when the latest hello carried a share of another group, so a
        // server that picks x25519 unasked fails here.
        if (m_x25519Private.getSize() != 32 || sh.m_keyShare.getSize() != 32) {
            log.LogError("ServerHello x25519 public key is missing or not the correct size.");
            return false;
        }
        unsigned char out[32];
        const bool ok = _lvCurve25519b::genSharedSecret(m_x25519Private.getData2(), sh.m_keyShare.getData2(), out, log);
        if (ok) secret.append(out, 32);
        lvhash::secureZero(out, sizeof out);
        if (!ok) log.LogError("Invalid x25519 shared secret.");
        return ok;
    }
    // The group must be the one the share was made for. A P-384 answer to a P-256 share is refused
    // before any point is loaded.
    if (!m_ecShare || sh.m_keyShareGroup != m_ecShareGroup) {
        log.LogError("Invalid ServerHello key_share group");
        log.LogDataLong("key_share_group", long(sh.m_keyShareGroup));
        return false;
    }
    return ecdhWithPeer(*m_ecShare, sh.m_keyShare, secret, log);
}

// Sends the configured chain, leaf first. An empty chain still gives a message, with a zero list
// length, which is how a client says that it has no certificate. For TLS 1.3 m_certRequest must be
// set, because its context is echoed.
bool TlsClientHandshake::sendClientCertificate(bool tls13, TlsTransport& transport, unsigned timeoutMs, LogBase& log) {
    DataBuffer list;
    for (const DataBuffer& der : m_config.m_clientChain) {
        tlsPut24(list, der.getSize());
        list.append(der);
        // TLS 1.3 puts a two-byte extensions length after each certificate, zero here. A 1000-byte
        // leaf takes 1003 bytes in the list up to TLS 1.2 and 1005 in TLS 1.3.
        if (tls13) list.appendChar2(0, 0);
        if (!tls13 && m_config.m_sendLeafOnly) break;
    }
    DataBuffer body;
    if (tls13) {
        body.appendChar((unsigned char)m_certRequest->m_context.getSize());
        body.append(m_certRequest->m_context);
    }
    tlsPut24(body, list.getSize());
    body.append(list);
    DataBuffer msg;
    tlsAppendHandshake(msg, kHsCertificate, body);
    log.LogInfo(m_config.m_clientChain.empty() ? "Sending 0-length certificate (this is normal)."
                                               : "Sending client-side certificate(s)...");
    if (!m_tls.sendHandshakeMessages(msg, transport, timeoutMs, log)) {
        log.LogError("Failed to send client certificate.");
        return fail(kFailSendCert, -1, transport, log);
    }
    return true;
}

// Proves possession of the client key by signing the handshake so far. The transcript must already
// hold the messages up to and including the ClientKeyExchange, or the server hashes something
// different.
bool TlsClientHandshake::sendCertificateVerify12(TlsTransport& transport, unsigned timeoutMs, LogBase& log) {
    LogContextExitor ctx(log, "certificateVerify");
    const TlsSigner signer(m_config.m_clientKey, m_config.m_clientTokenCert);
    const int sigByte = signer.keyType(log);  // 1 RSA, 3 ECDSA
    if (!sigByte) {
        log.LogError("Failed to get certificate's private key for sending the CertificateVerify");
        return fail(kFailClientKey, kAlertInternalError, transport, log);
    }
    // 0 stands for the time before TLS 1.2: no algorithm bytes in the message, and the fixed
    // digests below.
    int hashId = 0;
    if (m_tls.m_minorVersion >= 3) {
        int sigs[64], hashes[64], count = 0;
        // The request holds pairs of hash byte and signature byte. Pairs after the 64th are
        // ignored to stay inside the arrays, and so is an odd byte at the end.
        for (unsigned i = 0; i + 1 < m_certRequest->m_sigAlgs.getSize() && count < 64; i += 2) {
            hashes[count] = m_certRequest->m_sigAlgs.byteAt(i);
            sigs[count++] = m_certRequest->m_sigAlgs.byteAt(i + 1);
        }
        if (!TlsSignatureSchemes::chooseCertVerifyHash(sigByte, sigs, hashes, count, false, hashId)) {
            log.LogError("The server accepts no signature this client key can make.");
            return fail(kFailSendCertVerify, kAlertHandshakeFailure, transport, log);
        }
    }
    // The transcript is kept as raw bytes because the hash is not known until the server's list
    // has been matched with the key.
    const DataBuffer& t = m_tls.m_handshakeTranscript;
    DataBuffer digest, sig;
    bool ok;
    // With no hash chosen, an RSA key signs MD5 followed by SHA-1 (36 bytes), and an ECDSA key
    // signs SHA-1 alone (20 bytes).
    if (hashId)
        ok = _lvHash::doHash(t.getData2(), t.getSize(), hashId, digest);
    else
        ok = (sigByte != 1 || _lvHash::doHash(t.getData2(), t.getSize(), 5, digest)) &&
             _lvHash::doHash(t.getData2(), t.getSize(), 1, digest);
    if (!ok || !signer.signDigest(digest, hashId, false, sig, log)) {
        log.LogError("Failed to sign the CertificateVerify.");
        return fail(kFailSendCertVerify, kAlertInternalError, transport, log);
    }
    DataBuffer algorithm;
    if (hashId) {
        static const int kHashBytes[] = {0, 2, 5, 6, 0, 1, 0, 4};  // library hash id to TLS hash byte
        // hashId indexes the table directly, so it has to stay below 8. Hash id 7 with an RSA key
        // writes the bytes 4 and 1.
        algorithm.appendChar2((unsigned char)kHashBytes[hashId], (unsigned char)sigByte);
    }
    return sendCertificateVerifyMessage(algorithm, sig, transport, timeoutMs, log);
}

bool TlsClientHandshake::sendCertificateVerifyMessage(const DataBuffer& algorithm, const DataBuffer& sig,
                                                      TlsTransport& transport, unsigned timeoutMs, LogBase& log) {
    DataBuffer body;
    body.append(algorithm);
    tlsPut16(body, sig.getSize());
    body.append(sig);
    DataBuffer msg;
    tlsAppendHandshake(msg, kHsCertificateVerify, body);
    if (!m_tls.sendHandshakeMessages(msg, transport, timeoutMs, log)) {
        log.LogError("Failed to send client certificate verify message.");
        return fail(kFailSendCertVerify, -1, transport, log);
    }
    return true;
}

// Picks a scheme that both the key and the server's list allow, then signs the TLS 1.3 content.
// The transcript must already include the client's Certificate message.
bool TlsClientHandshake::sendCertificateVerify13(TlsTransport& transport, unsigned timeoutMs, LogBase& log) {
    LogContextExitor ctx(log, "tls13CertificateVerify");
    const TlsSigner signer(m_config.m_clientKey, m_config.m_clientTokenCert);
    const int keyType = signer.keyType(log);
    if (!keyType) {
        log.LogError("Failed to get certificate's private key for sending the CertificateVerify");
        return fail(kFailClientKey, kAlertInternalError, transport, log);
    }
    // RSA signs with PSS only; an ECDSA scheme names the key's curve.
    unsigned scheme = 0;
    const DataBuffer& offered = m_certRequest->m_sigAlgs;
    // Codes are two bytes, high byte first: 08 04 is compared as 0x0804.
    auto isOffered = [&offered](unsigned code) {
        for (unsigned i = 0; i + 1 < offered.getSize(); i += 2)
            if ((unsigned(offered.byteAt(i)) << 8 | offered.byteAt(i + 1)) == code) return true;
        return false;
    };
    if (keyType == 1) {
        if (!signer.pssAvailable()) {
            log.LogError("The token cannot make the RSA-PSS signature that TLS 1.3 asks of an RSA key.");
            return fail(kFailSendCertVerify, kAlertHandshakeFailure, transport, log);
        }
        // The order here decides, not the server's: if the server lists 0x0805 before 0x0804,
        // 0x0804 is still taken.
        for (unsigned code : {0x0804u, 0x0805u, 0x0806u})
            if (!scheme && isOffered(code)) scheme = code;
    } else {
        const unsigned bits = signer.ecBits();
        // Each curve goes with one scheme, so there is no second choice. Another key size gives 0
        // and leaves scheme unset.
        const unsigned code = bits == 256 ? 0x0403 : bits == 384 ? 0x0503 : bits == 521 ? 0x0603 : 0;
        if (code && isOffered(code)) scheme = code;
    }
    // scheme is still 0 when nothing matched, and the lookup is relied on to return null for it.
    // Both key types then share one refusal.
    const TlsSignatureScheme* s = TlsSignatureSchemes::find(uint16_t(scheme));
    if (!s) {
        log.LogError("The server accepts no signature this client key can make.");
        return fail(kFailSendCertVerify, kAlertHandshakeFailure, transport, log);
    }
    const DataBuffer& t = m_tls.m_handshakeTranscript;
    DataBuffer content;
    certificateVerifyContent13("TLS 1.3, client CertificateVerify", content);
    DataBuffer digest, sig;
    // Two hashes are at work and may differ. The transcript is hashed with the suite's hash and
    // appended to the prefix, then the whole content is hashed with the scheme's. With a 32-byte
    // transcript hash the content is 64 + 33 + 1 + 32 = 130 bytes.
    const bool ok = _lvHash::doHash(t.getData2(), t.getSize(), m_tls.m_cipherSuite.prfHashId(), content) &&
                    _lvHash::doHash(content.getData2(), content.getSize(), s->hashId, digest);
    if (!ok || !signer.signDigest(digest, s->hashId, s->pss, sig, log)) {
        log.LogError("Failed to sign the CertificateVerify.");
        return fail(kFailSendCertVerify, kAlertInternalError, transport, log);
    }
    DataBuffer algorithm;
    tlsPut16(algorithm, scheme);
    return sendCertificateVerifyMessage(algorithm, sig, transport, timeoutMs, log);
}
