// The record layouts and extra fields against archives made by Info-ZIP zip,
// 7-Zip and python3's zipfile, and the records we pack against what
// zipdetails and python3 read from them; hostile records fail with a logged
// reason.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <cctype>
#include <sstream>

#include "ZipTestSupport.h"

using namespace lvziptest;

namespace {

// What python3's zipfile reads from the central directory, one line per
// entry: stored name (hex), sizes, CRC, method, flags, offset, attributes,
// DOS date and time as two words.
std::vector<std::string> pythonListing(const std::string& path) {
    // zipfile hands out decoded names and dates, so the script turns both back into their stored
    // form. The name is encoded again by the UTF-8 flag (0x800) or as code page 437. 2024-02-29
    // gives (44<<9)|(2<<5)|29 = 22621, and 23:59:58 gives (23<<11)|(59<<5)|29 = 49021, as DOS time
    // counts in steps of two seconds.
    std::string out = runPython(
        "import zipfile\n"
        "for i in zipfile.ZipFile('" +
        path +
        "').infolist():\n"
        "  n=i.orig_filename.encode('utf-8' if i.flag_bits & 0x800 else 'cp437')\n"
        "  y,mo,d,h,mi,s=i.date_time\n"
        "  print(n.hex(),i.file_size,i.compress_size,i.CRC,i.compress_type,i.flag_bits,i.header_offset,"
        "i.external_attr,((y-1980)<<9)|(mo<<5)|d,(h<<11)|(mi<<5)|(s//2))\n");
    std::vector<std::string> lines;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The same fields in the same order and number format as the python script prints them; a change
// to one side needs the same change to the other, since whole lines are compared.
std::string ourListingLine(ZipEntryMapped& e) {
    RecordingLog log;
    // Loads the entry's records; getInfo is read only after it.
    EXPECT_TRUE(e.ensureLocalFileInfo(log)) << log.all();
    const ZipEntryInfo& info = *e.getInfo();
    const LVZ_DirectoryEntry2& d = info.m_centralDir;
    std::ostringstream s;
    s << toHex(info.m_storedName.getString()) << ' ' << d.m_uncompressedSize << ' ' << d.m_compressedSize << ' '
      << d.m_crc32 << ' ' << d.m_method << ' ' << d.m_flags << ' ' << d.m_localHeaderOffset << ' ' << d.m_externalAttr
      << ' ' << d.m_modDate << ' ' << d.m_modTime;
    return s.str();
}

// An ASSERT that fails in here leaves only this helper, so a caller looping over archives goes on
// to the next one.
void expectSameAsPython(const std::string& path) {
    const std::string bytes = toolOutput("cat '" + path + "'");
    MappedArchive a(bytes);
    ASSERT_TRUE(a.ok()) << path;
    const std::vector<std::string> expected = pythonListing(path);
    // Checked before the loop, which indexes expected by our own count. It also catches a python
    // script that failed and printed nothing.
    ASSERT_EQ(int(expected.size()), a.count()) << path;
    for (int i = 0; i < a.count(); ++i) EXPECT_EQ(expected[size_t(i)], ourListingLine(a.entry(i))) << path;
}

// Every "offset name value" line of zipdetails with a hexadecimal value, as
// "name=value" in order: the name fills columns 5 to 26, the value starts
// at column 27.
std::vector<std::string> zipdetailsFields(const std::string& path) {
    constexpr size_t kValueColumn = 27;
    std::vector<std::string> fields;
    std::istringstream in(toolOutput("zipdetails '" + path + "'"));
    for (std::string s; std::getline(in, s);) {
        // Keeps lines that start with a hexadecimal digit and have a space in column 4, that is,
        // after a four-digit offset. The length test comes first and makes the fixed indexes below
        // valid.
        if (s.size() <= kValueColumn || !isxdigit(static_cast<unsigned char>(s[0])) || s[4] != ' ') continue;
        std::string name = s.substr(5, kValueColumn - 5);
        // Trims both ends. For a name of nothing but spaces the first erase empties it, and the
        // second then gets npos + 1, which is 0, so it does no harm; the empty name is dropped
        // below.
        name.erase(0, name.find_first_not_of(' '));
        name.erase(name.find_last_not_of(' ') + 1);
        // Moves past the leading hexadecimal digits of the value.
        size_t end = kValueColumn;
        while (end < s.size() && isxdigit(static_cast<unsigned char>(s[end]))) ++end;
        // At least two digits must be followed by a space or the end of the line. This drops text
        // that merely begins like a number: "Deflated" stops at the "l" after "Def".
        if (name.empty() || end - kValueColumn < 2 || (end < s.size() && s[end] != ' ')) continue;
        fields.push_back(name + "=" + s.substr(kValueColumn, end - kValueColumn));
    }
    return fields;
}

// Upper case, padded with zeros as zipdetails prints values: 12 in 16 digits is 000000000000000C.
// A value wider than digits is not cut.
std::string hexField(uint64_t v, int digits) {
    char buf[32];
    snprintf(buf, sizeof buf, "%0*llX", digits, static_cast<unsigned long long>(v));
    return buf;
}

}  // namespace

TEST(ZipRecords, ArchivesOfOtherToolsParseAsPythonReadsThem) {
    TempDir t;
    ASSERT_TRUE(t.ok());
    t.write("small.txt", "hello zip\n");
    std::string big;
    // Repetitive and long enough to be worth compressing, so that the compressed and uncompressed
    // sizes in the listing differ.
    for (int i = 0; i < 5000; ++i) big += "line " + std::to_string(i) + "\n";
    t.write("big.txt", big);
    runTool("mkdir -p '" + t.file("dir/sub") + "' && cp '" + t.file("small.txt") + "' '" + t.file("dir/sub/x.txt") +
            "'");
    const std::string cd = "cd '" + t.path() + "' && ";
    ASSERT_EQ(0, runTool(cd + "zip -qr info.zip small.txt big.txt dir").status);
    ASSERT_EQ(0, runTool(cd + "zip -q -fz z64.zip small.txt big.txt").status);
    ASSERT_EQ(0, runTool(cd + "7z a -tzip -bd seven.zip small.txt big.txt dir >/dev/null").status);
    ASSERT_EQ(0, runTool(cd + "7z a -tzip -bd -pPW -mem=AES256 aes.zip small.txt big.txt >/dev/null").status);
    // Covers what the other tools' archives may lack: a stored entry, a leap day with the latest
    // time of day that DOS format can hold, and a name outside ASCII, for which python sets the
    // UTF-8 flag.
    runPython("import zipfile\nz=zipfile.ZipFile('" + t.file("py.zip") +
              "','w')\nz.writestr('a/stored.bin',b'x'*100)\n"
              "z.writestr(zipfile.ZipInfo('deflated.txt',(2024,2,29,23,59,58)),b'abc'*999,zipfile.ZIP_DEFLATED)\n"
              "z.writestr('caf\\u00e9.txt',b'utf8 name')\nz.close()\n");
    for (const char* name : {"info.zip", "z64.zip", "seven.zip", "aes.zip", "py.zip"}) expectSameAsPython(t.file(name));
}

TEST(ZipRecords, Zip64FieldSuppliesOnlyTheMarkedValues) {
    // zip -fz marks only the uncompressed size in the central record and
    // carries it alone in the central zip64 field.
    TempDir t;
    t.write("a.txt", "hello\n");
    ASSERT_EQ(0, runTool("cd '" + t.path() + "' && zip -q -fz z.zip a.txt").status);
    MappedArchive a(t.read("z.zip"));
    ASSERT_TRUE(a.ok());
    RecordingLog log;
    ASSERT_TRUE(a.entry(0).ensureLocalFileInfo(log)) << log.all();
    const LVZ_DirectoryEntry2& d = a.entry(0).getInfo()->m_centralDir;
    // The field read from the record keeps its marker, while the 64-bit member beside it holds the
    // size taken from the zip64 field. Code that needs the size must use the 64-bit one.
    EXPECT_EQ(0xFFFFFFFFu, d.m_uncompressedSize32);
    EXPECT_EQ(6, d.m_uncompressedSize);
    // Not marked, so it comes from the record itself. A reader that took the values of the zip64
    // field by position, without regard to the markers, would go wrong here.
    EXPECT_EQ(6, d.m_compressedSize);
    EXPECT_EQ(0, d.m_localHeaderOffset);
    EXPECT_EQ(0xFFFFFFFFu, a.entry(0).getInfo()->m_localHeader.m_uncompressedSize32);
}

TEST(ZipRecords, PackedRecordsMatchZipdetailsFieldByField) {
    TempDir t;
    RecordingLog log;
    std::vector<LVZ_DirectoryEntry2> central;
    BuildEntry e;
    e.name = "n.txt";
    e.data = "packed by us";
    e.unicodePath = "n.txt";
    // Zip64 is forced, so a 12-byte entry gets every zip64 structure.
    const std::string zip = buildArchive({e}, true, log, &central);
    ASSERT_TRUE(t.write("ours.zip", zip));
    const std::vector<std::string> f = zipdetailsFields(t.file("ours.zip"));
    // Looks in the flat list of all records, so a match doesn't tell which record it came from.
    // Digits and letter case do part of that: "Total Entries" has 16 digits in the zip64 record
    // and 4 in the end record, and the directory offset is spelt "dir" in one and "Dir" in the
    // other. On failure the result names the missing field.
    auto has = [&](const std::string& field) {
        return std::find(f.begin(), f.end(), field) != f.end() ? testing::AssertionSuccess()
                                                               : testing::AssertionFailure() << field;
    };
    const LVZ_DirectoryEntry2& d = central[0];
    EXPECT_TRUE(has("LOCAL HEADER #1=04034B50"));
    // 2D is 45, which stands for version 4.5, the first with zip64.
    EXPECT_TRUE(has("Extract Zip Spec=2D"));
    EXPECT_TRUE(has("CRC=" + hexField(d.m_crc32, 8)));
    EXPECT_TRUE(has("Compressed Length=" + hexField(d.m_compressedSize, 8)));
    EXPECT_TRUE(has("Filename Length=0005"));
    // The local zip64 field of a forced write: 20 bytes, real sizes.
    EXPECT_TRUE(has("Length=0010"));
    // "packed by us" has 12 bytes and is stored, so both sizes are 12.
    EXPECT_TRUE(has("Uncompressed Size=" + hexField(12, 16)));
    EXPECT_TRUE(has("Compressed Size=" + hexField(12, 16)));
    EXPECT_TRUE(has("CENTRAL HEADER #1=02014B50"));
    EXPECT_TRUE(has("Local Header Offset=00000000"));
    EXPECT_TRUE(has("Ext File Attributes=00000020"));
    EXPECT_TRUE(has("ZIP64 END CENTRAL DIR=06064B50"));
    // 2C is 44: the 56-byte zip64 end record without its signature and this size field, 12 bytes
    // together.
    EXPECT_TRUE(has("Size of record=000000000000002C"));
    EXPECT_TRUE(has("Total Entries=0000000000000001"));
    EXPECT_TRUE(has("Offset to Central dir=" + hexField(uint64_t(zip.find("PK\x01\x02")), 16)));
    EXPECT_TRUE(has("Total no of Disks=00000001"));
    EXPECT_TRUE(has("END CENTRAL HEADER=06054B50"));
    // The all-ones values in the end record send a reader on to the zip64 record, which has the
    // real ones.
    EXPECT_TRUE(has("Total Entries=FFFF"));
    EXPECT_TRUE(has("Offset to Central Dir=FFFFFFFF"));
    // The Unicode Path field: version 1, CRC-32 of the stored name.
    EXPECT_TRUE(has("Version=01"));
    EXPECT_TRUE(has("NameCRC32=" + hexField(ZipCRC::getCRC(reinterpret_cast<const unsigned char*>("n.txt"), 5), 8)))
        << testing::PrintToString(f);

    // python3 finds the central directory through the locator and the zip64
    // record, and the whole archive tests clean in unzip.
    EXPECT_EQ("n.txt 12 packed by us\n",
              runPython("import zipfile\nz=zipfile.ZipFile('" + t.file("ours.zip") +
                        "')\ni=z.infolist()[0]\nprint(i.filename,i.file_size,z.read(i).decode())"));
    EXPECT_EQ(0, runTool("unzip -tq '" + t.file("ours.zip") + "' >/dev/null").status);
}

TEST(ZipRecords, Zip64RuleOfThePackers) {
    RecordingLog log;
    LVZ_FileHeader2 lh;
    lh.m_compressedSize = 10;
    // This is exactly the marker value, so it can't be written as a plain 32-bit size even though
    // it would fit.
    lh.m_uncompressedSize = 0xFFFFFFFF;
    DataBuffer fixed;
    lh.PackToDb(fixed);
    // PackToDb writes only the fixed part of the header; name and extra area are not in it.
    ASSERT_EQ(30u, fixed.getSize());
    EXPECT_EQ(0xFFFFFFFFu, lvzip::getLe32(fixed.getData2() + 18)) << "both sizes go to the zip64 field";
    EXPECT_EQ(0xFFFFFFFFu, lvzip::getLe32(fixed.getData2() + 22));
    EXPECT_TRUE(lh.needsZip64());
    // With both sizes small again only the force flag can ask for zip64.
    lh.m_uncompressedSize = 5;
    EXPECT_FALSE(lh.needsZip64());
    // A static member that acts on every packer in the process, so it must be set back before the
    // test goes on.
    ZipEntryBase::m_forceZip64 = true;
    EXPECT_TRUE(lh.needsZip64());
    ZipEntryBase::m_forceZip64 = false;

    LVZ_DirectoryEntry2 d;
    d.m_compressedSize = 10;
    d.m_uncompressedSize = 20;
    // One more than the largest 32-bit value; the two sizes stay small.
    d.m_localHeaderOffset = int64_t(1) << 32;
    uint32_t len = 0;
    ASSERT_TRUE(d.needsZip64(len, log));
    // 4 bytes of id and length plus one 8-byte value.
    EXPECT_EQ(12u, len) << "only the offset is carried";
    DataBuffer field;
    d.packZip64(field);
    // Id 0001, length 0008, then 2^32 with its lowest byte first.
    EXPECT_EQ(
        "01000800"
        "0000000001000000",
        toHex(dbString(field)));
    // With the offset replaced by 100 everything fits 32 bits. len still held 12 from the call
    // above, so this shows that it is reset.
    EXPECT_FALSE(d.rewriteNeedsZip64(100, len, log));
    EXPECT_EQ(0u, len);

    // End-record counts: 65535 and 65536 both read back as "see zip64".
    for (uint32_t count : {65535u, 65536u}) {
        // 65535 is itself the marker, and 65536 cut to 16 bits would read as an archive with no
        // entries; both must be written as FFFF.
        LVZ_EndOfDir2 end;
        end.m_numEntries = end.m_numEntriesThisDisk = count;
        DataBuffer b;
        end.PackToDb(b);
        EXPECT_EQ(0xFFFF, lvzip::getLe16(b.getData2() + 10));
    }
    // Key lengths other than 192 and 256 are written as strength 1.
    for (auto kv : std::map<int, int>{{100, 1}, {128, 1}, {192, 2}, {256, 3}}) {
        DataBuffer aes;
        lvzip::packWinZipAesExtra(kv.first, 8, aes);
        // Taken apart: id 9901, length 7, version 2, the letters "AE", the strength byte, then the
        // real method 8. A key length of 100 is not refused but gives strength 1, like 128.
        EXPECT_EQ("0199070002004145" + hexField(uint64_t(kv.second), 2) + "0800", toHex(dbString(aes)));
    }
}

TEST(ZipRecords, UnicodePathNamesTheEntryOnlyWhenItsCrcMatches) {
    RecordingLog log;
    BuildEntry right, stale;
    // Both entries have the same stored name, so any difference in the names read comes from the
    // Unicode Path field.
    right.name = stale.name = "caf\x82.txt";  // "café.txt" in code page 437
    right.unicodePath = "right-\xc3\xa9.txt";
    stale.unicodePath = "stale-\xc3\xa9.txt";
    // This field carries a CRC that doesn't belong to the stored name, as if the entry had been
    // renamed by a tool that left the field alone.
    stale.staleUnicodeCrc = true;
    MappedArchive a(buildArchive({right, stale}, false, log));
    ASSERT_TRUE(a.ok());
    EXPECT_EQ("right-\xc3\xa9.txt", a.name(0));
    EXPECT_EQ("caf\xc3\xa9.txt", a.name(1)) << "a stale field leaves the stored name";
}

TEST(ZipRecords, StoredNamesAreReadInTheirCodePage) {
    // A name without the UTF-8 flag that is not UTF-8: code page 437, as
    // lsar reads it, even where the OEM code page is UTF-8.
    TempDir t;
    RecordingLog log;
    BuildEntry oem, utf8flag;
    oem.name = "\x82t\x82 \x9c.txt";
    utf8flag.name = "\xc3\xa9t\xc3\xa9.txt";
    utf8flag.flags = lvzip::kFlagUtf8;
    const std::string zip = buildArchive({oem, utf8flag}, false, log);
    ASSERT_TRUE(t.write("cp437.zip", zip));
    MappedArchive a(zip);
    ASSERT_TRUE(a.ok());
    // Set before the first name is asked for. The byte 82 can't start a UTF-8 character, so
    // reading the name as UTF-8 would not give the expected text.
    a.zs().m_oemCodePage = 65001;
    // tail drops the heading line that lsar prints, which leaves the first entry on the first
    // line.
    const std::string lsar = toolOutput("lsar -e cp437 '" + t.file("cp437.zip") + "' | tail -n +2");
    EXPECT_EQ(lsar.substr(0, lsar.find('\n')), a.name(0));
    // The expected text is also spelt out, so the test doesn't rest on lsar alone: in code page
    // 437, 82 is "é" and 9C is "£".
    EXPECT_EQ("\xc3\xa9t\xc3\xa9 \xc2\xa3.txt", a.name(0));
    EXPECT_EQ("\xc3\xa9t\xc3\xa9.txt", a.name(1));
}

TEST(ZipRecords, CodePageOfAStoredNameIsGuessedFromItsBytes) {
    StringBuffer name;
    LogNull log;
    // All cases start from code page 850. Valid UTF-8 gives 65001, the byte 81 gives 858 and C9
    // gives 1252, while E9 and plain ASCII leave 850 as it was.
    const struct {
        const char* bytes;
        int codePage;
    } cases[] = {{"a\x81.txt", 858}, {"caf\xc3\xa9", 65001}, {"x\xc9y", 1252}, {"x\xe9y", 850}, {"plain", 850}};
    for (const auto& c : cases) {
        name.setString(c.bytes);
        EXPECT_EQ(c.codePage, ZipEntryInfo::checkFixPathCodePage(850, name, log)) << c.bytes;
    }
    // The byte 81, which moved 850 to 858 above, changes nothing when the starting page is 1252.
    name.setString("a\x81");
    EXPECT_EQ(1252, ZipEntryInfo::checkFixPathCodePage(1252, name, log)) << "other code pages stay";
}

namespace {

// A one-entry stored archive and the offsets of its parts, for mutation.
struct Fixture {
    std::string zip;
    // Set once by the constructor. Edits that change the length of zip before this point would
    // make it wrong.
    size_t central = 0;
    explicit Fixture(const BuildEntry& e, bool zip64 = false) {
        RecordingLog log;
        zip = buildArchive({e}, zip64, log);
        // With a single entry the first match is its central record.
        central = zip.find("PK\x01\x02");
    }
    // Low byte first and without a range check: the caller must pass an offset inside the archive.
    void put16(size_t at, uint16_t v) {
        zip[at] = char(v);
        zip[at + 1] = char(v >> 8);
    }
    // Two 16-bit halves, low half first, so 0x100000 is stored as 00 00 10 00.
    void put32(size_t at, uint32_t v) {
        put16(at, uint16_t(v));
        put16(at + 2, uint16_t(v >> 16));
    }
};

// loaded becomes true only if the archive opens and the entry's records load; the entry isn't
// touched if opening failed. The returned log covers only the loading, so a failed open gives an
// empty one.
std::string loadError(const std::string& zip, bool& loaded) {
    MappedArchive a(zip);
    RecordingLog log;
    loaded = a.ok() && a.entry(0).ensureLocalFileInfo(log);
    return log.all();
}

}  // namespace

TEST(ZipRecords, HostileRecordsFailWithALoggedReason) {
    BuildEntry aes;
    // One byte long, so the central record's extra area starts at 46 + 1, which the key strength
    // case counts on.
    aes.name = "x";
    aes.data = "secret";
    aes.encryption = ZipSystem::kEncryptWinZipAes;
    aes.password = "pw";
    // Offsets within the central record: compressed size 20, uncompressed size 24, name length 28,
    // extra length 30, comment length 32, local header offset 42. 0x7000 is 28672 and 0x100000 is
    // a megabyte, both far beyond this small archive. The strength byte follows the AES field's
    // id, length, version and vendor letters, 2 bytes each, hence + 8.
    const struct {
        const char* what;
        std::function<void(Fixture&)> mutate;
        const char* error;
    } cases[] = {
        {"name past the end", [](Fixture& f) { f.put16(f.central + 28, 0x7000); },
         "Failed to read central dir filename"},
        {"extra area past the end", [](Fixture& f) { f.put16(f.central + 30, 0x7000); },
         "Failed to get central dir extra fields"},
        {"comment past the end", [](Fixture& f) { f.put16(f.central + 32, 0x7000); },
         "Failed to get central dir comment"},
        {"AES key strength 7", [](Fixture& f) { f.zip[f.central + 46 + 1 + 8] = 7; },
         "Unsupported WinZip AES key strength."},
        {"size marked zip64 without the field", [](Fixture& f) { f.put32(f.central + 24, 0xFFFFFFFF); },
         "Zip64 extra field lacks a value its record marks."},
        {"local header offset past the end", [](Fixture& f) { f.put32(f.central + 42, 0x100000); },
         "Failed to access local file header"},
        {"compressed size past the end", [](Fixture& f) { f.put32(f.central + 20, 0x100000); },
         "Entry data runs past the end of the archive."},
        {"not a central record", [](Fixture& f) { f.zip[f.central + 1] = 'Q'; }, "Not a central directory record."},
    };
    for (const auto& c : cases) {
        // Built anew for each case, so exactly one thing is wrong at a time.
        Fixture f(aes);
        c.mutate(f);
        // Starts as true, so the false expected below must come from loadError.
        bool loaded = true;
        const std::string log = loadError(f.zip, loaded);
        EXPECT_FALSE(loaded) << c.what;
        EXPECT_NE(std::string::npos, log.find(c.error)) << c.what << "\n" << log;
    }
}

TEST(ZipRecords, OverrunningExtraFieldIsLoggedAndEndsThePass) {
    BuildEntry e;
    e.name = "x";
    e.unicodePath = "x";
    Fixture f(e);
    // The Unicode Path field claims more bytes than the area holds.
    f.put16(f.central + 46 + 1 + 2, 0x40);
    bool loaded = false;
    const std::string log = loadError(f.zip, loaded);
    // Such a field is not fatal: the entry still loads, and the message in the log is the only
    // sign of it.
    EXPECT_TRUE(loaded) << log;
    EXPECT_NE(std::string::npos, log.find("Extra field runs past the end of its area.")) << log;

    // A zip64 field too short for the marked values leaves them missing.
    BuildEntry big;
    big.name = "y";
    Fixture g(big);
    // Both sizes are marked, so the zip64 field would have to carry 16 bytes of values; the one
    // added below has 8.
    g.put32(g.central + 24, 0xFFFFFFFF);
    g.put32(g.central + 20, 0xFFFFFFFF);
    std::string zip = g.zip;
    // Put a 12-byte zip64 field (one value) in the extra area.
    std::string field("\x01\x00\x08\x00\x00\x00\x00\x00\x00\x00\x00\x00", 12);
    // Goes right after the 46 fixed bytes and the one-byte name.
    zip.insert(g.central + 46 + 1, field);
    // Built only for its put16 and put32; its own archive is replaced at once. The central offset
    // is taken over unchanged, as the insertion lies behind it.
    Fixture h(big);
    h.zip = zip;
    h.central = g.central;
    // This entry had no extra area, so the new length is just the 12 bytes of the field.
    h.put16(h.central + 30, 12);
    // The end record's directory size grows by the field.
    const size_t eocd = h.zip.rfind("PK\x05\x06");
    // The directory's size is at 12 in the end record. Its start hasn't moved, so the offset
    // stored there stays right. Without this step the archive would contradict itself and might
    // fail for a reason other than the one tested.
    h.put32(eocd + 12, lvzip::getLe32(reinterpret_cast<const unsigned char*>(h.zip.data()) + eocd + 12) + 12);
    const std::string log2 = loadError(h.zip, loaded);
    EXPECT_FALSE(loaded);
    EXPECT_NE(std::string::npos, log2.find("Zip64 extra field lacks a value its record marks.")) << log2;
}

TEST(ZipRecords, OwnEncryptionMarkIsReadOnlyAsTheWholeLocalArea) {
    // The values differ from each other and are set explicitly, so the round trip shows that each
    // lands in its own member.
    lvzip::LumvekEncryptionExtraData mark;
    mark.m_encryption = 2;
    mark.m_keyLength = 192;
    DataBuffer area;
    mark.PackToDb(area);
    lvzip::LumvekEncryptionExtraData read;
    EXPECT_TRUE(read.UnpackFromArea(area.getData2(), area.getSize()));
    EXPECT_EQ(2, read.m_encryption);
    EXPECT_EQ(192, read.m_keyLength);
    // Changes the first byte of the area, so the mark is no longer recognised.
    area.getData2()[0] ^= 1;
    EXPECT_FALSE(read.UnpackFromArea(area.getData2(), area.getSize()));
    // Flipped back, so that the next refusal can come only from the extra byte at the end.
    area.getData2()[0] ^= 1;
    area.appendChar(0);
    EXPECT_FALSE(read.UnpackFromArea(area.getData2(), area.getSize())) << "only as the whole area";
}

TEST(ZipRecords, RemovingAFieldKeepsTheOthers) {
    DataBuffer area, out;
    // The field to remove stands between two AES fields, so both the part before it and the part
    // after it have to survive, in their order.
    lvzip::packWinZipAesExtra(256, 8, area);
    lvzip::putLe16(area, lvzip::kExtraUnicodePath);
    // Length of the field's contents: one version byte, four CRC bytes and a one-letter name. The
    // contents are appended with an explicit length because they include zero bytes.
    lvzip::putLe16(area, 6);
    area.append("\x01\x00\x00\x00\x00z", 6);
    lvzip::packWinZipAesExtra(128, 0, area);
    ASSERT_TRUE(lvzip::removeExtraField(area.getData2(), area.getSize(), lvzip::kExtraUnicodePath, out));
    DataBuffer expected;
    lvzip::packWinZipAesExtra(256, 8, expected);
    lvzip::packWinZipAesExtra(128, 0, expected);
    EXPECT_EQ(toHex(dbString(expected)), toHex(dbString(out)));
}

TEST(ZipRecords, DataDescriptorsOfStreamedArchivesAgreeWithTheirCentralRecords) {
    // zip from a pipe writes the zip64 form, python3 to a pipe the 32-bit
    // one; both carry the signature.
    struct Case {
        const char* maker;
        std::string command;
    } cases[] = {
        {"zip", "printf 'hello descriptor\\n' | zip -q - - | cat > s.zip"},
        {"python3",
         "python3 -c \"import sys,zipfile\nwith zipfile.ZipFile(sys.stdout.buffer,'w',zipfile.ZIP_DEFLATED)"
         " as z: z.writestr('-','hello descriptor\\n')\" | cat > s.zip"},
    };
    for (const Case& c : cases) {
        TempDir t;
        // The commands end in "| cat", so the archive goes to a pipe. The writer can't go back to
        // fill in the local header and has to put CRC and sizes behind the data.
        ASSERT_EQ(0, runTool("cd '" + t.path() + "' && " + c.command).status) << c.maker;
        std::string bytes = toolOutput("cat '" + t.file("s.zip") + "'");
        // Computed by zlib and not taken from the archive, so it checks the descriptor
        // independently.
        const uint32_t crc = uint32_t(std::stoul(runPython("import zlib\nprint(zlib.crc32(b'hello descriptor\\n'))")));
        // Both are found while the intact archive is open and needed again after the block to
        // place and judge the damage.
        int64_t pos = 0;
        bool zip64 = false;
        {
            MappedArchive a(bytes);
            ASSERT_TRUE(a.ok()) << c.maker;
            RecordingLog log;
            // The same setting as in the damaged run below, so the missing message here can be
            // compared with its presence there.
            log.m_verboseLogging = true;
            ZipEntryMapped& e = a.entry(0);
            ASSERT_TRUE(e.ensureLocalFileInfo(log)) << log.all();
            const ZipEntryInfo& info = *e.getInfo();
            ASSERT_TRUE(info.m_localHeader.m_flags & lvzip::kFlagDataDescriptor) << c.maker;
            EXPECT_EQ(std::string::npos, log.all().find("Data descriptor")) << c.maker << log.all();
            // The descriptor begins directly behind the compressed data. The size must come from
            // the central record, as the local header doesn't have it.
            pos = info.m_dataOffset + info.m_centralDir.m_compressedSize;
            // The descriptor itself doesn't say how wide its sizes are; the marker in the local
            // header decides between the two forms.
            zip64 = info.m_localHeader.m_compressedSize32 == lvzip::kMax32;
            LVZ_DataDescriptor2 dd;
            const auto* p = reinterpret_cast<const unsigned char*>(bytes.data()) + pos;
            const unsigned n = dd.UnpackFromMemory(p, uint32_t(bytes.size() - size_t(pos)), zip64);
            // Signature and CRC take 4 bytes each, and the two sizes take 8 each in the zip64 form
            // or 4 each otherwise: 24 or 16.
            EXPECT_EQ(zip64 ? 24u : 16u, n) << c.maker;
            EXPECT_TRUE(dd.m_hasSignature);
            EXPECT_EQ(crc, dd.m_crc32) << c.maker;
            EXPECT_EQ(17, dd.m_uncompressedSize);
            EXPECT_TRUE(dd.agreesWith(info.m_centralDir)) << c.maker;
            // Confirms the length independently: with the wrong form, p + n would not point at the
            // next signature.
            EXPECT_EQ(0, memcmp(p + n, "PK\x01\x02", 4)) << "the central directory follows the descriptor";
        }
        // Makes sure that the two makers really produced the two different forms, or one would go
        // untested.
        EXPECT_EQ(std::string(c.maker) == "zip", zip64);
        // A damaged descriptor is reported; the central record's values stay.
        bytes[size_t(pos) + 4] ^= 0x55;
        // The changed byte is the first of the CRC, just behind the 4-byte signature, so the
        // descriptor is still recognised but disagrees.
        MappedArchive damaged(bytes);
        ASSERT_TRUE(damaged.ok());
        RecordingLog log;
        log.m_verboseLogging = true;
        ASSERT_TRUE(damaged.entry(0).ensureLocalFileInfo(log)) << log.all();
        EXPECT_NE(std::string::npos, log.all().find("Data descriptor disagrees")) << log.all();
        EXPECT_EQ(crc, damaged.entry(0).getInfo()->m_centralDir.m_crc32);
    }
}

TEST(ZipRecords, DataDescriptorWithoutSignatureOrCutShort) {
    // crc 0x11223344, compressed 5, uncompressed 7, then a stray byte.
    const unsigned char bare[] = {0x44, 0x33, 0x22, 0x11, 5, 0, 0, 0, 7, 0, 0, 0, 0xEE};
    LVZ_DataDescriptor2 dd;
    // Three 4-byte values and no signature; the stray byte is not counted.
    EXPECT_EQ(12u, dd.UnpackFromMemory(bare, sizeof bare, false));
    EXPECT_FALSE(dd.m_hasSignature);
    EXPECT_EQ(0x11223344u, dd.m_crc32);
    EXPECT_EQ(5, dd.m_compressedSize);
    EXPECT_EQ(7, dd.m_uncompressedSize);
    // One byte short of the 12 needed. The result 0 means that nothing was read.
    EXPECT_EQ(0u, dd.UnpackFromMemory(bare, 11, false));
    EXPECT_EQ(0u, dd.UnpackFromMemory(bare, sizeof bare, true)) << "the zip64 form needs 20 bytes";
    EXPECT_EQ(0u, dd.UnpackFromMemory(nullptr, 24, false));
    // A zip64 size past the signed range is refused, not read as negative.
    const unsigned char huge[] = {0x50, 0x4B, 7, 8, 1, 2, 3, 4, 0, 0, 0, 0, 0, 0, 0, 0x80, 1, 0, 0, 0, 0, 0, 0, 0};
    // All 24 bytes are there, so the length is not the reason for the refusal: the compressed size
    // is 2^63, one more than int64_t can hold.
    EXPECT_EQ(0u, dd.UnpackFromMemory(huge, sizeof huge, true));
}
