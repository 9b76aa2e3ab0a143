/*
 * Checks the PuTTY key reader against puttygen itself. For each of four key types, one base key is
 * saved in six forms, and each form is loaded twice: straight from the .ppk text and from the
 * OpenSSH file that puttygen exports from it. Equal PKCS#8 bytes show that both gave the same key.
 * Each form must then fail with a changed MAC, and its public half must match too. The last part
 * raises the Argon2 memory a file asks for.
 */
#include <gtest/gtest.h>

#include "KeysTestUtil.h"
#include "keys/PublicKey.h"
#include "core/LogBase.h"

using namespace keytest;

namespace {

// Fills key in place; the failing loads below pass in a key that is already loaded.
bool load(_lvPublicKey& key, const std::string& text, const std::string& pw) {
    XString t, p;
    setX(t, text);
    setX(p, pw);
    LogNull log;
    return key.loadPemPw(true, t, p, log);
}

// The result of the export is not looked at here, so callers must also check that the bytes are
// not empty: two empty strings would compare equal.
std::string pkcs8(const _lvPublicKey& key) {
    DataBuffer out;
    LogNull log;
    key.toPrivKeyDer(false, out, log);
    return str(out);
}

}  // namespace

// PuTTY key files of versions 2 and 3 made by puttygen load to the key that
// puttygen exports in OpenSSH's format; v2 encryption is checked with the
// passphrase, v3 with each Argon2 type; wrong ones and a changed MAC fail.
TEST(PuttyKeys, PuttygenFilesLoad) {
    if (!sh("which puttygen")) GTEST_SKIP() << "puttygen (putty-tools) is not installed";
    TempDir dir;
    // puttygen takes the first line of the file as the passphrase, so load gets "pw pw" without
    // the newline.
    dir.write("pw", "pw pw\n");
    dir.write("empty", "");
    for (const char* t : {"rsa", "ecdsa", "ed25519", "dsa"}) {
        SCOPED_TRACE(t);
        // One key per type, saved again in each form: making the key is
        // what takes puttygen time (seconds for DSA), not the forms.
        const std::string base = dir.file(std::string(t) + ".base.ppk");
        ASSERT_TRUE(sh(std::string("puttygen -t ") + t + (std::string(t) == "rsa" ? " -b 1024" : "") +
                       " --new-passphrase " + dir.file("empty") + " -O private -o " + base));
        struct {
            const char* params;
            const char* pass;
        } variants[] = {{"", "empty"},
                        {"--ppk-param version=2", "empty"},
                        {"--ppk-param version=2", "pw"},
                        {"--ppk-param kdf=argon2id,passes=2,memory=1024,parallelism=2", "pw"},
                        {"--ppk-param kdf=argon2i,passes=2,memory=1024", "pw"},
                        {"--ppk-param kdf=argon2d,passes=2,memory=1024", "pw"}};
        for (auto& v : variants) {
            SCOPED_TRACE(v.params + std::string(" ") + v.pass);
            const std::string f = dir.file(std::string(t) + ".ppk");
            // With no parameters the base file is used as it is, which covers puttygen's default
            // form.
            if (!*v.params) {
                ASSERT_TRUE(dir.write(std::string(t) + ".ppk", dir.read(std::string(t) + ".base.ppk")));
            } else {
                ASSERT_TRUE(sh("puttygen " + base + " -P --old-passphrase " + dir.file("empty") + " " + v.params +
                               " --new-passphrase " + dir.file(v.pass) + " -O private -o " + f));
            }
            ASSERT_TRUE(sh("puttygen " + f + " --old-passphrase " + dir.file(v.pass) +
                           " -O private-openssh-new --new-passphrase " + dir.file("empty") + " -o " +
                           dir.file("k.openssh")));
            const std::string pw = std::string(v.pass) == "pw" ? "pw pw" : "";
            _lvPublicKey putty, openssh;
            ASSERT_TRUE(load(putty, dir.read(std::string(t) + ".ppk"), pw));
            ASSERT_TRUE(load(openssh, dir.read("k.openssh"), ""));
            EXPECT_TRUE(pkcs8(putty) == pkcs8(openssh));
            EXPECT_FALSE(pkcs8(putty).empty());
            if (!pw.empty()) {
                EXPECT_FALSE(load(putty, dir.read(std::string(t) + ".ppk"), "pw pX"));
            }
            std::string text = dir.read(std::string(t) + ".ppk");
            // "Private-MAC: " is 13 characters long, so mac is the index of the first hex digit.
            const size_t mac = text.find("Private-MAC: ") + 13;
            // '0' becomes '1' and every other digit becomes '0', so the digit changes and is still
            // valid hex.
            text[mac] = text[mac] == '0' ? '1' : '0';
            EXPECT_FALSE(load(putty, text, pw));

            // puttygen's RFC 4716 public key.
            _lvPublicKey pub;
            ASSERT_TRUE(
                load(pub, toolOutput("puttygen " + f + " --old-passphrase " + dir.file(v.pass) + " -O public"), ""));
            StringBuffer a, b;
            LogNull log;
            ASSERT_TRUE(pub.toOpenSshPublicLine(nullptr, a, log));
            ASSERT_TRUE(openssh.toOpenSshPublicLine(nullptr, b, log));
            EXPECT_EQ(str(a), str(b));
        }
    }
    // A file may not ask for more Argon2 memory than the limit.
    ASSERT_TRUE(sh("puttygen -t ed25519 --ppk-param passes=1,memory=1024 --new-passphrase " + dir.file("pw") +
                   " -O private -o " + dir.file("v3.ppk")));
    std::string text = dir.read("v3.ppk");
    const size_t at = text.find("Argon2-Memory: 1024");
    ASSERT_NE(at, std::string::npos);
    _lvPublicKey key;
    // The unchanged file has to load first, so that the later failure comes from the memory line
    // alone.
    ASSERT_TRUE(load(key, text, "pw pw"));
    // The old line is 19 characters long. The new value still fits in 32 unsigned bits but,
    // counted in KiB, asks for about 4 TB.
    text.replace(at, 19, "Argon2-Memory: 4000000000");
    EXPECT_FALSE(load(key, text, "pw pw"));
}
