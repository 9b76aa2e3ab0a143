// Punycode, RFC 3492 sections 6.1 to 6.3, with the section 6.4 overflow
// checks in unsigned 32-bit arithmetic.
#include "text/lvPunyCode.h"

#include <cstdint>
#include <vector>

#include "core/DataBuffer.h"
#include "core/XString.h"
#include "core/LogBase.h"
#include "text/lvUtf.h"

namespace {

constexpr uint32_t kBase = 36;
constexpr uint32_t kTmin = 1;
constexpr uint32_t kTmax = 26;
constexpr uint32_t kSkew = 38;
constexpr uint32_t kDamp = 700;
constexpr uint32_t kInitialBias = 72;
constexpr uint32_t kInitialN = 0x80;
constexpr uint32_t kMax = 0xFFFFFFFF;

uint32_t adapt(uint32_t delta, uint32_t count, bool first) {
    delta = first ? delta / kDamp : delta / 2;
    delta += delta / count;
    uint32_t k = 0;
    while (delta > ((kBase - kTmin) * kTmax) / 2) {
        delta /= kBase - kTmin;
        k += kBase;
    }
    return k + (kBase - kTmin + 1) * delta / (delta + kSkew);
}

inline uint32_t threshold(uint32_t k, uint32_t bias) {
    return k <= bias ? kTmin : k >= bias + kTmax ? kTmax : k - bias;
}

inline char digitChar(uint32_t d) { return static_cast<char>(d < 26 ? 'a' + d : '0' + d - 26); }

// A digit's value, or kBase for a character that is no digit.
inline uint32_t digitValue(unsigned char c) {
    if (c >= 'a' && c <= 'z') return c - 'a';
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= '0' && c <= '9') return c - '0' + 26;
    return kBase;
}

// The code points of n bytes of UTF-8 (an ill-formed stretch as U+FFFD).
std::vector<uint32_t> codePoints(const unsigned char* p, unsigned n) {
    std::vector<uint32_t> cps;
    cps.reserve(n);
    for (unsigned i = 0; i < n;) {
        uint32_t cp = 0;
        unsigned bad = 0;
        const unsigned len = _lvUtf::decodeSequence(p + i, n - i, cp, bad);
        if (len == 0) {
            cps.push_back(0xFFFD);
            i += bad ? bad : 1;
        } else {
            cps.push_back(cp);
            i += len;
        }
    }
    return cps;
}

bool appendUtf8(const std::vector<uint32_t>& cps, XString& out) {
    StringBuffer utf8;
    for (uint32_t cp : cps) {
        char buf[8];
        unsigned len = 0;
        _lvUtf::oneUtf32ToUtf8(cp, buf, len);
        if (!utf8.appendN(buf, len)) return false;
    }
    return out.appendUtf8N(utf8.getString(), utf8.getSize());
}

}  // namespace

bool _lvPunyCode::punyEncode(XString& in, XString& out, LogBase&) {
    const StringBuffer& utf8 = in.getUtf8Sb();
    if (utf8.getSize() == 0) return true;
    const std::vector<uint32_t> cps =
        codePoints(reinterpret_cast<const unsigned char*>(utf8.getString()), utf8.getSize());

    StringBuffer text;
    for (uint32_t c : cps)
        if (c < kInitialN) text.appendChar(static_cast<char>(c));
    const uint32_t basic = text.getSize();
    if (basic) text.appendChar('-');

    uint32_t n = kInitialN, delta = 0, bias = kInitialBias;
    const uint32_t total = static_cast<uint32_t>(cps.size());
    for (uint32_t h = basic; h < total;) {
        uint32_t m = kMax;
        for (uint32_t c : cps)
            if (c >= n && c < m) m = c;
        if (m - n > (kMax - delta) / (h + 1)) return false;
        delta += (m - n) * (h + 1);
        n = m;
        for (uint32_t c : cps) {
            if (c < n && ++delta == 0) return false;
            if (c != n) continue;
            uint32_t q = delta;
            for (uint32_t k = kBase;; k += kBase) {
                const uint32_t t = threshold(k, bias);
                if (q < t) break;
                text.appendChar(digitChar(t + (q - t) % (kBase - t)));
                q = (q - t) / (kBase - t);
            }
            text.appendChar(digitChar(q));
            bias = adapt(delta, h + 1, h == basic);
            delta = 0;
            ++h;
        }
        ++delta;
        ++n;
    }
    return out.appendUtf8N(text.getString(), text.getSize());
}

bool _lvPunyCode::punyDecode(XString& in, XString& out, LogBase& log) {
    const StringBuffer& utf8 = in.getUtf8Sb();
    return punycode_decode(utf8.getString(), utf8.getSize(), out, log);
}

bool punycode_decode(const char* input, unsigned n, XString& out, LogBase& log) {
    if (!input || n == 0) return true;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(input);
    // The last '-' after the first position ends the basic part.
    unsigned delimiter = 0;
    for (unsigned j = n; j-- > 1;)
        if (p[j] == '-') {
            delimiter = j;
            break;
        }
    std::vector<uint32_t> cps = codePoints(p, delimiter);
    unsigned pos = delimiter ? delimiter + 1 : 0;

    uint32_t cpN = kInitialN, i = 0, bias = kInitialBias;
    while (pos < n) {
        const uint32_t oldi = i;
        uint32_t w = 1;
        for (uint32_t k = kBase;; k += kBase) {
            if (pos >= n) {
                log.LogError("Punycode input ends inside a number.");
                return false;
            }
            const uint32_t digit = digitValue(p[pos++]);
            if (digit >= kBase) {
                log.LogError("Punycode input holds a character that is no digit.");
                return false;
            }
            if (digit > (kMax - i) / w) {
                log.LogError("Punycode value overflows 32 bits.");
                return false;
            }
            i += digit * w;
            const uint32_t t = threshold(k, bias);
            if (digit < t) break;
            if (w > kMax / (kBase - t)) {
                log.LogError("Punycode value overflows 32 bits.");
                return false;
            }
            w *= kBase - t;
        }
        const uint32_t count = static_cast<uint32_t>(cps.size()) + 1;
        bias = adapt(i - oldi, count, oldi == 0);
        if (i / count > kMax - cpN) {
            log.LogError("Punycode value overflows 32 bits.");
            return false;
        }
        cpN += i / count;
        i %= count;
        if (cpN > 0x10FFFF || (cpN >= 0xD800 && cpN <= 0xDFFF)) {
            log.LogError("Punycode decodes to a value that is no Unicode character.");
            return false;
        }
        cps.insert(cps.begin() + i, cpN);
        ++i;
    }
    return appendUtf8(cps, out);
}
