// The record of the last response, raw commands and IDLE.
#include "core/DataBuffer.h"
#include "core/ExtPtrArray.h"
#include "core/LogBase.h"
#include "core/LumvekCritSec.h"
#include "imap/ClsImap.h"
#include "imap/ImapResultSet.h"
#include "mail/DureVozCall.h"

namespace {

constexpr const char* kNotIdling = "Not in the IDLE state. Make sure the call to IdleStart succeeded.";

// The tagged reply of a result set is its last line.
bool taggedOk(const ImapResultSet& rs) {
    const ExtPtrArraySb& lines = rs.lines();
    const StringBuffer* last = lines.getSize() ? lines.sbAt(lines.getSize() - 1) : nullptr;
    if (!last || !last->beginsWith(rs.tag().getString())) return false;
    const char* p = last->getString() + rs.tag().getSize();
    if (*p != ' ') return false;
    while (*p == ' ') ++p;
    return (p[0] == 'O' || p[0] == 'o') && (p[1] == 'K' || p[1] == 'k') && (p[2] == ' ' || p[2] == 0 || p[2] == '\r');
}

}  // namespace

void ClsImap::setLastResponse(const StringBuffer& text) {
    CritSecExitor cs(this);
    m_lastResponse.setString(text);
    m_lastResponse.trimTrailingCRLFs();
    m_lastResponseCode.clear();
    const char* open = strchr(text.getString(), '[');
    const char* close = open ? strchr(open + 1, ']') : nullptr;
    if (close) m_lastResponseCode.appendN(open + 1, unsigned(close - open - 1));
}

void ClsImap::setLastResponse(const ExtPtrArraySb& lines) {
    StringBuffer joined;
    for (int i = 0; i < lines.getSize(); ++i) {
        const StringBuffer* line = lines.sbAt(i);
        if (!line) continue;
        joined.append(*line);
        if (!line->endsWith("\r\n")) joined.append("\r\n");
    }
    if (joined.endsWith("\r\n")) joined.shorten(2);
    setLastResponse(joined);
}

void ClsImap::clearLastResponse() {
    CritSecExitor cs(this);
    m_lastResponse.clear();
    m_lastResponseCode.clear();
}

void ClsImap::explainLastResponse(LogBase& log) {
    if (!m_lastResponse.containsSubstringNoCase("Invalid state")) return;
    log.LogError("An IMAP session can be in one of four states:");
    log.LogError("1) Not Authenticated State: The state after initially connecting.");
    log.LogError("2) Authenticated State: The state after successful authentication.");
    log.LogError("3) Selected State: The state after selecting a mailbox.");
    log.LogError("4) Logout State: The state after sending a Logout command.");
    log.LogError("The \"invalid state\" error means the session is not in a valid state for the given command.");
    log.LogError(
        "Perhaps authentication failed or has not yet happened, or a mailbox has not yet been selected (or "
        "the mailbox selection failed).");
}

bool ClsImap::sendRawCommandInner(const char* command, bool& okOut, ProgressEvent* progress, LogBase& log) {
    okOut = false;
    clearLastResponse();
    CallParams cp(*this, progress);
    StringBuffer cmd(command);
    cmd.trim2();
    const bool isAuth = cmd.beginsWith("AUTH");
    if (isAuth) log.LogInfo("Looks like an authenticate command...");
    ImapResultSet rs;
    const bool exchanged = m_imap.sendRawCommand(cmd.getString(), rs, log, cp.sp);
    if (isAuth) cmd.secureClear();
    setLastResponse(rs.lines());
    if (exchanged) okOut = rs.isOK(false, log);
    if (isAuth) {
        // Only the command's own tagged OK says the login worked; an " OK"
        // elsewhere in the reply says nothing.
        m_authBypassed = exchanged && taggedOk(rs);
        log.LogInfo(m_authBypassed ? "Looks like authentication was successful.."
                                   : "Looks like authentication was NOT successful..");
    }
    return exchanged;
}

template <class Exchange>
bool ClsImap::rawCall(const char* context, ProgressEvent* progress, Exchange&& exchange) {
    CritSecExitor cs(this);
    clearLastResponse();
    LightContextExitor ctx(*this, context);
    CallParams cp(*this, progress);
    const bool ok = exchange(cp.sp);
    logSuccessFailure(ok);
    return ok;
}

