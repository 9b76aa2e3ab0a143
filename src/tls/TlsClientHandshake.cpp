// The client handshake driver: hello exchange, HelloRetryRequest, the
// ServerHello checks, and the TLS 1.0 to 1.2 sequence with resumption.
#include "core/RcRef.h"
#include "tls/TlsClientHandshake.h"

#include "crypto/ConstTime.h"
#include "crypto/Hash.h"
#include "keys/PublicKey.h"
#include "core/LogBase.h"
#include "pubkey/EccKey.h"
#include "tls/TlsProtocol.h"
#include "tls/TlsServerCertCheck.h"
#include "tls/TlsWire.h"
#include "x509/LumvekX509.h"

// Drives a client handshake from the first ClientHello to installed keys, for a new connection or
// a renegotiation. run sends the hello, settles a HelloRetryRequest if one comes and passes the
// ServerHello through acceptServerHello; the negotiated version and the echoed session id then
// lead to run13, resume12 or run12. Negotiated state is written to the shared engine m_tls, while
// this object keeps what was offered, so that the server's answers can be compared with it. Checks
// that reject a message end in fail, which records the first reason and can send an alert.
std::vector<std::string> TlsClientConfig::alpnNames() const {
    std::vector<std::string> names;
    const std::string text(m_alpn.getString(), m_alpn.getSize());
    // Splits at commas and trims blanks. With "h2, http/1.1" (12 characters) the first comma is at
    // 2, so the next piece starts at 3 and gives "http/1.1"; at then becomes 13, which ends the
    // loop.
    for (size_t at = 0; at <= text.size();) {
        size_t end = text.find(',', at);
        if (end == std::string::npos) end = text.size();
        size_t b = at, e = end;
        while (b < e && (text[b] == ' ' || text[b] == '\t')) ++b;
        while (e > b && (text[e - 1] == ' ' || text[e - 1] == '\t')) --e;
        // An ALPN name has a one-byte length on the wire, so a name over 255 bytes is skipped, as
        // is an empty piece such as the middle of "h2,,x".
        if (e > b && e - b <= 255) names.push_back(text.substr(b, e - b));
        at = end + 1;
    }
    return names;
}

// Splits the configured list again on each call and compares whole names. With no names configured
// nothing matches, so a server that picks a protocol anyway is refused by the callers.
bool TlsClientConfig::offeredAlpn(const DataBuffer& chosen) const {
    for (const std::string& name : alpnNames())
        if (chosen.equals2(name.data(), unsigned(name.size()))) return true;
    return false;
}

TlsClientHandshake::TlsClientHandshake(TlsProtocol& engine, const TlsClientConfig& config, bool renegotiation)
    : m_tls(engine), m_config(config), m_renegotiation(renegotiation) {
    m_x25519Private.setSecure(true);
    m_clientVerifyData.setSecure(true);
    m_serverVerifyData.setSecure(true);
    // Remembers what the live connection negotiated before run replaces it. acceptServerHello
    // later insists on the same minor version and checkServerCertificates on the same leaf
    // certificate.
    if (renegotiation) {
        m_previousMinor = engine.m_minorVersion;
        if (!engine.m_serverCertDers.empty()) m_previousLeaf.append(engine.m_serverCertDers[0]);
    }
}

TlsClientHandshake::~TlsClientHandshake() { m_x25519Private.secureClear(); }

// Returns false so that callers can write "return fail(...)". The first reason is kept, so an
// inner failure is not overwritten by an outer one. Held output is dropped before the alert, so no
// part of an unfinished flight goes out with it. A negative alert sends none, which is used where
// reading or writing has already failed.
bool TlsClientHandshake::fail(unsigned reason, int alert, TlsTransport& transport, LogBase& log) {
    if (!m_failReason) m_failReason = reason;
    m_tls.dropHeldOutput();
    if (alert >= 0) m_tls.sendFatalAlert(alert, transport, log);
    return false;
}

// Fills the engine's message queue. The false argument marks a read that is not waiting for a
// ChangeCipherSpec; readCcsAndFinished and resume12 pass true for that. No alert is sent from
// here, and a reason that is already set stays.
bool TlsClientHandshake::readMessages(TlsTransport& transport, unsigned timeoutMs, LogBase& log) {
    TlsIncomingSummary summary;
    if (m_tls.readHandshakeMessages(summary, false, transport, timeoutMs, log)) return true;
    if (!m_failReason) m_failReason = kFailReadMessages;
    return false;
}

// Hands the caller a reference to the dequeued message, which the callers here hold in an RcRef.
// On a mismatch it returns null after fail has run, so a caller just returns false.
TlsHandshakeMessage* TlsClientHandshake::expect(int type, TlsTransport& transport, LogBase& log) {
    TlsHandshakeMessage* msg = m_tls.dqHandshakeMessage(type, log);
    if (msg) return msg;
    const int got = m_tls.nextHandshakeMessageType();
    const char* wanted = TlsHandshakeMessage::typeName(type);
    // HelloRequest has type 0, so 0 is a real message and a negative value stands for an empty
    // queue.
    const char* name = got >= 0 ? TlsHandshakeMessage::typeName(got) : "none";
    log.LogError("Dequeued unexpected handshake message.");
    log.LogData("expectedMsgType", wanted ? wanted : "?");
    log.LogData("receivedMsgType", name ? name : "unknown");
    fail(kFailMissingMessage, kAlertUnexpectedMessage, transport, log);
    return nullptr;
}

