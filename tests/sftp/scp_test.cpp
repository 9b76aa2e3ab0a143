// The SCP component against OpenSSH's sshd on loopback, whose scp runs
// the legacy -t/-f protocol: single files of many sizes and awkward names,
// memory and text transfers, the environment, permission overrides, and
// trees compared with what scp -O -r -p gives. A second sshd forces every
// command through a wrapper that records the environment, or runs a
// python3 program that plays a hostile scp source.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "../ssh/SshPeer.h"
#include "../support/FreeSpace.h"
#include "core/XString.h"
#include "platform/ProgressEvent.h"
#include "lumvek/C_LvBinDataU.h"
#include "lumvek/C_LvScpU.h"
#include "lumvek/C_LvSshU.h"
#include "lumvek/C_LvString.h"
#include "lumvek/C_LvTaskU.h"
#include "sftp/ClsScp.h"
#include "ssh/ClsSsh.h"
#include "util/ClsBinData.h"

using sshtest::SshServer;

namespace {

struct ClsRelease {
    void operator()(ClsBase* c) const { c->deleteSelf(); }
};
template <class T>
using Owned = std::unique_ptr<T, ClsRelease>;

struct T : XString {
    explicit T(const std::string& s = "") { appendUtf8(s.c_str()); }
};

std::string errorText(ClsBase& c) {
    XString t;
    c.get_LastErrorText(t);
    return t.getUtf8();
}

std::string sh(const std::string& cmd) {
    std::string out = toolOutput(cmd);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
}

// A path as one shell word.
std::string q(const std::string& s) {
    std::string out = "'";
    for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// openssl's digest uses the processor's SHA instructions, where sha256sum
// takes five times as long over the gigabyte cases.
std::string sha(const std::string& path) { return sh("openssl dgst -sha256 -r < " + q(path) + " | cut -d' ' -f1"); }
std::string asUser(const std::string& cmd) { return sh("su lvtest -c " + q(cmd)); }
std::string modeOf(const std::string& path) { return sh("stat -c %a " + q(path)); }

// Plays a remote scp source that sends one bad thing, chosen by the
// LV_SCENARIO variable the client sends.
const char kHostile[] = R"PY(
import os, sys
r, w = sys.stdin.buffer, sys.stdout.buffer
s = os.environ.get('LV_SCENARIO', '')
lines = {
    'dotdot': b'C0644 10 ../x\n', 'absdir': b'D0755 0 /etc\n', 'setuid': b'C4755 1 x\n',
    'negative': b'C0644 -1 x\n', 'huge': b'C0644 ' + b'9' * 20 + b' x\n',
    'longline': b'C0644 1 ' + b'a' * 1000000 + b'\n', 'short': b'C0644 10 x\n',
    'error2': b'\x02scp: the source gave up\n', 'slash': b'C0644 1 a/b\n',
}
r.read(1)
w.write(lines[s]); w.flush()
r.read(1)
if s == 'setuid':
    w.write(b'A\x00'); w.flush(); r.read(1)
elif s == 'short':
    w.write(b'abc'); w.flush()
)PY";

class Scp : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        sshtest::SshKeys::get();
        plain = new SshServer();
        // The wrapper records LV_GREETING in a file named by LV_SEEN (tests
        // run side by side, so each names its own), then runs the command as
        // the user's shell would, or plays the hostile source.
        shared = new TempDir;
        sh("chmod 755 " + shared->path());
        shared->write("hostile.py", kHostile);
        shared->write(
            "wrap.sh",
            "#!/bin/sh\nif [ -n \"$LV_SCENARIO\" ]; then exec /usr/bin/python3 " + shared->file("hostile.py") +
                "; fi\nif [ -n \"$LV_SEEN\" ]; then printf %s \"$LV_GREETING\" > \"$HOME/env-seen-$LV_SEEN\"; fi\n" +
                "exec /bin/sh -c \"$SSH_ORIGINAL_COMMAND\"\n");
        sh("chmod 755 " + shared->file("wrap.sh") + " " + shared->file("hostile.py"));
        forced = new SshServer("AcceptEnv LV_*\nForceCommand " + shared->file("wrap.sh"));
    }
    static void TearDownTestSuite() {
        delete plain;
        delete forced;
        delete shared;
        plain = forced = nullptr;
        shared = nullptr;
    }
    void SetUp() override {
        ASSERT_TRUE(plain->up() && forced->up());
        tag = std::to_string(getpid()) + "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
        remote = "/home/lvtest/scp-" + tag;
        sh("rm -rf " + q(remote));
        asUser("mkdir -p " + q(remote));
        char tmpl[] = "/tmp/lvscp-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        local = tmpl;
    }
    void TearDown() override { sh("rm -rf " + q(remote) + " " + q(local) + " " + q("/home/lvtest/env-seen-" + tag)); }

    // A logged-in SSH component lent to a new SCP component.
    Owned<ClsScp> connect(SshServer& server) {
        ssh.reset(ClsSsh::createNewCls());
        T host("127.0.0.1"), user("lvtest"), pw("lvpass");
        EXPECT_TRUE(ssh->Connect(host, server.port(), nullptr)) << errorText(*ssh);
        EXPECT_TRUE(ssh->AuthenticatePw(user, pw, nullptr)) << errorText(*ssh);
        Owned<ClsScp> scp(ClsScp::createNewCls());
        scp->UseSsh(*ssh);
        return scp;
    }

    static SshServer *plain, *forced;
    static TempDir* shared;
    Owned<ClsSsh> ssh;
    std::string tag, remote, local;
};
SshServer* Scp::plain = nullptr;
SshServer* Scp::forced = nullptr;
TempDir* Scp::shared = nullptr;

