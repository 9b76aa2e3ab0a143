// Extracting entries into a directory: a selection pass (newer-only,
// no-overwrite, pattern, the application's veto) that marks entries
// excluded and sums the work, then an extraction pass over what is left.
// Each entry's own extraction keeps its path below the target directory.
#include "core/LumvekCritSec.h"
#include "zip/UnzipRun.h"
#include "core/lvStr.h"
#include "platform/ProgressEvent.h"
#include "platform/ProgressMonitor.h"
#include "zip/ClsZip.h"
#include "zip/ClsZipEntry.h"
#include "zip/ZipEntry.h"
#include "zip/ZipSystem.h"

bool ClsZip::nameMatches(const StringBuffer& name, XString& pattern, bool caseSensitive) {
    const char* pat = pattern.getUtf8();
    if (strchr(pat, '*')) return wildcardMatch(name.getString(), pat, caseSensitive);
    XString n;
    n.setFromUtf8(name.getString());
    return caseSensitive ? n.equalsUtf8(pat) : n.equalsIgnoreCaseUtf8(pat);
}

bool ClsZip::unzipFromBaseDir(XString& baseDir, bool withoutStoredDirs, XString* pattern, bool onlyNewer,
                              ProgressMonitor* pm, ProgressEvent* progress, int& count, LogBase& log) {
    LogContextExitor ctx(log, "unzipFromBaseDir");
    ZipSystem& zs = *m_zipSystem;
    if (pm && pm->abortCheck(log)) {
        log.LogError("Unzip aborted by application");
        return false;
    }
    const bool caseSensitive = zs.m_caseSensitive;
    const int n = zs.numZipEntries();
    if (log.m_verboseLogging) log.LogDataLong("numEntries", n);

    auto skipped = [&](ZipEntryBase& e, const StringBuffer& name, const char* why) {
        if (log.m_verboseLogging) log.LogDataSb(why, name);
        e.setExcludedFlag(true);
        if (!progress) return;
        progress->pevSkippedForUnzip(name.getString(), e._get_CompressedLength64(), e._get_UncompressedLength64(),
                                     e._get_IsDirectory());
        progress->pevProgressInfo("skippedForUnzip", name.getString());
    };

    int64_t total = 0;
    StringBuffer name;
    for (int i = 0; i < n; ++i) {
        ZipEntryBase* e = zs.zipEntryAt(i);
        if (!e || e->isEmpty()) continue;
        name.clear();
        e->_get_FileNameUtf8(name);
        const bool isDir = e->_get_IsDirectory();
        if (i % 50 == 0 && pm && pm->abortCheck(log)) {
            log.LogError("Unzip aborted by application");
            return false;
        }
        e->setExcludedFlag(false);
        if (onlyNewer && !isDir && !e->isMappedEntryNewer(baseDir, log)) {
            skipped(*e, name, "excludeNotNewer");
            continue;
        }
        if (!zs.m_overwriteExisting && e->existsOnDisk(baseDir, log)) {
            skipped(*e, name, "excludeNoOverwrite");
            continue;
        }
        if (pattern && !nameMatches(name, *pattern, caseSensitive)) continue;
        if (progress) {
            bool skip = false;
            progress->pevToBeUnzipped(name.getString(), e->_get_CompressedLength64(), e->_get_UncompressedLength64(),
                                      isDir, skip);
            if (skip) {
                if (log.m_verboseLogging) log.LogDataSb("excludeByCallback", name);
                e->setExcludedFlag(true);
            }
        }
        if (!isDir && !e->getExcludedFlag()) total += e->_get_UncompressedLength64();
    }
    log.LogDataInt64("totalSizeToUnzip", total);
    if (pm) pm->progressReset(total, log);

    bool result = true;
    UnzipRun run;
    for (int i = 0; i < n; ++i) {
        ZipEntryBase* e = zs.zipEntryAt(i);
        if (!e || e->isEmpty() || e->getExcludedFlag()) continue;
        name.clear();
        e->_get_FileNameUtf8(name);
        if (pattern && !nameMatches(name, *pattern, caseSensitive)) continue;
        const bool isDir = e->_get_IsDirectory();
        if (e->_inflateToBaseDir(baseDir, withoutStoredDirs, zs.m_clearReadOnlyAttr, &run, count, pm, log,
                                 log.m_verboseLogging)) {
            if (progress) {
                bool abort = false;
                progress->pevFileUnzipped(name.getString(), e->_get_CompressedLength64(),
                                          e->_get_UncompressedLength64(), isDir, abort);
                if (abort) break;
                progress->pevProgressInfo("fileUnzipped", name.getString());
            }
        } else {
            result = false;
        }
        if (pm && pm->get_Aborted(log)) break;
    }
    if (pm && !pm->get_Aborted(log)) pm->consumeRemaining(log);
    return result;
}

