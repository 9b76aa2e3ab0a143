// The FTP component's C++ wrapper against vsftpd on loopback: an event
// object following a tree download in order and skipping what it is asked
// to, the time records in local time and UTC, the asynchronous forms and
// their result kinds, LoadTaskCaller's class test, a wrapper disposed while
// its task runs, and two components on two pool threads at once.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <ctime>
#include <mutex>
#include <string>
#include <vector>

#include "../support/Utf16Text.h"
#include "Vsftpd.h"
#include "lumvek/LvBinDataU.h"
#include "lumvek/LvByteData.h"
#include "lumvek/LvCertU.h"
#include "lumvek/LvDateTimeU.h"
#include "lumvek/LvFtp2U.h"
#include "lumvek/LvSocketU.h"
#include "lumvek/LvString.h"
#include "lumvek/LvStringBuilderU.h"
#include "lumvek/LvTaskU.h"

using ftptest::Vsftpd;
using lvtest::U16;
using lvtest::utf8;

namespace {

// Fixture that runs one vsftpd for a whole suite and gives each test an empty remote and local
// directory. login leaves the connection in the remote one, so tests name remote files relative to
// it, while put, same and mtime reach the same files directly on disk, without the FTP client.
class FtpWrapper : public ::testing::Test {
protected:
    // Each early return leaves server null, and SetUp turns that into a skip for every test.
    static void SetUpTestSuite() {
        if (access("/usr/sbin/vsftpd", X_OK) != 0) return;
        if (!ftptest::ensureTestAccount() || !tlstest::Pki::get().ok()) return;
        tlstest::Pki::get().trustCa();
        server = new Vsftpd(false);
    }
    // Deleting null is harmless when setup gave up early. The reset matters because a second suite
    // uses this same fixture and tests the pointer again.
    static void TearDownTestSuite() {
        delete server;
        server = nullptr;
    }
    // Each test works in a remote directory and a local one of its own.
    void SetUp() override {
        if (!server) GTEST_SKIP() << "vsftpd or the test account is not available";
        const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        // With root "/x/r" and a test named T, the remote directory is "/x/r/T" and the local one
        // "/x/r-T". The local one lies outside the server's root, so downloads never turn up in a
        // listing.
        remote = server->root() + "/" + name;
        local = server->root() + "-" + name;
        // Removing first clears what an interrupted run left behind. Only the remote directory
        // goes to lvtest, the account that uploads through the server; the test process writes the
        // local one itself.
        runTool("rm -rf '" + local + "' '" + remote + "' && mkdir -p '" + local + "' '" + remote +
                "' && chown lvtest '" + remote + "'");
    }
    void TearDown() override {
        // gtest calls TearDown after a skipped SetUp too, and both paths are still empty then.
        if (server) runTool("rm -rf '" + local + "' '" + remote + "'");
    }

    // A failed ASSERT in here returns from this helper only; the calling test carries on with its
    // next line.
    void login(LvFtp2U& f) {
        f.put_Hostname(U16("127.0.0.1"));
        f.put_Port(server->port());
        f.put_Username(U16("lvtest"));
        f.put_Password(U16("lvpass"));
        ASSERT_TRUE(f.Connect()) << utf8(f.lastErrorText());
        ASSERT_TRUE(f.ChangeRemoteDir(U16(remote)));
    }
    // A remote file of the test's directory, with its parent directories.
    void put(const std::string& name, const std::string& bytes) {
        const std::string path = remote + "/" + name;
        // For "t/in/big.bin" this creates t/in under the remote directory. Paths are put in single
        // quotes for the shell, so a name must not contain one.
        runTool("mkdir -p \"$(dirname '" + path + "')\"");
        FILE* f = fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        fwrite(bytes.data(), 1, bytes.size(), f);
        fclose(f);
        // The test process created the file and its directories, but the server acts as lvtest,
        // which needs to own them to append to a file or change its time.
        runTool("chown -R lvtest '" + remote + "'");
    }
    void putRandom(const std::string& name, int size) {
        // Creates the file with its parents and owner first. The redirection below then truncates
        // that existing file, which keeps the owner.
        put(name, "");
        runTool("head -c " + std::to_string(size) + " /dev/urandom > '" + remote + "/" + name + "'");
    }
    // cmp returns 0 only for identical content, so a missing file on either side gives false as
    // well.
    bool same(const std::string& name, const std::string& localName) {
        return runTool("cmp '" + remote + "/" + name + "' '" + local + "/" + localName + "'").status == 0;
    }
    int64_t mtime(const std::string& name) {
        struct stat st;
        return ::stat((remote + "/" + name).c_str(), &st) == 0 ? int64_t(st.st_mtime) : -1;
    }
    // Takes a full path, unlike same and mtime. A missing file reads as empty text, because cat
    // prints its complaint to stderr.
    static std::string readFile(const std::string& path) {
        const ToolResult r = runTool("cat '" + path + "'");
        return r.out;
    }

