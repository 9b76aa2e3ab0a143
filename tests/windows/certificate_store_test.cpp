// Windows certificate contexts and stores under wine, on certificates and
// PFX files openssl made: the text forms against openssl's own reading,
// every kind of find, adding, removing and saving, the private key of an
// imported PFX, and the chain and revocation verdicts.
#ifdef _WIN32
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "PfxKeyLock.h"
#include "../support/RecordingLog.h"
#include "../support/ToolRunner.h"
#include "StoreTestPki.h"
#include "core/DataBuffer.h"
#include "core/XString.h"
#include "windows/bind/Crypt32Binding.h"
#include "windows/certstore/CertificateStore.h"
#include "windows/certstore/MsCertificate.h"
#include "TestPaths.h"

namespace {

class CertStoreTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_dir = new TempDir();
        s_made =
            runTool("bash " + std::string(LV_TEST_DATA_DIR) + "/windows/cert_store_pki.sh " + s_dir->path() + " 2>&1");
    }
    static void TearDownTestSuite() {
        delete s_dir;
        s_dir = nullptr;
    }
    void SetUp() override { ASSERT_EQ(s_made.status, 0) << s_made.out; }

    static std::string read(const std::string& name) { return s_dir->read(name); }
    static std::string file(const std::string& name) { return s_dir->file(name); }

    // A field of openssl's facts file ("serial=..." or the line after a
    // heading), as lower-case hex without separators.
    static std::string fact(const std::string& cert, const std::string& label) {
        return lvtest::opensslFact(read(cert + ".facts"), label);
    }

    static std::unique_ptr<MsCertificate> load(const std::string& name, LogBase& log) {
        const std::string der = read(name + ".der");
        return MsCertificate::createFromDer(reinterpret_cast<const unsigned char*>(der.data()), (uint32_t)der.size(),
                                            log);
    }

    // A memory store holding the named certificates, in that order.
    static std::unique_ptr<CertificateStore> storeOf(std::initializer_list<const char*> names, LogBase& log) {
        auto store = CertificateStore::createMemoryStore(log);
        if (!store) return nullptr;
        for (const char* name : names) {
            auto cert = load(name, log);
            if (!cert ||
                !store->addCertificateToMsStore(*cert, CERT_STORE_ADD_ALWAYS, CERT_STORE_ADD_ALWAYS, false, log))
                return nullptr;
        }
        return store;
    }

    static std::string serialOf(const MsCertificate* cert) {
        if (!cert) return "(none)";
        StringBuffer hex;
        cert->serialHex(hex);
        return hex.getString();
    }

    static TempDir* s_dir;
    static ToolResult s_made;
};

TempDir* CertStoreTest::s_dir = nullptr;
ToolResult CertStoreTest::s_made;

