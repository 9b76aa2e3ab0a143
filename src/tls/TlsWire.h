// The TLS wire numbers the hello, extension and key-exchange code shares,
// and the writers of length-prefixed fields.
#pragma once

#include <cstdint>

#include "core/DataBuffer.h"

// Extension types (RFC 8446 section 4.2 and the RFCs of each extension).
enum TlsExtensionType : unsigned {
    kExtServerName = 0,
    kExtSupportedGroups = 10,
    kExtEcPointFormats = 11,
    kExtSignatureAlgorithms = 13,
    kExtAlpn = 16,
    kExtPadding = 21,
    kExtEms = 23,
    kExtRecordSizeLimit = 28,
    kExtSessionTicket = 35,
    kExtSupportedVersions = 43,
    kExtCookie = 44,
    kExtPskKeyExchangeModes = 45,
    kExtCertificateAuthorities = 47,
    kExtKeyShare = 51,
    kExtRenegotiationInfo = 0xFF01
};

// Named groups (RFC 8446 section 4.2.7).
enum TlsNamedGroup : unsigned { kGroupP256 = 23, kGroupP384 = 24, kGroupP521 = 25, kGroupX25519 = 29 };

// The curve of a NIST group; null for x25519 and groups not spoken.
const char* tlsGroupCurveName(unsigned group);

inline void tlsPut16(DataBuffer& out, unsigned v) { out.appendChar2((unsigned char)(v >> 8), (unsigned char)v); }

inline void tlsPut24(DataBuffer& out, unsigned v) {
    out.appendChar((unsigned char)(v >> 16));
    tlsPut16(out, v);
}

// A handshake message: type, 24-bit length, body.
inline bool tlsAppendHandshake(DataBuffer& out, unsigned type, const DataBuffer& body) {
    out.appendChar((unsigned char)type);
    tlsPut24(out, body.getSize());
    return out.append(body);
}

// A length-prefixed field written in place at the end of a buffer: the
// constructor reserves the length bytes, close (or the destructor) fills
// them in with what was appended since.
class TlsField {
public:
    TlsField(DataBuffer& out, unsigned lengthBytes);
    ~TlsField() { close(); }
    TlsField(const TlsField&) = delete;
    TlsField& operator=(const TlsField&) = delete;

    // False when the content is longer than the length bytes can say or
    // the buffer could not grow; later calls return the same.
    bool close();

private:
    DataBuffer& m_out;
    uint32_t m_at;
    unsigned m_bytes;
    bool m_open = true;
    bool m_ok;
};

// An extension: its type, then its data as a field of two length bytes.
class TlsExtensionField : public TlsField {
public:
    TlsExtensionField(DataBuffer& out, unsigned type) : TlsField(typed(out, type), 2) {}

private:
    static DataBuffer& typed(DataBuffer& out, unsigned type) {
        tlsPut16(out, type);
        return out;
    }
};
