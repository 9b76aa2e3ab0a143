// The remote tree below the current remote directory: copied into a local
// directory wholesale or by a synchronisation mode, pruned of remote files
// without a local counterpart, or described as XML; and the download of
// the files one remote pattern lists.
//
// A listed name becomes part of a local path (or of a DELE or CWD) only
// when it names one entry of its directory, so a hostile listing cannot
// reach outside the local root or the remote tree. After each
// sub-directory the walk changes back to the directory PWD gave before it
// went down: "CWD .." lands elsewhere behind a symbolic link.
#include <cstring>
#include <string>
#include <vector>

#include "core/LogBase.h"
#include "ftp/ClsFtp2.h"
#include "ftp/Ftp2Call.h"
#include "ftp/FtpTreePaths.h"
#include "platform/DirAutoCreate.h"
#include "platform/FileSys.h"
#include "platform/LumvekFileTime.h"
#include "platform/Psdk.h"
#include "platform/ProgressEvent.h"
#include "platform/ProgressMonitor.h"
#include "platform/lvFileInfo.h"
#include "platform/lvFilePath.h"
#include "xml/ClsXml.h"

namespace {

// The switch in downloadTreeFile gives this value its own case: it acts when the local file is
// missing, and acting then means a DELE on the server instead of a download.
constexpr int kDeleteMode = 99;
// In this mode downloadDir writes one element per file and moves on before downloadTreeFile is
// reached, so no local file is touched. That is why downloadTreeFrame neither checks nor creates a
// local root for it and DirTreeXml can pass an empty one.
constexpr int kXmlMode = 4;

// What the walk needs of one listed entry: the cache is replaced when the
// walk changes directory, and DELE does not refresh it.
struct ListedEntry {
    std::string name;
    // Judged once over the full byte length of the name. Both loops of downloadDir test it before
    // the name goes into a local path or a command.
    bool plainName = false;
    bool isDirectory = false;
    // A link is neither fetched as a file nor entered as a directory, so a link that points back
    // up the tree cannot make the walk go round in circles.
    bool isLink = false;
    int64_t size = 0;
    // Zero in m_seconds means that no time is known. Such an entry gets no date in the XML, never
    // counts as newer than a local file with a known time, and leaves the downloaded file's own
    // time alone.
    LumvekFileTime modified;
};

// The quote is replaced after the general encoding, because the ampersand of its entity would
// otherwise be open to being encoded a second time. Element text needs no such replacement, so
// only attribute values ask for it.
std::string xmlText(const std::string& text, bool attribute) {
    StringBuffer sb(text.c_str());
    sb.encodeXMLSpecial();
    if (attribute) sb.replaceAllOccurances("\"", "&quot;");
    return sb.getString();
}

// Only writes the log. Whether the entry also makes the call fail is up to the caller: downloadDir
// raises passedOver beside it, while MGetFiles just goes on to the next file.
void logPassedOver(const char* why, const std::string& path, LogBase& log) {
    log.LogError(why);
    log.LogData("path", path.c_str());
}

}  // namespace

// State of one run, handed by reference through the levels of downloadDir, so that the XML text
// and the number of passed-over files gather over the whole tree.
struct ClsFtp2::TreeDownload : ftptree::Walk {
    using Walk::Walk;
    // Relative paths start with '/', so plain concatenation gives the local path: "/tmp/out" and
    // "/docs/a.txt" make "/tmp/out/docs/a.txt". For the file system's root this is the empty
    // string.
    std::string localRoot;  // no trailing '/'
    std::string xml;
    // Files refused by the server and names that cannot be local paths:
    // passed over, so the call fails after the rest is done.
    int passedOver = 0;
};

// Mode 0 takes the default case in downloadTreeFile, so a file is fetched whether or not a local
// one exists, unless the oldest-date limit or the callback holds it back.
bool ClsFtp2::DownloadTree(XString& localRoot, ProgressEvent* progress) {
    Ftp2Call call(*this, "DownloadTree", progress);
    logFtpServerInfo(call.log);
    logProgressState(progress, call.log);
    return call.result(downloadTreeFrame(localRoot, 0, true, progress, call.log));
}

