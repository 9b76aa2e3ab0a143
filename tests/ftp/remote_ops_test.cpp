// The component's remote operations and single-file transfers against
// vsftpd, proftpd and pure-ftpd (results read back from the server's file
// system and with curl), and the hostile answers of a scripted server.
#include <gtest/gtest.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sstream>
#include <string>
#include <vector>

#include "Pyftpd.h"
#include "ScriptedFtpServer.h"
#include "Servers.h"
#include "SessionKiller.h"
#include "files/ClsStream.h"
#include "ftp/ClsFtp2.h"
#include "platform/FileSys.h"
#include "platform/LumvekSysTime.h"
#include "platform/ProgressEvent.h"
#include "tls/SChannelLumvek.h"
#include "util/ClsBinData.h"
#include "util/ClsStringBuilder.h"

using ftptest::FtpServer;
using ftptest::ScriptedFtpServer;
using ftptest::Server;
using ftptest::Vsftpd;

namespace {

// A UTF-8 text as the component's argument type.
struct Text : XString {
    explicit Text(const std::string& s) { appendUtf8(s.c_str()); }
};

struct Session {
    explicit Session(int port, const char* user = "lvtest", const char* password = "lvpass") {
        SChannelLumvek::registerFactory();
        ftp = ClsFtp2::createNewCls();
        ftp->put_IdleTimeoutMs(15000);
        ftp->put_ConnectTimeoutMs(15000);
        ftp->put_ReadTimeout(15);
        Text host("127.0.0.1"), u(user), p(password);
        ftp->put_Hostname(host);
        ftp->put_Port(port);
        ftp->put_Username(u);
        ftp->put_Password(p);
    }
    ~Session() { ftp->deleteSelf(); }
    std::string errorText() {
        XString t;
        ftp->get_LastErrorText(t);
        return t.getUtf8();
    }
    std::string lastReply() {
        XString t;
        ftp->get_LastReply(t);
        return t.getUtf8();
    }
    ClsFtp2* ftp;
};

// Connects and changes to the server's root directory, where the test's
// files are (some servers log in to the account's home).
::testing::AssertionResult connectToRoot(Session& s, const FtpServer& server) {
    if (!s.ftp->Connect(nullptr)) return ::testing::AssertionFailure() << s.errorText() << server.log();
    Text root(server.root());
    if (!s.ftp->ChangeRemoteDir(root, nullptr)) return ::testing::AssertionFailure() << "CWD: " << s.errorText();
    return ::testing::AssertionSuccess();
}

std::string curlUrl(const FtpServer& server) {
    return "ftp://lvtest:lvpass@127.0.0.1:" + std::to_string(server.port()) + "/%2F" + server.root().substr(1) + "/";
}

// The file as curl reads it, by its absolute path.
std::string curlGet(const FtpServer& server, const std::string& name) {
    return runTool("curl -s --max-time 30 " + curlUrl(server) + name).out;
}

// A fact of the name's MLSD line as curl reads it ("" when the line has
// none).
std::string mlsdFact(const FtpServer& server, const std::string& name, const std::string& fact) {
    std::istringstream lines(runTool("curl -s --max-time 30 -X MLSD " + curlUrl(server)).out);
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const size_t space = line.find(' ');
        if (space == std::string::npos || line.substr(space + 1) != name) continue;
        std::istringstream facts(line.substr(0, space));
        for (std::string f; std::getline(facts, f, ';');)
            if (strncasecmp(f.c_str(), (fact + "=").c_str(), fact.size() + 1) == 0) return f.substr(fact.size() + 1);
    }
    return "";
}

// The names an NLST of the pattern gives curl, one per line.
std::string curlNlst(const FtpServer& server, const std::string& pattern) {
    return runTool("curl -s --max-time 30 -X 'NLST " + pattern + "' " + curlUrl(server) + " | tr -d '\\r'").out;
}

class FtpRemoteOpsPeers : public ftptest::FtpServers {
protected:
    Server kind() const { return GetParam(); }
};

}  // namespace

