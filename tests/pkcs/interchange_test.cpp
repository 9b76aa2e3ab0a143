// Certificates, keys and chains between the PFX, PEM and Java keystore
// components and JWK sets, checked with openssl and keytool.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "../support/ToolRunner.h"
#include "../support/Utf16Text.h"
#include "Pkcs12TestUtil.h"
#include "lumvek/C_LvPfxU.h"
#include "lumvek/LvByteData.h"
#include "lumvek/LvCertChainU.h"
#include "lumvek/LvCertU.h"
#include "lumvek/LvJavaKeyStoreU.h"
#include "lumvek/LvJsonObjectU.h"
#include "lumvek/LvPemU.h"
#include "lumvek/LvPfxU.h"
#include "lumvek/LvPrivateKeyU.h"
#include "lumvek/LvString.h"
#include "lumvek/LvStringBuilderU.h"
#include "lumvek/LvTaskU.h"
#include "lumvek/LvXmlCertVaultU.h"

using lvtest::U16;
using lvtest::utf8;
using p12test::Pki;
using p12test::sh;

namespace {

// leaf.pem with its key and the CA, as openssl exports them.
std::string leafPfx(const std::string& name, const std::string& password) {
    // The -certfile option puts the CA beside the leaf, which is why callers expect two
    // certificates but one key. The password goes into the shell command unquoted, so it must hold
    // no spaces or shell metacharacters. When openssl fails the result is an empty path, which a
    // caller has to check or let the following load fail on.
    Pki& pki = Pki::get();
    const std::string path = pki.file(name);
    if (!sh("openssl pkcs12 -export -in " + pki.file("leaf.pem") + " -inkey " + pki.file("leaf.key") + " -certfile " +
            pki.file("ca.pem") + " -passout pass:" + password + " -out " + path))
        return "";
    return path;
}

// Standard error is merged into the returned text, so an expectation that prints the listing also
// shows keytool's own complaint.
std::string keytoolList(const std::string& path, const std::string& password) {
    return toolOutput("keytool -list -v -storepass " + password + " -keystore " + path + " 2>&1");
}

// The search resumes one character after each hit, so overlapping matches count too: "aa" occurs
// three times in "aaaa". The PEM markers counted here cannot overlap themselves.
size_t count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// openssl prints the modulus as "Modulus=" followed by upper-case hex and a newline. The prefix
// and line end are cut off so that the bare digits can be compared with other sources; output
// without an equals sign gives an empty string.
std::string modulusHex(const std::string& keyPath) {
    std::string out = toolOutput("openssl rsa -in " + keyPath + " -noout -modulus 2>/dev/null");
    const size_t eq = out.find('=');
    out = eq == std::string::npos ? "" : out.substr(eq + 1);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
}

}  // namespace

