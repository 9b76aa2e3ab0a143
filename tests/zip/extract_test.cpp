// One entry's bytes out of archives made by Info-ZIP zip, 7-Zip, python3's
// zipfile and the test encoder of shrink and implode, for every method that
// is read; and the failures of damaged, oversized and wrongly keyed entries.
#include <gtest/gtest.h>

#include <functional>

#include "ZipTestSupport.h"
#include "zip/UnzipRun.h"
#include "TestPaths.h"

using namespace lvziptest;

namespace {

// Decodes one entry in memory. plain is replaced by whatever reached the buffer even when the call
// fails, so only the returned flag tells whether the text is whole.
bool extract(ZipEntryMapped& e, std::string& plain, RecordingLog& log) {
    DataBuffer out;
    OutputDataBuffer sink(&out);
    const bool ok = e._inflateToOutput(sink, nullptr, log, false);
    plain = dbString(out);
    return ok;
}

// The product is unsigned and wraps at 32 bits, so the text is the same on every run: i = 0 gives
// "row 0 bb" and i = 1 gives "row 761 a", since 2654435761 % 1000 is 761. The 20000 varied but
// repetitive rows give each compressor both matches and literals to code.
std::string mixedText() {
    std::string s;
    for (int i = 0; i < 20000; ++i) s += "row " + std::to_string(i * 2654435761u % 1000) + (i % 7 ? " a\n" : " bb\n");
    return s;
}

}  // namespace

TEST(ZipExtract, EveryReadMethodGivesTheBytesOtherToolsStored) {
    TempDir t;
    const std::string text = mixedText();
    ASSERT_TRUE(t.write("text.txt", text));
    ASSERT_TRUE(t.write("empty.txt", ""));
    const std::string cd = "cd '" + t.path() + "' && ";
    // One archive per 7-Zip method, named after the method. The empty file goes along so that
    // zero-length data is read back too.
    for (const char* m : {"Copy", "Deflate", "Deflate64", "BZip2", "LZMA", "PPMd"})
        ASSERT_EQ(0, runTool(cd + "7z a -tzip -bd -mm=" + m + " " + m + ".zip text.txt empty.txt >/dev/null").status);
    ASSERT_EQ(0, runTool(cd + "zip -q -fz z64.zip text.txt").status);
    // zip reads standard input here and names the entry "-". It can't know the sizes when it
    // writes the local header.
    ASSERT_EQ(0, runTool(cd + "cat text.txt | zip -q pipe.zip -").status);
    ASSERT_EQ(0, runTool(cd + "zip -q -e -P pw trad.zip text.txt").status);
    ASSERT_EQ(0, runTool(cd + "7z a -tzip -bd -ppw -mem=AES128 aes.zip text.txt >/dev/null").status);
    const std::string encoder = std::string(LV_TEST_DATA_DIR) + "/compress/legacy_zip.py";
    // The encoder names its entry "plain", which is the name that unzip and unar are asked for
    // below.
    ASSERT_EQ(0, runTool(cd + "/usr/bin/python3 " + encoder + " shrink 0 text.txt shrunk.zip shrunk.raw").status);
    ASSERT_EQ(0, runTool(cd + "/usr/bin/python3 " + encoder + " implode lit,8k text.txt imploded.zip imp.raw").status);
    for (const char* name : {"Copy.zip", "Deflate.zip", "Deflate64.zip", "BZip2.zip", "LZMA.zip", "PPMd.zip", "z64.zip",
                             "pipe.zip", "trad.zip", "aes.zip", "shrunk.zip", "imploded.zip"}) {
        MappedArchive a(t.read(name));
        ASSERT_TRUE(a.ok()) << name;
        // The password is set on every archive, so this also shows that entries without encryption
        // are not disturbed by one.
        a.zs().m_decryptPassword.setFromUtf8("pw");
        for (int i = 0; i < a.count(); ++i) {
            RecordingLog log;
            std::string plain;
            EXPECT_TRUE(extract(a.entry(i), plain, log)) << name << "\n" << log.all();
            // Only "empty.txt" is expected to be empty. Every other name, including "-" from the
            // pipe and "plain" from the encoder, must give the full text.
            EXPECT_EQ(a.name(i) == "empty.txt" ? std::string() : text, plain) << name << " " << a.name(i);
        }
    }
    // The legacy methods as unzip (shrunk) and unar (imploded) extract them.
    MappedArchive shrunk(t.read("shrunk.zip")), imploded(t.read("imploded.zip"));
    RecordingLog log;
    std::string plain;
    ASSERT_TRUE(extract(shrunk.entry(0), plain, log)) << log.all();
    // The loop above compared with the source text; this compares with what another extractor
    // makes of the same archive, so the encoder and our decoder can't merely agree with each
    // other.
    EXPECT_EQ(toolOutput("unzip -p '" + t.file("shrunk.zip") + "' plain"), plain);
    ASSERT_TRUE(extract(imploded.entry(0), plain, log)) << log.all();
    // unar writes files rather than to a pipe, so its result is read back from the directory u.
    ASSERT_EQ(0, runTool("unar -q -f -o '" + t.file("u") + "' '" + t.file("imploded.zip") + "' >/dev/null").status);
    EXPECT_EQ(t.read("u/plain"), plain);
}

