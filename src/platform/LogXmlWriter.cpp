/*
 * Makes logged bytes fit for XML in two ways, repairing and checking. Names and text are repaired:
 * the bytes are decoded one character at a time, good stretches are copied whole and each bad spot
 * is replaced. Fragments are never altered: a checker walks through one with a single cursor,
 * keeping a stack of open elements and a list of the namespace prefixes in scope, and answers yes
 * or no. Both ways share the same decoder and character tests, so they agree on what a legal
 * character is.
 */
#include "platform/LogXmlWriter.h"

#include <cstdint>
#include <cstring>

#include "core/StringBuffer.h"

namespace {

const char kReplacement[] = "\xEF\xBF\xBD";  // U+FFFD

// Decodes the well-formed UTF-8 sequence at p, of which n bytes may be read:
// its length, or 0 when it is ill-formed (overlong, surrogate, beyond
// U+10FFFF, cut short or with a bad continuation byte).
unsigned decodeUtf8(const unsigned char* p, unsigned n, uint32_t& cp) {
    // Needs n of at least 1. For E2 82 AC the lead byte gives 2, then 0x82, then 0x20AC, and the
    // result is 3. A bad lead byte leaves cp unset, so callers must test the length before they
    // look at cp.
    const unsigned char b = p[0];
    if (b < 0x80) {
        cp = b;
        return 1;
    }
    unsigned len;
    // C0 and C1 could only begin overlong forms of ASCII, and lead bytes from F5 up would pass
    // U+10FFFF, so neither has a branch here.
    if (b >= 0xC2 && b <= 0xDF) {
        len = 2;
        cp = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
        len = 3;
        cp = b & 0x0F;
    } else if (b >= 0xF0 && b <= 0xF4) {
        len = 4;
        cp = b & 0x07;
    } else {
        return 0;
    }
    // Must come before the loop, which reads len - 1 further bytes.
    if (n < len) return 0;
    for (unsigned i = 1; i < len; ++i) {
        if ((p[i] & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (p[i] & 0x3F);
    }
    // Only the decoded value shows these cases: E0 80 80 has a valid shape but yields 0, which
    // belongs in one byte.
    if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF))) return 0;
    if (cp >= 0xD800 && cp <= 0xDFFF) return 0;
    return len;
}

// The Char production of XML 1.0.
bool isXmlChar(uint32_t c) {
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
           (c >= 0x10000 && c <= 0x10FFFF);
}

// NameStartChar of XML 1.0, without ':' (the log's names carry no prefixes).
bool isNameStart(uint32_t c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || (c >= 0xC0 && c <= 0xD6) ||
           (c >= 0xD8 && c <= 0xF6) || (c >= 0xF8 && c <= 0x2FF) || (c >= 0x370 && c <= 0x37D) ||
           (c >= 0x37F && c <= 0x1FFF) || (c >= 0x200C && c <= 0x200D) || (c >= 0x2070 && c <= 0x218F) ||
           (c >= 0x2C00 && c <= 0x2FEF) || (c >= 0x3001 && c <= 0xD7FF) || (c >= 0xF900 && c <= 0xFDCF) ||
           (c >= 0xFDF0 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0xEFFFF);
}

bool isNameChar(uint32_t c) {
    return isNameStart(c) || c == '-' || c == '.' || (c >= '0' && c <= '9') || c == 0xB7 ||
           (c >= 0x300 && c <= 0x36F) || (c >= 0x203F && c <= 0x2040);
}

