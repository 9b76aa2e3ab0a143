// The file-access component's open file: the open error codes produced for
// real (namespaces, limits, another user), and reads, writes, blocks and
// appends checked with cmp, stat and python3, on sparse files past 4 GiB.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <grp.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#endif

#include <climits>
#include <vector>

#include "FileAccessTestSupport.h"
#include "lumvek/LvBinDataU.h"
#include "lumvek/LvStringBuilderU.h"

using namespace fatest;

// The open error codes are made for real by Linux means (mount namespaces,
// descriptor limits, another user) in a child process.
#ifndef _WIN32
namespace {

constexpr int kCannotSetUp = 254;
constexpr int kWrongText = 253;

// The codes and their texts as callers see them.
const char* const kTexts[] = {
    "Success.",
    "Access denied.",
    "File not found.",
    "General (non-specific) open error.",
    "File aleady exists.",
    "Path refers to a directory and the access requested involves writing",
    "Too many symbolic links were encountered in resolving path.",
    "The process already has the maximum number of files open.",
    "Pathname is too long.",
    "The system limit on the total number of open files has been reached. ",
    "Pathname refers to a device special file and no corresponding device exists.",
    "Insufficient kernel memory was available. ",
    "Pathname was to be created but the device containing pathname has no room for the new file. ",
    "A component used as a directory in pathname is not, in fact, a directory.",
    "Pathname refers to a regular file, too large to be opened",
    "Pathname refers to a file on a read-only filesystem and write access was requested. ",
    "Pathname refers to an executable image which is currently being executed and write access was requested. ",
};

// The code of the open, or kWrongText when its text does not match.
int openCode(LvFileAccessU& f, bool opened) {
    const int code = f.get_FileOpenError();
    if (opened || code < 0 || code > 16 || utf8(f.fileOpenErrorMsg()) != kTexts[code]) return kWrongText;
    return code;
}

int openForWrite(const std::string& path) {
    auto f = newFac();
    return openCode(*f, f->OpenForWrite(U(path)));
}

int openForRead(const std::string& path) {
    auto f = newFac();
    return openCode(*f, f->OpenForRead(U(path)));
}

bool privateMounts() {
    return unshare(CLONE_NEWNS) == 0 && mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

// A tmpfs with room for one file only: the second cannot be created, and
// the failed open leaves nothing behind.
int noSpace(const std::string& dir) {
    if (!privateMounts() || mount("tmpfs", dir.c_str(), "tmpfs", 0, "size=64k,nr_inodes=2") != 0) return kCannotSetUp;
    if (openForWrite(dir + "/first") != kWrongText) return kWrongText;
    const int code = openForWrite(dir + "/second");
    return access((dir + "/second").c_str(), F_OK) == 0 ? kWrongText : code;
}

int readOnlyBind(const std::string& dir) {
    if (!privateMounts() || mount(dir.c_str(), dir.c_str(), nullptr, MS_BIND, nullptr) != 0 ||
        mount(nullptr, dir.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) != 0)
        return kCannotSetUp;
    return openForWrite(dir + "/new");
}

int tooManyOpen(const std::string& dir) {
    // The same failing path once while descriptors are free: the
    // sanitizers' type checks then need no descriptors of their own later.
    auto f = newFac();
    if (!f->OpenForRead(U(dir + "/plain")) || openCode(*f, f->OpenForRead(U(dir + "/loopA"))) != 6) return kCannotSetUp;
    const rlimit low = {24, 24};
    if (setrlimit(RLIMIT_NOFILE, &low) != 0) return kCannotSetUp;
    std::vector<int> held;
    for (int fd; (fd = open("/dev/null", O_RDONLY)) >= 0;) held.push_back(fd);
    const int code = openCode(*f, f->OpenForRead(U(dir + "/plain")));
    for (int fd : held) close(fd);
    return code;
}

int linkLoop(const std::string& dir) { return openForRead(dir + "/loopA"); }
int longName(const std::string& dir) { return openForRead(dir + "/" + std::string(4096, 'n')); }
int missing(const std::string& dir) { return openForRead(dir + "/missing"); }
int directory(const std::string& dir) { return openForWrite(dir); }
int notDirectory(const std::string& dir) { return openForRead(dir + "/plain/inner"); }

// Our own running image: the read-write open neither truncates nor writes.
int runningImage(const std::string&) {
    auto f = newFac();
    return openCode(*f, f->OpenForReadWrite(U("/proc/self/exe")));
}

int asNobody(const std::string& dir) {
    if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0) return kCannotSetUp;
    return openForRead(dir + "/locked");
}

}  // namespace

