// Downloads with RETR into a sink, a memory buffer or a local file: resume,
// the announced size, TLS and MODE Z on the data connection, and the checks
// that tell a whole transfer from a cut one.
#include <cstring>

#include <string>

#include "compress/LumvekDeflate.h"
#include "core/LogBase.h"
#include "ftp/FtpDataReply.h"
#include "ftp/FtpSettingScope.h"
#include "ftp/_lvFtp2.h"
#include "net/SocketParams.h"
#include "platform/DirAutoCreate.h"
#include "platform/FileSys.h"
#include "platform/LumvekFileTime.h"
#include "platform/LumvekSysTime.h"
#include "platform/OutputFile.h"
#include "platform/OutputPipeCrlf.h"
#include "platform/ProgressMonitor.h"
#include "platform/Psdk.h"
#include "tls/_clsTls.h"

namespace {

// Passes bytes on to the real sink, counting them for the progress getters
// and refusing to pass a size limit (0: none), so that neither a lying
// server nor a compressed stream can fill memory or disk without end.
class DownloadSink : public _lvOutput {
public:
    DownloadSink(_lvOutput& next, uint64_t cap, std::atomic<int64_t>& counter)
        : m_next(next), m_cap(cap), m_counter(counter) {}
    bool _writeBytes(const char* data, unsigned n, _lvIoParams& p, LogBase& log) override {
        if (m_cap && m_written + n > m_cap) {
            m_overCap = true;
            return false;
        }
        if (!m_next.writeBytes(data, n, p, log)) return false;
        m_written += n;
        m_counter.store(int64_t(m_written));
        return true;
    }
    bool overCap() const { return m_overCap; }
    // Logged by the caller: the writes run with logging suppressed.
    void logOverCap(LogBase& log) const {
        log.LogError("The download is larger than allowed; it was stopped.");
        log.LogDataInt64("maxBytes", int64_t(m_cap));
    }

private:
    _lvOutput& m_next;
    uint64_t m_cap;
    std::atomic<int64_t>& m_counter;
    uint64_t m_written = 0;
    bool m_overCap = false;
};

bool greetingIgnoresSizes(const StringBuffer& greeting, const StringBuffer& syst) {
    return greeting.containsSubstringNoCase("One Communications FTP Server") ||
           greeting.containsSubstringNoCase("EdiBasic FTP Server") ||
           greeting.containsSubstringNoCase("Oracle Internet") || greeting.containsSubstringNoCase(" EC/FTP server") ||
           syst.containsSubstring("UNIX TCPware");
}

// The listing format number of OpenVMS servers, whose counts are in blocks.
constexpr int kOpenVmsFormat = 3;

}  // namespace

bool _lvFtp2::restart(const char* offset, LogBase& log, SocketParams& sp) {
    if (!offset) {
        log.LogError("Restart size is NULL");
        return false;
    }
    StringBuffer v(offset);
    v.trim2();
    if (!v.getSize()) {
        log.LogError("Restart size is zero-length");
        return false;
    }
    LogContextExitor ctx(log, "restart");
    int code = 0;
    StringBuffer reply;
    return simpleCommandUtf8("REST", v.getString(), false, 300, 399, code, reply, sp, log);
}

void _lvFtp2::initDownloadProgress(bool wantProgress, bool isRestart, int64_t announced, int64_t& remaining,
                                   SocketParams& sp, LogBase& log) {
    remaining = announced;
    const int64_t offset = m_nextDownloadStartLoc ? m_nextDownloadStartLoc : m_downloadRestartPos;
    // ProFTPD announces the bytes still to come; the others the whole file.
    if (isRestart && offset && !m_serverIsProFtpd) {
        remaining = announced > offset ? announced - offset : 0;
        if (log.m_verboseLogging) log.LogDataInt64("adjustedExpectedNumDownloadBytes", remaining);
    }
    if (wantProgress && sp.m_progressMonitor) {
        sp.m_progressMonitor->progressReset(announced, log);
        if (isRestart && offset) sp.m_progressMonitor->consumeProgressNoAbort(offset, log);
    }
}

