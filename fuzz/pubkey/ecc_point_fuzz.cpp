// Public points and raw signatures from outside: the point is loaded (and
// must be validated) and, when it loads, a signature over a fixed digest is
// checked with the rest of the input.
#include <cstddef>
#include <cstdint>

#include "core/DataBuffer.h"
#include "core/LogBase.h"
#include "pubkey/EccKey.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    static const unsigned pointSizes[] = {65, 97, 133};
    const unsigned pointLen = pointSizes[data[0] % 3];
    ++data;
    --size;
    LogNull log;
    DataBuffer point;
    point.append(data, static_cast<uint32_t>(size < pointLen ? size : pointLen));
    _lvEccKey key;
    if (!key.loadEccPublicRaw(point, log)) return 0;
    static const unsigned char digest[32] = {1, 2, 3};
    bool valid = false;
    const size_t rest = size - point.getSize();
    key.eccVerifyHash(data + point.getSize(), static_cast<unsigned>(rest), false, digest, 32, valid, log, 0);
    return 0;
}
