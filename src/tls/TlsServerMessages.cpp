/*
 * Turns the raw bodies of ServerHello, ServerKeyExchange, CertificateRequest and ClientHello
 * messages into structs. A TlsReader walks the body and refuses a read that would pass its end;
 * vectors copied out of it get readers of their own, so an inner length cannot reach beyond its
 * vector. After a false return a struct may be partly filled, so its fields count only after true.
 * Flags and CA names from an earlier parse are not reset, which calls for a fresh struct per
 * message. The query methods then answer from the stored lists of big-endian pairs.
 */
#include "tls/TlsServerMessages.h"

#include <cstring>
#include <set>

#include "core/LogBase.h"
#include "tls/TlsWire.h"

namespace {

// SHA-256 of "HelloRetryRequest" (RFC 8446 section 4.1.3).
const unsigned char kHelloRetryRandom[32] = {0xCF, 0x21, 0xAD, 0x74, 0xE5, 0x9A, 0x61, 0x11, 0xBE, 0x1D, 0x8C,
                                             0x02, 0x1E, 0x65, 0xB8, 0x91, 0xC2, 0xA2, 0x11, 0x16, 0x7A, 0xBB,
                                             0x8C, 0x5E, 0x07, 0x9E, 0x09, 0xE2, 0xC8, 0xA8, 0x33, 0x9C};
// Only the first seven bytes of the marker; the eighth tells the version and is read separately in
// downgradeMarker.
const unsigned char kDowngradePrefix[7] = {0x44, 0x4F, 0x57, 0x4E, 0x47, 0x52, 0x44};

// Compares big-endian pairs at even offsets, so the bytes 13 01 match 0x1301. An empty list
// matches nothing.
bool listHas(const DataBuffer& list, unsigned v) {
    for (unsigned i = 0; i + 1 < list.getSize(); i += 2)
        if (((unsigned(list.byteAt(i)) << 8) | list.byteAt(i + 1)) == v) return true;
    return false;
}

// A 2-byte-length list of 2-byte items, nothing after it.
bool readList16(TlsReader& r, DataBuffer& out) { return r.vec(2, out) && (out.getSize() & 1) == 0 && r.left() == 0; }

}  // namespace

// On a short body the position and v stay as they were; u16 and u24 keep the same rule.
bool TlsReader::u8(unsigned& v) {
    if (left() < 1) return false;
    v = m_p[m_pos++];
    return true;
}

bool TlsReader::u16(unsigned& v) {
    if (left() < 2) return false;
    v = (unsigned(m_p[m_pos]) << 8) | m_p[m_pos + 1];
    m_pos += 2;
    return true;
}

bool TlsReader::u24(unsigned& v) {
    if (left() < 3) return false;
    v = (unsigned(m_p[m_pos]) << 16) | (unsigned(m_p[m_pos + 1]) << 8) | m_p[m_pos + 2];
    m_pos += 3;
    return true;
}

// Replaces the content of out. With n = 0 it succeeds and leaves out empty, and the position moves
// only once the copy has worked.
bool TlsReader::bytes(unsigned n, DataBuffer& out) {
    if (left() < n) return false;
    out.clear();
    if (n && !out.append(m_p + m_pos, n)) return false;
    m_pos += n;
    return true;
}

bool TlsReader::skip(unsigned n) {
    if (left() < n) return false;
    m_pos += n;
    return true;
}

// Any lenBytes other than 1 or 2 is read as a 3-byte length. With lenBytes 2, the bytes 00 03 61
// 62 63 give n = 3 and the three bytes after it. If the content is short, the length has already
// been consumed, so a caller must give up rather than read on.
bool TlsReader::vec(unsigned lenBytes, DataBuffer& out) {
    unsigned n = 0;
    const bool ok = lenBytes == 1 ? u8(n) : lenBytes == 2 ? u16(n) : u24(n);
    return ok && bytes(n, out);
}

// The size check also covers a struct that was never parsed. The result is not the last byte
// itself: 1 gives 1 and 0 gives 2, which leaves 0 free to mean no marker.
int TlsServerHelloInfo::downgradeMarker() const {
    if (m_random.getSize() != 32) return 0;
    const unsigned char* tail = m_random.getData2() + 24;
    if (memcmp(tail, kDowngradePrefix, 7) != 0) return 0;
    return tail[7] == 1 ? 1 : tail[7] == 0 ? 2 : 0;
}

