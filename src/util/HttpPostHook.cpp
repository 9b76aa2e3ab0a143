#include "util/HttpPostHook.h"

#include <atomic>

#include "core/LogBase.h"

namespace {

std::atomic<HttpPostHook::PostFn> g_poster{nullptr};

}  // namespace

void HttpPostHook::registerPoster(PostFn fn) { g_poster.store(fn); }

bool HttpPostHook::post(const char* url, const char* contentType, const DataBuffer& body, unsigned timeoutMs,
                        HttpPostReply& reply, LogBase& log, uint64_t maxReplyBytes, const HttpPostLogin* login) {
    reply.status = 0;
    reply.contentType.clear();
    reply.body.clear();
    PostFn fn = g_poster.load();
    if (!fn) {
        log.LogError("HTTP posting is not available: no HTTP client is linked in.");
        return false;
    }
    return fn(url, contentType, body, login, timeoutMs, maxReplyBytes, reply, log);
}
