// The file-access component's whole-file and path operations against
// coreutils (split, cmp, stat, touch, readlink) and python3.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <grp.h>
#include <sched.h>
#include <sys/mount.h>
#endif

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <ctime>
#include <vector>

#include "FileAccessTestSupport.h"
#include "lumvek/LvDateTimeU.h"
#include "lumvek/LvStringBuilderU.h"

using namespace fatest;

namespace {

using Builder = std::unique_ptr<LvStringBuilderU>;
Builder newBuilder() { return Builder(LvStringBuilderU::createNew()); }

// Every fragment ReadNextFragment gives from the start, one builder each.
std::vector<std::string> allFragments(LvFileAccessU& f, const std::string& begin, const std::string& end,
                                      const std::string& charset, int& last) {
    std::vector<std::string> out;
    // The start flag is true for the first call alone; later calls go on from where the last
    // fragment ended. last keeps the code that ended the loop, 0 or -1, and would still be 1 if
    // the limit of 1000 were reached.
    for (int i = 0; i < 1000; ++i) {
        // ReadNextFragment appends to the builder, so a reused one would hold the earlier
        // fragments as well.
        Builder sb = newBuilder();
        last = f.ReadNextFragment(i == 0, U(begin), U(end), U(charset), *sb);
        if (last != 1) break;
        out.push_back(utf8(sb->getAsString()));
    }
    return out;
}

// The fragments by python3: the earliest begin form (exact, or a tag's ">"
// as white space), the end searched from one byte after the begin.
std::vector<std::string> pythonFragments(const std::string& path, const std::string& begin, const std::string& end) {
    // For "<rec>" the pattern is "<rec" followed by ">", a space, a tab or a line break, so "<rec
    // id=..." matches and "<record>" does not. The script stops at the first begin without an end,
    // as the scan does.
    const std::string script =
        "import re, sys\n"
        "text = open(sys.argv[1], encoding='utf-8').read()\n"
        "b, e = sys.argv[2], sys.argv[3]\n"
        "pat = re.escape(b[:-1]) + '[>\\\\ \\t\\r\\n]' if b.startswith('<') and b.endswith('>') else re.escape(b)\n"
        "pos = 0\n"
        "while True:\n"
        "    m = re.compile(pat).search(text, pos)\n"
        "    if not m: break\n"
        "    k = text.find(e, m.start() + 1)\n"
        "    if k < 0: break\n"
        "    print(repr(text[m.start():k + len(e)]))\n"
        "    pos = k + len(e)\n";
    TempDir d;
    d.write("ref.py", script);
    std::vector<std::string> out;
    // The markers are put between single quotes as they stand, so they must not contain a single
    // quote themselves.
    const std::string lines =
        toolOutput("python3 " + d.file("ref.py") + " " + quoted(path) + " '" + begin + "' '" + end + "'");
    // repr writes a line break inside a fragment as an escape, so one output line is one fragment.
    for (size_t at = 0; at < lines.size();) {
        const size_t nl = lines.find('\n', at);
        out.push_back(lines.substr(at, nl - at));
        at = nl + 1;
    }
    return out;
}

// python3's repr of each text, for a comparison with its own fragments.
std::vector<std::string> pyReprs(const std::vector<std::string>& texts) {
    TempDir d;
    std::string joined;
    // A NUL ends each text, so the split leaves an empty last piece, which [:-1] drops. The texts
    // must hold no NUL of their own.
    for (const std::string& t : texts) joined += t + '\0';
    d.write("s", joined);
    std::vector<std::string> out;
    const std::string lines = toolOutput(
        "python3 -c \"import sys\nfor t in open(sys.argv[1], encoding='utf-8')"
        ".read().split(chr(0))[:-1]: print(repr(t))\" " +
        quoted(d.file("s")));
    for (size_t at = 0; at < lines.size();) {
        const size_t nl = lines.find('\n', at);
        out.push_back(lines.substr(at, nl - at));
        at = nl + 1;
    }
    return out;
}

}  // namespace

