// _clsEncode: bytes to text and back in the current encoding mode, and the
// string forms (charset conversion around the byte coders, and the
// unicode-escape modes).
#include <cstdio>
#include <cstring>

#include "core/DataBuffer.h"
#include "core/StringBuffer.h"
#include "core/XString.h"
#include "core/LogBase.h"
#include "text/BigDecimal.h"
#include "text/ContentCoding.h"
#include "text/Uu.h"
#include "text/clsEncode.h"
#include "text/lvUrlEncode.h"

namespace {

// These values are the indexes of kModeNames and the results of parseEncodingName in
// clsEncode.cpp, so the three must change together. 5 and 9 are not used.
enum : int {
    kBase64 = 1,
    kQp = 2,
    kHex = 3,
    kUrl = 4,
    kAnsi = 6,
    kBase32 = 7,
    kUu = 8,
    kModBase64 = 10,
    kUrlRfc1738 = 11,
    kUrlRfc2396 = 12,
    kUrlRfc3986 = 13,
    kUrlOAuth = 14,
    kQWord = 15,
    kBWord = 16,
    kBase58 = 17,
    kFingerprint = 18,
    kDecimal = 19,
    kBase64Url = 20,
    kEda = 21,
    kJson = 22,
    kDecList = 23,
    kBase64Mime = 24,
    kHexLower = 25,
    kAscii85 = 26,
    kEscapeAll = 27,
    kEscape = 28,
    kItida = 29,
};

// Lower-cases what was appended to sb after from (hex digits and ':').
void lowerCaseFrom(StringBuffer& sb, unsigned from) {
    // Writes into the string's own buffer, which works because changing case keeps the length.
    char* p = const_cast<char*>(sb.getString());
    for (unsigned i = from; i < sb.getSize(); ++i)
        if (p[i] >= 'A' && p[i] <= 'Z') p[i] = static_cast<char>(p[i] + 32);
}

// Bytes 1, 2, 255 become "1,2,255", and no bytes give an empty text. A failed append stops the
// list and leaves the part already written.
bool appendDecimalList(const unsigned char* p, unsigned n, StringBuffer& sb) {
    for (unsigned i = 0; i < n; ++i)
        if ((i && !sb.appendChar(',')) || !sb.append(static_cast<unsigned>(p[i]))) return false;
    return true;
}

// The URL-safe base64 alphabet mapped back to the standard one, and '='
// added up to a multiple of four when asked.
void fromUrlSafeBase64(StringBuffer& text, bool pad) {
    text.replaceModBase64Chars();
    // A text of 6 characters gets two '=' and one of 8 gets none.
    if (pad)
        while (text.getSize() % 4) text.appendChar('=');
}

// Decodes base64 into a fresh buffer, then replaces or extends the output.
bool decodeBase64Into(const StringBuffer& text, DataBuffer& bytes, bool append) {
    // Decoding into a separate buffer keeps the caller's bytes unchanged when the text is
    // malformed.
    DataBuffer decoded;
    if (!ContentCoding::decodeBase64ToDb(text.getString(), text.getSize(), decoded)) return false;
    if (!append) {
        bytes.clear();
        // An empty result counts as success whatever takeData returns.
        return bytes.takeData(decoded) || decoded.getSize() == 0;
    }
    return bytes.append(decoded);
}

// One UTF-16 unit (or, for the HTML styles, one code point) as an escape.
void appendEscape(uint32_t value, uint8_t style, bool upper, StringBuffer& out) {
    char buf[24];
    const char* hex4 = upper ? "%04X" : "%04x";
    switch (style) {
        case 1: snprintf(buf, sizeof buf, upper ? "\\u{%04X}" : "\\u{%04x}", value); break;
        case 2: snprintf(buf, sizeof buf, upper ? "u+%04X" : "u+%04x", value); break;
        case 3: snprintf(buf, sizeof buf, upper ? "&#x%X;" : "&#x%x;", value); break;
        case 4: snprintf(buf, sizeof buf, "&#%u;", value); break;
        case 5: snprintf(buf, sizeof buf, upper ? "<%04X>" : "<%04x>", value); break;
        default: {
            char digits[8];
            snprintf(digits, sizeof digits, hex4, value);
            snprintf(buf, sizeof buf, "\\u%s", digits);
            break;
        }
    }
    out.append(buf);
}

}  // namespace

