// One mail transaction on an open, authenticated connection: MAIL, RCPT
// (one at a time or pipelined), DATA, the dot-stuffed message, its
// terminator and the final reply, with the fate of every recipient.
#include <memory>

#include "core/LogBase.h"
#include "core/XString.h"
#include "mail/SmtpConnImpl.h"
#include "mail/SmtpDotStuff.h"
#include "mail/SmtpSend.h"
#include "net/Socket2.h"
#include "net/SocketParams.h"
#include "platform/FileSys.h"
#include "platform/ProgressMonitor.h"
#include "text/lvPunyCode.h"

namespace {

// One message of the sent-mail log, between its marker lines, appended as
// its bytes go out: a streamed message is never held whole.
class SentMailLog {
public:
    explicit SentMailLog(const StringBuffer& path) {
        m_path.setFromSbUtf8(path);
        append("--BEGIN SENT LUMVEK EMAIL--\n", 28);
    }
    ~SentMailLog() { append("\n--END SENT LUMVEK EMAIL--\n", 27); }
    SentMailLog(const SentMailLog&) = delete;
    SentMailLog& operator=(const SentMailLog&) = delete;
    void append(const void* data, unsigned n) {
        LogNull quiet;
        FileSys::appendFileX(m_path, data, n, quiet);
    }

private:
    XString m_path;
};

constexpr unsigned kNoDelayOffAbove = 10000;

// CR, LF or NUL would end the command early and start another one; angle
// brackets would close the path and open parameters of our choosing.
bool addressIsSafe(const StringBuffer& address) {
    for (unsigned i = 0; i < address.getSize(); ++i) {
        const unsigned char c = address.charAt(i);
        if (c == '\r' || c == '\n' || c == 0 || c == '<' || c == '>') return false;
    }
    return true;
}

bool parameterIsSafe(const StringBuffer& value) {
    for (unsigned i = 0; i < value.getSize(); ++i) {
        const unsigned char c = value.charAt(i);
        if (c == '\r' || c == '\n' || c == 0) return false;
    }
    return true;
}

// The form a recipient is sent in: the brackets around a 7-bit address
// dropped (in place), or an internationalised domain in its "xn--" form.
void recipientWireForm(StringBuffer& address, StringBuffer& out, LogBase& log) {
    if (address.is7bit(100)) {
        while (address.lastChar() == '>') address.shorten(1);
        while (address.getSize() && address.charAt(0) == '<') address.removeChunk(0, 1);
        out.append(address);
        return;
    }
    ExtPtrArraySb parts;
    parts.setOwnsObjects(true);
    address.split(parts, '@', false, false);
    auto puny = [&](const StringBuffer& text, StringBuffer& to) {
        XString in, encoded;
        in.setFromSbUtf8(text);
        to.append("xn--");
        if (_lvPunyCode::punyEncode(in, encoded, log)) to.append(encoded.getUtf8());
    };
    if (parts.getSize() != 2) {
        puny(address, out);
        return;
    }
    out.append(*parts.sbAt(0));
    out.appendChar('@');
    ExtPtrArraySb labels;
    labels.setOwnsObjects(true);
    parts.sbAt(1)->split(labels, '.', false, false);
    for (int i = 0; i < labels.getSize(); ++i) {
        if (i) out.appendChar('.');
        const StringBuffer* label = labels.sbAt(i);
        if (!label) continue;
        if (label->is7bit(1000))
            out.append(*label);
        else
            puny(*label, out);
    }
}

}  // namespace

SmtpSend::SmtpSend() {
    m_recipients.setOwnsObjects(true);
    m_badAddresses.setOwnsObjects(true);
    m_goodAddresses.setOwnsObjects(true);
}

unsigned SmtpSend::heapUsage() const {
    return m_mailFrom.getSize() + m_recipients.memoryUsage() + m_mimeData.getSize() + m_badAddresses.memoryUsage() +
           m_goodAddresses.memoryUsage();
}

