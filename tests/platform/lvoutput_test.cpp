/*
 * Checks what an output does around the actual writing of bytes: counting, checksumming, encoding,
 * progress, abort and failure state. Most tests write through the public calls into a CollectSink,
 * which keeps the bytes and the size of each piece, and then compare these with the counters. The
 * CRLF tests chain a pipe in front of such a sink and feed it input cut at different points.
 * OutputNull and OutputOwner are checked for position handling and for ownership on a move.
 */
#include "platform/lvOutput.h"

#include <gtest/gtest.h>

#include <type_traits>
#include <utility>

#include "StreamTestSupport.h"
#include "platform/OutputPipeCrlf.h"
#include "platform/ProgressMonitor.h"

// A null pointer counts as empty even with a length of 5. Success is reported without reaching the
// sink, and the checksum keeps 1, the Adler-32 of no bytes.
TEST(Output, EmptyWritesChangeNothing) {
    RecordingLog log;
    CollectSink out;
    out.m_computeAdler = true;
    _lvIoParams p;
    EXPECT_TRUE(out.writeBytes(nullptr, 5, p, log));
    EXPECT_TRUE(out.writeBytes("x", 0, p, log));
    EXPECT_TRUE(out.writeString(nullptr, p, log));
    EXPECT_TRUE(out.writeString("", p, log));
    EXPECT_EQ(out.m_writes, 0);
    EXPECT_EQ(out.getByteCount64(), 0u);
    EXPECT_EQ(out.getAdler32(), 1u);
}

// Adler-32 of "abc" is 0x024D0127 (RFC 1950 section 8.2 by hand, and zlib).
TEST(Output, Adler32CoversTheBytesAsTheyReachTheSink) {
    RecordingLog log;
    _lvIoParams p;
    CollectSink plain;
    plain.m_computeAdler = true;
    // Two writes must give the checksum of the joined bytes, so the running value has to carry
    // over from one to the next.
    ASSERT_TRUE(plain.writeString("ab", p, log));
    ASSERT_TRUE(plain.writeString("c", p, log));
    EXPECT_EQ(plain.getAdler32(), 0x024D0127u);
    EXPECT_EQ(plain.getByteCount64(), 3u);

    // "abc" XOR 0x03 is "ba`".
    CollectSink encoded;
    encoded.m_computeAdler = true;
    // The encoder runs before the checksum: the caller passes "ba`", the sink receives "abc", and
    // the Adler value is the one for "abc".
    encoded.setEncoder(new XorTransform(0x03));
    ASSERT_TRUE(encoded.writeString("ba`", p, log));
    EXPECT_EQ(encoded.m_bytes, "abc");
    EXPECT_EQ(encoded.getAdler32(), 0x024D0127u);
}

// Encoded data passes in pieces of at most 2048 bytes, so 5000 bytes arrive as 2048, 2048 and 904.
// The caller's buffer is compared with a second copy to show that it is not encoded in place.
TEST(Output, EncodedWritesGoOutInPiecesAndLeaveTheCallersBytes) {
    RecordingLog log;
    _lvIoParams p;
    CollectSink out;
    out.setEncoder(new XorTransform(0xFF));
    const std::string data = pattern(5000);
    std::string copy = data;
    ASSERT_TRUE(out.writeBytes(copy.data(), 5000, p, log));
    EXPECT_EQ(copy, data);
    EXPECT_EQ(out.m_sizes, (std::vector<unsigned>{2048, 2048, 904}));
    for (size_t i = 0; i < data.size(); ++i) ASSERT_EQ(out.m_bytes[i], static_cast<char>(data[i] ^ 0xFF));
}

