// nginx in the foreground for the benchmarks that talk HTTP to it: config,
// logs, pid and temp paths in a temporary directory, one server block on a
// free loopback port serving dir()/root, stopped by its PID. With tls, the
// port speaks HTTPS with a self-signed P-256 certificate openssl makes here.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "LoopbackPort.h"

class NginxPeer {
public:
    // A server block whose /up reads the whole body into memory before it
    // answers 204 (the mirror makes it read; the missing file, through
    // error_page, answers), so a client's time ends with its last byte.
    static constexpr const char* kUploadSink =
        "    client_max_body_size 0;\n"
        "    location = /up {\n"
        "      client_body_buffer_size 1100m;\n"
        "      mirror /sink;\n"
        "      error_page 404 405 =204 @done;\n"
        "    }\n"
        "    location = /sink { internal; return 204; }\n"
        "    location @done { return 204; }\n";

    // serverLines go inside the server block, after its listen and root.
    explicit NginxPeer(const std::string& serverLines, bool tls = false) : m_tls(tls) {
        char tmpl[] = "/tmp/lv-nginx-bench-XXXXXX";
        if (!mkdtemp(tmpl)) return;
        m_dir = tmpl;
        std::system(("mkdir -p " + m_dir + "/root " + m_dir + "/tmp").c_str());
        std::string tlsLines;
        if (tls) {
            const std::string make =
                "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 2 "
                "-subj /CN=127.0.0.1 -keyout " +
                m_dir + "/key.pem -out " + m_dir + "/cert.pem >/dev/null 2>&1";
            if (std::system(make.c_str()) != 0) return;
            tlsLines = "    ssl_certificate " + m_dir + "/cert.pem;\n    ssl_certificate_key " + m_dir + "/key.pem;\n";
        }
        m_port = loopback::freePort();
        const std::string tmp = m_dir + "/tmp;\n";
        std::ofstream(m_dir + "/n.conf")
            << "error_log " << m_dir << "/error.log;\npid " << m_dir
            << "/nginx.pid;\nevents { worker_connections 64; }\n"
            << "http {\n  access_log off;\n  client_body_temp_path " << tmp << "  proxy_temp_path " << tmp
            << "  fastcgi_temp_path " << tmp << "  uwsgi_temp_path " << tmp << "  scgi_temp_path " << tmp
            << "  keepalive_requests 100000;\n  types { text/plain txt; text/html html; image/png png; }\n"
            << "  server {\n    listen 127.0.0.1:" << m_port << (tls ? " ssl" : "") << ";\n    root " << m_dir
            << "/root;\n"
            << tlsLines << serverLines << "  }\n}\n";
        m_pid = fork();
        if (m_pid == 0) {
            execlp("nginx", "nginx", "-p", m_dir.c_str(), "-c", (m_dir + "/n.conf").c_str(), "-e", "stderr", "-g",
                   "daemon off; master_process off;", static_cast<char*>(nullptr));
            _exit(127);
        }
        for (int i = 0; i < 200 && !loopback::canConnect(m_port); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    NginxPeer(const NginxPeer&) = delete;
    NginxPeer& operator=(const NginxPeer&) = delete;
    ~NginxPeer() {
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            int status = 0;
            waitpid(m_pid, &status, 0);
        }
        if (!m_dir.empty()) std::system(("rm -rf " + m_dir).c_str());
    }
    const std::string& dir() const { return m_dir; }
    std::string url(const std::string& path) const {
        return (m_tls ? "https://127.0.0.1:" : "http://127.0.0.1:") + std::to_string(m_port) + path;
    }
    bool up() const { return m_port > 0 && loopback::canConnect(m_port); }

private:
    bool m_tls;
    std::string m_dir;
    int m_port = 0;
    pid_t m_pid = -1;
};
