// Tree synchronisation against OpenSSH's sftp-server on loopback: every
// download and upload mode over one table of awkwardly named cases (equal,
// local newer, remote newer, sizes differ, missing on either side, a
// subdirectory), the resulting trees compared with an expected tree by
// diff -r and SyncedFiles compared line by line. Symbolic links in the
// local tree are neither followed nor written through.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "../ssh/SshPeer.h"
#include "SftpTestHelpers.h"
#include "core/XString.h"
#include "platform/ProgressEvent.h"
#include "sftp/ClsSFtp.h"

using sftptest::errorText;
using sftptest::SftpPtr;
using sftptest::sh;
using sftptest::T;
using sshtest::SshServer;

namespace {

const time_t kOld = 1600000000, kNew = kOld + 1000;

// A file with its content and modification time; the directory must exist.
void put(const std::string& path, const std::string& content, time_t mtime) {
    std::ofstream(path, std::ios::binary) << content;
    struct utimbuf times = {mtime, mtime};
    utime(path.c_str(), &times);
}

// Names hold quotes, so single files are copied without a shell.
void copyFile(const std::string& from, const std::string& to) {
    std::ifstream in(from, std::ios::binary);
    std::ofstream(to, std::ios::binary) << in.rdbuf();
}

std::set<std::string> lines(const std::string& text) {
    std::set<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) out.insert(l);
    return out;
}

// One name per case; the keys of the mode tables.
const char* const kSame = "same \xc3\xbc";
const char* const kLocalNewer = "local;newer";
const char* const kRemoteNewer = "remote'newer";
const char* const kSizeDiff = "-size diff";
const char* const kOnlyRemote = "only remote %41";
const char* const kOnlyLocal = "only local %41";
const char* const kSub = "sub dir/\xc3\xbcn\xc3\xaf x";
const char* const kBackslash = "back\\slash";

// A mode and the files it must move.
struct ModeCase {
    int mode;
    std::vector<const char*> moved;
};

class SftpSync : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        sshtest::SshKeys::get();
        server = new SshServer("Subsystem sftp /usr/lib/openssh/sftp-server");
    }
    static void TearDownTestSuite() {
        delete server;
        server = nullptr;
    }
    void SetUp() override {
        ASSERT_TRUE(server->up());
        char tmpl[] = "/tmp/lvsync-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        top = tmpl;
        remote = "/home/lvtest/sync-" + std::string(top.c_str() + 5);
        sh("mkdir -p '" + remote + "' '" + top + "/local' '" + top + "/expect' '" + top + "/outside'");
    }
    void TearDown() override { sh("rm -rf '" + remote + "' '" + top + "'"); }

    SftpPtr session() {
        SftpPtr s(ClsSFtp::createNewCls());
        T host("127.0.0.1"), user("lvtest"), pw("lvpass");
        EXPECT_TRUE(s->Connect(host, server->port(), nullptr)) << errorText(*s);
        EXPECT_TRUE(s->AuthenticatePw(user, pw, nullptr)) << errorText(*s);
        EXPECT_TRUE(s->InitializeSftp(nullptr)) << errorText(*s);
        return s;
    }
    void chownRemote() { sh("chown -R lvtest '" + remote + "'"); }
    std::string diff(const std::string& a, const std::string& b) { return sh("diff -r '" + a + "' '" + b + "' 2>&1"); }
    std::string synced(ClsSFtp& s) {
        XString t;
        s.get_SyncedFiles(t);
        return t.getUtf8();
    }

    void runCase(ClsSFtp& s, bool download, const ModeCase& c);

    static SshServer* server;
    std::string top, remote;
};
SshServer* SftpSync::server = nullptr;

// The remote side of the download cases, and the local side in `local`;
// `expect` starts as a copy of the local side.
void downloadFixture(const std::string& remote, const std::string& local, const std::string& outside) {
    sh("mkdir -p '" + remote + "/sub dir' '" + remote + "/empty dir' '" + remote + "/trap'");
    put(remote + "/" + kSame, "aaaa", kOld);
    put(remote + "/" + kLocalNewer, "bbbb", kOld);
    put(remote + "/" + kRemoteNewer, "cccc", kNew);
    put(remote + "/" + kSizeDiff, "ddddd", kOld);
    put(remote + "/" + kOnlyRemote, "eeee", kOld);
    put(remote + "/" + kSub, "ffff", kOld);
    put(remote + "/" + kBackslash, "hhhh", kOld);
    put(remote + "/trap/f", "iiii", kOld);
    put(local + "/" + kSame, "aaaa", kOld);
    put(local + "/" + kLocalNewer, "BBBB", kNew);
    put(local + "/" + kRemoteNewer, "CCCC", kOld);
    put(local + "/" + kSizeDiff, "dd", kOld);
    put(local + "/" + kOnlyLocal, "gggg", kOld);
    // A local link named like a remote directory must not be written through.
    sh("ln -s '" + outside + "' '" + local + "/trap'");
}

