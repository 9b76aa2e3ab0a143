// Cross-reference sections: classic tables and cross-reference streams,
// read into sub-sections of the engine.
#include "pdf/_lvPdfXrefSection.h"

#include <cstring>
#include <new>

#include "core/ExtIntArray.h"
#include "core/LogBase.h"
#include "core/StringBuffer.h"
#include "pdf/_lvPdf.h"
#include "pdf/_lvPdfChars.h"
#include "pdf/_lvPdfDict.h"
#include "pdf/_lvPdfObject.h"

using namespace lvpdf;

namespace {

// The shortest classic entry: "0 0 n" and one separator. A count that
// needs more bytes than are left cannot be real, and is refused before
// anything is reserved for it.
constexpr uint32_t kMinTableEntry = 6;
// Stream chains longer than this are refused.
constexpr int kMaxStreamLinks = 50;

// Reads n bytes with the most significant first, so the bytes 01 0A give 1 * 256 + 10 = 266. Zero
// bytes give 0, which is how a field of width 0 reads. n must not exceed 4, or the leading bytes
// are shifted out of the 32-bit value; parseXrefStream checks its widths for this.
uint32_t uintFromBytes(const unsigned char* p, unsigned n) {
    uint32_t v = 0;
    for (unsigned i = 0; i < n; ++i) v = v << 8 | p[i];
    return v;
}

// Skips whitespace and comments inside a table; a code when the end comes
// first.
bool skipInTable(const unsigned char*& p, const unsigned char* end, int code, int commentCode, LogBase& log) {
    // end is the last readable byte, not one past it, so p == end still leaves a byte to look at
    // and p > end means the data is used up.
    while (p <= end) {
        if (isWhite(*p)) {
            ++p;
        } else if (*p == '%') {
            while (p <= end && *p != '\n' && *p != '\r') ++p;
            // A comment that runs through the last byte gets its own code, so the log tells it
            // from a table that stops in plain whitespace.
            if (p > end) return _lvPdf::pdfParseError(commentCode, log);
        } else {
            return true;
        }
    }
    return _lvPdf::pdfParseError(code, log);
}

}  // namespace

bool _lvPdfXrefSubSection::initPdfSection(uint32_t sectionOffset, uint32_t count, uint32_t firstObjNum) {
    clear();
    if (count) {
        // The trailing parentheses zero the arrays. Type 0 is a free entry, so entries that the
        // parser has not filled, or does not reach because of an error, read as free. With count 0
        // the pointers stay null.
        m_types = new (std::nothrow) uint8_t[count]();
        m_second = new (std::nothrow) uint32_t[count]();
        m_third = new (std::nothrow) uint16_t[count]();
        if (!m_types || !m_second || !m_third) {
            // One allocation may have succeeded while another failed; clear() releases whichever
            // exist, since delete[] accepts null.
            clear();
            return false;
        }
    }
    m_sectionOffset = sectionOffset;
    m_count = count;
    m_firstObjNum = firstObjNum;
    return true;
}

void _lvPdfXrefSubSection::clear() {
    delete[] m_types;
    delete[] m_second;
    delete[] m_third;
    // The nulls let the destructor run clear() again after an explicit call without a double
    // delete, and with m_count 0 covers() answers false for every number.
    m_types = nullptr;
    m_second = nullptr;
    m_third = nullptr;
    m_sectionOffset = m_count = m_firstObjNum = 0;
}

void _lvPdfXrefSubSection::logSubSectionObjects(_lvPdf& pdf, LogBase& log) {
    for (uint32_t i = 0; i < m_count; ++i) {
        if (!m_types[i]) continue;
        const uint32_t num = m_firstObjNum + i;
        // For type 2 the third field is an index inside the object stream, not a generation.
        // Objects held in object streams have generation 0, so 0 is passed for them.
        _lvPdfObjHolder obj(pdf.fetchPdfObject(num, m_types[i] == 2 ? 0 : m_third[i], log));
        if (!obj) {
            log.LogError("Failed to fetch object");
            log.LogDataUint32("objNum", num);
            continue;
        }
        log.LogDataUint32(m_types[i] == 1 ? "offset" : "compressed_objNum", m_second[i]);
        obj->logPdfObject_new(pdf, "obj", log);
    }
}