bool SmtpConnImpl::sendSmtpEmail(SmtpSend& job, SocketParams& sp, LogBase& log) {
    LogContextExitor ctx(log, "sendSmtpEmail");
    sp.initFlags();
    clearReplyState();
    job.m_retryOnNewConnection = false;
    job.m_numSent = 0;
    job.m_numAccepted = 0;
    if (job.m_recipients.getSize() == 0) {
        m_failReason.setString("NoValidRecipients");
        log.LogError("No SMTP recipients.");
        log.LogError(
            "You have not added any TO, CC, or BCC recipients.  Make sure to call email.AddTo, AddCC, or AddBcc at "
            "least once.");
        log.LogError("There is no point in trying to send an email if there are no recipients.");
        return false;
    }
    // Checked before anything is sent: no address or DSN value may carry a
    // second command or parameters into the envelope.
    StringBuffer from(job.m_mailFrom);
    from.trim2();
    if (!addressIsSafe(from)) {
        m_failReason.setString("FromFailure");
        log.LogError("The sender address holds a line break, NUL or angle bracket.");
        return false;
    }
    bool allSafe = true;
    for (int i = 0; i < job.m_recipients.getSize(); ++i) {
        StringBuffer* r = job.m_recipients.sbAt(i);
        if (!r) continue;
        StringBuffer bare(*r);
        while (bare.lastChar() == '>') bare.shorten(1);
        while (bare.getSize() && bare.charAt(0) == '<') bare.removeChunk(0, 1);
        if (addressIsSafe(bare)) continue;
        log.LogError("A recipient address holds a line break, NUL or angle bracket.");
        job.m_badAddresses.appendString(r->getString());
        allSafe = false;
    }
    if (!allSafe) {
        m_failReason.setString("SomeBadRecipients");
        return false;
    }
    if (!parameterIsSafe(m_dsnEnvid) || !parameterIsSafe(m_dsnNotify) || !parameterIsSafe(m_dsnRet)) {
        m_failReason.setString("Failed");
        log.LogError("A DSN parameter holds a line break or NUL.");
        return false;
    }

    SmtpReplyList replies;
    const bool envelope = (m_hasPipelining && job.m_allowPipelining) ? sendWithPipelining(job, replies, sp, log)
                                                                     : sendNonPipelining(job, replies, sp, log);
    if (!envelope) {
        consumeMimeSizeProgress(job.m_progressTotal, sp, log);
        return false;
    }
    if (job.m_verifyOnly) {
        smtpRset(sp, log);
        return true;
    }

    bool endsWithCrlf = false;
    const bool sent =
        job.m_mimeSource ? sendStreamedData(job, endsWithCrlf, sp, log) : sendMemoryData(job, endsWithCrlf, sp, log);
    if (!sent) {
        if (sp.m_aborted) {
            log.LogError("Aborted by application callback while sending MIME data.");
            m_failReason.setString("Aborted");
        } else {
            log.LogError("Failed when sending MIME body");
        }
        closeSmtpConnection2();
        return false;
    }
    // A message that ends its last line already needs only the period
    // line; another CRLF would add an empty line to what arrives.
    if (!sendCmdToSmtp(endsWithCrlf ? ".\r\n" : "\r\n.\r\n", false, sp, log)) {
        if (sp.m_aborted) {
            log.LogError("Aborted by application callback at DATA terminator.");
            m_failReason.setString("Aborted");
        } else {
            log.LogError("SMTP failed when sending DATA terminator.");
        }
        closeSmtpConnection2();
        return false;
    }
    m_replyStatus = 0;
    m_replyLine.clear();
    SmtpResponse* reply = readSmtpResponse(".", sp, log);
    if (reply) replies.add(reply);
    if (sp.m_aborted) {
        // Whether the server took the message is unknown: not a success.
        log.LogError("Aborted by application callback at DATA terminator.");
        m_failReason.setString("Aborted");
        closeSmtpConnection2();
        return false;
    }
    if (m_replyStatus < 1) {
        log.LogError("SMTP failed when receiving the DATA terminator response.");
        sp.logSocketResults("smtpRcvFinalResponse", log);
        closeSmtpConnection2();
        return false;
    }
    if (m_replyStatus < 200 || m_replyStatus >= 300) {
        log.LogError("Non-success DATA terminator response.");
        m_failReason.setString("DataFailure");
        closeSmtpConnection2();
        return false;
    }
    return true;
}

