// The real servers the engine tests run against, as a test parameter: each
// started on the loopback with the test account and the test PKI.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "FtpClient.h"
#include "Proftpd.h"
#include "PureFtpd.h"
#include "Vsftpd.h"

namespace ftptest {

enum class Server { Vsftpd, Proftpd, PureFtpd };

inline const char* serverName(Server s) {
    return s == Server::Vsftpd ? "vsftpd" : s == Server::Proftpd ? "proftpd" : "pureftpd";
}

inline std::string serverParamName(const testing::TestParamInfo<Server>& info) { return serverName(info.param); }

inline bool serverInstalled(Server s) {
    switch (s) {
        case Server::Vsftpd: return access("/usr/sbin/vsftpd", X_OK) == 0;
        case Server::Proftpd: return Proftpd::installed();
        case Server::PureFtpd: return PureFtpd::installed();
    }
    return false;
}

// Installed, with the test account and a trusted test CA.
inline bool serverReady(Server s) {
    if (!serverInstalled(s) || !ensureTestAccount() || !Pki::get().ok()) return false;
    Pki::get().trustCa();
    return true;
}

inline bool offersImplicitTls(Server s) { return s != Server::PureFtpd; }

inline std::unique_ptr<FtpServer> startServer(Server s, bool implicit = false) {
    switch (s) {
        case Server::Vsftpd: return std::unique_ptr<FtpServer>(new Vsftpd(implicit));
        case Server::Proftpd: return std::unique_ptr<FtpServer>(new Proftpd(implicit));
        case Server::PureFtpd: return std::unique_ptr<FtpServer>(new PureFtpd());
    }
    return nullptr;
}

// Connects (over TLS as asked), logs in as the test account and changes to
// the server's root directory, where the test's files are.
inline ::testing::AssertionResult openSession(FtpClient& c, const FtpServer& server) {
    c.login("lvtest", "lvpass");
    if (!c.ftp.ftpConnect(c.tls, c.sp, c.log))
        return ::testing::AssertionFailure() << "connect: " << c.log.all() << server.log();
    if (!c.ftp.Login(c.log, c.sp)) return ::testing::AssertionFailure() << "login: " << c.log.all() << server.log();
    if (!c.ftp.changeWorkingDirUtf8(server.root().c_str(), c.log, c.sp))
        return ::testing::AssertionFailure() << "CWD: " << c.log.all();
    return ::testing::AssertionSuccess();
}

class FtpServers : public testing::TestWithParam<Server> {
protected:
    void SetUp() override {
        if (!serverReady(GetParam())) GTEST_SKIP() << serverName(GetParam()) << " is not installed";
    }
};

inline std::vector<Server> allServers() { return {Server::Vsftpd, Server::Proftpd, Server::PureFtpd}; }

}  // namespace ftptest