TEST_P(FtpRemoteOpsPeers, DirectoriesRenameDeleteAndCommands) {
    const std::unique_ptr<FtpServer> started = ftptest::startServer(kind());
    const FtpServer& server = *started;
    server.put("a.txt", "alpha");
    Session s(server.port());
    ClsFtp2& f = *s.ftp;
    ASSERT_TRUE(connectToRoot(s, server));

    Text dir("newdir");
    XString out;
    ASSERT_TRUE(f.CreateRemoteDir(dir, nullptr)) << s.errorText();
    EXPECT_TRUE(server.exists("newdir"));
    ASSERT_TRUE(f.ChangeRemoteDir(dir, nullptr));
    ASSERT_TRUE(f.GetCurrentRemoteDir(out, nullptr));
    const std::string pwd = out.getUtf8();
    EXPECT_EQ(pwd, server.root() + "/newdir");
    Text up("..");
    ASSERT_TRUE(f.ChangeRemoteDir(up, nullptr));
    Text missing("no-such-dir");
    EXPECT_FALSE(f.ChangeRemoteDir(missing, nullptr));
    EXPECT_EQ(s.lastReply().substr(0, 3), "550");

    Text from("a.txt"), to("newdir/b.txt");
    ASSERT_TRUE(f.RenameRemoteFile(from, to, nullptr)) << s.errorText();
    EXPECT_FALSE(server.exists("a.txt"));
    EXPECT_EQ(server.get("newdir/b.txt"), "alpha");
    EXPECT_FALSE(f.RenameRemoteFile(from, to, nullptr));

    EXPECT_FALSE(f.RemoveRemoteDir(dir, nullptr)) << "not empty";
    EXPECT_TRUE(server.exists("newdir"));
    ASSERT_TRUE(f.DeleteRemoteFile(to, nullptr));
    EXPECT_FALSE(server.exists("newdir/b.txt"));
    EXPECT_FALSE(f.DeleteRemoteFile(to, nullptr));
    EXPECT_EQ(s.lastReply().substr(0, 3), "550");
    ASSERT_TRUE(f.RemoveRemoteDir(dir, nullptr));
    EXPECT_FALSE(server.exists("newdir"));

    // Raw commands: only the line's own end is dropped; a line that would
    // carry a second command is refused before anything is sent.
    XString reply;
    Text noop("NOOP\r\n");
    EXPECT_TRUE(f.SendCommand(noop, reply, nullptr));
    EXPECT_EQ(std::string(reply.getUtf8()).substr(0, 3), "200");
    server.put("keep.txt", "k");
    Text smuggled("NOOP\r\nDELE keep.txt");
    EXPECT_FALSE(f.SendCommand(smuggled, reply, nullptr));
    EXPECT_TRUE(server.exists("keep.txt"));
    Text mkd("MKD viaraw");
    EXPECT_TRUE(f.SendCommand(mkd, reply, nullptr));
    EXPECT_TRUE(server.exists("viaraw"));
    Text refused("RMD no-such-dir");
    EXPECT_FALSE(f.SendCommand(refused, reply, nullptr));
    EXPECT_EQ(std::string(reply.getUtf8()).substr(0, 3), "550");
    Text start("NextDownloadStartLoc 3");
    EXPECT_TRUE(f.SendCommand(start, reply, nullptr));
    EXPECT_STREQ(reply.getUtf8(), "OK");
    DataBuffer tail;
    Text keep("keep.txt");
    server.put("keep.txt", "0123456789");
    EXPECT_TRUE(f.GetRemoteFileBinaryData(keep, tail, nullptr)) << s.errorText();
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(tail.getData2()), tail.getSize()), "3456789");

    XString text;
    EXPECT_TRUE(f.Syst(text, nullptr));
    EXPECT_STREQ(text.getUtf8(), "UNIX Type: L8");
    EXPECT_TRUE(f.Feat(text, nullptr));
    EXPECT_NE(std::string(text.getUtf8()).find("MDTM"), std::string::npos);
    EXPECT_TRUE(f.Noop(nullptr));
    EXPECT_TRUE(f.SetTypeAscii(nullptr));
    EXPECT_TRUE(f.SetTypeBinary(nullptr));
    EXPECT_TRUE(f.Disconnect(nullptr));
    EXPECT_FALSE(f.Noop(nullptr));
    EXPECT_EQ(f.get_NumFilesAndDirs(), -1);
}

