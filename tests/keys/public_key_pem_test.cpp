#include <gtest/gtest.h>

#include "KeysTestUtil.h"
#include "keys/Pkcs8.h"
#include "keys/PublicKey.h"
#include "core/LogBase.h"

using namespace keytest;

namespace {

// An RSA, an EC, a DSA and an Ed25519 key from openssl, each as PEM and as
// PKCS#8 DER (the reference every decryption must give back).
class PemKeys : public ::testing::Test {
protected:
    static TempDir* s_dir;
    static constexpr const char* kNames[] = {"rsa", "ec", "dsa", "ed"};

    static void SetUpTestSuite() {
        s_dir = new TempDir();
        const std::string d = s_dir->path() + "/";
        sh("openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:1024 -out " + d + "rsa.pem");
        sh("openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-384 -out " + d + "ec.pem");
        sh("openssl genpkey -genparam -algorithm DSA -pkeyopt dsa_paramgen_bits:1024 -out " + d + "dsap.pem");
        sh("openssl genpkey -paramfile " + d + "dsap.pem -out " + d + "dsa.pem");
        sh("openssl genpkey -algorithm ED25519 -out " + d + "ed.pem");
        for (const char* n : kNames)
            sh("openssl pkcs8 -topk8 -nocrypt -in " + d + n + ".pem -outform DER -out " + d + n + ".p8.der");
    }
    static void TearDownTestSuite() {
        delete s_dir;
        s_dir = nullptr;
    }
    static std::string path(const std::string& name) { return s_dir->file(name); }

    // Loads PEM text with a password; on success, the key's PKCS#8 DER.
    static bool load(const std::string& text, const std::string& pw, std::string& p8) {
        _lvPublicKey key;
        XString t, p;
        setX(t, text);
        setX(p, pw);
        LogNull log;
        DataBuffer out;
        if (!key.loadPemPw(true, t, p, log) || !key.toPrivKeyDer(false, out, log)) return false;
        p8 = str(out);
        return true;
    }
};

TempDir* PemKeys::s_dir = nullptr;
constexpr const char* PemKeys::kNames[];

}  // namespace

// Our PEM text is the text openssl writes, for every block we write.
TEST_F(PemKeys, PlainPemMatchesOpenssl) {
    LogNull log;
    for (const char* n : kNames) {
        SCOPED_TRACE(n);
        const std::string f = path(n);
        _lvPublicKey key;
        XString text;
        setX(text, s_dir->read(std::string(n) + ".pem"));
        ASSERT_TRUE(key.loadPem(true, text, log));
        StringBuffer p8, trad, pub;
        ASSERT_TRUE(key.toPrivateKeyPem(false, p8, log));
        EXPECT_EQ(str(p8), s_dir->read(std::string(n) + ".pem"));
        if (std::string(n) != "ed") {
            ASSERT_TRUE(key.toPrivateKeyPem(true, trad, log));
            EXPECT_EQ(str(trad), toolOutput("openssl pkey -traditional -in " + f + ".pem"));
        }
        _lvPublicKey pk;
        setX(text, toolOutput("openssl pkey -pubout -in " + f + ".pem"));
        ASSERT_TRUE(pk.loadPem(false, text, log));
        ASSERT_TRUE(pk.toPem(false, pub, log));
        EXPECT_EQ(str(pub), toolOutput("openssl pkey -pubout -in " + f + ".pem"));
    }
    _lvPublicKey rsa;
    XString text;
    setX(text, toolOutput("openssl rsa -RSAPublicKey_out -in " + path("rsa") + ".pem 2>/dev/null"));
    ASSERT_TRUE(rsa.loadPem(false, text, log));
    StringBuffer pem;
    ASSERT_TRUE(rsa.toPem(true, pem, log));
    EXPECT_NE(str(pem).find("BEGIN RSA PUBLIC KEY"), std::string::npos);
    EXPECT_EQ(str(pem), str(text.getUtf8Sb()));
}

