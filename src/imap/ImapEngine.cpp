// The engine's object, tags, sending, response reading, the session log,
// commands without arguments, raw commands, IDLE polling, LOGOUT and
// closing.
#include <cstring>

#include "core/DataBuffer.h"
#include "core/ExtPtrArray.h"
#include "core/LogBase.h"
#include "core/XString.h"
#include "imap/ImapResultSet.h"
#include "imap/_lvImap.h"
#include "net/Socket2.h"
#include "net/SocketParams.h"
#include "platform/ProgressMonitor.h"

namespace {

constexpr unsigned kSessionLogMax = 25000000;
constexpr unsigned kSessionLogKeep = 20000000;

bool aborted(SocketParams& sp, LogBase& log) { return sp.m_progressMonitor && sp.m_progressMonitor->get_Aborted(log); }

}  // namespace

_lvImap::_lvImap() {}

_lvImap::~_lvImap() {
    if (m_socket) m_socket->decRefCount();
    m_socket = nullptr;
}

void _lvImap::put_ReadTimeout(unsigned seconds) {
    m_readTimeoutMs = seconds * 1000;
    if (m_socket) m_socket->put_IdleTimeoutMs(m_readTimeoutMs);
}

void _lvImap::put_SendBufferSize(int n) {
    if (n <= 0)
        m_sendBufferSize = 65535;
    else
        m_sendBufferSize = unsigned(n < 300 ? 300 : (n > 3000000 ? 3000000 : n));
}

void _lvImap::setSoSndBuf(unsigned n, LogBase& log) {
    if (n && m_socket) m_socket->setSoSndBuf(n, log);
}

void _lvImap::setSoRcvBuf(unsigned n, LogBase& log) {
    if (n && m_socket) m_socket->setSoRcvBuf(n, log);
}

void _lvImap::adoptSocket(Socket2* s) {
    if (m_socket) m_socket->decRefCount();
    m_socket = s;
}

bool _lvImap::isImapConnected(LogBase& log) { return m_socket && m_socket->isSock2Connected(true, log); }

bool _lvImap::getRemoteServerCertVerified() const { return m_socket && m_socket->getRemoteServerCertVerified(); }

bool _lvImap::getRemoteServerCerts(std::vector<DataBuffer>& out) const {
    out.clear();
    return m_socket && m_socket->getRemoteServerCerts(out);
}

// ---- tags ----

void _lvImap::getNextTag(StringBuffer& out) {
    for (int i = 3; i >= 0; --i) {
        if (m_tag[i] < 'z') {
            ++m_tag[i];
            break;
        }
        m_tag[i] = 'a';
    }
    out.setString(m_tag);
}

// ---- session log ----

void _lvImap::trimSessionLog() {
    if (m_sessionLog.getSize() > kSessionLogMax) m_sessionLog.removeChunk(0, m_sessionLog.getSize() - kSessionLogKeep);
}

namespace {
void headerLine(StringBuffer& log, const char* header) {
    if (log.getSize() && log.lastChar() != '\n') log.append("\r\n");
    log.append(header);
}
}  // namespace

void _lvImap::appendRequestToSessionLog(const char* text) {
    if (!m_keepSessionLog) return;
    headerLine(m_sessionLog, "----IMAP REQUEST----\r\n");
    m_sessionLog.append(text);
    trimSessionLog();
}

void _lvImap::appendResponseStartToSessionLog() {
    if (!m_keepSessionLog) return;
    headerLine(m_sessionLog, "----IMAP RESPONSE----\r\n");
    trimSessionLog();
}

void _lvImap::appendResponseLineToSessionLog(const StringBuffer& line) {
    if (!m_keepSessionLog) return;
    m_sessionLog.append(line);
    trimSessionLog();
}

void _lvImap::appendInfoToSessionLog(const char* text) {
    if (!m_keepSessionLog) return;
    headerLine(m_sessionLog, "----INFO----\r\n");
    m_sessionLog.append(text);
    trimSessionLog();
}

