// The rcp/SCP exchange on one session channel: the remote command, the
// environment sent before it, the T, C, D and E control lines, the answer
// bytes (0 go on, 1 refuse with a message, 2 stop), file bytes each way,
// skip and abort, and the end of the channel.
#include <cstring>
#include <memory>

#include "core/LumvekCritSec.h"
#include "json/ClsJsonObject.h"
#include "net/SocketParams.h"
#include "platform/FileSys.h"
#include "platform/OutputDataBuffer.h"
#include "platform/OutputFile.h"
#include "platform/ProgressMonitor.h"
#include "platform/lvFileDataSource.h"
#include "sftp/ClsScp.h"
#include "ssh/ClsSsh.h"

namespace {

// Switches the log's verbose flag off for the byte-level steps, so that
// per-packet detail does not fill it.
class QuietSteps {
public:
    explicit QuietSteps(LogBase& log) : m_log(log) { m_log.pushVerboseLogging(false); }
    ~QuietSteps() { m_log.popVerboseLogging(); }
    QuietSteps(const QuietSteps&) = delete;
    QuietSteps& operator=(const QuietSteps&) = delete;

private:
    LogBase& m_log;
};

void appendOctal(StringBuffer& out, uint32_t mode) {
    char digits[8];
    snprintf(digits, sizeof digits, "%04o", unsigned(mode & 0777));
    out.append(digits);
}

}  // namespace

int ClsScp::startExchange(const char* command, const char* remotePath, SocketParams& sp, LogBase& log) {
    StringBuffer quoted;
    if (!scpQuoteRemotePath(remotePath, quoted)) {
        log.LogError("A remote path may not hold a line break.");
        return -1;
    }
    const int channel = m_ssh->openSessionChannel(sp, log);
    if (channel < 0) return -1;
    XString cmd;
    cmd.appendUtf8(command);
    cmd.appendUtf8(quoted.getString());
    if (!setEnvironmentVars(channel, sp, log) || !m_ssh->sendReqExec(channel, cmd, sp, log)) {
        m_ssh->channelRelease(channel);
        return -1;
    }
    return channel;
}

bool ClsScp::setEnvironmentVars(int channel, SocketParams& sp, LogBase& log) {
    if (m_sendEnv.isEmpty()) return true;
    LogContextExitor ctx(log, "setEnvironmentVars");
    if (!m_ssh) {
        log.LogError("No SSH connection.");
        return false;
    }
    ClsJsonObject* json = ClsJsonObject::createNewCls();
    if (!json) return false;
    std::unique_ptr<ClsJsonObject, void (*)(ClsJsonObject*)> owner(json, [](ClsJsonObject* j) { j->deleteSelf(); });
    json->Load(m_sendEnv);
    const int n = json->get_Size();
    for (int i = 0; i < n; ++i) {
        XString name, value;
        json->NameAt(i, name);
        name.trim2();
        if (name.isEmpty()) continue;
        json->StringAt(i, value);
        if (!m_ssh->sendReqSetEnv(channel, name, value, sp, log)) return false;
    }
    return true;
}

bool ClsScp::readScpResponse(int channel, StringBuffer& line, SocketParams& sp, LogBase& log) {
    LogContextExitor ctx(log, "readScpResponse");
    QuietSteps quiet(log);
    line.clear();
    // Byte by byte up to the LF: what follows the line stays buffered for
    // the next step, and a line without an end cannot grow without bound.
    DataBuffer bytes;
    OutputDataBuffer out(&bytes);
    while (bytes.getSize() < ScpFileInfo::kMaxLineLength) {
        if (!m_ssh->channelReadNToOutput(channel, 1, out, sp, log)) {
            line.appendN(reinterpret_cast<const char*>(bytes.getData2()), bytes.getSize());
            return false;
        }
        if (bytes.getData2()[bytes.getSize() - 1] == '\n') {
            line.appendN(reinterpret_cast<const char*>(bytes.getData2()), bytes.getSize());
            return true;
        }
    }
    log.LogError("The SCP line from the server is too long.");
    log.LogDataUint32("maxLineLength", ScpFileInfo::kMaxLineLength);
    return false;
}

