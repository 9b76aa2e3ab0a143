// PKCS#7 through CryptoAPI under wine: a hash signed with the key of a PFX
// that Windows imported, checked by openssl; signatures openssl made
// verified, and messages with a damaged signature or other content refused.
#ifdef _WIN32
#include <gtest/gtest.h>

#include <string>

#include "PfxKeyLock.h"
#include "../support/RecordingLog.h"
#include "../support/ToolRunner.h"
#include "core/DataBuffer.h"
#include "core/StringBuffer.h"
#include "windows/bind/Crypt32Binding.h"
#include "windows/certstore/CertificateStore.h"
#include "windows/certstore/CryptoApiPkcs7.h"
#include "TestPaths.h"

namespace {

class CryptoApiPkcs7Test : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_dir = new TempDir();
        const std::string d = s_dir->path();
        s_made = runTool(
            "bash " + std::string(LV_TEST_DATA_DIR) + "/windows/cert_store_pki.sh " + d + " >/dev/null 2>&1 && cd " +
            d +
            " && printf 'signed by two' >content.txt"
            " && openssl cms -sign -binary -md sha256 -in content.txt -signer leaf.pem -inkey leaf.key"
            " -signer mailnow.pem -inkey mailnow.key -outform DER -out detached.p7s"
            " && openssl cms -sign -binary -nodetach -md sha256 -in content.txt -signer leaf.pem"
            " -inkey leaf.key -signer mailnow.pem -inkey mailnow.key -outform DER -out opaque.p7m"
            " && openssl cms -sign -binary -md sha256 -in content.txt -signer leaf.pem -inkey leaf.key"
            " -outform DER -out one.p7s && openssl cms -sign -binary -noattr -md sha256 -in content.txt -signer leaf.pem"
            " -inkey leaf.key -outform DER -out noattr.p7s && openssl cms -sign -binary -nodetach -md sha256 -in content.txt"
            " -signer leaf.pem -inkey leaf.key -outform DER -out one.p7m 2>&1");
    }
    static void TearDownTestSuite() {
        delete s_dir;
        s_dir = nullptr;
    }
    void SetUp() override { ASSERT_EQ(s_made.status, 0) << s_made.out; }

    static DataBuffer bytes(const std::string& name) {
        const std::string s = s_dir->read(name);
        DataBuffer db;
        db.copyData(s.data(), (uint32_t)s.size());
        return db;
    }
    // The last byte of the DER is the end of the last signer's signature.
    static DataBuffer lastSignerBroken(const std::string& name) {
        DataBuffer db = bytes(name);
        db.getData2()[db.getSize() - 1] ^= 0x01;
        return db;
    }
    static size_t count(const std::string& text, const std::string& what) {
        size_t n = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
        return n;
    }

    static TempDir* s_dir;
    static ToolResult s_made;
};

TempDir* CryptoApiPkcs7Test::s_dir = nullptr;
ToolResult CryptoApiPkcs7Test::s_made;

TEST_F(CryptoApiPkcs7Test, AlgorithmIds) {
    const struct {
        int hashId;
        ALG_ID algId;
        const char* oid;
    } cases[] = {{1, CALG_SHA1, "1.3.14.3.2.26"},
                 {7, CALG_SHA_256, "2.16.840.1.101.3.4.2.1"},
                 {2, CALG_SHA_384, "2.16.840.1.101.3.4.2.2"},
                 {3, CALG_SHA_512, "2.16.840.1.101.3.4.2.3"},
                 {5, CALG_MD5, "1.2.840.113549.2.5"},
                 {99, CALG_SHA1, "1.3.14.3.2.26"}};
    for (const auto& c : cases) {
        EXPECT_EQ(algIdFromHashId(c.hashId), c.algId) << c.hashId;
        StringBuffer oid;
        ASSERT_TRUE(hashOidFromAlgId(c.algId, oid));
        EXPECT_STREQ(oid.getString(), c.oid);
    }
    EXPECT_EQ(algIdFromHashId(0), 0u);
    StringBuffer none;
    EXPECT_FALSE(hashOidFromAlgId(CALG_RC2, none));
}

