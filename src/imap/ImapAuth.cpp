// LOGIN and the AUTHENTICATE exchanges: PLAIN, CRAM-MD5, DIGEST-MD5, NTLM
// and XOAUTH2. Secrets travel only on the wire: working copies are secure
// buffers, wiped once sent, and logs and events show placeholders.
#include <cstring>
#include <memory>

#include "core/DataBuffer.h"
#include "core/ExtPtrArray.h"
#include "core/LogBase.h"
#include "core/XString.h"
#include "httpengine/ClsNtlm.h"
#include "imap/ImapResultSet.h"
#include "imap/_lvImap.h"
#include "mail/SaslCramMd5.h"
#include "mail/SaslDigestMd5.h"
#include "mail/SaslSupport.h"
#include "net/Socket2.h"
#include "net/SocketParams.h"
#include "platform/ProgressMonitor.h"
#include "text/ContentCoding.h"

namespace {

// The tagged reply says OK: after the tag, spaces, then "OK".
bool statusWordIsOk(const StringBuffer& line) {
    const char* p = strchr(line.getString(), ' ');
    if (!p) return false;
    while (*p == ' ') ++p;
    return p[0] == 'O' && p[1] == 'K';
}

}  // namespace

using sasl::SecretText;

bool _lvImap::appendAstring(StringBuffer& line, const char* data, unsigned n, std::vector<unsigned>& cuts) {
    bool needsLiteral = false;
    for (unsigned i = 0; i < n; ++i) {
        const unsigned char c = static_cast<unsigned char>(data[i]);
        if (c == 0) return false;
        if (c == '\r' || c == '\n' || c >= 0x80) needsLiteral = true;
    }
    if (needsLiteral) {
        line.appendChar('{');
        line.append(n);
        line.append(m_literalPlus ? "+}\r\n" : "}\r\n");
        if (!m_literalPlus) cuts.push_back(line.getSize());
        line.appendN(data, n);
        return true;
    }
    line.appendChar('"');
    for (unsigned i = 0; i < n; ++i) {
        if (data[i] == '"' || data[i] == '\\') line.appendChar('\\');
        line.appendChar(data[i]);
    }
    line.appendChar('"');
    return true;
}

bool _lvImap::loginImap(XString& login, XBurnAfterUsing& password, ImapResultSet& rs, LogBase& log, SocketParams& sp) {
    LogContextExitor ctx(log, "loginImap");
    m_numEmailsInMailbox = 0;
    if (!m_socket) {
        password.secureClear();
        log.LogError("No connection to IMAP server.");
        return false;
    }
    m_socket->logConnectionType(log);
    StringBuffer tag;
    getNextTag(tag);
    rs.setTag(tag.getString());
    rs.setCommand("LOGIN");

    SecretText line;
    std::vector<unsigned> cuts;
    line.sb().append(tag);
    line.sb().append(" LOGIN ");
    const StringBuffer& user = login.getAnsiSb();
    if (!appendAstring(line.sb(), user.getString(), user.getSize(), cuts)) {
        password.secureClear();
        log.LogError("The login name holds a NUL byte; it cannot be sent.");
        return false;
    }
    appendRequestToSessionLog(line.sb().getString());
    if (log.m_verboseLogging) log.LogDataTrimmed("ImapCmdSent", line.sb());
    m_lastCommand.setString(line.sb());
    m_lastCommand.append(" \"<password>\"");
    line.sb().appendChar(' ');
    {
        SecretText secret;
        secret.sb().append(password.getAnsiSb());
        password.secureClear();
        if (!appendAstring(line.sb(), secret.sb().getString(), secret.sb().getSize(), cuts)) {
            log.LogError("The password holds a NUL byte; it cannot be sent.");
            return false;
        }
    }
    line.sb().append("\r\n");
    bool early = false;
    const bool sent = sendWithLiterals(line.sb(), cuts, tag.getString(), rs.getArray2(), early, log, sp);
    line.sb().secureClear();
    if (!sent) {
        log.LogError("Failed to send LOGIN command");
        return false;
    }
    StringBuffer shown(tag);
    shown.append(" LOGIN ...");
    reportSent(shown.getString(), sp, log);
    if (early) return true;
    return getCompleteResponse(tag.getString(), rs.getArray2(), log, sp);
}