// The PFX loaded at the start is the source for the later steps: the certificate, key and chain
// taken from it are what the new PFX objects are built from.
TEST(PfxCertificates, CertsKeysAndChainsInAndOut) {
    ASSERT_TRUE(Pki::get().ok());
    const std::string in = leafPfx("certs.p12", "pfxpass");
    ASSERT_FALSE(in.empty());
    std::unique_ptr<LvPfxU> pfx(LvPfxU::createNew());
    ASSERT_TRUE(pfx->LoadPfxFile(U16(in), U16("pfxpass")));

    // The load report names each bag.
    std::unique_ptr<LvJsonObjectU> report(pfx->LastJsonData());
    ASSERT_TRUE(report);
    const std::string json = utf8(report->emit());
    // These searches match the emitted text literally, so they rely on JSON without spaces around
    // the colon.
    EXPECT_NE(json.find("\"integrityVerified\":true"), std::string::npos) << json;
    EXPECT_NE(json.find("\"subject\":\"leaf.example, Lumvek\""), std::string::npos) << json;
    EXPECT_NE(json.find("EncryptedData"), std::string::npos) << json;

    // The leaf comes out with its key; the CA without.
    int leaf = -1;
    // The leaf is looked up by name because its position in the file is not assumed. The index
    // stays -1 if it is missing, and it is used below to address both the certificate and its bag
    // attributes.
    for (int i = 0; i < pfx->get_NumCerts(); ++i) {
        std::unique_ptr<LvCertU> c(pfx->GetCert(i));
        ASSERT_TRUE(c);
        if (utf8(c->subjectCN()) == "leaf.example") leaf = i;
        EXPECT_EQ(c->HasPrivateKey(), utf8(c->subjectCN()) == "leaf.example");
    }
    ASSERT_GE(leaf, 0);
    // With two certificates the valid indexes are 0 and 1, so 2 is the first one past the end. The
    // success flag has to be read directly afterwards, because it describes the latest call.
    EXPECT_EQ(pfx->GetCert(2), nullptr);
    EXPECT_FALSE(pfx->get_LastMethodSuccess());

    // By local key ID: the leaf's, as the bag attribute gives it.
    const std::string id = utf8(pfx->getSafeBagAttr(false, leaf, U16("localKeyId")));
    ASSERT_FALSE(id.empty());
    std::unique_ptr<LvCertU> byId(pfx->FindCertByLocalKeyId(U16(id), U16("decimal")));
    ASSERT_TRUE(byId);
    EXPECT_EQ(utf8(byId->subjectCN()), "leaf.example");
    // A well-formed ID that matches nothing gives null, in contrast to the undecodable text
    // further down, which also reports an encoding error.
    EXPECT_EQ(pfx->FindCertByLocalKeyId(U16("01020304"), U16("hex")), nullptr);
    // A decimal text cannot carry an ID's leading zero octet; it still finds
    // the certificate, and a hex text must match octet for octet.
    ASSERT_TRUE(pfx->SetSafeBagAttr(false, leaf, U16("localKeyId"), U16("00a1b2"), U16("hex")));
    const std::string zeroLed = utf8(pfx->getSafeBagAttr(false, leaf, U16("localKeyId")));
    // The three octets 00 a1 b2 read as one big-endian number give 41394. Turning 41394 back into
    // octets yields only a1 b2, so the decimal lookup must allow for the lost zero while the hex
    // lookup of "a1b2" must fail.
    EXPECT_EQ(zeroLed, std::to_string(0xa1b2));
    std::unique_ptr<LvCertU> byDecimal(pfx->FindCertByLocalKeyId(U16(zeroLed), U16("decimal")));
    ASSERT_TRUE(byDecimal);
    EXPECT_EQ(utf8(byDecimal->subjectCN()), "leaf.example");
    EXPECT_EQ(pfx->FindCertByLocalKeyId(U16("a1b2"), U16("hex")), nullptr);
    EXPECT_NE(std::unique_ptr<LvCertU>(pfx->FindCertByLocalKeyId(U16("00a1b2"), U16("hex"))), nullptr);
    EXPECT_EQ(pfx->FindCertByLocalKeyId(U16("0OIl"), U16("base58")), nullptr);
    EXPECT_NE(utf8(pfx->lastErrorText()).find("Specified encoding (2nd arg) not valid"), std::string::npos);

    // A new PFX from the certificate component: with its chain it carries
    // the CA as well, and openssl reads it.
    std::unique_ptr<LvCertU> leafCert(pfx->GetCert(leaf));
    std::unique_ptr<LvPfxU> built(LvPfxU::createNew());
    // The second argument asks for the chain. leafCert came out of a PFX that also holds the CA,
    // so its chain can be completed and two certificates arrive with the one key.
    ASSERT_TRUE(built->AddCert(*leafCert, true)) << utf8(built->lastErrorText());
    EXPECT_EQ(built->get_NumCerts(), 2);
    EXPECT_EQ(built->get_NumPrivateKeys(), 1);
    // The same key again adds neither a key nor a second copy of the leaf.
    ASSERT_TRUE(built->AddCert(*leafCert, false));
    EXPECT_EQ(built->get_NumCerts(), 2);
    EXPECT_EQ(built->get_NumPrivateKeys(), 1);
    const std::string out = Pki::get().file("built.p12");
    // The password comes first and the path second. Both are the same kind of string, so swapping
    // them would still compile.
    ASSERT_TRUE(built->ToFile(U16("outpass"), U16(out)));
    // With -nodes openssl writes the key unencrypted, giving the marker "BEGIN PRIVATE KEY"; an
    // encrypted key would carry "BEGIN ENCRYPTED PRIVATE KEY" and not be counted.
    const std::string info = toolOutput("openssl pkcs12 -in " + out + " -passin pass:outpass -nodes 2>&1");
    EXPECT_EQ(count(info, "BEGIN CERTIFICATE"), 2u) << info;
    EXPECT_EQ(count(info, "BEGIN PRIVATE KEY"), 1u) << info;
    EXPECT_NE(info.find("subject=CN = Test-CA"), std::string::npos) << info;

    // A certificate without its key is refused and adds nothing.
    std::unique_ptr<LvCertU> ca(LvCertU::createNew());
    ASSERT_TRUE(ca->LoadFromFile(U16(Pki::get().file("ca.pem"))));
    EXPECT_FALSE(built->AddCert(*ca, false));
    // The count is still the two from before, so the refused call left no partial entry behind.
    EXPECT_EQ(built->get_NumCerts(), 2);

    // A key with a chain; an empty chain is refused.
    std::unique_ptr<LvPrivateKeyU> key(pfx->GetPrivateKey(0));
    std::unique_ptr<LvCertChainU> chain(leafCert->GetCertChain());
    ASSERT_TRUE(key && chain);
    EXPECT_EQ(chain->get_NumCerts(), 2);
    std::unique_ptr<LvPfxU> fromKey(LvPfxU::createNew());
    ASSERT_TRUE(fromKey->AddPrivateKey(*key, *chain));
    EXPECT_EQ(fromKey->get_NumCerts(), 2);
    std::unique_ptr<LvCertChainU> empty(LvCertChainU::createNew());
    EXPECT_FALSE(fromKey->AddPrivateKey(*key, *empty));
    EXPECT_NE(utf8(fromKey->lastErrorText()).find("Certificate chain is empty."), std::string::npos);
    // The wrapper method takes references and cannot be given null, so the flat function is called
    // directly. A null PFX and a null chain must each come back as false.
    EXPECT_EQ(LvPfxU_AddPrivateKeyW(nullptr, key.get(), chain.get()), false);
    EXPECT_EQ(LvPfxU_AddPrivateKeyW(fromKey.get(), key.get(), nullptr), false);
}

