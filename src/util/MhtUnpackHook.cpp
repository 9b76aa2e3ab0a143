#include "util/MhtUnpackHook.h"

#include <atomic>

#include "core/LogBase.h"

namespace {

std::atomic<MhtUnpackHook::UnpackFn> g_unpacker{nullptr};

}  // namespace

void MhtUnpackHook::registerUnpacker(UnpackFn fn) { g_unpacker.store(fn); }

bool MhtUnpackHook::unpack(const MhtUnpackSettings& settings, StringBuffer& mime, DataBuffer* htmlOut, LogBase& log) {
    UnpackFn fn = g_unpacker.load();
    if (!fn) {
        log.LogError("MHT unpacking is not available: no html component is linked in.");
        return false;
    }
    return fn(settings, mime, htmlOut, log);
}
