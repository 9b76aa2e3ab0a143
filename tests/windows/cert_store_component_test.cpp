// The certificate-store component's Windows members and the store factory,
// through the public wrappers under wine, on certificates openssl made:
// stores opened and created of every kind, finds in the open store first,
// e-mail certificates, adding (saved in a store file) and removing.
#ifdef _WIN32
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "../support/RecordingLog.h"
#include "../support/ToolRunner.h"
#include "StoreTestPki.h"
#include "../support/Utf16Text.h"
#include "lumvek/C_LvPfxU.h"
#include "lumvek/LvCertStoreU.h"
#include "lumvek/LvCertU.h"
#include "lumvek/LvCreateCSU.h"
#include "lumvek/LvPfxU.h"
#include "windows/certstore/CertificateStore.h"

namespace {

using lvtest::U16;
using lvtest::utf8;

class CertStoreComponentTest : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string failed = lvtest::makeStoreSearchPki(m_dir, m_run);
        ASSERT_EQ(failed, "");
    }

    std::unique_ptr<LvCertU> cert(const std::string& name) {
        std::unique_ptr<LvCertU> c(LvCertU::createNew());
        EXPECT_TRUE(c->LoadFromFile(U16("Z:" + m_dir.file(name + ".der")))) << name;
        return c;
    }

    std::string cn(const std::string& what) const { return "lvtest search " + what + " " + m_run; }

    // The common name of a returned certificate, "(none)" for null.
    static std::string cnOf(LvCertU* c) {
        std::unique_ptr<LvCertU> held(c);
        return c ? utf8(c->subjectCN()) : "(none)";
    }

    // Wine keeps a deletion from a system store in memory only (measured):
    // the registry store under it deletes for good.
    void takeOutOfMy(const std::string& name) {
        lvtest::RecordingLog log;
        auto reg = CertificateStore::openRegistryStore(false, "Software/Microsoft/SystemCertificates/My", false, log);
        const std::string facts = m_dir.read(name + ".facts");
        std::string hex;
        const std::string label = "Fingerprint=";
        for (size_t i = facts.find(label) + label.size(); i < facts.size() && facts[i] != '\n'; ++i)
            if (isxdigit((unsigned char)facts[i])) hex += facts[i];
        if (auto kept = reg ? reg->findCertBySha1Thumbprint(hex.c_str(), log) : nullptr)
            EXPECT_TRUE(reg->removeCertificate(*kept, log)) << log.all();
    }

    TempDir m_dir;
    std::string m_run;
};

TEST_F(CertStoreComponentTest, MemoryStoreFindsAddsAndRemoves) {
    std::unique_ptr<LvCreateCSU> factory(LvCreateCSU::createNew());
    std::unique_ptr<LvCertStoreU> store(factory->CreateMemoryStore());
    ASSERT_TRUE(store) << utf8(factory->lastErrorText());
    for (const char* name : {"root", "leaf", "mail"}) {
        auto c = cert(name);
        EXPECT_TRUE(store->AddCertificate(*c)) << utf8(store->lastErrorText());
    }
    EXPECT_EQ(store->get_NumCertificates(), 3);
    EXPECT_EQ(cnOf(store->FindCertBySubjectCN(U16(cn("leaf")))), cn("leaf"));
    EXPECT_EQ(cnOf(store->FindCertBySerial(U16("5103"))), cn("mail"));
    EXPECT_EQ(cnOf(store->FindCertBySubject(U16(cn("root")))), cn("root"));
    EXPECT_EQ(cnOf(store->FindCertBySubjectO(U16("Lumvek Nobody"))), "(none)");
    // Only the alternative names carry the mail certificate's address.
    EXPECT_EQ(cnOf(store->FindCertBySubjectE(U16("mail" + m_run + "@example.com"))), cn("mail"));
    EXPECT_EQ(cnOf(store->FindCertForEmail(U16("Search" + m_run + "@example.com"))), cn("leaf"));
    EXPECT_EQ(cnOf(store->FindCertBySubject(U16(cn("inter")))), "(none)");

    // E-mail certificates: an address and a usage for secure e-mail; the
    // leaf's usage is client authentication only.
    EXPECT_EQ(store->get_NumEmailCerts(), 1);
    EXPECT_EQ(cnOf(store->GetEmailCert(0)), cn("mail"));
    EXPECT_EQ(cnOf(store->GetEmailCert(1)), "(none)");

    auto leaf = cert("leaf");
    EXPECT_TRUE(store->RemoveCertificate(*leaf)) << utf8(store->lastErrorText());
    // Gone from the Windows store; the component's own certificates keep it.
    ASSERT_EQ(store->get_NumCertificates(), 2);
    for (int i = 0; i < 2; ++i) EXPECT_NE(cnOf(store->GetCertificate(i)), cn("leaf"));
    EXPECT_FALSE(store->RemoveCertificate(*leaf));
    EXPECT_NE(utf8(store->lastErrorText()).find("The certificate is not in this certificate store."),
              std::string::npos);
}

