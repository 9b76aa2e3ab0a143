#include "mime/_lvEmailAddress.h"

#include <new>

#include "core/DataBuffer.h"
#include "core/LogBase.h"
#include "mime/_lvContentType.h"
#include "text/CharsetNaming.h"
#include "text/ContentCoding.h"
#include "text/EncodingConvert.h"

_lvEmailAddress* _lvEmailAddress::createNewObject() { return new (std::nothrow) _lvEmailAddress(); }

void _lvEmailAddress::clearEmailAddress() {
    if (!isValidLumvekObject()) return;
    m_friendlyName.clear();
    m_address.clear();
}

void _lvEmailAddress::copyEmailAddress(const _lvEmailAddress& other) {
    if (!isValidLumvekObject() || &other == this) return;
    m_friendlyName.setString(other.m_friendlyName);
    m_address.setString(other.m_address);
}

bool _lvEmailAddress::replaceString(const char* pattern, const char* replacement) {
    if (!isValidLumvekObject() || !pattern || !*pattern) return false;
    const char* repl = replacement ? replacement : "";
    const int a = m_address.replaceAllOccurances(pattern, repl);
    const int b = m_friendlyName.replaceAllOccurances(pattern, repl);
    return a > 0 || b > 0;
}

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

bool endsWord(char c) { return c == 0 || isBlank(c) || c == '<' || c == '>' || c == '"' || c == ',' || c == ';'; }

const char* const kX400Attributes[] = {"/PN=", "/C=", "/O=", "/OU=", "/G=", "/I=", "/S=", "/ADMD=", "/PRMD="};

bool beginsWithX400(const StringBuffer& token) {
    for (const char* a : kX400Attributes)
        if (token.beginsWith(a)) return true;
    return false;
}

bool addressLike(const StringBuffer& word) {
    return word.containsChar('@') || word.containsSubstring("CN=") || word.containsSubstring("PN=");
}

unsigned countChar(const StringBuffer& s, char c) { return s.countCharOccurances(c); }

}  // namespace

int _lvEmailAddress::parseNextToken(const char*& cursor, StringBuffer& out, LogBase&) {
    out.clear();
    const char* p = cursor;
    while (isBlank(*p)) ++p;
    if (!*p) {
        cursor = p;
        return kEnd;
    }
    switch (*p) {
        case '<': cursor = p + 1; return kOpenAngle;
        case '>': cursor = p + 1; return kCloseAngle;
        case ',':
        case ';': cursor = p + 1; return kSeparator;
        default: break;
    }
    if (*p == '"') {
        ++p;
        while (*p && *p != '"') {
            if (*p == '\\') {
                if (!p[1]) break;
                ++p;
            }
            out.appendChar(*p++);
        }
        if (*p == '"') ++p;
        if (*p == '@' && beginsWithX400(out)) {
            StringBuffer whole;
            whole.appendChar('"');
            whole.append(out);
            whole.appendChar('"');
            while (!endsWord(*p)) whole.appendChar(*p++);
            out.setString(whole);
            cursor = p;
            return kWord;
        }
        cursor = p;
        return kQuoted;
    }
    if (p[0] == '=' && p[1] == '?') {
        const char* q = p + 2;
        while (*q && *q != '?' && !isBlank(*q)) ++q;
        const bool charsetEnds = *q == '?' && q > p + 2;
        const bool coding = charsetEnds && (q[1] == 'Q' || q[1] == 'q' || q[1] == 'B' || q[1] == 'b') && q[2] == '?';
        const char* close = coding ? strstr(q + 3, "?=") : nullptr;
        if (!close) {
            cursor = *q ? q + 1 : q;
            return kBrokenEncodedWord;
        }
        out.appendN(p, static_cast<unsigned>(close + 2 - p));
        cursor = close + 2;
        return kEncodedWord;
    }
    while (!endsWord(*p)) out.appendChar(*p++);
    cursor = p;
    return kWord;
}

