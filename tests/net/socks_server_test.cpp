// Our SOCKS server in front of a python3 HTTP server, driven by real
// clients: curl (socks5h, socks4) and PySocks.
#include <gtest/gtest.h>
#include <poll.h>

#include <atomic>
#include <string>
#include <thread>

#include "../support/RecordingLog.h"
#include "NetPeer.h"
#include "core/XString.h"
#include "net/Socket2.h"
#include "net/SocketParams.h"
#include "net/SocksProxyServer.h"
#include "net/_clsTcp.h"
#include "core/LogBase.h"

namespace {

// Copies bytes both ways until either side ends.
void relay(Socket2& a, Socket2& b) {
    const int fa = a.tcpSocket().getSocketHandle();
    const int fb = b.tcpSocket().getSocketHandle();
    char buf[16384];
    for (int idle = 0; idle < 100;) {
        pollfd p[2] = {{fa, POLLIN, 0}, {fb, POLLIN, 0}};
        if (poll(p, 2, 50) <= 0) {
            ++idle;
            continue;
        }
        for (int i = 0; i < 2; ++i) {
            if (!p[i].revents) continue;
            const ssize_t n = recv(p[i].fd, buf, sizeof(buf), 0);
            if (n <= 0) return;
            if (send(p[1 - i].fd, buf, (size_t)n, MSG_NOSIGNAL) != n) return;
        }
    }
}

// Serves connections one by one: handshake, credential check, connect to
// the destination, final reply, relay.
class OurSocksServer {
public:
    OurSocksServer(bool requirePassword) : m_requirePassword(requirePassword) {
        m_listener.reset(Socket2Ref::createWithRef());
        SocketParams sp(nullptr);
        LogNull log;
        m_listener->bindAndListen(m_tcp, m_port, 8, sp, log);
        m_thread = std::thread([this] { run(); });
    }
    ~OurSocksServer() {
        m_stop = true;
        m_thread.join();
    }
    int port() const { return m_port; }
    std::atomic<int> m_rejected{0};
    std::atomic<int> m_served{0};

private:
    void run() {
        while (!m_stop) {
            SocketParams sp(nullptr);
            LogNull log;
            Socket2Ref client(m_listener->acceptNextConnectionHB(false, m_tcp, true, 100, sp, log));
            if (!client) continue;
            client->put_IdleTimeoutMs(3000);
            serve(*client.get());
        }
    }
    void serve(Socket2& client) {
        SocketParams sp(nullptr);
        LogNull log;
        SocksProxyServer server;
        server.m_allowNoAuth = !m_requirePassword;
        bool willDisconnect = false;
        if (!server.initConnection(client, sp, log, willDisconnect)) return;
        if (server.m_state == SocksProxyServer::kCredentialsReceived) {
            XString user, password;
            user.appendUtf8("alice");
            password.appendUtf8("s3cret");
            if (!server.credentialsMatch(user, password)) {
                ++m_rejected;
                server.rejectConnection(client, sp, 3000, log);
                return;
            }
            if (!server.proceedSocks5(client, sp, 3000, log)) return;
        }
        Socket2Ref dest(Socket2Ref::createWithRef());
        TcpSettings tcp;
        const bool ok = dest->socket2Connect(server.m_destHost, (int)server.m_destPort, false, tcp, 3000, sp, log);
        if (!server.sendFinalSocksResponse(ok, client, sp, 3000, log) || !ok) return;
        ++m_served;
        relay(client, *dest.get());
    }

    bool m_requirePassword;
    TcpSettings m_tcp;
    Socket2Ref m_listener;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

class HttpPeer {
public:
    HttpPeer() {
        m_dir.write("index.html", "hello from the destination\n");
        m_port = 0;
        m_proc.reset(new BackgroundProcess(
            "cd " + m_dir.path() +
            " && exec /usr/bin/python3 -c \"import http.server,socketserver,sys;"
            "s=socketserver.TCPServer(('127.0.0.1',0),http.server.SimpleHTTPRequestHandler);"
            "open('port.tmp','w').write(str(s.server_address[1]));__import__('os').rename('port.tmp','port');"
            "s.serve_forever()\" 2>/dev/null"));
        const std::string p = waitForFile(m_dir, "port");
        m_port = p.empty() ? 0 : std::stoi(p);
    }
    int port() const { return m_port; }

private:
    TempDir m_dir;
    int m_port;
    std::unique_ptr<BackgroundProcess> m_proc;
};

TEST(SocksServer, CurlThroughOurServer) {
    HttpPeer http;
    ASSERT_NE(http.port(), 0);
    OurSocksServer socks(true);
    const std::string url = " http://localhost:" + std::to_string(http.port()) + "/index.html";
    const std::string proxy = "127.0.0.1:" + std::to_string(socks.port());
    EXPECT_EQ(toolOutput("curl -s -m 10 -x socks5h://alice:s3cret@" + proxy + url), "hello from the destination\n");
    // A wrong password is refused before any destination is dialled.
    EXPECT_NE(runTool("curl -s -m 10 -x socks5h://alice:wrong@" + proxy + url).status, 0);
    EXPECT_EQ(socks.m_rejected.load(), 1);
    EXPECT_EQ(socks.m_served.load(), 1);
}

TEST(SocksServer, Socks4AndPySocks) {
    HttpPeer http;
    ASSERT_NE(http.port(), 0);
    OurSocksServer socks(false);
    const std::string proxy = "127.0.0.1:" + std::to_string(socks.port());
    EXPECT_EQ(toolOutput("curl -s -m 10 -x socks4://" + proxy + " http://127.0.0.1:" + std::to_string(http.port()) +
                         "/index.html"),
              "hello from the destination\n");
    const std::string py =
        "/usr/bin/python3 -c \"import socks;s=socks.socksocket();s.set_proxy(socks.SOCKS5,'127.0.0.1'," +
        std::to_string(socks.port()) + ");s.settimeout(10);s.connect(('localhost'," + std::to_string(http.port()) +
        "));s.sendall(b'GET /index.html HTTP/1.0\\r\\n\\r\\n');d=b''\nwhile True:\n  x=s.recv(4096)\n  if not x: "
        "break\n  d+=x\nprint(d.split(b'\\r\\n\\r\\n',1)[1].decode(),end='')\"";
    EXPECT_EQ(toolOutput(py), "hello from the destination\n");
}

}  // namespace