TEST(FileAccessOpen, ErrorCodesFromTheSystem) {
    TempDir dir;
    ASSERT_TRUE(dir.ok() && dir.write("plain", "x") && dir.write("locked", "secret"));
    ASSERT_EQ(chmod(dir.file("locked").c_str(), 0), 0);
    ASSERT_EQ(symlink("loopB", dir.file("loopA").c_str()), 0);
    ASSERT_EQ(symlink("loopA", dir.file("loopB").c_str()), 0);
    ASSERT_EQ(mkdir(dir.file("mnt").c_str(), 0755), 0);
    struct Case {
        const char* what;
        int (*check)(const std::string&);
        std::string arg;
        int code;
    };
    const Case cases[] = {
        {"EACCES", asNobody, dir.path(), 1},          {"ENOENT", missing, dir.path(), 2},
        {"EISDIR", directory, dir.path(), 5},         {"ELOOP", linkLoop, dir.path(), 6},
        {"EMFILE", tooManyOpen, dir.path(), 7},       {"ENAMETOOLONG", longName, dir.path(), 8},
        {"ENOSPC", noSpace, dir.file("mnt"), 12},     {"ENOTDIR", notDirectory, dir.path(), 13},
        {"EROFS", readOnlyBind, dir.file("mnt"), 15}, {"ETXTBSY", runningImage, "", 16},
    };
    for (const Case& c : cases) {
        const bool privileged = c.check == noSpace || c.check == readOnlyBind || c.check == asNobody;
        if (privileged && geteuid() != 0) {
            std::printf("%s: needs root, left out\n", c.what);
            continue;
        }
        const int got = inChild(c.check, c.arg);
        if (got == kCannotSetUp) {
            // Containers without mount rights cannot build the case.
            std::printf("%s: case could not be set up here\n", c.what);
            continue;
        }
        EXPECT_EQ(got, c.code) << c.what;
    }
}
#endif

TEST(FileAccessOpen, StateAcrossOpens) {
    TempDir dir;
    ASSERT_TRUE(dir.ok() && dir.write("data", "abcdef"));
    auto f = newFac();
    EXPECT_FALSE(f->OpenForRead(U(dir.file("missing"))));
    EXPECT_EQ(f->get_FileOpenError(), 2);
    EXPECT_EQ(utf8(f->fileOpenErrorMsg()), "File not found.");
    ASSERT_TRUE(f->OpenForRead(U(dir.file("data"))));
    EXPECT_EQ(f->get_FileOpenError(), 0);
    EXPECT_EQ(utf8(f->fileOpenErrorMsg()), "Success.");

    // The Windows-only open closes what was open and reports why it failed.
    EXPECT_FALSE(f->FileOpen(U(dir.file("data")), 0, 0, 0, 0));
    EXPECT_TRUE(contains(lastError(*f), "Not implemented for Linux."));
    LvByteData b;
    EXPECT_FALSE(f->FileRead(1, b));
    EXPECT_TRUE(contains(lastError(*f), "No file is open."));

    // Read-write creates a missing file for its owner alone, keeps an
    // existing one and starts at its beginning.
    ASSERT_TRUE(f->OpenForReadWrite(U(dir.file("rw"))));
#ifndef _WIN32
    EXPECT_EQ(shellLine("stat -c %a " + quoted(dir.file("rw"))), "600");  // Windows keeps no such bits
#endif
    f->FileClose();
    ASSERT_TRUE(f->OpenForReadWrite(U(dir.file("data"))));
    ASSERT_TRUE(f->FileRead(3, b));
    EXPECT_EQ(bytesOf(b), "abc");
    f->FileClose();
    ASSERT_TRUE(f->OpenForWrite(U(dir.file("data"))));
    f->FileClose();
    EXPECT_EQ(statSize(dir.file("data")), 0);
}

