// PVK files and CryptoAPI key blobs that openssl writes, read back to the key
// openssl started from, and the blobs written here compared byte for byte
// with openssl's.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "../keys/KeysTestUtil.h"
#include "../support/RecordingLog.h"
#include "keys/ClsPrivateKey.h"
#include "pubkey/RsaKey.h"
#include "windows/keys/MsKeyBlob.h"
#include "windows/keys/PvkFile.h"

namespace {

using keytest::db;
using keytest::sh;
using keytest::str;

// Deleter for unique_ptr: an object from createNewCls is given back through deleteSelf, not with a
// plain delete.
struct Release {
    void operator()(ClsBase* c) const { c->deleteSelf(); }
};

// Makes one RSA key with openssl once for the suite and stores it in each form the tests read. The
// byte comparisons hold only because the files come from the same k.pem, so a new form has to be
// derived from that file too.
class PvkFileTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir = new TempDir();
        const std::string k = dir->file("k.pem");
        // PVK encryption uses RC4, which OpenSSL 3 keeps in its legacy provider. Naming a provider
        // on the command line stops the default one from loading by itself, so both are listed.
        const std::string legacy = " -provider legacy -provider default";
        // The chain stops at the first command that fails and leaves made false, which turns the
        // tests into skips through SetUp.
        made = dir->ok() && sh("openssl genrsa -out " + k + " 2048") &&
               sh("openssl rsa -in " + k + " -traditional -outform DER -out " + dir->file("k.der")) &&
               sh("openssl rsa -in " + k + " -RSAPublicKey_out -outform DER -out " + dir->file("pub.der")) &&
               sh("openssl rsa -in " + k + " -outform MSBLOB -out " + dir->file("k.blob")) &&
               sh("openssl rsa -in " + k + " -pubout -outform MSBLOB -out " + dir->file("pub.blob")) &&
               sh("openssl rsa -in " + k + " -outform PVK -pvk-none -out " + dir->file("none.pvk")) &&
               sh("openssl rsa -in " + k + " -outform PVK -pvk-weak -passout pass:s3cr3t" + legacy + " -out " +
                  dir->file("weak.pvk")) &&
               sh("openssl rsa -in " + k + " -outform PVK -pvk-strong -passout pass:s3cr3t" + legacy + " -out " +
                  dir->file("strong.pvk"));
    }
    static void TearDownTestSuite() {
        delete dir;
        dir = nullptr;
    }
    void SetUp() override {
        if (!made) GTEST_SKIP() << "openssl could not make the key files";
    }
    static DataBuffer file(const char* name) { return db(dir->read(name)); }

    static TempDir* dir;
    static bool made;
};
TempDir* PvkFileTest::dir = nullptr;
bool PvkFileTest::made = false;

TEST_F(PvkFileTest, EachProtectionGivesOpensslsKey) {
    // The traditional PKCS#1 DER, not PKCS#8: PvkToRsaDer has to give exactly these bytes.
    const std::string want = dir->read("k.der");
    // The unencrypted form never looks at the password.
    const struct {
        const char* file;
        const char* password;
    } cases[] = {{"none.pvk", ""}, {"none.pvk", "ignored"}, {"weak.pvk", "s3cr3t"}, {"strong.pvk", "s3cr3t"}};
    for (const auto& c : cases) {
        lvtest::RecordingLog log;
        XString pw;
        pw.appendUtf8(c.password);
        DataBuffer der;
        ASSERT_TRUE(PvkFile::PvkToRsaDer(file(c.file), pw, der, log)) << c.file << "\n" << log.all();
        EXPECT_EQ(str(der), want) << c.file;
        // The output holds an unencrypted private key, so the buffer must come back marked secure.
        EXPECT_TRUE(der.getSecure());
        // The password never reaches the log.
        if (*c.password) {
            EXPECT_EQ(log.all().find(c.password), std::string::npos);
        }
    }
}

TEST_F(PvkFileTest, WrongPasswordFailsAtTheKey) {
    // none.pvk is left out because its password is not looked at. With a wrong password the header
    // still reads well; the mistake shows only when the decrypted bytes fail to import as a key.
    for (const char* name : {"weak.pvk", "strong.pvk"}) {
        lvtest::RecordingLog log;
        XString pw;
        pw.appendUtf8("wrong");
        DataBuffer der;
        EXPECT_FALSE(PvkFile::PvkToRsaDer(file(name), pw, der, log)) << name;
        EXPECT_TRUE(log.hasError("Failed to import private key.")) << log.all();
        EXPECT_EQ(der.getSize(), 0u);
    }
}

