// EnvelopedData whose recipient key the system keeps: openssl envelopes to
// two recipients, and a stand-in for the system's key store (it holds one
// recipient's key and unwraps only that recipient's content key) lets the
// message decrypt. The unwrapper is registered for the test alone.
#include "CmsTestUtil.h"

#include <vector>

#include "crypto/KnownOids.h"
#include "pkcs/Pkcs7KeyUnwrap.h"
#include "pubkey/Rsa2.h"

using namespace cmstest;

namespace {

const std::string kSecret = "kept by the system's key store";

// What the stand-in key store holds: one certificate's serial, key and
// certificate; wrongKeyLength hands out a content key one byte short.
struct HeldKey {
    std::string serial;
    DataBuffer keyDer;
    std::string certDer;
    bool wrongKeyLength = false;
};
// The registered unwrapper is a plain function with no context argument, so it finds its data
// here. The pointer does not own the object; it refers to the fixture's member between SetUp and
// TearDown.
HeldKey* g_held = nullptr;

// Plays the system's key store for one recipient entry at a time. False means the key is not held
// or the RSA step failed; true means cek holds the content key and, if asked for, cert a new
// holder.
bool unwrapHeld(const RecipientInfo& ri, DataBuffer& cek, CertificateHolder** cert, LogBase& log) {
    // Only the serial number is compared, which is enough to tell the two recipients apart here.
    // Case is ignored because hex digits may be written either way.
    if (!ri.m_serialNumber.equalsIgnoreCase(g_held->serial.c_str())) return false;
    const bool oaep = ri.m_keyEncAlg.m_oid.equals(lvoid::kRsaOaep);
    if (!Rsa2::simpleRsaDecrypt(g_held->keyDer, oaep, ri.m_keyEncAlg.m_rsaPaddingHashAlg, ri.m_keyEncAlg.m_mgfHashAlg,
                                ri.m_keyEncAlg.m_oaepLabel.getData2(), ri.m_keyEncAlg.m_oaepLabel.getSize(),
                                ri.m_encryptedKey, cek, log))
        return false;
    // For AES-256 this turns 32 bytes into 31 while still reporting success, so the length has to
    // be caught by the code that uses the key.
    if (g_held->wrongKeyLength) cek.shorten(1);
    // The holder is handed over to the caller, who must delete it.
    if (cert)
        *cert = CertificateHolder::createFromDer(reinterpret_cast<const unsigned char*>(g_held->certDer.data()),
                                                 static_cast<uint32_t>(g_held->certDer.size()), nullptr, log);
    return true;
}

class KeyUnwrapTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The commands are chained with && so that any failure shows in the status. The first two
        // write to files, which leaves the serial line as the output to parse.
        const ToolResult r =
            runTool("openssl pkey -in " + pkiPath("signer2.key") + " -outform DER -out " + s.path("key.der") +
                    " && openssl x509 -in " + pkiPath("signer2.pem") + " -outform DER -out " + s.path("cert.der") +
                    " && openssl x509 -in " + pkiPath("signer2.pem") + " -noout -serial 2>&1");
        ASSERT_EQ(r.status, 0) << r.out;
        // openssl prints a line such as "serial=01AB". The text after the equals sign is kept, and
        // the line ending is stripped next, since it would defeat the comparison in unwrapHeld.
        held.serial = r.out.substr(r.out.find('=') + 1);
        while (!held.serial.empty() && (held.serial.back() == '\n' || held.serial.back() == '\r'))
            held.serial.pop_back();
        db(held.keyDer, readFile(s.path("key.der")));
        held.certDer = readFile(s.path("cert.der"));
        // Set before registering, because unwrapHeld dereferences the pointer without a check.
        g_held = &held;
        Pkcs7KeyUnwrap::registerUnwrapper(&unwrapHeld);
    }
    void TearDown() override {
        // Unregistered first, so that the function is never reachable while g_held is null.
        Pkcs7KeyUnwrap::registerUnwrapper(nullptr);
        g_held = nullptr;
    }
    // openssl's EnvelopedData to signer (not held) and signer2, each with
    // the key options.
    std::string envelope(const std::string& cipher, const std::string& keyopts = "") {
        writeFile(s.path("data"), kSecret);
        // The key options follow each -recip because openssl applies them to the recipient just
        // named.
        const ToolResult r = runTool("openssl cms -encrypt -binary -in " + s.path("data") + " -outform DER -out " +
                                     s.path("env") + " " + cipher + " -recip " + pkiPath("signer.pem") + " " + keyopts +
                                     " -recip " + pkiPath("signer2.pem") + " " + keyopts + " 2>&1");
        EXPECT_EQ(r.status, 0) << r.out;
        return readFile(s.path("env"));
    }

    Scratch s;
    HeldKey held;
};

TEST_F(KeyUnwrapTest, TheHeldRecipientsKeyDecrypts) {
    const struct {
        const char* cipher;
        const char* keyopts;
    } cases[] = {{"-aes-256-cbc", ""},
                 {"-aes-128-gcm", ""},
                 {"-des3", "-keyopt rsa_padding_mode:oaep -keyopt rsa_oaep_md:sha256 -keyopt rsa_mgf1_md:sha256"}};
    for (const auto& c : cases) {
        const std::string args = std::string(c.cipher) + " " + c.keyopts;
        Pkcs7 p7;
        DataBuffer d, out;
        bool fallback = false;
        lvtest::RecordingLog log;
        ASSERT_TRUE(p7.loadPkcs7Der(db(d, envelope(c.cipher, c.keyopts)), nullptr, 3, fallback, nullptr, log))
            << log.all();
        // Left empty, so the content key can come only from the registered unwrapper.
        Pool pool;
        CertificateHolder* cert = nullptr;
        EXPECT_TRUE(p7.decryptNonExportable(*pool, out, &cert, log)) << args << log.all();
        EXPECT_EQ(str(out), kSecret) << args;
        // Confirms that signer's entry was in the message too, so the unwrapper had to turn one
        // recipient down.
        EXPECT_NE(log.all().find("numRecipientInfos=2"), std::string::npos) << args;
        ASSERT_NE(cert, nullptr) << args;
        DataBuffer der;
        Certificate* recipient = cert->getCertPtr(log);
        ASSERT_NE(recipient, nullptr);
        recipient->getX509()->getCertDer(der);
        EXPECT_EQ(str(der), held.certDer) << args;
        delete cert;
    }
}

TEST_F(KeyUnwrapTest, AContentKeyOfTheWrongLengthFails) {
    held.wrongKeyLength = true;
    Pkcs7 p7;
    DataBuffer d, out;
    bool fallback = false;
    lvtest::RecordingLog log;
    ASSERT_TRUE(p7.loadPkcs7Der(db(d, envelope("-aes-256-cbc")), nullptr, 3, fallback, nullptr, log)) << log.all();
    Pool pool;
    CertificateHolder* cert = nullptr;
    EXPECT_FALSE(p7.decryptNonExportable(*pool, out, &cert, log));
    // The unwrapper itself succeeded, so the first error belongs to the content cipher, and the
    // second is the overall failure reported on top of it.
    EXPECT_TRUE(log.hasError("Symmetric decryption failed.")) << log.all();
    EXPECT_TRUE(log.hasError("Failed to decrypt with non-exportable private key.")) << log.all();
    EXPECT_EQ(out.getSize(), 0u);
    // No certificate for content that did not decrypt.
    EXPECT_EQ(cert, nullptr);
}

}  // namespace
