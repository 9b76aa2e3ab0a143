#include "x509/PfxHook.h"

#include <atomic>

#include "platform/LogBase.h"

namespace {

std::atomic<PfxHook::LoadFn> g_loader{nullptr};

}  // namespace

void PfxHook::setLoader(LoadFn fn) { g_loader.store(fn); }

bool PfxHook::loadPfx(const DataBuffer& pfx, const char* password, std::vector<Certificate*>& out, LogBase& log)
{
    const LoadFn fn = g_loader.load();
    if (!fn) {
        log.LogError("No PFX reader is available.");
        return false;
    }
    return fn(pfx, password, out, log);
}
