// The SSH client transport against OpenSSH's sshd on loopback: every
// algorithm offered, forced one at a time by the server's configuration;
// password and public-key login; direct-tcpip channels to an echo server.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>

#include "../support/RecordingLog.h"
#include "SshPeer.h"
#include "core/XString.h"
#include "keys/PublicKey.h"
#include "net/SocketParams.h"
#include "net/_clsTcp.h"
#include "ssh/SshChannel.h"
#include "ssh/SshReadParams.h"
#include "ssh/SshTransport.h"

using sshtest::EchoServer;
using sshtest::SshKeys;
using sshtest::SshServer;

namespace {

// The transport is reference counted, so the smart pointer gives its reference back with
// decRefCount instead of deleting the object. A unique_ptr skips its deleter when it holds null,
// so operator() needs no null check.
struct TransportRelease {
    void operator()(SshTransport* t) const { t->decRefCount(); }
};
using TransportPtr = std::unique_ptr<SshTransport, TransportRelease>;

// Returns a transport that has finished the key exchange but has not logged in, or null when the
// connection failed. Callers must test the pointer before using it; the reason for a failure is in
// the log they passed.
TransportPtr connectTo(const SshServer& server, lvtest::RecordingLog& log) {
    TransportPtr t(SshTransport::createNewSshTransport());
    t->setHostnameUtf8("127.0.0.1");
    t->setPort(server.port());
    t->setIdleTimeoutMs(10000);
    // The host key of each case is the server's first choice.
    t->setPreferRsaHostKeyAlgorithm(false);
    TcpSettings tcp;
    tcp.put_ConnectTimeoutMs(5000);
    SocketParams sp(nullptr);
    // sshConnect runs the TCP connect, the version exchange and the first key exchange. On failure
    // reset() drops the only reference held here, so a half-connected transport does not reach a
    // test.
    if (!t->sshConnect(tcp, sp, log)) t.reset();
    return t;
}

// Runs one password attempt on a connected transport. The return value says whether the login
// succeeded and status gives the kind of failure; the partial-success flag is dropped because
// these tests do not look at it.
bool loginPw(SshTransport& t, const char* user, const char* pass, lvtest::RecordingLog& log, int& status) {
    XString login, password;
    login.appendUtf8(user);
    password.appendUtf8(pass);
    SocketParams sp(nullptr);
    bool partial = false;
    return t.sshAuthenticatePw(login, password, status, sp, log, partial);
}

unsigned openEcho(SshTransport& t, int port, lvtest::RecordingLog& log) {
    unsigned channel = 0;
    bool disconnected = false;
    SocketParams sp(nullptr);
    return t.openDirectTcpChannel(StringBuffer("127.0.0.1"), port, 32768, channel, disconnected, sp, log) ? channel : 0;
}

// Reads until want bytes came (or the channel ends or times out).
std::string readAtLeast(SshTransport& t, unsigned channel, size_t want, lvtest::RecordingLog& log) {
    std::string got;
    // A read hands over whatever has arrived, so the text grows in pieces of varying size and may
    // end up longer than want. With want at 0 the loop does not read at all. After a failed read
    // the shorter text is returned, and the caller's comparison shows the loss.
    while (got.size() < want) {
        DataBuffer out;
        bool eof = false, closed = false, disc = false, gone = false;
        SocketParams sp(nullptr);
        if (!t.readChannelData(channel, out, 10000, eof, closed, disc, gone, sp, log)) break;
        got.append(reinterpret_cast<const char*>(out.getData2()), out.getSize());
        // Checked after the append, because the last bytes can come in the same read that reports
        // the end of the stream.
        if (eof || closed) break;
    }
    return got;
}

bool send(SshTransport& t, unsigned channel, const std::string& data, lvtest::RecordingLog& log) {
    SocketParams sp(nullptr);
    return t.channelSendData(channel, reinterpret_cast<const unsigned char*>(data.data()), unsigned(data.size()), 0,
                             10000, sp, log);
}

// Repeatable pseudo-random bytes: the same n and seed give the same string, so a test can compare
// the echo without storing a file. Unsigned arithmetic wraps modulo 2^32, which the generator
// relies on.
std::string pattern(size_t n, unsigned seed) {
    std::string s(n, '\0');
    uint32_t x = seed * 2654435761u + 1;
    for (size_t i = 0; i < n; ++i) {
        x = x * 1103515245u + 12345u;
        // The top byte is taken because the low bits of such a generator repeat after short
        // periods; the lowest byte alone would cycle every 256 steps. With seed 0, x starts at 1
        // and becomes 1103527590, whose top byte is 65, so the first character is 'A'.
        s[i] = char(x >> 24);
    }
    return s;
}

}  // namespace

class SshTransportTest : public ::testing::Test {
protected:
    // Runs once for each suite built on this fixture, the derived ones included, so trouble with
    // the keys is reported by itself and not as a puzzling login failure later.
    static void SetUpTestSuite() { ASSERT_TRUE(SshKeys::get().ok()); }
};

