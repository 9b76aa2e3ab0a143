#include "x509/SmartcardServices.h"

#include <atomic>

#include "core/LogBase.h"

namespace {

std::atomic<SmartcardServices*> g_services{nullptr};
#ifdef _WIN32
std::atomic<SmartcardMinidriver*> g_minidriver{nullptr};
std::atomic<SmartcardProviders*> g_providers{nullptr};
#endif

}  // namespace

void SmartcardServices::registerServices(SmartcardServices* services) { g_services = services; }

SmartcardServices* SmartcardServices::get(LogBase& log) {
    SmartcardServices* s = g_services;
    if (!s) log.LogError("Smart card support is not available in this build.");
    return s;
}

#ifdef _WIN32
void SmartcardMinidriver::registerService(SmartcardMinidriver* service) { g_minidriver = service; }

SmartcardMinidriver* SmartcardMinidriver::get() { return g_minidriver; }
#endif

#ifdef _WIN32
void SmartcardProviders::registerService(SmartcardProviders* service) { g_providers = service; }

SmartcardProviders* SmartcardProviders::get() { return g_providers; }
#endif
