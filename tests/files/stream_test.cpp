// The stream component through its public wrapper: file sources and sinks,
// byte sources, connected streams, reads by count and by match, closing,
// time-outs, resets and the failure reasons.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "StreamTestSupport.h"

using namespace streamtest;

namespace {

// One read of the stream's bytes; fails the test when the read fails.
std::string readOnce(LvStreamU& s) {
    LvByteData b;
    EXPECT_TRUE(s.ReadBytes(b)) << lastError(s);
    return bytesOf(b);
}

}  // namespace

TEST(StreamTest, FileSourceReadsOneChunkAtATime) {
    TempDir dir;
    ASSERT_TRUE(dir.write("ten", "0123456789"));
    Stream s = newStream();
    s->put_SourceFile(U(dir.file("ten")));
    s->put_DefaultChunkSize(4);
    EXPECT_EQ(s->get_Length(), 10);
    EXPECT_EQ(readOnce(*s), "0123");
    EXPECT_FALSE(s->get_EndOfStream());
    EXPECT_EQ(readOnce(*s), "4567");
    EXPECT_EQ(s->get_Length(), 2);
    EXPECT_EQ(readOnce(*s), "89");
    // The end is known before the last chunk is read.
    EXPECT_TRUE(s->get_EndOfStream());
    EXPECT_EQ(readOnce(*s), "");
    EXPECT_EQ(s->get_NumReceived(), 10);
}

TEST(StreamTest, FileSourcePartsSelectOneStretch) {
    TempDir dir;
    const std::string file = pattern(2500, 5);
    ASSERT_TRUE(dir.write("f", file));
    struct Case {
        int part, partSize;
        int64_t length;
        std::string expected;
    };
    const Case cases[] = {
        {2, 1000, 500, file.substr(2000)},
        {3, 1000, 0, ""},
        {2, 0, 2500, file},
        {0, 1000, 1000, file.substr(0, 1000)},
        {1, 1000, 1000, file.substr(1000, 1000)},
    };
    for (const Case& c : cases) {
        Stream s = newStream();
        s->put_SourceFile(U(dir.file("f")));
        s->put_SourceFilePart(c.part);
        s->put_SourceFilePartSize(c.partSize);
        EXPECT_EQ(s->get_Length(), c.length) << c.part << "/" << c.partSize;
        std::string got;
        EXPECT_TRUE(readToEnd(*s, got)) << lastError(*s);
        EXPECT_TRUE(got == c.expected) << c.part << "/" << c.partSize << " got " << got.size();
    }
}

TEST(StreamTest, EmptyOrMissingFileSource) {
    TempDir dir;
    ASSERT_TRUE(dir.write("empty", ""));
    Stream s = newStream();
    s->put_SourceFile(U(dir.file("empty")));
    LvByteData b;
    EXPECT_TRUE(s->ReadBytes(b));
    EXPECT_EQ(b.getSize(), 0u);
    EXPECT_TRUE(s->get_EndOfStream());
    EXPECT_EQ(s->get_ReadFailReason(), 3);

    Stream missing = newStream();
    missing->put_SourceFile(U(dir.file("nothing-here")));
    EXPECT_FALSE(missing->ReadBytes(b));
    EXPECT_EQ(missing->get_ReadFailReason(), 4);
    EXPECT_FALSE(missing->get_LastMethodSuccess());
}

// A file pumped into a file by RunStream, compared by hashlib; a second run
// writes nothing, and Reset makes the stream usable again.
TEST(StreamTest, RunStreamCopiesAFile) {
    TempDir dir;
    const std::string big = pattern(3 * 1024 * 1024 + 77, 9);
    ASSERT_TRUE(dir.write("src", big));
    Stream s = newStream();
    s->put_SourceFile(U(dir.file("src")));
    s->put_SinkFile(U(dir.file("dst")));
    ASSERT_TRUE(s->RunStream()) << lastError(*s);
    EXPECT_EQ(pythonSha256(dir.file("dst")), pythonSha256(dir.file("src")));
    EXPECT_EQ(s->get_NumSent(), static_cast<int64_t>(big.size()));
    EXPECT_TRUE(contains(lastError(*s), "RunStream"));

    EXPECT_TRUE(s->RunStream());
    EXPECT_EQ(s->get_NumSent(), static_cast<int64_t>(big.size()));

    s->Reset();
    EXPECT_EQ(s->get_NumSent(), 0);
    EXPECT_EQ(s->get_NumReceived(), 0);
    s->put_SinkFile(U(dir.file("again")));
    ASSERT_TRUE(s->RunStream()) << lastError(*s);
    EXPECT_EQ(pythonSha256(dir.file("again")), pythonSha256(dir.file("src")));
}

