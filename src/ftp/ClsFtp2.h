// The FTP client component: the settings the engine does not keep (FTP
// proxy, AutoFix, AllowMlsd, the keywords it tests), every property as a
// read or write of its own fields or the engine's, the passwords held
// encrypted, and the connection methods that drive the engine's connect,
// login and TLS steps in order.
//
// ClsFtp2.cpp: object, properties, options, passwords, session log.
// ClsFtp2Connect.cpp: Connect, ConnectOnly, LoginAfterConnectOnly,
// ConvertToTls, ClearControlChannel, Disconnect and the connection tests.
// ClsFtp2PutTree.cpp, ClsFtp2GetTree.cpp, ClsFtp2DeleteTree.cpp: the
// whole-tree and batch operations; ClsFtp2Discover.cpp: settings discovery;
// ClsFtp2Records.cpp: the time getters and setters on the public records.
#pragma once

#include <cstdint>
#include <string>

#include "core/DataBuffer.h"
#include "core/StringBuffer.h"
#include "core/XString.h"
#include "core/_tsStringBuffer.h"
#include "core/lvSecureData.h"
#include "platform/LumvekSysTime.h"
#include "platform/lvFileList.h"
#include "ftp/_lvFtp2.h"
#include "tls/_clsTls.h"

class ClsBinData;
class ClsCert;
class ClsStream;
class ClsStringBuilder;
class _lvOutput;
class _lvFileDataSource;
class ClsDateTime;
class lvFileInfo;
class ClsSecureString;
class LumvekFileTime;
class ProgressEvent;

class ClsFtp2 : public _clsTls, public _lvTreeSizeCb {
public:
    static constexpr int kClassNumber = 48;

    // Null when memory runs out.
    static ClsFtp2* createNewCls();
    ~ClsFtp2() override;
    // Closes the control connection without QUIT; the component stays usable.
    void dotNetDispose() override;

    // ---- connection and login ----
    void get_Hostname(XString& out);
    // 7-bit text is trimmed, loses every '/', is lower-cased and loses the
    // "ftp:" scheme; 8-bit text is kept as given.
    void put_Hostname(XString& in);
    int get_Port() const { return m_engine.get_Port(); }
    void put_Port(int port) { m_engine.put_Port(port); }
    void get_Username(XString& out);
    void put_Username(XString& in);
    void get_Password(XString& out);
    void put_Password(XString& in);
    bool SetPassword(ClsSecureString& password);
    bool SetSecurePassword(ClsSecureString& password) { return SetPassword(password); }
    void get_Account(XString& out);
    void put_Account(XString& in);
    bool get_Ssl() const { return m_engine.m_implicitTls; }
    void put_Ssl(bool on) { m_engine.m_implicitTls = on; }
    bool get_AuthTls() const { return m_engine.m_authTls; }
    void put_AuthTls(bool on) { m_engine.m_authTls = on; }
    bool get_AuthSsl() const { return m_engine.m_authSsl; }
    void put_AuthSsl(bool on) { m_engine.m_authSsl = on; }
    bool get_AutoFix() const { return m_autoFix; }
    void put_AutoFix(bool on) { m_autoFix = on; }
    int get_ProxyMethod() const { return m_proxyMethod; }
    void put_ProxyMethod(int method) {
        if (method >= 0) m_proxyMethod = method;
    }
    void get_ProxyHostname(XString& out);
    void put_ProxyHostname(XString& in);
    int get_ProxyPort() const { return m_proxyPort; }
    void put_ProxyPort(int port) { m_proxyPort = port; }
    void get_ProxyUsername(XString& out);
    void put_ProxyUsername(XString& in);
    void get_ProxyPassword(XString& out);
    void put_ProxyPassword(XString& in);
    int get_IdleTimeoutMs() const { return m_engine.get_IdleTimeoutMs(); }
    void put_IdleTimeoutMs(int ms) { m_engine.put_IdleTimeoutMs(ms); }
    int get_ReadTimeout() const { return m_engine.get_ReceiveTimeoutMs() / 1000; }
    void put_ReadTimeout(int seconds) { m_engine.put_ReceiveTimeoutMs(seconds * 1000); }
    bool get_AutoSyst() const { return m_autoSyst; }
    void put_AutoSyst(bool on) { m_autoSyst = on; }
    bool get_AutoFeat() const { return m_autoFeat; }
    void put_AutoFeat(bool on) { m_autoFeat = on; }
    bool get_AutoOptsUtf8() const { return m_autoOptsUtf8; }
    void put_AutoOptsUtf8(bool on) { m_autoOptsUtf8 = on; }
    void get_CommandCharset(XString& out);
    void put_CommandCharset(XString& in);
    void get_DataProtection(XString& out);
    void put_DataProtection(XString& in);
    bool get_KeepSessionLog() const { return m_engine.get_KeepLog(); }
    void put_KeepSessionLog(bool on) { m_engine.put_KeepLog(on); }

