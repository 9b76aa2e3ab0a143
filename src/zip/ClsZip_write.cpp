// Writing the entry list as one archive into a file or memory: every entry
// through its own writer, the central directory, zip64 records when needed,
// and the end record with the comment. Writing over the archive that is
// open goes through a temporary file that replaces it only once complete.
#include <cstring>
#include <memory>
#include <string>

#include "core/DataBuffer.h"
#include "core/LumvekCritSec.h"
#include "platform/FileSys.h"
#include "platform/MemoryData.h"
#include "platform/OutputDataBuffer.h"
#include "platform/OutputFile.h"
#include "platform/ProgressEvent.h"
#include "platform/ProgressMonitor.h"
#include "platform/lvIoParams.h"
#include "util/ClsBinData.h"
#include "zip/ClsZip.h"
#include "zip/ZipEntry.h"
#include "zip/ZipRecords.h"
#include "zip/ZipSystem.h"

namespace {

// Sets the process-wide zip64 choice for one write and clears it on every
// way out.
class ForceZip64Scope {
public:
    // The flag is one static for the whole process. The public write methods below create this
    // object before they start, and writeZipToOutput reads the flag when it decides on the zip64
    // records.
    ForceZip64Scope(bool force, LogBase& log) {
        ZipEntryBase::m_forceZip64 = force;
        log.LogDataBool("forceZip64", force);
    }
    // This sets the flag to false instead of restoring an earlier value, so two scopes must not be
    // nested.
    ~ForceZip64Scope() { ZipEntryBase::m_forceZip64 = false; }
    ForceZip64Scope(const ForceZip64Scope&) = delete;
    ForceZip64Scope& operator=(const ForceZip64Scope&) = delete;
};

void fireBegin(ProgressEvent* progress) {
    if (!progress) return;
    progress->pevWriteZipBegin();
    progress->pevProgressInfo("writeZipBegin", "writeZipBegin");
}

void fireEnd(ProgressEvent* progress) {
    if (!progress) return;
    progress->pevWriteZipEnd();
    progress->pevProgressInfo("writeZipEnd", "writeZipEnd");
}

uint16_t versionNeededOf(ZipEntryBase& e) {
    if (ZipWriteInfo* wi = e._getZipWriteInfo()) return wi->m_versionNeeded;
    if (e.getKind() == ZipEntryBase::kMapped) {
        const ZipEntryInfo* info = static_cast<ZipEntryMapped&>(e).getInfo();
        if (info) return info->m_centralDir.m_versionNeeded;
    }
    return 20;
}

}  // namespace

// The options are one string and the keyword is searched for anywhere in it, so a keyword that is
// part of a longer option name matches too. Keep new keywords distinct.
bool ClsZip::hasUncommonOption(const char* keyword, bool exactCase) {
    const StringBuffer& options = m_log.m_uncommonOptions;
    return exactCase ? options.containsSubstring(keyword) : options.containsSubstringNoCase(keyword);
}

int64_t ClsZip::getSumOfSizesForZipProgress64(LogBase&) {
    int64_t total = 0;
    const int n = m_zipSystem->numZipEntries();
    for (int i = 0; i < n; ++i) {
        ZipEntryBase* e = m_zipSystem->zipEntryAt(i);
        if (e && !e->isEmpty()) total += e->_get_UncompressedLength64();
    }
    return total;
}

