// Tree synchronisation: a remote tree brought to a local directory (or
// remote files without a local counterpart deleted), and a local tree
// brought to a remote directory, by mode and name patterns. Remote names
// only become local paths when they are plain names, so every local path
// stays under the local base.
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "core/LogBase.h"
#include "core/LumvekCritSec.h"
#include "core/StringBuffer.h"
#include "core/XString.h"
#include "files/ClsDirTree.h"
#include "platform/DirAutoCreate.h"
#include "platform/FileSys.h"
#include "platform/LumvekFileTime.h"
#include "platform/LumvekSysTime.h"
#include "platform/lvFileList.h"
#include "platform/ProgressMonitor.h"
#include "sftp/ClsSFtp.h"
#include "sftp/ClsSFtpDir.h"
#include "sftp/SFtpCallParams.h"
#include "sftp/SFtpFile.h"

namespace {

// FileSys::filePathType results, links not followed.
enum { kPathMissing = 0, kPathFile = 1, kPathDir = 2 };

bool isDotName(const char* name) { return !strcmp(name, ".") || !strcmp(name, ".."); }

// A listed name that joined to a local directory could leave it.
bool isPlainName(const char* name) { return *name && !isDotName(name) && !strpbrk(name, "/\\"); }

// Switches verbose logging off for the quiet per-file operations.
struct VerboseOff {
    explicit VerboseOff(LogBase& l) : log(l), was(l.m_verboseLogging) { log.m_verboseLogging = false; }
    ~VerboseOff() { log.m_verboseLogging = was; }
    LogBase& log;
    bool was;
};

void fire(SocketParams& sp, const char* name, const char* value) {
    if (sp.m_progressMonitor) sp.m_progressMonitor->progressInfo(name, value);
}

void joinRemote(XString& dir, const char* name, XString& out) {
    out.copyFromX(dir);
    StringBuffer& sb = out.getUtf8Sb();
    if (!sb.endsWith("/") && !sb.endsWith("\\")) out.appendUtf8("/");
    out.appendUtf8(name);
}

void baseTexts(XString& remoteRoot, XString& localRoot, StringBuffer& remoteBase, XString& localBase) {
    remoteBase.setString(remoteRoot.getUtf8());
    if (remoteBase.getSize() && !remoteBase.endsWith("/")) remoteBase.append("/");
    StringBuffer local(localRoot.getUtf8());
    local.replaceCharUtf8('\\', '/');
    localBase.setFromSbUtf8(local);
}

void logBases(const StringBuffer& remoteBase, XString& localBase, int mode, bool recurse, LogBase& log) {
    log.LogBracketed("localBaseDir", localBase.getUtf8());
    log.LogBracketed("remoteBaseDir", remoteBase.getString());
    log.LogDataLong("syncMode", mode);
    log.LogDataBool("recursiveDescend", recurse);
}

// A file left out still counts, so percent-done reaches the tree's total.
bool consumeLocalSize(XString& localPath, ProgressMonitor* pm, LogBase& log) {
    if (!pm) return true;
    bool ok = false;
    const int64_t size = FileSys::fileSizeX_64(localPath, nullptr, ok);
    return !ok || !pm->consumeProgress(size, log);
}

}  // namespace

struct ClsSFtp::SyncDownState {
    StringBuffer remoteBase;
    int mode = 0;
    bool recurse = false;
    bool skipEmpty = false;
    // Directories still to visit, each with its local directory (empty:
    // no local counterpart, mode 99 below a missing directory).
    std::vector<std::pair<std::string, std::string>> stack;
};

void ClsSFtp::get_SyncedFiles(XString& out) {
    StringBuffer t(m_syncedFiles.getString());
    t.trim2();
    out.setFromSbUtf8(t);
}

void ClsSFtp::recordSynced(const StringBuffer& remoteBase, XString& remotePath, bool trailingSlash) {
    StringBuffer rel(remotePath.getUtf8());
    if (remoteBase.getSize()) rel.replaceFirstOccurance(remoteBase.getString(), "", false);
    if (rel.beginsWith("/")) rel.removeChunk(0, 1);
    m_syncedFiles.append(rel);
    if (trailingSlash) m_syncedFiles.append("/");
    m_syncedFiles.append("\n");
}

