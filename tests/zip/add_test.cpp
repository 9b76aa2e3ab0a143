// Adding files, trees and in-memory data: the entry names a table of
// patterns gives (compared with what Info-ZIP zip writes for the same tree
// where the options agree), the events and their answers, exclusions, and
// the in-memory forms with their failures. Written archives pass unzip -t.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "ZipComponentSupport.h"
#include "compress/LumvekDeflate.h"
#include "core/LogBase.h"
#include "util/ClsStringArray.h"

using namespace lvziptest;

namespace {

// docs/a.txt, docs/b.log, docs/sub/c.txt, docs/sub/x.bak, top.txt
void makeTree(const std::string& root) {
    runTool("mkdir -p '" + root + "/docs/sub' && cd '" + root +
            "' && printf a > docs/a.txt && printf bbbbbbbbbbbbbbbbbbbbbbbbbbbbbb > docs/b.log && printf c > "
            "docs/sub/c.txt && printf x > docs/sub/x.bak && printf t > top.txt");
}

std::vector<std::string> sortedLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);)
        if (!l.empty()) lines.push_back(l);
    std::sort(lines.begin(), lines.end());
    return lines;
}

std::string joined(const std::vector<std::string>& v) {
    std::string s;
    for (const std::string& x : v) s += x + " ";
    return s;
}

std::string replaceAll(std::string s, const std::string& from, const std::string& to) {
    for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
        s.replace(at, from.size(), to);
    return s;
}

}  // namespace

TEST(ZipAdd, PatternTableGivesTheEntryNames) {
    TempDir t;
    ASSERT_TRUE(t.ok());
    const std::string root = t.file("root");
    makeTree(root);
    // Absolute paths with their leading '/' removed.
    const std::string rootRel = root.substr(1);
    const struct {
        const char* pattern;  // ROOT stands for the tree's absolute path
        bool recurse, saveExtraPath, discard;
        const char* prefix;
        const char* exclusion;
        const char* expected;    // sorted names, '|' separated; ROOTREL: root without '/'
        const char* zipCommand;  // run in the tree; its listing must agree (may be null)
    } cases[] = {
        {"docs/a.txt", false, false, false, "", "*.txt", "docs/a.txt", "zip -q Z docs/a.txt"},
        {"docs/a.txt", false, false, false, "pre/", "", "pre/docs/a.txt", nullptr},
        {"docs/a.txt", false, false, true, "", "", "a.txt", "zip -qj Z docs/a.txt"},
        {"docs/a.txt", false, false, true, "pre/", "", "pre/a.txt", nullptr},
        {"docs", true, false, false, "", "", "a.txt|b.log|sub/|sub/c.txt|sub/x.bak", "cd docs && zip -qr Z ."},
        {"docs", true, false, false, "pre/", "", "pre/a.txt|pre/b.log|pre/sub/|pre/sub/c.txt|pre/sub/x.bak", nullptr},
        {"docs", true, true, false, "", "",
         "ROOTREL/docs/a.txt|ROOTREL/docs/b.log|ROOTREL/docs/sub/|ROOTREL/docs/sub/c.txt|"
         "ROOTREL/docs/sub/x.bak",
         nullptr},
        {"docs", false, false, false, "", "", "a.txt|b.log", nullptr},
        {"docs", true, false, true, "", "", "a.txt|b.log|c.txt|x.bak", "zip -qrj Z docs"},
        {"docs", true, false, false, "", "*.bak", "a.txt|b.log|sub/|sub/c.txt", "cd docs && zip -qr Z . -x '*.bak'"},
        {"docs", true, false, false, "", "sub/*", "a.txt|b.log|sub/", nullptr},
        {"docs/*.txt", true, false, false, "", "", "docs/a.txt|docs/sub/|docs/sub/c.txt", nullptr},
        {"docs/*.txt", true, true, false, "", "", "docs/a.txt|docs/sub/|docs/sub/c.txt", nullptr},
        {"*", false, false, false, "", "", "top.txt", "zip -q Z top.txt"},
        {"ROOT/docs/*.txt", true, false, false, "", "", "a.txt|sub/|sub/c.txt", nullptr},
        {"ROOT/docs/*.txt", true, true, false, "", "", "ROOTREL/docs/a.txt|ROOTREL/docs/sub/|ROOTREL/docs/sub/c.txt",
         nullptr},
        {"ROOT/docs/*.txt", true, true, true, "", "", "a.txt|c.txt", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pattern + std::string(" prefix=") + c.prefix + " discard=" + std::to_string(c.discard) +
                     " extra=" + std::to_string(c.saveExtraPath) + " excl=" + c.exclusion);
        ZipPtr zip = newZip();
        XString from = X(root), prefix = X(c.prefix), pattern = X(replaceAll(c.pattern, "ROOT", root));
        zip->put_AppendFromDir(from);
        zip->put_PathPrefix(prefix);
        zip->put_DiscardPaths(c.discard);
        if (*c.exclusion) {
            ClsStringArray* ex = ClsStringArray::createNewCls();
            ex->appendUtf8(c.exclusion);
            zip->SetExclusions(*ex);
            ex->deleteSelf();
        }
        ASSERT_TRUE(zip->AppendFilesEx(pattern, c.recurse, c.saveExtraPath, false, true, true, nullptr))
            << lastError(*zip);
        const std::string out = t.file("out.zip");
        ASSERT_TRUE(writeTo(*zip, out)) << lastError(*zip);
        const std::string listed = joined(sortedLines(toolOutput("zipinfo -1 " + out)));
        std::vector<std::string> want;
        std::istringstream parts(replaceAll(c.expected, "ROOTREL", rootRel));
        for (std::string p; std::getline(parts, p, '|');) want.push_back(p);
        EXPECT_EQ(listed, joined(want));
        EXPECT_EQ(runTool("unzip -tq " + out + " >/dev/null").status, 0);
        if (c.zipCommand) {
            const std::string z = t.file("z.zip");
            runTool("rm -f " + z);
            runTool("cd '" + root + "' && " + replaceAll(replaceAll(c.zipCommand, "ROOT", root), "Z", z));
            EXPECT_EQ(listed, joined(sortedLines(toolOutput("zipinfo -1 " + z))));
        }
    }
}

