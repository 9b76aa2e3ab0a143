/*
 * Checks Ed25519 key derivation, signing and verification against published vectors, then against
 * altered signatures and keys. loadSignInput turns the corpus file into hex records, which join
 * two vectors written out here and go through the same loop. Ed25519 signatures are deterministic,
 * so they are compared byte for byte. Two signing calls are covered: ed25519_sign_2 writes only
 * the signature and takes seed and public key separately, while ed25519_sign takes them joined and
 * writes the signature followed by the message.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>

#include "PubkeyTestUtil.h"
#include "core/LogBase.h"
#include "pubkey/Ed25519.h"

using namespace pktest;

namespace {

// One vector as hex text: 64 digits each for seed and public key, 128 for the signature, and a
// message of any length, including none.
struct SignCase {
    std::string seed, pub, msg, sig;
};

// Lines of the form seed||pub : pub : msg : sig||msg : (sign.input).
std::vector<SignCase> loadSignInput() {
    std::vector<SignCase> cases;
    std::istringstream in(readData("ed25519_sign.input"));
    std::string line;
    while (std::getline(in, line)) {
        std::vector<std::string> f;
        std::istringstream ls(line);
        std::string part;
        while (std::getline(ls, part, ':')) f.push_back(part);
        // An empty message still yields a field of its own, so the positions hold: \"a:b::c:\"
        // splits into a, b, an empty text and c. Lines with fewer than four fields, such as blank
        // ones, are skipped.
        if (f.size() < 4) continue;
        // The first field is seed and public key joined, and the fourth is signature and message
        // joined. Cutting at 64 and 128 digits keeps just the 32-byte seed and the 64-byte
        // signature.
        cases.push_back({f[0].substr(0, 64), f[1], f[2], f[3].substr(0, 128)});
    }
    return cases;
}

}  // namespace

// RFC 8032 section 7.1 tests 1 and 2, then the sign.input corpus.
TEST(Ed25519, SignsAndVerifiesPublishedVectors) {
    std::vector<SignCase> cases = {
        {"9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60",
         "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a", "",
         "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9b46bd25bf5f0595bb"
         "e24655141438e7a100b"},
        {"4ccd089b28ff96da9db6c346ec114e0f5b8a319f35aba624da8cf6ed4fb8a6fb",
         "3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c", "72",
         "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da085ac1e43e15996e458f3613d0f11d8c387b2eaeb4302"
         "aeeb00d291612bb0c00"},
    };
    const std::vector<SignCase> corpus = loadSignInput();
    // Makes a missing or shortened corpus fail, since the two vectors above would pass without it.
    EXPECT_GE(corpus.size(), 64u);
    cases.insert(cases.end(), corpus.begin(), corpus.end());
    LogNull log;
    DataBuffer scratch;
    for (const SignCase& c : cases) {
        const Bytes seed = unhex(c.seed), msg = unhex(c.msg), pub = unhex(c.pub);
        unsigned char p[32], sig[64];
        _lvSignEd25519::ed25519_public_key(p, seed.data());
        EXPECT_EQ(hex(p, 32), c.pub);
        // The signer receives the published public key rather than p, so an error in derivation
        // and one in signing show up separately. scratch is reused from call to call, which means
        // that leftovers of an earlier message must not influence the next one.
        ASSERT_TRUE(_lvSignEd25519::ed25519_sign_2(sig, msg.data(), static_cast<unsigned>(msg.size()), seed.data(),
                                                   pub.data(), scratch, false));
        EXPECT_EQ(hex(sig, 64), c.sig) << c.msg;
        EXPECT_TRUE(_lvSignEd25519::ed25519_verify_signature(sig, msg.data(), static_cast<unsigned>(msg.size()),
                                                             pub.data(), scratch, false, log));
    }
}

// Uses the second vector from the test above, whose message is the single byte 0x72. Its signature
// begins with the eight bytes compared below.
TEST(Ed25519, SignedMessageLayoutAndWrongPublicKey) {
    const Bytes seed = unhex("4ccd089b28ff96da9db6c346ec114e0f5b8a319f35aba624da8cf6ed4fb8a6fb");
    const Bytes pub = unhex("3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c");
    // ed25519_sign expects 64 bytes of key material, the seed first and the public key after it.
    Bytes sk = seed;
    sk.insert(sk.end(), pub.begin(), pub.end());
    // 64 bytes of signature and one byte of message, so out[64] is the message itself.
    unsigned char out[65];
    unsigned outLen = 0;
    const unsigned char msg = 0x72;
    ASSERT_TRUE(_lvSignEd25519::ed25519_sign(out, &outLen, &msg, 1, sk.data()));
    EXPECT_EQ(outLen, 65u);
    EXPECT_EQ(out[64], 0x72);
    EXPECT_EQ(hex(out, 8), "92a009a9f0d4cab8");

    // Signing under a public key that is not the seed's would leak the seed.
    Bytes other = pub;
    // The nonce depends on the seed and message only, while the challenge also hashes the public
    // key. Two signatures made with different public keys would share the nonce, and the
    // difference of their S values divided by that of the challenges would give the secret scalar.
    // The call therefore has to refuse.
    other[0] ^= 1;
    unsigned char sig[64];
    DataBuffer scratch;
    EXPECT_FALSE(_lvSignEd25519::ed25519_sign_2(sig, &msg, 1, seed.data(), other.data(), scratch, false));
}

// Starts from a signature that verifies, for the empty message, and changes one thing at a time:
// S, R, the message and finally the public key.
TEST(Ed25519, HostileSignaturesAndKeysFail) {
    LogNull log;
    DataBuffer scratch;
    const Bytes pub = unhex("d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a");
    const Bytes good = unhex(
        "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9b46bd25bf5f0595bbe24655141438e7a100b");
    // The control case; it also shows that a null message pointer is accepted together with length
    // 0.
    ASSERT_TRUE(_lvSignEd25519::ed25519_verify_signature(good.data(), nullptr, 0, pub.data(), scratch, false, log));

    // S + L: the same point equation holds, so only the S < L check stops it.
    Bytes plusL = good;
    static const unsigned char kL[32] = {0xed, 0xd3, 0xf5, 0x5c, 0x1a, 0x63, 0x12, 0x58, 0xd6, 0x9c, 0xf7,
                                         0xa2, 0xde, 0xf9, 0xde, 0x14, 0,    0,    0,    0,    0,    0,
                                         0,    0,    0,    0,    0,    0,    0,    0,    0,    0x10};
    unsigned carry = 0;
    // Adds two little-endian numbers from the lowest byte up; S is the second half of the
    // signature, hence the offset 32. The first step is 0x5f + 0xed = 0x14c, which stores 0x4c and
    // carries 1. S is below L, so the sum still fits in 32 bytes and no carry is lost at the end.
    for (int i = 0; i < 32; ++i) {
        const unsigned s = plusL[32 + i] + kL[i] + carry;
        plusL[32 + i] = static_cast<unsigned char>(s);
        carry = s >> 8;
    }
    EXPECT_FALSE(_lvSignEd25519::ed25519_verify_signature(plusL.data(), nullptr, 0, pub.data(), scratch, false, log));

    Bytes flipped = good;
    // Byte 10 lies in the first half, so this changes R and leaves S in range.
    flipped[10] ^= 0x01;
    EXPECT_FALSE(_lvSignEd25519::ed25519_verify_signature(flipped.data(), nullptr, 0, pub.data(), scratch, false, log));
    const unsigned char one = 1;
    EXPECT_FALSE(_lvSignEd25519::ed25519_verify_signature(good.data(), &one, 1, pub.data(), scratch, false, log));
    // Public keys: y = p (non-canonical), x = 0 with the sign bit, and a y
    // with no point.
    const char* badKeys[] = {"edffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f",
                             "0100000000000000000000000000000000000000000000000000000000000080",
                             "0200000000000000000000000000000000000000000000000000000000000000"};
    // A public key is y in little-endian order, with the sign of x in the top bit of the last
    // byte. When x is 0 there is no second root to choose, so that bit must be clear.
    for (const char* k : badKeys)
        EXPECT_FALSE(
            _lvSignEd25519::ed25519_verify_signature(good.data(), nullptr, 0, unhex(k).data(), scratch, false, log))
            << k;
}
