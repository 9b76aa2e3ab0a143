// The string-array component: an ordered list of strings, and the list
// result type of the whole library. Components that return several strings
// fill a new array through the internal operations and hand it out.
//
// Strings are kept as UTF-8, one StringBuffer each. Unless the array is in
// raw mode, every string is "prepared" when it is added and again when it is
// read or written out: trimmed of spaces, tabs, CR and LF when Trim is set,
// then with its line endings made CRLF (Crlf set) or LF (Crlf clear). A
// seen-set of 64-bit fingerprints answers Unique, Contains and Subtract
// without a scan.
#pragma once

#include <atomic>

#include "core/ExtPtrArray.h"
#include "core/NamedRcObject.h"
#include "frame/ClsBase.h"

class StringBuffer;
class StringSeen;
class XString;

class ClsStringArray : public StringConsumer, public ClsBase {
public:
    // How a task's object result is recognised as a string array.
    static constexpr int kClassNumber = 23;

    // Null when memory runs out.
    static ClsStringArray* createNewCls();
    ~ClsStringArray() override;

    // The text SaveToText gives.
    bool _toString(XString& out) override;

    // ---- Properties ----
    int get_Count();
    int get_Length() { return get_Count(); }
    bool get_Unique() const { return m_unique.load(std::memory_order_relaxed); }
    // Only later adds are affected.
    void put_Unique(bool unique) { m_unique.store(unique, std::memory_order_relaxed); }
    bool get_Trim() const { return m_trim.load(std::memory_order_relaxed); }
    void put_Trim(bool trim);
    bool get_Crlf() const { return m_crlf.load(std::memory_order_relaxed); }
    void put_Crlf(bool crlf);

    // ---- Adding ----
    bool Append(XString& str);
    // A negative index, or one past the end, appends.
    void InsertAt(int index, XString& str);
    void Prepend(XString& str);
    // Replaces string index; without one, str is inserted as by InsertAt.
    void ReplaceAt(int index, XString& str);
    void Union(ClsStringArray& other);
    // The non-empty pieces of text between occurrences of boundary.
    void SplitAndAppend(XString& text, XString& boundary);
    void LoadFromText(XString& text);
    bool AppendSerialized(XString& text);
    bool LoadFromFile(XString& path);
    bool LoadFromFile2(XString& path, XString& charset);

    // ---- Removing ----
    bool RemoveAt(int index);
    // Every string byte-equal to str.
    void Remove(XString& str);
    bool Pop(XString& out);
    void Subtract(ClsStringArray& other);
    void Clear();

    // ---- Reading (out is replaced) ----
    bool GetString(int index, XString& out);
    bool StrAt(int index, XString& out);
    bool LastString(XString& out);
    // UTF-16 code units of string index; 0 when there is none.
    int GetStringLen(int index);
    bool SaveToText(XString& out);
    // Comma-separated base64 of the strings' UTF-8 bytes.
    bool Serialize(XString& out);

    // ---- Searching and ordering ----
    bool Contains(XString& str);
    int Find(XString& str, int startIndex);
    // '*' matches any run; a case-sensitive pass, then one ignoring ASCII case.
    int FindFirstMatch(XString& pattern, int startIndex);
    // Byte order of the UTF-8 texts; not stable.
    void Sort(bool ascending);

    // ---- Files ----
    bool SaveNthToFile(int index, XString& path);
    bool SaveToFile(XString& path);
    bool SaveToFile2(XString& path, XString& charset);

    // ---- Internal operations for other components (lock taken, no log) ----
    bool appendUtf8(const char* text);
    bool appendUtf8N(const char* text, unsigned n);
    bool appendAnsi(const char* text);
    // Adds sb, which the array takes over (deleted when it cannot be added).
    bool takeSbUtf8(StringBuffer* sb);
    bool appendPtrArray(const ExtPtrArraySb& list);
    // Moves the parts of a split into the array by the append path, the
    // empty ones only with keepEmpty; parts keeps what was not taken.
    bool appendParts(ExtPtrArraySb& parts, bool keepEmpty);
    // Takes sb over and stores it exactly as it is; the array stays in raw
    // mode for good and Unique is switched off.
    bool appendMime(StringBuffer* sb);
    bool loadFromSbUtf8(const StringBuffer& text, LogBase& log);
    bool loadFromFileUtf8(const char* path, LogBase& log);
    // The stored text, not prepared; valid until the array changes.
    const char* getStringUtf8(int index);
    StringBuffer* GetSb(int index);
    // Appends the stored text; false out of range.
    bool getToSbUtf8(int index, StringBuffer& out);
    bool getString(int index, XString& out);
    bool saveToText(XString& out, LogBase& log);
    int findStrUtf8(const char* text, int startIndex);
    bool containsUtf8(const char* text);
    void removeUtf8(const char* text);
    bool removeAt(int index);
    void clearSa();
    // The first stored string that occurs inside text, copied into out.
    bool findSubstring(const char* text, bool caseSensitive, StringBuffer& out);
    // The stored strings joined by delimiter (ANSI text), not prepared.
    bool toDelimitedString(const char* delimiter, XString& out);

private:
    ClsStringArray();

    // Trim and line endings per the settings; nothing in raw mode.
    void prepare(StringBuffer& sb) const;
    void prepareAll();
    // The prepared string at index, or null.
    StringBuffer* preparedAt(int index);
    bool ensureSeen(int numBuckets);
    // The common path of every add: takes sb over (and deletes it when it is
    // dropped or cannot be stored); index below 0 appends. A duplicate
    // refused by Unique is a success.
    bool addPrepared(StringBuffer* sb, int index);
    bool addCopy(const char* text, unsigned n, int index);
    bool addText(XString& str, int index);
    void forget(const StringBuffer& sb);
    void removeEqual(const StringBuffer& text);
    bool loadLines(const StringBuffer& text, LogBase& log);
    bool loadFileBytes(const char* path, LogBase& log);
    bool writeLines(const char* path, LogBase& log);
    bool textOfAll(StringBuffer& out);

    std::atomic<bool> m_raw;
    std::atomic<bool> m_unique;
    std::atomic<bool> m_trim;
    std::atomic<bool> m_crlf;
    ExtPtrArraySb m_strings;  // owns its StringBuffers
    StringSeen* m_seen;       // owned; null until the first add
};
