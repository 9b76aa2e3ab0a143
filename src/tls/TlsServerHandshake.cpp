/*
 * Runs the server side of a TLS handshake up to version 1.2, either a first one or a
 * renegotiation, on top of a protocol engine that holds the records, transcript and keys. The run
 * method drives it: it reads and parses the ClientHello, choose settles version, group and cipher
 * suite, and tryResume either completes an abbreviated handshake or lets the full one go on. In
 * the full one, sendFlight sends the server's messages, the client's key exchange is turned into
 * the master secret, and both sides' Finished messages are exchanged. The steps hand state to one
 * another through the engine and through members such as m_group and the ephemeral keys, so their
 * order matters.
 */
#include "core/RcRef.h"
#include "tls/TlsServerHandshake.h"

#include <cstring>
#include <string>

#include "crypto/ConstTime.h"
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
#include "tls/TlsKeyDerivation.h"
#include "tls/TlsProtocol.h"
#include "tls/TlsServerCertCheck.h"
#include "tls/TlsWire.h"
#include "tls/TlsServerSessionCache.h"
#include "tls/TlsSignatureScheme.h"
#include "tls/TlsSigner.h"
#include "x509/LumvekX509.h"

namespace {

constexpr int kAlertInappropriateFallback = 86;

bool isEcdhe(int kx) { return kx == TlsCipherSuite::kKxEcdheRsa || kx == TlsCipherSuite::kKxEcdheEcdsa; }

// The first signature scheme the client accepts for the key, strongest
// first; without the extension TLS 1.2 means SHA-1 (RFC 5246 section
// 7.4.1.4.1).
unsigned chooseScheme(const TlsClientHelloInfo& ch, int keyType, bool pssAvailable) {
    // The RSA-PSS schemes come before the PKCS#1 v1.5 ones, and within each group SHA-256 comes
    // before SHA-384 and SHA-512. The client's own order plays no part.
    static const unsigned kRsa[] = {0x0804, 0x0805, 0x0806, 0x0401, 0x0501, 0x0601};
    static const unsigned kEc[] = {0x0403, 0x0503, 0x0603};
    // Key type 1 is RSA; choose admits nothing else but EC, so the other branch means ECDSA. Both
    // results are non-zero, so a client without the extension is not turned away for lack of a
    // scheme.
    if (!ch.m_hasSigAlgs) return keyType == 1 ? 0x0201 : 0x0203;
    if (keyType == 1) {
        // PSS entries are skipped when the signer cannot produce them. A client offering 0x0804
        // and 0x0401 then gets 0x0401.
        for (unsigned s : kRsa)
            if ((pssAvailable || !TlsSignatureSchemes::find(uint16_t(s))->pss) && ch.offersScheme(s)) return s;
    } else {
        for (unsigned s : kEc)
            if (ch.offersScheme(s)) return s;
    }
    // Zero means no common scheme. choose turns that into a failed negotiation for a TLS 1.2 suite
    // with a signed key exchange, so signParams does not normally meet it.
    return 0;
}

}  // namespace

// One object serves one handshake: the x25519 key and both verify data buffers are appended to and
// not reset by run. The engine and the configuration must outlive it if they are held by
// reference, as the engine is.
TlsServerHandshake::TlsServerHandshake(TlsProtocol& engine, const TlsServerConfig& config, bool renegotiation)
    : m_tls(engine), m_config(config), m_renegotiation(renegotiation) {
    m_x25519Private.setSecure(true);
    m_clientVerifyData.setSecure(true);
    m_serverVerifyData.setSecure(true);
    // The old version and the peer's leaf are copied now because the new handshake overwrites the
    // engine's state. choose compares the version and takeClientCertificate the leaf. In the
    // server role the engine's m_serverCertDers is taken to hold the client's chain.
    if (renegotiation) {
        m_previousMinor = engine.m_minorVersion;
        if (!engine.m_serverCertDers.empty()) m_previousPeerLeaf.append(engine.m_serverCertDers[0]);
    }
}

TlsServerHandshake::~TlsServerHandshake() { m_x25519Private.secureClear(); }

// The result is false in every case, so callers can write "return fail(...)". A negative alert
// means none is sent, as used where reading or sending has itself failed.
bool TlsServerHandshake::fail(unsigned reason, int alert, TlsTransport& transport, LogBase& log) {
    // The first reason is kept, so a later, more general failure does not hide the cause.
    if (!m_failReason) m_failReason = reason;
    // Output held back by holdOutput is dropped before the alert goes out; otherwise the peer
    // could receive part of an abandoned flight ahead of it.
    m_tls.dropHeldOutput();
    if (alert >= 0) m_tls.sendFatalAlert(alert, transport, log);
    return false;
}

// Wraps the engine's read for the points where a ChangeCipherSpec is not expected. It records a
// reason but sends no alert, so callers just return false.
bool TlsServerHandshake::readMessages(TlsTransport& transport, unsigned timeoutMs, LogBase& log, unsigned reason) {
    TlsIncomingSummary summary;
    if (m_tls.readHandshakeMessages(summary, false, transport, timeoutMs, log)) return true;
    // The record layer's own reason (an SSL 2.0 hello) says more.
    if (!m_failReason) m_failReason = m_tls.m_recordFailReason ? m_tls.m_recordFailReason : reason;
    return false;
}