// Used for both hellos. A build failure is reported to the server with an alert, but after a
// failed send there is no point in writing again, hence the -1.
bool TlsClientHandshake::sendHello(bool second, TlsTransport& transport, unsigned timeoutMs, LogBase& log) {
    DataBuffer hello;
    if (!buildClientHello(second, hello, log)) {
        log.LogError(second ? "Failed to build 2nd TLS 1.3 ClientHello" : "Failed to build ClientHello");
        return fail(kFailBuild, kAlertInternalError, transport, log);
    }
    if (!m_tls.sendHandshakeMessages(hello, transport, timeoutMs, log)) {
        log.LogError(second ? "Failed to send 2nd TLS 1.3 ClientHello" : "Failed to send ClientHello");
        return fail(kFailSendHello, -1, transport, log);
    }
    return true;
}

bool TlsClientHandshake::readServerHello(TlsServerHelloInfo& sh, TlsTransport& transport, unsigned timeoutMs,
                                         LogBase& log) {
    // The first pass may drop one HelloRequest and read again. The second pass leaves the loop
    // whatever is queued, so another HelloRequest reaches expect and fails as an unexpected
    // message.
    for (int helloRequests = 0;; ++helloRequests) {
        TlsIncomingSummary summary;
        if (!m_tls.readHandshakeMessages(summary, false, transport, timeoutMs, log)) {
            log.LogError("Did not receive the ServerHello.");
            if (!m_failReason) m_failReason = kFailNoServerHello;
            return false;
        }
        if (m_tls.nextHandshakeMessageType() != kHsHelloRequest || helloRequests) break;
        // A HelloRequest crossing our hello is dropped once.
        TlsHandshakeMessage* req = m_tls.dqHandshakeMessage(kHsHelloRequest, log);
        // The dequeued message carries a reference that has to be released here, as no RcRef holds
        // it.
        if (req) req->decRefCount();
    }
    RcRef<TlsHandshakeMessage> msg(expect(kHsServerHello, transport, log));
    if (!msg) return false;
    const bool ok = sh.parse(msg->m_body.getData2(), msg->m_body.getSize(), log);
    if (!ok) return fail(kFailIllegalServerHello, kAlertDecodeError, transport, log);
    // This is the version field of the message itself; acceptServerHello checks the negotiated
    // major version separately.
    if (sh.m_major != 3) {
        log.LogError("Unexpected major version number received from server.");
        return fail(kFailMajorVersion, kAlertUnexpectedMessage, transport, log);
    }
    return true;
}