void _lvImap::appendErrorToSessionLog(const char* text) {
    if (!m_keepSessionLog) return;
    headerLine(m_sessionLog, "----ERROR----\r\n");
    m_sessionLog.append(text);
    trimSessionLog();
}

// ---- sending ----

bool _lvImap::sendCommand(const StringBuffer& text, LogBase& log, SocketParams& sp) {
    return sendBytes(text.getString(), text.getSize(), log, sp);
}

bool _lvImap::sendBytes(const char* bytes, unsigned n, LogBase& log, SocketParams& sp) {
    if (!m_socket) {
        log.LogError("No connection to IMAP server.");
        return false;
    }
    const unsigned char* data = reinterpret_cast<const unsigned char*>(bytes);
    const bool ok = n > m_sendBufferSize
                        ? m_socket->s2_sendManyBytes(data, n, m_sendBufferSize, m_readTimeoutMs, log, sp)
                        : m_socket->s2_sendFewBytes(data, n, m_readTimeoutMs, log, sp);
    if (!ok) {
        appendErrorToSessionLog("Failed to send to IMAP server.");
        handleSocketFailure();
    }
    return ok;
}

bool _lvImap::sendCommandDb(const DataBuffer& bytes, LogBase& log, SocketParams& sp) {
    if (!m_socket) {
        log.LogError("No connection to IMAP server.");
        return false;
    }
    const bool ok = m_socket->s2_sendFewBytes(bytes.getData2(), bytes.getSize(), m_readTimeoutMs, log, sp);
    if (!ok) {
        appendErrorToSessionLog("Failed to send to IMAP server.");
        handleSocketFailure();
    }
    return ok;
}

bool _lvImap::sendFew(const StringBuffer& text, LogBase& log, SocketParams& sp) {
    if (!m_socket) {
        log.LogError("No connection to IMAP server.");
        return false;
    }
    return m_socket->s2_sendFewBytes(reinterpret_cast<const unsigned char*>(text.getString()), text.getSize(),
                                     m_readTimeoutMs, log, sp);
}

void _lvImap::reportSent(const char* text, SocketParams& sp, LogBase& log, bool always) {
    if (sp.m_progressMonitor) sp.m_progressMonitor->progressInfo("ImapCmdSent", text);
    if (always || log.m_verboseLogging) {
        StringBuffer t(text);
        t.trim2();
        log.LogDataSb("ImapCmdSent", t);
    }
}

// ---- reading ----

bool _lvImap::readResponse(ImapResponse& out, unsigned timeoutMs, LogBase& log, SocketParams& sp) {
    out.clear();
    if (!m_socket) {
        log.LogError("No connection to IMAP server.");
        return false;
    }
    sp.initFlags();
    const ImapReadStatus st = readImapResponse(*m_socket, m_limits, timeoutMs, sp, out, log);
    if (st == ImapReadStatus::kOk) return true;
    if (sp.hasAnyError()) sp.logSocketResults("getImapResponseLine", log);
    appendErrorToSessionLog("Failed to get command response on socket");
    // A line or literal cut short leaves the connection mid-response: it
    // cannot be read on.
    handleSocketFailure();
    return false;
}

void _lvImap::noteResponse(const ImapResponse& r, LogBase& log, SocketParams& sp) {
    appendResponseLineToSessionLog(r.logForm);
    if (sp.m_progressMonitor) sp.m_progressMonitor->progressInfo("ImapCmdResp", r.logForm.getString());
    if (log.m_verboseLogging) log.LogDataTrimmed("ImapCmdResp", r.logForm);
    scanCapabilities(r.text);
    if (r.numLiterals == 0) trackMailboxSize(r.text);
}

