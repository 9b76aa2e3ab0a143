// A PFX installed into the Windows stores under wine: certificates sorted
// into the stores of their kinds, the outcome in the last-JSON data, keys
// without a name given a fresh one, and a store name of "none" skipped.
#ifdef _WIN32
#include <gtest/gtest.h>

#include <string>

#include "PfxKeyLock.h"
#include "../support/RecordingLog.h"
#include "../support/ToolRunner.h"
#include "core/DataBuffer.h"
#include "pkcs/PfxWindowsImport.h"
#include "pkcs/Pkcs12.h"
#include "windows/bind/Crypt32Binding.h"
#include "windows/certstore/CertificateStore.h"
#include "TestPaths.h"

namespace {

class PfxImportTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.ok());
        const ToolResult made = runTool("bash " + std::string(LV_TEST_DATA_DIR) + "/windows/cert_trust_pki.sh " +
                                        dir.path() + " >/dev/null 2>&1 && cd " + dir.path() +
                                        " && cat orphan.pem inter.pem ca.pem >chain.pem"
                                        " && openssl pkcs12 -export -nokeys -in chain.pem -passout pass:pw -out "
                                        "chain.pfx && openssl pkcs12 -export -in good.pem -inkey good.key "
                                        "-passout pass:pw -out keyed.pfx 2>&1");
        ASSERT_EQ(made.status, 0) << made.out;
    }

    bool loadPfx(const char* name, Pkcs12& p12, LogBase& log) {
        const std::string der = dir.read(name);
        DataBuffer db;
        db.copyData(der.data(), (uint32_t)der.size());
        return p12.pkcs12FromDb(db, "pw", log);
    }

    static std::string json(LogBase& log) {
        StringBuffer out;
        log.emitLastJsonData(out);
        return out.getString();
    }

    // Removes the certificate from the current user's store by thumbprint,
    // through the registry store (wine keeps system-store deletions in
    // memory only); whether it was there.
    static bool takeOut(const char* store, const std::string& thumbprint) {
        lvtest::RecordingLog log;
        auto reg = CertificateStore::openRegistryStore(
            false, (std::string("Software/Microsoft/SystemCertificates/") + store).c_str(), false, log);
        if (!reg) return false;
        auto cert = reg->findCertBySha1Thumbprint(thumbprint.c_str(), log);
        return cert && reg->removeCertificate(*cert, log);
    }

    std::string thumbprint(const char* pem) {
        std::string out = toolOutput("openssl x509 -in " + dir.file(pem) + " -noout -fingerprint -sha1");
        std::string hex;
        for (size_t i = out.find('=') + 1; i < out.size(); ++i)
            if (isxdigit((unsigned char)out[i])) hex += out[i];
        return hex;
    }

    TempDir dir;
};

TEST_F(PfxImportTest, CertificatesGoToTheStoresOfTheirKinds) {
    PfxKeyLock pfxKeys;
    lvtest::RecordingLog log;
    {
        std::string pfx = dir.read("chain.pfx");
        CRYPT_DATA_BLOB blob = {(DWORD)pfx.size(), reinterpret_cast<BYTE*>(&pfx[0])};
        HCERTSTORE probe = crypt32PFXImportCertStore(&blob, L"pw", 0, log);
        if (!probe) GTEST_SKIP() << "not in wine 8: PFXImportCertStore of a PFX without a key";
        crypt32CertCloseStore(probe, 0, log);
    }
    Pkcs12 p12;
    ASSERT_TRUE(loadPfx("chain.pfx", p12, log)) << log.all();
    PfxImportRequest request;
    request.leafStore.setString("My");
    request.intermediateStore.setString("CA");
    request.rootStore.setString("nOnE");
    ASSERT_TRUE(PfxWindowsImport::importToWindows(p12, request, log)) << log.all();
    const std::string out = json(log);
    for (const char* expected :
         {"\"exportable\":false", "\"type\":\"leaf\"", "\"type\":\"intermediate\"", "\"type\":\"root\"",
          "\"storeName\":\"nOnE\",\"imported\":false", "\"storeName\":\"My\",\"imported\":true",
          "\"storeName\":\"CA\",\"imported\":true", "\"DN\":\"CN=lvtest trust orphan\""})
        EXPECT_NE(out.find(expected), std::string::npos) << expected << "\n" << out;
    EXPECT_NE(log.all().find("certType=Intermediate Root"), std::string::npos);
    EXPECT_TRUE(takeOut("My", thumbprint("orphan.pem")));
    EXPECT_TRUE(takeOut("CA", thumbprint("inter.pem")));
    EXPECT_FALSE(takeOut("My", thumbprint("inter.pem")));

    // Installing again finds them present: still a success.
    lvtest::RecordingLog again;
    request.intermediateStore.setString("");
    ASSERT_TRUE(PfxWindowsImport::importToWindows(p12, request, again)) << again.all();
    ASSERT_TRUE(PfxWindowsImport::importToWindows(p12, request, again)) << again.all();
    EXPECT_TRUE(takeOut("My", thumbprint("orphan.pem")));
    EXPECT_FALSE(takeOut("CA", thumbprint("inter.pem")));
}

TEST_F(PfxImportTest, KeyWithoutNameGetsAFreshOne) {
    PfxKeyLock pfxKeys;
    lvtest::RecordingLog log;
    Pkcs12 p12;
    ASSERT_TRUE(loadPfx("keyed.pfx", p12, log)) << log.all();
    ASSERT_EQ(p12.get_NumPrivateKeys(), 1);
    PfxImportRequest request;
    request.leafStore.setString("MY");
    const bool ok = PfxWindowsImport::importToWindows(p12, request, log);
    const std::string name = log.valueOf("autoGeneratedKeyName");
    // A version-4 UUID in lower case.
    ASSERT_EQ(name.size(), 36u) << log.all();
    EXPECT_EQ(name[14], '4');
    EXPECT_EQ(name.find_first_of("ABCDEF"), std::string::npos);
    EXPECT_STREQ(p12.getUnshroudedKey_doNotDelete(0)->m_key.m_bagAttributes.m_friendlyName.getString(), name.c_str());
    EXPECT_NE(json(log).find("\"name\":\"" + name + "\""), std::string::npos) << json(log);
    if (!ok && log.hasError("Failed to import private key from PKCS8"))
        GTEST_SKIP() << "not in wine 8: named CNG keys (" << log.valueOf("secStatus") << ")";
    ASSERT_TRUE(ok) << log.all();
    lvtest::RecordingLog find;
    auto my = CertificateStore::openCurrentUserMy(true, find);
    ASSERT_TRUE(my);
    auto leaf = my->findCertBySha1Thumbprint(thumbprint("good.pem").c_str(), find);
    ASSERT_TRUE(leaf);
    ASSERT_TRUE(leaf->getKeyProviderInfo(find));
    EXPECT_STREQ(leaf->keyInfo().containerName.getString(), name.c_str());
    EXPECT_TRUE(takeOut("My", thumbprint("good.pem")));
}

}  // namespace
#endif
