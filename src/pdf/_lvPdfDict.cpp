// The PDF dictionary: parsing, lookups, typed getters, editing and output.
#include "pdf/_lvPdfDict.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "core/DataBuffer.h"
#include "core/ExtIntArray.h"
#include "core/LogBase.h"
#include "core/StringBuffer.h"
#include "core/lvNum.h"
#include "pdf/_lvPdf.h"
#include "pdf/_lvPdfChars.h"
#include "pdf/_lvPdfObject.h"

using namespace lvpdf;

namespace {

// The count is tested after the end-of-array test, so an array of exactly this many values still
// reads in full. The array readers differ in what they return once the cap is hit.
constexpr int kMaxArrayValues = 1000000;

// The copy belongs to the caller, who frees it with delete[]. The added NUL lets keys be compared
// with strcmp; null means the allocation failed.
char* copyText(const char* s, uint32_t n) {
    char* p = new (std::nothrow) char[n + 1];
    if (!p) return nullptr;
    memcpy(p, s, n);
    p[n] = 0;
    return p;
}

// A value of 1 to 40 bytes copied into text with a NUL; the number getters
// read it from there.
bool smallValue(const _lvPdfDictEntry* e, char* text) {
    // The limit of 40 keeps the text and its NUL well inside the 64-byte buffers the getters pass.
    // It is ample for a reference: "4294967295 65535 R" takes 18 bytes.
    if (!e || e->m_valueLen == 0 || e->m_valueLen > 40) return false;
    memcpy(text, e->m_value, e->m_valueLen);
    text[e->m_valueLen] = 0;
    return true;
}

// This looks at the last byte alone, so a name such as /FR passes too. Where that matters, the
// caller tests for a leading '/' first or uses isReferenceText.
bool endsWithR(const _lvPdfDictEntry* e) { return e->m_valueLen && e->m_value[e->m_valueLen - 1] == 'R'; }

// Whether the value is the reference form: two unsigned integers and "R".
bool isReferenceText(const unsigned char* v, uint32_t n) {
    // The shortest reference, "1 0 R", has 5 bytes. The scan gets the position of the 'R' as its
    // end, and a null log because a value that is no reference is an ordinary answer here, not an
    // error.
    if (n < 5 || v[n - 1] != 'R') return false;
    LogNull quiet;
    return _lvPdf::lookaheadForRef(v, v + n - 1, quiet);
}

// Finds text in the n bytes at p; the position after it or null.
const unsigned char* findIn(const unsigned char* p, uint32_t n, const char* text) {
    const size_t len = strlen(text);
    // When the text is longer than the n bytes, the loop does not run. A match at the very end
    // returns p + n, one past the data, which readParam accepts because it compares with its stop
    // before reading.
    for (uint32_t i = 0; i + len <= n; ++i)
        if (memcmp(p + i, text, len) == 0) return p + i + len;
    return nullptr;
}

// An unsigned decimal after blanks; false when there is no digit or it
// does not fit in 32 bits.
bool readParam(const unsigned char* p, const unsigned char* stop, uint64_t& value) {
    while (p < stop && isWhite(*p)) ++p;
    if (p >= stop || !isDigit(*p)) return false;
    value = 0;
    while (p < stop && isDigit(*p)) {
        // The range test follows each digit, so the 64-bit value cannot wrap: it is at most
        // 4294967295 before the next step. For example, 4294967295 is accepted and 4294967296 is
        // refused at its tenth digit.
        value = value * 10 + uint64_t(*p++ - '0');
        if (value > 0xFFFFFFFFull) return false;
    }
    return true;
}

}  // namespace

// ---- Entries ----

_lvPdfDictEntry::~_lvPdfDictEntry() {
    // The entry owns both arrays. Each was made with new[] in setKey or setValue, so the public
    // pointers must not be set to memory owned elsewhere.
    delete[] m_key;
    delete[] m_value;
}

_lvPdfDictEntry* _lvPdfDictEntry::createNewObject() { return new (std::nothrow) _lvPdfDictEntry(); }

bool _lvPdfDictEntry::setKey(const char* key, uint32_t n) {
    // The new key is copied before the old one is freed, so a failed allocation leaves the entry
    // as it was.
    char* k = copyText(key, n);
    if (!k) return false;
    delete[] m_key;
    m_key = k;
    return true;
}

// Unlike setKey, this frees the old value first. The source bytes must therefore not lie inside
// this entry's own value, and after a failed allocation the entry has no value at all.
bool _lvPdfDictEntry::setValue(const unsigned char* value, uint32_t n) {
    delete[] m_value;
    m_value = nullptr;
    m_valueLen = 0;
    // An empty value still gets a one-byte block, so m_value is not null after success. No NUL is
    // added; readers must go by m_valueLen.
    unsigned char* v = new (std::nothrow) unsigned char[n ? n : 1];
    if (!v) return false;
    if (n) memcpy(v, value, n);
    m_value = v;
    m_valueLen = n;
    return true;
}

