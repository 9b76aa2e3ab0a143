#include "platform/CryptoServices.h"

#include <atomic>

namespace {

std::atomic<const lvCryptoServices*> g_services{nullptr};

}  // namespace

namespace lvcrypto {

void registerServices(const lvCryptoServices* services) { g_services.store(services); }

const lvCryptoServices* services() { return g_services.load(std::memory_order_acquire); }

}  // namespace lvcrypto
