// The SCP component's properties, its SSH component, and the single
// transfers: one local file up or down, and one remote file to or from
// memory (bytes, binary data, text in a charset or in an encoding).
#include "sftp/ClsScp.h"

#include <cstring>
#include <memory>

#include "core/LumvekCritSec.h"
#include "net/SocketParams.h"
#include "platform/FileSys.h"
#include "platform/OutputDataBuffer.h"
#include "platform/OutputFile.h"
#include "platform/ProgressMonitor.h"
#include "platform/lvFileDataSource.h"
#include "platform/lvFilePath.h"
#include "platform/lvMemoryDataSource.h"
#include "sftp/SFtpCallParams.h"
#include "ssh/ClsSsh.h"
#include "text/clsEncode.h"
#include "util/ClsBinData.h"

namespace {

const char kNoSsh[] = "No SSH object has been set.  Must call UseSsh first.";

}  // namespace

ClsScp* ClsScp::createNewCls() { return new (std::nothrow) ClsScp(); }

ClsScp::ClsScp() { setClassNumber(kClassNumber); }

ClsScp::~ClsScp() {
    CritSecExitor cs(this);
    if (m_ssh) m_ssh->decRefCount();
    m_ssh = nullptr;
}

// ---- Properties ----

void ClsScp::get_SendEnv(XString& out) {
    CritSecExitor cs(this);
    out.copyFromX(m_sendEnv);
}
void ClsScp::put_SendEnv(XString& in) {
    CritSecExitor cs(this);
    m_sendEnv.copyFromX(in);
}
void ClsScp::get_SyncedFiles(XString& out) {
    CritSecExitor cs(this);
    m_syncedFiles.trim2();
    out.setFromSbUtf8(m_syncedFiles);
}
void ClsScp::put_SyncedFiles(XString& in) {
    CritSecExitor cs(this);
    m_syncedFiles.setString(in.getUtf8());
}
void ClsScp::get_SyncMustMatch(XString& out) {
    CritSecExitor cs(this);
    out.copyFromX(m_syncMustMatch);
}
void ClsScp::put_SyncMustMatch(XString& in) {
    CritSecExitor cs(this);
    m_syncMustMatch.copyFromX(in);
}
void ClsScp::get_SyncMustMatchDir(XString& out) {
    CritSecExitor cs(this);
    out.copyFromX(m_syncMustMatchDir);
}
void ClsScp::put_SyncMustMatchDir(XString& in) {
    CritSecExitor cs(this);
    m_syncMustMatchDir.copyFromX(in);
}
void ClsScp::get_SyncMustNotMatch(XString& out) {
    CritSecExitor cs(this);
    out.copyFromX(m_syncMustNotMatch);
}
void ClsScp::put_SyncMustNotMatch(XString& in) {
    CritSecExitor cs(this);
    m_syncMustNotMatch.copyFromX(in);
}
void ClsScp::get_SyncMustNotMatchDir(XString& out) {
    CritSecExitor cs(this);
    out.copyFromX(m_syncMustNotMatchDir);
}
void ClsScp::put_SyncMustNotMatchDir(XString& in) {
    CritSecExitor cs(this);
    m_syncMustNotMatchDir.copyFromX(in);
}
void ClsScp::get_UnixPermOverride(XString& out) {
    CritSecExitor cs(this);
    out.setFromSbUtf8(m_unixPermOverride);
}

void ClsScp::put_UnixPermOverride(XString& in) {
    CritSecExitor cs(this);
    m_unixPermOverride.setString(in.getUtf8());
    m_unixPermOverride.trim2();
    m_permOverrideOn = false;
    if (m_unixPermOverride.getSize() == 0) return;
    uint32_t value = 0;
    for (const char* p = m_unixPermOverride.getString(); *p; ++p) {
        if (*p == ' ') continue;
        if (*p < '0' || *p > '7') {
            m_unixPermOverride.clear();
            return;
        }
        value = (value << 3 | unsigned(*p - '0')) & 07777777;
    }
    m_permOverride = value;
    m_permOverrideOn = true;
}

// ---- The SSH component ----

bool ClsScp::UseSsh(ClsSsh& ssh) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "UseSsh");
    if (&ssh != m_ssh) {
        ssh.incRefCount();
        if (m_ssh) m_ssh->decRefCount();
        m_ssh = &ssh;
        // The remote program's messages must stay out of the data stream.
        ssh.put_StderrToStdout(false);
    }
    logSuccessFailure(true);
    return true;
}

bool ClsScp::checkSsh(LogBase& log) {
    if (m_ssh) return true;
    log.LogError(kNoSsh);
    return false;
}

// ---- Uploads ----

