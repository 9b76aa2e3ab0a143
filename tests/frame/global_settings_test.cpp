// The global-settings component and the process-wide settings and teardown.
// The teardown ends process-wide services for good, so each of its tests runs
// in a child process of its own.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "../support/ToolRunner.h"
#include "ClsAsyncTest.h"
#include "TaskTestUtil.h"
#include "crypto/LumvekRand.h"
#include "frame/LvSettings.h"
#include "frame/LvTeardown.h"
#include "frame/_clsTaskBase.h"
#include "frame/lvThreadPool.h"
#include "lumvek/LvByteData.h"
#include "core/LogBase.h"

namespace {

// Runs body in a child process of its own; the child exits 0 when body
// returns true.
template <class Body>
void inChildProcess(Body body) {
    // The threadsafe style starts the test program afresh for the child instead of only forking,
    // so threads left by earlier tests cannot disturb the teardown.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // _Exit ends the child without running static destructors or exit handlers, so the exit code
    // depends on the body alone.
    EXPECT_EXIT(std::_Exit(body() ? 0 : 1), ::testing::ExitedWithCode(0), "");
}

}  // namespace

// Writes through one instance and reads through another or through LvSettings. The values belong
// to the process, so each group puts back what it changed; otherwise later tests would start from
// different settings.
TEST(GlobalSettingsTest, EveryInstanceSharesTheProcessWideValues) {
    Global a(LvGlobalU_CreateW());
    Global b(LvGlobalU_CreateW());
    EXPECT_FALSE(b->get_DefaultUtf8());
    a->put_DefaultUtf8(true);
    EXPECT_TRUE(b->get_DefaultUtf8());
    // A string takes the default when it is constructed, so each check needs a fresh temporary.
    EXPECT_TRUE(LvString().get_Utf8());  // new holders start in UTF-8 now
    a->put_DefaultUtf8(false);
    EXPECT_FALSE(LvString().get_Utf8());

    EXPECT_EQ(b->get_DefaultNtlmVersion(), 2);
    a->put_DefaultNtlmVersion(1);
    EXPECT_EQ(b->get_DefaultNtlmVersion(), 1);
    a->put_DefaultNtlmVersion(2);

    a->put_AnsiCodePage(1251);
    EXPECT_EQ(b->get_AnsiCodePage(), 1251);
    EXPECT_EQ(LvSettings::getAnsiCodePage(), 1251);
    a->put_AnsiCodePage(1252);

    a->put_VerboseTls(true);
    EXPECT_TRUE(LvSettings::m_verboseSsl);
    // The log copies the setting on construction, which is why a new one is made after every
    // change.
    EXPECT_TRUE(LogNull().m_verboseTls);  // a new log takes the setting
    a->put_VerboseTls(false);
    EXPECT_FALSE(LogNull().m_verboseTls);
    a->put_PreferIpv6(true);
    EXPECT_TRUE(b->get_PreferIpv6());
    a->put_PreferIpv6(false);
    a->put_UsePkcsConstructedEncoding(true);
    EXPECT_TRUE(LvSettings::m_usePkcsConstructedEncoding);
    a->put_UsePkcsConstructedEncoding(false);

    EXPECT_FALSE(b->get_EnableDnsCaching());
    a->put_DnsTimeToLive(30000);
    EXPECT_EQ(b->get_DnsTimeToLive(), 30000);
    a->put_DnsTimeToLive(0);
    EXPECT_TRUE(a->DnsClearCache());  // also with caching off
    EXPECT_TRUE(a->get_LastMethodSuccess());
}

TEST(GlobalSettingsTest, ThreadPoolLogPathIsTrimmedAndBlankMeansOff) {
    Global g(LvGlobalU_CreateW());
    // Whitespace is removed at both ends, the tab as well as the spaces.
    g->put_ThreadPoolLogPath(U(u"\t /tmp/pool.log  "));
    EXPECT_EQ(utf8(g->threadPoolLogPath()), "/tmp/pool.log");
    g->put_ThreadPoolLogPath(U(u"   "));
    EXPECT_EQ(utf8(g->threadPoolLogPath()), "");
    // With a blank path there is nowhere to write, and the call reports that by returning false.
    EXPECT_FALSE(g->ThreadPoolLogLine(U(u"nowhere")));
}

TEST(GlobalSettingsTest, CFunctionsGiveNeutralValuesForNull) {
    // Numbers use -1 for a null handle because 0 can be a real value, as with the DNS time to live
    // above.
    EXPECT_EQ(LvGlobalU_getAnsiCodePageW(nullptr), -1);
    EXPECT_EQ(LvGlobalU_getDnsTimeToLiveW(nullptr), -1);
    EXPECT_FALSE(LvGlobalU_getDefaultUtf8W(nullptr));
    EXPECT_FALSE(LvGlobalU_FinalizeThreadPoolW(nullptr));
    EXPECT_EQ(LvGlobalU_threadPoolLogPathW(nullptr), nullptr);
    LvGlobalU_putMaxThreadsW(nullptr, 5);
    LvGlobalU* g = LvGlobalU_CreateW();
    // Values above the upper limit are clamped, not refused: 600 becomes 500.
    LvGlobalU_putMaxThreadsW(g, 600);
    EXPECT_EQ(LvGlobalU_getMaxThreadsW(g), 500);
    // Leaves the limit at 100 instead of at the clamped maximum.
    LvGlobalU_putMaxThreadsW(g, 100);
    EXPECT_TRUE(LvGlobalU_DnsClearCacheW(g));
    LvGlobalU_DisposeW(g);
}

