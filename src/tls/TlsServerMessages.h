// The hello and key-exchange messages a peer sends: ServerHello (and the
// HelloRetryRequest that shares its shape), ServerKeyExchange and
// CertificateRequest for a client; ClientHello for a server. Parsing only
// checks the shape; the handshake decides what the values mean.
#pragma once

#include <cstdint>
#include <vector>

#include "core/DataBuffer.h"
#include "core/StringBuffer.h"

class LogBase;

// A little-endian-free reader over a message body; every read checks what
// is left first.
class TlsReader {
public:
    TlsReader(const unsigned char* p, unsigned n) : m_p(p), m_n(n) {}
    unsigned left() const { return m_n - m_pos; }
    const unsigned char* here() const { return m_p + m_pos; }
    unsigned pos() const { return m_pos; }
    bool u8(unsigned& v);
    bool u16(unsigned& v);
    bool u24(unsigned& v);
    bool bytes(unsigned n, DataBuffer& out);
    bool skip(unsigned n);
    // A vector with a 1-, 2- or 3-byte length.
    bool vec(unsigned lenBytes, DataBuffer& out);

private:
    const unsigned char* m_p;
    unsigned m_n;
    unsigned m_pos = 0;
};

struct TlsServerHelloInfo {
    int m_major = 0, m_minor = 0;  // the legacy version field
    DataBuffer m_random;
    DataBuffer m_sessionId;
    unsigned m_suite = 0;
    unsigned m_compression = 0;
    bool m_helloRetry = false;
    unsigned m_selectedVersion = 0;  // supported_versions, 0 when absent
    bool m_extendedMasterSecret = false;
    bool m_hasRenegotiationInfo = false;
    DataBuffer m_renegotiationInfo;  // the bytes inside the length
    unsigned m_keyShareGroup = 0;
    bool m_hasKeyShare = false;
    DataBuffer m_keyShare;
    DataBuffer m_alpn;
    DataBuffer m_cookie;  // HelloRetryRequest only

    // The version the server chose: supported_versions when present.
    int negotiatedMinor() const { return m_selectedVersion ? int(m_selectedVersion & 0xff) : m_minor; }
    int negotiatedMajor() const { return m_selectedVersion ? int(m_selectedVersion >> 8) : m_major; }
    // Last 8 bytes of the random are a downgrade marker of RFC 8446
    // section 4.1.3: 1 for TLS 1.2, 2 for TLS 1.1 and below, else 0.
    int downgradeMarker() const;
    bool parse(const unsigned char* body, unsigned n, LogBase& log);
};

struct TlsServerKeyExchangeInfo {
    bool m_ecdhe = false;
    unsigned m_curve = 0;
    DataBuffer m_point;
    DataBuffer m_p, m_g, m_ys;
    DataBuffer m_signedParams;
    unsigned m_hashByte = 0, m_sigByte = 0;  // TLS 1.2 only
    DataBuffer m_signature;

    bool parse(const unsigned char* body, unsigned n, bool ecdhe, bool tls12, LogBase& log);
};

struct TlsCertificateRequestInfo {
    DataBuffer m_certTypes;
    DataBuffer m_sigAlgs;               // 2-byte schemes
    DataBuffer m_context;               // TLS 1.3
    std::vector<DataBuffer> m_caNames;  // DER distinguished names

    bool parse(const unsigned char* body, unsigned n, bool tls12, bool tls13, LogBase& log);
    bool offersScheme(unsigned scheme) const;
};

struct TlsClientHelloInfo {
    int m_major = 0, m_minor = 0;
    DataBuffer m_random;
    DataBuffer m_sessionId;
    DataBuffer m_suites;       // 2-byte ids
    DataBuffer m_compression;  // method bytes
    DataBuffer m_groups;       // supported_groups, 2-byte ids
    DataBuffer m_sigAlgs;      // signature_algorithms, 2-byte schemes
    DataBuffer m_versions;     // supported_versions, 2-byte versions
    bool m_hasSigAlgs = false;
    bool m_extendedMasterSecret = false;
    bool m_hasRenegotiationInfo = false;
    DataBuffer m_renegotiationInfo;
    StringBuffer m_serverName;

    bool parse(const unsigned char* body, unsigned n, LogBase& log);
    bool offersSuite(unsigned id) const;
    bool offersGroup(unsigned id) const;
    bool offersScheme(unsigned scheme) const;
    // The highest TLS minor version the client supports.
    int maxMinor() const;
    // Whether TLS 1.minor-1 (3.minor) is among the versions offered, and
    // the highest offered one up to top (0 for none).
    bool offersMinor(int minor) const;
    int bestMinorUpTo(int top) const;
};
