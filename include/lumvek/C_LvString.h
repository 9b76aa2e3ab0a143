/* The C functions of the public text holder LvString (Linux build).
 *
 * Each forwards to the LvString member of the same name (getStringAnsi to
 * getAnsi, getStringUtf8 to getUtf8, getNum<Script> to get_Num<Script>).
 * With a null handle, or a null LvString or SYSTEMTIME argument, nothing is called and the
 * result is 0 (false) for predicates and character reads, -1 for counts and
 * indexes, 0.0 for doubleValue and null for pointers; the other functions
 * do nothing. Booleans are int: results 0 or 1, arguments true when not 0.
 * Characters passed as int give their low byte. Text arguments are passed
 * on as they are: narrow text per the string's Utf8 flag, wide text as
 * NUL-terminated wchar_t. Strings returned as handles belong to the caller,
 * who disposes them with LvString_DisposeA. */
#ifndef LUMVEK_C_LVSTRING_H
#define LUMVEK_C_LVSTRING_H

#include <stddef.h>

#include "lumvek/C_LvBase.h"
#include "lumvek/LvTimeRecords.h"

/* The string arrays the split and tokenize functions return. */
#ifndef LV_HANDLE_LvStringArray
#define LV_HANDLE_LvStringArray
/* The LV_HANDLE_ macro lets another header declare the same handle type: C before C11 rejects a
   repeated typedef, so any header that declares LvStringArray has to test and define this same
   macro. */
LV_DECLARE_HANDLE(LvStringArray);
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Check the result once here. A null handle passed on makes the void functions below do nothing,
   so appended text would be lost without any sign. */
LV_EXPORT LvString* LvString_CreateA(void);
/* The pointer is passed by value, so the caller's variable still holds the old address afterwards.
   The null checks cannot recognise a disposed handle; set the variable to null if it may be used
   again. */
LV_EXPORT void LvString_DisposeA(LvString* h);

/* Script counts. */
LV_EXPORT int LvString_getNumArabic(LvString* h);
/* A null handle counts as -1 and not 0, so test the handle before adding up scripts: three such
   calls on null would sum to -3. */
LV_EXPORT int LvString_getNumAscii(LvString* h);
LV_EXPORT int LvString_getNumCentralEuro(LvString* h);
LV_EXPORT int LvString_getNumChinese(LvString* h);
LV_EXPORT int LvString_getNumCyrillic(LvString* h);
LV_EXPORT int LvString_getNumGreek(LvString* h);
LV_EXPORT int LvString_getNumHebrew(LvString* h);
LV_EXPORT int LvString_getNumJapanese(LvString* h);
LV_EXPORT int LvString_getNumKorean(LvString* h);
LV_EXPORT int LvString_getNumLatin(LvString* h);
LV_EXPORT int LvString_getNumThai(LvString* h);

/* Setting, appending and prepending. */
LV_EXPORT void LvString_append(LvString* h, const char* text);
LV_EXPORT void LvString_appendAnsi(LvString* h, const char* ansi);
/* Only the low byte of the int arrives, so a code point above 0xFF turns into another character:
   0x20AC (the euro sign) is passed on as 0xAC. Use the wide functions for such text. */
LV_EXPORT void LvString_appendChar(LvString* h, int ansiChar);
LV_EXPORT void LvString_appendCurrentDateRfc822(LvString* h);
/* Both date functions take the same record type, so the compiler cannot tell local time from GMT;
   the caller has to pick the function that matches the record. A null record appends nothing. */
LV_EXPORT void LvString_appendDateRfc822(LvString* h, SYSTEMTIME* localTime);
LV_EXPORT void LvString_appendDateRfc822Gmt(LvString* h, SYSTEMTIME* gmtTime);
LV_EXPORT void LvString_appendEnc(LvString* h, const char* text, const char* charset);
LV_EXPORT void LvString_appendHexData(LvString* h, const void* data, unsigned long n);
LV_EXPORT void LvString_appendInt(LvString* h, int value);
/* n is unsigned: an int of -1 converts to the largest unsigned long, 18446744073709551615 on
   64-bit Linux, and not to an empty or failing request. */
