// Loading a document: the header, the cross-reference chain and its
// trailers, the file identifiers; and the object fetch over the
// sub-sections with its cache.
#include <cstring>

#include "core/DataBufferFile.h"
#include "core/LogBase.h"
#include "core/StringBuffer.h"
#include "core/XString.h"
#include "core/lvNum.h"
#include "pdf/_lvPdf.h"
#include "pdf/_lvPdfChars.h"
#include "pdf/_lvPdfDict.h"
#include "pdf/_lvPdfObject.h"
#include "pdf/_lvPdfXrefSection.h"
#include "platform/lvStdio.h"

using namespace lvpdf;

namespace {

// Classic /Prev chains longer than this are not followed.
constexpr int kMaxTrailers = 501;
// References followed by followRefRecursive.
constexpr int kMaxRefHops = 20;

}  // namespace

// ---- Load ----

void _lvPdf::clearPdf() {
    // Both initFrom functions start here, because loading appends to these lists and a leftover
    // entry would mix two documents. Some parse state, such as m_linearizedObjNum and
    // m_largestThirdField, is reset by initialParse instead.
    m_objectCache.hashClear();
    m_cmapCache.hashClear();
    m_trailers.removeAllObjects();
    m_pendingUpdates.removeAllObjects();
    m_subSections.removeAllObjects();
    m_fileImage.clear();
    m_visitedSections.clear();
    m_fetchingNums.clear();
    m_fetchingGens.clear();
    m_xrefStmObjNums.clear();
    m_xrefStmGenNums.clear();
    m_fileId1.clear();
    m_fileId2.clear();
    m_highestObjNum = 0;
    m_lastObjNum = 0;
    m_encryptDictObjNum = 0;
    m_latestSubSectionCount = 0;
    m_startXrefOffset = 0;
    clearSignatures();
}

bool _lvPdf::initFromFile(XString& path, LogBase& log) {
    LogContextExitor ctx(log, "initFromFile");
    // Clearing comes before reading the file, so after a failed load the previous document is gone
    // as well.
    clearPdf();
    DataBuffer bytes;
    if (!DataBufferFile::loadFileUtf8(bytes, path.getUtf8(), &log)) {
        log.LogError("Failed to load PDF file.");
        return false;
    }
    if (!takeFileImage(bytes)) return false;
    return loadImage(log);
}

bool _lvPdf::initFromBuffer(DataBuffer& bytes, LogBase& log) {
    clearPdf();
    if (bytes.getSize() == 0) {
        log.LogError("Empty PDF");
        return false;
    }
    if (!takeFileImage(bytes)) return false;
    return loadImage(log);
}

// The order matters: the identifiers come from the trailers that initialParse collects, and the
// standard PDF key derivation uses the first identifier, so they must be there before initEncrypt.
// A failure leaves the state partly filled until the next clearPdf.
bool _lvPdf::loadImage(LogBase& log) {
    if (!initialParse(log)) return false;
    if (!initFileIds(log)) {
        log.LogError("Failed to get file IDs");
        return false;
    }
    if (!initEncrypt(log)) {
        log.LogError("Failed to initialize encryption params.");
        return false;
    }
    return true;
}

// Finds the last occurrence of the token that has whitespace on both sides and ends at or before
// start. A hit is at index 1 or higher, because a byte must precede it, which leaves 0 free to
// mean not found.
uint32_t _lvPdf::searchBackForToken(uint32_t start, const char* token) const {
    const uint32_t size = m_fileImage.getSize();
    const uint32_t n = token ? uint32_t(strlen(token)) : 0;
    if (size <= 9 || n == 0) return 0;
    const unsigned char* image = m_fileImage.getData2();
    // Stopping at size - 2 keeps the byte after the token readable. With size 1000 and the nine
    // letters of "startxref", the first place tried is 990 to 998.
    uint32_t tokenEnd = start < size - 2 ? start : size - 2;  // index of the token's last byte
    // The bound tokenEnd >= n keeps at no lower than 1, so image[at - 1] stays inside the file.
    for (; tokenEnd >= n; --tokenEnd) {
        const uint32_t at = tokenEnd + 1 - n;
        if (memcmp(image + at, token, n) == 0 && isWhite(image[tokenEnd + 1]) && isWhite(image[at - 1])) return at;
    }
    return 0;
}