_lvPdfDictEntry* _lvPdfDictEntry::makeCopy() const {
    // An entry with an empty value cannot be copied, which also makes copyFromDict fail for a
    // dictionary that holds one.
    if (!m_key || !m_value || !m_valueLen) return nullptr;
    _lvPdfDictEntry* e = createNewObject();
    if (!e) return nullptr;
    if (!e->setKey(m_key, uint32_t(strlen(m_key))) || !e->setValue(m_value, m_valueLen)) {
        delete e;
        return nullptr;
    }
    return e;
}

// The reference test must come before the switch: "12 0 R" starts with a digit and would otherwise
// be taken for a number. After that the first byte decides, with the second one where the first is
// ambiguous: "<<" opens a dictionary, while "<4A>" is a hexadecimal string. Text that matches no
// case counts as a number.
uint8_t _lvPdfDictEntry::getObjectType() const {
    if (!m_value || m_valueLen == 0) return kPdfNothing;
    // The reference test asks for the whole form, so a name such as /FR is
    // a name.
    if (isReferenceText(m_value, m_valueLen)) return kPdfRef;
    const unsigned char c = m_value[0];
    const unsigned char c2 = m_valueLen > 1 ? m_value[1] : 0;
    switch (c) {
        case '(': return kPdfString;
        case '/': return kPdfName;
        case '<': return c2 == '<' ? kPdfDict : kPdfString;
        case '[': return kPdfArray;
        case 'f': return c2 == 'a' ? kPdfBool : kPdfNumber;
        case 'n': return c2 == 'u' ? kPdfNull : kPdfNumber;
        case 't': return c2 == 'r' ? kPdfBool : kPdfNumber;
        default: return kPdfNumber;
    }
}

// ---- Dictionary ----

_lvPdfDict::_lvPdfDict() { m_entries.setOwnsObjects(true); }

_lvPdfDict::~_lvPdfDict() { m_entries.removeAllObjects(); }

_lvPdfDict* _lvPdfDict::createNewObject() { return new (std::nothrow) _lvPdfDict(); }

// The cast holds because copyFromDict and addKeyValue, the two places that append to m_entries,
// put nothing but _lvPdfDictEntry objects there.
_lvPdfDictEntry* _lvPdfDict::entryAt(int i) const { return static_cast<_lvPdfDictEntry*>(m_entries.elementAt(i)); }

bool _lvPdfDict::copyFromDict(const _lvPdfDict& source, LogBase&) {
    // The old entries go first, so the source must not be this same dictionary. If a copy fails
    // later, the entries copied up to then remain.
    m_entries.removeAllObjects();
    for (int i = 0; i < source.numEntries(); ++i) {
        _lvPdfDictEntry* copy = source.entryAt(i) ? source.entryAt(i)->makeCopy() : nullptr;
        if (!copy) return false;
        // The list owns the copy once the append succeeds; until then it must be deleted here.
        if (!m_entries.appendObject(copy)) {
            delete copy;
            return false;
        }
    }
    return true;
}

bool _lvPdfDict::parsePdfDict(_lvPdf& pdf, uint32_t objNum, uint32_t genNum, const unsigned char*& cursor,
                              const unsigned char* end, LogBase& log) {
    // Work goes on in a local pointer, and the caller's cursor moves only when the closing ">>" is
    // found. Entries added before an error stay in the dictionary. For "<</A 1>>" the loop adds /A
    // with the value "1", then meets ">>" and returns.
    const unsigned char* p = cursor;
    if (!p || !end) return false;
    if (p > end) return _lvPdf::pdfParseError(1039, log);
    // Since end is itself readable, p == end means one byte is left, too few for "<<". Testing
    // that first keeps p[1] inside the text.
    if (p == end || p[0] != '<' || p[1] != '<') return _lvPdf::pdfParseError(1040, log);
    p = _lvPdf::skipWs_includingNull(p + 2, end);
    for (;;) {
        // Skipping blanks can run past the last byte when the closing ">>" is absent, so this must
        // come before *p is read.
        if (p > end) return _lvPdf::pdfParseError(1042, log);
        if (*p == '>') {
            if (p == end || p[1] != '>') return _lvPdf::pdfParseError(1041, log);
            cursor = p + 2;
            return true;
        }
        if (*p != '/') return _lvPdf::pdfParseError(1042, log);
        const unsigned char* k = p + 1;
        while (k <= end && !isNameEnd(*k)) ++k;
        // Keys are kept in the canonical name form, as values are.
        DataBuffer keyBytes;
        StringBuffer key;
        // The name is decoded and encoded again with its leading slash, so that the plain strcmp
        // in findDictEntry matches a key however the document spelled it. Lookup keys therefore
        // need the slash too.
        if (!_lvPdfIndirectObj::decodePdfName(p, uint32_t(k - p), keyBytes) ||
            !_lvPdfIndirectObj::encodePdfName(keyBytes.getData2(), keyBytes.getSize(), key))
            return _lvPdf::pdfParseError(1044, log);
        p = _lvPdf::skipWs(k, end);
        DataBuffer value;
        // This call moves p past the value and collects the value's text with its strings
        // decrypted. Later readers of the entry work on that text and must not decrypt it again.
        if (!pdf.parseDirectObject(p, end, objNum, genNum, _lvPdf::kCryptDecrypt, &value, nullptr, log))
            return _lvPdf::pdfParseError(1043, log);
        // No search for an equal key is made, so duplicates are stored and also written out again
        // by writeToDb.
        if (!addKeyValue(key.getString(), key.getSize(), value.getData2(), value.getSize()))
            return _lvPdf::pdfParseError(1044, log);
        p = _lvPdf::skipWs_includingNull(p, end);
    }
}

