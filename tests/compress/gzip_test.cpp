// The gzip member writer and reader against gzip(1) and python3 gzip.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "CompressFixtures.h"
#include "compress/Gzip.h"
#include "core/StringBuffer.h"
#include "core/XString.h"
#include "platform/LumvekFileTime.h"
#include "platform/lvIoParams.h"
#include "platform/lvLogger.h"
#include "platform/lvMemoryDataSource.h"
#include "../support/ToolRunner.h"

namespace {

std::string logText(_lvLogger& log) {
    StringBuffer text;
    log.getText(text);
    return text.getString();
}

TEST(GzipFormat, FixedHeadersAndEmptyMember) {
    LogNull log;
    DataBuffer empty, out;
    ASSERT_TRUE(Gzip::gzipDb(empty, 6, out, nullptr, log));
    EXPECT_TRUE(toBytes(out) == (Bytes{0x1F, 0x8B, 8, 0, 0, 0, 0, 0, 0, 0x0B, 0x03, 0, 0, 0, 0, 0, 0, 0, 0, 0}));

    DataBuffer head, noExtra;
    XString name("a.txt"), noComment;
    LumvekFileTime t;
    ASSERT_TRUE(Gzip::writeGzipHeader(head, name, false, t, noExtra, noComment, log));
    EXPECT_TRUE(toBytes(head) == (Bytes{0x1F, 0x8B, 8, 8, 0, 0, 0, 0, 0, 0x0B, 'a', '.', 't', 'x', 't', 0}));
}

TEST(GzipFormat, HeaderReaderLengthsAndErrors) {
    struct Case {
        const char* name;
        Bytes bytes;
        unsigned length;
        const char* error;
    };
    const std::vector<Case> cases = {
        {"extra, name and header CRC",
         {0x1F, 0x8B, 8, 0x0E, 0, 0, 0, 0, 0, 3, 4, 0, 1, 2, 3, 4, 'x', 0, 0xAA, 0xBB},
         20,
         nullptr},
        {"method 7", {0x1F, 0x8B, 7, 0, 0, 0, 0, 0, 0, 3}, 0, "Invalid GZip compression method"},
        {"wrong id", {0x1F, 0x8C, 8, 0, 0, 0, 0, 0, 0, 3}, 0, "Invalid GZip ID"},
        {"short", {0x1F, 0x8B, 8}, 0, "Failed to read 1st 10 bytes."},
        {"name runs out", {0x1F, 0x8B, 8, 0x08, 0, 0, 0, 0, 0, 3, 'a', 'b'}, 0, "Failed to read original filename"},
        {"extra runs out", {0x1F, 0x8B, 8, 0x04, 0, 0, 0, 0, 0, 3, 0xFF, 0xFF, 1}, 0, "Failed to read extra field"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        _lvMemoryDataSource src;
        src.initializeMemSource(reinterpret_cast<const char*>(c.bytes.data()), static_cast<unsigned>(c.bytes.size()));
        _lvLogger log;
        _lvIoParams p;
        EXPECT_EQ(Gzip::consumeGzipHeader(src, 0, p, log), c.length);
        if (c.error) {
            EXPECT_NE(logText(log).find(c.error), std::string::npos) << logText(log);
        }
    }
}

// Name and time read back by gzip(1) -N, extra data and comment skipped by
// python3 gzip, which also checks our CRC-32 and length.
TEST(GzipFormat, HeaderFieldsReadByTools) {
    std::string dir = makeScratchDir();
    Bytes plain = mixedData(70000, 11);
    DataBuffer member;
    LogNull log;
    XString name("restored.txt"), comment("a comment");
    LumvekFileTime t;
    t.fromUnixTime32(1600000000);
    DataBuffer extra;
    extra.append("AB\x04\x00wxyz", 8);
    _lvMemoryDataSource src;
    src.initializeMemSource(reinterpret_cast<const char*>(plain.data()), static_cast<unsigned>(plain.size()));
    OutputDataBuffer sink(&member);
    _lvIoParams p;
    ASSERT_TRUE(Gzip::gzipSource(src, 9, sink, name, true, t, extra, comment, p, log));
    writeFileBytes(dir + "/m.gz", toBytes(member));

    EXPECT_EQ(runPython("import gzip\nd=gzip.decompress(open('" + dir + "/m.gz','rb').read())\nopen('" + dir +
                        "/py','wb').write(d)\nprint('ok')\n"),
              "ok\n");
    EXPECT_TRUE(readFileBytes(dir + "/py") == plain);

    ASSERT_EQ(runTool("cd " + dir + " && gzip -d -N m.gz").status, 0);
    EXPECT_TRUE(readFileBytes(dir + "/restored.txt") == plain);
    struct stat st;
    ASSERT_EQ(stat((dir + "/restored.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mtime, 1600000000);
}

TEST(GzipFormat, PythonMembersAndConcatenation) {
    std::string dir = makeScratchDir();
    Bytes plain = mixedData(50000, 13);
    writeFileBytes(dir + "/p", plain);
    // A name, and a second member after the first.
    ASSERT_EQ(runPython("import gzip,io\nd='" + dir +
                        "'\nb=io.BytesIO()\n"
                        "with gzip.GzipFile(filename='x.bin',mode='wb',fileobj=b,mtime=12345) as g: "
                        "g.write(open(d+'/p','rb').read())\n"
                        "open(d+'/two.gz','wb').write(b.getvalue()+gzip.compress(b'second'))\nprint('ok')\n"),
              "ok\n");
    DataBuffer out;
    _lvLogger log;
    ASSERT_TRUE(Gzip::unGzipFile((dir + "/two.gz").c_str(), out, nullptr, log)) << logText(log);
    Bytes both = plain;
    for (char c : std::string("second")) both.push_back(static_cast<unsigned char>(c));
    EXPECT_TRUE(toBytes(out) == both);
}

// Every trailer is checked; a member cut anywhere fails; padding after the
// last member is left alone.
TEST(GzipFormat, TrailersTruncationAndPadding) {
    Bytes plain = mixedData(30000, 5);
    DataBuffer gz;
    LogNull quiet;
    ASSERT_TRUE(Gzip::gzipDb(toDb(plain), 6, gz, nullptr, quiet));
    const Bytes good = toBytes(gz);
    struct Case {
        const char* name;
        Bytes bytes;
        bool ok;
        const char* error;
    };
    auto changed = [&](size_t fromEnd, unsigned char x) {
        Bytes b = good;
        b[b.size() - fromEnd] ^= x;
        return b;
    };
    Bytes padded = good;
    padded.insert(padded.end(), 16, 0);
    std::vector<Case> cases = {
        {"intact", good, true, nullptr},
        {"CRC changed", changed(8, 1), false, "CRC-32 does not match"},
        {"length changed", changed(4, 1), false, "length does not match"},
        {"trailer cut", Bytes(good.begin(), good.end() - 3), false, "ends before its trailer"},
        {"zero padding", padded, true, nullptr},
    };
    for (size_t cut = 11; cut < good.size() - 8; cut += good.size() / 17)
        cases.push_back(
            {"deflate data cut", Bytes(good.begin(), good.begin() + static_cast<long>(cut)), false, nullptr});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DataBuffer out;
        _lvLogger log;
        EXPECT_EQ(Gzip::unGzipData(toDb(c.bytes), out, nullptr, log), c.ok) << logText(log);
        if (c.ok) {
            EXPECT_TRUE(toBytes(out) == plain);
        }
        if (c.error) {
            EXPECT_NE(logText(log).find(c.error), std::string::npos) << logText(log);
        }
    }
}

// A bit flipped anywhere in a member fails cleanly (the CRC-32 catches what
// the inflater does not) or, in the header's ignored fields, decodes intact.
TEST(GzipFormat, BitFlipsFailOrDecodeIntact) {
    Bytes plain = mixedData(5000, 8);
    DataBuffer gz;
    LogNull log;
    ASSERT_TRUE(Gzip::gzipDb(toDb(plain), 9, gz, nullptr, log));
    const Bytes good = toBytes(gz);
    for (size_t i = 0; i < good.size(); i += 7) {
        Bytes b = good;
        b[i] ^= static_cast<unsigned char>(1u << (i % 8));
        DataBuffer out;
        if (Gzip::unGzipData(toDb(b), out, nullptr, log)) {
            EXPECT_TRUE(toBytes(out) == plain) << "flip at " << i;
        }
    }
}

TEST(GzipFormat, InPlaceWithPrefixAndRefusal) {
    std::string dir = makeScratchDir();
    Bytes plain = mixedData(40000, 17);
    DataBuffer gz;
    LogNull log;
    ASSERT_TRUE(Gzip::gzipDb(toDb(plain), 6, gz, nullptr, log));
    Bytes file = {'H', 'E', 'A', 'D', ':'};
    Bytes g = toBytes(gz);
    file.insert(file.end(), g.begin(), g.end());
    std::string path = dir + "/f";
    writeFileBytes(path, file);
    bool overLimit = true;
    // A limit below the decoded size refuses it and leaves the file whole.
    EXPECT_FALSE(Gzip::inPlaceUnGzipFile(path.c_str(), 5, plain.size() - 1, overLimit, nullptr, log));
    EXPECT_TRUE(overLimit);
    EXPECT_TRUE(readFileBytes(path) == file);
    ASSERT_TRUE(Gzip::inPlaceUnGzipFile(path.c_str(), 5, plain.size(), overLimit, nullptr, log));
    EXPECT_FALSE(overLimit);
    Bytes expect = {'H', 'E', 'A', 'D', ':'};
    expect.insert(expect.end(), plain.begin(), plain.end());
    EXPECT_TRUE(readFileBytes(path) == expect);

    Bytes notGzip = {'p', 'l', 'a', 'i', 'n', ' ', 't', 'e', 'x', 't', '!', '!'};
    writeFileBytes(path, notGzip);
    EXPECT_FALSE(Gzip::inPlaceUnGzipFile(path.c_str(), 0, 0, overLimit, nullptr, log));
    EXPECT_FALSE(overLimit);
    EXPECT_TRUE(readFileBytes(path) == notGzip);
    struct stat st;
    EXPECT_NE(stat((path + ".tmp").c_str(), &st), 0);
}

}  // namespace
