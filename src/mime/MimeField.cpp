/*
 * Holds one header field as a name and a value, and turns it from raw text into that form and back
 * into a line in a chosen code page. Both setters end in setMfPostProcess, which cleans the value
 * and settles the field's kind and whether it may be encoded or folded; the emit methods rely on
 * those three results, so a change there shows up in the output. Writing runs from emitMfEncoded
 * to emitMfEncodedValue, which chooses code page and Q or B encoding, and on to emitMfData, which
 * splits by kind into attributes, an address list or plain text. Address values keep their encoded
 * words until the address parser reads them, while other values are decoded to UTF-8 when set.
 * Outside HTTP style a last pass caps the length of the lines.
 */
#include "mime/MimeField.h"

#include <strings.h>

#include <new>

#include "core/DataBuffer.h"
#include "core/ExtPtrArray.h"
#include "mime/_lvEmailAddress.h"
#include "core/LogBase.h"
#include "text/CharsetNaming.h"
#include "text/ContentCoding.h"
#include "text/EncodingConvert.h"

namespace {

// A name in this table changes two things outside HTTP style: setMfPostProcess leaves encoded
// words in the value, and emitMfData may write the field address by address. From is listed but is
// excluded from the second.
const char* const kAddressNames[] = {"To",          "From",       "Cc",          "Bcc",
                                     "Return-Path", "Sender",     "Reply-To",    "Resent-To",
                                     "Resent-Cc",   "Resent-Bcc", "Resent-From", "ZOD-Bounce-Address"};

bool is7bitData(const unsigned char* p, unsigned n) {
    for (unsigned i = 0; i < n; ++i)
        if (p[i] & 0x80) return false;
    return true;
}

bool contains(const unsigned char* p, unsigned n, const char* s) {
    return DataBuffer::findBytes2(p, n, s, static_cast<uint32_t>(strlen(s))) != nullptr;
}

// Lists the code pages that are written with B encoding rather than Q. Despite the name it also
// holds Thai (874), Arabic (1256, 28596) and Cyrillic KOI8 (20866, 21866) pages, where Q would
// turn nearly every letter into three characters.
bool isCjkBCodePage(int cp) {
    switch (cp) {
        case 932:
        case 936:
        case 949:
        case 950:
        case 874:
        case 1361:
        case 1256:
        case 28596:
        case 20866:
        case 21866:
        case 52936: return true;
        default: return cp >= 50001 && cp <= 64999;
    }
}

// False means that the text does not fit the code page, and the callers then try another one or
// fall back to UTF-8. Clearing out first lets one buffer serve several tries.
bool convertFromUtf8(int codePage, const unsigned char* p, unsigned n, DataBuffer& out, LogBase& log) {
    out.clear();
    if (codePage == 28591 && !EncodingConvert::utf8FitsLatin1(p, n)) return false;
    EncodingConvert ec;
    LogNull quiet(log);
    return ec.EncConvert(65001, codePage, p, n, out, quiet) && !ec.foundErrors();
}

// Every written line stays within the line limit: a longer line is broken
// at its last blank within the limit, or, without one, at the limit itself.
void limitLineLength(StringBuffer& text) {
    const char* s = text.getString();
    const unsigned n = text.getSize();
    unsigned lineStart = 0;
    bool tooLong = false;
    for (unsigned i = 0; i < n && !tooLong; ++i) {
        if (s[i] == '\n') lineStart = i + 1;
        tooLong = i - lineStart >= MimeField::kMaxLineLength;
    }
    if (!tooLong) return;

    StringBuffer out;
    out.expectNumBytes(n + n / 64 + 8);
    unsigned start = 0;  // of the line still to be written
    while (start < n) {
        // Stops at the line feed, so a carriage return before it counts toward the length of the
        // line.
        unsigned end = start;
        while (end < n && s[end] != '\n') ++end;
        unsigned pos = start;
        unsigned inserted = 0;  // a blank put before a continuation line
        // Example with a limit of 10: "abcdefghijkl" has no blank, so "abcdefghij" is written,
        // then a line break and an added blank, and pos moves to "kl". That leaves 2 + 1
        // characters, which fit, and the loop ends.
        while (end - pos + inserted > MimeField::kMaxLineLength) {
            const unsigned limit = pos + MimeField::kMaxLineLength - inserted;
            unsigned cut = limit;
            // The search stops short of pos, so a cut is always beyond it. Otherwise the blank
            // that opens a continuation line would be chosen again and the loop would never
            // advance.
            for (unsigned j = limit; j > pos + 1; --j)
                if (s[j - 1] == ' ' || s[j - 1] == '\t') {
                    cut = j - 1;
                    break;
                }
            out.appendN(s + pos, cut - pos);
            out.append("\r\n");
            // A line that continues a field must begin with a blank. When the cut falls on one,
            // that blank serves; otherwise one is added, and it counts toward the length of the
            // new line.
            inserted = s[cut] != ' ' && s[cut] != '\t';
            if (inserted) out.appendChar(' ');
            pos = cut;
        }
        out.appendN(s + pos, (end < n ? end + 1 : end) - pos);
        start = end + 1;
    }
    text.setString(out);
}

}  // namespace