// Compares the ServerHello with what was offered and then commits it. The negotiated suite,
// version, random and session id go into m_tls after the checks have passed, so a refused
// ServerHello leaves those fields alone. With a HelloRetryRequest it runs twice: first on the
// retry, then on the real ServerHello with afterRetry set.
bool TlsClientHandshake::acceptServerHello(const TlsServerHelloInfo& sh, bool afterRetry, TlsTransport& transport,
                                           LogBase& log) {
    LogContextExitor ctx(log, "checkServerHello", log.m_verboseTls);
    const int minor = sh.negotiatedMinor();
    if (sh.negotiatedMajor() != 3) {
        log.LogError("Unexpected major version number received from server.");
        return fail(kFailMajorVersion, kAlertProtocolVersion, transport, log);
    }
    // TLS 1.3 is chosen only through supported_versions, and only when
    // offered (RFC 8446 section 4.2.1).
    if ((sh.m_selectedVersion && (!m_offeredTls13 || sh.m_selectedVersion != 0x0304)) ||
        (!sh.m_selectedVersion && minor > 3)) {
        log.LogError("Server selected a version that was not offered.");
        return fail(kFailVersionRange, kAlertIllegalParameter, transport, log);
    }
    // In exact mode the minimum is the required version. With a minimum of 3, exact mode refuses
    // both 2 and 4, while the open range refuses 2 and leaves 4 to the maximum check below.
    if (m_tls.m_exactVersion ? minor != m_tls.m_minMinorVersion : minor < m_tls.m_minMinorVersion) {
        log.LogError(m_tls.m_exactVersion ? "Server did not choose the exact version of SSL/TLS that is required."
                                          : "Server did not choose a high enough version of SSL/TLS.");
        log.LogDataLong("serverMinorVersion", minor);
        return fail(kFailVersionRange, kAlertProtocolVersion, transport, log);
    }
    if (minor > m_tls.m_maxMinorVersion || (minor > 3 && !m_offeredTls13)) {
        log.LogError("Server chose a higher version of SSL/TLS than what we want");
        return fail(kFailVersionRange, kAlertProtocolVersion, transport, log);
    }
    if (m_renegotiation && minor != m_previousMinor) {
        log.LogError("The server changed the protocol version in a renegotiation.");
        return fail(kFailVersionRange, kAlertProtocolVersion, transport, log);
    }
    // RFC 8446 section 4.1.3: a TLS 1.3 server that negotiates lower marks
    // its random; a client that offered more must not be talked down.
    const int marker = sh.downgradeMarker();
    // If TLS 1.3 was offered, a marker of either kind refuses a lower version. If the hello went
    // up to TLS 1.2, just marker 2 together with a version below 1.2 counts: a reply of minor 2
    // with marker 2 is refused, but minor 3 with marker 1 passes, since this client did not offer
    // more.
    if (minor <= 3 && ((m_offeredTls13 && marker) || (m_helloMinor >= 3 && minor < 3 && marker == 2))) {
        log.LogError("The ServerHello carries the downgrade marker: a higher version was offered and refused.");
        return fail(kFailVersionRange, kAlertIllegalParameter, transport, log);
    }
    // The suite must be one we offered, and of the negotiated version.
    bool offered = false;
    // The offered list holds two bytes per suite, high byte first: 0x13, 0x01 reads as 0x1301.
    // Testing i + 1 against the size avoids the unsigned wrap that size - 1 would give on an empty
    // list.
    for (unsigned i = 0; i + 1 < m_offeredSuites.getSize(); i += 2)
        if (((unsigned(m_offeredSuites.byteAt(i)) << 8) | m_offeredSuites.byteAt(i + 1)) == sh.m_suite) offered = true;
    const TlsCipherSuite* suite = TlsCipherSuites::findById(uint16_t(sh.m_suite));
    // The suite kind has to fit the version in both directions: a TLS 1.3 suite with minor 4 and
    // no other, and an AEAD suite from TLS 1.2 up.
    if (!offered || !suite || suite->isTls13() != (minor == 4) || (suite->isAead() && minor < 3)) {
        log.LogError("Server chose a cipher suite that was not offered for this version.");
        log.LogHex("cipherSuite", sh.m_suite);
        return fail(kFailIllegalServerHello, kAlertIllegalParameter, transport, log);
    }
    if (sh.m_compression != 0) {
        log.LogError("Server chose a compression method other than null.");
        return fail(kFailIllegalServerHello, kAlertIllegalParameter, transport, log);
    }
    if (minor == 4) {
        // In TLS 1.3 the echoed session id does not mean resumption, which is why the id is not
        // stored in m_tls further down for minor 4.
        if (!sh.m_sessionId.equals(m_sessionIdSent)) {
            log.LogError("TLS 1.3 ServerHello does not echo the session id.");
            return fail(kFailIllegalServerHello, kAlertIllegalParameter, transport, log);
        }
        // m_tls.m_cipherSuite still holds the retry's suite here, put there by the first
        // acceptServerHello call in handleHelloRetry. This comparison must therefore stay ahead of
        // the assignment below.
        if (afterRetry && sh.m_suite != m_tls.m_cipherSuite.id) {
            log.LogError("The ServerHello changed the cipher suite of the HelloRetryRequest.");
            return fail(kFailIllegalServerHello, kAlertIllegalParameter, transport, log);
        }
    } else if (m_renegotiation) {
        // RFC 5746 section 3.5: both verify data of the handshake before.
        DataBuffer expected;
        m_tls.renegotiatedConnection(expected);
        // A missing extension is refused as well, since without it nothing ties this handshake to
        // the connection it runs on.
        if (!sh.m_hasRenegotiationInfo || !lvConstTimeEqualsDb(expected, sh.m_renegotiationInfo)) {
            log.LogError("Server renegotiation verify data does not match.");
            return fail(kFailIllegalServerHello, kAlertHandshakeFailure, transport, log);
        }
        m_secureRenegotiation = true;
    } else if (sh.m_hasRenegotiationInfo) {
        // RFC 5746 section 3.4: empty on an initial handshake.
        if (sh.m_renegotiationInfo.getSize() != 0) {
            log.LogError("Error in renegotiate extension data.");
            return fail(kFailIllegalServerHello, kAlertHandshakeFailure, transport, log);
        }
        m_secureRenegotiation = true;
    }
    if (sh.m_alpn.getSize() && !m_config.offeredAlpn(sh.m_alpn)) {
        log.LogError("Server selected an ALPN protocol that was not offered.");
        return fail(kFailIllegalServerHello, kAlertIllegalParameter, transport, log);
    }
    // Cleared first, so that a server that picks no protocol leaves the selection empty.
    m_alpnSelected.clear();
    m_alpnSelected.append(sh.m_alpn);
    m_tls.m_cipherSuite = *suite;
    m_tls.m_majorVersion = 3;
    m_tls.m_minorVersion = minor;
    log.updateLastJsonData(m_tls.m_jsonPrefix, "negotiatedTlsVersion", m_tls.getNegotiatedTlsVersionDescrip());
    m_tls.m_serverRandom.clear();
    m_tls.m_serverRandom.append(sh.m_random);
    m_tls.m_sessionId.clear();
    if (minor < 4) m_tls.m_sessionId.append(sh.m_sessionId);
    // The extension belongs to the versions below 1.3. computeMasterSecret runs after this, and
    // the resumption check in run compares the flag with the saved session.
    m_tls.m_extendedMasterSecret = minor < 4 && sh.m_extendedMasterSecret;
    if (log.m_verboseTls) {
        log.LogData("negotiatedTlsVersion", m_tls.getNegotiatedTlsVersionDescrip());
        log.LogData("negotiatedCipherSuite", suite->name);
    }
    return true;
}

