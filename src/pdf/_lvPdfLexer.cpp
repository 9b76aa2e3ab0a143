// The byte scanners of the PDF syntax: pure functions over a range whose
// end is the last byte they may read.
#include <cstring>

#include "core/DataBuffer.h"
#include "core/ExtIntArray.h"
#include "core/ExtPtrArray.h"
#include "core/LogBase.h"
#include "core/StringBuffer.h"
#include "core/lvNum.h"
#include "pdf/_lvPdf.h"
#include "pdf/_lvPdfChars.h"

using namespace lvpdf;

namespace {

// Skips whitespace (and NUL when asked) and comments; a comment runs to the
// next LF or CR.
const unsigned char* skipWsAndComments(const unsigned char* p, const unsigned char* end, bool nul) {
    // Null passes through, so scanners can be chained without a test after each step.
    if (!p) return nullptr;
    while (p <= end) {
        const unsigned char c = *p;
        if (isWhite(c) || (nul && c == 0)) {
            ++p;
        } else if (c == '%') {
            while (p <= end && *p != '\n' && *p != '\r') ++p;
        } else {
            return p;
        }
    }
    // When nothing else is left the result is end + 1, and callers must compare with end before
    // they read.
    return end + 1;
}

}  // namespace

// A NUL byte stops this scan, unlike skipWs_includingNull.
const unsigned char* _lvPdf::skipWs(const unsigned char* p, const unsigned char* end) {
    return skipWsAndComments(p, end, false);
}

const unsigned char* _lvPdf::skipWs_includingNull(const unsigned char* p, const unsigned char* end) {
    return skipWsAndComments(p, end, true);
}

// Stops at '%', so a comment counts as content here.
const unsigned char* _lvPdf::skipWs_Only(const unsigned char* p, const unsigned char* end) {
    if (!p) return nullptr;
    while (p <= end && isWhite(*p)) ++p;
    return p;
}

const unsigned char* _lvPdf::skipDecimalDigits(const unsigned char* p, const unsigned char* end) {
    if (!p) return nullptr;
    while (p <= end && isDigit(*p)) ++p;
    return p;
}

// Demands a byte after the second number within the range: "12 0 " passes, but "12 0" ending
// exactly at end does not, since its digits might go on. Comments may separate the numbers.
bool _lvPdf::verifyTwoDecimalNumbers(const unsigned char* p, const unsigned char* end) {
    if (!p || p > end || !isDigit(*p)) return false;
    const unsigned char* q = skipDecimalDigits(p, end);
    if (q > end) return false;
    const unsigned char* r = skipWs(q, end);
    if (r == q || r > end || !isDigit(*r)) return false;
    const unsigned char* s = skipDecimalDigits(r, end);
    return s <= end;
}

// Returns the position after the second number, or null on failure. A period also separates, so
// "12 0" and the cache key form "12.0" both give 12 and 0. Values beyond 32 bits wrap around.
const unsigned char* _lvPdf::scanTwoDecimalNumbers(const unsigned char* p, const unsigned char* end, uint32_t& first,
                                                   uint32_t& second) {
    first = 0;
    second = 0;
    if (!p) return nullptr;
    p = skipWs_Only(p, end);
    if (p > end || !isDigit(*p)) return nullptr;
    while (p <= end && isDigit(*p)) first = first * 10 + uint32_t(*p++ - '0');
    while (p <= end && (isWhite(*p) || *p == '.')) ++p;
    if (p > end || !isDigit(*p)) return nullptr;
    while (p <= end && isDigit(*p)) second = second * 10 + uint32_t(*p++ - '0');
    return p;
}

// Turns "[3 0 R 5 0 R]" into 3, 5 and 0, 0. Results are appended to what the lists already hold,
// and pairs read before a failure stay there.
bool _lvPdf::scanArrayOfReferences(const unsigned char* p, const unsigned char* end, ExtIntArray& numbers,
                                   ExtIntArray& generations) {
    if (!p || p > end || *p != '[') return false;
    p = skipWs_Only(p + 1, end);
    if (p > end) return true;
    if (*p == ']') return true;
    for (;;) {
        uint32_t num, gen;
        p = scanTwoDecimalNumbers(p, end, num, gen);
        if (!p) return false;
        numbers.append(int(num));
        generations.append(int(gen));
        p = skipWs_Only(p, end);
        // The end of the range closes the array as ']' does, even straight after a pair of
        // numbers.
        if (p > end || *p == ']') return true;
        if (*p != 'R') return false;
        p = skipWs_Only(p + 1, end);
        if (p > end || *p == ']') return true;
    }
}