// Writes version and suite to the engine only at the very end, so a refused hello leaves the
// engine's version and suite as they were. On failure, alert holds the alert that run passes to
// fail.
bool TlsServerHandshake::choose(const TlsClientHelloInfo& ch, int& alert, LogBase& log) {
    LogContextExitor ctx(log, "svrChooseProtocolVersion", log.m_verboseTls);
    // This is the default for refusals below that do not set a more exact alert.
    alert = kAlertHandshakeFailure;
    // Either a key in memory or a token certificate will do, but the chain must not be empty,
    // because sendFlight sends it and sessionContext hashes its first entry.
    if ((!m_config.m_key && !m_config.m_tokenCert) || m_config.m_chain.empty()) {
        log.LogError("No server certificate has been specified.");
        alert = kAlertInternalError;
        return false;
    }
    const TlsSigner signer(m_config.m_key, m_config.m_tokenCert);
    m_keyType = signer.keyType(log);
    m_keyOnToken = signer.onToken();
    m_pssAvailable = signer.pssAvailable();
    if (!m_keyType) {
        log.LogError("The server key must be RSA or EC.");
        alert = kAlertInternalError;
        return false;
    }
    if (ch.m_major != 3) {
        log.LogError("Unexpected SSL/TLS major version number.");
        alert = kAlertProtocolVersion;
        return false;
    }
    // This server speaks at most TLS 1.2, and never more than the
    // configured range allows.
    const int top = m_tls.m_maxMinorVersion < 3 ? m_tls.m_maxMinorVersion : 3;
    const int clientMax = ch.maxMinor();
    // RFC 8446 section 4.2.1: with supported_versions only a listed
    // version may be chosen (a TLS 1.3-only client is not served TLS 1.2).
    int minor = ch.bestMinorUpTo(top);
    // In exact mode the minimum is the one version allowed. Zero stands for "not offered" and
    // fails the next check.
    if (m_tls.m_exactVersion) minor = ch.offersMinor(m_tls.m_minMinorVersion) ? m_tls.m_minMinorVersion : 0;
    // The second test refuses minor version 0, SSL 3.0, even if the configured minimum would let
    // it through.
    if (minor < m_tls.m_minMinorVersion || minor < 1) {
        log.LogError(clientMax > top ? "The client offers only protocol versions that this server does not allow."
                                     : "Server requires higher TLS version than what client can accept.");
        log.LogDataLong("clientMaxMinorVersion", clientMax);
        log.LogDataLong("serverMaxMinorVersion", top);
        log.LogDataLong("serverMinMinorVersion", m_tls.m_minMinorVersion);
        alert = kAlertProtocolVersion;
        return false;
    }
    // RFC 7507: a client falling back below what both could speak.
    if (ch.offersSuite(0x5600) && clientMax < top) {
        log.LogError("The client fell back to a lower version than this server supports.");
        alert = kAlertInappropriateFallback;
        return false;
    }
    // Compression method 0 means no compression. It is the one appendServerHello answers with, so
    // the client must have listed it.
    if (!memchr(ch.m_compression.getData2(), 0, ch.m_compression.getSize())) {
        log.LogError("Unable to select suitable compression method.");
        return false;
    }
    if (m_renegotiation) {
        // RFC 5746 section 3.7: the extension, never the signalling suite,
        // carrying the client's last verify data.
        if (ch.offersSuite(0x00FF) || !ch.m_hasRenegotiationInfo ||
            !lvConstTimeEqualsDb(ch.m_renegotiationInfo, m_tls.m_clientVerifyData)) {
            log.LogError("Client renegotiation verify data does not match.");
            return false;
        }
        if (minor != m_previousMinor) {
            log.LogError("The client changed the protocol version in a renegotiation.");
            alert = kAlertProtocolVersion;
            return false;
        }
    } else if (ch.m_hasRenegotiationInfo && ch.m_renegotiationInfo.getSize()) {
        // RFC 5746 section 3.6: an initial hello's renegotiation_info is empty.
        log.LogError("Non-empty renegotiation_info in an initial ClientHello.");
        return false;
    }
    // Either form of the signal counts. appendServerHello answers it with the renegotiation_info
    // extension, and run saves it with the verify data for a later renegotiation.
    m_peerSignalledReneg = ch.m_hasRenegotiationInfo || ch.offersSuite(0x00FF);
    // The client's groups in our order of preference; P-256 when it names none.
    m_group = 0;
    for (unsigned g : {kGroupX25519, kGroupP256, kGroupP384})
        if (!m_group && ch.offersGroup(g)) m_group = g;
    if (!ch.m_groups.getSize()) m_group = kGroupP256;
    // A suite the client offered, of this version, that the server's key
    // can serve; legacy ciphers only when the settings name them.
    auto usable = [&](const TlsCipherSuite& s, bool named) {
        // The first test that fails rules the suite out. The named flag is true just for suites
        // picked from an explicit list, so the default selection never falls on a legacy cipher.
        if (s.isTls13() || (s.legacy && !named) || !ch.offersSuite(s.id)) return false;
        // AEAD suites were defined for TLS 1.2, so they are no choice below minor version 3.
        if (s.isAead() && minor < 3) return false;
        if (s.mode == TlsCipherSuite::kModeGcm && !m_config.m_allowGcm) return false;
        const int kx = s.keyExchange;
        // RSA key transport decrypts with the key, which a token key does not.
        return m_keyType == 1 ? ((kx == TlsCipherSuite::kKxRsa && !m_keyOnToken) ||
                                 (kx == TlsCipherSuite::kKxDheRsa && m_config.m_allowDhe) ||
                                 (kx == TlsCipherSuite::kKxEcdheRsa && m_config.m_allowEcdhe && m_group))
                              : (kx == TlsCipherSuite::kKxEcdheEcdsa && m_config.m_allowEcdhe && m_group);
    };
    const TlsCipherSuite* chosen = nullptr;
    StringBuffer text(m_config.m_allowedCiphers.getString());
    text.trim2();
    const bool bestPractices = text.equalsIgnoreCase("best-practices");
    // With no explicit list the order of the suite table is the server's preference, and the first
    // usable row wins whatever order the client used.
    if (text.getSize() == 0 || text.equalsIgnoreCase("all") || bestPractices) {
        for (unsigned i = 0; !chosen && TlsCipherSuites::row(i); ++i)
            if (usable(*TlsCipherSuites::row(i), false)) chosen = TlsCipherSuites::row(i);
    } else {
        // The first item of the list that gives a usable suite wins.
        text.toUpperCase();
        const std::string all(text.getString());
        // The bound includes all.size(), so a list ending in a comma yields one last empty item.
        // The loop still ends, because start then becomes all.size() + 1.
        for (size_t start = 0; !chosen && start <= all.size();) {
            size_t comma = all.find(',', start);
            if (comma == std::string::npos) comma = all.size();
            StringBuffer item(all.substr(start, comma - start).c_str());
            item.trim2();
            start = comma + 1;
            int cipher = 0, keyLen = 0;
            if (item.equals("AES128") || item.equals("AES128-CBC"))
                cipher = 2, keyLen = 16;
            else if (item.equals("AES256") || item.equals("AES256-CBC") || item.equals("AES"))
                cipher = 2, keyLen = 32;
            else if (item.equals("3DES") || item.equals("3DES-CBC"))
                cipher = 777, keyLen = 24;
            else if (item.equals("RC4") || item.equals("ARC4") || item.equals("ARCFOUR"))
                cipher = 9, keyLen = 16;
            // A bare "AES" takes two passes: 32-byte keys over the whole table first, then 16-byte
            // keys. Other items take a single pass, so the keyLen change after it has no effect.
            for (int pass = 0; pass < (item.equals("AES") ? 2 : 1) && !chosen; ++pass, keyLen = 16) {
                for (unsigned i = 0; !chosen && TlsCipherSuites::row(i); ++i) {
                    const TlsCipherSuite& s = *TlsCipherSuites::row(i);
                    // An item starting with TLS_ must equal a suite name. Any other item selects
                    // by cipher and key length, and the table order decides between several
                    // matches.
                    const bool selected =
                        item.beginsWith("TLS_") ? item.equals(s.name) : (s.cipher == cipher && s.keyLen == keyLen);
                    if (selected && usable(s, true)) chosen = &s;
                }
            }
        }
    }
    // A suite other than RSA key transport needs a signed ServerKeyExchange, and in TLS 1.2 that
    // needs a scheme both sides accept. Checking here refuses the hello before anything has been
    // sent.
    if (!chosen ||
        (minor >= 3 && chosen->keyExchange != TlsCipherSuite::kKxRsa && !chooseScheme(ch, m_keyType, m_pssAvailable))) {
        log.LogError("Unable to select suitable cipher suite.");
        return false;
    }
    // From here on the engine carries the result. The later steps read the suite and version from
    // it rather than from the hello.
    m_tls.m_cipherSuite = *chosen;
    m_tls.m_majorVersion = 3;
    m_tls.m_minorVersion = minor;
    if (log.m_verboseTls) {
        log.LogData("negotiatedTlsVersion", m_tls.getNegotiatedTlsVersionDescrip());
        log.LogData("negotiatedCipherSuite", chosen->name);
    }
    return true;
}

