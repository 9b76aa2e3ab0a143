// The inflater against streams made by independent encoders (python3 zlib,
// gzip(1)) and against hand-made and corrupted streams.
#include <gtest/gtest.h>

#include <string>

#include "CompressFixtures.h"
#include "DecodeLoops.h"
#include "compress/LumvekDeflate.h"
#include "core/DataBuffer.h"
#include "core/StringBuffer.h"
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

class PythonStreams : public lvtest::EveryPath {
protected:
    static void SetUpTestSuite() {
        dir = makeScratchDir();
        original = mixedData(300000);
        writeFileBytes(dir + "/plain", original);
        // Every level and strategy, raw (-15) and zlib (15) framing; small
        // windows (wbits 9) make distances that the window must still hold.
        const std::string code =
            "import zlib,itertools\n"
            "d='" +
            dir +
            "'\n"
            "data=open(d+'/plain','rb').read()\n"
            "for lvl,st,wb in itertools.product(range(10),range(5),(-15,15,-9)):\n"
            "  c=zlib.compressobj(lvl,zlib.DEFLATED,wb,8,st)\n"
            "  open('%s/c_%d_%d_%d'%(d,lvl,st,wb),'wb').write(c.compress(data)+c.flush())\n"
            "print('ok')\n";
        ready = runPython(code).find("ok") == 0;
    }
    static std::string dir;
    static Bytes original;
    static bool ready;
};
std::string PythonStreams::dir;
Bytes PythonStreams::original;
bool PythonStreams::ready = false;

TEST_P(PythonStreams, EveryLevelStrategyAndFraming) {
    ASSERT_TRUE(ready);
    for (int lvl = 0; lvl <= 9; ++lvl) {
        for (int st = 0; st < 5; ++st) {
            for (int wb : {-15, 15, -9}) {
                std::string name = "c_" + std::to_string(lvl) + "_" + std::to_string(st) + "_" + std::to_string(wb);
                SCOPED_TRACE(name);
                Bytes c = readFileBytes(dir + "/" + name);
                ASSERT_FALSE(c.empty());
                DataBuffer out;
                _lvLogger log;
                _lvIoParams p;
                EXPECT_TRUE(LumvekDeflate::inflateDb(wb > 0, toDb(c), out, false, p, 0, log)) << logText(log);
                EXPECT_TRUE(toBytes(out) == original);
            }
        }
    }
}

TEST_P(PythonStreams, PiecesOfOddSizesGiveTheSameOutput) {
    ASSERT_TRUE(ready);
    Bytes c = readFileBytes(dir + "/c_6_0_15");
    for (size_t chunk : {1, 2, 3, 7, 255, 4096, 40000}) {
        InflateRun r = inflateInPieces(c, true, chunk);
        EXPECT_TRUE(r.ok && r.ended) << chunk;
        EXPECT_TRUE(r.out == original) << chunk;
    }
}

TEST_P(PythonStreams, EveryPieceSizeOfASmallStream) {
    ASSERT_TRUE(ready);
    // A dynamic-Huffman stream: raw level 9 of the first 3000 bytes.
    Bytes small(original.begin(), original.begin() + 3000);
    writeFileBytes(dir + "/small9", small);
    ASSERT_EQ(runPython("import zlib\nd='" + dir +
                        "'\nc=zlib.compressobj(9,zlib.DEFLATED,-15)\n"
                        "open(d+'/small9.raw','wb').write(c.compress(open(d+'/small9','rb').read())+c.flush())\n"
                        "print('ok')\n")
                  .find("ok"),
              0u);
    Bytes c = readFileBytes(dir + "/small9.raw");
    for (size_t chunk = 1; chunk <= c.size(); ++chunk) {
        InflateRun r = inflateInPieces(c, false, chunk);
        ASSERT_TRUE(r.ok && r.ended) << chunk;
        ASSERT_TRUE(r.out == small) << chunk;
        ASSERT_EQ(r.unused, 0u) << chunk;
    }
}

