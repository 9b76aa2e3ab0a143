// The wide-text string array: its members over lvsa's shared forms.
#include "lumvek/LvStringArrayW.h"

#include "lumvek/LvTaskW.h"
#include "util/LvStringArrayForms.h"

using C = ClsStringArray;

LvStringArrayW::LvStringArrayW() { lvw::attach(*this, C::createNewCls()); }
LvStringArrayW::LvStringArrayW(const LvStringArrayW&) : LvWideCharBase() {}
LvStringArrayW& LvStringArrayW::operator=(const LvStringArrayW&) { return *this; }
LvStringArrayW::~LvStringArrayW() {}

LvStringArrayW* LvStringArrayW::createNew() { return lvw::createWrapper<LvStringArrayW>(); }
void LvStringArrayW::inject(void* cls) { lvsa::inject(*this, cls); }
void LvStringArrayW::dispose() { lvsa::dispose(*this); }

int LvStringArrayW::get_Count() {
    return lvsa::query(*this, 0, [](C& c) { return c.get_Count(); });
}
int LvStringArrayW::get_Length() { return get_Count(); }
bool LvStringArrayW::get_Unique() {
    return lvsa::query(*this, false, [](C& c) { return c.get_Unique(); });
}
void LvStringArrayW::put_Unique(bool unique) {
    if (C* c = lvsa::live(*this)) c->put_Unique(unique);
}
bool LvStringArrayW::get_Trim() {
    return lvsa::query(*this, false, [](C& c) { return c.get_Trim(); });
}
void LvStringArrayW::put_Trim(bool trim) {
    if (C* c = lvsa::live(*this)) c->put_Trim(trim);
}
bool LvStringArrayW::get_Crlf() {
    return lvsa::query(*this, false, [](C& c) { return c.get_Crlf(); });
}
void LvStringArrayW::put_Crlf(bool crlf) {
    if (C* c = lvsa::live(*this)) c->put_Crlf(crlf);
}

bool LvStringArrayW::Append(const wchar_t* text) { return lvsa::append(*this, text); }
void LvStringArrayW::Prepend(const wchar_t* text) { lvsa::prepend(*this, text); }
void LvStringArrayW::InsertAt(int index, const wchar_t* text) { lvsa::insertAt(*this, index, text); }
void LvStringArrayW::ReplaceAt(int index, const wchar_t* text) { lvsa::replaceAt(*this, index, text); }
bool LvStringArrayW::RemoveAt(int index) {
    return lvsa::query(*this, false, [&](C& c) { return c.RemoveAt(index); });
}
void LvStringArrayW::Remove(const wchar_t* text) { lvsa::remove(*this, text); }
void LvStringArrayW::Clear() {
    lvsa::procedure(*this, [](C& c) { c.Clear(); });
}

bool LvStringArrayW::GetString(int index, LvString& out) { return lvsa::atIndex(*this, index, out, &C::GetString); }
const wchar_t* LvStringArrayW::getString(int index) {
    return lvsa::ring(*this, [&](LvString& s) { return GetString(index, s); });
}
const wchar_t* LvStringArrayW::string(int index) { return getString(index); }
bool LvStringArrayW::StrAt(int index, LvString& out) { return lvsa::atIndex(*this, index, out, &C::StrAt); }
const wchar_t* LvStringArrayW::strAt(int index) {
    return lvsa::ring(*this, [&](LvString& s) { return StrAt(index, s); });
}
bool LvStringArrayW::LastString(LvString& out) { return lvsa::whole(*this, out, &C::LastString); }
const wchar_t* LvStringArrayW::lastString() {
    return lvsa::ring(*this, [&](LvString& s) { return LastString(s); });
}
bool LvStringArrayW::Pop(LvString& out) { return lvsa::whole(*this, out, &C::Pop); }
const wchar_t* LvStringArrayW::pop() {
    return lvsa::ring(*this, [&](LvString& s) { return Pop(s); });
}
bool LvStringArrayW::SaveToText(LvString& out) { return lvsa::whole(*this, out, &C::SaveToText); }
const wchar_t* LvStringArrayW::saveToText() {
    return lvsa::ring(*this, [&](LvString& s) { return SaveToText(s); });
}
bool LvStringArrayW::Serialize(LvString& out) { return lvsa::whole(*this, out, &C::Serialize); }
const wchar_t* LvStringArrayW::serialize() {
    return lvsa::ring(*this, [&](LvString& s) { return Serialize(s); });
}

int LvStringArrayW::GetStringLen(int index) {
    return lvsa::query(*this, -1, [&](C& c) { return c.GetStringLen(index); });
}
bool LvStringArrayW::Contains(const wchar_t* text) { return lvsa::contains(*this, text); }
int LvStringArrayW::Find(const wchar_t* text, int first) { return lvsa::find(*this, text, first); }
int LvStringArrayW::FindFirstMatch(const wchar_t* pattern, int first) {
    return lvsa::findFirstMatch(*this, pattern, first);
}
void LvStringArrayW::Sort(bool ascending) {
    lvsa::procedure(*this, [&](C& c) { c.Sort(ascending); });
}
void LvStringArrayW::Union(LvStringArrayW& other) { lvsa::combine(*this, other, &C::Union); }
void LvStringArrayW::Subtract(LvStringArrayW& other) { lvsa::combine(*this, other, &C::Subtract); }
void LvStringArrayW::SplitAndAppend(const wchar_t* text, const wchar_t* boundary) {
    lvsa::splitAndAppend(*this, text, boundary);
}
void LvStringArrayW::LoadFromText(const wchar_t* text) { lvsa::loadFromText(*this, text); }
bool LvStringArrayW::LoadFromFile(const wchar_t* path) { return lvsa::withText(*this, path, &C::LoadFromFile); }
bool LvStringArrayW::LoadFromFile2(const wchar_t* path, const wchar_t* charset) {
    return lvsa::withTexts(*this, path, charset, &C::LoadFromFile2);
}
bool LvStringArrayW::SaveToFile(const wchar_t* path) { return lvsa::withText(*this, path, &C::SaveToFile); }
bool LvStringArrayW::SaveToFile2(const wchar_t* path, const wchar_t* charset) {
    return lvsa::withTexts(*this, path, charset, &C::SaveToFile2);
}
bool LvStringArrayW::SaveNthToFile(int index, const wchar_t* path) { return lvsa::saveNthToFile(*this, index, path); }
bool LvStringArrayW::AppendSerialized(const wchar_t* text) { return lvsa::withText(*this, text, &C::AppendSerialized); }
bool LvStringArrayW::LoadTaskResult(LvTaskW& task) { return lvsa::loadTaskResult(*this, task); }