_lvPdfDictEntry* _lvPdfDict::findDictEntry(const char* key) const {
    if (!key) return nullptr;
    // The search is linear and case-sensitive. The returned entry still belongs to the dictionary
    // and is gone once it is removed or the list is emptied.
    const int n = m_entries.getSize();
    for (int i = 0; i < n; ++i) {
        _lvPdfDictEntry* e = entryAt(i);
        if (e && e->m_key && strcmp(e->m_key, key) == 0) return e;
    }
    return nullptr;
}

bool _lvPdfDict::dictKeyValueEquals(const char* key, const char* text) const {
    const _lvPdfDictEntry* e = findDictEntry(key);
    return e && text && e->m_value && strlen(text) >= e->m_valueLen && memcmp(e->m_value, text, e->m_valueLen) == 0;
}

uint8_t _lvPdfDict::getDictKeyObjectType(const char* key) const {
    const _lvPdfDictEntry* e = findDictEntry(key);
    return e ? e->getObjectType() : uint8_t(kPdfNothing);
}

uint8_t _lvPdfDict::getEntryObjectType(int i) const {
    const _lvPdfDictEntry* e = entryAt(i);
    return e ? e->getObjectType() : uint8_t(kPdfNothing);
}

bool _lvPdfDict::getDictKey(int i, StringBuffer& out) const {
    // The output is cleared before the lookup, so it is empty on failure. The raw getters below
    // append to what their output already holds.
    out.clear();
    const _lvPdfDictEntry* e = entryAt(i);
    return e && e->m_key && out.append(e->m_key);
}

bool _lvPdfDict::getDictRawDataByIndex(int i, DataBuffer& out, LogBase& log) const {
    const _lvPdfDictEntry* e = entryAt(i);
    if (!e) return false;
    if (!e->m_valueLen) return _lvPdf::pdfParseError(69510, log);
    return out.append(e->m_value, e->m_valueLen);
}

bool _lvPdfDict::getDictRawData(const char* key, DataBuffer& out, LogBase& log) const {
    const _lvPdfDictEntry* e = findDictEntry(key);
    if (!e) return false;
    if (!e->m_valueLen) return _lvPdf::pdfParseError(6910, log);
    return out.append(e->m_value, e->m_valueLen);
}

bool _lvPdfDict::getDictRawText(const char* key, StringBuffer& out, LogBase& log) const {
    const _lvPdfDictEntry* e = findDictEntry(key);
    if (!e) return false;
    if (!e->m_valueLen) return _lvPdf::pdfParseError(6916, log);
    return out.appendN(reinterpret_cast<const char*>(e->m_value), e->m_valueLen);
}

bool _lvPdfDict::getDictNumeric(_lvPdf& pdf, const char* key, char* text, LogBase& log) const {
    const _lvPdfDictEntry* e = findDictEntry(key);
    if (!e || !text) return false;
    // The buffer serves twice: it first takes the value's own text, which for a reference is then
    // the argument of the fetch, and last the number found in the fetched object. After a failure
    // it may still hold the reference.
    if (!smallValue(e, text)) return _lvPdf::pdfParseError(6720, log);
    if (!endsWithR(e)) return true;
    _lvPdfObjHolder obj(pdf.fetchObjectByRefStr(text, log));
    if (!obj) return _lvPdf::pdfParseError(6721, log);
    return obj->getNumericValue(pdf, text, log);
}

bool _lvPdfDict::getDictInt(_lvPdf& pdf, const char* key, int& value, LogBase& log) const {
    char text[64];
    // On failure the caller's value is untouched, so a default set beforehand survives.
    // getDictUint32 differs: it stores 0 before it looks.
    if (!getDictNumeric(pdf, key, text, log)) return false;
    value = lvIntValue(text);
    return true;
}

