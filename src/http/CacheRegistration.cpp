// Gives the engine's per-request settings their web cache.
#include <new>

#include "http/ClsCache.h"
#include "httpengine/HttpCacheStore.h"

namespace {

class CacheStore : public HttpCacheStore {
public:
    explicit CacheStore(ClsCache* cache) : m_cache(cache) {}
    ~CacheStore() override { m_cache->decRefCount(); }
    CacheStore(const CacheStore&) = delete;
    CacheStore& operator=(const CacheStore&) = delete;

    bool saveToCache(XString& key, LumvekSysTime& expiry, XString& etag, DataBuffer& data, LogBase& log) override {
        return m_cache->saveToCache2(key, expiry, etag, data, log);
    }
    bool fetchFromCache(const char* key, DataBuffer& out, LogBase& log) override {
        return m_cache->fetchFromCache(key, out, log);
    }
    bool isCached(const char* key) override { return m_cache->isCachedUtf8(key); }
    bool updateExpiration(const char* key, LumvekSysTime& expiry, LogBase& log) override {
        return m_cache->updateExpiration(key, expiry, log);
    }
    bool lastHitExpired() override { return m_cache->get_LastHitExpired(); }
    bool lastEtagFetched(StringBuffer& out) override { return m_cache->get_LastEtagFetchedSb(out); }
    bool lastExpirationFetched(LumvekSysTime& out) override { return m_cache->get_LastExpirationFetched(out); }
    void addRoot(XString& path) override { m_cache->AddRoot(path); }
    void clearRoots() override { m_cache->ClearRoots(); }
    int numRoots() override { return m_cache->get_NumRoots(); }
    bool getRoot(int index, XString& out) override { return m_cache->GetRoot(index, out); }
    int level() override { return m_cache->get_Level(); }
    void setLevel(int level) override { m_cache->put_Level(level); }
    ClsBase* component() override { return m_cache; }

private:
    ClsCache* m_cache;
};

std::unique_ptr<HttpCacheStore> makeCacheStore() {
    ClsCache* cache = ClsCache::createNewCls();
    if (!cache) return nullptr;
    std::unique_ptr<HttpCacheStore> store(new (std::nothrow) CacheStore(cache));
    if (!store) cache->decRefCount();
    return store;
}

[[maybe_unused]] const bool g_registered = (HttpCacheStore::registerFactory(makeCacheStore), true);

}  // namespace