    static inline Vsftpd* server = nullptr;
    std::string remote, local;
};

// Every event, as "kind name" lines; a Begin event for a name in skipNames
// sets its skip flag.
class Recorder : public LvFtp2ProgressU {
public:
    // The begin line is recorded before the skip decision, so a skipped file still leaves a begin
    // without an end.
    void BeginDownloadFile(const uint16_t* path, bool* skip) override {
        const std::string p = base(path);
        add("begin " + p);
        if (std::find(skipNames.begin(), skipNames.end(), p) != skipNames.end()) *skip = true;
    }
    void EndDownloadFile(const uint16_t* path, int64_t numBytes) override {
        add("end " + base(path) + " " + std::to_string(numBytes));
    }
    void VerifyDownloadDir(const uint16_t* path, bool*) override { add("dir " + base(path)); }
    void DownloadRate(int64_t, uint32_t) override { add("rate"); }
    void BeginUploadFile(const uint16_t* path, bool*) override { add("upload " + base(path)); }
    void EndUploadFile(const uint16_t* path, int64_t numBytes) override {
        add("uploaded " + base(path) + " " + std::to_string(numBytes));
    }

    // Swapping hands over the events and empties the list, so each call returns only what came
    // since the last one. Tests rely on this to look at one transfer at a time.
    std::vector<std::string> taken() {
        std::lock_guard<std::mutex> hold(m_lock);
        std::vector<std::string> out;
        out.swap(m_events);
        return out;
    }
    // Read in the callback without the lock, so fill it before a transfer starts.
    std::vector<std::string> skipNames;

private:
    // "/x/r/T/a.txt" gives "a.txt", and a path without a slash comes back whole. This keeps the
    // expected lines free of the server's root.
    static std::string base(const uint16_t* path) {
        const std::string p = utf8(path);
        const size_t slash = p.find_last_of('/');
        return slash == std::string::npos ? p : p.substr(slash + 1);
    }
    void add(const std::string& e) {
        // Transfers started as tasks report from a pool thread while the test thread may call
        // taken.
        std::lock_guard<std::mutex> hold(m_lock);
        // Runs of rate events are one entry: how many there are is timing.
        if (e == "rate" && !m_events.empty() && m_events.back() == "rate") return;
        // The sequence rate, rate, end, rate is stored as rate, end, rate: only neighbouring
        // repeats are merged.
        m_events.push_back(e);
    }
    std::mutex m_lock;
    std::vector<std::string> m_events;
};

TEST_F(FtpWrapper, AnEventObjectFollowsATreeDownloadAndSkips) {
    put("t/a.txt", "aaaa");
    put("t/skip.txt", "skip");
    // Large enough for the transfer to report its rate at least once, which the check on the event
    // after "begin big.bin" depends on.
    putRandom("t/in/big.bin", 4000000);
    LvFtp2U f;
    login(f);
    Recorder events;
    events.skipNames = {"skip.txt"};
    f.put_EventCallbackObject(&events);
    EXPECT_EQ(f.get_EventCallbackObject(), &events);
    // The tree is taken from the current remote directory, so t itself does not appear locally:
    // t/in/big.bin arrives as in/big.bin.
    ASSERT_TRUE(f.ChangeRemoteDir(U16("t")));
    ASSERT_TRUE(f.DownloadTree(U16(local))) << utf8(f.lastErrorText());
    std::vector<std::string> seen = events.taken();
    // Files of a directory in listing order; the subdirectory after them.
    const auto at = [&](const std::string& e) { return std::find(seen.begin(), seen.end(), e) - seen.begin(); };
    // at returns this value for an event that is not in the list. Less than n therefore means
    // seen, and equal to n means absent.
    const long n = long(seen.size());
    EXPECT_LT(at("begin a.txt"), at("end a.txt 4"));
    EXPECT_LT(at("begin skip.txt"), n);
    EXPECT_EQ(at("end skip.txt 4"), n) << "a skipped file has no end";
    EXPECT_LT(at("dir in"), at("begin big.bin"));
    ASSERT_LT(at("end big.bin 4000000"), n);
    EXPECT_EQ(seen[at("begin big.bin") + 1], "rate") << "rates between the big file's begin and end";
    EXPECT_EQ(readFile(local + "/a.txt"), "aaaa");
    EXPECT_NE(access((local + "/skip.txt").c_str(), F_OK), 0);
    EXPECT_TRUE(same("t/in/big.bin", "in/big.bin"));

    // A single upload reports the remote path and the size.
    LvStringBuilderU sb;
    sb.Append(U16("built"));
    // The connection is still in t after the tree download, so the file lands in t/sb.txt.
    EXPECT_TRUE(f.PutFileSb(sb, U16("utf-8"), false, U16("sb.txt")));
    seen = events.taken();
    EXPECT_NE(std::find(seen.begin(), seen.end(), "upload sb.txt"), seen.end());
    EXPECT_NE(std::find(seen.begin(), seen.end(), "uploaded sb.txt 5"), seen.end());
    EXPECT_EQ(readFile(remote + "/t/sb.txt"), "built");

    // Null detaches the recorder. The earlier taken call emptied it, so anything found after the
    // next download would be a new event.
    f.put_EventCallbackObject(nullptr);
    EXPECT_TRUE(f.GetFile(U16("a.txt"), U16(local + "/again.txt")));
    EXPECT_TRUE(events.taken().empty()) << "a detached object hears nothing";
}

// A zone three hours east of UTC for one test, so local time and UTC differ.
class EastOfUtc {
public:
    // The old value is copied before setenv, which may invalidate the pointer that getenv
    // returned.
    EastOfUtc() {
        const char* tz = getenv("TZ");
        m_had = tz != nullptr;
        if (tz) m_old = tz;
        // POSIX counts the offset westwards, so -3 means three hours ahead of UTC: 12:00 UTC is
        // 15:00 here.
        setenv("TZ", "LVT-3", 1);
        // localtime_r need not look at TZ by itself; tzset makes the C library take up the new
        // value.
        tzset();
    }
    ~EastOfUtc() {
        // A variable that was not set must be removed again, since an empty TZ is not the same as
        // none.
        if (m_had) {
            setenv("TZ", m_old.c_str(), 1);
        } else {
            unsetenv("TZ");
        }
        tzset();
    }

private:
    bool m_had = false;
    std::string m_old;
};

TEST_F(FtpWrapper, TimeRecordsAreLocalAndUtc) {
    // Declared first so that the zone is in force for all the component's work and is restored
    // last. TZ belongs to the whole process.
    const EastOfUtc zone;
    put("when.txt", "x");
    // Recent, on a whole minute: the listing gives hours and minutes.
    const time_t when = (time(nullptr) - 3 * 86400) / 60 * 60;
    runTool("touch -d @" + std::to_string(when) + " '" + remote + "/when.txt'");
    LvFtp2U f;
    login(f);
    // Fetches the listing that the getters by index read. when.txt is the only file, so it is
    // entry 0 and index 5 is out of range.
    ASSERT_EQ(f.GetDirCount(), 1) << utf8(f.lastErrorText());
    EXPECT_TRUE(f.get_LastMethodSuccess());

    const auto fields = [](const SYSTEMTIME& t) {
        return std::vector<int>({t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond});
    };
    const auto localFields = [](time_t t) {
        struct tm lt {};
        localtime_r(&t, &lt);
        // The zone is three hours east: local fields are UTC's three hours on.
        struct tm east {};
        const time_t shifted = t + 3 * 3600;
        gmtime_r(&shifted, &east);
        EXPECT_EQ(lt.tm_hour, east.tm_hour);
        // The day is compared too because the shift can cross midnight: 22:00 UTC is 01:00 on the
        // next day in this zone.
        EXPECT_EQ(lt.tm_mday, east.tm_mday);
        // struct tm counts years from 1900 and months from 0, while the record holds the full year
        // and months from 1.
        return std::vector<int>({lt.tm_year + 1900, lt.tm_mon + 1, lt.tm_mday, lt.tm_hour, lt.tm_min, lt.tm_sec});
    };
    // By name the server's MDTM gives the instant; the record holds it in
    // local time.
    SYSTEMTIME st{};
    ASSERT_TRUE(f.GetLastModifiedTimeByName(U16("when.txt"), st)) << utf8(f.lastErrorText());
    EXPECT_EQ(fields(st), localFields(when));
    // By index the three forms tell one instant: the record in local time,
    // the FILETIME in UTC, the date object as a Unix time.
    FILETIME ft{};
    ASSERT_TRUE(f.GetLastModifiedFTime(0, ft));
    const uint64_t ticks = (uint64_t(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
    // A FILETIME counts 100-nanosecond ticks from the start of 1601. Dividing by ten million gives
    // seconds, and 11644473600 is the number of seconds from there to the Unix epoch, so
    // 116444736000000000 ticks give 0.
    const time_t listed = time_t(ticks / 10000000ull - 11644473600ull);
    ASSERT_TRUE(f.GetLastModifiedTime(0, st));
    EXPECT_EQ(fields(st), localFields(listed));
    LvDateTimeU* dt = f.GetLastModDt(0);
    ASSERT_NE(dt, nullptr);
    EXPECT_TRUE(f.get_LastMethodSuccess());
    EXPECT_EQ(dt->GetAsUnixTime64(false), int64_t(listed));
    delete dt;
    // Failure gives no object, so there is nothing to delete here, unlike the successful call
    // above.
    EXPECT_EQ(f.GetLastModDt(5), nullptr);
    EXPECT_FALSE(f.get_LastMethodSuccess());
    SYSTEMTIME unset{};
    unset.wYear = 1999;
    EXPECT_FALSE(f.GetLastModifiedTime(5, unset));
    EXPECT_NE(unset.wYear, 1999) << "a failed getter still writes the record";

    // The setter reads the record as local time.
    const time_t later = 1600000000;
    struct tm lt {};
    // The instant is 12:26:40 in UTC and 15:26:40 in this zone. A setter that took the record for
    // UTC would leave the file 10800 seconds late, which the mtime check catches.
    localtime_r(&later, &lt);
    SYSTEMTIME set{};
    set.wYear = uint16_t(lt.tm_year + 1900);
    set.wMonth = uint16_t(lt.tm_mon + 1);
    set.wDay = uint16_t(lt.tm_mday);
    set.wHour = uint16_t(lt.tm_hour);
    set.wMinute = uint16_t(lt.tm_min);
    set.wSecond = uint16_t(lt.tm_sec);
#ifndef _WIN32
    set.dst = lt.tm_isdst;  // the Linux record's daylight-saving field
#endif
    EXPECT_TRUE(f.SetRemoteFileDateTime(set, U16("when.txt"))) << utf8(f.lastErrorText());
    EXPECT_EQ(mtime("when.txt"), int64_t(later));

    // Without TLS there is no certificate; GetSize64 reports its success.
    EXPECT_EQ(f.GetSslServerCert(), nullptr);
    EXPECT_FALSE(f.get_LastMethodSuccess());
    EXPECT_EQ(f.GetSize64(0), 1);
    EXPECT_TRUE(f.get_LastMethodSuccess());
}

TEST_F(FtpWrapper, AsyncFormsGiveEachResultKind) {
    put("a.bin", std::string(70000, 'a'));
    put("b.txt", "bee");
    LvFtp2U f;
    login(f);
    // Runs a task to its end and hands the same pointer back, so a call can be wrapped where it is
    // made. The caller still owns the task and deletes it after reading the result.
    const auto runTask = [](LvTaskU* t) {
        EXPECT_NE(t, nullptr);
        if (!t) return t;
        EXPECT_TRUE(t->Run());
        EXPECT_TRUE(t->Wait(120000));
        return t;
    };

    LvTaskU* t = runTask(f.GetFileAsync(U16("a.bin"), U16(local + "/a.bin")));
    EXPECT_TRUE(f.get_LastMethodSuccess());
    EXPECT_TRUE(t->GetResultBool());
    EXPECT_TRUE(t->get_TaskSuccess());
    EXPECT_EQ(readFile(local + "/a.bin").size(), 70000u);
    delete t;

    // Run and Wait succeed even though the download fails: they speak for the task, and the
    // method's own failure shows only in its result.
    t = runTask(f.GetFileAsync(U16("none"), U16(local + "/none")));
    EXPECT_FALSE(t->GetResultBool());
    EXPECT_FALSE(t->get_TaskSuccess());
    delete t;

    t = runTask(f.GetDirCountAsync());
    // a.bin and b.txt. The failed download before this added nothing on the server.
    EXPECT_EQ(t->GetResultInt(), 2);
    EXPECT_TRUE(t->get_TaskSuccess());
    delete t;

    t = runTask(f.GetRemoteFileTextCAsync(U16("b.txt"), U16("utf-8")));
    LvString text;
    EXPECT_TRUE(t->GetResultString(text));
    EXPECT_STREQ(text.getUtf8(), "bee");
    delete t;

    LvBinDataU bd;
    t = runTask(f.GetFileBdAsync(U16("b.txt"), bd));
    EXPECT_TRUE(t->GetResultBool());
    EXPECT_EQ(bd.get_NumBytes(), 3) << "the task fills the caller's object";
    delete t;

    LvByteData bytes;
    bytes.appendStr("taken");
    // Run is left until after the size check, which shows that the bytes are taken when the task
    // is made and not when it runs.
    t = f.AppendFileFromBinaryDataAsync(U16("b.txt"), bytes);
    EXPECT_EQ(bytes.getSize(), 0u) << "the task takes the caller's bytes";
    runTask(t);
    EXPECT_TRUE(t->GetResultBool());
    // "bee" followed by "taken": the upload adds to the file and does not replace it.
    EXPECT_EQ(readFile(remote + "/b.txt"), "beetaken");
    delete t;

    t = runTask(f.GetLastModDtByNameAsync(U16("b.txt")));
    LvDateTimeU dt;
    // An object result has no getter on the task; an empty object of the right class loads it. The
    // expected time is read from disk now because the append changed it.
    EXPECT_TRUE(dt.LoadTaskResult(*t));
    EXPECT_EQ(dt.GetAsUnixTime64(false), mtime("b.txt"));
    delete t;

    t = runTask(f.DeleteMatchingAsync(U16("*.none")));
    EXPECT_EQ(t->GetResultInt(), 0);
    delete t;

    // LoadTaskCaller takes the component of an FTP task only.
    LvSocketU socket;
    // This task is never run, so no connection to the port is attempted. It only serves as a task
    // of another class.
    LvTaskU* foreign = socket.ConnectAsync(U16("127.0.0.1"), 1, false, 1000);
    ASSERT_NE(foreign, nullptr);
    LvFtp2U other;
    // A recognisable value, so the check after the refused load can tell that the object kept its
    // own state.
    other.put_Hostname(U16("mine.example"));
    EXPECT_FALSE(other.LoadTaskCaller(*foreign));
    EXPECT_EQ(utf8(other.hostname()), "mine.example");
    delete foreign;
    t = f.NoopAsync();
    ASSERT_NE(t, nullptr);
    // The task has not been run either; making it is enough for it to carry its component. From
    // here on, other and f work on the same one.
    EXPECT_TRUE(other.LoadTaskCaller(*t));
    EXPECT_EQ(utf8(other.hostname()), "127.0.0.1");
    EXPECT_TRUE(other.get_IsConnected()) << "the same connection";
    delete t;
}

TEST_F(FtpWrapper, ATaskOutlivesItsWrapper) {
    putRandom("big", 20000000);
    // On the heap so that the test can end the wrapper's life in the middle of the transfer.
    LvFtp2U* f = new LvFtp2U;
    login(*f);
    // Attached so that the task still has an event object to call after the wrapper is gone. It is
    // declared before the task and outlives it.
    Recorder events;
    f->put_EventCallbackObject(&events);
    LvTaskU* t = f->GetFileAsync(U16("big"), U16(local + "/big"));
    ASSERT_NE(t, nullptr);
    ASSERT_TRUE(t->Run());
    // Has to come between Run and Wait: the large file is there to keep the download going at this
    // point. The task must hold on to the component by itself for the result to be true.
    delete f;
    EXPECT_TRUE(t->Wait(120000));
    EXPECT_TRUE(t->GetResultBool());
    delete t;
    EXPECT_TRUE(same("big", "big"));
}

// Two components, each downloading in its own pool task at the same time.
using FtpWrapperThreads = FtpWrapper;

// The alias gives this test a suite name of its own, so gtest runs the suite setup and teardown
// again and it gets a fresh server.
TEST_F(FtpWrapperThreads, TwoComponentsOnTwoPoolThreads) {
    putRandom("one", 3000000);
    putRandom("two", 2000000);
    LvFtp2U a, b;
    login(a);
    login(b);
    // One recorder for each component, so an event delivered to the wrong one would be missing
    // from its own list.
    Recorder ea, eb;
    a.put_EventCallbackObject(&ea);
    b.put_EventCallbackObject(&eb);
    LvTaskU* ta = a.GetFileAsync(U16("one"), U16(local + "/one"));
    LvTaskU* tb = b.GetFileAsync(U16("two"), U16(local + "/two"));
    ASSERT_TRUE(ta && tb);
    ASSERT_TRUE(ta->Run());
    // Both tasks are started before either is waited for; waiting for the first one here would run
    // the downloads one after the other.
    ASSERT_TRUE(tb->Run());
    EXPECT_TRUE(ta->Wait(120000));
    EXPECT_TRUE(tb->Wait(120000));
    EXPECT_TRUE(ta->GetResultBool());
    EXPECT_TRUE(tb->GetResultBool());
    // The sizes differ on purpose: a counter shared by the two components, or swapped between
    // them, could not give both numbers.
    EXPECT_EQ(a.get_AsyncBytesReceived64(), 3000000);
    EXPECT_EQ(b.get_AsyncBytesReceived(), 2000000u);
    const std::vector<std::string> sa = ea.taken(), sb = eb.taken();
    EXPECT_NE(std::find(sa.begin(), sa.end(), "end one 3000000"), sa.end());
    EXPECT_NE(std::find(sb.begin(), sb.end(), "end two 2000000"), sb.end());
    delete ta;
    delete tb;
    EXPECT_TRUE(same("one", "one"));
    EXPECT_TRUE(same("two", "two"));
}

}  // namespace
