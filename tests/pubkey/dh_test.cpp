/*
 * Checks Diffie-Hellman group setup and key agreement against recorded primes, python and openssl.
 * An agreement runs in a fixed order: a group is chosen, create_E makes the private m_x and the
 * public m_e, and find_K turns the peer's public value into m_K. The last test gives find_K values
 * outside the usable range and replacePG parameters that cannot work.
 */
#include <gtest/gtest.h>

#include "../support/ToolRunner.h"
#include "PubkeyTestUtil.h"
#include "core/LogBase.h"
#include "pubkey/LumvekDh.h"

using namespace pktest;

namespace {

std::string hexOf(const DataBuffer& d) { return hex(d.getData2(), d.getSize()); }

// toupper is undefined for a negative char, so each one goes through unsigned char first.
std::string upper(std::string s) {
    for (char& c : s) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    return s;
}

}  // namespace

TEST(Dh, OakleyGroupsAreThePublishedPrimes) {
    LogNull log;
    const std::vector<Record> recs = loadRecords("dh_rfc3526.txt");
    ASSERT_EQ(recs.size(), 3u);
    for (const Record& r : recs) {
        LumvekDh dh;
        ASSERT_TRUE(dh.useOakleyGroup(std::stoi(r.at("Group")), log));
        EXPECT_EQ(upper(hexOf(dh.m_p)), r.at("P")) << r.at("Group");
        EXPECT_EQ(hexOf(dh.m_g), "02");
    }
    // Group 2 is RFC 2409's 1024-bit prime.
    LumvekDh g2;
    ASSERT_TRUE(g2.useOakleyGroup(2, log));
    EXPECT_EQ(g2.m_p.getSize(), 128u);
    // 128 bytes make 256 hex digits, so offset 224 leaves the last 32 digits, the low 16 bytes of
    // the prime.
    EXPECT_EQ(upper(hexOf(g2.m_p)).substr(224), "49286651ECE65381FFFFFFFFFFFFFFFF");
    LumvekDh none;
    EXPECT_FALSE(none.useOakleyGroup(5, log));
}

// Agreement on group 14 with python3's cryptography and with openssl
// pkeyutl -derive, whose keys python writes and reads as PEM.
TEST(Dh, AgreesWithPythonAndOpenssl) {
    LogNull log;
    LumvekDh dh;
    ASSERT_TRUE(dh.useOakleyGroup(14, log));
    ASSERT_TRUE(dh.create_E(256, log));
    EXPECT_LE(dh.m_x.getSize(), 32u);
    TempDir dir;
    // The script makes its own key in the same group (its generator 2 equals m_g), saves the two
    // PEM files openssl reads below, and prints its public value and then the shared secret, one
    // per line.
    const std::string out = runPython(
        "from cryptography.hazmat.primitives.asymmetric import dh\n"
        "from cryptography.hazmat.primitives import serialization as s\n"
        "p=int('" +
        hexOf(dh.m_p) +
        "',16)\n"
        "pn=dh.DHParameterNumbers(p,2)\n"
        "k=pn.parameters().generate_private_key()\n"
        "ours=dh.DHPublicNumbers(int('" +
        hexOf(dh.m_e) +
        "',16),pn).public_key()\n"
        "open('" +
        dir.file("ours.pem") +
        "','wb').write(ours.public_bytes(s.Encoding.PEM,s.PublicFormat.SubjectPublicKeyInfo))\n"
        "open('" +
        dir.file("theirs.pem") +
        "','wb').write(k.private_bytes(s.Encoding.PEM,s.PrivateFormat.PKCS8,s.NoEncryption()))\n"
        "print('%x'%k.public_key().public_numbers().y)\n"
        "print(k.exchange(ours).hex())\n");
    std::istringstream in(out);
    std::string peer, shared;
    std::getline(in, peer);
    std::getline(in, shared);
    ASSERT_FALSE(peer.empty());
    ASSERT_TRUE(dh.find_K(db(peer), log));
    // Compared as numbers: leading zeros differ between the forms.
    auto stripped = [](const std::string& h) { return h.substr(h.find_first_not_of('0')); };
    EXPECT_EQ(stripped(hexOf(dh.m_K)), stripped(shared));
    const std::string derived = toolOutput("openssl pkeyutl -derive -inkey " + dir.file("theirs.pem") + " -peerkey " +
                                           dir.file("ours.pem") + " | od -An -tx1 | tr -d ' \\n'");
    EXPECT_EQ(stripped(derived), stripped(hexOf(dh.m_K)));
}

TEST(Dh, PeerValuesOutOfRangeFail) {
    LogNull log;
    LumvekDh dh;
    ASSERT_TRUE(dh.useOakleyGroup(2, log));
    ASSERT_TRUE(dh.create_E(160, log));
    DataBuffer pm1;
    pm1.append(dh.m_p);
    // p is odd, so taking 1 from its last byte gives p - 1 without a borrow.
    pm1.getData2()[pm1.getSize() - 1] -= 1;
    // Peer values 0, 1 and p - 1 would fix the secret at 0, 1 or plus or minus 1 whatever the
    // exponent; p and 2^1024 + p are not below p.
    const DataBuffer cases[] = {db("00"), db("01"), pm1, dh.m_p, db("01" + hexOf(dh.m_p))};
    for (const DataBuffer& f : cases) EXPECT_FALSE(dh.find_K(f, log)) << hexOf(f);
    // The refusals above must leave the private exponent usable, and 2 is the smallest value
    // accepted.
    EXPECT_TRUE(dh.find_K(db("02"), log));

    LumvekDh bad;
    EXPECT_FALSE(bad.replacePG(db("10"), db("02"), log));  // even p
    EXPECT_FALSE(bad.replacePG(dh.m_p, db("01"), log));    // g = 1
    EXPECT_FALSE(bad.create_E(0, log));
    EXPECT_FALSE(bad.create_E(60001, log));
}