LV_EXPORT void LvString_appendN(LvString* h, const char* text, unsigned long n);
LV_EXPORT void LvString_appendRandom(LvString* h, int n, const char* encoding);
LV_EXPORT void LvString_appendNU(LvString* h, const wchar_t* wide, int n);
LV_EXPORT void LvString_appendStr(LvString* h, LvString* other);
LV_EXPORT void LvString_appendU(LvString* h, const wchar_t* wide);
/* The same bytes give different text by encoding: C3 A9 is one character (e acute) in UTF-8 but
   two in windows-1252. With plain append the choice falls to the string's Utf8 flag. */
LV_EXPORT void LvString_appendUtf8(LvString* h, const char* utf8);
LV_EXPORT void LvString_prepend(LvString* h, const char* text);
LV_EXPORT void LvString_prependW(LvString* h, const wchar_t* wide);
LV_EXPORT void LvString_setStr(LvString* h, LvString* other);
LV_EXPORT void LvString_setString(LvString* h, const char* text);
LV_EXPORT void LvString_setStringAnsi(LvString* h, const char* ansi);
LV_EXPORT void LvString_setStringU(LvString* h, const wchar_t* wide);
LV_EXPORT void LvString_setStringUtf8(LvString* h, const char* utf8);
LV_EXPORT void LvString_clear(LvString* h);
LV_EXPORT void LvString_minimizeMemory(LvString* h);
LV_EXPORT LvString* LvString_clone(LvString* h);

/* Reading. */
LV_EXPORT const char* LvString_getString(LvString* h);
LV_EXPORT const char* LvString_getStringAnsi(LvString* h);
LV_EXPORT const char* LvString_getStringUtf8(LvString* h);
/* wchar_t has 4 bytes on Linux, so this text cannot be handed to code that expects the uint16_t
   text of the event callbacks. */
LV_EXPORT const wchar_t* LvString_getUnicode(LvString* h);
LV_EXPORT const char* LvString_getEnc(LvString* h, const char* charset);
LV_EXPORT int LvString_getNumChars(LvString* h);
LV_EXPORT int LvString_getSizeAnsi(LvString* h);
LV_EXPORT int LvString_getSizeUnicode(LvString* h);
/* Check for -1 before sizing a buffer: with a null handle, size + 1 is 0 bytes, and -1 converted
   to size_t is a huge number. */
LV_EXPORT int LvString_getSizeUtf8(LvString* h);
LV_EXPORT int LvString_charAt(LvString* h, int i);
LV_EXPORT int LvString_charAtU(LvString* h, int i);
LV_EXPORT int LvString_lastChar(LvString* h);
LV_EXPORT LvString* LvString_substring(LvString* h, int start, int count);
/* Unlike charAt, this returns a new string for the caller to dispose. A loop over 100 characters
   leaves 100 handles to release. */
LV_EXPORT LvString* LvString_getChar(LvString* h, int i);
LV_EXPORT int LvString_intValue(LvString* h);
/* The 0.0 of a null handle equals the result for text whose value is zero, so it cannot serve as
   an error sign. */
LV_EXPORT double LvString_doubleValue(LvString* h);
/* A null handle gives 0, which reads as "not empty"; a caller that treats null as empty has to
   test for it separately. */
LV_EXPORT int LvString_isEmpty(LvString* h);

/* Comparing and searching. */
LV_EXPORT int LvString_equals(LvString* h, const char* text);
/* Functions with C linkage cannot be overloaded, so the name tells the argument kind: Str takes a
   handle, W wide text. Two null handles do not compare as equal, since null gives 0. */
