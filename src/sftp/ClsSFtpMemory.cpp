// Whole files in one call: between an open handle and a local file, and
// between a remote path and memory (bytes, or text in a charset).
#include "core/LumvekCritSec.h"
#include "net/SocketParams.h"
#include "platform/OutputFile.h"
#include "platform/ProgressMonitor.h"
#include "platform/lvMemoryDataSource.h"
#include "sftp/ClsSFtp.h"
#include "sftp/SFtpCallParams.h"
#include "sftp/SFtpFileAttr.h"
#include "sftp/SFtpMemorySink.h"
#include "ssh/SshTransport.h"
#include "util/ClsBinData.h"
#include "util/ClsStringBuilder.h"

namespace {

// Attributes fetched with the cache out of the way: the size must be
// today's.
struct CacheOff {
    bool& flag;
    bool saved;
    explicit CacheOff(bool& f) : flag(f), saved(f) { flag = false; }
    ~CacheOff() { flag = saved; }
};

// The size to read exactly, or -1 to read until the end of the file.
int64_t sizeToRead(const SFtpFileAttr* attr) {
    return attr && attr->m_hasSize && attr->m_size > 0 ? int64_t(attr->m_size) : -1;
}

}  // namespace

// ---- an open handle and a local file ----

bool ClsSFtp::DownloadFile(XString& handle, XString& localPath, ProgressEvent* progress) {
    CritSecExitor cs(this);
    m_xferByteCount = 0;
    enterContext("DownloadFile");
    if (!checkSession(m_log)) {
        leaveContext(false);
        return false;
    }
    LogBase& log = m_log;
    log.LogDataX("handle", handle);
    log.LogDataX("toFilename", localPath);
    log.LogDataBool("tcpNoDelay", m_tcp.get_TcpNoDelay());
    log.LogDataUint32("IdleTimeoutMs", m_idleTimeoutMs);
    StringBuffer trimmed(handle.getUtf8());
    trimmed.trim2();
    if (trimmed.getSize() == 0) {
        log.LogError("Handle argument is a zero-length string.");
        leaveContext(false);
        return false;
    }
    XString h;
    h.appendUtf8(trimmed.getString());
    SFtpCallParams cp(*this, progress);
    FetchedAttr f;
    if (log.m_uncommonOptions.containsSubstring("NoFetchFileAttributes")) {
        log.LogInfo("SFTP server did not provide remote file size.");
    } else {
        LogContextExitor fetch(log, "fetchRemoteFileAttributes3");
        CacheOff off(m_enableCache);
        f.attr = fetchAttributes(false, h, true, true, !m_preserveDate, f.owned, cp.sp, log);
        if (!f.attr) {
            log.LogError(
                "Unable to get file size information from open handle.  Proceeding without the ability to monitor "
                "progress.");
            log.LogError(
                "IMPORTANT: The DownloadFile method expects a handle, not a filename.  The handle must have been "
                "obtained from a previous call to OpenFile.");
        }
    }
    const int64_t size = sizeToRead(f.attr);
    if (size > 0)
        log.LogDataInt64("remoteFileSize", size);
    else if (f.attr)
        log.LogInfo("SFTP server did not provide remote file size.");
    OutputFile* out = OutputFile::createFileUtf8(localPath.getUtf8(), log);
    if (!out) {
        log.LogError("Failed to create output file on local filesystem.");
        leaveContext(false);
        return false;
    }
    ProgressMonitor* pm = cp.sp.m_progressMonitor;
    if (pm) pm->progressReset(size > 0 ? size : 0, log);
    if (size <= 0) log.LogInfo("Reading until end of file...");
    int64_t written = 0;
    bool ok = sftpDownloadLoop(false, h, 0, size > 0 ? size : 0, size <= 0, true, *out, cp.sp, log, written);
    // A failed download leaves what was written.
    delete out;
    if (ok && f.attr && m_preserveDate) ok = applyRemoteTimes(false, localPath, *f.attr, log);
    if (ok && pm) pm->consumeRemaining(log);
    leaveContext(ok);
    return ok;
}

bool ClsSFtp::UploadFile(XString& handle, XString& localPath, ProgressEvent* progress) {
    CritSecExitor cs(this);
    m_xferByteCount = 0;
    enterContext("UploadFile");
    if (!checkSession(m_log)) {
        leaveContext(false);
        return false;
    }
    m_log.LogDataX("handle", handle);
    m_log.LogDataX("fromPath", localPath);
    bool ok = checkEmptyHandle(handle, m_log);
    if (ok && localPath.isEmpty()) {
        m_log.LogError("The local filepath you passed in is empty!");
        ok = false;
    }
    if (ok && m_handles.find(handle.getUtf8()) == m_handles.end()) {
        m_log.LogError("Invalid handle.");
        m_log.LogError(
            "Note: The handle argument must be the handle string returned from the previous call to sftp.OpenFile.");
        ok = false;
    }
    if (ok) {
        SFtpCallParams cp(*this, progress);
        ok = uploadFileSftp(false, handle, localPath, false, 0, cp.sp, m_log);
        clearAttrCache();
    }
    leaveContext(ok);
    return ok;
}

// ---- a remote path and memory ----

