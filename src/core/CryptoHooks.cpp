#include "core/CryptoHooks.h"

#include <atomic>

namespace {

std::atomic<const lvCryptoHooks*> g_hooks{nullptr};

}  // namespace

namespace lvcryptohooks {

void registerHooks(const lvCryptoHooks* hooks) { g_hooks.store(hooks, std::memory_order_release); }

const lvCryptoHooks* hooks() { return g_hooks.load(std::memory_order_acquire); }

}  // namespace lvcryptohooks
