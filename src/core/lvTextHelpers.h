// Small helpers that write into or test a StringBuffer: an environment
// variable's value, a number with fixed decimals, and a match against a list
// of wildcard patterns. No state, no locks, no logging.
#pragma once

class ExtPtrArraySb;
class StringBuffer;

// Appends the value of the environment variable; false (out unchanged) when it
// is unset or the append fails.
bool lvGetEnv(const char* name, StringBuffer& out);

// Appends x with decimals digits after the point (1 to 4; more count as 4,
// fewer than 1 give the rounded integer alone), rounding half up. A negative x
// keeps its sign even when it rounds to zero ("-0.00").
void lv_ftoa(double x, int decimals, StringBuffer& sb);

// True when text matches (whole text, '*' only) any non-empty pattern of the
// list; false for an empty list.
bool lvMatchesAny(StringBuffer& text, ExtPtrArraySb& patterns, bool caseSensitive);
