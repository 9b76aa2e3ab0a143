// The object parsers of the engine: direct values (optionally copied, with
// their strings decrypted or encrypted on the way), file objects with their
// offsets, indirect objects and detached values.
//
// Nested arrays and dictionaries are walked with an explicit frame stack,
// bounded by kMaxNesting, so nesting costs memory, never stack.
#include <cstring>

#include "core/ExtPtrArrayRc.h"
#include "core/LogBase.h"
#include "core/StringBuffer.h"
#include "json/_lvFrameStack.h"
#include "pdf/_lvPdf.h"
#include "pdf/_lvPdfChars.h"
#include "pdf/_lvPdfDict.h"
#include "pdf/_lvPdfObject.h"

using namespace lvpdf;

namespace {

struct Frame {
    bool isDict;
    bool nextIsKey;    // dictionaries: the next element is a key
    bool lengthValue;  // dictionaries: the next element is the value of /Length
};

using FrameStack = _lvFrameStack<Frame, 16>;

// Appends the bytes from a to b (b excluded) when there is an output.
inline bool emit(DataBuffer* out, const unsigned char* a, const unsigned char* b) {
    return !out || b <= a || out->append(a, uint32_t(b - a));
}

// The ")" that closes the literal string opening at p, or null.
const unsigned char* literalEnd(const unsigned char* p, const unsigned char* end) {
    int depth = 1;
    for (++p; p <= end; ++p) {
        if (*p == '\\') {
            ++p;
        } else if (*p == '(') {
            ++depth;
        } else if (*p == ')' && --depth == 0) {
            return p;
        }
    }
    return nullptr;
}

// The end of the name starting with "/" at p.
const unsigned char* nameEnd(const unsigned char* p, const unsigned char* end) {
    ++p;
    while (p <= end && !isNameEnd(*p)) ++p;
    return p;
}

bool hasKeyword(const unsigned char* p, const unsigned char* end, const char* word, size_t n) {
    return p <= end && size_t(end - p) + 1 >= n && memcmp(p, word, n) == 0;
}

// Logs up to 10 bytes from p, stopping at NUL, under name.
void logFragment(const char* name, const unsigned char* p, const unsigned char* end, LogBase& log) {
    const unsigned char* q = p;
    while (q <= end && q - p < 10 && *q) ++q;
    _lvPdf::logRawPdfBytesQP(name, p, q, 10, log);
}

}  // namespace

bool _lvPdf::cryptStringToken(const unsigned char* p, const unsigned char* last, bool hex, uint32_t objNum,
                              uint32_t genNum, int cryptMode, DataBuffer& out, LogBase& log) {
    const bool transform =
        objNum != 0 && objNum != m_encryptDictObjNum &&
        ((cryptMode == kCryptDecrypt && decryptionActive()) || (cryptMode == kCryptEncrypt && encryptionActive()));
    if (!transform) return out.append(p, uint32_t(last - p + 1));
    LogContextExitor ctx(log, "cryptString");
    DataBuffer plain, crypted;
    if (!_lvPdfIndirectObj::unescapePdfString(p, last, plain, log)) return pdfParseError(34510, log);
    if (cryptMode == kCryptDecrypt) {
        if (!m_readCrypt.pdfDecrypt(objNum, genNum, plain.getData2(), plain.getSize(), crypted, log))
            return pdfParseError(34511, log);
    } else if (!m_writeCrypt.pdfEncrypt(objNum, genNum, plain.getData2(), plain.getSize(), crypted, log)) {
        return pdfParseError(34571, log);
    }
    // Each form is kept: the copy says in which form the string was written.
    if (hex) {
        StringBuffer digits;
        digits.appendHexDataNoWS(crypted.getData2(), crypted.getSize(), false);
        return out.appendChar('<') && out.append(digits) && out.appendChar('>');
    }
    if (!out.appendChar('(')) return pdfParseError(34512, log);
    _lvPdfIndirectObj::pdfEscapeString(crypted.getData2(), crypted.getSize(), out);
    return out.appendChar(')');
}