TEST_F(CertStoreTest, TextFormsAgreeWithOpenssl) {
    lvtest::RecordingLog log;
    auto leaf = load("leaf", log);
    ASSERT_TRUE(leaf) << log.all();
    EXPECT_STREQ(leaf->subjectDN().getString(), "C=US, ST=Texas, O=Lumvek Leaf, CN=lvtest leaf, E=leaf@example.com");
    EXPECT_STREQ(leaf->issuerDN().getString(), "O=Lumvek Test, CN=lvtest store root");
    EXPECT_FALSE(leaf->isSelfIssued());
    // openssl drops the zero byte the DER integer needs; the context keeps it.
    EXPECT_EQ(serialOf(leaf.get()), "00" + fact("leaf", "serial="));
    StringBuffer text;
    ASSERT_TRUE(msCertThumbprintHex(leaf->context(), text, log));
    EXPECT_EQ(text.getString(), fact("leaf", "Fingerprint="));
    ASSERT_TRUE(msCertRfc822Name(leaf->context(), text, log));
    EXPECT_STREQ(text.getString(), "alt@example.com");
    DataBuffer id;
    ASSERT_TRUE(msCertSubjectKeyId(leaf->context(), id, log));
    EXPECT_EQ(toHex(std::string((const char*)id.getData2(), id.getSize())), fact("leaf", "Subject Key Identifier:"));
    ASSERT_TRUE(msCertAuthorityKeyId(leaf->context(), id, log));
    EXPECT_EQ(toHex(std::string((const char*)id.getData2(), id.getSize())), fact("root", "Subject Key Identifier:"));
    const MsCertUsages& u = leaf->usages();
    EXPECT_TRUE(u.digitalSignature && u.keyEncipherment);
    EXPECT_FALSE(u.nonRepudiation || u.dataEncipherment || u.keyCertSign || u.cRLSign);
    EXPECT_TRUE(u.hasExtKeyUsage && u.serverAuth && u.clientAuth);
    EXPECT_FALSE(u.emailProtection || u.codeSigning || u.timeStamping);
    EXPECT_FALSE(msCertIsExpired(leaf->context()));

    auto root = load("root", log);
    ASSERT_TRUE(root);
    EXPECT_TRUE(root->isSelfIssued());
    EXPECT_TRUE(root->usages().keyCertSign && root->usages().cRLSign);
    EXPECT_FALSE(root->usages().hasExtKeyUsage);
    auto old = load("mailold", log);
    ASSERT_TRUE(old);
    EXPECT_TRUE(msCertIsExpired(old->context()));

    DataBuffer der;
    ASSERT_TRUE(leaf->getCertDer(der, log));
    EXPECT_EQ(std::string((const char*)der.getData2(), der.getSize()), read("leaf.der"));
    lvtest::RecordingLog bad;
    EXPECT_FALSE(MsCertificate::createFromDer(reinterpret_cast<const unsigned char*>("\x30\x03\x02\x01\x01"), 5, bad));
    EXPECT_TRUE(bad.hasError("Microsoft CertCreateCertificateContext function failed.")) << bad.all();
}

TEST_F(CertStoreTest, FindsBySerialThumbprintAndHash) {
    lvtest::RecordingLog log;
    auto store = storeOf({"root", "mailnow", "leaf", "multi"}, log);
    ASSERT_TRUE(store) << log.all();
    EXPECT_EQ(store->numCertificates(log), 4);
    // Every position gives another certificate (in the store's own order).
    std::set<std::string> serials;
    for (int i = 0; i < 4; ++i) serials.insert(serialOf(store->getNthCertificate(i, log).get()));
    EXPECT_EQ(serials, (std::set<std::string>{serialOf(load("root", log).get()), "2001", "0080a1b2c3d4", "2003"}));
    EXPECT_FALSE(store->getNthCertificate(4, log));

    const std::string serial = fact("leaf", "serial=");  // without the zero byte
    const std::string issuer = "O=Lumvek Test, CN=lvtest store root";
    struct Case {
        const char* what;
        std::unique_ptr<MsCertificate> found;
        bool expected;
    } cases[] = {
        {"exact serial, upper case", store->findBySerial(("00" + serial).c_str(), log), true},
        {"serial without its zero byte", store->findBySerial(serial.c_str(), log), false},
        {"serial and DN, zero byte dropped", store->findCertBySerialAndIssuerDN(serial.c_str(), issuer.c_str(), log),
         true},
        {"serial and DN, padded issuer in other case",
         store->findCertBySerialAndIssuerDN(("00" + serial).c_str(), "  o=lumvek test, cn=LVTEST store root ", log),
         true},
        {"serial and wrong DN", store->findCertBySerialAndIssuerDN(serial.c_str(), "CN=lvtest store root", log), false},
        {"serial and CN", store->findCertBySerialAndIssuerCN(serial.c_str(), "lvtest store root", log), true},
        {"serial and partial CN", store->findCertBySerialAndIssuerCN(serial.c_str(), "lvtest store", log), false},
        // A CN= inside the text makes it a whole DN, which this one is not.
        {"serial and CN= text", store->findCertBySerialAndIssuerCN(serial.c_str(), "CN=lvtest store root", log), false},
    };
    for (Case& c : cases) {
        EXPECT_EQ(c.found != nullptr, c.expected) << c.what;
        if (c.found) {
            EXPECT_STREQ(c.found->subjectDN().getString(), load("leaf", log)->subjectDN().getString());
        }
    }

    // Thumbprints with spaces, in upper case, and with an odd digit count.
    std::string spaced, thumb = fact("mailnow", "Fingerprint=");
    for (size_t i = 0; i < thumb.size(); i += 2) spaced += (i ? " " : "") + thumb.substr(i, 2);
    for (auto& c : spaced) c = (char)toupper((unsigned char)c);
    auto byThumb = store->findCertBySha1Thumbprint(("  " + spaced + " ").c_str(), log);
    ASSERT_TRUE(byThumb);
    EXPECT_EQ(serialOf(byThumb.get()), "2001");
    size_t zeros = 0;
    while (zeros < thumb.size() && thumb[zeros] == '0') ++zeros;
    // A leading zero may be left out (the digest gives one now and then).
    if (zeros % 2 == 1) {
        EXPECT_TRUE(store->findCertBySha1Thumbprint(thumb.substr(1).c_str(), log));
    }
    EXPECT_FALSE(store->findCertBySha1Thumbprint("00112233", log));

    DataBuffer sha1;
    sha1.appendEncoded(fact("multi", "Fingerprint=").c_str(), "hex");
    EXPECT_EQ(serialOf(store->msFindCertByHash(sha1, log).get()), "2003");
    lvtest::RecordingLog wrong;
    DataBuffer sha256;
    sha256.appendCharN(0x11, 32);
    EXPECT_FALSE(store->msFindCertByHash(sha256, wrong));
    EXPECT_TRUE(wrong.hasError("Hash must be 16 bytes (md5) or 20 bytes (sha1)"));

    auto leaf = load("leaf", log);
    auto issuerCert = store->msFindIssuer(*leaf, log);
    ASSERT_TRUE(issuerCert);
    EXPECT_TRUE(issuerCert->isSelfIssued());
}