LV_EXPORT int LvString_equalsStr(LvString* h, LvString* other);
LV_EXPORT int LvString_equalsW(LvString* h, const wchar_t* wide);
LV_EXPORT int LvString_equalsIgnoreCase(LvString* h, const char* text);
LV_EXPORT int LvString_equalsIgnoreCaseStr(LvString* h, LvString* other);
LV_EXPORT int LvString_equalsIgnoreCaseW(LvString* h, const wchar_t* wide);
LV_EXPORT int LvString_compareStr(LvString* h, LvString* other);
LV_EXPORT int LvString_beginsWith(LvString* h, const char* prefix);
LV_EXPORT int LvString_beginsWithStr(LvString* h, LvString* prefix);
LV_EXPORT int LvString_beginsWithW(LvString* h, const wchar_t* prefix);
LV_EXPORT int LvString_endsWith(LvString* h, const char* suffix);
LV_EXPORT int LvString_endsWithStr(LvString* h, LvString* suffix);
LV_EXPORT int LvString_endsWithW(LvString* h, const wchar_t* suffix);
LV_EXPORT int LvString_indexOf(LvString* h, const char* text);
LV_EXPORT int LvString_indexOfStr(LvString* h, LvString* text);
/* Compare the result with -1 and do not use it as a condition: -1 is non-zero and would count as
   found. The containsSubstring functions give a plain 0 or 1. */
LV_EXPORT int LvString_indexOfW(LvString* h, const wchar_t* text);
LV_EXPORT int LvString_containsSubstring(LvString* h, const char* text);
LV_EXPORT int LvString_containsSubstringW(LvString* h, const wchar_t* text);
LV_EXPORT int LvString_containsSubstringNoCase(LvString* h, const char* text);
LV_EXPORT int LvString_containsSubstringNoCaseW(LvString* h, const wchar_t* text);
LV_EXPORT int LvString_matches(LvString* h, const char* pattern);
LV_EXPORT int LvString_matchesStr(LvString* h, LvString* pattern);
LV_EXPORT int LvString_matchesW(LvString* h, const wchar_t* pattern);
LV_EXPORT int LvString_matchesNoCase(LvString* h, const char* pattern);
LV_EXPORT int LvString_matchesNoCaseW(LvString* h, const wchar_t* pattern);
LV_EXPORT int LvString_countCharOccurances(LvString* h, int ansiChar);

/* Replacing and removing. */
LV_EXPORT int LvString_replaceAllOccurances(LvString* h, const char* find, const char* replacement);
LV_EXPORT int LvString_replaceAllOccurancesW(LvString* h, const wchar_t* find,
                                             const wchar_t* replacement);
LV_EXPORT int LvString_replaceFirstOccurance(LvString* h, const char* find, const char* replacement);
LV_EXPORT int LvString_replaceFirstOccuranceW(LvString* h, const wchar_t* find,
                                              const wchar_t* replacement);
/* Despite the missing Str suffix, this and the next three functions take handles; the Occurances
   and Occurance forms above take plain text. */
LV_EXPORT int LvString_replaceAll(LvString* h, LvString* find, LvString* replacement);
LV_EXPORT int LvString_replaceFirst(LvString* h, LvString* find, LvString* replacement);
LV_EXPORT int LvString_removeAll(LvString* h, LvString* text);
LV_EXPORT int LvString_removeFirst(LvString* h, LvString* text);
LV_EXPORT void LvString_replaceChar(LvString* h, int from, int to);
/* The character is a char here, so a wider int is already narrowed at the call, whereas
   eliminateChar takes the int itself. */
LV_EXPORT void LvString_removeCharOccurances(LvString* h, char ansiChar);
/* The third argument has to stay in the signature. C linkage puts no parameter types in the symbol
   name, so callers built with another parameter list would still link, without any error. */
LV_EXPORT void LvString_eliminateChar(LvString* h, int ansiChar, int unused);
LV_EXPORT void LvString_removeChunk(LvString* h, int start, int count);
LV_EXPORT void LvString_removeDelimited(LvString* h, const char* begin, const char* end,
                                        int caseSensitive);
LV_EXPORT void LvString_chopAtFirstChar(LvString* h, int ansiChar);
LV_EXPORT void LvString_chopAtStr(LvString* h, LvString* text);
LV_EXPORT void LvString_shorten(LvString* h, int n);

/* Case, white space and line endings. */
LV_EXPORT void LvString_toLowerCase(LvString* h);
LV_EXPORT void LvString_toUpperCase(LvString* h);
LV_EXPORT void LvString_trim(LvString* h);
LV_EXPORT void LvString_trim2(LvString* h);
LV_EXPORT void LvString_trimInsideSpaces(LvString* h);
LV_EXPORT void LvString_toCRLF(LvString* h);
LV_EXPORT void LvString_toLF(LvString* h);

