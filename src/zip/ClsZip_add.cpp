// Adding entries: files and trees chosen by a pattern or one path (recorded
// as file entries, read only when the archive is written), and in-memory
// data as bytes, text, encoded text or raw deflate data (copied or decoded
// at once).
#include <memory>
#include <string>

#include "core/DataBuffer.h"
#include "core/ExtPtrArrayXs.h"
#include "core/LumvekCritSec.h"
#include "platform/FileMatchingRules.h"
#include "platform/FileSys.h"
#include "platform/ProgressEvent.h"
#include "platform/ProgressMonitor.h"
#include "platform/lvFileInfo.h"
#include "platform/lvFileList2.h"
#include "platform/lvFilePath.h"
#include "text/clsEncode.h"
#include "text/lvCharset.h"
#include "util/ClsBinData.h"
#include "util/ClsStringArray.h"
#include "zip/ClsZip.h"
#include "zip/ClsZipEntry.h"
#include "zip/ZipEntry.h"
#include "zip/ZipSystem.h"

namespace {

// Path steps on '/' separated text.
std::string finalPart(const std::string& p) {
    const size_t slash = p.rfind('/');
    return slash == std::string::npos ? p : p.substr(slash + 1);
}

// Keeps the trailing '/'; a text without '/' becomes empty.
std::string withoutFinalPart(const std::string& p) {
    const size_t slash = p.rfind('/');
    return slash == std::string::npos ? std::string() : p.substr(0, slash + 1);
}

// Where the steps of a path start: after its root, the separators that begin
// it and, on Windows, a drive before them ("C:/"). Entry names never keep a
// root.
size_t rootLength(const std::string& p) {
    size_t i = 0;
#ifdef _WIN32
    if (p.size() >= 2 && p[1] == ':' && ((p[0] >= 'A' && p[0] <= 'Z') || (p[0] >= 'a' && p[0] <= 'z'))) i = 2;
#endif
    while (i < p.size() && (p[i] == '/' || p[i] == '\\')) ++i;
    return i;
}

std::string withoutLeadingSeparators(const std::string& p) { return p.substr(rootLength(p)); }

std::string joinPath(const std::string& dir, const std::string& path) {
    const std::string rel = withoutLeadingSeparators(path);
    if (dir.empty()) return rel;
    if (dir.back() == '/') return dir + rel;
    return dir + "/" + rel;
}

std::string slashes(const char* s) {
    std::string out(s ? s : "");
    for (char& c : out)
        if (c == '\\') c = '/';
    return out;
}

}  // namespace

void ClsZip::parseFilePattern(XString& pattern, bool saveExtraPath, XString& baseDir, XString& inZipDir,
                              XString& namePattern, XString& fullPath, bool& isSpecificFile, bool& notFound,
                              LogBase& log) {
    baseDir.clear();
    inZipDir.clear();
    namePattern.clear();
    fullPath.clear();
    isSpecificFile = notFound = false;

    StringBuffer trimmed;
    trimmed.setString(pattern.getUtf8());
    trimmed.trim2();
    const std::string p = slashes(trimmed.getString());
    const bool absolute = rootLength(p) > 0;
    const std::string appendFrom = slashes(m_appendFromDir.getString());
    const std::string prefix = slashes(m_zipSystem->m_pathPrefix.getString());
    const bool discard = m_zipSystem->m_discardPaths;

    std::string full = !absolute && !appendFrom.empty() ? joinPath(appendFrom, p) : p;
    const bool wildcard = p.find('*') != std::string::npos;
    if (!wildcard && FileSys::fileExistsUtf8(full.c_str(), nullptr, nullptr)) {
        XString in, out;
        in.setFromUtf8(full.c_str());
        _lvFilePath::GetFullPathname(in, out, nullptr);
        if (!out.isEmpty()) full = out.getUtf8();
    }
    fullPath.setFromUtf8(full.c_str());

    if (!wildcard) {
        if (log.m_verboseLogging) {
            log.LogInfo("Is this a directory?");
            log.LogData("fullFilePath", full.c_str());
        }
        bool statFailed = false;
        if (FileSys::IsExistingDirectory(fullPath, statFailed, nullptr)) {
            baseDir.setFromUtf8(full.c_str());
            if (saveExtraPath)
                inZipDir.setFromUtf8(discard ? "" : withoutLeadingSeparators(full).c_str());
            else
                inZipDir.setFromUtf8(prefix.c_str());
            namePattern.setFromUtf8("*");
            if (log.m_verboseLogging) log.LogInfo("This is a directory...");
            return;
        }
        if (log.m_verboseLogging) {
            log.LogInfo("Checking file existence...");
            log.LogData("fullFilePath", full.c_str());
        }
        if (FileSys::fileExistsUtf8(full.c_str(), nullptr, nullptr))
            isSpecificFile = true;
        else
            notFound = true;
    }
    namePattern.setFromUtf8(finalPart(p).c_str());
    baseDir.setFromUtf8(withoutFinalPart(full).c_str());

    std::string inZip;
    if (absolute) {
        if (!saveExtraPath)
            inZip = prefix;
        else if (!discard)
            inZip = withoutFinalPart(withoutLeadingSeparators(full));
    } else if (!prefix.empty()) {
        const std::string x = withoutLeadingSeparators(prefix);
        inZip = withoutFinalPart(discard ? x : joinPath(x, p));
    } else if (!discard) {
        inZip = withoutFinalPart(p);
    }
    inZipDir.setFromUtf8(inZip.c_str());
}

