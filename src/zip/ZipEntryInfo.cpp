// Lazy loading of a mapped entry's central record and local header. Every
// length a record gives (name, extra area, comment, each extra field) is
// checked against what the archive data holds before anything is taken.
#include <initializer_list>

#include "core/DataBuffer.h"
#include "core/LogBase.h"
#include "crypto/ZipCRC.h"
#include "platform/MemoryData.h"
#include "text/EncodingConvert.h"
#include "zip/ZipEntry.h"
#include "zip/ZipSystem.h"

using namespace lvzip;

namespace {

constexpr int kCodePageUtf8 = 65001;
constexpr int kCodePageOemUs = 437;

const unsigned char* sbBytes(const StringBuffer& sb) { return reinterpret_cast<const unsigned char*>(sb.getString()); }

bool failRead(LogBase& log, const char* message, int64_t position) {
    log.LogError(message);
    log.LogDataInt64("filePosition", position);
    return false;
}

}  // namespace

ZipEntryInfo::ZipEntryInfo()
    : m_centralLoaded(false), m_localLoaded(false), m_localHeaderOffset(0), m_centralDirOffset(0), m_hasUtf8Name(false),
      m_hasStoredComment(false), m_encryption(0), m_keyLength(0), m_actualMethod(0), m_dataOffset(0),
      m_copiedLocalHeaderOffset(0), m_apart(false) {}

void ZipEntryInfo::getPathUtf8(StringBuffer& out) const { out.append(m_hasUtf8Name ? m_utf8Name : m_storedName); }

bool ZipEntryInfo::loadCentralDirInfo(MemoryData& data, int64_t centralOffset, int oemCodePage, LogBase& log) {
    if (m_centralLoaded) return true;
    LogContextExitor ctx(log, "loadCentralDirInfo");
    m_storedName.clear();
    m_utf8Name.clear();
    m_hasUtf8Name = false;
    m_storedComment.clear();
    m_hasStoredComment = false;
    m_encryption = 0;
    m_keyLength = 0;

    m_centralDirOffset = centralOffset;
    const unsigned char* p = data.getMemData64(centralOffset, LVZ_DirectoryEntry2::kFixedSize, log);
    if (!p) return failRead(log, "Failed to read central dir header.", centralOffset);
    m_centralDir.UnpackFromMemory(p);
    if (m_centralDir.m_signature != kCentralDirSig)
        return failRead(log, "Not a central directory record.", centralOffset);
    m_actualMethod = m_centralDir.m_method;

    int64_t pos = centralOffset + LVZ_DirectoryEntry2::kFixedSize;
    if (m_centralDir.m_nameLen) {
        p = data.getMemData64(pos, m_centralDir.m_nameLen, log);
        if (!p) return failRead(log, "Failed to read central dir filename", pos);
        m_storedName.appendN(reinterpret_cast<const char*>(p), m_centralDir.m_nameLen);
        if (log.m_verboseLogging) log.LogDataQP2("filenameQP", sbBytes(m_storedName), m_storedName.getSize());
    }
    pos += m_centralDir.m_nameLen;

    if (m_centralDir.m_extraLen) {
        p = data.getMemData64(pos, m_centralDir.m_extraLen, log);
        if (!p) return failRead(log, "Failed to get central dir extra fields", pos);
        // File data hands out a cache pointer that the next read replaces.
        DataBuffer extra;
        if (!extra.append(p, m_centralDir.m_extraLen)) return false;
        LogContextExitor extraCtx(log, "parseExtraCentralDirFields");
        if (!parseExtraCentralDirFields(extra.getData2(), log))
            return failRead(log, "Bad central dir extra fields", pos);
    } else if (!parseExtraCentralDirFields(nullptr, log)) {
        return failRead(log, "Bad central dir extra fields", pos);
    }
    pos += m_centralDir.m_extraLen;

    m_localHeaderOffset = m_centralDir.m_localHeaderOffset;
    if (log.m_verboseLogging) log.LogDataInt64("lfhOffset", m_localHeaderOffset);

    if (m_centralDir.m_commentLen) {
        p = data.getMemData64(pos, m_centralDir.m_commentLen, log);
        if (!p) return failRead(log, "Failed to get central dir comment", pos);
        m_storedComment.appendN(reinterpret_cast<const char*>(p), m_centralDir.m_commentLen);
        m_hasStoredComment = true;
    }

    if (!(m_centralDir.m_flags & kFlagUtf8) && !m_hasUtf8Name && m_storedName.getSize())
        convertStoredName(oemCodePage, log);
    m_centralLoaded = true;
    return true;
}

