// How an entity holds its body (decoded; text with a known charset as
// UTF-8) and how bodies and whole trees are written back as MIME text.
#include <strings.h>

#include <utility>
#include <vector>

#include "mime/MimeMessage2.h"
#include "core/LogBase.h"
#include "text/ContentCoding.h"
#include "text/EncodingConvert.h"
#include "text/Uu.h"

namespace {

// The length is tested first, so an empty buffer, whose pointer may be null, never reaches memchr.
bool hasZeroByte(const unsigned char* p, unsigned n) { return n && memchr(p, 0, n) != nullptr; }

// Looks at no more than prefix bytes, so true says nothing about what follows them: with a prefix
// of 8192, a first high byte at index 8192 goes unseen. An empty buffer counts as 7-bit.
bool is7bitPrefix(const unsigned char* p, unsigned n, unsigned prefix) {
    if (n > prefix) n = prefix;
    for (unsigned i = 0; i < n; ++i)
        if (p[i] & 0x80) return false;
    return true;
}

// Finds a byte C2 or C3 followed by a byte with its high bit set, which is how UTF-8 writes U+0080
// to U+00FF. C3 A9 matches, while a text whose only non-ASCII character is E2 82 AC does not, so
// false does not rule out UTF-8.
bool hasUtf8Pair(const unsigned char* p, unsigned n) {
    for (unsigned i = 0; i + 1 < n; ++i)
        if ((p[i] == 0xC2 || p[i] == 0xC3) && (p[i + 1] & 0x80)) return true;
    return false;
}

// Replaces body with its conversion; a code page of 0 on either side, or
// the same on both, leaves it as it is.
void convertBody(DataBuffer& body, int from, int to, LogBase& log) {
    if (from == 0 || to == 0 || from == to || body.getSize() == 0) return;
    EncodingConvert ec;
    LogNull quiet(log);
    // The converter reads from body while it writes, so the result needs a buffer of its own until
    // takeData hands it over. Pointers taken from body before the call must not be used after it.
    DataBuffer out;
    ec.EncConvert(from, to, body.getData2(), body.getSize(), out, quiet);
    body.takeData(out);
}

}  // namespace

// Null or zero-length input leaves an empty body. The old content is cleared before the copy, so
// bytes must not point into m_body itself.
void MimeMessage2::setMimeBodyBinary2(const void* bytes, unsigned n) {
    m_body.clear();
    if (bytes && n) m_body.append(bytes, n);
}

// Picks the decoder by transfer encoding, ignoring case, and leaves the charset step to the setter
// it calls. A null or unlisted encoding takes the last path, where the bytes are stored without
// transfer decoding.
void MimeMessage2::setMimeBodyByEncoding(const char* encoding, const unsigned char* data, unsigned n,
                                         const _lvCharset& charset, bool isText, bool isUtf8, bool& wasReally1252,
                                         LogBase& log) {
    LogContextExitor ctx(log, "setMimeBodyByEncoding", log.m_verboseMime);
    if (log.m_verboseMime) {
        log.LogData("encoding", encoding ? encoding : "");
        log.LogDataBool("isText", isText);
        log.LogDataBool("bIsUtf8", isUtf8);
        log.LogData("charset", charset.getName());
        log.LogDataUint32("dataLen", n);
    }
    // Only the quoted-printable branch can turn this on, so it is reset here for the other paths,
    // which never touch it.
    wasReally1252 = false;
    const char* text = reinterpret_cast<const char*>(data);
    if (encoding && strcasecmp(encoding, "base64") == 0) {
        setMimeBodyBase64(text, n, charset, isText, log);
        return;
    }
    if (encoding && strcasecmp(encoding, "quoted-printable") == 0) {
        setMimeBodyQP(text, n, charset, isText, wasReally1252, log);
        return;
    }
    if (encoding && (strcasecmp(encoding, "uuencode") == 0 || strcasecmp(encoding, "x-uuencode") == 0)) {
        StringBuffer uu;
        uu.appendN(text, n);
        DataBuffer decoded;
        Uu coder;
        coder.uu_decode(uu, decoded, log);
        setMimeBody8Bit_2(decoded.getData2(), decoded.getSize(), charset, isText, log);
        // The body is now held decoded, and the writers know only base64 and quoted-printable and
        // copy the bytes for other encodings. Relabelling the entity as base64 keeps the header in
        // step with what getMimeBodyEncodedDb will write.
        setContentEncoding("base64", log);
        return;
    }
    _lvCharset utf8;
    utf8.setByCodePage(65001);
    // With isUtf8 set the bytes are UTF-8 already, whatever the declared charset says. Passing
    // code page 65001 makes the setter store them untouched instead of converting them a second
    // time.
    setMimeBody8Bit_2(data, n, isUtf8 ? utf8 : charset, isText, log);
    if (encoding && strcasecmp(encoding, "binary") == 0 && m_contentType.m_mediaType.equalsIgnoreCase("message/rfc822"))
        setContentEncoding("8bit", log);
}

