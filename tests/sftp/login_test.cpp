// Logins of the SFTP component against OpenSSH's sshd on loopback: public
// keys of the three types made by ssh-keygen, key plus password under
// "AuthenticationMethods publickey,password", keyboard-interactive through
// PAM step by step, and the host key's fingerprint beside ssh-keygen's.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

#include "../ssh/SshPeer.h"
#include "SftpTestHelpers.h"
#include "core/XString.h"
#include "keys/ClsSecureString.h"
#include "keys/ClsSshKey.h"
#include "sftp/ClsSFtp.h"

using sftptest::errorText;
using sftptest::Ptr;
using sftptest::T;
using sshtest::SshKeys;
using sshtest::SshServer;

namespace {

class SftpLogin : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        SshKeys::get();
        plain = new SshServer("Subsystem sftp internal-sftp\nKbdInteractiveAuthentication yes");
        both = new SshServer("Subsystem sftp internal-sftp\nAuthenticationMethods publickey,password");
    }
    static void TearDownTestSuite() {
        delete plain;
        delete both;
        plain = both = nullptr;
    }
    static Ptr<ClsSFtp> connected(SshServer& server) {
        Ptr<ClsSFtp> s(ClsSFtp::createNewCls());
        T host("127.0.0.1");
        EXPECT_TRUE(s->Connect(host, server.port(), nullptr)) << errorText(*s);
        return s;
    }
    static Ptr<ClsSshKey> key(const std::string& file, bool isPublic = false) {
        Ptr<ClsSshKey> k(ClsSshKey::createNewCls());
        T text(SshKeys::get().read(file));
        EXPECT_TRUE(isPublic ? k->FromOpenSshPublicKey(text) : k->FromOpenSshPrivateKey(text));
        return k;
    }
    // The session works: the home directory resolves.
    static void usable(ClsSFtp& s) {
        ASSERT_TRUE(s.InitializeSftp(nullptr)) << errorText(s);
        T dot("."), none, out;
        ASSERT_TRUE(s.RealPath(dot, none, out, nullptr)) << errorText(s);
        EXPECT_STREQ(out.getUtf8(), "/home/lvtest");
    }
    static SshServer* plain;
    static SshServer* both;
};
SshServer* SftpLogin::plain = nullptr;
SshServer* SftpLogin::both = nullptr;

TEST_F(SftpLogin, PublicKeysOfEachType) {
    T user("lvtest");
    for (const char* type : {"ed25519", "ecdsa", "rsa"}) {
        SCOPED_TRACE(type);
        auto s = connected(*plain);
        auto k = key(std::string("c_") + type);
        ASSERT_TRUE(s->AuthenticatePk(user, *k, nullptr)) << errorText(*s);
        EXPECT_EQ(s->get_AuthFailReason(), 0);
        EXPECT_FALSE(s->AuthenticatePk(user, *k, nullptr));
        EXPECT_EQ(s->get_AuthFailReason(), 6);
        EXPECT_NE(errorText(*s).find("Already authenticated."), std::string::npos);
        usable(*s);
    }
    auto s = connected(*plain);
    auto pub = key("c_ed25519.pub", true);
    EXPECT_FALSE(s->AuthenticatePk(user, *pub, nullptr));
    EXPECT_EQ(s->get_AuthFailReason(), 2);
    EXPECT_NE(errorText(*s).find("Requires a private key, not a public key."), std::string::npos);
    Ptr<ClsSFtp> unconnected(ClsSFtp::createNewCls());
    auto k = key("c_ed25519");
    EXPECT_FALSE(unconnected->AuthenticatePk(user, *k, nullptr));
    EXPECT_EQ(unconnected->get_AuthFailReason(), 1);
}