bool _lvPdf::readLengthValue(const unsigned char*& p, const unsigned char* end, uint32_t& length, LogBase& log) {
    if (lookaheadForRef(p, end, log)) {
        LogContextExitor ctx(log, "followRefForLength");
        uint32_t num, gen;
        scanTwoDecimalNumbers(p, end, num, gen);
        _lvPdfObjHolder target(fetchPdfObject(num, uint16_t(gen), log));
        if (!target) return pdfParseError(6091, log);
        length = target->getUintValue(*this, log);
        return true;
    }
    if (p > end || !isDigit(*p)) return pdfParseError(6092, log);
    uint32_t v = 0;
    for (const unsigned char* q = p; q <= end && isDigit(*q); ++q) v = v * 10 + uint32_t(*q - '0');
    length = v;
    return true;
}

bool _lvPdf::parseDirectObject(const unsigned char*& p, const unsigned char* end, uint32_t objNum, uint32_t genNum,
                               int cryptMode, DataBuffer* out, uint32_t* length, LogBase& log) {
    if (length) *length = 0;
    if (!p || !end || p > end) return false;
    const bool wantLength = length != nullptr;
    bool lengthFound = false;
    FrameStack stack;
    const unsigned char* q = p;

    // On a failure inside a container the container's own code follows the
    // element's, once.
    auto fail = [&](int code) {
        if (code) pdfParseError(code, log);
        if (!stack.empty()) pdfParseError(stack.top().isDict ? 3455 : 3457, log);
        return false;
    };

    for (;;) {
        // ---- One value at q ----
        if (q > end) return fail(0);
        const unsigned char c = *q;
        if (!stack.empty() && stack.top().isDict) {
            Frame& f = stack.top();
            if (f.lengthValue) {
                f.lengthValue = false;
                uint32_t v = 0;
                if (!readLengthValue(q, end, v, log)) return fail(0);
                *length = v;
                lengthFound = true;
            } else if (f.nextIsKey && wantLength && !lengthFound && stack.depth() == 1 &&
                       hasKeyword(q, end, "/Length", 7) && q + 7 <= end && isWhite(q[7])) {
                f.lengthValue = true;
            }
            f.nextIsKey = !f.nextIsKey;
        }
        if (c == '(') {
            const unsigned char* close = literalEnd(q, end);
            if (!close) return fail(3451);
            if (out && !cryptStringToken(q, close, false, objNum, genNum, cryptMode, *out, log)) return fail(0);
            q = close + 1;
        } else if (c == '/') {
            const unsigned char* e = nameEnd(q, end);
            if (out) {
                // Names are copied in their canonical form, so that equal
                // names compare equal however they were escaped.
                DataBuffer bytes;
                StringBuffer canonical;
                if (!_lvPdfIndirectObj::decodePdfName(q, uint32_t(e - q), bytes) ||
                    !_lvPdfIndirectObj::encodePdfName(bytes.getData2(), bytes.getSize(), canonical) ||
                    !out->append(canonical))
                    return fail(0);
            }
            q = e;
        } else if (c == '[' || (c == '<' && q < end && q[1] == '<')) {
            const bool isDict = c == '<';
            if (!isDict && q == end) return fail(3456);
            if (isDict && q + 1 >= end) return fail(3454);
            if (stack.depth() >= kMaxNesting) {
                log.LogError("Arrays and dictionaries nest too deeply.");
                return fail(3458);
            }
            if (!stack.push(Frame{isDict, true, false})) return fail(0);
            const unsigned char* body = q + (isDict ? 2 : 1);
            if (!emit(out, q, body)) return fail(0);
            q = body;
        } else if (c == '<') {
            const unsigned char* close = q + 1;
            while (close <= end && *close != '>') ++close;
            if (close > end) return fail(3453);
            if (out && !cryptStringToken(q, close, true, objNum, genNum, cryptMode, *out, log)) return fail(0);
            q = close + 1;
        } else if (c == '+' || c == '-' || c == '.' || (isDigit(c) && !lookaheadForRef(q, end, log))) {
            if (!parseDirectNumeric(q, end, out, log)) return fail(0);
        } else if (isDigit(c)) {
            const unsigned char* r = skipWs_Only(skipDecimalDigits(skipWs_Only(skipDecimalDigits(q, end), end), end),
                                                 end);  // at "R", checked by lookaheadForRef
            if (!emit(out, q, r + 1)) return fail(0);
            q = r + 1;
        } else if (c == 't' || c == 'f') {
            const size_t n = c == 't' ? 4 : 5;
            if (!hasKeyword(q, end, c == 't' ? "true" : "false", n)) return fail(3459);
            if (!emit(out, q, q + n)) return fail(0);
            q += n;
        } else if (c == 'n') {
            if (!hasKeyword(q, end, "null", 4)) return fail(3460);
            if (!emit(out, q, q + 4)) return fail(0);
            q += 4;
        } else {
            log.LogError("Unrecognized PDF object (2)");
            logFragment("pdfDirectObjectData", q, end, log);
            return fail(0);
        }

        // ---- After a value, or at the start of a container ----
        for (;;) {
            if (stack.empty()) {
                p = q;
                return true;
            }
            const bool isDict = stack.top().isDict;
            const unsigned char* next = isDict ? skipWs_includingNull(q, end) : skipWs(q, end);
            if (!emit(out, q, next)) return fail(0);
            q = next;
            if (q > end) return fail(0);
            if (!isDict && *q == ']') {
                if (!emit(out, q, q + 1)) return fail(0);
                ++q;
            } else if (isDict && *q == '>' && q < end && q[1] == '>') {
                if (!emit(out, q, q + 2)) return fail(0);
                q += 2;
            } else {
                break;  // the next element
            }
            stack.pop();
        }
    }
}

