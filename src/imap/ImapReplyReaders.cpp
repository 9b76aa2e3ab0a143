#include "imap/ImapReplyReaders.h"

#include <cstring>
#include <vector>

#include "core/DataBuffer.h"
#include "core/ExtPtrArray.h"
#include "core/LogBase.h"
#include "imap/ClsMailboxes.h"
#include "text/Utf7.h"

namespace imapreply {
namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// A cursor over one element; every read stays before end.
struct Cursor {
    const char* p;
    const char* end;
    bool atEnd() const { return p >= end; }
    void skipBlanks() {
        while (p < end && isBlank(*p)) ++p;
    }
    bool consumeNoCase(const char* word) {
        const size_t n = strlen(word);
        if (size_t(end - p) < n || strncasecmp(p, word, n) != 0) return false;
        p += n;
        return true;
    }
    // A quoted string (escapes undone), a literal {n}CRLF and its bytes, or
    // an atom up to a blank or ")". False when none can be read.
    bool readString(StringBuffer& out, bool& wasNil) {
        wasNil = false;
        if (atEnd()) return false;
        if (*p == '"') {
            ++p;
            while (p < end && *p != '"') {
                if (*p == '\\' && p + 1 < end) ++p;
                out.appendChar(*p++);
            }
            if (atEnd()) return false;
            ++p;
            return true;
        }
        if (*p == '{') {
            const char* q = p + 1;
            uint64_t n = 0;
            while (q < end && *q >= '0' && *q <= '9' && n <= 0xFFFFFFFFu) n = n * 10 + unsigned(*q++ - '0');
            if (q == p + 1) return false;
            if (q < end && *q == '+') ++q;
            if (end - q < 3 || q[0] != '}' || q[1] != '\r' || q[2] != '\n') return false;
            q += 3;
            if (n > uint64_t(end - q)) return false;
            out.appendN(q, unsigned(n));
            p = q + n;
            return true;
        }
        const char* start = p;
        while (p < end && !isBlank(*p) && *p != ')' && *p != '(') ++p;
        if (p == start) return false;
        out.appendN(start, unsigned(p - start));
        wasNil = out.equalsIgnoreCase("NIL");
        return true;
    }
};

void splitFlags(const char* p, const char* end, ImapMailbox& out) {
    while (p < end) {
        while (p < end && isBlank(*p)) ++p;
        const char* start = p;
        while (p < end && !isBlank(*p)) ++p;
        if (p > start) {
            StringBuffer flag;
            flag.appendN(start, unsigned(p - start));
            out.addFlag(flag.getString());
        }
    }
}

bool decodeModifiedUtf7(StringBuffer& name) {
    DataBuffer in;
    in.append(name.getString(), name.getSize());
    DataBuffer utf16;
    const bool clean = _lvUtf7::ImapUtf7ToUtf16_xe(in, utf16);
    utf16.appendCharN('\0', 2);
    XString x;
    x.setFromUtf16_xe(utf16.getData2());
    name.setString(x.getUtf8());
    return clean;
}

const char* elementBegin(const StringBuffer* e) { return e ? e->getString() : ""; }
// The end of an element without its final line break.
const char* elementEnd(const StringBuffer* e) {
    if (!e) return "";
    const char* begin = e->getString();
    const char* end = begin + e->getSize();
    while (end > begin && (end[-1] == '\r' || end[-1] == '\n')) --end;
    return end;
}

// The parts of a QUOTA line split at blanks, quoted parts kept whole with
// their quotes.
void splitQuotaParts(const char* p, const char* end, std::vector<StringBuffer>& parts) {
    while (p < end) {
        const char* start = p;
        bool quoted = false;
        while (p < end && (quoted || *p != ' ')) {
            if (*p == '\\' && p + 1 < end) {
                p += 2;
                continue;
            }
            if (*p == '"') quoted = !quoted;
            ++p;
        }
        parts.emplace_back();
        parts.back().appendN(start, unsigned(p - start));
        if (p < end) ++p;
    }
}

// A part as a JSON string: IMAP quoting undone, then escaped for JSON.
void appendJsonText(const StringBuffer* part, StringBuffer& out) {
    StringBuffer text;
    if (part) {
        Cursor c{part->getString(), part->getString() + part->getSize()};
        bool nil = false;
        if (*c.p == '"' && c.readString(text, nil)) {
        } else {
            text.setString(*part);
        }
    }
    text.jsonEscape();
    out.appendChar('"');
    out.append(text);
    out.appendChar('"');
}

bool isNumber(const StringBuffer& s, unsigned maxDigits) {
    return s.getSize() && s.getSize() <= maxDigits && s.isDecimalNumber(false);
}

// A STATUS number is a 32-bit unsigned value.
bool isUint32(const StringBuffer& s) {
    return isNumber(s, 10) && (s.getSize() < 10 || strcmp(s.getString(), "4294967295") <= 0);
}

}  // namespace

