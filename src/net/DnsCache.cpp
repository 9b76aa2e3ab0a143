#include "net/DnsCache.h"

#include <mutex>
#include <string>
#include <unordered_map>

#include "frame/DnsCacheSettings.h"
#include "frame/LvTeardown.h"
#include "net/NetClock.h"

namespace {

struct Record {
    std::string address;
    uint64_t insertedMs;
};

typedef std::unordered_map<std::string, Record> Generation;

struct CacheState {
    std::mutex lock;
    Generation current;
    Generation old;
    int currentCount = 0;
    bool finalized = false;
};

CacheState& state() {
    static CacheState* s = [] {
        DnsCacheSettings::registerClear(&DnsCache::dnsCacheClear);
        LvTeardown::registerStep(LvTeardown::kDnsCache, &DnsCache::cleanupMemory);
        return new CacheState();
    }();
    return *s;
}

bool enabled() { return DnsCacheSettings::m_dnsCachingEnabled.load(); }

// True when the record has outlived the time to live.
bool expired(const Record& r) {
    const int ttl = DnsCacheSettings::m_timeToLiveMs.load();
    return ttl > 0 && lvMonotonicMs() - r.insertedMs > (uint64_t)ttl;
}

}  // namespace

bool DnsCache::dnsCacheLookup(const StringBuffer& host, StringBuffer& out) {
    out.clear();
    if (!enabled()) return false;
    CacheState& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    if (s.finalized) return false;
    const std::string key(host.getString());
    for (Generation* g : {&s.current, &s.old}) {
        auto it = g->find(key);
        if (it == g->end()) continue;
        if (expired(it->second)) {
            g->erase(it);
            if (g == &s.current && s.currentCount > 0) --s.currentCount;
            return false;
        }
        out.append(it->second.address.c_str());
        return true;
    }
    return false;
}

void DnsCache::dnsCacheInsert(const StringBuffer& host, const char* address) {
    if (!enabled() || !address || !*address || host.getSize() == 0) return;
    CacheState& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    if (s.finalized) return;
    if (s.currentCount >= kRotateAfter) {
        s.old.swap(s.current);
        s.current.clear();
        s.currentCount = 0;
    }
    s.current[std::string(host.getString())] = Record{address, lvMonotonicMs()};
    ++s.currentCount;
}

void DnsCache::dnsCacheClear() {
    CacheState& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    s.current.clear();
    s.old.clear();
    s.currentCount = 0;
}

bool DnsCache::isDnsCachingReady() {
    CacheState& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    return !s.finalized;
}

void DnsCache::cleanupMemory() {
    CacheState& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    s.finalized = true;
    Generation().swap(s.current);
    Generation().swap(s.old);
    s.currentCount = 0;
}
