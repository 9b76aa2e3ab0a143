// The control channel: one command line out, one complete reply in, the
// drain of unsolicited bytes, the final reply owed after a preliminary one,
// and closing.
#include <cstring>

#include "core/LogBase.h"
#include "ftp/FtpReply.h"
#include "ftp/FtpSettingScope.h"
#include "ftp/_lvFtp2.h"
#include "net/SocketParams.h"
#include "platform/ProgressMonitor.h"

namespace {

const char kNotConnected[] = "Not connected.";

// How much of one reply is logged line by line: so many lines, until so
// many bytes are logged, each line up to so many bytes. Of a longer reply
// the last line, the line count and the size follow, so that a hostile
// reply cannot fill the log.
constexpr unsigned kLoggedReplyLines = 64;
constexpr unsigned kLoggedReplyBytes = 16384;
constexpr unsigned kLoggedLineBytes = 4096;

void logReplyLine(const char* name, const StringBuffer& line, LogBase& log) {
    StringBuffer shown;
    shown.appendN(line.getString(), line.getSize() < kLoggedLineBytes ? line.getSize() : kLoggedLineBytes);
    shown.trimRight2();
    log.LogDataQP_sb(name, shown);
}

// Keeps command and reply bytes out of the progress counts.
class ProgressSuspended {
public:
    explicit ProgressSuspended(SocketParams& sp) : m_pm(sp.m_progressMonitor) {
        if (m_pm) {
            m_was = m_pm->m_percentSuspended;
            m_pm->m_percentSuspended = true;
        }
    }
    ~ProgressSuspended() {
        if (m_pm) m_pm->m_percentSuspended = m_was;
    }

private:
    ProgressMonitor* m_pm;
    bool m_was = false;
};

bool hasLineBreakOrNul(const char* s) { return s && strpbrk(s, "\r\n") != nullptr; }

// PASS and ACCT carry secrets: their text never reaches a log or event.
bool isMaskedWord(const StringBuffer& word) { return word.equalsIgnoreCase("PASS") || word.equalsIgnoreCase("ACCT"); }

}  // namespace

bool _lvFtp2::isConnected(bool proveWithNoop, SocketParams& sp, LogBase& log) {
    if (!m_controlSocket) return false;
    LogNull quiet;
    if (!m_controlSocket->isSock2Connected(true, quiet)) {
        dropControlSocket();
        return false;
    }
    return proveWithNoop ? noop(log, sp) : true;
}

bool _lvFtp2::prepControlChannel(bool quiet, SocketParams& sp, LogBase& log) {
    LogContextExitor ctx(log, "prepControlChannel", !quiet || log.m_verboseLogging);
    if (!m_controlSocket) {
        log.LogError(kNotConnected);
        return false;
    }
    DataBuffer buffered;
    m_controlSocket->takeRumBuffered(buffered);
    if (buffered.getSize()) log.LogDataQP2("unexpectedBufferedResponse", buffered.getData2(), buffered.getSize());
    // Bounded: a server that streams forever is cut off after this many reads.
    for (int reads = 0; reads < 10000; ++reads) {
        if (!m_controlSocket->pollDataAvailable(sp, log)) {
            if (sp.hasNonTimeoutError()) {
                sp.logSocketResults("socketError", log);
                return false;
            }
            return true;
        }
        if (sp.spAbortCheck(log)) {
            log.LogError("aborted by app.");
            return false;
        }
        DataBuffer got;
        const bool ok = m_controlSocket->receiveBytes2a(got, 2000, unsigned(m_idleTimeoutMs), sp, log);
        if (got.getSize()) log.LogDataQP2("unexpectedResponse", got.getData2(), got.getSize());
        if (!ok || sp.hasAnyError()) {
            if (sp.hasNonTimeoutError()) {
                sp.logSocketResults("socketError", log);
                return false;
            }
            return true;
        }
        if (!m_controlSocket) {
            log.LogError(kNotConnected);
            return false;
        }
    }
    log.LogError("The FTP server keeps sending unsolicited data.");
    return false;
}

bool _lvFtp2::toSbEncoding(const char* utf8, DataBuffer& out) {
    if (m_commandCharset.equals("utf-8")) return out.append(utf8, unsigned(strlen(utf8)));
    XString text;
    text.appendUtf8(utf8);
    if (m_commandCharset.equals("ansi")) return out.append(text.getAnsiSb());
    return text.getConverted(m_commandCharset.getString(), out);
}

