// Loading a parameter set from a URL query string.
#pragma once

class LogBase;
class StringBuffer;
class _lvParamSet;

// Appends a pair for each non-empty part of a URL query string split at '&':
// the name is the text before the first '=', the value all after it, both
// percent-decoded ('+' is a space); names are lower-cased on request; a part
// that begins with '=' is dropped. Repeated names are all kept.
bool loadUrlQueryParamString(_lvParamSet& set, const StringBuffer& query, bool lowercaseNames, LogBase& log);
