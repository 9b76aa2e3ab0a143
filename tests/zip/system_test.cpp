// The shared archive state: entry ids and list-position hints, the
// no-compress set, the encryption kind of an opened archive, entry kinds.
#include <gtest/gtest.h>

#include "ZipTestSupport.h"
#include "platform/LumvekSysTime.h"

using namespace lvziptest;

namespace {

ZipEntryData* dataEntry(ZipSystem& zs, const char* name, const char* text = "x") {
    LogNull log;
    return ZipEntryData::createDataZipEntryUtf8(&zs, 1, name, reinterpret_cast<const unsigned char*>(text),
                                                unsigned(strlen(text)), log);
}

struct State {
    ZipSystem* zs = ZipSystem::createNewZipSystem();
    ~State() {
        LogNull log;
        zs->clearZipSystem(log);
        zs->decRefCount();
    }
};

}  // namespace

TEST(ZipSystem, EntriesAreFoundByIdWithAHint) {
    State s;
    ZipSystem& zs = *s.zs;
    ZipEntryData* a = dataEntry(zs, "a\\b.txt");
    ZipEntryData* b = dataEntry(zs, "b.txt");
    ZipEntryData* c = dataEntry(zs, "c.txt");
    const uint32_t ida = a->getEntryId(), idb = b->getEntryId(), idc = c->getEntryId();
    EXPECT_NE(0u, ida);
    EXPECT_NE(ida, idb);
    ASSERT_TRUE(zs.insertZipEntry2(a) && zs.insertZipEntry2(b) && zs.insertZipEntry2(c));
    StringBuffer name;
    a->_get_FileNameUtf8(name);
    EXPECT_STREQ("a/b.txt", name.getString());

    int hint = 0;
    EXPECT_EQ(c, zs.getZipEntry2(idc, hint));
    EXPECT_EQ(2, hint);
    ASSERT_TRUE(zs.removeZipEntry2(ida, 0));
    hint = 2;  // stale: the entry moved to 1
    EXPECT_EQ(c, zs.getZipEntry2(idc, hint));
    EXPECT_EQ(1, hint);
    uint32_t nextId = 0;
    int nextIndex = -1;
    ASSERT_TRUE(zs.getNextEntry(idb, hint, nextId, nextIndex));
    EXPECT_EQ(idc, nextId);
    EXPECT_FALSE(zs.getNextEntry2(1, nextId, nextIndex)) << "the last entry has no successor";
    EXPECT_EQ(nullptr, zs.zipEntryAt(2));
    EXPECT_TRUE(zs.replaceEntry(b, b));

    // A replacement takes the old entry's id and place; the old one comes back.
    ZipEntryData* b2 = dataEntry(zs, "other");
    ASSERT_TRUE(zs.replaceEntry(b, b2));
    hint = 0;
    EXPECT_EQ(b2, zs.getZipEntry2(idb, hint));
    b2->_get_FileNameUtf8(name);
    EXPECT_STREQ("b.txt", name.getString());
    delete b;
}

TEST(ZipSystem, NoCompressExtensionsMeetInOneKey) {
    State s;
    EXPECT_TRUE(s.zs->isNoCompressExtension("PNG"));
    EXPECT_FALSE(s.zs->isNoCompressExtension("txt"));
    s.zs->addNoCompressExtension(" .WebP ");
    EXPECT_TRUE(s.zs->isNoCompressExtension("webp"));
}

TEST(ZipSystem, EncryptionKindComesFromTheFirstFileEntry) {
    RecordingLog log;
    BuildEntry dir, aes, plain;
    dir.name = "d/";
    aes.name = "d/a.txt";
    aes.data = "text";
    aes.encryption = ZipSystem::kEncryptWinZipAes;
    aes.password = "p";
    plain.name = "p.txt";
    for (auto order : {std::vector<BuildEntry>{dir, aes, plain}, std::vector<BuildEntry>{dir, plain, aes}}) {
        MappedArchive a(buildArchive(order, false, log));
        ASSERT_TRUE(a.ok());
        EXPECT_TRUE(a.entry(0)._get_IsDirectory()) << "a name ending in / with size 0";
        a.zs().initializeEncryptionProp(log);
        EXPECT_EQ(order[1].encryption, a.zs().m_encryption);
    }
}

TEST(ZipSystem, MappedEntriesReadTheirHeadersOnDemand) {
    RecordingLog log;
    BuildEntry e;
    e.name = "m.txt";
    e.data = std::string(1000, 'm');
    e.method = 8;
    MappedArchive a(buildArchive({e}, false, log));
    ASSERT_TRUE(a.ok());
    ZipEntryMapped& m = a.entry(0);
    EXPECT_EQ(nullptr, m.getInfo()) << "nothing read at creation";
    EXPECT_EQ(1000, m._get_UncompressedLength64());
    EXPECT_EQ(8, m._get_CompressionMethod());
    EXPECT_EQ(6, m._get_CompressionLevel());
    ASSERT_NE(nullptr, m.getInfo());
    EXPECT_FALSE(m.getInfo()->m_localLoaded);
    LumvekSysTime t;
    m._get_LocalFileDateTime(t);
    uint16_t date = 0, time = 0;
    t.toDosDateTime(false, date, time, nullptr);
    EXPECT_EQ(0x5A21, date);
    EXPECT_EQ(0x6000, time);
    StringBuffer hex;
    m._get_FileNameHex(hex);
    EXPECT_STREQ("6D2E747874", hex.getString());
    DataBuffer stored;
    ASSERT_TRUE(m.copyCompressed(stored, log));
    EXPECT_EQ(uint32_t(m._get_CompressedLength64()), stored.getSize());
}
