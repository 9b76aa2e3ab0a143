// A proxy's reply header to CONNECT, its Digest challenges and the
// chunk-size lines of its body.
#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include "core/LogBase.h"
#include "net/HttpConnectReply.h"
#include "net/HttpDigestAuth.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 65536) return 0;
    const char* text = reinterpret_cast<const char*>(data);
    HttpConnectReply reply;
    if (reply.parse(text, (unsigned)size) && (reply.m_status < 0 || reply.m_status > 999)) __builtin_trap();
    LogNull log;
    HttpDigestChallenge digest;
    const bool parsed = digest.parse(text, text + size);
    for (const HttpDigestChallenge* d : {&reply.m_digest, &digest}) {
        if (d == &digest && !parsed) continue;
        StringBuffer out;
        // An answer is one header value: nothing of the challenge may end it.
        if (d->answer("CONNECT", "h:1", "u", "p", "c", 1, out, log) &&
            (out.containsChar('\r') || out.containsChar('\n')))
            __builtin_trap();
    }
    uint32_t chunk = 0;
    if (parseChunkSizeLine(text, (unsigned)size, 1048576, chunk) && chunk > 1048576) __builtin_trap();
    return 0;
}
