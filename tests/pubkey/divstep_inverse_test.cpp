// Modular inverses against python3's pow(x, -1, m): the curve primes and
// orders, the largest 256-bit prime, a composite, tiny moduli, and inputs
// at the edges (0, 1, 2, m - 1, m - 2, values near 2^256) beside random
// ones; the constant-time and public divsteps forms and EccModulus's
// Montgomery-form inverses.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "../support/ToolRunner.h"
#include "PubkeyTestUtil.h"
#include "pubkey/DivstepInverse.h"
#include "pubkey/EccModArith.h"

using namespace pktest;

namespace {

// Each line: prime (1 or 0), then m, x and x^-1 mod m (0 for x = 0) in
// 64 hex digits.
// Seeded, so a failure is reproducible.
std::string inverseTable() {
    return runPython(
        "import random, math\n"
        "r=random.Random(51)\n"
        "h=lambda v:format(v,'064x')\n"
        "primes=[2**256-2**224+2**192+2**96-1,\n"
        " 0xffffffff00000000ffffffffffffffffbce6faada7179e84f3b9cac2fc632551,\n"
        " 2**256-2**32-977,\n"
        " 0xfffffffffffffffffffffffffffffffebaaedce6af48a03bbfd25e8cd0364141,\n"
        " 2**255-19, 2**252+27742317777372353535851937790883648493, 2**256-189]\n"
        "others=[r.getrandbits(256)|(1<<255)|1, 3, 5, 2**64+13, 2**129-1]\n"
        "for m in primes+others:\n"
        " p=1 if m in primes else 0\n"
        " xs=[0,1,2,m-1,m-2,(m-1)>>1,2**255%m,(2**256-1)%m,(2**256-2**128)%m]\n"
        " xs+=[r.randrange(m) for _ in range(600 if m>2**200 else 40)]\n"
        " for x in xs:\n"
        "  if math.gcd(x,m)!=1 and x!=0: continue\n"
        "  print(p,h(m),h(x),h(pow(x,-1,m) if x else 0))\n");
}

void toLimbs64(const std::string& hexText, uint64_t out[4]) {
    const Bytes b = unhexPadded(hexText, 32);
    for (int i = 0; i < 4; ++i) {
        out[i] = 0;
        for (int j = 0; j < 8; ++j) out[i] = (out[i] << 8) | b[static_cast<size_t>((3 - i) * 8 + j)];
    }
}

struct Row {
    int prime;
    std::string m, x, want;
};

std::vector<Row> rows() {
    std::vector<Row> out;
    std::istringstream lines(inverseTable());
    Row r;
    while (lines >> r.prime >> r.m >> r.x >> r.want) out.push_back(r);
    return out;
}

}  // namespace

#if defined(LV_HAVE_DIVSTEP_INVERSE)
TEST(DivstepInverse, AgreesWithPython) {
    const std::vector<Row> table = rows();
    ASSERT_GT(table.size(), 4000u);
    for (const Row& row : table) {
        SCOPED_TRACE(row.m + " " + row.x);
        uint64_t m[4], x[4], want[4], got[4], pub[4];
        toLimbs64(row.m, m);
        toLimbs64(row.x, x);
        toLimbs64(row.want, want);
        divstep::inverse256(got, x, m);
        divstep::inverse256Public(pub, x, m);
        for (int i = 0; i < 4; ++i) {
            ASSERT_EQ(got[i], want[i]) << "limb " << i;
            ASSERT_EQ(pub[i], want[i]) << "public, limb " << i;
        }
        // The result may overwrite the input.
        divstep::inverse256(x, x, m);
        ASSERT_EQ(x[0], want[0]);
    }
}
#endif

// Montgomery form in and out, on every path the modulus takes (the
// exponent where there is no divsteps form).
TEST(DivstepInverse, EccModulusInverses) {
    std::string lastM;
    EccModulus mod;
    unsigned count = 0;
    for (const Row& row : rows()) {
        if (!row.prime) continue;
        SCOPED_TRACE(row.m + " " + row.x);
        if (row.m != lastM) {
            ASSERT_TRUE(mod.initHex(row.m.c_str()));
            lastM = row.m;
        }
        const Bytes xb = unhexPadded(row.x, mod.bytes());
        EccNum x, want, got, pub;
        ASSERT_TRUE(mod.fromBytes(x, xb.data(), static_cast<unsigned>(xb.size())));
        const Bytes wb = unhexPadded(row.want, mod.bytes());
        ASSERT_TRUE(mod.fromBytes(want, wb.data(), static_cast<unsigned>(wb.size())));
        mod.toMont(x, x);
        mod.inv(got, x);
        mod.invPublic(pub, x);
        mod.fromMont(got, got);
        mod.fromMont(pub, pub);
        EXPECT_FALSE(mod.equalMask(got, want) == 0);
        EXPECT_FALSE(mod.equalMask(pub, want) == 0);
        ++count;
    }
    EXPECT_GT(count, 3000u);
}