TEST_P(PythonStreams, CorruptedStreamsFailOrDecodeCorrectly) {
    ASSERT_TRUE(ready);
    // A small stream so that every truncation and many byte flips can run.
    Bytes small(original.begin(), original.begin() + 3000);
    writeFileBytes(dir + "/small", small);
    ASSERT_EQ(runPython("import zlib\nd='" + dir +
                        "'\nopen(d+'/small.z','wb').write(zlib.compress(open(d+'/small','rb').read(),9))\n"
                        "print('ok')\n")
                  .find("ok"),
              0u);
    Bytes c = readFileBytes(dir + "/small.z");
    ASSERT_GT(c.size(), 20u);
    // The zlib trailer makes a corrupted stream that decodes "successfully"
    // to the wrong bytes practically impossible: success must mean equality.
    auto check = [&](const Bytes& bad) {
        DataBuffer out;
        LogNull log;
        _lvIoParams p;
        if (LumvekDeflate::inflateDb(true, toDb(bad), out, false, p, 0, log)) {
            EXPECT_TRUE(toBytes(out) == small);
        }
    };
    for (size_t len = 0; len < c.size(); ++len) {
        Bytes cut(c.begin(), c.begin() + static_cast<long>(len));
        DataBuffer out;
        LogNull log;
        _lvIoParams p;
        EXPECT_FALSE(LumvekDeflate::inflateDb(true, toDb(cut), out, false, p, 0, log)) << len;
    }
    for (size_t pos = 0; pos < c.size(); ++pos) {
        for (unsigned char mask : {0x01, 0x10, 0x80, 0xFF}) {
            Bytes bad = c;
            bad[pos] ^= mask;
            check(bad);
        }
    }
}

LV_BOTH_DECODE_LOOPS(PythonStreams);

using InflateGzipTool = lvtest::EveryPath;
TEST_P(InflateGzipTool, RawStreamInsideGzipAndTrailerHandedBack) {
    std::string dir = makeScratchDir();
    Bytes plain = mixedData(120000, 7);
    writeFileBytes(dir + "/f", plain);
    for (const char* lvl : {"-1", "-6", "-9"}) {
        SCOPED_TRACE(lvl);
        ASSERT_EQ(runTool(std::string("gzip -n -c ") + lvl + " " + dir + "/f > " + dir + "/f.gz").status, 0);
        Bytes gz = readFileBytes(dir + "/f.gz");
        ASSERT_GT(gz.size(), 18u);
        ASSERT_EQ(gz[3], 0);  // -n: no optional header fields
        Bytes deflated(gz.begin() + 10, gz.end());

        InflateRun whole = inflateInPieces(deflated, false, deflated.size());
        EXPECT_TRUE(whole.ok && whole.ended);
        EXPECT_TRUE(whole.out == plain);
        EXPECT_EQ(whole.unused, 8u);

        // Through a source: the 8 trailer bytes remain readable afterwards.
        _lvMemoryDataSource src;
        src.initializeMemSource(reinterpret_cast<const char*>(deflated.data()), static_cast<unsigned>(deflated.size()));
        DataBuffer out;
        OutputDataBuffer sink(&out);
        _lvLogger log;
        _lvIoParams p;
        ASSERT_TRUE(LumvekDeflate::inflateFromSource(false, src, sink, false, p, 0, log)) << logText(log);
        EXPECT_TRUE(toBytes(out) == plain);
        char trailer[16];
        unsigned got = 0;
        bool end = false;
        ASSERT_TRUE(src.readSource(trailer, sizeof trailer, got, end, p, 0, log));
        ASSERT_EQ(got, 8u);
        EXPECT_TRUE(Bytes(trailer, trailer + 8) == Bytes(gz.end() - 8, gz.end()));
    }
}

