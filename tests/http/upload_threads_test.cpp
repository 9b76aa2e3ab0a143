// The upload's background thread and its task form, through the C
// interface: polled to the end, aborted, and outliving its disposed wrapper.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "../support/ToolRunner.h"
#include "../support/Utf16Text.h"
#include "../tls/TlsPeers.h"
#include "lumvek/C_LvSpiderU.h"
#include "lumvek/C_LvTaskU.h"
#include "lumvek/C_LvUploadU.h"
#include "net/Socket2.h"
#include "TestPaths.h"

namespace {

using lvtest::U16;
using tlstest::canConnect;
using tlstest::Peer;

const std::string kPeerScript = std::string(LV_TEST_DATA_DIR) + "/http/upload_peer.py";

struct PythonPeer {
    TempDir dir;
    Peer peer{"/usr/bin/python3 " + kPeerScript + " PORT " + dir.path()};
};

// Polls until the condition holds or a minute passes.
template <class Condition>
bool eventually(Condition done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

LvUploadU* newUpload(PythonPeer& srv, const std::string& file, int throttle) {
    LvUploadU* u = LvUploadU_CreateW();
    LvUploadU_putHostnameW(u, U16("127.0.0.1"));
    LvUploadU_putPortW(u, srv.peer.port());
    LvUploadU_putPathW(u, U16("/echo"));
    LvUploadU_putIdleTimeoutMsW(u, 60000);
    LvUploadU_putBandwidthThrottleUpW(u, throttle);
    LvUploadU_AddFileReferenceW(u, U16("f"), U16(srv.dir.file(file)));
    return u;
}

std::string bigFile(PythonPeer& srv, const char* name, int megabytes) {
    runTool("head -c " + std::to_string(megabytes) + "M /dev/urandom > " + srv.dir.file(name));
    return name;
}

TEST(UploadThreads, BackgroundUploadPolledToTheEnd) {
    PythonPeer srv;
    ASSERT_TRUE(canConnect(srv.peer.port()));
    LvUploadU* u = newUpload(srv, bigFile(srv, "b.bin", 4), 4 * 1024 * 1024);
    ASSERT_TRUE(LvUploadU_BeginUploadW(u)) << lvtest::utf8(LvUploadU_lastErrorTextW(u));
    bool sawName = false;
    ASSERT_TRUE(eventually([&] {
        sawName = sawName || lvtest::utf8(LvUploadU_currentFilenameW(u)) == "b.bin";
        return !LvUploadU_getUploadInProgressW(u);
    }));
    EXPECT_TRUE(LvUploadU_getUploadSuccessW(u));
    EXPECT_EQ(LvUploadU_getResponseStatusW(u), 200);
    EXPECT_EQ(LvUploadU_getNumBytesSentW(u), LvUploadU_getTotalUploadSizeW(u));
    EXPECT_EQ(LvUploadU_getPercentUploadedW(u), 100);
    EXPECT_TRUE(sawName);
    LvUploadU_DisposeW(u);
}

TEST(UploadThreads, WrapperDisposedWhileUploading) {
    PythonPeer srv;
    ASSERT_TRUE(canConnect(srv.peer.port()));
    LvUploadU* u = newUpload(srv, bigFile(srv, "d.bin", 2), 2 * 1024 * 1024);
    ASSERT_TRUE(LvUploadU_BeginUploadW(u));
    LvUploadU_DisposeW(u);
    // The component lives on in its thread and finishes the upload.
    EXPECT_TRUE(
        eventually([&] { return toolOutput("cat " + srv.dir.file("last.bin") + " 2>/dev/null | wc -c") != "0\n"; }));
    // Its connection goes when the thread ends.
    EXPECT_TRUE(eventually([] { return Socket2::numExistingObjects() == 0; }));
}

TEST(UploadThreads, AbortUploadEndsTheBackgroundUpload) {
    PythonPeer srv;
    ASSERT_TRUE(canConnect(srv.peer.port()));
    LvUploadU* u = newUpload(srv, bigFile(srv, "a.bin", 16), 256 * 1024);
    ASSERT_TRUE(LvUploadU_BeginUploadW(u));
    ASSERT_TRUE(eventually([&] { return LvUploadU_getNumBytesSentW(u) > 4096; }));
    LvUploadU_AbortUploadW(u);
    ASSERT_TRUE(eventually([&] { return !LvUploadU_getUploadInProgressW(u); }));
    EXPECT_FALSE(LvUploadU_getUploadSuccessW(u));
    EXPECT_LT(LvUploadU_getNumBytesSentW(u), LvUploadU_getTotalUploadSizeW(u));
    LvUploadU_DisposeW(u);
}

TEST(UploadThreads, BlockingUploadAsTask) {
    PythonPeer srv;
    ASSERT_TRUE(canConnect(srv.peer.port()));
    srv.dir.write("t.txt", "task upload");
    LvUploadU* u = newUpload(srv, "t.txt", 0);
    LvTaskU* task = LvUploadU_BlockingUploadAsyncW(u);
    ASSERT_TRUE(task);
    EXPECT_TRUE(LvUploadU_getLastMethodSuccessW(u));
    // The task holds its own reference: the wrapper may go first.
    LvUploadU_DisposeW(u);
    ASSERT_TRUE(LvTaskU_RunW(task));
    ASSERT_TRUE(LvTaskU_WaitW(task, 60000));
    EXPECT_TRUE(LvTaskU_getTaskSuccessW(task));
    EXPECT_EQ(srv.dir.read("last.bin").find("task upload") != std::string::npos, true);
    LvTaskU_DisposeW(task);

    // A failed upload fails its task.
    LvUploadU* bad = newUpload(srv, "no-such-file", 0);
    LvTaskU* failing = LvUploadU_BlockingUploadAsyncW(bad);
    ASSERT_TRUE(LvTaskU_RunW(failing));
    ASSERT_TRUE(LvTaskU_WaitW(failing, 60000));
    EXPECT_FALSE(LvTaskU_getTaskSuccessW(failing));
    LvTaskU_DisposeW(failing);
    LvUploadU_DisposeW(bad);
}

// The crawler's task forms, and tasks that each wrapper refuses to adopt.
TEST(UploadThreads, CrawlerTasksAndForeignCallers) {
    PythonPeer srv;
    ASSERT_TRUE(canConnect(srv.peer.port()));
    LvSpiderU* s = LvSpiderU_CreateW();
    LvSpiderU_InitializeW(s, U16("http://127.0.0.1:" + std::to_string(srv.peer.port()) + "/none.html"));
    LvTaskU* crawl = LvSpiderU_CrawlNextAsyncW(s);
    ASSERT_TRUE(crawl);
    const std::string log = lvtest::utf8(LvSpiderU_lastErrorTextW(s));
    EXPECT_NE(log.find("CrawlNextAsync"), std::string::npos);
    EXPECT_NE(log.find("Success."), std::string::npos);
    ASSERT_TRUE(LvTaskU_RunW(crawl));
    ASSERT_TRUE(LvTaskU_WaitW(crawl, 60000));
    // The only URL answers 404: the crawl's false result is the task's.
    EXPECT_FALSE(LvTaskU_getTaskSuccessW(crawl));
    EXPECT_EQ(LvSpiderU_getNumFailedW(s), 1);
    LvTaskU* robots = LvSpiderU_FetchRobotsTextAsyncW(s);
    ASSERT_TRUE(LvTaskU_RunW(robots));
    ASSERT_TRUE(LvTaskU_WaitW(robots, 60000));
    EXPECT_FALSE(LvTaskU_getTaskSuccessW(robots));

    srv.dir.write("t.txt", "x");
    LvUploadU* u = newUpload(srv, "t.txt", 0);
    LvTaskU* upload = LvUploadU_BlockingUploadAsyncW(u);
    EXPECT_FALSE(LvUploadU_LoadTaskCallerW(u, crawl));
    EXPECT_FALSE(LvSpiderU_LoadTaskCallerW(s, upload));
    EXPECT_TRUE(LvSpiderU_LoadTaskCallerW(s, robots));
    LvTaskU_DisposeW(upload);
    LvTaskU_DisposeW(robots);
    LvTaskU_DisposeW(crawl);
    LvUploadU_DisposeW(u);
    LvSpiderU_DisposeW(s);
    EXPECT_EQ(LvSpiderU_getNumSpideredW(nullptr), -1);
    EXPECT_FALSE(LvSpiderU_CrawlNextW(nullptr));
}

TEST(UploadThreads, NullHandles) {
    EXPECT_EQ(LvUploadU_getPortW(nullptr), -1);
    EXPECT_EQ(LvUploadU_getNumBytesSentW(nullptr), 0);
    EXPECT_FALSE(LvUploadU_BeginUploadW(nullptr));
    LvUploadU* u = LvUploadU_CreateW();
    LvUploadU_AddCustomHeaderW(u, U16("Authorization"), U16("x"));
    EXPECT_TRUE(LvUploadU_getLastMethodSuccessW(u));
    EXPECT_FALSE(LvUploadU_BeginUploadW(u));
    EXPECT_FALSE(LvUploadU_getUploadInProgressW(u));
    EXPECT_NE(lvtest::utf8(LvUploadU_lastErrorTextW(u)).find("Hostname is empty"), std::string::npos);
    LvUploadU_DisposeW(u);
}

}  // namespace