bool ClsZip::appendOneFile(XString& entryName, XString& fullPath, ProgressEvent* progress, LogBase& log) {
    lvFileInfo info;
    if (!info.loadFileInfoUtf8(fullPath.getUtf8(), &log)) return false;
    const int64_t size = int64_t(info.m_size);
    if (progress) {
        bool skip = false;
        progress->pevZipToBeAdded(fullPath.getUtf8(), size, skip);
        if (skip) return true;
    }
    ZipEntryFile* e =
        ZipEntryFile::createFileZipEntryUtf8(m_zipSystem, m_archiveId, info.m_isDirectory, entryName, fullPath, log);
    if (!e || !m_zipSystem->insertZipEntry2(e)) return false;
    if (progress) {
        bool abort = false;
        progress->pevZipFileAdded(fullPath.getUtf8(), size, abort);
        progress->pevProgressInfo("fileAdded", fullPath.getUtf8());
    }
    return true;
}

bool ClsZip::appendOneFileOrDir(XString& path, bool saveExtraPath, LogBase& log, ProgressEvent* progress) {
    LogContextExitor ctx(log, "appendOneFileOrDir");
    XString baseDir, inZipDir, namePattern, fullPath;
    bool isSpecificFile = false, notFound = false;
    parseFilePattern(path, saveExtraPath, baseDir, inZipDir, namePattern, fullPath, isSpecificFile, notFound, log);
    log.LogDataX("FileNameOrDir", path);
    log.LogDataSb("AppendFromDir", m_appendFromDir);
    log.LogDataSb("PathPrefix", m_zipSystem->m_pathPrefix);
    log.LogDataX("BaseDir", baseDir);
    log.LogDataX("InzipBase", inZipDir);
    log.LogDataX("FullFilePath", fullPath);
    log.LogDataX("FilenamePart", namePattern);
    log.LogDataBool("IsSpecificFile", isSpecificFile);
    if (notFound) {
        XString cwd;
        FileSys::getCurrentDir(cwd);
        log.LogDataX("currentWorkingDirectory", cwd);
        log.LogError("File or directory not found.");
        return false;
    }
    std::string part(namePattern.getUtf8());
    std::string cleaned;
    for (char c : part)
        if (c != '*') cleaned += c;
    const std::string entryName = joinPath(inZipDir.getUtf8(), finalPart(cleaned));
    XString name;
    name.setFromUtf8(entryName.c_str());
    if (isSpecificFile) return appendOneFile(name, fullPath, progress, log);

    log.LogInfo("Appending directory...");
    if (entryName.empty()) {
        // An entry without a name would be unreadable for other tools.
        log.LogError("The directory's name in the archive would be empty: no entry added.");
        return false;
    }
    ZipEntryFile* e = ZipEntryFile::createNewDirEntryUtf8(m_zipSystem, m_archiveId, entryName.c_str(), log);
    return e && m_zipSystem->insertZipEntry2(e);
}