// The mode picks the files: 1 takes missing ones, 2 missing or newer, 3 newer ones that already
// exist locally, 5 missing or of another size, 6 missing, of another size or newer. The list of
// synced files is emptied first, so it describes this call alone.
bool ClsFtp2::SyncLocalTree(XString& localRoot, int mode, ProgressEvent* progress) {
    Ftp2Call call(*this, "SyncLocalTree", progress);
    m_syncedFiles.clear();
    logFtpServerInfo(call.log);
    return call.result(downloadTreeFrame(localRoot, mode, true, progress, call.log));
}

// Same modes as SyncLocalTree, but without recursion: downloadDir returns after its file loop and
// no sub-directory is looked at.
bool ClsFtp2::SyncLocalDir(XString& localRoot, int mode, ProgressEvent* progress) {
    Ftp2Call call(*this, "SyncLocalDir", progress);
    m_syncedFiles.clear();
    logFtpServerInfo(call.log);
    return call.result(downloadTreeFrame(localRoot, mode, false, progress, call.log));
}

// Runs the same walk as the downloads and ends in a DELE for a file without a local counterpart.
// Remote directories are entered but not removed, even when they end up empty.
bool ClsFtp2::SyncDeleteRemote(XString& localRoot, ProgressEvent* progress) {
    Ftp2Call call(*this, "SyncDeleteRemote", progress);
    m_syncedFiles.clear();
    logFtpServerInfo(call.log);
    logProgressState(progress, call.log);
    return call.result(downloadTreeFrame(localRoot, kDeleteMode, true, progress, call.log));
}

bool ClsFtp2::DirTreeXml(XString& out, ProgressEvent* progress) {
    Ftp2Call call(*this, "DirTreeXml", progress);
    out.clear();
    logFtpServerInfo(call.log);
    logProgressState(progress, call.log);
    XString none;
    // The comma expression copies the XML only when the walk succeeded and itself yields true.
    // After a failure the output stays empty, as it was cleared above.
    return call.result(downloadTreeFrame(none, kXmlMode, true, progress, call.log) &&
                       (out.setFromSbUtf8(m_treeXml), true));
}

// Prepares the root and the list pattern, runs downloadDir from the current remote directory, then
// restores the pattern and turns the passed-over count into the result. In XML mode it finally
// closes the document and leaves it in m_treeXml for DirTreeXml.
bool ClsFtp2::downloadTreeFrame(XString& localRoot, int mode, bool recurse, ProgressEvent* progress, LogBase& log) {
    m_treeXml.clear();
    std::string root = localRoot.getUtf8();
    for (char& c : root)
        if (c == '\\') c = '/';
    while (root.size() > 1 && root.back() == '/') root.pop_back();
    if (mode != kXmlMode) {
        log.LogDataSb("commandCharset", m_engine.m_commandCharset);
        log.LogDataSb("dirListingCharset", m_engine.m_dirListingCharset);
        log.LogData("localDirPath", root.c_str());
        log.LogDataLong("mode", mode);
        // An empty root is refused here because "" joined with "/a.txt" would write into the root
        // of the file system. A caller who means that root passes "/", which is emptied only after
        // this test so that paths do not begin with two slashes.
        if (root.empty() || !DirAutoCreate::ensureDirUtf8(root.c_str(), log)) {
            log.LogError("Failed to create local root");
            log.LogData("localRoot", root.c_str());
            return false;
        }
        if (root == "/") root.clear();
    }
    m_matchSpec.rebuildMustMatchArrays();
    // Copied into a string of its own, since setListPattern overwrites the buffer it comes from.
    // No return lies between here and the restoring call, so the caller's pattern comes back after
    // a failed walk too.
    const std::string savedPattern = m_engine.m_listPattern.getString();
    m_engine.setListPattern("*");
    ProgressMonitorPtr pmp(progress, uint32_t(get_HeartbeatMs()), uint32_t(get_PercentDoneScale()), 0);
    SocketParams sp(pmp.getPm());
    TreeDownload walk(sp, progress, mode, recurse);
    walk.localRoot = root;
    if (mode == kXmlMode) walk.xml = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<dirTree>";
    bool ok = downloadDir(walk, "/", 0, log);
    m_engine.setListPattern(savedPattern.c_str());
    // The cached listing was made with the pattern "*" and, after a failure, may belong to a
    // directory further down, so it must not answer the next query.
    m_engine.markDirCacheStale();
    if (ok && walk.passedOver != 0) {
        log.LogError("Some files were passed over; see the errors above.");
        log.LogDataLong("numPassedOver", walk.passedOver);
        // A description that leaves out some names still counts as a success, while a download,
        // synchronisation or deletion that passed something over returns false although the rest
        // was done.
        ok = mode == kXmlMode;
    }
    if (!ok || mode != kXmlMode) return ok;
    walk.xml += "</dirTree>";
    ClsXml* xml = ClsXml::createNewCls();
    if (!xml) return false;
    // Loading the gathered text and writing it out again means that the caller gets either XML
    // that ClsXml could parse or, after a failure, an empty string.
    ok = xml->loadXml(StringBuffer(walk.xml.c_str()), true, log) && xml->getXml(false, m_treeXml, log);
    xml->deleteSelf();
    if (!ok) m_treeXml.clear();
    return ok;
}