    // ---- data connections and transfers ----
    bool get_Passive() const { return m_engine.m_passive; }
    void put_Passive(bool on) { m_engine.m_passive = on; }
    bool get_PassiveUseHostAddr() const { return m_engine.m_passiveUseHostAddr; }
    void put_PassiveUseHostAddr(bool on) { m_engine.m_passiveUseHostAddr = on; }
    bool get_UseEpsv() const { return m_engine.get_UseEpsv(); }
    void put_UseEpsv(bool on) { m_engine.put_UseEpsv(on); }
    bool get_AutoSetUseEpsv() const { return m_engine.m_autoSetUseEpsv; }
    void put_AutoSetUseEpsv(bool on) { m_engine.m_autoSetUseEpsv = on; }
    void get_ForcePortIpAddress(XString& out);
    void put_ForcePortIpAddress(XString& in);
    int get_ActivePortRangeStart() const { return m_engine.m_activePortRangeStart; }
    void put_ActivePortRangeStart(int port) { m_engine.m_activePortRangeStart = port; }
    int get_ActivePortRangeEnd() const { return m_engine.m_activePortRangeEnd; }
    void put_ActivePortRangeEnd(int port) { m_engine.m_activePortRangeEnd = port; }
    uint32_t get_AllocateSize() const { return uint32_t(m_engine.m_allocateSize); }
    void put_AllocateSize(uint32_t size) { m_engine.m_allocateSize = size; }
    bool get_RestartNext() const { return m_engine.m_restartNext; }
    void put_RestartNext(bool on) { m_engine.m_restartNext = on; }
    bool get_AutoXcrc() const { return m_engine.m_autoXcrc; }
    void put_AutoXcrc(bool on) { m_engine.m_autoXcrc = on; }
    int get_CrlfMode() const { return m_engine.m_crlfMode; }
    void put_CrlfMode(int mode) { m_engine.m_crlfMode = (mode < 0 || mode > 3) ? 0 : mode; }
    bool get_LargeFileMeasures() const { return m_engine.m_largeFileMeasures; }
    void put_LargeFileMeasures(bool on) { m_engine.m_largeFileMeasures = on; }
    bool get_AutoGetSizeForProgress() const { return m_autoGetSizeForProgress; }
    void put_AutoGetSizeForProgress(bool on) { m_autoGetSizeForProgress = on; }
    int64_t get_ProgressMonSize64() const { return m_engine.m_progressMonSize64; }
    void put_ProgressMonSize64(int64_t size) { m_engine.m_progressMonSize64 = size; }
    // -1 when the size does not fit a non-negative 32-bit int.
    int get_ProgressMonSize() const;
    void put_ProgressMonSize(int size) { m_engine.m_progressMonSize64 = size; }

    // ---- listings ----
    void get_ListPattern(XString& out);
    void put_ListPattern(XString& in);
    void get_DirListingCharset(XString& out);
    void put_DirListingCharset(XString& in);
    bool get_AllowMlsd() const { return m_allowMlsd; }
    void put_AllowMlsd(bool on) { m_allowMlsd = on; }
    bool get_PreferNlst() const { return m_engine.m_preferNlst; }
    void put_PreferNlst(bool on) { m_engine.m_preferNlst = on; }

