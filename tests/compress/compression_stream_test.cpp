// The compression component's stream members through the C interface: a
// stream fed from another thread is compressed into a file that python3's
// zlib and bz2 read, and what they make is decompressed back the same way.
#include <gtest/gtest.h>

#include <string>

#include "lumvek/C_LvCompressionU.h"
#include "lumvek/C_LvStreamU.h"
#include "lumvek/C_LvTaskU.h"
#include "../support/FedStream.h"
#include "../support/ToolRunner.h"
#include "../support/Utf16Text.h"

using lvtest::FedStream;
using lvtest::U16;
using lvtest::utf8;

namespace {

struct Method {
    const char* algorithm;
    const char* pyDecompress;  // reads f, prints nothing; writes out
    const char* pyCompress;
};

const Method kMethods[] = {
    {"deflate", "zlib.decompress(d, -15)", "(lambda c: c.compress(d) + c.flush())(zlib.compressobj(6, 8, -15))"},
    {"zlib", "zlib.decompress(d)", "zlib.compress(d, 9)"},
    {"bz2", "bz2.decompress(d)", "bz2.compress(d, 9)"},
};

// Text-like lines with binary runs, long enough for many stream chunks.
std::string sample(size_t n) {
    std::string s;
    uint32_t x = 12345;
    while (s.size() < n) {
        x = x * 1103515245u + 12345u;
        if ((x >> 28) == 0) {
            for (int i = 0; i < 64; ++i) s += static_cast<char>((x >> (i % 24)) & 0xFF);
        } else {
            s += "line " + std::to_string(x % 9973) + " of the stream sample\n";
        }
    }
    s.resize(n);
    return s;
}

std::string python(const std::string& in, const std::string& out, const std::string& expr) {
    return runPython("import zlib, bz2\nd = open('" + in + "', 'rb').read()\nopen('" + out + "', 'wb').write(" + expr +
                     ")\nprint('ok')");
}

class CompressionStream : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.ok());
        c = LvCompressionU_CreateW();
        ASSERT_TRUE(c);
    }
    void TearDown() override { LvCompressionU_DisposeW(c); }

    // Runs the member on bytes fed from another thread into a sink file.
    bool run(bool compress, const std::string& bytes, const std::string& sinkName) {
        // No stale file from an earlier case: a sink that receives nothing
        // is never opened.
        EXPECT_TRUE(dir.write(sinkName, ""));
        FedStream fed(bytes);
        EXPECT_TRUE(fed.ok());
        LvStreamU_putSinkFileW(fed.get(), U16(dir.file(sinkName)));
        fed.start();
        const bool ok =
            compress ? LvCompressionU_CompressStreamW(c, fed.get()) : LvCompressionU_DecompressStreamW(c, fed.get());
        error = utf8(LvCompressionU_lastErrorTextW(c));
        return ok;
    }

    TempDir dir;
    LvCompressionU* c = nullptr;
    std::string error;
};

}  // namespace

TEST_F(CompressionStream, ToolsReadWhatItCompresses) {
    const std::string data = sample(700 * 1024);
    ASSERT_TRUE(dir.write("plain", data));
    for (const Method& m : kMethods) {
        SCOPED_TRACE(m.algorithm);
        LvCompressionU_putAlgorithmW(c, U16(m.algorithm));
        ASSERT_TRUE(run(true, data, "packed")) << error;
        EXPECT_EQ(python(dir.file("packed"), dir.file("back"), m.pyDecompress), "ok\n");
        EXPECT_TRUE(dir.read("back") == data);
    }
}

TEST_F(CompressionStream, DecompressesWhatToolsMake) {
    const std::string data = sample(500 * 1024);
    ASSERT_TRUE(dir.write("plain", data));
    for (const Method& m : kMethods) {
        SCOPED_TRACE(m.algorithm);
        ASSERT_EQ(python(dir.file("plain"), dir.file("packed"), m.pyCompress), "ok\n");
        LvCompressionU_putAlgorithmW(c, U16(m.algorithm));
        ASSERT_TRUE(run(false, dir.read("packed"), "back")) << error;
        EXPECT_TRUE(dir.read("back") == data);
    }
}

TEST_F(CompressionStream, PpmdRoundTripsAndEmptyStreamsWork) {
    const std::string data = sample(200 * 1024);
    LvCompressionU_putAlgorithmW(c, U16("ppmd"));
    ASSERT_TRUE(run(true, data, "packed")) << error;
    ASSERT_TRUE(run(false, dir.read("packed"), "back")) << error;
    EXPECT_TRUE(dir.read("back") == data);

    // An empty source still makes a whole stream the tool accepts.
    LvCompressionU_putAlgorithmW(c, U16("zlib"));
    ASSERT_TRUE(run(true, "", "empty")) << error;
    EXPECT_EQ(python(dir.file("empty"), dir.file("back"), "zlib.decompress(d)"), "ok\n");
    EXPECT_EQ(dir.read("back"), "");
}

TEST_F(CompressionStream, FailuresAreReported) {
    // A stream cut before its end mark.
    const std::string data = sample(100 * 1024);
    ASSERT_TRUE(dir.write("plain", data));
    for (const char* algorithm : {"zlib", "bz2"}) {
        SCOPED_TRACE(algorithm);
        const std::string expr = std::string(algorithm) == "zlib" ? "zlib.compress(d)" : "bz2.compress(d)";
        ASSERT_EQ(python(dir.file("plain"), dir.file("packed"), expr), "ok\n");
        const std::string packed = dir.read("packed");
        LvCompressionU_putAlgorithmW(c, U16(algorithm));
        EXPECT_FALSE(run(false, packed.substr(0, packed.size() - 9), "back"));
    }
    // LZW has no streaming form.
    LvCompressionU_putAlgorithmW(c, U16("lzw"));
    EXPECT_FALSE(run(true, "abc", "lzw"));

    // A stream is driven once.
    LvCompressionU_putAlgorithmW(c, U16("zlib"));
    FedStream fed("twice");
    ASSERT_TRUE(fed.ok());
    LvStreamU_putSinkFileW(fed.get(), U16(dir.file("once")));
    fed.start();
    ASSERT_TRUE(LvCompressionU_CompressStreamW(c, fed.get())) << utf8(LvCompressionU_lastErrorTextW(c));
    EXPECT_FALSE(LvCompressionU_CompressStreamW(c, fed.get()));
    EXPECT_NE(utf8(LvCompressionU_lastErrorTextW(c)).find("Stream already running."), std::string::npos);
    EXPECT_FALSE(LvCompressionU_CompressStreamW(c, nullptr));
}

// The task form runs on a pool thread, holding the stream.
TEST_F(CompressionStream, AsyncFormRunsOnATask) {
    const std::string data = sample(64 * 1024);
    LvCompressionU_putAlgorithmW(c, U16("deflate"));
    FedStream fed(data);
    ASSERT_TRUE(fed.ok());
    LvStreamU_putSinkFileW(fed.get(), U16(dir.file("packed")));
    LvTaskU* task = LvCompressionU_CompressStreamAsyncW(c, fed.get());
    ASSERT_TRUE(task);
    ASSERT_TRUE(LvTaskU_RunW(task));
    fed.start();
    ASSERT_TRUE(LvTaskU_WaitW(task, 20000));
    EXPECT_TRUE(LvTaskU_getTaskSuccessW(task));
    LvTaskU_DisposeW(task);
    EXPECT_EQ(python(dir.file("packed"), dir.file("back"), "zlib.decompress(d, -15)"), "ok\n");
    EXPECT_TRUE(dir.read("back") == data);
}
