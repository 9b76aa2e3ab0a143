#include "mail/Pop3.h"

#include <cstring>

#include "core/LogBase.h"
#include "crypto/Md5.h"
#include "mail/Pop3Listing.h"
#include "mail/SaslSupport.h"
#include "net/Socket2.h"
#include "net/SocketParams.h"
#include "net/_clsTcp.h"
#include "platform/ProgressMonitor.h"
#include "platform/ReadUntilMatchSrc.h"

namespace {

bool positive(const char* reply) {
    return (reply[0] == '+' && (reply[1] | 0x20) == 'o' && (reply[2] | 0x20) == 'k') || strcmp(reply, "+ \r\n") == 0;
}

// The end of a status line: through its LF.
class LineEnd {
public:
    size_t scan(const unsigned char* data, size_t n) {
        for (size_t i = m_seen; i < n; ++i)
            if (data[i] == '\n') return i + 1;
        m_seen = n;
        return 0;
    }

private:
    size_t m_seen = 0;
};

const std::string kNoUidl;

}  // namespace

Pop3::Pop3() {}

Pop3::~Pop3() { m_conn.discardSock2(); }

// ---- settings ----

void Pop3::setHostname(const char* host) {
    m_host.setString(host);
    m_host.trim2();
}

void Pop3::setUsername(const char* user) {
    m_user.setString(user);
    m_user.trim2();
}

void Pop3::setPop3Password(XString& password) {
    LogNull quiet;
    m_password.setSecString(m_key, password.getUtf8(), quiet);
    ++m_passwordGeneration;
}

void Pop3::setAccessToken(XString& token) {
    LogNull quiet;
    m_accessToken.setSecString(m_key, token.getUtf8(), quiet);
    ++m_passwordGeneration;
}

void Pop3::getPop3Password(XString& out) {
    LogNull quiet;
    m_password.getSecStringX(m_key, out, quiet);
}

// ---- the wire ----

bool Pop3::sendCommand(const char* command, SocketParams& sp, LogBase& log, const char* shownAs) {
    if (m_conn.isNullSocketPtr()) {
        log.LogError("no connection.");
        return false;
    }
    StringBuffer shown;
    if (shownAs)
        shown.setString(shownAs);
    else if (strncmp(command, "PASS ", 5) == 0)
        shown.setString("PASS ****");
    else {
        shown.setString(command);
        shown.trim2();
    }
    // The raw log never holds a secret: it gets a placeholder instead.
    const bool secret = shownAs || strncmp(command, "PASS ", 5) == 0;
    const bool fileLogging = m_conn.m_logToFile;
    if (secret && fileLogging) {
        const char* note = "\r\n(sending password...)\r\n";
        m_conn.logSocketData(reinterpret_cast<const unsigned char*>(note), unsigned(strlen(note)));
        m_conn.m_logToFile = false;
    }
    const bool ok = m_conn.s2_sendFewBytes(reinterpret_cast<const unsigned char*>(command), unsigned(strlen(command)),
                                           m_readTimeoutMs, log, sp);
    m_conn.m_logToFile = fileLogging;
    if (!ok) {
        log.LogError("Failed to send command");
        log.LogDataSb("command", shown);
        closePopConnection(log);
        return false;
    }
    m_sessionLog.append("> ");
    if (secret) {
        m_sessionLog.append(shown);
        m_sessionLog.append("\r\n");
    } else {
        m_sessionLog.append(command);
    }
    log.LogDataSb("PopCmdSent", shown);
    return consumePoints(m_progressPerCommand, sp, log);
}

bool Pop3::consumePoints(int amount, SocketParams& sp, LogBase& log) {
    ProgressMonitor* pm = sp.m_progressMonitor;
    if (amount <= 0 || !pm || !pm->consumeProgress(amount, log)) return true;
    sp.m_aborted = true;
    log.LogError("POP3 command aborted by application");
    return false;
}

