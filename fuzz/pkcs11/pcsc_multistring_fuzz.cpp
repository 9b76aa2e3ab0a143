// Hostile bytes as the reader or group list the PC/SC library returns.
#include <cstdint>

#include "core/lvStringTable.h"
#include "pkcs11/PcscLibrary.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 65536) return 0;
    _lvStringTable names;
    pcsclib::splitMultiString(reinterpret_cast<const char*>(data), size, names);
    return 0;
}
