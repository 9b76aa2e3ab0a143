// The fixture of the tests run against each SFTP server program: OpenSSH's
// sshd on loopback three times, with internal-sftp, OpenSSH's sftp-server
// and gesftpserver (versions 3 to 6) as its "sftp" subsystem; per test a
// remote directory of the login user's own and a local one, both removed
// afterwards; sessions logged in and initialised.
#pragma once

#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <string>

#include "../ssh/SshPeer.h"
#include "SftpTestHelpers.h"
#include "sftp/ClsSFtp.h"

namespace sftptest {

struct Peer {
    const char* name;
    const char* subsystem;
    int highest;  // the version the server speaks when offered 6
};

inline constexpr Peer kPeers[] = {{"internal", "internal-sftp", 3},
                                  {"openssh", "/usr/lib/openssh/sftp-server", 3},
                                  {"gesftp", "/usr/libexec/gesftpserver", 6}};

class ThreeServers : public ::testing::TestWithParam<int> {
protected:
    static void SetUpTestSuite() {
        sshtest::SshKeys::get();
        for (int i = 0; i < 3; ++i)
            servers[i] = new sshtest::SshServer(std::string("Subsystem sftp ") + kPeers[i].subsystem);
    }
    static void TearDownTestSuite() {
        for (auto*& s : servers) {
            delete s;
            s = nullptr;
        }
    }
    void SetUp() override {
        ASSERT_TRUE(servers[GetParam()]->up());
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string test = std::string(info->test_suite_name()) + "-" + info->name();
        std::replace(test.begin(), test.end(), '/', '_');
        dir = "/home/lvtest/sftp-" + std::to_string(getpid()) + "-" + test;
        sh("rm -rf '" + dir + "'; su lvtest -c \"mkdir -p '" + dir + "'\"");
        char tmpl[] = "/tmp/lvsftp-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        local = tmpl;
    }
    void TearDown() override { sh("rm -rf '" + dir + "' '" + local + "'"); }

    SftpPtr session(bool forceV3) {
        SftpPtr s(ClsSFtp::createNewCls());
        s->put_ForceV3(forceV3);
        T host("127.0.0.1"), user("lvtest"), pw("lvpass");
        EXPECT_TRUE(s->Connect(host, servers[GetParam()]->port(), nullptr)) << errorText(*s);
        EXPECT_TRUE(s->AuthenticatePw(user, pw, nullptr)) << errorText(*s);
        EXPECT_TRUE(s->InitializeSftp(nullptr)) << errorText(*s);
        return s;
    }
    const Peer& peer() const { return kPeers[GetParam()]; }
    std::string asUser(const std::string& cmd) { return sh("su lvtest -c \"" + cmd + "\""); }
    static long long statNum(const std::string& fmt, const std::string& path) {
        return std::stoll("0" + sh("stat -c " + fmt + " '" + path + "'"));
    }

    static inline sshtest::SshServer* servers[3] = {};
    std::string dir, local;
};

inline std::string serverName(const ::testing::TestParamInfo<int>& i) { return kPeers[i.param].name; }

}  // namespace sftptest
