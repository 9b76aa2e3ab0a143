// The tar component against GNU tar, python3 tarfile, gzip, bzip2,
// ncompress, dpkg-deb and ar, and hostile archives.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <string>

#include "../support/ToolRunner.h"
#include "compress/ClsTar.h"
#include "compress/TarHeader.h"
#include "compress/TarReader.h"
#include "core/DataBuffer.h"
#include "core/StringBuffer.h"
#include "core/XString.h"
#include "core/LogBase.h"
#include "platform/ProgressEvent.h"
#include "platform/lvIoParams.h"

namespace {

// Owns one ClsTar for the length of a scope: createNewCls makes it and deleteSelf releases it,
// also when an ASSERT leaves the test early. Do not copy a Tar, since both copies would hold the
// same pointer and each destructor would release it.
struct Tar {
    Tar() : t(ClsTar::createNewCls()) {}
    ~Tar() { t->deleteSelf(); }
    ClsTar* operator->() { return t; }
    std::string log() {
        XString s;
        t->get_LastErrorText(s);
        return s.getUtf8();
    }
    ClsTar* t;
};

// Calls any text setter through a member pointer. The setters take a non-const XString&, which
// cannot bind to a temporary, so the value needs a named variable first.
void setText(ClsTar* t, void (ClsTar::*put)(XString&), const std::string& v) {
    XString x(v.c_str());
    (t->*put)(x);
}

// Uses lstat so that a symbolic link counts as present even if its target is missing. The
// hostile-archive test depends on this: stat would report a dangling link as absent and hide that
// it had been created.
bool exists(const std::string& p) {
    struct stat st;
    return lstat(p.c_str(), &st) == 0;
}

// A tree with a long path, an odd-sized file, an empty file and a
// directory, built by the shell.
void makeTree(const TempDir& d, std::string& longRel) {
    // The path is 139 bytes long (4 + 60 + 1 + 74), more than the 100-byte name field of a tar
    // header. Its last slash leaves 74 bytes after it, so ustar can still split it into prefix and
    // name.
    longRel = "src/" + std::string(60, 'a') + "/" + std::string(70, 'b') + ".txt";
    runTool("mkdir -p '" + d.file("src/" + std::string(60, 'a')) + "' '" + d.file("src/emptydir") + "'");
    d.write(longRel, "long path content\n");
    // One byte more than a 512-byte block, so the entry needs a second data block that is nearly
    // all padding.
    d.write("src/odd.bin", std::string(513, 'x'));
    d.write("src/empty.txt", "");
    d.write("src/run.sh", "#!/bin/sh\necho hi\n");
}

TEST(TarWrite, EachFormatIsReadByGnuTar) {
    for (const char* format : {"gnu", "ustar", "pax"}) {
        SCOPED_TRACE(format);
        TempDir d;
        std::string longRel;
        makeTree(d, longRel);
        Tar tar;
        setText(tar.t, &ClsTar::put_WriteFormat, format);
        XString root(d.file("src").c_str());
        XString prefix("top");
        // The prefix takes the place of the root's own name: src/odd.bin is stored as top/odd.bin.
        // That is why the checks below drop the first four characters, "src/", from longRel.
        ASSERT_TRUE(tar->AddDirRoot2(prefix, root)) << tar.log();
        XString out(d.file("a.tar").c_str());
        ASSERT_TRUE(tar->WriteTar(out, nullptr)) << tar.log();

        const ToolResult list = runTool("tar -tf '" + d.file("a.tar") + "' 2>&1");
        EXPECT_EQ(list.status, 0) << list.out;
        EXPECT_NE(list.out.find("top/" + longRel.substr(4)), std::string::npos) << list.out;
        EXPECT_NE(list.out.find("top/emptydir/"), std::string::npos) << list.out;
        // Unpacks into a separate directory, so the files read back come from the archive and not
        // from the source tree.
        runTool("mkdir '" + d.file("x") + "' && tar -xf '" + d.file("a.tar") + "' -C '" + d.file("x") + "'");
        EXPECT_EQ(d.read("x/top/" + longRel.substr(4)), "long path content\n");
        EXPECT_EQ(d.read("x/top/odd.bin"), std::string(513, 'x'));
        EXPECT_TRUE(exists(d.file("x/top/empty.txt")));
        // Scripts get the script mode.
        EXPECT_NE(toolOutput("tar -tvf '" + d.file("a.tar") + "' top/run.sh").find("rwxr-xr-x"), std::string::npos);
    }
}

TEST(TarWrite, LongNameEntriesAndUstarLimit) {
    TempDir d;
    d.write("f", "data");
    // 120 bytes in total, too long for the name field alone, but the slash allows a ustar split
    // into 60 and 59.
    const std::string name120 = std::string(60, 'p') + "/" + std::string(59, 'q');
    struct Case {
        const char* format;
        const char* pythonType;  // the type python3 sees for the first member
    };
    for (const Case& c : {Case{"gnu", "GNU"}, Case{"ustar", "USTAR"}, Case{"pax", "PAX"}}) {
        SCOPED_TRACE(c.format);
        Tar tar;
        setText(tar.t, &ClsTar::put_WriteFormat, c.format);
        XString f(d.file("f").c_str()), in(name120.c_str());
        tar->AddFile2(f, in);
        XString out(d.file(std::string(c.format) + ".tar").c_str());
        ASSERT_TRUE(tar->WriteTar(out, nullptr)) << tar.log();
        // Python folds GNU long-name records and pax headers into the member they describe, so in
        // each format exactly one member with the full name and a size of 4 must appear.
        const std::string py = runPython("import tarfile\nt=tarfile.open('" + d.file(std::string(c.format) + ".tar") +
                                         "')\nm=t.getmembers()\nprint(len(m), m[0].name, m[0].size)\n");
        EXPECT_EQ(py, "1 " + name120 + " 4\n");
    }
    // ustar cannot split a 200-byte path whose only "/" leaves more than 100 bytes after it.
    Tar tar;
    setText(tar.t, &ClsTar::put_WriteFormat, "ustar");
    XString f(d.file("f").c_str()), in((std::string(50, 'a') + "/" + std::string(149, 'b')).c_str());
    tar->AddFile2(f, in);
    XString out(d.file("bad.tar").c_str());
    EXPECT_FALSE(tar->WriteTar(out, nullptr));
    EXPECT_NE(tar.log().find("Max lengths for ustar format"), std::string::npos);
}

TEST(TarWrite, FileThatChangesSizeFailsTheWrite) {
    // /proc files report size 0 yet have content: the header would lie.
    TempDir d;
    Tar tar;
    XString f("/proc/self/status"), in("status");
    tar->AddFile2(f, in);
    XString out(d.file("p.tar").c_str());
    // The write has to fail as a whole, because an entry with more data than its header announces
    // would shift every header after it.
    EXPECT_FALSE(tar->WriteTar(out, nullptr));
    EXPECT_NE(tar.log().find("grew while being archived"), std::string::npos) << tar.log();
}

TEST(TarWrite, CompressedArchivesAndDeb) {
    TempDir d;
    std::string longRel;
    makeTree(d, longRel);
    Tar tar;
    XString root(d.file("src").c_str());
    // Without a prefix the entries are relative to src itself, so longRel is again looked up
    // without its first four characters.
    ASSERT_TRUE(tar->AddDirRoot(root));
    XString gz(d.file("a.tar.gz").c_str()), bz(d.file("a.tar.bz2").c_str());
    ASSERT_TRUE(tar->WriteTarGz(gz, nullptr)) << tar.log();
    ASSERT_TRUE(tar->WriteTarBz2(bz, nullptr)) << tar.log();
    // The compressors' own test mode checks the stream and its checksums, apart from whether the
    // tar inside is sound; the listings below cover that.
    EXPECT_EQ(runTool("gzip -t '" + d.file("a.tar.gz") + "'").status, 0);
    EXPECT_EQ(runTool("bzip2 -t '" + d.file("a.tar.bz2") + "'").status, 0);
    EXPECT_NE(toolOutput("tar -tzf '" + d.file("a.tar.gz") + "'").find(longRel.substr(4)), std::string::npos);
    EXPECT_NE(toolOutput("tar -tjf '" + d.file("a.tar.bz2") + "'").find("odd.bin"), std::string::npos);

    // A Debian package from two prepared archives.
    runTool(
        "cd '" + d.path() +
        "' && mkdir -p c && printf 'Package: lvtest\\nVersion: 1.0\\nArchitecture: all\\n"
        "Maintainer: t <t@example.com>\\nDescription: test\\n' > c/control && tar czf control.tar.gz -C c ./control");
    XString control(d.file("control.tar.gz").c_str()), deb(d.file("t.deb").c_str());
    // The tar.gz written above serves as the package's data archive, so this step depends on
    // WriteTarGz having succeeded.
    ASSERT_TRUE(tar->CreateDeb(control, gz, deb)) << tar.log();
    // The order matters as well as the names: dpkg expects debian-binary first, then control, then
    // data. The input was called a.tar.gz, so the member names do not come from the file names.
    EXPECT_EQ(toolOutput("ar t '" + d.file("t.deb") + "'"), "debian-binary\ncontrol.tar.gz\ndata.tar.gz\n");
    const ToolResult info = runTool("dpkg-deb --info '" + d.file("t.deb") + "' 2>&1");
    EXPECT_EQ(info.status, 0) << info.out;
    EXPECT_NE(info.out.find("Package: lvtest"), std::string::npos) << info.out;
    EXPECT_NE(toolOutput("dpkg-deb -c '" + d.file("t.deb") + "'").find("odd.bin"), std::string::npos);
}

TEST(TarRead, ArchivesOfGnuTarAndPython) {
    TempDir d;
    std::string longRel;
    makeTree(d, longRel);
    // A name past 255 bytes and a base-256 uid come from python3.
    const std::string deep = std::string(120, 'd') + "/" + std::string(150, 'e');
    struct Case {
        std::string make;
        const char* method;  // which reader
    };
    const std::string src = "-C '" + d.path() + "' src";
    // The letter A after a space stands for the archive path, which the loop below fills in. The
    // method selects the matching Untar call.
    const Case cases[] = {
        {"tar --format=gnu -cf A " + src, "tar"},  {"tar --format=ustar -cf A " + src, "tar"},
        {"tar --format=pax -cf A " + src, "tar"},  {"tar --format=pax -czf A " + src, "gz"},
        {"tar --format=gnu -cjf A " + src, "bz2"}, {"tar --format=gnu -cf - " + src + " | compress -c > A", "Z"},
    };
    // Writes py-gnu.tar and py-pax.tar with one 1500-byte member each. The uid 3000000 exceeds
    // 2097151, the most that seven octal digits hold, so it cannot be stored as a plain octal
    // field. The fixed mtime is what the stat check at the end compares.
    runPython(
        "import tarfile,io\nfor fmt,name in ((tarfile.GNU_FORMAT,'gnu'),(tarfile.PAX_FORMAT,'pax')):\n"
        " t=tarfile.open('" +
        d.file("py-") +
        "'+name+'.tar','w',format=fmt)\n"
        " i=tarfile.TarInfo('" +
        deep +
        "'); data=b'deep\\n'*300; i.size=len(data); i.uid=3000000; i.mtime=1700000000\n"
        " t.addfile(i,io.BytesIO(data)); t.close()\n");
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.make);
        const std::string archive = d.file("arch" + std::to_string(n++));
        std::string cmd = c.make;
        // Replaces each " A" with the quoted path until none is left. The loop ends only because
        // the path itself contains no space followed by a capital A.
        for (size_t at; (at = cmd.find(" A")) != std::string::npos;) cmd.replace(at, 2, " '" + archive + "'");
        ASSERT_EQ(runTool(cmd).status, 0);
        Tar tar;
        const std::string out = archive + ".out";
        setText(tar.t, &ClsTar::put_UntarFromDir, out);
        XString path(archive.c_str());
        bool ok;
        // Untar returns a count of entries, or -1 on failure, so it needs the comparison; the
        // other three return a bool.
        if (strcmp(c.method, "tar") == 0)
            ok = tar->Untar(path, nullptr) > 0;
        else if (strcmp(c.method, "gz") == 0)
            ok = tar->UntarGz(path, nullptr);
        else if (strcmp(c.method, "bz2") == 0)
            ok = tar->UntarBz2(path, nullptr);
        else
            ok = tar->UntarZ(path, nullptr);
        ASSERT_TRUE(ok) << tar.log();
        // d.read takes a path relative to the temporary directory, so the directory and the slash
        // after it are removed from archive first.
        EXPECT_EQ(d.read(archive.substr(d.path().size() + 1) + ".out/" + longRel), "long path content\n");
        EXPECT_EQ(d.read(archive.substr(d.path().size() + 1) + ".out/src/odd.bin"), std::string(513, 'x'));
        EXPECT_TRUE(exists(out + "/src/emptydir"));
    }
    for (const char* name : {"py-gnu.tar", "py-pax.tar"}) {
        SCOPED_TRACE(name);
        Tar tar;
        setText(tar.t, &ClsTar::put_UntarFromDir, d.file(std::string(name) + ".out"));
        XString path(d.file(name).c_str());
        EXPECT_EQ(tar->Untar(path, nullptr), 1) << tar.log();
        std::string expect;
        for (int i = 0; i < 300; ++i) expect += "deep\n";
        EXPECT_EQ(d.read(std::string(name) + ".out/" + deep), expect);
        // GNU stat reads the time: the path is longer than some C
        // libraries' stat takes.
        EXPECT_EQ(toolOutput("stat -c %Y '" + d.file(std::string(name) + ".out/" + deep) + "'"), "1700000000\n");
    }
}

