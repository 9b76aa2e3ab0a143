#include "util/ZipFacadeHook.h"

#include <atomic>

#include "core/LogBase.h"

namespace {

std::atomic<ZipFacadeHook::MakeFn> g_maker{nullptr};

}  // namespace

void ZipFacadeHook::registerMaker(MakeFn fn) { g_maker.store(fn); }

std::unique_ptr<ZipFacade> ZipFacadeHook::create(LogBase& log) {
    MakeFn fn = g_maker.load();
    if (!fn) {
        log.LogError("Zip archives are not available: no zip component is linked in.");
        return nullptr;
    }
    std::unique_ptr<ZipFacade> facade(fn());
    if (!facade) log.LogError("Failed to create the zip facade.");
    return facade;
}
