// The mail-manager component, its sending side: every SMTP setting, one SMTP
// connection object kept open from one call to the next, emails prepared
// for sending and streamed from the assembler, the send operations with
// their accepted and refused address lists, the step-by-step session
// operations and MX look-ups.
//
// ClsDureVoz.cpp: the object, its properties and the SMTP auto-fix.
// DureVozPrepare.cpp: preparing and rendering an email. DureVozSend.cpp: the
// connection road, the send core and the send operations. DureVozSession.cpp:
// the session operations, verification and MX look-ups.
#pragma once

#include "core/ExtPtrArray.h"
#include "core/StringBuffer.h"
#include "core/XString.h"
#include "mail/MimeAssembler.h"
#include "mail/Pop3.h"
#include "mail/SmtpConnImpl.h"
#include "tls/_clsTls.h"
#include "x509/CertPool.h"

class ClsBinData;
class ClsCert;
class ClsEmail;
class ClsEmailBundle;
class ClsSecureString;
class ClsSocket;
class DataBuffer;
class ClsPrivateKey;
class ClsXmlCertVault;
class ClsSshKey;
class ClsStringArray;
class ClsStringBuilder;
class Email2;
class MimeMessage2;
class ProgressEvent;
class SmtpSend;
class SocketParams;
class SshTunnel;

class ClsDureVoz : public _clsTls, public _lvMimeAssembler, public SystemCertsHolder {
public:
    static constexpr int kClassNumber = 44;

    // Null when memory runs out.
    static ClsDureVoz* createNewCls();
    ~ClsDureVoz() override;

    void put_SoRcvBuf(int size) override;
    void put_SoSndBuf(int size) override;
    void dotNetDispose() override;

