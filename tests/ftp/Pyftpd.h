// python3-pyftpdlib on the loopback: a real server for the component
// tests, with MLSD, MFMT and SIZE, plus a few hostile answers for names
// the tests choose: "bad-size" answers SIZE with "213 abc", "bad-date"
// answers MDTM with a date that cannot exist, a RETR of "drop.bin" is cut
// off mid-transfer with both connections closed, and so is the first
// upload to "cut.bin".
#pragma once

#include <memory>
#include <string>

#include "../support/ToolRunner.h"
#include "../tls/TlsPeers.h"

namespace ftptest {

class Pyftpd {
public:
    // script: a server program taking the port and the root directory.
    explicit Pyftpd(const char* script = kScript) {
        runTool("mkdir -p '" + root() + "'");
        m_dir.write("server.py", script);
        m_peer.reset(
            new tlstest::Peer("/usr/bin/python3 " + m_dir.file("server.py") + " PORT " + m_dir.path() + "/root"));
    }
    int port() const { return m_peer->port(); }
    std::string root() const { return m_dir.path() + "/root"; }
    void put(const std::string& name, const std::string& bytes) const { m_dir.write("root/" + name, bytes); }
    std::string get(const std::string& name) const { return m_dir.read("root/" + name); }
    // The fixture's own directory, beside the root.
    std::string dir() const { return m_dir.path(); }

private:
    static constexpr const char* kScript = R"PY(
import logging, os, sys
from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler, ThrottledDTPHandler
from pyftpdlib.log import config_logging
from pyftpdlib.servers import FTPServer

class Hostile(FTPHandler):
    def ftp_SIZE(self, path):
        if os.path.basename(path) == 'bad-size':
            return self.respond('213 abc')
        return FTPHandler.ftp_SIZE(self, path)
    def ftp_MDTM(self, path):
        if os.path.basename(path) == 'bad-date':
            return self.respond('213 20231341256199')
        return FTPHandler.ftp_MDTM(self, path)
    def ftp_RETR(self, file):
        r = FTPHandler.ftp_RETR(self, file)
        if os.path.basename(file) == 'drop.bin':
            self.ioloop.call_later(0.3, self.close)
        return r

class Slow(ThrottledDTPHandler):
    write_limit = 256 * 1024
    cut_pending = True
    def handle_read(self):
        ThrottledDTPHandler.handle_read(self)
        name = getattr(self.file_obj, 'name', '') or ''
        if Slow.cut_pending and os.path.basename(name) == 'cut.bin' and self.tot_bytes_received > 100000:
            Slow.cut_pending = False
            self.cmd_channel.close()
    handle_read_event = handle_read

config_logging(level=logging.WARNING)
auth = DummyAuthorizer()
auth.add_user('lvtest', 'lvpass', sys.argv[2], perm='elradfmwMT')
Hostile.authorizer = auth
Hostile.dtp_handler = Slow
FTPServer(('127.0.0.1', int(sys.argv[1])), Hostile).serve_forever()
)PY";
    TempDir m_dir;
    std::unique_ptr<tlstest::Peer> m_peer;
};

}  // namespace ftptest
