// The download pipeline's bookkeeping driven by a reply sequence the bytes
// pick: which outstanding read is answered, with how many bytes, a status
// or the end-of-file flag. What comes out must be the file's bytes in
// order from the start offset, never past the count asked for, and a
// finished pipeline has nothing outstanding.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>

#include "core/DataBuffer.h"
#include "core/LogBase.h"
#include "sftp/SFtpReadPipeline.h"

namespace {
unsigned char fileByte(int64_t at) { return static_cast<unsigned char>((at * 7 + 3) % 251); }
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4) return 0;
    const bool toEnd = data[0] & 1;
    const int64_t start = data[0] >> 1;
    const int64_t count = data[1] * 3;
    const uint32_t readSize = 1 + data[2] % 40;
    const unsigned slots = 1 + data[3] % 12;
    SFtpReadPipeline pipe(start, count, toEnd, readSize, slots);
    LogNull log;
    std::deque<SFtpReadPipeline::Read> sent;
    uint32_t nextId = 1;
    int64_t outAt = start;
    std::string bytes;
    auto emit = [&](const unsigned char* p, uint32_t n) {
        for (uint32_t i = 0; i < n; ++i)
            if (p[i] != fileByte(outAt + i)) __builtin_trap();
        outAt += n;
        if (!toEnd && outAt > start + count) __builtin_trap();
    };
    for (size_t pos = 4; pos + 1 < size; pos += 2) {
        SFtpReadPipeline::Read r;
        while (pipe.nextRead(r)) {
            r.id = nextId++;
            if (r.length == 0) __builtin_trap();
            pipe.sent(r);
            sent.push_back(r);
        }
        if (pipe.done()) break;
        if (sent.empty()) __builtin_trap();
        const uint8_t op = data[pos], arg = data[pos + 1];
        const size_t pick = (op >> 4) % sent.size() < 2 ? 0 : (op >> 4) % sent.size();
        const SFtpReadPipeline::Read q = sent[pick];
        bool ok;
        if ((op & 7) == 7) {
            ok = pipe.onStatus(q.id + (op & 8), arg % 5, log);
        } else {
            uint32_t n = arg % (q.length + 2);
            bytes.resize(n);
            for (uint32_t i = 0; i < n; ++i) bytes[i] = char(fileByte(q.offset + i));
            const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
            const auto res = pipe.onData(q.id + (op & 8), p, n, op & 16, log);
            ok = res != SFtpReadPipeline::kFailed;
            if (res == SFtpReadPipeline::kWriteNow) emit(p, n);
        }
        if (!ok) return 0;
        sent.erase(sent.begin() + pick);
        for (const DataBuffer* d = pipe.ready(); d; d = pipe.ready()) {
            emit(d->getData2(), d->getSize());
            pipe.releaseReady();
        }
    }
    if (pipe.done() && pipe.hasOutstanding()) __builtin_trap();
    return 0;
}
