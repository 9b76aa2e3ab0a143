// JWK text; a key that loads is written as a JWK and must load again.
#include <cstddef>
#include <cstdint>

#include "FuzzKeyCommon.h"
#include "core/StringBuffer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    LogNull log;
    StringBuffer json;
    json.appendN(reinterpret_cast<const char*>(data), static_cast<unsigned>(size));
    _lvPublicKey key;
    if (!key.loadJwk(json, log)) return 0;
    checkWrittenKeyReloads(key);
    StringBuffer out;
    _lvPublicKey back;
    if (!key.toJwk(true, out, log) || !back.loadJwk(out, log)) __builtin_trap();
    return 0;
}
