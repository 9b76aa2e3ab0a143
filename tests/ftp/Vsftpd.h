// vsftpd on the loopback for the engine tests: a local account, TLS with
// the test PKI's certificate, a root directory the test reads and writes.
#pragma once

#include "FtpServer.h"

namespace ftptest {

class Vsftpd : public FtpServer {
public:
    explicit Vsftpd(bool implicit, const std::string& cert = "srv", const std::string& extra = "") {
        const Pki& p = Pki::get();
        const std::string d = m_dir.path();
        m_dir.write("v.conf",
                    "listen=YES\nlisten_ipv6=NO\nlisten_address=127.0.0.1\nbackground=NO\n"
                    "anonymous_enable=NO\nlocal_enable=YES\nwrite_enable=YES\nlocal_root=" +
                        root() + "\nsecure_chroot_dir=" + d +
                        "/empty\npam_service_name=vsftpd\nconnect_from_port_20=NO\nlog_ftp_protocol=YES\n"
                        "vsftpd_log_file=" +
                        d + "/log\nssl_enable=YES\nrsa_cert_file=" + p.file(cert + ".pem") +
                        "\nrsa_private_key_file=" + p.file(cert + ".key") +
                        "\nssl_tlsv1=YES\nforce_local_logins_ssl=NO\nforce_local_data_ssl=NO\n" +
                        (implicit ? "implicit_ssl=YES\n" : "") + extra);
        start("/usr/sbin/vsftpd -olisten_port=PORT " + m_dir.file("v.conf"));
    }
};

}  // namespace ftptest