    // ---- SMTP and sending properties (ClsDureVoz.cpp) ----
    void get_SmtpHost(XString& out);
    void put_SmtpHost(XString& host);
    int get_SmtpPort() const { return m_smtp.m_smtpPort; }
    void put_SmtpPort(int port);
    bool get_SmtpSsl() const { return m_smtp.m_smtpSsl; }
    void put_SmtpSsl(bool on) { m_smtp.m_smtpSsl = on; }
    bool get_StartTLS() const { return m_smtp.m_startTls; }
    void put_StartTLS(bool on) { m_smtp.m_startTls = on; }
    bool get_StartTLSifPossible() const { return m_smtp.m_startTlsIfPossible; }
    void put_StartTLSifPossible(bool on) { m_smtp.m_startTlsIfPossible = on; }
    void get_SmtpUsername(XString& out);
    void put_SmtpUsername(XString& name);
    void get_SmtpPassword(XString& out);
    void put_SmtpPassword(XString& password);
    void get_SmtpLoginDomain(XString& out);
    void put_SmtpLoginDomain(XString& domain);
    void get_SmtpAuthMethod(XString& out);
    void put_SmtpAuthMethod(XString& method);
    void get_OAuth2AccessToken(XString& out);
    void put_OAuth2AccessToken(XString& token);
    void get_HeloHostname(XString& out);
    void put_HeloHostname(XString& name);
    bool get_SmtpPipelining() const { return m_pipelining; }
    void put_SmtpPipelining(bool on) { m_pipelining = on; }
    bool get_AutoSmtpRset() const { return m_smtp.m_autoSmtpRset; }
    void put_AutoSmtpRset(bool on) { m_smtp.m_autoSmtpRset = on; }
    bool get_AllOrNone() const { return m_smtp.m_allOrNone; }
    void put_AllOrNone(bool on) { m_smtp.m_allOrNone = on; }
    bool get_SendIndividual() const { return m_sendIndividual; }
    void put_SendIndividual(bool on) { m_sendIndividual = on; }
    int get_SendBufferSize() const { return static_cast<int>(m_smtp.m_sendBufferSize); }
    void put_SendBufferSize(int size);
    int get_ReadTimeout() const { return static_cast<int>(m_smtp.m_readTimeoutMs / 1000); }
    void put_ReadTimeout(int seconds);
    void get_DsnNotify(XString& out) { out.setFromSbUtf8(m_dsnNotify); }
    void put_DsnNotify(XString& v) { m_dsnNotify.setString(v.getUtf8()); }
    void get_DsnEnvid(XString& out) { out.setFromSbUtf8(m_dsnEnvid); }
    void put_DsnEnvid(XString& v);
    void get_DsnRet(XString& out) { out.setFromSbUtf8(m_dsnRet); }
    void put_DsnRet(XString& v) { m_dsnRet.setString(v.getUtf8()); }
    void get_LogMailSentFilename(XString& out) { out.setFromSbUtf8(m_smtp.m_logMailSentFilename); }
    void put_LogMailSentFilename(XString& path) { m_smtp.m_logMailSentFilename.setString(path.getUtf8()); }
    bool get_AutoFix() const { return m_autoFix; }
    void put_AutoFix(bool on) { m_autoFix = on; }
    bool get_AutoGenMessageId() const { return m_autoGenMessageId; }
    void put_AutoGenMessageId(bool on) { m_autoGenMessageId = on; }
    bool get_OpaqueSigning() const { return m_opaqueSigning; }
    void put_OpaqueSigning(bool on) { m_opaqueSigning = on; }
    bool get_EmbedCertChain() const { return m_embedCertChain; }
    void put_EmbedCertChain(bool on) { m_embedCertChain = on; }
    bool get_IncludeRootCert() const { return m_includeRootCert; }
    void put_IncludeRootCert(bool on) { m_includeRootCert = on; }
    void get_P7sSigAttachFilename(XString& out);
    void put_P7sSigAttachFilename(XString& name);
    void get_P7mSigAttachFilename(XString& out);
    void put_P7mSigAttachFilename(XString& name);
    void get_P7mEncryptAttachFilename(XString& out);
    void put_P7mEncryptAttachFilename(XString& name);
    int get_LastSmtpStatus() const { return m_smtp.m_lastSmtpStatus; }
    void get_LastSmtpStatusMsg(XString& out);
    void get_SmtpFailReason(XString& out) { out.setFromSbUtf8(m_smtp.m_failReason); }
    void get_SmtpSessionLog(XString& out) { out.setFromSbUtf8(m_smtp.getSessionLog()); }
    bool get_IsSmtpConnected();
    bool get_SmtpSslServerCertVerified() const { return m_smtp.getRemoteServerCertVerified(); }

    bool SetPassword(XString& protocol, ClsSecureString& password);
    void ClearSmtpSessionLog();
    void autoFixSmtpSettings(LogBase& log);
    // POP3 ports and TLS choices put right; TLS is never turned off.
    void autoFixPopSettings(LogBase& log);

    // ---- SSH tunnel (DureVozSsh.cpp): SMTP and POP3 connections run as
    // channels of one SSH connection ----
    bool SshOpenTunnel(XString& host, int port, ProgressEvent* progress);
    // As SshOpenTunnel; the flag is not used.
    bool SshTunnel(bool unused, XString& host, int port, ProgressEvent* progress);
    bool SshAuthenticatePw(XString& login, XString& password, ProgressEvent* progress);
    bool SshAuthenticatePk(XString& login, ClsSshKey& key, ProgressEvent* progress);
    // Always true.
    bool SshCloseTunnel(ProgressEvent* progress);
    // The SSH connection of a socket component's tunnel.
    bool UseSshTunnel(ClsSocket& socket);
    // The connection of an SSH component (taken as its base: the SSH
    // folder lends it through the connector service).
    bool UseSsh(ClsBase& ssh);

