// Whole-tree operations of the component against real servers: vsftpd
// (LIST listings), pure-ftpd and python3-pyftpdlib (MLSD, plus hostile
// listings and refusals), with lftp's mirror and diff -r as the independent judges of
// what arrived, and the servers' own file systems read back.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "Pyftpd.h"
#include "ScriptedFtpServer.h"
#include "Servers.h"
#include "ftp/ClsFtp2.h"
#include "platform/ProgressEvent.h"
#include "tls/SChannelLumvek.h"

using ftptest::FtpServer;
using ftptest::Pyftpd;
using ftptest::Server;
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

// The trees' servers: vsftpd told to speak UTF-8 (FEAT then offers it, and
// commands and listings are UTF-8), and pure-ftpd, whose sessions start in
// the account's home, so the test changes to the server's root first.
class FtpTreePeers : public ftptest::FtpServers {
protected:
    std::unique_ptr<FtpServer> start() const {
        if (GetParam() == Server::Vsftpd)
            return std::unique_ptr<FtpServer>(new Vsftpd(false, "srv", "utf8_filesystem=YES\n"));
        return ftptest::startServer(GetParam());
    }
};

// PutTree of the big tree, then DownloadTree of what arrived, both judged
// by lftp's mirror of the same server directory and by diff -r.
TEST_P(FtpTreePeers, PutAndDownloadBigTreeMatchMirror) {
    const std::unique_ptr<FtpServer> started = start();
    const FtpServer& server = *started;
    TempDir work;
    const std::string local = work.file("local"), down = work.file("down"), mirror = work.file("mirror");
    makeBigTree(local);
    Tree t(server.port());
    ASSERT_TRUE(t.ftp->Connect(nullptr)) << t.errorText();
    ASSERT_TRUE(t.cd(server.root()));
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
    sh("lftp -u lvtest,lvpass -p " + std::to_string(server.port()) + " -e 'set ftp:ssl-allow no; mirror " +
       server.root() + "/up " + mirror + "; bye' 127.0.0.1");
    EXPECT_EQ(sh("diff -r '" + mirror + "' '" + down + "'"), "");
    // The source differs from what came back only by its two links.
    const std::string diff = sh("diff -r --no-dereference '" + local + "' '" + down + "'");
    EXPECT_NE(diff.find("linkdir"), std::string::npos) << diff;
    EXPECT_NE(diff.find("loop"), std::string::npos) << diff;
    EXPECT_EQ(std::count(diff.begin(), diff.end(), '\n'), 2) << diff;
}

namespace {

// Writes name=content@mtime entries below a directory ("sub/x" makes sub).
void place(const std::string& root, const std::vector<std::string>& entries) {
    std::string code = "import os\nroot='" + root + "'\nos.makedirs(root,exist_ok=True)\n";
    for (const std::string& e : entries) {
        const size_t eq = e.find('='), at = e.find('@');
        code += "p=os.path.join(root,'" + e.substr(0, eq) + "')\nos.makedirs(os.path.dirname(p),exist_ok=True)\n" +
                "open(p,'w').write('" + e.substr(eq + 1, at - eq - 1) + "')\nos.utime(p,(" + e.substr(at + 1) + "," +
                e.substr(at + 1) + "))\n";
    }
    runPython(code);
}

std::string sortedLines(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);)
        if (!l.empty()) lines.push_back(l);
    std::sort(lines.begin(), lines.end());
    std::string out;
    for (const std::string& l : lines) out += l + ";";
    return out;
}

constexpr const char* kOld = "1704110400";  // 2024-01-01 12:00 UTC
constexpr const char* kMid = "1709294400";  // 2024-03-01 12:00 UTC
constexpr const char* kNew = "1717243200";  // 2024-06-01 12:00 UTC

