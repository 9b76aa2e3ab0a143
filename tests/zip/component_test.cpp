// The zip component's settings, lookups, deletion and XML listing, over
// archives it wrote (read back by python3's zipfile and unzip) and archives
// Info-ZIP zip wrote.
#include <gtest/gtest.h>

#include "ZipComponentSupport.h"
#include "util/ClsStringArray.h"

using namespace lvziptest;

namespace {

ZipPtr zipWith(const std::vector<std::pair<std::string, std::string>>& files) {
    ZipPtr zip = newZip();
    for (const auto& f : files) {
        XString name = X(f.first), text = X(f.second);
        EntryPtr e(f.first.back() == '/' ? zip->AppendNewDir(name) : zip->AppendString(name, text));
    }
    return zip;
}

// The component's archive in memory, opened again by a new component.
ZipPtr reopened(ClsZip& zip) {
    DataBuffer bytes;
    if (!zip.WriteToMemory(nullptr, bytes)) return nullptr;
    ZipPtr again = newZip();
    return again->OpenFromMemory(bytes) ? std::move(again) : nullptr;
}

}  // namespace

TEST(ZipComponent, DefaultsAndSettingsReadBackAsStored) {
    ZipPtr a = newZip(), b = newZip();
    EXPECT_EQ(b->getArchiveId(), a->getArchiveId() + 1);
    XString s;
    a->get_FileName(s);
    EXPECT_STREQ(s.getUtf8(), "unnamed.zip");
    a->get_AppendFromDir(s);
    EXPECT_STREQ(s.getUtf8(), ".");
    a->get_TempDir(s);
    EXPECT_STREQ(s.getUtf8(), ".");
    a->get_ZipxDefaultAlg(s);
    EXPECT_STREQ(s.getUtf8(), "deflate");
    EXPECT_TRUE(a->get_IgnoreAccessDenied());
    EXPECT_TRUE(a->get_OverwriteExisting());
    EXPECT_FALSE(a->get_CaseSensitive() || a->get_DiscardPaths() || a->get_Zipx() || a->get_TextFlag() ||
                 a->get_ClearReadOnlyAttr() || a->get_ClearArchiveAttribute() || a->get_HasZipFormatErrors());
    EXPECT_EQ(a->get_NumEntries(), 0);
    EXPECT_EQ(a->get_FileCount(), 0);

    const struct {
        const char* in;
        const char* out;
    } prefixes[] = {{"//docs/", "docs/"}, {"docs", "docs"}, {"\\/", ""}, {"a/b", "a/b"}};
    for (const auto& p : prefixes) {
        XString v = X(p.in);
        a->put_PathPrefix(v);
        a->get_PathPrefix(s);
        EXPECT_STREQ(s.getUtf8(), p.out) << p.in;
    }

    // The Zipx method shows on entries made while Zipx is on.
    a->put_Zipx(true);
    const struct {
        const char* alg;
        const char* readBack;
        int method;
    } algs[] = {{" LZMA ", "lzma", 14}, {"zstd", "zstd", 14}, {"bzip2", "bzip2", 12}, {"PPMd", "ppmd", 98}};
    for (const auto& alg : algs) {
        XString v = X(alg.alg), name = X(std::string("f_") + alg.readBack), text = X("x");
        a->put_ZipxDefaultAlg(v);
        a->get_ZipxDefaultAlg(s);
        EXPECT_STREQ(s.getUtf8(), alg.readBack);
        EntryPtr e(a->AppendString(name, text));
        ASSERT_TRUE(e);
        EXPECT_EQ(e->get_CompressionMethod(), alg.method) << alg.alg;
    }
}

TEST(ZipComponent, CompressionLevelAndStoredOnlyExtensions) {
    ZipPtr zip = zipWith({{"a.txt", "aaaa"}});
    zip->SetCompressionLevel(12);
    EXPECT_NE(lastError(*zip).find("level: 12"), std::string::npos) << lastError(*zip);
    EntryPtr e(zip->FirstEntry());
    EXPECT_EQ(e->get_CompressionLevel(), 9);
    zip->SetCompressionLevel(-1);
    EXPECT_EQ(e->get_CompressionLevel(), 0);
    EXPECT_EQ(e->get_CompressionMethod(), 0);

    XString txt = X(".TXT"), dotted = X("t.x.t"), plain = X("txt"), star = X("*"), zipExt = X("zip");
    EXPECT_TRUE(zip->IsNoCompressExtension(zipExt));
    EXPECT_FALSE(zip->IsNoCompressExtension(plain));
    zip->AddNoCompressExtension(txt);
    EXPECT_TRUE(zip->IsNoCompressExtension(plain));
    EXPECT_TRUE(zip->IsNoCompressExtension(dotted));
    zip->RemoveNoCompressExtension(star);
    EXPECT_FALSE(zip->IsNoCompressExtension(zipExt));
    EXPECT_FALSE(zip->IsNoCompressExtension(plain));
}