bool readListElement(const StringBuffer& element, ImapMailbox& out, StringBuffer& delimiterOut, LogBase& log) {
    Cursor c{element.getString(), element.getString() + element.getSize()};
    if (!c.consumeNoCase("* LIST ") && !c.consumeNoCase("* LSUB ")) return false;
    if (log.m_verboseLogging) log.LogDataSb("listLine", element);
    c.skipBlanks();
    if (!c.atEnd() && *c.p == '(') {
        const char* close = static_cast<const char*>(memchr(c.p, ')', size_t(c.end - c.p)));
        if (!close) return false;
        splitFlags(c.p + 1, close, out);
        c.p = close + 1;
    }
    c.skipBlanks();
    bool nil = false;
    if (!c.readString(delimiterOut, nil)) return false;
    if (nil) delimiterOut.clear();
    c.skipBlanks();
    StringBuffer name;
    if (!c.readString(name, nil)) return false;
    if (name.lastChar() == '/') name.shorten(1);
    if (name.containsChar('&')) {
        if (log.m_verboseLogging) log.LogInfo("Converting from modified utf-7...");
        if (!decodeModifiedUtf7(name)) log.LogDataSb("badModifiedUtf7Name", name);
        if (log.m_verboseLogging) log.LogDataSb("nameAfterConversion", name);
    }
    out.name.setString(name);
    return true;
}

bool statusXml(const ExtPtrArraySb& elements, StringBuffer& out, LogBase& log) {
    out.setString("<status");
    bool ok = true;
    for (int i = 0; i < elements.getSize(); ++i) {
        const StringBuffer* e = elements.sbAt(i);
        Cursor c{elementBegin(e), elementEnd(e)};
        if (!c.consumeNoCase("* STATUS ")) continue;
        c.skipBlanks();
        StringBuffer mailbox;
        bool nil = false;
        c.readString(mailbox, nil);
        c.skipBlanks();
        if (c.atEnd() || *c.p != '(') {
            log.LogError("unexpected response.");
            log.LogDataSb("responseLine", *e);
            ok = false;
            continue;
        }
        // Pairs of an item name and its number, up to ")".
        struct Item {
            const char* name;
            StringBuffer value;
        } items[] = {{"MESSAGES", {}}, {"RECENT", {}}, {"UIDNEXT", {}}, {"UIDVALIDITY", {}}, {"UNSEEN", {}}};
        ++c.p;
        while (!c.atEnd() && *c.p != ')') {
            c.skipBlanks();
            StringBuffer key;
            StringBuffer value;
            if (!c.readString(key, nil)) break;
            c.skipBlanks();
            if (!c.readString(value, nil)) break;
            for (Item& it : items)
                if (key.equalsIgnoreCase(it.name) && isUint32(value)) it.value.setString(value);
            c.skipBlanks();
        }
        for (const Item& it : items) {
            if (!it.value.getSize()) continue;
            StringBuffer attr(it.name);
            attr.toLowerCase();
            out.appendChar(' ');
            out.append(attr);
            out.append("=\"");
            out.append(it.value);
            out.appendChar('"');
        }
        break;
    }
    out.append(" />");
    if (!ok) out.clear();
    return ok;
}