// Sizes in the header that the data does not hold are refused before use.
TEST_F(PvkFileTest, HeaderSizesAreCheckedAgainstTheData) {
    const std::string good = dir->read("strong.pvk");
    // Returns a copy of the good file with one 32-bit little-endian field replaced, so each row
    // has a single fault. For example v = 100 writes the bytes 64 00 00 00 at the given offset.
    auto withField = [&](size_t at, uint32_t v) {
        std::string s = good;
        for (int i = 0; i < 4; ++i) s[at + i] = char(v >> (8 * i));
        return s;
    };
    // One byte longer than the 27-byte row, so it passes the first length check. Byte 16 is the
    // low byte of the salt length, and the 8 bytes it asks for do not fit in what is left.
    std::string saltPastEnd(28, '\0');
    saltPastEnd[16] = 8;
    // The huge values also catch sums that wrap: in 32 bits 0xFFFFFFF0 + 40 is 24, which would
    // look like a size that fits. Each row pairs its bytes with the message of the check that must
    // stop them.
    const struct {
        std::string bytes;
        const char* error;
    } cases[] = {
        {good.substr(0, 27), "Not enough bytes to be a PVK"},
        {saltPastEnd, "Not enough bytes for PVK salt"},
        {withField(16, 0xFFFFFFFFu), "Not enough bytes for PVK salt"},
        {withField(20, 0xFFFFFFF0u), "Not enough bytes for PVK key"},
        {good.substr(0, good.size() - 1), "Not enough bytes for PVK key"},
        // A key length that cuts the blob short of its bit length.
        {withField(20, 100), "Failed to import private key."},
    };
    for (const auto& c : cases) {
        lvtest::RecordingLog log;
        XString pw;
        pw.appendUtf8("s3cr3t");
        DataBuffer der;
        EXPECT_FALSE(PvkFile::PvkToRsaDer(db(c.bytes), pw, der, log)) << c.error;
        EXPECT_TRUE(log.hasError(c.error)) << c.error << "\n" << log.all();
    }
}

TEST_F(PvkFileTest, BlobsConvertBothWays) {
    lvtest::RecordingLog log;
    const DataBuffer priv = file("k.blob"), pub = file("pub.blob");
    DataBuffer der, pubDer;
    ASSERT_TRUE(MsKeyBlob::privateBlobToRsaDer(priv.getData2(), priv.getSize(), der, log)) << log.all();
    EXPECT_EQ(str(der), dir->read("k.der"));
    ASSERT_TRUE(MsKeyBlob::publicBlobToRsaDer(pub.getData2(), pub.getSize(), pubDer, log)) << log.all();
    EXPECT_EQ(str(pubDer), dir->read("pub.der"));

    // The key for the writing half is loaded from openssl's DER and not from the blobs read above,
    // so a mistake shared by the blob reader and writer cannot cancel out.
    rsa_key key;
    ASSERT_TRUE(key.loadRsaDer(file("k.der"), log));
    DataBuffer blob, pubBlob;
    // The key-exchange algorithm is what openssl puts into its own blobs; with another one the
    // byte comparison would fail in the header.
    ASSERT_TRUE(MsKeyBlob::rsaToPrivateBlob(key, MsKeyBlob::kAlgRsaKeyx, blob, log)) << log.all();
    EXPECT_EQ(str(blob), str(priv));
    ASSERT_TRUE(MsKeyBlob::rsaToPublicBlob(key, MsKeyBlob::kAlgRsaKeyx, pubBlob, log)) << log.all();
    EXPECT_EQ(str(pubBlob), str(pub));
    // The signature algorithm only changes the header's key algorithm.
    DataBuffer sign;
    ASSERT_TRUE(MsKeyBlob::rsaToPublicBlob(key, MsKeyBlob::kAlgRsaSign, sign, log));
    // The algorithm is a little-endian 32-bit field at offset 4. CALG_RSA_SIGN is 0x2400, so its
    // high byte 0x24 stands at offset 5.
    EXPECT_EQ(sign.byteAt(5), 0x24);
}

TEST_F(PvkFileTest, DamagedBlobsAreRefused) {
    const std::string priv = dir->read("k.blob");
    std::string badPrime = priv;
    badPrime[20 + 256 + 3] ^= 1;  // a byte of prime1: n = p q no longer holds
    std::string oddBits = priv;
    // The bit length starts at offset 12, low byte first: 2048 is 00 08 00 00, and an 8 in the
    // first byte makes it 0x0808, which is 2056.
    oddBits[12] = 8;  // 2056 bits: the halves would not split
    // Covers a cut inside the header, a cut in the last field, the two altered blobs, and a public
    // blob handed to the private reader.
    const std::string cases[] = {priv.substr(0, 19), priv.substr(0, priv.size() - 1), badPrime, oddBits,
                                 dir->read("pub.blob")};
    for (const std::string& c : cases) {
        lvtest::RecordingLog log;
        DataBuffer der;
        EXPECT_FALSE(MsKeyBlob::privateBlobToRsaDer(reinterpret_cast<const unsigned char*>(c.data()),
                                                    uint32_t(c.size()), der, log));
        EXPECT_NE(log.all().find("error: "), std::string::npos);
    }
}