// Answers a HelloRetryRequest: it checks the request, commits its suite and version, rewrites the
// transcript, sends the second ClientHello and reads the real ServerHello into second. The caller
// still has to pass second through acceptServerHello.
bool TlsClientHandshake::handleHelloRetry(const TlsServerHelloInfo& sh, TlsServerHelloInfo& second,
                                          TlsTransport& transport, unsigned timeoutMs, LogBase& log) {
    LogContextExitor ctx(log, "ProcessHelloRetryRequest");
    const TlsCipherSuite* suite = TlsCipherSuites::findById(uint16_t(sh.m_suite));
    // The group of the key share in the first hello: 29 is x25519, otherwise it is the group of
    // the EC share.
    const unsigned sentGroup = m_x25519Public.getSize() ? 29u : m_ecShareGroup;
    const bool groupOk = sh.m_keyShareGroup == kGroupX25519 || tlsGroupCurveName(sh.m_keyShareGroup);
    // RFC 8446 section 4.1.4: the retry must change something we can do.
    if (!m_offeredTls13 || sh.m_selectedVersion != 0x0304 || !suite || !suite->isTls13() ||
        (sh.m_hasKeyShare && (!groupOk || sh.m_keyShareGroup == sentGroup)) ||
        (!sh.m_hasKeyShare && !sh.m_cookie.getSize())) {
        log.LogError("Invalid HelloRetryRequest.");
        return fail(kFailIllegalServerHello, kAlertIllegalParameter, transport, log);
    }
    TlsServerHelloInfo retry = sh;
    retry.m_selectedVersion = 0x0304;
    // Run on the retry first because the hash below comes from the negotiated suite, and because
    // the later ServerHello is compared with this suite. afterRetry is false, as there is no
    // earlier suite to compare yet.
    if (!acceptServerHello(retry, false, transport, log)) return false;
    // A retry that brings just a cookie keeps the group of the first hello, so the check of the
    // second ServerHello below works in both cases.
    m_retryGroup = sh.m_hasKeyShare ? sh.m_keyShareGroup : sentGroup;
    m_retryCookie.clear();
    m_retryCookie.append(sh.m_cookie);
    // The first ClientHello becomes a message_hash in the transcript.
    const int h = m_tls.m_cipherSuite.prfHashId();
    DataBuffer& t = m_tls.m_handshakeTranscript;
    // Splits the transcript: the bytes before this mark are the first ClientHello, the rest is the
    // HelloRetryRequest.
    const uint32_t helloLen = m_tls.m_transcriptLenAtServerHello;
    DataBuffer rebuilt;
    const unsigned hl = _lvHash::hashLen(h);
    // Builds a handshake header of type 254 (message_hash) with a three-byte length. For SHA-256
    // that is FE 00 00 20 and 32 hash bytes, so 36 bytes stand in for the first hello. The
    // HelloRetryRequest is then copied behind it unchanged.
    rebuilt.appendChar(254);
    rebuilt.appendChar2(0, 0);
    rebuilt.appendChar((unsigned char)hl);
    if (!_lvHash::doHash(t.getData2(), helloLen, h, rebuilt) ||
        !rebuilt.appendRange(t, helloLen, t.getSize() - helloLen))
        return fail(kFailBuild, kAlertInternalError, transport, log);
    // Has to happen before the second hello is sent, so that the hello follows the rewritten
    // messages in the transcript.
    t.swapData(rebuilt);
    // Later records say TLS 1.2 (RFC 8446 section 5.1), and a middlebox
    // ChangeCipherSpec may follow.
    if (!sendHello(true, transport, timeoutMs, log)) return false;
    if (!readServerHello(second, transport, timeoutMs, log)) return false;
    if (second.m_helloRetry) {
        log.LogError("Received a second HelloRetryRequest.");
        return fail(kFailIllegalServerHello, kAlertUnexpectedMessage, transport, log);
    }
    if (second.m_keyShareGroup != m_retryGroup) {
        log.LogError("The ServerHello key share is not of the requested group.");
        return fail(kFailIllegalServerHello, kAlertIllegalParameter, transport, log);
    }
    return true;
}