bool _lvPdfDict::getDictUint32(_lvPdf& pdf, const char* key, uint32_t& value, LogBase& log) const {
    value = 0;
    char text[64];
    if (!getDictNumeric(pdf, key, text, log)) return false;
    value = lvUIntValue(text);
    return true;
}

bool _lvPdfDict::getDictBool(_lvPdf& pdf, const char* key, bool& value, LogBase& log) const {
    const _lvPdfDictEntry* e = findDictEntry(key);
    char text[64];
    if (!e) return false;
    if (!smallValue(e, text)) return _lvPdf::pdfParseError(6620, log);
    if (endsWithR(e)) {
        _lvPdfObjHolder obj(pdf.fetchObjectByRefStr(text, log));
        if (!obj) return _lvPdf::pdfParseError(6621, log);
        return false;
    }
    // The match is exact, so any other short direct text stores false and still returns true.
    value = strcmp(text, "true") == 0;
    return true;
}

bool _lvPdfDict::getDictNameValue(_lvPdf& pdf, const char* key, StringBuffer& out, LogBase& log) const {
    const _lvPdfDictEntry* e = findDictEntry(key);
    if (!e) return false;
    if (!e->m_valueLen) return _lvPdf::pdfParseError(6740, log);
    // The slash is tested before the final 'R', so that a name such as /FR is not fetched as a
    // reference.
    if (e->m_value[0] == '/') return out.appendN(reinterpret_cast<const char*>(e->m_value), e->m_valueLen);
    if (endsWithR(e)) {
        StringBuffer ref;
        ref.appendN(reinterpret_cast<const char*>(e->m_value), e->m_valueLen);
        _lvPdfObjHolder obj(pdf.fetchObjectByRefStr(ref.getString(), log));
        if (!obj) return _lvPdf::pdfParseError(6741, log);
        return false;
    }
    // A value of some other kind is logged, yet the result is true with nothing appended. Callers
    // have to look at the output as well as the result.
    _lvPdf::pdfParseError(6744, log);
    return true;
}

bool _lvPdfDict::getDictIndirectObjRefNums(const char* key, uint32_t& objNum, uint32_t& genNum, LogBase& log) const {
    const _lvPdfDictEntry* e = findDictEntry(key);
    if (!e) return false;
    if (!e->m_valueLen) return _lvPdf::pdfParseError(6920, log);
    if (!endsWithR(e)) return _lvPdf::pdfParseError(6921, log);
    // The scan stops in front of the 'R'. For "12 0 R" it gives object 12, generation 0.
    if (!_lvPdf::scanTwoDecimalNumbers(e->m_value, e->m_value + e->m_valueLen - 1, objNum, genNum))
        return _lvPdf::pdfParseError(6922, log);
    return true;
}

_lvPdfIndirectObj* _lvPdfDict::getDictIndirectObjRef(_lvPdf& pdf, const char* key, LogBase& log) const {
    const _lvPdfDictEntry* e = findDictEntry(key);
    if (!e) return nullptr;
    if (!e->m_valueLen) {
        _lvPdf::pdfParseError(6780, log);
        return nullptr;
    }
    // The whole reference form is required here, because a mere final 'R' would let a name through
    // to the fetch.
    if (!isReferenceText(e->m_value, e->m_valueLen)) {
        LogContextExitor ctx(log, "dict_getDictIndirectObjRef");
        log.LogData("dictKey", key);
        log.LogDataQP2("dictValue", e->m_value, e->m_valueLen);
        log.LogError("failed to get indirect object reference.");
        _lvPdf::pdfParseError(6781, log);
        return nullptr;
    }
    StringBuffer ref;
    ref.appendN(reinterpret_cast<const char*>(e->m_value), e->m_valueLen);
    return pdf.fetchObjectByRefStr(ref.getString(), log);
}

// The two paths treat the target differently: a referenced dictionary replaces its contents
// through copyFromDict, while a direct one is appended to it by parsePdfDict. Pass an empty
// dictionary to get the same result from both.
bool _lvPdfDict::getSubDictionary(_lvPdf& pdf, const char* key, _lvPdfDict& dict, LogBase& log) const {
    LogContextExitor ctx(log, "getSubDictionary");
    const _lvPdfDictEntry* e = findDictEntry(key);
    if (!e || !e->m_valueLen) return false;
    if (isReferenceText(e->m_value, e->m_valueLen)) {
        StringBuffer ref;
        ref.appendN(reinterpret_cast<const char*>(e->m_value), e->m_valueLen);
        _lvPdfObjHolder obj(pdf.fetchObjectByRefStr(ref.getString(), log));
        if (!obj) return _lvPdf::pdfParseError(3445, log);
        if (!obj->checkCacheDict(pdf, log) || !obj->m_dict) return _lvPdf::pdfParseError(3444, log);
        // The entries are copied, so edits to the result do not reach the dictionary held by the
        // fetched object.
        return dict.copyFromDict(*obj->m_dict, log);
    }
    const unsigned char* p = e->m_value;
    // Strings in the stored text were decrypted when this entry was parsed, so no object numbers
    // are given for them.
    return dict.parsePdfDict(pdf, 0, 0, p, e->m_value + e->m_valueLen - 1, log);
}