// Adds a zeroed sub-section to m_subSections and returns it for the caller to fill. Once in the
// list it stays there, even when the caller then fails on one of its entries. A null result has
// already been logged.
_lvPdfXrefSubSection* _lvPdf::addSubSection(uint32_t sectionOffset, uint32_t count, uint32_t first, LogBase& log) {
    _lvPdfXrefSubSection* sub = new (std::nothrow) _lvPdfXrefSubSection();
    if (!sub || !sub->initPdfSection(sectionOffset, count, first) || !m_subSections.appendObject(sub)) {
        delete sub;
        pdfParseError(9117, log);
        return nullptr;
    }
    // First 10 and count 5 give 14 as the highest number. Without the test on count, an empty
    // sub-section starting at 0 would wrap round to 4294967295. Both parsers check beforehand that
    // first + count fits 32 bits.
    if (count && first + (count - 1) > m_highestObjNum) {
        m_highestObjNum = first + (count - 1);
        if (m_highestObjNum > m_lastObjNum) m_lastObjNum = m_highestObjNum;
    }
    return sub;
}

// Reads sub-sections one after another, a header of first number and count followed by that many
// entries. It ends at the trailer keyword, with trailer pointing to it, or where no further pair
// of numbers follows, with trailer left as the caller set it. p must stand on the xref keyword,
// which p + 4 steps over.
bool _lvPdf::parseXrefTable(const unsigned char* p, uint32_t sectionOffset, const unsigned char*& trailer,
                            const unsigned char* end, LogBase& log) {
    if (log.m_verboseLogging) log.LogInfo("This xref section is a standard cross reference section...");
    m_xrefKind = 1;
    p = skipWs(p + 4, end);
    if (p > end) return pdfParseError(250, log);
    for (int read = 0;; ++read) {
        LogContextExitor ctx(log, "subsection");
        // Seven bytes are compared; as end is inclusive, end - p >= 6 is what guarantees that they
        // are there.
        if (end - p >= 6 && memcmp(p, "trailer", 7) == 0) {
            trailer = p;
            log.LogInfo("xref finished, at trailer...");
            return true;
        }
        // Before the first sub-section a missing header is an error; after it, the section simply
        // ends here.
        if (!verifyTwoDecimalNumbers(p, end)) return read ? true : pdfParseError(201, log);
        uint32_t first, count;
        if (!scanTwoDecimalNumbers(p, end, first, count)) return pdfParseError(202, log);
        log.LogDataUint32("firstObjNum", first);
        log.LogDataUint32("numObjects", count);
        // The scan above did not move p, so both header numbers are stepped over here to reach the
        // first entry.
        p = skipDecimalDigits(p, end);
        if (p > end) return pdfParseError(251, log);
        p = skipWs(p, end);
        if (p > end) return pdfParseError(252, log);
        p = skipDecimalDigits(p, end);
        if (p > end) return pdfParseError(253, log);
        p = skipWs(p, end);
        if (p > end) return pdfParseError(254, log);
        // With 600 bytes left, at most 100 entries are accepted. The second test keeps first +
        // count from wrapping, which addSubSection relies on.
        if (count > uint32_t(end - p + 1) / kMinTableEntry || first > UINT32_MAX - count) {
            log.LogError("The sub-section's count does not fit the file.");
            return pdfParseError(206, log);
        }
        _lvPdfXrefSubSection* sub = addSubSection(sectionOffset, count, first, log);
        if (!sub) return false;
        for (uint32_t i = 0; i < count; ++i) {
            uint32_t second, gen;
            p = scanTwoDecimalNumbers(p, end, second, gen);
            if (!p) return pdfParseError(203, log);
            if (!skipInTable(p, end, 2580, 2581, log)) return false;
            if (p > end) return pdfParseError(258, log);
            if (*p != 'n' && *p != 'f') return pdfParseError(205, log);
            uint8_t type = *p == 'n' ? 1 : 0;
            // An in-use entry with offset 0 and generation 65536 is taken as a free one with
            // generation 65535. Left alone, 65536 would become 0 in the 16-bit third field.
            if (type == 1 && second == 0 && gen == 65536) {
                type = 0;
                gen = 65535;
            }
            if (gen > m_largestThirdField) m_largestThirdField = gen;
            sub->m_types[i] = type;
            sub->m_second[i] = second;
            sub->m_third[i] = uint16_t(gen);
            ++p;
            // The data may end right after the type letter of the last entry. In the other cases
            // something besides whitespace and comments has to follow.
            if (i + 1 < count || p <= end) {
                if (!skipInTable(p, end, 2582, 2583, log)) return false;
                if (p > end) return pdfParseError(259, log);
            }
        }
    }
}