TEST_P(FtpRemoteOpsPeers, ListingSizesTimesAndTheCacheRule) {
    const std::unique_ptr<FtpServer> started = ftptest::startServer(kind());
    const FtpServer& server = *started;
    server.put("one.bin", std::string(1234, 'x'));
    server.put("two.txt", "hello");
    runTool("touch -d '2021-03-04 05:06:07 UTC' '" + server.root() + "/one.bin'");
    Session s(server.port());
    ClsFtp2& f = *s.ftp;
    ASSERT_TRUE(connectToRoot(s, server));

    ASSERT_EQ(f.GetDirCount(nullptr), 2) << s.errorText();
    EXPECT_EQ(f.get_NumFilesAndDirs(), 2);
    EXPECT_EQ(f.get_IdleTimeoutMs(), 15000) << "timeouts put back";
    XString name, sizeText, permType;
    ASSERT_TRUE(f.GetPermType(0, permType, nullptr));
    // proftpd and pure-ftpd offer MLSD, which the listing then uses.
    const bool mlsd = kind() != Server::Vsftpd;
    EXPECT_EQ(std::string(permType.getUtf8()), mlsd ? (kind() == Server::Proftpd ? "mlsd" : "") : "unix");

    std::vector<std::string> names;
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(f.GetFilename(i, name, nullptr));
        names.push_back(name.getUtf8());
        if (names.back() == "one.bin") {
            EXPECT_EQ(f.GetSize(i, nullptr), 1234);
            EXPECT_EQ(f.GetSize64(i, nullptr), 1234);
            LumvekSysTime local;
            ASSERT_TRUE(f.GetLastModifiedTime(i, local, nullptr));
            EXPECT_TRUE(local.m_isLocal);
            // MLSD names the second; a LIST line of an old file the day only.
            const int64_t mtime = server.mtime("one.bin");
            EXPECT_EQ(local.toUnixTime_gmt64(), mlsd ? mtime : mtime - mtime % 86400);
        }
        EXPECT_FALSE(f.GetIsDirectory(i, nullptr));
        XString perms;
        ASSERT_TRUE(f.GetPermissions(i, perms, nullptr));
        EXPECT_EQ(std::string(perms.getUtf8()),
                  mlsd ? mlsdFact(server, names.back(), "perm")
                       : runTool("stat -c %A '" + server.root() + "/" + names.back() + "' | tr -d '\\n'").out);
    }
    EXPECT_EQ(f.GetCreateDt(7, nullptr), nullptr);
    XString created;
    created.appendUtf8("left over");
    EXPECT_FALSE(f.GetCreateTimeStr(7, created, nullptr));
    EXPECT_TRUE(created.isEmpty());
    XString owner;
    EXPECT_FALSE(f.GetOwner(7, owner, nullptr));
    EXPECT_TRUE(f.GetSizeStr(5, sizeText, nullptr));
    EXPECT_STREQ(sizeText.getUtf8(), "0");
    EXPECT_FALSE(f.GetFilename(5, name, nullptr));

    Text one("one.bin"), two("two.txt"), gone("gone.txt");
    EXPECT_EQ(f.GetSizeByName64(two, nullptr), 5);
    EXPECT_TRUE(f.GetSizeStrByName(one, sizeText, nullptr));
    EXPECT_STREQ(sizeText.getUtf8(), "1234");
    EXPECT_EQ(f.GetSizeByName(gone, nullptr), -1);

    // MDTM answers in GMT; the result is local time of the same instant,
    // the instant the server's file system holds.
    LumvekSysTime t;
    ASSERT_TRUE(f.GetLastModifiedTimeByName(one, t, nullptr)) << s.errorText();
    EXPECT_TRUE(t.m_isLocal);
    EXPECT_EQ(t.toUnixTime_gmt64(), server.mtime("one.bin"));
    XString rfc822;
    ASSERT_TRUE(f.GetLastModifiedTimeByNameStr(one, rfc822, nullptr));
    EXPECT_EQ(runTool("date -u -d '" + std::string(rfc822.getUtf8()) + "' +%s | tr -d '\\n'").out,
              std::to_string(server.mtime("one.bin")));
    Text when("Tue, 15 Nov 1994 08:12:31 GMT");
    ASSERT_TRUE(f.SetRemoteFileDateTimeStr(when, two, nullptr)) << s.errorText();
    EXPECT_EQ(server.mtime("two.txt"), 784887151);
    Text notADate("yesterday-ish");
    EXPECT_FALSE(f.SetRemoteFileDateTimeStr(notADate, two, nullptr));

    // An upload and a delete each leave the cache stale: the next count is
    // the server's new state.
    DataBuffer bytes;
    bytes.append("new", 3);
    ASSERT_TRUE(f.PutFileFromBinaryData(gone, bytes, nullptr)) << s.errorText();
    EXPECT_EQ(f.GetDirCount(nullptr), 3);
    EXPECT_EQ(f.GetSizeByName(gone, nullptr), 3);
    ASSERT_TRUE(f.DeleteRemoteFile(gone, nullptr));
    EXPECT_EQ(f.GetDirCount(nullptr), 2);
    EXPECT_EQ(f.GetSizeByName64(gone, nullptr), -1);

    Text pattern("*.bin");
    XString listing;
    ASSERT_TRUE(f.GetXmlDirListing(pattern, listing, nullptr)) << s.errorText();
    EXPECT_NE(std::string(listing.getUtf8()).find("one.bin"), std::string::npos);
    EXPECT_EQ(std::string(listing.getUtf8()).find("two.txt"), std::string::npos);
    ASSERT_TRUE(f.GetTextDirListing(pattern, listing, nullptr));
    EXPECT_NE(std::string(listing.getUtf8()).find("1234"), std::string::npos);
    // The names are those curl gets for the same NLST (pure-ftpd refuses
    // a pattern with 550, an empty listing).
    ASSERT_TRUE(f.NlstXml(pattern, listing, nullptr)) << s.errorText();
    std::string nlst;
    const std::string xml = listing.getUtf8();
    for (size_t at = xml.find("<e>"); at != std::string::npos; at = xml.find("<e>", at + 3))
        nlst += xml.substr(at + 3, xml.find("</e>", at) - at - 3) + "\n";
    EXPECT_EQ(nlst, curlNlst(server, "*.bin")) << xml;
    if (kind() != Server::PureFtpd) {
        EXPECT_EQ(nlst, "one.bin\n");
    }
}

