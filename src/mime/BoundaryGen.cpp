#include "mime/BoundaryGen.h"

#include "core/StringBuffer.h"
#include "crypto/LumvekRand.h"

void BoundaryGen::generateBoundary(StringBuffer& out) { generateBoundary2(out); }

void BoundaryGen::generateBoundary2(StringBuffer& out) {
    out.clear();
    out.append("------------");
    // Every other digit is '0': the boundary stays unlike anything a base64
    // or quoted-printable body line can hold.
    for (int i = 0; i < 12; ++i) {
        out.appendChar('0');
        out.appendChar(static_cast<char>('0' + LumvekRand::randomInt(0, 9)));
    }
}