bool ClsImap::SendRawCommand(XString& command, ProgressEvent* progress, XString& out) {
    out.clear();
    return rawCall("SendRawCommand", progress, [&](SocketParams&) {
        StringBuffer word;
        StringBuffer(command.getUtf8()).getNthDelimited(0, ' ', false, false, word);
        // A login's credentials stay out of the log.
        if (word.equalsIgnoreCase("LOGIN") || word.equalsIgnoreCase("AUTHENTICATE")) {
            command.setSecureX(true);
            m_log.LogDataSb("command_utf8", word);
        } else {
            m_log.LogDataX("command_utf8", command);
            m_log.LogDataQP("command_utf8_qp", command.getUtf8());
        }
        bool replyOk = false;
        if (!sendRawCommandInner(command.getAnsi(), replyOk, progress, m_log)) return false;
        out.appendAnsi(m_lastResponse.getString());
        return true;
    });
}

bool ClsImap::SendRawCommandB(XString& command, ProgressEvent* progress, DataBuffer& out) {
    out.clear();
    return rawCall("SendRawCommandB", progress, [&](SocketParams&) {
        bool replyOk = false;
        if (!sendRawCommandInner(command.getAnsi(), replyOk, progress, m_log)) return false;
        out.append(m_lastResponse.getString(), m_lastResponse.getSize());
        return true;
    });
}

bool ClsImap::SendRawCommandC(DataBuffer& command, ProgressEvent* progress, DataBuffer& out) {
    out.clear();
    return rawCall("SendRawCommandC", progress, [&](SocketParams& sp) {
        ImapResultSet rs;
        const bool ok = m_imap.sendRawCommandBinary(command, rs, m_log, sp);
        setLastResponse(rs.lines());
        if (ok) out.append(m_lastResponse.getString(), m_lastResponse.getSize());
        return ok;
    });
}

bool ClsImap::IdleStart(ProgressEvent* progress) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "IdleStart");
    if (!ensureSelectedState(m_log)) return false;
    CallParams cp(*this, progress);
    ImapResultSet rs;
    const bool exchanged = m_imap.cmdNoArgs("IDLE", rs, m_log, cp.sp);
    setLastResponse(rs.lines());
    // The continuation request is the last line read; a tagged reply means
    // the server refused.
    const ExtPtrArraySb& lines = rs.lines();
    const StringBuffer* last = lines.getSize() ? lines.sbAt(lines.getSize() - 1) : nullptr;
    const bool ok = exchanged && last && last->beginsWith("+");
    if (!ok) {
        m_log.LogDataSb("responseTag", rs.tag());
        m_log.LogDataTrimmed("imapIdleResponse", m_lastResponse);
        explainLastResponse(m_log);
        m_imap.clearIdling();
    }
    logSuccessFailure(ok);
    return ok;
}

bool ClsImap::idling() {
    if (m_imap.isIdling()) return true;
    m_log.LogError(kNotIdling);
    logSuccessFailure(false);
    return false;
}

bool ClsImap::IdleCheck(int timeoutMs, ProgressEvent* progress, XString& out) {
    CritSecExitor cs(this);
    out.clear();
    LogContextExitor ctx(*this, "IdleCheck");
    if (!ensureSelectedState(m_log)) return false;
    if (!idling()) return false;
    CallParams cp(*this, progress);
    const bool ok = m_imap.idleCheck(timeoutMs < 0 ? 0u : unsigned(timeoutMs), out, cp.sp, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsImap::IdleDone(ProgressEvent* progress) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "IdleDone");
    if (!ensureSelectedState(m_log)) return false;
    if (!idling()) return false;
    CallParams cp(*this, progress);
    ImapResultSet rs;
    const bool exchanged = m_imap.cmdNoArgs("DONE", rs, m_log, cp.sp);
    setLastResponse(rs.lines());
    const bool ok = exchanged && rs.isOK(false, m_log);
    if (!ok) {
        m_log.LogDataTrimmed("imapIdleDoneResponse", m_lastResponse);
        explainLastResponse(m_log);
    }
    m_imap.clearIdling();
    logSuccessFailure(ok);
    return ok;
}

void ClsImap::ClearSessionLog() {
    CritSecExitor cs(this);
    m_imap.clearSessionLog();
}
