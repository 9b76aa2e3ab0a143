// Opening an archive: its bytes become random-access data of the shared
// state, the end records are found (zip64 followed), and one mapped entry
// is made per central record. Entries read their headers when first used.
#include <cstring>
#include <memory>
#include <new>

#include "core/DataBuffer.h"
#include "core/LumvekCritSec.h"
#include "platform/MemoryData.h"
#include "platform/Psdk.h"
#include "platform/ProgressMonitor.h"
#include "util/ClsBinData.h"
#include "zip/ClsZip.h"
#include "zip/ZipEntry.h"
#include "zip/ZipRecords.h"
#include "zip/ZipSystem.h"

using namespace lvzip;

namespace {

constexpr int64_t kEndWindow = 66560;  // 64 KiB of comment plus the record

// n bytes at offset, copied out (file data is a reused cache); false when
// the offset is outside the data.
bool readAt(MemoryData& data, int64_t offset, unsigned n, DataBuffer& out, LogBase& log) {
    out.clear();
    if (offset < 0 || offset > data.getSize64() || int64_t(n) > data.getSize64() - offset) return false;
    const unsigned char* p = data.getMemData64(offset, n, log);
    return p && out.append(p, n);
}

uint64_t le64(const DataBuffer& b, unsigned at) { return lvzip::getLe64(b.getData2() + at); }
uint32_t le32(const DataBuffer& b, unsigned at) { return lvzip::getLe32(b.getData2() + at); }
uint16_t le16(const DataBuffer& b, unsigned at) { return lvzip::getLe16(b.getData2() + at); }

// A zip64 value as an offset or count: above INT64_MAX is damage.
bool toSigned(uint64_t v, int64_t& out) {
    if (v > uint64_t(INT64_MAX)) return false;
    out = int64_t(v);
    return true;
}

}  // namespace

void ClsZip::loadCryptParams() {
    m_cryptParams.m_encryption = m_zipSystem->m_encryption;
    m_cryptParams.m_keyLength = m_zipSystem->m_encryptKeyLength;
    m_cryptParams.m_password.copyFromX(m_zipSystem->m_decryptPassword);
}

void ClsZip::takeArchiveCryptParams(LogBase& log) {
    m_cryptParams.m_encryption = m_zipSystem->m_encryption;
    m_cryptParams.m_keyLength = m_zipSystem->m_encryptKeyLength;
    if (m_cryptParams.m_encryption) {
        log.LogDataLong("encryption", m_cryptParams.m_encryption);
        log.LogDataLong("keyLength", m_zipSystem->m_encryptKeyLength);
    }
}