void _lvImap::scanCapabilities(const StringBuffer& text) {
    // "* CAPABILITY ..." or a "[CAPABILITY ...]" response code; a later
    // list replaces what an earlier one said.
    const char* s = text.getString();
    const char* cap = nullptr;
    if (strncmp(s, "* CAPABILITY ", 13) == 0)
        cap = s + 13;
    else if (const char* code = strstr(s, "[CAPABILITY "))
        cap = code + 12;
    if (!cap) return;
    const char* end = cap;
    while (*end && *end != '\r' && *end != '\n' && *end != ']') ++end;
    StringBuffer list;
    list.appendN(cap, unsigned(end - cap));
    list.append(" ");
    m_literalPlus = list.findSubstr("LITERAL+ ") != nullptr;
}

bool _lvImap::getServerResponseLine2(StringBuffer& lineOut, LogBase& log, SocketParams& sp) {
    lineOut.clear();
    if (!m_socket) {
        log.LogError("No connection to IMAP server.");
        return false;
    }
    sp.initFlags();
    if (readImapLine(*m_socket, m_limits, m_readTimeoutMs, sp, lineOut, log) == ImapReadStatus::kOk) return true;
    if (sp.hasAnyError()) sp.logSocketResults("getImapResponseLine", log);
    appendErrorToSessionLog("Failed to get command response on socket");
    handleSocketFailure();
    return false;
}

bool _lvImap::getCompleteResponse(const char* tag, ExtPtrArraySb& lines, LogBase& log, SocketParams& sp) {
    LogContextExitor ctx(log, "getCompleteResponse");
    StringBuffer key(tag);
    const bool continuation = key.equals("+");
    if (!continuation) key.appendChar(' ');
    appendResponseStartToSessionLog();
    ImapResponse r;
    for (;;) {
        if (aborted(sp, log)) {
            log.LogError("Aborted when getting response lines from IMAP server.");
            appendErrorToSessionLog("Aborted when getting response lines from IMAP server.");
            imapDisconnect(log, sp);
            return false;
        }
        if (!readResponse(r, m_readTimeoutMs, log, sp)) {
            if (!(sp.hasOnlyTimeout() && !sp.m_logTimeoutAsError)) {
                log.LogError("Failed to get next response line from IMAP server.");
                appendErrorToSessionLog("Failed to get next response line from IMAP server.");
            }
            return false;
        }
        noteResponse(r, log, sp);
        StringBuffer* element = StringBuffer::createNewSB(r.text);
        if (!element) return false;
        lines.appendSb(element);
        const bool done = continuation
                              ? element->charAt(0) == '+'
                              : element->charAt(0) != '*' && element->beginsWithN(key.getString(), key.getSize());
        if (done) return true;
    }
}

bool _lvImap::getNResponseBytes(unsigned n, DataBuffer& out, SocketParams& sp, LogBase& log) {
    out.clear();
    if (!m_socket) {
        log.LogError("No connection to IMAP server.");
        return false;
    }
    if (n > m_limits.maxLiteralBytes) {
        log.LogError("The IMAP server announced a literal larger than the limit.");
        return false;
    }
    sp.initFlags();
    if (!ReadUntilMatchSrc::rumReceiveN(*m_socket, n, out, 16384, m_readTimeoutMs, sp, log)) {
        if (sp.hasAnyError()) sp.logSocketResults("imapGetNBYtes", log);
        log.LogError("Failed while receiving IMAP response bytes.");
        return false;
    }
    return true;
}

void _lvImap::trackMailboxSize(const StringBuffer& text) {
    // "* n EXISTS" says the mailbox's size; "* n EXPUNGE" removes one message.
    const char* s = text.getString();
    if (s[0] != '*' || s[1] != ' ') return;
    const char* p = s + 2;
    uint64_t v = 0;
    const char* q = p;
    while (*q >= '0' && *q <= '9' && v <= 0xFFFFFFFFu) v = v * 10 + unsigned(*q++ - '0');
    if (q == p || v > 0xFFFFFFFFu || *q != ' ') return;
    StringBuffer word(q + 1);
    word.trim2();
    if (word.equalsIgnoreCase("EXISTS"))
        m_numEmailsInMailbox = uint32_t(v);
    else if (word.equalsIgnoreCase("EXPUNGE") && m_numEmailsInMailbox > 0)
        --m_numEmailsInMailbox;
}

