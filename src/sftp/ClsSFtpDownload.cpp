// Downloads: a remote file's bytes through up to twelve reads in flight,
// written to the output in file order, and the download of a remote file
// by name into a local file, also resumed.
#include "core/LogBase.h"
#include "core/LumvekCritSec.h"
#include "net/SocketParams.h"
#include "platform/DirAutoCreate.h"
#include "platform/FileSys.h"
#include "platform/OutputFile.h"
#include "platform/ProgressMonitor.h"
#include "platform/Psdk.h"
#include "sftp/ClsSFtp.h"
#include "sftp/SFtpCallParams.h"
#include "sftp/SFtpFileAttr.h"
#include "sftp/SFtpReadPipeline.h"
#include "sftp/SFtpWire.h"
#include "ssh/SshTransport.h"
#include "ssh/SshWire.h"

namespace {

constexpr uint32_t kDefaultReadSize = 16371;
constexpr unsigned kDefaultSlots = 12;

// Reads that some servers only serve in smaller sizes, fewer at a time,
// or only up to their end of file.
struct ReadProfile {
    uint32_t readSize = kDefaultReadSize;
    unsigned slots = kDefaultSlots;
    bool toEnd = false;
};

ReadProfile readProfile(bool coz, const StringBuffer& ident, bool treadLightly) {
    ReadProfile p;
    const bool wsFtp = ident.beginsWith("SSH-2.0-WS_FTP-SSH_8") || ident.beginsWith("SSH-2.0-WS_FTP-SSH_7");
    const bool globalScape = ident.beginsWith("SSH-2.0-1.8") && ident.containsSubstring("GlobalSCAPE");
    if (coz)
        p.readSize = 32755;
    else if (globalScape || wsFtp || ident.beginsWith("SSH-2.0-OpenSSH_5."))
        p.readSize = 7279;
    const bool clever = ident.beginsWith("SSH-2.0-Clever_Internet");
    const bool plain = ident.equals("SSH-2.0-Server") || treadLightly;
    if (coz || wsFtp || globalScape || clever || plain) p.slots = 3;
    p.toEnd = globalScape || clever || plain;
    return p;
}

}  // namespace

void ClsSFtp::put_UploadChunkSize(int n) {
    CritSecExitor cs(this);
    if (n > 0 && n < 1000000) m_uploadChunkSize = unsigned(n);
}

bool ClsSFtp::sendFxpRead(const DataBuffer& handle, int64_t offset, uint32_t length, uint32_t& requestId,
                          SocketParams& sp, LogBase& log) {
    LogContextExitor ctx(log, "sendFxpRead", log.m_verboseLogging);
    DataBuffer body;
    SshMessage::pack_db(handle, body);
    SshMessage::pack_int64(offset, body);
    SshMessage::pack_uint32(length, body);
    if (sendFxpPacket(true, sftp::kRead, body, requestId, sp, log)) return true;
    log.LogError("Failed to send SSH_FXP_READ request.");
    return false;
}

bool ClsSFtp::sftpDownloadLoop(bool quiet, XString& handle, int64_t offset, int64_t count, bool readUntilEnd,
                               bool allowReadToEnd, _lvOutput& out, SocketParams& sp, LogBase& log, int64_t& written) {
    written = 0;
    if (!quiet && m_transport) {
        log.LogDataLong("soRcvBuf", m_tcp.get_SoRcvBuf());
        log.LogDataLong("soSndBuf", m_tcp.get_SoSndBuf());
    }
    XString ident;
    get_ServerIdentifier(ident);
    if (allowReadToEnd &&
        (m_isCoZ || ident.containsSubstringNoCaseUtf8("SSH-2.0-SSHD") ||
         ident.containsSubstringNoCaseUtf8("SSHD-CORE-1") || ident.containsSubstringNoCaseUtf8("Cleo VLProxy") ||
         ident.containsSubstringNoCaseUtf8("Clever_Internet_Suite") ||
         ident.containsSubstringUtf8("SSH-2.0-1.82_sshlib GlobalSCAPE")))
        readUntilEnd = true;
    return newDownloadLoop(quiet, handle, offset, count, readUntilEnd, allowReadToEnd, out, sp, log, written);
}

bool ClsSFtp::writeDownloaded(const unsigned char* data, uint32_t n, _lvOutput& out, SocketParams& sp, LogBase& log,
                              int64_t& written) {
    if (!out.writeUBytes(data, n, sp, log)) {
        log.LogDataUint32("szFxpMsgDataRemaining", n);
        log.LogError("The entire FXP_DATA message was not emitted to the output.");
        return false;
    }
    written += n;
    m_xferByteCount += n;
    return true;
}

