// Listings fetched from real servers over a directory of awkward names:
// LIST, MLSD and NLST from vsftpd, proftpd and pure-ftpd, MLSD from
// pyftpdlib; names, sizes, kinds and times against the server's file system,
// curl's NLST and MLSD names and lftp's reading of the listing beside ours.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <set>

#include "../support/WineFaults.h"
#include "FtpClient.h"
#include "ScriptedFtpServer.h"
#include "Servers.h"
#include "platform/LumvekSysTime.h"

using ftptest::FtpClient;
using ftptest::ScriptedFtpServer;
using namespace tlstest;

namespace {

struct Local {
    int64_t size;
    bool dir;
    int64_t mtime;
};

const char* const kNames[] = {" leading space", "arrow -> here", "com,ma", "na\xc3\xafve", "plain.txt", "sub dir"};

// The awkward names, one directory, a file dated this year and one older,
// and 2,000 numbered files.
std::map<std::string, Local> populate(const std::string& root) {
    std::string cmd = "cd '" + root + "' && mkdir 'sub dir' && ";
    for (const char* n : kNames)
        if (std::string(n) != "sub dir") cmd += "printf '%s' '" + std::string(n) + "' > '" + n + "' && ";
    cmd +=
        "touch -d '2019-06-07 08:09:00 UTC' com,ma && for i in $(seq 1 2000); do printf x > f$i; done && chown -R lvtest .";
    runTool(cmd);
    // Read by the server's side: some names ('>', bytes outside the code
    // page) are no names to a Windows test program.
    std::map<std::string, Local> out;
    const ToolResult ls = runTool("cd '" + root + "' && find . -mindepth 1 -maxdepth 1 -printf '%s %y %Ts %P\\n'");
    size_t at = 0;
    for (size_t nl; (nl = ls.out.find('\n', at)) != std::string::npos; at = nl + 1) {
        const std::string line = ls.out.substr(at, nl - at);
        const size_t kind = line.find(' '), time = line.find(' ', kind + 1), name = line.find(' ', time + 1);
        if (name == std::string::npos) continue;
        out[line.substr(name + 1)] = {std::stoll(line.substr(0, kind)), line[kind + 1] == 'd',
                                      std::stoll(line.substr(time + 1, name - time - 1))};
    }
    return out;
}

// The names curl lists with the given command (NLST or MLSD) at the
// server's root directory.
std::set<std::string> curlNames(const ftptest::FtpServer& server, const char* command) {
    const ToolResult ref = runTool("curl -s " + std::string(command[0] == 'M' ? "-X MLSD " : "-l ") +
                                   "'ftp://lvtest:lvpass@127.0.0.1:" + std::to_string(server.port()) + "/%2F" +
                                   server.root().substr(1) + "/'");
    std::set<std::string> names;
    size_t at = 0;
    for (size_t nl; (nl = ref.out.find('\n', at)) != std::string::npos; at = nl + 1) {
        std::string name = ref.out.substr(at, nl - at);
        if (!name.empty() && name.back() == '\r') name.pop_back();
        // An MLSD line's name follows its facts and one space.
        if (command[0] == 'M') {
            const size_t space = name.find("; ");
            if (space == std::string::npos) continue;
            name = name.substr(space + 2);
        }
        if (name != "." && name != "..") names.insert(name);
    }
    return names;
}

// The entries lftp's own listing parser finds at the server's root
// directory (`cls -1aBF`): name, and whether it is a directory.
std::map<std::string, bool> lftpEntries(const ftptest::FtpServer& server, std::string& raw) {
    // lftp reads a listing through MODE Z when the server offers it
    // (proftpd does), and on a loaded machine its reading of this one came
    // back short (1,612 of 2,008 lines, twice in a row): the reference
    // reads it plain. Its messages stay out of the listing it prints.
    const ToolResult ref =
        runTool("lftp -e 'set ftp:ssl-allow false; set ftp:use-mode-z false; cls -1aBF \"" + server.root() +
                "/\"; bye' -u lvtest,lvpass -p " + std::to_string(server.port()) + " 127.0.0.1 2>/dev/null </dev/null");
    raw = ref.out;
    std::map<std::string, bool> entries;
    size_t at = 0;
    for (size_t nl; (nl = ref.out.find('\n', at)) != std::string::npos; at = nl + 1) {
        std::string name = ref.out.substr(at, nl - at);
        const bool dir = !name.empty() && name.back() == '/';
        if (dir || (!name.empty() && name.back() == '@')) name.pop_back();
        if (!name.empty() && name != "." && name != "..") entries[name] = dir;
    }
    return entries;
}

void checkEntries(_lvFtp2& ftp, const std::map<std::string, Local>& local, bool sizesAndTimes, int64_t timeUnit) {
    ASSERT_EQ(size_t(ftp.getNumFilesAndDirs()), local.size());
    for (int i = 0; i < ftp.getNumFilesAndDirs(); ++i) {
        const lvFileInfo* e = ftp.entryAt(i);
        const auto it = local.find(e->m_path.getString());
        ASSERT_NE(it, local.end()) << "[" << e->m_path.getString() << "]";
        if (!sizesAndTimes) continue;
        EXPECT_EQ(e->m_isDirectory, it->second.dir) << it->first;
        if (!it->second.dir) EXPECT_EQ(int64_t(e->m_size), it->second.size) << it->first;
        // LIST gives minutes for this year's files and days for older ones.
        const int64_t unit = e->m_lastModified.m_hasTime ? timeUnit : 86400;
        EXPECT_EQ(e->m_lastModified.m_seconds / unit, it->second.mtime / unit) << it->first;
    }
}

}  // namespace

