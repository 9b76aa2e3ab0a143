// ContentCoding: the "Q" and "B" encoded words of mail header fields
// (RFC 2047), the folding of long header values into several words, the
// decoding of encoded words to bytes or UTF-8, and RFC 2231 values.
#include <cstring>
#include <new>

#include "core/DataBuffer.h"
#include "core/StringBuffer.h"
#include "core/lvStr.h"
#include "core/LogBase.h"
#include "text/CharsetNaming.h"
#include "text/ContentCoding.h"
#include "text/EncodingConvert.h"
#include "text/HexDigits.h"
#include "text/OutputBlock.h"
#include "text/lvUrlEncode.h"

namespace {

// Turns header text into encoded words and back. When a long value is folded, the text is
// converted to fixed-size units, cut there, and each piece is converted back to its charset and
// written as a word of its own by qEncodeData2 or bEncodeData2. For decoding, walkEncodedWords
// hands plain stretches and parsed words to callbacks in text order, and decodeWordBytes gives a
// word's raw bytes, which QB_Decode keeps as they are and QB_DecodeToUtf8 converts by the word's
// charset. RFC 2231 values take a separate path through decodeStarEncoded.
constexpr int kUtf8 = 65001;
constexpr int kUtf16le = 1200;
constexpr int kUtf32le = 12000;

// Pieces of a folded header value: 50 UTF-16 units per Q word, 72
// characters per B word.
constexpr unsigned kQPieceUnits = 50;
constexpr unsigned kBPieceChars = 72;
// Counted in input bytes, before any encoding.
constexpr unsigned kSingleWordMax = 60;
// Also in input bytes: longer text is encoded even if it is plain ASCII, so that it can be folded.
constexpr unsigned kPlainBValueMax = 900;

inline bool isBlank(unsigned char c) { return c == ' ' || c == '\t'; }

bool allBlanks(const unsigned char* p, unsigned n) {
    for (unsigned i = 0; i < n; ++i)
        if (!isBlank(p[i])) return false;
    return true;
}

// The ranges leave out '=', '?' and '_', which have a meaning of their own inside a Q word. Since
// a space is written as '_', a real underscore must become "=5F" or it would read back as a space.
inline bool qKeeps(unsigned char b, bool commaToo) {
    if (commaToo && (b == ',' || b == ':')) return false;
    return (b >= 0x21 && b <= 0x3C) || b == 0x3E || (b >= 0x40 && b <= 0x5E) || (b >= 0x60 && b <= 0x7E);
}

bool appendQText(const unsigned char* p, unsigned n, bool commaToo, StringBuffer& out) {
    char block[2000];
    unsigned used = 0;
    bool ok = true;
    for (unsigned i = 0; i < n; ++i) {
        // One input byte gives at most three characters, so room for three is made before each
        // byte.
        if (used + 3 > sizeof block) {
            ok = out.appendN(block, used) && ok;
            used = 0;
        }
        const unsigned char b = p[i];
        if (b == ' ') {
            block[used++] = '_';
        } else if (qKeeps(b, commaToo)) {
            block[used++] = static_cast<char>(b);
        } else {
            block[used++] = '=';
            block[used++] = lvhex::kUpper[b >> 4];
            block[used++] = lvhex::kUpper[b & 15];
        }
    }
    return out.appendN(block, used) && ok;
}

char* newQText(const void* data, unsigned n, bool commaToo, unsigned* outLen) {
    if (outLen) *outLen = 0;
    if (!outLen || !data || n == 0) return nullptr;
    StringBuffer text;
    if (!appendQText(static_cast<const unsigned char*>(data), n, commaToo, text)) return nullptr;
    return text.extractString(outLen);
}

void qDecodeInto(const unsigned char* p, unsigned n, OutputBlock<2000>& out) {
    for (unsigned i = 0; i < n; ++i) {
        const unsigned char c = p[i];
        if (c == '_' || c == ' ') {
            out.put(' ');
        } else if (c == '=') {
            // The bound keeps both digits inside the word. A '=' without a valid pair stays as a
            // literal '=', and the characters after it are decoded as usual.
            const int byte = i + 2 < n ? lvhex::pairValue(p + i + 1) : -1;
            if (byte < 0) {
                out.put('=');
            } else {
                out.put(static_cast<unsigned char>(byte));
                i += 2;
            }
        } else if ((c >= 0x21 && c <= 0x3C) || c == 0x3E || (c >= 0x40 && c <= 0x5E) || (c >= 0x60 && c <= 0x7E) ||
                   c >= 0xA0) {
            out.put(c);
        }
        // Controls, '?', DEL and 0x80-0x9F are dropped.
    }
}

// One encoded word "=?charset?X?text?=" found at a "=?".
struct EncodedWord {
    // The pointers refer into the parsed buffer and are not terminated, so a word must be used
    // with its lengths and only while that buffer is alive and unchanged.
    const unsigned char* charset;
    unsigned charsetLen;
    unsigned char encoding;  // 'B' or 'Q' (any other letter reads as Q)
    const unsigned char* text;
    unsigned textLen;
    unsigned end;  // offset just after the closing "?="
};

// Parses the word that starts at p[at] ("=?"). A word is malformed, and
// stays ordinary text, when a part is missing, its charset holds white
// space, or it runs across a line break.
bool parseWord(const unsigned char* p, unsigned n, unsigned at, EncodedWord& w) {
    unsigned i = at + 2;
    const unsigned charsetStart = i;
    while (i < n && p[i] != '?') {
        if (isBlank(p[i]) || p[i] == '\r' || p[i] == '\n') return false;
        ++i;
    }
    // This also catches a charset that ran to the end of the text without a '?', and it keeps the
    // next two reads in bounds.
    if (i + 2 >= n) return false;
    const unsigned char letter = p[i + 1];
    if (!((letter | 0x20) >= 'a' && (letter | 0x20) <= 'z') || p[i + 2] != '?') return false;
    w.charset = p + charsetStart;
    w.charsetLen = i - charsetStart;
    w.encoding = (letter | 0x20) == 'b' ? 'B' : 'Q';
    const unsigned textStart = i + 3;
    // The search starts after the '?' that follows the letter. In "=?utf-8?Q?=C3=A9?=" that '?'
    // and the '=' of "=C3" would otherwise look like the closing mark.
    for (unsigned k = textStart; k + 1 < n; ++k) {
        if (p[k] == '\r' || p[k] == '\n') return false;
        if (p[k] == '?' && p[k + 1] == '=') {
            w.text = p + textStart;
            w.textLen = k - textStart;
            w.end = k + 2;
            return true;
        }
    }
    return false;
}

// Walks a header text: onText(p, n) for each stretch of text that is not
// only blanks (a stretch of blanks between, before or after words is
// dropped), onWord(word) for each well-formed encoded word.
template <class OnText, class OnWord>
void walkEncodedWords(const unsigned char* p, unsigned n, OnText onText, OnWord onWord) {
    // stretch is where text not yet reported begins, and pos is where the search goes on. They
    // part when a "=?" turns out not to be a word: pos moves on by one, while the rejected text
    // stays in the current stretch.
    unsigned stretch = 0;
    unsigned pos = 0;
    while (pos + 1 < n) {
        // The last byte is left out of the search, so p[at + 1] can always be read.
        const void* hit = memchr(p + pos, '=', n - pos - 1);
        if (!hit) break;
        const unsigned at = static_cast<unsigned>(static_cast<const unsigned char*>(hit) - p);
        EncodedWord w;
        if (p[at + 1] != '?' || !parseWord(p, n, at, w)) {
            pos = at + 1;
            continue;
        }
        // An empty stretch counts as all blanks, so onText is not called for it. Blanks next to
        // real text are kept: in "Re: =?...?=" the stretch "Re: " is passed with its space.
        if (!allBlanks(p + stretch, at - stretch)) onText(p + stretch, at - stretch);
        onWord(w);
        stretch = pos = w.end;
    }
    if (!allBlanks(p + stretch, n - stretch)) onText(p + stretch, n - stretch);
}

void decodeWordBytes(const EncodedWord& w, DataBuffer& out) {
    if (w.textLen == 0) return;
    if (w.encoding == 'B') {
        unsigned len = 0;
        // The decoded array belongs to this function and is freed here. A null result adds nothing
        // to the output.
        char* bytes = ContentCoding::decodeBase64(reinterpret_cast<const char*>(w.text), w.textLen, &len);
        if (bytes) out.append(bytes, len);
        delete[] bytes;
        return;
    }
    OutputBlock<2000> block(out);
    qDecodeInto(w.text, w.textLen, block);
}

// A run of well-formed encoded words separated only by linear white space
// (blanks, or CRLF followed by a blank): text that is already encoded.
bool isEncodedWordRun(const unsigned char* p, unsigned n) {
    unsigned i = 0;
    unsigned words = 0;
    while (i < n) {
        if (isBlank(p[i])) {
            ++i;
        } else if (p[i] == '\r' && i + 2 < n && p[i + 1] == '\n' && isBlank(p[i + 2])) {
            i += 3;
        } else {
            EncodedWord w;
            if (i + 1 >= n || p[i] != '=' || p[i + 1] != '?' || !parseWord(p, n, i, w)) return false;
            i = w.end;
            ++words;
        }
    }
    // At least one word is required, so a text of blanks alone is not taken as already encoded.
    return words > 0;
}

// Charsets whose text reads better as B words (mostly non-Latin scripts).
bool prefersBWords(const char* charset) {
    static const char* const kNames[] = {"shift_jis",  "shift-jis",    "Windows-31J", "iso-2022-jp", "euc-jp",
                                         "euc-kr",     "iso-2022-kr",  "gb2312",      "gbk",         "hz-gb-2312",
                                         "euc-cn",     "cp-936",       "euc-tw",      "big5",        "cp-950",
                                         "cp-932",     "tis-620",      "windows-874", "iso-8859-9",  "windows-1254",
                                         "iso-8859-6", "windows-1256", "cp-1256"};
    if (!charset) return false;
    // Whole names are compared, ignoring case, so a spelling that is not listed, like a null
    // charset, leads qbEncodeData to Q words.
    for (const char* name : kNames)
        if (lvStrEqualsIgnoreCase(charset, name)) return true;
    return false;
}

// Characters of a fixed-width form (UTF-16LE or UTF-32LE) taken in pieces of
// at most max units; a UTF-16 piece never ends inside a surrogate pair.
template <class OnPiece>
void forEachPiece(const DataBuffer& wide, unsigned unitSize, unsigned max, OnPiece onPiece) {
    const unsigned char* p = wide.getData2();
    // Bytes at the end that do not fill a whole unit are left out.
    const unsigned units = wide.getSize() / unitSize;
    for (unsigned i = 0; i < units;) {
        unsigned take = units - i < max ? units - i : max;
        // With a maximum of 50, 120 units give pieces of 50, 50 and 20. If the 50th unit is a high
        // surrogate (0xD800 to 0xDBFF), the piece shrinks to 49 and the pair opens the next one.
        // Requiring take > 1 keeps the loop moving, and the last piece needs no check because no
        // partner follows it. UTF-32 units hold whole characters and skip this.
        if (unitSize == 2 && take > 1 && i + take < units) {
            const unsigned last = p[2 * (i + take - 1)] | (p[2 * (i + take - 1) + 1] << 8);
            if (last >= 0xD800 && last <= 0xDBFF) --take;
        }
        onPiece(p + i * unitSize, take * unitSize);
        i += take;
    }
}

// The parts before the two quotes of an RFC 2231 value: a charset name and a
// language tag, either empty. A plain value with apostrophes ("it's Bob's")
// fails this and is read whole.
bool isCharsetAndLanguage(const char* s, const char* quote1, const char* quote2) {
    // For "it's Bob's" the charset part "it" passes, but the language part "s Bob" holds a space
    // and fails below. strchr would also match a terminating zero, which cannot occur here because
    // quote1 lies within the same string.
    for (const char* c = s; c < quote1; ++c)
        if (!((*c >= '0' && *c <= '9') || ((*c | 0x20) >= 'a' && (*c | 0x20) <= 'z') || strchr("-_.:+()", *c)))
            return false;
    for (const char* c = quote1 + 1; c < quote2; ++c)
        if (!((*c >= '0' && *c <= '9') || ((*c | 0x20) >= 'a' && (*c | 0x20) <= 'z') || *c == '-')) return false;
    return true;
}

}  // namespace

