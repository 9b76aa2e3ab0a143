#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "../support/Utf16Text.h"
#include "KeysTestUtil.h"
#include "keys/ClsSshKey.h"
#include "lumvek/C_LvPrivateKeyU.h"
#include "lumvek/LvByteData.h"
#include "lumvek/LvPrivateKeyU.h"
#include "lumvek/LvPublicKeyU.h"
#include "lumvek/LvRsaU.h"
#include "lumvek/LvSecureStringU.h"
#include "lumvek/LvSshKeyU.h"
#include "lumvek/LvString.h"
#include "core/LogBase.h"

using namespace keytest;
using lvtest::U16;
using lvtest::utf8;

namespace {

std::string bytes(LvByteData& d) { return std::string(reinterpret_cast<const char*>(d.getData()), d.getSize()); }

template <class T>
using Owned = std::unique_ptr<T>;

class KeyComponents : public ::testing::Test {
protected:
    static TempDir* s_dir;
    static void SetUpTestSuite() {
        s_dir = new TempDir();
        sh("openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out " + s_dir->file("rsa.pem"));
        sh("openssl pkey -pubout -in " + s_dir->file("rsa.pem") + " -out " + s_dir->file("pub.pem"));
    }
    static void TearDownTestSuite() {
        delete s_dir;
        s_dir = nullptr;
    }
};

TempDir* KeyComponents::s_dir = nullptr;

}  // namespace

// The private-key wrapper loads PEM and gives PKCS#8, the public key, JWK
// and XML; a public key and the Windows-only PVK are refused; the log of a
// wrong password holds neither the password nor key material.
TEST_F(KeyComponents, PrivateAndPublicKeyWrappers) {
    Owned<LvPrivateKeyU> key(LvPrivateKeyU::createNew());
    ASSERT_TRUE(key->LoadPem(U16(s_dir->read("rsa.pem"))));
    EXPECT_EQ(utf8(key->keyType()), "RSA");
    EXPECT_EQ(key->get_BitLength(), 2048);
    LvByteData p8;
    ASSERT_TRUE(key->GetPkcs8(p8));
    EXPECT_TRUE(bytes(p8) == toolOutput("openssl pkcs8 -topk8 -nocrypt -outform DER -in " + s_dir->file("rsa.pem")));
    Owned<LvPublicKeyU> pub(LvPublicKeyU::createNew());
    ASSERT_TRUE(key->GetPublicKey(*pub));
    LvByteData der;
    ASSERT_TRUE(pub->GetDer(false, der));
    EXPECT_TRUE(bytes(der) == toolOutput("openssl pkey -pubout -outform DER -in " + s_dir->file("rsa.pem")));
    EXPECT_NE(utf8(key->getJwk()).find("\"qi\""), std::string::npos);
    EXPECT_NE(utf8(key->getXml()).find("<InverseQ>"), std::string::npos);

    Owned<LvPublicKeyU> pub2(LvPublicKeyU::createNew());
    ASSERT_TRUE(pub2->LoadFromString(U16(s_dir->read("pub.pem"))));
    EXPECT_EQ(utf8(pub2->getPem(false)), s_dir->read("pub.pem"));
    EXPECT_FALSE(key->LoadPem(U16(s_dir->read("pub.pem"))));
    EXPECT_FALSE(key->LoadPvk(der, U16("x")));
    EXPECT_NE(utf8(key->lastErrorText()).find("This function only exists on Windows."), std::string::npos);

    const std::string enc =
        toolOutput("openssl pkcs8 -topk8 -v2 aes-256-cbc -passout pass:Sekr1tPw -in " + s_dir->file("rsa.pem"));
    key->put_VerboseLogging(true);
    EXPECT_FALSE(key->LoadEncryptedPem(U16(enc), U16("Sekr1tPwX")));
    const std::string logText = utf8(key->lastErrorText());
    EXPECT_EQ(logText.find("Sekr1tPw"), std::string::npos);
    ASSERT_TRUE(key->LoadEncryptedPem(U16(enc), U16("Sekr1tPw")));
    const std::string okLog = utf8(key->lastErrorText());
    EXPECT_EQ(okLog.find("Sekr1tPw"), std::string::npos);
    EXPECT_EQ(okLog.find(enc.substr(40, 20)), std::string::npos);

    // The C interface over the same component.
    LvPrivateKeyU* h = LvPrivateKeyU_CreateW();
    ASSERT_NE(h, nullptr);
    EXPECT_TRUE(LvPrivateKeyU_LoadPemW(h, U16(s_dir->read("rsa.pem"))));
    EXPECT_FALSE(LvPrivateKeyU_LoadPemW(h, U16("not a key")));
    LvPrivateKeyU_DisposeW(h);
}