TEST(ZipAdd, StoredOnlyExtensionsAndExcludedDirectories) {
    TempDir t;
    const std::string root = t.file("root");
    makeTree(root);
    runTool("mkdir -p '" + root + "/docs/Obj' && printf o > '" + root + "/docs/Obj/o.txt'");
    ZipPtr zip = newZip();
    XString log = X(".LOG"), dir = X("a\\b\\obj"), pattern = X(root + "/docs");
    zip->AddNoCompressExtension(log);
    zip->ExcludeDir(dir);
    ASSERT_TRUE(zip->AppendFiles(pattern, true, nullptr));
    const std::string out = t.file("o.zip");
    ASSERT_TRUE(writeTo(*zip, out));
    // The excluded directory is listed, what it holds is not.
    EXPECT_EQ(runPython("import zipfile\nfor i in sorted(zipfile.ZipFile('" + out +
                        "').infolist(), key=lambda i: i.filename): print(i.filename, i.compress_type)"),
              "Obj/ 0\na.txt 8\nb.log 0\nsub/ 0\nsub/c.txt 8\nsub/x.bak 8\n");
}

TEST(ZipAdd, EventsSkipAndAbort) {
    TempDir t;
    const std::string root = t.file("root");
    makeTree(root);
    XString pattern = X(root + "/docs");
    {
        ZipPtr zip = newZip();
        EventLog ev;
        ev.skipName = "*";
        EXPECT_TRUE(zip->AppendFiles(pattern, true, &ev));
        EXPECT_EQ(zip->get_NumEntries(), 0);
        EXPECT_NE(lastError(*zip).find("numAdded: 0"), std::string::npos);
        EXPECT_EQ(ev.lines.front(), "addBegin");
        EXPECT_EQ(ev.lines.back(), "addEnd");
        EXPECT_EQ(ev.count("toBeAdded"), 4);
        EXPECT_EQ(ev.count("dirToBeAdded"), 1);
    }
    {
        ZipPtr zip = newZip();
        EventLog ev;
        ev.abortAfter = 1;
        EXPECT_TRUE(zip->AppendFiles(pattern, true, &ev));
        EXPECT_EQ(zip->get_FileCount(), 1);
        EXPECT_NE(lastError(*zip).find("Aborted by application callback."), std::string::npos);
    }
    {
        ClsStringArray* many = ClsStringArray::createNewCls();
        many->appendUtf8((root + "/top.txt").c_str());
        many->appendUtf8((root + "/missing/*.txt").c_str());
        many->appendUtf8((root + "/docs/*.log").c_str());
        ZipPtr zip = newZip();
        EXPECT_FALSE(zip->AppendMultiple(*many, false, nullptr));
        many->deleteSelf();
        EXPECT_NE(lastError(*zip).find("totalNumFilesAdded: 2"), std::string::npos) << lastError(*zip);
        EXPECT_EQ(entryNames(*zip), (std::vector<std::string>{"top.txt", "b.log"}));
    }
}