char* ContentCoding::Q_Encode(const void* data, unsigned n, unsigned* outLen) const {
    return newQText(data, n, false, outLen);
}

char* ContentCoding::Q_EncodeCommaToo(const void* data, unsigned n, unsigned* outLen) const {
    return newQText(data, n, true, outLen);
}

char* ContentCoding::Q_Decode(const char* text, unsigned n, unsigned* outLen) {
    if (outLen) *outLen = 0;
    if (!outLen || !text || !*text) return nullptr;
    // A length of zero means the text is NUL-terminated and is to be measured. An empty text has
    // already returned null above.
    if (n == 0) n = static_cast<unsigned>(strlen(text));
    DataBuffer decoded;
    {
        // The inner braces end the block's life before the size of decoded is read; reading it
        // sooner could miss bytes still staged in the block.
        OutputBlock<2000> block(decoded);
        qDecodeInto(reinterpret_cast<const unsigned char*>(text), n, block);
    }
    // One extra byte holds a terminating zero that is not counted in outLen. If the allocation
    // fails, outLen is still 0.
    char* out = new (std::nothrow) char[decoded.getSize() + 1];
    if (!out) return nullptr;
    if (decoded.getSize()) memcpy(out, decoded.getData2(), decoded.getSize());
    out[decoded.getSize()] = '\0';
    *outLen = decoded.getSize();
    return out;
}