// Every encryption openssl offers for keys decrypts to the same key; a
// wrong password, and a damaged file, fail.
TEST_F(PemKeys, OpensslEncryptedKeysDecrypt) {
    const char* pkcs8Opts[] = {
        "-v2 aes-256-cbc -v2prf hmacWithSHA512",
        "-v2 aes-128-cbc",
        "-v2 aes-192-cbc -v2prf hmacWithSHA384",
        "-v2 des3 -v2prf hmacWithSHA1",
        "-v2 aes-256-cbc -v2prf hmacWithSHA224",
        "-v1 PBE-SHA1-3DES",
        "-v1 PBE-SHA1-2DES",
        "-v1 PBE-MD5-DES -provider legacy -provider default",
        "-v1 PBE-SHA1-RC2-40 -provider legacy -provider default",
        "-v1 PBE-SHA1-RC4-128 -provider legacy -provider default",
        "-v2 rc2-cbc -provider legacy -provider default",
        "-v2 des-cbc -provider legacy -provider default",
    };
    int checked = 0;
    for (const char* n : kNames) {
        const std::string ref = s_dir->read(std::string(n) + ".p8.der");
        for (const char* opt : pkcs8Opts) {
            SCOPED_TRACE(std::string(n) + " " + opt);
            const ToolResult r = runTool("openssl pkcs8 -topk8 " + std::string(opt) + " -passout pass:s3cret -in " +
                                         path(n) + ".pem 2>/dev/null");
            ASSERT_EQ(r.status, 0);
            std::string p8;
            ASSERT_TRUE(load(r.out, "s3cret", p8));
            EXPECT_TRUE(p8 == ref);
            EXPECT_FALSE(load(r.out, "s3creT", p8));
            std::string cut = r.out;
            cut.erase(cut.size() / 2, 80);
            EXPECT_FALSE(load(cut, "s3cret", p8));
            ++checked;
        }
    }
    // The traditional encrypted blocks (Proc-Type and DEK-Info).
    const char* tradCmds[] = {"rsa -traditional -des3", "rsa -traditional -aes128", "ec -aes256", "dsa -des3",
                              "rsa -traditional -des -provider legacy -provider default"};
    const char* tradKeys[] = {"rsa", "rsa", "ec", "dsa", "rsa"};
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(tradCmds[i]);
        const ToolResult r = runTool("openssl " + std::string(tradCmds[i]) + " -passout pass:s3cret -in " +
                                     path(tradKeys[i]) + ".pem 2>/dev/null");
        ASSERT_EQ(r.status, 0);
        ASSERT_NE(r.out.find("DEK-Info"), std::string::npos);
        std::string p8;
        ASSERT_TRUE(load(r.out, "s3cret", p8));
        EXPECT_TRUE(p8 == s_dir->read(std::string(tradKeys[i]) + ".p8.der"));
        EXPECT_FALSE(load(r.out, "wrong", p8));
    }
    EXPECT_EQ(checked, 48);
}

// What we encrypt, openssl decrypts: PBES2 with AES and triple DES, and the
// traditional DES-EDE3-CBC block; non-ASCII passwords as UTF-8.
TEST_F(PemKeys, OurEncryptedKeysDecryptInOpenssl) {
    LogNull log;
    struct {
        const char* key;
        bool pkcs1;
        int cipherId, bits;
        const char* pw;
    } cases[] = {
        {"rsa", true, 7, 192, "s3cret"},  {"dsa", true, 7, 192, "s3cret"},
        {"rsa", false, 2, 256, "s3cret"}, {"ec", false, 2, 128, "p\xc3\xa4ss w\xc3\xb6rd"},
        {"ed", false, 7, 192, "s3cret"},  {"ec", true, 2, 192, "x"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(std::string(c.key) + (c.pkcs1 ? " pkcs1" : " pkcs8"));
        _lvPublicKey key;
        XString text, pw;
        setX(text, s_dir->read(std::string(c.key) + ".pem"));
        ASSERT_TRUE(key.loadPem(true, text, log));
        pw.setFromUtf8(c.pw);
        StringBuffer out;
        ASSERT_TRUE(key.toPrivateKeyEncryptedPem(c.pkcs1, pw, c.cipherId, c.bits, 0, out, log));
        const bool traditional = c.pkcs1 && std::string(c.key) != "ec";
        EXPECT_EQ(str(out).find("DEK-Info") != std::string::npos, traditional);
        TempDir dir;
        ASSERT_TRUE(dir.write("k.pem", str(out)));
        dir.write("pw", c.pw);
        const std::string back =
            toolOutput("openssl pkcs8 -topk8 -nocrypt -outform DER -passin file:" + dir.file("pw") + " -in " +
                       dir.file("k.pem") + " 2>/dev/null");
        EXPECT_TRUE(back == s_dir->read(std::string(c.key) + ".p8.der"));
        std::string p8;
        EXPECT_TRUE(load(str(out), c.pw, p8));
        EXPECT_FALSE(load(str(out), "nope", p8));
    }
    _lvPublicKey pub;
    XString text, pw;
    setX(text, toolOutput("openssl pkey -pubout -in " + path("rsa") + ".pem"));
    ASSERT_TRUE(pub.loadPem(false, text, log));
    StringBuffer out;
    EXPECT_FALSE(pub.toPrivateKeyEncryptedPem(false, pw, 2, 256, 16, out, log));
}

// openssl's EVP_BytesToKey with MD5: the key of a known IV and password.
TEST(PemKeyDerivation, MatchesOpensslEnc) {
    DataBuffer iv, key;
    for (unsigned char b : {0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef}) iv.appendChar(b);
    XString pw;
    pw.setFromUtf8("password");
    LogNull log;
    ASSERT_TRUE(_lvPublicKey::openSshPasswordToSecretKey(pw, key, iv, log));
    const std::string line =
        toolOutput("openssl enc -des-ede3-cbc -md md5 -pass pass:password -S 0123456789abcdef -P -provider default");
    std::string expect;
    const size_t at = line.find("key=");
    ASSERT_NE(at, std::string::npos);
    expect = line.substr(at + 4, 48);
    StringBuffer hex;
    hex.appendHexDataNoWS(key.getData2(), 24, false);
    std::string ours = str(hex);
    for (char& ch : ours) ch = char(toupper(ch));
    EXPECT_EQ(ours, expect);
    iv.shorten(1);
    EXPECT_FALSE(_lvPublicKey::openSshPasswordToSecretKey(pw, key, iv, log));
}
