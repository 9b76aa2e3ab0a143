// The Java keystore component through its C++ wrapper: files written for
// keytool and read from it, secret keys, key passwords and entry edits.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "../support/ToolRunner.h"
#include "../support/Utf16Text.h"
#include "lumvek/LvCertChainU.h"
#include "lumvek/LvCertU.h"
#include "lumvek/LvJavaKeyStoreU.h"
#include "lumvek/LvPfxU.h"
#include "lumvek/LvPrivateKeyU.h"
#include "lumvek/LvString.h"

using lvtest::U16;
using lvtest::utf8;

namespace {

bool sh(const std::string& cmd) { return runTool(cmd + " >/dev/null 2>&1").status == 0; }

std::string errors(LvJavaKeyStoreU& ks) { return utf8(ks.lastErrorText()); }

TEST(JavaKeyStoreComponent, KeysPasswordsAndEntriesThroughTheWrapper) {
    TempDir dir;
    ASSERT_TRUE(
        sh("keytool -noprompt -storepass st0repass -keypass k3ypass -genkeypair -keyalg EC -groupname "
           "secp256r1 -alias Signer -dname CN=Signer -storetype JKS -keystore " +
           dir.file("in.jks")));
    std::unique_ptr<LvJavaKeyStoreU> ks(LvJavaKeyStoreU::createNew());
    ASSERT_TRUE(ks->LoadFile(U16("st0repass"), U16(dir.file("in.jks")))) << errors(*ks);
    EXPECT_EQ(ks->get_NumPrivateKeys(), 1);
    EXPECT_EQ(utf8(ks->getPrivateKeyAlias(0)), "signer");

    // The key opens with its own password, case-insensitively by alias,
    // and after a change only with the new one.
    std::unique_ptr<LvPrivateKeyU> key(ks->FindPrivateKey(U16("k3ypass"), U16("SIGNER"), false));
    ASSERT_TRUE(key) << errors(*ks);
    EXPECT_EQ(utf8(key->keyType()), "ECDSA");
    EXPECT_FALSE(std::unique_ptr<LvPrivateKeyU>(ks->FindPrivateKey(U16("k3ypass"), U16("SIGNER"), true)));
    EXPECT_FALSE(ks->ChangePassword(0, U16("k3ypass"), U16("   ")));
    EXPECT_NE(errors(*ks).find("Password cannot be the empty string."), std::string::npos);
    ASSERT_TRUE(ks->ChangePassword(0, U16("k3ypass"), U16("n3wkeypass"))) << errors(*ks);
    EXPECT_FALSE(std::unique_ptr<LvPrivateKeyU>(ks->GetPrivateKey(U16("k3ypass"), 0)));
    EXPECT_TRUE(std::unique_ptr<LvPrivateKeyU>(ks->GetPrivateKey(U16("n3wkeypass"), 0)));

    // Secret keys: too short is refused; one of 16 bytes comes back and
    // makes the keystore JCEKS.
    EXPECT_FALSE(ks->AddSecretKey(U16("010203"), U16("hex"), U16("AES"), U16("k"), U16("s3cret")));
    EXPECT_NE(errors(*ks).find("Invalid secret key."), std::string::npos);
    ASSERT_TRUE(
        ks->AddSecretKey(U16("AAECAwQFBgcICQoLDA0ODw=="), U16("base64"), U16("AES"), U16("MyAes"), U16("s3cret")));
    EXPECT_EQ(utf8(ks->getSecretKeyAlias(0)), "myaes");
    EXPECT_EQ(utf8(ks->getSecretKey(U16("s3cret"), 0, U16("hex"))), "000102030405060708090A0B0C0D0E0F");
    EXPECT_FALSE(ks->GetSecretKey(U16("s3cret"), 1, U16("hex"), *std::make_unique<LvString>()));
    EXPECT_NE(errors(*ks).find("No secret key at the given index."), std::string::npos);

    // Entry edits: type 3 is no entry type for them.
    EXPECT_FALSE(ks->RemoveEntry(3, 0));
    EXPECT_NE(errors(*ks).find("invalidEntryType"), std::string::npos);
    EXPECT_FALSE(ks->SetAlias(2, 0, U16(" ")));
    // A new alias is kept as given (trimmed); files carry it in lower case,
    // as Java's readers look aliases up.
    ASSERT_TRUE(ks->SetAlias(2, 0, U16(" Renamed ")));
    EXPECT_EQ(utf8(ks->getPrivateKeyAlias(0)), "Renamed");

    // Written as JCEKS for keytool, and as base64 back to ourselves.
    ASSERT_TRUE(ks->ToFile(U16("0ut-store"), U16(dir.file("out.jceks")))) << errors(*ks);
    const std::string listed =
        toolOutput("keytool -list -storepass 0ut-store -storetype JCEKS -keystore " + dir.file("out.jceks") + " 2>&1");
    EXPECT_NE(listed.find("renamed, "), std::string::npos) << listed;
    EXPECT_NE(listed.find("myaes, "), std::string::npos) << listed;
    const std::string b64 = utf8(ks->toEncodedString(U16("0ut-store"), U16("base64")));
    std::unique_ptr<LvJavaKeyStoreU> back(LvJavaKeyStoreU::createNew());
    EXPECT_FALSE(back->LoadEncoded(U16("wrong-pw"), U16(b64), U16("base64")));
    ASSERT_TRUE(back->LoadEncoded(U16("0ut-store"), U16(b64), U16("base64"))) << errors(*back);
    EXPECT_EQ(back->get_NumSecretKeys(), 1);
    EXPECT_EQ(back->get_NumPrivateKeys(), 1);
    EXPECT_TRUE(ks->RemoveEntry(2, 0));
    EXPECT_EQ(ks->get_NumPrivateKeys(), 0);
}

}  // namespace

