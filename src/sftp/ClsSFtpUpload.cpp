// Uploads: a local source written into an open remote file with several
// writes in flight, every write answered and matched by its request id;
// the upload of a local file into a handle, also resumed, and by name.
#include <algorithm>
#include <deque>
#include <vector>

#include "core/LogBase.h"
#include "core/LumvekCritSec.h"
#include "net/SocketParams.h"
#include "platform/FileSys.h"
#include "platform/LumvekSysTime.h"
#include "platform/ProgressMonitor.h"
#include "platform/lvFileDataSource.h"
#include "sftp/ClsSFtp.h"
#include "sftp/SFtpCallParams.h"
#include "sftp/SFtpWire.h"
#include "ssh/SshChannel.h"
#include "ssh/SshTransport.h"
#include "ssh/SshWire.h"

namespace {

// Smaller writes for servers that grant a small channel window.
unsigned chunkForWindow(unsigned chunk, uint32_t window, bool coreFtp) {
    if (window == 0 || window >= 120000) return chunk;
    if (window < 36000) return std::min(chunk, 3600u);
    if (window < 80000) return chunk <= 8000 ? chunk : (coreFtp ? 4096 : 8000);
    return std::min(chunk, 12000u);
}

}  // namespace

bool ClsSFtp::readWriteStatus(std::deque<uint32_t>& outstanding, SocketParams& sp, LogBase& log) {
    DataBuffer packet;
    unsigned char type = 0;
    uint32_t id = 0;
    if (!readPacket2(packet, type, id, sp, log)) {
        log.LogDataUint32("numStatusMessagesRequired", uint32_t(outstanding.size()));
        log.LogError("Failed to read packet (write status response) in SFTP file upload");
        return false;
    }
    if (type != sftp::kStatus) {
        log.LogData("fxpMsgType", sftp::fxpMsgName(type));
        log.LogError("Unexpected response.");
        return false;
    }
    auto it = std::find(outstanding.begin(), outstanding.end(), id);
    if (it == outstanding.end()) {
        log.LogDataUint32("fxpRequestId", id);
        log.LogError("Received non-matching request ID in SSH_FXP_STATUS");
        return false;
    }
    outstanding.erase(it);
    uint32_t code = 0;
    StringBuffer message;
    if (!sftp::parseStatus(packet, code, message)) {
        log.LogError("Malformed FXP_STATUS reply.");
        return false;
    }
    setLastStatusProps(packet);
    if (code == sftp::kFxOk) return true;
    logStatusResponse2("SSH_FXP_WRITE", packet, log);
    return false;
}

bool ClsSFtp::writeDataSource(bool quiet, XString& handle, int64_t offset, _lvDataSource& src, SocketParams& sp,
                              LogBase& log) {
    LogContextExitor ctx(log, "writeDataSource");
    if (log.m_verboseLogging && !quiet) log.LogDataInt64("startingOffset", offset);
    SshChannelInfo info;
    if (!m_transport || !m_transport->getChannelInfo(m_channelNum, info)) {
        log.LogError("No channel for writing.");
        return false;
    }
    const unsigned chunk = chunkForWindow(m_uploadChunkSize, info.serverInitialWindowSize,
                                          m_transport->serverVersion().beginsWith("SSH-2.0-CoreFTP-0.3.2"));
    if (log.m_verboseLogging && !quiet) log.LogDataUint32("uploadChunkSize", chunk);
    auto rec = m_handles.find(handle.getUtf8());
    if (rec != m_handles.end()) rec->second.lastReadFailed = true;
    DataBuffer rawHandle;
    if (!sftp::handleBytes(handle.getUtf8(), rawHandle, log)) return false;
    unsigned sendAhead = m_sendAheadMax ? m_sendAheadMax : 1;
    if (m_syncDirectives.containsSubstringNoCase("NoUploadPreSend")) {
        if (log.m_verboseLogging) log.LogInfo("The NoUploadPreSend directive is in effect.");
        sendAhead = 1;
    }
    std::vector<char> buf(chunk + 8);
    std::deque<uint32_t> outstanding;
    int64_t total = 0;
    unsigned emptyReads = 0;
    bool ok = true;
    DataBuffer body;
    while (ok) {
        if (src.endOfStream()) {
            if (!quiet || log.m_verboseLogging) log.LogInfo("End of data stream...");
            break;
        }
        unsigned n = 0;
        bool eos = false;
        if (!src.readSource(buf.data(), chunk, n, eos, sp, m_idleTimeoutMs, log)) {
            log.LogError("Failed to get next chunk from data source.");
            ok = false;
            break;
        }
        if (sp.spAbortCheck(log)) {
            log.LogError("SFTP upload aborted by application (1)");
            ok = false;
            break;
        }
        if (n == 0) {
            if (eos || ++emptyReads > _lvDataSource::kMaxEmptyReads) break;
            continue;
        }
        emptyReads = 0;
        body.clear();
        SshMessage::pack_db(rawHandle, body);
        SshMessage::pack_int64(offset, body);
        SshMessage::pack_binString(reinterpret_cast<const unsigned char*>(buf.data()), n, body);
        uint32_t id = 0;
        if (!sendFxpPacket(false, sftp::kWrite, body, id, sp, log)) {
            log.LogError("Failed to send packet in SFTP file upload.");
            ok = false;
            break;
        }
        outstanding.push_back(id);
        m_xferByteCount += n;
        total += n;
        offset += n;
        // Keep at most sendAhead writes unanswered.
        while (ok && outstanding.size() >= sendAhead) ok = readWriteStatus(outstanding, sp, log);
        if (eos) break;
    }
    while (ok && !outstanding.empty()) ok = readWriteStatus(outstanding, sp, log);
    if (!ok) discardReplies(unsigned(outstanding.size()), sp, log);
    if (rec != m_handles.end()) {
        rec->second.nextWriteOffset = uint64_t(offset);
        rec->second.lastReadFailed = !ok;
    }
    if (!quiet || log.m_verboseLogging) log.LogDataInt64("totalNumBytesSent", total);
    return ok;
}