// Called before a section is parsed, whether it was reached through startxref, /Prev or /XRefStm.
// Without it two sections naming each other would be read again and again.
bool _lvPdf::markSectionVisited(uint32_t offset, LogBase& log) {
    if (m_visitedSections.firstOccurance(int(offset)) >= 0) {
        log.LogError("The cross-reference chain loops back to a section already read.");
        log.LogDataUint32("offset", offset);
        return pdfParseError(110, log);
    }
    return m_visitedSections.append(int(offset));
}

// keyword points at the word "trailer", whose seven letters are skipped. The two codes come from
// the caller, so the log shows which step of the chain failed.
bool _lvPdf::readTrailer(const unsigned char* keyword, int nullCode, int notDictCode, LogBase& log) {
    const unsigned char* end = fileEnd();
    const unsigned char* p = skipWs(keyword + 7, end);
    log.LogInfo("-- Parsing trailer --");
    _lvPdfObjHolder trailer(parseNextObject(p, fileStart(), end, log));
    if (!trailer) return pdfParseError(nullCode, log);
    log.LogInfo("-- Done parsing trailer --");
    if (trailer->m_kind != kPdfDict || !trailer->checkCacheDict(*this, log)) {
        trailer->logPdfObject_new(*this, "trailer_dictionary", log);
        return pdfParseError(notDictCode, log);
    }
    trailer->m_flags |= kPdfFlagTrailer;
    // The list takes over the holder's reference; t stays usable because the list keeps the object
    // alive.
    _lvPdfIndirectObj* t = trailer.release();
    m_trailers.appendRefCounted(t);
    // A hybrid file lists its compressed objects in the stream that
    // /XRefStm names; that stream is read with the table.
    uint32_t xrefStm = 0;
    if (t->m_dict->hasDictKey("/XRefStm") && t->m_dict->getDictUint32(*this, "/XRefStm", xrefStm, log)) {
        if (xrefStm >= m_fileImage.getSize()) return pdfParseError(111, log);
        LogContextExitor ctx(log, "hybridXRefStm");
        // m_xrefKind is put back after the stream is read, so the table and not its companion
        // stream determines it. The trailer pointer returned in none is dropped, as the chain goes
        // on from the table's own trailer.
        const int kind = m_xrefKind;
        const unsigned char* none = nullptr;
        if (!markSectionVisited(xrefStm, log) || !parseXref(fileStart() + xrefStm, none, fileStart(), end, log))
            return pdfParseError(112, log);
        m_xrefKind = kind;
    }
    return true;
}

