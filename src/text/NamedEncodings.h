// Bytes written as text and read back by the name or id of an encoding (the
// forms of DataBuffer::encodeDB2 and DataBuffer::appendEncodedById).
#pragma once

#include <cstdint>

class DataBuffer;
class StringBuffer;

namespace lvnamedenc {

// Appends the bytes in the named encoding; an unknown name empties out and
// answers false.
bool encodeNamed(const char* name, const unsigned char* p, uint32_t n, StringBuffer& out);
// Appends the bytes of the text read in an encoding-mode id, or converted
// from UTF-8 into the code page id.
bool appendDecoded(const char* text, int id, DataBuffer& out);

}  // namespace lvnamedenc