bool TlsServerHelloInfo::parse(const unsigned char* body, unsigned n, LogBase& log) {
    LogContextExitor ctx(log, "parseServerHello", log.m_verboseTls);
    TlsReader r(body, n);
    unsigned major = 0, minor = 0;
    if (!r.u8(major) || !r.u8(minor) || !r.bytes(32, m_random)) {
        log.LogError("ServerHello too short (1).");
        return false;
    }
    m_major = int(major);
    m_minor = int(minor);
    // Must be known before the extensions are read, because it decides which form of key_share is
    // valid below.
    m_helloRetry = memcmp(m_random.getData2(), kHelloRetryRandom, 32) == 0;
    // The one-byte length could announce up to 255 bytes, but a session id has at most 32.
    if (!r.vec(1, m_sessionId) || m_sessionId.getSize() > 32) {
        log.LogError("ServerHello too short (3).");
        return false;
    }
    if (!r.u16(m_suite) || !r.u8(m_compression)) {
        log.LogError("ServerHello too short (4).");
        return false;
    }
    // A hello may end here. m_selectedVersion then stays 0, and negotiatedMinor falls back to the
    // legacy version field.
    if (r.left() == 0) return true;
    unsigned extLen = 0;
    // The extensions must fill the rest of the message exactly, so both a cut block and trailing
    // bytes fail.
    if (!r.u16(extLen) || extLen != r.left()) {
        log.LogError("ServerHello extensions length does not match the message.");
        return false;
    }
    std::set<unsigned> seen;
    while (r.left()) {
        unsigned type = 0;
        DataBuffer data;
        if (!r.u16(type) || !r.vec(2, data)) {
            log.LogError("Specific ServerHello extension length too long.");
            return false;
        }
        // RFC 8446 section 4.2: an extension appears at most once.
        if (!seen.insert(type).second) {
            log.LogError("Duplicate ServerHello extension.");
            log.LogDataLong("extensionType", long(type));
            return false;
        }
        TlsReader e(data.getData2(), data.getSize());
        switch (type) {
            case kExtEms: m_extendedMasterSecret = true; break;
            case kExtRenegotiationInfo:
                // An empty value, the single byte 00, is valid and still sets the flag, so it can
                // be told from an absent extension.
                if (!e.vec(1, m_renegotiationInfo) || e.left()) {
                    log.LogError("Error in renegotiate extension data.");
                    return false;
                }
                m_hasRenegotiationInfo = true;
                break;
            case kExtSupportedVersions:
                if (!e.u16(m_selectedVersion) || e.left()) {
                    log.LogError("Invalid supported_versions extension.");
                    return false;
                }
                break;
            case kExtKeyShare:
                // A HelloRetryRequest names just the group, while a ServerHello adds a non-empty
                // key. The bytes 00 1D alone therefore pass in a retry and fail in a ServerHello,
                // where vec finds no length to read.
                if (!e.u16(m_keyShareGroup) ||
                    (!m_helloRetry && (!e.vec(2, m_keyShare) || m_keyShare.getSize() == 0)) || e.left()) {
                    log.LogError("Invalid key_share extension");
                    return false;
                }
                m_hasKeyShare = true;
                break;
            case kExtCookie:
                if (!e.vec(2, m_cookie) || m_cookie.getSize() == 0 || e.left()) {
                    log.LogError("Invalid cookie extension");
                    return false;
                }
                break;
            case kExtAlpn: {
                DataBuffer list;
                // The answer keeps the list form of the client's offer, hence two lengths: 00 03
                // 02 68 32 is a 3-byte list holding the 2-byte name h2. A second name would leave
                // bytes in l and fail.
                if (!e.vec(2, list) || e.left()) {
                    log.LogError("Invalid ALPN extension");
                    return false;
                }
                TlsReader l(list.getData2(), list.getSize());
                if (!l.vec(1, m_alpn) || m_alpn.getSize() == 0 || l.left()) {
                    log.LogError("The server must select exactly one ALPN protocol.");
                    return false;
                }
                break;
            }
            // Unknown types are passed over, though they still count as seen for the duplicate
            // check.
            default: break;
        }
    }
    return true;
}

