// The encrypted part of a TLS 1.3 client handshake (RFC 8446 section 4.4):
// optional CertificateRequest, the server's Certificate, CertificateVerify
// and Finished, then the client's Certificate and CertificateVerify when
// asked, and its Finished.
#include "core/RcRef.h"
#include "crypto/ConstTime.h"
#include "crypto/Hash.h"
#include "keys/PublicKey.h"
#include "core/LogBase.h"
#include "tls/TlsClientHandshake.h"
#include "tls/TlsKeyDerivation.h"
#include "tls/TlsProtocol.h"
#include "tls/TlsServerCertCheck.h"

// Carries a TLS 1.3 client from the server's encrypted messages to the application traffic keys,
// entered once the handshake keys are installed. run13 fixes the message order: readMessages fills
// the queue that the next dequeue empties, and a false result ends the handshake. The signature
// and the Finished are checked against prefixes of the transcript in m_tls, whose lengths are read
// before the message in question is dequeued. The application secrets replace the handshake ones
// after the server's Finished is verified, while their keys go in after ours has been flushed.
void TlsClientHandshake::certificateVerifyContent13(const char* context, DataBuffer& out) {
    // The 64 spaces and the zero byte frame the context string; the caller appends the transcript
    // hash. For the 33-character server context that is 64 + 33 + 1 = 98 bytes, and 130 with a
    // SHA-256 hash.
    out.appendCharN(0x20, 64);
    out.appendStr(context);
    out.appendChar(0);
}

bool TlsClientHandshake::verifyCertificateVerify13(TlsTransport& transport, LogBase& log) {
    LogContextExitor ctx(log, "tls13ProcessCertificateVerify");
    const uint32_t mark = m_tls.m_transcriptLenAtCertVerify;
    RcRef<TlsHandshakeMessage> msg(expect(kHsCertificateVerify, transport, log));
    if (!msg) return false;
    TlsReader r(msg->m_body.getData2(), msg->m_body.getSize());
    unsigned scheme = 0;
    DataBuffer sig;
    const bool parsed = r.u16(scheme) && r.vec(2, sig) && r.left() == 0;
    if (!parsed) {
        log.LogError("Invalid CertificateVerify message.");
        return fail(kFailMissingMessage, kAlertDecodeError, transport, log);
    }
    const int h = m_tls.m_cipherSuite.prfHashId();
    DataBuffer content;
    certificateVerifyContent13("TLS 1.3, server CertificateVerify", content);
    // A mark of 0 means the length was not recorded, and hashing an empty prefix would check the
    // signature against the wrong content.
    if (!mark || !_lvHash::doHash(m_tls.m_handshakeTranscript.getData2(), mark, h, content)) {
        log.LogError("No handshake data for CertificateVerify hash.");
        return fail(kFailMissingMessage, kAlertInternalError, transport, log);
    }
    _lvPublicKey key;
    if (!loadServerKey(key, log) || !TlsCertCheck::keyLargeEnough(key, m_config.m_minRsaBits, log))
        return fail(kFailMissingMessage, kAlertBadCertificate, transport, log);
    if (!TlsCertCheck::verifyPeerSignature(key, scheme, true, m_config.m_minRsaBits, content, sig, log)) {
        log.LogError("The CertificateVerify signature was invalid.");
        return fail(kFailMissingMessage, kAlertDecryptError, transport, log);
    }
    if (log.m_verboseTls) log.LogInfo("CertificateVerify signature is valid.");
    return true;
}

