// The process-wide table of busy cache-file paths: a path in the table is
// being written or read by some thread; others wait for it.
#include <mutex>
#include <new>

#include "core/LogBase.h"
#include "core/lvHashMap.h"
#include "frame/LvTeardown.h"
#include "http/ClsCache.h"
#include "platform/Psdk.h"

namespace {

constexpr int kLockTries = 100;
constexpr unsigned kLockWaitMs = 50;

std::mutex g_tableMutex;
_lvHashMap* g_busyPaths = nullptr;
bool g_finalized = false;

bool finalizedError(LogBase& log) {
    log.LogError("Cannot lock cache file -- already finalized.");
    log.logCommonError(1);
    return false;
}

}  // namespace

bool ClsCache::lockCacheFile(const char* path, LogBase& log) {
    for (int i = 0; i < kLockTries; ++i) {
        {
            std::lock_guard<std::mutex> guard(g_tableMutex);
            if (g_finalized) return finalizedError(log);
            if (!g_busyPaths) {
                g_busyPaths = _lvHashMap::createNewObject(100);
                LvTeardown::registerStep(LvTeardown::kWebCache, &ClsCache::cleanupMemory);
            }
            if (!g_busyPaths) {
                log.LogError("Cache file locking initialization failed.");
                return false;
            }
            if (!g_busyPaths->hashContains(path)) return g_busyPaths->hashInsertString(path, "locked");
        }
        Psdk::sleepMs(kLockWaitMs);
    }
    log.LogError("Cache file locked.");
    log.LogData("cacheFilePath", path);
    return false;
}

bool ClsCache::unlockCacheFile(const char* path, LogBase& log) {
    std::lock_guard<std::mutex> guard(g_tableMutex);
    if (g_finalized) return finalizedError(log);
    if (g_busyPaths) g_busyPaths->hashDelete(path);
    return true;
}

void ClsCache::cleanupMemory() {
    std::lock_guard<std::mutex> guard(g_tableMutex);
    if (!g_busyPaths) return;
    g_finalized = true;
    delete g_busyPaths;
    g_busyPaths = nullptr;
}