TEST_P(FtpRemoteOpsPeers, TransfersMatchTheServerAndCurl) {
    const std::unique_ptr<FtpServer> started = ftptest::startServer(kind());
    const FtpServer& server = *started;
    std::string payload;
    for (int i = 0; i < 300000; ++i) payload += char(i * 7 + (i >> 8));
    server.put("big.bin", payload);
    TempDir local;
    local.write("up.bin", payload.substr(0, 100000));
    local.write("more.bin", "tail-bytes");
    Session s(server.port());
    ClsFtp2& f = *s.ftp;
    ASSERT_TRUE(connectToRoot(s, server));

    Text big("big.bin"), into(local.file("down.bin"));
    ASSERT_TRUE(f.GetFile(big, into, nullptr)) << s.errorText();
    EXPECT_EQ(local.read("down.bin"), payload);
    DataBuffer bytes;
    bytes.append("stale", 5);
    ASSERT_TRUE(f.GetRemoteFileBinaryData(big, bytes, nullptr));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.getData2()), bytes.getSize()),
              curlGet(server, "big.bin"));

    // Into a stream whose sink is a file.
    ClsStream* stream = ClsStream::createNewCls();
    Text sinkPath(local.file("stream.bin"));
    stream->put_SinkFile(sinkPath);
    ASSERT_TRUE(f.GetFileToStream(big, *stream, nullptr)) << s.errorText();
    stream->deleteSelf();
    EXPECT_EQ(local.read("stream.bin"), payload);

    Text up(local.file("up.bin")), remote("up.bin"), more(local.file("more.bin"));
    ASSERT_TRUE(f.PutFile(up, remote, nullptr)) << s.errorText();
    ASSERT_TRUE(f.AppendFile(more, remote, nullptr)) << s.errorText();
    EXPECT_EQ(server.get("up.bin"), payload.substr(0, 100000) + "tail-bytes");
    EXPECT_EQ(curlGet(server, "up.bin"), server.get("up.bin"));
    DataBuffer extra;
    extra.append("!!", 2);
    ASSERT_TRUE(f.AppendFileFromBinaryData(remote, extra, nullptr));
    EXPECT_EQ(server.get("up.bin").substr(100010), "!!");

    XString empty;
    EXPECT_FALSE(f.PutFile(empty, remote, nullptr));
    EXPECT_NE(s.errorText().find("Local filename argument is an empty string!"), std::string::npos);
    Text missingLocal(local.file("none.bin")), missingRemote("none.bin");
    EXPECT_FALSE(f.PutFile(missingLocal, missingRemote, nullptr));
    EXPECT_FALSE(server.exists("none.bin"));
    // A refused download keeps the existing local file; a whole one
    // replaces it, leaving nothing beside it.
    EXPECT_FALSE(f.GetFile(missingRemote, into, nullptr));
    EXPECT_EQ(s.lastReply().substr(0, 3), "550");
    EXPECT_EQ(local.read("down.bin"), payload);
    server.put("small.bin", "small");
    Text small("small.bin");
    ASSERT_TRUE(f.GetFile(small, into, nullptr)) << s.errorText();
    EXPECT_EQ(local.read("down.bin"), "small");
    EXPECT_FALSE(FileSys::fileExistsUtf8(local.file("down.bin.lvpart").c_str(), nullptr, nullptr));
    // An upload the server refuses is a failure.
    Text refused("no-dir/x.bin");
    EXPECT_FALSE(f.PutFileFromBinaryData(refused, bytes, nullptr));
    EXPECT_EQ(s.lastReply().substr(0, 2), "55") << s.lastReply();
    EXPECT_FALSE(f.LargeFileUpload(up, refused, 1000, nullptr));

    // Text in a charset: the bytes on the server are the charset's, and a
    // character the charset cannot hold sends nothing.
    Text latin("latin.txt"), cafe("caf\xc3\xa9"), iso("iso-8859-1"), utf16("utf-16");
    ASSERT_TRUE(f.PutFileFromTextData(latin, cafe, iso, nullptr)) << s.errorText();
    EXPECT_EQ(server.get("latin.txt"), "caf\xe9");
    Text wide("wide.txt");
    ASSERT_TRUE(f.PutFileFromTextData(wide, cafe, utf16, nullptr)) << s.errorText();
    XString back;
    ASSERT_TRUE(f.GetRemoteFileTextC(wide, utf16, back, nullptr)) << s.errorText();
    EXPECT_STREQ(back.getUtf8(), "caf\xc3\xa9");
    ASSERT_TRUE(f.GetRemoteFileTextC(latin, iso, back, nullptr));
    EXPECT_STREQ(back.getUtf8(), "caf\xc3\xa9");
    Text kanji("\xe6\x97\xa5\xe6\x9c\xac"), lost("lost.txt"), bogus("no-such-charset");
    EXPECT_FALSE(f.PutFileFromTextData(lost, kanji, iso, nullptr));
    EXPECT_FALSE(f.PutFileFromTextData(lost, cafe, bogus, nullptr));
    EXPECT_FALSE(server.exists("lost.txt"));
}

