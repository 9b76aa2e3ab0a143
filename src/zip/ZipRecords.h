// The zip format's records, in one place: the local file header, the central
// directory record, the end-of-central-directory record, the zip64 end record
// and its locator, and the extra fields the archives carry (zip64 extended
// information, WinZip AES, the Info-ZIP Unicode Path, and this library's own
// 20-byte encryption mark).
//
// Every integer is little-endian and unaligned (PKWARE APPNOTE 4.3); packers
// and unpackers go byte by byte, so the bytes are the same on every host.
// Sizes and offsets are held as signed 64-bit values; a 32-bit field holds
// one only below 0xFFFFFFFF, and 0xFFFFFFFF in it means "in the zip64 field"
// (the unpacked 64-bit value is then 0 until that field fills it).
#pragma once

#include <cstdint>

class DataBuffer;
class LogBase;
class ProgressMonitor;
class _lvOutput;

namespace lvzip {

constexpr uint32_t kLocalHeaderSig = 0x04034B50;
constexpr uint32_t kCentralDirSig = 0x02014B50;
constexpr uint32_t kEndOfDirSig = 0x06054B50;
constexpr uint32_t kZip64EndOfDirSig = 0x06064B50;
constexpr uint32_t kZip64LocatorSig = 0x07064B50;
constexpr uint32_t kDataDescriptorSig = 0x08074B50;

constexpr uint16_t kExtraZip64 = 0x0001;
constexpr uint16_t kExtraStrongEncryption = 0x0017;
constexpr uint16_t kExtraUnicodePath = 0x7075;
constexpr uint16_t kExtraWinZipAes = 0x9901;

constexpr uint16_t kMethodStored = 0;
constexpr uint16_t kMethodDeflated = 8;
constexpr uint16_t kMethodWinZipAes = 99;

constexpr uint16_t kFlagEncrypted = 0x0001;
constexpr uint16_t kFlagDataDescriptor = 0x0008;
constexpr uint16_t kFlagStrongEncryption = 0x0040;
constexpr uint16_t kFlagUtf8 = 0x0800;

// The host of "version made by" (its high byte). unzip reads the names of
// entries from MS-DOS and OS/2 hosts in the OEM code page even when bit 11
// says UTF-8 (and then finds a zip64 entry's local name mismatching); NTFS
// names are read as flagged, and its attributes are the same MS-DOS ones.
constexpr uint16_t kHostMsDos = 0;
constexpr uint16_t kHostOs2 = 6;
constexpr uint16_t kHostNtfs = 10;

// "version made by" for a record of this version; wideUtf8Name: its name is
// UTF-8 (bit 11) and not ASCII alone.
inline uint16_t versionMadeBy(uint16_t version, bool wideUtf8Name) {
    return uint16_t((wideUtf8Name ? kHostNtfs << 8 : kHostMsDos << 8) | (version & 0xFF));
}

constexpr uint32_t kMax32 = 0xFFFFFFFFu;
constexpr uint16_t kMax16 = 0xFFFF;

// The 32-bit field form of a size or offset: itself below 0xFFFFFFFF.
inline uint32_t field32(int64_t v) { return v >= 0 && v < int64_t(kMax32) ? uint32_t(v) : kMax32; }

void putLe16(DataBuffer& out, uint16_t v);
void putLe32(DataBuffer& out, uint32_t v);
void putLe64(DataBuffer& out, uint64_t v);
uint16_t getLe16(const unsigned char* p);
uint32_t getLe32(const unsigned char* p);
uint64_t getLe64(const unsigned char* p);

// One pass over an extra area: each field is a 16-bit id, a 16-bit size and
// that many bytes. The walker never reads past the area; a header whose size
// runs past the end stops it with overran() set. Fewer than 4 bytes left
// over (the padding some aligners add) end the area quietly.
class ExtraFieldWalker {
public:
    ExtraFieldWalker(const unsigned char* area, uint32_t length)
        : m_area(area), m_length(area ? length : 0), m_pos(0), m_overran(false) {}