LV_BOTH_DECODE_LOOPS(InflateGzipTool);

// Hand-made streams for the header, block and distance rules.
struct EdgeCase {
    const char* name;
    bool zlib;
    Bytes stream;
    bool ok;
    Bytes out;
    int decodeErr;  // 0: none expected in the log
};

Bytes fixedBlock(std::initializer_list<int> literals, bool final = true) {
    BitWriter w;
    w.bits(final ? 1 : 0, 1);
    w.bits(1, 2);
    for (int l : literals) w.fixedLitLen(static_cast<unsigned>(l));
    w.fixedLitLen(256);
    return w.finish();
}

Bytes matchTooFar() {
    BitWriter w;
    w.bits(1, 1);
    w.bits(1, 2);
    w.fixedLitLen('x');
    w.fixedLitLen(257);  // length 3
    w.fixedDist(1);      // distance 2, but one byte exists
    w.fixedLitLen(256);
    return w.finish();
}

Bytes distanceSymbol30() {
    BitWriter w;
    w.bits(1, 1);
    w.bits(1, 2);
    w.fixedLitLen('x');
    w.fixedLitLen(257);
    w.fixedDist(30);
    w.bits(0, 14);
    w.fixedLitLen(256);
    return w.finish();
}

// A dynamic header whose code-length code gives every symbol length 1: an
// over-full set that must not crash, whatever it decodes to.
Bytes overfullCodeLengths() {
    BitWriter w;
    w.bits(1, 1);
    w.bits(2, 2);
    w.bits(0, 5);
    w.bits(0, 5);
    w.bits(15, 4);
    for (int i = 0; i < 19; ++i) w.bits(1, 3);
    for (int i = 0; i < 40; ++i) w.bits(0x55, 8);
    return w.finish();
}

TEST(InflateEdgeCases, Table) {
    const Bytes abc = {'a', 'b', 'c'};
    const std::vector<EdgeCase> cases = {
        {"empty stored final", false, {0x01, 0x00, 0x00, 0xFF, 0xFF}, true, {}, 0},
        {"stored NLEN wrong", false, {0x01, 0x03, 0x00, 0xFC, 0xFE, 'a', 'b', 'c'}, false, {}, 7},
        {"stored abc", false, {0x01, 0x03, 0x00, 0xFC, 0xFF, 'a', 'b', 'c'}, true, abc, 0},
        {"fixed abc", false, fixedBlock({'a', 'b', 'c'}), true, abc, 0},
        {"block type 3", false, {0x07, 0x00}, false, {}, 9},
        {"distance before first byte", false, matchTooFar(), false, {'x'}, 10},
        {"distance symbol 30", false, distanceSymbol30(), false, {'x'}, 12},
        {"zlib 78 01", true, {0x78, 0x01, 0x03, 0x00, 0, 0, 0, 1}, true, {}, 0},
        {"zlib 78 5E", true, {0x78, 0x5E, 0x03, 0x00, 0, 0, 0, 1}, true, {}, 0},
        {"zlib 78 9C", true, {0x78, 0x9C, 0x03, 0x00, 0, 0, 0, 1}, true, {}, 0},
        {"zlib 78 DA", true, {0x78, 0xDA, 0x03, 0x00, 0, 0, 0, 1}, true, {}, 0},
        {"zlib 78 9D not divisible by 31", true, {0x78, 0x9D, 0x03, 0x00, 0, 0, 0, 1}, false, {}, 1},
        {"zlib 78 BB preset dictionary", true, {0x78, 0xBB, 0x03, 0x00, 0, 0, 0, 1}, false, {}, 1},
        {"zlib 88 98 window too large", true, {0x88, 0x98, 0x03, 0x00, 0, 0, 0, 1}, false, {}, 1},
        {"zlib trailer changed", true, {0x78, 0x9C, 0x03, 0x00, 0, 0, 0, 2}, false, {}, 0},
        {"zlib empty input", true, {}, false, {}, 0},
        {"over-full code lengths", false, overfullCodeLengths(), false, {}, -1},
    };
    for (const EdgeCase& c : cases) {
        SCOPED_TRACE(c.name);
        DataBuffer out;
        _lvLogger log;
        _lvIoParams p;
        bool ok = LumvekDeflate::inflateDb(c.zlib, toDb(c.stream), out, false, p, 0, log);
        if (c.decodeErr < 0) continue;  // only that it returns, under the sanitizers
        EXPECT_EQ(ok, c.ok) << logText(log);
        EXPECT_TRUE(toBytes(out) == c.out);
        if (c.decodeErr > 0) {
            EXPECT_NE(logText(log).find("inflate decode error."), std::string::npos);
            EXPECT_NE(logText(log).find("decodeErrNum: " + std::to_string(c.decodeErr)), std::string::npos)
                << logText(log);
        }
        if (c.zlib && !c.ok && c.decodeErr == 0) {
            EXPECT_NE(logText(log).find("Computed and received Adler checksums do NOT match."), std::string::npos);
        }
    }
}

