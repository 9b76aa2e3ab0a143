// The SCP component: files, memory data and directory trees moved by
// running the server's scp program (its -t sink and -f source modes) on
// session channels of an SSH component that the application connected and
// lends it. Each transfer is one channel and one remote process.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "core/DataBuffer.h"
#include "core/StringBuffer.h"
#include "core/XString.h"
#include "frame/ClsBase.h"
#include "sftp/ScpFileInfo.h"

class ClsBinData;
class ClsSsh;
class ExtPtrArraySb;
class ProgressEvent;
class SocketParams;
class _lvDataSource;
class _lvFileDataSource;
class _lvOutput;

class ClsScp : public ClsBase {
public:
    static constexpr int kClassNumber = 39;

    // Null when memory runs out.
    static ClsScp* createNewCls();
    ~ClsScp() override;

    // ---- Properties ----
    void get_SendEnv(XString& out);
    void put_SendEnv(XString& in);
    void get_SyncedFiles(XString& out);
    void put_SyncedFiles(XString& in);
    void get_SyncMustMatch(XString& out);
    void put_SyncMustMatch(XString& in);
    void get_SyncMustMatchDir(XString& out);
    void put_SyncMustMatchDir(XString& in);
    void get_SyncMustNotMatch(XString& out);
    void put_SyncMustNotMatch(XString& in);
    void get_SyncMustNotMatchDir(XString& out);
    void put_SyncMustNotMatchDir(XString& in);
    void get_UnixPermOverride(XString& out);
    void put_UnixPermOverride(XString& in);

    // ---- Methods ----
    bool UseSsh(ClsSsh& ssh);
    bool UploadFile(XString& localPath, XString& remotePath, ProgressEvent* progress);
    bool DownloadFile(XString& remotePath, XString& localPath, ProgressEvent* progress);
    bool UploadBinary(XString& remotePath, DataBuffer& bytes, ProgressEvent* progress);
    bool UploadBd(XString& remotePath, ClsBinData& bd, ProgressEvent* progress);
    bool UploadString(XString& remotePath, XString& text, XString& charset, ProgressEvent* progress);
    bool UploadBinaryEncoded(XString& remotePath, XString& encoded, XString& encoding, ProgressEvent* progress);
    bool DownloadBinary(XString& remotePath, ProgressEvent* progress, DataBuffer& out);
    bool DownloadBd(XString& remotePath, ClsBinData& bd, ProgressEvent* progress);
    bool DownloadString(XString& remotePath, XString& charset, ProgressEvent* progress, XString& out);
    bool DownloadBinaryEncoded(XString& remotePath, XString& encoding, ProgressEvent* progress, XString& out);
    bool SyncTreeUpload(XString& localRoot, XString& remoteRoot, int mode, bool recurse, ProgressEvent* progress);
    bool SyncTreeDownload(XString& remoteRoot, XString& localRoot, int mode, bool recurse, ProgressEvent* progress);

private:
    ClsScp();
    // Remote files of an upload's listing pass, by relative path.
    using RemoteFileMap = std::map<std::string, ScpFileInfo>;

