// Text rules of JSON that the tree and the components share: the number
// grammar, valid string content, and the lower-casing of member names.
#pragma once

class StringBuffer;

namespace lvjson {

// RFC 8259 section 6: -? int frac? exp?, nothing before or after.
bool isNumberText(const char* p, unsigned n);
// A number, or one of the literals true, false and null.
bool isNumberOrLiteral(const char* p, unsigned n);
// Bytes that may stand between the quotes of a JSON string: no bare quote,
// no control byte, and every backslash starting a valid escape.
bool isValidStringContent(const char* p, unsigned n);
// Appends p as valid string content: valid escapes are kept as they are,
// a bare quote, a backslash that starts no valid escape and control bytes
// are escaped. Identity on text that is already valid.
bool appendStringContent(const char* p, unsigned n, StringBuffer& out);
// Appends stored string content for output: as it is, unless it holds a
// control byte, which JSON never allows raw (a leniently loaded text may
// keep one); such content is written as appendStringContent makes it.
bool appendEmittedStringContent(const char* p, unsigned n, StringBuffer& out);
// Appends the UTF-8 text lower-cased character by character (Unicode simple
// case mapping); ill-formed bytes are copied unchanged.
bool appendLowerCaseUtf8(const char* p, unsigned n, StringBuffer& out);

}  // namespace lvjson
