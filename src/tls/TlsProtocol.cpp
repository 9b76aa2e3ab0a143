/*
 * Holds the connection state of a TLS engine and derives its keys for both protocol families. Up
 * to TLS 1.2, computeMasterSecret turns the pre-master secret into the master secret, and
 * deriveKeys cuts the key block into pending protection states. For TLS 1.3, the handshake
 * derivation must come before the application one, and installTls13Keys turns the resulting write
 * keys into current states. Both families read the shared handshake transcript as it stands at the
 * call, so the moment of a call decides the result. tlsClearAll returns the engine to its state
 * before a handshake.
 */
#include "tls/TlsProtocol.h"

#include <ctime>

#include "crypto/Hash.h"
#include "crypto/LumvekRand.h"
#include "core/LogBase.h"
#include "tls/TlsKeyDerivation.h"

TlsSessionInfo::TlsSessionInfo() {
    m_sessionId.setSecure(true);
    m_masterSecret.setSecure(true);
}

// Serves the destructor as well as getSslSessionInfo, which fills the object by appending and so
// needs it empty first.
void TlsSessionInfo::clearSessionInfo() {
    m_sessionId.secureClear();
    m_ticket.secureClear();
    m_masterSecret.secureClear();
    m_minorVersion = 0;
    m_suite = 0;
    m_extendedMasterSecret = false;
    m_serverCertDers.clear();
}

// Clears info before testing anything, so a false return leaves an empty session and not the
// remains of an earlier one.
bool TlsProtocol::getSslSessionInfo(TlsSessionInfo& info) const {
    info.clearSessionInfo();
    // An id or a ticket is enough to name the session, but the master secret must have its full 48
    // bytes. TLS 1.3 (minor 4) is refused because its resumption does not work from a master
    // secret and session id.
    if (!m_handshakeComplete || m_minorVersion >= 4 || (!m_sessionId.getSize() && !m_sessionTicket.getSize()) ||
        m_masterSecret.getSize() != 48)
        return false;
    info.m_masterSecret.append(m_masterSecret);
    info.m_sessionId.append(m_sessionId);
    info.m_ticket.append(m_sessionTicket);
    info.m_minorVersion = m_minorVersion;
    info.m_suite = m_cipherSuite.id;
    info.m_extendedMasterSecret = m_extendedMasterSecret;
    tlsCopyDers(m_serverCertDers, info.m_serverCertDers);
    return true;
}

// The defaults offer TLS 1.2 to 1.3 (minors 3 and 4). Major and minor stay 0 until a version is
// negotiated, which makes negotiatedTls13 false until then.
TlsProtocol::TlsProtocol()
    : m_reqMinorVersion(3), m_minMinorVersion(3), m_maxMinorVersion(4), m_exactVersion(false), m_majorVersion(0),
      m_minorVersion(0), m_tls13Enabled(true), m_tls13Disabled(false), m_isServer(false), m_extendedMasterSecret(false),
      m_sessionReused(false), m_clientHelloMajor(3), m_clientHelloMinor(3), m_checkPreMasterVersion(true),
      m_transcriptLenAtFinished(0), m_transcriptLenAtCertVerify(0), m_transcriptLenAtServerHello(0),
      m_appDataTarget(nullptr), m_closeNotifyReceived(false), m_ccsReceived(false), m_ccsByte(0), m_lastAlertLevel(0),
      m_lastAlertDescription(0), m_handshakeComplete(false), m_secureRenegotiation(false), m_renegotiator(nullptr),
      m_renegotiating(false), m_renegotiationCount(0), m_expectEncrypted(false) {
    TlsCipherSuites::initCipherSuite(m_cipherSuite);
    // The buffers are marked secure while still empty, before a handshake can put key material in
    // them.
    for (DataBuffer* b : {&m_preMasterSecret, &m_masterSecret, &m_tls13Secret, &m_clientTrafficSecret,
                          &m_serverTrafficSecret, &m_clientWriteKey, &m_serverWriteKey, &m_clientWriteIv,
                          &m_serverWriteIv, &m_pendingAppData, &m_clientVerifyData, &m_serverVerifyData})
        b->setSecure(true);
    // All four states exist from the start, so a new engine has the same shape as one reset with
    // recreate set.
    m_pendingIncoming.reset(new TlsSecurityParams);
    m_pendingOutgoing.reset(new TlsSecurityParams);
    m_currentIncoming.reset(new TlsSecurityParams);
    m_currentOutgoing.reset(new TlsSecurityParams);
}