class FtpListingPeers : public ftptest::FtpServers {};

TEST_P(FtpListingPeers, ListMlsdAndNlst) {
    setenv("TZ", "UTC", 1);
    tzset();
    const std::unique_ptr<ftptest::FtpServer> server = ftptest::startServer(GetParam());
    const std::map<std::string, Local> local = populate(server->root());
    for (const char* command : {"LIST", "MLSD", "NLST"}) {
        SCOPED_TRACE(command);
        const bool nlst = command[0] == 'N', mlsd = command[0] == 'M';
        FtpClient c(server->port(), "localhost");
        ASSERT_TRUE(ftptest::openSession(c, *server));
        StringBuffer text;
        ASSERT_TRUE(c.ftp.feat(false, text, c.log, c.sp));
        if (mlsd && !c.ftp.m_hasMlsd) continue;
        c.ftp.m_dirListingCharset.setString("utf-8");
        c.ftp.m_preferNlst = nlst;
        bool allowMlsd = mlsd;
        ASSERT_TRUE(c.ftp.checkDirCache(allowMlsd, c.tls, false, c.sp, c.log, text)) << c.log.all();
        EXPECT_NE(c.log.all().find(mlsd ? "MLSD" : nlst ? "NLST" : "LIST"), std::string::npos);
        EXPECT_TRUE(c.ftp.getDirCacheFresh());
        checkEntries(c.ftp, local, !nlst, mlsd ? 1 : 60);
        EXPECT_EQ(c.ftp.getFileSizeByName64Utf8("PLAIN.TXT"), nlst ? 0 : 9);
        const int plain = c.ftp.findFilenameUtf8("PLAIN.TXT", false);
        ASSERT_GE(plain, 0);
        EXPECT_EQ(c.ftp.findFilenameUtf8("PLAIN.TXT", true), -1);
        EXPECT_TRUE(c.ftp.matchesPattern(plain, "*.TXT", false));
        EXPECT_FALSE(c.ftp.matchesPattern(plain, "*.TXT", true));
        // A directory is not a file name; NLST cannot tell.
        EXPECT_EQ(c.ftp.findFilenameUtf8("sub dir", false) == -1, !nlst);
        StringBuffer field;
        EXPECT_TRUE(c.ftp.getPermType(plain, field));
        if (!mlsd) {
            EXPECT_STREQ(field.getString(), nlst ? "" : "unix");
            EXPECT_TRUE(c.ftp.getPermissions(plain, field));
            EXPECT_STREQ(field.getString(), nlst ? "" : "-rw-r--r--");
        }
        EXPECT_FALSE(c.ftp.getOwner(-1, field));
        EXPECT_FALSE(c.ftp.getFilenameUtf8(c.ftp.getNumFilesAndDirs(), field));
        if (!nlst) {
            // com,ma is dated 2019-06-07 08:09 UTC; the zone here is UTC.
            LumvekSysTime t;
            ASSERT_TRUE(c.ftp.getLastModifiedLocalSysTimeByNameUtf8("COM,MA", t));
            EXPECT_EQ(t.m_year, 2019);
            EXPECT_EQ(t.m_month, 6);
            EXPECT_EQ(t.m_day, 7);
            EXPECT_TRUE(c.ftp.getCreateLocalSysTimeByNameUtf8("com,ma", t));
            EXPECT_FALSE(c.ftp.getCreateLocalSysTimeByNameUtf8("missing", t));
        }
        c.ftp.getFileSizeStr(plain, field);
        EXPECT_STREQ(field.getString(), nlst ? "0" : "9");
        if (nlst || mlsd) {
            std::set<std::string> ours;
            for (int i = 0; i < c.ftp.getNumFilesAndDirs(); ++i) ours.insert(c.ftp.entryAt(i)->m_path.getString());
            EXPECT_EQ(ours, curlNames(*server, command));
        } else if (access("/usr/bin/lftp", X_OK) == 0) {
            std::map<std::string, bool> ours;
            for (int i = 0; i < c.ftp.getNumFilesAndDirs(); ++i)
                ours[c.ftp.entryAt(i)->m_path.getString()] = c.ftp.entryAt(i)->m_isDirectory;
            std::string raw;
            EXPECT_EQ(ours, lftpEntries(*server, raw)) << raw;
        }
        // The XML listing, read back by python3's parser: every name, with
        // its kind and size.
        StringBuffer xml;
        allowMlsd = mlsd;
        // Typing NLST's names takes a CWD each; pure-ftpd stalls each
        // refused one a few seconds and drops the session after 50.
        if (nlst && GetParam() == ftptest::Server::PureFtpd) continue;
        ASSERT_TRUE(c.ftp.getDirectoryAsXml("*", allowMlsd, xml, c.tls, true, c.log, c.sp)) << c.log.all();
        TempDir x;
        x.write("l.xml", xml.getString());
        const ToolResult parsed = runTool(
            "/usr/bin/python3 -c \"import sys, xml.etree.ElementTree as E\nr = E.parse(sys.argv[1]).getroot()\n"
            "print(len(r.findall('file')), len(r.findall('dir')), sum(int(f.find('size').text) for f in "
            "r.findall('file')), r.find('dir').text)\" " +
            x.file("l.xml"));
        size_t files = 0, dirs = 0, bytes = 0;
        for (const auto& kv : local) {
            if (kv.second.dir) {
                ++dirs;
            } else {
                ++files;
                bytes += size_t(kv.second.size);
            }
        }
        EXPECT_EQ(parsed.out, std::to_string(files) + " " + std::to_string(dirs) + " " +
                                  (nlst ? "0" : std::to_string(bytes)) + " sub dir\n")
            << xml.getString();
        // Served from the cache until something changes the directory.
        ASSERT_TRUE(c.ftp.checkDirCache(allowMlsd, c.tls, false, c.sp, c.log, text));
        EXPECT_TRUE(c.ftp.changeWorkingDirUtf8("sub dir", c.log, c.sp));
        EXPECT_FALSE(c.ftp.getDirCacheFresh());
    }
}

