// The IMAP client component: its settings and client-side session state
// over one IMAP engine kept open between calls. Every public operation runs
// under the component lock with a log context of its own.
//
// ClsImap.cpp: the object, its properties, connecting, logging in, the
// session states, capabilities and SSH tunnels. ImapMailboxOps.cpp: select,
// list, create, rename, delete, status, quota and the check for new mail.
// ImapQueries.cpp: search, sort, thread and all UIDs. ImapIdleRaw.cpp: the
// last response, raw commands and IDLE.
#pragma once

#include <cstdint>
#include <vector>

#include "core/StringBuffer.h"
#include "core/XString.h"
#include "lumvek/LvTimeRecords.h"
#include "imap/_lvImap.h"
#include "tls/_clsTls.h"
#include "x509/CertPool.h"

class ClsBinData;
class ClsCert;
class ClsEmail;
class ClsEmailBundle;
class ClsStringArray;
class ClsStringBuilder;
class DataBuffer;
class ExtPtrArray;
class ImapFlags;
class ImapMsgSummary;
class ClsJsonObject;
class ClsMailboxes;
class ClsMessageSet;
class ClsPrivateKey;
class ClsXmlCertVault;
class ClsSecureString;
class ClsSocket;
class ClsSsh;
class ClsSshKey;
class ExtPtrArraySb;
class ImapResultSet;
class ProgressEvent;
class SocketParams;
class XBurnAfterUsing;

// The certificate pool holds the client certificate's chain and the
// certificates and keys that decrypt or verify fetched messages.
class ClsImap : public _clsTls, public SystemCertsHolder {
public:
    static constexpr int kClassNumber = 45;

    // Null when memory runs out.
    static ClsImap* createNewCls();
    ~ClsImap() override;

    void put_SoRcvBuf(int size) override;
    void put_SoSndBuf(int size) override;
    void dotNetDispose() override;

    // ---- properties ----
    bool get_AppendSeen() const { return m_appendSeen; }
    void put_AppendSeen(bool b) { m_appendSeen = b; }
    uint32_t get_AppendUid() const { return m_appendUid; }
    void get_AuthMethod(XString& out) { out.setFromSbUtf8(m_authMethod); }
    void put_AuthMethod(XString& v) { m_authMethod.setString(v.getUtf8()); }
    void get_AuthzId(XString& out) { out.copyFromX(m_authzId); }
    void put_AuthzId(XString& v) { m_authzId.copyFromX(v); }
    bool get_AutoDownloadAttachments() const { return m_imap.get_AutoDownloadAttachments(); }
    void put_AutoDownloadAttachments(bool b) { m_imap.put_AutoDownloadAttachments(b); }
    bool get_AutoFix() const { return m_autoFix; }
    void put_AutoFix(bool b) { m_autoFix = b; }
    void get_ConnectedToHost(XString& out) { out.setFromSbUtf8(m_connectedToHost); }
    void get_Domain(XString& out) { out.copyFromX(m_domain); }
    void put_Domain(XString& v) { m_domain.copyFromX(v); }
    void get_HighestModSeq(XString& out);
    bool get_KeepSessionLog() const { return m_imap.keepSessionLog(); }
    void put_KeepSessionLog(bool b) { m_imap.setKeepSessionLog(b); }
    void get_LastAppendedMime(XString& out);
    void get_LastCommand(XString& out);
    void get_LastIntermediateResponse(XString& out);
    void get_LastResponse(XString& out);
    void get_LastResponseCode(XString& out);
    void get_LoggedInUser(XString& out) { out.setFromSbUtf8(m_loggedInUser); }
    int get_NumMessages() const { return int(m_imap.get_NumEmailsInMailbox()); }
    bool get_PeekMode() const { return m_imap.get_ReadOnly(); }
    void put_PeekMode(bool b) { m_imap.put_ReadOnly(b); }
    int get_Port() const { return m_port; }
    void put_Port(int port);
    int get_ReadTimeout() const { return int(m_imap.get_ReadTimeout()); }
    void put_ReadTimeout(int seconds) { m_imap.put_ReadTimeout(seconds < 0 ? 0u : unsigned(seconds)); }
    void get_SearchCharset(XString& out);
    void put_SearchCharset(XString& v);
    void get_SelectedMailbox(XString& out) { out.setFromSbUtf8(m_selectedMailbox); }
    int get_SendBufferSize() const { return int(m_imap.get_SendBufferSize()); }
    void put_SendBufferSize(int n) { m_imap.put_SendBufferSize(n); }
    void get_SeparatorChar(XString& out);
    void put_SeparatorChar(XString& v);
    void get_SessionLog(XString& out);
    bool get_Ssl() const { return m_imap.getSsl(); }
    void put_Ssl(bool b) { m_imap.setSsl(b); }
    bool get_SslServerCertVerified();
    bool get_StartTls() const { return m_imap.getStartTls(); }
    void put_StartTls(bool b) { m_imap.setStartTls(b); }
    uint32_t get_UidNext() const { return m_uidNext; }
    uint32_t get_UidValidity() const { return m_uidValidity; }

