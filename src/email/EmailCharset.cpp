// The email's one charset: chosen when text arrives and kept able to carry
// every text body; HTML META tags kept in agreement with it; repairs of
// received bodies that arrive mislabelled; and transfer encodings made able
// to carry each body before the email is written.
#include <initializer_list>

#include "core/LogBase.h"
#include "email/Email2.h"
#include "text/EncodingConvert.h"
#include "text/UnicodeInfo.h"
#include "text/lvHtmlHelp.h"

namespace {

// UTF-8 and both UTF-16 byte orders can hold every character, so they need no trial. Any other
// code page is tested by really converting the text into a buffer that is then dropped.
bool convertsFully(int codePage, const DataBuffer& utf8, LogBase& log) {
    if (codePage == 65001 || codePage == 1200 || codePage == 1201) return true;
    DataBuffer out;
    return Email2::convertFromUtf8Fully(codePage, utf8, out, log);
}

// The whole of data read in codePage, as UTF-8; false when any byte
// sequence has no character there.
bool convertToUtf8(int codePage, const DataBuffer& data, DataBuffer& out, LogBase& log) {
    EncodingConvert ec;
    // A failed conversion is an ordinary answer here, so its messages are kept out of the caller's
    // log.
    LogNull quiet(log);
    return ec.EncConvert(codePage, 65001, data.getData2(), data.getSize(), out, quiet) && !ec.foundErrors();
}

void setCodePage(_lvEmailCommon& common, int codePage) { common.m_charset.setByCodePage(codePage); }

}  // namespace

bool Email2::convertFromUtf8Fully(int codePage, const DataBuffer& utf8, DataBuffer& out, LogBase& log) {
    // Latin-1 has a test of its own ahead of the conversion. Text that fails it, such as one with
    // a euro sign, returns at once and leaves out untouched.
    if (codePage == 28591 && !EncodingConvert::utf8FitsLatin1(utf8.getData2(), utf8.getSize())) return false;
    EncodingConvert ec;
    LogNull quiet(log);
    return ec.EncConvert(65001, codePage, utf8.getData2(), utf8.getSize(), out, quiet) && !ec.foundErrors();
}

// 0 means that no charset is chosen yet, and also stands for an invalid part or one without common
// data. The body writers take 0 as a sign to leave the transfer encoding alone.
int Email2::get_charset_codepage() const { return isValid() && m_common ? m_common->m_charset.getCodePage() : 0; }

const char* Email2::get_charset_name() const { return isValid() && m_common ? m_common->m_charset.getName() : nullptr; }

void Email2::set_charset(int codePage) {
    if (isValid() && m_common) setCodePage(*m_common, codePage);
}

