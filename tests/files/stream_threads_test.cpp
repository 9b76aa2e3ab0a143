// Streams used from two threads at once: a writer and a reader on two
// connected streams, a reader of a running stream, the asynchronous forms
// and the cancelling of a run.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "StreamTestSupport.h"
#include "lumvek/LvTaskU.h"

using namespace streamtest;

namespace {

using Task = std::unique_ptr<LvTaskU>;

}  // namespace

TEST(StreamThreads, WriterAndReaderOnConnectedStreams) {
    Stream a = newStream(), b = newStream();
    ASSERT_TRUE(a->SetSinkStream(*b));
    const std::string bytes = pattern(5 * 1024 * 1024 + 11, 3);
    bool writesOk = true;
    std::thread writer([&] {
        size_t pos = 0;
        uint32_t x = 1;
        while (pos < bytes.size() && writesOk) {
            x = x * 1664525u + 1013904223u;
            size_t n = 1 + (x >> 16) % 50000;
            if (n > bytes.size() - pos) n = bytes.size() - pos;
            writesOk = writeBytes(*a, bytes.substr(pos, n));
            pos += n;
        }
        a->WriteClose();
    });
    std::string got;
    const bool ended = readToEnd(*b, got);
    writer.join();
    EXPECT_TRUE(writesOk);
    EXPECT_TRUE(ended) << lastError(*b);
    ASSERT_EQ(got.size(), bytes.size());
    EXPECT_TRUE(got == bytes);
    EXPECT_EQ(a->get_NumSent(), static_cast<int64_t>(bytes.size()));
    EXPECT_EQ(b->get_NumReceived(), static_cast<int64_t>(bytes.size()));
}

// RunStream pumps a file into a stream with no sink of its own while the
// application reads what it writes.
TEST(StreamThreads, ReaderOfARunningStream) {
    TempDir dir;
    const std::string file = pattern(2 * 1024 * 1024 + 5, 8);
    ASSERT_TRUE(dir.write("src", file));
    Stream s = newStream();
    s->put_SourceFile(U(dir.file("src")));
    Task run(s->RunStreamAsync());
    ASSERT_TRUE(run);
    EXPECT_TRUE(contains(lastError(*s), "RunStreamAsync"));
    ASSERT_TRUE(run->Run());
    // Before the run starts, a read would take the file itself; the run
    // waits seconds for a reader to make its sink. A loaded machine may
    // start the task late, so the wait begins once it runs.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (run->get_StatusInt() != 4 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    LvByteData first;
    ASSERT_TRUE(s->ReadBytes(first)) << lastError(*s);
    std::string got = bytesOf(first);
    // The run ends while most of its output is still unread; the reader
    // still gets all of it.
    ASSERT_TRUE(run->Wait(20000));
    EXPECT_TRUE(run->get_TaskSuccess()) << utf8(run->resultErrorText());
    EXPECT_TRUE(readToEnd(*s, got)) << lastError(*s);
    EXPECT_EQ(got.size(), file.size());
    ASSERT_TRUE(dir.write("got", got));
    EXPECT_EQ(pythonSha256(dir.file("got")), pythonSha256(dir.file("src")));
}

TEST(StreamThreads, AsyncReadWaitsForAWrite) {
    Stream a = newStream(), b = newStream();
    ASSERT_TRUE(a->SetSinkStream(*b));
    Task read(b->ReadNBytesAsync(6));
    ASSERT_TRUE(read);
    ASSERT_TRUE(read->Run());
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    Task write(a->WriteStringAsync(U("abcdefgh")));
    ASSERT_TRUE(write);
    ASSERT_TRUE(write->Run());
    ASSERT_TRUE(write->Wait(10000));
    EXPECT_TRUE(write->get_TaskSuccess());
    ASSERT_TRUE(read->Wait(10000));
    EXPECT_TRUE(read->get_TaskSuccess());
    LvByteData got;
    ASSERT_TRUE(read->GetResultBytes(got));
    EXPECT_EQ(bytesOf(got), "abcdef");

    // The wrapper of a finished task's stream is the same stream.
    Stream adopted = newStream();
    ASSERT_TRUE(adopted->LoadTaskCaller(*read));
    LvByteData rest;
    ASSERT_TRUE(adopted->ReadBytes(rest));
    EXPECT_EQ(bytesOf(rest), "gh");
}

// A run whose source never ends goes on until its task is cancelled.
TEST(StreamThreads, CancelEndsARun) {
    Stream source = newStream(), s = newStream();
    ASSERT_TRUE(s->SetSourceStream(*source));
    s->put_ReadTimeoutMs(20);
    Stream sink = newStream();
    ASSERT_TRUE(s->SetSinkStream(*sink));
    Task run(s->RunStreamAsync());
    ASSERT_TRUE(run);
    ASSERT_TRUE(run->Run());
    ASSERT_TRUE(writeBytes(*source, "some"));
    // The run is under way once the bytes reached the sink; a loaded
    // machine may start the task late.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (s->get_NumSent() < 4 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(s->get_NumSent(), 4);
    EXPECT_FALSE(run->get_Finished());
    run->Cancel();
    ASSERT_TRUE(run->Wait(10000));
    EXPECT_FALSE(run->get_TaskSuccess());
    // What was pumped before the cancel reached the sink, which is closed.
    std::string got;
    EXPECT_TRUE(readToEnd(*sink, got));
    EXPECT_EQ(got, "some");
}

// Two streams joined both ways at the same moment from two threads.
TEST(StreamThreads, OppositeConnectionsDoNotDeadlock) {
    for (int round = 0; round < 50; ++round) {
        Stream a = newStream(), b = newStream();
        bool joinedA = false;
        std::thread t([&] { joinedA = a->SetSourceStream(*b); });
        const bool joinedB = b->SetSourceStream(*a);
        t.join();
        ASSERT_TRUE(joinedA && joinedB);
        // Each now reads what the other writes.
        ASSERT_TRUE(writeBytes(*b, "to a"));
        ASSERT_TRUE(writeBytes(*a, "to b"));
        LvByteData got;
        ASSERT_TRUE(a->ReadBytes(got));
        EXPECT_EQ(bytesOf(got), "to a");
        ASSERT_TRUE(b->ReadBytes(got));
        EXPECT_EQ(bytesOf(got), "to b");
    }
}