void ZipEntryInfo::convertStoredName(int oemCodePage, LogBase& log) {
    int codePage = checkFixPathCodePage(oemCodePage, m_storedName, log);
    // A name that is not UTF-8 cannot be read as UTF-8: the OEM default
    // (code page 437) reads every byte.
    if (codePage == kCodePageUtf8 && !m_storedName.isValidUtf8()) codePage = kCodePageOemUs;
    for (int cp : {codePage, kCodePageOemUs}) {
        m_utf8Name.clear();
        if (cp == kCodePageUtf8) {
            m_utf8Name.append(m_storedName);
        } else {
            EncodingConvert conv;
            DataBuffer out;
            LogNull quiet;
            conv.EncConvert(cp, kCodePageUtf8, sbBytes(m_storedName), m_storedName.getSize(), out, quiet);
            m_utf8Name.append(out);
        }
        m_utf8Name.replaceCharUtf8('\\', '/');
        if (m_utf8Name.getSize()) break;
    }
    m_hasUtf8Name = m_utf8Name.getSize() != 0;
}

int ZipEntryInfo::checkFixPathCodePage(int codePage, const StringBuffer& name, LogBase&) {
    if ((codePage != 437 && codePage != 850) || name.getSize() == 0) return codePage;
    int oemBytes = 0, windowsBytes = 0;
    const unsigned char* p = sbBytes(name);
    for (unsigned i = 0; i < name.getSize(); ++i) {
        const unsigned b = p[i];
        // Box-drawing and accented letters that only the Latin-1 OEM page
        // (858, 850 with the euro sign) places here.
        if (b == 0x81 || b == 0x83 || (b >= 0x85 && b <= 0x90) || (b >= 0x95 && b <= 0x9F) || b == 0xA1 || b == 0xA4 ||
            b == 0xA5)
            return 858;
        // Bytes common in UTF-8 and Windows-1252 names but rare in OEM ones.
        if ((b >= 0xA6 && b <= 0xB4) || (b >= 0xB9 && b <= 0xBC) || (b >= 0xBF && b <= 0xC5) ||
            (b >= 0xC8 && b <= 0xCF) || b >= 0xEF) {
            if (name.isValidUtf8()) return kCodePageUtf8;
            ++windowsBytes;
        } else if (b == 0xA0 || b == 0xA2 || b == 0xA3) {
            ++oemBytes;
        }
    }
    if (oemBytes > windowsBytes) return 858;
    return windowsBytes ? 1252 : codePage;
}

bool ZipEntryInfo::readZip64Values(const unsigned char* data, uint16_t size, unsigned& supplied, LogBase& log) {
    LVZ_DirectoryEntry2& d = m_centralDir;
    struct Slot {
        uint32_t field32;
        int64_t* value;
    } slots[] = {{d.m_uncompressedSize32, &d.m_uncompressedSize},
                 {d.m_compressedSize32, &d.m_compressedSize},
                 {d.m_localHeaderOffset32, &d.m_localHeaderOffset}};
    uint32_t pos = 0;
    for (unsigned i = 0; i < 3; ++i) {
        const Slot& s = slots[i];
        if (s.field32 != kMax32) continue;  // APPNOTE 4.5.3: only the marked values are present
        if (size - pos < 8) break;
        const uint64_t v = getLe64(data + pos);
        pos += 8;
        if (v > uint64_t(INT64_MAX)) {
            log.LogError("Zip64 value out of range.");
            return false;
        }
        *s.value = int64_t(v);
        supplied |= 1u << i;
    }
    return true;
}