TEST(InflateEdgeCases, TrailerSplitAcrossCallsAndBytesAfterTheStream) {
    InflateState st;
    DataBuffer out;
    OutputDataBuffer sink(&out);
    LogNull log;
    unsigned unused = 99;
    const unsigned char first[] = {0x78, 0x9C, 0x03, 0x00, 0x00, 0x00};
    const unsigned char second[] = {0x00, 0x01};
    ASSERT_TRUE(st.inflateBlock(first, sizeof first, unused, sink, nullptr, log));
    EXPECT_FALSE(st.streamEnded());
    EXPECT_EQ(unused, 0u);
    ASSERT_TRUE(st.inflateBlock(second, sizeof second, unused, sink, nullptr, log));
    EXPECT_TRUE(st.streamEnded());
    EXPECT_EQ(st.receivedAdler(), 1u);

    Bytes raw = fixedBlock({'q'});
    for (int i = 0; i < 8; ++i) raw.push_back(static_cast<unsigned char>(0xA0 + i));
    InflateRun r = inflateInPieces(raw, false, raw.size());
    EXPECT_TRUE(r.ok && r.ended);
    EXPECT_EQ(r.unused, 8u);
    EXPECT_TRUE(r.out == Bytes{'q'});
}

// Deflate64: the long length symbol and the two extra distance symbols, and
// a copy reaching back the whole 64 KB window across its wrap.
using InflateDeflate64 = lvtest::EveryPath;
TEST_P(InflateDeflate64, LongMatchesAndFarDistances) {
    BitWriter w;
    // Stored block of 65535 bytes then 1 byte: 65536 bytes of a pattern.
    Bytes expected;
    for (unsigned i = 0; i < 65536; ++i) expected.push_back(static_cast<unsigned char>((i * 7) ^ (i >> 8)));
    w.bits(0, 1);
    w.bits(0, 2);
    w.align();
    w.bits(65535, 16);
    w.bits(0, 16);
    for (unsigned i = 0; i < 65535; ++i) w.byte(expected[i]);
    w.bits(0, 1);
    w.bits(0, 2);
    w.align();
    w.bits(1, 16);
    w.bits(0xFFFE, 16);
    w.byte(expected[65535]);
    // Fixed block: 258 bytes from 65536 back (distance symbol 31, extra
    // 16383), then symbol 285 with 16 extra bits all ones: 65538 bytes at
    // distance 1.
    w.bits(1, 1);
    w.bits(1, 2);
    w.fixedLitLen(284);
    w.bits(31, 5);
    w.fixedDist(31);
    w.bits(16383, 14);
    w.fixedLitLen(285);
    w.bits(0xFFFF, 16);
    w.fixedDist(0);
    w.fixedLitLen(256);
    Bytes stream = w.finish();
    for (unsigned i = 0; i < 258; ++i) expected.push_back(expected[i]);
    for (unsigned i = 0; i < 65538; ++i) expected.push_back(expected.back());

    // Bytes after the stream let its last symbols, the 16 extra bits of
    // length among them, go through the fast loop too.
    Bytes padded = stream;
    padded.insert(padded.end(), 32, 0xA5);
    for (Sink sink : {Sink::Bytes, Sink::Memory}) {
        for (size_t chunk : {stream.size(), size_t(1), size_t(1000)}) {
            InflateRun r = inflateInPieces(stream, false, chunk, 65536, sink);
            EXPECT_TRUE(r.ok && r.ended) << chunk;
            EXPECT_TRUE(r.out == expected) << chunk;
        }
        InflateRun r = inflateInPieces(padded, false, padded.size(), 65536, sink);
        EXPECT_TRUE(r.ok && r.ended);
        EXPECT_TRUE(r.out == expected);
        EXPECT_EQ(r.unused, 32u);
    }
    // In the 32 KB mode the same symbol 285 is length 258 and distance
    // symbol 31 is refused.
    InflateRun r32 = inflateInPieces(stream, false, stream.size(), 32768);
    EXPECT_FALSE(r32.ok);
}
LV_BOTH_DECODE_LOOPS(InflateDeflate64);