bool _lvFtp2::parseIntermediateRetrReply(const char* reply, bool isRestart, bool wantProgress, SocketParams& sp,
                                         LogBase& log, bool& isEmptyFile, int64_t& expectedSize, bool& noSizeCheck) {
    LogContextExitor ctx(log, "parseIntermediateRetrReply", log.m_verboseLogging);
    isEmptyFile = false;
    expectedSize = 0;
    noSizeCheck = m_ignoreReplyByteCount || m_modeZ;
    if (log.m_verboseLogging) log.LogData("RETR_reply", reply);
    FtpDataReply::RetrSize r;
    if (greetingIgnoresSizes(m_greeting, m_systReply)) {
        if (log.m_verboseLogging) log.LogInfo("Ignoring size information from this particular server.");
        noSizeCheck = true;
    } else if (!noSizeCheck) {
        r = FtpDataReply::parseRetrSize(reply);
        noSizeCheck = r.noSizeCheck;
    }
    bool known = false;
    if (r.found) {
        if (r.size == 0) {
            isEmptyFile = true;
        } else {
            initDownloadProgress(wantProgress, isRestart, r.size, expectedSize, sp, log);
        }
        if (m_listingFormat == kOpenVmsFormat || (!noSizeCheck && strstr(reply, "IMAGE retrieve of")))
            noSizeCheck = true;
        known = true;
    }
    const bool zeroIsWrong =
        r.found && r.size == 0 &&
        ((m_progressMonSize64 && m_systReply.containsSubstring("UNKNOWN")) ||
         m_greeting.containsSubstring("IDC FTP Gateway") || m_systReply.containsSubstring("UNIX Cway"));
    if (zeroIsWrong) {
        if (log.m_verboseLogging) log.LogInfo("Ignoring \"0 bytes\" in intermediate reply.");
        isEmptyFile = false;
        known = false;
    }
    if (!known && wantProgress && sp.m_progressMonitor && m_progressMonSize64) {
        initDownloadProgress(true, isRestart, m_progressMonSize64, expectedSize, sp, log);
        known = true;
    }
    if (!known && m_expectedDownloadSize >= 0) {
        isEmptyFile = m_expectedDownloadSize == 0;
        if (log.m_verboseLogging) log.LogDataInt64("expectedSize64_6", m_expectedDownloadSize);
        initDownloadProgress(wantProgress, isRestart, m_expectedDownloadSize, expectedSize, sp, log);
        known = true;
    }
    if (log.m_verboseLogging) {
        if (isEmptyFile) log.LogInfo("This file is known to be 0 bytes in length.");
        if (!known) log.LogInfo("The remote file size is not known.");
    }
    return known;
}

// Receives until the server closes the data connection (or a failure);
// rsp's flags tell how it ended. With keep-alives on, a NOOP goes out on the
// control connection at least once a minute.
bool _lvFtp2::receiveData(Socket2& data, _lvOutput& sink, int64_t expected, uint64_t cap, PerformanceMon* meter,
                          SocketParams& rsp, int& noopsSent, LogBase& log) {
    DownloadSink counted(sink, cap, m_asyncBytesReceived64);
    m_asyncBytesReceived64.store(0);
    LogNull silent;
    LogBase& rlog = log.m_verboseLogging ? log : static_cast<LogBase&>(silent);
    const uint32_t t0 = Psdk::getTickCount();
    bool writeFailed = false;
    unsigned rate = 0;
    uint64_t total = 0;
    if (meter) {
        meter->m_direction = PerformanceMon::kReceiving;
        meter->resetPerformanceMon(log);
        meter->beginPerformanceChunk(log);
    }
    if (m_modeZ) {
        // The inflater reads the connection to the end of the zlib stream;
        // the expected size, when known, bounds what it may produce.
        uint64_t zcap = cap;
        if (expected > 0 && (!zcap || uint64_t(expected) < zcap)) zcap = uint64_t(expected);
        DownloadSink capped(sink, zcap, m_asyncBytesReceived64);
        const bool ok =
            LumvekDeflate::inflateFromSource(true, data, capped, false, rsp, unsigned(m_idleTimeoutMs), log);
        m_downloadTransferRate.store(0);
        if (capped.overCap()) {
            capped.logOverCap(log);
            return false;
        }
        if (ok) {
            rsp.m_connClosed = true;
        } else if (!rsp.hasAnyError()) {
            log.LogError("The compressed data stream is damaged or incomplete.");
            rsp.m_fatalError = true;
        }
        return true;
    }
    if (!m_largeFileMeasures) {
        data.receiveToOutput(counted, 65536, unsigned(m_receiveTimeoutMs), meter, rsp, writeFailed, rate, total, rlog);
    } else {
        uint32_t lastNoop = t0;
        for (;;) {
            data.receiveToOutput_N(counted, 65536, 4194304, unsigned(m_receiveTimeoutMs), meter, rsp, writeFailed, rate,
                                   total, rlog);
            if (writeFailed || rsp.hasAnyError() || rsp.m_tlsCloseNotify) break;
            const uint32_t now = Psdk::getTickCount();
            if (now - lastNoop > 59999) {
                unsigned sent = 0;
                StringBuffer noop("NOOP\r\n");
                if (!m_controlSocket || !m_controlSocket->s2_SendString(noop, unsigned(m_sendBufferSize),
                                                                        unsigned(m_idleTimeoutMs), sent, log, rsp))
                    break;
                ++noopsSent;
                lastNoop = now;
            }
        }
    }
    const uint32_t ms = Psdk::getTickCount() - t0;
    m_downloadTransferRate.store(ms ? uint32_t(double(total) * 1000.0 / ms) : 0);
    if (counted.overCap()) counted.logOverCap(log);
    return !writeFailed;
}

