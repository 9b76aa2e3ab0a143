#include "platform/lvStdio.h"

#include <cstdint>
#include <cstring>

#include "core/StringBuffer.h"
#include "core/lvNum.h"

namespace {

// Widths beyond this are never needed by the library's formats; capping them
// keeps the padding inside the scratch buffer.
constexpr unsigned kMaxWidth = 64;

inline bool isDigit(char c) { return c >= '0' && c <= '9'; }
inline bool isHexDigit(char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
inline bool isScanSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Reads the optional width after a '%'. p is left on the letter.
void readWidth(const char*& p, bool& hasWidth, bool& zeroPad, unsigned& width) {
    hasWidth = isDigit(*p);
    zeroPad = *p == '0';
    width = 0;
    while (isDigit(*p)) {
        if (width < kMaxWidth) width = width * 10 + static_cast<unsigned>(*p - '0');
        ++p;
    }
    if (width > kMaxWidth) width = kMaxWidth;
}

class BoundedWriter {
public:
    BoundedWriter(char* buf, unsigned size) : m_buf(buf), m_size(size), m_len(0) {}

    // Cuts the piece to the room left, keeping one byte for the NUL.
    void put(const char* p, unsigned n) {
        unsigned room = m_size - 1 - m_len;
        if (n > room) n = room;
        memcpy(m_buf + m_len, p, n);
        m_len += n;
    }
    void putChar(char c) { put(&c, 1); }
    bool full() const { return m_len + 1 >= m_size; }
    unsigned finish() {
        m_buf[m_len] = '\0';
        return m_len;
    }

private:
    char* m_buf;
    unsigned m_size;
    unsigned m_len;
};

// The text of one numeric directive into out (room for kMaxWidth + 1 bytes);
// returns its length.
unsigned formatNumber(char letter, const void* arg, bool hasWidth, bool zeroPad, unsigned width, char* out) {
    char digits[16];
    bool negative = false;
    switch (letter) {
        case 'd': {
            int32_t v;
            memcpy(&v, arg, sizeof v);
            negative = v < 0;
            uint32_t magnitude = negative ? 0u - static_cast<uint32_t>(v) : static_cast<uint32_t>(v);
            lv_uint32_to_str(magnitude, digits);
            break;
        }
        case 'u':
        case 'x':
        case 'X': {
            uint32_t v;
            memcpy(&v, arg, sizeof v);
            if (letter == 'u')
                lv_uint32_to_str(v, digits);
            else if (letter == 'x')
                lv_x(v, digits);
            else
                lv_X(v, digits);
            break;
        }
        case 'w': {
            uint16_t v;
            memcpy(&v, arg, sizeof v);
            lv_uint32_to_str(v, digits);
            break;
        }
        default: {  // 'b'
            uint8_t v;
            memcpy(&v, arg, sizeof v);
            lv_uint32_to_str(v, digits);
            break;
        }
    }
    unsigned nDigits = static_cast<unsigned>(strlen(digits));
    unsigned len = 0;
    if (negative) out[len++] = '-';
    // Zeros go between the sign and the digits, so -5 in "%04d" reads -005.
    if (hasWidth && zeroPad) {
        while (len + nDigits < width) out[len++] = '0';
    }
    memcpy(out + len, digits, nDigits);
    len += nDigits;
    if (hasWidth && len > width) len = width;
    return len;
}

}  // namespace

unsigned _lvStdio::_lvSprintf(char* buf, unsigned size, const char* fmt, int count, const void* const* args) {
    if (!buf || size == 0 || !fmt || !args || count <= 0) return 0;
    BoundedWriter out(buf, size);
    int argIndex = 0;
    const char* p = fmt;
    while (*p && !out.full()) {
        if (*p != '%') {
            const char* run = p;
            while (*p && *p != '%') ++p;
            out.put(run, static_cast<unsigned>(p - run));
            continue;
        }
        const char* directive = ++p;
        bool hasWidth, zeroPad;
        unsigned width;
        readWidth(p, hasWidth, zeroPad, width);
        char letter = *p;
        if (!letter) break;
        ++p;
        // Every directive owns one argument; formatting past the caller's
        // array would read foreign memory.
        if (argIndex >= count) break;
        const void* arg = args[argIndex++];
        switch (letter) {
            case 's': {
                if (!arg) break;
                const char* s = static_cast<const char*>(arg);
                unsigned n = static_cast<unsigned>(strlen(s));
                if (hasWidth && n > width) n = width;
                out.put(s, n);
                break;
            }
            case 'd':
            case 'u':
            case 'x':
            case 'X':
            case 'w':
            case 'b': {
                if (!arg) break;
                char text[kMaxWidth + 16];
                unsigned n = formatNumber(letter, arg, hasWidth, zeroPad, width, text);
                out.put(text, n);
                break;
            }
            default:
                // An unknown letter is copied as text together with its width.
                out.put(directive, static_cast<unsigned>(p - directive));
                break;
        }
    }
    return out.finish();
}

unsigned _lvStdio::_lvSprintf1(char* buf, unsigned size, const char* fmt, const void* a1) {
    const void* args[] = {a1};
    return _lvSprintf(buf, size, fmt, 1, args);
}

unsigned _lvStdio::_lvSprintf2(char* buf, unsigned size, const char* fmt, const void* a1, const void* a2) {
    const void* args[] = {a1, a2};
    return _lvSprintf(buf, size, fmt, 2, args);
}

unsigned _lvStdio::_lvSprintf3(char* buf, unsigned size, const char* fmt, const void* a1, const void* a2,
                               const void* a3) {
    const void* args[] = {a1, a2, a3};
    return _lvSprintf(buf, size, fmt, 3, args);
}

unsigned _lvStdio::_lvSprintf4(char* buf, unsigned size, const char* fmt, const void* a1, const void* a2,
                               const void* a3, const void* a4) {
    const void* args[] = {a1, a2, a3, a4};
    return _lvSprintf(buf, size, fmt, 4, args);
}

unsigned _lvStdio::_lvSprintf5(char* buf, unsigned size, const char* fmt, const void* a1, const void* a2,
                               const void* a3, const void* a4, const void* a5) {
    const void* args[] = {a1, a2, a3, a4, a5};
    return _lvSprintf(buf, size, fmt, 5, args);
}

unsigned _lvStdio::_lvSprintf6(char* buf, unsigned size, const char* fmt, const void* a1, const void* a2,
                               const void* a3, const void* a4, const void* a5, const void* a6) {
    const void* args[] = {a1, a2, a3, a4, a5, a6};
    return _lvSprintf(buf, size, fmt, 6, args);
}

unsigned _lvStdio::_lvSprintf7(char* buf, unsigned size, const char* fmt, const void* a1, const void* a2,
                               const void* a3, const void* a4, const void* a5, const void* a6, const void* a7) {
    const void* args[] = {a1, a2, a3, a4, a5, a6, a7};
    return _lvSprintf(buf, size, fmt, 7, args);
}

// ---- scanning --------------------------------------------------------------

namespace {

// A numeric field took characters only when a digit of its radix lies within
// what the parser consumed (its count also covers blanks and a sign).
bool consumedDigit(const char* p, unsigned used, bool hex) {
    for (unsigned i = 0; i < used; ++i) {
        if (hex ? isHexDigit(p[i]) : isDigit(p[i])) return true;
    }
    return false;
}

// Reads one "%" field at t into out; false when the field takes nothing or
// the letter is not one of the scanner's.
bool scanField(const char*& t, char letter, bool hasWidth, unsigned width, void* out) {
    unsigned used = 0;
    switch (letter) {
        case 's': {
            StringBuffer* sb = static_cast<StringBuffer*>(out);
            sb->clear();
            if (hasWidth) {
                while (used < width && t[used] && !isScanSpace(t[used])) ++used;
                if (used == 0 || !sb->appendN(t, used)) return false;
            } else {
                used = sb->captureNonWS(t);
                if (used == 0) return false;
            }
            break;
        }
        case 'u':
        case 'b': {
            uint32_t v = hasWidth ? lvUIntValueN(t, width, used) : lvUIntValue2(t, used);
            if (!consumedDigit(t, used, false)) return false;
            if (letter == 'u')
                memcpy(out, &v, sizeof v);
            else
                *static_cast<uint8_t*>(out) = static_cast<uint8_t>(v);
            break;
        }
        case 'd': {
            int32_t v = hasWidth ? lvIntValueN(t, width, used) : lvIntValue2(t, used);
            if (!consumedDigit(t, used, false)) return false;
            memcpy(out, &v, sizeof v);
            break;
        }
        case 'x':
        case 'X': {
            uint32_t v = hasWidth ? lv_valHexN2(t, width, used) : lv_valHex2(t, used);
            if (!consumedDigit(t, used, true)) return false;
            memcpy(out, &v, sizeof v);
            break;
        }
        case 'o': {
            if (hasWidth) return false;
            uint32_t v = lv_valOctal2(t, used);
            if (!consumedDigit(t, used, false)) return false;
            memcpy(out, &v, sizeof v);
            break;
        }
        default: return false;
    }
    t += used;
    return true;
}

}  // namespace

int _lvStdio::_lvSscanf(const char* text, const char* fmt, int count, void* const* outs) {
    if (!text || !fmt || !outs || count <= 0) return 0;
    int filled = 0;
    const char* t = text;
    const char* f = fmt;
    while (*f && filled < count) {
        char c = *f;
        if (isScanSpace(c)) {
            while (isScanSpace(*t)) ++t;
            ++f;
        } else if (c == '%') {
            ++f;
            bool hasWidth, zeroPad;
            unsigned width;
            readWidth(f, hasWidth, zeroPad, width);
            if (hasWidth && width == 0) hasWidth = false;
            char letter = *f;
            if (!letter) break;
            ++f;
            void* out = outs[filled];
            if (!out || !scanField(t, letter, hasWidth, width, out)) break;
            ++filled;
        } else {
            if (*t != c) break;
            ++t;
            ++f;
        }
        if (!*t) break;
    }
    return filled;
}

int _lvStdio::_lvSscanf1(const char* text, const char* fmt, void* o1) {
    void* outs[] = {o1};
    return _lvSscanf(text, fmt, 1, outs);
}

int _lvStdio::_lvSscanf2(const char* text, const char* fmt, void* o1, void* o2) {
    void* outs[] = {o1, o2};
    return _lvSscanf(text, fmt, 2, outs);
}

int _lvStdio::_lvSscanf3(const char* text, const char* fmt, void* o1, void* o2, void* o3) {
    void* outs[] = {o1, o2, o3};
    return _lvSscanf(text, fmt, 3, outs);
}

int _lvStdio::_lvSscanf4(const char* text, const char* fmt, void* o1, void* o2, void* o3, void* o4) {
    void* outs[] = {o1, o2, o3, o4};
    return _lvSscanf(text, fmt, 4, outs);
}

int _lvStdio::_lvSscanf5(const char* text, const char* fmt, void* o1, void* o2, void* o3, void* o4, void* o5) {
    void* outs[] = {o1, o2, o3, o4, o5};
    return _lvSscanf(text, fmt, 5, outs);
}

int _lvStdio::_lvSscanf6(const char* text, const char* fmt, void* o1, void* o2, void* o3, void* o4, void* o5,
                         void* o6) {
    void* outs[] = {o1, o2, o3, o4, o5, o6};
    return _lvSscanf(text, fmt, 6, outs);
}

int _lvStdio::_lvSscanf7(const char* text, const char* fmt, void* o1, void* o2, void* o3, void* o4, void* o5, void* o6,
                         void* o7) {
    void* outs[] = {o1, o2, o3, o4, o5, o6, o7};
    return _lvSscanf(text, fmt, 7, outs);
}

int _lvStdio::_lvSscanf8(const char* text, const char* fmt, void* o1, void* o2, void* o3, void* o4, void* o5, void* o6,
                         void* o7, void* o8) {
    void* outs[] = {o1, o2, o3, o4, o5, o6, o7, o8};
    return _lvSscanf(text, fmt, 8, outs);
}