// Stores the bytes first and then decides whether they have to be converted in place. With convert
// false, or a charset of 65001, they stay exactly as given.
void MimeMessage2::setMimeBody8Bit_2(const unsigned char* data, unsigned n, const _lvCharset& charset, bool convert,
                                     LogBase& log) {
    setMimeBodyBinary2(data, n);
    if (!convert) return;
    int cp = charset.getCodePage();
    if (cp == 65001) return;
    // Taken only after the body has been stored, because both describe m_body. The conversion at
    // the end replaces the buffer and makes them stale.
    const unsigned char* p = m_body.getData2();
    const unsigned size = m_body.getSize();
    // Without a charset the bytes decide. Text that is 7-bit in its first 8192 bytes or shows a
    // C2/C3 pair is kept, and the rest is read as ISO-8859-1: a lone E9 is stored as C3 A9.
    if (cp == 0) {
        if (is7bitPrefix(p, size, 8192) || hasUtf8Pair(p, size)) return;
        cp = 28591;
    }
    // Covers the ISO-8859 pages, US-ASCII and Windows 1250 to 1258, the charsets for which the
    // bytes are checked against the label. Converting text that is UTF-8 already would encode it
    // twice: C3 A9 read as ISO-8859-1 would become C3 83 C2 A9.
    const bool latin = (cp >= 28591 && cp <= 28605) || cp == 20127 || (cp >= 1250 && cp <= 1258);
    if (latin && !is7bitPrefix(p, size, 8192) && m_body.isReallyUtf8(cp)) return;
    convertBody(m_body, cp, 65001, log);
}

// Decodes into the emptied body and converts only for a known charset. Unlike setMimeBody8Bit_2 it
// makes no guess when the code page is 0, and the decoded bytes stay as they are.
void MimeMessage2::setMimeBodyBase64(const char* text, unsigned n, const _lvCharset& charset, bool convert,
                                     LogBase& log) {
    LogContextExitor ctx(log, "setMimeBodyBase64", log.m_verboseMime);
    m_body.clear();
    if (text && n) ContentCoding::decodeBase64ToDb(text, n, m_body);
    if (!convert) return;
    const int cp = charset.getCodePage();
    if (cp == 0 || cp == 65001) return;
    // Latin text in real UTF-16 has a zero byte beside each character. A body labelled 1200 that
    // is 7-bit and has no zero byte is therefore taken as plain text and kept: 48 69 stays "Hi",
    // while 48 00 69 00 goes on to be converted.
    if (cp == 1200 && is7bitPrefix(m_body.getData2(), m_body.getSize(), 8192) &&
        !hasZeroByte(m_body.getData2(), m_body.getSize()))
        return;
    convertBody(m_body, cp, 65001, log);
}

