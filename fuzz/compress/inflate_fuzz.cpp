// The inflater in its forms (raw, zlib, 64 KB window, gzip). The first byte
// picks the form, the seed of the piece sizes and which of the two outputs
// (the window into a byte sink, or straight into a memory sink) decodes
// whole; the other decodes in pieces of random sizes through the portable
// decode loop, and both must give the same answer.
#include <cstdint>
#include <cstring>

#include "compress/CodecSink.h"
#include "compress/Gzip.h"
#include "compress/InflateState.h"
#include "core/DataBuffer.h"
#include "crypto/CpuFeatures.h"
#include "core/LogBase.h"
#include "platform/OutputDataBuffer.h"

namespace {

struct Result {
    bool ok;
    bool ended;
    DataBuffer out;
};

void inflate(const uint8_t* in, size_t n, bool zlib, unsigned window, uint32_t seed, bool memory, Result& r) {
    InflateState st;
    st.setWindowSize(window);
    st.setState(zlib ? 0 : 1);
    OutputDataBuffer bytes(&r.out);
    CodecSink direct(r.out, 0);
    _lvOutput& sink = memory ? static_cast<_lvOutput&>(direct) : bytes;
    LogNull log;
    size_t pos = 0;
    r.ok = true;
    do {
        size_t piece = n - pos;
        if (seed) {
            seed = seed * 1103515245u + 12345u;
            const size_t cap = 1 + ((seed >> 16) % 64);
            if (piece > cap) piece = cap;
        }
        unsigned unused = 0;
        r.ok = st.inflateBlock(in + pos, static_cast<unsigned>(piece), unused, sink, nullptr, log);
        pos += piece;
    } while (r.ok && pos < n && !st.streamEnded());
    r.ended = st.streamEnded();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Short inputs keep the output of a stream of long matches small.
    if (size < 1 || size > 8192) return 0;
    const unsigned form = data[0] & 3;
    const uint32_t seed = ((data[0] >> 2) & 0x1F) | 1u;
    const bool wholeInMemory = (data[0] & 0x80) != 0;
    ++data;
    --size;
    if (form == 3) {
        DataBuffer in, out;
        in.append(data, static_cast<uint32_t>(size));
        LogNull log;
        Gzip::unGzipData(in, out, nullptr, log);
        return 0;
    }
    const bool zlib = form == 1;
    const unsigned window = form == 2 ? 65536 : 32768;
    Result whole, pieces;
    inflate(data, size, zlib, window, 0, wholeInMemory, whole);
    CpuFeatures::setDisabled(CpuFeatures::kBmi2);
    inflate(data, size, zlib, window, seed, !wholeInMemory, pieces);
    CpuFeatures::setDisabled(0);
    if (whole.ok != pieces.ok || whole.ended != pieces.ended) __builtin_trap();
    if (whole.ok && !whole.out.equals(pieces.out)) __builtin_trap();
    return 0;
}