bool _lvImap::readExchangeLine(StringBuffer& line, LogBase& log, SocketParams& sp) {
    // Untagged lines (a server's "* OK" notices) may come before the
    // continuation; they answer nothing.
    for (int i = 0; i < 1000; ++i) {
        if (!getServerResponseLine2(line, log, sp)) return false;
        if (line.charAt(0) != '*') return true;
        appendResponseLineToSessionLog(line);
        if (sp.m_progressMonitor) sp.m_progressMonitor->progressInfo("ImapCmdResp", line.getString());
        log.LogDataTrimmed("untaggedDuringAuthentication", line);
    }
    log.LogError("Too many untagged lines during authentication.");
    handleSocketFailure();
    return false;
}

bool _lvImap::startAuthenticate(const char* mechanism, const char* info, const char* sendFailure,
                                const char* readFailure, const char* replyLabel, StringBuffer& tag, StringBuffer& reply,
                                LogBase& log, SocketParams& sp) {
    appendInfoToSessionLog(info);
    getNextTag(tag);
    StringBuffer line(tag);
    line.append(" AUTHENTICATE ");
    line.append(mechanism);
    m_lastCommand.setString(line);
    line.append("\r\n");
    appendRequestToSessionLog(line.getString());
    if (!sendFew(line, log, sp)) {
        log.LogError(sendFailure);
        appendErrorToSessionLog(sendFailure);
        handleSocketFailure();
        return false;
    }
    reportSent(line.getString(), sp, log, true);
    if (!readExchangeLine(reply, log, sp)) {
        log.LogError(readFailure);
        appendErrorToSessionLog(readFailure);
        return false;
    }
    appendResponseLineToSessionLog(reply);
    if (sp.m_progressMonitor) sp.m_progressMonitor->progressInfo("ImapCmdResp", reply.getString());
    log.LogDataTrimmed(replyLabel, reply);
    return true;
}

bool _lvImap::challengeOffered(const StringBuffer& reply, const StringBuffer& tag, const char* label,
                               const char* refusal, LogBase& log) {
    if (reply.beginsWith("+ ")) return true;
    log.LogDataTrimmed(label, reply);
    log.LogError(refusal);
    // A tagged reply ends the command; anything else leaves it open.
    if (!reply.beginsWith(tag.getString())) handleSocketFailure();
    return false;
}

bool _lvImap::authenticatePlain(XString& authzId, XString& login, XBurnAfterUsing& password, ImapResultSet& rs,
                                LogBase& log, SocketParams& sp) {
    LogContextExitor ctx(log, "authenticatePlain");
    if (!m_socket) {
        password.secureClear();
        log.LogError("No connection to IMAP server.");
        return false;
    }
    StringBuffer tag;
    StringBuffer reply;
    rs.setCommand("AUTHENTICATE");
    const bool started = startAuthenticate("PLAIN", "(Authenticating w/PLAIN)", "Authenticating w/PLAIN FAILED (1)",
                                           "Authenticating w/PLAIN FAILED (2)", "plainResponse1", tag, reply, log, sp);
    rs.setTag(tag.getString());
    if (!started) {
        password.secureClear();
        return false;
    }
    if (reply.charAt(0) != '+') {
        password.secureClear();
        log.LogError("Unexpected response from AUTHENTICATE PLAIN command.");
        appendErrorToSessionLog("Unexpected response from AUTHENTICATE PLAIN command.");
        // A tagged refusal completes the command; anything else leaves it
        // open.
        if (reply.beginsWith(tag.getString()) && reply.charAt(tag.getSize()) == ' ') {
            StringBuffer* element = StringBuffer::createNewSB(reply);
            if (element) rs.getArray2().appendSb(element);
        } else {
            handleSocketFailure();
        }
        return false;
    }
    SecretText encoded;
    {
        DataBuffer creds;
        creds.setSecure(true);
        creds.append(authzId.getUtf8Sb());
        creds.appendChar(0);
        creds.append(login.getUtf8Sb());
        creds.appendChar(0);
        creds.append(password.getUtf8Sb());
        password.secureClear();
        sasl::base64Line("", creds.getData2(), creds.getSize(), encoded.sb());
        creds.secureClear();
    }
    appendRequestToSessionLog("(Sending AuthzId/Login/Password in Base64 encoding)");
    const bool sent = sendFew(encoded.sb(), log, sp);
    encoded.sb().secureClear();
    if (!sent) {
        log.LogError("Authenticating w/PLAIN FAILED (3)");
        appendErrorToSessionLog("Authenticating w/PLAIN FAILED (3)");
        return false;
    }
    reportSent("(Sent AuthzId/Login/Password in Base64 encoding)", sp, log, true);
    return getCompleteResponse(tag.getString(), rs.getArray2(), log, sp);
}

