// The SFTP client component: SFTP (protocol versions 3 to 6) over one
// "sftp" subsystem channel of its own SSH connection, made directly or
// through another SSH component's connection. This part holds the
// session (connect, login, version negotiation), the packet layer, the
// operations on one remote file (attributes, open, close) and those on
// names (listings, removal, directories, renames, links, fsync).
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <string>

#include "core/DataBuffer.h"
#include "core/ExtPtrArray.h"
#include "core/StringBuffer.h"
#include "core/XString.h"
#include "frame/ClsBase.h"
#include "lumvek/LvTimeRecords.h"
#include "net/_clsTcp.h"
#include "platform/FileMatchingRules.h"
#include "ssh/SshProxySettings.h"

class ClsDateTime;
class ClsSFtpDir;
class ClsBinData;
class ClsSFtpFile;
class ClsSecureString;
class ClsSsh;
class ClsSshKey;
class ClsStringBuilder;
class LumvekSysTime;
class ProgressEvent;
class SFtpFileAttr;
struct FetchedAttr;
struct SFtpCallParams;
class SocketParams;
class SshTransport;
class _lvDataSource;
class _lvOutput;

// The state of one open handle.
struct SftpLastRead {
    bool eof = false;
    uint64_t lastReadSize = 0;
    uint64_t nextReadOffset = 0;
    uint64_t nextWriteOffset = 0;
    bool lastReadFailed = false;
    StringBuffer path;  // directory handles: the directory's path
};

// ClsBase comes first: tasks and wrappers hold the component as its
// ClsBase. The proxy and TCP settings are those of the SSH components.
class ClsSFtp : public ClsBase, public SshProxySettings {
public:
    static constexpr int kClassNumber = 40;
    static constexpr unsigned kNoChannel = 0xFFFFFFFFu;
    static constexpr unsigned kAttrCacheSize = 20;

    static ClsSFtp* createNewCls();
    ~ClsSFtp() override;
    void dotNetDispose() override;

    // ---- properties ----
    void put_ConnectTimeoutMs(int ms) { m_tcp.put_ConnectTimeoutMs(ms < 0 ? 0 : ms); }
    void get_ClientIpAddress(XString& out) { m_tcp.get_ClientIpAddress(out); }
    void put_ClientIpAddress(XString& in) { m_tcp.put_ClientIpAddress(in); }
    // These also change the open connection's socket.
    void put_TcpNoDelay(bool on);
    void put_SoRcvBuf(int size);
    void put_SoSndBuf(int size);
    // Bytes per second, 0 for no limit.
    int get_BandwidthThrottleUp();
    void put_BandwidthThrottleUp(int bytesPerSec);
    int get_BandwidthThrottleDown();
    void put_BandwidthThrottleDown(int bytesPerSec);
    int get_IdleTimeoutMs();
    void put_IdleTimeoutMs(int ms);
    void get_ClientIdentifier(XString& out);
    void put_ClientIdentifier(XString& in);
    void get_ForceCipher(XString& out);
    void put_ForceCipher(XString& in);
    void get_HostKeyAlg(XString& out);
    void put_HostKeyAlg(XString& in);
    bool get_EnableCompression();
    void put_EnableCompression(bool on);
    bool get_KeepSessionLog();
    void put_KeepSessionLog(bool on);
    void get_SessionLog(XString& out);
    void get_HostKeyFingerprint(XString& out);
    void get_ServerIdentifier(XString& out);
    void get_UserAuthBanner(XString& out);
    void put_UserAuthBanner(XString& in);
    int get_AuthFailReason();
    bool get_PasswordChangeRequested();
    int get_InitializeFailCode();
    void get_InitializeFailReason(XString& out);
    int get_DisconnectCode();
    void get_DisconnectReason(XString& out);
    bool get_IsConnected();
    bool get_ForceV3();
    void put_ForceV3(bool on);
    int get_ProtocolVersion();
    int get_MaxPacketSize();
    void put_MaxPacketSize(int n);
    void get_FilenameCharset(XString& out);
    void put_FilenameCharset(XString& in);
    bool get_EnableCache();
    void put_EnableCache(bool on);
    bool get_IncludeDotDirs();
    void put_IncludeDotDirs(bool on);
    void get_ReadDirMustMatch(XString& out);
    void put_ReadDirMustMatch(XString& in);
    void get_ReadDirMustNotMatch(XString& out);
    void put_ReadDirMustNotMatch(XString& in);
    bool get_UtcMode();
    void put_UtcMode(bool on);
    int get_LastStatusCode();
    void get_LastStatusMessage(XString& out);
    // Downloads by name copy the remote access and modification times to
    // the local file, uploads the local modification time to the remote.
    bool get_PreserveDate() { return m_preserveDate; }
    void put_PreserveDate(bool on) { m_preserveDate = on; }
    // Bytes of file data per write; values outside 1..999999 are ignored.
    int get_UploadChunkSize() { return int(m_uploadChunkSize); }
    void put_UploadChunkSize(int n);
    // Bytes moved by the current or last transfer call.
    int64_t get_XferByteCount64() { return m_xferByteCount; }
    uint32_t get_XferByteCount() { return uint32_t(m_xferByteCount); }
    bool get_SyncCreateAllLocalDirs() { return m_syncCreateAllLocalDirs; }
    void put_SyncCreateAllLocalDirs(bool on) { m_syncCreateAllLocalDirs = on; }
    void get_SyncDirectives(XString& out) { out.setFromSbUtf8(m_syncDirectives); }
    void put_SyncDirectives(XString& in) { m_syncDirectives.setString(in.getUtf8()); }
    void get_SyncMustMatch(XString& out) { out.copyFromX(m_syncMatch.m_mustMatch); }
    void put_SyncMustMatch(XString& in) { m_syncMatch.m_mustMatch.copyFromX(in); }
    void get_SyncMustNotMatch(XString& out) { out.copyFromX(m_syncMatch.m_mustNotMatch); }
    void put_SyncMustNotMatch(XString& in) { m_syncMatch.m_mustNotMatch.copyFromX(in); }
    void get_SyncMustMatchDir(XString& out) { out.copyFromX(m_syncMatch.m_mustMatchDir); }
    void put_SyncMustMatchDir(XString& in) { m_syncMatch.m_mustMatchDir.copyFromX(in); }
    void get_SyncMustNotMatchDir(XString& out) { out.copyFromX(m_syncMatch.m_mustNotMatchDir); }
    void put_SyncMustNotMatchDir(XString& in) { m_syncMatch.m_mustNotMatchDir.copyFromX(in); }
    // The paths the last synchronisation moved, created or deleted, one a
    // line, relative to the remote base.
    void get_SyncedFiles(XString& out);
    void put_SyncedFiles(XString& in) { m_syncedFiles.setString(in.getUtf8()); }
    // The extension pairs of every VERSION reply received, in order.
    int get_NumExtensions();
    bool GetExtension(int index, XString& name, XString& data);