TEST(FileAccessFragments, ElementsInTurn) {
    TempDir dir;
    ASSERT_TRUE(dir.ok() && dir.write("two", "<r><a>1</a>\n<a>2</a></r>") &&
                dir.write("attr", "<rec id=\"1\">A</rec><rec>B</rec>") && dir.write("open", "x<a>never closed"));
    auto f = newFac();
    ASSERT_TRUE(f->OpenForRead(U(dir.file("two"))));
    Builder sb = newBuilder();
    EXPECT_EQ(f->ReadNextFragment(true, U("<a>"), U("</a>"), U("utf-8"), *sb), 1);
    EXPECT_EQ(utf8(sb->getAsString()), "<a>1</a>");
    // The same builder is passed again, so it now holds both elements; the newline between them in
    // the file belongs to neither.
    EXPECT_EQ(f->ReadNextFragment(false, U("<a>"), U("</a>"), U("utf-8"), *sb), 1);
    EXPECT_EQ(utf8(sb->getAsString()), "<a>1</a><a>2</a>");
    EXPECT_EQ(f->ReadNextFragment(false, U("<a>"), U("</a>"), U("utf-8"), *sb), 0);
    EXPECT_TRUE(contains(lastError(*f), "Did not find the next begin marker."));

    // A start tag with attributes is found through the white-space form, and
    // the earlier element wins over a later exact match.
    ASSERT_TRUE(f->OpenForRead(U(dir.file("attr"))));
    // With an exact match alone the first result would be "<rec>B</rec>", and the element with the
    // attribute would be lost.
    int last = 0;
    EXPECT_EQ(allFragments(*f, "<rec>", "</rec>", "utf-8", last),
              (std::vector<std::string>{"<rec id=\"1\">A</rec>", "<rec>B</rec>"}));

    // An open element ends the scan where it began, every time.
    ASSERT_TRUE(f->OpenForRead(U(dir.file("open"))));
    for (int i = 0; i < 2; ++i) {
        // If the failed call moved past the open tag, the second round would report a missing
        // begin marker and not a missing end.
        EXPECT_EQ(f->ReadNextFragment(false, U("<a>"), U("</a>"), U("utf-8"), *sb), 0);
        EXPECT_TRUE(contains(lastError(*f), "Found begin marker, but hit EOF before finding the end marker."));
    }
    // Markers that cannot work end the call.
    EXPECT_EQ(f->ReadNextFragment(true, U("<a>"), U(""), U("utf-8"), *sb), -1);
    // A marker as long as a whole chunk is refused with -1. One of 5000 characters is accepted and
    // simply not found, which gives 0.
    EXPECT_EQ(f->ReadNextFragment(true, U(std::string(65536, 'm')), U("</a>"), U("utf-8"), *sb), -1);
    EXPECT_EQ(f->ReadNextFragment(true, U(std::string(5000, 'm')), U("</a>"), U("utf-8"), *sb), 0);
}

