/*
 * Checks X25519, the key agreement built on it and the four-limb field arithmetic against RFC 7748
 * vectors and against the generic modular routines. x25519Hex turns hex input into a call and its
 * output back into hex, and onEveryPath repeats a test body on the fast and the portable field.
 * The switch between those is global state in CpuFeatures, so whoever sets it must put it back to
 * false before the next test runs. The field test is built only where the four-limb code exists
 * and is skipped on processors that lack the instructions.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "PubkeyTestUtil.h"
#include "core/LogBase.h"
#include "crypto/CpuFeatures.h"
#include "pubkey/Curve25519.h"
#include "pubkey/Curve25519Fe64.h"
#include "pubkey/EccModArith.h"

using namespace pktest;

namespace {

// Scalar and coordinate are 32 bytes each, little-endian. The vectors returned by unhex live until
// the end of the full expression, so their data pointers stay valid during the call.
std::string x25519Hex(const std::string& k, const std::string& u) {
    unsigned char out[32];
    x25519(out, unhex(k).data(), unhex(u).data());
    return hex(out, 32);
}

// Runs the body on the processor's fastest field and on the portable one.
template <class Body>
void onEveryPath(Body body) {
    for (bool portable : {false, true}) {
        SCOPED_TRACE(portable ? "portable" : "fastest");
        CpuFeatures::setPortableOnly(portable);
        body();
    }
    // The loop ends on the portable path, so the switch has to be reset for later tests. An ASSERT
    // that fails inside a lambda body leaves only that lambda, so this line still runs.
    CpuFeatures::setPortableOnly(false);
}

}  // namespace

// RFC 7748 section 5.2; the second u has its top bit set, which is ignored.
TEST(X25519, Rfc7748FunctionVectors) {
    onEveryPath([] {
        EXPECT_EQ(x25519Hex("a546e36bf0527c9d3b16154b82465edd62144c0ac1fc5a18506a2244ba449ac4",
                            "e6dcad28f1175b21a1e7bb964e9fa36807245db1ba4e327d319666a86bdd3fcc"),
                  "c3da55379de9c6908e94ea4df28d084f32eccf03491c71f754b4075577a28552");
        EXPECT_EQ(x25519Hex("4b66e9d4d1b4673c5ad22691957d6af5c11b6421e0ea01d42ca4169e7918ba0d",
                            "e52e2b49691047769a1e3394e37da934822ab8a627a856c8c0caa7a29a469442"),
                  "95cbde9476e8907d7aade45cb4b873f88b595a68799fa152e6f8f7647aac7957");
    });
}

TEST(X25519, Rfc7748Iterated) {
    onEveryPath([] {
        // Scalar and coordinate both start at 9, the u coordinate of the base point.
        Bytes k(32, 0), u(32, 0);
        k[0] = u[0] = 9;
        for (int i = 1; i <= 1000; ++i) {
            unsigned char r[32];
            x25519(r, k.data(), u.data());
            // The old scalar becomes the next coordinate, so it must be copied before k is
            // overwritten. Writing the result to r first keeps both inputs intact during the call.
            u = k;
            k.assign(r, r + 32);
            if (i == 1) {
                EXPECT_EQ(hex(k), "422c8e7a6227d7bca1350b3e2bb7279f7897b87bb6854b783c60e80311ae3079");
            }
        }
        EXPECT_EQ(hex(k), "684cf59ba83309552800ef566f2f4d3c1c3887c49360e3875f2eb94d99532c51");
    });
}

// The fast field keeps values below 2^256 but unreduced: u coordinates at
// and around p and 2^255, whose limbs carry at every step, and random ones
// give the same bytes on both paths.
TEST(X25519, PathsAgreeOnEdgeAndRandomInputs) {
    std::vector<Bytes> us;
    // In little-endian order the first three are p - 1, p and p + 1, with p = 2^255 - 19. The
    // fourth is 2^255 - 1 once its top bit is ignored, which is 18 modulo p; the fifth is zero
    // plus the ignored bit, and the last is 2.
    for (const char* u : {"ecffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f",
                          "edffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f",
                          "eeffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f",
                          "ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff",
                          "0000000000000000000000000000000000000000000000000000000000000080",
                          "0200000000000000000000000000000000000000000000000000000000000000"})
        us.push_back(unhex(u));
    // A xorshift generator with a fixed seed makes a failure repeatable. The state must not be
    // zero, since it would then stay zero.
    uint64_t s = 0x243F6A8885A308D3u;
    auto next = [&s] {
        s ^= s << 13;
        s ^= s >> 7;
        s ^= s << 17;
        return static_cast<unsigned char>(s >> 24);
    };
    for (int i = 0; i < 40; ++i) {
        Bytes u(32);
        for (auto& c : u) c = next();
        us.push_back(u);
    }
    Bytes k(32);
    for (const Bytes& u : us) {
        // Every coordinate gets a fresh scalar, drawn before both calls so that the two paths see
        // the same input.
        for (auto& c : k) c = next();
        unsigned char fast[32], portable[32];
        x25519(fast, k.data(), u.data());
        CpuFeatures::setPortableOnly(true);
        x25519(portable, k.data(), u.data());
        CpuFeatures::setPortableOnly(false);
        EXPECT_EQ(hex(fast, 32), hex(portable, 32)) << hex(u);
    }
}

#if defined(LV_HAVE_FE64_25519)
// The four-limb field's operations on values at the carry edges (around p,
// 2^255 and 2^256, where the folds of 38 wrap a second time) against the
// generic modular routines on the same values.
TEST(X25519, Fe64FieldMatchesGenericArithmetic) {
    if (!eccAdxAvailable()) GTEST_SKIP() << "the processor lacks BMI2 or ADX";
    const EccModulus& p = curve25519Field();
    const uint64_t ones = ~uint64_t(0), top = uint64_t(1) << 63;
    // ones is 2^64 - 1, so ones - 18 is 2^64 - 19, the lowest limb of p, and ones - 37 is the
    // lowest limb of 2^256 - 38 = 2p. Limbs run from least to most significant.
    std::vector<fe64::Fe> vals = {
        {{0, 0, 0, 0}},
        {{1, 0, 0, 0}},
        {{ones - 19, ones, ones, top - 1}},  // p - 1
        {{ones - 18, ones, ones, top - 1}},  // p
        {{ones, ones, ones, top - 1}},
        {{0, 0, 0, top}},
        {{ones - 37, ones, ones, ones}},  // 2^256 - 38
        {{ones - 38, ones, ones, ones}},
        {{ones, ones, ones, ones}},
        {{0x0123456789abcdefu, 0xfedcba9876543210u, 0x0f1e2d3c4b5a6978u, 0x8796a5b4c3d2e1f0u}}};
    // Writes the limbs as big-endian bytes, reduces them modulo p and brings them into Montgomery
    // form. Byte 9, for example, is bits 8 to 15 of limb 1 and lands in be[22].
    auto generic = [&](const fe64::Fe& a) {
        unsigned char be[32];
        for (int i = 0; i < 32; ++i) be[31 - i] = static_cast<unsigned char>(a.v[i / 8] >> (8 * (i % 8)));
        EccNum r;
        p.reduceToMont(r, be, 32);
        return r;
    };
    // Leaves Montgomery form and reverses the bytes, so the text can be compared with the
    // little-endian output of fe64::toBytes.
    auto genericHex = [&](const EccNum& m) {
        EccNum plain;
        p.fromMont(plain, m);
        unsigned char be[32], le[32];
        p.toBytes(plain, be);
        for (int i = 0; i < 32; ++i) le[i] = be[31 - i];
        return hex(le, 32);
    };
    // toBytes has to reduce fully: p itself must print as zero, as it does on the generic side.
    auto fastHex = [](const fe64::Fe& a) {
        unsigned char le[32];
        fe64::toBytes(le, a);
        return hex(le, 32);
    };
    EccNum a24;
    // The curve constant (486662 - 2) / 4 from the Montgomery ladder.
    p.montConst(a24, 121665);
    // Below 2^256 - 38: all but 2^256 - 38 and 2^256 - 1 above.
    auto belowAddSubBound = [&](const fe64::Fe& a) {
        return !(a.v[3] == ones && a.v[2] == ones && a.v[1] == ones && a.v[0] >= ones - 37);
    };
    for (const fe64::Fe& a : vals) {
        const EccNum ga = generic(a);
        fe64::Fe r;
        EccNum g;
        fe64::sqr(r, a);
        p.sqr(g, ga);
        EXPECT_EQ(fastHex(r), genericHex(g)) << "sqr " << fastHex(a);
        // addSub and subProducts take products as they are: they must stay
        // below 2^256 - 38.
        EXPECT_LE(r.v[3], top) << "sqr " << fastHex(a);
        EXPECT_EQ(fastHex(a), genericHex(ga));
        // Runs over all ordered pairs, including a value with itself, so both operand orders of
        // the subtraction are covered.
        for (const fe64::Fe& b : vals) {
            const EccNum gb = generic(b);
            fe64::mul(r, a, b);
            p.mul(g, ga, gb);
            EXPECT_EQ(fastHex(r), genericHex(g)) << "mul " << fastHex(a) << " " << fastHex(b);
            EXPECT_LE(r.v[3], top) << "mul " << fastHex(a) << " " << fastHex(b);
            // Computes a * 121665 + b in one step; the generic side needs a multiplication and an
            // addition.
            fe64::mulSmallAdd(r, a, 121665, b);
            p.mul(g, ga, a24);
            p.add(g, g, gb);
            EXPECT_EQ(fastHex(r), genericHex(g)) << "a24 " << fastHex(a) << " " << fastHex(b);
            if (belowAddSubBound(a) && belowAddSubBound(b)) {
                fe64::Fe d;
                fe64::addSub(r, d, a, b);
                p.add(g, ga, gb);
                EXPECT_EQ(fastHex(r), genericHex(g)) << "addSub+ " << fastHex(a) << " " << fastHex(b);
                p.sub(g, ga, gb);
                EXPECT_EQ(fastHex(d), genericHex(g)) << "addSub- " << fastHex(a) << " " << fastHex(b);
                // g still holds a - b from p.sub, so this check has to stay before anything else
                // writes g.
                fe64::subProducts(d, a, b);
                EXPECT_EQ(fastHex(d), genericHex(g)) << "subProducts " << fastHex(a) << " " << fastHex(b);
            }
        }
    }
}
#endif

// RFC 7748 section 6.1.
TEST(X25519, Rfc7748KeyAgreement) {
    LogNull log;
    const Bytes alice = unhex("77076d0a7318a57d3c16c17251b26645df4c2f87ebc0992ab177fba51db92c2a");
    const Bytes bob = unhex("5dab087e624a8a4b79e17f8b83800ee66f3bb1292618b6fd1c2f8b27ff88e0eb");
    unsigned char pubA[32], privA[32], pubB[32], privB[32], s1[32], s2[32];
    ASSERT_TRUE(_lvCurve25519b::genKeyAgreePair(alice.data(), pubA, privA, log));
    ASSERT_TRUE(_lvCurve25519b::genKeyAgreePair(bob.data(), pubB, privB, log));
    EXPECT_EQ(hex(pubA, 32), "8520f0098930a754748b7ddcb43ef75a0dbf3a0d26381af4eba4a98eaa9b4e6a");
    EXPECT_EQ(hex(pubB, 32), "de9edb7d7b7dc1b4d35b61c2ece435373f8343c85b78674dadfc7e146f882b4f");
    // Each side combines its own private output with the other's public output. Both orders must
    // reach the same secret, which the last line checks.
    ASSERT_TRUE(_lvCurve25519b::genSharedSecret(privA, pubB, s1, log));
    ASSERT_TRUE(_lvCurve25519b::genSharedSecret(privB, pubA, s2, log));
    EXPECT_EQ(hex(s1, 32), "4a5d9d5ba4ce2de1728e3bf480350f25e07e21c947d19e3376f09b3c1e161742");
    EXPECT_EQ(hex(s2, 32), hex(s1, 32));
}

// Points of small order give the all-zero secret, which must be refused.
TEST(X25519, SmallOrderPeerKeysFail) {
    LogNull log;
    // The list includes p, a second spelling of zero, and p - 1, so a comparison with the
    // encodings of 0 and 1 alone would not be enough to refuse them all.
    const char* lowOrder[] = {
        "0000000000000000000000000000000000000000000000000000000000000000",
        "0100000000000000000000000000000000000000000000000000000000000000",
        "e0eb7a7c3b41b8ae1656e3faf19fc46ada098deb9c32b1fd866205165f49b800",
        "5f9c95bca3508c24b1d0b1559c83ef5b04445cc4581c8e86d8224eddd09f1157",
        "ecffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f",
        "edffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f",
    };
    const Bytes priv = unhex("77076d0a7318a57d3c16c17251b26645df4c2f87ebc0992ab177fba51db92c2a");
    onEveryPath([&] {
        for (const char* p : lowOrder) {
            unsigned char out[32];
            memset(out, 0xAA, 32);
            EXPECT_FALSE(_lvCurve25519b::genSharedSecret(priv.data(), unhex(p).data(), out, log)) << p;
        }
    });
}
