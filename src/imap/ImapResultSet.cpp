#include "imap/ImapResultSet.h"

#include <cstring>

#include "core/LogBase.h"
#include "core/StringPair.h"
#include "text/ContentCoding.h"

using imapsyntax::isWs;

namespace {

const char* skipWs(const char* p) {
    while (*p && isWs(*p)) ++p;
    return p;
}

// An unsigned decimal of at most 4294967295 at p; false without digits or
// on overflow.
bool readUint32(const char*& p, const char* end, uint32_t& out) {
    uint64_t v = 0;
    const char* q = p;
    while (q < end && *q >= '0' && *q <= '9') {
        v = v * 10 + unsigned(*q - '0');
        if (v > 0xFFFFFFFFu) return false;
        ++q;
    }
    if (q == p) return false;
    p = q;
    out = uint32_t(v);
    return true;
}

}  // namespace

// ---- ImapFlags ----

int ImapFlags::find(const char* name) const {
    if (!name) return -1;
    for (int i = 0; i < m_names.getSize(); ++i) {
        const StringBuffer* n = m_names.sbAt(i);
        if (n && n->equalsIgnoreCase(name)) return i;
    }
    return -1;
}

void ImapFlags::setFlag(const char* name) {
    if (name && find(name) < 0) m_names.appendString(name);
}

void ImapFlags::clearFlag(const char* name) {
    const int i = find(name);
    if (i < 0) return;
    delete m_names.removeAt(i);
}

void ImapFlags::setFlags(const char* text) {
    clearImapFlags();
    if (!text || !*text) return;
    const char* start = text;
    for (const char* p = text;; ++p) {
        if (*p == ' ' || *p == '\0') {
            StringBuffer* piece = StringBuffer::createNewSB();
            if (!piece) return;
            piece->appendN(start, unsigned(p - start));
            m_names.appendSb(piece);
            if (!*p) return;
            start = p + 1;
        }
    }
}

bool ImapFlags::isFlagSet(const char* name) const { return find(name) >= 0; }

void ImapFlags::getAllFlags(StringBuffer& out) const {
    for (int i = 0; i < m_names.getSize(); ++i) {
        if (i) out.appendChar(' ');
        if (const StringBuffer* n = m_names.sbAt(i)) out.append(*n);
    }
}

// ---- ImapResultSet ----

void ImapResultSet::toStringBuffer(StringBuffer& out) const {
    for (int i = 0; i < m_lines.getSize(); ++i)
        if (const StringBuffer* l = m_lines.sbAt(i)) out.append(*l);
}

const StringBuffer* ImapResultSet::getStatusLine(int& index, LogBase& /*log*/) const {
    if (index < 0) return nullptr;
    const int n = m_lines.getSize();
    for (int i = index; i < n; ++i) {
        const StringBuffer* l = m_lines.sbAt(i);
        if (l && m_tag.getSize() && l->beginsWithN(m_tag.getString(), m_tag.getSize())) {
            index = i + 1 < n ? i + 1 : -1;
            return l;
        }
    }
    index = -1;
    return nullptr;
}

bool ImapResultSet::isOK(bool logTaggedLines, LogBase& log) const {
    LogContextExitor ctx(log, "isOK");
    if (m_tag.getSize() == 0) {
        log.LogError("Internal Error: tag not set for IMAP result set.");
        return false;
    }
    int index = 0;
    for (;;) {
        const StringBuffer* line = getStatusLine(index, log);
        if (!line) {
            log.LogDataLong("NoLineAtIndex", index);
            return false;
        }
        if (logTaggedLines) log.LogDataTrimmed("serverResponse", *line);
        if (line->getSize() >= m_tag.getSize() + 3) {
            const char* p = line->getString() + m_tag.getSize();
            while (*p == ' ') ++p;
            if (p[0] == 'O' && p[1] == 'K') return true;
        }
        if (index < 0) return false;
    }
}

bool ImapResultSet::hasUntaggedNO() const {
    for (int i = 0; i < m_lines.getSize(); ++i) {
        const StringBuffer* l = m_lines.sbAt(i);
        if (l && l->beginsWith("* NO ")) return true;
    }
    return false;
}

bool ImapResultSet::getFlagsStrFromRaw(const char* text, StringBuffer& out) {
    out.clear();
    if (!text) return false;
    const char* start = strstr(text, "FLAGS (");
    if (!start) return false;
    start += 7;
    const char* close = strchr(start, ')');
    if (!close) return false;
    out.appendN(start, unsigned(close - start));
    return true;
}