// Appends n bytes with every ill-formed byte and every character XML does
// not allow replaced by U+FFFD.
void appendXmlChars(StringBuffer& out, const unsigned char* p, unsigned n) {
    // Bytes from run to i are good but not yet copied. They go out in one piece when a bad
    // character turns up or the input ends.
    unsigned run = 0;
    unsigned i = 0;
    while (i < n) {
        uint32_t cp;
        const unsigned len = decodeUtf8(p + i, n - i, cp);
        if (len && isXmlChar(cp)) {
            i += len;
            continue;
        }
        out.appendN(reinterpret_cast<const char*>(p) + run, i - run);
        out.append(kReplacement);
        // A forbidden but well-formed character is skipped whole and gives one U+FFFD. An
        // ill-formed sequence advances by one byte, so E2 82 at the end of the input gives two.
        i += len ? len : 1;
        run = i;
    }
    out.appendN(reinterpret_cast<const char*>(p) + run, n - run);
}

// ---- fragment checking ----------------------------------------------------

class FragmentChecker {
public:
    // Borrows the bytes, which must outlive the checker. An instance serves for one check, since
    // nothing sets the cursor or the counts back.
    FragmentChecker(const unsigned char* p, unsigned n) : m_p(p), m_n(n), m_i(0), m_openCount(0), m_prefixCount(0) {}

    // Each helper called here either moves m_i past what it accepted or returns false, which ends
    // the check, so the loop always advances. Empty input passes.
    bool check() {
        while (m_i < m_n) {
            const unsigned char c = m_p[m_i];
            if (c == '<') {
                if (!markup()) return false;
            } else if (c == '&') {
                if (!reference()) return false;
            } else {
                // XML forbids a bare "]]>" in text. The one that ends a CDATA section does not get
                // here, because markup() consumes it.
                if (c == ']' && startsWith("]]>")) return false;
                if (!character()) return false;
            }
        }
        return m_openCount == 0;
    }

private:
    // Fragments past these bounds are not checked further: they are written
    // as text instead, which is always safe. With the log's own nesting
    // limit, the document stays within the depth parsers accept by default.
    static constexpr unsigned kMaxOpen = 40;
    static constexpr unsigned kMaxPrefixes = 64;
    static constexpr unsigned kMaxAttributes = 64;

    // Positions into the fragment instead of copied names, so opening an element allocates
    // nothing.
    struct Element {
        unsigned nameStart, nameLen;
        unsigned prefixesBefore;  // m_prefixes size when the element opened
    };
    struct Span {
        unsigned start, len;
    };

    // Since m_i never exceeds m_n, the subtraction cannot wrap, and the length test keeps memcmp
    // inside the fragment.
    bool startsWith(const char* s) const {
        const unsigned len = static_cast<unsigned>(strlen(s));
        return m_n - m_i >= len && memcmp(m_p + m_i, s, len) == 0;
    }

    // One XML character of text.
    bool character() {
        uint32_t cp;
        const unsigned len = decodeUtf8(m_p + m_i, m_n - m_i, cp);
        if (!len || !isXmlChar(cp)) return false;
        m_i += len;
        return true;
    }

    void skipSpace() {
        while (m_i < m_n && (m_p[m_i] == ' ' || m_p[m_i] == '\t' || m_p[m_i] == '\r' || m_p[m_i] == '\n')) ++m_i;
    }

    // A name with at most one ':' that neither starts nor ends it.
    bool name(Span& s) {
        // Stops at the first character that cannot belong to a name and leaves it for the caller
        // to judge. A second colon fails at once, so "a:b:c" is rejected while "a:b" is one span
        // of length 3.
        s.start = m_i;
        bool first = true;
        unsigned colons = 0;
        while (m_i < m_n) {
            uint32_t cp;
            const unsigned len = decodeUtf8(m_p + m_i, m_n - m_i, cp);
            if (!len) break;
            if (cp == ':') {
                if (first || ++colons > 1) return false;
            } else if (first ? !isNameStart(cp) : !isNameChar(cp)) {
                break;
            }
            m_i += len;
            first = false;
        }
        s.len = m_i - s.start;
        // The length test comes first because m_p[m_i - 1] would otherwise lie before the name.
        // Comparing one byte is enough, as no byte of a multi-byte character equals ':'.
        return s.len > 0 && m_p[m_i - 1] != ':';
    }

