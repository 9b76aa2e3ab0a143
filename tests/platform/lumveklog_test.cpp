#include "platform/LumvekLog.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "../support/TextShape.h"
#include "../support/ToolRunner.h"

namespace {

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::vector<std::string> memoryLines(LumvekLog& log) {
    StringBuffer sb;
    log.copyLog(sb);
    return linesOf(sb.getString());
}

// Each line is the local timestamp, a space, then the body.
std::string afterStamp(const std::string& line) {
    const size_t stampLength = 24;  // 2024-01-31T12:00:00+0100
    if (line.size() < stampLength + 1 || !matchesShape(line.substr(0, stampLength + 1), "####-##-##T##:##:##?#### "))
        return "(no timestamp) " + line;
    return line.substr(stampLength + 1);
}

TEST(LumvekLog, IgnoresEverythingWhenNeitherOutputIsOn) {
    LumvekLog log;
    EXPECT_TRUE(log.LogError("e"));
    EXPECT_TRUE(log.LogData("n", "v"));
    log.setKeepInMemory(true);
    EXPECT_TRUE(memoryLines(log).empty());
}

TEST(LumvekLog, ContextsAppearOnlyWithAnEntryInside) {
    LumvekLog log;
    log.setKeepInMemory(true);
    log.EnterContext("outer", true);
    log.EnterContext("inner", true);
    log.LogData("key", "value");
    log.EnterContext("empty", true);  // opened and closed with nothing inside
    log.LeaveContext();
    log.LogInfo("still inner");
    log.LeaveContext();
    log.LeaveContext();
    log.appendNameValInt("count", -3);
    const std::vector<std::string> lines = memoryLines(log);
    std::vector<std::string> bodies;
    for (const std::string& l : lines) bodies.push_back(afterStamp(l));
    EXPECT_EQ(bodies, (std::vector<std::string>{"outer: ", "    inner: ", "        key: value", "        still inner",
                                                "count: -3"}));

    log.clearLog("  first  ");
    EXPECT_EQ(memoryLines(log).size(), 1u);
    EXPECT_EQ(afterStamp(memoryLines(log)[0]), "  first  ");
    log.clearLog(" \r\n");
    EXPECT_TRUE(memoryLines(log).empty());
}

TEST(LumvekLog, FileLinesAreTrimmed) {
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    LumvekLog log;
    const std::string path = dir.file("tunnel.log");
    log.setLogFilePath(path.c_str());
    StringBuffer got;
    log.getLogFilePath(got);
    EXPECT_EQ(got.getString(), path);
    log.EnterContext("ctx", false);
    log.LogError("failed");
    log.LeaveContext();
    log.setLogFilePath("");  // the file is off again
    log.LogError("not written");
    const std::vector<std::string> lines = linesOf(dir.read("tunnel.log"));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(afterStamp(lines[0]), "ctx:");
    EXPECT_EQ(afterStamp(lines[1]), "    failed");
    // Nothing was kept in memory.
    EXPECT_TRUE(memoryLines(log).empty());

    LumvekLog broken;
    broken.setLogFilePath(dir.file("no/such/dir/x.log").c_str());
    EXPECT_TRUE(broken.LogError("skipped silently"));
}

TEST(LumvekLog, AppendLastErrOfAnotherLog) {
    LumvekLog source;
    source.setKeepInMemory(true);
    source.LogInfo("from source");
    LumvekLog log;
    log.setKeepInMemory(true);
    log.appendLastErr(source);  // the base rendering of a LumvekLog is empty
    ASSERT_EQ(memoryLines(log).size(), 1u);
    EXPECT_EQ(afterStamp(memoryLines(log)[0]), "");
}

TEST(LumvekLog, SharedBetweenThreads) {
    LumvekLog log;
    log.setKeepInMemory(true);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&log, t] {
            for (int i = 0; i < 500; ++i) log.LogData("thread", std::to_string(t).c_str());
        });
    for (auto& th : threads) th.join();
    const std::vector<std::string> lines = memoryLines(log);
    ASSERT_EQ(lines.size(), 2000u);
    for (const std::string& l : lines) ASSERT_TRUE(matchesShape(afterStamp(l), "thread: #")) << l;
}

}  // namespace