// Runs one whole handshake with the engine locked throughout. The state left from an earlier
// handshake is reset first, then the hello exchange decides which of the three sequences finishes
// the work.
bool TlsClientHandshake::run(TlsTransport& transport, unsigned timeoutMs, LogBase& log) {
    CritSecExitor lock(&m_tls);
    LogContextExitor ctx(log, m_renegotiation ? "clientRenegotiate" : "clientHandshake");
    m_tls.m_isServer = false;
    // A flag left over from the previous handshake would make the later steps believe that the
    // server's ChangeCipherSpec had already arrived.
    m_tls.m_ccsReceived = false;
    // A renegotiation keeps the connection up, and its records keep the
    // negotiated version: a peer refuses another one.
    // The certificates that were checked stay until new ones pass.
    if (!m_renegotiation) {
        m_tls.m_handshakeComplete = false;
        m_tls.m_majorVersion = m_tls.m_minorVersion = 0;
        m_tls.m_serverCertDers.clear();
    }
    m_tls.m_handshakeTranscript.clear();
    // Each mark is a length into the transcript just cleared, so they start at zero with it.
    m_tls.m_transcriptLenAtFinished = m_tls.m_transcriptLenAtCertVerify = m_tls.m_transcriptLenAtServerHello = 0;
    m_tls.m_sessionReused = false;

    if (!sendHello(false, transport, timeoutMs, log)) return false;
    TlsServerHelloInfo first, second;
    if (!readServerHello(first, transport, timeoutMs, log)) return false;
    // Points at the ServerHello that counts: the first, or the one that follows a retry. Both
    // objects live until run returns.
    const TlsServerHelloInfo* chosen = &first;
    bool afterRetry = false;
    if (first.m_helloRetry) {
        if (log.m_verboseTls) log.LogInfo("This is actually a TLS 1.3 HelloRetryRequest");
        // The retry tells TLS 1.3: protect-free ChangeCipherSpec records may
        // come now.
        m_tls.m_majorVersion = 3;
        m_tls.m_minorVersion = 4;
        if (!handleHelloRetry(first, second, transport, timeoutMs, log)) return false;
        chosen = &second;
        afterRetry = true;
    }
    const TlsServerHelloInfo& sh = *chosen;
    if (!acceptServerHello(sh, afterRetry, transport, log)) return false;

    if (m_tls.m_minorVersion == 4) {
        LogContextExitor ctx13(log, "DeriveTls13Keys", log.m_verboseTls);
        DataBuffer shared;
        shared.setSecure(true);
        if (!computeSharedSecret13(sh, shared, log))
            return fail(kFailTls13Keys, kAlertIllegalParameter, transport, log);
        // The secrets must exist before the keys can be installed. The result is kept in ok so
        // that the shared secret and the private key are wiped on failure as well as on success.
        const bool ok = m_tls.deriveTls13HandshakeSecrets(shared, log) && m_tls.installTls13Keys(true, true, log);
        shared.secureClear();
        m_x25519Private.secureClear();
        m_ecShare.reset();
        if (!ok) return fail(kFailTls13Keys, kAlertHandshakeFailure, transport, log);
        return run13(transport, timeoutMs, log);
    }

    TlsSessionInfo* saved = m_config.m_resume;
    // An echoed session id is how the server agrees to resume. The size test matters because two
    // empty ids would compare equal and make a full handshake look like a resumption.
    if (saved && saved->containsValidSessionInfo() && m_sessionIdSent.getSize() &&
        sh.m_sessionId.equals(m_sessionIdSent)) {
        // The server resumes: the saved version, suite and extended master
        // secret must be what it chose now (RFC 5246 section 7.4.1.3, RFC
        // 7627 section 5.3).
        if (saved->m_minorVersion != m_tls.m_minorVersion || saved->m_suite != m_tls.m_cipherSuite.id ||
            saved->m_extendedMasterSecret != m_tls.m_extendedMasterSecret) {
            log.LogError("The resumed session does not match the saved one.");
            return fail(kFailIllegalServerHello, kAlertIllegalParameter, transport, log);
        }
        if (log.m_verboseTls) log.LogInfo("Reusing SSL/TLS session...");
        m_tls.m_sessionReused = true;
        m_resumed = true;
        bool fallback = false;
        if (!resume12(transport, timeoutMs, fallback, log)) return false;
        if (!fallback) {
            log.LogInfo("TLS handshake with session reuse successfully completed.");
            return true;
        }
        // fallback means that resume12 found no ChangeCipherSpec. A server that echoed our session
        // id has to continue with one, so the handshake ends here.
        return fail(kFailMissingMessage, kAlertUnexpectedMessage, transport, log);
    }
    return run12(transport, timeoutMs, log);
}

// ---- TLS 1.0 to 1.2 ----

