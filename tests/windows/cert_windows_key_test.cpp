// What a library certificate asks of Windows about its private key, and the
// certificate forms of the CNG key operations: the certificate is made from
// bytes (no link to Windows yet) while the fixture's copy with the key
// record sits in the user's "MY" store, its key in a legacy container (wine
// keeps no CNG key for a certificate: CryptAcquireCertificatePrivateKey
// answers CRYPT_E_NO_KEY_PROPERTY for one, measured). Keys that come out
// and signatures are checked by openssl against the certificate's key.
#ifdef _WIN32
#include <gtest/gtest.h>

#include <windows.h>

#include <memory>
#include <string>

#include "../keys/KeysTestUtil.h"
#include "../support/RecordingLog.h"
#include "LegacyKeyCertTest.h"
#include "core/DataBuffer.h"
#include "core/XString.h"
#include "crypt/ClsZorar2.h"
#include "keys/ClsPrivateKey.h"
#include "keys/PublicKey.h"
#include "windows/certstore/CertFromWindows.h"
#include "windows/certstore/MsCertCngKey.h"
#include "windows/certstore/MsCertificate.h"
#include "x509/CertPool.h"
#include "x509/ClsCert.h"
#include "xmldsig/ClsXmlDSigGen.h"

namespace {

using keytest::sh;
using keytest::str;

struct Release {
    void operator()(ClsBase* c) const { c->deleteSelf(); }
};
struct CertRef {
    void operator()(Certificate* c) const { c->decRefCount(); }
};
using CertPtr = std::unique_ptr<Certificate, CertRef>;

struct Text : XString {
    explicit Text(const char* s) {
        setSecureX(true);
        appendUtf8(s);
    }
};

class CertWindowsKeyTest : public LegacyKeyCertTest {
protected:
    // A certificate from one of the fixture's files, one reference held.
    CertPtr fromFile(const std::string& file) {
        const std::string bytes = dir.read(file);
        Certificate* c = Certificate::createFromBinary2(reinterpret_cast<const unsigned char*>(bytes.data()),
                                                        static_cast<uint32_t>(bytes.size()), nullptr, log);
        if (c) c->incRefCount();
        return CertPtr(c);
    }
    // Whether the key DER is the private half of the certificate's key.
    bool pairsWithCert(const DataBuffer& der) {
        return dir.write("got.der", str(der)) &&
               sh("openssl rsa -inform DER -in " + dir.file("got.der") + " -pubout -out " + dir.file("got.pub")) &&
               dir.read("got.pub") == dir.read("rcpt.pub");
    }
    bool verifies(const DataBuffer& sig) {
        return dir.write("sig", str(sig)) && sh("openssl dgst -sha1 -verify " + dir.file("rcpt.pub") + " -signature " +
                                                dir.file("sig") + " " + dir.file("plain.txt"));
    }
    std::string sha1() { return toolOutput("openssl dgst -sha1 -binary " + dir.file("plain.txt")); }
    static std::string lastError(ClsBase& c) {
        XString t;
        c.get_LastErrorText(t);
        return t.getUtf8();
    }
    // A Windows copy of the certificate whose key record names a Microsoft
    // provider and the fixture's container.
    std::unique_ptr<MsCertificate> msCopy() {
        const std::string der = dir.read("rcpt.der");
        auto ms = MsCertificate::createFromDer(reinterpret_cast<const unsigned char*>(der.data()),
                                               static_cast<uint32_t>(der.size()), log);
        CRYPT_KEY_PROV_INFO info = {};
        info.pwszContainerName = const_cast<LPWSTR>(container.getWideStr());
        info.pwszProvName = const_cast<LPWSTR>(MS_ENHANCED_PROV_W);
        info.dwProvType = PROV_RSA_FULL;
        info.dwKeySpec = AT_KEYEXCHANGE;
        if (ms && !ms->setCryptKeyProvInfo(info, log)) ms.reset();
        return ms;
    }
    // The crypto component signs plain.txt as an opaque CMS message with
    // comp; openssl verifies it against the CA and gives the content back.
    // The component's log comes back through its argument.
    void cmsSigns(ClsCert& comp, std::string& signLog) {
        std::unique_ptr<ClsZorar2, Release> crypt(ClsZorar2::createNewCls());
        ASSERT_TRUE(crypt);
        // The fixture's container is PROV_RSA_FULL, whose legacy signing
        // refuses SHA-2 (as Windows does): SHA-1.
        Text sha1("sha1");
        crypt->put_HashAlgorithm(sha1);
        ASSERT_TRUE(crypt->SetSigningCert(comp)) << lastError(*crypt);
        DataBuffer in = db(dir.read("plain.txt")), p7;
        const bool signedIt = crypt->OpaqueSignBytes2(in, p7);
        signLog = lastError(*crypt);
        ASSERT_TRUE(signedIt) << signLog;
        ASSERT_TRUE(dir.write("signed.p7m", str(p7)));
        const ToolResult cms = runTool("cd " + dir.path() +
                                       " && rm -f got.txt && openssl cms -verify -binary -inform DER -in signed.p7m"
                                       " -CAfile ca.pem -purpose any -out got.txt 2>&1");
        EXPECT_EQ(cms.status, 0) << cms.out;
        EXPECT_EQ(dir.read("got.txt"), dir.read("plain.txt"));
    }
    // The XML signature generator signs a document with comp's key (SHA-1,
    // as above); xmlsec1 verifies it against the CA.
    void xmlSigns(ClsCert& comp, std::string& signLog) {
        std::unique_ptr<ClsXmlDSigGen, Release> gen(ClsXmlDSigGen::createNewCls());
        ASSERT_TRUE(gen);
        Text location("r"), keyInfo("X509Data"), alg("PKCS1-v1_5"), id(""), digest("sha1"), canon("EXCL_C14N"),
            none("");
        gen->put_SigLocation(location);
        gen->put_KeyInfoType(keyInfo);
        gen->put_SigningAlg(alg);
        gen->put_SignedInfoDigestMethod(digest);
        ASSERT_TRUE(gen->SetX509Cert(comp, true)) << lastError(*gen);
        ASSERT_TRUE(gen->AddSameDocRef(id, digest, canon, none, none)) << lastError(*gen);
        Text doc("<r><a>signed with a Windows key</a></r>");
        XString out;
        const bool signedIt = gen->CreateXmlDSig(doc, out);
        signLog = lastError(*gen);
        ASSERT_TRUE(signedIt) << signLog;
        ASSERT_TRUE(dir.write("signed.xml", out.getUtf8()));
        const ToolResult xml =
            runTool("cd " + dir.path() + " && xmlsec1 --verify --trusted-pem ca.pem signed.xml 2>&1");
        EXPECT_EQ(xml.status, 0) << xml.out << out.getUtf8();
    }
};

class NonExportableKeyTest : public CertWindowsKeyTest {
protected:
    NonExportableKeyTest() { exportable = false; }
};

TEST_F(CertWindowsKeyTest, KeyComesFromTheLinkedWindowsCopy) {
    CertPtr cert = fromFile("rcpt.der");
    ASSERT_TRUE(cert) << log.all();
    // Without the Windows check only keys in memory count.
    EXPECT_FALSE(cert->hasPrivateKey(log));
    EXPECT_FALSE(msCertOf(*cert));
    EXPECT_TRUE(cert->hasPrivateKey(true, log)) << log.all();
    ASSERT_TRUE(msCertOf(*cert));
    EXPECT_FALSE(cert->privateKeyNotExportable(log)) << log.all();
    // The key Windows let go stays with the certificate, with its container.
    DataBuffer der;
    ASSERT_TRUE(cert->getPrivateKeyAsDER_noCryptoAPI(der, log)) << log.all();
    EXPECT_TRUE(pairsWithCert(der));
    _lvPublicKey key;
    ASSERT_TRUE(cert->getPrivateKeyCopy(key, log));
    EXPECT_STREQ(key.m_bagAttributes.m_friendlyName.getString(), container.getUtf8());

    // Asked for the DER first, a certificate links and fetches by itself.
    CertPtr again = fromFile("rcpt.der");
    ASSERT_TRUE(again);
    DataBuffer fetched;
    bool onToken = true;
    ASSERT_TRUE(again->getPrivateKeyAsDER(fetched, onToken, log)) << log.all();
    EXPECT_FALSE(onToken);
    EXPECT_TRUE(fetched.equals(der));
    EXPECT_TRUE(again->hasPrivateKey(log));

    // Made from a Windows certificate whose key a Microsoft provider holds,
    // a certificate reads the key at once, with where it lives.
    auto ms = msCopy();
    ASSERT_TRUE(ms) << log.all();
    CertPtr made(createFromMsCert(std::move(ms), false, log));
    ASSERT_TRUE(made) << log.all();
    _lvPublicKey madeKey;
    ASSERT_TRUE(made->getPrivateKeyCopy(madeKey, log)) << log.all();
    EXPECT_STREQ(madeKey.m_bagAttributes.m_friendlyName.getString(), container.getUtf8());
    EXPECT_STREQ(madeKey.m_bagAttributes.m_storageProvider.getString(),
                 "Microsoft Enhanced Cryptographic Provider v1.0");
    DataBuffer madeDer;
    ASSERT_TRUE(made->getPrivateKeyAsDER_noCryptoAPI(madeDer, log));
    EXPECT_TRUE(madeDer.equals(der));

    // A certificate Windows holds no key for (in no store: a context of
    // its own).
    CertPtr ca = fromFile("ca.pem");
    ASSERT_TRUE(ca);
    lvtest::RecordingLog none;
    EXPECT_FALSE(ca->hasPrivateKey(true, none));
    ASSERT_TRUE(msCertOf(*ca));
    DataBuffer nothing;
    EXPECT_FALSE(ca->getPrivateKeyAsDER(nothing, onToken, none));
    EXPECT_EQ(nothing.getSize(), 0u);
    EXPECT_TRUE(ca->privateKeyNotExportable(none));
    EXPECT_TRUE(none.hasError("Empty private key DER!")) << none.all();
}

// A recipient's key that only the user's store has, as decryption looks
// it up by serial and issuer.
TEST_F(CertWindowsKeyTest, PoolFindsTheKeyInTheStores) {
    CertPtr cert = fromFile("rcpt.der");
    XString serial;
    ASSERT_TRUE(cert && cert->getSerialNumber(serial, log));
    SystemCerts* pool = SystemCerts::createNewRcObject();
    ASSERT_TRUE(pool);
    pool->incRefCount();
    DataBuffer key, certDer;
    bool onToken = true;
    EXPECT_TRUE(pool->findPrivateKey(serial.getUtf8(), "lvtest decrypt CA", nullptr, key, &certDer, onToken, log))
        << log.all();
    EXPECT_FALSE(onToken);
    EXPECT_TRUE(pairsWithCert(key));
    EXPECT_EQ(str(certDer), dir.read("rcpt.der"));
    EXPECT_FALSE(pool->findPrivateKey(serial.getUtf8(), "lvtest another CA", nullptr, key, nullptr, onToken, log));
    pool->decRefCount();
}

TEST_F(CertWindowsKeyTest, ComponentAsksWindowsUnlessTold) {
    std::unique_ptr<ClsCert, Release> comp(ClsCert::createNewCls());
    ASSERT_TRUE(comp);
    CertPtr cert = fromFile("rcpt.der");
    ASSERT_TRUE(cert && comp->injectCert(cert.get(), log)) << log.all();
    comp->put_AvoidWindowsPkAccess(true);
    EXPECT_FALSE(comp->get_PrivateKeyExportable());
    EXPECT_NE(
        lastError(*comp).find("Assuming non-exportable because the AvoidWindowsPkAccess property is set to true."),
        std::string::npos)
        << lastError(*comp);
    std::unique_ptr<ClsPrivateKey, Release> avoided(comp->ExportPrivateKey());
    EXPECT_FALSE(avoided);
    EXPECT_NE(lastError(*comp).find("Avoiding Windows private key access"), std::string::npos) << lastError(*comp);
    EXPECT_FALSE(msCertOf(*cert)) << "Windows was asked";
    comp->put_AvoidWindowsPkAccess(false);
    std::unique_ptr<ClsPrivateKey, Release> exported(comp->ExportPrivateKey());
    ASSERT_TRUE(exported) << lastError(*comp);
    _lvPublicKey key;
    DataBuffer der;
    ASSERT_TRUE(exported->toPrivateKey(key, log) && key.toPrivKeyDer(true, der, log)) << log.all();
    EXPECT_TRUE(pairsWithCert(der));
    EXPECT_TRUE(comp->HasPrivateKey()) << lastError(*comp);
    EXPECT_TRUE(comp->get_PrivateKeyExportable()) << lastError(*comp);

    std::unique_ptr<ClsCert, Release> keyless(ClsCert::createNewCls());
    CertPtr ca = fromFile("ca.pem");
    ASSERT_TRUE(keyless && ca && keyless->injectCert(ca.get(), log));
    EXPECT_FALSE(keyless->HasPrivateKey());
    EXPECT_FALSE(keyless->get_PrivateKeyExportable());
    EXPECT_NE(lastError(*keyless).find("This certificate does not have a private key."), std::string::npos)
        << lastError(*keyless);
}

TEST_F(NonExportableKeyTest, WindowsKeepsTheKeyAndSignsWithIt) {
    CertPtr cert = fromFile("rcpt.der");
    ASSERT_TRUE(cert);
    EXPECT_TRUE(cert->hasPrivateKey(true, log)) << log.all();
    EXPECT_TRUE(cert->privateKeyNotExportable(log)) << log.all();
    DataBuffer der;
    bool onToken = false;
    EXPECT_FALSE(cert->getPrivateKeyAsDER(der, onToken, log));
    EXPECT_EQ(der.getSize(), 0u);
    // The key is reached through the session the question linked.
    EXPECT_TRUE(onToken);
    EXPECT_TRUE(cert->tokenSession());
    EXPECT_TRUE(cert->hasPrivateKey(log));

    std::unique_ptr<ClsCert, Release> comp(ClsCert::createNewCls());
    ASSERT_TRUE(comp && comp->injectCert(cert.get(), log));
    EXPECT_TRUE(comp->HasPrivateKey());
    EXPECT_FALSE(comp->get_PrivateKeyExportable()) << lastError(*comp);
    std::unique_ptr<ClsPrivateKey, Release> kept(comp->ExportPrivateKey());
    EXPECT_FALSE(kept);
    EXPECT_NE(lastError(*comp).find("Failed to export private key."), std::string::npos) << lastError(*comp);

    // The key is used where it is.
    const std::string hash = sha1();
    DataBuffer sig;
    ASSERT_TRUE(msCngSignWithCert(*cert, true, false, 1, 2048, reinterpret_cast<const unsigned char*>(hash.data()), 20,
                                  sig, log))
        << log.all();
    EXPECT_TRUE(verifies(sig));
}

// The signers that take keys not in memory sign with the key Windows keeps:
// a certificate made from bytes gets its session when it becomes a signing
// certificate or the generator's, one made from a store copy at once.
TEST_F(NonExportableKeyTest, SharedSignersSignThroughWindows) {
    std::unique_ptr<ClsCert, Release> fromBytes(ClsCert::createNewCls()), fromStore(ClsCert::createNewCls());
    CertPtr cert = fromFile("rcpt.der");
    ASSERT_TRUE(fromBytes && cert && fromBytes->injectCert(cert.get(), log)) << log.all();
    CertPtr stored(createFromMsCert(msCopy(), false, log));
    ASSERT_TRUE(fromStore && stored && fromStore->injectCert(stored.get(), log)) << log.all();
    EXPECT_TRUE(stored->tokenSession()) << log.all();
    std::string signLog;
    for (ClsCert* comp : {fromBytes.get(), fromStore.get()}) {
        SCOPED_TRACE(comp == fromBytes.get() ? "from bytes" : "from the store");
        cmsSigns(*comp, signLog);
        EXPECT_NE(signLog.find("pkcs7_pkcs11_sign"), std::string::npos) << signLog;
    }
    std::unique_ptr<ClsCert, Release> forXml(ClsCert::createNewCls());
    CertPtr again = fromFile("rcpt.der");
    ASSERT_TRUE(forXml && again && forXml->injectCert(again.get(), log)) << log.all();
    xmlSigns(*forXml, signLog);
    EXPECT_NE(signLog.find("pkcs11_sign"), std::string::npos) << signLog;
}

// An exportable key still comes out and signs in memory.
TEST_F(CertWindowsKeyTest, SharedSignersTakeTheKeyWindowsLetsGo) {
    std::unique_ptr<ClsCert, Release> forCms(ClsCert::createNewCls()), forXml(ClsCert::createNewCls());
    CertPtr cert = fromFile("rcpt.der"), again = fromFile("rcpt.der");
    ASSERT_TRUE(forCms && cert && forCms->injectCert(cert.get(), log)) << log.all();
    ASSERT_TRUE(forXml && again && forXml->injectCert(again.get(), log)) << log.all();
    std::string signLog;
    cmsSigns(*forCms, signLog);
    EXPECT_EQ(signLog.find("pkcs11"), std::string::npos) << signLog;
    xmlSigns(*forXml, signLog);
    EXPECT_EQ(signLog.find("pkcs11"), std::string::npos) << signLog;
    for (Certificate* c : {cert.get(), again.get()}) {
        EXPECT_FALSE(c->tokenSession());
        DataBuffer der;
        EXPECT_TRUE(c->getPrivateKeyAsDER_noCryptoAPI(der, log) && pairsWithCert(der));
    }
}

// wine's providers take no PP_SIGNATURE_PIN (measured), so a PIN the
// certificate carries is refused: that stops the signature only when the
// certificate says no dialog, and is not offered twice.
TEST_F(CertWindowsKeyTest, CertificateFormsCarryItsCardSettings) {
    CertPtr cert = fromFile("rcpt.der");
    ASSERT_TRUE(cert);
    const std::string hash = sha1();
    const unsigned char* h = reinterpret_cast<const unsigned char*>(hash.data());
    DataBuffer sig;
    ASSERT_TRUE(msCngSignWithCert(*cert, true, false, 1, 2048, h, 20, sig, log)) << log.all();
    EXPECT_TRUE(verifies(sig));
    EXPECT_EQ(log.all().find("setSmartCardPin"), std::string::npos) << log.all();

    Text pin("2468");
    cert->setSmartCardSettings(pin, true);
    lvtest::RecordingLog stopped, prompting, again, other;
    EXPECT_FALSE(msCngSignWithCert(*cert, true, false, 1, 2048, h, 20, sig, stopped));
    EXPECT_TRUE(stopped.hasError("Failed to set the smartcard PIN. (3)")) << stopped.all();
    cert->setSmartCardSettings(pin, false);
    ASSERT_TRUE(msCngSignWithCert(*cert, true, false, 1, 2048, h, 20, sig, prompting)) << prompting.all();
    EXPECT_TRUE(prompting.hasError("Failed to set the smartcard PIN. (3)")) << prompting.all();
    EXPECT_TRUE(verifies(sig));
    ASSERT_TRUE(msCngSignWithCert(*cert, true, false, 1, 2048, h, 20, sig, again)) << again.all();
    EXPECT_EQ(again.all().find("setSmartCardPin"), std::string::npos) << again.all();

    // Decryption and the PIN check need a CNG key.
    DataBuffer out;
    EXPECT_FALSE(msCngDecryptWithCert(*cert, h, 20, nullptr, 0, 1, 1, out, other));
    EXPECT_TRUE(other.hasError("No MS CNG available (2)...")) << other.all();
    EXPECT_EQ(msCngCheckSmartCardPin(*cert, other), -1);
    EXPECT_TRUE(other.hasError("MS cert has no NCryptKeyHandle.")) << other.all();
    msCngSetSmartCardPinIfPossible(*cert, other);
    for (const lvtest::RecordingLog* l : {&log, &stopped, &prompting, &again, &other})
        EXPECT_EQ(l->all().find("2468"), std::string::npos);
}

}  // namespace

#endif
