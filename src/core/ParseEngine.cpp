#include "core/ParseEngine.h"

#include <cstring>

#include "core/DataBuffer.h"
#include "core/lvStr.h"

namespace {

// The end of the text from p: its NUL.
const char* endOf(const char* p) { return p + strlen(p); }

bool inSet(char ch, const char* set) { return ch && strchr(set, ch) != nullptr; }

}  // namespace

ParseEngine::ParseEngine() : m_idx(0), m_pText(nullptr) { reload(); }

ParseEngine::ParseEngine(const char* text) : ParseEngine() { setString(text); }

ParseEngine::ParseEngine(const DataBuffer& bytes) : ParseEngine() {
    m_text.appendN(reinterpret_cast<const char*>(bytes.getData2()), bytes.getSize());
    reload();
}

// ---- Loading ----

void ParseEngine::setString(const char* text) {
    if (text != m_text.getString()) m_text.setString(text);
    m_idx = 0;
    reload();
}

void ParseEngine::setStringSb(const StringBuffer& sb) {
    if (&sb != &m_text) m_text.setString(sb);
    m_idx = 0;
    reload();
}

bool ParseEngine::peAppend(const char* text) {
    if (!text) return false;
    const bool ok = m_text.append(text);
    reload();
    return ok;
}

bool ParseEngine::appendN(const char* bytes, unsigned n) {
    if (!bytes || n == 0) return false;
    const bool ok = m_text.appendN(bytes, n);
    reload();
    return ok;
}

void ParseEngine::eliminateChar(char c) { m_text.eliminateChar(c, m_idx); }

// ---- Single characters ----

char ParseEngine::consumeOneChar() {
    const char ch = *cursor();
    if (ch) ++m_idx;
    return ch;
}

bool ParseEngine::captureChar(StringBuffer& out) {
    const char ch = *cursor();
    if (!ch) return false;
    ++m_idx;
    return out.appendChar(ch);
}

// ---- Skipping ----

void ParseEngine::skipChars(const char* set) {
    if (set) m_idx += static_cast<uint32_t>(strspn(cursor(), set));
}

unsigned ParseEngine::skipUntilNotChar(char c) {
    if (!c) return 0;
    const char* p = cursor();
    while (*p == c) ++p;
    const unsigned n = static_cast<unsigned>(p - cursor());
    m_idx += n;
    return n;
}

void ParseEngine::skipUntilNotChar4(char a, char b, char c, char d) {
    const char* p = cursor();
    while (*p && (*p == a || *p == b || *p == c || *p == d)) ++p;
    moveTo(p);
}

void ParseEngine::skipUntil(const char* set) {
    if (set) m_idx += static_cast<uint32_t>(strcspn(cursor(), set));
}

void ParseEngine::skipUntilChar(char c) {
    const char* p = c ? strchr(cursor(), c) : nullptr;
    moveTo(p ? p : endOf(cursor()));
}

bool ParseEngine::skipUntilChar2(char c, char stop) {
    const char* p = cursor();
    while (*p && *p != c) {
        if (*p == stop) {
            moveTo(p);
            return false;
        }
        ++p;
    }
    moveTo(p);
    return true;
}

bool ParseEngine::skipUntilCloseParen() {
    int depth = 1;
    for (const char* p = cursor(); *p; ++p) {
        if (*p == '(') {
            ++depth;
        } else if (*p == ')' && --depth == 0) {
            moveTo(p);
            return true;
        }
    }
    moveTo(endOf(cursor()));
    return false;
}

bool ParseEngine::lookaheadForChar(char c, const char* stopSet) const {
    for (const char* p = cursor(); *p; ++p) {
        if (stopSet && inSet(*p, stopSet)) return false;
        if (*p == c) return true;
    }
    return false;
}

// ---- Seeking ----

bool ParseEngine::seek(const char* text) {
    const char* p = stristr(cursor(), text);
    if (!p) return false;
    moveTo(p);
    return true;
}

bool ParseEngine::seekAndSkip(const char* text) {
    const char* p = stristr(cursor(), text);
    if (!p) return false;
    moveTo(p + strlen(text));
    return true;
}

bool ParseEngine::seekAndSkipExact(const char* text) {
    if (!text || !*text) return false;
    const char* p = StringBuffer::findCString(cursor(), text);
    if (!p) return false;
    moveTo(p + strlen(text));
    return true;
}

bool ParseEngine::seekAndCopy(const char* text, StringBuffer& out) {
    const char* p = stristr(cursor(), text);
    if (!p) return false;
    return captureUpTo(p + strlen(text), out);
}

// ---- Capturing ----

bool ParseEngine::captureUpTo(const char* p, StringBuffer& out) {
    const char* start = cursor();
    moveTo(p);
    return out.appendN(start, static_cast<unsigned>(p - start));
}

