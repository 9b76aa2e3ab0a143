// Unsigned big-endian integers of any length as decimal text and back, for
// the "decimal" encoding. The encoders sit below the big-number library's
// folder, so this is plain schoolbook arithmetic on 32-bit limbs.
#pragma once

#include <cstdint>

class DataBuffer;
class StringBuffer;

namespace lvdecimal {

// Appends the decimal digits of the n bytes ("0" for none or all zero).
// False only when memory runs out.
bool appendDecimal(const unsigned char* p, uint32_t n, StringBuffer& out);

// Appends the magnitude of a decimal text (an optional '-', then digits up
// to the end, a CR or a LF) as big-endian bytes without leading zeros, and
// nothing for zero or for text of any other shape (wellFormed false). False
// only when memory runs out.
bool appendBytesOfDecimal(const char* text, DataBuffer& out, bool& wellFormed);

}  // namespace lvdecimal
