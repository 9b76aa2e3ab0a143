// The lookup structures, the table caches and the table-driven codecs:
// the behaviours that the page-by-page comparison does not reach.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "core/StringBuffer.h"
#include "table_codec_host.h"
#include "text/CodePageCache.h"
#include "text/ContentCoding.h"
#include "text/HashConvert.h"
#include "text/TableCodec.h"

namespace {

std::string decode(TestCodecHost& host, int cp, const std::string& in, bool* ok = nullptr) {
    LogNull log;
    DataBuffer out;
    bool r = TableCodec::convertToUnicodeHC(host, cp, reinterpret_cast<const unsigned char*>(in.data()),
                                            uint32_t(in.size()), out, log);
    if (ok) *ok = r;
    return bytesOf(out);
}

std::string encode(TestCodecHost& host, int cp, const std::string& utf16le, bool* ok = nullptr) {
    LogNull log;
    DataBuffer out;
    host.target = cp;
    bool r = TableCodec::convertFromUnicodeHC(host, cp, reinterpret_cast<const unsigned char*>(utf16le.data()),
                                              uint32_t(utf16le.size()), out, log);
    if (ok) *ok = r;
    return bytesOf(out);
}

TEST(TableCodec, SingleByteDecoding) {
    TestCodecHost host;
    bool ok = false;
    EXPECT_EQ(decode(host, 1252, "\x81", &ok), "");  // unmapped, dropped under action 0
    EXPECT_TRUE(ok);
    EXPECT_EQ(host.foundErrors, 1);

    TestCodecHost nul;
    EXPECT_EQ(decode(nul, 1252, std::string("A\0\x80", 3)), std::string("A\0\0\0\xAC\x20", 6));
    EXPECT_EQ(nul.foundErrors, 0);
    EXPECT_EQ(encode(nul, 1252, std::string("\0\0A\0", 4)), std::string("\0A", 2));

    TestCodecHost substitute;
    substitute.action = 1;
    EXPECT_EQ(decode(substitute, 1252, "a\x81z"), std::string("a\0?z\0", 5));
    EXPECT_EQ(substitute.foundErrors, 1);
}

TEST(TableCodec, MultiByteDecoding) {
    TestCodecHost host;
    EXPECT_EQ(decode(host, 932, "\x82\xA0"), "\x42\x30");  // U+3042
    EXPECT_EQ(decode(host, 932, "\xA1"), "\x61\xFF");      // half-width katakana U+FF61
    EXPECT_EQ(decode(host, 932, "\xA0\xFD"), "\xF0\xF8\xF1\xF8");
    EXPECT_EQ(host.foundErrors, 0);

    // A lone lead byte at the end is an unmapped single byte; an unmapped
    // pair of a double-byte page is skipped as a whole.
    TestCodecHost sub;
    sub.action = 1;
    EXPECT_EQ(decode(sub, 932, "A\x82"), std::string("A\0?", 3));
    EXPECT_EQ(decode(sub, 932,
                     "\x85\x40"
                     "B"),
              std::string("?B\0", 3));
    EXPECT_EQ(sub.foundErrors, 2);

    TestCodecHost drop;
    EXPECT_EQ(decode(drop, 936, "\xFF\xA1\xA1"), std::string("\xF5\xF8\x00\x30", 4));
    EXPECT_EQ(drop.foundErrors, 0);

    // A page without a table, and the missing-structure path.
    bool ok = true;
    EXPECT_EQ(decode(drop, 1361, "A", &ok), "");
    EXPECT_FALSE(ok);
    LogNull log;
    DataBuffer out;
    EXPECT_FALSE(
        TableCodec::convertToUnicodeHCVar(drop, nullptr, reinterpret_cast<const unsigned char*>("A"), 1, out, log));
}

TEST(TableCodec, Encoding) {
    TestCodecHost host;
    bool ok = true;
    EXPECT_EQ(encode(host, 1252, "\x42\x30", &ok), "");  // U+3042
    EXPECT_FALSE(ok);
    EXPECT_EQ(host.foundErrors, 1);

    TestCodecHost viet;
    EXPECT_EQ(encode(viet, 1258, std::string("\xA0\x1E\xA4\x1E\xC3\x00\x69\x01", 8), &ok),
              "\x41\xF2\xC2\xEC\x41\xDE\x75\xDE");
    EXPECT_TRUE(ok);
    EXPECT_EQ(viet.foundErrors, 0);

    TestCodecHost odd;
    EXPECT_EQ(encode(odd, 1252, "A", &ok), "");
    EXPECT_FALSE(ok);
    EXPECT_EQ(encode(odd, 1252, std::string("A\0B", 3), &ok), "A");
    EXPECT_TRUE(ok);

    TestCodecHost sub;
    sub.action = 1;
    EXPECT_EQ(encode(sub, 932, std::string("A\0\x42\x30\xAC\x20", 6), &ok), "A\x82\xA0?");
    EXPECT_FALSE(ok);
    EXPECT_EQ(sub.foundErrors, 1);  // U+3042 is 82 A0; only the euro sign fails
}

TEST(TableCodec, PassThroughMarkersInTheSecondStage) {
    TestCodecHost host;
    host.secondStage = true;
    EXPECT_EQ(encode(host, 1252, std::string("\xFD\xEF\x01\x41\x42\x00", 6)), "AB");
    // A count above 5 is no marker: the two marker bytes go, the count byte
    // starts the next unit (06 41 is U+4106, which 1252 lacks).
    EXPECT_EQ(encode(host, 1252, std::string("\xFD\xEF\x06\x41\x42\x00", 6)), "B");
    // A count beyond the input skips the three bytes.
    EXPECT_EQ(encode(host, 1252, std::string("\x43\x00\xFD\xEF\x05\x41", 6)), "C");
    // Outside the second stage FD EF is the unit U+EFFD.
    TestCodecHost direct;
    EXPECT_EQ(encode(direct, 1252, std::string("\xFD\xEF\x01\x41", 4)), "");
}

TEST(CodePageCache, ConcurrentBuildsLeaveOneStructure) {
    CodePageCache::cleanupMemory();
    std::vector<const HashConvert*> seen(8);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([t, &seen] {
            LogNull log;
            EXPECT_TRUE(CodePageCache::ensureHashToUnicode(950, log));
            EXPECT_TRUE(CodePageCache::ensureHashFromUnicode(950, log));
            seen[t] = CodePageCache::hashToUnicode(950);
        });
    }
    for (std::thread& th : threads) th.join();
    for (const HashConvert* hc : seen) EXPECT_EQ(hc, seen[0]);
    ASSERT_NE(seen[0], nullptr);
}

