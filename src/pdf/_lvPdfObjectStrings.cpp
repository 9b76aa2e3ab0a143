// PDF strings and names: unescaping and escaping string tokens, the name
// codec, text strings, and the string accessors of the object family.
#include <cstring>

#include "core/DataBuffer.h"
#include "core/LogBase.h"
#include "core/StringBuffer.h"
#include "pdf/_lvPdf.h"
#include "pdf/_lvPdfChars.h"
#include "pdf/_lvPdfDict.h"
#include "pdf/_lvPdfObject.h"
#include "text/EncodingConvert.h"

using namespace lvpdf;

namespace {

constexpr int kUtf8 = 65001;
constexpr int kUtf16BE = 1201;

bool unescapeHex(const unsigned char* p, const unsigned char* end, DataBuffer& out, LogBase& log) {
    // Whitespace between the digits is ignored; an odd last digit counts as
    // followed by 0 (ISO 32000-1 section 7.3.4.3).
    const unsigned char* close = p + 1;
    while (close <= end && *close != '>') ++close;
    if (close > end) return _lvPdf::pdfParseError(5103, log);
    int high = -1;
    for (const unsigned char* q = p + 1; q < close; ++q) {
        if (isWhite(*q) || *q == '\f' || *q == 0) continue;
        if (!isHexDigit(*q)) {
            log.LogError("Invalid hexadecimal digit in a PDF string.");
            return _lvPdf::pdfParseError(5104, log);
        }
        const unsigned v = hexValue(*q);
        if (high < 0) {
            high = int(v);
        } else {
            if (!out.appendChar(uint8_t(high << 4 | v))) return false;
            high = -1;
        }
    }
    return high < 0 || out.appendChar(uint8_t(high << 4));
}

bool unescapeLiteral(const unsigned char* p, const unsigned char* end, DataBuffer& out, LogBase& log) {
    unsigned char chunk[256];
    unsigned n = 0;
    auto put = [&](unsigned char c) {
        chunk[n++] = c;
        if (n == sizeof chunk) {
            if (!out.append(chunk, n)) return false;
            n = 0;
        }
        return true;
    };
    int depth = 1;
    for (++p; p <= end; ++p) {
        unsigned char c = *p;
        if (c == '(') {
            ++depth;
        } else if (c == ')') {
            if (--depth == 0) return out.append(chunk, n);
        } else if (c == '\\') {
            if (p == end) return _lvPdf::pdfParseError(5278, log);
            c = *++p;
            switch (c) {
                case 'n': c = '\n'; break;
                case 'r': c = '\r'; break;
                case 't': c = '\t'; break;
                case 'b': c = '\b'; break;
                case 'f': c = '\f'; break;
                case '(':
                case ')':
                case '\\': break;
                default:
                    if (c >= '0' && c <= '7') {
                        unsigned v = c - '0';
                        for (int i = 0; i < 2 && p < end && p[1] >= '0' && p[1] <= '7'; ++i) v = v * 8 + (*++p - '0');
                        c = uint8_t(v);
                        break;
                    }
                    // A backslash before an end of line continues the
                    // string on the next line: both are dropped (ISO
                    // 32000-1 section 7.3.4.2).
                    if (c == '\r' || c == '\n') {
                        if (c == '\r' && p < end && p[1] == '\n') ++p;
                        continue;
                    }
                    // Any other byte after a backslash stands for itself.
                    break;
            }
        }
        if (!put(c)) return false;
    }
    return _lvPdf::pdfParseError(5101, log);
}

}  // namespace

bool _lvPdfIndirectObj::unescapePdfString(const unsigned char* start, const unsigned char* end, DataBuffer& out,
                                          LogBase& log) {
    if (!start || !end || start > end) return false;
    if (*start == '<') {
        if (start < end && start[1] == '>') return true;
        return unescapeHex(start, end, out, log);
    }
    if (*start == '(') return unescapeLiteral(start, end, out, log);
    return _lvPdf::pdfParseError(5100, log);
}

