// The zip facade as the folders below zip reach it, through the registered
// service: items it packs read back with python3's zipfile, archives made by
// zip unpacked by it, and a write over the archive it opened.
#include <gtest/gtest.h>

#include "../support/RecordingLog.h"
#include "../support/ToolRunner.h"
#include "core/DataBuffer.h"
#include "core/XString.h"
#include "util/ZipFacadeHook.h"
#include "zip/BasicZip.h"

using lvtest::RecordingLog;

namespace {

// Goes through c_str(), so a string with a zero byte would be cut there.
XString X(const std::string& s) { return XString(s.c_str()); }

// Failure comes back as the text "(failed)", so a comparison with the expected data fails and
// shows why.
std::string read(ZipFacade& z, int i, RecordingLog& log) {
    DataBuffer out;
    if (!z.inflateEntryToDb(i, out, nullptr, log)) return "(failed)";
    return std::string(reinterpret_cast<const char*>(out.getData2()), out.getSize());
}

}  // namespace

TEST(ZipFacade, PacksItemsIntoBytesPythonReads) {
    RecordingLog log;
    std::unique_ptr<ZipFacade> z = ZipFacadeHook::create(log);
    ASSERT_TRUE(z) << log.all();
    const std::string body(5000, 'm');
    // The second name has a directory and a two-byte UTF-8 character; python must get back both
    // unchanged.
    XString a = X("note.txt"), b = X("dir/m\xc3\xa9moire.bin");
    ASSERT_TRUE(z->appendData(a, reinterpret_cast<const unsigned char*>("hello"), 5, log));
    ASSERT_TRUE(z->appendData(b, reinterpret_cast<const unsigned char*>(body.data()), uint32_t(body.size()), log));
    DataBuffer bytes;
    // The buffer is deliberately not empty. If writeToMemory appended, the first four bytes would
    // be "stal" instead of a local header signature.
    bytes.append("stale", 5);
    ASSERT_TRUE(z->writeToMemory(bytes, nullptr, log)) << log.all();
    ASSERT_EQ(0, memcmp(bytes.getData2(), "PK\x03\x04", 4)) << "only the new archive is left in the buffer";
    TempDir t;
    ASSERT_TRUE(t.write("m.zip", std::string(reinterpret_cast<const char*>(bytes.getData2()), bytes.getSize())));
    // testzip returns None only if every entry's CRC matches, so the assertion covers the data and
    // the printed lines cover names and lengths.
    EXPECT_EQ(runPython("import zipfile\nz=zipfile.ZipFile('" + t.file("m.zip") +
                        "')\nassert z.testzip() is None\nfor i in z.infolist(): print(i.filename, len(z.read(i)))"),
              "note.txt 5\ndir/m\xc3\xa9moire.bin 5000\n");
}

TEST(ZipFacade, UnpacksWhatZipMadeSkippingDirectories) {
    TempDir t;
    // zip -r stores an entry for the directory itself before the file in it, hence two entries,
    // with "d/" at index 0.
    ASSERT_EQ(0, runTool("cd '" + t.path() + "' && mkdir d && printf 'att one' > d/a.txt && zip -qr in.zip d").status);
    // Declared before the facade, so the bytes outlive it.
    const std::string archive = t.read("in.zip");
    RecordingLog log;
    std::unique_ptr<ZipFacade> z = ZipFacadeHook::create(log);
    ASSERT_TRUE(z);
    ASSERT_TRUE(
        z->openFromMemory(reinterpret_cast<const unsigned char*>(archive.data()), uint32_t(archive.size()), log))
        << log.all();
    ASSERT_EQ(z->get_NumEntries(), 2);
    EXPECT_TRUE(z->isDirectoryEntry(0));
    EXPECT_FALSE(z->isDirectoryEntry(1));
    // Filled beforehand to show that a successful lookup replaces the old text.
    XString name = X("left over");
    EXPECT_TRUE(z->getEntryFilename(1, name));
    EXPECT_STREQ(name.getUtf8(), "d/a.txt");
    EXPECT_EQ(read(*z, 1, log), "att one");
    // Indexes with no entry.
    EXPECT_FALSE(z->getEntryFilename(2, name));
    // A failed lookup clears the name instead of leaving "d/a.txt" from the successful call.
    EXPECT_TRUE(name.isEmpty());
    // An index out of range is answered with false, the same as for a file, so this call alone
    // does not show that an entry exists.
    EXPECT_FALSE(z->isDirectoryEntry(-1));
    DataBuffer out;
    EXPECT_FALSE(z->inflateEntryToDb(7, out, nullptr, log));
}

TEST(ZipFacade, AddsToAnArchiveFileOrMakesIt) {
    TempDir t;
    const std::string path = t.file("docs.zip");
    RecordingLog log;
    {
        // The block ends this facade before the next one opens the file, so the second reads only
        // what was really written to disk.
        std::unique_ptr<ZipFacade> z = ZipFacadeHook::create(log);
        XString p = X(path), n = X("one.eml");
        // The failed open leaves the object usable: newZip on the same object follows.
        EXPECT_FALSE(z->openZip(p, nullptr, log)) << "no file there yet";
        ASSERT_TRUE(z->newZip(p, log));
        ASSERT_TRUE(z->appendData(n, reinterpret_cast<const unsigned char*>("first"), 5, log));
        ASSERT_TRUE(z->writeZip(nullptr, log)) << log.all();
    }
    {
        // Written back over the archive it has open: the old entry is kept.
        std::unique_ptr<ZipFacade> z = ZipFacadeHook::create(log);
        XString p = X(path), n = X("two.eml");
        ASSERT_TRUE(z->openZip(p, nullptr, log)) << log.all();
        ASSERT_TRUE(z->appendData(n, reinterpret_cast<const unsigned char*>("second"), 6, log));
        ASSERT_TRUE(z->writeZip(nullptr, log)) << log.all();
    }
    EXPECT_EQ(runTool("unzip -tq '" + path + "' >/dev/null").status, 0);
    // The list fixes the order as well as the contents: the kept entry comes first, the added one
    // after it.
    EXPECT_EQ(runPython("import zipfile\nz=zipfile.ZipFile('" + path +
                        "')\nprint([(n, z.read(n).decode()) for n in z.namelist()])"),
              "[('one.eml', 'first'), ('two.eml', 'second')]\n");
}

TEST(ZipFacade, WithoutTheServiceMakingOneFailsWithAReason) {
    // The maker is shared by the whole process, so this affects every later create until another
    // maker is registered.
    ZipFacadeHook::registerMaker(nullptr);
    RecordingLog log;
    EXPECT_FALSE(ZipFacadeHook::create(log));
    EXPECT_TRUE(log.hasError("no zip component is linked in")) << log.all();
    // Puts a maker back, without which later tests in this process could not create a facade. The
    // checks before it are EXPECT and not ASSERT, so a failure there doesn't skip this line.
    ZipFacadeHook::registerMaker([]() -> ZipFacade* { return BasicZip::createNewObject(); });
    EXPECT_TRUE(ZipFacadeHook::create(log));
}
