// Pure-FTPd on the loopback for the engine tests. Its package conflicts with
// vsftpd's, so it runs from the package unpacked by scripts/unpack-peers;
// the test account logs in to its home and changes to the root directory.
#pragma once

#include <unistd.h>

#include "FtpServer.h"

namespace ftptest {

class PureFtpd : public FtpServer {
public:
    static const char* binary() { return "/opt/lv-peers/pure-ftpd/usr/sbin/pure-ftpd"; }
    static bool installed() { return access(binary(), X_OK) == 0; }

    PureFtpd() {
        const Pki& p = Pki::get();
        runTool("cat " + p.file("srv.key") + " " + p.file("srv.pem") + " > " + m_dir.file("keycert.pem"));
        // -Y 1: TLS offered, not required; -E: accounts only; -L: listings
        // of up to 10,000 entries.
        start(std::string(binary()) + " -S 127.0.0.1,PORT -l unix -E -4 -Y 1 -2 " + m_dir.file("keycert.pem") +
              " -P 127.0.0.1 -L 10000:8 2>>" + m_dir.file("log"));
    }
};

}  // namespace ftptest
