// vsftpd on the loopback for the engine tests: a local account, TLS with
// the test PKI's certificate, a root directory the test reads and writes.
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

class Vsftpd {
public:
    explicit Vsftpd(bool implicit, const std::string& cert = "srv", const std::string& extra = "") {
        const Pki& p = Pki::get();
        const std::string d = m_dir.path();
        runTool("chmod 755 " + d + " && mkdir -p " + d + "/root " + d + "/empty && chown lvtest " + d + "/root");
        m_dir.write("v.conf",
                    "listen=YES\nlisten_ipv6=NO\nlisten_address=127.0.0.1\nbackground=NO\n"
                    "anonymous_enable=NO\nlocal_enable=YES\nwrite_enable=YES\nlocal_root=" +
                        d + "/root\nsecure_chroot_dir=" + d +
                        "/empty\npam_service_name=vsftpd\nconnect_from_port_20=NO\nlog_ftp_protocol=YES\n"
                        "vsftpd_log_file=" +
                        d + "/log\nssl_enable=YES\nrsa_cert_file=" + p.file(cert + ".pem") +
                        "\nrsa_private_key_file=" + p.file(cert + ".key") +
                        "\nssl_tlsv1=YES\nforce_local_logins_ssl=NO\nforce_local_data_ssl=NO\n" +
                        (implicit ? "implicit_ssl=YES\n" : "") + extra);
        m_peer.reset(new Peer("unshare --fork --pid --kill-child sh -c '/usr/sbin/vsftpd -olisten_port=PORT " +
                              m_dir.file("v.conf") + " & wait'"));
    }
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

private:
    TempDir m_dir;
    std::unique_ptr<Peer> m_peer;
};

}  // namespace ftptest