TEST(FtpRemoteOps, HostileRepliesAreLoggedFailures) {
    const std::string feat = "answer FEAT 211-Features:\\r\\n SIZE\\r\\n MDTM\\r\\n211 End";
    const std::vector<std::string> login = {"send 220 hi\\r\\n", "answer USER 331 pw", feat};
    std::vector<std::string> first = login, second = login;
    for (const char* step : {"answer SIZE 213 abc", "answer MDTM 213 20231341256199", "answer PASV 502 no passive",
                             "answer EPSV 502 no", "answer PORT 502 no", "reply QUIT 221 bye"})
        first.push_back(step);
    for (const char* step : {"reply STAT 421 going away", "hold"}) second.push_back(step);
    ScriptedFtpServer server({first, second});
    {
        Session s(server.port(), "bob", "pw");
        ClsFtp2& f = *s.ftp;
        ASSERT_TRUE(f.Connect(nullptr)) << s.errorText();
        Text file("f.bin");
        EXPECT_EQ(f.GetSizeByName64(file, nullptr), -1);
        EXPECT_EQ(s.lastReply(), "213 abc");
        EXPECT_NE(s.errorText().find("not a decimal number"), std::string::npos) << s.errorText();
        // The impossible date is refused; the listing it then falls back to
        // cannot be had either.
        LumvekSysTime t;
        EXPECT_FALSE(f.GetLastModifiedTimeByName(file, t, nullptr));
        EXPECT_NE(s.errorText().find("cannot exist"), std::string::npos) << s.errorText();
        f.Disconnect(nullptr);
    }
    Session s(server.port(), "bob", "pw");
    ASSERT_TRUE(s.ftp->Connect(nullptr)) << s.errorText();
    Text stat("STAT");
    XString reply;
    EXPECT_FALSE(s.ftp->SendCommand(stat, reply, nullptr));
    EXPECT_EQ(std::string(reply.getUtf8()), "421 going away");
    EXPECT_EQ(s.lastReply(), "421 going away");
    EXPECT_NE(s.errorText().find("Failed."), std::string::npos);
}

namespace {

int countLines(const std::string& log, const std::string& prefix) {
    int n = 0;
    for (size_t at = log.find(prefix); at != std::string::npos; at = log.find(prefix, at + 1))
        if (at == 0 || log[at - 1] == '\n') ++n;
    return n;
}

}  // namespace

namespace {

// Records the per-file events and answers the begin events with skip when
// asked to.
struct FileEvents : ProgressEvent {
    bool skip = false;
    int lastPercent = -1;
    std::vector<std::string> seen;
    void pevPercentDone(int pct, bool&) override { lastPercent = pct; }
    void pevFtpBeginDownload(const char* path, bool& skipOut) override {
        seen.push_back(std::string("begin-down ") + path);
        skipOut = skip;
    }
    void pevFtpEndDownload(const char* path, int64_t n) override {
        seen.push_back(std::string("end-down ") + path + " " + std::to_string(n));
    }
    void pevFtpBeginUpload(const char* path, bool& skipOut) override {
        seen.push_back(std::string("begin-up ") + path);
        skipOut = skip;
    }
    void pevFtpEndUpload(const char* path, int64_t n) override {
        seen.push_back(std::string("end-up ") + path + " " + std::to_string(n));
    }
};

}  // namespace

TEST_P(FtpRemoteOpsPeers, FileEventsAndSkip) {
    const std::unique_ptr<FtpServer> started = ftptest::startServer(kind());
    const FtpServer& server = *started;
    server.put("r.txt", "remote-bytes");
    TempDir local;
    local.write("l.txt", "local");
    Session s(server.port());
    ClsFtp2& f = *s.ftp;
    ASSERT_TRUE(connectToRoot(s, server));
    FileEvents events;
    Text remote("r.txt"), into(local.file("got.txt")), from(local.file("l.txt")), up("up.txt");
    f.put_AutoGetSizeForProgress(true);
    ASSERT_TRUE(f.GetFile(remote, into, &events)) << s.errorText();
    EXPECT_EQ(events.lastPercent, 100);
    EXPECT_EQ(f.get_ProgressMonSize64(), 12) << "the remote size, asked first";
    events.lastPercent = -1;
    ASSERT_TRUE(f.PutFile(from, up, &events)) << s.errorText();
    EXPECT_EQ(events.lastPercent, 100);
    const std::vector<std::string> expected = {
        "begin-down " + local.file("got.txt"), "end-down " + local.file("got.txt") + " 12",
        "begin-up " + local.file("l.txt"), "end-up " + local.file("l.txt") + " 5"};
    EXPECT_EQ(events.seen, expected);

    // A skip answer fails the call and moves nothing.
    events.skip = true;
    Text skipped(local.file("skipped.txt")), notUp("not-up.txt");
    EXPECT_FALSE(f.GetFile(remote, skipped, &events));
    EXPECT_NE(s.errorText().find("Application chose to skip via the BeginUpload callback."), std::string::npos);
    EXPECT_FALSE(f.PutFile(from, notUp, &events));
    EXPECT_FALSE(server.exists("not-up.txt"));
    EXPECT_EQ(local.read("skipped.txt"), "");
    EXPECT_EQ(access(local.file("skipped.txt").c_str(), F_OK), -1);
}

