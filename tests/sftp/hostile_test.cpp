// The packet layer and the readers against a scripted server's bytes: a
// length far above the cap, replies cut into one-byte channel messages,
// two replies in one message, a version above the proposal, an over-long
// handle, a huge status message, EOF in mid-packet, and hostile FXP_NAME
// and ATTRS replies. Each is a logged failure (or, where the bytes are
// sound, the right result), never a success that did not happen.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <cstdio>
#include <unistd.h>
#include <memory>
#include <string>

#include "ScriptedSftpServer.h"
#include "SftpTestHelpers.h"
#include "core/XString.h"
#include "sftp/ClsSFtp.h"
#include "sftp/ClsSFtpDir.h"
#include "platform/LumvekSysTime.h"
#include "util/ClsBinData.h"

namespace {

using Release = sftptest::ClsRelease;
using SFtpPtr = sftptest::SftpPtr;
using sftptest::errorText;
using sftptest::Ptr;
using sftptest::T;

// Runs one scripted server for the whole suite, while each test opens its own sessions. The login
// user name picks the script that the server plays, so a test chooses its replies through open().
// What the server remembers, such as removed(), lasts from test to test and has to be compared
// with a value taken beforehand.
class SftpHostile : public ::testing::Test {
protected:
    static void SetUpTestSuite() { server = new sftptest::ScriptedSftpServer(); }
    static void TearDownTestSuite() {
        delete server;
        server = nullptr;
    }
    // Connected and logged in as the case's name; initialised unless the
    // case is about the initialisation.
    SFtpPtr open(const std::string& mode, bool init = true, bool forceV3 = true) {
        SFtpPtr s(ClsSFtp::createNewCls());
        s->put_ForceV3(forceV3);
        // Five seconds bound the wait for a reply that does not come; the tests that measure time
        // are built around this value.
        s->put_IdleTimeoutMs(5000);
        T host("127.0.0.1"), user(mode), pw("lvpass");
        // EXPECT and not ASSERT, because a fatal assertion needs a function that returns void.
        // After a failed step the session is still returned, and the test goes on with it.
        EXPECT_TRUE(s->Connect(host, server->port(), nullptr)) << errorText(*s);
        EXPECT_TRUE(s->AuthenticatePw(user, pw, nullptr)) << errorText(*s);
        if (init) {
            EXPECT_TRUE(s->InitializeSftp(nullptr)) << errorText(*s);
        }
        return s;
    }
    static sftptest::ScriptedSftpServer* server;
};
sftptest::ScriptedSftpServer* SftpHostile::server = nullptr;

TEST_F(SftpHostile, LengthAboveTheCapFailsAtOnce) {
    auto s = open("big", false);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(s->InitializeSftp(nullptr));
    // Under the idle timeout of 5 s: the length has to be refused when it is read, without waiting
    // for the bytes it claims.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));
    EXPECT_NE(errorText(*s).find("SFTP packet length is too large."), std::string::npos) << errorText(*s);
    // With the length refused, the start of the next packet is unknown, so the connection is not
    // kept for further requests.
    EXPECT_FALSE(s->get_IsConnected());
}

TEST_F(SftpHostile, RepliesCutIntoSingleBytesAreGathered) {
    auto s = open("split");
    EXPECT_EQ(s->get_ProtocolVersion(), 3);
    T p("/x");
    EXPECT_EQ(s->GetFileSize64(p, true, false, nullptr), 42);
}

TEST_F(SftpHostile, TwoRepliesInOneMessage) {
    auto s = open("two");
    // The status queued behind the version reply answers the first request.
    T p("/x");
    EXPECT_TRUE(s->RemoveFile(p, nullptr)) << errorText(*s);
    XString msg;
    // The text tells that the reply already buffered was used, and not one sent in answer to the
    // request.
    s->get_LastStatusMessage(msg);
    EXPECT_STREQ(msg.getUtf8(), "queued");
}

TEST_F(SftpHostile, VersionAboveTheProposalIsRefused) {
    // ForceV3 is off here, so that the client proposes more than version 3 and the reply is
    // checked against the wider range.
    auto s = open("version7", false, false);
    EXPECT_FALSE(s->InitializeSftp(nullptr));
    EXPECT_NE(errorText(*s).find("outside the range proposed"), std::string::npos) << errorText(*s);
    EXPECT_EQ(s->get_ProtocolVersion(), 0);
}

TEST_F(SftpHostile, HandleLongerThan256BytesIsRefused) {
    auto s = open("handle300");
    T p("/d"), handle;
    EXPECT_FALSE(s->OpenDir(p, handle, nullptr));
    // The output stays empty on failure, so a caller cannot pass on part of an over-long handle.
    EXPECT_TRUE(handle.isEmpty());
    EXPECT_NE(errorText(*s).find("longer than 256 bytes"), std::string::npos) << errorText(*s);
}

TEST_F(SftpHostile, ExtensionPairsAreBounded) {
    struct Case {
        const char* mode;
        int kept;
        const char* error;
    };
    // Both sessions initialise, as open() expects: surplus or broken extensions are logged and do
    // not fail the call. "manyext" keeps 100 pairs, with indexes 0 to 99, and "hugeext" keeps
    // none, so index 0 already fails there.
    for (const Case& c : {Case{"manyext", 100, "Too many extensions in FXP_VERSION; the rest are ignored."},
                          Case{"hugeext", 0, "Unable to parse extension data."}}) {
        SCOPED_TRACE(c.mode);
        auto s = open(c.mode);
        EXPECT_EQ(s->get_NumExtensions(), c.kept);
        EXPECT_NE(errorText(*s).find(c.error), std::string::npos) << errorText(*s);
        // The hundredth pair sent is the last kept; nothing behind a refused
        // pair is read.
        XString name, data;
        if (c.kept) {
            ASSERT_TRUE(s->GetExtension(c.kept - 1, name, data));
            EXPECT_STREQ(name.getUtf8(), "e99@x");
        }
        EXPECT_FALSE(s->GetExtension(c.kept, name, data));
        // The session goes on.
        T p("/x");
        EXPECT_EQ(s->GetFileSize64(p, true, false, nullptr), 7);
    }
}

// No extension marks a mainframe server; only OpenDir's path option does.
TEST_F(SftpHostile, MainframeReadsOnlyAfterOpenDirModeOption) {
    auto s = open("plain");
    s->put_VerboseLogging(true);
    TempDir local;
    T p("/x"), l(local.file("x"));
    // The order matters, as both rounds share one session: the plain download has to come before
    // the path option switches the session over.
    for (bool option : {false, true}) {
        SCOPED_TRACE(option ? "after +mode=binary" : "announced extension only");
        if (option) {
            T d("/d+mode=binary"), h;
            ASSERT_TRUE(s->OpenDir(d, h, nullptr)) << errorText(*s);
            // The handle is closed before the download, so the effect of the option belongs to the
            // session and outlasts the directory handle.
            EXPECT_TRUE(s->CloseHandle(h, nullptr));
        }
        ASSERT_TRUE(s->DownloadFileByName(p, l, nullptr)) << errorText(*s);
        const std::string log = errorText(*s);
        EXPECT_EQ(log.find("The server is an IBM mainframe...") != std::string::npos, option) << log;
        EXPECT_EQ(log.find("Choosing not to fetch file attributes.") != std::string::npos, option) << log;
        const std::string got = local.read("x");
        ASSERT_EQ(got.size(), 40000u);
        // The last byte by the server's i % 251 pattern: 39999 % 251 = 90.
        EXPECT_EQ(uint8_t(got[39999]), 39999 % 251);
    }
}

TEST_F(SftpHostile, StatusWithAHugeMessageIsNoSuccess) {
    auto s = open("status1mb");
    T p("/x");
    EXPECT_FALSE(s->RemoveFile(p, nullptr));
    EXPECT_NE(errorText(*s).find("Malformed FXP_STATUS reply."), std::string::npos);
}

// Packets that end in an empty string: the last extension's data, the
// last extended value of an ATTRS record, a status message without a
// language tag.
TEST_F(SftpHostile, EmptyStringsEndingPacketsAreRead) {
    auto s = open("emptytail");
    // A reader that gave up at the empty last value would keep one pair and not two.
    ASSERT_EQ(s->get_NumExtensions(), 2) << errorText(*s);
    XString name, data;
    ASSERT_TRUE(s->GetExtension(1, name, data));
    EXPECT_STREQ(name.getUtf8(), "empty@example.org");
    EXPECT_TRUE(data.isEmpty());
    T p("/x");
    EXPECT_EQ(s->GetFileSize64(p, true, false, nullptr), 7) << errorText(*s);
    EXPECT_TRUE(s->RemoveFile(p, nullptr)) << errorText(*s);
    XString msg;
    s->get_LastStatusMessage(msg);
    EXPECT_TRUE(msg.isEmpty());
}

TEST_F(SftpHostile, EofInMidPacket) {
    auto s = open("eofmid");
    T p("/x");
    // -1 is the failure value; the part of the packet that did arrive must not be turned into
    // permissions.
    EXPECT_EQ(s->GetFilePermissions(p, false, false, nullptr), -1);
    EXPECT_NE(errorText(*s).find("Failed to read response to fetch attributes."), std::string::npos);
}

TEST_F(SftpHostile, HostileNameAndAttrsReplies) {
    for (const char* mode : {"name401", "badname", "longname"}) {
        SCOPED_TRACE(mode);
        auto s = open(mode);
        T p("/d"), handle;
        ASSERT_TRUE(s->OpenDir(p, handle, nullptr)) << errorText(*s);
        // ReadDir() returns null when a reply does not parse, so no partly read listing reaches
        // the caller. The unique_ptr does not run its deleter on null.
        std::unique_ptr<ClsSFtpDir, Release> dir(s->ReadDir(handle, nullptr));
        EXPECT_FALSE(dir);
        EXPECT_NE(errorText(*s).find("Failed to parse FXP_NAME response."), std::string::npos) << errorText(*s);
    }
    auto s = open("ext401");
    T p("/x");
    EXPECT_EQ(s->GetFilePermissions(p, false, false, nullptr), -1);
    EXPECT_NE(errorText(*s).find("invalid extended attribute count."), std::string::npos) << errorText(*s);
}

TEST_F(SftpHostile, ListingAcrossRepliesEndsAtEof) {
    auto s = open("listed");
    T p("/d"), handle;
    ASSERT_TRUE(s->OpenDir(p, handle, nullptr));
    std::unique_ptr<ClsSFtpDir, Release> dir(s->ReadDir(handle, nullptr));
    ASSERT_TRUE(dir) << errorText(*s);
    EXPECT_EQ(dir->get_NumFilesAndDirs(), 2);
    // 1 is SSH_FX_EOF, the status that ends a listing. It remains the last status although
    // ReadDir() succeeded, so a non-zero code does not by itself mean a failure.
    EXPECT_EQ(s->get_LastStatusCode(), 1);
}

// Transfers against a server whose file is 40,000 bytes, byte i being
// i % 251.
std::string localTemp(const std::string& name) {
    return ::testing::TempDir() + "lvsftp-" + std::to_string(getpid()) + "-" + name;
}

// Reads in binary mode until fread() returns 0. A file that cannot be opened gives an empty
// string, the same as an empty file, so a test that needs the file has to check the size.
std::string readAll(const std::string& path) {
    std::string out;
    if (FILE* f = fopen(path.c_str(), "rb")) {
        char buf[4096];
        for (size_t n; (n = fread(buf, 1, sizeof buf, f)) > 0;) out.append(buf, n);
        fclose(f);
    }
    return out;
}

TEST_F(SftpHostile, ShortDataRepliesAreAskedAgain) {
    auto s = open("short");
    const std::string path = localTemp("short");
    T r("/f"), l(path);
    ASSERT_TRUE(s->DownloadFileByName(r, l, nullptr)) << errorText(*s);
    const std::string got = readAll(path);
    ASSERT_EQ(got.size(), 40000u) << errorText(*s);
    // The period 251 divides no power of two, so a block stored at a wrong offset shows: byte
    // 32768 must be 138, where data starting over would give 0.
    for (size_t i = 0; i < got.size(); ++i) ASSERT_EQ((unsigned char)got[i], i % 251) << i;
    remove(path.c_str());
}

TEST_F(SftpHostile, HostileDataRepliesFailTheDownload) {
    const struct {
        const char* mode;
        const char* error;
    } cases[] = {{"long", "FXP_DATA holds more bytes than were requested."},
                 {"order", "Skipped an FXP response."},
                 {"unknown", "Received non-matching request ID in FXP_DATA"},
                 {"status4", "SSH_FX_FAILURE"}};
    for (const auto& c : cases) {
        auto s = open(c.mode);
        const std::string path = localTemp(c.mode);
        T r("/f"), l(path);
        const auto start = std::chrono::steady_clock::now();
        EXPECT_FALSE(s->DownloadFileByName(r, l, nullptr)) << c.mode;
        // The replies still due are read and dropped, none waited for in
        // vain: far below the idle timeout of 5 s.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2500)) << c.mode;
        EXPECT_NE(errorText(*s).find(c.error), std::string::npos) << c.mode << errorText(*s);
        // A failed download may leave part of the file behind, but not the complete 40000 bytes.
        EXPECT_LT(readAll(path).size(), 40000u) << c.mode;
        remove(path.c_str());
    }
}

TEST_F(SftpHostile, AFileShorterThanItsSizeFailsOnlyWhenValidated) {
    const std::string path = localTemp("shrink");
    T r("/f"), l(path);
    {
        // By default the end of the data decides: 20000 bytes arrive and the call succeeds,
        // although the server announced a larger size.
        auto s = open("shrink");
        EXPECT_TRUE(s->DownloadFileByName(r, l, nullptr)) << errorText(*s);
        EXPECT_EQ(readAll(path).size(), 20000u);
    }
    auto s = open("shrink");
    // With this option the number of bytes written is compared with the expected size, which turns
    // the same transfer into a failure.
    T opts("ValidateExpectedSFtpSize");
    s->put_UncommonOptions(opts);
    EXPECT_FALSE(s->DownloadFileByName(r, l, nullptr));
    EXPECT_NE(errorText(*s).find("Num bytes sent to output was not equal to the expected number."), std::string::npos)
        << errorText(*s);
    remove(path.c_str());
}

TEST_F(SftpHostile, AFailedWriteFailsTheUpload) {
    auto s = open("writefail");
    const std::string path = localTemp("up");
    // If this file could not be made, the upload would return false as well; the check for
    // SSH_FXP_WRITE in the log ties the failure to the refused write.
    if (FILE* f = fopen(path.c_str(), "wb")) {
        const std::string data(100000, 'u');
        fwrite(data.data(), 1, data.size(), f);
        fclose(f);
    }
    T r("/up"), l(path);
    EXPECT_FALSE(s->UploadFileByName(r, l, nullptr));
    EXPECT_NE(errorText(*s).find("SSH_FXP_WRITE"), std::string::npos) << errorText(*s);
    remove(path.c_str());
}

// A server that stops answering in mid-transfer costs one idle timeout:
// the handle's close after the failed transfer does not wait a second one.
TEST_F(SftpHostile, AServerThatFreezesCostsOneIdleTimeout) {
    const std::string path = localTemp("frozen"), down = localTemp("frozen-down");
    if (FILE* f = fopen(path.c_str(), "wb")) {
        const std::string data(100000, 'u');
        fwrite(data.data(), 1, data.size(), f);
        fclose(f);
    }
    Ptr<ClsBinData> bd(ClsBinData::createNewCls());
    bd->m_data.appendCharN('b', 100000);
    T r("/f"), l(path), d(down);
    // The session is a parameter because each case opens its own. The lambdas capture the paths
    // and the buffer by reference, so these have to be declared before the table and outlive the
    // loop.
    const struct {
        const char* what;
        const char* mode;
        std::function<bool(ClsSFtp&)> call;
    } cases[] = {
        {"download to a file", "stallread", [&](ClsSFtp& s) { return s.DownloadFileByName(r, d, nullptr); }},
        {"download to memory", "stallread", [&](ClsSFtp& s) { return s.DownloadBd(r, *bd, nullptr); }},
        {"upload from a file", "stallwrite", [&](ClsSFtp& s) { return s.UploadFileByName(r, l, nullptr); }},
        {"upload from memory", "stallwrite", [&](ClsSFtp& s) { return s.UploadBd(*bd, r, nullptr); }},
    };
    const int timeoutMs = 2000;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto s = open(c.mode);
        // Set after open(), so that the shorter limit applies to the transfer and not to the
        // login.
        s->put_IdleTimeoutMs(timeoutMs);
        const auto start = std::chrono::steady_clock::now();
        EXPECT_FALSE(c.call(*s));
        const auto ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
        // Less than 1900 ms would mean that the call failed without waiting out the timeout. With
        // the upper bound of 3700 ms, one wait of 2000 ms passes and two, 4000 ms, do not.
        EXPECT_GE(ms, timeoutMs - 100);
        // Twice the timeout shows the second wait; the margin is for a
        // loaded machine.
        EXPECT_LT(ms, 2 * timeoutMs - 300) << errorText(*s);
        EXPECT_NE(errorText(*s).find("SSH read timed out (IdleTimeoutMs)."), std::string::npos) << errorText(*s);
    }
    remove(path.c_str());
    remove(down.c_str());
}

