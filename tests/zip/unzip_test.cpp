// Extracting archives made by python3's zipfile and Info-ZIP zip into
// directories: selection by pattern, newer-only and no-overwrite, the
// events with their answers, access denied as an unprivileged user, and
// hostile names, which never write outside the target directory.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>

#include "ZipComponentSupport.h"

using namespace lvziptest;

namespace {

// A.TXT, docs/ (directory), docs/b.txt, docs/c.bin, made by python3.
std::string makePythonArchive(const TempDir& t) {
    const std::string path = t.file("py.zip");
    runPython("import zipfile\nz=zipfile.ZipFile('" + path +
              "','w',zipfile.ZIP_DEFLATED)\n"
              "z.writestr('A.TXT','upper '*50)\nz.writestr('docs/','')\nz.writestr('docs/b.txt','bee\\n'*30)\n"
              "z.writestr(zipfile.ZipInfo('docs/c.bin',(2001,2,3,4,5,6)),bytes(range(256))*4)\nz.close()\n");
    return path;
}

ZipPtr opened(const std::string& path) {
    ZipPtr zip = newZip();
    XString p = X(path);
    return zip->OpenZip(p, nullptr) ? std::move(zip) : nullptr;
}

std::string listTree(const std::string& dir) { return toolOutput("cd '" + dir + "' && find . | sort"); }

}  // namespace

TEST(ZipUnzip, SelectionPatternsAndCounts) {
    TempDir t;
    const std::string archive = makePythonArchive(t);
    const struct {
        const char* method;
        const char* pattern;
        bool caseSensitive;
        int count;
        const char* tree;
    } cases[] = {
        {"Unzip", nullptr, false, 3, ". ./A.TXT ./docs ./docs/b.txt ./docs/c.bin"},
        {"UnzipInto", nullptr, false, 3, ". ./A.TXT ./b.txt ./c.bin"},
        {"UnzipMatching", "*.txt", false, 2, ". ./A.TXT ./docs ./docs/b.txt"},
        {"UnzipMatching", "*.txt", true, 1, ". ./docs ./docs/b.txt"},
        {"UnzipMatching", "docs/B.TXT", false, 1, ". ./docs ./docs/b.txt"},
        {"UnzipMatching", "docs\\b.txt", false, 0, "."},
        {"UnzipMatching", "./docs/b.txt", false, 0, "."},
        {"UnzipMatchingInto", "*/*", false, 2, ". ./b.txt ./c.bin"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.method) + " " + (c.pattern ? c.pattern : ""));
        ZipPtr zip = opened(archive);
        ASSERT_TRUE(zip);
        zip->put_CaseSensitive(c.caseSensitive);
        const std::string out = t.file(std::string("out_") + std::to_string(&c - cases));
        XString dir = X(out), pattern = X(c.pattern ? c.pattern : "");
        EventLog ev;
        int n;
        const std::string m = c.method;
        if (m == "Unzip")
            n = zip->Unzip(dir, &ev);
        else if (m == "UnzipInto")
            n = zip->UnzipInto(dir, &ev);
        else if (m == "UnzipMatching")
            n = zip->UnzipMatching(dir, pattern, true, &ev);
        else
            n = zip->UnzipMatchingInto(dir, pattern, false, &ev);
        EXPECT_EQ(n, c.count) << lastError(*zip);
        EXPECT_EQ(ev.lines.front(), "unzipBegin");
        EXPECT_EQ(ev.lines.back(), "unzipEnd");
        runTool("mkdir -p '" + out + "'");
        std::string tree = listTree(out);
        for (char& ch : tree)
            if (ch == '\n') ch = ' ';
        EXPECT_EQ(tree, std::string(c.tree) + " ");
    }

    // What was written equals what unzip writes from the same archive.
    ZipPtr zip = opened(archive);
    XString dir = X(t.file("ours"));
    EventLog ev;
    EXPECT_TRUE(zip->Extract(dir, &ev));
    EXPECT_EQ(ev.count("unzipped "), 4);  // the directory entry too
    runTool("mkdir -p " + t.file("theirs") + " && cd " + t.file("theirs") + " && unzip -q " + archive);
    EXPECT_EQ(runTool("diff -r " + t.file("ours") + " " + t.file("theirs")).status, 0);
    // Stored DOS times reach the files (read as UTC).
    EXPECT_EQ(toolOutput("TZ=UTC date -r " + t.file("ours/docs/c.bin") + " '+%F %T'"), "2001-02-03 04:05:06\n");
}