    // The next field; false at the end of the area or on an overrun.
    bool next(uint16_t& id, const unsigned char*& data, uint16_t& size);
    bool overran() const { return m_overran; }
    // Offset of the field next() would read (the overrunning one after false).
    uint32_t position() const { return m_pos; }

private:
    const unsigned char* m_area;
    uint32_t m_length;
    uint32_t m_pos;
    bool m_overran;
};

// A copy of an extra area without the fields of one id (a renamed entry
// drops its stale Unicode Path field). Bytes after an overrun are kept.
bool removeExtraField(const unsigned char* area, uint32_t length, uint16_t id, DataBuffer& out);

// The library's own 20-byte local field: 0xAB39F277, 0, the encryption kind
// (1 to 3), the key length in bits, 0. It has no id and size header and is
// recognised only as the whole local extra area.
class LumvekEncryptionExtraData {
public:
    static constexpr uint32_t kMarker = 0xAB39F277;
    static constexpr unsigned kSize = 20;

    LumvekEncryptionExtraData() : m_encryption(0), m_keyLength(0) {}

    void PackToDb(DataBuffer& out) const;
    // True when the area is exactly this field.
    bool UnpackFromArea(const unsigned char* area, uint32_t length);

    int32_t m_encryption;
    int32_t m_keyLength;
};

// The 11-byte WinZip AES field (AE-2): strength 2 for 192-bit keys, 3 for
// 256, 1 for any other length.
void packWinZipAesExtra(int keyLengthBits, uint16_t actualMethod, DataBuffer& out);
int winZipAesStrength(int keyLengthBits);
int winZipAesKeyLength(int strength);

}  // namespace lvzip

// Local file header: 30 fixed bytes, then the name and the extra area.
class LVZ_FileHeader2 {
public:
    static constexpr unsigned kFixedSize = 30;
    static constexpr unsigned kZip64FieldSize = 20;

    LVZ_FileHeader2();

    // The 30 fixed bytes, the sizes in their 32-bit forms (both 0xFFFFFFFF
    // when either is).
    void PackToDb(DataBuffer& out) const;
    void UnpackFromMemory(const unsigned char* p30);

    // Zip64 is forced for the write in progress, or a size needs it.
    bool needsZip64() const;
    // The 20-byte local zip64 field when needsZip64(); fieldLen is 20 or 0.
    bool addZip64(_lvOutput& out, uint32_t& fieldLen, bool& outputFailed, ProgressMonitor* pm, LogBase& log) const;

    uint32_t m_signature;
    uint16_t m_versionNeeded;
    uint16_t m_flags;
    uint16_t m_method;
    uint16_t m_modTime;
    uint16_t m_modDate;
    uint32_t m_crc32;
    int64_t m_compressedSize;
    int64_t m_uncompressedSize;
    uint32_t m_compressedSize32;
    uint32_t m_uncompressedSize32;
    uint16_t m_nameLen;
    uint16_t m_extraLen;
};

// Central directory record: 46 fixed bytes, then name, extra area, comment.
class LVZ_DirectoryEntry2 {
public:
    static constexpr unsigned kFixedSize = 46;

    LVZ_DirectoryEntry2();

    void PackToDb(DataBuffer& out) const;
    void UnpackFromMemory(const unsigned char* p46);

    // A 64-bit value is 0xFFFFFFFF or more; fieldLen is the whole central
    // zip64 field (4 + 8 per value carried), 0 when none is.
    bool needsZip64(uint32_t& fieldLen, LogBase& log) const;
    // The same test on the 32-bit values as read.
    bool usedZip64(uint32_t& fieldLen, LogBase& log) const;
    // needsZip64 with a new local-header offset in place of the stored one.
    bool rewriteNeedsZip64(int64_t newLocalOffset, uint32_t& fieldLen, LogBase& log) const;
    // Writes the central zip64 field when needsZip64().
    bool addZip64(_lvOutput& out, uint32_t& fieldLen, bool& outputFailed, ProgressMonitor* pm, LogBase& log) const;
    // The central zip64 field for these values, appended (nothing when no
    // value needs it).
    void packZip64(DataBuffer& out) const;