bool _lvEmailAddress::parseAndLoadList(const char* text, ExtPtrArray& list, int depth, LogBase& log) {
    if (depth > kMaxDepth || !text) return false;
    LogContextExitor ctx(log, "parseEmailAddressList");

    StringBuffer decoded;
    {
        StringBuffer trimmed(text);
        trimmed.trim2();
        if (strncmp(text, "=?", 2) == 0 && trimmed.endsWith("?=")) {
            decoded.setString(text);
            ContentCoding::QB_DecodeToUtf8(decoded, log);
            text = decoded.getString();
        }
    }

    _lvEmailAddress* current = createNewObject();
    if (!current) return false;
    auto appendCurrent = [&]() -> bool {
        list.appendObject(current);
        current = createNewObject();
        return current != nullptr;
    };
    auto finishPendingName = [&]() {
        if (current->m_friendlyName.containsSubstring("?B?") || current->m_friendlyName.containsSubstring("?Q?")) {
            StringBuffer name(current->m_friendlyName);
            ContentCoding::QB_DecodeToUtf8(name, log);
            current->clearEmailAddress();
            current->loadSingleEmailAddr(name.getString(), depth, log);
        } else {
            current->m_address.setString(current->m_friendlyName);
            current->m_friendlyName.clear();
        }
    };

    int state = 1;
    int previous = 0;
    const char* cursor = text;
    StringBuffer token;
    for (;;) {
        const bool spaced = isBlank(*cursor);
        const int kind = parseNextToken(cursor, token, log);
        if (kind == kEnd) break;
        if (state == 3 && kind == kSeparator) {
            state = 1;
            previous = kind;
            continue;
        }
        if (state == 5 && kind == kCloseAngle) {
            state = 3;
            previous = kind;
            continue;
        }
        if (state == 2 && kind == kWord) {
            if (addressLike(token)) {
                current->m_address.setString(token);
                if (!appendCurrent()) return false;
                state = 5;
            } else if (const char* gt = strchr(cursor, '>')) {
                token.appendN(cursor, static_cast<unsigned>(gt - cursor));
                cursor = gt;
                current->m_address.setString(token);
                current->m_address.trim2();
                if (!appendCurrent()) return false;
                state = 5;
            } else {
                current->m_friendlyName.append(token);
                state = 4;
            }
            previous = kind;
            continue;
        }
        if (state == 4) {
            if (kind == kWord && addressLike(token)) {
                current->m_address.setString(token);
                if (!appendCurrent()) return false;
                state = 3;
            } else if (kind == kWord || kind == kQuoted || kind == kEncodedWord) {
                // Blanks between a name's words are kept; only those between two
                // encoded words vanish, as their decoding would drop them anyway.
                const bool twoEncoded = previous == kEncodedWord && kind == kEncodedWord;
                if ((previous == kWord || (spaced && !twoEncoded)) && current->m_friendlyName.getSize())
                    current->m_friendlyName.appendChar(' ');
                current->m_friendlyName.append(token);
            } else if (kind == kOpenAngle) {
                state = 2;
            } else if (kind == kSeparator) {
                if (current->m_friendlyName.getSize() && !current->m_address.getSize()) {
                    finishPendingName();
                    if (!appendCurrent()) return false;
                }
                state = 1;
            } else {
                state = 1;
            }
            previous = kind;
            continue;
        }
        // State 1, and the tokens that states 2, 3 and 5 treat as state 1 does.
        if (kind == kWord && addressLike(token)) {
            current->m_address.setString(token);
            if (!appendCurrent()) return false;
            state = 3;
        } else if (kind == kWord || kind == kQuoted || kind == kEncodedWord) {
            current->m_friendlyName.append(token);
            state = 4;
        } else if (kind == kOpenAngle) {
            state = 2;
        } else {
            state = 1;
        }
        previous = kind;
    }

    if (current->m_friendlyName.getSize() && !current->m_address.getSize()) {
        finishPendingName();
        list.appendObject(current);
    } else {
        delete current;
    }
    return true;
}