template <class Finder>
bool Pop3::receiveUntil(Finder& finder, size_t cap, DataBuffer& out, const char* what, SocketParams& sp, LogBase& log) {
    for (;;) {
        const size_t end = finder.scan(out.getData2(), out.getSize());
        if (end) {
            // What came after the reply is the next reply's beginning.
            if (end < out.getSize()) {
                if (DataBufferView* view = m_conn.rumGetBuffer())
                    view->append(out.getData2() + end, unsigned(out.getSize() - end));
                out.shorten(unsigned(out.getSize() - end));
            }
            return true;
        }
        if (out.getSize() > cap) {
            log.LogError("The POP3 server's reply is too long.");
            log.LogDataUint32("maxBytes", unsigned(cap));
            log.LogData("reading", what);
            // The rest of the reply cannot be told from the next one.
            closePopConnection(log);
            return false;
        }
        if (m_conn.isNullSocketPtr()) return false;
        sp.initFlags();
        if (!ReadUntilMatchSrc::rumReceive(m_conn, out, 65536, m_readTimeoutMs, sp, log) || sp.hasAnyError()) {
            if (sp.m_timedOut)
                log.LogError("Timed out waiting for the POP3 server.");
            else if (sp.m_aborted)
                log.LogError("POP3 command aborted by application");
            else
                log.LogError("The POP3 connection ended in the middle of a reply.");
            log.LogData("reading", what);
            log.LogDataUint32("nReceived", out.getSize());
            return false;
        }
    }
}

bool Pop3::readOneLine(StringBuffer& reply, bool checkStatus, SocketParams& sp, LogBase& log) {
    reply.clear();
    if (m_conn.isNullSocketPtr()) {
        log.LogError("no connection.");
        return false;
    }
    DataBuffer line;
    LineEnd finder;
    if (!receiveUntil(finder, kMaxLineBytes, line, "status line", sp, log)) {
        log.LogError("Failed to receive 1st line of response from POP3 server");
        return false;
    }
    reply.append(line);
    m_sessionLog.append("< ");
    m_sessionLog.append(reply);
    log.LogDataTrimmed("PopCmdResp", reply);
    if (!consumePoints(m_progressPerReply, sp, log)) return false;
    if (!checkStatus || positive(reply.getString())) return true;
    if (reply.beginsWith("* OK"))
        log.LogError("This seems to be an IMAP server, and not a POP3 server...");
    else
        log.LogError("POP3 response indicates failure.");
    return false;
}

bool Pop3::readMultiLine(DataBuffer& reply, size_t cap, SocketParams& sp, LogBase& log) {
    reply.clear();
    StringBuffer status;
    if (!readOneLine(status, false, sp, log)) return false;
    if (!status.beginsWithIgnoreCase("+OK")) {
        log.LogError("Non-success POP3 response status line.");
        return false;
    }
    pop3::MultiLineEnd finder(true);
    if (!receiveUntil(finder, cap, reply, "multi-line reply", sp, log)) {
        log.LogError("Failed to received remainder of POP3 multi-line response.");
        return false;
    }
    return true;
}

bool Pop3::cmdOneLine(const char* command, StringBuffer& reply, SocketParams& sp, LogBase& log) {
    return sendCommand(command, sp, log) && readOneLine(reply, true, sp, log);
}

// ---- connection ----

void Pop3::resetIndex() {
    m_uidlMap.clear();
    m_sizes.clear();
    m_marked.clear();
    m_msgCount = 0;
    m_mailboxSize = 0;
    m_uidlsFetched = m_sizesFetched = m_statFetched = false;
}

void Pop3::closePopConnection(LogBase& log) {
    if (Socket2* s = m_conn.getSock2_careful()) {
        // Over SSH only the channel goes: the tunnel stays for the next
        // connection.
        if (s->isSsh()) {
            SocketParams sp(nullptr);
            LogNull quiet;
            s->sshCloseChannel(sp, quiet);
        }
        if (!s->isSsh()) {
            s->sockCloseNoLogging(true, true, m_readTimeoutMs, nullptr);
            m_conn.discardSock2();
        }
    } else {
        log.LogInfo("No POP3 socket connection exists.");
    }
    resetIndex();
    m_inTransaction = false;
}

bool Pop3::isConnected(LogBase& log) { return !m_conn.isNullSocketPtr() && m_conn.isSock2Connected(true, log); }

bool Pop3::useSshTunnel(SshTunnel* tunnel, LogBase& log) {
    if (!tunnel) return false;
    closePopConnection(log);
    return m_conn.takeSshTunnel(tunnel, Socket2::kNoChannel);
}

bool Pop3::isSshTunnel() {
    Socket2* s = m_conn.getSock2_careful();
    return s && s->isSsh();
}