// The message does not say which form it has, so ecdhe and tls12 must match the negotiated suite
// and version; a wrong flag would read the same bytes as different fields.
bool TlsServerKeyExchangeInfo::parse(const unsigned char* body, unsigned n, bool ecdhe, bool tls12, LogBase& log) {
    LogContextExitor ctx(log, "parseServerKeyExchange", log.m_verboseTls);
    TlsReader r(body, n);
    m_ecdhe = ecdhe;
    if (ecdhe) {
        unsigned curveType = 0;
        // Type 3 is a named curve, the one form whose parameters are a 2-byte id and a point.
        if (!r.u8(curveType) || curveType != 3) {
            log.LogError("Unsupported curve type.");
            return false;
        }
        if (!r.u16(m_curve) || !r.vec(1, m_point) || m_point.getSize() == 0) {
            log.LogError("ServerKeyExchange message too short");
            return false;
        }
    } else if (!r.vec(2, m_p) || !r.vec(2, m_g) || !r.vec(2, m_ys) || !m_p.getSize() || !m_g.getSize() ||
               !m_ys.getSize()) {
        log.LogError("ServerKeyExchange message too short");
        return false;
    }
    // The signature covers the parameters as they arrived, so the raw bytes up to the reader's
    // position are kept instead of being rebuilt from the fields. This has to happen before the
    // algorithm bytes are read, since they are not signed. With a 32-byte point the ECDHE span is
    // 1 + 2 + 1 + 32 = 36 bytes.
    m_signedParams.clear();
    if (!m_signedParams.append(body, r.pos())) return false;
    // Before TLS 1.2 this pair is not sent, and both bytes stay 0.
    if (tls12 && (!r.u8(m_hashByte) || !r.u8(m_sigByte))) {
        log.LogError("ServerKeyExchange message too short");
        return false;
    }
    unsigned sigLen = 0;
    if (!r.u16(sigLen) || sigLen != r.left() || sigLen == 0) {
        log.LogError(ecdhe ? "Invalid ECDHE signature length." : "Invalid signature length.");
        log.LogDataUint32("msgLen", n);
        return false;
    }
    return r.bytes(sigLen, m_signature);
}

// tls13 takes precedence, and tls12 is not looked at when it is set. Before TLS 1.2 the message
// has no algorithm list, so offersScheme is false for every scheme; that means not stated, rather
// than refused.
bool TlsCertificateRequestInfo::parse(const unsigned char* body, unsigned n, bool tls12, bool tls13, LogBase& log) {
    LogContextExitor ctx(log, "parseCertificateRequest", log.m_verboseTls);
    TlsReader r(body, n);
    if (tls13) {
        // RFC 8446 section 4.3.2: context, then extensions.
        DataBuffer exts;
        if (!r.vec(1, m_context) || !r.vec(2, exts) || r.left()) {
            log.LogError("Invalid TLS 1.3 CertificateRequest.");
            return false;
        }
        TlsReader e(exts.getData2(), exts.getSize());
        while (e.left()) {
            unsigned type = 0;
            DataBuffer data;
            if (!e.u16(type) || !e.vec(2, data)) {
                log.LogError("Invalid TLS 1.3 CertificateRequest extension.");
                return false;
            }
            // Types other than the two below need no handling, as vec has already moved e past
            // their data.
            TlsReader d(data.getData2(), data.getSize());
            if (type == kExtSignatureAlgorithms && (!d.vec(2, m_sigAlgs) || (m_sigAlgs.getSize() & 1))) {
                log.LogError("Invalid signature_algorithms in CertificateRequest.");
                return false;
            }
            if (type == kExtCertificateAuthorities) {
                DataBuffer names;
                if (!d.vec(2, names)) return false;
                TlsReader nr(names.getData2(), names.getSize());
                DataBuffer dn;
                // Names are stored as they are read, so a failure on a later one leaves the
                // earlier ones in m_caNames.
                while (nr.left()) {
                    if (!nr.vec(2, dn) || !dn.getSize()) return false;
                    m_caNames.push_back(dn);
                }
            }
        }
        return true;
    }
    if (!r.vec(1, m_certTypes) || (tls12 && (!r.vec(2, m_sigAlgs) || (m_sigAlgs.getSize() & 1)))) {
        log.LogError("Invalid CertificateRequest.");
        return false;
    }
    DataBuffer names;
    // The list may be empty, which names no particular authority, but its two length bytes must be
    // present.
    if (!r.vec(2, names) || r.left()) {
        log.LogError("Invalid CertificateRequest CA names.");
        return false;
    }
    TlsReader nr(names.getData2(), names.getSize());
    DataBuffer dn;
    while (nr.left()) {
        if (!nr.vec(2, dn) || !dn.getSize()) {
            log.LogError("Invalid CertificateRequest CA names.");
            return false;
        }
        m_caNames.push_back(dn);
    }
    return true;
}

bool TlsCertificateRequestInfo::offersScheme(unsigned scheme) const { return listHas(m_sigAlgs, scheme); }

bool TlsClientHelloInfo::offersSuite(unsigned id) const { return listHas(m_suites, id); }
bool TlsClientHelloInfo::offersGroup(unsigned id) const { return listHas(m_groups, id); }
bool TlsClientHelloInfo::offersScheme(unsigned scheme) const { return listHas(m_sigAlgs, scheme); }