MimeField::~MimeField() { lvClearValidWord(m_magic); }

// Returns null instead of throwing when memory runs out, so callers have to test the result.
MimeField* MimeField::createNewObject() { return new (std::nothrow) MimeField(); }

// Copies the finished state and does not run setMfPostProcess again, so a value that has been
// decoded once is not decoded twice. Returns null for an invalid field or when no object can be
// created.
MimeField* MimeField::cloneMimeField() const {
    if (!isValid()) return nullptr;
    MimeField* f = createNewObject();
    if (!f) return nullptr;
    f->m_allowFolding = m_allowFolding;
    f->m_allowEncoding = m_allowEncoding;
    f->m_fieldKind = m_fieldKind;
    f->m_mfName.setString(m_mfName);
    f->m_value.setString(m_value);
    return f;
}

bool MimeField::isAddressField() const {
    for (const char* n : kAddressNames)
        if (m_mfName.equalsIgnoreCase(n)) return true;
    return false;
}

void MimeField::setMfContents(const char* name, const char* value, const MimeControl& control, LogBase& log) {
    if (!isValid()) return;
    LogContextExitor ctx(log, "mfSetContents", log.m_verboseMime);
    m_mfName.setString(name ? name : "");
    m_mfName.trim2();
    m_value.setString(value ? value : "");
    setMfPostProcess(control, log);
}

// Splits at the first colon, so "Subject: a: b" gives the name "Subject" and the value "a: b". A
// line without a colon returns false and leaves both name and value empty, since they are cleared
// beforehand.
bool MimeField::setMfContentsSb(const StringBuffer& line, const MimeControl& control, LogBase& log) {
    if (!isValid()) return false;
    LogContextExitor ctx(log, "mfSetContentsSb", log.m_verboseMime);
    m_mfName.clear();
    m_value.clear();
    const char* s = line.getString();
    const char* colon = strchr(s, ':');
    if (!colon) return false;
    m_mfName.appendN(s, static_cast<unsigned>(colon - s));
    m_mfName.trim2();
    const char* v = colon + 1;
    if (*v == ' ' || *v == '\t') ++v;
    m_value.appendN(v, line.getSize() - static_cast<unsigned>(v - s));
    setMfPostProcess(control, log);
    return true;
}