bool _lvFtp2::sendCommandUtf8(const char* name, const char* arg, bool quiet, SocketParams& sp, LogBase& log) {
    LogContextExitor ctx(log, "sendCommand", !quiet || log.m_verboseLogging);
    if (!isConnected(false, sp, log)) {
        logNotConnected(log);
        return false;
    }
    if (!name || !*name) {
        log.LogError("Cannot send a null FTP command.");
        return false;
    }
    // A line break inside a command would let the rest run as commands of
    // its own.
    if (hasLineBreakOrNul(name) || hasLineBreakOrNul(arg)) {
        log.LogError("The FTP command or its argument contains a CR or LF character; nothing was sent.");
        return false;
    }
    if (!prepControlChannel(quiet, sp, log)) {
        log.LogError("Failed to ensure that the FTP control channel is clear and ready.");
        return false;
    }
    const bool isQuote = strcmp(name, "QUOTE") == 0;
    StringBuffer line;
    if (isQuote) {
        line.append(arg);
        line.trim2();
    } else {
        line.append(name);
        if (arg && *arg) line.append2(" ", arg);
    }
    StringBuffer word;
    if (isQuote) {
        word.captureNonWS(line.getString());
    } else {
        word.append(name);
    }
    const bool masked = isMaskedWord(word);
    StringBuffer shown;
    if (masked) {
        shown.append2(word.getString(), " ****");
    } else {
        shown.append(line);
    }
    if (!quiet || log.m_verboseLogging) log.LogDataSb("sendingCommand", shown);
    line.append("\r\n");
    shown.append("\r\n");
    if (m_keepSessionLog) m_sessionLog.append(shown);

    DataBuffer bytes;
    bytes.setSecure(masked);
    line.setSecureBuf(masked);
    if (arg && !isQuote) {
        toSbEncoding(line.getString(), bytes);
    } else if (isQuote) {
        toSbEncoding(line.getString(), bytes);
    } else {
        bytes.append(line.getString(), line.getSize());
    }
    if (log.m_verboseLogging && !masked &&
        (bytes.getSize() != line.getSize() || memcmp(bytes.getData2(), line.getString(), line.getSize()) != 0)) {
        StringBuffer converted;
        converted.append(bytes);
        converted.trimRight2();
        log.LogDataQP_sb("sendingCommandQP", converted);
    }
    bool ok;
    {
        ProgressSuspended noProgress(sp);
        unsigned sent = 0;
        ok = m_controlSocket->s2_SendBytes(bytes, unsigned(m_sendBufferSize), false, unsigned(m_idleTimeoutMs), sent,
                                           log, sp);
    }
    line.secureClear();
    if (!ok) {
        log.LogError("Failed to send command on FTP control connection.");
        return false;
    }
    if (sp.m_progressMonitor) sp.m_progressMonitor->progressInfo("FtpCmdSent", shown.getString());
    return true;
}

void _lvFtp2::logFailedRead(SocketParams& sp, LogBase& log) {
    log.LogError("Failed to read FTP control channel reply.");
    sp.logSocketResults("readFtpReply", log);
    if (!m_controlSocket) return;
    DataBuffer rest;
    m_controlSocket->takeRumBuffered(rest);
    if (!rest.getSize()) return;
    log.LogDataQP2("receivedStrQP", rest.getData2(), rest.getSize());
    StringBuffer text;
    text.append(rest);
    text.replaceNullsWithSpaces();
    if (m_keepSessionLog) m_sessionLog.append(text);
}

