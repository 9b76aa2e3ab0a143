// The file-backed sources and sinks, in a temporary directory.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <memory>
#include <unistd.h>

#include "../support/ToolRunner.h"
#include "StreamTestSupport.h"
#include "core/XString.h"
#include "platform/LumvekFileTime.h"
#include "platform/OutputDataBuffer.h"
#include "platform/OutputFile.h"
#include "platform/lvFileDataSource.h"

// Follows one source object through closed, open, copied to the end, and closed again by a failed
// open. The CRC is gathered while the data passes through the copy, so m_computeCrc has to be set
// before copyToOutputPM() runs.
TEST(FileDataSource, OpensReadsAndReportsWhyItFailed) {
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    RecordingLog log;
    const std::string data = pattern(150000);
    ASSERT_TRUE(dir.write("f.bin", data));

    _lvFileDataSource src;
    EXPECT_TRUE(src.endOfStream()) << "a closed source is at its end";
    EXPECT_EQ(src.getFileSize64(nullptr), -1);
    ASSERT_TRUE(src.openDataSourceFileUtf8(dir.file("f.bin").c_str(), log));
    EXPECT_EQ(src.getFileSize64(&log), 150000);
    src.m_computeCrc = true;
    CollectSink out;
    int64_t copied = 0;
    ASSERT_TRUE(src.copyToOutputPM(out, copied, nullptr, log));
    EXPECT_EQ(out.m_bytes, data);
    // Python's zlib works out the same checksum on its own. It prints a decimal number and a
    // newline, which is why a newline is added to the value compared.
    const ToolResult crc = runTool(
        "/usr/bin/python3 -c \"import zlib,sys;print(zlib.crc32(open(sys.argv[1],'rb')"
        ".read()))\" " +
        dir.file("f.bin"));
    ASSERT_EQ(crc.status, 0);
    EXPECT_EQ(std::to_string(src.getFinalCrc()) + "\n", crc.out);

    // The source was still open on the first file. A failed open does not leave it there: it ends
    // up closed and at its end, with m_notFound telling why.
    EXPECT_FALSE(src.openDataSourceFileUtf8(dir.file("missing").c_str(), log));
    EXPECT_TRUE(src.m_notFound);
    EXPECT_TRUE(log.hasError("Failed to open file data source."));
    EXPECT_TRUE(src.endOfStream());
}

// Traces one position through the ten digits: read 4 to stand at 4, skip 2 to 6, go back 5 to 1,
// read "12" to 3, discard 3 to 6, then read "6789" to the end.
TEST(FileDataSource, SeeksDiscardsAndRewinds) {
    TempDir dir;
    RecordingLog log;
    ASSERT_TRUE(dir.write("f", "0123456789"));
    _lvFileDataSource src;
    ASSERT_TRUE(src.openDataSourceFileUtf8(dir.file("f").c_str(), log));
    _lvIoParams p;
    char buf[4];
    EXPECT_EQ(src.readBytes(buf, 4, p, 0, log), 4u);
    ASSERT_TRUE(src.fseekRelative64(2, log));
    EXPECT_EQ(src._getCurIdx64(), 6);
    ASSERT_TRUE(src.fseekRelative64(-5, log)) << "backwards reopens the file";
    EXPECT_EQ(src._getCurIdx64(), 1);
    EXPECT_EQ(src.readBytes(buf, 2, p, 0, log), 2u);
    EXPECT_EQ(std::string(buf, 2), "12");
    ASSERT_TRUE(src.discard64(3, p, log));
    EXPECT_EQ(src.readBytes(buf, 4, p, 0, log), 4u);
    EXPECT_EQ(std::string(buf, 4), "6789");
    // The last read took exactly the bytes that were left. The end is checked after a further read
    // that returns 0.
    EXPECT_EQ(src.readBytes(buf, 4, p, 0, log), 0u);
    EXPECT_TRUE(src.endOfStream());
    // Rewinding puts the source back at the first byte and clears the end state, so the next read
    // gives "0" again.
    src.rewindDataSource();
    EXPECT_FALSE(src.endOfStream());
    DataBuffer db;
    bool end = false;
    ASSERT_TRUE(src._readSourceDb(db, end, p, 0, 0, log));
    EXPECT_EQ(text(db), "0") << "a maximum of 0 reads one byte";
    src.closeFileDataSource();
    // A closed source cannot be moved, and the attempt is logged instead of reopening the file.
    EXPECT_FALSE(src.fseekRelative64(1, log));
    EXPECT_TRUE(log.hasError("Cannot fseek relative, file already closed."));
}

