#include "text/TableCodec.h"

#include "core/DataBuffer.h"
#include "core/LogBase.h"
#include "text/CodePageCache.h"
#include "text/HashConvert.h"

namespace {

// Appends into room reserved in the output up front, so the loops write
// through a plain pointer; an error write (which appends by itself) closes
// the room and the loop opens it again.
class Output {
public:
    explicit Output(DataBuffer& out) : m_out(out), m_p(nullptr), m_used(0) {}
    ~Output() { close(); }

    bool open(uint32_t need) {
        close();
        uint32_t size = m_out.getSize();
        if (need > UINT32_MAX - size || !m_out.ensureBuffer(size + need)) return false;
        m_p = m_out.getData2() + size;
        return true;
    }
    void close() {
        if (m_used) {
            m_out.setDataSize_CAUTION(m_out.getSize() + m_used);
            m_used = 0;
        }
        m_p = nullptr;
    }
    void put(unsigned char b) { m_p[m_used++] = b; }
    void putUnit(uint16_t unit) {
        m_p[m_used++] = static_cast<unsigned char>(unit);
        m_p[m_used++] = static_cast<unsigned char>(unit >> 8);
    }

private:
    DataBuffer& m_out;
    unsigned char* m_p;
    uint32_t m_used;
};

// Vietnamese letters that Windows-1258 has no precomposed byte for: the base
// letter (which may carry a vowel sign 1258 precomposes) and the tone mark
// (0xCC grave, 0xEC acute, 0xD2 hook above, 0xDE tilde, 0xF2 dot below), from
// the canonical decompositions of the Unicode Character Database.
struct VietDecomposition {
    uint16_t unit;
    unsigned char base;
    unsigned char tone;
};
const VietDecomposition kVietnamese[] = {
    {0x00C0, 0x41, 0xCC}, {0x00C1, 0x41, 0xEC}, {0x00C3, 0x41, 0xDE}, {0x00C8, 0x45, 0xCC}, {0x00C9, 0x45, 0xEC},
    {0x00CC, 0x49, 0xCC}, {0x00CD, 0x49, 0xEC}, {0x00D2, 0x4F, 0xCC}, {0x00D3, 0x4F, 0xEC}, {0x00D5, 0x4F, 0xDE},
    {0x00D9, 0x55, 0xCC}, {0x00DA, 0x55, 0xEC}, {0x00DD, 0x59, 0xEC}, {0x00E0, 0x61, 0xCC}, {0x00E1, 0x61, 0xEC},
    {0x00E3, 0x61, 0xDE}, {0x00E8, 0x65, 0xCC}, {0x00E9, 0x65, 0xEC}, {0x00EC, 0x69, 0xCC}, {0x00ED, 0x69, 0xEC},
    {0x00F2, 0x6F, 0xCC}, {0x00F3, 0x6F, 0xEC}, {0x00F5, 0x6F, 0xDE}, {0x00F9, 0x75, 0xCC}, {0x00FA, 0x75, 0xEC},
    {0x00FD, 0x79, 0xEC}, {0x0128, 0x49, 0xDE}, {0x0129, 0x69, 0xDE}, {0x0168, 0x55, 0xDE}, {0x0169, 0x75, 0xDE},
    {0x1EA0, 0x41, 0xF2}, {0x1EA1, 0x61, 0xF2}, {0x1EA2, 0x41, 0xD2}, {0x1EA3, 0x61, 0xD2}, {0x1EA4, 0xC2, 0xEC},
    {0x1EA5, 0xE2, 0xEC}, {0x1EA6, 0xC2, 0xCC}, {0x1EA7, 0xE2, 0xCC}, {0x1EA8, 0xC2, 0xD2}, {0x1EA9, 0xE2, 0xD2},
    {0x1EAA, 0xC2, 0xDE}, {0x1EAB, 0xE2, 0xDE}, {0x1EAC, 0xC2, 0xF2}, {0x1EAD, 0xE2, 0xF2}, {0x1EAE, 0xC3, 0xEC},
    {0x1EAF, 0xE3, 0xEC}, {0x1EB0, 0xC3, 0xCC}, {0x1EB1, 0xE3, 0xCC}, {0x1EB2, 0xC3, 0xD2}, {0x1EB3, 0xE3, 0xD2},
    {0x1EB4, 0xC3, 0xDE}, {0x1EB5, 0xE3, 0xDE}, {0x1EB6, 0xC3, 0xF2}, {0x1EB7, 0xE3, 0xF2}, {0x1EB8, 0x45, 0xF2},
    {0x1EB9, 0x65, 0xF2}, {0x1EBA, 0x45, 0xD2}, {0x1EBB, 0x65, 0xD2}, {0x1EBC, 0x45, 0xDE}, {0x1EBD, 0x65, 0xDE},
    {0x1EBE, 0xCA, 0xEC}, {0x1EBF, 0xEA, 0xEC}, {0x1EC0, 0xCA, 0xCC}, {0x1EC1, 0xEA, 0xCC}, {0x1EC2, 0xCA, 0xD2},
    {0x1EC3, 0xEA, 0xD2}, {0x1EC4, 0xCA, 0xDE}, {0x1EC5, 0xEA, 0xDE}, {0x1EC6, 0xCA, 0xF2}, {0x1EC7, 0xEA, 0xF2},
    {0x1EC8, 0x49, 0xD2}, {0x1EC9, 0x69, 0xD2}, {0x1ECA, 0x49, 0xF2}, {0x1ECB, 0x69, 0xF2}, {0x1ECC, 0x4F, 0xF2},
    {0x1ECD, 0x6F, 0xF2}, {0x1ECE, 0x4F, 0xD2}, {0x1ECF, 0x6F, 0xD2}, {0x1ED0, 0xD4, 0xEC}, {0x1ED1, 0xF4, 0xEC},
    {0x1ED2, 0xD4, 0xCC}, {0x1ED3, 0xF4, 0xCC}, {0x1ED4, 0xD4, 0xD2}, {0x1ED5, 0xF4, 0xD2}, {0x1ED6, 0xD4, 0xDE},
    {0x1ED7, 0xF4, 0xDE}, {0x1ED8, 0xD4, 0xF2}, {0x1ED9, 0xF4, 0xF2}, {0x1EDA, 0xD5, 0xEC}, {0x1EDB, 0xF5, 0xEC},
    {0x1EDC, 0xD5, 0xCC}, {0x1EDD, 0xF5, 0xCC}, {0x1EDE, 0xD5, 0xD2}, {0x1EDF, 0xF5, 0xD2}, {0x1EE0, 0xD5, 0xDE},
    {0x1EE1, 0xF5, 0xDE}, {0x1EE2, 0xD5, 0xF2}, {0x1EE3, 0xF5, 0xF2}, {0x1EE4, 0x55, 0xF2}, {0x1EE5, 0x75, 0xF2},
    {0x1EE6, 0x55, 0xD2}, {0x1EE7, 0x75, 0xD2}, {0x1EE8, 0xDD, 0xEC}, {0x1EE9, 0xFD, 0xEC}, {0x1EEA, 0xDD, 0xCC},
    {0x1EEB, 0xFD, 0xCC}, {0x1EEC, 0xDD, 0xD2}, {0x1EED, 0xFD, 0xD2}, {0x1EEE, 0xDD, 0xDE}, {0x1EEF, 0xFD, 0xDE},
    {0x1EF0, 0xDD, 0xF2}, {0x1EF1, 0xFD, 0xF2}, {0x1EF2, 0x59, 0xCC}, {0x1EF3, 0x79, 0xCC}, {0x1EF4, 0x59, 0xF2},
    {0x1EF5, 0x79, 0xF2}, {0x1EF6, 0x59, 0xD2}, {0x1EF7, 0x79, 0xD2}, {0x1EF8, 0x59, 0xDE}, {0x1EF9, 0x79, 0xDE},
};

const VietDecomposition* vietnameseFallback(uint16_t unit) {
    unsigned lo = 0, hi = sizeof(kVietnamese) / sizeof(kVietnamese[0]);
    while (lo < hi) {
        unsigned mid = (lo + hi) / 2;
        if (kVietnamese[mid].unit < unit)
            lo = mid + 1;
        else
            hi = mid;
    }
    return (lo < sizeof(kVietnamese) / sizeof(kVietnamese[0]) && kVietnamese[lo].unit == unit) ? &kVietnamese[lo]
                                                                                               : nullptr;
}

// Source pages whose unmapped characters are two bytes wide.
bool errorsArePairs(int codePage) {
    switch (codePage) {
        case 932:
        case 936:
        case 949:
        case 950:
        case 51932:
        case 51936:
        case 51949: return true;
        default: return false;
    }
}

}  // namespace