// Reads the header, probes for linearisation, then walks the cross-reference chain from the newest
// section to older ones. m_trailers therefore starts with the newest trailer, which the getTrailer
// functions rely on when they take the first match.
bool _lvPdf::initialParse(LogBase& log) {
    LogContextExitor ctx(log, "initialParse");
    m_linearizedObjNum = 0;
    m_xrefStmObjNums.clear();
    m_xrefStmGenNums.clear();
    m_largestThirdField = 0;
    m_visitedSections.clear();
    const uint32_t size = m_fileImage.getSize();
    if (size <= 1) {
        log.LogError("Empty PDF.");
        return false;
    }
    const unsigned char* start = fileStart();
    const unsigned char* end = fileEnd();
    if (size < 6 || memcmp(start, "%PDF-", 5) != 0) {
        log.LogError("PDF does not begin with %PDF-");
        return false;
    }
    const unsigned char* v = start + 5;
    const unsigned char* ve = v;
    while (ve < end && !isWhite(*ve)) ++ve;
    // Version text of up to 11 bytes is parsed, so "1.4" gives 1 and 4, and text that does not fit
    // the pattern counts as 1.7. Longer text leaves the version fields as they were.
    if (ve - v <= 11) {
        m_headerVersionText.clear();
        m_headerVersionText.appendN(reinterpret_cast<const char*>(v), unsigned(ve - v));
        int major = 0, minor = 0;
        if (_lvStdio::_lvSscanf2(m_headerVersionText.getString(), "%d.%d", &major, &minor) == 2) {
            m_pdfMajorVersion = unsigned(major);
            m_pdfMinorVersion = unsigned(minor);
            log.LogDataLong("m_pdfMajorVersion", major);
            log.LogDataLong("m_pdfMinorVersion", minor);
        } else {
            m_pdfMajorVersion = 1;
            m_pdfMinorVersion = 7;
        }
    }

    // The linearisation dictionary, when the first object is one.
    const unsigned char* p = skipWs(ve, end);
    uint32_t firstNum, firstGen;
    if (p <= end && scanTwoDecimalNumbers(p, end, firstNum, firstGen)) {
        LogContextExitor probe(log, "checkLinearized");
        log.LogDataUint32("firstObjNum", firstNum);
        // scanTwoDecimalNumbers worked on a copy of p, so the two numbers have to be skipped again
        // here.
        p = skipWs(skipDecimalDigits(p, end), end);
        p = skipWs(skipDecimalDigits(p, end), end);
        // end is the last readable byte, so a difference of 2 means that three bytes are there for
        // "obj".
        if (p <= end && end - p >= 2 && memcmp(p, "obj", 3) == 0) {
            p = skipWs(p + 3, end);
            LogNull quiet;
            // Set just for this probe and reset straight after it, so later objects are parsed in
            // the normal way. Errors go to a silent log, because a first object of another kind is
            // no failure.
            m_dictOnly = true;
            _lvPdfObjHolder first(p <= end ? parseNextObject(p, start, end, quiet) : nullptr);
            m_dictOnly = false;
            if (first && first->checkCacheDict(*this, quiet) && first->m_dict->hasDictKey("/Linearized")) {
                m_linearizedObjNum = int(firstNum);
                log.LogDataLong("LinearizedDictObjNum", m_linearizedObjNum);
            }
        }
    }

    const uint32_t at = searchBackForToken(size, "startxref");
    if (!at) return pdfParseError(100, log);
    unsigned offset = 0;
    // 10 is the nine letters of "startxref" plus the whitespace byte that searchBackForToken has
    // checked.
    const char* digits = reinterpret_cast<const char*>(start) + at + 10;
    if (!lvParseDecimalUInt32(digits, reinterpret_cast<const char*>(end), offset)) return pdfParseError(103, log);
    // The offset must lie inside the image before it is added to start; /Prev and /XRefStm get the
    // same test.
    if (offset >= size) return pdfParseError(104, log);

    m_latestSubSectionCount = 0;
    log.LogInfo("-- Parsing xref --");
    const unsigned char* trailer = nullptr;
    if (!markSectionVisited(offset, log) || !parseXref(start + offset, trailer, start, end, log))
        return pdfParseError(107, log);
    log.LogInfo("-- Done parsing xref --");
    m_startXrefOffset = offset;
    {
        const unsigned char* x = skipWs(start + offset, end);
        // 1 stands for a section that begins with the word "xref", 2 for anything else that
        // parseXref accepted.
        m_newestXrefKind = x <= end && end - x >= 3 && memcmp(x, "xref", 4) == 0 ? 1 : 2;
    }
    // Counted before readTrailer and the /Prev loop can add more, so it covers the sub-sections
    // from the first parseXref call.
    m_latestSubSectionCount = m_subSections.getSize();
    // Without a table trailer there is nothing for the loop below to follow, and the load is
    // complete.
    if (!trailer) return true;
    // The table's trailer leads on: a hybrid one is followed in the list by
    // the stream its /XRefStm names, whose /Prev is not the chain's.
    int tableTrailer = m_trailers.getSize();
    if (!readTrailer(trailer, 106, 176, log)) return false;

    // Reaching the limit is not an error: the load succeeds with the sections read so far.
    for (int pass = 0; pass < kMaxTrailers; ++pass) {
        _lvPdfIndirectObj* last = static_cast<_lvPdfIndirectObj*>(m_trailers.elementAt(tableTrailer));
        uint32_t prev = 0;
        if (!last || !last->m_dict || !last->m_dict->getDictUint32(*this, "/Prev", prev, log)) {
            log.LogInfo("No /Prev. This was the final trailer.");
            return true;
        }
        log.LogDataUint32("prevTrailerIdx", prev);
        if (prev >= size) return pdfParseError(108, log);
        log.LogInfo("-- Parsing next xref --");
        if (!markSectionVisited(prev, log) || !parseXref(start + prev, trailer, start, end, log))
            return pdfParseError(109, log);
        log.LogInfo("-- Done parsing next xref --");
        if (!trailer) return true;
        // Taken before readTrailer appends, so it is the index of the next table's trailer. If the
        // first table took index 0 and its stream index 1, the next is at 2.
        tableTrailer = m_trailers.getSize();
        if (!readTrailer(trailer, 109, 177, log)) return false;
    }
    return true;
}

