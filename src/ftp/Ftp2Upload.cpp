// Uploads with STOR and APPE from a byte source: resume by the remote size,
// ALLO, TLS and MODE Z on the data connection, keep-alive NOOPs, the final
// reply and the XCRC check.
#include <cstdlib>

#include "core/LogBase.h"
#include "ftp/FtpSettingScope.h"
#include "ftp/FtpReply.h"
#include "ftp/_lvFtp2.h"
#include "net/ConnectFailReason.h"
#include "net/SocketParams.h"
#include "platform/ProgressMonitor.h"
#include "platform/Psdk.h"
#include "platform/lvFileDataSource.h"
#include "platform/lvMemoryDataSource.h"
#include "tls/_clsTls.h"

bool _lvFtp2::allo(bool quiet, LogBase& log, SocketParams& sp) {
    LogContextExitor ctx(log, "allo", !quiet || log.m_verboseLogging);
    StringBuffer arg;
    arg.appendInt64(m_allocateSize);
    m_allocateSize = 0;
    int code = 0;
    StringBuffer reply;
    return simpleCommandUtf8("ALLO", arg.getString(), quiet, 200, 299, code, reply, sp, log);
}

bool _lvFtp2::sendUploadCommand(bool append, const char* remotePath, bool quiet, SocketParams& sp, LogBase& log) {
    LogContextExitor ctx(log, "sendUploadCommand", !quiet || log.m_verboseLogging);
    StringBuffer path(remotePath ? remotePath : "");
    path.trimTrailingCRLFs();
    if (!path.getSize()) {
        log.LogError("Filename name is empty or NULL");
        return false;
    }
    return sendCommandUtf8(append ? "APPE" : "STOR", path.getString(), quiet, sp, log);
}

bool _lvFtp2::setupResumeUpload(const char* remotePath, _lvDataSource* source, int64_t& offset, SocketParams& sp,
                                LogBase& log) {
    LogContextExitor ctx(log, "setupResumeUpload", log.m_verboseLogging);
    m_restartNext = false;
    offset = -1;
    StringBuffer sizeText;
    if (!sizeCmd(remotePath, true, sizeText, log, sp) || !sizeText.getSize()) {
        if (log.m_verboseLogging) log.LogInfo("Unable to get remote file size.  Setting resume position to 0.");
        return true;
    }
    if (!parseFtpDecimal64(sizeText.getString(), offset)) {
        log.LogError("The SIZE reply is not a decimal number.");
        return false;
    }
    if (source) {
        if (offset > 0 && !source->discard64(offset, sp, log)) {
            log.LogError("Failed to discard 1st N bytes.");
            log.LogDataInt64("discardSize", offset);
            return false;
        }
        if (source->endOfStream()) {
            log.LogError("Already at end-of-file");
            return false;
        }
    }
    if (sp.m_progressMonitor && offset > 0) {
        sp.m_progressMonitor->consumeProgressNoAbort(offset, log);
        if (sp.spAbortCheck(log)) {
            log.LogError("Aborted by application");
            return false;
        }
    }
    return true;
}

bool _lvFtp2::_sendOnSock_cb(SocketParams& sp, LogBase& log) {
    if (!m_controlSocket) return false;
    const uint32_t now = Psdk::getTickCount();
    if (now < m_lastKeepAliveTick || now - m_lastKeepAliveTick <= 59999) return true;
    LogContextExitor ctx(log, "_sendOnSock_cb");
    log.LogInfo("Sending NOOP on control channel for LargeFileMeasures...");
    unsigned sent = 0;
    StringBuffer noop("NOOP\r\n");
    if (!m_controlSocket->s2_SendString(noop, unsigned(m_sendBufferSize), unsigned(m_idleTimeoutMs), sent, log, sp))
        return false;
    ++m_pendingKeepAliveReplies;
    m_lastKeepAliveTick = now;
    return true;
}