bool ClsScp::waitForGo(int channel, SocketParams& sp, LogBase& log) {
    DataBuffer byte;
    OutputDataBuffer out(&byte);
    bool ok;
    {
        QuietSteps quiet(log);
        ok = m_ssh->channelReadNToOutput(channel, 1, out, sp, log);
    }
    if (!ok || byte.getSize() != 1) {
        log.LogError("Failed to read SCP ready-to-receive response.");
        return false;
    }
    const unsigned char b = byte.getData2()[0];
    if (log.m_verboseLogging) log.LogDataLong("statusByte", b);
    if (((b | 0x20) >= 'a' && (b | 0x20) <= 'z') || b == '\r' || b == '\n') {
        // The remote side printed text (a shell message) instead of answering.
        StringBuffer text;
        text.appendChar(char(b));
        DataBuffer rest;
        if (m_ssh->channelRead(channel, sp, log) > 0 && m_ssh->getReceivedData(channel, rest, log))
            text.appendN(reinterpret_cast<const char*>(rest.getData2()), rest.getSize());
        log.LogDataQP("serverMessage", text.getString());
    }
    if (b == 0) return true;
    if (b == 1) {
        log.LogError("Reading the SCP error message...");
        StringBuffer msg;
        readScpResponse(channel, msg, sp, log);
        msg.trim2();
        log.LogDataQP("scpError", msg.getString());
        if (msg.containsSubstring("set times:")) {
            log.LogInfo("Ignoring error that date/time could not be set...");
            return true;
        }
        return false;
    }
    log.LogError("Received unexpected byte for SCP ready-to-receive.");
    log.LogDataLong("statusByte", b);
    if (b == 2) {
        StringBuffer msg;
        readScpResponse(channel, msg, sp, log);
        msg.trim2();
        log.LogDataQP("scpError", msg.getString());
    }
    return false;
}

bool ClsScp::sendScpData(int channel, DataBuffer& bytes, SocketParams& sp, LogBase& log) {
    LogContextExitor ctx(log, "sendScpData");
    QuietSteps quiet(log);
    return m_ssh->channelSendData(channel, bytes, sp, log);
}

bool ClsScp::sendScpText(int channel, const char* text, SocketParams& sp, LogBase& log) {
    DataBuffer bytes;
    return bytes.append(text, unsigned(strlen(text))) && sendScpData(channel, bytes, sp, log);
}

bool ClsScp::sendScpByte(int channel, unsigned char b, SocketParams& sp, LogBase& log) {
    DataBuffer bytes;
    return bytes.appendChar(b) && sendScpData(channel, bytes, sp, log);
}

bool ClsScp::sendFileTimes(int channel, ScpFileInfo& info, SocketParams& sp, LogBase& log) {
    char line[64];
    snprintf(line, sizeof line, "T%lld 0 %lld 0", static_cast<long long>(info.m_lastModTime.toUnixTime64()),
             static_cast<long long>(info.m_lastAccessTime.toUnixTime64()));
    if (log.m_verboseLogging) log.LogData("T_message", line);
    StringBuffer sb(line);
    sb.appendChar('\n');
    return sendScpText(channel, sb.getString(), sp, log);
}

namespace {

// A name with a line break would end the control line early and let the
// rest pass for a line of its own.
bool nameFitsLine(const char* name, LogBase& log) {
    if (!strpbrk(name, "\r\n")) return true;
    log.LogError("A file name may not hold a line break.");
    return false;
}

}  // namespace

bool ClsScp::sendFileInfo(int channel, ScpFileInfo& info, SocketParams& sp, LogBase& log) {
    if (!nameFitsLine(info.m_name.getString(), log)) return false;
    info.m_permissions &= 0777;
    StringBuffer line("C");
    appendOctal(line, info.m_permissions);
    line.appendChar(' ');
    line.appendInt64(info.m_size);
    line.appendChar(' ');
    line.append(info.m_name);
    if (log.m_verboseLogging) log.LogDataSb("C_message", line);
    line.appendChar('\n');
    return sendScpText(channel, line.getString(), sp, log);
}

bool ClsScp::sendDirInfo(int channel, uint32_t permissions, const char* name, SocketParams& sp, LogBase& log) {
    if (!nameFitsLine(name, log)) return false;
    StringBuffer line("D");
    appendOctal(line, permissions);
    line.append(" 0 ");
    line.append(name);
    if (log.m_verboseLogging) log.LogDataSb("D_message", line);
    line.appendChar('\n');
    return sendScpText(channel, line.getString(), sp, log);
}

