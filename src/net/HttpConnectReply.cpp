#include "net/HttpConnectReply.h"

#include <cstring>
#include <strings.h>

namespace {

bool isSpace(char c) { return c == ' ' || c == '\t'; }

// [b, e) without surrounding blanks.
void trim(const char*& b, const char*& e) {
    while (b < e && isSpace(*b)) ++b;
    while (e > b && (isSpace(e[-1]) || e[-1] == '\r')) --e;
}

bool equalsNoCase(const char* b, const char* e, const char* word) {
    const size_t n = strlen(word);
    return (size_t)(e - b) == n && strncasecmp(b, word, n) == 0;
}

bool beginsNoCase(const char* b, const char* e, const char* word) {
    const size_t n = strlen(word);
    return (size_t)(e - b) >= n && strncasecmp(b, word, n) == 0;
}

bool contains(const char* b, const char* e, const char* needle) {
    const size_t n = strlen(needle);
    for (const char* p = b; (size_t)(e - p) >= n; ++p)
        if (memcmp(p, needle, n) == 0) return true;
    return false;
}

}  // namespace

bool HttpConnectReply::parse(const char* text, unsigned n) {
    *this = HttpConnectReply();
    const char* end = text + n;
    const char* lineEnd = (const char*)memchr(text, '\n', n);
    if (!lineEnd) lineEnd = end;
    const char* sb = text;
    const char* se = lineEnd;
    trim(sb, se);
    m_statusLine.appendN(sb, (unsigned)(se - sb));
    // "HTTP/" digit "." digit SP three digits
    if (se - sb < 12 || strncmp(sb, "HTTP/", 5) != 0) return false;
    if (!(sb[5] >= '0' && sb[5] <= '9' && sb[6] == '.' && sb[7] >= '0' && sb[7] <= '9' && sb[8] == ' ')) return false;
    int code = 0;
    for (int i = 9; i < 12; ++i) {
        if (sb[i] < '0' || sb[i] > '9') return false;
        code = code * 10 + (sb[i] - '0');
    }
    if (se - sb > 12 && sb[12] != ' ') return false;
    m_status = code;
    m_needsReconnect =
        contains(text, end, "WinGate Engine") || contains(text, end, "ISA Server requires authorization");

    for (const char* line = lineEnd < end ? lineEnd + 1 : end; line < end;) {
        const char* le = (const char*)memchr(line, '\n', (size_t)(end - line));
        if (!le) le = end;
        const char* colon = (const char*)memchr(line, ':', (size_t)(le - line));
        if (colon) {
            const char* nb = line;
            const char* ne = colon;
            trim(nb, ne);
            const char* vb = colon + 1;
            const char* ve = le;
            trim(vb, ve);
            if (equalsNoCase(nb, ne, "Transfer-Encoding")) {
                if (contains(vb, ve, "hunked") || beginsNoCase(vb, ve, "chunked")) m_chunked = true;
            } else if (equalsNoCase(nb, ne, "Content-Length")) {
                int64_t v = 0;
                bool ok = vb < ve;
                for (const char* p = vb; p < ve && ok; ++p) {
                    if (*p < '0' || *p > '9' || v > (INT64_MAX - 9) / 10)
                        ok = false;
                    else
                        v = v * 10 + (*p - '0');
                }
                m_contentLength = ok ? v : -1;
            } else if (equalsNoCase(nb, ne, "Content-Type")) {
                m_contentType.clear();
                m_contentType.appendN(vb, (unsigned)(ve - vb));
            } else if (equalsNoCase(nb, ne, "Proxy-Authenticate")) {
                if (beginsNoCase(vb, ve, "Basic")) m_offersBasic = true;
                if (beginsNoCase(vb, ve, "Negotiate")) m_offersNegotiate = true;
                if (beginsNoCase(vb, ve, "Digest") && ve - vb > 6 && isSpace(vb[6])) {
                    HttpDigestChallenge digest;
                    if (digest.parse(vb + 7, ve) && digest.strength() > (m_offersDigest ? m_digest.strength() : 0)) {
                        m_digest = digest;
                        m_offersDigest = true;
                    }
                }
                if (beginsNoCase(vb, ve, "NTLM")) {
                    m_offersNtlm = true;
                    const char* cb = vb + 4;
                    if (cb < ve && isSpace(*cb)) {
                        trim(cb, ve);
                        m_ntlmChallenge.clear();
                        m_ntlmChallenge.appendN(cb, (unsigned)(ve - cb));
                    }
                }
            }
        }
        line = le + 1;
    }
    return true;
}

bool parseChunkSizeLine(const char* text, unsigned n, uint32_t maxSize, uint32_t& size) {
    size = 0;
    unsigned i = 0;
    while (i < n && isSpace(text[i])) ++i;
    uint64_t v = 0;
    unsigned digits = 0;
    for (; i < n; ++i, ++digits) {
        const char c = text[i];
        int d;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            d = c - 'A' + 10;
        else
            break;
        v = v * 16 + (uint64_t)d;
        if (v > maxSize) return false;
    }
    if (digits == 0) return false;
    for (; i < n; ++i) {
        const char c = text[i];
        if (c == ';' || c == '\r' || c == '\n') break;
        if (!isSpace(c)) return false;
    }
    size = (uint32_t)v;
    return true;
}
