// C-string helpers used in place of the C library's string functions.
//
// They pin down what the C functions leave open: a null pointer reads as
// the empty string unless a function says otherwise, case-insensitive
// comparison folds a fixed set of bytes, and bounded searches never read
// past the count they are given. None of them allocates (except the two
// duplicating functions), locks or logs.
#pragma once

#include <cwchar>

// ---- C-string basics (lengths exclude the terminator) ----

int lvStrLen(const char* s);                // 0 for null
int lvStrLenW(const wchar_t* s);            // in wchar_t units; 0 for null
void lvStrCpy(char* dst, const char* src);  // nothing when either is null
// Copies at most n bytes. A shorter src is padded with zeros up to n; a src of
// n or more characters gives exactly n bytes and no terminator.
void lvStrNCpy(char* dst, const char* src, unsigned n);
// New array (free with delete[]) holding a copy of s; null for null s or when
// memory runs out.
char* lvStrDup(const char* s);
extern "C" char* c_lvCloneStr(const char* s);  // as lvStrDup; null s gives ""

// Byte-wise comparison of unsigned bytes; the result is the difference of the
// first differing bytes (a's minus b's).
int lvStrCmp(const char* a, const char* b);
int lvStrNCmp(const char* a, const char* b, int n);
int lvStrICmp(const char* a, const char* b);          // strcasecmp
int lvStrNICmp(const char* a, const char* b, int n);  // strncasecmp

// Searches return null when nothing is found or s is null. As in C, the
// result points into the argument and is not const.
char* lvStrChr(const char* s, int c);
char* lvStrrChr(const char* s, int c);
// The first c1 if there is one, else the first c2 (not whichever is first).
char* lvStrChr2(const char* s, int c1, int c2);
char* lvStrStr(const char* text, const char* pattern);

void lvReverseString(char* s, int n);   // the first n bytes, in place
bool lv_is7bit(const char* s);          // true for null
bool lvContainsXmlEnt3(const char* s);  // any of '<', '>', '&'
void lv_toLowerCase(char* s);           // lower fold, in place
char lv_toupper(char c);                // upper fold

// ---- Case-insensitive comparison and search ----
//
// Upper fold: 'a'..'z' and 0xE0..0xFE become the byte minus 0x20; every other
// byte (0xFF included) stays.
// Lower fold: bytes below 0x80 by the C library's tolower, 0xC0..0xDF become
// the byte plus 0x20, bytes from 0xE0 up stay.

bool lvStrEqualsIgnoreCase(const char* a, const char* b);          // false for null
bool lvStrEqualsIgnoreCaseN(const char* a, const char* b, int n);  // false for null
// -1, 0 or 1; folded bytes compared as signed chars; a text that ends first
// sorts first. Arguments must not be null.
int lvStrCompareNoCase(const char* a, const char* b);
int lvStrNCompareNoCase(const char* a, const char* b, int n);
// First match of pattern under the upper fold; null for null or empty text or
// pattern.
char* stristr(const char* text, const char* pattern);

// ---- Bounded search (the data may hold zero bytes) ----

// First position in the first max bytes of data where the zero-terminated
// pattern occurs wholly within them; an empty pattern returns data.
char* lvStrStrN(const char* data, const char* pattern, unsigned max);
// The same over n bytes; null for null data or pattern or n of 0.
char* lv_binstrstr(const char* data, unsigned n, const char* pattern);

// ---- Wildcards ----

// Whole-text match in which only '*' is special (any run, the empty one
// included). Without caseSensitive the comparison ignores case as
// strcasecmp does. False when either argument is null.
bool wildcardMatch(const char* text, const char* pattern, bool caseSensitive);
