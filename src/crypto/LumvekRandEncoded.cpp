// LumvekRand::randomEncoded, apart from the rest of the source so that code
// drawing random bytes does not link the table of every encoding.
#include "core/DataBuffer.h"
#include "core/StringBuffer.h"
#include "crypto/LumvekRand.h"

bool LumvekRand::randomEncoded(unsigned int n, const char* encoding, StringBuffer& text) {
    DataBuffer bytes;
    bytes.setSecure(true);
    if (!randomBytes(n, bytes)) return false;
    return DataBuffer::encodeDB2(encoding, bytes.getData2(), bytes.getSize(), text);
}