TEST_F(CertStoreTest, SubjectAndEmailSearches) {
    lvtest::RecordingLog log;
    auto store = storeOf({"mailnow", "mailold", "leaf", "multi", "root"}, log);
    ASSERT_TRUE(store) << log.all();
    struct Case {
        const char* what;
        std::unique_ptr<MsCertificate> found;
        const char* serial;
    } cases[] = {
        {"common name", store->findByCommonName("lvtest leaf", log), "0080a1b2c3d4"},
        {"common name is case-sensitive", store->findByCommonName("LVTEST leaf", log), nullptr},
        {"common name prefix", store->findByCommonName("lvtest", log), nullptr},
        {"expired found after the current ones", store->findByCommonName("lvtest mail old", log), "2002"},
        {"organization", store->findByOrganization("Lumvek Leaf", log), "0080a1b2c3d4"},
        // Only the text before a multi-valued serial-number part counts.
        {"CN before + SERIALNUMBER=", store->findByCommonName("lvtest multi", log), "2003"},
        {"state as ST=", store->findBySubjectPart("ST", "Texas", log), "0080a1b2c3d4"},
        {"e-mail part ignores case", store->findBySubjectPart("E", "LEAF@example.COM", log), "0080a1b2c3d4"},
        {"e-mail by alternative name", store->findByEmail("alt@example.com", log), "0080a1b2c3d4"},
        // Current before expired when no e-mail filter applies.
        {"e-mail, current first", store->findByEmail("mail@example.com", log), "2001"},
        // For secure e-mail an expired certificate for e-mail protection
        // wins over a current one for servers only.
        {"secure e-mail", store->findCertForSecureEmail("mail@example.com", log), "2002"},
        {"secure e-mail falls back", store->findCertForSecureEmail("leaf@example.com", log), "0080a1b2c3d4"},
        {"subject tries every part", store->findBySubject("US", log), "0080a1b2c3d4"},
    };
    for (Case& c : cases) {
        if (!c.serial)
            EXPECT_FALSE(c.found) << c.what << ": " << serialOf(c.found.get());
        else
            EXPECT_EQ(serialOf(c.found.get()), c.serial) << c.what;
    }
    // The "DN" part finds a whole or partial DN.
    for (const char* dn : {"O=Lumvek Test, CN=lvtest store root", "CN=lvtest store root,"}) {
        auto found = store->findBySubjectPart("DN", dn, log);
        ASSERT_TRUE(found) << dn;
        EXPECT_TRUE(found->isSelfIssued()) << dn;
    }

    // Only mailold is an e-mail certificate: leaf and mailnow carry
    // addresses, but their extended key usages lack e-mail protection.
    int counter = 0;
    EXPECT_EQ(serialOf(store->getNthEmailCert(0, counter, log).get()), "2002");
    counter = 0;
    EXPECT_FALSE(store->getNthEmailCert(-1, counter, log));
    EXPECT_EQ(counter, 1);
}