namespace {

// A new detached object for a direct value text, by its kind.
_lvPdfIndirectObj* valueObject(_lvPdf& pdf, const _lvPdfDictEntry* e, uint8_t kind, LogBase& log) {
    const char* text = reinterpret_cast<const char*>(e->m_value);
    // Strings, arrays and dictionaries are built by one factory, the remaining kinds by the other.
    // Both get the length because the stored value has no NUL.
    if (kind == kPdfString || kind == kPdfArray || kind == kPdfDict)
        return pdf.newPdfDataObject(kind, text, e->m_valueLen, log);
    return pdf.newPdfNObject(kind, text, e->m_valueLen, log);
}

}  // namespace

_lvPdfIndirectObj* _lvPdfDict::getKeyObj(_lvPdf& pdf, const char* key, LogBase& log) const {
    LogContextExitor ctx(log, "getKeyObj");
    const _lvPdfDictEntry* e = findDictEntry(key);
    if (!e || !e->m_valueLen) return nullptr;
    const uint8_t kind = e->getObjectType();
    // A direct value becomes a new object on each call, so changing that object does not change
    // the entry.
    if (kind != kPdfRef) return valueObject(pdf, e, kind, log);
    uint32_t num, gen;
    if (!_lvPdf::scanTwoDecimalNumbers(e->m_value, e->m_value + e->m_valueLen - 1, num, gen)) {
        _lvPdf::pdfParseError(18640, log);
        return nullptr;
    }
    return pdf.fetchPdfObject(num, gen, log);
}

_lvPdfIndirectObj* _lvPdfDict::getDictEntryObj(_lvPdf& pdf, int i, bool followRefs, LogBase& log) const {
    const _lvPdfDictEntry* e = entryAt(i);
    if (!e || !e->m_valueLen) return nullptr;
    const uint8_t kind = e->getObjectType();
    if (kind == kPdfNothing) return nullptr;
    if (kind != kPdfRef) return valueObject(pdf, e, kind, log);
    uint32_t num, gen;
    if (!_lvPdf::scanTwoDecimalNumbers(e->m_value, e->m_value + e->m_valueLen - 1, num, gen)) {
        _lvPdf::pdfParseError(18640, log);
        return nullptr;
    }
    if (followRefs) return pdf.fetchPdfObject(num, gen, log);
    // Without followRefs the target is not loaded. An object is made as null and then turned into
    // a reference that carries the target's numbers: "12 0 R" gives m_refObjNum 12 and m_refGenNum
    // 0.
    _lvPdfIndirectObj3* ref = pdf.newPdfNObject(kPdfNull, nullptr, 0, log);
    if (!ref) return nullptr;
    ref->m_kind = kPdfRef;
    ref->m_refObjNum = num;
    ref->m_refGenNum = uint16_t(gen);
    return ref;
}

bool _lvPdfDict::getDictArrayIntValues(_lvPdf&, const char* key, ExtIntArray& ints, LogBase& log) const {
    LogContextExitor ctx(log, "getDictArrayIntValues");
    const _lvPdfDictEntry* e = findDictEntry(key);
    if (!e) return false;
    if (!e->m_valueLen) return _lvPdf::pdfParseError(6790, log);
    // An array kept in a separate object is not followed here, whereas getDictArrayRefValues does
    // follow one.
    if (endsWithR(e)) return _lvPdf::pdfParseError(6792, log);
    if (e->m_value[0] != '[') {
        _lvPdf::pdfParseError(6764, log);
        return true;
    }
    // The value is copied with a NUL so that the C conversion stops inside it.
    StringBuffer text;
    // The opening bracket is left out of the copy, so the loop starts at the first value. Results
    // are added to whatever the caller's array already holds.
    text.appendN(reinterpret_cast<const char*>(e->m_value) + 1, e->m_valueLen - 1);
    const char* p = text.getString();
    for (int count = 0;; ++count) {
        while (*p && isWhite(uint8_t(*p))) ++p;
        if (!*p || *p == ']') return true;
        if (count == kMaxArrayValues) {
            _lvPdf::pdfParseError(6764, log);
            return true;
        }
        char* next = nullptr;
        // The conversion stops at the first character that is not part of an integer. From "[1.5
        // 2]" it takes 1, then finds nothing to convert at ".5", and the call returns true with
        // that one value.
        const long v = strtol(p, &next, 10);
        if (next == p) return true;  // not an integer: what was read stands
        ints.append(int(v));
        p = next;
    }
}

