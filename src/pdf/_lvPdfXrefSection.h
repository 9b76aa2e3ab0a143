// One run of consecutive object numbers of a cross-reference section: per
// entry its type (0 free, 1 in use at an offset, 2 in an object stream),
// second field (offset, or the object stream's number) and third field
// (generation, or the index inside the object stream).
#pragma once

#include <cstdint>

#include "core/LumvekObject.h"

class ExtIntArray;
class ExtPtrArray;
class StringBuffer;
class _lvPdf;
class LogBase;

class _lvPdfXrefSubSection : public LumvekObject {
public:
    _lvPdfXrefSubSection()
        : m_sectionOffset(0), m_count(0), m_firstObjNum(0), m_types(nullptr), m_second(nullptr), m_third(nullptr) {}
    ~_lvPdfXrefSubSection() override { clear(); }
    _lvPdfXrefSubSection(const _lvPdfXrefSubSection&) = delete;
    _lvPdfXrefSubSection& operator=(const _lvPdfXrefSubSection&) = delete;

    // Every entry free; false, leaving the record empty, when memory runs
    // out.
    bool initPdfSection(uint32_t sectionOffset, uint32_t count, uint32_t firstObjNum);
    void clear();
    bool covers(uint32_t objNum) const { return objNum >= m_firstObjNum && objNum - m_firstObjNum < m_count; }
    void logSubSectionObjects(_lvPdf& pdf, LogBase& log);

    uint32_t m_sectionOffset;
    uint32_t m_count;
    uint32_t m_firstObjNum;
    uint8_t* m_types;
    uint32_t* m_second;
    uint16_t* m_third;
};

// One entry of a cross-reference section to be written. Sorted by object
// number through the ExtPtrArray sorter.
class _lvXrefRewriteEntry : public LumvekObject, public LumvekQSorter {
public:
    _lvXrefRewriteEntry() : m_objNum(0), m_offset(0), m_genNum(0), m_type('?') {}

    int qsortCompare(int kind, const void* a, const void* b) override;
    // "[first count ...]" of the runs of consecutive numbers.
    static void calculateSubSections(ExtPtrArray& sorted, uint32_t count, StringBuffer& out);
    static void calculateSubSectionsForStd(ExtPtrArray& sorted, uint32_t count, ExtIntArray& firsts,
                                           ExtIntArray& lengths);
    static void logConsolidatedXref(ExtPtrArray& sorted, uint32_t count, LogBase& log);

    // n: offset in the output; f: next free number; c: the object stream.
    uint32_t m_objNum;
    uint32_t m_offset;
    // n, f: generation; c: index inside the object stream.
    uint16_t m_genNum;
    char m_type;
};
