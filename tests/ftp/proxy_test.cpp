// The component's FTP proxy methods through a real forward proxy: proftpd's
// mod_proxy in front of vsftpd, in each login convention it speaks. The
// files moved are read back from vsftpd's disk; the proxy's log shows the
// session went through it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "Vsftpd.h"
#include "ftp/ClsFtp2.h"
#include "tls/SChannelLumvek.h"

using ftptest::Vsftpd;

namespace {

struct Text : XString {
    explicit Text(const std::string& s) { appendUtf8(s.c_str()); }
};

const std::string kProxyHome = "/opt/lv-peers/proftpd-proxy";

bool haveProxy() {
    return access("/usr/sbin/vsftpd", X_OK) == 0 && access((kProxyHome + "/usr/sbin/proftpd").c_str(), X_OK) == 0 &&
           access((kProxyHome + "/usr/lib/proftpd/mod_proxy.so").c_str(), R_OK) == 0 && ftptest::ensureTestAccount() &&
           tlstest::Pki::get().ok();
}

// A forward proxy on the loopback (mod_tls loaded for the OpenSSL it needs)
// that lets the loopback through to
// 127.0.0.1 only, by the given login convention; proxy logins are the
// system's accounts. It speaks TLS to vsftpd, verified with the test CA.
// After a proxy login it chroots itself, so its sessions keep root rather
// than nobody.
class ForwardProxy {
public:
    explicit ForwardProxy(const std::string& method) {
        const std::string d = m_dir.path();
        runTool("chmod 755 " + d + " && mkdir " + d + "/tables");
        m_dir.write(
            "p.in",
            "ServerType standalone\nDefaultServer on\nServerName \"proxy\"\nPort @PORT@\n"
            "DefaultAddress 127.0.0.1\nSocketBindTight on\nUseIPv6 off\nUser root\nGroup root\n"
            "PidFile " +
                d + "/p.pid\nScoreboardFile " + d + "/sb\nDelayTable none\nWtmpLog off\nSystemLog " + d +
                "/log\nTransferLog none\nRequireValidShell off\nUseReverseDNS off\nModulePath " + kProxyHome +
                "/usr/lib/proftpd\nLoadModule mod_tls.c\nLoadModule mod_proxy.c\nProxyEngine on\nProxyRole forward\n"
                "ProxyForwardMethod " +
                method + "\nProxyForwardTo ^127\\.0\\.0\\.1\nProxyTables " + d + "/tables\nProxyLog " + d +
                "/proxy.log\nProxyTLSCACertificateFile " + tlstest::Pki::get().file("ca.pem") +
                "\n<Class loopback>\n  From 127.0.0.1\n  ProxyForwardEnabled on\n"
                "</Class>\n");
        m_dir.write("run.sh", "sed \"s/@PORT@/$1/\" " + m_dir.file("p.in") + " > " + m_dir.file("p.conf") + "\nexec " +
                                  kProxyHome + "/usr/sbin/proftpd -n -q -c " + m_dir.file("p.conf") + " 2>>" +
                                  m_dir.file("log") + "\n");
        m_peer.reset(
            new tlstest::Peer("unshare --fork --pid --kill-child sh -c 'sh " + m_dir.file("run.sh") + " PORT & wait'"));
    }
    int port() const { return m_peer->port(); }
    std::string log() const { return m_dir.read("log") + m_dir.read("proxy.log"); }

private:
    TempDir m_dir;
    std::unique_ptr<tlstest::Peer> m_peer;
};

struct ProxiedSession {
    ProxiedSession(const Vsftpd& server, const ForwardProxy& proxy, int method, const char* proxyPassword) {
        SChannelLumvek::registerFactory();
        ftp = ClsFtp2::createNewCls();
        ftp->put_ConnectTimeoutMs(15000);
        ftp->put_ReadTimeout(15);
        ftp->put_KeepSessionLog(true);
        Text host("127.0.0.1"), user("lvtest"), password("lvpass"), proxyUser("lvtest"), proxyPass(proxyPassword);
        ftp->put_Hostname(host);
        ftp->put_Port(server.port());
        ftp->put_Username(user);
        ftp->put_Password(password);
        ftp->put_ProxyMethod(method);
        ftp->put_ProxyHostname(host);
        ftp->put_ProxyPort(proxy.port());
        ftp->put_ProxyUsername(proxyUser);
        ftp->put_ProxyPassword(proxyPass);
    }
    ~ProxiedSession() { ftp->deleteSelf(); }
    std::string errorText() {
        XString t;
        ftp->get_LastErrorText(t);
        return t.getUtf8();
    }
    std::string sessionLog() {
        XString t;
        ftp->get_SessionLog(t);
        return t.getUtf8();
    }
    ClsFtp2* ftp;
};

}  // namespace

// Method 2 is the proxy's "user@host" (no proxy login), method 3 its
// "proxyuser,user@host" (the proxy's own login first). For each: a session
// that moves files both ways, a refused proxy password where there is one,
// and DetermineProxyMethod finding the method.
TEST(FtpProxy, ForwardProxyMethods) {
    if (!haveProxy()) GTEST_SKIP() << "vsftpd or proftpd with mod_proxy is not installed";
    const struct {
        int method;
        const char* convention;
    } rows[] = {{2, "user@host"}, {3, "proxyuser,user@host"}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.convention);
        Vsftpd server(false);
        server.put("down.txt", "through the proxy\n");
        ForwardProxy proxy(row.convention);
        {
            ProxiedSession s(server, proxy, row.method, "lvpass");
            ASSERT_TRUE(s.ftp->Connect(nullptr)) << s.errorText() << proxy.log();
            EXPECT_NE(s.sessionLog().find("USER lvtest@127.0.0.1:" + std::to_string(server.port())), std::string::npos)
                << s.sessionLog();
            Text down("down.txt"), up("up.txt");
            DataBuffer bytes;
            ASSERT_TRUE(s.ftp->GetRemoteFileBinaryData(down, bytes, nullptr)) << s.errorText() << proxy.log();
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.getData2()), bytes.getSize()),
                      "through the proxy\n");
            bytes.append("and back\n", 9);
            ASSERT_TRUE(s.ftp->PutFileFromBinaryData(up, bytes, nullptr)) << s.errorText();
            EXPECT_EQ(server.get("up.txt"), "through the proxy\nand back\n");
            EXPECT_EQ(s.ftp->GetSizeByName64(up, nullptr), 27);
            EXPECT_TRUE(s.ftp->Disconnect(nullptr));
            EXPECT_NE(proxy.log().find("127.0.0.1"), std::string::npos) << proxy.log();
        }
        if (row.method == 3) {
            // A proxy login the proxy refuses never reaches the server.
            ProxiedSession s(server, proxy, row.method, "wrong");
            EXPECT_FALSE(s.ftp->Connect(nullptr));
            EXPECT_EQ(s.ftp->get_ConnectFailReason(), 301) << s.errorText();
            EXPECT_EQ(s.sessionLog().find("USER lvtest@"), std::string::npos) << s.sessionLog();
        }
        ProxiedSession s(server, proxy, 0, "lvpass");
        EXPECT_EQ(s.ftp->DetermineProxyMethod(nullptr), row.method) << s.errorText() << proxy.log();
    }
}