INSTANTIATE_TEST_SUITE_P(Peers, FtpListingPeers, testing::ValuesIn(ftptest::allServers()), ftptest::serverParamName);

TEST(FtpListing, PyftpdlibMlsd) {
    if (runTool("/usr/bin/python3 -c 'import pyftpdlib'").status != 0)
        GTEST_SKIP() << "python3-pyftpdlib is not installed";
    setenv("TZ", "UTC", 1);
    tzset();
    TempDir dir;
    runTool("mkdir -p " + dir.path() + "/root");
    const std::map<std::string, Local> local = populate(dir.path() + "/root");
    dir.write("server.py",
              "import sys\nfrom pyftpdlib.authorizers import DummyAuthorizer\nfrom pyftpdlib.handlers import "
              "FTPHandler\nfrom pyftpdlib.servers import FTPServer\na = DummyAuthorizer()\n"
              "a.add_user('u', 'p', sys.argv[2], perm='elr')\nh = FTPHandler\nh.authorizer = a\n"
              "h.use_gmt_times = True\nFTPServer(('127.0.0.1', int(sys.argv[1])), h).serve_forever()\n");
    Peer server("/usr/bin/python3 " + dir.file("server.py") + " PORT " + dir.path() + "/root 2>" + dir.file("err"));
    FtpClient c(server.port());
    c.login("u", "p");
    ASSERT_TRUE(c.ftp.ftpConnect(c.tls, c.sp, c.log)) << dir.read("err");
    ASSERT_TRUE(c.ftp.Login(c.log, c.sp));
    StringBuffer text;
    ASSERT_TRUE(c.ftp.feat(false, text, c.log, c.sp));
    ASSERT_TRUE(c.ftp.m_hasMlsd);
    c.ftp.m_dirListingCharset.setString("utf-8");
    bool allowMlsd = true;
    ASSERT_TRUE(c.ftp.checkDirCache(allowMlsd, c.tls, false, c.sp, c.log, text)) << c.log.all();
    EXPECT_NE(c.log.all().find("MLSD"), std::string::npos);
    checkEntries(c.ftp, local, true, 1);
}