void ClsSFtp::logSyncPatterns(LogBase& log) {
    if (!log.m_verboseLogging) return;
    log.LogDataX("mustMatch", m_syncMatch.m_mustMatch);
    log.LogDataX("mustNotMatch", m_syncMatch.m_mustNotMatch);
    log.LogDataX("mustMatchDir", m_syncMatch.m_mustMatchDir);
    log.LogDataX("mustNotMatchDir", m_syncMatch.m_mustNotMatchDir);
}

bool ClsSFtp::syncTreeDownload(XString& remoteRoot, XString& localRoot, int mode, bool recurse, SocketParams& sp,
                               LogBase& log) {
    LogContextExitor ctx(log, "syncTreeDownload");
    m_syncMatch.rebuildMustMatchArrays();
    logSyncPatterns(log);
    SyncDownState st;
    st.mode = mode;
    st.recurse = recurse;
    st.skipEmpty = log.m_uncommonOptions.containsSubstringNoCase("NoSyncDownloadEmptyFiles");
    XString localBase;
    baseTexts(remoteRoot, localRoot, st.remoteBase, localBase);
    switch (mode) {
        case 0: log.LogInfo("mode 0: Download all files."); break;
        case 1: log.LogInfo("mode 1: Download only missing files."); break;
        case 2: log.LogInfo("mode 2: Download missing and newer files."); break;
        case 3: log.LogInfo("mode 3: Download only newer (already existing) files."); break;
        case 5: log.LogInfo("mode 5: Download missing or files with size differences."); break;
        case 6: log.LogInfo("mode 6: Download missing, newer, or files with size differences."); break;
        case 99:
            log.LogInfo("mode 99: Do not download files, but instead delete remote files that do not exist locally.");
            break;
        default: log.LogError("Not a valid mode"); return false;
    }
    logBases(st.remoteBase, localBase, mode, recurse, log);
    if (!DirAutoCreate::ensureDirUtf8(localBase.getUtf8(), log)) {
        log.LogDataX("localDir", localBase);
        log.LogError("Failed to create local root directory.");
        return false;
    }
    if (st.remoteBase.beginsWith("/")) {
        // Some servers resolve only the form without the leading "/".
        LogNull muted;
        XString abs;
        abs.setFromSbUtf8(st.remoteBase);
        FetchedAttr fa;
        fa.attr = fetchAttributes(true, abs, true, false, false, fa.owned, sp, muted);
        if (!fa.attr) {
            XString rel;
            rel.appendUtf8(st.remoteBase.getString() + 1);
            FetchedAttr fr;
            fr.attr = fetchAttributes(true, rel, true, false, false, fr.owned, sp, muted);
            if (fr.attr) st.remoteBase.removeChunk(0, 1);
        }
    }
    st.stack.emplace_back(st.remoteBase.getString(), localBase.getUtf8());
    while (!st.stack.empty()) {
        const std::pair<std::string, std::string> top = std::move(st.stack.back());
        st.stack.pop_back();
        XString remoteDir, localDir;
        remoteDir.appendUtf8(top.first.c_str());
        localDir.appendUtf8(top.second.c_str());
        if (!syncDirDownload(st, remoteDir, localDir, sp, log)) return false;
    }
    return true;
}