const ModeCase kDownloads[] = {
    {0, {kSame, kLocalNewer, kRemoteNewer, kSizeDiff, kOnlyRemote, kSub}},
    {1, {kOnlyRemote, kSub}},
    {2, {kOnlyRemote, kSub, kRemoteNewer}},
    {3, {kRemoteNewer}},
    {5, {kOnlyRemote, kSub, kSizeDiff}},
    {6, {kOnlyRemote, kSub, kSizeDiff, kRemoteNewer}},
};

TEST_F(SftpSync, DownloadModesOverTheCaseTable) {
    auto s = session();
    for (const ModeCase& c : kDownloads) {
        runCase(*s, true, c);
        EXPECT_EQ(sh("ls -A '" + top + "/outside'"), "");
        EXPECT_NE(errorText(*s).find("not a plain file name"), std::string::npos);
    }
}

TEST_F(SftpSync, DownloadMode99DeletesOnlyRemoteFilesWithoutLocalCounterpart) {
    auto s = session();
    const std::string local = top + "/local", outside = top + "/outside";
    downloadFixture(remote, local, outside);
    chownRemote();
    const std::string expect = top + "/expect";
    sh("rmdir '" + expect + "' && cp -a '" + remote + "' '" + expect + "' && rm '" + expect + "/" + kOnlyRemote +
       "' '" + expect + "/" + kSub + "'");
    T r(remote), l(local);
    ASSERT_TRUE(s->SyncTreeDownload(r, l, 99, true, nullptr)) << errorText(*s);
    // The remote directories stay; nothing local is created.
    EXPECT_EQ(diff(expect, remote), "");
    EXPECT_EQ(lines(synced(*s)), (std::set<std::string>{kOnlyRemote, kSub}));
    EXPECT_EQ(sh("ls -A '" + local + "' | wc -l"), "6");
}

// Where the rules agree, the result is what lftp's mirror makes: over this
// table (the size difference has equal times) mode 6 and mirror
// --only-newer both take the missing, the newer and the resized files.
TEST_F(SftpSync, Mode6DownloadMatchesLftpMirror) {
    auto s = session();
    const std::string local = top + "/local", mirrored = top + "/mirrored";
    downloadFixture(remote, local, top + "/outside");
    // lftp would take the name with a backslash and write through the link.
    sh("rm -rf '" + remote + "/trap' '" + remote + "/" + kBackslash + "' '" + local + "/trap'");
    chownRemote();
    sh("cp -a '" + local + "' '" + mirrored + "'");
    const std::string lftp = sh(
        "lftp -c \"set sftp:connect-program 'ssh -a -x -o StrictHostKeyChecking=no -o UserKnownHostsFile=/dev/null'; "
        "set net:max-retries 1; open -u lvtest,lvpass -p " +
        std::to_string(server->port()) + " sftp://127.0.0.1; mirror --only-newer " + remote + " " + mirrored +
        "\" 2>&1; echo rc=$?");
    ASSERT_NE(lftp.find("rc=0"), std::string::npos) << lftp;
    T r(remote), l(local);
    ASSERT_TRUE(s->SyncTreeDownload(r, l, 6, true, nullptr)) << errorText(*s);
    EXPECT_EQ(diff(mirrored, local), "");
}