TEST(FileAccessRead, SequentialReadsAndEndOfFile) {
    TempDir dir;
    const std::string data = pattern(2500);
    ASSERT_TRUE(dir.ok() && dir.write("d", data));
    auto f = newFac();
    ASSERT_TRUE(f->OpenForRead(U(dir.file("d"))));
    LvByteData b;
    EXPECT_TRUE(f->FileRead(0, b));
    EXPECT_EQ(b.getSize(), 0u);
    EXPECT_TRUE(contains(lastError(*f), "Requested number of bytes is zero"));
    EXPECT_FALSE(f->FileRead(-1, b));

    std::string got;
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(f->FileRead(1000, b));
        EXPECT_FALSE(f->get_EndOfFile());
        got += bytesOf(b);
    }
    // A count far past the file reserves only what is there.
    ASSERT_TRUE(f->FileRead(INT_MAX, b));
    EXPECT_TRUE(f->get_EndOfFile());
    got += bytesOf(b);
    EXPECT_EQ(got, data);
    ASSERT_TRUE(f->FileRead(10, b));
    EXPECT_EQ(b.getSize(), 0u);
    EXPECT_TRUE(f->get_EndOfFile());

    // FileReadBd appends to what the component holds.
    auto bd = std::unique_ptr<LvBinDataU>(LvBinDataU::createNew());
    bd->AppendBinary2("xy", 2);
    ASSERT_TRUE(f->FileSeek(0, 0));
    ASSERT_TRUE(f->FileReadBd(3, *bd));
    EXPECT_EQ(bd->get_NumBytes(), 5);
}

TEST(FileAccessRead, BlocksAgainstPython) {
    TempDir dir;
    ASSERT_TRUE(dir.ok() && dir.write("empty", ""));
    const std::string path = dir.file("blocks");
    runPython("import os; open('" + path + "', 'wb').write(os.urandom(2500))");
    auto f = newFac();
    ASSERT_TRUE(f->OpenForRead(U(path)));
    EXPECT_EQ(f->GetNumBlocks(1000), 3);
    EXPECT_EQ(f->GetNumBlocks(0), -1);
    EXPECT_TRUE(contains(lastError(*f), "Invalid blockSize (0 or negative)"));
    LvByteData b;
    ASSERT_TRUE(f->ReadBlock(2, 1000, b));
    EXPECT_EQ(toHex(bytesOf(b)), shellLine("python3 -c \"print(open('" + path + "','rb').read()[2000:].hex())\""));
    EXPECT_FALSE(f->ReadBlock(3, 1000, b));
    EXPECT_TRUE(contains(lastError(*f), "Position beyond end of file."));
    EXPECT_FALSE(f->ReadBlock(-1, 1000, b));
    EXPECT_TRUE(contains(lastError(*f), "blockIndex cannot be negative."));
    ASSERT_TRUE(f->OpenForRead(U(dir.file("empty"))));
    EXPECT_EQ(f->GetNumBlocks(1000), 0);
    f->FileClose();
    EXPECT_EQ(f->GetNumBlocks(1000), -1);
    EXPECT_TRUE(contains(lastError(*f), "No file is open."));
}

// A copy made block by block, and one made by sequential reads appended
// to another file, are byte for byte the original (cmp) and of its size.
TEST(FileAccessRead, CopiesByBlocksAndReadsAgainstCmp) {
    TempDir dir;
    const std::string src = dir.file("src");
    ASSERT_TRUE(dir.ok());
    runPython("import os; open('" + src + "', 'wb').write(os.urandom(3 * 65536 + 1234))");
    auto in = newFac();
    auto out = newFac();
    ASSERT_TRUE(in->OpenForRead(U(src)));
    ASSERT_TRUE(out->OpenForWrite(U(dir.file("byBlocks"))));
    const int blocks = in->GetNumBlocks(65536);
    ASSERT_EQ(blocks, 4);
    LvByteData b;
    for (int i = blocks - 1; i >= 0; --i) {
        // Backwards through the source, forwards into the copy's place.
        ASSERT_TRUE(in->ReadBlock(i, 65536, b)) << i;
        ASSERT_TRUE(out->FileSeek(i * 65536, 0));
        ASSERT_TRUE(out->FileWrite(b));
    }
    out->FileClose();
    EXPECT_TRUE(sameFiles(src, dir.file("byBlocks")));

    ASSERT_TRUE(dir.write("appended", "head"));
    ASSERT_TRUE(out->OpenForAppend(U(dir.file("appended"))));
    ASSERT_TRUE(in->FileSeek(0, 0));
    while (!in->get_EndOfFile()) {
        ASSERT_TRUE(in->FileRead(10000, b));
        ASSERT_TRUE(out->FileWrite(b));
    }
    out->FileClose();
    EXPECT_EQ(statSize(dir.file("appended")), statSize(src) + 4);
    EXPECT_EQ(runTool("cmp -s -i 4:0 " + quoted(dir.file("appended")) + " " + quoted(src)).status, 0);
}

