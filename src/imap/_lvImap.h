// The IMAP protocol engine: one connection to an IMAP server (plain, TLS
// from the first byte, STARTTLS, or a channel of an SSH tunnel that the
// connection object carries), command tags, command lines, complete
// responses with counted literals, logins, mailbox and message commands,
// APPEND, IDLE polling and a session log. Each command's response goes to
// an ImapResultSet, which the caller then asks about OK, NO or data.
//
// Secrets and literal data never reach events or the session log: literals
// appear as their byte counts. No lock of its own: the owning component
// serialises every call.
#pragma once

#include <cstdint>
#include <vector>

#include "core/StringBuffer.h"
#include "imap/ImapResponseReader.h"

class DataBuffer;
class ExtPtrArraySb;
class ImapFlags;
class ImapMsgSummary;
class ImapResultSet;
class LogBase;
class ProgressMonitor;
class Socket2;
class SocketParams;
class SshTunnel;
class XBurnAfterUsing;
class XString;
class _clsTcp;
class _clsTls;
class _lvPublicKey;

class _lvImap {
public:
    _lvImap();
    virtual ~_lvImap();
    _lvImap(const _lvImap&) = delete;
    _lvImap& operator=(const _lvImap&) = delete;

    // ---- settings and state ----
    void getLastCommand(StringBuffer& out) const { out.setString(m_lastCommand); }
    void getLastIntermediateResponse(StringBuffer& out) const { out.setString(m_lastIntermediateResponse); }
    void getLastAppendedMime(StringBuffer& out) const { out.setString(m_lastAppendedMime); }
    void setSsl(bool b) { m_ssl = b; }
    bool getSsl() const { return m_ssl; }
    void setStartTls(bool b) { m_startTls = b; }
    bool getStartTls() const { return m_startTls; }
    void put_ReadOnly(bool b) { m_readOnly = b || m_selectedReadOnly; }
    bool get_ReadOnly() const { return m_readOnly; }
    bool selectedReadOnly() const { return m_selectedReadOnly; }
    uint32_t get_NumEmailsInMailbox() const { return m_numEmailsInMailbox; }
    bool isIdling() const { return m_idling; }
    unsigned get_ReadTimeout() const { return m_readTimeoutMs / 1000; }
    void put_ReadTimeout(unsigned seconds);
    // 0 or less gives 65535; others are kept within 300..3,000,000.
    void put_SendBufferSize(int n);
    unsigned get_SendBufferSize() const { return m_sendBufferSize; }
    void setSoSndBuf(unsigned n, LogBase& log);
    void setSoRcvBuf(unsigned n, LogBase& log);
    void setKeepSessionLog(bool on) { m_keepSessionLog = on; }
    bool keepSessionLog() const { return m_keepSessionLog; }
    bool get_AutoDownloadAttachments() const { return m_autoDownloadAttachments; }
    void put_AutoDownloadAttachments(bool on) { m_autoDownloadAttachments = on; }
    // Forgets the last command, intermediate response and appended MIME.
    void clearLastTexts() {
        m_lastCommand.clear();
        m_lastIntermediateResponse.clear();
        m_lastAppendedMime.clear();
    }
    void clearIdling() { m_idling = false; }
    bool getRemoteServerCertVerified() const;
    bool getRemoteServerCerts(std::vector<DataBuffer>& out) const;
    const StringBuffer& sessionLog() const { return m_sessionLog; }
    void clearSessionLog() { m_sessionLog.clear(); }
    // Caps on what the server may send (line length, literal size).
    ImapReadLimits& limits() { return m_limits; }
    // The server announced LITERAL+ (greeting, CAPABILITY or its response
    // code): literals then go out as {n+} without waiting for "+".
    bool serverHasLiteralPlus() const { return m_literalPlus; }
    // The host-name fragment of servers that want a NOOP right after the
    // APPEND data; empty: none.
    StringBuffer m_appendNoopHostFragment;

