// The narrow-text string array: its members over lvsa's shared forms.
#include "lumvek/LvStringArray.h"

#include "lumvek/LvTask.h"
#include "util/LvStringArrayForms.h"

using C = ClsStringArray;

LvStringArray::LvStringArray() { lvw::attach(*this, C::createNewCls()); }
LvStringArray::LvStringArray(const LvStringArray&) : LvMultiByteBase() {}
LvStringArray& LvStringArray::operator=(const LvStringArray&) { return *this; }
LvStringArray::~LvStringArray() {}

LvStringArray* LvStringArray::createNew() { return lvw::createWrapper<LvStringArray>(); }
void LvStringArray::inject(void* cls) { lvsa::inject(*this, cls); }
void LvStringArray::dispose() { lvsa::dispose(*this); }

int LvStringArray::get_Count() {
    return lvsa::query(*this, 0, [](C& c) { return c.get_Count(); });
}
int LvStringArray::get_Length() { return get_Count(); }
bool LvStringArray::get_Unique() {
    return lvsa::query(*this, false, [](C& c) { return c.get_Unique(); });
}
void LvStringArray::put_Unique(bool unique) {
    if (C* c = lvsa::live(*this)) c->put_Unique(unique);
}
bool LvStringArray::get_Trim() {
    return lvsa::query(*this, false, [](C& c) { return c.get_Trim(); });
}
void LvStringArray::put_Trim(bool trim) {
    if (C* c = lvsa::live(*this)) c->put_Trim(trim);
}
bool LvStringArray::get_Crlf() {
    return lvsa::query(*this, false, [](C& c) { return c.get_Crlf(); });
}
void LvStringArray::put_Crlf(bool crlf) {
    if (C* c = lvsa::live(*this)) c->put_Crlf(crlf);
}

bool LvStringArray::Append(const char* text) { return lvsa::append(*this, text); }
void LvStringArray::Prepend(const char* text) { lvsa::prepend(*this, text); }
void LvStringArray::InsertAt(int index, const char* text) { lvsa::insertAt(*this, index, text); }
void LvStringArray::ReplaceAt(int index, const char* text) { lvsa::replaceAt(*this, index, text); }
bool LvStringArray::RemoveAt(int index) {
    return lvsa::query(*this, false, [&](C& c) { return c.RemoveAt(index); });
}
void LvStringArray::Remove(const char* text) { lvsa::remove(*this, text); }
void LvStringArray::Clear() {
    lvsa::procedure(*this, [](C& c) { c.Clear(); });
}

bool LvStringArray::GetString(int index, LvString& out) { return lvsa::atIndex(*this, index, out, &C::GetString); }
const char* LvStringArray::getString(int index) {
    return lvsa::ring(*this, [&](LvString& s) { return GetString(index, s); });
}
const char* LvStringArray::string(int index) { return getString(index); }
bool LvStringArray::StrAt(int index, LvString& out) { return lvsa::atIndex(*this, index, out, &C::StrAt); }
const char* LvStringArray::strAt(int index) {
    return lvsa::ring(*this, [&](LvString& s) { return StrAt(index, s); });
}
bool LvStringArray::LastString(LvString& out) { return lvsa::whole(*this, out, &C::LastString); }
const char* LvStringArray::lastString() {
    return lvsa::ring(*this, [&](LvString& s) { return LastString(s); });
}
bool LvStringArray::Pop(LvString& out) { return lvsa::whole(*this, out, &C::Pop); }
const char* LvStringArray::pop() {
    return lvsa::ring(*this, [&](LvString& s) { return Pop(s); });
}
bool LvStringArray::SaveToText(LvString& out) { return lvsa::whole(*this, out, &C::SaveToText); }
const char* LvStringArray::saveToText() {
    return lvsa::ring(*this, [&](LvString& s) { return SaveToText(s); });
}
bool LvStringArray::Serialize(LvString& out) { return lvsa::whole(*this, out, &C::Serialize); }
const char* LvStringArray::serialize() {
    return lvsa::ring(*this, [&](LvString& s) { return Serialize(s); });
}

int LvStringArray::GetStringLen(int index) {
    return lvsa::query(*this, -1, [&](C& c) { return c.GetStringLen(index); });
}
bool LvStringArray::Contains(const char* text) { return lvsa::contains(*this, text); }
int LvStringArray::Find(const char* text, int first) { return lvsa::find(*this, text, first); }
int LvStringArray::FindFirstMatch(const char* pattern, int first) {
    return lvsa::findFirstMatch(*this, pattern, first);
}
void LvStringArray::Sort(bool ascending) {
    lvsa::procedure(*this, [&](C& c) { c.Sort(ascending); });
}
void LvStringArray::Union(LvStringArray& other) { lvsa::combine(*this, other, &C::Union); }
void LvStringArray::Subtract(LvStringArray& other) { lvsa::combine(*this, other, &C::Subtract); }
void LvStringArray::SplitAndAppend(const char* text, const char* boundary) {
    lvsa::splitAndAppend(*this, text, boundary);
}
void LvStringArray::LoadFromText(const char* text) { lvsa::loadFromText(*this, text); }
bool LvStringArray::LoadFromFile(const char* path) { return lvsa::withText(*this, path, &C::LoadFromFile); }
bool LvStringArray::LoadFromFile2(const char* path, const char* charset) {
    return lvsa::withTexts(*this, path, charset, &C::LoadFromFile2);
}
bool LvStringArray::SaveToFile(const char* path) { return lvsa::withText(*this, path, &C::SaveToFile); }
bool LvStringArray::SaveToFile2(const char* path, const char* charset) {
    return lvsa::withTexts(*this, path, charset, &C::SaveToFile2);
}
bool LvStringArray::SaveNthToFile(int index, const char* path) { return lvsa::saveNthToFile(*this, index, path); }
bool LvStringArray::AppendSerialized(const char* text) { return lvsa::withText(*this, text, &C::AppendSerialized); }
bool LvStringArray::LoadTaskResult(LvTask& task) { return lvsa::loadTaskResult(*this, task); }
