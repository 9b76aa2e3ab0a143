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
#include "imap/_lvImap.h"
#include "tls/_clsTls.h"
#include "x509/CertPool.h"

class ClsCert;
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
