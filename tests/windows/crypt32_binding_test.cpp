// The run-time binding of crypt32 under wine: every bound function
// resolves, the wrappers do real work on a certificate openssl made, and a
// missing library or function is reported in each call that needs it.
#ifdef _WIN32
#include <gtest/gtest.h>

#include <string>

#include "../support/RecordingLog.h"
#include "../support/ToolRunner.h"
#include "windows/bind/Crypt32Binding.h"
#include "windows/bind/SystemLibrary.h"

namespace {

TEST(Crypt32Binding, EveryFunctionResolves) {
    // The functions the certificate, store, message and chain code call.
    const char* names[] = {"CryptEncodeObject",
                           "CryptDecodeObject",
                           "CryptMsgOpenToDecode",
                           "CryptMsgUpdate",
                           "CryptMsgGetParam",
                           "CryptMsgControl",
                           "CryptMsgClose",
                           "CryptVerifyMessageSignature",
                           "CryptVerifyDetachedMessageSignature",
                           "CryptEncryptMessage",
                           "CryptDecryptMessage",
                           "CertOpenStore",
                           "CertCloseStore",
                           "CertSaveStore",
                           "CertEnumCertificatesInStore",
                           "CertFindCertificateInStore",
                           "CertGetSubjectCertificateFromStore",
                           "CertAddCertificateContextToStore",
                           "CertDeleteCertificateFromStore",
                           "CertCreateCertificateContext",
                           "CertDuplicateCertificateContext",
                           "CertFreeCertificateContext",
                           "CertGetCertificateContextProperty",
                           "CertSetCertificateContextProperty",
                           "CertVerifyRevocation",
                           "CertNameToStrW",
                           "PFXImportCertStore",
                           "CryptSetProvParam",
                           "CertGetCertificateChain",
                           "CertFreeCertificateChain",
                           "CertFreeCertificateChainEngine",
                           "CertCreateCertificateChainEngine",
                           "CryptAcquireCertificatePrivateKey"};
    for (const char* name : names) {
        lvtest::RecordingLog log;
        EXPECT_TRUE(crypt32FunctionBound(name, log)) << name << "\n" << log.all();
    }
    lvtest::RecordingLog log;
    EXPECT_TRUE(loadCrypt32ChainFunctions(log)) << log.all();
    EXPECT_TRUE(loadCryptAcquireCertificatePrivateKey(log)) << log.all();
    EXPECT_FALSE(crypt32FunctionBound("CertNoSuchFunction", log));
}

TEST(Crypt32Binding, MissingLibraryAndFunctionReportedInEachCall) {
    SystemLibrary absent("lvtest-absent-library.dll");
    SystemFunction inAbsent(absent, "Anything");
    SystemLibrary kernel("kernel32.dll");
    SystemFunction missing(kernel, "LvNoSuchFunction", "LvShownName");
    for (int call = 0; call < 2; ++call) {
        lvtest::RecordingLog log;
        EXPECT_EQ(inAbsent.get<void (*)()>(log), nullptr);
        EXPECT_TRUE(log.hasError("Failed to load lvtest-absent-library.dll")) << call << "\n" << log.all();
        // The system's reason is kept from the one attempt.
        EXPECT_EQ(log.valueOf("WindowsErrorCode"), "126") << log.all();
        lvtest::RecordingLog log2;
        EXPECT_EQ(missing.get<void (*)()>(log2), nullptr);
        EXPECT_TRUE(log2.hasError("Failed to find LvShownName function in kernel32.dll")) << log2.all();
        EXPECT_EQ(log2.valueOf("WindowsErrorCode"), "127") << log2.all();
    }
}

TEST(Crypt32Binding, NullHandlesRefusedBeforeTheSystem) {
    lvtest::RecordingLog log;
    SetLastError(0);
    EXPECT_FALSE(crypt32CertCloseStore(nullptr, 0, log));
    EXPECT_TRUE(log.hasError("hCertStore is null"));
    lvtest::RecordingLog both;
    EXPECT_FALSE(crypt32CertAddCertificateContextToStore(nullptr, nullptr, CERT_STORE_ADD_ALWAYS, nullptr, both));
    EXPECT_TRUE(both.hasError("hCertStore is null"));
    EXPECT_FALSE(both.hasError("pCertContext is null")) << both.all();
    lvtest::RecordingLog context;
    EXPECT_FALSE(crypt32CertFreeCertificateContext(nullptr, context));
    EXPECT_TRUE(context.hasError("pCertContext is null"));
    lvtest::RecordingLog pfx;
    EXPECT_EQ(crypt32PFXImportCertStore(nullptr, L"", 0, pfx), nullptr);
    EXPECT_TRUE(pfx.hasError("pPFX is null"));
}

TEST(Crypt32Binding, StoreAndContextOfAnOpensslCertificate) {
    TempDir dir;
    ASSERT_EQ(runTool("openssl req -x509 -newkey rsa:2048 -nodes -keyout " + dir.file("k.pem") + " -outform DER -out " +
                      dir.file("c.der") + " -subj /CN=lvtest-binding/O=Lumvek -days 2 2>/dev/null")
                  .status,
              0);
    std::string fingerprint =
        toolOutput("openssl x509 -inform DER -in " + dir.file("c.der") + " -noout -fingerprint -sha1");
    fingerprint = fingerprint.substr(fingerprint.find('=') + 1);
    std::string expected;
    for (char c : fingerprint)
        if (isxdigit((unsigned char)c)) expected += (char)tolower((unsigned char)c);
    const std::string der = dir.read("c.der");
    ASSERT_FALSE(der.empty());

    lvtest::RecordingLog log;
    HCERTSTORE store = crypt32CertOpenStore(CERT_STORE_PROV_MEMORY, 0, 0, 0, nullptr, log);
    ASSERT_NE(store, nullptr) << log.all();
    PCCERT_CONTEXT made = crypt32CertCreateCertificateContext(
        X509_ASN_ENCODING, reinterpret_cast<const BYTE*>(der.data()), (DWORD)der.size(), log);
    ASSERT_NE(made, nullptr);
    ASSERT_TRUE(crypt32CertAddCertificateContextToStore(store, made, CERT_STORE_ADD_ALWAYS, nullptr, log));
    PCCERT_CONTEXT found = crypt32CertEnumCertificatesInStore(store, nullptr, log);
    ASSERT_NE(found, nullptr);
    BYTE hash[20];
    DWORD size = sizeof hash;
    ASSERT_TRUE(crypt32CertGetCertificateContextProperty(found, CERT_SHA1_HASH_PROP_ID, hash, &size, log));
    EXPECT_EQ(toHex(std::string(reinterpret_cast<char*>(hash), size)), expected);
    wchar_t name[256];
    const DWORD length =
        crypt32CertNameToStr(X509_ASN_ENCODING, &found->pCertInfo->Subject, CERT_X500_NAME_STR, name, 256, log);
    EXPECT_GT(length, 1u);
    EXPECT_EQ(std::wstring(name), L"CN=lvtest-binding, O=Lumvek");
    PCCERT_CONTEXT copy = crypt32CertDuplicateCertificateContext(found, log);
    EXPECT_EQ(copy, found);
    EXPECT_TRUE(crypt32CertFreeCertificateContext(copy, log));
    EXPECT_TRUE(crypt32CertFreeCertificateContext(found, log));
    EXPECT_TRUE(crypt32CertFreeCertificateContext(made, log));
    EXPECT_TRUE(crypt32CertCloseStore(store, 0, log)) << log.all();
}

}  // namespace
#endif
