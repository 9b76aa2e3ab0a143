// Uploads of whole local trees into the current remote directory: wholesale,
// by a synchronisation mode, as a preview, or as an upload plan that
// PutPlan runs (and resumes through its completion log) later; and the
// upload of the files one local pattern names.
//
// The walk changes into every remote directory by its absolute path, built
// from the directory PWD gave at the start, and goes back there at the end.
#include <memory>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/LogBase.h"
#include "ftp/ClsFtp2.h"
#include "ftp/Ftp2Call.h"
#include "ftp/FtpTreePaths.h"
#include "platform/FileSys.h"
#include "platform/LumvekFileTime.h"
#include "platform/Psdk.h"
#include "platform/lvFileInfo.h"
#include "platform/lvFileList2.h"
#include "platform/ProgressEvent.h"
#include "platform/ProgressMonitor.h"

using ftptree::escapeCommas;
using ftptree::finalName;
using ftptree::normalisedDir;

namespace {

// Indexed by the mode number, so the order must follow the switch in uploadTreeFile. The numbers
// differ from those of the downloads: comparing sizes is mode 4 here and mode 5 there.
constexpr const char* kModeLines[] = {
    "mode 0: Upload all files.",
    "mode 1: Upload only missing files.",
    "mode 2: Upload missing and newer files.",
    "mode 3: Upload only newer (already existing) files.",
    "mode 4: Upload missing or files with size differences.",
    "mode 5: Upload missing, newer, or files with size differences.",
};

// Expects a directory without a trailing '/', the server's root excepted. "/www" becomes "/www/"
// and "/" stays as it is, so two directories can be compared as equal strings.
std::string withSlash(const std::string& dir) { return dir == "/" ? dir : dir + "/"; }

// The part of an absolute remote path below a directory given with its
// trailing '/'; false when the path does not lie below it.
bool partBelow(const std::string& dirWithSlash, const std::string& path, std::string& rest) {
    // Both sides end in '/', so "/www/a/" does not match "/www/ab". For "/www/a/" and "/www/a/b/c"
    // the rest is "b/c/" and loses its last slash; the directory itself gives true with an empty
    // rest.
    const std::string p = withSlash(path);
    if (p.compare(0, dirWithSlash.size(), dirWithSlash) != 0) return false;
    rest = p.substr(dirWithSlash.size());
    if (!rest.empty()) rest.pop_back();
    return true;
}

// The local files or sub-directories of one directory, full paths in
// ascending order; empty when the directory cannot be read.
std::vector<std::string> listLocal(const std::string& dir, bool dirs, FileMatchingSpec& fileSpec, LogBase& log) {
    XString x, all;
    x.setFromUtf8(dir.c_str());
    all.setFromUtf8("*");
    ExtPtrArraySb found;
    // The array owns the strings it is given and frees them on return, which is why each path is
    // copied into the result.
    found.setOwnsObjects(true);
    const bool ok = dirs ? _lvFileList2::getDirsInDirectory(x, all, fileSpec, found, log)
                         : _lvFileList2::getFilesInDirectory(x, all, fileSpec, found, log);
    std::vector<std::string> out;
    if (!ok) return out;
    for (int i = 0; i < found.getSize(); ++i) {
        std::string p = found.strAt(i);
        for (char& c : p)
            if (c == '\\') c = '/';
        out.push_back(p);
    }
    return out;
}

}  // namespace

// One run of the walker.
struct ClsFtp2::TreeUpload : ftptree::Walk {
    using Walk::Walk;
    bool planOnly = false;
    bool preview = false;
    std::string root;        // '/' form, trailing '/'
    // Kept without the slash so that joining is uniform: "/www" and "img" give "/www/img", and the
    // empty base gives "/img".
    std::string remoteBase;  // absolute, no trailing '/' ("" for the server's root)
    // Where the session is believed to be, with a trailing '/'. It is updated after each
    // successful change of directory and must stay true, since the walk leaves out a CWD when it
    // already matches.
    std::string currentRemote;
    // Servers that take only relative paths in CWD and MKD.
    bool relativePaths = false;
    // Gathers the lines in the order PutPlan has to run them. It stays empty unless planOnly is
    // set.
    std::string plan;
    // The file lists of matchSpec only: the directory lists are applied
    // to each sub-directory's own name, never to the root's full path.
    FileMatchingSpec fileSpec;
    // Files the server refused with 550: passed over, the call then fails.
    std::vector<std::string> refused;

