// An HTTP POST and GET for the engines below the HTTP client (OCSP and
// time-stamp requests, CRL downloads). The client lives in a higher
// folder, which registers its functions when the library loads; without
// them, a request fails with a logged reason.
#pragma once

#include <cstdint>

#include "core/DataBuffer.h"
#include "core/StringBuffer.h"

class LogBase;

struct HttpPostReply {
    int status = 0;
    StringBuffer contentType;
    DataBuffer body;
};

// HTTP Basic credentials (RFC 7617) for one request, borrowed for the call;
// the password is never logged.
struct HttpPostLogin {
    const char* user = nullptr;
    const char* password = nullptr;
};

class HttpPostHook {
public:
    // True when a whole reply arrived, whatever its status; reply holds the
    // status, the Content-Type and the body (at most maxReplyBytes). login
    // is null for a request without credentials.
    using PostFn = bool (*)(const char* url, const char* contentType, const DataBuffer& body,
                            const HttpPostLogin* login, unsigned timeoutMs, uint64_t maxReplyBytes,
                            HttpPostReply& reply, LogBase& log);

    static constexpr uint64_t kDefaultMaxReply = 16u * 1024 * 1024;

    // The same for a GET of url (no body, no credentials).
    using GetFn = bool (*)(const char* url, unsigned timeoutMs, uint64_t maxReplyBytes, HttpPostReply& reply,
                           LogBase& log);

    static void registerPoster(PostFn fn);
    static void registerGetter(GetFn fn);
    static bool post(const char* url, const char* contentType, const DataBuffer& body, unsigned timeoutMs,
                     HttpPostReply& reply, LogBase& log, uint64_t maxReplyBytes = kDefaultMaxReply,
                     const HttpPostLogin* login = nullptr);
    static bool get(const char* url, unsigned timeoutMs, HttpPostReply& reply, LogBase& log,
                    uint64_t maxReplyBytes = kDefaultMaxReply);
};