// Listed names that would leave the local base are skipped with a logged
// error: only "ok" arrives, and mode 99 removes nothing else.
TEST_F(SftpHostile, SyncSkipsNamesThatLeaveTheLocalBase) {
    // The base lies two levels below top, so that a name climbing out with ".." lands where the
    // find below can see it.
    const std::string top = localTemp("synctop"), base = top + "/in/base";
    auto s = open("evil");
    T r("/d"), l(base);
    // Skipped names do not fail the sync: the result is true, and the log tells what was left out
    // and why.
    ASSERT_TRUE(s->SyncTreeDownload(r, l, 0, true, nullptr)) << errorText(*s);
    EXPECT_NE(errorText(*s).find("not a plain file name"), std::string::npos);
    EXPECT_NE(errorText(*s).find("holds a NUL byte"), std::string::npos);
    XString synced;
    s->get_SyncedFiles(synced);
    EXPECT_STREQ(synced.getUtf8(), "ok");
    EXPECT_EQ(readAll(base + "/ok").size(), 40000u);
    const std::string found = toolOutput("cd '" + top + "' && find . | sort | tr '\\n' ' '");
    EXPECT_EQ(found, ". ./in ./in/base ./in/base/ok ");
    EXPECT_NE(access("/etc/x", F_OK), 0);

    remove((base + "/ok").c_str());
    // removed() keeps what earlier tests deleted, so its text is taken beforehand and the new end
    // compared: mode 99 adds one line, for /d/ok.
    const std::string before = server->removed();
    auto s99 = open("evil");
    ASSERT_TRUE(s99->SyncTreeDownload(r, l, 99, true, nullptr)) << errorText(*s99);
    EXPECT_EQ(server->removed(), before + "/d/ok\n");
    toolOutput("rm -rf '" + top + "'");
}