    // Needs a directory at or below root, in '/' form. With root "/home/site/" and base "/www",
    // "/home/site/img/" leaves "img/", then "img", and yields "/www/img". The root itself yields
    // the base, or "/" when the base is empty.
    std::string remoteDirOf(const std::string& localDir) const {
        std::string rel = localDir.substr(root.size());
        if (!rel.empty() && rel.back() == '/') rel.pop_back();
        if (rel.empty()) return remoteBase.empty() ? "/" : remoteBase;
        return remoteBase + "/" + rel;
    }
};

// Passed to treeSize by putTree2, because adding up a large local tree can leave the control
// connection idle for a long time. Sends a NOOP once more than 59999 milliseconds have gone by
// since the last one, and returns false if that fails.
bool ClsFtp2::_treeSize_cb(LogBase& log) {
    const uint32_t now = Psdk::getTickCount();
    // A tick that wrapped below the recorded one sends nothing this time.
    if (now <= m_lastTreeSizeNoopTick || now - m_lastTreeSizeNoopTick <= 59999) return true;
    SocketParams sp(nullptr);
    if (!m_engine.noop(log, sp)) return false;
    m_lastTreeSizeNoopTick = now;
    return true;
}

// Mode 0 compares nothing, so the remote directories are not listed and each file that the filters
// and callbacks let through is sent. The plan argument is only a placeholder that stays empty.
bool ClsFtp2::PutTree(XString& localRoot, ProgressEvent* progress) {
    Ftp2Call call(*this, "PutTree", progress);
    m_syncedFiles.clear();
    StringBuffer plan;
    return call.result(putTree2(localRoot, plan, false, 0, false, true, progress, call.log));
}

bool ClsFtp2::SyncRemoteTree(XString& localRoot, int mode, ProgressEvent* progress) {
    return syncRemoteTree("SyncRemoteTree", localRoot, mode, true, false, progress);
}

bool ClsFtp2::SyncRemoteTree2(XString& localRoot, int mode, bool descend, bool previewOnly, ProgressEvent* progress) {
    return syncRemoteTree("SyncRemoteTree2", localRoot, mode, descend, previewOnly, progress);
}

// Common body of the two public methods. The method name is passed in so that the call is recorded
// under the name the application used.
bool ClsFtp2::syncRemoteTree(const char* method, XString& localRoot, int mode, bool descend, bool previewOnly,
                             ProgressEvent* progress) {
    Ftp2Call call(*this, method, progress);
    m_syncedFiles.clear();
    logFtpServerInfo(call.log);
    call.log.LogDataX("localDirPath", localRoot);
    StringBuffer plan;
    return call.result(putTree2(localRoot, plan, false, mode, previewOnly, descend, progress, call.log));
}

// Sends no files and creates no directories, but still needs a session, as the remote paths in the
// plan are built from the directory PWD gives. The text is handed out after a failure too and then
// holds the lines gathered so far.
bool ClsFtp2::CreatePlan(XString& localRoot, XString& planOut, ProgressEvent* progress) {
    Ftp2Call call(*this, "CreatePlan", progress);
    StringBuffer plan;
    const bool ok = putTree2(localRoot, plan, true, 0, false, true, progress, call.log);
    planOut.setFromSbUtf8(plan);
    return call.result(ok);
}

