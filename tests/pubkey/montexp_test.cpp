// Modular exponentiation in Montgomery form against python3's pow, over
// moduli of many limb counts (odd counts, single limbs, the RSA sizes) and
// the edge values of base and exponent, in both the secret and public forms.
#include <gtest/gtest.h>

#include <string>
#include <sstream>

#include "../support/ToolRunner.h"
#include "core/StringBuffer.h"
#include "pubkey/LumvekMp.h"
#include "pubkey/MontExp.h"

namespace {

std::string hexText(const mp_int& v)
{
    StringBuffer sb;
    EXPECT_TRUE(LumvekMp::mpint_to_radix(v, sb, 16));
    return sb.getString();
}

TEST(MontExp, AgreesWithPythonPow)
{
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
        ASSERT_TRUE(LumvekMp::mpint_from_radix(m, ms.c_str(), 16));
        ASSERT_TRUE(LumvekMp::mpint_from_radix(g, gs.c_str(), 16));
        ASSERT_TRUE(LumvekMp::mpint_from_radix(x, xs.c_str(), 16));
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

TEST(MontExp, RefusesWhatItCannotReduce)
{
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

}  // namespace
