// The writers every change goes through: an incremental update (the loaded
// file, the pending objects and one new cross-reference section) and the
// whole-file rewrite with one section covering every object; and the two
// cross-reference writers they share.
#include <cstdio>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "core/DataBuffer.h"
#include "core/ExtIntArray.h"
#include "core/ExtPtrArray.h"
#include "core/LogBase.h"
#include "core/StringBuffer.h"
#include "crypto/LumvekRand.h"
#include "pdf/_lvPdf.h"
#include "pdf/_lvPdfChars.h"
#include "pdf/_lvPdfDict.h"
#include "pdf/_lvPdfObject.h"
#include "pdf/_lvPdfXrefSection.h"

using namespace lvpdf;

namespace {

_lvXrefRewriteEntry* entryAt(ExtPtrArray& sorted, uint32_t i) {
    return static_cast<_lvXrefRewriteEntry*>(sorted.elementAt(int(i)));
}

// Pointers to the entries, sorted by object number.
void sortEntries(_lvXrefRewriteEntry* entries, uint32_t count, ExtPtrArray& sorted) {
    for (uint32_t i = 0; i < count; ++i) sorted.appendObject(&entries[i]);
    if (count) sorted.sortExtArray(0, entries[0]);
}

// Bytes a field needs for the largest value it holds: 1 to 4.
unsigned fieldWidth(uint32_t largest) {
    if (largest <= 0xFF) return 1;
    if (largest <= 0xFFFF) return 2;
    if (largest <= 0xFFFFFF) return 3;
    return 4;
}

void appendBigEndian(uint32_t v, unsigned width, DataBuffer& out) {
    for (unsigned i = width; i-- > 0;) out.appendChar(static_cast<char>((v >> (8 * i)) & 0xFF));
}

void appendStartXref(uint32_t offset, DataBuffer& out) {
    char text[48];
    snprintf(text, sizeof text, "startxref\r\n%u\r\n%%%%EOF\r\n", offset);
    out.appendStr(text);
}

}  // namespace

// ---- Entries ----

int _lvXrefRewriteEntry::qsortCompare(int, const void* a, const void* b) {
    if (!a || !b) return 0;
    const LumvekObject* x = *static_cast<LumvekObject* const*>(a);
    const LumvekObject* y = *static_cast<LumvekObject* const*>(b);
    if (!x || !y) return 0;
    const uint32_t nx = static_cast<const _lvXrefRewriteEntry*>(x)->m_objNum;
    const uint32_t ny = static_cast<const _lvXrefRewriteEntry*>(y)->m_objNum;
    return nx < ny ? -1 : nx > ny ? 1 : 0;
}

void _lvXrefRewriteEntry::calculateSubSectionsForStd(ExtPtrArray& sorted, uint32_t count, ExtIntArray& firsts,
                                                     ExtIntArray& lengths) {
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t num = entryAt(sorted, i)->m_objNum;
        const int last = firsts.getSize() - 1;
        if (last >= 0 && uint32_t(firsts.elementAt(last)) + uint32_t(lengths.elementAt(last)) == num) {
            lengths.addToValue(last, 1);
        } else {
            firsts.append(int(num));
            lengths.append(1);
        }
    }
}

void _lvXrefRewriteEntry::calculateSubSections(ExtPtrArray& sorted, uint32_t count, StringBuffer& out) {
    ExtIntArray firsts, lengths;
    calculateSubSectionsForStd(sorted, count, firsts, lengths);
    out.appendChar('[');
    for (int i = 0; i < firsts.getSize(); ++i) {
        if (i) out.appendChar(' ');
        out.append(uint32_t(firsts.elementAt(i)));
        out.appendChar(' ');
        out.append(uint32_t(lengths.elementAt(i)));
    }
    out.appendChar(']');
}