// One row of the algorithm table. The config may hold several lines, but the word after its last
// space is the one the test looks for among the negotiated names, so the line under test must come
// last.
struct AlgorithmCase {
    const char* config;   // the sshd_config line that forces it
    const char* hostKey;  // the host key type the server then signs with
};

// The server is not a member here, unlike in SshChannelTest, because each case has to start sshd
// with its own configuration.
class SshAlgorithmTest : public SshTransportTest, public ::testing::WithParamInterface<AlgorithmCase> {};

// Each forced algorithm must give a connection that logs in and moves
// data, and the host key fingerprint must be the one ssh-keygen prints.
TEST_P(SshAlgorithmTest, NegotiatesLogsInAndMovesData) {
    const AlgorithmCase& c = GetParam();
    std::string config = c.config;
    const size_t at = config.find("@moduli");
    // The table is made of constant strings, while the path of the moduli file is known only at
    // run time. The marker stands in for it, and the 7 is the length of "@moduli". Cases without
    // the marker go through unchanged.
    if (at != std::string::npos) config.replace(at, 7, SshKeys::get().moduli());
    SshServer server(config);
    ASSERT_TRUE(server.up()) << server.log();
    EchoServer echo;
    lvtest::RecordingLog log;
    TransportPtr t = connectTo(server, log);
    ASSERT_TRUE(t) << log.all() << server.log();
    // The algorithm the last line forces.
    const std::string forced = std::string(c.config).substr(std::string(c.config).rfind(' ') + 1);
    const SshNegotiated& alg = t->negotiated();
    // Key exchange, host key, cipher and MAC are joined so that one search serves every kind of
    // case. macC2S can be null, since ciphers such as aes256-gcm carry their own integrity check
    // and use no separate MAC; a dash then fills its place.
    const std::string chosen = std::string(alg.kex->name) + " " + alg.hostKeyAlg.getString() + " " +
                               alg.cipherC2S->name + " " + (alg.macC2S ? alg.macC2S->name : "-");
    EXPECT_NE(chosen.find(forced), std::string::npos) << chosen;
    // The call's facts name what was put in place.
    StringBuffer facts;
    log.emitLastJsonData(facts);
    const std::string json = facts.getString();
    // Without a separate MAC the fourth entry is an empty string. Searching for an empty string
    // succeeds at position 0, so that entry passes without a special branch.
    for (const std::string& fact :
         {"\"keyExchangeAlg\":\"" + std::string(alg.kex->name) + "\"",
          "\"outgoingCryptAlg\":\"" + std::string(alg.cipherC2S->name) + "\"",
          "\"incomingCryptAlg\":\"" + std::string(alg.cipherS2C->name) + "\"",
          std::string(alg.macC2S ? "\"outgoingMacAlg\":\"" : "") + (alg.macC2S ? alg.macC2S->name : ""),
          std::string("\"outgoingCompression\":\"none\"")})
        EXPECT_NE(json.find(fact), std::string::npos) << fact << " in " << json;
    // The log names the cipher in its own words where it has them.
    static const std::map<std::string, std::string> kShown = {
        {"aes256-cbc", "AES 256 CBC"},     {"aes128-cbc", "AES 128 CBC"},
        {"aes192-cbc", "AES 192 CBC"},     {"aes256-ctr", "AES 256 CTR"},
        {"aes128-ctr", "AES 128 CTR"},     {"aes192-ctr", "AES 192 CTR"},
        {"twofish256-cbc", "Twofish 256"}, {"twofish128-cbc", "Twofish 128"},
        {"blowfish-cbc", "Blowfish 128"},  {"3des-cbc", "3DES"},
        {"arcfour128", "arcfour128"},      {"arcfour256", "arcfour256"}};
    // Ciphers missing from the table, such as the GCM ones and chacha20-poly1305, are expected in
    // the log under their protocol name.
    const auto shown = kShown.find(alg.cipherC2S->name);
    EXPECT_NE(log.all().find("Outgoing encryption is now " +
                             (shown == kShown.end() ? std::string(alg.cipherC2S->name) : shown->second)),
              std::string::npos)
        << log.all();
    EXPECT_NE(log.all().find("No outgoing compression."), std::string::npos) << log.all();
    // Ties the negotiated host key algorithm to the actual key: the server must have signed with
    // the key file named in the case, not merely agreed on a name.
    EXPECT_EQ(SshKeys::get().hostFingerprint(c.hostKey), t->hostKeyFingerprint().getString());
    // The MD5 text and the fingerprints by other hashes match ssh-keygen's
    // (which writes MD5 in hex and leaves out the base64 padding).
    StringBuffer md5Text, sha512;
    ASSERT_TRUE(t->getStringPropUtf8("fingerprint", md5Text));
    const std::string md5 = SshKeys::get().hostFingerprint(c.hostKey, "md5");
    // The MD5 digest has 16 bytes, written as 16 hex pairs with 15 colons, which makes 47
    // characters. Only that tail of our text is compared, because key type and size come before
    // it; substr(4) takes the "MD5:" label off ssh-keygen's form.
    EXPECT_EQ(md5.substr(4), std::string(md5Text.getString()).substr(md5Text.getSize() - 47)) << md5Text.getString();
    ASSERT_TRUE(t->getHostKeyFP("sha512", false, true, sha512, log));
    // A SHA-512 digest has 64 bytes, that is 21 groups of three and one byte over, so its padded
    // base64 ends in two '=' signs. They are removed before comparing.
    std::string ours = sha512.getString();
    while (!ours.empty() && ours.back() == '=') ours.pop_back();
    EXPECT_EQ(SshKeys::get().hostFingerprint(c.hostKey, "sha512"), ours);
    int status = -1;
    ASSERT_TRUE(loginPw(*t, "lvtest", "lvpass", log, status)) << log.all() << server.log();
    const unsigned ch = openEcho(*t, echo.port(), log);
    ASSERT_NE(ch, 0u) << log.all() << server.log();
    // The data is too long for one channel packet, so the cipher and MAC state has to carry over
    // correctly from packet to packet in both directions. A single short message would not show
    // that.
    const std::string data = pattern(100000, 7);
    ASSERT_TRUE(send(*t, ch, data, log)) << log.all();
    EXPECT_EQ(data, readAtLeast(*t, ch, data.size(), log));
}