namespace {

// Replaces every occurrence of c in s[from, to) by text.
void maskChar(StringBuffer& s, unsigned from, unsigned to, char c, const char* text) {
    StringBuffer out;
    out.appendN(s.getString(), from);
    for (unsigned i = from; i < to && i < s.getSize(); ++i) {
        if (static_cast<char>(s.charAt(i)) == c)
            out.append(text);
        else
            out.appendChar(static_cast<char>(s.charAt(i)));
    }
    if (to < s.getSize()) out.appendN(s.getString() + to, s.getSize() - to);
    s.setString(out);
}

}  // namespace

bool _lvEmailAddress::loadSingleEmailAddr(const char* text, int depth, LogBase& log) {
    if (!isValidLumvekObject() || !text) return false;
    LogContextExitor ctx(log, "loadSingleEmailAddr");
    StringBuffer t(text);

    bool restoreAngles = false, restoreAt = false, quotedLocal = false, restoreComma = false;

    if (countChar(t, '<') > 1 && t.charAt(0) == '"') {
        const char* close = strchr(t.getString() + 1, '"');
        if (close && strchr(close, '<')) {
            const unsigned end = static_cast<unsigned>(close - t.getString()) + 1;
            const unsigned before = t.getSize();
            maskChar(t, 0, end, '@', "_ATSYM_");
            const unsigned end2 = end + (t.getSize() - before);
            const unsigned before2 = t.getSize();
            maskChar(t, 0, end2, '<', "_LT9201344_");
            const unsigned end3 = end2 + (t.getSize() - before2);
            maskChar(t, 0, end3, '>', "_GT9201344_");
            restoreAngles = restoreAt = true;
        }
    }
    if (t.containsChar('<') && t.containsChar('>') && countChar(t, '@') >= 2) {
        const char* lt = t.findFirstChar('<');
        const char* gt = strchr(lt, '>');
        if (gt) {
            const unsigned a = static_cast<unsigned>(lt - t.getString());
            const unsigned b = static_cast<unsigned>(gt - t.getString());
            StringBuffer head, kept, tail;
            head.appendN(t.getString(), a);
            kept.appendN(t.getString() + a, b - a);
            tail.append(gt);
            head.replaceAllOccurances("@", "_ATSYM_");
            tail.replaceAllOccurances("@", "_ATSYM_");
            t.setString(head);
            t.append(kept);
            t.append(tail);
            restoreAt = true;
        }
    }
    if (const char* qa = t.findSubstr("\"@")) {
        const unsigned at = static_cast<unsigned>(qa - t.getString());
        int open = -1;
        for (int i = static_cast<int>(at) - 1; i >= 0; --i)
            if (t.charAt(static_cast<unsigned>(i)) == '"') {
                open = i;
                break;
            }
        if (open >= 0) {
            StringBuffer out;
            out.appendN(t.getString(), static_cast<unsigned>(open));
            out.appendChar(' ');
            out.appendN(t.getString() + open + 1, at - static_cast<unsigned>(open) - 1);
            out.append(t.getString() + at + 1);
            t.setString(out);
            quotedLocal = true;
        }
    }
    if (t.containsChar(',') && t.containsChar('<')) {
        const unsigned lt = static_cast<unsigned>(t.findFirstChar('<') - t.getString());
        StringBuffer name, rest;
        name.appendN(t.getString(), lt);
        rest.append(t.getString() + lt);
        name.trim2();
        StringBuffer unquoted;
        for (unsigned i = 0; i < name.getSize(); ++i) {
            const char c = static_cast<char>(name.charAt(i));
            if (c == '\\' && name.charAt(i + 1) == '"') {
                unquoted.appendChar2('\\', '"');
                ++i;
            } else if (c != '"') {
                unquoted.appendChar(c);
            }
        }
        rest.replaceAllOccurances("< ", "<");
        rest.replaceAllOccurances(",", "_COMMA_IN_ADDR_");
        t.clear();
        t.appendChar('"');
        t.append(unquoted);
        t.append("\" ");
        t.append(rest);
        restoreComma = true;
    }

    m_address.clear();
    ExtPtrArray list;
    list.setOwnsObjects(true);
    if (!parseAndLoadList(t.getString(), list, depth + 1, log) || list.getSize() == 0) return false;
    const auto* first = static_cast<_lvEmailAddress*>(list.elementAt(0));
    if (!first) return false;
    m_address.setString(first->m_address);
    m_friendlyName.setString(first->m_friendlyName);

    if (restoreAngles) {
        m_friendlyName.replaceAllOccurances("_LT9201344_", "<");
        m_friendlyName.replaceAllOccurances("_GT9201344_", ">");
    }
    if (restoreAt) {
        m_friendlyName.replaceAllOccurances("_ATSYM_", "@");
        m_address.replaceAllOccurances("_ATSYM_", "@");
    }
    if (restoreComma) m_address.replaceAllOccurances("_COMMA_IN_ADDR_", ",");
    if (quotedLocal) {
        m_address.prepend("\"");
        m_address.replaceFirstOccurance("@", "\"@", false);
    }
    if (m_friendlyName.getSize() == 0 && m_address.containsChar('<') && m_address.containsChar('>')) {
        ExtPtrArray again;
        again.setOwnsObjects(true);
        if (parseAndLoadList(m_address.getString(), again, depth + 1, log) && again.getSize() > 0) {
            const auto* e = static_cast<_lvEmailAddress*>(again.elementAt(0));
            if (e) {
                m_address.setString(e->m_address);
                m_friendlyName.setString(e->m_friendlyName);
            }
        }
    }
    return true;
}