bool ClsSFtp::newDownloadLoop(bool quiet, XString& handle, int64_t offset, int64_t count, bool readUntilEnd,
                              bool allowReadToEnd, _lvOutput& out, SocketParams& sp, LogBase& log, int64_t& written) {
    LogContextExitor ctx(log, "newDownloadLoop");
    written = 0;
    m_downloadMetEof = false;
    if (!m_transport) return false;
    if (log.m_verboseLogging && !quiet) {
        log.LogDataInt64("offset64", offset);
        log.LogDataInt64("numBytesToDownload", count);
    }
    if (count <= 0 && !readUntilEnd) {
        logSuccessFailure(true);
        return true;
    }
    DataBuffer rawHandle;
    if (!sftp::handleBytes(handle.getUtf8(), rawHandle, log)) return false;
    const ReadProfile prof = readProfile(m_isCoZ, m_transport->serverVersion(),
                                         m_log.m_uncommonOptions.containsSubstringNoCase("TreadLightly"));
    if (prof.toEnd && allowReadToEnd) readUntilEnd = true;
    if (log.m_verboseLogging && !quiet) log.LogDataBool("readUntilEnd", readUntilEnd);

    SFtpReadPipeline pipe(offset, count, readUntilEnd, prof.readSize, prof.slots);
    DataBuffer packet;
    for (;;) {
        SFtpReadPipeline::Read r;
        while (pipe.nextRead(r)) {
            if (!sendFxpRead(rawHandle, r.offset, r.length, r.id, sp, log)) {
                log.LogError("Failed to send FXP_READ..");
                return false;
            }
            pipe.sent(r);
        }
        if (pipe.done()) break;
        if (sp.spAbortCheck(log)) return false;
        unsigned char type = 0;
        uint32_t id = 0;
        bool disconnected = false, eof = false, closed = false;
        if (!readPacket2a(packet, type, disconnected, eof, closed, id, sp, log)) return false;
        if (type == sftp::kStatus) {
            uint32_t code = 0;
            StringBuffer message;
            if (!sftp::parseStatus(packet, code, message)) {
                log.LogError("Malformed FXP_STATUS reply.");
                return false;
            }
            setLastStatusProps(packet);
            if (code > sftp::kFxEof) logStatusResponse2("SSH_FXP_READ", packet, log);
            if (!pipe.onStatus(id, code, log)) {
                discardReplies(pipe.numOutstanding(), sp, log);
                return false;
            }
            continue;
        }
        if (type != sftp::kData) {
            log.LogData("fxpMsgType", sftp::fxpMsgName(type));
            log.LogError("Unexpected FXP message.");
            return false;
        }
        uint32_t idx = 9, n = 0;
        if (!SshMessage::parseUint32(packet, idx, n) || n > sftp::kMaxPacket ||
            (packet.getSize() != 13 + uint64_t(n) && packet.getSize() != 14 + uint64_t(n))) {
            log.LogDataUint32("fxpPacketSize", packet.getSize());
            log.LogError("Inconsistent FX_DATA message");
            return false;
        }
        const unsigned char* data = packet.getData2() + 13;
        const bool eofFlag = packet.getSize() == 14 + uint64_t(n) && data[n] != 0;
        const SFtpReadPipeline::DataResult res = pipe.onData(id, data, n, eofFlag, log);
        if (res == SFtpReadPipeline::kFailed) {
            discardReplies(pipe.numOutstanding(), sp, log);
            return false;
        }
        if (res == SFtpReadPipeline::kWriteNow && !writeDownloaded(data, n, out, sp, log, written)) return false;
        for (const DataBuffer* next = pipe.ready(); next; next = pipe.ready()) {
            if (!writeDownloaded(next->getData2(), next->getSize(), out, sp, log, written)) return false;
            pipe.releaseReady();
        }
    }
    m_downloadMetEof = pipe.endOfFile();
    if (!pipe.complete(log)) return false;
    if (!quiet) log.LogDataInt64("numBytesReceived", written);
    return true;
}