void _lvPdfIndirectObj::pdfEscapeString(const unsigned char* in, uint32_t n, DataBuffer& out) {
    for (uint32_t i = 0; i < n; ++i) {
        const unsigned char c = in[i];
        switch (c) {
            case '\n': out.appendChar2('\\', 'n'); break;
            case '\r': out.appendChar2('\\', 'r'); break;
            case '\b': out.appendChar2('\\', 'b'); break;
            case '\f': out.appendChar2('\\', 'f'); break;
            case '(':
            case ')':
            case '\\': out.appendChar2('\\', c); break;
            default: out.appendChar(c);
        }
    }
}

bool _lvPdfIndirectObj::decodePdfName(const unsigned char* name, uint32_t n, DataBuffer& out) {
    for (uint32_t i = 0; i < n; ++i) {
        unsigned char c = name[i];
        if (c == '#' && i + 2 < n && isHexDigit(name[i + 1]) && isHexDigit(name[i + 2])) {
            c = uint8_t(hexValue(name[i + 1]) << 4 | hexValue(name[i + 2]));
            i += 2;
        }
        if (!out.appendChar(c)) return false;
    }
    return true;
}

bool _lvPdfIndirectObj::encodePdfName(const unsigned char* bytes, uint32_t n, StringBuffer& out) {
    static const char kHex[] = "0123456789ABCDEF";
    uint32_t i = 0;
    if (n && bytes[0] == '/') {
        out.appendChar('/');
        i = 1;
    }
    for (; i < n; ++i) {
        const unsigned char c = bytes[i];
        const bool ok = needsNameQuote(c) ? out.appendChar3('#', kHex[c >> 4], kHex[c & 15]) : out.appendChar(char(c));
        if (!ok) return false;
    }
    return true;
}

bool _lvPdfIndirectObj::textStringToUtf8(const unsigned char* bytes, uint32_t n, StringBuffer& out, LogBase& log) {
    if (n >= 2 && bytes[0] == 0xFE && bytes[1] == 0xFF) {
        EncodingConvert conv;
        DataBuffer utf8;
        if (!conv.EncConvert(kUtf16BE, kUtf8, bytes + 2, n - 2, utf8, log)) return false;
        return out.append(utf8);
    }
    if (n >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF)
        return out.appendN(reinterpret_cast<const char*>(bytes) + 3, n - 3);
    return out.appendN(reinterpret_cast<const char*>(bytes), n);
}

bool _lvPdfIndirectObj::appendTextStringToken(const char* utf8, StringBuffer& out, LogBase& log) {
    if (!utf8) return false;
    const uint32_t n = uint32_t(strlen(utf8));
    bool plain = true;
    for (uint32_t i = 0; i < n && plain; ++i) plain = uint8_t(utf8[i]) >= 0x20 && uint8_t(utf8[i]) < 0x7F;
    if (plain) {
        DataBuffer escaped;
        pdfEscapeString(reinterpret_cast<const unsigned char*>(utf8), n, escaped);
        return out.appendChar('(') && out.append(escaped) && out.appendChar(')');
    }
    EncodingConvert conv;
    DataBuffer utf16;
    if (!conv.EncConvert(kUtf8, kUtf16BE, reinterpret_cast<const unsigned char*>(utf8), n, utf16, log)) return false;
    return out.append("<FEFF") && out.appendHexDataNoWS(utf16.getData2(), utf16.getSize(), false) &&
           out.appendChar('>');
}

bool _lvPdfIndirectObj::getDecodedDictString(_lvPdf& pdf, const char* key, bool noDecrypt, StringBuffer& out,
                                             LogBase& log) {
    DataBuffer bytes;
    if (!checkCacheDict(pdf, log) || !m_dict || !getDecodedDictStringBytes(pdf, *m_dict, key, noDecrypt, bytes, log))
        return _lvPdf::pdfParseError(12338, log);
    return out.append(bytes);
}

bool _lvPdfIndirectObj::getDecodedString(_lvPdf& pdf, bool noDecrypt, StringBuffer& out, LogBase& log) {
    DataBuffer bytes;
    return getDecodedStringBytes(pdf, noDecrypt, bytes, log) && out.append(bytes);
}