// Goes over the entry list twice: first for each entry's header and data, then for the directory
// records of those that were written. The return value tells whether the archive was written to
// its end, allIncluded whether an entry was lost on the way, so callers must check both.
bool ClsZip::writeZipToOutput(_lvOutput& out, bool stopAfterCentralDir, bool& allIncluded, int64_t& centralDirOffset,
                              uint32_t& centralDirSize, uint32_t& centralDirCount, ProgressEvent* progress,
                              LogBase& log, bool verbose) {
    CritSecExitor cs(this);
    ZipSystem& zs = *m_zipSystem;
    allIncluded = true;
    centralDirOffset = 0;
    centralDirSize = centralDirCount = 0;
    log.LogDataLong("oemCodePage", zs.m_oemCodePage);
    log.LogDataLong("encryption", get_Encryption());
    log.LogDataBool("passwordProtected", get_PasswordProtect());
    log.LogDataBool("ignoreAccessDenied", zs.m_ignoreAccessDenied);

    // Checked before the first byte goes out. With only a decrypt password set, that one is copied
    // into m_encryptPassword and stays there after the write.
    if ((zs.m_encryption != ZipSystem::kEncryptNone) && zs.m_encryptPassword.isEmpty()) {
        if (zs.m_decryptPassword.isEmpty()) {
            log.LogError("Cannot create encrypted zip without a password.");
            return false;
        }
        log.LogInfo("No encrypt password, using decrypt password for encryption.");
        zs.m_encryptPassword.copyFromX(zs.m_decryptPassword);
    }

    const int64_t total = getSumOfSizesForZipProgress64(log);
    log.LogDataInt64("totalSize64", total);
    ProgressMonitorPtr pmPtr(progress, uint32_t(get_HeartbeatMs()), uint32_t(get_PercentDoneScale()), total);
    ProgressMonitor* pm = pmPtr.getPm();
    const int n = zs.numZipEntries();
    if (verbose) log.LogDataLong("numEntries", n);
    const bool allowNotFound = hasUncommonOption("ZipAllowFileNotFound", true);

    StringBuffer name;
    // An entry is left out without touching allIncluded when it is empty, when it is a directory
    // while paths are discarded, or when the listener asks to skip it.
    for (int i = 0; i < n; ++i) {
        ZipEntryBase* e = zs.zipEntryAt(i);
        if (!e || e->isEmpty()) continue;
        const bool isDir = e->_get_IsDirectory();
        if (isDir && zs.m_discardPaths) continue;
        // Clears the mark that a listener's skip left in an earlier write, so every write asks
        // anew.
        e->setExcludedFlag(false);
        name.clear();
        e->_get_FileNameUtf8(name);
        if (progress && !isDir) {
            bool skip = false;
            progress->pevToBeZipped(name.getString(), e->_get_UncompressedLength64(), skip);
            if (skip) {
                e->setExcludedFlag(true);
                continue;
            }
        }
        e->takeDefaultTextFlag(zs.m_textFlag);
        // Level 6 counts as no choice of the entry's own and gives way to the archive's level.
        // With an archive level of 9, an entry at 6 becomes 9 and one at 1 stays at 1.
        if (e->_get_CompressionLevel() == 6) e->_put_CompressionLevel(zs.m_compressionLevel);

        bool notFound = false, accessDenied = false;
        const bool ok = e->_zipFileHeaderAndData(out, notFound, accessDenied, pm, log, verbose);
        // Tested before the entry's own result, because a broken output ends the whole write while
        // an unreadable source costs only that one entry.
        if (out.writeFailed()) {
            log.LogError("Output failed.");
            allIncluded = false;
            return false;
        }
        if (!ok) {
            // A denied file counts as lost unless m_ignoreAccessDenied is set, a missing one
            // unless the ZipAllowFileNotFound option is given, and other failures count in any
            // case. The loop then goes on with the next entry.
            if (accessDenied) {
                if (verbose) log.LogInfo("File skipped because access denied");
                if (!zs.m_ignoreAccessDenied) allIncluded = false;
                if (progress) progress->pevProgressInfo("fileAccessDenied", name.getString());
            } else if (notFound) {
                if (!allowNotFound) allIncluded = false;
                if (progress) progress->pevProgressInfo("fileNotFound", name.getString());
            } else {
                log.LogDataSb("failedEntry", name);
                allIncluded = false;
            }
            e->setAccessibleFlag(false);
        }
        if (pm && pm->get_Aborted(log)) return false;
        if (ok && !isDir && progress) {
            int64_t compressed = e->_get_CompressedLength64();
            // When the entry's own figure shows no gain, the size noted in its write record is
            // preferred. An entry that reports 1000 for both lengths but has 400 in that record is
            // announced to the listener as 400.
            if (compressed >= e->_get_UncompressedLength64())
                if (ZipWriteInfo* wi = e->_getZipWriteInfo()) compressed = wi->m_compressedSize;
            bool abort = false;
            progress->pevFileZipped(name.getString(), e->_get_UncompressedLength64(), compressed, abort);
            if (abort) return false;
            progress->pevProgressInfo("fileZipped", name.getString());
        }
    }
    if (verbose) {
        log.LogInfo("----------------------------");
        log.LogInfo("Writing central directory...");
        log.LogInfo("----------------------------");
    }

    centralDirOffset = out.ftell64();
    // Used only in the zip64 record, hence the start at 45. An entry that needs 51 raises it to
    // 51, while one that needs 20 leaves it at 45.
    uint16_t versionNeeded = 45;
    uint32_t count = 0;
    for (int i = 0; i < n; ++i) {
        ZipEntryBase* e = zs.zipEntryAt(i);
        if (!e || e->isEmpty()) continue;
        // These tests must agree with the first loop. A record for an entry that was skipped or
        // failed there would point at data that is not in the archive.
        if (e->_get_IsDirectory() && zs.m_discardPaths) continue;
        if (!e->getAccessibleFlag() || e->getExcludedFlag()) continue;
        if (!e->_zipCentralDirEntry(out, pm, log, verbose) || out.writeFailed()) return false;
        const uint16_t v = versionNeededOf(*e);
        if (v > versionNeeded) versionNeeded = v;
        ++count;
    }
    const int64_t dirEnd = out.ftell64();
    centralDirSize = uint32_t(dirEnd - centralDirOffset);
    centralDirCount = count;
    log.LogDataUint32("szCentralDir", centralDirSize);
    log.LogDataUint32("numCentralDirRecords", count);
    // The caller then has the offset, size and count to go on with, but there is no end record, no
    // zip comment and no password update as at the end of this method.
    if (stopAfterCentralDir) {
        log.LogInfo("Returning after writing central dir.");
        return true;
    }

    bool zip64 = ZipEntryBase::m_forceZip64;
    // The plain end record has 16 bits for the entry count and 32 bits for the directory offset.
    // An archive of 70000 tiny entries therefore needs zip64 although its offset would fit.
    if (!zip64 && count > 65535) {
        log.LogInfo("Need ZIP64 extension because dirCount > 65535");
        zip64 = true;
    } else if (!zip64 && centralDirOffset >= int64_t(lvzip::kMax32)) {
        log.LogInfo("Need ZIP64 extension because offset to central directory too large for 32-bit.");
        zip64 = true;
    }
    _lvIoParams params(pm);
    DataBuffer records;
    if (zip64) {
        LogContextExitor ctx(log, "zip64_end_of_central_directory");
        // Taken before anything more is written, so it is both the end of the directory and the
        // start of the zip64 record, which the locator needs.
        const int64_t z64pos = out.ftell64();
        log.LogDataInt64("Zip64EOD_offset", z64pos);
        LVZ_Zip64EndOfDir z64;
        // The size field does not count the signature and itself, 4 + 8 bytes of the 56-byte
        // record, which leaves 44.
        z64.m_recordSize = 44;
        z64.m_versionMadeBy = z64.m_versionNeeded = versionNeeded;
        z64.m_numEntriesThisDisk = z64.m_numEntries = count;
        z64.m_centralDirSize = uint64_t(z64pos - centralDirOffset);
        z64.m_centralDirOffset = uint64_t(centralDirOffset);
        if (verbose) {
            log.LogDataInt64("centralDirSize", z64pos - centralDirOffset);
            log.LogDataInt64("centralDirOffset64", centralDirOffset);
            log.LogInfo("Writing Zip64 end-of-central-dir locator");
        }
        // Record and locator share one buffer in this order, because a reader looks for the
        // locator directly before the end record and follows its offset to the zip64 record.
        z64.PackToDb(records);
        LVZ_Zip64Locator loc;
        loc.m_zip64RecordOffset = uint64_t(z64pos);
        loc.m_numDisks = 1;
        loc.PackToDb(records);
        if (!out.writeDb(records, params, log)) return false;
        records.clear();
    }

    DataBuffer comment;
    if (m_comment.getSize()) {
        log.LogDataSb("zipComment", m_comment);
        XString text;
        // m_comment is UTF-8 but the archive gets ANSI bytes. Converting those bytes back and
        // comparing with the original shows whether a character was lost.
        text.setFromUtf8(m_comment.getString());
        const char* ansi = text.getAnsi();
        if (ansi && *ansi) comment.append(ansi, unsigned(strlen(ansi)));
        // A comment that would lose characters, or outgrow the record's
        // 16-bit length, is refused rather than written damaged.
        XString back;
        back.setFromAnsiN(reinterpret_cast<const char*>(comment.getData2()), int(comment.getSize()));
        if (!back.equalsUtf8(m_comment.getString())) {
            log.LogError("Zip comment has characters the archive's code page cannot hold.");
            return false;
        }
        if (comment.getSize() > 0xFFFF) {
            log.LogError("Zip comment is longer than 65535 bytes.");
            log.LogDataLong("commentSize", long(comment.getSize()));
            return false;
        }
    }
    LVZ_EndOfDir2 end;
    end.m_numEntriesThisDisk = end.m_numEntries = count;
    end.m_centralDirSize = centralDirSize;
    end.m_centralDirOffset = centralDirOffset;
    end.m_commentLen = uint16_t(comment.getSize());
    end.PackToDb(records);
    records.append(comment);
    if (verbose) log.LogInfo("Finished writing zip");
    if (!out.writeDb(records, params, log) || out.writeFailed()) {
        log.LogError("Output error.");
        return false;
    }
    // The entries just written were encrypted with the encrypt password, so that is the one needed
    // to read them once WriteZip has reopened the file.
    zs.m_decryptPassword.copyFromX(zs.m_encryptPassword);
    m_cryptParams.m_encryption = zs.m_encryption;
    m_cryptParams.m_keyLength = zs.m_encryptKeyLength;
    return true;
}

