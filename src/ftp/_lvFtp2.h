// The FTP protocol engine: every setting and all protocol state of one FTP
// session, the control connection, and the command and reply primitives the
// FTP operations are built from. No lock of its own: every call comes in
// under the owning component's lock; the three locked texts may be read from
// other threads.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <unordered_map>

#include "core/DataBuffer.h"
#include "core/StringBuffer.h"
#include "core/XString.h"
#include "core/_tsStringBuffer.h"
#include "core/lvSecureData.h"
#include "ftp/FtpMlsdNlst.h"
#include "ftp/FtpReply.h"
#include "net/Socket2.h"
#include "platform/PerformanceMon.h"
#include "tls/TlsProtocol.h"

class LogBase;
class LumvekSysTime;
class SocketParams;
class _clsTls;
class _lvDataSource;
class _lvOutput;
struct FtpFeatures;

// Control-channel replies that arrived while a data connection was being
// completed (an active-mode accept watches the control channel).
struct FtpEarlyReplies {
    bool quietErrorReply = false;
    bool gotIntermediate = false;
    bool gotFinal = false;
    int intermediateCode = 0;
    StringBuffer intermediateText;
    int finalCode = 0;
    StringBuffer finalText;
};

class _lvFtp2 : public _lvSendOnSocketCb {
public:
    _lvFtp2();
    ~_lvFtp2() override;
    _lvFtp2(const _lvFtp2&) = delete;
    _lvFtp2& operator=(const _lvFtp2&) = delete;

    // ---- settings ----
    void put_Hostname(const char* utf8);
    void get_Hostname(StringBuffer& out) const { out.setString(m_hostname); }
    void put_UsernameUtf8(const char* utf8);
    void get_UsernameUtf8(StringBuffer& out) { out.setString(m_username.getUtf8()); }
    void put_FtpPassword(XString& password);
    void get_FtpPassword(XString& out);
    void put_AccountUtf8(const char* utf8);
    void get_AccountUtf8(StringBuffer& out);
    void put_Port(int port) {
        if (port != 0) m_port = port;
    }
    int get_Port() const { return m_port; }
    void put_IdleTimeoutMs(int ms) { m_idleTimeoutMs = ms; }
    int get_IdleTimeoutMs() const { return m_idleTimeoutMs; }
    void put_ReceiveTimeoutMs(int ms) { m_receiveTimeoutMs = ms; }
    int get_ReceiveTimeoutMs() const { return m_receiveTimeoutMs; }
    void put_KeepLog(bool on) { m_keepSessionLog = on; }
    bool get_KeepLog() const { return m_keepSessionLog; }
    void put_Passive(bool on) { m_passive = on; }
    bool get_Passive() const { return m_passive; }
    void put_Ssl(bool on) { m_implicitTls = on; }
    bool get_Ssl() const { return m_implicitTls; }
    void put_UseEpsv(bool on) {
        m_useEpsv = on;
        m_useEpsvSetByApp = true;
    }
    bool get_UseEpsv() const { return m_useEpsv; }
    bool get_LoginVerified() const { return m_loginVerified; }
    bool get_ConnectVerified() const { return m_connectVerified; }
    bool get_BinaryMode() const { return m_binaryMode; }
    bool get_HasXcrc() const { return m_hasXcrc; }
    bool get_HasModeZ() const { return m_hasModeZ; }
    bool get_HasRestart() const { return m_hasRestStream; }
    void get_Greeting(DataBuffer& out) const { out.append(m_greeting); }
    void ClearSessionLog() { m_sessionLog.clear(); }
    void setSessionLog(const StringBuffer& text) { m_sessionLog.setString(text); }
    void getSessionLog(StringBuffer& out) { m_sessionLog.toSb(out); }
    void getLastReply(StringBuffer& out) { m_lastReply.toSb(out); }
    int get_LastStatusCode() const { return m_lastStatusCode; }
    bool isControlTls() const { return m_implicitTls || m_controlIsExplicitTls; }
    // Whether the control connection's TLS handshake verified the server's
    // certificate; false without a TLS control connection.
    bool get_ControlCertVerified() const { return m_controlSocket && m_controlSocket->getRemoteServerCertVerified(); }
    char get_ProtLevel() const { return m_protLevel; }

