// Loading MIME (text, bytes, files, the XML form) into the component and
// taking it out again, and the rule that turns a file into a part.
#include <cstring>
#include <memory>

#include "core/DataBuffer.h"
#include "core/DataBufferFile.h"
#include "core/LumvekCritSec.h"
#include "core/StringBuffer.h"
#include "mime/ClsMime.h"
#include "mime/MimeMessage2.h"
#include "mime/SharedMime.h"
#include "mime/_lvContentType.h"
#include "core/LogBase.h"
#include "text/ContentCoding.h"
#include "text/EncodingConvert.h"
#include "util/ClsBinData.h"
#include "util/ClsStringBuilder.h"

namespace {

// Looks at no more than the first 100000 bytes, which bounds the cost on large input; a high byte
// after that point does not change the answer.
bool anyHighBit(const char* p, unsigned n) {
    if (n > 100000) n = 100000;
    for (unsigned i = 0; i < n; ++i)
        if (static_cast<unsigned char>(p[i]) & 0x80) return true;
    return false;
}

// The header put before MIME that begins with its first boundary line. The
// blank line is completed from what the input starts with.
void syntheticHeader(const StringBuffer& boundary, unsigned char first, DataBuffer& out) {
    out.appendStr("Content-Type: multipart/mixed;\r\n\tboundary=\"");
    out.append(boundary);
    out.appendStr("\"\r\n");
    // The header line above already ended with CRLF, so one more CRLF makes the blank line. Input
    // starting with "--abc" gets both characters, input starting with LF gets only the CR before
    // it, and input starting with CR supplies the line end itself.
    if (first == '\n')
        out.appendStr("\r");
    else if (first != '\r')
        out.appendStr("\r\n");
}

// Parses bytes[0, n) into part; the parser gets a NUL after the data.
bool parseInto(MimeMessage2& part, DataBuffer& bytes, bool textInput, bool isUtf8, LogBase& log) {
    // The length is taken before the NUL goes in, so the parser is told the real size. The data
    // pointer is fetched only after the append, which may move the buffer, and shorten(1) then
    // gives the caller back the bytes it passed.
    const unsigned n = bytes.getSize();
    bytes.appendChar(0);
    StringBuffer clue;
    const bool ok =
        part.loadMimeComplete2(reinterpret_cast<const char*>(bytes.getData2()), n, textInput, clue, log, isUtf8);
    bytes.shorten(1);
    return ok;
}

// True for empty data, so an empty text file counts as 7bit in applyFileRule.
bool allBytesAtMost(const DataBuffer& data, unsigned char max) {
    const unsigned char* p = data.getData2();
    for (unsigned i = 0; i < data.getSize(); ++i)
        if (p[i] > max) return false;
    return true;
}

// The encoding an XML declaration names, lower-cased; empty when none.
void declaredXmlEncoding(const DataBuffer& data, StringBuffer& out) {
    StringBuffer text;
    text.append(data);
    const int decl = text.indexOfNoCase("<?xml");
    if (decl < 0) return;
    StringBuffer rest(text.getString() + decl);
    const int at = rest.indexOfNoCase("encoding=");
    if (at < 0) return;
    // The 9 is the length of "encoding=". For encoding="ISO-8859-1" the loop below skips the
    // opening quote, and the name runs up to the closing quote, giving iso-8859-1 after
    // lower-casing.
    const char* p = rest.getString() + at + 9;
    while (*p == ' ' || *p == '"' || *p == '\t' || *p == '\r' || *p == '\n') ++p;
    const char* e = p;
    while (*e && !strchr("\" \t\r\n", *e)) ++e;
    out.appendN(p, static_cast<unsigned>(e - p));
    out.toLowerCase();
}

bool saveText(const StringBuffer& text, XString& path, LogBase& log) {
    DataBuffer bytes;
    bytes.append(text);
    return DataBufferFile::saveToFileUtf8(bytes, path.getUtf8(), log);
}

}  // namespace