bool ClsZip::appendFilesEx3(XString& pattern, bool recurse, bool saveExtraPath, bool archiveOnly, bool includeHidden,
                            bool includeSystem, ProgressEvent* progress, int& numAdded, LogBase& log) {
    LogContextExitor ctx(log, "appendFilesEx");
    numAdded = 0;
    XString baseDir, inZipDir, namePattern, fullPath;
    bool isSpecificFile = false, notFound = false;
    parseFilePattern(pattern, saveExtraPath, baseDir, inZipDir, namePattern, fullPath, isSpecificFile, notFound, log);
    if (log.m_verboseLogging) log.LogDataBool("isSingleFile", isSpecificFile);
    if (isSpecificFile) {
        const bool ok = appendOneFileOrDir(pattern, saveExtraPath, log, progress);
        if (ok) numAdded = 1;
        return ok;
    }
    log.LogDataX("FilePattern", pattern);
    log.LogDataSb("AppendFromDir", m_appendFromDir);
    log.LogDataSb("PathPrefix", m_zipSystem->m_pathPrefix);
    log.LogDataX("BaseDir", baseDir);
    log.LogDataX("InzipBase", inZipDir);
    log.LogDataX("FilenamePart", namePattern);
    log.LogDataBool("IsSpecificFile", isSpecificFile);
    log.LogDataBool("recurse", recurse);
    log.LogDataBool("saveExtraPath", saveExtraPath);
    log.LogDataBool("archiveOnly", archiveOnly);
    log.LogDataBool("includeHidden", includeHidden);
    log.LogDataBool("includeSystem", includeSystem);
    log.LogDataBool("ignoreAccessDenied", m_zipSystem->m_ignoreAccessDenied);
    if (notFound) {
        log.LogError("File or directory not found.");
        return false;
    }

    _lvFileList2 lister;
    lister.put_ArchiveOnly(archiveOnly);
    lister.put_IncludeHidden(includeHidden);
    lister.put_IncludeSystem(includeSystem);
    lister.setBaseDir(baseDir);
    lister.setPattern(namePattern);
    lister.put_Recurse(recurse);
    FileMatchingSpec matching;
    ExtPtrArrayXs excludedDirs;
    excludedDirs.setOwnsObjects(true);
    for (const std::string& d : m_excludedDirs) {
        XString* x = XString::createNewObject();
        if (x) x->setFromUtf8(d.c_str());
        if (!x || !excludedDirs.appendPtr(x)) {
            delete x;
            return false;
        }
    }
    ProgressMonitorPtr pm(progress, uint32_t(get_HeartbeatMs()), uint32_t(get_PercentDoneScale()), 0);
    if (!lister.addFiles(matching, &excludedDirs, pm.getPm(), log)) {
        log.LogError("Failed to add files.");
        return false;
    }

    logExclusions(log);
    const bool discard = m_zipSystem->m_discardPaths;
    const std::string inZip(inZipDir.getUtf8());
    StringBuffer rel, full;
    for (lister.reset(); lister.hasMoreFiles(); lister.advanceFileListPosition()) {
        const bool isDir = lister.isDirectory();
        if (discard && isDir) continue;
        lister.getRelativeFilenameUtf8(rel);
        lister.getFullFilenameUtf8(full);
        XString relX;
        relX.setFromUtf8(rel.getString());
        if (exclude2(relX, log)) continue;
        const int64_t size = isDir ? 0 : lister.getFileSize64();
        if (progress) {
            bool skip = false;
            if (isDir)
                progress->pevZipDirToBeAdded(full.getString(), skip);
            else
                progress->pevZipToBeAdded(full.getString(), size, skip);
            if (skip) continue;
        }
        const std::string relPath(rel.getString());
        const std::string entryName = joinPath(inZip, isDir || !discard ? relPath : finalPart(relPath));
        XString nameX, fullX;
        nameX.setFromUtf8(entryName.c_str());
        fullX.setFromUtf8(full.getString());
        ZipEntryFile* e = ZipEntryFile::createFileZipEntryUtf8(m_zipSystem, m_archiveId, isDir, nameX, fullX, log);
        if (!e) {
            log.LogError("Failed to create the zip file entry.");
            log.LogDataX("entryPath", fullPath);
            log.LogDataBool("bIsDirectory", isDir);
            return false;
        }
        if (!m_zipSystem->insertZipEntry2(e)) {
            log.LogError("Failed to insert zip entry.");
            return false;
        }
        ++numAdded;
        if (!isDir && progress) {
            bool abort = false;
            progress->pevZipFileAdded(full.getString(), size, abort);
            progress->pevProgressInfo("fileAdded", full.getString());
            if (abort) {
                log.LogError("Aborted by application callback.");
                break;
            }
        }
    }
    log.LogDataLong("numAdded", numAdded);
    return true;
}

