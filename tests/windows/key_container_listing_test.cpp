// The key-container component's CNG members (provider and key listing,
// import and export by key name) and CNG signing with a named key, over
// the test ncrypt.dll (tests/windows/ncrypt_double): wine 8 aborts in
// NCryptEnumStorageProviders and cannot open persisted keys. Keys are made
// by openssl, exports compared with what openssl made, signatures verified
// by openssl, and every handle and buffer the library got must be freed.
#ifdef _WIN32
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "../keys/KeysTestUtil.h"
#include "../support/RecordingLog.h"
#include "../support/Utf16Text.h"
#include "core/XString.h"
#include "lumvek/LvByteData.h"
#include "lumvek/LvJsonObjectU.h"
#include "lumvek/LvKeyContainerU.h"
#include "lumvek/LvPrivateKeyU.h"
#include "lumvek/LvString.h"
#include "ncrypt_double/NcryptDoubleTest.h"
#include "windows/keys/CngBinding.h"
#include "windows/keys/CngKeys.h"

namespace {

using keytest::sh;
using keytest::str;
using lvtest::U16;
using lvtest::utf8;

const char kLegacy[] = "Microsoft Enhanced Cryptographic Provider v1.0";

std::string bytes(LvByteData& d) { return std::string(reinterpret_cast<const char*>(d.getData()), d.getSize()); }

TEST_F(NcryptDoubleTest, ContainerAndProviderListing) {
    const std::string rsa = makeKey("rsa.der", "rsa"), ec = makeKey("ec.der", "ec");
    ASSERT_FALSE(rsa.empty() || ec.empty());
    ASSERT_TRUE(seed(kSoftware, "alpha", 0, rsa) && seed(kSoftware, "beta", 0, ec) && seed(kToken, "alpha", 0, ec) &&
                seed(kToken, "gamma", 0, rsa));
    std::unique_ptr<LvKeyContainerU> kc(LvKeyContainerU::createNew());
    ASSERT_TRUE(kc);
    // A CryptoAPI container, which several installed providers list.
    const std::string legacyName = "lvtest-listing-" + std::to_string(GetCurrentProcessId());
    ASSERT_TRUE(kc->CreateContainer(U16(legacyName), false)) << utf8(kc->lastErrorText());

    // Nothing is listed before a fetch.
    LvString name;
    EXPECT_EQ(kc->GetNumContainers(false), 0);
    EXPECT_FALSE(kc->GetNthContainerName(false, 0, name));

    ASSERT_TRUE(kc->FetchContainerNames(false)) << utf8(kc->lastErrorText());
    const int n = kc->GetNumContainers(false);
    std::vector<std::string> names;
    for (int i = 0; i < n; ++i) {
        ASSERT_TRUE(kc->GetNthContainerName(false, i, name));
        names.push_back(utf8(name.getUtf16()));
    }
    EXPECT_FALSE(kc->GetNthContainerName(false, n, name));
    // The CNG keys first, by provider, a name once (the token's "alpha" is
    // the software provider's).
    ASSERT_GE(names.size(), 4u);
    EXPECT_EQ(std::vector<std::string>(names.begin(), names.begin() + 3),
              (std::vector<std::string>{"alpha", "beta", "gamma"}));
    EXPECT_EQ(std::count(names.begin(), names.end(), "alpha"), 1);
    EXPECT_EQ(std::count(names.begin(), names.end(), legacyName), 1);
    // The machine's list is its own.
    EXPECT_EQ(kc->GetNumContainers(true), 0);
    EXPECT_TRUE(kc->DeleteContainer());

    std::unique_ptr<LvJsonObjectU> json(LvJsonObjectU::createNew());
    ASSERT_TRUE(kc->GetStorageProviders(*json));
    EXPECT_EQ(json->SizeOfArray(U16("cng")), 2);
    EXPECT_EQ(utf8(json->stringOf(U16("cng[0]"))), kSoftware);
    EXPECT_EQ(utf8(json->stringOf(U16("cng[1]"))), kToken);
    bool legacyListed = false;
    for (int i = 0; i < json->SizeOfArray(U16("legacy")); ++i)
        legacyListed |= utf8(json->stringOf(U16("legacy[" + std::to_string(i) + "]"))) == kLegacy;
    EXPECT_TRUE(legacyListed);

    ASSERT_TRUE(kc->GetKeys(U16(kSoftware), *json)) << utf8(kc->lastErrorText());
    EXPECT_EQ(utf8(json->stringOf(U16("storageProvider"))), kSoftware);
    ASSERT_EQ(json->SizeOfArray(U16("key")), 2);
    const struct {
        const char* name;
        const char* algId;
    } keys[] = {{"alpha", "RSA"}, {"beta", "ECDSA_P256"}};
    for (int i = 0; i < 2; ++i) {
        const std::string at = "key[" + std::to_string(i) + "].";
        EXPECT_EQ(utf8(json->stringOf(U16(at + "name"))), keys[i].name);
        EXPECT_EQ(utf8(json->stringOf(U16(at + "algId"))), keys[i].algId);
        EXPECT_FALSE(json->BoolOf(U16(at + "machineKey")));
    }

    // A CryptoAPI provider's containers carry their provider type.
    ASSERT_TRUE(kc->CreateContainer(U16(legacyName), false));
    ASSERT_TRUE(kc->GetKeys(U16(kLegacy), *json)) << utf8(kc->lastErrorText());
    bool found = false;
    for (int i = 0; i < json->SizeOfArray(U16("key")); ++i) {
        const std::string at = "key[" + std::to_string(i) + "].";
        if (utf8(json->stringOf(U16(at + "name"))) != legacyName) continue;
        found = true;
        EXPECT_EQ(utf8(json->stringOf(U16(at + "provType"))), "PROV_RSA_FULL");
    }
    EXPECT_TRUE(found);
    EXPECT_TRUE(kc->DeleteContainer());

    // An unknown provider leaves the object empty.
    EXPECT_FALSE(kc->GetKeys(U16("No Such Provider"), *json));
    EXPECT_NE(utf8(kc->lastErrorText()).find("Storage provider does not exist."), std::string::npos);
    LvString emitted;
    json->put_EmitCompact(true);
    ASSERT_TRUE(json->Emit(emitted));
    EXPECT_EQ(utf8(emitted.getUtf16()), "{}");

    // "PreferCNG" leaves the CryptoAPI providers out.
    std::unique_ptr<LvKeyContainerU> cngOnly(LvKeyContainerU::createNew());
    cngOnly->put_UncommonOptions(U16("PreferCNG"));
    ASSERT_TRUE(cngOnly->GetStorageProviders(*json));
    EXPECT_EQ(json->SizeOfArray(U16("cng")), 2);
    EXPECT_LT(json->SizeOfArray(U16("legacy")), 1);
    ASSERT_TRUE(cngOnly->FetchContainerNames(false));
    EXPECT_EQ(cngOnly->GetNumContainers(false), 3);
}

TEST_F(NcryptDoubleTest, ImportAndExportByKeyName) {
    const std::string rsa = makeKey("rsa.der", "rsa"), ec = makeKey("ec.der", "ec");
    ASSERT_FALSE(rsa.empty() || ec.empty());
    std::unique_ptr<LvKeyContainerU> kc(LvKeyContainerU::createNew());
    for (const std::string* der : {&rsa, &ec}) {
        const std::string keyName = der == &rsa ? "imported-rsa" : "imported-ec";
        std::unique_ptr<LvPrivateKeyU> key(LvPrivateKeyU::createNew());
        LvByteData in;
        in.append2(der->data(), der->size());
        ASSERT_TRUE(key->LoadAnyDer(in));
        ASSERT_TRUE(kc->ImportKey(U16(keyName), U16(kSoftware), false, true, *key)) << utf8(kc->lastErrorText());
        // The name is taken now (NTE_EXISTS), unless the caller overwrites.
        EXPECT_FALSE(kc->ImportKey(U16(keyName), U16(kSoftware), false, true, *key));
        EXPECT_NE(utf8(kc->lastErrorText()).find("secStatus: 0x8009000f"), std::string::npos)
            << utf8(kc->lastErrorText());
        ASSERT_TRUE(kc->ImportKey(U16(keyName), U16(kSoftware), true, true, *key)) << utf8(kc->lastErrorText());

        // Out again through encrypted PKCS#8: the key openssl made.
        std::unique_ptr<LvPrivateKeyU> back(LvPrivateKeyU::createNew());
        ASSERT_TRUE(kc->ExportKey(U16(keyName), U16(kSoftware), true, *back)) << utf8(kc->lastErrorText());
        LvByteData p8;
        ASSERT_TRUE(back->GetPkcs8(p8));
        ASSERT_TRUE(dir.write("back.der", bytes(p8)));
        EXPECT_EQ(toolOutput("openssl pkey -inform DER -in " + dir.file("back.der") + " -pubout -outform DER"),
                  toolOutput("openssl pkey -inform DER -in " + dir.file(der == &rsa ? "rsa.der" : "ec.der") +
                             " -pubout -outform DER"));
        EXPECT_TRUE(sh("openssl pkey -inform DER -in " + dir.file("back.der") + " -check -noout"));
    }

    // A key imported without export, and one only for archiving once, stay
    // where they are.
    std::unique_ptr<LvPrivateKeyU> key(LvPrivateKeyU::createNew());
    LvByteData in;
    in.append2(rsa.data(), rsa.size());
    ASSERT_TRUE(key->LoadAnyDer(in));
    ASSERT_TRUE(kc->ImportKey(U16("kept"), U16(kSoftware), false, false, *key)) << utf8(kc->lastErrorText());
    ASSERT_TRUE(seed(kSoftware, "archive", NCRYPT_ALLOW_EXPORT_FLAG | NCRYPT_ALLOW_ARCHIVING_FLAG, rsa));
    const struct {
        const char* name;
        const char* reason;
    } refused[] = {{"kept", "This private key is non-exportable."},
                   {"archive", "This private key may only be exported once for archive purposes."},
                   {"missing", "NCryptOpenKey failed."}};
    for (const auto& r : refused) {
        std::unique_ptr<LvPrivateKeyU> back(LvPrivateKeyU::createNew());
        EXPECT_FALSE(kc->ExportKey(U16(r.name), U16(kSoftware), true, *back)) << r.name;
        EXPECT_NE(utf8(kc->lastErrorText()).find(r.reason), std::string::npos) << r.name;
    }

    // CryptoAPI providers take no keys by name.
    EXPECT_FALSE(kc->ImportKey(U16("legacy"), U16(kLegacy), true, true, *key));
    EXPECT_NE(utf8(kc->lastErrorText()).find("does not support Microsoft CNG"), std::string::npos);
}

// DER SEQUENCE { r, s } of CNG's r || s, for openssl.
std::string ecdsaDer(const std::string& raw) {
    auto integer = [](std::string v) {
        while (v.size() > 1 && v[0] == 0 && !(static_cast<unsigned char>(v[1]) & 0x80)) v.erase(0, 1);
        if (static_cast<unsigned char>(v[0]) & 0x80) v.insert(0, 1, '\0');
        return std::string("\x02", 1) + static_cast<char>(v.size()) + v;
    };
    const std::string body = integer(raw.substr(0, raw.size() / 2)) + integer(raw.substr(raw.size() / 2));
    return std::string("\x30", 1) + static_cast<char>(body.size()) + body;
}

TEST_F(NcryptDoubleTest, NamedKeysSignForOpenssl) {
    const std::string rsa = makeKey("rsa.der", "rsa"), ec = makeKey("ec.der", "ec");
    ASSERT_FALSE(rsa.empty() || ec.empty());
    ASSERT_TRUE(seed(kSoftware, "signer-rsa", 0, rsa) && seed(kSoftware, "signer-ec", 0, ec));
    for (const char* f : {"rsa", "ec"})
        ASSERT_TRUE(sh("openssl pkey -inform DER -in " + dir.file(std::string(f) + ".der") + " -pubout -out " +
                       dir.file(std::string(f) + ".pub")));
    lvtest::RecordingLog log;
    const NcryptFunctions* fn = loadNcryptDll(log);
    ASSERT_TRUE(fn) << log.all();
    NCRYPT_PROV_HANDLE prov = 0;
    XString provider;
    provider.appendUtf8(kSoftware);
    ASSERT_EQ(fn->openStorageProvider(&prov, provider.getWideStr(), 0), ERROR_SUCCESS);
    const std::string data = "signed by a named CNG key";
    ASSERT_TRUE(dir.write("data", data));
    DataBuffer digest;
    ASSERT_TRUE(
        cngHashBytes(7, reinterpret_cast<const unsigned char*>(data.data()), unsigned(data.size()), digest, log));
    const struct {
        const wchar_t* key;
        bool isRsa, pss;
        const char* pub;
        const char* opts;
    } cases[] = {{L"signer-rsa", true, false, "rsa.pub", ""},
                 {L"signer-rsa", true, true, "rsa.pub", " -sigopt rsa_padding_mode:pss -sigopt rsa_pss_saltlen:32"},
                 {L"signer-ec", false, false, "ec.pub", ""}};
    for (const auto& c : cases) {
        NCRYPT_KEY_HANDLE key = 0;
        ASSERT_EQ(fn->openKey(prov, &key, c.key, 0, 0), ERROR_SUCCESS);
        DataBuffer sig;
        EXPECT_TRUE(cngSignHash(key, c.isRsa, c.pss, 7, 2048, digest.getData2(), digest.getSize(), sig, log))
            << log.all();
        fn->freeObject(key);
        ASSERT_TRUE(dir.write("sig", c.isRsa ? str(sig) : ecdsaDer(str(sig))));
        EXPECT_TRUE(sh("openssl dgst -sha256" + std::string(c.opts) + " -verify " + dir.file(c.pub) + " -signature " +
                       dir.file("sig") + " " + dir.file("data")))
            << c.pss;
    }
    // A hash of the wrong length for its name is refused by the provider;
    // the log then shows what is installed.
    NCRYPT_KEY_HANDLE key = 0;
    ASSERT_EQ(fn->openKey(prov, &key, L"signer-rsa", 0, 0), ERROR_SUCCESS);
    lvtest::RecordingLog refused;
    DataBuffer sig;
    EXPECT_FALSE(cngSignHash(key, true, false, 7, 2048, digest.getData2(), 20, sig, refused));
    EXPECT_TRUE(refused.hasError("Failed to sign.")) << refused.all();
    EXPECT_NE(refused.all().find(std::string("providerName=") + kSoftware + "\nproviderName=" + kToken),
              std::string::npos)
        << refused.all();
    fn->freeObject(key);
    fn->freeObject(prov);
}

}  // namespace
#endif
