// Real TLS peers for the handshake tests: a small PKI made with openssl
// once for all test programs, and servers started on a free loopback port and
// stopped (SIGKILL, then waitpid) when the test is done.
#pragma once

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#ifndef _WIN32
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "../support/LoopbackPort.h"
#include "../support/PeerLifetime.h"
#include "../support/PeerProbe.h"
#include "../support/RecordingLog.h"
#include "../support/SharedFixture.h"
#include "../support/ToolRunner.h"
#include "core/ExtPtrArray.h"
#include "frame/LvSettings.h"
#include "net/Socket2.h"
#include "net/SocketParams.h"
#include "core/LogBase.h"
#include "tls/_clsTls.h"
#include "x509/TrustedRoots.h"

namespace tlstest {

// ca: the root; srv: RSA server (SAN localhost, 127.0.0.1, ::1, serverAuth);
// ec: ECDSA P-256 server; wrong: a server named other.test; mid and
// leafbyleaf: a leaf that signed another leaf; client and ecclient: RSA and
// ECDSA P-256 client certificates; noauth: a server with clientAuth only;
// inter: an intermediate CA under the root, and viainter a server it signed.
// Tests read these files and write none there: the directory is shared by
// every test program.
class Pki {
public:
    static const Pki& get() {
        static Pki pki;
        return pki;
    }
    std::string file(const std::string& name) const { return m_files.file(name); }
    std::string read(const std::string& name) const { return m_files.read(name); }
    DataBuffer bytes(const std::string& name) const {
        const std::string s = read(name);
        DataBuffer b;
        b.append(s.data(), unsigned(s.size()));
        return b;
    }
    bool ok() const { return m_files.ok(); }
    std::string log() const { return m_files.log(); }