bool ClsZip::getCentralDirLocations(LogBase& log) {
    CritSecExitor cs(this);
    CritSecExitor lock(m_zipSystem);
    MemoryData* data = m_zipSystem->getMappedZipMemory(m_archiveId);
    if (!data) {
        log.LogError("No mapped zip (2)");
        return false;
    }
    m_endOfDirOffset = m_zip64LocatorOffset = m_zip64EndOfDirOffset = 0;
    m_centralDirOffset = m_numCentralDirEntries = m_centralDirSize = 0;
    const int64_t size = data->getSize64();
    if (size < 16) {
        log.LogError("Zip to small to be an actual .zip archive.");
        return false;
    }
    const int64_t windowStart = size > kEndWindow - 1 ? size - kEndWindow : 0;
    DataBuffer window;
    if (!readAt(*data, windowStart, unsigned(size - windowStart), window, log)) {
        log.LogError("Failed to read end chunk.");
        return false;
    }
    // The match nearest the end wins.
    int64_t found = -1;
    const unsigned char* w = window.getData2();
    for (int64_t pos = size - 19 - 1 - windowStart; pos >= 0; --pos) {
        if (w[pos] == 'P' && w[pos + 1] == 'K' && w[pos + 2] == 5 && w[pos + 3] == 6) {
            found = windowStart + pos;
            break;
        }
    }
    if (found < 0 || found + int64_t(LVZ_EndOfDir2::kFixedSize) > size) {
        log.LogError("Failed to find end-of-central-directory-record.");
        return false;
    }
    m_endOfDirOffset = found;

    DataBuffer rec;
    if (found > 40) {
        if (!readAt(*data, found - 20, 20, rec, log)) {
            log.LogError("Failed to check for Zip64 end-of-central-dir-locator.");
            return false;
        }
        if (le32(rec, 0) == kZip64LocatorSig) {
            m_zip64LocatorOffset = found - 20;
            log.LogInfo("Found Zip64 end-of-central-dir-locator.");
            m_zip64Seen = true;
            int64_t z64 = 0;
            if (!toSigned(le64(rec, 8), z64)) {
                log.LogError("Failed to get the Zip64 end-of-central-dir-offset.");
                return false;
            }
            if (!readAt(*data, z64, 56, rec, log)) {
                log.LogError("Failed to read the Zip64 end-of-central-dir-record.");
                return false;
            }
            if (le32(rec, 0) == kZip64EndOfDirSig) {
                log.LogInfo("Found Zip64 end-of-central-dir-record.");
                m_zip64EndOfDirOffset = z64;
            }
        }
    }
    DataBuffer z64rec;
    if (m_zip64EndOfDirOffset && !readAt(*data, m_zip64EndOfDirOffset, 56, z64rec, log)) {
        log.LogError("Failed to read the Zip64 end-of-central-dir-record.");
        return false;
    }
    DataBuffer end;
    if (!readAt(*data, found, LVZ_EndOfDir2::kFixedSize, end, log)) {
        log.LogError("Failed to read the end-of-central-dir-record.");
        return false;
    }
    const bool z64 = z64rec.getSize() == 56;
    bool ok = true;
    if (z64 && le16(end, 8) == 0xFFFF) {
        ok = toSigned(le64(z64rec, 32), m_numCentralDirEntries);
        log.LogDataInt64("numCentralDirEntries64", m_numCentralDirEntries);
    } else {
        m_numCentralDirEntries = le16(end, 8);
        log.LogDataInt64("numCentralDirEntries", m_numCentralDirEntries);
        if (m_numCentralDirEntries == 0 && le16(end, 10)) {
            m_numCentralDirEntries = le16(end, 10);
            log.LogDataInt64("numTotal", m_numCentralDirEntries);
        }
    }
    if (z64 && le32(end, 12) == kMax32) {
        ok = ok && toSigned(le64(z64rec, 40), m_centralDirSize);
        log.LogDataInt64("szCentralDir64", m_centralDirSize);
    } else {
        m_centralDirSize = le32(end, 12);
        log.LogDataInt64("szCentralDir", m_centralDirSize);
    }
    if (z64 && le32(end, 16) == kMax32) {
        ok = ok && toSigned(le64(z64rec, 48), m_centralDirOffset);
        log.LogDataInt64("posCentralDir64", m_centralDirOffset);
    } else {
        m_centralDirOffset = le32(end, 16);
        log.LogDataInt64("posCentralDir", m_centralDirOffset);
    }
    if (!ok) {
        log.LogError("A zip64 end-of-central-dir value is out of range.");
        return false;
    }
    const uint16_t commentLen = le16(end, 20);
    m_comment.clear();
    if (commentLen) {
        log.LogDataLong("commentLen", commentLen);
        DataBuffer comment;
        if (!readAt(*data, found + LVZ_EndOfDir2::kFixedSize, commentLen, comment, log)) {
            log.LogError("Failed to read the zip file comment.");
            return false;
        }
        m_comment.appendN(reinterpret_cast<const char*>(comment.getData2()), comment.getSize());
        log.LogDataSb("comment", m_comment);
    }
    return true;
}

bool ClsZip::openFromMemData(MemoryData& data, ProgressMonitor*, LogBase& log) {
    CritSecExitor cs(this);
    CritSecExitor lock(m_zipSystem);
    LogContextExitor ctx(log, "openFromMemData");
    if (!getCentralDirLocations(log)) {
        log.LogError("Failed to get central dir locations.");
        return false;
    }
    m_zipSystem->noteCentralDir(m_archiveId, m_centralDirOffset, m_centralDirSize);
    int64_t pos = m_centralDirOffset;
    DataBuffer rec;
    for (int64_t i = 0; i < m_numCentralDirEntries; ++i) {
        const bool read = readAt(data, pos, LVZ_DirectoryEntry2::kFixedSize, rec, log);
        if (!read || le32(rec, 0) != kCentralDirSig) {
            if (!read)
                log.LogError("Failed to access Nth central directory header.");
            else
                log.LogInfo("Did not find central file header signature.");
            log.LogDataInt64("index", i);
            log.LogDataInt64("filePos", pos);
            return false;
        }
        ZipEntryMapped* e = ZipEntryMapped::createNewMappedEntry(m_zipSystem, m_archiveId, log);
        if (!e) return false;
        e->setCentralDirOffset(pos);
        if (!m_zipSystem->insertZipEntry2(e)) return false;
        pos += int64_t(LVZ_DirectoryEntry2::kFixedSize) + le16(rec, 28) + le16(rec, 30) + le16(rec, 32);
    }
    // Once every entry is in: the overlap check of each needs them all.
    for (int i = 0; log.m_verboseLogging && i < m_zipSystem->numZipEntries(); ++i) {
        ZipEntryBase* e = m_zipSystem->zipEntryAt(i);
        if (!e || e->getKind() != ZipEntryBase::kMapped || e->getArchiveId() != m_archiveId) continue;
        LogContextExitor pre(log, "preLoadEntryInfo");
        log.LogDataInt64("index", i);
        static_cast<ZipEntryMapped*>(e)->ensureLocalFileInfo(log);
    }
    m_zipSystem->initializeEncryptionProp(log);
    return true;
}

