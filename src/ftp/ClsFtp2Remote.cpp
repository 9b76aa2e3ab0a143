// The component's single-command methods and listings: each drives one
// engine step inside the call frame. Every command that can change the
// remote directory marks the listing cache stale, so that a later listing
// or size never answers from before the change.
#include <cstring>

#include "core/LogBase.h"
#include "ftp/ClsFtp2.h"
#include "ftp/Ftp2Call.h"
#include "ftp/FtpReply.h"

namespace {

constexpr const char kNextDownloadStartLoc[] = "NextDownloadStartLoc";

}  // namespace

void ClsFtp2::logPathQp(const char* name, const char* pathUtf8, LogBase& log) {
    if (log.m_verboseLogging) log.LogDataQP(name, pathUtf8);
}

bool ClsFtp2::Noop(ProgressEvent* progress) {
    Ftp2Call call(*this, "Noop", progress);
    return m_engine.noop(call.log, call.sp);
}

bool ClsFtp2::Site(XString& parameter, ProgressEvent* progress) {
    Ftp2Call call(*this, "Site", progress);
    // SITE commands such as CHMOD change files.
    m_engine.markDirCacheStale();
    return call.result(m_engine.site(parameter.getUtf8(), call.log, call.sp));
}

bool ClsFtp2::Quote(XString& command, ProgressEvent* progress) {
    Ftp2Call call(*this, "Quote", progress);
    call.log.LogDataX("cmd", command);
    m_engine.markDirCacheStale();
    return call.result(m_engine.quote(command.getUtf8(), call.log, call.sp));
}

bool ClsFtp2::Syst(XString& out, ProgressEvent* progress) {
    Ftp2Call call(*this, "Syst", progress);
    StringBuffer reply;
    const bool ok = m_engine.syst(reply, call.log, call.sp);
    out.setFromSbUtf8(reply);
    return ok;
}

bool ClsFtp2::Feat(XString& out, ProgressEvent* progress) {
    Ftp2Call call(*this, "Feat", progress);
    StringBuffer reply;
    const bool ok = m_engine.feat(m_proxyMethod != 0, reply, call.log, call.sp);
    out.setFromSbUtf8(reply);
    return ok;
}

bool ClsFtp2::Stat(XString& out, ProgressEvent* progress) {
    Ftp2Call call(*this, "Stat", progress);
    StringBuffer reply;
    const bool ok = m_engine.statCmd(reply, call.log, call.sp);
    out.setFromSbUtf8(reply);
    return ok;
}

bool ClsFtp2::SendCommand(XString& command, XString& reply, ProgressEvent* progress) {
    Ftp2Call call(*this, "SendCommand", progress);
    reply.clear();
    StringBuffer line(command.getUtf8());
    if (line.beginsWith(kNextDownloadStartLoc)) {
        line.replaceFirstOccurance(kNextDownloadStartLoc, "", false);
        int64_t offset = 0;
        if (!parseFtpDecimal64(line.getString(), offset)) {
            call.log.LogError("NextDownloadStartLoc needs a non-negative decimal offset.");
            return call.result(false);
        }
        m_engine.m_nextDownloadStartLoc = offset;
        m_engine.m_nextDownloadStartLocSet = true;
        reply.appendUtf8("OK");
        return true;
    }
    // Only the line's own end is dropped; a CR or LF inside it would start
    // a second command, which the engine refuses.
    while (line.lastChar() == '\r' || line.lastChar() == '\n') line.shorten(1);
    call.log.LogDataSb("command", line);
    m_engine.markDirCacheStale();
    int code = 0;
    StringBuffer text;
    const bool ok =
        m_engine.simpleCommandUtf8(line.getString(), nullptr, false, 200, 299, code, text, call.sp, call.log);
    reply.setFromSbUtf8(text);
    call.log.LogDataLong("statusCode", code);
    return call.result(ok);
}

bool ClsFtp2::ChangeRemoteDir(XString& dir, ProgressEvent* progress) {
    Ftp2Call call(*this, "ChangeRemoteDir", progress);
    call.log.LogDataX("dir", dir);
    logPathQp("remotePathQP", dir.getUtf8(), call.log);
    m_engine.markDirCacheStale();
    return call.result(m_engine.changeWorkingDirUtf8(dir.getUtf8(), call.log, call.sp));
}

bool ClsFtp2::DeleteRemoteFile(XString& path, ProgressEvent* progress) {
    Ftp2Call call(*this, "DeleteRemoteFile", progress);
    call.log.LogBracketed("filename", path.getUtf8());
    logPathQp("remotePathQP", path.getUtf8(), call.log);
    m_engine.markDirCacheStale();
    return call.result(m_engine.deleteFileUtf8(path.getUtf8(), false, call.log, call.sp));
}

bool ClsFtp2::RemoveRemoteDir(XString& dir, ProgressEvent* progress) {
    Ftp2Call call(*this, "RemoveRemoteDir", progress);
    call.log.LogBracketed("dir", dir.getUtf8());
    m_engine.markDirCacheStale();
    return call.result(m_engine.removeRemoteDirUtf8(dir.getUtf8(), call.log, call.sp));
}

bool ClsFtp2::CreateRemoteDir(XString& dir, ProgressEvent* progress) {
    Ftp2Call call(*this, "CreateRemoteDir", progress);
    call.log.LogDataX("dir", dir);
    m_engine.markDirCacheStale();
    return call.result(m_engine.createRemoteDirUtf8(dir.getUtf8(), call.log, call.sp));
}