// Decodes first, then settles the charset in a fixed order: a byte order mark, the declared code
// page, and last the bytes themselves. The steps return early, so moving one changes which
// evidence wins.
void MimeMessage2::setMimeBodyQP(const char* text, unsigned n, const _lvCharset& charset, bool convert,
                                 bool& wasReally1252, LogBase& log) {
    LogContextExitor ctx(log, "setMimeBodyQP", log.m_verboseMime);
    wasReally1252 = false;
    int cp = charset.getCodePage();
    if (log.m_verboseMime) log.LogDataLong("cp", cp);
    ContentCoding cc;
    // The decoder has to be told this before decodeQuotedPrintable runs. The setting is off for
    // bodies that are not text and for the UTF-16 and UTF-32 code pages.
    cc.setQpEntityRefs(convert && cp != 1200 && cp != 1201 && cp != 12000 && cp != 12001);
    m_body.clear();
    if (text && n) cc.decodeQuotedPrintable(text, n, m_body);
    if (!convert) {
        if (log.m_verboseMime) log.LogInfo("Set quoted-printable non-text MIME body.");
        return;
    }
    const unsigned char* p = m_body.getData2();
    const unsigned size = m_body.getSize();
    // A byte order mark outranks the declared charset, and the body is stored as decoded with the
    // mark still in it. The marks are those of UTF-8, UTF-16 little endian, UTF-16 big endian and
    // UTF-32 big endian; the test for the last needs a fourth byte.
    if (size > 2) {
        if (p[0] == 0xEF && p[1] == 0xBB && p[2] == 0xBF) return;
        if (p[0] == 0xFF && p[1] == 0xFE) return;
        if (p[0] == 0xFE && p[1] == 0xFF) return;
        if (size > 3 && p[0] == 0 && p[1] == 0 && p[2] == 0xFE && p[3] == 0xFF) return;
    }
    // The first group is stored unconverted. The second is converted at once and must not reach
    // the scan below, where C2 or C3 before a high byte counts as a sign of UTF-8: in 28595 those
    // two are ordinary Cyrillic letters, and in the multi-byte pages they can be lead bytes.
    switch (cp) {
        case 0:
        case 1200:
        case 1201:
        case 65001:
        case 12000:
        case 12001: return;
        case 932:
        case 936:
        case 949:
        case 950:
        case 28595:
        case 51932:
        case 51949:
        case 52936: convertBody(m_body, cp, 65001, log); return;
        default: break;
    }
    if (size >= 2) {
        bool controlRange = false;
        for (unsigned i = 0; i + 1 < size; ++i) {
            // The first such pair ends the scan. The body is kept as UTF-8 only if it also names
            // utf-8 in its text, as an HTML meta tag may; otherwise the declared code page stands,
            // with controlRange as the earlier bytes left it.
            if ((p[i] == 0xC2 || p[i] == 0xC3) && (p[i + 1] & 0x80)) {
                if (m_body.containsSubstring("utf-8", 8000)) return;
                break;
            }
            if (p[i] >= 0x82 && p[i] <= 0x9F) controlRange = true;
        }
        // Bytes 80 to 9F are control codes in ISO-8859-1 but mostly printable in Windows-1252. A
        // body 93 48 69 94 labelled 28591 sets controlRange at its first byte, is converted from
        // 1252 and gets its curly quotes; the flag tells the caller that the label did not fit.
        if (controlRange && cp == 28591) {
            log.LogError("Has invalid iso-8859-1 bytes..");
            wasReally1252 = true;
            cp = 1252;
        }
    }
    convertBody(m_body, cp, 65001, log);
}

// Takes the charset at its word: there is no check for text that is UTF-8 already and no guess for
// a code page of 0, which leaves the bytes as they are.
void MimeMessage2::setMimeBodyString_Unencoded(const StringBuffer& text, const _lvCharset& charset, LogBase& log) {
    setMimeBodyBinary2(text.getString(), text.getSize());
    const int cp = charset.getCodePage();
    if (cp != 0 && cp != 65001) convertBody(m_body, cp, 65001, log);
}

bool MimeMessage2::setBodyFromText(const StringBuffer& utf8, const char* contentType, LogBase& log) {
    if (!isValid()) return false;
    LogContextExitor ctx(log, "setBodyFromText", log.m_verboseMime);
    setMimeBodyString(utf8);
    const bool seven = utf8.is7bit(0);
    if (m_charset.getName()[0] || seven) {
        log.LogData("existingCharset", m_charset.getName());
        setContentType(contentType, true, log);
    } else {
        // The flag is up only around setContentType. The charset becomes utf-8 afterwards, and
        // refreshContentTypeHeader then runs once with both the new type and the new charset in
        // place.
        m_suspendRefresh = true;
        setContentType(contentType, false, log);
        m_suspendRefresh = false;
        _lvCharset cs;
        cs.setByName("utf-8");
        m_charset.copy(cs);
        refreshContentTypeHeader(log);
    }
    // An encoding that is already set is kept. Only an empty one is filled in: "7bit" for plain
    // ASCII, "8bit" as soon as the text holds something like an accented letter.
    if (m_encoding.getSize() == 0) setContentEncoding(seven ? "7bit" : "8bit", log);
    return true;
}