// Brings a raw value into the form that the emit methods expect. The order matters: pieces are
// joined before they are decoded, line breaks go after the decoding, and trimming comes last.
void MimeField::setMfPostProcess(const MimeControl& control, LogBase& log) {
    if (!isValid()) return;
    LogContextExitor ctx(log, "setMfPostProcess", log.m_verboseMime);
    m_fieldKind = kText;
    m_allowEncoding = true;
    m_allowFolding = true;
    // Stays false in HTTP style, so a field named "To" is plain text there.
    bool address = false;
    if (control.m_httpStyle) {
        m_allowEncoding = false;
        m_allowFolding = false;
    } else {
        address = isAddressField();
    }

    // Must come before the decoding, because an encoded word can be cut across the pieces:
    // name*0="=?UTF-8?B?aGVs" and name*1="bG8=?=" only make a readable word when joined. The test
    // also matches "filename*0=", which contains the same characters.
    if (m_value.containsSubstring("name*0=") && (m_value.containsSubstring("?B?") || m_value.containsSubstring("?Q?")))
        combineStarQB(m_value.containsSubstring("filename*0=") ? "filename" : "name", log);

    const bool encoded = m_value.containsSubstring("?Q?") || m_value.containsSubstring("?B?") ||
                         m_value.containsSubstring("?q?") || m_value.containsSubstring("?b?");
    if (encoded) {
        // Turned on even in HTTP style: the value was encoded when it came in, so it may be
        // encoded again when written.
        m_allowEncoding = true;
        // An address list stays encoded until it is parsed. Decoded now, "=?utf-8?Q?Doe=2C_Jane?="
        // would put a bare comma into the list, and one name would read as two entries.
        if (!address) ContentCoding::QB_DecodeToUtf8(m_value, log);
    }
    if (address) {
        // The address parser reads line breaks as blanks; kept in the value
        // they would end the field when it is written back.
        m_value.replaceChar5("\r\n", ' ');
    } else {
        // Runs after the decoding so that line breaks that came out of an encoded word are removed
        // too. In a folded value the blank after the break stays and keeps the words apart.
        m_value.removeCharOccurances('\r');
        m_value.removeCharOccurances('\n');
    }

    // These characters would make the written name ambiguous or end it early. "X Y" becomes "X-Y".
    m_mfName.replaceChar10(" \r\n<>\"'", '-');

    if (control.m_emailStyle && (m_mfName.equalsIgnoreCase("Received") || m_mfName.equalsIgnoreCase("DKIM-Signature") ||
                                 m_mfName.equalsIgnoreCase("DomainKey-Signature"))) {
        m_value.replaceChar5("\t\r\n", ' ');
        // One pass only halves a long run of blanks: four become two, then one. The loop ends when
        // a pass replaces nothing.
        while (m_value.replaceAllOccurances("  ", " ") > 0) {}
    }

    if (control.m_httpStyle) {
        m_fieldKind = kText;
    } else if (address) {
        m_fieldKind = kAddresses;
    } else if (m_mfName.equalsIgnoreCase("Content-Type") || m_mfName.equalsIgnoreCase("Content-Location") ||
               m_mfName.equalsIgnoreCase("Content-Disposition")) {
        m_fieldKind = kAttributes;
        m_value.replaceChar5("\t", ' ');
    }

    // These two go out as they stand, neither encoded nor folded by appendWithFolding. The final
    // length limit in emitMfEncoded still applies to them.
    if (m_allowEncoding &&
        (m_mfName.equalsIgnoreCase("Received") || m_mfName.equalsIgnoreCase("Content-Transfer-Encoding"))) {
        m_allowEncoding = false;
        m_allowFolding = false;
        m_value.replaceChar5("\t", ' ');
    }
    if (m_mfName.equalsIgnoreCase("User-Agent")) m_allowFolding = false;
    // Last, because the steps above can turn tabs and line breaks at either end into blanks.
    m_value.trim2();
}

