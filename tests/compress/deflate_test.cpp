// Our deflate and zlib output checked by python3 zlib, and the chunked forms.
#include <gtest/gtest.h>

#include <string>

#include "CompressFixtures.h"
#include "compress/LumvekDeflate.h"
#include "../support/ToolRunner.h"

namespace {

// python3 decompresses file in with wbits and writes the result to out.
bool pythonInflate(const std::string& in, const std::string& out, int wbits) {
    return runPython("import zlib\nopen('" + out + "','wb').write(zlib.decompress(open('" + in + "','rb').read()," +
                     std::to_string(wbits) + "))\nprint('ok')\n")
               .find("ok") == 0;
}

TEST(DeflateRoundTrip, EveryLevelThroughPython) {
    std::string dir = makeScratchDir();
    Bytes plain = mixedData(200000, 3);
    for (int level = -1; level <= 9; ++level) {
        for (bool zlib : {false, true}) {
            SCOPED_TRACE(std::to_string(level) + (zlib ? " zlib" : " raw"));
            DataBuffer out;
            LogNull log;
            ASSERT_TRUE(LumvekDeflate::deflateDb(zlib, toDb(plain), out, level, nullptr, log));
            writeFileBytes(dir + "/c", toBytes(out));
            ASSERT_TRUE(pythonInflate(dir + "/c", dir + "/d", zlib ? 15 : -15));
            EXPECT_TRUE(readFileBytes(dir + "/d") == plain);
            // And back through our own inflater.
            DataBuffer back;
            EXPECT_TRUE(LumvekDeflate::inflateDbPM(zlib, out, back, false, nullptr, log));
            EXPECT_TRUE(toBytes(back) == plain);
        }
    }
}

TEST(DeflateRoundTrip, EmptyInput) {
    LogNull log;
    DataBuffer raw, zlib;
    ASSERT_TRUE(LumvekDeflate::deflateDb(false, DataBuffer(), raw, 6, nullptr, log));
    ASSERT_TRUE(LumvekDeflate::deflateDb(true, DataBuffer(), zlib, 6, nullptr, log));
    EXPECT_TRUE(toBytes(raw) == (Bytes{0x03, 0x00}));
    EXPECT_TRUE(toBytes(zlib) == (Bytes{0x78, 0x9C, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01}));
}

TEST(DeflateChunked, BeginMoreEndThroughPython) {
    std::string dir = makeScratchDir();
    Bytes plain = mixedData(150000, 5);
    LumvekDeflate* d = LumvekDeflate::createLumvekDeflate();
    ASSERT_NE(d, nullptr);
    DataBuffer out;
    LogNull log;
    ASSERT_TRUE(d->BeginCompress(plain.data(), 1000, out, log, nullptr));
    ASSERT_TRUE(d->MoreCompress(plain.data() + 1000, static_cast<unsigned>(plain.size() - 1000), out, log, nullptr));
    ASSERT_TRUE(d->EndCompress(out, log, nullptr));
    writeFileBytes(dir + "/c", toBytes(out));
    ASSERT_TRUE(pythonInflate(dir + "/c", dir + "/d", -15));
    EXPECT_TRUE(readFileBytes(dir + "/d") == plain);

    // Chunked decompression in pieces, ignoring what follows the stream.
    DataBuffer back;
    Bytes c = toBytes(out);
    c.push_back(0xEE);
    ASSERT_TRUE(d->beginDecompress2(false, c.data(), 100, back, log, nullptr));
    ASSERT_TRUE(d->moreDecompress2(c.data() + 100, static_cast<unsigned>(c.size() - 100), back, log, nullptr));
    EXPECT_TRUE(toBytes(back) == plain);
    EXPECT_TRUE(d->EndDecompress(back, log, nullptr));
    EXPECT_FALSE(d->moreDecompress2(c.data(), 1, back, log, nullptr));
    delete d;
}

// Each per-chunk piece is byte-aligned and decodable on arrival; the whole
// stream with its Adler-32 is valid zlib data for python3.
TEST(DeflateChunked, ZlibPiecesDecodeOnArrival) {
    std::string dir = makeScratchDir();
    LumvekDeflate* sender = LumvekDeflate::createLumvekDeflate();
    LumvekDeflate* receiver = LumvekDeflate::createLumvekDeflate();
    ASSERT_TRUE(sender && receiver);
    LogNull log;
    DataBuffer stream;
    ASSERT_TRUE(sender->zlibStartCompress(stream));
    Bytes all;
    const std::vector<std::pair<size_t, bool>> payloads = {{63, false}, {64, false}, {5000, false},
                                                           {200, true}, {1, false},  {120000, false}};
    bool first = true;
    for (const auto& pl : payloads) {
        SCOPED_TRACE(pl.first);
        Bytes payload = mixedData(pl.first, static_cast<uint32_t>(pl.first));
        all.insert(all.end(), payload.begin(), payload.end());
        DataBuffer piece;
        if (first) piece.append(stream.getData2(), stream.getSize());
        size_t headerLen = piece.getSize();
        ASSERT_TRUE(sender->zlibMoreCompress(toDb(payload), pl.second, piece, log, nullptr));
        Bytes pb = toBytes(piece);
        // Every piece ends with the empty stored block of a full flush.
        ASSERT_GE(pb.size(), 4u);
        EXPECT_TRUE(Bytes(pb.end() - 4, pb.end()) == (Bytes{0x00, 0x00, 0xFF, 0xFF}));
        if (pl.first == 63) {
            Bytes expect = {0x00, 0x3F, 0x00, 0xC0, 0xFF};
            expect.insert(expect.end(), payload.begin(), payload.end());
            for (unsigned char b : {0x00, 0x00, 0x00, 0xFF, 0xFF}) expect.push_back(b);
            EXPECT_TRUE(Bytes(pb.begin() + static_cast<long>(headerLen), pb.end()) == expect);
        }
        DataBuffer got;
        if (first)
            ASSERT_TRUE(receiver->BeginDecompress(true, piece, got, log, nullptr));
        else
            ASSERT_TRUE(receiver->MoreDecompress(piece, got, log, nullptr));
        EXPECT_TRUE(toBytes(got) == payload);
        if (first) stream.clear();
        stream.append(piece.getData2(), piece.getSize());
        first = false;
    }
    writeFileBytes(dir + "/z", toBytes(stream));
    ASSERT_TRUE(sender->endCompressZlib(stream, log));
    Bytes s = toBytes(stream);
    // The stream never ends (no final block), as on a connection: python3
    // decodes it incrementally, and the appended Adler-32 is that of all
    // payloads.
    std::string adler =
        runPython("import zlib\nd=zlib.decompressobj()\nout=d.decompress(open('" + dir + "/z','rb').read())\nopen('" +
                  dir + "/d','wb').write(out)\nprint('%08x'%zlib.adler32(out))\n");
    EXPECT_TRUE(readFileBytes(dir + "/d") == all);
    EXPECT_EQ(adler, toHex(std::string(s.end() - 4, s.end())) + "\n");
    delete sender;
    delete receiver;
}

// The chunked decoder checks the zlib Adler-32 and the end of the data at
// EndDecompress, as the whole-buffer decoder does.
TEST(DeflateChunked, EndChecksAdlerAndTruncation) {
    Bytes plain = mixedData(70000, 3);
    DataBuffer z;
    LogNull quiet;
    ASSERT_TRUE(LumvekDeflate::deflateDb(true, toDb(plain), z, 6, nullptr, quiet));
    const Bytes good = toBytes(z);
    Bytes badAdler = good;
    badAdler.back() ^= 0x10;
    struct Case {
        const char* name;
        Bytes bytes;
        bool zlib;
        bool ok;
    };
    const std::vector<Case> cases = {
        {"intact", good, true, true},
        {"Adler-32 changed", badAdler, true, false},
        {"Adler-32 cut", Bytes(good.begin(), good.end() - 2), true, false},
        {"deflate data cut", Bytes(good.begin() + 2, good.begin() + 900), false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LumvekDeflate d;
        DataBuffer out;
        const size_t half = c.bytes.size() / 2;
        ASSERT_TRUE(d.beginDecompress2(c.zlib, c.bytes.data(), static_cast<unsigned>(half), out, quiet, nullptr));
        d.moreDecompress2(c.bytes.data() + half, static_cast<unsigned>(c.bytes.size() - half), out, quiet, nullptr);
        EXPECT_EQ(d.EndDecompress(out, quiet, nullptr), c.ok);
        if (c.ok) {
            EXPECT_TRUE(toBytes(out) == plain);
        }
        DataBuffer whole;
        EXPECT_EQ(LumvekDeflate::inflateDbPM(c.zlib, toDb(c.bytes), whole, false, nullptr, quiet), c.ok);
    }
}

TEST(DeflateChunked, MisuseIsLogged) {
    LumvekDeflate d;
    DataBuffer out;
    LogNull log;
    EXPECT_FALSE(d.MoreCompress(DataBuffer(), out, log, nullptr));
    EXPECT_FALSE(d.EndCompress(out, log, nullptr));
    EXPECT_FALSE(d.endCompressZlib(out, log));
    EXPECT_FALSE(d.MoreDecompress(DataBuffer(), out, log, nullptr));
}

}  // namespace