bool _lvImap::xoauth2Imap(XString& login, XBurnAfterUsing& token, ImapResultSet& rs, LogBase& log, SocketParams& sp) {
    LogContextExitor ctx(log, "xoauth2Imap");
    if (!m_socket) {
        token.secureClear();
        log.LogError("No connection to IMAP server.");
        return false;
    }
    SecretText encoded;
    {
        DataBuffer raw;
        raw.setSecure(true);
        raw.append("user=", 5);
        raw.append(login.getUtf8Sb());
        raw.appendChar(1);
        const StringBuffer& t = token.getUtf8Sb();
        if (!t.beginsWith("Bearer "))
            raw.append("auth=Bearer ", 12);
        else
            raw.append("auth=", 5);
        raw.append(t);
        raw.appendChar(1);
        raw.appendChar(1);
        token.secureClear();
        ContentCoding::encodeBase64_noCrLf(raw.getData2(), raw.getSize(), encoded.sb());
        raw.secureClear();
    }
    m_numEmailsInMailbox = 0;
    m_socket->logConnectionType(log);
    StringBuffer tag;
    getNextTag(tag);
    rs.setTag(tag.getString());
    rs.setCommand("AUTHENTICATE");
    SecretText line;
    line.sb().append(tag);
    line.sb().append(" AUTHENTICATE XOAUTH2 ");
    appendRequestToSessionLog(line.sb().getString());
    if (log.m_verboseLogging) log.LogDataTrimmed("ImapCmdSent", line.sb());
    m_lastCommand.setString(line.sb());
    m_lastCommand.append("<base64_token>");
    line.sb().append(encoded.sb());
    line.sb().append("\r\n");
    encoded.sb().secureClear();
    const bool sent = sendCommand(line.sb(), log, sp);
    line.sb().secureClear();
    if (!sent) {
        log.LogError("Failed to send AUTHENTICATE XOAUTH2 command");
        return false;
    }
    StringBuffer shown(tag);
    shown.append(" AUTHENTICATE XOAUTH2 ...");
    reportSent(shown.getString(), sp, log);

    appendResponseStartToSessionLog();
    StringBuffer key(tag);
    key.appendChar(' ');
    ImapResponse r;
    bool answered = false;
    for (;;) {
        if (sp.m_progressMonitor && sp.m_progressMonitor->get_Aborted(log)) {
            log.LogError("Aborted when getting XOAUTH2 response from IMAP server.");
            appendErrorToSessionLog("Aborted when getting XOAUTH2 response from IMAP server.");
            imapDisconnect(log, sp);
            return false;
        }
        if (!readResponse(r, m_readTimeoutMs, log, sp)) {
            log.LogError("Failed to get next XOAUTH2 response line from IMAP server.");
            appendErrorToSessionLog("Failed to get XOAUTH2 next response line from IMAP server.");
            return false;
        }
        noteResponse(r, log, sp);
        StringBuffer* element = StringBuffer::createNewSB(r.text);
        if (!element) return false;
        rs.getArray2().appendSb(element);
        if (element->charAt(0) == '+') {
            // The error challenge: an empty line ends the exchange. A
            // second challenge is not answered again.
            if (answered) {
                log.LogError("The IMAP server sent a second XOAUTH2 challenge.");
                handleSocketFailure();
                return false;
            }
            answered = true;
            StringBuffer empty("\r\n");
            if (!sendCommand(empty, log, sp)) {
                log.LogError("Failed to send empty XOAUTH2 response");
                return false;
            }
            continue;
        }
        if (element->charAt(0) != '*' && element->beginsWithN(key.getString(), key.getSize())) return true;
    }
}

bool _lvImap::authenticateCramMd5(XString& login, XBurnAfterUsing& password, StringBuffer& finalLine, LogBase& log,
                                  SocketParams& sp) {
    LogContextExitor ctx(log, "authenticateCramMd5");
    if (!m_socket) {
        password.secureClear();
        log.LogError("No connection to IMAP server.");
        return false;
    }
    StringBuffer tag;
    StringBuffer reply;
    if (!startAuthenticate("CRAM-MD5", "(Authenticating w/CRAM-MD5)", "Authenticating w/CRAM-MD5 FAILED",
                           "Authenticating w/CRAM-MD5 FAILED (2)", "cramMd5Response1", tag, reply, log, sp)) {
        password.secureClear();
        return false;
    }
    if (!challengeOffered(reply, tag, "cramMd5Response", "CRAM-MD5 not implemented by this IMAP server.", log)) {
        password.secureClear();
        return false;
    }
    StringBuffer challengeText(reply.getString() + 2);
    challengeText.trim2();
    DataBuffer challenge;
    ContentCoding::decodeBase64ToDb(challengeText.getString(), challengeText.getSize(), challenge);
    SecretText answer;
    {
        SecretText secret;
        secret.sb().append(password.getAnsiSb());
        password.secureClear();
        _lvCramMD5::generateData(login.getAnsiSb(), secret.sb(), challenge, answer.sb());
    }
    SecretText wire;
    sasl::base64Line("", answer.sb().getString(), answer.sb().getSize(), wire.sb());
    appendRequestToSessionLog(wire.sb().getString());
    if (!sendFew(wire.sb(), log, sp)) {
        appendErrorToSessionLog("Authenticating w/CRAM-MD5 FAILED (3)");
        log.LogError("Failed to send CRAM-MD5 response");
        return false;
    }
    reportSent(wire.sb().getString(), sp, log, true);
    StringBuffer last;
    if (!readTaggedFinal(tag.getString(), last, log, sp)) {
        appendErrorToSessionLog("Authenticating w/CRAM-MD5 FAILED (4)");
        return false;
    }
    log.LogDataTrimmed("cramMd5Response2", last);
    finalLine.append(last);
    return statusWordIsOk(last);
}

