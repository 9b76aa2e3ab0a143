// Transfers against OpenSSH's sshd on loopback with internal-sftp, OpenSSH's
// sftp-server and gesftpserver (version 6): downloads and uploads by name
// of sizes around the read size, byte-equal by SHA-256, resumed both
// ways, 1 GiB + 1 sparse, and PreserveDate checked with stat. The read pipeline's
// bookkeeping is played against hostile reply sequences in process.
#include <gtest/gtest.h>

#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "../ssh/SshPeer.h"
#include "../support/FreeSpace.h"
#include "SftpTestHelpers.h"
#include "ThreeServers.h"
#include "core/LogBase.h"
#include "core/XString.h"
#include "sftp/ClsSFtp.h"
#include "sftp/SFtpReadPipeline.h"
#include "platform/ProgressEvent.h"
#include "util/ClsBinData.h"

using sftptest::errorText;
using sftptest::Ptr;
using sftptest::SftpPtr;
using sftptest::sh;
using sftptest::T;
using sshtest::SshServer;

namespace {

// openssl's digest uses the processor's SHA instructions, where sha256sum
// takes five times as long over the gigabyte case.
std::string sha(const std::string& path) { return sh("openssl dgst -sha256 -r < '" + path + "' | cut -d' ' -f1"); }

class SftpTransfer : public sftptest::ThreeServers {};

const long kSizes[] = {0, 1, 16370, 16371, 16372, 16371 * 12 + 5, 3000001};

TEST_P(SftpTransfer, DownloadsAndUploadsAreByteEqual) {
    for (bool v3 : {true, false}) {
        auto s = session(v3);
        for (long size : kSizes) {
            const std::string name = "f" + std::to_string(size) + (v3 ? "a" : "b");
            const std::string remote = dir + "/" + name;
            asUser("head -c " + std::to_string(size) + " /dev/urandom > '" + remote + "'");
            T r(remote), l(local + "/" + name);
            ASSERT_TRUE(s->DownloadFileByName(r, l, nullptr)) << size << errorText(*s);
            EXPECT_EQ(sha(local + "/" + name), sha(remote)) << size;
            EXPECT_EQ(s->get_XferByteCount64(), size);

            T up(remote + ".up");
            ASSERT_TRUE(s->UploadFileByName(up, l, nullptr)) << size << errorText(*s);
            EXPECT_EQ(sha(remote + ".up"), sha(remote)) << size;
            EXPECT_EQ(s->get_XferByteCount64(), size);
        }
        // Small writes and the pipeline kept one deep both give the same bytes.
        s->put_UploadChunkSize(1000);
        T l(local + "/f3000001" + (v3 ? "a" : "b")), up(dir + "/small.up");
        ASSERT_TRUE(s->UploadFileByName(up, l, nullptr)) << errorText(*s);
        EXPECT_EQ(sha(dir + "/small.up"), sha(local + "/f3000001" + (v3 ? "a" : "b")));
    }
}

TEST_P(SftpTransfer, ResumesBothWays) {
    auto s = session(false);
    const std::string remote = dir + "/big";
    asUser("head -c 1000003 /dev/urandom > '" + remote + "'");
    // A local part of the file, as a killed connection leaves it.
    sh("head -c 300000 '" + remote + "' > '" + local + "/big'");
    T r(remote), l(local + "/big");
    ASSERT_TRUE(s->ResumeDownloadFileByName(r, l, nullptr)) << errorText(*s);
    EXPECT_EQ(sha(local + "/big"), sha(remote));
    EXPECT_EQ(s->get_XferByteCount64(), 1000003 - 300000);
    // Nothing left to fetch; a missing local file is fetched whole.
    ASSERT_TRUE(s->ResumeDownloadFileByName(r, l, nullptr)) << errorText(*s);
    EXPECT_EQ(s->get_XferByteCount64(), 0);
    T fresh(local + "/fresh");
    ASSERT_TRUE(s->ResumeDownloadFileByName(r, fresh, nullptr)) << errorText(*s);
    EXPECT_EQ(sha(local + "/fresh"), sha(remote));

    asUser("head -c 123456 '" + remote + "' > '" + dir + "/part'");
    T part(dir + "/part");
    ASSERT_TRUE(s->ResumeUploadFileByName(part, l, nullptr)) << errorText(*s);
    EXPECT_EQ(sha(dir + "/part"), sha(remote));
    EXPECT_EQ(s->get_XferByteCount64(), 1000003 - 123456);
    // A remote file larger than the local one is not appended to.
    sh("head -c 1000 '" + remote + "' > '" + local + "/short'");
    T shortLocal(local + "/short");
    EXPECT_FALSE(s->ResumeUploadFileByName(part, shortLocal, nullptr));
    EXPECT_EQ(sha(dir + "/part"), sha(remote));
}

TEST_P(SftpTransfer, PreservesDates) {
    for (bool v3 : {true, false}) {
        auto s = session(v3);
        s->put_PreserveDate(true);
        const std::string remote = dir + "/dated" + (v3 ? "3" : "6");
        asUser("printf hello > '" + remote + "' && touch -m -d '2041-05-06 07:08:09' '" + remote +
               "' && touch -a -d '2039-01-02 03:04:05' '" + remote + "'");
        // Read before the download: reading the file moves its access time.
        const std::string times = sh("stat -c '%X %Y' '" + remote + "'");
        T r(remote), l(local + "/dated");
        ASSERT_TRUE(s->DownloadFileByName(r, l, nullptr)) << errorText(*s);
        EXPECT_EQ(sh("stat -c '%X %Y' '" + local + "/dated'"), times);

        sh("touch -m -d '2037-03-04 05:06:07' '" + local + "/dated'");
        T up(remote + ".up");
        ASSERT_TRUE(s->UploadFileByName(up, l, nullptr)) << errorText(*s);
        EXPECT_EQ(sh("stat -c %Y '" + remote + ".up'"), sh("stat -c %Y '" + local + "/dated'"));
    }
}

// 2^30 + 1 bytes, the last one not zero; a sparse file keeps the disk cost
// down. One server is enough for the arithmetic.
TEST_P(SftpTransfer, OneGibibytePlusOneBothWays) {
    if (GetParam() != 1) GTEST_SKIP() << "sizes are the client's arithmetic";
    // The download is written out whole on the local side, the upload on the remote.
    for (const std::string& where : {local, dir}) {
        const std::string lack = lvtest::lackOfSpace(where, (3ll << 30) / 2);
        if (!lack.empty()) GTEST_SKIP() << lack;
    }
    auto s = session(true);
    // A loaded machine flushing gigabytes can hold a write's reply back for
    // longer than the usual idle limit.
    s->put_IdleTimeoutMs(300000);
    const std::string remote = dir + "/huge", size = std::to_string(1ll << 30);
    asUser("truncate -s " + size + " '" + remote + "' && printf z >> '" + remote + "'");
    T r(remote), l(local + "/huge"), up(remote + ".up");
    ASSERT_TRUE(s->DownloadFileByName(r, l, nullptr)) << errorText(*s);
    EXPECT_EQ(s->get_XferByteCount64(), (1ll << 30) + 1);
    const std::string digest = sha(remote);
    EXPECT_EQ(sha(local + "/huge"), digest);
    ASSERT_TRUE(s->UploadFileByName(up, l, nullptr)) << errorText(*s);
    EXPECT_EQ(sha(remote + ".up"), digest);
}

TEST_P(SftpTransfer, FailuresAreReported) {
    auto s = session(true);
    T missing(dir + "/none"), l(local + "/none");
    EXPECT_FALSE(s->DownloadFileByName(missing, l, nullptr));
    // A failed open leaves no local file behind.
    EXPECT_NE(access((local + "/none").c_str(), F_OK), 0);
    T noLocal(local + "/absent"), up(dir + "/up");
    EXPECT_FALSE(s->UploadFileByName(up, noLocal, nullptr));
    EXPECT_NE(errorText(*s).find("The local file to be uploaded could not be opened."), std::string::npos);
    EXPECT_NE(access((dir + "/up").c_str(), F_OK), 0);
    // A local directory that does not exist is not made by a plain download.
    asUser("printf x > '" + dir + "/x'");
    T x(dir + "/x"), deep(local + "/no/such/x");
    EXPECT_FALSE(s->DownloadFileByName(x, deep, nullptr));
    EXPECT_NE(errorText(*s).find("Failed to create output file on local filesystem."), std::string::npos);
}

// Kills, by their ids, the server processes holding this server's end of
// the connections to port, once the transfer has passed a share.
// At the given percentage, sends the signal to the server processes that
// hold the transfer's connection; those stopped with SIGSTOP are killed when
// it goes.
class KillAt : public ProgressEvent {
public:
    KillAt(int percent, int port, int signal = SIGKILL) : m_percent(percent), m_port(port), m_signal(signal) {}
    ~KillAt() override {
        for (pid_t pid : m_pids)
            if (m_signal != SIGKILL) kill(pid, SIGKILL);
    }
    void pevPercentDone(int pct, bool&) override {
        if (m_killed || pct < m_percent) return;
        m_killed = true;
        const std::string ss =
            sh("ss -tnpH state established '( sport = :" + std::to_string(m_port) + " )' | grep -o 'pid=[0-9]*'");
        for (size_t at = ss.find("pid="); at != std::string::npos; at = ss.find("pid=", at + 4)) {
            const pid_t pid = pid_t(std::stol(ss.substr(at + 4)));
            kill(pid, m_signal);
            m_pids.push_back(pid);
        }
        m_at = std::chrono::steady_clock::now();
    }
    bool killed() const { return m_killed && !m_pids.empty(); }
    // Milliseconds since the signal went.
    long long msSince() const {
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - m_at).count();
    }

private:
    int m_percent, m_port, m_signal;
    bool m_killed = false;
    std::vector<pid_t> m_pids;
    std::chrono::steady_clock::time_point m_at;
};

