// Uudecoding: files written by sharutils' uuencode are read back, our own
// files are read by sharutils' uudecode, and the header rules hold.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>

#include "core/DataBuffer.h"
#include "core/ExtPtrArray.h"
#include "core/StringBuffer.h"
#include "core/LogBase.h"
#include "text/Uu.h"
#include "../support/ToolRunner.h"

namespace {

// The length is passed explicitly because the random test data may hold zero bytes, which would
// cut a C string short.
std::string str(const DataBuffer& db) {
    return std::string(reinterpret_cast<const char*>(db.getData2()), db.getSize());
}

// A given seed yields the same bytes on every run, so a failure can be repeated; each step keeps
// the low byte of one generator value.
std::string randomBytes(size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::string s;
    for (size_t i = 0; i < n; ++i) s += static_cast<char>(rng());
    return s;
}

// mkstemp overwrites the XXXXXX in place, so the path has to be a writable array. The file stays
// on disk until the caller removes it.
std::string writeTemp(const std::string& bytes) {
    char path[] = "/tmp/lv_uu_XXXXXX";
    const int fd = mkstemp(path);
    FILE* f = fdopen(fd, "wb");
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
    return path;
}

TEST(Uudecode, ReadsSharutilsOutput) {
    // A full uuencoded line carries 45 bytes, so 44, 45 and 46 sit around the line break: 46 gives
    // a full line and a line of one byte. 1000 makes 22 full lines and one of 10.
    for (size_t n : {size_t(1), size_t(44), size_t(45), size_t(46), size_t(1000)}) {
        SCOPED_TRACE(n);
        const std::string data = randomBytes(n, static_cast<unsigned>(n));
        const std::string path = writeTemp(data);
        // The chmod fixes the mode that uuencode copies into the header, checked as "600" below.
        // sed puts a CR before each line feed, so the decoder sees CRLF text, and the name has a
        // blank inside it.
        const std::string encoded =
            toolOutput("chmod 600 " + path + " && uuencode " + path + " 'report 1.pdf' | sed 's/$/\\r/'");
        remove(path.c_str());
        ASSERT_EQ(encoded.compare(0, 6, "begin "), 0);

        Uu uu;
        LogNull log;
        DataBuffer out;
        // The extra first line has to be skipped on the way to the header; the name is then read
        // from the object.
        EXPECT_TRUE(uu.uu_decode(StringBuffer(("Some text first\r\n" + encoded).c_str()), out, log));
        EXPECT_EQ(str(out), data);
        EXPECT_STREQ(uu.uu_getFilename().getString(), "report 1.pdf");

        DataBuffer out2;
        StringBuffer mode, name;
        // This call hands mode and name back through its arguments.
        EXPECT_TRUE(uu.uu_decode2aa(encoded.c_str(), out2, mode, name, log));
        EXPECT_EQ(str(out2), data);
        EXPECT_STREQ(mode.getString(), "600");
        EXPECT_STREQ(name.getString(), "report 1.pdf");
    }
}

TEST(Uudecode, SharutilsReadsOurOutput) {
    // 5000 bytes are 111 full lines of 45 and a last line of 5, so a short final line is covered
    // too.
    const std::string data = randomBytes(5000, 3);
    DataBuffer db;
    db.append(data.data(), static_cast<uint32_t>(data.size()));
    StringBuffer encoded;
    Uu().uu_encode(db, "644", "x.bin", encoded);
    const std::string path = writeTemp(std::string(encoded.getString(), encoded.getSize()));
    // The -o option overrides the name in the header, so no x.bin is left in the working
    // directory.
    EXPECT_EQ(toolOutput("uudecode -o /dev/stdout " + path), data);
    remove(path.c_str());

    Uu uu;
    LogNull log;
    DataBuffer back;
    EXPECT_TRUE(uu.uu_decode(encoded, back, log));
    EXPECT_EQ(str(back), data);
}

TEST(Uudecode, HeaderRules) {
    Uu uu;
    LogNull log;
    // '#' is 35 - 32 = 3 bytes. The characters 0V%T stand for 16, 54, 5 and 52, whose 24 bits are
    // 43 61 74 in hex, "Cat". The grave accent is a line of length zero.
    const std::string body = "#0V%T\r\n`\r\nend\r\n";
    // The accepted headers show that a leading 0 of the mode is dropped, a trailing blank of the
    // name is kept, "begin" may be in capitals, and a tab separates as well as a blank. A name
    // with nothing usable left becomes file.dat.
    struct Case {
        std::string header;
        bool ok;
        const char* mode;
        const char* name;
    } cases[] = {
        {"begin 0644 my file.txt ", true, "644", "my file.txt "},
        {"BEGIN 755\tprog", true, "755", "prog"},
        // A name from outside is reduced to a file name of its own.
        {"begin 644 ../../etc/passwd", true, "644", "passwd"},
        {"begin 644 C:\\Windows\\x.exe", true, "644", "x.exe"},
        {"begin 644 ..", true, "644", "file.dat"},
        {"begin 644", false, "", ""},
        {"begin abc x", false, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.header);
        const std::string text = c.header + "\r\n" + body;
        DataBuffer out;
        StringBuffer mode, name;
        EXPECT_EQ(uu.uu_decode2aa(text.c_str(), out, mode, name, log), c.ok);
        // For a rejected header the mode is compared with itself, so its content is left open; the
        // name must be empty.
        EXPECT_STREQ(mode.getString(), c.ok ? c.mode : mode.getString());
        EXPECT_STREQ(name.getString(), c.name);
        if (c.ok) {
            EXPECT_EQ(str(out), "Cat");
        }
        DataBuffer out2;
        EXPECT_EQ(uu.uu_decode2(text.c_str(), true, out2, log), c.ok);
        // The same object serves all cases, so a rejected header must also clear the name kept
        // from the case before.
        EXPECT_STREQ(uu.uu_getFilename().getString(), c.name);
    }
    DataBuffer none;
    EXPECT_FALSE(uu.uu_decode(StringBuffer("no header here\r\n#0V%T\r\n"), none, log));
}

TEST(Uudecode, DataLineRules) {
    Uu uu;
    LogNull log;
    // Without the grave-accent line, uu_decode2aa stops at "end" while
    // uu_decode2 reads it as a data line of five bytes.
    const char* noGrave = "begin 644 c\r\n#0V%T\r\nend\r\n";
    DataBuffer a, b;
    StringBuffer mode, name;
    EXPECT_TRUE(uu.uu_decode2aa(noGrave, a, mode, name, log));
    EXPECT_EQ(str(a), "Cat");
    EXPECT_TRUE(uu.uu_decode2(noGrave, true, b, log));
    // Three bytes of "Cat" plus five: 'e' is 101 - 32 = 69, and its low six bits give a length of
    // 5.
    EXPECT_EQ(b.getSize(), 8u);

    // Bare data lines, no header and no name kept.
    DataBuffer c;
    EXPECT_TRUE(uu.uu_decode2("#0V%T\n", false, c, log));
    EXPECT_EQ(str(c), "Cat");
    // The call before this one read the name "c", so the empty result shows that it was dropped.
    EXPECT_STREQ(uu.uu_getFilename().getString(), "");

    // A line that lost its trailing blanks in transport reads them as 0,
    // as python's binascii does.
    const char* shortLine = "$86)C";
    DataBuffer d;
    EXPECT_TRUE(uu.uu_decode2(shortLine, false, d, log));
    EXPECT_EQ(toHex(str(d)), runPython("import binascii,sys; sys.stdout.write(binascii.a2b_uu(b'$86)C').hex())"));
}

TEST(Uudecode, SeveralFilesInOneText) {
    DataBuffer one, two;
    one.append("first file", 10);
    two.append("second", 6);
    StringBuffer a, b;
    Uu().uu_encode(one, "644", "one.txt", a);
    Uu().uu_encode(two, "600", "two.txt", b);
    // The prose has the word "begin" in the middle of lines, and neither place may be taken for a
    // header.
    const std::string text = std::string("Here they begin : two files.\r\n") + a.getString() +
                             "Then we begin again\r\n" + b.getString() + "That's all.\r\n";
    ExtPtrArray data, names;
    data.setOwnsObjects(true);
    names.setOwnsObjects(true);
    Uu uu;
    LogNull log;
    // ASSERT ends the test on a wrong count, before the elements below are dereferenced.
    ASSERT_EQ(uu.uu_decodeMultiple(text.c_str(), data, names, log), 2);
    EXPECT_EQ(str(*static_cast<DataBuffer*>(data.elementAt(0))), "first file");
    EXPECT_EQ(str(*static_cast<DataBuffer*>(data.elementAt(1))), "second");
    EXPECT_STREQ(static_cast<StringBuffer*>(names.elementAt(0))->getString(), "one.txt");
    EXPECT_STREQ(static_cast<StringBuffer*>(names.elementAt(1))->getString(), "two.txt");

    DataBuffer db;
    db.append(text.data(), static_cast<uint32_t>(text.size()));
    ExtPtrArray data2, names2;
    data2.setOwnsObjects(true);
    names2.setOwnsObjects(true);
    EXPECT_EQ(uu.uu_decodeMultipleDb(db, data2, names2, log), 2);
    // The input buffer must keep its length, so nothing added to it for parsing may remain.
    EXPECT_EQ(db.getSize(), text.size());
    // The arrays were already filled by the call above; the 0 is what this text alone yields.
    EXPECT_EQ(uu.uu_decodeMultiple("no files", data2, names2, log), 0);
}

}  // namespace