TEST_F(CertStoreTest, SubjectKeyIdPrefersTheSelfSignedRoot) {
    lvtest::RecordingLog log;
    DataBuffer id;
    id.appendEncoded(fact("root", "Subject Key Identifier:").c_str(), "hex");
    StringBuffer b64;
    id.encodeDB("base64", b64);
    // The cross certificate carries the root's name and key identifier;
    // whichever of the two the store lists first, the root is preferred.
    for (auto names : {std::initializer_list<const char*>{"cross", "leaf", "root"}, {"root", "leaf", "cross"}}) {
        auto store = storeOf(names, log);
        ASSERT_TRUE(store) << log.all();
        std::string first;
        for (int i = 0; first.empty(); ++i) {
            auto cert = store->getNthCertificate(i, log);
            ASSERT_TRUE(cert);
            if (cert->subjectDN().equals("O=Lumvek Test, CN=lvtest store root")) first = serialOf(cert.get());
        }
        EXPECT_EQ(serialOf(store->findCertBySubjectKeyId(b64.getString(), false, log).get()), first);
        auto root = store->findCertBySubjectKeyId(b64.getString(), true, log);
        ASSERT_TRUE(root);
        EXPECT_TRUE(root->isSelfIssued());
        // By CN and key id: the self-issued root is passed over unless allowed.
        EXPECT_EQ(serialOf(store->findCertByCnAndKeyId("lvtest store root", id, false, log).get()), "3001");
        EXPECT_EQ(serialOf(store->findCertByCnAndKeyId("lvtest store root", id, true, log).get()), first);
    }
    auto store = storeOf({"cross", "root"}, log);
    ASSERT_TRUE(store);
    DataBuffer other;
    other.appendCharN(0x42, 20);
    EXPECT_FALSE(store->findCertByCnAndKeyId("lvtest store root", other, true, log));
    EXPECT_FALSE(store->findCertBySubjectKeyId("QkJCQkJCQkJCQkJCQkJCQkJCQkI=", false, log));
    lvtest::RecordingLog noStore;
    CertificateStore empty(nullptr);
    EXPECT_FALSE(empty.findCertBySubjectKeyId(b64.getString(), true, noStore));
    EXPECT_TRUE(noStore.hasError("No certificate store opened."));
}

TEST_F(CertStoreTest, AddExistingRemoveAndSaveFileStore) {
    lvtest::RecordingLog log;
    XString path;
    path.appendUtf8(("Z:" + file("saved.sst")).c_str());
    {
        auto store = CertificateStore::createFileStore(path, log);
        ASSERT_TRUE(store) << log.all();
        EXPECT_TRUE(store->isFileStore());
        for (const char* name : {"root", "leaf", "multi"}) {
            auto cert = load(name, log);
            ASSERT_TRUE(store->addCertificateToMsStore(*cert, CERT_STORE_ADD_NEW, CERT_STORE_ADD_NEW, false, log));
        }
        // Present already: an error unless the caller counts it as success.
        auto again = load("leaf", log);
        lvtest::RecordingLog refused, allowed;
        EXPECT_FALSE(store->addCertificateToMsStore(*again, CERT_STORE_ADD_NEW, CERT_STORE_ADD_NEW, false, refused));
        EXPECT_TRUE(refused.hasError("CertAddCertificateContextToStore failed.")) << refused.all();
        EXPECT_TRUE(store->addCertificateToMsStore(*again, CERT_STORE_ADD_NEW, CERT_STORE_ADD_NEW, true, allowed));
        for (auto* l : {&refused, &allowed})
            EXPECT_NE(l->all().find("info: The certificate already exists in the certificate store."),
                      std::string::npos);
        EXPECT_TRUE(store->saveCertStore(log)) << log.all();
    }
    {
        auto store = CertificateStore::openFileStore(path, false, log);
        ASSERT_TRUE(store) << log.all();
        EXPECT_EQ(store->numCertificates(log), 3);
        auto leaf = store->findBySerial(("00" + fact("leaf", "serial=")).c_str(), log);
        ASSERT_TRUE(leaf);
        EXPECT_TRUE(store->removeCertificate(*leaf, log)) << log.all();
        // The certificate object outlives its deletion from the store.
        EXPECT_STREQ(leaf->issuerDN().getString(), "O=Lumvek Test, CN=lvtest store root");
    }
    auto reread = CertificateStore::openFileStore(path, true, log);
    ASSERT_TRUE(reread) << log.all();
    EXPECT_EQ(reread->numCertificates(log), 2);
    EXPECT_FALSE(reread->findByCommonName("lvtest leaf", log));

    // Stores other than files need no saving.
    auto memory = CertificateStore::createMemoryStore(log);
    ASSERT_TRUE(memory);
    EXPECT_TRUE(memory->saveCertStore(log));
    lvtest::RecordingLog missing;
    XString nowhere;
    nowhere.appendUtf8(("Z:" + file("absent/none.sst")).c_str());
    EXPECT_FALSE(CertificateStore::openFileStore(nowhere, true, missing));
    EXPECT_NE(missing.valueOf("WindowsErrorCode"), "(none)") << missing.all();
}