bool ContentCoding::qEncodeData2(const void* data, unsigned n, const char* charset, StringBuffer& out) const {
    if (!data || n == 0) return true;
    // A null or empty charset is labelled utf-8, and the data is not converted to match. The
    // caller's m_qCommaToo setting decides whether ',' and ':' are escaped as well.
    return out.append2("=?", charset && *charset ? charset : "utf-8") && out.append("?Q?") &&
           appendQText(static_cast<const unsigned char*>(data), n, m_qCommaToo, out) && out.append("?=");
}

bool ContentCoding::bEncodeData2(const void* data, unsigned n, const char* charset, StringBuffer& out) const {
    // Without a charset nothing is written and the result is still true, unlike qEncodeData2,
    // which falls back to utf-8. qbEncodeData comes here only with a charset from the
    // prefersBWords list.
    if (!data || n == 0 || !charset || !*charset) return true;
    return out.append3("=?", charset, "?B?") && encodeBase64_noCrLf(data, n, out) && out.append("?=");
}

bool ContentCoding::qbEncodeData(const void* data, unsigned n, const char* charset, StringBuffer& out) const {
    if (!data || n == 0) return true;
    const unsigned char* p = static_cast<const unsigned char*>(data);
    // Text that already consists of encoded words is passed through, since encoding it again would
    // make a reader show the inner words as text.
    if (isEncodedWordRun(p, n)) return out.appendN(static_cast<const char*>(data), n);
    return prefersBWords(charset) ? bEncodeData2(data, n, charset, out) : qEncodeData2(data, n, charset, out);
}

