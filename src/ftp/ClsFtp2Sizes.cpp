// Sizes, names, kinds and times of remote files, by index into the cached
// listing or by name (the cache, SIZE or MDTM, else a fresh listing).
#include "core/LogBase.h"
#include "ftp/ClsFtp2.h"
#include "ftp/Ftp2Call.h"
#include "ftp/FtpReply.h"
#include "platform/LumvekFileTime.h"
#include "platform/LumvekSysTime.h"
#include "platform/lvDateParser.h"
#include "platform/lvFileInfo.h"
#include "util/ClsDateTime.h"

namespace {

// -1 with the reason logged when the size does not fit a non-negative int.
int narrowSize(int64_t size, LogBase& log) {
    if (size < 0) return -1;
    if (size > INT32_MAX) {
        log.LogError((uint64_t(size) >> 32) != 0 ? "Size to large for 32-bits" : "Size to large for 32-bits.");
        return -1;
    }
    return int(size);
}

}  // namespace

int64_t ClsFtp2::getSize64ByName(const char* pathUtf8, SocketParams& sp, LogBase& log) {
    checkHttpProxyPassive(log);
    LogContextExitor ctx(log, "getSize64ByName");
    if (m_engine.getDirCacheFresh()) {
        const int64_t cached = m_engine.getFileSizeByName64Utf8(pathUtf8);
        if (cached >= 0) {
            if (log.m_verboseLogging) log.LogInfo("Size information is already cached.");
            return cached;
        }
    }
    if (m_engine.m_hasSize) {
        StringBuffer text;
        if (!m_engine.sizeCmd(pathUtf8, true, text, log, sp)) return -1;
        int64_t size = -1;
        if (!parseFtpDecimal64(text.getString(), size)) {
            log.LogError("The SIZE reply is not a decimal number.");
            log.LogDataSb("sizeReply", text);
            return -1;
        }
        return size;
    }
    // Without SIZE, a listing of everything in the directory.
    m_engine.setListPattern("*");
    if (!ensureDirCache(sp, log)) return -1;
    return m_engine.getFileSizeByName64Utf8(pathUtf8);
}

int ClsFtp2::GetSizeByName(XString& path, ProgressEvent* progress) {
    Ftp2Call call(*this, "GetSizeByName", progress);
    call.log.LogDataX("fileName", path);
    call.log.LogDataSb("commandCharset", m_engine.m_commandCharset);
    logPathQp("remotePathQP", path.getUtf8(), call.log);
    const int64_t size = getSize64ByName(path.getUtf8(), call.sp, call.log);
    const int n = narrowSize(size, call.log);
    call.log.LogDataInt64("sizeInBytes", size);
    call.result(n >= 0);
    return n;
}

int64_t ClsFtp2::GetSizeByName64(XString& path, ProgressEvent* progress) {
    Ftp2Call call(*this, "GetSizeByName64", progress);
    call.log.LogDataX("filePath", path);
    call.log.LogDataSb("commandCharset", m_engine.m_commandCharset);
    const int64_t size = getSize64ByName(path.getUtf8(), call.sp, call.log);
    call.log.LogDataInt64("sizeInBytes", size);
    call.result(size >= 0);
    return size < 0 ? -1 : size;
}

bool ClsFtp2::GetSizeStrByName(XString& path, XString& out, ProgressEvent* progress) {
    Ftp2Call call(*this, "GetSizeStrByName", progress);
    out.clear();
    call.log.LogDataX("fileName", path);
    call.log.LogDataSb("commandCharset", m_engine.m_commandCharset);
    const int64_t size = getSize64ByName(path.getUtf8(), call.sp, call.log);
    if (size < 0) return false;
    StringBuffer sb;
    sb.appendInt64(size);
    out.setFromSbUtf8(sb);
    return true;
}

int64_t ClsFtp2::getSize64(int index, SocketParams& sp, LogBase& log) {
    checkHttpProxyPassive(log);
    LogContextExitor ctx(log, "getSize64");
    if (!ensureDirCache(sp, log)) return -1;
    return m_engine.getFileSize64(index);
}