// Each mode over one set of cases: missing on one side, newer on either
// side with equal sizes, sizes that differ, and a file the same on both.
// vsftpd lists these dates without a time of day, pyftpdlib with seconds.
void syncModes(int port, const std::string& serverRoot) {
    struct Case {
        int mode;
        const char* uploaded;
        const char* downloaded;
    } cases[] = {
        {1, "a;sub/a2;", "a;sub/a2;"}, {2, "a;b;sub/a2;", "a;b;sub/a2;"},   {3, "b;", "b;"},
        {4, "a;d;sub/a2;", nullptr},   {5, "a;b;d;sub/a2;", "a;d;sub/a2;"}, {6, nullptr, "a;b;d;sub/a2;"},
    };
    const std::string old = kOld, mid = kMid, nw = kNew;
    TempDir work;
    Tree t(port);
    ASSERT_TRUE(t.ftp->Connect(nullptr)) << t.errorText();
    for (const Case& c : cases) {
        for (const bool upload : {true, false}) {
            const char* want = upload ? c.uploaded : c.downloaded;
            if (!want) continue;
            // The source holds a newer b, an older c, a d of another size
            // and a missing a and sub/a2; e is the same on both sides.
            const std::string name = (upload ? "up" : "down") + std::to_string(c.mode);
            const std::string local = work.file(name), remote = serverRoot + "/" + name;
            const std::string sourceD = upload ? "dd" : "dddddd", targetD = upload ? "dddddd" : "dd";
            place(upload ? local : remote, {"a=aaaa@" + old, "b=bbbb@" + nw, "c=cccc@" + old,
                                            "d=" + sourceD + "@" + old, "e=eeee@" + mid, "sub/a2=x@" + old});
            place(upload ? remote : local,
                  {"b=bbbb@" + old, "c=cccc@" + nw, "d=" + targetD + "@" + nw, "e=eeee@" + mid});
            runTool("chown -R lvtest '" + remote + "' 2>/dev/null");
            ASSERT_TRUE(t.cd("/" + name) || t.cd(remote));
            Text localX(local);
            EXPECT_TRUE(upload ? t.ftp->SyncRemoteTree(localX, c.mode, nullptr)
                               : t.ftp->SyncLocalTree(localX, c.mode, nullptr))
                << t.errorText();
            EXPECT_EQ(sortedLines(t.synced()), want) << name;
            const bool dCopied =
                fileSet(upload ? remote : local).find("d " + std::to_string(sourceD.size())) != std::string::npos;
            EXPECT_EQ(dCopied, std::string(want).find('d') != std::string::npos) << name;
        }
    }
}

}  // namespace

namespace {

// The process's time zone for one test: listings and file times are
// absolute, so no decision may move with it.
struct LocalZone {
    explicit LocalZone(const char* zone) {
        if (const char* tz = getenv("TZ")) saved = tz;
        setenv("TZ", zone, 1);
        tzset();
    }
    ~LocalZone() {
        if (saved.empty())
            unsetenv("TZ");
        else
            setenv("TZ", saved.c_str(), 1);
        tzset();
    }
    std::string saved;
};

}  // namespace

// vsftpd's LIST names these dates without a time of day, pure-ftpd's MLSD
// with seconds.
TEST_P(FtpTreePeers, SyncModesAgainstServerListings) {
    const std::unique_ptr<FtpServer> server = start();
    LocalZone zone("America/New_York");
    syncModes(server->port(), server->root());
}

TEST(FtpTree, SyncModesAgainstMlsdListings) {
    Pyftpd server;
    LocalZone zone("Asia/Tokyo");
    syncModes(server.port(), server.root());
}