// Walks the local tree with a stack of its own instead of recursion. Sub-directories are created
// remotely while their parent is handled, and so exist by the time they are popped and entered. A
// plan writes its lines in the same order.
bool ClsFtp2::putTree2(XString& localRoot, StringBuffer& planOut, bool planOnly, int mode, bool preview, bool recurse,
                       ProgressEvent* progress, LogBase& log) {
    LogContextExitor ctx(log, "putTree2");
    log.LogDataX("localRootDir", localRoot);
    m_matchSpec.rebuildMustMatchArrays();
    logProgressState(progress, log);
    if (mode >= 0 && mode <= 5) log.LogInfo(kModeLines[mode]);
    if ((mode == 4 || mode == 5) && !m_engine.m_binaryMode) {
        log.LogInfo("Warning: The current transfer mode is ASCII.");
        log.LogInfo(
            "Synchronized files may still be different in size because of possible line-ending changes caused by "
            "this transfer mode.");
    }
    DataBuffer greeting;
    m_engine.get_Greeting(greeting);
    const bool relativePaths = greeting.findBytes("WS_FTP", 6) != nullptr;
    if (relativePaths) log.LogInfo("Detected WS_FTP server, using relative paths..");
    checkHttpProxyPassive(log);
    m_syncPreview.clear();
    log.LogDataBool("PlanOnly", planOnly);
    log.LogDataLong("Mode", mode);
    log.LogDataBool("PreviewOnly", preview);
    log.LogDataBool("RecursiveDescend", recurse);
    const std::string savedPattern = m_engine.m_listPattern.getString();
    planOut.clear();

    ProgressMonitorPtr pmp(progress, uint32_t(get_HeartbeatMs()), uint32_t(get_PercentDoneScale()), 0);
    SocketParams sp(pmp.getPm());
    TreeUpload walk(sp, progress, mode, recurse);
    walk.planOnly = planOnly;
    walk.preview = preview;
    walk.relativePaths = relativePaths;
    walk.fileSpec.m_mustMatch.copyFromX(m_matchSpec.m_mustMatch);
    walk.fileSpec.m_mustNotMatch.copyFromX(m_matchSpec.m_mustNotMatch);
    walk.fileSpec.rebuildMustMatchArrays();
    log.LogDataBool("autoGetSizeForProgress", m_autoGetSizeForProgress);
    if (progress && m_autoGetSizeForProgress) {
        // Starts the clock for _treeSize_cb, so the first NOOP is due a full minute from now and
        // not at once.
        m_lastTreeSizeNoopTick = Psdk::getTickCount();
        int64_t total = 0;
        int files = 0, dirs = 0;
        bool aborted = false;
        // The sum serves only the progress display, so failing to get it is logged and the upload
        // goes on; an abort by the application is the exception. Returning at this point is fine
        // for the list pattern, which has not been changed yet.
        if (_lvFileList::treeSize(localRoot, recurse, m_matchSpec, total, files, dirs, this, progress,
                                  uint32_t(get_HeartbeatMs()), aborted, log)) {
            pmp.progressReset(total, log);
        } else if (aborted) {
            log.LogError("Aborted by application");
            return false;
        } else {
            log.LogError("Failed to get summed size of directory tree.");
        }
        log.LogDataLong("FileCount", files);
        log.LogDataLong("DirCount", dirs);
        log.LogDataInt64("TotalSizeInBytes", total);
    }

    walk.root = normalisedDir(localRoot.getUtf8());
    log.LogData("rootDir", walk.root.c_str());
    XString rootX;
    rootX.setFromUtf8(walk.root.c_str());
    bool statFailed = false;
    if (!FileSys::IsExistingDirectory(rootX, statFailed, &log)) {
        log.LogError("Directory not accessible. Check to make sure the local directory exists.");
        log.LogBracketed("dir", walk.root.c_str());
        log.LogError("Failed.");
        return false;
    }
    StringBuffer pwd;
    // The walk needs this as the base of its absolute paths, so without an answer nothing is
    // uploaded.
    if (!m_engine.pwd(false, pwd, log, sp)) return false;
    log.LogDataSb("remoteBaseDir", pwd);
    pwd.replaceCharUtf8('\\', '/');
    log.LogDataSb("initialCurrentRemoteDir", pwd);
    // The backslashes were turned around first, so "\www\" ends up as "/www". A bare "/" becomes
    // the empty string, and currentRemote is then "/" again.
    walk.remoteBase = pwd.getString();
    while (!walk.remoteBase.empty() && walk.remoteBase.back() == '/') walk.remoteBase.pop_back();
    walk.currentRemote = walk.remoteBase + "/";

    bool ok = true;
    bool connectionBroken = false;
    // The last entry is taken first, so a sub-directory is finished with all that lies below it
    // before its neighbour starts. The number is the depth, 0 for the root.
    std::vector<std::pair<std::string, int>> stack{{walk.root, 0}};
    while (ok && !stack.empty()) {
        const std::string localDir = stack.back().first;
        const int depth = stack.back().second;
        stack.pop_back();
        const std::string remoteDir = walk.remoteDirOf(localDir);
        if (planOnly) {
            // A veto here leaves out the files of the directory and all that lies below it, since
            // its sub-directories are never pushed. The callback gets the local path in a plan and
            // the remote path in a real run.
            if (walk.skips(&ProgressEvent::pevFtpVerifyUploadDir, localDir.c_str())) continue;
            walk.plan += "c," + remoteDir + "\r\n";
        } else {
            if (walk.skips(&ProgressEvent::pevFtpVerifyUploadDir, remoteDir.c_str())) continue;
            if (walk.currentRemote != withSlash(remoteDir)) {
                std::string target = remoteDir, rest;
                // A relative path can only lead down. Going from "/www/a/" to "/www/b" therefore
                // first changes to the base "/www" and then to "b". From "/www/" to "/www/a/b" one
                // step with "a/b" is enough.
                if (walk.relativePaths && !partBelow(walk.currentRemote, remoteDir, rest)) {
                    const std::string base = walk.remoteBase.empty() ? "/" : walk.remoteBase;
                    if (!m_engine.changeWorkingDirUtf8(base.c_str(), log, sp)) {
                        log.LogError("ChangeRemoteDir failed (1)");
                        log.LogData("dir", base.c_str());
                        ok = false;
                        break;
                    }
                    walk.currentRemote = withSlash(base);
                    partBelow(walk.currentRemote, remoteDir, rest);
                }
                if (walk.relativePaths) target = rest;
                // The relative target is empty when returning to the base already reached the
                // wanted directory, and no second command is sent then.
                if (!target.empty() && !m_engine.changeWorkingDirUtf8(target.c_str(), log, sp)) {
                    log.LogError("ChangeRemoteDir failed (2)");
                    log.LogData("dir", remoteDir.c_str());
                    StringBuffer now;
                    if (m_engine.pwd(true, now, log, sp)) log.LogDataSb("currentRemoteDir", now);
                    ok = false;
                    break;
                }
                walk.currentRemote = withSlash(remoteDir);
            }
            m_engine.markDirCacheStale();
        }
        // The modes other than 0 look each file up in the remote listing, so it has to be fetched
        // after the change of directory and before the first file. The pattern "*" makes sure that
        // a narrower one set by the caller does not make existing files look missing.
        if (!planOnly && mode != 0) {
            m_engine.setListPattern("*");
            if (getNumFilesAndDirsPm(sp, true, log) < 0) {
                // Remembered so that the clean-up below does not try to send a CWD over a
                // connection that has failed. A timeout does not count as broken.
                connectionBroken = sp.hasAnyError() && !sp.m_timedOut;
                ok = false;
                break;
            }
        }
        for (const std::string& file : listLocal(localDir, false, walk.fileSpec, log)) {
            if (!uploadTreeFile(walk, file.c_str(), progress, log)) {
                ok = false;
                break;
            }
        }
        // After a failure this returns to the loop condition, which ends the walk; the clean-up
        // after the loop still runs.
        if (!ok || !recurse) continue;
        for (const std::string& sub : listLocal(localDir, true, walk.fileSpec, log)) {
            if (m_matchSpec.skipDirectory(StringBuffer(finalName(sub).c_str()), log)) continue;
            if (depth + 1 > ftptree::kMaxTreeDepth) {
                log.LogError("Directory nesting too deep; not descending further.");
                log.LogData("dir", sub.c_str());
                ok = false;
                break;
            }
            const std::string normSub = normalisedDir(sub);
            // Pushed before the callback is asked below, so the callback hears of a sub-directory
            // twice: here before it is created, and again when it is popped. Only the second
            // answer decides whether it is entered.
            stack.emplace_back(normSub, depth + 1);
            const std::string remoteSub = walk.remoteDirOf(normSub);
            if (planOnly) {
                if (!walk.skips(&ProgressEvent::pevFtpVerifyUploadDir, normSub.c_str()))
                    walk.plan += "d," + remoteSub + "\r\n";
            } else if (!walk.skips(&ProgressEvent::pevFtpVerifyUploadDir, remoteSub.c_str())) {
                std::string target = remoteSub;
                if (walk.relativePaths) {
                    // The session is still in the parent directory, so the target is normally just
                    // the last part: "/www/a/img" seen from "/www/a/" gives "img".
                    const bool isBelow = partBelow(walk.currentRemote, remoteSub, target);
                    if (!isBelow || target.empty()) {
                        log.LogError(isBelow ? "----- create remote dir??? -----"
                                             : "----- CANNOT create remote dir -----");
                        log.LogData("sbCurrentRemoteDir", walk.currentRemote.c_str());
                        log.LogData("sbC", remoteSub.c_str());
                        if (isBelow) continue;
                        ok = false;
                        break;
                    }
                }
                // It may exist already; a CWD into a missing one fails later.
                LogNull quiet;
                m_engine.createRemoteDirUtf8(target.c_str(), quiet, sp);
            }
        }
    }

    planOut.append(walk.plan.c_str());
    // A plan has left currentRemote at the base, so no command is sent for it. The result of this
    // CWD is ignored and does not change what the call returns.
    if (!connectionBroken && !walk.relativePaths) {
        const std::string base = walk.remoteBase.empty() ? "/" : walk.remoteBase;
        log.LogData("originalDir", base.c_str());
        if (walk.currentRemote != withSlash(base)) m_engine.changeWorkingDirUtf8(base.c_str(), log, sp);
        m_engine.markDirCacheStale();
    }
    if (ok) pmp.consumeRemaining(log);
    m_engine.setListPattern(savedPattern.c_str());
    // Checked last, so refused files make the call fail only after the whole tree has been tried
    // and the clean-up is done.
    if (ok && !walk.refused.empty()) {
        log.LogError("Files refused by the server were passed over:");
        for (const std::string& p : walk.refused) log.LogData("refusedFile", p.c_str());
        ok = false;
    }
    return ok;
}