// Records placed against the 65536-byte chunks of the scan, which start
// where the last fragment ended (S): begin markers across a chunk's end,
// a begin that fills a chunk's end with its end in the next chunk, and end
// markers across the chunks of a long fragment; python3 finds the same.
TEST(FileAccessFragments, ChunkBoundariesAgainstPython) {
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    const size_t chunk = 65536, beginLen = 5;
    std::string text;
    size_t scanStart = 0;
    // Both offsets count from scanStart, and each must lie at or behind the text written so far,
    // or the unsigned fill length wraps. For the first record the begin marker takes 65533 to
    // 65537 and the end marker starts at 65546; with its 6 bytes the next scanStart is 65552.
    auto record = [&](size_t beginAt, const std::string& open, size_t endAt) {
        text.append(scanStart + beginAt - text.size(), '.');
        text += open;
        text.append(scanStart + endAt - text.size(), open.size() > beginLen ? ' ' : 'x');
        text += "</rec>";
        scanStart = text.size();
    };
    record(chunk - 3, "<rec>", chunk + 10);                // begin across the end
    record(chunk - beginLen, "<rec>", chunk + 7);          // begin at the end, end next
    // The begin marker ends at 15. Counted from there, 65536 bytes reach to 65551, and the end
    // marker at 65548 to 65553 lies across that point.
    record(10, "<rec>", 10 + beginLen + chunk - 3);        // end across a later chunk's end
    // The tag starts two bytes before the chunk's end, so "<r" falls in one chunk and "ec" with
    // the tab in the next.
    record(chunk - 2, "<rec\tk=\"1\">", chunk + 20);       // white-space form across the end
    record(100, "<rec>", 100 + beginLen + 3 * chunk - 5);  // a fragment of four chunks
    record(5, "<rec id=\"x\">", 40);                       // an earlier form before an exact one
    record(3, "<rec>", 20);
    ASSERT_TRUE(dir.write("recs.xml", text));
    auto f = newFac();
    ASSERT_TRUE(f->OpenForRead(U(dir.file("recs.xml"))));
    int last = 0;
    std::vector<std::string> ours = allFragments(*f, "<rec>", "</rec>", "utf-8", last);
    EXPECT_EQ(last, 0);
    const std::vector<std::string> expected = pythonFragments(dir.file("recs.xml"), "<rec>", "</rec>");
    // One fragment per record. The fixed number keeps the comparison from passing on two lists
    // that are equally short.
    EXPECT_EQ(expected.size(), 7u);
    EXPECT_EQ(pyReprs(ours), expected);

    // The same in UTF-16LE, whose markers are twice as long.
    const std::string wide = runPython("import sys; sys.stdout.write(open('" + dir.file("recs.xml") +
                                       "').read().encode('utf-16-le').hex())");
    ASSERT_TRUE(dir.write("recs16.xml", fromHex(wide)));
    ASSERT_TRUE(f->OpenForRead(U(dir.file("recs16.xml"))));
    EXPECT_EQ(pyReprs(allFragments(*f, "<rec>", "</rec>", "utf-16", last)), expected);
}

TEST(FileAccessSplit, PartsMatchSplitAndReassemble) {
    TempDir dir;
    ASSERT_TRUE(dir.ok() && dir.write("data", pattern(450000)) && dir.write("empty", ""));
    ASSERT_EQ(mkdir(dir.file("parts").c_str(), 0755), 0);
    auto f = newFac();
    // The blanks around the prefix and the dot of the extension are dropped: the parts are p1.dat,
    // p2.dat and p3.dat. 450000 bytes give two parts of 200000 and one of 50000.
    ASSERT_TRUE(f->SplitFile(U(dir.file("data")), U(" p "), U(".dat"), 200000, U(dir.file("parts"))));
    // split numbers its parts from 00, the component from 1, hence the i - 1 in the comparison.
    ASSERT_EQ(runTool("cd " + quoted(dir.path()) + " && split -b 200000 -d data ref").status, 0);
    for (int i = 1; i <= 3; ++i)
        EXPECT_TRUE(
            sameFiles(dir.file("parts/p" + std::to_string(i) + ".dat"), dir.file("ref0" + std::to_string(i - 1))));
    EXPECT_EQ(access(dir.file("parts/p4.dat").c_str(), F_OK), -1);
    ASSERT_TRUE(f->ReassembleFile(U(dir.file("parts")), U("p"), U("dat"), U(dir.file("joined"))));
    EXPECT_TRUE(sameFiles(dir.file("joined"), dir.file("data")));

    // Nothing to split succeeds with no part; a part size that cannot
    // advance, or a missing first part, fails.
    ASSERT_TRUE(f->SplitFile(U(dir.file("empty")), U("e"), U("dat"), 10, U(dir.file("parts"))));
    EXPECT_EQ(access(dir.file("parts/e1.dat").c_str(), F_OK), -1);
    EXPECT_FALSE(f->SplitFile(U(dir.file("data")), U("z"), U("dat"), 0, U(dir.file("parts"))));
    EXPECT_FALSE(f->SplitFile(U(dir.file("data")), U("z"), U("dat"), -1, U(dir.file("parts"))));
    EXPECT_FALSE(f->ReassembleFile(U(dir.file("parts")), U("nothing"), U("dat"), U(dir.file("joined2"))));
}