// A memory sink's limit holds on the direct output: a stream that expands
// to one byte more than the limit fails, whole and in pieces, and never
// leaves more than the limit in the buffer.
using InflateMemoryLimit = lvtest::EveryPath;
TEST_P(InflateMemoryLimit, ExpansionStopsAtTheLimit) {
    BitWriter w;
    w.bits(1, 1);
    w.bits(1, 2);
    w.fixedLitLen('a');
    for (int i = 0; i < 400; ++i) {
        w.fixedLitLen(285);
        w.fixedDist(0);
    }
    w.fixedLitLen(256);
    const Bytes stream = w.finish();
    const size_t size = 1 + 400 * 258;
    struct Case {
        uint64_t limit;
        bool ok;
    };
    for (const Case& c : {Case{0, true}, Case{size, true}, Case{size - 1, false}, Case{300, false}}) {
        for (size_t chunk : {stream.size(), size_t(17), size_t(1)}) {
            const InflateRun r = inflateInPieces(stream, false, chunk, 32768, Sink::Memory, c.limit);
            EXPECT_EQ(r.ok && r.ended, c.ok) << c.limit << ", " << chunk;
            if (c.ok) {
                EXPECT_EQ(r.out, Bytes(size, 'a')) << chunk;
            } else {
                EXPECT_LE(r.out.size(), c.limit) << chunk;
            }
        }
    }
}
LV_BOTH_DECODE_LOOPS(InflateMemoryLimit);

