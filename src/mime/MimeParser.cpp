#include "mime/MimeParser.h"

#include <cstring>
#include <strings.h>

#include "core/DataBuffer.h"
#include "core/ExtPtrArray.h"
#include "core/StringBuffer.h"

namespace {

bool isSpaceTab(char c) { return c == ' ' || c == '\t'; }
bool isLineBreak(char c) { return c == '\r' || c == '\n'; }
bool isFws(char c) { return isSpaceTab(c) || isLineBreak(c); }

// The end of the header: the first CRLF CRLF, else the first LF LF, else
// the end of the text.
const char* headerLimit(const char* text) {
    if (const char* e = strstr(text, "\r\n\r\n")) return e;
    if (const char* e = strstr(text, "\n\n")) return e;
    return text + strlen(text);
}

bool nameAt(const char* p, const char* name, size_t n) { return strncasecmp(p, name, n) == 0 && p[n] == ':'; }

// The start of the next field named name after `after` (null: from the
// beginning), a match starting before limit: the name at the very start of
// the text, or right after a line feed.
const char* nextMatch(const char* text, const char* limit, const char* name, const char* after) {
    const size_t n = strlen(name);
    if (!n) return nullptr;
    if (!after && text < limit && nameAt(text, name, n)) return text;
    const char* p = after ? after : text;
    while (p < limit) {
        const char* lf = static_cast<const char*>(memchr(p, '\n', static_cast<size_t>(limit - p)));
        if (!lf) return nullptr;
        if (nameAt(lf + 1, name, n)) return lf + 1;
        p = lf + 1;
    }
    return nullptr;
}

// Appends text[0, n) with tabs, CRs and LFs as spaces and every run of
// spaces as one.
void appendSqueezed(const char* text, size_t n, DataBuffer& out) {
    bool inSpace = false;
    for (size_t i = 0; i < n; ++i) {
        const char c = isFws(text[i]) ? ' ' : text[i];
        if (c == ' ' && inSpace) continue;
        inSpace = c == ' ';
        out.appendChar(static_cast<unsigned char>(c));
    }
}

}  // namespace

void MimeParser::getFieldValue(const char* fieldText, StringBuffer& out) {
    if (!fieldText) return;
    const char* colon = strchr(fieldText, ':');
    if (!colon) return;
    const char* v = colon + 1;
    if (*v == ' ') ++v;
    const char* e = v;
    while (*e) {
        if (*e++ == '\n' && !isSpaceTab(*e)) break;
    }
    if (e > v) out.appendN(v, static_cast<unsigned>(e - v));
}

bool MimeParser::getHeaderField(const char* text, const char* name, StringBuffer& out) {
    if (!text || !name) return false;
    const char* m = nextMatch(text, text + strlen(text), name, nullptr);
    if (!m) return false;
    getFieldValue(m, out);
    return true;
}

bool MimeParser::getNthHeaderField(int index, const char* text, const char* name, StringBuffer& out) {
    if (!text || !name || index < 0) return false;
    const char* limit = headerLimit(text);
    const char* m = nullptr;
    for (int i = 0; i <= index; ++i)
        if (!(m = nextMatch(text, limit, name, m))) return false;
    getFieldValue(m, out);
    return true;
}

int MimeParser::getHeaderFieldCount(const char* text, const char* name) {
    if (!text || !name) return 0;
    const char* limit = headerLimit(text);
    int count = 0;
    for (const char* m = nextMatch(text, limit, name, nullptr); m; m = nextMatch(text, limit, name, m)) ++count;
    return count;
}

bool MimeParser::getFullExactHeaderField(bool first, const char* text, const char* name, StringBuffer& out) {
    if (!text || !name) return false;
    const char* end = strstr(text, "\r\n\r\n");
    const size_t n = strlen(name);
    const char* found = nullptr;
    if (!end) {
        if (n && nameAt(text, name, n)) found = text;
    } else {
        for (const char* m = nextMatch(text, end, name, nullptr); m; m = nextMatch(text, end, name, m)) {
            found = m;
            if (first) break;
        }
    }
    if (!found) return false;
    out.appendN(found, static_cast<unsigned>(n));
    out.appendChar(':');
    if (found[n + 1] == ' ') out.appendChar(' ');
    getFieldValue(found, out);
    return true;
}