TEST_F(CertStoreTest, CurrentUserMyKeepsWhatWasAdded) {
    lvtest::RecordingLog log;
    // Each run's leaf is new: its thumbprint names it alone.
    const std::string thumbprint = fact("leaf", "Fingerprint=");
    {
        auto my = CertificateStore::openCurrentUserMy(false, log);
        ASSERT_TRUE(my) << log.all();
        EXPECT_TRUE(my->isSystemOrRegistryStore());
        EXPECT_STREQ(my->location().getString(), "HKEY_CURRENT_USER");
        auto leaf = load("leaf", log);
        ASSERT_TRUE(my->addCertificateToMsStore(*leaf, CERT_STORE_ADD_REPLACE_EXISTING, CERT_STORE_ADD_REPLACE_EXISTING,
                                                true, log))
            << log.all();
        EXPECT_TRUE(my->saveCertStore(log));
    }
    {
        auto reopened = CertificateStore::openCurrentUserMy(false, log);
        ASSERT_TRUE(reopened);
        auto kept = reopened->findCertBySha1Thumbprint(thumbprint.c_str(), log);
        ASSERT_TRUE(kept) << log.all();
        EXPECT_TRUE(reopened->removeCertificate(*kept, log));
        EXPECT_FALSE(reopened->findCertBySha1Thumbprint(thumbprint.c_str(), log));
    }
    // Wine 8 keeps a deletion made through the system store in memory only
    // (measured); the registry store under it deletes for good.
    {
        auto registry =
            CertificateStore::openRegistryStore(false, "Software/Microsoft/SystemCertificates/My", false, log);
        ASSERT_TRUE(registry) << log.all();
        auto kept = registry->findCertBySha1Thumbprint(thumbprint.c_str(), log);
        if (kept) {
            EXPECT_TRUE(registry->removeCertificate(*kept, log));
        }
    }
    auto after = CertificateStore::openCurrentUserMy(true, log);
    ASSERT_TRUE(after);
    EXPECT_FALSE(after->findCertBySha1Thumbprint(thumbprint.c_str(), log));
    lvtest::RecordingLog missing;
    EXPECT_FALSE(CertificateStore::openRegistryStore(false, "Software/LvTestNoSuchKey/Store", true, missing));
}

TEST_F(CertStoreTest, ChainVerdictsAndRevocationOfUntrustedCertificates) {
    lvtest::RecordingLog log;
    log.m_verboseLogging = true;
    auto root = load("root", log);
    ASSERT_TRUE(root);
    ASSERT_TRUE(root->initializeCertValidity(log)) << log.all();
    EXPECT_TRUE(root->signatureValid());
    EXPECT_FALSE(root->timeInvalid());
    EXPECT_TRUE(root->chainErrorStatus() & CERT_TRUST_IS_UNTRUSTED_ROOT) << log.all();
    EXPECT_FALSE(root->msCert_isTrustedRoot(log));
    EXPECT_NE(log.all().find("info: CERT_TRUST_IS_UNTRUSTED_ROOT"), std::string::npos);

    // An expired certificate whose issuer Windows cannot find: no error bit
    // may be overlooked, whichever ones the chain engine sets.
    auto old = load("mailold", log);
    ASSERT_TRUE(old->initializeCertValidity(log));
    EXPECT_TRUE(old->timeInvalid());
    EXPECT_NE(old->chainErrorStatus(), 0u);
    EXPECT_FALSE(old->msCert_isTrustedRoot(log));

    // Nothing to check revocation against: unknown, never "not revoked".
    lvtest::RecordingLog revocation;
    auto leaf = load("leaf", revocation);
    EXPECT_EQ(leaf->msCertCheckRevoked(revocation), -1);
    EXPECT_NE(revocation.valueOf("WindowsErrorCode"), "(none)") << revocation.all();
    EXPECT_FALSE(leaf->assumeNotRevoked());
}

