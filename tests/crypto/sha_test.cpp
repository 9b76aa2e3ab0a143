/*
 * Checks SHA-1, the SHA-2 widths and the SHA-256 tree hash against NIST vectors, the openssl tool
 * and fixed digests. The helper digest() hides the difference between the two hash classes and
 * chooses between one call and pieces, so the vector tests can loop over one table. Suites derived
 * from EveryPath are parameterised and depend on the LV_EVERY_PATH line that follows them; the
 * plain tests cover object behaviour such as restart, copying and null arguments. The tree tests
 * build their expected values by hand from single SHA-256 calls.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "../support/ToolRunner.h"
#include "CpuPaths.h"
#include "VectorFile.h"
#include "core/DataBuffer.h"
#include "core/StringBuffer.h"
#include "crypto/Sha1.h"
#include "crypto/Sha2.h"

using lvtest::recordMessage;
using lvtest::toHex;
using Bytes = std::vector<unsigned char>;

namespace {

// The width is the digest length in bits, and it also picks the class: 160 goes to _lvSha1 and the
// others to _lvSha2.
struct ShaAlgorithm {
    const char* name;  // file prefix: nist/<name>ShortMsg.rsp
    int width;
};

constexpr ShaAlgorithm kAlgorithms[] = {
    {"SHA1", 160}, {"SHA224", 224}, {"SHA256", 256}, {"SHA384", 384}, {"SHA512", 512}};

// One call, or pieces of the given size through the streaming interface.
std::string digest(int width, const Bytes& msg, size_t piece = 0) {
    unsigned char out[64];
    if (width == 160) {
        // _lvSha1 has to be initialised before its first input, unlike _lvSha2 below, whose
        // constructor leaves it ready.
        _lvSha1 sha;
        sha.initialize();
        // One more than the size makes a single call: for 500 bytes the step is 501 and the
        // minimum passes 500. It also keeps the step above zero when the message is empty, where
        // the loop makes no call.
        if (!piece) piece = msg.size() + 1;
        for (size_t off = 0; off < msg.size(); off += piece)
            sha.process(msg.data() + off, static_cast<unsigned>(std::min(piece, msg.size() - off)));
        sha.finalize(out);
        return toHex(out, 20);
    }
    // The constructor takes the width in bits, while the output is measured in bytes, hence the
    // division by 8 at the end.
    _lvSha2 sha(width);
    if (!piece) piece = msg.size() + 1;
    for (size_t off = 0; off < msg.size(); off += piece)
        sha.AddData(msg.data() + off, static_cast<unsigned>(std::min(piece, msg.size() - off)));
    sha.FinalDigest(out);
    return toHex(out, width / 8);
}

class ShaVectors : public lvtest::EveryPath {};

TEST_P(ShaVectors, NistShortAndLongMessages) {
    for (const ShaAlgorithm& alg : kAlgorithms) {
        for (const char* kind : {"ShortMsg", "LongMsg"}) {
            std::string file = std::string("nist/") + alg.name + kind + ".rsp";
            for (const auto& r : lvtest::loadVectors(file))
                ASSERT_EQ(digest(alg.width, recordMessage(r)), r.at("MD")) << file << " Len=" << r.at("Len");
        }
    }
}

TEST_P(ShaVectors, PiecesOfEverySizeMatchOneCall) {
    for (const ShaAlgorithm& alg : kAlgorithms) {
        for (const auto& r : lvtest::loadVectors(std::string("nist/") + alg.name + "LongMsg.rsp")) {
            Bytes msg = recordMessage(r);
            // The sizes lie around the 64-byte block of SHA-1, SHA-224 and SHA-256 and the
            // 128-byte block of SHA-384 and SHA-512. 111 and 112 leave a 128-byte block filled to
            // either side of the point where its 16-byte length field begins.
            for (size_t piece : {1, 63, 64, 65, 111, 112, 127, 128, 129})
                ASSERT_EQ(digest(alg.width, msg, piece), r.at("MD")) << alg.name << " piece " << piece;
        }
    }
}

// SHAVS Monte Carlo: each digest covers the three before it.
TEST_P(ShaVectors, NistMonteCarlo) {
    for (const ShaAlgorithm& alg : kAlgorithms) {
        lvtest::MonteFile monte = lvtest::loadMonte(std::string("nist/") + alg.name + "Monte.rsp");
        const size_t n = static_cast<size_t>(alg.width) / 8;
        Bytes seed = monte.seed;
        for (const std::string& expected : monte.checkpoints) {
            // The three slots start out equal, so the first message of a round is the seed three
            // times over.
            Bytes md[3] = {seed, seed, seed};
            // Counting from 3 follows the numbering of the standard, where the seeds are digests 0
            // to 2; the loop makes 1000 new digests.
            for (int i = 3; i < 1003; ++i) {
                Bytes m;
                // The message is the three slots joined, oldest first: 60 bytes for SHA-1 and 192
                // for SHA-512.
                for (auto& part : md) m.insert(m.end(), part.begin(), part.end());
                Bytes next(n);
                if (alg.width == 160)
                    _lvSha1::sha1_bytes(m.data(), static_cast<unsigned>(m.size()), next.data());
                else {
                    _lvSha2 sha(alg.width);
                    sha.AddData(m.data(), static_cast<unsigned>(m.size()));
                    sha.FinalDigest(next.data());
                }
                // The window moves on by one digest. The order matters, since a slot must be
                // copied down before it is overwritten.
                md[0] = md[1];
                md[1] = md[2];
                md[2] = next;
            }
            // The last digest is both the checkpoint and the seed of the next round, so an error
            // carries on through the remaining checkpoints.
            seed = md[2];
            ASSERT_EQ(toHex(seed.data(), n), expected) << alg.name;
        }
    }
}

// A parameterised suite runs only where it is instantiated, so a new suite needs a line of its own
// like this one.
LV_EVERY_PATH(ShaVectors);

// SHA-384 and SHA-512 of random messages, fed whole and in odd pieces,
// against openssl dgst of the same bytes: every length by the block edges,
// random ones up to 4 KiB (odd and even block counts, so both halves of the
// two-block vector schedule), and a few MiB.
class ShaAgainstOpenssl : public lvtest::EveryPath {};

TEST_P(ShaAgainstOpenssl, RandomMessagesWholeAndInPieces) {
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    // The fixed seed gives the same lengths and bytes on each run, so a failure can be repeated.
    std::mt19937 rng(0x5A512);
    // 111 bytes are the most that fit into one 128-byte block with the pad byte and the 16-byte
    // length (111 + 1 + 16 = 128); 112 need a second block. 239 and 240 are the same pair one
    // block later.
    std::vector<size_t> lengths = {0, 1, 111, 112, 127, 128, 129, 239, 240, 255, 256, 257, 383, 384, 385, 512};
    for (int i = 0; i < 24; ++i) lengths.push_back(rng() % 4097);
    // This is 24576 whole blocks and 5 bytes, an even count; the next length is 8195 whole blocks
    // and 17 bytes, an odd one.
    lengths.push_back((3u << 20) + 5);
    lengths.push_back((1u << 20) + 128 * 3 + 17);
    std::vector<Bytes> messages;
    std::string files;
    for (size_t i = 0; i < lengths.size(); ++i) {
        Bytes m(lengths[i]);
        for (auto& byte : m) byte = static_cast<unsigned char>(rng());
        const std::string name = "m" + std::to_string(i);
        // The files are named and listed by index, so the tool's output lines come in the order of
        // messages.
        ASSERT_TRUE(dir.write(name, std::string(m.begin(), m.end())));
        files += " " + dir.file(name);
        messages.push_back(std::move(m));
    }
    const size_t pieces[] = {1, 7, 127, 129, 255, 4099, 65537};
    for (int width : {384, 512}) {
        // "-r" prints one "digest *file" line per file, in order.
        const ToolResult r = runTool("openssl dgst -sha" + std::to_string(width) + " -r" + files);
        ASSERT_EQ(r.status, 0) << r.out;
        std::istringstream lines(r.out);
        for (size_t i = 0; i < messages.size(); ++i) {
            // The second field is read only to step past the file name, which works as long as the
            // path holds no blanks.
            std::string expected, file;
            ASSERT_TRUE(lines >> expected >> file) << r.out;
            const Bytes& m = messages[i];
            ASSERT_EQ(digest(width, m), expected) << "SHA-" << width << " of " << m.size() << " bytes";
            _lvSha2 sha(width);
            // The piece sizes are taken in turn, starting at the message's own index. For message
            // 9, of 255 bytes, k starts at 9 % 7 = 2: the first piece is 127 bytes, and the next
            // size, 129, is cut to the 128 that are left. The 7 has to equal the number of entries
            // in pieces.
            for (size_t off = 0, k = i; off < m.size(); ++k) {
                const size_t n = std::min(pieces[k % 7], m.size() - off);
                sha.AddData(m.data() + off, static_cast<unsigned>(n));
                off += n;
            }
            unsigned char out[64];
            sha.FinalDigest(out);
            ASSERT_EQ(toHex(out, width / 8), expected) << "SHA-" << width << " of " << m.size() << " bytes in pieces";
        }
    }
}

LV_EVERY_PATH(ShaAgainstOpenssl);

TEST(Sha1, OneShotFormsAgree) {
    const char* text = "abc";
    unsigned char a[20], b[20], c[20];
    _lvSha1::sha1_bytes(reinterpret_cast<const unsigned char*>(text), 3, a);
    DataBuffer db;
    db.append(text, 3);
    _lvSha1::sha1_db(db, b);
    StringBuffer sb;
    sb.append(text);
    _lvSha1::sha1_sb(sb, c);
    EXPECT_EQ(toHex(a, 20), "a9993e364706816aba3e25717850c26c9cd0d89d");
    EXPECT_EQ(toHex(b, 20), toHex(a, 20));
    EXPECT_EQ(toHex(c, 20), toHex(a, 20));

    DataBuffer out;
    // The byte already in the buffer shows that this form appends: the size becomes 1 + 20 and the
    // digest starts at offset 1.
    out.appendChar(0x55);
    ASSERT_TRUE(_lvSha1::sha1_db(db, out));
    ASSERT_EQ(out.getSize(), 21u);
    EXPECT_EQ(toHex(out.getData2() + 1, 20), toHex(a, 20));

    // A null pointer or length 0 is the empty message.
    _lvSha1::sha1_bytes(nullptr, 5, a);
    EXPECT_EQ(toHex(a, 20), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
}

// Pins down that initialize() is a precondition. Without it the object still runs through
// process() and finalize(), but the result must differ from SHA-1; after initialize() the same
// object gives the right digest.
TEST(Sha1, UninitialisedObjectIsNotSha1) {
    _lvSha1 sha;
    unsigned char out[20];
    sha.process(reinterpret_cast<const unsigned char*>("abc"), 3);
    sha.finalize(out);
    EXPECT_NE(toHex(out, 20), "a9993e364706816aba3e25717850c26c9cd0d89d");
    sha.initialize();
    sha.process(reinterpret_cast<const unsigned char*>("abc"), 3);
    sha.finalize(out);
    EXPECT_EQ(toHex(out, 20), "a9993e364706816aba3e25717850c26c9cd0d89d");
}

TEST(Sha1, CopyFromForksARunningDigest) {
    Bytes msg = lvtest::pattern(300);
    _lvSha1 a;
    a.initialize();
    // 100 bytes are one full 64-byte block and 36 bytes still waiting, so the copy has to carry
    // the chaining state, the buffered bytes and the length count.
    a.process(msg.data(), 100);
    _lvSha1 b;
    // The target needs no initialize() of its own, as the copy replaces its state.
    b.copyFrom(a);
    // The source goes on before the copy does. If the two shared a buffer, this call would change
    // what the copy hashes next.
    a.process(msg.data() + 100, 200);
    b.process(msg.data() + 100, 200);
    unsigned char da[20], db[20];
    a.finalize(da);
    b.finalize(db);
    EXPECT_EQ(toHex(da, 20), digest(160, msg));
    EXPECT_EQ(toHex(db, 20), digest(160, msg));
}

// RFC 2289 appendix C, the SHA-1 one-time passwords: the key is the folded
// digest of the lower-case seed and the pass phrase, folded again per count.
TEST(Sha1, FoldedDigestMatchesRfc2289) {
    struct Case {
        const char* passphrase;
        const char* seed;
        int count;
        const char* otp;
    };
    const Case cases[] = {
        {"This is a test.", "test", 0, "bb9e6ae1979d8ff4"},  {"This is a test.", "test", 1, "63d936639734385b"},
        {"This is a test.", "test", 99, "87fec7768b73ccf9"}, {"AbCdEfGhIjK", "alpha1", 0, "ad85f658ebe383c9"},
        {"AbCdEfGhIjK", "alpha1", 99, "27bc71035aaf3dc6"},   {"OTP's are good", "correct", 1, "82aeb52d943774e4"},
    };
    for (const Case& c : cases) {
        // The seed comes first, so the first case hashes "testThis is a test.". The seeds in the
        // table are already in lower case.
        std::string start = std::string(c.seed) + c.passphrase;
        unsigned char key[8];
        _lvSha1 sha;
        sha.initialize();
        sha.process(reinterpret_cast<const unsigned char*>(start.data()), static_cast<unsigned>(start.size()));
        // With true as second argument finalize() writes the 8-byte folded digest instead of 20
        // bytes, which is why key can be this small.
        sha.finalize(key, true);
        // A count of 0 skips the loop and leaves the fold of the first digest; 99 applies the hash
        // and fold 99 times more.
        for (int i = 0; i < c.count; ++i) {
            sha.initialize();
            // The key is both input and output here, which works because process() has taken in
            // the 8 bytes before finalize() overwrites them.
            sha.process(key, 8);
            sha.finalize(key, true);
        }
        EXPECT_EQ(toHex(key, 8), c.otp) << c.passphrase << " " << c.count;
    }
}

TEST(Sha2, EngineRestartsAfterFinalAndCopiesContinueApart) {
    Bytes msg = lvtest::pattern(500);
    for (int width : {224, 256, 384, 512}) {
        std::unique_ptr<_lvSha2> sha(_lvSha2::createNewObject(width));
        ASSERT_TRUE(sha);
        unsigned char first[64], second[64];
        sha->AddData(msg.data(), 500);
        sha->FinalDigest(first);
        // There is no restart call in between: FinalDigest() must leave the engine ready for a new
        // message, or the second digest would not match the first.
        sha->AddData(msg.data(), 500);
        sha->FinalDigest(second);
        EXPECT_EQ(toHex(first, width / 8), toHex(second, width / 8));
        EXPECT_EQ(toHex(first, width / 8), digest(width, msg));

        // 200 bytes end inside a block for both block sizes (3 * 64 + 8 and 128 + 72), so the copy
        // has to include a partly filled buffer.
        sha->AddData(msg.data(), 200);
        std::unique_ptr<_lvSha2> copy(sha->createCopy());
        ASSERT_TRUE(copy);
        // The copy is finished first, and its padding must not reach the original, which then
        // takes the other 300 bytes and has to match the digest of the full 500.
        copy->FinalDigest(first);
        EXPECT_EQ(toHex(first, width / 8), digest(width, Bytes(msg.begin(), msg.begin() + 200)));
        sha->AddData(msg.data() + 200, 300);
        sha->FinalDigest(second);
        EXPECT_EQ(toHex(second, width / 8), digest(width, msg));
    }
    // A width outside the supported set yields no object instead of falling back to another width.
    EXPECT_EQ(_lvSha2::createNewObject(200), nullptr);
}

TEST(Sha2, Width160IsSha1) {
    Bytes msg = lvtest::pattern(1000);
    unsigned char a[20], b[20];
    _lvSha1::sha1_bytes(msg.data(), 1000, a);
    // The SHA-2 class also accepts 160 and must then agree with _lvSha1 over the same bytes.
    _lvSha2 sha(160);
    sha.AddData(msg.data(), 1000);
    sha.FinalDigest(b);
    EXPECT_EQ(toHex(a, 20), toHex(b, 20));
}

TEST(Sha2, OneShotFormsRejectNullOut) {
    DataBuffer db;
    db.append("abc", 3);
    unsigned char out[64];
    // The input here is valid, so only the missing output buffer can cause the refusal.
    EXPECT_FALSE(_lvSha2::calcSha256_bytes(db.getData2(), 3, nullptr));
    ASSERT_TRUE(_lvSha2::calcSha256(db, out));
    EXPECT_EQ(toHex(out, 32), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    ASSERT_TRUE(_lvSha2::calcSha384(db, out));
    EXPECT_EQ(toHex(out, 48),
              "cb00753f45a35e8bb5a03d699ac65007272c32ab0eded1631a8b605a43ff5bed8086072ba1e7cc2358baeca134c825a7");
    ASSERT_TRUE(_lvSha2::calcSha512(db, out));
    EXPECT_EQ(toHex(out, 64),
              "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3feebbd"
              "454d4423643ce80e2a9ac94fa54ca49f");
}

// ---- Tree hash ----

class TreeHash : public lvtest::EveryPath {};

// Hashes one range with plain SHA-256. The tree tests compose their expected values from it, so
// they check how the leaves are cut and joined, while the vector tests above check SHA-256 itself.
std::string sha256Hex(const unsigned char* p, size_t n) {
    unsigned char out[32];
    _lvSha2::calcSha256_bytes(p, static_cast<unsigned>(n), out);
    return toHex(out, 32);
}

TEST_P(TreeHash, LeavesOfOneMebibyte) {
    const size_t mib = _lvSha256TreeHash::kLeafSize;
    Bytes data = lvtest::pattern(3 * mib + 5);
    unsigned char out[32];

    // The raw form takes empty input as one empty leaf and returns the SHA-256 of nothing.
    ASSERT_TRUE(_lvSha2::glacier_tree_hash_raw(nullptr, 0, out));
    EXPECT_EQ(toHex(out, 32), sha256Hex(nullptr, 0));
    // With a single leaf there is nothing to pair, so the leaf hash is the result and is not
    // hashed again.
    ASSERT_TRUE(_lvSha2::glacier_tree_hash_raw(data.data(), mib, out));
    EXPECT_EQ(toHex(out, 32), sha256Hex(data.data(), mib));

    // 1 MiB + 1: SHA-256 of the two leaf hashes.
    Bytes leaves = lvtest::unhex(sha256Hex(data.data(), mib) + sha256Hex(data.data() + mib, 1));
    ASSERT_TRUE(_lvSha2::glacier_tree_hash_raw(data.data(), static_cast<unsigned>(mib + 1), out));
    EXPECT_EQ(toHex(out, 32), sha256Hex(leaves.data(), 64));

    // 3 MiB: SHA-256(SHA-256(L1 L2) L3).
    Bytes l12 = lvtest::unhex(sha256Hex(data.data(), mib) + sha256Hex(data.data() + mib, mib));
    Bytes top = lvtest::unhex(sha256Hex(l12.data(), 64) + sha256Hex(data.data() + 2 * mib, mib));
    ASSERT_TRUE(_lvSha2::glacier_tree_hash_raw(data.data(), static_cast<unsigned>(3 * mib), out));
    EXPECT_EQ(toHex(out, 32), sha256Hex(top.data(), 64));

    // Fed in pieces that straddle the leaf edges, the leaves stay 1 MiB.
    _lvSha256TreeHash tree;
    // 100001 does not divide the leaf size: the eleventh piece covers bytes 1000010 to 1100010 and
    // so crosses the first edge at 1048576. One update has to close a leaf and start the next.
    for (size_t off = 0; off < 3 * mib; off += 100001)
        ASSERT_TRUE(tree.update(data.data() + off, static_cast<unsigned>(std::min<size_t>(100001, 3 * mib - off))));
    unsigned char streamed[32];
    ASSERT_TRUE(tree.final(streamed, false));
    // out still holds the one-call result for the same 3 MiB.
    EXPECT_EQ(toHex(streamed, 32), toHex(out, 32));

    _lvSha256TreeHash empty;
    // Unlike the raw form, a streaming object that has received no data refuses to give a digest.
    EXPECT_FALSE(empty.final(streamed, false));
}

TEST_P(TreeHash, CombineCarriesAnOddHashUp) {
    Bytes hashes = lvtest::pattern(96);
    unsigned char out[32];
    ASSERT_TRUE(_lvSha2::glacier_tree_hashes_combine(hashes.data(), 96, out));
    // 96 bytes are three hashes. The first two are hashed together, while the third moves up a
    // level unchanged, not hashed alone; the 64 bytes of that level give the root.
    Bytes level = lvtest::unhex(sha256Hex(hashes.data(), 64) + toHex(hashes.data() + 64, 32));
    EXPECT_EQ(toHex(out, 32), sha256Hex(level.data(), 64));

    // A single hash is already the root and comes back as it was.
    ASSERT_TRUE(_lvSha2::glacier_tree_hashes_combine(hashes.data(), 32, out));
    EXPECT_EQ(toHex(out, 32), toHex(hashes.data(), 32));

    // The fill value shows whether a refused call wrote to the output. Refused are a length that
    // is no multiple of 32, a length of 0 and a null pointer.
    memset(out, 0xEE, sizeof(out));
    EXPECT_FALSE(_lvSha2::glacier_tree_hashes_combine(hashes.data(), 40, out));
    EXPECT_FALSE(_lvSha2::glacier_tree_hashes_combine(hashes.data(), 0, out));
    EXPECT_FALSE(_lvSha2::glacier_tree_hashes_combine(nullptr, 32, out));
    EXPECT_EQ(out[0], 0xEE);
}

LV_EVERY_PATH(TreeHash);

}  // namespace