    // ---- session ----
    bool Connect(XString& hostname, int port, ProgressEvent* progress);
    bool ConnectThroughSsh(ClsSsh& ssh, XString& hostname, int port, ProgressEvent* progress);
    bool AuthenticatePw(XString& login, XString& password, ProgressEvent* progress);
    bool AuthenticateSecPw(ClsSecureString& login, ClsSecureString& password, ProgressEvent* progress);
    bool AuthenticatePk(XString& login, ClsSshKey& key, ProgressEvent* progress);
    // The password goes with the key where the server asks for both.
    bool AuthenticatePwPk(XString& login, XString& password, ClsSshKey& key, ProgressEvent* progress);
    bool AuthenticateSecPwPk(ClsSecureString& login, ClsSecureString& password, ClsSshKey& key,
                             ProgressEvent* progress);
    // xmlOut: the server's prompts as an infoRequest document, or
    // "<success>...</success>" / "<error>...</error>". True for a prompt
    // and for success; the session is logged in only after success.
    bool StartKeyboardAuth(XString& login, XString& xmlOut, ProgressEvent* progress);
    // response: one answer, or XML whose root holds response1..responseN.
    bool ContinueKeyboardAuth(XString& response, XString& xmlOut, ProgressEvent* progress);
    bool GetHostKeyFP(XString& hashAlg, bool includeKeyType, bool includeHashName, XString& out);
    bool InitializeSftp(ProgressEvent* progress);
    void Disconnect();
    bool CheckConnection();
    bool SendIgnore(ProgressEvent* progress);
    void ClearSessionLog();