uint8_t _lvPdf::parseObjectType(const unsigned char* p, const unsigned char*, const unsigned char* end, LogBase& log) {
    for (;;) {
        if (!p || p > end) return kPdfNothing;
        const unsigned char c = *p;
        switch (c) {
            case '(': return kPdfString;
            case '/': return kPdfName;
            case '[': return kPdfArray;
            case 't':
            case 'f': return kPdfBool;
            case 'n': return kPdfNull;
            case '+':
            case '-':
            case '.': return kPdfNumber;
            case '<': return p < end && p[1] == '<' ? kPdfDict : kPdfString;
            default: break;
        }
        if (!isDigit(c)) {
            log.LogError("Unrecognized PDF object (1)");
            logFragment("pdfData", p, end, log);
            return kPdfNothing;
        }
        const unsigned char* q = skipDecimalDigits(p, end);
        if (q > end || !isWhite(*q)) return kPdfNumber;
        q = skipWs(q, end);
        if (q > end || !isDigit(*q)) return kPdfNumber;
        q = skipDecimalDigits(q, end);
        if (q > end || !isWhite(*q)) return kPdfNumber;
        q = skipWs(q, end);
        if (hasKeyword(q, end, "obj", 3)) {
            p = skipWs(q + 3, end);
            continue;  // the value of the indirect object
        }
        return q <= end && *q == 'R' ? kPdfRef : kPdfNumber;
    }
}

