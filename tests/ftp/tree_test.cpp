// Whole-tree operations of the component against real servers: vsftpd
// (LIST listings) and python3-pyftpdlib (MLSD, plus hostile listings and
// refusals), with lftp's mirror and diff -r as the independent judges of
// what arrived, and the servers' own file systems read back.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "Pyftpd.h"
#include "Vsftpd.h"
#include "ftp/ClsFtp2.h"
#include "platform/ProgressEvent.h"
#include "tls/SChannelLumvek.h"

using ftptest::Pyftpd;
using ftptest::Vsftpd;

namespace {

struct Text : XString {
    explicit Text(const std::string& s) { appendUtf8(s.c_str()); }
};

struct Tree {
    explicit Tree(int port) {
        SChannelLumvek::registerFactory();
        ftp = ClsFtp2::createNewCls();
        ftp->put_IdleTimeoutMs(30000);
        ftp->put_ConnectTimeoutMs(30000);
        ftp->put_ReadTimeout(30);
        Text host("127.0.0.1"), user("lvtest"), password("lvpass");
        ftp->put_Hostname(host);
        ftp->put_Port(port);
        ftp->put_Username(user);
        ftp->put_Password(password);
    }
    ~Tree() { ftp->deleteSelf(); }
    std::string errorText() {
        XString t;
        ftp->get_LastErrorText(t);
        return t.getUtf8();
    }
    std::string synced() {
        XString t;
        ftp->get_SyncedFiles(t);
        return t.getUtf8();
    }
    std::string pwd() {
        XString t;
        ftp->GetCurrentRemoteDir(t, nullptr);
        return t.getUtf8();
    }
    bool cd(const std::string& dir) {
        Text d(dir);
        return ftp->ChangeRemoteDir(d, nullptr);
    }
    ClsFtp2* ftp;
};

// Records every event and answers skip for the paths it is given.
struct Events : ProgressEvent {
    std::set<std::string> skip;
    std::vector<std::string> seen;
    void note(const char* kind, const char* path, bool* answer) {
        seen.push_back(std::string(kind) + " " + path);
        if (answer) *answer = skip.count(path) != 0;
    }
    void pevFtpBeginDownload(const char* p, bool& s) override { note("begin-down", p, &s); }
    void pevFtpEndDownload(const char* p, int64_t) override { note("end-down", p, nullptr); }
    void pevFtpVerifyDownloadDir(const char* p, bool& s) override { note("dir-down", p, &s); }
    void pevFtpBeginUpload(const char* p, bool& s) override { note("begin-up", p, &s); }
    void pevFtpEndUpload(const char* p, int64_t) override { note("end-up", p, nullptr); }
    void pevFtpVerifyUploadDir(const char* p, bool& s) override { note("dir-up", p, &s); }
    void pevFtpVerifyDeleteDir(const char* p, bool& s) override { note("dir-del", p, &s); }
    void pevFtpVerifyDeleteFile(const char* p, bool& s) override { note("file-del", p, &s); }
};

bool haveVsftpd() { return access("/usr/sbin/vsftpd", X_OK) == 0 && ftptest::ensureTestAccount(); }

std::string sh(const std::string& command) { return runTool(command + " 2>&1").out; }

// Every regular file below dir as "relative/path size", sorted; links and
// directories left out.
std::string fileSet(const std::string& dir) {
    return runPython(
        "import os,sys\nroot='" + dir +
        "'\nout=[]\nfor d,ds,fs in os.walk(root):\n for f in fs:\n  p=os.path.join(d,f)\n"
        "  if os.path.islink(p) or not os.path.isfile(p): continue\n"
        "  out.append(os.path.relpath(p,root)+' '+str(os.path.getsize(p)))\nprint('\\n'.join(sorted(out)))");
}

// 1,000 small files in 50 directories up to four levels deep, with names
// holding commas, '&', '?', spaces and non-ASCII letters; a symbolic link
// to a directory and a link loop that no walk may follow.
void makeBigTree(const std::string& root) {
    runPython("import os\nroot='" + root +
              "'\nnames=['plain','com,ma','a & b','why?','with space','\\u00e9t\\u00e9 \\u65e5\\u672c']\n"
              "dirs=['']\nfor i in range(49):\n parent=dirs[i//3] if i>=3 else ''\n"
              " dirs.append(os.path.join(parent, names[i%6]+str(i)))\n"
              "n=0\nfor d in dirs:\n os.makedirs(os.path.join(root,d),exist_ok=True)\n"
              " for j in range(20):\n  p=os.path.join(root,d,names[(n+j)%6]+'-'+str(j)+'.txt')\n"
              "  open(p,'w').write('file %d in %s\\n' % (n, d)*(n%7+1))\n  n+=1\n"
              "os.symlink(os.path.join(root,dirs[1]), os.path.join(root,'linkdir'))\n"
              "os.symlink('..', os.path.join(root,dirs[4],'loop'))\n");
}

}  // namespace

// PutTree of the big tree, then DownloadTree of what arrived, both judged
// by lftp's mirror of the same server directory and by diff -r.
TEST(FtpTree, PutAndDownloadBigTreeMatchMirror) {
    if (!haveVsftpd()) GTEST_SKIP() << "vsftpd is not installed";
    // UTF8 in FEAT: commands and listings in UTF-8.
    Vsftpd server(false, "srv", "utf8_filesystem=YES\n");
    TempDir work;
    const std::string local = work.file("local"), down = work.file("down"), mirror = work.file("mirror");
    makeBigTree(local);
    Tree t(server.port());
    ASSERT_TRUE(t.ftp->Connect(nullptr)) << t.errorText();
    Text up("up");
    ASSERT_TRUE(t.ftp->CreateRemoteDir(up, nullptr));
    ASSERT_TRUE(t.cd("up"));
    const std::string base = t.pwd();

    Text localX(local);
    ASSERT_TRUE(t.ftp->PutTree(localX, nullptr)) << t.errorText();
    EXPECT_EQ(t.pwd(), base);
    const std::string files = fileSet(local);
    EXPECT_EQ(std::count(files.begin(), files.end(), '\n'), 1000);
    EXPECT_EQ(fileSet(server.root() + "/up"), files);
    // SyncedFiles: every uploaded file by its path below the root.
    std::istringstream lines(t.synced());
    std::set<std::string> synced;
    for (std::string line; std::getline(lines, line);) synced.insert(line);
    EXPECT_EQ(synced.size(), 1000u);
    EXPECT_EQ(synced.count("plain-0.txt"), 1u);

    Text downX(down);
    ASSERT_TRUE(t.ftp->DownloadTree(downX, nullptr)) << t.errorText();
    EXPECT_EQ(t.pwd(), base);
    sh("lftp -u lvtest,lvpass -p " + std::to_string(server.port()) + " -e 'set ftp:ssl-allow no; mirror up " + mirror +
       "; bye' 127.0.0.1");
    EXPECT_EQ(sh("diff -r '" + mirror + "' '" + down + "'"), "");
    // The source differs from what came back only by its two links.
    const std::string diff = sh("diff -r --no-dereference '" + local + "' '" + down + "'");
    EXPECT_NE(diff.find("linkdir"), std::string::npos) << diff;
    EXPECT_NE(diff.find("loop"), std::string::npos) << diff;
    EXPECT_EQ(std::count(diff.begin(), diff.end(), '\n'), 2) << diff;
}
