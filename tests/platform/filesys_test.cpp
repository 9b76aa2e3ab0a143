// The file system layer in a temporary directory: open errors, whole-file
// writes, copies, moves, temporary files, tree deletion with links, names in
// the ANSI code page, permission errors and file times beyond 32 bits.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

#include "../support/ToolRunner.h"
#include "core/DataBuffer.h"
#include "core/DataBufferFile.h"
#include "core/ExtPtrArray.h"
#include "core/StringBuffer.h"
#include "core/XString.h"
#include "platform/DirAutoCreate.h"
#include "platform/FileMatchingRules.h"
#include "platform/FileSys.h"
#include "platform/LumvekFileTime.h"
#include "platform/LumvekHandle.h"
#include "platform/ProgressEvent.h"
#include "platform/ProgressMonitor.h"
#include "platform/Psdk.h"
#include "platform/lvFilePath.h"
#include "platform/lvFindFile.h"
#include "platform/lvLogger.h"

namespace {

// Gives each test a new temporary directory and log. The calls under test get full paths from
// path(), and the results are then checked on the disk itself through dir, exists() and modeOf(),
// not through the library that made them.
class FileSysTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.ok()); }

    // Returns the same member each time, so two calls in one expression would both end up with the
    // last name. A call that needs two paths, such as a move, must hold at least one in its own
    // XString.
    XString& path(const std::string& name) {
        m_path.setFromUtf8(dir.file(name).c_str());
        return m_path;
    }
    std::string logText() {
        StringBuffer text;
        log.getText(text);
        return text.getString();
    }
    // lstat looks at the entry itself, so a link counts as existing even when its target is gone.
    // The tests on links depend on this.
    bool exists(const std::string& name) {
        struct stat st;
        return lstat(dir.file(name).c_str(), &st) == 0;
    }
    // Follows links, and gives 0 for a missing file as well as for a file without any permission
    // bits.
    unsigned modeOf(const std::string& name) {
        struct stat st;
        return stat(dir.file(name).c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
    }
    int mkdirs(const std::string& name) { return mkdir(dir.file(name).c_str(), 0755); }

    TempDir dir;
    _lvLogger log;
    XString m_path;
};

