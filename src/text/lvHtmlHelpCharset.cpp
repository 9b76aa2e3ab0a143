// _lvHtmlHelp: the charset a document declares, its charset meta tag,
// conversion of a whole document, Latin-1 repair and numeric character
// references.
#include <cstring>

#include "core/DataBuffer.h"
#include "core/ParseEngine.h"
#include "core/StringBuffer.h"
#include "core/lvStr.h"
#include "core/LogBase.h"
#include "text/CharsetNaming.h"
#include "text/EncodingConvert.h"
#include "text/lvCharset.h"
#include "text/lvHtmlHelp.h"
#include "text/lvUtf.h"

namespace {

constexpr int kUtf8 = 65001;
constexpr int kUtf16le = 1200;
constexpr int kUtf16be = 1201;
constexpr int kLatin1 = 28591;
// Digits of a character reference: enough for U+10FFFF in decimal with a
// leading zero; more cannot be a character.
constexpr unsigned kMaxReferenceDigits = 8;

// The UTF-16 and UTF-32 pairs, little and big endian. UTF-8 is left out because it can label 8-bit
// text.
bool isUnicodeCodePage(int cp) { return cp == 1200 || cp == 1201 || cp == 12000 || cp == 12001; }

int codePageOf(const char* name) { return CharsetNaming::GetCodePage_p(name); }

// The charset named in a content value: the text after "CHARSET=" up to
// the first '"', else ';', else space.
bool charsetInContent(const StringBuffer& content, StringBuffer& out) {
    out.clear();
    const char* at = stristr(content.getString(), "CHARSET=");
    if (!at) return false;
    // Skips the eight characters of "CHARSET=", so "text/html; charset=utf-8" gives "utf-8".
    out.append(at + 8);
    if (!out.chopAtFirstChar('"') && !out.chopAtFirstChar(';')) out.chopAtFirstChar(' ');
    return true;
}

// content is written when the result is true and otherwise keeps what an earlier tag left in it,
// so callers must test the result before reading it.
bool isContentTypeTag(const StringBuffer& tag, StringBuffer& content) {
    StringBuffer equiv;
    _lvHtmlHelp::getAttributeValue(tag.getString(), "HTTP-EQUIV", equiv);
    if (!equiv.equalsIgnoreCase("content-type")) return false;
    _lvHtmlHelp::getAttributeValue(tag.getString(), "content", content);
    return true;
}

// EntityOutput passes the same out for one run after another and so relies on the converted bytes
// being added at its end.
void convert(int from, int to, const unsigned char* p, unsigned n, DataBuffer& out, LogBase& log) {
    EncodingConvert ec;
    ec.EncConvert(from, to, p, n, out, log);
}

// Collects the output of DecodeEntities: plain UTF-8 text and decoded
// references (UTF-16LE) are converted to the code page as whole runs, in
// their order.
class EntityOutput {
public:
    EntityOutput(int codePage, DataBuffer& out, LogBase& log) : m_codePage(codePage), m_out(out), m_log(log) {}
    // Flushing twice does no harm: a buffer is cleared once written, and an empty one is skipped.
    ~EntityOutput() { flush(); }