// A missing /ID is logged but accepted and leaves both identifiers empty. An entry that is present
// but malformed fails the load.
bool _lvPdf::initFileIds(LogBase& log) {
    LogContextExitor ctx(log, "initFileIds");
    m_fileId1.clear();
    m_fileId2.clear();
    DataBuffer value;
    if (!getTrailerEntryRawData("/ID", value, log)) {
        log.LogError("No /ID in trailer (OK if PDF verison is < 2.0 and the PDF is not encrypted).");
        return true;
    }
    if (value.firstByte() != '[') {
        log.LogError("trailer /ID contains unexpected value.");
        log.LogDataQP2("value", value.getData2(), value.getSize());
        return false;
    }
    // end is the last byte of the value, as the scanners expect.
    const unsigned char* end = value.getData2() + value.getSize() - 1;
    const unsigned char* p = skipWs(value.getData2() + 1, end);
    // Both elements are unescaped strings, literal or hexadecimal.
    const unsigned char* first = p;
    // parseDirectObject moves p past the string, so p - 1 is its last byte. Both strings are
    // located with kCryptNone and only then unescaped from their raw bytes.
    if (p > end || !parseDirectObject(p, end, 0, 0, kCryptNone, nullptr, nullptr, log)) return pdfParseError(3222, log);
    const unsigned char* firstEnd = p - 1;
    p = skipWs(p, end);
    const unsigned char* second = p;
    if (p > end || !parseDirectObject(p, end, 0, 0, kCryptNone, nullptr, nullptr, log)) return pdfParseError(3223, log);
    if (!_lvPdfIndirectObj::unescapePdfString(first, firstEnd, m_fileId1, log)) return pdfParseError(3220, log);
    if (!_lvPdfIndirectObj::unescapePdfString(second, p - 1, m_fileId2, log)) return pdfParseError(3221, log);
    if (*first == '(' || log.m_verboseLogging) {
        log.LogDataHexDb("ID_1", m_fileId1);
        log.LogDataHexDb("ID_2", m_fileId2);
    }
    return true;
}

// ---- Objects ----

void _lvPdf::cacheKey(uint32_t objNum, uint32_t genNum, StringBuffer& key) {
    key.clear();
    key.append(objNum);
    key.appendChar('.');
    key.append(genNum);
}

// On success the cache takes over one reference from the caller. On failure, a null object
// included, the caller still holds it and has to release it.
bool _lvPdf::cachePdfObject(uint32_t objNum, uint32_t genNum, _lvPdfIndirectObj* obj) {
    if (!obj) return false;
    StringBuffer key;
    cacheKey(objNum, genNum, key);
    return m_objectCache.hashInsertSb(key, obj);
}

