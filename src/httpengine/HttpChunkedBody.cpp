#include "httpengine/HttpChunkedBody.h"

#include <cstring>

#include "net/HttpConnectReply.h"
#include "core/LogBase.h"

bool decodeChunkedBody(const unsigned char* p, size_t n, uint64_t maxBody, DataBuffer& body, bool& complete,
                       LogBase& log) {
    body.clear();
    complete = false;
    size_t pos = 0;
    for (;;) {
        const unsigned char* lf = (const unsigned char*)memchr(p + pos, '\n', n - pos);
        if (!lf) return true;
        size_t lineLen = (size_t)(lf - (p + pos));
        if (lineLen && p[pos + lineLen - 1] == '\r') --lineLen;
        uint32_t size = 0;
        const uint64_t room = maxBody - body.getSize();
        if (!parseChunkSizeLine((const char*)p + pos, (unsigned)lineLen,
                                room > 0xFFFFFFFEu ? 0xFFFFFFFEu : (uint32_t)room, size)) {
            log.LogError("Invalid or too large chunk size in the HTTP reply.");
            return false;
        }
        pos = (size_t)(lf - p) + 1;
        if (size == 0) {
            // Trailer fields end at an empty line.
            for (;;) {
                const unsigned char* e = (const unsigned char*)memchr(p + pos, '\n', n - pos);
                if (!e) return true;
                const size_t len = (size_t)(e - (p + pos));
                pos = (size_t)(e - p) + 1;
                if (len == 0 || (len == 1 && p[pos - 2] == '\r')) {
                    complete = true;
                    return true;
                }
            }
        }
        if (n - pos < (size_t)size + 2) return true;
        if (!body.append(p + pos, size)) return false;
        pos += size;
        if (p[pos] == '\r') ++pos;
        if (pos >= n) return true;
        if (p[pos] != '\n') {
            log.LogError("A chunk of the HTTP reply does not end with CRLF.");
            return false;
        }
        ++pos;
    }
}