void MimeMessage2::newMessageRfc822(const StringBuffer& utf8, LogBase& log) {
    if (!isValid()) return;
    // Has to come before the type and the body are set, or it would wipe them again.
    clear();
    setContentType("message/rfc822", true, log);
    _lvCharset none;
    setMimeBody8Bit_2(reinterpret_cast<const unsigned char*>(utf8.getString()), utf8.getSize(), none, true, log);
}

// Walks the tree with its own stack instead of recursion and gives a new encoding to leaves only.
// Nothing is encoded here: m_body stays decoded, and the new label takes effect when the body is
// written. Children of an entity at kMaxDepth are not visited.
void MimeMessage2::convert8Bit(LogBase& log) {
    std::vector<std::pair<MimeMessage2*, int>> pending{{this, 0}};
    while (!pending.empty()) {
        auto [m, depth] = pending.back();
        pending.pop_back();
        if (m->getNumParts()) {
            if (depth < kMaxDepth)
                for (int i = 0; i < m->getNumParts(); ++i)
                    if (MimeMessage2* c = m->getPart(i)) pending.push_back({c, depth + 1});
            continue;
        }
        const bool eight = m->m_encoding.equalsIgnoreCase("8bit") || m->m_encoding.equalsIgnoreCase("binary");
        // Form fields and attachments without an encoding are treated like 8bit ones, since their
        // bytes would otherwise be written raw.
        const bool form =
            (m->m_disposition.equalsIgnoreCase("form-data") || m->m_disposition.equalsIgnoreCase("attachment")) &&
            m->m_encoding.getSize() == 0;
        if (!eight && !form) continue;
        StringBuffer lowerName(m->m_filename);
        lowerName.toLowerCase();
        // Text goes to quoted-printable and the rest to base64. A file "Report.HTML" counts as
        // text through its lowercased copy, which leaves m_filename as it was; a "photo.png" with
        // high bytes near its start becomes base64.
        const bool textual = m->m_contentType.m_mediaType.beginsWith("text/") || lowerName.endsWith(".txt") ||
                             lowerName.endsWith(".xml") || lowerName.containsSubstring(".htm") ||
                             m->m_body.is7bit(4096);
        m->setContentEncoding(textual ? "quoted-printable" : "base64", log);
    }
}

// Switches leaves with 8-bit data to base64 and notes in m_binarySafeMark what to put back: 1 for
// "binary", 2 for no encoding, 0 for untouched. Call it before the text is written and
// restoreBinarySafeForString afterwards.
void MimeMessage2::makeBinarySafeForString(LogBase& log) {
    std::vector<std::pair<MimeMessage2*, int>> pending{{this, 0}};
    while (!pending.empty()) {
        auto [m, depth] = pending.back();
        pending.pop_back();
        // Cleared on each visited entity first, so a mark left from an earlier run cannot make the
        // restore change an encoding that this run did not touch.
        m->m_binarySafeMark = 0;
        const StringBuffer& t = m->m_contentType.m_mediaType;
        // These types are skipped before the parts are looked at, so entities below them are not
        // visited either.
        if (t.beginsWith("text/") || t.equals("message/rfc822") || t.equals("application/xml") ||
            t.equals("application/json"))
            continue;
        if (m->getNumParts()) {
            if (depth < kMaxDepth)
                for (int i = 0; i < m->getNumParts(); ++i)
                    if (MimeMessage2* c = m->getPart(i)) pending.push_back({c, depth + 1});
            continue;
        }
        if (m->isMultipart() || m->m_body.getSize() == 0 || m->m_body.is7bit(10000)) continue;
        // Other encodings, "8bit" among them, are left as they are and keep a mark of 0.
        if (m->m_encoding.getSize() == 0) {
            m->setContentEncoding("base64", log);
            m->m_binarySafeMark = 2;
        } else if (m->m_encoding.equalsIgnoreCase("binary")) {
            m->setContentEncoding("base64", log);
            m->m_binarySafeMark = 1;
        }
    }
}

void MimeMessage2::restoreBinarySafeForString(LogBase& log) {
    std::vector<std::pair<MimeMessage2*, int>> pending{{this, 0}};
    while (!pending.empty()) {
        auto [m, depth] = pending.back();
        pending.pop_back();
        if (m->m_binarySafeMark == 1) m->setContentEncoding("binary", log);
        if (m->m_binarySafeMark == 2) m->setContentEncoding("", log);
        // Resetting the mark makes a second restore do nothing, even if the encoding has been
        // changed on purpose in between.
        m->m_binarySafeMark = 0;
        if (depth < kMaxDepth)
            for (int i = 0; i < m->getNumParts(); ++i)
                if (MimeMessage2* c = m->getPart(i)) pending.push_back({c, depth + 1});
    }
}