bool _lvPdfIndirectObj::getStringValueBytes(_lvPdf& pdf, DataBuffer& out, LogBase& log) {
    DataBuffer token;
    if (!getStringToken(pdf, token, log) || token.getSize() == 0) return false;
    return unescapePdfString(token.getData2(), token.getData2() + token.getSize() - 1, out, log);
}

// ---- File objects ----

bool _lvPdfObject2::getStringToken(_lvPdf& pdf, DataBuffer& out, LogBase& log) {
    return getDecodedStringBytes(pdf, false, out, log);
}

bool _lvPdfObject2::getDecodedStringBytes(_lvPdf& pdf, bool noDecrypt, DataBuffer& out, LogBase& log) {
    if (!assertValid()) return _lvPdf::pdfParseError(12001, log);
    if (m_kind != kPdfString) return _lvPdf::pdfParseError(12204, log);
    const unsigned char* p = valueStart(pdf);
    if (noDecrypt || !pdf.decryptionActive()) {
        if (!p || !pdf.parseDirectObject(p, pdf.fileEnd(), 0, 0, _lvPdf::kCryptNone, &out, nullptr, log))
            return _lvPdf::pdfParseError(12716, log);
        return true;
    }
    if (!p || !pdf.parseDirectObject(p, pdf.fileEnd(), m_objNum, m_genNum, _lvPdf::kCryptDecrypt, &out, nullptr, log))
        return _lvPdf::pdfParseError(12717, log);
    return true;
}

bool _lvPdfObject2::getDecodedDictStringBytes(_lvPdf& pdf, _lvPdfDict& dict, const char* key, bool noDecrypt,
                                              DataBuffer& out, LogBase& log) {
    if (!assertValid()) return _lvPdf::pdfParseError(12001, log);
    // The strings of this object's own dictionary were decrypted once when
    // it was parsed. The stored bytes (noDecrypt) are read from a parse of
    // the file text without decryption.
    _lvPdfDict raw;
    _lvPdfDict* source = &dict;
    if (noDecrypt && pdf.decryptionActive() && &dict == m_dict) {
        const unsigned char* p = valueStart(pdf);
        if (!p || !raw.parsePdfDict(pdf, 0, 0, p, pdf.fileEnd(), log)) return _lvPdf::pdfParseError(41703, log);
        source = &raw;
    }
    const _lvPdfDictEntry* e = source->findDictEntry(key);
    if (!e) return false;
    const uint32_t start = out.getSize();
    if (!unescapePdfString(e->m_value, e->m_value + e->m_valueLen - 1, out, log)) {
        out.shorten(out.getSize() - start);
        return _lvPdf::pdfParseError(41703, log);
    }
    out.minimizeMemoryUsage();
    return true;
}

// ---- Detached objects ----

bool _lvPdfIndirectObj3::getStringToken(_lvPdf&, DataBuffer& out, LogBase&) {
    return m_kind == kPdfString && out.append(m_value);
}

bool _lvPdfIndirectObj3::getDecodedStringBytes(_lvPdf&, bool, DataBuffer& out, LogBase& log) {
    if (!assertValid()) return _lvPdf::pdfParseError(12103, log);
    if (m_kind != kPdfString) return _lvPdf::pdfParseError(12203, log);
    if (m_value.getSize() == 0) return _lvPdf::pdfParseError(12205, log);
    if (!unescapePdfString(m_value.getData2(), m_value.getData2() + m_value.getSize() - 1, out, log))
        return _lvPdf::pdfParseError(12206, log);
    return true;
}

bool _lvPdfIndirectObj3::getDecodedDictStringBytes(_lvPdf&, _lvPdfDict& dict, const char* key, bool, DataBuffer& out,
                                                   LogBase& log) {
    if (!assertValid()) return _lvPdf::pdfParseError(12003, log);
    const _lvPdfDictEntry* e = dict.findDictEntry(key);
    if (!e) return false;
    if (!unescapePdfString(e->m_value, e->m_value + e->m_valueLen - 1, out, log))
        return _lvPdf::pdfParseError(9472, log);
    return true;
}