    // ---- one remote file ----
    // The file type code, 0 when the server answers with a status, -1
    // without a session or connection.
    int FileExists(XString& path, bool followLinks, ProgressEvent* progress);
    int GetFilePermissions(XString& pathOrHandle, bool followLinks, bool isHandle, ProgressEvent* progress);
    bool GetFileCreateTime(XString& pathOrHandle, bool followLinks, bool isHandle, LumvekSysTime& out,
                           ProgressEvent* progress);
    ClsDateTime* GetFileCreateDt(XString& pathOrHandle, bool followLinks, bool isHandle, ProgressEvent* progress);
    bool GetFileCreateTimeStr(XString& pathOrHandle, bool followLinks, bool isHandle, XString& out,
                              ProgressEvent* progress);
    // The public record forms (ClsSFtpAttrs.cpp): the records hold local
    // time both ways, whatever UtcMode says, since no zone travels with
    // them; a failed getter leaves the unset value in the record.
    bool GetFileCreateTime(XString& pathOrHandle, bool followLinks, bool isHandle, SYSTEMTIME& out,
                           ProgressEvent* progress);
    bool GetFileLastModified(XString& pathOrHandle, bool followLinks, bool isHandle, SYSTEMTIME& out,
                             ProgressEvent* progress);
    bool GetFileLastAccess(XString& pathOrHandle, bool followLinks, bool isHandle, SYSTEMTIME& out,
                           ProgressEvent* progress);
    bool SetCreateTime(XString& pathOrHandle, bool isHandle, SYSTEMTIME& localTime, ProgressEvent* progress);
    bool SetLastModifiedTime(XString& pathOrHandle, bool isHandle, SYSTEMTIME& localTime, ProgressEvent* progress);
    bool SetLastAccessTime(XString& pathOrHandle, bool isHandle, SYSTEMTIME& localTime, ProgressEvent* progress);
    int64_t GetFileSize64(XString& pathOrHandle, bool followLinks, bool isHandle, ProgressEvent* progress);
    // -1 when the size is unknown or does not fit 31 bits.
    int GetFileSize32(XString& pathOrHandle, bool followLinks, bool isHandle, ProgressEvent* progress);
    // The decimal size, "-1" (and false) when unknown.
    bool GetFileSizeStr(XString& pathOrHandle, bool followLinks, bool isHandle, XString& out, ProgressEvent* progress);
    // Times are local unless UtcMode is set.
    bool GetFileLastModified(XString& pathOrHandle, bool followLinks, bool isHandle, LumvekSysTime& out,
                             ProgressEvent* progress);
    ClsDateTime* GetFileLastModifiedDt(XString& pathOrHandle, bool followLinks, bool isHandle, ProgressEvent* progress);
    bool GetFileLastModifiedStr(XString& pathOrHandle, bool followLinks, bool isHandle, XString& out,
                                ProgressEvent* progress);
    bool GetFileLastAccess(XString& pathOrHandle, bool followLinks, bool isHandle, LumvekSysTime& out,
                           ProgressEvent* progress);
    ClsDateTime* GetFileLastAccessDt(XString& pathOrHandle, bool followLinks, bool isHandle, ProgressEvent* progress);
    bool GetFileLastAccessStr(XString& pathOrHandle, bool followLinks, bool isHandle, XString& out,
                              ProgressEvent* progress);
    // Version 3 servers give the numeric ids as decimal text.
    bool GetFileOwner(XString& pathOrHandle, bool followLinks, bool isHandle, XString& out, ProgressEvent* progress);
    bool GetFileGroup(XString& pathOrHandle, bool followLinks, bool isHandle, XString& out, ProgressEvent* progress);
    bool SetCreateTime(XString& pathOrHandle, bool isHandle, LumvekSysTime& when, ProgressEvent* progress);
    bool SetCreateDt(XString& pathOrHandle, bool isHandle, ClsDateTime& when, ProgressEvent* progress);
    bool SetCreateTimeStr(XString& pathOrHandle, bool isHandle, XString& rfc822, ProgressEvent* progress);
    bool SetLastModifiedDt(XString& pathOrHandle, bool isHandle, ClsDateTime& when, ProgressEvent* progress);
    bool SetLastModifiedTimeStr(XString& pathOrHandle, bool isHandle, XString& rfc822, ProgressEvent* progress);
    // Version 3 sets the access and modification times together.
    bool SetLastAccessTime(XString& pathOrHandle, bool isHandle, LumvekSysTime& when, ProgressEvent* progress);
    bool SetLastAccessDt(XString& pathOrHandle, bool isHandle, ClsDateTime& when, ProgressEvent* progress);
    bool SetLastAccessTimeStr(XString& pathOrHandle, bool isHandle, XString& rfc822, ProgressEvent* progress);
    bool SetPermissions(XString& pathOrHandle, bool isHandle, unsigned permissions, ProgressEvent* progress);
    bool CopyFileAttr(XString& localFile, XString& remotePathOrHandle, bool isHandle, ProgressEvent* progress);
    bool SetOwnerAndGroup(XString& pathOrHandle, bool isHandle, XString& owner, XString& group,
                          ProgressEvent* progress);
    bool SetLastModifiedTime(XString& pathOrHandle, bool isHandle, LumvekSysTime& when, ProgressEvent* progress);
    // The handle as upper-case hex text, empty on failure.
    bool OpenFile(XString& path, XString& access, XString& disposition, XString& handleOut, ProgressEvent* progress);
    bool CloseHandle(XString& handle, ProgressEvent* progress);
    // True also for a handle that is not open.
    bool Eof(XString& handle);