// Each value gets its own sshd and connection. The MAC cases also force a CTR or CBC cipher,
// because with an authenticated cipher the MAC list would not matter. Where the host key is not
// the subject, ed25519 is expected, as the server's first choice when RSA is not preferred. A new
// row must keep the algorithm under test at the end of its config.
INSTANTIATE_TEST_SUITE_P(
    Forced, SshAlgorithmTest,
    ::testing::Values(AlgorithmCase{"KexAlgorithms curve25519-sha256", "ed25519"},
                      AlgorithmCase{"KexAlgorithms ecdh-sha2-nistp256", "ed25519"},
                      AlgorithmCase{"KexAlgorithms diffie-hellman-group14-sha256", "ed25519"},
                      AlgorithmCase{"HostKeyAlgorithms ssh-ed25519", "ed25519"},
                      AlgorithmCase{"HostKeyAlgorithms ecdsa-sha2-nistp256", "ecdsa"},
                      AlgorithmCase{"HostKeyAlgorithms rsa-sha2-256", "rsa"},
                      AlgorithmCase{"HostKeyAlgorithms rsa-sha2-512", "rsa"},
                      AlgorithmCase{"Ciphers aes128-ctr", "ed25519"}, AlgorithmCase{"Ciphers aes256-ctr", "ed25519"},
                      AlgorithmCase{"Ciphers aes256-gcm@openssh.com", "ed25519"},
                      AlgorithmCase{"Ciphers chacha20-poly1305@openssh.com", "ed25519"},
                      AlgorithmCase{"Ciphers aes128-ctr\nMACs hmac-sha2-256", "ed25519"},
                      AlgorithmCase{"Ciphers aes128-ctr\nMACs hmac-sha2-512", "ed25519"},
                      AlgorithmCase{"Ciphers aes256-ctr\nMACs hmac-sha2-256-etm@openssh.com", "ed25519"},
                      AlgorithmCase{"Ciphers aes256-ctr\nMACs hmac-sha2-512-etm@openssh.com", "ed25519"},
                      AlgorithmCase{"KexAlgorithms curve25519-sha256@libssh.org", "ed25519"},
                      AlgorithmCase{"HostKeyAlgorithms ssh-rsa", "rsa"}, AlgorithmCase{"Ciphers aes192-ctr", "ed25519"},
                      AlgorithmCase{"Ciphers aes128-cbc", "ed25519"}, AlgorithmCase{"Ciphers aes192-cbc", "ed25519"},
                      AlgorithmCase{"Ciphers aes256-cbc", "ed25519"}, AlgorithmCase{"Ciphers 3des-cbc", "ed25519"},
                      AlgorithmCase{"Ciphers aes128-gcm@openssh.com", "ed25519"},
                      AlgorithmCase{"Ciphers aes128-ctr\nMACs hmac-sha1", "ed25519"},
                      AlgorithmCase{"Ciphers aes128-cbc\nMACs hmac-sha1-96", "ed25519"},
                      AlgorithmCase{"Ciphers 3des-cbc\nMACs hmac-md5", "ed25519"},
                      AlgorithmCase{"Ciphers aes256-cbc\nMACs hmac-sha1-etm@openssh.com", "ed25519"},
                      AlgorithmCase{"KexAlgorithms diffie-hellman-group1-sha1", "ed25519"},
                      AlgorithmCase{"KexAlgorithms diffie-hellman-group14-sha1", "ed25519"},
                      AlgorithmCase{"KexAlgorithms diffie-hellman-group16-sha512", "ed25519"},
                      AlgorithmCase{"KexAlgorithms diffie-hellman-group18-sha512", "ed25519"},
                      AlgorithmCase{"KexAlgorithms ecdh-sha2-nistp384", "ed25519"},
                      AlgorithmCase{"KexAlgorithms ecdh-sha2-nistp521", "ed25519"},
                      AlgorithmCase{"ModuliFile @moduli\nKexAlgorithms diffie-hellman-group-exchange-sha1", "ed25519"},
                      AlgorithmCase{"ModuliFile @moduli\nKexAlgorithms diffie-hellman-group-exchange-sha256",
                                    "ed25519"},
                      AlgorithmCase{"Ciphers aes128-ctr\nModuliFile @moduli\nKexAlgorithms "
                                    "diffie-hellman-group-exchange-sha256",
                                    "ed25519"},
                      AlgorithmCase{"HostKeyAlgorithms ecdsa-sha2-nistp384", "ecdsa384"},
                      AlgorithmCase{"HostKeyAlgorithms ecdsa-sha2-nistp521", "ecdsa521"},
                      AlgorithmCase{"HostKeyAlgorithms ssh-dss", "dsa"}));