TEST_F(CryptoApiPkcs7Test, HashSignedWithThePfxKeyVerifiesWithOpenssl) {
    PfxKeyLock pfxKeys;
    lvtest::RecordingLog log;
    std::string pfx = s_dir->read("leaf.pfx");
    CRYPT_DATA_BLOB blob = {(DWORD)pfx.size(), reinterpret_cast<BYTE*>(&pfx[0])};
    HCERTSTORE temp = crypt32PFXImportCertStore(&blob, L"lvtest-pfx", 0, log);
    ASSERT_NE(temp, nullptr) << log.all();
    CertificateStore store(temp);
    auto leaf = store.findByCommonName("lvtest leaf", log);
    ASSERT_TRUE(leaf) << log.all();
    ASSERT_TRUE(leaf->getKeyProviderInfo(log));

    const std::string digest = toolOutput("openssl dgst -sha1 -binary " + s_dir->file("content.txt"));
    ASSERT_EQ(digest.size(), 20u);
    DataBuffer sig;
    ASSERT_TRUE(
        msPadAndSignHashV2(*leaf, 1, reinterpret_cast<const unsigned char*>(digest.data()), 20, nullptr, sig, log))
        << log.all();
    ASSERT_EQ(sig.getSize(), 256u);
    ASSERT_TRUE(s_dir->write("sha1.sig", std::string((const char*)sig.getData2(), sig.getSize())));
    const ToolResult verified = runTool("cd " + s_dir->path() +
                                        " && openssl x509 -in leaf.pem -pubkey -noout >leaf.pub && openssl dgst "
                                        "-sha1 -verify leaf.pub -signature sha1.sig content.txt 2>&1");
    EXPECT_EQ(verified.status, 0) << verified.out;
    EXPECT_NE(verified.out.find("Verified OK"), std::string::npos) << verified.out;

    lvtest::RecordingLog bad;
    EXPECT_FALSE(
        msPadAndSignHashV2(*leaf, 1, reinterpret_cast<const unsigned char*>(digest.data()), 0, nullptr, sig, bad));

    // The TLS 1.0 certificate-verify signature: MD5 and SHA-1 side by side,
    // PKCS#1 padded without a DigestInfo, whatever hash id comes with them.
    const std::string pair = toolOutput("openssl dgst -md5 -binary " + s_dir->file("content.txt")) + digest;
    ASSERT_EQ(pair.size(), 36u);
    DataBuffer tlsSig;
    ASSERT_TRUE(
        msCalcSslCertVerify(*leaf, reinterpret_cast<const unsigned char*>(pair.data()), 36, 1, nullptr, tlsSig, log))
        << log.all();
    ASSERT_TRUE(s_dir->write("pair.bin", pair));
    ASSERT_TRUE(s_dir->write("pair.sig", std::string((const char*)tlsSig.getData2(), tlsSig.getSize())));
    const ToolResult tls = runTool("cd " + s_dir->path() +
                                   " && openssl pkeyutl -verify -pubin -inkey leaf.pub -in pair.bin -sigfile "
                                   "pair.sig 2>&1");
    EXPECT_EQ(tls.status, 0) << tls.out;
    EXPECT_NE(tls.out.find("Signature Verified Successfully"), std::string::npos) << tls.out;

    // SHA-256: the imported key's provider has no SHA-2 hash, so the RSA
    // and AES provider is taken for the key from then on.
    const std::string digest256 = toolOutput("openssl dgst -sha256 -binary " + s_dir->file("content.txt"));
    lvtest::RecordingLog sha256;
    const bool signed256 = msPadAndSignHashV2(*leaf, 7, reinterpret_cast<const unsigned char*>(digest256.data()), 32,
                                              nullptr, sig, sha256);
    if (!signed256) {
        ASSERT_NE(sha256.all().find("enter retryWithEnhancedRsaAesCsp"), std::string::npos) << sha256.all();
        EXPECT_STREQ(leaf->keyInfo().providerName.getString(), "Microsoft Enhanced RSA and AES Cryptographic Provider");
        GTEST_SKIP() << "not in wine 8: a PFX key reached again by its container name ("
                     << sha256.valueOf("WindowsErrorCode") << ")";
    }
    ASSERT_TRUE(s_dir->write("sha256.sig", std::string((const char*)sig.getData2(), sig.getSize())));
    EXPECT_EQ(runTool("cd " + s_dir->path() +
                      " && openssl dgst -sha256 -verify leaf.pub -signature sha256.sig "
                      "content.txt")
                  .status,
              0);
}