bool _lvFtp2::downloadToOutput2(const char* remotePath, _clsTls& tls, bool quiet, SocketParams& sp, bool wantProgress,
                                _lvOutput& sink, LogBase& log, DataBuffer* memory, bool& skipHint, bool& addrInUse) {
    LogContextExitor ctx(log, "downloadToOutput2", !quiet || log.m_verboseLogging);
    m_lastTransferReply.clear();
    m_lastTransferStatus = 0;
    m_partialTransfer = false;
    skipHint = false;
    addrInUse = false;
    if (!ensureCorrectMode(log, sp)) return false;
    if (!quiet) {
        log.LogDataBool("modeZ", m_modeZ);
        log.LogDataBool("binaryMode", m_binaryMode);
        if (!m_binaryMode) log.LogDataLong("crlfMode", m_crlfMode);
    }
    OutputPipeCrlf lineEnds;
    _lvOutput* out = &sink;
    if (!m_binaryMode && m_crlfMode) {
        lineEnds.m_next = &sink;
        lineEnds.m_lineEndMode = m_crlfMode;
        out = &lineEnds;
    }
    bool useTls = false;
    if (!checkSendPbszProtp(quiet, sp, log, useTls)) return false;
    Socket2Ref data;
    if (!setupDataConnection(quiet, tls, data, skipHint, sp, log)) {
        log.LogError("Failed to setup data connection for download.");
        if (!sp.m_aborted) readRepliesAfterFailedDataConn(quiet, sp, log);
        return false;
    }
    bool isRestart = false;
    if (m_restartNext || m_nextDownloadStartLocSet) {
        const int64_t at = m_restartNext ? m_downloadRestartPos : m_nextDownloadStartLoc;
        m_restartNext = false;
        m_nextDownloadStartLocSet = false;
        log.LogDataInt64("RestartPosition", at);
        StringBuffer v;
        v.appendInt64(at);
        if (!restart(v.getString(), log, sp)) return false;
        isRestart = true;
    }
    StringBuffer path(remotePath ? remotePath : "");
    path.trimTrailingCRLFs();
    if (!path.getSize()) {
        log.LogError("Filename name is empty or NULL");
        return false;
    }
    if (!sendCommandUtf8("RETR", path.getString(), quiet, sp, log)) return false;
    m_nextDownloadStartLocSet = false;
    FtpEarlyReplies early;
    if (!completeDataConnection(quiet, tls, data, early, sp, log)) {
        log.LogError("Failed to complete data connection.");
        if (early.gotIntermediate) {
            m_lastTransferStatus = early.intermediateCode;
            m_lastTransferReply.setString(early.intermediateText);
        }
        return false;
    }
    int judged = 0;
    StringBuffer judgedText;
    if (early.gotFinal) {
        judged = early.finalCode;
        judgedText.setString(early.finalText);
        if (early.gotIntermediate) {
            m_lastTransferStatus = early.intermediateCode;
            m_lastTransferReply.setString(early.intermediateText);
        }
    } else if (early.gotIntermediate) {
        judged = early.intermediateCode;
        judgedText.setString(early.intermediateText);
        m_lastTransferStatus = judged;
        m_lastTransferReply.setString(judgedText);
    } else {
        if (!readCommandResponse(quiet, judged, judgedText, sp, log)) {
            log.LogError("Failed to read RETR intermediate reply");
            return false;
        }
        m_lastTransferStatus = judged;
        m_lastTransferReply.setString(judgedText);
    }
    if (judged > 299) {
        if (judgedText.beginsWith("425") && judgedText.containsSubstringNoCase("Address already in use"))
            addrInUse = true;
        if (data) data->sockCloseNoLogging(true, false, 50, nullptr);
        log.LogError("Failed due to status code.");
        log.LogDataLong("statusCode", judged);
        log.LogDataSb("statusReply", judgedText);
        return false;
    }
    if (early.gotFinal && !early.gotIntermediate) {
        m_lastTransferStatus = 0;
        m_lastTransferReply.clear();
    }
    bool isEmptyFile = false, noSizeCheck = false;
    int64_t expected = 0;
    parseIntermediateRetrReply(m_lastTransferReply.getString(), isRestart, wantProgress, sp, log, isEmptyFile, expected,
                               noSizeCheck);
    if (!m_binaryMode) noSizeCheck = true;  // line endings change the count
    if (data && tls.m_bandwidthThrottleDown) data->setMaxRecvBandwidth(tls.m_bandwidthThrottleDown);
    if (useTls && data && !convertDataConnToSsl(quiet, 2, tls, *data, sp, log)) {
        data->sockCloseNoLogging(true, false, 100, nullptr);
        return false;
    }

    SocketParams rsp(sp.m_progressMonitor);
    int noopsSent = 0;
    uint64_t received = 0;
    bool endedWell = true;
    if (!isEmptyFile && data) {
        LogContextExitor rctx(log, "receiveDataToOutput", !quiet || log.m_verboseLogging);
        const uint32_t t0 = Psdk::getTickCount();
        const uint64_t cap = memory ? m_maxMemoryDownload : 0;
        const bool sinkOk = receiveData(*data, *out, expected, cap, &m_downloadRateMon, rsp, noopsSent, log);
        received = uint64_t(m_asyncBytesReceived64.load());
        if (!quiet) m_downloadRateMon.endPerformanceChunk(rsp.m_progressMonitor, log);
        if (!quiet || log.m_verboseLogging) {
            log.LogDataUint32("downloadRate", m_downloadTransferRate.load());
            log.LogDataInt64("totalNumBytesReceived", int64_t(received));
            log.LogElapsedMs("receiveTimeMs", t0);
        }
        // Only an orderly close ends the data: a reset, a timeout or a
        // refused write leaves the file short, whatever size was announced.
        endedWell = false;
        if (rsp.m_aborted) {
            log.LogError("Data read aborted by application");
        } else if (!sinkOk) {
            log.LogError("Failed to send received data to output.");
        } else if (rsp.m_fatalError) {
            log.LogError("The data connection failed before the server closed it.");
        } else if (rsp.m_timedOut) {
            log.LogError("Timeout while receiving data to output.");
            log.LogDataLong("readTimeoutMs", m_receiveTimeoutMs);
        } else if (!rsp.m_connClosed && !rsp.m_tlsCloseNotify) {
            log.LogError("The data connection ended without the server closing it.");
        } else {
            endedWell = true;
            if (!quiet) log.LogInfo("Data connection closed.");
        }
        if (!endedWell) m_partialTransfer = true;
    }
    const bool aborted = rsp.m_aborted;
    int closeWait = m_idleTimeoutMs;
    if (aborted) closeWait = idleTimeoutUpTo(3000);
    if (rsp.m_timedOut) closeWait = idleTimeoutUpTo(kReplyWaitAfterTimeoutMs);
    if (data)
        data->sockCloseNoLogging(true, true, unsigned(rsp.m_timedOut ? kDataCloseWaitAfterTimeoutMs : closeWait),
                                 nullptr);
    data.reset();

    int finalCode = 0;
    StringBuffer finalText;
    if (early.gotFinal) {
        finalCode = early.finalCode;
        finalText.setString(early.finalText);
    } else {
        FtpSettingScope<int> wait(m_idleTimeoutMs, closeWait);
        if (aborted)
            log.LogInfo(
                "Note: The final response from the FTP server may indicate success, but this download was aborted "
                "and likely did not actually receive the entire file.");
        if (!readCommandResponse(quiet, finalCode, finalText, sp, log)) {
            log.LogError("No final status reply.");
            return false;
        }
    }
    if (!readKeepAliveReplies(noopsSent, closeWait, sp, log)) {
        log.LogError("Filed to get large file measure NOOP reply.");
        return false;
    }
    if (finalCode < 200 || finalCode > 299) {
        log.LogError("Reply status code indicates an error.");
        log.LogDataSb("ftpServerGreeting", m_greeting);
        log.LogError("Failed.");
        m_partialTransfer = m_partialTransfer || !endedWell;
        return false;
    }
    if (!endedWell) {
        log.LogError(aborted ? "Returning false because application aborted the download."
                             : "Returning false because the data did not arrive complete.");
        return false;
    }
    if (!noSizeCheck && expected > 0 && m_listingFormat != kOpenVmsFormat && !isEmptyFile &&
        received != uint64_t(expected)) {
        log.LogError(received < uint64_t(expected) ? "Downloaded byte count less than expected byte count."
                                                   : "Downloaded byte count more than expected byte count.");
        log.LogDataInt64("downloadedByteCount", int64_t(received));
        log.LogDataInt64("expectedByteCount", expected);
        m_partialTransfer = received < uint64_t(expected);
        return false;
    }
    return true;
}