    // ---- local loads (DureVozLoad.cpp) ----
    // An expression over header fields and body; emails that fail it are
    // left out of POP3 retrievals and loads. Empty: no filter.
    void get_Filter(XString& out) { out.setFromSbUtf8(m_filter); }
    void put_Filter(XString& filter) { m_filter.setString(filter.getUtf8()); }
    bool get_ResetDateOnLoad() const { return m_resetDateOnLoad; }
    void put_ResetDateOnLoad(bool on) { m_resetDateOnLoad = on; }
    // A "From "-separated mailbox; lines may end in LF alone.
    ClsEmailBundle* LoadMbx(XString& path);
    ClsEmail* LoadEml(XString& path);
    ClsEmail* LoadMime(XString& mime);
    ClsEmail* LoadXmlEmail(XString& path);
    ClsEmail* LoadXmlEmailString(XString& xml);
    ClsEmailBundle* LoadXmlFile(XString& path);
    ClsEmailBundle* LoadXmlString(XString& xml);

    // ---- certificates for received S/MIME mail (DureVozCerts.cpp) ----
    bool UseCertVault(ClsXmlCertVault& vault);
    bool AddPfxSourceFile(XString& path, XString& password);
    bool AddPfxSourceData(DataBuffer& pfx, XString& password);
    // The certificate component's certificates and keys join the pool.
    bool SetDecryptCert(ClsCert& cert);
    // The key is attached to the certificate (it must belong to it) first.
    bool SetDecryptCert2(ClsCert& cert, ClsPrivateKey& key);

    // ---- queued-mail files (DureVozQueued.cpp) ----
    // Writes the sending settings into a message's header block, the
    // version field last.
    void addSendvaultHeadersM(MimeMessage2& mime, LogBase& log);
    // The email form of those fields (no version, proxy or DSN fields).
    void addSendvaultHeaders(Email2& email, LogBase& log);
    // The passphrase of every queued-mail file of the process (its values
    // are only obscured by it).
    void SetQueuedMailPassphrase(XString& passphrase);
    // The file as an email; its SMTP settings become the component's.
    ClsEmail* LoadQueuedEmail(XString& path);
    // Sends the message after the header block with the file's settings,
    // for this send only.
    bool sendvault_send(DataBuffer& data, ProgressEvent* progress, LogBase& log);

    // ---- preparing and rendering (DureVozPrepare.cpp) ----
    // A new prepared copy the caller owns, or null.
    Email2* createEmailForSending(ClsEmail& email, LogBase& log);
    // The signed and/or encrypted form of a prepared copy (which it takes
    // over), or null.
    Email2* createSecureEmail(ClsEmail& email, Email2* copy, LogBase& log);
    Email2* renderToMime_pt1(ClsEmail& email, LogBase& log);
    bool renderToMime(ClsEmail& email, StringBuffer& out, LogBase& log);
    bool RenderToMime(ClsEmail& email, XString& out);
    bool RenderToMimeSb(ClsEmail& email, ClsStringBuilder& sb);
    bool RenderToMimeBd(ClsEmail& email, ClsBinData& bd);
    bool RenderToMimeBytes(ClsEmail& email, DataBuffer& out);
    void logEmailRecipients(ClsEmail& email, LogBase& log);

    // ---- sending (DureVozSend.cpp) ----
    bool SendEmail(ClsEmail& email, ProgressEvent* progress);
    bool SendMime(XString& from, XString& recipients, XString& mime, ProgressEvent* progress);
    bool SendMimeBytes(XString& from, XString& recipients, DataBuffer& mime, ProgressEvent* progress);
    bool SendMimeBd(XString& from, XString& recipients, ClsBinData& mime, ProgressEvent* progress);
    bool QuickSend(XString& from, XString& to, XString& subject, XString& body, XString& smtpServer,
                   ProgressEvent* progress);
#ifdef _WIN32
    // ---- hand-over to the queue service (DureVozRadiV.cpp) ----
    // The message, its SMTP settings ahead of it, as one file in the queue
    // directory the registry names (RadiV2: in the given location).
    bool RadiV(ClsEmail& email);
    bool RadiV2(ClsEmail& email, XString& queueDir);
    bool SendMimeQ(XString& from, XString& recipients, XString& mime);
    bool SendMimeBytesQ(XString& from, XString& recipients, DataBuffer& mime);
    void get_LastRadiVFilename(XString& out) { out.copyFromX(m_lastRadiVFilename); }
#endif
    bool SendBundle(ClsEmailBundle& bundle, ProgressEvent* progress);
    bool SendToDistributionList(ClsEmail& email, ClsStringArray& list, ProgressEvent* progress);
    bool SendMimeToList(XString& from, XString& listFile, XString& mime, ProgressEvent* progress);
    bool VerifyRecips(ClsEmail& email, ClsStringArray& badAddresses, ProgressEvent* progress);
    ClsStringArray* GetBadEmailAddrs();
    ClsStringArray* GetSentToEmailAddrs();
    void GetBadEmailAddresses(ClsStringArray& out);
    void ClearBadEmailAddresses();