TEST(Output, LittleEndianWritersOnEveryHost) {
    RecordingLog log;
    _lvIoParams p;
    CollectSink out;
    ASSERT_TRUE(out.writeLittleEndianUInt32(0x01020304, p, log));
    ASSERT_TRUE(out.writeLittleEndianUInt16(0xA1B2, p, log));
    ASSERT_TRUE(out.writeLittleEndianInt64(-2, p, log));
    // Only the low byte of the argument is written, so 0x141 comes out as 0x41. In all, 4 + 2 + 8
    // + 1 gives 15 bytes.
    ASSERT_TRUE(out.putChar(0x141, p, log));
    EXPECT_EQ(out.m_bytes, std::string("\x04\x03\x02\x01\xB2\xA1\xFE\xFF\xFF\xFF\xFF\xFF\xFF\xFF\x41", 15));
    EXPECT_EQ(out.getByteCount64(), 15u);
}

// The sink is set to fail its first write. A later write may succeed and return true, but
// writeFailed stays set, so a caller can check once at the end of a sequence.
TEST(Output, FailedWritesAreLoggedAndSticky) {
    RecordingLog log;
    _lvIoParams p;
    CollectSink out;
    out.m_failAt = 1;
    EXPECT_FALSE(out.writeString("abc", p, log));
    EXPECT_TRUE(log.hasError("Failed to write bytes."));
    EXPECT_TRUE(out.writeFailed());
    EXPECT_TRUE(out.writeString("def", p, log));
    EXPECT_TRUE(out.writeFailed());
    // Two writes of three bytes each leave a count of 3, not 6, so just one of them was counted.
    EXPECT_EQ(out.getByteCount64(), 3u);
}

TEST(Output, ProgressAndAbort) {
    RecordingLog log;
    CountingEvent ev;
    ev.m_abortAtPercent = 50;
    ProgressMonitor pm(&ev, 0, 100, 100);
    CollectSink out;
    out.m_consumeProgress = true;
    const std::string data = pattern(100);
    ASSERT_TRUE(out.writeBytesPM(data.data(), 25, &pm, log));
    // The first 25 of 100 bytes stay below the abort mark. These 25 reach 50 percent, where the
    // event asks to stop, so the call fails although its bytes have gone out.
    EXPECT_FALSE(out.writeBytesPM(data.data(), 25, &pm, log));
    EXPECT_TRUE(log.hasError("Output aborted by application callback."));
    EXPECT_EQ(out.m_bytes.size(), 50u) << "the piece was written before the abort";
    EXPECT_TRUE(out.writeFailed());
}

TEST(Output, RateAndPercentResults) {
    RecordingLog log;
    CollectSink out;
    uint64_t bytes = 99;
    // Starting from 99 makes the reset to 0 by rtPerfMonBegin visible.
    uint32_t rate = 99, percent = 99;
    out.m_bytesOut = &bytes;
    out.m_rateOut = &rate;
    out.m_percentOut = &percent;
    out.m_expectedTotal = 40000000;
    out.rtPerfMonBegin(nullptr, log);
    EXPECT_EQ(bytes, 0u);
    EXPECT_EQ(rate, 0u);
    // This must follow rtPerfMonBegin, which sets the start tick. With at least 1000 ms elapsed,
    // 1,000,000 bytes cannot give a rate above 1,000,000 per second, and that is the upper bound
    // below.
    out.m_rateStartTick -= 1000;  // as if the transfer began a second ago
    const std::string data = pattern(10000);
    _lvIoParams p;
    for (int i = 0; i < 100; ++i) ASSERT_TRUE(out.writeBytes(data.data(), 10000, p, log));
    EXPECT_EQ(bytes, 1000000u);
    EXPECT_GT(rate, 0u);
    EXPECT_LE(rate, 1000000u);
    // 1,000,000 of the expected 40,000,000 bytes is 2.5 percent, and the result is cut down to 2,
    // not rounded up.
    EXPECT_EQ(percent, 2u);
    out.rtPerfMonEnd(nullptr, log);
}