bool ClsZip::UnzipCommon(const char* contextName, XString& dir, XString* pattern, bool onlyNewer,
                         bool withoutStoredDirs, ProgressEvent* progress, int& count) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, contextName);
    if (progress) {
        progress->pevUnzipBegin();
        progress->pevProgressInfo("unzipBegin", "unzipBegin");
    }
    StringBuffer target;
    target.setString(dir.getUtf8());
    target.trim2();
    if (target.getSize() == 0) target.setString(".");
    XString targetX;
    targetX.setFromUtf8(target.getString());
    count = 0;
    m_log.LogDataLong("oemCodePage", m_zipSystem->m_oemCodePage);
    m_log.LogDataX("unzipDir", dir);
    if (pattern) m_log.LogDataX("matchPattern", *pattern);
    m_log.LogDataBool("onlyNewer", onlyNewer);
    m_log.LogDataBool("ignoreZipDirs", withoutStoredDirs);
    ProgressMonitorPtr pm(progress, uint32_t(get_HeartbeatMs()), uint32_t(get_PercentDoneScale()), 0);
    const bool ok =
        unzipFromBaseDir(targetX, withoutStoredDirs, pattern, onlyNewer, pm.getPm(), progress, count, m_log);
    m_log.LogDataLong("numUnzipped", count);
    if (!ok) m_log.LogError("Not all files extracted successfully.");
    logSuccessFailure(ok);
    if (progress) {
        progress->pevUnzipEnd();
        progress->pevProgressInfo("unzipEnd", "unzipEnd");
    }
    return ok;
}

bool ClsZip::Extract(XString& dir, ProgressEvent* progress) {
    int count = 0;
    return UnzipCommon("Extract", dir, nullptr, false, false, progress, count);
}
bool ClsZip::ExtractInto(XString& dir, ProgressEvent* progress) {
    int count = 0;
    return UnzipCommon("ExtractInto", dir, nullptr, false, true, progress, count);
}
bool ClsZip::ExtractNewer(XString& dir, ProgressEvent* progress) {
    int count = 0;
    return UnzipCommon("ExtractNewer", dir, nullptr, true, false, progress, count);
}
bool ClsZip::ExtractMatching(XString& dir, XString& pattern, ProgressEvent* progress) {
    int count = 0;
    return UnzipCommon("ExtractMatching", dir, &pattern, false, false, progress, count);
}
bool ClsZip::ExtractMatchingInto(XString& dir, XString& pattern, ProgressEvent* progress) {
    int count = 0;
    return UnzipCommon("ExtractMatchingInto", dir, &pattern, false, true, progress, count);
}
int ClsZip::Unzip(XString& dir, ProgressEvent* progress) {
    int count = 0;
    return UnzipCommon("Unzip", dir, nullptr, false, false, progress, count) ? count : -1;
}
int ClsZip::UnzipInto(XString& dir, ProgressEvent* progress) {
    int count = 0;
    return UnzipCommon("UnzipInto", dir, nullptr, false, true, progress, count) ? count : -1;
}
int ClsZip::UnzipNewer(XString& dir, ProgressEvent* progress) {
    int count = 0;
    return UnzipCommon("UnzipNewer", dir, nullptr, true, false, progress, count) ? count : -1;
}
int ClsZip::UnzipMatching(XString& dir, XString& pattern, bool, ProgressEvent* progress) {
    int count = 0;
    return UnzipCommon("UnzipMatching", dir, &pattern, false, false, progress, count) ? count : -1;
}
int ClsZip::UnzipMatchingInto(XString& dir, XString& pattern, bool, ProgressEvent* progress) {
    int count = 0;
    return UnzipCommon("UnzipMatchingInto", dir, &pattern, false, true, progress, count) ? count : -1;
}

bool ClsZip::ExtractOne(ClsZipEntry& entry, XString& dir, ProgressEvent* progress) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "ExtractOne");
    ZipEntryBase* e = entry.lookupEntry(&m_log);
    ProgressMonitorPtr pm(progress, uint32_t(get_HeartbeatMs()), uint32_t(get_PercentDoneScale()),
                          e ? e->_get_UncompressedLength64() : 0);
    const bool ok = e && entry.extract(false, dir, pm.getPm(), m_log);
    logSuccessFailure(ok);
    return ok;
}