    // ---- reads and writes on a handle (ClsSFtpHandleIo.cpp) ----
    // Reads without an offset (or with a negative one) continue at the
    // handle's read position; reads at an offset leave it alone.
    bool ReadFileBytes(XString& handle, unsigned count, DataBuffer& out, ProgressEvent* progress);
    bool ReadFileBytes32(XString& handle, unsigned offset, unsigned count, DataBuffer& out, ProgressEvent* progress);
    bool ReadFileBytes64(XString& handle, int64_t offset, unsigned count, DataBuffer& out, ProgressEvent* progress);
    bool ReadFileBytes64s(XString& handle, XString& offset, unsigned count, DataBuffer& out, ProgressEvent* progress);
    bool ReadFileBd(XString& handle, unsigned count, ClsBinData& bd, ProgressEvent* progress);
    bool ReadFileText(XString& handle, unsigned count, XString& charset, XString& out, ProgressEvent* progress);
    bool ReadFileText32(XString& handle, unsigned offset, unsigned count, XString& charset, XString& out,
                        ProgressEvent* progress);
    bool ReadFileText64(XString& handle, int64_t offset, unsigned count, XString& charset, XString& out,
                        ProgressEvent* progress);
    bool ReadFileText64s(XString& handle, XString& offset, unsigned count, XString& charset, XString& out,
                         ProgressEvent* progress);
    // Appends to AccumulateBuffer; the number of bytes appended, -1 on
    // failure.
    int AccumulateBytes(XString& handle, unsigned count, ProgressEvent* progress);
    void get_AccumulateBuffer(DataBuffer& out);
    void ClearAccumulateBuffer();
    // Writes without an offset (or with a negative one) go after the last
    // write on the handle, the first one at the file's end.
    bool WriteFileBytes(XString& handle, DataBuffer& data, ProgressEvent* progress);
    bool WriteFileBytes32(XString& handle, unsigned offset, DataBuffer& data, ProgressEvent* progress);
    bool WriteFileBytes64(XString& handle, int64_t offset, DataBuffer& data, ProgressEvent* progress);
    bool WriteFileBytes64s(XString& handle, XString& offset, DataBuffer& data, ProgressEvent* progress);
    bool WriteFileBd(XString& handle, ClsBinData& bd, ProgressEvent* progress);
    bool WriteFileText(XString& handle, XString& charset, XString& text, ProgressEvent* progress);
    bool WriteFileText32(XString& handle, unsigned offset, XString& charset, XString& text, ProgressEvent* progress);
    bool WriteFileText64(XString& handle, int64_t offset, XString& charset, XString& text, ProgressEvent* progress);
    bool WriteFileText64s(XString& handle, XString& offset, XString& charset, XString& text, ProgressEvent* progress);
    bool LastReadFailed(XString& handle);
    int LastReadNumBytes(XString& handle);
    void ClearCache();
    bool Add64(XString& a, XString& b, XString& out);

    // ---- transfers ----
    bool DownloadFileByName(XString& remotePath, XString& localPath, ProgressEvent* progress);
    // Appends what the local file lacks; a missing local file is created.
    bool ResumeDownloadFileByName(XString& remotePath, XString& localPath, ProgressEvent* progress);
    bool UploadFileByName(XString& remotePath, XString& localPath, ProgressEvent* progress);
    // Sends what the remote file lacks; it is created when missing.
    bool ResumeUploadFileByName(XString& remotePath, XString& localPath, ProgressEvent* progress);
    // The whole file behind an open handle to a local file, and a local
    // file through an open handle (ClsSFtpMemory.cpp); the handle stays
    // open.
    bool DownloadFile(XString& handle, XString& localPath, ProgressEvent* progress);
    bool UploadFile(XString& handle, XString& localPath, ProgressEvent* progress);
    // Appends the remote file to the builder's text or the object's bytes.
    bool DownloadSb(XString& remotePath, XString& charset, ClsStringBuilder& sb, ProgressEvent* progress);
    bool DownloadBd(XString& remotePath, ClsBinData& bd, ProgressEvent* progress);
    // Creates or truncates the remote file.
    bool UploadSb(ClsStringBuilder& sb, XString& remotePath, XString& charset, bool includeBom,
                  ProgressEvent* progress);
    bool UploadBd(ClsBinData& bd, XString& remotePath, ProgressEvent* progress);