_lvPdfObject2* _lvPdf::parseNextObject(const unsigned char*& p, const unsigned char* fileStart,
                                       const unsigned char* end, LogBase& log) {
    if (!p || !fileStart || p < fileStart || p > end) return nullptr;
    LogContextExitor ctx(log, "parseNextObject");
    const unsigned char c = *p;
    const bool isDict = c == '<' && p < end && p[1] == '<';
    if (m_dictOnly && !isDict) return nullptr;

    uint8_t kind;
    int code;
    if (c == '(') {
        kind = kPdfString, code = 1550;
    } else if (c == '+' || c == '-' || c == '.') {
        kind = kPdfNumber, code = 1554;
    } else if (c == '/') {
        kind = kPdfName, code = 1551;
    } else if (isDigit(c)) {
        kind = lookaheadForRef(p, end, log) ? kPdfRef : kPdfNumber, code = 1556;
    } else if (isDict) {
        kind = kPdfDict, code = m_dictOnly ? 1569 : 1561;
    } else if (c == '<') {
        kind = kPdfString, code = 1553;
    } else if (c == '[') {
        kind = kPdfArray, code = 1552;
    } else if (c == 't' || c == 'f') {
        kind = kPdfBool, code = 1558;
    } else if (c == 'n') {
        kind = kPdfNull, code = 1559;
    } else {
        log.LogError("Unrecognized PDF object (3)");
        logFragment("pdfData", p, end, log);
        return nullptr;
    }

    _lvPdfObjHolder holder(_lvPdfObject2::createNewObject_rc1());
    _lvPdfObject2* obj = static_cast<_lvPdfObject2*>(holder.get());
    if (!obj) return nullptr;
    obj->m_kind = kind;
    if (c == '<' && !isDict) obj->m_flags |= kPdfFlagHexString;

    const unsigned char* q = p;
    uint32_t length = 0;
    if (!parseDirectObject(q, end, 0, 0, kCryptNone, nullptr, isDict && !m_dictOnly ? &length : nullptr, log)) {
        pdfParseError(code, log);
        return nullptr;
    }
    if (isDict) {
        const unsigned char* s = skipWs(q, end);
        if (hasKeyword(s, end, "stream", 6)) {
            if (m_dictOnly) return nullptr;
            obj->m_kind = kPdfStream;
            s += 6;
            if (s > end) {
                pdfParseError(1563, log);
                return nullptr;
            }
            // The keyword line ends with CR LF or LF (a lone CR is taken as
            // well); the data starts right after it.
            if (*s == '\r' && s < end && s[1] == '\n')
                s += 2;
            else if (*s == '\n' || *s == '\r')
                ++s;
            if (s > end || length > uint32_t(end - s)) {
                pdfParseError(1564, log);
                return nullptr;
            }
            obj->m_streamOffset = uint32_t(s - fileStart);
            obj->m_streamLength = length;
            s = skipWs(s + length, end);
            if (!hasKeyword(s, end, "endstream", 9)) {
                pdfParseError(1010, log);
                return nullptr;
            }
            s += 9;
            if (s > end) {
                pdfParseError(1565, log);
                return nullptr;
            }
            q = s;
        }
    }
    obj->m_valueOffset = uint32_t(p - fileStart);
    p = skipWs(q, end);
    return static_cast<_lvPdfObject2*>(holder.release());
}

_lvPdfObject2* _lvPdf::parseIndirectObject(const unsigned char*& p, const unsigned char* fileStart,
                                           const unsigned char* end, LogBase& log) {
    if (!p || !fileStart || p < fileStart || !end) return nullptr;
    const unsigned char* start = skipWs_Only(p, end);
    if (start > end || !isDigit(*start)) {
        pdfParseError(9500, log);
        if (start <= end) logRawPdfBytesQP("sbFragment", start, end + 1, 20, log);
        return nullptr;
    }
    const unsigned char* q = skipDecimalDigits(start, end);
    if (q > end) {
        pdfParseError(5400, log);
        return nullptr;
    }
    const unsigned char* r = skipWs(q, end);
    if (r == q) {
        pdfParseError(9501, log);
        return nullptr;
    }
    if (r > end || !isDigit(*r)) {
        pdfParseError(9502, log);
        return nullptr;
    }
    q = skipDecimalDigits(r, end);
    if (q > end) {
        pdfParseError(5401, log);
        return nullptr;
    }
    r = skipWs(q, end);
    if (r == q) {
        pdfParseError(9503, log);
        return nullptr;
    }
    if (!hasKeyword(r, end, "obj", 3)) {
        pdfParseError(9504, log);
        return nullptr;
    }
    uint32_t objNum, genNum;
    if (!scanTwoDecimalNumbers(start, end, objNum, genNum)) {
        pdfParseError(9505, log);
        return nullptr;
    }
    const unsigned char* v = skipWs(r + 3, end);
    _lvPdfObjHolder obj(parseNextObject(v, fileStart, end, log));
    if (!obj) {
        pdfParseError(9506, log);
        return nullptr;
    }
    if (!hasKeyword(v, end, "endobj", 6)) {
        pdfParseError(9514, log);
        return nullptr;
    }
    obj->m_objNum = objNum;
    obj->m_genNum = uint16_t(genNum);
    p = skipWs(v + 6, end);
    return static_cast<_lvPdfObject2*>(obj.release());
}