    bool ensureSmtpConnection(SocketParams& sp, LogBase& log);
    bool ensureSmtpAuthenticated(SocketParams& sp, LogBase& log);
    bool ensureSmtpSession(SocketParams& sp, LogBase& log);

    // ---- session operations and MX look-ups (DureVozSession.cpp) ----
    bool OpenSmtpConnection(ProgressEvent* progress);
    bool SmtpConnect(ProgressEvent* progress);
    bool SmtpAuthenticate(ProgressEvent* progress);
    bool CloseSmtpConnection(ProgressEvent* progress);
    bool SmtpNoop(ProgressEvent* progress);
    bool SmtpReset(ProgressEvent* progress);
    bool SmtpSendRawCommand(XString& command, XString& charset, bool base64, ProgressEvent* progress, XString& reply);
    bool VerifySmtpConnection(ProgressEvent* progress);
    bool VerifySmtpLogin(ProgressEvent* progress);
    bool IsSmtpDsnCapable(ProgressEvent* progress);
    ClsCert* GetSmtpSslServerCert();
    bool MxLookup(XString& emailAddress, XString& host);
    ClsStringArray* MxLookupAll(XString& emailAddress);

    // ---- POP3 properties and members (DureVozPop3.cpp) ----
    void get_MailHost(XString& out);
    void put_MailHost(XString& host);
    int get_MailPort() const { return m_pop3.m_port; }
    void put_MailPort(int port);
    bool get_PopSsl() const { return m_pop3.m_implicitTls; }
    void put_PopSsl(bool on) { m_pop3.m_implicitTls = on; }
    bool get_Pop3Stls() const { return m_pop3.m_stls; }
    void put_Pop3Stls(bool on) { m_pop3.m_stls = on; }
    bool get_Pop3StlsIfPossible() const { return m_pop3.m_stlsIfPossible; }
    void put_Pop3StlsIfPossible(bool on) { m_pop3.m_stlsIfPossible = on; }
    bool get_Pop3SPA() const { return m_pop3.m_spa; }
    void put_Pop3SPA(bool on) { m_pop3.m_spa = on; }
    bool get_UseApop() const { return m_pop3.m_useApop; }
    void put_UseApop(bool on) { m_pop3.m_useApop = on; }
    void get_PopUsername(XString& out);
    void put_PopUsername(XString& name);
    void get_PopPassword(XString& out);
    void put_PopPassword(XString& password);
    void get_Pop3SessionLog(XString& out);
    int get_Pop3SessionId() const { return m_pop3.get_Pop3SessionId(); }
    bool get_IsPop3Connected();
    bool get_Pop3SslServerCertVerified();
    // Received S/MIME mail is decrypted and its signatures checked with
    // the certificate pool.
    bool get_AutoUnwrapSecurity() const { return m_autoUnwrapSecurity; }
    void put_AutoUnwrapSecurity(bool on) { m_autoUnwrapSecurity = on; }
    bool get_ImmediateDelete() const { return m_immediateDelete; }
    void put_ImmediateDelete(bool on) { m_immediateDelete = on; }
    int get_MaxCount() const { return m_maxCount; }
    void put_MaxCount(int n) { m_maxCount = n < 0 ? 0 : n; }
    int get_SizeLimit() const { return m_sizeLimit; }
    void put_SizeLimit(int n) { m_sizeLimit = n < 0 ? 0 : n; }
    void ClearPop3SessionLog();