// Hostile archives made by python3: each must fail or skip cleanly and
// leave nothing outside the target directory.
TEST(TarRead, HostileArchivesStayInside) {
    TempDir d;
    // The member helper gives links a size of zero and no data. The make helper adds ok.txt after
    // the hostile member, so the test can tell an entry that was skipped from an extraction that
    // stopped there.
    const std::string py =
        "import tarfile,io,sys\n"
        "def member(t,name,data=b'x',kind=tarfile.REGTYPE,link=''):\n"
        " i=tarfile.TarInfo(name); i.type=kind; i.linkname=link; i.size=len(data) if kind==tarfile.REGTYPE else 0\n"
        " t.addfile(i,io.BytesIO(data) if kind==tarfile.REGTYPE else None)\n"
        "def make(path,fn):\n"
        " t=tarfile.open(path,'w',format=tarfile.GNU_FORMAT); fn(t); member(t,'ok.txt',b'fine'); t.close()\n"
        "D='" +
        d.path() +
        "/'\n"
        "make(D+'dotdot.tar',lambda t:member(t,'a/../../escape.txt'))\n"
        "make(D+'symlink.tar',lambda t:member(t,'link',kind=tarfile.SYMTYPE,link='../../escape.txt'))\n"
        "make(D+'abslink.tar',lambda t:member(t,'hard',kind=tarfile.LNKTYPE,link='/etc/passwd'))\n";
    runPython(py);
    for (const char* name : {"dotdot.tar", "symlink.tar", "abslink.tar"}) {
        SCOPED_TRACE(name);
        // The target lies two levels down so that an escape would still land inside the temporary
        // directory. From deep/NAME.out, a/../../escape.txt leads to deep/escape.txt, and the link
        // target ../../escape.txt leads to escape.txt at the top; both places are checked below.
        const std::string out = d.file(std::string("deep/") + name + ".out");
        Tar tar;
        setText(tar.t, &ClsTar::put_UntarFromDir, out);
        XString path(d.file(name).c_str());
        // The refused entry is skipped and logged; the sound one is extracted.
        EXPECT_EQ(tar->Untar(path, nullptr), 1);
        EXPECT_NE(tar.log().find("Refused"), std::string::npos) << tar.log();
        EXPECT_EQ(d.read(std::string("deep/") + name + ".out/ok.txt"), "fine");
        EXPECT_FALSE(exists(d.file("escape.txt")));
        EXPECT_FALSE(exists(d.file("deep/escape.txt")));
        EXPECT_FALSE(exists(out + "/hard"));
        EXPECT_FALSE(exists(out + "/link"));
    }

    // Absolute names land inside the target unless the caller allows them.
    runPython("import tarfile,io\nt=tarfile.open('" + d.file("abs.tar") + "','w')\ni=tarfile.TarInfo('" +
              d.file("outside.txt") + "'); i.size=2; t.addfile(i,io.BytesIO(b'hi')); t.close()\n");
    {
        Tar tar;
        setText(tar.t, &ClsTar::put_UntarFromDir, d.file("absout"));
        XString path(d.file("abs.tar").c_str());
        // An absolute name is not refused like the entries above: it counts as one extracted file.
        EXPECT_EQ(tar->Untar(path, nullptr), 1) << tar.log();
        EXPECT_FALSE(exists(d.file("outside.txt")));
        // The whole absolute path is rebuilt below the target, so /tmp/x/outside.txt becomes
        // absout/tmp/x/outside.txt.
        EXPECT_EQ(d.read("absout" + d.file("outside.txt")), "hi");
    }

    // Damaged archives fail cleanly.
    const std::string good = [&] {
        // 700 bytes fill two blocks, so the archive is a 512-byte header, 1024 bytes of data and
        // padding, and then the zero blocks. The cuts in the table below rely on this layout.
        d.write("g.txt", std::string(700, 'g'));
        runTool("tar --format=gnu -cf '" + d.file("good.tar") + "' -C '" + d.path() + "' g.txt");
        return d.read("good.tar");
    }();
    ASSERT_EQ(good.size() % 512, 0u);
    std::string badSum = good;
    badSum[0] ^= 1;  // the name changes, the stored checksum does not
    // Builds a GNU long-name record by hand, with each field at its fixed offset in the header
    // block: name 0, mode 100, size 124, checksum 148, type 156, magic 257.
    std::string hugeLong(512, '\0');
    memcpy(&hugeLong[0], "././@LongLink", 13);
    memcpy(&hugeLong[100], "0000644", 7);
    // Octal 77777777 is 16777215, yet only 1024 bytes follow. The reader has to reject the size
    // itself rather than try to collect that much.
    memcpy(&hugeLong[124], "00077777777", 11);  // 16 MiB of "name"
    hugeLong[156] = 'L';
    // Copies eight bytes: "ustar", two spaces and the terminating zero, which together are the GNU
    // magic and version.
    memcpy(&hugeLong[257], "ustar  ", 8);
    // Comes after all other fields because the checksum covers them. The six octal digits and the
    // zero from snprintf fill bytes 148 to 154, and the space that completes the field goes in at
    // 155.
    snprintf(&hugeLong[148], 8, "%06o", TarHeader::computeChecksum(reinterpret_cast<unsigned char*>(&hugeLong[0])));
    hugeLong[155] = ' ';
    hugeLong += std::string(1024, 'n');
    struct Case {
        const char* name;
        std::string bytes;
        const char* message;
    };
    // The first cut keeps only 100 of the 700 data bytes. The second keeps the entry complete,
    // 1536 bytes, and drops just the closing zero blocks, which must still count as an error.
    const Case damaged[] = {
        {"truncated data", good.substr(0, 512 + 100), "Unexpected end of archive file."},
        {"no end blocks", good.substr(0, 512 + 1024), "no end-of-archive block"},
        {"bad checksum", badSum, "checksum mismatch"},
        {"huge long-name record", hugeLong, "Invalid size in long filename header."},
    };
    for (const Case& c : damaged) {
        SCOPED_TRACE(c.name);
        d.write("bad.tar", c.bytes);
        Tar tar;
        setText(tar.t, &ClsTar::put_UntarFromDir, d.file("badout"));
        XString path(d.file("bad.tar").c_str());
        // The result is -1 and not a count, even if an entry was complete before the damage was
        // found.
        EXPECT_EQ(tar->Untar(path, nullptr), -1);
        EXPECT_NE(tar.log().find(c.message), std::string::npos) << tar.log();
        EXPECT_FALSE(tar->VerifyTar(path, nullptr));
        // The streaming reader fails the same way.
        DataBuffer bytes;
        bytes.append(c.bytes.data(), static_cast<uint32_t>(c.bytes.size()));
        EXPECT_EQ(tar->UntarFromMemory(bytes, nullptr), -1);
    }
}