// Joins numbered pieces into one attribute: x; name*0="ab"; name*1="cd" first becomes x;
// NAME_RESULT; and then x; name="abcd"; with the separator of the removed piece left in place.
void MimeField::combineStarQB(const char* name, LogBase&) {
    // The search runs over this unchanged copy while m_value is being edited, so the pointers and
    // the start offset stay valid.
    StringBuffer copy(m_value);
    const char* semi = copy.findFirstChar(';');
    if (!semi) return;
    const unsigned start = static_cast<unsigned>(semi - copy.getString()) + 1;
    StringBuffer result;
    result.append(name);
    result.append("=\"");
    // Pieces are looked up by number, so their order in the value does not matter. The first
    // missing number, or a piece without both quotes, ends the joining; 100 pieces is the upper
    // limit.
    for (int n = 0; n < 100; ++n) {
        StringBuffer key;
        key.append(name);
        key.appendChar('*');
        key.append(n);
        key.appendChar('=');
        const char* k = strstr(copy.getString() + start, key.getString());
        if (!k) break;
        const char* q1 = strchr(k + key.getSize(), '"');
        const char* q2 = q1 ? strchr(q1 + 1, '"') : nullptr;
        if (!q2) break;
        StringBuffer piece;
        piece.appendN(k, static_cast<unsigned>(q2 + 1 - k));
        m_value.replaceFirstOccurance(piece.getString(), n == 0 ? "NAME_RESULT" : "", false);
        m_value.replaceFirstOccurance("NAME_RESULT ;", "NAME_RESULT;", false);
        result.appendN(q1 + 1, static_cast<unsigned>(q2 - q1 - 1));
    }
    result.appendChar('"');
    // If not even piece 0 was found, no placeholder was put in, and this replaces nothing.
    m_value.replaceFirstOccurance("NAME_RESULT", result.getString(), false);
}

bool MimeField::hasQBIndicators(const unsigned char* p, unsigned n) {
    // "=?" charset "?" Q|B "?" text "?=" somewhere in the data.
    for (unsigned i = 0; i + 1 < n; ++i) {
        if (p[i] != '=' || p[i + 1] != '?') continue;
        unsigned j = i + 2;
        while (j < n && p[j] != '?' && p[j] > ' ') ++j;
        if (j == i + 2 || j + 2 >= n || p[j] != '?') continue;
        const unsigned char c = p[j + 1];
        if ((c != 'Q' && c != 'q' && c != 'B' && c != 'b') || p[j + 2] != '?') continue;
        for (unsigned k = j + 3; k + 1 < n; ++k) {
            // A blank or control character ends the candidate, since an encoded word cannot
            // contain one: "=?utf-8?Q?a b?=" does not count, while "=?utf-8?Q?a_b?=" does.
            if (p[k] <= ' ') break;
            if (p[k] == '?' && p[k + 1] == '=') return true;
        }
    }
    return false;
}

// Looks for the tails of ISO-2022 escape sequences, such as the "(B" that switches back to ASCII.
// The escape byte itself is not tested.
bool MimeField::hasIso2022Codes(const unsigned char* p, unsigned n) {
    return contains(p, n, "(B") || contains(p, n, "$)");
}

// Tells emitMfText whether the bytes must become encoded words. High bytes and line breaks call
// for it; ordinary 7-bit text does not, and neither does a field for which encoding is switched
// off.
bool MimeField::needsEncoding(const unsigned char* p, unsigned n, int codePage, const MimeControl&,
                              LogBase& log) const {
    if (!m_allowEncoding || n == 0) return false;
    bool special = !is7bitData(p, n) || memchr(p, '\r', n) || memchr(p, '\n', n);
    // ISO-2022 text is 7-bit throughout, so the high bit cannot reveal it and the escape sequences
    // have to. This is also the one way for 7-bit text without line breaks to reach the check for
    // existing encoded words below.
    if (!special && codePage >= 50220 && codePage <= 50230) special = hasIso2022Codes(p, n);
    if (!special) {
        if (log.m_verboseMime) log.LogInfo("Not encoding because the data is 7bit.");
        return false;
    }
    // Only text that is entirely 7-bit counts as already encoded: raw 8-bit
    // bytes or a line break beside an encoded word still get encoded.
    if (is7bitData(p, n) && !memchr(p, '\r', n) && !memchr(p, '\n', n) && hasQBIndicators(p, n)) {
        if (log.m_verboseMime) log.LogInfo("Not encoding because the data is already Q/B encoded.");
        return false;
    }
    return true;
}