TEST_P(FtpRemoteOpsPeers, ChunkedUploadResumeAndObjects) {
    const std::unique_ptr<FtpServer> started = ftptest::startServer(kind());
    const FtpServer& server = *started;
    std::string payload;
    for (int i = 0; i < 250000; ++i) payload += char(i * 13 + (i >> 9));
    TempDir local;
    local.write("src.bin", payload);
    Session s(server.port());
    ClsFtp2& f = *s.ftp;
    f.put_KeepSessionLog(true);
    ASSERT_TRUE(connectToRoot(s, server));

    // 250000 bytes in chunks of 65536: one STOR and three APPE.
    Text src(local.file("src.bin")), remote("chunked.bin");
    f.ClearSessionLog();
    ASSERT_TRUE(f.LargeFileUpload(src, remote, 65536, nullptr)) << s.errorText();
    EXPECT_EQ(server.get("chunked.bin"), payload);
    XString session;
    f.get_SessionLog(session);
    EXPECT_EQ(countLines(session.getUtf8(), "STOR chunked.bin"), 1) << session.getUtf8();
    EXPECT_EQ(countLines(session.getUtf8(), "APPE chunked.bin"), 3) << session.getUtf8();
    EXPECT_FALSE(f.LargeFileUpload(src, remote, 0, nullptr));
    EXPECT_NE(s.errorText().find("Chunk size cannot be <= 0."), std::string::npos);

    // An interrupted upload, continued: only the missing bytes go out, by
    // APPE after the remote size.
    server.put("resumed.bin", payload.substr(0, 100000));
    Text resumed("resumed.bin");
    f.put_RestartNext(true);
    f.ClearSessionLog();
    ASSERT_TRUE(f.LargeFileUpload(src, resumed, 100000, nullptr)) << s.errorText();
    EXPECT_EQ(server.get("resumed.bin"), payload);
    f.get_SessionLog(session);
    EXPECT_EQ(countLines(session.getUtf8(), "STOR"), 0) << session.getUtf8();
    EXPECT_EQ(countLines(session.getUtf8(), "APPE resumed.bin"), 2) << session.getUtf8();

    // A download resumed into the part already on disk.
    local.write("part.bin", payload.substr(0, 12345));
    Text part(local.file("part.bin"));
    f.put_RestartNext(true);
    ASSERT_TRUE(f.GetFile(remote, part, nullptr)) << s.errorText();
    EXPECT_EQ(local.read("part.bin"), payload);

    // Binary-data and string-builder objects: GetFileBd appends, the text
    // goes out in the charset with its byte-order mark when asked.
    ClsBinData* bd = ClsBinData::createNewCls();
    ClsStringBuilder* sb = ClsStringBuilder::createNewCls();
    bd->m_data.append("pre:", 4);
    Text small("small.txt");
    server.put("small.txt", "abc");
    ASSERT_TRUE(f.GetFileBd(small, *bd, nullptr));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bd->m_data.getData2()), bd->m_data.getSize()), "pre:abc");
    Text fromBd("bd.bin");
    ASSERT_TRUE(f.PutFileBd(*bd, fromBd, nullptr));
    EXPECT_EQ(server.get("bd.bin"), "pre:abc");
    sb->m_str.appendUtf8("\xc3\xa9t\xc3\xa9");
    Text utf16("utf-16"), sbFile("sb.txt"), bogus("no-such-charset");
    ASSERT_TRUE(f.PutFileSb(*sb, utf16, true, sbFile, nullptr)) << s.errorText();
    EXPECT_EQ(server.get("sb.txt"), std::string("\xff\xfe\xe9\x00t\x00\xe9\x00", 8));
    EXPECT_EQ(curlGet(server, "sb.txt"), server.get("sb.txt"));
    EXPECT_FALSE(f.PutFileSb(*sb, bogus, false, sbFile, nullptr));
    sb->m_str.clear();
    ASSERT_TRUE(f.GetFileSb(sbFile, utf16, *sb, nullptr)) << s.errorText();
    EXPECT_NE(std::string(sb->m_str.getUtf8()).find("\xc3\xa9t\xc3\xa9"), std::string::npos);
    XString text;
    ASSERT_TRUE(f.GetRemoteFileTextData(small, text, nullptr));
    EXPECT_STREQ(text.getUtf8(), "abc");
    bd->deleteSelf();
    sb->deleteSelf();
}

