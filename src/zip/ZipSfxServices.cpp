#include "zip/ZipSfxServices.h"

#include <atomic>

namespace {

std::atomic<const lvZipSfxServices*> g_services{nullptr};

}  // namespace

namespace lvzipsfx {

void registerServices(const lvZipSfxServices* services) { g_services.store(services); }

const lvZipSfxServices* services() { return g_services.load(std::memory_order_acquire); }

}  // namespace lvzipsfx
