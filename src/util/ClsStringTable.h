// The string table component: an append-only list of strings kept back to
// back in one text buffer (the engine, _lvStringTable), read by index,
// searched, sorted and saved. Other components return their lists in one
// (hashtable keys, reader names, subject alternative names) and read one in
// table order through get_Count and StringAt.
#pragma once

#include "core/lvStringTable.h"
#include "frame/ClsBase.h"

class ClsStringBuilder;
class StringBuffer;
class XString;
class _lvHashMap;

class ClsStringTable : public ClsBase {
public:
    // Null when memory runs out.
    static ClsStringTable* createNewCls();
    ~ClsStringTable() override;

    // Every string followed by CRLF.
    bool _toString(XString& out) override;

    // ---- Property ----
    // Read without the lock.
    int get_Count() const { return static_cast<int>(m_table.numStrings()); }

    // ---- Appending ----
    // False only when memory runs out; the table is then as before.
    bool Append(XString& str);
    // One string per line of the builder's text; a final LF adds nothing.
    bool AppendFromSb(ClsStringBuilder& sb);
    // One string per line of the file, read in pieces of at most
    // maxLineLen - 1 bytes and converted from charset.
    bool AppendFromFile(int maxLineLen, XString& charset, XString& path);
    // Every piece between delimiters (the delimiter's first character), the
    // empty ones and the last one included.
    bool SplitAndAppend(XString& text, XString& delimiter, bool exceptDoubleQuoted, bool exceptEscaped);

    // ---- Reading ----
    // Appends string index to out; false out of range.
    bool StringAt(int index, XString& out);
    // The string as a decimal integer (0 when it is none), -1 out of range.
    int IntAt(int index);
    // Replaces out with count strings from startIndex (0: all to the end),
    // each followed by CRLF or LF.
    bool GetStrings(int startIndex, int count, bool crlf, XString& out);
    // The first index at or after startIndex whose string contains substr,
    // or -1.
    int FindSubstring(int startIndex, XString& substr, bool caseSensitive);

    // ---- Reordering, saving, clearing ----
    bool Sort(bool ascending, bool caseSensitive);
    // Every string in charset followed by CRLF; no byte-order mark is
    // written, whatever bomFlag says.
    bool SaveToFile(XString& charset, bool bomFlag, XString& path);
    void Clear();

    // ---- For other components ----
    bool appendUtf8(const char* text, LogBase& log);
    bool appendHashMapKeys(const _lvHashMap& map, LogBase& log);

private:
    ClsStringTable();

    _lvStringTable m_table;
};
