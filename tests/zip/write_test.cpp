// New entries written by the entry writers, checked by unzip, 7-Zip, bsdtar
// and python3's zipfile, and read back by the extractor.
#include <gtest/gtest.h>

#include "ZipTestSupport.h"

using namespace lvziptest;

namespace {

// The archive bytes and whether each writing step succeeded. The bytes are filled in even after a
// failure, so check ok before using zip.
struct Written {
    std::string zip;
    bool ok = true;
};

// Each entry's local part, then each central record, then the end record.
Written writeArchive(ZipSystem& zs, const std::vector<ZipEntryBase*>& entries, RecordingLog& log) {
    Written w;
    DataBuffer bytes;
    OutputDataBuffer out(&bytes);
    for (ZipEntryBase* e : entries) {
        bool notFound = false, denied = false;
        // The short circuit on ok means that after the first failure no later entry is written, in
        // this pass or in the central one, so the log ends close to the cause.
        w.ok = w.ok && e->_zipFileHeaderAndData(out, notFound, denied, nullptr, log, false);
    }
    // Must be read after the last local part and before the first central record, because both the
    // directory's offset and its size derive from it. If the local parts end at 1000 and the
    // central records at 1300, the offset is 1000 and the size 300.
    const int64_t centralStart = out.ftell64();
    for (ZipEntryBase* e : entries) w.ok = w.ok && e->_zipCentralDirEntry(out, nullptr, log, false);
    LVZ_EndOfDir2 end;
    end.m_numEntries = end.m_numEntriesThisDisk = uint32_t(entries.size());
    end.m_centralDirSize = uint32_t(out.ftell64() - centralStart);
    end.m_centralDirOffset = centralStart;
    DataBuffer tail;
    end.PackToDb(tail);
    w.ok = w.ok && out.writeDbPM(tail, nullptr, log);
    w.zip = dbString(bytes);
    (void)zs;
    return w;
}

// The same salt gives the same text, so a test can rebuild the expected data instead of keeping
// it. The salt is in each line, so swapped entries fail the comparison. Line numbers wrap after
// 96, which makes the text repetitive; a one-digit salt gives 63580 bytes.
std::string sample(int salt) {
    std::string s;
    for (int i = 0; i < 4000; ++i) s += "entry " + std::to_string(salt) + " line " + std::to_string(i % 97) + "\n";
    return s;
}

// Holds one zip system per scope. The destructor clears it before giving up the reference, since
// clearing still needs the object.
struct State {
    ZipSystem* zs = ZipSystem::createNewZipSystem();
    ~State() {
        LogNull log;
        zs->clearZipSystem(log);
        zs->decRefCount();
    }
};

}  // namespace

