// Key containers of the CryptoAPI providers under wine: keys generated,
// exported, imported and used to sign there, each checked with openssl.
#ifdef _WIN32
#include <gtest/gtest.h>

#include <windows.h>
#include <wincrypt.h>

#include <memory>
#include <string>
#include <vector>

#include "../keys/KeysTestUtil.h"
#include "../support/RecordingLog.h"
#include "keys/PublicKey.h"
#include "windows/keys/CryptoSP.h"
#include "windows/keys/LegacyKeyContainer.h"
#include "windows/keys/LegacyProviders.h"
#include "windows/keys/PvkFile.h"

namespace {

using keytest::db;
using keytest::sh;
using keytest::str;

// A container name of this process, removed again at the end.
class NamedContainer {
public:
    explicit NamedContainer(const char* what) {
        name.appendUtf8(("lvtest-" + std::to_string(GetCurrentProcessId()) + "-" + what).c_str());
    }
    ~NamedContainer() {
        LogNull quiet;
        LegacyKeyContainer::deleteKeySet(name, false, quiet);
    }
    XString name;
};

std::string bytes(const unsigned char* p, DWORD n) { return std::string(reinterpret_cast<const char*>(p), n); }

// A SHA-256 signature of data by the container's key of that kind, made
// through the AES provider on the same container, in big-endian order.
std::string signSha256(XString& container, DWORD keySpec, const std::string& data) {
    HCRYPTPROV prov = 0;
    if (!CryptAcquireContextA(&prov, container.getAnsi(), MS_ENH_RSA_AES_PROV_A, PROV_RSA_AES, 0)) return "";
    HCRYPTHASH hash = 0;
    std::string sig;
    if (CryptCreateHash(prov, CALG_SHA_256, 0, 0, &hash)) {
        DWORD n = 0;
        if (CryptHashData(hash, reinterpret_cast<const BYTE*>(data.data()), DWORD(data.size()), 0) &&
            CryptSignHashA(hash, keySpec, nullptr, 0, nullptr, &n)) {
            sig.resize(n);
            if (!CryptSignHashA(hash, keySpec, nullptr, 0, reinterpret_cast<BYTE*>(&sig[0]), &n)) sig.clear();
        }
        CryptDestroyHash(hash);
    }
    CryptReleaseContext(prov, 0);
    return std::string(sig.rbegin(), sig.rend());
}

// Whether openssl verifies the signature of data with the PKCS#1 public key.
bool opensslVerifies(const TempDir& dir, const std::string& pubDer, const std::string& data, const std::string& sig) {
    return dir.write("pub.der", pubDer) && dir.write("data", data) && dir.write("sig", sig) &&
           sh("openssl rsa -RSAPublicKey_in -inform DER -in " + dir.file("pub.der") + " -pubout -out " +
              dir.file("pub.pem")) &&
           sh("openssl dgst -sha256 -verify " + dir.file("pub.pem") + " -signature " + dir.file("sig") + " " +
              dir.file("data"));
}

// What wine's providers offer, through the provider handle: the list of
// providers, the AES provider's algorithms and its best content cipher.
TEST(LegacyProviders, WhatWineOffers) {
    lvtest::RecordingLog log;
    std::vector<std::string> providers;
    ASSERT_TRUE(msLegacyProviders(providers, log));
    RecordProperty("providers", int(providers.size()));
    std::unique_ptr<CryptoSP> sp = acquireCSP(MS_ENH_RSA_AES_PROV_A, PROV_RSA_AES, "", false, true, log);
    ASSERT_TRUE(sp) << log.all();
    EXPECT_STREQ(sp->providerName(), MS_ENH_RSA_AES_PROV_A);
    std::vector<CryptoAlg> algs;
    sp->getAlgorithms(algs);
    RecordProperty("algorithms", int(algs.size()));
    bool sha256 = false;
    for (const CryptoAlg& a : algs) sha256 |= a.algId() == CALG_SHA_256;
    EXPECT_TRUE(sha256);
    std::unique_ptr<CryptoAlg> best = sp->chooseBestEncryptAlgorithm();
    ASSERT_TRUE(best);
    EXPECT_EQ(best->algId(), uint32_t(CALG_AES_256));
    StringBuffer oid;
    EXPECT_TRUE(best->appendOid(oid)) << best->name();
    EXPECT_STREQ(oid.getString(), "2.16.840.1.101.3.4.1.42");
    EXPECT_TRUE(sp->hasEncryptAlgorithm(best->name(), best->bitLength()));
    EXPECT_FALSE(sp->hasEncryptAlgorithm(best->name(), best->bitLength() + 1));
    StringBuffer chosen;
    ASSERT_TRUE(chooseSmartcardLegacyCsp("", chosen, log));
    EXPECT_STREQ(chosen.getString(), "Microsoft Base Smart Card Crypto Provider");
}

// A named container that does not exist is made by the acquisition.
TEST(LegacyProviders, AcquireCreatesMissingContainer) {
    NamedContainer named("acquire");
    lvtest::RecordingLog log;
    std::unique_ptr<CryptoSP> sp = acquireCSP("", PROV_RSA_FULL, named.name.getUtf8(), false, false, log);
    ASSERT_TRUE(sp) << log.all();
    EXPECT_NE(log.all().find("Retry with new keyset..."), std::string::npos);
    EXPECT_STREQ(sp->containerName(), named.name.getUtf8());
    std::string name;
    EXPECT_FALSE(sp->getNthContainerName(sp->numContainers(), name));
}

// A key's certificate: wine's providers keep none (KP_CERTIFICATE and
// PP_SIGNATURE_PIN answer NTE_BAD_TYPE, measured), so the steps show in
// the log and no holder comes back; the PIN never does.
TEST(LegacyProviders, CertificateOfAKeyUnderWine) {
    NamedContainer named("kpcert");
    lvtest::RecordingLog log;
    std::unique_ptr<CryptoSP> sp = acquireCSP("", PROV_RSA_FULL, named.name.getUtf8(), false, false, log);
    ASSERT_TRUE(sp) << log.all();
    HCRYPTKEY key = 0;
    ASSERT_TRUE(CryptGenKey(sp->handle(), AT_KEYEXCHANGE, (1024u << 16) | CRYPT_EXPORTABLE, &key));
    CryptDestroyKey(key);
    const char pin[] = "pin-7Qz41x";
    const struct {
        bool exchange;
        bool gotKey;
    } cases[] = {{false, false}, {true, true}};
    for (const auto& c : cases) {
        lvtest::RecordingLog l;
        EXPECT_EQ(sp->kcGetKpCertificate(c.exchange, pin, l), nullptr);
        EXPECT_TRUE(l.hasError("Failed to set the smartcard PIN. (44)")) << l.all();
        EXPECT_EQ(l.all().find("Got user key.  Now getting KP_CERTIFICATE...") != std::string::npos, c.gotKey)
            << l.all();
        EXPECT_EQ(l.all().find(pin), std::string::npos);
    }
    // A verify context's refusal of the PIN is not reported.
    std::unique_ptr<CryptoSP> verify = acquireCSP("", PROV_RSA_FULL, "", false, true, log);
    ASSERT_TRUE(verify) << log.all();
    lvtest::RecordingLog l;
    EXPECT_EQ(verify->kcGetKpCertificate(true, pin, l), nullptr);
    EXPECT_FALSE(l.hasError("Failed to set the smartcard PIN. (44)")) << l.all();
}

// A generated pair leaves as DER that openssl accepts, and what it signs
// verifies with the public key exported beside it and with the public key
// openssl reads from the provider's own PUBLICKEYBLOB.
TEST(LegacyKeyContainer, GeneratedKeyExportsAndSigns) {
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    NamedContainer named("gen");
    lvtest::RecordingLog log;
    std::unique_ptr<LegacyKeyContainer> c(LegacyKeyContainer::create(named.name, false, log));
    ASSERT_TRUE(c) << log.all();
    ASSERT_TRUE(c->generateSignaturePair(2048, log)) << log.all();
    DataBuffer der, pubDer;
    bool cannotExport = true;
    ASSERT_TRUE(c->exportPrivateKeyDer(false, der, cannotExport, log)) << log.all();
    EXPECT_FALSE(cannotExport);
    ASSERT_TRUE(dir.write("k.der", str(der)));
    EXPECT_TRUE(sh("openssl rsa -inform DER -in " + dir.file("k.der") + " -check -noout"));
    ASSERT_TRUE(c->exportPublicKeyDer(false, pubDer, log)) << log.all();
    EXPECT_EQ(toolOutput("openssl rsa -inform DER -in " + dir.file("k.der") + " -RSAPublicKey_out -outform DER"),
              str(pubDer));

    const std::string data = "signed through the provider";
    // Wine stores a generated signature key when its handle goes; another
    // handle on the container sees it after that (an import is at once).
    c.reset();
    c.reset(LegacyKeyContainer::create(named.name, false, log));
    ASSERT_TRUE(c) << log.all();
    const std::string sig = signSha256(named.name, AT_SIGNATURE, data);
    ASSERT_EQ(sig.size(), 256u);
    EXPECT_TRUE(opensslVerifies(dir, str(pubDer), data, sig));
    // openssl's own reading of the provider's public key blob.
    HCRYPTKEY key = 0;
    ASSERT_TRUE(CryptGetUserKey(c->provider(), AT_SIGNATURE, &key));
    BYTE blob[2048];
    DWORD n = sizeof blob;
    ASSERT_TRUE(CryptExportKey(key, 0, PUBLICKEYBLOB, 0, blob, &n));
    CryptDestroyKey(key);
    ASSERT_TRUE(dir.write("pub.blob", bytes(blob, n)));
    EXPECT_EQ(
        toolOutput("openssl rsa -pubin -inform MSBLOB -in " + dir.file("pub.blob") + " -RSAPublicKey_out -outform DER"),
        str(pubDer));
    // This container has no key-exchange key; the export by names takes the
    // signature key instead.
    EXPECT_FALSE(c->exportPrivateKeyDer(true, der, cannotExport, log));
    EXPECT_TRUE(log.hasError("CryptGetUserKey(AT_KEYEXCHANGE) failed."));
    DataBuffer byName;
    ASSERT_TRUE(legacyExportPrivateKey(named.name.getUtf8(), "", true, false, true, byName, log)) << log.all();
    EXPECT_NE(log.all().find("Warning: NTE_NO_KEY.  Trying the opposite..."), std::string::npos);
    EXPECT_EQ(str(byName), dir.read("k.der"));
}

// A PVK key imported into a container signs as the key openssl made.
TEST(LegacyKeyContainer, PvkKeyImportedSigns) {
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    ASSERT_TRUE(sh("openssl genrsa -out " + dir.file("k.pem") + " 2048"));
    ASSERT_TRUE(sh("openssl rsa -in " + dir.file("k.pem") + " -outform PVK -pvk-strong -passout pass:pw" +
                   " -provider legacy -provider default -out " + dir.file("k.pvk")));
    lvtest::RecordingLog log;
    XString pw, xml;
    pw.appendUtf8("pw");
    DataBuffer der;
    ASSERT_TRUE(PvkFile::PvkToRsaDer(db(dir.read("k.pvk")), pw, der, log)) << log.all();
    _lvPublicKey key;
    ASSERT_TRUE(key.loadAnyDer(der, log));
    ASSERT_TRUE(key.toXml(xml.getUtf8Sb_rw(), log));

    NamedContainer named("pvk");
    std::unique_ptr<LegacyKeyContainer> c(LegacyKeyContainer::create(named.name, false, log));
    ASSERT_TRUE(c) << log.all();
    ASSERT_TRUE(c->importPrivateKeyXml(true, xml, log)) << log.all();
    DataBuffer back;
    bool cannotExport = true;
    ASSERT_TRUE(c->exportPrivateKeyDer(true, back, cannotExport, log)) << log.all();
    EXPECT_EQ(str(back), toolOutput("openssl rsa -in " + dir.file("k.pem") + " -traditional -outform DER"));
    const std::string data = "imported from a PVK file";
    const std::string sig = signSha256(named.name, AT_KEYEXCHANGE, data);
    ASSERT_EQ(sig.size(), 256u);
    EXPECT_TRUE(opensslVerifies(
        dir, toolOutput("openssl rsa -in " + dir.file("k.pem") + " -RSAPublicKey_out -outform DER"), data, sig));
}

TEST(LegacyKeyContainer, ContainerLifecycleAndRefusals) {
    NamedContainer named("life");
    lvtest::RecordingLog log;
    {
        std::unique_ptr<LegacyKeyContainer> c(LegacyKeyContainer::create(named.name, false, log));
        ASSERT_TRUE(c) << log.all();
        ASSERT_TRUE(c->generateKeyExchangePair(1024, log));
        // A key made without the exportable flag: the cause is reported.
        HCRYPTKEY fixed = 0;
        ASSERT_TRUE(CryptGenKey(c->provider(), AT_SIGNATURE, 1024u << 16, &fixed));
        CryptDestroyKey(fixed);
        DataBuffer der;
        bool cannotExport = false;
        EXPECT_FALSE(c->exportPrivateKeyDer(false, der, cannotExport, log));
        EXPECT_TRUE(cannotExport) << log.all();
        EXPECT_TRUE(log.hasError("(warning) Cannot export private key.")) << log.all();
        XString empty;
        EXPECT_FALSE(c->importPrivateKeyXml(true, empty, log));
        EXPECT_TRUE(log.hasError("Cannot import private key, XML is empty"));
        EXPECT_FALSE(c->generateSignaturePair(-1, log));
        EXPECT_TRUE(log.hasError("Failed to generate signature key pair"));
    }
    // Once the handle is gone (wine stores generated keys then), the export
    // by names refuses the key that is not exportable.
    DataBuffer der;
    EXPECT_FALSE(legacyExportPrivateKey(named.name.getUtf8(), "", false, false, true, der, log));
    EXPECT_TRUE(log.hasError("This key is not exportable.")) << log.all();
    // Creating it again opens the existing one, its key still there.
    std::unique_ptr<LegacyKeyContainer> again(LegacyKeyContainer::create(named.name, false, log));
    ASSERT_TRUE(again) << log.all();
    EXPECT_TRUE(again->getUserKey(true, log)) << log.all();
    again.reset();
    std::unique_ptr<LegacyKeyContainer> opened(LegacyKeyContainer::open(named.name, true, false, log));
    ASSERT_TRUE(opened) << log.all();
    EXPECT_TRUE(opened->getUserKey(true, log)) << log.all();
    opened.reset();
    ASSERT_TRUE(LegacyKeyContainer::deleteKeySet(named.name, false, log)) << log.all();
    HCRYPTPROV prov = 0;
    EXPECT_FALSE(CryptAcquireContextA(&prov, named.name.getAnsi(), nullptr, PROV_RSA_FULL, 0));
}

}  // namespace
#endif
