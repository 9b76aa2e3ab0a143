#include "x509/SmartcardServices.h"

#include <atomic>

#include "core/LogBase.h"

namespace {

std::atomic<SmartcardServices*> g_services{nullptr};

}  // namespace

void SmartcardServices::registerServices(SmartcardServices* services) { g_services = services; }

SmartcardServices* SmartcardServices::get(LogBase& log) {
    SmartcardServices* s = g_services;
    if (!s) log.LogError("Smart card support is not available in this build.");
    return s;
}