TEST(ZipUnzip, OverwriteNewerAndEventAnswers) {
    TempDir t;
    const std::string archive = makePythonArchive(t);
    const std::string out = t.file("out");
    runTool("mkdir -p " + out + "/docs && printf old > " + out + "/docs/b.txt");
    XString dir = X(out);
    {
        ZipPtr zip = opened(archive);
        zip->put_OverwriteExisting(false);
        EventLog ev;
        EXPECT_EQ(zip->Unzip(dir, &ev), 2);
        EXPECT_TRUE(ev.has("skipped docs/b.txt"));
        EXPECT_FALSE(ev.has("toBeUnzipped docs/b.txt"));
        EXPECT_EQ(t.read("out/docs/b.txt"), "old");
    }
    {
        // Newer-only: A.TXT's file has the entry's own time and c.bin (2001)
        // is older than the file on disk; b.txt's file is made older than
        // the entry.
        runTool("touch -d '1999-01-01 00:00:00 UTC' " + out + "/docs/b.txt");
        ZipPtr zip = opened(archive);
        EventLog ev;
        EXPECT_EQ(zip->UnzipNewer(dir, &ev), 1);
        EXPECT_TRUE(ev.has("skipped A.TXT"));
        EXPECT_TRUE(ev.has("skipped docs/c.bin"));
        EXPECT_NE(t.read("out/docs/b.txt"), "old");
        // An entry added from memory always counts as newer.
        XString name = X("docs/c.bin"), text = X("replaced");
        EntryPtr added(zip->AppendString(name, text));
        ev.lines.clear();
        EXPECT_TRUE(zip->ExtractNewer(dir, &ev));
        EXPECT_EQ(t.read("out/docs/c.bin"), "replaced");
    }
    {
        ZipPtr zip = opened(archive);
        EventLog ev;
        ev.skipName = "*";
        EXPECT_EQ(zip->Unzip(dir, &ev), 0);
        EXPECT_NE(lastError(*zip).find("totalSizeToUnzip: 0"), std::string::npos);
    }
    {
        ZipPtr zip = opened(archive);
        EventLog ev;
        ev.abortAfter = 1;
        XString fresh = X(t.file("abort"));
        EXPECT_EQ(zip->Unzip(fresh, &ev), 1);
        EXPECT_EQ(ev.count("unzipped "), 1);
    }
}

TEST(ZipUnzip, HostileNamesStayInsideTheTarget) {
    TempDir t;
    const std::string path = t.file("evil.zip");
    runPython("import zipfile\nz=zipfile.ZipFile('" + path +
              "','w')\n"
              "for n in ['../e1','a/../../e2','/abs/e3','ok/../../e4','..\\\\e5','ok/..\\\\..\\\\e6','fine.txt']:\n"
              "  i=zipfile.ZipInfo('x'); i.filename=n; z.writestr(i,'payload')\nz.close()\n");
    const std::string base = t.file("base/inner");
    runTool("mkdir -p " + base);
    ZipPtr zip = opened(path);
    ASSERT_TRUE(zip);
    ASSERT_EQ(zip->get_NumEntries(), 7);
    XString dir = X(base);
    // Removed characters that would leave ".." behind, on an added entry.
    XString sneaky = X(".<./.*./e7"), text = X("payload");
    EntryPtr added(zip->AppendString(sneaky, text));
    EXPECT_EQ(zip->Unzip(dir, nullptr), -1);
    EXPECT_NE(lastError(*zip).find("leaves the base directory"), std::string::npos);
    EXPECT_EQ(toolOutput("cd " + t.path() + " && find . -type f | sort"),
              "./base/inner/abs/e3\n./base/inner/fine.txt\n./evil.zip\n");
}