namespace {

void addFilesBegin(ProgressEvent* progress) {
    if (!progress) return;
    progress->pevZipAddFilesBegin();
    progress->pevProgressInfo("addFilesBegin", "addFilesBegin");
}

void addFilesEnd(ProgressEvent* progress) {
    if (!progress) return;
    progress->pevZipAddFilesEnd();
    progress->pevProgressInfo("addFilesEnd", "addFilesEnd");
}

}  // namespace

bool ClsZip::AppendFiles(XString& pattern, bool recurse, ProgressEvent* progress) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "AppendFiles");
    addFilesBegin(progress);
    int numAdded = 0;
    const bool ok = appendFilesEx3(pattern, recurse, false, false, true, true, progress, numAdded, m_log);
    addFilesEnd(progress);
    logSuccessFailure(ok);
    return ok;
}

bool ClsZip::AppendFilesEx(XString& pattern, bool recurse, bool saveExtraPath, bool archiveOnly, bool includeHidden,
                           bool includeSystem, ProgressEvent* progress) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "AppendFilesEx");
    addFilesBegin(progress);
    int numAdded = 0;
    const bool ok = appendFilesEx3(pattern, recurse, saveExtraPath, archiveOnly, includeHidden, includeSystem, progress,
                                   numAdded, m_log);
    addFilesEnd(progress);
    logSuccessFailure(ok);
    return ok;
}

bool ClsZip::AppendMultiple(ClsStringArray& patterns, bool recurse, ProgressEvent* progress) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "AppendMultiple");
    addFilesBegin(progress);
    bool ok = true;
    int total = 0;
    const int n = patterns.get_Count();
    for (int i = 0; i < n; ++i) {
        XString pattern;
        pattern.setFromUtf8(patterns.getStringUtf8(i));
        int added = 0;
        if (appendFilesEx3(pattern, recurse, false, false, true, true, progress, added, m_log))
            total += added;
        else
            ok = false;
    }
    addFilesEnd(progress);
    m_log.LogDataLong("totalNumFilesAdded", total);
    return ok;
}

bool ClsZip::AppendOneFileOrDir(XString& path, bool saveExtraPath, ProgressEvent* progress) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "AppendOneFileOrDir");
    const bool ok = appendOneFileOrDir(path, saveExtraPath, m_log, progress);
    logSuccessFailure(ok);
    return ok;
}

// ---- In-memory data ----

ZipEntryBase* ClsZip::appendData2(XString& name, const unsigned char* bytes, uint32_t n, LogBase& log) {
    if (name.isEmpty()) {
        log.LogError("No filename was provided");
        return nullptr;
    }
    ZipEntryData* e = ZipEntryData::createDataZipEntryUtf8(m_zipSystem, m_archiveId, name.getUtf8(), bytes, n, log);
    return e && m_zipSystem->insertZipEntry2(e) ? e : nullptr;
}

ClsZipEntry* ClsZip::AppendData(XString& name, DataBuffer& bytes) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "AppendData");
    return appendHandle(appendData2(name, bytes.getData2(), bytes.getSize(), m_log));
}

ClsZipEntry* ClsZip::AppendBd(XString& name, ClsBinData& bd) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "AppendBd");
    return appendHandle(appendData2(name, bd.m_data.getData2(), bd.m_data.getSize(), m_log));
}

ClsZipEntry* ClsZip::AppendString(XString& name, XString& text) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "AppendString");
    DataBuffer bytes;
    if (!xstringToDb("utf-8", text, bytes, m_log)) return nullptr;
    return appendHandle(appendData2(name, bytes.getData2(), bytes.getSize(), m_log));
}

ClsZipEntry* ClsZip::AppendString2(XString& name, XString& text, XString& charset) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "AppendString2");
    _lvCharset cs2;
    cs2.setByName(charset.getUtf8());
    int cp = cs2.getCodePage();
    if (cp == 28591) cp = 1252;
    DataBuffer bytes;
    if (!xstringToDb_cp(cp, false, text, bytes, m_log)) return nullptr;
    return appendHandle(appendData2(name, bytes.getData2(), bytes.getSize(), m_log));
}