    // ---- The exchange (ClsScpExchange.cpp) ----
    // Opens a session channel, sends the environment and runs
    // command + the quoted path; -1 on failure.
    int startExchange(const char* command, const char* remotePath, SocketParams& sp, LogBase& log);
    bool setEnvironmentVars(int channel, SocketParams& sp, LogBase& log);
    bool readScpResponse(int channel, StringBuffer& line, SocketParams& sp, LogBase& log);
    bool waitForGo(int channel, SocketParams& sp, LogBase& log);
    bool sendScpData(int channel, DataBuffer& bytes, SocketParams& sp, LogBase& log);
    bool sendScpText(int channel, const char* text, SocketParams& sp, LogBase& log);
    bool sendScpByte(int channel, unsigned char b, SocketParams& sp, LogBase& log);
    bool sendFileTimes(int channel, ScpFileInfo& info, SocketParams& sp, LogBase& log);
    bool sendFileInfo(int channel, ScpFileInfo& info, SocketParams& sp, LogBase& log);
    bool sendDirInfo(int channel, uint32_t permissions, const char* name, SocketParams& sp, LogBase& log);
    bool sendFile(int channel, _lvDataSource& source, ScpFileInfo& info, SocketParams& sp, LogBase& log);
    bool receiveFileInfo(int channel, ScpFileInfo& info, SocketParams& sp, LogBase& log);
    bool receiveFileData(int channel, _lvOutput& out, ScpFileInfo& info, SocketParams& sp, LogBase& log);
    // The C line of one file, answered; then its data into out.
    bool receiveFileHeader(int channel, ScpFileInfo& info, SocketParams& sp, LogBase& log);
    bool receiveFileBody(int channel, _lvOutput& out, bool reportProgress, ScpFileInfo& info, SocketParams& sp,
                         LogBase& log);
    // Answers 1 "skip": the source passes over the entry just offered.
    bool refuseEntry(int channel, SocketParams& sp, LogBase& log);
    bool abortRemainder(int channel, SocketParams& sp, LogBase& log);
    bool openLocalFile(XString& localPath, const char* remoteName, _lvFileDataSource& source, ScpFileInfo& info,
                       LogBase& log);
    // A received file is deleted again when its bytes do not all arrive.
    bool streamScpDataToFile(int channel, const char* localPath, ScpFileInfo& info, SocketParams& sp, LogBase& log);
    // Waits for the server's CLOSE (after sending ours when sendClose).
    bool endSingleTransfer(int channel, bool sendClose, SocketParams& sp, LogBase& log);
    void endTreeTransfer(int channel, SocketParams& sp, LogBase& log);
    void logStderr(int channel, const char* tag, LogBase& log);

    // ---- Single transfers (ClsScp.cpp) ----
    // One "scp -t" exchange sending the source as the file info describes.
    bool runUpload(const StringBuffer& target, _lvDataSource& source, ScpFileInfo& info, ProgressEvent* progress,
                   LogBase& log);
    bool uploadData(XString& remotePath, DataBuffer& bytes, ProgressEvent* progress, LogBase& log);
    bool downloadData(XString& remotePath, DataBuffer& out, ProgressEvent* progress, LogBase& log);
    // The "scp -t" target and the C line's name of an upload; false for a
    // path with a line break.
    bool splitUploadPath(XString& remotePath, StringBuffer& target, StringBuffer& name, LogBase& log);
    bool checkSsh(LogBase& log);

    // ---- Trees (ClsScpSync.cpp) ----
    // Empties SyncedFiles and logs the roots; false without an SSH component.
    bool startTree(const char* fromName, XString& from, const char* toName, XString& to, int mode);
    bool doRemoteTraverse(bool costPass, XString& remoteRoot, XString& localRoot, int mode, bool recurse,
                          RemoteFileMap* remoteFiles, SocketParams& sp, LogBase& log);
    bool consumeRecursiveResponse(bool costPass, int channel, int mode, bool recurse, XString& localRoot,
                                  int64_t& totalBytes, unsigned& totalDirs, RemoteFileMap* remoteFiles,
                                  SocketParams& sp, LogBase& log);
    bool recursiveUpload(XString& localRoot, XString& remoteRoot, int mode, bool recurse, RemoteFileMap* remoteFiles,
                         SocketParams& sp, LogBase& log);
    bool doLocalTraverse(bool costPass, int channel, XString& localRoot, int mode, bool recurse,
                         RemoteFileMap* remoteFiles, SocketParams& sp, LogBase& log);
    bool needToDownload(int mode, XString& localRoot, ScpFileInfo& info, XString& localPath, LogBase& log);
    bool needToUpload(int mode, XString& localPath, const StringBuffer& relativePath, RemoteFileMap* remoteFiles,
                      LogBase& log);
    bool skipFromMustMatch(const StringBuffer& name, ExtPtrArraySb& mustMatch, ExtPtrArraySb& mustNotMatch,
                           LogBase& log);
    void addSyncedFile(const StringBuffer& relativePath);

    XString m_sendEnv;
    XString m_syncMustMatch;
    XString m_syncMustNotMatch;
    XString m_syncMustMatchDir;
    XString m_syncMustNotMatchDir;
    StringBuffer m_syncedFiles;
    StringBuffer m_unixPermOverride;
    bool m_permOverrideOn = false;
    uint32_t m_permOverride = 0644;
    ClsSsh* m_ssh = nullptr;  // one reference
};
