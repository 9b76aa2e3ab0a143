#include "zip/ZipEntry.h"

#include <new>

#include "compress/LumvekDeflate.h"
#include "core/LogBase.h"
#include "core/XString.h"
#include "crypto/LumvekRand.h"
#include "crypto/ZipCRC.h"
#include "platform/FileSys.h"
#include "platform/LumvekSysTime.h"
#include "platform/MemoryData.h"
#include "platform/Psdk.h"
#include "platform/lvDateParser.h"
#include "platform/lvFileInfo.h"
#include "platform/lvOutput.h"
#include "zip/ZipSystem.h"

using namespace lvzip;

std::atomic<bool> ZipEntryBase::m_forceZip64{false};

void ZipWriteInfo::clearWriteInfo() {
    m_compressedSize = 0;
    m_uncompressedSize = 0;
    m_localHeaderOffset = 0;
    m_crc32 = 0;
    m_dosDate = 0;
    m_dosTime = 0;
    m_headerMethod = 0;
    m_actualMethod = 0;
    m_flags = 0;
    m_versionNeeded = 10;
    m_encryption = 0;
    m_unicodePathExtra.clearWithDeallocate();
}

// ---- ZipEntryBase ----

ZipEntryBase::ZipEntryBase(ZipSystem* zs, uint32_t archiveId, Kind kind)
    : m_zipSystem(zs), m_entryMagic(kEntryValidWord), m_kind(kind), m_entryId(newEntryId()), m_archiveId(archiveId),
      m_textFlag(false), m_textFlagSet(false), m_dateTimeSet(false), m_dosTime(0), m_dosDate(0), m_comment(nullptr),
      m_name(nullptr), m_flags(0), m_compressionLevel(6) {
    if (m_zipSystem) m_zipSystem->incRefCount();
}

ZipEntryBase::~ZipEntryBase() {
    clearEntryBase();
    lvClearValidWord(m_entryMagic);
}

uint32_t ZipEntryBase::newEntryId() {
    uint32_t id = LumvekRand::getUniqueCounter32();
    if (!id) id = LumvekRand::randomUnsignedLong();
    if (!id) id = Psdk::getTickCount();
    return id ? id : 1;
}

void ZipEntryBase::clearEntryBase() {
    if (m_zipSystem) {
        ZipSystem* zs = m_zipSystem;
        m_zipSystem = nullptr;
        zs->decRefCount();
    }
    m_kind = kEmpty;
    m_entryId = 0;
    m_archiveId = 0;
    m_dateTimeSet = false;
    m_dosTime = m_dosDate = 0;
    m_flags = 0;
    delete m_comment;
    m_comment = nullptr;
    delete m_name;
    m_name = nullptr;
}

void ZipEntryBase::_get_FileNameUtf8(StringBuffer& out) { out.clear(); }

void ZipEntryBase::_get_FileNameHex(StringBuffer& out) { out.clear(); }

void ZipEntryBase::ownNameUtf8(StringBuffer& out) const {
    out.clear();
    if (m_name) out.append(*m_name);
    out.removeInvalidFilenameChars();
}

void ZipEntryBase::ownNameHex(StringBuffer& out) const {
    StringBuffer name;
    ownNameUtf8(name);
    out.clear();
    out.appendHexDataNoWS(reinterpret_cast<const unsigned char*>(name.getString()), name.getSize(), false);
}

void ZipEntryBase::_put_CompressionLevel(int level) {
    m_compressionLevel = uint8_t(level < 0 ? 0 : level > 9 ? 9 : level);
}

void ZipEntryBase::_get_LocalFileDateTime2(LumvekSysTime& out) { out.getCurrentLocal(); }

void ZipEntryBase::_get_LocalFileDateTime(LumvekSysTime& out) {
    if (!m_dateTimeSet) {
        _get_LocalFileDateTime2(out);
        return;
    }
    out.fromDosDateTime(m_dosDate, m_dosTime, nullptr);
}