TEST(TeardownThreads, OnAnUnusedProcessCompletesAndLaterUseIsFlagged) {
    inChildProcess([] {
        LvSettings::cleanupMemory();
        LvSettings::cleanupMemory();  // the second call changes nothing
        if (!LvSettings::m_calledCleanupMemory) return false;
        // A full-form method warns right after its header, and still runs.
        Component c(LvAsyncTestU_CreateW());
        Task t(c->EchoAsync(U(u"after"), true));
        const std::string log = lastError(*c);
        const size_t verbose = log.find("VerboseLogging");
        const size_t warning = log.find("ERROR: LvSettings::cleanupMemory was previously called.");
        // The warning must stand after the VerboseLogging line, that is, below the header. Either
        // text missing is a failure too.
        if (verbose == std::string::npos || warning == std::string::npos || warning < verbose) return false;
        // The code-page tables are built again on use.
        LvString s;
        // The UTF-8 bytes of the Cyrillic capital Zhe, U+0416, which is the single byte C6 in code
        // page 1251. Converting it requires the tables the teardown has freed.
        s.appendUtf8("\xD0\x96");
        LvSettings::setAnsiCodePage(1251);
        if (std::string(s.getAnsi()) != "\xC6") return false;
        // A task created after the teardown must still exist and run to success.
        return t && t->RunSynchronously();
    });
}

TEST(TeardownThreads, RunningTasksAreAbortedAndWaitedForBeforeTheFrees) {
    inChildProcess([] {
        Component c(LvAsyncTestU_CreateW());
        // Far more work than the ten-second bound below allows, so the test can pass only if the
        // teardown aborts the task.
        Task t(c->WorkAsync(60000, true));
        if (!t->Run()) return false;
        while (t->get_StatusInt() != 4) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        const auto start = std::chrono::steady_clock::now();
        // Blocks until the task has stopped, so its status and the count of running tasks can be
        // checked straight afterwards.
        LvSettings::cleanupMemory();
        const auto took = std::chrono::steady_clock::now() - start;
        // The task stopped at its next abort check instead of running on
        // over freed tables.
        return statusOf(*t) == "aborted" && _clsTaskBase::numRunningTasks() == 0 && took < std::chrono::seconds(10) &&
               _lvThreadPool::isPristine();
    });
}

TEST(TeardownThreads, ATaskThatWillNotStopKeepsTheTablesInPlace) {
    inChildProcess([] {
        TempDir dir;
        Global g(LvGlobalU_CreateW());
        const std::string path = dir.file("teardown.log");
        // Widens the path byte by byte, which is correct only for ASCII paths. The temporary
        // string lives until the end of this statement.
        g->put_ThreadPoolLogPath(U(std::u16string(path.begin(), path.end()).c_str()));
        // Sleep ignores abort requests; run on an application thread, it
        // outlasts the teardown's wait.
        Component c(LvAsyncTestU_CreateW());
        Task t(c->SleepAsync(7000));
        std::thread runner([&] { t->RunSynchronously(); });
        while (t->get_StatusInt() != 4) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        LvSettings::cleanupMemory();
        // The random generator was not finalized: it still serves.
        LvByteData bytes;
        // Drawn before the join, while the task is still meant to be running: this is when the
        // teardown must have left the generator in place.
        const bool randomStillServes = LumvekRand::randomBytes(8, *bytes.getImpl());
        // Needed before any return, since destroying a joinable std::thread terminates the
        // program, and the lambda refers to t.
        runner.join();
        const std::string log = dir.read("teardown.log");
        // The teardown counts as called even though it skipped the frees. The two log lines show
        // that it first asked the task to abort and then gave up waiting.
        return randomStillServes && LvSettings::m_calledCleanupMemory &&
               log.find("asking running tasks to abort.") != std::string::npos &&
               log.find("tasks are still running; the shared tables are not freed.") != std::string::npos;
    });
}

TEST(TeardownThreads, LaterSubsystemsRegisterTheirStepsInTheFixedOrder) {
    inChildProcess([] {
        // Static, so the steps can name it without capturing anything.
        static std::string order;
        LvTeardown::registerStep(LvTeardown::kPredefinedJson, [] { order += "json "; });
        LvTeardown::registerStep(LvTeardown::kDnsCache, [] { order += "dns "; });
        LvTeardown::registerStep(LvTeardown::kWebCache, [] { order += "web "; });
        LvSettings::cleanupMemory();
        // The steps were registered as json, dns, web, but they run in the order their kinds lay
        // down.
        return order == "web dns json ";
    });
}

TEST(SettingsTest, DefaultsAndCodePages) {
    EXPECT_EQ(LvSettings::m_pkcsConstructedChunkSize, 1000);
    EXPECT_EQ(LvSettings::m_socketRecvBufSize, 4194304);
    EXPECT_EQ(LvSettings::m_socketSendBufSize, 262144);
    EXPECT_TRUE(LvSettings::m_trustSystemCaRoots);
    EXPECT_TRUE(LvSettings::m_autoSearchWinCertStores);
    EXPECT_FALSE(LvSettings::m_rejectSelfSignedCerts);
    EXPECT_TRUE(LvSettings::validateHeap());
    // The machine's own value is saved and restored, since the OEM code page is process-wide and
    // differs between systems.
    const int oem = LvSettings::getOemCodePage();
    LvSettings::setOemCodePage(437);
    EXPECT_EQ(LvSettings::getOemCodePage(), 437);
    LvSettings::setOemCodePage(oem);
    LvSettings::initializeMultithreaded();
}