bool _lvPdfDict::getDictArrayFloatValues(_lvPdf&, const char* key, double* reals, unsigned& count, LogBase& log) const {
    if (!reals || count == 0) return false;
    LogContextExitor ctx(log, "getDictArrayFloatValues");
    // count carries the capacity in and the number of values out. It is reset only after the
    // checks below, so when the call returns false it still holds the capacity and says nothing
    // about values read.
    const unsigned capacity = count;
    const _lvPdfDictEntry* e = findDictEntry(key);
    if (!e) return false;
    if (!e->m_valueLen) return _lvPdf::pdfParseError(67490, log);
    if (endsWithR(e)) return _lvPdf::pdfParseError(67492, log);
    count = 0;
    if (e->m_value[0] != '[') {
        _lvPdf::pdfParseError(67464, log);
        return true;
    }
    StringBuffer text;
    text.appendN(reinterpret_cast<const char*>(e->m_value) + 1, e->m_valueLen - 1);
    const char* p = text.getString();
    for (unsigned read = 0;;) {
        while (*p && isWhite(uint8_t(*p))) ++p;
        // A full buffer ends the read with success and the rest is ignored: "[0 0 612 792]" with a
        // capacity of 2 gives 0 and 0.
        if (!*p || *p == ']' || read == capacity) return true;
        if (read == unsigned(kMaxArrayValues)) {
            count = 0;
            _lvPdf::pdfParseError(67464, log);
            return true;
        }
        // lv_atof returns just the number, so the end of the token is found here by its
        // characters. Anything other than a sign, a dot or a digit ends it; if the token is empty,
        // the values read so far stand.
        const char* q = p;
        while (*q == '+' || *q == '-' || *q == '.' || isDigit(uint8_t(*q))) ++q;
        if (q == p) return true;
        reals[read++] = lv_atof(p);
        count = read;
        p = q;
    }
}

bool _lvPdfDict::readArrayRefs(const unsigned char* p, const unsigned char* end, bool referenced, const char* key,
                               ExtIntArray& objNums, ExtIntArray& genNums, LogBase& log) const {
    // Each round reads one "num gen R" group, so "3 0 R 7 0 R]" gives the object numbers 3 and 7
    // with generations 0 and 0. Here end is the last readable byte, and reaching it without a ']'
    // counts as a normal end.
    for (int count = 0;; ++count) {
        p = _lvPdf::skipWs(p, end);
        if (p > end || *p == ']') return true;
        if (count == kMaxArrayValues) {
            // At the cap a direct array keeps what was read and succeeds, while an array from a
            // referenced object fails.
            if (!referenced) {
                _lvPdf::pdfParseError(6764, log);
                return true;
            }
            log.LogData("key", key);
            return _lvPdf::pdfParseError(6762, log);
        }
        uint32_t num = 0;
        if (!isDigit(*p)) return _lvPdf::pdfParseError(6764, log);
        while (p <= end && isDigit(*p)) num = num * 10 + uint32_t(*p++ - '0');
        objNums.append(int(num));
        p = _lvPdf::skipWs(p, end);
        if (p > end || !isDigit(*p)) {
            // The object number was stored before its generation was seen. Taking it back keeps
            // the two arrays paired by index; groups completed earlier stay in them even though
            // the call fails.
            objNums.pop();
            return _lvPdf::pdfParseError(6763, log);
        }
        uint32_t gen = 0;
        while (p <= end && isDigit(*p)) gen = gen * 10 + uint32_t(*p++ - '0');
        p = _lvPdf::skipWs(p, end);
        if (p > end || *p != 'R') {
            objNums.pop();
            return _lvPdf::pdfParseError(6764, log);
        }
        genNums.append(int(gen));
        ++p;
    }
}

bool _lvPdfDict::getDictArrayRefValues(_lvPdf& pdf, const char* key, ExtIntArray& objNums, ExtIntArray& genNums,
                                       LogBase& log) const {
    const _lvPdfDictEntry* e = findDictEntry(key);
    if (!e) {
        // A missing key is logged as an error here, while the other getters return false for it
        // without logging, so test with hasDictKey first if the key is optional.
        log.LogError("Dictionary entry not found");
        log.LogData("key", key);
        return false;
    }
    if (!e->m_valueLen) return _lvPdf::pdfParseError(6760, log);
    if (e->m_value[0] == '[')
        return readArrayRefs(e->m_value + 1, e->m_value + e->m_valueLen - 1, false, key, objNums, genNums, log);
    StringBuffer ref;
    ref.appendN(reinterpret_cast<const char*>(e->m_value), e->m_valueLen);
    _lvPdfObjHolder obj(pdf.fetchObjectByRefStr(ref.getString(), log));
    if (!obj) return _lvPdf::pdfParseError(6762, log);
    if (obj->m_kind != kPdfArray) return _lvPdf::pdfParseError(6767, log);
    DataBuffer text;
    // The size test must precede the read below, which steps over the opening bracket and takes
    // size - 1 as the last byte.
    if (!obj->getDecodedArrayBytes(pdf, text, log) || text.getSize() == 0) return _lvPdf::pdfParseError(6768, log);
    return readArrayRefs(text.getData2() + 1, text.getData2() + text.getSize() - 1, true, key, objNums, genNums, log);
}