bool ContentCoding::qEncodeForMimeField(const void* data, unsigned n, bool fold, int codePage, const char* charset,
                                        StringBuffer& out) const {
    if (!data || n == 0) return true;
    // Code page and charset are replaced together, so the label written into the words agrees with
    // the code page used for the conversions.
    if (codePage == 0 || !charset) {
        codePage = kUtf8;
        charset = "utf-8";
    }
    const unsigned char* p = static_cast<const unsigned char*>(data);
    if (allBlanks(p, n)) return out.appendN(static_cast<const char*>(data), n);
    if (n <= kSingleWordMax || !fold) return qEncodeData2(data, n, charset, out);

    LogNull quiet;
    EncodingConvert ec;
    DataBuffer wide;
    // Cutting the original bytes could split a multibyte character between two words, and each
    // word must decode by itself. Pieces are therefore taken from UTF-16 and converted back to the
    // original code page.
    ec.EncConvert(codePage, kUtf16le, p, n, wide, quiet);
    bool ok = true;
    bool first = true;
    forEachPiece(wide, 2, kQPieceUnits, [&](const unsigned char* piece, unsigned bytes) {
        DataBuffer back;
        ec.EncConvert(kUtf16le, codePage, piece, bytes, back, quiet);
        // A CRLF and a space fold the header line. Readers ignore white space between neighbouring
        // encoded words, so the joined text gains no space.
        if (!first) ok = out.append("\r\n ") && ok;
        first = false;
        ok = qEncodeData2(back.getData2(), back.getSize(), charset, out) && ok;
    });
    return ok;
}