    // ---- connection, login and session (ClsImap.cpp) ----
    bool Connect(XString& host, ProgressEvent* progress);
    bool Disconnect(ProgressEvent* progress);
    bool IsConnected();
    bool CheckConnection();
    bool Login(XString& user, XString& password, ProgressEvent* progress);
    bool LoginSecure(ClsSecureString& user, ClsSecureString& password, ProgressEvent* progress);
    bool IsLoggedIn();
    bool Capability(ProgressEvent* progress, XString& out);
    bool HasCapability(XString& name, XString& capabilityResponse);
    bool Noop(ProgressEvent* progress);
    bool Logout(ProgressEvent* progress);
    bool SshOpenTunnel(XString& sshHost, int sshPort, ProgressEvent* progress);
    bool SshAuthenticatePw(XString& user, XString& password, ProgressEvent* progress);
    bool SshAuthenticatePk(XString& user, ClsSshKey& key, ProgressEvent* progress);
    bool SshCloseTunnel(ProgressEvent* progress);
    bool UseSshTunnel(ClsSocket& socket);
    bool UseSsh(ClsSsh& ssh);
    ClsCert* GetSslServerCert();
    bool UseCertVault(ClsXmlCertVault& vault);
    bool AddPfxSourceFile(XString& path, XString& password);
    bool AddPfxSourceData(DataBuffer& pfx, XString& password);
    bool SetDecryptCert(ClsCert& cert);
    bool SetDecryptCert2(ClsCert& cert, ClsPrivateKey& key);

    // ---- mailboxes (ImapMailboxOps.cpp) ----
    bool SelectMailbox(XString& mailbox, ProgressEvent* progress);
    bool ExamineMailbox(XString& mailbox, ProgressEvent* progress);
    bool CloseMailbox(XString& mailbox, ProgressEvent* progress);
    bool ExpungeAndClose(ProgressEvent* progress);
    bool Expunge(ProgressEvent* progress);
    ClsMailboxes* ListMailboxes(XString& reference, XString& pattern, ProgressEvent* progress);
    ClsMailboxes* ListSubscribed(XString& reference, XString& pattern, ProgressEvent* progress);
    bool CreateMailbox(XString& mailbox, ProgressEvent* progress);
    bool DeleteMailbox(XString& mailbox, ProgressEvent* progress);
    bool RenameMailbox(XString& fromMailbox, XString& toMailbox, ProgressEvent* progress);
    bool Subscribe(XString& mailbox, ProgressEvent* progress);
    bool Unsubscribe(XString& mailbox, ProgressEvent* progress);
    bool GetMailboxStatus(XString& mailbox, ProgressEvent* progress, XString& out);
    bool GetQuotaRoot(XString& mailbox, ProgressEvent* progress, XString& out);
    bool GetQuota(XString& quotaRoot, ProgressEvent* progress, XString& out);
    bool SetQuota(XString& quotaRoot, XString& resource, int quota, ProgressEvent* progress);
    ClsMessageSet* CheckForNewEmail(ProgressEvent* progress);

