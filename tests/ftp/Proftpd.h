// ProFTPD on the loopback for the engine tests: the test account, TLS with
// the test PKI's certificate (explicit, or implicit on a port of its own),
// MODE Z, and sessions that start in the test's root directory. Its package
// conflicts with vsftpd's, so it runs from the one scripts/unpack-peers
// unpacked.
#pragma once

#include <unistd.h>

#include "FtpServer.h"

namespace ftptest {

class Proftpd : public FtpServer {
public:
    static std::string home() { return "/opt/lv-peers/proftpd"; }
    static bool installed() { return access((home() + "/usr/sbin/proftpd").c_str(), X_OK) == 0; }

    explicit Proftpd(bool implicit) {
        const Pki& p = Pki::get();
        const std::string d = m_dir.path();
        // The port is known only once the peer picks it.
        m_dir.write(
            "p.in",
            "ServerType standalone\nDefaultServer on\nServerName \"lv\"\nPort @PORT@\n"
            "DefaultAddress 127.0.0.1\nSocketBindTight on\nUseIPv6 off\nUser nobody\nGroup nogroup\n"
            "PidFile " +
                d + "/p.pid\nScoreboardFile " + d + "/sb\nDelayTable none\nWtmpLog off\nSystemLog " + d +
                "/log\nTransferLog none\nRequireValidShell off\nUseReverseDNS off\nDefaultChdir " + root() +
                "\nAllowOverwrite on\nAllowStoreRestart on\nModulePath " + home() +
                "/usr/lib/proftpd\n"
                "LoadModule mod_tls.c\nLoadModule mod_deflate.c\nLoadModule mod_site_misc.c\nTLSEngine on\nTLSLog " +
                d + "/tls.log\nTLSProtocol TLSv1.2\nTLSRSACertificateFile " + p.file("srv.pem") +
                "\nTLSRSACertificateKeyFile " + p.file("srv.key") + "\nTLSVerifyClient off\nTLSRequired off\n" +
                (implicit ? "TLSOptions UseImplicitSSL\n" : "") + "DeflateEngine on\n");
        m_dir.write("run.sh", "sed \"s/@PORT@/$1/\" " + m_dir.file("p.in") + " > " + m_dir.file("p.conf") + "\nexec " +
                                  home() + "/usr/sbin/proftpd -n -q -c " + m_dir.file("p.conf") + " 2>>" +
                                  m_dir.file("log") + "\n");
        start("sh " + m_dir.file("run.sh") + " PORT");
    }
};

}  // namespace ftptest