// ---- the common course of a command ----

bool _lvImap::awaitContinuation(const char* tag, ExtPtrArraySb& lines, bool& gotContinuation, LogBase& log,
                                SocketParams& sp) {
    gotContinuation = false;
    StringBuffer key(tag);
    key.appendChar(' ');
    ImapResponse r;
    for (;;) {
        if (!readResponse(r, m_readTimeoutMs, log, sp)) return false;
        noteResponse(r, log, sp);
        if (r.text.charAt(0) == '+') {
            gotContinuation = true;
            return true;
        }
        StringBuffer* element = StringBuffer::createNewSB(r.text);
        if (!element) return false;
        lines.appendSb(element);
        if (element->charAt(0) != '*' && element->beginsWithN(key.getString(), key.getSize())) return true;
    }
}

bool _lvImap::sendWithLiterals(const StringBuffer& line, const std::vector<unsigned>& cuts, const char* tag,
                               ExtPtrArraySb& lines, bool& completedEarly, LogBase& log, SocketParams& sp) {
    completedEarly = false;
    unsigned at = 0;
    for (unsigned cut : cuts) {
        StringBuffer piece;
        piece.setSecureBuf(line.isSecure());
        piece.appendN(line.getString() + at, cut - at);
        const bool sent = sendCommand(piece, log, sp);
        piece.secureClear();
        if (!sent) return false;
        at = cut;
        bool more = false;
        if (!awaitContinuation(tag, lines, more, log, sp)) return false;
        if (!more) {
            completedEarly = true;
            return true;
        }
    }
    StringBuffer rest;
    rest.setSecureBuf(line.isSecure());
    rest.appendN(line.getString() + at, line.getSize() - at);
    const bool sent = sendCommand(rest, log, sp);
    rest.secureClear();
    return sent;
}

bool _lvImap::runCommand(ImapResultSet& rs, const char* word, const StringBuffer& tag, const StringBuffer& line,
                         const char* sendFailure, const char* abortInfo, LogBase& log, SocketParams& sp,
                         const std::vector<unsigned>& literalCuts) {
    rs.setTag(tag.getString());
    rs.setCommand(word);
    m_lastCommand.setString(line);
    StringBuffer wire(line);
    wire.append("\r\n");
    appendRequestToSessionLog(wire.getString());
    bool early = false;
    const bool sent = literalCuts.empty()
                          ? sendCommand(wire, log, sp)
                          : sendWithLiterals(wire, literalCuts, tag.getString(), rs.getArray2(), early, log, sp);
    if (!sent) {
        log.LogError(sendFailure);
        log.LogDataSb("ImapCommand", wire);
        return false;
    }
    reportSent(wire.getString(), sp, log);
    // Refused before all literals were sent: that was the response.
    if (early) return true;
    if (abortInfo && aborted(sp, log)) {
        log.LogInfo(abortInfo);
        // The response is still on its way: the connection cannot serve the
        // next command until it is drained, so it is closed instead.
        imapDisconnect(log, sp);
        return false;
    }
    return getCompleteResponse(tag.getString(), rs.getArray2(), log, sp);
}

bool _lvImap::readTaggedFinal(const char* tag, StringBuffer& finalLine, LogBase& log, SocketParams& sp) {
    ImapResultSet rs;
    if (!getCompleteResponse(tag, rs.getArray2(), log, sp)) return false;
    const ExtPtrArraySb& lines = rs.lines();
    lines.getStringSb(lines.getSize() - 1, finalLine);
    return true;
}