// Both attempts use the same transport, wrong password first. The reverse order would prove
// nothing about a connection that has just been refused a login.
TEST_F(SshTransportTest, PasswordRightAndWrong) {
    SshServer server;
    ASSERT_TRUE(server.up());
    lvtest::RecordingLog log;
    TransportPtr t = connectTo(server, log);
    ASSERT_TRUE(t) << log.all();
    int status = -1;
    EXPECT_FALSE(loginPw(*t, "lvtest", "wrong-password", log, status));
    EXPECT_EQ(SshTransport::kAuthFailRejected, status);
    EXPECT_FALSE(t->isAuthenticated());
    // The connection survives a rejected attempt.
    EXPECT_TRUE(loginPw(*t, "lvtest", "lvpass", log, status)) << log.all();
    // status still holds kAuthFailRejected from the first attempt, so this also shows that a
    // successful login overwrites the old value.
    EXPECT_EQ(SshTransport::kAuthFailNone, status);
    EXPECT_TRUE(t->isAuthenticated());
}

TEST_F(SshTransportTest, PublicKeyLoginWithEachKeyType) {
    SshServer server;
    ASSERT_TRUE(server.up());
    // A login belongs to its connection, so every key type gets a fresh transport. SCOPED_TRACE
    // adds the type to any failure message, which would otherwise look the same for all three.
    for (const char* type : {"ed25519", "ecdsa", "rsa"}) {
        SCOPED_TRACE(type);
        lvtest::RecordingLog log;
        TransportPtr t = connectTo(server, log);
        ASSERT_TRUE(t) << log.all();
        _lvPublicKey key;
        XString text;
        // The private key text comes from the "c_" files in the shared key set, for example
        // "c_ed25519". These are the keys the test account is expected to accept.
        text.appendUtf8(SshKeys::get().read(std::string("c_") + type).c_str());
        ASSERT_TRUE(key.loadPem(true, text, log)) << log.all();
        XString login;
        login.appendUtf8("lvtest");
        SocketParams sp(nullptr);
        int status = -1;
        EXPECT_TRUE(t->sshAuthenticatePk(login, nullptr, key, status, sp, log)) << log.all() << server.log();
        EXPECT_EQ(SshTransport::kAuthFailNone, status);
    }
}

// Uses a valid key that the server has not been told about, so the refusal comes from sshd's
// decision about the account and not from a malformed key.
TEST_F(SshTransportTest, PublicKeyNotAuthorizedIsRejected) {
    SshServer server;
    ASSERT_TRUE(server.up());
    TempDir dir;
    // The new key is made for this test alone and exists only in the temporary directory. -N
    // supplies the passphrase on the command line, which keeps ssh-keygen from stopping to ask for
    // one.
    ASSERT_EQ(0, runTool("ssh-keygen -q -N '' -t ed25519 -f " + dir.file("k")).status);
    lvtest::RecordingLog log;
    TransportPtr t = connectTo(server, log);
    ASSERT_TRUE(t);
    _lvPublicKey key;
    XString text, login;
    text.appendUtf8(dir.read("k").c_str());
    login.appendUtf8("lvtest");
    // Loading must succeed here. Otherwise the login below could fail on this side, and the test
    // would pass for the wrong reason.
    ASSERT_TRUE(key.loadPem(true, text, log));
    SocketParams sp(nullptr);
    int status = -1;
    EXPECT_FALSE(t->sshAuthenticatePk(login, nullptr, key, status, sp, log));
    EXPECT_EQ(SshTransport::kAuthFailRejected, status);
}

// Gives each test its own server and a transport that is already logged in. A fatal failure in
// SetUp keeps the test body from running, so the tests can use m_t without checking it.
class SshChannelTest : public SshTransportTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_server.up());
        m_t = connectTo(m_server, m_log);
        ASSERT_TRUE(m_t) << m_log.all();
        int status = -1;
        ASSERT_TRUE(loginPw(*m_t, "lvtest", "lvpass", m_log, status)) << m_log.all();
    }
    SshServer m_server;
    lvtest::RecordingLog m_log;
    // Declared last and so destroyed first: the transport goes away while the log and the server
    // it was connected to still exist.
    TransportPtr m_t;
};