TEST_F(Scp, FilesOfManySizesGoBothWaysByteEqual) {
    auto scp = connect(*plain);
    for (long size : {0L, 1L, 16383L, 32769L, 1000003L, 5000000L}) {
        const std::string name = "f" + std::to_string(size);
        sh("head -c " + std::to_string(size) + " /dev/urandom > " + q(local + "/" + name));
        T l(local + "/" + name), r(remote + "/" + name), back(local + "/" + name + ".back");
        ASSERT_TRUE(scp->UploadFile(l, r, nullptr)) << size << errorText(*scp);
        EXPECT_EQ(sha(remote + "/" + name), sha(local + "/" + name)) << size;
        ASSERT_TRUE(scp->DownloadFile(r, back, nullptr)) << size << errorText(*scp);
        EXPECT_EQ(sha(local + "/" + name + ".back"), sha(local + "/" + name)) << size;
    }
    // A download keeps the remote modification time (scp -p sends it).
    asUser("touch -d '2001-02-03 04:05:06 UTC' " + q(remote + "/f1"));
    T r(remote + "/f1"), l(local + "/dated");
    ASSERT_TRUE(scp->DownloadFile(r, l, nullptr)) << errorText(*scp);
    EXPECT_EQ(sh("stat -c %Y " + q(local + "/dated")), "981173106");
}

// One GiB each way: sizes past 32 bits of bytes of window and counters
// are not reached, but the stream runs long enough to re-open the window
// many thousand times.
TEST_F(Scp, AGibibyteGoesBothWays) {
    // Both copies are written out whole: the remote one and the one fetched back.
    for (const std::string& where : {local, remote}) {
        const std::string lack = lvtest::lackOfSpace(where, (3ll << 30) / 2);
        if (!lack.empty()) GTEST_SKIP() << lack;
    }
    auto scp = connect(*plain);
    sh("head -c 1000 /dev/urandom > " + q(local + "/g") + " && truncate -s 1G " + q(local + "/g"));
    T l(local + "/g"), r(remote + "/g"), back(local + "/g.back");
    ASSERT_TRUE(scp->UploadFile(l, r, nullptr)) << errorText(*scp);
    EXPECT_EQ(sha(remote + "/g"), sha(local + "/g"));
    ASSERT_TRUE(scp->DownloadFile(r, back, nullptr)) << errorText(*scp);
    EXPECT_EQ(sha(local + "/g.back"), sha(local + "/g"));
}

