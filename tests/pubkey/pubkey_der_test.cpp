/*
 * Passes keys, ciphertexts and signatures between the library and outside tools, the openssl
 * command line and python's cryptography package. Files in a TempDir carry the data: one side
 * writes DER or PEM, and the other loads, decrypts or verifies it. The signature test also edits
 * the bytes of a good signature to show which encodings are turned down. The Diffie-Hellman test
 * needs no tool and compares the secrets that two local parties reach.
 */
#include <gtest/gtest.h>

#include "../support/ToolRunner.h"
#include "PubkeyTestUtil.h"
#include "core/StringBuffer.h"
#include "crypto/Hash.h"
#include "crypto/prng.h"
#include "core/LogBase.h"
#include "pubkey/Dsa.h"
#include "pubkey/EccKey.h"
#include "pubkey/LumvekBignum.h"
#include "pubkey/LumvekDh.h"
#include "pubkey/Rsa2.h"

using namespace pktest;

namespace {

// The size is passed along with the pointer because DER can hold zero bytes, where a C-string copy
// would stop.
DataBuffer fileBytes(const TempDir& dir, const std::string& name) {
    const std::string s = dir.read(name);
    DataBuffer d;
    d.append(s.data(), static_cast<uint32_t>(s.size()));
    return d;
}

std::string str(const DataBuffer& d) { return std::string(reinterpret_cast<const char*>(d.getData2()), d.getSize()); }

}  // namespace

// Every RSA DER layout openssl writes loads to the same key, and the
// DER-keyed encryption calls interoperate with openssl pkeyutl.
TEST(PubkeyDer, RsaKeyFormsAndSimpleEncryption) {
    LogNull log;
    TempDir dir;
    const std::string key = dir.file("key.pem");
    // One key is written in four layouts, PKCS#8 and PKCS#1 private, SubjectPublicKeyInfo and
    // PKCS#1 public, so the moduli can be compared. The && chain makes the status nonzero if a
    // step fails.
    ASSERT_EQ(
        runTool("openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out " + key +
                " 2>/dev/null && "
                "openssl pkey -in " +
                key + " -outform DER -out " + dir.file("p8.der") +
                " && "
                "openssl rsa -in " +
                key + " -traditional -outform DER -out " + dir.file("p1.der") + " 2>/dev/null && openssl pkey -in " +
                key + " -pubout -outform DER -out " + dir.file("spki.der") + " && openssl rsa -in " + key +
                " -RSAPublicKey_out -outform DER -out " + dir.file("p1pub.der") + " 2>/dev/null")
            .status,
        0);
    DataBuffer modulus;
    const std::pair<const char*, bool> forms[] = {
        {"p8.der", true}, {"p1.der", true}, {"spki.der", false}, {"p1pub.der", false}};
    for (const auto& [f, isPrivate] : forms) {
        rsa_key k;
        ASSERT_TRUE(k.loadRsaDer(fileBytes(dir, f), log)) << f;
        EXPECT_EQ(k.isPrivate(), isPrivate) << f;
        DataBuffer n;
        LumvekMp::mpint_to_db(k.n, n);
        if (modulus.empty()) modulus.append(n);
        EXPECT_TRUE(n.equals(modulus)) << f;
        EXPECT_EQ(k.get_ModulusBitLen(), 2048u);
    }
    rsa_key bad;
    // Only 11 hex digits follow 30 06, short of the six content bytes which that length promises.
    EXPECT_FALSE(bad.loadRsaDer(db("300602010102010"), log));

    const std::string secret = "simple secret";
    DataBuffer in, ct;
    in.append(secret.data(), static_cast<uint32_t>(secret.size()));
    ASSERT_TRUE(
        Rsa2::simpleRsaEncrypt(fileBytes(dir, "spki.der"), _lvHash::kSha256, _lvHash::kSha256, false, in, ct, log));
    dir.write("ct.bin", str(ct));
    // The OAEP digest of openssl defaults to SHA-1, so SHA-256 is named for both the label hash
    // and the mask function, to match the encrypting call.
    EXPECT_EQ(toolOutput("openssl pkeyutl -decrypt -inkey " + key + " -in " + dir.file("ct.bin") +
                         " -pkeyopt rsa_padding_mode:oaep -pkeyopt rsa_oaep_md:sha256 -pkeyopt rsa_mgf1_md:sha256"),
              secret);
    dir.write("plain.bin", secret);
    ASSERT_EQ(runTool("openssl pkeyutl -encrypt -pubin -inkey " + dir.file("spki.der") + " -keyform DER -in " +
                      dir.file("plain.bin") + " -out " + dir.file("oct.bin") + " -pkeyopt rsa_padding_mode:pkcs1")
                  .status,
              0);
    DataBuffer plain;
    ASSERT_TRUE(Rsa2::simpleRsaDecrypt(fileBytes(dir, "p1.der"), false, 0, 0, nullptr, 0, fileBytes(dir, "oct.bin"),
                                       plain, log));
    EXPECT_EQ(str(plain), secret);
    DataBuffer none;
    // The public form loads as a key but has no private exponent, so the same ciphertext must be
    // refused.
    EXPECT_FALSE(Rsa2::simpleRsaDecrypt(fileBytes(dir, "spki.der"), false, 0, 0, nullptr, 0, fileBytes(dir, "oct.bin"),
                                        none, log));
}

