// The POP3 protocol engine of the mail manager: one connection (plain, TLS
// from the first byte, or STLS), the login (USER/PASS or APOP), the message
// index from STAT, LIST and UIDL, retrieval with RETR and TOP, and deletion
// marks. Replies are read with caps on their size, and message data must
// end in its terminating line to count as whole.
//
// No lock of its own: the owning component serialises every call.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/DataBuffer.h"
#include "core/StringBuffer.h"
#include "core/XString.h"
#include "core/lvSecureData.h"
#include "mail/Pop3Listing.h"
#include "net/LoggedSocket2.h"

class LogBase;
class SocketParams;
class SshTunnel;
class _lvPublicKey;
class _clsTcp;

class Pop3 {
public:
    Pop3();
    ~Pop3();
    Pop3(const Pop3&) = delete;
    Pop3& operator=(const Pop3&) = delete;

    // ---- settings ----
    void setHostname(const char* host);
    const StringBuffer& getHostname() const { return m_host; }
    void setUsername(const char* user);
    const StringBuffer& getUsername() const { return m_user; }
    void setPop3Password(XString& password);
    void getPop3Password(XString& out);
    // The XOAUTH2 bearer token; with a user name it is used instead of the
    // password.
    void setAccessToken(XString& token);
    int m_port = 110;
    bool m_implicitTls = false;
    bool m_stls = false;
    bool m_stlsIfPossible = false;
    bool m_useApop = false;
    // NTLM (SPA) logins instead of USER/PASS, APOP or XOAUTH2.
    bool m_spa = false;
    unsigned m_readTimeoutMs = 30000;

    // ---- session ----
    // Reuses the open session when nothing that shapes it changed, else
    // connects and logs in.
    bool ensureTransactionState(_clsTcp& settings, SocketParams& sp, LogBase& log);
    bool openPopConnection(_clsTcp& settings, SocketParams& sp, LogBase& log);
    // reply: the server's last answer of the login.
    bool popAuthenticate(StringBuffer& reply, SocketParams& sp, LogBase& log);
    // QUIT (the server commits deletions), then close; true when QUIT was
    // answered positively.
    bool popQuit(SocketParams& sp, LogBase& log);
    // Close without QUIT: the server keeps every message.
    void closePopConnection(LogBase& log);
    bool isConnected(LogBase& log);

    // ---- SSH tunnel: connections run as channels of one SSH connection ----
    // Adopts the caller's reference; the open connection is closed.
    bool useSshTunnel(SshTunnel* tunnel, LogBase& log);
    bool isSshTunnel();
    bool sshAuthenticatePw(XString& login, XString& password, SocketParams& sp, LogBase& log);
    bool sshAuthenticatePk(XString& login, _lvPublicKey& key, SocketParams& sp, LogBase& log);
    // Closes the channel and the SSH connection; true whatever happened.
    bool sshCloseTunnel(SocketParams& sp, LogBase& log);
    bool inTransactionState() const { return m_inTransaction; }
    int get_Pop3SessionId() const { return m_inTransaction ? m_sessionId : 0; }
    const StringBuffer& sessionLog() const { return m_sessionLog; }
    void clearSessionLog() { m_sessionLog.clear(); }
    bool getRemoteServerCertVerified();

    // ---- index ----
    bool popStat(SocketParams& sp, LogBase& log);
    int getMailboxCount(SocketParams& sp, LogBase& log);
    // False when STAT fails.
    bool getMailboxSize(SocketParams& sp, LogBase& log, uint32_t& size);
    bool listAll(SocketParams& sp, LogBase& log);
    // LIST for one message: fills its size without marking the sizes
    // fetched, unless the server answers with the whole listing.
    bool listOne(int msgNum, SocketParams& sp, LogBase& log);
    // -1 when unknown.
    int64_t lookupSize(int msgNum) const;
    // The kept size, else LIST for that message; -1 when still unknown.
    int64_t lookupSizeWithRefetch(int msgNum, SocketParams& sp, LogBase& log);
    // The whole UIDL listing; false when the server refuses UIDL (then
    // uidlUnsupported() is true).
    bool getAllUidls(SocketParams& sp, LogBase& log);
    // UIDL for one message: maps it without marking the UIDLs fetched.
    bool uidlOne(int msgNum, SocketParams& sp, LogBase& log);
    bool uidlUnsupported() const { return m_uidlUnsupported; }
    bool uidlsFetched() const { return m_uidlsFetched; }
    bool sizesFetched() const { return m_sizesFetched; }
    bool statFetched() const { return m_statFetched; }
    // Progress points consumed after each command is sent and after each
    // reply is read, while an operation budgets its commands; 0 otherwise.
    // Consuming asks the monitor about an abort, which fails the command.
    void setProgressAmounts(int perCommand, int perReply) {
        m_progressPerCommand = perCommand;
        m_progressPerReply = perReply;
    }
    // Message numbers 1..count in order with their UIDL ("" for none).
    const std::vector<std::string>& uidlList() const { return m_uidlList; }
    // The UIDL kept for a message, "" when none.
    const std::string& lookupUidl(int msgNum) const;
    // The message number kept for a UIDL; -1 when the listing has none.
    int lookupMsgNum(const char* uidl) const;
    // -1 when the UIDL is not on the server, after one more full listing;
    // refetched, when given, says whether that listing came (so -1 means
    // the message is certainly gone).
    int lookupMsgNumWithRefetch(const char* uidl, SocketParams& sp, LogBase& log, bool* refetched = nullptr);