// 4 MiB each way, in pieces that outrun both windows, so the transport
// waits for the server's adjustments and sends its own.
TEST_F(SshChannelTest, FourMebibytesBothWaysThroughEcho) {
    EchoServer echo;
    const unsigned ch = openEcho(*m_t, echo.port(), m_log);
    ASSERT_NE(ch, 0u) << m_log.all();
    const std::string data = pattern(4 * 1024 * 1024, 3);
    std::string back;
    const size_t piece = 512 * 1024;
    for (size_t off = 0; off < data.size(); off += piece) {
        // The whole piece is sent before any of it is read back. Echoed bytes that arrive while
        // the send waits for window space therefore have to be kept for the read that follows.
        ASSERT_TRUE(send(*m_t, ch, data.substr(off, piece), m_log)) << m_log.all();
        // Asks for everything echoed so far minus what has already been collected: 524288 bytes in
        // the first turn, and in later turns one more piece plus any shortfall. The echo cannot
        // return more than was sent, so the unsigned difference does not wrap.
        back += readAtLeast(*m_t, ch, off + piece - back.size(), m_log);
    }
    // Lengths are compared first because two numbers make a readable failure. The contents then go
    // through EXPECT_TRUE, which does not print 4 MiB of binary data on a mismatch.
    ASSERT_EQ(data.size(), back.size());
    EXPECT_TRUE(data == back);
}

TEST_F(SshChannelTest, TwoChannelsAtOnce) {
    EchoServer echo;
    const unsigned a = openEcho(*m_t, echo.port(), m_log);
    const unsigned b = openEcho(*m_t, echo.port(), m_log);
    ASSERT_NE(a, 0u);
    ASSERT_NE(b, 0u);
    EXPECT_NE(a, b);
    EXPECT_GE(a, 100u);
    EXPECT_EQ(2u, m_t->numOpenChannels());
    ASSERT_TRUE(send(*m_t, a, "first channel", m_log));
    ASSERT_TRUE(send(*m_t, b, "second channel", m_log));
    // The channels are read in the opposite order to the sends. Data for the first channel that
    // arrives during this read must be stored under its own number and not be lost or handed to
    // the wrong reader.
    EXPECT_EQ("second channel", readAtLeast(*m_t, b, 14, m_log));
    EXPECT_EQ("first channel", readAtLeast(*m_t, a, 13, m_log));
    // Starts as true so that the false expected below can only have been written by the call.
    bool disconnected = true;
    SocketParams sp(nullptr);
    EXPECT_TRUE(m_t->closeChannel(a, disconnected, sp, m_log)) << m_log.all();
    EXPECT_FALSE(disconnected);
    // The other channel and the connection go on.
    ASSERT_TRUE(send(*m_t, b, "still here", m_log));
    EXPECT_EQ("still here", readAtLeast(*m_t, b, 10, m_log));
    EXPECT_EQ(1u, m_t->numOpenChannels());
}

TEST_F(SshChannelTest, ServerClosesTheChannel) {
    EchoServer bye("bye");
    const unsigned ch = openEcho(*m_t, bye.port(), m_log);
    ASSERT_NE(ch, 0u);
    std::string got;
    bool eof = false, closed = false, disc = false, gone = false;
    // Data, then the end of the stream: a read that finds the channel
    // ended and nothing left fails as a closed connection does.
    for (int reads = 0; reads < 10; ++reads) {
        DataBuffer out;
        SocketParams sp(nullptr);
        const bool ok = m_t->readChannelData(ch, out, 10000, eof, closed, disc, gone, sp, m_log);
        // Appended before the result is looked at, so stray bytes handed over by a failing read
        // would show up in the comparison with "bye".
        got.append(reinterpret_cast<const char*>(out.getData2()), out.getSize());
        if (!ok) {
            // The two flags separate an ended stream from a silent one. Both make the read fail,
            // but only a timeout would leave a reason to try again.
            EXPECT_TRUE(sp.m_connClosed);
            EXPECT_FALSE(sp.m_timedOut);
            break;
        }
    }
    EXPECT_EQ("bye", got);
    // sshd may announce the end of the data, the close of the channel, or both before the last
    // read, so either flag is enough.
    EXPECT_TRUE(eof || closed);
    EXPECT_FALSE(disc);
    // Our close meets the server's; the connection stays.
    bool disconnected = true;
    SocketParams sp(nullptr);
    EXPECT_TRUE(m_t->closeChannel(ch, disconnected, sp, m_log)) << m_log.all();
    EXPECT_FALSE(disconnected);
    EXPECT_TRUE(m_t->isConnected(m_log));
    EXPECT_EQ(0u, m_t->numOpenChannels());
    // Reading a released channel says it is gone.
    DataBuffer out;
    // The number was valid until closeChannel released it. A later read must report that through
    // gone, which sets it apart from a channel that still exists but has reached its end.
    EXPECT_FALSE(m_t->readChannelData(ch, out, 1000, eof, closed, disc, gone, sp, m_log));
    EXPECT_TRUE(gone);
}