bool SmtpConnImpl::sendNonPipelining(SmtpSend& job, SmtpReplyList& replies, SocketParams& sp, LogBase& log) {
    LogContextExitor ctx(log, "sendNonPipelining");
    job.m_retryOnNewConnection = false;
    StringBuffer mailLine;
    if (!sendMailFrom(job.m_mailFrom, mailLine, sp, log)) {
        if (!sp.m_aborted && !sp.m_timedOut) job.m_retryOnNewConnection = true;
        return false;
    }
    SmtpResponse* reply = readSmtpResponse(mailLine.getString(), sp, log);
    if (!reply) return false;
    replies.add(reply);
    if (!reply->isSuccess()) {
        if (reply->m_status == 421 || reply->m_status == 451) job.m_retryOnNewConnection = true;
        m_failReason.setString("FromFailure");
        smtpRset(sp, log);
        return false;
    }
    if (!rcptTo(job, replies, sp, log)) return false;
    if (job.m_verifyOnly) return true;
    if (job.m_numAccepted == 0) {
        smtpRset(sp, log);
        log.LogError("No valid recipients");
        m_failReason.setString("NoValidRecipients");
        return false;
    }
    if (job.m_numAccepted != job.m_numSent && m_allOrNone) {
        smtpRset(sp, log);
        m_failReason.setString("SomeBadRecipients");
        log.LogError("A recipient was refused and AllOrNone is set: the message is not sent.");
        return false;
    }
    if (!sendCmdToSmtp("DATA\r\n", false, sp, log)) return false;
    reply = readSmtpResponse("DATA\r\n", sp, log);
    if (!reply) return false;
    replies.add(reply);
    if (reply->m_status == 354) return true;
    smtpRset(sp, log);
    if (reply->m_status == 421) job.m_retryOnNewConnection = true;
    log.LogError("Non-success DATA response.");
    m_failReason.setString("DataFailure");
    return false;
}