namespace {

// pyftpdlib with the answers the walks must survive: a directory
// "hostile" listed with names that would leave the tree, a directory
// "cutlist" whose listing breaks off after its first line, "refused.bin"
// refused with 550 both ways, a first upload of "cut.bin" that drops the
// connection; every command line is recorded in the fixture's "record".
constexpr const char* kTreeServer = R"PY(
import logging, os, sys
from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler, BufferedIteratorProducer
from pyftpdlib.log import config_logging
from pyftpdlib.servers import FTPServer

record = os.path.join(sys.argv[2], '..', 'record')
hostile = [b'../x', b'a/../../b', b'/etc/passwd', b'C:x', b'..', b'sub\\..\\..\\y']
fact = b'type=file;size=1;modify=20240101000000; '
cut_once = [True]

def cut_listing():
    yield fact + b'first.txt\r\n'
    raise IOError('listing broken off')

class Tree(FTPHandler):
    def pre_process_command(self, line, cmd, arg):
        with open(record, 'a') as f:
            f.write(line + '\n')
        return FTPHandler.pre_process_command(self, line, cmd, arg)
    def ftp_MLSD(self, path):
        name = os.path.basename(path)
        if name == 'hostile':
            data = b''.join(fact + n + b'\r\n' for n in hostile)
            data += b'type=dir;modify=20240101000000; ../up\r\n' + fact.replace(b'size=1', b'size=2') + b'ok.txt\r\n'
            self.push_dtp_data(data, cmd='MLSD')
            return path
        if name == 'cutlist':
            self.push_dtp_data(BufferedIteratorProducer(cut_listing()), isproducer=True, cmd='MLSD')
            return path
        return FTPHandler.ftp_MLSD(self, path)
    def ftp_RETR(self, file):
        if os.path.basename(file) == 'refused.bin':
            return self.respond('550 No access.')
        return FTPHandler.ftp_RETR(self, file)
    def ftp_STOR(self, file, mode='w'):
        if os.path.basename(file) == 'refused.bin':
            return self.respond('550 No access.')
        if os.path.basename(file) == 'cut.bin' and cut_once[0]:
            cut_once[0] = False
            return self.close()
        return FTPHandler.ftp_STOR(self, file, mode)

config_logging(level=logging.CRITICAL)
auth = DummyAuthorizer()
auth.add_user('lvtest', 'lvpass', sys.argv[2], perm='elradfmwMT')
Tree.authorizer = auth
FTPServer(('127.0.0.1', int(sys.argv[1])), Tree).serve_forever()
)PY";

std::vector<std::string> recorded(const Pyftpd& server) {
    std::istringstream in(runTool("cat '" + server.dir() + "/record' 2>/dev/null").out);
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
}

bool recordedAny(const Pyftpd& server, const std::vector<std::string>& needles) {
    for (const std::string& line : recorded(server))
        for (const std::string& n : needles)
            if (line.find(n) != std::string::npos) return true;
    return false;
}

}  // namespace

// Names that would leave the tree are passed over and logged, never sent
// back in a command nor joined to a local path; the call says false.
TEST(FtpTree, HostileListingNamesStayInsideTheTree) {
    Pyftpd server(kTreeServer);
    runTool("mkdir -p '" + server.root() + "/hostile' && printf ok > '" + server.root() + "/hostile/ok.txt'");
    TempDir work;
    const std::string local = work.file("inner/down");
    Tree t(server.port());
    ASSERT_TRUE(t.ftp->Connect(nullptr)) << t.errorText();
    ASSERT_TRUE(t.cd("hostile"));
    Text localX(local);
    EXPECT_FALSE(t.ftp->DownloadTree(localX, nullptr));
    EXPECT_NE(t.errorText().find("a/../../b"), std::string::npos);
    EXPECT_EQ(fileSet(work.path()), "inner/down/ok.txt 2\n");
    EXPECT_EQ(t.synced(), "ok.txt");

    // Nothing exists locally, so every listed file is a deletion candidate.
    TempDir empty;
    Text emptyX(empty.path());
    const std::string restore = "printf ok > '" + server.root() + "/hostile/ok.txt'";
    EXPECT_FALSE(t.ftp->SyncDeleteRemote(emptyX, nullptr));
    EXPECT_EQ(t.synced(), "ok.txt");
    runTool(restore);
    Text all("*");
    EXPECT_EQ(t.ftp->DeleteMatching(all, nullptr), 1);
    runTool(restore);
    EXPECT_FALSE(t.ftp->DeleteTree(nullptr));
    EXPECT_FALSE(recordedAny(server, {"../", "/etc", "C:x", "\\"})) << "a hostile name reached the server";
    const std::vector<std::string> lines = recorded(server);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "DELE ok.txt"), 3);
}

