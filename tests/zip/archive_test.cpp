// Whole archives opened and written by the component: end records, zip64,
// comments, encryption settings, appending other archives, what a write
// leaves out, and damaged archives; checked with python3's zipfile, unzip
// and 7-Zip.
#include <gtest/gtest.h>

#include "ZipComponentSupport.h"
#include "core/lvCodePage.h"
#include "util/ClsBinData.h"

using namespace lvziptest;

namespace {

std::string bytesOf(const DataBuffer& db) {
    return std::string(reinterpret_cast<const char*>(db.getData2()), db.getSize());
}

ZipPtr openBytes(const std::string& bytes) {
    ZipPtr zip = newZip();
    DataBuffer db;
    db.append(bytes.data(), unsigned(bytes.size()));
    zip->OpenFromMemory(db);
    return zip;
}

std::string pyCount(const std::string& path) {
    return runPython("import zipfile\nz=zipfile.ZipFile('" + path +
                     "')\nassert z.testzip() is None\nprint(len(z.infolist()),end='')");
}

}  // namespace

TEST(ZipArchive, EmptyAndForcedZip64Archives) {
    ZipPtr zip = newZip();
    DataBuffer plain, forced;
    ASSERT_TRUE(zip->WriteToMemory(nullptr, plain));
    EXPECT_EQ(plain.getSize(), 22u);
    XString opt = X("ForceZip64");
    zip->put_UncommonOptions(opt);
    ASSERT_TRUE(zip->WriteToMemory(nullptr, forced));
    EXPECT_EQ(forced.getSize(), 98u);  // zip64 record, locator, end record
    TempDir t;
    t.write("f.zip", bytesOf(forced));
    EXPECT_EQ(pyCount(t.file("f.zip")), "0");
    ZipPtr back = openBytes(bytesOf(forced));
    EXPECT_EQ(back->get_NumEntries(), 0);
    EXPECT_EQ(back->get_Encryption(), 0);
}

// unzip reads the names of entries from an MS-DOS host in the OEM code page
// whatever bit 11 says (and warns of a mismatching local name on zip64
// entries): UTF-8 names beyond ASCII are written from the NTFS host, whose
// attributes are the same MS-DOS ones. Plain, zip64 and renamed entries.
TEST(ZipArchive, Utf8NamesReadBackInUnzip) {
    TempDir t;
    const std::string wide = "d\xc3\xa9j\xc3\xa0/\xc3\xbc\xe2\x82\xac.txt";
    for (bool zip64 : {false, true}) {
        ZipPtr zip = newZip();
        if (zip64) {
            XString opt = X("ForceZip64");
            zip->put_UncommonOptions(opt);
        }
        XString name = X(wide), plainName = X("plain.txt"), text = X("some text"), rename = X("renamed.txt");
        { EntryPtr e(zip->AppendString(name, text)); }
        { EntryPtr e(zip->AppendString(plainName, text)); }
        { EntryPtr e(zip->AppendString(rename, text)); }
        const std::string first = t.file(zip64 ? "z64-first.zip" : "first.zip");
        ASSERT_TRUE(writeTo(*zip, first)) << lastError(*zip);
        // Reopened from the file; the ASCII-named entry is renamed to a wide name.
        {
            EntryPtr e(zip->GetEntryByName(rename));
            ASSERT_TRUE(e);
            XString renamed = X("r\xc3\xa9nomm\xc3\xa9.txt");
            e->put_FileName(renamed);
        }
        const std::string path = t.file(zip64 ? "z64.zip" : "plain.zip");
        ASSERT_TRUE(writeTo(*zip, path)) << lastError(*zip);
        const ToolResult test = runTool("unzip -t '" + path + "' 2>&1");
        EXPECT_EQ(test.status, 0) << test.out;
        const std::string listed = wide + "\nplain.txt\nr\xc3\xa9nomm\xc3\xa9.txt\n";
        EXPECT_EQ(toolOutput("unzip -Z1 '" + path + "'"), listed) << zip64;
        EXPECT_EQ(runPython("import zipfile\nfor n in zipfile.ZipFile('" + path + "').namelist(): print(n)"), listed);
        const std::string dir = path + "-out";
        ASSERT_EQ(0, runTool("mkdir '" + dir + "' && cd '" + dir + "' && unzip -q '" + path + "'").status);
        EXPECT_EQ(readTestFile(dir + "/" + wide), "some text") << zip64;
        // ASCII names keep the MS-DOS host.
        const std::string hosts = "import zipfile\nprint(*[i.create_system for i in zipfile.ZipFile('";
        EXPECT_EQ("10 0 0\n", runPython(hosts + first + "').infolist()])"));
        EXPECT_EQ("10 0 10\n", runPython(hosts + path + "').infolist()])"));
    }
}

