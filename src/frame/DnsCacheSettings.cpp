#include "frame/DnsCacheSettings.h"

std::atomic<bool> DnsCacheSettings::m_dnsCachingEnabled{false};
std::atomic<int> DnsCacheSettings::m_timeToLiveMs{0};

namespace {

std::atomic<void (*)()> g_clear{nullptr};

}  // namespace

void DnsCacheSettings::registerClear(void (*clear)()) { g_clear.store(clear); }

void DnsCacheSettings::clearCache() {
    if (void (*clear)() = g_clear.load()) clear();
}