// Runs check as an unprivileged user: directly when the tests do not run as
// root, else in a child process that drops to "nobody" (root is refused
// nothing, so permission errors need another user).
bool asUnprivilegedUser(bool (*check)()) {
    if (geteuid() != 0) return check();
    const pid_t pid = fork();
    if (pid == 0) {
        // The group has to go first: once the user is no longer root, the process may not change
        // its group. Status 2 marks a child that could not drop its rights.
        if (setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
        // _exit ends the child without running the exit handlers or flushing the stream buffers it
        // copied from the parent, which would print pending output twice.
        _exit(check() ? 0 : 1);
    }
    int status = 0;
    // A failed fork or wait gives false, so the test fails instead of passing without having
    // checked anything. A child ended by a signal counts as a failure below.
    if (pid < 0 || waitpid(pid, &status, 0) != pid) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// prefix, four characters from A-Z and 0-9, suffix.
bool isTempName(const std::string& name, const std::string& prefix, const std::string& suffix) {
    // The length is compared first, so the positions used below exist. For "report_" and ".pdf" it
    // must be 7 + 4 + 4 = 15.
    if (name.size() != prefix.size() + 4 + suffix.size()) return false;
    if (name.compare(0, prefix.size(), prefix) != 0) return false;
    if (name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0) return false;
    for (size_t i = prefix.size(); i < prefix.size() + 4; ++i) {
        const char c = name[i];
        if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
    }
    return true;
}

TEST_F(FileSysTest, OpenErrorCodes) {
    ASSERT_TRUE(dir.write("file", "x"));
    ASSERT_EQ(mkdirs("sub"), 0);
    struct Case {
        const char* name;
        const char* mode;
        int code;
    };
    // Three different reasons for a refusal: no such name, a directory opened for writing, and a
    // regular file used as if it were a directory.
    const Case cases[] = {
        {"missing", "r", kOpenNotFound}, {"sub", "w", kOpenIsDirectory}, {"file/inner", "r", kOpenNotDirectory}};
    for (const Case& c : cases) {
        int code = 0;
        EXPECT_EQ(FileSys::openFileLinux(path(c.name), c.mode, code, &log), nullptr) << c.name;
        EXPECT_EQ(code, c.code) << c.name;
    }
    EXPECT_NE(logText().find("Failed to open file."), std::string::npos);
    EXPECT_NE(logText().find("pathQP"), std::string::npos);
}

// A file the user may not read: the open fails with the general code (the
// errno is EACCES).
bool openRefusedWithCode3() {
    // The directory is made inside the check and not taken from a fixture, because the check may
    // run as another user, who must own the file to change its mode. Mode 0 shuts out the owner
    // too, as long as that is not root.
    TempDir own;
    if (!own.ok() || !own.write("locked", "x") || chmod(own.file("locked").c_str(), 0) != 0) return false;
    XString p;
    p.setFromUtf8(own.file("locked").c_str());
    int code = 0;
    LogNull log;
    LumvekHandle* h = FileSys::openForReadOnly(p, 0, code, &log);
    delete h;
    return !h && code == kOpenGeneral;
}

// The check is a plain function returning bool because it may run in a child process: a gtest
// failure recorded there would not reach the parent, while the exit status does.
TEST(FileSysPermissions, OpenOfAnUnreadableFile) { EXPECT_TRUE(asUnprivilegedUser(openRefusedWithCode3)); }

// A tree with a directory the user may not read is not deleted, and what
// lies in that directory stays.
bool treeWithClosedDirectoryStays() {
    TempDir own;
    if (!own.ok() || mkdir(own.file("tree").c_str(), 0755) != 0 || mkdir(own.file("tree/closed").c_str(), 0755) != 0 ||
        !own.write("tree/closed/x", "x") || chmod(own.file("tree/closed").c_str(), 0) != 0)
        return false;
    _lvLogger log;
    FileMatchingSpec matchSpec;
    const bool deleted = FileSys::deleteTreeUtf8(own.file("tree").c_str(), matchSpec, log);
    // The directory must be opened again before the stat below, which needs search permission on
    // it to reach the file inside.
    chmod(own.file("tree/closed").c_str(), 0755);
    StringBuffer text;
    log.getText(text);
    struct stat st;
    return !deleted && stat(own.file("tree/closed/x").c_str(), &st) == 0 && text.containsSubstring("Failed to opendir");
}

TEST(FileSysPermissions, DeleteTreeStopsAtAnUnreadableDirectory) {
    EXPECT_TRUE(asUnprivilegedUser(treeWithClosedDirectoryStays));
}

TEST_F(FileSysTest, ReadWriteOpenCreatesPrivatelyAndKeepsContent) {
    int code = 0;
    LumvekHandle* h = FileSys::openForReadWrite(path("rw"), 0, code, &log);
    ASSERT_NE(h, nullptr);
    delete h;
    // A file created this way is open to its owner alone.
    EXPECT_EQ(modeOf("rw"), 0600u);
    EXPECT_EQ(dir.read("rw"), "");

    ASSERT_TRUE(dir.write("keep", "content"));
    LumvekHandle kept;
    // Fills a handle object of the caller instead of returning a new one. The size of 7 shows that
    // opening for reading and writing did not empty the file.
    ASSERT_TRUE(FileSys::OpenForReadWrite3(kept, path("keep"), 0, code, &log));
    EXPECT_EQ(kept.fileSize64(&log), 7);
    // An existing file counts as success and keeps its content.
    EXPECT_TRUE(FileSys::createFileX_ifNotExists(path("keep"), &log));
    EXPECT_EQ(dir.read("keep"), "content");
}

TEST_F(FileSysTest, WholeFileWritesAndAppends) {
    // Appending nothing succeeds without creating the file. Writing nothing with writeFileX() is
    // different: below, it empties a file that has content.
    EXPECT_TRUE(FileSys::appendFileX(path("app"), nullptr, 0, log));
    EXPECT_FALSE(exists("app"));
    EXPECT_TRUE(FileSys::appendFileX(path("app"), "ab", 2, log));
    EXPECT_TRUE(FileSys::appendStringToFile(dir.file("app").c_str(), "cd", log));
    EXPECT_EQ(dir.read("app"), "abcd");
    EXPECT_EQ(modeOf("app"), 0600u);

    ASSERT_TRUE(dir.write("w", "old content"));
    EXPECT_TRUE(FileSys::writeFileX(path("w"), nullptr, 0, log));
    EXPECT_EQ(dir.read("w"), "");
    DataBuffer data;
    data.append("payload", 7);
    EXPECT_TRUE(FileSys::writeFileUtf8(dir.file("w").c_str(), data, log));
    EXPECT_EQ(dir.read("w"), "payload");
    EXPECT_TRUE(FileSys::writeFileWithHeaderX(path("h"), "HDR", 3, "body", 4, log));
    EXPECT_EQ(dir.read("h"), "HDRbody");
    XString empty;
    // An empty path is refused before anything can be written.
    EXPECT_FALSE(FileSys::writeFileX(empty, "x", 1, log));
}

TEST_F(FileSysTest, CopiesFailWhenShortOrRefused) {
    ASSERT_TRUE(dir.write("src", "0123456789"));
    ASSERT_TRUE(dir.write("dst", "keep"));
    XString from, to;
    from.setFromUtf8(dir.file("src").c_str());
    to.setFromUtf8(dir.file("dst").c_str());
    // The third argument decides about an existing target: true leaves it alone and fails, false
    // replaces it.
    EXPECT_FALSE(FileSys::copyFileX(from, to, true, log));
    EXPECT_EQ(dir.read("dst"), "keep");
    EXPECT_NE(logText().find("target file already exists"), std::string::npos);
    EXPECT_TRUE(FileSys::copyFileX(from, to, false, log));
    EXPECT_EQ(runTool("cmp '" + dir.file("src") + "' '" + dir.file("dst") + "'").status, 0);

    // Between handles: exactly the length, and a source that ends early fails.
    int code = 0;
    LumvekHandle* src = FileSys::openForReadOnly(from, 0, code, &log);
    LumvekHandle* out = FileSys::openForWriteOnly(path("part"), 0, code, &log);
    ASSERT_TRUE(src && out);
    // The first copy takes "0123" and leaves the source at 4. The second asks for 100 bytes, finds
    // 6 and fails, but those 6 have been written: "part" holds all ten digits at the end. A failed
    // copy is not undone.
    EXPECT_TRUE(FileSys::copyFileData(*src, *out, 4, true, nullptr, &log));
    EXPECT_FALSE(FileSys::copyFileData(*src, *out, 100, true, nullptr, &log));
    EXPECT_NE(logText().find("The source ended before the length to copy."), std::string::npos);
    // Both handles are closed before the file is read back, since output may still be buffered in
    // them.
    delete src;
    delete out;
    EXPECT_EQ(dir.read("part"), "0123456789");

    LumvekHandle target;
    ASSERT_TRUE(FileSys::OpenForWrite3(target, path("slice"), 0, code, &log));
    // Copies 4 bytes starting at offset 3, which are the digits "3456".
    EXPECT_TRUE(FileSys::CopyToHandle(from, 3, 4, target, false, nullptr, &log));
    target.closeHandle();
    EXPECT_EQ(dir.read("slice"), "3456");
}

// A move from /dev/shm (tmpfs) to the disk, where rename gives EXDEV: the
// file arrives whole with its mode and replaces the target; a directory
// still fails, with the reason logged, and leaves both places as they were.
TEST_F(FileSysTest, MovesAcrossFileSystems) {
    TempDir shm = TempDir::inMemory();
    ASSERT_TRUE(shm.ok());
    ASSERT_TRUE(shm.write("f", std::string(100000, 'z')));
    // An unusual mode, so that the one a new file gets by default cannot pass for it.
    ASSERT_EQ(chmod(shm.file("f").c_str(), 0751), 0);
    ASSERT_TRUE(dir.write("target", "old"));
    XString from, to;
    from.setFromUtf8(shm.file("f").c_str());
    to.setFromUtf8(dir.file("target").c_str());
    EXPECT_TRUE(FileSys::moveFileX(from, to, log)) << logText();
    EXPECT_EQ(dir.read("target"), std::string(100000, 'z'));
    EXPECT_EQ(modeOf("target"), 0751u);
    // No intermediate file may be left beside the target.
    EXPECT_FALSE(exists("target.lvmove"));
    EXPECT_NE(access(shm.file("f").c_str(), F_OK), 0);

    ASSERT_EQ(mkdir(shm.file("d").c_str(), 0755), 0);
    from.setFromUtf8(shm.file("d").c_str());
    to.setFromUtf8(dir.file("d").c_str());
    struct stat a, b;
    ASSERT_EQ(stat(shm.path().c_str(), &a), 0);
    ASSERT_EQ(stat(dir.path().c_str(), &b), 0);
    // Where both places share a file system, a rename of the directory would simply work, so the
    // rest of the test makes no sense there. The file move above is checked in either case.
    if (a.st_dev == b.st_dev) GTEST_SKIP() << "/dev/shm and the temporary directory share a file system";
    EXPECT_FALSE(FileSys::moveFileX(from, to, log));
    EXPECT_NE(logText().find("Failed to rename file"), std::string::npos);
    EXPECT_FALSE(exists("d"));
    EXPECT_EQ(access(shm.file("d").c_str(), F_OK), 0);
}

TEST_F(FileSysTest, MovesAndDeletes) {
    ASSERT_TRUE(dir.write("a", "A"));
    struct stat before;
    ASSERT_EQ(stat(dir.file("a").c_str(), &before), 0);
    XString same;
    // The target is the same file, spelled with a backslash. Moving a file onto itself must
    // succeed and leave it in place, so both spellings have to be recognised as one path.
    same.setFromUtf8((dir.path() + "\\a").c_str());
    EXPECT_TRUE(FileSys::moveFileX(path("a"), same, log));
    EXPECT_TRUE(exists("a"));

    XString from, to;
    from.setFromUtf8(dir.file("a").c_str());
    to.setFromUtf8(dir.file("b").c_str());
    EXPECT_TRUE(FileSys::moveFileX(from, to, log));
    EXPECT_FALSE(exists("a"));
    EXPECT_EQ(dir.read("b"), "A");

    // Deleting a file that is not there is an error.
    EXPECT_FALSE(FileSys::deleteFileX(path("a"), log));
    EXPECT_NE(logText().find("Failed to remove file"), std::string::npos);
    EXPECT_TRUE(FileSys::deleteFileX(path("b"), log));

    EXPECT_TRUE(FileSys::createDir(path("d"), log));
    // Creating a directory twice succeeds both times, while deleting it a second time fails.
    EXPECT_TRUE(FileSys::createDir(path("d"), log));  // already there
    EXPECT_TRUE(FileSys::deleteDir(path("d"), log));
    EXPECT_FALSE(FileSys::deleteDir(path("d"), log));

    bool ok = true;
    // The size of a missing file is 0, the same as that of an empty one, so ok is what tells them
    // apart.
    EXPECT_EQ(FileSys::fileSizeUtf8_64(dir.file("gone").c_str(), &log, ok), 0);
    EXPECT_FALSE(ok);
    EXPECT_NE(logText().find("statPath"), std::string::npos);
}

TEST_F(FileSysTest, QueriesAndLinks) {
    ASSERT_TRUE(dir.write("f", "12345"));
    ASSERT_EQ(mkdirs("d"), 0);
    ASSERT_EQ(symlink(dir.file("d").c_str(), dir.file("link").c_str()), 0);
    // The result is 1 for a file, 2 for a directory, 3 for a link and 0 for nothing. With true as
    // second argument the link itself is judged, with false what it points to, so the same link
    // gives 3 and then 2.
    EXPECT_EQ(FileSys::filePathType(path("f"), true, &log), 1);
    EXPECT_EQ(FileSys::filePathType(path("d"), true, &log), 2);
    EXPECT_EQ(FileSys::filePathType(path("link"), true, &log), 3);
    EXPECT_EQ(FileSys::filePathType(path("link"), false, &log), 2);
    EXPECT_EQ(FileSys::filePathType(path("none"), false, &log), 0);

    bool unable = true;
    // Directories count as existing too. A plain "not there" is a definite answer, so unable is
    // cleared.
    EXPECT_TRUE(FileSys::fileExistsX(path("d"), unable, &log));
    EXPECT_FALSE(FileSys::fileExistsX(path("none"), unable, &log));
    EXPECT_FALSE(unable);
    bool statFailed = true;
    EXPECT_TRUE(FileSys::IsExistingDirectory(path("link"), statFailed, nullptr));
    EXPECT_FALSE(FileSys::IsExistingDirectory(path("f"), statFailed, nullptr));
    bool ok = false;
    EXPECT_EQ(FileSys::fileSizeX_32(path("f"), nullptr, ok), 5u);
    EXPECT_TRUE(ok);
    // On failure the default mode 0644 is still returned, with ok set to false.
    EXPECT_EQ(FileSys::getUnixPerms(path("none"), nullptr, ok), 0644u);
    EXPECT_FALSE(ok);

    XString target, link;
    link.setFromUtf8(dir.file("link2").c_str());
    // The target is a relative name and is read back as it was stored, not resolved against the
    // link's directory.
    target.setFromUtf8("f");
    ASSERT_TRUE(FileSys::symlinkCreate(target, link, log));
    XString read;
    ASSERT_TRUE(FileSys::symlinkTarget(link, read, log));
    EXPECT_STREQ(read.getUtf8(), "f");
}

// Times a 32-bit count cannot hold, and times before 1970, set and read back
// on every word size (coreutils' stat tells what the file system holds); a
// file so dated still loads and is still listed. (ext4 stores nothing before
// 1901-12-13.)
TEST_F(FileSysTest, FileTimesBeyondThirtyTwoBits) {
    // The values are picked so that a cut to 32 bits shows: 4294967303 would come back as 7, and
    // 2147483648 is one more than a signed 32-bit count can hold.
    const struct {
        int64_t access, modify;
    } cases[] = {
        {2208988800LL, 2224756800LL},      // 2040-01-01, 2040-07-01 12:00
        {-1000000000LL, -2147400000LL},    // 1938, 1901-12-14
        {4294967296LL + 7, 2147483648LL},  // past 2106, the first second past 2038-01-19
    };
    ASSERT_TRUE(dir.write("dated", "content"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.modify);
        LumvekFileTime access, modify, unused;
        access.fromUnixTime64(c.access);
        modify.fromUnixTime64(c.modify);
        // The first time is left unset. stat shows that the second arrives as the access time and
        // the third as the modification time.
        ASSERT_TRUE(FileSys::setFileTimeGmt_3(path("dated"), unused, access, modify, log));
        EXPECT_EQ(toolOutput("stat -c '%X %Y' '" + dir.file("dated") + "'"),
                  std::to_string(c.access) + " " + std::to_string(c.modify) + "\n");

        LumvekFileTime got;
        ASSERT_TRUE(FileSys::GetFileLastModTimeGmt(path("dated"), got, &log));
        EXPECT_EQ(got.toUnixTime64(), c.modify);
        ASSERT_TRUE(FileSys::GetFileLastAccessGmt(path("dated"), got, &log));
        EXPECT_EQ(got.toUnixTime64(), c.access);
        bool ok = false;
        EXPECT_EQ(FileSys::fileSizeX_64(path("dated"), &log, ok), 7);
        EXPECT_TRUE(ok);
        // Loads the whole file as well, because a failed stat on such a date would also stop size
        // queries and reads.
        DataBuffer loaded;
        ASSERT_TRUE(DataBufferFile::loadFileX(loaded, path("dated"), log));
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(loaded.getData2()), loaded.getSize()), "content");

        _lvFindFile listing;
        XString top;
        top.setFromUtf8(dir.path().c_str());
        ASSERT_TRUE(listing.ffOpenDir2(top, log));
        XString name;
        // ffOpenDir2() already stands on the first entry, so its name is read before any advance.
        // The loop stops at "dated" or when the entries run out, and the check after it tells the
        // two apart.
        listing.getFfFilename(name, log);
        bool endOfDir = false;
        while (strcmp(name.getUtf8(), "dated") != 0 && listing.ffNextDirEntry2(endOfDir, log))
            listing.getFfFilename(name, log);
        ASSERT_STREQ(name.getUtf8(), "dated");
        LumvekFileTime listed;
        listing.getLastWriteTime(listed);
        EXPECT_EQ(listed.toUnixTime64(), c.modify);
        EXPECT_EQ(listing.getFileSize64(), 7);
    }
    // One time for both.
    LumvekFileTime both;
    both.fromUnixTime64(2208988800LL);
    ASSERT_TRUE(FileSys::setFileTimeGmt(path("dated"), both, log));
    EXPECT_EQ(toolOutput("stat -c '%X %Y' '" + dir.file("dated") + "'"), "2208988800 2208988800\n");
}