bool ClsZip::openZip(XString& path, bool append, ProgressMonitor* pm, LogBase& log) {
    CritSecExitor cs(this);
    LogContextExitor ctx(log, "openZip");
    m_zip64Seen = false;
    log.LogDataX("zipPath", path);
    log.LogDataLong("oemCodePage", m_zipSystem->m_oemCodePage);
    const uint32_t start = Psdk::getTickCount();
    m_hasFormatErrors = false;
    loadCryptParams();
    m_endOfDirOffset = m_zip64LocatorOffset = m_zip64EndOfDirOffset = 0;
    m_centralDirOffset = m_numCentralDirEntries = m_centralDirSize = 0;
    m_openedPath.clear();
    if (!append && !m_zipSystem->clearZipSystem(log)) fixZipSystem();
    m_fileName.copyFromX(path);

    MemoryData* data;
    {
        CritSecExitor lock(m_zipSystem);
        if (append) {
            data = MemoryData::createNewObject();
            if (data) {
                data->m_archiveId = m_archiveId;
                m_zipSystem->appendMemData(data);
            }
        } else {
            data = m_zipSystem->newMemoryData(m_archiveId);
        }
    }
    if (!data) {
        log.LogError("No mapped zip (4)");
        return false;
    }
    if (!data->setDataFromFileUtf8(path.getUtf8(), hasUncommonOption("ExclusiveZipAccess", false), log)) return false;
    // Records and headers are read in runs of neighbours.
    data->setReadAhead();
    if (!openFromMemData(*data, pm, log)) return false;
    log.LogDataLong("timeToOpenMillisec", long(Psdk::getTickCount() - start));
    takeArchiveCryptParams(log);
    return true;
}

bool ClsZip::OpenZip(XString& path, ProgressEvent* progress) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "OpenZip");
    m_zip64Seen = false;
    if (path.getUtf8Sb().endsWith(".gz"))
        m_log.LogError(
            "Warning: The .gz file extension indicates a GZip file format.  This is not the same format as a .zip "
            "archive.  Gzip compressed files should be decompressed using Lumvek.Gzip (or LvGzip)");
    ProgressMonitorPtr pm(progress, uint32_t(get_HeartbeatMs()), uint32_t(get_PercentDoneScale()), 0);
    const bool ok = openZip(path, false, pm.getPm(), m_log);
    if (ok) m_openedPath.copyFromX(path);
    logSuccessFailure(ok);
    return ok;
}

bool ClsZip::openFromMemory(const unsigned char* bytes, unsigned n, ProgressMonitor* pm, LogBase& log) {
    CritSecExitor cs(this);
    if (n == 0) {
        log.LogError("Data length must be > 0");
        return false;
    }
    log.LogDataLong("oemCodePage", m_zipSystem->m_oemCodePage);
    m_hasFormatErrors = false;
    loadCryptParams();
    unsigned char* copy = new (std::nothrow) unsigned char[n];
    if (!copy) {
        log.LogError("Failed to copy zip in-memory zip image.");
        log.LogDataUint32("numBytes", n);
        return false;
    }
    memcpy(copy, bytes, n);
    clearZip(log);
    MemoryData* data = m_zipSystem->newMemoryData(m_archiveId);
    if (!data) {
        delete[] copy;
        log.LogError("No mapped zip (4)");
        return false;
    }
    data->setDataFromMemory2(copy, n);
    data->setOwnership2(true);
    if (!openFromMemData(*data, pm, log)) return false;
    takeArchiveCryptParams(log);
    return true;
}

namespace {

bool openBytes(ClsZip& zip, const char* method, const DataBuffer& bytes) {
    CritSecExitor cs(&zip);
    LogContextExitor ctx(zip, method);
    LogBase& log = zip.getLogBase();
    const bool ok = zip.openFromMemory(bytes.getData2(), bytes.getSize(), nullptr, log);
    zip.logSuccessFailure(ok);
    return ok;
}

}  // namespace

bool ClsZip::OpenFromMemory(DataBuffer& bytes) {
    m_zip64Seen = false;
    return openBytes(*this, "OpenFromMemory", bytes);
}
bool ClsZip::OpenFromByteData(DataBuffer& bytes) {
    m_zip64Seen = false;
    return openBytes(*this, "OpenFromByteData", bytes);
}
bool ClsZip::OpenBd(ClsBinData& bd) {
    m_zip64Seen = false;
    return openBytes(*this, "OpenBd", bd.m_data);
}