TEST(ZipArchive, Zip64SeenIsWrittenBackAndPrefixedMemoryWrites) {
    TempDir t;
    runTool("cd " + t.path() + " && printf hello > h.txt && zip -qfz z64.zip h.txt");
    ZipPtr zip = newZip();
    XString p = X(t.file("z64.zip"));
    ASSERT_TRUE(zip->OpenZip(p, nullptr)) << lastError(*zip);
    DataBuffer out;
    out.append("JUNKJUNK", 8);
    ASSERT_TRUE(zip->WriteToMemory(nullptr, out)) << lastError(*zip);
    const std::string bytes = bytesOf(out);
    EXPECT_NE(bytes.find(std::string("PK\x06\x06", 4)), std::string::npos);
    EXPECT_NE(bytes.find(std::string("PK\x06\x07", 4)), std::string::npos);
    t.write("w.zip", bytes);
    EXPECT_EQ(runTool("unzip -tq " + t.file("w.zip")).status, 0);
    EXPECT_EQ(
        runPython("import zipfile\nprint(zipfile.ZipFile('" + t.file("w.zip") + "').read('h.txt').decode(),end='')"),
        "hello");
    // A new archive forgets the zip64 choice.
    XString fresh = X(t.file("n.zip"));
    zip->NewZip(fresh);
    DataBuffer empty;
    ASSERT_TRUE(zip->WriteToMemory(nullptr, empty));
    EXPECT_EQ(empty.getSize(), 22u);
}

TEST(ZipArchive, CountsAroundTheZip64Limit) {
    for (int n : {65535, 65536}) {
        ZipPtr zip = newZip();
        DataBuffer nothing;
        for (int i = 0; i < n; ++i) {
            XString name = X("e" + std::to_string(i));
            EntryPtr e(zip->AppendData(name, nothing));
        }
        DataBuffer out;
        ASSERT_TRUE(zip->WriteToMemory(nullptr, out));
        const std::string bytes = bytesOf(out);
        EXPECT_EQ(bytes.find(std::string("PK\x06\x06", 4)) != std::string::npos, n > 65535);
        TempDir t;
        t.write("c.zip", bytes);
        EXPECT_EQ(pyCount(t.file("c.zip")), std::to_string(n));
        ZipPtr back = openBytes(bytes);
        EXPECT_EQ(back->get_NumEntries(), n);
    }
}