TEST_F(FileSysTest, PathArithmetic) {
    struct Case {
        const char* dir;
        const char* rel;
        const char* want;
    };
    // An absolute second path is still joined below the first: "/a" and "/x/y" give "/a/x/y".
    // Going up leaves a trailing slash, "." adds nothing, and blanks around the directory are
    // dropped.
    const Case cases[] = {{"/a/b", "..", "/a/"}, {"", "..", ""},      {"/a", "/x/y", "/a/x/y"},
                          {"/a/", "x", "/a/x"},  {" /a ", ".", "/a"}, {"", "x/y", "x/y"}};
    for (const Case& c : cases) {
        XString d, r, out;
        d.setFromUtf8(c.dir);
        r.setFromUtf8(c.rel);
        _lvFilePath::CombineDirAndFilepath(d, r, out);
        EXPECT_STREQ(out.getUtf8(), c.want) << c.dir << " + " << c.rel;
    }
    // The result keeps its trailing slash, so "/a/b/c" and "/a/b/c/" both give "/a/b/". The root
    // becomes empty and "abc" stays as it is. The call returns true in each case, so a loop that
    // climbs upwards has to watch the string to know when to stop.
    const char* up[][2] = {{"/a/b/c", "/a/b/"}, {"/a/b/c/", "/a/b/"}, {"/abc", "/"},
                           {"/", ""},           {"abc", "abc"},       {"", ""}};
    for (auto& u : up) {
        XString d;
        d.setFromUtf8(u[0]);
        EXPECT_TRUE(_lvFilePath::UpOneDir(d));
        EXPECT_STREQ(d.getUtf8(), u[1]) << u[0];
    }
    XString p, out;
    p.setFromUtf8("/x/y/name.txt");
    _lvFilePath::GetFinalFilenamePart(p, out);
    EXPECT_STREQ(out.getUtf8(), "name.txt");
    _lvFilePath::RemoveFilenamePart(p);
    EXPECT_STREQ(p.getUtf8(), "/x/y/");
    // Leading blanks are skipped, and a backslash at the start counts like a slash.
    EXPECT_TRUE(_lvFilePath::IsAbsolutePath("  \\share"));
    EXPECT_FALSE(_lvFilePath::IsAbsolutePath(nullptr));
}