    // ---- state ----
    void get_Greeting(XString& out);
    void get_LastReply(XString& out);
    void get_SessionLog(XString& out);
    void ClearSessionLog();
    bool get_LoginVerified() const { return m_engine.get_LoginVerified(); }
    bool get_ConnectVerified() const { return m_engine.get_ConnectVerified(); }
    bool get_HasModeZ() const { return m_engine.get_HasModeZ(); }
    bool get_SslServerCertVerified() const { return m_engine.get_ControlCertVerified(); }
    bool get_PartialTransfer() const { return m_engine.get_PartialTransfer(); }
    int64_t get_AsyncBytesSent64() const { return m_engine.get_AsyncBytesSent64(); }
    int64_t get_AsyncBytesReceived64() const { return m_engine.get_AsyncBytesReceived64(); }
    // The low 32 bits of the 64-bit counters.
    uint32_t get_AsyncBytesSent() const { return uint32_t(uint64_t(get_AsyncBytesSent64())); }
    uint32_t get_AsyncBytesReceived() const { return uint32_t(uint64_t(get_AsyncBytesReceived64())); }
    int get_UploadTransferRate() const { return int(m_engine.get_UploadTransferRate()); }
    int get_DownloadTransferRate() const { return int(m_engine.get_DownloadTransferRate()); }
    void get_AsyncBytesSentStr(XString& out);
    void get_AsyncBytesReceivedStr(XString& out);

    // The control connection's server certificate, owned by the caller;
    // null without a TLS control connection.
    ClsCert* GetSslServerCert();

    // Only the TLS 1.2 workaround keywords are known; false for any other.
    bool SetOption(XString& option);

    // ---- connection (ClsFtp2Connect.cpp) ----
    bool Connect(ProgressEvent* progress);
    bool ConnectOnly(ProgressEvent* progress);
    bool LoginAfterConnectOnly(ProgressEvent* progress);
    bool ConvertToTls(ProgressEvent* progress);
    bool ClearControlChannel(ProgressEvent* progress);
    bool Disconnect(ProgressEvent* progress);
    // Whether the control socket still reports itself connected; no command
    // is sent, no lock taken.
    bool CheckConnection(ProgressEvent* progress);
    bool get_IsConnected();
    static void SleepMs(int ms);

    // ---- remote commands and listings (ClsFtp2Remote.cpp) ----
    bool Noop(ProgressEvent* progress);
    bool Site(XString& parameter, ProgressEvent* progress);
    bool Quote(XString& command, ProgressEvent* progress);
    bool Syst(XString& out, ProgressEvent* progress);
    bool Feat(XString& out, ProgressEvent* progress);
    bool Stat(XString& out, ProgressEvent* progress);
    // "NextDownloadStartLoc N" sets the next download's start and sends
    // nothing; any other line is sent as one command (a CR or LF inside it
    // refuses it) and succeeds only on a 2xx reply.
    bool SendCommand(XString& command, XString& reply, ProgressEvent* progress);
    bool ChangeRemoteDir(XString& dir, ProgressEvent* progress);
    bool DeleteRemoteFile(XString& path, ProgressEvent* progress);
    bool RemoveRemoteDir(XString& dir, ProgressEvent* progress);
    bool CreateRemoteDir(XString& dir, ProgressEvent* progress);
    bool RenameRemoteFile(XString& existing, XString& newPath, ProgressEvent* progress);
    bool GetCurrentRemoteDir(XString& out, ProgressEvent* progress);
    bool SetTypeBinary(ProgressEvent* progress);
    bool SetTypeAscii(ProgressEvent* progress);
    bool SetModeZ(ProgressEvent* progress);
    bool NlstXml(XString& pattern, XString& out, ProgressEvent* progress);
    bool GetXmlDirListing(XString& pattern, XString& out, ProgressEvent* progress);
    bool GetTextDirListing(XString& pattern, XString& out, ProgressEvent* progress);
    // -1 when the listing cannot be had.
    int GetDirCount(ProgressEvent* progress);
    // -1 when not connected; counts with timeouts of at most 5 seconds.
    int get_NumFilesAndDirs();
    void ClearDirCache() { m_engine.markDirCacheStale(); }

