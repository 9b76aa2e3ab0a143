#include "email/_lvHtml.h"

#include <cstring>
#include <initializer_list>

#include "core/lvStr.h"

namespace {

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'z') return c - 'a' + 10;
    if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
    return 0;
}

// The first character at or after from that is in set, or the end.
const char* findAny(const char* from, const char* set) {
    const size_t n = strcspn(from, set);
    return from + n;
}

}  // namespace

void _lvHtml::setHtmlN(const char* bytes, unsigned n) {
    m_html.clear();
    m_html.appendN(bytes, n);
}

void _lvHtml::hexDecodeString(StringBuffer& text) {
    StringBuffer out;
    const char* p = text.getString();
    const char* end = p + text.getSize();
    while (p < end) {
        const char c = *p;
        if (c == '%') {
            if (p + 1 == end) break;  // a '%' at the very end is dropped
            // Two characters, the first no higher than '7': one byte.
            if (p + 2 < end && static_cast<unsigned char>(p[1]) <= '7') {
                out.appendChar(static_cast<char>((16 * static_cast<unsigned char>(p[1]) + hexValue(p[2])) & 0xFF));
                p += 3;
                continue;
            }
            out.appendChar('%');
            ++p;
            continue;
        }
        if (c == '&' && p + 1 < end && p[1] == '#' && p + 2 < end && p[2] >= '0' && p[2] <= '9') {
            unsigned value = 0;
            const char* d = p + 2;
            while (d < end && *d >= '0' && *d <= '9') value = (value * 10 + unsigned(*d++ - '0')) & 0xFFFF;
            out.appendChar(static_cast<char>(value & 0xFF));
            p = d < end ? d + 1 : d;  // the ';' (or whatever ends the digits) goes
            continue;
        }
        out.appendChar(c);
        ++p;
    }
    text.setString(out);
}

void _lvHtml::removeComments() {
    StringBuffer out;
    const char* p = m_html.getString();
    while (const char* open = strstr(p, "<!")) {
        out.appendN(p, unsigned(open - p));
        const char* close = strchr(open + 2, '>');
        if (!close) {
            p = nullptr;
            break;
        }
        p = close + 1;
    }
    if (p) out.append(p);
    m_html.setString(out);
}

void _lvHtml::unSpam() {
    removeComments();
    StringBuffer out;
    const char* p = m_html.getString();
    for (;;) {
        const char* a = p;
        while ((a = strchr(a, '<')) && !lvStrEqualsIgnoreCaseN(a, "<a ", 3)) ++a;
        if (!a) break;
        const char* tagStart = a + 3;
        const char* close = strchr(tagStart, '>');
        out.appendN(p, unsigned(tagStart - p));
        if (!close) {
            p = tagStart;
            break;
        }
        StringBuffer tag;
        tag.appendN(tagStart, unsigned(close + 1 - tagStart));
        hexDecodeString(tag);
        out.append(tag);
        p = close + 1;
    }
    out.append(p);
    m_html.setString(out);
}

void _lvHtml::getHyperlinkUrls2(ExtPtrArraySb& out) const {
    StringBuffer lower(m_html);
    lower.toLowerCase();
    const char* text = lower.getString();
    for (const char* scheme : {"http://", "https://"}) {
        const size_t schemeLen = strlen(scheme);
        for (const char* at = strstr(text, scheme); at; at = strstr(at + schemeLen, scheme)) {
            const char* start = at + schemeLen;
            StringBuffer host;
            if (at > text && at[-1] == '"') {
                const char* stop = findAny(start, "\">");
                host.appendN(start, unsigned(stop - start));
                if (const char* user = strchr(host.getString(), '@')) {
                    StringBuffer rest(user + 1);
                    host.setString(rest);
                }
                const char* cut = findAny(host.getString(), "/+?&%)\\");
                host.shorten(host.getSize() - unsigned(cut - host.getString()));
            } else {
                const char* stop = findAny(start, "\"><) \t\n\r,;/'+]");
                host.appendN(start, unsigned(stop - start));
            }
            hexDecodeString(host);
            if (host.getSize() == 0 || !host.containsChar('.')) continue;
            StringBuffer* link = StringBuffer::createNewSB(scheme);
            if (!link) return;
            link->append(host);
            out.appendSb(link);
        }
    }
}
