// IMAP AUTHENTICATE NTLM with the system's security package: the package
// makes the tokens, this connection carries them as base64 lines.
#ifdef _WIN32
#include <cstring>

#include "core/DataBuffer.h"
#include "core/LogBase.h"
#include "core/XString.h"
#include "imap/_lvImap.h"
#include "net/Socket2.h"
#include "net/SocketParams.h"
#include "net/SspiFront.h"

namespace {

// The front's view of one AUTHENTICATE command.
class ImapExchange : public PackageExchange3 {
public:
    ImapExchange(_lvImap& imap, const StringBuffer& tag) : m_imap(imap), m_tag(tag) {}
    bool exchangePackage(DataBuffer& challenge, const DataBuffer& token, int, SocketParams& sp, LogBase& log) override {
        return m_imap.exchangePackage(challenge, token, sp, log);
    }
    bool sendFinal(const DataBuffer& token, int, SocketParams& sp, LogBase& log) override {
        return m_imap.sendFinal(m_tag, token, sp, log);
    }

private:
    _lvImap& m_imap;
    const StringBuffer& m_tag;
};

// The token as one base64 line.
void tokenLine(const DataBuffer& token, StringBuffer& line) {
    line.clear();
    line.appendBase64(token.getData2(), token.getSize());
    line.append("\r\n");
}

// Only the size of a token goes into the session log.
void sessionLogToken(_lvImap& imap, const char* what, const StringBuffer& line) {
    StringBuffer masked("(");
    masked.append(what);
    masked.append(", ");
    masked.append(line.getSize());
    masked.append(" bytes)\r\n");
    imap.appendRequestToSessionLog(masked.getString());
}

}  // namespace

bool _lvImap::authenticateNtlmSspi(XString& user, XBurnAfterUsing& password, XString& domain, const char* host,
                                   StringBuffer& response, LogBase& log, SocketParams& sp, bool& packageMissing) {
    LogContextExitor ctx(log, "authenticateNtlmSspi");
    m_lastNtlmResponse.clear();
    LumvekSSPI sspi;
    packageMissing = false;
    const int package = sspi.getPackageIndex("NTLM");
    if (package < 0) {
        log.LogError("NTLM package not found.");
        packageMissing = true;
        return false;
    }
    StringBuffer tag;
    getNextTag(tag);
    StringBuffer line(tag);
    line.append(" AUTHENTICATE NTLM\r\n");
    if (!m_socket) {
        log.LogError("No connection to IMAP server.");
        return false;
    }
    appendRequestToSessionLog(line.getString());
    if (!sendFew(line, log, sp)) {
        handleSocketFailure();
        return false;
    }
    reportSent(line.getString(), sp, log, true);
    if (!readExchangeLine(m_lastNtlmResponse, log, sp)) {
        m_lastNtlmResponse.trim2();
        response.setString(m_lastNtlmResponse);
        return false;
    }
    appendResponseLineToSessionLog(m_lastNtlmResponse);
    m_lastNtlmResponse.trim2();

    ImapExchange exchange(*this, tag);
    sspi.setPackageExchange(&exchange);
    sspi.setTarget("imap", host);
    const bool ok = sspi.authenticate(package, domain, user, password, 0, sp, log);
    password.secureClear();
    if (ok)
        log.LogInfo("NTLM authentication successful.");
    else
        log.LogError("NTLM authentication failed");
    response.setString(m_lastNtlmResponse);
    return ok;
}

bool _lvImap::exchangePackage(DataBuffer& challenge, const DataBuffer& token, SocketParams& sp, LogBase& log) {
    if (!m_socket) {
        log.LogError("No connection to IMAP server.");
        return false;
    }
    StringBuffer line;
    tokenLine(token, line);
    log.LogDataTrimmed("NtlmType1", line);
    sessionLogToken(*this, "NTLM negotiate token", line);
    if (!sendFew(line, log, sp)) {
        log.LogError("exchangePackage: failed to send package on SSL socket");
        return false;
    }
    StringBuffer text;
    if (!readNtlmChallenge(text, log, sp)) return false;
    challenge.clear();
    return challenge.appendEncoded(text.getString(), "base64");
}

bool _lvImap::sendFinal(const StringBuffer& tag, const DataBuffer& token, SocketParams& sp, LogBase& log) {
    if (!m_socket) {
        log.LogError("No connection to IMAP server.");
        return false;
    }
    StringBuffer line;
    tokenLine(token, line);
    // The authenticate token proves the password: its size only.
    log.LogDataLong("NtlmType3Size", static_cast<int32_t>(line.getSize()));
    sessionLogToken(*this, "NTLM Type3 message", line);
    const bool sent = sendFew(line, log, sp);
    line.secureClear();
    if (!sent) {
        log.LogError("sendFinal: failed to send package on SSL socket");
        return false;
    }
    // Only the command's own tagged completion decides; untagged lines
    // (a forged "* OK" among them) are read past.
    StringBuffer last;
    if (!readTaggedFinal(tag.getString(), last, log, sp)) return false;
    appendResponseLineToSessionLog(last);
    m_lastNtlmResponse.setString(last);
    m_lastNtlmResponse.trim2();
    log.LogDataSb("ImapNtlmResponse", m_lastNtlmResponse);
    const char* rest = last.getString() + tag.getSize();
    if (!last.beginsWith(tag.getString()) || *rest != ' ') return false;
    while (*rest == ' ') ++rest;
    return strncmp(rest, "OK", 2) == 0;
}

#endif