// The compile-time fixed tables, of plain deflate and of Deflate64, decode
// and pack exactly as tables built from the code lengths of RFC 1951
// section 3.2.6; the packed entries give the section 3.2.5 base values.
TEST(InflateFixedTables, MatchTablesBuiltFromTheFixedLengths) {
    unsigned char lit[288], dist[32];
    for (unsigned i = 0; i < 288; ++i) lit[i] = i < 144 ? 8 : i < 256 ? 9 : i < 280 ? 7 : 8;
    for (unsigned char& d : dist) d = 5;
    struct Pair {
        const HuffDecodeTbl* fixed;
        const unsigned char* lengths;
        unsigned count;
        unsigned bits;
        HuffCodes codes;
    };
    for (const Pair& t : {Pair{InflateState::fixedLiteralTable(false), lit, 288, 9, HuffCodes::Literals},
                          Pair{InflateState::fixedLiteralTable(true), lit, 288, 9, HuffCodes::Literals64},
                          Pair{InflateState::fixedDistanceTable(false), dist, 32, 5, HuffCodes::Distances},
                          Pair{InflateState::fixedDistanceTable(true), dist, 32, 5, HuffCodes::Distances64}}) {
        ASSERT_TRUE(InflateState::codeLengthsValid(t.lengths, t.count, false));
        const HuffDecodeTbl* built = InflateState::createHuffDecodeTable(t.lengths, t.count, t.codes);
        ASSERT_NE(built, nullptr);
        for (uint32_t v = 0; v < (1u << t.bits); ++v) {
            uint64_t a = v, b = v;
            int na = static_cast<int>(t.bits), nb = na;
            uint32_t pa = 0, pb = 0;
            ASSERT_EQ(InflateState::huffLookup(a, na, t.fixed, pa), InflateState::huffLookup(b, nb, built, pb)) << v;
            ASSERT_EQ(na, nb) << v;
            ASSERT_EQ(pa, pb) << v;
        }
        ASSERT_EQ(t.fixed->mask, built->mask);
        for (uint32_t v = 0; v <= t.fixed->mask; ++v) ASSERT_EQ(t.fixed->fast[v], built->fast[v]) << v;
        InflateState::freeHuffDecodeTable(built);
        const HuffDecodeTbl* fixed = t.fixed;
        InflateState::freeHuffDecodeTable(fixed);  // a no-op on the shared tables
    }
    struct Value {
        HuffCodes codes;
        unsigned symbol;
        uint32_t extraBits;
        unsigned value;
    };
    const uint32_t kind = HuffDecodeTbl::kKindMask;
    for (const Value& v : {Value{HuffCodes::Literals, 257, 0, 3}, Value{HuffCodes::Literals, 265, 1, 11},
                           Value{HuffCodes::Literals, 284, 5, 227}, Value{HuffCodes::Literals, 285, 0, 258},
                           Value{HuffCodes::Literals64, 285, 16, 3}, Value{HuffCodes::Distances, 0, 0, 1},
                           Value{HuffCodes::Distances, 29, 13, 24577}, Value{HuffCodes::Distances64, 31, 14, 49153}}) {
        const uint32_t packed = InflateState::symbolPack(v.codes, v.symbol);
        EXPECT_EQ(packed & kind, HuffDecodeTbl::kMatch) << v.symbol;
        EXPECT_EQ(packed & 0xFF, v.extraBits) << v.symbol;
        EXPECT_EQ(InflateState::packedValue(packed, 0), v.value) << v.symbol;
        EXPECT_EQ(InflateState::packedValue(packed, ~uint64_t(0)), v.value + (1u << v.extraBits) - 1) << v.symbol;
    }
    EXPECT_EQ(InflateState::symbolPack(HuffCodes::Literals, 256) & kind, HuffDecodeTbl::kEnd);
    EXPECT_EQ(InflateState::symbolPack(HuffCodes::Literals, 286) & kind, HuffDecodeTbl::kBadSymbol);
    EXPECT_EQ(InflateState::symbolPack(HuffCodes::Distances, 30) & kind, HuffDecodeTbl::kBadSymbol);
    const unsigned char abc[] = {0x4B, 0x4C, 0x4A, 0x06, 0x00};  // "abc", fixed codes
    InflateRun r = inflateInPieces(Bytes(abc, abc + sizeof abc), false, 1);
    EXPECT_TRUE(r.ok && r.ended);
    EXPECT_EQ(std::string(r.out.begin(), r.out.end()), "abc");
}

