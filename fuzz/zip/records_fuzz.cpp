// The record unpackers and extra-field parsers on arbitrary bytes: the
// fixed records at every offset they fit, the data descriptor in both
// forms, the extra-area walker, the central extra-field pass (zip64, WinZip
// AES, Unicode Path, strong encryption) with each combination of zip64
// marks, the field remover and the own encryption mark.
#include <cstddef>
#include <cstdint>

#include "core/DataBuffer.h"
#include "core/LogBase.h"
#include "zip/ZipEntry.h"
#include "zip/ZipRecords.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 0xFFFF + 64) return 0;
    const uint32_t n = static_cast<uint32_t>(size);
    if (n >= LVZ_DirectoryEntry2::kFixedSize) {
        LVZ_DirectoryEntry2 d;
        d.UnpackFromMemory(data);
        DataBuffer packed;
        d.PackToDb(packed);
        d.packZip64(packed);
    }
    if (n >= LVZ_FileHeader2::kFixedSize) LVZ_FileHeader2().UnpackFromMemory(data);
    if (n >= LVZ_EndOfDir2::kFixedSize) LVZ_EndOfDir2().UnpackFromMemory(data);
    if (n >= LVZ_Zip64EndOfDir::kFixedSize) LVZ_Zip64EndOfDir().UnpackFromMemory(data);
    if (n >= LVZ_Zip64Locator::kFixedSize) LVZ_Zip64Locator().UnpackFromMemory(data);
    LVZ_DataDescriptor2 dd;
    dd.UnpackFromMemory(data, n, false);
    dd.UnpackFromMemory(data, n, true);

    lvzip::ExtraFieldWalker walker(data, n);
    uint16_t id = 0, fieldSize = 0;
    const unsigned char* field = nullptr;
    while (walker.next(id, field, fieldSize)) {}
    DataBuffer rest;
    lvzip::removeExtraField(data, n, lvzip::kExtraUnicodePath, rest);
    lvzip::LumvekEncryptionExtraData mark;
    mark.UnpackFromArea(data, n);

    // The central pass reads the extra area of its record; the first byte
    // chooses which 32-bit fields are marked as carried by zip64.
    if (n > 1 && n <= 0xFFFF + 1) {
        LogNull log;
        ZipEntryInfo info;
        const uint8_t marks = data[0];
        info.m_storedName.setString("name");
        info.m_centralDir.m_extraLen = uint16_t(n - 1);
        info.m_centralDir.m_uncompressedSize32 = (marks & 1) ? lvzip::kMax32 : 5;
        info.m_centralDir.m_compressedSize32 = (marks & 2) ? lvzip::kMax32 : 5;
        info.m_centralDir.m_localHeaderOffset32 = (marks & 4) ? lvzip::kMax32 : 5;
        log.m_verboseLogging = (marks & 8) != 0;
        info.parseExtraCentralDirFields(data + 1, log);
    }
    return 0;
}