    // ---- control channel (control channel file) ----
    bool prepControlChannel(bool quiet, SocketParams& sp, LogBase& log);
    // CR, LF or NUL in name or argument refuses the command: nothing is sent.
    bool sendCommandUtf8(const char* name, const char* arg, bool quiet, SocketParams& sp, LogBase& log);
    bool readNextResponseLine(bool firstLine, int& statusCode, StringBuffer& line, bool& final, SocketParams& sp,
                              LogBase& log);
    bool readCommandResponse(bool quiet, int& statusCode, StringBuffer& reply, SocketParams& sp, LogBase& log);
    bool readUnformattedResponse(StringBuffer& reply, SocketParams& sp, LogBase& log);
    bool simpleCommandUtf8(const char* name, const char* arg, bool quiet, int lowest, int highest, int& statusCode,
                           StringBuffer& reply, SocketParams& sp, LogBase& log);
    bool checkLastStatusCode(bool quiet, SocketParams& sp, LogBase& log);
    bool readRepliesAfterFailedDataConn(bool quiet, SocketParams& sp, LogBase& log);
    // The idle timeout where it lies from 1 to cap ms, else cap (0, no
    // limit, included).
    int idleTimeoutUpTo(int capMs) const {
        return m_idleTimeoutMs >= 1 && m_idleTimeoutMs <= capMs ? m_idleTimeoutMs : capMs;
    }
    // After a data connection timed out the server may have stopped
    // answering: its close and the final reply then wait this little, so
    // that the call costs its timeout and not a second one. A reply that
    // comes later is drained before the next command.
    static constexpr int kDataCloseWaitAfterTimeoutMs = 100;
    static constexpr int kReplyWaitAfterTimeoutMs = 500;
    // Command text (UTF-8) in the command charset.
    bool toSbEncoding(const char* utf8, DataBuffer& out);
    bool isConnected(bool proveWithNoop, SocketParams& sp, LogBase& log);
    void closeControlConnection(bool sendQuit, LogBase& log, SocketParams& sp);
    void logControlSocketOptions(LogBase& log);

    // ---- connect and TLS ----
    bool ftpConnect(_clsTls& tls, SocketParams& sp, LogBase& log);
    bool authTls(_clsTls& tls, bool afterLogin, LogBase& log, SocketParams& sp);
    // Before every data connection: PBSZ and PROT as due. dataProtected
    // tells whether the data connection runs TLS. With a protected control
    // connection or "private" asked, a PROT P the server refuses or answers
    // with "Fallback" fails here, unless "clear" was asked.
    bool checkSendPbszProtp(bool quiet, SocketParams& sp, LogBase& log, bool& dataProtected);
    bool clearControlChannel(LogBase& log, SocketParams& sp);
    // After the login: PBSZ and PROT P when they were put off until now
    // (the server asked for it, or "PbszAfterLogin"); any reply is taken.
    bool sendDeferredPbszProt(LogBase& log, SocketParams& sp);
    // The certificates (DER, leaf first) the server presented on the
    // control connection; false without TLS.
    bool getRemoteServerCerts(std::vector<DataBuffer>& out, LogBase* log);
    // The control connection's TLS session, offered to TLS data connections.
    TlsSessionInfo& controlTlsSession() { return m_controlTlsSession; }
    bool forceDataSessionReuse() const { return m_forceDataSessionReuse; }

    // ---- login and features ----
    bool Login(LogBase& log, SocketParams& sp);
    bool sendUserPassUtf8(const char* user, const char* password, const char* account, LogBase& log, SocketParams& sp);
    bool afterSuccessfulLogin(LogBase& log, SocketParams& sp);
    bool feat(bool viaFtpProxy, StringBuffer& reply, LogBase& log, SocketParams& sp);
    void setFeatures(bool viaFtpProxy, const StringBuffer& reply);
    bool syst(StringBuffer& out, LogBase& log, SocketParams& sp);
    bool pwd(bool quiet, StringBuffer& dirUtf8, LogBase& log, SocketParams& sp);
    bool optsUtf8(LogBase& log, SocketParams& sp);

    // ---- FTP proxies ----
    bool ftpProxyConnect(_clsTls& tls, const char* proxyHostUtf8, int proxyPort, SocketParams& sp, LogBase& log);
    // Methods 1 to 9; any other number fails with nothing sent.
    bool LoginProxy(int method, const char* proxyUser, XString& proxyPassword, LogBase& log, SocketParams& sp);

