// The SFTP component's C++ wrapper against sshd on loopback: the
// LastMethodSuccess rule of each result family, an event object receiving
// a download's progress, LoadTaskCaller's class test, and two tasks on two
// components running at once.
#include <gtest/gtest.h>

#include <string>

#include "../ssh/CText.h"
#include "../ssh/SshPeer.h"
#include "SftpTestHelpers.h"
#include "lumvek/LvBinDataU.h"
#include "lumvek/LvSFtpDirU.h"
#include "lumvek/LvSFtpU.h"
#include "lumvek/LvSshU.h"
#include "lumvek/LvString.h"
#include "lumvek/LvTaskU.h"

using sftptest::sh;
using sshtest::narrow;
using sshtest::u16;

namespace {

// Turns each byte into one UTF-16 unit without decoding UTF-8, so it is right only for ASCII text
// such as the paths built here.
std::u16string wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// Fixture that shares one sshd across a suite and gives each test a directory of its own, named
// from the process id and the test name so that parallel runs do not collide. Tests reach the same
// directory in two ways: through SFTP with remote(), and directly with sh(), since the server runs
// on this machine.
class SFtpWrapper : public ::testing::Test {
protected:
    static void SetUpTestSuite() { server = new sshtest::SshServer("Subsystem sftp internal-sftp"); }
    static void TearDownTestSuite() {
        delete server;
        server = nullptr;
    }
    void SetUp() override {
        // A failed assertion here makes gtest skip the test body, though TearDown still runs.
        ASSERT_TRUE(server->up());
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        dir = "/home/lvtest/sftp-wrapper-" + std::to_string(getpid()) + "-" + info->name();
        // Leftovers go first, then lvtest creates the directory itself, so the account that logs
        // in owns it and can write there.
        sh("rm -rf '" + dir + "'; su lvtest -c \"mkdir -p '" + dir + "'\"");
    }
    void TearDown() override { sh("rm -rf '" + dir + "'"); }

    // A logged-in, initialised session.
    void login(LvSFtpU& s) {
        // The three steps must run in this order. A failed ASSERT returns only from login(), so
        // the calling test is marked failed but carries on.
        ASSERT_TRUE(s.Connect(u16(u"127.0.0.1"), server->port())) << narrow(s.lastErrorText());
        ASSERT_TRUE(s.AuthenticatePw(u16(u"lvtest"), u16(u"lvpass"))) << narrow(s.lastErrorText());
        ASSERT_TRUE(s.InitializeSftp()) << narrow(s.lastErrorText());
    }
    std::u16string remote(const std::string& name) const { return wide(dir + "/" + name); }