unsigned ParseEngine::captureToNext(const char* set, StringBuffer& out) {
    const size_t n = strcspn(cursor(), set ? set : "");
    if (!out.appendN(cursor(), static_cast<unsigned>(n))) return 0;
    m_idx += static_cast<uint32_t>(n);
    return static_cast<unsigned>(n);
}

bool ParseEngine::captureToNext7(const char* s, StringBuffer& out) {
    const char* p = cursor();
    while (*p && *p != s[0] && *p != s[1] && *p != s[2] && *p != s[3] && *p != s[4] && *p != s[5] && *p != s[6]) ++p;
    return captureUpTo(p, out);
}

bool ParseEngine::captureToNext5(const char* s, StringBuffer& out) {
    const char* p = cursor();
    while (*p && *p != s[0] && *p != s[1] && *p != s[2] && *p != s[3] && *p != s[4]) ++p;
    return captureUpTo(p, out);
}

bool ParseEngine::captureToNext4(const char* s, StringBuffer& out) {
    const char* p = cursor();
    while (*p && *p != s[0] && *p != s[1] && *p != s[2] && *p != s[3]) ++p;
    return captureUpTo(p, out);
}

bool ParseEngine::captureToNext2(const char* s, StringBuffer& out) {
    const char* p = cursor();
    while (*p && *p != s[0] && *p != s[1]) ++p;
    return captureUpTo(p, out);
}

bool ParseEngine::captureToNextChar(char c, StringBuffer& out) {
    const char* p = c ? strchr(cursor(), c) : nullptr;
    return captureUpTo(p ? p : endOf(cursor()), out);
}

bool ParseEngine::captureToNextSkipBackslash(const char* set, StringBuffer& out) {
    const char* start = cursor();
    const char* p = start;
    while (*p && !(set && inSet(*p, set) && !(p > start && p[-1] == '\\'))) ++p;
    return captureUpTo(p, out);
}

bool ParseEngine::captureToNextUnescapedChar(char c, StringBuffer& out) {
    const char* p = cursor();
    while (*p && *p != c) {
        if (*p == '\\' && p[1]) ++p;
        ++p;
    }
    return captureUpTo(p, out);
}

const char* ParseEngine::findUnquoted(char c, bool htmlTag) const {
    char quote = 0;           // the quote of the open section, 0 outside one
    bool afterQuote = false;  // the previous character closed (or was an ignored) quote
    bool inJis = false;       // inside an ISO-2022-JP two-byte run
    for (const char* p = cursor(); *p; ++p) {
        const char ch = *p;
        if (htmlTag && ch == 0x1B) {
            if (p[1] == '$' && p[2] == 'B')
                inJis = true;
            else if (p[1] == '(' && p[2] == 'B')
                inJis = false;
        }
        const bool isQuote = ch == '"' || ch == '\'';
        const bool tracked = !(htmlTag && inJis);
        if (quote) {
            if (ch == quote && tracked) {
                quote = 0;
                afterQuote = true;
            } else {
                afterQuote = false;
            }
            continue;
        }
        if (ch == c) return p;
        if (isQuote && tracked) {
            if (htmlTag && afterQuote) continue;  // stays an ignored quote
            quote = ch;
        }
        afterQuote = false;
    }
    return nullptr;
}

bool ParseEngine::captureToNextUnquotedChar(char c, StringBuffer& out) {
    const char* p = findUnquoted(c, false);
    return p ? captureUpTo(p, out) : captureToNextChar(c, out);
}

bool ParseEngine::captureToEndOfHtmlTag(char c, StringBuffer& out) {
    const char* p = findUnquoted(c, true);
    return p ? captureUpTo(p, out) : captureToNextChar(c, out);
}

bool ParseEngine::captureInteger(int& out) {
    unsigned v = 0;
    const bool ok = captureUint32_t(v);
    out = static_cast<int>(v);
    return ok;
}

bool ParseEngine::captureUint32_t(unsigned& out) {
    out = 0;
    const char* p = cursor();
    if (*p < '0' || *p > '9') return false;
    unsigned v = 0;
    for (; *p >= '0' && *p <= '9'; ++p) v = v * 10u + static_cast<unsigned>(*p - '0');
    out = v;
    moveTo(p);
    return true;
}

bool ParseEngine::seekAndCopyToClosing(char open, char close, int depth, StringBuffer& out) {
    if (depth == 0) return true;
    char block[128];
    unsigned used = 0;
    bool ok = true;
    const char* p = cursor();
    bool closed = false;
    for (; *p; ++p) {
        if (used == sizeof(block)) {
            ok = out.appendN(block, used) && ok;
            used = 0;
        }
        block[used++] = *p;
        if (*p == close) {
            --depth;
        } else if (*p == open) {
            ++depth;
        }
        if (depth == 0) {
            ++p;
            closed = true;
            break;
        }
    }
    ok = out.appendN(block, used) && ok;
    moveTo(p);
    return closed && ok;
}
