// CNG under wine: BCrypt digests, and a key of the software key storage
// provider that signs with PKCS#1 v1.5 and PSS, checked with openssl
// against the public key the provider exports. What wine 8 lacks skips
// with the status it answered.
#ifdef _WIN32
#include <gtest/gtest.h>

#include <string>

#include "../keys/KeysTestUtil.h"
#include "../support/RecordingLog.h"
#include "core/_lvBufferSet.h"
#include "crypto/Hash.h"
#include "windows/keys/CngBinding.h"
#include "windows/keys/CngHash.h"
#include "windows/keys/CngKeys.h"
#include "windows/keys/MsKeyBlob.h"

namespace {

using keytest::db;
using keytest::sh;
using keytest::str;

TEST(CngHash, DigestsAgreeWithTheStandardVectors) {
    const struct {
        int id;
        const char* hex;
    } cases[] = {
        {1, "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {7, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {2, "cb00753f45a35e8bb5a03d699ac65007272c32ab0eded1631a8b605a43ff5bed8086072ba1e7cc2358baeca134c825a7"},
        {3,
         "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3feebbd"
         "454d4423643ce80e2a9ac94fa54ca49f"},
    };
    for (const auto& c : cases) {
        lvtest::RecordingLog log;
        DataBuffer out;
        ASSERT_TRUE(cngHashBytes(c.id, reinterpret_cast<const unsigned char*>("abc"), 3, out, log)) << log.all();
        EXPECT_EQ(toHex(str(out)), c.hex) << c.id;
    }
    // MD5 is left to the library's own hash, without a logged failure.
    lvtest::RecordingLog log;
    DataBuffer out;
    EXPECT_FALSE(cngHashBytes(5, reinterpret_cast<const unsigned char*>("abc"), 3, out, log));
    EXPECT_EQ(log.all().find("error: "), std::string::npos);
}

TEST(CngHash, BufferSetsHashAsOneMessageWithProvidersOpenedOnce) {
    const unsigned char* a = reinterpret_cast<const unsigned char*>("a");
    const unsigned char* bc = reinterpret_cast<const unsigned char*>("bc");
    const struct {
        int id;
        CngBufferSet set;
        const char* hex;
    } cases[] = {
        {7, {{a, 1}, {bc, 2}}, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {1, {{a, 1}, {bc, 0}, {bc, 2}}, "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {7, {}, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {2,
         {{a, 1}, {bc, 2}},
         "cb00753f45a35e8bb5a03d699ac65007272c32ab0eded1631a8b605a43ff5bed8086072ba1e7cc2358baeca134c825a7"},
    };
    lvtest::RecordingLog log;
    for (const auto& c : cases) {
        unsigned char digest[64];
        ASSERT_TRUE(cngHashBufferSet(c.set, c.id, digest, log)) << log.all();
        const size_t n = std::string(c.hex).size() / 2;
        EXPECT_EQ(toHex(std::string(reinterpret_cast<const char*>(digest), n)), c.hex) << c.id;
    }
    // The log keeps the providers it opened, each once.
    const _lvCngHandles* handles = cngHandlesOf(log);
    ASSERT_TRUE(handles);
    EXPECT_TRUE(handles->m_sha256 && handles->m_sha1 && handles->m_sha384);
    EXPECT_EQ(handles->m_sha512, nullptr);
    EXPECT_EQ(cngOpenHashAlgorithm(7, log), handles->m_sha256);
    EXPECT_EQ(cngHandlesOf(log), handles);
    lvtest::RecordingLog md5;
    EXPECT_EQ(cngOpenHashAlgorithm(5, md5), nullptr);
    EXPECT_TRUE(md5.hasError("Unsupported hash algorithm in Lumvek/CNG")) << md5.all();
    unsigned char digest[64];
    EXPECT_FALSE(cngHashBufferSet({{a, 1}}, 5, digest, md5));
}

// The library's one-shot SHA digests go to BCrypt first: a digest BCrypt
// computes is what they answer (checked through a wrapper around the
// registered one), over one buffer and a set, and MD5 stays the library's.
struct CountingDigest {
    static _lvHash::SystemDigest registered;
    static int calls;
    static bool digest(int id, const _lvBufferSet& parts, unsigned char* out) {
        const bool ok = registered(id, parts, out);
        calls += ok ? 1 : 0;
        return ok;
    }
};
_lvHash::SystemDigest CountingDigest::registered = nullptr;
int CountingDigest::calls = 0;

TEST(CngHash, LibraryShaDigestsAskBcryptFirst) {
    CountingDigest::registered = _lvHash::registerSystemDigest(&CountingDigest::digest);
    ASSERT_NE(CountingDigest::registered, nullptr);
    const std::string million(1000000, 'a');
    const struct {
        int id;
        const std::string* data;
        const char* hex;
    } cases[] = {
        {1, &million, "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
        {7, &million, "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const auto& c : cases) {
        DataBuffer out;
        ASSERT_TRUE(_lvHash::doHash(c.data->data(), unsigned(c.data->size()), c.id, out));
        EXPECT_EQ(toHex(str(out)), c.hex) << c.id;
    }
    _lvBufferSet set;
    set.m_data[0] = reinterpret_cast<const unsigned char*>("a");
    set.m_length[0] = 1;
    set.m_data[1] = reinterpret_cast<const unsigned char*>("bc");
    set.m_length[1] = 2;
    set.m_count = 2;
    unsigned char digest[64];
    LogNull quiet;
    ASSERT_TRUE(_lvHash::doHashBs(set, 3, digest, quiet));
    EXPECT_EQ(toHex(std::string(reinterpret_cast<char*>(digest), 64)),
              "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3feebbd"
              "454d4423643ce80e2a9ac94fa54ca49f");
    EXPECT_EQ(CountingDigest::calls, 3);
    DataBuffer md5;
    ASSERT_TRUE(_lvHash::doHash("abc", 3, 5, md5));
    EXPECT_EQ(toHex(str(md5)), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(CountingDigest::calls, 3);
    _lvHash::registerSystemDigest(CountingDigest::registered);
}

// A persisted RSA key of the software provider, deleted at the end.
class CngKeyTest : public ::testing::Test {
protected:
    void SetUp() override {
        fn = loadNcryptDll(log);
        ASSERT_TRUE(fn) << log.all();
        ASSERT_EQ(fn->openStorageProvider(&prov, MS_KEY_STORAGE_PROVIDER, 0), ERROR_SUCCESS);
        name = L"lvtest-" + std::to_wstring(GetCurrentProcessId());
        ASSERT_EQ(fn->createPersistedKey(prov, &key, BCRYPT_RSA_ALGORITHM, name.c_str(), 0, NCRYPT_OVERWRITE_KEY_FLAG),
                  ERROR_SUCCESS);
        DWORD bits = 2048, policy = NCRYPT_ALLOW_EXPORT_FLAG | NCRYPT_ALLOW_PLAINTEXT_EXPORT_FLAG;
        ASSERT_EQ(fn->setProperty(key, NCRYPT_LENGTH_PROPERTY, reinterpret_cast<PBYTE>(&bits), sizeof bits, 0),
                  ERROR_SUCCESS);
        ASSERT_EQ(
            fn->setProperty(key, NCRYPT_EXPORT_POLICY_PROPERTY, reinterpret_cast<PBYTE>(&policy), sizeof policy, 0),
            ERROR_SUCCESS);
        ASSERT_EQ(fn->finalizeKey(key, 0), ERROR_SUCCESS);
    }
    void TearDown() override {
        if (key) fn->freeObject(key);
        if (prov) fn->freeObject(prov);
    }
    // The key's public half as PKCS#1 DER, through the CNG blob.
    std::string publicDer() {
        BYTE blob[1024];
        DWORD n = 0;
        if (fn->exportKey(key, 0, BCRYPT_RSAPUBLIC_BLOB, nullptr, blob, sizeof blob, &n, 0) != ERROR_SUCCESS) return "";
        DataBuffer der;
        return MsKeyBlob::bcryptPublicBlobToRsaDer(blob, n, der, log) ? str(der) : "";
    }

    lvtest::RecordingLog log;
    const NcryptFunctions* fn = nullptr;
    NCRYPT_PROV_HANDLE prov = 0;
    NCRYPT_KEY_HANDLE key = 0;
    std::wstring name;
};

TEST_F(CngKeyTest, SignaturesVerifyWithOpenssl) {
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    const std::string pub = publicDer();
    ASSERT_FALSE(pub.empty()) << log.all();
    ASSERT_TRUE(dir.write("pub.der", pub));
    ASSERT_TRUE(sh("openssl rsa -RSAPublicKey_in -inform DER -in " + dir.file("pub.der") + " -pubout -out " +
                   dir.file("pub.pem")));
    const std::string data = "signed by a CNG key";
    ASSERT_TRUE(dir.write("data", data));
    DataBuffer digest;
    ASSERT_TRUE(
        cngHashBytes(7, reinterpret_cast<const unsigned char*>(data.data()), unsigned(data.size()), digest, log));
    const struct {
        bool pss;
        const char* opts;
    } cases[] = {{false, ""}, {true, " -sigopt rsa_padding_mode:pss -sigopt rsa_pss_saltlen:32"}};
    for (const auto& c : cases) {
        DataBuffer sig;
        ASSERT_TRUE(cngSignHash(key, true, c.pss, 7, 2048, digest.getData2(), digest.getSize(), sig, log)) << log.all();
        EXPECT_EQ(sig.getSize(), 256u);
        ASSERT_TRUE(dir.write("sig", str(sig)));
        EXPECT_TRUE(sh("openssl dgst -sha256" + std::string(c.opts) + " -verify " + dir.file("pub.pem") +
                       " -signature " + dir.file("sig") + " " + dir.file("data")))
            << (c.pss ? "PSS" : "PKCS#1");
    }
    // An unknown hash is refused before the provider is asked.
    DataBuffer sig;
    EXPECT_FALSE(cngSignHash(key, true, false, 5, 2048, digest.getData2(), digest.getSize(), sig, log));
    EXPECT_TRUE(log.hasError("Unsupported hash algorithm in Lumvek/CNG"));
}

TEST_F(CngKeyTest, KeyPropertiesAndExport) {
    StringBuffer group;
    ASSERT_TRUE(cngGetKeyAlgorithmGroup(key, group, log)) << log.all();
    EXPECT_STREQ(group.getString(), "RSA");
    CngExportPolicy policy;
    ASSERT_TRUE(cngGetKeyExportPolicy(key, policy, log)) << log.all();
    EXPECT_TRUE(policy.exportAllowed && policy.plaintextExportAllowed);
    EXPECT_FALSE(policy.archiveOnce || policy.plaintextArchiveOnce);

    XString keyName, provider, password;
    keyName.appendUtf8(("lvtest-" + std::to_string(GetCurrentProcessId())).c_str());
    provider.appendUtf8("Microsoft Software Key Storage Provider");
    password.appendUtf8("transfer");
    DataBuffer p8;
    bool nonExportable = true;
    if (!cngExportPrivateKey(keyName, provider, false, true, password, p8, nonExportable, log)) {
        GTEST_SKIP() << "not in wine 8: named keys and PKCS#8 export (" << log.valueOf("secStatus") << ")";
    }
    TempDir dir;
    ASSERT_TRUE(dir.write("k.p8", str(p8)));
    EXPECT_TRUE(sh("openssl pkcs8 -inform DER -in " + dir.file("k.p8") + " -passin pass:transfer -noout"));
}

}  // namespace
#endif