    // ---- sizes, names and times (ClsFtp2Sizes.cpp) ----
    // The 32-bit forms give -1 for a size past 2^31 - 1.
    int GetSizeByName(XString& path, ProgressEvent* progress);
    int64_t GetSizeByName64(XString& path, ProgressEvent* progress);
    bool GetSizeStrByName(XString& path, XString& out, ProgressEvent* progress);
    int GetSize(int index, ProgressEvent* progress);
    int64_t GetSize64(int index, ProgressEvent* progress);
    bool GetSizeStr(int index, XString& out, ProgressEvent* progress);
    bool GetFilename(int index, XString& out, ProgressEvent* progress);
    bool GetIsDirectory(int index, ProgressEvent* progress);
    bool GetIsSymbolicLink(int index, ProgressEvent* progress);
    // False when the listing cannot be had or the index is out of range.
    bool GetPermType(int index, XString& out, ProgressEvent* progress);
    bool GetPermissions(int index, XString& out, ProgressEvent* progress);
    bool GetOwner(int index, XString& out, ProgressEvent* progress);
    bool GetGroup(int index, XString& out, ProgressEvent* progress);
    // GMT, as the listing holds it.
    bool GetLastModifiedFTime(int index, LumvekFileTime& out, ProgressEvent* progress);
    bool GetCreateFTime(int index, LumvekFileTime& out, ProgressEvent* progress);
    // Local time.
    bool GetLastModifiedTime(int index, LumvekSysTime& out, ProgressEvent* progress);
    bool GetCreateTime(int index, LumvekSysTime& out, ProgressEvent* progress);
    // MDTM when the server has it (read as GMT), else the listing; local time.
    bool GetLastModifiedTimeByName(XString& path, LumvekSysTime& out, ProgressEvent* progress);
    bool GetCreateTimeByName(XString& path, LumvekSysTime& out, ProgressEvent* progress);
    // New date-time objects owned by the caller; null on failure.
    ClsDateTime* GetLastModDt(int index, ProgressEvent* progress);
    ClsDateTime* GetCreateDt(int index, ProgressEvent* progress);
    ClsDateTime* GetLastModDtByName(XString& path, ProgressEvent* progress);
    ClsDateTime* GetCreateDtByName(XString& path, ProgressEvent* progress);
    // RFC 822 text; empty on failure.
    bool GetLastModifiedTimeStr(int index, XString& out, ProgressEvent* progress);
    bool GetCreateTimeStr(int index, XString& out, ProgressEvent* progress);
    bool GetLastModifiedTimeByNameStr(XString& path, XString& out, ProgressEvent* progress);
    bool GetCreateTimeByNameStr(XString& path, XString& out, ProgressEvent* progress);
    bool SetRemoteFileDateTime(LumvekSysTime& when, XString& path, ProgressEvent* progress);
    bool SetRemoteFileDt(ClsDateTime& when, XString& path, ProgressEvent* progress);
    // The public record forms (ClsFtp2Records.cpp): SYSTEMTIME records hold
    // local time both ways, FILETIME records UTC; a failed getter still
    // writes the record, which then means nothing.
    bool GetLastModifiedTime(int index, SYSTEMTIME& out, ProgressEvent* progress);
    bool GetCreateTime(int index, SYSTEMTIME& out, ProgressEvent* progress);
    bool GetLastModifiedTimeByName(XString& path, SYSTEMTIME& out, ProgressEvent* progress);
    bool GetCreateTimeByName(XString& path, SYSTEMTIME& out, ProgressEvent* progress);
    bool GetLastModifiedFTime(int index, FILETIME& out, ProgressEvent* progress);
    bool GetCreateFTime(int index, FILETIME& out, ProgressEvent* progress);
    bool SetRemoteFileDateTime(SYSTEMTIME& localTime, XString& path, ProgressEvent* progress);
    void SetOldestDate(SYSTEMTIME& localTime);
    // The oldest file time the tree downloads take.
    void SetOldestDate(const LumvekSysTime& when);
    // Nothing changes when the text is not an RFC 822 date.
    bool SetOldestDateStr(XString& rfc822);
    bool SetRemoteFileDateTimeStr(XString& rfc822, XString& path, ProgressEvent* progress);

