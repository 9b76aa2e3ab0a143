// DNS answer messages from a name server: the parser must stay within the
// bytes given, end every compression-pointer chain, and reject what it
// cannot read whole.
#include <cstddef>
#include <cstdint>

#include "net/DnsResponse.h"
#include "core/LogBase.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 65536) return 0;
    LogNull log;
    DnsResponse response;
    if (!response.loadResponse(data, (unsigned)size, log)) return 0;
    StringBuffer text;
    for (unsigned i = 0; i < response.answerCount(); ++i) {
        unsigned preference = 0;
        StringBuffer host;
        response.getMxInfo((int)i, preference, host, log);
        response.getTxtInfo((int)i, text, log);
    }
    return 0;
}
