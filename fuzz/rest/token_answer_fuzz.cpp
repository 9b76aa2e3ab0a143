// The access token of a token endpoint's answer, read from its JSON. Any
// bytes must give a clear result, the same each time.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/LogBase.h"
#include "core/StringBuffer.h"
#include "rest/TokenExchange.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 16) return 0;
    LogNull log;
    const char* body = reinterpret_cast<const char*>(data);
    const unsigned n = static_cast<unsigned>(size);
    StringBuffer first, second;
    int firstSeconds = -1, secondSeconds = -1;
    const bool ok = tokenexchange::readAccessToken(body, n, first, firstSeconds, log);
    if (ok != tokenexchange::readAccessToken(body, n, second, secondSeconds, log)) std::abort();
    if (!first.equals(second.getString()) || firstSeconds != secondSeconds) std::abort();
    if (firstSeconds < 0 || (!ok && (first.getSize() != 0 || firstSeconds != 0))) std::abort();
    return 0;
}
