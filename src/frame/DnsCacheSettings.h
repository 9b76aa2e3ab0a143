// The DNS cache's process-wide settings, which the global-settings component
// reads and writes. They live in the frame because the cache itself belongs
// to the socket subsystem above it: the cache reads them here, and registers
// its clear operation when it is first built.
#pragma once

#include <atomic>

class DnsCacheSettings {
public:
    // While off, nothing is stored in the cache or looked up from it.
    static std::atomic<bool> m_dnsCachingEnabled;
    // Entries older than this are dropped when looked up; 0: never.
    static std::atomic<int> m_timeToLiveMs;

    static void registerClear(void (*clear)());
    // Empties the cache; nothing when it was never built or is finalized.
    static void clearCache();
};