// For CR LF "--abc" CR LF the scan skips two blanks, start is 4 and e stops at 7, so the boundary
// is "abc". The boundary is emptied first, so it is empty whenever the result is false.
bool ClsMime::isHeadless(const unsigned char* data, unsigned n, StringBuffer& boundary) {
    boundary.clear();
    if (!data) return false;
    unsigned i = 0;
    while (i < n && (data[i] == '\t' || data[i] == '\n' || data[i] == '\r' || data[i] == ' ')) ++i;
    // Two characters must remain after the blanks; the length test comes first, so empty,
    // all-blank or one-character input is never read past its end.
    if (i + 1 >= n || data[i] != '-' || data[i + 1] != '-') return false;
    const unsigned start = i + 2;
    unsigned e = start;
    while (e < n && data[e] != '\r' && data[e] != '\n') ++e;
    // A first line without a line end is not taken as a boundary line, so a lone "--abc" is not
    // headless.
    if (e >= n) return false;
    boundary.appendN(reinterpret_cast<const char*>(data + start), e - start);
    return true;
}

// ---- loading ----

bool ClsMime::loadMimeX(XString& text, LogBase& log) {
    LogContextExitor ctx(log, "loadMimeX");
    const StringBuffer& utf8 = text.getUtf8Sb();
    DataBuffer input;
    StringBuffer boundary;
    // The test runs on the text as given. When it matches, the made-up header goes into input
    // first and the text follows, so the parser sees an ordinary multipart document.
    if (isHeadless(reinterpret_cast<const unsigned char*>(utf8.getString()), utf8.getSize(), boundary)) {
        log.LogInfo("MIME has no header.  Auto-detecting boundary string (1)");
        log.LogDataSb("boundary", boundary);
        syntheticHeader(boundary, static_cast<unsigned char>(utf8.charAt(0)), input);
    }
    input.append(utf8);
    // The component leaves its former document here, before parsing, so a failed parse does not
    // bring the old content back. PartAccess must come after this call in order to find the part
    // of the new tree.
    initNew();
    PartAccess a(*this);
    if (!a.part) return false;
    // Measured on the caller's text rather than on input. It becomes the parser's isUtf8 argument,
    // so pure ASCII text is not announced as UTF-8.
    const bool eightBit = anyHighBit(utf8.getString(), utf8.getSize());
    return parseInto(*a.part, input, true, eightBit, log);
}

// Unlike loadMimeX, this makes no headless test, so text starting at a boundary line gets no
// header added. The UTF-8 flag needs both the caller's eightBit and a high byte actually found in
// the text. The object lock is not taken here.
bool ClsMime::loadMimeSb(const StringBuffer& text, bool eightBit, LogBase& log) {
    initNew();
    PartAccess a(*this);
    if (!a.part) return false;
    DataBuffer input;
    input.append(text);
    return parseInto(*a.part, input, true, eightBit && anyHighBit(text.getString(), text.getSize()), log);
}

bool ClsMime::loadMimeBinary(const DataBuffer& bytes, LogBase& log) {
    LogContextExitor ctx(log, "loadMimeBinary");
    // The caller's bytes stay as given: every change is made on a copy.
    DataBuffer input;
    input.append(bytes);
    // An opt-in that removes every zero byte: 41 00 42 00 becomes 41 42. As it runs first, the
    // UTF-16 test below can no longer find its zero byte, so the two conversions exclude each
    // other.
    if (log.m_uncommonOptions.containsSubstring("DropUtf16NullBytes")) {
        DataBuffer kept;
        const unsigned char* p = input.getData2();
        for (unsigned i = 0; i < input.getSize(); ++i)
            if (p[i]) kept.appendChar(p[i]);
        input.takeData(kept);
    }
    const unsigned char* p = input.getData2();
    // Matches a little-endian UTF-16 byte order mark followed by a character below U+0100, as in
    // FF FE 41 00. The size test guards the reads of p, and the conversion starts at p + 2 so the
    // mark does not reach the parser.
    if (input.getSize() > 4 && p[0] == 0xFF && p[1] == 0xFE && p[3] == 0x00) {
        log.LogInfo("Converting from unicode...");
        EncodingConvert conv;
        DataBuffer utf8;
        conv.EncConvert(1200, 65001, p + 2, input.getSize() - 2, utf8, log);
        input.takeData(utf8);
    }
    DataBuffer data;
    StringBuffer boundary;
    // The data pointer is fetched again because p may point into a buffer that takeData has
    // replaced. The headless test needs the converted bytes: in UTF-16 the two hyphens are
    // separated by a zero and would not match.
    if (isHeadless(input.getData2(), input.getSize(), boundary)) {
        log.LogInfo("MIME has no header.  Auto-detecting boundary string (2)");
        log.LogDataSb("boundary", boundary);
        syntheticHeader(boundary, input.getData2()[0], data);
    }
    data.append(input);
    initNew();
    PartAccess a(*this);
    if (!a.part) return false;
    // Bytes are parsed with both the text-input and UTF-8 flags off, whereas loadMimeX turns the
    // first on and sets the second from the content.
    return parseInto(*a.part, data, false, false, log);
}