bool TableCodec::convertToUnicodeHC(TableCodecHost& host, int codePage, const unsigned char* src, uint32_t len,
                                    DataBuffer& out, LogBase& log) {
    if (!src || len == 0) return true;
    if (!CodePageCache::ensureHashToUnicode(codePage, log)) return false;
    switch (CodePageCache::kindOf(codePage)) {
        case CodePageCache::kSingleByte: {
            const UnicodeLookup* lookup = CodePageCache::lookupToUnicode(codePage);
            return lookup && convertToUnicodeByLookup(host, *lookup, src, len, out, log);
        }
        case CodePageCache::kMultiByte:
            return convertToUnicodeHCVar(host, CodePageCache::hashToUnicode(codePage), src, len, out, log);
        default: return false;
    }
}

bool TableCodec::convertFromUnicodeHC(TableCodecHost& host, int codePage, const unsigned char* src, uint32_t len,
                                      DataBuffer& out, LogBase& log) {
    if (!src || len == 0) return true;
    if (CodePageCache::kindOf(codePage) == CodePageCache::kNoTable) return false;
    CodePageCache::ensureHashFromUnicode(codePage, log);
    return convertFromUnicodeHC2(host, CodePageCache::hashFromUnicode(codePage), src, len, out, log);
}

bool TableCodec::convertToUnicodeByLookup(TableCodecHost& host, const UnicodeLookup& lookup, const unsigned char* src,
                                          uint32_t len, DataBuffer& out, LogBase& log) {
    if (!src || len == 0) return true;
    Output o(out);
    if (!o.open(2 * len)) return false;
    for (uint32_t i = 0; i < len; ++i) {
        unsigned char b = src[i];
        uint16_t unit = lookup.unitOf(b);
        if (unit != 0 || b == 0) {
            o.putUnit(unit);
            continue;
        }
        if (host.errorAction() == 0) {
            host.setFoundErrors();
            continue;
        }
        o.close();
        host.writeDecodeError(src + i, 1, out, log);
        if (!o.open(2 * (len - i))) return false;
    }
    return true;
}

