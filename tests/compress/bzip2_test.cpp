// bzip2 against the bzip2 tool and python3's bz2, both directions: the
// header-prefixed form, whole streams, chunked streams and files.
#include <gtest/gtest.h>

#include <string>

#include "CompressFixtures.h"
#include "compress/LumvekBzip2.h"
#include "core/StringBuffer.h"
#include "platform/lvLogger.h"
#include "../support/ToolRunner.h"

namespace {

std::string logText(_lvLogger& log) {
    StringBuffer text;
    log.getText(text);
    return text.getString();
}

Bytes pythonBz2(const std::string& dir, const Bytes& plain, int level) {
    writeFileBytes(dir + "/plain", plain);
    runPython("import bz2\nd='" + dir + "'\nopen(d+'/py.bz2','wb').write(bz2.compress(open(d+'/plain','rb').read()," +
              std::to_string(level) + "))\n");
    return readFileBytes(dir + "/py.bz2");
}

TEST(Bzip2Header, EmptyAndFixedLayout) {
    LumvekBzip2 bz;
    DataBuffer out;
    ASSERT_TRUE(bz.bzipWithHeader(DataBuffer(), out));
    EXPECT_TRUE(toBytes(out) == (Bytes{0xE1, 0xA7, 0x94, 0xB3, 0, 0, 0, 0}));
    DataBuffer back;
    back.appendStr("old");
    ASSERT_TRUE(bz.unBzipWithHeader(out, back, nullptr));
    EXPECT_EQ(back.getSize(), 0u);

    // Sizes around the 300 000-byte block; the stream after the header is
    // what python3 makes at block size 3.
    TempDir dir;
    for (size_t n : {size_t(1), size_t(5000), size_t(700001)}) {
        SCOPED_TRACE(n);
        Bytes plain = mixedData(n, static_cast<uint32_t>(n));
        DataBuffer packed;
        ASSERT_TRUE(bz.bzipWithHeader(toDb(plain), packed));
        Bytes p = toBytes(packed);
        ASSERT_GT(p.size(), 12u);
        EXPECT_TRUE(Bytes(p.begin(), p.begin() + 4) == (Bytes{0xE1, 0xA7, 0x94, 0xB3}));
        EXPECT_EQ(p[4] | p[5] << 8 | p[6] << 16 | uint32_t(p[7]) << 24, n);
        EXPECT_TRUE(Bytes(p.begin() + 8, p.end()) == pythonBz2(dir.path(), plain, 3));
        DataBuffer again;
        ASSERT_TRUE(bz.unBzipWithHeader(packed, again, nullptr));
        EXPECT_TRUE(toBytes(again) == plain);
    }
}

TEST(Bzip2Header, ReaderCases) {
    LumvekBzip2 bz;
    Bytes plain = mixedData(3000, 4);
    DataBuffer packed;
    ASSERT_TRUE(bz.bzipWithHeader(toDb(plain), packed));
    const Bytes good = toBytes(packed);
    auto withSize = [&](uint32_t s) {
        Bytes b = good;
        b[4] = static_cast<unsigned char>(s);
        b[5] = static_cast<unsigned char>(s >> 8);
        b[6] = static_cast<unsigned char>(s >> 16);
        b[7] = static_cast<unsigned char>(s >> 24);
        return b;
    };
    Bytes trailing = good;
    trailing.insert(trailing.end(), {'x', 'y', 'z'});
    Bytes wrongMagic = good;
    wrongMagic[0] ^= 1;
    struct Case {
        const char* name;
        Bytes bytes;
        bool ok;
        Bytes expect;
    };
    const std::vector<Case> cases = {
        {"seven bytes", Bytes{1, 2, 3, 4, 5, 6, 7}, true, {}},
        {"header only", Bytes(good.begin(), good.begin() + 8), true, {}},
        {"size 0 with data", withSize(0), true, {}},
        {"declared larger", withSize(100000), true, plain},
        {"within the 20 spare bytes", withSize(2985), true, plain},
        {"declared too small", withSize(2900), false, {}},
        // Past the memory limit the declared size is refused, not reserved.
        {"huge declared size", withSize(0xFFFFFFF0u), false, {}},
        {"bytes after the stream", trailing, true, plain},
        {"truncated", Bytes(good.begin(), good.end() - 5), false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DataBuffer out;
        EXPECT_EQ(bz.unBzipWithHeader(toDb(c.bytes), out, nullptr), c.ok);
        if (c.ok) {
            EXPECT_TRUE(toBytes(out) == c.expect);
        } else {
            EXPECT_EQ(out.getSize(), 0u);
        }
    }
    DataBuffer keep;
    keep.appendStr("kept");
    EXPECT_FALSE(bz.unBzipWithHeader(toDb(wrongMagic), keep, nullptr));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(keep.getData2()), keep.getSize()), "kept");
}