// Appends the signature part of a ServerKeyExchange to out, which already holds the same params.
// Both randoms are signed along with them, which ties the signature to this connection, so
// appendServerHello must have made the server random first.
bool TlsServerHandshake::signParams(const TlsClientHelloInfo& ch, const DataBuffer& params, DataBuffer& out,
                                    LogBase& log) {
    DataBuffer content;
    content.append(m_tls.m_clientRandom);
    content.append(m_tls.m_serverRandom);
    content.append(params);
    const TlsSigner signer(m_config.m_key, m_config.m_tokenCert);
    DataBuffer digest, sig;
    bool ok;
    if (m_tls.m_minorVersion >= 3) {
        // The same inputs as in choose give the same scheme, so the check made there still holds.
        const unsigned scheme = chooseScheme(ch, m_keyType, m_pssAvailable);
        const TlsSignatureScheme* s = TlsSignatureSchemes::find(uint16_t(scheme));
        if (!s) return false;
        // The digest goes to the signer with its hash id, and the pss flag selects the padding.
        // The scheme number is written ahead of the signature, a field that exists only from TLS
        // 1.2 on.
        ok = _lvHash::doHash(content.getData2(), content.getSize(), s->hashId, digest) &&
             signer.signDigest(digest, s->hashId, s->pss, sig, log);
        tlsPut16(out, scheme);
    } else {
        // Before TLS 1.2: RSA signs the MD5 and SHA-1 pair, ECDSA the SHA-1.
        ok = (m_keyType != 1 || _lvHash::doHash(content.getData2(), content.getSize(), 5, digest)) &&
             _lvHash::doHash(content.getData2(), content.getSize(), 1, digest) &&
             signer.signDigest(digest, 0, false, sig, log);
    }
    if (!ok) {
        log.LogError("Failed to sign the ServerKeyExchange.");
        return false;
    }
    tlsPut16(out, sig.getSize());
    return out.append(sig);
}

// Makes the ephemeral key pair, writes its public half and signs it. The private half stays in
// m_x25519Private, m_ecKey or m_dh until processClientKeyExchange combines it with the client's
// value.
bool TlsServerHandshake::appendServerKeyExchange(const TlsClientHelloInfo& ch, DataBuffer& out, LogBase& log) {
    LogContextExitor ctx(log, "serverKeyExchange", log.m_verboseTls);
    DataBuffer params;
    if (isEcdhe(m_tls.m_cipherSuite.keyExchange)) {
        DataBuffer point;
        if (m_group == kGroupX25519) {
            unsigned char seed[32], pub[32], priv[32];
            const bool ok = LumvekRand::randomBytes(32, seed) && _lvCurve25519b::genKeyAgreePair(seed, pub, priv, log);
            // The stack copies of the seed, and of the private key below, are wiped before the
            // success check, so the failure path leaves none behind either.
            lvhash::secureZero(seed, sizeof seed);
            if (ok) {
                m_x25519Private.append(priv, 32);
                point.append(pub, 32);
            }
            lvhash::secureZero(priv, sizeof priv);
            if (!ok) return false;
        } else {
            m_ecKey.reset(new _lvEccKey);
            _lvPrngR250 prng;
            if (!m_ecKey->generateNewKey(StringBuffer(tlsGroupCurveName(m_group)), prng, log) ||
                !m_ecKey->exportEccPoint(point, log))
                return false;
        }
        // The value 3 means a named curve. The group takes two bytes and the point has a one-byte
        // length, so with x25519 the parameters are 1 + 2 + 1 + 32 = 36 bytes.
        params.appendChar(3);
        tlsPut16(params, m_group);
        params.appendChar((unsigned char)point.getSize());
        params.append(point);
    } else {
        // RFC 3526 group 14: 2048 bits, as RFC 8270 asks at least.
        m_dh.reset(new LumvekDh);
        DataBuffer p, g, e;
        if (!m_dh->useOakleyGroup(14, log) || !m_dh->create_E(2048, log) || !m_dh->getForTls(p, g, e)) return false;
        // Prime, generator and public value follow in the order TLS fixes, each with a two-byte
        // length. The client hashes the same bytes to check the signature.
        for (const DataBuffer* v : {&p, &g, &e}) {
            tlsPut16(params, v->getSize());
            params.append(*v);
        }
    }
    DataBuffer body;
    body.append(params);
    if (!signParams(ch, params, body, log)) return false;
    tlsAppendHandshake(out, kHsServerKeyExchange, body);
    return true;
}

