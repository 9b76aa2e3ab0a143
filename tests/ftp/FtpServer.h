// What the engine tests need of a real FTP server on the loopback: a root
// directory owned by the test account that the test reads and writes, and
// the server started in a PID namespace of its own, so that killing it also
// ends the processes it forked for each session.
#pragma once

#include <sys/stat.h>

#include <memory>
#include <string>

#include "../support/TestAccount.h"
#include "../support/ToolRunner.h"
#include "../tls/TlsPeers.h"

namespace ftptest {

using lvtest::ensureTestAccount;

using tlstest::Peer;
using tlstest::Pki;

class FtpServer {
public:
    virtual ~FtpServer() = default;
    FtpServer(const FtpServer&) = delete;
    FtpServer& operator=(const FtpServer&) = delete;

    int port() const { return m_peer->port(); }
    std::string root() const { return m_dir.path() + "/root"; }
    void put(const std::string& name, const std::string& bytes) const {
        m_dir.write("root/" + name, bytes);
        runTool("chown lvtest '" + root() + "/" + name + "'");
    }
    std::string get(const std::string& name) const { return m_dir.read("root/" + name); }
    bool exists(const std::string& name) const {
        struct stat st;
        return ::stat((root() + "/" + name).c_str(), &st) == 0;
    }
    int64_t mtime(const std::string& name) const {
        struct stat st;
        return ::stat((root() + "/" + name).c_str(), &st) == 0 ? int64_t(st.st_mtime) : -1;
    }
    // The server's own log, for failure messages.
    std::string log() const { return m_dir.read("log"); }

protected:
    // The root is handed to the test account, which must exist first (a
    // test may be the first of a fresh system to start a server).
    FtpServer() {
        ensureTestAccount();
        runTool("chmod 755 " + m_dir.path() + " && mkdir -p " + root() + " " + m_dir.path() +
                "/empty && chown lvtest " + root());
    }
    // command names the listening port PORT; sh stays PID 1 of the namespace.
    void start(const std::string& command) {
        m_peer.reset(new Peer("unshare --fork --pid --kill-child sh -c '" + command + " & wait'"));
    }

    TempDir m_dir;

private:
    std::unique_ptr<Peer> m_peer;
};

}  // namespace ftptest