TEST_F(CertStoreComponentTest, WithoutAWindowsStore) {
    std::unique_ptr<LvCertStoreU> store(LvCertStoreU::createNew());
    auto leaf = cert("leaf");
    // The in-memory certificates take it; Windows has nowhere to put it.
    EXPECT_FALSE(store->AddCertificate(*leaf));
    EXPECT_EQ(store->get_NumCertificates(), 1);
    EXPECT_EQ(cnOf(store->FindCertBySubjectCN(U16(cn("leaf")))), cn("leaf"));
    EXPECT_FALSE(store->RemoveCertificate(*leaf));
    EXPECT_NE(utf8(store->lastErrorText()).find("No certificate store has been opened."), std::string::npos);
    EXPECT_EQ(cnOf(store->GetEmailCert(0)), "(none)");
    EXPECT_EQ(store->get_NumEmailCerts(), 0);
    std::unique_ptr<LvCertU> empty(LvCertU::createNew());
    EXPECT_FALSE(store->AddCertificate(*empty));
    EXPECT_NE(utf8(store->lastErrorText()).find("No internal certificate."), std::string::npos);
}

TEST_F(CertStoreComponentTest, FileStoreKeepsWhatWasAdded) {
    const std::string path = "Z:" + m_dir.file("kept.sst");
    {
        std::unique_ptr<LvCertStoreU> store(LvCertStoreU::createNew());
        ASSERT_TRUE(store->CreateFileStore(U16(path))) << utf8(store->lastErrorText());
        for (const char* name : {"root", "leaf"}) EXPECT_TRUE(store->AddCertificate(*cert(name)));
    }
    std::unique_ptr<LvCreateCSU> factory(LvCreateCSU::createNew());
    EXPECT_TRUE(factory->get_ReadOnly());
    std::unique_ptr<LvCertStoreU> reread(factory->OpenFileStore(U16(path)));
    ASSERT_TRUE(reread) << utf8(factory->lastErrorText());
    EXPECT_EQ(reread->get_NumCertificates(), 2);
    EXPECT_EQ(cnOf(reread->GetCertificate(0)) + "|" + cnOf(reread->GetCertificate(1)), cn("root") + "|" + cn("leaf"));
    EXPECT_EQ(cnOf(reread->FindCertBySha1Thumbprint(U16(utf8(cert("leaf")->sha1Thumbprint())))), cn("leaf"));
}