// Used by both the full and the abbreviated handshake. The caller must have put the session id
// into the engine first: a fresh one starts a session, the saved one tells the client that its
// session is resumed.
bool TlsServerHandshake::appendServerHello(const TlsClientHelloInfo& ch, DataBuffer& out, LogBase& log) {
    // The random is new in a resumption too, which is why the key derivation has to come after
    // this call.
    if (!TlsProtocol::createRandom(m_tls.m_serverRandom, log)) return false;
    DataBuffer body, exts;
    body.appendChar2(3, (unsigned char)m_tls.m_minorVersion);
    body.append(m_tls.m_serverRandom);
    body.appendChar((unsigned char)m_tls.m_sessionId.getSize());
    body.append(m_tls.m_sessionId);
    tlsPut16(body, m_tls.m_cipherSuite.id);
    // The null compression method that choose insisted on.
    body.appendChar(0);
    // Extensions are answered only where the client signalled support, because a client aborts on
    // one it did not ask for.
    if (ch.m_extendedMasterSecret) TlsExtensionField(exts, kExtEms).close();
    if (m_peerSignalledReneg) {
        TlsExtensionField reneg(exts, kExtRenegotiationInfo);
        // In a first handshake nothing is written inside, so the value is empty. A renegotiation
        // puts in the verify data of the handshake before.
        TlsField info(exts, 1);
        if (m_renegotiation) m_tls.renegotiatedConnection(exts);
    }
    if (isEcdhe(m_tls.m_cipherSuite.keyExchange)) {
        TlsExtensionField formats(exts, kExtEcPointFormats);
        exts.appendChar2(1, 0);  // uncompressed only
    }
    // With no extensions the length field is left out as well, and the message ends after the
    // compression byte.
    if (exts.getSize()) {
        tlsPut16(body, exts.getSize());
        body.append(exts);
    }
    tlsAppendHandshake(out, kHsServerHello, body);
    return true;
}

// Builds the cache key part that separates sessions of different server setups. It must give the
// same bytes when run stores a session and when tryResume looks one up.
std::string TlsServerHandshake::sessionContext() const {
    // The leaf and the client-certificate demand: a session made by one
    // server, or under a laxer policy, is not resumed by another.
    DataBuffer digest;
    if (!m_config.m_chain.empty())
        _lvHash::doHash(m_config.m_chain[0].getData2(), m_config.m_chain[0].getSize(), _lvHash::kSha256, digest);
    std::string context(reinterpret_cast<const char*>(digest.getData2()), digest.getSize());
    // One letter holds the client-certificate policy, and requiring outranks requesting. A session
    // stored under N is therefore not found once the server has switched to R.
    context += m_config.m_requireClientCert ? 'R' : (m_config.m_requestClientCert ? 'Q' : 'N');
    for (const DataBuffer& ca : m_config.m_acceptedCaDers)
        context.append(reinterpret_cast<const char*>(ca.getData2()), ca.getSize());
    return context;
}

// A true return with resumed false means "go on with the full handshake"; a cache miss or a
// mismatch is no error. False comes after fail has been called, and run just passes it on.
bool TlsServerHandshake::tryResume(const TlsClientHelloInfo& ch, TlsTransport& transport, unsigned timeoutMs,
                                   bool& resumed, LogBase& log) {
    resumed = false;
    TlsSessionInfo saved;
    // A renegotiation always makes fresh keys.
    if (m_renegotiation || ch.m_sessionId.getSize() == 0 ||
        !TlsServerSessionCache::instance().find(sessionContext(), ch.m_sessionId, saved))
        return true;
    // What the session was made with must be what this hello gets.
    if (saved.m_minorVersion != m_tls.m_minorVersion || saved.m_suite != m_tls.m_cipherSuite.id ||
        saved.m_extendedMasterSecret != ch.m_extendedMasterSecret)
        return true;
    LogContextExitor ctx(log, "resumeSession");
    resumed = true;
    m_tls.m_sessionReused = true;
    // Taking over the saved id makes the ServerHello echo what the client sent, which is how the
    // client recognises the resumption.
    m_tls.m_sessionId.secureClear();
    m_tls.m_sessionId.append(saved.m_sessionId);
    m_tls.m_masterSecret.secureClear();
    m_tls.m_masterSecret.append(saved.m_masterSecret);
    // The saved list holds the client's chain, because run stores it in that field. The client
    // sends no certificate in this handshake.
    tlsCopyDers(saved.m_serverCertDers, m_clientCertDers);

    // RFC 5246 section 7.3: ServerHello, then the server's ChangeCipherSpec
    // and Finished; the client's follow.
    DataBuffer hello;
    if (!appendServerHello(ch, hello, log)) return fail(kSvrFailServerHello, kAlertInternalError, transport, log);
    // The old master secret with the two new randoms gives new traffic keys, so this has to follow
    // appendServerHello.
    if (!m_tls.deriveKeys(false, log)) return fail(kSvrFailInternal, kAlertInternalError, transport, log);
    // Holding the output lets ServerHello, ChangeCipherSpec and Finished leave together at
    // flushOutput.
    m_tls.holdOutput();
    if (!m_tls.sendHandshakeMessages(hello, transport, timeoutMs, log))
        return fail(kSvrFailSendFlight, -1, transport, log);
    if (!m_tls.sendChangeCipherSpec(transport, timeoutMs, log)) return fail(kSvrFailSendFinished, -1, transport, log);
    // The switch comes right after the ChangeCipherSpec and before the Finished, which must be the
    // first message under the new keys. The pending slot was emptied by the move and gets a new
    // object for the next key change.
    m_tls.installNewOutgoingParams(std::move(m_tls.m_pendingOutgoing));
    m_tls.m_pendingOutgoing.reset(new TlsSecurityParams);
    TlsFinished ours;
    DataBuffer finMsg;
    if (!m_tls.calcFinishedVerifyData(false, true, ours.m_verifyData, log) || !ours.buildFinishedMessage(finMsg))
        return fail(kSvrFailInternal, kAlertInternalError, transport, log);
    if (!m_tls.sendHandshakeMessages(finMsg, transport, timeoutMs, log) ||
        !m_tls.flushOutput(transport, timeoutMs, log))
        return fail(kSvrFailSendFinished, -1, transport, log);
    m_serverVerifyData.append(ours.m_verifyData);
    // The client's Finished comes last here, while in the full handshake run reads it before
    // sending its own.
    return readClientFinished(transport, timeoutMs, log);
}