// The charset lives in the common data, so a choice made for one text applies to the other bodies
// too. A charset already set is kept if it can carry the new text and otherwise widened to UTF-8;
// UTF-8 is not narrowed again for simpler text.
void Email2::chooseCharsetIfNecessary(const DataBuffer& utf8, LogBase& log) {
    if (!isValid() || !m_common) return;
    _lvEmailCommon& common = *m_common;
    const int cp = common.m_charset.getCodePage();
    const bool sevenBit = utf8.is7bit(0);
    int candidate = cp;
    // us-ascii may give way to the preferred charset once 8-bit text arrives. Without a known
    // preference the candidate stays us-ascii, fails the test below, and the email moves to UTF-8.
    if (cp == 20127 && !sevenBit && !common.m_preferredCharset.isEmpty()) {
        _lvCharset preferred;
        preferred.setByName(common.m_preferredCharset.getUtf8());
        if (preferred.getCodePage() != 0) candidate = preferred.getCodePage();
    }
    if (candidate != 0) {
        // With 28591 set, a text holding é passes and the charset stays; one holding a euro sign
        // fails and 65001 is set.
        if (convertsFully(candidate, utf8, log)) {
            setCodePage(common, candidate);
        } else {
            if (log.m_verboseLogging)
                log.LogInfo(
                    "Unable to convert text body to existing code page.  Choosing utf-8 for all text bodies...");
            setCodePage(common, 65001);
        }
        return;
    }
    // An empty body decides nothing, so the charset stays open for the first body that has
    // content.
    if (utf8.getSize() == 0) return;
    if (sevenBit) {
        if (log.m_verboseMime) log.LogInfo("Choosing us-ascii because body is 7bit");
        setCodePage(common, 20127);
        return;
    }
    const bool verbose = log.m_verboseLogging;
    LogContextExitor ctx(log, "chooseCharsetIfNecessary");
    // A code page seen in the header is tried before the text is analysed, but used only if the
    // whole body converts to it.
    const int detected = m_header.getDetectedCP();
    if (detected > 0) {
        if (verbose) log.LogDataLong("cpDetectedInHeader", detected);
        if (convertsFully(detected, utf8, log)) {
            if (verbose) log.LogInfo("Setting charset to what was detected in the MIME header.");
            setCodePage(common, detected);
            return;
        }
        if (verbose) log.LogInfo("Charset detected in header not sufficient for this text body...");
    }
    DataBuffer utf16;
    EncodingConvert ec;
    LogNull quiet(log);
    // ExamineUnicode works on 16-bit units, hence the conversion to UTF-16 and the byte size
    // divided by two.
    ec.EncConvert(65001, 1200, utf8.getData2(), utf8.getSize(), utf16, quiet);
    UnicodeInfo info;
    info.ExamineUnicode(utf16.getData2(), static_cast<int>(utf16.getSize() / 2), nullptr);
    const char* preferred = common.m_preferredCharset.isEmpty() ? nullptr : common.m_preferredCharset.getUtf8();
    _lvCharset suggested;
    info.suggestCharset(suggested, preferred, utf8, log);
    if (suggested.getCodePage() != 0) {
        if (verbose) log.LogDataLong("examineUnicodeChosenCharset", suggested.getCodePage());
        common.m_charset.copy(suggested);
        return;
    }
    // Latin-1 is tried before Latin-2, so text that fits both gets 28591.
    for (int fallback : {28591, 28592}) {
        if (convertsFully(fallback, utf8, log)) {
            if (verbose)
                log.LogInfo(fallback == 28591 ? "Choosing iso-8859-1 because conversion was success."
                                              : "Choosing iso-8859-2 because conversion was success.");
            setCodePage(common, fallback);
            return;
        }
    }
    if (verbose) log.LogInfo("Choosing utf-8 as fallback for 8bit text.");
    setCodePage(common, 65001);
}

void Email2::chooseCharsetIfNecessaryX(const XString& text, LogBase& log) {
    DataBuffer utf8;
    utf8.append(const_cast<XString&>(text).getUtf8Sb());
    chooseCharsetIfNecessary(utf8, log);
}

// Brings the charset META tag into line with the email's charset. The work is done on a copy, and
// html is rewritten only on the paths that end with a changed text.
void Email2::prepHtmlBody(DataBuffer& html, LogBase& log) {
    if (!isValid()) return;
    LogContextExitor ctx(log, "prepHtmlBody");
    const bool verbose = log.m_verboseLogging;
    StringBuffer text;
    text.append(html);
    const bool completed = _lvHtmlHelp::ensureStructure(text);
    StringBuffer meta;
    _lvHtmlHelp::getCharset(text, meta, nullptr);
    if (meta.getSize() && verbose) log.LogDataSb("existingHtmlMetaCharset", meta);
    int cp = get_charset_codepage();
    // With no charset yet, this HTML decides it, which also sets it for the whole email.
    if (cp == 0) {
        chooseCharsetIfNecessary(html, log);
        cp = get_charset_codepage();
    }
    if (verbose) log.LogDataLong("emailCodePage", cp);
    const char* name = get_charset_name();
    if (!name || !*name) return;
    if (meta.getSize() == 0) {
        // These code pages share their lower half with ASCII, so 7-bit HTML reads the same in each
        // and needs no tag. "Hello" under 1252 is left alone; "é" under 1252 gets a tag, and so
        // does 7-bit HTML under 932, which is outside the ranges.
        const bool sevenBitFits =
            html.is7bit(0) && (cp == 65001 || (cp >= 1250 && cp <= 1257) || (cp >= 28591 && cp <= 28605));
        if (cp == 20127 || sevenBitFits) return;
        _lvHtmlHelp::addCharsetMetaTag(text, name, log);
        html.clear();
        html.append(text);
        return;
    }
    _lvCharset named;
    named.setByName(meta.getString());
    bool replaced = false;
    // Code pages are compared, not names, so an alias of the right charset is left as written. A
    // tag naming iso-8859-1 in a UTF-8 email is replaced.
    if (named.getCodePage() != cp) {
        if (verbose)
            log.LogInfo("Replacing HTML charset META tag with charset that agrees with actual character encoding.");
        // The old tag has to go first, or the HTML would name two charsets.
        _lvHtmlHelp::removeCharsetMetaTag(text, log);
        _lvHtmlHelp::addCharsetMetaTag(text, name, log);
        replaced = true;
    }
    if (replaced || completed) {
        html.clear();
        html.append(text);
    }
}