    void plain(const unsigned char* p, unsigned n) {
        // The other buffer is written out before this one grows, here and in codePoint, so at most
        // one of them holds data and the output keeps the order of the input.
        flushUnits();
        m_plain.append(p, n);
    }
    void codePoint(uint32_t cp) {
        flushPlain();
        // Values past 0xFFFF become a surrogate pair: 0x1F600 less 0x10000 is 0xF600, whose upper
        // bits 0x3D give 0xD83D and whose lower ten bits 0x200 give 0xDE00. The caller has already
        // replaced values above 0x10FFFF, so both halves stay in their ranges.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            unit(static_cast<uint16_t>(0xD800 + (cp >> 10)));
            unit(static_cast<uint16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            unit(static_cast<uint16_t>(cp));
        }
    }
    void flush() {
        flushPlain();
        flushUnits();
    }

private:
    void unit(uint16_t u) {
        // Low byte first, whatever the byte order of the machine, to match the UTF-16LE source
        // code page used when the units are converted.
        m_units.appendChar2(static_cast<unsigned char>(u & 0xFF), static_cast<unsigned char>(u >> 8));
    }
    void flushPlain() {
        if (m_plain.getSize() == 0) return;
        // Plain text is already UTF-8 and is copied unchanged for that target; decoded units are
        // UTF-16 and need converting even then.
        if (m_codePage == kUtf8)
            m_out.append(m_plain);
        else
            convert(kUtf8, m_codePage, m_plain.getData2(), m_plain.getSize(), m_out, m_log);
        m_plain.clear();
    }
    void flushUnits() {
        if (m_units.getSize() == 0) return;
        convert(kUtf16le, m_codePage, m_units.getData2(), m_units.getSize(), m_out, m_log);
        m_units.clear();
    }

    int m_codePage;
    DataBuffer& m_out;
    LogBase& m_log;
    DataBuffer m_plain;
    DataBuffer m_units;
};

inline bool isDigitOf(unsigned char c, bool hex) {
    // Setting bit 0x20 maps 'A' to 'F' onto 'a' to 'f', so one range test covers both cases.
    return (c >= '0' && c <= '9') || (hex && (((c | 0x20) >= 'a' && (c | 0x20) <= 'f')));
}

}  // namespace

void _lvHtmlHelp::getCharset2(const char* html, StringBuffer& out, bool& unicode, LogBase*) {
    out.clear();
    unicode = false;
    if (!html) return;
    ParseEngine pe(html);
    StringBuffer raw, tag, content;
    unsigned start = 0;
    while (nextMetaTag(pe, raw, tag, start)) {
        // Finds the short form <meta charset="...">. The word inside a content value is not
        // matched here, because no quote follows its '='.
        getAttributeValue(tag.getString(), "charset", out);
        if (out.getSize() == 0) {
            if (!isContentTypeTag(tag, content) || content.getSize() == 0) continue;
            if (!charsetInContent(content, out)) getAttributeValue(tag.getString(), "CHARSET", out);
        }
        // The first declaration that is not UTF-16 or UTF-32 is the answer; whether its name is a
        // known charset is left to the caller.
        if (!isUnicodeCodePage(codePageOf(out.getString()))) return;
        // A UTF-16 or UTF-32 declaration names no charset for 8-bit text;
        // a later declaration may.
        unicode = true;
    }
    // Reached when no meta tag settled the matter, so a usable meta declaration takes precedence
    // over the XML one.
    if (stristr(html, "<?xml ")) {
        const char* enc = stristr(html, "encoding=\"");
        if (enc) {
            enc += 10;
            const char* end = strchr(enc, '"');
            out.clear();
            // Without a closing quote the rest of the text is taken as the name.
            out.appendN(enc, end ? static_cast<unsigned>(end - enc) : static_cast<unsigned>(strlen(enc)));
            if (isUnicodeCodePage(codePageOf(out.getString()))) {
                unicode = true;
                out.clear();
            }
        }
    }
}

void _lvHtmlHelp::getCharset(const StringBuffer& html, StringBuffer& out, LogBase* log) {
    bool unicode = false;
    getCharset2(html.getString(), out, unicode, log);
}

void _lvHtmlHelp::removeCharsetMetaTag(StringBuffer& html, LogBase&) {
    if (!stristr(html.getString(), "<meta")) return;
    ParseEngine pe(html.getString());
    StringBuffer kept, raw, tag, content;
    unsigned from = 0;
    unsigned start = 0;
    while (nextMetaTag(pe, raw, tag, start)) {
        // Text between tags is copied by offset from the end of the previous tag to the start of
        // this one.
        kept.appendN(pe.m_pText + from, start - from);
        const bool drop = isContentTypeTag(tag, content) && stristr(content.getString(), "charset=");
        // Kept tags are copied from the document and not from their normalised form, so they stay
        // byte for byte as they were.
        if (!drop) kept.appendN(pe.m_pText + start, pe.m_idx - start);
        from = pe.m_idx;
    }
    kept.append(pe.m_pText + from);
    html.takeSb(kept);
}