// Takes the client's ChangeCipherSpec, switches the reading side to the new keys and checks the
// Finished. deriveKeys must have filled the pending incoming parameters before.
bool TlsServerHandshake::readClientFinished(TlsTransport& transport, unsigned timeoutMs, LogBase& log) {
    TlsIncomingSummary summary;
    // An earlier read may have taken in the ChangeCipherSpec already, and then waiting for another
    // one would stall.
    if (!m_tls.m_ccsReceived && !m_tls.readHandshakeMessages(summary, true, transport, timeoutMs, log))
        return fail(kSvrFailRead, -1, transport, log);
    // A handshake message still queued at this point came in before the key change. Refusing it
    // keeps an unencrypted message from being taken for the Finished.
    if (!m_tls.m_ccsReceived || m_tls.nextHandshakeMessageType() >= 0) {
        log.LogError("Expected the client's ChangeCipherSpec.");
        return fail(kSvrFailUnexpectedMessage, kAlertUnexpectedMessage, transport, log);
    }
    m_tls.installNewIncomingParams(std::move(m_tls.m_pendingIncoming));
    m_tls.m_pendingIncoming.reset(new TlsSecurityParams);
    m_tls.setExpectEncrypted(true);
    if (!readMessages(transport, timeoutMs, log)) return false;
    RcRef<TlsHandshakeMessage> fin(m_tls.dqHandshakeMessage(kHsFinished, log));
    DataBuffer expected;
    // A missing message makes match false without being dereferenced; the two cases are told apart
    // below because they need different alerts.
    const bool match = fin && m_tls.calcFinishedVerifyData(true, false, expected, log) &&
                       lvConstTimeEqualsDb(expected, static_cast<TlsFinished*>(fin.get())->m_verifyData);
    if (match) m_clientVerifyData.append(expected);
    if (!fin) {
        log.LogError("Expected FINISHED message from client, but received something else.");
        return fail(kSvrFailUnexpectedMessage, kAlertUnexpectedMessage, transport, log);
    }
    if (!match) {
        log.LogError("The client's Finished is not valid.");
        return fail(kSvrFailClientFinished, kAlertDecryptError, transport, log);
    }
    return true;
}

// Builds the server's messages in one buffer in the order TLS requires: ServerHello, Certificate,
// ServerKeyExchange if the suite has one, CertificateRequest if configured, ServerHelloDone.
bool TlsServerHandshake::sendFlight(const TlsClientHelloInfo& ch, TlsTransport& transport, unsigned timeoutMs,
                                    LogBase& log) {
    // A fresh session id, under which the session is cached when the
    // handshake succeeds.
    m_tls.m_sessionId.secureClear();
    DataBuffer flight, body;
    if (!LumvekRand::randomBytes(32, m_tls.m_sessionId) || !appendServerHello(ch, flight, log))
        return fail(kSvrFailServerHello, kAlertInternalError, transport, log);

    DataBuffer list;
    for (const DataBuffer& der : m_config.m_chain) {
        // Each certificate has its own three-byte length and the list has another. A single
        // 1000-byte certificate makes a list of 1003 bytes and a body of 1006.
        tlsPut24(list, der.getSize());
        list.append(der);
    }
    body.clear();
    tlsPut24(body, list.getSize());
    body.append(list);
    tlsAppendHandshake(flight, kHsCertificate, body);

    // With RSA key transport the client encrypts to the certificate's key, so there are no server
    // parameters to send.
    if (m_tls.m_cipherSuite.keyExchange != TlsCipherSuite::kKxRsa && !appendServerKeyExchange(ch, flight, log))
        return fail(kSvrFailInternal, kAlertInternalError, transport, log);
    if (m_config.m_requestClientCert) {
        body.clear();
        body.appendChar(2);
        body.appendChar2(1, 64);  // rsa_sign, ecdsa_sign
        // The list of signature schemes is part of this message only from TLS 1.2 on; an older
        // client would read it as the start of the names.
        if (m_tls.m_minorVersion >= 3) {
            DataBuffer schemes;
            TlsSignatureSchemes::offeredList(true, false, schemes);
            tlsPut16(body, schemes.getSize());
            body.append(schemes);
        }
        DataBuffer names;
        for (const DataBuffer& der : m_config.m_acceptedCaDers) {
            tlsPut16(names, der.getSize());
            names.append(der);
        }
        // The length is written even if no names are configured. Two zero bytes then leave the
        // client free to pick a certificate from any authority.
        tlsPut16(body, names.getSize());
        body.append(names);
        tlsAppendHandshake(flight, kHsCertificateRequest, body);
    }
    body.clear();
    tlsAppendHandshake(flight, kHsServerHelloDone, body);
    if (!m_tls.sendHandshakeMessages(flight, transport, timeoutMs, log))
        return fail(kSvrFailSendFlight, -1, transport, log);
    return true;
}