TEST(ZipComponent, ExclusionPatternsUseSlashesAndIgnoreCase) {
    ZipPtr zip = newZip();
    ClsStringArray* patterns = ClsStringArray::createNewCls();
    patterns->appendUtf8("sub\\*.log");
    patterns->appendUtf8("*.bak");
    zip->SetExclusions(*patterns);
    patterns->deleteSelf();
    ClsStringArray* back = zip->GetExclusions();
    ASSERT_TRUE(back);
    ASSERT_EQ(back->get_Count(), 2);
    EXPECT_STREQ(back->getStringUtf8(0), "sub/*.log");
    back->deleteSelf();
    LogNull log;
    XString hit = X("sub\\x.LOG"), bak = X("deep/y.BAK"), miss = X("other/x.log");
    EXPECT_TRUE(zip->exclude2(hit, log));
    EXPECT_TRUE(zip->exclude2(bak, log));
    EXPECT_FALSE(zip->exclude2(miss, log));
}

TEST(ZipComponent, LookupsByNameIndexIdAndPattern) {
    ZipPtr made = zipWith({{"a/b.txt", "one"}, {"readme", "two"}, {"dir/", ""}, {"c.TXT", "three"}});
    ZipPtr zip = reopened(*made);
    ASSERT_TRUE(zip);
    ASSERT_EQ(zip->get_NumEntries(), 4);
    EXPECT_EQ(zip->get_FileCount(), 3);

    const struct {
        const char* name;
        bool caseSensitive;
        const char* found;  // null: nothing
    } cases[] = {
        {"dir/", false, "dir/"},       {"dir", false, "dir/"},          {"README", false, "readme"},
        {"README", true, nullptr},     {"readme", true, "readme"},      {"a\\b.txt", false, nullptr},
        {"A/B.TXT", false, "a/b.txt"}, {"a/b.txt///", true, "a/b.txt"},
    };
    for (const auto& c : cases) {
        zip->put_CaseSensitive(c.caseSensitive);
        XString n = X(c.name);
        EntryPtr e(zip->GetEntryByName(n));
        if (!c.found) {
            EXPECT_FALSE(e) << c.name;
            EXPECT_NE(lastError(*zip).find("File not found in zip archive"), std::string::npos);
        } else {
            ASSERT_TRUE(e) << c.name;
            EXPECT_EQ(entryName(*e), c.found);
        }
    }

    zip->put_CaseSensitive(true);
    XString star = X("*.TXT");
    EntryPtr m(zip->FirstMatchingEntry(star));
    ASSERT_TRUE(m);
    EXPECT_EQ(entryName(*m), "a/b.txt");
    EntryPtr next(m->NextMatchingEntry(star));
    ASSERT_TRUE(next);
    EXPECT_EQ(entryName(*next), "c.TXT");
    EXPECT_EQ(entryName(*m), "a/b.txt");  // the handle itself does not move
    EntryPtr none(next->NextMatchingEntry(star));
    EXPECT_FALSE(none);

    EntryPtr byId(zip->GetEntryByID(unsigned(next->get_EntryID())));
    ASSERT_TRUE(byId);
    EXPECT_EQ(inflateText(*byId), "three");
    EntryPtr out(zip->GetEntryByIndex(zip->get_NumEntries()));
    EXPECT_FALSE(out);
    EXPECT_NE(lastError(*zip).find("Index out of range"), std::string::npos);

    // A rename is seen by the next lookup.
    XString renamed = X("moved/readme.md"), oldName = X("readme");
    EntryPtr r(zip->GetEntryByName(oldName));
    r->put_FileName(renamed);
    EntryPtr gone(zip->GetEntryByName(oldName)), found(zip->GetEntryByName(renamed));
    EXPECT_FALSE(gone);
    ASSERT_TRUE(found);
    EXPECT_EQ(inflateText(*found), "two");
}

TEST(ZipComponent, DeletedEntryHandlesFailClearly) {
    ZipPtr zip = zipWith({{"keep.txt", "k"}, {"drop.txt", "d"}});
    XString name = X("drop.txt");
    EntryPtr h(zip->GetEntryByName(name)), other(zip->GetEntryByName(name));
    ASSERT_TRUE(h && other);
    EXPECT_TRUE(zip->DeleteEntry(*h));
    EXPECT_NE(lastError(*zip).find("Deleted entry."), std::string::npos);
    EXPECT_EQ(other->get_EntryType(), 0);
    EXPECT_EQ(other->get_EntryID(), 0);
    DataBuffer out;
    out.append("stale", 5);
    EXPECT_FALSE(other->Inflate(nullptr, out));
    EXPECT_EQ(out.getSize(), 0u);
    EXPECT_NE(lastError(*other).find("no longer exists"), std::string::npos);
    EXPECT_FALSE(zip->DeleteEntry(*h));
    EXPECT_NE(lastError(*zip).find("Nothing deleted."), std::string::npos);

    // Closing the archive leaves handles without an entry too; they outlive
    // the component.
    XString keep = X("keep.txt");
    EntryPtr k(zip->GetEntryByName(keep));
    zip->CloseZip();
    XString dir = X("/tmp");
    EXPECT_FALSE(k->Extract(dir, nullptr));
    EXPECT_NE(lastError(*k).find("no longer exists"), std::string::npos);
    // Destroying the component closes its archive: a handle it made stays
    // a live object whose calls fail with the reason.
    ZipPtr z2 = zipWith({{"x", "y"}});
    EntryPtr survivor(z2->FirstEntry());
    z2.reset();
    EXPECT_EQ(inflateText(*survivor), "(failed)");
    EXPECT_NE(lastError(*survivor).find("no longer exists"), std::string::npos);

    // A handle made on its own names nothing.
    EntryPtr alone(ClsZipEntry::createNewCls());
    XString untouched = X("as before");
    alone->get_FileName(untouched);
    EXPECT_STREQ(untouched.getUtf8(), "as before");
    EXPECT_EQ(alone->get_EntryID(), 0);
    EntryPtr nothing(alone->NextEntry());
    EXPECT_FALSE(nothing);
}