TEST(ZipUnzip, AccessDeniedAsUnprivilegedUser) {
    // The checks run in a child made nobody; as root the test re-runs
    // itself that way.
    if (const char* dir = getenv("LV_ZIP_UNPRIV_DIR")) {
        ZipPtr zip = opened(std::string(dir) + "/in.zip");
        ASSERT_TRUE(zip);
        XString out = X(std::string(dir) + "/out");
        zip->put_IgnoreAccessDenied(true);
        EXPECT_EQ(zip->Unzip(out, nullptr), 1) << lastError(*zip);
        zip->put_IgnoreAccessDenied(false);
        EXPECT_EQ(zip->Unzip(out, nullptr), -1);
        EXPECT_NE(lastError(*zip).find("UnzipFailedFilename"), std::string::npos);
        return;
    }
    if (geteuid() != 0) GTEST_SKIP() << "needs root to become another user";
    TempDir t;
    runTool("chmod 755 " + t.path());
    runPython("import zipfile\nz=zipfile.ZipFile('" + t.file("in.zip") +
              "','w')\nz.writestr('ro/locked.txt','x'*10)\nz.writestr('open.txt','y')\nz.close()\n");
    // out belongs to nobody; out/ro and the file in it stay root's.
    runTool("mkdir -p " + t.file("out/ro") + " && printf keep > " + t.file("out/ro/locked.txt") + " && chown 65534 " +
            t.file("out"));
    char self[4096];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    ASSERT_GT(n, 0);
    self[n] = '\0';
    const ToolResult r =
        runTool("LV_ZIP_UNPRIV_DIR=" + t.path() + " setpriv --reuid=65534 --regid=65534 --clear-groups " + self +
                " --gtest_filter=ZipUnzip.AccessDeniedAsUnprivilegedUser 2>&1");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("[  PASSED  ] 1 test"), std::string::npos) << r.out;
    EXPECT_EQ(t.read("out/ro/locked.txt"), "keep");
    EXPECT_EQ(t.read("out/open.txt"), "y");
}

TEST(ZipUnzip, DosTimesFromAFakedClockAndNoModesRestored) {
    TempDir t;
    // python3 stamps writestr entries with its clock, which faketime sets.
    const std::string path = t.file("times.zip");
    runTool(
        "TZ=UTC faketime '2030-06-15 10:20:30' /usr/bin/python3 -c \"import zipfile\n"
        "z=zipfile.ZipFile('" +
        path +
        "','w')\nz.writestr('new.txt','x')\nz.writestr('old.txt','y')\n"
        "i=zipfile.ZipInfo('modes.sh',(2020,1,1,0,0,0)); i.external_attr=(0o104777<<16)|0x02; z.writestr(i,'#!')\n"
        "z.close()\"");
    const std::string out = t.file("out");
    // The files on disk have stamps of their own, older and newer than the
    // entries', whatever today's date.
    runTool("mkdir -p " + out + " && printf disk > " + out + "/new.txt && printf disk > " + out +
            "/old.txt && touch -d '2020-01-01 UTC' " + out + "/new.txt && touch -d '2031-01-01 UTC' " + out +
            "/old.txt");
    setenv("TZ", "UTC", 1);
    ZipPtr zip = opened(path);
    ASSERT_TRUE(zip);
    EntryPtr e(zip->FirstEntry());
    XString when;
    e->get_FileDateTimeStr(when);
    EXPECT_NE(std::string(when.getUtf8()).find("15 Jun 2030 10:20:30"), std::string::npos) << when.getUtf8();
    XString dir = X(out);
    EventLog ev;
    EXPECT_EQ(zip->UnzipNewer(dir, &ev), 2);
    EXPECT_TRUE(ev.has("skipped old.txt"));
    EXPECT_EQ(t.read("out/new.txt"), "x");
    EXPECT_EQ(t.read("out/old.txt"), "disk");
    EXPECT_EQ(toolOutput("date -u -r " + out + "/new.txt '+%F %T'"), "2030-06-15 10:20:30\n");
    // The hidden bit gives a plain file; the stored Unix mode is not applied.
    EXPECT_EQ(toolOutput("find " + out + "/modes.sh -type f"), out + "/modes.sh\n");
    EXPECT_EQ(toolOutput("find " + out + "/modes.sh -perm /7111"), "");
}