// A listing that breaks off is not the directory: nothing in it is
// deleted, by DeleteTree or SyncDeleteRemote.
TEST(FtpTree, NothingDeletedOnABrokenListing) {
    Pyftpd server(kTreeServer);
    runTool("mkdir -p '" + server.root() + "/top/cutlist' && cd '" + server.root() +
            "/top' && printf 1 > a.txt && printf 2 > cutlist/first.txt && printf 3 > cutlist/second.txt");
    TempDir empty;
    Tree t(server.port());
    ASSERT_TRUE(t.ftp->Connect(nullptr)) << t.errorText();
    ASSERT_TRUE(t.cd("top/cutlist"));
    Text emptyX(empty.path());
    EXPECT_FALSE(t.ftp->SyncDeleteRemote(emptyX, nullptr));
    EXPECT_FALSE(t.ftp->DeleteTree(nullptr));
    EXPECT_FALSE(recordedAny(server, {"DELE"}));
    ASSERT_TRUE(t.cd("/top"));
    EXPECT_FALSE(t.ftp->DeleteTree(nullptr));
    EXPECT_EQ(fileSet(server.root()), "top/cutlist/first.txt 1\ntop/cutlist/second.txt 1\n");
}

// A file refused with 550 is passed over: the rest of the tree is done,
// the events still come for it, and the call reports false.
TEST(FtpTree, RefusedFileIsPassedOverAndReported) {
    Pyftpd server(kTreeServer);
    TempDir work;
    place(work.file("src"), {"a=1@1704110400", "refused.bin=2@1704110400", "sub/b=3@1704110400"});
    place(server.root() + "/dl", {"a=1@1704110400", "refused.bin=2@1704110400", "sub/b=3@1704110400"});
    Tree t(server.port());
    ASSERT_TRUE(t.ftp->Connect(nullptr)) << t.errorText();
    Events events;
    ASSERT_TRUE(t.cd("dl"));
    Text down(work.file("dst"));
    EXPECT_FALSE(t.ftp->DownloadTree(down, &events));
    EXPECT_EQ(fileSet(work.file("dst")), "a 1\nsub/b 1\n");
    EXPECT_EQ(sortedLines(t.synced()), "a;sub/b;");
    EXPECT_NE(std::find(events.seen.begin(), events.seen.end(), "end-down /refused.bin"), events.seen.end());

    Text up("/up");
    ASSERT_TRUE(t.ftp->CreateRemoteDir(up, nullptr));
    ASSERT_TRUE(t.cd("/up"));
    Text src(work.file("src"));
    EXPECT_FALSE(t.ftp->PutTree(src, nullptr));
    EXPECT_EQ(fileSet(server.root() + "/up"), "a 1\nsub/b 1\n");
    EXPECT_NE(t.errorText().find("refused.bin"), std::string::npos);
}

// A plan written, edited, and resumed through its completion log after
// the server dropped the connection mid-plan.
TEST(FtpTree, PlanCreatedEditedAndResumed) {
    Pyftpd server(kTreeServer);
    TempDir work;
    const std::string root = work.file("plan");
    place(root, {"a.txt=A@1704110400", "b,c.txt=BC@1704110400", "cut.bin=CUT@1704110400", "sub/d.txt=D@1704110400"});
    Tree t(server.port());
    ASSERT_TRUE(t.ftp->Connect(nullptr)) << t.errorText();
    Text pl("/pl");
    ASSERT_TRUE(t.ftp->CreateRemoteDir(pl, nullptr));
    ASSERT_TRUE(t.cd("/pl"));
    Text rootX(root);
    XString planX;
    ASSERT_TRUE(t.ftp->CreatePlan(rootX, planX, nullptr)) << t.errorText();
    const std::string plan = planX.getUtf8();
    EXPECT_EQ(plan, "c,/pl\r\np," + root + "/a.txt,a.txt\r\np," + root + "/b\\,c.txt,b\\,c.txt\r\np," + root +
                        "/cut.bin,cut.bin\r\nd,/pl/sub\r\nc,/pl/sub\r\np," + root + "/sub/d.txt,d.txt\r\n");
    EXPECT_EQ(fileSet(server.root()), "\n") << "a plan sends nothing";

    const std::string logPath = work.file("done.log");
    Text logX(logPath);
    EXPECT_FALSE(t.ftp->PutPlan(planX, logX, nullptr)) << "the server drops the first cut.bin";
    EXPECT_EQ(sortedLines(runTool("cat '" + logPath + "'").out),
              sortedLines("c,/pl\r\np," + root + "/a.txt,a.txt\r\np," + root + "/b/,c.txt,b/,c.txt\r\n"));
    ASSERT_TRUE(t.ftp->Connect(nullptr)) << t.errorText();
    EXPECT_TRUE(t.ftp->PutPlan(planX, logX, nullptr)) << t.errorText();
    EXPECT_TRUE(t.ftp->PutPlan(planX, logX, nullptr)) << "a finished plan runs only its c, lines";
    EXPECT_EQ(fileSet(server.root()), "pl/a.txt 1\npl/b,c.txt 2\npl/cut.bin 3\npl/sub/d.txt 1\n");
    int stors = 0;
    for (const std::string& line : recorded(server)) stors += line.rfind("STOR ", 0) == 0;
    EXPECT_EQ(stors, 5) << "each file once, cut.bin twice";

    // Edited into another directory, without a.txt and with no log.
    std::string edited = plan;
    for (size_t at; (at = edited.find(",/pl")) != std::string::npos;) edited.replace(at, 4, ",/e2");
    edited.erase(edited.find("p," + root + "/a.txt"), ("p," + root + "/a.txt,a.txt\r\n").size());
    Text editedX("d,/e2\r\n" + edited), none("");
    EXPECT_TRUE(t.ftp->PutPlan(editedX, none, nullptr)) << t.errorText();
    EXPECT_EQ(fileSet(server.root() + "/e2"), "b,c.txt 2\ncut.bin 3\nsub/d.txt 1\n");
    EXPECT_EQ(runTool("ls '" + work.path() + "'").out, "done.log\nplan\n");
}