bool ClsScp::splitUploadPath(XString& remotePath, StringBuffer& target, StringBuffer& name, LogBase& log) {
    if (strpbrk(remotePath.getUtf8(), "\r\n")) {
        log.LogError("A remote path may not hold a line break.");
        return false;
    }
    XString finalPart;
    _lvFilePath::GetFinalFilenamePart(remotePath, finalPart);
    name.setString(finalPart.getUtf8());
    StringBuffer dir(remotePath.getUtf8());
    dir.shorten(name.getSize());
    if (dir.getSize() == 0) dir.setString(".");
    log.LogDataSb("remoteDir", dir);
    log.LogDataSb("remoteFilename", name);
    if (log.m_uncommonOptions.containsSubstringNoCase("FilenameOnly"))
        target.setString(name);
    else
        target.setString(dir);
    return true;
}

bool ClsScp::UploadFile(XString& localPath, XString& remotePath, ProgressEvent* progress) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "UploadFile");
    m_log.LogDataSb("UnixPermOverride", m_unixPermOverride);
    m_log.LogDataBool("useOverride", m_permOverrideOn);
    char octal[16];
    snprintf(octal, sizeof octal, "%o", unsigned(m_permOverride));
    m_log.LogData("overridePerms", octal);
    if (!checkSsh(m_log)) {
        logSuccessFailure(false);
        return false;
    }
    CritSecExitor sshLock(m_ssh);
    m_ssh->logServerInfo(m_log);
    m_log.LogDataX("localFilePath", localPath);
    m_log.LogDataX("remoteFilePath", remotePath);
    if (remotePath.containsSubstringUtf8("\\"))
        m_log.LogError(
            "Warning: Remote directory paths should typically use forward slash characters and not backslashes.");
    StringBuffer target, name;
    ScpFileInfo info;
    _lvFileDataSource source;
    if (!splitUploadPath(remotePath, target, name, m_log) ||
        !openLocalFile(localPath, name.getString(), source, info, m_log)) {
        logSuccessFailure(false);
        return false;
    }
    const bool ok = runUpload(target, source, info, progress, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsScp::runUpload(const StringBuffer& target, _lvDataSource& source, ScpFileInfo& info, ProgressEvent* progress,
                       LogBase& log) {
    SFtpCallParams call(*this, progress);
    call.pmp.progressReset(info.m_size, log);
    source.m_consumeProgress = true;
    const int channel = startExchange("scp -t ", target.getString(), call.sp, log);
    bool ok = channel >= 0 && sendFile(channel, source, info, call.sp, log);
    if (ok) {
        if (log.m_verboseLogging) log.LogInfo("Waiting for the final response...");
        ok = waitForGo(channel, call.sp, log) && endSingleTransfer(channel, true, call.sp, log);
    }
    if (channel >= 0) m_ssh->channelRelease(channel);
    call.pmp.consumeRemaining(log);
    return ok;
}

bool ClsScp::uploadData(XString& remotePath, DataBuffer& bytes, ProgressEvent* progress, LogBase& log) {
    if (!checkSsh(log)) return false;
    CritSecExitor sshLock(m_ssh);
    m_ssh->logServerInfo(log);
    log.LogDataX("remoteFilePath", remotePath);
    log.LogDataUint32("numBytesToUpload", bytes.getSize());
    StringBuffer target, name;
    if (!splitUploadPath(remotePath, target, name, log)) return false;
    ScpFileInfo info;
    info.m_size = bytes.getSize();
    info.m_name.setString(name);
    info.m_permissions = m_permOverrideOn ? m_permOverride & 0777 : 0644;
    info.m_lastModTime.getCurrentGmt();
    info.m_lastAccessTime.getCurrentGmt();
    info.m_timesKnown = true;
    // The source reads the caller's bytes where they are: they stay the
    // caller's.
    _lvMemoryDataSource source;
    source.initializeMemSource(reinterpret_cast<const char*>(bytes.getData2()), bytes.getSize());
    return runUpload(target, source, info, progress, log);
}

bool ClsScp::UploadBinary(XString& remotePath, DataBuffer& bytes, ProgressEvent* progress) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "UploadBinary");
    const bool ok = uploadData(remotePath, bytes, progress, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsScp::UploadBd(XString& remotePath, ClsBinData& bd, ProgressEvent* progress) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "UploadBd");
    CritSecExitor bdLock(&bd);
    const bool ok = uploadData(remotePath, bd.m_data, progress, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsScp::UploadString(XString& remotePath, XString& text, XString& charset, ProgressEvent* progress) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "UploadString");
    DataBuffer bytes;
    const bool ok =
        xstringToDb(charset.getUtf8(), text, bytes, m_log) && uploadData(remotePath, bytes, progress, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsScp::UploadBinaryEncoded(XString& remotePath, XString& encoded, XString& encoding, ProgressEvent* progress) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "UploadBinaryEncoded");
    DataBuffer bytes;
    // Text that does not decode uploads what the decoder produced.
    _clsEncode coder;
    coder.put_EncodingMode(encoding);
    coder.decodeBinary(encoded, bytes, false, m_log);
    const bool ok = uploadData(remotePath, bytes, progress, m_log);
    logSuccessFailure(ok);
    return ok;
}