bool _lvFtp2::sendUploadFileData(bool quiet, Socket2& data, _lvDataSource& source, int64_t size, bool& retryable,
                                 SocketParams& sp, LogBase& log) {
    LogContextExitor ctx(log, "sendUploadFileData", !quiet || log.m_verboseLogging);
    const uint32_t t0 = Psdk::getTickCount();
    m_lastKeepAliveTick = t0;
    m_pendingKeepAliveReplies = 0;
    retryable = false;
    if (!quiet) {
        log.LogDataLong("sendBufferSize", m_sendBufferSize);
        log.LogInfo(m_modeZ ? "Sending compressed..." : "Sending uncompressed...");
    }
    m_asyncBytesSent64.store(0);
    bool ok;
    if (m_modeZ) {
        ok = data.SendZlibOnSocketFromSource(source, unsigned(m_idleTimeoutMs), log, sp);
        m_asyncBytesSent64.store(int64_t(source.getByteCount64()));
    } else {
        unsigned rate = 0, percent = 0;
        uint64_t total = 0;
        DataBuffer last;
        m_uploadRateMon.m_direction = PerformanceMon::kSending;
        m_uploadRateMon.resetPerformanceMon(log);
        m_uploadRateMon.beginPerformanceChunk(log);
        ok = data.SendOnSocketFromSource(source, unsigned(m_sendBufferSize), unsigned(m_idleTimeoutMs), log, sp,
                                         &m_uploadRateMon, false, rate, total, size, percent, &last,
                                         m_largeFileMeasures ? this : nullptr);
        if (!quiet) m_uploadRateMon.endPerformanceChunk(sp.m_progressMonitor, log);
        m_asyncBytesSent64.store(int64_t(total));
        m_uploadTransferRate.store(rate);
        if (!quiet) log.LogDataHexDb("lastBytesSent", last);
    }
    if (!ok) {
        if (sp.m_sockErrClass == 1) {
            log.LogError("Peer reset connection.");
            retryable = true;
        }
        log.LogError("Failed to upload data.");
    }
    if (!quiet || log.m_verboseLogging) log.LogElapsedMs("UploadData", t0);
    return ok;
}

