/*
 * Checks SHA-3 in its four widths against NIST vectors, chained Monte Carlo runs and digests
 * computed by Python. One table supplies the rate, digest length and one-shot function of a width;
 * streamed() feeds the same message in pieces through the incremental calls. Two of the tests
 * repeat their work with the portable permutation forced on, through a process-wide switch that
 * they set back afterwards. The last test covers null pointers and the DataBuffer form.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "../support/ToolRunner.h"
#include "VectorFile.h"
#include "core/DataBuffer.h"
#include "crypto/CpuFeatures.h"
#include "crypto/Sha3.h"

using lvtest::recordMessage;
using lvtest::toHex;
using Bytes = std::vector<unsigned char>;

namespace {

// A lane is 8 bytes, so SHA3-256 with its 136-byte rate has 17 lanes. The rate falls as the digest
// grows: 144, 136, 104 and 72 bytes for the four widths.
struct Width {
    const char* file;  // nist/SHA3_<file>
    uint8_t rate;      // lanes
    uint8_t len;       // bytes
    bool (*oneShot)(const unsigned char*, unsigned, unsigned char*);
};

// The order has to match the list of names in the Python script below, because the expected
// digests are found by an entry's position here.
const Width kWidths[] = {{"224", _lvSha3::kRate224, 28, _lvSha3::calcSha3_224_bytes},
                         {"256", _lvSha3::kRate256, 32, _lvSha3::calcSha3_256_bytes},
                         {"384", _lvSha3::kRate384, 48, _lvSha3::calcSha3_384_bytes},
                         {"512", _lvSha3::kRate512, 64, _lvSha3::calcSha3_512_bytes}};

// The hash object is not told its width at initialisation, so the same rate must go to the update
// calls and to the final one. An empty message makes no update call at all and is hashed by the
// final step alone.
std::string streamed(const Width& w, const Bytes& msg, size_t piece) {
    _lvSha3 sha;
    sha.initializeSha3();
    for (size_t off = 0; off < msg.size(); off += piece)
        sha.updateSha3(msg.data() + off, static_cast<unsigned>(std::min(piece, msg.size() - off)), w.rate);
    unsigned char out[64];
    sha.finalizeSha3(out, w.rate, w.len);
    return toHex(out, w.len);
}

// The short-message files hold every length from 0 to beyond the rate, so
// they cover R - 1, R and R + 1 bytes (pad byte 0x86, a whole pad block).
TEST(Sha3, NistShortAndLongMessages) {
    // The vectors run first with the CPU's own choice of permutation and then with the portable
    // one, so both have to give the published digest.
    for (bool portable : {false, true}) {
        CpuFeatures::setPortableOnly(portable);
        for (const Width& w : kWidths) {
            for (const char* kind : {"ShortMsg", "LongMsg"}) {
                std::string file = std::string("nist/SHA3_") + w.file + kind + ".rsp";
                for (const auto& r : lvtest::loadVectors(file)) {
                    Bytes msg = recordMessage(r);
                    unsigned char out[64];
                    ASSERT_TRUE(w.oneShot(msg.data(), static_cast<unsigned>(msg.size()), out));
                    ASSERT_EQ(toHex(out, w.len), r.at("MD"))
                        << file << " Len=" << r.at("Len") << " portable " << portable;
                }
            }
        }
    }
    // The switch is static and outlives the test, so it is put back for those that run later in
    // the process.
    CpuFeatures::setPortableOnly(false);
}

TEST(Sha3, PiecesOfAnySizeMatchOneCall) {
    for (const Width& w : kWidths) {
        for (const auto& r : lvtest::loadVectors(std::string("nist/SHA3_") + w.file + "LongMsg.rsp")) {
            Bytes msg = recordMessage(r);
            // 71, 72 and 73 lie around the 72-byte rate of SHA3-512, 136 is the full rate of
            // SHA3-256, and 145 is one byte over that of SHA3-224. A piece of 1000 bytes spans
            // several blocks in any width.
            for (size_t piece : {1, 7, 71, 72, 73, 136, 145, 1000})
                ASSERT_EQ(streamed(w, msg, piece), r.at("MD")) << w.file << " piece " << piece;
        }
    }
}

// SHA3VS Monte Carlo: each digest is the hash of the one before.
TEST(Sha3, NistMonteCarlo) {
    for (const Width& w : kWidths) {
        lvtest::MonteFile monte = lvtest::loadMonte(std::string("nist/SHA3_") + w.file + "Monte.rsp");
        // The running digest is not reset between checkpoints: checkpoint k is the digest after
        // 1000 times k steps from the seed, so one wrong step spoils the rest.
        Bytes md = monte.seed;
        for (const std::string& expected : monte.checkpoints) {
            for (int i = 0; i < 1000; ++i) {
                // A separate output buffer keeps the digest from being written over the input
                // while it is being hashed.
                Bytes next(w.len);
                w.oneShot(md.data(), static_cast<unsigned>(md.size()), next.data());
                md = next;
            }
            ASSERT_EQ(toHex(md.data(), md.size()), expected) << w.file;
        }
    }
}

// Every width against python3's hashlib over lengths around each rate's
// block edges and up to 3 MiB, in one call and fed in odd pieces (which
// split blocks at every offset), on the BMI and the portable permutation.
TEST(Sha3, MatchesPythonHashlibAtBlockEdgesAndLarge) {
    const size_t kLengths[] = {0,
                               1,
                               2,
                               7,
                               8,
                               9,
                               71,
                               72,
                               73,
                               103,
                               104,
                               105,
                               135,
                               136,
                               137,
                               143,
                               144,
                               145,
                               271,
                               272,
                               273,
                               1000,
                               4096,
                               65537,
                               size_t(1) << 20,
                               (size_t(2) << 20) + 17,
                               size_t(3) << 20};
    // The buffer is sized by the last entry, so the longest length has to stay last; the shorter
    // messages are prefixes of the same data.
    std::string data(kLengths[std::size(kLengths) - 1], '\0');
    uint32_t x = 0x12345678;
    for (char& c : data) {
        // A linear congruential generator with a fixed start gives the same bytes on each run. Its
        // low bits repeat after short periods, so the byte is taken from bits 23 to 30.
        x = x * 1103515245u + 12345u;
        c = static_cast<char>(x >> 23);
    }
    TempDir dir;
    ASSERT_TRUE(dir.write("data", data));
    std::string lengths;
    for (size_t len : kLengths) lengths += " " + std::to_string(len);
    dir.write("digest.py",
              "import hashlib, sys\n"
              "data = open(sys.argv[1], 'rb').read()\n"
              "for n in sys.argv[2:]:\n"
              "    m = data[:int(n)]\n"
              "    print(' '.join(hashlib.new(w, m).hexdigest() for w in ('sha3_224', 'sha3_256', 'sha3_384', "
              "'sha3_512')))\n");
    const ToolResult r = runTool("/usr/bin/python3 " + dir.file("digest.py") + " " + dir.file("data") + lengths);
    ASSERT_EQ(r.status, 0) << r.out;
    std::istringstream expected(r.out);
    std::vector<std::string> digests(std::size(kLengths) * std::size(kWidths));
    // Reading by whitespace flattens the lines into one list, and fails if the script printed too
    // few digests.
    for (std::string& d : digests) ASSERT_TRUE(expected >> d);

    const auto* bytes = reinterpret_cast<const unsigned char*>(data.data());
    for (bool portable : {false, true}) {
        CpuFeatures::setPortableOnly(portable);
        for (size_t i = 0; i < std::size(kLengths); ++i) {
            // The copy has exactly the message's length, so bytes that follow the prefix in data
            // are not adjacent to it.
            const Bytes msg(bytes, bytes + kLengths[i]);
            for (size_t w = 0; w < std::size(kWidths); ++w) {
                // Four digests belong to a length: for i = 2 and w = 1 the index is 2 * 4 + 1 = 9,
                // the SHA3-256 of the first two bytes.
                const std::string& want = digests[i * std::size(kWidths) + w];
                unsigned char out[64];
                ASSERT_TRUE(kWidths[w].oneShot(msg.data(), static_cast<unsigned>(msg.size()), out));
                EXPECT_EQ(toHex(out, kWidths[w].len), want) << kLengths[i] << " bytes, portable " << portable;
                // 137 is one byte over the SHA3-256 rate, so there the cut moves on by one byte
                // from block to block.
                for (size_t piece : {size_t(1), size_t(13), size_t(137), size_t(4099)}) {
                    // Single bytes are kept to short messages: 3 MiB would take 3145728 update
                    // calls for one digest.
                    if (piece == 1 && msg.size() > 4096) continue;
                    EXPECT_EQ(streamed(kWidths[w], msg, piece), want)
                        << kLengths[i] << " bytes in pieces of " << piece << ", portable " << portable;
                }
            }
        }
    }
    CpuFeatures::setPortableOnly(false);
}

TEST(Sha3, EmptyMessageAndNullArguments) {
    unsigned char out[32];
    // A null pointer is valid input when the length is 0, while a null output makes the call
    // return false.
    ASSERT_TRUE(_lvSha3::calcSha3_256_bytes(nullptr, 0, out));
    EXPECT_EQ(toHex(out, 32), "a7ffc6f8bf1ed76651c14756a061d662f580ff4de43b49fa82d80a4b80f8434a");
    EXPECT_FALSE(_lvSha3::calcSha3_256_bytes(nullptr, 0, nullptr));

    DataBuffer abc;
    abc.append("abc", 3);
    ASSERT_TRUE(_lvSha3::calcSha3_256(abc, out));
    EXPECT_EQ(toHex(out, 32), "3a985da74fe225b2045c172d6bd390bd855f086e3e9d525b46bfe24511431532");
}

}  // namespace