TEST_F(SshChannelTest, RefusedChannelReportsTheServersReason) {
    // Nothing is expected to listen on this port, so sshd's own connect is refused and it answers
    // the open request with a failure message.
    const int nobody = sshtest::freeLoopbackPort();
    unsigned channel = 0;
    bool disconnected = true;
    SocketParams sp(nullptr);
    // Called directly and not through openEcho, because the test needs the disconnected flag: a
    // refused channel must not be reported as a lost connection.
    EXPECT_FALSE(m_t->openDirectTcpChannel(StringBuffer("127.0.0.1"), nobody, 32768, channel, disconnected, sp, m_log));
    EXPECT_FALSE(disconnected);
    EXPECT_TRUE(m_log.hasError("refused to open the channel")) << m_log.all();
    EXPECT_TRUE(m_t->isConnected(m_log));
}

TEST_F(SshTransportTest, ServerRekeysAfterItsLimit) {
    SshServer server("RekeyLimit 64K");
    ASSERT_TRUE(server.up());
    EchoServer echo;
    lvtest::RecordingLog log;
    TransportPtr t = connectTo(server, log);
    ASSERT_TRUE(t);
    int status = -1;
    ASSERT_TRUE(loginPw(*t, "lvtest", "lvpass", log, status));
    const unsigned ch = openEcho(*t, echo.port(), log);
    ASSERT_NE(ch, 0u);
    // 1 MiB in pieces of 128 KiB is eight turns, and each one alone exceeds the 64K limit. The
    // server therefore asks for new keys repeatedly while channel data is moving.
    const std::string data = pattern(1024 * 1024, 11);
    std::string back;
    for (size_t off = 0; off < data.size(); off += 128 * 1024) {
        ASSERT_TRUE(send(*t, ch, data.substr(off, 128 * 1024), log)) << log.all();
        back += readAtLeast(*t, ch, off + 128 * 1024 - back.size(), log);
    }
    EXPECT_TRUE(data == back);
    // The count includes the exchange made at connect time, so more than 2 means at least two
    // re-keys took place.
    EXPECT_GT(t->keyExchangeCount(), 2u) << server.log();
}

TEST_F(SshTransportTest, DisconnectEndsTheConnection) {
    SshServer server;
    ASSERT_TRUE(server.up());
    lvtest::RecordingLog log;
    TransportPtr t = connectTo(server, log);
    ASSERT_TRUE(t);
    SocketParams sp(nullptr);
    // After the disconnect message the transport has to count as closed at once on this side, and
    // the login attempt below must fail instead of using the dead connection.
    EXPECT_TRUE(t->sendDisconnect(sp, log));
    EXPECT_FALSE(t->isConnected(log));
    int status = -1;
    EXPECT_FALSE(loginPw(*t, "lvtest", "lvpass", log, status));
}

// A second SSH connection carried by a channel of the first: the inner
// transport's packets are channel data of the outer one.
TEST_F(SshTransportTest, ConnectionInsideAnotherConnection) {
    SshServer server;
    ASSERT_TRUE(server.up());
    EchoServer echo;
    lvtest::RecordingLog log;
    TransportPtr outer = connectTo(server, log);
    ASSERT_TRUE(outer);
    int status = -1;
    ASSERT_TRUE(loginPw(*outer, "lvtest", "lvpass", log, status));
    // Built by hand because the tunnel has to be set before sshConnect. Since inner is declared
    // after outer, it is destroyed first, while the connection that carries it still exists.
    TransportPtr inner(SshTransport::createNewSshTransport());
    inner->setHostnameUtf8("127.0.0.1");
    inner->setPort(server.port());
    inner->setIdleTimeoutMs(10000);
    inner->setPreferRsaHostKeyAlgorithm(false);
    // From here on inner opens no socket of its own: outer asks sshd for a channel to the given
    // host and port, which is the same sshd again.
    inner->useTransportTunnel(outer.get());
    TcpSettings tcp;
    SocketParams sp(nullptr);
    ASSERT_TRUE(inner->sshConnect(tcp, sp, log)) << log.all();
    // Both connections end at one server and both turn the RSA preference off, so they must see
    // the same host key. Wrapping one side in std::string makes this a comparison of text and not
    // of two pointers.
    EXPECT_EQ(outer->hostKeyFingerprint().getString(), std::string(inner->hostKeyFingerprint().getString()));
    ASSERT_TRUE(loginPw(*inner, "lvtest", "lvpass", log, status)) << log.all();
    const unsigned ch = openEcho(*inner, echo.port(), log);
    ASSERT_NE(ch, 0u) << log.all();
    const std::string data = pattern(200000, 5);
    ASSERT_TRUE(send(*inner, ch, data, log));
    EXPECT_TRUE(data == readAtLeast(*inner, ch, data.size(), log));
    // The outer connection has just the channel that carries inner. The echo channel belongs to
    // inner and is not counted here.
    EXPECT_EQ(1u, outer->numOpenChannels());
}