bool ClsSFtp::uploadFileSftp(bool quiet, XString& handle, XString& localPath, bool resume, int64_t remoteSize,
                             SocketParams& sp, LogBase& log) {
    LogContextExitor ctx(log, "uploadFile");
    if (!quiet || log.m_verboseLogging) {
        log.LogDataX("handle", handle);
        log.LogDataX("fromLocalPath", localPath);
    }
    auto rec = m_handles.find(handle.getUtf8());
    if (rec == m_handles.end()) {
        log.LogError("Invalid handle.");
        return false;
    }
    // Without resuming, the whole file goes after what was written through
    // the handle before (0 on a fresh one).
    const int64_t fresh = int64_t(rec->second.nextWriteOffset);
    const StringBuffer& ident = m_transport->serverVersion();
    const StringBuffer& opts = m_log.m_uncommonOptions;
    if (ident.containsSubstring("SSH-2.0-CrushFTPSSHD") || opts.containsSubstringNoCase("SftpUploadProfile4")) {
        m_sendAheadMax = 4;
        m_uploadChunkSize = std::min(m_uploadChunkSize, 12288u);
        log.LogError("Special settings for CrushFTPSSHD...");
    }
    if (opts.containsSubstringNoCase("TreadLightly") || ident.containsSubstring("xlightftpd") ||
        ident.containsSubstring("8.1.0.0_openssh Globalscape") || ident.beginsWith("SSH-2.0-CoreFTP-0.3.2")) {
        m_sendAheadMax = 1;
        m_uploadChunkSize = std::min(m_uploadChunkSize, 8192u);
        if (!quiet) log.LogInfo("Treading lightly...");
    }
    if (!resume) {
        remoteSize = 0;
    } else if (remoteSize == -1) {
        remoteSize = 0;
    } else if (remoteSize < 0) {
        log.LogInfo("Resuming upload.  Getting remote file size..");
        remoteSize = std::max<int64_t>(getFileSize(quiet, handle, true, true, sp, log), 0);
        log.LogDataInt64("startingRemoteFileSize", remoteSize);
    }
    _lvFileDataSource src;
    if (!src.openDataSourceFile(localPath, log)) {
        log.LogError("Failed to create data source");
        return false;
    }
    const int64_t localSize = src.getFileSize64(&log);
    if (!quiet || log.m_verboseLogging) log.LogDataInt64("localFileSize2", localSize);
    if (localSize < 0) return false;
    if (remoteSize > localSize) {
        // Not the same file, or it changed: appending would corrupt it.
        log.LogDataInt64("remoteFileSize", remoteSize);
        log.LogError("The remote file is larger than the local file; nothing to resume.");
        return false;
    }
    if (remoteSize > 0 && remoteSize == localSize) {
        log.LogInfo("The remote file is already as large as the local file.");
        return true;
    }
    if (remoteSize > 0) {
        if (!src.setFilePointer64(remoteSize, &log)) {
            log.LogError("Failed to seek ahead on local file.");
            return false;
        }
        if (!quiet || log.m_verboseLogging) log.LogDataInt64("numBytesToUpload", localSize - remoteSize);
    }
    ProgressMonitor* pm = sp.m_progressMonitor;
    if (pm && !quiet) {
        pm->progressReset(localSize, log);
        pm->consumeProgressNoAbort(remoteSize, log);
    }
    const bool ok = writeDataSource(quiet, handle, resume ? remoteSize : fresh, src, sp, log);
    if (!quiet) log.LogDataBool("uploadFileSuccess", ok);
    return ok;
}