    // ---- search, sort and thread (ImapQueries.cpp) ----
    ClsMessageSet* Search(XString& criteria, bool bUid, ProgressEvent* progress);
    ClsMessageSet* Sort(XString& sortCriteria, XString& charset, XString& searchCriteria, bool bUid,
                        ProgressEvent* progress);
    ClsJsonObject* ThreadCmd(XString& algorithm, XString& charset, XString& searchCriteria, bool bUid,
                             ProgressEvent* progress);
    ClsMessageSet* GetAllUids(ProgressEvent* progress);

    // ---- last response, raw commands and IDLE (ImapIdleRaw.cpp) ----
    bool SendRawCommand(XString& command, ProgressEvent* progress, XString& out);
    bool SendRawCommandB(XString& command, ProgressEvent* progress, DataBuffer& out);
    bool SendRawCommandC(DataBuffer& command, ProgressEvent* progress, DataBuffer& out);
    bool IdleStart(ProgressEvent* progress);
    bool IdleCheck(int timeoutMs, ProgressEvent* progress, XString& out);
    bool IdleDone(ProgressEvent* progress);
    void ClearSessionLog();

    // ---- single messages (ImapFetch.cpp) ----
    ClsEmail* FetchSingle(uint32_t id, bool bUid, ProgressEvent* progress);
    bool FetchSingleAsMime(uint32_t id, bool bUid, ProgressEvent* progress, XString& out);
    bool FetchSingleAsMimeSb(uint32_t id, bool bUid, ClsStringBuilder& sb, ProgressEvent* progress);
    bool FetchSingleBd(uint32_t id, bool bUid, ClsBinData& bd, ProgressEvent* progress);
    ClsEmail* FetchSingleHeader(uint32_t id, bool bUid, ProgressEvent* progress);
    bool FetchSingleHeaderAsMime(uint32_t id, bool bUid, ProgressEvent* progress, XString& out);
    int GetMailSize(ClsEmail& email);
    int GetMailNumAttach(ClsEmail& email);

    // ---- many messages (ImapFetchMulti.cpp) ----
    ClsEmailBundle* FetchSequence(int start, int count, ProgressEvent* progress);
    ClsEmailBundle* FetchChunk(int start, int count, ClsMessageSet& failed, ClsMessageSet& fetched,
                               ProgressEvent* progress);
    ClsStringArray* FetchSequenceAsMime(int start, int count, ProgressEvent* progress);
    ClsEmailBundle* FetchBundle(ClsMessageSet& set, ProgressEvent* progress);
    ClsStringArray* FetchBundleAsMime(ClsMessageSet& set, ProgressEvent* progress);
    ClsEmailBundle* FetchHeaders(ClsMessageSet& set, ProgressEvent* progress);
    ClsEmailBundle* FetchSequenceHeaders(int start, int count, ProgressEvent* progress);

    // ---- flags, copy, move and append (ImapFlagsCopy.cpp) ----
    bool SetFlag(uint32_t id, bool bUid, XString& flagName, int value, ProgressEvent* progress);
    bool SetFlags(ClsMessageSet& set, XString& flagName, int value, ProgressEvent* progress);
    bool StoreFlags(uint32_t id, bool bUid, XString& flagNames, int value, ProgressEvent* progress);
    bool FetchFlags(uint32_t id, bool bUid, ProgressEvent* progress, XString& out);
    int GetMailFlag(ClsEmail& email, XString& flagName);
    bool SetMailFlag(ClsEmail& email, XString& flagName, int value, ProgressEvent* progress);
    bool RefetchMailFlags(ClsEmail& email, ProgressEvent* progress);
    bool Copy(uint32_t id, bool bUid, XString& mailbox, ProgressEvent* progress);
    bool CopyMultiple(ClsMessageSet& set, XString& mailbox, ProgressEvent* progress);
    bool CopySequence(int start, int count, XString& mailbox, ProgressEvent* progress);
    bool MoveMessages(ClsMessageSet& set, XString& mailbox, ProgressEvent* progress);
    bool AppendMime(XString& mailbox, XString& mime, ProgressEvent* progress);
    bool AppendMail(XString& mailbox, ClsEmail& email, ProgressEvent* progress);
    bool AppendMimeWithFlags(XString& mailbox, XString& mime, bool seen, bool flagged, bool answered, bool draft,
                             ProgressEvent* progress);
    bool AppendMimeWithFlagsSb(XString& mailbox, ClsStringBuilder& sb, bool seen, bool flagged, bool answered,
                               bool draft, ProgressEvent* progress);
    bool AppendMimeWithDateStr(XString& mailbox, XString& mime, XString& date, ProgressEvent* progress);
    bool AppendMimeWithDate(XString& mailbox, XString& mime, SYSTEMTIME& when, ProgressEvent* progress);

