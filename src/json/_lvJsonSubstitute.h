// Variable substitution in string values of an emit with substitutions.
#pragma once

class StringBuffer;
class _lvHashMap;

namespace lvjson {

// Appends a string value whose stored text is p (n bytes) with its {$name}
// variables replaced by the JSON-escaped values of vars (a missing name
// removes its variable). A text that begins with "{$i." or "{$b." and ends
// with "}" is written without quotes, every other between quotes. empty is
// set when the substituted text is empty.
bool appendSubstitutedString(const char* p, unsigned n, _lvHashMap& vars, StringBuffer& out, bool& empty);

}  // namespace lvjson
