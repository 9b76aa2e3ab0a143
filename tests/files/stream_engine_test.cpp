// The stream as other components use it: receives of a connection-like
// source into a stream, an output sink that writes into a stream, and the
// stream read as a byte source.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../support/RecordingLog.h"
#include "../support/ToolRunner.h"
#include "core/DataBuffer.h"
#include "core/DataBufferView.h"
#include "files/ClsStream.h"
#include "files/OutputStream.h"
#include "files/ReadUntilMatchSrcStream.h"
#include "platform/OutputDataBuffer.h"
#include "platform/ReadUntilMatchSrc.h"
#include "platform/lvIoParams.h"

using lvtest::RecordingLog;

namespace {

// A connection-like source that hands out its pieces one receive at a time
// and reports the end with the last one. An empty piece is a receive that
// brings nothing; failAfter ends the pieces with a failed receive.
class PieceSource : public ReadUntilMatchSrc {
public:
    PieceSource(std::vector<std::string> pieces, bool failAfter = false, bool hasBuffer = true)
        : m_pieces(std::move(pieces)), m_failAfter(failAfter), m_hasBuffer(hasBuffer) {}

    DataBufferView* rumGetBuffer() override { return m_hasBuffer ? &m_view : nullptr; }
    bool rumReceiveBytes(DataBuffer& into, unsigned, unsigned, bool& endOfStream, _lvIoParams&, LogBase&) override {
        endOfStream = false;
        if (m_next >= m_pieces.size()) {
            endOfStream = !m_failAfter;
            return false;
        }
        const std::string& piece = m_pieces[m_next++];
        into.append(piece.data(), static_cast<uint32_t>(piece.size()));
        endOfStream = m_next == m_pieces.size() && !m_failAfter;
        return true;
    }
    bool rumIsConnected(LogBase&) override { return true; }

    std::string held() {
        return std::string(reinterpret_cast<const char*>(m_view.getViewData()), m_view.getViewSize());
    }

    DataBufferView m_view;

private:
    std::vector<std::string> m_pieces;
    size_t m_next = 0;
    bool m_failAfter;
    bool m_hasBuffer;
};

// A stream whose sink is a file, released at scope end.
struct FileSinkStream {
    explicit FileSinkStream(const std::string& path) : s(ClsStream::createNewCls()) {
        XString p;
        p.setFromUtf8(path.c_str());
        s->put_SinkFile(p);
    }
    ~FileSinkStream() { s->decRefCount(); }
    ClsStream* s;
};

bool hasLine(const RecordingLog& log, const std::string& line) {
    for (const std::string& l : log.lines)
        if (l == line) return true;
    return false;
}

}  // namespace

TEST(StreamReceiveTest, ReceiveNBytesIntoAStream) {
    struct Case {
        const char* name;
        std::vector<std::string> pieces;
        std::string ahead;  // already in the look-ahead buffer
        long long n;
        bool ok;
        std::string written;
        std::string leftAhead;
        const char* error;  // a line the log must hold, or null
    };
    const Case cases[] = {
        {"exact", {"abc", "def"}, "", 6, true, "abcdef", "", nullptr},
        {"surplus stays for the next read", {"abcd", "efgh"}, "", 6, true, "abcdef", "gh", nullptr},
        {"look-ahead covers it", {}, "xyz123", 3, true, "xyz", "123", nullptr},
        {"look-ahead first", {"45"}, "123", 5, true, "12345", "", nullptr},
        {"source ends short", {"abc"}, "", 6, false, "abc", "", nullptr},
        {"nothing arrives", {""}, "", 2, false, "", "", "error: num bytes received = 0"},
        {"zero bytes", {}, "", 0, true, "", "", nullptr},
    };
    for (const Case& c : cases) {
        TempDir dir;
        PieceSource src(c.pieces);
        src.m_view.append(c.ahead.data(), static_cast<uint32_t>(c.ahead.size()));
        FileSinkStream sink(dir.file("out"));
        RecordingLog log;
        _lvIoParams p;
        EXPECT_EQ(rumRcvToStreamN(src, c.n, *sink.s, 65536, 1000, p, log), c.ok) << c.name;
        sink.s->cls_closeSink(log);
        EXPECT_EQ(dir.read("out"), c.written) << c.name;
        EXPECT_EQ(src.held(), c.leftAhead) << c.name;
        if (c.error) {
            EXPECT_TRUE(hasLine(log, c.error)) << c.name;
        }
    }
}