void _lvXrefRewriteEntry::logConsolidatedXref(ExtPtrArray& sorted, uint32_t count, LogBase& log) {
    LogContextExitor ctx(log, "consolidatedXref");
    for (uint32_t i = 0; i < count; ++i) {
        const _lvXrefRewriteEntry* e = entryAt(sorted, i);
        if (!e) break;
        char line[96];
        if (e->m_type == 'c')
            snprintf(line, sizeof line, "c %u objstm=%u index=%u", e->m_objNum, e->m_offset, unsigned(e->m_genNum));
        else if (e->m_type == 'f')
            snprintf(line, sizeof line, "f %u gen=%u, next=%u", e->m_objNum, unsigned(e->m_genNum), e->m_offset);
        else
            snprintf(line, sizeof line, "%c %u gen=%u offset=%u", e->m_type, e->m_objNum, unsigned(e->m_genNum),
                     e->m_offset);
        log.LogData("entry", line);
    }
}

// ---- Shared checks ----

bool _lvPdf::checkCanWrite(LogBase& log) const {
    const bool encrypted = m_encryptDictObjNum != 0 || m_readCrypt.m_inEffect;
    if (encrypted && !(m_writeCrypt.m_inEffect && m_writeCrypt.m_keyValid && m_writeCrypt.m_fileKey.getSize())) {
        log.LogError("The document is encrypted and its key is not known: new objects cannot be encrypted.");
        return false;
    }
    return true;
}

// The trailer of the new section: a copy of the newest trailer with /Size,
// /Prev and, in a table, the second file identifier renewed.
static _lvPdfIndirectObj* newTrailerCopy(_lvPdf& pdf, int mode, int copyCode, int prevCode, int updateCode,
                                         int removeCode, LogBase& log) {
    _lvPdfIndirectObj* newest = static_cast<_lvPdfIndirectObj*>(pdf.m_trailers.elementAt(0));
    if (!newest) {
        log.LogError("No trailer");
        return nullptr;
    }
    _lvPdfObjHolder copy(newest->makePdfObjectCopy(pdf, log));
    if (!copy) {
        _lvPdf::pdfParseError(copyCode, log);
        return nullptr;
    }
    if (!copy->checkCacheDict(pdf, log) || !copy->m_dict) {
        _lvPdf::pdfParseError(17601, log);
        return nullptr;
    }
    _lvPdfDict& d = *copy->m_dict;
    d.addOrUpdateKeyValueUint32("/Size", pdf.m_lastObjNum + 1, log, false);
    if (mode == 1) {
        if (pdf.m_subSections.getSize() == 0) {
            _lvPdf::pdfParseError(prevCode, log);
            return nullptr;
        }
        if (!d.addOrUpdateKeyValueUint32("/Prev", pdf.m_startXrefOffset, log, false)) {
            _lvPdf::pdfParseError(updateCode, log);
            return nullptr;
        }
    } else if (mode == 2 && d.hasDictKey("/Prev") && !d.removeKey("/Prev")) {
        _lvPdf::pdfParseError(removeCode, log);
        return nullptr;
    }
    // The stream a hybrid trailer names belongs to the section it came
    // from; naming it again would read it twice.
    d.removeKey("/XRefStm");
    return copy.release();
}

// ---- Cross-reference writers ----