// Certificates handed out by a PFX build their chains from its pool, which a
// vault can add to.
TEST(PfxCertificates, ChainsThroughTheVault) {
    // This PFX is exported without -certfile, so it holds the leaf and its key but not the issuer.
    // The CA can then come only from the vault.
    Pki& pki = Pki::get();
    ASSERT_TRUE(pki.ok());
    const std::string in = pki.file("leafonly.p12");
    ASSERT_TRUE(sh("openssl pkcs12 -export -in " + pki.file("leaf.pem") + " -inkey " + pki.file("leaf.key") +
                   " -passout pass:pw -out " + in));
    std::unique_ptr<LvPfxU> pfx(LvPfxU::createNew());
    ASSERT_TRUE(pfx->LoadPfxFile(U16(in), U16("pw")));
    std::unique_ptr<LvCertU> alone(pfx->GetCert(0));
    ASSERT_TRUE(alone);
    std::unique_ptr<LvCertChainU> shortChain(alone->GetCertChain());
    // Either no chain at all or one holding just the leaf is accepted; what matters is that the
    // issuer is not found yet.
    EXPECT_TRUE(!shortChain || shortChain->get_NumCerts() == 1);

    std::unique_ptr<LvXmlCertVaultU> vault(LvXmlCertVaultU::createNew());
    ASSERT_TRUE(vault->AddCertFile(U16(pki.file("ca.pem"))));
    ASSERT_TRUE(pfx->UseCertVault(*vault));
    // The certificate is fetched again after the vault was attached, so that its chain is built
    // from the enlarged pool. The chain grows from at most one certificate to two and ends at the
    // root.
    std::unique_ptr<LvCertU> leaf(pfx->GetCert(0));
    std::unique_ptr<LvCertChainU> chain(leaf->GetCertChain());
    ASSERT_TRUE(chain);
    EXPECT_EQ(chain->get_NumCerts(), 2);
    EXPECT_TRUE(chain->get_ReachesRoot());
}