TEST(StreamReceiveTest, ReceiveToTheEndIntoAStream) {
    struct Case {
        const char* name;
        std::vector<std::string> pieces;
        bool failAfter;
        bool ok;
        std::string written;
    };
    const Case cases[] = {
        {"to the end", {"a", "bc", "d"}, false, true, "preabcd"},
        {"a failed receive before the end", {"a"}, true, false, "prea"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        PieceSource src(c.pieces, c.failAfter);
        src.m_view.append("pre", 3);
        FileSinkStream sink(dir.file("out"));
        RecordingLog log;
        _lvIoParams p;
        EXPECT_EQ(rumRcvToStreamToEnd(src, *sink.s, 65536, 1000, p, log), c.ok) << c.name;
        sink.s->cls_closeSink(log);
        EXPECT_EQ(dir.read("out"), c.written) << c.name;
        EXPECT_EQ(src.held(), "") << c.name;
    }

    PieceSource noBuffer({"a"}, false, false);
    FileSinkStream sink("/nonexistent-dir/never");
    RecordingLog log;
    _lvIoParams p;
    EXPECT_FALSE(rumRcvToStreamToEnd(noBuffer, *sink.s, 65536, 1000, p, log));
    EXPECT_TRUE(hasLine(log, "error: No buffer for reading stream to end."));
}

// A write the stream refuses ends both receives, the write of the
// look-ahead bytes included.
TEST(StreamReceiveTest, FailingWritesEndTheTransfer) {
    TempDir dir;
    for (bool toEnd : {false, true}) {
        PieceSource src({"abc"});
        src.m_view.append("ahead", 5);
        FileSinkStream sink(dir.file("out"));
        RecordingLog log;
        sink.s->cls_closeSink(log);
        _lvIoParams p;
        const bool ok = toEnd ? rumRcvToStreamToEnd(src, *sink.s, 65536, 1000, p, log)
                              : rumRcvToStreamN(src, 8, *sink.s, 65536, 1000, p, log);
        EXPECT_FALSE(ok);
        EXPECT_TRUE(hasLine(log, "error: Stream already closed."));
        EXPECT_EQ(sink.s->get_WriteFailReason(), ClsStream::kFailEnded);
    }
}

// A producer writing through an OutputStream into a stream set up as output
// driven: without a sink, its output is what the application reads; with
// one, the output goes to the sink.
TEST(StreamEngineTest, OutputDrivenStream) {
    ClsStream* s = ClsStream::createNewCls();
    ASSERT_TRUE(s);
    RecordingLog log;
    ASSERT_TRUE(s->setupForOutputDriven(true, log));
    EXPECT_FALSE(s->get_EndOfStream());
    {
        OutputStream out(*s);
        _lvIoParams p;
        ASSERT_TRUE(out.writeBytes("produced ", 9, p, log));
        ASSERT_TRUE(out.writeBytes("output", 6, p, log));
    }
    ASSERT_TRUE(s->finalizeOutputDriven(log));
    DataBuffer got;
    ASSERT_TRUE(s->ReadBytes(nullptr, got));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(got.getData2()), got.getSize()), "produced output");
    EXPECT_TRUE(s->get_EndOfStream());
    s->decRefCount();

    TempDir dir;
    FileSinkStream withSink(dir.file("out"));
    ASSERT_TRUE(withSink.s->setupForOutputDriven(true, log));
    {
        OutputStream out(*withSink.s);
        _lvIoParams p;
        ASSERT_TRUE(out.writeBytes("to the file", 11, p, log));
    }
    withSink.s->finalizeOutputDriven(log);
    withSink.s->cls_closeSink(log);
    EXPECT_TRUE(withSink.s->get_EndOfStream());
    EXPECT_EQ(dir.read("out"), "to the file");
}

// A driving component reads a stream chunk by chunk until it ends and
// writes its output into the stream's sink.
TEST(StreamEngineTest, DrivenThroughTheInternalCalls) {
    ClsStream* s = ClsStream::createNewCls();
    ASSERT_TRUE(s);
    RecordingLog log;
    DataBuffer input;
    input.append("first second", 12);
    ASSERT_TRUE(s->SetSourceBytes(input));
    s->put_DefaultChunkSize(5);
    s->m_running = true;
    ASSERT_TRUE(s->cls_checkCreateSrcSnk(log));
    _lvIoParams p;
    std::string seen;
    bool ended = false;
    for (int i = 0; i < 20 && !ended; ++i) {
        DataBuffer chunk;
        ASSERT_TRUE(s->cls_readBytes(chunk, false, 0, ended, p, log));
        EXPECT_LE(chunk.getSize(), 5u);
        seen.append(reinterpret_cast<const char*>(chunk.getData2()), chunk.getSize());
        ASSERT_TRUE(s->cls_writeBytes(chunk.getData2(), chunk.getSize(), p, log));
    }
    EXPECT_TRUE(ended);
    EXPECT_EQ(seen, "first second");
    ASSERT_TRUE(s->cls_closeSink(log));
    // The reader of the running stream gets what went into the sink.
    DataBuffer out;
    ASSERT_TRUE(s->ReadBytes(nullptr, out));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(out.getData2()), out.getSize()), "first second");
    s->m_running = false;
    s->decRefCount();
}

// Read where a byte source is expected, the stream copies out whole.
TEST(StreamEngineTest, StreamAsAByteSource) {
    ClsStream* s = ClsStream::createNewCls();
    ASSERT_TRUE(s);
    DataBuffer input;
    for (int i = 0; i < 100000; ++i) input.appendChar(static_cast<unsigned char>(i * 7));
    ASSERT_TRUE(s->SetSourceBytes(input));
    s->put_DefaultChunkSize(3000);
    DataBuffer copied;
    OutputDataBuffer out(&copied);
    RecordingLog log;
    _lvIoParams p;
    int64_t count = 0;
    ASSERT_TRUE(s->copyToOutput(out, count, p, 0, log));
    EXPECT_EQ(count, 100000);
    EXPECT_TRUE(copied.equals(input));
    s->decRefCount();
}