// Position and total are separate values: seeking and resetting move ftell64 from 5 to 2 and then
// to 0, while the byte count keeps the 5 that were written.
TEST(OutputNull, CountsAndDiscards) {
    RecordingLog log;
    OutputNull out;
    _lvIoParams p;
    ASSERT_TRUE(out.writeString("12345", p, log));
    EXPECT_EQ(out.ftell64(), 5);
    EXPECT_TRUE(out.fseekAbsolute64(2, log));
    EXPECT_EQ(out.ftell64(), 2);
    EXPECT_TRUE(out.resetOutput(log));
    EXPECT_EQ(out.ftell64(), 0);
    EXPECT_EQ(out.getByteCount64(), 5u);
}

// Moves hand the sink over and leave the source empty; a move onto an owner
// deletes what it held (the sanitizer build catches a leak or a double
// delete).
TEST(OutputOwner, MovesTheSinkItOwns) {
    static_assert(!std::is_copy_constructible<OutputOwner>::value && !std::is_copy_assignable<OutputOwner>::value,
                  "one owner only");
    _lvOutput* sink = new OutputNull();
    OutputOwner owner(sink);
    OutputOwner moved(std::move(owner));
    EXPECT_EQ(owner.m_output, nullptr);
    EXPECT_EQ(moved.m_output, sink);
    OutputOwner other(new OutputNull());
    other = std::move(moved);
    EXPECT_EQ(other.m_output, sink);
    EXPECT_EQ(moved.m_output, nullptr);
}

struct CrlfCase {
    int mode;
    const char* expected;
};

// Every split of the input into two writes converts the same.
TEST(OutputPipeCrlf, ConvertsLineEndingsAcrossWrites) {
    const std::string input = "a\nb\r\nc\rd";
    const CrlfCase cases[] = {
        {OutputPipeCrlf::kToCrlf, "a\r\nb\r\nc\r\nd"},
        {OutputPipeCrlf::kToLf, "a\nb\nc\nd"},
        {OutputPipeCrlf::kToCr, "a\rb\rc\rd"},
        {OutputPipeCrlf::kPassThrough, "a\nb\r\nc\rd"},
    };
    RecordingLog log;
    _lvIoParams p;
    for (const CrlfCase& c : cases) {
        // Both end points are included, so an empty first or second write is covered too. At split
        // 4 the first write ends in CR and the second begins with LF; the pipe must remember the
        // CR, or kToLf would produce two line ends for one.
        for (size_t split = 0; split <= input.size(); ++split) {
            CollectSink next;
            next.m_computeAdler = true;
            // The pipe carries state from one write to the next, so each split starts with a new
            // one.
            OutputPipeCrlf pipe;
            pipe.m_next = &next;
            pipe.m_lineEndMode = c.mode;
            ASSERT_TRUE(pipe.writeBytes(input.data(), static_cast<unsigned>(split), p, log));
            ASSERT_TRUE(pipe.writeBytes(input.data() + split, static_cast<unsigned>(input.size() - split), p, log));
            EXPECT_EQ(next.m_bytes, c.expected) << "mode " << c.mode << " split " << split;
            EXPECT_EQ(next.getAdler32(), 1u) << "the next sink's own steps do not run";
        }
    }
}

// Each line feed doubles in size, so 10,000 bytes become 20,000. They must reach the next sink in
// more than one piece, with none lost where the pieces meet.
TEST(OutputPipeCrlf, LongRunsOfLineFeedsAndNoNextSink) {
    RecordingLog log;
    _lvIoParams p;
    CollectSink next;
    OutputPipeCrlf pipe;
    pipe.m_next = &next;
    const std::string lfs(10000, '\n');
    ASSERT_TRUE(pipe.writeBytes(lfs.data(), 10000, p, log));
    std::string expected;
    for (int i = 0; i < 10000; ++i) expected += "\r\n";
    EXPECT_EQ(next.m_bytes, expected);
    EXPECT_GT(next.m_sizes.size(), 1u);

    // A pipe without a next sink has nowhere to put the bytes and reports failure.
    OutputPipeCrlf orphan;
    EXPECT_FALSE(orphan.writeBytes("a", 1, p, log));
}