bool ImapResultSet::getFlagsStr(StringBuffer& out) const {
    out.clear();
    if (!m_command.equals("FETCH")) return false;
    // Only the FLAGS item of FETCH data counts: message text inside a
    // literal may hold the same words.
    for (int i = 0; i < m_lines.getSize(); ++i) {
        const StringBuffer* l = m_lines.sbAt(i);
        if (!l) continue;
        bool found = false;
        forEachFetchItem(*l, [&](const char* name, unsigned len, const char* v, const char* vEnd) {
            if (found || len != 5 || strncmp(name, "FLAGS", 5) != 0 || *v != '(') return;
            out.appendN(v + 1, unsigned(vEnd - v - 2));
            found = true;
        });
        if (found) return true;
    }
    return false;
}

bool ImapResultSet::getFlags(ImapFlags& flags) const {
    flags.clearImapFlags();
    StringBuffer text;
    getFlagsStr(text);
    flags.setFlags(text.getString());
    return true;
}

void ImapResultSet::parseInts(const char* text, std::vector<uint32_t>& out) {
    if (!text) return;
    const char* p = text;
    const char* end = text + strlen(text);
    for (;;) {
        while (*p == ' ') ++p;
        if (!*p) return;
        if (*p == '+') ++p;
        uint32_t v = 0;
        if (!readUint32(p, end, v) || v == 0) return;
        out.push_back(v);
        while (*p && *p != ' ') {
            if (*p < '0' || *p > '9') return;
            ++p;
        }
    }
}

void ImapResultSet::getSearchMessageSet(std::vector<uint32_t>& out, LogBase& log) const {
    LogContextExitor ctx(log, "getSearchMessageSet");
    if (!m_command.equals("SEARCH") && !m_command.equals("SORT")) return;
    for (int i = 0; i < m_lines.getSize(); ++i) {
        const StringBuffer* l = m_lines.sbAt(i);
        if (!l || l->charAt(0) != '*') continue;
        const char* p = l->getString() + 1;
        while (*p == ' ') ++p;
        if (strncmp(p, "SEARCH", 6) == 0 && (p[6] == ' ' || p[6] == '\r' || !p[6]))
            parseInts(p[6] ? p + 7 : p + 6, out);
        else if (strncmp(p, "SORT", 4) == 0 && (p[4] == ' ' || p[4] == '\r' || !p[4]))
            parseInts(p[4] ? p + 5 : p + 4, out);
    }
}

void ImapResultSet::getFetchUidsMessageSet(std::vector<uint32_t>& out) const {
    for (int i = 0; i < m_lines.getSize(); ++i) {
        const StringBuffer* l = m_lines.sbAt(i);
        if (!l) continue;
        bool found = false;
        forEachFetchItem(*l, [&](const char* name, unsigned len, const char* v, const char* vEnd) {
            uint32_t uid = 0;
            if (found || len != 3 || strncmp(name, "UID", 3) != 0 || !readUint32(v, vEnd, uid)) return;
            out.push_back(uid);
            found = true;
        });
    }
}

// ---- tokenisers ----

const char* imapsyntax::fetchListStart(const char* p, const char* end) {
    if (end - p < 2 || p[0] != '*' || p[1] != ' ') return nullptr;
    p += 2;
    uint32_t n = 0;
    if (!readUint32(p, end, n)) return nullptr;
    if (end - p < 8 || memcmp(p, " FETCH (", 8) != 0) return nullptr;
    return p + 8;
}

const char* ImapResultSet::skipValue(const char* p, const char* end) {
    if (p >= end) return nullptr;
    if (*p == '"') {
        for (++p; p < end; ++p) {
            if (*p == '\\') {
                if (++p >= end) return nullptr;
            } else if (*p == '"') {
                return p + 1;
            } else if (*p == '\r' || *p == '\n') {
                return nullptr;
            }
        }
        return nullptr;
    }
    if (*p == '{') {
        const char* q = p + 1;
        uint32_t n = 0;
        if (!readUint32(q, end, n)) return nullptr;
        if (q < end && *q == '+') ++q;
        if (end - q < 3 || q[0] != '}' || q[1] != '\r' || q[2] != '\n') return nullptr;
        q += 3;
        if (uint64_t(end - q) < n) return nullptr;
        return q + n;
    }
    if (*p == '(') {
        ++p;
        for (;;) {
            while (p < end && isWs(*p)) ++p;
            if (p >= end) return nullptr;
            if (*p == ')') return p + 1;
            p = skipValue(p, end);
            if (!p) return nullptr;
        }
    }
    // An atom or number; brackets (section specifiers) stay in it.
    const char* start = p;
    int depth = 0;
    while (p < end && (depth || (!isWs(*p) && *p != ')' && *p != '('))) {
        if (*p == '[') ++depth;
        if (*p == ']' && depth) --depth;
        ++p;
    }
    return p == start ? nullptr : p;
}

