// A table of delimited text kept as the lines that were read: one stored
// line per row plus an optional column-names line. Cells are found by
// scanning a row's line when asked for, and edits rewrite only the field
// they touch, so unedited rows are written back exactly as they came in.
//
// Field syntax (StringBuffer's delimited-field helpers): a double quote
// toggles a quoted run in which the delimiter and line ends are ordinary,
// two quotes inside a run are one literal quote, and with EscapeBackslash a
// backslash makes the next character literal. Text is UTF-8 throughout.
#pragma once

#include <cstdint>

#include "core/ExtIntArray.h"
#include "core/ExtPtrArray.h"
#include "core/StringBuffer.h"
#include "core/lvHashMap.h"

class LogBase;

class _lvGrid {
public:
    // Row and column indexes above this are refused where stated.
    static constexpr int kMaxIndex = 1000000;

    _lvGrid();
    virtual ~_lvGrid();
    _lvGrid(const _lvGrid&) = delete;
    _lvGrid& operator=(const _lvGrid&) = delete;

    // ---- Settings (survive clear and loads) ----
    char getDelimiter() const { return m_delimiter; }
    // Rewrites the rows and the column-names line to the new delimiter and
    // turns off the automatic choice on loading.
    void setDelimiter(char delimiter);
    bool delimiterWasSet() const { return m_delimiterSet; }
    bool m_autoTrim;
    bool m_crlf;
    bool m_hasColumnNames;
    bool m_escapeBackslash;
    bool m_enableQuotes;
    // Set by the owner once EnableQuotes has been assigned.
    bool m_quotesSet;

    // ---- The table ----
    // Rows, counts, column names and the name map; settings stay.
    void clear();
    int numRows() const { return m_rows.getSize(); }
    // 0 for an absent or empty row.
    int numColumns(int row);
    int getNumColumnNames() const;
    // out receives the decoded cell (empty past the row's last cell); false
    // for a negative index or an absent row.
    bool getCell(int row, int col, StringBuffer& out);
    // The cell's leading decimal integer; false for an empty cell.
    bool getCellInt(int row, int col, int& out);
    // Appends empty rows up to row and quotes the text as it needs.
    bool setCell(int row, int col, const char* text);
    bool setCellInt(int row, int col, int value);
    bool deleteRow(int row);
    bool deleteCell(int row, int col);
    bool insertColumn(int index);
    bool deleteColumn(int index);
    // Appends text as a new last cell (a new row when there is none); text
    // with a double quote is wrapped in quotes as it stands.
    bool appendToLastRow(const char* text);

    // ---- Column names ----
    bool getColumnName(int index, StringBuffer& out);
    bool setColumnName(int index, const char* name);
    // -1 when no column carries the name (exact, case-sensitive).
    int indexOfColumnName(const char* name) const;

    // Whether the row's whole stored line matches a '*' wildcard pattern.
    bool rowMatches(int row, const char* pattern, bool caseSensitive) const;
    // Sorts the rows by one column, compared as text.
    bool sortByColumn(int col, bool ascending, bool caseSensitive);

    // ---- Loading and writing ----
    // Loads UTF-8 text; delimiter is used unless one was set explicitly.
    // Returns the number of data rows.
    int loadCsvSb(const StringBuffer& text, char delimiter, LogBase& log);
    // The file read as ANSI text; -1 when it cannot be read.
    int loadCsv(const char* path, char delimiter, LogBase& log);
    // Append the table to out converted to charset: the stored lines, every
    // cell quoted, or only the cells that need it.
    bool saveToSb(const char* charset, StringBuffer& out);
    bool saveToSb_quotedCells(const char* charset, StringBuffer& out);
    bool saveToSb_unquotedCells(const char* charset, StringBuffer& out);

private:
    enum class CellQuoting { kAlways, kWhenNeeded };

    StringBuffer* rowAt(int row) const { return row >= 0 ? m_rows.sbAt(row) : nullptr; }
    // The value as it is stored in a field: quoted when it holds the
    // delimiter, a line end or a quote, with its quotes doubled.
    void prepareValue(const char* text, StringBuffer& out) const;
    void rebuildNameMap();
    // Picks comma or semicolon by which the line holds more of (a tie
    // picks the semicolon); logs why with one of the two message sets.
    void chooseDelimiter(const StringBuffer& line, bool fromHeader, LogBase& log);
    void removeTrailingEmptyRows(LogBase& log);
    bool appendRowCells(int row, CellQuoting quoting, StringBuffer& out);
    bool writeTable(const char* charset, const CellQuoting* quoting, StringBuffer& out);
    void sortRange(int lo, int hi, ExtPtrArraySb& keys, bool ascending, bool caseSensitive);

    ExtPtrArraySb m_rows;  // owns its lines
    ExtIntArray m_counts;  // cells per row, -1 while not counted
    StringBuffer m_columnNames;
    _lvHashMap m_nameMap;  // name -> decimal column index
    char m_delimiter;
    bool m_delimiterSet;
};
