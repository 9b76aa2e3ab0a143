// An OpenSSH server started by the test on 127.0.0.1, in its own PID
// namespace so that its per-connection children go with it, with host keys
// and client keys made by ssh-keygen; and a threaded python3 echo server
// for the channels to reach.
#pragma once

#include <arpa/inet.h>
#include <signal.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "../net/NetPeer.h"
#include "../support/LoopbackPort.h"
#include "../support/SharedFixture.h"
#include "../support/TestAccount.h"
#include "../support/ToolRunner.h"
#include "pubkey/LumvekDh.h"

namespace sshtest {

using lvtest::freeLoopbackPort;

// A TCP connection to 127.0.0.1:port (sends and receives limited to
// timeoutSec when it is not 0); -1 when refused.
inline int connectLoopback(int port, int timeoutSec = 0) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    timeval tv{timeoutSec, 0};
    if (timeoutSec) {
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    }
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(uint16_t(port));
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) return fd;
    close(fd);
    return -1;
}

inline bool waitForListener(int port, int timeoutMs = 5000) {
    for (int waited = 0; waited < timeoutMs; waited += 50) {
        const int fd = connectLoopback(port);
        if (fd >= 0) {
            close(fd);
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

// The fingerprint ssh-keygen prints for a public key file: SHA256:... by
// default, or by the hash given ("md5" gives MD5:aa:bb:...).
inline std::string keygenFingerprint(const std::string& pubFile, const std::string& hash = "sha256") {
    const std::string out = toolOutput("ssh-keygen -E " + hash + " -lf " + pubFile);
    const size_t a = out.find(' ');
    const size_t b = out.find(' ', a + 1);
    return a == std::string::npos ? "" : out.substr(a + 1, b - a - 1);
}

// Keys made once for all test programs: host keys of the three types, and
// client keys whose public halves are in the authorized_keys file.
class SshKeys {
public:
    static const SshKeys& get() {
        static SshKeys keys;
        return keys;
    }
    std::string hostKey(const std::string& type) const { return m_files.file("h_" + type); }
    std::string clientKey(const std::string& type) const { return m_files.file("c_" + type); }
    std::string authorizedKeys() const { return m_files.file("ak"); }
    // A moduli file for group exchange with the 2048- and 4096-bit safe
    // primes of RFC 3526 (groups 14 and 16), generator 2.
    std::string moduli() const { return m_files.file("moduli"); }
    std::string read(const std::string& name) const { return m_files.read(name); }
    // ssh-keygen's fingerprint of a host key (see keygenFingerprint).
    std::string hostFingerprint(const std::string& type, const std::string& hash = "sha256") const {
        return keygenFingerprint(hostKey(type) + ".pub", hash);
    }
    bool ok() const { return m_files.ok(); }

private:
    SshKeys() : m_files("ssh-keys", script()) {
        // The password account the server checks (see the peers notes).
        lvtest::ensureTestAccount();
    }
    // authorized_keys is read as the user; the private host keys stay
    // private (ssh-keygen writes them so) or sshd refuses them.
    static std::string script() {
        std::string s;
        const char* types[][2] = {{"ed25519", "-t ed25519"}, {"ecdsa", "-t ecdsa -b 256"}, {"rsa", "-t rsa -b 2048"}};
        for (auto& t : types)
            s += "ssh-keygen -q -N '' " + std::string(t[1]) + " -f h_" + t[0] + "\nssh-keygen -q -N '' " + t[1] +
                 " -f c_" + t[0] + "\n";
        // Host keys only the forced host-key cases use.
        const char* hostOnly[][2] = {
            {"ecdsa384", "-t ecdsa -b 384"}, {"ecdsa521", "-t ecdsa -b 521"}, {"dsa", "-t dsa"}};
        for (auto& t : hostOnly) s += "ssh-keygen -q -N '' " + std::string(t[1]) + " -f h_" + t[0] + "\n";
        s += "cat c_*.pub > ak\nchmod 644 ak\n: > moduli\n";
        for (int group : {14, 16}) {
            const std::string prime = LumvekDh::oakleyPrimeHex(group);
            s += "echo '20240101000000 2 6 100 " + std::to_string(prime.size() * 4 - 1) + " 2 " + prime +
                 "' >> moduli\n";
        }
        return s;
    }
    lvtest::SharedFixture m_files;
};

class SshServer {
public:
    // extra: sshd_config lines that force algorithms or limits.
    explicit SshServer(const std::string& extra = "") {
        const SshKeys& keys = SshKeys::get();
        runTool("chmod 755 " + m_dir.path() + " && mkdir -p /run/sshd");
        m_port = freeLoopbackPort();
        // sshd takes the first value of a keyword, so the test's lines
        // come first.
        std::string conf = extra + "\nPort " + std::to_string(m_port) + "\nListenAddress 127.0.0.1\n";
        for (const char* t : {"ed25519", "ecdsa", "rsa", "ecdsa384", "ecdsa521", "dsa"})
            conf += "HostKey " + keys.hostKey(t) + "\n";
        conf += "PidFile " + m_dir.file("sshd.pid") + "\nAuthorizedKeysFile " + keys.authorizedKeys() +
                "\nStrictModes no\nPasswordAuthentication yes\nKbdInteractiveAuthentication no\nUsePAM yes\n"
                "AllowTcpForwarding yes\nLogLevel VERBOSE\n";
        m_dir.write("sshd_config", conf);
        m_process.reset(new BackgroundProcess("exec unshare --fork --pid --kill-child sh -c '/usr/sbin/sshd -D -e -f " +
                                              m_dir.file("sshd_config") + " 2>" + m_dir.file("sshd.log") + " & wait'"));
        m_up = waitForListener(m_port);
    }
    int port() const { return m_port; }
    bool up() const { return m_up; }
    std::string log() const { return m_dir.read("sshd.log"); }

private:
    TempDir m_dir;
    int m_port = 0;
    bool m_up = false;
    std::unique_ptr<BackgroundProcess> m_process;
};

// Each connection in its own thread: "echo" sends back what it reads;
// "bye" sends "bye" and closes.
class EchoServer {
public:
    explicit EchoServer(const std::string& mode = "echo") {
        m_dir.write("echo.py", R"PY(
import os, socket, sys, threading
mode, out = sys.argv[1], sys.argv[2]
s = socket.socket()
s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
s.bind(('127.0.0.1', 0))
s.listen(16)
with open(out + '.tmp', 'w') as f:
    f.write(str(s.getsockname()[1]))
os.rename(out + '.tmp', out)
def serve(c):
    if mode == 'bye':
        c.sendall(b'bye')
        c.close()
        return
    while True:
        d = c.recv(65536)
        if not d:
            break
        c.sendall(d)
    c.close()
while True:
    c, _ = s.accept()
    threading.Thread(target=serve, args=(c,), daemon=True).start()
)PY");
        m_process.reset(new BackgroundProcess("exec /usr/bin/python3 " + m_dir.file("echo.py") + " " + mode + " " +
                                              m_dir.file("port")));
        const std::string port = waitForFile(m_dir, "port");
        m_port = port.empty() ? 0 : std::stoi(port);
    }
    int port() const { return m_port; }

private:
    TempDir m_dir;
    std::unique_ptr<BackgroundProcess> m_process;
    int m_port = 0;
};

// dropbear with one host key made by dropbearkey (type "ed25519",
// "ecdsa", "rsa" or "dss"; bits 0 for its default), password logins for
// the system accounts; host.pub holds the key's public line.
class Dropbear {
public:
    Dropbear(const std::string& type, int bits) {
        m_port = freeLoopbackPort();
        const std::string key = m_dir.file("host");
        m_ok =
            runTool("dropbearkey -t " + type + (bits ? " -s " + std::to_string(bits) : "") + " -f " + key).status == 0;
        const std::string out = toolOutput("dropbearkey -y -f " + key);
        const size_t at = out.find('\n');
        m_ok =
            m_ok && at != std::string::npos && m_dir.write("host.pub", out.substr(at + 1, out.find('\n', at + 1) - at));
        m_process.reset(new BackgroundProcess("exec /usr/sbin/dropbear -F -E -p 127.0.0.1:" + std::to_string(m_port) +
                                              " -r " + key + " -P " + m_dir.file("pid") + " 2>" + m_dir.file("log")));
        m_ok = m_ok && waitForListener(m_port);
    }
    int port() const { return m_port; }
    bool ok() const { return m_ok; }
    std::string publicKeyFile() const { return m_dir.file("host.pub"); }
    std::string log() const { return m_dir.read("log"); }

private:
    TempDir m_dir;
    int m_port = 0;
    bool m_ok = false;
    std::unique_ptr<BackgroundProcess> m_process;
};

// tinysshd (Ed25519, curve25519, chacha20-poly1305; public-key logins
// only) behind socat, one tinysshd per connection; host.pub holds the
// key's public line.
class TinySsh {
public:
    TinySsh() {
        m_port = freeLoopbackPort();
        const std::string keys = m_dir.file("keys");
        m_ok = runTool("tinysshd-makekey " + keys + " && tinysshd-printkey " + keys + " > " + m_dir.file("host.pub"))
                   .status == 0;
        m_process.reset(new BackgroundProcess("exec socat TCP-LISTEN:" + std::to_string(m_port) +
                                              ",bind=127.0.0.1,reuseaddr,fork EXEC:'/usr/sbin/tinysshd -v " + keys +
                                              "' 2>" + m_dir.file("log")));
        m_ok = m_ok && waitForListener(m_port);
    }
    int port() const { return m_port; }
    bool ok() const { return m_ok; }
    std::string publicKeyFile() const { return m_dir.file("host.pub"); }
    std::string log() const { return m_dir.read("log"); }

private:
    TempDir m_dir;
    int m_port = 0;
    bool m_ok = false;
    std::unique_ptr<BackgroundProcess> m_process;
};

// danted with user/password SOCKS5; user names are system accounts.
class Dante {
public:
    Dante() {
        m_port = freeLoopbackPort();
        m_dir.write("d.conf", "logoutput: " + m_dir.file("d.log") +
                                  "\ninternal: 127.0.0.1 port = " + std::to_string(m_port) +
                                  "\nexternal: 127.0.0.1\nsocksmethod: username\nuser.unprivileged: nobody\n"
                                  "client pass { from: 127.0.0.0/8 to: 0.0.0.0/0 }\n"
                                  "socks pass { from: 127.0.0.0/8 to: 0.0.0.0/0 }\n");
        m_proc.reset(new BackgroundProcess("exec /usr/sbin/danted -f " + m_dir.file("d.conf") + " -p " +
                                           m_dir.file("d.pid") + " -N 1"));
        m_ok = waitForListener(m_port);
    }
    ~Dante() {
        const std::string pid = m_dir.read("d.pid");
        if (!pid.empty()) kill(std::stoi(pid), SIGTERM);
    }
    int port() const { return m_port; }
    bool ok() const { return m_ok; }

private:
    TempDir m_dir;
    int m_port = 0;
    bool m_ok = false;
    std::unique_ptr<BackgroundProcess> m_proc;
};

}  // namespace sshtest