void quotaJson(const ExtPtrArraySb& elements, StringBuffer& out) {
    out.setString("{");
    bool first = true;
    for (int i = 0; i < elements.getSize(); ++i) {
        const StringBuffer* e = elements.sbAt(i);
        if (!e || !e->beginsWith("* QUOTA")) continue;
        std::vector<StringBuffer> parts;
        splitQuotaParts(e->getString() + 2, elementEnd(e), parts);
        if (parts.size() < 3) continue;
        if (!first) out.appendChar(',');
        first = false;
        StringBuffer word(parts[0]);
        word.jsonEscape();
        out.appendChar('"');
        out.append(word);
        out.append("\":{");
        if (parts[0].equals("QUOTAROOT")) {
            out.append("\"mailbox\":");
            appendJsonText(&parts[1], out);
            out.append(",\"root\":");
            appendJsonText(parts.size() > 2 ? &parts[2] : nullptr, out);
        } else if (parts[0].equals("QUOTA") && parts.size() >= 5) {
            StringBuffer resource(parts[2]);
            StringBuffer used(parts[3]);
            StringBuffer limit(parts[4]);
            if (resource.beginsWith("(")) resource.removeChunk(0, 1);
            if (limit.lastChar() == ')') limit.shorten(1);
            if (isNumber(used, 20) && isNumber(limit, 20)) {
                out.append("\"root\":");
                appendJsonText(&parts[1], out);
                out.append(",\"resource\":");
                appendJsonText(&resource, out);
                out.append(",\"used\":");
                out.append(used);
                out.append(",\"max\":");
                out.append(limit);
            }
        }
        out.appendChar('}');
    }
    out.appendChar('}');
}

bool threadJson(const ExtPtrArraySb& elements, StringBuffer& out, LogBase& log) {
    out.setString("{\"threads\":[");
    // One entry per open array: whether it already has an element. The
    // outermost entry is the threads array itself.
    std::vector<bool> open{false};
    bool ok = true;
    for (int i = 0; i < elements.getSize() && ok; ++i) {
        const StringBuffer* e = elements.sbAt(i);
        Cursor c{elementBegin(e), elementEnd(e)};
        if (!c.consumeNoCase("* THREAD")) continue;
        while (!c.atEnd() && ok) {
            const char ch = *c.p;
            if (isBlank(ch)) {
                ++c.p;
            } else if (ch == '(') {
                if (open.back()) out.appendChar(',');
                open.back() = true;
                out.appendChar('[');
                open.push_back(false);
                ++c.p;
            } else if (ch == ')') {
                if (open.size() < 2) {
                    log.LogError("Unbalanced ')' in the THREAD response.");
                    ok = false;
                    break;
                }
                out.appendChar(']');
                open.pop_back();
                ++c.p;
            } else if (ch >= '0' && ch <= '9' && open.size() >= 2) {
                const char* start = c.p;
                while (!c.atEnd() && *c.p >= '0' && *c.p <= '9') ++c.p;
                if (c.p - start > 10 || (!c.atEnd() && !isBlank(*c.p) && *c.p != ')' && *c.p != '(')) {
                    log.LogError("A THREAD item is not a message number.");
                    ok = false;
                    break;
                }
                if (open.back()) out.appendChar(',');
                open.back() = true;
                out.appendN(start, unsigned(c.p - start));
            } else {
                log.LogError("A THREAD item is not a message number.");
                ok = false;
            }
        }
    }
    if (open.size() > 1) {
        if (ok) log.LogError("Unexpected end of string.");
        ok = false;
    }
    for (size_t k = 1; k < open.size(); ++k) out.appendChar(']');
    out.append("]}");
    return ok;
}

}  // namespace imapreply