_lvPdfIndirectObj* _lvPdf::cacheLookupByKey(const StringBuffer& key) {
    RefCountedObject* cached = m_objectCache.hashLookupSb(key);
    if (!cached) return nullptr;
    // Adds a reference for the caller, who must release it; the cache keeps its own.
    cached->incRefCount();
    return static_cast<_lvPdfIndirectObj*>(cached);
}

_lvPdfIndirectObj* _lvPdf::cacheLookupByNum(uint32_t objNum, uint32_t genNum) {
    StringBuffer key;
    cacheKey(objNum, genNum, key);
    return cacheLookupByKey(key);
}

// Returns the object with a reference the caller must release, or null. Reading one object can
// require others, so this function is re-entered, and the two parallel lists hold the numbers now
// being read.
_lvPdfIndirectObj* _lvPdf::fetchPdfObject(uint32_t objNum, uint32_t genNum, LogBase& log) {
    LogContextExitor ctx(log, "fetchPdfObject");
    if (_lvPdfIndirectObj* cached = cacheLookupByNum(objNum, genNum)) return cached;
    // Suppose the entry of object 7 says that it lies in object stream 7. Reading 7 0 then asks
    // for 7 0 again, which is found in the list and refused instead of recursing without end.
    for (int i = 0; i < m_fetchingNums.getSize(); ++i) {
        if (uint32_t(m_fetchingNums.elementAt(i)) == objNum && uint32_t(m_fetchingGens.elementAt(i)) == genNum) {
            log.LogError("The object is needed to read itself.");
            log.LogDataUint32("objNum", objNum);
            log.LogDataUint32("genNum", genNum);
            pdfParseError(8850, log);
            return nullptr;
        }
    }
    m_fetchingNums.append(int(objNum));
    m_fetchingGens.append(int(genNum));
    _lvPdfIndirectObj* obj = fetchUncached(objNum, genNum, log);
    // fetchUncached has returned, found or not, so the pair is removed on both outcomes. A pair
    // left behind would make later fetches of an uncached object fail as self-references.
    m_fetchingNums.pop();
    m_fetchingGens.pop();
    return obj;
}

// Sub-sections are tried in list order and the first that delivers the object wins. A null from
// one is not final: a later sub-section covering the same number gets its turn.
_lvPdfIndirectObj* _lvPdf::fetchUncached(uint32_t objNum, uint32_t genNum, LogBase& log) {
    for (int i = 0; i < m_subSections.getSize(); ++i) {
        _lvPdfXrefSubSection* sub = static_cast<_lvPdfXrefSubSection*>(m_subSections.elementAt(i));
        if (!sub || !sub->covers(objNum)) continue;
        if (_lvPdfIndirectObj* obj = fetchFromXrefSubSection(*sub, objNum, genNum, log)) return obj;
    }
    log.LogError("Did not find object number in cross reference subsections.");
    log.LogDataUint32("objNum", objNum);
    log.LogDataUint32("genNum", genNum);
    return nullptr;
}

