// The self-extractor's archive stream, written here and read back by an
// independent python reader (zlib, hashlib, cryptography), and archives the
// python writer makes (the legacy AES form, hostile names, a deflate bomb)
// read here. diff -r compares unpacked trees with their sources.
#include <gtest/gtest.h>

#include <elf.h>
#include <sys/stat.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "../support/RecordingLog.h"
#include "../support/ToolRunner.h"
#include "core/StringBuffer.h"
#include "core/XString.h"
#include "platform/OutputFile.h"
#include "platform/lvFileDataSource.h"
#include "platform/ProgressEvent.h"
#include "platform/ProgressMonitor.h"
#include "windows/sfx/SfxExtractor.h"
#include "windows/sfx/SimpleArchive.h"
#include "TestPaths.h"

namespace {

const std::string kTool = std::string("/usr/bin/python3 ") + LV_TEST_DATA_DIR + "/windows/sfx_archive.py";

bool sh(const std::string& cmd) { return runTool(cmd + " >/dev/null 2>&1").status == 0; }

std::string randomBytes(size_t n, unsigned seed) {
    std::mt19937 gen(seed);
    std::string s(n, '\0');
    for (char& c : s) c = static_cast<char>(gen());
    return s;
}

// Writes an archive with the given entries behind a few bytes of "program".
bool writeArchive(const std::string& path, const std::function<bool(SimpleArchive&, LogBase&)>& entries, LogBase& log,
                  const char* password = nullptr, int keyBits = 128) {
    std::unique_ptr<OutputFile> out(OutputFile::createFileUtf8(path.c_str(), log));
    if (!out) return false;
    // A program image that holds the first marker word alone, twice (made
    // at run time: the test program's own bytes must not hold it).
    unsigned char prefix[11] = {'M', 'Z'};
    for (int i = 0; i < 4; ++i)
        prefix[2 + i] = prefix[6 + i] = static_cast<unsigned char>(SimpleArchive::markerWord1() >> (8 * i));
    if (!out->writeBytesPM(reinterpret_cast<const char*>(prefix), sizeof prefix, nullptr, log)) return false;
    SimpleArchive archive;
    archive.setOutput(out.get());
    if (password) {
        StringBuffer pw;
        pw.append(password);
        archive.setEncryption(true, keyBits, pw);
    }
    StringBuffer config;
    config.append("<SfxConfig><ShowMain>0</ShowMain></SfxConfig>");
    return archive.writeMarker(log) && archive.writeHeader(log) && archive.writeArg("xmlConfig", config, log) &&
           archive.endArgs(log) && archive.writePasswordCheck(log) && entries(archive, log) && archive.writeEnd(log);
}

struct Extracted {
    bool ok = false;
    bool passwordRight = true;
    std::string config;
    std::vector<std::string> paths;
};

Extracted extractAll(const std::string& path, const std::string& dir, LogBase& log, const char* password = "") {
    Extracted r;
    _lvFileDataSource src;
    if (!src.openDataSourceFileUtf8(path.c_str(), log)) return r;
    SimpleArchive archive;
    archive.setSource(&src);
    StringBuffer why;
    if (!archive.findMarker(nullptr, log) || !archive.readHeader(why, log) || !archive.readArgs(log)) return r;
    StringBuffer config;
    archive.getArg("xmlConfig", config);
    r.config = config.getString();
    if (archive.isEncrypted()) {
        StringBuffer pw;
        pw.append(password);
        archive.setPassword(pw);
        DataBuffer cache;
        r.passwordRight = archive.checkPassword(cache, log);
        if (!r.passwordRight) return r;
    }
    XString target;
    target.setFromUtf8(dir.c_str());
    for (;;) {
        bool ended = false, wasDir = false, skipped = false;
        XString entry;
        if (!archive.extractSaToFile(ended, target, entry, wasDir, skipped, nullptr, log)) return r;
        if (ended) break;
        r.paths.push_back(entry.getUtf8());
    }
    r.ok = true;
    return r;
}

class SimpleArchiveTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.ok());
        ASSERT_TRUE(sh("mkdir -p " + dir.file("src/sub/deeper") + " " + dir.file("out") + " " + dir.file("py")));
        ASSERT_TRUE(dir.write("src/empty.txt", ""));
        std::string text;
        for (int i = 0; i < 20000; ++i) text += "line " + std::to_string(i) + " of a compressible file\n";
        ASSERT_TRUE(dir.write("src/sub/text.txt", text));
        ASSERT_TRUE(dir.write("src/random.bin", randomBytes(2000000, 1)));
        ASSERT_TRUE(dir.write("src/sub/deeper/PHOTO.JPG", text.substr(0, 5000)));
        ASSERT_TRUE(sh("touch -d '2021-03-04 05:06:07 UTC' " + dir.file("src/sub/text.txt")));
    }

    // The entries of the src tree, added from disk.
    static bool addTree(SimpleArchive& a, const std::string& root, LogBase& log) {
        const char* names[] = {"sub", "sub/deeper", "empty.txt", "sub/text.txt", "random.bin", "sub/deeper/PHOTO.JPG"};
        for (const char* name : names) {
            XString local;
            local.setFromUtf8((root + "/" + name).c_str());
            if (!a.appendFile(local, name, nullptr, log)) return false;
        }
        return a.appendDirectory("made/empty", log);
    }

    std::string pyDump(const std::string& archive, const std::string& password = "") {
        return toolOutput(kTool + " dump " + archive + " " + dir.file("py") + " " + password + " 2>&1");
    }

    TempDir dir;
    lvtest::RecordingLog log;
};