bool ClsSFtp::syncDirDownload(SyncDownState& st, XString& remoteDir, XString& localDir, SocketParams& sp,
                              LogBase& log) {
    LogContextExitor ctx(log, "syncDirDownload");
    fire(sp, "syncRemoteDir", remoteDir.getUtf8());
    if (m_syncCreateAllLocalDirs && !localDir.isEmpty() &&
        !DirAutoCreate::ensureDirUtf8_2(localDir.getUtf8(), nullptr, log)) {
        log.LogDataX("localDir", localDir);
        log.LogError("Failed to create local directory.");
        return false;
    }
    XString handle;
    ClsSFtpDir* listing = nullptr;
    {
        VerboseOff vo(log);
        if (!openDir(true, remoteDir, handle, sp, log)) {
            log.LogDataX("remoteDir", remoteDir);
            log.LogError("Failed to open the remote directory.");
            return false;
        }
        if (handle.isEmpty()) return true;
        listing = readDir(true, handle, sp, log);
    }
    // Only a whole listing is acted on: a read that fails deletes nothing.
    bool ok = listing != nullptr;
    if (!ok) {
        log.LogDataX("remoteDir", remoteDir);
        log.LogError("Failed to read the remote directory.");
    }
    const int n = ok ? listing->get_NumFilesAndDirs() : 0;
    for (int i = 0; ok && i < n; ++i) {
        ClsSFtpFile* entry = listing->GetFileObject(i);
        ok = entry && syncOneFileOrDir(st, *entry, remoteDir, localDir, sp, log);
        if (entry) entry->deleteSelf();
    }
    if (listing) listing->deleteSelf();
    VerboseOff vo(log);
    if (!closeHandle(true, handle, sp, log)) {
        log.LogError("Failed to close remote directory handle.");
        return false;
    }
    return ok;
}

bool ClsSFtp::syncOneFileOrDir(SyncDownState& st, ClsSFtpFile& entry, XString& remoteDir, XString& localDir,
                               SocketParams& sp, LogBase& log) {
    LogContextExitor ctx(log, "syncOneFileOrDir");
    const bool isDir = entry.get_IsDirectory();
    if (entry.get_IsSparse() || entry.get_IsSymLink() || (!isDir && !entry.get_IsRegular())) return true;
    const char* name = entry.entry().nameUtf8();
    if (isDotName(name)) return true;
    if (!isPlainName(name)) {
        log.LogError("Skipping a remote name that is not a plain file name.");
        log.LogDataQP("remoteName", name);
        return true;
    }
    const StringBuffer nameSb(name);
    if (isDir ? m_syncMatch.skipDirectory(nameSb, log) : m_syncMatch.skipFile(nameSb, log)) return true;

    XString localPath, remotePath;
    if (!localDir.isEmpty()) {
        localPath.copyFromX(localDir);
        localPath.appendUtf8("/");
        localPath.appendUtf8(name);
    }
    joinRemote(remoteDir, name, remotePath);
    const int type = localPath.isEmpty() ? kPathMissing : FileSys::filePathType(localPath, true, nullptr);
    if (type != kPathMissing && type != (isDir ? kPathDir : kPathFile)) {
        // A link, something that cannot be examined, or the other kind.
        log.LogError("Skipping: the local path is not usable for this entry.");
        log.LogDataX("localPath", localPath);
        return true;
    }
    const bool missing = type == kPathMissing;

    if (isDir) {
        if (missing && !localPath.isEmpty()) {
            if (st.recurse) {
                if (st.mode == 99) {
                    st.stack.emplace_back(remotePath.getUtf8(), std::string());
                    return true;
                }
                st.stack.emplace_back(remotePath.getUtf8(), localPath.getUtf8());
            }
            if (m_syncCreateAllLocalDirs) {
                fire(sp, "syncCreateLocalDir", localPath.getUtf8());
                if (!FileSys::createDir(localPath, log)) return false;
                recordSynced(st.remoteBase, remotePath, true);
            }
            return true;
        }
        if (st.recurse) st.stack.emplace_back(remotePath.getUtf8(), localPath.getUtf8());
        return true;
    }

    if (st.mode == 99) {
        if (!missing) return true;
        if (log.m_verboseLogging) log.LogDataX("del_xRemotePath", remotePath);
        fire(sp, "syncDeleteRemoteFile", remotePath.getUtf8());
        uint32_t code = 0;
        StringBuffer message;
        if (!removeFile2(true, remotePath, code, message, sp, log)) return false;
        recordSynced(st.remoteBase, remotePath, false);
        return true;
    }
    const int64_t remoteSize = entry.get_Size64();
    if (st.skipEmpty && remoteSize == 0) return true;

    const char* why = nullptr;
    const int m = st.mode;
    if (m == 0) {
        why = "syncDownload.all";
    } else if (missing) {
        if (m == 1 || m == 2 || m == 5 || m == 6) why = "syncDownload.nonExist";
    } else if (m != 1) {
        bool sizeOk = false;
        if ((m == 5 || m == 6) && FileSys::fileSizeX_64(localPath, nullptr, sizeOk) != remoteSize && sizeOk)
            why = "syncDownload.sizeDiff";
        if (!why && (m == 2 || m == 3 || m == 6)) {
            LumvekSysTime remoteTime;
            LumvekFileTime localTime;
            entry.entry().m_attrs.get_LastModifiedTime(remoteTime);
            const int64_t remoteSecs = remoteTime.toUnixTime_gmt64();
            if (FileSys::GetFileLastModTimeGmt(localPath, localTime, &log) && remoteSecs > localTime.toUnixTime64()) {
                why = "syncDownload.newer";
                if (log.m_verboseLogging) {
                    log.LogDataInt64("localFileTime", localTime.toUnixTime64());
                    log.LogDataInt64("remoteFileTime", remoteSecs);
                }
            }
        }
    }
    if (!why) return true;
    if (log.m_verboseLogging) {
        log.LogDataX("xLocalPath", localPath);
        log.LogDataX("xRemotePath", remotePath);
    }
    fire(sp, why, remotePath.getUtf8());
    bool ok;
    {
        VerboseOff vo(log);
        ok = downloadFileByName(true, remotePath, localPath, false, sp, log);
    }
    if (ok) recordSynced(st.remoteBase, remotePath, false);
    return ok;
}