    static inline sshtest::SshServer* server = nullptr;
    std::string dir;
};

TEST_F(SFtpWrapper, LastMethodSuccessFollowsEachResultFamily) {
    LvSFtpU s;
    // This failure sets the flag to false, the starting state that the next checks build on.
    EXPECT_FALSE(s.Connect(u16(u"127.0.0.1"), 1));
    // -1 means no answer could be had; a file known to be absent gives 0, as checked after the
    // removal below.
    EXPECT_EQ(s.FileExists(u16(u"/"), true), -1);
    EXPECT_FALSE(s.get_LastMethodSuccess()) << "a value result keeps the failed connect's flag";
    s.ClearCache();
    EXPECT_TRUE(s.get_LastMethodSuccess()) << "a void member sets it";

    login(s);
    // Ten bytes, which the GetFileSize64 row expects; the 4-byte read stays within them.
    sh("su lvtest -c \"printf 0123456789 > '" + dir + "/f'\"");
    const std::u16string f = remote("f"), missing = remote("missing");
    LvString handle;
    ASSERT_TRUE(s.OpenFile(u16(f), u16(u"readOnly"), u16(u"openExisting"), handle));
    LvBinDataU bd;
    // One call per row, reduced to a bool. The lambdas capture nothing, so they convert to plain
    // function pointers and get the handle, path and buffer as arguments.
    struct Row {
        const char* what;
        bool expected;
        bool (*call)(LvSFtpU&, const uint16_t*, const uint16_t*, LvBinDataU&);
    };
    const Row rows[] = {
        {"ReadFileBd on an open handle", true,
         [](LvSFtpU& c, const uint16_t* h, const uint16_t*, LvBinDataU& b) { return c.ReadFileBd(h, 4, b); }},
        {"ReadFileBd on a bad handle", false,
         [](LvSFtpU& c, const uint16_t*, const uint16_t*, LvBinDataU& b) { return c.ReadFileBd(u16(u"00FF"), 4, b); }},
        {"GetFileSize64 of a file", true,
         [](LvSFtpU& c, const uint16_t*, const uint16_t* p, LvBinDataU&) {
             return c.GetFileSize64(p, true, false) == 10;
         }},
        {"ReadDir of a bad handle", false,
         [](LvSFtpU& c, const uint16_t*, const uint16_t*, LvBinDataU&) {
             LvSFtpDirU* d = c.ReadDir(u16(u"00FF"));
             delete d;
             return d != nullptr;
         }},
    };
    for (const Row& r : rows) {
        // Presetting the opposite value proves that the call itself writes the flag; a stale value
        // could not pass.
        s.put_LastMethodSuccess(!r.expected);
        EXPECT_EQ(r.call(s, handle.getUtf16(), u16(f), bd), r.expected) << r.what;
        EXPECT_EQ(s.get_LastMethodSuccess(), r.expected) << r.what;
    }
    // All rows share bd, so 4 also shows that the read on the bad handle added nothing.
    EXPECT_EQ(bd.get_NumBytes(), 4);
    EXPECT_EQ(s.GetFileSize64(u16(missing), true, false), -1);
    EXPECT_FALSE(s.get_LastMethodSuccess());
    EXPECT_EQ(s.getFileSizeStr(u16(missing), true, false), nullptr);
    EXPECT_EQ(s.fileSizeStr(u16(missing), true, false), nullptr);

    ASSERT_TRUE(s.RemoveFile(u16(f)));
    EXPECT_EQ(s.FileExists(u16(f), true), 0);
    EXPECT_TRUE(s.get_LastMethodSuccess()) << "the removal's flag stays";

    // An Async form succeeds once its task is made, whatever the task will do.
    LvTaskU* task = s.ReadDirAsync(u16(u"00FF"));
    ASSERT_NE(task, nullptr);
    EXPECT_TRUE(s.get_LastMethodSuccess());
    EXPECT_NE(narrow(s.lastErrorText()).find("ReadDirAsync"), std::string::npos);
    delete task;
}

// Records the latest percentage and can ask for a stop. A last of -1 means no call has come, and
// an abortAt of 0 turns stopping off. With abortAt 30, a call with 29 leaves the abort flag alone
// and one with 30 or more sets it.
struct Progress : LvSFtpProgressU {
    void PercentDone(int pct, bool* abort) override {
        last = pct;
        if (abortAt && pct >= abortAt) *abort = true;
    }
    int last = -1;
    int abortAt = 0;
};

// Runs three downloads over one login: observed, detached, then aborted. The aborted one has to be
// last because it costs the connection.
TEST_F(SFtpWrapper, AnEventObjectSeesAndStopsADownload) {
    LvSFtpU s;
    login(s);
    sh("su lvtest -c \"truncate -s 8M '" + dir + "/big'\"");
    // Lies beside the test directory, not in it, so TearDown does not remove it and the test must.
    const std::string local = dir + "-local";
    Progress events;
    s.put_EventCallbackObject(&events);
    EXPECT_EQ(s.get_EventCallbackObject(), &events);
    EXPECT_TRUE(s.DownloadFileByName(u16(remote("big")), u16(wide(local))));
    EXPECT_EQ(events.last, 100);
    s.put_EventCallbackObject(nullptr);
    // Clears the 100 left by the first download, which would otherwise hide whether a call came.
    events.last = -1;
    EXPECT_TRUE(s.DownloadFileByName(u16(remote("big")), u16(wide(local))));
    EXPECT_EQ(events.last, -1) << "a detached object hears nothing";
    s.put_EventCallbackObject(&events);
    events.abortAt = 30;
    EXPECT_FALSE(s.DownloadFileByName(u16(remote("big")), u16(wide(local))));
    // Reports may step over 30 exactly, hence a range; staying below 100 shows that the transfer
    // ended early.
    EXPECT_GE(events.last, 30);
    EXPECT_LT(events.last, 100);
    EXPECT_FALSE(s.get_IsConnected()) << "the stopped download's replies are left unread";
    sh("rm -f '" + local + "'");
}

TEST_F(SFtpWrapper, LoadTaskCallerTakesOnlyAnSFtpComponent) {
    LvSshU ssh;
    LvTaskU* foreign = ssh.ConnectAsync(u16(u"127.0.0.1"), 1);
    ASSERT_NE(foreign, nullptr);
    LvSFtpU s;
    // Serves as a marker: if it is unchanged after the refused load, the component's state was not
    // replaced.
    s.put_ClientIdentifier(u16(u"SSH-2.0-mine"));
    EXPECT_FALSE(s.LoadTaskCaller(*foreign));
    EXPECT_EQ(narrow(s.clientIdentifier()), "SSH-2.0-mine");
    delete foreign;

    LvSFtpU other;
    other.put_ClientIdentifier(u16(u"SSH-2.0-other"));
    // The task is never run; it is needed only as a carrier of its caller's state.
    LvTaskU* own = other.SendIgnoreAsync();
    ASSERT_NE(own, nullptr);
    EXPECT_TRUE(s.LoadTaskCaller(*own));
    EXPECT_EQ(narrow(s.clientIdentifier()), "SSH-2.0-other");
    delete own;
}

// Two components, each downloading in its own pool task at the same time.
using SFtpWrapperThreads = SFtpWrapper;

// The alias gives this test its own suite name, so gtest runs the suite set-up again and it gets a
// separate server.
TEST_F(SFtpWrapperThreads, TwoComponentsDownloadAtOnce) {
    // Random contents of different lengths make mixed-up or truncated streams show in the
    // comparison.
    sh("su lvtest -c \"head -c 3000000 /dev/urandom > '" + dir + "/a'; head -c 2000000 /dev/urandom > '" + dir +
       "/b'\"");
    LvSFtpU one, two;
    login(one);
    login(two);
    const std::string la = dir + "-a", lb = dir + "-b";
    LvTaskU* ta = one.DownloadFileByNameAsync(u16(remote("a")), u16(wide(la)));
    LvTaskU* tb = two.DownloadFileByNameAsync(u16(remote("b")), u16(wide(lb)));
    ASSERT_TRUE(ta && tb);
    // Both tasks are started before either is waited for; a Wait in between would run the
    // downloads one after the other.
    ASSERT_TRUE(ta->Run());
    ASSERT_TRUE(tb->Run());
    EXPECT_TRUE(ta->Wait(120000));
    EXPECT_TRUE(tb->Wait(120000));
    // Wait only tells that the task ended; the download's own outcome is the task's result.
    EXPECT_TRUE(ta->GetResultBool());
    EXPECT_TRUE(tb->GetResultBool());
    // cmp prints nothing for equal files, and the && chain reaches echo only if both pairs match.
    EXPECT_EQ(sh("cmp '" + dir + "/a' '" + la + "' && cmp '" + dir + "/b' '" + lb + "' && echo same"), "same");
    delete ta;
    delete tb;
    sh("rm -f '" + la + "' '" + lb + "'");
}

}  // namespace
