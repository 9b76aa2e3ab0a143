// Wildcard lists, directory listings, file lists and file facts, over trees
// made in a temporary directory.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "../support/ToolRunner.h"
#include "core/ExtPtrArray.h"
#include "core/StringBuffer.h"
#include "core/XString.h"
#include "platform/FileMatchingRules.h"
#include "platform/LumvekFileTime.h"
#include "platform/Psdk.h"
#include "platform/lvFileInfo.h"
#include "platform/lvFileList.h"
#include "platform/lvFileList2.h"
#include "platform/lvFindFile.h"
#include "platform/lvLogger.h"

namespace {

// Builds small trees with files() and compares what the listers find with short relative names, so
// that expected values do not depend on where the temporary directory lies. listed() runs a whole
// listing, leaves the result of addFiles in ok and returns sorted names. list() walks a lister
// that the test has filled itself and keeps its order.
class FileListTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.ok()); }

    // A name ending in '/' becomes a directory, any other a one-byte file. mkdir makes one level
    // at a time, so a parent must stand before its contents in the list. Names must not be empty,
    // because back() is called on each.
    void files(const std::vector<std::string>& names) {
        for (const std::string& n : names) {
            if (n.back() == '/')
                ASSERT_EQ(mkdir(dir.file(n).c_str(), 0755), 0) << n;
            else
                ASSERT_TRUE(dir.write(n, "x")) << n;
        }
    }
    // The listing's paths relative to the temporary directory, with their
    // type letters, in the lister's order.
    std::vector<std::string> list(_lvFileList2& lister) {
        std::vector<std::string> out;
        StringBuffer full;
        // The walk starts with reset() and leaves the lister past its last entry, so a test that
        // wants to read it again must reset it first. The pointer arithmetic cuts the temporary
        // directory and one slash: with "/tmp/q" as the directory, "/tmp/q/sub/b" gives "sub/b".
        // It relies on each path starting with that directory.
        for (lister.reset(); lister.hasMoreFiles(); lister.advanceFileListPosition()) {
            lister.getFullFilenameUtf8(full);
            out.push_back(std::string(lister.isDirectory() ? "d:" : "r:") + (full.getString() + dir.path().size() + 1));
        }
        return out;
    }
    std::vector<std::string> listed(const char* base, const char* pattern, bool recurse, FileMatchingSpec& matchSpec,
                                    bool hidden = true) {
        _lvFileList2 lister;
        XString b, p;
        b.setFromUtf8(dir.file(base).c_str());
        p.setFromUtf8(pattern);
        lister.setBaseDir(b);
        lister.setPattern(p);
        lister.put_Recurse(recurse);
        lister.put_IncludeHidden(hidden);
        // The result goes into the fixture because the return value is taken by the names. Each
        // call overwrites it, so a test checks ok right after the listing it is about.
        ok = lister.addFiles(matchSpec, nullptr, nullptr, log);
        std::vector<std::string> out = list(lister);
        // The file system promises no order within a directory. Sorting puts "d:" entries before
        // "r:" ones and capitals before small letters, which is the order the expected lists are
        // written in.
        std::sort(out.begin(), out.end());
        return out;
    }
    // Cuts the directory and its slash as list() does, but keeps the order of the array, so a test
    // can check that the helper itself sorted it.
    std::vector<std::string> relative(const ExtPtrArraySb& paths) {
        std::vector<std::string> out;
        for (int i = 0; i < paths.getSize(); ++i) out.push_back(paths.strAt(i) + dir.path().size() + 1);
        return out;
    }

    TempDir dir;
    _lvLogger log;
    bool ok = false;
};

using Names = std::vector<std::string>;

// skipFile() answers true for a name to leave out. The lists are separated by semicolons, blanks
// around an entry do not count, and case is ignored. The must-not list wins: "b.log" passes
// "*.log" but is skipped once "b*" is added. The arrays are rebuilt after each change of a list,
// before skipFile() is asked.
TEST_F(FileListTest, MatchingSpecLists) {
    FileMatchingSpec matchSpec;
    matchSpec.m_mustMatch.setFromUtf8("*.txt; *.log");
    matchSpec.rebuildMustMatchArrays();
    EXPECT_FALSE(matchSpec.skipFile(StringBuffer("a.TXT"), log));
    EXPECT_FALSE(matchSpec.skipFile(StringBuffer("b.log"), log));
    EXPECT_TRUE(matchSpec.skipFile(StringBuffer("c.doc"), log));
    matchSpec.m_mustNotMatch.setFromUtf8("b*");
    matchSpec.rebuildMustMatchArrays();
    EXPECT_TRUE(matchSpec.skipFile(StringBuffer("b.log"), log));
    EXPECT_FALSE(matchSpec.skipFile(StringBuffer("a.txt"), log));

    // A list of nothing but separators is not the same as an unset list: it holds no pattern that
    // a name could match, so each name is skipped.
    FileMatchingSpec separatorsOnly;
    separatorsOnly.m_mustMatch.setFromUtf8(";;;");
    separatorsOnly.rebuildMustMatchArrays();
    EXPECT_TRUE(separatorsOnly.skipFile(StringBuffer("anything"), log));

    FileMatchingSpec copy;
    copy.copyFileMatchingSpec(matchSpec);
    copy.rebuildMustMatchArrays();
    // "b.log" fits the must-match list, so the skip shows that the must-not list was copied as
    // well.
    EXPECT_TRUE(copy.skipFile(StringBuffer("b.log"), log));
}