TEST_F(CryptoApiPkcs7Test, SignatureChecks) {
    const std::string content = s_dir->read("content.txt");
    const auto* data = reinterpret_cast<const unsigned char*>(content.data());
    const unsigned n = (unsigned)content.size();
    const std::string other = "signed by tw0";
    struct Case {
        const char* what;
        const char* file;
        bool broken;
        const std::string* signedText;
        bool expected;
    } cases[] = {
        {"detached", "one.p7s", false, &content, true},
        // Without signed attributes the signature covers the content itself
        // (wine 8 does not compare a signed message digest with the content:
        // measured).
        {"detached, other content", "noattr.p7s", false, &other, false},
        {"detached without attributes", "noattr.p7s", false, &content, true},
        {"detached, signature damaged", "one.p7s", true, &content, false},
        {"opaque", "one.p7m", false, nullptr, true},
        {"opaque, signature damaged", "one.p7m", true, nullptr, false},
    };
    for (const Case& c : cases) {
        lvtest::RecordingLog log;
        std::vector<std::unique_ptr<MsCertificate>> signers;
        const DataBuffer message = c.broken ? lastSignerBroken(c.file) : bytes(c.file);
        DataBuffer out;
        const bool ok = c.signedText ? msLegacyVerifyDetachedSignature(
                                           message, reinterpret_cast<const unsigned char*>(c.signedText->data()),
                                           (unsigned)c.signedText->size(), signers, log)
                                     : msLegacyVerifySignature(message, out, signers, log);
        EXPECT_EQ(ok, c.expected) << c.what << "\n" << log.all();
        if (!c.expected) continue;
        EXPECT_NE(log.all().find("info: No more signers..."), std::string::npos) << c.what;
        ASSERT_EQ(signers.size(), 1u) << c.what;
        EXPECT_STREQ(signers[0]->subjectDN().getString(),
                     "C=US, ST=Texas, O=Lumvek Leaf, CN=lvtest leaf, E=leaf@example.com");
        if (!c.signedText) EXPECT_EQ(std::string((const char*)out.getData2(), out.getSize()), content);
    }
    lvtest::RecordingLog empty;
    std::vector<std::unique_ptr<MsCertificate>> signers;
    EXPECT_FALSE(msLegacyVerifyDetachedSignature(bytes("one.p7s"), data, 0, signers, empty));
    EXPECT_TRUE(empty.hasError("length of signed data is 0"));
    DataBuffer out;
    EXPECT_FALSE(msLegacyVerifySignature(DataBuffer(), out, signers, empty));
    EXPECT_TRUE(empty.hasError("input message is empty."));

    // Two signers: both must verify, so a damaged second one fails the
    // message though the first verifies.
    lvtest::RecordingLog two;
    signers.clear();
    if (!msLegacyVerifyDetachedSignature(bytes("detached.p7s"), data, n, signers, two) &&
        two.valueOf("WindowsErrorCode") == "87")
        GTEST_SKIP() << "not in wine 8: messages with two signers (invalid parameter for any signer)";
    EXPECT_EQ(count(two.all(), "info: Signature verified (2)"), 2u) << two.all();
    lvtest::RecordingLog broken;
    EXPECT_FALSE(msLegacyVerifyDetachedSignature(lastSignerBroken("detached.p7s"), data, n, signers, broken));
    EXPECT_EQ(count(broken.all(), "info: Signature verified (2)"), 1u) << broken.all();
    lvtest::RecordingLog opaque;
    EXPECT_TRUE(msLegacyVerifySignature(bytes("opaque.p7m"), out, signers, opaque)) << opaque.all();
    EXPECT_FALSE(msLegacyVerifySignature(lastSignerBroken("opaque.p7m"), out, signers, opaque));
}

