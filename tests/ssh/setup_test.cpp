// Connection set-up: the identification exchange against scripted python3
// servers (lines before the identification, an FTP greeting, SSH-1, lines
// too long), the KEXINIT lists offered to each server version, hostile
// first packets, and the roads to the server through SOCKS and HTTP
// proxies (danted, ssh -D, tinyproxy).
#include <gtest/gtest.h>
#include <signal.h>

#include <memory>
#include <string>

#include "../support/RecordingLog.h"
#include "ScriptedServer.h"
#include "SshPeer.h"
#include "net/SocketParams.h"
#include "net/_clsTcp.h"
#include "ssh/SshTransport.h"

using sshtest::clearPacket;
using sshtest::kexInitPayload;
using sshtest::ScriptedServer;
using sshtest::SshKeys;
using sshtest::SshServer;

namespace {

// Deleter for TransportPtr. The transport is reference counted, so letting go of it means giving
// up a reference through decRefCount, never a plain delete.
struct TransportRelease {
    void operator()(SshTransport* t) const { t->decRefCount(); }
};
using TransportPtr = std::unique_ptr<SshTransport, TransportRelease>;

// The returned pointer holds the reference from createNewSshTransport and drops it when it goes
// out of scope. The 3-second idle timeout bounds the wait on scripted servers that never finish a
// key exchange.
TransportPtr newTransport(int port) {
    TransportPtr t(SshTransport::createNewSshTransport());
    t->setHostnameUtf8("127.0.0.1");
    t->setPort(port);
    t->setIdleTimeoutMs(3000);
    // With the RSA preference off, the default host key list starts with ssh-ed25519. The expected
    // lists below and the ed25519 fingerprint check in connectThrough both depend on that order.
    t->setPreferRsaHostKeyAlgorithm(false);
    return t;
}

// Without settings the connection is direct. Settings passed in carry the proxy, and their connect
// timeout is overwritten with 5 seconds here, so a value the caller set before does not last.
bool connect(SshTransport& t, lvtest::RecordingLog& log, TcpSettings* settings = nullptr) {
    TcpSettings local;
    TcpSettings& tcp = settings ? *settings : local;
    tcp.put_ConnectTimeoutMs(5000);
    SocketParams sp(nullptr);
    return t.sshConnect(tcp, sp, log);
}

// One JSON string field of the scripted server's result.
std::string field(const std::string& json, const std::string& name) {
    const size_t at = json.find("\"" + name + "\": ");
    if (at == std::string::npos) return "";
    // Skips the two quotes, the colon and the space around the name: for "ident" that is 5 + 4 = 9
    // characters, which lands on the first character of the value.
    size_t p = at + name.size() + 4;
    // A JSON null comes back as the text "null", while a field that is absent gives an empty
    // string, so a test can tell the two apart.
    if (json.compare(p, 4, "null") == 0) return "null";
    // Bare values such as numbers run up to the next comma or closing brace and come back as text,
    // which is why callers compare with "2" and not 2.
    if (json[p] != '"') return json.substr(p, json.find_first_of(",}", p) - p);
    std::string out;
    // Copies up to the next quote without treating backslashes specially, so this suits only
    // values with no escaped characters.
    for (++p; p < json.size() && json[p] != '"'; ++p) out += json[p];
    return out;
}

// The n-th of the ten name-lists of the client's KEXINIT.
std::string kexList(const std::string& json, int n) {
    // The search text is 12 characters long, so p + 12 is just past the opening bracket and the
    // next quote opens list 0. When the field is null the bracket is missing, and the fixed text
    // returned makes a failed comparison explain itself.
    size_t p = json.find("\"kexinit\": [");
    if (p == std::string::npos) return "(no KEXINIT)";
    p = json.find('"', p + 12);
    // Each pass finds the closing quote of the current list, then the opening quote of the next.
    // For ["a", "b"] and n = 1, a single pass moves from the quote before a to the quote before b.
    // The index must stay within 0 to 9.
    for (int i = 0; i < n; ++i) p = json.find('"', json.find('"', p + 1) + 1);
    return json.substr(p + 1, json.find('"', p + 1) - p - 1);
}

// A valid SSH-2 identification line with its line ending. Cases put it after their odd lines, or
// send it alone, so that the part under test is the only thing the client can object to.
const std::string kIdent = "SSH-2.0-Scripted_1.0\r\n";

}  // namespace