// Follows a chain of cross-reference streams by looping over /Prev instead of recursing. A pass
// checks the object at p, decodes it, turns its entries into sub-sections and keeps the object as
// a trailer. Sub-sections added before an error stay in m_subSections.
bool _lvPdf::parseXrefStream(const unsigned char* p, const unsigned char* end, LogBase& log) {
    const unsigned char* fileStart = m_fileImage.getData2();
    for (int links = 0;; ++links) {
        if (!verifyTwoDecimalNumbers(p, end)) {
            logRawPdfBytesQP("pdf_data", p, end - p > 32 ? p + 32 : end + 1, 32, log);
            log.LogError("Expected to find 2 decimal numbers at the above pdf_data.");
            return pdfParseError(2857, log);
        }
        if (log.m_verboseLogging) log.LogInfo("This xref section is a cross reference stream object...");
        m_xrefKind = 2;
        const uint32_t sectionOffset = uint32_t(p - fileStart);
        uint32_t num, gen;
        if (!scanTwoDecimalNumbers(p, end, num, gen)) return pdfParseError(2861, log);
        m_xrefStmObjNums.append(int(num));
        m_xrefStmGenNums.append(int(gen));
        const unsigned char* q = p;
        _lvPdfObjHolder holder(parseIndirectObject(q, fileStart, end, log));
        if (!holder) return pdfParseError(2840, log);
        _lvPdfIndirectObj* obj = holder.get();
        if (obj->m_kind != kPdfStream || !obj->checkCacheDict(*this, log)) return pdfParseError(2843, log);
        StringBuffer type;
        if (obj->m_dict->getDictKeyObjectType("/Type") != kPdfName) return pdfParseError(2845, log);
        obj->m_dict->getDictNameValue(*this, "/Type", type, log);
        if (!type.equals("/XRef")) return pdfParseError(2846, log);
        obj->m_flags |= kPdfFlagTrailer;

        ExtIntArray w, index;
        uint32_t size = 0;
        if (obj->m_dict->getDictKeyObjectType("/W") != kPdfArray ||
            !obj->m_dict->getDictArrayIntValues(*this, "/W", w, log) || w.getSize() < 3)
            return pdfParseError(2847, log);
        if (!obj->m_dict->getDictUint32(*this, "/Size", size, log)) return pdfParseError(2853, log);
        if (obj->m_dict->hasDictKey("/Index")) obj->m_dict->getDictArrayIntValues(*this, "/Index", index, log);
        // Without a usable /Index the stream covers the numbers from 0 up to /Size, so a /Size of
        // 50 gives the single pair 0, 50.
        if (index.getSize() < 2) {
            index.clear();
            index.append(0);
            index.append(int(size));
        }
        unsigned widths[3];
        for (int i = 0; i < 3; ++i) {
            // Fields wider than four bytes cannot hold a 32-bit offset.
            if (w.elementAt(i) < 0 || w.elementAt(i) > 4) return pdfParseError(2847, log);
            widths[i] = unsigned(w.elementAt(i));
        }
        DataBuffer data;
        {
            const unsigned char* bytes = nullptr;
            uint32_t len = 0;
            if (!obj->getDecodedStreamData(*this, num, gen, true, true, data, &bytes, &len, log))
                return pdfParseError(2854, log);
            // The decoded bytes may lie outside data; they are then copied in, so that the loop
            // below reads from one buffer.
            if (bytes != data.getData2()) data.append(bytes, len);
        }
        const uint32_t width = widths[0] + widths[1] + widths[2];
        const unsigned char* entry = data.getData2();
        uint32_t left = data.getSize();
        // An /Index of 0 3 10 2 describes objects 0 to 2 and then 10 to 11, with their entries
        // back to back in the data. An odd value at the end is ignored. The test on width also
        // keeps the divisions below from dividing by zero.
        for (int pair = 0; pair + 1 < index.getSize() && width && left >= width; pair += 2) {
            LogContextExitor ctx(log, "xref_subsection");
            const int firstIdx = index.elementAt(pair), countIdx = index.elementAt(pair + 1);
            if (firstIdx < 0 || countIdx < 0 || uint32_t(firstIdx) > UINT32_MAX - uint32_t(countIdx))
                return pdfParseError(2862, log);
            const uint32_t first = uint32_t(firstIdx), count = uint32_t(countIdx);
            // Only the entries the data holds are kept, so a count cannot
            // reserve more than the data's size.
            const uint32_t stored = count < left / width ? count : left / width;
            _lvPdfXrefSubSection* sub = addSubSection(sectionOffset, stored, first, log);
            if (!sub) return false;
            for (uint32_t i = 0; i < stored; ++i, entry += width, left -= width) {
                // A first field of width 0 means that the type is left out and is 1. With widths 1
                // 2 1, the entry 01 01 0A 00 gives type 1, offset 266 and generation 0.
                const uint32_t t = widths[0] ? uintFromBytes(entry, widths[0]) : 1;
                if (t > 2) {
                    log.LogDataUint32("entryType", t);
                    return pdfParseError(9118, log);
                }
                const uint32_t third = uintFromBytes(entry + widths[0] + widths[1], widths[2]);
                if (third > m_largestThirdField) m_largestThirdField = third;
                sub->m_types[i] = uint8_t(t);
                sub->m_second[i] = uintFromBytes(entry + widths[0], widths[1]);
                sub->m_third[i] = uint16_t(third);
            }
            // The data ran out inside this pair, so nothing is left for later ones. With 200
            // bytes, width 5 and a count of 100, 40 entries are kept and the loop stops.
            if (stored < count) break;
        }
        // The stream is its own trailer.
        m_trailers.appendRefCounted(holder.release());

        // holder has given up its reference, so obj is now reached through the one handed to
        // m_trailers. Without /Prev the chain ends here.
        if (!obj->m_dict->hasDictKey("/Prev")) return true;
        uint32_t prev = 0;
        obj->m_dict->getDictUint32(*this, "/Prev", prev, log);
        // Tested before fileStart + prev is formed, so the next pass starts inside the file image.
        if (prev >= m_fileImage.getSize()) return pdfParseError(2856, log);
        log.LogInfo("------------------");
        log.LogInfo("Parsing next cross-reference section...");
        log.LogDataUint32("xrefPrevIdx", prev);
        log.LogInfo("------------------");
        log.LogInfo("-------- next xref --------");
        // links counts from 0, so 50 streams can be read; a /Prev in the 50th fails and logs both
        // codes.
        if (links + 1 >= kMaxStreamLinks) {
            pdfParseError(2859, log);
            return pdfParseError(200, log);
        }
        if (!markSectionVisited(prev, log)) return false;
        p = fileStart + prev;
    }
}

// Chooses the parser by the first bytes after whitespace. trailer is reset to null and stays so
// for streams, which put their own object into m_trailers; a caller has to expect null even on
// success.
bool _lvPdf::parseXref(const unsigned char* p, const unsigned char*& trailer, const unsigned char* fileStart,
                       const unsigned char* end, LogBase& log) {
    if (!p || p < fileStart || p > end) return false;
    LogContextExitor ctx(log, "parseXref");
    trailer = nullptr;
    p = skipWs(p, end);
    if (p > end) return false;
    const uint32_t sectionOffset = uint32_t(p - fileStart);
    // Four bytes are compared, hence end - p >= 3 with the inclusive end. Whatever does not start
    // with the keyword is tried as a stream object.
    if (end - p >= 3 && memcmp(p, "xref", 4) == 0) return parseXrefTable(p, sectionOffset, trailer, end, log);
    return parseXrefStream(p, end, log);
}
