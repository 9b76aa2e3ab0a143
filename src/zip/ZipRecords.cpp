#include "zip/ZipRecords.h"

#include <initializer_list>

#include "core/DataBuffer.h"
#include "core/LogBase.h"
#include "core/lvMem.h"
#include "platform/lvOutput.h"
#include "zip/ZipEntry.h"

namespace lvzip {

void putLe16(DataBuffer& out, uint16_t v) {
    const unsigned char b[2] = {uint8_t(v), uint8_t(v >> 8)};
    out.append(b, 2);
}

void putLe32(DataBuffer& out, uint32_t v) {
    const unsigned char b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    out.append(b, 4);
}

void putLe64(DataBuffer& out, uint64_t v) {
    putLe32(out, uint32_t(v));
    putLe32(out, uint32_t(v >> 32));
}

uint16_t getLe16(const unsigned char* p) { return lvGetUnaligned16(true, p); }
uint32_t getLe32(const unsigned char* p) { return lvGetUnaligned32(true, p); }
uint64_t getLe64(const unsigned char* p) { return lvGetUnaligned64(true, p); }

bool ExtraFieldWalker::next(uint16_t& id, const unsigned char*& data, uint16_t& size) {
    if (m_overran || m_length - m_pos < 4) return false;
    const unsigned char* p = m_area + m_pos;
    const uint16_t n = getLe16(p + 2);
    if (n > m_length - m_pos - 4) {
        m_overran = true;
        return false;
    }
    id = getLe16(p);
    size = n;
    data = p + 4;
    m_pos += 4u + n;
    return true;
}

bool removeExtraField(const unsigned char* area, uint32_t length, uint16_t id, DataBuffer& out) {
    out.clear();
    ExtraFieldWalker walker(area, length);
    uint16_t fieldId = 0, size = 0;
    const unsigned char* data = nullptr;
    uint32_t start = 0;
    bool ok = true;
    while (walker.next(fieldId, data, size)) {
        if (fieldId != id) ok = ok && out.append(area + start, 4u + size);
        start = walker.position();
    }
    if (area && start < length) ok = ok && out.append(area + start, length - start);
    return ok;
}

void LumvekEncryptionExtraData::PackToDb(DataBuffer& out) const {
    putLe32(out, kMarker);
    putLe32(out, 0);
    putLe32(out, uint32_t(m_encryption));
    putLe32(out, uint32_t(m_keyLength));
    putLe32(out, 0);
}

bool LumvekEncryptionExtraData::UnpackFromArea(const unsigned char* area, uint32_t length) {
    if (!area || length != kSize || getLe32(area) != kMarker) return false;
    m_encryption = int32_t(getLe32(area + 8));
    m_keyLength = int32_t(getLe32(area + 12));
    return true;
}

int winZipAesStrength(int keyLengthBits) { return keyLengthBits == 192 ? 2 : keyLengthBits == 256 ? 3 : 1; }

int winZipAesKeyLength(int strength) { return strength == 2 ? 192 : strength == 3 ? 256 : 128; }

void packWinZipAesExtra(int keyLengthBits, uint16_t actualMethod, DataBuffer& out) {
    putLe16(out, kExtraWinZipAes);
    putLe16(out, 7);
    putLe16(out, 2);  // AE-2: the CRC field is 0, the authentication code protects the data
    out.appendChar('A');
    out.appendChar('E');
    out.appendChar(uint8_t(winZipAesStrength(keyLengthBits)));
    putLe16(out, actualMethod);
}

}  // namespace lvzip

using namespace lvzip;

namespace {

int64_t unpackSize32(uint32_t v) { return v == kMax32 ? 0 : int64_t(v); }

bool writePacked(_lvOutput& out, const DataBuffer& field, bool& outputFailed, ProgressMonitor* pm, LogBase& log) {
    if (out.writeDbPM(field, pm, log)) return true;
    outputFailed = true;
    return false;
}

// The central zip64 field's length for three values, 0 when none needs it.
uint32_t centralZip64Length(int64_t uncompressed, int64_t compressed, int64_t localOffset) {
    uint32_t n = 0;
    for (int64_t v : {uncompressed, compressed, localOffset})
        if (field32(v) == kMax32) ++n;
    return n ? 4 + 8 * n : 0;
}

}  // namespace

// ---- Local file header ----