    // Makes the CA the only trusted root.
    void trustCa() const {
        ExtPtrArray roots;
        roots.setOwnsObjects(true);
        UnparsedCert* u = UnparsedCert::createNewObject();
        const std::string der = read("ca.der");
        u->m_certDer.append(der.data(), unsigned(der.size()));
        roots.appendObject(u);
        LogNull log;
        TrustedRoots::setTrustedRoots(roots, log);
        LvSettings::m_trustSystemCaRoots = false;
    }

private:
    Pki() : m_files("tls-pki", script()) {}
    static std::string script() {
        return "O=openssl\n"
               "$O req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 30 -subj /CN=Lv-Test-CA "
               "-addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign 2>/dev/null\n"
               "$O x509 -in ca.pem -outform DER -out ca.der\n"
               "leaf() { # name keyspec subject san eku signer signerkey\n"
               "  $O req -newkey $2 -nodes -keyout $1.key -out $1.csr -subj \"$3\" 2>/dev/null\n"
               "  printf 'subjectAltName=%s\\nextendedKeyUsage=%s\\nbasicConstraints=CA:FALSE\\n' \"$4\" \"$5\" > $1.ext\n"
               "  $O x509 -req -in $1.csr -CA $6 -CAkey $7 -CAcreateserial -days 30 -extfile $1.ext -out $1.pem "
               "2>/dev/null\n"
               "  $O x509 -in $1.pem -outform DER -out $1.der\n"
               "  $O pkcs8 -topk8 -nocrypt -in $1.key -outform DER -out $1.key.der\n"
               "}\n"
               "leaf srv rsa:2048 /CN=localhost 'DNS:localhost,IP:127.0.0.1,IP:::1' serverAuth ca.pem ca.key\n"
               "leaf ec 'ec -pkeyopt ec_paramgen_curve:P-256' /CN=localhost 'DNS:localhost,IP:127.0.0.1' serverAuth "
               "ca.pem ca.key\n"
               "leaf wrong rsa:2048 /CN=127.0.0.1 'DNS:other.test' serverAuth ca.pem ca.key\n"
               "leaf mid rsa:2048 /CN=mid 'DNS:mid.test' serverAuth ca.pem ca.key\n"
               "leaf leafbyleaf rsa:2048 /CN=localhost 'DNS:localhost,IP:127.0.0.1' serverAuth mid.pem mid.key\n"
               "cat leafbyleaf.pem mid.pem > leafbyleaf-chain.pem\n"
               "leaf client rsa:2048 /CN=client 'DNS:client.test' clientAuth ca.pem ca.key\n"
               "leaf ecclient 'ec -pkeyopt ec_paramgen_curve:P-256' /CN=ecclient 'DNS:ecclient.test' clientAuth "
               "ca.pem ca.key\n"
               "leaf noauth rsa:2048 /CN=localhost 'DNS:localhost,IP:127.0.0.1' clientAuth ca.pem ca.key\n"
               "$O req -newkey rsa:2048 -nodes -keyout inter.key -out inter.csr -subj /CN=Lv-Test-Intermediate "
               "2>/dev/null\n"
               "printf 'basicConstraints=critical,CA:TRUE\\nkeyUsage=critical,keyCertSign,cRLSign\\n' > inter.ext\n"
               "$O x509 -req -in inter.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 30 -extfile inter.ext "
               "-out inter.pem 2>/dev/null\n"
               "$O x509 -in inter.pem -outform DER -out inter.der\n"
               "leaf viainter rsa:2048 /CN=localhost 'DNS:localhost,IP:127.0.0.1' serverAuth inter.pem inter.key\n"
               // The same keys as the other forms the tests load: PFX files with
               // the root (password "pw"), the server's alone, key and chain in
               // one PEM, the client's key encrypted, a chain out of order.
               "pfx() { $O pkcs12 -export -in $1.pem -inkey $1.key $2 -out $3 -passout pass:pw; }\n"
               "pfx srv '-certfile ca.pem' srv.pfx\npfx ec '-certfile ca.pem' ec.pfx\n"
               "pfx client '-certfile ca.pem' client.pfx\npfx srv '' srv-leaf.pfx\n"
               "cat client.pem client.key > client-both.pem\n"
               "$O pkcs8 -topk8 -in client.key -passout pass:pw -out client-enc.key\n"
               "cat client.pem client-enc.key > client-enc.pem\n"
               "cat ca.pem inter.pem > shuffled-chain.pem\n";
    }
    lvtest::SharedFixture m_files;
};

// Installs the client certificate and key made under that stem.
inline bool useClientCert(_clsTls& settings, const std::string& stem, LogBase& log) {
    const Pki& p = Pki::get();
    std::vector<DataBuffer> chain{p.bytes(stem + ".der")};
    return settings.setClientCertificate(chain, p.bytes(stem + ".key.der"), log);
}

using lvtest::freeLoopbackPort;
using lvtest::gnutlsOffers;
using lvtest::opensslOffers;

// The DHE-RSA suite the cases ask for, as openssl names it and as a gnutls
// priority that allows it alone (for where openssl has no DHE).
inline const std::string kOpensslDhe = "DHE-RSA-AES128-GCM-SHA256";
inline const std::string kGnutlsDhe = "NORMAL:-VERS-ALL:+VERS-TLS1.2:-KX-ALL:+DHE-RSA:-CIPHER-ALL:+AES-128-GCM";

// Which peer a DHE case runs against: openssl where it has DHE, else
// gnutls; where neither has it the case fails, saying so.
enum class DhePeer { Openssl, Gnutls, None };
inline DhePeer dhePeer() {
    if (opensslOffers(kOpensslDhe)) return DhePeer::Openssl;
    if (gnutlsOffers(kGnutlsDhe)) return DhePeer::Gnutls;
    ADD_FAILURE() << "No TLS peer here does DHE: openssl has no " << kOpensslDhe << " and gnutls no suite for "
                  << kGnutlsDhe;
    return DhePeer::None;
}

// A socket listening on 127.0.0.1 at a port the system picks; port gets it.
inline int listenLoopback(int backlog, int& port) {
    lvtest::startSockets();
    const int fd = static_cast<int>(socket(AF_INET, SOCK_STREAM, 0));
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    bind(fd, (sockaddr*)&a, sizeof a);
    listen(fd, backlog);
    getsockname(fd, (sockaddr*)&a, &len);
    port = ntohs(a.sin_port);
    return fd;
}

// A socket connected to 127.0.0.1:port; -1 when the connect fails.
inline int connectLoopback(int port) {
    lvtest::startSockets();
    const int fd = static_cast<int>(socket(AF_INET, SOCK_STREAM, 0));
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, (sockaddr*)&a, sizeof a) == 0) return fd;
    lvtest::closeSocket(fd);
    return -1;
}

