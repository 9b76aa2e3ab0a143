// A proxy's reply header to CONNECT and the chunk-size lines of its body.
#include <cstddef>
#include <cstdint>

#include "net/HttpConnectReply.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 65536) return 0;
    const char* text = reinterpret_cast<const char*>(data);
    HttpConnectReply reply;
    if (reply.parse(text, (unsigned)size) && (reply.m_status < 0 || reply.m_status > 999)) __builtin_trap();
    uint32_t chunk = 0;
    if (parseChunkSizeLine(text, (unsigned)size, 1048576, chunk) && chunk > 1048576) __builtin_trap();
    return 0;
}