bool TlsClientHandshake::run13(TlsTransport& transport, unsigned timeoutMs, LogBase& log) {
    LogContextExitor ctx(log, "tls13_client_handshake", log.m_verboseTls);
    if (!readMessages(transport, timeoutMs, log)) return false;
    // The EncryptedExtensions came before anything queued.
    const DataBuffer& alpn = m_tls.m_encryptedExtAlpn;
    if (alpn.getSize() && !m_config.offeredAlpn(alpn)) {
        log.LogError("Server selected an ALPN protocol that was not offered.");
        return fail(kFailMissingMessage, kAlertIllegalParameter, transport, log);
    }
    m_alpnSelected.clear();
    m_alpnSelected.append(alpn);
    // The request is optional, so the type is peeked first. Whether m_certRequest is set decides
    // below if a client Certificate is sent.
    if (m_tls.nextHandshakeMessageType() == kHsCertificateRequest) {
        RcRef<TlsHandshakeMessage> msg(m_tls.dqHandshakeMessage(kHsCertificateRequest, log));
        m_certRequest.reset(new TlsCertificateRequestInfo);
        const bool ok = msg && m_certRequest->parse(msg->m_body.getData2(), msg->m_body.getSize(), true, true, log);
        if (!ok) return fail(kFailMissingMessage, kAlertDecodeError, transport, log);
        tlsCopyDers(m_certRequest->m_caNames, m_requestedCaNames);
        if (!readMessages(transport, timeoutMs, log)) return false;
    }
    // The order matters: the certificates are checked before the signature made with their key,
    // and the last read brings in the Finished.
    if (!takeServerCertificates(transport, log) || !readMessages(transport, timeoutMs, log) ||
        !verifyCertificateVerify13(transport, log) || !readMessages(transport, timeoutMs, log))
        return false;

    const int h = m_tls.m_cipherSuite.prfHashId();
    const uint32_t finMark = m_tls.m_transcriptLenAtFinished;
    RcRef<TlsHandshakeMessage> msg(expect(kHsFinished, transport, log));
    if (!msg) return false;
    DataBuffer expected;
    expected.setSecure(true);
    // Must run before the application secrets are derived, while m_serverTrafficSecret is still
    // the handshake secret.
    const bool computed = Tls13KeySchedule::finishedVerifyData(
        h, m_tls.m_serverTrafficSecret, m_tls.m_handshakeTranscript.getData2(), finMark, expected, log);
    const bool match = computed && lvConstTimeEqualsDb(expected, static_cast<TlsFinished*>(msg.get())->m_verifyData);
    if (!match) {
        log.LogError("Finished verify data does not match calculated verify data.");
        return fail(kFailServerFinished, kAlertDecryptError, transport, log);
    }
    // The client's Finished is keyed by its handshake secret, which the
    // application secrets replace.
    DataBuffer clientHsSecret;
    clientHsSecret.setSecure(true);
    clientHsSecret.append(m_tls.m_clientTrafficSecret);
    // The application secrets cover the transcript up to the server's Finished, so they are
    // derived before any client message joins it.
    if (!m_tls.deriveTls13ApplicationSecrets(log)) return fail(kFailTls13Keys, kAlertHandshakeFailure, transport, log);
    m_tls.holdOutput();
    // A request is answered with a Certificate even when no client chain is configured;
    // CertificateVerify needs a chain, as there is otherwise no key to prove.
    if (m_certRequest && (!sendClientCertificate(true, transport, timeoutMs, log) ||
                          (!m_config.m_clientChain.empty() && !sendCertificateVerify13(transport, timeoutMs, log))))
        return false;
    TlsFinished fin;
    DataBuffer finMsg;
    // Unlike the check of the server's Finished, this takes the whole transcript as it stands
    // after the client's own messages.
    if (!Tls13KeySchedule::finishedVerifyData(h, clientHsSecret, m_tls.m_handshakeTranscript.getData2(),
                                              m_tls.m_handshakeTranscript.getSize(), fin.m_verifyData, log) ||
        !fin.buildFinishedMessage(finMsg))
        return fail(kFailBuild, kAlertInternalError, transport, log);
    clientHsSecret.secureClear();
    // The flush comes before the key change because our Finished still belongs under the handshake
    // keys.
    if (!m_tls.sendHandshakeMessages(finMsg, transport, timeoutMs, log) ||
        !m_tls.flushOutput(transport, timeoutMs, log)) {
        log.LogError("Failed to send our TLS 1.3 Finished message.");
        return fail(kFailTls13Keys, -1, transport, log);
    }
    if (!m_tls.installTls13Keys(true, true, log)) {
        log.LogError("Failed to install TLS13 keys after Finished.");
        return fail(kFailTls13Keys, kAlertInternalError, transport, log);
    }
    m_tls.m_handshakeComplete = true;
    log.LogInfo("Handshake completed successfully.");
    return true;
}