// Unlike remoteIsNewer on the download side, a time that cannot be read on either side means no
// here, so the file is not sent on that ground. Times that agree to the nearest second are not
// newer either.
bool ClsFtp2::localIsNewer(int index, XString& localPath, LogBase& log) {
    LumvekFileTime remote, local;
    if (!m_engine.getLastModifiedGmtTime(index, remote)) {
        log.LogError("Failed to get remote last-mod time.");
        StringBuffer name;
        m_engine.getFilenameUtf8(index, name);
        log.LogDataSb("filename", name);
        return false;
    }
    if (!FileSys::GetFileLastModTimeGmt(localPath, local, &log)) {
        log.LogError("Failed to get local last-mod time.");
        log.LogDataX("localPath", localPath);
        return false;
    }
    if (!remote.m_hasTime && log.m_verboseLogging) log.LogInfo("No remote date/time available.");
    ftptree::truncateLike(remote, local);
    if (LumvekFileTime::compareFileTimeNearestSec(local, remote) <= 0) {
        if (log.m_verboseLogging) log.LogInfo("File is older and will not upload.");
        return false;
    }
    // This is the one place where uploads look at the date limit. It therefore concerns files that
    // already exist remotely and are being compared by time, not missing files or those sent
    // because of their size.
    if (m_oldestDate.m_day != 0) {
        LumvekFileTime oldest;
        m_oldestDate.toFileTime_gmt(oldest);
        if (LumvekFileTime::compareFileTimeNearestSec(oldest, local) > 0) {
            if (log.m_verboseLogging) log.LogInfo("File is tool old to upload.");
            return false;
        }
    }
    return true;
}