// The tree XML, parsed by python3, against the server's own directory:
// links are left out, lost+found is an empty dir element, names with
// markup characters come back as they are.
TEST_P(FtpTreePeers, DirTreeXmlMatchesTheTreeOnDisk) {
    const std::unique_ptr<FtpServer> started = start();
    const FtpServer& server = *started;
    place(server.root() + "/x", {"a & <b>.txt=12345@1704110400", "sub/c\"q.txt=1@1717243200",
                                 "sub/deep/d=22@1709294400", "lost+found/hidden=1@1704110400"});
    runTool("cd '" + server.root() +
            "/x' && mkdir empty && ln -s sub link && ln -s 'a & <b>.txt' filelink && chown -R lvtest .");
    Tree t(server.port());
    ASSERT_TRUE(t.ftp->Connect(nullptr)) << t.errorText();
    ASSERT_TRUE(t.cd(server.root() + "/x"));
    XString xml;
    ASSERT_TRUE(t.ftp->DirTreeXml(xml, nullptr)) << t.errorText();
    TempDir work;
    work.write("tree.xml", xml.getUtf8());
    const std::string check = runPython(
        "import os, xml.etree.ElementTree as ET, email.utils\n"
        "def walk(e, rel, out):\n"
        " for c in e:\n"
        "  if c.tag == 'file':\n"
        "   email.utils.parsedate_to_datetime(c.get('dt'))\n"
        "   out.append('F ' + rel + c.text + ' ' + c.get('sz'))\n"
        "  else:\n"
        "   out.append('D ' + rel + c.get('name')); walk(c, rel + c.get('name') + '/', out)\n"
        "got = []\nwalk(ET.parse('" +
        work.file("tree.xml") +
        "').getroot(), '', got)\n"
        "root = '" +
        server.root() +
        "/x'\nwant = []\n"
        "for d, ds, fs in os.walk(root):\n"
        " rel = os.path.relpath(d, root); rel = '' if rel == '.' else rel + '/'\n"
        " if 'lost+found' in rel: continue\n"
        " for n in ds:\n"
        "  if not os.path.islink(os.path.join(d, n)): want.append('D ' + rel + n)\n"
        " for n in fs:\n"
        "  p = os.path.join(d, n)\n"
        "  if not os.path.islink(p): want.append('F ' + rel + n + ' ' + str(os.path.getsize(p)))\n"
        "print('OK' if sorted(got) == sorted(want) else 'got %s want %s' % (sorted(got), sorted(want)))\n");
    EXPECT_EQ(check, "OK\n") << xml.getUtf8();
}