bool _lvPdf::writeXrefStandard(int mode, ExtPtrArray& sorted, uint32_t count, DataBuffer& out, LogBase& log) {
    LogContextExitor ctx(log, "writeXrefStandard");
    if (count == 0) {
        log.LogError("No object entries");
        return false;
    }
    _lvPdfObjHolder trailer(newTrailerCopy(*this, mode, 17600, 17603, 17604, 17602, log));
    if (!trailer) return false;
    out.appendStr("xref\r");
    ExtIntArray firsts, lengths;
    _lvXrefRewriteEntry::calculateSubSectionsForStd(sorted, count, firsts, lengths);
    const bool freeEntry = mode == 1 && log.m_uncommonOptions.containsSubstring("AddXRefFreeEntry");
    static const char kFree[] = "0000000000 65535 f\r\n";
    uint32_t next = 0;
    char line[40];
    for (int run = 0; run < firsts.getSize(); ++run) {
        const uint32_t first = uint32_t(firsts.elementAt(run)), len = uint32_t(lengths.elementAt(run));
        if (run == 0 && freeEntry && first > 1) {
            out.appendStr("0 1\r");
            out.appendStr(kFree);
        }
        if (run == 0 && freeEntry && first == 1) {
            snprintf(line, sizeof line, "0 %u\r", len + 1);
            out.appendStr(line);
            out.appendStr(kFree);
        } else {
            snprintf(line, sizeof line, "%u %u\r", first, len);
            out.appendStr(line);
        }
        for (uint32_t i = 0; i < len; ++i, ++next) {
            const _lvXrefRewriteEntry* e = entryAt(sorted, next);
            if (e->m_type != 'n' && e->m_type != 'f') {
                log.LogError("Invalid entry type in standard cross reference section.");
                return false;
            }
            snprintf(line, sizeof line, "%010u %05u %c\r\n", e->m_offset, unsigned(e->m_genNum), e->m_type);
            out.appendStr(line);
        }
    }
    out.appendStr("trailer\r");
    _lvPdfDict& d = *trailer->m_dict;
    // A fresh second identifier marks the new revision; the first stays, as
    // the encryption key depends on it.
    StringBuffer id;
    if (d.getDictRawText("/ID", id, log)) {
        const char* open = strchr(id.getString(), '<');
        open = open ? strchr(open + 1, '<') : nullptr;
        const char* close = open ? strchr(open + 1, '>') : nullptr;
        if (close) {
            const uint32_t digits = uint32_t(close - open - 1);
            DataBuffer fresh;
            StringBuffer hex;
            if (LumvekRand::randomBytes(digits / 2, fresh)) fresh.encodeDB("hex", hex);
            hex.toUpperCase();
            while (hex.getSize() < digits) hex.appendChar('0');
            StringBuffer renewed;
            renewed.appendN(id.getString(), uint32_t(open + 1 - id.getString()));
            renewed.append(hex);
            renewed.append(close);
            d.addOrUpdateKeyValueStr("/ID", renewed.getString());
        }
    }
    if (!trailer->writeToDb(*this, out, false, true, log)) return pdfParseError(17605, log);
    return true;
}

bool _lvPdf::writeXrefStmObj(int mode, ExtPtrArray& sorted, uint32_t count, uint32_t objNum, uint32_t genNum,
                             DataBuffer& out, LogBase& log) {
    LogContextExitor ctx(log, "writeXrefStmObj");
    if (count == 0) {
        log.LogError("No object entries");
        return false;
    }
    if (m_trailers.getSize() == 0) {
        log.LogError("No trailer");
        return false;
    }
    _lvPdfObjHolder holder(newTrailerCopy(*this, mode, 17700, 17603, 17704, 17702, log));
    if (!holder) return false;
    _lvPdfIndirectObj3* stm = static_cast<_lvPdfIndirectObj3*>(holder.get());
    if (stm->m_kind != kPdfDict && stm->m_kind != kPdfStream) return pdfParseError(17721, log);
    stm->m_kind = kPdfStream;
    stm->m_objNum = objNum;
    stm->m_genNum = uint16_t(genNum);
    stm->m_encryptOnWrite = false;
    _lvPdfDict& d = *stm->m_dict;
    if (!d.addOrUpdateKeyValueStr("/Type", "/XRef")) return pdfParseError(2351, log);
    StringBuffer index;
    _lvXrefRewriteEntry::calculateSubSections(sorted, count, index);
    d.removeKey("/Index");
    if (!d.addOrUpdateKeyValueStr("/Index", index.getString())) return pdfParseError(2352, log);
    // The widths fit the largest values written, this stream's own offset
    // and any generation or index among them.
    uint32_t largestSecond = out.getSize(), largestThird = m_largestThirdField;
    for (uint32_t i = 0; i < count; ++i) {
        const _lvXrefRewriteEntry* e = entryAt(sorted, i);
        if (e->m_offset > largestSecond) largestSecond = e->m_offset;
        if (e->m_genNum > largestThird) largestThird = e->m_genNum;
    }
    const unsigned w2 = fieldWidth(largestSecond) < 2 ? 2 : fieldWidth(largestSecond);
    const unsigned w3 = fieldWidth(largestThird);
    char w[32];
    snprintf(w, sizeof w, "[1 %u %u]", w2, w3);
    if (!d.addOrUpdateKeyValueStr("/W", w)) return pdfParseError(2354, log);
    d.addOrUpdateKeyValueStr("/Filter", "/FlateDecode");
    d.removeKey("/DecodeParms");
    d.addOrUpdateKeyValueUint32("/Length", 0, log, false);
    DataBuffer& data = stm->m_value;
    data.clear();
    if (!data.ensureBuffer(count * (1 + w2 + w3))) return pdfParseError(17722, log);
    for (uint32_t i = 0; i < count; ++i) {
        const _lvXrefRewriteEntry* e = entryAt(sorted, i);
        data.appendChar(e->m_type == 'c' ? 2 : e->m_type == 'n' ? 1 : 0);
        appendBigEndian(e->m_offset, w2, data);
        appendBigEndian(e->m_genNum, w3, data);
    }
    if (!stm->writeToDb(*this, out, false, false, log)) return pdfParseError(17723, log);
    return true;
}