bool ClsScp::sendFile(int channel, _lvDataSource& source, ScpFileInfo& info, SocketParams& sp, LogBase& log) {
    LogContextExitor ctx(log, "sendFile");
    const bool verbose = log.m_verboseLogging;
    if (verbose) log.LogInfo("Waiting for the initial ready response...");
    if (!waitForGo(channel, sp, log)) return false;
    if (verbose) log.LogInfo("Sending file times...");
    if (!sendFileTimes(channel, info, sp, log)) return false;
    if (verbose) log.LogInfo("Waiting for the next ready response...");
    if (!waitForGo(channel, sp, log)) return false;
    if (verbose) log.LogInfo("Sending file info...");
    if (!sendFileInfo(channel, info, sp, log)) return false;
    if (verbose) log.LogInfo("Waiting for the next ready response...");
    if (!waitForGo(channel, sp, log)) return false;
    if (verbose) log.LogInfo("Sending file data...");
    {
        QuietSteps quiet(log);
        if (!m_ssh->channelSendNFromSource(channel, source, info.m_size, sp, log)) return false;
    }
    if (!sendScpByte(channel, 0, sp, log)) {
        log.LogError("Failed to send the final 0 byte.");
        return false;
    }
    return true;
}

bool ClsScp::receiveFileInfo(int channel, ScpFileInfo& info, SocketParams& sp, LogBase& log) {
    LogContextExitor ctx(log, "receiveFileInfo");
    info.m_isDirectory = info.m_endOfDir = info.m_timesKnown = false;
    info.m_permissions = 0644;
    info.m_size = 0;
    StringBuffer line;
    if (!readScpResponse(channel, line, sp, log)) {
        log.LogDataLong("sshEof", sp.m_sshChannelEof ? 1 : 0);
        log.LogDataLong("sshChannelClosed", sp.m_sshChannelClosed ? 1 : 0);
        return false;
    }
    if (log.m_verboseLogging) log.LogDataQP("fileInfo_responseLine", line.getString());
    const char first = line.getSize() ? line.getString()[0] : '\0';
    if (first == 'E') {
        info.m_endOfDir = true;
        return true;
    }
    StringBuffer timesLine;
    if (first == 'T') {
        if (log.m_verboseLogging) log.LogInfo("Sending 0 ready/continue byte..");
        if (!sendScpByte(channel, 0, sp, log)) return false;
        timesLine.append(line);
        if (!readScpResponse(channel, line, sp, log)) return false;
        if (log.m_verboseLogging) log.LogDataQP("T_responseLine", line.getString());
    } else if (first != 'C' && first != 'D') {
        if (first == 1 || first == 2) {
            StringBuffer msg(line.getString() + 1);
            msg.trim2();
            log.LogDataQP("errorResponse", msg.getString());
        } else {
            log.LogError("Unrecognized response");
            log.LogDataQP("Err_responseLine", line.getString());
        }
        return false;
    }
    if (!scpParseEntryLine(line, info, log)) {
        log.LogDataQP("Err_responseLine", line.getString());
        return false;
    }
    if (log.m_verboseLogging) {
        if (!info.m_isDirectory) log.LogDataInt64("fileSize", info.m_size);
        log.LogDataSb(info.m_isDirectory ? "remoteDir" : "remoteFilename", info.m_name);
    }
    if (timesLine.getSize()) {
        if (scpParseTimesLine(timesLine, info)) {
            if (log.m_verboseLogging) log.LogInfo("LastMod and LastAcc times parsed OK.");
        } else {
            log.LogError("Failed to parse last-mod/last-access date/times");
        }
    }
    return true;
}

bool ClsScp::receiveFileData(int channel, _lvOutput& out, ScpFileInfo& info, SocketParams& sp, LogBase& log) {
    LogContextExitor ctx(log, "receiveFileData");
    if (log.m_verboseLogging) log.LogDataInt64("fileSize", info.m_size);
    DataBuffer last;
    OutputDataBuffer lastOut(&last);
    bool ok;
    {
        QuietSteps quiet(log);
        ok = m_ssh->channelReadNToOutput(channel, info.m_size, out, sp, log);
        if (!ok) {
            log.LogError("Failed to stream file data from SSH server to local file.");
            return false;
        }
        ok = m_ssh->channelReadNToOutput(channel, 1, lastOut, sp, log);
    }
    if (!ok) return false;
    if (last.getSize() != 1) {
        log.LogError("Failed to read final 0 byte.");
        return false;
    }
    if (last.getData2()[0] != 0) {
        log.LogError("Unexpected final 0 byte.");
        return false;
    }
    return true;
}

bool ClsScp::receiveFileHeader(int channel, ScpFileInfo& info, SocketParams& sp, LogBase& log) {
    LogContextExitor ctx(log, "receiveFile");
    if (!sendScpByte(channel, 0, sp, log) || !receiveFileInfo(channel, info, sp, log)) return false;
    if (info.m_isDirectory || info.m_endOfDir) {
        log.LogError("The server sent a directory where a file was expected.");
        return false;
    }
    return sendScpByte(channel, 0, sp, log);
}