bool SmtpConnImpl::sendWithPipelining(SmtpSend& job, SmtpReplyList& replies, SocketParams& sp, LogBase& log) {
    LogContextExitor ctx(log, "sendWithPipelining");
    job.m_numAccepted = 0;
    job.m_numSent = 0;
    sp.initFlags();
    job.m_retryOnNewConnection = false;
    auto writeFailed = [&]() {
        if (!sp.m_aborted && !sp.m_timedOut) job.m_retryOnNewConnection = true;
        return false;
    };
    StringBuffer mailLine;
    if (!sendMailFrom(job.m_mailFrom, mailLine, sp, log)) return writeFailed();
    ExtPtrArraySb rcptLines;
    rcptLines.setOwnsObjects(true);
    for (int i = 0; i < job.m_recipients.getSize(); ++i) {
        StringBuffer line;
        if (!sendRcptTo(i, job, line, sp, log)) {
            log.LogError("Failed to send RCPT TO command.");
            return writeFailed();
        }
        rcptLines.appendString(line.getString());
        ++job.m_numSent;
    }
    // With AllOrNone, DATA waits for the RCPT replies: once DATA is
    // accepted the message could no longer be held back.
    const bool dataInBatch = !job.m_verifyOnly && !m_allOrNone;
    if (dataInBatch && !sendCmdToSmtp("DATA\r\n", false, sp, log)) return writeFailed();

    SmtpResponse* reply = readSmtpResponse(mailLine.getString(), sp, log);
    if (!reply) return false;
    replies.add(reply);
    if (!reply->isSuccess()) {
        if (reply->m_status == 421) job.m_retryOnNewConnection = true;
        m_failReason.setString("FromFailure");
        if (reply->m_status == 354) {
            // The server answered DATA before MAIL: the replies are out of
            // step, and the message would go to recipients not yet read.
            log.LogError("Strange that a 354 response was already received.");
            log.LogInfo("Try turning off the durevoz.SmtpPipelining property by setting it equal to false/0.");
            closeSmtpConnection2();
            return false;
        }
    }
    for (int i = 0; i < job.m_recipients.getSize(); ++i) {
        const StringBuffer* line = rcptLines.sbAt(i);
        if (!readRcptTo(i, line ? *line : StringBuffer(), job, replies, sp, log)) {
            log.LogError("Failed to read RCPT TO response.");
            return false;
        }
    }
    if (job.m_verifyOnly) return true;
    if (!dataInBatch) {
        if (!reply->isSuccess()) {
            smtpRset(sp, log);
            return false;
        }
        if (job.m_numAccepted == 0) {
            smtpRset(sp, log);
            log.LogError("No valid recipients");
            m_failReason.setString("NoValidRecipients");
            return false;
        }
        if (job.m_numAccepted != job.m_numSent) {
            smtpRset(sp, log);
            m_failReason.setString("SomeBadRecipients");
            log.LogError("A recipient was refused and AllOrNone is set: the message is not sent.");
            return false;
        }
        if (!sendCmdToSmtp("DATA\r\n", false, sp, log)) return false;
    }
    SmtpResponse* data = readSmtpResponse("DATA\r\n", sp, log);
    if (!data) return false;
    replies.add(data);
    if (data->m_status == 354) return true;
    if (data->m_status == 421) job.m_retryOnNewConnection = true;
    // A pipelined DATA is refused when every recipient was: that is the
    // failure to report, as without pipelining.
    if (job.m_numAccepted == 0 && data->m_status != 421) {
        log.LogError("No valid recipients");
        m_failReason.setString("NoValidRecipients");
    } else {
        m_failReason.setString("DataFailure");
    }
    smtpRset(sp, log);
    return false;
}

bool SmtpConnImpl::sendMailFrom(const StringBuffer& from, StringBuffer& line, SocketParams& sp, LogBase& log) {
    LogContextExitor ctx(log, "sendMailFrom");
    sp.initFlags();
    line.clear();
    log.LogDataSb("mailFrom", from);
    StringBuffer address(from);
    address.trim2();
    if (address.getSize() == 0) {
        m_failReason.setString("NoFrom");
        log.LogError("Warning: No From Address");
    }
    line.append("MAIL FROM:<");
    line.append(address);
    line.appendChar('>');
    if (m_dsnSupported) {
        if (m_dsnRet.getSize()) {
            line.append(" RET=");
            line.append(m_dsnRet);
        }
        if (m_dsnEnvid.getSize()) {
            line.append(" ENVID=");
            line.append(m_dsnEnvid);
        }
    }
    line.append("\r\n");
    if (sendCmdToSmtp(line.getString(), false, sp, log)) return true;
    log.LogError("Failed to send MAIL FROM:<");
    log.LogDataSb("address", address);
    closeSmtpConnection2();
    return false;
}

bool SmtpConnImpl::rcptTo(SmtpSend& job, SmtpReplyList& replies, SocketParams& sp, LogBase& log) {
    LogContextExitor ctx(log, "rcptTo");
    job.m_numAccepted = 0;
    job.m_numSent = 0;
    sp.initFlags();
    for (int i = 0; i < job.m_recipients.getSize(); ++i) {
        if (!job.m_recipients.sbAt(i)) continue;
        StringBuffer line;
        if (!sendRcptTo(i, job, line, sp, log)) {
            log.LogError("Failed to send RCPT TO command.");
            return false;
        }
        ++job.m_numSent;
        if (!readRcptTo(i, line, job, replies, sp, log)) {
            log.LogError("Failed to read RCPT TO response.");
            return false;
        }
    }
    return true;
}