// A file that grows while it is split: the parts hold the file as it was
// when the split began, uncorrupted.
TEST(FileAccessSplit, FileGrowingDuringTheSplit) {
    TempDir dir;
    ASSERT_TRUE(dir.ok() && dir.write("grow", pattern(20 << 20)));
    ASSERT_EQ(mkdir(dir.file("parts").c_str(), 0755), 0);
    // Runs in the background because of the final &, so runTool returns while the file still
    // grows. It adds at most 400 blocks of 65536 bytes, 25 MiB, and so ends by itself even if the
    // stop file never appears.
    const std::string grower = "python3 -c \"import os,time\nf=open('" + dir.file("grow") +
                               "','ab')\nfor i in range(400):\n  f.write(os.urandom(65536)); f.flush()\n"
                               "  if os.path.exists('" +
                               dir.file("stop") + "'): break\" &";
    ASSERT_EQ(runTool(grower).status, 0);
    auto f = newFac();
    ASSERT_TRUE(f->SplitFile(U(dir.file("grow")), U("g"), U("part"), 3 << 20, U(dir.file("parts"))));
    dir.write("stop", "");
    ASSERT_TRUE(f->ReassembleFile(U(dir.file("parts")), U("g"), U("part"), U(dir.file("joined"))));
    const long long joined = statSize(dir.file("joined"));
    // The grower appends and never shortens, so the parts together hold at least the first 20 MiB.
    EXPECT_GE(joined, 20 << 20);
    // The file may have grown since the split, so the comparison covers the joined length alone.
    // Those first bytes no longer change, whatever is appended.
    EXPECT_EQ(runTool("cmp -s -n " + std::to_string(joined) + " " + quoted(dir.file("joined")) + " " +
                      quoted(dir.file("grow")))
                  .status,
              0);
}

TEST(FileAccessCompare, ContentsEqualAgreesWithCmp) {
    TempDir dir;
    const std::string base = pattern(100000);
    ASSERT_TRUE(dir.ok() && dir.write("a", base));
    struct Case {
        const char* what;
        std::string other;
    };
    std::string start = base, middle = base, end = base;
    // One flipped bit at the first, a middle and the last byte leaves the size equal, so the
    // contents have to be read through to the end to see the difference.
    start[0] ^= 1;
    middle[50000] ^= 1;
    end[99999] ^= 1;
    const Case cases[] = {
        {"equal", base},       {"start", start}, {"middle", middle}, {"end", end}, {"shorter", base.substr(0, 99999)},
        {"longer", base + "x"}};
    auto f = newFac();
    for (const Case& c : cases) {
        ASSERT_TRUE(dir.write("b", c.other));
        // cmp decides what is expected, for the equal pair as for the others; "shorter" and
        // "longer" differ from the base in length alone.
        EXPECT_EQ(f->FileContentsEqual(U(dir.file("a")), U(dir.file("b"))), sameFiles(dir.file("a"), dir.file("b")))
            << c.what;
    }
    EXPECT_FALSE(f->FileContentsEqual(U(dir.file("a")), U(dir.file("missing"))));
}

