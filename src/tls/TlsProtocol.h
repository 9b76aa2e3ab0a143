// The TLS engine of one connection: versions and suite, the four record
// protection states, the handshake message queue and transcript, alerts,
// application data, and the key derivation of TLS 1.0 to 1.3. The byte
// transport below it is a TlsTransport; the handshakes drive it.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "core/DataBuffer.h"
#include "core/ExtPtrArrayRc.h"
#include "core/LumvekCritSec.h"
#include "net/ConnectionLayers.h"
#include "tls/TlsCipherSuite.h"
#include "tls/TlsHandshakeMessage.h"
#include "tls/TlsRecord.h"

class LogBase;

// The bytes under TLS: a socket, or a channel of an SSH connection.
class TlsTransport {
public:
    virtual ~TlsTransport() {}
    // Exactly n bytes, or false (closed, timed out or failed).
    virtual bool tlsRecvN(unsigned char* out, unsigned n, unsigned timeoutMs, LogBase& log) = 0;
    virtual bool tlsSendBytes(const unsigned char* data, unsigned n, unsigned timeoutMs, LogBase& log) = 0;
    // Closes the connection after a fatal alert.
    virtual void tlsTerminate(LogBase& log) { (void)log; }
};

// Runs the handshake a peer asks for among application data: the client's
// answer to a HelloRequest, or the server's to a ClientHello.
class TlsRenegotiator {
public:
    virtual ~TlsRenegotiator() {}
    virtual bool renegotiate(TlsTransport& transport, unsigned timeoutMs, LogBase& log) = 0;
};

// What one or more reads of incoming records brought.
struct TlsIncomingSummary {
    bool m_ccsReceived = false;
    bool m_fatalAlert = false;
    bool m_warningAlert = false;
    bool m_closeNotify = false;
};

// A saved session for resumption: valid when both parts are there. Wiped
// when cleared or destroyed.
class TlsSessionInfo : public TlsSavedSession {
public:
    TlsSessionInfo();
    ~TlsSessionInfo() override { clearSessionInfo(); }
    bool containsValidSessionInfo() const override {
        return (m_sessionId.getSize() || m_ticket.getSize()) && m_masterSecret.getSize();
    }
    void clearSessionInfo();

    DataBuffer m_sessionId;
    // A server's session ticket (RFC 5077), offered instead of the id.
    DataBuffer m_ticket;
    DataBuffer m_masterSecret;
    // What the resumed handshake must match, and the certificates that are
    // checked again when the session is resumed.
    int m_minorVersion = 0;
    unsigned m_suite = 0;
    bool m_extendedMasterSecret = false;
    std::vector<DataBuffer> m_serverCertDers;
};

enum TlsAlertDescription {
    kAlertCloseNotify = 0,
    kAlertUnexpectedMessage = 10,
    kAlertBadRecordMac = 20,
    kAlertRecordOverflow = 22,
    kAlertHandshakeFailure = 40,
    kAlertBadCertificate = 42,
    kAlertIllegalParameter = 47,
    kAlertDecodeError = 50,
    kAlertDecryptError = 51,
    kAlertProtocolVersion = 70,
    kAlertInsufficientSecurity = 71,
    kAlertInternalError = 80,
    kAlertNoRenegotiation = 100,
    kAlertCertificateUnobtainable = 111,
};

// Set by the record layer on an SSL 2.0 ClientHello, which it refuses.
constexpr unsigned kTlsFailSsl2Hello = 125;

class TlsProtocol : public LumvekCritSec {
public:
    TlsProtocol();
    ~TlsProtocol() override;

    // ---- State ----
    // Back to the state before a handshake: secrets wiped, messages and
    // protection states dropped; with recreate, fresh inactive states.
    void tlsClearAll(bool recreate, LogBase& log);
    // The protocol-range code of the settings; false for a range that cannot
    // be spoken.
    bool setSslProtocol(int code, LogBase& log);
    bool setNegotiatedCipherSuite(const unsigned char* id, LogBase& log);
    const char* getNegotiatedTlsVersionDescrip() const;
    // 4 bytes of Unix time, then 28 random bytes.
    static bool createRandom(DataBuffer& out, LogBase& log);
    void installNewIncomingParams(std::unique_ptr<TlsSecurityParams> params);
    void installNewOutgoingParams(std::unique_ptr<TlsSecurityParams> params);
    // Whether protection of incoming records must be on: from here every
    // alert and all application data must arrive encrypted.
    void setExpectEncrypted(bool on) { m_expectEncrypted = on; }
    // The master secret, session id, version, suite and server certificates
    // of this connection, for resuming it; false when there is nothing to
    // resume (no session id, or TLS 1.3).
    bool getSslSessionInfo(TlsSessionInfo& info) const;