// A temporary file is used only if the target is the archive that is open and still exists,
// because entries may have to be read from it during the write. Otherwise writeDirect stays true
// and tempPath empty. False means that the temporary file could not be made.
bool ClsZip::determineWriteTemp(bool& writeDirect, XString& tempPath, LogBase& log) {
    writeDirect = true;
    tempPath.clear();
    if (m_openedPath.isEmpty() || !m_fileName.equalsX(m_openedPath)) return true;
    if (!FileSys::fileExistsUtf8(m_fileName.getUtf8(), nullptr, nullptr)) return true;
    log.LogInfo("File already exists at target zip path.");
    log.LogInfo("Will first write to temp file, then if successful,");
    log.LogInfo("will rename the new zip over the existing one.");
    // The temporary file lies beside the target, so that renaming it over
    // the target is one atomic step: the old archive stays whole until then.
    std::string dir = m_fileName.getUtf8();
    const size_t slash = dir.find_last_of("/\\");
    // The path "a.zip" gives ".", "/a.zip" gives "/", and "/data/a.zip" gives "/data".
    dir = slash == std::string::npos ? "." : slash == 0 ? "/" : dir.substr(0, slash);
    log.LogData("tempDir", dir.c_str());
    StringBuffer path;
    // Exclusive creation claims the name. The handle is closed again at once, but the file stays,
    // and writeZip opens it a second time by its path.
    std::unique_ptr<LumvekHandle> h(FileSys::createTempFileExclusive(dir.c_str(), "lvz", path, log));
    if (!h) {
        log.LogError("Failed to get temporary filename (A)");
        return false;
    }
    h.reset();
    tempPath.setFromUtf8(path.getString());
    log.LogDataX("tempZipPath", tempPath);
    writeDirect = false;
    return true;
}

