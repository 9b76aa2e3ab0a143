// The accelerated forms of SHA-512, AES counter mode, AES-GCM, ChaCha20 and
// Poly1305 against the portable ones, over random lengths up to 4 KiB at
// odd offsets of input and output (and in place), so that every tail
// length, every group boundary and unaligned memory meet the vector code.
// The published vectors in the other suites pin the portable code.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>
#include <vector>

#include "CpuPaths.h"
#include "crypto/AesCore.h"
#include "crypto/AesNi.h"
#include "crypto/ChaChaCore.h"
#include "crypto/GcmCore.h"
#include "crypto/Sha2.h"
#include "crypto/poly1305.h"

namespace {

using Bytes = std::vector<unsigned char>;

struct Case {
    size_t len;
    size_t inOffset;
    size_t outOffset;  // kInPlace: the output overwrites the input
};

constexpr size_t kInPlace = ~size_t(0);

// Lengths around the block and group sizes of every path, then random ones.
std::vector<Case> cases() {
    std::vector<Case> out;
    const size_t edges[] = {0, 1, 15, 16, 17, 63, 64, 65, 127, 128, 129, 255, 256, 257, 511, 512, 1023, 4095, 4096};
    for (size_t i = 0; i < sizeof edges / sizeof edges[0]; ++i)
        out.push_back({edges[i], i % 16, i % 3 == 0 ? kInPlace : (i * 7) % 32});
    std::mt19937 rng(51);
    for (int i = 0; i < 120; ++i) {
        const size_t len = rng() % 4097;
        out.push_back({len, rng() % 32, i % 4 == 0 ? kInPlace : rng() % 32});
    }
    return out;
}

Bytes randomBytes(std::mt19937& rng, size_t n) {
    Bytes b(n);
    for (unsigned char& c : b) c = static_cast<unsigned char>(rng());
    return b;
}

// fn(in, out, len) on the case's buffers returns what the call produced
// (the output and any state it hands back); run once accelerated and once
// portable.
using Transform = std::function<Bytes(const unsigned char* in, unsigned char* out, size_t len)>;

// disabled: the features treated as absent (~0u: the portable code).
Bytes runCase(const Case& c, const Bytes& input, uint32_t disabled, const Transform& fn) {
    CpuFeatures::setDisabled(disabled);
    Bytes inBuf(c.inOffset + c.len + 1), outBuf(c.outOffset == kInPlace ? 0 : c.outOffset + c.len + 1);
    if (c.len) std::memcpy(inBuf.data() + c.inOffset, input.data(), c.len);
    unsigned char* in = inBuf.data() + c.inOffset;
    unsigned char* out = c.outOffset == kInPlace ? in : outBuf.data() + c.outOffset;
    Bytes result = fn(in, out, c.len);
    CpuFeatures::setDisabled(0);
    return result;
}

// The fast side runs with the features in fastDisabled treated as absent.
void expectPathsAgree(const char* what, const Transform& fn, uint32_t fastDisabled = 0) {
    std::mt19937 rng(0x51F);
    for (const Case& c : cases()) {
        const Bytes input = randomBytes(rng, c.len);
        EXPECT_EQ(runCase(c, input, fastDisabled, fn), runCase(c, input, ~0u, fn))
            << what << ": " << c.len << " bytes at offsets " << c.inOffset << "/" << long(c.outOffset);
    }
}

TEST(FastPaths, Sha384AndSha512) {
    for (int width : {384, 512}) {
        // With the AVX-512VL schedule and with the AVX2 one.
        for (uint32_t fastDisabled : {0u, uint32_t(CpuFeatures::kAvx512)}) {
            expectPathsAgree(
                "SHA-2",
                [width](const unsigned char* in, unsigned char*, size_t len) {
                    _lvSha2 sha(width);
                    sha.AddData(in, unsigned(len));
                    Bytes digest(sha.digestLen());
                    sha.FinalDigest(digest.data());
                    return digest;
                },
                fastDisabled);
        }
    }
}

TEST(FastPaths, AesCounterModes) {
    std::mt19937 rng(128);
    for (unsigned keyBytes : {16u, 32u}) {
        const Bytes key = randomBytes(rng, keyBytes);
        // Counters whose low words are about to wrap.
        Bytes counter = randomBytes(rng, 16);
        std::memset(counter.data() + 8, 0xFF, 8);
        counter[15] = 0xF0;
        for (bool wide : {false, true}) {
            // With and without the 256-bit vector loop.
            for (uint32_t fastDisabled : {0u, uint32_t(CpuFeatures::kVaes)}) {
                expectPathsAgree(
                    "AES-CTR",
                    [&](const unsigned char* in, unsigned char* out, size_t len) {
                        AesKeySchedule ks;
                        EXPECT_TRUE(AesCore::expandKey(key.data(), keyBytes, ks));
                        unsigned char ctr[16];
                        std::memcpy(ctr, counter.data(), 16);
                        if (wide)
                            AesCore::ctr128(ks, ctr, in, out, len / 16);
                        else
                            AesCore::ctr32(ks, ctr, in, out, len / 16);
                        AesCore::wipe(ks);
                        // The next counter is part of the result.
                        Bytes result(out, out + len / 16 * 16);
                        result.insert(result.end(), ctr, ctr + 16);
                        return result;
                    },
                    fastDisabled);
            }
        }
    }
}

// The one-pass AES-NI loop against counter mode and GHASH run apart on the
// portable code: the text, the next counter and the hash must agree.
TEST(FastPaths, AesGcmOnePass) {
    if (!AesNi::available() || !GhashClmul::available()) GTEST_SKIP() << "no AES-NI with PCLMULQDQ here";
    std::mt19937 rng(800);
    // The 256-bit vector loop where the processor has it, the 128-bit one in
    // its AVX form, and in its SSE form.
    const uint32_t wide = CpuFeatures::kVaes | CpuFeatures::kVpclmul | CpuFeatures::kAvx2;
    const uint32_t paths[] = {0u, wide, wide | CpuFeatures::kAvx};
    for (int k = 0; k < 6; ++k) {
        const unsigned keyBytes = k % 2 ? 32 : 16;
        const uint32_t disabled = paths[k / 2];
        CpuFeatures::setDisabled(disabled);
        const Bytes key = randomBytes(rng, keyBytes);
        Bytes counter = randomBytes(rng, 16);
        std::memset(counter.data() + 12, 0xFF, 4);
        counter[15] = 0xF9;  // inc32 wraps within the first groups
        const Bytes x0 = randomBytes(rng, 16);
        for (bool encrypt : {true, false}) {
            std::mt19937 data(7);
            for (const Case& c : cases()) {
                const size_t len = c.len / 16 * 16;
                const Bytes input = randomBytes(data, len);
                // The one pass, on unaligned buffers.
                AesKeySchedule ks;
                ASSERT_TRUE(AesCore::expandKey(key.data(), keyBytes, ks));
                unsigned char h[16] = {};
                AesCore::encryptBlock(ks, h, h);
                GhashKey hashKey;
                ASSERT_TRUE(hashKey.setKey(h));
                Bytes inBuf(c.inOffset + len + 1), outBuf(c.outOffset == kInPlace ? 0 : c.outOffset + len + 1);
                if (len) std::memcpy(inBuf.data() + c.inOffset, input.data(), len);
                unsigned char* in = inBuf.data() + c.inOffset;
                unsigned char* out = c.outOffset == kInPlace ? in : outBuf.data() + c.outOffset;
                unsigned char ctr[16], x[16];
                std::memcpy(ctr, counter.data(), 16);
                std::memcpy(x, x0.data(), 16);
                AesNi::gcmCrypt(ks, hashKey, encrypt, ctr, x, in, out, len / 16);
                const Bytes fastText(out, out + len);

                // The reference: portable counter mode, then portable GHASH.
                CpuFeatures::setPortableOnly(true);
                AesKeySchedule slow;
                EXPECT_TRUE(AesCore::expandKey(key.data(), keyBytes, slow));
                GhashKey slowHash;
                EXPECT_TRUE(slowHash.setKey(h));
                Bytes text(len);
                unsigned char refCtr[16], refX[16];
                std::memcpy(refCtr, counter.data(), 16);
                std::memcpy(refX, x0.data(), 16);
                AesCore::ctr32(slow, refCtr, input.data(), text.data(), len / 16);
                slowHash.absorb(refX, encrypt ? text.data() : input.data(), len / 16);
                CpuFeatures::setDisabled(disabled);

                EXPECT_EQ(fastText, text) << len << " bytes, encrypt " << encrypt;
                EXPECT_EQ(0, std::memcmp(ctr, refCtr, 16)) << len << " bytes";
                EXPECT_EQ(0, std::memcmp(x, refX, 16)) << len << " bytes, encrypt " << encrypt;
                AesCore::wipe(ks);
                AesCore::wipe(slow);
            }
        }
    }
    CpuFeatures::setDisabled(0);
}

TEST(FastPaths, ChaCha20AndPoly1305) {
    std::mt19937 rng(8439);
    const Bytes key = randomBytes(rng, 32), nonce = randomBytes(rng, 12);
    // A block counter that wraps inside the message.
    for (uint32_t first : {1u, 0xFFFFFFF0u}) {
        expectPathsAgree("ChaCha20", [&](const unsigned char* in, unsigned char* out, size_t len) {
            uint32_t state[16];
            ChaChaCore::keySetup(state, key.data(), 32);
            ChaChaCore::ivSetup(state, nonce.data(), first);
            ChaChaCore::xorKeystream(state, in, out, len);
            return Bytes(out, out + len);
        });
    }
    expectPathsAgree("Poly1305", [&](const unsigned char* in, unsigned char*, size_t len) {
        Bytes tag(16);
        EXPECT_TRUE(lv_poly1305(key.data(), in, unsigned(len), tag.data()));
        return tag;
    });
}

}  // namespace
