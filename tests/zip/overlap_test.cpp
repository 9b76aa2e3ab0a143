// Archives whose entries share bytes (overlapping zip bombs) are refused
// entry by entry with the reason logged, where unzip and python3's zipfile
// refuse them too; honest archives, also ones listed out of file order,
// extract as before.
#include <gtest/gtest.h>

#include "ZipComponentSupport.h"
#include "TestPaths.h"

using namespace lvziptest;

namespace {

std::string makeArchive(TempDir& t, const std::string& kind) {
    const std::string path = t.file(kind + ".zip");
    runTool("/usr/bin/python3 " + std::string(LV_TEST_DATA_DIR) + "/zip/overlap_zip.py " + kind + " '" + path + "'");
    return path;
}

// Bytes written below dir, all files.
long long bytesBelow(const std::string& dir) {
    return std::atoll(toolOutput("find '" + dir + "' -type f -printf '%s\\n' | awk '{s+=$1} END {print s+0}'").c_str());
}

}  // namespace

TEST(ZipOverlap, EntriesSharingBytesAreRefused) {
    TempDir t;
    ASSERT_TRUE(t.ok());
    const struct {
        const char* kind;
        const char* peer;  // the peer that refuses it too
    } bombs[] = {
        {"full", "unzip"},   // every record names one local header
        {"quoted", "both"},  // each entry's data hold the entries after it
        {"cd", "zipfile"},   // an entry's data run over the central directory
    };
    for (const auto& b : bombs) {
        const std::string path = makeArchive(t, b.kind);
        const std::string peer = b.peer;
        if (peer != "zipfile") {
            const ToolResult unzip = runTool("unzip -t '" + path + "' 2>&1");
            EXPECT_NE(unzip.status, 0) << b.kind;
            EXPECT_NE(unzip.out.find("overlapped components"), std::string::npos) << b.kind << unzip.out;
        }
        if (peer != "unzip")
            EXPECT_NE(runPython("import zipfile\nz=zipfile.ZipFile('" + path +
                                "')\ntry:\n  [z.read(n) for n in z.namelist()]\nexcept zipfile.BadZipFile as e: "
                                "print(e)")
                          .find("Overlapped entries"),
                      std::string::npos)
                << b.kind;

        ZipPtr zip = newZip();
        XString p = X(path);
        ASSERT_TRUE(zip->OpenZip(p, nullptr)) << b.kind << lastError(*zip);
        ASSERT_GE(zip->get_NumEntries(), 2) << b.kind;
        int refused = 0;
        for (int i = 0; i < zip->get_NumEntries(); ++i) {
            EntryPtr e(zip->GetEntryByIndex(i));
            DataBuffer out;
            if (e->Inflate(nullptr, out)) continue;
            ++refused;
            EXPECT_NE(lastError(*e).find("overlap another entry or the central directory"), std::string::npos)
                << b.kind << " " << i << "\n"
                << lastError(*e);
        }
        // Only the honest first entry of "cd" stands apart.
        EXPECT_EQ(refused, zip->get_NumEntries() - (std::string(b.kind) == "cd" ? 1 : 0)) << b.kind;
        const std::string dir = t.file(std::string(b.kind) + "-out");
        XString d = X(dir);
        EXPECT_LE(zip->Unzip(d, nullptr), 1) << b.kind;
        EXPECT_LT(bytesBelow(dir), 100) << b.kind;
    }
}

TEST(ZipOverlap, HonestArchivesInAnyOrderExtract) {
    TempDir t;
    ASSERT_TRUE(t.write("a.txt", std::string(5000, 'a')));
    ASSERT_TRUE(t.write("b.txt", "bee"));
    const std::string cd = "cd '" + t.path() + "' && ";
    // Central records in the reverse of file order; data descriptors; zip64.
    const std::string reversed = makeArchive(t, "reversed");
    ASSERT_EQ(0, runTool(cd + "cat a.txt | zip -q pipe.zip - && zip -q pipe.zip b.txt").status);
    ASSERT_EQ(0, runTool(cd + "zip -q -fz z64.zip a.txt b.txt").status);
    for (const std::string& path : {reversed, t.file("pipe.zip"), t.file("z64.zip")}) {
        ASSERT_EQ(0, runTool("unzip -tq '" + path + "'").status) << path;
        const std::string dir = path + "-out";
        ASSERT_EQ(0, runTool("mkdir '" + dir + "' && cd '" + dir + "' && unzip -q '" + path + "'").status);
        ZipPtr zip = newZip();
        XString p = X(path), d = X(path + "-ours");
        ASSERT_TRUE(zip->OpenZip(p, nullptr)) << lastError(*zip);
        EXPECT_EQ(zip->Unzip(d, nullptr), zip->get_NumEntries()) << path << lastError(*zip);
        EXPECT_EQ(0, runTool("diff -r '" + dir + "' '" + path + "-ours'").status) << path;
    }
}