bool ClsZip::moveFromTempPathToTarget(XString& tempPath, LogBase& log) {
    log.LogInfo("Moving just-created temp zip to target...");
    log.LogDataX("tempZipPath", tempPath);
    log.LogDataX("targetZipPath", m_fileName);
    // rename(2) replaces the old archive in one step; it is never deleted
    // first, so no failure leaves the temporary file as the only copy.
    if (!FileSys::moveFileX(tempPath, m_fileName, log)) {
        log.LogError("Failed to move temp zip to target.");
        log.LogInfo("Removing temp zip...");
        FileSys::deleteFileX(tempPath, log);
        return false;
    }
    log.LogInfo("Successfully moved temp zip to target zip.");
    return true;
}

bool ClsZip::writeZip(ProgressEvent* progress, LogBase& log) {
    CritSecExitor cs(this);
    log.LogDataX("targetZipPath", m_fileName);
    if (!m_openedPath.isEmpty()) log.LogDataX("openedZipPath", m_openedPath);
    bool direct = true;
    XString tempPath;
    if (!determineWriteTemp(direct, tempPath, log)) return false;
    const char* outPath = direct ? m_fileName.getUtf8() : tempPath.getUtf8();
    std::unique_ptr<OutputFile> file(OutputFile::createFileUtf8(outPath, log));
    if (!file) {
        log.LogError("Failed to create output file.");
        if (!direct) FileSys::deleteFileX(tempPath, log);
        return false;
    }
    fireBegin(progress);
    bool allIncluded = false, ok;
    int64_t dirOffset = 0;
    uint32_t dirSize = 0, dirCount = 0;
    {
        LogContextExitor ctx(log, "writeZipToOutput");
        ok = writeZipToOutput(*file, false, allIncluded, dirOffset, dirSize, dirCount, progress, log,
                              log.m_verboseLogging);
    }
    fireEnd(progress);
    // The file has to be closed before it is renamed, deleted, or read again by reopenWritten.
    file->closeHandle();
    file.reset();
    if (!direct) {
        if (ok) {
            // The entries may still refer to the old archive, so they are dropped before it is
            // replaced. After this the list is gone, even if the move fails.
            clearZip(log);
            LogContextExitor ctx(log, "moveFromTempZipToTarget");
            ok = moveFromTempPathToTarget(tempPath, log);
        } else {
            log.LogInfo("Removing temp zip...");
            FileSys::deleteFileX(tempPath, log);
        }
    }
    if (!ok) return false;
    // At this point the archive already stands at the target, without the entries that failed, and
    // the caller still gets false.
    if (!allIncluded) {
        log.LogError("Some files could not be included in the zip archive...");
        return false;
    }
    return true;
}