// ---- commands without arguments ----

bool _lvImap::cmdNoArgs(const char* word, ImapResultSet& rs, LogBase& log, SocketParams& sp) {
    if (!word) return false;
    StringBuffer tag;
    StringBuffer line;
    StringBuffer waitFor;
    if (strcmp(word, "IDLE") == 0) {
        m_idling = true;
        getNextTag(tag);
        m_idleTag.setString(tag);
        waitFor.setString("+");
        line.append(tag);
        line.append(" IDLE");
    } else if (strcmp(word, "DONE") == 0) {
        m_idling = false;
        if (m_idleTag.getSize() == 0) {
            // Nothing would end the response.
            log.LogError("DONE without an IDLE in progress.");
            return false;
        }
        waitFor.setString(m_idleTag);
        m_idleTag.clear();
        line.setString("DONE");
    } else {
        getNextTag(tag);
        waitFor.setString(tag);
        line.append(tag);
        line.appendChar(' ');
        line.append(word);
    }
    rs.setTag(waitFor.getString());
    rs.setCommand(word);
    m_lastCommand.setString(line);
    line.append("\r\n");
    appendRequestToSessionLog(line.getString());
    if (!sendCommand(line, log, sp)) {
        log.LogError("Failed to send command");
        log.LogDataSb("ImapCommand", line);
        m_idling = false;
        return false;
    }
    reportSent(line.getString(), sp, log);
    if (!getCompleteResponse(waitFor.getString(), rs.getArray2(), log, sp)) {
        m_idling = false;
        return false;
    }
    return true;
}

// ---- raw commands ----

bool _lvImap::sendRawCommand_noGetResponse(const char* text, ImapResultSet& rs, StringBuffer& tagOut, LogBase& log,
                                           SocketParams& sp) {
    tagOut.clear();
    if (!text) return false;
    StringBuffer cmd(text);
    cmd.trim2();
    getNextTag(tagOut);
    rs.setTag(tagOut.getString());
    rs.setCommand("RAW");
    StringBuffer line(tagOut);
    line.appendChar(' ');
    line.append(cmd);
    // A login sent raw carries its credentials: the records show only the
    // command word.
    StringBuffer word;
    cmd.getNthDelimited(0, ' ', false, false, word);
    const bool secret = word.equalsIgnoreCase("LOGIN") || word.equalsIgnoreCase("AUTHENTICATE");
    if (secret) line.setSecureBuf(true);
    StringBuffer shownLine(tagOut);
    shownLine.appendChar(' ');
    if (secret) {
        shownLine.append(word);
        shownLine.append(" ...");
    } else {
        shownLine.append(cmd);
    }
    m_lastCommand.setString(shownLine);
    line.append("\r\n");
    shownLine.append("\r\n");
    appendRequestToSessionLog(shownLine.getString());
    bool ok;
    if (cmd.beginsWith("[replace-nulls]")) {
        StringBuffer shown(line);
        shown.replaceFirstOccurance("[replace-nulls]", "", false);
        DataBuffer bytes;
        const char* s = shown.getString();
        while (const char* nul = strstr(s, "<NULL>")) {
            bytes.append(s, unsigned(nul - s));
            bytes.appendChar('\0');
            s = nul + 6;
        }
        bytes.append(s, unsigned(strlen(s)));
        ok = sendCommandDb(bytes, log, sp);
        if (ok) reportSent(shown.getString(), sp, log);
    } else {
        ok = sendCommand(line, log, sp);
        if (ok) reportSent(shownLine.getString(), sp, log);
    }
    if (secret) {
        line.secureClear();
        cmd.secureClear();
    }
    return ok;
}

bool _lvImap::sendRawCommand(const char* text, ImapResultSet& rs, LogBase& log, SocketParams& sp) {
    StringBuffer tag;
    if (!sendRawCommand_noGetResponse(text, rs, tag, log, sp)) return false;
    return getCompleteResponse(tag.getString(), rs.getArray2(), log, sp);
}