void ZipEntryInfo::takeUnicodePath(const unsigned char* data, uint16_t size, LogBase& log) {
    // Version 1 and the CRC-32 of the stored name: a field that does not
    // match was left behind by a rename and must not name the entry.
    const bool current =
        data[0] == 1 && getLe32(data + 1) == ZipCRC::getCRC(sbBytes(m_storedName), m_storedName.getSize());
    StringBuffer name;
    name.appendN(reinterpret_cast<const char*>(data + 5), size - 5u);
    if (!current || !name.isValidUtf8() || name.getSize() == 0) {
        if (log.m_verboseLogging) log.LogInfo("Info-ZIP Unicode Path field does not match the stored name: ignored.");
        return;
    }
    m_utf8Name.setString(name);
    m_hasUtf8Name = true;
    if (log.m_verboseLogging) {
        log.LogInfo("Info-ZIP Unicode Path Extra Field");
        log.LogDataQP2("infoZipUtf8Filename", sbBytes(m_utf8Name), m_utf8Name.getSize());
    }
}

bool ZipEntryInfo::parseExtraCentralDirFields(const unsigned char* extra, LogBase& log) {
    bool zip64Seen = false;
    unsigned supplied = 0;
    ExtraFieldWalker walker(extra, m_centralDir.m_extraLen);
    uint16_t id = 0, size = 0;
    const unsigned char* data = nullptr;
    while (walker.next(id, data, size)) {
        if (log.m_verboseLogging) {
            log.LogHex("ExtraHeaderId", id);
            log.LogDataLong("ExtraHeaderLen", size);
        }
        switch (id) {
            case kExtraZip64:
                if (size < 8 || zip64Seen) break;
                zip64Seen = true;
                if (!readZip64Values(data, size, supplied, log)) return false;
                break;
            case kExtraWinZipAes: {
                if (size < 7) break;
                const int strength = data[4];
                if (strength < 1 || strength > 3) {
                    log.LogError("Unsupported WinZip AES key strength.");
                    log.LogDataLong("strength", strength);
                    return false;
                }
                m_encryption = ZipSystem::kEncryptWinZipAes;
                m_keyLength = winZipAesKeyLength(strength);
                m_actualMethod = getLe16(data + 5);
                if (log.m_verboseLogging) {
                    log.LogInfo("WinZip AES extra header.");
                    log.LogDataLong("actualCompressionMethod", m_actualMethod);
                    log.LogDataLong("keyLength", m_keyLength);
                }
                break;
            }
            case kExtraUnicodePath:
                if (size >= 5) takeUnicodePath(data, size, log);
                break;
            case kExtraStrongEncryption:
                if (log.m_verboseLogging && size >= 8) {
                    log.LogInfo("Strong Encryption Header (0x0017)");
                    log.LogDataLong("Format", getLe16(data));
                    log.LogHex("AlgId", getLe16(data + 2));
                    log.LogDataLong("Bitlen", getLe16(data + 4));
                    log.LogDataLong("Flags", getLe16(data + 6));
                }
                break;
            default: break;
        }
    }
    if (walker.overran()) {
        log.LogError("Extra field runs past the end of its area.");
        log.LogDataLong("extraFieldOffset", int32_t(walker.position()));
    }
    // A 32-bit field of 0xFFFFFFFF whose zip64 value never came would read
    // as a size or offset of 0.
    const uint32_t marked[] = {m_centralDir.m_uncompressedSize32, m_centralDir.m_compressedSize32,
                               m_centralDir.m_localHeaderOffset32};
    for (unsigned i = 0; i < 3; ++i) {
        if (marked[i] == kMax32 && !(supplied & (1u << i))) {
            log.LogError("Zip64 extra field lacks a value its record marks.");
            return false;
        }
    }
    return true;
}