int ClsFtp2::GetSize(int index, ProgressEvent* progress) {
    Ftp2Call call(*this, "GetSize", progress);
    logProgressState(progress, call.log);
    return narrowSize(getSize64(index, call.sp, call.log), call.log);
}

int64_t ClsFtp2::GetSize64(int index, ProgressEvent* progress) {
    Ftp2Call call(*this, "GetSize64", progress);
    logProgressState(progress, call.log);
    return getSize64(index, call.sp, call.log);
}

bool ClsFtp2::GetSizeStr(int index, XString& out, ProgressEvent* progress) {
    out.clear();
    Ftp2Call call(*this, "GetSizeStr", progress);
    checkHttpProxyPassive(call.log);
    if (!ensureDirCache(call.sp, call.log)) return false;
    StringBuffer sb;
    m_engine.getFileSizeStr(index, sb);
    if (sb.getSize() == 0) sb.append("0");
    call.log.LogDataSb("retval", sb);
    out.setFromSbUtf8(sb);
    return true;
}

bool ClsFtp2::GetFilename(int index, XString& out, ProgressEvent* progress) {
    out.clear();
    Ftp2Call call(*this, "GetFilename", progress);
    checkHttpProxyPassive(call.log);
    StringBuffer name;
    const bool ok = ensureDirCache(call.sp, call.log) && m_engine.getFilenameUtf8(index, name);
    if (ok) out.setFromSbUtf8(name);
    return call.result(ok);
}

bool ClsFtp2::GetIsDirectory(int index, ProgressEvent* progress) {
    Ftp2Call call(*this, "GetIsDirectory", progress);
    checkHttpProxyPassive(call.log);
    return ensureDirCache(call.sp, call.log) && isDirectoryProbed(index, call.sp, call.log);
}

bool ClsFtp2::isDirectoryProbed(int index, SocketParams& sp, LogBase& log) {
    if (index < 0 || index >= m_engine.getNumFilesAndDirs()) return false;
    lvFileInfo& e = *m_engine.m_dirEntries[size_t(index)];
    // Set m_listingFlag means the listing typed the entry as a file.
    if (e.m_isDirectory || e.m_listingFlag) return e.m_isDirectory;
    // An untyped name (an NLST listing): a directory if CWD enters it. The
    // probe returns to the absolute directory it left, so the listing stays
    // valid and keeps the answer.
    bool isDirectory = false;
    if (!m_engine.probeDirectory(e.m_path.getString(), isDirectory, log, sp)) return false;
    e.m_isDirectory = isDirectory;
    e.m_listingFlag = !isDirectory;
    return isDirectory;
}

bool ClsFtp2::GetIsSymbolicLink(int index, ProgressEvent* progress) {
    Ftp2Call call(*this, "GetIsSymbolicLink", progress);
    checkHttpProxyPassive(call.log);
    return ensureDirCache(call.sp, call.log) && m_engine.isSymbolicLink(index);
}

bool ClsFtp2::entryText(const char* method, int index, EntryTextGetter get, XString& out, ProgressEvent* progress) {
    out.clear();
    Ftp2Call call(*this, method, progress);
    checkHttpProxyPassive(call.log);
    StringBuffer text;
    StringBuffer listing;
    const bool ok =
        m_engine.checkDirCache(m_allowMlsd, *this, false, call.sp, call.log, listing) && (m_engine.*get)(index, text);
    if (ok) out.setFromSbUtf8(text);
    return call.result(ok);
}

bool ClsFtp2::GetPermType(int index, XString& out, ProgressEvent* progress) {
    return entryText("GetPermType", index, &_lvFtp2::getPermType, out, progress);
}

bool ClsFtp2::GetPermissions(int index, XString& out, ProgressEvent* progress) {
    return entryText("GetPermissions", index, &_lvFtp2::getPermissions, out, progress);
}

bool ClsFtp2::GetOwner(int index, XString& out, ProgressEvent* progress) {
    return entryText("GetOwner", index, &_lvFtp2::getOwner, out, progress);
}

bool ClsFtp2::GetGroup(int index, XString& out, ProgressEvent* progress) {
    return entryText("GetGroup", index, &_lvFtp2::getGroup, out, progress);
}

