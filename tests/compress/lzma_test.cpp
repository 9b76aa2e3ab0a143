// LZMA framing against python3's lzma (FORMAT_ALONE and RAW) and 7z's zip
// entries of method 14, both directions.
#include <gtest/gtest.h>

#include <string>

#include "CompressFixtures.h"
#include "compress/LzmaFraming.h"
#include "core/StringBuffer.h"
#include "platform/lvIoParams.h"
#include "platform/lvLogger.h"
#include "platform/lvMemoryDataSource.h"
#include "../support/ToolRunner.h"

namespace {

// Runs LZMA data between this encoder and decoder and two outside tools, python3's lzma and 7z.
// The encode() helpers give a 5-byte properties header followed by the coded data, with no size
// field, and decode() takes that form or one with an 8-byte size after the properties. Tests that
// need a stand-alone file splice the size in themselves. The last test damages headers, sizes and
// data to pin down which inputs must fail and with which message.
std::string logText(_lvLogger& log) {
    StringBuffer text;
    log.getText(text);
    return text.getString();
}

// size: what the caller tells the encoder (-1: not known).
Bytes encode(const Bytes& plain, int64_t size) {
    _lvMemoryDataSource src;
    src.initializeMemSource(reinterpret_cast<const char*>(plain.data()), static_cast<unsigned>(plain.size()));
    DataBuffer db;
    OutputDataBuffer sink(&db);
    LogNull log;
    EXPECT_TRUE(_lvLzmaEncode(src, sink, size, log));
    return toBytes(db);
}

// Tells the encoder the true size, which is the usual case; the two-argument form is for sizes
// that are unknown or wrong on purpose.
Bytes encode(const Bytes& plain) { return encode(plain, static_cast<int64_t>(plain.size())); }

// sizeField says whether 8 size bytes follow the properties in the input; size is what the caller
// knows, -1 for nothing. The output is copied out even when decoding fails, so out then holds
// whatever was written up to that point.
bool decode(const Bytes& in, bool sizeField, int64_t size, Bytes& out, _lvLogger& log) {
    DataBuffer db;
    _lvIoParams p;
    const bool ok = LzmaDecodeMem(in.data(), static_cast<uint32_t>(in.size()), sizeField, size, db, p, log);
    out = toBytes(db);
    return ok;
}

// The dictionary follows the size the caller gives: at least 64 KiB, else
// the next 2^n or 3 * 2^n; 16 MiB when the size is not known. A size given
// short of the data still codes all of it, within the smaller dictionary.
TEST(Lzma, EncoderReadByPython) {
    TempDir dir;
    struct Case {
        size_t n;
        int64_t told;
        uint32_t dictionary;
    };
    // 300000 lies above 2^18 = 262144, so the next step is 3 * 2^17 = 393216. Told 70000, the
    // encoder passes 2^16 = 65536 and takes 3 * 2^15 = 98304, although 300000 bytes follow.
    for (const Case& c : {Case{0, 0, 64u << 10}, Case{1, 1, 64u << 10}, Case{300000, 300000, 3u << 17},
                          Case{300000, -1, 16u << 20}, Case{300000, 70000, 3u << 15}}) {
        const size_t n = c.n;
        SCOPED_TRACE(std::to_string(n) + " told " + std::to_string(c.told));
        Bytes plain = mixedData(n, 31);
        Bytes packed = encode(plain, c.told);
        ASSERT_GE(packed.size(), 5u);
        const uint32_t d = c.dictionary;
        // The first byte packs (pb * 5 + lp) * 9 + lc, here (2 * 5 + 0) * 9 + 3 = 0x5D. The
        // dictionary size follows in little-endian order: 393216 is 0x00060000, stored as 00 00 06
        // 00.
        EXPECT_TRUE(Bytes(packed.begin(), packed.begin() + 5) ==
                    (Bytes{0x5D, static_cast<unsigned char>(d), static_cast<unsigned char>(d >> 8),
                           static_cast<unsigned char>(d >> 16), static_cast<unsigned char>(d >> 24)}));
        // As a stand-alone file: the header, the size, the data.
        Bytes alone(packed.begin(), packed.begin() + 5);
        // The field takes the real length, not the one the encoder was told, or python would stop
        // early in the case told 70000. 300000 is 0x493E0, so its bytes start E0 93 04.
        for (int i = 0; i < 8; ++i) alone.push_back(static_cast<unsigned char>(uint64_t(n) >> (8 * i)));
        alone.insert(alone.end(), packed.begin() + 5, packed.end());
        writeFileBytes(dir.file("a.lzma"), alone);
        writeFileBytes(dir.file("plain"), plain);
        EXPECT_EQ(runPython("import lzma\nd='" + dir.path() +
                            "'\nprint(lzma.decompress(open(d+'/a.lzma','rb').read(),lzma.FORMAT_ALONE)=="
                            "open(d+'/plain','rb').read())\n"),
                  "True\n");
        Bytes back;
        _lvLogger log;
        ASSERT_TRUE(decode(packed, false, static_cast<int64_t>(n), back, log)) << logText(log);
        EXPECT_TRUE(back == plain);
    }
}

TEST(Lzma, PythonStreamsDecode) {
    TempDir dir;
    Bytes plain = mixedData(250000, 8);
    writeFileBytes(dir.file("plain"), plain);
    // FORMAT_ALONE with no size and an end marker; RAW with a small
    // dictionary and other lc/lp/pb, given its size.
    ASSERT_EQ(runPython("import lzma,struct\nd='" + dir.path() +
                        "'\np=open(d+'/plain','rb').read()\n"
                        "open(d+'/alone','wb').write(lzma.compress(p,lzma.FORMAT_ALONE))\n"
                        "f=[{'id':lzma.FILTER_LZMA1,'dict_size':65536,'lc':1,'lp':2,'pb':1}]\n"
                        "raw=lzma.compress(p,lzma.FORMAT_RAW,filters=f)\n"
                        "props=bytes([(1*5+2)*9+1])+struct.pack('<I',65536)\n"
                        "open(d+'/raw','wb').write(props+raw)\nprint('ok')\n"),
              "ok\n");
    Bytes back;
    _lvLogger log;
    // The size field of this file says "unknown", so the end marker has to stop the decoder.
    ASSERT_TRUE(decode(readFileBytes(dir.file("alone")), true, -1, back, log)) << logText(log);
    EXPECT_TRUE(back == plain);
    // With no size field and -1 from the caller, this stream too must end by its marker. Its
    // properties byte is (1 * 5 + 2) * 9 + 1 = 64, so the decoder has to take lc, lp and pb from
    // the header instead of assuming the encoder's own values.
    ASSERT_TRUE(decode(readFileBytes(dir.file("raw")), false, -1, back, log)) << logText(log);
    EXPECT_TRUE(back == plain);
}

// 7z writes method-14 zip entries: 4 bytes of zip LZMA header, then the
// 5-byte properties and the data.
TEST(Lzma, SevenZipEntries) {
    TempDir dir;
    Bytes plain = mixedData(400000, 19);
    writeFileBytes(dir.file("plain"), plain);
    ASSERT_EQ(runTool("cd '" + dir.path() + "' && 7z a -tzip -mm=LZMA e.zip plain > /dev/null").status, 0);
    // The local header has 30 fixed bytes, with the name and extra lengths at offsets 26 and 28;
    // the entry's data starts after both. Printing the method makes the test fail if 7z chose
    // something other than 14.
    ASSERT_EQ(runPython("import zipfile,struct\nd='" + dir.path() +
                        "'\nz=zipfile.ZipFile(d+'/e.zip')\n"
                        "i=z.infolist()[0]\nf=open(d+'/e.zip','rb')\nf.seek(i.header_offset)\nh=f.read(30)\n"
                        "n,m=struct.unpack('<HH',h[26:30])\nf.seek(i.header_offset+30+n+m)\n"
                        "open(d+'/entry','wb').write(f.read(i.compress_size))\nprint(i.compress_type)\n"),
              "14\n");
    Bytes entry = readFileBytes(dir.file("entry"));
    ASSERT_GT(entry.size(), 9u);
    Bytes back;
    _lvLogger log;
    ASSERT_TRUE(decode(Bytes(entry.begin() + 4, entry.end()), false, static_cast<int64_t>(plain.size()), back, log))
        << logText(log);
    EXPECT_TRUE(back == plain);
}

TEST(Lzma, HeaderCasesTruncationAndFlips) {
    Bytes plain = mixedData(60000, 4);
    const Bytes good = encode(plain);
    const int64_t n = static_cast<int64_t>(plain.size());
    struct Case {
        const char* name;
        Bytes bytes;
        bool sizeField;
        int64_t size;
        const char* error;
    };
    Bytes badProps = good;
    // The largest valid value is (4 * 5 + 4) * 9 + 8 = 224, so 225 is the first that must be
    // refused.
    badProps[0] = 225;
    Bytes tinyDict = good;
    tinyDict[1] = 1, tinyDict[2] = 0, tinyDict[3] = 0, tinyDict[4] = 0;
    Bytes hugeDict = good;
    // Byte 4 is the top byte of the little-endian dictionary size, which makes it at least
    // 0xFF000000, close to 4 GiB.
    hugeDict[4] = 0xFF;
    const std::vector<Case> cases = {
        {"short properties", Bytes(good.begin(), good.begin() + 4), false, n, "Failed to read LZMA properties"},
        {"short size field", Bytes(good.begin(), good.begin() + 9), true, n, "uncompressed size bytes"},
        {"properties 225", badProps, false, n, "Failed to allocate for LZMA decoding."},
        {"no size and no end marker", good, false, -1, "LzmaError"},
        {"size larger than the data", good, false, n + 10, "LzmaError"},
        {"huge dictionary, no size", hugeDict, false, -1, "dictionary size is too large"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes out;
        _lvLogger log;
        EXPECT_FALSE(decode(c.bytes, c.sizeField, c.size, out, log));
        EXPECT_NE(logText(log).find(c.error), std::string::npos) << logText(log);
    }
    // A dictionary below 4096 is raised to it; a huge one is bounded by a
    // known size.
    Bytes out;
    _lvLogger log;
    // The 3000 bytes are shorter than 4096, so no match can reach back further than the raised
    // dictionary, even though the header now says 1.
    Bytes small = mixedData(3000, 4);
    Bytes smallPacked = encode(small);
    smallPacked[1] = 1, smallPacked[2] = 0, smallPacked[3] = 0, smallPacked[4] = 0;
    EXPECT_TRUE(decode(smallPacked, false, 3000, out, log)) << logText(log);
    EXPECT_TRUE(out == small);
    // The same bytes were refused above with size -1; here the 60000 known bytes limit what has to
    // be allocated.
    EXPECT_TRUE(decode(hugeDict, false, n, out, log)) << logText(log);
    EXPECT_TRUE(out == plain);
    // A known size must be where the data ends.
    EXPECT_FALSE(decode(good, false, 100, out, log));

    // Starts with the bare properties. Each cut must fail because the caller still expects all n
    // bytes; the + 1 keeps the step above zero.
    for (size_t cut = 5; cut < good.size(); cut += good.size() / 31 + 1) {
        EXPECT_FALSE(decode(Bytes(good.begin(), good.begin() + cut), false, n, out, log)) << cut;
    }
    // Raw LZMA data carries no checksum, so a flipped bit may still decode, to other bytes. Only
    // the length can be relied on then.
    for (size_t i = 5; i < good.size(); i += 17) {
        Bytes b = good;
        b[i] ^= static_cast<unsigned char>(1u << (i % 8));
        if (decode(b, false, n, out, log)) {
            EXPECT_EQ(out.size(), plain.size());
        }
    }
}

}  // namespace