// Writes a plan line, or decides by mode, asks the callback and sends the file. True also covers
// files that were not needed, vetoed or refused; false stops the walk in putTree2.
bool ClsFtp2::uploadTreeFile(TreeUpload& walk, const char* path, ProgressEvent* progress, LogBase& log) {
    const std::string local = path;
    const std::string name = finalName(local);
    if (walk.planOnly) {
        // The comma separates the fields of a plan line, so those in the names are escaped;
        // PutPlan takes the line apart again with splitPlanLine. The line holds "p", the full
        // local path and the bare name, which relies on the "c," line before it for the directory.
        const std::string escaped = escapeCommas(local);
        if (!walk.skips(&ProgressEvent::pevFtpBeginUpload, escaped.c_str()))
            walk.plan += "p," + escaped + "," + escapeCommas(name) + "\r\n";
        return true;
    }
    if (log.m_verboseLogging) log.LogData("remotePath", name.c_str());
    if (walk.mode > 0) {
        const int index = m_engine.findFilenameUtf8(name.c_str(), true);
        if (index < 0) {
            if (log.m_verboseLogging) log.LogInfo("remote file does not yet exist.");
            // A missing remote file is sent in the other modes, but mode 3 only refreshes what is
            // already there.
            if (walk.mode == 3) return true;
        } else {
            XString localX;
            localX.setFromUtf8(local.c_str());
            bool sizeKnown = false;
            const int64_t localSize = FileSys::fileSizeX_64(localX, nullptr, sizeKnown);
            // A local size that cannot be read counts as different, so modes 4 and 5 try to send
            // such a file.
            const bool sizeDiffers = !sizeKnown || localSize != m_engine.getFileSize64(index);
            bool send;
            // With equal sizes and a newer local file, mode 4 sends nothing and mode 5 sends it.
            // When the sizes differ, mode 5 sends without comparing the times.
            switch (walk.mode) {
                case 1: send = false; break;
                case 2:
                case 3: send = localIsNewer(index, localX, log); break;
                case 4: send = sizeDiffers; break;
                case 5: send = sizeDiffers || localIsNewer(index, localX, log); break;
                default: send = true; break;
            }
            if (!send) return true;
        }
    }
    if (walk.skips(&ProgressEvent::pevFtpBeginUpload, local.c_str())) return true;

    LogContextExitor ctx(log, "putFile");
    log.LogData("localFilepath", local.c_str());
    log.LogData("remoteFilepath", name.c_str());
    // The counter is not reset for each file, so the bytes of this one are the difference: from
    // 5000 before to 5300 after makes 300.
    const int64_t before = m_engine.get_AsyncBytesSent64();
    // Placed after the decision and the callback, so the preview lists just the files that got
    // past both. The end event reports 0 bytes because nothing is sent.
    if (walk.preview) {
        StringBuffer line(local.c_str());
        line.append("\r\n");
        m_syncPreview.append(line);
        if (progress) progress->pevFtpEndUpload(local.c_str(), 0);
        return true;
    }
    if (!m_engine.ensureCorrectMode(log, walk.sp)) return false;
    int finalStatus = 0;
    if (!uploadWithRetry(name.c_str(), local.c_str(), finalStatus, walk.sp, log)) {
        // A refusal with 550 concerns this file alone, so it is noted for the end and the walk
        // goes on. Other failures stop it.
        if (finalStatus != 550) return false;
        walk.refused.push_back(local);
        return true;
    }
    // Cut at the length of root, which ends in '/': with "/home/site/", the file
    // "/home/site/img/a.png" is listed as "img/a.png".
    m_syncedFiles.append(local.substr(walk.root.size()).c_str());
    m_syncedFiles.appendChar('\n');
    if (progress) {
        const int64_t sent = m_engine.get_AsyncBytesSent64() - before;
        progress->pevFtpEndUpload(local.c_str(), sent);
        if (log.m_verboseLogging) log.LogDataInt64("thisFileNumBytesSent", sent);
    }
    return true;
}

