// Enveloped data decrypted by CryptoAPI under wine with a key that stays in
// a legacy container: the recipient's certificate (made by openssl for the
// container's public key) sits in the current user's "MY" store with the
// container named in its key record. wine 8's CryptDecryptMessage is an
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
#include "windows/certstore/CertificateStore.h"
#include "windows/certstore/CryptoApiPkcs7.h"
#include "windows/certstore/MsCertificate.h"
#include "windows/keys/LegacyKeyContainer.h"

namespace {

using keytest::sh;
using keytest::str;

DataBuffer db(const std::string& s) {
    DataBuffer d;
    d.append(s.data(), static_cast<uint32_t>(s.size()));
    return d;
}

class CryptoApiDecryptTest : public ::testing::Test {
protected:
    void SetUp() override {
        container.appendUtf8(("lvtest-decrypt-" + std::to_string(GetCurrentProcessId())).c_str());
        std::unique_ptr<LegacyKeyContainer> keys(LegacyKeyContainer::create(container, false, log));
        ASSERT_TRUE(keys) << log.all();
        made = true;
        ASSERT_TRUE(keys->generateKeyExchangePair(2048, log)) << log.all();
        DataBuffer pub;
        ASSERT_TRUE(keys->exportPublicKeyDer(true, pub, log)) << log.all();
        ASSERT_TRUE(dir.write("rcpt.pub.der", str(pub)));
        const ToolResult cert = runTool(
            "cd " + dir.path() +
            " && openssl rsa -RSAPublicKey_in -inform DER -in rcpt.pub.der -pubout -out rcpt.pub"
            " && openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -subj '/CN=lvtest decrypt CA'"
            " -days 2 && openssl req -new -newkey rsa:2048 -nodes -keyout other.key -out rcpt.csr"
            " -subj '/CN=lvtest decrypt recipient' && openssl x509 -req -in rcpt.csr -CA ca.pem -CAkey ca.key"
            " -force_pubkey rcpt.pub -set_serial 0x" +
            std::to_string(GetCurrentProcessId()) +
            " -days 2 -out rcpt.pem && openssl x509 -in rcpt.pem -outform DER -out rcpt.der"
            " && printf 'kept in a legacy container' >plain.txt 2>&1");
        ASSERT_EQ(cert.status, 0) << cert.out;
        const std::string der = dir.read("rcpt.der");
        recipient = MsCertificate::createFromDer(reinterpret_cast<const unsigned char*>(der.data()),
                                                 static_cast<uint32_t>(der.size()), log);
        ASSERT_TRUE(recipient) << log.all();
        CRYPT_KEY_PROV_INFO info = {};
        info.pwszContainerName = const_cast<LPWSTR>(container.getWideStr());
        info.dwProvType = PROV_RSA_FULL;
        info.dwKeySpec = AT_KEYEXCHANGE;
        ASSERT_TRUE(recipient->setCryptKeyProvInfo(info, log)) << log.all();
        std::unique_ptr<CertificateStore> my = CertificateStore::openCurrentUserMy(false, log);
        ASSERT_TRUE(my) << log.all();
        ASSERT_TRUE(my->addCertificateToMsStore(*recipient, CERT_STORE_ADD_REPLACE_EXISTING,
                                                CERT_STORE_ADD_REPLACE_EXISTING, true, log))
            << log.all();
        added = true;
    }
    void TearDown() override {
        LogNull quiet;
        // wine keeps what a system store deletes (measured); the registry
        // store under it deletes for good.
        if (added) {
            std::unique_ptr<CertificateStore> registry =
                CertificateStore::openRegistryStore(false, "Software/Microsoft/SystemCertificates/My", false, quiet);
            EXPECT_TRUE(registry && registry->removeCertificate(*recipient, quiet));
        }
        if (made) LegacyKeyContainer::deleteKeySet(container, false, quiet);
    }

    TempDir dir;
    lvtest::RecordingLog log;
    XString container;
    bool made = false, added = false;
    std::unique_ptr<MsCertificate> recipient;
};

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
