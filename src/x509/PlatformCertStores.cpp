#include "x509/PlatformCertStores.h"

#include <atomic>

namespace {

// Written once while the library loads, from empty to set.
std::atomic<PlatformCertStores*> g_service{nullptr};

}  // namespace

void PlatformCertStores::registerService(PlatformCertStores* service) { g_service = service; }

PlatformCertStores* PlatformCertStores::get() { return g_service; }
