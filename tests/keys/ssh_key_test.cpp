/*
 * Tests the SSH key formats in both directions against ssh-keygen. The fixture makes the key files
 * once for the whole suite, and the tests load them and compare the public line derived from each
 * with the one ssh-keygen gives. In the other direction, keys written by toOpenSshKeyV1 and
 * toRfc4716PublicKey are handed to ssh-keygen to read. Public lines are compared as type and
 * base64 only, since the comment at the end of a line may differ.
 */
#include <gtest/gtest.h>

#include "KeysTestUtil.h"
#include "keys/PublicKey.h"
#include "core/LogBase.h"

using namespace keytest;

namespace {

const char* kTypes[] = {"rsa", "ecdsa", "ed25519", "dsa"};

// One key of each type from ssh-keygen, unencrypted and with a passphrase.
class SshKeygenKeys : public ::testing::Test {
protected:
    // Shared by the tests of the suite, so a test must not change the keys in it; the cipher test
    // adds its own files under names that start with "z-".
    static TempDir* s_dir;

    // The ".enc" file is a second, separate key and not the first one encrypted, so its public
    // line never matches that of the plain file.
    static void SetUpTestSuite() {
        s_dir = new TempDir();
        for (const char* t : kTypes) {
            const std::string f = s_dir->file(t);
            sh(std::string("ssh-keygen -q -t ") + t + " -N '' -C c-" + t + " -f " + f);
            sh(std::string("ssh-keygen -q -t ") + t + " -N 'pass phrase' -f " + f + ".enc");
        }
    }
    static void TearDownTestSuite() {
        delete s_dir;
        s_dir = nullptr;
    }
    static std::string read(const std::string& n) { return s_dir->read(n); }
    static std::string path(const std::string& n) { return s_dir->file(n); }

    // Callers that load a public line or RFC 4716 text pass false for priv.
    static bool load(_lvPublicKey& key, const std::string& text, const std::string& pw, bool priv = true) {
        XString t, p;
        setX(t, text);
        setX(p, pw);
        LogNull log;
        return key.loadPemPw(priv, t, p, log);
    }

    // "type base64" of an OpenSSH public line.
    static std::string typeAndBlob(const std::string& line) {
        // For "ssh-ed25519 AAAA c-ed25519" a is 11 and b is 16, which leaves "ssh-ed25519 AAAA". A
        // line without a comment ends at its newline, and an empty text gives an empty result.
        const size_t a = line.find(' ');
        const size_t b = line.find_first_of(" \n", a + 1);
        return line.substr(0, b);
    }
};

TempDir* SshKeygenKeys::s_dir = nullptr;

}  // namespace

// Every cipher the reader knows, as ssh-keygen -Z writes it.
TEST_F(SshKeygenKeys, OpenSshPrivateKeysInEachCipherLoad) {
    LogNull log;
    // aes256-ctr is left out because the ".enc" files of the fixture cover it.
    for (const char* cipher : {"aes128-ctr", "aes192-ctr", "aes128-cbc", "aes192-cbc", "aes256-cbc"}) {
        SCOPED_TRACE(cipher);
        const std::string f = path(std::string("z-") + cipher);
        ASSERT_TRUE(sh(std::string("ssh-keygen -q -t ed25519 -Z ") + cipher + " -N 'pass phrase' -f " + f));
        _lvPublicKey key;
        ASSERT_TRUE(load(key, s_dir->read(std::string("z-") + cipher), "pass phrase"));
        StringBuffer line;
        ASSERT_TRUE(key.toOpenSshPublicLine(nullptr, line, log));
        EXPECT_EQ(str(line), typeAndBlob(s_dir->read(std::string("z-") + cipher + ".pub")));
        // These ciphers carry no MAC: a wrong passphrase shows only because the two check numbers
        // at the start of the decrypted part differ.
        EXPECT_FALSE(load(key, s_dir->read(std::string("z-") + cipher), "pass phrasE"));
    }
}