TEST_F(CertStoreTest, PfxKeyReachedThroughTheContext) {
    PfxKeyLock pfxKeys;
    for (const char* pfxName : {"leaf.pfx", "leaf-legacy.pfx"}) {
        SCOPED_TRACE(pfxName);
        lvtest::RecordingLog log;
        std::string pfx = read(pfxName);
        CRYPT_DATA_BLOB blob = {(DWORD)pfx.size(), reinterpret_cast<BYTE*>(&pfx[0])};
        HCERTSTORE temp = crypt32PFXImportCertStore(&blob, L"lvtest-pfx", CRYPT_EXPORTABLE, log);
        ASSERT_NE(temp, nullptr) << log.all() << GetLastError();
        CertificateStore store(temp);
        auto leaf = store.findByCommonName("lvtest leaf", log);
        ASSERT_TRUE(leaf) << log.all();
        ASSERT_TRUE(leaf->getKeyProviderInfo(log)) << log.all();
        EXPECT_GT(leaf->keyInfo().containerName.getSize(), 0u);
        StringBuffer container;
        ASSERT_TRUE(MsCertificate::keyContainerNameOf(leaf->context(), container, log));
        EXPECT_TRUE(container.equals(leaf->keyInfo().containerName));
        auto byContainer = store.findByKeyContainerName(container.getString(), log);
        ASSERT_TRUE(byContainer);
        EXPECT_EQ(serialOf(byContainer.get()), serialOf(leaf.get()));
        EXPECT_TRUE(leaf->msHasPrivateKey(true, log)) << log.all();

        DataBuffer der;
        bool notExportable = true;
        ASSERT_TRUE(leaf->msCertGetPrivateKeyAsDER(false, der, notExportable, log)) << log.all();
        EXPECT_FALSE(notExportable);
        EXPECT_TRUE(der.getSecure());
        // The same key as openssl's (the private exponent may be reduced by
        // another modulus, so the DER itself can differ), and a sound one.
        const std::string got = s_dir->file(std::string(pfxName) + ".key.der");
        ASSERT_TRUE(
            s_dir->write(std::string(pfxName) + ".key.der", std::string((const char*)der.getData2(), der.getSize())));
        const ToolResult check = runTool("openssl rsa -inform DER -in " + got + " -check -noout -modulus 2>&1");
        EXPECT_EQ(check.status, 0) << check.out;
        EXPECT_NE(check.out.find("RSA key ok"), std::string::npos) << check.out;
        const std::string modulus = toolOutput("openssl rsa -in " + file("leaf.key") + " -noout -modulus");
        EXPECT_TRUE(modulus.size() > 300 && check.out.find(modulus) != std::string::npos) << check.out;
        // From the cache the second time, the same bytes.
        DataBuffer again;
        ASSERT_TRUE(leaf->msCertGetPrivateKeyAsDER(true, again, notExportable, log));
        EXPECT_TRUE(again.equals(der));
        EXPECT_FALSE(leaf->msPrivateKeyNotExportable(log));

        // The root came without a key.
        auto root = store.findByCommonName("lvtest store root", log);
        if (root) {
            lvtest::RecordingLog none;
            EXPECT_FALSE(root->getKeyProviderInfo(none));
            EXPECT_FALSE(root->msCertGetPrivateKeyAsDER(false, der, notExportable, none));
            EXPECT_EQ(der.getSize(), 0u);
        }
    }
}

