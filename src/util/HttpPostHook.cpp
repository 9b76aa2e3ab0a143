#include "util/HttpPostHook.h"

#include <atomic>

#include "core/LogBase.h"

namespace {

std::atomic<HttpPostHook::PostFn> g_poster{nullptr};
std::atomic<HttpPostHook::GetFn> g_getter{nullptr};

void clearReply(HttpPostReply& reply) {
    reply.status = 0;
    reply.contentType.clear();
    reply.body.clear();
}

}  // namespace

void HttpPostHook::registerPoster(PostFn fn) { g_poster.store(fn); }

void HttpPostHook::registerGetter(GetFn fn) { g_getter.store(fn); }

bool HttpPostHook::post(const char* url, const char* contentType, const DataBuffer& body, unsigned timeoutMs,
                        HttpPostReply& reply, LogBase& log, uint64_t maxReplyBytes, const HttpPostLogin* login) {
    clearReply(reply);
    PostFn fn = g_poster.load();
    if (!fn) {
        log.LogError("HTTP posting is not available: no HTTP client is linked in.");
        return false;
    }
    return fn(url, contentType, body, login, timeoutMs, maxReplyBytes, reply, log);
}

bool HttpPostHook::get(const char* url, unsigned timeoutMs, HttpPostReply& reply, LogBase& log,
                       uint64_t maxReplyBytes) {
    clearReply(reply);
    GetFn fn = g_getter.load();
    if (!fn) {
        log.LogError("HTTP downloads are not available: no HTTP client is linked in.");
        return false;
    }
    return fn(url, timeoutMs, maxReplyBytes, reply, log);
}