    uint32_t m_signature;
    uint16_t m_versionMadeBy;
    uint16_t m_versionNeeded;
    uint16_t m_flags;
    uint16_t m_method;
    uint16_t m_modTime;
    uint16_t m_modDate;
    uint32_t m_crc32;
    int64_t m_compressedSize;
    int64_t m_uncompressedSize;
    int64_t m_localHeaderOffset;
    uint32_t m_compressedSize32;
    uint32_t m_uncompressedSize32;
    uint32_t m_localHeaderOffset32;
    uint16_t m_nameLen;
    uint16_t m_extraLen;
    uint16_t m_commentLen;
    uint16_t m_diskNumberStart;
    uint16_t m_internalAttr;
    uint32_t m_externalAttr;
};

// End-of-central-directory record: 22 fixed bytes, then the archive comment.
class LVZ_EndOfDir2 {
public:
    static constexpr unsigned kFixedSize = 22;

    LVZ_EndOfDir2();

    // Counts of 65536 or more as 0xFFFF, an offset of 2^32 or more as
    // 0xFFFFFFFF (the zip64 end record then holds them).
    void PackToDb(DataBuffer& out) const;
    // A count of 0xFFFF reads as 0 and an offset of 0xFFFFFFFF as 0.
    void UnpackFromMemory(const unsigned char* p22);

    uint32_t m_signature;
    uint16_t m_diskNumber;
    uint16_t m_centralDirDisk;
    uint32_t m_numEntriesThisDisk;
    uint32_t m_numEntries;
    uint32_t m_centralDirSize;
    int64_t m_centralDirOffset;
    uint32_t m_centralDirOffset32;
    uint16_t m_commentLen;
};

// Zip64 end-of-central-directory record: 56 bytes, no extensible data
// written. Its values are 64-bit as stored; the reader checks them.
class LVZ_Zip64EndOfDir {
public:
    static constexpr unsigned kFixedSize = 56;

    LVZ_Zip64EndOfDir();

    void PackToDb(DataBuffer& out) const;
    void UnpackFromMemory(const unsigned char* p56);

    uint32_t m_signature;
    uint64_t m_recordSize;  // the bytes after this field: 44 when written
    uint16_t m_versionMadeBy;
    uint16_t m_versionNeeded;
    uint32_t m_diskNumber;
    uint32_t m_centralDirDisk;
    uint64_t m_numEntriesThisDisk;
    uint64_t m_numEntries;
    uint64_t m_centralDirSize;
    uint64_t m_centralDirOffset;
};

// Zip64 end-of-central-directory locator: 20 bytes, just before the end
// record.
class LVZ_Zip64Locator {
public:
    static constexpr unsigned kFixedSize = 20;

    LVZ_Zip64Locator();

    void PackToDb(DataBuffer& out) const;
    void UnpackFromMemory(const unsigned char* p20);

    uint32_t m_signature;
    uint32_t m_zip64RecordDisk;
    uint64_t m_zip64RecordOffset;
    uint32_t m_numDisks;
};

// Data descriptor: the CRC-32 and the two sizes that follow an entry's data
// when its local flag bit 3 is set. The signature in front is optional
// (APPNOTE 4.3.9.3); the sizes are 32-bit, or 64-bit when the entry's local
// header carries a zip64 field. Our writers make one only after a copied
// entry whose password check is keyed to its time (they otherwise seek back
// to the local header); readers take the central record's values, and the
// local-header loader reads it to report a descriptor that disagrees.
class LVZ_DataDescriptor2 {
public:
    static constexpr unsigned kMaxSize = 24;

    LVZ_DataDescriptor2();

    // Reads the descriptor at p (avail bytes there); returns the bytes it
    // takes (12, 16, 20 or 24), or 0 when fewer are available. A leading
    // signature is recognised as such, so a CRC of 0x08074B50 without one
    // reads wrongly: the format leaves that ambiguous, and the central
    // record stays the value used.
    unsigned UnpackFromMemory(const unsigned char* p, uint32_t avail, bool zip64);
    // The CRC and both sizes equal those of the central record.
    bool agreesWith(const LVZ_DirectoryEntry2& central) const;

    bool m_hasSignature;
    uint32_t m_crc32;
    int64_t m_compressedSize;
    int64_t m_uncompressedSize;
};
