// The SMTP protocol engine: one connection to an SMTP server (plain, TLS
// from the first byte, STARTTLS, or a channel of an SSH tunnel that the
// connection object carries), the capabilities its EHLO reply announced,
// authentication, and mail transactions. It keeps the settings of its
// owning component, the credentials the open connection authenticated with,
// the last reply, a one-word fail reason and a session log in which
// credentials appear only as "{PasswordOrCredentials}".
//
// No lock of its own: the owning component serialises every call.
#pragma once

#include <cstdint>
#include <vector>

#include "core/DataBuffer.h"
#include "core/ExtPtrArray.h"
#include "core/StringBuffer.h"
#include "core/XString.h"
#include "core/lvSecureData.h"
#include "mail/SmtpResponse.h"

class LogBase;
class ProgressMonitor;
class Socket2;
class SocketParams;

class SmtpSend;
class SshTunnel;
class _lvPublicKey;
class _clsTcp;
class XString;
class _clsTcp;
class _clsTls;

// The replies of one operation; owns them.
class LumvekSSPI;

class SmtpReplyList : public ExtPtrArray {
public:
    SmtpReplyList() { setOwnsObjects(true); }
    SmtpResponse* first() const;
    SmtpResponse* last() const;
    void add(SmtpResponse* r) { appendObject(r); }
    void clearAll() { removeAllObjects(); }
};

class SmtpConnImpl {
public:
    SmtpConnImpl();
    virtual ~SmtpConnImpl();
    SmtpConnImpl(const SmtpConnImpl&) = delete;
    SmtpConnImpl& operator=(const SmtpConnImpl&) = delete;

    // ---- replies and commands ----
    // One complete reply, owned by the caller; null when none was read.
    SmtpResponse* readSmtpResponse(const char* label, SocketParams& sp, LogBase& log);
    bool sendCmdToSmtp(const char* command, bool mask, SocketParams& sp, LogBase& log);
    // Sends (unmasked), reads the reply into the list; true for 2xx or the
    // expected code.
    bool smtpSendGet2(SmtpReplyList& replies, const char* command, int expected, SocketParams& sp, LogBase& log);
    bool expectCommandResponseString(SmtpReplyList& replies, const char* label, int expected, StringBuffer& text,
                                     int& status, SocketParams& sp, LogBase& log);
    bool smtpQuit(LogBase& log, ProgressMonitor* pm);
    bool smtpRset(SocketParams& sp, LogBase& log);
    bool smtpNoop(SocketParams& sp, LogBase& log);
    bool smtpRawCommand(XString& command, const char* charset, bool base64, XString& reply, SocketParams& sp,
                        LogBase& log);

    // ---- the connection ----
    bool closeSmtpConnection(SocketParams& sp, LogBase& log);
    bool closeSmtpConnection2();
    // Drops the connection without QUIT (the component is going away).
    void closeSmtpSocket();
    bool isConnected2(LogBase& log);
    bool isSshTunnel(LogBase& log);
    // Adopts the caller's reference to a tunnel whose channels the next
    // connects open; false for null.
    bool useSshTunnel(SshTunnel* tunnel);
    // A new connection to an SSH server, held as the tunnel whose channels
    // the next connects open.
    bool sshTunnel(const StringBuffer& host, int port, _clsTcp& settings, SocketParams& sp, LogBase& log);
    // The tunnel with one reference for the caller; null when none.
    SshTunnel* getSshTransport();
    bool sshAuthenticatePw(XString& login, XString& password, SocketParams& sp, LogBase& log);
    bool sshAuthenticatePk(XString& login, _lvPublicKey& key, SocketParams& sp, LogBase& log);
    // Closes the channel and the SSH connection; true whatever happened.
    bool sshCloseTunnel(SocketParams& sp, LogBase& log);
    void setSoSndBuf(unsigned size, LogBase& log);
    void setSoRcvBuf(unsigned size, LogBase& log);
    // The connection object, without a new reference (tests, pass-through).
    Socket2* socket() const { return m_socket; }
    // Adopts one reference to a connection made elsewhere (null: none).
    void adoptSocket(Socket2* s);