    bool isImapConnected(LogBase& log);
    Socket2* socket() const { return m_socket; }
    // Adopts one reference to a connection made elsewhere (null: none).
    void adoptSocket(Socket2* s);

    // ---- connection ----
    bool connectToImapServer(const StringBuffer& host, int port, StringBuffer& greetingOut, _clsTls& tls,
                             SocketParams& sp, LogBase& log);
    bool useSshTunnel(SshTunnel* tunnel, LogBase& log);
    bool sshOpenTunnel(const StringBuffer& sshHost, int sshPort, _clsTcp& tcpSettings, LogBase& log, SocketParams& sp);
    bool sshAuthenticatePw(XString& user, XString& password, LogBase& log, SocketParams& sp);
    bool sshAuthenticatePk(XString& user, _lvPublicKey& key, LogBase& log, SocketParams& sp);
    bool sshCloseTunnel(SocketParams& sp, LogBase& log);
    void imapDisconnect(LogBase& log, SocketParams& sp);
    void ensureImapDisconnect(SocketParams& sp);
    void closeImapSocket();
    void handleSocketFailure();
    bool logout(StringBuffer& responseOut, SocketParams& sp, LogBase& log);

    // ---- commands and responses ----
    void getNextTag(StringBuffer& out);
    bool sendCommand(const StringBuffer& text, LogBase& log, SocketParams& sp);
    bool sendCommandDb(const DataBuffer& bytes, LogBase& log, SocketParams& sp);
    bool getServerResponseLine2(StringBuffer& lineOut, LogBase& log, SocketParams& sp);
    // Reads whole responses into lines until the tagged completion (tag and
    // a space; for the tag "+", a continuation request).
    bool getCompleteResponse(const char* tag, ExtPtrArraySb& lines, LogBase& log, SocketParams& sp);
    bool getNResponseBytes(unsigned n, DataBuffer& out, SocketParams& sp, LogBase& log);
    bool idleCheck(unsigned waitMs, XString& xmlOut, SocketParams& sp, LogBase& log);
    static bool parseAddIdleResponseLine(const StringBuffer& line, StringBuffer& xmlOut);
    bool sendRawCommand(const char* text, ImapResultSet& rs, LogBase& log, SocketParams& sp);
    bool sendRawCommandBinary(const DataBuffer& bytes, ImapResultSet& rs, LogBase& log, SocketParams& sp);
    bool sendRawCommand_noGetResponse(const char* text, ImapResultSet& rs, StringBuffer& tagOut, LogBase& log,
                                      SocketParams& sp);
    bool cmdNoArgs(const char* word, ImapResultSet& rs, LogBase& log, SocketParams& sp);
    // "tag WORD" with each argument as a quoted string (escaped) or, for CR,
    // LF or 8-bit bytes, as a literal, then suffix (sent as it stands).
    bool commandWithStrings(const char* word, const std::vector<const StringBuffer*>& args, const char* suffix,
                            ImapResultSet& rs, LogBase& log, SocketParams& sp);

    // ---- login and authentication ----
    bool loginImap(XString& login, XBurnAfterUsing& password, ImapResultSet& rs, LogBase& log, SocketParams& sp);
    bool authenticatePlain(XString& authzId, XString& login, XBurnAfterUsing& password, ImapResultSet& rs, LogBase& log,
                           SocketParams& sp);
    bool xoauth2Imap(XString& login, XBurnAfterUsing& token, ImapResultSet& rs, LogBase& log, SocketParams& sp);
    bool authenticateCramMd5(XString& login, XBurnAfterUsing& password, StringBuffer& finalLine, LogBase& log,
                             SocketParams& sp);
    bool authenticateDigestMd5(XString& login, XBurnAfterUsing& password, StringBuffer& finalLine, LogBase& log,
                               SocketParams& sp);
    bool authenticateNTLM(XString& login, XBurnAfterUsing& password, XString& domain, StringBuffer& finalLine,
                          LogBase& log, SocketParams& sp);
    const StringBuffer& lastNtlmResponse() const { return m_lastNtlmResponse; }
#ifdef _WIN32
    // NTLM with the system's security package (ImapSspi.cpp): the logged-on
    // user's credentials when the user is empty or "default"; host names
    // the server's service principal. The package
    // missing sets packageMissing and leaves the password for a fallback.
    bool authenticateNtlmSspi(XString& user, XBurnAfterUsing& password, XString& domain, const char* host,
                              StringBuffer& response, LogBase& log, SocketParams& sp, bool& packageMissing);
    // One token line out, the "+ " challenge back; the last token, then the
    // command's own tagged completion.
    bool exchangePackage(DataBuffer& challenge, const DataBuffer& token, SocketParams& sp, LogBase& log);
    bool sendFinal(const StringBuffer& tag, const DataBuffer& token, SocketParams& sp, LogBase& log);
#endif

