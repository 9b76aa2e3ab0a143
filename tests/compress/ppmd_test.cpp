// PPMd variant I (zip method 98) against python3-ppmd, byte for byte, both
// directions.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "CompressFixtures.h"
#include "compress/PpmdI1Platform.h"
#include "core/StringBuffer.h"
#include "platform/lvIoParams.h"
#include "platform/lvLogger.h"
#include "../support/ToolRunner.h"

namespace {

std::string logText(_lvLogger& log) {
    StringBuffer text;
    log.getText(text);
    return text.getString();
}

// The plain bytes and the packed result travel through files in dir, and both names are
// overwritten on every call, so the result must be read before the next call. The heap size goes
// to Python in bytes: mb is shifted left by 20, so 16 becomes 16777216.
Bytes pythonPpmd(const TempDir& dir, const Bytes& plain, int order, int mb, int method) {
    writeFileBytes(dir.file("plain"), plain);
    runPython("import ppmd,io\nd='" + dir.path() + "'\nb=io.BytesIO()\ne=ppmd.Ppmd8Encoder(b," + std::to_string(order) +
              "," + std::to_string(mb) + "<<20," + std::to_string(method) +
              ")\ne.encode(open(d+'/plain','rb').read())\ne.flush()\ne.close()\n"
              "open(d+'/py.ppmd','wb').write(b.getvalue())\n");
    return readFileBytes(dir.file("py.ppmd"));
}

TEST(PpmdI, SameBytesAsPythonAndBack) {
    TempDir dir;
    // Sizes 0 and 1 cover a stream with no symbols and one with a single symbol. Order 16 over
    // 600000 bytes runs with both methods on identical data, since the seed is built from size and
    // order only.
    struct Case {
        size_t size;
        int order;
        int mb;
        int method;
    };
    // 1 MB heaps fill up: the model restarts (method 0) or cuts old
    // branches off (method 1) many times.
    for (const Case& c :
         {Case{0, 8, 16, 0}, Case{1, 8, 16, 0}, Case{20000, 8, 16, 0}, Case{600000, 2, 1, 0}, Case{600000, 16, 1, 0},
          Case{200000, 8, 16, 0}, Case{600000, 16, 1, 1}, Case{600000, 4, 1, 1}}) {
        SCOPED_TRACE(std::to_string(c.size) + "/" + std::to_string(c.order) + "/" + std::to_string(c.mb) + "/" +
                     std::to_string(c.method));
        Bytes plain = mixedData(c.size, static_cast<uint32_t>(c.size + c.order));
        // Random bytes use memory fastest.
        uint32_t x = 77;
        // Overwrites the first half with the top byte of a 32-bit generator that wraps on
        // overflow; its low bits repeat too soon to be useful. Size 1 gives an empty loop, so that
        // byte stays as mixedData made it.
        for (size_t i = 0; i < plain.size() / 2; ++i)
            plain[i] = static_cast<unsigned char>((x = x * 69069u + 1u) >> 24);
        DataBuffer packed;
        _lvIoParams p;
        _lvLogger log;
        ASSERT_TRUE(PpmdI1Platform::EncodeDb(c.method, c.order, c.mb, toDb(plain), packed, p, log)) << logText(log);
        const Bytes ref = pythonPpmd(dir, plain, c.order, c.mb, c.method);
        // Comparing sizes first puts two readable numbers in the failure message. The content
        // check below uses EXPECT_TRUE so that a mismatch does not print hundreds of thousands of
        // bytes.
        EXPECT_EQ(toBytes(packed).size(), ref.size());
        EXPECT_TRUE(toBytes(packed) == ref);
        DataBuffer back;
        // Decodes Python's stream rather than packed, so the decoder is tested independently of
        // the encoder above.
        ASSERT_TRUE(PpmdI1Platform::DecodeDb(c.method, c.order, c.mb, toDb(ref), back, p, log)) << logText(log);
        EXPECT_TRUE(toBytes(back) == plain);
    }
}

// 7z writes method-98 zip entries: a parameter word (order - 1 in bits 0-3,
// megabytes - 1 in bits 4-11, restoration method in bits 12-15), then the
// stream.
TEST(PpmdI, SevenZipEntries) {
    TempDir dir;
    Bytes plain = mixedData(500000, 23);
    writeFileBytes(dir.file("plain"), plain);
    for (const char* options : {"-mm=PPMd", "-mm=PPMd:o=16:mem=1m"}) {
        SCOPED_TRACE(options);
        // The old archive has to go first, because "7z a" adds to an existing zip and the second
        // pass would otherwise start from the first one's entry.
        ASSERT_EQ(
            runTool("cd '" + dir.path() + "' && rm -f e.zip && 7z a -tzip " + options + " e.zip plain > /dev/null")
                .status,
            0);
        // The script copies the raw compressed bytes without unpacking them. A local header is 30
        // bytes, followed by a name and an extra field whose lengths sit at offsets 26 and 28, so
        // the data starts at header_offset + 30 + n + m. The printed type proves that 7z really
        // chose method 98.
        ASSERT_EQ(runPython("import zipfile,struct\nd='" + dir.path() +
                            "'\nz=zipfile.ZipFile(d+'/e.zip')\n"
                            "i=z.infolist()[0]\nf=open(d+'/e.zip','rb')\nf.seek(i.header_offset)\nh=f.read(30)\n"
                            "n,m=struct.unpack('<HH',h[26:30])\nf.seek(i.header_offset+30+n+m)\n"
                            "open(d+'/entry','wb').write(f.read(i.compress_size))\nprint(i.compress_type)\n"),
                  "98\n");
        const Bytes entry = readFileBytes(dir.file("entry"));
        ASSERT_GT(entry.size(), 2u);
        // The word is little-endian. Order 16, 1 MB and method 0 give 0x000F: the low nibble 15
        // plus 1 is the order, the middle byte 0 plus 1 the megabytes, and the top nibble 0 the
        // method.
        const unsigned word = entry[0] | entry[1] << 8;
        DataBuffer back;
        _lvIoParams p;
        _lvLogger log;
        ASSERT_TRUE(PpmdI1Platform::DecodeDb(static_cast<int>(word >> 12), static_cast<int>(word & 0x0F) + 1,
                                             static_cast<int>((word >> 4) & 0xFF) + 1,
                                             toDb(Bytes(entry.begin() + 2, entry.end())), back, p, log))
            << logText(log);
        EXPECT_TRUE(toBytes(back) == plain);
    }
}

TEST(PpmdI, CutsFlipsAndParameters) {
    Bytes plain = mixedData(30000, 6);
    DataBuffer packed;
    _lvIoParams p;
    LogNull quiet;
    ASSERT_TRUE(PpmdI1Platform::EncodeDb(0, 8, 16, toDb(plain), packed, p, quiet));
    const Bytes good = toBytes(packed);
    // Starts with an empty stream and tries about 23 lengths; the + 1 keeps the step above zero.
    // The bound means each prefix tried lacks at least five bytes, so the loss of only the last
    // few is not covered.
    for (size_t cut = 0; cut + 4 < good.size(); cut += good.size() / 23 + 1) {
        DataBuffer out;
        EXPECT_FALSE(PpmdI1Platform::DecodeDb(0, 8, 16, toDb(Bytes(good.begin(), good.begin() + cut)), out, p, quiet))
            << cut;
    }
    // The step 29 is odd, so i % 8 runs through all eight bit positions: 0, 5, 2, 7, 4, 1, 6, 3.
    // The result is not checked, because a damaged stream may still decode to some other bytes;
    // the call only has to return.
    for (size_t i = 0; i < good.size(); i += 29) {
        Bytes b = good;
        b[i] ^= static_cast<unsigned char>(1u << (i % 8));
        DataBuffer out;
        PpmdI1Platform::DecodeDb(0, 8, 16, toDb(b), out, p, quiet);
    }
    struct Bad {
        int method, order;
        const char* error;
    };
    // Orders 1 and 17 lie just outside the range 2 to 16 that other tests here use, and method 3
    // just past 0 to 2. The stream passed in is a good one, so only the parameters can cause the
    // failure.
    for (const Bad& b : {Bad{0, 1, "Unsupported PPMd parameters."}, Bad{0, 17, "Unsupported PPMd parameters."},
                         Bad{3, 8, "Unsupported PPMd parameters."}}) {
        DataBuffer out;
        _lvLogger log;
        EXPECT_FALSE(PpmdI1Platform::DecodeDb(b.method, b.order, 16, packed, out, p, log));
        EXPECT_NE(logText(log).find(b.error), std::string::npos) << logText(log);
    }
}

// Words with a skewed choice, records of small numbers with random ids,
// and random bytes: the three ways a model grows.
Bytes freezeData(int kind, size_t size, uint32_t seed) {
    static const char* const words[] = {"the ",   "of ",         "request ", "header ", "<div class=\"", "\">",
                                        "value ", "2026-12-20 ", "error ",   "\n",      "compression ",  "a "};
    Bytes out;
    uint32_t x = seed;
    // Advances x by reference with 32-bit wraparound, and drops the low eight bits, which repeat
    // after at most 256 steps.
    auto next = [&x] { return (x = x * 1103515245u + 12345u) >> 8; };
    while (out.size() < size) {
        const uint32_t r = next();
        if (kind == 0) {
            // The factor (r % 5 + 1) / 5 is at most one, so it pulls the index toward the start of
            // the table. For r = 23, 11 * 4 / 5 gives 8, which is "error ".
            const char* word = words[(r % 12) * (r % 5 + 1) / 5 % 12];
            out.insert(out.end(), word, word + std::strlen(word));
            if (r % 3 == 0)
                for (const char c : std::to_string(r % 100000) + " ") out.push_back(static_cast<unsigned char>(c));
        } else if (kind == 1) {
            // Records are eight bytes long, so out.size() >> 3 is the record number; its low byte
            // wraps after 256 records. The next two bytes are the random id, and r % 7 is the
            // small number.
            const unsigned char rec[8] = {0x01,
                                          static_cast<unsigned char>(out.size() >> 3),
                                          static_cast<unsigned char>(r),
                                          static_cast<unsigned char>(r >> 8),
                                          0,
                                          0xFF,
                                          static_cast<unsigned char>(r % 7),
                                          0};
            out.insert(out.end(), rec, rec + 8);
        } else {
            out.push_back(static_cast<unsigned char>(r));
        }
    }
    // The last word or record may run past size, so the surplus is cut to make the length exact.
    out.resize(size);
    return out;
}

// No other tool writes the freeze method, so our encoder and decoder check
// each other over 1 MB heaps that fill early: the model freezes once and
// codes the rest with the contexts it has, its allocations failing again
// and again. The cut-off method codes the same bytes identically until the
// heap first fills, so a difference shows the freeze took place.
TEST(PpmdI, FreezeRoundTripsOverFullHeaps) {
    struct Case {
        int kind;
        int order;
        size_t size;
    };
    for (const Case& c : {Case{0, 6, 1500000}, Case{0, 16, 700000}, Case{1, 6, 1200000}, Case{1, 16, 600000},
                          Case{2, 2, 500000}, Case{2, 16, 300000}}) {
        SCOPED_TRACE(std::to_string(c.kind) + "/" + std::to_string(c.order));
        // The order doubles as the seed, so two cases of the same kind do not share their data.
        const Bytes plain = freezeData(c.kind, c.size, static_cast<uint32_t>(c.order));
        DataBuffer frozen, cut, back;
        _lvIoParams p;
        _lvLogger log;
        ASSERT_TRUE(PpmdI1Platform::EncodeDb(2, c.order, 1, toDb(plain), frozen, p, log)) << logText(log);
        ASSERT_TRUE(PpmdI1Platform::DecodeDb(2, c.order, 1, frozen, back, p, log)) << logText(log);
        EXPECT_TRUE(toBytes(back) == plain);
        ASSERT_TRUE(PpmdI1Platform::EncodeDb(1, c.order, 1, toDb(plain), cut, p, log));
        EXPECT_FALSE(toBytes(cut) == toBytes(frozen));
    }
}

// A frozen stream cut short fails; one with a flipped bit fails or decodes
// to other bytes, and neither reads outside the heap.
TEST(PpmdI, DamagedFrozenStreamsFail) {
    // Random bytes come first so that the model does its growing on them before the more
    // predictable text follows.
    Bytes plain = freezeData(2, 150000, 5);
    const Bytes text = freezeData(0, 250000, 6);
    plain.insert(plain.end(), text.begin(), text.end());
    DataBuffer packed;
    _lvIoParams p;
    LogNull quiet;
    ASSERT_TRUE(PpmdI1Platform::EncodeDb(2, 16, 1, toDb(plain), packed, p, quiet));
    const Bytes good = toBytes(packed);
    for (size_t cut = good.size() / 3; cut + 4 < good.size(); cut += good.size() / 7) {
        DataBuffer out;
        EXPECT_FALSE(PpmdI1Platform::DecodeDb(2, 16, 1, toDb(Bytes(good.begin(), good.begin() + cut)), out, p, quiet))
            << cut;
    }
    // Flips one bit at about eleven places spread over the stream, leaving the last four bytes
    // alone. The step is not zero only because the stream is far longer than eleven bytes.
    for (size_t i = 0; i + 4 < good.size(); i += good.size() / 11) {
        Bytes b = good;
        b[i] ^= static_cast<unsigned char>(1u << (i % 8));
        DataBuffer out;
        const bool ok = PpmdI1Platform::DecodeDb(2, 16, 1, toDb(b), out, p, quiet);
        // The output counts only if the decoder reported success; a failed call may leave anything
        // in out.
        EXPECT_FALSE(ok && toBytes(out) == plain) << i;
    }
}

}  // namespace