// Tries a second time, after a short pause, if the engine calls the first failure retryable, and
// not more often. The callers read finalStatus after a failure to tell a refused file from a
// broken transfer; it belongs to the last attempt.
bool ClsFtp2::uploadWithRetry(const char* remoteName, const char* localPath, int& finalStatus, SocketParams& sp,
                              LogBase& log) {
    bool retryable = false;
    // An upload changes the directory's contents, so the cached listing is given up before the
    // attempt, whether or not that succeeds.
    m_engine.markDirCacheStale();
    if (m_engine.uploadFromLocalFile(remoteName, localPath, *this, true, retryable, finalStatus, sp, log)) return true;
    if (!retryable) return false;
    LogContextExitor ctx(log, "retry_upload");
    SleepMs(200);
    return m_engine.uploadFromLocalFile(remoteName, localPath, *this, true, retryable, finalStatus, sp, log);
}

// Runs the plan line by line and, if a log path is given, appends each line it has carried out. A
// later call with the same plan and log passes over those lines and continues behind them.
bool ClsFtp2::PutPlan(XString& planText, XString& completionLogPath, ProgressEvent* progress) {
    Ftp2Call call(*this, "PutPlan", progress);
    LogBase& log = call.log;
    logProgressState(progress, log);
    checkHttpProxyPassive(log);

    const bool resuming = !completionLogPath.isEmpty();
    std::unordered_set<std::string> done(5000);
    if (resuming) {
        StringBuffer text;
        // A log that cannot be loaded, as on the first run, simply leaves the set empty, and the
        // plan runs from the start.
        if (text.loadFromFile(completionLogPath, nullptr)) {
            const char* t = text.getString();
            // A leading byte-order mark is no part of the first line.
            if (!strncmp(t, "\xEF\xBB\xBF", 3)) t += 3;
            std::string all(t);
            size_t start = 0;
            while (start < all.size()) {
                size_t end = all.find('\n', start);
                if (end == std::string::npos) end = all.size();
                std::string line = all.substr(start, end - start);
                while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
                // Done to the plan lines below in the same way, so a line matches its log entry
                // whichever slashes either was written with.
                for (char& c : line)
                    if (c == '\\') c = '/';
                if (!line.empty()) done.insert(line);
                start = end + 1;
            }
        }
    }

    std::string plan;
    for (const char* p = planText.getUtf8(); *p; ++p)
        if (*p != '\r') plan += *p;
    std::vector<std::string> lines;
    // The comparison includes the end, so a text ending in a newline gives a last empty line:
    // "a\nb\n" makes "a", "b" and "". Empty lines match no kind and do nothing except count as one
    // step of the progress.
    for (size_t start = 0; start <= plan.size();) {
        size_t end = plan.find('\n', start);
        if (end == std::string::npos) end = plan.size();
        lines.push_back(plan.substr(start, end - start));
        start = end + 1;
    }
    ProgressMonitorPtr pmp(progress, uint32_t(get_HeartbeatMs()), uint32_t(get_PercentDoneScale()),
                           int64_t(lines.size()));
    SocketParams sp(pmp.getPm());
    const ftptree::Walk walk(sp, progress);

    bool ok = true;
    for (const std::string& line : lines) {
        // Used for the look-up and the log only. The commands take their paths from the line as it
        // was written.
        std::string slashed = line;
        for (char& c : slashed)
            if (c == '\\') c = '/';
        const std::string kind = line.substr(0, 2);
        bool executed = false;
        // A change of directory is repeated even when it is in the log, because the uploads after
        // it name only the file and depend on the current directory. Other finished lines fall
        // into the empty branch and still advance the progress.
        if (resuming && kind != "c," && done.count(slashed)) {
        } else if (kind == "c,") {
            if (!m_engine.changeWorkingDirUtf8(line.c_str() + 2, log, sp) || sp.spAbortCheck(log)) {
                ok = false;
                break;
            }
            executed = true;
        } else if (kind == "d,") {
            LogNull quiet;
            // The directory may exist already, so a failure is muted and the line counts as
            // carried out. If it is really missing, the "c," line that enters it fails and ends
            // the run.
            m_engine.createRemoteDirUtf8(line.c_str() + 2, quiet, sp);
            if (sp.spAbortCheck(log)) {
                ok = false;
                break;
            }
            executed = true;
        } else if (kind == "p,") {
            const std::vector<std::string> fields = ftptree::splitPlanLine(line);
            // Set before the upload, so a line that is incomplete, vetoed or refused with 550 is
            // logged too and not tried again on resuming. Any other failure leaves the loop before
            // the log is written, and that line runs again next time.
            executed = true;
            if (fields.size() >= 3 && !fields[1].empty() && !fields[2].empty() &&
                !walk.skips(&ProgressEvent::pevFtpBeginUpload, fields[1].c_str())) {
                int finalStatus = 0;
                bool sent;
                {
                    LogContextExitor uctx(log, "uploadFile");
                    sent = uploadWithRetry(fields[2].c_str(), fields[1].c_str(), finalStatus, sp, log);
                }
                if (sent) {
                    bool known = false;
                    const int64_t size = FileSys::fileSizeUtf8_64(fields[1].c_str(), nullptr, known);
                    if (progress) progress->pevFtpEndUpload(fields[1].c_str(), known ? size : 0);
                } else if (finalStatus == 550) {
                    log.LogError("Passed over a file the server refused.");
                    log.LogData("localPath", fields[1].c_str());
                } else {
                    ok = false;
                    break;
                }
            }
            // An abort noticed here comes before the log entry, so a file that was just sent is
            // sent once more when the plan is resumed.
            if (sp.spAbortCheck(log)) {
                ok = false;
                break;
            }
        }
        if (resuming && executed) {
            StringBuffer entry(slashed.c_str());
            entry.append("\r\n");
            // Written after each line and not at the end, so an interrupted run loses at most the
            // line it was working on. If the log cannot be written the run stops, as it could no
            // longer be resumed correctly.
            if (!entry.appendToFileUtf8(completionLogPath.getUtf8(), log)) {
                log.LogError("Failed to append to the completion log.");
                ok = false;
                break;
            }
        }
        if (pmp.getPm() && pmp.getPm()->consumeProgress(1, log)) {  // true: aborted
            ok = false;
            break;
        }
    }
    m_engine.markDirCacheStale();
    return call.result(ok);
}