    // ---- single-file transfers (ClsFtp2Transfer.cpp) ----
    bool GetFile(XString& remotePath, XString& localPath, ProgressEvent* progress);
    bool PutFile(XString& localPath, XString& remotePath, ProgressEvent* progress);
    bool AppendFile(XString& localPath, XString& remotePath, ProgressEvent* progress);
    // out is emptied first.
    bool GetRemoteFileBinaryData(XString& remotePath, DataBuffer& out, ProgressEvent* progress);
    // Fails on an unknown charset; UTF-16 and UTF-32 are decoded as they are.
    bool GetRemoteFileTextC(XString& remotePath, XString& charset, XString& out, ProgressEvent* progress);
    bool PutFileFromBinaryData(XString& remotePath, DataBuffer& bytes, ProgressEvent* progress);
    bool AppendFileFromBinaryData(XString& remotePath, DataBuffer& bytes, ProgressEvent* progress);
    // Fails, sending nothing, on an unknown charset or text it cannot hold.
    bool PutFileFromTextData(XString& remotePath, XString& text, XString& charset, ProgressEvent* progress);
    bool AppendFileFromTextData(XString& remotePath, XString& text, XString& charset, ProgressEvent* progress);
    // Appended to the object's bytes.
    bool GetFileBd(XString& remotePath, ClsBinData& binData, ProgressEvent* progress);
    // Decoded from the charset and appended to the builder.
    bool GetFileSb(XString& remotePath, XString& charset, ClsStringBuilder& sb, ProgressEvent* progress);
    // Decoded in the process's ANSI code page.
    bool GetRemoteFileTextData(XString& remotePath, XString& out, ProgressEvent* progress);
    // Written into the stream, which is marked ended afterwards.
    bool GetFileToStream(XString& remotePath, ClsStream& stream, ProgressEvent* progress);
    bool PutFileBd(ClsBinData& binData, XString& remotePath, ProgressEvent* progress);
    bool PutFileSb(ClsStringBuilder& sb, XString& charset, bool includeBom, XString& remotePath,
                   ProgressEvent* progress);
    // One data connection per chunk: STOR, then APPE; with RestartNext it
    // continues after the remote file's size.
    bool LargeFileUpload(XString& localPath, XString& remotePath, int chunkSize, ProgressEvent* progress);

    // ---- synchronisation settings ----
    void get_SyncMustMatch(XString& out);
    void put_SyncMustMatch(XString& in);
    void get_SyncMustNotMatch(XString& out);
    void put_SyncMustNotMatch(XString& in);
    void get_SyncMustMatchDir(XString& out);
    void put_SyncMustMatchDir(XString& in);
    void get_SyncMustNotMatchDir(XString& out);
    void put_SyncMustNotMatchDir(XString& in);
    bool get_SyncCreateAllLocalDirs() const { return m_syncCreateAllLocalDirs; }
    void put_SyncCreateAllLocalDirs(bool on) { m_syncCreateAllLocalDirs = on; }
    // One relative path per line; read trimmed.
    void get_SyncedFiles(XString& out);
    void put_SyncedFiles(XString& in);
    // What a preview run would upload, one local path per CRLF line.
    void get_SyncPreview(XString& out);