    bool Pop3BeginSession(ProgressEvent* progress);
    bool Pop3EndSession(ProgressEvent* progress);
    bool Pop3EndSessionNoQuit(ProgressEvent* progress);
    bool Pop3Noop(ProgressEvent* progress);
    bool Pop3Reset(ProgressEvent* progress);
    bool Pop3SendRawCommand(XString& command, XString& charset, ProgressEvent* progress, XString& reply);
    int GetMailboxCount(ProgressEvent* progress);
    unsigned GetMailboxSize(ProgressEvent* progress);
    int GetSizeByUidl(XString& uidl, ProgressEvent* progress);
    ClsStringArray* GetUidls(ProgressEvent* progress);
    bool FetchMime(XString& uidl, ProgressEvent* progress, DataBuffer& mime);
    bool FetchMimeByMsgnum(int msgNum, ProgressEvent* progress, DataBuffer& mime);
    bool DeleteByMsgnum(int msgNum, ProgressEvent* progress);
    ClsEmail* FetchByMsgnum(int msgNum, ProgressEvent* progress);
    ClsEmail* FetchEmail(XString& uidl, ProgressEvent* progress);
    ClsEmail* FetchSingleHeader(int numBodyLines, int msgNum, ProgressEvent* progress);
    ClsEmail* FetchSingleHeaderByUidl(int numBodyLines, XString& uidl, ProgressEvent* progress);
    bool FetchMimeBd(XString& uidl, ClsBinData& bd, ProgressEvent* progress);
    int GetSizeBySeqNum(int msgNum, ProgressEvent* progress);
    ClsEmail* GetFullEmail(ClsEmail& header, ProgressEvent* progress);
    bool Pop3Connect(ProgressEvent* progress);
    bool Pop3Authenticate(ProgressEvent* progress);
    bool VerifyPopConnection(ProgressEvent* progress);
    bool VerifyPopLogin(ProgressEvent* progress);
    int CheckMail(ProgressEvent* progress);
    bool GetMailboxInfoXml(ProgressEvent* progress, XString& out);

    // ---- multi-message POP3 members (DureVozPop3Bulk.cpp) ----
    // Indexes count from 0 and are pulled into the mailbox.
    ClsEmailBundle* GetHeaders(int numBodyLines, int firstIndex, int lastIndex, ProgressEvent* progress);
    // The first MaxCount messages when MaxCount is set.
    ClsEmailBundle* GetAllHeaders(int numBodyLines, ProgressEvent* progress);
    ClsEmailBundle* FetchMultipleHeaders(ClsStringArray& uidls, int numBodyLines, ProgressEvent* progress);
    ClsEmailBundle* FetchMultiple(ClsStringArray& uidls, ProgressEvent* progress);
    ClsStringArray* FetchMultipleMime(ClsStringArray& uidls, ProgressEvent* progress);
    ClsStringArray* TransferMultipleMime(ClsStringArray& uidls, ProgressEvent* progress);
    ClsEmailBundle* CopyMail(ProgressEvent* progress);
    ClsEmailBundle* TransferMail(ProgressEvent* progress);

    // ---- POP3 deletions (DureVozPop3Delete.cpp) ----
    bool DeleteByUidl(XString& uidl, ProgressEvent* progress);
    // An email without X-UIDL fails; one whose message is gone succeeds.
    bool DeleteEmail(ClsEmail& email, ProgressEvent* progress);
    // UIDLs not on the server, and emails without one, are passed over.
    bool DeleteMultiple(ClsStringArray& uidls, ProgressEvent* progress);
    bool DeleteBundle(ClsEmailBundle& bundle, ProgressEvent* progress);

    Pop3& pop3Engine() { return m_pop3; }

    // The engine, for tests and the tunnel pass-throughs.
    SmtpConnImpl& smtpEngine() { return m_smtp; }

private:
    ClsDureVoz();