bool MimeParser::getHeaderFieldNames(const char* text, StringBuffer& out) {
    if (!text || !strstr(text, "\r\n\r\n")) return false;
    const char* p = text;
    while (*p && !isLineBreak(*p)) {
        const char* colon = strchr(p, ':');
        if (!colon || memchr(p, '\r', static_cast<size_t>(colon - p)) ||
            memchr(p, '\n', static_cast<size_t>(colon - p)))
            break;
        out.appendN(p, static_cast<unsigned>(colon + 1 - p));
        // The field ends at the CRLF that no space or tab continues.
        const char* q = colon + 1;
        const char* crlf = nullptr;
        while ((crlf = strstr(q, "\r\n")) && isSpaceTab(crlf[2])) q = crlf + 2;
        if (!crlf) break;
        p = crlf + 2;
    }
    if (out.lastChar() == ':') out.shorten(1);
    return true;
}

bool MimeParser::getSubField(const char* text, const char* name, StringBuffer& out) {
    if (!text || !name) return false;
    const size_t n = strlen(name);
    const char* p = text;
    while (*p) {
        const char* tag = p;
        while (*p && *p != '=') {
            if (isFws(*p) || *p == ';') tag = p + 1;
            ++p;
        }
        if (!*p) return false;
        const bool match = static_cast<size_t>(p - tag) == n && strncasecmp(tag, name, n) == 0;
        ++p;
        while (isFws(*p)) ++p;
        const char* value = p;
        const char* valueEnd;
        if (*p == '"') {
            value = p + 1;
            const char* q = strchr(value, '"');
            valueEnd = q ? q : value + strlen(value);
        } else {
            const char* q = strchr(value, ';');
            valueEnd = q ? q : value + strlen(value);
        }
        if (match) {
            out.appendN(value, static_cast<unsigned>(valueEnd - value));
            return true;
        }
        const char* semi = strchr(valueEnd, ';');
        if (!semi) return false;
        p = semi + 1;
    }
    return false;
}

bool MimeParser::getEntireAfterHeader(const char* text, unsigned n, DataBuffer& out) {
    if (!text || n < 5) return false;
    for (unsigned i = 0; i + 4 < n; ++i) {
        if (text[i] == '\0') {
            out.append(text + i + 4, n - i - 4);
            return true;
        }
        if (memcmp(text + i, "\r\n\r\n", 4) == 0) {
            out.append(text + i + 4, n - i - 4);
            return true;
        }
    }
    return false;
}

void MimeParser::splitHeaderFields(const char* text, ExtPtrArraySb& list) {
    if (!text) return;
    const char* p = text;
    while (*p && !isLineBreak(*p)) {
        const char* start = p;
        for (;;) {
            const char* lf = strchr(p, '\n');
            if (!lf) return;  // a last line without its line feed is not a field
            p = lf + 1;
            if (!isSpaceTab(*p)) break;
        }
        StringBuffer* field = StringBuffer::createNewSB_exact(start, static_cast<unsigned>(p - start));
        if (!field) return;
        list.appendSb(field);
    }
}

void MimeParser::unfoldMimeHeader(StringBuffer& buffer) {
    const char* s = buffer.getString();
    const unsigned n = buffer.getSize();
    StringBuffer out;
    for (unsigned i = 0; i < n; ++i) {
        if (isLineBreak(s[i]) && i + 1 < n && isSpaceTab(s[i + 1])) {
            // The break before it (CR of a CRLF, or a second break) goes too;
            // it was written, since only a following space removes a break.
            if (i > 0 && isLineBreak(s[i - 1])) out.shorten(1);
            continue;
        }
        out.appendChar(s[i]);
    }
    buffer.takeSb(out);
}