    // ---- tree synchronisation (ClsSFtpSync.cpp) ----
    // Download modes 0 all, 1 missing, 2 missing or newer, 3 newer, 5
    // missing or size differs, 6 missing, newer or size differs; 99
    // deletes remote files that have no local counterpart.
    bool SyncTreeDownload(XString& remoteRoot, XString& localRoot, int mode, bool recurse, ProgressEvent* progress);
    // Upload modes 0 all, 1 missing, 2 missing or newer, 3 newer, 4
    // missing or size differs, 5 missing, newer or size differs; any
    // other value acts as 1.
    bool SyncTreeUpload(XString& localRoot, XString& remoteRoot, int mode, bool recurse, ProgressEvent* progress);

    // ---- names ----
    bool OpenDir(XString& path, XString& handleOut, ProgressEvent* progress);
    // A new listing the caller owns; null on failure.
    ClsSFtpDir* ReadDir(XString& handle, ProgressEvent* progress);
    bool RemoveFile(XString& path, ProgressEvent* progress);
    bool CreateDir(XString& path, ProgressEvent* progress);
    bool RenameFileOrDir(XString& oldPath, XString& newPath, ProgressEvent* progress);
    bool SymLink(XString& oldPath, XString& newPath, ProgressEvent* progress);
    bool HardLink(XString& oldPath, XString& newPath, ProgressEvent* progress);
    bool Fsync(XString& handle, ProgressEvent* progress);
    bool RemoveDir(XString& path, ProgressEvent* progress);
    bool ReadLink(XString& path, XString& out, ProgressEvent* progress);
    // composePath is sent only to version 5 and later servers.
    bool RealPath(XString& path, XString& composePath, XString& out, ProgressEvent* progress);

    // ---- for the other SFTP operations ----
    bool checkConnected(LogBase& log);
    bool checkChannel(LogBase& log);
    bool checkInitialized(LogBase& log);
    bool hasSftpExtension(const char* name);
    int getFilenameCodePage();
    bool sendFxpPacket(bool plainSend, unsigned char type, const DataBuffer& payload, uint32_t& requestId,
                       SocketParams& sp, LogBase& log);
    bool readPacket2(DataBuffer& packet, unsigned char& type, uint32_t& requestId, SocketParams& sp, LogBase& log);
    // Null, or a record whose owner ownedOut tells (true: the caller).
    SFtpFileAttr* fetchAttributes(bool quiet, XString& pathOrHandle, bool followLinks, bool isHandle, bool sizeOnly,
                                  bool& ownedOut, SocketParams& sp, LogBase& log);
    bool openRemoteSFtpFile(bool quiet, XString& path, const char* access, const char* disposition, XString& handleOut,
                            XString* localFile, uint32_t& statusCode, XString& pathUsed, SocketParams& sp,
                            LogBase& log);
    bool closeHandle(bool quiet, XString& handle, SocketParams& sp, LogBase& log);
    void sftp_disconnect(LogBase& log);
    // From an open handle into out: count bytes from offset, or to end of
    // file with readUntilEnd.
    bool sftpDownloadLoop(bool quiet, XString& handle, int64_t offset, int64_t count, bool readUntilEnd,
                          bool allowReadToEnd, _lvOutput& out, SocketParams& sp, LogBase& log, int64_t& written);
    bool downloadFileByName(bool quiet, XString& remotePath, XString& localPath, bool resume, SocketParams& sp,
                            LogBase& log);
    bool uploadFileByName(XString& remotePath, XString& localPath, bool quiet, bool resume, bool& localOpenFailed,
                          SocketParams& sp, LogBase& log);
    // remoteSize: 0 or more as given, -1 from 0, other negatives ask the
    // server (resume only).
    bool uploadFileSftp(bool quiet, XString& handle, XString& localPath, bool resume, int64_t remoteSize,
                        SocketParams& sp, LogBase& log);
    bool writeDataSource(bool quiet, XString& handle, int64_t offset, _lvDataSource& src, SocketParams& sp,
                         LogBase& log);
    bool setLastModifiedTime(XString& pathOrHandle, bool isHandle, LumvekSysTime& when, SocketParams& sp, LogBase& log);

private:
    ClsSFtp();