TEST(CodePageCache, RebuiltAfterCleanup) {
    TestCodecHost host;
    std::string before = decode(host, 1252, "\x80\xE9");
    CodePageCache::cleanupMemory();
    EXPECT_EQ(CodePageCache::lookupToUnicode(1252), nullptr);
    EXPECT_EQ(decode(host, 1252, "\x80\xE9"), before);
    EXPECT_NE(CodePageCache::lookupToUnicode(1252), nullptr);
    EXPECT_EQ(decode(host, 52936, "\xB0\xA1"), decode(host, 936, "\xB0\xA1"));
    EXPECT_EQ(CodePageCache::hashToUnicode(52936), CodePageCache::hashToUnicode(936));
}

std::string storedForm(const std::string& payload) {
    StringBuffer sb("x");
    EXPECT_TRUE(ContentCoding::encodeBase64_noCrLf(payload.data(), unsigned(payload.size()), sb));
    return sb.getString();
}

TEST(HashConvert, DifferenceListFindsEntriesBehindRemovedPrimarySlots) {
    LogNull log;
    HashConvert* hc = HashConvert::createNewObject(10001);
    ASSERT_TRUE(hc && hc->hcInitialize(7));
    // Keys 0x0101 and 0x0108 share primary slot 257 % 7 == 264 % 7 == 5.
    const unsigned char k1[2] = {0x01, 0x01}, k2[2] = {0x08, 0x01}, v[2] = {0x81, 0x40};
    ASSERT_TRUE(hc->hcInsert(k1, v, HashConvert::kTwoByteValue));
    ASSERT_TRUE(hc->hcInsert(k2, v, HashConvert::kOneByteValue));
    EXPECT_EQ(hc->getSlotCount(264 % 283), 1u);  // the second key went to its overflow bucket
    // Remove key 0101 (its primary slot empties), then add 00A9 as one byte.
    std::string diff(
        "x"
        "d"
        "\x01\x01"
        "\x00\x00"
        "\xFD\xA9\x00"
        "\x00"
        "\x82\x50\x22\x21"
        "\x00\x00",
        16);
    ASSERT_TRUE(CodePageCache::buildHash(storedForm(diff).c_str(), *hc, true, log));
    EXPECT_TRUE(hc->hasRemovals());
    unsigned char out[2];
    int n = -1;
    hc->hcLookup(k1, out, n);
    EXPECT_EQ(n, 0);
    hc->hcLookup(k2, out, n);  // in the overflow chain behind an empty primary slot
    ASSERT_EQ(n, 1);
    EXPECT_EQ(out[0], 0x81);
    const unsigned char copyright[2] = {0xA9, 0x00}, trademark[2] = {0x22, 0x21};
    hc->hcLookup(copyright, out, n);
    ASSERT_EQ(n, 1);
    EXPECT_EQ(out[0], 0xFD);
    hc->hcLookup(trademark, out, n);
    ASSERT_EQ(n, 2);
    EXPECT_EQ(out[0], 0x82);
    EXPECT_EQ(out[1], 0x50);

    // The reverse holds every entry, from primary slots and chains alike.
    HashConvert* rev = HashConvert::createNewObject(10001);
    ASSERT_TRUE(rev && rev->hcInitialize(23021));
    ASSERT_TRUE(hc->hcBuildReverse(*rev, log));
    EXPECT_EQ(rev->singleByteUnit(0x81), 0x0108);
    EXPECT_EQ(rev->singleByteUnit(0xFD), 0x00A9);
    const unsigned char code[2] = {0x82, 0x50};
    rev->hcLookup(code, out, n);
    ASSERT_EQ(n, 2);
    EXPECT_EQ(out[0], 0x22);
    EXPECT_EQ(out[1], 0x21);
    delete rev;
    delete hc;
}

TEST(HashConvert, DamagedTextsBuildNothing) {
    LogNull log;
    HashConvert* hc = HashConvert::createNewObject(1252);
    ASSERT_TRUE(hc && hc->hcInitialize(269));
    // Right form letter, wrong magic.
    EXPECT_FALSE(CodePageCache::buildHash("cAAAAAAAAAAAAAAA", *hc, true, log));
    // A complete body cut inside a record.
    EXPECT_FALSE(CodePageCache::buildHash(storedForm(std::string("au\x80\xAC", 4)).c_str(), *hc, true, log));
    delete hc;
}

TEST(CodePageCache, LastBlockOfIso2022Jp) {
    const unsigned char* block = CodePageCache::sjisFrom2022LastBlock();
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(block[0], 0xFA);
    EXPECT_EQ(block[1], 0x5C);
    EXPECT_EQ(block[2 * 360], 0x81);  // cells 360 and 361: 8145 twice
    EXPECT_EQ(block[2 * 361 + 1], 0x45);
    EXPECT_EQ(block[2 * 372 + 1], 0xCA);
    EXPECT_EQ(block[2 * 375], 0xFA);
    EXPECT_EQ(block[2 * 375 + 1], 0x57);
}

}  // namespace