TEST(ZipComponent, DirectoryListingAsXml) {
    XString xml;
    ZipPtr two = zipWith({{"a/b.txt", ""}, {"c.txt", ""}});
    EXPECT_TRUE(two->GetDirectoryAsXML(xml));
    EXPECT_EQ(std::string(xml.getUtf8()),
              "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<zip_contents>\r\n    <dir name=\"a\">\r\n"
              "        <file>b.txt</file>\r\n    </dir>\r\n    <file>c.txt</file>\r\n</zip_contents>\r\n");
    ZipPtr empty = newZip();
    empty->GetDirectoryAsXML(xml);
    EXPECT_EQ(std::string(xml.getUtf8()), "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<zip_contents/>\r\n");

    // Directories first, in the order met; files sorted; names escaped.
    ZipPtr zip = zipWith({{"b.txt", ""}, {"a/z.txt", ""}, {"a/c/", ""}, {"a/m.txt", ""}, {"x&y/q&amp.txt", ""}});
    ASSERT_TRUE(zip->GetDirectoryAsXML(xml));
    TempDir t;
    t.write("l.xml", xml.getUtf8());
    const std::string walk = runPython(
        "import xml.etree.ElementTree as E\n"
        "def w(e,p):\n"
        "  for c in e:\n"
        "    if c.tag=='dir': print(p+'dir:'+c.get('name')); w(c,p+c.get('name')+'/')\n"
        "    else: print(p+'file:'+c.text)\n"
        "w(E.parse('" +
        t.file("l.xml") + "').getroot(),'')\n");
    EXPECT_EQ(walk, "dir:a\na/dir:c\na/file:m.txt\na/file:z.txt\ndir:x&y\nx&y/file:q&amp.txt\nfile:b.txt\n");
}

TEST(ZipComponent, ArchivesOfZipAndOursAgreeWithOtherReaders) {
    TempDir t;
    ASSERT_TRUE(t.ok());
    runTool("mkdir -p " + t.file("src/sub") + " && printf 'hello' > " + t.file("src/one.txt") + " && printf 'deep' > " +
            t.file("src/sub/two.txt") + " && cd " + t.file("src") + " && zip -qr ../made.zip one.txt sub");
    ZipPtr zip = newZip();
    XString path = X(t.file("made.zip"));
    ASSERT_TRUE(zip->OpenZip(path, nullptr)) << lastError(*zip);
    std::string names;
    for (const std::string& n : entryNames(*zip)) names += n + "\n";
    EXPECT_EQ(names, toolOutput("zipinfo -1 " + t.file("made.zip")));

    // Add to it, write it over itself (through a temporary file), and let
    // the other readers check the result.
    XString name = X("added/ütf.txt"), text = X("grüße\n");
    EntryPtr e(zip->AppendString(name, text));
    XString comment = X("archive comment");
    zip->put_Comment(comment);
    ASSERT_TRUE(zip->WriteZip(nullptr)) << lastError(*zip);
    EXPECT_NE(lastError(*zip).find("tempZipPath"), std::string::npos);
    EXPECT_EQ(runTool("unzip -tq " + t.file("made.zip")).status, 0);
    const ToolResult details = runTool("zipdetails " + t.file("made.zip") + " 2>&1");
    EXPECT_EQ(details.status, 0) << details.out;
    EXPECT_EQ(details.out.find("rror"), std::string::npos) << details.out;
    EXPECT_EQ(
        runPython("import zipfile\nz=zipfile.ZipFile('" + t.file("made.zip") +
                  "')\nprint(z.comment.decode(), z.read('added/ütf.txt').decode(), z.read('sub/two.txt').decode(),"
                  " sep='|', end='')"),
        "archive comment|grüße\n|deep");
    EXPECT_EQ(zip->get_NumEntries(), 4);  // reopened from the file just written
    XString fn;
    zip->get_FileName(fn);
    EXPECT_EQ(std::string(fn.getUtf8()), t.file("made.zip"));
}