// Private numbers that do not belong to the primes (wine's PFX import
// exports garbage for one a byte shorter than its field) are derived from
// e, p and q again: openssl finds the key sound and the one it wrote.
TEST_F(PvkFileTest, PrivateNumbersThatDoNotFitAreDerivedAgain) {
    const std::string priv = dir->read("k.blob");
    // Taken from the original key, so the check below shows that the derived key is this key and
    // not just some consistent one.
    const std::string modulus = toolOutput("openssl rsa -in " + dir->file("k.pem") + " -noout -modulus");
    // Offsets for a 2048-bit blob: a 20-byte header, the 256-byte modulus, five 128-byte fields
    // (the primes first), then the 256-byte private exponent. That puts exponent1 at 532,
    // coefficient at 788 and privateExponent at 916.
    const struct {
        const char* field;
        size_t at, len;
    } cases[] = {{"privateExponent", 20 + 256 + 5 * 128, 256},
                 {"exponent1", 20 + 256 + 2 * 128, 128},
                 {"coefficient", 20 + 256 + 4 * 128, 128}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.field);
        std::string blob = priv;
        // Fills just the one field with fixed, repeatable garbage; modulus and primes stay whole,
        // since the other numbers are derived from them.
        for (size_t i = c.at; i < c.at + c.len; ++i) blob[i] = char(i * 37 + 11);
        lvtest::RecordingLog log;
        DataBuffer der;
        ASSERT_TRUE(MsKeyBlob::privateBlobToRsaDer(reinterpret_cast<const unsigned char*>(blob.data()),
                                                   uint32_t(blob.size()), der, log))
            << log.all();
        EXPECT_NE(log.all().find("private numbers do not fit its primes"), std::string::npos) << log.all();
        ASSERT_TRUE(dir->write("derived.der", str(der)));
        const std::string check =
            toolOutput("openssl rsa -inform DER -in " + dir->file("derived.der") + " -check -noout -modulus 2>&1");
        EXPECT_NE(check.find("RSA key ok"), std::string::npos) << check;
        // A 2048-bit modulus prints as 512 hex digits. The size test guards against a failed
        // openssl call: find with an empty string succeeds in any text.
        EXPECT_TRUE(modulus.size() > 500 && check.find(modulus) != std::string::npos) << check;
    }

    // A sound blob keeps its own numbers, quietly.
    lvtest::RecordingLog quiet;
    DataBuffer kept;
    ASSERT_TRUE(MsKeyBlob::privateBlobToRsaDer(reinterpret_cast<const unsigned char*>(priv.data()),
                                               uint32_t(priv.size()), kept, quiet));
    EXPECT_EQ(str(kept), dir->read("k.der"));
    EXPECT_EQ(quiet.all().find("warning"), std::string::npos) << quiet.all();
}

// The private-key component reads PVK bytes and files in the Windows build;
// elsewhere both members refuse with their reason.
TEST_F(PvkFileTest, PrivateKeyComponentLoadsPvk) {
    std::unique_ptr<ClsPrivateKey, Release> key(ClsPrivateKey::createNewCls());
    ASSERT_TRUE(key);
    DataBuffer bytes = file("strong.pvk");
    XString pw, path, out;
    pw.appendUtf8("s3cr3t");
    path.appendUtf8(dir->file("weak.pvk").c_str());
#ifdef _WIN32
    ASSERT_TRUE(key->LoadPvk(bytes, pw));
    DataBuffer der;
    ASSERT_TRUE(key->GetPkcs1(der));
    EXPECT_EQ(str(der), dir->read("k.der"));
    ASSERT_TRUE(key->LoadPvkFile(path, pw));
    // Emptied first, so the second comparison cannot pass on bytes left from LoadPvk.
    der.clear();
    ASSERT_TRUE(key->GetPkcs1(der));
    EXPECT_EQ(str(der), dir->read("k.der"));
    // A wrong password leaves no key behind.
    XString wrong;
    wrong.appendUtf8("nope");
    EXPECT_FALSE(key->LoadPvkFile(path, wrong));
    // The key loaded just before by LoadPvkFile is gone too: a failed load leaves the component
    // empty, not with its former key.
    EXPECT_EQ(key->get_BitLength(), 0);
    key->get_LastErrorText(out);
    EXPECT_EQ(std::string(out.getUtf8()).find("s3cr3t"), std::string::npos);
#else
    EXPECT_FALSE(key->LoadPvk(bytes, pw));
    EXPECT_FALSE(key->LoadPvkFile(path, pw));
    key->get_LastErrorText(out);
    EXPECT_NE(std::string(out.getUtf8()).find("This function only exists on Windows."), std::string::npos);
#endif
}

}  // namespace