// PFX to keystore: keytool sees one key entry with its chain of two, and no
// trusted-certificate entry for the leaf.
TEST(PfxCertificates, ToJavaKeyStoreForKeytool) {
    ASSERT_TRUE(Pki::get().ok());
    const std::string in = leafPfx("tojks.p12", "pfxpass");
    std::unique_ptr<LvPfxU> pfx(LvPfxU::createNew());
    ASSERT_TRUE(pfx->LoadPfxFile(U16(in), U16("pfxpass")));
    // The first argument is the alias and the second the password protecting the key. The same
    // password is used for the store when it is written below, and keytool opens the store with
    // it.
    std::unique_ptr<LvJavaKeyStoreU> ks(pfx->ToJavaKeyStore(U16("mykey"), U16("keypass1")));
    ASSERT_TRUE(ks) << utf8(pfx->lastErrorText());
    EXPECT_EQ(ks->get_NumPrivateKeys(), 1);
    // The CA travels inside the key entry's chain and does not get an entry of its own either.
    EXPECT_EQ(ks->get_NumTrustedCerts(), 0);
    const std::string path = Pki::get().file("fromPfx.jks");
    ASSERT_TRUE(ks->ToFile(U16("keypass1"), U16(path)));
    const std::string listed = keytoolList(path, "keypass1");
    EXPECT_NE(listed.find("Alias name: mykey"), std::string::npos) << listed;
    EXPECT_NE(listed.find("Entry type: PrivateKeyEntry"), std::string::npos) << listed;
    EXPECT_NE(listed.find("Certificate chain length: 2"), std::string::npos) << listed;
    EXPECT_EQ(listed.find("trustedCertEntry"), std::string::npos) << listed;
}