    // ---- connecting (reuse, greeting, EHLO, STARTTLS) ----
    bool smtpConnect(_clsTls& tls, SocketParams& sp, LogBase& log);
    bool connectionIsReady(SmtpReplyList& replies, SocketParams& sp, LogBase& log);
    bool smtpSocketConnect(_clsTls& tls, SocketParams& sp, LogBase& log);
    bool readGreeting(SmtpReplyList& replies, SocketParams& sp, LogBase& log);
    bool ehloCommand(bool helo, SmtpReplyList& replies, int& status, SocketParams& sp, LogBase& log);
    void buildEhloCommand(bool helo, StringBuffer& out, LogBase& log);
    bool doStartTls(_clsTls& tls, bool ehloSent, SmtpReplyList& replies, bool& refused, SocketParams& sp, LogBase& log);
    bool autoStartTls(_clsTls& tls, SocketParams& sp, LogBase& log);
    // Sets the capability and mechanism flags that an EHLO reply announces.
    void scanEhloReply(const SmtpResponse& reply, LogBase& log);

    // ---- authentication ----
    bool smtpConnectAndAuthenticate(bool skipAuth, _clsTls& tls, SocketParams& sp, LogBase& log);
    bool smtpAuthenticate(_clsTls& tls, SocketParams& sp, LogBase& log);

    // ---- the mail transaction ----
    bool sendSmtpEmail(SmtpSend& job, SocketParams& sp, LogBase& log);
    void setDsnParams(XString& notify, XString& envid, XString& ret);

    // ---- passwords ----
    bool getSmtpPasswordX(XString& out, LogBase& log);
    bool setSmtpPasswordX(XString& in, LogBase& log);

    // ---- fail reason and session log ----
    void initSuccess() { m_failReason.setString("Success"); }
    void setSmtpError(const char* word) { m_failReason.setString(word); }
    void updateFinalError(bool success);
    const StringBuffer& getSessionLog() const { return m_sessionLog; }
    void clearSessionLog() { m_sessionLog.clear(); }
    void updateSmtpLastActivity();

    // The TLS server's certificates (DER, leaf first) and whether they
    // verified; nothing and false without a TLS connection.
    bool getRemoteServerCerts(std::vector<DataBuffer>& out);
    bool getRemoteServerCertVerified() const;

    // Settings (the owning component's properties).
    StringBuffer m_failReason;
    StringBuffer m_logMailSentFilename;
    bool m_authenticated = false;
    bool m_smtpSsl = false;
    bool m_startTls = false;
    bool m_startTlsIfPossible = true;
    StringBuffer m_smtpHost;
    int m_smtpPort = 25;
    bool m_autoSmtpRset = false;
    XString m_smtpUsername;
    XString m_oauth2AccessToken;
    XString m_smtpLoginDomain;
    bool m_allOrNone = false;
    XString m_smtpAuthMethod;
    uint32_t m_lastActivityTick = 0;
    StringBuffer m_sessionLog;
    unsigned m_readTimeoutMs = 30000;
    unsigned m_sendBufferSize = 32767;
    StringBuffer m_heloHostname;

    // The connection's facts.
    bool m_connSmtpSsl = false;
    bool m_connStartTls = false;
    StringBuffer m_connHost;
    XString m_effectiveAuthMethod;
    int m_connPort = 25;
    XString m_authUsername;
    XString m_authAccessToken;
    XString m_authLoginDomain;

    int m_lastSmtpStatus = 0;
    StringBuffer m_lastSmtpStatusMsg;
    int m_replyStatus = 0;
    StringBuffer m_replyLine;

    bool m_dsnSupported = false;
    StringBuffer m_dsnEnvid;
    StringBuffer m_dsnNotify;
    StringBuffer m_dsnRet;