TEST_F(FileListTest, PatternsHiddenNamesAndLinks) {
    // One file really has a question mark in its name, to tell a literal '?' from a wildcard
    // beside "abc".
    files({"README", "a.txt", "abc", "a?c", ".profile", ".git/", ".git/config", "sub/", "sub/inner.txt"});
    ASSERT_EQ(symlink(dir.file("a.txt").c_str(), dir.file("filelink.txt").c_str()), 0);
    ASSERT_EQ(symlink(dir.file("sub").c_str(), dir.file("dirlink").c_str()), 0);
    FileMatchingSpec matchSpec;
    // "filelink.txt" has a dot as well but is missing, because links are not listed. ".git" is
    // missing because directories show up in the recursive listings and not in the flat ones.
    EXPECT_EQ(listed("", "", false, matchSpec), (Names{"r:.profile", "r:a.txt"}));  // "*.*": a dot
    EXPECT_TRUE(ok);
    EXPECT_EQ(listed("", "*", false, matchSpec, false), (Names{"r:README", "r:a.txt", "r:a?c", "r:abc"}));
    // '?' stands for itself, so "abc" does not match.
    EXPECT_EQ(listed("", "a?c", false, matchSpec), (Names{"r:a?c"}));
    // The pattern filters files and not directories: "sub" matches nothing in "*.TXT" but is
    // listed and entered all the same.
    EXPECT_EQ(listed("", "*.TXT", true, matchSpec, false), (Names{"d:sub", "r:a.txt", "r:sub/inner.txt"}));
    EXPECT_EQ(listed("", "*", true, matchSpec, true).size(), 9u);  // hidden ones too, no links
}

TEST_F(FileListTest, RecursionBreadthFirstAndDirectorySpecs) {
    files({"top.txt", "a/", "a/one.txt", "a/deep/", "a/deep/two.txt", "skip/", "skip/three.txt"});
    FileMatchingSpec matchSpec;
    matchSpec.m_mustNotMatchDir.setFromUtf8("skip");
    matchSpec.rebuildMustMatchArrays();
    _lvFileList2 lister;
    XString base, pattern;
    base.setFromUtf8(dir.path().c_str());
    pattern.setFromUtf8("*");
    lister.setBaseDir(base);
    lister.setPattern(pattern);
    lister.put_Recurse(true);
    ASSERT_TRUE(lister.addFiles(matchSpec, nullptr, nullptr, log));
    std::vector<std::string> got = list(lister);
    // The skipped directory is listed but not entered; the deeper level
    // comes after the first.
    ASSERT_EQ(got.size(), 6u);
    // Only entries of the same level are sorted among themselves: three at the top, two below "a",
    // one below "a/deep". The test thus fixes the order of the levels and leaves the order within
    // a directory open. Sorting the whole list would hide a depth-first walk.
    std::sort(got.begin(), got.begin() + 3);
    std::sort(got.begin() + 3, got.begin() + 5);
    EXPECT_EQ(got, (Names{"d:a", "d:skip", "r:top.txt", "d:a/deep", "r:a/one.txt", "r:a/deep/two.txt"}));

    StringBuffer rel;
    lister.reset();
    lister.getRelativeFilenameUtf8(rel);
    // Any of the three top entries may come first, so the check is that the relative name carries
    // no part of the base.
    EXPECT_TRUE(rel.equals("a") || rel.equals("skip") || rel.equals("top.txt")) << rel.getString();
}