// Each greeting either gets the client as far as sending its KEXINIT or is refused before that.
// The connect fails in both groups, so the server's record and the log tell them apart.
TEST(SshIdentification, LinesBeforeTheIdentification) {
    struct Case {
        const char* name;
        std::string greeting;
        bool endless;
        bool reachesKexInit;
        // Null only in rows with reachesKexInit set, since the error text is read only in the
        // other branch.
        const char* error;
    } cases[] = {
        {"two lines first", "Welcome\r\nto the server\r\n" + kIdent, false, true, nullptr},
        {"SSH-1.99 is SSH-2", "SSH-1.99-Old_Compatible\r\n", false, true, nullptr},
        {"FTP greeting", "220 FTP server ready\r\n", false, false,
         "You should instead use Lumvek.Ftp2 for FTP servers."},
        {"SSH-1.5", "SSH-1.5-Ancient\r\n", false, false, "The older SSH v1.* protocol is not supported."},
        {"a 300-byte line", std::string(300, 'z') + "\r\n" + kIdent, false, false, "longer than 255 bytes"},
        {"an endless line", "", true, false, "longer than 255 bytes"},
        {"too many lines",
         [] {
             // Sixty short lines followed by a valid identification: no line is too long and the
             // identification does come, so only the number of lines can cause the refusal.
             std::string s;
             for (int i = 0; i < 60; ++i) s += "line\r\n";
             return s + kIdent;
         }(),
         false, false, "Too many lines before"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedServer server(c.greeting, "", c.endless);
        ASSERT_NE(0, server.port());
        TransportPtr t = newTransport(server.port());
        lvtest::RecordingLog log;
        EXPECT_FALSE(connect(*t, log));  // the script never finishes a key exchange
        const std::string result = server.result();
        // Checked for refused greetings too: the client's own identification reaches the server
        // whatever the server sent.
        EXPECT_EQ("SSH-2.0-PuTTY_Release_0.70", field(result, "ident")) << result;
        if (c.reachesKexInit) {
            EXPECT_NE(std::string::npos, result.find("\"kexinit\": [")) << result << log.all();
            EXPECT_NE(std::string::npos, log.all().find("initialDataFromSshServer"));
        } else {
            // A null here shows that the client gave up on the greeting itself, before sending any
            // KEXINIT.
            EXPECT_NE(std::string::npos, result.find("\"kexinit\": null")) << result;
            EXPECT_TRUE(log.hasError(c.error)) << log.all();
        }
    }
    // An FTP server's greeting stays readable as the server version.
    ScriptedServer ftp("220 FTP server ready\r\n", "");
    TransportPtr t = newTransport(ftp.port());
    lvtest::RecordingLog log;
    EXPECT_FALSE(connect(*t, log));
    StringBuffer version;
    EXPECT_TRUE(t->getStringPropUtf8("ServerVersion ", version));
    // The stored version is the greeting line without its CR LF.
    EXPECT_STREQ("220 FTP server ready", version.getString());
    EXPECT_TRUE(log.hasError("You are trying to connect to an FTP server."));
}

// What we offer depends on the server's software; the lists are checked
// as the server received them.
TEST(SshNegotiation, OfferedListsFollowTheServerVersion) {
    const std::string kexDefault =
        "curve25519-sha256,curve25519-sha256@libssh.org,ecdh-sha2-nistp256,ecdh-sha2-nistp384,ecdh-sha2-nistp521,"
        "diffie-hellman-group14-sha256,diffie-hellman-group16-sha512,diffie-hellman-group18-sha512,"
        "diffie-hellman-group-exchange-sha256,diffie-hellman-group14-sha1,diffie-hellman-group1-sha1,"
        "diffie-hellman-group-exchange-sha1,kex-strict-c-v00@openssh.com,ext-info-c";
    // The default list less group1-sha1 and group-exchange-sha1. group14-sha1 stays, as the two
    // options in the Test_2.0 row name only the others.
    const std::string kexWithoutSha1Groups =
        "curve25519-sha256,curve25519-sha256@libssh.org,ecdh-sha2-nistp256,ecdh-sha2-nistp384,ecdh-sha2-nistp521,"
        "diffie-hellman-group14-sha256,diffie-hellman-group16-sha512,diffie-hellman-group18-sha512,"
        "diffie-hellman-group-exchange-sha256,diffie-hellman-group14-sha1,kex-strict-c-v00@openssh.com,ext-info-c";
    // Counter and GCM modes come before the CBC ones. The OpenSSH_4.1 row has the same names, but
    // with CBC and arcfour moved ahead of them, right after chacha20.
    const std::string ctrFirst =
        "chacha20-poly1305@openssh.com,aes128-ctr,aes256-ctr,aes192-ctr,aes256-gcm@openssh.com,aes128-gcm@openssh.com,"
        "aes128-cbc,aes256-cbc,aes192-cbc,twofish256-cbc,twofish128-cbc,blowfish-cbc,3des-cbc,arcfour128,arcfour256";
    const std::string macDefault =
        "hmac-sha1-etm@openssh.com,hmac-sha2-256-etm@openssh.com,hmac-sha2-512-etm@openssh.com,hmac-sha1,hmac-sha2-"
        "256,hmac-sha2-512,hmac-ripemd160,hmac-sha1-96,hmac-md5";
    // A row is the server's identification, the options set for the connection, and the exact
    // lists expected. An empty hostKeys means that list is not compared. Order matters in every
    // list, because in SSH the client's first name that the server also has wins.
    struct Case {
        const char* version;
        const char* options;
        std::string kex, hostKeys, ciphers, macs, compression;
    } cases[] = {
        {"SSH-2.0-Test_1.0", "", kexDefault,
         "ssh-ed25519,ecdsa-sha2-nistp256,ecdsa-sha2-nistp384,ecdsa-sha2-nistp521,rsa-sha2-512,rsa-sha2-256,ssh-rsa,"
         "ssh-dss",
         ctrFirst, macDefault, "none"},
        {"SSH-2.0-Test_2.0", "no-diffie-hellman-group1-sha1 no-diffie-hellman-group-exchange-sha1",
         kexWithoutSha1Groups, "", ctrFirst, macDefault, "none"},
        {"SSH-2.0-OpenSSH_4.1", "", kexDefault, "",
         "chacha20-poly1305@openssh.com,aes128-cbc,aes256-cbc,aes192-cbc,twofish256-cbc,twofish128-cbc,blowfish-cbc,"
         "3des-cbc,arcfour128,arcfour256,aes128-ctr,aes256-ctr,aes192-ctr,aes256-gcm@openssh.com,aes128-gcm@openssh.com",
         macDefault, "none"},
        {"SSH-2.0-Erlang/4.0", "",
         "curve25519-sha256@libssh.org,ecdh-sha2-nistp256,ecdh-sha2-nistp384,ecdh-sha2-nistp521,diffie-hellman-group14-"
         "sha1,diffie-hellman-group1-sha1,diffie-hellman-group-exchange-sha256,diffie-hellman-group-exchange-sha1,"
         "diffie-hellman-group14-sha256,",
         "", ctrFirst, macDefault, "none"},
        {"SSH-2.0-ISS_SSH_1", "", kexDefault, "",
         "aes256-ctr,aes256-cbc,chacha20-poly1305@openssh.com,aes128-ctr,aes192-ctr,aes128-cbc,aes192-cbc",
         "hmac-sha1-etm@openssh.com,hmac-sha2-256-etm@openssh.com,hmac-sha2-512-etm@openssh.com,hmac-sha2-256,hmac-"
         "sha2-512,hmac-sha1,hmac-ripemd160,hmac-sha1-96,hmac-md5",
         "none"},
        {"SSH-2.0-wodFTPD 2.1.4", "", kexDefault, "",
         "aes128-cbc,twofish128-cbc,blowfish-cbc,3des-cbc,arcfour128,arcfour256", macDefault, "none"},
        {"SSH-2.0-Unknown", "NoSshEtm", kexDefault, "", ctrFirst,
         "hmac-sha1,hmac-sha2-256,hmac-sha2-512,hmac-ripemd160,hmac-sha1-96,hmac-md5", "zlib,zlib@openssh.com,none"},
        {"SSH-2.0-FlowSsh", "PreferSshSha512", kexDefault,
         "rsa-sha2-512,rsa-sha2-256,ssh-ed25519,ecdsa-sha2-nistp256,ecdsa-sha2-nistp384,ecdsa-sha2-nistp521,ssh-rsa,"
         "ssh-dss",
         ctrFirst,
         "hmac-sha2-512-etm@openssh.com,hmac-sha1-etm@openssh.com,hmac-sha2-256-etm@openssh.com,hmac-sha1,hmac-sha2-"
         "256,hmac-sha2-512,hmac-ripemd160,hmac-sha1-96,hmac-md5",
         "none"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        ScriptedServer server(std::string(c.version) + "\r\n", "");
        TransportPtr t = newTransport(server.port());
        lvtest::RecordingLog log;
        // The options travel to the transport inside the log object, so they must be in place
        // before connect.
        log.m_uncommonOptions.append(c.options);
        EXPECT_FALSE(connect(*t, log));
        const std::string result = server.result();
        EXPECT_EQ(c.kex, kexList(result, 0));
        if (!c.hostKeys.empty()) {
            EXPECT_EQ(c.hostKeys, kexList(result, 1));
        }
        // Lists 2 and 3 are the ciphers from client to server and back, which must match. List 4
        // holds the client-to-server MACs, 6 the client-to-server compression and 8 the
        // client-to-server languages, which stay empty.
        EXPECT_EQ(c.ciphers, kexList(result, 2));
        EXPECT_EQ(c.ciphers, kexList(result, 3));
        EXPECT_EQ(c.macs, kexList(result, 4));
        EXPECT_EQ(c.compression, kexList(result, 6));
        EXPECT_EQ("", kexList(result, 8));
    }
    // A forced cipher list goes out as given, less "none".
    ScriptedServer server(kIdent, "");
    TransportPtr t = newTransport(server.port());
    // "none" stands both first and last, so the filter has to drop it at either end without
    // leaving a stray comma.
    t->setStringPropUtf8("ForceCipher", "none,aes128-ctr,none");
    lvtest::RecordingLog log;
    EXPECT_FALSE(connect(*t, log));
    EXPECT_EQ("aes128-ctr", kexList(server.result(), 2));
}

// Hostile first packets from the server: each is refused with a log entry
// and a DISCONNECT that names the reason.
TEST(SshHostilePackets, FirstPacketsAreRefusedWithDisconnect) {
    // Builds a raw packet start: the length as four big-endian bytes, then rest unchanged, with no
    // check that the two agree. 36865 is 0x9001 and becomes 00 00 90 01. The first byte of rest is
    // the padding length.
    auto lengthOnly = [](uint32_t len, const std::string& rest) {
        std::string p;
        for (int s = 24; s >= 0; s -= 8) p += char((len >> s) & 0xff);
        return p + rest;
    };
    std::string truncatedKexInit =
        kexInitPayload("curve25519-sha256", "ssh-ed25519", "aes128-ctr", "hmac-sha1", "none");
    // Cut off inside the name-lists. clearPacket then frames the shortened payload, so the packet
    // layer accepts it and the KEXINIT parser is what has to notice.
    truncatedKexInit.resize(60);
    // Before encryption, the length plus its own 4 bytes must be a multiple of 8: 0 gives 4 and 13
    // gives 17, both refused, while 12 gives 16 and gets as far as the padding checks. There 3 is
    // below the minimum of 4, and 12 plus the padding length byte needs 13 of the 12 bytes. 36865
    // is unaligned as well, yet must report an invalid length, so the size limit has to be tested
    // before the alignment.
    struct Case {
        const char* name;
        std::string bytes;
        const char* error;
        const char* reason;
    } cases[] = {
        {"length 0", lengthOnly(0, std::string(8, '\0')), "not a whole number of cipher blocks", "2"},
        {"length 36865", lengthOnly(36865, std::string(8, '\x04')), "Invalid packet length", "2"},
        {"length 2^31", lengthOnly(0x80000000u, std::string(8, '\x04')), "Invalid packet length", "2"},
        {"unaligned length", lengthOnly(13, "\x04" + std::string(12, 'x')), "not a whole number of cipher blocks", "2"},
        {"padding 3", lengthOnly(12, "\x03" + std::string(11, 'x')), "bad padding length", "2"},
        {"padding past the packet", lengthOnly(12, "\x0c" + std::string(11, 'x')), "bad padding length", "2"},
        {"KEXINIT missing lists", clearPacket(truncatedKexInit), "Error in KEXINIT message from server", "3"},
        {"no common cipher",
         clearPacket(kexInitPayload("curve25519-sha256", "ssh-ed25519", "rot13-cbc", "hmac-sha1", "none")),
         "Unable to agree upon client-to-server encryption algorithm.", "3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedServer server(kIdent, c.bytes);
        TransportPtr t = newTransport(server.port());
        lvtest::RecordingLog log;
        EXPECT_FALSE(connect(*t, log));
        EXPECT_TRUE(log.hasError(c.error)) << log.all();
        // Reason codes from RFC 4253: 2 is a protocol error, 3 a failed key exchange. The
        // malformed KEXINIT counts as the latter although its framing is sound.
        EXPECT_EQ(c.reason, field(server.result(), "disconnect")) << server.result();
    }
}

namespace {

void setSocks(TcpSettings& tcp, int version, int port, const char* user, const char* password) {
    tcp.put_SocksVersion(version);
    XString x;
    x.appendUtf8("127.0.0.1");
    tcp.put_SocksHostname(x);
    tcp.put_SocksPort(port);
    x.clear();
    x.appendUtf8(user);
    tcp.put_SocksUsername(x);
    x.clear();
    x.appendUtf8(password);
    tcp.put_SocksPassword(x);
}

}  // namespace

class SshProxyTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(SshKeys::get().ok()); }
    // Connects through the settings and checks that the far end is the
    // test's sshd (its host key) and that a login works.
    void connectThrough(TcpSettings& tcp) {
        // The transport is aimed at sshd's own port; the proxy is known only to the settings. A
        // failed ASSERT below leaves just this helper, so a caller that loops goes on to its next
        // round.
        TransportPtr t = newTransport(m_server.port());
        lvtest::RecordingLog log;
        ASSERT_TRUE(connect(*t, log, &tcp)) << log.all() << m_server.log();
        EXPECT_EQ(SshKeys::get().hostFingerprint("ed25519"), t->hostKeyFingerprint().getString());
        XString login, password;
        login.appendUtf8("lvtest");
        password.appendUtf8("lvpass");
        int status = -1;
        bool partial = false;
        SocketParams sp(nullptr);
        EXPECT_TRUE(t->sshAuthenticatePw(login, password, status, sp, log, partial)) << log.all();
    }
    // GoogleTest builds a new fixture for each test, so each one gets its own sshd, while the keys
    // are prepared once for the suite.
    SshServer m_server;
};

TEST_F(SshProxyTest, Socks5WithPasswordThroughDante) {
    sshtest::Dante dante;
    ASSERT_TRUE(dante.ok());
    TcpSettings tcp;
    setSocks(tcp, 5, dante.port(), "lvtest", "lvpass");
    connectThrough(tcp);
    // A wrong proxy password never reaches the server.
    TcpSettings bad;
    setSocks(bad, 5, dante.port(), "lvtest", "wrong");
    TransportPtr t = newTransport(m_server.port());
    lvtest::RecordingLog log;
    EXPECT_FALSE(connect(*t, log, &bad));
    // The proxy's refusal comes before any SSH traffic, so it shows up as a failed TCP connection
    // and not as a failed login.
    EXPECT_TRUE(log.hasError("Failed to establish initial TCP/IP connection")) << log.all();
}

TEST_F(SshProxyTest, Socks4And5ThroughSshDynamicForwarding) {
    const int socksPort = sshtest::freeLoopbackPort();
    // The exec replaces the shell, so the background process is ssh itself. BatchMode keeps it
    // from stopping at a prompt, and the null known-hosts file means no host key is remembered
    // between runs.
    BackgroundProcess ssh("exec ssh -N -D 127.0.0.1:" + std::to_string(socksPort) + " -p " +
                          std::to_string(m_server.port()) + " -i " + SshKeys::get().clientKey("ed25519") +
                          " -o StrictHostKeyChecking=no -o UserKnownHostsFile=/dev/null -o BatchMode=yes "
                          "lvtest@127.0.0.1");
    // ssh opens its dynamic forwarding port only after logging in, so a listener here also means
    // that the tunnel is ready for use.
    ASSERT_TRUE(sshtest::waitForListener(socksPort, 10000));
    for (int version : {4, 5}) {
        SCOPED_TRACE(version);
        TcpSettings tcp;
        // ssh's SOCKS listener takes versions 4 and 5 on the same port and asks for no login,
        // hence the empty user and password.
        setSocks(tcp, version, socksPort, "", "");
        connectThrough(tcp);
    }
}

TEST_F(SshProxyTest, HttpConnectThroughTinyproxy) {
    const int proxyPort = sshtest::freeLoopbackPort();
    // Declared before the proxy process, so it is destroyed after it and the configuration file
    // outlives tinyproxy.
    TempDir dir;
    // Nothing logged: tinyproxy syncs every line it writes, and under wine
    // its output is a file.
    dir.write("tp.conf", "Port " + std::to_string(proxyPort) +
                             "\nListen 127.0.0.1\nAllow 127.0.0.1\nTimeout 30\nLogLevel Critical\n");
    // -d keeps tinyproxy in the foreground, so it remains the process started here. Its
    // configuration has no ConnectPort line, which leaves CONNECT open to any port, including the
    // one sshd was given.
    BackgroundProcess proxy("exec tinyproxy -d -c " + dir.file("tp.conf"));
    ASSERT_TRUE(sshtest::waitForListener(proxyPort));
    TcpSettings tcp;
    tcp.setProxyHostnameAndPort(("127.0.0.1:" + std::to_string(proxyPort)).c_str());
    connectThrough(tcp);
}