// Returns the number of files sent, or -1 when a transfer fails for a reason other than 550.
// Vetoed and refused files are left out of the number without failing the call.
int ClsFtp2::MPutFiles(XString& pattern, ProgressEvent* progress) {
    Ftp2Call call(*this, "MPutFiles", progress);
    LogBase& log = call.log;
    logFtpServerInfo(log);
    logProgressState(progress, log);
    checkHttpProxyPassive(log);
    StringBuffer trimmed(pattern.getUtf8());
    trimmed.trim2();
    std::string full = trimmed.getString();
    for (char& c : full)
        if (c == '\\') c = '/';
    std::string dir, mask;
    XString fullX;
    fullX.setFromUtf8(full.c_str());
    bool statFailed = false;
    if (full.find('*') == std::string::npos && FileSys::IsExistingDirectory(fullX, statFailed, nullptr)) {
        dir = full;
        mask = "*";
    } else {
        mask = finalName(full);
        dir = full.substr(0, full.size() - mask.size());
    }
    m_matchSpec.rebuildMustMatchArrays();
    _lvFileList2 lister;
    XString dirX;
    dirX.setFromUtf8(dir.empty() ? "." : dir.c_str());
    lister.setBaseDir(dirX);
    lister.setPatternUtf8(mask.c_str());
    lister.put_Recurse(false);
    if (!lister.addFiles(m_matchSpec, nullptr, nullptr, log)) {
        log.LogError("Failed to add files, directory may not exist.");
        log.LogDataX("sourceFiles", pattern);
        return -1;
    }
    // Listed completely before the first upload, because the progress monitor is reset to the
    // total size and that has to be known by then.
    std::vector<std::pair<std::string, int64_t>> files;
    int64_t total = 0;
    for (lister.reset(); lister.hasMoreFiles(); lister.advanceFileListPosition()) {
        if (lister.isDirectory()) continue;
        StringBuffer p;
        lister.getFullFilenameUtf8(p);
        files.emplace_back(p.getString(), lister.getFileSize64());
        total += files.back().second;
    }
    log.LogDataLong("fileCount", int(files.size()));
    log.LogDataInt64("totalByteCount", total);
    if (call.sp.m_progressMonitor) call.sp.m_progressMonitor->progressReset(total, log);
    const ftptree::Walk walk(call.sp, progress);
    const uint32_t start = Psdk::getTickCount();
    int count = 0;
    bool ok = true;
    for (const auto& file : files) {
        const char* path = file.first.c_str();
        log.LogData("filename", path);
        if (walk.skips(&ProgressEvent::pevFtpBeginUpload, path)) continue;
        int finalStatus = 0;
        const std::string name = finalName(file.first);
        if (uploadWithRetry(name.c_str(), path, finalStatus, call.sp, log)) {
            if (progress) progress->pevFtpEndUpload(path, file.second);
            ++count;
        } else if (finalStatus == 550) {
            log.LogError("Passed over a file the server refused.");
            log.LogData("localPath", path);
        } else {
            log.LogError("Not all files transferred");
            ok = false;
            break;
        }
    }
    // The difference of two unsigned ticks stays right even if the counter wraps once during the
    // uploads.
    log.LogDataLong("elapsedTimeInSeconds", int((Psdk::getTickCount() - start) / 1000));
    if (!ok) return -1;
    // Refused and vetoed files are part of the total, so what they left open is used up here to
    // bring the progress to its end.
    if (call.sp.m_progressMonitor) call.sp.m_progressMonitor->consumeRemaining(log);
    return count;
}