bool _clsEncode::encodeBinary(const DataBuffer& bytes, XString& text, bool append, LogBase& log) {
    return encodeIn(m_encodingMode, this, bytes, text, append, log);
}

bool _clsEncode::encodeBinary(XString& name, const DataBuffer& bytes, XString& text, bool append, LogBase& log) {
    int id = parseEncodingName(name.getUtf8());
    // An unmatched name means base64 here, because a new object starts in that mode and
    // put_EncodingMode would leave it so.
    if (id == 0) id = kBase64;
    // Just these three modes read the settings, so the others skip building an object and pass
    // null. A new mode that reads settings has to be added to this test.
    if (id != kUu && id != kQWord && id != kBWord) return encodeIn(id, nullptr, bytes, text, append, log);
    _clsEncode settings;
    return encodeIn(id, &settings, bytes, text, append, log);
}

bool _clsEncode::encodeIn(int id, _clsEncode* settings, const DataBuffer& bytes, XString& text, bool append,
                          LogBase& log) {
    // A plain result keeps its buffer from call to call; secret text is
    // wiped as it goes.
    if (!append && text.getSecureX())
        text.clear();
    else if (!append)
        text.weakClear();
    StringBuffer& sb = text.getUtf8Sb_rw();
    // Taken after the clearing above, so it is 0 without append. With append it marks where the
    // new text begins, and later corrections must not reach before it.
    const unsigned start = sb.getSize();
    const unsigned char* p = bytes.getData2();
    const unsigned n = bytes.getSize();
    ContentCoding cc;
    switch (id) {
        case kBase64: return ContentCoding::encodeBase64_noCrLf(p, n, sb);
        case kBase64Mime: return cc.encodeBase64(p, n, sb);
        case kQp: return cc.encodeQuotedPrintable(p, n, sb);
        case kHex:
        case kHexLower:
        case kFingerprint:
            DataBuffer::toHexString2(p, n, id == kFingerprint, sb);
            // Starting at start leaves earlier text in its own case; plain hex keeps the case
            // toHexString2 wrote.
            if (id != kHex) lowerCaseFrom(sb, start);
            return true;
        case kUrl:
        case kUrlRfc3986: _lvUrlEncode::urlEncodeRfc3986(p, n, sb); return true;
        case kUrlRfc1738: _lvUrlEncode::urlEncodeRfc1738(p, n, sb); return true;
        case kUrlRfc2396: _lvUrlEncode::urlEncodeRfc2396(p, n, sb); return true;
        // RFC 5849 section 3.6: only the unreserved characters stay, so a
        // comma is escaped, unlike in the RFC 3986 form.
        case kUrlOAuth: _lvUrlEncode::urlEncodeOAuth1(p, n, sb); return true;
        case kAnsi: return sb.appendN(reinterpret_cast<const char*>(p), n);
        case kBase32: return ContentCoding::encodeBase32_noCrLf(p, n, sb);
        case kBase58: return ContentCoding::encodeBase58(p, n, sb, log);
        case kEda: return ContentCoding::encodeEda(p, n, sb);
        case kAscii85: return ContentCoding::encodeAscii85(p, n, sb, log);
        case kModBase64: return ContentCoding::encodeModBase64_noCrLf(p, n, sb);
        case kBase64Url: {
            // The padding is taken off afterwards, and no further back than start: an '=' that
            // ended the text before this call stays.
            const bool ok = ContentCoding::encodeModBase64_noCrLf(p, n, sb);
            while (sb.getSize() > start && sb.lastChar() == '=') sb.shorten(1);
            return ok;
        }
        case kUu: {
            StringBuffer encoded;
            // Dereferences settings, as the Q and B modes below do, so a null is allowed for other
            // ids only. uu_encode returns nothing; the append into sb decides the result.
            Uu().uu_encode(bytes, settings->m_uuMode.getString(), settings->m_uuFilename.getUtf8(), encoded);
            return sb.append(encoded);
        }
        case kQWord:
        case kBWord: {
            cc.setQCommaToo(true);
            const char* charset = settings->m_qbCharset.getUtf8();
            return id == kQWord ? cc.qEncodeData2(p, n, charset, sb) : cc.bEncodeData2(p, n, charset, sb);
        }
        case kDecimal: lvdecimal::appendDecimal(p, n, sb); return true;
        case kJson: {
            // jsonEscape works on a whole string, so the new bytes are escaped in a separate one;
            // escaping sb itself would escape the earlier text a second time under append.
            StringBuffer escaped;
            if (!escaped.appendN(reinterpret_cast<const char*>(p), n)) return false;
            // The text is appended even if escaping failed, and the result is then false.
            const bool ok = escaped.jsonEscape();
            return sb.append(escaped) && ok;
        }
        case kDecList: return appendDecimalList(p, n, sb);
        case kItida: {
            DataBuffer json;
            // The cast drops const from the caller's data, so json may only be read. With no bytes
            // it stays empty.
            if (n) json.borrowData(const_cast<unsigned char*>(p), n);
            DataBuffer canonical;
            return ContentCoding::canonicalizeItida(json, canonical, log) && sb.append(canonical);
        }
        default:
            // The unicode-escape modes work on strings only (encodeString).
            return false;
    }
}

