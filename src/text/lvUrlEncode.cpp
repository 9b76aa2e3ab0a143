#include "text/lvUrlEncode.h"

#include <cstring>

#include "core/DataBuffer.h"
#include "core/StringBuffer.h"

namespace {

const char kHexUpper[] = "0123456789ABCDEF";

bool isAlnum(unsigned char c) { return (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z'); }

// Output is collected in a small block and appended block by block.
template <class Sink>
class Block {
public:
    explicit Block(Sink& sink) : m_sink(sink), m_used(0) {}
    ~Block() { flush(); }
    void put(char c) {
        if (m_used == sizeof(m_data)) flush();
        m_data[m_used++] = c;
    }
    void flush() {
        if (m_used) m_sink.append(m_data, m_used);
        m_used = 0;
    }

private:
    Sink& m_sink;
    char m_data[50];
    unsigned m_used;
};

struct SbSink {
    StringBuffer& sb;
    void append(const char* p, unsigned n) { sb.appendN(p, n); }
};

struct DbSink {
    DataBuffer& db;
    void append(const char* p, unsigned n) { db.append(p, n); }
};

void encode(const unsigned char* p, unsigned n, const char* kept, bool spaceAsPlus, StringBuffer& out) {
    if (!p || n == 0) return;
    SbSink sink{out};
    Block<SbSink> block(sink);
    for (unsigned i = 0; i < n; ++i) {
        const unsigned char c = p[i];
        if (isAlnum(c) || (c && c < 0x80 && strchr(kept, c))) {
            block.put(static_cast<char>(c));
        } else if (c == ' ' && spaceAsPlus) {
            block.put('+');
        } else {
            block.put('%');
            block.put(kHexUpper[c >> 4]);
            block.put(kHexUpper[c & 15]);
        }
    }
}

// The value of a hex digit; other characters still give some value, in
// unsigned arithmetic so that a pair of them gives its byte without a
// shift of a negative number.
unsigned digitValue(char c) {
    const unsigned v = static_cast<unsigned>(static_cast<signed char>(c));
    return v > 0x40 && v < 0x80 ? (v & 0x4F) - 0x37 : v - 0x30;
}

}  // namespace

void _lvUrlEncode::urlEncode3(const unsigned char* p, unsigned n, StringBuffer& out) { encode(p, n, "&=", true, out); }

void _lvUrlEncode::urlEncodeRfc1738(const unsigned char* p, unsigned n, StringBuffer& out) {
    encode(p, n, "$-_.+!*'(),", false, out);
}

void _lvUrlEncode::urlEncodeRfc2396(const unsigned char* p, unsigned n, StringBuffer& out) {
    encode(p, n, "-_.!~*'()", false, out);
}

void _lvUrlEncode::urlEncodeRfc3986(const unsigned char* p, unsigned n, StringBuffer& out) {
    encode(p, n, "-._~,", false, out);
}

void _lvUrlEncode::urlEncodeOAuth1(const unsigned char* p, unsigned n, StringBuffer& out) {
    encode(p, n, "-._~", false, out);
}

void _lvUrlEncode::urlEncode(const DataBuffer& in, StringBuffer& out) {
    urlEncodeRfc3986(in.getData2(), in.getSize(), out);
}

void _lvUrlEncode::urlEncodeSb(StringBuffer& sb) {
    StringBuffer encoded;
    urlEncodeRfc3986(reinterpret_cast<const unsigned char*>(sb.getString()), sb.getSize(), encoded);
    sb.takeSb(encoded);
}

void _lvUrlEncode::urlDecode(const char* text, DataBuffer& out) { decode(text, true, out); }

void _lvUrlEncode::percentDecode(const char* text, DataBuffer& out) { decode(text, false, out); }

void _lvUrlEncode::decode(const char* text, bool plusIsSpace, DataBuffer& out) {
    if (!text) return;
    DbSink sink{out};
    Block<DbSink> block(sink);
    for (const char* p = text; *p; ++p) {
        if (*p == '+' && plusIsSpace) {
            block.put(' ');
        } else if (*p == '%') {
            if (!p[1] || !p[2]) break;
            block.put(static_cast<char>((digitValue(p[1]) << 4) + digitValue(p[2])));
            p += 2;
        } else {
            block.put(*p);
        }
    }
}

void _lvUrlEncode::urlDecodeSb(StringBuffer& sb) {
    DataBuffer decoded;
    urlDecode(sb.getString(), decoded);
    const char* p = reinterpret_cast<const char*>(decoded.getData2());
    const unsigned n = p ? static_cast<unsigned>(strnlen(p, decoded.getSize())) : 0;
    sb.clear();
    sb.appendN(p, n);
}