// Passes recreate as false since the protection states are not needed again, and a LogNull because
// a destructor has no caller's log.
TlsProtocol::~TlsProtocol() {
    LogNull log;
    tlsClearAll(false, log);
    m_clientTrafficSecret.secureClear();
    m_serverTrafficSecret.secureClear();
}

// Covers the key schedule's secrets, write keys and IVs. The Finished verify data is not in this
// list; tlsClearAll wipes it separately.
void TlsProtocol::wipeSecrets() {
    for (DataBuffer* b : {&m_preMasterSecret, &m_masterSecret, &m_tls13Secret, &m_clientWriteKey, &m_serverWriteKey,
                          &m_clientWriteIv, &m_serverWriteIv, &m_clientTrafficSecret, &m_serverTrafficSecret})
        b->secureClear();
}

// Runs under the engine lock. With recreate false the four protection states stay null afterwards,
// so the engine must not process records until states are installed or a call with recreate true
// makes them.
void TlsProtocol::tlsClearAll(bool recreate, LogBase& log) {
    CritSecExitor lock(this);
    // An explicit switch stays until the other one is given; enabling wins.
    const StringBuffer& opts = log.m_uncommonOptions;
    // Matching is by substring and ignores case. With neither option present both flags keep their
    // values, so an earlier choice outlives the reset.
    if (opts.containsSubstringNoCase("EnableTls13")) {
        m_tls13Enabled = true;
        m_tls13Disabled = false;
    } else if (opts.containsSubstringNoCase("DisableTls13")) {
        m_tls13Enabled = false;
        m_tls13Disabled = true;
    }
    wipeSecrets();
    dropHeldOutput();
    m_handshakeQueue.removeAllObjects();
    m_partialHandshake.secureClear();
    m_encryptedExtAlpn.clear();
    m_record.content.secureClear();
    m_pendingIncoming.reset();
    m_pendingOutgoing.reset();
    m_currentIncoming.reset();
    m_currentOutgoing.reset();
    m_sessionReused = false;
    m_sessionId.clear();
    m_sessionTicket.secureClear();
    m_closeNotifyReceived = false;
    m_ccsReceived = false;
    m_ccsByte = 0;
    m_handshakeComplete = false;
    m_lastAlertLevel = 0;
    m_lastAlertDescription = 0;
    m_appDataTarget = nullptr;
    m_expectEncrypted = false;
    // A new connection starts without anything to renegotiate.
    m_secureRenegotiation = false;
    // Goes together with the cleared m_secureRenegotiation: canRenegotiate wants the flag and both
    // values, so data of the previous connection cannot vouch for the next one.
    m_clientVerifyData.secureClear();
    m_serverVerifyData.secureClear();
    if (recreate) {
        m_pendingIncoming.reset(new TlsSecurityParams);
        m_pendingOutgoing.reset(new TlsSecurityParams);
        m_currentIncoming.reset(new TlsSecurityParams);
        m_currentOutgoing.reset(new TlsSecurityParams);
    }
}

// The code is decoded into a local range first, so a rejected code leaves the configured versions
// as they were.
bool TlsProtocol::setSslProtocol(int code, LogBase& log) {
    TlsVersionRange range;
    if (!TlsProtocolRange::fromCode(code, range)) {
        log.LogError("SSL 3.0 is not supported.");
        return false;
    }
    m_reqMinorVersion = range.reqMinor;
    m_minMinorVersion = range.minMinor;
    m_maxMinorVersion = range.maxMinor;
    m_exactVersion = range.exact;
    // A range without TLS 1.3 switches it off. A range with it switches it on, unless DisableTls13
    // was given earlier: m_tls13Disabled outranks the range.
    if (!range.tls13)
        m_tls13Enabled = false;
    else if (!m_tls13Disabled)
        m_tls13Enabled = true;
    if (log.m_verboseTls) log.LogData("tlsProtocol", range.text);
    StringBuffer prefix(m_jsonPrefix.getString());
    prefix.append(".params");
    log.updateLastJsonData(prefix, "allowConnectionOnlyIfServerChooses", range.text);
    return true;
}