bool _lvHtmlHelp::addCharsetMetaTag(StringBuffer& html, const char* charset, LogBase& log) {
    LogContextExitor ctx(log, "addCharsetMetaTag", log.m_verboseLogging);
    if (log.m_verboseLogging) log.LogData("charset", charset);
    // Supplies a head tag for documents that lack one, such as bare text, before it is searched
    // for.
    ensureStructure(html);
    const char* head = stristr(html.getString(), "<head");
    const char* close = head ? strchr(head, '>') : nullptr;
    if (!close) return false;
    StringBuffer original;
    // The tag is copied in its own spelling, attributes included, so that the replacement below
    // can find <HEAD id="a"> as well as <head>.
    original.appendN(head, static_cast<unsigned>(close - head + 1));
    StringBuffer replacement(original);
    // A self-closed <head/> is opened, since the meta tag is placed directly after it.
    replacement.replaceFirstOccurance("/>", ">", false);
    replacement.append3("<META http-equiv=\"Content-Type\" content=\"text/html;charset=", charset, "\">");
    const bool replaced = html.replaceFirstOccurance(original.getString(), replacement.getString(), false);
    if (!replaced && log.m_verboseLogging) log.LogError("Failed to replace HTML head tag.");
    return replaced;
}

// The meta tag is edited as 8-bit text, so a UTF-16 target takes two steps: the document is
// brought to UTF-8, its tag replaced, and the result converted at the very end. Other targets are
// converted first and edited in the target charset.
bool _lvHtmlHelp::convertHtml(DataBuffer& html, const char* toCharset, const char* defaultFromCharset,
                              StringBuffer& sourceOut, LogBase& log) {
    LogContextExitor ctx(log, "convertHtml");
    _lvCharset target;
    target.setByName(toCharset);
    const int toCp = target.getCodePage();
    const bool toUtf16 = toCp == kUtf16le || toCp == kUtf16be;

    StringBuffer work;
    work.append(html);
    // A NUL would end the C-string searches for the charset early. The conversions below read the
    // untouched bytes of html instead of this copy.
    work.replaceNullsWithSpaces();

    StringBuffer source;
    getCharset(work, source, nullptr);
    if (source.getSize()) {
        log.LogDataSb("charsetIndicatedInHtml", source);
    } else if (defaultFromCharset) {
        source.setString(defaultFromCharset);
        log.LogData("defaultFromCharset", defaultFromCharset);
    } else {
        source.setString("utf-8");
        log.LogInfo("Assuming the from charset is utf-8");
    }
    source.trim2();
    // The comparison with "utf-8" further down is exact, so the name is brought to lower case
    // first. sourceOut gets this trimmed, lower-case form.
    source.toLowerCase();
    const int fromCp = codePageOf(source.getString());
    sourceOut.setString(source);

    if (toCp != fromCp) {
        DataBuffer converted;
        if (!toUtf16) {
            convert(fromCp, toCp, html.getData2(), html.getSize(), converted, log);
        } else if (!source.equals("utf-8") && CharsetNaming::CharsetValid_p(source.getString())) {
            if (log.m_verboseLogging) log.LogInfo("First converting to utf-8...");
            convert(fromCp, kUtf8, html.getData2(), html.getSize(), converted, log);
        } else {
            // The source is utf-8 already or its name is not valid; either way the bytes go on as
            // UTF-8 without conversion.
            converted.append(html);
        }
        work.clear();
        work.append(converted);
    }
    removeCharsetMetaTag(work, log);
    addCharsetMetaTag(work, toCharset, log);

    // html may be emptied only now, because the conversions above still read from it.
    html.clear();
    if (!toUtf16) {
        html.append(work);
        return true;
    }
    if (log.m_verboseLogging) log.LogInfo("Converting HTML from utf-8...");
    if (!CharsetNaming::CharsetValid_p(toCharset)) {
        html.append(work);
        log.LogError("ToCharset is not valid.");
        log.LogData("ToCharset", toCharset);
        return true;
    }
    if (log.m_verboseLogging) log.LogInfo("Converting from utf-8 to final charset...");
    convert(kUtf8, toCp, reinterpret_cast<const unsigned char*>(work.getString()), work.getSize(), html, log);
    return true;
}