// The marker scan: at the start, across the 20,000-byte reads, and not in a
// file too short for one.
TEST(FileDataSource, ScanForLongFindsMarkersAcrossReads) {
    TempDir dir;
    RecordingLog log;
    const std::string marker("\x50\x4B\x03\x04", 4);
    struct Case {
        size_t at;
        size_t size;
    };
    // With reads of 20,000 bytes, a marker at 19998 has two bytes in the first read and two in the
    // second. At 19997 it is split three and one, and its last byte is also the last of the file.
    // At 45000 it ends a file that takes three reads.
    for (const Case c : {Case{0, 100}, Case{19998, 50000}, Case{19997, 20001}, Case{45000, 45004}}) {
        std::string data(c.size, 'x');
        data.replace(c.at, 4, marker);
        ASSERT_TRUE(dir.write("m", data));
        _lvFileDataSource src;
        ASSERT_TRUE(src.openDataSourceFileUtf8(dir.file("m").c_str(), log));
        // The number holds the marker in little-endian order: its lowest byte, 0x50, comes first
        // in the file. A hit leaves the position just after the marker, so for a marker at 19998
        // it is 20002.
        ASSERT_TRUE(src.scanForLong(0x04034B50, log)) << c.at;
        EXPECT_EQ(src._getCurIdx64(), static_cast<int64_t>(c.at + 4));
    }
    ASSERT_TRUE(dir.write("short", "\x50\x4B\x03"));
    _lvFileDataSource src;
    ASSERT_TRUE(src.openDataSourceFileUtf8(dir.file("short").c_str(), log));
    EXPECT_FALSE(src.scanForLong(0x04034B50, log));
    // Three of the four marker bytes close the file, so the scan has a partial match in hand when
    // the data runs out and must give up.
    ASSERT_TRUE(dir.write("tail", std::string(30000, 'y') + "\x50\x4B\x03"));
    ASSERT_TRUE(src.openDataSourceFileUtf8(dir.file("tail").c_str(), log));
    EXPECT_FALSE(src.scanForLong(0x04034B50, log));
}

TEST(FileDataSource, ModeAndTimes) {
    TempDir dir;
    RecordingLog log;
    ASSERT_TRUE(dir.write("f", "x"));
    ASSERT_EQ(chmod(dir.file("f").c_str(), 0640), 0);
    _lvFileDataSource src;
    unsigned mode = 0;
    // A closed source still succeeds with the default 0644, unlike LumvekHandle::getUnixMode(),
    // which returns false with the same value.
    EXPECT_TRUE(src.getUnixModePerms(mode, log));
    EXPECT_EQ(mode, 0644u);
    ASSERT_TRUE(src.openDataSourceFileUtf8(dir.file("f").c_str(), log));
    EXPECT_TRUE(src.getUnixModePerms(mode, log));
    EXPECT_EQ(mode & 0777, 0640u);
}