bool _clsEncode::decodeBinary(XString& text, DataBuffer& bytes, bool append, LogBase& log) {
    // Handled here and not in the static form because a decoded header also updates this object's
    // uu mode and file name.
    if (m_encodingMode == kUu) {
        if (!append) bytes.clear();
        const char* utf8 = text.getUtf8();
        Uu uu;
        StringBuffer mode, name;
        // First a full header is required. That attempt fails before it decodes any data line, so
        // bytes has gained nothing when the second one reads the text without needing a header.
        // The settings change only when the first succeeds, and the result is true in either case.
        if (uu.uu_decode2aa(utf8, bytes, mode, name, log)) {
            m_uuMode.setString(mode);
            m_uuFilename.setFromUtf8(name.getString());
        } else if (!uu.uu_decode2(utf8, false, bytes, log)) {
            log.LogInfo("No uuencoded data found.");
        }
        return true;
    }
    // The static form trims and rewrites its text, so it gets a copy and the caller's string stays
    // as it was.
    StringBuffer work(m_encodingMode == kAnsi ? text.getAnsiSb() : text.getUsAsciiSb());
    // An entity has to go as a whole: its digits 1 and 3, or its letters x and d, are base64
    // characters themselves and could pass for data.
    if ((m_encodingMode == kBase64 || m_encodingMode == kBase64Mime) && work.containsSubstring("&#")) {
        // The line breaks of base64 written for XML (encodeBase64_crEntity).
        work.replaceAllOccurances("&#xd;", "");
        work.replaceAllOccurances("&#13;", "");
        work.replaceAllOccurances("&#xD;", "");
    }
    return decodeBinary(m_encodingMode, work, bytes, append, log);
}

bool _clsEncode::decodeBinary(int id, StringBuffer& text, DataBuffer& bytes, bool append, LogBase& log) {
    switch (id) {
        // The base64 family returns from this first switch because it replaces the output only
        // after decoding has succeeded. The modes further down write straight into bytes.
        case kBase64:
        case kBase64Mime: text.trim2(); return decodeBase64Into(text, bytes, append);
        case kModBase64:
        // Only base64url is padded; modBase64 text is decoded with the padding it came with.
        case kBase64Url: fromUrlSafeBase64(text, id == kBase64Url); return decodeBase64Into(text, bytes, append);
        default: break;
    }
    // Every other mode appends to the output, cleared first unless asked to
    // append.
    const bool known =
        (id >= kBase64 && id <= kDecList && id != 5 && id != kUu && id != 9) || id == kHexLower || id == kAscii85;
    // Refused before the clearing, so an id that cannot be decoded leaves bytes alone. That covers
    // uu, which needs the member form, and the ids from 27 up.
    if (!known) return false;
    if (!append) bytes.clear();
    switch (id) {
        case kQp:
            // Empty text succeeds only when appending; otherwise the output is already cleared and
            // the result is false.
            if (text.getSize() == 0 || text.charAt(0) == '\0') return append;
            return ContentCoding().decodeQuotedPrintable(text.getString(), text.getSize(), bytes);
        case kHex:
        case kHexLower: text.trim2(); return text.hexStringToBinary(bytes);
        case kFingerprint:
            // Without the colons a fingerprint is plain hex: "ab:cd" becomes "abcd", two bytes.
            text.removeCharOccurances(':');
            text.trim2();
            return text.hexStringToBinary(bytes);
        case kUrl:
        case kUrlRfc1738:
        case kUrlRfc2396:
        case kUrlRfc3986:
        case kUrlOAuth: _lvUrlEncode::urlDecode(text.getString(), bytes); return true;
        case kAnsi: return bytes.append(text);
        case kBase32: text.trim2(); return ContentCoding::decodeBase32(text.getString(), bytes, log);
        case kBase58: text.trim2(); return ContentCoding::decodeBase58(text.getString(), bytes, log);
        case kEda: return ContentCoding::decodeEda(text.getString(), text.getSize(), bytes);
        case kAscii85: return ContentCoding::decodeAscii85(text, bytes, log);
        case kQWord:
        case kBWord: {
            StringBuffer words(text);
            // Silences the log for the word decoder; each push needs its pop, or the caller's
            // later messages would be lost too.
            log.pushNullLogging(true);
            ContentCoding::QB_DecodeToUtf8(words, log);
            log.popNullLogging();
            return bytes.append(words);
        }
        case kDecimal: {
            bool wellFormed;
            // wellFormed is looked at only after the call has reported success. Bytes may have
            // been appended even when the result is false.
            return lvdecimal::appendBytesOfDecimal(text.getString(), bytes, wellFormed) && wellFormed;
        }
        case kJson: {
            StringBuffer decoded;
            const bool ok = StringBuffer::jsonDecode(text.getString(), text.getSize(), decoded);
            // The bytes up to the first NUL an escape produced.
            return bytes.append(decoded.getString(), static_cast<unsigned>(strlen(decoded.getString()))) && ok;
        }
        case kDecList: return bytes.appendDecList(text.getString());
        // Each id that known lets through has a case in one of the two switches. An id added there
        // without a case would clear the output and then fail here.
        default: return false;
    }
}