    // ---- tree uploads and plans (ClsFtp2PutTree.cpp) ----
    bool PutTree(XString& localRoot, ProgressEvent* progress);
    bool SyncRemoteTree(XString& localRoot, int mode, ProgressEvent* progress);
    bool SyncRemoteTree2(XString& localRoot, int mode, bool descend, bool previewOnly, ProgressEvent* progress);
    bool CreatePlan(XString& localRoot, XString& plan, ProgressEvent* progress);
    bool PutPlan(XString& plan, XString& completionLogPath, ProgressEvent* progress);
    // The number of files sent; -1 on failure.
    int MPutFiles(XString& pattern, ProgressEvent* progress);
    // Keeps the control connection alive while a local tree is measured.
    bool _treeSize_cb(LogBase& log) override;

    // ---- tree downloads (ClsFtp2GetTree.cpp) ----
    bool DownloadTree(XString& localRoot, ProgressEvent* progress);
    bool SyncLocalTree(XString& localRoot, int mode, ProgressEvent* progress);
    bool SyncLocalDir(XString& localRoot, int mode, ProgressEvent* progress);
    bool SyncDeleteRemote(XString& localRoot, ProgressEvent* progress);
    bool DirTreeXml(XString& out, ProgressEvent* progress);
    // The number of files received; -1 on failure.
    int MGetFiles(XString& pattern, XString& localDir, ProgressEvent* progress);

    // ---- remote deletion (ClsFtp2DeleteTree.cpp) ----
    bool DeleteTree(ProgressEvent* progress);
    // The number of files deleted; -1 on failure.
    int DeleteMatching(XString& pattern, ProgressEvent* progress);

    // ---- settings discovery (ClsFtp2Discover.cpp) ----
    bool DetermineSettings(XString& report, ProgressEvent* progress);
    // The first proxy method that logs in; 0 when none, -1 when the proxy
    // cannot be reached or the search was aborted.
    int DetermineProxyMethod(ProgressEvent* progress);

    // ---- inner helpers, shared with the tree operations ----
    // -1 when the size cannot be had.
    int64_t getSize64ByName(const char* pathUtf8, SocketParams& sp, LogBase& log);
    int64_t getSize64(int index, SocketParams& sp, LogBase& log);
    bool getLastModifiedTime(int index, LumvekSysTime& out, SocketParams& sp, LogBase& log);
    int getNumFilesAndDirsPm(SocketParams& sp, bool quiet, LogBase& log);
    // The listing cache made fresh; "Failed to get directory contents" when
    // it cannot be.
    bool ensureDirCache(SocketParams& sp, LogBase& log);
    void autoGetSizeForProgress(const char* remotePath, SocketParams& sp, int64_t& size, LogBase& log);

    // ---- helpers of every public method ----
    // Opens the method's context: a fresh log, or a nested context while a
    // settings probe runs its calls.
    void enterContext(const char* methodName);
    void logProgressState(ProgressEvent* progress, LogBase& log);
    void logFtpServerInfo(LogBase& log);
    void logGreeting(LogBase& log);
    bool getOpenLocalFileNonExclusive();
    void autoFixConnectSettings(LogBase& log);
    void checkHttpProxyPassive(LogBase& log);
    void checkSetPersistDataListenSocket(LogBase& log);