// ---- Incremental update ----

bool _lvPdf::writeOriginalWithUpdates(DataBuffer& out, _lvXrefRewriteEntry* entries, uint32_t count, LogBase& log) {
    LogContextExitor ctx(log, "writeOriginalWithUpdates");
    out.clear();
    if (m_fileImage.getSize() <= 9) {
        log.LogError("Original PDF too small to be valid PDF.");
        return false;
    }
    if (!checkCanWrite(log)) return false;
    // The loaded bytes stay as they were, the header too: an update is only
    // appended, and the catalog's /Version carries a newer version.
    if (!out.append(m_fileImage)) return pdfParseError(18000, log);
    // The image ends in the zero the loader added.
    if (out.lastByte() == 0) out.shorten(1);
    if (out.lastByte() != '\n' && out.lastByte() != '\r') out.appendChar('\r');

    const uint32_t pending = uint32_t(m_pendingUpdates.getSize());
    // The new section is of the newest section's kind: that is the one a
    // reader meets first, and a table cannot follow a stream-only reader.
    const bool stream = m_newestXrefKind == 2;
    if (count != pending + (stream ? 1 : 0)) return pdfParseError(18002, log);
    for (uint32_t i = 0; i < pending; ++i) {
        _lvPdfIndirectObj* obj = static_cast<_lvPdfIndirectObj*>(m_pendingUpdates.elementAt(int(i)));
        entries[i].m_type = 'n';
        entries[i].m_objNum = obj->m_objNum;
        entries[i].m_genNum = obj->m_genNum;
        entries[i].m_offset = out.getSize();
        if (!obj->writeToDb(*this, out, true, false, log)) return pdfParseError(18001, log);
    }
    uint32_t xrefNum = 0;
    if (stream) {
        xrefNum = ++m_lastObjNum;
        entries[pending].m_type = 'n';
        entries[pending].m_objNum = xrefNum;
        entries[pending].m_genNum = 0;
        entries[pending].m_offset = out.getSize();
    }
    ExtPtrArray sorted;
    sortEntries(entries, count, sorted);
    const uint32_t sectionOffset = out.getSize();
    if (stream) {
        if (!writeXrefStmObj(1, sorted, count, xrefNum, 0, out, log)) {
            log.LogError("Failed to write consolidated xref stream object.");
            return false;
        }
    } else if (!writeXrefStandard(1, sorted, count, out, log)) {
        log.LogError("Failed to write consolidated standard xref.");
        return false;
    }
    appendStartXref(sectionOffset, out);
    return true;
}

// ---- Whole-file rewrite ----