TEST_P(SftpTransfer, ResumesAfterTheServerWasKilled) {
    const long long size = 20000011;
    const std::string remote = dir + "/big";
    asUser("head -c " + std::to_string(size) + " /dev/urandom > '" + remote + "'");
    sh("cp '" + remote + "' '" + local + "/src'");
    T r(remote), l(local + "/down"), src(local + "/src"), up(dir + "/up");
    for (bool download : {true, false}) {
        SCOPED_TRACE(download ? "download" : "upload");
        const std::string partialPath = download ? local + "/down" : dir + "/up";
        {
            auto s = session(true);
            KillAt killer(30, servers[GetParam()]->port());
            EXPECT_FALSE(download ? s->DownloadFileByName(r, l, &killer) : s->UploadFileByName(up, src, &killer));
            ASSERT_TRUE(killer.killed());
            EXPECT_FALSE(s->get_IsConnected());
        }
        const long long partial = statNum("%s", partialPath);
        EXPECT_GT(partial, 0);
        EXPECT_LT(partial, size);
        auto s = session(false);
        ASSERT_TRUE(download ? s->ResumeDownloadFileByName(r, l, nullptr) : s->ResumeUploadFileByName(up, src, nullptr))
            << errorText(*s);
        EXPECT_EQ(s->get_XferByteCount64(), size - partial);
        EXPECT_EQ(sha(partialPath), sha(remote));
    }
}

