// The decoders of zip's shrink and implode methods, on entries made by a
// test-only python encoder (tests/data/compress/legacy_zip.py) that
// unzip 6.0 and 7z extract first, so every reader sees the same bytes.
#include <gtest/gtest.h>

#include <string>

#include "CompressFixtures.h"
#include "compress/Implode.h"
#include "compress/Unshrink.h"
#include "core/StringBuffer.h"
#include "platform/lvLogger.h"
#include "../support/ToolRunner.h"
#include "TestPaths.h"

namespace {

const std::string kEncoder = std::string(LV_TEST_DATA_DIR) + "/compress/legacy_zip.py";

std::string logText(_lvLogger& log) {
    StringBuffer text;
    log.getText(text);
    return text.getString();
}

// Makes the entry, checks that the tools extract it, and returns its bytes.
// unzip 6.0 refuses leaf clears that 7z reads (see the shrink test).
Bytes makeEntry(const TempDir& dir, const std::string& kind, const std::string& flags, const Bytes& plain,
                bool checkUnzip = true) {
    writeFileBytes(dir.file("plain"), plain);
    EXPECT_EQ(runTool("/usr/bin/python3 '" + kEncoder + "' " + kind + " " + flags + " '" + dir.file("plain") + "' '" +
                      dir.file("e.zip") + "' '" + dir.file("raw") + "'")
                  .status,
              0);
    if (checkUnzip) {
        EXPECT_EQ(runTool("unzip -p '" + dir.file("e.zip") + "' plain > '" + dir.file("unzipped") + "'").status, 0);
        EXPECT_TRUE(readFileBytes(dir.file("unzipped")) == plain) << kind << " " << flags;
    }
    EXPECT_EQ(runTool("7z x -so '" + dir.file("e.zip") + "' plain > '" + dir.file("7z.out") + "' 2>/dev/null").status,
              0);
    EXPECT_TRUE(readFileBytes(dir.file("7z.out")) == plain) << kind << " " << flags;
    return readFileBytes(dir.file("raw"));
}

Bytes sample(size_t textBytes, size_t randomBytes) {
    Bytes b = mixedData(textBytes, 11);
    uint32_t x = 9;
    for (size_t i = 0; i < randomBytes; ++i) b.push_back(static_cast<unsigned char>((x = x * 69069u + 1u) >> 24));
    b.insert(b.end(), 3000, 'z');
    return b;
}

TEST(Unshrink, EntriesUnzipReads) {
    TempDir dir;
    // The long sample fills the code table, so the encoder widens to 13
    // bits and clears leaves several times.
    for (size_t n : {size_t(1), size_t(3), size_t(2000), size_t(150000)}) {
        SCOPED_TRACE(n);
        Bytes plain = n < 4 ? Bytes(mixedData(n, 5)) : sample(n, n / 3);
        Bytes raw = makeEntry(dir, "shrink", "0", plain);
        DataBuffer out;
        out.appendStr("kept:");
        ASSERT_TRUE(Unshrink().unshrink(raw.data(), static_cast<uint32_t>(raw.size()), out));
        Bytes expect = {'k', 'e', 'p', 't', ':'};
        expect.insert(expect.end(), plain.begin(), plain.end());
        EXPECT_TRUE(toBytes(out) == expect);
    }
    // Leaf clears every 3000 codes, not only when the table is full: 7z
    // reads these as this decoder does (unzip 6.0 does not).
    Bytes plain = sample(100000, 30000);
    Bytes raw = makeEntry(dir, "shrink", "3000", plain, false);
    DataBuffer out;
    ASSERT_TRUE(Unshrink().unshrink(raw.data(), static_cast<uint32_t>(raw.size()), out));
    EXPECT_TRUE(toBytes(out) == plain);

    DataBuffer none;
    EXPECT_TRUE(Unshrink().unshrink(nullptr, 0, none));
    EXPECT_EQ(none.getSize(), 0u);
}

TEST(Unshrink, CorruptCodesFail) {
    // 9-bit codes packed by hand: 'a', then the control code with a width
    // step past 13 bits, and a code that was never defined.
    auto pack = [](std::initializer_list<std::pair<unsigned, unsigned>> codes) {
        Bytes out;
        uint32_t acc = 0;
        unsigned n = 0;
        for (auto c : codes) {
            acc |= c.first << n;
            n += c.second;
            while (n >= 8) {
                out.push_back(static_cast<unsigned char>(acc));
                acc >>= 8;
                n -= 8;
            }
        }
        if (n) out.push_back(static_cast<unsigned char>(acc));
        return out;
    };
    const Bytes tooWide = pack(
        {{'a', 9}, {256, 9}, {1, 9}, {256, 10}, {1, 10}, {256, 11}, {1, 11}, {256, 12}, {1, 12}, {256, 13}, {1, 13}});
    const Bytes undefinedCode = pack({{'a', 9}, {300, 9}});
    for (const Bytes& b : {tooWide, undefinedCode}) {
        DataBuffer out;
        EXPECT_FALSE(Unshrink().unshrink(b.data(), static_cast<uint32_t>(b.size()), out));
    }
    // Flips and cuts: fail or decode, never outside the tables.
    TempDir dir;
    Bytes plain = sample(20000, 5000);
    const Bytes good = makeEntry(dir, "shrink", "0", plain);
    for (size_t i = 0; i < good.size(); i += 23) {
        Bytes b = good;
        b[i] ^= static_cast<unsigned char>(1u << (i % 8));
        DataBuffer out;
        Unshrink().unshrink(b.data(), static_cast<uint32_t>(b.size()), out);
    }
    for (size_t cut = 1; cut < good.size(); cut += good.size() / 19) {
        DataBuffer out;
        ASSERT_TRUE(Unshrink().unshrink(good.data(), static_cast<uint32_t>(cut), out));
        EXPECT_TRUE(std::equal(out.getData2(), out.getData2() + out.getSize(), plain.begin())) << cut;
    }
}

TEST(Implode, EntriesUnzipReadsEveryFlag) {
    TempDir dir;
    Bytes plain = sample(60000, 8000);
    struct Case {
        const char* flags;
        bool eightK;
        bool literalTree;
    };
    for (const Case& c :
         {Case{"none", false, false}, Case{"lit", false, true}, Case{"8k", true, false}, Case{"lit8k", true, true}}) {
        SCOPED_TRACE(c.flags);
        Bytes raw = makeEntry(dir, "implode", c.flags, plain);
        Implode imp;
        imp.SetCompressedData(raw.data(), static_cast<uint32_t>(raw.size()));
        DataBuffer out;
        _lvLogger log;
        ASSERT_TRUE(imp.UnImplode2(c.eightK, c.literalTree, log, out)) << logText(log);
        EXPECT_TRUE(toBytes(out) == plain);
    }
    Implode empty;
    DataBuffer out;
    _lvLogger log;
    EXPECT_TRUE(empty.UnImplode2(false, false, log, out));
    EXPECT_EQ(out.getSize(), 0u);
}

TEST(Implode, CorruptTreesAndFlips) {
    // A description naming more than 256 symbols: 17 bytes of 16 symbols.
    Bytes tooMany = {16};
    tooMany.insert(tooMany.end(), 17, 0xF0);
    Implode imp;
    imp.SetCompressedData(tooMany.data(), static_cast<uint32_t>(tooMany.size()));
    DataBuffer out;
    _lvLogger log;
    EXPECT_FALSE(imp.UnImplode2(false, true, log, out));
    EXPECT_NE(logText(log).find("(Implode) Loading of LitTree failed."), std::string::npos) << logText(log);

    TempDir dir;
    Bytes plain = sample(20000, 3000);
    const Bytes good = makeEntry(dir, "implode", "lit8k", plain);
    for (size_t i = 0; i < good.size(); i += 17) {
        Bytes b = good;
        b[i] ^= static_cast<unsigned char>(1u << (i % 8));
        Implode bad;
        bad.SetCompressedData(b.data(), static_cast<uint32_t>(b.size()));
        DataBuffer o;
        LogNull quiet;
        bad.UnImplode2(true, true, quiet, o);
    }
}

}  // namespace