bool _lvFtp2::uploadFromDataSource(bool append, const char* remotePath, _lvDataSource& source, int64_t size,
                                   _clsTls& tls, bool quiet, bool& retryable, int& finalStatus, SocketParams& sp,
                                   LogBase& log) {
    LogContextExitor ctx(log, "uploadFromDataSource", !quiet || log.m_verboseLogging);
    retryable = false;
    finalStatus = 0;
    if (!m_controlSocket) {
        logNotConnected(log);
        return false;
    }
    const bool withCrc = m_autoXcrc && m_hasXcrc;
    if (withCrc) {
        if (!quiet) log.LogInfo("XCRC enabled for this upload.");
        source.m_computeCrc = true;
    }
    if (!quiet) {
        log.LogDataSb("initialGreeting", m_greeting);
        log.LogDataBool("restartNext", m_restartNext);
        log.LogDataBool("modeZ", m_modeZ);
        log.LogDataBool("binaryMode", m_binaryMode);
    }
    if (!ensureCorrectMode(log, sp)) return false;
    int64_t toSend = size;
    if (m_restartNext) {
        int64_t offset = -1;
        // The server cannot hold more than the whole file.
        if (!setupResumeUpload(remotePath, &source, offset, sp, log)) return false;
        if (offset > 0) toSend = size - offset;
        append = true;
    }
    if (m_allocateSize) {
        const uint32_t t0 = Psdk::getTickCount();
        const bool ok = allo(quiet, log, sp);
        if (log.m_verboseLogging && !quiet) log.LogElapsedMs("ALLO", t0);
        if (!ok) {
            log.LogError("ALLO command failed");
            return false;
        }
    }
    bool useTls = false;
    if (!checkSendPbszProtp(quiet, sp, log, useTls)) return false;

    Socket2Ref data;
    FtpEarlyReplies early;
    for (int attempt = 1;; ++attempt) {
        bool skipHint = false;
        if (!setupDataConnection(quiet, tls, data, skipHint, sp, log)) {
            log.LogError("Failed to setup data connection for upload.");
            if (!sp.m_aborted) readRepliesAfterFailedDataConn(quiet, sp, log);
            return false;
        }
        if (!sendUploadCommand(append, remotePath, quiet, sp, log)) {
            log.LogError("Failed to send upload command.");
            return false;
        }
        if (completeDataConnection(quiet, tls, data, early, sp, log)) break;
        if (early.gotFinal) finalStatus = early.intermediateCode ? early.intermediateCode : early.finalCode;
        if (early.quietErrorReply && quiet) {
            Psdk::sleepMs(20);
            if (attempt < 2) continue;
            return false;
        }
        log.LogError("Failed to complete data connection.");
        return false;
    }
    if (!data) return false;

    int judged = 0;
    StringBuffer judgedText;
    if (early.gotFinal) {
        judged = early.finalCode;
    } else if (early.gotIntermediate) {
        judged = early.intermediateCode;
    } else {
        if (!quiet || log.m_verboseLogging) log.LogInfo("Reading intermediate response for upload...");
        if (!readCommandResponse(quiet, judged, judgedText, sp, log)) {
            log.LogError("Failed to read command response.");
            data->sockCloseNoLogging(true, false, 100, nullptr);
            return false;
        }
        if (log.m_verboseLogging) {
            log.LogDataLong("intermediateResponseStatusCode", judged);
            log.LogDataSb("intermediateReply", judgedText);
        }
    }
    if (judged >= 200 && !early.gotFinal) {
        // The server answered without a transfer: success only when there
        // was nothing to send.
        finalStatus = judged;
        data->sockCloseNoLogging(true, false, 100, nullptr);
        if (judged > 299) return false;
        if (toSend > 0) {
            log.LogError("The server answered the upload command without a transfer; no data was sent.");
            log.LogDataLong("statusCode", judged);
            return false;
        }
        return true;
    }
    int closeWait = m_idleTimeoutMs;
    bool sent = false;
    bool aborted = false;
    bool handshakeDropped = false;
    if (useTls && !convertDataConnToSsl(quiet, 1, tls, *data, sp, log)) {
        handshakeDropped = sp.m_connectFailReason == kFailNoServerHello;
        data->sockCloseNoLogging(true, false, 100, nullptr);
        data.reset();
        if (!handshakeDropped) return false;
    }
    if (data) {
        if (tls.m_bandwidthThrottleUp) data->setMaxSendBandwidth(tls.m_bandwidthThrottleUp);
        sent = sendUploadFileData(quiet, *data, source, toSend, retryable, sp, log);
        aborted = sp.m_aborted;
        if (sp.m_progressMonitor && sp.m_progressMonitor->get_Aborted(log)) {
            log.LogError("The FTP upload was aborted in an event callback.");
            sp.m_progressMonitor->clearAbort();
            aborted = true;
        }
        if (aborted) closeWait = idleTimeoutUpTo(3000);
        if (!sent && sp.m_timedOut) closeWait = idleTimeoutUpTo(kReplyWaitAfterTimeoutMs);
        if (sp.m_progressMonitor) sp.m_progressMonitor->progressInfo("PutFile", "Closing data connection.");
        if (!sent && m_keepSessionLog) m_sessionLog.append("Failed to send data, closing data connection.\r\n");
        LogContextExitor cctx(log, "closingDataConnection", !quiet || log.m_verboseLogging);
        int wait = needsShortWaitDataClose(log) ? (closeWait < 5 ? closeWait : 5) : closeWait;
        if (!sent && sp.m_timedOut) wait = kDataCloseWaitAfterTimeoutMs;
        // The close, not a timeout, tells the server the file is complete.
        if (!data->sockClose(false, true, unsigned(wait), log, sp.m_progressMonitor, false) && sent) {
            log.LogError("The server may not have received all of the data.");
        }
        data.reset();
    }
    if (sp.m_progressMonitor) sp.m_progressMonitor->progressInfo("PutFile", "Reading final reply.");
    int finalCode = 0;
    StringBuffer finalText;
    bool gotReply = true;
    if (early.gotFinal) {
        finalCode = early.finalCode;
    } else {
        if (sp.m_progressMonitor) sp.m_progressMonitor->clearAbort();
        const uint32_t t0 = Psdk::getTickCount();
        if (!quiet || log.m_verboseLogging) log.LogInfo("Reading final response...");
        sp.initFlags();
        FtpSettingScope<int> wait(m_idleTimeoutMs, closeWait);
        gotReply = readCommandResponse(quiet, finalCode, finalText, sp, log);
        if (!gotReply && sp.m_timedOut) {
            log.LogError("Closing the control connection...");
            closeControlConnection(false, log, sp);
        }
        if (!quiet || log.m_verboseLogging) log.LogElapsedMs("FinalReply", t0);
    }
    if (gotReply && !readKeepAliveReplies(m_pendingKeepAliveReplies, closeWait, sp, log)) {
        log.LogError("Filed to get large file measure NOOP reply for upload.");
        return false;
    }
    finalStatus = finalCode;
    if (!sent) return false;
    if (!quiet && !m_modeZ) {
        log.LogDataUint32("uploadRate", m_uploadTransferRate.load());
        log.LogDataInt64("cumulativeNumBytesSent", m_asyncBytesSent64.load());
    }
    if (!gotReply || finalCode >= 400 || finalCode < 200) return false;
    if (!withCrc || aborted) return true;
    char localCrc[16];
    snprintf(localCrc, sizeof localCrc, "%08x", source.getFinalCrc());
    log.LogData("localFileCrc", localCrc);
    StringBuffer remoteCrc;
    const uint32_t t0 = Psdk::getTickCount();
    if (!xcrc(remotePath, remoteCrc, log, sp)) {
        log.LogError("XCRC failed");
        return false;
    }
    log.LogElapsedMs("Xcrc", t0);
    if (uint32_t(strtoul(remoteCrc.getString(), nullptr, 16)) != source.getFinalCrc()) {
        log.LogError("Local and remote CRCs do not match.");
        log.LogDataSb("remoteCrc", remoteCrc);
        log.LogData("localCrc", localCrc);
        return false;
    }
    return true;
}

