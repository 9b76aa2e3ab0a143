// Modular exponentiation in Montgomery form against python3's pow, over
// moduli of many limb counts (odd counts, single limbs, the RSA sizes) and
// the edge values of base and exponent, in both the secret and public forms.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <sstream>
#include <vector>

#include "../support/ToolRunner.h"
#include "core/StringBuffer.h"
#include "pubkey/LumvekMp.h"
#include "pubkey/MontExp.h"
#include "pubkey/MontgomeryAdx.h"
#include "pubkey/MontgomeryIfma.h"
#include "pubkey/MontgomeryLimbs.h"
#include "../crypto/CpuPaths.h"

namespace {

bool fromHex(mp_int& v, const std::string& hex) { return LumvekMp::mpint_from_radix(v, hex.c_str(), 16); }

std::string hexText(const mp_int& v) {
    StringBuffer sb;
    EXPECT_TRUE(LumvekMp::mpint_to_radix(v, sb, 16));
    return sb.getString();
}

// Every multiplication path: 52-bit, 64-bit assembly, portable.
class MontExpPaths : public lvtest::EveryPath {};
LV_BIGNUM_PATHS(MontExpPaths);

TEST_P(MontExpPaths, AgreesWithPythonPow) {
    // Each line: modulus, base, exponent, then pow(base, exponent, modulus),
    // all hex. Seeded, so a failure is reproducible.
    const std::string table = runPython(
        "import random\n"
        "r=random.Random(7)\n"
        "h=lambda v:format(v,'X')\n"
        "for bits in [2,3,31,32,33,63,64,65,127,129,255,256,257,521,1024,1025,1536,2048,3072,4096]:\n"
        " for k in range(3):\n"
        "  m=r.getrandbits(bits)|(1<<(bits-1))|1\n"
        "  g=[0,1,m-1,r.getrandbits(bits)%m,m+5,r.getrandbits(2*bits)][(bits+k)%6]\n"
        "  x=[0,1,2,65537,r.getrandbits(bits),r.getrandbits(bits+40)][(bits*7+k)%6]\n"
        "  print(h(m),h(g),h(x),h(pow(g,x,m)))\n");
    std::istringstream lines(table);
    std::string ms, gs, xs, want;
    int count = 0;
    while (lines >> ms >> gs >> xs >> want) {
        SCOPED_TRACE(ms + " " + gs + " " + xs);
        mp_int m, g, x, y;
        ASSERT_TRUE(fromHex(m, ms) && fromHex(g, gs) && fromHex(x, xs));
        for (bool secret : {true, false}) {
            ASSERT_TRUE(MontExp::exptmod(g, x, m, y, secret));
            EXPECT_EQ(hexText(y), want) << (secret ? "secret" : "public");
        }
        // The result may overwrite the base.
        ASSERT_TRUE(MontExp::exptmod(g, x, m, g, true));
        EXPECT_EQ(hexText(g), want);
        ++count;
    }
    EXPECT_EQ(count, 60);
}

// A kept modulus: R^2 from its constant-time derivation, and reduce of
// values from one limb to several times the modulus's length, against
// python3's arithmetic, for moduli just above 2^(k-1), just below 2^k and
// random, at odd limb counts and the RSA halves' sizes.
TEST_P(MontExpPaths, KeptModulusReducesLikePython) {
    const std::string table = runPython(
        "import random\n"
        "r=random.Random(11)\n"
        "w=" +
        std::to_string(kEccLimbBits) +
        "\n"
        "h=lambda v:format(v,'X')\n"
        "for bits in [2,64,65,127,513,1024,1025,1536,2048]:\n"
        " n=(bits+w-1)//w\n"
        " for m in [(1<<(bits-1))|1,(1<<bits)-1,r.getrandbits(bits)|(1<<(bits-1))|1]:\n"
        "  for l in [1,n,2*n-1,2*n,2*n+1,3*n+2]:\n"
        "   v=[r.getrandbits(w*l),(1<<(w*l))-1][l%2]\n"
        "   print(h(m),l,h(v),h(v%m),h(pow(2,2*w*n,m)))\n");
    std::istringstream lines(table);
    std::string ms, vs, want, wantR2;
    unsigned len = 0;
    int count = 0;
    while (lines >> ms >> len >> vs >> want >> wantR2) {
        SCOPED_TRACE(ms + " " + vs);
        mp_int m, v, got;
        ASSERT_TRUE(fromHex(m, ms) && fromHex(v, vs));
        MontModulus mod;
        ASSERT_TRUE(mod.set(m));
        const unsigned n = mod.limbs();
        std::vector<EccLimb> in(len), out(n);
        ASSERT_TRUE(LumvekMp::mpint_to_words(v, in.data(), len));
        ASSERT_TRUE(LumvekMp::mpint_from_words(got, mod.r2(), n));
        EXPECT_EQ(hexText(got), wantR2);
        ASSERT_TRUE(mod.reduce(out.data(), in.data(), len));
        ASSERT_TRUE(LumvekMp::mpint_from_words(got, out.data(), n));
        EXPECT_EQ(hexText(got), want);
        ++count;
    }
    EXPECT_EQ(count, 162);
}

TEST(MontExp, RefusesWhatItCannotReduce) {
    mp_int g, x, m, y;
    LumvekMp::mp_set_u32(g, 3);
    LumvekMp::mp_set_u32(x, 5);
    for (uint32_t bad : {0u, 1u, 10u}) {
        LumvekMp::mp_set_u32(m, bad);
        EXPECT_FALSE(MontExp::exptmod(g, x, m, y, true)) << bad;
    }
    LumvekMp::mp_set_u32(m, 11);
    mp_int neg;
    ASSERT_TRUE(LumvekMp::mpint_from_radix(neg, "-3", 16));
    EXPECT_FALSE(MontExp::exptmod(neg, x, m, y, false));
    EXPECT_FALSE(MontExp::exptmod(g, neg, m, y, false));
}

#if defined(LV_MONT_HAVE_ADX)
// v below m, for v below R and m above R / 2: the assembly's results need not
// be, so a comparison takes both sides there.
std::vector<EccLimb> belowModulus(std::vector<EccLimb> v, const std::vector<EccLimb>& m) {
    std::vector<EccLimb> d(v.size());
    montCondSubtract(v.data(), v.data(), 0, m.data(), static_cast<unsigned>(v.size()), d.data());
    return v;
}

// The assembly multiply and square against the portable ones, value for
// value, for every limb count it takes up to 4096 bits: random moduli,
// moduli of all-ones limbs or just below 2^k (where the final subtraction
// and the reduction's carries are busiest) and just above 2^(k-1), with
// operands at 0, 1, m - 1, random, and at or above m (all-ones limbs, and
// above m's top limb; the assembly takes any value below R), each product
// also written over its input.
TEST(MontExp, AssemblyAgreesWithPortable) {
    if (!eccAdxAvailable()) GTEST_SKIP() << "no BMI2 and ADX";
    std::mt19937_64 rng(2024);
    int checked = 0;
    for (unsigned n = 4; n <= 64; n += 4) {
        for (int shape = 0; shape < 5; ++shape) {
            std::vector<EccLimb> m(n);
            for (EccLimb& l : m) l = rng();
            if (shape == 1) std::fill(m.begin(), m.end(), ~EccLimb(0));
            if (shape == 2) {
                std::fill(m.begin(), m.end(), ~EccLimb(0));
                m[0] = ~EccLimb(0) - 2 * (rng() % 1000);
            }
            if (shape == 3) {
                std::fill(m.begin(), m.end(), 0);
                m[n - 1] = EccLimb(1) << 63;
                m[0] = rng();
            }
            m[0] |= 1;
            m[n - 1] |= EccLimb(1) << 63;
            const EccLimb inv = montInverseOf(m[0]);
            std::vector<EccLimb> minus1(m);
            minus1[0] -= 1;  // m is odd
            auto below = [&] {
                std::vector<EccLimb> v(n);
                for (EccLimb& l : v) l = rng();
                v[n - 1] &= m[n - 1] >> 1;  // below m
                return v;
            };
            std::vector<EccLimb> above(n);
            for (EccLimb& l : above) l = rng();
            above[n - 1] = m[n - 1] == ~EccLimb(0) ? m[n - 1] : m[n - 1] + 1 + rng() % (~EccLimb(0) - m[n - 1]);
            std::vector<std::vector<EccLimb>> values = {std::vector<EccLimb>(n),
                                                        std::vector<EccLimb>(n),
                                                        minus1,
                                                        below(),
                                                        below(),
                                                        std::vector<EccLimb>(n, ~EccLimb(0)),
                                                        above};
            values[1][0] = 1;
            std::vector<EccLimb> t(montAdxScratch(n));
            montAdxLoad(t.data(), m.data(), n);
            for (const auto& a : values)
                for (const auto& b : values) {
                    SCOPED_TRACE("n=" + std::to_string(n) + " shape=" + std::to_string(shape));
                    const std::vector<EccLimb> ar = belowModulus(a, m), br = belowModulus(b, m);
                    std::vector<EccLimb> want(n), got(n), q(n), d(n + 1);
                    montMultiply(want.data(), ar.data(), br.data(), m.data(), inv, n, q.data(), d.data());
                    montMultiplyAdx(got.data(), a.data(), b.data(), m.data(), inv, n, t.data());
                    ASSERT_EQ(belowModulus(got, m), want);
                    got = a;
                    montMultiplyAdx(got.data(), got.data(), b.data(), m.data(), inv, n, t.data());
                    ASSERT_EQ(belowModulus(got, m), want);
                    montSquare(want.data(), ar.data(), m.data(), inv, n, q.data(), d.data());
                    got = a;
                    montSquareAdx(got.data(), got.data(), m.data(), inv, n, t.data());
                    ASSERT_EQ(belowModulus(got, m), want);
                    ++checked;
                }
        }
    }
    EXPECT_EQ(checked, 16 * 5 * 49);
}

// The 16- and 32-limb kernels keep part of the accumulator in registers and
// stream the rest (the 32-limb square in tiles); many random operands, some
// with runs of all-ones limbs (the carries out of the window, across the
// tiles' band ends and into the top limbs), catch a carry dropped at a
// seam that a few values would miss. The operands run up to R, as in an
// exponentiation, whose values stay below R but not below m.
TEST(MontExp, AssemblyWindowAgreesOnManyOperands) {
    if (!eccAdxAvailable()) GTEST_SKIP() << "no BMI2 and ADX";
    std::mt19937_64 rng(4099);
    for (unsigned n : {16u, 32u}) {
        std::vector<EccLimb> m(n), a(n), b(n), want(n), got(n), q(n), d(n + 1), t(montAdxScratch(n));
        for (int round = 0; round < 400; ++round) {
            for (EccLimb& l : m) l = round % 3 ? rng() : ~EccLimb(0);
            m[0] |= 1;
            m[n - 1] |= EccLimb(1) << 63;
            const EccLimb inv = montInverseOf(m[0]);
            montAdxLoad(t.data(), m.data(), n);
            for (std::vector<EccLimb>* v : {&a, &b}) {
                for (unsigned j = 0; j < n; ++j) (*v)[j] = (rng() % 4 == 0) ? ~EccLimb(0) : rng();
                if (round % 2) (*v)[n - 1] &= m[n - 1] >> 1;
            }
            SCOPED_TRACE("n=" + std::to_string(n) + " round=" + std::to_string(round));
            const std::vector<EccLimb> ar = belowModulus(a, m), br = belowModulus(b, m);
            montMultiply(want.data(), ar.data(), br.data(), m.data(), inv, n, q.data(), d.data());
            montMultiplyAdx(got.data(), a.data(), b.data(), m.data(), inv, n, t.data());
            ASSERT_EQ(belowModulus(got, m), want);
            montSquare(want.data(), ar.data(), m.data(), inv, n, q.data(), d.data());
            montSquareAdx(got.data(), a.data(), m.data(), inv, n, t.data());
            ASSERT_EQ(belowModulus(got, m), want);
        }
    }
}
#endif

// The fastest path against the portable one over random secret exponents,
// at the RSA sizes and on moduli of all-ones limbs or just below 2^k, with
// bases 0, 1, m - 1 and random.
TEST(MontExp, FastestAgreesWithPortable) {
    std::mt19937_64 rng(65537);
    auto bytesOf = [&](unsigned len) {
        std::vector<unsigned char> v(len);
        for (unsigned char& c : v) c = static_cast<unsigned char>(rng());
        return v;
    };
    auto fromBytes = [](const std::vector<unsigned char>& v, mp_int& r) {
        ASSERT_TRUE(LumvekMp::mpint_from_bytes(r, v.data(), static_cast<int>(v.size())));
    };
    int checked = 0;
    for (unsigned bytes : {64u, 128u, 192u, 256u}) {
        for (int shape = 0; shape < 3; ++shape) {
            std::vector<unsigned char> mb = bytesOf(bytes);
            if (shape > 0) std::fill(mb.begin(), mb.end(), 0xff);
            if (shape == 2) mb.back() = static_cast<unsigned char>(0xff - 2 * (rng() % 100));
            mb[0] |= 0x80;
            mb.back() |= 1;
            mp_int m, wide, bases[4];
            fromBytes(mb, m);
            fromBytes(bytesOf(bytes), wide);
            LumvekMp::mp_set_u32(bases[1], 1);
            ASSERT_TRUE(LumvekMp::mp_sub_d(m, 1, bases[2]));
            ASSERT_TRUE(LumvekMp::mp_mod(wide, m, bases[3]));
            for (const mp_int& g : bases) {
                mp_int x, fast, portable;
                fromBytes(bytesOf(bytes / 2 + 4), x);
                ASSERT_TRUE(MontExp::exptmod(g, x, m, fast, true));
                CpuFeatures::setPortableOnly(true);
                const bool ok = MontExp::exptmod(g, x, m, portable, true);
                CpuFeatures::setPortableOnly(false);
                ASSERT_TRUE(ok);
                EXPECT_EQ(hexText(fast), hexText(portable)) << bytes << " " << shape;
                ++checked;
            }
        }
    }
    EXPECT_EQ(checked, 4 * 3 * 4);
}

#if defined(LV_MONT_HAVE_IFMA)
// Little-endian limbs of a hex number, zero-padded to count.
std::vector<EccLimb> limbsOfHex(const std::string& hex, unsigned count) {
    std::vector<EccLimb> out(count);
    for (size_t i = 0; i < hex.size(); ++i) {
        const size_t nibble = hex.size() - 1 - i;
        const EccLimb digit = static_cast<EccLimb>(std::stoul(hex.substr(i, 1), nullptr, 16));
        out[nibble / 16] |= digit << (4 * (nibble % 16));
    }
    return out;
}

// The 52-bit kernel against python3's a b 2^(-52 n) mod m, for every
// register count it has: random moduli, all-ones ones, ones just below 2^k
// and just above 2^(k-1), with operands at 0, 1, m - 1, 2m - 1 (the largest
// it accepts) and random below m and 2m. Its result must be the residue or
// that plus m, in normalized limbs, also when written over an input.
TEST(MontExp, IfmaKernelAgreesWithPython) {
    if (!montIfmaKernel(montIfmaLimbs(1024))) GTEST_SKIP() << "no AVX-512 IFMA";
    EXPECT_FALSE(montIfmaKernel(montIfmaLimbs(414)));   // fewer limbs than two registers
    EXPECT_FALSE(montIfmaKernel(montIfmaLimbs(4159)));  // more than ten registers
    const std::string table = runPython(
        "import random\n"
        "r=random.Random(52)\n"
        "h=lambda v:format(v,'X')\n"
        "for bits in [415,512,1023,1024,1025,1536,2047,2048,3072,3326,3327,3742,3743,4096,4158]:\n"
        " n=(bits+2+51)//52\n"
        " for shape in range(4):\n"
        "  m=[r.getrandbits(bits)|(1<<(bits-1))|1,(1<<bits)-1,(1<<bits)-1-2*r.randrange(1000),\n"
        "     (1<<(bits-1))|r.getrandbits(64)|1][shape]\n"
        "  ops=[0,1,m-1,2*m-1,r.randrange(m),r.randrange(2*m)]\n"
        "  ri=pow(1<<(52*n),-1,m)\n"
        "  for a in ops:\n"
        "   for b in ops:\n"
        "    print(bits,h(m),h(a),h(b),h(a*b*ri%m))\n");
    std::istringstream lines(table);
    unsigned bits;
    std::string ms, as, bs, want;
    int count = 0;
    while (lines >> bits >> ms >> as >> bs >> want) {
        SCOPED_TRACE(std::to_string(bits) + " " + ms + " " + as + " " + bs);
        const unsigned n52 = montIfmaLimbs(bits), lanes = montIfmaLanes(n52);
        const unsigned n = (bits + 2 * kEccLimbBits) / kEccLimbBits;  // room for 2m
        const MontIfmaKernel* kernel = montIfmaKernel(n52);
        ASSERT_TRUE(kernel);
        const std::vector<EccLimb> m = limbsOfHex(ms, n), a = limbsOfHex(as, n), b = limbsOfHex(bs, n);
        std::vector<EccLimb> m52(lanes), a52(lanes), b52(lanes), got(lanes);
        montIfmaFrom64(m52.data(), lanes, m.data(), n);
        montIfmaFrom64(a52.data(), lanes, a.data(), n);
        montIfmaFrom64(b52.data(), lanes, b.data(), n);
        const EccLimb k0 = montInverseOf(m[0]) & ((EccLimb(1) << 52) - 1);
        kernel->multiply(got.data(), a52.data(), b52.data(), m52.data(), k0, n52);
        for (unsigned i = 0; i < lanes; ++i) ASSERT_EQ(got[i] >> 52, 0u) << i;
        for (unsigned i = n52; i < lanes; ++i) ASSERT_EQ(got[i], 0u) << i;
        std::vector<EccLimb> value(n), reduced(n), d(n);
        montIfmaTo64(value.data(), n, got.data(), n52);
        // One subtraction of m at most gives the residue: the result is
        // below 2m.
        montCondSubtract(reduced.data(), value.data(), 0, m.data(), n, d.data());
        ASSERT_EQ(reduced, limbsOfHex(want, n));
        std::vector<EccLimb> over = a52;
        kernel->multiply(over.data(), over.data(), b52.data(), m52.data(), k0, n52);
        ASSERT_EQ(over, got);
        ++count;
    }
    EXPECT_EQ(count, 15 * 4 * 36);
}
#endif

}  // namespace