// openssh-key-v1 files load, plain and with bcrypt and aes256-ctr; the
// public key we derive is ssh-keygen's; wrong passwords and damage fail.
TEST_F(SshKeygenKeys, OpenSshPrivateKeysLoad) {
    LogNull log;
    for (const char* t : kTypes) {
        SCOPED_TRACE(t);
        const std::string pubLine = read(std::string(t) + ".pub");
        for (const char* suffix : {"", ".enc"}) {
            _lvPublicKey key;
            const std::string pw = *suffix ? "pass phrase" : "";
            ASSERT_TRUE(load(key, read(std::string(t) + suffix), pw));
            EXPECT_TRUE(key.isPrivateKey());
            StringBuffer line;
            ASSERT_TRUE(key.toOpenSshPublicLine(nullptr, line, log));
            // ssh-keygen derives the expected line from the same private file, which works for the
            // ".enc" key as well.
            EXPECT_EQ(str(line),
                      typeAndBlob(toolOutput("ssh-keygen -y -P '" + pw + "' -f " + path(std::string(t) + suffix))));
        }
        _lvPublicKey key;
        EXPECT_FALSE(load(key, read(std::string(t) + ".enc"), "pass phrasE"));
        EXPECT_FALSE(load(key, read(std::string(t) + ".enc"), ""));
        std::string cut = read(t);
        // Taking 90 characters out of the middle leaves the header and footer lines in place but
        // makes the data too short for the lengths stored in it.
        cut.erase(cut.size() / 2, 90);
        EXPECT_FALSE(load(key, cut, ""));
        // No load into this key has worked so far, and the failed ones must not leave a partial
        // key behind.
        EXPECT_TRUE(key.isEmpty());

        // The public line and the RFC 4716 text load to the same key.
        _lvPublicKey pub, rfc;
        ASSERT_TRUE(load(pub, pubLine, "", false));
        ASSERT_TRUE(load(rfc, toolOutput("ssh-keygen -e -m RFC4716 -f " + path(std::string(t) + ".pub")), "", false));
        StringBuffer a, b;
        ASSERT_TRUE(pub.toOpenSshPublicLine(nullptr, a, log));
        ASSERT_TRUE(rfc.toOpenSshPublicLine(nullptr, b, log));
        EXPECT_EQ(str(a), typeAndBlob(pubLine));
        EXPECT_EQ(str(b), str(a));

        // Fingerprints as ssh-keygen -l -E md5 prints them.
        StringBuffer fp;
        ASSERT_TRUE(pub.calc_fingerprint(fp, log));
        const std::string kl = toolOutput("ssh-keygen -l -E md5 -f " + path(std::string(t) + ".pub"));
        // An MD5 fingerprint is 16 bytes as two hex digits each with 15 colons between them: 32 +
        // 15 = 47 characters.
        const std::string hex = kl.substr(kl.find("MD5:") + 4, 47);
        // Only the last 47 characters are compared, so text in front of the hex digits does not
        // matter.
        EXPECT_EQ(str(fp).substr(str(fp).size() - 47), hex);
        // The output of ssh-keygen starts with the key size, so "256 MD5:..." gives "256".
        EXPECT_EQ(std::to_string(pub.getBitLength()), kl.substr(0, kl.find(' ')));
    }
}

// What we write, ssh-keygen reads: openssh-key-v1 with and without a
// passphrase, the public line and RFC 4716.
TEST_F(SshKeygenKeys, OurSshFormsReadBySshKeygen) {
    LogNull log;
    for (const char* t : kTypes) {
        SCOPED_TRACE(t);
        _lvPublicKey key;
        ASSERT_TRUE(load(key, read(t), ""));
        const std::string expect = typeAndBlob(read(std::string(t) + ".pub"));
        for (const char* pw : {"", "n3w pass"}) {
            XString p;
            p.setFromUtf8(pw);
            StringBuffer out;
            ASSERT_TRUE(key.toOpenSshKeyV1(p, "made here", out, log));
            TempDir dir;
            ASSERT_TRUE(dir.write("k", str(out)));
            // ssh-keygen refuses a private key file that other users can read.
            runTool("chmod 600 " + dir.file("k"));
            EXPECT_EQ(typeAndBlob(toolOutput("ssh-keygen -y -P '" + std::string(pw) + "' -f " + dir.file("k") +
                                             " 2>/dev/null")),
                      expect);
            _lvPublicKey back;
            EXPECT_TRUE(load(back, str(out), pw));
        }
        StringBuffer rfc;
        ASSERT_TRUE(key.toRfc4716PublicKey("a comment", rfc, log));
        TempDir dir;
        ASSERT_TRUE(dir.write("k.rfc", str(rfc)));
        EXPECT_EQ(typeAndBlob(toolOutput("ssh-keygen -i -m RFC4716 -f " + dir.file("k.rfc"))), expect);
    }
}

// ssh-keygen's PEM export of a key is a traditional PEM block.
TEST_F(SshKeygenKeys, SshKeygenPemExport) {
    // ed25519 is missing because ssh-keygen has no traditional PEM form for it and keeps writing
    // the OpenSSH format.
    for (const char* t : {"rsa", "ecdsa", "dsa"}) {
        SCOPED_TRACE(t);
        TempDir dir;
        // ssh-keygen -p rewrites the file in place, so it works on a copy and the shared key stays
        // unencrypted for the other tests.
        runTool("cp " + path(t) + " " + dir.file("k") + " && cp " + path(t) + ".pub " + dir.file("k.pub"));
        ASSERT_TRUE(sh("ssh-keygen -q -p -P '' -N 'x y z' -m PEM -f " + dir.file("k")));
        _lvPublicKey key;
        ASSERT_TRUE(load(key, dir.read("k"), "x y z"));
        LogNull log;
        StringBuffer line;
        ASSERT_TRUE(key.toOpenSshPublicLine(nullptr, line, log));
        EXPECT_EQ(str(line), typeAndBlob(read(std::string(t) + ".pub")));
    }
}