// A base given with a leading "/" on a server that knows only the form
// without it: that form is used for the listing and the files.
TEST_F(SftpHostile, SyncFallsBackToTheBaseWithoutItsLeadingSlash) {
    const std::string base = localTemp("syncrel");
    auto s = open("relonly");
    T r("/d"), l(base);
    ASSERT_TRUE(s->SyncTreeDownload(r, l, 0, true, nullptr)) << errorText(*s);
    XString synced;
    s->get_SyncedFiles(synced);
    EXPECT_STREQ(synced.getUtf8(), "one");
    EXPECT_EQ(readAll(base + "/one").size(), 40000u);
    toolOutput("rm -rf '" + base + "'");
}

// A listing that breaks off deletes nothing, not even what it named.
TEST_F(SftpHostile, SyncDeletesNothingAfterAFailedListing) {
    const std::string base = localTemp("syncpartial");
    const std::string before = server->removed();
    auto s = open("partial");
    T r("/d"), l(base);
    // Mode 99 deletes remote files once they are fetched, as the test with "evil" shows. A listing
    // that fails has to stop the sync before the first deletion.
    EXPECT_FALSE(s->SyncTreeDownload(r, l, 99, true, nullptr));
    EXPECT_NE(errorText(*s).find("Failed to read the remote directory."), std::string::npos) << errorText(*s);
    EXPECT_EQ(server->removed(), before);
    toolOutput("rm -rf '" + base + "'");
}