// Handles the current remote directory, files first and then sub-directories by recursion. The
// session must already be in the directory that relative names, and relative starts and ends with
// '/': "/" at the top, then "/docs/", then "/docs/img/". False means an error or an abort and ends
// the walk on all levels.
bool ClsFtp2::downloadDir(TreeDownload& walk, const std::string& relative, int depth, LogBase& log) {
    LogContextExitor ctx(log, "downloadDir");
    SocketParams& sp = walk.sp;
    ProgressMonitor* pm = sp.m_progressMonitor;
    const bool heartbeat = get_HeartbeatMs() != 0;
    // The recursion arrives here right after a change of directory. Without this the cache could
    // still answer with the parent's entries.
    m_engine.markDirCacheStale();
    const int count = getNumFilesAndDirsPm(sp, true, log);
    if (count < 0) {
        log.LogError("Failed to download directory listing");
        return false;
    }
    if (log.m_verboseLogging) {
        log.LogData("dir", relative.c_str());
        log.LogDataLong("initialCount", count);
    }
    std::vector<ListedEntry> entries(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        StringBuffer name;
        if (!m_engine.getFilenameUtf8(i, name)) return false;
        ListedEntry& e = entries[size_t(i)];
        e.name.assign(name.getString(), name.getSize());
        e.plainName = ftptree::isPlainEntryName(name.getString(), name.getSize());
        e.isDirectory = m_engine.isDirectory(i);
        e.isLink = m_engine.isSymbolicLink(i);
        e.size = m_engine.getFileSize64(i);
        m_engine.getLastModifiedGmtTime(i, e.modified);
    }

    for (int i = 0; i < count; ++i) {
        const ListedEntry& e = entries[size_t(i)];
        if (heartbeat && pm && pm->abortCheck(log)) return false;
        if (e.isDirectory || e.isLink) continue;
        if (sp.spAbortCheck(log)) return false;
        // The filter comes before the check of the name, so an odd name that the caller has
        // excluded anyway is neither logged nor counted as passed over.
        if (m_matchSpec.skipFile(StringBuffer(e.name.c_str()), log)) continue;
        const std::string rel = relative + e.name;
        if (!e.plainName) {
            logPassedOver("Passed over a listed name that cannot name a file of this directory.", rel, log);
            ++walk.passedOver;
            continue;
        }
        if (walk.mode == kXmlMode) {
            walk.xml += "<file sz=\"" + std::to_string(e.size) + "\"";
            if (e.modified.m_seconds != 0) {
                LumvekSysTime t;
                // The index still fits the engine's cache here: in XML mode this loop transfers
                // nothing, and the walk changes directory only after it.
                if (m_engine.getLastModifiedLocalSysTime(i, t)) {
                    StringBuffer date;
                    t.getRfc822String(date);
                    walk.xml += std::string(" dt=\"") + date.getString() + "\"";
                }
            }
            walk.xml += ">" + xmlText(e.name, false) + "</file>";
            continue;
        }
        // A refused file comes back as true with passedOver raised, so false here stands for an
        // abort or an error that must stop the whole walk.
        if (!downloadTreeFile(walk, e.name, relative, e.size, e.modified, log)) return false;
    }
    if (!walk.recurse) return true;

    // The pointers stay valid because entries is not changed any more and belongs to this level of
    // the recursion. The "." and ".." entries are dropped, as following them would list the same
    // directory again or climb out of the tree.
    std::vector<const ListedEntry*> subdirs;
    for (const ListedEntry& e : entries) {
        if (!e.isDirectory || e.isLink || e.name == "." || e.name == "..") continue;
        if (m_matchSpec.skipDirectory(StringBuffer(e.name.c_str()), log)) continue;
        subdirs.push_back(&e);
    }
    if (log.m_verboseLogging && !subdirs.empty()) {
        log.LogInfo("---- processing subdirectories ----");
        log.LogDataLong("numSubdirectories", int(subdirs.size()));
    }
    for (const ListedEntry* e : subdirs) {
        if (heartbeat && pm && pm->abortCheck(log)) return false;
        if (log.m_verboseLogging) log.LogData("subdir", e->name.c_str());
        // The element is opened before it is known whether the directory will be entered. A
        // skipped one therefore shows up empty, and each path that goes on to the next directory
        // has to write the closing tag.
        walk.xml += "<dir name=\"" + xmlText(e->name, true) + "\">";
        const std::string relSub = relative + e->name;
        // This looks for the text anywhere in the relative path, so "/old-lost+found-copy" is
        // skipped as well. The callback is not asked about such a directory.
        const bool skipped = relSub.find("lost+found") != std::string::npos ||
                             walk.skips(&ProgressEvent::pevFtpVerifyDownloadDir, relSub.c_str());
        if (skipped || !e->plainName) {
            // In XML mode the element written above still names the directory, so nothing is
            // logged or counted; the walk merely does not go into it.
            if (!e->plainName && walk.mode != kXmlMode) {
                logPassedOver("Passed over a listed name that cannot name a sub-directory.", relSub, log);
                ++walk.passedOver;
            }
            walk.xml += "</dir>";
            continue;
        }
        // The top directory has depth 0, so a directory at depth kMaxTreeDepth is still listed.
        // One level further down fails the whole call instead of silently leaving out a part of
        // the tree.
        if (depth + 1 > ftptree::kMaxTreeDepth) {
            log.LogError("Directory nesting too deep; not descending further.");
            log.LogData("dir", relSub.c_str());
            return false;
        }
        // With this setting a remote directory without files gets a local counterpart too.
        // getFile2 hands the opposite of the same flag to downloadToFile, so the two places have
        // to be changed together.
        if (walk.mode != kXmlMode && m_syncCreateAllLocalDirs) {
            const std::string localSub = walk.localRoot + relSub;
            LogNull quiet;
            if (!DirAutoCreate::ensureDirUtf8(localSub.c_str(), quiet)) {
                log.LogError("Failed to create directory");
                log.LogData("dir", localSub.c_str());
                return false;
            }
            XString x;
            x.setFromUtf8(localSub.c_str());
            FileSys::setFileTimeGmt(x, e->modified, quiet);
        }
        StringBuffer here;
        if (!m_engine.pwd(true, here, log, sp)) {
            log.LogError("Failed to get current remote directory");
            return false;
        }
        if (sp.spAbortCheck(log)) return false;
        if (!m_engine.changeWorkingDirUtf8(e->name.c_str(), log, sp)) {
            log.LogError("Failed to set remote directory");
            log.LogData("dir", e->name.c_str());
            return false;
        }
        if (sp.spAbortCheck(log)) return false;
        const bool ok = downloadDir(walk, relSub + "/", depth + 1, log);
        walk.xml += "</dir>";
        if (!ok || sp.spAbortCheck(log)) return false;
        if (!m_engine.changeWorkingDirUtf8(here.getString(), log, sp)) {
            log.LogError("Failed to move back up remote directory");
            return false;
        }
        // The cache now holds a listing from below. The loop itself does not depend on it, since
        // it runs over the copies made at the start.
        m_engine.markDirCacheStale();
        if (sp.spAbortCheck(log)) return false;
    }
    return true;
}

