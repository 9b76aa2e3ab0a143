// The web cache as the engine's per-request settings own and use it. The
// cache lives in a higher folder, which registers its factory when the
// library loads; without one there is no cache, and requests go to the
// network.
#pragma once

#include <memory>

class ClsBase;
class DataBuffer;
class LogBase;
class LumvekSysTime;
class StringBuffer;
class XString;

class HttpCacheStore {
public:
    using Factory = std::unique_ptr<HttpCacheStore> (*)();

    virtual ~HttpCacheStore() {}

    virtual bool saveToCache(XString& key, LumvekSysTime& expiry, XString& etag, DataBuffer& data, LogBase& log) = 0;
    virtual bool fetchFromCache(const char* key, DataBuffer& out, LogBase& log) = 0;
    virtual bool isCached(const char* key) = 0;
    virtual bool updateExpiration(const char* key, LumvekSysTime& expiry, LogBase& log) = 0;
    // Whether the entry of the last fetch is past its expiry.
    virtual bool lastHitExpired() = 0;
    virtual bool lastEtagFetched(StringBuffer& out) = 0;
    virtual bool lastExpirationFetched(LumvekSysTime& out) = 0;
    virtual void addRoot(XString& path) = 0;
    virtual void clearRoots() = 0;
    virtual int numRoots() = 0;
    virtual bool getRoot(int index, XString& out) = 0;
    virtual int level() = 0;
    virtual void setLevel(int level) = 0;
    // The component behind the store (the public cache object), not owned.
    virtual ClsBase* component() = 0;

    static void registerFactory(Factory factory);
    // Null when no cache is registered or memory runs out.
    static std::unique_ptr<HttpCacheStore> create();
};