// Files both ways through the bzip2 tool; the stream is byte for byte what
// the tool writes with -3, and chunks of any size give the same bytes.
TEST(Bzip2Stream, ToolsBothWaysAndChunking) {
    TempDir dir;
    Bytes plain = mixedData(900000, 21);
    writeFileBytes(dir.file("plain"), plain);
    LumvekBzip2 bz;
    _lvLogger log;
    ASSERT_TRUE(bz.CompressFileNoHeader(dir.file("plain").c_str(), dir.file("ours.bz2").c_str(), log, nullptr))
        << logText(log);
    ASSERT_EQ(runTool("bzip2 -3 -c '" + dir.file("plain") + "' > '" + dir.file("tool.bz2") + "'").status, 0);
    EXPECT_TRUE(readFileBytes(dir.file("ours.bz2")) == readFileBytes(dir.file("tool.bz2")));
    ASSERT_EQ(runTool("bzip2 -dc '" + dir.file("ours.bz2") + "' > '" + dir.file("back") + "'").status, 0);
    EXPECT_TRUE(readFileBytes(dir.file("back")) == plain);

    ASSERT_EQ(runTool("bzip2 -9 -c '" + dir.file("plain") + "' > '" + dir.file("nine.bz2") + "'").status, 0);
    ASSERT_TRUE(bz.DecompressFileNoHeader(dir.file("nine.bz2").c_str(), dir.file("ours.out").c_str(), log, nullptr))
        << logText(log);
    EXPECT_TRUE(readFileBytes(dir.file("ours.out")) == plain);

    DataBuffer chunked;
    ASSERT_TRUE(bz.BeginCompress(plain.data(), 0, chunked, log, nullptr));
    ASSERT_TRUE(bz.MoreCompress(plain.data(), 123, chunked, log, nullptr));
    ASSERT_TRUE(bz.MoreCompress(plain.data() + 123, 400000, chunked, log, nullptr));
    ASSERT_TRUE(
        bz.MoreCompress(plain.data() + 400123, static_cast<unsigned>(plain.size() - 400123), chunked, log, nullptr));
    ASSERT_TRUE(bz.EndCompress(chunked, log, nullptr)) << logText(log);
    EXPECT_TRUE(toBytes(chunked) == readFileBytes(dir.file("tool.bz2")));

    // Chunked decompression in uneven pieces.
    const Bytes nine = readFileBytes(dir.file("nine.bz2"));
    DataBuffer out;
    size_t pos = 0;
    ASSERT_TRUE(bz.BeginDecompress(toDb(Bytes(nine.begin(), nine.begin() + 3)), out, log, nullptr));
    pos = 3;
    for (size_t step = 1; pos < nine.size(); step = step * 3 + 7) {
        const size_t n = std::min(step, nine.size() - pos);
        ASSERT_TRUE(bz.MoreDecompress(toDb(Bytes(nine.begin() + pos, nine.begin() + pos + n)), out, log, nullptr));
        pos += n;
    }
    ASSERT_TRUE(bz.EndDecompress(out, log, nullptr)) << logText(log);
    EXPECT_TRUE(toBytes(out) == plain);
}

