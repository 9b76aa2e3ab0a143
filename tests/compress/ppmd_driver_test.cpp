// The compression switch's PPMd (variant J, order 4, 10 MB): streams worked
// out by hand, round trips through model restarts, chunked forms against the
// one-shot bytes, misuse, damaged data and failing sources and sinks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "CompressFixtures.h"
#include "compress/PpmdDriver.h"
#include "core/StringBuffer.h"
#include "platform/lvIoParams.h"
#include "platform/lvLogger.h"
#include "platform/lvMemoryDataSource.h"
#include "../support/ToolRunner.h"

namespace {

// Drives PpmdDriver through its file, buffer, chunked and stream forms and checks that they agree.
// Buffers go through EncodeDb and DecodeDb; chunks go through a Begin call, any number of More
// calls and an End call, with the model kept in the driver between them. Most tests reuse one
// driver for many streams, so each new stream must start from a fresh model. Damaged data, calls
// out of order and failing sources or sinks must give false.
std::string logText(_lvLogger& log) {
    StringBuffer text;
    log.getText(text);
    return text.getString();
}

// The driver belongs to the caller, which lets a test decode with the same object and so shows
// that encoding leaves nothing behind that upsets the next call.
Bytes encode(PpmdDriver& d, const Bytes& plain) {
    DataBuffer out;
    _lvIoParams p;
    _lvLogger log;
    EXPECT_TRUE(d.EncodeDb(toDb(plain), out, p, log)) << logText(log);
    return toBytes(out);
}

// Chunked decompression with chunks of the given sizes, cycling.
bool decodeChunked(PpmdDriver& d, const Bytes& packed, const std::vector<size_t>& sizes, Bytes& plain) {
    // sizes must not be empty, as it is the divisor below, and needs non-zero entries, since a
    // chunk of 0 bytes does not move pos on.
    _lvIoParams p;
    LogNull log;
    DataBuffer out;
    size_t pos = 0;
    for (size_t k = 0; pos < packed.size(); ++k) {
        const size_t n = std::min(sizes[k % sizes.size()], packed.size() - pos);
        const DataBuffer chunk = toDb(Bytes(packed.begin() + pos, packed.begin() + pos + n));
        // The first chunk has to open the stream and the later ones continue it. On failure plain
        // is left as the caller passed it, unlike after EndDecompress, where it is set whatever
        // the result.
        if (!(k == 0 ? d.BeginDecompress(chunk, out, p, log) : d.MoreDecompress(chunk, out, p, log))) return false;
        pos += n;
    }
    // The result of the End call matters: for a stream cut short it is this call, if no earlier
    // one, that has to report the missing end.
    const bool ok = d.EndDecompress(out, p, log);
    plain = toBytes(out);
    return ok;
}

// Worked out by hand from the coder and the fresh model: the end mark alone
// is the escape [256, 257) of the order-0 context; "A" is [65, 66) of 257,
// after which the order-0 context escapes with [260, 261) of 261.
TEST(PpmdDriver, HandWorkedStreams) {
    TempDir dir;
    struct Case {
        std::string plain;
        Bytes packed;
    };
    // The arithmetic can be followed by hand. 0xFFFFFFFF / 257 = 0xFF00FF, and 256 times that is
    // 0xFF00FF00, the first four bytes of the empty stream. For "A", 65 * 0xFF00FF = 0x40BF40BF;
    // then 0xFF00FF / 261 = 64030, and adding 260 * 64030 gives 0x41BD4737, the first four bytes
    // of the second.
    for (const Case& c : {Case{"", {0xFF, 0x00, 0xFF, 0x00, 0x00}}, Case{"A", {0x41, 0xBD, 0x47, 0x37, 0x00}}}) {
        SCOPED_TRACE(c.plain);
        writeFileBytes(dir.file("in"), Bytes(c.plain.begin(), c.plain.end()));
        PpmdDriver d;
        _lvIoParams p;
        _lvLogger log;
        // The file form is used because it writes the end mark even for empty input, while the
        // buffer form below gives no bytes at all.
        ASSERT_TRUE(d.EncodeFileNoHeader(dir.file("in").c_str(), dir.file("packed").c_str(), p, log)) << logText(log);
        EXPECT_TRUE(readFileBytes(dir.file("packed")) == c.packed);
        ASSERT_TRUE(d.DecodeFileNoHeader(dir.file("packed").c_str(), dir.file("back").c_str(), p, log)) << logText(log);
        EXPECT_EQ(readFileBytes(dir.file("back")), Bytes(c.plain.begin(), c.plain.end()));
    }
    // Empty buffers stay empty both ways.
    PpmdDriver d;
    DataBuffer out;
    _lvIoParams p;
    LogNull log;
    EXPECT_TRUE(d.EncodeDb(DataBuffer(), out, p, log));
    EXPECT_TRUE(d.DecodeDb(DataBuffer(), out, p, log));
    EXPECT_EQ(out.getSize(), 0u);
}

// The top byte is taken because the low bits of such a generator repeat after short periods. A
// given seed yields the same data on each run.
Bytes randomBytes(size_t n, uint32_t seed) {
    Bytes b(n);
    for (auto& c : b) c = static_cast<unsigned char>((seed = seed * 69069u + 1u) >> 24);
    return b;
}

TEST(PpmdDriver, RoundTripsAndChunks) {
    Bytes runs(70000, 'x');  // binary contexts up to their Freq cap
    // 997 is odd, so i alternates between even and odd and the breaks in the run alternate between
    // 0x3F and 0x40.
    for (size_t i = 0; i < runs.size(); i += 997) runs[i] = static_cast<unsigned char>(0x3F + (i & 1));
    std::string text;
    while (text.size() < 200000)
        text += "the quick brown fox jumps over the lazy dog " + std::to_string(text.size() % 7);
    const Bytes cases[] = {Bytes{0}, runs, Bytes(text.begin(), text.end()), mixedData(300000, 5),
                           // Far more contexts than 10 MB hold: many restarts.
                           randomBytes(3u << 20, 9)};
    for (const Bytes& plain : cases) {
        SCOPED_TRACE(plain.size());
        PpmdDriver d;
        const Bytes packed = encode(d, plain);
        if (plain.size() == 200000) {
            EXPECT_LT(packed.size(), plain.size() / 20);
        }
        DataBuffer back;
        _lvIoParams p;
        _lvLogger log;
        ASSERT_TRUE(d.DecodeDb(toDb(packed), back, p, log)) << logText(log);
        EXPECT_TRUE(toBytes(back) == plain);
        // The 3 MiB case ends here; the chunked checks below run only on the smaller inputs.
        if (plain.size() > 1000000) continue;

        // Three chunks give the one-shot bytes.
        DataBuffer chunked;
        // Cuts at a third and a half: 70000 bytes split at 23333 and 35000. For the one-byte input
        // both are 0, so the max below puts that byte in the Begin call, which refuses empty
        // input, and the More calls are skipped.
        const size_t a = plain.size() / 3, b = plain.size() / 2;
        ASSERT_TRUE(
            d.BeginCompress(toDb(Bytes(plain.begin(), plain.begin() + std::max<size_t>(a, 1))), chunked, p, log));
        if (a >= 1) {
            ASSERT_TRUE(d.MoreCompress(
                toDb(Bytes(plain.begin() + std::max<size_t>(a, 1), plain.begin() + std::max(a, b))), chunked, p, log));
            ASSERT_TRUE(d.MoreCompress(toDb(Bytes(plain.begin() + std::max(a, b), plain.end())), chunked, p, log));
        }
        ASSERT_TRUE(d.EndCompress(chunked, p, log));
        // Equal bytes mean that neither the model nor the coder is flushed or reset at a chunk
        // border.
        EXPECT_TRUE(toBytes(chunked) == packed);

        // Chunks as small as one byte suspend symbols mid-way.
        for (const std::vector<size_t>& sizes :
             {std::vector<size_t>{1}, std::vector<size_t>{3, 1, 7, 2}, std::vector<size_t>{4096}}) {
            Bytes got;
            EXPECT_TRUE(decodeChunked(d, packed, sizes, got)) << sizes[0];
            EXPECT_TRUE(got == plain) << sizes[0];
        }
    }
}

TEST(PpmdDriver, MisuseMessages) {
    PpmdDriver d;
    DataBuffer out;
    _lvIoParams p;
    const DataBuffer one = toDb(Bytes{'z'});
    struct Step {
        const char* what;
        std::function<bool(_lvLogger&)> run;
        bool result;
        const char* message;
    };
    // The steps share one driver and one output buffer and depend on their order: "more after the
    // end" needs the whole stream before it, and the first two need a driver that has not begun
    // anything.
    const Step steps[] = {
        {"more before begin", [&](_lvLogger& l) { return d.MoreCompress(one, out, p, l); }, false,
         "Sub-allocator not yet started."},
        {"end before begin", [&](_lvLogger& l) { return d.EndCompress(out, p, l); }, false,
         "PPMD EncodeStreamingEnd - no min context!"},
        {"empty begin", [&](_lvLogger& l) { return d.BeginCompress(DataBuffer(), out, p, l); }, false,
         "Passed 0 bytes to BeginCompress."},
        {"empty begin decompress", [&](_lvLogger& l) { return d.BeginDecompress(DataBuffer(), out, p, l); }, false,
         "Passed 0 bytes to BeginDecompress."},
        {"whole stream",
         [&](_lvLogger& l) {
             // The hand-worked stream for "A", complete with its end mark, so a single Begin call
             // finishes it.
             return d.BeginDecompress(toDb(Bytes{0x41, 0xBD, 0x47, 0x37, 0x00}), out, p, l);
         },
         true, "Reached end of PPM compressed data."},
        {"more after the end", [&](_lvLogger& l) { return d.MoreDecompress(one, out, p, l); }, false,
         "PPM decode stream not yet begun, or already finished."},
        {"end after the end", [&](_lvLogger& l) { return d.EndDecompress(out, p, l); }, true,
         "PPM stream has already ended, flushing remainder to output..."},
        {"more compress while decoding",
         [&](_lvLogger& l) {
             // Two of the five bytes open a decode that cannot finish. The driver is then busy but
             // has no compression model, which gives a different message from the unused driver in
             // the first step.
             d.BeginDecompress(toDb(Bytes{0x41, 0xBD}), out, p, l);
             return d.MoreCompress(one, out, p, l);
         },
         false, "No min context!"},
    };
    for (const Step& s : steps) {
        // A fresh log for each step, so that a message from an earlier one cannot satisfy the
        // search.
        _lvLogger log;
        EXPECT_EQ(s.run(log), s.result) << s.what;
        EXPECT_NE(logText(log).find(s.message), std::string::npos) << s.what << ": " << logText(log);
    }
    // Only the whole-stream step may add output; the refused calls and the unfinished decode must
    // add nothing.
    EXPECT_EQ(toBytes(out), Bytes{'A'});
}

TEST(PpmdDriver, DamagedStreamsFailCleanly) {
    const Bytes plain = mixedData(20000, 3);
    PpmdDriver d;
    const Bytes good = encode(d, plain);
    _lvIoParams p;
    LogNull quiet;
    // A stream ends with its coded end mark, so a shortened one must fail in both the buffer and
    // the chunked form, even where the text decoded so far is right.
    for (size_t cut = 1; cut < good.size(); cut += good.size() / 37 + 1) {
        const Bytes head(good.begin(), good.begin() + cut);
        DataBuffer out;
        EXPECT_FALSE(d.DecodeDb(toDb(head), out, p, quiet)) << cut;
        Bytes got;
        EXPECT_FALSE(decodeChunked(d, head, {100}, got)) << cut;
    }
    for (size_t i = 0; i < good.size(); i += 13) {
        Bytes b = good;
        b[i] ^= static_cast<unsigned char>(0x80u >> (i % 8));
        DataBuffer out;
        // There is no checksum, so a flip may decode to other text. The bound of 4 * 20000 = 80000
        // bytes catches a decoder that runs on without finding an end.
        if (d.DecodeDb(toDb(b), out, p, quiet)) {
            EXPECT_LE(out.getSize(), plain.size() * 4) << i;
        }
    }
}

// Accepts writes until a total of allowed bytes is used up. A write that does not fit is refused
// whole and leaves the rest of the allowance as it was.
class FailingSink : public _lvOutput {
public:
    size_t allowed = 0;
    bool _writeBytes(const char*, unsigned n, _lvIoParams&, LogBase&) override {
        if (n > allowed) return false;
        allowed -= n;
        return true;
    }
};

// Delivers at most 100 bytes once, then fails each later read. It never signals the end, so a
// caller that takes the failed read for the end of the data would wrongly report success.
class FailingSource : public _lvDataSource {
public:
    bool _readSource(char* into, unsigned maxBytes, unsigned& n, bool& end, _lvIoParams&, unsigned, LogBase&) override {
        end = false;
        if (served) {
            n = 0;
            return false;
        }
        served = true;
        n = maxBytes < 100 ? maxBytes : 100;
        memset(into, 'q', n);
        return true;
    }
    bool _endOfStream() override { return false; }
    bool served = false;
};

// Failed reads and writes are reported, not taken for success.
TEST(PpmdDriver, InputAndOutputErrors) {
    PpmdDriver d;
    _lvIoParams p;
    _lvLogger log;
    const Bytes plain = randomBytes(200000, 4);
    _lvMemoryDataSource src;
    src.initializeMemSource(reinterpret_cast<const char*>(plain.data()), static_cast<unsigned>(plain.size()));
    FailingSink sink;
    // Random bytes hardly compress, so the 200000 of them need far more than 1000 bytes of output
    // and the sink has to refuse a write.
    sink.allowed = 1000;
    EXPECT_FALSE(d.encodeStreaming(src, sink, p, log));
    EXPECT_NE(logText(log).find("Failed to write the compressed data."), std::string::npos) << logText(log);

    FailingSource bad;
    DataBuffer out;
    OutputDataBuffer mem(&out);
    // A second log keeps the write error above out of the search for the read error.
    _lvLogger log2;
    EXPECT_FALSE(d.encodeStreaming(bad, mem, p, log2));
    EXPECT_NE(logText(log2).find("Failed to read the data to compress."), std::string::npos) << logText(log2);

    const Bytes packed = encode(d, plain);
    _lvMemoryDataSource psrc;
    psrc.initializeMemSource(reinterpret_cast<const char*>(packed.data()), static_cast<unsigned>(packed.size()));
    FailingSink small;
    // Less than the 200000 decoded bytes, so the failure comes from the sink while the packed
    // input itself is intact.
    small.allowed = 70000;
    LogNull quiet;
    EXPECT_FALSE(d.decodeStreaming(psrc, small, p, quiet, 0));
    FailingSource bad2;
    EXPECT_FALSE(d.decodeStreaming(bad2, mem, p, quiet, 0));
}

}  // namespace