    // ---- attachments left on the server (ImapAttachments.cpp) ----
    bool FetchAttachment(ClsEmail& email, int index, XString& saveToPath, ProgressEvent* progress);
    bool FetchAttachmentBytes(ClsEmail& email, int index, ProgressEvent* progress, DataBuffer& out);
    bool FetchAttachmentBd(ClsEmail& email, int index, ClsBinData& bd, ProgressEvent* progress);
    bool FetchAttachmentString(ClsEmail& email, int index, XString& charset, ProgressEvent* progress, XString& out);
    bool FetchAttachmentSb(ClsEmail& email, int index, XString& charset, ClsStringBuilder& sb, ProgressEvent* progress);
    int GetMailAttachSize(ClsEmail& email, int index);
    bool GetMailAttachFilename(ClsEmail& email, int index, XString& out);

    // The engine, for tests.
    _lvImap& engine() { return m_imap; }

    // ---- shared by the operation files ----
    bool isConnected(LogBase& log) { return m_imap.isImapConnected(log); }
    bool authenticated(LogBase& log) { return isConnected(log) && isLoggedInNoLock(); }
    bool ensureAuthenticatedState(LogBase& log);
    bool ensureSelectedState(LogBase& log);
    void setLastResponse(const StringBuffer& text);
    void setLastResponse(const ExtPtrArraySb& lines);
    void clearLastResponse();
    void explainLastResponse(LogBase& log);
    void clearSelectedState();

private:
    ClsImap();

    bool isLoggedInNoLock() const;
    void autoFixConnectSettings(const StringBuffer& host, LogBase& log);
    bool connectInner(XString& host, ProgressEvent* progress, LogBase& log);
    bool loginX(XString& user, XBurnAfterUsing& password, ProgressEvent* progress, LogBase& log);
#ifdef _WIN32
    // NTLM through the system's package, LOGIN when the package is missing.
    bool sspiNtlmLogin(XString& user, XBurnAfterUsing& password, LogBase& log, SocketParams& sp);
#endif
    // LOGIN, PLAIN and XOAUTH2: an exchange into a result set whose OK says.
    template <class Exchange>
    bool resultSetLogin(const char* context, XString& user, XBurnAfterUsing& password, LogBase& log,
                        Exchange&& exchange);
    // CRAM-MD5, DIGEST-MD5 and NTLM: the engine writes the final line.
    template <class Exchange>
    bool finalLineLogin(const char* context, XString& user, XBurnAfterUsing& password, LogBase& log,
                        Exchange&& exchange);
    void beginLogin(XString& user, XBurnAfterUsing& password);