// Each block ends by destroying its OutputFile, which closes the file before dir.read() looks at
// it. The three ways of opening in turn replace the old content, add "+end" and add "+app".
TEST(OutputFile, ModesCreateReplaceAndAppend) {
    TempDir dir;
    RecordingLog log;
    _lvIoParams p;
    const std::string path = dir.file("out.txt");
    ASSERT_TRUE(dir.write("out.txt", "old content"));
    {
        bool ok = false;
        // Starts at -1 so that success has to store the 0.
        int code = -1;
        OutputFile f(path.c_str(), OutputFile::kCreateNew, ok, code, log);
        ASSERT_TRUE(ok);
        EXPECT_EQ(code, 0);
        ASSERT_TRUE(f.writeString("new", p, log));
    }
    EXPECT_EQ(dir.read("out.txt"), "new");
    {
        bool ok = false;
        int code = 0;
        OutputFile f(path.c_str(), OutputFile::kOpenAtEnd, ok, code, log);
        ASSERT_TRUE(ok);
        ASSERT_TRUE(f.writeString("+end", p, log));
    }
    {
        std::unique_ptr<OutputFile> f(OutputFile::openForAppendUtf8(path.c_str(), log));
        ASSERT_TRUE(f);
        ASSERT_TRUE(f->writeString("+app", p, log));
    }
    EXPECT_EQ(dir.read("out.txt"), "new+end+app");
    {
        int code = 0;
        std::unique_ptr<OutputFile> f(OutputFile::openForWriteUtf8(path.c_str(), false, code, log));
        ASSERT_TRUE(f);
        ASSERT_TRUE(f->writeString("w", p, log));
        // A size of 1 shows that opening for writing dropped the 11 bytes "new+end+app" before "w"
        // went in.
        EXPECT_EQ(f->fileSizeViaHandle64(&log), 1);
        ASSERT_TRUE(f->truncate(0, log));
    }
    EXPECT_EQ(dir.read("out.txt"), "");

    int code = 0;
    bool ok = true;
    // A constructor cannot return a failure, so the object exists even though no file was opened,
    // and the caller has to look at ok. The factory function below returns null instead.
    OutputFile bad(dir.file("no/such/dir/f").c_str(), OutputFile::kCreateNew, ok, code, log);
    EXPECT_FALSE(ok);
    EXPECT_EQ(code, 2);
    EXPECT_EQ(OutputFile::createFileUtf8(dir.file("no/such/f").c_str(), log), nullptr);
}

TEST(OutputFile, ResetOnlyAfterWritesAndTimesOnlyWhenClosed) {
    TempDir dir;
    RecordingLog log;
    _lvIoParams p;
    ASSERT_TRUE(dir.write("e.txt", "existing"));
    {
        std::unique_ptr<OutputFile> f(OutputFile::openExistingUtf8(dir.file("e.txt").c_str(), log));
        ASSERT_TRUE(f);
        // The reset succeeds without touching the file, because this object has written nothing to
        // it. Once something is written, as with "first" below, a reset empties the file.
        ASSERT_TRUE(f->resetOutput(log));
    }
    EXPECT_EQ(dir.read("e.txt"), "existing") << "nothing written: the file is left alone";

    std::unique_ptr<OutputFile> f(OutputFile::createFileUtf8(dir.file("t.txt").c_str(), log));
    ASSERT_TRUE(f);
    ASSERT_TRUE(f->writeString("first", p, log));
    ASSERT_TRUE(f->resetOutput(log));
    ASSERT_TRUE(f->writeString("second", p, log));
    LumvekFileTime t;
    // The times can be set only after the file is closed. The refusal logs the path as well as the
    // reason.
    EXPECT_FALSE(f->setFileTimeUtc(t, &log));
    EXPECT_TRUE(log.hasError("Cannot set file time because file is open. (1)"));
    EXPECT_EQ(log.valueOf("localFilePath"), dir.file("t.txt"));
    f->closeHandle();
    EXPECT_EQ(dir.read("t.txt"), "second");
    // An object made without a path is closed but has no file to date, so it is refused for a
    // second reason with its own message.
    OutputFile pathless;
    EXPECT_FALSE(pathless.setFileTimeUtc_3(t, t, t, &log));
    EXPECT_TRUE(log.hasError("Cannot set file time because output file path is empty. (2)"));
}

// A dangling link at the target is replaced, not written through.
TEST(OutputFile, ReplacesALinkInsteadOfWritingThroughIt) {
    TempDir dir;
    RecordingLog log;
    _lvIoParams p;
    ASSERT_EQ(symlink(dir.file("elsewhere").c_str(), dir.file("link").c_str()), 0);
    std::unique_ptr<OutputFile> f(OutputFile::createFileUtf8(dir.file("link").c_str(), log));
    ASSERT_TRUE(f);
    ASSERT_TRUE(f->writeString("data", p, log));
    f->closeHandle();
    // Nothing may appear under the link's old target. Reading "link" then gives the data, which
    // lies in a new file of that name.
    EXPECT_EQ(access(dir.file("elsewhere").c_str(), F_OK), -1);
    EXPECT_EQ(dir.read("link"), "data");
}