void MimeField::emitMfEncoded(StringBuffer& out, int codePage, const MimeControl& control, LogBase& log) {
    out.clear();
    if (!isValid()) return;
    LogContextExitor ctx(log, "emitMfEncoded", log.m_verboseMime);
    // The name goes into the same buffer before the value because appendWithFolding takes the
    // starting column from the size of that buffer.
    out.append(m_mfName);
    out.append(": ");
    emitMfEncodedValue(out, codePage, control, log);
    if (!control.m_httpStyle) limitLineLength(out);
}

// Works down from the code pages with special needs to the general case. Each conversion that can
// fail has a fallback, and the last one is UTF-8, which can hold the value as stored.
void MimeField::emitMfEncodedValue(StringBuffer& out, int codePage, const MimeControl& control, LogBase& log) {
    if (!isValid()) return;
    LogContextExitor ctx(log, "emitMfEncodedValue", log.m_verboseMime);
    const unsigned char* v = reinterpret_cast<const unsigned char*>(m_value.getString());
    const unsigned n = m_value.getSize();
    const bool seven = is7bitData(v, n);
    // Neither an unknown code page nor UTF-7 (65000) is used for writing; both become UTF-8.
    if (codePage == 0 || codePage == 65000) codePage = 65001;

    DataBuffer converted;
    if (codePage >= 50220 && codePage <= 50225) {
        // A 7-bit value needs no escape sequences, so it is appended directly, without folding and
        // without the split by field kind.
        if (seven) {
            out.append(m_value);
            return;
        }
        if (convertFromUtf8(codePage, v, n, converted, log))
            emitMfData(out, false, converted.getData2(), converted.getSize(), codePage, control, log);
        else
            emitMfData(out, false, v, n, 65001, control, log);
        return;
    }
    if (isCjkBCodePage(codePage)) {
        if (convertFromUtf8(codePage, v, n, converted, log))
            emitMfData(out, false, converted.getData2(), converted.getSize(), codePage, control, log);
        else
            emitMfData(out, false, v, n, 65001, control, log);
        return;
    }
    // UTF-16 text contains zero bytes and cannot be used as a header charset, so UTF-8 takes its
    // place.
    if (codePage == 1200 || codePage == 1201) {
        emitMfData(out, false, v, n, 65001, control, log);
        return;
    }
    if (codePage == 20127) {
        if (seven)
            appendWithFolding(out, v, n, codePage, log);
        else
            emitMfData(out, false, v, n, 65001, control, log);
        return;
    }
    if (codePage == 65001) {
        // Text with high bytes gets B encoding. Q is passed only for a 7-bit value, which usually
        // goes out unencoded anyway.
        emitMfData(out, seven, v, n, 65001, control, log);
        return;
    }
    if (convertFromUtf8(codePage, v, n, converted, log)) {
        emitMfData(out, true, converted.getData2(), converted.getSize(), codePage, control, log);
        return;
    }
    // A second try with ISO-8859-2 before UTF-8: "Łódź" does not fit 28591 or 1252, but it fits
    // 28592 and goes out as Q words in that charset.
    if ((codePage == 1252 || codePage == 28591) && convertFromUtf8(28592, v, n, converted, log)) {
        emitMfData(out, true, converted.getData2(), converted.getSize(), 28592, control, log);
        return;
    }
    emitMfData(out, true, v, n, 65001, control, log);
}

