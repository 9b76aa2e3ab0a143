// The certificate vault and the store built on it: keys sealed under the
// master password (right and wrong password, a change of password, the
// older form), PFX and PEM imports, and look-ups.
//
// PKCS#12 and deflate live in higher folders; here openssl and zlib stand
// in for them behind the same services, so the vault's use of them is
// tested.
#include <gtest/gtest.h>

#include <zlib.h>

#include <cstdlib>

#include "X509TestUtil.h"
#include "keys/PublicKey.h"
#include "platform/CodecServices.h"
#include "x509/CertLoad.h"
#include "x509/CertMgr.h"
#include "x509/ClsCert.h"
#include "x509/ClsCertStore.h"
#include "x509/ClsXmlCertVault.h"
#include "x509/PfxServices.h"

using namespace x509test;

namespace {

// Reads in binary mode so that bytes come back unchanged; a file that cannot be opened gives an
// empty string.
std::string readAll(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// Goes through a C string, so text after a zero byte would be lost. Binary data such as a PFX is
// put in a DataBuffer instead.
struct Xs : XString {
    explicit Xs(const std::string& s) { appendUtf8(s.c_str()); }
};

// Meant for failure messages: it fetches the object's own error text, which tells more than a
// plain false.
std::string lastError(ClsBase& c) {
    XString t;
    c.get_LastErrorText(t);
    return t.getUtf8();
}

// Releases the object with deleteSelf when the scope ends, including when an ASSERT returns early.
// Copying is deleted because two owners would release it twice. A null pointer is allowed, as
// look-ups return null when they find nothing.
template <class T>
struct Owned {
    explicit Owned(T* p) : p(p) {}
    ~Owned() {
        if (p) p->deleteSelf();
    }
    Owned(const Owned&) = delete;
    Owned& operator=(const Owned&) = delete;
    T* operator->() const { return p; }
    T* p;
};

// Reads a PFX with openssl into certificates with their keys attached.
bool opensslReadPfx(const DataBuffer& pfx, const char* password, std::vector<Certificate*>& certs, LogBase& log) {
    TempDir d;
    d.write("in.pfx", std::string(reinterpret_cast<const char*>(pfx.getData2()), pfx.getSize()));
    // The password travels in the environment, so spaces or quotes in it need no escaping for the
    // shell. A null password becomes an empty one.
    setenv("LV_TEST_PFX_PW", password ? password : "", 1);
    const ToolResult r =
        runTool("openssl pkcs12 -in " + d.file("in.pfx") + " -passin env:LV_TEST_PFX_PW -nodes 2>/dev/null");
    // openssl exits with an error when the password is wrong, and that is how the vault learns
    // that the file did not open.
    if (r.status != 0) {
        log.LogError("The PFX does not open.");
        return false;
    }
    std::vector<std::string> ders;
    CertLoad::pemCertificateDers(r.out.data(), static_cast<uint32_t>(r.out.size()), ders, log);
    _lvPublicKey key;
    Xs text(r.out);
    // The output holds certificates and an unencrypted key in one text, and the key is read from
    // it separately. A PFX without a key is still accepted, with haveKey false.
    const bool haveKey = key.loadPem(true, text, log) && key.isPrivateKey();
    for (const std::string& der : ders) {
        Certificate* c = Certificate::createFromDer2(reinterpret_cast<const unsigned char*>(der.data()),
                                                     static_cast<uint32_t>(der.size()), nullptr, log);
        if (!c) continue;
        // Adds the reference that goes to the caller along with the pointer in certs.
        c->incRefCount();
        // The key is attached to the certificate whose public key it matches, so the intermediate
        // comes back without one.
        if (haveKey && c->keyMatchesCert(key, log)) c->setPrivateKeyFromObj(key, log);
        certs.push_back(c);
    }
    return !certs.empty();
}

bool zlibRun(bool compress, bool zlib, const DataBuffer& in, DataBuffer& out, LogBase&) {
    z_stream z{};
    // For zlib, 15 selects the largest window with the zlib header and checksum, and -15 the same
    // window as raw deflate with neither.
    const int bits = zlib ? 15 : -15;
    if ((compress ? deflateInit2(&z, 6, Z_DEFLATED, bits, 8, Z_DEFAULT_STRATEGY) : inflateInit2(&z, bits)) != Z_OK)
        return false;
    // The input pointer in zlib's structure may lack const, hence the cast; the library reads
    // these bytes and does not write them.
    z.next_in = const_cast<Bytef*>(in.getData2());
    z.avail_in = in.getSize();
    unsigned char buf[4096];
    int rc;
    // Each pass adds at most 4096 bytes. Z_OK means there is more to do and Z_STREAM_END that the
    // stream is complete. Cut-off input ends in Z_BUF_ERROR once no progress is possible, which
    // leaves the loop and makes the result false.
    do {
        z.next_out = buf;
        z.avail_out = sizeof buf;
        rc = compress ? deflate(&z, Z_FINISH) : inflate(&z, Z_NO_FLUSH);
        out.append(buf, static_cast<uint32_t>(sizeof buf - z.avail_out));
    } while (rc == Z_OK);
    // Runs whatever the outcome, since the stream's memory has to be freed after an error too.
    compress ? deflateEnd(&z) : inflateEnd(&z);
    return rc == Z_STREAM_END;
}

// The unnamed int is ignored, and zlibRun compresses at level 6.
bool zlibDeflate(bool zlib, const DataBuffer& in, int, DataBuffer& out, LogBase& log) {
    return zlibRun(true, zlib, in, out, log);
}
bool zlibInflate(bool zlib, const DataBuffer& in, uint64_t, DataBuffer& out, LogBase& log) {
    return zlibRun(false, zlib, in, out, log);
}
// The table has static lifetime, so the pointer registered in SetUp remains valid until TearDown
// clears it.
const lvCodecServices kZlib = {&zlibDeflate, &zlibInflate, nullptr, nullptr};

class Vault : public ::testing::Test {
protected:
    // Both registrations are shared by the whole process, so TearDown resets them to null and no
    // later test depends on these substitutes.
    void SetUp() override {
        PfxServices::registerServices(&opensslReadPfx, nullptr);
        lvcodec::registerServices(&kZlib);
    }
    void TearDown() override {
        PfxServices::registerServices(nullptr, nullptr);
        lvcodec::registerServices(nullptr);
    }

    // A PFX of the "ok" chain's leaf (with its key) and intermediate.
    std::string makePfx(const std::string& password) {
        const std::string dir = certPath("chain/ok");
        // opensslReadPfx sets the same variable again before its own openssl run, so this value
        // does not reach the reading side by accident.
        setenv("LV_TEST_PFX_PW", password.c_str(), 1);
        return toolOutput("openssl pkcs12 -export -inkey " + dir + "/leaf_key.pem -in " + dir + "/leaf.pem -certfile " +
                          dir + "/untrusted.pem -passout env:LV_TEST_PFX_PW");
    }

    // Whether the vault's copy of the leaf comes with its key.
    static bool leafHasKeyAfterUse(ClsXmlCertVault& vault) {
        // The leaf is loaded from its certificate file, while the key is in a file of its own.
        // HasPrivateKey can therefore turn true only through the vault, which must both find the
        // certificate and open its sealed key.
        Owned<ClsCert> c(ClsCert::createNewCls());
        Xs path(certPath("chain/ok/leaf.pem"));
        if (!c->LoadFromFile(path)) return false;
        c->UseCertVault(vault);
        return c->HasPrivateKey();
    }
};

TEST_F(Vault, NewVaultIsEmpty) {
    Owned<ClsXmlCertVault> v(ClsXmlCertVault::createNewCls());
    XString xml, pw;
    ASSERT_TRUE(v->GetXml(xml));
    EXPECT_NE(std::string(xml.getUtf8()).find("<vault>"), std::string::npos) << xml.getUtf8();
    EXPECT_NE(std::string(xml.getUtf8()).find("<certFiles/>"), std::string::npos) << xml.getUtf8();
    v->get_MasterPassword(pw);
    // A new vault already has a master password. Later tests rely on this default when they set
    // none.
    EXPECT_STREQ(pw.getUtf8(), "vornpel");
}

TEST_F(Vault, PfxKeysSurviveSaveAndReloadOnlyWithTheRightPassword) {
    const std::string pfx = makePfx("pfx pass");
    ASSERT_FALSE(pfx.empty());
    TempDir d;
    const std::string file = d.file("vault.xml");
    {
        // The inner scope destroys this vault before the file is examined, so the later vaults can
        // get their keys from the saved XML alone.
        Owned<ClsXmlCertVault> v(ClsXmlCertVault::createNewCls());
        Xs master("correct horse");
        // Set before the import, so the keys are sealed under this password and not under the
        // default. It is unrelated to the PFX password, which opens the imported file.
        v->put_MasterPassword(master);
        DataBuffer bytes;
        bytes.append(pfx.data(), static_cast<uint32_t>(pfx.size()));
        Xs pfxPw("pfx pass");
        Xs wrongPfxPw("nope");
        // The failed attempt comes first on purpose: it must not leave anything behind that
        // changes the import that follows.
        EXPECT_FALSE(v->AddPfxBinary(bytes, wrongPfxPw));
        ASSERT_TRUE(v->AddPfxBinary(bytes, pfxPw));
        Xs path(file);
        ASSERT_TRUE(v->SaveXml(path)) << lastError(*v.p);
        EXPECT_TRUE(leafHasKeyAfterUse(*v.p));
    }
    const std::string saved = readAll(file);
    // Neither password is in the file, nor the key in the clear.
    EXPECT_EQ(saved.find("pfx pass"), std::string::npos);
    EXPECT_EQ(saved.find("correct horse"), std::string::npos);
    // The sealed key is stored, while the slot for the PFX password is written as an empty
    // element.
    EXPECT_NE(saved.find("<encryptedPrivKey>"), std::string::npos);
    EXPECT_NE(saved.find("<encryptedPassword/>"), std::string::npos);

    // The third row is the default password, which must not open a file saved under another one.
    struct Case {
        const char* password;
        bool opens;
    } cases[] = {{"correct horse", true}, {"wrong horse", false}, {"vornpel", false}};
    for (const Case& c : cases) {
        Owned<ClsXmlCertVault> v(ClsXmlCertVault::createNewCls());
        Xs master(c.password);
        Xs path(file);
        v->put_MasterPassword(master);
        // Loading succeeds even with the wrong password, because the certificates are not sealed.
        // The password is put to the test when a key is asked for.
        ASSERT_TRUE(v->LoadXmlFile(path));
        EXPECT_EQ(v->getCertMgr()->getNumCerts(), 2);
        EXPECT_EQ(leafHasKeyAfterUse(*v.p), c.opens) << c.password;
        // A wrong password is reported, not handed out as key bytes.
        lvtest::RecordingLog log;
        DataBuffer keyDer;
        Owned<ClsCert> leaf(ClsCert::createNewCls());
        Xs leafPath(certPath("chain/ok/leaf.pem"));
        ASSERT_TRUE(leaf->LoadFromFile(leafPath));
        // Asks the store directly, below the certificate object, to see the logged reason and the
        // key buffer, which HasPrivateKey would hide behind a plain false.
        EXPECT_EQ(v->getCertMgr()->findPrivateKeyX509(*leaf->getCertificateDoNotDelete()->getX509(), keyDer, log),
                  c.opens);
        if (!c.opens) {
            EXPECT_TRUE(log.hasError("wrong password")) << log.all();
            // Decrypting with a wrong password yields garbage of plausible length, so the buffer
            // must stay empty for a caller who looks at it anyway.
            EXPECT_EQ(keyDer.getSize(), 0u);
        }
    }
}

TEST_F(Vault, PasswordChangeSealsTheKeysAgain) {
    Owned<ClsXmlCertVault> v(ClsXmlCertVault::createNewCls());
    // Certificate and key are joined into one PEM text, so a single import has to pair them.
    const std::string pem = readAll(certPath("chain/ok/leaf.pem")) + readAll(certPath("chain/ok/leaf_key.pem"));
    Xs pemText(pem);
    XString none;
    ASSERT_TRUE(v->AddPemFile(pemText, none));
    Xs b("second password");
    // The key was sealed under the default password a moment ago. The change has to open it with
    // the old password and seal it with the new one before the old one is gone.
    v->put_MasterPassword(b);
    XString xml;
    ASSERT_TRUE(v->GetXml(xml)) << lastError(*v.p);
    // The new password opens the exported XML and the old default does not, so the key was really
    // sealed again and not just relabelled.
    for (const char* pw : {"second password", "vornpel"}) {
        Owned<ClsXmlCertVault> w(ClsXmlCertVault::createNewCls());
        Xs master(pw);
        w->put_MasterPassword(master);
        ASSERT_TRUE(w->LoadXml(xml));
        EXPECT_EQ(leafHasKeyAfterUse(*w.p), std::string(pw) == "second password") << pw;
    }
}

TEST_F(Vault, OlderFormKeysStillOpen) {
    // A key as vaults used to store it: AES-256-CBC, zero IV, the key
    // MD5(P) | MD5(base64(P)) of the master password P.
    const std::string script =
        "import base64,hashlib,zlib,subprocess,sys\n"
        "p=b'vornpel'\n"
        "k=hashlib.md5(p).digest()+hashlib.md5(base64.b64encode(p)).digest()\n"
        "key=subprocess.run(['openssl','pkey','-in',sys.argv[1],'-traditional','-outform','DER'],"
        "capture_output=True).stdout\n"
        "enc=subprocess.run(['openssl','enc','-aes-256-cbc','-K',k.hex(),'-iv','00'*16],input=key,"
        "capture_output=True).stdout\n"
        "der=subprocess.run(['openssl','x509','-in',sys.argv[2],'-outform','DER'],capture_output=True).stdout\n"
        "c=zlib.compressobj(6,zlib.DEFLATED,-15)\n"
        "z=c.compress(der)+c.flush()\n"
        "print('<?xml version=\"1.0\" encoding=\"utf-8\"?><vault><certFiles><cert><subjectDN>x</subjectDN>'"
        "'<compressedDer>'+base64.b64encode(z).decode()+'</compressedDer><encryptedPrivKey>'"
        "+base64.b64encode(enc).decode()+'</encryptedPrivKey></cert></certFiles><pfxFiles /></vault>')\n";
    // The script is run from a file so that its quotes need no escaping. It compresses the
    // certificate as raw deflate (-15), which the inflate service above reads when its zlib flag
    // is false.
    TempDir d;
    d.write("old.py", script);
    const std::string xml = toolOutput("/usr/bin/python3 " + d.file("old.py") + " " +
                                       certPath("chain/ok/leaf_key.pem") + " " + certPath("chain/ok/leaf.pem"));
    // Confirms that the script produced a vault; if it failed, the load below would report a
    // misleading error.
    ASSERT_NE(xml.find("encryptedPrivKey"), std::string::npos);
    // Keeps the default password, the same one the script derives its key from.
    Owned<ClsXmlCertVault> v(ClsXmlCertVault::createNewCls());
    Xs text(xml);
    ASSERT_TRUE(v->LoadXml(text)) << lastError(*v.p);
    EXPECT_TRUE(leafHasKeyAfterUse(*v.p));
    Xs wrong("other");
    Owned<ClsXmlCertVault> w(ClsXmlCertVault::createNewCls());
    w->put_MasterPassword(wrong);
    ASSERT_TRUE(w->LoadXml(text));
    // The older form, too, has to turn a wrong password away and not hand out a key.
    EXPECT_FALSE(leafHasKeyAfterUse(*w.p));
}

TEST_F(Vault, CertificatesAreKeptApartByThumbprintNotDn) {
    // Two roots with one subject DN and different keys: both stay.
    Owned<ClsXmlCertVault> v(ClsXmlCertVault::createNewCls());
    Xs a(certPath("chain/ok/roots.pem"));
    Xs b(certPath("chain/same_dn_other_key/roots.pem"));
    ASSERT_TRUE(v->AddCertFile(a));
    ASSERT_TRUE(v->AddCertFile(b));
    // After three additions the count is two: the repeated certificate is recognised, while the
    // shared subject does not make the second root a duplicate.
    ASSERT_TRUE(v->AddCertFile(a));  // the same one again: still two
    EXPECT_EQ(v->getCertMgr()->getNumCerts(), 2);

    Xs three(certPath("chain/length_32/untrusted.pem"));
    Owned<ClsXmlCertVault> w(ClsXmlCertVault::createNewCls());
    ASSERT_TRUE(w->AddCertFile(three));
    EXPECT_EQ(w->getCertMgr()->getNumCerts(), 30);  // one parsed, the others from the pool
    Xs bogus("not base64 at all");
    Xs enc("base64");
    // The text yields no certificate, so the call has to report failure and not add an empty
    // entry.
    EXPECT_FALSE(w->AddCertEncoded(bogus, enc));
}

TEST_F(Vault, StoreSearchesAndNeverReadsDataAsAPath) {
    TempDir d;
    const std::string pem = readAll(certPath("chain/ok/leaf.pem")) + readAll(certPath("chain/ok/untrusted.pem"));
    d.write("certs.pem", pem);
    Owned<ClsCertStore> store(ClsCertStore::createNewCls());
    // A file name given as PEM text is text, never opened.
    Xs name(d.file("certs.pem"));
    // The file does exist and holds two certificates, so a store that took the text for a path
    // would succeed here and give itself away by the count.
    EXPECT_FALSE(store->LoadPemStr(name));
    EXPECT_EQ(store->get_NumCertificates(), 0);
    ASSERT_TRUE(store->LoadPemFile(name));
    EXPECT_EQ(store->get_NumCertificates(), 2);

    std::string fp = trimNl(toolOutput("openssl x509 -noout -fingerprint -sha1 -in " + certPath("chain/ok/leaf.pem")));
    fp = fp.substr(fp.find('=') + 1);
    // Changes the form from "AB:CD" to "ab cd", so the look-up has to ignore both separators and
    // letter case.
    for (char& c : fp) c = c == ':' ? ' ' : static_cast<char>(tolower(static_cast<unsigned char>(c)));
    Xs thumb(fp);
    // The caller owns the object a look-up returns, hence the wrapper; the calls expected to
    // return null leave nothing to release.
    Owned<ClsCert> byThumb(store->FindCertBySha1Thumbprint(thumb));
    ASSERT_NE(byThumb.p, nullptr);
    XString cn;
    byThumb->get_SubjectCN(cn);
    EXPECT_STREQ(cn.getUtf8(), "leaf.example");

    Xs org("Chain Test");
    Xs orgWrongCase("chain test");
    // The text matches the organisation and not the common name, so the search covers other parts
    // of the subject. Unlike the thumbprint, it depends on letter case.
    Owned<ClsCert> byO(store->FindCertBySubject(org));
    EXPECT_NE(byO.p, nullptr);
    EXPECT_EQ(store->FindCertBySubject(orgWrongCase), nullptr);
    // Indexes start at 0, so with two certificates 1 is the last valid one and 2 gives null.
    EXPECT_EQ(store->GetCertificate(2), nullptr);
    Owned<ClsCert> second(store->GetCertificate(1));
    ASSERT_NE(second.p, nullptr);
}

}  // namespace