// Resolves one entry, whose fields depend on its type. For type 1, m_second is the file offset and
// m_third the generation; for type 2, m_second is the number of the object stream and m_third the
// index in it.
_lvPdfIndirectObj* _lvPdf::fetchFromXrefSubSection(_lvPdfXrefSubSection& sub, uint32_t objNum, uint32_t genNum,
                                                   LogBase& log) {
    LogContextExitor ctx(log, "fetchFromXrefSubSection");
    if (objNum < sub.m_firstObjNum) {
        pdfParseError(9371, log);
        return nullptr;
    }
    if (objNum - sub.m_firstObjNum >= sub.m_count) {
        pdfParseError(9372, log);
        return nullptr;
    }
    if (!sub.m_types) {
        pdfParseError(9373, log);
        return nullptr;
    }
    const uint32_t i = objNum - sub.m_firstObjNum;
    const uint8_t type = sub.m_types[i];
    if (type == 2) {
        const uint32_t stmNum = sub.m_second[i];
        // Object streams have generation 0 by the PDF standard. The fetch goes through the cache,
        // so a cached stream is not read again for its next member.
        _lvPdfObjHolder stream(fetchPdfObject(stmNum, 0, log));
        if (!stream) {
            pdfParseError(8844, log);
            return nullptr;
        }
        if (stream->m_kind != kPdfStream) {
            pdfParseError(8845, log);
            return nullptr;
        }
        if (genNum != 0) {
            pdfParseError(8867, log);
            return nullptr;
        }
        _lvPdfIndirectObj* member = stream->getCompressedObject_noRcInc(*this, sub.m_third[i], log);
        if (!member) {
            pdfParseError(8846, log);
            return nullptr;
        }
        // The index alone is not trusted: the member must carry the number that was asked for.
        if (member->m_objNum != objNum) {
            log.LogError("The object stream holds another object at that index.");
            log.LogDataUint32("objNum", objNum);
            log.LogDataUint32("foundObjNum", member->m_objNum);
            pdfParseError(8847, log);
            return nullptr;
        }
        member->m_flags |= kPdfFlagInObjStm;
        // The member was returned without a reference of its own, and the holder gives up the
        // stream on return. One reference is therefore added for the cache, taken back if the
        // insert fails, and a second for the caller.
        member->incRefCount();
        if (!cachePdfObject(objNum, 0, member)) member->decRefCount();
        member->incRefCount();
        return member;
    }
    // Free entries and other generations end quietly, without an error code, and fetchUncached
    // goes on to the next sub-section.
    if (type != 1 || sub.m_third[i] != genNum) return nullptr;
    const uint32_t offset = sub.m_second[i];
    if (offset >= m_fileImage.getSize()) {
        pdfParseError(8840, log);
        return nullptr;
    }
    // Offset 0 is where the "%PDF-" header stands, so such an entry cannot lead to an object and
    // is reported as missing before parsing is tried.
    if (offset == 0 && m_fileImage.getSize() > 2 && memcmp(fileStart(), "%P", 2) == 0) {
        log.LogDataUint32("objNum", objNum);
        log.LogDataUint32("genNum", genNum);
        log.LogError("Object does not exist in this PDF.");
        return nullptr;
    }
    const unsigned char* p = fileStart() + offset;
    _lvPdfObjHolder obj(parseIndirectObject(p, fileStart(), fileEnd(), log));
    if (!obj) {
        pdfParseError(8841, log);
        return nullptr;
    }
    // The numbers before "obj" must be the ones the entry was found for:
    // anything else is a broken entry, not the object asked for.
    if (obj->m_objNum != objNum || obj->m_genNum != genNum) {
        log.LogError("The object at the cross-reference offset has another number.");
        log.LogDataUint32("objNum", objNum);
        log.LogDataUint32("foundObjNum", obj->m_objNum);
        pdfParseError(8842, log);
        return nullptr;
    }
    // The reference released by the holder becomes the caller's; the one added next belongs to the
    // cache and is taken back if the insert fails.
    _lvPdfIndirectObj* result = obj.release();
    result->incRefCount();
    if (!cachePdfObject(objNum, genNum, result)) result->decRefCount();
    return result;
}

