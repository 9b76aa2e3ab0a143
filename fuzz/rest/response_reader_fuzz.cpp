// One REST response off an in-memory connection: status line, header and a
// body by length, chunks, event stream or until the close, decompressed
// when it says gzip or deflate. The first byte picks how many bytes a
// receive hands out; every delivery of the same bytes must give the same
// status, outcome, body and events.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/DataBuffer.h"
#include "core/LogBase.h"
#include "core/StringBuffer.h"
#include "httpengine/HttpMemorySource.h"
#include "httpengine/HttpResponseHeader.h"
#include "net/SocketParams.h"
#include "rest/RestBodySinks.h"
#include "rest/RestResponseReader.h"

namespace {

struct Collect : EventSink {
    std::string all;
    Verdict deliverEvent(const StringBuffer& event, LogBase&) override {
        all.append(event.getString(), event.getSize());
        return kContinue;
    }
};

struct Read {
    int status = -1;
    bool ok = false;
    std::string body;
};

Read readAll(const uint8_t* data, size_t size, unsigned step) {
    Read r;
    LogNull log;
    HttpMemorySource src(data, size, step);
    DataBuffer pending;
    SocketParams sp(nullptr);
    RestResponseReader reader(src, pending, 1000);
    HttpResponseHeader header;
    StringBuffer text;
    r.status = reader.readHead(header, text, sp, log);
    if (r.status < 0) return r;
    const RestBodyPlan plan = RestResponseReader::plan(r.status, false, header, log);
    if (plan.events) {
        Collect c;
        r.ok = reader.readEvents(plan, c, sp, log);
        r.body = c.all;
    } else {
        DataBuffer out;
        r.ok = reader.readToMemory(plan, out, sp, log);
        if (out.getSize() > RestResponseReader::kMaxMemoryBody) __builtin_trap();
        r.body.assign(reinterpret_cast<const char*>(out.getData2()), out.getSize());
    }
    return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 200000) return 0;
    const unsigned step = 1 + data[0] % 64;
    const Read whole = readAll(data + 1, size - 1, 1 << 20);
    const Read pieces = readAll(data + 1, size - 1, step);
    if (whole.status != pieces.status || whole.ok != pieces.ok) __builtin_trap();
    if (whole.ok && whole.body != pieces.body) __builtin_trap();
    return 0;
}
