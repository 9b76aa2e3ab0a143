// Handshake messages as the queue holds them. The hellos, key exchanges,
// certificate requests and verifies keep their raw body for the handshake
// that dequeues them; certificates stay a list of DER blobs until the
// certificate engine reads them.
#pragma once

#include <cstdint>

#include "core/DataBuffer.h"
#include "core/RefCountedObject.h"

class LogBase;

enum TlsHandshakeType {
    kHsHelloRequest = 0,
    kHsClientHello = 1,
    kHsServerHello = 2,
    kHsNewSessionTicket = 4,
    kHsEncryptedExtensions = 8,
    kHsCertificate = 11,
    kHsServerKeyExchange = 12,
    kHsCertificateRequest = 13,
    kHsServerHelloDone = 14,
    kHsCertificateVerify = 15,
    kHsClientKeyExchange = 16,
    kHsFinished = 20,
    kHsCertificateUrl = 21,
    kHsCertificateStatus = 22,
    kHsKeyUpdate = 24,
};

// One message, including a whole Certificate chain, is at most this long;
// the carry-over between records never grows past it either.
constexpr unsigned kTlsMaxHandshakeMessage = 256 * 1024;
constexpr unsigned kTlsMaxCertificates = 64;
// A whole handshake's transcript.
constexpr unsigned kTlsMaxTranscript = 4 * kTlsMaxHandshakeMessage;

class TlsHandshakeMessage : public RefCountedObject {
public:
    explicit TlsHandshakeMessage(int type) : m_msgType(type) {}
    ~TlsHandshakeMessage() override {}

    // The name of a handshake type, null for an unknown type.
    static const char* typeName(int type);

    int m_msgType;
    DataBuffer m_body;  // raw body of the messages parsed by the handshakes
};

class TlsFinished : public TlsHandshakeMessage {
public:
    TlsFinished() : TlsHandshakeMessage(kHsFinished) { m_verifyData.setSecure(true); }
    // False (logged) for an empty body or one longer than 64 bytes.
    bool parse(const unsigned char* body, unsigned n, LogBase& log);
    // Type 20, the 3-byte length and the verify data, appended.
    bool buildFinishedMessage(DataBuffer& out) const;

    DataBuffer m_verifyData;
};

class TlsCertificates : public TlsHandshakeMessage {
public:
    TlsCertificates() : TlsHandshakeMessage(kHsCertificate) {}
    // The certificate_list of RFC 5246 section 7.4.2, or the RFC 8446
    // section 4.4.2 form with its request context and per-entry extensions.
    bool parse(const unsigned char* body, unsigned n, bool tls13, LogBase& log);
    unsigned getNumCertificates() const { return m_count; }
    // The DER of certificate i, null past the end.
    const DataBuffer* getCertificateDer(unsigned i) const { return i < m_count ? &m_der[i] : nullptr; }

    DataBuffer m_requestContext;

private:
    DataBuffer m_der[kTlsMaxCertificates];
    unsigned m_count = 0;
};