// The order of the tests decides the unclear cases: no local time means download, even if the
// remote time is unknown too; a local time but no remote one means leave it. Times that agree to
// the nearest second count as not newer, so a file stamped by an earlier run is not fetched again.
bool ClsFtp2::remoteIsNewer(const LumvekFileTime& remote, XString& localPath, LogBase& log) {
    LumvekFileTime local;
    // A local time that cannot be had counts as older.
    if (!FileSys::GetFileLastModTimeGmt(localPath, local, nullptr)) return true;
    if (remote.m_seconds == 0) {
        if (log.m_verboseLogging) log.LogInfo("Failed to get last-mod time information");
        return false;
    }
    if (LumvekFileTime::compareFileTimeNearestSec(remote, local) <= 0) {
        if (log.m_verboseLogging) log.LogInfo("Skipping because file on server is not newer.");
        return false;
    }
    if (log.m_verboseLogging) log.LogInfo("Must download because file on server is newer.");
    return true;
}

// Decides by mode and date, asks the callback, then deletes or downloads. True also covers a file
// that was left alone or refused by the server; false makes downloadDir give up the walk.
bool ClsFtp2::downloadTreeFile(TreeDownload& walk, const std::string& name, const std::string& relative,
                               int64_t remoteSize, const LumvekFileTime& remoteTime, LogBase& log) {
    const std::string rel = relative + name;
    const std::string local = walk.localRoot + rel;
    XString localX;
    localX.setFromUtf8(local.c_str());
    const int mode = walk.mode;
    bool act;
    bool forced = false;
    {
        LogContextExitor ctx(log, "decisionLogic", log.m_verboseLogging);
        if (log.m_verboseLogging) log.LogData("remoteFilename", name.c_str());
        bool unableToCheck = false;
        const bool exists = FileSys::fileExistsX(localX, unableToCheck, nullptr);
        bool sizeDiffers = false;
        // Sizes are looked up just for the two modes that compare them, so sizeDiffers stays false
        // in the others. A local size that cannot be read counts as different and leads to a
        // download.
        if (exists && (mode == 5 || mode == 6)) {
            bool known = false;
            const int64_t localSize = FileSys::fileSizeX_64(localX, nullptr, known);
            sizeDiffers = !known || localSize != remoteSize;
            if (log.m_verboseLogging) {
                log.LogDataInt64("localFileSize", localSize);
                log.LogDataInt64("remoteFileSize", remoteSize);
                if (sizeDiffers) log.LogInfo("File sizes are different.");
            }
        }
        // The conditions stop at the first one that holds. In mode 6 a local file of 100 bytes
        // against a remote one of 120 is fetched without looking at the times, and the times
        // decide only when the sizes agree.
        switch (mode) {
            case 1: act = !exists; break;
            case 2: act = !exists || remoteIsNewer(remoteTime, localX, log); break;
            case 3: act = exists && remoteIsNewer(remoteTime, localX, log); break;
            case 5: act = !exists || sizeDiffers; break;
            case 6: act = !exists || sizeDiffers || remoteIsNewer(remoteTime, localX, log); break;
            case kDeleteMode: act = !exists; break;
            default: act = true; break;
        }
        forced = sizeDiffers;
        if (log.m_verboseLogging) {
            if (!exists && act)
                log.LogInfo(mode == kDeleteMode ? "Must delete because local file does not exist."
                                                : "Must download because local file does not exist.");
            if (exists && !act && (mode == 1 || mode == kDeleteMode))
                log.LogInfo(mode == 1 ? "Skipping because file exists locally."
                                      : "Not deleting because file exists locally.");
        }
        // A day of 0 means that no limit is set. A size difference overrides the limit, but a
        // missing local file does not, and a remote file of unknown time counts as too old. The
        // limit holds in delete mode as well, so old remote files are kept there.
        if (act && !forced && m_oldestDate.m_day != 0) {
            LumvekFileTime oldest;
            m_oldestDate.toFileTime_gmt(oldest);
            if (remoteTime.m_seconds == 0 || LumvekFileTime::compareFileTimeNearestSec(remoteTime, oldest) < 0) {
                if (log.m_verboseLogging)
                    log.LogInfo("Skipping because remote file on server is too old according to SetOldestDate.");
                act = false;
            }
        }
    }
    if (!act) return true;
    if (walk.progress) {
        auto event = mode == kDeleteMode ? &ProgressEvent::pevFtpVerifyDeleteFile : &ProgressEvent::pevFtpBeginDownload;
        if (walk.skips(event, rel.c_str())) return true;
    }
    SocketParams& sp = walk.sp;
    if (mode == kDeleteMode) {
        log.LogData("deleting", name.c_str());
        if (!m_engine.deleteFileUtf8(name.c_str(), true, log, sp)) {
            log.LogError("Failed to delete file");
            log.LogData("failedPath", rel.c_str());
            return false;
        }
        // The relative path starts with '/', which is left out: "/docs/a.txt" is listed as
        // "docs/a.txt", one path per line.
        m_syncedFiles.append(rel.c_str() + 1);
        m_syncedFiles.appendChar('\n');
        return !sp.spAbortCheck(log);
    }
    int64_t written = 0;
    bool skipHint = false;
    if (getFile2(name.c_str(), local.c_str(), sp, written, skipHint, log)) {
        m_syncedFiles.append(rel.c_str() + 1);
        m_syncedFiles.appendChar('\n');
        if (sp.spAbortCheck(log)) return false;
        // Set only after the transfer, because writing the file stamps it with the current time.
        // The modes that compare times rely on this stamp in the next run.
        if (remoteTime.m_seconds != 0) FileSys::setFileTimeGmt(localX, remoteTime, log);
        if (walk.progress) walk.progress->pevFtpEndDownload(rel.c_str(), written);
        return true;
    }
    log.LogError("Failed to download file");
    log.LogData("failedPath", rel.c_str());
    // Without the hint the failure is taken to concern more than this one file and ends the walk.
    // With it the file is counted, and the end event is still sent so that it pairs with the begin
    // event.
    if (!skipHint || sp.spAbortCheck(log)) return false;
    log.LogError("Check access permissions for this file");
    if (walk.progress) walk.progress->pevFtpEndDownload(rel.c_str(), written);
    ++walk.passedOver;
    return true;
}

