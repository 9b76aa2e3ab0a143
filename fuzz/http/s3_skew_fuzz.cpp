// Hostile bytes as an S3 error body: the clock correction changes only for
// a "RequestTimeTooSkewed" report within the first 2000 bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/LogBase.h"
#include "http/ClsHttp.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 20000) return 0;
    LogNull log;
    log.m_clockSkewSeconds = 12345;
    ClsHttp::checkSetAwsTimeSkew(data, static_cast<unsigned>(size), log);
    const std::string head(reinterpret_cast<const char*>(data), size < 2000 ? size : 2000);
    if (log.m_clockSkewSeconds != 12345 && head.find("RequestTimeTooSkewed") == std::string::npos) abort();
    return 0;
}