bool Pop3::sshAuthenticatePw(XString& login, XString& password, SocketParams& sp, LogBase& log) {
    Socket2* s = m_conn.getSock2_careful();
    return s && s->sshAuthenticatePw(login, password, sp, log);
}

bool Pop3::sshAuthenticatePk(XString& login, _lvPublicKey& key, SocketParams& sp, LogBase& log) {
    Socket2* s = m_conn.getSock2_careful();
    return s && s->sshAuthenticatePk(login, key, sp, log);
}

bool Pop3::sshCloseTunnel(SocketParams& sp, LogBase& log) {
    Socket2* s = m_conn.getSock2_careful();
    if (!s) {
        log.LogInfo("No POP3 socket connection exists (no SSH tunnel to be closed).");
        return true;
    }
    s->sshCloseTunnel(sp, log);
    m_conn.discardSock2();
    resetIndex();
    m_inTransaction = false;
    return true;
}

bool Pop3::getRemoteServerCertVerified() {
    Socket2* s = m_conn.getSock2_careful();
    return s && s->getRemoteServerCertVerified();
}

bool Pop3::openPopConnection(_clsTcp& settings, SocketParams& sp, LogBase& log) {
    LogContextExitor ctx(log, "pop3OpenConnection");
    closePopConnection(log);
    m_greeting.clear();
    m_uidlUnsupported = false;
    if (m_host.getSize() == 0) {
        log.LogError("No POP3 hostname specified for connect.");
        return false;
    }
    log.LogInfo("Connecting to POP3 server");
    log.LogDataSb("hostname", m_host);
    log.LogDataLong("port", m_port);
    log.LogDataBool("tls", m_implicitTls);
    if (!m_conn.socket2Connect(m_host, m_port, m_implicitTls, settings, m_readTimeoutMs, sp, log)) return false;
    log.LogInfo("Connected to POP3 server");
    m_conn.SetTcpNoDelay(true, log);
    m_sessionLog.clear();
    m_sessionLog.append("**** Connected to ");
    m_sessionLog.append(m_host);
    m_sessionLog.append(":");
    m_sessionLog.append(m_port);
    m_sessionLog.append("\r\n");
    m_connHost.setString(m_host);
    m_connUser.setString(m_user);
    m_connPort = m_port;
    m_connImplicitTls = m_implicitTls;
    m_connStls = m_stls;
    m_connPasswordGeneration = m_passwordGeneration;
    if (!readOneLine(m_greeting, true, sp, log)) return false;
    m_greeting.trim2();
    log.LogDataSb("greeting", m_greeting);
    resetIndex();
    m_inTransaction = false;
    if (m_implicitTls || (!m_stls && !m_stlsIfPossible)) return true;

    bool offered = false;
    if (m_stlsIfPossible && !m_stls) {
        log.LogInfo("Fetching POP3 capabilities...");
        DataBuffer capa;
        if (sendCommand("CAPA\r\n", sp, log) && readMultiLine(capa, kMaxLineBytes, sp, log)) {
            StringBuffer text;
            text.append(capa);
            log.LogDataSb("Pop3Capabilities", text);
            offered = text.containsSubstring("STLS");
        } else if (!isConnected(log)) {
            return false;
        }
    }
    if (!m_stls && !offered) return true;
    log.LogInfo("Converting to TLS secure connection...");
    if (popStls(settings, sp, log)) return true;
    closePopConnection(log);
    return false;
}

bool Pop3::popStls(_clsTcp& settings, SocketParams& sp, LogBase& log) {
    StringBuffer reply;
    if (!sendCommand("STLS\r\n", sp, log) || !readOneLine(reply, false, sp, log)) {
        log.LogError("Failed to get STLS response");
        return false;
    }
    if (!reply.beginsWith("+OK")) {
        log.LogError("Did not receive OK response to STLS command");
        log.LogDataTrimmed("response", reply);
        return false;
    }
    // Bytes that arrived with the answer were sent before TLS: a server (or
    // someone in between) injecting plaintext into the session.
    DataBufferView* view = m_conn.rumGetBuffer();
    if (view && view->getViewSize()) {
        log.LogError("The POP3 server sent unencrypted data after agreeing to STLS.");
        return false;
    }
    return m_conn.convertToTls(m_host, settings, m_readTimeoutMs, sp, log);
}