bool _lvPdfDict::getFilterInfo(_lvPdf&, StringBuffer& filterName, uint32_t& predictor, uint32_t& rowBytes,
                               LogBase& log) const {
    filterName.clear();
    // These defaults stand when there is no /Filter or no /DecodeParms, and also after an error,
    // since both outputs are set only once all parameters have passed. Predictor 1 means no
    // prediction in PDF.
    predictor = 1;
    rowBytes = 1;
    const _lvPdfDictEntry* filter = findDictEntry("/Filter");
    if (!filter) return true;
    filterName.appendN(reinterpret_cast<const char*>(filter->m_value), filter->m_valueLen);
    filterName.trim2();
    // An array of one name is reduced to the name: "[ /FlateDecode ]" becomes "/FlateDecode". With
    // two or more names the text keeps its brackets, so callers can tell a filter chain from a
    // single filter.
    if (filterName.beginsWith("[") && filterName.endsWith("]") && filterName.countCharOccurances('/') == 1) {
        StringBuffer single;
        single.appendN(filterName.getString() + 1, filterName.getSize() - 2);
        single.trim2();
        filterName.setString(single);
    }
    const _lvPdfDictEntry* parms = findDictEntry("/DecodeParms");
    if (!parms) return true;
    // The empty dictionary "<<>>" has 4 bytes and is refused here too. A reference or an array
    // fails at the next test, as the parameters are read only from direct dictionary text.
    if (parms->m_valueLen <= 4) return _lvPdf::pdfParseError(31460, log);
    const unsigned char* v = parms->m_value;
    const uint32_t n = parms->m_valueLen;
    if (v[0] != '<' || v[1] != '<') return _lvPdf::pdfParseError(31461, log);
    const unsigned char* stop = v + n;
    // Every parameter that sizes a row is checked before it is used: the row
    // length of the PNG predictors is Columns * Colors * BitsPerComponent
    // bits, rounded up to whole bytes.
    uint64_t columns = 1, colors = 1, bits = 8, pred = 1;
    if (const unsigned char* at = findIn(v, n, "/Columns")) {
        // The default of 1 applies when /Columns is absent; one that is present but unreadable or
        // out of range is an error. The parameters below follow the same rule.
        if (!readParam(at, stop, columns) || columns < 1 || columns > 10000000) {
            return _lvPdf::pdfParseError(31462, log);
        }
    }
    if (const unsigned char* at = findIn(v, n, "/Predictor")) {
        if (!readParam(at, stop, pred) || pred < 1 || pred > 32) return _lvPdf::pdfParseError(31463, log);
    }
    if (const unsigned char* at = findIn(v, n, "/Colors")) {
        if (!readParam(at, stop, colors) || colors < 1 || colors > 32) return _lvPdf::pdfParseError(31464, log);
    }
    if (const unsigned char* at = findIn(v, n, "/BitsPerComponent")) {
        if (!readParam(at, stop, bits) || (bits != 1 && bits != 2 && bits != 4 && bits != 8 && bits != 16))
            return _lvPdf::pdfParseError(31465, log);
    }
    predictor = uint32_t(pred);
    // Adding 7 rounds up: 10 columns of 1 color at 1 bit give 17 / 8 = 2 bytes. At the limits,
    // 10000000 * 32 * 16 bits need the 64-bit product, but the resulting 640000000 bytes fit in 32
    // bits.
    rowBytes = uint32_t((columns * colors * bits + 7) / 8);
    return true;
}

// ---- Editing ----

bool _lvPdfDict::addKeyValue(const char* key, uint32_t keyLen, const unsigned char* value, uint32_t valueLen) {
    if (!key) return false;
    _lvPdfDictEntry* e = _lvPdfDictEntry::createNewObject();
    if (!e) return false;
    // The entry is deleted here if any step fails, because the list takes ownership only with a
    // successful append. An empty value is accepted, though writeToDb will later refuse it.
    if (!e->setKey(key, keyLen) || !e->setValue(value, valueLen) || !m_entries.appendObject(e)) {
        delete e;
        return false;
    }
    return true;
}

bool _lvPdfDict::addOrUpdateKeyValue(const char* key, const unsigned char* value, uint32_t valueLen) {
    if (!key || !value || !valueLen) return false;
    _lvPdfDictEntry* e = findDictEntry(key);
    // An update keeps the entry's position and, with duplicate keys, changes the first one, which
    // is also the one lookups find. The new bytes must not point into the old value, since
    // setValue frees that first.
    if (e) return e->setValue(value, valueLen);
    return addKeyValue(key, uint32_t(strlen(key)), value, valueLen);
}

