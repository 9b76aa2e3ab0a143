// A TLS listener serves its clients while one of them stalls in the middle
// of its ClientHello: the handshakes run side by side, and the staller is
// cut off by a deadline of its own. The clients are python3's ssl module.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "../support/Utf16Text.h"
#include "TlsPeers.h"
#include "lumvek/C_LvCertU.h"
#include "lumvek/C_LvSocketU.h"
#include "lumvek/C_LvString.h"
#include "tls/SChannelLumvek.h"

using namespace tlstest;
using lvtest::U16;
using lvtest::utf8;

namespace {

struct Sock {
    explicit Sock(LvSocketU* handle = LvSocketU_CreateW()) : h(handle) {}
    ~Sock() { LvSocketU_DisposeW(h); }
    Sock(const Sock&) = delete;
    Sock& operator=(const Sock&) = delete;
    std::string log() const { return utf8(LvSocketU_lastErrorTextW(h)); }
    LvSocketU* h;
};

// Accepts until stopped, answering each client "pong" and closing.
class PongServer {
public:
    explicit PongServer(Sock& listener) : m_listener(listener) {
        m_thread = std::thread([this] {
            while (!m_stop) {
                Sock conn(LvSocketU_AcceptNextConnectionW(m_listener.h, 200));
                if (!conn.h) continue;
                ++m_served;
                LvSocketU_SendStringW(conn.h, U16("pong\r\n"));
                LvSocketU_CloseW(conn.h, 1000);
            }
        });
    }
    ~PongServer() {
        m_stop = true;
        m_thread.join();
    }
    int served() const { return m_served; }

private:
    Sock& m_listener;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_served{0};
    std::thread m_thread;
};

// The first 60 bytes of a ClientHello record that announces 200: the
// server must wait for the rest, which never comes.
int startStaller(int port) {
    const int fd = connectLoopback(port);
    std::string part = fromHex("16030100c8010000c40303");
    part.resize(60, '\x11');
    if (fd >= 0 && write(fd, part.data(), part.size()) != ssize_t(part.size())) {
        close(fd);
        return -1;
    }
    return fd;
}

// python3 clients one after another; each line: milliseconds from the
// connect to the pong, or "fail".
std::vector<std::string> runClients(int port, int count, const TempDir& dir) {
    const std::string script =
        "import socket, ssl, sys, time\n"
        "ctx = ssl.create_default_context(cafile=sys.argv[1])\n"
        "for i in range(int(sys.argv[3])):\n"
        "    t = time.monotonic()\n"
        "    try:\n"
        "        with socket.create_connection(('127.0.0.1', int(sys.argv[2])), timeout=20) as raw:\n"
        "            with ctx.wrap_socket(raw, server_hostname='localhost') as s:\n"
        "                got = b''\n"
        "                while not got.endswith(b'\\r\\n'):\n"
        "                    part = s.recv(100)\n"
        "                    if not part: break\n"
        "                    got += part\n"
        "        print(int((time.monotonic() - t) * 1000) if got == b'pong\\r\\n' else 'fail', flush=True)\n"
        "    except Exception as e:\n"
        "        print('fail', e, flush=True)\n";
    const std::string path = dir.file("clients.py");
    runTool("cat > '" + path + "' <<'EOF'\n" + script + "EOF");
    const ToolResult r = runTool("/usr/bin/python3 '" + path + "' '" + Pki::get().file("ca.pem") + "' " +
                                 std::to_string(port) + " " + std::to_string(count) + " 2>&1");
    std::vector<std::string> lines;
    std::istringstream in(r.out);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

class TlsAcceptThreads : public ::testing::Test {
protected:
    static void SetUpTestSuite() { SChannelLumvek::registerFactory(); }
    void SetUp() override { ASSERT_TRUE(Pki::get().ok()) << Pki::get().log(); }
    bool listen(Sock& listener) {
        LvCertU* cert = LvCertU_CreateW();
        const bool ok = LvCertU_LoadPfxFileW(cert, U16(Pki::get().file("srv.pfx")), U16("pw")) &&
                        LvSocketU_InitSslServerW(listener.h, cert) && LvSocketU_BindAndListenW(listener.h, 0, 64);
        LvCertU_DisposeW(cert);
        return ok;
    }
    TempDir m_dir;
};

}  // namespace

TEST_F(TlsAcceptThreads, AStalledClientHoldsUpNoOther) {
    Sock listener;
    ASSERT_TRUE(listen(listener)) << listener.log();
    const int port = LvSocketU_getListenPortW(listener.h);
    const int staller = startStaller(port);
    ASSERT_GE(staller, 0);
    std::vector<std::string> times;
    {
        PongServer server(listener);
        times = runClients(port, 50, m_dir);
        EXPECT_EQ(server.served(), 50);
    }
    close(staller);
    ASSERT_EQ(times.size(), 50u);
    for (size_t i = 0; i < times.size(); ++i) {
        SCOPED_TRACE("client " + std::to_string(i));
        ASSERT_NE(times[i].rfind("fail", 0), 0u) << times[i] << listener.log();
        // Behind the staller a client would wait out its 30 s handshake
        // deadline; a loaded machine answers in well under a second.
        EXPECT_LT(std::stoi(times[i]), 10000);
    }
}

TEST_F(TlsAcceptThreads, ReportsAFailedHandshakeAndGoesOn) {
    // A client whose first record is a fatal alert fails its own
    // handshake: that accept fails with the handshake's reason, and the
    // next one serves.
    Sock listener;
    ASSERT_TRUE(listen(listener)) << listener.log();
    const int port = LvSocketU_getListenPortW(listener.h);
    const int bad = connectLoopback(port);
    ASSERT_GE(bad, 0);
    const std::string junk = fromHex("15030100020228");
    ASSERT_EQ(write(bad, junk.data(), junk.size()), ssize_t(junk.size()));
    Sock none(LvSocketU_AcceptNextConnectionW(listener.h, 5000));
    EXPECT_EQ(none.h, nullptr);
    EXPECT_NE(LvSocketU_getAcceptFailReasonW(listener.h), 0);
    EXPECT_NE(LvSocketU_getAcceptFailReasonW(listener.h), 5) << "a timeout, not the handshake's failure";
    EXPECT_NE(listener.log().find("The TLS handshake of an accepted connection failed."), std::string::npos)
        << listener.log();
    close(bad);
    std::vector<std::string> times;
    {
        PongServer server(listener);
        times = runClients(port, 1, m_dir);
    }
    ASSERT_EQ(times.size(), 1u);
    EXPECT_NE(times[0].rfind("fail", 0), 0u) << times[0];
}