bool ClsZip::AppendZip(XString& path) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "AppendZip");
    m_log.LogDataX("zipPath", path);
    ClsZip* other = createNewCls();
    if (!other) return false;
    bool ok = other->useZipSystem(m_zipSystem);
    ok = ok && other->openZip(path, true, nullptr, m_log);
    // The entries and data stay in the shared state.
    other->m_zipSystem->decRefCount();
    other->m_zipSystem = nullptr;
    other->deleteSelf();
    if (!ok) {
        m_log.LogError("Failed to open zip.");
        return false;
    }
    m_zipSystem->initializeEncryptionProp(m_log);
    return true;
}

bool ClsZip::isPasswordProtected(LogBase& log) {
    const int n = m_zipSystem->numZipEntries();
    for (int i = 0; i < n; ++i) {
        ZipEntryBase* e = m_zipSystem->zipEntryAt(i);
        if (!e || e->isEmpty() || e->_get_IsDirectory()) continue;
        return e->_isPasswordProtected(log);
    }
    return false;
}

bool ClsZip::IsPasswordProtected(XString& path) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "IsPasswordProtected");
    ClsZip* other = createNewCls();
    if (!other) return false;
    bool result = false;
    if (other->openZip(path, false, nullptr, m_log)) {
        result = other->isPasswordProtected(m_log);
        m_log.LogDataBool("passwordProtected", result);
    }
    other->deleteSelf();
    return result;
}

bool ClsZip::VerifyPassword() {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "VerifyPassword");
    const int n = m_zipSystem->numZipEntries();
    m_log.LogDataLong("NumEntries", n);
    for (int i = 0; i < n; ++i) {
        ZipEntryBase* e = m_zipSystem->zipEntryAt(i);
        if (!e) continue;
        if (e->isEmpty()) {
            m_log.LogInfo("Skipping empty entry...");
            continue;
        }
        if (e->getKind() != ZipEntryBase::kMapped || e->getArchiveId() != m_archiveId) continue;
        bool nothingToCheck = true;
        const bool ok = static_cast<ZipEntryMapped*>(e)->verifyPassword(nothingToCheck, m_log);
        if (nothingToCheck) continue;
        m_log.LogInfo(ok ? "Password is valid" : "Password is NOT valid.");
        return ok;
    }
    return true;
}

// ---- The archive's own records ----

bool ClsZip::rawRecord(int64_t offset, int64_t length, const char* missing, DataBuffer& out, LogBase& log) {
    CritSecExitor cs(this);
    CritSecExitor lock(m_zipSystem);
    out.clear();
    MemoryData* data = m_zipSystem->getMappedZipMemory(m_archiveId);
    if (!data) {
        log.LogError(missing);
        return false;
    }
    if (length < 0 || length > 0xFFFFFFFFLL) return false;
    return length == 0 || readAt(*data, offset, unsigned(length), out, log);
}

bool ClsZip::getCentralDir(DataBuffer& out, LogBase& log) {
    return rawRecord(m_centralDirOffset, m_centralDirSize, "No mapped zip (6)", out, log);
}

bool ClsZip::getEndCentralDir(DataBuffer& out, LogBase& log) {
    DataBuffer head;
    if (!rawRecord(m_endOfDirOffset, LVZ_EndOfDir2::kFixedSize, "No mapped zip (7)", head, log) ||
        head.getSize() != LVZ_EndOfDir2::kFixedSize)
        return false;
    return rawRecord(m_endOfDirOffset, int64_t(LVZ_EndOfDir2::kFixedSize) + le16(head, 20), "No mapped zip (7)", out,
                     log);
}

bool ClsZip::getZip64Locator(DataBuffer& out, LogBase& log) {
    return rawRecord(m_zip64LocatorOffset, m_zip64LocatorOffset ? 20 : 0, "No mapped zip (8)", out, log);
}

bool ClsZip::getZip64EndCentralDir(DataBuffer& out, LogBase& log) {
    if (!m_zip64EndOfDirOffset) return rawRecord(0, 0, "No mapped zip (9)", out, log);
    DataBuffer head;
    if (!rawRecord(m_zip64EndOfDirOffset, 12, "No mapped zip (9)", head, log) || head.getSize() != 12) return false;
    const uint64_t size = le64(head, 4);
    if (size > 0xFFFF0000ull) return false;
    return rawRecord(m_zip64EndOfDirOffset, int64_t(size) + 12, "No mapped zip (9)", out, log);
}