TEST(FileAccessReplace, ReplacementsInPlace) {
    TempDir dir;
    ASSERT_TRUE(dir.ok() && dir.write("t", "one two one two one") && dir.write("none", "nothing here"));
    ASSERT_EQ(chmod(dir.file("t").c_str(), 0640), 0);
    auto f = newFac();
    EXPECT_EQ(f->ReplaceStrings(U(dir.file("t")), U("utf-8"), U("one"), U("three")), 3);
    EXPECT_EQ(dir.read("t"), "three two three two three");
#ifndef _WIN32
    // The mode must survive the rewrite, also where the new contents are longer than the old.
    EXPECT_EQ(shellLine("stat -c %a " + quoted(dir.file("t"))), "640");  // Windows keeps no such bits
#endif

    // Nothing matched: the file is not touched.
    ASSERT_EQ(runTool("touch -d '2001-02-03 04:05:06 UTC' " + quoted(dir.file("none"))).status, 0);
    EXPECT_EQ(f->ReplaceStrings(U(dir.file("none")), U("utf-8"), U("absent"), U("x")), 0);
    EXPECT_EQ(shellLine("stat -c %Y " + quoted(dir.file("none"))), "981173106");
    // An empty search text and a missing file give -1, which keeps them apart from 0 for a file
    // without a match.
    EXPECT_EQ(f->ReplaceStrings(U(dir.file("none")), U("utf-8"), U(""), U("x")), -1);
    EXPECT_EQ(f->ReplaceStrings(U(dir.file("missing")), U("utf-8"), U("a"), U("b")), -1);

    // A byte-order mark decides over the charset named.
    const std::string utf16 =
        runPython("import sys; sys.stdout.write(('\\ufeff' + 'Grüße, Grüße').encode('utf-16-le').hex())");
    ASSERT_TRUE(dir.write("w", fromHex(utf16)));
    // Read as iso-8859-1 the file would not give the right text, as each character takes two
    // bytes. The result has to stay UTF-16LE with its mark, although the replacement is longer.
    EXPECT_EQ(f->ReplaceStrings(U(dir.file("w")), U("iso-8859-1"), U("ü"), U("ue")), 2);
    EXPECT_EQ(toHex(dir.read("w")),
              shellLine("python3 -c \"print(('\\ufeff' + 'Grueße, Grueße').encode('utf-16-le').hex())\""));
}

