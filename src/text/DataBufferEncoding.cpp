// DataBuffer: bytes written as text and read back by the name or id of an
// encoding. The coders are those of the text services (and the big
// integers of the decimal form); this file decides which name selects which
// of them and how the result is placed. It lives with the coders, so that
// the core module needs nothing above it.
#include <cstring>

#include "core/DataBuffer.h"
#include "core/StringBuffer.h"
#include "core/lvNum.h"
#include "platform/LogBase.h"
#include "text/BigDecimal.h"
#include "text/CharsetNaming.h"
#include "text/ContentCoding.h"
#include "text/EncodingConvert.h"
#include "text/Uu.h"
#include "text/clsEncode.h"
#include "text/lvUrlEncode.h"

namespace {

constexpr int kUtf8 = 65001;

// Encoding-mode ids of the decoders.
enum : int {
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

void appendHexLower(const unsigned char* p, uint32_t n, bool colons, StringBuffer& sb)
{
    static const char kDigits[] = "0123456789abcdef";
    char block[512];
    unsigned used = 0;
    for (uint32_t i = 0; i < n; ++i) {
        if (used + 3 > sizeof(block)) {
            sb.appendN(block, used);
            used = 0;
        }
        if (colons && i) block[used++] = ':';
        block[used++] = kDigits[p[i] >> 4];
        block[used++] = kDigits[p[i] & 15];
    }
    sb.appendN(block, used);
}

bool appendDecimalList(const unsigned char* p, uint32_t n, StringBuffer& sb)
{
    for (uint32_t i = 0; i < n; ++i) {
        if (i && !sb.appendChar(',')) return false;
        if (!sb.append(static_cast<unsigned>(p[i]))) return false;
    }
    return true;
}

bool appendBigDecimal(const unsigned char* p, uint32_t n, StringBuffer& sb)
{
    return lvdecimal::appendDecimal(p, n, sb);
}

// The decoded bytes of a base64 text appended: the decoder replaces what
// its output holds, so a buffer that holds bytes decodes into a temporary.
bool appendBase64(DataBuffer& db, const StringBuffer& text)
{
    if (db.getSize() == 0) return ContentCoding::decodeBase64ToDb(text.getString(), text.getSize(), db);
    DataBuffer decoded;
    return ContentCoding::decodeBase64ToDb(text.getString(), text.getSize(), decoded) && db.append(decoded);
}

}  // namespace

bool DataBuffer::encodeDB2(const char* name, const unsigned char* p, uint32_t n, StringBuffer& sb)
{
    StringBuffer form(name);
    form.trim2();
    auto is = [&form](const char* candidate) { return form.equalsIgnoreCase(candidate); };
    LogNull quiet;
    ContentCoding cc;

    if (is("base64") || is("base-64")) return ContentCoding::encodeBase64_noCrLf(p, n, sb);
    if (is("base64_mime")) return cc.encodeBase64(p, n, sb);
    if (is("base58")) return ContentCoding::encodeBase58(p, n, sb, quiet);
    if (is("modBase64")) return ContentCoding::encodeModBase64_noCrLf(p, n, sb);
    if (is("base64url")) {
        ContentCoding::encodeModBase64_noCrLf(p, n, sb);
        while (sb.lastChar() == '=') sb.shorten(1);
        return true;
    }
    if (is("Base32")) return ContentCoding::encodeBase32_noCrLf(p, n, sb);
    if (form.beginsWithIgnoreCase("qp-")) {
        const int length = lv_atoi(form.getString() + 3);
        if (length > 0) cc.setLineLength(static_cast<unsigned>(length));
        return cc.encodeQuotedPrintable(p, n, sb);
    }
    if (is("qp") || is("quoted-printable")) return cc.encodeQuotedPrintable(p, n, sb);
    if (is("hex") || is("hexidecimal")) {
        toHexString2(p, n, false, sb);
        return true;
    }
    if (is("hexlower") || is("hex_lower") || is("hex-lower")) {
        appendHexLower(p, n, false, sb);
        return true;
    }
    if (is("base64_crEntity")) return cc.encodeBase64_crEntity(p, n, sb);
    if (is("base64_cr13Entity")) {
        StringBuffer text;
        const bool ok = cc.encodeBase64_crEntity(p, n, text);
        text.replaceAllOccurances("&#xD;", "&#13;");
        return sb.append(text) && ok;
    }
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
        DataBuffer bytes;
        bytes.borrowData(const_cast<unsigned char*>(p), n);
        Uu().uu_encode(bytes, "", "", sb);
        return true;
    }
    if (is("B")) return cc.bEncodeData2(p, n, "utf-8", sb);
    if (is("Q")) return cc.qEncodeData2(p, n, "utf-8", sb);
    if (is("eda")) return ContentCoding::encodeEda(p, n, sb);
    if (is("decimal")) {
        appendBigDecimal(p, n, sb);
        return true;
    }
    if (is("json")) {
        StringBuffer text;
        if (!text.appendN(reinterpret_cast<const char*>(p), n)) return false;
        const bool ok = text.jsonEscape();
        return sb.append(text) && ok;
    }
    if (is("ascii85")) return ContentCoding::encodeAscii85(p, n, sb, quiet);