void ZipEntryBase::_put_LocalFileDateTime(const LumvekSysTime& t) {
    LumvekSysTime copy;
    copy.copyFrom(t);
    copy.toDosDateTime(true, m_dosDate, m_dosTime, nullptr);
    m_dateTimeSet = true;
}

void ZipEntryBase::_get_Comment(StringBuffer& out) {
    out.clear();
    if (m_comment) out.append(*m_comment);
}

void ZipEntryBase::_put_Comment(const char* utf8) {
    if (!m_comment) m_comment = new (std::nothrow) StringBuffer;
    if (m_comment) m_comment->setString(utf8 ? utf8 : "");
}

void ZipEntryBase::put_FileName(XString& name) {
    if (!m_name) m_name = new (std::nothrow) StringBuffer;
    if (m_name) m_name->setString(name.getUtf8());
}

bool ZipEntryBase::isFilenameNonNull(LogBase& log) const {
    if (m_name) return true;
    log.LogError("Zip entry has null filename.");
    return false;
}

void ZipEntryBase::copyFrom(ZipEntryBase& other) {
    if (&other == this) return;
    m_entryId = other.m_entryId;
    m_dateTimeSet = other.m_dateTimeSet;
    m_dosTime = other.m_dosTime;
    m_dosDate = other.m_dosDate;
    // A mapped entry's comment may still lie in the archive only.
    StringBuffer comment;
    other._get_Comment(comment);
    delete m_comment;
    m_comment = other.m_comment || comment.getSize() ? new (std::nothrow) StringBuffer : nullptr;
    if (m_comment) m_comment->setString(comment);
    if (other.m_name || !m_name) {
        StringBuffer name;
        if (other.m_name)
            name.setString(*other.m_name);
        else
            other._get_FileNameUtf8(name);
        if (!m_name) m_name = new (std::nothrow) StringBuffer;
        if (m_name) m_name->setString(name);
    }
    m_textFlag = other.m_textFlag;
    m_textFlagSet = other.m_textFlagSet;
    m_flags = other.m_flags;
    m_compressionLevel = other.m_compressionLevel;
}

bool ZipEntryBase::_genInfoZipUPathExtra(const StringBuffer& storedName, DataBuffer& out, LogBase&) {
    out.clear();
    StringBuffer utf8;
    _get_FileNameUtf8(utf8);
    if (utf8.getSize() == 0) return false;
    putLe16(out, kExtraUnicodePath);
    putLe16(out, uint16_t(5 + utf8.getSize()));
    out.appendChar(1);
    putLe32(out, ZipCRC::getCRC(reinterpret_cast<const unsigned char*>(storedName.getString()), storedName.getSize()));
    out.append(utf8);
    return true;
}

bool ZipEntryBase::writeWzAesExtraHeader(_lvOutput& out, int keyLengthBits, uint16_t actualMethod,
                                         int64_t uncompressedSize, ProgressMonitor* pm, LogBase& log) {
    DataBuffer field;
    packWinZipAesExtra(keyLengthBits, uncompressedSize == 0 ? 0 : actualMethod, field);
    return out.writeDbPM(field, pm, log);
}

// ---- ZipEntryMapped ----

ZipEntryMapped* ZipEntryMapped::createNewMappedEntry(ZipSystem* zs, uint32_t archiveId, LogBase&) {
    if (!zs) return nullptr;
    ZipEntryMapped* e = new (std::nothrow) ZipEntryMapped(zs, archiveId);
    if (e) e->setAccessibleFlag(true);
    return e;
}

ZipEntryMapped::~ZipEntryMapped() {
    delete m_info;
    m_info = nullptr;
}

MemoryData* ZipEntryMapped::archiveData() {
    return m_zipSystem ? m_zipSystem->getMappedZipMemory(m_archiveId) : nullptr;
}

bool ZipEntryMapped::ensureCentralDirInfo(LogBase& log) {
    if (m_info && m_info->m_centralLoaded) return true;
    MemoryData* data = archiveData();
    if (!data) return false;
    if (!m_info) m_info = new (std::nothrow) ZipEntryInfo;
    if (!m_info) return false;
    return m_info->loadCentralDirInfo(*data, m_centralDirOffset, m_zipSystem->m_oemCodePage, log);
}