// DeleteTree honours both skip events and leaves the directories that
// kept something; DeleteMatching deletes files only.
TEST(FtpTree, DeleteTreeWithSkipsAndDeleteMatching) {
    if (!haveVsftpd()) GTEST_SKIP() << "vsftpd is not installed";
    Vsftpd server(false);
    place(server.root() + "/d", {"x.txt=1@1704110400", "keep/k=1@1704110400", "sub/y=1@1704110400",
                                 "sub/held=1@1704110400", "sub/deeper/z=1@1704110400"});
    place(server.root() + "/m",
          {"a.log=1@1704110400", "b.log=1@1704110400", "c.txt=1@1704110400", "dir.log/inner=1@1704110400"});
    runTool("chown -R lvtest '" + server.root() + "'");
    Tree t(server.port());
    ASSERT_TRUE(t.ftp->Connect(nullptr)) << t.errorText();
    ASSERT_TRUE(t.cd("d"));
    const std::string before = t.pwd();
    Events events;
    events.skip = {"/keep", "/sub/held"};
    EXPECT_TRUE(t.ftp->DeleteTree(&events)) << t.errorText();
    EXPECT_EQ(t.pwd(), before);
    EXPECT_EQ(fileSet(server.root() + "/d"), "keep/k 1\nsub/held 1\n");
    EXPECT_FALSE(server.exists("d/sub/deeper"));
    ASSERT_TRUE(t.cd("../m"));
    Text logs("*.log"), nothing("*.none");
    EXPECT_EQ(t.ftp->DeleteMatching(logs, nullptr), 2);
    EXPECT_EQ(t.ftp->DeleteMatching(nothing, nullptr), 0);
    EXPECT_EQ(fileSet(server.root() + "/m"), "c.txt 1\ndir.log/inner 1\n");
}

// Batch transfers by pattern, and the preview of a synchronisation.
TEST(FtpTree, BatchTransfersAndPreview) {
    Pyftpd server(kTreeServer);
    TempDir work;
    place(work.file("out"), {"1.dat=11@1704110400", "2.dat=222@1704110400", "refused.bin=r@1704110400",
                             "x.txt=x@1704110400", "sub/3.dat=3@1704110400"});
    Tree t(server.port());
    ASSERT_TRUE(t.ftp->Connect(nullptr)) << t.errorText();
    Text mput(work.file("out") + "/*.dat"), wholeDir(work.file("out"));
    EXPECT_EQ(t.ftp->MPutFiles(mput, nullptr), 2);
    EXPECT_EQ(t.ftp->MPutFiles(wholeDir, nullptr), 3) << "refused.bin is passed over";
    EXPECT_EQ(fileSet(server.root()), "1.dat 2\n2.dat 3\nx.txt 1\n");

    Text pv("/pv");
    ASSERT_TRUE(t.ftp->CreateRemoteDir(pv, nullptr));
    ASSERT_TRUE(t.cd("/pv"));
    Text out(work.file("out"));
    EXPECT_TRUE(t.ftp->SyncRemoteTree2(out, 1, true, true, nullptr)) << t.errorText();
    XString preview;
    t.ftp->get_SyncPreview(preview);
    const std::string o = work.file("out");
    EXPECT_EQ(std::string(preview.getUtf8()),
              o + "/1.dat\r\n" + o + "/2.dat\r\n" + o + "/refused.bin\r\n" + o + "/x.txt\r\n" + o + "/sub/3.dat\r\n");
    EXPECT_EQ(runTool("ls -A '" + server.root() + "/pv'").out, "sub\n") << "directories made, no file sent";
    EXPECT_EQ(t.synced(), "");

    // The listing pattern goes to a server that expands it.
    if (!haveVsftpd()) return;
    Vsftpd globbing(false);
    place(globbing.root() + "/in", {"q?.txt=q@1704110400", "r.txt=rr@1704110400", "s.bin=s@1704110400"});
    Tree g(globbing.port());
    ASSERT_TRUE(g.ftp->Connect(nullptr)) << g.errorText();
    ASSERT_TRUE(g.cd("in"));
    Events events;
    Text txt("*.txt"), dest(work.file("got"));
    runTool("mkdir '" + work.file("got") + "'");
    EXPECT_EQ(g.ftp->MGetFiles(txt, dest, &events), 2) << g.errorText();
    EXPECT_EQ(fileSet(work.file("got")), "q_.txt 1\nr.txt 2\n");
    EXPECT_NE(std::find(events.seen.begin(), events.seen.end(), "begin-down q?.txt"), events.seen.end());
}