// The id must point to the two bytes of a suite number. The table entry is copied into
// m_cipherSuite, and an unknown id leaves the previous suite in place.
bool TlsProtocol::setNegotiatedCipherSuite(const unsigned char* id, LogBase& log) {
    if (!id) return false;
    const TlsCipherSuite* suite = TlsCipherSuites::findCipherSuite(id);
    if (!suite) {
        log.LogError("Did not find cipher suite!");
        log.LogDataHex("cipherSuiteId", id, 2);
        return false;
    }
    m_cipherSuite = *suite;
    return true;
}

const char* TlsProtocol::getNegotiatedTlsVersionDescrip() const {
    return TlsProtocolRange::versionText(m_majorVersion, m_minorVersion);
}

bool TlsProtocol::createRandom(DataBuffer& out, LogBase& log) {
    out.clear();
    const int64_t now = int64_t(time(nullptr));
    // The low 32 bits of the time, high byte first: 0x01020304 gives 01 02 03 04. With the 28
    // random bytes this makes the 32 bytes the key derivation insists on.
    unsigned char t[4] = {(unsigned char)(now >> 24), (unsigned char)(now >> 16), (unsigned char)(now >> 8),
                          (unsigned char)now};
    if (!out.append(t, 4) || !LumvekRand::randomBytes(28, out)) {
        log.LogError("Failed to generate random bytes.");
        // Drops the time bytes already appended, so a failure does not leave a partial random
        // behind.
        out.clear();
        return false;
    }
    return true;
}

// Takes ownership and discards the state in use. Record sequence numbers count per key, so a new
// state has to start at 0; a null pointer is accepted and leaves no current state.
void TlsProtocol::installNewIncomingParams(std::unique_ptr<TlsSecurityParams> params) {
    m_currentIncoming = std::move(params);
    if (m_currentIncoming) m_currentIncoming->m_seqNum = 0;
}

void TlsProtocol::installNewOutgoingParams(std::unique_ptr<TlsSecurityParams> params) {
    m_currentOutgoing = std::move(params);
    if (m_currentOutgoing) m_currentOutgoing->m_seqNum = 0;
}

// ---- Key derivation up to TLS 1.2 ----

bool TlsProtocol::computeMasterSecret(LogBase& log) {
    LogContextExitor ctx(log, "computeMasterSecret");
    // The randoms are passed on below as bare pointers without a length, so their size has to be
    // checked here. The check precedes the resumption exit and holds for resumed sessions too.
    if (m_clientRandom.getSize() != 32 || m_serverRandom.getSize() != 32) {
        log.LogError("Failed to get the hello randoms for computing master secret.");
        return false;
    }
    if (m_sessionReused) return true;  // the saved session's master secret
    // Fits RSA key transport, where the client puts its offered version in front of 46 random
    // bytes. For other key exchanges the flag must be off: a 32-byte shared secret, for example,
    // would fail the size test and be replaced by random bytes.
    if (m_checkPreMasterVersion) {
        // RFC 5246 section 7.4.7.1: a mismatch is not revealed here; a
        // random secret makes the Finished check fail later.
        const bool match = m_preMasterSecret.getSize() == 48 &&
                           m_preMasterSecret.byteAt(0) == unsigned(m_clientHelloMajor) &&
                           m_preMasterSecret.byteAt(1) == unsigned(m_clientHelloMinor);
        if (!match) {
            log.LogError("PreMasterSecret version number does not match what was in the ClientHello.");
            // The replacement has the normal shape, 2 version bytes and 46 random ones, so the
            // derivation goes on with 48 bytes as for a matching secret.
            m_preMasterSecret.secureClear();
            m_preMasterSecret.appendChar((unsigned char)m_clientHelloMajor);
            m_preMasterSecret.appendChar((unsigned char)m_clientHelloMinor);
            if (!LumvekRand::randomBytes(46, m_preMasterSecret)) return false;
        }
    }
    DataBuffer sessionHash;
    // Hashes the transcript as it is now. RFC 7627 ends that hash at the ClientKeyExchange, so
    // this must run after that message is recorded and before a later one is.
    if (m_extendedMasterSecret &&
        !TlsPrf::sessionHash(m_minorVersion, m_cipherSuite.prfHashId(), m_handshakeTranscript.getData2(),
                             m_handshakeTranscript.getSize(), sessionHash))
        return false;
    const bool ok = TlsPrf::masterSecret(m_minorVersion, m_cipherSuite.prfHashId(), m_preMasterSecret,
                                         m_clientRandom.getData2(), m_serverRandom.getData2(),
                                         m_extendedMasterSecret ? &sessionHash : nullptr, m_masterSecret, log);
    // Wiped whether or not the derivation succeeded: a pre-master secret serves one computation.
    m_preMasterSecret.secureClear();
    return ok;
}