bool ContentCoding::bEncodeForMimeField(const void* data, unsigned n, bool fold, int codePage, const char* charset,
                                        StringBuffer& out, LogBase& log) const {
    if (!data || n == 0) return true;
    if (codePage == 0 || !charset) {
        codePage = kUtf8;
        charset = "utf-8";
    }
    const unsigned char* p = static_cast<const unsigned char*>(data);
    if (allBlanks(p, n)) return out.appendN(static_cast<const char*>(data), n);

    // Plain text needs no word, but a CR or LF never goes into a header
    // field as it is: it would end the field.
    const bool iso2022 = codePage >= 50220 && codePage <= 50225;
    // The 900-byte limit does not apply to the ISO-2022 pages. Elsewhere, 900 bytes of ASCII stay
    // as they are, while 901 bytes go on to be encoded.
    bool plain = iso2022 || n <= kPlainBValueMax;
    for (unsigned i = 0; i < n && plain; ++i) {
        const unsigned char b = p[i];
        plain = b < 0x80 && b != '\r' && b != '\n' && !(iso2022 && (b == 0x1B || b == '[' || b == '$'));
    }
    if (plain) return out.appendN(static_cast<const char*>(data), n);
    if (n <= kSingleWordMax || !fold) return bEncodeData2(data, n, charset, out);

    EncodingConvert ec;
    DataBuffer wide;
    // In UTF-32 each unit is a whole code point, so a piece can end after any unit without a
    // surrogate check.
    ec.EncConvert(codePage, kUtf32le, p, n, wide, log);
    bool ok = true;
    bool first = true;
    forEachPiece(wide, 4, kBPieceChars, [&](const unsigned char* piece, unsigned bytes) {
        DataBuffer back;
        ec.EncConvert(kUtf32le, codePage, piece, bytes, back, log);
        if (!first) ok = out.append("\r\n ") && ok;
        first = false;
        ok = bEncodeData2(back.getData2(), back.getSize(), charset, out) && ok;
    });
    return ok;
}

bool ContentCoding::QB_Decode(const StringBuffer& text, DataBuffer& out) {
    // Charset labels are ignored here: words in different charsets put their raw bytes side by
    // side, and the caller has to know how to read them. QB_DecodeToUtf8 is the variant that
    // converts.
    walkEncodedWords(
        reinterpret_cast<const unsigned char*>(text.getString()), text.getSize(),
        [&out](const unsigned char* s, unsigned n) { out.append(s, n); },
        [&out](const EncodedWord& w) { decodeWordBytes(w, out); });
    return true;
}