// ---- writing -------------------------------------------------------------

bool MimeMessage2::isTextForWriting() const {
    // The body counts as text to convert only when its charset is known as well. With a code page
    // of 0 there is no target, and the stored bytes go out unchanged.
    return m_charset.getCodePage() != 0 && (m_contentType.m_mediaType.beginsWithIgnoreCase("text/") ||
                                            m_contentType.m_mediaType.containsSubstringNoCase("application/xml"));
}

// Appends the body as it goes on the wire: charset first, transfer encoding second, because the
// transfer encoding has to cover bytes that are already in the declared charset.
void MimeMessage2::getMimeBodyEncodedDb(DataBuffer& out, LogBase& log) {
    LogContextExitor ctx(log, "getMimeBodyEncodedDb", log.m_verboseMime);
    if (log.m_verboseMime) {
        log.LogDataLong("charsetCodePage", m_charset.getCodePage());
        log.LogDataSb("contentType", m_contentType.m_mediaType);
    }
    DataBuffer converted;
    const DataBuffer* body = &m_body;
    const int cp = m_charset.getCodePage();
    if (isTextForWriting() && cp != 65001) {
        if (log.m_verboseMime) log.LogInfo("Converting text from stored utf-8 to target code page.");
        converted.append(m_body);
        // Works on a copy, so m_body stays UTF-8 and can be written again. For a declared 20127
        // the target is 28591, so U+00E9 goes out as the single byte E9.
        convertBody(converted, 65001, cp == 20127 ? 28591 : cp, log);
        body = &converted;
    }
    ContentCoding cc;
    StringBuffer encoded;
    if (m_encoding.equalsIgnoreCase("base64")) {
        cc.encodeBase64(body->getData2(), body->getSize(), encoded);
        out.append(encoded);
    } else if (m_encoding.equalsIgnoreCase("quoted-printable")) {
        cc.encodeQuotedPrintable(body->getData2(), body->getSize(), encoded);
        out.append(encoded);
    } else {
        out.append(*body);
    }
}

// Writes the stored bytes without a charset conversion. A zero byte forces base64 even where the
// entity names no encoding or 8bit; only quoted-printable, which can carry it, is left standing.
void MimeMessage2::getMimeBodyEncoded2aUtf8(DataBuffer& out, LogBase&) {
    ContentCoding cc;
    StringBuffer encoded;
    const bool zero = hasZeroByte(m_body.getData2(), m_body.getSize());
    if (m_encoding.equalsIgnoreCase("base64") || (zero && !m_encoding.equalsIgnoreCase("quoted-printable")))
        cc.encodeBase64(m_body.getData2(), m_body.getSize(), encoded);
    else if (m_encoding.equalsIgnoreCase("quoted-printable"))
        cc.encodeQuotedPrintable(m_body.getData2(), m_body.getSize(), encoded);
    else {
        out.append(m_body);
        return;
    }
    out.append(encoded);
}

// Converts a copy and appends it, leaving m_body as it was. A code page of 0 yields the stored
// bytes, because convertBody does nothing for it.
void MimeMessage2::getMimeBody8Bit(DataBuffer& out, int codePage, LogBase& log) {
    LogContextExitor ctx(log, "getMimeBody8Bit", log.m_verboseMime);
    DataBuffer copy;
    copy.append(m_body);
    if (codePage != 65001) convertBody(copy, 65001, codePage, log);
    out.append(copy);
}

// Encodes whatever m_encoding says; the caller chooses the form by choosing the method, and the
// code page by argument.
void MimeMessage2::getMimeBodyQP(StringBuffer& out, int codePage, LogBase& log) {
    DataBuffer copy;
    copy.append(m_body);
    if (codePage != 65001) convertBody(copy, 65001, codePage, log);
    ContentCoding cc;
    cc.encodeQuotedPrintable(copy.getData2(), copy.getSize(), out);
}

void MimeMessage2::getMimeBodyBase64(StringBuffer& out, int codePage, LogBase& log) {
    DataBuffer copy;
    copy.append(m_body);
    if (codePage != 65001) convertBody(copy, 65001, codePage, log);
    ContentCoding cc;
    cc.encodeBase64(copy.getData2(), copy.getSize(), out);
}