// The chain engine's verdicts once a test CA counts as a root. Wine's ROOT
// store keeps nothing added to it; its wineserver takes the host's CA bundle
// once, when a process first opens the store (measured). So the test runs
// itself again in a mount namespace where the bundle has the test CA
// appended and the prefix is an overlay, which gives it a wineserver of its
// own; the namespace's changes to the prefix stay in the overlay.
TEST(CertTrust, ChainTrustedOnlyWithoutAnyErrorBit) {
    const char* inside = getenv("LV_CERT_TRUST_DIR");
    if (!inside) {
        const char* prefix = getenv("WINEPREFIX");
        if (!prefix || !*prefix) GTEST_SKIP() << "no WINEPREFIX to lay an overlay on";
        TempDir dir;
        const std::string overlay = "mount -t overlay overlay -o lowerdir=" + std::string(prefix) +
                                    ",upperdir=" + dir.path() + "/up,workdir=" + dir.path() + "/work " + prefix;
        const ToolResult probe = runTool("mkdir -p " + dir.path() + "/up " + dir.path() +
                                         "/work && unshare -m sh -c '" + overlay + "' 2>&1");
        if (probe.status != 0) GTEST_SKIP() << "no mount namespaces with overlays here: " << probe.out;
        const ToolResult made =
            runTool("bash " + std::string(LV_TEST_DATA_DIR) + "/windows/cert_trust_pki.sh " + dir.path() + " 2>&1");
        ASSERT_EQ(made.status, 0) << made.out;
        char self[MAX_PATH] = {};
        ASSERT_GT(GetModuleFileNameA(nullptr, self, MAX_PATH), 2u);
        std::string exe = self;
        if (exe.size() > 2 && exe[1] == ':') exe = exe.substr(2);  // wine's Z: drive is the root
        for (char& c : exe) c = c == '\\' ? '/' : c;
        const std::string d = dir.path();
        // The namespace's wineserver is waited for, so nothing of it outlives
        // the test.
        const ToolResult r =
            runTool("unshare -m sh -c 'set -e; mount --bind " + d + "/bundle.crt /etc/ssl/certs/ca-certificates.crt; " +
                    overlay + "; rc=0; LV_CERT_TRUST_DIR=" + d + " WINEDEBUG=-all wine " + exe +
                    " --gtest_filter=CertTrust.* || rc=$?; wineserver -w; exit $rc' 2>&1");
        EXPECT_EQ(r.status, 0) << r.out;
        // This test and the system-root tests of system_store_search_test.cpp.
        EXPECT_NE(r.out.find("[  PASSED  ] 2 tests."), std::string::npos) << r.out;
        return;
    }
    const std::string dir = inside;
    auto load = [&](const char* name, LogBase& log) {
        std::ifstream f(dir + "/" + name + ".der", std::ios::binary);
        const std::string der((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        return MsCertificate::createFromDer(reinterpret_cast<const unsigned char*>(der.data()), (uint32_t)der.size(),
                                            log);
    };
    struct Case {
        const char* cert;
        bool trusted;
        DWORD mustHave;
    } cases[] = {
        {"good", true, 0},
        // Only the time is wrong: the root is trusted and the chain whole,
        // which must not make it a trusted chain.
        {"expired", false, CERT_TRUST_IS_NOT_TIME_VALID},
        {"orphan", false, CERT_TRUST_IS_PARTIAL_CHAIN},
        {"stranger", false, CERT_TRUST_IS_UNTRUSTED_ROOT},
    };
    for (const Case& c : cases) {
        lvtest::RecordingLog log;
        auto cert = load(c.cert, log);
        ASSERT_TRUE(cert) << c.cert << log.all();
        ASSERT_TRUE(cert->initializeCertValidity(log)) << c.cert << log.all();
        EXPECT_EQ(cert->msCert_isTrustedRoot(log), c.trusted) << c.cert;
        EXPECT_TRUE(cert->signatureValid()) << c.cert;
        if (c.trusted)
            EXPECT_EQ(cert->chainErrorStatus(), 0u) << c.cert;
        else
            EXPECT_EQ(cert->chainErrorStatus() & c.mustHave, c.mustHave)
                << c.cert << std::hex << " " << cert->chainErrorStatus();
    }
}

}  // namespace
#endif