// Splits by field kind. An address field that is not written as a list, such as From, goes out as
// plain text, as does the "undisclosed-recipients" phrase, which is a placeholder and not an
// address.
void MimeField::emitMfData(StringBuffer& out, bool useQ, const unsigned char* data, unsigned n, int codePage,
                           const MimeControl& control, LogBase& log) {
    if (m_fieldKind == kAttributes) {
        emitMfAttributes(out, useQ, data, n, codePage, control, log);
        return;
    }
    // A list with 8-bit text goes out address by address in any style, even
    // without an '@': as one encoded word its quotes, brackets and commas
    // would be text, which other readers take as one odd name.
    if (m_fieldKind == kAddresses && !m_mfName.equalsIgnoreCase("From") &&
        !contains(data, n, "undisclosed-recipients") && !m_value.containsSubstringNoCase("undisclosed-recipients") &&
        (!is7bitData(data, n) || (control.m_emailStyle && m_value.containsChar('@')))) {
        // The list is parsed from m_value, not from data. The converted bytes served only for the
        // tests above; the code page and the choice of Q are all that is passed on.
        emitMfAddressList(out, useQ, codePage, control, log);
        return;
    }
    emitMfText(out, useQ, data, n, codePage, control, log);
}

void MimeField::emitMfText(StringBuffer& out, bool useQ, const unsigned char* data, unsigned n, int codePage,
                           const MimeControl& control, LogBase& log) {
    if (codePage == 65000) codePage = 65001;
    if (!needsEncoding(data, n, codePage, control, log)) {
        if (m_allowFolding)
            appendWithFolding(out, data, n, codePage, log);
        else
            out.appendN(reinterpret_cast<const char*>(data), n);
        return;
    }
    StringBuffer charset;
    if (!CharsetNaming::GetCharsetName(codePage, charset)) {
        charset.setString("utf-8");
        codePage = 65001;
    }
    ContentCoding cc;
    // Only free text may be split into several words. Attribute pieces and address text are
    // encoded with split off, even where folding is allowed.
    const bool split = m_allowFolding && m_fieldKind == kText;
    if (useQ) {
        // A bare comma separates addresses, so in an address field the Q encoding has to cover it
        // too.
        cc.setQCommaToo(m_fieldKind == kAddresses);
        cc.qEncodeForMimeField(data, n, split, codePage, charset.getString(), out);
    } else {
        cc.bEncodeForMimeField(data, n, split, codePage, charset.getString(), out, log);
    }
}

namespace {

// Looks at the encoded form, so an encoded word is quoted because of its '=' and '?'. The list
// also holds '-' and '.', so "a.txt" gets quotes while "abc" stays bare; charset is exempt, or
// utf-8 would be quoted as well.
bool attrNeedsQuotes(const StringBuffer& name, const StringBuffer& encoded) {
    if (name.equalsIgnoreCase("charset") || encoded.getSize() == 0) return false;
    // RFC 2045 tspecials and blanks cannot stand in a bare token.
    return encoded.containsAnyOf(" \t;'/-=().\"\\,:<>@[]?");
}

}  // namespace