bool _lvFtp2::uploadFromLocalFile(const char* remotePath, const char* localPath, _clsTls& tls, bool quiet,
                                  bool& retryable, int& finalStatus, SocketParams& sp, LogBase& log) {
    LogContextExitor ctx(log, "uploadFromLocalFile", !quiet || log.m_verboseLogging);
    retryable = false;
    finalStatus = 0;
    _lvFileDataSource source;
    if (!source.openDataSourceFileUtf8(localPath, log)) return false;
    const int64_t size = source.getFileSize64(&log);
    if (!quiet) log.LogDataInt64("localFileSize", size);
    if (uploadFromDataSource(false, remotePath, source, size, tls, quiet, retryable, finalStatus, sp, log)) return true;
    log.LogError("Failed.");
    return false;
}

bool _lvFtp2::appendFromLocalFile(const char* remotePath, const char* localPath, _clsTls& tls, bool quiet,
                                  int& finalStatus, SocketParams& sp, LogBase& log) {
    LogContextExitor ctx(log, "appendFromLocalFile", !quiet || log.m_verboseLogging);
    finalStatus = 0;
    _lvFileDataSource source;
    if (!source.openDataSourceFileUtf8(localPath, log)) return false;
    const int64_t size = source.getFileSize64(&log);
    if (!quiet) log.LogDataInt64("localFileSize2", size);
    bool retryable = false;
    return uploadFromDataSource(true, remotePath, source, size, tls, quiet, retryable, finalStatus, sp, log);
}

bool _lvFtp2::uploadFromMemory(const char* remotePath, const DataBuffer& bytes, _clsTls& tls, bool quiet,
                               bool& retryable, int& finalStatus, SocketParams& sp, LogBase& log) {
    LogContextExitor ctx(log, "uploadFromMemory", !quiet || log.m_verboseLogging);
    if (!quiet) log.LogDataUint32("numBytesToUpload", bytes.getSize());
    _lvMemoryDataSource source;
    source.initializeMemSource(reinterpret_cast<const char*>(bytes.getData2()), bytes.getSize());
    return uploadFromDataSource(false, remotePath, source, bytes.getSize(), tls, quiet, retryable, finalStatus, sp,
                                log);
}

bool _lvFtp2::appendFromMemory(const char* remotePath, const DataBuffer& bytes, _clsTls& tls, bool quiet,
                               int& finalStatus, SocketParams& sp, LogBase& log) {
    LogContextExitor ctx(log, "appendFromMemory", !quiet || log.m_verboseLogging);
    _lvMemoryDataSource source;
    source.initializeMemSource(reinterpret_cast<const char*>(bytes.getData2()), bytes.getSize());
    bool retryable = false;
    return uploadFromDataSource(true, remotePath, source, bytes.getSize(), tls, quiet, retryable, finalStatus, sp, log);
}