TEST(OutputDataBuffer, AppendsOverwritesAndPads) {
    RecordingLog log;
    _lvIoParams p;
    DataBuffer db;
    db.append("0123456789", 10);
    // Writing starts at the end of what the target already holds, so "ab" goes after the ten
    // digits. The buffer is the caller's and is changed directly.
    OutputDataBuffer out(&db);
    ASSERT_TRUE(out.writeString("ab", p, log));
    EXPECT_EQ(text(db), "0123456789ab");
    ASSERT_TRUE(out.fseekAbsolute64(4, log));
    ASSERT_TRUE(out.writeString("XY", p, log));
    EXPECT_EQ(text(db), "0123XY6789ab");
    EXPECT_EQ(out.ftell64(), 6);
    // Seeking past the end is allowed. The buffer holds 12 bytes, so the next write fills
    // positions 12 to 19 with eight zero bytes, puts "Z" at 20 and makes the size 21.
    ASSERT_TRUE(out.fseekAbsolute64(20, log));
    ASSERT_TRUE(out.writeString("Z", p, log));
    // The length is given because the text holds zero bytes and would otherwise end at the first
    // of them.
    EXPECT_EQ(text(db), std::string("0123XY6789ab\0\0\0\0\0\0\0\0Z", 21));
    ASSERT_TRUE(out.fseekAbsolute64(20, log));
    ASSERT_TRUE(out.writeString("pq", p, log));
    EXPECT_EQ(text(db).substr(19), std::string("\0pq", 3)) << "an overwrite may run past the end";
    // Positions of 2^32 and above are refused, as are negative ones.
    EXPECT_FALSE(out.fseekAbsolute64(int64_t(1) << 32, log));
    EXPECT_FALSE(out.fseekAbsolute64(-1, log));
    ASSERT_TRUE(out.resetOutput(log));
    EXPECT_EQ(db.getSize(), 0u);
}

TEST(OutputDataBuffer, WithoutATargetEveryWriteFails) {
    RecordingLog log;
    _lvIoParams p;
    OutputDataBuffer out;
    EXPECT_FALSE(out.writeString("x", p, log));
    EXPECT_FALSE(out.seekToEnd(log));
    EXPECT_EQ(out.ftell64(), 0);
    DataBuffer into;
    EXPECT_FALSE(out.getDataAlreadyWritten(into));
}

TEST(OutputDataBuffer, ReroutesToAFilePastTheLimit) {
    TempDir dir;
    RecordingLog log;
    _lvIoParams p;
    DataBuffer db;
    OutputDataBuffer out(&db);
    out.setReroute(100, dir.file("spill.bin").c_str());
    const std::string data = pattern(200);
    ASSERT_TRUE(out.writeBytes(data.data(), 92, p, log));
    EXPECT_FALSE(out.wasRerouted()) << "92 + 8 is not past 100";
    // One more byte makes 93 + 8 = 101, which is past the limit. The 92 bytes kept so far must
    // move to the file along with it, since the buffer is empty afterwards and the file holds all
    // 200 at the end.
    ASSERT_TRUE(out.writeBytes(data.data() + 92, 1, p, log));
    EXPECT_TRUE(out.wasRerouted());
    EXPECT_EQ(db.getSize(), 0u);
    ASSERT_TRUE(out.writeBytes(data.data() + 93, 107, p, log));
    // The position counts on across the switch: 92 + 1 + 107 = 200.
    EXPECT_EQ(out.ftell64(), 200);
    out.closeRerouted();
    EXPECT_EQ(dir.read("spill.bin"), data);
}

TEST(OutputDataBuffer, AFailedRerouteStaysInMemory) {
    TempDir dir;
    RecordingLog log;
    _lvIoParams p;
    DataBuffer db;
    OutputDataBuffer out(&db);
    out.setReroute(10, dir.file("missing-dir/spill.bin").c_str());
    // Ten bytes already pass the limit, so the switch is tried and fails for want of the
    // directory. The write still succeeds and nothing is lost: the limit is given up, and later
    // writes go on in memory.
    ASSERT_TRUE(out.writeString("0123456789", p, log));
    EXPECT_FALSE(out.wasRerouted());
    ASSERT_TRUE(out.writeString("more", p, log));
    EXPECT_EQ(text(db), "0123456789more");
}
