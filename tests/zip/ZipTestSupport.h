// Fixtures of the zip tests: an archive state over archive bytes with one
// mapped entry per central record (found from the end records), and a small
// archive builder over the record packers and the two ciphers, so that what
// the library writes can be handed to real tools.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "../support/RecordingLog.h"
#include "../support/ToolRunner.h"
#include "compress/LumvekDeflate.h"
#include "core/DataBuffer.h"
#include "core/XString.h"
#include "crypto/ZipCRC.h"
#include "platform/MemoryData.h"
#include "platform/OutputDataBuffer.h"
#include "zip/PwdProtect.h"
#include "zip/WinZipAes.h"
#include "zip/ZipEntry.h"
#include "zip/ZipRecords.h"
#include "zip/ZipSystem.h"

namespace lvziptest {

using lvtest::RecordingLog;

inline std::string dbString(const DataBuffer& db) {
    return std::string(reinterpret_cast<const char*>(db.getData2()), db.getSize());
}

// An archive state over a copy of the bytes, its entries made from the
// central directory as the opener would: the end record (or the zip64 end
// record its locator names) gives where the records are.
class MappedArchive {
public:
    explicit MappedArchive(const std::string& bytes) : m_zs(ZipSystem::createNewZipSystem()) {
        m_archiveId = ZipSystem::nextArchiveId();
        MemoryData* data = m_zs->newMemoryData(m_archiveId);
        unsigned char* copy = new unsigned char[bytes.size() + 1];
        memcpy(copy, bytes.data(), bytes.size());
        data->setDataFromMemory2(copy, unsigned(bytes.size()));
        m_ok = mapEntries(*data, bytes);
    }
    ~MappedArchive() {
        LogNull quiet;
        m_zs->clearZipSystem(quiet);
        m_zs->decRefCount();
    }
    MappedArchive(const MappedArchive&) = delete;
    MappedArchive& operator=(const MappedArchive&) = delete;

    bool ok() const { return m_ok; }
    ZipSystem& zs() { return *m_zs; }
    int count() { return m_zs->numZipEntries(); }
    ZipEntryMapped& entry(int i) { return *static_cast<ZipEntryMapped*>(m_zs->zipEntryAt(i)); }
    std::string name(int i) {
        StringBuffer sb;
        entry(i)._get_FileNameUtf8(sb);
        return sb.getString();
    }

private:
    bool mapEntries(MemoryData& data, const std::string& bytes) {
        if (bytes.size() < LVZ_EndOfDir2::kFixedSize) return false;
        size_t eocd = bytes.rfind(std::string("PK\x05\x06", 4));
        if (eocd == std::string::npos || eocd + LVZ_EndOfDir2::kFixedSize > bytes.size()) return false;
        const unsigned char* b = reinterpret_cast<const unsigned char*>(bytes.data());
        LVZ_EndOfDir2 end;
        end.UnpackFromMemory(b + eocd);
        uint64_t offset = uint64_t(end.m_centralDirOffset), count = end.m_numEntries;
        if (eocd >= LVZ_Zip64Locator::kFixedSize && lvzip::getLe32(b + eocd - 20) == lvzip::kZip64LocatorSig) {
            LVZ_Zip64Locator loc;
            loc.UnpackFromMemory(b + eocd - 20);
            if (loc.m_zip64RecordOffset + LVZ_Zip64EndOfDir::kFixedSize > bytes.size()) return false;
            LVZ_Zip64EndOfDir z64;
            z64.UnpackFromMemory(b + loc.m_zip64RecordOffset);
            if (z64.m_signature != lvzip::kZip64EndOfDirSig) return false;
            offset = z64.m_centralDirOffset;
            count = z64.m_numEntries;
        }
        for (uint64_t i = 0; i < count; ++i) {
            if (offset + LVZ_DirectoryEntry2::kFixedSize > bytes.size()) return false;
            LVZ_DirectoryEntry2 d;
            d.UnpackFromMemory(b + offset);
            LogNull quiet;
            ZipEntryMapped* e = ZipEntryMapped::createNewMappedEntry(m_zs, m_archiveId, quiet);
            e->setCentralDirOffset(int64_t(offset));
            if (!m_zs->insertZipEntry2(e)) return false;
            offset += LVZ_DirectoryEntry2::kFixedSize + d.m_nameLen + d.m_extraLen + d.m_commentLen;
        }
        (void)data;
        return true;
    }