bool ClsScp::receiveFileBody(int channel, _lvOutput& out, bool reportProgress, ScpFileInfo& info, SocketParams& sp,
                             LogBase& log) {
    if (reportProgress && sp.m_progressMonitor) {
        LogNull quiet;
        sp.m_progressMonitor->progressReset(info.m_size, quiet);
        out.m_consumeProgress = true;
    }
    return receiveFileData(channel, out, info, sp, log);
}

bool ClsScp::refuseEntry(int channel, SocketParams& sp, LogBase& log) {
    return sendScpByte(channel, 1, sp, log) && sendScpText(channel, "skip\n", sp, log);
}

bool ClsScp::abortRemainder(int channel, SocketParams& sp, LogBase& log) {
    if (log.m_verboseLogging) log.LogInfo("Sending abort byte..");
    if (!sendScpByte(channel, 2, sp, log)) return false;
    const bool abortedMeanwhile = sp.spAbortCheck(log);
    return sendScpText(channel, "abort\n", sp, log) && !abortedMeanwhile;
}

bool ClsScp::openLocalFile(XString& localPath, const char* remoteName, _lvFileDataSource& source, ScpFileInfo& info,
                           LogBase& log) {
    LogContextExitor ctx(log, "openLocalFile");
    if (!source.openDataSourceFile(localPath, log)) return false;
    info.m_size = source.getFileSize64(&log);
    if (info.m_size < 0) return false;
    info.m_name.append(remoteName);
    LumvekFileTime created;
    if (!source.getFileTime(created, info.m_lastAccessTime, info.m_lastModTime)) {
        log.LogError("Failed to get the local file's times.");
        return false;
    }
    info.m_timesKnown = true;
    unsigned mode = 0644;
    if (m_permOverrideOn)
        mode = m_permOverride;
    else if (!source.getUnixModePerms(mode, log))
        mode = 0644;
    info.m_permissions = mode & 0777;
    return true;
}

bool ClsScp::streamScpDataToFile(int channel, const char* localPath, ScpFileInfo& info, SocketParams& sp,
                                 LogBase& log) {
    LogContextExitor ctx(log, "streamScpDataToFile");
    if (log.m_verboseLogging) log.LogData("localFilePath", localPath);
    std::unique_ptr<OutputFile> file(OutputFile::createFileUtf8(localPath, log));
    if (!file) {
        log.LogError("Failed to open local file.");
        return false;
    }
    file->m_consumeProgress = true;
    const bool ok = receiveFileData(channel, *file, info, sp, log);
    file->closeHandle();
    if (!ok) {
        // A file shorter than announced is not left looking complete.
        file.reset();
        FileSys::deleteFileUtf8(localPath, log);
        return false;
    }
    if (info.m_timesKnown) file->setFileTimeUtc_3(info.m_lastModTime, info.m_lastAccessTime, info.m_lastModTime, &log);
    FileSys::setPerm(localPath, scpLocalMode(info.m_permissions), log);
    if (log.m_verboseLogging) log.LogInfo("Successfully downloaded file.");
    return true;
}

bool ClsScp::endSingleTransfer(int channel, bool sendClose, SocketParams& sp, LogBase& log) {
    bool ok = !sendClose || m_ssh->channelSendClose(channel, sp, log);
    if (ok) {
        if (m_ssh->channelReceivedClose(channel, log))
            log.LogInfo("Already received the channel CLOSE message.");
        else
            ok = m_ssh->channelReceiveUntilCondition(channel, 1, sp, log);
    }
    return ok;
}

void ClsScp::endTreeTransfer(int channel, SocketParams& sp, LogBase& log) {
    const bool gotClose = m_ssh->channelReceivedClose(channel, log);
    log.LogDataLong("receivedEof", m_ssh->channelReceivedEof(channel, log) ? 1 : 0);
    log.LogDataLong("receivedClose", gotClose ? 1 : 0);
    if (!gotClose && m_ssh->channelSendClose(channel, sp, log))
        m_ssh->channelReceiveUntilCondition(channel, 1, sp, log);
    m_ssh->channelRelease(channel);
}

void ClsScp::logStderr(int channel, const char* tag, LogBase& log) {
    XString text, charset;
    charset.appendUtf8("utf-8");
    LogNull quiet;
    if (m_ssh->getReceivedStderrText(channel, charset, text, quiet) && !text.isEmpty()) log.LogDataX(tag, text);
}
