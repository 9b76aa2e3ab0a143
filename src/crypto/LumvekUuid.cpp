#include "crypto/LumvekUuid.h"

#include "core/StringBuffer.h"
#include "crypto/LumvekRand.h"

bool LumvekUuid::appendUuid(StringBuffer& sb) {
    unsigned char b[16];
    // One retry; a UUID without randomness would collide, so none is made.
    if (!LumvekRand::randomBytes(16, b) && !LumvekRand::randomBytes(16, b)) return false;
    b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);
    b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);
    static const char kHex[] = "0123456789abcdef";
    char text[36];
    unsigned pos = 0;
    for (unsigned i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) text[pos++] = '-';
        text[pos++] = kHex[b[i] >> 4];
        text[pos++] = kHex[b[i] & 0x0F];
    }
    return sb.appendN(text, sizeof text);
}