void _lvHtmlHelp::CheckFixIsoToUtf8(StringBuffer& text, LogBase& log) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text.getString());
    const unsigned n = text.getSize();
    if (n == 0 || text.is7bit(0)) return;
    // The whole text must be valid UTF-8 to be taken as UTF-8: one lucky
    // byte pair proves nothing.
    if (_lvUtf::isValidUtf8(p, n, n)) return;
    DataBuffer utf8;
    convert(kLatin1, kUtf8, p, n, utf8, log);
    // p points into text, so text is replaced after the conversion has finished, and an empty
    // result leaves it as it was. A lone byte 0xE9, not valid UTF-8, becomes 0xC3 0xA9.
    if (utf8.getSize()) {
        text.clear();
        text.append(utf8);
    }
}

void _lvHtmlHelp::DecodeEntities(const StringBuffer& text, DataBuffer& out, int codePage, LogBase& log) {
    out.clear();
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text.getString());
    // The length is taken up to the first NUL, so text behind one is not decoded.
    const unsigned n = static_cast<unsigned>(strlen(text.getString()));
    EntityOutput output(codePage, out, log);
    unsigned run = 0;  // start of the plain text not yet written
    for (unsigned i = 0; i < n;) {
        if (p[i] != '&' || i + 1 >= n || p[i + 1] != '#') {
            ++i;
            continue;
        }
        unsigned j = i + 2;
        const bool hex = j < n && (p[j] == 'x' || p[j] == 'X');
        if (hex) ++j;
        const unsigned digitsStart = j;
        uint32_t value = 0;
        // One digit more than allowed is read so that a reference that is too long can be told
        // from one of eight digits. Eight hex digits still fit in 32 bits; a ninth may wrap the
        // value, but the reference is then rejected before the value is used.
        while (j < n && j - digitsStart < kMaxReferenceDigits + 1 && isDigitOf(p[j], hex)) {
            const unsigned d = p[j] <= '9' ? p[j] - '0' : (p[j] | 0x20) - 'a' + 10;
            value = value * (hex ? 16 : 10) + d;
            ++j;
        }
        const unsigned digits = j - digitsStart;
        // No digits, too many, or no ';' after them: no reference, and the
        // characters read stay as they are.
        if (digits == 0 || digits > kMaxReferenceDigits || j >= n || p[j] != ';') {
            // Scanning resumes at the character that broke the reference, not after it, since it
            // may start another: in "&#&#65;" the first "&#" stays as text and the second is
            // decoded to 'A'.
            i = j;
            continue;
        }
        // In "a&#x41;b" the reference starts at 1 and its ';' is at 6: "a" is written as plain
        // text, then 0x41, and run becomes 7, from where the last call below writes "b".
        output.plain(p + run, i - run);
        // Zero, a surrogate or a value past Unicode names no character.
        if (value == 0 || (value >= 0xD800 && value <= 0xDFFF) || value > 0x10FFFF) value = 0xFFFD;
        output.codePoint(value);
        i = run = j + 1;
    }
    output.plain(p + run, n - run);
    output.flush();
}