// An idle wait sends SSH_MSG_IGNORE once the keep-alive interval has
// passed; sshd's own packet log shows them arrive.
TEST_F(SshTransportTest, KeepAliveWhileIdle) {
    // At DEBUG3 sshd logs the type number of every packet it receives. SSH_MSG_IGNORE is type 2,
    // which is what the search below looks for.
    SshServer server("LogLevel DEBUG3");
    ASSERT_TRUE(server.up());
    EchoServer echo;
    lvtest::RecordingLog log;
    TransportPtr t = connectTo(server, log);
    ASSERT_TRUE(t);
    int status = -1;
    ASSERT_TRUE(loginPw(*t, "lvtest", "lvpass", log, status));
    const unsigned ch = openEcho(*t, echo.port(), log);
    ASSERT_NE(ch, 0u);
    // Remembers where the server's log stood after login and channel setup, so that only later
    // lines are searched.
    const size_t before = server.log().size();
    t->setKeepAliveIntervalMs(300);
    DataBuffer out;
    bool eof = false, closed = false, disc = false, gone = false;
    SocketParams sp(nullptr);
    // Nothing was sent, so the echo server has nothing to return and the read must run out its
    // 1500 ms. The interval of 300 ms has to be clearly shorter than that for a keep-alive to fall
    // inside the wait.
    EXPECT_FALSE(t->readChannelData(ch, out, 1500, eof, closed, disc, gone, sp, log));
    EXPECT_TRUE(sp.m_timedOut);
    EXPECT_FALSE(disc);
    const std::string after = server.log().substr(before);
    EXPECT_NE(after.find("receive packet: type 2"), std::string::npos) << after;
    EXPECT_TRUE(t->isConnected(log));
}

// Delayed compression ("zlib@openssh.com", all sshd still speaks): it
// starts after the login, and data survives both ways.
TEST_F(SshTransportTest, DelayedCompressionWithSshd) {
    SshServer server("Compression yes");
    ASSERT_TRUE(server.up());
    EchoServer echo;
    lvtest::RecordingLog log;
    TransportPtr t(SshTransport::createNewSshTransport());
    t->setHostnameUtf8("127.0.0.1");
    t->setPort(server.port());
    t->setIdleTimeoutMs(10000);
    // Has to be set before sshConnect, because the compression methods are offered in the first
    // key exchange message.
    t->setAllowCompression(true);
    TcpSettings tcp;
    SocketParams sp(nullptr);
    ASSERT_TRUE(t->sshConnect(tcp, sp, log)) << log.all();
    // The method is agreed now but not yet running: the negotiated value is already 2 while
    // getCurrentAlgs still says "no". Only the successful login turns that into "yes".
    EXPECT_EQ(2, t->negotiated().compC2S);
    EXPECT_EQ(2, t->negotiated().compS2C);
    StringBuffer cipher, mac, compression;
    t->getCurrentAlgs(cipher, mac, compression);
    EXPECT_STREQ("no", compression.getString());
    int status = -1;
    ASSERT_TRUE(loginPw(*t, "lvtest", "lvpass", log, status)) << log.all();
    t->getCurrentAlgs(cipher, mac, compression);
    EXPECT_STREQ("yes", compression.getString());
    const unsigned ch = openEcho(*t, echo.port(), log);
    ASSERT_NE(ch, 0u) << log.all() << server.log();
    // Text compresses; random bytes switch to stored blocks for a while.
    const std::string data = std::string(200000, 'a') + pattern(300000, 3) + std::string(100000, 'b');
    ASSERT_TRUE(send(*t, ch, data, log)) << log.all();
    EXPECT_TRUE(data == readAtLeast(*t, ch, data.size(), log)) << log.all();
    // Each new key starts new zlib streams on both sides.
    SocketParams rekey(nullptr);
    // The same data goes through again after the re-key. If either side kept its old zlib history,
    // the other could no longer decompress the stream and the comparison would fail.
    ASSERT_TRUE(t->reKey(rekey, log)) << log.all();
    ASSERT_TRUE(send(*t, ch, data, log)) << log.all();
    EXPECT_TRUE(data == readAtLeast(*t, ch, data.size(), log)) << log.all() << server.log();
}