TEST(ZipWrite, EveryWrittenMethodPassesOtherTools) {
    for (int encryption : {0, int(ZipSystem::kEncryptPkware), int(ZipSystem::kEncryptWinZipAes)}) {
        for (bool forceZip64 : {false, true}) {
            State s;
            ZipSystem& zs = *s.zs;
            zs.m_encryption = encryption;
            zs.m_encryptKeyLength = 256;
            zs.m_encryptPassword.setFromUtf8("w pass");
            zs.m_oemCodePage = 437;
            std::vector<ZipEntryBase*> entries;
            RecordingLog log;
            int salt = 0;
            // Position matters here: the index of a method is also its salt and its entry index on
            // reading back, so 12 is entry 2 with sample(2). The empty entry and the folder follow
            // as 5 and 6.
            for (int method : {0, 8, 12, 14, 98}) {
                const std::string data = sample(salt++);
                const std::string name = "m" + std::to_string(method) + "-\xc3\xa9.txt";
                // The string data ends with this loop pass, before writeArchive runs, so the test
                // relies on the entry not needing the caller's buffer later.
                ZipEntryData* e = ZipEntryData::createDataZipEntryUtf8(
                    &zs, 1, name.c_str(), reinterpret_cast<const unsigned char*>(data.data()), unsigned(data.size()),
                    log);
                e->_put_CompressionMethod(method);
                entries.push_back(e);
                zs.insertZipEntry2(e);
            }
            ZipEntryData* empty = ZipEntryData::createDataZipEntryUtf8(&zs, 1, "empty.bin", nullptr, 0, log);
            entries.push_back(empty);
            zs.insertZipEntry2(empty);
            ZipEntryFile* dir = ZipEntryFile::createNewDirEntryUtf8(&zs, 1, "folder", log);
            entries.push_back(dir);
            zs.insertZipEntry2(dir);

            ZipEntryBase::m_forceZip64 = forceZip64;
            const Written w = writeArchive(zs, entries, log);
            // The flag is static and outlives this test. It is reset before the assertion below,
            // which returns from the test on failure and would otherwise leave Zip64 forced for
            // later tests.
            ZipEntryBase::m_forceZip64 = false;
            ASSERT_TRUE(w.ok) << log.all();
            TempDir t;
            ASSERT_TRUE(t.write("w.zip", w.zip));
            const std::string z = "'" + t.file("w.zip") + "'";
            const std::string what = "encryption " + std::to_string(encryption) + (forceZip64 ? " zip64" : "");
            EXPECT_EQ(0, runTool("7z t -bd -p'w pass' " + z + " >/dev/null").status) << what;
            // Info-ZIP's unzip can't decrypt AES entries, so that kind is left to 7-Zip and the
            // extractor. The patterns also leave out methods 14 and 98.
            if (encryption != ZipSystem::kEncryptWinZipAes)
                EXPECT_EQ(
                    0,
                    runTool("unzip -tq -P 'w pass' " + z + " 'm0-*' 'm8-*' 'm12-*' empty.bin >/dev/null 2>&1").status)
                    << what;
            if (encryption == 0) {
                // python3 checks the CRC of every method it knows (not PPMd).
                EXPECT_EQ("ok\n", runPython("import zipfile\nz=zipfile.ZipFile('" + t.file("w.zip") +
                                            "')\nfor i in z.infolist():\n  i.compress_type!=98 and z.read(i)\n"
                                            "print('ok')"));
                EXPECT_EQ(sample(1), toolOutput("bsdtar -xOf " + z + " 'm8-\xc3\xa9.txt' 2>/dev/null")) << what;
            }
            // Read back through the extractor: names from the Unicode Path
            // field, the same bytes.
            MappedArchive a(w.zip);
            ASSERT_TRUE(a.ok());
            a.zs().m_decryptPassword.setFromUtf8("w pass");
            a.zs().m_oemCodePage = 437;
            for (int i = 0; i < 5; ++i) {
                EXPECT_EQ("m" + std::to_string(std::vector<int>{0, 8, 12, 14, 98}[size_t(i)]) + "-\xc3\xa9.txt",
                          a.name(i));
                DataBuffer out;
                OutputDataBuffer sink(&out);
                RecordingLog rlog;
                EXPECT_TRUE(a.entry(i)._inflateToOutput(sink, nullptr, rlog, false)) << what << rlog.all();
                EXPECT_EQ(sample(i), dbString(out)) << what << " entry " << i;
            }
            // The entry was created as "folder"; ZIP marks a directory by a trailing slash, which
            // the writer has to add.
            EXPECT_EQ("folder/", a.name(6));
            EXPECT_TRUE(a.entry(6)._get_IsDirectory());
            EXPECT_EQ(0, a.entry(5)._get_CompressionMethod()) << "an empty entry is stored";
        }
    }
}

TEST(ZipWrite, MarkOnlyEncryptionKindsAreRefused) {
    State s;
    s.zs->m_encryption = 2;
    RecordingLog log;
    ZipEntryData* e =
        ZipEntryData::createDataZipEntryUtf8(s.zs, 1, "x", reinterpret_cast<const unsigned char*>("x"), 1, log);
    s.zs->insertZipEntry2(e);
    DataBuffer bytes;
    OutputDataBuffer out(&bytes);
    bool notFound = false, denied = false;
    EXPECT_FALSE(e->_zipFileHeaderAndData(out, notFound, denied, nullptr, log, false));
    EXPECT_TRUE(log.hasError("Encryption kinds 1 to 3 do not encipher the data and are not written."));
    // The refusal has to come before the local header is output, so that no partial entry is left
    // in the stream.
    EXPECT_EQ(0u, bytes.getSize());
}