bool SmtpConnImpl::sendRcptTo(int index, SmtpSend& job, StringBuffer& line, SocketParams& sp, LogBase& log) {
    LogContextExitor ctx(log, "sendRcptTo");
    sp.initFlags();
    StringBuffer* address = job.m_recipients.sbAt(index);
    if (!address || address->getSize() == 0) return false;
    line.setString("RCPT TO:<");
    recipientWireForm(*address, line, log);
    if (line.lastChar() == ';') line.shorten(1);
    line.appendChar('>');
    if (m_dsnSupported && m_dsnNotify.getSize()) {
        line.append(" NOTIFY=");
        line.append(m_dsnNotify);
    }
    line.append("\r\n");
    if (sendCmdToSmtp(line.getString(), false, sp, log)) return true;
    if (sp.m_progressMonitor && sp.m_progressMonitor->abortCheck(log)) {
        sp.m_aborted = true;
        log.LogError("Aborted by application callback when sending RCPT TO");
        m_failReason.setString("Aborted");
    } else {
        log.LogError("Failed to send RCPT TO:<");
        log.LogDataSb("address", *address);
    }
    closeSmtpConnection2();
    return false;
}

bool SmtpConnImpl::readRcptTo(int index, const StringBuffer& line, SmtpSend& job, SmtpReplyList& replies,
                              SocketParams& sp, LogBase& log) {
    LogContextExitor ctx(log, "readRcptTo");
    sp.initFlags();
    const StringBuffer* address = job.m_recipients.sbAt(index);
    if (!address) return false;
    SmtpResponse* reply = readSmtpResponse(line.getString(), sp, log);
    if (!reply) return false;
    replies.add(reply);
    if (sp.m_progressMonitor && sp.m_progressMonitor->consumeProgress(80, log)) {
        sp.m_aborted = true;
        log.LogError("Aborted by application callback after receiving RCPT TO response.");
        m_failReason.setString("Aborted");
        return false;
    }
    if (reply->isSuccess()) {
        ++job.m_numAccepted;
        log.LogDataSb("recipient", *address);
        job.m_goodAddresses.appendString(address->getString());
    } else {
        if (reply->m_status == 421) job.m_retryOnNewConnection = true;
        log.LogDataSb("bad_address", *address);
        job.m_badAddresses.appendString(address->getString());
    }
    return true;
}

bool SmtpConnImpl::sendMemoryData(SmtpSend& job, bool& endsWithCrlf, SocketParams& sp, LogBase& log) {
    DataBuffer stuffed;
    SmtpDotStuffer stuffer;
    if (!stuffed.ensureBuffer(job.m_mimeData.getSize() + 1000) ||
        !stuffer.stuff(job.m_mimeData.getData2(), job.m_mimeData.getSize(), stuffed)) {
        m_failReason.setString("Failed");
        return false;
    }
    endsWithCrlf = stuffer.endsWithCrlf();
    if (m_logMailSentFilename.getSize()) {
        SentMailLog record(m_logMailSentFilename);
        record.append(stuffed.getData2(), stuffed.getSize());
    }
    log.LogDataUint32("mimeDataSize", stuffed.getSize());
    return sendDataToSmtp(stuffed.getData2(), stuffed.getSize(), log, sp);
}