TEST(ZipAdd, OneFileOrDirectoryAndFailures) {
    TempDir t;
    const std::string root = t.file("root");
    makeTree(root);
    ZipPtr zip = newZip();
    XString from = X(root), file = X("docs/a.txt"), dir = X("docs"), missing = X("nothing/here.txt");
    zip->put_AppendFromDir(from);
    ASSERT_TRUE(zip->AppendOneFileOrDir(file, false, nullptr));
    EXPECT_FALSE(zip->AppendOneFileOrDir(missing, false, nullptr));
    EXPECT_NE(lastError(*zip).find("File or directory not found."), std::string::npos);
    EXPECT_NE(lastError(*zip).find("currentWorkingDirectory"), std::string::npos);
    // A directory is one entry named by the in-archive directory alone;
    // with no name left there it adds nothing.
    EXPECT_FALSE(zip->AppendOneFileOrDir(dir, false, nullptr));
    EXPECT_NE(lastError(*zip).find("would be empty"), std::string::npos);
    XString prefix = X("pre/");
    zip->put_PathPrefix(prefix);
    ASSERT_TRUE(zip->AppendOneFileOrDir(dir, false, nullptr));
    EXPECT_EQ(entryNames(*zip), (std::vector<std::string>{"docs/a.txt", "pre/"}));

    // A tree whose directory cannot be listed fails as a whole.
    runTool("chmod 000 '" + root + "/docs/sub'");
    if (geteuid() != 0) {
        ZipPtr z2 = newZip();
        XString docs = X(root + "/docs");
        EXPECT_FALSE(z2->AppendFiles(docs, true, nullptr));
        EXPECT_NE(lastError(*z2).find("Failed to add files."), std::string::npos);
        EXPECT_EQ(z2->get_NumEntries(), 0);
    }
    runTool("chmod 755 '" + root + "/docs/sub'");
}

TEST(ZipAdd, TreeWithALinkLoopEnds) {
    TempDir t;
    const std::string root = t.file("root");
    makeTree(root);
    runTool("cd '" + root + "/docs/sub' && ln -s .. up && ln -s ../.. top && ln -s up/sub again");
    ZipPtr zip = newZip();
    XString pattern = X(root + "/docs");
    ASSERT_TRUE(zip->AppendFiles(pattern, true, nullptr));
    EXPECT_EQ(zip->get_NumEntries(), 5);  // links are not followed
}