    bool spanEquals(const Span& a, const Span& b) const {
        return a.len == b.len && memcmp(m_p + a.start, m_p + b.start, a.len) == 0;
    }

    bool spanIs(const Span& s, const char* text) const {
        return s.len == strlen(text) && memcmp(m_p + s.start, text, s.len) == 0;
    }

    // The prefix of a qualified name, or an empty span.
    Span prefixOf(const Span& s) const {
        // For "svg:rect" the result has length 3. Without a colon the length is 0, which
        // prefixDeclared accepts.
        for (unsigned k = 0; k < s.len; ++k) {
            if (m_p[s.start + k] == ':') return Span{s.start, k};
        }
        return Span{s.start, 0};
    }

    bool prefixDeclared(const Span& prefix) const {
        // Names without a prefix need no declaration, and "xml" is bound by the namespace standard
        // itself.
        if (prefix.len == 0 || spanIs(prefix, "xml")) return true;
        for (unsigned k = 0; k < m_prefixCount; ++k) {
            if (spanEquals(m_prefixes[k], prefix)) return true;
        }
        return false;
    }

    // "&name;" for the five predefined entities, or a character reference
    // to an XML character.
    bool reference() {
        // Steps over the '&' that the caller has seen. On success the cursor stands after the ';'.
        ++m_i;
        if (m_i < m_n && m_p[m_i] == '#') {
            ++m_i;
            const bool hex = m_i < m_n && m_p[m_i] == 'x';
            if (hex) ++m_i;
            uint32_t value = 0;
            unsigned digits = 0;
            for (; m_i < m_n && m_p[m_i] != ';'; ++m_i, ++digits) {
                const unsigned char c = m_p[m_i];
                unsigned d;
                if (c >= '0' && c <= '9')
                    d = c - '0';
                else if (hex && (c | 0x20) >= 'a' && (c | 0x20) <= 'f')
                    d = (c | 0x20) - 'a' + 10;
                else
                    return false;
                // Testing before the multiplication keeps value within 32 bits however many digits
                // follow: the largest result is 0x10FFFF * 16 + 15. A final value that is too
                // large is caught by isXmlChar below.
                if (value > 0x10FFFF) return false;
                value = value * (hex ? 16 : 10) + d;
            }
            // Rejects a missing ';', an empty "&#;" and references to forbidden characters such as
            // "&#0;". "&#x41;" gives 4 * 16 + 1 = 65 and passes.
            if (m_i >= m_n || digits == 0 || !isXmlChar(value)) return false;
            ++m_i;
            return true;
        }
        // The ';' is part of each entry, so "&lt" without it does not match. Any other entity
        // would need a declaration, which element content cannot carry.
        static const char* const kPredefined[] = {"lt;", "gt;", "amp;", "quot;", "apos;"};
        for (const char* e : kPredefined) {
            if (startsWith(e)) {
                m_i += static_cast<unsigned>(strlen(e));
                return true;
            }
        }
        return false;
    }

    // Skips to the end of the terminator; false when it never comes or an
    // enclosed character is not an XML character.
    bool skipPast(const char* terminator) {
        // The terminator is tested before a character is consumed, so an empty section such as
        // "<![CDATA[]]>" is accepted.
        while (m_i < m_n) {
            if (startsWith(terminator)) {
                m_i += static_cast<unsigned>(strlen(terminator));
                return true;
            }
            if (!character()) return false;
        }
        return false;
    }