TEST_F(Scp, AwkwardNamesAreTakenLiterallyAndRunNothing) {
    auto scp = connect(*plain);
    const std::string names[] = {"with space", "it's",      "$(touch x)",
                                 "a;touch y",  "`touch z`", "caf\xc3\xa9 \xe2\x82\xac"};
    for (const std::string& name : names) {
        sh("printf %s " + q(name) + " > " + q(local + "/in"));
        T l(local + "/in"), r(remote + "/" + name), back(local + "/back");
        ASSERT_TRUE(scp->UploadFile(l, r, nullptr)) << name << errorText(*scp);
        EXPECT_EQ(sh("cat " + q(remote + "/" + name)), name);
        ASSERT_TRUE(scp->DownloadFile(r, back, nullptr)) << name << errorText(*scp);
        EXPECT_EQ(sh("cat " + q(local + "/back")), name);
    }
    // Only the six files: nothing the names spelled was run.
    EXPECT_EQ(sh("ls -A " + q(remote) + " | wc -l"), "6");
    EXPECT_EQ(sh("ls /home/lvtest | grep -cx '[xyz]'"), "0");
    // A path with a line break has no safe remote form.
    T l(local + "/in"), bad(remote + "/a\nb");
    EXPECT_FALSE(scp->UploadFile(l, bad, nullptr));
    EXPECT_NE(errorText(*scp).find("line break"), std::string::npos);
}

TEST_F(Scp, MemoryAndTextTransfersInEachCharset) {
    auto scp = connect(*plain);
    const std::string text = "gr\xc3\xbc\xc3\x9f dich, \xc3\xa9t\xc3\xa9";
    const struct {
        const char* charset;
        const char* hex;
    } cases[] = {
        {"utf-8", "6772c3bcc39f20646963682c20c3a974c3a9"},
        {"iso-8859-1", "6772fcdf20646963682c20e974e9"},
        {"utf-16", "67007200fc00df0020006400690063006800"},
    };
    for (const auto& c : cases) {
        T r(remote + "/t-" + c.charset), body(text), cs(c.charset);
        ASSERT_TRUE(scp->UploadString(r, body, cs, nullptr)) << c.charset << errorText(*scp);
        EXPECT_EQ(sh("od -An -tx1 " + q(remote + "/t-" + c.charset) + " | tr -d ' \\n' | head -c 36"),
                  std::string(c.hex).substr(0, 36))
            << c.charset;
        T got("before:");
        ASSERT_TRUE(scp->DownloadString(r, cs, nullptr, got)) << errorText(*scp);
        EXPECT_EQ(std::string(got.getUtf8()), "before:" + text) << c.charset;
    }
    T r(remote + "/b64"), enc("AAEC/w=="), base64("base64"), hex("hex");
    ASSERT_TRUE(scp->UploadBinaryEncoded(r, enc, base64, nullptr)) << errorText(*scp);
    EXPECT_EQ(sh("od -An -tx1 " + q(remote + "/b64") + " | tr -d ' \\n'"), "000102ff");
    T hexOut("old");
    ASSERT_TRUE(scp->DownloadBinaryEncoded(r, hex, nullptr, hexOut)) << errorText(*scp);
    EXPECT_EQ(std::string(hexOut.getUtf8()), "000102FF");
    DataBuffer bytes;
    bytes.append("stale", 5);
    ASSERT_TRUE(scp->DownloadBinary(r, nullptr, bytes));
    EXPECT_EQ(bytes.getSize(), 4u);
    // UploadBinary leaves the caller's bytes; DownloadBd appends.
    ASSERT_TRUE(scp->UploadBinary(r, bytes, nullptr));
    EXPECT_EQ(bytes.getSize(), 4u);
    Owned<ClsBinData> bd(ClsBinData::createNewCls());
    bd->m_data.append("xy", 2);
    ASSERT_TRUE(scp->DownloadBd(r, *bd, nullptr)) << errorText(*scp);
    EXPECT_EQ(bd->m_data.getSize(), 6u);
}