ClsZipEntry* ClsZip::AppendDataEncoded(XString& name, XString& encoding, XString& encodedText) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "AppendDataEncoded");
    _clsEncode enc;
    enc.put_EncodingMode(encoding);
    DataBuffer bytes;
    if (!enc.decodeBinary(encodedText, bytes, false, m_log)) {
        m_log.LogDataX("filename", name);
        m_log.LogDataX("encoding", encoding);
        m_log.LogError("Failed to decode input data.");
        return nullptr;
    }
    return appendHandle(appendData2(name, bytes.getData2(), bytes.getSize(), m_log));
}

ClsZipEntry* ClsZip::appendInflated(XString& name, const DataBuffer& deflated) {
    if (name.isEmpty()) {
        m_log.LogError("No filename was provided.");
        logSuccessFailure(false);
        return nullptr;
    }
    ZipEntryData* e = ZipEntryData::createCompressedZipEntryUtf8(m_zipSystem, m_archiveId, name.getUtf8(),
                                                                 deflated.getData2(), deflated.getSize(), m_log);
    ClsZipEntry* handle = e && m_zipSystem->insertZipEntry2(e) ? handleOn(e) : nullptr;
    logSuccessFailure(handle != nullptr);
    return handle;
}

ClsZipEntry* ClsZip::AppendCompressed(XString& name, DataBuffer& deflated) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "AppendCompressed");
    return appendInflated(name, deflated);
}

ClsZipEntry* ClsZip::AppendBase64(XString& name, XString& base64) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "AppendBase64");
    DataBuffer bytes;
    StringBuffer text;
    text.setString(base64.getUtf8());
    // The decoder skips what it does not know; damaged input must fail.
    bool decoded = !name.isEmpty() && text.isBase64() &&
                   _clsEncode::decodeBinary(_clsEncode::parseEncodingName("base64"), text, bytes, false, m_log);
    if (name.isEmpty()) {
        m_log.LogError("No filename was provided");
    } else if (!decoded) {
        m_log.LogError("Base64 data is invalid");
    } else if (bytes.getSize() == 0) {
        m_log.LogError("Base64 data size is 0");
        decoded = false;
    }
    if (!decoded) {
        logSuccessFailure(false);
        return nullptr;
    }
    return appendInflated(name, bytes);
}

ClsZipEntry* ClsZip::AppendHex(XString& name, XString& hex) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "AppendHex");
    if (name.isEmpty()) {
        m_log.LogError("No filename was provided");
        logSuccessFailure(false);
        return nullptr;
    }
    DataBuffer bytes;
    StringBuffer text;
    text.setString(hex.getUtf8());
    text.removeCharOccurances(' ');
    text.trim2();
    if (!text.isHexidecimal() || text.getSize() % 2 ||
        !_clsEncode::decodeBinary(_clsEncode::parseEncodingName("hex"), text, bytes, false, m_log)) {
        m_log.LogError("Hex data is invalid");
        logSuccessFailure(false);
        return nullptr;
    }
    return appendInflated(name, bytes);
}

ClsZipEntry* ClsZip::AppendNew(XString& name) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "AppendNew");
    ZipEntryData* e = ZipEntryData::createDataZipEntryUtf8(m_zipSystem, m_archiveId, name.getUtf8(), nullptr, 0, m_log);
    return e && m_zipSystem->insertZipEntry2(e) ? handleOn(e) : nullptr;
}

ClsZipEntry* ClsZip::InsertNew(XString& name, int) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "InsertNew");
    if (name.isEmpty()) {
        m_log.LogError("empty filename");
        return nullptr;
    }
    ZipEntryData* e = ZipEntryData::createDataZipEntryUtf8(m_zipSystem, m_archiveId, name.getUtf8(), nullptr, 0, m_log);
    return e && m_zipSystem->insertZipEntry2(e) ? handleOn(e) : nullptr;
}

ClsZipEntry* ClsZip::AppendNewDir(XString& name) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "AppendNewDir");
    ZipEntryFile* e = ZipEntryFile::createNewDirEntryUtf8(m_zipSystem, m_archiveId, name.getUtf8(), m_log);
    return e && m_zipSystem->insertZipEntry2(e) ? handleOn(e) : nullptr;
}