// DER ECDSA and DSA signatures straight through openssl dgst both ways,
// and the DER forms a strict reader must refuse.
TEST(PubkeyDer, DerSignaturesWithOpensslDgst) {
    LogNull log;
    _lvPrngR250 prng;
    TempDir dir;
    const std::string msg = "der signed message";
    dir.write("msg.txt", msg);
    unsigned char h[32];
    // Our calls take the finished digest while openssl dgst hashes msg.txt itself, so both must
    // start from the same bytes.
    _lvHash::doHash(msg.data(), static_cast<unsigned>(msg.size()), _lvHash::kSha256, h);

    _lvEccKey ec;
    StringBuffer name("P-256");
    ASSERT_TRUE(ec.generateNewKey(name, prng, log));
    DataBuffer point, der;
    ASSERT_TRUE(ec.exportEccPoint(point, log));
    runPython(
        "from cryptography.hazmat.primitives.asymmetric import ec\n"
        "from cryptography.hazmat.primitives import serialization as s\n"
        "p=ec.EllipticCurvePublicKey.from_encoded_point(ec.SECP256R1(),bytes.fromhex('" +
        hex(point.getData2(), point.getSize()) +
        "'))\n"
        "open('" +
        dir.file("ec.pem") + "','wb').write(p.public_bytes(s.Encoding.PEM,s.PublicFormat.SubjectPublicKeyInfo))\n");
    ASSERT_TRUE(ec.eccSignHash(h, 32, prng, true, der, log));
    dir.write("ec.sig", str(der));
    EXPECT_EQ(runTool("openssl dgst -sha256 -verify " + dir.file("ec.pem") + " -signature " + dir.file("ec.sig") + " " +
                      dir.file("msg.txt") + " >/dev/null")
                  .status,
              0);
    bool valid = false;
    ASSERT_TRUE(ec.eccVerifyHash(der.getData2(), der.getSize(), false, h, 32, valid, log, 0));
    EXPECT_TRUE(valid) << "DER recognised without the flag";

    // The TLS re-encoding of a raw signature equals the DER of the same r, s.
    DataBuffer raw, wrapped;
    ASSERT_TRUE(ec.eccSignHash(h, 32, prng, false, raw, log));
    ASSERT_TRUE(_lvEccKey::eccWrapSigAsn_forTls(raw.getData2(), raw.getSize(), wrapped, log));
    // Verification is the check here, not a byte comparison with der: the two signatures come from
    // separate signing calls, so their r and s may differ.
    ASSERT_TRUE(ec.eccVerifyHash(wrapped.getData2(), wrapped.getSize(), true, h, 32, valid, log, 0));
    EXPECT_TRUE(valid);

    // Non-minimal length, a padded INTEGER, a negative INTEGER, trailing
    // bytes and a third INTEGER.
    const Bytes d = Bytes(der.getData2(), der.getData2() + der.getSize());
    const Bytes r(d.begin() + 4, d.begin() + 4 + d[3]);
    // In d, byte 1 is the sequence length, byte 3 the length of r, and r starts at byte 4. For
    // P-256 the content is at most 2 * (2 + 33) = 70 bytes, so a one-byte length is enough and the
    // 0x81 form is longer than DER allows.
    Bytes longLen = {0x30, 0x81, d[1]};
    longLen.insert(longLen.end(), d.begin() + 2, d.end());
    // Both lengths grow by one for the extra zero: 30 46 02 21 becomes 30 47 02 22 00.
    Bytes padded = {0x30, static_cast<unsigned char>(d[1] + 1), 0x02, static_cast<unsigned char>(d[3] + 1), 0x00};
    padded.insert(padded.end(), d.begin() + 4, d.end());
    Bytes trailing = d;
    trailing.push_back(0);
    Bytes third = d;
    // The length grows by the three bytes of 02 01 01, so the third number lies inside the
    // sequence; in trailing the length is left alone and the extra byte lies outside.
    third[1] = static_cast<unsigned char>(third[1] + 3);
    third.insert(third.end(), {0x02, 0x01, 0x01});
    // 0x81 has its top bit set, so as a DER INTEGER it is -127; +129 would be 00 81.
    Bytes negative = {0x30, 0x06, 0x02, 0x01, 0x81, 0x02, 0x01, 0x01};
    for (const Bytes* bad : {&longLen, &padded, &trailing, &third, &negative}) {
        // A malformed signature is a verdict, not a failed call: the return value is true and
        // valid says no. Starting from true catches a reader that leaves valid untouched.
        valid = true;
        EXPECT_TRUE(ec.eccVerifyHash(bad->data(), static_cast<unsigned>(bad->size()), true, h, 32, valid, log, 0));
        EXPECT_FALSE(valid);
    }

    // DSA, 2048/256: openssl signs, we verify; we sign, openssl verifies.
    const std::string nums = runPython(
        "from cryptography.hazmat.primitives.asymmetric import dsa\n"
        "from cryptography.hazmat.primitives import serialization as s\n"
        "k=dsa.generate_private_key(2048)\n"
        "open('" +
        dir.file("dsa.pem") +
        "','wb').write(k.private_bytes(s.Encoding.PEM,s.PrivateFormat.PKCS8,s.NoEncryption()))\n"
        "open('" +
        dir.file("dsapub.pem") +
        "','wb').write(k.public_key().public_bytes(s.Encoding.PEM,s.PublicFormat.SubjectPublicKeyInfo))\n"
        "n=k.private_numbers(); pn=n.public_numbers.parameter_numbers\n"
        "for v in (pn.p,pn.q,pn.g,n.public_numbers.y,n.x): print('%x'%v)\n");
    std::istringstream in(nums);
    std::string f[5];
    // The script prints p, q, g, y and x in that order, the same order in which setKey is given
    // them.
    for (std::string& v : f) std::getline(in, v);
    dsa_key key;
    ASSERT_TRUE(key.setKey(db(f[0]), db(f[1]), db(f[2]), db(f[3]), db(f[4]), log));
    DataBuffer dsaSig;
    ASSERT_TRUE(_lvDsa::sign_hash(h, 32, key, dsaSig, log));
    dir.write("dsa.sig", str(dsaSig));
    EXPECT_EQ(runTool("openssl dgst -sha256 -verify " + dir.file("dsapub.pem") + " -signature " + dir.file("dsa.sig") +
                      " " + dir.file("msg.txt") + " >/dev/null")
                  .status,
              0);
    ASSERT_EQ(runTool("openssl dgst -sha256 -sign " + dir.file("dsa.pem") + " -out " + dir.file("odsa.sig") + " " +
                      dir.file("msg.txt"))
                  .status,
              0);
    const DataBuffer theirs = fileBytes(dir, "odsa.sig");
    ASSERT_TRUE(_lvDsa::verify_hash(theirs.getData2(), theirs.getSize(), h, 32, key, valid, log));
    EXPECT_TRUE(valid);
    // As with ECDSA, the call returns true and the refusal comes through valid, which still holds
    // true from the check above.
    ASSERT_TRUE(_lvDsa::verify_hash(padded.data(), static_cast<unsigned>(padded.size()), h, 32, key, valid, log));
    EXPECT_FALSE(valid);
}

TEST(PubkeyDer, DhTakesTheBignumForm) {
    LogNull log;
    LumvekDh a, b;
    ASSERT_TRUE(a.useOakleyGroup(14, log) && b.useOakleyGroup(14, log));
    ASSERT_TRUE(a.create_E(256, log) && b.create_E(256, log));
    LumvekBignum fa, fb;
    ASSERT_TRUE(fa.bignum_from_bytes(a.m_e.getData2(), a.m_e.getSize()));
    ASSERT_TRUE(fb.bignum_from_bytes(b.m_e.getData2(), b.m_e.getSize()));
    // Each side needs its own create_E first and then the other side's public value, so a takes fb
    // and b takes fa. With the same group on both sides the two secrets are the same power of the
    // generator.
    ASSERT_TRUE(a.find_K(fb, log));
    ASSERT_TRUE(b.find_K(fa, log));
    EXPECT_TRUE(a.m_K.equals(b.m_K));
}