// True means that an HTML part was found and checked, not that its tag changed. Without a chosen
// charset nothing is done, so this call does not pick one.
bool Email2::updateHtmlMetaCharset(LogBase& log) {
    if (!isValid() || get_charset_codepage() == 0) return false;
    Email2* html = findHtmlPart();
    if (!html) return false;
    prepHtmlBody(html->m_body, log);
    return true;
}

// Repairs text bodies only; a named attachment is the sender's file and keeps its bytes.
void Email2::checkFixEmailTextBody(LogBase& log) {
    if (!isValid() || !m_contentType.m_mediaType.beginsWithIgnoreCase("text/")) return;
    if (m_disposition.equals("attachment") && m_filename.getSize()) return;
    // FF FE is the UTF-16 little-endian byte order mark. It is skipped in the conversion so that
    // it does not end up in the text: FF FE 48 00 69 00 becomes "Hi".
    if (m_body.getSize() > 2 && m_body.byteAt(0) == 0xFF && m_body.byteAt(1) == 0xFE) {
        log.LogInfo("Converting text email body from utf16 to utf-8...");
        DataBuffer utf8;
        EncodingConvert ec;
        ec.EncConvert(1200, 65001, m_body.getData2() + 2, m_body.getSize() - 2, utf8, log);
        m_body.takeData(utf8);
    } else if (get_charset_codepage() == 65001) {
        // In a UTF-8 email, zero bytes become spaces one for one, so the body keeps its length.
        m_body.replaceChar(0, ' ');
    }
}

// Finds UTF-16 HTML that carries no charset at all. Once the email has a charset this repair no
// longer runs.
void Email2::checkFixUnicodeHtml(LogBase& log) {
    if (!isValid() || !m_contentType.m_mediaType.equals("text/html")) return;
    if (m_common && m_common->m_charset.getCodePage() != 0) return;
    if (m_disposition.equals("attachment")) return;
    StringBuffer name;
    getFilenameUtf8(name, log);
    // Documents sent under an HTML label can contain the same byte pairs by chance. The test is
    // for the text anywhere in the name, so report.doc.html is skipped too.
    if (name.containsSubstringNoCase(".doc") || name.containsSubstringNoCase(".pdf")) return;
    static const unsigned char kOpen[2] = {'<', 0}, kClose[2] = {'>', 0};
    // In little-endian UTF-16 each ASCII character is followed by a zero byte. Requiring both "<"
    // and ">" in that form keeps ordinary 8-bit HTML out.
    if (!m_body.findBytes(kOpen, 2) || !m_body.findBytes(kClose, 2)) return;
    log.LogInfo("Converting email body from utf-16 to utf-8...");
    set_charset(65001);
    DataBuffer utf8;
    EncodingConvert ec;
    const unsigned skip = m_body.byteAt(0) == 0xFF && m_body.byteAt(1) == 0xFE ? 2 : 0;
    ec.EncConvert(1200, 65001, m_body.getData2() + skip, m_body.getSize() - skip, utf8, log);
    m_body.takeData(utf8);
}