bool TlsClientHandshake::checkServerCertificates(TlsTransport& transport, LogBase& log) {
    LogContextExitor ctx(log, "checkServerCert");
    if (m_serverCertDers.empty()) {
        log.LogError("No server certificate is available.");
        return fail(kFailNoServerCert, kAlertHandshakeFailure, transport, log);
    }
    // The server a renegotiation talks to is the one that was checked.
    if (m_renegotiation && !m_serverCertDers[0].equals(m_previousLeaf)) {
        log.LogError("The server's certificate changed in the renegotiation.");
        return fail(kFailCertNotVerified, kAlertBadCertificate, transport, log);
    }
    tlsCopyDers(m_serverCertDers, m_tls.m_serverCertDers);
    if (log.m_verboseTls) TlsCertCheck::logCerts(m_serverCertDers, log);
    // The pin set is tested before the m_verifyServerCert switch, so configured pins apply even
    // when chain verification is turned off. The leaf is the certificate that has to match.
    if (m_config.m_pinSet.getSize()) {
        XString pins;
        pins.appendUtf8(m_config.m_pinSet.getString());
        if (!TlsCertCheck::matchesPinSet(m_serverCertDers[0], pins, log)) {
            log.LogError("Server certificate does not match any SPKI fingerprints in the TlsPinSet");
            return fail(kFailPinSet, kAlertHandshakeFailure, transport, log);
        }
    }
    if (!m_config.m_verifyServerCert) {
        if (log.m_verboseLogging) log.LogInfo("Not verifying server certificate...");
        return true;
    }
    bool ok = TlsCertCheck::verifyChain(m_serverCertDers, false, log);
    if (ok) {
        LumvekX509* leaf = LumvekX509::createNewX509();
        if (!leaf) return fail(kFailCertNotVerified, kAlertInternalError, transport, log);
        // Releases the leaf object at the end of this block, whether or not it loads and matches.
        RefCountedObjectOwner held(leaf);
        ok = leaf->loadX509Der(m_serverCertDers[0], log) &&
             TlsCertCheck::matchesHostName(*leaf, m_config.m_host.getString(), log);
    }
    if (!ok) {
        log.LogError("SSL server certificate verification failed.");
        return fail(kFailCertNotVerified, kAlertBadCertificate, transport, log);
    }
    // Set after both the chain and the host name have passed; the early return for disabled
    // verification does not reach it.
    m_serverCertVerified = true;
    return true;
}

bool TlsClientHandshake::takeServerCertificates(TlsTransport& transport, LogBase& log) {
    RcRef<TlsHandshakeMessage> msg(expect(kHsCertificate, transport, log));
    if (!msg) return false;
    TlsCertificates* certs = static_cast<TlsCertificates*>(msg.get());
    m_serverCertDers.clear();
    // Copies the DER data into this object, because the message is released when this method
    // returns.
    for (unsigned i = 0; i < certs->getNumCertificates(); ++i) m_serverCertDers.push_back(*certs->getCertificateDer(i));
    return checkServerCertificates(transport, log);
}