bool _lvImap::sendRawCommandBinary(const DataBuffer& bytes, ImapResultSet& rs, LogBase& log, SocketParams& sp) {
    if (bytes.getSize() == 0) return false;
    StringBuffer text;
    text.appendN(reinterpret_cast<const char*>(bytes.getData2()), bytes.getSize());
    return sendRawCommand(text.getString(), rs, log, sp);
}

// ---- IDLE ----

bool _lvImap::parseAddIdleResponseLine(const StringBuffer& line, StringBuffer& xmlOut) {
    const char* s = line.getString();
    if (s[0] != '*' || line.getSize() < 3) return false;
    const char* p = s + 2;
    const char* digits = p;
    while (*p >= '0' && *p <= '9') ++p;
    if (p == digits || *p != ' ') return false;
    StringBuffer n;
    n.appendN(digits, unsigned(p - digits));
    const char* k = p + 1;
    if (strncmp(k, "FETCH", 5) == 0) {
        const char* f = strstr(k, "(FLAGS");
        if (!f) return false;
        f += 6;
        while (*f == ' ') ++f;
        if (*f != '(') return false;
        const char* close = strchr(f, ')');
        if (!close) return false;
        xmlOut.append("<flags seqnum=\"");
        xmlOut.append(n);
        xmlOut.append("\"");
        if (const char* uid = strstr(k, "UID ")) {
            uid += 4;
            while (*uid == ' ') ++uid;
            const char* ue = uid;
            while (*ue >= '0' && *ue <= '9') ++ue;
            if (ue != uid) {
                xmlOut.append(" uid=\"");
                xmlOut.appendN(uid, unsigned(ue - uid));
                xmlOut.append("\"");
            }
        }
        xmlOut.append(">");
        // Pieces split at spaces outside quotes; a backslash keeps the
        // character after it.
        const char* piece = f + 1;
        bool quoted = false;
        for (const char* q = f + 1;; ++q) {
            if (q == close || (*q == ' ' && !quoted)) {
                xmlOut.append("<flag>");
                // A count of 0 would mean "to the NUL" to the encoder.
                if (q > piece) xmlOut.appendAndXmlEntityEncode(piece, unsigned(q - piece));
                xmlOut.append("</flag>");
                if (q == close) break;
                piece = q + 1;
            } else if (*q == '"') {
                quoted = !quoted;
            } else if (*q == '\\' && q + 1 < close) {
                ++q;
            }
        }
        xmlOut.append("</flags>");
        return true;
    }
    const char* element = nullptr;
    if (strncmp(k, "EXPUN", 5) == 0)
        element = "expunge";
    else if (strncmp(k, "EXIST", 5) == 0)
        element = "exists";
    else if (strncmp(k, "RECEN", 5) == 0)
        element = "recent";
    if (element) {
        xmlOut.appendChar('<');
        xmlOut.append(element);
        xmlOut.appendChar('>');
        xmlOut.append(n);
        xmlOut.append("</");
        xmlOut.append(element);
        xmlOut.appendChar('>');
        return true;
    }
    // The server's text is content, never markup of the document.
    xmlOut.append("<raw>");
    if (line.getSize()) xmlOut.appendAndXmlEntityEncode(line.getString(), line.getSize());
    xmlOut.append("</raw>");
    return true;
}