// A server stopped with SIGSTOP in mid-transfer costs the call one idle
// timeout: closing the handle afterwards does not wait a second one.
TEST_P(SftpTransfer, AStoppedServerCostsOneIdleTimeout) {
    const std::string remote = dir + "/big";
    asUser("head -c 20000000 /dev/zero > '" + remote + "'");
    sh("cp '" + remote + "' '" + local + "/src'");
    T r(remote), l(local + "/down"), src(local + "/src"), up(dir + "/up");
    const int timeoutMs = 2000;
    for (bool download : {true, false}) {
        SCOPED_TRACE(download ? "download" : "upload");
        auto s = session(true);
        s->put_IdleTimeoutMs(timeoutMs);
        KillAt stopper(10, servers[GetParam()]->port(), SIGSTOP);
        EXPECT_FALSE(download ? s->DownloadFileByName(r, l, &stopper) : s->UploadFileByName(up, src, &stopper));
        const long long ms = stopper.msSince();
        ASSERT_TRUE(stopper.killed());
        EXPECT_GE(ms, timeoutMs - 100);
        // Twice the timeout shows a second wait; the margin is for a loaded
        // machine.
        EXPECT_LT(ms, 2 * timeoutMs - 300) << errorText(*s);
    }
}

// Memory targets of a size past the doubling steps, on one server: the
// other servers only see the same requests.
TEST_P(SftpTransfer, LargeFilesToAndFromMemory) {
    if (GetParam() != 2) GTEST_SKIP() << "one server is enough for the buffering";
    const long long size = (96ll << 20) + 7;
    const std::string remote = dir + "/big";
    asUser("head -c " + std::to_string(size) + " /dev/urandom > '" + remote + "'");
    for (bool v3 : {true, false}) {
        auto s = session(v3);
        Ptr<ClsBinData> bd(ClsBinData::createNewCls());
        T r(remote), copy(dir + "/copy");
        ASSERT_TRUE(s->DownloadBd(r, *bd, nullptr)) << errorText(*s);
        ASSERT_EQ(int64_t(bd->m_data.getSize()), size);
        ASSERT_TRUE(s->UploadBd(*bd, copy, nullptr)) << errorText(*s);
        EXPECT_EQ(s->get_XferByteCount64(), size);
        EXPECT_EQ(sha(dir + "/copy"), sha(remote));
    }
}