bool ClsSFtp::uploadFileByName(XString& remotePath, XString& localPath, bool quiet, bool resume, bool& localOpenFailed,
                               SocketParams& sp, LogBase& log) {
    LogContextExitor ctx(log, "uploadFileByName");
    localOpenFailed = false;
    if (!quiet) {
        log.LogDataX("remoteFilePath", remotePath);
        log.LogDataX("localFilePath", localPath);
    }
    LumvekSysTime localTime;
    bool haveTime = false;
    {
        // A directory opens for reading on Linux but yields no bytes; found
        // only after the open, it would leave the remote file truncated.
        bool statFailed = false;
        if (FileSys::IsExistingDirectory(localPath, statFailed, nullptr)) {
            log.LogError("The local path is a directory, not a file to upload.");
            localOpenFailed = true;
            return false;
        }
        _lvFileDataSource src;
        if (!src.openDataSourceFile(localPath, log)) {
            log.LogError("The local file to be uploaded could not be opened.");
            localOpenFailed = true;
            return false;
        }
        log.LogDataInt64("localFileSize", src.getFileSize64(&log));
        haveTime = src.getLastModSysTime(localTime, &log);
    }
    const char* access = m_transport->serverVersion().containsSubstring("Devart") || resume ? "readWrite" : "writeOnly";
    XString handle, pathUsed;
    uint32_t status = 0;
    if (!openRemoteSFtpFile(quiet, remotePath, access, resume ? "openOrCreate" : "createTruncate", handle,
                            resume ? nullptr : &localPath, status, pathUsed, sp, log)) {
        log.LogError("Failed to open file.");
        return false;
    }
    const bool ok = uploadFileSftp(quiet, handle, localPath, resume, -2, sp, log);
    if (!ok) log.LogError("Failed to upload file.");
    bool retryTime = false;
    if (!quiet) log.LogDataBool("preserveDate", m_preserveDate);
    if (ok && m_preserveDate && haveTime && !quiet && !setLastModifiedTime(handle, true, localTime, sp, log)) {
        log.LogInfo(
            "Failed to preserve the last-mod date/time for the uploaded file.  Will retry after closing "
            "the handle.");
        retryTime = true;
    }
    if (closeHandle(quiet, handle, sp, log) && retryTime) {
        log.LogInfo("Retrying to set the last-mod date/time..");
        if (!setLastModifiedTime(pathUsed, false, localTime, sp, log))
            log.LogError("Unable to preserve the last-mod date/time for the uploaded file.");
    }
    clearAttrCache();
    return ok;
}

bool ClsSFtp::uploadByNameCall(const char* method, XString& remotePath, XString& localPath, bool resume,
                               ProgressEvent* progress) {
    CritSecExitor cs(this);
    m_xferByteCount = 0;
    enterContext(method);
    bool ok = checkSession(m_log);
    if (ok) {
        SFtpCallParams cp(*this, progress);
        bool localOpenFailed = false;
        ok = uploadFileByName(remotePath, localPath, false, resume, localOpenFailed, cp.sp, m_log);
    }
    leaveContext(ok);
    return ok;
}

bool ClsSFtp::UploadFileByName(XString& remotePath, XString& localPath, ProgressEvent* progress) {
    return uploadByNameCall("UploadFileByName", remotePath, localPath, false, progress);
}

bool ClsSFtp::ResumeUploadFileByName(XString& remotePath, XString& localPath, ProgressEvent* progress) {
    return uploadByNameCall("ResumeUploadFileByName", remotePath, localPath, true, progress);
}