bool ClsSFtp::downloadToDb(XString& remotePath, DataBuffer& out, SocketParams& sp, LogBase& log) {
    LogContextExitor ctx(log, "downloadToDb");
    const StringBuffer& opts = m_log.m_uncommonOptions;
    if (opts.containsSubstring("NoMsgPeek")) m_log.m_noPeek = true;
    log.LogDataX("remoteFilePath", remotePath);
    XString handle, pathUsed;
    uint32_t status = 0;
    {
        LogContextExitor open(log, "openRemoteFile");
        if (!openRemoteSFtpFile(false, remotePath, "readOnly", "openExisting", handle, nullptr, status, pathUsed, sp,
                                log))
            return false;
    }
    FetchedAttr f;
    if (!opts.containsSubstring("NoFetchFileAttributes")) {
        LogContextExitor fetch(log, "fetchRemoteFileAttributes2");
        CacheOff off(m_enableCache);
        f.attr = fetchAttributes(false, pathUsed, true, false, true, f.owned, sp, log);
        if (!f.attr) log.LogInfo("Remote file size is unknown because attributes could not be retrieved.");
    }
    const int64_t size = sizeToRead(f.attr);
    if (size > 0) {
        log.LogDataInt64("remoteFileSize", size);
        log.LogDataInt64("numBytesToDownload", size);
    } else {
        if (f.attr) log.LogInfo("SFTP server did not provide remote file size.");
        log.LogInfo("Reading until end of file..");
    }
    ProgressMonitor* pm = sp.m_progressMonitor;
    if (pm) pm->progressReset(size > 0 ? size : 0, log);
    // The buffer grows with what arrives, up to the sink's cap; the size
    // the server claims reserves nothing.
    SFtpMemorySink sink(out);
    sink.m_consumeProgress = pm != nullptr;
    int64_t written = 0;
    bool ok = sftpDownloadLoop(false, handle, 0, size > 0 ? size : 0, size <= 0, true, sink, sp, log, written);
    if (ok && size > 0 && written != size && opts.containsSubstring("ValidateExpectedSFtpSize")) {
        log.LogError("Num bytes sent to output was not equal to the expected number.");
        log.LogDataInt64("numBytesExpected", size);
        log.LogDataInt64("numBytesSentToOutput", written);
        ok = false;
    }
    LogNull quiet(log);
    if (haveOpenChannel() && m_transport->isConnected(quiet)) closeHandle(true, handle, sp, log);
    if (ok && pm) pm->consumeRemaining(log);
    return ok;
}

bool ClsSFtp::uploadFileFromDb(XString& remotePath, const DataBuffer& data, SocketParams& sp, LogBase& log) {
    LogContextExitor ctx(log, "uploadFileFromDb");
    log.LogDataX("remoteFilePath", remotePath);
    const char* access = m_transport->serverVersion().containsSubstring("Devart") ? "readWrite" : "writeOnly";
    XString handle, pathUsed;
    uint32_t status = 0;
    if (!openRemoteSFtpFile(false, remotePath, access, "createTruncate", handle, nullptr, status, pathUsed, sp, log)) {
        log.LogError("Failed to open remote file.");
        clearAttrCache();
        return false;
    }
    bool ok = false;
    auto rec = m_handles.find(handle.getUtf8());
    if (rec == m_handles.end()) {
        log.LogError("Invalid handle.");
    } else {
        _lvMemoryDataSource src;
        src.initializeMemSource(reinterpret_cast<const char*>(data.getData2()), data.getSize());
        ProgressMonitor* pm = sp.m_progressMonitor;
        if (pm) pm->progressReset(data.getSize(), log);
        ok = writeDataSource(false, handle, int64_t(rec->second.nextWriteOffset), src, sp, log);
        if (!ok) log.LogError("Failed to upload file.");
    }
    // A server may report a failed write only when the file is closed.
    const bool closed = closeHandle(true, handle, sp, log);
    if (ok && !closed) log.LogError("The remote file could not be closed after the upload.");
    clearAttrCache();
    return ok && closed;
}

bool ClsSFtp::DownloadBd(XString& remotePath, ClsBinData& bd, ProgressEvent* progress) {
    CritSecExitor cs(this);
    m_xferByteCount = 0;
    LogContextExitor ctx(*this, "DownloadBd");
    if (!checkSession(m_log)) return false;
    SFtpCallParams cp(*this, progress);
    const bool ok = downloadToDb(remotePath, bd.m_data, cp.sp, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsSFtp::DownloadSb(XString& remotePath, XString& charset, ClsStringBuilder& sb, ProgressEvent* progress) {
    CritSecExitor cs(this);
    m_xferByteCount = 0;
    LogContextExitor ctx(*this, "DownloadSb");
    if (!checkSession(m_log)) return false;
    SFtpCallParams cp(*this, progress);
    DataBuffer bytes;
    bool ok = downloadToDb(remotePath, bytes, cp.sp, m_log);
    if (ok) {
        XString text;
        ok = bytesToText(bytes, charset, text, m_log) && sb.m_str.appendX(text);
        if (!ok) m_log.LogError("The file was successfully downloaded, but...");
    }
    logSuccessFailure(ok);
    return ok;
}

bool ClsSFtp::UploadBd(ClsBinData& bd, XString& remotePath, ProgressEvent* progress) {
    CritSecExitor cs(this);
    m_xferByteCount = 0;
    LogContextExitor ctx(*this, "UploadBd");
    if (!checkSession(m_log)) return false;
    SFtpCallParams cp(*this, progress);
    const bool ok = uploadFileFromDb(remotePath, bd.m_data, cp.sp, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsSFtp::UploadSb(ClsStringBuilder& sb, XString& remotePath, XString& charset, bool includeBom,
                       ProgressEvent* progress) {
    CritSecExitor cs(this);
    m_xferByteCount = 0;
    LogContextExitor ctx(*this, "UploadSb");
    if (!checkSession(m_log)) return false;
    DataBuffer bytes;
    bool ok = textToBytes(sb.m_str, charset, includeBom, bytes, m_log);
    if (ok) {
        SFtpCallParams cp(*this, progress);
        ok = uploadFileFromDb(remotePath, bytes, cp.sp, m_log);
    }
    logSuccessFailure(ok);
    return ok;
}