// The end of the indirect object at offset (just past its "endobj"), when
// it is the object (num, gen); 0 otherwise.
static uint32_t indirectObjectEnd(_lvPdf& pdf, uint32_t offset, uint32_t num, uint32_t gen, LogBase& log) {
    const unsigned char* start = pdf.fileStart();
    const unsigned char* p = start + offset;
    LogNull quiet(log);
    _lvPdfObjHolder obj(pdf.parseIndirectObject(p, start, pdf.fileEnd(), quiet));
    if (!obj || obj->m_objNum != num || obj->m_genNum != gen) return 0;
    while (p > start + offset && (isWhite(p[-1]) || p[-1] == 0)) --p;
    return uint32_t(p - start);
}

bool _lvPdf::writeWithConsolidatedXref(int kind, DataBuffer& out, LogBase& log) {
    LogContextExitor ctx(log, "writeWithConsolidatedXref");
    return consolidatedRewrite(kind, false, out, log);
}

bool _lvPdf::writeOptimizedWithConsolidatedXref(int kind, DataBuffer& out, LogBase& log) {
    LogContextExitor ctx(log, "writeOptimizedWithConsolidatedXref");
    return consolidatedRewrite(kind, true, out, log);
}

bool _lvPdf::consolidatedRewrite(int kind, bool optimized, DataBuffer& out, LogBase& log) {
    out.clear();
    if (!checkCanWrite(log)) return false;
    // A table cannot describe objects kept in object streams.
    bool compressed = false;
    for (int s = 0; s < m_subSections.getSize() && !compressed; ++s) {
        const _lvPdfXrefSubSection* sub = static_cast<_lvPdfXrefSubSection*>(m_subSections.elementAt(s));
        for (uint32_t i = 0; sub->m_types && i < sub->m_count && !compressed; ++i) compressed = sub->m_types[i] == 2;
    }
    if (kind == 0) kind = m_newestXrefKind;
    if (kind == 1 && (compressed || m_xrefKind == 2 || m_newestXrefKind == 2)) kind = 2;
    if (kind != 1) kind = 2;

    // The optimised form leaves the pending objects out.
    const uint32_t pending = optimized ? 0 : uint32_t(m_pendingUpdates.getSize());
    const uint32_t loaded = totalNumXrefObjects();
    const uint32_t allocated = loaded + (optimized ? loaded / 90 : pending) + 10;
    if (optimized && log.m_verboseLogging) log.LogDataUint32("totalNumObjectsEstimate", allocated);
    std::vector<_lvXrefRewriteEntry> entries(allocated);
    uint32_t used = 0;
    auto next = [&]() -> _lvXrefRewriteEntry* {
        if (used == allocated) {
            log.LogError("Not enough xref rewrite entries allocated.");
            return nullptr;
        }
        return &entries[used++];
    };

    unsigned major = m_pdfMajorVersion, minor = m_pdfMinorVersion;
    if (major == 1 && minor < 6) minor = 6;
    char header[32];
    snprintf(header, sizeof header, "%%PDF-%u.%u\r%%\xE2\xE3\xCF\xD3\r\n", major, minor);
    out.appendStr(header);

    std::unordered_map<uint32_t, char> placed;
    uint32_t largest = 0;
    for (uint32_t i = 0; i < pending; ++i) {
        _lvPdfIndirectObj* obj = static_cast<_lvPdfIndirectObj*>(m_pendingUpdates.elementAt(int(i)));
        _lvXrefRewriteEntry* e = next();
        if (!e) return false;
        e->m_type = 'n';
        e->m_objNum = obj->m_objNum;
        e->m_genNum = obj->m_genNum;
        e->m_offset = out.getSize();
        placed[obj->m_objNum] = 'n';
        if (obj->m_objNum > largest) largest = obj->m_objNum;
        if (!obj->writeToDb(*this, out, true, false, log)) return pdfParseError(185101, log);
    }

    const uint32_t size = fileSize();
    for (int s = 0; s < m_subSections.getSize(); ++s) {
        const _lvPdfXrefSubSection* sub = static_cast<_lvPdfXrefSubSection*>(m_subSections.elementAt(s));
        for (uint32_t i = 0; sub->m_types && i < sub->m_count; ++i) {
            const uint32_t num = sub->m_firstObjNum + i;
            if (placed.count(num)) continue;  // a newer definition stands
            if (num > largest) largest = num;
            const uint8_t type = sub->m_types[i];
            if (type == 0) {
                placed[num] = 'f';
                _lvXrefRewriteEntry* e = next();
                if (!e) return false;
                e->m_type = 'f';
                e->m_objNum = num;
                e->m_genNum = sub->m_third[i];
                e->m_offset = sub->m_second[i];
                continue;
            }
            if (type == 2) {
                placed[num] = 'c';
                const uint32_t stm = sub->m_second[i];
                auto it = placed.find(stm);
                if (it != placed.end() && it->second == 'f') continue;  // its stream is gone
                _lvXrefRewriteEntry* e = next();
                if (!e) return false;
                e->m_type = 'c';
                e->m_objNum = num;
                e->m_genNum = sub->m_third[i];
                e->m_offset = stm;
                continue;
            }
            placed[num] = 'n';
            const uint32_t gen = sub->m_third[i];
            if (isXrefStreamObject(num, gen)) continue;
            const uint32_t offset = sub->m_second[i];
            if (offset >= size) {
                log.LogError("PDF object offset out of range");
                log.LogDataUint32("objectId", num);
                return false;
            }
            _lvXrefRewriteEntry* e = next();
            if (!e) return false;
            e->m_objNum = num;
            e->m_genNum = uint16_t(gen);
            // Copied to its parsed end: a stream's data may hold the word
            // "endobj" anywhere.
            const uint32_t end = offset ? indirectObjectEnd(*this, offset, num, gen, log) : 0;
            if (!end && optimized) {
                log.LogError("Failed to fetch PDF object when writing optimized..");
                log.LogDataUint32("objectId", num);
                return false;
            }
            if (!end) {
                log.LogInfo("The object cannot be read: its entry is written free.");
                log.LogDataUint32("objectId", num);
                e->m_type = 'f';
                e->m_offset = 0;
                continue;
            }
            e->m_type = 'n';
            e->m_offset = out.getSize();
            if (!out.append(fileStart() + offset, end - offset) || !out.appendChar('\r'))
                return pdfParseError(185102, log);
        }
    }

    uint32_t xrefNum = 0;
    if (kind == 2) {
        xrefNum = largest + 1;
        if (m_lastObjNum < xrefNum) m_lastObjNum = xrefNum;
        _lvXrefRewriteEntry* e = next();
        if (!e) return false;
        e->m_type = 'n';
        e->m_objNum = xrefNum;
        e->m_offset = out.getSize();
    }
    if (m_lastObjNum < largest) m_lastObjNum = largest;
    ExtPtrArray sorted;
    sortEntries(entries.data(), used, sorted);
    const uint32_t sectionOffset = out.getSize();
    if (kind == 2) {
        if (!writeXrefStmObj(2, sorted, used, xrefNum, 0, out, log)) {
            log.LogError("Failed to write consolidated xref stream object.");
            return false;
        }
    } else if (!writeXrefStandard(2, sorted, used, out, log)) {
        log.LogError("Failed to write consolidated standard xref.");
        return false;
    }
    appendStartXref(sectionOffset, out);
    return true;
}

bool _lvPdf::examinePageFonts(_lvPdfIndirectObj& page, LogBase& log) {
    LogContextExitor ctx(log, "examinePageFonts");
    if (!page.checkCacheDict(*this, log) || !page.m_dict) return pdfParseError(58200, log);
    _lvPdfDict resources, fonts;
    LogNull quiet(log);
    if (!page.m_dict->getSubDictionary(*this, "/Resources", resources, quiet) ||
        !resources.getSubDictionary(*this, "/Font", fonts, quiet))
        return true;
    fonts.logDict("font_dictionaries", log);
    for (int i = 0; i < fonts.numEntries(); ++i) {
        _lvPdfObjHolder font(fonts.getDictEntryObj(*this, i, true, log));
        if (!font) continue;
        if (font->m_kind == kPdfDict) {
            font->logPdfObject_new(*this, "font", log);
        } else {
            log.LogError("Font object is not a dictionary.");
            font->logPdfObject_new(*this, "fontObj", log);
        }
    }
    return true;
}
