// The socket component through an SSH tunnel, driven through its C
// functions: sshd on loopback forwards to a python3 echo server and to
// openssl s_server (TLS inside the SSH channel); channels share one tunnel
// and close without taking it down; the SSH component lends its connection
// to socket components.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "../tls/TlsPeers.h"
#include "SshPeer.h"
#include "lumvek/C_LvByteData.h"
#include "lumvek/C_LvSocketU.h"
#include "lumvek/C_LvSshKeyU.h"
#include "lumvek/C_LvSshU.h"
#include "lumvek/C_LvString.h"

using sshtest::EchoServer;
using sshtest::SshKeys;
using sshtest::SshServer;

namespace {

std::u16string widen(const std::string& s) { return std::u16string(s.begin(), s.end()); }
const uint16_t* u16(const std::u16string& s) { return reinterpret_cast<const uint16_t*>(s.c_str()); }

std::string narrow(const uint16_t* p) {
    if (!p) return "(null)";
    std::string out;
    for (; *p; ++p) out.push_back(static_cast<char>(*p));
    return out;
}

struct Sock {
    explicit Sock(LvSocketU* handle = LvSocketU_CreateW()) : h(handle) {}
    ~Sock() {
        if (h) LvSocketU_DisposeW(h);
    }
    Sock(const Sock&) = delete;
    Sock& operator=(const Sock&) = delete;
    std::string log() const { return narrow(LvSocketU_lastErrorTextW(h)); }
    LvSocketU* h;
};

std::string receiveN(Sock& s, size_t n) {
    LvByteData* b = LvByteData_CreateA();
    std::string out;
    if (LvSocketU_ReceiveBytesNW(s.h, int(n), b))
        out.assign(reinterpret_cast<const char*>(LvByteData_getData(b)), LvByteData_getSize(b));
    LvByteData_DisposeA(b);
    return out;
}

bool sendRaw(Sock& s, const std::string& data) { return LvSocketU_SendBytes2W(s.h, data.data(), int(data.size())); }

// A tunnel socket logged in with the test account.
bool openTunnel(Sock& s, const SshServer& server) {
    return LvSocketU_SshOpenTunnelW(s.h, u16(u"127.0.0.1"), server.port()) &&
           LvSocketU_SshAuthenticatePwW(s.h, u16(u"lvtest"), u16(u"lvpass"));
}

}  // namespace

class SocketTunnelTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(SshKeys::get().ok());
        ASSERT_TRUE(m_server.up());
    }
    SshServer m_server;
};

TEST_F(SocketTunnelTest, ConnectThroughTheTunnelReachesTheEchoServer) {
    EchoServer echo;
    Sock s;
    ASSERT_TRUE(openTunnel(s, m_server)) << s.log();
    ASSERT_TRUE(LvSocketU_ConnectW(s.h, u16(u"127.0.0.1"), echo.port(), 0, 5000)) << s.log();
    std::string data(300000, '\0');
    for (size_t i = 0; i < data.size(); ++i) data[i] = char(i * 31 + (i >> 9));
    ASSERT_TRUE(sendRaw(s, data)) << s.log();
    EXPECT_TRUE(data == receiveN(s, data.size())) << s.log();
}

// The far end sends a little and closes: the text arrives, and the next
// read ends at once as on a closed TCP connection instead of waiting out
// the idle timeout.
TEST_F(SocketTunnelTest, FarEndCloseEndsReceiveString) {
    EchoServer bye("bye");
    Sock s;
    ASSERT_TRUE(openTunnel(s, m_server)) << s.log();
    LvSocketU_putMaxReadIdleMsW(s.h, 120000);
    ASSERT_TRUE(LvSocketU_ConnectW(s.h, u16(u"127.0.0.1"), bye.port(), 0, 5000)) << s.log();
    LvString* out = LvString_CreateA();
    std::string got;
    const auto start = std::chrono::steady_clock::now();
    bool ended = false;
    for (int reads = 0; reads < 5 && !ended; ++reads) {
        ended = !LvSocketU_ReceiveStringW(s.h, out);
        if (!ended) got += LvString_getStringUtf8(out);
    }
    const auto waited = std::chrono::steady_clock::now() - start;
    LvString_DisposeA(out);
    EXPECT_EQ("bye", got);
    EXPECT_TRUE(ended) << s.log();
    EXPECT_LT(waited, std::chrono::seconds(60)) << s.log();
}