bool ClsMime::LoadMime(XString& text) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "LoadMime");
    const bool ok = loadMimeX(text, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsMime::LoadMimeSb(ClsStringBuilder& sb) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "LoadMimeSb");
    XString text;
    {
        // The builder is locked only while its text is copied; parsing then works on the copy, so
        // other users of the builder are not held up.
        CritSecExitor sbLock(&sb);
        text.copyFromX(sb.m_str);
    }
    const bool ok = loadMimeX(text, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsMime::LoadMimeBytes(DataBuffer& bytes) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "LoadMimeBytes");
    const bool ok = loadMimeBinary(bytes, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsMime::LoadMimeBd(ClsBinData& bd) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "LoadMimeBd");
    DataBuffer bytes;
    {
        // Same pattern as LoadMimeSb: copy under the other object's lock, release it, then parse.
        CritSecExitor bdLock(&bd);
        bytes.append(bd.m_data);
    }
    const bool ok = loadMimeBinary(bytes, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsMime::LoadMimeFile(XString& path) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "LoadMimeFile");
    m_log.LogDataX("path", path);
    DataBuffer bytes;
    // A read error returns before loadMimeBinary is reached, so the component keeps the document
    // it had.
    if (!DataBufferFile::loadFileUtf8(bytes, path.getUtf8(), &m_log)) {
        logSuccessFailure(false);
        return false;
    }
    m_log.LogDataLong("numMimeBytes", static_cast<int32_t>(bytes.getSize()));
    const bool ok = loadMimeBinary(bytes, m_log);
    logSuccessFailure(ok);
    return ok;
}

// Unlike the MIME loads, this does not call initNew: the component stays on its part, and the part
// takes over the parsed content in place. A sub-part can therefore be replaced inside its tree.
bool ClsMime::loadXmlSbUtf8(const StringBuffer& xml, LogBase& log) {
    PartAccess a(*this);
    if (!a.part) return false;
    // The XML is built into a separate message first, so a failure leaves the present part as it
    // was. The tree lock is held throughout, since the part supplies a setting for the parse and
    // receives the result.
    std::unique_ptr<MimeMessage2> m(
        MimeMessage2::createMimeFromXml(xml, "mime_message", a.part->getUseMmMessage(), log));
    if (!m) {
        log.LogError("Failed to create MIME from XML");
        return false;
    }
    a.part->takeMimeMessage(*m);
    return true;
}

bool ClsMime::LoadXml(XString& xml) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "LoadXml");
    const bool ok = loadXmlSbUtf8(xml.getUtf8Sb(), m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsMime::LoadXmlFile(XString& path) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "LoadXmlFile");
    m_log.LogDataX("path", path);
    DataBuffer bytes;
    if (!DataBufferFile::loadFileUtf8(bytes, path.getUtf8(), &m_log)) return false;
    StringBuffer text;
    text.append(bytes);
    return loadXmlSbUtf8(text, m_log);
}

// ---- saving and reading out ----

void ClsMime::textResult(bool withHeader, XString& out, LogBase& log) {
    DataBuffer bytes;
    StringBuffer charset;
    bool eightBit = false;
    {
        // This scope holds the tree lock only while the part is read; the character conversion
        // below works on copied bytes. The binary-safe change is made on the shared part itself,
        // so restoreBinarySafeForString must follow on every path, and no return may be put
        // between the two.
        PartAccess a(*this);
        if (!a.part) return;
        a.part->makeBinarySafeForString(log);
        a.part->getMimeTextDb(bytes, !withHeader, log);
        eightBit = a.part->find8bitInfo(charset);
        a.part->restoreBinarySafeForString(log);
    }
    if (eightBit) {
        if (log.m_verboseLogging) log.LogInfo("This is 8bit MIME.");
        // The bytes are in the charset the part reports, so they are decoded from it: with
        // iso-8859-1, byte E9 becomes U+00E9. An 8-bit part with no charset, or with utf-8, falls
        // through to the UTF-8 path.
        if (charset.getSize() && !charset.equalsIgnoreCase("utf-8")) {
            if (log.m_verboseLogging) log.LogDataSb("totalMimeCharset", charset);
            out.appendFromEncodingDb(bytes, charset.getString());
            return;
        }
    } else if (log.m_verboseLogging) {
        log.LogInfo("Interpreting character data as utf-8.");
    }
    StringBuffer text;
    text.append(bytes);
    // Text already in out is kept and added to, so callers wanting only the result clear out
    // first.
    if (out.isEmpty())
        out.setFromSbUtf8(text);
    else
        out.appendSbUtf8(text);
}