    bool m_has8BitMime = false;
    bool m_hasEnhancedStatusCodes = false;
    bool m_hasStartTls = false;
    bool m_hasPipelining = false;
    bool m_hasChunking = false;
    bool m_hasSmtpUtf8 = false;
    bool m_authLogin = false;
    bool m_authPlain = false;
    bool m_authCramMd5 = false;
    bool m_authDigestMd5 = false;
    bool m_authNtlm = false;
    bool m_authMsn = false;
    bool m_authGssapi = false;
    bool m_authAnonymous = false;
    bool m_authXoauth2 = false;
    bool m_authKerberosV4 = false;

private:
    bool connectOrReuse(_clsTls& tls, SocketParams& sp, LogBase& log);
    void resetConnectionFields();
    // Capabilities belong to one EHLO reply of one connection.
    void clearCapabilities();
    void clearReplyState();
    bool ehloWithHeloFallback(bool& heloInUse, bool heloFirst, SmtpReplyList& replies, SocketParams& sp, LogBase& log);
    void chooseAuthMethod(LogBase& log);
    bool runAuthMechanism(_clsTls& tls, SmtpReplyList& replies, SocketParams& sp, LogBase& log);
    bool auth_xoauth2(SmtpReplyList& replies, XString& login, XString& token, SocketParams& sp, LogBase& log);
    bool auth_login(SmtpReplyList& replies, XString& login, XString& password, SocketParams& sp, LogBase& log);
    bool auth_plain(SmtpReplyList& replies, XString& login, XString& password, SocketParams& sp, LogBase& log);
    bool auth_cram_md5(SmtpReplyList& replies, XString& login, XString& password, SocketParams& sp, LogBase& log);
    // NTLM (or MSN), falling back to LOGIN when the system's package is
    // missing.
    bool packageLogin(bool msn, SmtpReplyList& replies, XString& login, XString& password, SocketParams& sp,
                      LogBase& log);
    // packageMissing: the system's NTLM package was asked for and is not
    // installed (the Windows build only; the caller falls back to LOGIN).
    bool auth_ntlm(SmtpReplyList& replies, XString& domain, XString& login, XString& password, SocketParams& sp,
                   LogBase& log, bool& packageMissing);
#ifdef _WIN32
    // The system's MSN package (SmtpSspi.cpp); nothing is sent when it is
    // missing.
    bool auth_msn(SmtpReplyList& replies, XString& domain, XString& login, XString& password, SocketParams& sp,
                  LogBase& log, bool& packageMissing);
    // NTLM through the system's package, "AUTH NTLM" already answered.
    bool sspiNtlm(SmtpReplyList& replies, XString& domain, XString& login, XString& password, SocketParams& sp,
                  LogBase& log, bool& packageMissing);
    // The token loop of either: SSPI package index, tokens as base64 lines.
    bool sspiExchange(LumvekSSPI& sspi, int package, SmtpReplyList& replies, XString& domain, XString& login,
                      XString& password, SocketParams& sp, LogBase& log);
#endif
    bool smtpNtlm(SmtpReplyList& replies, XString& domain, XString& login, XString& password, SocketParams& sp,
                  LogBase& log);
    bool readAuthFinal(SmtpReplyList& replies, const char* label, SocketParams& sp, LogBase& log);

    bool sendNonPipelining(SmtpSend& job, SmtpReplyList& replies, SocketParams& sp, LogBase& log);
    bool sendWithPipelining(SmtpSend& job, SmtpReplyList& replies, SocketParams& sp, LogBase& log);
    bool sendMailFrom(const StringBuffer& from, StringBuffer& line, SocketParams& sp, LogBase& log);
    bool rcptTo(SmtpSend& job, SmtpReplyList& replies, SocketParams& sp, LogBase& log);
    bool sendRcptTo(int index, SmtpSend& job, StringBuffer& line, SocketParams& sp, LogBase& log);
    bool readRcptTo(int index, const StringBuffer& line, SmtpSend& job, SmtpReplyList& replies, SocketParams& sp,
                    LogBase& log);
    bool sendDataToSmtp(const unsigned char* data, unsigned n, LogBase& log, SocketParams& sp);
    // The message from the job's bytes or from its source, dot-stuffed.
    bool sendMemoryData(SmtpSend& job, bool& endsWithCrlf, SocketParams& sp, LogBase& log);
    bool sendStreamedData(SmtpSend& job, bool& endsWithCrlf, SocketParams& sp, LogBase& log);
    void consumeMimeSizeProgress(int amount, SocketParams& sp, LogBase& log);

    lvSecureString m_smtpPassword;
    lvSecureString m_authPassword;
    DataBuffer m_secretKey;
    Socket2* m_socket = nullptr;
};