namespace {

// The times a download copies to the local file, in Unix seconds.
struct RemoteTimes {
    bool hasModify = false, hasAccess = false;
    int64_t modify = 0, access = 0;
};

RemoteTimes remoteTimes(const SFtpFileAttr& a, uint32_t version) {
    RemoteTimes t;
    if (version < 4) {
        if (a.m_validFlags & sftpattr::kAcModTime) {
            t.hasModify = t.hasAccess = true;
            t.modify = a.m_mtime32;
            t.access = a.m_atime32;
        }
        return t;
    }
    t.hasModify = (a.m_validFlags & sftpattr::kModifyTime) != 0;
    t.hasAccess = (a.m_validFlags & sftpattr::kAccessTime) != 0;
    t.modify = a.get_mtime();
    t.access = a.get_atime();
    return t;
}

// Closes the local file however the download ends.
struct LocalFile {
    OutputFile* f = nullptr;
    ~LocalFile() { delete f; }
    void close() {
        delete f;
        f = nullptr;
    }
};

}  // namespace

bool ClsSFtp::applyRemoteTimes(bool quiet, XString& localPath, const SFtpFileAttr& attr, LogBase& log) {
    const RemoteTimes t = remoteTimes(attr, m_protocolVersion);
    if (log.m_verboseLogging) {
        log.LogDataBool("hasLastModifiedDate", t.hasModify);
        log.LogDataBool("hasLastAccessDate", t.hasAccess);
    }
    if (!t.hasModify && !t.hasAccess) return true;
    // Linux keeps no settable creation time; access and modification
    // times are set, each standing in for the other when missing.
    if (!quiet) log.LogInfo("Setting file times...");
    const int64_t modify = t.hasModify ? t.modify : t.access;
    const int64_t access = t.hasAccess ? t.access : t.modify;
    if (Psdk::lv_utimes(localPath.getUtf8(), access, modify) == 0) return true;
    log.LogLastErrorOS();
    log.LogError("Failed to set the local file's times.");
    return false;
}