    // Session (ClsSFtp.cpp).
    void enterContext(const char* name);
    void leaveContext(bool ok);
    void releaseTransport(bool saveLog);
    bool connect2(ClsSsh* through, XString& hostname, int port, ProgressEvent* progress);
    bool connectInner(ClsSsh* through, XString& hostname, int port, SocketParams& sp, LogBase& log);
    bool connectInner2(ClsSsh* through, XString& hostname, int port, bool& retryRsa, bool& lostAfterIgnore,
                       SocketParams& sp, LogBase& log);
    bool authenticatePw(XString& login, XString& password, SocketParams& sp, LogBase& log);
    // Public key, with the password when one is given (ClsSFtpAuth.cpp).
    bool authenticatePk(XString& login, XString* password, ClsSshKey& key, SocketParams& sp, LogBase& log);
    void logConnectedHost(LogBase& log);
    // Connected and not yet logged in; AuthFailReason 1 or 6 otherwise.
    bool canAuthenticate(LogBase& log);
    // Both texts out of their secure strings, into strings wiped on release.
    static bool secureTexts(ClsSecureString& a, ClsSecureString& b, XString& aOut, XString& bOut, LogBase& log);
    // The banner; a connection lost in the attempt drops the transport.
    void afterAuthAttempt(bool ok, bool keepDisconnect, SocketParams& sp, LogBase& log);
    bool initializeSftp(SocketParams& sp, LogBase& log);
    bool haveOpenChannel();
    bool checkSession(LogBase& log) { return checkChannel(log) && checkInitialized(log); }

    // Packet layer (ClsSFtpPackets.cpp).
    bool readSftpPacket(DataBuffer& packet, bool& disconnected, bool& eof, bool& closed, SocketParams& sp,
                        LogBase& log);
    bool readPacket2a(DataBuffer& packet, unsigned char& type, bool& disconnected, bool& eof, bool& closed,
                      uint32_t& requestId, SocketParams& sp, LogBase& log);
    bool parsePacket(const DataBuffer& packet, unsigned char& type, uint32_t& requestId, LogBase& log);
    bool readStatusResponse(const char* requestName, bool quiet, SocketParams& sp, LogBase& log);
    bool readStatusResponse2(const char* requestName, uint32_t& code, StringBuffer& message, SocketParams& sp,
                             LogBase& log);
    void logStatusResponse2(const char* requestName, const DataBuffer& packet, LogBase& log);
    bool setLastStatusProps(const DataBuffer& packet);
    // Reads and drops the replies still due after a failed pipelined
    // transfer, so that none answers a later request; nothing when the
    // connection itself failed.
    void discardReplies(unsigned count, SocketParams& sp, LogBase& log);
    void handleReadFailure(bool disconnected, SocketParams& sp, LogBase& log);
    // True (logged, sp timed out) once a wait of this call has run out: a
    // server that stopped answering costs one idle timeout per call, not
    // one more for each request of the call's cleanup.
    static bool alreadyTimedOut(SocketParams& sp, LogBase& log);
    void toSessionLog(const char* prefix, const char* text);
    void initReadParams(class SshReadParams& rp) const;

    // Files (ClsSFtpFiles.cpp).
    bool packHandleOrFilename(XString& pathOrHandle, bool isHandle, DataBuffer& out, LogBase& log);
    bool addToAttrCache(SFtpFileAttr* attr);
    SFtpFileAttr* findAttrInCache(const char* path);
    bool openFileInner(bool quiet, XString& path, const char* access, const char* disposition, XString& handleOut,
                       XString* localFile, uint32_t& statusCode, StringBuffer& statusMessage, SocketParams& sp,
                       LogBase& log);
    bool packAttrs(XString* localFile, DataBuffer& out, LogBase& log);
    bool setStat(const char* requestName, XString& pathOrHandle, bool isHandle, const DataBuffer& attrs,
                 SocketParams& sp, LogBase& log);
    int64_t getFileSize(bool quiet, XString& pathOrHandle, bool followLinks, bool isHandle, SocketParams& sp,
                        LogBase& log);
    void clearAttrCache();
    // Logs a getter's target and fetches its attributes (not size-only).
    bool fetchForGetter(XString& pathOrHandle, bool followLinks, bool isHandle, FetchedAttr& f,
                        ProgressEvent* progress);

