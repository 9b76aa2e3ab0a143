// ContentCoding: quoted-printable encoding (RFC 2045 section 6.7).
#include <cstring>

#include "core/StringBuffer.h"
#include "text/ContentCoding.h"

namespace {

const char kHexUpper[] = "0123456789ABCDEF";

// Output staged in a local block, appended whenever it fills.
class QpWriter {
public:
    explicit QpWriter(StringBuffer& out) : m_out(out), m_used(0), m_ok(true) {}
    ~QpWriter() { flush(); }

    void put(const char* s, unsigned n) {
        if (m_used + n > sizeof(m_block)) flush();
        memcpy(m_block + m_used, s, n);
        m_used += n;
    }
    void put(char c) { put(&c, 1); }
    void escape(unsigned char b) {
        const char e[3] = {'=', kHexUpper[b >> 4], kHexUpper[b & 15]};
        put(e, 3);
    }
    bool flush() {
        if (m_used) m_ok = m_out.appendN(m_block, m_used) && m_ok;
        m_used = 0;
        return m_ok;
    }

private:
    StringBuffer& m_out;
    char m_block[2000];
    unsigned m_used;
    bool m_ok;
};

}  // namespace

bool ContentCoding::encodeQuotedPrintable(const void* data, unsigned n, StringBuffer& out) const {
    if (!data || n == 0) return true;
    if (!out.expectNumBytes(n)) return false;
    const unsigned char* p = static_cast<const unsigned char*>(data);
    const unsigned L = m_lineLength;
    auto crlfAt = [&](unsigned i) { return i + 1 < n && p[i] == '\r' && p[i + 1] == '\n'; };

    QpWriter w(out);
    unsigned column = 0;
    for (unsigned i = 0; i < n; ++i) {
        const unsigned char b = p[i];
        bool escape = false;
        if (column == 0 && (b == '.' || (b == 'F' && i + 4 < n && memcmp(p + i + 1, "rom ", 4) == 0))) {
            // A lone '.' line ends an SMTP message and "From " starts an
            // mbox one: neither may open a line.
            w.escape(b);
            column = 3;
        } else if (b == ' ' || b == '\t') {
            escape = i + 1 == n || crlfAt(i + 1);
            if (!escape) {
                w.put(static_cast<char>(b));
                ++column;
            }
        } else if (b == '\r' && i + 1 < n && p[i + 1] == '\n') {
            w.put("\r\n", 2);
            column = 0;
            ++i;
            continue;
        } else if (b == 'F' && i > 0 && p[i - 1] == 0xFF && i + 4 <= n && memcmp(p + i, "FFFF", 4) == 0) {
            // "=FF" and then "FFFF" would read back as the sign-extended
            // form of a byte that the decoder accepts from faulty encoders.
            escape = true;
        } else if ((b >= '!' && b <= '<') || (b >= '>' && b <= '~')) {
            w.put(static_cast<char>(b));
            ++column;
        } else {
            escape = true;
        }
        if (escape) {
            if (column + 3 > L - 1) {
                w.put("=\r\n", 3);
                column = 0;
            }
            w.escape(b);
            column += 3;
        }
        if (column >= L - 1 && !crlfAt(i + 1)) {
            w.put("=\r\n", 3);
            column = 0;
        }
    }
    return w.flush();
}