// One LF-terminated line from the control connection, at most
// kMaxLineBytes; what arrives behind it stays buffered in the socket.
bool _lvFtp2::readLine(DataBuffer& line, SocketParams& sp, LogBase& log) {
    line.clear();
    Socket2* s = m_controlSocket.get();
    for (;;) {
        DataBufferView* view = s->rumGetBuffer();
        const unsigned n = view->getViewSize();
        const unsigned char* p = view->getViewData();
        const void* lf = n ? memchr(p, '\n', n) : nullptr;
        if (lf) {
            const unsigned len = unsigned(static_cast<const unsigned char*>(lf) - p) + 1;
            if (len > FtpReplyParser::kMaxLineBytes) break;
            return view->takeNBytes(len, line);
        }
        if (n > FtpReplyParser::kMaxLineBytes) break;
        DataBuffer chunk;
        bool endOfStream = false;
        if (!s->rumReceiveBytes(chunk, 4096, unsigned(m_idleTimeoutMs), endOfStream, sp, log)) {
            logFailedRead(sp, log);
            return false;
        }
        view->append(chunk);
    }
    log.LogError("The FTP reply line is too long.");
    log.LogDataUint32("maxLineBytes", FtpReplyParser::kMaxLineBytes);
    s->clearRumBuffer();
    abandonControlConnection(log);
    return false;
}

void _lvFtp2::abandonControlConnection(LogBase& log) {
    if (!m_controlSocket) return;
    log.LogError("The control connection is closed: the rest of the reply cannot be told from the next one.");
    // Closed but kept: callers still hold it, and isConnected drops it.
    m_controlSocket->sockCloseNoLogging(true, false, 100, nullptr);
}

bool _lvFtp2::readNextResponseLine(bool firstLine, int& statusCode, StringBuffer& line, bool& final, SocketParams& sp,
                                   LogBase& log) {
    FtpReplyParser& parser = m_replyParser;
    line.clear();
    final = false;
    if (firstLine) {
        statusCode = 0;
        parser.reset();
    }
    if (!m_controlSocket) {
        log.LogError(kNotConnected);
        return false;
    }
    DataBuffer raw;
    if (!readLine(raw, sp, log)) return false;
    line.append(raw);
    if (m_keepSessionLog) m_sessionLog.append(line);
    const FtpReplyParser::Step step = parser.addLine(raw.getData2(), raw.getSize(), log);
    if (step == FtpReplyParser::kError) {
        if (parser.overCap()) abandonControlConnection(log);
        return false;
    }
    if (firstLine) {
        statusCode = parser.statusCode();
        m_lastStatusCode = statusCode;
    }
    final = step == FtpReplyParser::kFinal;
    return true;
}

bool _lvFtp2::readCommandResponse(bool quiet, int& statusCode, StringBuffer& reply, SocketParams& sp, LogBase& log) {
    LogContextExitor ctx(log, "readCommandResponse", !quiet || log.m_verboseLogging);
    statusCode = 0;
    reply.clear();
    bool ok = true;
    const bool talk = !quiet || log.m_verboseLogging;
    unsigned linesLogged = 0, bytesLogged = 0;
    {
        ProgressSuspended noProgress(sp);
        StringBuffer line;
        bool final = false;
        for (bool first = true; !final; first = false) {
            ok = readNextResponseLine(first, statusCode, line, final, sp, log);
            if (talk && line.getSize() && linesLogged < kLoggedReplyLines && bytesLogged < kLoggedReplyBytes) {
                logReplyLine("replyLineQP", line, log);
                ++linesLogged;
                bytesLogged += line.getSize();
                if (line.containsSubstring("Illegal PORT command")) {
                    log.LogError("Try using Passive mode instead.");
                    log.LogError(
                        "See the library's documentation on FTP data connection settings (passive and active).");
                }
            }
            reply.append(line);
            line.trim2();
            if (line.getSize()) m_lastReply.setString(line);
            if (!ok) break;
        }
        if (talk && linesLogged < m_replyParser.lineCount()) {
            StringBuffer last;
            m_lastReply.toSb(last);
            logReplyLine("lastReplyLineQP", last, log);
            log.LogDataUint32("numReplyLines", m_replyParser.lineCount());
            log.LogDataInt64("replySize", int64_t(m_replyParser.byteCount()));
        }
    }
    if (sp.m_progressMonitor) sp.m_progressMonitor->progressInfo("FtpCmdResp", reply.getString());
    reply.trim2();
    m_lastReply.trim2();
    if (!quiet && log.m_verboseLogging && linesLogged == m_replyParser.lineCount()) {
        log.LogDataSb("commandResponse", reply);
        log.LogDataLong("statusCode", statusCode);
    }
    if (sp.m_tlsRenegotiated) {
        m_controlTlsSession.clearSessionInfo();
        sp.m_tlsRenegotiated = false;
    }
    return ok;
}

