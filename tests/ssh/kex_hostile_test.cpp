// Key exchanges against a scripted server: Diffie-Hellman values outside
// 1 < f < p-1, a group-exchange group that is too small or has g = 1, an
// ECDH point off the curve and an X25519 key of small order each fail with
// a log entry and a DISCONNECT to the server; and the group-exchange
// request the client sends, in both forms.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "../support/RecordingLog.h"
#include "ScriptedServer.h"
#include "net/SocketParams.h"
#include "net/_clsTcp.h"
#include "pubkey/LumvekDh.h"
#include "ssh/SshTransport.h"

using sshtest::clearPacket;
using sshtest::kexInitPayload;
using sshtest::ScriptedServer;
using sshtest::sshString;

namespace {

// An mpint of the big-endian magnitude given in hex.
std::string mpint(const std::string& hex) {
    std::string bytes = fromHex(hex.size() % 2 ? "0" + hex : hex);
    while (!bytes.empty() && bytes[0] == '\0') bytes.erase(0, 1);
    if (!bytes.empty() && (static_cast<unsigned char>(bytes[0]) & 0x80)) bytes.insert(0, 1, '\0');
    return sshString(bytes);
}

// p - 1 and p + 0 of a hex magnitude whose last digit is odd.
std::string minusOne(std::string hex) {
    hex.back() = "0123456789ABCDEF"[std::string("0123456789ABCDEF").find(char(toupper(hex.back()))) - 1];
    return hex;
}

std::string serverKexInit(const std::string& kex, const std::string& cipher = "aes128-ctr") {
    return clearPacket(kexInitPayload(kex, "ssh-ed25519", cipher, "hmac-sha2-256", "none"));
}

using TransportPtr = std::unique_ptr<SshTransport, void (*)(SshTransport*)>;

// A failed connect to the scripted server; its result.
std::string failedConnect(ScriptedServer& server, lvtest::RecordingLog& log, bool oldGexRequest = false) {
    TransportPtr t(SshTransport::createNewSshTransport(), [](SshTransport* x) { x->decRefCount(); });
    t->setHostnameUtf8("127.0.0.1");
    t->setPort(server.port());
    t->setIdleTimeoutMs(3000);
    t->setUseOldGexRequest(oldGexRequest);
    TcpSettings tcp;
    SocketParams sp(nullptr);
    EXPECT_FALSE(t->sshConnect(tcp, sp, log));
    return server.result();
}

std::string reply(unsigned char type, const std::string& serverPublic) {
    return clearPacket(std::string(1, char(type)) + sshString("host key blob") + serverPublic +
                       sshString(sshString("ssh-ed25519") + sshString(std::string(64, 's'))));
}

}  // namespace

TEST(SshHostileKex, RefusedWithDisconnect) {
    const std::string p14 = LumvekDh::oakleyPrimeHex(14);
    const std::string p2 = LumvekDh::oakleyPrimeHex(2);
    const std::string dh = serverKexInit("diffie-hellman-group14-sha256");
    const std::string gex = serverKexInit("diffie-hellman-group-exchange-sha256");
    struct Case {
        const char* name;
        std::string after;
        const char* error;
        const char* reason;
    } cases[] = {
        {"f = 0", dh + reply(31, mpint("00")), "out of range", "2"},
        {"f = 1", dh + reply(31, mpint("01")), "out of range", "2"},
        {"f = p - 1", dh + reply(31, mpint(minusOne(p14))), "out of range", "2"},
        {"f = p", dh + reply(31, mpint(p14)), "out of range", "2"},
        {"a 1024-bit group", gex + clearPacket("\x1f" + mpint(p2) + mpint("02")), "not asked for", "3"},
        {"g = 1", gex + clearPacket("\x1f" + mpint(p14) + mpint("01")), "Invalid Diffie-Hellman group parameters", "3"},
        {"ECDH point off the curve",
         serverKexInit("ecdh-sha2-nistp256") + reply(31, sshString("\x04" + std::string(64, '\x01'))),
         "Invalid ECDH public key from the server.", "2"},
        {"X25519 key of small order", serverKexInit("curve25519-sha256") + reply(31, sshString(std::string(32, '\0'))),
         "X25519 shared secret is all zeros", "2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedServer server("SSH-2.0-Scripted_1.0\r\n", c.after);
        lvtest::RecordingLog log;
        const std::string result = failedConnect(server, log);
        EXPECT_TRUE(log.hasError(c.error)) << log.all();
        EXPECT_NE(std::string::npos, result.find("\"disconnect\": " + std::string(c.reason))) << result;
    }
}

// The group a group exchange asks for follows the cipher and the hash
// (never below 2048 bits, as smaller groups are refused), in the new
// request (min, n, max) or the old one (n alone). The server then offers a
// 1024-bit group, which is refused.
TEST(SshHostileKex, GroupExchangeRequests) {
    const std::string p2 = LumvekDh::oakleyPrimeHex(2);
    struct Case {
        const char* kex;
        const char* cipher;
        bool old;
        const char* request;  // the payload in hex
    } cases[] = {
        {"diffie-hellman-group-exchange-sha256", "aes256-ctr", false, "22000004000000100000002000"},
        {"diffie-hellman-group-exchange-sha256", "aes128-ctr", false, "22000004000000080000002000"},
        {"diffie-hellman-group-exchange-sha1", "aes256-ctr", false, "22000004000000080000002000"},
        {"diffie-hellman-group-exchange-sha256", "aes256-ctr", true, "1e00001000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.kex) + " " + c.cipher + (c.old ? " old" : ""));
        ScriptedServer server("SSH-2.0-Scripted_1.0\r\n",
                              serverKexInit(c.kex, c.cipher) + clearPacket("\x1f" + mpint(p2) + mpint("02")));
        lvtest::RecordingLog log;
        const std::string result = failedConnect(server, log, c.old);
        EXPECT_NE(std::string::npos, result.find("\"payloads\": [\"" + std::string(c.request) + "\"")) << result;
        EXPECT_NE(std::string::npos, result.find("\"disconnect\": 3")) << result;
    }
}