TEST(PemCertificates, KeysCertsAndKeystores) {
    Pki& pki = Pki::get();
    ASSERT_TRUE(pki.ok());
    // The order of concatenation fixes the indexes used below: the leaf is certificate 0 and the
    // CA is 1. The key comes first in the text, yet it is still paired with the leaf.
    const std::string text = pki.dir().read("leaf.key") + pki.dir().read("leaf.pem") + pki.dir().read("ca.pem");
    std::unique_ptr<LvPemU> pem(LvPemU::createNew());
    ASSERT_TRUE(pem->LoadPem(U16(text), U16("")));
    ASSERT_EQ(pem->get_NumCerts(), 2);
    std::unique_ptr<LvCertU> leaf(pem->GetCert(0));
    std::unique_ptr<LvCertU> ca(pem->GetCert(1));
    ASSERT_TRUE(leaf && ca);
    EXPECT_TRUE(leaf->HasPrivateKey());
    EXPECT_FALSE(ca->HasPrivateKey());
    EXPECT_EQ(pem->GetCert(2), nullptr);

    // A key and its chain into another PEM, then out to openssl.
    std::unique_ptr<LvPrivateKeyU> key(pem->GetPrivateKey(0));
    std::unique_ptr<LvCertChainU> chain(leaf->GetCertChain());
    ASSERT_TRUE(key && chain);
    std::unique_ptr<LvPemU> other(LvPemU::createNew());
    ASSERT_TRUE(other->AddPrivateKey2(*key, *chain));
    EXPECT_EQ(other->get_NumPrivateKeys(), 1);
    EXPECT_EQ(other->get_NumCerts(), 2);
    std::unique_ptr<LvPemU> certsOnly(LvPemU::createNew());
    ASSERT_TRUE(certsOnly->AddCert(*leaf, true));
    EXPECT_EQ(certsOnly->get_NumCerts(), 2);
    ASSERT_TRUE(certsOnly->AddCert(*ca, false));
    // The CA was already there as part of the leaf's chain, and adding it again raises the count
    // from 2 to 3. A PEM keeps the duplicate, whereas the PFX above did not take a second copy of
    // the leaf.
    EXPECT_EQ(certsOnly->get_NumCerts(), 3);

    // To a keystore: the key under the alias with its chain of two.
    std::unique_ptr<LvJavaKeyStoreU> ks(other->ToJks(U16("pemkey"), U16("keypass2")));
    ASSERT_TRUE(ks) << utf8(other->lastErrorText());
    const std::string path = pki.file("fromPem.jks");
    ASSERT_TRUE(ks->ToFile(U16("keypass2"), U16(path)));
    // The listing has to be taken now, because the next keystore is written to the same path and
    // replaces this file.
    std::string listed = keytoolList(path, "keypass2");
    EXPECT_NE(listed.find("Alias name: pemkey"), std::string::npos) << listed;
    EXPECT_NE(listed.find("Certificate chain length: 2"), std::string::npos) << listed;

    // Certificates alone become trusted-certificate entries.
    std::unique_ptr<LvPemU> cas(LvPemU::createNew());
    ASSERT_TRUE(cas->LoadPem(U16(pki.dir().read("ca.pem")), U16("")));
    std::unique_ptr<LvJavaKeyStoreU> trusted(cas->ToJks(U16("root"), U16("keypass2")));
    ASSERT_TRUE(trusted);
    // There is no private key to carry the certificate in a chain, so it gets its own entry.
    EXPECT_EQ(trusted->get_NumTrustedCerts(), 1);
    ASSERT_TRUE(trusted->ToFile(U16("keypass2"), U16(path)));
    listed = keytoolList(path, "keypass2");
    EXPECT_NE(listed.find("trustedCertEntry"), std::string::npos) << listed;

    // Loaded on a task, then adopted by another PEM wrapper; a PFX
    // wrapper's task is not a PEM's.
    std::unique_ptr<LvTaskU> task(cas->LoadPemAsync(U16(text), U16("")));
    // The task does nothing until it is run, here on the calling thread. RunSynchronously tells
    // whether the task ran, while GetResultBool carries what the load itself returned, so both are
    // checked.
    ASSERT_TRUE(task);
    ASSERT_TRUE(task->RunSynchronously());
    EXPECT_TRUE(task->GetResultBool());
    std::unique_ptr<LvPemU> adopter(LvPemU::createNew());
    ASSERT_TRUE(adopter->LoadTaskCaller(*task));
    // The counts match the key, leaf and CA in the text given to the task, not the single
    // certificate that cas held before.
    EXPECT_EQ(adopter->get_NumCerts(), 2);
    EXPECT_EQ(adopter->get_NumPrivateKeys(), 1);

    // Nothing to take: no keystore.
    std::unique_ptr<LvPemU> none(LvPemU::createNew());
    EXPECT_EQ(none->ToJks(U16("x"), U16("keypass2")), nullptr);
}