    // ---- simple commands ----
    bool noop(LogBase& log, SocketParams& sp);
    bool site(const char* text, LogBase& log, SocketParams& sp);
    bool quote(const char* line, LogBase& log, SocketParams& sp);
    // Not "stat": mingw's sys/stat.h renames that word by a macro.
    bool statCmd(StringBuffer& reply, LogBase& log, SocketParams& sp);
    bool sizeCmd(const char* path, bool retryOtherCharset, StringBuffer& sizeText, LogBase& log, SocketParams& sp);
    bool setMode(const char* letter, LogBase& log, SocketParams& sp);
    bool xcrc(const char* path, StringBuffer& crc, LogBase& log, SocketParams& sp);
    bool mdtm(bool quiet, const char* path, StringBuffer& timeText, LogBase& log, SocketParams& sp);
    bool getMdtm(const char* path, LumvekSysTime& out, LogBase& log, SocketParams& sp);
    bool setRemoteFileDateTime(LumvekSysTime& when, const char* path, LogBase& log, SocketParams& sp);
    bool setTransferMode(bool binary, bool remember, bool accept500, LogBase& log, SocketParams& sp);
    bool ensureCorrectMode(LogBase& log, SocketParams& sp);
    bool changeWorkingDirUtf8(const char* path, LogBase& log, SocketParams& sp);
    bool createRemoteDirUtf8(const char* path, LogBase& log, SocketParams& sp);
    bool removeRemoteDirUtf8(const char* path, LogBase& log, SocketParams& sp);
    bool deleteFileUtf8(const char* path, bool quiet, LogBase& log, SocketParams& sp);
    bool renameFileUtf8(const char* fromPath, const char* toPath, LogBase& log, SocketParams& sp);
    // Whether name (in the current directory) is a directory: CWD into it,
    // then back to the directory PWD gave before.
    bool probeDirectory(const char* name, bool& isDirectory, LogBase& log, SocketParams& sp);

    // ---- data connections ----
    // owner receives the passive connection; in active mode it stays empty
    // until completeDataConnection accepts the server's connection.
    bool setupDataConnection(bool quiet, _clsTls& tls, Socket2Ref& owner, bool& skipHint, SocketParams& sp,
                             LogBase& log);
    bool completeDataConnection(bool quiet, _clsTls& tls, Socket2Ref& owner, FtpEarlyReplies& early, SocketParams& sp,
                                LogBase& log);
    // purpose: 1 upload, 2 download, 3 listing.
    bool convertDataConnToSsl(bool quiet, int purpose, _clsTls& tls, Socket2& data, SocketParams& sp, LogBase& log);
    bool needsShortWaitDataClose(LogBase& log);
    void put_ForcePortIpAddress(const char* text);
    void get_ForcePortIpAddress(StringBuffer& out) const { out.setString(m_forcePortIpAddress); }

    // ---- downloads ----
    bool downloadToOutput2(const char* remotePath, _clsTls& tls, bool quiet, SocketParams& sp, bool wantProgress,
                           _lvOutput& sink, LogBase& log, DataBuffer* memory, bool& skipHint, bool& addrInUse);
    bool downloadToOutput(const char* remotePath, _clsTls& tls, bool wantProgress, _lvOutput& sink,
                          int64_t restartOffset, DataBuffer* memory, SocketParams& sp, LogBase& log);
    bool downloadToFile(const char* remotePath, _clsTls& tls, bool quiet, bool createDirs, bool openShared,
                        SocketParams& sp, bool wantProgress, const char* localPath, LogBase& log, int64_t& bytesWritten,
                        bool& skipHint, bool deleteOnFailure);
    bool restart(const char* offset, LogBase& log, SocketParams& sp);