// Skips the scripts and counts what it was offered.
class SkipScripts : public ProgressEvent {
public:
    // Sets skip only for names ending in .sh and otherwise leaves it as the caller passed it. The
    // length test keeps p.size() - 3 from wrapping around on short names. The counter goes up
    // before the decision, so skipped entries are included.
    void pevTarNextFile(const char* path, int64_t, bool, bool& skip) override {
        ++offered;
        const std::string p = path;
        if (p.size() > 3 && p.compare(p.size() - 3, 3, ".sh") == 0) skip = true;
    }
    int offered = 0;
};

TEST(TarRead, PiecesFiltersListingAndFirstMatch) {
    TempDir d;
    std::string longRel;
    makeTree(d, longRel);
    runTool("tar --format=gnu -cf '" + d.file("a.tar") + "' -C '" + d.path() + "' src");
    const std::string whole = d.read("a.tar");

    // Fed one byte at a time, the streaming reader extracts the same files.
    {
        Tar tar;
        setText(tar.t, &ClsTar::put_UntarFromDir, d.file("bytewise"));
        tar->BeginStreamingUntar();
        _lvIoParams p;
        LogNull log;
        // Single bytes make every header, long name and data block arrive across many calls, so
        // the reader must keep its state between them. BeginStreamingUntar has to come first and
        // FinishStreamingUntar last.
        for (char c : whole) ASSERT_TRUE(tar->StreamingUntarNext(reinterpret_cast<unsigned char*>(&c), 1, p, log));
        EXPECT_TRUE(tar->FinishStreamingUntar(log));
        EXPECT_EQ(d.read("bytewise/" + longRel), "long path content\n");
        EXPECT_EQ(d.read("bytewise/src/odd.bin"), std::string(513, 'x'));
    }
    XString path(d.file("a.tar").c_str());
    {
        Tar tar;
        setText(tar.t, &ClsTar::put_UntarFromDir, d.file("m"));
        // The pattern is in capitals while the file is odd.bin, so matching must ignore case.
        setText(tar.t, &ClsTar::put_MustMatch, "*.BIN");
        EXPECT_EQ(tar->Untar(path, nullptr), 1);
        EXPECT_TRUE(exists(d.file("m/src/odd.bin")));
        EXPECT_FALSE(exists(d.file("m/src/run.sh")));
    }
    {
        Tar tar;
        setText(tar.t, &ClsTar::put_UntarFromDir, d.file("n"));
        // With paths discarded, src/run.sh is written directly as n/run.sh.
        tar->put_UntarDiscardPaths(true);
        setText(tar.t, &ClsTar::put_MustNotMatch, "odd.bin");
        tar->put_CaptureXmlListing(true);
        EXPECT_GT(tar->Untar(path, nullptr), 0);
        EXPECT_TRUE(exists(d.file("n/run.sh")));
        EXPECT_FALSE(exists(d.file("n/odd.bin")));
        XString xml;
        tar->get_XmlListing(xml);
        // The listing still names the excluded file, with its full path, so neither the filter nor
        // the discarded paths affect it.
        EXPECT_NE(std::string(xml.getUtf8()).find("<filename>src/odd.bin</filename>"), std::string::npos);
    }
    {
        Tar tar;
        XString listing;
        ASSERT_TRUE(tar->ListXml(path, nullptr, listing)) << tar.log();
        const std::string xml = listing.getUtf8();
        // The GNU long name is listed as an entry of its own, with its data.
        EXPECT_NE(xml.find("<longFilename>" + longRel), std::string::npos) << xml;
        // Type L marks the GNU record that carries a long name; longRel is long enough to need
        // one.
        EXPECT_NE(xml.find("<typeFlag>L</typeFlag>"), std::string::npos);
    }
    {
        Tar tar;
        DataBuffer archive, out;
        archive.append(whole.data(), static_cast<uint32_t>(whole.size()));
        XString pattern("*.sh"), none("*.cfg");
        ASSERT_TRUE(tar->UntarFirstMatchingToMemory(archive, pattern, out));
        // The output is raw bytes without a terminator, so the string is built with an explicit
        // size.
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(out.getData2()), out.getSize()), "#!/bin/sh\necho hi\n");
        DataBuffer nothing;
        EXPECT_FALSE(tar->UntarFirstMatchingToMemory(archive, none, nothing));
        EXPECT_NE(tar.log().find("No match found to extract."), std::string::npos);
    }
    {
        Tar tar;
        SkipScripts events;
        setText(tar.t, &ClsTar::put_UntarFromDir, d.file("ev"));
        const int n = tar->Untar(path, &events);
        // The tree holds exactly one script, so the extracted count must be one less than the
        // number of entries offered.
        EXPECT_EQ(n, events.offered - 1);
        EXPECT_FALSE(exists(d.file("ev/src/run.sh")));
        EXPECT_TRUE(exists(d.file("ev/src/odd.bin")));
    }
    {
        Tar tar;
        setText(tar.t, &ClsTar::put_UntarFromDir, d.file("max"));
        // The tree has four files, so a result of 2 shows that the limit ended the extraction.
        tar->put_UntarMaxCount(2);
        EXPECT_EQ(tar->Untar(path, nullptr), 2);
    }
}

