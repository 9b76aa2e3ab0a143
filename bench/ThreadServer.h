// A loopback server in threads of the benchmark itself: a listener and one
// thread per connection running serve(fd), so that a benchmark times its
// clients, not a peer program. Every connection is shut down and joined
// when the server goes.
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <mutex>
#include <thread>
#include <vector>

class ThreadServer {
public:
    explicit ThreadServer(std::function<void(int)> serve) : m_serve(std::move(serve)) {
        m_listener = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in sa = {};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof sa;
        if (m_listener < 0 || bind(m_listener, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 ||
            listen(m_listener, 64) != 0 || getsockname(m_listener, reinterpret_cast<sockaddr*>(&sa), &len) != 0)
            return;
        m_port = ntohs(sa.sin_port);
        m_accepter = std::thread([this] {
            for (int fd; (fd = accept(m_listener, nullptr, nullptr)) >= 0;) {
                std::lock_guard<std::mutex> g(m_lock);
                m_fds.push_back(fd);
                m_servers.emplace_back([this, fd] { m_serve(fd); });
            }
        });
    }
    ~ThreadServer() {
        shutdown(m_listener, SHUT_RDWR);
        if (m_accepter.joinable()) m_accepter.join();
        close(m_listener);
        for (int fd : m_fds) shutdown(fd, SHUT_RDWR);
        for (std::thread& t : m_servers) t.join();
        for (int fd : m_fds) close(fd);
    }
    ThreadServer(const ThreadServer&) = delete;
    ThreadServer& operator=(const ThreadServer&) = delete;
    int port() const { return m_port; }

private:
    std::function<void(int)> m_serve;
    int m_listener = -1;
    int m_port = 0;
    std::thread m_accepter;
    std::mutex m_lock;
    std::vector<int> m_fds;
    std::vector<std::thread> m_servers;
};
