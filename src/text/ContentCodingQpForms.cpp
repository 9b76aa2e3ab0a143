// ContentCoding: quoted-printable as a new array and into a sink, its
// decoding (RFC 2045 section 6.7), and the DKIM form (RFC 6376 section 2.11).
#include <cstdio>
#include <cstring>

#include "core/DataBuffer.h"
#include "core/StringBuffer.h"
#include "core/LogBase.h"
#include "platform/lvOutput.h"
#include "text/ContentCoding.h"
#include "text/HexDigits.h"
#include "text/OutputBlock.h"

namespace {

// Carries the StringBuffer encoder's result to a new array or a sink, and decodes quoted-printable
// and the DKIM variant. The main decoder works line by line: decodeQuotedPrintable finds each LF,
// cuts the white space before it and hands the rest to decodeQpLine, whose result decides whether
// a line break is written. The DKIM pair has no such line logic and goes byte by byte.
constexpr unsigned kSinkPiece = 2000;

inline bool isBlankOrBreak(unsigned char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Decodes the content of one line (its trailing white space already cut
// off); returns true when the line ends in a soft line break.
bool decodeQpLine(const unsigned char* p, unsigned n, bool entityRefs, OutputBlock<2000>& out) {
    unsigned i = 0;
    while (i < n) {
        const unsigned char c = p[i];
        if (c != '=') {
            out.put(c);
            ++i;
            continue;
        }
        // The caller has cut trailing white space, so a '=' followed by blanks before the line end
        // also counts as a soft break.
        if (i + 1 == n) return true;
        // A '=' without two hex digits after it is not an error: it is kept as text and decoding
        // resumes at the next character.
        const int byte = i + 2 < n ? lvhex::pairValue(p + i + 1) : -1;
        if (byte < 0) {
            out.put('=');
            ++i;
            continue;
        }
        if (byte == 0xFF && i + 7 <= n && memcmp(p + i + 3, "FFFF", 4) == 0) {
            // A faulty encoder wrote a byte as sign-extended 32-bit hex
            // (=FFFFFFE9): the last two digits are the byte.
            const int hi = i + 7 < n ? lvhex::digitValue(p[i + 7]) : -1;
            // A missing digit counts as zero, so "=FFFFFFE" gives 0xE0. The step of 9 may then
            // pass n, which simply ends the loop.
            const int lo = i + 8 < n ? lvhex::digitValue(p[i + 8]) : -1;
            out.put(static_cast<unsigned char>(((hi < 0 ? 0 : hi) << 4) | (lo < 0 ? 0 : lo)));
            i += 9;
            continue;
        }
        // With entityRefs set, "=0020AC;" is read as a 16-bit character: "=00" gives byte 0, the
        // digits 20AC give 8364, and "&#8364;" is written. If one of the four is not a hex digit,
        // only the "=00" is consumed, as a zero byte.
        if (byte == 0 && entityRefs && i + 7 < n && p[i + 7] == ';') {
            unsigned value = 0;
            bool hex = true;
            for (unsigned k = 3; k < 7 && hex; ++k) {
                const int d = lvhex::digitValue(p[i + k]);
                hex = d >= 0;
                value = (value << 4) | static_cast<unsigned>(d);
            }
            if (hex) {
                char ref[16];
                const int len = snprintf(ref, sizeof ref, "&#%u;", value);
                for (int k = 0; k < len; ++k) out.put(static_cast<unsigned char>(ref[k]));
                i += 8;
                continue;
            }
        }
        out.put(static_cast<unsigned char>(byte));
        i += 3;
    }
    return false;
}

}  // namespace

char* ContentCoding::encodeQuotedPrintable(const void* data, unsigned n, unsigned* outLen) const {
    if (!outLen) return nullptr;
    *outLen = 0;
    // Null is returned for empty input as well as for a failed encode, with a length of 0 in both
    // cases.
    if (!data || n == 0) return nullptr;
    StringBuffer text;
    if (!encodeQuotedPrintable(data, n, text)) return nullptr;
    return text.extractString(outLen);
}

bool ContentCoding::encodeQpToOutput(const void* data, unsigned n, _lvOutput& out, _lvIoParams& io,
                                     LogBase& log) const {
    if (!data || n == 0) return true;
    StringBuffer text;
    if (!encodeQuotedPrintable(data, n, text)) return false;
    const char* p = text.getString();
    // The whole text is encoded before the first write, then sent in pieces: 4500 bytes go out as
    // 2000, 2000 and 500. A failed write stops the loop, but earlier pieces have already gone to
    // the sink.
    for (unsigned done = 0, size = text.getSize(); done < size;) {
        const unsigned piece = size - done < kSinkPiece ? size - done : kSinkPiece;
        if (!out.writeBytes(p + done, piece, io, log)) return false;
        done += piece;
    }
    return true;
}

bool ContentCoding::decodeQuotedPrintable(const char* text, unsigned n, DataBuffer& out) const {
    if (!text || n == 0 || text[0] == '\0') return false;
    // The text ends at the first NUL, even when n reaches further.
    const void* nul = memchr(text, 0, n);
    if (nul) n = static_cast<unsigned>(static_cast<const char*>(nul) - text);
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);

    OutputBlock<2000> block(out);
    unsigned start = 0;
    while (start < n) {
        const void* lf = memchr(p + start, '\n', n - start);
        const unsigned lineEnd = lf ? static_cast<unsigned>(static_cast<const unsigned char*>(lf) - p) + 1 : n;
        unsigned contentEnd = lineEnd;
        while (contentEnd > start && isBlankOrBreak(p[contentEnd - 1])) --contentEnd;
        if (contentEnd == start) {
            // Only white space: its blanks stay, its CRs and LFs go.
            contentEnd = lineEnd;
            while (contentEnd > start && (p[contentEnd - 1] == '\r' || p[contentEnd - 1] == '\n')) --contentEnd;
        }
        const bool soft = decodeQpLine(p + start, contentEnd - start, m_qpEntityRefs, block);
        // Hard breaks come out as CRLF even where the input had a bare LF, and a last line without
        // LF gets none. So "a=\r\nb\n" decodes to "ab\r\n".
        if (lf && !soft) block.put2('\r', '\n');
        start = lineEnd;
    }
    return true;
}

bool ContentCoding::encodeDkimQuotedPrintable(const void* data, unsigned n, StringBuffer& out) const {
    if (!data || n == 0) return true;
    const unsigned char* p = static_cast<const unsigned char*>(data);
    const unsigned L = m_lineLength;
    char block[2000];
    unsigned used = 0;
    bool ok = true;
    auto put = [&](const char* s, unsigned k) {
        // Callers pass at most 3 bytes, so a piece always fits once the block is emptied.
        if (used + k > sizeof block) {
            ok = out.appendN(block, used) && ok;
            used = 0;
        }
        memcpy(block + used, s, k);
        used += k;
    };
    unsigned column = 0;
    for (unsigned i = 0; i < n; ++i) {
        const unsigned char b = p[i];
        // Blanks, CR and LF fall below '!' and are escaped too. The ';' is escaped because it
        // separates the tags of a DKIM header.
        if (b < '!' || b > '~' || b == ';' || b == '=') {
            const char e[3] = {'=', lvhex::kUpper[b >> 4], lvhex::kUpper[b & 15]};
            put(e, 3);
            column += 3;
        } else {
            const char c = static_cast<char>(b);
            put(&c, 1);
            ++column;
        }
        const bool crlfNext = i + 2 < n && p[i + 1] == '\r' && p[i + 2] == '\n';
        if (column >= L - 1 && !crlfNext) {
            put("=\r\n", 3);
            column = 0;
        }
    }
    if (used) ok = out.appendN(block, used) && ok;
    return ok;
}

bool ContentCoding::decodeDkimQuotedPrintable(const char* text, unsigned n, DataBuffer& out) {
    if (!text || n == 0) return true;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    OutputBlock<2000> block(out);
    for (unsigned i = 0; i < n; ++i) {
        const unsigned char c = p[i];
        // Encoded data has its own white space escaped, so any found raw is folding and is
        // skipped.
        if (isBlankOrBreak(c)) continue;
        const int byte = c == '=' && i + 2 < n ? lvhex::pairValue(p + i + 1) : -1;
        if (byte >= 0) {
            block.put(static_cast<unsigned char>(byte));
            i += 2;
        } else {
            block.put(c);
        }
    }
    block.flush();
    return true;
}