bool TlsProtocol::deriveKeys(bool isClient, LogBase& log) {
    LogContextExitor ctx(log, "derive_keys");
    if (m_clientRandom.getSize() != 32 || m_serverRandom.getSize() != 32) {
        log.LogError("Failed to get the hello randoms for deriving keys.");
        return false;
    }
    // Also catches a resumed session whose saved secret was not put in place, since
    // computeMasterSecret returns early for those without looking at it.
    if (m_masterSecret.getSize() != 48) {
        log.LogError("Master secret not set.");
        return false;
    }
    const TlsCipherSuite& s = m_cipherSuite;
    // Two MAC keys, two write keys and two fixed IVs. With macLen 20, keyLen 16 and fixedIvLen 0
    // that is 2 * 36 = 72 bytes.
    const unsigned need = unsigned(2 * (s.macLen + s.keyLen + s.fixedIvLen));
    DataBuffer block;
    if (!need || !TlsPrf::keyBlock(m_minorVersion, s.prfHashId(), m_masterSecret, m_clientRandom.getData2(),
                                   m_serverRandom.getData2(), need, block, log))
        return false;
    const unsigned char* p = block.getData2();
    // The order of the slices is fixed by the protocol, client before server for each kind. In the
    // 72-byte case the MAC keys start at 0 and 20, the write keys at 40 and 56, and both IV
    // pointers stand at the end with length 0.
    const unsigned char* clientMac = p;
    const unsigned char* serverMac = clientMac + s.macLen;
    const unsigned char* clientKey = serverMac + s.macLen;
    const unsigned char* serverKey = clientKey + s.keyLen;
    const unsigned char* clientIv = serverKey + s.keyLen;
    const unsigned char* serverIv = clientIv + s.fixedIvLen;
    std::unique_ptr<TlsSecurityParams> in(new TlsSecurityParams), out(new TlsSecurityParams);
    // Each side sends with its own keys and receives with the peer's, so the client and server
    // branches are mirror images.
    const bool ok = isClient ? (out->setKeys(s, true, clientMac, clientKey, clientIv, log) &&
                                in->setKeys(s, false, serverMac, serverKey, serverIv, log))
                             : (out->setKeys(s, true, serverMac, serverKey, serverIv, log) &&
                                in->setKeys(s, false, clientMac, clientKey, clientIv, log));
    // The slices above point into this block, so it can be wiped only after both setKeys calls,
    // and it is wiped before the failure exit.
    block.secureClear();
    if (!ok) return false;
    // Both directions are replaced together, after both succeeded. They are only pending: records
    // keep using the current states until the switch that ChangeCipherSpec marks.
    m_pendingIncoming = std::move(in);
    m_pendingOutgoing = std::move(out);
    return true;
}

bool TlsProtocol::calcFinishedVerifyData(bool clientFinished, bool wholeTranscript, DataBuffer& out, LogBase& log) {
    if (m_masterSecret.getSize() != 48) {
        log.LogError("Master secret not set.");
        return false;
    }
    uint32_t span = m_handshakeTranscript.getSize();
    // A received Finished cannot cover itself, so the recorded length cuts the span: with 1200
    // bytes in the transcript and a mark at 1100, 1100 are used. A mark of 0 means none was set
    // and takes the whole transcript.
    if (!wholeTranscript && m_transcriptLenAtFinished) span = m_transcriptLenAtFinished;
    return TlsPrf::finishedVerifyData(m_minorVersion, m_cipherSuite.prfHashId(), m_masterSecret, clientFinished,
                                      m_handshakeTranscript.getData2(), span, out, log);
}