bool ZipEntryMapped::ensureCentralDirInfo2() {
    LogNull quiet;
    return ensureCentralDirInfo(quiet);
}

bool ZipEntryMapped::loadLocalHeader(LogBase& log) {
    if (!ensureCentralDirInfo(log)) return false;
    if (m_info->m_localLoaded) return true;
    MemoryData* data = archiveData();
    return data && m_info->loadLocalFileHeader(*data, m_centralDirOffset, m_zipSystem->m_oemCodePage, log);
}

bool ZipEntryMapped::ensureLocalFileInfo(LogBase& log) {
    if (!loadLocalHeader(log)) return false;
    return m_info->m_apart || checkApart(log);
}

bool ZipEntryMapped::checkApart(LogBase& log) {
    CritSecExitor lock(m_zipSystem);
    const ArchiveSpans* spans = m_zipSystem->spansOf(m_archiveId);
    ZipEntryInfo& info = *m_info;
    const int64_t start = info.m_localHeaderOffset, end = info.m_dataOffset + info.m_centralDir.m_compressedSize;
    bool apart = !spans || !spans->otherPartBeginsIn(start, end, m_entryId);
    const ArchiveSpans::Part* before = spans ? spans->partBefore(start) : nullptr;
    if (apart && before) {
        int64_t beforeEnd = before->end;
        int hint = 0;
        ZipEntryBase* e = before->isCentralDir ? nullptr : m_zipSystem->getZipEntry2(before->entryId, hint);
        if (e && e->getKind() == kMapped) {
            // Its true end, once its local header says where its data begin.
            ZipEntryMapped* other = static_cast<ZipEntryMapped*>(e);
            LogNull quiet;
            if (other->loadLocalHeader(quiet))
                beforeEnd = other->m_info->m_dataOffset + other->m_info->m_centralDir.m_compressedSize;
        }
        apart = beforeEnd <= start;
    }
    if (!apart) {
        log.LogError("The entry's data overlap another entry or the central directory: refused as a zip bomb.");
        log.LogDataInt64("localHeaderOffset", start);
        return false;
    }
    info.m_apart = true;
    return true;
}

bool ZipEntryMapped::copyCompressed(DataBuffer& out, LogBase& log) {
    if (!ensureLocalFileInfo(log)) return false;
    const int64_t n = m_info->m_centralDir.m_compressedSize;
    if (n >= int64_t(kMax32)) {
        log.LogError("Entry too large to copy into memory.");
        return false;
    }
    MemoryData* data = archiveData();
    if (!data) return false;
    if (n == 0) return true;
    const unsigned char* p = data->getMemData64(m_info->m_dataOffset, unsigned(n), log);
    return p && out.append(p, unsigned(n));
}

uint32_t ZipEntryMapped::_get_Crc() { return ensureCentralDirInfo2() ? m_info->m_centralDir.m_crc32 : 0; }

void ZipEntryMapped::_get_FileNameUtf8(StringBuffer& out) {
    out.clear();
    if (m_name)
        out.append(*m_name);
    else if (ensureCentralDirInfo2())
        m_info->getPathUtf8(out);
    out.removeInvalidFilenameChars();
}

void ZipEntryMapped::_get_FileNameHex(StringBuffer& out) {
    out.clear();
    if (ensureCentralDirInfo2())
        out.appendHexDataNoWS(reinterpret_cast<const unsigned char*>(m_info->m_storedName.getString()),
                              m_info->m_storedName.getSize(), false);
}

int64_t ZipEntryMapped::_get_CompressedLength64() {
    return ensureCentralDirInfo2() ? m_info->m_centralDir.m_compressedSize : 0;
}

int64_t ZipEntryMapped::_get_UncompressedLength64() {
    return ensureCentralDirInfo2() ? m_info->m_centralDir.m_uncompressedSize : 0;
}

int ZipEntryMapped::_get_CompressionLevel() {
    return ensureCentralDirInfo2() && m_info->m_actualMethod != kMethodStored ? 6 : 0;
}

