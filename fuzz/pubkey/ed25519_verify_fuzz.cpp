// Ed25519 verification of outside keys and signatures: 32 key bytes, 64
// signature bytes, then the message.
#include <cstddef>
#include <cstdint>

#include "core/DataBuffer.h"
#include "core/LogBase.h"
#include "pubkey/Ed25519.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 96) return 0;
    LogNull log;
    DataBuffer scratch;
    _lvSignEd25519::ed25519_verify_signature(data + 32, data + 96, static_cast<unsigned>(size - 96), data, scratch,
                                             false, log);
    return 0;
}