// The full handshake for TLS 1.0 to 1.2. It takes the server's flight up to ServerHelloDone, sends
// the client's flight through Finished, then waits for the server's ChangeCipherSpec and Finished.
// Optional messages are recognised by peeking at the queue, required ones go through expect.
bool TlsClientHandshake::run12(TlsTransport& transport, unsigned timeoutMs, LogBase& log) {
    LogContextExitor ctx(log, "clientHandshake12", log.m_verboseTls);
    const int kx = m_tls.m_cipherSuite.keyExchange;
    if (!readMessages(transport, timeoutMs, log) || !takeServerCertificates(transport, log) ||
        !readMessages(transport, timeoutMs, log))
        return false;
    // An optional CertificateStatus is taken off the queue and released, so that the next step
    // finds the message it expects.
    if (m_tls.nextHandshakeMessageType() == kHsCertificateStatus) {
        TlsHandshakeMessage* status = m_tls.dqHandshakeMessage(kHsCertificateStatus, log);
        if (status) status->decRefCount();
        if (!readMessages(transport, timeoutMs, log)) return false;
    }
    // With plain RSA key exchange the client encrypts to the key in the certificate, so the server
    // sends no ServerKeyExchange. The ephemeral exchanges need one for the server's public value.
    const bool needSke = kx != TlsCipherSuite::kKxRsa;
    if (needSke) {
        RcRef<TlsHandshakeMessage> msg(expect(kHsServerKeyExchange, transport, log));
        if (!msg) return false;
        const bool ecdhe = kx == TlsCipherSuite::kKxEcdheRsa || kx == TlsCipherSuite::kKxEcdheEcdsa;
        m_ske.reset(new TlsServerKeyExchangeInfo);
        const bool ok =
            m_ske->parse(msg->m_body.getData2(), msg->m_body.getSize(), ecdhe, m_tls.m_minorVersion >= 3, log);
        if (!ok) return fail(kFailMissingMessage, kAlertDecodeError, transport, log);
        // The signature is checked before buildClientKeyExchange can use the server's parameters.
        if (!verifyServerKeyExchange(transport, log) || !readMessages(transport, timeoutMs, log)) return false;
    }
    if (m_tls.nextHandshakeMessageType() == kHsCertificateRequest) {
        RcRef<TlsHandshakeMessage> msg(m_tls.dqHandshakeMessage(kHsCertificateRequest, log));
        m_certRequest.reset(new TlsCertificateRequestInfo);
        const bool ok = msg && m_certRequest->parse(msg->m_body.getData2(), msg->m_body.getSize(),
                                                    m_tls.m_minorVersion >= 3, false, log);
        if (!ok) return fail(kFailMissingMessage, kAlertDecodeError, transport, log);
        tlsCopyDers(m_certRequest->m_caNames, m_requestedCaNames);
        log.LogInfo("Received CertificateRequest handshake message.");
        if (!readMessages(transport, timeoutMs, log)) return false;
    }
    RcRef<TlsHandshakeMessage> done(expect(kHsServerHelloDone, transport, log));
    if (!done) return false;

    // The whole client flight goes out in one write.
    m_tls.holdOutput();
    // The client's Certificate goes ahead of ClientKeyExchange, and is sent on request even
    // without a configured chain.
    if (m_certRequest && !sendClientCertificate(false, transport, timeoutMs, log)) return false;
    DataBuffer cke;
    if (!buildClientKeyExchange(cke, log)) {
        log.LogError("Failed to build ClientKeyExchange");
        return fail(kFailBuild, kAlertInternalError, transport, log);
    }
    if (!m_tls.sendHandshakeMessages(cke, transport, timeoutMs, log)) {
        log.LogError("Failed to send ClientKeyExchange");
        return fail(kFailSendKeyExchange, -1, transport, log);
    }
    // Comes after ClientKeyExchange because an extended master secret hashes the transcript up to
    // and including that message, and before CertificateVerify, which must not be part of that
    // hash.
    if (!m_tls.computeMasterSecret(log)) return fail(kFailBuild, kAlertInternalError, transport, log);
    if (m_certRequest && !m_config.m_clientChain.empty() && !sendCertificateVerify12(transport, timeoutMs, log))
        return false;
    // Prepares the pending outgoing and incoming parameters, which sendCcsAndFinished and
    // readCcsAndFinished then move into use.
    if (!m_tls.deriveKeys(true, log)) {
        log.LogError("Failed to derive keys.");
        return fail(kFailBuild, kAlertInternalError, transport, log);
    }
    if (!sendCcsAndFinished(transport, timeoutMs, log)) return false;
    // The held flight must leave before the next read, or both sides would wait for each other.
    if (!m_tls.flushOutput(transport, timeoutMs, log)) return fail(kFailSendFinished, -1, transport, log);
    if (!readCcsAndFinished(transport, timeoutMs, log)) return false;
    log.LogInfo("Handshake completed successfully.");
    m_tls.m_handshakeComplete = true;
    // The next renegotiation has to prove both Finished values in its renegotiation_info
    // extension, so they are kept in the engine.
    m_tls.saveSecureRenegInfo(m_clientVerifyData, m_serverVerifyData, m_secureRenegotiation);
    return true;
}

bool TlsClientHandshake::sendCcsAndFinished(TlsTransport& transport, unsigned timeoutMs, LogBase& log) {
    // In a full handshake the server changes keys after the client, so its ChangeCipherSpec cannot
    // have come yet. In a resumption it comes first, and resume12 clears the flag before calling
    // here.
    if (m_tls.m_ccsReceived) {
        log.LogError("Should not have received the ChangeCipherSpec yet...");
        return fail(kFailBuild, kAlertUnexpectedMessage, transport, log);
    }
    if (!m_tls.sendChangeCipherSpec(transport, timeoutMs, log)) {
        log.LogError("Failed to send ChangeCipherSpec");
        return fail(kFailSendCcs, -1, transport, log);
    }
    // The ChangeCipherSpec above goes out under the old parameters and the Finished below is the
    // first message under the new ones, so the switch has to sit between them. A fresh pending
    // object replaces the one moved away.
    m_tls.installNewOutgoingParams(std::move(m_tls.m_pendingOutgoing));
    m_tls.m_pendingOutgoing.reset(new TlsSecurityParams);
    TlsFinished fin;
    DataBuffer msg;
    // Calculated before this Finished is sent, since a Finished covers the handshake messages that
    // precede it and not itself.
    if (!m_tls.calcFinishedVerifyData(true, true, fin.m_verifyData, log) || !fin.buildFinishedMessage(msg)) {
        log.LogError("Failed to build client Finished message");
        return fail(kFailBuild, kAlertInternalError, transport, log);
    }
    m_clientVerifyData.clear();
    m_clientVerifyData.append(fin.m_verifyData);
    if (!m_tls.sendHandshakeMessages(msg, transport, timeoutMs, log)) {
        log.LogError("Failed to send client Finished message.");
        return fail(kFailSendFinished, -1, transport, log);
    }
    return true;
}