TEST(StreamTest, SinkFileReplacesOrAppends) {
    for (bool append : {false, true}) {
        TempDir dir;
        ASSERT_TRUE(dir.write("out", "old;"));
        Stream s = newStream();
        s->put_SinkFile(U(dir.file("out")));
        s->put_SinkFileAppend(append);
        ASSERT_TRUE(writeBytes(*s, "new")) << lastError(*s);
        ASSERT_TRUE(writeBytes(*s, "er"));
        ASSERT_TRUE(s->WriteClose());
        EXPECT_EQ(dir.read("out"), append ? "old;newer" : "newer");
        // Once closed the sink refuses further writes.
        EXPECT_FALSE(writeBytes(*s, "x"));
        EXPECT_EQ(s->get_WriteFailReason(), 3);
        EXPECT_TRUE(contains(lastError(*s), "Stream already closed."));
        EXPECT_TRUE(s->get_IsWriteClosed());
    }
}

TEST(StreamTest, SourceBytesThenEnd) {
    Stream s = newStream();
    ASSERT_TRUE(setSourceBytes(*s, "hello"));
    EXPECT_TRUE(s->get_DataAvailable());
    EXPECT_EQ(readOnce(*s), "hello");
    EXPECT_TRUE(s->get_EndOfStream());
    EXPECT_EQ(readOnce(*s), "");
}

// Reads by count and up to a match keep what they do not return for the
// next read, in the order it arrived.
TEST(StreamTest, CountAndMatchReads) {
    Stream s = newStream();
    ASSERT_TRUE(setSourceBytes(*s, "12345"));
    LvByteData b;
    ASSERT_TRUE(s->ReadNBytes(3, b));
    EXPECT_EQ(bytesOf(b), "123");
    EXPECT_EQ(readOnce(*s), "45");

    Stream shortSource = newStream();
    ASSERT_TRUE(setSourceBytes(*shortSource, "abcd"));
    LvByteData partial;
    EXPECT_FALSE(shortSource->ReadNBytes(10, partial));
    EXPECT_EQ(bytesOf(partial), "abcd");

    Stream zero = newStream();
    ASSERT_TRUE(setSourceBytes(*zero, "z"));
    EXPECT_TRUE(zero->ReadNBytes(0, b));
    EXPECT_EQ(b.getSize(), 0u);

    Stream lines = newStream();
    ASSERT_TRUE(setSourceBytes(*lines, "a\r\nb"));
    LvString line;
    ASSERT_TRUE(lines->ReadToCRLF(line)) << lastError(*lines);
    EXPECT_EQ(std::string(line.getUtf8()), "a\r\n");
    ASSERT_TRUE(lines->ReadToCRLF(line)) << lastError(*lines);
    EXPECT_EQ(std::string(line.getUtf8()), "b");
    EXPECT_FALSE(lines->ReadToCRLF(line));

    Stream m = newStream();
    ASSERT_TRUE(setSourceBytes(*m, "key=value;next=1;"));
    LvString part;
    EXPECT_FALSE(m->ReadUntilMatch(U(""), part));
    EXPECT_TRUE(contains(lastError(*m), "Match string is zero length."));
    ASSERT_TRUE(m->ReadUntilMatch(U("e;"), part));
    EXPECT_EQ(std::string(part.getUtf8()), "key=value;");
    ASSERT_TRUE(m->ReadUntilMatch(U(";"), part));
    EXPECT_EQ(std::string(part.getUtf8()), "next=1;");
    EXPECT_TRUE(m->get_EndOfStream());
}