    bool markup() {
        // The longer openings are tried before the plain start tag. A "<!DOCTYPE" matches none of
        // them and fails in startTag(), because '!' cannot start a name.
        if (startsWith("<!--")) {
            m_i += 4;
            // XML allows "--" in a comment only as part of its end, so the first one must be
            // followed by '>'. A comment closed by "--->" is therefore rejected.
            while (m_i < m_n && !startsWith("--")) {
                if (!character()) return false;
            }
            if (!startsWith("-->")) return false;
            m_i += 3;
            return true;
        }
        if (startsWith("<![CDATA[")) {
            m_i += 9;
            return skipPast("]]>");
        }
        if (startsWith("<?")) {
            m_i += 2;
            Span target;
            // The target "xml" is reserved in any letter case, and an XML declaration may stand
            // only at the start of a document.
            if (!name(target) || (target.len == 3 && (m_p[target.start] | 0x20) == 'x' &&
                                  (m_p[target.start + 1] | 0x20) == 'm' && (m_p[target.start + 2] | 0x20) == 'l'))
                return false;
            return skipPast("?>");
        }
        if (startsWith("</")) return endTag();
        return startTag();
    }

    bool endTag() {
        m_i += 2;
        Span n;
        if (!name(n)) return false;
        skipSpace();
        // The open count must be tested before the top of the stack is read, or a stray end tag
        // would index m_open below 0.
        if (m_i >= m_n || m_p[m_i] != '>' || m_openCount == 0) return false;
        const Element& top = m_open[m_openCount - 1];
        if (!spanEquals(n, Span{top.nameStart, top.nameLen})) return false;
        ++m_i;
        // Ends the scope of the prefixes this element declared. After <a xmlns:p="u"> the count is
        // 1, and </a> puts it back to 0, so a later p:b is refused.
        m_prefixCount = top.prefixesBefore;
        --m_openCount;
        return true;
    }

    bool attributeValue() {
        if (m_i >= m_n || (m_p[m_i] != '"' && m_p[m_i] != '\'')) return false;
        // Only the same quote ends the value; the other kind is ordinary text inside it. A raw '<'
        // is forbidden even within quotes.
        const unsigned char quote = m_p[m_i++];
        while (m_i < m_n && m_p[m_i] != quote) {
            if (m_p[m_i] == '<') return false;
            if (m_p[m_i] == '&') {
                if (!reference()) return false;
            } else if (!character()) {
                return false;
            }
        }
        if (m_i >= m_n) return false;
        ++m_i;
        return true;
    }

    bool startTag() {
        ++m_i;
        Element e;
        Span n;
        if (!name(n)) return false;
        e.nameStart = n.start;
        e.nameLen = n.len;
        // Taken before the attributes are read, since they may add prefixes that must disappear
        // with the element.
        e.prefixesBefore = m_prefixCount;
        Span attributes[kMaxAttributes];
        unsigned attributeCount = 0;
        for (;;) {
            // If skipSpace() moves nothing and the tag does not end here, two parts touch, as in
            // b="1"c="2", and the tag is rejected.
            const unsigned before = m_i;
            skipSpace();
            if (m_i >= m_n) return false;
            if (m_p[m_i] == '>' || (m_p[m_i] == '/' && startsWith("/>"))) break;
            if (m_i == before) return false;  // attributes need space between them
            Span a;
            if (!name(a)) return false;
            // XML forbids repeating an attribute name in one tag. Names are compared as written,
            // prefix included.
            for (unsigned k = 0; k < attributeCount; ++k) {
                if (spanEquals(attributes[k], a)) return false;
            }
            if (attributeCount == kMaxAttributes) return false;
            attributes[attributeCount++] = a;
            skipSpace();
            if (m_i >= m_n || m_p[m_i] != '=') return false;
            ++m_i;
            skipSpace();
            if (!attributeValue()) return false;
            const Span prefix = prefixOf(a);
            if (spanIs(prefix, "xmlns")) {
                if (m_prefixCount == kMaxPrefixes) return false;
                // Drops the six bytes of "xmlns:", so "xmlns:svg" records "svg". At least one byte
                // remains, because name() refuses a trailing colon. A plain "xmlns" has no prefix
                // and records nothing.
                m_prefixes[m_prefixCount++] = Span{a.start + 6, a.len - 6};
            }
        }
        // Prefixes may be declared by the element's own attributes.
        if (!prefixDeclared(prefixOf(n))) return false;
        // Waits until all attributes are read, because a declaration may follow its use, as in <a
        // p:x="1" xmlns:p="u">.
        for (unsigned k = 0; k < attributeCount; ++k) {
            const Span prefix = prefixOf(attributes[k]);
            if (!spanIs(prefix, "xmlns") && !prefixDeclared(prefix)) return false;
        }
        // An empty element closes itself: its prefixes go at once and it takes no place on the
        // stack, so it may still appear inside 40 open elements.
        if (m_p[m_i] == '/') {
            m_i += 2;
            m_prefixCount = e.prefixesBefore;
            return true;
        }
        if (m_openCount == kMaxOpen) return false;
        ++m_i;
        m_open[m_openCount++] = e;
        return true;
    }

