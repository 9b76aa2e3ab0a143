/*
 * Checks TLS 1.3 signature verification with signatures made by the openssl tool. openssl signs a
 * content file, the matching public key is loaded from PEM, and verifyTls13Signature gets the
 * content itself, not its hash. Its return value tells whether the check could be made, and valid
 * tells whether the signature holds, so the tests look at both. The second test varies the PSS
 * salt length and compares the strict TLS rule with the general check in Rsa2.
 */
#include <gtest/gtest.h>

#include "KeysTestUtil.h"
#include "crypto/Hash.h"
#include "keys/PublicKey.h"
#include "core/LogBase.h"
#include "pubkey/Rsa2.h"

using namespace keytest;

// TLS 1.3 signatures made by openssl (RSA-PSS with the hash-length salt,
// PKCS#1 v1.5, ECDSA) verify; a changed content does not; other key types
// fail the call.
TEST(TlsSignatures, OpensslSignaturesVerify) {
    TempDir dir;
    ASSERT_TRUE(sh("openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out " + dir.file("rsa.pem")));
    ASSERT_TRUE(sh("openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out " + dir.file("ec.pem")));
    ASSERT_TRUE(sh("openssl genpkey -algorithm ED25519 -out " + dir.file("ed.pem")));
    // This is the layout TLS 1.3 signs: 64 spaces, the context string, a zero byte and the
    // transcript hash, here 32 letters. The zero byte is added as a string of its own because a
    // literal would end at it.
    const std::string content =
        std::string(64, ' ') + "TLS 1.3, server CertificateVerify" + std::string(1, '\0') + std::string(32, 'h');
    dir.write("content", content);
    // PSS goes with kind 3, while kind 1 serves both PKCS#1 v1.5 and ECDSA, so there the key type
    // makes the difference.
    struct {
        const char* key;
        const char* opts;
        int kind;
    } cases[] = {
        {"rsa", "-sigopt rsa_padding_mode:pss -sigopt rsa_pss_saltlen:digest", 3}, {"rsa", "", 1}, {"ec", "", 1}};
    LogNull log;
    for (auto& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " " + c.opts);
        const std::string sig = toolOutput("openssl dgst -sha256 " + std::string(c.opts) + " -sign " +
                                           dir.file(std::string(c.key) + ".pem") + " " + dir.file("content"));
        _lvPublicKey key;
        XString pem;
        setX(pem, toolOutput("openssl pkey -pubout -in " + dir.file(std::string(c.key) + ".pem")));
        ASSERT_TRUE(key.loadPem(false, pem, log));
        bool valid = false;
        ASSERT_TRUE(key.verifyTls13Signature(c.kind, _lvHash::kSha256, db(content), db(sig), valid, log));
        EXPECT_TRUE(valid);
        // A signature that does not match is not a failed call: it returns true and sets valid to
        // false.
        ASSERT_TRUE(key.verifyTls13Signature(c.kind, _lvHash::kSha256, db(content + "x"), db(sig), valid, log));
        EXPECT_FALSE(valid);
    }
    _lvPublicKey ed;
    XString pem;
    setX(pem, dir.read("ed.pem"));
    ASSERT_TRUE(ed.loadPem(true, pem, log));
    // Starts as true, so the check below shows that a failed call clears it.
    bool valid = true;
    EXPECT_FALSE(ed.verifyTls13Signature(1, _lvHash::kSha256, db(content), db("sig"), valid, log));
    EXPECT_FALSE(valid);

    // DigestInfo from openssl's PKCS#1 v1.5 signature, recovered raw.
    const std::string raw = toolOutput("openssl dgst -sha256 -sign " + dir.file("rsa.pem") + " " + dir.file("content") +
                                       " | openssl pkeyutl -verifyrecover -inkey " + dir.file("rsa.pem"));
    DataBuffer digest;
    // For SHA-256 the DigestInfo is a 19-byte DER prefix and the 32-byte hash, 51 bytes in all;
    // only the hash should come out.
    ASSERT_TRUE(_lvPublicKey::unpackCertVerifyAsn(db(raw), digest, log));
    unsigned char h[32];
    _lvHash::doHash(content.data(), unsigned(content.size()), _lvHash::kSha256, h);
    EXPECT_TRUE(str(digest) == std::string(reinterpret_cast<char*>(h), 32));
    // With the last byte gone, the DER lengths promise more than the data holds.
    EXPECT_FALSE(_lvPublicKey::unpackCertVerifyAsn(db(raw.substr(0, raw.size() - 1)), digest, log));
}

// RSA-PSS in TLS 1.3 takes the hash-length salt only: openssl's salt of 0
// and of the largest length are refused there, and still verify as PSS in
// general. A signature sent in reversed byte order is refused too.
TEST(TlsSignatures, PssSaltMustBeTheHashLength) {
    TempDir dir;
    ASSERT_TRUE(sh("openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out " + dir.file("rsa.pem")));
    const std::string content = std::string(64, ' ') + "TLS 1.3, server CertificateVerify" + std::string(1, '\0');
    dir.write("content", content);
    LogNull log;
    _lvPublicKey key;
    XString pem;
    setX(pem, toolOutput("openssl pkey -pubout -in " + dir.file("rsa.pem")));
    ASSERT_TRUE(key.loadPem(false, pem, log));
    unsigned char h[32];
    _lvHash::doHash(content.data(), unsigned(content.size()), _lvHash::kSha256, h);
    // "digest" and "32" mean the same salt length with SHA-256. For a 2048-bit key "max" is 256 -
    // 32 - 2 = 222 bytes.
    struct {
        const char* saltLen;
        bool tls13;
    } cases[] = {{"digest", true}, {"32", true}, {"0", false}, {"max", false}, {"20", false}};
    for (auto& c : cases) {
        SCOPED_TRACE(c.saltLen);
        const std::string sig = toolOutput(
            "openssl dgst -sha256 -sigopt rsa_padding_mode:pss -sigopt rsa_pss_saltlen:" + std::string(c.saltLen) +
            " -sign " + dir.file("rsa.pem") + " " + dir.file("content"));
        ASSERT_EQ(sig.size(), 256u);
        // Starts as the opposite of the expected result, so the comparison passes only if the call
        // has set it.
        bool valid = !c.tls13;
        ASSERT_TRUE(key.verifyTls13Signature(3, _lvHash::kSha256, db(content), db(sig), valid, log));
        EXPECT_EQ(valid, c.tls13);
        // The general check takes the finished hash h and has to accept all five salt lengths,
        // which shows that the refusals above come from the salt rule and not from a bad
        // signature.
        EXPECT_TRUE(Rsa2::verifyRsaPss(reinterpret_cast<const unsigned char*>(sig.data()), unsigned(sig.size()), h, 32,
                                       _lvHash::kSha256, _lvHash::kSha256, *key.getRsaKey_careful(), log));
        if (c.tls13) {
            // Tried only where the signature was accepted as sent, so the byte order is the one
            // thing that can make it fail.
            const std::string reversed(sig.rbegin(), sig.rend());
            ASSERT_TRUE(key.verifyTls13Signature(3, _lvHash::kSha256, db(content), db(reversed), valid, log));
            EXPECT_FALSE(valid);
        }
    }
}