    // ---- uploads ----
    bool uploadFromDataSource(bool append, const char* remotePath, _lvDataSource& source, int64_t size, _clsTls& tls,
                              bool quiet, bool& retryable, int& finalStatus, SocketParams& sp, LogBase& log);
    bool uploadFromLocalFile(const char* remotePath, const char* localPath, _clsTls& tls, bool quiet, bool& retryable,
                             int& finalStatus, SocketParams& sp, LogBase& log);
    bool appendFromLocalFile(const char* remotePath, const char* localPath, _clsTls& tls, bool quiet, int& finalStatus,
                             SocketParams& sp, LogBase& log);
    bool uploadFromMemory(const char* remotePath, const DataBuffer& bytes, _clsTls& tls, bool quiet, bool& retryable,
                          int& finalStatus, SocketParams& sp, LogBase& log);
    bool appendFromMemory(const char* remotePath, const DataBuffer& bytes, _clsTls& tls, bool quiet, int& finalStatus,
                          SocketParams& sp, LogBase& log);
    bool setupResumeUpload(const char* remotePath, _lvDataSource* source, int64_t& offset, SocketParams& sp,
                           LogBase& log);
    bool allo(bool quiet, LogBase& log, SocketParams& sp);
    // Between the pieces of an upload: the keep-alive NOOP.
    bool _sendOnSock_cb(SocketParams& sp, LogBase& log) override;

    // ---- directory listings ----
    // The table answers from cache while fresh; otherwise a listing of the
    // current pattern is fetched and parsed.
    bool checkDirCache(bool& allowMlsd, _clsTls& tls, bool quiet, SocketParams& sp, LogBase& log, StringBuffer& text);
    bool fetchDirListing(const char* pattern, bool& allowMlsd, _clsTls& tls, bool quiet, LogBase& log, SocketParams& sp,
                         StringBuffer& text, bool noParse);
    bool fetchDirListing2(const char* command, const char* arg, _clsTls& tls, bool quiet, bool& mlsdRefused,
                          LogBase& log, SocketParams& sp, StringBuffer& text, bool noParse);
    // The XML listing is written from the table whatever the fetch gave;
    // the result is the fetch's.
    bool getDirectoryAsXml(const char* pattern, bool& allowMlsd, StringBuffer& xml, _clsTls& tls, bool quiet,
                           LogBase& log, SocketParams& sp);
    bool nlstXml(const char* pattern, StringBuffer& xml, _clsTls& tls, bool quiet, LogBase& log, SocketParams& sp);
    // The converted LIST or NLST text, never parsed.
    bool getDirectoryAsTextUtf8(const char* pattern, StringBuffer& text, _clsTls& tls, bool quiet, LogBase& log,
                                SocketParams& sp);
    void setListPattern(const char* pattern);
    bool getDirCacheFresh() const { return m_dirCacheFresh; }
    int getNumFilesAndDirs() const { return int(m_dirEntries.size()); }
    // Null for an index out of range.
    const lvFileInfo* entryAt(int index) const;
    // By index; false, 0 or empty for an index out of range.
    bool getFilenameUtf8(int index, StringBuffer& out) const;
    bool getPermType(int index, StringBuffer& out) const;
    bool getPermissions(int index, StringBuffer& out) const;
    bool getOwner(int index, StringBuffer& out) const;
    bool getGroup(int index, StringBuffer& out) const;
    void getFileSizeStr(int index, StringBuffer& out) const;
    int64_t getFileSize64(int index) const;
    bool isSymbolicLink(int index) const;
    bool isDirectory(int index) const;
    bool getLastModifiedGmtTime(int index, LumvekFileTime& out) const;
    bool getCreateGmtTime(int index, LumvekFileTime& out) const;
    // The time broken down in GMT, then converted to local time. The create
    // form gives the current local time for a bad index.
    bool getLastModifiedLocalSysTime(int index, LumvekSysTime& out) const;
    bool getCreateLocalSysTime(int index, LumvekSysTime& out) const;
    bool getLastModifiedLocalSysTimeByNameUtf8(const char* name, LumvekSysTime& out) const;
    bool getCreateLocalSysTimeByNameUtf8(const char* name, LumvekSysTime& out) const;
    // "*" is the only wildcard.
    bool matchesPattern(int index, const char* pattern, bool caseSensitive) const;
    // The first entry that is not a directory with this name; -1 when none.
    int findFilenameUtf8(const char* name, bool caseSensitive) const;
    // Exact name first, then without regard to letter case; -1 when none.
    int dirHashLookup(const char* name) const;
    int64_t getFileSizeByName64Utf8(const char* name) const;