TEST(ZipArchive, EndRecordSearchAndDamage) {
    TempDir t;
    runPython("import zipfile\nz=zipfile.ZipFile('" + t.file("c.zip") +
              "','w')\nz.writestr('a','b')\nz.comment=b'x'*65535\nz.close()\n");
    ZipPtr zip = openBytes(t.read("c.zip"));
    ASSERT_EQ(zip->get_NumEntries(), 1) << lastError(*zip);
    XString comment;
    zip->get_Comment(comment);
    EXPECT_EQ(comment.getSizeUtf8(), 65535u);
    // Opening an archive without a comment after one with.
    runPython("import zipfile\nz=zipfile.ZipFile('" + t.file("n.zip") + "','w')\nz.writestr('a','b')\nz.close()\n");
    XString plain = X(t.file("n.zip"));
    ASSERT_TRUE(zip->OpenZip(plain, nullptr));
    zip->get_Comment(comment);
    EXPECT_TRUE(comment.isEmpty());

    const std::string good = t.read("n.zip");
    const size_t end = good.rfind(std::string("PK\x05\x06", 4));
    auto with = [&](size_t at, const std::string& bytes) { return std::string(good).replace(at, bytes.size(), bytes); };
    const struct {
        const char* what;
        std::string bytes;
        const char* error;
    } cases[] = {
        {"15 bytes", std::string(15, 'P'), "Zip to small to be an actual .zip archive."},
        {"no signature", std::string(16, 'Q'), "Failed to find end-of-central-directory-record."},
        {"count past the records", with(end + 8, std::string("\x05\x00\x05\x00", 4)), "central directory header"},
        {"directory offset past the end", with(end + 16, std::string("\xF0\xFF\x00\x00", 4)),
         "central directory header"},
        {"record cut", good.substr(0, end + 10), "Failed to find end-of-central-directory-record."},
    };
    for (const auto& c : cases) {
        ZipPtr bad = newZip();
        DataBuffer db;
        db.append(c.bytes.data(), unsigned(c.bytes.size()));
        EXPECT_FALSE(bad->OpenFromMemory(db)) << c.what;
        EXPECT_NE(lastError(*bad).find(c.error), std::string::npos) << c.what << "\n" << lastError(*bad);
    }
    // A zip64 locator pointing outside the data.
    ZipPtr forced = newZip();
    XString opt = X("ForceZip64"), name = X("a"), text = X("b");
    forced->put_UncommonOptions(opt);
    EntryPtr e(forced->AppendString(name, text));
    DataBuffer z64;
    ASSERT_TRUE(forced->WriteToMemory(nullptr, z64));
    std::string damaged = bytesOf(z64);
    damaged.replace(damaged.size() - 22 - 20 + 8, 8, std::string("\xFF\xFF\xFF\xFF\xFF\xFF\xFF\x7F", 8));
    ZipPtr bad = openBytes(damaged);
    EXPECT_EQ(bad->get_NumEntries(), 0);
    EXPECT_NE(lastError(*bad).find("Failed to read the Zip64 end-of-central-dir-record."), std::string::npos);
}

TEST(ZipArchive, WhatAWriteLeavesOut) {
    TempDir t;
    t.write("a.txt", "aaa");
    t.write("gone.txt", "soon gone");
    ZipPtr zip = newZip();
    XString a = X(t.file("a.txt")), gone = X(t.file("gone.txt")), skipName = X("skip.txt"), text = X("s");
    ASSERT_TRUE(zip->AppendFiles(a, false, nullptr) && zip->AppendFiles(gone, false, nullptr));
    EntryPtr skip(zip->AppendString(skipName, text));
    runTool("rm " + t.file("gone.txt"));
    EventLog ev;
    ev.skipName = "skip.txt";
    EXPECT_FALSE(writeTo(*zip, t.file("o.zip")));
    EXPECT_NE(lastError(*zip).find("Some files could not be included in the zip archive..."), std::string::npos);
    XString allow = X("ZipAllowFileNotFound");
    zip->put_UncommonOptions(allow);
    XString out = X(t.file("o2.zip"));
    zip->put_FileName(out);
    ASSERT_TRUE(zip->WriteZipAndClose(&ev)) << lastError(*zip);
    EXPECT_EQ(zip->get_NumEntries(), 0);
    EXPECT_EQ(ev.lines.front(), "writeBegin");
    EXPECT_EQ(ev.lines.back(), "writeEnd");
    EXPECT_TRUE(ev.has("zipped a.txt"));
    EXPECT_EQ(runPython("import zipfile\nprint(zipfile.ZipFile('" + t.file("o2.zip") + "').namelist(),end='')"),
              "['a.txt']");
}