TEST(FtpRemoteOps, PyftpdlibTimesAndHostileAnswers) {
    if (runTool("/usr/bin/python3 -c 'import pyftpdlib'").status != 0) GTEST_SKIP() << "pyftpdlib is not installed";
    ftptest::Pyftpd server;
    server.put("f.txt", "0123456789");
    server.put("bad-size", "xyz");
    server.put("bad-date", "xyz");
    server.put("drop.bin", std::string(4 << 20, 'd'));
    Session s(server.port());
    ClsFtp2& f = *s.ftp;
    ASSERT_TRUE(f.Connect(nullptr)) << s.errorText();

    // MFMT sets the time; the MLSD listing and MDTM read it back to the
    // second, as the file system holds it.
    Text file("f.txt"), when("Sat, 01 Feb 2020 10:20:30 GMT");
    ASSERT_TRUE(f.SetRemoteFileDateTimeStr(when, file, nullptr)) << s.errorText();
    struct stat st;
    ASSERT_EQ(::stat((server.root() + "/f.txt").c_str(), &st), 0);
    EXPECT_EQ(int64_t(st.st_mtime), 1580552430);
    LumvekSysTime t;
    ASSERT_TRUE(f.GetLastModifiedTimeByName(file, t, nullptr));
    EXPECT_EQ(t.toUnixTime_gmt64(), 1580552430);
    ASSERT_GE(f.GetDirCount(nullptr), 4) << s.errorText();
    XString name;
    for (int i = 0; f.GetFilename(i, name, nullptr); ++i) {
        if (std::string(name.getUtf8()) != "f.txt") continue;
        ASSERT_TRUE(f.GetLastModifiedTime(i, t, nullptr));
        EXPECT_EQ(t.toUnixTime_gmt64(), 1580552430);
        EXPECT_EQ(f.GetSize(i, nullptr), 10);
    }

    Text badSize("bad-size"), badDate("bad-date");
    f.ClearDirCache();
    EXPECT_EQ(f.GetSizeByName64(badSize, nullptr), -1);
    EXPECT_EQ(s.lastReply(), "213 abc");
    // The impossible MDTM date is refused; the name is then read from the
    // listing, which holds the true time.
    ASSERT_TRUE(f.GetLastModifiedTimeByName(badDate, t, nullptr)) << s.errorText();
    EXPECT_NE(s.errorText().find("cannot exist"), std::string::npos);
    ASSERT_EQ(::stat((server.root() + "/bad-date").c_str(), &st), 0);
    EXPECT_EQ(t.toUnixTime_gmt64(), int64_t(st.st_mtime));

    // An NLST listing names without kinds: CWD tells the directory apart,
    // and the working directory is the same afterwards.
    Text sub("sub");
    ASSERT_TRUE(f.CreateRemoteDir(sub, nullptr));
    f.put_PreferNlst(true);
    f.put_AllowMlsd(false);
    f.put_KeepSessionLog(true);
    f.ClearDirCache();
    XString before, after;
    ASSERT_TRUE(f.GetCurrentRemoteDir(before, nullptr));
    int dirs = 0, files = 0;
    for (int i = 0; f.GetFilename(i, name, nullptr); ++i) {
        const bool isDir = f.GetIsDirectory(i, nullptr);
        EXPECT_EQ(isDir, std::string(name.getUtf8()) == "sub") << name.getUtf8();
        (isDir ? dirs : files) += 1;
    }
    EXPECT_EQ(dirs, 1);
    EXPECT_EQ(files, 4);
    ASSERT_TRUE(f.GetCurrentRemoteDir(after, nullptr));
    EXPECT_STREQ(after.getUtf8(), before.getUtf8());
    XString session;
    f.get_SessionLog(session);
    EXPECT_NE(std::string(session.getUtf8()).find("NLST"), std::string::npos) << session.getUtf8();
    EXPECT_NE(std::string(session.getUtf8()).find("CWD sub"), std::string::npos) << session.getUtf8();

    // A transfer cut off midway is a failure, never a short success.
    Text drop("drop.bin");
    DataBuffer bytes;
    EXPECT_FALSE(f.GetRemoteFileBinaryData(drop, bytes, nullptr));
    EXPECT_LT(bytes.getSize(), 4u << 20);
    EXPECT_FALSE(f.get_IsConnected() && f.Noop(nullptr));
}

