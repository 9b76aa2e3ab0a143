/*
 * Stores an object identifier as a short array of arcs and, separately, converts between dotted
 * text and DER content octets. The two static converters work on 64-bit arcs and never touch an
 * object's own 32-bit ones. Each builds its result in a local buffer and appends it only after the
 * whole input has passed, so refused input adds nothing.
 */
#include "pubkey/Oid.h"

#include "core/DataBuffer.h"
#include "core/StringBuffer.h"

bool Oid::setByLongs(const unsigned int* arcs, int count) {
    if (!arcs || count <= 0 || count > kMaxArcs) return false;
    for (int i = 0; i < count; ++i) m_arcs[i] = arcs[i];
    m_numArcs = count;
    return true;
}

void Oid::getString(StringBuffer& out) const {
    for (int i = 0; i < m_numArcs; ++i) {
        if (i) out.appendChar('.');
        out.append(static_cast<unsigned>(m_arcs[i]));
    }
}

namespace {

void appendBase128(uint64_t v, DataBuffer& out) {
    unsigned char tmp[10];
    int n = 0;
    do {
        tmp[n++] = static_cast<unsigned char>(v & 0x7F);
        // The groups were stored lowest first, so they go out in reverse, and all but the last
        // carry the continuation bit: 840 gives 0x86 0x48.
        v >>= 7;
    } while (v);
    while (n-- > 0) out.appendChar(static_cast<unsigned char>(tmp[n] | (n ? 0x80 : 0)));
}

void appendUint64(uint64_t v, StringBuffer& out) {
    char tmp[21];
    int n = 0;
    do {
        tmp[n++] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v);
    while (n-- > 0) out.appendChar(tmp[n]);
}

}  // namespace

bool Oid::dottedToDer(const char* dotted, DataBuffer& out) {
    if (!dotted || !*dotted) return false;
    DataBuffer enc;
    uint64_t first = 0;
    int arcs = 0;
    const char* p = dotted;
    while (true) {
        if (*p < '0' || *p > '9') return false;
        uint64_t v = 0;
        while (*p >= '0' && *p <= '9') {
            const unsigned d = static_cast<unsigned>(*p - '0');
            // Tested before multiplying, so v * 10 + d cannot wrap.
            if (v > (UINT64_MAX - d) / 10) return false;
            v = v * 10 + d;
            ++p;
        }
        if (arcs == 0) {
            if (v > 2) return false;
            first = v;
        } else if (arcs == 1) {
            if (first < 2 && v > 39) return false;
            if (v > UINT64_MAX - first * 40) return false;
            // The first two arcs share one subidentifier: 1.2 becomes 42, or 0x2A.
            appendBase128(first * 40 + v, enc);
        } else {
            appendBase128(v, enc);
        }
        ++arcs;
        if (*p == '\0') break;
        if (*p != '.') return false;
        ++p;
    }
    if (arcs < 2) return false;
    return out.append(enc);
}

bool Oid::derToDotted(const unsigned char* p, uint32_t n, StringBuffer& out) {
    // A clear top bit in the last octet also keeps the inner loop below from reading past n.
    if (!p || n == 0 || (p[n - 1] & 0x80)) return false;
    StringBuffer text;
    bool firstArc = true;
    uint32_t i = 0;
    while (i < n) {
        if (p[i] == 0x80) return false;  // non-minimal subidentifier
        uint64_t v = 0;
        while (true) {
            if (v >> 57) return false;  // would pass 64 bits
            v = (v << 7) | (p[i] & 0x7F);
            if (!(p[i++] & 0x80)) break;
        }
        if (firstArc) {
            // Under 2 the second arc may exceed 39, so every value from 80 up belongs there: 1079
            // is 2.999.
            const uint64_t a = v < 40 ? 0 : v < 80 ? 1 : 2;
            appendUint64(a, text);
            text.appendChar('.');
            appendUint64(v - a * 40, text);
            firstArc = false;
        } else {
            text.appendChar('.');
            appendUint64(v, text);
        }
    }
    return out.append(text);
}