TEST(ZipAdd, InMemoryData) {
    ZipPtr zip = newZip();
    auto text = [&](ClsZipEntry* raw) {
        EntryPtr e(raw);
        return e ? inflateText(*e) : std::string("(null)");
    };
    XString n1 = X("u.txt"), t1 = X("naïve €");
    EXPECT_EQ(text(zip->AppendString(n1, t1)), "na\xC3\xAFve \xE2\x82\xAC");
    XString n2 = X("l.txt"), cs = X("iso-8859-1");
    EXPECT_EQ(text(zip->AppendString2(n2, t1, cs)), "na\xEFve \x80");  // Windows-1252 for Latin-1
    XString n3 = X("h.bin"), hexEnc = X("hex"), hex = X("414243");
    EXPECT_EQ(text(zip->AppendDataEncoded(n3, hexEnc, hex)), "ABC");
    XString n4 = X("q.txt"), qp = X("quoted-printable"), qpText = X("a=3Db");
    EXPECT_EQ(text(zip->AppendDataEncoded(n4, qp, qpText)), "a=b");
    XString n8 = X("d.bin"), unknown = X("no-such-encoding"), b64Text = X("QUJD");
    EXPECT_EQ(text(zip->AppendDataEncoded(n8, unknown, b64Text)), "ABC");  // base64 stays the mode
    XString empty = X("");
    DataBuffer db;
    EntryPtr unnamed(zip->AppendData(empty, db));
    EXPECT_FALSE(unnamed);
    EXPECT_NE(lastError(*zip).find("No filename was provided"), std::string::npos);

    // Raw deflate input: whole, as base64 and as hex; damage fails the call.
    std::string plain;
    for (int i = 0; i < 3000; ++i) plain += "line " + std::to_string(i % 37) + "\n";
    DataBuffer in, deflated;
    in.append(plain.data(), unsigned(plain.size()));
    LogNull quiet;
    ASSERT_TRUE(LumvekDeflate::deflateDb(false, in, deflated, 6, nullptr, quiet));
    const std::string raw(reinterpret_cast<const char*>(deflated.getData2()), deflated.getSize());
    XString c1 = X("c1.txt"), c2 = X("c2.txt"), c3 = X("c3.txt");
    EXPECT_EQ(text(zip->AppendCompressed(c1, deflated)), plain);
    XString asB64 =
        X(runPython("import base64,sys\nprint(base64.b64encode(bytes.fromhex('" + toHex(raw) + "')).decode(),end='')"));
    EXPECT_EQ(text(zip->AppendBase64(c2, asB64)), plain);
    XString asHex = X(toHex(raw));
    EXPECT_EQ(text(zip->AppendHex(c3, asHex)), plain);

    const int before = zip->get_NumEntries();
    DataBuffer truncated;
    truncated.append(deflated.getData2(), deflated.getSize() / 2);
    XString d1 = X("d1"), d2 = X("d2"), d3 = X("d3"), notB64 = X("QUJD!!"), notHex = X("4G");
    EntryPtr f1(zip->AppendCompressed(d1, truncated)), f2(zip->AppendBase64(d2, notB64)),
        f3(zip->AppendHex(d3, notHex));
    EXPECT_FALSE(f1 || f2 || f3);
    EXPECT_EQ(zip->get_NumEntries(), before);
    EntryPtr again(zip->AppendCompressed(d1, truncated));
    EXPECT_NE(lastError(*zip).find("deflate data is damaged"), std::string::npos) << lastError(*zip);
    // Base64 of bytes that are not deflate data fails too, rather than
    // keeping what an inflater made of them.
    XString plainB64 = X("aGVsbG8gd29ybGQ=");
    EntryPtr f4(zip->AppendBase64(d2, plainB64));
    EXPECT_FALSE(f4);
    EXPECT_EQ(zip->get_NumEntries(), before);

    XString n5 = X("new.txt"), n6 = X("folder"), n7 = X("last.txt");
    EntryPtr created(zip->AppendNew(n5)), folder(zip->AppendNewDir(n6)), inserted(zip->InsertNew(n7, 0));
    ASSERT_TRUE(created && folder && inserted);
    EXPECT_TRUE(folder->get_IsDirectory());
    EXPECT_EQ(entryNames(*zip).back(), "last.txt");

    // Everything above, written and read by python3's zipfile.
    TempDir t;
    ASSERT_TRUE(writeTo(*zip, t.file("m.zip"))) << lastError(*zip);
    EXPECT_EQ(runPython("import zipfile\nz=zipfile.ZipFile('" + t.file("m.zip") +
                        "')\nprint(z.read('l.txt').hex(), len(z.read('c3.txt')), z.getinfo('folder/').is_dir())"),
              "6e61ef76652080 " + std::to_string(plain.size()) + " True\n");
}