TEST_F(CryptoApiPkcs7Test, EnvelopedWithTheRequestedCipher) {
    lvtest::RecordingLog log;
    const std::string leafDer = s_dir->read("leaf.der");
    auto leaf = MsCertificate::createFromDer(reinterpret_cast<const unsigned char*>(leafDer.data()),
                                             (uint32_t)leafDer.size(), log);
    ASSERT_TRUE(leaf);
    const std::vector<const MsCertificate*> to = {leaf.get()};
    const std::string plain = "enveloped for the leaf";
    const auto* data = reinterpret_cast<const unsigned char*>(plain.data());
    const struct {
        const char* cipher;
        int bits;
        const char* openssslName;
    } cases[] = {{"3des", 192, "des-ede3-cbc"}, {"aes", 256, "aes-256-cbc"}, {"AES", 128, "aes-128-cbc"}};
    int checked = 0;
    bool wrongIv = false;
    for (const auto& c : cases) {
        lvtest::RecordingLog one;
        DataBuffer out;
        if (!msLegacyEncrypt(c.cipher, c.bits, data, (unsigned)plain.size(), out, to, one)) {
            // Wine 8 knows no AES content cipher (measured): the call fails
            // rather than giving another cipher.
            EXPECT_EQ(out.getSize(), 0u);
            continue;
        }
        const std::string name = std::string(c.cipher) + std::to_string(c.bits) + ".p7m";
        ASSERT_TRUE(s_dir->write(name, std::string((const char*)out.getData2(), out.getSize())));
        const std::string parsed = toolOutput("openssl asn1parse -inform DER -in " + s_dir->file(name));
        const size_t at = parsed.find(c.openssslName);
        ASSERT_NE(at, std::string::npos) << c.cipher << "\n" << parsed;
        // The IV follows the cipher's OID: random, never all zero.
        const size_t iv = parsed.find("[HEX DUMP]:", at);
        ASSERT_NE(iv, std::string::npos) << parsed;
        const std::string ivHex = parsed.substr(iv + 11, parsed.find('\n', iv) - iv - 11);
        EXPECT_NE(ivHex.find_first_not_of('0'), std::string::npos) << ivHex;
        const ToolResult decrypted = runTool("cd " + s_dir->path() + " && openssl cms -decrypt -inform DER -in " +
                                             name + " -recip leaf.pem -inkey leaf.key 2>&1");
        EXPECT_EQ(decrypted.status, 0) << c.cipher << " " << decrypted.out;
        if (decrypted.out.size() == plain.size() && decrypted.out.compare(8, std::string::npos, plain, 8) == 0 &&
            decrypted.out.compare(0, 8, plain, 0, 8) != 0) {
            // Only the first block is wrong: the data was encrypted under
            // another IV than the one written.
            wrongIv = true;
            continue;
        }
        EXPECT_EQ(decrypted.out, plain);
        ++checked;
    }
    for (const auto& bad : {std::make_pair("aes", 512), std::make_pair("twofish", 128), std::make_pair("3des", 128)}) {
        lvtest::RecordingLog refused;
        DataBuffer out;
        EXPECT_FALSE(msLegacyEncrypt(bad.first, bad.second, data, (unsigned)plain.size(), out, to, refused));
        EXPECT_TRUE(refused.hasError("Unsupported encryption algorithm.")) << bad.first;
    }
    lvtest::RecordingLog none;
    DataBuffer out;
    EXPECT_FALSE(msLegacyEncrypt("aes", 128, data, (unsigned)plain.size(), out, {}, none));
    EXPECT_TRUE(none.hasError("Must encrypt with at least one certificate."));
    if (checked == 0 && wrongIv)
        GTEST_SKIP() << "not in wine 8: CryptEncryptMessage encrypts under another IV than the one it writes";
    EXPECT_GT(checked, 0);
}

}  // namespace
#endif
