// Peers for the socket tests: a python3 program run in the background,
// which writes the port it listens on (or a result) into a file of the
// test's temporary directory, and is stopped when the peer goes.
#pragma once

#ifndef _WIN32
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <chrono>
#include <string>
#include <thread>

#include "../support/PeerLifetime.h"
#include "../support/ToolRunner.h"

#ifdef _WIN32
// Under wine the command is a Linux process group (see posix_shim.h).
class BackgroundProcess {
public:
    explicit BackgroundProcess(const std::string& command) : m_process(command) {}
    void stop() { m_process.stop("TERM"); }
    bool waitExit(int timeoutMs) {
        m_process.waitExit(timeoutMs);
        return !m_process.running();
    }

private:
    LvUnixProcess m_process;
};
#else
class BackgroundProcess {
public:
    explicit BackgroundProcess(const std::string& command) {
        const pid_t parent = getpid();
        m_pid = fork();
        if (m_pid == 0) {
            lvtest::endWithParent(parent);
            setpgid(0, 0);
            execl("/bin/sh", "sh", "-c", command.c_str(), (char*)nullptr);
            _exit(127);
        }
    }
    ~BackgroundProcess() { stop(); }
    BackgroundProcess(const BackgroundProcess&) = delete;
    BackgroundProcess& operator=(const BackgroundProcess&) = delete;

    // A peer that catches SIGTERM can lose it (dropbear, when it arrives
    // just before its select): after five seconds it is killed.
    void stop() {
        if (m_pid <= 0) return;
        kill(-m_pid, SIGTERM);
        kill(m_pid, SIGTERM);
        if (!waitExit(5000)) {
            kill(-m_pid, SIGKILL);
            kill(m_pid, SIGKILL);
            int status;
            waitpid(m_pid, &status, 0);
        }
        m_pid = -1;
    }
    // Waits (bounded) for the process to end by itself.
    bool waitExit(int timeoutMs) {
        for (int waited = 0; m_pid > 0 && waited < timeoutMs; waited += 10) {
            int status;
            if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
                m_pid = -1;
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return m_pid <= 0;
    }

private:
    pid_t m_pid = -1;
};
#endif

// The content of a file once it exists and is not empty; "" after timeoutMs.
// The files waited on are written by peers as they come up, which on a
// loaded machine takes python3 seconds.
inline std::string waitForFile(const TempDir& dir, const std::string& name, int timeoutMs = 30000) {
    for (int waited = 0; waited < timeoutMs; waited += 10) {
        const std::string s = dir.read(name);
        if (!s.empty()) return s;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return "";
}

// A python3 TCP server on 127.0.0.1 or ::1 that treats each connection in
// one mode: echo, rst (reset at once), halfclose ("hello", then FIN, then
// reads to the end), slow (never reads), silent (never sends), lines (a
// header block and more), flood (200,000 bytes without a line end).
class PythonServer {
public:
    PythonServer(const std::string& mode, bool ipv6) : m_dir() {
        static const char* script = R"PY(
import os, socket, struct, sys, time
mode, family, out = sys.argv[1], sys.argv[2], sys.argv[3]
fam, host = (socket.AF_INET6, '::1') if family == '6' else (socket.AF_INET, '127.0.0.1')
s = socket.socket(fam, socket.SOCK_STREAM)
s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
if mode == 'slow':
    s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
s.bind((host, 0))
s.listen(8)
with open(out + '.tmp', 'w') as f:
    f.write(str(s.getsockname()[1]))
os.rename(out + '.tmp', out)
while True:
    c, _ = s.accept()
    if mode == 'echo':
        while True:
            d = c.recv(65536)
            if not d:
                break
            c.sendall(d)
        c.close()
    elif mode == 'rst':
        c.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack('ii', 1, 0))
        time.sleep(0.1)
        c.close()
    elif mode == 'halfclose':
        c.sendall(b'hello')
        c.shutdown(socket.SHUT_WR)
        n = 0
        while True:
            d = c.recv(65536)
            if not d:
                break
            n += len(d)
        with open(out + '.got', 'w') as f:
            f.write(str(n))
        c.close()
    elif mode == 'lines':
        c.sendall(b'Status: 200\r\nA: b\r\n\r\nresta\nb\r\n')
        time.sleep(30)
    elif mode == 'flood':
        c.sendall(b'x' * 200000)
        time.sleep(30)
    else:
        time.sleep(30)
)PY";
        m_dir.write("server.py", script);
        m_process = new BackgroundProcess("exec /usr/bin/python3 " + m_dir.file("server.py") + " " + mode + " " +
                                          (ipv6 ? "6" : "4") + " " + m_dir.file("port"));
        const std::string port = waitForFile(m_dir, "port");
        m_port = port.empty() ? 0 : std::stoi(port);
    }
    ~PythonServer() { delete m_process; }
    PythonServer(const PythonServer&) = delete;
    PythonServer& operator=(const PythonServer&) = delete;

    int port() const { return m_port; }
    const TempDir& dir() const { return m_dir; }

private:
    TempDir m_dir;
    BackgroundProcess* m_process = nullptr;
    int m_port = 0;
};