// Writes the value piece by piece so that delimiters stay literal and only names and values are
// encoded. For text/plain; charset=utf-8; name=a.txt the first pass ends at a ';' and writes the
// type, the second writes charset bare, and the third writes name="a.txt". A zero byte ends the
// value.
void MimeField::emitMfAttributes(StringBuffer& out, bool useQ, const unsigned char* data, unsigned n, int codePage,
                                 const MimeControl& control, LogBase& log) {
    if (n > 999000000) log.LogError("invalid dataSize detected.");
    unsigned pos = 0;
    while (pos < n && data[pos]) {
        unsigned d = pos;
        while (d < n && data[d] && data[d] != '=' && data[d] != ';') ++d;
        // What is left has no further delimiter, so it is written as text and the work is done.
        if (d >= n || !data[d]) {
            emitMfText(out, useQ, data + pos, d - pos, codePage, control, log);
            return;
        }
        StringBuffer name;
        if (d > pos) {
            emitMfText(out, useQ, data + pos, d - pos, codePage, control, log);
            name.appendN(reinterpret_cast<const char*>(data + pos), d - pos);
            name.trim2();
        }
        const char delim = static_cast<char>(data[d]);
        out.appendChar(delim);
        pos = d + 1;
        if (pos >= n) return;
        if (delim == ';') continue;

        // The value runs to the first ';' outside double quotes.
        unsigned end = pos;
        bool inQuotes = false;
        while (end < n && data[end]) {
            const unsigned char c = data[end];
            // Skips an escaped character, so that \" inside a quoted value does not end the
            // quotes. The length test keeps end from passing n.
            if (inQuotes && c == '\\' && end + 1 < n) {
                end += 2;
                continue;
            }
            if (c == '"') inQuotes = !inQuotes;
            if (c == ';' && !inQuotes) break;
            ++end;
        }
        StringBuffer value;
        value.appendN(reinterpret_cast<const char*>(data + pos), end - pos);
        value.trim2();
        bool quoted = false;
        if (value.charAt(0) == '"') {
            quoted = true;
            value.removeChunk(0, 1);
            if (value.lastChar() == '"') value.shorten(1);
            // Quoted-pair escapes come off here and go back on when written.
            StringBuffer plain;
            // The value a\"b becomes a"b here, is encoded as such, and gets its backslash back
            // below. Without this step the backslash itself would be escaped, and the value would
            // grow each time it was read and written.
            for (unsigned i = 0; i < value.getSize(); ++i) {
                if (value.charAt(i) == '\\' && i + 1 < value.getSize()) ++i;
                plain.appendChar(static_cast<char>(value.charAt(i)));
            }
            value.setString(plain);
        }
        if (value.getSize()) {
            StringBuffer encoded;
            // Goes to a separate buffer because the need for quotes can be judged only on the
            // encoded result.
            emitMfText(encoded, useQ, reinterpret_cast<const unsigned char*>(value.getString()), value.getSize(),
                       codePage, control, log);
            // In HTTP style a value that came without quotes stays without them. In any style a
            // quoted value that does not need its quotes loses them: name="abc" is written as
            // name=abc.
            if ((control.m_httpStyle && !quoted) || !attrNeedsQuotes(name, encoded)) {
                out.append(encoded);
            } else {
                out.appendChar('"');
                for (unsigned i = 0; i < encoded.getSize(); ++i) {
                    const char c = static_cast<char>(encoded.charAt(i));
                    if (c == '"' || c == '\\') out.appendChar('\\');
                    out.appendChar(c);
                }
                out.appendChar('"');
            }
        } else if (quoted) {
            // Keeps an explicitly empty value apart from a missing one: name="" stays so, while
            // name= is written with nothing after the sign.
            out.append("\"\"");
        }
        pos = end;
        if (pos < n && data[pos] == ';') {
            out.appendChar(';');
            ++pos;
            // Shortens a run of blanks after the ';' to its last one, which is then written as
            // part of the next name.
            while (pos + 1 < n && (data[pos] == ' ' || data[pos] == '\t') &&
                   (data[pos + 1] == ' ' || data[pos + 1] == '\t'))
                ++pos;
        }
    }
}

void MimeField::emitMfAddressList(StringBuffer& out, bool useQ, int codePage, const MimeControl&, LogBase& log) {
    ExtPtrArray list;
    // The list owns the parsed addresses, so they are released when it goes out of scope.
    list.setOwnsObjects(true);
    _lvEmailAddress::parseAndLoadList(m_value.getString(), list, 0, log);
    if (log.m_verboseMime) {
        log.LogDataSb("m_mfName", m_mfName);
        log.LogDataSb("m_value", m_value);
        log.LogDataLong("numAddrs", list.getSize());
    }
    _lvEmailAddress::emitAsMimeField(list, codePage, true, true, useQ, out, log);
}