inline bool canConnect(int port) {
    const int fd = connectLoopback(port);
    if (fd >= 0) lvtest::closeSocket(fd);
    return fd >= 0;
}

// A server command run by sh, with PORT in the command replaced by a free
// port; ready when it accepts a connection (at most 5 s).
class Peer {
public:
    explicit Peer(std::string command, bool waitForPort = true) {
        m_port = freeLoopbackPort();
        for (size_t at; (at = command.find("PORT")) != std::string::npos;)
            command.replace(at, 4, std::to_string(m_port));
#ifdef _WIN32
        m_process.reset(new LvUnixProcess("exec " + command));
#else
        const pid_t parent = getpid();
        m_pid = fork();
        if (m_pid == 0) {
            lvtest::endWithParent(parent);
            execl("/bin/sh", "sh", "-c", ("exec " + command).c_str(), (char*)nullptr);
            _exit(127);
        }
#endif
        if (!waitForPort) return;
        // Up to 30 s: a peer that loads much (proftpd with its proxy and
        // TLS modules in a new namespace) can take over 5 s to listen on a
        // machine running the slowest tests at once.
        for (int i = 0; i < 600 && !canConnect(m_port); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
#ifdef _WIN32
    ~Peer() {
        if (m_process) m_process->stop("KILL");
    }
#else
    ~Peer() {
        if (m_pid > 0) {
            kill(m_pid, SIGKILL);
            int status = 0;
            waitpid(m_pid, &status, 0);
        }
    }
#endif
    Peer(const Peer&) = delete;
    Peer& operator=(const Peer&) = delete;
    int port() const { return m_port; }
    // Waits (at most 10 s) for the peer to end by itself; its exit status.
#ifdef _WIN32
    int wait() { return m_process ? m_process->waitExit(10000) : -1; }
#else
    int wait() {
        for (int i = 0; i < 200; ++i) {
            int status = 0;
            if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
                m_pid = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return -1;
    }
#endif

private:
    int m_port = 0;
#ifdef _WIN32
    std::unique_ptr<LvUnixProcess> m_process;
#else
    pid_t m_pid = -1;
#endif
};

// What a connection object's implicit TLS does: the TCP connect on its
// socket, then the client handshake on that socket, which must outlive the
// channel.
inline bool connectImplicit(TlsChannel& channel, LumvekSocket& socket, const StringBuffer& host, int port,
                            _clsTcp& settings, unsigned waitMs, SocketParams& sp, LogBase& log) {
    return socket.connectSocket(host, port, settings, sp, log) &&
           channel.convertToTls(host, settings, socket, waitMs, sp, log);
}

// Connects through a connection object, sends the request and returns all
// that came back until the peer closed; empty when the connect failed
// (reason in failReason).
inline std::string fetch(int port, _clsTls& settings, unsigned& failReason, lvtest::RecordingLog& log,
                         const char* host = "127.0.0.1", const char* request = "GET / HTTP/1.0\r\n\r\n") {
    Socket2Ref s(Socket2Ref::createWithRef());
    SocketParams sp(nullptr);
    failReason = 0;
    if (!s->socket2Connect(StringBuffer(host), port, true, settings, 5000, sp, log)) {
        failReason = sp.m_connectFailReason;
        return "";
    }
    unsigned sent = 0;
    if (!s->s2_SendString(StringBuffer(request), 0x4000, 5000, sent, log, sp)) return "send failed";
    DataBuffer got;
    for (int i = 0; i < 1000 && s->receiveBytes2a(got, 65536, 5000, sp, log); ++i) {}
    s->sockClose(true, true, 300, log, nullptr, false);
    return std::string(reinterpret_cast<const char*>(got.getData2()), got.getSize());
}

}  // namespace tlstest