TEST_P(FtpRemoteOpsPeers, TransfersOverExplicitAndImplicitTls) {
    for (bool implicit : {false, true}) {
        if (implicit && !ftptest::offersImplicitTls(kind())) continue;
        SCOPED_TRACE(implicit ? "implicit" : "explicit");
        // vsftpd is told to refuse clear data connections.
        const std::unique_ptr<FtpServer> started =
            kind() == Server::Vsftpd
                ? std::unique_ptr<FtpServer>(new Vsftpd(implicit, "srv", "force_local_data_ssl=YES\n"))
                : ftptest::startServer(kind(), implicit);
        const FtpServer& server = *started;
        server.put("r.bin", std::string(70000, 'r'));
        Session s(server.port());
        ClsFtp2& f = *s.ftp;
        Text host("localhost");
        f.put_Hostname(host);
        f.put_AutoFix(false);
        f.put_KeepSessionLog(true);
        if (implicit)
            f.put_Ssl(true);
        else
            f.put_AuthTls(true);
        ASSERT_TRUE(connectToRoot(s, server));
        Text remote("r.bin"), up("up.bin");
        DataBuffer bytes;
        ASSERT_TRUE(f.GetRemoteFileBinaryData(remote, bytes, nullptr)) << s.errorText();
        EXPECT_EQ(bytes.getSize(), 70000u);
        ASSERT_TRUE(f.PutFileFromBinaryData(up, bytes, nullptr)) << s.errorText();
        EXPECT_EQ(server.get("up.bin"), std::string(70000, 'r'));
        EXPECT_EQ(f.GetDirCount(nullptr), 2);
        EXPECT_EQ(f.GetSizeByName64(up, nullptr), 70000);
        XString session;
        f.get_SessionLog(session);
        EXPECT_NE(std::string(session.getUtf8()).find("PROT P"), std::string::npos) << session.getUtf8();
        EXPECT_TRUE(f.Disconnect(nullptr));
    }
}

TEST(FtpRemoteOps, ChunkedUploadCutOffThenResumed) {
    if (runTool("/usr/bin/python3 -c 'import pyftpdlib'").status != 0) GTEST_SKIP() << "pyftpdlib is not installed";
    ftptest::Pyftpd server;
    std::string payload;
    for (int i = 0; i < 1500000; ++i) payload += char(i * 31 + (i >> 11));
    TempDir local;
    local.write("big.bin", payload);
    Text src(local.file("big.bin")), remote("cut.bin");
    {
        Session s(server.port());
        ASSERT_TRUE(s.ftp->Connect(nullptr)) << s.errorText();
        EXPECT_FALSE(s.ftp->LargeFileUpload(src, remote, 1500000, nullptr));
    }
    struct stat st;
    ASSERT_EQ(::stat((server.root() + "/cut.bin").c_str(), &st), 0);
    ASSERT_LT(int64_t(st.st_size), int64_t(payload.size())) << "the first try was cut off";
    Session s(server.port());
    ASSERT_TRUE(s.ftp->Connect(nullptr)) << s.errorText();
    s.ftp->put_RestartNext(true);
    ASSERT_TRUE(s.ftp->LargeFileUpload(src, remote, 262144, nullptr)) << s.errorText();
    EXPECT_TRUE(server.get("cut.bin") == payload);
}

// A LargeFileUpload of 1 GiB whose server session is killed part way is
// taken up by a new session with RestartNext: the server's file then
// hashes as the source.
TEST(FtpRemoteOps, GibibyteLargeFileUploadKilledAndResumed) {
    const std::unique_ptr<FtpServer> server = ftptest::startServer(Server::Vsftpd);
    TempDir local;
    const std::string path = local.file("big.bin"), served = server->root() + "/big.bin";
    ASSERT_EQ(runTool("head -c 1073741824 /dev/urandom > '" + path + "'").status, 0);
    Text src(path), remote("big.bin");
    {
        Session s(server->port());
        // About four seconds for the whole, so the cut lands part way.
        s.ftp->put_BandwidthThrottleUp(256 << 20);
        ASSERT_TRUE(connectToRoot(s, *server));
        ASSERT_TRUE(ftptest::cutOnFirstBytes(server->port(), "[ -s '" + served + "' ]", [&] {
            return s.ftp->LargeFileUpload(src, remote, 64 << 20, nullptr);
        })) << "the upload was not cut";
    }
    struct stat st;
    ASSERT_EQ(::stat(served.c_str(), &st), 0);
    EXPECT_GT(int64_t(st.st_size), 0);
    EXPECT_LT(int64_t(st.st_size), int64_t(1) << 30);
    Session s(server->port());
    s.ftp->put_KeepSessionLog(true);
    ASSERT_TRUE(connectToRoot(s, *server));
    s.ftp->put_RestartNext(true);
    ASSERT_TRUE(s.ftp->LargeFileUpload(src, remote, 64 << 20, nullptr)) << s.errorText();
    EXPECT_EQ(toolOutput("sha256sum < '" + served + "'"), toolOutput("sha256sum < '" + path + "'"));
    // Only what was missing went out: APPE after the remote size, no STOR.
    XString session;
    s.ftp->get_SessionLog(session);
    EXPECT_EQ(countLines(session.getUtf8(), "STOR big.bin"), 0) << session.getUtf8();
    EXPECT_GT(countLines(session.getUtf8(), "APPE big.bin"), 0) << session.getUtf8();
}

INSTANTIATE_TEST_SUITE_P(Peers, FtpRemoteOpsPeers, testing::ValuesIn(ftptest::allServers()), ftptest::serverParamName);