// Layout, chunking and the unpacked tree, seen by the python reader and by
// our own reader.
TEST_F(SimpleArchiveTest, PlainArchiveLayoutAndRoundTrip) {
    const std::string root = dir.file("src");
    const std::string archive = dir.file("a.exe");
    ASSERT_TRUE(writeArchive(
        archive, [&](SimpleArchive& a, LogBase& l) { return addTree(a, root, l); }, log))
        << log.all();
    const std::string dump = pyDump(archive);
    // Marker, version 1, not encrypted, key-size code 2, "xmlConfig".
    EXPECT_NE(dump.find("header 07d26cbf2159abaa0100000000020900786d6c436f6e666967"), std::string::npos) << dump;
    EXPECT_NE(dump.find("arg xmlConfig 45"), std::string::npos) << dump;
    EXPECT_NE(dump.find("entry 1 sub attrs=10"), std::string::npos) << dump;
    EXPECT_NE(dump.find("entry 2 empty.txt attrs=20 time="), std::string::npos) << dump;
    // Random data: the first 90,000-byte piece does not deflate well, so it
    // and everything after it is stored.
    EXPECT_NE(dump.find("entry 2 random.bin attrs=20 time="), std::string::npos) << dump;
    EXPECT_NE(dump.find("S90000 S1048576 S861424\n"), std::string::npos) << dump;
    // .JPG is never deflated: whole pieces from the start.
    EXPECT_NE(dump.find("sub/deeper/PHOTO.JPG attrs=20"), std::string::npos);
    EXPECT_NE(dump.find(" S5000\n"), std::string::npos) << dump;
    EXPECT_NE(dump.find("entry 1 made/empty attrs=10"), std::string::npos) << dump;
    EXPECT_NE(dump.find("end 0"), std::string::npos) << dump;
    EXPECT_TRUE(sh("diff -r " + root + " " + dir.file("py") + " -x made")) << dump;

    const Extracted got = extractAll(archive, dir.file("out"), log);
    ASSERT_TRUE(got.ok) << log.all();
    EXPECT_EQ(got.config, "<SfxConfig><ShowMain>0</ShowMain></SfxConfig>");
    EXPECT_EQ(got.paths.size(), 7u);
    EXPECT_TRUE(sh("diff -r " + root + " " + dir.file("out") + " -x made"));
    EXPECT_TRUE(sh("test -d " + dir.file("out/made/empty")));
    struct stat st {};
    ASSERT_EQ(stat(dir.file("out/sub/text.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mtime, 1614834367);
}

// Memory entries follow the same chunk rules: a compressible body deflates,
// an empty one is a lone zero header.
TEST_F(SimpleArchiveTest, MemoryEntries) {
    const std::string archive = dir.file("m.exe");
    const std::string body(400000, 'a');
    ASSERT_TRUE(writeArchive(
        archive,
        [&](SimpleArchive& a, LogBase& l) {
            return a.appendMemory("zero.dat", nullptr, 0, l) &&
                   a.appendMemoryEntry("a.txt", reinterpret_cast<const unsigned char*>(body.data()),
                                       static_cast<unsigned>(body.size()), SimpleArchive::fileTimeFromUnix(1600000000),
                                       0x21, nullptr, l);
        },
        log))
        << log.all();
    const std::string dump = pyDump(archive);
    EXPECT_NE(dump.find("entry 2 zero.dat attrs=20"), std::string::npos) << dump;
    // Four 90,000-byte pieces, then the rest, each deflated on its own.
    const size_t at = dump.find("entry 2 a.txt attrs=21 time=1600000000 D");
    ASSERT_NE(at, std::string::npos) << dump;
    const std::string line = dump.substr(at, dump.find('\n', at) - at);
    EXPECT_EQ(std::count(line.begin(), line.end(), 'D'), 5) << line;
    EXPECT_EQ(dir.read("py/a.txt"), body);
    EXPECT_EQ(dir.read("py/zero.dat"), "");
}

// The sealed form: python derives the keys with PBKDF2, checks every tag and
// deciphers; our reader refuses a wrong password before any entry.
TEST_F(SimpleArchiveTest, SealedEncryption) {
    const std::string root = dir.file("src");
    struct Case {
        int requested;
        int code;
    } cases[] = {{128, 2}, {192, 1}, {256, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.requested);
        const std::string archive = dir.file("e" + std::to_string(c.requested) + ".exe");
        ASSERT_TRUE(writeArchive(
            archive, [&](SimpleArchive& a, LogBase& l) { return addTree(a, root, l); }, log, "s3cr\xc3\xa9t",
            c.requested))
            << log.all();
        ASSERT_TRUE(sh("rm -rf " + dir.file("py") + " " + dir.file("out") + " && mkdir " + dir.file("out")));
        const std::string dump = pyDump(archive, "s3cr\xc3\xa9t");
        EXPECT_NE(dump.find("version 2 encrypted 1 code " + std::to_string(c.code)), std::string::npos) << dump;
        EXPECT_NE(dump.find("check 52"), std::string::npos) << dump;
        EXPECT_TRUE(sh("diff -r " + root + " " + dir.file("py") + " -x made")) << dump;
        EXPECT_NE(pyDump(archive, "wrong").find("wrong password"), std::string::npos);

        Extracted got = extractAll(archive, dir.file("out"), log, "s3cr\xc3\xa9t");
        ASSERT_TRUE(got.ok) << log.all();
        EXPECT_TRUE(sh("diff -r " + root + " " + dir.file("out") + " -x made"));

        ASSERT_TRUE(sh("rm -rf " + dir.file("out") + " && mkdir " + dir.file("out")));
        got = extractAll(archive, dir.file("out"), log, "s3cret");
        EXPECT_FALSE(got.passwordRight);
        EXPECT_TRUE(sh("test -z \"$(ls -A " + dir.file("out") + ")\""));
    }
    // Names are sealed too: nothing of them shows in the file.
    EXPECT_FALSE(sh("grep -q random.bin " + dir.file("e256.exe")));
}

// Archives of the legacy form (MD5 key, one fixed IV) still read.
TEST_F(SimpleArchiveTest, LegacyFormReads) {
    for (int bits : {128, 192, 256}) {
        SCOPED_TRACE(bits);
        const std::string archive = dir.file("legacy" + std::to_string(bits) + ".exe");
        ASSERT_TRUE(sh(kTool + " legacy " + archive + " pw" + std::to_string(bits) + " " + std::to_string(bits) +
                       " one.txt=hello d/two.txt=world"));
        const std::string out = dir.file("l" + std::to_string(bits));
        const Extracted got = extractAll(archive, out, log, ("pw" + std::to_string(bits)).c_str());
        ASSERT_TRUE(got.ok) << log.all();
        // The writer stores each text twice: deflated, then stored.
        EXPECT_EQ(dir.read("l" + std::to_string(bits) + "/one.txt"), "hellohello");
        EXPECT_EQ(dir.read("l" + std::to_string(bits) + "/d/two.txt"), "worldworld");
        EXPECT_FALSE(extractAll(archive, out, log, "nope").passwordRight);
    }
}

// Names that would land outside the directory are refused, and nothing is
// written anywhere for them.
TEST_F(SimpleArchiveTest, HostileNamesAreRefused) {
    const char* names[] = {
        "../evil.txt", "a/../../evil.txt", "/tmp/evil.txt", "C:/evil.txt", "C:evil.txt", "a\\..\\..\\evil.txt", "..",
        "ok/.."};
    for (const char* name : names) {
        SCOPED_TRACE(name);
        const std::string archive = dir.file("h.exe");
        ASSERT_TRUE(sh(kTool + " plain " + archive + " 'fine.txt=x' '" + std::string(name) + "=bad'"));
        ASSERT_TRUE(sh("rm -rf " + dir.file("deep") + " && mkdir -p " + dir.file("deep/x/out")));
        lvtest::RecordingLog l;
        const Extracted got = extractAll(archive, dir.file("deep/x/out"), l);
        EXPECT_FALSE(got.ok);
        EXPECT_TRUE(l.hasError("Entry name would leave the extraction directory.")) << l.all();
        EXPECT_EQ(runTool("find " + dir.file("deep") + " -type f").out, dir.file("deep/x/out/fine.txt") + "\n");
    }
    EXPECT_FALSE(SimpleArchive::isSafeEntryName("a\0b", 3));
    EXPECT_TRUE(SimpleArchive::isSafeEntryName("a/..b/c.", 8));
}

// Damaged archives fail with a logged reason and leave no partial file.
TEST_F(SimpleArchiveTest, DamagedArchivesFailCleanly) {
    const std::string body = randomBytes(2000000, 7);
    const auto one = [&](SimpleArchive& a, LogBase& l) {
        return a.appendMemory("f.bin", reinterpret_cast<const unsigned char*>(body.data()),
                              static_cast<unsigned>(body.size()), l);
    };
    const std::string sealed = dir.file("s.exe");
    ASSERT_TRUE(writeArchive(sealed, one, log, "pw", 256)) << log.all();
    const std::string bytes = dir.read("s.exe");
    // Three stored chunks of 90,000, 1,048,576 and 861,424 bytes, each
    // sealed: IV, padded ciphertext, tag. Then the zero header and the end.
    const size_t third = bytes.size() - 5 - 4 - (861440 + 48) - 4;
    const size_t second = third - (1048592 + 48) - 4;
    const size_t first = second - (90016 + 48) - 4;
    ASSERT_EQ(static_cast<unsigned char>(bytes[third + 3]), 0x80u);
    struct Case {
        const char* what;
        std::string bytes;
        const char* error;
    } cases[] = {
        {"flipped bit", bytes.substr(0, first + 100) + char(bytes[first + 100] ^ 1) + bytes.substr(first + 101),
         "authentication check"},
        {"chunks swapped",
         bytes.substr(0, second) + bytes.substr(third, bytes.size() - 9 - third) +
             bytes.substr(second, third - second) + bytes.substr(bytes.size() - 9),
         "authentication check"},
        {"stored bit cleared", bytes.substr(0, third + 3) + '\0' + bytes.substr(third + 4), "authentication check"},
        {"truncated", bytes.substr(0, bytes.size() - 500000), "Failed to read compressed data."},
        {"cut in a header", bytes.substr(0, first + 2), "Failed to read compressed size."},
        {"no end record", bytes.substr(0, bytes.size() - 5), "Failed to find file marker"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(dir.write("bad.exe", c.bytes));
        ASSERT_TRUE(sh("rm -rf " + dir.file("out") + " && mkdir " + dir.file("out")));
        lvtest::RecordingLog l;
        EXPECT_FALSE(extractAll(dir.file("bad.exe"), dir.file("out"), l, "pw").ok);
        EXPECT_TRUE(l.hasError(c.error)) << l.all();
        if (std::string(c.what) != "no end record") {
            EXPECT_TRUE(sh("test ! -e " + dir.file("out/f.bin")));
        }
    }

    // A chunk header asking for more than any chunk may hold.
    ASSERT_TRUE(sh(kTool + " plain " + dir.file("p.exe") + " f.txt=abc"));
    std::string plain = dir.read("p.exe");
    const size_t h = plain.find("abc") - 4;
    plain[h] = '\xff';
    plain[h + 1] = '\xff';
    plain[h + 2] = '\x7f';
    ASSERT_TRUE(dir.write("big.exe", plain));
    lvtest::RecordingLog l;
    EXPECT_FALSE(extractAll(dir.file("big.exe"), dir.file("out"), l).ok);
    EXPECT_TRUE(l.hasError("Too much data.")) << l.all();

    // A chunk that inflates far beyond 1 MiB is stopped at the cap.
    ASSERT_TRUE(sh(kTool + " bomb " + dir.file("bomb.exe") + " z.bin 200000000"));
    lvtest::RecordingLog b;
    EXPECT_FALSE(extractAll(dir.file("bomb.exe"), dir.file("out"), b).ok);
    EXPECT_TRUE(b.hasError("Inflated chunk is larger")) << b.all();
    EXPECT_TRUE(sh("test ! -e " + dir.file("out/z.bin")));
}

// Writer errors: an encrypted archive needs a password; a name too long for
// its length field is refused.
TEST_F(SimpleArchiveTest, WriterRefusals) {
    lvtest::RecordingLog l;
    EXPECT_FALSE(writeArchive(
        dir.file("x.exe"), [](SimpleArchive&, LogBase&) { return true; }, l, ""));
    EXPECT_TRUE(l.hasError("Need password to write encrypted EXE")) << l.all();
    const std::string longName(70000, 'n');
    lvtest::RecordingLog l2;
    EXPECT_FALSE(writeArchive(
        dir.file("y.exe"), [&](SimpleArchive& a, LogBase& lg) { return a.appendDirectory(longName.c_str(), lg); }, l2));
    EXPECT_TRUE(l2.hasError("Entry name is too long.")) << l2.all();
}

class InfoSink : public ProgressEvent {
public:
    void pevProgressInfo(const char* name, const char* value) override {
        info += std::string(name) + "=" + value + "\n";
    }
    std::string info;
};

// The whole extraction of an executable: behind a program image, with a
// password, its events, and its refusals.
TEST_F(SimpleArchiveTest, ExtractExe) {
    const std::string root = dir.file("src");
    ASSERT_TRUE(writeArchive(
        dir.file("e.exe"), [&](SimpleArchive& a, LogBase& l) { return addTree(a, root, l); }, log, "pw", 128))
        << log.all();
    XString exe, target;
    exe.setFromUtf8(dir.file("e.exe").c_str());
    target.setFromUtf8(dir.file("out").c_str());
    StringBuffer password;
    password.append("pw");
    InfoSink sink;
    ProgressMonitorPtr monitor(&sink, 0, 100, 0);
    ASSERT_TRUE(SfxExtractor::extractExe(exe, target, password, monitor.getPm(), log)) << log.all();
    EXPECT_TRUE(sh("diff -r " + root + " " + dir.file("out") + " -x made"));
    EXPECT_EQ(sink.info.rfind("unzipBegin=unzipBegin\n", 0), 0u) << sink.info;
    EXPECT_NE(sink.info.find("extractExe.DirCreated=" + dir.file("out/sub/deeper") + "\n"), std::string::npos);
    EXPECT_NE(sink.info.find("extractExe.Extracted=" + dir.file("out/random.bin") + "\n"), std::string::npos);
    EXPECT_NE(sink.info.find("unzipEnd=unzipEnd\n"), std::string::npos);

    password.clear();
    password.append("PW");
    lvtest::RecordingLog wrong;
    EXPECT_FALSE(SfxExtractor::extractExe(exe, target, password, nullptr, wrong));
    EXPECT_TRUE(wrong.hasError("Decryption password is incorrect.")) << wrong.all();

    ASSERT_TRUE(dir.write("plain.exe", "MZ this program carries no archive"));
    exe.setFromUtf8(dir.file("plain.exe").c_str());
    lvtest::RecordingLog none;
    EXPECT_FALSE(SfxExtractor::extractExe(exe, target, password, nullptr, none));
    EXPECT_TRUE(none.hasError("Failed to find marker in exe.")) << none.all();

    ASSERT_TRUE(sh(kTool + " plain " + dir.file("h.exe") + " ok.txt=1 ../up.txt=2"));
    exe.setFromUtf8(dir.file("h.exe").c_str());
    lvtest::RecordingLog hostile;
    EXPECT_FALSE(SfxExtractor::extractExe(exe, target, password, nullptr, hostile));
    EXPECT_EQ(hostile.valueOf("failed_at"), "(none)");
    EXPECT_TRUE(hostile.hasError("exe extract failed.")) << hostile.all();
    EXPECT_EQ(dir.read("out/ok.txt"), "1");
    EXPECT_TRUE(sh("test ! -e " + dir.file("up.txt")));
}

// The parts of an ELF file that a loader maps (its PT_LOAD segments), for
// either word size; the debug sections stay out.
template <typename Ehdr, typename Phdr>
std::vector<std::string> loadedSegments(const std::string& file) {
    std::vector<std::string> parts;
    if (file.size() < sizeof(Ehdr)) return parts;
    Ehdr eh;
    std::memcpy(&eh, file.data(), sizeof eh);
    for (unsigned i = 0; i < eh.e_phnum; ++i) {
        const uint64_t at = uint64_t(eh.e_phoff) + uint64_t(i) * eh.e_phentsize;
        if (at + sizeof(Phdr) > file.size()) break;
        Phdr ph;
        std::memcpy(&ph, file.data() + at, sizeof ph);
        if (ph.p_type == PT_LOAD && uint64_t(ph.p_offset) + ph.p_filesz <= file.size())
            parts.push_back(file.substr(ph.p_offset, ph.p_filesz));
    }
    return parts;
}

// Neither marker word occurs in what a program holding the reader and
// writer loads, so a self-extractor never finds a false start in its own
// code or data (debug information, which no released program carries,
// holds addresses that may spell anything).
TEST(SimpleArchiveMarker, NotInTheProgramImage) {
    std::string image;
    {
        std::ifstream f("/proc/self/exe", std::ios::binary | std::ios::ate);
        image.resize(static_cast<size_t>(f.tellg()));
        f.seekg(0);
        f.read(&image[0], static_cast<std::streamsize>(image.size()));
    }
    ASSERT_GT(image.size(), 100000u);
    ASSERT_EQ(image.compare(0, 4, ELFMAG), 0);
    const std::vector<std::string> loaded = image[EI_CLASS] == ELFCLASS64
                                                ? loadedSegments<Elf64_Ehdr, Elf64_Phdr>(image)
                                                : loadedSegments<Elf32_Ehdr, Elf32_Phdr>(image);
    size_t total = 0;
    for (const std::string& part : loaded) total += part.size();
    ASSERT_GT(total, 100000u);
    for (uint32_t word : {SimpleArchive::markerWord1(), SimpleArchive::markerWord2()}) {
        const char bytes[4] = {char(word), char(word >> 8), char(word >> 16), char(word >> 24)};
        for (const std::string& part : loaded)
            EXPECT_EQ(part.find(std::string(bytes, 4)), std::string::npos) << std::hex << word;
    }
    // Compared as text: a constant here would put the word into the image.
    EXPECT_EQ(std::stoul("bf6cd207", nullptr, 16), SimpleArchive::markerWord1());
    EXPECT_EQ(std::stoul("aaab5921", nullptr, 16), SimpleArchive::markerWord2());
}

}  // namespace