    const unsigned char* m_p;
    unsigned m_n;
    // Cursor into m_p, at most m_n. Everything before it has been accepted.
    unsigned m_i;
    Element m_open[kMaxOpen];
    unsigned m_openCount;
    // Prefixes in scope, oldest first. Closing an element just lowers the count to its
    // prefixesBefore, which works because elements close in reverse order of opening.
    Span m_prefixes[kMaxPrefixes];
    unsigned m_prefixCount;
};

}  // namespace

void LogXmlWriter::appendName(StringBuffer& out, const char* name) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(name ? name : "");
    const unsigned n = static_cast<unsigned>(strlen(reinterpret_cast<const char*>(p)));
    uint32_t first = 0;
    // The underscore is put in front and the first character is kept if it may stand later in a
    // name: "1st" becomes "_1st". Otherwise it is replaced as well, so " a" becomes "__a".
    if (n == 0 || !decodeUtf8(p, n, first) || !isNameStart(first)) out.appendChar('_');
    unsigned i = 0;
    unsigned run = 0;
    while (i < n) {
        uint32_t cp;
        const unsigned len = decodeUtf8(p + i, n - i, cp);
        // The colon is not a name character here, so "a:b" becomes "a_b" and cannot be taken for a
        // prefixed name.
        if (len && isNameChar(cp)) {
            i += len;
            continue;
        }
        out.appendN(reinterpret_cast<const char*>(p) + run, i - run);
        out.appendChar('_');
        i += len ? len : 1;
        run = i;
    }
    out.appendN(reinterpret_cast<const char*>(p) + run, n - run);
}

void LogXmlWriter::appendText(StringBuffer& out, const char* text) {
    if (!text) return;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    const unsigned n = static_cast<unsigned>(strlen(text));
    // Text on this path still passes through appendXmlChars, since control characters and broken
    // UTF-8 are not markup but would stop a parser.
    if (!strpbrk(text, "&<>\t\n")) {
        appendXmlChars(out, p, n);
        return;
    }
    out.append("<![CDATA[");
    unsigned run = 0;
    // Writing i + 2 < n instead of subtracting from n keeps texts shorter than two bytes from
    // wrapping the unsigned bound.
    for (unsigned i = 0; i + 2 < n; ++i) {
        if (p[i] == ']' && p[i + 1] == ']' && p[i + 2] == '>') {
            // Splits "]]>" between two sections: "a]]>b" becomes <![CDATA[a]]]]><![CDATA[>b]]>,
            // which a parser reads back as the original text. The cut falls between ASCII bytes
            // and never inside a character.
            appendXmlChars(out, p + run, i + 2 - run);
            out.append("]]><![CDATA[");
            run = i + 2;
        }
    }
    appendXmlChars(out, p + run, n - run);
    out.append("]]>");
}

bool LogXmlWriter::isWellFormedContent(const char* text) {
    // Null is refused here, while an empty string counts as well-formed.
    if (!text) return false;
    FragmentChecker checker(reinterpret_cast<const unsigned char*>(text), static_cast<unsigned>(strlen(text)));
    return checker.check();
}
