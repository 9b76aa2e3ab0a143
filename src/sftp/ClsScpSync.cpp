// SCP tree synchronisation: a remote tree mirrored into a local directory
// over "scp -rpf", and a local tree into a remote directory over
// "scp -rpt", each taking only the files its mode selects and the name
// patterns pass. Passes run before the transfer: a cost pass that sizes
// the progress total and, for uploads, a listing pass that learns which
// remote files exist; both refuse every file, so no file data crosses.
#include <memory>

#include "core/ExtPtrArray.h"
#include "core/LumvekCritSec.h"
#include "core/lvTextHelpers.h"
#include "platform/DirAutoCreate.h"
#include "platform/FileSys.h"
#include "platform/lvFileDataSource.h"
#include "platform/lvFilePath.h"
#include "platform/lvFindFile.h"
#include "sftp/ClsScp.h"
#include "sftp/SFtpCallParams.h"
#include "ssh/ClsSsh.h"

namespace {

// Each progress unit is a byte; a directory counts as this many.
constexpr int64_t kDirCost = 100;

void splitPatterns(XString& text, ExtPtrArraySb& out) {
    out.setOwnsObjects(true);
    StringBuffer(text.getUtf8()).splitAndTrim(out, ';', true, true);
}

void event(SocketParams& sp, const char* name, const char* value) {
    if (sp.m_progressMonitor) sp.m_progressMonitor->progressInfo(name, value);
}

// The local file's size and modification time, when they can be read.
struct LocalFacts {
    explicit LocalFacts(XString& path) {
        exists = FileSys::fileExistsX(path, unableToCheck, nullptr);
        size = FileSys::fileSizeX_64(path, nullptr, sizeKnown);
        timeKnown = FileSys::GetFileLastModTimeGmt(path, lastMod, nullptr);
    }
    bool exists = false, unableToCheck = false, sizeKnown = false, timeKnown = false;
    int64_t size = 0;
    LumvekFileTime lastMod;
};

// The transfer decision of a mode. The upload modes 4 to 6 are the
// download modes 5, 6 and 3; any other mode is 3.
bool modeWants(int mode, bool upload, bool missing, bool newer, bool sizeDiffers, LogBase& log) {
    if (upload) mode = mode == 4 ? 5 : mode == 5 ? 6 : mode == 6 ? 3 : mode;
    bool yes;
    switch (mode) {
        case 1: yes = missing; break;
        case 2: yes = missing || newer; break;
        case 5: yes = missing || sizeDiffers; break;
        case 6: yes = missing || newer || sizeDiffers; break;
        default: yes = newer; break;
    }
    if (yes && log.m_verboseLogging)
        log.LogInfo(missing
                        ? (upload ? "because remote file does not yet exist." : "because local file does not exist.")
                    : newer ? (upload ? "because local file is newer." : "because remote file is newer.")
                            : "because remote file has a different size.");
    return yes;
}

}  // namespace

void ClsScp::addSyncedFile(const StringBuffer& relativePath) {
    m_syncedFiles.append(relativePath);
#ifdef _WIN32
    m_syncedFiles.append("\r\n");
#else
    m_syncedFiles.appendChar('\n');
#endif
}

bool ClsScp::skipFromMustMatch(const StringBuffer& name, ExtPtrArraySb& mustMatch, ExtPtrArraySb& mustNotMatch,
                               LogBase& log) {
    LogContextExitor ctx(log, "skipFromMustMatch");
    StringBuffer n(name);
    if (mustMatch.getSize() > 0 && !lvMatchesAny(n, mustMatch, false)) return true;
    return mustNotMatch.getSize() > 0 && lvMatchesAny(n, mustNotMatch, false);
}

bool ClsScp::needToDownload(int mode, XString& localRoot, ScpFileInfo& info, XString& localPath, LogBase& log) {
    LogContextExitor ctx(log, "needToDownload");
    XString rel;
    rel.setFromSbUtf8(info.m_relativePath);
    _lvFilePath::CombineDirAndFilepath(localRoot, rel, localPath);
    if (mode == 0) return true;
    const bool verbose = log.m_verboseLogging;
    if (verbose) log.LogDataX(info.m_isDirectory ? "localDir" : "localPath", localPath);
    if (info.m_isDirectory) {
        bool statFailed = false;
        const bool exists = FileSys::IsExistingDirectory(localPath, statFailed, nullptr);
        if (!exists && verbose) log.LogInfo("local directory does not exist, must create.");
        return !exists;
    }
    const LocalFacts local(localPath);
    const bool missing = !local.exists;
    const bool newer = local.exists && local.timeKnown && info.m_timesKnown &&
                       LumvekFileTime::compareFileTimeExact(info.m_lastModTime, local.lastMod) > 0;
    const bool sizeDiffers = local.exists && local.sizeKnown && local.size != info.m_size;
    return modeWants(mode, false, missing, newer, sizeDiffers, log);
}