// Positions past 2^31 and 2^32 on every word size: a sparse 5 GiB file with
// markers python3 wrote at those offsets.
TEST(FileAccessRead, SparseFilePastFourGiB) {
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    const std::string path = dir.file("big");
    ASSERT_EQ(runTool("truncate -s 5G " + quoted(path)).status, 0);
    runPython("import os\nfd = os.open('" + path +
              "', os.O_WRONLY)\nos.pwrite(fd, b'past-2^31', 2**31 + 5)\nos.pwrite(fd, b'past-2^32', 2**32 + 7)\n"
              "os.close(fd)");
    auto f = newFac();
    ASSERT_TRUE(f->OpenForReadWrite(U(path)));
    EXPECT_EQ(f->FileSize64(U(path)), statSize(path));
    EXPECT_EQ(f->FileSize(U(path)), 0);
    EXPECT_FALSE(f->get_LastMethodSuccess());
    EXPECT_EQ(f->GetNumBlocks(65536), 81920);
    EXPECT_EQ(f->GetNumBlocks(1), -1);

    LvByteData b;
    ASSERT_TRUE(f->ReadBlock(static_cast<int>((4294967296LL + 7) / 4096), 4096, b));
    EXPECT_EQ(bytesOf(b).substr(7, 9), "past-2^32");
    ASSERT_TRUE(f->FileSeek(INT_MAX, 0));
    ASSERT_TRUE(f->FileSeek(6, 1));
    ASSERT_TRUE(f->FileRead(9, b));
    EXPECT_EQ(bytesOf(b), "past-2^31");
    // From 2^31 + 14 to 2^32 + 7.
    ASSERT_TRUE(f->FileSeek(INT_MAX - 6, 1));
    ASSERT_TRUE(f->FileRead(9, b));
    EXPECT_EQ(bytesOf(b), "past-2^32");

    // Writes land where the position says, read back by python3.
    ASSERT_TRUE(f->FileSeek(-16, 2));
    ASSERT_TRUE(f->FileWrite2("written-near-end", 16));
    f->FileClose();
    EXPECT_EQ(shellLine("python3 -c \"f=open('" + path + "','rb'); f.seek(-16,2); print(f.read().decode())\""),
              "written-near-end");
    EXPECT_EQ(statSize(path), 5LL << 30);
}

TEST(FileAccessWrite, AppendsInCharsetsAgainstPython) {
    TempDir dir;
    ASSERT_TRUE(dir.ok() && dir.write("log", "start;"));
    const std::string path = dir.file("log");
    auto f = newFac();
    ASSERT_TRUE(f->OpenForAppend(U(path)));
    // Appends reach the end even after a seek to the start.
    ASSERT_TRUE(f->FileSeek(0, 0));
    const std::string text = "Grüße €;";
    ASSERT_TRUE(f->AppendText(U(text), U("iso-8859-15")));
    ASSERT_TRUE(f->AppendText(U(text), U("utf-16")));
    ASSERT_TRUE(f->AppendText(U(text), U("")));
    auto sb = std::unique_ptr<LvStringBuilderU>(LvStringBuilderU::createNew());
    sb->Append(U(text));
    ASSERT_TRUE(f->AppendSb(*sb, U("utf-8")));
    ASSERT_TRUE(f->AppendSb(*sb, U("utf-16be")));
    ASSERT_TRUE(f->AppendUtf8BOM());
    ASSERT_TRUE(f->AppendUnicodeBOM());
    EXPECT_FALSE(f->AppendText(U(text), U("no-such-charset")));
    auto bd = std::unique_ptr<LvBinDataU>(LvBinDataU::createNew());
    bd->AppendBinary2("0123456789", 10);
    ASSERT_TRUE(f->FileWriteBd(*bd, -5, 0));
    ASSERT_TRUE(f->FileWriteBd(*bd, 7, 2));
    EXPECT_FALSE(f->FileWriteBd(*bd, 10, 1));
    ASSERT_TRUE(f->AppendBd(*bd));
    f->FileClose();
    const std::string expected = runPython(
        "import sys; t = 'Grüße €;'\n"
        "b = b'start;' + t.encode('iso-8859-15') + t.encode('utf-16-le') + t.encode() + t.encode() + "
        "t.encode('utf-16-be') + b'\\xef\\xbb\\xbf\\xff\\xfe' + b'0123456789' + b'78' + b'0123456789'\n"
        "print(b.hex())");
    EXPECT_EQ(toHex(dir.read("log")) + "\n", expected);

    // Truncate cuts at the position; writes with no file open fail.
    ASSERT_TRUE(f->OpenForReadWrite(U(path)));
    ASSERT_TRUE(f->FileSeek(3, 0));
    ASSERT_TRUE(f->Truncate());
    f->FileClose();
    EXPECT_EQ(dir.read("log"), "sta");
    EXPECT_FALSE(f->AppendUtf8BOM());
    EXPECT_TRUE(contains(lastError(*f), "File not open"));
}
