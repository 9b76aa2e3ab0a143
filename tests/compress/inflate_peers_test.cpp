// The inflater's fast path against streams from libdeflate and zlib: every
// block type, python3's own sources as text, random and highly repetitive
// data, matches at the far end of the window, whole and in pieces.
#include <gtest/gtest.h>
#include <libdeflate.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "CompressFixtures.h"
#include "DecodeLoops.h"
#include "../support/ToolRunner.h"

namespace {

// Packs a handful of sample buffers into raw DEFLATE streams with two independent encoders, then
// checks that the inflater restores the original bytes. Samples come from corpus(), and the two
// Raw helpers turn each into a stream without zlib header or trailer. The test first decodes a
// stream with libdeflate, so a later mismatch points at the inflater and not at the encoder. It
// then repeats the inflation for both sinks and several piece sizes.
Bytes libdeflateRaw(const Bytes& plain, int level) {
    libdeflate_compressor* c = libdeflate_alloc_compressor(level);
    Bytes out(libdeflate_deflate_compress_bound(c, plain.size()));
    out.resize(libdeflate_deflate_compress(c, plain.data(), plain.size(), out.data(), out.size()));
    libdeflate_free_compressor(c);
    return out;
}

// Window bits of -15 select raw output with a 32 KiB window. One Z_FINISH call must complete the
// stream, so the buffer is sized from deflateBound beforehand and then cut to total_out.
Bytes zlibRaw(const Bytes& plain, int level, int strategy) {
    z_stream z{};
    deflateInit2(&z, level, Z_DEFLATED, -15, 9, strategy);
    Bytes out(deflateBound(&z, static_cast<uLong>(plain.size())) + 64);
    z.next_in = const_cast<Bytef*>(plain.data());
    z.avail_in = static_cast<uInt>(plain.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

struct Sample {
    const char* name;
    Bytes data;
};

std::vector<Sample> corpus() {
    std::vector<Sample> s;
    // python3's library sources, the text most like what HTTP carries.
    const std::string text = toolOutput("cat /usr/lib/python3.*/[a-d]*.py 2>/dev/null | head -c 3000000");
    s.push_back({"python sources", Bytes(text.begin(), text.end())});
    Bytes random(400000);
    uint32_t x = 99;
    // Takes the top byte of the 32-bit generator, since the low bits of such a sequence repeat
    // after short periods. The fixed seed gives the same data on each run.
    for (auto& c : random) c = static_cast<unsigned char>((x = x * 69069u + 1u) >> 24);
    s.push_back({"random", random});
    // Runs with periods 1 to 9 (byte, short and word copies), then a block
    // repeated 32 KiB back (the farthest distance).
    Bytes runs;
    for (unsigned period = 1; period <= 9; ++period)
        for (unsigned i = 0; i < 20000; ++i) runs.push_back(static_cast<unsigned char>('a' + i % period));
    s.push_back({"runs", runs});
    Bytes distant(random.begin(), random.begin() + 32768);
    // Six more copies of the same 32768 random bytes make 229376 in all, so past the first copy
    // each byte equals the one exactly 32768 back.
    for (int k = 0; k < 6; ++k) distant.insert(distant.end(), random.begin(), random.begin() + 32768);
    s.push_back({"far matches", distant});
    s.push_back({"mixed", mixedData(500000, 8)});
    return s;
}

using InflatePeers = lvtest::EveryPath;
TEST_P(InflatePeers, LibdeflateAndZlibStreams) {
    const std::vector<Sample> samples = corpus();
    // The shell command discards its errors, so absent sources would show up only as a short or
    // empty sample.
    ASSERT_GT(samples[0].data.size(), 100000u) << "python3's sources are missing";
    for (const Sample& s : samples) {
        struct Stream {
            std::string how;
            Bytes packed;
        };
        std::vector<Stream> streams;
        for (int level : {1, 6, 12})
            streams.push_back({"libdeflate " + std::to_string(level), libdeflateRaw(s.data, level)});
        streams.push_back({"zlib stored", zlibRaw(s.data, 0, Z_DEFAULT_STRATEGY)});
        streams.push_back({"zlib fixed", zlibRaw(s.data, 6, Z_FIXED)});
        // Z_RLE limits matches to distance one, while level 0 above yields stored blocks and
        // Z_FIXED rules out dynamic codes.
        streams.push_back({"zlib rle", zlibRaw(s.data, 6, Z_RLE)});
        streams.push_back({"zlib 9", zlibRaw(s.data, 9, Z_DEFAULT_STRATEGY)});
        for (const Stream& st : streams) {
            // libdeflate's own decoder agrees before ours is asked.
            Bytes ref(s.data.size());
            size_t got = 0;
            libdeflate_decompressor* d = libdeflate_alloc_decompressor();
            ASSERT_EQ(
                libdeflate_deflate_decompress(d, st.packed.data(), st.packed.size(), ref.data(), ref.size(), &got),
                LIBDEFLATE_SUCCESS);
            libdeflate_free_decompressor(d);
            // Because a size pointer is passed, libdeflate also reports success for output shorter
            // than the buffer; the length needs its own check.
            ASSERT_EQ(got, s.data.size());
            for (Sink sink : {Sink::Bytes, Sink::Memory}) {
                for (size_t piece : {st.packed.size(), size_t(4096), size_t(17)}) {
                    // Keeps the run time down: 300000 packed bytes already mean about 17650 pieces
                    // of 17.
                    if (piece == 17 && st.packed.size() > 300000) continue;
                    const InflateRun r = inflateInPieces(st.packed, false, piece, 32768, sink);
                    const std::string where = std::string(s.name) + ", " + st.how + ", " + std::to_string(piece) +
                                              (sink == Sink::Memory ? ", memory" : ", bytes");
                    EXPECT_TRUE(r.ok && r.ended) << where;
                    EXPECT_TRUE(r.out == s.data) << where;
                }
            }
        }
    }
}
LV_BOTH_DECODE_LOOPS(InflatePeers);

}  // namespace