bool ClsSFtp::sizeTreeForProgress(XString& localBase, bool recurse, ProgressEvent* progress, SFtpCallParams& cp,
                                  LogBase& log) {
    LogContextExitor ctx(log, "getDirTreeSize");
    int64_t total = 0;
    int files = 0, dirs = 0;
    bool aborted = false;
    const uint32_t heartbeat = uint32_t(get_HeartbeatMs()), scale = uint32_t(get_PercentDoneScale());
    if (_lvFileList::treeSize(localBase, recurse, m_syncMatch, total, files, dirs, nullptr, progress, heartbeat,
                              aborted, log)) {
        cp.pmp.reInitializePm(progress, heartbeat, scale, total);
        log.LogDataLong("fileCount", files);
        log.LogDataLong("dirCount", dirs);
        log.LogDataInt64("totalSizeInBytes", total);
        log.LogInfo("This is the total size if all files are uploaded.");
        return true;
    }
    if (aborted) {
        log.LogError("Aborted by application");
        return false;
    }
    log.LogError("Failed to get summed size of directory tree.");
    log.LogInfo("Continuing without percent-done callbacks.");
    cp.pmp.reInitializePm(progress, heartbeat, scale, 0);
    return true;
}

bool ClsSFtp::syncTreeUpload(XString& localRoot, XString& remoteRoot, int mode, bool recurse, ProgressEvent* progress,
                             SFtpCallParams& cp, LogBase& log) {
    LogContextExitor ctx(log, "syncTreeUpload");
    SocketParams& sp = cp.sp;
    logSyncPatterns(log);
    const bool ignoreOpenFailures = m_syncDirectives.containsSubstringNoCase("UploadIgnoreLocalOpenFailures");
    m_syncMatch.rebuildMustMatchArrays();
    StringBuffer remoteBase;
    XString localBase;
    baseTexts(remoteRoot, localRoot, remoteBase, localBase);
    static const char* const kModeLines[] = {
        "mode 0: Upload all files.",
        "mode 1: Upload only missing files.",
        "mode 2: Upload missing and newer files.",
        "mode 3: Upload only newer (already existing) files.",
        "mode 4: Upload missing or files with size differences.",
        "mode 5: Upload missing, newer, or files with size differences.",
    };
    if (mode >= 0 && mode <= 5) log.LogInfo(kModeLines[mode]);
    // Other values act as mode 1.
    if (mode < 0 || mode > 5) mode = 1;
    logBases(remoteBase, localBase, mode, recurse, log);
    if (!FileSys::fileExistsUtf8(localBase.getUtf8(), nullptr, nullptr)) {
        log.LogError("Local root directory not accessible. Check to make sure the local directory exists.");
        return false;
    }
    {
        VerboseOff vo(log);
        XString base, handle;
        base.setFromSbUtf8(remoteBase);
        if (!openDir(true, base, handle, sp, log) || handle.isEmpty()) {
            log.LogError("The remote base directory does not exist.");
            return false;
        }
        if (!closeHandle(true, handle, sp, log)) {
            log.LogError("Failed to close directory handle after test to determine remote base directory existence.");
            return false;
        }
    }
    if (progress && !sizeTreeForProgress(localBase, recurse, progress, cp, log)) return false;
    ClsDirTree* tree = ClsDirTree::createNewCls();
    if (!tree) return false;
    tree->put_BaseDir(localBase);
    tree->put_Recurse(recurse);
    int uploaded = 0;
    bool ok = true;
    if (!tree->beginIterate(log)) {
        ok = tree->get_DoneIterating();
        if (ok) log.LogInfo("The local base directory is empty.  There is nothing to upload.");
        tree->deleteSelf();
        return ok;
    }
    ProgressMonitor* pm = sp.m_progressMonitor;
    while (ok && !tree->get_DoneIterating()) {
        LogContextExitor fctx(log, "nextFileOrDir");
        if (pm && pm->abortCheck(log)) {
            ok = false;
            break;
        }
        XString rel, full, remotePath;
        tree->get_RelativePath(rel);
        StringBuffer relSb(rel.getUtf8());
        relSb.replaceCharUtf8('\\', '/');
        if (log.m_verboseLogging) log.LogDataSb("relPath", relSb);
        const bool isDir = tree->get_IsDirectory();
        ExtPtrArraySb parts;
        parts.setOwnsObjects(true);
        relSb.split(parts, '/', false, false);
        const int dirParts = isDir ? parts.getSize() : parts.getSize() - 1;
        bool skip = parts.getSize() == 0;
        for (int i = 0; !skip && i < dirParts; ++i) skip = m_syncMatch.skipDirectory(*parts.sbAt(i), log);
        if (!skip && !isDir) skip = m_syncMatch.skipFile(*parts.sbAt(parts.getSize() - 1), log);
        tree->get_FullPath(full);
        remotePath.setFromSbUtf8(remoteBase);
        remotePath.appendSbUtf8(relSb);
        if (!skip && log.m_verboseLogging) {
            log.LogDataX("fullPath", full);
            log.LogDataX("remotePath", remotePath);
        }
        if (!skip && isDir && recurse) {
            // Failure here mostly means the directory is already there.
            LogNull muted;
            LogBase& dirLog = log.m_verboseLogging ? log : static_cast<LogBase&>(muted);
            if (createDir(remotePath, true, sp, dirLog)) {
                fire(sp, "createdRemoteDir", remotePath.getUtf8());
                recordSynced(remoteBase, remotePath, false);
            }
        } else if (!skip && !isDir) {
            ok = syncUploadFile(full, remotePath, remoteBase, mode, ignoreOpenFailures, uploaded, sp, log);
        }
        if (ok) tree->advancePosition(log);
    }
    tree->deleteSelf();
    log.LogDataLong("numFilesUploaded", uploaded);
    return ok;
}

