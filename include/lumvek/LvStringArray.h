// LvStringArray: an ordered list of strings with narrow (char*) text, UTF-8
// while the Utf8 flag is set and ANSI otherwise; a null text argument is the
// empty string. The split and tokenize members of LvString return one, and
// an asynchronous task can hand its string-array result to one.
//
// Strings are prepared when added: trimmed of spaces, TABs, CRs and LFs with
// Trim set, line endings made CRLF with Crlf set (the default) or LF
// without; with Unique set a string already held is not added again, which
// still counts as success. Indexes count from 0.
//
// Every member first checks that the object holds a live array; otherwise
// it answers false, 0 for the counts, -1 for Find, FindFirstMatch and
// GetStringLen, or null, and changes nothing. A copy holds no array.
// LastMethodSuccess: the bool members and the LvString forms set it to their
// result; the procedures (Clear, Sort, InsertAt, LoadFromText, Prepend,
// Remove, ReplaceAt, SplitAndAppend, Subtract, Union) set it true; Contains,
// Find, FindFirstMatch, GetStringLen, RemoveAt, the properties and
// LoadTaskResult leave it alone. No lock of its own: one thread at a time.
#pragma once

#include "lumvek/LvMultiByteBase.h"

class LvString;
class LvTask;

class LV_EXPORT LvStringArray : public LvMultiByteBase {
public:
    LvStringArray();
    LvStringArray(const LvStringArray&);
    // Changes nothing.
    LvStringArray& operator=(const LvStringArray&);
    ~LvStringArray() override;

    // Null when memory runs out.
    static LvStringArray* createNew();
    // Releases the current array and adopts cls (a string array of the
    // library) with the reference the caller holds; null and the array
    // already held are ignored.
    void inject(void* cls);
    // Releases what the array holds now.
    void dispose();

    int get_Count();
    int get_Length();
    bool get_Unique();
    void put_Unique(bool unique);
    bool get_Trim();
    // A change prepares every held string again.
    void put_Trim(bool trim);
    bool get_Crlf();
    void put_Crlf(bool crlf);

    bool Append(const char* text);
    void Prepend(const char* text);
    // A negative index, or one past the end, appends.
    void InsertAt(int index, const char* text);
    // Without a string at index, the text is inserted there.
    void ReplaceAt(int index, const char* text);
    bool RemoveAt(int index);
    // Every string equal to the text.
    void Remove(const char* text);
    void Clear();

    // The LvString forms fill out (false when it has no text object); the
    // lower-case forms return a result-ring pointer, null on failure.
    bool GetString(int index, LvString& out);
    const char* getString(int index);
    const char* string(int index);
    bool StrAt(int index, LvString& out);
    const char* strAt(int index);
    bool LastString(LvString& out);
    const char* lastString();
    // The last string, which is removed.
    bool Pop(LvString& out);
    const char* pop();
    // All strings, each followed by CRLF or LF per Crlf, trimmed as a whole.
    bool SaveToText(LvString& out);
    const char* saveToText();
    // The strings' UTF-8 bytes in base64, joined by commas.
    bool Serialize(LvString& out);
    const char* serialize();

    // Characters (UTF-16 units) of string index; 0 when there is none.
    int GetStringLen(int index);
    bool Contains(const char* text);
    int Find(const char* text, int first);
    // '*' matches any run: first case-sensitively, then ignoring ASCII case.
    int FindFirstMatch(const char* pattern, int first);
    // Byte order of the UTF-8 forms.
    void Sort(bool ascending);
    void Union(LvStringArray& other);
    // Removes every string equal to one of other's.
    void Subtract(LvStringArray& other);
    // Appends the non-empty pieces between occurrences of boundary.
    void SplitAndAppend(const char* text, const char* boundary);
    // One string per line (CRs removed, one final LF dropped).
    void LoadFromText(const char* text);
    // The file's lines: UTF-16 or UTF-8 by a byte-order mark, else ANSI.
    bool LoadFromFile(const char* path);
    bool LoadFromFile2(const char* path, const char* charset);
    // UTF-8 lines, each ended per Crlf; missing directories are created.
    bool SaveToFile(const char* path);
    // The SaveToText text in the charset ("ansi", or a "bom-" prefix for a
    // byte-order mark).
    bool SaveToFile2(const char* path, const char* charset);
    bool SaveNthToFile(int index, const char* path);
    bool AppendSerialized(const char* text);
    // Adopts the string array a finished task returned; false when it
    // returned none.
    bool LoadTaskResult(LvTask& task);
};
