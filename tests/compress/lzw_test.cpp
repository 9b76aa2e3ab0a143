// The Unix-compress LZW codec against ncompress (compress -b9..16 and
// uncompress) and gzip -d, both directions, with and without the magic.
#include <gtest/gtest.h>

#include <string>

#include "CompressFixtures.h"
#include "compress/LumvekLzw.h"
#include "core/StringBuffer.h"
#include "core/XString.h"
#include "platform/lvIoParams.h"
#include "platform/lvLogger.h"
#include "platform/lvMemoryDataSource.h"
#include "../support/ToolRunner.h"

namespace {

// Tests the LZW codec against the compress, uncompress and gzip tools and against its own output.
// compressMagic() and decompressMagic() run the stream form, which starts with the two magic bytes
// and a flags byte; CompressDb and UncompressDb are used for the form that starts at the flags
// byte. Damaged streams are then fed to the decoder, and the last test covers files and the cap on
// decoded size.
std::string logText(_lvLogger& log) {
    StringBuffer text;
    log.getText(text);
    return text.getString();
}

// The log is dropped, so callers learn of a failure only from the result; out is set either way.
bool compressMagic(const Bytes& in, Bytes& out) {
    LumvekLzw lzw;
    _lvMemoryDataSource src;
    src.initializeMemSource(reinterpret_cast<const char*>(in.data()), static_cast<unsigned>(in.size()));
    DataBuffer db;
    OutputDataBuffer sink(&db);
    _lvIoParams p;
    LogNull log;
    const bool ok = lzw.compressLzwSource64(src, sink, true, p, log);
    out = toBytes(db);
    return ok;
}

// Takes the caller's log so that the tests can look for the exact error text. out receives what
// was decoded even when the result is false.
bool decompressMagic(const Bytes& in, Bytes& out, _lvLogger& log) {
    LumvekLzw lzw;
    _lvMemoryDataSource src;
    src.initializeMemSource(reinterpret_cast<const char*>(in.data()), static_cast<unsigned>(in.size()));
    DataBuffer db;
    OutputDataBuffer sink(&db);
    _lvIoParams p;
    const bool ok = lzw.decompressLzwSource64(src, sink, true, p, log);
    out = toBytes(db);
    return ok;
}

// Several megabytes of mixed data: width increases, a full dictionary and
// CLEAR codes on both sides.
TEST(Lzw, ToolsBothWaysEveryWidth) {
    TempDir dir;
    Bytes plain = mixedData(3000000, 77);
    // A fixed seed gives the same bytes on each run. Placed after a million compressible bytes,
    // this block makes the ratio fall, which is what calls for a CLEAR code once the dictionary is
    // full.
    Bytes random(300000);
    uint32_t x = 5;
    for (auto& b : random) b = static_cast<unsigned char>((x = x * 1664525u + 1013904223u) >> 24);
    plain.insert(plain.begin() + 1000000, random.begin(), random.end());
    writeFileBytes(dir.file("plain"), plain);

    Bytes ours;
    ASSERT_TRUE(compressMagic(plain, ours));
    ASSERT_LT(ours.size(), plain.size());
    writeFileBytes(dir.file("ours.Z"), ours);
    // Both tools must restore the data, so a stream that only this decoder could read would not
    // pass.
    EXPECT_EQ(runTool("uncompress -c < '" + dir.file("ours.Z") + "' > '" + dir.file("u") + "'").status, 0);
    EXPECT_TRUE(readFileBytes(dir.file("u")) == plain);
    EXPECT_EQ(runTool("gzip -dc < '" + dir.file("ours.Z") + "' > '" + dir.file("g") + "'").status, 0);
    EXPECT_TRUE(readFileBytes(dir.file("g")) == plain);

    // (compress -b9 cannot read its own output back, so 9 is not among them.)
    for (int bits : {10, 12, 16}) {
        SCOPED_TRACE(bits);
        ASSERT_EQ(runTool("compress -c -b" + std::to_string(bits) + " < '" + dir.file("plain") + "' > '" +
                          dir.file("tool.Z") + "'")
                      .status,
                  0);
        Bytes back;
        _lvLogger log;
        ASSERT_TRUE(decompressMagic(readFileBytes(dir.file("tool.Z")), back, log)) << logText(log);
        EXPECT_TRUE(back == plain);
    }
}

TEST(Lzw, SmallCasesAndNoMagicForm) {
    Bytes out;
    ASSERT_TRUE(compressMagic({}, out));
    // After the magic, 0x90 is the block-mode bit 0x80 plus a maximum width of 16.
    EXPECT_TRUE(out == (Bytes{0x1F, 0x9D, 0x90}));
    ASSERT_TRUE(compressMagic({'B'}, out));
    // One 9-bit code, lowest bit first: 'B' is 0x042, so the first byte is 0x42 and the ninth bit,
    // zero, takes a byte of its own.
    EXPECT_TRUE(out == (Bytes{0x1F, 0x9D, 0x90, 'B', 0x00}));

    LumvekLzw lzw;
    _lvIoParams p;
    LogNull log;
    for (size_t n : {size_t(0), size_t(1), size_t(1000), size_t(100000)}) {
        SCOPED_TRACE(n);
        Bytes plain = n == 1000 ? Bytes(1000, 'q') : mixedData(n, 3);
        DataBuffer packed, back;
        // One LumvekLzw serves all the sizes in turn, so no dictionary state may carry over from
        // one call to the next.
        ASSERT_TRUE(lzw.CompressDb(toDb(plain), packed, p, log));
        if (n) {
            EXPECT_EQ(packed.getData2()[0], 0x90);
        }
        ASSERT_TRUE(lzw.UncompressDb(packed, back, p, log));
        EXPECT_TRUE(toBytes(back) == plain);
    }
    // The flags byte alone is an empty stream.
    DataBuffer back;
    DataBuffer flagsOnly;
    flagsOnly.appendChar(0x90);
    EXPECT_TRUE(lzw.UncompressDb(flagsOnly, back, p, log));
    EXPECT_EQ(back.getSize(), 0u);
}

TEST(Lzw, CorruptStreamsFailCleanly) {
    struct Case {
        const char* name;
        Bytes bytes;
        const char* error;
    };
    // Codes: 'a' (9 bits) then 0x1FF, far beyond the next free code.
    const std::vector<Case> cases = {
        {"short header", {0x1F, 0x9D}, "Failed to read header."},
        {"wrong magic", {0x1F, 0x9E, 0x90, 'a', 0}, "Invalid header."},
        {"17 bits", {0x1F, 0x9D, 0x91, 'a', 0}, "maxbits too large."},
        {"8 bits", {0x1F, 0x9D, 0x88, 'a', 0}, "maxbits too small."},
        {"code past the dictionary", {0x1F, 0x9D, 0x90, 'a', 0xFE, 0x07}, "Internal LZW failure."},
        {"first code not a byte", {0x1F, 0x9D, 0x90, 0x01, 0x01}, "does not start with a literal"},
    };
    // The flags byte's low five bits are the width: 0x91 asks for 17 and 0x88 for 8. In the
    // dictionary case 0xFE, 0x07 give (0xFE >> 1) | (3 << 7) = 0x1FF after the code for 'a'. In
    // the last case 0x01, 0x01 give the first code 0x101 = 257, above the byte values.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes out;
        _lvLogger log;
        EXPECT_FALSE(decompressMagic(c.bytes, out, log));
        EXPECT_NE(logText(log).find(c.error), std::string::npos) << logText(log);
    }