bool ClsFtp2::GetLastModifiedFTime(int index, LumvekFileTime& out, ProgressEvent* progress) {
    Ftp2Call call(*this, "GetLastModifiedFTime", progress);
    checkHttpProxyPassive(call.log);
    const bool ok = ensureDirCache(call.sp, call.log) && m_engine.getLastModifiedGmtTime(index, out);
    if (ok) call.log.LogDataInt64("lastModTime", int64_t(out.toUnixTime64()));
    return call.result(ok);
}

bool ClsFtp2::GetCreateFTime(int index, LumvekFileTime& out, ProgressEvent* progress) {
    Ftp2Call call(*this, "GetCreateFTime", progress);
    checkHttpProxyPassive(call.log);
    if (!ensureDirCache(call.sp, call.log)) return false;
    if (m_engine.getCreateGmtTime(index, out)) return true;
    call.log.LogError("Failed to get directory information (7)");
    call.log.LogDataLong("index", index);
    return false;
}

bool ClsFtp2::GetLastModifiedTime(int index, LumvekSysTime& out, ProgressEvent* progress) {
    Ftp2Call call(*this, "GetLastModifiedTime", progress);
    checkHttpProxyPassive(call.log);
    return getLastModifiedTime(index, out, call.sp, call.log);
}

bool ClsFtp2::GetCreateTime(int index, LumvekSysTime& out, ProgressEvent* progress) {
    Ftp2Call call(*this, "GetCreateTime", progress);
    checkHttpProxyPassive(call.log);
    return indexTime(index, true, out, call.sp, call.log);
}

bool ClsFtp2::getLastModifiedTime(int index, LumvekSysTime& out, SocketParams& sp, LogBase& log) {
    return indexTime(index, false, out, sp, log);
}

bool ClsFtp2::indexTime(int index, bool create, LumvekSysTime& out, SocketParams& sp, LogBase& log) {
    if (!ensureDirCache(sp, log)) return false;
    const bool found =
        create ? m_engine.getCreateLocalSysTime(index, out) : m_engine.getLastModifiedLocalSysTime(index, out);
    if (!found) {
        log.LogError(create ? "Failed to get directory information (9)" : "Failed to get directory information (14)");
        log.LogDataLong("index", index);
        return false;
    }
    _lvDateParser::checkFixSystemTime(out);
    return true;
}

bool ClsFtp2::GetCreateTimeByName(XString& path, LumvekSysTime& out, ProgressEvent* progress) {
    Ftp2Call call(*this, "GetCreateTimeByName", progress);
    LogBase& log = call.log;
    log.LogDataX("fileName", path);
    log.LogDataSb("commandCharset", m_engine.m_commandCharset);
    logPathQp("remotePathQP", path.getUtf8(), log);
    checkHttpProxyPassive(log);
    return nameTime(path, true, out, call.sp, log);
}

bool ClsFtp2::nameTime(XString& path, bool create, LumvekSysTime& out, SocketParams& sp, LogBase& log) {
    if (!ensureDirCache(sp, log)) return false;
    const bool found = create ? m_engine.getCreateLocalSysTimeByNameUtf8(path.getUtf8(), out)
                              : m_engine.getLastModifiedLocalSysTimeByNameUtf8(path.getUtf8(), out);
    if (!found) {
        log.LogError(create ? "Failed to get directory information (11)" : "Failed to get directory information (13)");
        log.LogDataX("filename", path);
        return false;
    }
    _lvDateParser::checkFixSystemTime(out);
    return true;
}

ClsDateTime* ClsFtp2::timeAsDt(bool ok, const LumvekSysTime& t) {
    if (!ok) return nullptr;
    ClsDateTime* dt = ClsDateTime::createNewCls();
    if (dt) dt->setFromLumvekSysTime(t);
    return dt;
}

bool ClsFtp2::timeAsStr(bool ok, LumvekSysTime& t, XString& out) {
    out.clear();
    if (ok) t.getRfc822StringX(out);
    return ok;
}

ClsDateTime* ClsFtp2::GetLastModDt(int index, ProgressEvent* progress) {
    LumvekSysTime t;
    return timeAsDt(GetLastModifiedTime(index, t, progress), t);
}