bool ClsSFtp::syncUploadFile(XString& localPath, XString& remotePath, const StringBuffer& remoteBase, int mode,
                             bool ignoreOpenFailures, int& uploaded, SocketParams& sp, LogBase& log) {
    LumvekFileTime localTime;
    if (!FileSys::GetFileLastModTimeGmt(localPath, localTime, &log)) {
        log.LogError("Failed to get local file's last-mod date/time.");
        return false;
    }
    const int64_t localSecs = localTime.toUnixTime64();
    bool upload = mode == 0;
    if (mode != 4 && !upload) {
        FetchedAttr fa;
        {
            VerboseOff vo(log);
            LogNull muted;
            fa.attr = fetchAttributes(true, remotePath, true, false, false, fa.owned, sp, muted);
        }
        if (!fa.attr) {
            if (mode == 3) return consumeLocalSize(localPath, sp.m_progressMonitor, log);
            upload = true;
            if (log.m_verboseLogging) log.LogInfo("Uploading because remote file is missing..");
        } else if (mode == 2 || mode == 3 || mode == 5) {
            LumvekSysTime remoteTime;
            fa.attr->get_LastModifiedTime(remoteTime);
            const int64_t remoteSecs = remoteTime.toUnixTime_gmt64();
            upload = remoteSecs < localSecs;
            if (upload && log.m_verboseLogging) {
                log.LogInfo("Uploading because local file is newer.");
                log.LogDataInt64("localFile", localSecs);
                log.LogDataInt64("remoteFile", remoteSecs);
            }
        }
    }
    ProgressMonitor* pm = sp.m_progressMonitor;
    if (pm && pm->abortCheck(log)) return false;
    if (!upload && (mode == 4 || mode == 5)) {
        int64_t remoteSize;
        {
            VerboseOff vo(log);
            LogNull muted;
            remoteSize = getFileSize(true, remotePath, true, false, sp, muted);
        }
        if (remoteSize < 0) {
            upload = true;
            if (log.m_verboseLogging) log.LogInfo("Uploading because remote file is missing.");
        } else {
            bool sizeOk = false;
            const int64_t localSize = FileSys::fileSizeX_64(localPath, &log, sizeOk);
            if (!sizeOk) {
                log.LogError("Failed to get local file size.");
                return false;
            }
            upload = localSize != remoteSize;
            if (upload && log.m_verboseLogging) log.LogInfo("Uploading because of size difference.");
        }
        if (pm && pm->abortCheck(log)) return false;
    }
    if (!upload) return consumeLocalSize(localPath, pm, log);
    if (pm) {
        StringBuffer xml("<file localPath=\"");
        xml.append(localPath.getUtf8());
        xml.append("\" remotePath=\"");
        xml.append(remotePath.getUtf8());
        xml.append("\" />");
        pm->progressInfo("syncUploadFile", xml.getString());
    }
    bool openFailed = false;
    bool ok;
    {
        VerboseOff vo(log);
        ok = uploadFileByName(remotePath, localPath, true, false, openFailed, sp, log);
    }
    if (!ok) {
        if (!(openFailed && ignoreOpenFailures)) return false;
        log.LogInfo("Skipping a local file that cannot be opened.");
        log.LogDataX("localPath", localPath);
        return consumeLocalSize(localPath, pm, log);
    }
    ++uploaded;
    recordSynced(remoteBase, remotePath, false);
    LumvekSysTime when;
    when.fromUnixTime64(false, localSecs);
    VerboseOff vo(log);
    return setLastModifiedTime(remotePath, false, when, sp, log);
}

bool ClsSFtp::syncTreeCall(bool download, XString& remoteRoot, XString& localRoot, int mode, bool recurse,
                           ProgressEvent* progress) {
    CritSecExitor cs(this);
    m_xferByteCount = 0;
    enterContext(download ? "SyncTreeDownload" : "SyncTreeUpload");
    m_log.clearLastJsonData();
    m_syncedFiles.clear();
    bool ok = checkSession(m_log);
    if (ok) {
        SFtpCallParams cp(*this, progress);
        ok = download ? syncTreeDownload(remoteRoot, localRoot, mode, recurse, cp.sp, m_log)
                      : syncTreeUpload(localRoot, remoteRoot, mode, recurse, progress, cp, m_log);
    }
    leaveContext(ok);
    return ok;
}

bool ClsSFtp::SyncTreeDownload(XString& remoteRoot, XString& localRoot, int mode, bool recurse,
                               ProgressEvent* progress) {
    return syncTreeCall(true, remoteRoot, localRoot, mode, recurse, progress);
}

bool ClsSFtp::SyncTreeUpload(XString& localRoot, XString& remoteRoot, int mode, bool recurse, ProgressEvent* progress) {
    return syncTreeCall(false, remoteRoot, localRoot, mode, recurse, progress);
}