bool ClsMime::GetMime(XString& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GetMime");
    out.clear();
    textResult(true, out, m_log);
    return true;
}

// The MIME text is appended to what the builder already holds. The builder's lock is taken only
// once the text is complete, after the tree lock has been released.
bool ClsMime::GetMimeSb(ClsStringBuilder& sb) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GetMimeSb");
    XString text;
    textResult(true, text, m_log);
    CritSecExitor sbLock(&sb);
    sb.m_str.appendX(text);
    return true;
}

// Logs to a LogNull, so turning the component into a string writes nothing to m_log.
bool ClsMime::_toString(XString& out) {
    CritSecExitor cs(this);
    LogNull quiet;
    out.clear();
    textResult(true, out, quiet);
    return true;
}

bool ClsMime::GetEntireBody(XString& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GetEntireBody");
    out.clear();
    textResult(false, out, m_log);
    return true;
}

// With no part to read, out is set to empty text and the result is still true.
bool ClsMime::GetEntireHead(XString& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GetEntireHead");
    out.clear();
    StringBuffer header;
    PartAccess a(*this);
    if (a.part) a.part->getMimeHeader(header, m_log);
    out.setFromSbUtf8(header);
    return true;
}

// The common source for GetMimeBytes, GetMimeBd and SaveMime. It works on the raw MIME bytes,
// without the binary-safe step and charset decoding of textResult.
bool ClsMime::getMimeBytes(DataBuffer& out, LogBase& log) {
    PartAccess a(*this);
    return a.part && a.part->getMimeTextDb(out, false, log);
}

bool ClsMime::GetMimeBytes(DataBuffer& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GetMimeBytes");
    out.clear();
    getMimeBytes(out, m_log);
    return true;
}

// Appends to the bytes already in bd, whereas GetMimeBytes replaces its output.
bool ClsMime::GetMimeBd(ClsBinData& bd) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GetMimeBd");
    DataBuffer bytes;
    getMimeBytes(bytes, m_log);
    CritSecExitor bdLock(&bd);
    bd.m_data.append(bytes);
    return true;
}

bool ClsMime::SaveMime(XString& path) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "SaveMime");
    m_log.LogDataX("path", path);
    DataBuffer bytes;
    bool ok = getMimeBytes(bytes, m_log);
    // The short-circuit means that no file is written when the MIME could not be produced.
    ok = ok && DataBufferFile::saveToFileUtf8(bytes, path.getUtf8(), m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsMime::GetXml(XString& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GetXml");
    out.clear();
    StringBuffer xml;
    bool ok = false;
    {
        // The tree lock ends with this scope, before the text is converted and handed out.
        PartAccess a(*this);
        ok = a.part && a.part->getMimeXml(xml, m_log);
    }
    out.setFromSbUtf8(xml);
    logSuccessFailure(ok);
    return ok;
}

bool ClsMime::SaveXml(XString& path) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "SaveXml");
    m_log.LogDataX("path", path);
    StringBuffer xml;
    bool ok = false;
    {
        // The tree lock is released before the file is written, so slow disk access does not block
        // other components sharing the tree.
        PartAccess a(*this);
        ok = a.part && a.part->getMimeXml(xml, m_log);
    }
    ok = ok && saveText(xml, path, m_log);
    logSuccessFailure(ok);
    return ok;
}

// ---- the file rule ----