    // ---- Records (the engine lock is not held over the transport) ----
    bool readTlsRecord(TlsTransport& transport, unsigned timeoutMs, LogBase& log);
    bool sendRecord(const unsigned char* data, unsigned n, int type, TlsTransport& transport, unsigned timeoutMs,
                    LogBase& log);
    // While held, sealed records collect in memory and go out in one write
    // at the flush: a flight of several messages then needs no round trip
    // of delayed acknowledgements. Dropping discards what is held.
    void holdOutput() { m_holdOutput = true; }
    bool flushOutput(TlsTransport& transport, unsigned timeoutMs, LogBase& log);
    void dropHeldOutput();
    bool processTlsRecord(TlsTransport& transport, TlsIncomingSummary& summary, LogBase& log);
    // One record read and processed.
    bool readIncomingMessages(TlsTransport& transport, unsigned timeoutMs, TlsIncomingSummary& summary, LogBase& log);
    // Reads records until a handshake message is queued (or, with stopAtCcs,
    // a ChangeCipherSpec arrived).
    bool readHandshakeMessages(TlsIncomingSummary& summary, bool stopAtCcs, TlsTransport& transport, unsigned timeoutMs,
                               LogBase& log);

    // ---- Handshake messages ----
    bool processHandshakeRecord(const unsigned char* data, unsigned n, TlsTransport& transport, LogBase& log);
    bool processHandshakeMessage(int type, const unsigned char* body, unsigned n, TlsTransport& transport,
                                 LogBase& log);
    // Checks the extensions' framing and keeps the ALPN choice.
    bool parseEncryptedExtensions(const unsigned char* body, unsigned n, LogBase& log);
    // A peer's KeyUpdate (RFC 8446 section 4.6.3): new incoming keys, and
    // when asked, an answering KeyUpdate and new outgoing keys.
    bool processKeyUpdate(bool updateRequested, TlsTransport& transport, LogBase& log);
    // Sends the 5-byte KeyUpdate msg and moves to the next outgoing keys.
    bool sealKeyUpdate(const unsigned char* msg, TlsTransport& transport, unsigned timeoutMs, LogBase& log);
    // The next traffic secret and keys of one direction.
    bool updateTrafficSecret(bool outgoing, LogBase& log);
    int nextHandshakeMessageType();
    // The head of the queue with the queue's reference when its type is the
    // expected one (any type for -1); else null and the queue unchanged.
    TlsHandshakeMessage* dqHandshakeMessage(int expectedType, LogBase& log);
    // Serialised messages, appended to the transcript and sent in records
    // of at most 16384 bytes.
    bool sendHandshakeMessages(const DataBuffer& messages, TlsTransport& transport, unsigned timeoutMs, LogBase& log);

    // ---- Alerts, ChangeCipherSpec, application data ----
    static const char* alertText(int description);
    bool sendAlert(int level, int description, TlsTransport& transport, unsigned timeoutMs, LogBase& log);
    bool sendFatalAlert(int description, TlsTransport& transport, LogBase& log);
    bool sendChangeCipherSpec(TlsTransport& transport, unsigned timeoutMs, LogBase& log);
    bool sendCloseNotify(TlsTransport& transport, unsigned timeoutMs, LogBase& log);
    // Reads records until the peer's close_notify; application data read
    // meanwhile is kept for the next receive.
    bool readCloseNotify(TlsTransport& transport, unsigned timeoutMs, LogBase& log);
    bool sendApplicationData(const unsigned char* data, unsigned n, TlsTransport& transport, unsigned timeoutMs,
                             LogBase& log);
    // Application data appended to out: what is pending, or what the next
    // records bring. A close_notify ends it with what came before. A
    // renegotiation the peer asks for runs here (or is declined).
    bool receiveApplicationData(TlsTransport& transport, DataBuffer& out, unsigned timeoutMs, LogBase& log);

    // ---- Renegotiation (TLS 1.2 and below, RFC 5746) ----
    // Keeps both Finished verify data of the handshake that just completed
    // and whether the peer signalled secure renegotiation.
    void saveSecureRenegInfo(const DataBuffer& clientVerifyData, const DataBuffer& serverVerifyData,
                             bool peerSupportsIt);
    // Whether this connection may be renegotiated at all.
    bool canRenegotiate(LogBase& log) const;
    // The renegotiation_info body a renegotiating ServerHello must carry:
    // both saved verify data.
    void renegotiatedConnection(DataBuffer& out) const;

    // ---- Key derivation up to TLS 1.2 ----
    bool computeMasterSecret(LogBase& log);
    // The key block into fresh pending states of both directions.
    bool deriveKeys(bool isClient, LogBase& log);
    // Finished verify data over the transcript (up to the last Finished
    // received unless whole is set).
    bool calcFinishedVerifyData(bool clientFinished, bool wholeTranscript, DataBuffer& out, LogBase& log);
    // The digest a ServerKeyExchange signature covers: the randoms and the
    // signed parameters, hashed with the TLS 1.2 hash id (0 gives the data
    // unhashed, for Ed25519), or MD5 and SHA-1 before TLS 1.2.
    bool composeVerifyData(int hashId, const DataBuffer& signedParams, DataBuffer& out, LogBase& log);