bool _lvFtp2::readKeepAliveReplies(int count, int waitMs, SocketParams& sp, LogBase& log) {
    if (count <= 0) return true;
    LogContextExitor ctx(log, "largeFileMeasuresNoopResponse");
    log.LogDataLong("numNoopsSent", count);
    FtpSettingScope<int> wait(m_idleTimeoutMs, waitMs);
    for (int i = 0; i < count; ++i) {
        int code = 0;
        StringBuffer reply;
        if (!readCommandResponse(true, code, reply, sp, log)) return false;
    }
    return true;
}

bool _lvFtp2::downloadToOutput(const char* remotePath, _clsTls& tls, bool wantProgress, _lvOutput& sink,
                               int64_t restartOffset, DataBuffer* memory, SocketParams& sp, LogBase& log) {
    LogContextExitor ctx(log, "downloadToOutput");
    if (!m_controlSocket) {
        logNotConnected(log);
        return false;
    }
    m_lastTransferReply.clear();
    m_lastTransferStatus = 0;
    if (m_restartNext) {
        if (restartOffset) {
            m_downloadRestartPos = restartOffset;
        } else {
            m_restartNext = false;
            m_downloadRestartPos = 0;
        }
    }
    bool skipHint = false, addrInUse = false;
    if (downloadToOutput2(remotePath, tls, false, sp, wantProgress, sink, log, memory, skipHint, addrInUse))
        return true;
    if (!addrInUse) return false;
    Psdk::sleepMs(50);
    log.LogInfo("Retrying one time because problem may be temporary.");
    return downloadToOutput2(remotePath, tls, false, sp, wantProgress, sink, log, memory, skipHint, addrInUse);
}