bool ClsSFtp::downloadFileByName(bool quiet, XString& remotePath, XString& localPath, bool resume, SocketParams& sp,
                                 LogBase& log) {
    LogContextExitor ctx(log, "downloadFileByName");
    const StringBuffer& opts = m_log.m_uncommonOptions;
    if (opts.containsSubstring("NoMsgPeek")) m_log.m_noPeek = true;
    const StringBuffer& ident = m_transport->serverVersion();
    m_skipAttributes = ident.beginsWith("SSH-2.0-WS_FTP-SSH_8") || ident.beginsWith("SSH-2.0-WS_FTP-SSH_7") ||
                       ident.beginsWith("SSH-2.0-APACHE-SSHD-2.7") || opts.containsSubstring("NoFetchFileAttributes");
    if (!quiet) {
        log.LogDataBool("PreserveDate", m_preserveDate);
        log.LogDataX("fromFilePath", remotePath);
        log.LogDataX("toFilePath", localPath);
    }
    XString handle, pathUsed;
    uint32_t openStatus = 0;
    {
        LogContextExitor open(log, "OpenRemoteFile");
        if (!openRemoteSFtpFile(quiet, remotePath, "readOnly", "openExisting", handle, nullptr, openStatus, pathUsed,
                                sp, log))
            return false;
    }
    // The attribute cache stays out of this: the size must be today's.
    FetchedAttr f;
    if (!m_isCoZ && !m_skipAttributes) {
        LogContextExitor fetch(log, "fetchRemoteFileAttributes1");
        const bool cache = m_enableCache;
        m_enableCache = false;
        f.attr = fetchAttributes(quiet, pathUsed, true, false, !m_preserveDate, f.owned, sp, log);
        m_enableCache = cache;
        if (!f.attr && !quiet) log.LogInfo("Remote file size is unknown because attributes could not be retrieved.");
    } else if (!quiet) {
        log.LogInfo("Choosing not to fetch file attributes.  Will download until the EOF is received.");
    }
    bool sizeKnown = false;
    int64_t remoteSize = 0;
    if (f.attr && f.attr->m_hasSize && f.attr->m_size > 0) {
        if (f.attr->m_type == sftpattr::kRegular) {
            sizeKnown = true;
            remoteSize = int64_t(f.attr->m_size);
            if (!quiet) log.LogDataInt64("remoteFileSize", remoteSize);
        } else if (log.m_verboseLogging) {
            log.LogInfo("The SFTP server responded with invalid file information.");
        }
    } else if (!quiet) {
        log.LogInfo("SFTP server did not provide remote file size.");
    }
    if (!quiet) log.LogDataBool("resumeFlag", resume);

    LocalFile local;
    int64_t start = 0;
    if (resume) {
        bool unableToCheck = false;
        if (FileSys::fileExistsX(localPath, unableToCheck, nullptr)) {
            local.f = OutputFile::openForAppendUtf8(localPath.getUtf8(), log);
            if (!local.f) {
                closeHandle(quiet, handle, sp, log);
                return false;
            }
            start = local.f->fileSizeViaHandle64(&log);
            if (start < 0) {
                // Starting again at 0 would write over the part already here.
                log.LogError("Failed to get local file size for resuming download.");
                closeHandle(quiet, handle, sp, log);
                return false;
            }
            if (!quiet) log.LogDataInt64("startingLocalFileSize", start);
            if (sizeKnown && start >= remoteSize) {
                log.LogInfo("Local file size is already equal or greater than remote file size");
                closeHandle(quiet, handle, sp, log);
                return true;
            }
        }
    }
    if (!local.f) {
        local.f = OutputFile::createFileUtf8(localPath.getUtf8(), log);
        if (!local.f && quiet && !m_syncCreateAllLocalDirs) {
            StringBuffer dir;
            if (DirAutoCreate::ensureFileUtf8(localPath.getUtf8(), dir, log))
                local.f = OutputFile::createFileUtf8(localPath.getUtf8(), log);
        }
        if (!local.f) {
            log.LogError("Failed to create output file on local filesystem.");
            closeHandle(quiet, handle, sp, log);
            return false;
        }
    }
    int64_t count = 0;
    bool toEnd = true;
    if (sizeKnown && !opts.containsSubstringNoCase("IgnoreRemoteFileSize")) {
        count = remoteSize - start;
        toEnd = false;
        if (!quiet) log.LogDataInt64("numBytesToDownload", count);
    } else {
        sizeKnown = false;
        if (!quiet) log.LogInfo("Reading until end of file..");
    }
    ProgressMonitor* pm = sp.m_progressMonitor;
    if (!quiet && pm) pm->progressReset(toEnd ? 0 : count, log);
    int64_t written = 0;
    bool ok = sftpDownloadLoop(quiet, handle, start, count, toEnd, true, *local.f, sp, log, written);
    const bool validate = opts.containsSubstring("ValidateExpectedSFtpSize");
    if (ok && sizeKnown && validate && written != count) {
        log.LogDataInt64("numBytesExpected", count);
        log.LogDataInt64("numBytesSentToOutput", written);
        log.LogError("Num bytes sent to output was not equal to the expected number.");
        ok = false;
    }
    if (m_transport && m_transport->isConnected(log)) closeHandle(quiet, handle, sp, log);
    if (!quiet) log.LogInfo("Closing local output file...");
    local.close();
    if (ok && f.attr && m_preserveDate) ok = applyRemoteTimes(quiet, localPath, *f.attr, log);
    if (ok && sizeKnown && validate) {
        bool sizeOk = false;
        const int64_t now = FileSys::fileSizeX_64(localPath, &log, sizeOk);
        if (!quiet) {
            log.LogDataInt64("localFileSizeAfterDownload", now);
            log.LogDataInt64("expectedFileSizeAfterDownload", remoteSize);
        }
        if (!sizeOk || now != remoteSize) {
            log.LogError("Local file size not equal to the expected size!");
            ok = false;
        }
    }
    if (ok && pm) pm->consumeRemaining(log);
    return ok;
}

bool ClsSFtp::downloadByNameCall(const char* method, XString& remotePath, XString& localPath, bool resume,
                                 ProgressEvent* progress) {
    CritSecExitor cs(this);
    m_xferByteCount = 0;
    enterContext(method);
    bool ok = checkSession(m_log);
    if (ok) {
        SFtpCallParams cp(*this, progress);
        if (!resume) {
            m_log.LogDataLong("IdleTimeoutMs", int(m_idleTimeoutMs));
            if (m_isCoZ) m_log.LogInfo("The server is an IBM mainframe...");
        }
        ok = downloadFileByName(false, remotePath, localPath, resume, cp.sp, m_log);
    }
    leaveContext(ok);
    return ok;
}

bool ClsSFtp::DownloadFileByName(XString& remotePath, XString& localPath, ProgressEvent* progress) {
    return downloadByNameCall("DownloadFileByName", remotePath, localPath, false, progress);
}

bool ClsSFtp::ResumeDownloadFileByName(XString& remotePath, XString& localPath, ProgressEvent* progress) {
    return downloadByNameCall("ResumeDownloadFileByName", remotePath, localPath, true, progress);
}