ClsDateTime* ClsFtp2::GetCreateDt(int index, ProgressEvent* progress) {
    LumvekSysTime t;
    return timeAsDt(GetCreateTime(index, t, progress), t);
}

ClsDateTime* ClsFtp2::GetLastModDtByName(XString& path, ProgressEvent* progress) {
    LumvekSysTime t;
    return timeAsDt(GetLastModifiedTimeByName(path, t, progress), t);
}

ClsDateTime* ClsFtp2::GetCreateDtByName(XString& path, ProgressEvent* progress) {
    LumvekSysTime t;
    return timeAsDt(GetCreateTimeByName(path, t, progress), t);
}

bool ClsFtp2::GetLastModifiedTimeStr(int index, XString& out, ProgressEvent* progress) {
    LumvekSysTime t;
    return timeAsStr(GetLastModifiedTime(index, t, progress), t, out);
}

bool ClsFtp2::GetCreateTimeStr(int index, XString& out, ProgressEvent* progress) {
    LumvekSysTime t;
    return timeAsStr(GetCreateTime(index, t, progress), t, out);
}

bool ClsFtp2::GetLastModifiedTimeByNameStr(XString& path, XString& out, ProgressEvent* progress) {
    LumvekSysTime t;
    return timeAsStr(GetLastModifiedTimeByName(path, t, progress), t, out);
}

bool ClsFtp2::GetCreateTimeByNameStr(XString& path, XString& out, ProgressEvent* progress) {
    LumvekSysTime t;
    return timeAsStr(GetCreateTimeByName(path, t, progress), t, out);
}

bool ClsFtp2::GetLastModifiedTimeByName(XString& path, LumvekSysTime& out, ProgressEvent* progress) {
    Ftp2Call call(*this, "GetLastModifiedTimeByName", progress);
    LogBase& log = call.log;
    log.LogDataX("fileName", path);
    log.LogDataSb("commandCharset", m_engine.m_commandCharset);
    bool haveTime = false;
    if (m_engine.m_hasMdtm) {
        out.clear();
        haveTime = m_engine.getMdtm(path.getUtf8(), out, log, call.sp);
        if (haveTime) {
            out.m_isLocal = false;
            out.toLocalSysTime();
        }
    }
    checkHttpProxyPassive(log);
    if (!haveTime) return nameTime(path, false, out, call.sp, log);
    _lvDateParser::checkFixSystemTime(out);
    if (!out.m_isLocal) out.toLocalSysTime();
    return true;
}

bool ClsFtp2::SetRemoteFileDateTime(LumvekSysTime& when, XString& path, ProgressEvent* progress) {
    Ftp2Call call(*this, "SetRemoteFileDateTime", progress);
    logFtpServerInfo(call.log);
    call.log.LogSystemTime("DateTime", when);
    LumvekSysTime copy;
    copy.copyFrom(when);
    return call.result(m_engine.setRemoteFileDateTime(copy, path.getUtf8(), call.log, call.sp));
}

bool ClsFtp2::SetRemoteFileDt(ClsDateTime& when, XString& path, ProgressEvent* progress) {
    LumvekSysTime t;
    t.copyFrom(when.getLumvekSysTime());
    return SetRemoteFileDateTime(t, path, progress);
}

void ClsFtp2::SetOldestDate(const LumvekSysTime& when) {
    CritSecExitor cs(this);
    m_oldestDate.copyFrom(when);
}

bool ClsFtp2::SetOldestDateStr(XString& rfc822) {
    CritSecExitor cs(this);
    LumvekSysTime when;
    {
        Ftp2Call call(*this, "SetOldestDateStr", nullptr);
        if (!when.setFromRfc822String(rfc822.getUtf8(), call.log)) return false;
    }
    SetOldestDate(when);
    return true;
}

bool ClsFtp2::SetRemoteFileDateTimeStr(XString& rfc822, XString& path, ProgressEvent* progress) {
    LumvekSysTime when;
    {
        Ftp2Call call(*this, "SetRemoteFileDateTimeStr", progress);
        if (!when.setFromRfc822String(rfc822.getUtf8(), call.log)) return false;
    }
    return SetRemoteFileDateTime(when, path, progress);
}
