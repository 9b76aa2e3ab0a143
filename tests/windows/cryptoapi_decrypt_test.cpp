// Enveloped data decrypted by CryptoAPI under wine with a key that stays in
// a legacy container (LegacyKeyCertTest.h). wine 8's CryptDecryptMessage is an
// unimplemented stub that aborts the process (measured), so msDecrypt and
// msDecryptInner are not run here; the message functions are.
#ifdef _WIN32
#include <gtest/gtest.h>

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "../keys/KeysTestUtil.h"
#include "../support/RecordingLog.h"
#include "../support/ToolRunner.h"
#include "core/DataBuffer.h"
#include "core/XString.h"
#include "pkcs/Pkcs7.h"
#include "x509/CertPool.h"
#include "LegacyKeyCertTest.h"
#include "windows/certstore/CryptoApiPkcs7.h"

namespace {

using keytest::sh;
using keytest::str;

using CryptoApiDecryptTest = LegacyKeyCertTest;

TEST_F(CryptoApiDecryptTest, MessagesThatAreNotEnvelopedData) {
    // A signed message is not enveloped data.
    ASSERT_TRUE(sh("cd " + dir.path() +
                   " && openssl cms -sign -nodetach -binary -in plain.txt -signer ca.pem -inkey ca.key -outform DER"
                   " -out signed.p7m"));
    lvtest::RecordingLog notEnveloped;
    DataBuffer out;
    EXPECT_FALSE(msDecryptInnerAlt(db(dir.read("signed.p7m")), out, notEnveloped));
    EXPECT_TRUE(notEnveloped.hasError("Not a PKCS7 enveloped message.")) << notEnveloped.all();
    EXPECT_EQ(out.getSize(), 0u);

    // Garbage does not decode.
    lvtest::RecordingLog garbage;
    EXPECT_FALSE(msDecryptInnerAlt(db("not a message"), out, garbage));
    EXPECT_TRUE(garbage.hasError("CryptMsgOpenToDecode failed.")) << garbage.all();
}

TEST_F(CryptoApiDecryptTest, EnvelopedDataDecryptsWithTheRecipientsContainer) {
    const std::string plain = dir.read("plain.txt");
    // What CryptoAPI enveloped, and what openssl did.
    std::vector<std::pair<std::string, DataBuffer>> messages;
    const struct {
        const char* cipher;
        int bits;
    } ciphers[] = {{"3des", 192}, {"des", 64}};
    for (const auto& c : ciphers) {
        DataBuffer enveloped;
        ASSERT_TRUE(msLegacyEncrypt(c.cipher, c.bits, reinterpret_cast<const unsigned char*>(plain.data()),
                                    static_cast<unsigned>(plain.size()), enveloped, {recipient.get()}, log))
            << c.cipher << log.all();
        messages.emplace_back(c.cipher, std::move(enveloped));
    }
    ASSERT_TRUE(sh("cd " + dir.path() +
                   " && openssl cms -encrypt -binary -des3 -in plain.txt -outform DER -out openssl.p7m rcpt.pem"));
    messages.emplace_back("openssl 3des", db(dir.read("openssl.p7m")));
    for (const auto& m : messages) {
        DataBuffer out;
        lvtest::RecordingLog decrypt;
        if (!msDecryptInnerAlt(m.second, out, decrypt) &&
            decrypt.hasError("CryptMsgGetParam CMSG_INNER_CONTENT_TYPE_PARAM failed.")) {
            GTEST_SKIP() << "wine 8 answers CMSG_INNER_CONTENT_TYPE_PARAM of enveloped data with "
                            "CRYPT_E_INVALID_MSG_TYPE (measured)";
        }
        EXPECT_EQ(str(out), plain) << m.first << decrypt.all();
    }
}

// CNG unwraps the content key only with a CNG key: a recipient whose key
// is in a legacy container, and one whose certificate no store holds, are
// both passed over. (A certificate's CNG key is out of reach under wine 8:
// CryptAcquireCertificatePrivateKey answers CRYPT_E_NO_KEY_PROPERTY for
// one, measured, so the unwrapping itself is checked over the test
// ncrypt.dll with a key opened by name.)
TEST_F(CryptoApiDecryptTest, NonExportableDecryptionNeedsACngKey) {
    ASSERT_TRUE(sh("cd " + dir.path() +
                   " && openssl cms -encrypt -binary -aes-128-cbc -in plain.txt -outform DER -out two.p7m ca.pem"
                   " rcpt.pem"));
    Pkcs7 p7;
    bool fallback = false;
    ASSERT_TRUE(p7.loadPkcs7Der(db(dir.read("two.p7m")), nullptr, 3, fallback, nullptr, log)) << log.all();
    SystemCerts* pool = SystemCerts::createNewRcObject();
    ASSERT_TRUE(pool);
    DataBuffer out;
    CertificateHolder* cert = nullptr;
    lvtest::RecordingLog decrypt;
    EXPECT_FALSE(p7.decryptNonExportable(*pool, out, &cert, decrypt));
    pool->decRefCount();
    EXPECT_EQ(cert, nullptr);
    EXPECT_EQ(out.getSize(), 0u);
    const std::string text = decrypt.all();
    EXPECT_NE(text.find("numRecipientInfos=2"), std::string::npos) << text;
    EXPECT_NE(text.find("MS cert has a private key, but the key handle is not CNG."), std::string::npos) << text;
    EXPECT_TRUE(decrypt.hasError("Failed to decrypt with non-exportable private key.")) << text;
    EXPECT_EQ(text.find("keyDecrypted"), std::string::npos) << text;
}

}  // namespace

#endif