// Finds out the kind of an object without loading it where that is possible: from the cache, from
// the list of cross-reference streams, or by parseObjectType at the file offset. This path caches
// nothing itself.
uint8_t _lvPdf::fetchPdfObjectType(uint32_t objNum, uint32_t genNum, LogBase& log) {
    if (_lvPdfIndirectObj* cached = cacheLookupByNum(objNum, genNum)) {
        const uint8_t kind = cached->m_kind;
        // The lookup added a reference, which has to go back once the kind is copied out.
        cached->decRefCount();
        return kind;
    }
    if (isXrefStreamObject(objNum, genNum)) return kPdfStream;
    for (int i = 0; i < m_subSections.getSize(); ++i) {
        _lvPdfXrefSubSection* sub = static_cast<_lvPdfXrefSubSection*>(m_subSections.elementAt(i));
        if (!sub || !sub->covers(objNum) || !sub->m_types) continue;
        const uint32_t idx = objNum - sub->m_firstObjNum;
        if (sub->m_types[idx] == 2) {
            // A member of an object stream has no file offset to look at, so it is fetched in
            // full. The holder releases it after its kind is read.
            _lvPdfObjHolder obj(genNum == 0 ? fetchPdfObject(objNum, 0, log) : nullptr);
            if (obj) return obj->m_kind;
            continue;
        }
        if (sub->m_types[idx] != 1 || sub->m_third[idx] != genNum) continue;
        if (sub->m_second[idx] >= m_fileImage.getSize()) {
            pdfParseError(18840, log);
            continue;
        }
        const uint8_t kind = parseObjectType(fileStart() + sub->m_second[idx], fileStart(), fileEnd(), log);
        if (kind) return kind;
    }
    pdfParseError(4620, log);
    log.LogError("Did not find object number in cross reference subsections.");
    log.LogDataUint32("objNum", objNum);
    log.LogDataUint32("genNum", genNum);
    return kPdfNothing;
}

// Reads the two numbers from text such as "12 0 R"; the letter itself is not checked. Empty text
// is caught by the test of n, which also keeps p + n - 1 from pointing before the string.
_lvPdfIndirectObj* _lvPdf::fetchObjectByRefStr(const char* ref, LogBase& log) {
    if (!ref) {
        pdfParseError(6861, log);
        return nullptr;
    }
    const unsigned char* p = reinterpret_cast<const unsigned char*>(ref);
    const size_t n = strlen(ref);
    uint32_t num, gen;
    _lvPdfIndirectObj* obj =
        n && scanTwoDecimalNumbers(p, p + n - 1, num, gen) ? fetchPdfObject(num, gen, log) : nullptr;
    if (!obj) pdfParseError(6860, log);
    return obj;
}

// Follows a reference until something else is found and returns that with a reference for the
// caller. An argument that is not a reference gives null, and obj itself is not released.
_lvPdfIndirectObj* _lvPdf::followRefRecursive(_lvPdfIndirectObj* obj, LogBase& log) {
    if (!obj || obj->m_kind != kPdfRef) return nullptr;
    _lvPdfIndirectObj* target = fetchPdfObject(obj->m_refObjNum, obj->m_refGenNum, log);
    // One fetch above and up to 19 here make the 20 hops of kMaxRefHops. On a longer chain the
    // result is still a reference, so callers need to check its kind.
    for (int hop = 1; target && target->m_kind == kPdfRef && hop < kMaxRefHops; ++hop) {
        _lvPdfIndirectObj* next = fetchPdfObject(target->m_refObjNum, target->m_refGenNum, log);
        // Released only after its numbers were used for the next fetch. If that fetch failed,
        // target becomes null and the loop ends.
        target->decRefCount();
        target = next;
    }
    return target;
}

// Takes over the caller's reference in either case: the list keeps it, or it is released here when
// the append fails.
void _lvPdf::addPdfObjectToUpdates(_lvPdfIndirectObj* obj) {
    if (obj && !m_pendingUpdates.appendRefCounted(obj)) obj->decRefCount();
}

// The two lists run in parallel, so a number and its generation share an index.
bool _lvPdf::isXrefStreamObject(uint32_t objNum, uint32_t genNum) const {
    for (int i = 0; i < m_xrefStmObjNums.getSize(); ++i)
        if (uint32_t(m_xrefStmObjNums.elementAt(i)) == objNum && uint32_t(m_xrefStmGenNums.elementAt(i)) == genNum)
            return true;
    return false;
}