TEST_F(SocketTunnelTest, WrongPasswordFailsAndLeavesNoLogin) {
    Sock s;
    ASSERT_TRUE(LvSocketU_SshOpenTunnelW(s.h, u16(u"127.0.0.1"), m_server.port())) << s.log();
    EXPECT_FALSE(LvSocketU_SshAuthenticatePwW(s.h, u16(u"lvtest"), u16(u"nope")));
    EXPECT_NE(s.log().find("Authentication failed or partial success. (1)"), std::string::npos) << s.log();
}

TEST_F(SocketTunnelTest, PublicKeyLoginWithTheSshKeyComponent) {
    EchoServer echo;
    Sock s;
    ASSERT_TRUE(LvSocketU_SshOpenTunnelW(s.h, u16(u"127.0.0.1"), m_server.port())) << s.log();
    LvSshKeyU* key = LvSshKeyU_CreateW();
    ASSERT_TRUE(LvSshKeyU_FromOpenSshPrivateKeyW(key, u16(widen(SshKeys::get().read("c_ecdsa")))));
    EXPECT_TRUE(LvSocketU_SshAuthenticatePkW(s.h, u16(u"lvtest"), key)) << s.log();
    LvSshKeyU_DisposeW(key);
    ASSERT_TRUE(LvSocketU_ConnectW(s.h, u16(u"127.0.0.1"), echo.port(), 0, 5000)) << s.log();
    ASSERT_TRUE(sendRaw(s, "ping"));
    EXPECT_EQ("ping", receiveN(s, 4));
}

// TLS runs inside the SSH channel: the handshake and the certificate check
// are the TLS engine's, the bytes travel as channel data.
TEST_F(SocketTunnelTest, TlsInsideTheChannel) {
    const tlstest::Pki& pki = tlstest::Pki::get();
    ASSERT_TRUE(pki.ok()) << pki.log();
    pki.trustCa();
    tlstest::Peer tlsServer("openssl s_server -accept 127.0.0.1:PORT -www -quiet -cert " + pki.file("srv.pem") +
                            " -key " + pki.file("srv.key"));
    Sock s;
    ASSERT_TRUE(openTunnel(s, m_server)) << s.log();
    ASSERT_TRUE(LvSocketU_ConnectW(s.h, u16(u"localhost"), tlsServer.port(), 1, 5000)) << s.log();
    ASSERT_TRUE(LvSocketU_SendStringW(s.h, u16(u"GET / HTTP/1.0\r\n\r\n"))) << s.log();
    LvString* out = LvString_CreateA();
    ASSERT_TRUE(LvSocketU_ReceiveUntilMatchW(s.h, u16(u"Ciphers supported"), out)) << s.log();
    const std::string page = LvString_getStringUtf8(out);
    LvString_DisposeA(out);
    EXPECT_NE(page.find("HTTP/1.0 200 ok"), std::string::npos) << page;
}

// Two channels of one tunnel at once; closing one leaves the other and the
// tunnel working.
TEST_F(SocketTunnelTest, ChannelsShareTheTunnelAndCloseAlone) {
    EchoServer echo;
    Sock tunnel;
    ASSERT_TRUE(openTunnel(tunnel, m_server)) << tunnel.log();
    Sock a(LvSocketU_SshOpenChannelW(tunnel.h, u16(u"127.0.0.1"), echo.port(), 0, 5000));
    ASSERT_TRUE(a.h) << tunnel.log();
    Sock b(LvSocketU_SshOpenChannelW(tunnel.h, u16(u"127.0.0.1"), echo.port(), 0, 5000));
    ASSERT_TRUE(b.h) << tunnel.log();
    ASSERT_TRUE(sendRaw(a, "alpha"));
    ASSERT_TRUE(sendRaw(b, "beta"));
    EXPECT_EQ("beta", receiveN(b, 4));
    EXPECT_EQ("alpha", receiveN(a, 5));
    EXPECT_TRUE(LvSocketU_CloseW(a.h, 2000)) << a.log();
    ASSERT_TRUE(sendRaw(b, "still")) << b.log();
    EXPECT_EQ("still", receiveN(b, 5));
    // A new channel on the same tunnel after the close.
    Sock c(LvSocketU_SshOpenChannelW(tunnel.h, u16(u"127.0.0.1"), echo.port(), 0, 5000));
    ASSERT_TRUE(c.h) << tunnel.log();
    ASSERT_TRUE(sendRaw(c, "again"));
    EXPECT_EQ("again", receiveN(c, 5));
    EXPECT_TRUE(LvSocketU_SshCloseTunnelW(tunnel.h)) << tunnel.log();
    EXPECT_FALSE(sendRaw(c, "gone"));
}