TEST_F(FileListTest, RelativeNamesStripOnlyTheLeadingBase) {
    // The base name "data" comes back deeper in the tree. Removing it wherever it occurs would
    // spoil "x/data/y". Each level holds one entry, so the breadth-first order is fixed and needs
    // no sorting.
    files({"data/", "data/x/", "data/x/data/", "data/x/data/y"});
    _lvFileList2 lister;
    XString base, pattern;
    base.setFromUtf8(dir.file("data").c_str());
    pattern.setFromUtf8("*");
    lister.setBaseDir(base);
    lister.setPattern(pattern);
    lister.put_Recurse(true);
    FileMatchingSpec matchSpec;
    ASSERT_TRUE(lister.addFiles(matchSpec, nullptr, nullptr, log));
    std::vector<std::string> rels;
    StringBuffer rel;
    for (lister.reset(); lister.hasMoreFiles(); lister.advanceFileListPosition()) {
        lister.getRelativeFilenameUtf8(rel);
        rels.push_back(rel.getString());
    }
    EXPECT_EQ(rels, (Names{"x", "x/data", "x/data/y"}));
}

TEST_F(FileListTest, SortedDirectoryHelpers) {
    files({"b", "A", "a", "d2/", "d1/"});
    XString d, pattern;
    d.setFromUtf8(dir.path().c_str());
    pattern.setFromUtf8("*");
    FileMatchingSpec matchSpec;
    ExtPtrArraySb out;
    out.setOwnsObjects(true);
    ASSERT_TRUE(_lvFileList2::getFilesInDirectory(d, pattern, matchSpec, out, log));
    EXPECT_EQ(relative(out), (Names{"A", "a", "b"}));
    ExtPtrArraySb dirs;
    dirs.setOwnsObjects(true);
    // The pattern matches no name, yet both directories are expected: it plays no part when
    // directories are collected.
    pattern.setFromUtf8("nothing-matches");
    ASSERT_TRUE(_lvFileList2::getDirsInDirectory(d, pattern, matchSpec, dirs, log));
    EXPECT_EQ(relative(dirs), (Names{"d1", "d2"}));

    XString missing;
    missing.setFromUtf8(dir.file("missing").c_str());
    EXPECT_FALSE(_lvFileList2::getFilesInDirectory(missing, pattern, matchSpec, out, log));
    StringBuffer text;
    log.getText(text);
    EXPECT_TRUE(text.containsSubstring("Failed to add files."));
}

TEST_F(FileListTest, TreeSize) {
    ASSERT_TRUE(dir.write("ten", std::string(10, 'x')));
    ASSERT_TRUE(dir.write("twenty", std::string(20, 'y')));
    files({"empty/"});
    XString d;
    d.setFromUtf8(dir.path().c_str());
    FileMatchingSpec matchSpec;
    // The outputs start with values that would fail the checks, so the call has to set each of
    // them, aborted included.
    int64_t total = -1;
    int nFiles = -1, nDirs = -1;
    bool aborted = true;
    ASSERT_TRUE(_lvFileList::treeSize(d, true, matchSpec, total, nFiles, nDirs, nullptr, nullptr, 0, aborted, log));
    EXPECT_EQ(total, 30);
    EXPECT_EQ(nFiles, 2);
    EXPECT_EQ(nDirs, 1);
    EXPECT_FALSE(aborted);
    // Without recursion the subdirectory is not counted.
    ASSERT_TRUE(_lvFileList::treeSize(d, false, matchSpec, total, nFiles, nDirs, nullptr, nullptr, 0, aborted, log));
    EXPECT_EQ(nDirs, 0);

    // A callback that returns false ends the walk, and treeSize() then reports failure instead of
    // a partial total.
    struct Stop : _lvTreeSizeCb {
        bool _treeSize_cb(LogBase&) override { return false; }
    } stop;
    EXPECT_FALSE(_lvFileList::treeSize(d, true, matchSpec, total, nFiles, nDirs, &stop, nullptr, 0, aborted, log));
}

TEST_F(FileListTest, FindFileWalksOneDirectory) {
    // The name on disk begins with the three bytes of a UTF-8 byte order mark. The literal is
    // split because a hex escape takes in each hex digit that follows, and the 'b' of "bom" is
    // one.
    files(
        {"\xEF\xBB\xBF"
         "bom.txt",
         "plain/"});
    ASSERT_TRUE(dir.write("sized", "12345"));
    XString d;
    d.setFromUtf8(dir.path().c_str());
    _lvFileIterator* it = _lvFileIterator::createNewObject();
    ASSERT_NE(it, nullptr);
    ASSERT_TRUE(it->openDirectory(d, log));
    std::vector<std::string> names;
    XString name;
    // openDirectory() already stands on the first entry, so the body reads the entry before the
    // loop advances. Advancing first would lose one.
    for (; !it->noMoreDirEntries(); it->advanceToNext(log)) {
        it->getFfFilename(name, log);
        std::string n = name.getUtf8();
        if (n == "." || n == "..") continue;
        if (n == "sized") {
            EXPECT_EQ(it->getFileSize64(), 5);
        } else if (n == "bom.txt") {
            // The iterator reports the name without the mark, but no file of that name exists; the
            // size of 1 is right only if the bytes on disk were used.
            EXPECT_EQ(it->getFileSize64(), 1);  // examined by its name on disk
        } else if (n == "plain") {
            EXPECT_EQ(it->getAttributes(), 0x10u);
        }
        names.push_back(n + (it->isDirectory() ? "/" : ""));
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (Names{"bom.txt", "plain/", "sized"}));
    it->closeDirectory();
    bool end = false;
    EXPECT_FALSE(it->ffNextDirEntry2(end, log));
    delete it;
}