TEST(ZipArchive, EncryptionSettingsAndPasswords) {
    TempDir t;
    const struct {
        int encryption;
        bool pwdProtect;
        const char* check;  // a tool run on the archive with the password
    } cases[] = {
        {4, false, "7z t -ppw "},
        {0, true, "unzip -tq -P pw "},
    };
    for (const auto& c : cases) {
        ZipPtr zip = newZip();
        XString mark = X(";*.AZ-\r\n-#_#; left by a marked write");
        zip->put_Comment(mark);
        zip->put_Encryption(c.encryption);
        XString comment;
        zip->get_Comment(comment);
        EXPECT_TRUE(comment.isEmpty());  // the marks' comment goes
        zip->put_PasswordProtect(c.pwdProtect);
        zip->put_EncryptKeyLength(256);
        XString name = X("secret.txt"), text = X("hidden words"), pw = X("pw");
        EntryPtr e(zip->AppendString(name, text));
        const std::string path = t.file("e" + std::to_string(c.encryption) + ".zip");
        XString p = X(path);
        zip->put_FileName(p);
        EXPECT_FALSE(zip->WriteZip(nullptr));
        EXPECT_NE(lastError(*zip).find("Cannot create encrypted zip without a password."), std::string::npos);
        zip->put_DecryptPassword(pw);
        ASSERT_TRUE(zip->WriteZip(nullptr)) << lastError(*zip);
        XString enc;
        zip->get_EncryptPassword(enc);
        EXPECT_STREQ(enc.getUtf8(), "pw");
        EXPECT_EQ(runTool(c.check + path + " >/dev/null 2>&1").status, 0) << c.check;

        ZipPtr check = newZip();
        EXPECT_EQ(check->IsPasswordProtected(p), c.pwdProtect);
        ASSERT_TRUE(check->OpenZip(p, nullptr));
        EXPECT_EQ(check->get_Encryption(), c.encryption);
        EXPECT_EQ(check->get_PasswordProtect(), c.pwdProtect);
        // The stored check is one byte (traditional) or two (AES), so one
        // wrong password in 256 or 65,536 passes it: nearly all of eight fail.
        int refused = 0;
        for (int i = 0; i < 8; ++i) {
            XString wrong = X("nope" + std::to_string(i));
            check->put_DecryptPassword(wrong);
            refused += !check->VerifyPassword();
        }
        EXPECT_GE(refused, 6);
        check->put_DecryptPassword(pw);
        EXPECT_TRUE(check->VerifyPassword());
        EntryPtr s(check->FirstEntry());
        EXPECT_EQ(inflateText(*s), "hidden words");
    }
}

TEST(ZipArchive, AppendZipJoinsAnotherArchive) {
    TempDir t;
    runPython(
        "import zipfile\nfor n,e in (('one.zip','a.txt'),('two.zip','b.txt')):\n"
        "  z=zipfile.ZipFile('" +
        t.path() + "/'+n,'w')\n  z.writestr(e,e*3)\n  z.close()\n");
    ZipPtr zip = newZip();
    XString one = X(t.file("one.zip")), two = X(t.file("two.zip"));
    ASSERT_TRUE(zip->OpenZip(one, nullptr));
    ASSERT_TRUE(zip->AppendZip(two)) << lastError(*zip);
    EXPECT_EQ(zip->get_NumEntries(), 2);
    XString out = X(t.file("x"));
    EXPECT_EQ(zip->Unzip(out, nullptr), 2) << lastError(*zip);
    EXPECT_EQ(t.read("x/b.txt"), "b.txtb.txtb.txt");
    EntryPtr b(zip->GetEntryByIndex(1));
    XString one2 = X(t.file("y"));
    EXPECT_TRUE(zip->ExtractOne(*b, one2, nullptr)) << lastError(*zip);
    EXPECT_EQ(t.read("y/b.txt"), "b.txtb.txtb.txt");
    ASSERT_TRUE(writeTo(*zip, t.file("joined.zip"))) << lastError(*zip);
    EXPECT_EQ(pyCount(t.file("joined.zip")), "2");
}

