// Big-integer arithmetic and byte forms against python3's integers.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "../support/ToolRunner.h"
#include "core/DataBuffer.h"
#include "core/StringBuffer.h"
#include "core/LogBase.h"
#include "pubkey/Asn1.h"
#include "pubkey/LumvekBignum.h"
#include "pubkey/LumvekMp.h"
#include "pubkey/MontExp.h"

namespace {

// The text may carry a leading minus sign. ASSERT_TRUE returns from the function it stands in and
// therefore needs a void one, which is why the number comes back through a reference.
void fromHexText(mp_int& v, const std::string& hex) { ASSERT_TRUE(LumvekMp::mpint_from_radix(v, hex.c_str(), 16)); }

// Upper-case digits without leading zeros, the form of python's format(v, 'X'), so texts can be
// compared directly.
std::string hexText(const mp_int& v) {
    StringBuffer sb;
    EXPECT_TRUE(LumvekMp::mpint_to_radix(v, sb, 16));
    return sb.getString();
}

std::string hexOf(const DataBuffer& db) {
    StringBuffer sb;
    db.toHexString(sb);
    return sb.getString();
}

// Each operation appends one line to ours, and the script prints its own results in the same
// order; the two texts are then compared whole. An operation added here needs its line at the same
// place in the script.
TEST(LumvekMpArith, AgreesWithPython) {
    struct Triple {
        const char* a;
        const char* b;
        const char* m;
    };
    // The rows cover zero, a carry out of 32 bits (FFFFFFFF + 1), a negative a and numbers of many
    // digits. All moduli are odd, as Montgomery reduction requires, and b is never negative
    // because it also serves as exponent and as unsigned value.
    const Triple cases[] = {
        {"0", "1", "7"},
        {"FFFFFFFF", "1", "FFFFFFFB"},
        {"-1234567890ABCDEF", "FEDCBA9876543210", "10001"},
        {"C90FDAA22168C234C4C6628B80DC1CD129024E088A67CC74020BBEA63B139B22514A08798E3404DD",
         "8000000000000000000000000000000000000001",
         "FFFFFFFFFFFFFFFFC90FDAA22168C234C4C6628B80DC1CD129024E088A67CC74020BBEA63B139B22514A08798E3404DDEF9519B3CD3A431B302B0A6DF25F1437"},
    };
    for (const Triple& t : cases) {
        SCOPED_TRACE(t.a);
        mp_int a, b, m, r;
        fromHexText(a, t.a);
        fromHexText(b, t.b);
        fromHexText(m, t.m);
        std::string ours;
        auto add = [&](const std::string& v) { ours += v + "\n"; };
        ASSERT_TRUE(LumvekMp::mp_add(a, b, r));
        add(hexText(r));
        ASSERT_TRUE(LumvekMp::mp_sub(a, b, r));
        add(hexText(r));
        ASSERT_TRUE(LumvekMp::mp_mul(a, b, r));
        add(hexText(r));
        // For a negative a the result has to lie in 0 .. m - 1, as with python's %, and not take
        // the sign of a.
        ASSERT_TRUE(LumvekMp::mp_mod(a, m, r));
        add(hexText(r));
        mp_int absA;
        // Holds a mod m, not the absolute value: the base for exptmod is reduced and non-negative.
        ASSERT_TRUE(LumvekMp::mp_mod(a, m, absA));
        ASSERT_TRUE(MontExp::exptmod(absA, b, m, r, true));
        add(hexText(r));
        // The same power with the last argument switched; both settings must give one result, so
        // the script prints it twice.
        ASSERT_TRUE(MontExp::exptmod(absA, b, m, r, false));
        add(hexText(r));
        ASSERT_TRUE(LumvekMp::mp_gcd(a, b, r));
        add(hexText(r));
        ASSERT_TRUE(LumvekMp::mp_add_d(a, 0xFFFFFFFFu, r));  // wider than one digit on i386
        add(hexText(r));
        add(std::to_string(LumvekMp::mp_mod_i(a, 97)));
        // Counts the bits of the magnitude, so the sign of a has no effect.
        add(std::to_string(LumvekMp::mp_count_bits(a)));
        DataBuffer signedBytes;
        ASSERT_TRUE(LumvekMp::mpint_to_signed_db(a, signedBytes));
        add(hexOf(signedBytes));
        DataBuffer unsignedBytes;
        // The unsigned form puts a zero byte in front when the top bit is set: FEDCBA9876543210
        // becomes 00FEDCBA9876543210.
        ASSERT_TRUE(LumvekMp::unsigned_mpint_to_db(b, unsignedBytes));
        add(hexOf(unsignedBytes));
        mp_int back;
        ASSERT_TRUE(
            LumvekMp::mpint_from_signed_bytes(back, signedBytes.getData2(), static_cast<int>(signedBytes.getSize())));
        EXPECT_EQ(LumvekMp::mp_cmp(back, a), 0);

        // sb widens n until the value fits the signed range of n bytes, which gives the shortest
        // two's complement and a single 00 byte for zero. ub pads to whole bytes and adds 00 when
        // the first digit is 8 or more.
        const std::string py = runPython(
            "a=int('" + std::string(t.a) + "',16);b=int('" + t.b + "',16);m=int('" + t.m +
            "',16)\n"
            "h=lambda v:('-' if v<0 else '')+format(abs(v),'X')\n"
            "def sb(v):\n n=1\n while not -(1<<(8*n-1))<=v<(1<<(8*n-1)): n+=1\n return v.to_bytes(n,'big',signed=True).hex().upper()\n"
            "def ub(v):\n s=format(v,'X') if v else ''\n s=('0'+s) if len(s)%2 else s\n return ('00'+s) if s and int(s[0],16)>=8 else s\n"
            "import math\n"
            "for v in [h(a+b),h(a-b),h(a*b),h(a%m),h(pow(a%m,b,m)),h(pow(a%m,b,m)),h(math.gcd(a,b)),h(a+0xFFFFFFFF),str(a%97),"
            "str(abs(a).bit_length()),sb(a),ub(b)]: print(v)\n");
        EXPECT_EQ(ours, py);
    }
}

// Covers the inverse, the byte and text forms and the primality test, with attention to how each
// call reports what it cannot do.
TEST(LumvekMpArith, InverseBase64urlAndWidths) {
    mp_int a, m, inv;
    fromHexText(a, "10001");
    fromHexText(m, "C90FDAA22168C234C4C6628B80DC1CD1");
    ASSERT_TRUE(LumvekMp::mp_invmod(a, m, inv));
    EXPECT_EQ(hexText(inv) + "\n", runPython("print(format(pow(0x10001,-1,0xC90FDAA22168C234C4C6628B80DC1CD1),'X'))"));
    mp_int two;
    LumvekMp::mp_set_u32(two, 2);
    mp_int even;
    fromHexText(even, "100");
    // gcd(2, 0x100) is 2, and an inverse exists only if the gcd is 1.
    EXPECT_FALSE(LumvekMp::mp_invmod(two, even, inv));  // no inverse

    LogNull log;
    StringBuffer b64;
    ASSERT_TRUE(LumvekMp::mpint_to_base64url(m, b64, log));
    EXPECT_EQ(
        std::string(b64.getString()) + "\n",
        runPython(
            "import base64;print(base64.urlsafe_b64encode(bytes.fromhex('C90FDAA22168C234C4C6628B80DC1CD1')).decode().rstrip('='))"));

    DataBuffer padded;
    // 0x10001 takes three bytes, so one zero byte goes in front. m needs 16 bytes and must be
    // refused by the next call, not cut to four.
    ASSERT_TRUE(LumvekMp::mpint_to_db_padded(a, 4, padded));
    EXPECT_EQ(hexOf(padded), "00010001");
    EXPECT_FALSE(LumvekMp::mpint_to_db_padded(m, 4, padded));
    EXPECT_EQ(LumvekMp::mp_unsigned_bin_size(m), 16);
    // mpint_to_bytes is given no buffer size, so the caller has to provide as many bytes as
    // mp_unsigned_bin_size reports, 16 here.
    unsigned char raw[16];
    ASSERT_TRUE(LumvekMp::mpint_to_bytes(m, raw));
    EXPECT_EQ(raw[0], 0xC9);
    // There is no remainder for modulus 0; -1 cannot be mistaken for one, since remainders are not
    // negative.
    EXPECT_EQ(LumvekMp::mp_mod_i(m, 0), -1);

    bool prime = false;
    mp_int p;
    fromHexText(p, "FFFFFFFFFFFFFFC5");  // the largest 64-bit prime
    ASSERT_TRUE(LumvekMp::mp_prime_is_prime(p, 16, prime));
    EXPECT_TRUE(prime);
    // prime is still true from the call before, so the test for a composite has to clear it.
    ASSERT_TRUE(LumvekMp::mp_prime_is_prime(m, 16, prime));
    EXPECT_FALSE(prime);
}

TEST(LumvekMpArith, IntegerNodesOfBigValues) {
    // newMpInt writes minimal two's complement, getMpInt reads it back.
    const char* values[] = {"0", "7F", "80", "-80", "-81", "FF", "-100", "-8000000000000000000001"};
    // The values sit on both sides of the points where the length changes: 80 needs 0080 while -80
    // fits in 80, and -81 already takes FF7F.
    for (const char* v : values) {
        SCOPED_TRACE(v);
        mp_int a;
        fromHexText(a, v);
        Asn1Owner node(Asn1::newMpInt(a));
        ASSERT_TRUE(node);
        const std::string py = runPython("v=int('" + std::string(v) +
                                         "',16)\nn=1\nwhile not -(1<<(8*n-1))<=v<(1<<(8*n-1)): n+=1\n"
                                         "print(v.to_bytes(n,'big',signed=True).hex().upper())");
        EXPECT_EQ(hexOf(*node->contentBytes()) + "\n", py);
        mp_int back;
        ASSERT_TRUE(node->getMpInt(back));
        EXPECT_EQ(LumvekMp::mp_cmp(back, a), 0);
    }
}

// Compares the shortest unsigned bytes with the SSH form, which adds a zero byte if the top bit is
// set: 80 stays 80 in one and becomes 0080 in the other. The extra zero of 00FF is dropped from
// the unsigned form, and zero is empty in both. The SSH form here has no length prefix.
TEST(LumvekBignum, BytesAndSshForm) {
    const char* hexValues[] = {"00", "01", "7F", "80", "00FF", "0123456789ABCDEF0123456789ABCDEF01"};
    for (const char* hex : hexValues) {
        SCOPED_TRACE(hex);
        DataBuffer in;
        ASSERT_TRUE(StringBuffer::hexStringToBinary2(hex, static_cast<unsigned>(strlen(hex)), in));
        LumvekBignum n;
        EXPECT_TRUE(n.isEmpty());
        ASSERT_TRUE(n.bignum_from_bytes(in.getData2(), in.getSize()));
        DataBuffer minimal;
        ASSERT_TRUE(n.bignum_to_bytes(minimal));
        DataBuffer ssh;
        ASSERT_TRUE(n.ssh2_mpint_fmt(ssh));
        const std::string py = runPython("v=int('" + std::string(hex) +
                                         "',16)\n"
                                         "m=v.to_bytes((v.bit_length()+7)//8,'big')\n"
                                         "s=v.to_bytes((v.bit_length()+8)//8,'big') if v else b''\n"
                                         "print(m.hex().upper());print(s.hex().upper())");
        EXPECT_EQ(hexOf(minimal) + "\n" + hexOf(ssh) + "\n", py);

        mp_int mp;
        // Sends the value through mp_int and a copy and expects the same bytes at the end, so
        // neither conversion may lose or add any.
        ASSERT_TRUE(n.bignum_to_mpint(mp));
        LumvekBignum copy;
        ASSERT_TRUE(copy.bignum_from_mpint(mp));
        LumvekBignum copy2;
        ASSERT_TRUE(copy2.copyFrom(copy));
        DataBuffer again;
        ASSERT_TRUE(copy2.bignum_to_bytes(again));
        EXPECT_EQ(hexOf(again), hexOf(minimal));
    }
    LumvekBignum empty;
    DataBuffer out;
    // An unset number is not the same as zero: zero formats successfully as no bytes, whereas this
    // call has to fail.
    EXPECT_FALSE(empty.ssh2_mpint_fmt(out));
}

}  // namespace