// A final dynamic block whose code lengths are given directly: a code
// length code of 4 bits for the lengths 0 to 15.
Bytes dynamicBlock(const Bytes& lit, const Bytes& dist, void (*data)(BitWriter&)) {
    BitWriter w;
    w.bits(1, 1);
    w.bits(2, 2);
    w.bits(static_cast<uint32_t>(lit.size() - 257), 5);
    w.bits(static_cast<uint32_t>(dist.size() - 1), 5);
    w.bits(15, 4);
    const unsigned order[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
    for (unsigned sym : order) w.bits(sym < 16 ? 4 : 0, 3);
    for (unsigned char len : lit) w.code(len, 4);
    for (unsigned char len : dist) w.code(len, 4);
    data(w);
    return w.finish();
}

Bytes withLengths(size_t count, std::initializer_list<std::pair<unsigned, unsigned char>> set) {
    Bytes lengths(count, 0);
    for (auto& [sym, len] : set) lengths[sym] = len;
    return lengths;
}

// "aaaa" in a dynamic block whose code lengths use the repeat symbols, the
// last of them running on from the literal/length lengths (2 bits for 'a',
// 256, 257 and 258) into the four distance lengths (2 bits each): each code
// is complete only when the run is counted on both sides.
Bytes repeatAcrossCodes() {
    BitWriter w;
    w.bits(1, 1);
    w.bits(2, 2);
    w.bits(259 - 257, 5);
    w.bits(4 - 1, 5);
    w.bits(16 - 4, 4);
    // The code length code: 2 in one bit, 16 and 18 in two.
    const unsigned order[16] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2};
    for (unsigned sym : order) w.bits(sym == 2 ? 1 : sym == 16 || sym == 18 ? 2 : 0, 3);
    const auto zeros = [&w](unsigned n) { w.code(3, 2), w.bits(n - 11, 7); };
    zeros(97);
    w.code(0, 1);  // 'a'
    zeros(138);
    zeros(20);
    w.code(0, 1);                                            // 256
    w.code(2, 2), w.bits(6 - 3, 2);                          // 257, 258 and the distance codes
    w.code(0, 2), w.code(2, 2), w.code(0, 2), w.code(1, 2);  // 'a', length 3, distance 1, end
    return w.finish();
}

// Incomplete and over-full code sets are refused whatever the piece sizes;
// a single one-bit distance code is the one incomplete set allowed; a run of
// lengths counts for the code each length belongs to.
TEST(InflateCodeSets, InvalidSetsFailAtEveryPieceSize) {
    struct Case {
        const char* name;
        Bytes stream;
        bool ok;
    };
    const Case cases[] = {
        {"incomplete literal/length set",
         dynamicBlock(withLengths(257, {{'a', 2}, {256, 2}}), Bytes(1, 0),
                      [](BitWriter& w) { w.code(0, 2), w.code(0, 2), w.code(1, 2); }),
         false},
        {"over-full literal/length set",
         dynamicBlock(withLengths(257, {{'a', 1}, {'b', 1}, {256, 1}}), Bytes(1, 0),
                      [](BitWriter& w) { w.code(0, 1), w.code(1, 1); }),
         false},
        {"over-full distance set",
         dynamicBlock(withLengths(258, {{'a', 1}, {256, 2}, {257, 2}}), Bytes{1, 1, 1},
                      [](BitWriter& w) { w.code(0, 1), w.code(3, 2), w.code(0, 1), w.code(2, 2); }),
         false},
        {"single one-bit distance code",
         dynamicBlock(withLengths(258, {{'a', 1}, {256, 2}, {257, 2}}), Bytes(1, 1),
                      [](BitWriter& w) { w.code(0, 1), w.code(3, 2), w.code(0, 1), w.code(2, 2); }),
         true},
        {"repeat from the literal/length lengths into the distance lengths", repeatAcrossCodes(), true},
    };
    for (const Case& c : cases) {
        for (size_t chunk = 1; chunk <= c.stream.size(); ++chunk) {
            InflateRun r = inflateInPieces(c.stream, false, chunk);
            EXPECT_EQ(r.ok && r.ended, c.ok) << c.name << ", pieces of " << chunk;
            if (c.ok) {
                EXPECT_EQ(std::string(r.out.begin(), r.out.end()), "aaaa") << c.name << ", " << chunk;
            }
        }
    }
}