namespace {

bool is7bit(const StringBuffer& s) { return s.is7bit(0); }

// Whether piece, read back as an address list, is the one address it was
// written from. Text that holds none of the list's specials always is.
bool readsBackAsOne(const StringBuffer& piece, const StringBuffer& address, LogBase& log) {
    if (!piece.containsAnyOf(",;<>\" \t")) return true;
    // A quoted local part ("john doe"@example.com) is standard as it stands.
    if (piece.charAt(0) == '"' && piece.containsSubstring("\"@")) return true;
    ExtPtrArray again;
    again.setOwnsObjects(true);
    LogNull quiet(log);
    if (!_lvEmailAddress::parseAndLoadList(piece.getString(), again, 0, quiet) || again.getSize() != 1) return false;
    const auto* e = static_cast<const _lvEmailAddress*>(again.elementAt(0));
    return e && e->m_address.equals(address);
}

// A display name as it goes into the header. Line breaks become blanks,
// even inside an encoded word, and quoted names escape '"' and '\': the
// caller's text must not be able to start a header field or an address of
// its own.
void appendDisplayName(const StringBuffer& rawName, int codePage, bool quoteNames, bool encodeNames, bool useQ,
                       bool hasAddress, StringBuffer& out, LogBase& log) {
    StringBuffer plain(rawName);
    plain.replaceChar5("\t\r\n", ' ');
    const bool seven = is7bit(plain);
    if (!seven && encodeNames) {
        const int cp = codePage == 0 ? 65001 : codePage;
        StringBuffer charset;
        DataBuffer converted;
        EncodingConvert ec;
        LogNull quiet(log);
        const unsigned char* data = reinterpret_cast<const unsigned char*>(plain.getString());
        bool ok = cp == 65001 || ec.EncConvert(65001, cp, data, plain.getSize(), converted, quiet);
        if (ok && cp != 65001) ok = !ec.foundErrors();
        if (!ok || !CharsetNaming::GetCharsetName(cp, charset) || cp == 65001) {
            charset.setString("utf-8");
            converted.clear();
            converted.append(data, plain.getSize());
        }
        ContentCoding cc;
        if (useQ) {
            cc.setQCommaToo(true);
            cc.qEncodeData2(converted.getData2(), converted.getSize(), charset.getString(), out);
        } else {
            cc.bEncodeData2(converted.getData2(), converted.getSize(), charset.getString(), out);
        }
        return;
    }
    const bool needsQuotes = seven && quoteNames && plain.containsAnyOf(" ()<>@,;:\\\".[]");
    if (needsQuotes && hasAddress) {
        mimeAppendQuoted(out, plain);
    } else {
        out.append(plain);
    }
}

}  // namespace