bool ZipEntryInfo::loadLocalFileHeader(MemoryData& data, int64_t centralOffset, int oemCodePage, LogBase& log) {
    if (m_localLoaded) return true;
    if (!loadCentralDirInfo(data, centralOffset, oemCodePage, log)) return false;
    LogContextExitor ctx(log, "loadLocalFileHeader");
    const unsigned char* p = data.getMemData64(m_localHeaderOffset, LVZ_FileHeader2::kFixedSize, log);
    if (!p) return failRead(log, "Failed to access local file header", m_localHeaderOffset);
    m_localHeader.UnpackFromMemory(p);
    if (m_localHeader.m_signature != kLocalHeaderSig)
        return failRead(log, "Not a local file header.", m_localHeaderOffset);
    const int64_t extraPos = m_localHeaderOffset + LVZ_FileHeader2::kFixedSize + m_localHeader.m_nameLen;
    m_dataOffset = extraPos + m_localHeader.m_extraLen;
    if (m_centralDir.m_compressedSize > data.getSize64() - m_dataOffset)
        return failRead(log, "Entry data runs past the end of the archive.", m_dataOffset);
    if (m_localHeader.m_extraLen) {
        p = data.getMemData64(extraPos, m_localHeader.m_extraLen, log);
        if (!p) return failRead(log, "Failed to get extra field after file header", extraPos);
        LumvekEncryptionExtraData mark;
        if (mark.UnpackFromArea(p, m_localHeader.m_extraLen)) {
            m_encryption = mark.m_encryption;
            m_keyLength = mark.m_keyLength;
            if (log.m_verboseLogging) {
                log.LogInfo("Lumvek Encrypted.");
                log.LogDataLong("encryption", m_encryption);
                log.LogDataLong("keylen", m_keyLength);
            }
        }
    }
    if (m_localHeader.m_flags & kFlagDataDescriptor) checkDataDescriptor(data, log);
    m_localLoaded = true;
    return true;
}

void ZipEntryInfo::checkDataDescriptor(MemoryData& data, LogBase& log) const {
    if (!log.m_verboseLogging) return;
    const int64_t pos = m_dataOffset + m_centralDir.m_compressedSize;
    const int64_t left = data.getSize64() - pos;
    const unsigned n = unsigned(left < int64_t(LVZ_DataDescriptor2::kMaxSize) ? left : LVZ_DataDescriptor2::kMaxSize);
    const unsigned char* p = n ? data.getMemData64(pos, n, log) : nullptr;
    // The zip64 form goes with a local header whose sizes are in its zip64 field.
    const bool zip64 = m_localHeader.m_compressedSize32 == kMax32 || m_localHeader.m_uncompressedSize32 == kMax32;
    LVZ_DataDescriptor2 dd;
    if (!p || !dd.UnpackFromMemory(p, n, zip64)) {
        log.LogInfo("Data descriptor missing after the entry data.");
        return;
    }
    if (!dd.agreesWith(m_centralDir)) {
        log.LogInfo("Data descriptor disagrees with the central directory; the central values are used.");
        log.LogDataUint32("descriptorCrc", dd.m_crc32);
        log.LogDataInt64("descriptorCompressedSize", dd.m_compressedSize);
        log.LogDataInt64("descriptorUncompressedSize", dd.m_uncompressedSize);
    }
}

bool ZipEntryInfo::checkByteIsTime() const {
    const uint16_t flags = m_centralDir.m_flags;
    return (flags & kFlagEncrypted) && (flags & kFlagDataDescriptor) && !(flags & kFlagStrongEncryption) &&
           m_centralDir.m_method != kMethodWinZipAes;
}