    // Mailbox helpers (ImapMailboxOps.cpp).
    void encodeMailboxName(StringBuffer& name, LogBase& log);
    bool selectOrExamineMailbox(XString& path, bool examine, ProgressEvent* progress, LogBase& log);
    bool selectMailboxInner(const StringBuffer& path, bool examine, bool& gotResponse, ProgressEvent* progress,
                            LogBase& log);
    // Runs attempt with the path as given, then with the separator and path
    // substitutions that servers of another separator accept, while each
    // attempt fails with a complete response.
    template <class Attempt>
    bool withSeparatorRetries(const StringBuffer& path1, const StringBuffer* path2, LogBase& log, Attempt&& attempt);
    void readSelectedNumbers(bool alreadyExplained, LogBase& log);
    bool closeMailbox(const char* context, const char* failKey, LogBase& log, ProgressEvent* progress);
    bool listMailboxes(bool subscribedOnly, XString& reference, XString& pattern, ClsMailboxes& out,
                       ProgressEvent* progress, LogBase& log);
    bool simpleMailboxCommand(const char* context, XString& mailbox, ProgressEvent* progress,
                              bool (_lvImap::*command)(const char*, ImapResultSet&, LogBase&, SocketParams&),
                              const char* failure, const char* responseKey);
    ClsMessageSet* checkForNewEmail(ProgressEvent* progress, LogBase& log);
    ClsMailboxes* listInto(const char* context, bool subscribedOnly, XString& reference, XString& pattern,
                           ProgressEvent* progress);
    // GETQUOTAROOT or GETQUOTA of one name, the answer as quota JSON.
    bool quotaQuery(const char* context, const char* word, const char* argName, XString& arg, ProgressEvent* progress,
                    XString& out);

    // Query helpers (ImapQueries.cpp).
    ClsMessageSet* search2(XString& criteria, bool bUid, ProgressEvent* progress, LogBase& log);
    bool searchUtf8(bool bUid, XString& criteria, std::vector<uint32_t>& out, ProgressEvent* progress, LogBase& log);
    void suggestSearchCharset(XString& criteria, StringBuffer& bytesOut, StringBuffer& charsetOut, LogBase& log);

    // Fetch helpers (ImapFetch.cpp, ImapFetchMulti.cpp).
    bool refuseSequenceZero(uint32_t id, bool bUid, LogBase& log);
    bool fetchSingleComplete_u(uint32_t id, bool bUid, ImapMsgSummary* summary, ImapFlags& flags,
                               StringBuffer& internalDate, DataBuffer& mime, SocketParams& sp, LogBase& log);
    ClsEmail* fetchSingleEmailObject_u(uint32_t id, bool bUid, ImapMsgSummary* summary, SocketParams& sp, LogBase& log);
    // The email of fetched MIME with its zod-imap- fields; null when the
    // MIME does not parse.
    ClsEmail* emailFromFetched(uint32_t id, bool bUid, ImapMsgSummary* summary, const ImapFlags& flags,
                               const StringBuffer& internalDate, DataBuffer& mime, LogBase& log);
    // Whole emails of ids, one FETCH per piece of the set, into the bundle
    // in the order of ids (fetchEmails without summaries).
    void fetchWholeEmails(const std::vector<uint32_t>& ids, bool bUid, ClsEmailBundle& bundle,
                          std::vector<uint32_t>& fetched, std::vector<uint32_t>& failed, SocketParams& sp,
                          LogBase& log);
    bool fetchSingleToDb_u(uint32_t id, bool bUid, DataBuffer& out, ProgressEvent* progress, LogBase& log);
    bool fetchSingleAsMime_u(uint32_t id, bool bUid, XString& out, ProgressEvent* progress, LogBase& log);
    bool fetchSummary_u(uint32_t id, bool bUid, ImapMsgSummary& summary, SocketParams& sp, LogBase& log);
    bool getSingleMessageSize_u(uint32_t id, bool bUid, uint64_t& size, SocketParams& sp, LogBase& log);
    bool getSetSize(const char* setText, bool bUid, uint64_t& size, SocketParams& sp, LogBase& log);
    // The byte total of a set text for the progress monitor: asked only
    // when there is an event sink (and a set text).
    bool progressTotal(const char* setText, bool bUid, ProgressEvent* progress, uint64_t& total, LogBase& log);
    bool getImapUid(ClsEmail& email, uint32_t& id, bool& bUid, LogBase& log);
    // Summaries of a set text; paired with messages later by their own
    // UID or sequence number.
    bool fetchMultipleSummaries(const char* setText, bool bUid, const char* items, ExtPtrArray& out, SocketParams& sp,
                                LogBase& log);
    // Emails of ids in order; ids that fail go to failed. Stops when the
    // connection is lost.
    void fetchEmails(const std::vector<uint32_t>& ids, bool bUid, const ExtPtrArray* summaries, ClsEmailBundle& bundle,
                     std::vector<uint32_t>& fetched, std::vector<uint32_t>& failed, SocketParams& sp, LogBase& log);
    bool fetchMimeTexts(const std::vector<uint32_t>& ids, bool bUid, ClsStringArray& out, SocketParams& sp,
                        LogBase& log);
    // Header-only emails of the wanted ids, in their order, from summaries
    // fetched per set text; fails when one of them has no summary.
    ClsEmailBundle* headersBundle(const std::vector<StringBuffer>& setTexts, bool bUid,
                                  const std::vector<uint32_t>& wanted, ProgressEvent* progress, LogBase& log);
    ClsEmailBundle* fetchChunk_u(int start, int count, ClsMessageSet* failedSet, ClsMessageSet* fetchedSet,
                                 const char* what, ProgressEvent* progress, LogBase& log);
    // Emails of ids. With failedSet (and fetchedSet) the missed ids are
    // reported there and one email is enough; without, a missed id fails it.
    ClsEmailBundle* fetchIds(const std::vector<uint32_t>& ids, bool bUid, const char* setText, const char* what,
                             ClsMessageSet* failedSet, ClsMessageSet* fetchedSet, ProgressEvent* progress,
                             LogBase& log);
    ClsStringArray* mimeTexts(const std::vector<uint32_t>& ids, bool bUid, const char* setText, ProgressEvent* progress,
                              LogBase& log);
    bool storeOne(uint32_t id, bool bUid, bool set, const char* flags, bool normalise, SocketParams& sp, LogBase& log);
    bool copyInner_u(uint32_t id, bool bUid, const StringBuffer& mailbox, bool& answered, SocketParams& sp,
                     LogBase& log);
    // COPY or MOVE of a set text to a mailbox; refusalKey names the log
    // entry of a refusal.
    bool copyOrMoveSet(const char* word, const StringBuffer& setText, bool bUid, XString& mailbox, bool needSelected,
                       const char* refusalKey, ProgressEvent* progress, LogBase& log);
    bool appendWithFlags(XString& mailbox, const StringBuffer& mime, bool seen, bool flagged, bool answered, bool draft,
                         ProgressEvent* progress, LogBase& log);
    bool appendMimeUtf8(XString& mailbox, const StringBuffer& mime, const char* date, bool seen, bool flagged,
                        bool answered, bool draft, ProgressEvent* progress, LogBase& log);
    // The bytes of attachment index of the email: from the email itself
    // when it holds them, otherwise fetched and decoded.
    bool attachmentBytes(ClsEmail& email, int index, DataBuffer& out, ProgressEvent* progress, LogBase& log);