TEST(ZipExtract, DamagedEntriesFailWithALoggedReason) {
    RecordingLog buildLog;
    BuildEntry stored, deflated, aes, trad;
    stored.name = "s";
    // Long enough that the byte damaged in the first case, number 500 of the data, lies well
    // inside it.
    stored.data = std::string(1000, 's');
    deflated.name = "d";
    deflated.data = std::string(100000, 'd');  // deflates to a few hundred bytes
    deflated.method = 8;
    aes.name = "a";
    aes.data = "aes data";
    aes.encryption = ZipSystem::kEncryptWinZipAes;
    aes.password = "pw";
    trad.name = "t";
    trad.data = "traditional";
    trad.encryption = ZipSystem::kEncryptPkware;
    trad.password = "pw";
    // The order matters: the cases name entries by index 0 to 3, and the closing loop takes 0 and
    // 1 as plain and 2 and 3 as encrypted.
    const std::string zip = buildArchive({stored, deflated, aes, trad}, false, buildLog);
    // Offset of the central record with the given index, found by stepping from signature to
    // signature. Each search after the first starts 4 bytes on, past the signature just found, or
    // it would find the same one again.
    auto central = [&](const std::string& z, int index) {
        size_t at = 0;
        for (int i = 0; i <= index; ++i) at = z.find("PK\x01\x02", i ? at + 4 : 0);
        return at;
    };
    // Overwrites four bytes in little-endian order without changing the length, so no other offset
    // moves: 1024 becomes 00 04 00 00.
    auto put32 = [](std::string& z, size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) z[at + size_t(i)] = char(v >> (8 * i));
    };
    // Offsets used by the mutations: a local header has 30 fixed bytes and the names here have
    // one, so the first entry's data begin at 31. In a central record the compressed size is at
    // 20, the uncompressed size at 24 and the local header offset at 42. The declared sizes 9 and
    // 11 are too small for what encryption adds: traditional encryption alone puts a 12-byte
    // header before the data.
    const struct {
        const char* what;
        int entry;
        std::function<void(std::string&)> mutate;
        const char* password;
        const char* error;
        // A wrong password passes the traditional header's one check byte
        // once in 256 random headers; the CRC then refuses the data.
        const char* orError = nullptr;
    } cases[] = {
        {"a flipped data byte", 0, [&](std::string& z) { z[30 + 1 + 500] ^= 1; }, "",
         "CRC-32 of the extracted data does not match the entry."},
        {"1 KB declared, 100 KB inflated", 1, [&](std::string& z) { put32(z, central(z, 1) + 24, 1024); }, "",
         "Entry data decodes past its declared size."},
        {"truncated AES data", 2, [&](std::string& z) { put32(z, central(z, 2) + 20, 9); }, "pw",
         "Compressed data size too small for WZ AES."},
        {"tampered AES data", 2,
         [&](std::string& z) {
             // The local header is found through the central record, as the entries before this
             // one have varying lengths.
             const uint32_t local =
                 lvzip::getLe32(reinterpret_cast<const unsigned char*>(z.data()) + central(z, 2) + 42);
             // Skips the fixed header, the one-byte name, the 11-byte AES extra field, the 16-byte
             // salt and the 2-byte password verifier. With salt and verifier intact the password
             // is still accepted, so only the authentication code can notice the change.
             z[local + 30 + 1 + 11 + 16 + 2] ^= 1;  // the first ciphertext byte
         },
         "pw", "WZ AES authentication code mismatch."},
        {"a wrong AES password", 2, [](std::string&) {}, "wrong", "Invalid password for WinZip AES decryption;"},
        {"an 11-byte traditional entry", 3, [&](std::string& z) { put32(z, central(z, 3) + 20, 11); }, "pw",
         "Compressed data size too small for password-protected."},
        {"a wrong traditional password", 3, [](std::string&) {}, "wrong",
         "Password for password-protected entry is invalid.", "CRC-32 of the extracted data does not match the entry."},
    };
    for (const auto& c : cases) {
        // Every case damages its own copy, so no case sees the damage of an earlier one.
        std::string z = zip;
        c.mutate(z);
        MappedArchive a(z);
        // The archive must still open: the failure is expected from the one entry, not from the
        // archive as a whole.
        ASSERT_TRUE(a.ok()) << c.what;
        a.zs().m_decryptPassword.setFromUtf8(c.password);
        RecordingLog log;
        std::string plain;
        EXPECT_FALSE(extract(a.entry(c.entry), plain, log)) << c.what;
        // orError is null in most cases and is tested before use.
        EXPECT_TRUE(log.hasError(c.error) || (c.orError && log.hasError(c.orError))) << c.what << "\n" << log.all();
    }
    // The undamaged archive extracts completely, which ties the failures above to the mutations
    // and passwords and not to the way the archive was built.
    MappedArchive good(zip);
    good.zs().m_decryptPassword.setFromUtf8("pw");
    for (int i = 0; i < good.count(); ++i) {
        RecordingLog log;
        std::string plain;
        EXPECT_TRUE(extract(good.entry(i), plain, log)) << log.all();
        bool nothing = false;
        // For an entry without encryption verifyPassword returns false and sets nothing, so a
        // caller must look at both to tell "no password needed" from "wrong password".
        EXPECT_EQ(i >= 2, good.entry(i).verifyPassword(nothing, log)) << i;
        EXPECT_EQ(i < 2, nothing) << i;
    }
}