namespace {

// The DATA bytes of a streamed message, written to the connection as they
// come (and to the sent-mail log, when there is one), with what the
// terminator needs to know about their end.
class SmtpSocketOutput : public _lvOutput {
public:
    SmtpSocketOutput(Socket2& socket, unsigned pieceSize, unsigned timeoutMs, SentMailLog* record)
        : m_socket(socket), m_pieceSize(pieceSize), m_timeoutMs(timeoutMs), m_record(record) {}
    bool _writeBytes(const char* data, unsigned n, _lvIoParams& p, LogBase& log) override {
        if (!n) return true;
        if (m_record) m_record->append(data, n);
        if (n >= 2) {
            m_last[0] = data[n - 2];
            m_last[1] = data[n - 1];
        } else {
            m_last[0] = m_last[1];
            m_last[1] = data[0];
        }
        m_total += n;
        return m_socket.s2_sendManyBytes(reinterpret_cast<const unsigned char*>(data), n, m_pieceSize, m_timeoutMs, log,
                                         static_cast<SocketParams&>(p));
    }
    bool endsWithCrlf() const { return m_last[0] == '\r' && m_last[1] == '\n'; }
    uint64_t total() const { return m_total; }

private:
    Socket2& m_socket;
    unsigned m_pieceSize;
    unsigned m_timeoutMs;
    SentMailLog* m_record;
    char m_last[2] = {0, 0};
    uint64_t m_total = 0;
};

}  // namespace

bool SmtpConnImpl::sendStreamedData(SmtpSend& job, bool& endsWithCrlf, SocketParams& sp, LogBase& log) {
    LogContextExitor ctx(log, "sendStreamedData");
    if (!m_socket) {
        log.LogError("no connection.");
        return false;
    }
    m_socket->setTcpNoDelay(false, log);
    std::unique_ptr<SentMailLog> record;
    if (m_logMailSentFilename.getSize()) record.reset(new SentMailLog(m_logMailSentFilename));
    SmtpSocketOutput out(*m_socket, m_sendBufferSize ? m_sendBufferSize : 32767, m_readTimeoutMs, record.get());
    const bool ok = job.m_mimeSource->mimeAssembler(&out, true, sp, log);
    record.reset();
    if (m_socket) m_socket->setTcpNoDelay(true, log);
    m_sessionLog.append("{");
    m_sessionLog.appendInt64(static_cast<int64_t>(out.total()));
    m_sessionLog.append(" bytes}\n");
    log.LogDataInt64("numBytesSent", static_cast<int64_t>(out.total()));
    if (!ok) {
        m_failReason.setString(sp.m_timedOut ? "Timeout" : sp.m_aborted ? "Aborted" : "ConnectionLost");
        sp.logSocketResults("sendStreamedData", log);
    }
    endsWithCrlf = out.endsWithCrlf();
    return ok;
}

bool SmtpConnImpl::sendDataToSmtp(const unsigned char* data, unsigned n, LogBase& log, SocketParams& sp) {
    LogContextExitor ctx(log, "sendDataToSmtp");
    if (!n) {
        log.LogError("No MIME to send for this email?");
        return false;
    }
    if (!m_socket) {
        log.LogError("no connection.");
        return false;
    }
    const bool noDelayOff = n > kNoDelayOffAbove;
    if (noDelayOff) m_socket->setTcpNoDelay(false, log);
    m_sessionLog.append("{");
    m_sessionLog.append(n);
    m_sessionLog.append(" bytes}\n");
    const bool ok =
        m_socket->s2_sendManyBytes(data, n, m_sendBufferSize ? m_sendBufferSize : 32767, m_readTimeoutMs, log, sp);
    if (ProgressMonitor* pm = sp.m_progressMonitor) pm->progressInfo(ok ? "SmtpDataSent" : "SmtpDataSendFailed", "...");
    if (!ok) {
        m_failReason.setString(sp.m_timedOut ? "Timeout" : sp.m_aborted ? "Aborted" : "ConnectionLost");
        sp.logSocketResults("sendDataToSmtp", log);
    }
    if (noDelayOff && m_socket) m_socket->setTcpNoDelay(true, log);
    log.LogDataUint32("numBytesSent", n);
    return ok;
}

void SmtpConnImpl::consumeMimeSizeProgress(int amount, SocketParams& sp, LogBase& log) {
    if (sp.m_aborted) return;
    ProgressMonitor* pm = sp.m_progressMonitor;
    if (!pm || pm->get_Aborted(log)) return;
    if (pm->consumeProgress(amount, log)) {
        sp.m_aborted = true;
        log.LogError("Aborted by application callback.");
        m_failReason.setString("Aborted");
    }
}