TEST_F(CertStoreComponentTest, OpeningReasonsAndStoreNames) {
    std::unique_ptr<LvCreateCSU> factory(LvCreateCSU::createNew());
    std::unique_ptr<LvCertStoreU> store(LvCertStoreU::createNew());
    struct Case {
        const char* root;
        const char* path;
        const char* error;
    } const cases[] = {
        {"", "", "No registry path specified"},
        {"", "Software/LvTest/Store", "No registry hive specified"},
        {"Users", "Software/LvTest/Store", "Registry hive must be 'CurrentUser' or 'LocalMachine'"},
    };
    for (const Case& c : cases) {
        std::unique_ptr<LvCertStoreU> none(factory->CreateRegistryStore(U16(c.root), U16(c.path)));
        EXPECT_FALSE(none);
        EXPECT_NE(utf8(factory->lastErrorText()).find(c.error), std::string::npos) << utf8(factory->lastErrorText());
        EXPECT_FALSE(store->OpenRegistryStore(U16(c.root), U16(c.path), true));
        EXPECT_NE(utf8(store->lastErrorText()).find(c.error), std::string::npos) << utf8(store->lastErrorText());
    }
    EXPECT_FALSE(std::unique_ptr<LvCertStoreU>(factory->OpenFileStore(U16(""))));
    EXPECT_NE(utf8(factory->lastErrorText()).find("No path specified"), std::string::npos);

    // A registry store of the test's own, created, filled and read again
    // read-only through the factory.
    const std::string key = "Software/LvTest/Store" + m_run;
    {
        std::unique_ptr<LvCertStoreU> made(factory->CreateRegistryStore(U16(" currentuser "), U16(key)));
        ASSERT_TRUE(made) << utf8(factory->lastErrorText());
        EXPECT_TRUE(made->AddCertificate(*cert("mail")));
    }
    {
        std::unique_ptr<LvCertStoreU> reread(factory->OpenRegistryStore(U16("CurrentUser"), U16(key)));
        ASSERT_TRUE(reread) << utf8(factory->lastErrorText());
        EXPECT_EQ(reread->get_NumCertificates(), 1);
        EXPECT_EQ(cnOf(reread->GetCertificate(0)), cn("mail"));
        ASSERT_TRUE(store->OpenRegistryStore(U16("CurrentUser"), U16(key), false));
        EXPECT_TRUE(store->RemoveCertificate(*cert("mail")));
    }

    // "my" of "CurrentUser " is the current user's MY store. Wine writes a
    // system store's changes when it is closed (measured).
    for (bool adding : {true, false}) {
        std::unique_ptr<LvCertStoreU> named(LvCertStoreU::createNew());
        ASSERT_TRUE(named->OpenWindowsStore(U16("CurrentUser "), U16("my"), false)) << utf8(named->lastErrorText());
        if (adding) {
            EXPECT_TRUE(named->AddCertificate(*cert("leaf")));
            continue;
        }
        std::unique_ptr<LvCertStoreU> my(factory->OpenCurrentUserStore());
        ASSERT_TRUE(my);
        EXPECT_EQ(cnOf(my->FindCertBySubjectCN(U16(cn("leaf")))), cn("leaf"));
        EXPECT_TRUE(named->RemoveCertificate(*cert("leaf"))) << utf8(named->lastErrorText());
    }
    takeOutOfMy("leaf");
    std::unique_ptr<LvCertStoreU> local(factory->OpenLocalSystemStore());
    EXPECT_TRUE(local) << utf8(factory->lastErrorText());
}

TEST_F(CertStoreComponentTest, PfxImportIsExported) {
    // Wine 8 imports no PFX into its stores (see pfx_import_test.cpp); the
    // exported function still answers for the component, with its reason.
    std::unique_ptr<LvPfxU> pfx(LvPfxU::createNew());
    EXPECT_FALSE(LvPfxU_ImportToWindowsW(pfx.get(), 0, 0, 0, 0, 0, U16("My"), U16("CA"), U16("NONE"), U16("")));
    EXPECT_NE(utf8(pfx->lastErrorText()).find("ImportToWindows"), std::string::npos) << utf8(pfx->lastErrorText());
}

}  // namespace
#endif
