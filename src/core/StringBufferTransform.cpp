// Whole-text rewrites by fixed rules: environment variables, links for the
// URLs of an HTML body, English plural and singular forms, proper case.

#include <cctype>

#include "core/StringBuffer.h"
#include "core/lvTextHelpers.h"

namespace {

char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? (char)(c + 32) : c; }

// The first case-insensitive (ASCII) occurrence of pattern in [p, end), or
// null. The range may hold NUL bytes.
const char* findNoCase(const char* p, const char* end, const char* pattern) {
    const unsigned n = (unsigned)strlen(pattern);
    if (n == 0) return p;
    const char first = lowerAscii(pattern[0]);
    for (; end - p >= (long)n; ++p) {
        if (lowerAscii(*p) != first) continue;
        unsigned k = 1;
        while (k < n && lowerAscii(p[k]) == lowerAscii(pattern[k])) ++k;
        if (k == n) return p;
    }
    return nullptr;
}

// Bytes that end a URL in running text. Quotes end it too, so that a URL
// written inside an attribute value never closes the href it is put into.
bool endsUrl(char c) {
    switch (c) {
        case '\t':
        case '\n':
        case '\r':
        case '\0':
        case ' ':
        case '<':
        case '>':
        case '(':
        case ')':
        case '[':
        case ']':
        case '{':
        case '}':
        case '"':
        case '\'': return true;
        default: return false;
    }
}

// The next "http://" or "https://" in [p, end), ignoring case.
const char* findUrlStart(const char* p, const char* end) {
    for (;; ++p) {
        p = findNoCase(p, end, "http");
        if (!p) return nullptr;
        const char* q = p + 4;
        if (q < end && lowerAscii(*q) == 's') ++q;
        if (end - q >= 3 && q[0] == ':' && q[1] == '/' && q[2] == '/') return p;
    }
}

void linkRange(const char* p, const char* end, StringBuffer& out) {
    while (p < end) {
        const char* url = findUrlStart(p, end);
        if (!url) break;
        out.appendN(p, (unsigned)(url - p));
        const char* stop = url;
        while (stop < end && !endsUrl(*stop)) ++stop;
        StringBuffer href;
        href.appendN(url, (unsigned)(stop - url));
        href.encodeXMLSpecial();
        out.append("<a href=\"");
        out.append(href);
        out.append("\">");
        out.appendN(url, (unsigned)(stop - url));
        out.append("</a>");
        p = stop;
    }
    out.appendN(p, (unsigned)(end - p));
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

void StringBuffer::envReplace() {
    StringBuffer out;
    bool replaced = false;
    const char* p = m_str;
    const char* end = m_str + m_length;
    for (;;) {
        const char* open = static_cast<const char*>(memchr(p, '%', (size_t)(end - p)));
        if (!open) break;
        const char* close = static_cast<const char*>(memchr(open + 1, '%', (size_t)(end - open - 1)));
        if (!close) break;
        out.appendN(p, (unsigned)(open - p));
        StringBuffer name;
        name.appendN(open + 1, (unsigned)(close - open - 1));
        if (name.getSize()) lvGetEnv(name.getString(), out);
        replaced = true;
        p = close + 1;
    }
    if (!replaced) return;
    out.appendN(p, (unsigned)(end - p));
    takeSb(out);
}

void StringBuffer::autoLinkUrls2(StringBuffer& text) {
    StringBuffer out;
    linkRange(text.m_str, text.m_str + text.m_length, out);
    text.takeSb(out);
}

void StringBuffer::autoLinkUrls() {
    const char* end = m_str + m_length;
    const char* body = findNoCase(m_str, end, "<body");
    if (!body) return;
    StringBuffer out;
    out.appendN(m_str, (unsigned)(body - m_str));
    const char* p = body;
    while (p < end) {
        const char* anchor = findNoCase(p, end, "<a");
        const char* outsideEnd = anchor ? anchor : end;
        if (outsideEnd > p) linkRange(p, outsideEnd, out);
        if (!anchor) {
            p = end;
            break;
        }
        const char* close = findNoCase(anchor + 2, end, "</a");
        if (!close) {
            out.appendN(anchor, (unsigned)(end - anchor));
            p = end;
            break;
        }
        // The anchor is copied as it stands, through its closing "</a".
        out.appendN(anchor, (unsigned)(close + 3 - anchor));
        p = close + 3;
    }
    takeSb(out);
}

void StringBuffer::pluralize() {
    if (m_length == 0) return;
    const char c = m_str[m_length - 1];
    const char before = m_length > 1 ? m_str[m_length - 2] : '\0';
    if (c == 's') return;
    if (c == 'x' || c == 'z' || (c == 'h' && (before == 'c' || before == 's'))) {
        append("es");
    } else if (c == 'y' && m_length > 1 && !strchr("aeiou", before)) {
        shorten(1);
        append("ies");
    } else if (c == 'f') {
        shorten(1);
        append("ves");
    } else if (c == 'e' && before == 'f') {
        shorten(2);
        append("ves");
    } else {
        appendChar('s');
    }
}

void StringBuffer::unpluralize() {
    if (m_length == 0 || m_str[m_length - 1] != 's') return;
    if (m_length == 1) {
        shorten(1);
        return;
    }
    const char c1 = m_str[m_length - 2];
    if (isDigit(c1) || c1 == 'o' || c1 == 'u' || c1 == 'a' || c1 == 'i') return;
    if (m_length < 4) {
        shorten(1);
        return;
    }
    const char c2 = m_str[m_length - 3];
    const char c3 = m_str[m_length - 4];
    unsigned drop = 1;
    const char* add = nullptr;
    switch (c2) {
        case 'a':
            if (c1 == 's' || equalsIgnoreCase("always")) return;
            break;
        case 'e':
        case 'u':
            if (c1 == 's') return;
            break;
        case 'h':
        case 'x':
            if (c1 == 'e') drop = 2;
            break;
        case 'i':
            if (c1 == 's') return;
            if (c1 == 'e') {
                drop = 3;
                add = "y";
            }
            break;
        case 'o':
            if (c1 == 's' || c1 == 'e') return;
            break;
        case 'v':
            if (c1 == 'e' && !(m_length > 4 && (c3 == 'e' || c3 == 'i' || c3 == 'o'))) {
                drop = 3;
                add = "f";
            }
            break;
        case 'z':
            if (c1 == 'e' && c3 != 'i') drop = 2;
            break;
        default: break;
    }
    shorten(drop);
    if (add) append(add);
}

void StringBuffer::toProperCase() {
    bool wordStart = true;
    for (unsigned i = 0; i < m_length; ++i) {
        const unsigned char b = (unsigned char)m_str[i];
        if (wordStart) {
            if (b < 0x80)
                m_str[i] = (char)toupper(b);
            else if (b >= 0xE0)
                m_str[i] = (char)(b - 0x20);
        }
        wordStart = b == '\t' || b == '\n' || b == ' ' || b == '-';
    }
}
