// The directory-tree walk against find(1): the same entries (directories
// and regular files; links are passed over) level by level, over /usr/share
// and over a fixture of links, a link loop, odd names and a directory
// another user cannot read.
#include <gtest/gtest.h>
#include <grp.h>

#include <algorithm>
#include <map>
#include <set>
#include <vector>

#include "FileAccessTestSupport.h"
#include "core/StringBuffer.h"
#include "files/ClsDirTree.h"
#include "lumvek/LvDirTreeU.h"

using namespace fatest;

namespace {

// One returned entry. depth counts the slashes in the relative path, so it starts at 0 where
// find's %d starts at 1: "sub/deeper/e" has depth 2 here and level 3 there.
struct Entry {
    int depth;
    std::string line;  // type, size, relative path, as find -printf '%y %s %P' gives them
};

// The walk through the component itself, so that names that are no UTF-8
// keep their bytes.
std::vector<Entry> walk(const std::string& base, bool recurse, std::string* log = nullptr) {
    ClsDirTree* tree = ClsDirTree::createNewCls();
    XString dir, text;
    dir.setFromUtf8(base.c_str());
    tree->put_BaseDir(dir);
    tree->put_Recurse(recurse);
    std::vector<Entry> out;
    // BeginIterate already stands on the first entry, so the body runs before AdvancePosition is
    // called; a false from it means there is no entry at all.
    for (bool more = tree->BeginIterate(); more; more = tree->AdvancePosition()) {
        // The error text is gathered after each step, because a later step may replace what an
        // earlier one logged. The step that ends the loop is covered by the second copy below.
        if (log) {
            tree->get_LastErrorText(text);
            *log += text.getUtf8();
        }
        XString rel;
        tree->get_RelativePath(rel);
        const std::string path = rel.getUtf8();
        const int depth = static_cast<int>(std::count(path.begin(), path.end(), '/'));
        // Must match find's '%y %s %P' character for character, for example "f 3 a" for the
        // three-byte file a, since whole lines are compared.
        out.push_back({depth, std::string(tree->get_IsDirectory() ? "d " : "f ") +
                                  std::to_string(tree->get_FileSize64()) + " " + path});
    }
    if (log) {
        tree->get_LastErrorText(text);
        *log += text.getUtf8();
    }
    EXPECT_TRUE(tree->get_DoneIterating());
    tree->deleteSelf();
    return out;
}

// find's directories and regular files, by depth below base (1 = directly
// in it); maxDepth 0 means no limit.
std::map<int, std::set<std::string>> findLevels(const std::string& base, int maxDepth) {
    const std::string limit = maxDepth ? " -maxdepth " + std::to_string(maxDepth) : "";
    // -mindepth 1 leaves out the base itself, which the walk does not return either. Records end
    // with a NUL and not a newline, because the fixture has a name with a newline in it.
    const std::string out = toolOutput("find " + quoted(base) + " -mindepth 1" + limit +
                                       " \\( -type d -o -type f \\) -printf '%d %y %s %P\\0'");
    std::map<int, std::set<std::string>> levels;
    for (size_t at = 0; at < out.size();) {
        const size_t end = out.find('\0', at);
        const std::string rec = out.substr(at, end - at);
        const size_t sp = rec.find(' ');
        // Splits at the first space alone: "1 f 3 a" goes to level 1 as "f 3 a", and spaces inside
        // a name stay untouched.
        levels[std::stoi(rec.substr(0, sp))].insert(rec.substr(sp + 1));
        at = end + 1;
    }
    return levels;
}

// The walk agrees with find level by level, and never goes back a level.
::testing::AssertionResult sameAsFind(const std::string& base, bool recurse) {
    const std::vector<Entry> ours = walk(base, recurse);
    std::map<int, std::set<std::string>> levels;
    int lastDepth = 0;
    for (const Entry& e : ours) {
        // Equal depths are fine and a smaller one is not, so this demands a breadth-first order
        // without fixing the order inside a level.
        if (e.depth < lastDepth) return ::testing::AssertionFailure() << "went back a level at " << e.line;
        lastDepth = e.depth;
        // The +1 turns the slash count into find's level. A repeated entry has to be caught here,
        // as the set would swallow it and the comparison below would still pass.
        if (!levels[e.depth + 1].insert(e.line).second)
            return ::testing::AssertionFailure() << "returned twice: " << e.line;
    }
    const auto expected = findLevels(base, recurse ? 0 : 1);
    if (levels != expected) {
        std::string diff;
        // Indexing levels may add an empty level to it. That does no harm, as the comparison is
        // already done and an empty set yields no "extra" line.
        for (const auto& [depth, lines] : expected)
            for (const std::string& l : lines)
                if (!levels[depth].count(l)) diff += "missing: " + l + "\n";
        // expected is const, so count guards at, which would throw for a level find did not
        // report.
        for (const auto& [depth, lines] : levels)
            for (const std::string& l : lines)
                if (!expected.count(depth) || !expected.at(depth).count(l)) diff += "extra: " + l + "\n";
        return ::testing::AssertionFailure() << diff.substr(0, 4000);
    }
    return ::testing::AssertionSuccess() << ours.size() << " entries";
}

// Builds the tree under t inside dir. The names cover a space, a newline and the byte 0377, which
// is not valid UTF-8; the links cover a file, a directory, a target outside, a two-link loop and a
// way back up to the parent.
bool makeFixture(TempDir& dir, const std::string& outside) {
    const std::string t = dir.file("t");
    return runTool("mkdir -p " + quoted(t) + "/sub/deeper " + quoted(t) + "/'with space' && cd " + quoted(t) +
                   " && printf abc > a && printf 12345 > sub/b && : > 'with space/c d' && "
                   "printf x > \"$(printf 'new\\nline')\" && printf yy > \"$(printf 'bad\\377name')\" && "
                   "printf z > sub/deeper/e && ln -s a link-to-file && ln -s sub link-to-dir && "
                   "ln -s " +
                   quoted(outside) +
                   " link-outside && ln -s loop1 loop2 && ln -s loop2 loop1 && "
                   "ln -s .. sub/deeper/up")
               .status == 0;
}

// Meant for a child process, since the change of user cannot be undone. Groups and group id go
// first: once setuid has given up root, they could no longer be changed. Returns 254 when the user
// cannot be changed, 1 when the walk or its log is wrong, 2 when find disagrees and 0 on success.
int unreadableAsNobody(const std::string& base) {
    if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0) return 254;
    std::string log;
    const std::vector<Entry> ours = walk(base, true, &log);
    // The closed directory is an entry; its listing fails, logged, and the
    // walk goes on with the rest.
    bool closedListed = false, rest = false;
    for (const Entry& e : ours) {
        // " closed" with its leading space is 7 characters, so this matches a relative path that
        // is exactly "closed". The size check keeps the subtraction from wrapping.
        closedListed |= e.line.size() > 7 && e.line.compare(e.line.size() - 7, 7, " closed") == 0;
        rest |= e.line.find("open/inside") != std::string::npos;
    }
    if (!closedListed || !rest || log.find("Failed to opendir") == std::string::npos) return 1;
    // find now runs as the same user, so it too reports closed itself but nothing inside it.
    return sameAsFind(base, true) ? 0 : 2;
}

}  // namespace