    // ---- mailbox and message commands ----
    bool selectMailbox(const char* mailbox, bool examine, ImapResultSet& rs, bool& gotResponse, LogBase& log,
                       SocketParams& sp);
    bool getMailboxStatus(const char* mailbox, ImapResultSet& rs, bool& gotResponse, LogBase& log, SocketParams& sp);
    bool listImapMailboxes(bool subscribedOnly, const char* reference, const char* pattern, ImapResultSet& rs,
                           LogBase& log, SocketParams& sp);
    bool createMailbox(const char* mailbox, ImapResultSet& rs, LogBase& log, SocketParams& sp);
    bool deleteMailbox2(const char* mailbox, ImapResultSet& rs, LogBase& log, SocketParams& sp);
    bool subscribe(const char* mailbox, ImapResultSet& rs, LogBase& log, SocketParams& sp);
    bool unsubscribe(const char* mailbox, ImapResultSet& rs, LogBase& log, SocketParams& sp);
    bool renameMailbox(const char* oldName, const char* newName, ImapResultSet& rs, LogBase& log, SocketParams& sp);
    bool searchOrSortImap(bool byUid, const char* word, const char* charset, const char* sortOrAlgorithm,
                          const char* criteria, ImapResultSet& rs, LogBase& log, SocketParams& sp);
    bool setFlagForMsgSet(const char* msgSet, bool byUid, bool set, const char* flag, ImapResultSet& rs, LogBase& log,
                          SocketParams& sp);
    bool setFlag_u(uint32_t n, bool byUid, bool set, const char* flag, ImapResultSet& rs, LogBase& log,
                   SocketParams& sp);
    bool storeFlags_u(uint32_t n, bool byUid, bool set, const char* flags, ImapResultSet& rs, LogBase& log,
                      SocketParams& sp);
    bool copySet(const char* msgSet, bool byUid, const char* mailbox, ImapResultSet& rs, LogBase& log,
                 SocketParams& sp);
    bool copy_u(uint32_t n, bool byUid, const char* mailbox, ImapResultSet& rs, LogBase& log, SocketParams& sp);
    bool moveMessages(const char* msgSet, bool byUid, const char* mailbox, ImapResultSet& rs, LogBase& log,
                      SocketParams& sp);
    bool fetchFlags_u(uint32_t n, bool byUid, ImapResultSet& rs, LogBase& log, SocketParams& sp);
    bool fetchAllFlags(ImapResultSet& rs, LogBase& log, SocketParams& sp);
    // The whole message n (BODY[], BODY.PEEK[] when read-only) with its flags
    // and internal date; true only for a tagged OK with the message's data.
    bool fetchCompleteWithAttachments_u(uint32_t n, bool byUid, ImapFlags& flags, StringBuffer& internalDate,
                                        ImapResultSet& rs, DataBuffer& mime, LogBase& log, SocketParams& sp);
    // One message as AutoDownloadAttachments says: whole, or, when it is off
    // and the structure allows, the top header and the main body part with
    // the attachments left on the server. Without AutoDownloadAttachments
    // the summary (filled with the body structure when its UID is 0) says
    // what to leave out; null: one of its own.
    bool fetchComplete_u(uint32_t n, bool byUid, ImapMsgSummary* summary, ImapFlags& flags, StringBuffer& internalDate,
                         ImapResultSet& rs, DataBuffer& mime, LogBase& log, SocketParams& sp);
    // "(UID FLAGS RFC822.SIZE BODYSTRUCTURE BODY.PEEK[HEADER])" of one message.
    // UID and BODYSTRUCTURE of one message, parsed into the summary.
    bool fetchStructure(uint32_t n, bool byUid, ImapMsgSummary& summary, LogBase& log, SocketParams& sp);
    bool fetchSummary_u(uint32_t n, bool byUid, ImapResultSet& rs, LogBase& log, SocketParams& sp);
    // The items of a message set text ("1:5,7").
    bool fetchMultipleSummaries(const char* set, bool byUid, const char* items, ImapResultSet& rs, LogBase& log,
                                SocketParams& sp);
    // One body part (BODY[part], PEEK when read-only): its bytes as sent.
    bool fetchAttachment_u(uint32_t n, bool byUid, const char* part, ImapResultSet& rs, DataBuffer& out, LogBase& log,
                           SocketParams& sp);
    // The bytes of the FETCH item named name (a literal, a quoted string,
    // or NIL: empty) of the message's FETCH data; false when no FETCH
    // response carries it.
    static bool fetchItemBytes(const ImapResultSet& rs, const char* name, DataBuffer& out);
    static bool fetchItemBytes(const StringBuffer& element, const char* name, DataBuffer& out);
    // The whole messages of a set in one FETCH ("(UID FLAGS INTERNALDATE
    // BODY[])", BODY.PEEK[] when read-only); each untagged response is one
    // message for fetchedMessage.
    bool fetchCompleteSet(const char* set, bool byUid, ImapResultSet& rs, LogBase& log, SocketParams& sp);
    // One message of such a response: its number (its UID when byUid),
    // flags, internal date and MIME; false when the response carries none.
    static bool fetchedMessage(const StringBuffer& element, bool byUid, uint32_t& id, ImapFlags& flags,
                               StringBuffer& internalDate, DataBuffer& mime);

