// One response off an in-memory connection, read as the engine reads it:
// header, framing and body. Any delivery of the same bytes (the first
// byte picks how many a receive hands out) must give the same outcome, the
// same body when it succeeds, and no body passes its limit.
#include <cstddef>
#include <cstdint>

#include "core/DataBuffer.h"
#include "core/LogBase.h"
#include "httpengine/HttpMemorySource.h"
#include "httpengine/HttpResponseHeader.h"
#include "net/SocketParams.h"
#include "platform/OutputDataBuffer.h"

namespace {

struct Read {
    int outcome = -1;
    DataBuffer body;
};

Read readAll(const uint8_t* data, size_t size, unsigned step) {
    Read r;
    LogNull log;
    HttpMemorySource src(data, size, step);
    DataBuffer pending, header;
    HttpResponseReader reader(src, pending);
    SocketParams sp(nullptr);
    r.outcome = reader.readHeader(header, 1000, sp, log);
    if (r.outcome != HttpResponseReader::kOk) return r;
    HttpResponseHeader rh;
    if (!rh.setRhFromDb(header, log)) {
        r.outcome = 100;
        return r;
    }
    const HttpBodyFraming f = HttpResponseReader::framing(rh.get_StatusCode(), false, rh);
    OutputDataBuffer out(&r.body);
    uint64_t got = 0;
    r.outcome = 200 + reader.readBody(f, &out, 4096, 1000, sp, got, log);
    if (r.body.getSize() > 4096 || got != r.body.getSize()) __builtin_trap();
    return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 16384) return 0;
    const unsigned step = 1 + data[0] % 64;
    const Read a = readAll(data + 1, size - 1, 65536);
    const Read b = readAll(data + 1, size - 1, step);
    if (a.outcome != b.outcome) __builtin_trap();
    if (a.outcome == 200 + HttpResponseReader::kOk && !a.body.equals(b.body)) __builtin_trap();
    return 0;
}
