// _lvHtmlHelp: tag normalisation, attribute, meta, refresh, base and title
// lookups, tag stripping and the html/head/body structure.
#include "text/lvHtmlHelp.h"

#include <cstring>
#include <initializer_list>

#include "core/DataBuffer.h"
#include "core/ParseEngine.h"
#include "core/StringBuffer.h"
#include "core/XString.h"
#include "core/lvStr.h"
#include "core/LogBase.h"

namespace {

// Valued attributes past this many end the normalisation of a tag.
constexpr int kMaxValuedAttributes = 101;

inline bool isWhite(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
inline bool isQuote(char c) { return c == '"' || c == '\''; }
inline bool isLetter(char c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }

// The cursor of a scanner as a character stream.
class Cursor {
public:
    explicit Cursor(ParseEngine& pe) : m_pe(pe) {}
    char peek() const { return m_pe.m_pText[m_pe.m_idx]; }
    // The cursor stays on the terminating NUL, so loops that keep advancing cannot run past the
    // end of the text.
    void advance() {
        if (peek()) ++m_pe.m_idx;
    }
    void skipWhite() {
        while (isWhite(peek())) advance();
    }
    // Appends characters up to one for which stop() holds, or the end.
    template <class Stop>
    void copyUntil(StringBuffer& out, Stop stop) {
        const char* start = m_pe.m_pText + m_pe.m_idx;
        const char* p = start;
        while (*p && !stop(*p)) ++p;
        // The run is appended in one piece and the scanner moved by the same length, which leaves
        // the stopping character unread for the caller to test.
        out.appendN(start, static_cast<unsigned>(p - start));
        m_pe.m_idx += static_cast<uint32_t>(p - start);
    }

private:
    ParseEngine& m_pe;
};

// CR characters removed and LF characters turned into spaces.
void flattenLines(StringBuffer& out) {
    // A CR LF pair thus becomes one space, not two.
    out.removeCharOccurances('\r');
    out.replaceCharAnsi('\n', ' ');
}

void logTag(LogBase* log, const char* entry, const StringBuffer& out) {
    if (log) log->LogDataSb(entry, out);
}

// The value of name followed by '=' and a quote, searched ignoring case.
void attributeValue(const char* tag, const char* name, bool spaceBefore, bool slashes, StringBuffer& out) {
    out.clear();
    if (!tag || !name) return;
    // The whole tag is searched for the double-quoted form before the single-quoted one, so a
    // double-quoted match wins even when it stands later in the tag.
    for (const char* quote : {"\"", "'"}) {
        StringBuffer pattern;
        // The space keeps name from matching the tail of a longer attribute name, as "name" would
        // in "data-name".
        if (spaceBefore) pattern.appendChar(' ');
        pattern.append3(name, "=", quote);
        const char* at = stristr(tag, pattern.getString());
        if (!at) continue;
        const char* value = at + pattern.getSize();
        const char* end = strchr(value, quote[0]);
        // An opening quote without its partner gives an empty result; the other quote style is not
        // tried after that.
        if (!end) return;
        out.appendN(value, static_cast<unsigned>(end - value));
        out.trim2();
        if (slashes) out.replaceCharAnsi('\\', '/');
        return;
    }
}

// The text after marker (case ignored) in value, up to the first '"', else
// the first ';', else the first space, else the end.
void valueAfter(const StringBuffer& value, const char* marker, StringBuffer& out) {
    out.clear();
    const char* at = stristr(value.getString(), marker);
    if (!at) return;
    // With the marker "URL=", the content "5;URL=next.html;x" is first cut to "next.html;x" and
    // then, having no '"', at the ';' to "next.html".
    out.append(at + strlen(marker));
    if (!out.chopAtFirstChar('"') && !out.chopAtFirstChar(';')) out.chopAtFirstChar(' ');
}

}  // namespace

void _lvHtmlHelp::cleanHtmlTag(const char* tag, StringBuffer& out, LogBase* log) {
    if (log) log->LogData("cleaning_tag", tag);
    ParseEngine pe(tag ? tag : "");
    cleanHtmlTag2(pe, out, log);
}

// Each pass of the loop reads one attribute name into a held string and decides by the character
// after it: '>' or a letter means an attribute without a value, '=' a value to be quoted, anything
// else the end of the tag. For example <IMG src=a.gif alt='x'> becomes <IMG src="a.gif" alt='x'>.
// The lookups by attribute name depend on this quoting, since they find quoted values alone.
void _lvHtmlHelp::cleanHtmlTag2(ParseEngine& pe, StringBuffer& out, LogBase* log) {
    out.clear();
    if (!pe.seek("<")) {
        logTag(log, "clean_tag_1", out);
        return;
    }
    Cursor c(pe);
    c.advance();
    out.appendChar('<');
    c.skipWhite();
    c.copyUntil(out, isWhite);
    c.skipWhite();
    if (c.peek() == '>') {
        c.advance();
        out.appendChar('>');
        logTag(log, "clean_tag_2", out);
        return;
    }
    // Stray quotes between attributes are dropped here, so they do not become part of the next
    // name.
    for (int valued = 0;;) {
        while (isQuote(c.peek())) c.advance();
        StringBuffer held(" ");
        c.copyUntil(held, [](char ch) { return isWhite(ch) || ch == '>' || ch == '='; });
        c.skipWhite();
        const char next = c.peek();
        // A letter after white space starts another attribute, so the held one has no value: in
        // "disabled name=a" the word "disabled" is written alone and the loop goes on with "name".
        if (next == '>' || isLetter(next)) {
            out.append(held);
            if (next == '>') {
                c.advance();
                out.appendChar('>');
                logTag(log, "clean_tag_6", out);
                return;
            }
            continue;
        }
        if (next != '=') {
            out.trim2();
            // A tag without attributes, such as <br>, was copied up to white space or the end and
            // so already holds its '>'; a second one must not be added.
            if (out.lastChar() != '>') out.appendChar('>');
            flattenLines(out);
            logTag(log, "clean_tag_3", out);
            return;
        }
        c.advance();
        out.append(held);
        out.appendChar('=');
        c.skipWhite();
        // A backslash before the opening quote, as in name=\"x, is skipped so that the value still
        // counts as quoted.
        if (c.peek() == '\\') c.advance();
        char quote = c.peek();
        if (isQuote(quote)) {
            c.advance();
            out.appendChar(quote);
            StringBuffer value;
            pe.captureToNextSkipBackslash(quote == '"' ? "\"" : "'", value);
            out.append(value);
            // A lookup ends a value at the first matching quote, so an escaped double quote left
            // inside would cut the value short; as an entity it does not.
            out.replaceAllOccurances("\\\"", "&quot;");
        } else {
            StringBuffer value;
            c.copyUntil(value, [](char ch) { return ch == '\r' || ch == '\n' || ch == ' ' || ch == '>'; });
            // The value is wrapped in the quote it does not clash with: a"b gets single quotes, a
            // plain word gets double ones.
            quote = value.containsChar('"') ? '\'' : '"';
            out.appendChar(quote);
            out.append(value);
        }
        c.skipWhite();
        if (isQuote(c.peek())) c.advance();
        // A backslash at the end of the value would stand right before the closing quote and look
        // like an escape of it.
        if (out.lastChar() == '\\') out.shorten(1);
        out.appendChar(quote);

        c.skipWhite();
        // When the text ends here instead, the loop runs once more, reads an empty name and leaves
        // through the branch that adds the missing '>'.
        if (c.peek() == '>') {
            c.advance();
            out.appendChar('>');
            flattenLines(out);
            logTag(log, "clean_tag_4", out);
            return;
        }
        // Counting comes after the value is written, so the 101st valued attribute is still in the
        // output and is the last one. Attributes without a value are not counted.
        if (++valued >= kMaxValuedAttributes) {
            flattenLines(out);
            logTag(log, "clean_tag_5", out);
            return;
        }
    }
}

void _lvHtmlHelp::getAttributeValue(const char* tag, const char* name, StringBuffer& out) {
    attributeValue(tag, name, false, true, out);
}

void _lvHtmlHelp::getAttributeValue2(const char* tag, const char* name, StringBuffer& out) {
    attributeValue(tag, name, true, false, out);
}

// On return the scanner stands just after the tag, so the bytes from start up to its index are the
// tag as it stood in the document. removeCharsetMetaTag cuts and copies by these two offsets.
bool _lvHtmlHelp::nextMetaTag(ParseEngine& pe, StringBuffer& raw, StringBuffer& cleaned, unsigned& start) {
    if (!pe.seek("<meta")) return false;
    start = pe.m_idx;
    raw.clear();
    pe.captureToNextUnquotedChar('>', raw);
    // At the end of the text there is no '>' to step over, yet raw gets one in both cases, so the
    // normalisation sees a closed tag.
    if (pe.m_pText[pe.m_idx] == '>') ++pe.m_idx;
    raw.appendChar('>');
    cleanHtmlTag(raw.getString(), cleaned, nullptr);
    return true;
}

void _lvHtmlHelp::getMeta2(const char* html, const char* name, StringBuffer& out) {
    out.clear();
    if (!html || !name) return;
    ParseEngine pe(html);
    StringBuffer raw, tag, value, content;
    unsigned start = 0;
    while (nextMetaTag(pe, raw, tag, start)) {
        // The lookups run on the normalised tag, which is why <meta name=keywords content=a> is
        // found although its source has no quotes.
        getAttributeValue(tag.getString(), "content", content);
        // A tag with empty content does not end the search; a later tag of the same name may still
        // supply the value.
        if (content.getSize() == 0) continue;
        getAttributeValue(tag.getString(), "NAME", value);
        // HTTP-EQUIV is read into the same buffer when the name does not match, so one comparison
        // below serves both attributes.
        if (!value.equalsIgnoreCase(name)) getAttributeValue(tag.getString(), "HTTP-EQUIV", value);
        if (value.equalsIgnoreCase(name)) {
            out.setString(content);
            return;
        }
    }
}

void _lvHtmlHelp::getMeta(const StringBuffer& html, const char* name, StringBuffer& out) {
    getMeta2(html.getString(), name, out);
}

void _lvHtmlHelp::GetDescription(const StringBuffer& html, StringBuffer& out) { getMeta(html, "description", out); }

void _lvHtmlHelp::GetKeywords(const StringBuffer& html, StringBuffer& out) { getMeta(html, "keywords", out); }

void _lvHtmlHelp::GetDescriptionX(XString& html, XString& out) {
    StringBuffer value;
    getMeta(html.getUtf8Sb(), "description", value);
    value.trim2();
    out.setFromSbUtf8(value);
}

void _lvHtmlHelp::GetKeywordsX(XString& html, XString& out) {
    StringBuffer value;
    getMeta(html.getUtf8Sb(), "keywords", value);
    value.trim2();
    out.setFromSbUtf8(value);
}

bool _lvHtmlHelp::getRefresh(const DataBuffer& html, StringBuffer& url) {
    StringBuffer text;
    text.append(html);
    ParseEngine pe(text.getString());
    StringBuffer raw, tag, value, content;
    unsigned start = 0;
    while (nextMetaTag(pe, raw, tag, start)) {
        getAttributeValue(tag.getString(), "HTTP-EQUIV", value);
        if (!value.equalsIgnoreCase("refresh")) continue;
        getAttributeValue(tag.getString(), "content", content);
        if (content.getSize() == 0) continue;
        // Without the marker the value comes back empty, which empties url, and the second search
        // for "URL=" makes the result false. Content "5" gives an empty url and false,
        // "5;URL=next.html" gives "next.html" and true.
        valueAfter(content, "URL=", value);
        url.setString(value);
        return stristr(content.getString(), "URL=") != nullptr;
    }
    return false;
}

bool _lvHtmlHelp::GetMetaRefreshUrl(XString& html, XString& url) {
    // Emptied up front because getRefresh leaves its output alone when there is no refresh tag; a
    // false result therefore comes with an empty url.
    url.clear();
    DataBuffer ansi;
    const StringBuffer& text = html.getAnsiSb();
    ansi.append(text.getString(), text.getSize());
    StringBuffer found;
    if (!getRefresh(ansi, found)) return false;
    url.setFromAnsi(found.getString());
    return true;
}

bool _lvHtmlHelp::getBase(const StringBuffer& html, StringBuffer& out) {
    out.clear();
    // The space after the name keeps <basefont from being taken for the base tag.
    const char* at = stristr(html.getString(), "<base ");
    const char* end = at ? strchr(at, '>') : nullptr;
    if (!end) return false;
    StringBuffer tag;
    tag.appendN(at, static_cast<unsigned>(end - at + 1));
    getAttributeValue(tag.getString(), "href", out);
    return out.getSize() != 0;
}

void _lvHtmlHelp::removeBaseTag(StringBuffer& html) {
    if (!stristr(html.getString(), "<base")) return;
    ParseEngine pe(html.getString());
    StringBuffer kept;
    // End of the last removed tag. The text from here to the next tag is what gets kept: in a<base
    // href="x">b the first piece is [0,1), then from becomes 16 and the tail "b" is added after
    // the loop.
    unsigned from = 0;
    while (pe.seek("<base")) {
        kept.appendN(pe.m_pText + from, pe.m_idx - from);
        StringBuffer tag;
        pe.captureToNextUnquotedChar('>', tag);
        if (pe.m_pText[pe.m_idx] == '>') ++pe.m_idx;
        from = pe.m_idx;
    }
    kept.append(pe.m_pText + from);
    html.takeSb(kept);
}

void _lvHtmlHelp::getTitle(const StringBuffer& html, StringBuffer& out) {
    const char* text = html.getString();
    // The plain form is looked for in the whole text first; a title tag with attributes is
    // considered when there is no plain one, and its text starts after the next '>'.
    const char* start = stristr(text, "<title>");
    if (start) {
        start += 7;
    } else {
        start = stristr(text, "<title");
        start = start ? strchr(start + 6, '>') : nullptr;
        if (!start) return;
        ++start;
    }
    const char* end = stristr(start, "</title>");
    // Without a closing tag nothing is appended, so the rest of the document is not mistaken for a
    // title.
    if (end) out.appendN(start, static_cast<unsigned>(end - start));
}

void _lvHtmlHelp::GetTitleX(XString& html, XString& out) {
    StringBuffer title;
    getTitle(html.getUtf8Sb(), title);
    title.trim2();
    out.setFromSbUtf8(title);
}

void _lvHtmlHelp::StripHtml(StringBuffer& html) {
    StringBuffer out;
    // At most one of the two quote flags is set at a time, since a quote opens when both are
    // clear. A '>' inside quotes does not end the tag: a<b title="x>y">c gives "ac".
    bool inTag = false, inDouble = false, inSingle = false, escape = false;
    const char* p = html.getString();
    const char* run = p;  // start of the text being kept
    for (; *p; ++p) {
        const char c = *p;
        if (c == '<') {
            if (!inTag) out.appendN(run, static_cast<unsigned>(p - run));
            inTag = true;
            continue;
        }
        if (!inTag) continue;
        // The character after a backslash inside a tag is passed over, so an escaped quote neither
        // opens nor closes a quoted part.
        if (escape) {
            escape = false;
        } else if (inDouble || inSingle) {
            if ((inDouble && c == '"') || (inSingle && c == '\''))
                inDouble = inSingle = false;
            else if (c == '\\')
                escape = true;
        } else if (c == '"') {
            inDouble = true;
        } else if (c == '\'') {
            inSingle = true;
        } else if (c == '\\') {
            escape = true;
        } else if (c == '>') {
            inTag = false;
            run = p + 1;
        }
    }
    // When the text ends inside a tag, run still points at text already written before that tag,
    // so nothing more may be appended.
    if (!inTag) out.appendN(run, static_cast<unsigned>(p - run));
    html.takeSb(out);
}

// The steps depend on their order: the head is placed by the html tag, the body by the end of the
// head, and the closing body tag by the closing html tag. The text "Hi" grows to <html>Hi</html>,
// then <html><head></head>Hi</html>, and ends as <html><head></head><body>Hi</body></html>.
bool _lvHtmlHelp::ensureStructure(StringBuffer& html) {
    auto has = [&html](const char* s) { return stristr(html.getString(), s) != nullptr; };
    bool changed = false;
    if (!has("<html")) {
        html.prepend("<html>");
        changed = true;
    }
    if (!has("</html>")) {
        html.append("</html>");
        changed = true;
    }
    if (!has("<head")) {
        // The upper-case spelling is turned into lower case first, so the replacement that follows
        // has one form to match. The later steps do the same.
        html.replaceFirstOccurance("<HTML>", "<html>", false);
        html.replaceFirstOccurance("<html>", "<html><head>", false);
        if (has("<body")) {
            // With a body present the new head is closed right before it, so whatever stood
            // between the html and body tags ends up inside the head.
            html.replaceFirstOccurance("<BODY", "<body", false);
            html.replaceFirstOccurance("<body", "</head><body", false);
        } else {
            html.replaceFirstOccurance("</HTML>", "</html>", false);
            html.replaceFirstOccurance("<head>", "<head></head>", false);
        }
        changed = true;
    }
    if (!has("<body")) {
        html.replaceFirstOccurance("</HEAD>", "</head>", false);
        html.replaceFirstOccurance("</head>", "</head><body>", false);
        changed = true;
    }
    if (!has("</body>")) {
        html.replaceFirstOccurance("</HTML>", "</html>", false);
        html.replaceFirstOccurance("</html>", "</body></html>", false);
        changed = true;
    }
    return changed;
}