TEST(DirTree, FixtureAgainstFind) {
    TempDir dir, outside;
    ASSERT_TRUE(dir.ok() && outside.ok() && outside.write("o", "outside") && makeFixture(dir, outside.path()));
    EXPECT_TRUE(sameAsFind(dir.file("t"), true));
    EXPECT_TRUE(sameAsFind(dir.file("t"), false));
    // Nothing behind a link is walked.
    for (const Entry& e : walk(dir.file("t"), true)) {
        // The link names in the fixture contain "link" or "loop", except for "up", which the
        // comparison with find covers. A path through a followed link, such as "link-to-dir/b",
        // would show up here too.
        EXPECT_EQ(e.line.find("link"), std::string::npos) << e.line;
        EXPECT_EQ(e.line.find("loop"), std::string::npos) << e.line;
    }
}

// Walk and find read the tree one after the other, so the result holds for a tree that stays
// unchanged in between.
TEST(DirTree, UsrShareAgainstFind) { EXPECT_TRUE(sameAsFind("/usr/share", true)); }

TEST(DirTree, UnreadableDirectoryIsPassedOver) {
    if (geteuid() != 0) GTEST_SKIP() << "needs another user";
    TempDir dir;
    // The base is opened with 755 so that the other user can reach and list it; closed alone is
    // shut.
    ASSERT_TRUE(dir.ok() && runTool("cd " + quoted(dir.path()) +
                                    " && mkdir -p closed/hidden open && printf 1 > closed/x && printf 22 > open/inside"
                                    " && chmod 755 . && chmod 0 closed")
                                    .status == 0);
    EXPECT_EQ(inChild(unreadableAsNobody, dir.path()), 0);
}

