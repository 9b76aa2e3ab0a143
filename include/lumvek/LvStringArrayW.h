// LvStringArrayW: the string list of LvStringArray with wide text (wchar_t,
// UTF-32 on Linux) in place of narrow text; a null text argument is the
// empty string. The members, their guards and their LastMethodSuccess rules
// are those of LvStringArray.
#pragma once

#include <wchar.h>

#include "lumvek/LvWideCharBase.h"

class LvString;
class LvTaskW;

class LV_EXPORT LvStringArrayW : public LvWideCharBase {
public:
    LvStringArrayW();
    // A copy holds no array; assignment changes nothing.
    LvStringArrayW(const LvStringArrayW&);
    LvStringArrayW& operator=(const LvStringArrayW&);
    ~LvStringArrayW() override;

    // Null when memory runs out.
    static LvStringArrayW* createNew();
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
    void put_Trim(bool trim);
    bool get_Crlf();
    void put_Crlf(bool crlf);

    bool Append(const wchar_t* text);
    void Prepend(const wchar_t* text);
    void InsertAt(int index, const wchar_t* text);
    void ReplaceAt(int index, const wchar_t* text);
    bool RemoveAt(int index);
    void Remove(const wchar_t* text);
    void Clear();

    bool GetString(int index, LvString& out);
    const wchar_t* getString(int index);
    const wchar_t* string(int index);
    bool StrAt(int index, LvString& out);
    const wchar_t* strAt(int index);
    bool LastString(LvString& out);
    const wchar_t* lastString();
    bool Pop(LvString& out);
    const wchar_t* pop();
    bool SaveToText(LvString& out);
    const wchar_t* saveToText();
    bool Serialize(LvString& out);
    const wchar_t* serialize();

    int GetStringLen(int index);
    bool Contains(const wchar_t* text);
    int Find(const wchar_t* text, int first);
    int FindFirstMatch(const wchar_t* pattern, int first);
    void Sort(bool ascending);
    void Union(LvStringArrayW& other);
    void Subtract(LvStringArrayW& other);
    void SplitAndAppend(const wchar_t* text, const wchar_t* boundary);
    void LoadFromText(const wchar_t* text);
    bool LoadFromFile(const wchar_t* path);
    bool LoadFromFile2(const wchar_t* path, const wchar_t* charset);
    bool SaveToFile(const wchar_t* path);
    bool SaveToFile2(const wchar_t* path, const wchar_t* charset);
    bool SaveNthToFile(int index, const wchar_t* path);
    bool AppendSerialized(const wchar_t* text);
    bool LoadTaskResult(LvTaskW& task);
};