    bool sendEmailInner(ClsEmail& email, bool resetProgress, SocketParams& sp, LogBase& log);
    bool sendMimeInner(SmtpSend& job, bool resetProgress, SocketParams& sp, LogBase& log);
    bool runTransactionWithRetry(SmtpSend& job, SocketParams& sp, LogBase& log);
    bool sendToDL(ClsStringArray& list, ClsEmail& email, SocketParams& sp, LogBase& log);
    bool sendToDLMessage(ClsEmail& email, SmtpSend& job, SocketParams& sp, LogBase& log);
    bool sendMimeToDL(ClsStringArray& list, XString& from, DataBuffer& mime, SocketParams& sp, LogBase& log);
    bool sendMimeBytes(XString& from, XString& recipients, DataBuffer& mime, ProgressEvent* progress, LogBase& log);
    bool fillRecipients(XString& recipients, SmtpSend& job, LogBase& log);
    void resolveTlsChoice();
    void updateGoodBadAddrs(SmtpSend& job);
    bool verifySmtp(const char* contextName, bool connectOnly, ProgressEvent* progress);
    // Data sent as a queued-mail file: no from or recipients given, and the
    // version field within its first 200,000 bytes.
    bool isQueuedMailSend(XString& from, XString& recipients, const DataBuffer& data, LogBase& log);
    void restoreQueuedBcc(ClsEmail& email, const StringBuffer& recipients);
    struct QueuedSettings;
    // The six enciphered SMTP fields and the four yes/no flags of a
    // queued-mail header, through put(name, value).
    template <class Put>
    void putSealedSmtpFields(Put& put, XString& text, LogBase& log);
    template <class Put>
    void putSendFlags(Put& put);
    bool renderToMimeSb(const char* methodName, ClsEmail& email, StringBuffer& out);
    void mimeToText(ClsEmail& email, StringBuffer& mime, XString& out);
    bool sessionCommand(const char* contextName, ProgressEvent* progress,
                        bool (SmtpConnImpl::*command)(SocketParams&, LogBase&));
#ifdef _WIN32
    // The email path of RadiV and RadiV2 (second: RadiV2's texts and log).
    bool radiV(ClsEmail& email, XString* queueDir, bool second, LogBase& log);
    bool sendMimeBytesQ(const StringBuffer& from, const StringBuffer& bounce, const StringBuffer& recipients,
                        XString* queueDir, const DataBuffer& mime, LogBase& log);
    // SendMimeQ and SendMimeBytesQ: the sender is the bounce address too.
    bool sendMimeQ(const char* methodName, XString& from, XString& recipients, const DataBuffer& mime);
#endif

