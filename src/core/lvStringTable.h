// Many strings packed into one text buffer, located by an offset and a
// length each, under the table's own lock so that one table can be shared
// between threads. Sorting permutes the offsets and lengths, never the text.
// Strings are UTF-8 by convention.
#pragma once

#include <cstdint>

#include "core/ExtIntArray.h"
#include "core/LumvekCritSec.h"
#include "core/LumvekObject.h"
#include "core/StringBuffer.h"

class LogBase;

class _lvStringTable : public LumvekObject, public LumvekCritSec, public LumvekQSorter {
public:
    // Sort kinds of qsortCompare.
    enum { kAscending = 10, kDescending = 11, kAscendingNoCase = 12, kDescendingNoCase = 13 };

    _lvStringTable();
    ~_lvStringTable() override;
    _lvStringTable(const _lvStringTable&) = delete;
    _lvStringTable& operator=(const _lvStringTable&) = delete;

    static _lvStringTable* createNewObject();

    unsigned numStrings() const { return m_count; }
    // Reserves numBytes more of text and sets the growth step of the arrays.
    void preAllocate(unsigned numBytes, unsigned numStrings);

    // False for a null text, and for an empty one unless allowEmpty; a failed
    // append leaves the table as it was.
    bool appendStrToTable(bool allowEmpty, const char* text);
    bool appendToTable(bool allowEmpty, const StringBuffer& s);
    // One string per line (LF-terminated, trailing CR and LF removed); empty
    // lines are kept, a final LF adds nothing.
    bool appendStFromUtf8(const char* text, LogBase& log);
    // Splits at the delimiter (empty parts kept, also a last one). With
    // honourEscapes a backslash makes the next character ordinary; with
    // honourQuotes the delimiter is ordinary inside double quotes. Quotes and
    // backslashes stay in the parts. A null text adds nothing.
    bool splitToTable(const char* text, char delimiter, bool honourQuotes, bool honourEscapes);

    // Appends string i; false, nothing appended, when there is none.
    bool getStringUtf8(unsigned i, StringBuffer& out);
    // The first index from start whose string contains needle, or -1.
    int findSubstring2(int start, const char* needle, bool caseSensitive, LogBase& log);

    // Not under the lock as a whole: each comparison takes it.
    void sortStringTable(bool ascending, bool caseSensitive);
    int qsortCompare(int kind, const void* a, const void* b) override;

    // Every string followed by CRLF or LF.
    bool saveStToSbUtf8(StringBuffer& out, bool crlf, LogBase& log);
    // Strings first to first + n - 1 (n of 0: all from first).
    bool saveStToSbUtf8_2(StringBuffer& out, unsigned first, unsigned n, bool crlf, LogBase& log);

    void clearStringTable();

private:
    // Callers hold the lock.
    bool appendBytes(bool allowEmpty, const char* p, unsigned n);
    bool appendRange(unsigned first, unsigned end, bool crlf, StringBuffer& out) const;
    const char* stringAt(unsigned i) const { return m_text.getString() + m_offsets.elementAt((int)i); }
    unsigned lengthAt(unsigned i) const { return (unsigned)m_lengths.elementAt((int)i); }

    uint32_t m_count;
    StringBuffer m_text;
    ExtIntArray m_offsets;
    ExtIntArray m_lengths;
    StringBuffer m_scratchA;
    StringBuffer m_scratchB;
};
