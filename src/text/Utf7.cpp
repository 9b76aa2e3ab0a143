#include "text/Utf7.h"

#include <cstdint>
#include <cstring>

#include "core/DataBuffer.h"
#include "text/OutputBlock.h"

namespace {

constexpr char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char kBase64Imap[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+,";
// RFC 2152 set D; space, TAB, CR and LF are written directly too.
constexpr char kDirect[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789'(),-./:?";

struct Alphabet {
    signed char value[128];
    constexpr explicit Alphabet(const char* symbols) : value() {
        for (unsigned i = 0; i < 128; ++i) value[i] = -1;
        for (unsigned i = 0; i < 64; ++i) value[static_cast<unsigned char>(symbols[i])] = static_cast<signed char>(i);
    }
};
constexpr Alphabet kInvBase64(kBase64);
constexpr Alphabet kInvBase64Imap(kBase64Imap);

struct DirectSet {
    bool direct[128];
    constexpr DirectSet() : direct() {
        for (const char* p = kDirect; *p; ++p) direct[static_cast<unsigned char>(*p)] = true;
        direct[' '] = direct['\t'] = direct['\r'] = direct['\n'] = true;
    }
};
constexpr DirectSet kDirectSet;

uint16_t unitAt(const unsigned char* p) {
    uint16_t u;
    memcpy(&u, p, 2);  // machine byte order
    return u;
}

// Base64 bits of one shifted run.
class RunWriter {
public:
    RunWriter(OutputBlock<256>& out, const char* alphabet) : m_out(out), m_alphabet(alphabet) {}
    void add(uint16_t unit) {
        m_bits = (m_bits << 16) | unit;
        m_count += 16;
        while (m_count >= 6) {
            m_count -= 6;
            m_out.put(static_cast<unsigned char>(m_alphabet[(m_bits >> m_count) & 63]));
        }
        m_bits &= (1u << m_count) - 1;
    }
    // Pads the remaining bits with zeros to one last symbol.
    void flush() {
        if (m_count) m_out.put(static_cast<unsigned char>(m_alphabet[(m_bits << (6 - m_count)) & 63]));
        m_bits = 0;
        m_count = 0;
    }

private:
    OutputBlock<256>& m_out;
    const char* m_alphabet;
    uint32_t m_bits = 0;
    unsigned m_count = 0;
};

void putUnit(OutputBlock<256>& out, uint16_t unit) {
    unsigned char b[2];
    memcpy(b, &unit, 2);
    out.put2(b[0], b[1]);
}

// The decoder of both forms: `shift` opens a run ('+' or '&'); in the IMAP
// form '&' also closes one.
bool decode(const DataBuffer& in, DataBuffer& outBuf, unsigned char shift, const Alphabet& alphabet) {
    const unsigned char* p = in.getData2();
    uint32_t n = in.getSize();
    if (!p || n == 0) return true;
    OutputBlock<256> out(outBuf);
    bool clean = true;
    bool inRun = false;
    unsigned runChars = 0, runUnits = 0, count = 0;
    uint32_t bits = 0;
    auto endRun = [&]() {
        if (count && (bits & ((1u << count) - 1))) clean = false;  // leftover bits must be zero
        inRun = false;
    };
    uint32_t i = 0;
    while (i < n) {
        unsigned char c = p[i];
        if (!inRun) {
            ++i;
            if (c == shift) {
                inRun = true;
                runChars = runUnits = count = 0;
                bits = 0;
            } else if (c >= 0x80) {
                clean = false;
                putUnit(out, 0xFFFD);  // not UTF-7: flagged, never mapped
            } else if (c != 0) {
                putUnit(out, c);
            }
            continue;
        }
        int v = c < 0x80 ? alphabet.value[c] : -1;
        if (v >= 0) {
            bits = (bits << 6) | unsigned(v);
            count += 6;
            ++runChars;
            if (count >= 16) {
                count -= 16;
                putUnit(out, static_cast<uint16_t>(bits >> count));
                bits &= (1u << count) - 1;
                ++runUnits;
            }
            ++i;
            continue;
        }
        endRun();
        if (c == '-' || (shift == '&' && c == '&')) {
            ++i;
            if (runChars == 0 && c == '-')
                putUnit(out, shift);  // "+-" or "&-"
            else if (runUnits == 0)
                clean = false;
        } else if (runUnits == 0) {
            clean = false;  // the terminator is read again outside the run
        }
    }
    if (inRun) {
        endRun();
        if (runUnits == 0) clean = false;
    }
    return clean;
}

}  // namespace

bool _lvUtf7::Utf16XEToUtf7(const DataBuffer& utf16, DataBuffer& outBuf) {
    const unsigned char* p = utf16.getData2();
    uint32_t n = utf16.getSize() / 2;
    if (!p || n == 0) return true;
    uint32_t i = unitAt(p) == 0xFEFF ? 1 : 0;
    OutputBlock<256> out(outBuf);
    RunWriter run(out, kBase64);
    bool inRun = false;
    for (; i < n; ++i) {
        uint16_t u = unitAt(p + 2 * i);
        if (u < 0x80 && kDirectSet.direct[u]) {
            if (inRun) {
                run.flush();
                out.put('-');
                inRun = false;
            }
            out.put(static_cast<unsigned char>(u));
            continue;
        }
        if (!inRun) {
            out.put('+');
            if (u == '+') {
                out.put('-');
                continue;
            }
            inRun = true;
        }
        run.add(u);
    }
    if (inRun) {
        run.flush();
        out.put('-');
    }
    return true;
}

bool _lvUtf7::Utf7ToUtf16_xe(const DataBuffer& utf7, DataBuffer& out) { return decode(utf7, out, '+', kInvBase64); }

bool _lvUtf7::ImapUtf16XEToUtf7(const DataBuffer& utf16, DataBuffer& outBuf, LogBase&) {
    const unsigned char* p = utf16.getData2();
    uint32_t n = utf16.getSize() / 2;
    if (!p || n == 0) return true;
    OutputBlock<256> out(outBuf);
    RunWriter run(out, kBase64Imap);
    bool inRun = false;
    for (uint32_t i = 0; i < n; ++i) {
        uint16_t u = unitAt(p + 2 * i);
        if (u >= 0x20 && u <= 0x7E) {
            if (inRun) {
                run.flush();
                out.put('-');
                inRun = false;
            }
            out.put(static_cast<unsigned char>(u));
            if (u == '&') out.put('-');
            continue;
        }
        if (!inRun) {
            out.put('&');
            inRun = true;
        }
        run.add(u);
    }
    if (inRun) {
        run.flush();
        out.put('-');
    }
    return true;
}

bool _lvUtf7::ImapUtf7ToUtf16_xe(const DataBuffer& utf7, DataBuffer& out) {
    return decode(utf7, out, '&', kInvBase64Imap);
}