_lvPdfIndirectObj3* _lvPdf::parseNextObject3(const unsigned char*& p, const unsigned char* start,
                                             const unsigned char* end, uint32_t objNum, uint32_t genNum, LogBase& log) {
    if (!p || !start || p < start) return nullptr;
    LogContextExitor ctx(log, "parseNextObject3");
    const unsigned char* q = skipWs(p, end);
    if (!q || q > end) return nullptr;
    _lvPdfObjHolder holder(_lvPdfIndirectObj3::createNewPdfObj3_rc1());
    _lvPdfIndirectObj3* obj = static_cast<_lvPdfIndirectObj3*>(holder.get());
    if (!obj) return nullptr;

    const unsigned char c = *q;
    const unsigned char* from = q;
    bool ok;
    if (c == '(' || c == '[' || c == '<') {
        const bool isDict = c == '<' && q < end && q[1] == '<';
        obj->m_kind = c == '(' ? kPdfString : c == '[' ? kPdfArray : isDict ? kPdfDict : kPdfString;
        if (c == '<' && !isDict) obj->m_flags |= kPdfFlagHexString;
        ok = parseDirectObject(q, end, objNum, genNum, kCryptDecrypt, &obj->m_value, nullptr, log);
        if (!ok) pdfParseError(c == '(' ? 1810 : c == '[' ? 1812 : isDict ? 1761 : 1753, log);
        obj->m_value.minimizeMemoryUsage();
    } else if (c == '/' || c == '+' || c == '-' || c == '.' || (isDigit(c) && !lookaheadForRef(q, end, log))) {
        obj->m_kind = c == '/' ? kPdfName : kPdfNumber;
        DataBuffer text;
        ok = parseDirectObject(q, end, 0, 0, kCryptNone, &text, nullptr, log) &&
             obj->m_valueText.appendN(reinterpret_cast<const char*>(text.getData2()), text.getSize());
        if (!ok) pdfParseError(c == '/' ? 1811 : isDigit(c) ? 1755 : 1754, log);
    } else if (isDigit(c)) {
        obj->m_kind = kPdfRef;
        uint32_t num, gen;
        if (!scanTwoDecimalNumbers(q, end, num, gen)) {
            pdfParseError(19349, log);
            return nullptr;
        }
        obj->m_refObjNum = num;
        obj->m_refGenNum = uint16_t(gen);
        ok = parseDirectObject(q, end, 0, 0, kCryptNone, nullptr, nullptr, log);
        if (!ok) pdfParseError(1755, log);
    } else if (c == 't' || c == 'f') {
        obj->m_kind = kPdfBool;
        obj->m_valueBool = c == 't';
        ok = parseDirectObject(q, end, 0, 0, kCryptNone, nullptr, nullptr, log);
        if (!ok) pdfParseError(1883, log);
    } else if (c == 'n') {
        obj->m_kind = kPdfNull;
        ok = parseDirectObject(q, end, 0, 0, kCryptNone, nullptr, nullptr, log);
        if (!ok) pdfParseError(1884, log);
    } else {
        log.LogError("Unrecognized PDF object (4)");
        logFragment("pdfData", from, end, log);
        return nullptr;
    }
    if (!ok) return nullptr;
    p = skipWs(q, end);
    return static_cast<_lvPdfIndirectObj3*>(holder.release());
}

bool _lvPdf::parseDirectArray(const DataBuffer& text, ExtPtrArrayRc& list, LogBase& log) {
    LogContextExitor ctx(log, "parseDirectArray");
    if (text.getSize() == 0) return pdfParseError(46920, log);
    const unsigned char* start = text.getData2();
    const unsigned char* end = start + text.getSize() - 1;
    const unsigned char* p = skipWs(start, end);
    if (p > end) return pdfParseError(46921, log);
    if (*p != '[') return pdfParseError(46922, log);
    ++p;
    for (;;) {
        p = skipWs(p, end);
        if (p > end) return pdfParseError(46921, log);
        if (*p == ']') return true;
        _lvPdfIndirectObj3* obj = parseNextObject3(p, start, end, 0, 0, log);
        if (!obj) return pdfParseError(46922, log);
        if (!list.appendRefCounted(obj)) {
            obj->decRefCount();
            return false;
        }
    }
}