TEST(DirTree, WrapperWalk) {
    TempDir dir;
    ASSERT_TRUE(dir.ok() && dir.write("a", "1") && dir.write("b", "22") && mkdir(dir.file("s").c_str(), 0755) == 0 &&
                dir.write("s/c", "333") && mkdir(dir.file("empty").c_str(), 0755) == 0);
    ASSERT_EQ(symlink("a", dir.file("s/link").c_str()), 0);
    // 3000000000 is above the largest 32-bit int, 2147483647. truncate makes the file sparse, so
    // it needs hardly any disk space.
    ASSERT_EQ(runTool("truncate -s 3000000000 " + quoted(dir.file("big"))).status, 0);
    std::unique_ptr<LvDirTreeU> t(LvDirTreeU::createNew());
    EXPECT_TRUE(t->get_DoneIterating());
    EXPECT_EQ(utf8(t->relativePath()), "");
    t->put_BaseDir(U(dir.path()));

    std::vector<std::string> top, all;
    for (bool more = t->BeginIterate(); more; more = t->AdvancePosition()) {
        const std::string rel = utf8(t->relativePath());
        all.push_back(rel);
        EXPECT_EQ(utf8(t->fullPath()), dir.file(rel));
        EXPECT_EQ(utf8(t->fullUncPath()), dir.file(rel));
        EXPECT_EQ(t->get_IsDirectory(), rel == "s" || rel == "empty") << rel;
        if (rel == "big") {
            // A size that does not fit 32 bits reads as 0, while the 64-bit and text forms keep
            // it.
            EXPECT_EQ(t->get_FileSize32(), 0);
            EXPECT_EQ(t->get_FileSize64(), 3000000000LL);
            EXPECT_EQ(utf8(t->fileSizeStr()), "3000000000");
        }
        if (rel == "b") {
            EXPECT_EQ(t->get_FileSize32(), 2);
        }
    }
    EXPECT_TRUE(t->get_DoneIterating());
    EXPECT_EQ(utf8(t->fullPath()), "");
    // The top level first (in the directory's order), then s's entry.
    ASSERT_EQ(all.size(), 6u);
    EXPECT_EQ(all.back(), "s/c");
    // The order inside the top level is up to the directory, so the first five are sorted; s/c
    // stays out of the sort because its last place is part of the check.
    std::sort(all.begin(), all.end() - 1);
    EXPECT_EQ(all, (std::vector<std::string>{"a", "b", "big", "empty", "s", "s/c"}));

    // Without recursion only the top level; a restart begins again.
    t->put_Recurse(false);
    int count = 0;
    std::string first;
    for (bool more = t->BeginIterate(); more; more = t->AdvancePosition()) {
        if (count++ == 0) first = utf8(t->relativePath());
        if (count == 2) {
            // Restarts while on the second entry. The count runs on: two entries before the
            // restart, then the remaining four of the five top-level ones after the first, which
            // makes 6.
            ASSERT_TRUE(t->BeginIterate());
            EXPECT_EQ(utf8(t->relativePath()), first);
        }
    }
    EXPECT_EQ(count, 6);

    // An empty or missing base has no entry; a relative base reads back
    // absolute.
    t->put_BaseDir(U(dir.file("empty")));
    EXPECT_FALSE(t->BeginIterate());
    EXPECT_TRUE(t->get_DoneIterating());
    t->put_BaseDir(U(dir.file("missing")));
    EXPECT_FALSE(t->BeginIterate());
    EXPECT_TRUE(contains(utf8(t->lastErrorText()), "Failed to opendir"));
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    t->put_BaseDir(U("s"));
    // realpath gives the expected form even when the temporary directory is itself reached through
    // a link.
    EXPECT_EQ(utf8(t->baseDir()), shellLine("realpath " + quoted(dir.file("s"))));
    // Leaves the temporary directory before it goes away, so that later tests do not run in a
    // removed one.
    ASSERT_EQ(chdir("/"), 0);
}
