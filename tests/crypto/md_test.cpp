/*
 * Runs MD2, MD4 and MD5 over shared vector files through each way of calling them: raw bytes,
 * DataBuffer, StringBuffer and piecewise updates. allForms wraps the calls of each algorithm in
 * one table, so a single test loops over algorithms, records and forms and expects the same digest
 * from them all. Further tests cover what the table cannot express: appending output, UTF-16
 * password hashing, copying a running state, hex output and null arguments.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "VectorFile.h"
#include "core/DataBuffer.h"
#include "core/StringBuffer.h"
#include "core/XString.h"
#include "crypto/Md2.h"
#include "crypto/Md4.h"
#include "crypto/Md5.h"

using lvtest::recordMessage;
using lvtest::toHex;
using Bytes = std::vector<unsigned char>;

namespace {

// Every form of one algorithm over one message; all must give the digest.
struct Forms {
    // Vector file for this algorithm; a record gives the message and its digest under "MD".
    const char* file;
    std::function<void(const Bytes&, unsigned char*)> bytes;
    std::function<void(const DataBuffer&, unsigned char*)> buffer;
    std::function<void(const StringBuffer&, unsigned char*)> text;  // may be empty
    // The size_t is the number of bytes per update.
    std::function<void(const Bytes&, size_t, unsigned char*)> pieces;
};

// Feeds the message in steps of piece bytes, the last one shortened: 100 bytes in pieces of 63 go
// in as 63 and 37. An empty message makes no feed call at all, so the engine must finish correctly
// straight after its start. piece must not be 0, or the loop would not advance.
template <class Engine, class Init, class Feed, class Final>
void feedPieces(const Bytes& m, size_t piece, unsigned char* out, Init init, Feed feed, Final fin) {
    Engine e;
    init(e);
    for (size_t off = 0; off < m.size(); off += piece)
        feed(e, m.data() + off, static_cast<unsigned>(std::min(piece, m.size() - off)));
    fin(e, out);
}

std::vector<Forms> allForms() {
    // The MD4 and MD5 engines are ready once constructed, while MD2 is started with initialize().
    // This no-op lets feedPieces treat them alike.
    auto noInit = [](auto&) {};
    return {
        {"md2.txt",
         [](const Bytes& m, unsigned char* o) { _lvMd2::md2_bytes(m.data(), static_cast<unsigned>(m.size()), o); },
         [](const DataBuffer& d, unsigned char* o) { _lvMd2::md2_db(d, o); },
         [](const StringBuffer& s, unsigned char* o) { _lvMd2::md2_sb(s, o); },
         [](const Bytes& m, size_t p, unsigned char* o) {
             feedPieces<_lvMd2>(
                 m, p, o, [](_lvMd2& e) { e.initialize(); },
                 [](_lvMd2& e, const unsigned char* d, unsigned n) { e.process(d, n); },
                 [](_lvMd2& e, unsigned char* out) { e.finalize(out); });
         }},
        {"md4.txt",
         [](const Bytes& m, unsigned char* o) { _lvMd4::md4_bytes(m.data(), static_cast<unsigned>(m.size()), o); },
         [](const DataBuffer& d, unsigned char* o) { _lvMd4::md4_db2(d, o); }, nullptr,
         [noInit](const Bytes& m, size_t p, unsigned char* o) {
             feedPieces<_lvMd4>(
                 m, p, o, noInit, [](_lvMd4& e, const unsigned char* d, unsigned n) { e.update(d, n); },
                 [](_lvMd4& e, unsigned char* out) { e.final(out); });
         }},
        {"md5-rfc1321.txt",
         [](const Bytes& m, unsigned char* o) { _lvMd5().digestBytes(m.data(), static_cast<unsigned>(m.size()), o); },
         [](const DataBuffer& d, unsigned char* o) { _lvMd5().digestData(d, o); },
         [](const StringBuffer& s, unsigned char* o) { _lvMd5().digestString(s, o); },
         [noInit](const Bytes& m, size_t p, unsigned char* o) {
             feedPieces<_lvMd5>(
                 m, p, o, noInit, [](_lvMd5& e, const unsigned char* d, unsigned n) { e.update(d, n); },
                 [](_lvMd5& e, unsigned char* out) { e.final(out); });
         }},
    };
}

// RFC 1319, 1320 and 1321 test suites, and longer messages of every padding
// case (the MD2 and MD4 files come from php's hash()).
TEST(MdFamily, VectorsThroughEveryForm) {
    for (const Forms& f : allForms()) {
        for (const auto& r : lvtest::loadVectors(f.file)) {
            Bytes msg = recordMessage(r);
            const std::string& md = r.at("MD");
            unsigned char out[16];
            f.bytes(msg, out);
            ASSERT_EQ(toHex(out, 16), md) << f.file << " Len=" << r.at("Len");

            DataBuffer db;
            db.append(msg.data(), static_cast<unsigned>(msg.size()));
            f.buffer(db, out);
            ASSERT_EQ(toHex(out, 16), md) << f.file;
            // MD4 has a null entry here, and an empty std::function tests false, so the
            // StringBuffer form is skipped for it.
            if (f.text) {
                StringBuffer sb;
                sb.appendN(reinterpret_cast<const char*>(msg.data()), static_cast<unsigned>(msg.size()));
                f.text(sb, out);
                ASSERT_EQ(toHex(out, 16), md) << f.file;
            }
            // The sizes lie around the block lengths, 16 bytes for MD2 and 64 for MD4 and MD5.
            // Updates thus end just before, on and just after a block boundary, where the handling
            // of a partly filled block can go wrong.
            for (size_t piece : {1, 15, 16, 17, 63, 64, 65}) {
                f.pieces(msg, piece, out);
                ASSERT_EQ(toHex(out, 16), md) << f.file << " piece " << piece;
            }
        }
    }
}

TEST(Md4, BufferFormAppends) {
    DataBuffer in, out;
    in.append("abc", 3);
    // One byte is already in the output, so 16 digest bytes bring it to 17 and the digest is read
    // from offset 1.
    out.appendChar(1);
    ASSERT_TRUE(_lvMd4::md4_db(in, out));
    ASSERT_EQ(out.getSize(), 17u);
    EXPECT_EQ(toHex(out.getData2() + 1, 16), "a448017aaf21d8525fc10ae87aa6729d");
}

// The NTLM hash of "password" (MD4 of its UTF-16LE bytes) as published for
// NTLM; a non-ASCII text hashes the same bytes as md4_db over UTF-16LE.
TEST(Md4, Utf16PasswordHash) {
    XString text;
    text.setFromUtf8("password");
    DataBuffer out;
    ASSERT_TRUE(_lvMd4::hashUtf16_le(text, out));
    EXPECT_EQ(toHex(out.getData2(), out.getSize()), "8846f7eaee8fb117ad06bdd830b7586c");

    text.setFromUtf8("p\xc3\xa4ss\xe2\x82\xac");  // U+00E4, U+20AC
    // Low byte first: U+20AC becomes AC 20 and U+00E4 becomes E4 00. Three UTF-8 bytes thus turn
    // into two, so hashing the UTF-8 form by mistake would show.
    const unsigned char utf16[] = {'p', 0, 0xE4, 0, 's', 0, 's', 0, 0xAC, 0x20};
    DataBuffer direct, viaText, in;
    in.append(utf16, sizeof(utf16));
    ASSERT_TRUE(_lvMd4::md4_db(in, direct));
    ASSERT_TRUE(_lvMd4::hashUtf16_le(text, viaText));
    EXPECT_EQ(toHex(viaText.getData2(), 16), toHex(direct.getData2(), 16));

    XString empty;
    DataBuffer emptyOut;
    ASSERT_TRUE(_lvMd4::hashUtf16_le(empty, emptyOut));
    // The MD4 digest of no input at all: an empty text is hashed, not refused.
    EXPECT_EQ(toHex(emptyOut.getData2(), 16), "31d6cfe0d16ae931b73c59d7e0c089c0");
}

TEST(Md5, CopyFromFinishesAPrefixWhileTheFirstGoesOn) {
    Bytes msg = lvtest::pattern(200);
    _lvMd5 a;
    // 70 bytes are one full 64-byte block and 6 bytes still waiting. copyFrom must carry over both
    // the chaining state and those waiting bytes for the prefix digest to come out right.
    a.update(msg.data(), 70);
    _lvMd5 b;
    b.copyFrom(a);
    unsigned char prefix[16], whole[16], expected[16];
    b.final(prefix);
    _lvMd5().digestBytes(msg.data(), 70, expected);
    EXPECT_EQ(toHex(prefix, 16), toHex(expected, 16));
    // Finishing b must leave a untouched, so a can take the other 130 bytes and match a digest of
    // all 200.
    a.update(msg.data() + 70, 130);
    a.final(whole);
    _lvMd5().digestBytes(msg.data(), 200, expected);
    EXPECT_EQ(toHex(whole, 16), toHex(expected, 16));
}

TEST(Md5, LowercaseHex) {
    // 0x00 must keep both its digits, and the letters of 0xAB and 0xFF must be lower case.
    const unsigned char bytes[] = {0x00, 0xAB, 0xFF};
    StringBuffer sb;
    sb.append("x");
    _lvMd5::toLowercaseHex(bytes, 3, sb);
    EXPECT_STREQ(sb.getString(), "x00abff");
}

TEST(MdFamily, NullArgumentsChangeNothing) {
    unsigned char a[16], b[16];
    _lvMd2 md2;
    md2.initialize();
    // A null input is ignored even with a length of 10, and finalizing into null must not use up
    // the state: the finalize(a) that follows still yields the digest of the empty message.
    md2.process(nullptr, 10);
    md2.finalize(nullptr);
    md2.finalize(a);
    _lvMd2::md2_bytes(nullptr, 0, b);
    EXPECT_EQ(toHex(a, 16), "8350e5a3e24c153df2275c9f80692773");
    EXPECT_EQ(toHex(b, 16), toHex(a, 16));

    // The object from createNewObject belongs to the caller, so the unique_ptr deletes it.
    std::unique_ptr<_lvMd5> md5(_lvMd5::createNewObject());
    ASSERT_TRUE(md5);
    md5->update(nullptr, 10);
    md5->final(a);
    EXPECT_EQ(toHex(a, 16), "d41d8cd98f00b204e9800998ecf8427e");
}

}  // namespace