// RSA signatures of the component verify in openssl: PKCS#1 v1.5 and PSS
// with a salt length, big-endian; the default byte order is reversed.
TEST_F(KeyComponents, RsaSignaturesVerifyInOpenssl) {
    Owned<LvPrivateKeyU> key(LvPrivateKeyU::createNew());
    ASSERT_TRUE(key->LoadPem(U16(s_dir->read("rsa.pem"))));
    Owned<LvRsaU> rsa(LvRsaU::createNew());
    ASSERT_TRUE(rsa->ImportPrivateKeyObj(*key));
    LvByteData data, sig;
    data.appendStr("the message to sign");
    s_dir->write("msg", "the message to sign");
    ASSERT_TRUE(rsa->SignBytes(data, U16("sha256"), sig));
    LvByteData le;
    le.append(sig);
    rsa->put_LittleEndian(false);
    ASSERT_TRUE(rsa->SignBytes(data, U16("sha256"), sig));
    std::string be = bytes(sig), rev = bytes(le);
    EXPECT_EQ(std::string(rev.rbegin(), rev.rend()), be);
    s_dir->write("sig", be);
    EXPECT_EQ(toolOutput("openssl dgst -sha256 -verify " + s_dir->file("pub.pem") + " -signature " +
                         s_dir->file("sig") + " " + s_dir->file("msg")),
              "Verified OK\n");
    EXPECT_TRUE(rsa->VerifyBytes(data, U16("sha256"), sig));

    rsa->put_OaepPadding(true);
    rsa->put_PssSaltLen(20);
    ASSERT_TRUE(rsa->SignBytes(data, U16("sha384"), sig));
    s_dir->write("pss", bytes(sig));
    EXPECT_EQ(
        runTool("openssl dgst -sha384 -sigopt rsa_padding_mode:pss -sigopt rsa_pss_saltlen:20 -verify " +
                s_dir->file("pub.pem") + " -signature " + s_dir->file("pss") + " " + s_dir->file("msg") + " >/dev/null")
            .status,
        0);
    // SignStringENC writes the v1.5 signature in the encoding mode: each
    // decodes (in python) to openssl's signature of the same text.
    rsa->put_OaepPadding(false);
    const std::string expected =
        toolOutput("openssl dgst -sha256 -sign " + s_dir->file("rsa.pem") + " " + s_dir->file("msg") +
                   " | /usr/bin/python3 -c 'import sys; print(sys.stdin.buffer.read().hex())'");
    const struct {
        const char* mode;
        const char* decode;
    } encodings[] = {
        {"base64", "base64.b64decode(t)"},
        {"hex", "bytes.fromhex(t)"},
        {"base64url", "base64.urlsafe_b64decode(t + '=' * (-len(t) % 4))"},
    };
    for (const auto& e : encodings) {
        rsa->put_EncodingMode(U16(e.mode));
        const uint16_t* text = rsa->signStringENC(U16("the message to sign"), U16("SHA256"));
        ASSERT_NE(text, nullptr) << e.mode;
        EXPECT_EQ(runPython(std::string("import base64; t = '") + utf8(text) + "'; print(" + e.decode + ".hex())"),
                  expected)
            << e.mode;
    }
    // An EC key is not an RSA key.
    ASSERT_TRUE(sh("openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out " + s_dir->file("ec.pem")));
    ASSERT_TRUE(key->LoadPem(U16(s_dir->read("ec.pem"))));
    EXPECT_FALSE(rsa->ImportPrivateKeyObj(*key));
}

TEST(SecureString, AppendAccessReadOnly) {
    Owned<LvSecureStringU> s(LvSecureStringU::createNew()), t(LvSecureStringU::createNew());
    ASSERT_TRUE(s->Append(U16("p\xc3\xa4ss")));
    ASSERT_TRUE(s->Append(U16("word")));
    EXPECT_EQ(utf8(s->access()), "p\xc3\xa4ssword");
    ASSERT_TRUE(t->Append(U16("p\xc3\xa4ssword")));
    EXPECT_TRUE(s->SecStrEquals(*t));
    s->put_ReadOnly(true);
    EXPECT_FALSE(s->Append(U16("x")));
    EXPECT_NE(utf8(s->lastErrorText()).find("Cannot append because the secure string is marked as read-only."),
              std::string::npos);
    EXPECT_TRUE(s->SecStrEquals(*t));
    s->Clear();
    EXPECT_EQ(utf8(s->access()), "");
}

// The SSH key wrapper reads ssh-keygen's encrypted key with its password
// property, gives the same public line and fingerprint, and hands its key
// to other components.
TEST(SshKeyComponent, ReadsAndHandsOver) {
    TempDir dir;
    ASSERT_TRUE(sh("ssh-keygen -q -t ecdsa -N 'k3y pass' -C me -f " + dir.file("k")));
    Owned<LvSshKeyU> k(LvSshKeyU::createNew());
    EXPECT_FALSE(k->FromOpenSshPrivateKey(U16(dir.read("k"))));
    k->put_Password(U16("k3y pass"));
    ASSERT_TRUE(k->FromOpenSshPrivateKey(U16(dir.read("k"))));
    EXPECT_TRUE(k->get_IsPrivateKey());
    const std::string line = dir.read("k.pub");
    EXPECT_EQ(utf8(k->toOpenSshPublicKey()) + " me\n", line);
    const std::string fp = toolOutput("ssh-keygen -l -E md5 -f " + dir.file("k.pub"));
    EXPECT_NE(fp.find(utf8(k->genFingerprint()).substr(24)), std::string::npos);
    _lvPublicKey held;
    LogNull log;
    ASSERT_TRUE(static_cast<ClsSshKey*>(k->getImpl())->toKey(held, log));
    EXPECT_TRUE(held.isPrivateKey());
    EXPECT_TRUE(held.isEcc());
}