const char* ImapResultSet::captureString(const char* p, StringBuffer& out) {
    if (!p) return nullptr;
    if (!*p) return p;
    p = skipWs(p);
    switch (*p) {
        case '"': return captureQuotedString(p, out);
        case '{': return captureLiteral(p, out);
        case ')':
        case '\0': return p;
        default: break;
    }
    const char* start = p;
    while (*p && !isWs(*p) && *p != ')') ++p;
    out.appendN(start, unsigned(p - start));
    return p;
}

const char* ImapResultSet::captureQuotedString(const char* p, StringBuffer& out) {
    if (!p) return nullptr;
    if (p[0] == '"' && p[1] == '"') return p + 2;
    if (*p == '"') ++p;
    if (p[0] == '=' && p[1] == '?') {
        const char* close = strstr(p + 2, "?=");
        if (close) {
            const char* wordEnd = close + 2;
            if (!memchr(p, ' ', size_t(wordEnd - p))) {
                out.appendN(p, unsigned(wordEnd - p));
                p = wordEnd;
                if (*p == '"') return p + 1;
            }
        }
    }
    while (*p && *p != '"') {
        if (*p == '\\') {
            ++p;
            if (!*p) return p;
        }
        out.appendChar(*p);
        ++p;
    }
    return *p == '"' ? p + 1 : p;
}

const char* ImapResultSet::captureLiteral(const char* p, StringBuffer& out) {
    if (!p) return nullptr;
    p = skipWs(p);
    if (*p != '{') return nullptr;
    const char* close = strchr(p + 1, '}');
    if (!close || close - p > 14 || close[1] != '\r' || close[2] != '\n') return nullptr;
    const char* q = p + 1;
    uint32_t n = 0;
    if (!readUint32(q, close, n) || q != close) return nullptr;
    const char* data = close + 3;
    // The bytes must be there: the text ends at its first NUL.
    if (n && (!*data || memchr(data, '\0', n) != nullptr)) return nullptr;
    out.appendN(data, n);
    return data + n;
}

const char* ImapResultSet::captureParenList(const char* p, ExtPtrArray& pairs, LogBase& log) {
    LogContextExitor ctx(log, "captureParenList");
    auto fail = [&log](int code) -> const char* {
        log.LogDataLong("parseParenListError", code);
        return nullptr;
    };
    if (!p) return nullptr;
    p = skipWs(p);
    if (strncmp(p, "NIL ", 4) == 0) return p + 4;
    if (*p == 'N') return fail(1);
    if (*p != '(') return fail(2);
    p = skipWs(p + 1);
    if (*p == ')') return p + 1;
    StringBuffer charset;
    for (;;) {
        if (*p != '"') return fail(3);
        StringBuffer key;
        StringBuffer value;
        p = captureString(p, key);
        if (!p) return fail(4);
        if (!*p) return fail(5);
        p = skipWs(p);
        if (!*p) return fail(7);
        p = captureString(p, value);
        if (!p) return fail(6);
        if (!*p) return fail(7);
        if (key.lastChar() == '*') {
            StringBuffer decoded;
            StringBuffer named;
            ContentCoding::decodeStarEncoded(value, charset.getSize() ? charset.getString() : nullptr, decoded, named,
                                             log);
            if (!charset.getSize() && named.getSize()) charset.setString(named);
            value.setString(decoded);
        }
        if (log.m_verboseLogging) log.LogDataSb(key.getString(), value);
        LumvekObject* pair = StringPair::createNewObject2(key.getString(), value.getString());
        if (!pair) return nullptr;
        pairs.appendObject(pair);
        p = skipWs(p);
        if (*p == ')') return p + 1;
    }
}