    void markDirCacheStale() { m_dirCacheFresh = false; }
    void clearControlIsExplicitTls() { m_controlIsExplicitTls = false; }
    bool get_PartialTransfer() const { return m_partialTransfer; }
    int get_LastTransferStatus() const { return m_lastTransferStatus; }
    void get_LastTransferReply(StringBuffer& out) const { out.setString(m_lastTransferReply); }
    int64_t get_AsyncBytesReceived64() const { return m_asyncBytesReceived64.load(); }
    int64_t get_AsyncBytesSent64() const { return m_asyncBytesSent64.load(); }
    uint32_t get_DownloadTransferRate() const { return m_downloadTransferRate.load(); }
    uint32_t get_UploadTransferRate() const { return m_uploadTransferRate.load(); }

    // ---- settings the component writes directly ----
    bool m_passive = true;
    bool m_modeZ = false;
    bool m_binaryMode = true;
    bool m_serverTypeBinary = false;
    bool m_ignoreReplyByteCount = false;
    bool m_skipTypeAfterLogin = false;
    bool m_implicitTls = false;
    bool m_authTls = false;
    bool m_authSsl = false;
    bool m_keepSessionLog = false;
    bool m_autoSetUseEpsv = false;
    bool m_serverIsProFtpd = false;
    bool m_serverIsBsd44 = false;
    bool m_serverSupportsUtf8 = false;
    bool m_useEpsv = false;
    bool m_useEpsvSetByApp = false;
    bool m_hasRestStream = false, m_hasMdtm = false, m_hasMlst = false, m_hasMlsd = false, m_hasXcrc = false,
         m_hasModeZ = false, m_hasMfmt = false, m_hasSize = false;
    bool m_dirCacheFresh = false;
    bool m_pbszBeforeLogin = true;
    bool m_indirectControl = false;
    bool m_passiveUseHostAddr = false;
    bool m_persistDataListenSocket = false;
    bool m_msTls12Workaround = false;
    bool m_restartNext = false;
    bool m_nextDownloadStartLocSet = false;
    bool m_largeFileMeasures = false;
    bool m_autoXcrc = false;
    int m_activePortRangeStart = 0;
    int m_activePortRangeEnd = 0;
    int m_crlfMode = 0;  // ASCII downloads: 0 as sent, 1 CRLF, 2 LF, 3 CR
    int64_t m_downloadRestartPos = 0;
    int64_t m_nextDownloadStartLoc = 0;
    int64_t m_progressMonSize64 = 0;
    int64_t m_expectedDownloadSize = -1;
    int64_t m_allocateSize = 0;
    // A download into memory may grow to this many bytes, no further.
    uint64_t m_maxMemoryDownload = uint64_t(1) << 30;
    int m_listingFormat = 0;
    bool m_preferNlst = false;
    FtpEntryList m_dirEntries;  // the listing, in listing order
    StringBuffer m_listPattern{"*"};
    // A listing larger than this fails rather than filling memory.
    uint64_t m_maxListingBytes = uint64_t(256) << 20;
    int m_setTimeMethod = 0;  // 0 unknown, 1 MDTM with a time, 2 SITE UTIME
    int m_dataConnCount = 0;
    int m_sendBufferSize = 65536;
    StringBuffer m_commandCharset{"ansi"};
    StringBuffer m_dirListingCharset{"ansi"};
    StringBuffer m_dataProtection{"control"};  // "control", "clear" or "private"
    StringBuffer m_indirectDestIp;
    StringBuffer m_systReply;
    StringBuffer m_featReply;

private:
    static void logNotConnected(LogBase& log);
    bool readLine(DataBuffer& line, SocketParams& sp, LogBase& log);
    void logFailedRead(SocketParams& sp, LogBase& log);
    // A reply past its caps leaves the rest of it where the next reply
    // would be: the control connection is closed (logged).
    void abandonControlConnection(LogBase& log);
    bool simplePathCommandUtf8(const char* name, const char* path, bool quiet, LogBase& log, SocketParams& sp);
    bool liveCheck(SocketParams& sp, LogBase& log);
    // deferOn530: a 530 to PBSZ puts both off until after the login.
    bool sendPbszProt(bool deferOn530, LogBase& log, SocketParams& sp);
    bool sendProt(char level, bool& ok200, int& code, StringBuffer& reply, SocketParams& sp, LogBase& log);
    void applyFileZillaRule(LogBase& log);
    void noteGreetingQuirks(LogBase& log);
    bool newOrReusedSocket(bool graceful);
    void dropControlSocket();
    bool loginPair(const char* user, const char* password, const char* account, LogBase& log, SocketParams& sp);
    bool runProxyMethod(int method, const char* proxyUser, XString& proxyPassword, LogBase& log, SocketParams& sp);
    void portSuffix(StringBuffer& out) const;
    bool setupPassiveDataSocket(bool quiet, _clsTls& tls, Socket2Ref& owner, SocketParams& sp, LogBase& log);
    bool setupActiveDataSocket(bool quiet, _clsTls& tls, bool& tryPassive, bool& skipHint, SocketParams& sp,
                               LogBase& log);
    bool listenForData(bool quiet, _clsTls& tls, int& dataPort, SocketParams& sp, LogBase& log);
    void closeDataListenSocket(bool quiet, const char* why, LogBase& log);
    Socket2* dataConnect(const StringBuffer& host, int port, bool noRetry, bool quiet, _clsTls& tls, SocketParams& sp,
                         LogBase& log);
    Socket2* acceptDataConnection(bool quiet, _clsTls& tls, SocketParams& sp, FtpEarlyReplies& early, LogBase& log);
    bool readEarlyReplies(bool quiet, SocketParams& sp, FtpEarlyReplies& early, LogBase& log);
    bool controlPeerAddress(StringBuffer& out);
    bool parseIntermediateRetrReply(const char* reply, bool isRestart, bool wantProgress, SocketParams& sp,
                                    LogBase& log, bool& isEmptyFile, int64_t& expectedSize, bool& noSizeCheck);
    void initDownloadProgress(bool wantProgress, bool isRestart, int64_t announced, int64_t& remaining,
                              SocketParams& sp, LogBase& log);
    // With a meter, the receive-rate events of a download are fired from it.
    bool receiveData(Socket2& data, _lvOutput& sink, int64_t expected, uint64_t cap, PerformanceMon* meter,
                     SocketParams& rsp, int& noopsSent, LogBase& log);
    bool sendUploadCommand(bool append, const char* remotePath, bool quiet, SocketParams& sp, LogBase& log);
    bool sendUploadFileData(bool quiet, Socket2& data, _lvDataSource& source, int64_t size, bool& retryable,
                            SocketParams& sp, LogBase& log);
    bool readKeepAliveReplies(int count, int waitMs, SocketParams& sp, LogBase& log);
    void clearDirEntries();
    // The entries of a listing; a LIST text is used up (emptied) on the way.
    void parseListing(const char* command, StringBuffer& text, bool quiet, LogBase& log);
    void listingBytesToText(DataBuffer& raw, StringBuffer& text, LogBase& log);