bool _lvImap::authenticateDigestMd5(XString& login, XBurnAfterUsing& password, StringBuffer& finalLine, LogBase& log,
                                    SocketParams& sp) {
    LogContextExitor ctx(log, "authenticateDigestMd5");
    finalLine.clear();
    if (!m_socket) {
        password.secureClear();
        log.LogError("No connection to IMAP server.");
        return false;
    }
    StringBuffer tag;
    StringBuffer reply;
    if (!startAuthenticate("DIGEST-MD5", "(Authenticating w/Digest-MD5)", "Authenticating w/DIGEST-MD5 FAILED",
                           "Authenticating w/DIGEST-MD5 FAILED (2)", "digestMd5Response1", tag, reply, log, sp)) {
        password.secureClear();
        return false;
    }
    if (!challengeOffered(reply, tag, "digestMd5Response", "DIGEST-MD5 not implemented by this IMAP server.", log)) {
        password.secureClear();
        return false;
    }
    StringBuffer challenge(reply.getString() + 2);
    challenge.trim2();
    DigestMd5Exchange exchange;
    SecretText response;
    {
        SecretText user;
        SecretText secret;
        user.sb().append(login.getAnsiSb());
        secret.sb().append(password.getAnsiSb());
        password.secureClear();
        _lvDigestMD5::digestMd5(user.sb(), secret.sb(), "AUTHENTICATE", "imap", challenge, response.sb(), &exchange,
                                log);
    }
    SecretText wire;
    sasl::base64Line("", response.sb().getString(), response.sb().getSize(), wire.sb());
    appendRequestToSessionLog(response.sb().getString());
    reportSent(response.sb().getString(), sp, log);
    if (!sendFew(wire.sb(), log, sp)) {
        appendErrorToSessionLog("Authenticating w/DIGEST-MD5 FAILED (3)");
        log.LogError("Failed to send DIGEST-MD5 response");
        return false;
    }
    StringBuffer second;
    if (!readExchangeLine(second, log, sp)) {
        appendErrorToSessionLog("Authenticating w/DIGEST-MD5 FAILED (4)");
        return false;
    }
    appendResponseLineToSessionLog(second);
    if (sp.m_progressMonitor) sp.m_progressMonitor->progressInfo("ImapCmdResp", second.getString());
    log.LogDataTrimmed("digestMd5Response2", second);
    StringBuffer last;
    if (second.charAt(0) == '+' && second.getSize() > 4) {
        StringBuffer proof(second.getString() + 2);
        proof.trim2();
        // The server proves it knew the password too; a wrong proof means
        // this is not the server the password belongs to.
        const bool proven = _lvDigestMD5::verifyRspAuth(exchange, proof, log);
        StringBuffer answer(proven ? "\r\n" : "*\r\n");
        if (!sendFew(answer, log, sp)) {
            appendErrorToSessionLog("Authenticating w/DIGEST-MD5 FAILED (4)");
            log.LogError("Failed to send DIGEST-MD5 response");
            return false;
        }
        reportSent(answer.getString(), sp, log);
        if (!readTaggedFinal(tag.getString(), last, log, sp)) {
            appendErrorToSessionLog("Authenticating w/DIGEST-MD5 FAILED (5)");
            return false;
        }
        log.LogDataTrimmed("digestMd5Response3", last);
        finalLine.append(last);
        return proven && statusWordIsOk(last);
    }
    if (second.beginsWith(tag.getString()) && second.charAt(tag.getSize()) == ' ') {
        last.setString(second);
    } else if (!readTaggedFinal(tag.getString(), last, log, sp)) {
        appendErrorToSessionLog("Authenticating w/DIGEST-MD5 FAILED (5)");
        return false;
    }
    finalLine.append(last);
    return statusWordIsOk(last);
}