TEST_F(FileListTest, FileFacts) {
    ASSERT_TRUE(dir.write("target", "0123456789"));
#ifdef _WIN32
    // Wine makes no symbolic link that reads back as one: the file itself.
    const std::string link = dir.file("target");
#else
    const std::string link = dir.file("link");
    ASSERT_EQ(symlink(dir.file("target").c_str(), link.c_str()), 0);
#endif
    files({"d/"});
    lvFileInfo info;
    EXPECT_FALSE(info.loadFileInfoUtf8(dir.file("missing").c_str(), &log));
    EXPECT_TRUE(info.m_notFound);
    ASSERT_TRUE(info.loadFileInfoUtf8(dir.file("d").c_str(), &log));
    EXPECT_TRUE(info.m_isDirectory);
    EXPECT_EQ(info.m_attributes, 0x10u);
    EXPECT_EQ(info.m_size, 0u);
    // The path is a link where the platform has them, and loading follows it: the size is that of
    // the ten-byte target and the link flag stays false. stat gets -L below to follow it too.
    ASSERT_TRUE(info.loadFileInfoUtf8(link.c_str(), &log));
    EXPECT_FALSE(info.m_isSymbolicLink);
    EXPECT_EQ(info.m_size, 10u);
    const ToolResult st = runTool("stat -L -c %Y '" + link + "'");
    EXPECT_EQ(std::to_string(info.m_lastModified.m_seconds) + "\n", st.out);
    EXPECT_FALSE(info.loadFileInfoUtf8(nullptr, &log));
}

TEST_F(FileListTest, ArchiveFileList) {
    files({"src/", "src/a.txt", "src/b.txt", "src/c.doc", "src/sub/", "src/sub/d.txt"});
    _lvFileList fl;
    XString from;
    from.setFromUtf8(dir.file("src").c_str());
    fl.put_AppendFromDir(from);
    XString pattern;
    pattern.setFromUtf8("*.txt");
    // "c.doc" does not match and is left out, while "sub" counts although the pattern does not fit
    // it. The archive paths are relative to the directory set with put_AppendFromDir.
    EXPECT_EQ(fl.appendFiles_2(pattern, true, log), 4);  // a, b, sub and sub/d
    std::vector<std::string> archived;
    XString p;
    for (unsigned i = 0; i < fl.get_Count(); ++i) {
        ASSERT_TRUE(fl.get_ArchivePath(i, p));
        archived.push_back(std::string(p.getUtf8()) + (fl.get_IsDirectory(i) ? "/" : ""));
        EXPECT_TRUE(fl.get_IsOnDisk(i));
    }
    std::sort(archived.begin(), archived.end());
    EXPECT_EQ(archived, (Names{"a.txt", "b.txt", "sub/", "sub/d.txt"}));
    EXPECT_FALSE(fl.get_ArchivePath(99, p));

    XString single;
    single.setFromUtf8("c.doc");
    EXPECT_TRUE(fl.appendFile(single, log));
    // The pattern added entries 0 to 3, so the single file is entry 4. Its bare name was looked up
    // in the append directory.
    ASSERT_TRUE(fl.get_DiskPath(4, p));
#ifdef _WIN32
    EXPECT_TRUE(Psdk::lv_sameFile(p.getUtf8(), dir.file("src/c.doc").c_str()));  // in the system's path form
#else
    EXPECT_EQ(std::string(p.getUtf8()), dir.file("src/c.doc"));
#endif
    XString virt;
    virt.setFromUtf8("virtual/dir");
    EXPECT_TRUE(fl.appendDirEntry(virt, log));
    // The entry exists in the list alone, with no directory behind it on disk, and it can still be
    // renamed by stringReplace().
    EXPECT_FALSE(fl.get_IsOnDisk(5));
    fl.stringReplace("virtual", "real");
    ASSERT_TRUE(fl.get_ArchivePath(5, p));
    EXPECT_STREQ(p.getUtf8(), "real/dir");
    XString none;
    none.setFromUtf8("none.bin");
    EXPECT_FALSE(fl.appendFile(none, log));
}

}  // namespace