    // Attribute getters and setters (ClsSFtpAttrs.cpp).
    enum class FileTime { kCreate, kModify, kAccess };
    bool fileTimeCall(const char* method, FileTime which, XString& pathOrHandle, bool followLinks, bool isHandle,
                      LumvekSysTime& out, ProgressEvent* progress);
    ClsDateTime* fileTimeDt(FileTime which, XString& pathOrHandle, bool followLinks, bool isHandle,
                            ProgressEvent* progress);
    bool fileTimeStr(FileTime which, XString& pathOrHandle, bool followLinks, bool isHandle, XString& out,
                     ProgressEvent* progress);
    bool ownerOrGroup(const char* method, bool owner, XString& pathOrHandle, bool followLinks, bool isHandle,
                      XString& out, ProgressEvent* progress);
    // rfc822, when given, is parsed for the time instead.
    bool setFileTimeCall(const char* method, FileTime which, XString& pathOrHandle, bool isHandle, LumvekSysTime* when,
                         XString* rfc822, ProgressEvent* progress);
    bool setFileTime(FileTime which, XString& pathOrHandle, bool isHandle, LumvekSysTime& when, SocketParams& sp,
                     LogBase& log);

    // Reads and writes on a handle (ClsSFtpHandleIo.cpp).
    bool checkEmptyHandle(XString& handle, LogBase& log);
    // Text in a named charset; an unknown name or text the charset cannot
    // hold fails, logged.
    static bool textToBytes(XString& text, XString& charset, bool withBom, DataBuffer& out, LogBase& log);
    static bool bytesToText(const DataBuffer& bytes, XString& charset, XString& out, LogBase& log);
    bool readFileBytesToDb(XString& handle, int64_t offset, unsigned count, DataBuffer& out, SocketParams& sp,
                           LogBase& log);
    bool writeFileBytes(XString& handle, int64_t offset, const DataBuffer& data, SocketParams& sp, LogBase& log);
    bool readBytesCall(const char* method, bool emptyCheck, XString& handle, int64_t offset, unsigned count,
                       DataBuffer& out, bool emptyFirst, ProgressEvent* progress);
    bool readTextCall(const char* method, XString& handle, int64_t offset, unsigned count, XString& charset,
                      XString& out, ProgressEvent* progress);
    bool writeBytesCall(const char* method, XString& handle, int64_t offset, const DataBuffer& data,
                        ProgressEvent* progress);
    bool writeTextCall(const char* method, XString& handle, int64_t offset, XString& charset, XString& text,
                       ProgressEvent* progress);
    // Whole files in memory (ClsSFtpMemory.cpp).
    bool downloadToDb(XString& remotePath, DataBuffer& out, SocketParams& sp, LogBase& log);
    bool uploadFileFromDb(XString& remotePath, const DataBuffer& data, SocketParams& sp, LogBase& log);

    // Transfers (ClsSFtpDownload.cpp, ClsSFtpUpload.cpp).
    bool sendFxpRead(const DataBuffer& handle, int64_t offset, uint32_t length, uint32_t& requestId, SocketParams& sp,
                     LogBase& log);
    bool newDownloadLoop(bool quiet, XString& handle, int64_t offset, int64_t count, bool readUntilEnd,
                         bool allowReadToEnd, _lvOutput& out, SocketParams& sp, LogBase& log, int64_t& written);
    bool writeDownloaded(const unsigned char* data, uint32_t n, _lvOutput& out, SocketParams& sp, LogBase& log,
                         int64_t& written);
    // The remote access and modification times onto the local file.
    bool applyRemoteTimes(bool quiet, XString& localPath, const SFtpFileAttr& attr, LogBase& log);
    bool downloadByNameCall(const char* method, XString& remotePath, XString& localPath, bool resume,
                            ProgressEvent* progress);
    bool uploadByNameCall(const char* method, XString& remotePath, XString& localPath, bool resume,
                          ProgressEvent* progress);
    bool readWriteStatus(std::deque<uint32_t>& outstanding, SocketParams& sp, LogBase& log);