TEST(TarHeaderFields, NumbersChecksumsAndPax) {
    // Builds a minimal valid header around a given size text. At most 12 bytes are copied, the
    // width of the field, and a shorter text leaves zeros after it. The checksum is filled in
    // last, so a rejected block can only be blamed on its size.
    auto block = [](const char* size) {
        std::string b(512, '\0');
        memcpy(&b[0], "f", 1);
        memcpy(&b[100], "0000644", 7);
        memcpy(&b[124], size, strlen(size) < 12 ? strlen(size) : 12);
        b[156] = '0';
        snprintf(&b[148], 8, "%06o", TarHeader::computeChecksum(reinterpret_cast<unsigned char*>(&b[0])));
        b[155] = ' ';
        return b;
    };
    LogNull log;
    TarHeader h;
    bool end = false;
    std::string b = block("00000000017");
    ASSERT_TRUE(h.parseBlock(reinterpret_cast<const unsigned char*>(b.data()), end, log));
    // Octal 17 is 1 * 8 + 7.
    EXPECT_EQ(h.size, 15);
    b = block("00000000018");
    // The digit 8 does not exist in octal, so the field has to be rejected and not read up to that
    // point.
    EXPECT_FALSE(h.parseBlock(reinterpret_cast<const unsigned char*>(b.data()), end, log));
    // Base-256: one more than eleven octal digits hold.
    std::string big = "\x80" + std::string(6, '\0') + std::string("\x02\0\0\0\0", 5);
    b = block("");
    // The value contains zero bytes, which would end the C string that block takes, so it is
    // patched in afterwards. The bytes 02 00 00 00 00 mean 2 * 256^4 = 8589934592, which equals
    // 8^11.
    memcpy(&b[124], big.data(), 12);
    // The checksum stored by block no longer fits after the patch. Its field counts as spaces in
    // the sum, so it is blanked before the new one is computed.
    memset(&b[148], ' ', 8);
    snprintf(&b[148], 8, "%06o", TarHeader::computeChecksum(reinterpret_cast<unsigned char*>(&b[0])));
    b[155] = ' ';
    ASSERT_TRUE(h.parseBlock(reinterpret_cast<const unsigned char*>(b.data()), end, log));
    EXPECT_EQ(h.size, INT64_C(8589934592));
    // The writer picks base-256 for it; GNU tar reads the value back.
    unsigned char field[12];
    ASSERT_TRUE(TarHeader::writeNumber(UINT64_C(8589934592), field, 12, 11));
    // The high bit of the first byte tells a reader that the field is binary and not octal text.
    EXPECT_EQ(field[0], 0x80);
    int64_t back = 0;
    ASSERT_TRUE(TarHeader::readNumber(field, 12, back));
    EXPECT_EQ(back, INT64_C(8589934592));

    // An all-zero block ends the archive.
    std::string zero(512, '\0');
    // An all-zero block is not a checksum error: parsing succeeds and the end flag carries the
    // result.
    ASSERT_TRUE(h.parseBlock(reinterpret_cast<const unsigned char*>(zero.data()), end, log));
    EXPECT_TRUE(end);

    // Pax records: 64-bit size, fractional time, path.
    TarHeader pax;
    // Each record starts with its own total length, counting the digits, the space and the
    // newline. For "14 path=a/b/c" that is 2 + 1 + 10 + 1 = 14. A wrong length would make the
    // parser look for the next record in the wrong place.
    const std::string rec = "30 mtime=1700000000.123456789\n23 size=10000000000000\n14 path=a/b/c\n";
    ASSERT_TRUE(pax.applyPaxRecords(rec.data(), static_cast<uint32_t>(rec.size()), log));
    // The fraction is dropped, leaving whole seconds.
    EXPECT_EQ(pax.mtime, 1700000000);
    EXPECT_EQ(pax.size, INT64_C(10000000000000));
    EXPECT_EQ(pax.fullPath, "a/b/c");
    // The record claims 99 bytes but the buffer holds only 10, so the length must be checked
    // against what is left.
    const std::string lying = "99 path=x\n";
    EXPECT_FALSE(pax.applyPaxRecords(lying.data(), static_cast<uint32_t>(lying.size()), log));
}

}  // namespace