LVZ_FileHeader2::LVZ_FileHeader2()
    : m_signature(0), m_versionNeeded(0), m_flags(0), m_method(0), m_modTime(0), m_modDate(0), m_crc32(0),
      m_compressedSize(0), m_uncompressedSize(0), m_compressedSize32(0), m_uncompressedSize32(0), m_nameLen(0),
      m_extraLen(0) {}

void LVZ_FileHeader2::PackToDb(DataBuffer& out) const {
    uint32_t compressed = field32(m_compressedSize), uncompressed = field32(m_uncompressedSize);
    if (compressed == kMax32 || uncompressed == kMax32) compressed = uncompressed = kMax32;
    putLe32(out, kLocalHeaderSig);
    putLe16(out, m_versionNeeded);
    putLe16(out, m_flags);
    putLe16(out, m_method);
    putLe16(out, m_modTime);
    putLe16(out, m_modDate);
    putLe32(out, m_crc32);
    putLe32(out, compressed);
    putLe32(out, uncompressed);
    putLe16(out, m_nameLen);
    putLe16(out, m_extraLen);
}

void LVZ_FileHeader2::UnpackFromMemory(const unsigned char* p) {
    m_signature = getLe32(p);
    m_versionNeeded = getLe16(p + 4);
    m_flags = getLe16(p + 6);
    m_method = getLe16(p + 8);
    m_modTime = getLe16(p + 10);
    m_modDate = getLe16(p + 12);
    m_crc32 = getLe32(p + 14);
    m_compressedSize32 = getLe32(p + 18);
    m_uncompressedSize32 = getLe32(p + 22);
    m_compressedSize = unpackSize32(m_compressedSize32);
    m_uncompressedSize = unpackSize32(m_uncompressedSize32);
    m_nameLen = getLe16(p + 26);
    m_extraLen = getLe16(p + 28);
}

bool LVZ_FileHeader2::needsZip64() const {
    return ZipEntryBase::m_forceZip64.load(std::memory_order_relaxed) || field32(m_compressedSize) == kMax32 ||
           field32(m_uncompressedSize) == kMax32;
}

bool LVZ_FileHeader2::addZip64(_lvOutput& out, uint32_t& fieldLen, bool& outputFailed, ProgressMonitor* pm,
                               LogBase& log) const {
    fieldLen = 0;
    outputFailed = false;
    if (!needsZip64()) return false;
    DataBuffer field;
    putLe16(field, kExtraZip64);
    putLe16(field, 16);
    putLe64(field, uint64_t(m_uncompressedSize));
    putLe64(field, uint64_t(m_compressedSize));
    if (!writePacked(out, field, outputFailed, pm, log)) return false;
    fieldLen = kZip64FieldSize;
    return true;
}

// ---- Central directory record ----

LVZ_DirectoryEntry2::LVZ_DirectoryEntry2()
    : m_signature(0), m_versionMadeBy(0), m_versionNeeded(0), m_flags(0), m_method(0), m_modTime(0), m_modDate(0),
      m_crc32(0), m_compressedSize(0), m_uncompressedSize(0), m_localHeaderOffset(0), m_compressedSize32(0),
      m_uncompressedSize32(0), m_localHeaderOffset32(0), m_nameLen(0), m_extraLen(0), m_commentLen(0),
      m_diskNumberStart(0), m_internalAttr(0), m_externalAttr(0) {}

void LVZ_DirectoryEntry2::PackToDb(DataBuffer& out) const {
    putLe32(out, kCentralDirSig);
    putLe16(out, m_versionMadeBy);
    putLe16(out, m_versionNeeded);
    putLe16(out, m_flags);
    putLe16(out, m_method);
    putLe16(out, m_modTime);
    putLe16(out, m_modDate);
    putLe32(out, m_crc32);
    putLe32(out, field32(m_compressedSize));
    putLe32(out, field32(m_uncompressedSize));
    putLe16(out, m_nameLen);
    putLe16(out, m_extraLen);
    putLe16(out, m_commentLen);
    putLe16(out, m_diskNumberStart);
    putLe16(out, m_internalAttr);
    putLe32(out, m_externalAttr);
    putLe32(out, field32(m_localHeaderOffset));
}