TEST_F(Scp, PermissionOverrideEnvironmentAndFailedDownloads) {
    auto scp = connect(*forced);
    T perms("755"), bad("75x");
    scp->put_UnixPermOverride(bad);
    XString back;
    scp->get_UnixPermOverride(back);
    EXPECT_TRUE(back.isEmpty());
    scp->put_UnixPermOverride(perms);
    T env("{\"LV_GREETING\": \"hello there\", \"LV_SEEN\": \"" + tag + "\", \" \": \"blank name\"}");
    scp->put_SendEnv(env);
    sh("printf abc > " + q(local + "/in"));
    T l(local + "/in"), r(remote + "/p");
    ASSERT_TRUE(scp->UploadFile(l, r, nullptr)) << errorText(*scp);
    EXPECT_EQ(modeOf(remote + "/p"), "755");
    EXPECT_EQ(sh("cat " + q("/home/lvtest/env-seen-" + tag)), "hello there");

    // A missing remote file makes no local file and leaves an existing one
    // as it was.
    sh("printf old > " + q(local + "/keep"));
    T missing(remote + "/none"), keep(local + "/keep"), fresh(local + "/fresh");
    EXPECT_FALSE(scp->DownloadFile(missing, keep, nullptr));
    EXPECT_NE(errorText(*scp).find("No such file"), std::string::npos) << errorText(*scp);
    EXPECT_EQ(sh("cat " + q(local + "/keep")), "old");
    EXPECT_FALSE(scp->DownloadFile(missing, fresh, nullptr));
    EXPECT_EQ(sh("ls " + q(local + "/fresh") + " 2>/dev/null"), "");
}