// A local directory in place of a file: resuming does not start over at 0,
// and no upload opens (and so truncates) the remote file.
TEST_P(SftpTransfer, ALocalDirectoryFailsTransfersAndWritesNothing) {
    auto s = session(true);
    asUser("printf 0123456789 > '" + dir + "/r'");
    sh("mkdir '" + local + "/adir'");
    T r(dir + "/r"), adir(local + "/adir");
    EXPECT_FALSE(s->ResumeDownloadFileByName(r, adir, nullptr));
    EXPECT_NE(errorText(*s).find("Is a directory"), std::string::npos) << errorText(*s);
    EXPECT_EQ(sh("find '" + local + "/adir' -mindepth 1 | wc -l"), "0");
    // Nor does an upload of it touch the remote file.
    for (bool resume : {true, false}) {
        EXPECT_FALSE(resume ? s->ResumeUploadFileByName(r, adir, nullptr) : s->UploadFileByName(r, adir, nullptr));
        EXPECT_NE(errorText(*s).find("The local path is a directory"), std::string::npos) << errorText(*s);
        EXPECT_EQ(sh("cat '" + dir + "/r'"), "0123456789");
    }
    EXPECT_TRUE(s->get_IsConnected());
}

INSTANTIATE_TEST_SUITE_P(Servers, SftpTransfer, ::testing::Values(0, 1, 2), sftptest::serverName);

// ---- the read pipeline against reply sequences ----

struct Pipe {
    SFtpReadPipeline p;
    LogNull log;
    uint32_t nextId = 1;
    std::string out;
    std::deque<SFtpReadPipeline::Read> sent;
    Pipe(int64_t count, bool toEnd, uint32_t size = 10, unsigned slots = 3) : p(0, count, toEnd, size, slots) {}
    void fill() {
        SFtpReadPipeline::Read r;
        while (p.nextRead(r)) {
            r.id = nextId++;
            p.sent(r);
            sent.push_back(r);
        }
    }
    // Answers read id with n bytes of its range (bytes are 'a' + offset % 26).
    int data(uint32_t id, uint32_t n, bool eof = false) {
        int64_t off = 0;
        for (auto& r : sent)
            if (r.id == id) off = r.offset;
        std::string bytes;
        for (uint32_t i = 0; i < n; ++i) bytes += char('a' + (off + i) % 26);
        const auto res = p.onData(id, reinterpret_cast<const unsigned char*>(bytes.data()), n, eof, log);
        if (res == SFtpReadPipeline::kWriteNow) out += bytes;
        for (const DataBuffer* d = p.ready(); d; d = p.ready()) {
            out.append(reinterpret_cast<const char*>(d->getData2()), d->getSize());
            p.releaseReady();
        }
        return res;
    }
    static std::string expect(int n) {
        std::string s;
        for (int i = 0; i < n; ++i) s += char('a' + i % 26);
        return s;
    }
};