TEST(ZipWrite, EntriesOfAnOpenArchiveAreCopiedAsStored) {
    TempDir t;
    ASSERT_TRUE(t.write("a.txt", sample(7)));
    const std::string cd = "cd '" + t.path() + "' && ";
    // Input from a pipe is stored under the name "-", which becomes entry 0. The second call adds
    // a.txt as entry 1 with Zip64 forced.
    ASSERT_EQ(0, runTool(cd + "cat a.txt | zip -q src.zip - && zip -q -fz src.zip a.txt").status);
    ASSERT_EQ(0, runTool(cd + "7z a -tzip -bd -ppw -mem=AES256 src.zip a.txt >/dev/null").status == 0 ? 0 : 1);
    MappedArchive a(t.read("src.zip"));
    ASSERT_TRUE(a.ok());
    // Entry 1 is used below, so stop here if the tools made fewer entries.
    ASSERT_GE(a.count(), 2);
    RecordingLog log;
    // A rename drops the stale Unicode Path field and sets the UTF-8 flag.
    XString renamed;
    renamed.setFromUtf8("renamed-\xc3\xa9.txt");
    a.entry(1).put_FileName(renamed);
    std::vector<ZipEntryBase*> entries;
    // These pointers refer to entries of the mapped archive, so it must stay alive until
    // writeArchive returns.
    for (int i = 0; i < a.count(); ++i) entries.push_back(&a.entry(i));
    ZipEntryData* added = ZipEntryData::createDataZipEntryUtf8(&a.zs(), 1, "added.txt",
                                                               reinterpret_cast<const unsigned char*>("new"), 3, log);
    a.zs().insertZipEntry2(added);
    // The new entry goes last; the final loop depends on that to choose its expected text.
    entries.push_back(added);
    // No password has been set on this zip system, so the AES entry can only pass through as its
    // stored, still encrypted bytes.
    const Written w = writeArchive(a.zs(), entries, log);
    ASSERT_TRUE(w.ok) << log.all();
    ASSERT_TRUE(t.write("copy.zip", w.zip));
    EXPECT_EQ(0, runTool("7z t -bd -ppw '" + t.file("copy.zip") + "' >/dev/null").status);
    // The renamed entry is the one 7-Zip re-encrypted with AES.
    EXPECT_TRUE(sample(7) ==
                toolOutput("7z x -bd -so -ppw '" + t.file("copy.zip") + "' 'renamed-\xc3\xa9.txt' 2>/dev/null"));
    EXPECT_TRUE(sample(7) == toolOutput("unzip -p '" + t.file("copy.zip") + "' -"));
    EXPECT_EQ("-\nrenamed-\xc3\xa9.txt\n", runPython("import zipfile\nfor n in zipfile.ZipFile('" + t.file("copy.zip") +
                                                     "').namelist()[:2]: print(n)"));
    MappedArchive b(w.zip);
    ASSERT_TRUE(b.ok());
    b.zs().m_decryptPassword.setFromUtf8("pw");
    for (int i = 0; i < b.count(); ++i) {
        DataBuffer out;
        OutputDataBuffer sink(&out);
        RecordingLog rlog;
        EXPECT_TRUE(b.entry(i)._inflateToOutput(sink, nullptr, rlog, false)) << i << rlog.all();
        // With three entries, 0 and 1 must give sample(7) and 2 must give "new". Comparing inside
        // EXPECT_TRUE keeps a mismatch from printing both long strings.
        EXPECT_TRUE((i + 1 == b.count() ? std::string("new") : sample(7)) == dbString(out)) << i;
    }
}