bool ContentCoding::QB_DecodeToUtf8(StringBuffer& text, LogBase& log) {
    if (log.m_verboseLogging) log.LogDataSb("QB_DecodeToUtf8_input", text);
    DataBuffer result;
    walkEncodedWords(
        reinterpret_cast<const unsigned char*>(text.getString()), text.getSize(),
        [&result](const unsigned char* s, unsigned n) { result.append(s, n); },
        [&result, &log](const EncodedWord& w) {
            DataBuffer bytes;
            decodeWordBytes(w, bytes);
            if (bytes.getSize() == 0) return;
            StringBuffer charset;
            charset.appendN(reinterpret_cast<const char*>(w.charset), w.charsetLen);
            charset.chopAtFirstChar('*');  // RFC 2231 section 5: charset*language
            if (charset.equalsIgnoreCase("8bit")) charset.setString("utf-8");
            if (!charset.equalsIgnoreCase("utf-8")) {
                const int codePage = CharsetNaming::GetCodePage_p(charset.getString());
                // Code page numbers below 100 are refused, except 37. A word whose charset is not
                // accepted still contributes its bytes, unconverted, further down.
                const bool known = CharsetNaming::CharsetValid_p(charset.getString()) && codePage > 0 &&
                                   (codePage > 99 || codePage == 37);
                if (known) {
                    EncodingConvert ec;
                    DataBuffer utf8;
                    if (!ec.EncConvert(codePage, kUtf8, bytes.getData2(), bytes.getSize(), utf8, log) ||
                        ec.foundErrors()) {
                        log.LogError("Errors in decoding from the specified charset.");
                        log.LogDataSb("charset", charset);
                    }
                    // Conversion errors are only logged. Whatever was converted is still added,
                    // and the method goes on with the next word.
                    result.appendSkipNulls(utf8.getData2(), utf8.getSize());
                    return;
                }
                if (log.m_verboseLogging)
                    log.LogDataSb(w.encoding == 'B' ? "invalidBCharset" : "invalidQCharset", charset);
            }
            result.appendSkipNulls(bytes.getData2(), bytes.getSize());
        });
    // The walk reads straight from text's buffer, which is why the output was gathered in result
    // and text is replaced only now.
    text.clear();
    text.append(result);
    if (log.m_verboseLogging) log.LogDataSb("QB_DecodeToUtf8_output", text);
    return true;
}

bool ContentCoding::decodeStarEncoded(const StringBuffer& value, const char* defaultCharset, StringBuffer& out,
                                      StringBuffer& charsetOut, LogBase& log) {
    LogContextExitor ctx(log, "decodeStarEncoded");
    charsetOut.clear();
    const char* s = value.getString();
    const char* text = s;
    int codePage = 0;
    // RFC 2231 section 4: charset'language'text, the language possibly empty.
    const char* quote1 = strchr(s, '\'');
    // Both quotes are needed. With one or none, the whole value is taken as text in the default
    // charset and charsetOut stays empty.
    const char* quote2 = quote1 ? strchr(quote1 + 1, '\'') : nullptr;
    if (quote2 && isCharsetAndLanguage(s, quote1, quote2)) {
        charsetOut.appendN(s, static_cast<unsigned>(quote1 - s));
        charsetOut.toLowerCase();
        codePage = CharsetNaming::GetCodePage_p(charsetOut.getString());
        // An unknown charset gives code page 0, which makes the end of the method return the
        // decoded bytes unconverted. charsetOut still reports the name, in lower case.
        if (!CharsetNaming::CharsetValid_p(charsetOut.getString())) codePage = 0;
        text = quote2 + 1;
    } else {
        codePage = CharsetNaming::GetCodePage_p(defaultCharset && *defaultCharset ? defaultCharset : "utf-8");
    }
    DataBuffer bytes;
    if (strchr(text, '%'))
        _lvUrlEncode::percentDecode(text, bytes);
    else
        bytes.append(text, static_cast<unsigned>(strlen(text)));
    // UTF-8 needs no conversion, and low numbers other than 37 are not used as code pages, as in
    // QB_DecodeToUtf8. For "iso-8859-1'fr'caf%E9" the text is "caf%E9", its last byte becomes
    // 0xE9, and the conversion below turns that byte into C3 A9.
    if (codePage == 0 || codePage == kUtf8 || (codePage < 100 && codePage != 37)) return out.append(bytes);
    EncodingConvert ec;
    DataBuffer utf8;
    ec.EncConvert(codePage, kUtf8, bytes.getData2(), bytes.getSize(), utf8, log);
    return out.append(utf8);
}