TEST_F(SftpHostile, HandleAndNameRepliesThatBreakTheProtocol) {
    {
        auto s = open("long");
        T p("/x"), a("readOnly"), d("openExisting"), h;
        ASSERT_TRUE(s->OpenFile(p, a, d, h, nullptr)) << errorText(*s);
        DataBuffer out;
        // One oversized reply fails the whole call. The failure is also kept for the handle, where
        // LastReadFailed() finds it.
        EXPECT_FALSE(s->ReadFileBytes(h, 200000, out, nullptr));
        EXPECT_NE(errorText(*s).find("FXP_DATA holds more bytes than were requested."), std::string::npos);
        EXPECT_TRUE(s->LastReadFailed(h));
        // The reads still due were answered and dropped: the next request
        // gets its own reply.
        EXPECT_EQ(s->GetFileSize64(p, true, false, nullptr), 40000) << errorText(*s);
    }
    {
        auto s = open("readlink10");
        T p("/l"), out;
        // A link has one target, so a reply with another number of names is refused and the output
        // stays empty.
        EXPECT_FALSE(s->ReadLink(p, out, nullptr));
        EXPECT_TRUE(out.isEmpty());
        EXPECT_NE(errorText(*s).find("The READLINK reply does not hold exactly one name."), std::string::npos);
    }
    {
        auto s = open("realpath1mb");
        T p("."), none, out;
        EXPECT_FALSE(s->RealPath(p, none, out, nullptr));
        EXPECT_TRUE(out.isEmpty());
        EXPECT_NE(errorText(*s).find("Failed to parse FXP_NAME response.."), std::string::npos);
        // The name did not parse, but the session is kept, unlike after a refused packet length.
        EXPECT_TRUE(s->get_IsConnected());
    }
    {
        auto s = open("setstat4");
        T p("/x");
        EXPECT_FALSE(s->SetPermissions(p, false, 0644, nullptr));
        EXPECT_EQ(s->get_LastStatusCode(), 4);
        LumvekSysTime t;
        t.getCurrentGmt();
        EXPECT_FALSE(s->SetLastAccessTime(p, false, t, nullptr));
        EXPECT_NE(errorText(*s).find("SetLastAccessTime"), std::string::npos);
    }
    {
        // A size claim of 2^62 reserves nothing: the buffer holds what came.
        auto s = open("bigsize");
        Ptr<ClsBinData> bd(ClsBinData::createNewCls());
        T p("/x");
        ASSERT_TRUE(s->DownloadBd(p, *bd, nullptr)) << errorText(*s);
        // ASSERT, because the byte read on the next line exists only if the size is right.
        ASSERT_EQ(bd->m_data.getSize(), 40000u);
        EXPECT_EQ(bd->m_data.byteAt(39999), 39999 % 251);
    }
}

}  // namespace

