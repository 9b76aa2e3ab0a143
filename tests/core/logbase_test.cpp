#include "core/LogBase.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "../core/CorruptWord.h"
#include "core/RefCountedObject.h"
#include "core/LogDefaults.h"

namespace {

// Records the calls it receives, one line each.
class RecordingLog : public LogBase {
public:
    bool EnterContext(const char* name, bool timed) override {
        lines.push_back(std::string("enter ") + name + (timed ? " timed" : ""));
        return true;
    }
    bool LeaveContext() override {
        lines.push_back("leave");
        return true;
    }
    bool LogData(const char* name, const char* value) override {
        lines.push_back(std::string(name) + "=" + value);
        return true;
    }
    std::vector<std::string> lines;
};

// The switches the component frame binds to its public settings; here the
// tests bind their own.
struct Switches {
    bool tls = false, mime = false, mimeFields = false, progress = false;
};
Switches g_switches;

struct ProcessStateGuard {
    ProcessStateGuard() {
        g_switches = Switches();
        LogDefaults::bind({&g_switches.tls, &g_switches.mime, &g_switches.mimeFields, &g_switches.progress});
    }
    ~ProcessStateGuard() {
        LogBase::m_singleThreaded = false;
        g_switches = Switches();
    }
};

TEST(LogBase, BaseAndNullLogsRecordNothing) {
    LogNull quiet;
    LogBase& log = quiet;
    StringBuffer out("keep");
    log.getText(out);
    log.getXml(out);
    log.getHtml(out);
    EXPECT_STREQ(out.getString(), "keep");
    EXPECT_TRUE(log.LogError("e"));
    EXPECT_TRUE(log.LogInfo(nullptr));
    EXPECT_TRUE(log.LogData("n", "v"));
    EXPECT_TRUE(log.EnterContext("c", true));
    EXPECT_TRUE(log.LeaveContext());
    EXPECT_TRUE(log.SaveXML(false, "/nonexistent/dir/x.xml"));
    EXPECT_TRUE(log.DbgLogInt("n", 1));
}

TEST(LogBase, VerboseStackIs64Deep) {
    LogNull log;
    for (unsigned i = 0; i < LogBase::kMaxStackDepth; ++i) log.pushVerboseLogging(i % 2 == 0);
    EXPECT_FALSE(log.m_verboseLogging);  // the 64th push set false
    log.pushVerboseLogging(true);        // the 65th changes nothing, not even the flag
    EXPECT_FALSE(log.m_verboseLogging);
    log.popVerboseLogging();  // matches the 64th push: restores what it saved
    EXPECT_TRUE(log.m_verboseLogging);
    for (unsigned i = 1; i < LogBase::kMaxStackDepth; ++i) log.popVerboseLogging();
    EXPECT_FALSE(log.m_verboseLogging);  // back to the state before the first push
    log.m_verboseLogging = true;
    log.popVerboseLogging();  // nothing pushed: unchanged
    EXPECT_TRUE(log.m_verboseLogging);

    log.pushNullLogging(true);
    log.pushNullLogging(false);
    EXPECT_FALSE(log.m_nullLogging);
    log.popNullLogging();
    EXPECT_TRUE(log.m_nullLogging);
    log.popNullLogging();
    log.popNullLogging();
    EXPECT_FALSE(log.m_nullLogging);
}

TEST(LogBase, ProcessKeywords) {
    ProcessStateGuard restore;
    struct Case {
        const char* options;
        bool before;
        bool after;
        bool verboseProgress;
    } cases[] = {
        {"SingleThreaded", false, true, false},
        {"x,singlethreaded,y", false, true, false},
        {"MULTITHREADED", true, false, false},
        {"MultiThreaded SingleThreaded", false, true, false},  // single is tested first
        {"FastFinalize", true, true, false},                   // neither: left as it was
        {"FastFinalize", false, false, false},
        {"verboseprogress", false, false, true},
        {"Single-Threaded", false, false, false},
    };
    for (const Case& c : cases) {
        LogBase::m_singleThreaded = c.before;
        g_switches.progress = false;
        LogBase::applyProcessKeywords(StringBuffer(c.options));
        EXPECT_EQ(LogBase::m_singleThreaded.load(), c.after) << c.options;
        EXPECT_EQ(g_switches.progress, c.verboseProgress) << c.options;
    }
    g_switches.progress = true;
    LogBase::applyProcessKeywords(StringBuffer("MultiThreaded"));
    EXPECT_TRUE(g_switches.progress);  // never turned off
}

TEST(LogBase, DetailFlagsComeFromTheSettings) {
    ProcessStateGuard restore;
    g_switches.mime = true;
    g_switches.tls = true;
    LogNull withDetail;
    g_switches.mime = false;
    g_switches.tls = false;
    LogNull without;
    EXPECT_TRUE(withDetail.m_verboseMime);
    EXPECT_TRUE(withDetail.m_verboseTls);
    EXPECT_FALSE(withDetail.m_verboseMimeFields);
    EXPECT_FALSE(without.m_verboseMime);
    EXPECT_FALSE(without.m_verboseTls);
    EXPECT_FALSE(without.m_abortCurrent);
}

TEST(LogNull, CopiesTheCallersUncommonOptions) {
    RecordingLog caller;
    caller.m_uncommonOptions.append("NoMsgPeek,FastFinalize");
    LogNull quiet(caller);
    EXPECT_STREQ(quiet.m_uncommonOptions.getString(), "NoMsgPeek,FastFinalize");
}

TEST(LogContextExitor, OpensAndClosesOnEveryPath) {
    RecordingLog log;
    auto step = [&log](bool early) {
        LogContextExitor ctx(log, "step");
        if (early) return;
        log.LogData("k", "v");
    };
    step(true);
    step(false);
    {
        LogContextExitor skipped(log, "skipped", false);
        LogContextExitor opened(log, "opened", true);
        LogContextExitor none;
    }
    std::vector<std::string> expected = {"enter step timed",   "leave", "enter step timed", "k=v", "leave",
                                         "enter opened timed", "leave"};
    EXPECT_EQ(log.lines, expected);

    // A damaged exitor still closes its context.
    log.lines.clear();
    auto ctx = std::make_unique<LogContextExitor>(log, "damaged");
    CorruptWord bad(*ctx, LogContextExitor::kValidWord);
    ASSERT_TRUE(bad.found());
    bad.forget();
    ctx.reset();
    EXPECT_EQ(log.lines, (std::vector<std::string>{"enter damaged timed", "leave"}));
}

TEST(LogBase, LastErrorOS) {
    RecordingLog log;
    errno = ENOENT;
    EXPECT_TRUE(log.LogLastErrorOS());
    std::vector<std::string> expected = {"errno=" + std::to_string(ENOENT),
                                         std::string("osErrorMessage=") + strerror(ENOENT)};
    EXPECT_EQ(log.lines, expected);

    log.lines.clear();
    log.m_nullLogging = true;
    errno = EACCES;
    EXPECT_TRUE(log.LogLastErrorOS());
    EXPECT_TRUE(log.lines.empty());
}

struct JsonStandIn : RefCountedObject {
    explicit JsonStandIn(bool& deleted) : m_deleted(deleted) {}
    ~JsonStandIn() override { m_deleted = true; }
    bool& m_deleted;
};

TEST(LogBase, DestructionReleasesTheLastJsonData) {
    bool deleted = false;
    {
        LogNull log;
        JsonStandIn* json = new JsonStandIn(deleted);
        json->incRefCount();
        log.m_lastJsonData = json;
        log.m_perfCounters = new NonRefCountedObj();
    }
    EXPECT_TRUE(deleted);
}

}  // namespace