TEST_F(SftpSync, DownloadSettingsAndErrors) {
    auto s = session();
    const std::string local = top + "/local";
    sh("mkdir -p '" + remote + "/a/b' '" + remote + "/skip me'");
    put(remote + "/a/b/x.txt", "x", kOld);
    put(remote + "/a/y.log", "y", kOld);
    put(remote + "/skip me/z.txt", "z", kOld);
    put(remote + "/empty", "", kOld);
    chownRemote();
    T r(remote), l(local), none("");

    EXPECT_FALSE(s->SyncTreeDownload(r, l, 4, true, nullptr));
    EXPECT_NE(errorText(*s).find("Not a valid mode"), std::string::npos);
    EXPECT_EQ(sh("ls -A '" + local + "'"), "");

    // Without SyncCreateAllLocalDirs directories come only with their files;
    // the patterns leave out "skip me" and every *.log.
    s->put_SyncCreateAllLocalDirs(false);
    T notDir("skip*"), notFile("*.log");
    s->put_SyncMustNotMatchDir(notDir);
    s->put_SyncMustNotMatch(notFile);
    T noEmpty("NoSyncDownloadEmptyFiles");
    s->put_UncommonOptions(noEmpty);
    ASSERT_TRUE(s->SyncTreeDownload(r, l, 1, true, nullptr)) << errorText(*s);
    EXPECT_EQ(sh("cd '" + local + "' && find . | sort | tr '\\n' ' '"), ". ./a ./a/b ./a/b/x.txt ");
    EXPECT_EQ(synced(*s), "a/b/x.txt");

    // Without recursion only the top files count.
    sh("rm -rf '" + local + "'");
    s->put_SyncMustNotMatchDir(none);
    s->put_SyncMustNotMatch(none);
    s->put_UncommonOptions(none);
    ASSERT_TRUE(s->SyncTreeDownload(r, l, 0, false, nullptr)) << errorText(*s);
    EXPECT_EQ(sh("cd '" + local + "' && find . -type f | sort | tr '\\n' ' '"), "./empty ");

    // Listed "." and ".." are never descended into.
    sh("rm -rf '" + local + "'");
    s->put_IncludeDotDirs(true);
    ASSERT_TRUE(s->SyncTreeDownload(r, l, 0, true, nullptr)) << errorText(*s);
    EXPECT_EQ(diff(remote, local), "");
    EXPECT_EQ(lines(synced(*s)), (std::set<std::string>{"a/b/x.txt", "a/y.log", "skip me/z.txt", "empty"}));

    T missing(remote + "/nope");
    EXPECT_FALSE(s->SyncTreeDownload(missing, l, 0, true, nullptr));
    EXPECT_NE(errorText(*s).find("Failed to open the remote directory."), std::string::npos);
}

// The local side of the upload cases, and the remote side; a link to the
// local base itself makes a loop the walk must not follow.
void uploadFixture(const std::string& local, const std::string& remote) {
    sh("mkdir -p '" + local + "/sub dir'");
    put(local + "/" + kSame, "aaaa", kOld);
    put(local + "/" + kLocalNewer, "BBBB", kNew);
    put(local + "/" + kRemoteNewer, "CCCC", kOld);
    put(local + "/" + kSizeDiff, "dd", kOld);
    put(local + "/" + kOnlyLocal, "gggg", kOld);
    put(local + "/" + kSub, "ffff", kOld);
    sh("ln -s . '" + local + "/loop'");
    put(remote + "/" + kSame, "aaaa", kOld);
    put(remote + "/" + kLocalNewer, "bbbb", kOld);
    put(remote + "/" + kRemoteNewer, "cccc", kNew);
    put(remote + "/" + kSizeDiff, "ddddd", kOld);
    put(remote + "/" + kOnlyRemote, "eeee", kOld);
}

const ModeCase kUploads[] = {
    {0, {kSame, kLocalNewer, kRemoteNewer, kSizeDiff, kOnlyLocal, kSub}},
    {1, {kOnlyLocal, kSub}},
    {2, {kOnlyLocal, kSub, kLocalNewer}},
    {3, {kLocalNewer}},
    {4, {kOnlyLocal, kSub, kSizeDiff}},
    {5, {kOnlyLocal, kSub, kLocalNewer, kSizeDiff}},
    {7, {kOnlyLocal, kSub}},
};

// One mode over a fresh fixture: the side written to must end as a copy
// of itself with the directories made and the moved files taken from the
// other side, and SyncedFiles must name exactly those.
void SftpSync::runCase(ClsSFtp& s, bool download, const ModeCase& c) {
    SCOPED_TRACE(std::string(download ? "download" : "upload") + " mode " + std::to_string(c.mode));
    const std::string local = top + "/local", expect = top + "/expect";
    sh("rm -rf '" + remote + "'/* '" + local + "' '" + expect + "'; mkdir '" + local + "'");
    if (download)
        downloadFixture(remote, local, top + "/outside");
    else
        uploadFixture(local, remote);
    chownRemote();
    const std::string& target = download ? local : remote;
    const std::string& source = download ? remote : local;
    sh("cp -a '" + target + "' '" + expect + "'");
    std::set<std::string> want;
    for (const char* made :
         download ? std::vector<const char*>{"sub dir/", "empty dir/"} : std::vector<const char*>{"sub dir"}) {
        sh("mkdir '" + expect + "/" + made + "'");
        want.insert(made);
    }
    for (const char* name : c.moved) {
        copyFile(source + "/" + name, expect + "/" + name);
        want.insert(name);
    }
    T r(remote), l(local);
    ASSERT_TRUE(download ? s.SyncTreeDownload(r, l, c.mode, true, nullptr)
                         : s.SyncTreeUpload(l, r, c.mode, true, nullptr))
        << errorText(s);
    EXPECT_EQ(diff(expect, target), "");
    EXPECT_EQ(lines(synced(s)), want) << synced(s);
}