bool _lvFtp2::downloadToFile(const char* remotePath, _clsTls& tls, bool quiet, bool createDirs, bool openShared,
                             SocketParams& sp, bool wantProgress, const char* localPath, LogBase& log,
                             int64_t& bytesWritten, bool& skipHint, bool deleteOnFailure) {
    LogContextExitor ctx(log, "downloadToFile");
    (void)openShared;  // files are always opened shared here
    bytesWritten = 0;
    skipHint = false;
    m_lastTransferReply.clear();
    m_lastTransferStatus = 0;
    if (!m_controlSocket) {
        logNotConnected(log);
        return false;
    }
    const bool talk = !quiet || log.m_verboseLogging;
    if (talk) log.LogData("localFilePath", localPath);
    const bool exists = FileSys::fileExistsUtf8(localPath, nullptr, nullptr);
    if (!exists) {
        m_restartNext = false;
        m_downloadRestartPos = 0;
    } else if (m_restartNext) {
        log.LogInfo("Resuming transfer to local file");
        bool ok = false;
        m_downloadRestartPos = FileSys::fileSizeUtf8_64(localPath, &log, ok);
        if (!ok) {
            log.LogError("Failed to get files size for restart position.");
            m_downloadRestartPos = 0;
            m_restartNext = false;
        } else {
            log.LogDataInt64("RestartSize32", m_downloadRestartPos);
        }
    } else if (talk) {
        log.LogInfo("Replacing existing local file");
    }
    if (createDirs) {
        StringBuffer dir;
        if (!DirAutoCreate::ensureFileUtf8(localPath, dir, log)) return false;
    }
    // An existing file is replaced only by a whole download: the bytes go
    // to a sibling file, renamed over it on success, so a refused or broken
    // transfer leaves the old file as it was.
    std::string part;
    if (exists && !m_restartNext) {
        for (int i = 0; part.empty() || FileSys::fileExistsUtf8(part.c_str(), nullptr, nullptr); ++i)
            part = std::string(localPath) + ".lvpart" + (i ? "-" + std::to_string(i) : "");
    }
    OutputFile* opened = nullptr;
    if (m_restartNext) {
        log.LogInfo("Opening local file for append...");
        opened = OutputFile::openForAppendUtf8(localPath, log);
    } else {
        opened = OutputFile::createFileUtf8(part.empty() ? localPath : part.c_str(), log);
    }
    if (!opened) {
        log.LogError("Failed to open the local file.");
        return false;
    }
    OutputOwner file(opened);
    bool ok = false;
    for (int attempt = 1; attempt <= 6; ++attempt) {
        const uint32_t t0 = Psdk::getTickCount();
        bool addrInUse = false;
        ok = downloadToOutput2(remotePath, tls, quiet, sp, wantProgress, *opened, log, nullptr, skipHint, addrInUse);
        if (talk) log.LogElapsedMs("downloadToOutput", t0);
        if (ok || !addrInUse || attempt == 6) break;
        bool stop = false;
        for (int i = 0; i < 100 && !stop; ++i) {
            Psdk::sleepMs(50);
            stop = sp.spAbortCheck(log);
        }
        if (stop) break;
        log.LogInfo("Retrying because problem may be temporary.");
    }
    bytesWritten = int64_t(opened->getByteCount64());
    if (!m_hasMdtm && talk) {
        log.LogInfo("MDTM is not supported by this FTP server.");
        log.LogInfo("Cannot maintain the last-modified date/time automatically.");
    }
    if (!ok) {
        opened->closeHandle();
        bool sized = false;
        if (!part.empty())
            FileSys::deleteFileUtf8(part.c_str(), log);
        else if (deleteOnFailure || FileSys::fileSizeUtf8_64(localPath, nullptr, sized) == 0)
            FileSys::deleteFileUtf8(localPath, log);
        return false;
    }
    const StringBuffer& opts = log.m_uncommonOptions;
    if (m_hasMdtm && !quiet && !opts.containsSubstringNoCase("NO_SET_LOCAL_FILE_TIME") &&
        !opts.containsSubstringNoCase("NoPreserveFileTime")) {
        LumvekSysTime t;
        if (getMdtm(remotePath, t, log, sp)) {
            opened->closeHandle();
            LumvekFileTime ft;
            t.toFileTime_gmt(ft);
            if (!opened->setFileTimeUtc(ft, &log)) log.LogError("Unable to set file date/time");
        }
    }
    if (part.empty()) return true;
    opened->closeHandle();
    if (FileSys::moveFileUtf8(part.c_str(), localPath, log)) return true;
    log.LogError("Failed to replace the local file with the downloaded one.");
    FileSys::deleteFileUtf8(part.c_str(), log);
    return false;
}