bool ClsFtp2::getFile2(const char* remoteName, const char* localPath, SocketParams& sp, int64_t& written,
                       bool& skipHint, LogBase& log) {
    LogContextExitor ctx(log, "getFile2", log.m_verboseLogging);
    if (m_autoGetSizeForProgress) {
        // A size that cannot be had only leaves the progress display without a total for this
        // file. An error recorded in sp is different: it ends the download before it starts.
        const int64_t size = getSize64ByName(remoteName, sp, log);
        if (sp.hasAnyError()) return false;
        if (size >= 0) m_engine.m_progressMonSize64 = size;
    }
    checkHttpProxyPassive(log);
    // A file that was there before is no part of what a failure leaves.
    const bool existed = FileSys::fileExistsUtf8(localPath, nullptr, nullptr);
    const bool ok =
        m_engine.downloadToFile(remoteName, *this, true, !m_syncCreateAllLocalDirs, getOpenLocalFileNonExclusive(), sp,
                                true, localPath, log, written, skipHint, !existed);
    // Any refusal of one file (550) lets the batch go on past it.
    if (!ok && !skipHint && m_engine.get_LastTransferStatus() == 550) skipHint = true;
    return ok;
}

// Returns the number of files downloaded, or -1 if a transfer failed or the call was aborted, even
// when some files had already arrived. Names that are passed over or vetoed by the callback do not
// count and do not fail the call.
int ClsFtp2::MGetFiles(XString& pattern, XString& localDir, ProgressEvent* progress) {
    Ftp2Call call(*this, "MGetFiles", progress);
    LogBase& log = call.log;
    logFtpServerInfo(log);
    logProgressState(progress, log);
    checkHttpProxyPassive(log);
    StringBuffer pat(pattern.getUtf8()), dir(localDir.getUtf8());
    pat.trim2();
    dir.trim2();
    log.LogDataSb("pattern", pat);
    log.LogDataSb("localDir", dir);
    m_engine.logControlSocketOptions(log);
    const StringBuffer& opts = log.m_uncommonOptions;
    // Normally the server gets the caller's pattern. For some servers, or on request, it is asked
    // for "*.*" instead; the loop below matches each listed name against the pattern in both
    // cases.
    const char* listArg = pat.getString();
    if (m_engine.m_systReply.containsSubstring("UNIX emulated by FileZilla") ||
        opts.containsSubstring("FTP_LIST_ALL")) {
        listArg = "*.*";
        log.LogInfo("Listing all files and filtering on client side...");
    }
    StringBuffer text;
    m_engine.fetchDirListing(listArg, m_allowMlsd, *this, true, log, call.sp, text, false);
    if (call.sp.spAbortCheck(log)) return -1;
    const bool caseSensitive = opts.containsSubstring("FTP_MGETFILES_CASE_SENSITIVE");
    struct Pick {
        std::string name;
        int64_t size;
        LumvekFileTime modified;
    };
    // Collected before the first transfer because the progress monitor needs the total number of
    // bytes when it is made. Downloads then run from these copies and not from the listing cache.
    std::vector<Pick> picks;
    int64_t total = 0;
    for (int i = 0; i < m_engine.getNumFilesAndDirs(); ++i) {
        if (m_engine.isDirectory(i) || !m_engine.matchesPattern(i, pat.getString(), caseSensitive)) continue;
        StringBuffer name;
        m_engine.getFilenameUtf8(i, name);
        Pick p{std::string(name.getString(), name.getSize()), m_engine.getFileSize64(i), {}};
        m_engine.getLastModifiedGmtTime(i, p.modified);
        total += p.size;
        picks.push_back(p);
    }
    log.LogDataLong("fileCount", int(picks.size()));
    log.LogDataInt64("totalByteCount", total);
    ProgressMonitorPtr pmp(progress, 0, uint32_t(get_PercentDoneScale()), total);
    SocketParams sp(pmp.getPm());
    const ftptree::Walk events(sp, progress);
    const uint32_t start = Psdk::getTickCount();
    int count = 0;
    bool ok = true;
    for (const Pick& p : picks) {
        if (sp.spAbortCheck(log)) {
            ok = false;
            break;
        }
        log.LogData("filename", p.name.c_str());
        if (!ftptree::isPlainEntryName(p.name.c_str(), unsigned(p.name.size()))) {
            logPassedOver("Passed over a listed name that cannot name a local file.", p.name, log);
            continue;
        }
        std::string local = p.name;
        // Replaces characters that Windows does not allow in file names: "a:b?.txt" is stored as
        // "a_b_.txt". The request to the server and the events keep the listed name.
        for (char& c : local)
            if (strchr(":\"|<>?*", c)) c = '_';
        StringBuffer localPath;
        _lvFilePath::CombineDirAndFilenameUtf8(dir.getString(), local.c_str(), localPath);
        if (events.skips(&ProgressEvent::pevFtpBeginDownload, p.name.c_str())) continue;
        int64_t written = 0;
        bool skipHint = false;
        if (!m_engine.downloadToFile(p.name.c_str(), *this, true, false, getOpenLocalFileNonExclusive(), sp, true,
                                     localPath.getString(), log, written, skipHint, false)) {
            ok = false;
            break;
        }
        if (progress) progress->pevFtpEndDownload(p.name.c_str(), written);
        ++count;
        if (sp.spAbortCheck(log)) {
            ok = false;
            break;
        }
    }
    if (ok) {
        // The bytes of files that were vetoed or passed over are part of the total, so the
        // progress would otherwise stop short of its end.
        pmp.consumeRemaining(log);
    } else {
        log.LogError("Not all files transferred");
    }
    log.LogDataLong("elapsedTimeInSeconds", int((Psdk::getTickCount() - start) / 1000));
    log.LogDataLong("count", count);
    return ok ? count : -1;
}