bool ClsFtp2::RenameRemoteFile(XString& existing, XString& newPath, ProgressEvent* progress) {
    Ftp2Call call(*this, "RenameRemoteFile", progress);
    call.log.LogDataX("existingFilename", existing);
    call.log.LogDataX("newFilename", newPath);
    logPathQp("existingFilenameQP", existing.getUtf8(), call.log);
    logPathQp("newFilenameQP", newPath.getUtf8(), call.log);
    const bool ok = m_engine.renameFileUtf8(existing.getUtf8(), newPath.getUtf8(), call.log, call.sp);
    if (ok) m_engine.markDirCacheStale();
    return call.result(ok);
}

bool ClsFtp2::GetCurrentRemoteDir(XString& out, ProgressEvent* progress) {
    Ftp2Call call(*this, "GetCurrentRemoteDir", progress);
    out.clear();
    StringBuffer dir;
    const bool ok = m_engine.pwd(false, dir, call.log, call.sp);
    if (ok) out.setFromSbUtf8(dir);
    return call.result(ok);
}

bool ClsFtp2::SetTypeBinary(ProgressEvent* progress) {
    Ftp2Call call(*this, "SetTypeBinary", progress);
    return m_engine.setTransferMode(true, true, false, call.log, call.sp);
}

bool ClsFtp2::SetTypeAscii(ProgressEvent* progress) {
    Ftp2Call call(*this, "SetTypeAscii", progress);
    return m_engine.setTransferMode(false, true, false, call.log, call.sp);
}

bool ClsFtp2::SetModeZ(ProgressEvent* progress) {
    Ftp2Call call(*this, "SetModeZ", progress);
    return call.result(m_engine.setMode("Z", call.log, call.sp));
}

bool ClsFtp2::NlstXml(XString& pattern, XString& out, ProgressEvent* progress) {
    Ftp2Call call(*this, "NlstXml", progress);
    logProgressState(progress, call.log);
    checkHttpProxyPassive(call.log);
    out.clear();
    StringBuffer xml;
    const bool ok = m_engine.nlstXml(pattern.getUtf8(), xml, *this, false, call.log, call.sp);
    if (ok && call.log.m_verboseLogging) call.log.LogDataQP_sb("xmlListingQP", xml);
    out.setFromSbUtf8(xml);
    return call.result(ok);
}

bool ClsFtp2::GetXmlDirListing(XString& pattern, XString& out, ProgressEvent* progress) {
    Ftp2Call call(*this, "GetXmlDirListing", progress);
    return call.result(dirListing(pattern, true, out, progress, call.sp, call.log));
}

bool ClsFtp2::GetTextDirListing(XString& pattern, XString& out, ProgressEvent* progress) {
    Ftp2Call call(*this, "GetTextDirListing", progress);
    return call.result(dirListing(pattern, false, out, progress, call.sp, call.log));
}

bool ClsFtp2::dirListing(XString& pattern, bool asXml, XString& out, ProgressEvent* progress, SocketParams& sp,
                         LogBase& log) {
    logFtpServerInfo(log);
    logProgressState(progress, log);
    checkHttpProxyPassive(log);
    log.LogDataSb("dirListingCharset", m_engine.m_dirListingCharset);
    if (asXml) log.LogDataX("pattern", pattern);
    out.clear();
    StringBuffer listing;
    bool ok;
    if (asXml)
        ok = m_engine.getDirectoryAsXml(pattern.getUtf8(), m_allowMlsd, listing, *this, false, log, sp);
    else
        ok = m_engine.getDirectoryAsTextUtf8(pattern.getUtf8(), listing, *this, false, log, sp);
    if (ok && log.m_verboseLogging && listing.getSize() <= 32767)
        log.LogDataQP_sb(asXml ? "xmlListingQP" : "textListingQP", listing);
    out.setFromSbUtf8(listing);
    return ok;
}

int ClsFtp2::GetDirCount(ProgressEvent* progress) {
    Ftp2Call call(*this, "GetDirCount", progress);
    call.log.LogDataSb("listPattern", m_engine.m_listPattern);
    const int n = getNumFilesAndDirsPm(call.sp, false, call.log);
    call.log.LogDataLong("N", n);
    call.result(n != -1);
    return n;
}

int ClsFtp2::get_NumFilesAndDirs() {
    CritSecExitor cs(this);
    if (!get_IsConnected()) return -1;
    LogNull quiet;
    SocketParams sp(nullptr);
    const int idle = m_engine.get_IdleTimeoutMs();
    const int receive = m_engine.get_ReceiveTimeoutMs();
    if (idle == 0 || idle > 5000) m_engine.put_IdleTimeoutMs(5000);
    if (receive == 0 || receive > 5000) m_engine.put_ReceiveTimeoutMs(5000);
    const int n = getNumFilesAndDirsPm(sp, true, quiet);
    m_engine.put_IdleTimeoutMs(idle);
    m_engine.put_ReceiveTimeoutMs(receive);
    return n;
}

int ClsFtp2::getNumFilesAndDirsPm(SocketParams& sp, bool quiet, LogBase& log) {
    CritSecExitor cs(this);
    StringBuffer text;
    if (!m_engine.checkDirCache(m_allowMlsd, *this, quiet, sp, log, text)) {
        log.LogError("Failed to get and cache directory listing...");
        return -1;
    }
    return m_engine.getNumFilesAndDirs();
}

bool ClsFtp2::ensureDirCache(SocketParams& sp, LogBase& log) {
    StringBuffer text;
    if (m_engine.checkDirCache(m_allowMlsd, *this, false, sp, log, text)) return true;
    log.LogError("Failed to get directory contents");
    return false;
}