void LVZ_DirectoryEntry2::UnpackFromMemory(const unsigned char* p) {
    m_signature = getLe32(p);
    m_versionMadeBy = getLe16(p + 4);
    m_versionNeeded = getLe16(p + 6);
    m_flags = getLe16(p + 8);
    m_method = getLe16(p + 10);
    m_modTime = getLe16(p + 12);
    m_modDate = getLe16(p + 14);
    m_crc32 = getLe32(p + 16);
    m_compressedSize32 = getLe32(p + 20);
    m_uncompressedSize32 = getLe32(p + 24);
    m_nameLen = getLe16(p + 28);
    m_extraLen = getLe16(p + 30);
    m_commentLen = getLe16(p + 32);
    m_diskNumberStart = getLe16(p + 34);
    m_internalAttr = getLe16(p + 36);
    m_externalAttr = getLe32(p + 38);
    m_localHeaderOffset32 = getLe32(p + 42);
    m_compressedSize = unpackSize32(m_compressedSize32);
    m_uncompressedSize = unpackSize32(m_uncompressedSize32);
    m_localHeaderOffset = unpackSize32(m_localHeaderOffset32);
}

bool LVZ_DirectoryEntry2::needsZip64(uint32_t& fieldLen, LogBase&) const {
    fieldLen = centralZip64Length(m_uncompressedSize, m_compressedSize, m_localHeaderOffset);
    return fieldLen != 0;
}

bool LVZ_DirectoryEntry2::usedZip64(uint32_t& fieldLen, LogBase&) const {
    uint32_t n = 0;
    for (uint32_t v : {m_uncompressedSize32, m_compressedSize32, m_localHeaderOffset32})
        if (v == kMax32) ++n;
    fieldLen = n ? 4 + 8 * n : 0;
    return fieldLen != 0;
}

bool LVZ_DirectoryEntry2::rewriteNeedsZip64(int64_t newLocalOffset, uint32_t& fieldLen, LogBase&) const {
    fieldLen = centralZip64Length(m_uncompressedSize, m_compressedSize, newLocalOffset);
    return fieldLen != 0;
}

void LVZ_DirectoryEntry2::packZip64(DataBuffer& out) const {
    const uint32_t len = centralZip64Length(m_uncompressedSize, m_compressedSize, m_localHeaderOffset);
    if (!len) return;
    putLe16(out, kExtraZip64);
    putLe16(out, uint16_t(len - 4));
    for (int64_t v : {m_uncompressedSize, m_compressedSize, m_localHeaderOffset})
        if (field32(v) == kMax32) putLe64(out, uint64_t(v));
}

bool LVZ_DirectoryEntry2::addZip64(_lvOutput& out, uint32_t& fieldLen, bool& outputFailed, ProgressMonitor* pm,
                                   LogBase& log) const {
    fieldLen = 0;
    outputFailed = false;
    DataBuffer field;
    packZip64(field);
    if (field.empty()) return false;
    if (log.m_verboseLogging && field32(m_compressedSize) == kMax32)
        log.LogDataInt64("dirEntryZip64_compressedSize", m_compressedSize);
    if (!writePacked(out, field, outputFailed, pm, log)) return false;
    fieldLen = field.getSize();
    return true;
}

// ---- End-of-central-directory record ----

LVZ_EndOfDir2::LVZ_EndOfDir2()
    : m_signature(0), m_diskNumber(0), m_centralDirDisk(0), m_numEntriesThisDisk(0), m_numEntries(0),
      m_centralDirSize(0), m_centralDirOffset(0), m_centralDirOffset32(0), m_commentLen(0) {}

void LVZ_EndOfDir2::PackToDb(DataBuffer& out) const {
    putLe32(out, kEndOfDirSig);
    putLe16(out, m_diskNumber);
    putLe16(out, m_centralDirDisk);
    putLe16(out, m_numEntriesThisDisk < 0xFFFF ? uint16_t(m_numEntriesThisDisk) : kMax16);
    putLe16(out, m_numEntries < 0xFFFF ? uint16_t(m_numEntries) : kMax16);
    putLe32(out, m_centralDirSize);
    putLe32(out, field32(m_centralDirOffset));
    putLe16(out, m_commentLen);
}