    // Flipped bits either fail or decode to something, never outside the
    // tables (the sanitizers watch); cuts decode to a prefix.
    Bytes plain = mixedData(60000, 12);
    Bytes good;
    ASSERT_TRUE(compressMagic(plain, good));
    // Starts after the 3 header bytes, whose errors are covered above. The result is ignored
    // because either outcome is allowed.
    for (size_t i = 3; i < good.size(); i += 11) {
        Bytes b = good;
        b[i] ^= static_cast<unsigned char>(1u << (i % 8));
        Bytes out;
        _lvLogger log;
        decompressMagic(b, out, log);
    }
    // The format has no end mark or length, so a cut stream cannot be told from a shorter one and
    // must succeed. A cut at 3 leaves the header alone and gives no output.
    for (size_t cut = 3; cut < good.size(); cut += good.size() / 29 + 1) {
        Bytes out;
        _lvLogger log;
        ASSERT_TRUE(decompressMagic(Bytes(good.begin(), good.begin() + cut), out, log));
        EXPECT_TRUE(std::equal(out.begin(), out.end(), plain.begin())) << cut;
    }
}

TEST(Lzw, FilesAndOutputLimit) {
    TempDir dir;
    Bytes plain = mixedData(200000, 2);
    writeFileBytes(dir.file("p"), plain);
    LumvekLzw lzw;
    _lvIoParams p;
    _lvLogger log;
    XString in(dir.file("p").c_str()), packed(dir.file("p.lzw").c_str()), back(dir.file("p.out").c_str());
    ASSERT_TRUE(lzw.CompressFileLzw(in, packed, p, log)) << logText(log);
    ASSERT_TRUE(lzw.UncompressFileLzw(packed, back, p, log)) << logText(log);
    EXPECT_TRUE(readFileBytes(dir.file("p.out")) == plain);

    // Zeros pack so tightly that a small input expands to 3000000 bytes, six times the limit of
    // 500000 passed below.
    Bytes zeros(3000000, 0);
    Bytes z;
    ASSERT_TRUE(compressMagic(zeros, z));
    _lvMemoryDataSource src;
    src.initializeMemSource(reinterpret_cast<const char*>(z.data()), static_cast<unsigned>(z.size()));
    DataBuffer out;
    OutputDataBuffer sink(&out);
    // The last argument caps the decoded bytes; going past it is an error, not a silent cut.
    EXPECT_FALSE(lzw.decompressLzwSource64(src, sink, true, p, log, 500000));
    EXPECT_NE(logText(log).find("exceeds the output limit"), std::string::npos);
}

}  // namespace