bool Pop3::popQuit(SocketParams& sp, LogBase& log) {
    StringBuffer reply;
    const bool ok = cmdOneLine("QUIT\r\n", reply, sp, log);
    m_inTransaction = false;
    log.LogInfo("Closing POP3 connection.  If an SSH tunnel exists, it remains open.");
    closePopConnection(log);
    return ok;
}

// ---- login ----

bool Pop3::popLogin(StringBuffer& reply, SocketParams& sp, LogBase& log) {
    reply.clear();
    StringBuffer password;
    password.setSecureBuf(true);
    {
        LogNull quiet;
        m_password.getSecString(m_key, password, quiet);
    }
    if (m_user.getSize() == 0 || password.getSize() == 0) {
        log.LogError("Cannot login - username and/or password missing");
        log.LogDataSb("username", m_user);
        return false;
    }
    // The APOP timestamp: from the greeting's first "<" to the next ">".
    const char* g = m_greeting.getString();
    const char* lt = strchr(g, '<');
    const char* gt = lt ? strchr(lt, '>') : nullptr;
    if (lt && gt && memchr(lt, '@', size_t(gt - lt))) {
        log.LogInfo("APOP is supported.");
        if (m_useApop) {
            log.LogInfo("Using APOP authentication.");
            StringBuffer material;
            material.setSecureBuf(true);
            material.appendN(lt, unsigned(gt - lt + 1));
            material.append(password);
            unsigned char digest[_lvMd5::kDigestLen];
            _lvMd5 md5;
            md5.digestString(material, digest);
            material.secureClear();
            StringBuffer cmd;
            cmd.append("APOP ");
            cmd.append(m_user);
            cmd.append(" ");
            StringBuffer hex;
            hex.appendHexDataNoWS(digest, sizeof digest, false);
            hex.toLowerCase();
            cmd.append(hex);
            cmd.append("\r\n");
            log.LogDataTrimmed("APOP", cmd);
            StringBuffer apopReply;
            return sendCommand(cmd.getString(), sp, log) && readOneLine(apopReply, true, sp, log);
        }
    }
    StringBuffer cmd;
    cmd.append("USER ");
    cmd.append(m_user);
    cmd.append("\r\n");
    if (!sendCommand(cmd.getString(), sp, log)) {
        log.LogError("Failed to send USER command");
        return false;
    }
    if (!readOneLine(reply, true, sp, log)) {
        if (reply.getSize()) log.LogDataTrimmed("USER_response", reply);
        return false;
    }
    StringBuffer pass;
    pass.setSecureBuf(true);
    pass.append("PASS ");
    pass.append(password);
    pass.append("\r\n");
    password.secureClear();
    const bool sent = sendCommand(pass.getString(), sp, log);
    pass.secureClear();
    if (!sent) {
        log.LogError("Failed to send PASS command");
        return false;
    }
    if (readOneLine(reply, true, sp, log)) return true;
    if (reply.getSize()) log.LogDataTrimmed("PASS_response", reply);
    return false;
}

bool Pop3::popXoauth2(StringBuffer& reply, SocketParams& sp, LogBase& log) {
    reply.clear();
    StringBuffer token;
    token.setSecureBuf(true);
    {
        LogNull quiet;
        m_accessToken.getSecString(m_key, token, quiet);
    }
    StringBuffer raw;
    raw.setSecureBuf(true);
    raw.append("user=");
    raw.append(m_user);
    raw.append(
        "\x01"
        "auth=");
    if (!token.beginsWith("Bearer ")) raw.append("Bearer ");
    raw.append(token);
    raw.append("\x01\x01");
    token.secureClear();
    StringBuffer b64;
    b64.setSecureBuf(true);
    b64.appendBase64(reinterpret_cast<const unsigned char*>(raw.getString()), raw.getSize());
    raw.secureClear();
    // Exchange wants the token on a line of its own, after a continuation.
    const bool twoStep =
        m_greeting.containsSubstring("Microsoft Exchange") || m_greeting.containsSubstring("Exchange POP");
    StringBuffer cmd;
    cmd.setSecureBuf(true);
    if (twoStep) {
        if (!sendCommand("AUTH XOAUTH2\r\n", sp, log) || !readOneLine(reply, true, sp, log)) {
            log.LogError("Failed to send AUTH XOAUTH2 command");
            return false;
        }
    } else {
        cmd.append("AUTH XOAUTH2 ");
    }
    cmd.append(b64);
    cmd.append("\r\n");
    b64.secureClear();
    const bool sent =
        sendCommand(cmd.getString(), sp, log,
                    twoStep ? "<base64 string in XOAUTH2 format>" : "AUTH XOAUTH2 <base64 string in XOAUTH2 format>");
    cmd.secureClear();
    if (!sent) {
        log.LogError(twoStep ? "Failed to send XOAUTH2 token" : "Failed to send AUTH XOAUTH2 command");
        return false;
    }
    if (readOneLine(reply, true, sp, log)) return true;
    if (reply.getSize()) log.LogDataTrimmed("AUTH_XOAUTH2_response", reply);
    return false;
}