// Works on its own copy of the pointer, so the caller can still parse a plain number from the same
// place. Whitespace is required on both sides of the second number: "12 0 R" matches, "12 0R" does
// not.
bool _lvPdf::lookaheadForRef(const unsigned char* p, const unsigned char* end, LogBase&) {
    if (!p || p > end || !isDigit(*p)) return false;
    p = skipDecimalDigits(p, end);
    if (p > end || !isWhite(*p)) return false;
    p = skipWs_Only(p, end);
    if (p > end || !isDigit(*p)) return false;
    p = skipDecimalDigits(p, end);
    if (p > end || !isWhite(*p)) return false;
    p = skipWs_Only(p, end);
    return p <= end && *p == 'R';
}

// Moves p only on success. Bytes are accepted by class, without checking that they form one
// number, and a null out merely skips them.
bool _lvPdf::parseDirectNumeric(const unsigned char*& p, const unsigned char* end, DataBuffer* out, LogBase& log) {
    const unsigned char* q = p;
    while (q <= end && isNumberByte(*q)) ++q;
    if (q == p) return pdfParseError(7712, log);
    if (out && !out->append(p, uint32_t(q - p))) return false;
    p = q;
    return true;
}

// The first "endobj" decides: if its neighbours do not fit, the result is null and the search does
// not go on.
const unsigned char* _lvPdf::findEndObj(const unsigned char* p, const unsigned char* end, LogBase&) {
    if (!p || end - p < 7) return nullptr;
    static const char kBefore[] = "\t\n\f\r \0>]})";
    static const char kAfter[] = "\t\n\f\r\0 ";
    const unsigned char* const start = p;
    for (; p < end - 7; ++p) {
        if (memcmp(p, "endobj", 6) != 0) continue;
        // Both lists contain a NUL, hence memchr with explicit lengths; a string function would
        // stop there and miss the bytes after it.
        const bool goodBefore = p == start || memchr(kBefore, p[-1], sizeof kBefore - 1);
        const bool goodAfter = memchr(kAfter, p[6], sizeof kAfter - 1) != nullptr;
        return goodBefore && goodAfter ? p : nullptr;
    }
    return nullptr;
}

// Here to is one past the last byte, unlike the inclusive end of the other functions. Output is
// cut to max bytes.
void _lvPdf::logRawPdfBytesQP(const char* name, const unsigned char* from, const unsigned char* to, unsigned max,
                              LogBase& log) {
    if (!from || !to || to < from) return;
    uint32_t n = uint32_t(to - from);
    if (n > max) n = max;
    log.LogDataQP2(name, from, n);
}

// Returns false so that callers can log and fail in one statement; the code tells the failing
// places apart.
bool _lvPdf::pdfParseError(int code, LogBase& log) {
    log.LogDataLong("pdfParseError", code);
    return false;
}

// Parts keep their leading '/' or '[': "/Root/Kids[0]/X" becomes "/Root", "/Kids", "[0]" and "/X".
// Brackets are not checked here; parseArrayIndex does that.
bool _lvPdf::splitPdfPath(const char* path, ExtPtrArraySb& parts, LogBase&) {
    if (!path || *path != '/') return false;
    const char* start = path;
    for (const char* p = path + 1;; ++p) {
        if (*p == '/' || *p == '[' || *p == 0) {
            StringBuffer* part = StringBuffer::createNewSB_exact(start, unsigned(p - start));
            if (!part || !parts.appendSb(part)) return false;
            if (*p == 0) return true;
            start = p;
        }
    }
}

// Reads "[12]" as 12, or takes the caller's i, j or k for a letter. Text without '[' comes back
// unmoved with out at -1, and so does out after an error.
const char* _lvPdf::parseArrayIndex(const char* text, int i, int j, int k, int& out, LogBase& log) {
    out = -1;
    if (!text || *text != '[') return text;
    const char* close = text + 1;
    while (*close && *close != ']') ++close;
    if (!*close) {
        log.LogError("Did not find closing ']' in PDF path.");
        return close;
    }
    if (close == text + 1) {
        log.LogError("PDF path syntax error (1).");
        return close;
    }
    // Setting bit 0x20 lowers letters and leaves digits as they are.
    const char c = char(text[1] | 0x20);
    if (c == 'i')
        out = i;
    else if (c == 'j')
        out = j;
    else if (c == 'k')
        out = k;
    else
        out = int(lv_strtol(text + 1, nullptr, 10));
    return close + 1;
}
