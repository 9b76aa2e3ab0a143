// Bytes written as text and read back by the name or id of an encoding: which
// name selects which coder and how the result is placed. The byte buffer
// reaches these through the text services.
#include "text/NamedEncodings.h"

#include <cstring>

#include "core/DataBuffer.h"
#include "core/StringBuffer.h"
#include "core/lvNum.h"
#include "core/LogBase.h"
#include "text/BigDecimal.h"
#include "text/ContentCoding.h"
#include "text/EncodingConvert.h"
#include "text/Uu.h"
#include "text/lvUrlEncode.h"

namespace {

// The code page number of UTF-8, used both as a decoder id and as the source page of the final
// conversion.
constexpr int kUtf8 = 65001;

// Encoding-mode ids of the decoders.
enum : int {
    // These ids share one number space with code pages: an id without a case in appendDecoded is
    // tried as a code page.
    kIdNone = 0,
    kIdBase64 = 1,
    kIdQp = 2,
    kIdHex = 3,
    kIdUrl = 4,
    kIdAnsi = 6,
    kIdBase32 = 7,
    kIdModBase64 = 10,
    kIdBase58 = 17,
    kIdFingerprint = 18,
    kIdDecimal = 19,
    kIdBase64Url = 20,
    kIdEda = 21,
    kIdJson = 22,
    kIdDecList = 23,
    kIdBase64Mime = 24,
    kIdHexLower = 25,
    kIdAscii85 = 26,
};

void appendHexLower(const unsigned char* p, uint32_t n, bool colons, StringBuffer& sb) {
    static const char kDigits[] = "0123456789abcdef";
    char block[512];
    unsigned used = 0;
    for (uint32_t i = 0; i < n; ++i) {
        // One byte adds at most three characters, a colon and two digits, so the block is emptied
        // while fewer than three places remain.
        if (used + 3 > sizeof(block)) {
            sb.appendN(block, used);
            used = 0;
        }
        // The test uses the overall index, not the block position, so a separator survives a
        // flush: 0A FF gives "0a:ff".
        if (colons && i) block[used++] = ':';
        block[used++] = kDigits[p[i] >> 4];
        block[used++] = kDigits[p[i] & 15];
    }
    sb.appendN(block, used);
}

// Bytes 01 00 FF give "1,0,255". A failed append stops the list and leaves the part already
// written.
bool appendDecimalList(const unsigned char* p, uint32_t n, StringBuffer& sb) {
    for (uint32_t i = 0; i < n; ++i) {
        if (i && !sb.appendChar(',')) return false;
        // The cast makes the byte append as a number rather than as a character.
        if (!sb.append(static_cast<unsigned>(p[i]))) return false;
    }
    return true;
}

bool appendBigDecimal(const unsigned char* p, uint32_t n, StringBuffer& sb) {
    return lvdecimal::appendDecimal(p, n, sb);
}

// The decoded bytes of a base64 text appended: the decoder replaces what
// its output holds, so a buffer that holds bytes decodes into a temporary.
bool appendBase64(DataBuffer& db, const StringBuffer& text) {
    if (db.getSize() == 0) return ContentCoding::decodeBase64ToDb(text.getString(), text.getSize(), db);
    DataBuffer decoded;
    // The append runs only after a successful decode, so bytes already in db stay untouched when
    // the text is bad.
    return ContentCoding::decodeBase64ToDb(text.getString(), text.getSize(), decoded) && db.append(decoded);
}

}  // namespace