bool Pop3::spaLoginUsingLumvek(SocketParams& sp, LogBase& log) {
    LogContextExitor ctx(log, "spaLoginUsingLumvek");
    if (!sendCommand("AUTH NTLM\r\n", sp, log)) {
        log.LogError("Failed to send AUTH NTLM command.");
        return false;
    }
    StringBuffer reply;
    if (!readOneLine(reply, true, sp, log)) {
        log.LogError("Failed to get AUTH NTLM response");
        return false;
    }
    log.LogDataTrimmed("AuthNtlmResponse", reply);
    XString login, password, domain;
    password.setSecureX(true);
    login.setFromSbUtf8(m_user);
    getPop3Password(password);
    StringBuffer computer;
    sasl::NtlmPtr ntlm = sasl::newNtlmClient(login, password, domain, computer, log);
    password.secureClear();
    XString type1, type2, type3;
    if (!ntlm || !ntlm->genType1(type1, log)) return false;
    StringBuffer line(type1.getUtf8());
    line.append("\r\n");
    if (!sendCommand(line.getString(), sp, log)) {
        log.LogError("Failed to send NTLM Type1 message.");
        return false;
    }
    if (!readOneLine(reply, false, sp, log)) {
        log.LogError("Failed to get NTLM Type1 response");
        return false;
    }
    if (!reply.beginsWith("+ ")) {
        log.LogError("Bad NTLM Type1 response");
        return false;
    }
    StringBuffer challenge(reply.getString() + 2);
    challenge.trim2();
    log.LogDataSb("NtlmChallenge", challenge);
    type2.setFromSbUtf8(challenge);
    if (!ntlm->genType3(type2, type3, log)) return false;
    line.setString(type3.getUtf8());
    line.append("\r\n");
    // The Type 3 message is derived from the password: not in the logs.
    if (!sendCommand(line.getString(), sp, log, "<NTLM Type3 message>")) {
        log.LogError("Failed to send NTLM Type3 message.");
        return false;
    }
    if (!readOneLine(reply, true, sp, log)) {
        log.LogError("Failed to get NTLM Type3 response");
        return false;
    }
    log.LogInfo("NTLM authentication succeeded.");
    return true;
}

bool Pop3::popAuthenticate(StringBuffer& reply, SocketParams& sp, LogBase& log) {
    LogContextExitor ctx(log, "Pop3Authenticate");
    m_inTransaction = false;
    log.LogDataSb("username", m_user);
    log.LogDataBool("popSPA", m_spa);
    const bool ok = m_spa                                          ? spaLoginUsingLumvek(sp, log)
                    : !m_accessToken.isEmpty() && m_user.getSize() ? popXoauth2(reply, sp, log)
                                                                   : popLogin(reply, sp, log);
    if (ok) {
        log.LogInfo("POP3 authentication success");
        ++m_sessionId;
        m_inTransaction = true;
    } else if (reply.containsSubstringNoCase("requires SSL")) {
        log.LogError("POP3 authentication requires SSL/TLS");
    } else {
        log.LogError("POP3 authentication failed");
    }
    m_uidlsFetched = m_sizesFetched = m_statFetched = false;
    return ok;
}

bool Pop3::sessionShapeChanged() const {
    return !m_connHost.equalsIgnoreCase(m_host) || !m_connUser.equals(m_user) || m_connPort != m_port ||
           m_connImplicitTls != m_implicitTls || m_connStls != m_stls ||
           m_connPasswordGeneration != m_passwordGeneration;
}