/* Files. */
LV_EXPORT int LvString_saveToFile(LvString* h, const char* path, const char* charset);
LV_EXPORT int LvString_saveToFileW(LvString* h, const wchar_t* path, const wchar_t* charset);
/* The result 0 stands for a null handle as well as for a failed load, so it does not tell the two
   apart. */
LV_EXPORT int LvString_loadFile(LvString* h, const char* path, const char* charset);
LV_EXPORT int LvString_loadFileW(LvString* h, const wchar_t* path, const wchar_t* charset);

/* Encoding in place. */
LV_EXPORT void LvString_base64Decode(LvString* h, const char* charset);
LV_EXPORT void LvString_base64DecodeW(LvString* h, const wchar_t* charset);
/* The charset decides which bytes are encoded: e acute is E9 in windows-1252, giving "6Q==", but
   C3 A9 in UTF-8, giving "w6k=". Decode with the charset used for encoding, or the text changes.
   The same holds for the hex, quoted-printable and URL pairs. */
LV_EXPORT void LvString_base64Encode(LvString* h, const char* charset);
LV_EXPORT void LvString_base64EncodeW(LvString* h, const wchar_t* charset);
LV_EXPORT void LvString_hexDecode(LvString* h, const char* charset);
LV_EXPORT void LvString_hexDecodeW(LvString* h, const wchar_t* charset);
LV_EXPORT void LvString_hexEncode(LvString* h, const char* charset);
LV_EXPORT void LvString_hexEncodeW(LvString* h, const wchar_t* charset);
LV_EXPORT void LvString_encodeXMLSpecial(LvString* h);
LV_EXPORT void LvString_decodeXMLSpecial(LvString* h);
LV_EXPORT void LvString_entityEncode(LvString* h);
LV_EXPORT void LvString_entityDecode(LvString* h);
LV_EXPORT void LvString_qpDecode(LvString* h, const char* charset);
LV_EXPORT void LvString_qpDecodeW(LvString* h, const wchar_t* charset);
LV_EXPORT void LvString_qpEncode(LvString* h, const char* charset);
LV_EXPORT void LvString_qpEncodeW(LvString* h, const wchar_t* charset);
LV_EXPORT void LvString_urlDecode(LvString* h, const char* charset);
LV_EXPORT void LvString_urlDecodeW(LvString* h, const wchar_t* charset);
LV_EXPORT void LvString_urlEncode(LvString* h, const char* charset);
LV_EXPORT void LvString_urlEncodeW(LvString* h, const wchar_t* charset);
/* Punycode is defined on Unicode code points and not on bytes, which is why this pair takes no
   charset. */
LV_EXPORT void LvString_punyDecode(LvString* h);
LV_EXPORT void LvString_punyEncode(LvString* h);
LV_EXPORT void LvString_obfuscate(LvString* h);
LV_EXPORT void LvString_unobfuscate(LvString* h);

/* Splitting and tokenizing (see LvString.h): a new string array owned by
 * the caller; null for a null handle. */
LV_EXPORT LvStringArray* LvString_split(LvString* h, char delim, int quoted, int escaped,
                                        int keepEmpty);
/* The three flags are all int, so swapped arguments compile unnoticed; the order is quoted,
   escaped, keepEmpty. */
LV_EXPORT LvStringArray* LvString_split2(LvString* h, const char* delims, int quoted,
                                         int escaped, int keepEmpty);
LV_EXPORT LvStringArray* LvString_split2W(LvString* h, const wchar_t* delims, int quoted,
                                          int escaped, int keepEmpty);
LV_EXPORT LvStringArray* LvString_splitAtWS(LvString* h);
/* The result is an LvStringArray and not an LvString, so LvString_DisposeA is not the function to
   release it. Test for null before use, as a null handle gives no array, not an empty one. */
LV_EXPORT LvStringArray* LvString_tokenize(LvString* h, const char* punct);
LV_EXPORT LvStringArray* LvString_tokenizeW(LvString* h, const wchar_t* punct);

#ifdef __cplusplus
}
#endif

#endif