bool _clsEncode::encodeString(XString& text, XString& charset, bool append, XString& out, LogBase& log) {
    if (m_encodingMode != kEscapeAll && m_encodingMode != kEscape) {
        DataBuffer bytes;
        // In the byte modes the charset decides which bytes are encoded; the escape modes below
        // ignore it.
        text.getConverted(charset.getUtf8(), bytes);
        return encodeBinary(bytes, out, append, log);
    }
    // This comes before text is read, so in the escape modes text and out must be different
    // objects.
    if (!append) out.clear();
    // The size is in bytes, two for each UTF-16 unit.
    const unsigned units = text.getSizeUtf16() / 2;
    const uint16_t* u = text.getUtf16i_xe();
    StringBuffer& sb = out.getUtf8Sb_rw();
    const bool htmlStyle = m_escapeStyle == 3 || m_escapeStyle == 4;
    for (unsigned i = 0; i < units; ++i) {
        uint32_t c = u[i];
        // Only kEscape lets TAB, LF, CR and 0x20 to 0x7F through, a backslash included; kEscapeAll
        // escapes these as well.
        if (m_encodingMode == kEscape && (c == '\t' || c == '\n' || c == '\r' || (c >= 0x20 && c <= 0x7F))) {
            sb.appendChar(static_cast<char>(c));
            continue;
        }
        // A character reference names a code point: a surrogate pair is one
        // reference, where the \u forms write each half.
        if (htmlStyle && c >= 0xD800 && c <= 0xDBFF && i + 1 < units && u[i + 1] >= 0xDC00 && u[i + 1] <= 0xDFFF) {
            // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600, written &#128512; in style 4.
            // The extra step of i skips the low half; a surrogate without its partner is escaped
            // alone.
            c = 0x10000 + ((c - 0xD800) << 10) + (u[i + 1] - 0xDC00);
            ++i;
        }
        appendEscape(c, m_escapeStyle, m_escapeUpper, sb);
    }
    return true;
}

bool _clsEncode::decodeString(XString& encoded, XString& charset, bool append, XString& out, LogBase& log) {
    // Decoding goes to a local buffer, so append concerns out alone, and out is cleared only once
    // decoding has succeeded.
    DataBuffer bytes;
    if (!decodeBinary(encoded, bytes, false, log)) return false;
    if (!append) out.clear();
    const unsigned char* p = bytes.getData2();
    unsigned n = bytes.getSize();
    // A UTF-8 byte order mark is skipped whatever the charset, so it does not end up as a
    // character in out. The size test comes first, so short or empty data is not read past its
    // end.
    if (n >= 3 && p[0] == 0xEF && p[1] == 0xBB && p[2] == 0xBF) {
        p += 3;
        n -= 3;
    }
    const char* name = charset.getUtf8();
    // An empty charset name means UTF-8.
    return out.appendFromEncodingN(p, n, *name ? name : "utf-8");
}