TEST(Bzip2Stream, EmptyConcatenatedAndMisuse) {
    TempDir dir;
    LumvekBzip2 bz;
    _lvLogger log;
    // Empty input is still a stream the tool accepts; empty compressed
    // input decodes to nothing.
    DataBuffer packed;
    ASSERT_TRUE(bz.bzipNoHeader(DataBuffer(), packed, log, nullptr));
    writeFileBytes(dir.file("empty.bz2"), toBytes(packed));
    ToolResult r = runTool("bzip2 -dc '" + dir.file("empty.bz2") + "'");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    DataBuffer out;
    EXPECT_TRUE(bz.unBzipNoHeader(DataBuffer(), out, log, nullptr));
    EXPECT_EQ(out.getSize(), 0u);

    // Two streams and padding, as python3 concatenates them.
    ASSERT_EQ(runPython("import bz2\nopen('" + dir.file("two.bz2") +
                        "','wb').write(bz2.compress(b'first ')+bz2.compress(b'second')+b'\\0\\0\\0\\0\\0')\n"),
              "");
    out.clear();
    ASSERT_TRUE(bz.unBzipNoHeader(toDb(readFileBytes(dir.file("two.bz2"))), out, log, nullptr)) << logText(log);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(out.getData2()), out.getSize()), "first second");

    LumvekBzip2 fresh;
    _lvLogger misuse;
    DataBuffer some;
    some.appendStr("abc");
    EXPECT_FALSE(fresh.MoreCompress(some, out, misuse, nullptr));
    EXPECT_FALSE(fresh.EndCompress(out, misuse, nullptr));
    EXPECT_NE(logText(misuse).find("Bzip2 compression stream not initialized."), std::string::npos);
    EXPECT_FALSE(fresh.MoreDecompress(some, out, misuse, nullptr));
}

// Every cut fails and every flipped bit fails or decodes to the original;
// the output limit stops a stream that expands past it.
TEST(Bzip2Stream, TruncationFlipsAndLimit) {
    LumvekBzip2 bz;
    LogNull quiet;
    Bytes plain = mixedData(40000, 9);
    DataBuffer packed;
    ASSERT_TRUE(bz.bzipNoHeader(toDb(plain), packed, quiet, nullptr));
    const Bytes good = toBytes(packed);
    for (size_t cut = 1; cut < good.size(); cut += good.size() / 37 + 1) {
        SCOPED_TRACE(cut);
        DataBuffer out;
        EXPECT_FALSE(bz.unBzipNoHeader(toDb(Bytes(good.begin(), good.begin() + cut)), out, quiet, nullptr));
        LumvekBzip2 chunked;
        DataBuffer out2;
        chunked.BeginDecompress(toDb(Bytes(good.begin(), good.begin() + cut)), out2, quiet, nullptr);
        EXPECT_FALSE(chunked.EndDecompress(out2, quiet, nullptr));
    }
    for (size_t i = 0; i < good.size(); i += 13) {
        Bytes b = good;
        b[i] ^= static_cast<unsigned char>(0x80u >> (i % 8));
        DataBuffer out;
        if (bz.unBzipNoHeader(toDb(b), out, quiet, nullptr)) {
            EXPECT_TRUE(toBytes(out) == plain) << i;
        }
    }

    Bytes zeros(2000000, 0);
    DataBuffer bomb;
    ASSERT_TRUE(bz.bzipNoHeader(toDb(zeros), bomb, quiet, nullptr));
    LumvekBzip2 capped;
    capped.setOutputLimit(100000);
    DataBuffer out;
    _lvLogger log;
    EXPECT_FALSE(capped.unBzipNoHeader(bomb, out, log, nullptr));
    EXPECT_NE(logText(log).find("exceeds the output limit"), std::string::npos);
    EXPECT_LE(out.getSize(), 100000u);
}

}  // namespace
