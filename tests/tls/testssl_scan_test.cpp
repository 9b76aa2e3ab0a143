// Our server scanned by testssl.sh on loopback: protocols, cipher
// categories and the usual weaknesses, read back from its JSON findings.
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <thread>

#include "../support/RecordingLog.h"
#include "TlsPeers.h"
#include "keys/PublicKey.h"
#include "tls/SChannelLumvek.h"
#include "tls/TlsServerHandshake.h"

using namespace tlstest;

namespace {

// Serves connections one after another on 127.0.0.1 until destroyed: each
// gets the handshake and, when that succeeds, a short reply to its request.
class ServingLoop {
public:
    explicit ServingLoop(const std::string& cert) {
        m_config.m_chain.push_back(Pki::get().bytes(cert + ".der"));
        LogNull quiet;
        m_key.loadAnyDer(Pki::get().bytes(cert + ".key.der"), quiet);
        m_config.m_key = &m_key;
        m_fd = listenLoopback(16, m_port);
        m_thread = std::thread([this] {
            while (!m_stop) serveOne();
        });
    }
    ~ServingLoop() {
        m_stop = true;
        shutdown(m_fd, SHUT_RDWR);
        close(m_fd);
        m_thread.join();
    }
    int port() const { return m_port; }
    std::atomic<int> m_handshakes{0};

private:
    void serveOne() {
        pollfd p{m_fd, POLLIN, 0};
        if (poll(&p, 1, 200) != 1) return;
        const int fd = accept(m_fd, nullptr, nullptr);
        if (fd < 0) return;
        LumvekSocket accepted(fd, AF_INET);
        accepted.setNonBlocking();
        SChannelLumvek channel;
        SocketParams sp(nullptr);
        TlsSettings settings;
        LogNull log;
        if (!channel.acceptTls(accepted, m_config, settings, settings, 3000, sp, log)) return;
        ++m_handshakes;
        DataBuffer got;
        for (int i = 0;
             i < 8 && std::string((const char*)got.getData2(), got.getSize()).find("\r\n\r\n") == std::string::npos;
             ++i)
            if (!channel.receiveBytes(got, 2000, sp, log)) break;
        const char* reply = "HTTP/1.0 200 OK\r\nContent-Length: 5\r\n\r\nhello";
        unsigned sent = 0;
        channel.sendBytes((const unsigned char*)reply, unsigned(strlen(reply)), 2000, sent, log, sp);
        channel.closeChannel(true, false, 300, log);
    }

    TlsServerConfig m_config;
    _lvPublicKey m_key;
    int m_fd = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// id -> finding, from testssl's flat JSON (one object per finding).
std::map<std::string, std::string> findings(const std::string& jsonFile) {
    const std::string table = runTool(
                                  "/usr/bin/python3 -c 'import json,sys\n"
                                  "for f in json.load(open(sys.argv[1])): print(f[\"id\"] + \"\\t\" + "
                                  "f[\"finding\"])' " +
                                  jsonFile)
                                  .out;
    std::map<std::string, std::string> out;
    size_t at = 0;
    while (at < table.size()) {
        const size_t end = table.find('\n', at);
        const std::string line = table.substr(at, end - at);
        const size_t tab = line.find('\t');
        if (tab != std::string::npos) out[line.substr(0, tab)] = line.substr(tab + 1);
        if (end == std::string::npos) break;
        at = end + 1;
    }
    return out;
}

}  // namespace

TEST(TestSslScan, FindsNoWeakProtocolsCiphersOrRenegotiation) {
    if (runTool("command -v testssl").status != 0) GTEST_SKIP() << "testssl.sh is not installed";
    ASSERT_TRUE(Pki::get().ok()) << Pki::get().log();
    SChannelLumvek::registerFactory();
    for (const char* cert : {"srv", "ec"}) {
        SCOPED_TRACE(cert);
        ServingLoop server(cert);
        TempDir dir;
        const std::string json = dir.file("scan.json");
        // Protocols, cipher categories, and the checks that apply to a
        // server with no SSL, RC4, export or 64-bit-block suites. The scan
        // takes about a minute; a loaded machine can stretch it many times.
        const ToolResult r = runTool(
            "timeout 900 testssl --quiet --color 0 --warnings off --sneaky "
            "--connect-timeout 30 --openssl-timeout 30 --jsonfile " +
            json + " -p -s -R -O -Z -4 -F -J -W -C -H -I 127.0.0.1:" + std::to_string(server.port()) + " 2>&1");
        const auto f = findings(json);
        ASSERT_FALSE(f.empty()) << r.out;
        const std::string all = r.out;
        struct Expect {
            const char* id;
            const char* finding;  // the finding starts with it
        } expected[] = {
            {"SSLv2", "not offered"},
            {"SSLv3", "not offered"},
            {"TLS1", "not offered"},
            {"TLS1_1", "not offered"},
            {"TLS1_2", "offered"},
            {"cipherlist_NULL", "not offered"},
            {"cipherlist_aNULL", "not offered"},
            {"cipherlist_EXPORT", "not offered"},
            {"cipherlist_LOW", "not offered"},
            {"cipherlist_3DES_IDEA", "not offered"},
            // Client-started renegotiation is answered (securely), which the
            // scan files as a denial-of-service threat: not asserted.
            {"secure_renego", "supported"},
            {"POODLE_SSL", "not vulnerable"},
            {"RC4", "not vulnerable"},
            {"FREAK", "not vulnerable"},
            {"LOGJAM", "not vulnerable"},
            {"SWEET32", "not vulnerable"},
            {"CRIME_TLS", "not vulnerable"},
            {"heartbleed", "not vulnerable"},
            {"CCS", "not vulnerable"},
        };
        for (const Expect& e : expected) {
            SCOPED_TRACE(e.id);
            const auto it = f.find(e.id);
            ASSERT_NE(it, f.end()) << all;
            EXPECT_EQ(it->second.rfind(e.finding, 0), 0u) << it->second;
        }
        EXPECT_GT(server.m_handshakes.load(), 0);
    }
}
