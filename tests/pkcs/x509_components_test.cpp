// The certificate components that take a PFX or a Java keystore: the vault
// keeps a PFX's certificates with their keys, the trusted roots take a
// keystore's trusted certificates.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "../support/ToolRunner.h"
#include "../support/Utf16Text.h"
#include "core/DataBuffer.h"
#include "lumvek/LvCertU.h"
#include "lumvek/LvJavaKeyStoreU.h"
#include "lumvek/LvPfxU.h"
#include "lumvek/LvTaskU.h"
#include "lumvek/LvTrustedRootsU.h"
#include "lumvek/LvXmlCertVaultU.h"
#include "pkcs/ClsPfx.h"
#include "core/LogBase.h"
#include "x509/CertMgr.h"
#include "x509/ClsXmlCertVault.h"

using lvtest::U16;
using lvtest::utf8;

namespace {

bool sh(const std::string& cmd) { return runTool(cmd + " >/dev/null 2>&1").status == 0; }

// A leaf with its key, issued by a root, in a PFX under "pfxpass".
void makePfx(const std::string& d) {
    ASSERT_TRUE(sh("openssl req -x509 -newkey rsa:2048 -nodes -subj /CN=Vault\\ Root -days 30 -keyout " + d +
                   "/ca.key -out " + d + "/ca.pem"));
    ASSERT_TRUE(sh("openssl req -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -subj /CN=Vault\\ Leaf -keyout " +
                   d + "/leaf.key -out " + d + "/leaf.csr"));
    ASSERT_TRUE(sh("openssl x509 -req -in " + d + "/leaf.csr -CA " + d + "/ca.pem -CAkey " + d +
                   "/ca.key -CAcreateserial -days 30 -out " + d + "/leaf.pem"));
    ASSERT_TRUE(sh("openssl pkcs12 -export -in " + d + "/leaf.pem -inkey " + d + "/leaf.key -certfile " + d +
                   "/ca.pem -passout pass:pfxpass -out " + d + "/in.p12"));
}

TEST(X509Components, VaultKeepsAPfxWithItsKey) {
    TempDir dir;
    const std::string d = dir.path();
    makePfx(d);
    ClsPfx* pfx = ClsPfx::createNewCls();
    XString path, password;
    path.appendUtf8((d + "/in.p12").c_str());
    password.appendUtf8("pfxpass");
    ASSERT_TRUE(pfx->LoadPfxFile(path, password));
    ClsXmlCertVault* vault = ClsXmlCertVault::createNewCls();
    ASSERT_TRUE(vault->AddPfx(*pfx));
    CertMgr* mgr = vault->getCertMgr();
    ASSERT_NE(mgr, nullptr);
    EXPECT_EQ(mgr->getNumCerts(), 2);
    LogNull log;
    DataBuffer key;
    ASSERT_TRUE(mgr->findPrivateKeyBySubjectDN("Vault Leaf", key, log));
    dir.write("found.der", std::string(reinterpret_cast<const char*>(key.getData2()), key.getSize()));
    EXPECT_EQ(toolOutput("openssl pkey -inform DER -in " + d + "/found.der -pubout"),
              toolOutput("openssl pkey -in " + d + "/leaf.key -pubout"));
    // Anything but a PFX is refused.
    EXPECT_FALSE(vault->AddPfx(*vault));
    vault->deleteSelf();
    pfx->deleteSelf();

    // The same through the wrappers.
    std::unique_ptr<LvPfxU> w(LvPfxU::createNew());
    ASSERT_TRUE(w->LoadPfxFile(U16(d + "/in.p12"), U16("pfxpass")));
    std::unique_ptr<LvXmlCertVaultU> wv(LvXmlCertVaultU::createNew());
    EXPECT_TRUE(wv->AddPfx(*w)) << utf8(wv->lastErrorText());
    EXPECT_TRUE(wv->get_LastMethodSuccess());
}

TEST(X509Components, TrustedRootsTakeAKeystoresTrustedCerts) {
    TempDir dir;
    const std::string d = dir.path();
    makePfx(d);
    ASSERT_TRUE(
        sh("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -subj /CN=Second\\ Root "
           "-days 30 -keyout " +
           d + "/r2.key -out " + d + "/r2.pem"));
    for (const char* alias : {"ca", "r2"})
        ASSERT_TRUE(sh(std::string("keytool -importcert -noprompt -storetype JKS -storepass st0repass -keystore ") + d +
                       "/t.jks -alias " + alias + " -file " + d + "/" + alias + ".pem"));
    std::unique_ptr<LvJavaKeyStoreU> ks(LvJavaKeyStoreU::createNew());
    ASSERT_TRUE(ks->LoadFile(U16("st0repass"), U16(d + "/t.jks")));
    ASSERT_EQ(ks->get_NumTrustedCerts(), 2);

    std::unique_ptr<LvTrustedRootsU> roots(LvTrustedRootsU::createNew());
    EXPECT_TRUE(roots->AddJavaKeyStore(*ks)) << utf8(roots->lastErrorText());
    EXPECT_TRUE(roots->get_LastMethodSuccess());
    ASSERT_EQ(roots->get_NumCerts(), 2);
    std::string names;
    for (int i = 0; i < 2; ++i) {
        std::unique_ptr<LvCertU> c(roots->GetCert(i));
        ASSERT_TRUE(c);
        names += utf8(c->subjectCN()) + ";";
    }
    EXPECT_NE(names.find("Vault Root;"), std::string::npos) << names;
    EXPECT_NE(names.find("Second Root;"), std::string::npos) << names;

    // The asynchronous form adds nothing new: both are there already.
    std::unique_ptr<LvTrustedRootsU> again(LvTrustedRootsU::createNew());
    std::unique_ptr<LvTaskU> task(again->AddJavaKeyStoreAsync(*ks));
    ASSERT_TRUE(task);
    ASSERT_TRUE(task->RunSynchronously());
    EXPECT_TRUE(task->GetResultBool());
    EXPECT_EQ(again->get_NumCerts(), 2);

    // A keystore holding only a private key has no roots to give.
    std::unique_ptr<LvPfxU> pfx(LvPfxU::createNew());
    ASSERT_TRUE(pfx->LoadPfxFile(U16(d + "/in.p12"), U16("pfxpass")));
    std::unique_ptr<LvJavaKeyStoreU> keysOnly(LvJavaKeyStoreU::createNew());
    ASSERT_TRUE(keysOnly->AddPfx(*pfx, U16("k"), U16("k3ypass")));
    for (int i = 0; i < 4 && keysOnly->get_NumTrustedCerts() > 0; ++i) keysOnly->RemoveEntry(1, 0);
    ASSERT_EQ(keysOnly->get_NumTrustedCerts(), 0);
    std::unique_ptr<LvTrustedRootsU> none(LvTrustedRootsU::createNew());
    EXPECT_FALSE(none->AddJavaKeyStore(*keysOnly));
    EXPECT_EQ(none->get_NumCerts(), 0);
}

}  // namespace