    sb.clear();
    return false;
}

bool DataBuffer::encodeDB(const char* name, StringBuffer& sb) const
{
    return encodeDB2(name, m_data, m_size, sb);
}

bool DataBuffer::getEncodedRange(const char* name, uint32_t off, uint32_t n, StringBuffer& sb) const
{
    if (off >= m_size) return false;
    const uint32_t available = m_size - off;
    return encodeDB2(name, m_data + off, n < available ? n : available, sb);
}

bool DataBuffer::parseDataEnc(uint32_t& idx, uint32_t n, const char* encoding, StringBuffer& sb) const
{
    if (n == 0) return true;
    DataBuffer field;
    if (!parseData(idx, n, field)) return false;
    // The result is that of reading the field; the encoder's is not consulted.
    encodeDB2(encoding, field.m_data, field.m_size, sb);
    return true;
}

bool DataBuffer::appendEncoded(const char* text, const char* name)
{
    if (!text) return true;
    if (!name) return false;
    if (!*text) return true;
    const int id = _clsEncode::parseEncodingName(name);
    if (id != 0) return appendEncodedById(text, id);
    // Not an encoding: a charset, the text converted into it.
    StringBuffer charset(name);
    charset.toLowerCase();
    charset.trim2();
    return appendEncodedById(text, CharsetNaming::GetCodePage(charset));
}

bool DataBuffer::appendEncodedById(const char* text, int id)
{
    if (!text || !*text) return true;
    const uint32_t n = static_cast<uint32_t>(strlen(text));
    StringBuffer trimmed(text);
    trimmed.trim2();
    LogNull quiet;
    switch (id) {
        case kIdNone:
        case kIdAnsi:
        case kUtf8:
            return append(text, n);
        case kIdBase64:
        case kIdBase64Mime:
            return appendBase64(*this, StringBuffer(text));
        case kIdQp:
            return ContentCoding().decodeQuotedPrintable(text, n, *this);
        case kIdUrl:
            _lvUrlEncode::urlDecode(text, *this);
            return true;
        case kIdHex:
        case kIdHexLower:
            return trimmed.hexStringToBinary(*this);
        case kIdBase32:
            return ContentCoding::decodeBase32(trimmed.getString(), *this, quiet);
        case kIdModBase64:
            trimmed.replaceModBase64Chars();
            return appendBase64(*this, trimmed);
        case kIdBase58:
            return ContentCoding::decodeBase58(trimmed.getString(), *this, quiet);
        case kIdFingerprint: {
            StringBuffer hex(text);
            hex.removeCharOccurances(':');
            hex.trim2();
            return hex.hexStringToBinary(*this);
        }
        case kIdDecimal: {
            bool wellFormed;  // text of another shape decodes to nothing
            return lvdecimal::appendBytesOfDecimal(text, *this, wellFormed);
        }
        case kIdBase64Url: {
            trimmed.replaceModBase64Chars();
            const unsigned rest = trimmed.getSize() % 4;
            if (rest == 2) trimmed.append("==");
            if (rest == 3) trimmed.append("=");
            return appendBase64(*this, trimmed);
        }
        case kIdEda:
            return ContentCoding::decodeEda(text, n, *this);
        case kIdJson: {
            StringBuffer decoded;
            return StringBuffer::jsonDecode(text, n, decoded) && append(decoded);
        }
        case kIdDecList:
            return appendDecList(text);
        case kIdAscii85:
            return ContentCoding::decodeAscii85(trimmed, *this, quiet);
        default: {
            // A code page: the UTF-8 text converted into it. Ids of encoding
            // modes without a decoder of their own land here too, and the
            // converter refuses them.
            EncodingConvert ec;
            return ec.EncConvert(kUtf8, id, reinterpret_cast<const unsigned char*>(text), n, *this, quiet);
        }
    }
}

bool DataBuffer::appendDecList(const char* text)
{
    if (!text) return true;
    const char* p = text;
    while (*p) {
        while (*p == ' ' || *p == '\t') ++p;
        if (*p >= '0' && *p <= '9') {
            // Saturated, so a long number cannot wrap round into a byte.
            unsigned value = 0;
            for (; *p >= '0' && *p <= '9'; ++p)
                if (value <= 255) value = value * 10 + static_cast<unsigned>(*p - '0');
            if (value > 255) return false;
            if (!appendChar(static_cast<unsigned char>(value))) return false;
        } else if (*p && !strchr("\t\n\r ,", *p)) {
            ++p;  // neither a digit nor a separator
        }
        while (*p == '\t' || *p == '\n' || *p == '\r' || *p == ' ' || *p == ',') ++p;
    }
    return true;
}