void _lvEmailAddress::emitAsMimeField(const ExtPtrArray& list, int codePage, bool quoteNames, bool encodeNames,
                                      bool useQ, StringBuffer& out, LogBase& log) {
    LogContextExitor ctx(log, "emitAsMimeField");
    StringBuffer piece;
    unsigned running = 0;
    bool first = true;
    const int n = list.getSize();
    for (int i = 0; i < n; ++i) {
        const auto* a = static_cast<const _lvEmailAddress*>(list.elementAt(i));
        if (!a) continue;
        piece.clear();
        StringBuffer address(a->m_address);
        address.removeCharOccurances('\r');
        address.removeCharOccurances('\n');
        const bool hasName = a->m_friendlyName.getSize() && (quoteNames || encodeNames);
        if (hasName) {
            appendDisplayName(a->m_friendlyName, codePage, quoteNames, encodeNames, useQ, address.getSize() > 0, piece,
                              log);
            if (address.getSize()) {
                piece.append(" <");
                piece.append(address);
                piece.appendChar('>');
            }
        } else {
            const StringBuffer& bare = address.getSize() ? address : a->m_friendlyName;
            piece.append(bare);
            // What was read from a damaged list (an unclosed quote, say) may
            // hold commas or angle brackets: written bare it would read back
            // as other, more, recipients.
            if (!readsBackAsOne(piece, address.getSize() ? address : a->m_friendlyName, log)) {
                piece.clear();
                mimeAppendQuoted(piece, bare);
            }
        }
        if (first) {
            out.append(piece);
            running = piece.getSize() + 2;
            first = false;
        } else if (running + piece.getSize() <= 68) {
            out.append(", ");
            out.append(piece);
            running += piece.getSize() + 2;
        } else {
            out.append(",\r\n ");
            out.append(piece);
            running = piece.getSize() + 2;
        }
    }
}

void _lvEmailAddress::emitSelfAsMimeField(int codePage, bool quoteNames, bool encodeNames, bool useQ, StringBuffer& out,
                                          LogBase& log) {
    if (!isValidLumvekObject()) return;
    ExtPtrArray one;
    one.setKeepObjects(true);
    one.appendObject(this);
    emitAsMimeField(one, codePage == 0 ? 65001 : codePage, quoteNames, encodeNames, useQ, out, log);
}

void _lvEmailAddress::toExtPtrArraySb(const ExtPtrArray& list, ExtPtrArraySb& out) {
    for (int i = 0; i < list.getSize(); ++i) {
        const auto* a = static_cast<const _lvEmailAddress*>(list.elementAt(i));
        if (a) out.appendString(a->m_address.getString());
    }
}

bool _lvEmailToDomain(const char* text, StringBuffer& out, LogBase& log) {
    out.clear();
    if (!text) return false;
    if (!strchr(text, '@')) {
        out.append(text);
        out.trim2();
        return true;
    }
    _lvEmailAddress a;
    if (!a.loadSingleEmailAddr(text, 0, log)) return false;
    const char* at = a.m_address.findFirstChar('@');
    if (!at) {
        log.LogError("Email address not formatted properly");
        log.LogDataSb("emailAddress", a.m_address);
        return false;
    }
    out.append(at + 1);
    return true;
}