// Writes everything below the header. A leaf is just its encoded body; a container writes its
// parts, each of which comes back here through writePart one level deeper. On false, out still
// holds what was appended so far.
bool MimeMessage2::assemble(DataBuffer& out, int depth, LogBase& log) {
    if (depth > kMaxDepth) {
        log.LogError("MIME tree nested too deeply to write.");
        return false;
    }
    const int n = getNumParts();
    if (n == 0) {
        getMimeBodyEncodedDb(out, log);
        return true;
    }
    const StringBuffer& b = m_contentType.m_boundary;
    // With a boundary of xyz this writes "--xyz" between parts and "--xyz--" at the end. It adds
    // no line break in front, so whatever was written before it must have ended its line.
    auto delimiter = [&](bool closing) {
        out.appendStr("--");
        out.append(b);
        if (closing) out.appendStr("--");
        out.appendStr("\r\n");
    };
    auto writePart = [&](MimeMessage2& part) -> bool {
        StringBuffer header;
        part.getMimeHeader(header, log);
        out.append(header);
        // A part without header fields starts with its blank line alone.
        out.appendStr(header.getSize() ? "\r\n\r\n" : "\r\n");
        const bool ok = part.assemble(out, depth + 1, log);
        // MIME counts this line break as part of the next delimiter, not of the body, so a reader
        // gets the part back without an extra line.
        out.appendStr("\r\n");
        return ok;
    };
    bool ok = true;
    // The parts of a signed pair are written as they were signed.
    const bool asSigned = isMultipartSigned();
    for (int i = 0; i < n && ok; ++i) {
        MimeMessage2* part = getPart(i);
        if (!part) continue;
        delimiter(false);
        // A signature covers exact bytes, so a header folded anew or a body encoded anew would no
        // longer match it. Parts without stored bytes are written the normal way.
        if (asSigned && part->m_signedData.getSize()) {
            out.append(part->m_signedData);
            out.appendStr("\r\n");
        } else {
            ok = writePart(*part);
        }
    }
    // Also written after a part has failed; the return value is what tells the caller that the
    // text is incomplete.
    delimiter(true);
    return ok;
}

bool MimeMessage2::getMimeTextDb(DataBuffer& out, bool bodyOnly, LogBase& log) {
    if (!isValid()) return false;
    LogContextExitor ctx(log, "getMimeTextDb", log.m_verboseMime);
    if (!bodyOnly) {
        StringBuffer header;
        getMimeHeader(header, log);
        out.append(header);
        // The first line break ends the last field, and the second is the blank line that
        // separates header and body.
        out.appendStr(header.getSize() ? "\r\n\r\n" : "\r\n");
        // Text ahead of the first delimiter is a preamble, which MIME readers skip; it is meant
        // for programs that show the raw message.
        if (getNumParts() && m_useMmMessage) out.appendStr("This is a multi-part message in MIME format.\r\n\r\n");
    }
    return assemble(out, 0, log);
}

bool MimeMessage2::getMimeTextSb(StringBuffer& out, bool bodyOnly, LogBase& log) {
    DataBuffer db;
    const bool ok = getMimeTextDb(db, bodyOnly, log);
    // Appended even on failure, so the caller has to look at the return value before using out.
    out.append(db);
    return ok;
}

// Differs from getMimeTextDb with bodyOnly set in one point: the preamble is written here,
// although the header is left out.
bool MimeMessage2::getMimeBodyAll(DataBuffer& out, LogBase& log) {
    if (!isValid()) return false;
    if (getNumParts() && m_useMmMessage) out.appendStr("This is a multi-part message in MIME format.\r\n\r\n");
    return assemble(out, 0, log);
}

// Copies by writing the entity out and parsing the text again, so only what MIME text can express
// reaches the copy. Returns null if the writing fails or no object can be created; a null log is
// replaced by a quiet one.
MimeMessage2* MimeMessage2::cloneMimeMessage(LogBase* log) {
    LogNull quiet;
    LogBase& l = log ? *log : quiet;
    DataBuffer text;
    if (!getMimeTextDb(text, false, l)) return nullptr;
    MimeMessage2* copy = createNewObject();
    if (!copy) return nullptr;
    StringBuffer sb;
    sb.append(text);
    copy->loadMimeComplete(sb, l, false);
    return copy;
}