void MimeParser::dkimNoFws(StringBuffer& buffer) { buffer.removeFws(); }

bool MimeParser::dkimSimpleBodyCanon(const unsigned char* data, unsigned n, unsigned& count) {
    count = 0;
    if (!data) return true;
    while (n - count >= 4 && memcmp(data + n - count - 4, "\r\n\r\n", 4) == 0) count += 2;
    return true;
}

bool MimeParser::dkimRelaxedBodyCanon(const char* text, unsigned n, DataBuffer& out) {
    if (!text) return false;
    DataBuffer result;
    const char* p = text;
    const char* end = text + n;
    while (p < end) {
        const char* lf = static_cast<const char*>(memchr(p, '\n', static_cast<size_t>(end - p)));
        // RFC 6376 section 3.4.4: a last line without its line end is
        // reduced like any other and gets a CRLF.
        const char* lineEnd = lf ? lf : end;
        const bool crlf = !lf || (lf > p && lf[-1] == '\r');
        const char* e = lf && crlf ? lf - 1 : lineEnd;
        // Squeezed first, then trimmed: a lone CR turned space must not be
        // left at the line end.
        const unsigned start = result.getSize();
        appendSqueezed(p, static_cast<size_t>(e - p), result);
        while (result.getSize() > start && result.getData2()[result.getSize() - 1] == ' ') result.shorten(1);
        if (crlf)
            result.append("\r\n", 2);
        else
            result.appendChar('\n');
        p = lineEnd + (lf ? 1 : 0);
    }
    unsigned cut = 0;
    dkimSimpleBodyCanon(result.getData2(), result.getSize(), cut);
    result.shorten(cut);
    // Empty lines at the end are ignored: a body of nothing else is empty.
    if (result.getSize() == 2 && memcmp(result.getData2(), "\r\n", 2) == 0) result.clear();
    return out.append(result);
}

bool MimeParser::dkimRelaxedHeaderCanon2(StringBuffer& field) {
    {
        char* s = const_cast<char*>(field.getString());
        for (unsigned i = 0; i < field.getSize() && s[i] != ':'; ++i) {
            const unsigned char c = static_cast<unsigned char>(s[i]);
            if (c >= 'A' && c <= 'Z')
                s[i] = static_cast<char>(c + 0x20);
            else if (c >= 0xC0 && c <= 0xDF)
                s[i] = static_cast<char>(c + 0x20);
        }
    }
    unfoldMimeHeader(field);
    DataBuffer squeezed;
    appendSqueezed(field.getString(), field.getSize(), squeezed);
    unsigned len = squeezed.getSize();
    const char* s = reinterpret_cast<const char*>(squeezed.getData2());
    while (len && s[len - 1] == ' ') --len;
    StringBuffer out;
    const char* colon = static_cast<const char*>(memchr(s, ':', len));
    if (!colon) {
        out.appendN(s, len);
    } else {
        const char* before = colon;
        while (before > s && isSpaceTab(before[-1])) --before;
        out.appendN(s, static_cast<unsigned>(before - s));
        out.appendChar(':');
        const char* after = colon + 1;
        const char* end = s + len;
        while (after < end && isSpaceTab(*after)) ++after;
        out.appendN(after, static_cast<unsigned>(end - after));
    }
    out.append("\r\n");
    field.takeSb(out);
    return true;
}

bool MimeParser::dkimRelaxedHeaderCanon(const char* header, StringBuffer& out) {
    if (!header) return true;
    ExtPtrArraySb fields;
    splitHeaderFields(header, fields);
    for (int i = 0; i < fields.getSize(); ++i) {
        StringBuffer* f = fields.sbAt(i);
        if (!f) continue;
        dkimRelaxedHeaderCanon2(*f);
        out.append(*f);
    }
    fields.removeAllSbs();
    return true;
}