bool _lvPdfDict::addOrUpdateKeyValueStr(const char* key, const char* text) {
    if (!key || !text) return false;
    // The text is stored as it stands, so it must already be PDF syntax: a name needs its slash
    // and a string its parentheses.
    return addOrUpdateKeyValue(key, reinterpret_cast<const unsigned char*>(text), uint32_t(strlen(text)));
}

bool _lvPdfDict::addIfNotExistKeyValueStr(const char* key, const char* text) {
    if (hasDictKey(key)) return true;
    return addOrUpdateKeyValueStr(key, text);
}

bool _lvPdfDict::addOrUpdateKeyValueUint32(const char* key, uint32_t n, LogBase&, bool onlyIfAbsent) {
    if (!key) return false;
    // An existing key counts as success whatever its value is, so true does not mean that n was
    // stored.
    if (onlyIfAbsent && hasDictKey(key)) return true;
    StringBuffer text;
    text.append(n);
    return addOrUpdateKeyValueStr(key, text.getString());
}

bool _lvPdfDict::addOrUpdateSubDict(_lvPdf& pdf, const char* key, _lvPdfDict& subDict, LogBase& log) {
    if (!key) return false;
    LogContextExitor ctx(log, "addOrUpdateSubDict");
    DataBuffer text;
    // The sub-dictionary is stored as text, so later changes to it do not show up here. No object
    // numbers are given yet; writeToDb passes the stored text through parseDirectObject again with
    // the numbers of the object being written.
    if (!subDict.writeToDb(pdf, text, 0, 0, log)) return false;
    return addOrUpdateKeyValue(key, text.getData2(), text.getSize());
}

bool _lvPdfDict::removeKey(const char* key) {
    if (!key) return false;
    for (int i = 0; i < m_entries.getSize(); ++i) {
        _lvPdfDictEntry* e = entryAt(i);
        if (e && e->m_key && strcmp(e->m_key, key) == 0) {
            // Only the first entry with the key goes, so a duplicate behind it becomes the one
            // that lookups find. The entry leaves the list before it is deleted, and the return at
            // once avoids going on with shifted indexes.
            delete static_cast<_lvPdfDictEntry*>(m_entries.removeAt(i));
            return true;
        }
    }
    return true;
}

// ---- Output ----

bool _lvPdfDict::writeToDb(_lvPdf& pdf, DataBuffer& out, uint32_t objNum, uint32_t genNum, LogBase& log) const {
    LogContextExitor ctx(log, "dictWriteToDb");
    // Output is appended piece by piece, so after a failure the buffer holds an incomplete
    // dictionary that the caller must discard.
    if (!out.append("<<", 2)) return false;
    // A signature dictionary's /Contents is never encrypted (ISO 32000-1
    // section 7.6.1): the signature covers the file as written.
    const bool signature = hasDictKey("/ByteRange");
    for (int i = 0; i < m_entries.getSize(); ++i) {
        const _lvPdfDictEntry* e = entryAt(i);
        // One entry without a key or with an empty value stops the whole output instead of being
        // left out.
        if (!e || !e->m_key || !e->m_value || !e->m_valueLen) return _lvPdf::pdfParseError(88100, log);
        if (e->m_key[0] != '/') return _lvPdf::pdfParseError(88101, log);
        if (!out.appendStr(e->m_key)) return false;
        const unsigned char c = e->m_value[0];
        // A space is needed only where the value does not begin with a delimiter of its own:
        // "/Type/Page" can be read back, but "/Length" and "5" would run together into one name.
        if (c != '/' && c != '<' && c != '(' && c != '[' && !out.appendChar(' ')) return false;
        const unsigned char* p = e->m_value;
        const int crypt = signature && strcmp(e->m_key, "/Contents") == 0 ? _lvPdf::kCryptNone : _lvPdf::kCryptEncrypt;
        // The stored text is parsed once more so that strings, nested ones included, can be
        // encrypted for this object on the way out. The local p is what advances; the entry itself
        // is not changed.
        if (!pdf.parseDirectObject(p, e->m_value + e->m_valueLen - 1, objNum, genNum, crypt, &out, nullptr, log))
            return _lvPdf::pdfParseError(88102, log);
    }
    return out.append(">>", 2);
}

void _lvPdfDict::logDict(const char* name, LogBase& log) const {
    LogContextExitor ctx(log, name);
    for (int i = 0; i < m_entries.getSize(); ++i) {
        const _lvPdfDictEntry* e = entryAt(i);
        // Entries without a key are skipped, so logging works on a dictionary that writeToDb would
        // refuse.
        if (e && e->m_key) log.LogDataQP2(e->m_key, e->m_value, e->m_valueLen);
    }
}