bool Pop3::ensureTransactionState(_clsTcp& settings, SocketParams& sp, LogBase& log) {
    if (m_inTransaction && !sessionShapeChanged() && isConnected(log)) return true;
    // Deletions marked under the old settings are committed, not lost.
    if (m_inTransaction && !m_marked.empty()) popQuit(sp, log);
    if (!openPopConnection(settings, sp, log)) {
        log.LogError("Failed to connect to POP3 server.");
        return false;
    }
    StringBuffer reply;
    if (popAuthenticate(reply, sp, log)) return true;
    if (m_stls || m_implicitTls || !reply.containsSubstringNoCase("requires SSL")) {
        log.LogError("Authentication failed.");
        return false;
    }
    // The server wants TLS first: once more with STLS, which then stays on.
    log.LogInfo("Will retry with POP3 STLS...");
    m_stls = true;
    if (openPopConnection(settings, sp, log) && popAuthenticate(reply, sp, log)) return true;
    log.LogError("Authentication failed.");
    m_stls = false;
    return false;
}

// ---- index ----

bool Pop3::popStat(SocketParams& sp, LogBase& log) {
    StringBuffer reply;
    if (!cmdOneLine("STAT\r\n", reply, sp, log)) {
        log.LogError("Failed to get STAT response");
        return false;
    }
    if (reply.getSize() > 300) {
        log.LogError("STAT response too long");
        return false;
    }
    log.LogDataTrimmed("statResponse", reply);
    if (!pop3::parseStat(reply.getString(), m_msgCount, m_mailboxSize)) {
        log.LogError("Failed to parse STAT response");
        return false;
    }
    m_statFetched = true;
    return true;
}

int Pop3::getMailboxCount(SocketParams& sp, LogBase& log) {
    if (!m_statFetched && !popStat(sp, log)) return -1;
    return m_msgCount;
}

bool Pop3::getMailboxSize(SocketParams& sp, LogBase& log, uint32_t& size) {
    size = 0;
    if (!m_statFetched && !popStat(sp, log)) return false;
    size = m_mailboxSize;
    return true;
}

bool Pop3::listAll(SocketParams& sp, LogBase& log) {
    DataBuffer listing;
    if (!sendCommand("LIST\r\n", sp, log) || !readMultiLine(listing, kMaxListingBytes, sp, log)) return false;
    storeSizes(listing, log);
    return true;
}

void Pop3::storeSizes(const DataBuffer& listing, LogBase& log) {
    LogContextExitor ctx(log, "parseListAllResponse");
    std::vector<pop3::ListingEntry> entries;
    unsigned dropped = 0;
    pop3::parseListing(reinterpret_cast<const char*>(listing.getData2()), listing.getSize(), false, entries, dropped);
    if (dropped) {
        log.LogError("LIST lines with message numbers out of range were ignored.");
        log.LogDataUint32("ignoredLines", dropped);
    }
    m_sizes.clear();
    for (const auto& e : entries) {
        if (size_t(e.msgNum) >= m_sizes.size()) m_sizes.resize(size_t(e.msgNum) + 1, 0);
        m_sizes[size_t(e.msgNum)] = e.size;
    }
    m_sizesFetched = true;
}

bool Pop3::parseOneAnswer(const StringBuffer& reply, bool uidl, pop3::ListingEntry& entry, LogBase& log) {
    const char* p = reply.getString();
    while (*p && *p != ' ' && *p != '\t') ++p;
    std::vector<pop3::ListingEntry> entries;
    unsigned dropped = 0;
    pop3::parseListing(p, strlen(p), uidl, entries, dropped);
    if (entries.size() != 1) {
        log.LogError(uidl ? "Failed to parse POP3 UIDL response" : "Failed to parse POP3 LIST response");
        log.LogDataTrimmed("response", reply);
        return false;
    }
    entry = std::move(entries[0]);
    return true;
}

// Numbers outside the index's range are refused before anything is sent:
// the answer could not be stored.
static bool indexableMsgNum(int msgNum, LogBase& log) {
    if (msgNum >= 0 && msgNum <= pop3::kMaxMsgNum) return true;
    log.LogError("Message number out of range.");
    log.LogDataLong("msgNum", msgNum);
    return false;
}