// Adds up entries, not distinct objects: a number listed in two sections counts twice.
uint32_t _lvPdf::totalNumXrefObjects() const {
    uint32_t total = 0;
    for (int i = 0; i < m_subSections.getSize(); ++i)
        total += static_cast<_lvPdfXrefSubSection*>(m_subSections.elementAt(i))->m_count;
    return total;
}

// ---- Trailers ----

_lvPdfIndirectObj* _lvPdf::getTrailerIndirectObject(const char* key, LogBase& log) {
    LogContextExitor ctx(log, "getTrailerIndirectObject");
    // Goes from the newest trailer to older ones. If the key is there but yields no object, the
    // search continues, whereas a trailer without a dictionary ends it.
    for (int i = 0; i < m_trailers.getSize(); ++i) {
        _lvPdfIndirectObj* t = static_cast<_lvPdfIndirectObj*>(m_trailers.elementAt(i));
        if (!t || !t->checkCacheDict(*this, log)) {
            pdfParseError(1791, log);
            return nullptr;
        }
        if (!t->m_dict->hasDictKey(key)) continue;
        if (_lvPdfIndirectObj* obj = t->m_dict->getDictIndirectObjRef(*this, key, log)) return obj;
    }
    return nullptr;
}

// Returns the number from the first trailer that holds the key as a reference; direct values are
// passed over. 0 means not found, which is unambiguous because object 0 heads the free list in
// PDF.
uint32_t _lvPdf::getTrailerDictObjNum(const char* key, LogBase& log) {
    LogContextExitor ctx(log, "getTrailerDictObjNum");
    for (int i = 0; i < m_trailers.getSize(); ++i) {
        _lvPdfIndirectObj* t = static_cast<_lvPdfIndirectObj*>(m_trailers.elementAt(i));
        if (!t || !t->m_dict) {
            pdfParseError(1790, log);
            return 0;
        }
        uint32_t num, gen;
        LogNull quiet(log);
        if (t->m_dict->getDictKeyObjectType(key) == kPdfRef &&
            t->m_dict->getDictIndirectObjRefNums(key, num, gen, quiet))
            return num;
    }
    return 0;
}

bool _lvPdf::getTrailerEntryRawData(const char* key, DataBuffer& out, LogBase& log) {
    LogContextExitor ctx(log, "getTrailerEntryRawData");
    for (int i = 0; i < m_trailers.getSize(); ++i) {
        _lvPdfIndirectObj* t = static_cast<_lvPdfIndirectObj*>(m_trailers.elementAt(i));
        if (!t || !t->checkCacheDict(*this, log)) return pdfParseError(1792, log);
        // The newest trailer with the key decides, even when reading its value fails.
        // getTrailerIndirectObject differs here, as it goes on to older trailers.
        if (t->m_dict->hasDictKey(key)) return t->m_dict->getDictRawData(key, out, log);
    }
    return false;
}

// Accepts the entry in both forms, as a direct dictionary or as a reference to one, and fills dict
// with the content.
bool _lvPdf::getTrailerDictionary(const char* key, _lvPdfDict& dict, LogBase& log) {
    LogContextExitor ctx(log, "getTrailerDictionary");
    DataBuffer raw;
    if (!getTrailerEntryRawData(key, raw, log) || raw.getSize() == 0) return false;
    // A reference such as "5 0 R" ends in R, while a direct dictionary ends in ">>", so the last
    // byte tells them apart.
    if (raw.lastByte() == 'R') {
        StringBuffer ref;
        ref.append(raw);
        _lvPdfObjHolder obj(fetchObjectByRefStr(ref.getString(), log));
        if (!obj || !obj->checkCacheDict(*this, log)) return pdfParseError(3224, log);
        // The content is copied because the holder gives up the fetched object when this function
        // returns.
        return dict.copyFromDict(*obj->m_dict, log);
    }
    const unsigned char* p = raw.getData2();
    return dict.parsePdfDict(*this, 0, 0, p, p + raw.getSize() - 1, log);
}
