// Bulk deletion of remote files: everything below the current remote
// directory, or the files one listing pattern names.
//
// Nothing is deleted on the strength of a listing that failed or was cut
// short, listed names are used only when they name one entry of their
// directory, and after each sub-directory the walk changes back to the
// absolute directory PWD gave before it went down.
#include <string>
#include <vector>

#include "core/LogBase.h"
#include "ftp/ClsFtp2.h"
#include "ftp/Ftp2Call.h"
#include "ftp/FtpTreePaths.h"
#include "platform/ProgressEvent.h"

bool ClsFtp2::DeleteTree(ProgressEvent* progress) {
    Ftp2Call call(*this, "DeleteTree", progress);
    logProgressState(progress, call.log);
    const std::string savedPattern = m_engine.m_listPattern.getString();
    m_engine.setListPattern("*");
    const bool ok = deleteDir("/", 0, call.sp, progress, call.log);
    m_engine.setListPattern(savedPattern.c_str());
    m_engine.markDirCacheStale();
    return ok;
}

bool ClsFtp2::deleteDir(const std::string& relative, int depth, SocketParams& sp, ProgressEvent* progress,
                        LogBase& log) {
    m_engine.markDirCacheStale();
    const int count = getNumFilesAndDirsPm(sp, true, log);
    if (count < 0) {
        log.LogError("Failed to get the directory listing; nothing here is deleted.");
        log.LogData("dir", relative.c_str());
        return false;
    }
    const ftptree::Walk events(sp, progress);
    std::vector<std::string> files, subdirs;
    bool passedOver = false;
    for (int i = 0; i < count; ++i) {
        StringBuffer name;
        if (!m_engine.getFilenameUtf8(i, name)) return false;
        const std::string n(name.getString(), name.getSize());
        const bool dir = m_engine.isDirectory(i);
        if (dir && (n == "." || n == "..")) continue;
        if (!ftptree::isPlainEntryName(name.getString(), name.getSize())) {
            log.LogError("Passed over a listed name that cannot name an entry of this directory.");
            log.LogData("name", (relative + n).c_str());
            passedOver = true;
            continue;
        }
        (dir ? subdirs : files).push_back(n);
    }

    for (const std::string& name : files) {
        if (sp.spAbortCheck(log)) return false;
        const std::string rel = relative + name;
        if (events.skips(&ProgressEvent::pevFtpVerifyDeleteFile, rel.c_str())) continue;
        const bool deleted = m_engine.deleteFileUtf8(name.c_str(), true, log, sp);
        if (sp.spAbortCheck(log)) return false;
        if (!deleted) {
            log.LogError("Failed to delete file");
            log.LogData("filename", rel.c_str());
            return false;
        }
    }

    for (const std::string& name : subdirs) {
        const std::string rel = relative + name;
        if (events.skips(&ProgressEvent::pevFtpVerifyDeleteDir, rel.c_str())) continue;
        if (depth + 1 > ftptree::kMaxTreeDepth) {
            log.LogError("Directory nesting too deep; not descending further.");
            log.LogData("dir", rel.c_str());
            return false;
        }
        StringBuffer here;
        if (!m_engine.pwd(true, here, log, sp)) {
            log.LogError("Failed to get current remote directory");
            return false;
        }
        if (sp.spAbortCheck(log)) return false;
        if (!m_engine.changeWorkingDirUtf8(name.c_str(), log, sp)) {
            log.LogError("Failed to set remote directory");
            log.LogData("dir", name.c_str());
            return false;
        }
        if (sp.spAbortCheck(log)) return false;
        if (!deleteDir(rel + "/", depth + 1, sp, progress, log) || sp.spAbortCheck(log)) return false;
        if (!m_engine.changeWorkingDirUtf8(here.getString(), log, sp)) {
            log.LogError("Failed to move back up remote directory");
            return false;
        }
        if (sp.spAbortCheck(log)) return false;
        // A directory the application kept something in stays.
        LogNull quiet;
        m_engine.removeRemoteDirUtf8(name.c_str(), quiet, sp);
        if (sp.spAbortCheck(log)) return false;
    }
    return !passedOver;
}

int ClsFtp2::DeleteMatching(XString& pattern, ProgressEvent* progress) {
    Ftp2Call call(*this, "DeleteMatching", progress);
    LogBase& log = call.log;
    logProgressState(progress, log);
    checkHttpProxyPassive(log);
    StringBuffer pat(pattern.getUtf8());
    pat.trim2();
    log.LogDataSb("pattern", pat);
    StringBuffer text;
    if (!m_engine.fetchDirListing(pat.getString(), m_allowMlsd, *this, true, log, call.sp, text, false)) {
        log.LogError("Failed.");
        return -1;
    }
    std::vector<std::string> names;
    for (int i = 0; i < m_engine.getNumFilesAndDirs(); ++i) {
        if (m_engine.isDirectory(i)) continue;
        StringBuffer name;
        m_engine.getFilenameUtf8(i, name);
        if (!ftptree::isPlainEntryName(name.getString(), name.getSize())) {
            log.LogError("Passed over a listed name that cannot name a file of this directory.");
            log.LogDataSb("name", name);
            continue;
        }
        names.emplace_back(name.getString(), name.getSize());
    }
    log.LogDataLong("fileCount", int(names.size()));
    int count = 0;
    for (const std::string& name : names) {
        if (log.m_verboseLogging) log.LogData("filename", name.c_str());
        if (!m_engine.deleteFileUtf8(name.c_str(), true, log, call.sp)) {
            log.LogError("Not all files deleted");
            m_engine.markDirCacheStale();
            return -1;
        }
        ++count;
    }
    m_engine.markDirCacheStale();
    return count;
}