// A full disk (a tmpfs in a mount namespace) and another user are Linux
// means, in a child process.
#ifndef _WIN32
namespace {

// On a full file system the rewrite fails and the original stays whole.
int replaceOnFullDisk(const std::string& dir) {
    // The private mount namespace keeps the small tmpfs out of sight of the rest of the system,
    // and it goes away with the child.
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("tmpfs", dir.c_str(), "tmpfs", 0, "size=64k") != 0)
        return 254;
    const std::string path = dir + "/doc";
    // The document is 40006 bytes and fits in 64k once. The new text would be 40029 bytes, so the
    // two together need 80035 and the second cannot be written beside the first.
    const std::string original = pattern(40000, 7) + "marker";
    {
        // The block closes the stream, so the whole document is on the file system before the
        // replacement starts.
        std::ofstream out(path, std::ios::binary);
        out << original;
    }
    auto f = newFac();
    const int n = f->ReplaceStrings(U(path), U("utf-8"), U("marker"), U("a far longer replacement text"));
    std::ifstream in(path, std::ios::binary);
    const std::string now((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Both must hold: the call reports its failure with -1, and the bytes read back are the
    // original ones.
    return n == -1 && now == original ? 0 : 1;
}

}  // namespace

TEST(FileAccessReplace, FullDiskKeepsTheOriginal) {
    if (geteuid() != 0) GTEST_SKIP() << "needs a mount namespace";
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    const int got = inChild(replaceOnFullDisk, dir.path());
    // 254 says that the child could not build the case, which is a reason to skip and not a
    // failure.
    if (got == 254) GTEST_SKIP() << "no mount rights here";
    EXPECT_EQ(got, 0);
}
#endif

TEST(FileAccessPaths, BlockIdsAndNames) {
    auto f = newFac();
    LvString out;
    // 123 needs three digits and the id may have two, so the call fails.
    EXPECT_FALSE(f->GenBlockId(123, 2, U("base64"), out));
    EXPECT_TRUE(contains(lastError(*f), "Failed."));
    // The number is padded with zeros to the given length and its characters are then encoded: 7
    // in 3 places is "007", in hex 303037.
    ASSERT_TRUE(f->GenBlockId(7, 3, U("hex"), out));
    EXPECT_EQ(std::string(out.getString()), "303037");
    ASSERT_TRUE(f->GenBlockId(5, 6, U("base64"), out));
    EXPECT_EQ(std::string(out.getString()), shellLine("printf 000005 | base64"));

    struct Case {
        const char* path;
        const char* name;
        const char* dir;
        const char* stem;
        const char* extension;
    };
    // The directory keeps its slash, and the last dot alone separates the extension, so
    // archive.tar.gz gives ".gz". A name without a dot is returned whole as its own extension.
    const Case cases[] = {
        {"dir/archive.tar.gz", "archive.tar.gz", "dir/", "archive.tar", ".gz"},
        {"dir/README", "README", "dir/", "README", "README"},
        {"/a/b/c.txt", "c.txt", "/a/b/", "c", ".txt"},
        {"plain", "plain", "", "plain", "plain"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(utf8(f->getFileName(U(c.path))), c.name) << c.path;
        EXPECT_EQ(utf8(f->getDirectoryName(U(c.path))), c.dir) << c.path;
        EXPECT_EQ(utf8(f->getFileNameWithoutExtension(U(c.path))), c.stem) << c.path;
        EXPECT_EQ(utf8(f->getExtension(U(c.path))), c.extension) << c.path;
    }
}

TEST(FileAccessPaths, WholeFilesInCharsetsAndEncodings) {
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    auto f = newFac();
    const std::string text = "Grüße €";
    // python's "utf-16" takes the byte order from a leading mark and drops it, so the decoded text
    // must equal the input without an extra character.
    ASSERT_TRUE(f->WriteEntireTextFile(U(dir.file("u16")), U(text), U("utf-16"), true));
    EXPECT_EQ(shellLine("python3 -c \"print(open('" + dir.file("u16") + "','rb').read().decode('utf-16'))\""), text);
    ASSERT_TRUE(f->WriteEntireTextFile(U(dir.file("l9")), U(text), U("iso-8859-15"), false));
    // The euro sign is one byte in iso-8859-15 and does not exist in iso-8859-1, so a mix-up of
    // the two would show.
    EXPECT_EQ(toHex(dir.read("l9")), shellLine("python3 -c \"print('" + text + "'.encode('iso-8859-15').hex())\""));
    EXPECT_EQ(utf8(f->readEntireTextFile(U(dir.file("l9")), U("iso-8859-15"))), text);
    ASSERT_TRUE(dir.write("bin", pattern(1000)));
    EXPECT_EQ(utf8(f->readBinaryToEncoded(U(dir.file("bin")), U("base64"))),
              shellLine("base64 -w0 " + quoted(dir.file("bin"))));
    LvByteData b;
    ASSERT_TRUE(f->ReadEntireFile(U(dir.file("bin")), b));
    ASSERT_TRUE(f->WriteEntireFile(U(dir.file("bin2")), b));
    EXPECT_TRUE(sameFiles(dir.file("bin"), dir.file("bin2")));

    // Copies, renames, deletes and sizes.
    EXPECT_FALSE(f->FileCopy(U(dir.file("bin")), U(dir.file("bin2")), true));
    EXPECT_TRUE(contains(lastError(*f), "Failed to copy file"));
    ASSERT_TRUE(f->FileCopy(U(dir.file("bin")), U(dir.file("copy")), true));
    ASSERT_TRUE(f->FileRename(U(dir.file("copy")), U(dir.file("moved"))));
    EXPECT_EQ(f->FileSize(U(dir.file("moved"))), 1000);
    EXPECT_EQ(utf8(f->fileSizeStr(U(dir.file("moved")))), "1000");
    ASSERT_TRUE(f->FileDelete(U(dir.file("moved"))));
    EXPECT_FALSE(f->FileExists(U(dir.file("moved"))));
    EXPECT_EQ(f->FileExists3(U(dir.file("bin"))), 1);
    EXPECT_EQ(f->FileExists3(U(dir.file("moved"))), 0);

    // Directories and temporary names.
    ASSERT_TRUE(f->DirEnsureExists(U(dir.file("a/b/c"))));
    ASSERT_TRUE(f->DirAutoCreate(U(dir.file("x/y/file.txt"))));
    // DirAutoCreate makes the directories that lead to a file and not the file: x/y is a directory
    // (2), and at file.txt there is nothing (0).
    EXPECT_EQ(f->FileType(U(dir.file("x/y"))), 2);
    EXPECT_EQ(f->FileType(U(dir.file("x/y/file.txt"))), 0);
    // a/b still holds c, and DirDelete removes empty directories only; c itself is empty and goes.
    EXPECT_FALSE(f->DirDelete(U(dir.file("a/b"))));
    ASSERT_TRUE(f->DirDelete(U(dir.file("a/b/c"))));
    // The four characters after "work_" are made up by the call, so the test can check the length
    // and the beginning but not the whole name.
    const std::string temp = utf8(f->getTempFilename(U(dir.path()), U("work.dat")));
    EXPECT_EQ(temp.size(), dir.file("work_XXXX.dat").size()) << temp;
    EXPECT_EQ(temp.compare(0, dir.file("work_").size(), dir.file("work_")), 0) << temp;
}

#ifndef _WIN32
namespace {

int existsInClosedDirectory(const std::string& dir) {
    if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0) return 254;
    auto f = newFac();
    // An exit status cannot be negative, so the result is shifted by 10: -1 becomes 9, 0 becomes
    // 10 and 1 becomes 11, all clear of the 254 for a failed setup.
    return f->FileExists3(U(dir + "/closed/file")) + 10;
}

}  // namespace

TEST(FileAccessPaths, ExistsWhereItCannotTell) {
    if (geteuid() != 0) GTEST_SKIP() << "needs another user";
    TempDir dir;
    ASSERT_TRUE(dir.ok() && mkdir(dir.file("closed").c_str(), 0755) == 0 && dir.write("closed/file", "x"));
    ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
    // The other user has no right to search this directory, so the system refuses the lookup and
    // the answer can be neither yes nor no. The expected 9 is the shifted -1.
    ASSERT_EQ(chmod(dir.file("closed").c_str(), 0600), 0);
    EXPECT_EQ(inChild(existsInClosedDirectory, dir.path()), 9);
}
#endif

TEST(FileAccessLinks, TargetsTypesAndTreeDelete) {
    TempDir dir, outside;
    ASSERT_TRUE(dir.ok() && outside.ok() && outside.write("keep", "precious"));
    ASSERT_TRUE(mkdir(dir.file("tree").c_str(), 0755) == 0 && mkdir(dir.file("tree/sub").c_str(), 0755) == 0 &&
                dir.write("tree/sub/f", "x"));
    auto f = newFac();
    ASSERT_TRUE(f->SymlinkCreate(U(outside.path()), U(dir.file("tree/sub/out"))));
    // The target is stored as given, relative and without a check that it exists.
    ASSERT_TRUE(f->SymlinkCreate(U("../missing"), U(dir.file("tree/dangling"))));
    EXPECT_EQ(utf8(f->symlinkTarget(U(dir.file("tree/sub/out")))),
              shellLine("readlink " + quoted(dir.file("tree/sub/out"))));
    EXPECT_EQ(utf8(f->symlinkTarget(U(dir.file("tree/dangling")))), "../missing");
    EXPECT_EQ(f->symlinkTarget(U(dir.file("tree/sub/f"))), nullptr);
    EXPECT_TRUE(contains(lastError(*f), "Not a symbolic link"));
    // FileType follows links: the link to a directory counts as a directory (2), the dangling one
    // as nothing (0); a regular file is 1.
    EXPECT_EQ(f->FileType(U(dir.file("tree/sub/out"))), 2);
    EXPECT_EQ(f->FileType(U(dir.file("tree/dangling"))), 0);
    EXPECT_EQ(f->FileType(U(dir.file("tree/sub/f"))), 1);

    // The tree goes, links included; what a link points to stays.
    EXPECT_FALSE(f->TreeDelete(U(dir.file("tree/*"))));
    EXPECT_TRUE(contains(lastError(*f), "Cannot use wildcards when deleting a directory tree."));
    // A link to the tree is refused as the starting point, and the tree must still be there for
    // the real delete that follows.
    ASSERT_TRUE(f->SymlinkCreate(U(dir.file("tree")), U(dir.file("treelink"))));
    EXPECT_FALSE(f->TreeDelete(U(dir.file("treelink"))));
    ASSERT_TRUE(f->TreeDelete(U(dir.file("tree"))));
    EXPECT_EQ(access(dir.file("tree").c_str(), F_OK), -1);
    // tree/sub/out pointed to this directory. If the delete followed links, the file would be
    // gone.
    EXPECT_EQ(outside.read("keep"), "precious");
    EXPECT_FALSE(f->TreeDelete(U(dir.file("tree"))));
    EXPECT_TRUE(contains(lastError(*f), "Directory does not exist."));
}

namespace {

void setZone(const char* zone) {
    // The zone holds for the whole process and for the tools started from it; tzset makes the C
    // library take up the new value.
    setenv("TZ", zone, 1);
    tzset();
}

}  // namespace

TEST(FileAccessTimes, AgainstTouchAndStatInTwoZones) {
    TempDir dir;
    ASSERT_TRUE(dir.ok() && dir.write("f", "x") && dir.write("g", "y"));
    auto f = newFac();
    // The same local time is a different moment in each zone: 12:34:56 is 16:34:56 UTC in New
    // York's summer time and 07:04:56 UTC in Kolkata. A mistake in the conversion to UTC shows in
    // at least one of them.
    for (const char* zone : {"America/New_York", "Asia/Kolkata"}) {
        setZone(zone);
        ASSERT_EQ(
            runTool("TZ=" + std::string(zone) + " touch -d '2020-07-01 12:34:56' " + quoted(dir.file("f"))).status, 0);
        std::unique_ptr<LvDateTimeU> t(f->GetLastModified(U(dir.file("f"))));
        ASSERT_TRUE(t);
        EXPECT_EQ(t->GetAsUnixTime64(false), std::stoll(shellLine("stat -c %Y " + quoted(dir.file("f"))))) << zone;
        // Selector 1 gives the access time, which stat prints with %X.
        std::unique_ptr<LvDateTimeU> access(f->GetFileTime(U(dir.file("f")), 1));
        ASSERT_TRUE(access);
        EXPECT_EQ(access->GetAsUnixTime64(false), std::stoll(shellLine("stat -c %X " + quoted(dir.file("f")))));

        std::unique_ptr<LvDateTimeU> when(LvDateTimeU::createNew());
        ASSERT_TRUE(when->SetFromTimestamp(U("2019-03-04T05:06:07Z")));
        ASSERT_TRUE(f->SetLastModified(U(dir.file("g")), *when));
        // SetLastModified sets the access time along with the modification time. The value was
        // given in UTC, so the same number is expected in both zones.
        EXPECT_EQ(shellLine("stat -c '%X %Y' " + quoted(dir.file("g"))), "1551675967 1551675967") << zone;
        std::unique_ptr<LvDateTimeU> other(LvDateTimeU::createNew());
        ASSERT_TRUE(other->SetFromTimestamp(U("2018-01-02T03:04:05Z")));
        // The last argument becomes the modification time and the access time comes from the other
        // value. The first %X %Y pair had two equal numbers, so this shows that the two times can
        // be set apart.
        ASSERT_TRUE(f->SetFileTimes(U(dir.file("g")), *other, *other, *when));
        EXPECT_EQ(shellLine("stat -c '%X %Y' " + quoted(dir.file("g"))), "1514862245 1551675967") << zone;
    }
    // Puts a fixed zone back after the loop, so that faketime and date below read their local
    // times alike.
    setZone("UTC");
    EXPECT_EQ(f->GetFileTime(U(dir.file("missing")), 0), nullptr);

    // A file stamped by a process whose clock faketime sets.
    if (runTool("command -v faketime >/dev/null").status == 0) {
        ASSERT_EQ(runTool("faketime '2003-04-05 06:07:08' touch " + quoted(dir.file("fake"))).status, 0);
        std::unique_ptr<LvDateTimeU> t(f->GetLastModified(U(dir.file("fake"))));
        ASSERT_TRUE(t);
        EXPECT_EQ(t->GetAsUnixTime64(false), std::stoll(shellLine("stat -c %Y " + quoted(dir.file("fake")))));
        // faketime's clock starts there and runs: on a loaded machine touch
        // may stamp a second or two later.
        EXPECT_NEAR(t->GetAsUnixTime64(false), std::stoll(shellLine("date -d '2003-04-05 06:07:08' +%s")), 3);
    }
}