// Both decode loops on random streams from python3's zlib: levels 1 to 9,
// windows of 512 bytes to 32 KiB (the inflater's window of the same size,
// so that it wraps often), random memory levels (block sizes), raw and zlib
// framing, through both sinks, whole and in pieces.
TEST(InflateDecodeLoops, AgreeOnRandomStreams) {
    const std::string dir = makeScratchDir();
    const std::string code =
        "import random,zlib,struct\n"
        "d='" +
        dir +
        "'\n"
        "rnd=random.Random(2026)\n"
        "words=[b'the ',b'value ',b'<td>',b'</td>\\n',b'header: ',b'0x',b'ok ',b'window ']\n"
        "def piece(data):\n"
        "  k=rnd.randrange(6); n=rnd.randrange(1,2000)\n"
        "  if k==0: return rnd.randbytes(n)\n"
        "  if k==1: return b''.join(struct.pack('<HBBIH',i&0xFFFF,1,rnd.randrange(4),rnd.getrandbits(32),0xFFFF)"
        " for i in range(n//12+1))\n"
        "  if k==2: return b''.join(rnd.choice(words) for _ in range(n//4+1))\n"
        "  if k==3: return rnd.randbytes(rnd.randrange(1,8))*(n//4+1)\n"
        "  if k==4 and data:\n"
        "    s=rnd.randrange(len(data)); return bytes(data[s:s+n])\n"
        "  return bytes([rnd.randrange(256)])*n\n"
        "for i in range(6):\n"
        "  data=bytearray(); size=rnd.randrange(20000,120000)\n"
        "  while len(data)<size: data+=piece(data)\n"
        "  open('%s/p%d'%(d,i),'wb').write(data)\n"
        "  for lvl in range(1,10):\n"
        "    for wb in (9,11,13,15):\n"
        "      z=(i+lvl+wb)%2\n"
        "      c=zlib.compressobj(lvl,zlib.DEFLATED,wb if z else -wb,rnd.randrange(1,10))\n"
        "      open('%s/c%d_%d_%d_%d'%(d,i,lvl,wb,z),'wb').write(c.compress(bytes(data))+c.flush())\n"
        "print('ok')\n";
    ASSERT_EQ(runPython(code).find("ok"), 0u);
    for (int i = 0; i < 6; ++i) {
        const Bytes plain = readFileBytes(dir + "/p" + std::to_string(i));
        ASSERT_FALSE(plain.empty());
        for (int lvl = 1; lvl <= 9; ++lvl) {
            for (unsigned wb : {9u, 11u, 13u, 15u}) {
                const bool zlib = (i + lvl + static_cast<int>(wb)) % 2 != 0;
                const std::string name = "c" + std::to_string(i) + "_" + std::to_string(lvl) + "_" +
                                         std::to_string(wb) + "_" + std::to_string(zlib);
                const Bytes packed = readFileBytes(dir + "/" + name);
                ASSERT_FALSE(packed.empty()) << name;
                for (uint32_t loop : {0u, uint32_t(CpuFeatures::kBmi2)}) {
                    CpuFeatures::setDisabled(loop);
                    for (Sink sink : {Sink::Bytes, Sink::Memory}) {
                        for (size_t piece : {packed.size(), size_t(4093)}) {
                            const InflateRun r = inflateInPieces(packed, zlib, piece, 1u << wb, sink);
                            const std::string where = name + (loop ? " portable" : " detected") +
                                                      (sink == Sink::Memory ? " memory " : " bytes ") +
                                                      std::to_string(piece);
                            EXPECT_TRUE(r.ok && r.ended) << where;
                            EXPECT_EQ(r.unused, 0u) << where;
                            EXPECT_TRUE(r.out == plain) << where;
                        }
                    }
                }
                CpuFeatures::setDisabled(0);
            }
        }
    }
}

}  // namespace