bool TlsProtocol::composeVerifyData(int hashId, const DataBuffer& signedParams, DataBuffer& out, LogBase& log) {
    LogContextExitor ctx(log, "composeVerifyData");
    out.clear();
    if (m_clientRandom.getSize() != 32 || m_serverRandom.getSize() != 32) {
        log.LogError("No client hello or server hello.");
        return false;
    }
    DataBuffer data;
    // The signature covers client random, server random, then parameters, in that order on both
    // sides. Parameters of 69 bytes give 133 bytes of data.
    if (!data.append(m_clientRandom) || !data.append(m_serverRandom) || !data.append(signedParams)) return false;
    // Before TLS 1.2 the hash is not negotiated, so hashId is ignored and the two digests follow
    // one another in out, 16 + 20 = 36 bytes.
    if (!(m_majorVersion == 3 && m_minorVersion == 3))
        return _lvHash::doHash(data.getData2(), data.getSize(), 5, out) &&
               _lvHash::doHash(data.getData2(), data.getSize(), 1, out);
    switch (hashId) {
        case 0: return out.append(data);
        case 1:
        case 2:
        case 3:
        case 5:
        case 7: return _lvHash::doHash(data.getData2(), data.getSize(), hashId, out);
        default:
            log.LogDataLong("hashAlg", hashId);
            log.LogError("Unsupported server key exchange hash algorithm");
            return false;
    }
}

// ---- TLS 1.3 key schedule (RFC 8446 section 7.1) ----

bool TlsProtocol::tls13Secrets(const DataBuffer& secret, const char* clientLabel, const char* serverLabel,
                               LogBase& log) {
    // Serves both stages, which differ in the secret, the labels and the transcript's length at
    // the call. The same members are overwritten each time, so handshake keys must be installed,
    // and the handshake traffic secrets used for Finished, before the application stage runs.
    const int h = m_cipherSuite.prfHashId();
    const unsigned char* t = m_handshakeTranscript.getData2();
    const unsigned n = m_handshakeTranscript.getSize();
    return Tls13KeySchedule::deriveSecret(h, secret, clientLabel, t, n, m_clientTrafficSecret, log) &&
           Tls13KeySchedule::deriveSecret(h, secret, serverLabel, t, n, m_serverTrafficSecret, log) &&
           Tls13KeySchedule::trafficKeys(h, m_clientTrafficSecret, unsigned(m_cipherSuite.keyLen), m_clientWriteKey,
                                         m_clientWriteIv, log) &&
           Tls13KeySchedule::trafficKeys(h, m_serverTrafficSecret, unsigned(m_cipherSuite.keyLen), m_serverWriteKey,
                                         m_serverWriteIv, log);
}

bool TlsProtocol::deriveTls13HandshakeSecrets(const DataBuffer& sharedSecret, LogBase& log) {
    LogContextExitor ctx(log, "DeriveTls13Keys");
    if (!m_cipherSuite.isTls13()) {
        log.LogError("No TLS 1.3 cipher suite negotiated.");
        return false;
    }
    const int h = m_cipherSuite.prfHashId();
    DataBuffer early, none;
    // No pre-shared key enters here, so the first extract runs on default inputs; the shared
    // secret comes in at the next stage. The handshake secret stays in m_tls13Secret because the
    // application stage starts from it.
    const bool ok = Tls13KeySchedule::hkdfExtract(h, nullptr, 0, nullptr, 0, early, log) &&
                    Tls13KeySchedule::nextStage(h, early, sharedSecret, m_tls13Secret, log) &&
                    tls13Secrets(m_tls13Secret, "c hs traffic", "s hs traffic", log);
    if (!ok) log.LogError("Failed to compute TLS13 keys.");
    return ok;
}

bool TlsProtocol::deriveTls13ApplicationSecrets(LogBase& log) {
    LogContextExitor ctx(log, "DeriveTls13TrafficKeys");
    // The length doubles as a sign that the handshake stage ran: with a 32-byte hash the secret
    // must be 32 bytes. As it is wiped below, a second call stops here.
    if (!m_cipherSuite.isTls13() || m_tls13Secret.getSize() != _lvHash::hashLen(m_cipherSuite.prfHashId())) {
        log.LogError("The handshake secret is not yet calculated.");
        return false;
    }
    const int h = m_cipherSuite.prfHashId();
    DataBuffer master, none;
    // The empty second input stands for hashLen zero bytes, since this stage adds no new key
    // material.
    const bool ok = Tls13KeySchedule::nextStage(h, m_tls13Secret, none, master, log) &&
                    tls13Secrets(master, "c ap traffic", "s ap traffic", log);
    master.secureClear();
    // Wiped on failure too, so this stage cannot be retried without deriving the handshake secrets
    // again. Later key updates work from the traffic secrets alone.
    m_tls13Secret.secureClear();
    if (!ok) log.LogError("Failed to compute TLS13 traffic keys.");
    return ok;
}