bool TlsClientHandshake::readCcsAndFinished(TlsTransport& transport, unsigned timeoutMs, LogBase& log) {
    TlsIncomingSummary summary;
    // The ChangeCipherSpec may already have been read, and then another read could wait for data
    // that is not due.
    if (!m_tls.m_ccsReceived && !m_tls.readHandshakeMessages(summary, true, transport, timeoutMs, log))
        return fail(kFailReadMessages, -1, transport, log);
    // The queue has to be empty at the key change. A handshake message still waiting here arrived
    // under the old keys and must not be taken for the protected Finished.
    if (!m_tls.m_ccsReceived || m_tls.nextHandshakeMessageType() >= 0) {
        log.LogError("Did not receive the expected ChangeCipherSpec (3)");
        return fail(kFailMissingMessage, kAlertUnexpectedMessage, transport, log);
    }
    // The new keys go in before the next read because the server's Finished is already encrypted
    // with them.
    m_tls.installNewIncomingParams(std::move(m_tls.m_pendingIncoming));
    m_tls.m_pendingIncoming.reset(new TlsSecurityParams);
    m_tls.setExpectEncrypted(true);
    if (!readMessages(transport, timeoutMs, log)) return false;
    RcRef<TlsHandshakeMessage> msg(expect(kHsFinished, transport, log));
    if (!msg) return false;
    TlsFinished* fin = static_cast<TlsFinished*>(msg.get());
    DataBuffer expected;
    expected.setSecure(true);
    const bool computed = m_tls.calcFinishedVerifyData(false, false, expected, log);
    const bool match = computed && lvConstTimeEqualsDb(expected, fin->m_verifyData);
    m_serverVerifyData.clear();
    m_serverVerifyData.append(fin->m_verifyData);
    // A failed calculation is our own error and gets internal_error; a value that differs gets
    // decrypt_error below.
    if (!computed) return fail(kFailBuild, kAlertInternalError, transport, log);
    if (!match) {
        log.LogError("Verify data in Server FINISHED message is invalid (2).");
        return fail(kFailServerFinished, kAlertDecryptError, transport, log);
    }
    return true;
}

// The short handshake for a saved session. The order is the reverse of run12: the server's
// ChangeCipherSpec and Finished are read first, then ours are sent. The result true with fallback
// set means that nothing was resumed and the caller must decide; false means that the handshake
// has failed.
bool TlsClientHandshake::resume12(TlsTransport& transport, unsigned timeoutMs, bool& fallback, LogBase& log) {
    LogContextExitor ctx(log, "resumeSession");
    fallback = false;
    TlsSessionInfo& saved = *m_config.m_resume;
    TlsIncomingSummary summary;
    if (!m_tls.m_ccsReceived && !m_tls.readHandshakeMessages(summary, true, transport, timeoutMs, log))
        return fail(kFailReadMessages, -1, transport, log);
    if (!m_tls.m_ccsReceived) {
        fallback = true;
        return true;
    }
    // The master secret comes from the saved session, while deriveKeys still yields new record
    // keys because the hello randoms are new.
    m_tls.m_masterSecret.secureClear();
    m_tls.m_masterSecret.append(saved.m_masterSecret);
    // The saved certificates are checked again for this host.
    tlsCopyDers(saved.m_serverCertDers, m_serverCertDers);
    if (!checkServerCertificates(transport, log)) return false;
    if (!m_tls.deriveKeys(true, log)) {
        log.LogError("Failed to derive keys.");
        return fail(kFailBuild, kAlertInternalError, transport, log);
    }
    m_tls.installNewIncomingParams(std::move(m_tls.m_pendingIncoming));
    m_tls.m_pendingIncoming.reset(new TlsSecurityParams);
    m_tls.setExpectEncrypted(true);
    if (!readMessages(transport, timeoutMs, log)) return false;
    RcRef<TlsHandshakeMessage> msg(expect(kHsFinished, transport, log));
    if (!msg) return false;
    TlsFinished* fin = static_cast<TlsFinished*>(msg.get());
    DataBuffer expected;
    const bool computed = m_tls.calcFinishedVerifyData(false, false, expected, log);
    const bool match = computed && lvConstTimeEqualsDb(expected, fin->m_verifyData);
    m_serverVerifyData.clear();
    m_serverVerifyData.append(fin->m_verifyData);
    if (!match) {
        log.LogError("Verify data in Server FINISHED message is invalid (1).");
        return fail(kFailServerFinished, kAlertDecryptError, transport, log);
    }
    // The server's ChangeCipherSpec has been used up; with the flag still set, sendCcsAndFinished
    // would refuse to go on.
    m_tls.m_ccsReceived = false;
    // Holding the output lets our ChangeCipherSpec and Finished leave together at the flush.
    m_tls.holdOutput();
    if (!sendCcsAndFinished(transport, timeoutMs, log)) return false;
    if (!m_tls.flushOutput(transport, timeoutMs, log)) return fail(kFailSendFinished, -1, transport, log);
    m_tls.m_handshakeComplete = true;
    m_tls.saveSecureRenegInfo(m_clientVerifyData, m_serverVerifyData, m_secureRenegotiation);
    return true;
}