bool _lvImap::readNtlmChallenge(StringBuffer& text, LogBase& log, SocketParams& sp) {
    StringBuffer line;
    if (!readExchangeLine(line, log, sp)) return false;
    appendResponseLineToSessionLog(line);
    if (sp.m_progressMonitor) sp.m_progressMonitor->progressInfo("ImapCmdResp", line.getString());
    m_lastNtlmResponse.setString(line);
    m_lastNtlmResponse.trim2();
    log.LogDataSb("NtlmType2", m_lastNtlmResponse);
    if (!line.beginsWith("+ ")) {
        log.LogDataSb("ntmlResponse", m_lastNtlmResponse);
        log.LogError("NTLM not implemented by this IMAP server.");
        return false;
    }
    text.setString(line.getString() + 2);
    text.trim2();
    if (const char* space = strchr(text.getString(), ' ')) {
        while (*space == ' ') ++space;
        if (strncmp(space, "NO ", 3) == 0 || strncmp(space, "BAD ", 4) == 0) {
            log.LogDataSb("ntmlResponse", text);
            log.LogError("NTLM not implemented by this IMAP server.");
            return false;
        }
    }
    return true;
}

bool _lvImap::authenticateNTLM(XString& login, XBurnAfterUsing& password, XString& domain, StringBuffer& finalLine,
                               LogBase& log, SocketParams& sp) {
    LogContextExitor ctx(log, "authenticateNTLM");
    if (!m_socket) {
        password.secureClear();
        log.LogError("No connection to IMAP server.");
        return false;
    }
    appendInfoToSessionLog("(Authenticating w/NTLM)");
    m_lastNtlmResponse.clear();
    StringBuffer tag;
    getNextTag(tag);
    StringBuffer line(tag);
    line.append(" AUTHENTICATE NTLM\r\n");
    appendRequestToSessionLog(line.getString());
    if (!sendFew(line, log, sp)) {
        password.secureClear();
        handleSocketFailure();
        return false;
    }
    reportSent(line.getString(), sp, log, true);
    if (!readExchangeLine(m_lastNtlmResponse, log, sp)) {
        password.secureClear();
        m_lastNtlmResponse.trim2();
        finalLine.setString(m_lastNtlmResponse);
        return false;
    }
    appendResponseLineToSessionLog(m_lastNtlmResponse);
    if (sp.m_progressMonitor) sp.m_progressMonitor->progressInfo("ImapCmdResp", m_lastNtlmResponse.getString());
    m_lastNtlmResponse.trim2();
    log.LogDataSb("ntlmInitialResponse", m_lastNtlmResponse);

    StringBuffer computer;
    sasl::NtlmPtr ntlm = sasl::newNtlmClient(login, password, domain, computer, log);
    password.secureClear();
    if (!ntlm) return false;
    XString type1;
    if (!ntlm->genType1(type1, log)) return false;
    StringBuffer msg(type1.getUtf8());
    msg.append("\r\n");
    appendRequestToSessionLog(msg.getString());
    if (!sendFew(msg, log, sp)) {
        log.LogError("Failed to send NTLM Type1 message");
        return false;
    }
    reportSent(msg.getString(), sp, log, true);

    StringBuffer t;
    if (!readNtlmChallenge(t, log, sp)) return false;
    XString type2;
    type2.setFromSbUtf8(t);
    XString type3;
    if (!ntlm->genType3(type2, type3, log)) {
        log.LogError("Failed to generate NTLM Type 3 message.");
        return false;
    }
    StringBuffer msg3(type3.getUtf8());
    msg3.append("\r\n");
    // The Type 3 message carries the password's proof: only its size is
    // logged.
    StringBuffer masked("(NTLM Type3 message, ");
    masked.append(msg3.getSize());
    masked.append(" bytes)\r\n");
    appendRequestToSessionLog(masked.getString());
    if (!sendFew(msg3, log, sp)) {
        log.LogError("Failed to send NTLM Type3 message");
        return false;
    }
    reportSent(masked.getString(), sp, log, true);
    StringBuffer last;
    if (!readTaggedFinal(tag.getString(), last, log, sp)) return false;
    m_lastNtlmResponse.setString(last);
    m_lastNtlmResponse.trim2();
    log.LogDataSb("ntlmFinalResponse", m_lastNtlmResponse);
    finalLine.setString(m_lastNtlmResponse);
    return statusWordIsOk(last);
}
