#include "pkcs11/WindowsCardServices.h"

#ifdef _WIN32
#include <atomic>

#include "core/LogBase.h"

namespace {
std::atomic<const WindowsCardServices*> g_services{nullptr};
}

void WindowsCardServices::registerServices(const WindowsCardServices* services) { g_services.store(services); }

const WindowsCardServices* WindowsCardServices::get(LogBase& log) {
    const WindowsCardServices* s = g_services.load();
    if (!s) log.LogError("The Windows smart-card services are not available.");
    return s;
}
#endif