TEST(ZipArchive, QuickAppendKeepsWhatTheArchiveHolds) {
    TempDir t;
    runPython(
        "import zipfile\nz=zipfile.ZipFile('" + t.file("three.zip") +
        "','w',zipfile.ZIP_DEFLATED)\nfor n in 'abc': z.writestr(n+'.txt',n*100)\nz.comment=b'kept'\nz.close()\n");
    runTool("cd " + t.path() +
            " && printf hello > h.txt && zip -qfz z64.zip h.txt && cp three.zip notzip.bin && "
            "printf 'not a zip at all, just text.' > notzip.bin");
    const std::string before = t.read("three.zip");
    ZipPtr zip = newZip();
    XString name = X("new.txt"), text = X("appended"), path = X(t.file("three.zip"));
    EntryPtr e(zip->AppendString(name, text));
    ASSERT_TRUE(zip->QuickAppend(path, nullptr)) << lastError(*zip);
    // The old entries' bytes are untouched; the new records come first.
    const std::string entriesBefore = before.substr(0, before.find(std::string("PK\x01\x02", 4)));
    EXPECT_EQ(t.read("three.zip").substr(0, entriesBefore.size()), entriesBefore);
    EXPECT_EQ(runTool("unzip -tq " + t.file("three.zip")).status, 0);
    EXPECT_EQ(runPython("import zipfile\nz=zipfile.ZipFile('" + t.file("three.zip") +
                        "')\nprint(z.namelist(), z.comment, z.read('new.txt'), z.read('b.txt')[:3])"),
              "['new.txt', 'a.txt', 'b.txt', 'c.txt'] b'kept' b'appended' b'bbb'\n");
    EXPECT_EQ(zip->get_NumEntries(), 1);  // the component keeps its entries

    XString z64 = X(t.file("z64.zip"));
    ASSERT_TRUE(zip->QuickAppend(z64, nullptr)) << lastError(*zip);
    EXPECT_EQ(runPython("import zipfile\nz=zipfile.ZipFile('" + t.file("z64.zip") +
                        "')\nassert z.testzip() is None\nprint(z.namelist())"),
              "['new.txt', 'h.txt']\n");

    XString bad = X(t.file("notzip.bin"));
    EXPECT_FALSE(zip->QuickAppend(bad, nullptr));
    EXPECT_EQ(t.read("notzip.bin"), "not a zip at all, just text.");
}

TEST(ZipArchive, QuickAppendBecomesZip64PastTheCount) {
    TempDir t;
    runPython("import zipfile\nz=zipfile.ZipFile('" + t.file("many.zip") +
              "','w')\nfor i in range(65534): z.writestr('e%d' % i, b'')\nz.close()\n");
    ZipPtr zip = newZip();
    DataBuffer none;
    XString n1 = X("x1"), n2 = X("x2"), path = X(t.file("many.zip"));
    EntryPtr a(zip->AppendData(n1, none)), b(zip->AppendData(n2, none));
    ASSERT_TRUE(zip->QuickAppend(path, nullptr)) << lastError(*zip);
    const std::string bytes = t.read("many.zip");
    EXPECT_NE(bytes.find(std::string("PK\x06\x06", 4)), std::string::npos);
    EXPECT_EQ(bytes.substr(bytes.size() - 22 + 8, 12), std::string(12, '\xFF'));
    EXPECT_EQ(runPython("import zipfile\nz=zipfile.ZipFile('" + t.file("many.zip") +
                        "')\nprint(len(z.infolist()), z.infolist()[1].filename)"),
              "65536 x2\n");
}

TEST(ZipArchive, CommentsTheRecordCannotHoldFailTheWrite) {
    const int savedAnsi = lvcodepage::ansi();
    lvcodepage::setAnsi(1252);
    struct Case {
        std::string comment;
        bool written;
        const char* reason;
    } cases[] = {
        {std::string(65535, 'c'), true, ""},
        {std::string(65536, 'c'), false, "longer than 65535 bytes"},
        {"caf\xc3\xa9", true, ""},
        {"\xe6\x97\xa5\xe6\x9c\xac", false, "code page cannot hold"},
    };
    for (const Case& c : cases) {
        TempDir t;
        ZipPtr zip = newZip();
        XString name = X("a.txt"), text = X("a"), comment = X(c.comment);
        EntryPtr e(zip->AppendString(name, text));
        zip->put_Comment(comment);
        EXPECT_EQ(writeTo(*zip, t.file("c.zip")), c.written) << c.comment.size();
        if (c.written) {
            ASSERT_TRUE(t.write("want.txt", c.comment));
            EXPECT_EQ(runPython("import zipfile\nprint(zipfile.ZipFile('" + t.file("c.zip") +
                                "').comment.decode('cp1252') == open('" + t.file("want.txt") +
                                "', encoding='utf-8').read())"),
                      "True\n");
        } else {
            EXPECT_NE(lastError(*zip).find(c.reason), std::string::npos) << lastError(*zip);
        }
    }
    lvcodepage::setAnsi(savedAnsi);
}