    // ---- APPEND ----
    bool appendMime(const char* mailbox, const StringBuffer& mime, const char* date, bool seen, bool deleted,
                    bool flagged, bool answered, bool draft, ImapResultSet& rs, LogBase& log, SocketParams& sp);

    // Session-log entries (public for the command files of this folder).
    void appendRequestToSessionLog(const char* text);
    void appendResponseStartToSessionLog();
    void appendResponseLineToSessionLog(const StringBuffer& line);
    void appendInfoToSessionLog(const char* text);
    void appendErrorToSessionLog(const char* text);

private:
    // The common course of a tagged command whose line the caller built
    // after the tag: sends it, reports it, then (unless aborted) reads the
    // complete response. After each literal marker that ends at a cut, the
    // server's "+" is awaited.
    bool runCommand(ImapResultSet& rs, const char* word, const StringBuffer& tag, const StringBuffer& line,
                    const char* sendFailure, const char* abortInfo, LogBase& log, SocketParams& sp,
                    const std::vector<unsigned>& literalCuts = {});
    // FETCH of items for one message number or UID.
    bool fetchOne(uint32_t n, bool byUid, const char* items, const char* abortInfo, ImapResultSet& rs, LogBase& log,
                  SocketParams& sp);
    bool fetchItems(const char* set, bool byUid, const char* items, const char* abortInfo, ImapResultSet& rs,
                    LogBase& log, SocketParams& sp);
    bool copyOrMove(const char* word, const char* msgSet, bool byUid, const char* mailbox, ImapResultSet& rs,
                    LogBase& log, SocketParams& sp);
    bool mailboxCommand(const char* word, const char* failure, const char* mailbox, ImapResultSet& rs, LogBase& log,
                        SocketParams& sp);
    // Sends line in segments: after each synchronising literal marker the
    // server's "+" is awaited (untagged responses meanwhile go to lines). A
    // tagged reply instead ends the command early: completedEarly is set and
    // the reply is the last of lines.
    bool sendWithLiterals(const StringBuffer& line, const std::vector<unsigned>& cuts, const char* tag,
                          ExtPtrArraySb& lines, bool& completedEarly, LogBase& log, SocketParams& sp);
    // Reads responses until a continuation request or the tagged reply.
    bool awaitContinuation(const char* tag, ExtPtrArraySb& lines, bool& gotContinuation, LogBase& log,
                           SocketParams& sp);
    bool readResponse(ImapResponse& out, unsigned timeoutMs, LogBase& log, SocketParams& sp);
    void noteResponse(const ImapResponse& r, LogBase& log, SocketParams& sp);
    void scanCapabilities(const StringBuffer& text);
    // Keeps the message count as the server's untagged EXISTS and EXPUNGE
    // responses report it, whatever command they arrive with.
    void trackMailboxSize(const StringBuffer& text);
    // The tagged reply of an exchange whose earlier lines were read one by
    // one: reads to the completion and returns it in finalLine.
    bool readTaggedFinal(const char* tag, StringBuffer& finalLine, LogBase& log, SocketParams& sp);
    // The "+ " line of an NTLM challenge, its text after "+ " into text;
    // false (logged) for any other answer, a NO or BAD among them.
    bool readNtlmChallenge(StringBuffer& text, LogBase& log, SocketParams& sp);
    bool sendFew(const StringBuffer& text, LogBase& log, SocketParams& sp);
    // The reply is a "+ " challenge; otherwise the refusal is logged.
    bool challengeOffered(const StringBuffer& reply, const StringBuffer& tag, const char* label, const char* refusal,
                          LogBase& log);
    bool storeCommand(const char* msgSet, bool byUid, bool set, const char* flags, ImapResultSet& rs, LogBase& log,
                      SocketParams& sp);
    // One line of an authentication exchange, untagged lines passed over.
    bool readExchangeLine(StringBuffer& line, LogBase& log, SocketParams& sp);
    // Sends "T AUTHENTICATE mechanism" and reads the server's first reply
    // line; the texts name each failure.
    bool startAuthenticate(const char* mechanism, const char* info, const char* sendFailure, const char* readFailure,
                           const char* replyLabel, StringBuffer& tag, StringBuffer& reply, LogBase& log,
                           SocketParams& sp);
    // Sends in SendBufferSize pieces; a failure closes the connection.
    bool sendBytes(const char* bytes, unsigned n, LogBase& log, SocketParams& sp);
    void reportSent(const char* text, SocketParams& sp, LogBase& log, bool always = false);
    void trimSessionLog();
    void closeSocket(bool awaitPeer, LogBase& log, ProgressMonitor* pm);
    // Writes the argument as an IMAP quoted string, or as a literal (its
    // marker cut recorded) for CR, LF or 8-bit bytes; false for NUL.
    bool appendAstring(StringBuffer& line, const char* data, unsigned n, std::vector<unsigned>& cuts);

    bool m_idling = false;
    bool m_keepSessionLog = false;
    StringBuffer m_sessionLog;
    StringBuffer m_lastCommand;
    StringBuffer m_lastIntermediateResponse;
    StringBuffer m_lastAppendedMime;
    StringBuffer m_idleTag;
    uint32_t m_numEmailsInMailbox = 0;
    Socket2* m_socket = nullptr;
    bool m_ssl = false;
    bool m_startTls = false;
    bool m_selectedReadOnly = false;
    bool m_readOnly = false;
    char m_tag[5] = {'a', 'a', 'a', 'a', 0};
    StringBuffer m_lastNtlmResponse;
    bool m_autoDownloadAttachments = true;
    unsigned m_sendBufferSize = 32767;
    unsigned m_readTimeoutMs = 60000;
    bool m_literalPlus = false;
    ImapReadLimits m_limits;
};