// Stores and checks the chain the client sent. This does not prove that the client holds the key;
// verifyClientCertificateVerify does that later.
bool TlsServerHandshake::takeClientCertificate(TlsTransport& transport, LogBase& log) {
    RcRef<TlsHandshakeMessage> msg(m_tls.dqHandshakeMessage(kHsCertificate, log));
    if (!msg) {
        log.LogError("Expected the client's Certificate message.");
        return fail(kSvrFailClientCert, kAlertUnexpectedMessage, transport, log);
    }
    TlsCertificates* certs = static_cast<TlsCertificates*>(msg.get());
    for (unsigned i = 0; i < certs->getNumCertificates(); ++i) m_clientCertDers.push_back(*certs->getCertificateDer(i));
    if (log.m_verboseTls && !m_clientCertDers.empty()) TlsCertCheck::logCerts(m_clientCertDers, log);
    // The client a renegotiation talks to is the one that was authenticated.
    if (m_previousPeerLeaf.getSize() && (m_clientCertDers.empty() || !m_clientCertDers[0].equals(m_previousPeerLeaf))) {
        log.LogError("The client's certificate changed in the renegotiation.");
        return fail(kSvrFailClientCert, kAlertBadCertificate, transport, log);
    }
    if (m_clientCertDers.empty()) {
        // An empty Certificate message is the proper way to decline. m_clientCertDers stays empty,
        // and run then expects no CertificateVerify.
        if (!m_config.m_requireClientCert) return true;
        log.LogError("The server requires a valid client certificate, but the client provided none.");
        return fail(kSvrFailClientCert, kAlertHandshakeFailure, transport, log);
    }
    // A requested certificate must chain to a trusted root and be meant
    // for client authentication.
    if (!TlsCertCheck::verifyChain(m_clientCertDers, true, log, &m_config.m_acceptedCaNames)) {
        log.LogError("The client certificate is not valid.");
        return fail(kSvrFailClientCert, kAlertBadCertificate, transport, log);
    }
    return true;
}

bool TlsServerHandshake::refuseCertificateUrl(TlsTransport& transport, LogBase& log) {
    LogContextExitor ctx(log, "handleClientCertUrl");
    TlsHandshakeMessage* msg = m_tls.dqHandshakeMessage(kHsCertificateUrl, log);
    // The message is held by a plain pointer here, so its reference is given back by hand.
    if (msg) msg->decRefCount();
    // This server never agrees to client_certificate_url, and a client
    // that names its certificate by URL is not taken as authenticated.
    log.LogError("The client named its certificate by URL (CertificateUrl); such a certificate is not fetched.");
    return fail(kSvrFailCertificateUrl, kAlertCertificateUnobtainable, transport, log);
}

// Recovers the premaster secret from the client's message with the private half kept for this
// suite. False means a malformed or unusable value, and run answers it with an alert; a bad RSA
// block does not give false.
bool TlsServerHandshake::processClientKeyExchange(const DataBuffer& body, LogBase& log) {
    LogContextExitor ctx(log, "processClientKeyExchange", log.m_verboseTls);
    TlsReader r(body.getData2(), body.getSize());
    DataBuffer value;
    DataBuffer& pms = m_tls.m_preMasterSecret;
    pms.secureClear();
    const int kx = m_tls.m_cipherSuite.keyExchange;
    // Only RSA key transport carries a version inside the secret. computeMasterSecret reads this
    // flag to decide whether to check it.
    m_tls.m_checkPreMasterVersion = kx == TlsCipherSuite::kKxRsa;
    // An ECDH point has a one-byte length, RSA blocks and DH values a two-byte one. Trailing bytes
    // and an empty value are refused.
    if (!(isEcdhe(kx) ? r.vec(1, value) : r.vec(2, value)) || r.left() || !value.getSize()) {
        log.LogError("Invalid ClientKeyExchange.");
        return false;
    }
    if (kx == TlsCipherSuite::kKxRsa) {
        // RFC 5246 section 7.4.7.1: a bad block is not revealed; a random
        // secret takes its place and the Finished check fails later.
        DataBuffer decrypted, fallback;
        decrypted.setSecure(true);
        fallback.setSecure(true);
        // The random secret is made before the decryption and regardless of its result, so that a
        // bad block causes no extra work.
        if (!LumvekRand::randomBytes(48, fallback)) return false;
        bool unpadded = false;
        // Decryption errors go to a silent log, since a message there would reveal what the
        // handshake hides.
        LogNull quiet;
        const bool ok =
            Rsa2::decryptAndUnpad(value.getData2(), value.getSize(), nullptr, 0, 0, 0, 1, false,
                                  *m_config.m_key->getRsaKey_careful(), 1, false, unpadded, decrypted, quiet) &&
            unpadded && decrypted.getSize() == 48;
        // Chosen by mask, so the timing does not tell which one was taken.
        unsigned char dec[48] = {0};
        if (decrypted.getSize() >= 48) memcpy(dec, decrypted.getData2(), 48);
        // Success gives 0u - 1, cut to 0xFF, which keeps the decrypted bytes; failure gives 0x00,
        // which keeps the random ones.
        const unsigned char mask = (unsigned char)(0u - unsigned(ok));
        const unsigned char* fb = fallback.getData2();
        for (unsigned i = 0; i < 48; ++i) pms.appendChar((unsigned char)((dec[i] & mask) | (fb[i] & ~mask)));
        lvhash::secureZero(dec, sizeof dec);
        return true;
    }
    if (kx == TlsCipherSuite::kKxDheRsa) {
        if (!m_dh || !m_dh->find_K(value, log)) {
            log.LogError("Invalid DH public value from the client.");
            return false;
        }
        // TLS drops leading zero bytes of a DH shared secret. A 256-byte result starting with two
        // zero bytes gives a 254-byte premaster secret, and keeping them would give the two sides
        // different keys.
        unsigned skip = 0;
        while (skip < m_dh->m_K.getSize() && m_dh->m_K.byteAt(skip) == 0) ++skip;
        return pms.appendRange(m_dh->m_K, skip, m_dh->m_K.getSize() - skip);
    }
    if (m_group == kGroupX25519) {
        unsigned char secret[32];
        // Both lengths are checked first because the key agreement gets bare pointers and would
        // read 32 bytes from each.
        const bool ok = value.getSize() == 32 && m_x25519Private.getSize() == 32 &&
                        _lvCurve25519b::genSharedSecret(m_x25519Private.getData2(), value.getData2(), secret, log);
        if (ok) pms.append(secret, 32);
        lvhash::secureZero(secret, sizeof secret);
        if (!ok) log.LogError("Invalid x25519 public key from the client.");
        return ok;
    }
    // This serves the P-256 and P-384 groups. The peer's point is loaded into its own key object
    // and combined with the private key from appendServerKeyExchange.
    _lvEccKey peer;
    if (!m_ecKey || !peer.loadEccPublicRaw(value, log) || !m_ecKey->sharedSecret(peer, pms, log)) {
        log.LogError("Invalid ECDH public key from the client.");
        return false;
    }
    return true;
}