bool ClsMime::applyFileRule(MimeMessage2& part, XString& path, bool attachmentMarks, LogBase& log) {
    DataBuffer data;
    // Loading comes first, so an unreadable file returns false with the part unchanged.
    if (!DataBufferFile::loadFileUtf8(data, path.getUtf8(), &log)) return false;
    const char* p = path.getUtf8();
    const char* dot = strrchr(p, '.');
    // The type comes from the text after the last dot. A path without a dot, one ending in a dot,
    // or an extension the lookup does not know becomes application/octet-stream.
    const char* byExtension = dot && dot[1] ? lvExtensionToContentType(dot + 1) : nullptr;
    StringBuffer type(byExtension ? byExtension : "application/octet-stream");

    // PKCS7 files may be binary or Base64 text. Purely 7-bit content is taken as Base64: the BEGIN
    // and END lines are dropped and the rest decoded, so the body does not end up Base64-encoded
    // twice. Content with any high byte is kept as it is.
    if ((type.equals("application/x-pkcs7-mime") || type.equals("application/pkcs7-mime")) && data.is7bit(0)) {
        log.LogInfo("Input file contains only 7bit bytes, perhaps this is Base64 encoded data?");
        StringBuffer text;
        text.append(data);
        text.replaceFirstOccurance("-----BEGIN PKCS7-----", "", false);
        text.replaceFirstOccurance("-----END PKCS7-----", "", false);
        DataBuffer decoded;
        ContentCoding::decodeBase64ToDb(text.getString(), text.getSize(), decoded);
        data.takeData(decoded);
        log.LogDataLong("NumBytesAfterBase64Decoding", static_cast<int32_t>(data.getSize()));
    }

    // The part's present charset and disposition are read before the setters below change them. An
    // existing disposition such as inline is kept; only an empty one becomes attachment.
    StringBuffer charset(part.getCharset());
    StringBuffer disposition(part.getDisposition());
    disposition.trim2();
    // Backslash is tried before slash, so "C:\docs\a.pdf" and "/docs/a.pdf" both give "a.pdf"; a
    // path with neither is used whole. The pointer refers into path's own text, which must stay
    // unchanged until the end.
    const char* slash = strrchr(p, '\\');
    if (!slash) slash = strrchr(p, '/');
    const char* filename = slash ? slash + 1 : p;
    if (disposition.getSize() == 0) disposition.setString("attachment");

    const bool isText = type.beginsWithIgnoreCase("text/");
    const char* encoding = "base64";
    if (!isText) {
        // Files that are not text get a disposition with the file name even when attachmentMarks
        // is false; text files get one only when it is true.
        part.setContentDisposition(disposition.getString(), filename, log);
        charset.clear();
    } else {
        // The limit is 7E, so a single byte of 7F or above, DEL included, switches the text to
        // quoted-printable.
        encoding = allBytesAtMost(data, 0x7E) ? "7bit" : "quoted-printable";
        if (type.equalsIgnoreCase("text/xml")) {
            StringBuffer declared;
            declaredXmlEncoding(data, declared);
            // A charset named in the XML declaration wins over the one the part had; without a
            // declaration the part's charset stays.
            if (declared.getSize()) charset.setString(declared);
        }
        if (attachmentMarks) part.setContentDisposition(disposition.getString(), filename, log);
    }

    part.setContentEncoding(encoding, log);
    // Set while the type and its attributes change one by one, and reset before the single
    // refreshContentTypeHeader call below. An early return added in between would leave the flag
    // set on the part.
    part.m_suspendRefresh = true;
    part.setContentType(type.getString(), false, log);
    if (charset.getSize())
        part.setCharset(charset.getString(), log);
    else
        part.clearCharset(log);
    // Boundary, protocol, micalg and name may remain from the part's earlier content, for instance
    // a multipart or signed one, and do not belong to a plain file body.
    part.setBoundary("", log);
    part.setProtocol("", log);
    part.setMicalg("", log);
    part.setNameUtf8("", log);
    // These four families carry the file name with or without attachmentMarks. Other types, text
    // among them, get a name only when marks are asked for; otherwise it stays cleared.
    if (type.beginsWithIgnoreCase("image/") || type.beginsWithIgnoreCase("video/") ||
        type.beginsWithIgnoreCase("audio/") || type.beginsWithIgnoreCase("application/")) {
        part.clearCharset(log);
        part.setNameUtf8(filename, log);
    } else if (attachmentMarks) {
        part.setNameUtf8(filename, log);
    }
    part.m_suspendRefresh = false;
    part.refreshContentTypeHeader(log);

    // Runs last because a text body is stored using part.m_charset, which the steps above have
    // just settled. Other content is stored byte for byte.
    if (isText)
        part.setMimeBody8Bit_2(data.getData2(), data.getSize(), part.m_charset, true, log);
    else
        part.setMimeBodyBinary2(data.getData2(), data.getSize());
    return true;
}