bool TlsProtocol::updateTrafficSecret(bool outgoing, LogBase& log) {
    // RFC 8446 section 7.2: the next secret of one direction, and its keys.
    const bool clientSide = outgoing != m_isServer;
    DataBuffer& secret = clientSide ? m_clientTrafficSecret : m_serverTrafficSecret;
    const int h = m_cipherSuite.prfHashId();
    if (!m_cipherSuite.isTls13() || secret.getSize() == 0 || secret.getSize() != _lvHash::hashLen(h)) {
        log.LogError("No TLS 1.3 traffic secret to update.");
        return false;
    }
    DataBuffer next;
    next.setSecure(true);
    // The new secret is computed from the old one, so the old one must stay intact until the new
    // secret and its keys are both derived.
    if (!Tls13KeySchedule::expandLabel(h, secret, "traffic upd", nullptr, 0, _lvHash::hashLen(h), next, log) ||
        !Tls13KeySchedule::trafficKeys(h, next, unsigned(m_cipherSuite.keyLen),
                                       clientSide ? m_clientWriteKey : m_serverWriteKey,
                                       clientSide ? m_clientWriteIv : m_serverWriteIv, log)) {
        log.LogError("Failed to compute the updated traffic keys.");
        return false;
    }
    secret.secureClear();
    secret.append(next);
    // Installs just the direction that changed; the other keeps its keys and its running sequence
    // number.
    return installTls13Keys(!outgoing, outgoing, log);
}

bool TlsProtocol::installTls13Keys(bool incoming, bool outgoing, LogBase& log) {
    const bool client = !m_isServer;
    if (incoming) {
        std::unique_ptr<TlsSecurityParams> p(new TlsSecurityParams);
        // Incoming records were sealed by the peer, so a client opens them with the server's key
        // and IV, and a server with the client's.
        if (!p->setTls13Keys(m_cipherSuite, false, client ? m_serverWriteKey : m_clientWriteKey,
                             client ? m_serverWriteIv : m_clientWriteIv, log))
            return false;
        installNewIncomingParams(std::move(p));
        // Set once the keys are in place: from here on the peer's records have to arrive
        // protected.
        m_expectEncrypted = true;
    }
    if (outgoing) {
        std::unique_ptr<TlsSecurityParams> p(new TlsSecurityParams);
        if (!p->setTls13Keys(m_cipherSuite, true, client ? m_clientWriteKey : m_serverWriteKey,
                             client ? m_clientWriteIv : m_serverWriteIv, log))
            return false;
        installNewOutgoingParams(std::move(p));
    }
    return true;
}

void TlsProtocol::saveSecureRenegInfo(const DataBuffer& clientVerifyData, const DataBuffer& serverVerifyData,
                                      bool peerSupportsIt) {
    // The old values must go first because append adds to what is there. The arguments must
    // therefore not be these members themselves.
    m_clientVerifyData.secureClear();
    m_serverVerifyData.secureClear();
    m_clientVerifyData.append(clientVerifyData);
    m_serverVerifyData.append(serverVerifyData);
    m_secureRenegotiation = peerSupportsIt;
}

// Checks in order: a finished handshake, a version that has renegotiation, and the peer's RFC 5746
// support with both verify values saved.
bool TlsProtocol::canRenegotiate(LogBase& log) const {
    if (!m_handshakeComplete) {
        log.LogError("No TLS handshake has completed on this connection.");
        return false;
    }
    if (negotiatedTls13()) {
        log.LogError("TLS 1.3 has no renegotiation; its keys change by KeyUpdate.");
        return false;
    }
    // Without RFC 5746 a renegotiation could be spliced onto another
    // connection's handshake.
    if (!m_secureRenegotiation || !m_clientVerifyData.getSize() || !m_serverVerifyData.getSize()) {
        log.LogError("The peer does not support secure renegotiation.");
        return false;
    }
    return true;
}

// Client value first, as RFC 5746 orders them; two 12-byte values give 24 bytes. They are added to
// out, whose earlier content stays.
void TlsProtocol::renegotiatedConnection(DataBuffer& out) const {
    out.append(m_clientVerifyData);
    out.append(m_serverVerifyData);
}