namespace lvnamedenc {

// Tries the names one after another and returns from the first that fits. Whole names match in any
// case after trimming, so only the prefix tests could overlap with others.
bool encodeNamed(const char* name, const unsigned char* p, uint32_t n, StringBuffer& sb) {
    StringBuffer form(name);
    form.trim2();
    auto is = [&form](const char* candidate) { return form.equalsIgnoreCase(candidate); };
    LogNull quiet;
    ContentCoding cc;

    if (is("base64") || is("base-64")) return ContentCoding::encodeBase64_noCrLf(p, n, sb);
    if (is("base64_mime")) return cc.encodeBase64(p, n, sb);
    if (is("base58")) return ContentCoding::encodeBase58(p, n, sb, quiet);
    if (is("modBase64")) return ContentCoding::encodeModBase64_noCrLf(p, n, sb);
    // Strips the '=' padding that base64 puts at the end; appendDecoded restores it from the text
    // length for kIdBase64Url.
    if (is("base64url")) {
        ContentCoding::encodeModBase64_noCrLf(p, n, sb);
        while (sb.lastChar() == '=') sb.shorten(1);
        return true;
    }
    if (is("Base32")) return ContentCoding::encodeBase32_noCrLf(p, n, sb);
    // The number after the prefix is the line length, so "qp-60" asks for 60. Zero or less leaves
    // the coder's own setting.
    if (form.beginsWithIgnoreCase("qp-")) {
        const int length = lv_atoi(form.getString() + 3);
        if (length > 0) cc.setLineLength(static_cast<unsigned>(length));
        return cc.encodeQuotedPrintable(p, n, sb);
    }
    if (is("qp") || is("quoted-printable")) return cc.encodeQuotedPrintable(p, n, sb);
    if (is("hex") || is("hexidecimal")) {
        DataBuffer::toHexString2(p, n, false, sb);
        return true;
    }
    if (is("hexlower") || is("hex_lower") || is("hex-lower")) {
        appendHexLower(p, n, false, sb);
        return true;
    }
    if (is("base64_crEntity")) return cc.encodeBase64_crEntity(p, n, sb);
    if (is("base64_cr13Entity")) {
        // Encoded apart so that the replacement cannot alter text the caller already has in sb.
        // The text is appended even when the encoder reports failure, and the failure is still
        // returned.
        StringBuffer text;
        const bool ok = cc.encodeBase64_crEntity(p, n, text);
        text.replaceAllOccurances("&#xD;", "&#13;");
        return sb.append(text) && ok;
    }
    // A prefix is enough here, and unlike the other names it must be in lower case.
    if (form.beginsWith("finger") || form.beginsWith("thumb")) {
        appendHexLower(p, n, true, sb);
        return true;
    }
    if (is("declist")) {
        appendDecimalList(p, n, sb);
        return true;
    }
    if (is("asc") || is("ascii") || is("ansi")) return sb.appendN(reinterpret_cast<const char*>(p), n);
    if (is("url") || is("url_rfc3986")) {
        _lvUrlEncode::urlEncodeRfc3986(p, n, sb);
        return true;
    }
    if (is("url_rfc1738")) {
        _lvUrlEncode::urlEncodeRfc1738(p, n, sb);
        return true;
    }
    if (is("url_rfc2396")) {
        _lvUrlEncode::urlEncodeRfc2396(p, n, sb);
        return true;
    }
    if (is("url_oauth")) {
        // RFC 5849 section 3.6 keeps only the unreserved characters: a
        // comma is escaped, unlike in the RFC 3986 form above.
        _lvUrlEncode::urlEncodeOAuth1(p, n, sb);
        return true;
    }
    if (is("uu")) {
        // uu_encode takes a DataBuffer, so the input is wrapped in one; p has to stay valid until
        // the call returns.
        DataBuffer bytes;
        bytes.borrowData(const_cast<unsigned char*>(p), n);
        Uu().uu_encode(bytes, "", "", sb);
        return true;
    }
    // The charset given to both word encoders is fixed as utf-8, whatever the bytes hold.
    if (is("B")) return cc.bEncodeData2(p, n, "utf-8", sb);
    if (is("Q")) return cc.qEncodeData2(p, n, "utf-8", sb);
    if (is("eda")) return ContentCoding::encodeEda(p, n, sb);
    if (is("decimal")) {
        appendBigDecimal(p, n, sb);
        return true;
    }
    if (is("json")) {
        // jsonEscape works on a whole buffer, so escaping in sb directly would also escape what
        // was there before.
        StringBuffer text;
        if (!text.appendN(reinterpret_cast<const char*>(p), n)) return false;
        const bool ok = text.jsonEscape();
        return sb.append(text) && ok;
    }
    if (is("ascii85")) return ContentCoding::encodeAscii85(p, n, sb, quiet);

    // This also discards what sb held before the call.
    sb.clear();
    return false;
}

bool appendDecoded(const char* text, int id, DataBuffer& out) {
    // Null or empty text succeeds before the id is looked at, so even an unknown id answers true.
    if (!text || !*text) return true;
    const uint32_t n = static_cast<uint32_t>(strlen(text));
    // The trimmed copy serves forms where outer blanks carry no meaning. Plain text,
    // quoted-printable, URL and JSON read the original, and n is the length of that original, not
    // of the copy.
    StringBuffer trimmed(text);
    trimmed.trim2();
    LogNull quiet;
    switch (id) {
        case kIdNone:
        case kIdAnsi:
        case kUtf8: return out.append(text, n);
        case kIdBase64:
        case kIdBase64Mime: return appendBase64(out, StringBuffer(text));
        case kIdQp: return ContentCoding().decodeQuotedPrintable(text, n, out);
        case kIdUrl: _lvUrlEncode::urlDecode(text, out); return true;
        case kIdHex:
        case kIdHexLower: return trimmed.hexStringToBinary(out);
        case kIdBase32: return ContentCoding::decodeBase32(trimmed.getString(), out, quiet);
        // Once the modified characters are mapped back, the text is ordinary base64.
        case kIdModBase64: trimmed.replaceModBase64Chars(); return appendBase64(out, trimmed);
        case kIdBase58: return ContentCoding::decodeBase58(trimmed.getString(), out, quiet);
        case kIdFingerprint: {
            StringBuffer hex(text);
            // "0a:ff" becomes "0aff", which the plain hex decoder reads. Trimming comes last, so
            // blanks beside an outer colon go too.
            hex.removeCharOccurances(':');
            hex.trim2();
            return hex.hexStringToBinary(out);
        }
        case kIdDecimal: {
            bool wellFormed;  // text of another shape decodes to nothing
            return lvdecimal::appendBytesOfDecimal(text, out, wellFormed);
        }
        case kIdBase64Url: {
            trimmed.replaceModBase64Chars();
            // Base64 is read in groups of four: "QQ" leaves 2 and becomes "QQ==". Text that is
            // already padded leaves 0 and is not changed, and a remainder of 1 gets no padding.
            // The remainder is taken once, so the first append cannot trigger the second.
            const unsigned rest = trimmed.getSize() % 4;
            if (rest == 2) trimmed.append("==");
            if (rest == 3) trimmed.append("=");
            return appendBase64(out, trimmed);
        }
        case kIdEda: return ContentCoding::decodeEda(text, n, out);
        case kIdJson: {
            // Decoded apart, so out receives nothing when the JSON text is rejected.
            StringBuffer decoded;
            return StringBuffer::jsonDecode(text, n, decoded) && out.append(decoded);
        }
        case kIdDecList: return out.appendDecList(text);
        case kIdAscii85: return ContentCoding::decodeAscii85(trimmed, out, quiet);
        default: {
            // A code page: the UTF-8 text converted into it. Ids of encoding
            // modes without a decoder of their own land here too, and the
            // converter refuses them.
            EncodingConvert ec;
            return ec.EncConvert(kUtf8, id, reinterpret_cast<const unsigned char*>(text), n, out, quiet);
        }
    }
}

}  // namespace lvnamedenc