bool _lvFtp2::readUnformattedResponse(StringBuffer& reply, SocketParams& sp, LogBase& log) {
    LogContextExitor ctx(log, "readUnformattedResponse");
    reply.clear();
    if (!m_controlSocket) {
        log.LogError(kNotConnected);
        return false;
    }
    DataBuffer got;
    m_controlSocket->takeRumBuffered(got);
    if (!got.getSize() && !m_controlSocket->receiveBytes2a(got, 2048, unsigned(m_idleTimeoutMs), sp, log)) {
        log.LogError("Failed to read unformatted FTP control channel response.");
        sp.logSocketResults("readUnformattedResponse", log);
        return false;
    }
    if (sp.m_tlsRenegotiated) {
        m_controlTlsSession.clearSessionInfo();
        sp.m_tlsRenegotiated = false;
    }
    reply.append(got);
    if (m_keepSessionLog) m_sessionLog.append(reply);
    return true;
}

bool _lvFtp2::simpleCommandUtf8(const char* name, const char* arg, bool quiet, int lowest, int highest, int& statusCode,
                                StringBuffer& reply, SocketParams& sp, LogBase& log) {
    LogContextExitor ctx(log, "simpleCommand", !quiet || log.m_verboseLogging);
    statusCode = 0;
    reply.clear();
    if (!checkLastStatusCode(quiet, sp, log)) return false;
    if (!sendCommandUtf8(name, arg, quiet, sp, log)) return false;
    if (strstr(name, "INFO FLASH")) {
        if (!readUnformattedResponse(reply, sp, log)) return false;
        statusCode = 200;
        return true;
    }
    const bool read = readCommandResponse(quiet, statusCode, reply, sp, log);
    if (read && statusCode == 200 && strcmp(name, "PROT") == 0 && arg && *arg) m_protLevel = arg[0];
    return read && statusCode >= lowest && statusCode <= highest;
}

bool _lvFtp2::checkLastStatusCode(bool quiet, SocketParams& sp, LogBase& log) {
    if (m_lastStatusCode < 100 || m_lastStatusCode > 199) return true;
    LogContextExitor ctx(log, "lastWasIntermediate");
    FtpSettingScope<int> wait(m_idleTimeoutMs, m_idleTimeoutMs < 5000 ? 2000 : 5000);
    int code = 0;
    StringBuffer reply;
    return readCommandResponse(quiet, code, reply, sp, log) && (m_lastStatusCode < 100 || m_lastStatusCode > 199);
}

bool _lvFtp2::readRepliesAfterFailedDataConn(bool quiet, SocketParams& sp, LogBase& log) {
    LogContextExitor ctx(log, "readRepliesAfterFailedDataConn");
    FtpSettingScope<int> wait(m_idleTimeoutMs, idleTimeoutUpTo(1000));
    // Preliminary replies are few; the bound only stops a server that
    // sends nothing else.
    for (int replies = 0; replies < 100; ++replies) {
        int code = 0;
        StringBuffer reply;
        if (!readCommandResponse(quiet, code, reply, sp, log)) {
            if (m_controlSocket) m_controlSocket->sockCloseNoLogging(true, true, 500, nullptr);
            dropControlSocket();
            return false;
        }
        if (code >= 100 && code <= 199) continue;
        return code >= 200 && code <= 299;
    }
    return false;
}

void _lvFtp2::closeControlConnection(bool sendQuit, LogBase& log, SocketParams& sp) {
    if (!m_controlSocket) return;
    LogNull quiet;
    if (sendQuit && m_controlSocket->isSock2Connected(true, quiet)) {
        LogContextExitor ctx(log, "Disconnect");
        FtpSettingScope<int> wait(m_idleTimeoutMs, idleTimeoutUpTo(3000));
        int code = 0;
        StringBuffer reply;
        simpleCommandUtf8("QUIT", nullptr, false, 200, 299, code, reply, sp, log);
    }
    if (m_controlSocket) {
        m_controlSocket->sockCloseNoLogging(true, true, unsigned(idleTimeoutUpTo(2000)), nullptr);
    }
    dropControlSocket();
    m_setTimeMethod = 0;
    m_pbszSent = false;
    m_dirCacheFresh = false;
}