TEST_F(SftpHostile, FilenameCharsetExtensionAndSessionLog) {
    SFtpPtr s(ClsSFtp::createNewCls());
    // Switched on before the connection is made, so that the INIT and VERSION lines are in the
    // log. open() would initialise first, which is why the steps are written out here.
    s->put_KeepSessionLog(true);
    T host("127.0.0.1"), user("charset"), pw("lvpass");
    ASSERT_TRUE(s->Connect(host, server->port(), nullptr));
    ASSERT_TRUE(s->AuthenticatePw(user, pw, nullptr));
    ASSERT_TRUE(s->InitializeSftp(nullptr)) << errorText(*s);
    XString charset;
    s->get_FilenameCharset(charset);
    EXPECT_STREQ(charset.getUtf8(), "ISO-8859-1");
    T p("/d"), handle;
    ASSERT_TRUE(s->OpenDir(p, handle, nullptr));
    std::unique_ptr<ClsSFtpDir, Release> dir(s->ReadDir(handle, nullptr));
    ASSERT_TRUE(dir) << errorText(*s);
    XString name;
    ASSERT_TRUE(dir->GetFilename(0, name));
    // C3 A9 is the UTF-8 form of the single ISO-8859-1 byte E9: names come out as UTF-8 whatever
    // charset the server announced.
    EXPECT_STREQ(name.getUtf8(), "caf\xc3\xa9");
    XString log;
    s->get_SessionLog(log);
    const std::string text = log.getUtf8();
    EXPECT_NE(text.find("SFTP> Sending SSH_FXP_INIT\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("SFTP< Received SSH_FXP_VERSION\r\n"), std::string::npos);
    EXPECT_NE(text.find("SFTP> Sending SSH_FXP_READDIR\r\n"), std::string::npos);
    EXPECT_NE(text.find("SFTP< Received SSH_FXP_NAME\r\n"), std::string::npos);
}

// The server counts its answers in the size: a cached record repeats it.
TEST_F(SftpHostile, AttributeCacheRing) {
    auto s = open("cache");
    s->put_EnableCache(true);
    T first("/p0");
    // The server answers the first request with 1. Getting 1 again on the next line, and not 2,
    // shows that no second request went out.
    EXPECT_EQ(s->GetFileSize64(first, false, false, nullptr), 1);
    EXPECT_EQ(s->GetFileSize64(first, false, false, nullptr), 1);
    EXPECT_NE(errorText(*s).find("Using cached file information."), std::string::npos);
    // /p1 to /p20 get the answers 2 to 21. With /p0 that makes 21 paths for 20 slots: /p1 to /p19
    // fill the free ones, and /p20 overwrites that of /p0.
    for (int i = 1; i <= 20; ++i) {
        T p("/p" + std::to_string(i));
        EXPECT_EQ(s->GetFileSize64(p, false, false, nullptr), i + 1);
    }
    // The 21st path took the first one's slot.
    EXPECT_EQ(s->GetFileSize64(first, false, false, nullptr), 22);
    T twentieth("/p20");
    // /p20 is still held and repeats its 21. The server's count therefore stays at 22, and the
    // first answer after ClearCache() is 23.
    EXPECT_EQ(s->GetFileSize64(twentieth, false, false, nullptr), 21);
    s->ClearCache();
    EXPECT_EQ(s->GetFileSize64(twentieth, false, false, nullptr), 23);
    s->put_EnableCache(false);
    // With the cache off, the record stored a moment ago is passed over and the server is asked
    // again.
    EXPECT_EQ(s->GetFileSize64(twentieth, false, false, nullptr), 24);
}

// Settings and the checks every method makes before touching the network.
TEST(SFtpComponent, SettingsAndChecksWithoutASession) {
    SFtpPtr s(ClsSFtp::createNewCls());
    EXPECT_EQ(s->get_MaxPacketSize(), 32768);
    s->put_MaxPacketSize(100);
    // Values out of range are moved to the limit and not refused: 100 becomes 256, and further
    // down the negative timeout and throttle become 0.
    EXPECT_EQ(s->get_MaxPacketSize(), 256);
    s->put_IdleTimeoutMs(-5);
    EXPECT_EQ(s->get_IdleTimeoutMs(), 0);
    XString alg;
    s->get_HostKeyAlg(alg);
    EXPECT_STREQ(alg.getUtf8(), "RSA");
    T dss("dss");
    s->put_HostKeyAlg(dss);
    s->get_HostKeyAlg(alg);
    EXPECT_STREQ(alg.getUtf8(), "DSS");
    EXPECT_TRUE(s->get_ForceV3());
    XString id;
    s->get_ClientIdentifier(id);
    EXPECT_STREQ(id.getUtf8(), "SSH-2.0-PuTTY_Release_0.70");
    s->put_BandwidthThrottleUp(-1);
    EXPECT_EQ(s->get_BandwidthThrottleUp(), 0);

    EXPECT_FALSE(s->get_IsConnected());
    EXPECT_FALSE(s->CheckConnection());
    EXPECT_FALSE(s->SendIgnore(nullptr));
    EXPECT_EQ(s->get_AuthFailReason(), 1);
    T p("/x"), handle;
    EXPECT_FALSE(s->OpenDir(p, handle, nullptr));
    EXPECT_NE(errorText(*s).find("Must first connect to the SSH server."), std::string::npos);
    // -1 means that the question could not be put to a server, which a caller must keep apart from
    // an answer about the file.
    EXPECT_EQ(s->FileExists(p, true, nullptr), -1);
    EXPECT_FALSE(s->InitializeSftp(nullptr));
    XString sum;
    T a("4294967295"), b("1");
    // The numbers are passed as decimal text, and the sum goes past 32 bits: 4294967295 + 1 =
    // 4294967296.
    EXPECT_TRUE(s->Add64(a, b, sum));
    EXPECT_STREQ(sum.getUtf8(), "4294967296");
    T unknown("ABCD");
    // A handle without a recorded read counts as failed with 0 bytes, so a wrong handle is not
    // mistaken for a good read.
    EXPECT_TRUE(s->LastReadFailed(unknown));
    EXPECT_EQ(s->LastReadNumBytes(unknown), 0);
}