    // Tree synchronisation (ClsSFtpSync.cpp).
    struct SyncDownState;
    bool syncTreeCall(bool download, XString& remoteRoot, XString& localRoot, int mode, bool recurse,
                      ProgressEvent* progress);
    bool syncTreeDownload(XString& remoteRoot, XString& localRoot, int mode, bool recurse, SocketParams& sp,
                          LogBase& log);
    bool syncDirDownload(SyncDownState& st, XString& remoteDir, XString& localDir, SocketParams& sp, LogBase& log);
    bool syncOneFileOrDir(SyncDownState& st, ClsSFtpFile& entry, XString& remoteDir, XString& localDir,
                          SocketParams& sp, LogBase& log);
    bool syncTreeUpload(XString& localRoot, XString& remoteRoot, int mode, bool recurse, ProgressEvent* progress,
                        SFtpCallParams& cp, LogBase& log);
    // Sizes the progress monitor to the files the patterns admit.
    bool sizeTreeForProgress(XString& localBase, bool recurse, ProgressEvent* progress, SFtpCallParams& cp,
                             LogBase& log);
    bool syncUploadFile(XString& localPath, XString& remotePath, const StringBuffer& remoteBase, int mode,
                        bool ignoreOpenFailures, int& uploaded, SocketParams& sp, LogBase& log);
    void recordSynced(const StringBuffer& remoteBase, XString& remotePath, bool trailingSlash);
    void logSyncPatterns(LogBase& log);

    // Names (ClsSFtpNames.cpp).
    bool openDir(bool quiet, XString& path, XString& handleOut, SocketParams& sp, LogBase& log);
    ClsSFtpDir* readDir(bool quiet, XString& handle, SocketParams& sp, LogBase& log);
    bool removeFile2(bool quiet, XString& path, uint32_t& code, StringBuffer& message, SocketParams& sp, LogBase& log);
    bool removeFile1(XString& path, SocketParams& sp, LogBase& log);
    bool createDir(XString& path, bool quiet, SocketParams& sp, LogBase& log);
    // Sends a request answered by FXP_NAME; out is its first name, count
    // the number of names announced.
    bool nameRequest(const char* requestName, unsigned char type, const DataBuffer& body, XString& out, uint32_t& count,
                     SocketParams& sp, LogBase& log);
    bool twoPathRequest(const char* method, unsigned char type, const char* extension, XString& oldPath,
                        XString& newPath, const char* statusName, ProgressEvent* progress);

    SshTransport* m_transport = nullptr;  // one reference held
    unsigned m_channelNum = kNoChannel;
    uint32_t m_nextRequestId = 1;
    DataBuffer m_leftover;
    DataBuffer m_sendBuf;
    uint32_t m_serverMaxSendPacket = 0;
    unsigned m_idleTimeoutMs = 30000;
    uint32_t m_lastStatusCode = 0;
    StringBuffer m_lastStatusMessage;

    bool m_authenticated = false;
    bool m_initialised = false;
    uint32_t m_protocolVersion = 0;
    // The attributes the server says it supports; all of them when it
    // does not say.
    uint32_t m_supportedAttrs = 0xFFFFFFFFu;
    bool m_isCoZ = false;
    bool m_openWithoutAttrs = false;
    bool m_preferRsa = true;
    bool m_enableCompression = false;
    bool m_keepSessionLog = false;
    int m_bandwidthUp = 0;
    int m_bandwidthDown = 0;
    bool m_forceV3 = true;
    int m_maxPacketSize = 32768;
    bool m_enableCache = false;
    bool m_includeDotDirs = false;
    bool m_utcMode = false;
    ExtPtrArraySb m_extNames, m_extData;
    StringBuffer m_savedSessionLog;
    uint32_t m_initializeFailCode = 0;
    StringBuffer m_initializeFailReason;
    uint32_t m_disconnectCode = 0;
    StringBuffer m_disconnectReason;
    int m_authFailReason = 0;
    bool m_passwordChangeRequested = false;
    XString m_userAuthBanner;
    XString m_serverIdentifier;
    XString m_clientIdentifier;
    XString m_forceCipher;
    StringBuffer m_filenameCharset;
    XString m_readDirMustMatch, m_readDirMustNotMatch;
    SFtpFileAttr* m_attrCache[kAttrCacheSize] = {};
    int m_attrCacheCount = 0;
    int m_attrCacheLast = -1;
    std::map<std::string, SftpLastRead> m_handles;
    DataBuffer m_accumulateBuffer;
    // Set by each download loop: the server reported the end of the file.
    bool m_downloadMetEof = false;
    bool m_preserveDate = false;
    unsigned m_uploadChunkSize = 32000;
    unsigned m_sendAheadMax = 12;
    int64_t m_xferByteCount = 0;
    bool m_skipAttributes = false;
    bool m_syncCreateAllLocalDirs = true;
    StringBuffer m_syncDirectives;
    FileMatchingSpec m_syncMatch;
    StringBuffer m_syncedFiles;
};