// The session log: identification lines, the server's lists, events, and
// a run of channel data folded into one line; no secret in it.
TEST_F(SshTransportTest, SessionLogAndTextProperties) {
    SshServer server;
    ASSERT_TRUE(server.up());
    EchoServer echo;
    lvtest::RecordingLog log;
    TransportPtr t(SshTransport::createNewSshTransport());
    t->setHostnameUtf8("127.0.0.1");
    t->setPort(server.port());
    t->setIdleTimeoutMs(10000);
    // Both this and the client version must be set before connecting: the identification lines are
    // the first thing exchanged, and the session log is expected to contain them.
    t->setKeepSessionLog(true);
    t->setStringPropUtf8("ClientVersion", "SSH-2.0-LumvekTest_1.0");
    TcpSettings tcp;
    SocketParams sp(nullptr);
    ASSERT_TRUE(t->sshConnect(tcp, sp, log)) << log.all();
    int status = -1;
    ASSERT_TRUE(loginPw(*t, "lvtest", "lvpass", log, status));
    const unsigned ch = openEcho(*t, echo.port(), log);
    ASSERT_NE(ch, 0u);
    // Fifty sends without a read between them give the log a long run of outgoing channel data to
    // fold. Together they make the 50000 bytes read back below.
    for (int i = 0; i < 50; ++i) ASSERT_TRUE(send(*t, ch, pattern(1000, unsigned(i)), log));
    EXPECT_EQ(50000u, readAtLeast(*t, ch, 50000, log).size());
    StringBuffer sessionLog;
    t->getSessionLog(sessionLog);
    const std::string s = sessionLog.getString();
    // The fragments stay clear of anything that varies between installations, so the server's
    // version is matched only up to "OpenSSH_". The RSA line appears because this test leaves the
    // RSA preference at its default.
    for (const char* expected :
         {"TRAN* Established TCP/IP connection with SSH server\r\n", "TRAN> SSH-2.0-LumvekTest_1.0\r\n",
          "TRAN< SSH-2.0-OpenSSH_", "TRAN* Key Algorithms: ", "TRAN* In Compress: none", "TRAN> KEXINIT\r\n",
          "TRAN< KEX_DH_GEX_GROUP/KEXDH_REPLY\r\n", "TRAN* RSA host key signature verified\r\n",
          "TRAN* SSH Key Exchange Success.\r\n", "TRAN> SERVICE_REQUEST: ssh-userauth\r\n",
          "TRAN> CHANNEL_DATA...\r\n"})
        EXPECT_NE(std::string::npos, s.find(expected)) << expected << "\n" << s;
    // Sent or received, a run of channel data is one line.
    for (const char* twice : {"CHANNEL_DATA\r\nTRAN> CHANNEL_DATA", "CHANNEL_DATA\r\nTRAN< CHANNEL_DATA",
                              "CHANNEL_DATA...\r\nTRAN> CHANNEL_DATA", "CHANNEL_DATA...\r\nTRAN< CHANNEL_DATA"})
        EXPECT_EQ(std::string::npos, s.find(twice)) << s;
    // The password is looked for in the session log and in the call log, since the login passes
    // through code that writes to both.
    EXPECT_EQ(std::string::npos, s.find("lvpass"));
    EXPECT_EQ(std::string::npos, log.all().find("lvpass"));

    // One buffer serves all the getters. The checks compare from its first character, so each
    // getter has to replace the old content and not append to it.
    StringBuffer v;
    EXPECT_TRUE(t->getStringPropUtf8("HostKeyFingerprint", v));
    // RSA comes first unless the caller says otherwise.
    EXPECT_EQ(0, strncmp(v.getString(), "ssh-rsa 2048 ", 13)) << v.getString();
    // Property names are matched with surrounding spaces ignored, and the calls below use them in
    // lower case.
    EXPECT_TRUE(t->getStringPropUtf8(" ServerVersion ", v));
    EXPECT_EQ(0, strncmp(v.getString(), "SSH-2.0-OpenSSH_", 16));
    EXPECT_TRUE(t->stringPropContainsUtf8("serverversion", "openssh"));
    // Expected to be false although ClientVersion was set to a string with these letters in
    // another case, while the similar query on the server version above is expected to be true.
    // Keep the difference in mind when changing the lookup.
    EXPECT_FALSE(t->stringPropContainsUtf8("clientversion", "lumvektest"));
    EXPECT_FALSE(t->getStringPropUtf8("NoSuchProperty", v));
}

// Re-keys this side starts while the echo server's data is on its way:
// what arrives before the server's KEXINIT stays in the channel.
TEST_F(SshTransportTest, ClientReKeyAmidChannelTraffic) {
    SshServer server;
    ASSERT_TRUE(server.up());
    EchoServer echo;
    lvtest::RecordingLog log;
    TransportPtr t = connectTo(server, log);
    ASSERT_TRUE(t);
    int status = -1;
    ASSERT_TRUE(loginPw(*t, "lvtest", "lvpass", log, status));
    const unsigned ch = openEcho(*t, echo.port(), log);
    ASSERT_NE(ch, 0u);
    const std::string data = pattern(4 * 1024 * 1024, 21);
    std::string back;
    const size_t step = 256 * 1024;
    for (size_t off = 0; off < data.size(); off += step) {
        ASSERT_TRUE(send(*t, ch, data.substr(off, step), log)) << log.all();
        SocketParams sp(nullptr);
        // Runs right after a send, with echoed data still under way. The re-key has to file those
        // packets in the channel while it waits for the server's answer, or bytes would be missing
        // from back.
        ASSERT_TRUE(t->reKey(sp, log)) << log.all();
        // Reads only to the middle of the current step, so that about 128 KiB stays outstanding
        // when the next turn begins. In the first turn the target is 131072, in the second 393216.
        // The min turns a target that is already met into a want of 0, where plain unsigned
        // subtraction would wrap to a huge number.
        back += readAtLeast(*t, ch, off + step / 2 - std::min(back.size(), off + step / 2), log);
    }
    // Collects the part that the half-step reads left behind.
    back += readAtLeast(*t, ch, data.size() - back.size(), log);
    EXPECT_TRUE(data == back);
    // 4 MiB in steps of 256 KiB is 16 re-keys, plus the exchange at connect time. The exact count
    // also shows that the server started none of its own.
    EXPECT_EQ(17u, t->keyExchangeCount());
}