    // ---- retrieval and deletion ----
    // The message's MIME as the sender wrote it (RETR), or its header and
    // first lines (TOP).
    bool fetchMime(int msgNum, bool top, int numLines, DataBuffer& mime, SocketParams& sp, LogBase& log);
    bool markForDelete(int msgNum, SocketParams& sp, LogBase& log);
    bool alreadyMarkedForDelete(int msgNum) const { return m_marked.count(msgNum) != 0; }
    bool hasMarkedMessages() const { return !m_marked.empty(); }
    bool rset(SocketParams& sp, LogBase& log);
    bool noop(SocketParams& sp, LogBase& log);
    // A command of the caller's; CAPA, UIDL and a bare LIST read a multi-line
    // reply.
    bool sendRawCommand(const char* command, StringBuffer& reply, SocketParams& sp, LogBase& log);

    // ---- the wire (public for the reply-reading tests) ----
    // shownAs, when given, stands for the command in the logs.
    bool sendCommand(const char* command, SocketParams& sp, LogBase& log, const char* shownAs = nullptr);
    // A status line; false for a negative one when checkStatus.
    bool readOneLine(StringBuffer& reply, bool checkStatus, SocketParams& sp, LogBase& log);
    // A status line that must be positive, then the lines up to the "."
    // line, terminator included.
    bool readMultiLine(DataBuffer& reply, size_t cap, SocketParams& sp, LogBase& log);
    bool cmdOneLine(const char* command, StringBuffer& reply, SocketParams& sp, LogBase& log);

    // Largest listing accepted (bytes), and largest message.
    static constexpr size_t kMaxListingBytes = 64u << 20;
    static constexpr size_t kMaxMessageBytes = 1024u << 20;
    static constexpr size_t kMaxLineBytes = 64u << 10;

private:
    // Receives into out until finder says where the reply ends (0 while it
    // has not); bytes past the end stay for the next read.
    template <class Finder>
    bool receiveUntil(Finder& finder, size_t cap, DataBuffer& out, const char* what, SocketParams& sp, LogBase& log);
    // False when the application asked to abort.
    bool consumePoints(int amount, SocketParams& sp, LogBase& log);
    bool popLogin(StringBuffer& reply, SocketParams& sp, LogBase& log);
    bool popXoauth2(StringBuffer& reply, SocketParams& sp, LogBase& log);
    bool spaLoginUsingLumvek(SocketParams& sp, LogBase& log);
    bool popStls(_clsTcp& settings, SocketParams& sp, LogBase& log);
    void resetIndex();
    void storeSizes(const DataBuffer& listing, LogBase& log);
    // The reply of a one-message LIST or UIDL, its status word skipped, as a
    // listing line; false (logged) when it does not scan.
    bool parseOneAnswer(const StringBuffer& reply, bool uidl, pop3::ListingEntry& entry, LogBase& log);
    bool sessionShapeChanged() const;

    DataBuffer m_key;
    lvSecureString m_password;
    lvSecureString m_accessToken;
    unsigned m_passwordGeneration = 0;
    StringBuffer m_host;
    StringBuffer m_user;

    LoggedSocket2 m_conn;
    StringBuffer m_sessionLog;
    StringBuffer m_greeting;
    int m_sessionId = 0;
    bool m_inTransaction = false;

    // What the open session was made with: any change means a new one.
    StringBuffer m_connHost;
    StringBuffer m_connUser;
    int m_connPort = 0;
    bool m_connImplicitTls = false;
    bool m_connStls = false;
    unsigned m_connPasswordGeneration = 0;

    bool m_uidlUnsupported = false;
    bool m_uidlsFetched = false;
    bool m_sizesFetched = false;
    bool m_statFetched = false;
    int m_progressPerCommand = 0;
    int m_progressPerReply = 0;
    int m_msgCount = 0;
    uint32_t m_mailboxSize = 0;
    std::unordered_map<std::string, int> m_uidlMap;
    std::vector<std::string> m_uidlList;
    std::vector<int64_t> m_sizes;
    std::set<int> m_marked;
};