bool Pop3::listOne(int msgNum, SocketParams& sp, LogBase& log) {
    if (!indexableMsgNum(msgNum, log)) return false;
    StringBuffer cmd, reply;
    cmd.append("LIST ");
    cmd.append(msgNum);
    cmd.append("\r\n");
    if (!cmdOneLine(cmd.getString(), reply, sp, log)) return false;
    if (reply.containsSubstring("messages")) {
        // Some servers answer with the whole listing whatever was asked.
        DataBuffer listing;
        pop3::MultiLineEnd finder(true);
        if (!receiveUntil(finder, kMaxListingBytes, listing, "LIST listing", sp, log)) {
            log.LogError("Failed to received remainder of POP3 multi-line response.");
            return false;
        }
        storeSizes(listing, log);
        return true;
    }
    pop3::ListingEntry e{0, 0, {}};
    if (!parseOneAnswer(reply, false, e, log)) return false;
    // Numbers not asked about stay unknown: only a whole listing says a
    // number between two listed ones is gone.
    if (size_t(msgNum) >= m_sizes.size()) m_sizes.resize(size_t(msgNum) + 1, -1);
    m_sizes[size_t(msgNum)] = e.size;
    return true;
}

int64_t Pop3::lookupSizeWithRefetch(int msgNum, SocketParams& sp, LogBase& log) {
    const int64_t size = lookupSize(msgNum);
    if (size >= 0 || !listOne(msgNum, sp, log)) return size;
    return lookupSize(msgNum);
}

int64_t Pop3::lookupSize(int msgNum) const {
    if (msgNum < 0 || size_t(msgNum) >= m_sizes.size()) return -1;
    return m_sizes[size_t(msgNum)];
}

bool Pop3::getAllUidls(SocketParams& sp, LogBase& log) {
    LogContextExitor ctx(log, "pop3_getAllUidls");
    if (!m_inTransaction) {
        log.LogError("Not in transaction state.");
        return false;
    }
    if (m_uidlUnsupported) return false;
    if (!sendCommand("UIDL\r\n", sp, log)) return false;
    StringBuffer status;
    if (!readOneLine(status, false, sp, log)) return false;
    if (!status.beginsWithIgnoreCase("+OK")) {
        if (status.beginsWithIgnoreCase("-ERR") || status.containsSubstringNoCase("not supported")) {
            m_uidlUnsupported = true;
            log.LogInfo("The POP3 server does not support UIDL.");
        }
        log.LogError("Non-success POP3 response status line.");
        return false;
    }
    DataBuffer listing;
    pop3::MultiLineEnd finder(true);
    if (!receiveUntil(finder, kMaxListingBytes, listing, "UIDL listing", sp, log)) {
        log.LogError("Failed to received remainder of POP3 multi-line response.");
        return false;
    }
    std::vector<pop3::ListingEntry> entries;
    unsigned dropped = 0;
    pop3::parseListing(reinterpret_cast<const char*>(listing.getData2()), listing.getSize(), true, entries, dropped);
    if (dropped) {
        log.LogError("UIDL lines with message numbers out of range were ignored.");
        log.LogDataUint32("ignoredLines", dropped);
    }
    m_uidlMap.clear();
    m_uidlList.clear();
    for (auto& e : entries) {
        if (size_t(e.msgNum) >= m_uidlList.size()) m_uidlList.resize(size_t(e.msgNum) + 1);
        m_uidlMap[e.uidl] = e.msgNum;
        m_uidlList[size_t(e.msgNum)] = std::move(e.uidl);
    }
    m_uidlsFetched = true;
    return true;
}

bool Pop3::uidlOne(int msgNum, SocketParams& sp, LogBase& log) {
    if (!indexableMsgNum(msgNum, log)) return false;
    StringBuffer cmd, reply;
    cmd.append("UIDL ");
    cmd.append(msgNum);
    cmd.append("\r\n");
    if (!cmdOneLine(cmd.getString(), reply, sp, log)) return false;
    pop3::ListingEntry e{0, 0, {}};
    if (!parseOneAnswer(reply, true, e, log)) return false;
    // The message may have been mapped under another UIDL, or the UIDL
    // under another number, by an earlier answer.
    if (size_t(msgNum) < m_uidlList.size())
        m_uidlMap.erase(m_uidlList[size_t(msgNum)]);
    else
        m_uidlList.resize(size_t(msgNum) + 1);
    auto old = m_uidlMap.find(e.uidl);
    if (old != m_uidlMap.end() && size_t(old->second) < m_uidlList.size()) m_uidlList[size_t(old->second)].clear();
    m_uidlMap[e.uidl] = msgNum;
    m_uidlList[size_t(msgNum)] = std::move(e.uidl);
    return true;
}