// Derives the master secret from the premaster secret. The span is the number of transcript bytes
// that the extended form covers.
bool TlsServerHandshake::computeMasterSecret(uint32_t span, LogBase& log) {
    DataBuffer& pms = m_tls.m_preMasterSecret;
    if (m_tls.m_checkPreMasterVersion) {
        // The version inside must be the ClientHello's (RFC 5246 section
        // 7.4.7.1); a mismatch gets a random secret, told to nobody.
        const unsigned char want[2] = {(unsigned char)m_tls.m_clientHelloMajor,
                                       (unsigned char)m_tls.m_clientHelloMinor};
        if (pms.getSize() != 48 || !lvConstTimeEquals(pms.getData2(), want, 2)) {
            pms.secureClear();
            if (!LumvekRand::randomBytes(48, pms)) return false;
        }
    }
    DataBuffer sessionHash;
    const int prf = m_tls.m_cipherSuite.prfHashId();
    // With the extension, a hash of the transcript takes the place of the two randoms in the
    // derivation, which binds the secret to this handshake's messages. Otherwise the null pointer
    // below selects the classic form.
    if (m_tls.m_extendedMasterSecret &&
        !TlsPrf::sessionHash(m_tls.m_minorVersion, prf, m_tls.m_handshakeTranscript.getData2(), span, sessionHash))
        return false;
    const bool ok = TlsPrf::masterSecret(
        m_tls.m_minorVersion, prf, pms, m_tls.m_clientRandom.getData2(), m_tls.m_serverRandom.getData2(),
        m_tls.m_extendedMasterSecret ? &sessionHash : nullptr, m_tls.m_masterSecret, log);
    // The premaster secret is not needed once the master secret exists, so it is wiped whether or
    // not the derivation worked.
    pms.secureClear();
    return ok;
}

// Proves that the client owns the key of the certificate it sent. Needs a non-empty
// m_clientCertDers, since the first entry is loaded as the leaf.
bool TlsServerHandshake::verifyClientCertificateVerify(TlsTransport& transport, LogBase& log) {
    LogContextExitor ctx(log, "clientCertificateVerify");
    // The signature covers the messages before this one. The transcript may already include the
    // CertificateVerify itself, so its length at that point is used instead of the full length.
    const uint32_t mark = m_tls.m_transcriptLenAtCertVerify;
    RcRef<TlsHandshakeMessage> msg(m_tls.dqHandshakeMessage(kHsCertificateVerify, log));
    if (!msg) {
        log.LogError("Expected the client's CertificateVerify.");
        return fail(kSvrFailUnexpectedMessage, kAlertUnexpectedMessage, transport, log);
    }
    TlsReader r(msg->m_body.getData2(), msg->m_body.getSize());
    unsigned scheme = 0;
    DataBuffer sig;
    // The scheme field exists only from TLS 1.2 on. Older versions go straight to the signature,
    // and bytes left over make the message invalid.
    const bool parsed = (m_tls.m_minorVersion < 3 || r.u16(scheme)) && r.vec(2, sig) && r.left() == 0;
    _lvPublicKey key;
    RcRef<LumvekX509> cert = RcRef<LumvekX509>::share(LumvekX509::createNewX509());
    DataBuffer spki;
    bool ok = parsed && cert;
    if (cert) {
        ok = ok && cert->loadX509Der(m_clientCertDers[0], log) && cert->getSpkiDer(spki, log) &&
             key.loadAnyDer(spki, log);
    }
    DataBuffer content;
    content.append(m_tls.m_handshakeTranscript.getData2(), mark);
    if (ok && m_tls.m_minorVersion >= 3) {
        ok = TlsCertCheck::verifyPeerSignature(key, scheme, false, m_config.m_minRsaBits, content, sig, log);
    } else if (ok) {
        // Below TLS 1.2 the RSA signature is checked against the MD5 and SHA-1 digests joined
        // together, 36 bytes, the same form that signParams signs.
        DataBuffer digest;
        bool valid = false;
        ok = key.isRsa() && _lvHash::doHash(content.getData2(), content.getSize(), 5, digest) &&
             _lvHash::doHash(content.getData2(), content.getSize(), 1, digest) &&
             Rsa2::verifySslSig(sig.getData2(), sig.getSize(), digest.getData2(), digest.getSize(),
                                *key.getRsaKey_careful(), valid, log) &&
             valid;
    }
    if (!ok) {
        log.LogError("The client's CertificateVerify is not valid.");
        return fail(kSvrFailCertificateVerify, kAlertDecryptError, transport, log);
    }
    // Set only after the signature check, so it means proven possession of the key and not merely
    // a certificate that was received.
    m_clientCertVerified = true;
    return true;
}

