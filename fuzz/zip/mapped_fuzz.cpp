// The lazy header loader of mapped entries over arbitrary archive data:
// one mapped entry at each central-record signature (or at offset 0), its
// central record and local header loaded, then every accessor and the copy
// of its stored bytes and its extraction (the first byte also chooses the
// decrypt password).
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/DataBuffer.h"
#include "core/LogBase.h"
#include "platform/LumvekSysTime.h"
#include "platform/MemoryData.h"
#include "platform/OutputDataBuffer.h"
#include "zip/ZipEntry.h"
#include "zip/ZipSystem.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2 || size > (1u << 20)) return 0;
    ZipSystem* zs = ZipSystem::createNewZipSystem();
    if (!zs) return 0;
    LogNull log;
    // The first byte chooses the OEM code page the names are read with.
    static const int kCodePages[] = {437, 850, 65001, 1252};
    zs->m_oemCodePage = kCodePages[data[0] & 3];
    zs->m_decryptPassword.setFromUtf8((data[0] & 4) ? "x" : "pw");
    const uint32_t archiveId = ZipSystem::nextArchiveId();
    MemoryData* md = zs->newMemoryData(archiveId);
    unsigned char* copy = new unsigned char[size - 1];
    memcpy(copy, data + 1, size - 1);
    md->setDataFromMemory2(copy, unsigned(size - 1));

    int entries = 0;
    for (size_t off = 0; off + 4 <= size - 1 && entries < 64; ++off) {
        if (memcmp(copy + off, "PK\x01\x02", 4) != 0 && !(off == 0 && entries == 0)) continue;
        ZipEntryMapped* e = ZipEntryMapped::createNewMappedEntry(zs, archiveId, log);
        if (!e) break;
        e->setCentralDirOffset(int64_t(off));
        if (!zs->insertZipEntry2(e)) break;
        ++entries;
    }
    for (int i = 0; i < zs->numZipEntries(); ++i) {
        ZipEntryMapped* e = static_cast<ZipEntryMapped*>(zs->zipEntryAt(i));
        if (!e) continue;
        e->ensureLocalFileInfo(log);
        StringBuffer sb;
        e->_get_FileNameUtf8(sb);
        e->_get_FileNameHex(sb);
        e->_get_Comment(sb);
        LumvekSysTime t;
        e->_get_LocalFileDateTime(t);
        (void)e->_get_Crc();
        (void)e->_get_CompressedLength64();
        (void)e->_get_IsDirectory();
        (void)e->_get_EncryptionKeyLen();
        (void)e->_isPasswordProtected(log);
        DataBuffer stored;
        e->copyCompressed(stored, log);
        // Extraction with a small cap: the sink refuses more than the
        // declared size, and declared sizes above 16 MiB are not tried.
        if (e->_get_UncompressedLength64() <= (16 << 20)) {
            DataBuffer plain;
            OutputDataBuffer sink(&plain);
            e->_inflateToOutput(sink, nullptr, log, false);
        }
    }
    zs->initializeEncryptionProp(log);
    zs->clearZipSystem(log);
    zs->decRefCount();
    return 0;
}