bool TableCodec::convertToUnicodeHCVar(TableCodecHost& host, const HashConvert* hc, const unsigned char* src,
                                       uint32_t len, DataBuffer& out, LogBase& log) {
    if (!hc) {
        log.LogError("convertToUnicodeHCVar: missing hc");
        return false;
    }
    if (!src || len == 0) return true;
    const bool lowerAscii = hc->get_IsLowerAscii();
    const unsigned pairWidth = errorsArePairs(hc->codePage()) ? 2 : 1;
    Output o(out);
    if (!o.open(2 * len)) return false;
    uint32_t i = 0;
    while (i < len) {
        unsigned char b = src[i];
        if (lowerAscii && b < 0x80) {
            o.putUnit(b);
            ++i;
            continue;
        }
        unsigned errorWidth = 1;
        if (i + 1 == len) {
            uint16_t unit = hc->singleByteUnit(b);
            if (b == 0 || unit != 0) {
                o.putUnit(unit);
                ++i;
                continue;
            }
        } else {
            unsigned char value[2];
            int valueLen = 0;
            if (!hc->lookupPrimary(b, src[i + 1], value, valueLen)) hc->hcLookup(src + i, value, valueLen);
            if (valueLen > 0) {
                o.put(value[0]);
                o.put(valueLen == 2 ? value[1] : 0);
                i += 2;
                continue;
            }
            uint16_t unit = hc->singleByteUnit(b);
            if (unit != 0) {
                o.putUnit(unit);
                ++i;
                continue;
            }
            errorWidth = pairWidth;
        }
        if (host.errorAction() == 0) {
            host.setFoundErrors();
            ++i;
            continue;
        }
        o.close();
        host.writeDecodeError(src + i, errorWidth, out, log);
        i += errorWidth;
        if (!o.open(2 * (len - i) + 2)) return false;
    }
    return true;
}

bool TableCodec::convertFromUnicodeHC2(TableCodecHost& host, const HashConvert* hc, const unsigned char* src,
                                       uint32_t len, DataBuffer& out, LogBase& log) {
    if (!hc) return false;
    if (!src || len == 0) return true;
    if (len == 1) return false;
    len &= ~1u;
    const bool lowerAscii = hc->get_IsLowerAscii();
    const bool fromPivot = host.fromPivot();
    const bool vietnamese = host.toCodePage() == 1258;
    bool result = true;
    Output o(out);
    if (!o.open(len)) return false;
    uint32_t i = 0;
    while (i + 1 < len) {
        unsigned char b0 = src[i], b1 = src[i + 1];
        if (fromPivot && b0 == kMarker0 && b1 == kMarker1 && len - i >= 3) {
            unsigned count = src[i + 2];
            if (count > kMaxPassThrough) {
                i += 2;  // not a marker after all: the count byte starts the next unit
            } else if (count > len - i - 3) {
                i += 3;
            } else {
                for (unsigned k = 0; k < count; ++k) o.put(src[i + 3 + k]);
                i += 3 + count;
            }
            continue;
        }
        uint16_t unit = static_cast<uint16_t>(b0 | (b1 << 8));
        i += 2;
        if (lowerAscii && unit < 0x80) {
            o.put(b0);
            continue;
        }
        unsigned char value[2];
        int valueLen = 0;
        if (!hc->lookupPrimary(b0, b1, value, valueLen)) hc->hcLookup(src + i - 2, value, valueLen);
        if (valueLen > 0) {
            o.put(value[0]);
            if (valueLen == 2) o.put(value[1]);
            continue;
        }
        if (unit == 0) {
            o.put(0);
            continue;
        }
        if (vietnamese) {
            if (const VietDecomposition* d = vietnameseFallback(unit)) {
                o.put(d->base);
                o.put(d->tone);
                continue;
            }
        }
        result = false;
        if (host.errorAction() == 0) {
            host.setFoundErrors();
            continue;
        }
        o.close();
        host.writeEncodeError(unit, out, log);
        if (!o.open(len - i + 2)) return false;
    }
    return result;
}