// keytool's keystore out to PEM and PFX, each read back by openssl.
TEST(JavaKeyStoreInterchange, ToPemAndPfx) {
    TempDir dir;
    const std::string ks = dir.file("k.jks");
    // The key password equals the store password, so the single password passed to ToPem and ToPfx
    // below opens the key entry.
    ASSERT_TRUE(
        sh("keytool -noprompt -storepass st0repass -keypass st0repass -genkeypair -keyalg RSA -keysize 2048 "
           "-alias signer -dname CN=Signer -storetype JKS -keystore " +
           ks));
    // This adds a trusted certificate beside the key entry. The store then yields two certificates
    // in the PEM: the signer's self-signed one and the CA.
    ASSERT_TRUE(sh("keytool -noprompt -storepass st0repass -importcert -alias ca -file " + Pki::get().file("ca.pem") +
                   " -storetype JKS -keystore " + ks));
    std::unique_ptr<LvJavaKeyStoreU> jks(LvJavaKeyStoreU::createNew());
    ASSERT_TRUE(jks->LoadFile(U16("st0repass"), U16(ks)));

    std::unique_ptr<LvPemU> pem(jks->ToPem(U16("st0repass")));
    ASSERT_TRUE(pem) << utf8(jks->lastErrorText());
    EXPECT_EQ(pem->get_NumPrivateKeys(), 1);
    EXPECT_EQ(pem->get_NumCerts(), 2);
    ASSERT_TRUE(dir.write("k.pem", utf8(pem->toPem())));
    ASSERT_TRUE(sh("keytool -exportcert -rfc -alias signer -storepass st0repass -keystore " + ks + " -file " +
                   dir.file("signer.pem")));
    // The key matches keytool's certificate.
    EXPECT_EQ(modulusHex(dir.file("k.pem")), [&] {
        // The two moduli take separate routes: one from the private key exported through PEM, the
        // other from the certificate keytool exported itself. Equal moduli mean that the exported
        // key belongs to that certificate.
        std::string o = toolOutput("openssl x509 -in " + dir.file("signer.pem") + " -noout -modulus");
        o = o.substr(o.find('=') + 1);
        while (!o.empty() && o.back() == '\n') o.pop_back();
        return o;
    }());

    std::unique_ptr<LvPfxU> pfx(jks->ToPfx(U16("st0repass")));
    ASSERT_TRUE(pfx) << utf8(jks->lastErrorText());
    EXPECT_EQ(pfx->get_NumPrivateKeys(), 1);
    ASSERT_TRUE(pfx->ToFile(U16("pfxout"), U16(dir.file("k.p12"))));
    const std::string info = toolOutput("openssl pkcs12 -in " + dir.file("k.p12") + " -passin pass:pfxout -nodes 2>&1");
    EXPECT_NE(info.find("subject=CN = Signer"), std::string::npos) << info;
    EXPECT_EQ(count(info, "BEGIN PRIVATE KEY"), 1u) << info;

    // A key the password does not open is reported, not left out quietly.
    EXPECT_EQ(jks->ToPem(U16("wrong")), nullptr);
    EXPECT_NE(utf8(jks->lastErrorText()).find("cannot be exported"), std::string::npos);
    EXPECT_EQ(jks->ToPfx(U16("wrong")), nullptr);
}