// ---- Downloads ----

bool ClsScp::downloadData(XString& remotePath, DataBuffer& out, ProgressEvent* progress, LogBase& log) {
    LogContextExitor ctx(log, "downloadData");
    log.LogDataX("remotePath", remotePath);
    if (!checkSsh(log)) return false;
    CritSecExitor sshLock(m_ssh);
    SFtpCallParams call(*this, progress);
    // Received bytes go to a buffer of our own, so a failed download
    // leaves the caller's as it was.
    DataBuffer received;
    OutputDataBuffer sink(&received);
    const int channel = startExchange("scp -pf ", remotePath.getUtf8(), call.sp, log);
    if (channel < 0) return false;
    ScpFileInfo info;
    bool ok =
        receiveFileHeader(channel, info, call.sp, log) && receiveFileBody(channel, sink, true, info, call.sp, log);
    if (!ok) log.LogError("receiveFile returned failure.");
    logStderr(channel, "scp_errors1", log);
    if (ok) {
        ok = sendScpByte(channel, 0, call.sp, log);
        if (ok && !endSingleTransfer(channel, false, call.sp, log)) {
            log.LogError("SCP failed to receive until channel close.");
            ok = false;
        }
    }
    logStderr(channel, "scp_errors2", log);
    m_ssh->channelRelease(channel);
    call.pmp.consumeRemaining(log);
    return ok && out.append(received);
}

bool ClsScp::DownloadBinary(XString& remotePath, ProgressEvent* progress, DataBuffer& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "DownloadBinary");
    out.clear();
    const bool ok = downloadData(remotePath, out, progress, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsScp::DownloadBd(XString& remotePath, ClsBinData& bd, ProgressEvent* progress) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "DownloadBd");
    CritSecExitor bdLock(&bd);
    const bool ok = downloadData(remotePath, bd.m_data, progress, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsScp::DownloadString(XString& remotePath, XString& charset, ProgressEvent* progress, XString& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "DownloadString");
    DataBuffer bytes;
    bool ok = downloadData(remotePath, bytes, progress, m_log);
    if (ok && !dbToXString(charset.getUtf8(), bytes, out, m_log)) {
        m_log.LogError("Failed to convert received bytes from the indicated charset.");
        ok = false;
    }
    logSuccessFailure(ok);
    return ok;
}

bool ClsScp::DownloadBinaryEncoded(XString& remotePath, XString& encoding, ProgressEvent* progress, XString& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "DownloadBinaryEncoded");
    DataBuffer bytes;
    bool ok = downloadData(remotePath, bytes, progress, m_log);
    if (ok) ok = _clsEncode::encodeBinary(encoding, bytes, out, false, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsScp::DownloadFile(XString& remotePath, XString& localPath, ProgressEvent* progress) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "DownloadFile");
    if (!checkSsh(m_log)) {
        logSuccessFailure(false);
        return false;
    }
    CritSecExitor sshLock(m_ssh);
    SFtpCallParams call(*this, progress);
    m_log.LogDataX("remotePath", remotePath);
    m_log.LogDataX("localPath", localPath);
    const int channel = startExchange("scp -pf ", remotePath.getUtf8(), call.sp, m_log);
    ScpFileInfo info;
    // The local file is made only once the server has named the remote
    // one, so a missing remote file leaves an existing local file alone.
    bool ok = channel >= 0 && receiveFileHeader(channel, info, call.sp, m_log);
    std::unique_ptr<OutputFile> file;
    if (ok) {
        file.reset(OutputFile::createFileUtf8(localPath.getUtf8(), m_log));
        ok = file && receiveFileBody(channel, *file, true, info, call.sp, m_log);
    }
    if (channel >= 0) logStderr(channel, "scp_errors1", m_log);
    if (ok) {
        sendScpByte(channel, 0, call.sp, m_log);
        file->closeHandle();
        if (info.m_timesKnown)
            file->setFileTimeUtc_3(info.m_lastModTime, info.m_lastAccessTime, info.m_lastModTime, &m_log);
        LogNull quiet;
        FileSys::setPerm(localPath.getUtf8(), scpLocalMode(info.m_permissions), quiet);
        ok = endSingleTransfer(channel, false, call.sp, m_log);
    }
    if (channel >= 0) {
        logStderr(channel, "scp_errors2", m_log);
        m_ssh->channelRelease(channel);
    }
    call.pmp.consumeRemaining(m_log);
    if (!ok && file) {
        file.reset();
        FileSys::deleteFileX(localPath, m_log);
    }
    logSuccessFailure(ok);
    return ok;
}