TEST_F(SftpSync, UploadModesOverTheCaseTable) {
    auto s = session();
    for (const ModeCase& c : kUploads) {
        runCase(*s, false, c);
        // An uploaded file carries the local modification time.
        if (c.mode != 3) {
            EXPECT_EQ(sh("stat -c %Y '" + remote + "/" + kOnlyLocal + "'"), std::to_string(kOld));
        }
    }
}

TEST_F(SftpSync, UploadSettingsAndErrors) {
    auto s = session();
    const std::string local = top + "/local";
    chownRemote();
    sh("mkdir -p '" + local + "/sub' '" + local + "/skip me'");
    put(local + "/a.txt", "a", kOld);
    put(local + "/sub/b.txt", "b", kOld);
    put(local + "/skip me/c.txt", "c", kOld);
    put(local + "/locked", "l", kOld);
    chmod((local + "/locked").c_str(), 0);
    T r(remote), l(local), notDir("skip*");
    s->put_SyncMustNotMatchDir(notDir);

    // Root reads through a mode-0 file, so only a non-root run sees the
    // open fail; either way nothing below "skip me" goes up.
    const bool root = geteuid() == 0;
    if (!root) {
        EXPECT_FALSE(s->SyncTreeUpload(l, r, 0, false, nullptr));
        T directives("UploadIgnoreLocalOpenFailures");
        s->put_SyncDirectives(directives);
    }
    ASSERT_TRUE(s->SyncTreeUpload(l, r, 0, false, nullptr)) << errorText(*s);
    EXPECT_EQ(sh("cd '" + remote + "' && find . | sort | tr '\\n' ' '"), root ? ". ./a.txt ./locked " : ". ./a.txt ");

    ASSERT_TRUE(s->SyncTreeUpload(l, r, 1, true, nullptr)) << errorText(*s);
    EXPECT_EQ(lines(synced(*s)), (std::set<std::string>{"sub", "sub/b.txt"}));
    EXPECT_EQ(sh("ls -A '" + remote + "' | sort | tr '\\n' ' '"), root ? "a.txt locked sub " : "a.txt sub ");

    T missingLocal(top + "/nope"), missingRemote(remote + "/nope");
    EXPECT_FALSE(s->SyncTreeUpload(missingLocal, r, 0, true, nullptr));
    EXPECT_NE(errorText(*s).find("Local root directory not accessible."), std::string::npos);
    EXPECT_FALSE(s->SyncTreeUpload(l, missingRemote, 0, true, nullptr));
    EXPECT_NE(errorText(*s).find("The remote base directory does not exist."), std::string::npos);
}

struct Recorder : ProgressEvent {
    void pevProgressInfo(const char* name, const char* value) override {
        events.push_back(std::string(name) + "=" + value);
    }
    void pevPercentDone(int pct, bool&) override { percent = pct; }
    std::vector<std::string> events;
    int percent = -1;
};

TEST_F(SftpSync, ProgressEventsNameEachStep) {
    auto s = session();
    const std::string local = top + "/local";
    uploadFixture(local, remote);
    chownRemote();
    T r(remote), l(local);
    Recorder up;
    ASSERT_TRUE(s->SyncTreeUpload(l, r, 1, true, &up)) << errorText(*s);
    const auto has = [](const Recorder& rec, const std::string& e) {
        return std::find(rec.events.begin(), rec.events.end(), e) != rec.events.end();
    };
    EXPECT_TRUE(has(up, "createdRemoteDir=" + remote + "/sub dir"));
    EXPECT_TRUE(has(up, "syncUploadFile=<file localPath=\"" + local + "/" + kOnlyLocal + "\" remotePath=\"" + remote +
                            "/" + kOnlyLocal + "\" />"));
    // Files left alone count too, so the whole tree ends at 100 percent.
    EXPECT_EQ(up.percent, 100);

    Recorder down;
    sh("rm -rf '" + local + "'");
    ASSERT_TRUE(s->SyncTreeDownload(r, l, 1, true, &down)) << errorText(*s);
    EXPECT_TRUE(has(down, "syncRemoteDir=" + remote + "/"));
    EXPECT_TRUE(has(down, "syncCreateLocalDir=" + local + "/sub dir"));
    EXPECT_TRUE(has(down, "syncDownload.nonExist=" + remote + "/" + kSub));
}

}  // namespace
