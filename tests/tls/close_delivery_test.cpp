// A close must not lose the end of what was sent: uploads, each ended by
// Close, counted byte for byte at the peer: 10 MiB to openssl s_server from
// our client (TLS 1.3, whose session tickets stay unread, and TLS 1.2), and
// 2 MiB to gnutls-cli from our server. LV_TLS_CLOSE_UPLOADS sets the number
// of each (3 by default).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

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

constexpr size_t kUpload = 10u << 20;
// gnutls-cli reads at about 0.5 MiB/s: its downloads are smaller, and
// the peer still lags far behind when the close comes.
constexpr size_t kDownload = 2u << 20;
// Waits that a loaded machine can stretch far beyond their usual second: a
// close waits for the slow reader to take the last bytes.
constexpr int kWaitMs = 60000;

int uploads() {
    const char* n = getenv("LV_TLS_CLOSE_UPLOADS");
    return n && atoi(n) > 0 ? atoi(n) : 3;
}

long long fileSize(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? (long long)st.st_size : -1;
}

// Waits until the file has want bytes or stops growing for 5 s.
long long settledSize(const std::string& path, long long want) {
    long long last = -2;
    auto still = std::chrono::steady_clock::now();
    for (;;) {
        const long long n = fileSize(path);
        if (n == want) return n;
        const auto now = std::chrono::steady_clock::now();
        if (n != last) {
            last = n;
            still = now;
        } else if (now - still > std::chrono::seconds(5)) {
            return n;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

struct Sock {
    explicit Sock(LvSocketU* handle = LvSocketU_CreateW()) : h(handle) {}
    ~Sock() { LvSocketU_DisposeW(h); }
    Sock(const Sock&) = delete;
    Sock& operator=(const Sock&) = delete;
    std::string log() const { return utf8(LvSocketU_lastErrorTextW(h)); }
    LvSocketU* h;
};

// Sends size bytes in 1 MiB calls.
bool sendAll(Sock& s, const std::string& chunk, size_t size) {
    for (size_t sent = 0; sent < size; sent += chunk.size())
        if (!LvSocketU_SendBytes2W(s.h, chunk.data(), int(chunk.size()))) return false;
    return true;
}

std::string chunkOf(char fill) { return std::string(1u << 20, fill); }

class CloseDelivery : public ::testing::Test {
protected:
    static void SetUpTestSuite() { SChannelLumvek::registerFactory(); }
    void SetUp() override {
        ASSERT_TRUE(Pki::get().ok()) << Pki::get().log();
        Pki::get().trustCa();
    }
    TempDir m_dir;
};

}  // namespace

TEST_F(CloseDelivery, UploadsToOpenSslArriveWhole) {
    const Pki& p = Pki::get();
    const std::string out = m_dir.file("received");
    // The server reads its connections one after another into one file;
    // its stdin stays open, or it would end the connection.
    Peer server(
        "unshare --fork --pid --kill-child sh -c 'sleep 600 | openssl s_server -quiet -accept "
        "127.0.0.1:PORT -cert " +
        p.file("srv.pem") + " -key " + p.file("srv.key") + " > " + out + " 2>" + m_dir.file("err") + "'");
    const int n = uploads();
    for (const char* version : {"TLS 1.3", "TLS 1.2"}) {
        for (int i = 0; i < n; ++i) {
            SCOPED_TRACE(std::string(version) + " upload " + std::to_string(i));
            Sock s;
            LvSocketU_putSslProtocolW(s.h, U16(version));
            ASSERT_TRUE(LvSocketU_ConnectW(s.h, U16("localhost"), server.port(), 1, kWaitMs)) << s.log();
            ASSERT_TRUE(sendAll(s, chunkOf(char('a' + i % 26)), kUpload)) << s.log();
            EXPECT_TRUE(LvSocketU_CloseW(s.h, kWaitMs)) << s.log();
        }
    }
    const long long want = (long long)(2 * n) * (long long)kUpload;
    EXPECT_EQ(settledSize(out, want), want) << m_dir.read("err");
}

TEST_F(CloseDelivery, DownloadsByGnuTlsArriveWhole) {
    const Pki& p = Pki::get();
    Sock listener;
    LvCertU* cert = LvCertU_CreateW();
    ASSERT_TRUE(LvCertU_LoadPfxFileW(cert, U16(p.file("srv.pfx")), U16("pw")));
    ASSERT_TRUE(LvSocketU_InitSslServerW(listener.h, cert)) << listener.log();
    LvCertU_DisposeW(cert);
    ASSERT_TRUE(LvSocketU_BindAndListenW(listener.h, 0, 4)) << listener.log();
    const int port = LvSocketU_getListenPortW(listener.h);
    for (int i = 0; i < uploads(); ++i) {
        SCOPED_TRACE("download " + std::to_string(i));
        const std::string out = m_dir.file("got" + std::to_string(i));
        // gnutls-cli writes what it receives to stdout and its own messages
        // to the log file; its stdin stays open until the server closes.
        Peer client("unshare --fork --pid --kill-child sh -c 'sleep 600 | gnutls-cli --x509cafile " + p.file("ca.pem") +
                        " --logfile " + m_dir.file("cli.log") + " -p " + std::to_string(port) + " localhost > " + out +
                        "'",
                    false);
        Sock conn(LvSocketU_AcceptNextConnectionW(listener.h, kWaitMs));
        ASSERT_NE(conn.h, nullptr) << listener.log();
        ASSERT_TRUE(sendAll(conn, chunkOf(char('A' + i % 26)), kDownload)) << conn.log();
        EXPECT_TRUE(LvSocketU_CloseW(conn.h, kWaitMs)) << conn.log();
        EXPECT_EQ(settledSize(out, (long long)kDownload), (long long)kDownload) << m_dir.read("cli.log");
    }
}