TEST_F(Scp, HostileSourceIsRefusedAndWritesNothingOutsideTheRoot) {
    const struct {
        const char* scenario;
        const char* reason;
    } cases[] = {
        {"dotdot", "not a single path element"},
        {"slash", "not a single path element"},
        {"negative", "not a decimal number"},
        {"huge", "not a decimal number"},
        {"longline", "too long"},
        {"short", "channel ended before all the bytes"},
        {"error2", "the source gave up"},
    };
    for (const auto& c : cases) {
        auto scp = connect(*forced);
        T env(std::string("{\"LV_SCENARIO\": \"") + c.scenario + "\"}");
        scp->put_SendEnv(env);
        sh("mkdir -p " + q(local + "/root"));
        T r("x"), l(local + "/root/out"), root(local + "/root");
        EXPECT_FALSE(scp->DownloadFile(r, l, nullptr)) << c.scenario;
        EXPECT_NE(errorText(*scp).find(c.reason), std::string::npos) << c.scenario << errorText(*scp);
        EXPECT_FALSE(scp->SyncTreeDownload(r, root, 0, true, nullptr)) << c.scenario;
        EXPECT_EQ(sh("ls -A " + q(local + "/root") + " " + q(local) + " | grep -v -e root -e '^$' -e ':'"), "")
            << c.scenario;
    }
    // A directory named by an absolute path is refused; setuid bits are not
    // taken over.
    auto scp = connect(*forced);
    T absEnv("{\"LV_SCENARIO\": \"absdir\"}"), r("x"), root(local);
    scp->put_SendEnv(absEnv);
    EXPECT_FALSE(scp->SyncTreeDownload(r, root, 0, true, nullptr));
    EXPECT_NE(errorText(*scp).find("not a single path element"), std::string::npos);
    T suidEnv("{\"LV_SCENARIO\": \"setuid\"}"), l(local + "/suid");
    scp->put_SendEnv(suidEnv);
    ASSERT_TRUE(scp->DownloadFile(r, l, nullptr)) << errorText(*scp);
    EXPECT_EQ(sh("cat " + q(local + "/suid")), "A");
    struct stat st {};
    ASSERT_EQ(stat((local + "/suid").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07000, 0u);
}

TEST_F(Scp, TreesInEachDirectionMatchScpAndDiff) {
    auto scp = connect(*plain);
    const std::string src = local + "/src";
    sh("mkdir -p " + q(src + "/sub/deeper") + " " + q(src + "/.git") + " " + q(src + "/with space") +
       " && printf 1 > " + q(src + "/a.txt") + " && printf 22 > " + q(src + "/b.LOG") + " && printf 333 > " +
       q(src + "/c.bin") + " && head -c 100000 /dev/urandom > " + q(src + "/sub/big") + " && printf 4 > " +
       q(src + "/sub/deeper/d.txt") + " && printf 5 > " + q(src + "/.git/config") + " && printf 6 > " +
       q(src + "/with space/e f.txt") + " && chmod -R a+rX " + q(local) + " && chmod 750 " + q(src + "/sub") +
       " && chmod 600 " + q(src + "/c.bin"));
    T lsrc(src), rroot(remote + "/up");
    asUser("mkdir " + q(remote + "/up"));
    ASSERT_TRUE(scp->SyncTreeUpload(lsrc, rroot, 0, true, nullptr)) << errorText(*scp);
    EXPECT_EQ(sh("diff -r " + q(src) + " " + q(remote + "/up") + " && echo same"), "same");
    EXPECT_EQ(modeOf(remote + "/up/c.bin"), "600");
    XString synced;
    scp->get_SyncedFiles(synced);
    EXPECT_EQ(sh("printf '%s\\n' " + q(synced.getUtf8()) + " | sort | tr '\\n' ,"),
              ".git/config,a.txt,b.LOG,c.bin,sub/big,sub/deeper/d.txt,with space/e f.txt,");

    // Download, checked against the reference client's copy of the same tree.
    const std::string ref = local + "/ref";
    sh("mkdir " + q(ref));
    ASSERT_EQ(runTool("scp -O -r -p -q -P " + std::to_string(plain->port()) + " -i " +
                      sshtest::SshKeys::get().clientKey("ed25519") +
                      " -o StrictHostKeyChecking=no -o UserKnownHostsFile=/dev/null -o BatchMode=yes " +
                      q("lvtest@127.0.0.1:" + remote + "/up") + " " + q(ref))
                  .status,
              0);
    T ldown(local + "/down");
    ASSERT_TRUE(scp->SyncTreeDownload(rroot, ldown, 0, true, nullptr)) << errorText(*scp);
    EXPECT_EQ(sh("diff -r " + q(ref + "/up") + " " + q(local + "/down") + " && echo same"), "same");
    EXPECT_EQ(modeOf(local + "/down/c.bin"), modeOf(ref + "/up/c.bin"));

    // Mode 1 sends only what the remote side lacks; patterns choose names.
    sh("printf new > " + q(src + "/sub/new.txt"));
    ASSERT_TRUE(scp->SyncTreeUpload(lsrc, rroot, 1, true, nullptr)) << errorText(*scp);
    scp->get_SyncedFiles(synced);
    EXPECT_EQ(std::string(synced.getUtf8()), "sub/new.txt");
    T mustMatch("*.TXT;*.log"), notDir(".git");
    scp->put_SyncMustMatch(mustMatch);
    scp->put_SyncMustNotMatchDir(notDir);
    T lpat(local + "/pat");
    ASSERT_TRUE(scp->SyncTreeDownload(rroot, lpat, 0, true, nullptr)) << errorText(*scp);
    EXPECT_EQ(sh("cd " + q(local + "/pat") + " && find . -type f | sort | tr '\\n' ,"),
              "./a.txt,./b.LOG,./sub/deeper/d.txt,./sub/new.txt,./with space/e f.txt,");
    // Without recursion only the root's own files come.
    T empty, lflat(local + "/flat");
    scp->put_SyncMustMatch(empty);
    ASSERT_TRUE(scp->SyncTreeDownload(rroot, lflat, 0, false, nullptr)) << errorText(*scp);
    EXPECT_EQ(sh("cd " + q(local + "/flat") + " && find . | sort | tr '\\n' ,"), ".,./a.txt,./b.LOG,./c.bin,");
}

// Records the tree events and percentages; can ask to stop.
class Sink : public ProgressEvent {
public:
    void pevPercentDone(int pct, bool& abort) override {
        last = pct;
        abort = stop;
    }
    void pevAbortCheck(bool& abort) override { abort = stop; }
    void pevProgressInfo(const char* name, const char* value) override {
        if (std::string(name).rfind("scp-", 0) == 0) events += std::string(name) + ";";
    }
    std::string events;
    int last = -1;
    bool stop = false;
};

TEST_F(Scp, TreesWithAnEventSinkRunTheCostPassesAndCanBeStopped) {
    auto scp = connect(*plain);
    const std::string src = local + "/src";
    sh("mkdir -p " + q(src + "/sub") + " && head -c 70000 /dev/urandom > " + q(src + "/a") + " && printf 2 > " +
       q(src + "/sub/b") + " && chmod -R a+rX " + q(local));
    asUser("mkdir " + q(remote + "/up"));
    T lsrc(src), rroot(remote + "/up");
    Sink sink;
    ASSERT_TRUE(scp->SyncTreeUpload(lsrc, rroot, 2, true, &sink)) << errorText(*scp);
    EXPECT_EQ(sink.last, 100);
    EXPECT_NE(sink.events.find("scp-localfile-uploaded;"), std::string::npos) << sink.events;
    EXPECT_NE(sink.events.find("scp-localdir-entered;"), std::string::npos) << sink.events;
    EXPECT_EQ(sh("diff -r " + q(src) + " " + q(remote + "/up") + " && echo same"), "same");
    // Mode 3 creates the missing directories but none of the missing files.
    Sink down;
    T ldown(local + "/down");
    ASSERT_TRUE(scp->SyncTreeDownload(rroot, ldown, 3, true, &down)) << errorText(*scp);
    EXPECT_EQ(sh("cd " + q(local + "/down") + " && find . | sort | tr '\\n' ,"), ".,./sub,");
    EXPECT_NE(down.events.find("scp-localdir-created;"), std::string::npos) << down.events;
    Sink full;
    ASSERT_TRUE(scp->SyncTreeDownload(rroot, ldown, 1, true, &full)) << errorText(*scp);
    EXPECT_EQ(full.last, 100);
    EXPECT_EQ(sh("diff -r " + q(src) + " " + q(local + "/down") + " && echo same"), "same");
    Sink stopping;
    stopping.stop = true;
    T lstop(local + "/stopped");
    EXPECT_FALSE(scp->SyncTreeDownload(rroot, lstop, 0, true, &stopping));
}

const uint16_t* u16(const std::u16string& s) { return reinterpret_cast<const uint16_t*>(s.c_str()); }

TEST_F(Scp, CFunctionsNullHandlesAndAnAsyncDownload) {
    EXPECT_EQ(LvScpU_getHeartbeatMsW(nullptr), -1);
    EXPECT_FALSE(LvScpU_UploadFileW(nullptr, u16(u"a"), u16(u"b")));
    EXPECT_EQ(LvScpU_downloadStringW(nullptr, u16(u"a"), u16(u"utf-8")), nullptr);
    LvScpU* h = LvScpU_CreateW();
    EXPECT_EQ(LvScpU_DownloadBdAsyncW(h, u16(u"a"), nullptr), nullptr);
    EXPECT_FALSE(LvScpU_UseSshW(h, nullptr));
    // Without an SSH component every transfer fails with the reason.
    EXPECT_FALSE(LvScpU_UploadFileW(h, nullptr, nullptr));
    LvSshU* s = LvSshU_CreateW();
    ASSERT_TRUE(LvSshU_ConnectW(s, u16(u"127.0.0.1"), plain->port()));
    ASSERT_TRUE(LvSshU_AuthenticatePwW(s, u16(u"lvtest"), u16(u"lvpass")));
    EXPECT_TRUE(LvScpU_UseSshW(h, s));
    asUser("printf 'from the task' > " + q(remote + "/t"));
    std::u16string path;
    for (char c : remote + "/t") path += char16_t(c);
    LvTaskU* task = LvScpU_DownloadStringAsyncW(h, u16(path), u16(u"utf-8"));
    ASSERT_NE(task, nullptr);
    ASSERT_TRUE(LvTaskU_RunW(task));
    for (int i = 0; i < 6000 && !LvTaskU_getFinishedW(task); ++i) LvTaskU_SleepMsW(task, 10);
    EXPECT_TRUE(LvTaskU_GetResultBoolW(task));
    const uint16_t* got = LvTaskU_getResultStringW(task);
    std::string text;
    for (; got && *got; ++got) text += char(*got);
    EXPECT_EQ(text, "from the task");
    LvTaskU_DisposeW(task);
    LvScpU_DisposeW(h);
    LvSshU_DisposeW(s);
}

}  // namespace