// After the relabelling, repairs that ask for a text type pass the PDF by, so its bytes are not
// converted as text.
void Email2::checkFixNotReallyHtml(LogBase&) {
    if (!isValid()) return;
    if (m_contentType.m_mediaType.equals("text/html") && m_disposition.equals("attachment") &&
        m_filename.endsWithIgnoreCase(".pdf"))
        m_contentType.m_mediaType.setString("application/pdf");
}

// Brings a received body to UTF-8 when its charset is not reliable. It tries the code page seen in
// the header, then Latin-1, then Latin-2, and stops at the first that converts the whole body.
void Email2::detectAndSetCharset(LogBase& log) {
    if (!isValid()) return;
    LogContextExitor ctx(log, "detectAndSetCharset");
    const unsigned char* p = m_body.getData2();
    for (unsigned i = 0, n = m_body.getSize(); i + 1 < n; ++i) {
        // C2 and C3 lead the UTF-8 forms of U+0080 to U+00FF, so such a pair, as in C3 A9 for é,
        // is taken as proof of UTF-8 and the body is not converted again. A lone E9 followed by
        // ASCII does not match.
        if ((p[i] == 0xC2 || p[i] == 0xC3) && (p[i + 1] & 0x80)) {
            if (get_charset_codepage() == 0) set_charset(65001);
            return;
        }
    }
    const int detected = m_header.getDetectedCP();
    if (detected > 0 && checkConvertBody(detected, log)) return;
    if (checkConvertBody(28591, log) || checkConvertBody(28592, log)) return;
    // No code page fitted, so the bytes stay as they are and the email is labelled UTF-8 unless it
    // already has a charset.
    if (get_charset_codepage() == 0) set_charset(65001);
}

// On success the body is held as UTF-8, while an unset charset becomes the code page it came from:
// a Latin-1 body ends as UTF-8 in memory with 28591 as the email's charset. On failure neither
// changes.
bool Email2::checkConvertBody(int codePage, LogBase& log) {
    if (!isValid()) return false;
    DataBuffer utf8;
    if (!convertToUtf8(codePage, m_body, utf8, log)) return false;
    m_body.takeData(utf8);
    if (codePage != 0 && get_charset_codepage() == 0) set_charset(codePage);
    return true;
}

void Email2::safeguardBodies(LogBase& log) { safeguardBodiesAt(log, 0); }

void Email2::safeguardBodiesAt(LogBase& log, int depth) {
    if (!isValid() || depth > kMaxDepth) return;
    // Quoted-printable and base64 can already carry any byte, so such a part is left alone, though
    // its children are still visited below.
    if (!m_encoding.equalsIgnoreCase("quoted-printable") && !m_encoding.equalsIgnoreCase("base64")) {
        const int cp = get_charset_codepage();
        const StringBuffer& type = m_contentType.m_mediaType;
        const char* chosen = cp ? encodingForCodePage(cp) : "quoted-printable";
        if (type.equals("text/html")) {
            // HTML is encoded for every charset but us-ascii, even if its bytes are 7-bit, and
            // also when no charset is set.
            if (cp != 20127) setContentEncodingNonRecursive(chosen, log);
        } else if (type.beginsWith("text/") || type.getSize() == 0) {
            // Plain text is encoded only if it needs it: "Hello" in a part without an encoding
            // stays as it is, while the same text marked 8bit or binary is changed.
            if (m_encoding.equalsIgnoreCase("8bit") || m_encoding.equalsIgnoreCase("binary") ||
                (!m_body.is7bit(0) && !type.beginsWith("multipart")))
                setContentEncodingNonRecursive(chosen, log);
        } else if (m_encoding.equalsIgnoreCase("binary")) {
            // Other types are changed only from binary; an 8bit label on them is left standing.
            setContentEncodingNonRecursive("base64", log);
        }
    }
    for (int i = 0; i < m_subParts.getSize(); ++i)
        if (Email2* c = getPart(i)) c->safeguardBodiesAt(log, depth + 1);
}