// Drives the whole exchange and returns true once both Finished messages are done.
bool TlsServerHandshake::run(TlsTransport& transport, unsigned timeoutMs, LogBase& log) {
    // The engine stays locked for the whole handshake, waits for the client included, so no other
    // thread that takes this lock can use it in between.
    CritSecExitor lock(&m_tls);
    LogContextExitor ctx(log, "serverHandshake");
    m_tls.m_isServer = true;
    m_tls.m_ccsReceived = false;
    m_tls.m_recordFailReason = 0;
    if (!m_renegotiation) {
        m_tls.m_handshakeComplete = false;
        m_tls.m_handshakeTranscript.clear();
        m_tls.m_transcriptLenAtFinished = m_tls.m_transcriptLenAtCertVerify = 0;
        m_tls.m_majorVersion = m_tls.m_minorVersion = 0;
    } else if (m_tls.nextHandshakeMessageType() != kHsClientHello) {
        // Records keep the negotiated version: a peer refuses another one
        // once the connection is up.
        static const unsigned char kHelloRequest[4] = {kHsHelloRequest, 0, 0, 0};
        DataBuffer request;
        request.append(kHelloRequest, 4);
        if (!m_tls.sendHandshakeMessages(request, transport, timeoutMs, log)) {
            log.LogError("Failed to send HelloRequest.");
            return fail(kSvrFailSendFlight, -1, transport, log);
        }
    }

    if (!readMessages(transport, timeoutMs, log, kSvrFailClientHello)) {
        log.LogError("Failed to receive ClientHello.");
        return false;
    }
    RcRef<TlsHandshakeMessage> msg(m_tls.dqHandshakeMessage(kHsClientHello, log));
    if (!msg) {
        log.LogError("Expected a ClientHello.");
        return fail(kSvrFailClientHello, kAlertUnexpectedMessage, transport, log);
    }
    TlsClientHelloInfo ch;
    const bool parsed = ch.parse(msg->m_body.getData2(), msg->m_body.getSize(), log);
    if (!parsed) return fail(kSvrFailClientHello, kAlertDecodeError, transport, log);
    int alert = 0;
    if (!choose(ch, alert, log)) return fail(kSvrFailVersion, alert, transport, log);
    // These values must be in place before tryResume and the later steps, because the key
    // derivation, the signature and the premaster version check read them from the engine.
    m_tls.m_clientRandom.clear();
    m_tls.m_clientRandom.append(ch.m_random);
    m_tls.m_clientHelloMajor = ch.m_major;
    m_tls.m_clientHelloMinor = ch.m_minor;
    m_tls.m_extendedMasterSecret = ch.m_extendedMasterSecret;
    bool resumed = false;
    if (!tryResume(ch, transport, timeoutMs, resumed, log)) return false;
    if (resumed) {
        m_tls.m_handshakeComplete = true;
        // The verify data of both sides is what a later renegotiation is checked against, so the
        // resumed path has to save it as the full one does.
        m_tls.saveSecureRenegInfo(m_clientVerifyData, m_serverVerifyData, m_peerSignalledReneg);
        log.LogInfo("Session resumed.");
        return true;
    }
    if (!sendFlight(ch, transport, timeoutMs, log)) return false;

    if (!readMessages(transport, timeoutMs, log)) return false;
    // Tested ahead of the certificate handling, so the client gets the specific alert and not the
    // one for an unexpected message.
    if (m_tls.nextHandshakeMessageType() == kHsCertificateUrl) return refuseCertificateUrl(transport, log);
    if (m_config.m_requestClientCert) {
        if (!takeClientCertificate(transport, log) || !readMessages(transport, timeoutMs, log)) return false;
    }
    // An unrequested Certificate lands here and is refused.
    RcRef<TlsHandshakeMessage> cke(m_tls.dqHandshakeMessage(kHsClientKeyExchange, log));
    if (!cke) {
        log.LogError("Expected to receive the ClientKeyExchange message.");
        return fail(kSvrFailUnexpectedMessage, kAlertUnexpectedMessage, transport, log);
    }
    const bool kxOk = processClientKeyExchange(cke->m_body, log);
    if (!kxOk) return fail(kSvrFailKeyExchange, kAlertIllegalParameter, transport, log);
    // The extended master secret covers the messages through the
    // ClientKeyExchange (RFC 7627 section 3).
    const uint32_t span = m_tls.nextHandshakeMessageType() == kHsCertificateVerify
                              ? m_tls.m_transcriptLenAtCertVerify
                              : m_tls.m_handshakeTranscript.getSize();
    if (!computeMasterSecret(span, log) || !m_tls.deriveKeys(false, log))
        return fail(kSvrFailInternal, kAlertInternalError, transport, log);
    // A CertificateVerify is due exactly when the client sent a certificate. One sent without a
    // certificate is not read here and makes readClientFinished refuse the handshake.
    if (!m_clientCertDers.empty()) {
        if (!readMessages(transport, timeoutMs, log) || !verifyClientCertificateVerify(transport, log)) return false;
    }

    // The client's Finished is checked before the server's own is sent, so a client that fails the
    // check never receives one.
    if (!readClientFinished(transport, timeoutMs, log)) return false;
    m_tls.holdOutput();
    // Same order as in tryResume: announce the change, switch the sending keys, then send the
    // Finished under them.
    if (!m_tls.sendChangeCipherSpec(transport, timeoutMs, log)) return fail(kSvrFailSendFinished, -1, transport, log);
    m_tls.installNewOutgoingParams(std::move(m_tls.m_pendingOutgoing));
    m_tls.m_pendingOutgoing.reset(new TlsSecurityParams);
    TlsFinished ours;
    DataBuffer finMsg;
    if (!m_tls.calcFinishedVerifyData(false, true, ours.m_verifyData, log) || !ours.buildFinishedMessage(finMsg))
        return fail(kSvrFailInternal, kAlertInternalError, transport, log);
    if (!m_tls.sendHandshakeMessages(finMsg, transport, timeoutMs, log) ||
        !m_tls.flushOutput(transport, timeoutMs, log))
        return fail(kSvrFailSendFinished, -1, transport, log);
    m_tls.m_handshakeComplete = true;
    // Saved only after the flush succeeded, so a connection whose last message did not go out
    // leaves no renegotiation data behind.
    m_serverVerifyData.append(ours.m_verifyData);
    m_tls.saveSecureRenegInfo(m_clientVerifyData, m_serverVerifyData, m_peerSignalledReneg);
    TlsSessionInfo session;
    if (m_tls.getSslSessionInfo(session)) {
        // The client's chain goes into the field named for server certificates, from which
        // tryResume takes it back into m_clientCertDers.
        tlsCopyDers(m_clientCertDers, session.m_serverCertDers);
        // The session is stored only here, after both sides have proved the keys, so a failed
        // handshake cannot be resumed.
        TlsServerSessionCache::instance().store(sessionContext(), session);
    }
    log.LogInfo("Handshake completed successfully.");
    return true;
}