bool _lvImap::idleCheck(unsigned waitMs, XString& xmlOut, SocketParams& sp, LogBase& log) {
    LogContextExitor ctx(log, "idleCheck");
    StringBuffer xml("<idle>");
    bool ok = true;
    if (waitMs == 0) {
        if (!m_socket) {
            xml.append("</idle>");
            xmlOut.setFromUtf8(xml.getString());
            return false;
        }
        if (!m_socket->pollDataAvailable(sp, log)) {
            xml.append("</idle>");
            xmlOut.setFromUtf8(xml.getString());
            return !sp.hasNonTimeoutError();
        }
        waitMs = 10;
    }
    ImapResponse r;
    for (;;) {
        if (!m_socket) {
            ok = false;
            break;
        }
        sp.initFlags();
        const ImapReadStatus st = readImapResponse(*m_socket, m_limits, waitMs, sp, r, log);
        if (st != ImapReadStatus::kOk) {
            if (st == ImapReadStatus::kReceiveFailed && sp.m_timedOut && r.text.getSize() == 0) break;
            if (sp.hasAnyError()) {
                sp.logSocketResults("idleCheck", log);
            } else {
                appendErrorToSessionLog("Failed to receive IDLE data on socket.");
            }
            handleSocketFailure();
            ok = false;
            break;
        }
        noteResponse(r, log, sp);
        if (r.text.getSize() && !parseAddIdleResponseLine(r.text, xml))
            log.LogDataSb("idleResponseParseError", r.logForm);
        waitMs = 1;
    }
    xml.append("</idle>");
    xmlOut.setFromUtf8(xml.getString());
    return ok;
}

// ---- LOGOUT and closing ----

bool _lvImap::logout(StringBuffer& responseOut, SocketParams& sp, LogBase& log) {
    LogContextExitor ctx(log, "logout");
    m_numEmailsInMailbox = 0;
    m_idling = false;
    responseOut.clear();
    if (!m_socket) {
        log.LogError("No connection to IMAP server.");
        return false;
    }
    appendInfoToSessionLog("Logout...");
    StringBuffer tag;
    getNextTag(tag);
    StringBuffer line(tag);
    line.append(" LOGOUT");
    m_lastCommand.setString(line);
    line.append("\r\n");
    if (!sendFew(line, log, sp)) {
        handleSocketFailure();
        return false;
    }
    appendResponseStartToSessionLog();
    if (!getServerResponseLine2(responseOut, log, sp)) return false;
    appendResponseLineToSessionLog(responseOut);
    if (sp.m_progressMonitor) sp.m_progressMonitor->progressInfo("ImapCmdResp", responseOut.getString());
    return true;
}

void _lvImap::closeSocket(bool awaitPeer, LogBase& log, ProgressMonitor* pm) {
    if (m_socket) m_socket->sockClose(true, true, awaitPeer ? m_readTimeoutMs : 0, log, pm, false);
}

void _lvImap::imapDisconnect(LogBase& log, SocketParams& sp) {
    m_numEmailsInMailbox = 0;
    m_idling = false;
    if (!m_socket) return;
    appendInfoToSessionLog("Disconnecting...");
    if (m_socket->isSsh()) {
        if (log.m_verboseLogging) log.LogInfo("Closing the SSH channel, if it exists.");
        m_socket->sshCloseChannel(sp, log);
        if (!m_socket->isSsh()) {
            log.LogError("Lost SSH tunnel when closing the channel.");
            closeSocket(true, log, sp.m_progressMonitor);
            m_socket->decRefCount();
            m_socket = nullptr;
        }
        return;
    }
    log.LogInfo("Closing the non-SSH tunneled IMAP connection.");
    closeSocket(true, log, sp.m_progressMonitor);
    m_socket->decRefCount();
    m_socket = nullptr;
}

void _lvImap::ensureImapDisconnect(SocketParams& sp) {
    appendInfoToSessionLog("Disconnecting if already connected.");
    LogNull quiet;
    imapDisconnect(quiet, sp);
}

void _lvImap::closeImapSocket() {
    if (!m_socket) return;
    LogNull quiet;
    closeSocket(true, quiet, nullptr);
    m_socket->decRefCount();
    m_socket = nullptr;
}

void _lvImap::handleSocketFailure() {
    if (!m_socket) return;
    LogNull quiet;
    m_socket->sockClose(true, true, 0, quiet, nullptr, false);
}