TEST_F(FileSysTest, TemporaryNames) {
    StringBuffer name;
    ASSERT_TRUE(FileSys::GetTempFilename3Utf8("report.pdf", "/tmp/x", name, log));
    EXPECT_TRUE(isTempName(name.getString(), "/tmp/x/report_", ".pdf")) << name.getString();
    name.clear();
    // An empty base name becomes "x", and ".tmp" stands in for an extension that is not there.
    // With an empty directory, as below, the name starts at the root.
    ASSERT_TRUE(FileSys::GetTempFilename3Utf8("", dir.path().c_str(), name, log));
    EXPECT_TRUE(isTempName(name.getString(), dir.path() + "/x_", ".tmp")) << name.getString();
    name.clear();
    ASSERT_TRUE(FileSys::GetTempFilename3Utf8("n", "", name, log));
    EXPECT_TRUE(isTempName(name.getString(), "/n_", ".tmp")) << name.getString();

    // Temporary files are new, private and under names no one can foresee.
    std::set<std::string> names;
    // All forty files ask for the same base name. The set drops duplicates, so its size of 40
    // shows that no two calls shared a file.
    for (int i = 0; i < 40; ++i) {
        XString d, base, made;
        d.setFromUtf8(dir.path().c_str());
        base.setFromUtf8("secret.bin");
        ASSERT_TRUE(FileSys::WriteTempFile(d, base, "s3cr3t", 6, made, &log));
        names.insert(made.getUtf8());
        struct stat st;
        ASSERT_EQ(lstat(made.getUtf8(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        EXPECT_TRUE(S_ISREG(st.st_mode));
    }
    EXPECT_EQ(names.size(), 40u);
    EXPECT_EQ(dir.read(names.begin()->substr(dir.path().size() + 1)), "s3cr3t");
}

// Run by TemporaryDirectoryFromTheEnvironment in a fresh process: the
// temporary directory is read once per process.
TEST_F(FileSysTest, TemporaryPathProbe) {
    if (!getenv("LV_TEMP_PATH_PROBE")) GTEST_SKIP() << "run as a child process only";
    XString out;
    FileSys::GetTemporaryPath(out);
    // The brackets mark where the path begins and ends, so the parent process can cut it out of
    // gtest's own output.
    printf("TEMP=[%s]\n", out.getUtf8());
}

TEST_F(FileSysTest, TemporaryDirectoryFromTheEnvironment) {
    // The process id is written out because /proc/self would name the readlink process and not
    // this test program. The newline that readlink prints is cut off below.
    const std::string self = runTool("readlink /proc/" + std::to_string(getpid()) + "/exe").out;
    ASSERT_FALSE(self.empty());
    const std::string exe = self.substr(0, self.size() - 1);
    // Starts this program again with the given TMPDIR and runs the probe alone. Without the marker
    // in the output it returns "?", which equals no expected path. The 6 is the length of
    // "TEMP=[".
    auto probe = [&](const std::string& tmpdir) {
        const ToolResult r = runTool("LV_TEMP_PATH_PROBE=1 TMPDIR='" + tmpdir + "' '" + exe +
                                     "' --gtest_filter=FileSysTest.TemporaryPathProbe");
        const size_t at = r.out.find("TEMP=[");
        return at == std::string::npos ? std::string("?") : r.out.substr(at + 6, r.out.find(']', at) - at - 6);
    };
    EXPECT_EQ(probe(dir.path()), dir.path());
    // A value of 256 characters and an empty one both give "/tmp".
    EXPECT_EQ(probe(std::string(256, 'a')), "/tmp");
    EXPECT_EQ(probe(""), "/tmp");
}

TEST_F(FileSysTest, DeleteTreeNeverFollowsLinks) {
    ASSERT_EQ(mkdirs("outside"), 0);
    ASSERT_TRUE(dir.write("outside/precious", "keep me"));
    ASSERT_EQ(mkdirs("tree"), 0);
    ASSERT_EQ(mkdirs("tree/sub"), 0);
    ASSERT_TRUE(dir.write("tree/a", "a"));
    ASSERT_TRUE(dir.write("tree/sub/b", "b"));
    ASSERT_EQ(symlink(dir.file("outside").c_str(), dir.file("tree/sub/escape").c_str()), 0);
    ASSERT_EQ(symlink(dir.file("outside/precious").c_str(), dir.file("tree/filelink").c_str()), 0);

    FileMatchingSpec matchSpec;
    // The deletion fails but has done part of its work: the plain files are gone, while the two
    // links stay and keep their directories from being removed. What the links point to is
    // untouched.
    EXPECT_FALSE(FileSys::deleteTreeUtf8(dir.file("tree").c_str(), matchSpec, log));
    EXPECT_EQ(dir.read("outside/precious"), "keep me");
    EXPECT_TRUE(exists("tree/sub/escape"));
    EXPECT_FALSE(exists("tree/a"));
    EXPECT_FALSE(exists("tree/sub/b"));

    // A link named as the tree is refused outright.
    ASSERT_EQ(symlink(dir.file("outside").c_str(), dir.file("alias").c_str()), 0);
    EXPECT_FALSE(FileSys::deleteTreeUtf8(dir.file("alias").c_str(), matchSpec, log));
    EXPECT_TRUE(exists("outside/precious"));

    // The links are removed by hand, so that the directory "odd." is the one thing left in the way
    // of the next attempt.
    ASSERT_EQ(unlink(dir.file("tree/sub/escape").c_str()), 0);
    ASSERT_EQ(unlink(dir.file("tree/filelink").c_str()), 0);
    ASSERT_EQ(mkdirs("tree/odd."), 0);  // names ending in '.' are not entered
    EXPECT_FALSE(FileSys::deleteTreeUtf8(dir.file("tree").c_str(), matchSpec, log));
    EXPECT_TRUE(exists("tree/odd."));
    ASSERT_EQ(rmdir(dir.file("tree/odd.").c_str()), 0);
    EXPECT_TRUE(FileSys::deleteTreeUtf8(dir.file("tree").c_str(), matchSpec, log));
    EXPECT_FALSE(exists("tree"));

    // The pattern would match the names in the directory, but deleting a whole tree takes an exact
    // path.
    EXPECT_FALSE(FileSys::deleteTreeUtf8(dir.file("t*").c_str(), matchSpec, log));
    EXPECT_NE(logText().find("Cannot use wildcards"), std::string::npos);
    EXPECT_FALSE(FileSys::deleteTreeUtf8(dir.file("nothing").c_str(), matchSpec, log));
    EXPECT_NE(logText().find("Directory does not exist."), std::string::npos);
}

TEST_F(FileSysTest, DeleteMatching) {
    ASSERT_EQ(mkdirs("d"), 0);
    ASSERT_TRUE(dir.write("d/a.txt", "1"));
    ASSERT_TRUE(dir.write("d/b.TXT", "2"));
    ASSERT_TRUE(dir.write("d/c.doc", "3"));
    ASSERT_TRUE(dir.write("d/a?.txt", "4"));
    ASSERT_TRUE(dir.write("d/ab.txt", "5"));
    // '?' is a literal character here too, so the file really named "a?.txt" goes and "ab.txt"
    // stays.
    FileSys::deleteMatchingUtf8(dir.file("d/a?.txt").c_str(), false, log);
    EXPECT_FALSE(exists("d/a?.txt"));
    EXPECT_TRUE(exists("d/ab.txt"));
    FileSys::deleteMatchingUtf8(dir.file("d/*.TXT").c_str(), true, log);  // no-delete
    EXPECT_TRUE(exists("d/a.txt"));
    // '*' is a wildcard and case is ignored, so this takes "a.txt", "ab.txt" and "b.TXT". The
    // results are read from the disk.
    FileSys::deleteMatchingUtf8(dir.file("d/*.TXT").c_str(), false, log);
    EXPECT_FALSE(exists("d/a.txt"));
    EXPECT_FALSE(exists("d/b.TXT"));
    EXPECT_FALSE(exists("d/ab.txt"));
    EXPECT_TRUE(exists("d/c.doc"));
}

TEST_F(FileSysTest, EnsureDirectoriesRecordsWhatItCreated) {
    ASSERT_EQ(mkdirs("a"), 0);
    ExtPtrArraySb created;
    created.setOwnsObjects(true);
    // "a" exists already, so two directories are recorded, the outer one first. Each entry ends in
    // an added "D", which has to be taken off to get the path.
    ASSERT_TRUE(DirAutoCreate::ensureDirUtf8_2(dir.file("a/b/c").c_str(), &created, log));
    ASSERT_EQ(created.getSize(), 2);
    EXPECT_EQ(std::string(created.strAt(0)), dir.file("a/b") + "D");
    EXPECT_EQ(std::string(created.strAt(1)), dir.file("a/b/c") + "D");
    StringBuffer dirOut;
    // Backslashes are taken as separators and come back as slashes. The last part is a file name
    // and is not made into a directory.
    ASSERT_TRUE(DirAutoCreate::ensureFileUtf8(dir.file("x\\y\\file.txt").c_str(), dirOut, log));
    EXPECT_EQ(std::string(dirOut.getString()), dir.file("x/y"));
    EXPECT_TRUE(exists("x/y"));
}

TEST_F(FileSysTest, NamesInTheAnsiCodePage) {
    // The byte E9 is "é" in Windows-1252 but does not form valid UTF-8 by itself. The library is
    // asked for the UTF-8 form C3 A9, so it finds the file only by converting the name, and the
    // code page must be set before the first call.
    Psdk::setAnsiCodePage(1252);
    // "café.txt" stored in Windows-1252 bytes; the library names it in UTF-8.
    ASSERT_TRUE(dir.write("caf\xE9.txt", "ansi"));
    const std::string utf8 = dir.file("caf\xC3\xA9.txt");
    EXPECT_TRUE(FileSys::fileExistsUtf8(utf8.c_str(), &log, nullptr));
    bool ok = false;
    EXPECT_EQ(FileSys::fileSizeUtf8_64(utf8.c_str(), &log, ok), 4);
    XString p;
    p.setFromUtf8(utf8.c_str());
    int code = 0;
    LumvekHandle* h = FileSys::openForReadOnly(p, 0, code, &log);
    ASSERT_NE(h, nullptr);
    delete h;

    // A tree holding such names is deleted by the names found on disk.
    ASSERT_EQ(mkdirs("t\xE9"), 0);
    ASSERT_TRUE(dir.write("t\xE9/\xE9t\xE9", "x"));
    FileMatchingSpec matchSpec;
    // The top name is converted from UTF-8, and the entry inside it is removed under its own E9
    // bytes.
    EXPECT_TRUE(FileSys::deleteTreeUtf8(dir.file("t\xC3\xA9").c_str(), matchSpec, log));
    EXPECT_FALSE(exists("t\xE9"));
}

TEST_F(FileSysTest, HashesAFileAsSha256sumDoes) {
    std::string content;
    // Stepping by 7 runs through all 256 byte values before it repeats, zero bytes included, so a
    // hash that stopped at a zero would differ.
    for (int i = 0; i < 100000; ++i) content += static_cast<char>(i * 7);
    ASSERT_TRUE(dir.write("h", content));
    // Keeps the last percentage reported. abort is set to false at each call so that the hashing
    // goes on.
    struct Percent : ProgressEvent {
        void pevPercentDone(int pct, bool& abort) override {
            last = pct;
            abort = false;
        }
        int last = 0;
    } sink;
    ProgressMonitor pm(&sink, 0, 100, 0);
    const struct {
        int id;
        const char* tool;
    } hashes[] = {{7, "sha256sum"}, {1, "sha1sum"}, {5, "md5sum"}, {3, "sha512sum"}};
    for (const auto& h : hashes) {
        DataBuffer digest;
        ASSERT_TRUE(FileSys::hashFile(h.id, dir.file("h").c_str(), digest, &pm, log)) << h.tool;
        StringBuffer hex;
        hex.appendHexDataNoWS(digest.getData2(), digest.getSize(), false);
        hex.toLowerCase();
        const ToolResult want = runTool(std::string(h.tool) + " '" + dir.file("h") + "'");
        // The tools print the digest in small letters, followed by the file name, so only as many
        // characters as the digest has are compared.
        EXPECT_EQ(want.out.substr(0, hex.getSize()), hex.getString()) << h.tool;
    }
    EXPECT_EQ(sink.last, 100);

    DataBuffer digest;
    // CRC-32 is not accepted as a hash here. The call fails with a message and leaves the digest
    // empty.
    EXPECT_FALSE(FileSys::hashFile(28, dir.file("h").c_str(), digest, nullptr, log));  // CRC-32
    EXPECT_NE(logText().find("Invalid hash algorithm ID for hashing data source"), std::string::npos);
    EXPECT_EQ(digest.getSize(), 0u);
    EXPECT_FALSE(FileSys::hashFile(7, dir.file("missing").c_str(), digest, nullptr, log));
}

}  // namespace