// The match is looked for in the bytes of StringCharset.
TEST(StreamTest, MatchInAnotherCharset) {
    Stream s = newStream();
    s->put_StringCharset(U("utf-16le"));
    const std::string bytes = std::string("x\0=\0y\0;\0z\0", 10);
    ASSERT_TRUE(setSourceBytes(*s, bytes));
    LvString part;
    ASSERT_TRUE(s->ReadUntilMatch(U(";"), part)) << lastError(*s);
    EXPECT_EQ(std::string(part.getUtf8()), "x=y;");
    ASSERT_TRUE(s->ReadString(part));
    EXPECT_EQ(std::string(part.getUtf8()), "z");

    // U+3B41 U+4E00 hold the bytes of ";" at an odd offset: not a match.
    Stream odd = newStream();
    odd->put_StringCharset(U("utf-16le"));
    ASSERT_TRUE(setSourceBytes(*odd, std::string("\x41\x3B\x00\x4E;\0z\0", 8)));
    ASSERT_TRUE(odd->ReadUntilMatch(U(";"), part)) << lastError(*odd);
    EXPECT_EQ(std::string(part.getUtf8()), "\xE3\xAD\x81\xE4\xB8\x80;");
    ASSERT_TRUE(odd->ReadString(part));
    EXPECT_EQ(std::string(part.getUtf8()), "z");
}

TEST(StreamTest, ResetClearsHeldBytesAndCounters) {
    Stream s = newStream();
    ASSERT_TRUE(setSourceBytes(*s, "abcdef"));
    LvByteData b;
    ASSERT_TRUE(s->ReadNBytes(2, b));
    s->put_ReadTimeoutMs(50);
    s->Reset();
    EXPECT_TRUE(s->get_LastMethodSuccess());
    EXPECT_EQ(s->get_NumReceived(), 0);
    EXPECT_EQ(s->get_NumSent(), 0);
    EXPECT_FALSE(s->get_EndOfStream());
    EXPECT_EQ(s->get_ReadTimeoutMs(), 50);
    // The held-back bytes are gone with the source.
    ASSERT_TRUE(setSourceBytes(*s, "new"));
    EXPECT_EQ(readOnce(*s), "new");
}

TEST(StreamTest, WriteByteWritesTheLowBits) {
    Stream a = newStream(), b = newStream();
    ASSERT_TRUE(a->SetSinkStream(*b));
    ASSERT_TRUE(a->WriteByte(0x141));
    ASSERT_TRUE(a->WriteClose());
    std::string got;
    ASSERT_TRUE(readToEnd(*b, got));
    EXPECT_EQ(got, "A");
}

// Waits that find nothing: a read with no source at all, a read of an empty
// connected source that must not wait, one that times out, and a write with
// no sink at all.
TEST(StreamTest, WaitsThatFindNothing) {
    Stream noSource = newStream();
    noSource->put_ReadTimeoutMs(100);
    auto start = std::chrono::steady_clock::now();
    LvByteData b;
    EXPECT_FALSE(noSource->ReadBytes(b));
    EXPECT_GE(msSince(start), 240);
    EXPECT_EQ(noSource->get_ReadFailReason(), 5);
    EXPECT_TRUE(contains(lastError(*noSource), "No stream source."));

    Stream a = newStream(), b2 = newStream();
    ASSERT_TRUE(b2->SetSourceStream(*a));
    b2->put_ReadTimeoutMs(0);
    start = std::chrono::steady_clock::now();
    EXPECT_FALSE(b2->ReadBytes(b));
    EXPECT_LT(msSince(start), 2000);
    EXPECT_EQ(b2->get_ReadFailReason(), 1);

    b2->put_ReadTimeoutMs(200);
    start = std::chrono::steady_clock::now();
    EXPECT_FALSE(b2->ReadBytes(b));
    EXPECT_GE(msSince(start), 190);
    EXPECT_EQ(b2->get_ReadFailReason(), 1);
    // A timed-out stream is still usable.
    ASSERT_TRUE(writeBytes(*a, "later"));
    EXPECT_EQ(readOnce(*b2), "later");
    EXPECT_EQ(b2->get_Length(), -1);

    Stream noSink = newStream();
    start = std::chrono::steady_clock::now();
    EXPECT_FALSE(writeBytes(*noSink, "x"));
    EXPECT_GE(msSince(start), 4500);
    EXPECT_EQ(noSink->get_WriteFailReason(), 4);
    EXPECT_TRUE(contains(lastError(*noSink), "No stream sink."));
}

TEST(StreamTest, LengthProperty) {
    Stream s = newStream();
    EXPECT_EQ(s->get_Length(), -1);
    s->put_Length(5000000000LL);
    EXPECT_EQ(s->get_Length(), 5000000000LL);
    EXPECT_EQ(s->get_Length32(), 0);
    s->put_Length32(-7);
    EXPECT_EQ(s->get_Length(), -1);
    s->put_Length32(42);
    EXPECT_EQ(s->get_Length(), 42);
    EXPECT_EQ(s->get_Length32(), 42);
}
