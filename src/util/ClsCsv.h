// The CSV component: a table of delimited text loaded from a string or a
// file, read and edited by row and column (or column name), sorted by a
// column, and saved in a chosen charset. The table and its reading and
// writing rules are the grid's; this class adds the charset handling of
// files, the choice of written form and the messages.
#pragma once

#include "frame/ClsBase.h"
#include "util/Grid.h"

class ClsStringBuilder;
class DataBuffer;
class StringBuffer;
class XString;

class ClsCsv : public ClsBase {
public:
    // Null when memory runs out.
    static ClsCsv* createNewCls();
    ~ClsCsv() override;

    // The table in its plain written form as UTF-8.
    bool _toString(XString& out) override;

    // ---- Properties ----
    bool get_AutoTrim();
    void put_AutoTrim(bool on);
    bool get_Crlf();
    void put_Crlf(bool on);
    void get_Delimiter(XString& out);
    // The first character becomes the delimiter; a vertical bar turns quotes
    // off unless EnableQuotes was ever assigned.
    void put_Delimiter(XString& delimiter);
    bool get_EnableQuotes();
    void put_EnableQuotes(bool on);
    bool get_EscapeBackslash();
    void put_EscapeBackslash(bool on);
    bool get_HasColumnNames();
    void put_HasColumnNames(bool on);
    int get_NumColumns();
    int get_NumRows();

    // ---- Loading and saving ----
    bool LoadFromString(XString& text);
    bool LoadFile(XString& path);
    bool LoadFile2(XString& path, XString& charset);
    bool SaveToString(XString& out);
    bool SaveToSb(ClsStringBuilder& sb);
    bool SaveFile(XString& path);
    bool SaveFile2(XString& path, XString& charset);

    // ---- Cells, rows and columns ----
    bool GetCell(int row, int col, XString& out);
    bool GetCellByName(int row, XString& columnName, XString& out);
    bool SetCell(int row, int col, XString& text);
    bool SetCellByName(int row, XString& columnName, XString& text);
    bool GetColumnName(int index, XString& out);
    bool SetColumnName(int index, XString& name);
    int GetIndex(XString& columnName);
    int GetNumCols(int row);
    bool DeleteRow(int row);
    bool DeleteColumn(int index);
    bool DeleteColumnByName(XString& columnName);
    bool InsertColumn(int index);
    bool RowMatches(int row, XString& pattern, bool caseSensitive);
    bool SortByColumn(XString& columnName, bool ascending, bool caseSensitive);
    bool SortByColumnIndex(int index, bool ascending, bool caseSensitive);

private:
    ClsCsv() {}

    // The table in the form UncommonOptions selects, as UTF-8, appended.
    bool writeSelectedForm(const char* charset, StringBuffer& out);
    // Decodes a file's bytes (a detected Unicode form first, else charset)
    // and loads the text.
    bool loadBytes(const DataBuffer& bytes, const char* charset, LogBase& log);
    void loadText(const StringBuffer& utf8, LogBase& log);
    // The column's index, or -1 after logging "Column not found.".
    int columnIndex(XString& columnName, LogBase& log);

    _lvGrid m_grid;
};