    // Runs body under the lock and a log context; begin: make sure of a
    // session first, else (needSession) fail without one.
    // The message as a new email carrying the engine's UIDL (and no other)
    // as X-UIDL; EmailReceived fires for it. Null on failure.
    ClsEmail* popEmail(int msgNum, bool headerOnly, int numLines, SocketParams& sp);
    // Connects and logs in unless a session is open; logs the failure.
    bool popBegin(SocketParams& sp);
    // The engine's session, its connect-fail reason kept in ConnectFailReason.
    bool popEnsureSession(SocketParams& sp);
    // A new progress total for a POP3 operation; with commandPoints every
    // command costs 20 points of it (10 sent, 10 answered). The frame takes
    // the command points away when the member returns.
    void popBudget(SocketParams& sp, int64_t total, bool commandPoints);
    // Points for a command the operation does not send; true when the
    // application asked to abort (asked only with abortCheck).
    bool popSkipped(SocketParams& sp, int points, bool abortCheck);
    void popBudgetDone(SocketParams& sp);
    // A message's size, LIST sent when the index lacks it; -1 (logged) when
    // the server does not give it.
    int64_t popSizeOf(int msgNum, SocketParams& sp);
    // The message number of a UIDL, with the message's bytes as the
    // progress total; -1 (logged) when either is not found.
    int popBodyBudget(const char* uidl, SocketParams& sp);
    // 20 points for the UIDL listing when the index lacks it, and with
    // sizesToo 20 for the size listing.
    int64_t popIndexPoints(bool sizesToo) const;
    // The bytes of the listed messages the index knows, 300 more each.
    int64_t popBodiesTotal(ClsStringArray& uidls);
    // The final percent-done event waits for popBudgetDone.
    void popHoldFinalPercent(SocketParams& sp);
    // FetchEmail and GetFullEmail: the whole message a UIDL names.
    ClsEmail* popFullByUidl(const char* uidl, SocketParams& sp);
    void logDroppedMarks();
    // True when no Filter is set or the email's fields and body pass it.
    bool passesFilter(Email2& email);
    void logFilter();
    // Adds the email when it passes the filter, else deletes it.
    bool keepIfPasses(ClsEmail* email, ClsEmailBundle& bundle);
    ClsEmail* loadXmlEmail(const char* name, XString& pathOrXml, bool isPath);
    ClsEmailBundle* loadXmlBundle(const char* name, XString& pathOrXml, bool isPath);
    // The lock, log context and outcome line of a certificate member.
    template <class Add>
    bool certCall(const char* name, bool clearJson, Add&& add);
    // Hands the caller's reference, and one more, to both engines.
    bool shareSshTunnel(::SshTunnel* tunnel);
    template <class Login>
    bool sshLogin(const char* name, ProgressEvent* progress, Login&& login);
    // Pop3Connect (connect) or Pop3Authenticate, with SmtpFailReason.
    bool popStep(const char* name, ProgressEvent* progress, bool connect);
    // STAT, recovering the session once when it fails.
    bool popStatWithRecovery(int& count, SocketParams& sp);
    // LIST when sizes are missing, UIDL when UIDLs are (a server without
    // UIDL passes unless uidlsRequired).
    bool popEnsureIndex(bool uidlsRequired, SocketParams& sp);
    ClsEmailBundle* fetchHeaders(int numBodyLines, int first, int last, SocketParams& sp, bool& partial);
    ClsEmailBundle* fetchByUidlList(ClsStringArray& uidls, bool headerOnly, int numBodyLines, SocketParams& sp,
                                    bool& partial);
    ClsStringArray* fetchFullMimeByUidl(ClsStringArray& uidls, bool remove, SocketParams& sp, bool& partial);
    ClsStringArray* fetchMultipleMime(ClsStringArray& uidls, bool remove, ProgressEvent* progress);
    ClsEmailBundle* fetchFullEmails(int first, int last, bool remove, SocketParams& sp, bool& partial);
    ClsEmailBundle* copyOrTransfer(const char* name, bool remove, ProgressEvent* progress);
    bool deleteFoundUidl(const char* uidl, SocketParams& sp);
    // QUIT when ImmediateDelete, so the server removes the marks now.
    bool popEndDeletion(SocketParams& sp);
    // 20 points for each DELE, for the QUIT of ImmediateDelete and, with
    // lookups, for the UIDL listing.
    void popDeletionBudget(SocketParams& sp, int deletions, bool lookups);
    template <class Each>
    bool deleteEach(const char* name, int count, ProgressEvent* progress, Each&& uidlAt);
    template <class Body>
    bool popCall(const char* name, ProgressEvent* progress, bool begin, bool needSession, Body&& body);

    SmtpConnImpl m_smtp;
    Pop3 m_pop3;
    bool m_immediateDelete = true;
    bool m_autoUnwrapSecurity = true;
    bool m_resetDateOnLoad = false;
    StringBuffer m_filter;
    int m_maxCount = 0;
    int m_sizeLimit = 0;
    XString m_p7mEncryptFilename;
    XString m_p7mSigFilename;
    XString m_p7sSigFilename;
    bool m_autoFix = true;
    bool m_autoGenMessageId = true;
    bool m_opaqueSigning = true;
    bool m_pipelining = true;
    bool m_embedCertChain = true;
    bool m_includeRootCert = true;
    StringBuffer m_dsnNotify;
    StringBuffer m_dsnEnvid;
    StringBuffer m_dsnRet;
    bool m_sendIndividual = true;
    ExtPtrArraySb m_badAddresses;
    ExtPtrArraySb m_sentToAddresses;
#ifdef _WIN32
    XString m_lastRadiVFilename;
#endif
};
