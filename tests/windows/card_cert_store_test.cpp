// The certificate stores of the providers that serve a card: a CNG key
// storage provider's "SmartCardUserCertStore" (over the test ncrypt.dll,
// whose card provider keeps openssl's certificates) with its fall-back to
// Microsoft's providers, and a CryptoAPI provider's PP_USER_CERTSTORE.
#ifdef _WIN32
#include <gtest/gtest.h>

#include <windows.h>

#include <memory>
#include <string>

#include "../support/RecordingLog.h"
#include "core/DataBuffer.h"
#include "ncrypt_double/NcryptDoubleTest.h"
#include "windows/certstore/CertificateStore.h"
#include "windows/keys/CngCardStore.h"
#include "windows/keys/CryptoSP.h"

namespace {

constexpr const char* kCardKsp = "Microsoft Smart Card Key Storage Provider";
constexpr const char* kSoftwareKsp = "Microsoft Software Key Storage Provider";

class CardCertStore : public NcryptDoubleTest {
protected:
    // A provider serving a card whose one key has openssl's certificate.
    bool makeCardProvider(const std::string& name, const std::string& subject) {
        std::string keyFile = name + ".p8";
        for (char& ch : keyFile)
            if (ch == ' ') ch = '_';
        const std::string key = makeKey(keyFile, "ec");
        const std::string user = name + "/user/";
        return !key.empty() && runTool("mkdir -p '" + dir.file(user) + "'").status == 0 &&
               dir.write(name + "/card", "") && seed(name.c_str(), "card key", 0, key) &&
               runTool("openssl req -new -x509 -key " + dir.file(keyFile) + " -keyform DER -subj '/CN=" + subject +
                       "' -days 30 -outform DER -out '" + dir.file(user + ncryptdouble::certFileName("card key")) +
                       "' 2>&1")
                       .status == 0;
    }
    std::string certDer(const std::string& name) {
        return dir.read(name + "/user/" + ncryptdouble::certFileName("card key"));
    }
};

std::string firstDer(const CertificateStore& store, LogBase& log) {
    std::unique_ptr<MsCertificate> cert = store.getNthCertificate(0, log);
    DataBuffer der;
    if (!cert || !cert->getCertDer(der, log)) return "";
    return std::string(reinterpret_cast<const char*>(der.getData2()), der.getSize());
}

TEST_F(CardCertStore, ProviderStoreWithItsFallback) {
    ASSERT_TRUE(makeCardProvider(kToken, "Token Card"));
    struct Case {
        bool smartcard;
        const char* provider;
        bool withMsCard;    // Microsoft's card provider is installed
        const char* found;  // whose certificate the store holds; null: no store
        const char* logged;
    } cases[] = {
        {true, kToken, false, kToken, "Success."},
        {true, "  Test Token Key Storage Provider ", false, kToken, "Success."},
        // Not installed: Microsoft's card provider stands in, once.
        {true, "Vendor KSP", true, kCardKsp, "Retrying with Microsoft Smart Card Key Storage Provider..."},
        {true, "Vendor KSP", false, nullptr, "msCngSign.NCryptOpenStorageProvider failed."},
        {true, "YubiHSM Key Storage Provider", true, nullptr, "msCngSign.NCryptOpenStorageProvider failed."},
        // Installed without a card store: the same stand-in.
        {true, kSoftwareKsp, true, kCardKsp, "Retrying with Microsoft Smart Card Key Storage Provider.."},
        {true, kSoftwareKsp, false, nullptr, "Failed to open Microsoft Smart Card Key Storage Provider"},
        {false, kToken, false, kToken, "Success."},
        {false, "Vendor KSP", false, nullptr,
         "msCngSign.NCryptGetProperty failed to get NCRYPT_USER_CERTSTORE_PROPERTY"},
        {false, kSoftwareKsp, false, nullptr,
         "msCngSign.NCryptGetProperty failed to get NCRYPT_USER_CERTSTORE_PROPERTY"},
    };
    for (const Case& c : cases) {
        if (c.withMsCard) ASSERT_TRUE(makeCardProvider(kCardKsp, "Microsoft Card"));
        lvtest::RecordingLog log;
        std::unique_ptr<CertificateStore> store = msCngGetSmartcardCertStore(c.smartcard, c.provider, log);
        EXPECT_EQ(store != nullptr, c.found != nullptr) << c.provider << log.all();
        EXPECT_NE(log.all().find(c.logged), std::string::npos) << c.provider << log.all();
        if (store && c.found) {
            EXPECT_EQ(store->numCertificates(log), 1);
            EXPECT_EQ(firstDer(*store, log), certDer(c.found)) << c.provider;
        }
        store.reset();
        EXPECT_EQ(outstanding(), baseline) << c.provider;
        if (c.withMsCard) ASSERT_EQ(runTool("rm -r '" + dir.file(kCardKsp) + "'").status, 0);
    }
}

TEST(CardCertStoreLegacy, ProviderWithoutACardStore) {
    // wine's software providers keep no card store (measured): the answer
    // is null with the system's reason, and the PIN set first never
    // reaches the log.
    lvtest::RecordingLog log;
    std::unique_ptr<CryptoSP> sp =
        acquireCSP("Microsoft Enhanced Cryptographic Provider v1.0", PROV_RSA_FULL, nullptr, false, true, log);
    ASSERT_TRUE(sp) << log.all();
    std::unique_ptr<CertificateStore> store = sp->getSmartCardCertStore("4321", log);
    EXPECT_FALSE(store);
    EXPECT_NE(log.all().find("enter getSmartCardCertStore"), std::string::npos) << log.all();
    EXPECT_NE(log.all().find("WindowsErrorCode"), std::string::npos) << log.all();
    EXPECT_EQ(log.all().find("4321"), std::string::npos) << log.all();
}

}  // namespace

#endif