    DataBuffer m_passwordKey;
    lvSecureString m_password;
    StringBuffer m_hostname;
    XString m_username;
    DataBuffer m_accountKey;
    lvSecureString m_account;
    int m_port = 21;
    int m_idleTimeoutMs = 60000;
    int m_receiveTimeoutMs = 60000;
    bool m_connectVerified = false;
    bool m_loginVerified = false;
    bool m_controlIsExplicitTls = false;
    bool m_pbszSent = false;
    bool m_forceDataSessionReuse = false;
    char m_protLevel = ' ';
    int m_lastStatusCode = 0;
    TlsSessionInfo m_controlTlsSession;
    Socket2Ref m_controlSocket;
    Socket2Ref m_dataListenSocket;
    StringBuffer m_forcePortIpAddress;
    std::unordered_map<std::string, int> m_dirHash;
    bool m_forcePortIpBind = false;
    bool m_partialTransfer = false;
    int m_lastTransferStatus = 0;
    StringBuffer m_lastTransferReply;
    int m_pendingKeepAliveReplies = 0;
    uint32_t m_lastKeepAliveTick = 0;
    // Read by the component's getters from other threads.
    std::atomic<int64_t> m_asyncBytesReceived64{0};
    std::atomic<int64_t> m_asyncBytesSent64{0};
    std::atomic<uint32_t> m_downloadTransferRate{0};
    std::atomic<uint32_t> m_uploadTransferRate{0};
    // The meters that fire the rate events of the current transfer.
    PerformanceMon m_downloadRateMon;
    PerformanceMon m_uploadRateMon;
    StringBuffer m_greeting;
    _tsStringBuffer m_lastReply;
    _tsStringBuffer m_sessionLog;
    FtpReplyParser m_replyParser;  // the reply being read
};
