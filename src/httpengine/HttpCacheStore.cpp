#include "httpengine/HttpCacheStore.h"

#include <atomic>

namespace {

std::atomic<HttpCacheStore::Factory> g_factory{nullptr};

}  // namespace

void HttpCacheStore::registerFactory(Factory factory) { g_factory.store(factory); }

std::unique_ptr<HttpCacheStore> HttpCacheStore::create() {
    const Factory factory = g_factory.load();
    return factory ? factory() : nullptr;
}