// The directory commands of a tree upload: absolute paths and a return to
// the base directory, or, for a server that takes relative paths only
// (its greeting names WS_FTP), paths below the current directory and no
// return. Directories only, so no data connection is needed.
TEST(FtpTree, PutTreeDirectoryCommandsAbsoluteAndRelative) {
    TempDir work;
    runTool("mkdir -p '" + work.file("t/a/b") + "' '" + work.file("t/c") + "'");
    struct Case {
        const char* greeting;
        std::vector<std::string> commands;
    } cases[] = {
        {"220 plain server",
         {"PWD", "MKD /pub/a", "MKD /pub/c", "CWD /pub/c", "CWD /pub/a", "MKD /pub/a/b", "CWD /pub/a/b", "CWD /pub"}},
        {"220 WS_FTP Server ready", {"PWD", "MKD a", "MKD c", "CWD c", "CWD /pub", "CWD a", "MKD b", "CWD b"}},
    };
    for (const Case& c : cases) {
        ftptest::ScriptedFtpServer server(
            {{std::string("send ") + c.greeting + "\\r\\n", "answer USER 331 pw", "answer PASS 230 in",
              "answer PWD 257 \"/pub\" is current", "answer FEAT 500 no", "reply QUIT 221 bye"}});
        Tree t(server.port());
        ASSERT_TRUE(t.ftp->Connect(nullptr)) << t.errorText();
        const size_t before = server.received().size();
        Text root(work.file("t"));
        EXPECT_TRUE(t.ftp->PutTree(root, nullptr)) << t.errorText();
        t.ftp->Disconnect(nullptr);
        std::vector<std::string> got = server.received();
        got.erase(got.begin(), got.begin() + long(before));
        got.erase(std::remove(got.begin(), got.end(), "QUIT"), got.end());
        EXPECT_EQ(got, c.commands) << c.greeting;
    }
}

namespace {

struct Percent : ProgressEvent {
    std::vector<int> seen;
    int abortAbove = 1000;
    void pevPercentDone(int pct, bool& abort) override {
        seen.push_back(pct);
        abort = pct > abortAbove;
    }
};

}  // namespace

// With AutoGetSizeForProgress the local tree is measured first, so the
// percentages run up to 100 over the whole tree; an abort answered to
// them stops the walk with false.
TEST(FtpTree, TreeProgressAndAbort) {
    if (!haveVsftpd()) GTEST_SKIP() << "vsftpd is not installed";
    Vsftpd server(false);
    TempDir work;
    runTool("mkdir -p '" + work.file("p/s") + "' && cd '" + work.file("p") +
            "' && for f in a b c; do head -c 200000 /dev/zero > $f; head -c 200000 /dev/zero > s/$f; done");
    Tree t(server.port());
    ASSERT_TRUE(t.ftp->Connect(nullptr)) << t.errorText();
    t.ftp->put_AutoGetSizeForProgress(true);
    Text root(work.file("p")), one("one"), two("two");
    ASSERT_TRUE(t.ftp->CreateRemoteDir(one, nullptr) && t.ftp->CreateRemoteDir(two, nullptr));
    ASSERT_TRUE(t.cd("one"));
    Percent all;
    EXPECT_TRUE(t.ftp->PutTree(root, &all)) << t.errorText();
    ASSERT_FALSE(all.seen.empty());
    EXPECT_TRUE(std::is_sorted(all.seen.begin(), all.seen.end()));
    EXPECT_EQ(all.seen.back(), 100);
    EXPECT_LT(all.seen.front(), 50) << "the total is the whole tree, not one file";

    ASSERT_TRUE(t.cd("../two"));
    Percent stop;
    stop.abortAbove = 20;
    EXPECT_FALSE(t.ftp->PutTree(root, &stop));
    const std::string sent = t.synced();
    EXPECT_LT(std::count(sent.begin(), sent.end(), '\n'), 5) << "the abort stops the walk";
}

INSTANTIATE_TEST_SUITE_P(Peers, FtpTreePeers, testing::Values(Server::Vsftpd, Server::PureFtpd),
                         ftptest::serverParamName);