TEST_F(SftpLogin, KeyAndPasswordTogether) {
    T user("lvtest"), pw("lvpass");
    auto k = key("c_rsa");
    auto alone = connected(*both);
    EXPECT_FALSE(alone->AuthenticatePk(user, *k, nullptr));
    EXPECT_FALSE(alone->InitializeSftp(nullptr));

    auto s = connected(*both);
    ASSERT_TRUE(s->AuthenticatePwPk(user, pw, *k, nullptr)) << errorText(*s) << both->log();
    EXPECT_EQ(errorText(*s).find("lvpass"), std::string::npos);
    usable(*s);

    Ptr<ClsSecureString> secUser(ClsSecureString::createNewCls()), secPw(ClsSecureString::createNewCls());
    secUser->Append(user);
    secPw->Append(pw);
    auto sec = connected(*both);
    ASSERT_TRUE(sec->AuthenticateSecPwPk(*secUser, *secPw, *k, nullptr)) << errorText(*sec);
    usable(*sec);
}

TEST_F(SftpLogin, KeyboardInteractiveThroughPam) {
    T user("lvtest"), xml;
    for (const char* answer : {"lvpass", "<r><response1>lvpass</response1></r>"}) {
        SCOPED_TRACE(answer);
        auto s = connected(*plain);
        ASSERT_TRUE(s->StartKeyboardAuth(user, xml, nullptr)) << errorText(*s);
        const std::string doc = xml.getUtf8();
        EXPECT_NE(doc.find("<infoRequest numPrompts=\"1\">"), std::string::npos) << doc;
        EXPECT_NE(doc.find("<prompt1 echo=\"0\">"), std::string::npos) << doc;
        // A prompt is a step, not a login.
        EXPECT_FALSE(s->InitializeSftp(nullptr));
        T response(answer);
        ASSERT_TRUE(s->ContinueKeyboardAuth(response, xml, nullptr)) << errorText(*s);
        EXPECT_STREQ(xml.getUtf8(), "<success>USERAUTH success</success>");
        EXPECT_EQ(errorText(*s).find("lvpass"), std::string::npos);
        usable(*s);
    }
    // A wrong answer: another prompt or the failure document, never a login.
    auto s = connected(*plain);
    ASSERT_TRUE(s->StartKeyboardAuth(user, xml, nullptr)) << errorText(*s);
    T wrong("wrong");
    s->ContinueKeyboardAuth(wrong, xml, nullptr);
    EXPECT_EQ(std::string(xml.getUtf8()).find("<success>"), std::string::npos) << xml.getUtf8();
    EXPECT_FALSE(s->InitializeSftp(nullptr));
}

TEST_F(SftpLogin, HostKeyFingerprintsMatchSshKeygen) {
    auto s = connected(*plain);
    XString algText;
    s->get_HostKeyAlg(algText);
    ASSERT_STREQ(algText.getUtf8(), "RSA");
    for (const char* hash : {"sha256", "sha512", "md5"}) {
        SCOPED_TRACE(hash);
        const std::string keygen = SshKeys::get().hostFingerprint("rsa", hash);
        // ssh-keygen prints MD5 as hex pairs and drops base64 padding.
        std::string expect;
        if (std::string(hash) == "md5") {
            std::string hex = keygen.substr(4);
            hex.erase(std::remove(hex.begin(), hex.end(), ':'), hex.end());
            expect = "MD5:" + sftptest::sh(
                                  "/usr/bin/python3 -c 'import base64,sys; "
                                  "print(base64.b64encode(bytes.fromhex(sys.argv[1])).decode())' " +
                                  hex);
        } else {
            expect = sftptest::sh(
                "/usr/bin/python3 -c 'import sys; s=sys.argv[1]; print(s + \"=\" * (-len(s.split(\":\")[1]) % 4))' '" +
                keygen + "'");
        }
        T name(hash), out;
        ASSERT_TRUE(s->GetHostKeyFP(name, true, true, out)) << errorText(*s);
        EXPECT_EQ(std::string(out.getUtf8()), "ssh-rsa " + expect);
        ASSERT_TRUE(s->GetHostKeyFP(name, false, false, out));
        EXPECT_EQ(std::string(out.getUtf8()), expect.substr(expect.find(':') + 1));
    }
    Ptr<ClsSFtp> fresh(ClsSFtp::createNewCls());
    T sha("sha256"), out;
    EXPECT_FALSE(fresh->GetHostKeyFP(sha, false, true, out));
    EXPECT_NE(errorText(*fresh).find("No connection to SSH server."), std::string::npos);
}

}  // namespace