TEST(ZipExtract, EntriesLandBelowTheBaseDirectoryOnly) {
    TempDir t;
    RecordingLog buildLog;
    std::vector<BuildEntry> entries(5);
    entries[0].name = "../escape.txt";
    entries[1].name = "/abs/rooted.txt";
    entries[2].name = "d/sub/inner.txt";
    entries[3].name = "d/empty/";
    entries[4].name = "a/../../up.txt";
    // Names ending in a slash are directory entries and get no data.
    for (BuildEntry& e : entries) e.data = e.name.back() == '/' ? "" : "data of " + e.name;
    MappedArchive a(buildArchive(entries, false, buildLog));
    ASSERT_TRUE(a.ok());
    XString base;
    base.setFromUtf8(t.file("base").c_str());
    UnzipRun run;
    int written = 0;
    // Names that climb above the base are refused, also when they first go down, as
    // "a/../../up.txt" does. An absolute name is not refused but loses its root and lands below
    // the base.
    const bool expected[] = {false, true, true, true, false};
    for (int i = 0; i < a.count(); ++i) {
        RecordingLog log;
        EXPECT_EQ(expected[i], a.entry(i)._inflateToBaseDir(base, false, false, &run, written, nullptr, log, false))
            << entries[size_t(i)].name << "\n"
            << log.all();
    }
    // Only files are counted: of the three entries that succeed, "d/empty/" is a directory.
    EXPECT_EQ(2, written);
    EXPECT_EQ("data of /abs/rooted.txt", t.read("base/abs/rooted.txt"));
    EXPECT_EQ("data of d/sub/inner.txt", t.read("base/d/sub/inner.txt"));
    EXPECT_EQ(0, runTool("test -d '" + t.file("base/d/empty") + "'").status);
    // Nothing outside the base: the only entries of the temporary directory
    // are the base itself.
    EXPECT_EQ("base\n", toolOutput("ls '" + t.path() + "'"));

    // With discard paths everything goes directly into the base, which the
    // caller has made.
    ASSERT_EQ(0, runTool("mkdir '" + t.file("flat") + "'").status);
    XString flat;
    flat.setFromUtf8(t.file("flat").c_str());
    RecordingLog log;
    EXPECT_TRUE(a.entry(2)._inflateToBaseDir(flat, true, false, nullptr, written, nullptr, log, false));
    // A directory entry still succeeds when paths are discarded, but it makes nothing, as the
    // listing below shows.
    EXPECT_TRUE(a.entry(3)._inflateToBaseDir(flat, true, false, nullptr, written, nullptr, log, false));
    EXPECT_EQ("inner.txt\n", toolOutput("ls '" + t.file("flat") + "'"));
}

// One extraction makes each directory once; one removed behind its back
// between two entries is made again, not reported as a failed file.
TEST(ZipExtract, ADirectoryRemovedDuringARunIsMadeAgain) {
    TempDir t;
    RecordingLog buildLog;
    std::vector<BuildEntry> entries(3);
    entries[0].name = "d/one.txt";
    entries[1].name = "d/two.txt";
    entries[2].name = "d/three.txt";
    for (BuildEntry& e : entries) e.data = "data of " + e.name;
    MappedArchive a(buildArchive(entries, false, buildLog));
    ASSERT_TRUE(a.ok());
    XString base;
    base.setFromUtf8(t.file("base").c_str());
    // The same run object is passed for all three entries; it has to be shared for the removal
    // below to contradict what an earlier entry established.
    UnzipRun run;
    int written = 0;
    for (int i = 0; i < a.count(); ++i) {
        // By now "d" has been made and used twice. Removing it also deletes the first two files,
        // so only three.txt is left at the end.
        if (i == 2) {
            ASSERT_EQ(0, runTool("rm -rf '" + t.file("base/d") + "'").status);
        }
        RecordingLog log;
        EXPECT_TRUE(a.entry(i)._inflateToBaseDir(base, false, false, &run, written, nullptr, log, false))
            << entries[size_t(i)].name << "\n"
            << log.all();
    }
    // The count is of files written, not of files still there: the two deleted ones remain in it.
    EXPECT_EQ(3, written);
    EXPECT_EQ("three.txt\n", toolOutput("ls '" + t.file("base/d") + "'"));
}