bool ClsScp::needToUpload(int mode, XString& localPath, const StringBuffer& relativePath, RemoteFileMap* remoteFiles,
                          LogBase& log) {
    LogContextExitor ctx(log, "needToUpload");
    if (mode == 0) return true;
    if (!remoteFiles) {
        log.LogError("No hash map.");
        return false;
    }
    const bool verbose = log.m_verboseLogging;
    if (verbose) log.LogDataX("xPath", localPath);
    const auto found = remoteFiles->find(relativePath.getString());
    const bool missing = found == remoteFiles->end();
    const LocalFacts local(localPath);
    const bool newer = !missing && local.timeKnown && found->second.m_timesKnown &&
                       LumvekFileTime::compareFileTimeExact(local.lastMod, found->second.m_lastModTime) > 0;
    const bool sizeDiffers = !missing && local.sizeKnown && local.size != found->second.m_size;
    return modeWants(mode, true, missing, newer, sizeDiffers, log);
}

bool ClsScp::startTree(const char* fromName, XString& from, const char* toName, XString& to, int mode) {
    m_syncedFiles.clear();
    if (!checkSsh(m_log)) return false;
    m_log.LogDataX(fromName, from);
    m_log.LogDataX(toName, to);
    m_log.LogDataLong("mode", mode);
    return true;
}

// ---- Downloads ----