int ZipEntryMapped::_get_CompressionMethod() { return ensureCentralDirInfo2() ? m_info->m_actualMethod : 0; }

bool ZipEntryMapped::_get_IsDirectory() {
    if (!ensureCentralDirInfo2()) return false;
    const LVZ_DirectoryEntry2& d = m_info->m_centralDir;
    if (d.m_externalAttr & 0x10) return true;
    const StringBuffer& name = m_info->m_storedName;
    return d.m_uncompressedSize32 == 0 && name.getSize() > 0 && name.getString()[name.getSize() - 1] == '/';
}

bool ZipEntryMapped::_get_IsAesEncrypted() {
    return ensureCentralDirInfo2() && m_info->m_encryption == ZipSystem::kEncryptWinZipAes;
}

int ZipEntryMapped::_get_EncryptionKeyLen() { return _get_IsAesEncrypted() ? m_info->m_keyLength : 0; }

void ZipEntryMapped::_get_LocalFileDateTime2(LumvekSysTime& out) {
    if (!ensureCentralDirInfo2()) {
        out.getCurrentLocal();
        return;
    }
    out.fromDosDateTime(m_info->m_centralDir.m_modDate, m_info->m_centralDir.m_modTime, nullptr);
    _lvDateParser::checkFixSystemTime(out);
}

void ZipEntryMapped::_get_Comment(StringBuffer& out) {
    out.clear();
    if (m_comment)
        out.append(*m_comment);
    else if (ensureCentralDirInfo2() && m_info->m_hasStoredComment)
        out.append(m_info->m_storedComment);
}

bool ZipEntryMapped::_isPasswordProtected(LogBase& log) {
    if (!ensureCentralDirInfo(log)) return false;
    const LVZ_DirectoryEntry2& d = m_info->m_centralDir;
    return (d.m_flags & kFlagEncrypted) && !(d.m_flags & kFlagStrongEncryption) && d.m_method != kMethodWinZipAes;
}

bool ZipEntryMapped::_isWzAesEncrypted(LogBase& log) {
    return ensureCentralDirInfo(log) && m_info->m_centralDir.m_method == kMethodWinZipAes;
}

// ---- ZipEntryFile ----

ZipEntryFile::ZipEntryFile(ZipSystem* zs, uint32_t archiveId, Kind kind)
    : ZipEntryBase(zs, archiveId, kind), m_fileSize(0), m_fileDosDate(0), m_fileDosTime(0), m_attributes(0),
      m_isDirectory(false), m_method(kMethodDeflated) {}

ZipEntryFile::~ZipEntryFile() { m_writeInfo.clearWriteInfo(); }

ZipEntryFile* ZipEntryFile::createFileZipEntryUtf8(ZipSystem* zs, uint32_t archiveId, bool isDirectory,
                                                   XString& entryName, XString& path, LogBase&) {
    if (!zs) return nullptr;
    ZipEntryFile* e = new (std::nothrow) ZipEntryFile(zs, archiveId, kFile);
    if (!e) return nullptr;
    e->put_FileName(entryName);
    e->setReferencedPath(path, isDirectory);
    if (zs->m_zipx) e->m_method = uint8_t(zs->m_zipxDefaultMethod);
    return e;
}

ZipEntryFile* ZipEntryFile::createNewDirEntryUtf8(ZipSystem* zs, uint32_t archiveId, const char* nameUtf8,
                                                  LogBase& log) {
    if (!zs) return nullptr;
    ZipEntryFile* e = new (std::nothrow) ZipEntryFile(zs, archiveId, kDirectory);
    if (!e) return nullptr;
    XString name(nameUtf8 ? nameUtf8 : "");
    name.getUtf8Sb_rw().replaceCharUtf8('\\', '/');
    e->put_FileName(name);
    e->setAccessibleFlag(true);
    e->m_isDirectory = true;
    e->m_attributes = 0x10;
    LumvekSysTime now;
    now.getCurrentLocal();
    now.toDosDateTime(false, e->m_fileDosDate, e->m_fileDosTime, &log);
    return e;
}

