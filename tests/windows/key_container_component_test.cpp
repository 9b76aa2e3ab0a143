// The key-container component through its public wrapper under wine: keys
// generated in a container, imported into it and exported by name, each
// checked with openssl.
#ifdef _WIN32
#include <gtest/gtest.h>

#include <windows.h>

#include <memory>
#include <regex>
#include <string>

#include "../keys/KeysTestUtil.h"
#include "../support/Utf16Text.h"
#include "lumvek/LvByteData.h"
#include "lumvek/LvKeyContainerU.h"
#include "lumvek/LvPrivateKeyU.h"
#include "lumvek/LvPublicKeyU.h"
#include "ncrypt_double/NcryptDoubleTest.h"

namespace {

using keytest::sh;
using lvtest::U16;
using lvtest::utf8;

std::string bytes(LvByteData& d) { return std::string(reinterpret_cast<const char*>(d.getData()), d.getSize()); }

// The provider lookups of ExportKey list the CNG storage providers, which
// wine 8 cannot: the test ncrypt.dll answers them.
class KeyContainerComponent : public NcryptDoubleTest {};

TEST_F(KeyContainerComponent, GenerateImportAndExportRoundTrips) {
    const std::string name = "lvtest-component-" + std::to_string(GetCurrentProcessId());
    std::unique_ptr<LvKeyContainerU> kc(LvKeyContainerU::createNew());
    ASSERT_TRUE(kc);
    // Without a container the key members say so.
    EXPECT_FALSE(kc->GenerateKeyPair(true, 2048));
    EXPECT_NE(utf8(kc->lastErrorText()).find("No key container previously opened."), std::string::npos);
    EXPECT_FALSE(kc->get_IsOpen());

    ASSERT_TRUE(kc->CreateContainer(U16(name), false)) << utf8(kc->lastErrorText());
    EXPECT_TRUE(kc->get_IsOpen());
    EXPECT_EQ(utf8(kc->containerName()), name);
    EXPECT_FALSE(kc->get_IsMachineKeyset());
    ASSERT_TRUE(kc->GenerateKeyPair(false, 2048)) << utf8(kc->lastErrorText());
    std::unique_ptr<LvPrivateKeyU> priv(kc->GetPrivateKey(false));
    ASSERT_TRUE(priv) << utf8(kc->lastErrorText());
    LvByteData der;
    ASSERT_TRUE(priv->GetPkcs1(der));
    ASSERT_TRUE(dir.write("gen.der", bytes(der)));
    EXPECT_TRUE(sh("openssl rsa -inform DER -in " + dir.file("gen.der") + " -check -noout"));
    std::unique_ptr<LvPublicKeyU> pub(kc->GetPublicKey(false));
    ASSERT_TRUE(pub);
    LvByteData pubDer;
    ASSERT_TRUE(pub->GetDer(true, pubDer));
    EXPECT_EQ(bytes(pubDer),
              toolOutput("openssl rsa -inform DER -in " + dir.file("gen.der") + " -RSAPublicKey_out -outform DER"));

    // An openssl key imported as the key-exchange key comes back unchanged.
    ASSERT_TRUE(sh("openssl genrsa -out " + dir.file("k.pem") + " 2048"));
    std::unique_ptr<LvPrivateKeyU> mine(LvPrivateKeyU::createNew());
    ASSERT_TRUE(mine->LoadPem(U16(dir.read("k.pem"))));
    ASSERT_TRUE(kc->ImportPrivateKey(*mine, true)) << utf8(kc->lastErrorText());
    std::unique_ptr<LvPrivateKeyU> back(kc->GetPrivateKey(true));
    ASSERT_TRUE(back);
    LvByteData backDer;
    ASSERT_TRUE(back->GetPkcs1(backDer));
    EXPECT_EQ(bytes(backDer), toolOutput("openssl rsa -in " + dir.file("k.pem") + " -traditional -outform DER"));

    // Exported by name once the container is closed (wine stores its keys
    // then): LegacyKeySpec picks the key, other values are ignored.
    kc->CloseContainer();
    EXPECT_FALSE(kc->get_IsOpen());
    kc->put_LegacyKeySpec(3);
    EXPECT_EQ(kc->get_LegacyKeySpec(), 1);
    std::unique_ptr<LvPrivateKeyU> byName(LvPrivateKeyU::createNew());
    ASSERT_TRUE(kc->ExportKey(U16(name), U16(""), true, *byName)) << utf8(kc->lastErrorText());
    LvByteData byNameDer;
    ASSERT_TRUE(byName->GetPkcs1(byNameDer));
    EXPECT_EQ(bytes(byNameDer), bytes(backDer));
    kc->put_LegacyKeySpec(2);
    ASSERT_TRUE(kc->ExportKey(U16(name), U16(""), true, *byName));
    ASSERT_TRUE(byName->GetPkcs1(byNameDer));
    EXPECT_EQ(bytes(byNameDer), bytes(der));

    EXPECT_FALSE(kc->DeleteKey(U16(name), U16("")));
    ASSERT_TRUE(kc->OpenContainer(U16(name), true, false)) << utf8(kc->lastErrorText());
    EXPECT_TRUE(kc->DeleteContainer());
    EXPECT_FALSE(kc->ExportKey(U16(name), U16(""), true, *byName));
}

TEST_F(KeyContainerComponent, GenerateUuidForm) {
    std::unique_ptr<LvKeyContainerU> kc(LvKeyContainerU::createNew());
    const std::string a = utf8(kc->generateUuid()), b = utf8(kc->generateUuid());
    const std::regex form("\\{[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}\\}");
    EXPECT_TRUE(std::regex_match(a, form)) << a;
    EXPECT_NE(a, b);
}

}  // namespace
#endif