    ZipSystem* m_zs;
    uint32_t m_archiveId;
    bool m_ok;
};

// One entry for ArchiveBuilder.
struct BuildEntry {
    std::string name;         // stored bytes
    std::string data;         // uncompressed
    uint16_t method = 0;      // 0 stored or 8 deflated
    int encryption = 0;       // 0, ZipSystem::kEncryptWinZipAes or kEncryptPkware
    int keyBits = 256;        // WinZip AES key length
    std::string password;     // for both ciphers
    std::string unicodePath;  // when set: an Info-ZIP Unicode Path field with this name
    bool staleUnicodeCrc = false;
    uint16_t flags = 0;  // extra general-purpose flags (0x0800: UTF-8 name)
};

// Writes the entries with the record packers: local header, data, central
// records, then (with zip64) the zip64 end record and locator, then the end
// record. With zip64 the local headers carry the zip64 field as a forced
// write gives them.
inline std::string buildArchive(const std::vector<BuildEntry>& entries, bool zip64, RecordingLog& log,
                                std::vector<LVZ_DirectoryEntry2>* centralOut = nullptr) {
    DataBuffer archive, central;
    ZipEntryBase::m_forceZip64 = zip64;
    for (const BuildEntry& be : entries) {
        DataBuffer plain, payload;
        plain.append(be.data.data(), unsigned(be.data.size()));
        // Empty data is stored as nothing, whatever the method.
        if (be.method == 8 && !be.data.empty())
            LumvekDeflate::deflateDb(false, plain, payload, 6, nullptr, log);
        else
            payload.append(plain);
        const uint32_t crc = ZipCRC::getCRC(plain.getData2(), plain.getSize());

        DataBuffer body;
        uint16_t headerMethod = be.method, flags = be.flags;
        uint32_t headerCrc = crc;
        XString pwd;
        pwd.setFromUtf8(be.password.c_str());
        if (be.encryption == ZipSystem::kEncryptPkware) {
            PwdProtect pp;
            char header[12];
            pp.cryptHeader("utf-8", pwd, crc, header, log);
            body.append(header, 12);
            pp._transformEncode(payload.getData2(), payload.getSize(), log);
            body.append(payload);
            flags |= lvzip::kFlagEncrypted;
        } else if (be.encryption == ZipSystem::kEncryptWinZipAes) {
            WinZipAes aes;
            OutputDataBuffer out(&body);
            aes.wzEncryptInit(pwd, uint32_t(be.keyBits), out, nullptr, log);
            aes._transformEncode(payload.getData2(), payload.getSize(), log);
            out.writeDbPM(payload, nullptr, log);
            aes.wzEncryptFinalize(out, nullptr, log, false);
            headerMethod = lvzip::kMethodWinZipAes;
            headerCrc = 0;
            flags |= lvzip::kFlagEncrypted;
        } else {
            body.append(payload);
        }

        DataBuffer unicodeField;
        if (!be.unicodePath.empty()) {
            lvzip::putLe16(unicodeField, lvzip::kExtraUnicodePath);
            lvzip::putLe16(unicodeField, uint16_t(5 + be.unicodePath.size()));
            unicodeField.appendChar(1);
            uint32_t nameCrc =
                ZipCRC::getCRC(reinterpret_cast<const unsigned char*>(be.name.data()), unsigned(be.name.size()));
            lvzip::putLe32(unicodeField, be.staleUnicodeCrc ? nameCrc ^ 1 : nameCrc);
            unicodeField.append(be.unicodePath.data(), unsigned(be.unicodePath.size()));
        }
        DataBuffer aesField;
        if (be.encryption == ZipSystem::kEncryptWinZipAes)
            lvzip::packWinZipAesExtra(be.keyBits, plain.getSize() ? be.method : 0, aesField);

        LVZ_FileHeader2 lh;
        lh.m_versionNeeded = zip64 ? 45 : 20;
        lh.m_flags = flags;
        lh.m_method = headerMethod;
        lh.m_modTime = 0x6000;  // 12:00:00
        lh.m_modDate = 0x5A21;  // 2025-01-01
        lh.m_crc32 = headerCrc;
        lh.m_compressedSize = body.getSize();
        lh.m_uncompressedSize = plain.getSize();
        lh.m_nameLen = uint16_t(be.name.size());
        DataBuffer localExtra;
        OutputDataBuffer extraOut(&localExtra);
        uint32_t zip64Len = 0;
        bool failed = false;
        lh.addZip64(extraOut, zip64Len, failed, nullptr, log);
        localExtra.append(unicodeField);
        localExtra.append(aesField);
        lh.m_extraLen = uint16_t(localExtra.getSize());

        LVZ_DirectoryEntry2 cd;
        cd.m_versionMadeBy = lh.m_versionNeeded;
        cd.m_versionNeeded = lh.m_versionNeeded;
        cd.m_flags = flags;
        cd.m_method = headerMethod;
        cd.m_modTime = lh.m_modTime;
        cd.m_modDate = lh.m_modDate;
        cd.m_crc32 = headerCrc;
        cd.m_compressedSize = lh.m_compressedSize;
        cd.m_uncompressedSize = lh.m_uncompressedSize;
        cd.m_localHeaderOffset = archive.getSize();
        cd.m_nameLen = lh.m_nameLen;
        cd.m_externalAttr = 0x20;
        DataBuffer centralExtra;
        cd.packZip64(centralExtra);
        centralExtra.append(unicodeField);
        centralExtra.append(aesField);
        cd.m_extraLen = uint16_t(centralExtra.getSize());

        lh.PackToDb(archive);
        archive.append(be.name.data(), unsigned(be.name.size()));
        archive.append(localExtra);
        archive.append(body);
        cd.PackToDb(central);
        central.append(be.name.data(), unsigned(be.name.size()));
        central.append(centralExtra);
        if (centralOut) centralOut->push_back(cd);
    }
    ZipEntryBase::m_forceZip64 = false;

    const int64_t centralOffset = archive.getSize();
    archive.append(central);
    LVZ_EndOfDir2 end;
    end.m_numEntriesThisDisk = end.m_numEntries = uint32_t(entries.size());
    end.m_centralDirSize = central.getSize();
    end.m_centralDirOffset = centralOffset;
    if (zip64) {
        LVZ_Zip64EndOfDir z64;
        z64.m_versionMadeBy = z64.m_versionNeeded = 45;
        z64.m_numEntriesThisDisk = z64.m_numEntries = entries.size();
        z64.m_centralDirSize = central.getSize();
        z64.m_centralDirOffset = uint64_t(centralOffset);
        LVZ_Zip64Locator loc;
        loc.m_zip64RecordOffset = archive.getSize();
        loc.m_numDisks = 1;
        z64.PackToDb(archive);
        loc.PackToDb(archive);
        // Everything is in the zip64 record: the end record points there.
        end.m_numEntriesThisDisk = end.m_numEntries = 0xFFFF;
        end.m_centralDirOffset = int64_t(lvzip::kMax32);
    }
    end.PackToDb(archive);
    return dbString(archive);
}

}  // namespace lvziptest