    // ---- TLS 1.3 key schedule ----
    // From the (EC)DHE shared secret and the transcript through the
    // ServerHello: the handshake traffic secrets, keys and IVs.
    bool deriveTls13HandshakeSecrets(const DataBuffer& sharedSecret, LogBase& log);
    // From the transcript through the server Finished: the application
    // traffic secrets, keys and IVs.
    bool deriveTls13ApplicationSecrets(LogBase& log);
    // New protection states from the current traffic keys, installed as
    // current for the given directions.
    bool installTls13Keys(bool incoming, bool outgoing, LogBase& log);

    // Negotiated and configured state.
    int m_reqMinorVersion;
    int m_minMinorVersion;
    int m_maxMinorVersion;
    bool m_exactVersion;
    int m_majorVersion;
    int m_minorVersion;
    bool m_tls13Enabled;
    bool m_tls13Disabled;
    bool m_isServer;
    TlsCipherSuite m_cipherSuite;
    // Where this engine's facts go in the component's LastJsonData.
    StringBuffer m_jsonPrefix{"tls"};

    // Hello facts the handshakes fill.
    DataBuffer m_clientRandom;
    DataBuffer m_serverRandom;
    DataBuffer m_sessionId;      // the ServerHello's
    DataBuffer m_sessionTicket;  // the last TLS 1.2 NewSessionTicket's ticket
    bool m_extendedMasterSecret;
    bool m_sessionReused;
    int m_clientHelloMajor;
    int m_clientHelloMinor;
    bool m_checkPreMasterVersion;

    // Secrets (secure buffers).
    DataBuffer m_preMasterSecret;
    DataBuffer m_masterSecret;
    DataBuffer m_tls13Secret;  // handshake secret, then the master secret
    DataBuffer m_clientTrafficSecret;
    DataBuffer m_serverTrafficSecret;
    DataBuffer m_clientWriteKey, m_serverWriteKey;
    DataBuffer m_clientWriteIv, m_serverWriteIv;

    // The peer's certificates (DER, leaf first) of the last handshake.
    std::vector<DataBuffer> m_serverCertDers;

    DataBuffer m_handshakeTranscript;
    uint32_t m_transcriptLenAtFinished;
    uint32_t m_transcriptLenAtCertVerify;
    uint32_t m_transcriptLenAtServerHello;

    std::unique_ptr<TlsSecurityParams> m_pendingIncoming, m_pendingOutgoing;
    std::unique_ptr<TlsSecurityParams> m_currentIncoming, m_currentOutgoing;

    TlsRawRecord m_record;
    DataBuffer m_partialHandshake;
    // The protocol a TLS 1.3 server chose in its EncryptedExtensions.
    DataBuffer m_encryptedExtAlpn;
    DataBuffer m_pendingAppData;
    DataBuffer* m_appDataTarget;  // borrowed while receiveApplicationData runs
    bool m_closeNotifyReceived;
    bool m_ccsReceived;
    int m_ccsByte;
    int m_lastAlertLevel;
    int m_lastAlertDescription;
    bool m_handshakeComplete;
    // A failure reason the record layer found (kTlsFailSsl2Hello), for the
    // handshake to report; cleared when a handshake starts.
    unsigned m_recordFailReason = 0;

    // Renegotiation state: the peer signalled RFC 5746, the verify data of
    // the last handshake, who runs a peer's request, and whether one runs
    // now (read by senders on other threads without the engine lock).
    bool m_secureRenegotiation;
    DataBuffer m_clientVerifyData;
    DataBuffer m_serverVerifyData;
    TlsRenegotiator* m_renegotiator;
    std::atomic<bool> m_renegotiating;
    std::atomic<unsigned> m_renegotiationCount;

private:
    bool processAlert(TlsTransport& transport, TlsIncomingSummary& summary, LogBase& log);
    bool processChangeCipherSpec(TlsTransport& transport, LogBase& log);
    bool getTlsMsgContent(DataBuffer& out);
    bool negotiatedTls13() const { return m_majorVersion == 3 && m_minorVersion == 4; }
    // Takes over msg: it is deleted when it cannot be queued.
    bool queueMessage(TlsHandshakeMessage* msg);
    // One sealed run of records onto the transport, in sealing order.
    bool writeSealed(const DataBuffer& records, TlsTransport& transport, unsigned timeoutMs, LogBase& log);
    // A HelloRequest (client) or ClientHello (server) at the head of the
    // queue after the handshake: run by the renegotiator, or declined.
    bool answerRenegotiation(TlsTransport& transport, unsigned timeoutMs, LogBase& log);
    void wipeSecrets();
    bool tls13Secrets(const DataBuffer& secret, const char* clientLabel, const char* serverLabel, LogBase& log);

    ExtPtrArrayRc m_handshakeQueue;
    bool m_expectEncrypted;
    bool m_holdOutput = false;
    DataBuffer m_heldOutput;
    // Taken while the engine lock is still held and kept only for the write:
    // records sealed by different threads (application data, a KeyUpdate
    // answer, a renegotiation's flight) reach the wire whole and in the
    // order their sequence numbers were given.
    std::mutex m_writeLock;
};
