// The string arrays' operations that take or fill an XString.
#pragma once

class ExtPtrArraySb;
class ExtPtrArrayXs;
class XString;

// Clears out, then sets it from string i as UTF-8; false when none.
bool sbArrayGetX(const ExtPtrArraySb& arr, int i, XString& out);
// Clears out, then the strings as UTF-8 with separator (ANSI text) between
// them; null slots are skipped.
bool sbArrayJoinX(const ExtPtrArraySb& arr, const char* separator, XString& out);
// Clears out; pops the last string into it and deletes that string; false
// when the array is empty or the slot held nothing.
bool sbArrayPopX(ExtPtrArraySb& arr, XString& out);
// Whether some string equals text (UTF-8), ignoring case by the Unicode
// mapping when noCase; false for a null text.
bool xsArrayContains(const ExtPtrArrayXs& arr, const char* text, bool noCase);