// Appends 7-bit or unencoded data with line breaks where they are allowed. What out already holds
// counts as the starting column: after "Subject: " with its 9 characters, up to 69 bytes go out
// without any folding.
void MimeField::appendWithFolding(StringBuffer& out, const unsigned char* data, unsigned n, int codePage,
                                  LogBase& log) {
    unsigned column = out.getSize();
    if (!m_allowFolding || column + n <= 78) {
        out.appendN(reinterpret_cast<const char*>(data), n);
        return;
    }
    const bool structured = m_fieldKind == kAttributes || m_fieldKind == kAddresses;
    // One pass decides the fold points; a dry run first finds a stretch too
    // long for any fold.
    auto run = [&](StringBuffer* sink) -> unsigned {
        unsigned col = column, longest = 0;
        bool inQuotes = false;
        for (unsigned i = 0; i < n; ++i) {
            const char c = static_cast<char>(data[i]);
            if (c == '"') inQuotes = !inQuotes;
            const bool notLast = i + 1 < n;
            // No fold goes inside quotes, in the first 32 columns, at the last character or just
            // before a '>'.
            if (!inQuotes && col > 32 && notLast && data[i + 1] != '>') {
                // The blank itself is replaced by the line break and the blank after it, so
                // unfolding gives the original text back without an extra one.
                if (c == ' ' && col > 68) {
                    if (sink) sink->append("\r\n ");
                    col = 0;
                    continue;
                }
                // In lists and attributes a fold may come early, right after a separator. With col
                // at 40, "; name" is written as ";", a line break and " name"; the extra step of i
                // drops the original blank, which the new line already supplies.
                if (structured && (c == ',' || c == ';') && data[i + 1] == ' ') {
                    if (sink) {
                        sink->appendChar(c);
                        sink->append("\r\n ");
                    }
                    ++i;
                    col = 0;
                    continue;
                }
            }
            if (sink) sink->appendChar(c);
            ++col;
            if (c == '\n') col = 0;
            if (col > longest) longest = col;
        }
        return longest;
    };
    // Without a sink the pass only measures. Both passes start from the same column and data, so
    // the real one folds at exactly the places measured here.
    const unsigned longest = run(nullptr);
    const bool longOption =
        longest > 899 && log.m_uncommonOptions.containsSubstringNoCase("B_ENCODE_FOLD_LONG_HEADERS");
    // A stretch past the line limit cannot be folded at blanks; encoded
    // words split it instead, so no written line passes the limit.
    const bool tooLong = longest > kMaxLineLength && m_allowEncoding;
    // These three fields are never turned into encoded words here, however long they are; they go
    // on to ordinary folding.
    if ((longOption || tooLong) && !m_mfName.equalsIgnoreCase("Authorization") &&
        !m_mfName.equalsIgnoreCase("idToken") && !m_mfName.equalsIgnoreCase("Cookie")) {
        StringBuffer charset;
        int cp = codePage;
        if (!CharsetNaming::GetCharsetName(cp, charset)) {
            charset.setString("utf-8");
            cp = 65001;
        }
        ContentCoding cc;
        // bEncodeForMimeField keeps 7-bit text as it is; long plain text is
        // split into words here, at most 45 bytes of it per word.
        unsigned i = 0;
        bool first = true;
        while (i < n) {
            // 45 bytes make 60 base64 characters. With "=?utf-8?B?" and "?=" around them that is
            // 72, within the 75 that RFC 2047 allows for one encoded word.
            unsigned take = n - i < 45 ? n - i : 45;
            // Moves the cut back while it would fall inside a UTF-8 character. If a three-byte
            // character starts at offset 44, take goes from 45 to 44 and the character opens the
            // next word. Stopping at 1 guarantees progress.
            if (cp == 65001)
                while (take < n - i && take > 1 && (data[i + take] & 0xC0) == 0x80) --take;
            // Readers drop the white space between neighbouring encoded words, so this break does
            // not show up in the decoded text.
            if (!first) out.append("\r\n ");
            first = false;
            cc.bEncodeData2(data + i, take, charset.getString(), out);
            i += take;
        }
        return;
    }
    StringBuffer folded;
    run(&folded);
    out.append(folded);
}

void MimeField::logMfValue(LogBase& log) const { log.LogDataSb("mimeFieldValue", m_value); }

void MimeField::logMfNameAndValue(LogBase& log) const {
    log.LogDataSb("mimeFieldName", m_mfName);
    log.LogDataSb("mimeFieldValue", m_value);
}