TEST(SftpReadPipeline, ShortRepliesAreAskedAgainAndWrittenInOrder) {
    Pipe t(30, false);
    t.fill();
    ASSERT_EQ(t.sent.size(), 3u);
    EXPECT_EQ(t.data(1, 4), SFtpReadPipeline::kWriteNow);  // 6 bytes missing at 4
    t.fill();                                              // the missing part first
    EXPECT_EQ(t.sent.back().offset, 4);
    EXPECT_EQ(t.sent.back().length, 6u);
    EXPECT_EQ(t.data(2, 10), SFtpReadPipeline::kKept);
    EXPECT_EQ(t.data(3, 10), SFtpReadPipeline::kKept);
    EXPECT_EQ(t.data(4, 6), SFtpReadPipeline::kWriteNow);
    t.fill();
    EXPECT_TRUE(t.p.done());
    EXPECT_TRUE(t.p.complete(t.log));
    EXPECT_EQ(t.out, Pipe::expect(30));
}

// Each failure leaves outstanding only the replies still due: the failing
// reply answered its read, or the oldest one when its id was never sent.
TEST(SftpReadPipeline, HostileRepliesFail) {
    {  // longer than asked
        Pipe t(30, false);
        t.fill();
        EXPECT_EQ(t.data(1, 11), SFtpReadPipeline::kFailed);
        EXPECT_EQ(t.p.numOutstanding(), 2u);
    }
    {  // out of order
        Pipe t(30, false);
        t.fill();
        EXPECT_EQ(t.data(2, 10), SFtpReadPipeline::kFailed);
        EXPECT_EQ(t.p.numOutstanding(), 2u);
    }
    {  // unknown id, and empty data without end of file
        Pipe t(30, false);
        t.fill();
        EXPECT_EQ(t.data(9, 10), SFtpReadPipeline::kFailed);
        EXPECT_EQ(t.p.numOutstanding(), 2u);
        EXPECT_EQ(t.data(2, 0), SFtpReadPipeline::kFailed);
        EXPECT_EQ(t.p.numOutstanding(), 1u);
    }
    {  // any status but OK and end of file, also out of order
        Pipe t(30, false);
        t.fill();
        EXPECT_FALSE(t.p.onStatus(1, 4, t.log));
        EXPECT_EQ(t.p.numOutstanding(), 2u);
        EXPECT_FALSE(t.p.onStatus(3, 1, t.log));
        EXPECT_EQ(t.p.numOutstanding(), 1u);
    }
    {  // data past an end of file already reported
        Pipe t(0, true);
        t.fill();
        EXPECT_TRUE(t.p.onStatus(1, 1, t.log));
        EXPECT_EQ(t.data(2, 10), SFtpReadPipeline::kFailed);
    }
}

TEST(SftpReadPipeline, EndOfFileEndsReadingToTheEnd) {
    Pipe t(0, true);
    t.fill();
    EXPECT_EQ(t.data(1, 10), SFtpReadPipeline::kWriteNow);
    EXPECT_EQ(t.data(2, 3, true), SFtpReadPipeline::kWriteNow);  // the end-of-file byte
    t.fill();
    EXPECT_EQ(t.sent.size(), 3u);  // nothing asked past the end
    EXPECT_TRUE(t.p.onStatus(3, 1, t.log));
    EXPECT_TRUE(t.p.done());
    EXPECT_EQ(t.out, Pipe::expect(13));
    // An empty file: the first reply is the end.
    Pipe e(0, true);
    e.fill();
    for (uint32_t id = 1; id <= 3; ++id) EXPECT_TRUE(e.p.onStatus(id, 1, e.log));
    EXPECT_TRUE(e.p.done());
    EXPECT_TRUE(e.out.empty());
    // Nothing to read at all.
    Pipe z(0, false);
    z.fill();
    EXPECT_TRUE(z.sent.empty());
    EXPECT_TRUE(z.p.done());
}

TEST(SftpReadPipeline, AGapBeforeTheEndIsNotComplete) {
    Pipe t(0, true);
    t.fill();
    EXPECT_EQ(t.data(1, 4), SFtpReadPipeline::kWriteNow);
    EXPECT_EQ(t.data(2, 10), SFtpReadPipeline::kKept);
    t.fill();  // the missing 4..10 is asked again
    ASSERT_EQ(t.sent.size(), 5u);
    EXPECT_TRUE(t.p.onStatus(3, 1, t.log));
    EXPECT_TRUE(t.p.onStatus(4, 1, t.log));  // the file "ended" at 4 after all
    EXPECT_TRUE(t.p.onStatus(5, 1, t.log));
    t.fill();
    EXPECT_TRUE(t.p.done());
    EXPECT_FALSE(t.p.complete(t.log));
}

}  // namespace