void ZipEntryFile::setReferencedPath(XString& path, bool isDirectory) {
    m_path.setString(path.getUtf8());
    m_isDirectory = isDirectory;
    LogNull quiet;
    bool notFound = false, accessDenied = false;
    getRefFileInfo(notFound, accessDenied, quiet, false);
}

bool ZipEntryFile::getRefFileInfo(bool& notFound, bool& accessDenied, LogBase& log, bool) {
    notFound = accessDenied = false;
    lvFileInfo info;
    if (info.loadFileInfoUtf8(m_path.getString(), &log)) {
        m_fileSize = int64_t(info.m_size);
        m_attributes = info.m_attributes;
        info.getLocalDOSDateTimeForZip(m_fileDosDate, m_fileDosTime, &log);
        setAccessibleFlag(true);
        return true;
    }
    notFound = info.m_notFound;
    accessDenied = info.m_openRefused;
    if (!notFound && !accessDenied) {
        XString cwd;
        FileSys::getCurrentDir(cwd);
        log.LogDataX("curDir", cwd);
        log.LogError("Failed to obtain file information");
        log.LogDataSb("filename", m_path);
    }
    setAccessibleFlag(false);
    log.LogError("Failed to get zip entry file info.");
    return false;
}

void ZipEntryFile::_get_LocalFileDateTime2(LumvekSysTime& out) {
    out.fromDosDateTime(m_fileDosDate, m_fileDosTime, nullptr);
    _lvDateParser::checkFixSystemTime(out);
}

// ---- ZipEntryData ----

ZipEntryData::ZipEntryData(ZipSystem* zs, uint32_t archiveId)
    : ZipEntryBase(zs, archiveId, kData), m_method(kMethodDeflated) {}

ZipEntryData::~ZipEntryData() {
    m_writeInfo.clearWriteInfo();
    m_data.clearWithDeallocate();
}

ZipEntryData* ZipEntryData::createNamed(ZipSystem* zs, uint32_t archiveId, const char* nameUtf8) {
    if (!zs) return nullptr;
    ZipEntryData* e = new (std::nothrow) ZipEntryData(zs, archiveId);
    if (!e) return nullptr;
    XString name(nameUtf8 ? nameUtf8 : "");
    name.getUtf8Sb_rw().replaceCharUtf8('\\', '/');
    e->put_FileName(name);
    e->setAccessibleFlag(true);
    return e;
}

ZipEntryData* ZipEntryData::createDataZipEntryUtf8(ZipSystem* zs, uint32_t archiveId, const char* nameUtf8,
                                                   const unsigned char* data, uint32_t n, LogBase&) {
    ZipEntryData* e = createNamed(zs, archiveId, nameUtf8);
    if (!e) return nullptr;
    if (n && !e->m_data.append(data, n)) {
        delete e;
        return nullptr;
    }
    if (zs->m_zipx && n) e->m_method = uint8_t(zs->m_zipxDefaultMethod);
    return e;
}

ZipEntryData* ZipEntryData::createDataZipEntryUtf8(ZipSystem* zs, uint32_t archiveId, const char* nameUtf8,
                                                   DataBuffer& data, LogBase&) {
    ZipEntryData* e = createNamed(zs, archiveId, nameUtf8);
    if (!e) return nullptr;
    e->m_data.takeData(data);
    if (zs->m_zipx && e->m_data.getSize()) e->m_method = uint8_t(zs->m_zipxDefaultMethod);
    return e;
}

ZipEntryData* ZipEntryData::createCompressedZipEntryUtf8(ZipSystem* zs, uint32_t archiveId, const char* nameUtf8,
                                                         const unsigned char* data, uint32_t n, LogBase& log) {
    ZipEntryData* e = createNamed(zs, archiveId, nameUtf8);
    if (!e) return nullptr;
    DataBuffer compressed;
    if (n) compressed.borrowData(const_cast<unsigned char*>(data), n);
    if (n && !LumvekDeflate::inflateDbPM(false, compressed, e->m_data, false, nullptr, log)) {
        log.LogError("The entry's deflate data is damaged.");
        delete e;
        return nullptr;
    }
    return e;
}
