// Java keystores both ways with keytool (JKS and JCEKS: key pairs, trusted
// certificates, secret keys), and the format's checks on damaged or
// foreign input.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <tuple>

#include "../support/RecordingLog.h"
#include "../support/SharedFixture.h"
#include "../support/ToolRunner.h"
#include "core/DataBuffer.h"
#include "core/XString.h"
#include "keys/ClsPrivateKey.h"
#include "pkcs/ClsJavaKeyStore.h"
#include "x509/CertPool.h"

namespace {

// createNewCls hands out objects that are given back through deleteSelf, so the unique_ptr aliases
// below need this deleter. With it a failed ASSERT, which returns from the test early, still
// releases the object.
struct ClsDeleter {
    void operator()(ClsBase* c) const { c->deleteSelf(); }
};
using Store = std::unique_ptr<ClsJavaKeyStore, ClsDeleter>;
using PrivKey = std::unique_ptr<ClsPrivateKey, ClsDeleter>;

// Lets a password or a hex string be declared in one line where an XString would need a separate
// setFromUtf8 call.
struct Text : XString {
    explicit Text(const char* s) { setFromUtf8(s); }
};

// The length comes from the string's size, not from a terminator, because keystore bytes are full
// of zeros: the version field alone is 00 00 00 02.
DataBuffer bytes(const std::string& s) {
    DataBuffer d;
    d.append(s.data(), (uint32_t)s.size());
    return d;
}

// True means exit status 0. Output is thrown away, so the tests that expect keytool to refuse
// something learn it from the status alone.
bool sh(const std::string& cmd) { return runTool(cmd + " >/dev/null 2>&1").status == 0; }

class JavaKeyStore : public ::testing::Test {
protected:
    // One directory serves the whole suite. Tests read JKS.ks and JCEKS.ks from it and must leave
    // them as they are. Whatever a test changes or writes goes under a name of its own, such as
    // rekey.jks or ours-edit.jceks.
    static TempDir* s_dir;
    static void SetUpTestSuite() {
        // The store password st0repass and the key password k3ypass differ on purpose: a test can
        // then tell which of the two opened something. The file names are built from the type,
        // giving JKS.ks, JCEKS.ks and their exported leaf certificates.
        s_dir = new TempDir();
        // A JKS with a key pair and a trusted certificate, and a JCEKS that
        // adds an AES key: made once for every test process and copied here,
        // where the tests write their stores.
        static const lvtest::SharedFixture stores(
            "jks-stores",
            "kt='keytool -noprompt -storepass st0repass -keypass k3ypass'\n"
            "openssl req -x509 -newkey rsa:2048 -nodes -subj '/CN=Trusted Root' -days 30 -keyout ca.key -out ca.pem\n"
            "for type in JKS JCEKS; do\n"
            "  $kt -genkeypair -keyalg RSA -keysize 2048 -alias mykey -dname CN=Me -storetype $type -keystore $type.ks\n"
            "  $kt -importcert -alias root -file ca.pem -storetype $type -keystore $type.ks\n"
            "  $kt -exportcert -rfc -alias mykey -storetype $type -keystore $type.ks -file $type.leaf.pem\n"
            "done\n"
            "$kt -genseckey -keyalg AES -keysize 128 -alias aes -storetype JCEKS -keystore JCEKS.ks\n");
        // The script's log goes into the failure message, since a missing or failing keytool or
        // openssl would show up here first.
        ASSERT_TRUE(stores.ok()) << stores.log();
        ASSERT_TRUE(stores.copyTo(s_dir->path()));
    }
    static void TearDownTestSuite() {
        delete s_dir;
        s_dir = nullptr;
    }
    // Returns a null Store when the keystore does not load, so a caller's ASSERT_TRUE on the
    // result checks the load itself, with the reason left in the log it passed in. A new object is
    // used on each call, so no entries carry over from an earlier load.
    static Store load(const std::string& file, const char* password, lvtest::RecordingLog& log) {
        Store ks(ClsJavaKeyStore::createNewCls());
        Text pw(password);
        if (!ks->loadJksBinary(pw, bytes(s_dir->read(file)), log)) ks.reset();
        return ks;
    }
    // For stores whose password is st0repass. Stores written under another password need their own
    // command line. Standard error is merged in, so keytool's complaint appears in the failure
    // message.
    static std::string keytoolList(const std::string& file, const char* type) {
        return toolOutput("keytool -list -v -storepass st0repass -storetype " + std::string(type) + " -keystore " +
                          s_dir->file(file) + " 2>&1");
    }
};
TempDir* JavaKeyStore::s_dir = nullptr;

TEST_F(JavaKeyStore, KeytoolStoresLoadAndTheirKeysRecover) {
    for (const char* type : {"JKS", "JCEKS"}) {
        SCOPED_TRACE(type);
        lvtest::RecordingLog log;
        // The store password is enough to load. The private key stays encrypted in its entry until
        // the key password is used further down.
        Store ks = load(std::string(type) + ".ks", "st0repass", log);
        ASSERT_TRUE(ks) << log.all();
        EXPECT_EQ(ks->keystoreVersion(), 2u);
        // The counts are fatal checks because entry 0 of each list is read right after them.
        ASSERT_EQ(ks->get_NumPrivateKeys(), 1);
        ASSERT_EQ(ks->get_NumTrustedCerts(), 1);
        EXPECT_STREQ(ks->privateKeys()[0]->alias.getString(), "mykey");
        EXPECT_STREQ(ks->trustedCerts()[0]->alias.getString(), "root");
        EXPECT_STREQ(ks->trustedCerts()[0]->certType.getString(), "X.509");

        // The protected key opens with the key password and is the key of
        // the leaf keytool exported.
        PrivKey key(ClsPrivateKey::createNewCls());
        Text keyPw("k3ypass");
        // This takes the key password, not the store password: the entry carries its own
        // encryption, separate from the digest over the store.
        ASSERT_TRUE(key->loadAnything(ks->privateKeys()[0]->protectedKey, keyPw, 3, log)) << log.all();
        // The first certificate of the chain is the one that belongs to the key, so its public
        // half must match what was decrypted.
        Certificate* leaf = ks->privateKeys()[0]->chain.at(0)->getCertPtr(log);
        ASSERT_NE(leaf, nullptr);
        _lvPublicKey pub;
        ASSERT_TRUE(leaf->getCertPublicKey(pub, log));
        // Comparing with the certificate shows that the right key came out, which a successful
        // parse alone would not.
        EXPECT_TRUE(key->matchesPubKey(pub, log));
        // Differs from k3ypass in the case of one letter, so a password compared without regard to
        // case would be caught.
        Text wrong("k3yPass");
        EXPECT_FALSE(key->loadAnything(ks->privateKeys()[0]->protectedKey, wrong, 3, log));

        // A log of its own makes sure the message looked for below comes from this load and not
        // from an earlier step. The store password is again wrong by the case of one letter, and
        // the digest check is what notices.
        lvtest::RecordingLog bad;
        EXPECT_FALSE(load(std::string(type) + ".ks", "st0rePass", bad));
        EXPECT_NE(bad.all().find("keyed digest verification failed."), std::string::npos);
    }
}

TEST_F(JavaKeyStore, KeytoolSecretKeysUnseal) {
    lvtest::RecordingLog log;
    Store ks = load("JCEKS.ks", "st0repass", log);
    ASSERT_TRUE(ks) << log.all();
    // Fatal, since the entry is taken by reference from index 0 on the next line. The reference
    // points into the store, so ks has to outlive it.
    ASSERT_EQ(ks->get_NumSecretKeys(), 1);
    const JksSecretKey& e = *ks->secretKeys()[0];
    EXPECT_STREQ(e.alias.getString(), "aes");
    // The algorithm name is read from the entry and is available before any password is tried. It
    // names the sealing of the key, not the key itself, whose own algorithm comes out of
    // unsealKey.
    EXPECT_STREQ(e.sealAlg.getString(), "PBEWithMD5AndTripleDES");
    DataBuffer key;
    StringBuffer alg;
    ASSERT_TRUE(e.unsealKey("k3ypass", key, alg, log)) << log.all();
    EXPECT_STREQ(alg.getString(), "AES");
    // The fixture asked for 128 bits, and 128 / 8 = 16 bytes.
    EXPECT_EQ(key.getSize(), 16u);
    // The secret key was sealed with the key password, so any other string has to be refused, not
    // turned into garbage bytes.
    EXPECT_FALSE(e.unsealKey("nope", key, alg, log));
}

// What we write keytool lists; JKS with a key and a certificate stays JKS,
// a secret key makes it JCEKS; both read back to the same entries.
TEST_F(JavaKeyStore, WrittenStoresListInKeytoolAndReadBack) {
    lvtest::RecordingLog log;
    Store ks = load("JKS.ks", "st0repass", log);
    ASSERT_TRUE(ks) << log.all();
    // Differs from the password the store was loaded with. Writing computes a new digest under
    // n3wstore, while the private key inside stays under k3ypass, as the import further down
    // shows.
    Text pw("n3wstore");
    DataBuffer out;
    ASSERT_TRUE(ks->jksToDb(pw, out, log)) << log.all();
    // Built from pointer and size, because the data contains zero bytes and would be cut at the
    // first of them as a C string.
    ASSERT_TRUE(s_dir->write("ours.jks", std::string((const char*)out.getData2(), out.getSize())));
    // The listing is made with the new store password, so keytool also checks the digest we
    // computed.
    std::string listed = toolOutput("keytool -list -v -storepass n3wstore -storetype JKS -keystore " +
                                    s_dir->file("ours.jks") + " 2>&1");
    EXPECT_NE(listed.find("Alias name: mykey"), std::string::npos) << listed;
    EXPECT_NE(listed.find("Alias name: root"), std::string::npos) << listed;
    EXPECT_NE(listed.find("PrivateKeyEntry"), std::string::npos) << listed;
    // keytool takes the key out with its own password.
    EXPECT_TRUE(
        sh("keytool -importkeystore -noprompt -srcstorepass n3wstore -srckeypass k3ypass -srcalias mykey "
           "-srckeystore " +
           s_dir->file("ours.jks") + " -destkeystore " + s_dir->file("out.p12") +
           " -deststoretype PKCS12 -deststorepass p12passw"));

    Text secret("00112233445566778899aabbccddeeff");
    // The 32 hex digits make a 16-byte AES key. The spaces around the algorithm name are
    // deliberate: the entry read back below must say plain "AES". The key is sealed under pw, so
    // n3wstore opens it later.
    ASSERT_TRUE(ks->addSecretKey(secret, "hex", " AES ", "mysecret", pw, log)) << log.all();
    ASSERT_TRUE(ks->jksToDb(pw, out, log));
    // JCEKS starts with CE CE CE CE, and JKS with FE ED FE ED. The buffer still held the JKS from
    // the first write, so this also shows that jksToDb replaces the content and does not append to
    // it.
    EXPECT_EQ(out.getData2()[0], 0xCE);
    ASSERT_TRUE(s_dir->write("ours.jceks", std::string((const char*)out.getData2(), out.getSize())));
    listed = toolOutput("keytool -list -v -storepass n3wstore -storetype JCEKS -keystore " + s_dir->file("ours.jceks") +
                        " 2>&1");
    EXPECT_NE(listed.find("Alias name: mysecret"), std::string::npos) << listed;
    EXPECT_NE(listed.find("SecretKeyEntry"), std::string::npos) << listed;

    Store back = load("ours.jceks", "n3wstore", log);
    ASSERT_TRUE(back) << log.all();
    EXPECT_EQ(back->get_NumPrivateKeys(), 1);
    EXPECT_EQ(back->get_NumTrustedCerts(), 1);
    ASSERT_EQ(back->get_NumSecretKeys(), 1);
    DataBuffer key;
    StringBuffer alg;
    // The password here is the one given to addSecretKey, which happens to equal the store
    // password. Keys made by keytool in the fixture use k3ypass instead.
    ASSERT_TRUE(back->secretKeys()[0]->unsealKey("n3wstore", key, alg, log));
    EXPECT_STREQ(alg.getString(), "AES");
    EXPECT_EQ(toHex(std::string((const char*)key.getData2(), key.getSize())), "00112233445566778899aabbccddeeff");
    // The encrypted key goes through a load and a write byte for byte. That is why a store can be
    // rewritten without knowing the passwords of its keys.
    EXPECT_TRUE(back->privateKeys()[0]->protectedKey.equals(ks->privateKeys()[0]->protectedKey));
}

// An alias with a character beyond the BMP is stored by Java in its modified
// UTF-8 (each surrogate as three bytes), which is not UTF-8: a store we load
// and write again keeps that alias, byte for byte, and keytool lists it.
TEST_F(JavaKeyStore, ModifiedUtf8AliasSurvivesARewrite) {
    const std::string ks = s_dir->file("emoji.ks");
    // The alias ends in U+1F600, given to keytool as the four bytes of ordinary UTF-8.
    ASSERT_TRUE(sh("keytool -noprompt -storepass st0repass -importcert -alias 'root\xF0\x9F\x98\x80' -file " +
                   s_dir->file("ca.pem") + " -storetype JKS -keystore " + ks));
    // U+1F600 minus 10000 hex is F600, which splits into the surrogates D83D and DE00. Each is
    // then encoded as if it were a character: D83D gives ED A0 BD and DE00 gives ED B8 80.
    const std::string cesu = "root\xED\xA0\xBD\xED\xB8\x80";
    const std::string theirs = s_dir->read("emoji.ks");
    // Checks the premise first: if keytool had not stored the surrogate form, the comparison with
    // our output would prove nothing.
    ASSERT_NE(theirs.find(cesu), std::string::npos);
    lvtest::RecordingLog log;
    Store store = load("emoji.ks", "st0repass", log);
    ASSERT_TRUE(store) << log.all();
    // The same password as before, because keytoolList opens stores with st0repass.
    Text pw("st0repass");
    DataBuffer out;
    ASSERT_TRUE(store->jksToDb(pw, out, log)) << log.all();
    const std::string ours((const char*)out.getData2(), out.getSize());
    EXPECT_NE(ours.find(cesu), std::string::npos);
    ASSERT_TRUE(s_dir->write("emoji-ours.ks", ours));
    const std::string listed = keytoolList("emoji-ours.ks", "JKS");
    EXPECT_NE(listed.find("Your keystore contains 1 entry"), std::string::npos) << listed;
    // keytool joins the surrogates again and prints the character as four-byte UTF-8, so the
    // expected text differs from the stored bytes.
    EXPECT_NE(listed.find("Alias name: root\xF0\x9F\x98\x80"), std::string::npos) << listed;
}

// Key passwords changed by keytool in a store we wrote, and by us in one
// keytool wrote: each side then opens the key with the new password only.
TEST_F(JavaKeyStore, KeyPasswordChangesBothWays) {
    lvtest::RecordingLog log;
    Store ks = load("JKS.ks", "st0repass", log);
    ASSERT_TRUE(ks) << log.all();
    // The store password stays the same all through this test, so that a refusal can only come
    // from the key password.
    Text storePw("st0repass");
    DataBuffer out;
    ASSERT_TRUE(ks->jksToDb(storePw, out, log)) << log.all();
    ASSERT_TRUE(s_dir->write("rekey.jks", std::string((const char*)out.getData2(), out.getSize())));
    // A prefix for the four calls below, which add the current and the new key password. It names
    // rekey.jks, and our second version is written over that same file.
    const std::string keypasswd =
        "keytool -keypasswd -storepass st0repass -alias mykey -storetype JKS -keystore " + s_dir->file("rekey.jks");
    // A wrong current password must be refused before the right one is tried. This shows that
    // keytool really decrypts the key we wrote, and the next call relies on the file being
    // unchanged.
    EXPECT_FALSE(sh(keypasswd + " -keypass wr0ngpass -new k3ypass2"));
    ASSERT_TRUE(sh(keypasswd + " -keypass k3ypass -new k3ypass2"));

    Store edited = load("rekey.jks", "st0repass", log);
    ASSERT_TRUE(edited) << log.all();
    PrivKey key(ClsPrivateKey::createNewCls());
    Text oldPw("k3ypass"), newPw("k3ypass2"), ourPw("0urkeypass");
    // The old password is tried before the new one. In the other order a key left over from the
    // successful load could blur the result.
    EXPECT_FALSE(key->loadAnything(edited->privateKeys()[0]->protectedKey, oldPw, 3, log));
    ASSERT_TRUE(key->loadAnything(edited->privateKeys()[0]->protectedKey, newPw, 3, log)) << log.all();
    // Changing the password in keytool must leave the certificate chain in place, and it must
    // still fit the key.
    Certificate* leaf = edited->privateKeys()[0]->chain.at(0)->getCertPtr(log);
    ASSERT_NE(leaf, nullptr);
    _lvPublicKey pub;
    ASSERT_TRUE(leaf->getCertPublicKey(pub, log));
    EXPECT_TRUE(key->matchesPubKey(pub, log));

    // Our change, written back: keytool refuses the password it replaced.
    EXPECT_FALSE(edited->ChangePassword(0, oldPw, ourPw));
    // Index 0 is the store's one private key. The refused call just above must have left it under
    // k3ypass2, or this one would fail.
    ASSERT_TRUE(edited->ChangePassword(0, newPw, ourPw));
    // ChangePassword works on the entry in memory. keytool sees the change after the store is
    // serialized and written out again.
    ASSERT_TRUE(edited->jksToDb(storePw, out, log)) << log.all();
    ASSERT_TRUE(s_dir->write("rekey.jks", std::string((const char*)out.getData2(), out.getSize())));
    // The replaced password comes first: had keytool accepted it, the key would now be under
    // k3ypass3 and the last check would fail too.
    EXPECT_FALSE(sh(keypasswd + " -keypass k3ypass2 -new k3ypass3"));
    EXPECT_TRUE(sh(keypasswd + " -keypass 0urkeypass -new k3ypass3"));
}

// keytool adds a certificate and a secret key to a JCEKS we wrote, and
// copies every entry into a store of its own; we read both, keys intact.
TEST_F(JavaKeyStore, KeytoolEditsAndCopiesOurStores) {
    lvtest::RecordingLog log;
    Store ks = load("JCEKS.ks", "st0repass", log);
    ASSERT_TRUE(ks) << log.all();
    Text pw("st0repass");
    DataBuffer out;
    ASSERT_TRUE(ks->jksToDb(pw, out, log)) << log.all();
    const std::string ours = s_dir->file("ours-edit.jceks");
    ASSERT_TRUE(s_dir->write("ours-edit.jceks", std::string((const char*)out.getData2(), out.getSize())));
    const std::string kt = "keytool -noprompt -storepass st0repass -storetype JCEKS -keystore " + ours + " ";
    // This adds a second trusted certificate beside root, which is why the edited store is
    // expected to hold two.
    ASSERT_TRUE(sh(kt + "-importcert -alias leaf -file " + s_dir->file("JKS.leaf.pem")));
    // The new secret key gets a password of its own, different from the k3ypass of the fixture's
    // keys, and 256 bits, which is 32 bytes when unsealed.
    ASSERT_TRUE(sh(kt + "-genseckey -keyalg AES -keysize 256 -alias aes256 -keypass s3ckey256"));
    const std::string theirs = s_dir->file("theirs-copy.jceks");
    // Entries are copied one alias at a time since each has its own key password. This first call
    // creates the destination store under c0pypass.
    ASSERT_TRUE(sh("keytool -importkeystore -noprompt -srcstorepass st0repass -srcstoretype JCEKS -srckeystore " +
                   ours +
                   " -srcalias aes256 -srckeypass s3ckey256 -destkeypass s3ckey256 -deststorepass "
                   "c0pypass -deststoretype JCEKS -destkeystore " +
                   theirs));
    // Adds the private key to the store the previous call created. Root, leaf and the first AES
    // key are not copied, so the copy ends up with no trusted certificates and one secret key.
    ASSERT_TRUE(sh("keytool -importkeystore -noprompt -srcstorepass st0repass -srcstoretype JCEKS -srckeystore " +
                   ours +
                   " -srcalias mykey -srckeypass k3ypass -destkeypass k3ypass -deststorepass c0pypass "
                   "-deststoretype JCEKS -destkeystore " +
                   theirs));

    // Expected counts of certificates and secret keys. The edited store has root and leaf, and aes
    // and aes256. The first element spells out the tuple type so that the second can be a plain
    // brace list.
    for (const auto& [file, password, certs, secrets] :
         {std::tuple<const char*, const char*, int, int>{"ours-edit.jceks", "st0repass", 2, 2},
          {"theirs-copy.jceks", "c0pypass", 0, 1}}) {
        SCOPED_TRACE(file);
        Store back = load(file, password, log);
        ASSERT_TRUE(back) << log.all();
        EXPECT_EQ(back->get_NumTrustedCerts(), certs);
        EXPECT_EQ(back->get_NumPrivateKeys(), 1);
        ASSERT_EQ(back->get_NumSecretKeys(), secrets);
        const JksSecretKey* aes256 = nullptr;
        // Looked up by alias, because the edited store has two secret keys and their order is not
        // something to rely on.
        for (const auto& e : back->secretKeys())
            if (std::string(e->alias.getString()) == "aes256") aes256 = e.get();
        ASSERT_NE(aes256, nullptr);
        DataBuffer key;
        StringBuffer alg;
        ASSERT_TRUE(aes256->unsealKey("s3ckey256", key, alg, log)) << log.all();
        EXPECT_STREQ(alg.getString(), "AES");
        EXPECT_EQ(key.getSize(), 32u);
        EXPECT_TRUE(back->privateKeys()[0]->protectedKey.getSize() > 0);
        PrivKey priv(ClsPrivateKey::createNewCls());
        Text keyPw("k3ypass");
        EXPECT_TRUE(priv->loadAnything(back->privateKeys()[0]->protectedKey, keyPw, 3, log)) << log.all();
    }
}

TEST_F(JavaKeyStore, EmptyAndDamagedStores) {
    lvtest::RecordingLog log;
    Store ks(ClsJavaKeyStore::createNewCls());
    Text pw("pw");
    DataBuffer empty;
    // A store without entries is still a valid file: 12 bytes of header and a 20-byte SHA-1 digest
    // make 32.
    ASSERT_TRUE(ks->jksToDb(pw, empty, log));
    ASSERT_EQ(empty.getSize(), 32u);
    // The header is the JKS magic FEEDFEED, version 2 and an entry count of 0, each a four-byte
    // big-endian number. The cases below replace these fields at offsets 0, 4 and 8.
    EXPECT_EQ(toHex(std::string((const char*)empty.getData2(), 12)), "feedfeed0000000200000000");
    EXPECT_TRUE(ks->loadJksBinary(pw, empty, log));

    // Holds when the load fails and the log has the given text, so a case cannot pass by failing
    // for some other reason. Each call has a new store and log.
    const auto failsWith = [&](const std::string& data, const char* password, bool verify, const char* logged) {
        Store s(ClsJavaKeyStore::createNewCls());
        s->put_VerifyKeyedDigest(verify);
        lvtest::RecordingLog l;
        Text p(password);
        const bool ok = s->loadJksBinary(p, bytes(data), l);
        return !ok && l.all().find(logged) != std::string::npos;
    };
    const std::string e((const char*)empty.getData2(), empty.getSize());
    // Sets the entry count to 00 00 27 11, which is 10001, and leaves the rest alone. The explicit
    // length of 4 is needed because the literal starts with zero bytes.
    std::string many = e.substr(0, 8) + std::string("\x00\x00\x27\x11", 4) + e.substr(12);
    EXPECT_TRUE(failsWith(many, "pw", true, "Invalid number of entries."));
    // 30 82 opens a DER SEQUENCE with a two-byte length, the way a PFX file begins. The user gets
    // a hint about the file type where a bad magic number would say little.
    EXPECT_TRUE(
        failsWith(std::string("\x30\x82\x05\x00\x00\x00\x00\x02", 8), "pw", true, "This is actually a PFX file"));
    // The bare header without the 20 digest bytes. With verification on this is an error. The same
    // 12 bytes load at the end of this group with it off.
    EXPECT_TRUE(failsWith(e.substr(0, 12), "pw", true, "no digest found"));
    // Verification is off here and the load still fails: when both a password and a digest are
    // present, they have to agree. Turning the option off forgives a missing one of the two, not a
    // mismatch.
    EXPECT_TRUE(failsWith(e, "other", false, "keyed digest verification failed."));
    EXPECT_TRUE(failsWith(e.substr(0, 4) + std::string("\x00\x00\x00\x03", 4) + e.substr(8), "pw", true,
                          "Invalid JKS version."));

    // Without verification, an empty password or a missing digest loads.
    Store s(ClsJavaKeyStore::createNewCls());
    // Set before loading, since the load consults it. The two loads below cover the two things it
    // excuses, one each.
    s->put_VerifyKeyedDigest(false);
    XString none;
    EXPECT_TRUE(s->loadJksBinary(none, empty, log));
    EXPECT_TRUE(s->loadJksBinary(pw, bytes(e.substr(0, 12)), log));
    // A cut keystore fails part-way with the entries read before the cut.
    lvtest::RecordingLog cutLog;
    Store cut = load("JKS.ks", "st0repass", cutLog);
    ASSERT_TRUE(cut);
    const std::string full = s_dir->read("JKS.ks");
    // Byte 20 lies inside the first entry, 8 bytes after the 12-byte header. The middle falls
    // among the entries. Dropping 21 bytes removes the 20-byte digest and the last byte of the
    // last entry.
    for (size_t n : {size_t(20), full.size() / 2, full.size() - 21}) {
        Text p("st0repass");
        EXPECT_FALSE(cut->loadJksBinary(p, bytes(full.substr(0, n)), cutLog)) << n;
    }
}

}  // namespace
