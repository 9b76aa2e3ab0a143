#include "platform/CodecServices.h"

#include <atomic>

#include "core/LogBase.h"

namespace {

std::atomic<const lvCodecServices*> g_services{nullptr};

const lvCodecServices* servicesOrLog(LogBase& log) {
    const lvCodecServices* s = g_services.load(std::memory_order_acquire);
    if (!s) log.LogError("Compression is not supported: no codec is linked in.");
    return s;
}

}  // namespace

namespace lvcodec {

void registerServices(const lvCodecServices* services) { g_services.store(services, std::memory_order_release); }

bool deflate(bool zlib, const DataBuffer& in, int level, DataBuffer& out, LogBase& log) {
    const lvCodecServices* s = servicesOrLog(log);
    return s && s->deflate(zlib, in, level, out, log);
}

bool inflate(bool zlib, const DataBuffer& in, uint64_t maxOut, DataBuffer& out, LogBase& log) {
    const lvCodecServices* s = servicesOrLog(log);
    return s && s->inflate(zlib, in, maxOut, out, log);
}

bool bzip2(const DataBuffer& in, DataBuffer& out, LogBase& log) {
    const lvCodecServices* s = servicesOrLog(log);
    return s && s->bzip2(in, out, log);
}

bool bunzip2(const DataBuffer& in, uint64_t maxOut, DataBuffer& out, LogBase& log) {
    const lvCodecServices* s = servicesOrLog(log);
    return s && s->bunzip2(in, maxOut, out, log);
}

}  // namespace lvcodec