void LVZ_EndOfDir2::UnpackFromMemory(const unsigned char* p) {
    m_signature = getLe32(p);
    m_diskNumber = getLe16(p + 4);
    m_centralDirDisk = getLe16(p + 6);
    const uint16_t thisDisk = getLe16(p + 8), total = getLe16(p + 10);
    m_numEntriesThisDisk = thisDisk == kMax16 ? 0 : thisDisk;
    m_numEntries = total == kMax16 ? 0 : total;
    m_centralDirSize = getLe32(p + 12);
    m_centralDirOffset32 = getLe32(p + 16);
    m_centralDirOffset = unpackSize32(m_centralDirOffset32);
    m_commentLen = getLe16(p + 20);
}

// ---- Zip64 end record and locator ----

LVZ_Zip64EndOfDir::LVZ_Zip64EndOfDir()
    : m_signature(0), m_recordSize(0), m_versionMadeBy(0), m_versionNeeded(0), m_diskNumber(0), m_centralDirDisk(0),
      m_numEntriesThisDisk(0), m_numEntries(0), m_centralDirSize(0), m_centralDirOffset(0) {}

void LVZ_Zip64EndOfDir::PackToDb(DataBuffer& out) const {
    putLe32(out, kZip64EndOfDirSig);
    putLe64(out, kFixedSize - 12);
    putLe16(out, m_versionMadeBy);
    putLe16(out, m_versionNeeded);
    putLe32(out, m_diskNumber);
    putLe32(out, m_centralDirDisk);
    putLe64(out, m_numEntriesThisDisk);
    putLe64(out, m_numEntries);
    putLe64(out, m_centralDirSize);
    putLe64(out, m_centralDirOffset);
}

void LVZ_Zip64EndOfDir::UnpackFromMemory(const unsigned char* p) {
    m_signature = getLe32(p);
    m_recordSize = getLe64(p + 4);
    m_versionMadeBy = getLe16(p + 12);
    m_versionNeeded = getLe16(p + 14);
    m_diskNumber = getLe32(p + 16);
    m_centralDirDisk = getLe32(p + 20);
    m_numEntriesThisDisk = getLe64(p + 24);
    m_numEntries = getLe64(p + 32);
    m_centralDirSize = getLe64(p + 40);
    m_centralDirOffset = getLe64(p + 48);
}

LVZ_Zip64Locator::LVZ_Zip64Locator() : m_signature(0), m_zip64RecordDisk(0), m_zip64RecordOffset(0), m_numDisks(0) {}

void LVZ_Zip64Locator::PackToDb(DataBuffer& out) const {
    putLe32(out, kZip64LocatorSig);
    putLe32(out, m_zip64RecordDisk);
    putLe64(out, m_zip64RecordOffset);
    putLe32(out, m_numDisks);
}

void LVZ_Zip64Locator::UnpackFromMemory(const unsigned char* p) {
    m_signature = getLe32(p);
    m_zip64RecordDisk = getLe32(p + 4);
    m_zip64RecordOffset = getLe64(p + 8);
    m_numDisks = getLe32(p + 16);
}

LVZ_DataDescriptor2::LVZ_DataDescriptor2()
    : m_hasSignature(false), m_crc32(0), m_compressedSize(0), m_uncompressedSize(0) {}

unsigned LVZ_DataDescriptor2::UnpackFromMemory(const unsigned char* p, uint32_t avail, bool zip64) {
    const unsigned body = zip64 ? 20u : 12u;
    if (!p || avail < body) return 0;
    m_hasSignature = avail >= 4 + body && getLe32(p) == kDataDescriptorSig;
    const unsigned start = m_hasSignature ? 4u : 0u;
    m_crc32 = getLe32(p + start);
    if (zip64) {
        // Sizes past the signed range are not sizes any archive can hold.
        const uint64_t c = getLe64(p + start + 4), u = getLe64(p + start + 12);
        if (c > uint64_t(INT64_MAX) || u > uint64_t(INT64_MAX)) return 0;
        m_compressedSize = int64_t(c);
        m_uncompressedSize = int64_t(u);
    } else {
        m_compressedSize = getLe32(p + start + 4);
        m_uncompressedSize = getLe32(p + start + 8);
    }
    return start + body;
}

bool LVZ_DataDescriptor2::agreesWith(const LVZ_DirectoryEntry2& central) const {
    return m_crc32 == central.m_crc32 && m_compressedSize == central.m_compressedSize &&
           m_uncompressedSize == central.m_uncompressedSize;
}