    _lvFtp2& engine() { return m_engine; }

private:
    ClsFtp2();
    bool connectInner(ProgressEvent* progress, const char* contextName, bool connect, bool login);
    bool connectWithRetry(ProgressEvent* progress, const char* contextName, bool login);
    bool loginSteps(SocketParams& sp, LogBase& log);
    bool connectionKept(SocketParams& sp, LogBase& log);
    using EntryTextGetter = bool (_lvFtp2::*)(int, StringBuffer&) const;
    bool entryText(const char* method, int index, EntryTextGetter get, XString& out, ProgressEvent* progress);
    bool indexTime(int index, bool create, LumvekSysTime& out, SocketParams& sp, LogBase& log);
    bool isDirectoryProbed(int index, SocketParams& sp, LogBase& log);
    bool nameTime(XString& path, bool create, LumvekSysTime& out, SocketParams& sp, LogBase& log);
    static ClsDateTime* timeAsDt(bool ok, const LumvekSysTime& t);
    static bool timeAsStr(bool ok, LumvekSysTime& t, XString& out);
    static void logPathQp(const char* name, const char* pathUtf8, LogBase& log);
    bool dirListing(XString& pattern, bool asXml, XString& out, ProgressEvent* progress, SocketParams& sp,
                    LogBase& log);
    bool downloadToSink(const char* remotePath, _lvOutput& sink, DataBuffer* memory, ProgressEvent* progress,
                        SocketParams& sp, LogBase& log);
    bool downloadToMemory(const char* remotePath, DataBuffer& bytes, ProgressEvent* progress, SocketParams& sp,
                          LogBase& log);
    bool uploadBytes(bool append, const char* remotePath, const DataBuffer& bytes, ProgressEvent* progress,
                     LogBase& log);
    bool putBytes(const char* method, XString& remotePath, const DataBuffer& bytes, ProgressEvent* progress);
    bool textToBytes(XString& text, XString& charset, DataBuffer& out, LogBase& log);
    static bool textToCodePage(XString& text, int codePage, bool withBom, DataBuffer& out, LogBase& log);
    bool uploadChunks(_lvFileDataSource& file, const char* remotePath, unsigned chunkSize, bool append,
                      SocketParams& sp, LogBase& log);

    struct TreeUpload;
    struct TreeDownload;
    bool syncRemoteTree(const char* method, XString& localRoot, int mode, bool descend, bool previewOnly,
                        ProgressEvent* progress);
    bool putTree2(XString& localRoot, StringBuffer& plan, bool planOnly, int mode, bool preview, bool recurse,
                  ProgressEvent* progress, LogBase& log);
    bool uploadTreeFile(TreeUpload& walk, const char* localPath, ProgressEvent* progress, LogBase& log);
    bool uploadWithRetry(const char* remoteName, const char* localPath, int& finalStatus, SocketParams& sp,
                         LogBase& log);
    // The date tests of the synchronisations, by the listing entry's index.
    bool localIsNewer(int index, XString& localPath, LogBase& log);
    bool remoteIsNewer(const LumvekFileTime& remote, XString& localPath, LogBase& log);
    bool downloadTreeFrame(XString& localRoot, int mode, bool recurse, ProgressEvent* progress, LogBase& log);
    bool downloadDir(TreeDownload& walk, const std::string& relative, int depth, LogBase& log);
    bool downloadTreeFile(TreeDownload& walk, const std::string& name, const std::string& relative, int64_t remoteSize,
                          const LumvekFileTime& remoteTime, LogBase& log);
    bool getFile2(const char* remoteName, const char* localPath, SocketParams& sp, int64_t& written, bool& skipHint,
                  LogBase& log);
    bool deleteDir(const std::string& relative, int depth, SocketParams& sp, ProgressEvent* progress, LogBase& log);
    // Profile numbers 1 to 14: connect, log in and list with its settings.
    bool trySettingsProfile(int number, LogBase& log);

    FileMatchingSpec m_matchSpec;
    bool m_syncCreateAllLocalDirs = true;
    StringBuffer m_syncedFiles;
    StringBuffer m_treeXml;
    _tsStringBuffer m_syncPreview;
    uint32_t m_lastTreeSizeNoopTick = 0;
    LumvekSysTime m_oldestDate;
    DataBuffer m_proxyPasswordKey;
    bool m_autoFix = true;
    bool m_allowMlsd = true;
    bool m_autoGetSizeForProgress = false;
    bool m_autoSyst = true;
    bool m_autoFeat = true;
    bool m_autoOptsUtf8 = true;
    int m_proxyMethod = 0;
    int m_proxyPort = 21;
    StringBuffer m_proxyHostname;
    XString m_proxyUsername;
    lvSecureString m_proxyPassword;
    _lvFtp2 m_engine;
    bool m_freshLogPerCall = true;
};