// Needs no temporary file because the open archive is not overwritten. The entry list stays as it
// is, and on false the buffer may hold part of an archive.
bool ClsZip::writeToMemory(DataBuffer& out, ProgressEvent* progress, LogBase& log) {
    CritSecExitor cs(this);
    log.LogDataX("targetZipPath", m_fileName);
    OutputDataBuffer sink(&out);
    fireBegin(progress);
    bool allIncluded = false, ok;
    int64_t dirOffset = 0;
    uint32_t dirSize = 0, dirCount = 0;
    {
        LogContextExitor ctx(log, "writeZipToOutput");
        ok = writeZipToOutput(sink, false, allIncluded, dirOffset, dirSize, dirCount, progress, log,
                              log.m_verboseLogging);
    }
    fireEnd(progress);
    if (!ok) return false;
    if (!allIncluded) {
        log.LogError("Some files could not be included in the zip");
        return false;
    }
    return true;
}

bool ClsZip::reopenWritten(LogBase& log) {
    clearZip(log);
    MemoryData* data = m_zipSystem->newMemoryData(m_archiveId);
    if (!data) {
        log.LogError("No mapped zip (5)");
        return false;
    }
    if (!data->setDataFromFileUtf8(m_fileName.getUtf8(), hasUncommonOption("ExclusiveZipAccess", false), log))
        return false;
    data->setReadAhead();
    if (!openFromMemData(*data, nullptr, log)) return false;
    // Set last, so the path is recorded only for an archive that did open. It also sends the next
    // write to the same target through a temporary file.
    m_openedPath.copyFromX(m_fileName);
    return true;
}

bool ClsZip::WriteZip(ProgressEvent* progress) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "WriteZip");
    // Once m_zip64Seen is set, the zip64 records are written whether or not the sizes call for
    // them. Declared after the lock, the scope ends before the lock is released.
    ForceZip64Scope force(m_zip64Seen || hasUncommonOption("ForceZip64", false), m_log);
    if (!writeZip(progress, m_log)) {
        logSuccessFailure(false);
        return false;
    }
    if (!reopenWritten(m_log)) return false;
    logSuccessFailure(true);
    return true;
}

bool ClsZip::WriteZipAndClose(ProgressEvent* progress) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "WriteZipAndClose");
    ForceZip64Scope force(m_zip64Seen || hasUncommonOption("ForceZip64", false), m_log);
    const bool ok = writeZip(progress, m_log);
    if (ok) clearZip(m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsZip::WriteToMemory(ProgressEvent* progress, DataBuffer& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "WriteToMemory");
    ForceZip64Scope force(m_zip64Seen || hasUncommonOption("ForceZip64", false), m_log);
    const bool ok = writeToMemory(out, progress, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsZip::WriteBd(ClsBinData& bd, ProgressEvent* progress) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "WriteBd");
    ForceZip64Scope force(m_zip64Seen || hasUncommonOption("ForceZip64", false), m_log);
    const bool ok = writeToMemory(bd.m_data, progress, m_log);
    logSuccessFailure(ok);
    return ok;
}

// Leaves m_fileName and m_zip64Seen alone. reopenWritten depends on this, as it opens m_fileName
// right after clearing.
void ClsZip::clearZip(LogBase& log) {
    if (!checkObjectValidity()) return;
    m_endOfDirOffset = m_zip64LocatorOffset = m_zip64EndOfDirOffset = 0;
    m_centralDirOffset = m_numCentralDirEntries = m_centralDirSize = 0;
    m_openedPath.clear();
    // The other methods use m_zipSystem without a null test, so a missing one, or one that fails
    // to clear, is handed to fixZipSystem.
    if (!m_zipSystem || !m_zipSystem->clearZipSystem(log)) fixZipSystem();
}

// clearZip does not reset m_zip64Seen, so it is done here. Otherwise a new archive would inherit
// the zip64 choice of the previous one.
void ClsZip::newZip(XString& path, LogBase& log) {
    m_zip64Seen = false;
    clearZip(log);
    m_fileName.copyFromX(path);
}

bool ClsZip::NewZip(XString& path) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "NewZip");
    newZip(path, m_log);
    return true;
}

bool ClsZip::CloseZip() {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "CloseZip");
    clearZip(m_log);
    return true;
}