bool ClsScp::SyncTreeDownload(XString& remoteRoot, XString& localRoot, int mode, bool recurse,
                              ProgressEvent* progress) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "SyncTreeDownload");
    if (!startTree("remoteDirRoot", remoteRoot, "localDirRoot", localRoot, mode)) {
        logSuccessFailure(false);
        return false;
    }
    CritSecExitor sshLock(m_ssh);
    SFtpCallParams call(*this, progress);
    bool ok = true;
    if (call.sp.m_progressMonitor &&
        !doRemoteTraverse(true, remoteRoot, localRoot, mode, recurse, nullptr, call.sp, m_log)) {
        m_log.LogError("Failed to get total size of what needs to be downloaded.");
        ok = false;
    }
    ok = ok && doRemoteTraverse(false, remoteRoot, localRoot, mode, recurse, nullptr, call.sp, m_log);
    if (ok) call.pmp.consumeRemaining(m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsScp::doRemoteTraverse(bool costPass, XString& remoteRoot, XString& localRoot, int mode, bool recurse,
                              RemoteFileMap* remoteFiles, SocketParams& sp, LogBase& log) {
    LogContextExitor ctx(log, "doRemoteTraverse");
    const int channel = startExchange("scp -rpf ", remoteRoot.getUtf8(), sp, log);
    if (channel < 0) return false;
    int64_t totalBytes = 0;
    unsigned totalDirs = 0;
    const bool ok = consumeRecursiveResponse(costPass, channel, mode, recurse, localRoot, totalBytes, totalDirs,
                                             remoteFiles, sp, log);
    if (!ok) log.LogError("Consume recursive response failed.");
    if (ok && costPass && !remoteFiles) {
        log.LogDataInt64("totalByteCount", totalBytes);
        log.LogDataUint32("totalNumDirs", totalDirs);
        if (sp.m_progressMonitor) sp.m_progressMonitor->progressReset(totalBytes + kDirCost * totalDirs, log);
    }
    endTreeTransfer(channel, sp, log);
    return ok;
}

bool ClsScp::consumeRecursiveResponse(bool costPass, int channel, int mode, bool recurse, XString& localRoot,
                                      int64_t& totalBytes, unsigned& totalDirs, RemoteFileMap* remoteFiles,
                                      SocketParams& sp, LogBase& log) {
    LogContextExitor ctx(log, "consumeRecursiveResponse");
    log.LogDataLong("bComputeMode", costPass ? 1 : 0);
    const bool verbose = log.m_verboseLogging;
    if (verbose) {
        log.LogDataX("syncMustMatch", m_syncMustMatch);
        log.LogDataX("syncMustNotMatch", m_syncMustNotMatch);
        log.LogDataX("syncMustMatchDir", m_syncMustMatchDir);
        log.LogDataX("syncMustNotMatchDir", m_syncMustNotMatchDir);
    }
    ExtPtrArraySb mustMatch, mustNotMatch, mustMatchDir, mustNotMatchDir;
    splitPatterns(m_syncMustMatch, mustMatch);
    splitPatterns(m_syncMustNotMatch, mustNotMatch);
    splitPatterns(m_syncMustMatchDir, mustMatchDir);
    splitPatterns(m_syncMustNotMatchDir, mustNotMatchDir);
    totalBytes = 0;
    totalDirs = 0;
    const auto fail = [&](int where) {
        log.LogDataLong("errReturnLoc", where);
        return false;
    };
    const auto abortCheck = [&]() { return sp.spAbortCheck(log); };
    std::vector<std::string> dirStack;
    bool firstEntry = true;
    if (!sendScpByte(channel, 0, sp, log)) return false;
    for (;;) {
        if (abortCheck()) return fail(31);
        ScpFileInfo info;
        if (!receiveFileInfo(channel, info, sp, log)) {
            // A listing of a remote root that does not exist yet is empty:
            // the remote scp reports it and exits.
            if (remoteFiles && firstEntry) m_ssh->channelReceiveUntilCondition(channel, 3, sp, log);
            const bool ended = sp.m_sshChannelEof || m_ssh->channelReceivedEof(channel, log);
            if (ended && (remoteFiles || !firstEntry)) return true;
            return fail(30);
        }
        if (abortCheck()) return fail(31);
        if (info.m_endOfDir) {
            if (dirStack.empty()) {
                log.LogError("unexpected empty dir stack.");
                abortRemainder(channel, sp, log);
                return fail(1);
            }
            if (verbose) log.LogData("exitDir", dirStack.back().c_str());
            dirStack.pop_back();
            if (verbose) log.LogInfo("Sending 0 ready/continue byte..");
            if (!sendScpByte(channel, 0, sp, log)) return fail(2);
            if (dirStack.empty()) break;
            continue;
        }
        const bool isRoot = firstEntry;
        firstEntry = false;
        if (info.m_isDirectory) {
            const bool skip = skipFromMustMatch(info.m_name, mustMatchDir, mustNotMatchDir, log);
            if (verbose) log.LogDataSb(skip ? "skipDir" : "enterDir", info.m_name);
            dirStack.emplace_back(info.m_name.getString());
            info.contructRPath(dirStack, log);
            const bool wanted = !skip && (isRoot || recurse);
            if (wanted && !remoteFiles) {
                XString localPath;
                if (needToDownload(mode, localRoot, info, localPath, log)) {
                    if (verbose) log.LogInfo("This file will be downloaded..");
                    ++totalDirs;
                    if (!costPass) {
                        if (!FileSys::createDir(localPath, log) &&
                            !DirAutoCreate::ensureDirUtf8(localPath.getUtf8(), log)) {
                            abortRemainder(channel, sp, log);
                            return fail(3);
                        }
                        event(sp, "scp-localdir-created", localPath.getUtf8());
                        FileSys::setPerm(localPath.getUtf8(), scpLocalMode(info.m_permissions), log);
                        if (sp.m_progressMonitor) sp.m_progressMonitor->consumeProgressNoAbort(kDirCost, log);
                    }
                }
            }
            if (wanted) {
                if (!sendScpByte(channel, 0, sp, log)) return fail(14);
                if (abortCheck()) return fail(15);
            } else {
                if (verbose) log.LogInfo("Skipping this directory: sending 1 skip-data byte..");
                if (!refuseEntry(channel, sp, log)) return fail(19);
                if (abortCheck()) return fail(20);
                dirStack.pop_back();
                if (dirStack.empty()) break;
            }
            continue;
        }
        const bool skip = skipFromMustMatch(info.m_name, mustMatch, mustNotMatch, log);
        if (verbose) {
            log.LogInfo(skip ? "Skipping this file because of the must-match pattern..."
                             : "NOT skipping this file because of must-match pattern.");
            log.LogDataSb("filename", info.m_name);
        }
        info.contructRPath(dirStack, log);
        if (verbose) {
            log.LogDataSb("rFilePath", info.m_relativePath);
            log.LogDataInt64("fileSize", info.m_size);
        }
        if (remoteFiles) {
            if (verbose) log.LogDataSb("hashingRemoteFile", info.m_relativePath);
            (*remoteFiles)[info.m_relativePath.getString()] = info;
            if (!refuseEntry(channel, sp, log)) return fail(25);
        } else {
            XString localPath;
            if (skip || !needToDownload(mode, localRoot, info, localPath, log)) {
                if (verbose) log.LogInfo("Sending 1 skip-data byte..");
                if (!refuseEntry(channel, sp, log)) return fail(25);
            } else {
                if (verbose) log.LogInfo("This file will be downloaded...");
                totalBytes += info.m_size;
                if (costPass) {
                    if (!refuseEntry(channel, sp, log)) return fail(25);
                } else {
                    if (!sendScpByte(channel, 0, sp, log)) return fail(21);
                    if (abortCheck()) return fail(22);
                    if (!streamScpDataToFile(channel, localPath.getUtf8(), info, sp, log)) {
                        abortRemainder(channel, sp, log);
                        return false;
                    }
                    addSyncedFile(info.m_relativePath);
                    event(sp, "scp-localfile-created", localPath.getUtf8());
                    if (!sendScpByte(channel, 0, sp, log)) return fail(23);
                    if (abortCheck()) return fail(24);
                }
            }
        }
        if (dirStack.empty()) break;
    }
    if (verbose) log.LogInfo("Returning true from consumeRecursiveResponse");
    return true;
}

// ---- Uploads ----

bool ClsScp::SyncTreeUpload(XString& localRoot, XString& remoteRoot, int mode, bool recurse, ProgressEvent* progress) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "SyncTreeUpload");
    if (!startTree("localDirRoot", localRoot, "remoteDirRoot", remoteRoot, mode)) {
        logSuccessFailure(false);
        return false;
    }
    CritSecExitor sshLock(m_ssh);
    SFtpCallParams call(*this, progress);
    RemoteFileMap remoteFiles;
    RemoteFileMap* listed = mode != 0 ? &remoteFiles : nullptr;
    bool ok = true;
    if (listed && !doRemoteTraverse(true, remoteRoot, localRoot, mode, recurse, listed, call.sp, m_log)) {
        m_log.LogError("Initial remote traverse to identify existing files failed.");
        ok = false;
    }
    ok = ok && !call.sp.spAbortCheck(m_log);
    if (ok && call.sp.m_progressMonitor &&
        !doLocalTraverse(true, -1, localRoot, mode, recurse, listed, call.sp, m_log)) {
        m_log.LogError("local traverse to compute total cost failed.");
        ok = false;
    }
    ok = ok && !call.sp.spAbortCheck(m_log) &&
         recursiveUpload(localRoot, remoteRoot, mode, recurse, listed, call.sp, m_log) && !call.sp.spAbortCheck(m_log);
    if (ok) call.pmp.consumeRemaining(m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsScp::recursiveUpload(XString& localRoot, XString& remoteRoot, int mode, bool recurse,
                             RemoteFileMap* remoteFiles, SocketParams& sp, LogBase& log) {
    LogContextExitor ctx(log, "recursiveUpload");
    const int channel = startExchange("scp -rpt ", remoteRoot.getUtf8(), sp, log);
    if (channel < 0) return false;
    const bool ok = doLocalTraverse(false, channel, localRoot, mode, recurse, remoteFiles, sp, log);
    endTreeTransfer(channel, sp, log);
    return ok;
}

bool ClsScp::doLocalTraverse(bool costPass, int channel, XString& localRoot, int mode, bool recurse,
                             RemoteFileMap* remoteFiles, SocketParams& sp, LogBase& log) {
    LogContextExitor ctx(log, "doLocalTraverse");
    ExtPtrArraySb mustMatch, mustNotMatch, mustMatchDir, mustNotMatchDir;
    splitPatterns(m_syncMustMatch, mustMatch);
    splitPatterns(m_syncMustNotMatch, mustNotMatch);
    splitPatterns(m_syncMustMatchDir, mustMatchDir);
    splitPatterns(m_syncMustNotMatchDir, mustNotMatchDir);
    // The open directories, innermost last; the walk needs no recursion.
    struct Level {
        std::unique_ptr<_lvFileIterator> dir;
        std::string path;  // UTF-8
        std::string name;
    };
    std::vector<Level> stack;
    const auto open = [&](XString& path, const char* name) {
        std::unique_ptr<_lvFileIterator> it(_lvFileIterator::createNewObject());
        if (!it || !it->openDirectory(path, log)) return false;
        stack.push_back(Level{std::move(it), path.getUtf8(), name});
        return true;
    };
    if (!open(localRoot, ".")) {
        log.LogError("Failed to open local root directory");
        return false;
    }
    if (log.m_verboseLogging) log.LogDataX("xLocalRoot", localRoot);
    const auto aborted = [&]() {
        if (!sp.spAbortCheck(log)) return false;
        log.LogError("Aborted by application callback");
        return true;
    };
    int64_t totalBytes = 0;
    unsigned totalDirs = 0;
    while (!stack.empty()) {
        Level& top = stack.back();
        if (!top.dir->noMoreDirEntries()) {
            if (aborted()) return false;
            XString name;
            top.dir->getFfFilename(name, log);
            const bool isDir = top.dir->isDirectory();
            const int64_t size = top.dir->getFileSize64();
            top.dir->advanceToNext(log);
            StringBuffer nameSb(name.getUtf8());
            if (nameSb.equals(".") || nameSb.equals("..")) continue;
            if (isDir ? !recurse || skipFromMustMatch(nameSb, mustMatchDir, mustNotMatchDir, log)
                      : skipFromMustMatch(nameSb, mustMatch, mustNotMatch, log))
                continue;
            XString path, dirPath;
            dirPath.setFromUtf8(top.path.c_str());
            _lvFilePath::CombineDirAndFilename(dirPath, name, path);
            if (isDir) {
                ++totalDirs;
                if (!costPass) {
                    event(sp, "scp-localdir-entered", path.getUtf8());
                    bool permsKnown = false;
                    const uint32_t perms = FileSys::getUnixPerms(path, nullptr, permsKnown);
                    if (!waitForGo(channel, sp, log) || aborted() ||
                        !sendDirInfo(channel, permsKnown ? perms : 0755, nameSb.getString(), sp, log))
                        return false;
                    if (sp.m_progressMonitor) sp.m_progressMonitor->consumeProgressNoAbort(kDirCost, log);
                }
                if (!open(path, nameSb.getString())) {
                    log.LogError("Failed to open directory");
                    log.LogDataX("curLocalPath", path);
                    return false;
                }
                continue;
            }
            StringBuffer rel;
            for (size_t i = 1; i < stack.size(); ++i) {
                rel.append(stack[i].name.c_str());
                rel.appendChar('/');
            }
            rel.append(nameSb);
            if (!needToUpload(mode, path, rel, remoteFiles, log)) continue;
            if (costPass) {
                totalBytes += size;
                continue;
            }
            _lvFileDataSource source;
            ScpFileInfo info;
            if (!openLocalFile(path, nameSb.getString(), source, info, log)) {
                log.LogError("Unable to open local file..");
                event(sp, "scp-localfile-cannot-open", path.getUtf8());
                continue;
            }
            source.m_consumeProgress = true;
            if (!sendFile(channel, source, info, sp, log)) {
                event(sp, "scp-localfile-upload-failed", path.getUtf8());
                return false;
            }
            addSyncedFile(rel);
            event(sp, "scp-localfile-uploaded", path.getUtf8());
            continue;
        }
        top.dir->closeDirectory();
        if (!costPass && (!waitForGo(channel, sp, log) || aborted() || !sendScpText(channel, "E\n", sp, log)))
            return false;
        const std::string leaving = top.path;
        stack.pop_back();
        if (stack.empty()) break;
        if (log.m_verboseLogging) log.LogData("leavingDir", leaving.c_str());
        if (!costPass) event(sp, "scp-localdir-leaving", leaving.c_str());
    }
    if (costPass) {
        log.LogDataInt64("totalByteCount", totalBytes);
        log.LogDataUint32("totalNumDirs", totalDirs);
        if (sp.m_progressMonitor) sp.m_progressMonitor->progressReset(totalBytes + kDirCost * totalDirs, log);
        return true;
    }
    if (log.m_verboseLogging) log.LogInfo("Waiting for the final response...");
    return waitForGo(channel, sp, log);
}
