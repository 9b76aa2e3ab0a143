// Key exchange and host-key checks against servers other than OpenSSH:
// dropbear with each host key type it makes, and tinysshd. Each connection
// checks the server's signature, gives the fingerprints ssh-keygen prints
// for the key and carries a login (dropbear, after a re-key at our request)
// or an authentication query (tinysshd, which does not re-key).
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "../support/RecordingLog.h"
#include "SshPeer.h"
#include "core/XString.h"
#include "net/SocketParams.h"
#include "net/_clsTcp.h"
#include "ssh/SshTransport.h"

using sshtest::keygenFingerprint;

namespace {

struct TransportRelease {
    void operator()(SshTransport* t) const { t->decRefCount(); }
};
using TransportPtr = std::unique_ptr<SshTransport, TransportRelease>;

TransportPtr connectTo(int port, bool preferRsa, lvtest::RecordingLog& log) {
    TransportPtr t(SshTransport::createNewSshTransport());
    t->setHostnameUtf8("127.0.0.1");
    t->setPort(port);
    t->setPreferRsaHostKeyAlgorithm(preferRsa);
    t->setIdleTimeoutMs(10000);
    TcpSettings tcp;
    tcp.put_ConnectTimeoutMs(5000);
    SocketParams sp(nullptr);
    if (!t->sshConnect(tcp, sp, log)) t.reset();
    return t;
}

// The three fingerprint forms against ssh-keygen's: SHA-256 as it prints
// it, the MD5 text's hex, SHA-512 without the base64 padding.
void expectFingerprints(SshTransport& t, const std::string& pubFile, lvtest::RecordingLog& log) {
    EXPECT_EQ(keygenFingerprint(pubFile), t.hostKeyFingerprint().getString());
    StringBuffer md5Text, sha512;
    ASSERT_TRUE(t.getStringPropUtf8("fingerprint", md5Text));
    const std::string md5 = keygenFingerprint(pubFile, "md5");
    ASSERT_GT(md5Text.getSize(), 47u);
    EXPECT_EQ(md5.substr(4), std::string(md5Text.getString()).substr(md5Text.getSize() - 47)) << md5Text.getString();
    ASSERT_TRUE(t.getHostKeyFP("sha512", false, true, sha512, log));
    std::string ours = sha512.getString();
    while (!ours.empty() && ours.back() == '=') ours.pop_back();
    EXPECT_EQ(keygenFingerprint(pubFile, "sha512"), ours);
    // With the key type first: the type word of the public key line.
    StringBuffer typed;
    ASSERT_TRUE(t.getHostKeyFP("sha256", true, true, typed, log));
    const std::string line = toolOutput("cat " + pubFile);
    EXPECT_EQ(line.substr(0, line.find(' ')) + " " + keygenFingerprint(pubFile) + "=", typed.getString());
    // A hash the table does not know is refused, not taken as SHA-1.
    StringBuffer unknown;
    EXPECT_FALSE(t.getHostKeyFP("sha257", false, true, unknown, log));
    EXPECT_TRUE(log.hasError("Unknown hash algorithm for the fingerprint.")) << log.all();
}

}  // namespace

TEST(SshKexPeers, DropbearWithEachHostKeyType) {
    struct Case {
        const char* type;
        int bits;
        const char* hostKeyAlg;  // the algorithm we then negotiate
    } cases[] = {{"ed25519", 0, "ssh-ed25519"},
                 {"ecdsa", 256, "ecdsa-sha2-nistp256"},
                 {"ecdsa", 384, "ecdsa-sha2-nistp384"},
                 {"ecdsa", 521, "ecdsa-sha2-nistp521"},
                 {"rsa", 2048, "rsa-sha2-256"}};
    ASSERT_TRUE(sshtest::SshKeys::get().ok());  // makes the lvtest account
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hostKeyAlg);
        sshtest::Dropbear server(c.type, c.bits);
        ASSERT_TRUE(server.ok()) << server.log();
        lvtest::RecordingLog log;
        // dropbear lists the RSA algorithms beside its key even without an
        // RSA key (and then fails the exchange), so RSA is asked for only
        // when the key is RSA.
        TransportPtr t = connectTo(server.port(), c.hostKeyAlg[0] == 'r', log);
        ASSERT_TRUE(t) << log.all() << server.log();
        EXPECT_STREQ(c.hostKeyAlg, t->negotiated().hostKeyAlg.getString());
        expectFingerprints(*t, server.publicKeyFile(), log);
        SocketParams sp(nullptr);
        ASSERT_TRUE(t->reKey(sp, log)) << log.all() << server.log();
        EXPECT_EQ(2u, t->keyExchangeCount());
        XString user, password;
        user.appendUtf8("lvtest");
        password.appendUtf8("lvpass");
        int status = -1;
        bool partial = false;
        EXPECT_TRUE(t->sshAuthenticatePw(user, password, status, sp, log, partial)) << log.all() << server.log();
    }
}

TEST(SshKexPeers, NoFingerprintBeforeAConnection) {
    TransportPtr t(SshTransport::createNewSshTransport());
    lvtest::RecordingLog log;
    StringBuffer fp;
    EXPECT_FALSE(t->getHostKeyFP("sha256", true, true, fp, log));
    EXPECT_TRUE(log.hasError("No host key has yet been obtained.  You must first connect to the SSH server."));
}

TEST(SshKexPeers, TinySsh) {
    sshtest::TinySsh server;
    ASSERT_TRUE(server.ok()) << server.log();
    lvtest::RecordingLog log;
    TransportPtr t = connectTo(server.port(), false, log);
    ASSERT_TRUE(t) << log.all() << server.log();
    EXPECT_STREQ("ssh-ed25519", t->negotiated().hostKeyAlg.getString());
    EXPECT_STREQ("chacha20-poly1305@openssh.com", t->negotiated().cipherC2S->name);
    expectFingerprints(*t, server.publicKeyFile(), log);
    // tinysshd takes no second key exchange; the query runs under the keys
    // of the first.
    SocketParams sp(nullptr);
    StringBuffer methods;
    ASSERT_TRUE(t->getAuthMethods(sp, methods, log)) << log.all() << server.log();
    EXPECT_STREQ("publickey", methods.getString());
}