    // Raw command (ImapIdleRaw.cpp).
    bool sendRawCommandInner(const char* command, bool& okOut, ProgressEvent* progress, LogBase& log);
    // Whether IDLE is running; otherwise the error is written and the call
    // has failed.
    bool idling();
    // The frame of the raw-command methods: the log of earlier calls kept,
    // the last response cleared.
    template <class Exchange>
    bool rawCall(const char* context, ProgressEvent* progress, Exchange&& exchange);

    _lvImap m_imap;
    bool m_connectAttempted = false;
    bool m_autoFix = true;
    XString m_domain;
    int m_port = 143;
    bool m_appendSeen = true;
    uint32_t m_appendUid = 0;
    StringBuffer m_greeting;
    StringBuffer m_connectedToHost;
    StringBuffer m_loginResponse;
    StringBuffer m_logoutResponse;
    StringBuffer m_loggedInUser;
    bool m_authBypassed = false;
    StringBuffer m_lastResponseCode;
    StringBuffer m_lastResponse;
    StringBuffer m_authMethod;
    XString m_authzId;
    bool m_openedReadOnly = false;
    bool m_mailboxSelected = false;
    StringBuffer m_selectedMailbox;
    uint32_t m_uidNext = 0;
    uint32_t m_uidValidity = 0;
    StringBuffer m_highestModSeq;
    StringBuffer m_separatorChar;
    StringBuffer m_searchCharset;
};