TEST_F(SocketTunnelTest, WithoutATunnelTheCallsSayWhy) {
    Sock s;
    EXPECT_FALSE(LvSocketU_SshAuthenticatePwW(s.h, u16(u"lvtest"), u16(u"lvpass")));
    EXPECT_NE(s.log().find("No connection is established"), std::string::npos) << s.log();
    EXPECT_EQ(nullptr, LvSocketU_SshOpenChannelW(s.h, u16(u"127.0.0.1"), 1, 0, 1000));
    EXPECT_NE(s.log().find("No SSH tunnel for creating a new channel."), std::string::npos) << s.log();
}

struct Ssh {
    Ssh() : h(LvSshU_CreateW()) {}
    ~Ssh() { LvSshU_DisposeW(h); }
    Ssh(const Ssh&) = delete;
    Ssh& operator=(const Ssh&) = delete;
    std::string log() const { return narrow(LvSshU_lastErrorTextW(h)); }
    LvSshU* h;
};

TEST_F(SocketTunnelTest, SshComponentConnectsAndShowsTheHostKey) {
    Ssh ssh;
    EXPECT_FALSE(LvSshU_getIsConnectedW(ssh.h));
    EXPECT_EQ("", narrow(LvSshU_hostKeyFingerprintW(ssh.h)));
    ASSERT_TRUE(LvSshU_ConnectW(ssh.h, u16(u"127.0.0.1"), m_server.port())) << ssh.log();
    EXPECT_TRUE(LvSshU_getIsConnectedW(ssh.h));
    // The MD5 text: key type, size and the digest's hex pairs; RSA host
    // keys are asked for first unless HostKeyAlg says otherwise.
    EXPECT_EQ("ssh-rsa 2048 " + SshKeys::get().hostFingerprint("rsa", "md5").substr(4),
              narrow(LvSshU_hostKeyFingerprintW(ssh.h)));
    EXPECT_FALSE(LvSshU_AuthenticatePwW(ssh.h, u16(u"lvtest"), u16(u"bad")));
    EXPECT_TRUE(LvSshU_AuthenticatePwW(ssh.h, u16(u"lvtest"), u16(u"lvpass"))) << ssh.log();
    LvSshU_DisconnectW(ssh.h);
    EXPECT_FALSE(LvSshU_getIsConnectedW(ssh.h));
}

// Two socket components borrow one SSH connection; each connect is a
// channel of it, and the connection outlives a closed channel.
TEST_F(SocketTunnelTest, UseSshSharesOneConnectionBetweenSockets) {
    EchoServer echo;
    Ssh ssh;
    LvSshKeyU* key = LvSshKeyU_CreateW();
    ASSERT_TRUE(LvSshKeyU_FromOpenSshPrivateKeyW(key, u16(widen(SshKeys::get().read("c_ed25519")))));
    ASSERT_TRUE(LvSshU_ConnectW(ssh.h, u16(u"127.0.0.1"), m_server.port())) << ssh.log();
    ASSERT_TRUE(LvSshU_AuthenticatePkW(ssh.h, u16(u"lvtest"), key)) << ssh.log();
    LvSshKeyU_DisposeW(key);
    EXPECT_TRUE(LvSshU_getStderrToStdoutW(ssh.h));
    Sock a, b;
    ASSERT_TRUE(LvSocketU_UseSshW(a.h, ssh.h)) << a.log();
    ASSERT_TRUE(LvSocketU_UseSshW(b.h, ssh.h)) << b.log();
    EXPECT_FALSE(LvSshU_getStderrToStdoutW(ssh.h));
    ASSERT_TRUE(LvSocketU_ConnectW(a.h, u16(u"127.0.0.1"), echo.port(), 0, 5000)) << a.log();
    ASSERT_TRUE(LvSocketU_ConnectW(b.h, u16(u"127.0.0.1"), echo.port(), 0, 5000)) << b.log();
    ASSERT_TRUE(sendRaw(a, "from a"));
    ASSERT_TRUE(sendRaw(b, "from b"));
    EXPECT_EQ("from b", receiveN(b, 6));
    EXPECT_EQ("from a", receiveN(a, 6));
    EXPECT_TRUE(LvSocketU_CloseW(a.h, 2000));
    EXPECT_TRUE(LvSshU_getIsConnectedW(ssh.h));
    ASSERT_TRUE(sendRaw(b, "b goes on"));
    EXPECT_EQ("b goes on", receiveN(b, 9));
    LvSshU_DisconnectW(ssh.h);
    EXPECT_FALSE(sendRaw(b, "after"));
}

TEST_F(SocketTunnelTest, UseSshNeedsAConnectedSshComponent) {
    Ssh ssh;
    Sock s;
    EXPECT_FALSE(LvSocketU_UseSshW(s.h, ssh.h));
    EXPECT_NE(s.log().find("No SSH transport exists"), std::string::npos) << s.log();
}