// When supported_versions was sent the legacy field is ignored. Entries with a major other than 3
// are skipped: 0A0A, 0304, 0303 gives 4. A result of 0 covers both no 3.x version at all and 3.0.
int TlsClientHelloInfo::maxMinor() const {
    if (!m_versions.getSize()) return m_major == 3 ? m_minor : 0;
    int best = 0;
    for (unsigned i = 0; i + 1 < m_versions.getSize(); i += 2)
        if (m_versions.byteAt(i) == 3 && m_versions.byteAt(i + 1) > best) best = m_versions.byteAt(i + 1);
    return best;
}

bool TlsClientHelloInfo::offersMinor(int minor) const {
    // Before supported_versions a client speaks every version up to its own.
    if (!m_versions.getSize()) return m_major == 3 && minor <= m_minor;
    // A list is taken literally, gaps included: with 0304 and 0302 listed, minor 3 is not offered.
    for (unsigned i = 0; i + 1 < m_versions.getSize(); i += 2)
        if (m_versions.byteAt(i) == 3 && m_versions.byteAt(i + 1) == minor) return true;
    return false;
}

// Counting down makes the first hit the highest. With top = 3 and a list of 0304 and 0302 it tries
// 3, then 2, and returns 2. It stops before 0, so 3.0 is not chosen.
int TlsClientHelloInfo::bestMinorUpTo(int top) const {
    for (int minor = top; minor > 0; --minor)
        if (offersMinor(minor)) return minor;
    return 0;
}

bool TlsClientHelloInfo::parse(const unsigned char* body, unsigned n, LogBase& log) {
    LogContextExitor ctx(log, "parseClientHello", log.m_verboseTls);
    TlsReader r(body, n);
    unsigned major = 0, minor = 0;
    // The reads follow the wire order and each moves the reader, so they cannot be rearranged. At
    // least one suite and one compression method are required.
    if (!r.u8(major) || !r.u8(minor) || !r.bytes(32, m_random) || !r.vec(1, m_sessionId) ||
        m_sessionId.getSize() > 32 || !r.vec(2, m_suites) || !m_suites.getSize() || (m_suites.getSize() & 1) ||
        !r.vec(1, m_compression) || !m_compression.getSize()) {
        log.LogError("Invalid ClientHello.");
        return false;
    }
    m_major = int(major);
    m_minor = int(minor);
    if (r.left() == 0) return true;
    unsigned extLen = 0;
    if (!r.u16(extLen) || extLen != r.left()) {
        log.LogError("ClientHello extensions length does not match the message.");
        return false;
    }
    std::set<unsigned> seen;
    while (r.left()) {
        unsigned type = 0;
        DataBuffer data;
        // The insert comes last, so a type is recorded only once its header and data were read in
        // full.
        if (!r.u16(type) || !r.vec(2, data) || !seen.insert(type).second) {
            log.LogError("Invalid or duplicate ClientHello extension.");
            return false;
        }
        TlsReader e(data.getData2(), data.getSize());
        bool ok = true;
        switch (type) {
            case kExtSupportedGroups: ok = readList16(e, m_groups); break;
            case kExtSignatureAlgorithms:
                // An empty list passes, and m_hasSigAlgs tells it from a missing one.
                ok = readList16(e, m_sigAlgs);
                m_hasSigAlgs = true;
                break;
            case kExtEms: m_extendedMasterSecret = true; break;
            case kExtSupportedVersions:
                // This list has a one-byte length, so readList16 does not fit.
                ok = e.vec(1, m_versions) && (m_versions.getSize() & 1) == 0 && e.left() == 0;
                break;
            case kExtRenegotiationInfo:
                ok = e.vec(1, m_renegotiationInfo) && e.left() == 0;
                m_hasRenegotiationInfo = true;
                break;
            case kExtServerName: {
                DataBuffer list, name;
                unsigned nameType = 0;
                TlsReader l(nullptr, 0);
                ok = e.vec(2, list) && e.left() == 0;
                if (ok) {
                    // l points into list and holds no copy, so list is declared outside this block
                    // and must stay unchanged while l is read.
                    l = TlsReader(list.getData2(), list.getSize());
                    // Type 0 is a host name. A zero byte is refused because code treating the name
                    // as a C string would stop there.
                    ok = l.u8(nameType) && l.vec(2, name) && nameType == 0 && name.getSize() &&
                         !memchr(name.getData2(), 0, name.getSize());
                }
                if (ok) m_serverName.appendN(reinterpret_cast<const char*>(name.getData2()), name.getSize());
                break;
            }
            default: break;
        }
        if (!ok) {
            log.LogError("Invalid ClientHello extension.");
            log.LogDataLong("extensionType", long(type));
            return false;
        }
    }
    return true;
}