namespace {

// A certificate with its key becomes a key entry keytool reads back as the
// same certificate; trusted certificates come back by alias.
TEST(JavaKeyStoreComponent, CertificatesInAndOut) {
    TempDir dir;
    const std::string d = dir.path();
    ASSERT_TRUE(
        sh("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -subj \"/CN=Quote's=Me\" "
           "-days 30 -keyout " +
           d + "/k.pem -out " + d + "/c.pem"));
    std::unique_ptr<LvCertU> cert(LvCertU::createNew());
    ASSERT_TRUE(cert->LoadFromFile(U16(d + "/c.pem")));
    std::unique_ptr<LvJavaKeyStoreU> ks(LvJavaKeyStoreU::createNew());
    EXPECT_FALSE(ks->AddPrivateKey(*cert, U16(""), U16("k3ypass")));
    EXPECT_NE(errors(*ks).find("This cert has no private key."), std::string::npos);
    ASSERT_TRUE(cert->SetPrivateKeyPem(U16(dir.read("k.pem"))));
    // A self-signed certificate is its own complete chain; the alias comes
    // from the CN without quotes and equals signs.
    ASSERT_TRUE(ks->AddPrivateKey(*cert, U16(""), U16("k3ypass"))) << errors(*ks);
    EXPECT_EQ(utf8(ks->getPrivateKeyAlias(0)), "QuotesMe");
    std::unique_ptr<LvCertChainU> chain(ks->GetCertChain(0));
    ASSERT_TRUE(chain);
    EXPECT_EQ(chain->get_NumCerts(), 1);
    ASSERT_TRUE(ks->AddTrustedCert(*cert, U16("MyRoot")));
    EXPECT_EQ(utf8(ks->getTrustedCertAlias(0)), "myroot");
    std::unique_ptr<LvCertU> back(ks->FindTrustedCert(U16("MYROOT"), false));
    ASSERT_TRUE(back);
    EXPECT_EQ(utf8(back->subjectCN()), "Quote's=Me");
    EXPECT_FALSE(std::unique_ptr<LvCertU>(ks->FindTrustedCert(U16("MYROOT"), true)));

    ASSERT_TRUE(ks->ToFile(U16("st0repass"), U16(d + "/out.jks"))) << errors(*ks);
    EXPECT_TRUE(sh("keytool -exportcert -rfc -storepass st0repass -storetype JKS -alias quotesme -keystore " + d +
                   "/out.jks -file " + d + "/exported.pem"));
    EXPECT_EQ(toolOutput("openssl x509 -noout -fingerprint -in " + d + "/exported.pem"),
              toolOutput("openssl x509 -noout -fingerprint -in " + d + "/c.pem"));
    const std::string listed =
        toolOutput("keytool -list -storepass st0repass -storetype JKS -keystore " + d + "/out.jks 2>&1");
    EXPECT_NE(listed.find("PrivateKeyEntry"), std::string::npos) << listed;
    EXPECT_NE(listed.find("trustedCertEntry"), std::string::npos) << listed;
}

}  // namespace

namespace {

// Each key of a PFX becomes a key entry with its chain completed from the
// PFX's certificates; the leaf is not made a trusted certificate.
TEST(JavaKeyStoreComponent, PfxKeysWithTheirChains) {
    TempDir dir;
    const std::string d = dir.path();
    ASSERT_TRUE(sh("openssl req -x509 -newkey rsa:2048 -nodes -subj /CN=Pfx\\ Root -days 30 -keyout " + d +
                   "/ca.key -out " + d + "/ca.pem"));
    ASSERT_TRUE(sh("openssl req -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -subj /CN=Leaf -keyout " + d +
                   "/leaf.key -out " + d + "/leaf.csr"));
    ASSERT_TRUE(sh("openssl x509 -req -in " + d + "/leaf.csr -CA " + d + "/ca.pem -CAkey " + d +
                   "/ca.key -CAcreateserial -days 30 -out " + d + "/leaf.pem"));
    ASSERT_TRUE(sh("openssl pkcs12 -export -in " + d + "/leaf.pem -inkey " + d + "/leaf.key -certfile " + d +
                   "/ca.pem -passout pass:pfxpass -out " + d + "/in.p12"));
    std::unique_ptr<LvPfxU> pfx(LvPfxU::createNew());
    ASSERT_TRUE(pfx->LoadPfxFile(U16(d + "/in.p12"), U16("pfxpass")));
    std::unique_ptr<LvJavaKeyStoreU> ks(LvJavaKeyStoreU::createNew());
    ASSERT_TRUE(ks->AddPfx(*pfx, U16("MyKey"), U16("k3ypass"))) << errors(*ks);
    ASSERT_EQ(ks->get_NumPrivateKeys(), 1);
    EXPECT_EQ(utf8(ks->getPrivateKeyAlias(0)), "MyKey");
    std::unique_ptr<LvCertChainU> chain(ks->GetCertChain(0));
    ASSERT_TRUE(chain);
    EXPECT_EQ(chain->get_NumCerts(), 2);
    EXPECT_EQ(ks->get_NumTrustedCerts(), 0);
    ASSERT_TRUE(ks->ToFile(U16("st0repass"), U16(d + "/out.jks")));
    const std::string listed =
        toolOutput("keytool -list -v -storepass st0repass -storetype JKS -keystore " + d + "/out.jks 2>&1");
    EXPECT_NE(listed.find("Certificate chain length: 2"), std::string::npos) << listed;
}

}  // namespace