TEST(FtpListing, CutAndOversizedListingsFail) {
    const struct {
        const char* what;
        std::vector<std::string> steps;
        uint64_t cap;
        const char* error;
    } cases[] = {
        {"reset mid-listing",
         {"pasv 127,0,0,1", "reply LIST 150 Here", "dopen", "dsend 5000", "dreset", "send 226 ok\\r\\n"},
         0,
         "LIST read fatal error"},
        {"larger than allowed",
         {"pasv 127,0,0,1", "reply LIST 150 Here", "dopen", "dsend 300000", "dclose", "send 226 ok\\r\\n"},
         100000,
         "larger than allowed"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        if (lvtest::resetReadsAsEnd() && std::string(k.what) == "reset mid-listing") continue;
        std::vector<std::string> script = {"send 220 Ready\\r\\n"};
        script.insert(script.end(), k.steps.begin(), k.steps.end());
        script.push_back("hold");
        ScriptedFtpServer server({script});
        FtpClient c(server.port());
        c.ftp.put_IdleTimeoutMs(5000);
        if (k.cap) c.ftp.m_maxListingBytes = k.cap;
        ASSERT_TRUE(c.ftp.ftpConnect(c.tls, c.sp, c.log));
        bool allowMlsd = true;
        StringBuffer text;
        EXPECT_FALSE(c.ftp.checkDirCache(allowMlsd, c.tls, false, c.sp, c.log, text));
        EXPECT_TRUE(c.log.hasError(k.error)) << c.log.all();
        EXPECT_FALSE(c.ftp.getDirCacheFresh());
        EXPECT_EQ(c.ftp.getNumFilesAndDirs(), 0);
    }
}

// A listing line far longer than any entry is dropped as it arrives: the
// entries around it are read, and the listing kept holds none of it.
TEST(FtpListing, AnEndlessLineIsDroppedAsItArrives) {
    ScriptedFtpServer server(
        {{"send 220 Ready\\r\\n", "pasv 127,0,0,1", "reply LIST 150 Here", "dopen",
          "dflood 1 -rw-r--r-- 1 u g 5 Jan 15 10:30 a.txt\\r\\n", "dflood 20000000 x",
          "dflood 1 \\r\\n-rw-r--r-- 1 u g 7 Jan 15 10:30 b.txt\\r\\n", "dclose", "send 226 ok\\r\\n", "hold"}});
    FtpClient c(server.port());
    c.ftp.put_IdleTimeoutMs(5000);
    ASSERT_TRUE(c.ftp.ftpConnect(c.tls, c.sp, c.log));
    bool allowMlsd = true;
    StringBuffer text;
    ASSERT_TRUE(c.ftp.checkDirCache(allowMlsd, c.tls, false, c.sp, c.log, text)) << c.log.all();
    EXPECT_TRUE(c.log.hasError("Skipped listing lines longer than the line limit.")) << c.log.all();
    EXPECT_LT(text.getSize(), 1000u);
    ASSERT_EQ(c.ftp.getNumFilesAndDirs(), 2);
    StringBuffer name;
    c.ftp.getFilenameUtf8(1, name);
    EXPECT_STREQ(name.getString(), "b.txt");
    EXPECT_EQ(c.ftp.getFileSize64(1), 7);
}

// Listings of other servers' dialects replayed by pyftpdlib, one per LIST,
// so detection runs end to end over a data connection.
TEST(FtpListing, DialectsReplayedByPyftpdlib) {
    if (runTool("/usr/bin/python3 -c 'import pyftpdlib'").status != 0)
        GTEST_SKIP() << "python3-pyftpdlib is not installed";
    const struct {
        std::string text;
        const char* name;
        bool dir;
        int format;
    } replays[] = {
        {"01-15-20  10:30AM       <DIR>          Sub Dir\r\n01-16-2021  12:00PM  1234 noon.txt\r\n", "Sub Dir", true,
         1},
        {"Directory DISK$USER:[SMITH]\r\n\r\nFOO.DIR;1 1/3 10-MAR-2021 09:00 [SYS,OWNER] (RWE,RWE,RE,E)\r\n",
         "FOO.DIR;1", true, 3},
        {"d [RWCEAFMS] admin 512 Jan 15 10:30 reports\r\n", "reports", true, 2},
        {"QSYS 12288 03/05/24 10:15:00 *FILE MYLIB/MYFILE\r\n", "MYLIB/MYFILE", false, 6},
        {"Control # Type Class Sender ID Size Date Name\r\n0001 X Y SENDER1 512 0305/1015 INVOICE\r\n", "INVOICE.0001",
         false, 5},
    };
    TempDir dir;
    runTool("mkdir -p " + dir.path() + "/root");
    for (size_t i = 0; i < sizeof replays / sizeof replays[0]; ++i)
        dir.write("listing" + std::to_string(i), replays[i].text);
    dir.write("server.py",
              "import sys\nfrom pyftpdlib.authorizers import DummyAuthorizer\nfrom pyftpdlib.handlers import "
              "FTPHandler\nfrom pyftpdlib.servers import FTPServer\nn = [0]\n"
              "class H(FTPHandler):\n    def ftp_LIST(self, path):\n"
              "        data = open(sys.argv[3] + '/listing%d' % n[0], 'rb').read(); n[0] += 1\n"
              "        self.push_dtp_data(data, isproducer=False, cmd='LIST')\n        return path\n"
              "a = DummyAuthorizer()\na.add_user('u', 'p', sys.argv[2], perm='elr')\nH.authorizer = a\n"
              "FTPServer(('127.0.0.1', int(sys.argv[1])), H).serve_forever()\n");
    Peer server("/usr/bin/python3 " + dir.file("server.py") + " PORT " + dir.path() + "/root " + dir.path() + " 2>" +
                dir.file("err"));
    FtpClient c(server.port());
    c.login("u", "p");
    ASSERT_TRUE(c.ftp.ftpConnect(c.tls, c.sp, c.log)) << dir.read("err");
    ASSERT_TRUE(c.ftp.Login(c.log, c.sp));
    for (const auto& r : replays) {
        SCOPED_TRACE(r.name);
        bool allowMlsd = false;
        StringBuffer text;
        c.ftp.setListPattern("x");  // marks the table stale
        c.ftp.setListPattern("*");
        ASSERT_TRUE(c.ftp.checkDirCache(allowMlsd, c.tls, false, c.sp, c.log, text)) << c.log.all() << dir.read("err");
        EXPECT_EQ(c.ftp.m_listingFormat, r.format);
        const int at = c.ftp.dirHashLookup(r.name);
        ASSERT_GE(at, 0) << text.getString();
        EXPECT_EQ(c.ftp.isDirectory(at), r.dir);
    }
}
