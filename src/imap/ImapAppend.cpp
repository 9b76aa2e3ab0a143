// APPEND: a message stored in a mailbox with optional flags and internal
// date, sent as a synchronising literal once the server asks for it.
#include <cstring>

#include "core/LogBase.h"
#include "frame/LvSettings.h"
#include "imap/ImapResultSet.h"
#include "imap/_lvImap.h"
#include "net/LumvekSocket.h"
#include "net/Socket2.h"
#include "net/SocketParams.h"
#include "platform/ProgressMonitor.h"

namespace {

// The internal date in IMAP's date-time form, or empty when the text is
// too short to be one.
void normaliseAppendDate(const char* date, StringBuffer& out, LogBase& log) {
    out.setString(date ? date : "");
    if (out.getSize() == 0) return;
    out.replaceFirstOccurance(" (GMT)", " +0000", false);
    out.replaceFirstOccurance(" (BST)", " +0100", false);
    out.replaceFirstOccurance(" (UTC)", " +0000", false);
    if (out.endsWith("GMT") || out.endsWith("UTC")) {
        out.shorten(3);
        out.append("+0000");
    }
    if (out.getSize() < 10) {
        log.LogDataSb("invalidDate", out);
        out.clear();
        return;
    }
    if (out.charAt(1) == '-') out.prepend(" ");
}

void trimMime(const StringBuffer& mime, const char*& start, unsigned& n) {
    const char* s = mime.getString();
    unsigned b = 0;
    unsigned e = mime.getSize();
    auto ws = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (b < e && ws(s[b])) ++b;
    while (e > b && ws(s[e - 1])) --e;
    start = s + b;
    n = e - b;
}

}  // namespace

bool _lvImap::appendMime(const char* mailbox, const StringBuffer& mime, const char* date, bool seen, bool deleted,
                         bool flagged, bool answered, bool draft, ImapResultSet& rs, LogBase& log, SocketParams& sp) {
    LogContextExitor ctx(log, "appendMime");
    log.LogData("date", date ? date : "");
    StringBuffer when;
    normaliseAppendDate(date, when, log);
    if ((mailbox && (strchr(mailbox, '\r') || strchr(mailbox, '\n'))) || when.containsChar('\r') ||
        when.containsChar('\n')) {
        log.LogError("The mailbox name or date holds a CR or LF; nothing is sent.");
        return false;
    }
    const char* body = nullptr;
    unsigned bodyLen = 0;
    trimMime(mime, body, bodyLen);

    StringBuffer tag;
    getNextTag(tag);
    rs.setTag(tag.getString());
    rs.setCommand("APPEND");
    StringBuffer line(tag);
    line.append(" APPEND \"");
    line.append(mailbox ? mailbox : "");
    line.appendChar('"');
    if (seen || deleted || flagged || answered || draft) {
        StringBuffer flags;
        const struct {
            bool on;
            const char* name;
        } kFlags[] = {{seen, "\\Seen"},
                      {deleted, "\\Deleted"},
                      {flagged, "\\Flagged"},
                      {answered, "\\Answered"},
                      {draft, "\\Draft"}};
        for (const auto& f : kFlags) {
            if (!f.on) continue;
            if (flags.getSize()) flags.appendChar(' ');
            flags.append(f.name);
        }
        line.append(" (");
        line.append(flags);
        line.appendChar(')');
    }
    if (when.getSize()) {
        line.append(" \"");
        line.append(when);
        line.appendChar('"');
        StringBuffer bracketed("[");
        bracketed.append(when);
        bracketed.appendChar(']');
        log.LogDataSb("dateInCommand", bracketed);
    }
    line.append(" {");
    line.append(bodyLen + 2);
    line.append("}");
    m_lastCommand.setString(line);
    line.append("\r\n");
    appendRequestToSessionLog(line.getString());
    if (m_socket) m_socket->tcpSocket().setBulkSendBehavior(LvSettings::m_defaultBulkSendBehavior, true);
    if (!sendCommand(line, log, sp)) {
        log.LogError("Failed to send APPEND command");
        log.LogDataSb("ImapCommand", line);
        return false;
    }
    reportSent(line.getString(), sp, log);
    appendResponseStartToSessionLog();

    // The server's answer to the command line: "+" asks for the message; an
    // untagged response may come first and is kept.
    StringBuffer key(tag);
    key.appendChar(' ');
    ImapResponse r;
    for (;;) {
        if (!readResponse(r, m_readTimeoutMs, log, sp)) {
            log.LogError("Failed to get first APPEND response.");
            return false;
        }
        noteResponse(r, log, sp);
        if (m_lastIntermediateResponse.getSize() == 0 || r.text.charAt(0) != '*')
            m_lastIntermediateResponse.setString(r.text);
        if (r.text.charAt(0) != '*') break;
        StringBuffer* element = StringBuffer::createNewSB(r.text);
        if (element) rs.getArray2().appendSb(element);
    }
    const StringBuffer& first = r.text;
    if (first.beginsWithN(key.getString(), key.getSize())) {
        // Completed without asking for the message, which is not sent.
        StringBuffer* element = StringBuffer::createNewSB(first);
        if (element) rs.getArray2().appendSb(element);
        const char* status = first.getString() + key.getSize();
        if (strncmp(status, "BAD", 3) == 0) {
            log.LogDataSb("errorResponse", first);
            if (first.containsSubstringNoCase("Command received in Invalid state"))
                log.LogError(
                    "Check to make sure the session is in the authenticated state.  It may be that the login never "
                    "happened or failed.");
            return false;
        }
        if (strncmp(status, "NO", 2) == 0) log.LogDataSb("errorResponse", first);
        return strncmp(status, "OK", 2) == 0;
    }
    if (first.charAt(0) != '+') {
        log.LogError("Unexpected response to the APPEND command line.");
        log.LogDataSb("response", r.logForm);
        handleSocketFailure();
        return false;
    }

    m_lastAppendedMime.clear();
    m_lastAppendedMime.appendN(body, bodyLen);
    bool needsNoop = false;
    if (m_socket) {
        log.LogDataSb("lastConnectedHostname", m_socket->connectedHost());
        needsNoop = m_appendNoopHostFragment.getSize() &&
                    m_socket->connectedHost().containsSubstringNoCase(m_appendNoopHostFragment.getString());
    }
    log.LogDataUint32("mimeLength", bodyLen + 2);
    // The literal's bytes, then CRLF ending them and CRLF ending the
    // command; the message is sent from where it is, not copied.
    if (!sendBytes(body, bodyLen, log, sp) || !sendBytes("\r\n\r\n", 4, log, sp)) {
        log.LogError("Failed to send MIME message");
        return false;
    }
    // Literal data never enter the session log: their size stands in.
    StringBuffer shown("(");
    shown.append(bodyLen + 2);
    shown.append(" bytes)\r\n");
    appendRequestToSessionLog(shown.getString());

    ImapResultSet noop;
    StringBuffer noopTag;
    if (needsNoop && !sendRawCommand_noGetResponse("NOOP", noop, noopTag, log, sp)) return false;
    const bool ok = getCompleteResponse(tag.getString(), rs.getArray2(), log, sp);
    if (!ok) log.LogError("Failed to get complete response after appending MIME.");
    if (needsNoop) return getCompleteResponse(noopTag.getString(), noop.getArray2(), log, sp) && ok;
    return ok;
}