const std::string& Pop3::lookupUidl(int msgNum) const {
    if (msgNum < 0 || size_t(msgNum) >= m_uidlList.size()) return kNoUidl;
    return m_uidlList[size_t(msgNum)];
}

int Pop3::lookupMsgNum(const char* uidl) const {
    auto it = m_uidlMap.find(uidl);
    return it == m_uidlMap.end() ? -1 : it->second;
}

int Pop3::lookupMsgNumWithRefetch(const char* uidl, SocketParams& sp, LogBase& log, bool* refetched) {
    if (refetched) *refetched = false;
    if (m_uidlUnsupported) return -1;
    auto it = m_uidlMap.find(uidl);
    if (it != m_uidlMap.end()) return it->second;
    if (!getAllUidls(sp, log)) return -1;
    if (refetched) *refetched = true;
    it = m_uidlMap.find(uidl);
    if (it != m_uidlMap.end()) return it->second;
    log.LogError("UIDL not found on POP3 server");
    log.LogData("uidl", uidl);
    return -1;
}

// ---- retrieval and deletion ----

bool Pop3::fetchMime(int msgNum, bool top, int numLines, DataBuffer& mime, SocketParams& sp, LogBase& log) {
    mime.clear();
    if (!m_inTransaction) {
        log.LogError("Not in transaction state.");
        return false;
    }
    if (alreadyMarkedForDelete(msgNum)) {
        log.LogError("Message already marked for delete.");
        log.LogDataLong("msgNum", msgNum);
        return false;
    }
    StringBuffer cmd;
    cmd.append(top ? "TOP " : "RETR ");
    cmd.append(msgNum);
    if (top) {
        cmd.append(" ");
        cmd.append(numLines < 1 ? 1 : numLines);
    }
    cmd.append("\r\n");
    if (!sendCommand(cmd.getString(), sp, log)) return false;
    // The message bytes stay out of the session log; its status line is in.
    if (!readMultiLine(mime, kMaxMessageBytes, sp, log)) {
        log.LogError("Receive until matching . failed");
        log.LogDataLong("FailedMsgNum", msgNum);
        mime.clear();
        return false;
    }
    pop3::unstuffMessage(mime);
    return true;
}

bool Pop3::markForDelete(int msgNum, SocketParams& sp, LogBase& log) {
    LogContextExitor ctx(log, "markForDelete");
    if (alreadyMarkedForDelete(msgNum)) {
        log.LogError("Message already marked for delete");
        log.LogDataLong("msgNum", msgNum);
        return false;
    }
    StringBuffer cmd, reply;
    cmd.append("DELE ");
    cmd.append(msgNum);
    cmd.append("\r\n");
    if (!cmdOneLine(cmd.getString(), reply, sp, log)) {
        log.LogInfo("message may not have been successfully marked for delete");
        return false;
    }
    log.LogInfo("message successfully marked for delete");
    m_marked.insert(msgNum);
    return true;
}

bool Pop3::rset(SocketParams& sp, LogBase& log) {
    StringBuffer reply;
    if (!cmdOneLine("RSET\r\n", reply, sp, log)) return false;
    m_marked.clear();
    return true;
}

bool Pop3::noop(SocketParams& sp, LogBase& log) {
    StringBuffer reply;
    return cmdOneLine("NOOP\r\n", reply, sp, log);
}

bool Pop3::sendRawCommand(const char* command, StringBuffer& reply, SocketParams& sp, LogBase& log) {
    reply.clear();
    StringBuffer cmd(command);
    cmd.trim2();
    if (cmd.containsChar('\r') || cmd.containsChar('\n')) {
        // One command per call: a line break would smuggle in another.
        log.LogError("A raw POP3 command may not contain CR or LF.");
        return false;
    }
    const bool multi = cmd.equalsIgnoreCase("CAPA") || cmd.equalsIgnoreCase("UIDL") || cmd.equalsIgnoreCase("LIST");
    cmd.append("\r\n");
    if (!sendCommand(cmd.getString(), sp, log)) return false;
    if (!multi) return readOneLine(reply, true, sp, log);
    DataBuffer body;
    if (!readMultiLine(body, kMaxListingBytes, sp, log)) return false;
    reply.append("+OK\r\n");
    reply.append(body);
    return true;
}