// One JSON object runs through the second half: it is parsed from the exported set, loaded back
// into a keystore, and finally stripped of its chain to provoke a failure.
TEST(JavaKeyStoreInterchange, JwkSets) {
    Pki& pki = Pki::get();
    ASSERT_TRUE(pki.ok());
    std::unique_ptr<LvJavaKeyStoreU> ks(LvJavaKeyStoreU::createNew());
    std::unique_ptr<LvStringBuilderU> sb(LvStringBuilderU::createNew());
    ASSERT_TRUE(ks->ToJwkSet(U16("pw"), *sb));
    EXPECT_EQ(utf8(sb->getAsString()), "{\"keys\":[]}");

    // A secret key: kty, alg, k, kid in this order.
    ASSERT_TRUE(
        ks->AddSecretKey(U16("009e604a6e419cd6a010ed980eea3d8a"), U16("hex"), U16("AES"), U16("aes1"), U16("pw")));
    // ToJwkSet appends to the builder, so without clearing it the new set would follow the earlier
    // one and the exact comparison would fail.
    sb->Clear();
    ASSERT_TRUE(ks->ToJwkSet(U16("pw"), *sb));
    // The value of k is base64url without padding: 16 bytes make 22 characters, where plain base64
    // would add two equals signs.
    EXPECT_EQ(utf8(sb->getAsString()),
              "{\"keys\":[{\"kty\":\"oct\",\"alg\":\"AES\",\"k\":\"AAECAwQFBgcICQoLDA0ODw\",\"kid\":\"aes1\"}]}");

    // A key with its chain through a set and back.
    std::unique_ptr<LvPemU> pem(LvPemU::createNew());
    ASSERT_TRUE(
        pem->LoadPem(U16(pki.dir().read("leaf.key") + pki.dir().read("leaf.pem") + pki.dir().read("ca.pem")), U16("")));
    std::unique_ptr<LvJavaKeyStoreU> fromPem(pem->ToJks(U16("Leaf"), U16("pw")));
    ASSERT_TRUE(fromPem);
    sb->Clear();
    ASSERT_TRUE(fromPem->ToJwkSet(U16("pw"), *sb));
    const std::string set = utf8(sb->getAsString());
    EXPECT_NE(set.find("\"kid\":\"Leaf\""), std::string::npos) << set;
    EXPECT_NE(set.find("\"x5c\":[\""), std::string::npos);
    // The modulus is openssl's.
    std::unique_ptr<LvJsonObjectU> json(LvJsonObjectU::createNew());
    ASSERT_TRUE(json->Load(U16(set)));
    const std::string n = utf8(json->stringOf(U16("keys[0].n")));
    // JWK drops the base64 padding, and Python's decoder needs it back. The term -len(n)%4 gives
    // the number of missing signs: a 256-byte modulus has 342 characters, so two are added. Upper
    // case matches openssl's hex.
    EXPECT_EQ(runPython("import base64,sys\nn='" + n +
                        "'\nsys.stdout.write(base64.urlsafe_b64decode(n+'='*(-len(n)%4)).hex().upper())"),
              modulusHex(pki.file("leaf.key")));

    std::unique_ptr<LvJavaKeyStoreU> back(LvJavaKeyStoreU::createNew());
    // This is set before loading so that the set is accepted only if its x5c carries a complete
    // chain, here the leaf and the CA.
    back->put_RequireCompleteChain(true);
    ASSERT_TRUE(back->LoadJwkSet(U16("pw2"), *json)) << utf8(back->lastErrorText());
    EXPECT_EQ(back->get_NumPrivateKeys(), 1);
    EXPECT_EQ(back->get_NumTrustedCerts(), 0);
    // The set carried the kid "Leaf", but the alias is in lower case after loading.
    EXPECT_EQ(utf8(back->getPrivateKeyAlias(0)), "leaf");
    std::unique_ptr<LvCertChainU> chain(back->GetCertChain(0));
    ASSERT_TRUE(chain);
    EXPECT_EQ(chain->get_NumCerts(), 2);
    // The password given to LoadJwkSet becomes the protection of the loaded key, so the key opens
    // with "pw2" although it was exported under "pw".
    EXPECT_TRUE(std::unique_ptr<LvPrivateKeyU>(back->GetPrivateKey(U16("pw2"), 0)));

    // Sets that cannot be taken, each with its reason.
    struct Case {
        const char* set;
        // An empty message is found at position 0 of whatever text there is, so the rows that
        // succeed pass the message check without constraining it.
        const char* message;
        bool ok;
    } cases[] = {
        {"{}", "", true},
        {"{\"keys\":[]}", "", true},
        {"{\"keys\":[{\"kty\":\"OKP\",\"crv\":\"Ed25519\",\"x\":\"AA\"}]}", "unsupportedKeyType", false},
        {"{\"keys\":[{\"kty\":\"oct\",\"alg\":\"AES\",\"k\":\"AQI\"}]}", "Failed to load symmetric key.", false},
    };
    // The last row decodes "AQI" to the two bytes 01 02, too few for an AES key, so the failure
    // comes from the key length and not from the encoding.
    for (const Case& c : cases) {
        std::unique_ptr<LvJsonObjectU> j(LvJsonObjectU::createNew());
        ASSERT_TRUE(j->Load(U16(c.set)));
        EXPECT_EQ(back->LoadJwkSet(U16("pw"), *j), c.ok) << c.set;
        EXPECT_NE(utf8(back->lastErrorText()).find(c.message), std::string::npos) << c.set;
        // The same keystore is reused and held one private key before the first row. Zero
        // afterwards shows that a load replaces the former contents.
        EXPECT_EQ(back->get_NumPrivateKeys(), 0);
    }
    // An RSA JWK without a chain.
    std::unique_ptr<LvJsonObjectU> first(json->ObjectOf(U16("keys[0]")));
    ASSERT_TRUE(first);
    // Deleting through this object changes the parent document, so the set loaded next is the
    // earlier good one minus its certificates. The missing chain is then what makes it fail.
    first->Delete(U16("x5c"));
    EXPECT_FALSE(back->LoadJwkSet(U16("pw"), *json));
    EXPECT_NE(utf8(back->lastErrorText()).find("The certificate chain is empty."), std::string::npos);

    // A wrong password: nothing is appended.
    sb->Clear();
    EXPECT_FALSE(fromPem->ToJwkSet(U16("wrong"), *sb));
    EXPECT_EQ(utf8(sb->getAsString()), "");
}
