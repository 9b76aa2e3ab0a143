#include "core/PlatformHooks.h"

#include <atomic>

#include "core/LogBase.h"

namespace {

std::atomic<const lvPlatformHooks*> g_hooks{nullptr};

}  // namespace

namespace lvplatform {

void registerHooks(const lvPlatformHooks* hooks) { g_hooks.store(hooks, std::memory_order_release); }

const lvPlatformHooks* hooks() { return g_hooks.load(std::memory_order_acquire); }

const lvPlatformHooks* hooks(LogBase& log) {
    const lvPlatformHooks* h = hooks();
    if (!h) log.LogError("The platform services are not registered.");
    return h;
}

uint32_t tickCount() {
    const lvPlatformHooks* h = hooks();
    return h ? h->tickCount() : 0;
}

int64_t timestampMs() {
    const lvPlatformHooks* h = hooks();
    return h ? h->timestampMs() : 0;
}

}  // namespace lvplatform
