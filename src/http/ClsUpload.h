// The upload component: form fields and files sent as one multipart/form-data
// POST over a connection of its own (direct, through an HTTP proxy, with
// TLS), written block by block and counted; or the same request written into
// memory. A background upload runs on a detached thread that holds its own
// reference on the component, while the application polls the atomic
// progress fields.
#pragma once

#include <atomic>
#include <cstdint>
#include <utility>
#include <vector>

#include "core/DataBuffer.h"
#include "core/StringBuffer.h"
#include "core/XString.h"
#include "core/ExtPtrArray.h"
#include "core/LumvekCritSec.h"
#include "platform/ProgressMonitor.h"
#include "platform/lvLogger.h"
#include "tls/_clsTls.h"

class LogBase;
class ProgressEvent;
class Socket2;
class UploadReply;
class SocketParams;
class _lvOutput;

class ClsUpload : public _clsTls {
public:
    static constexpr int kClassNumber = 31;
    // Each read from a file and each data write: large enough that a big
    // file costs few system calls (2 KiB blocks made 4 GiB take minutes
    // where each call is a round trip to another process).
    static constexpr unsigned kBlockSize = 65536;
    // The longest wait for an interim "100 Continue" before the body goes
    // anyway: servers that ignore Expect never send one.
    static constexpr unsigned kContinueWaitMs = 1000;

    // Null when memory runs out.
    static ClsUpload* createNewCls();
    ~ClsUpload() override;

    // ---- Settings ----
    void get_Hostname(XString& out);
    // Lower-cased, without the first "http://" and "https://", cut at '/'.
    void put_Hostname(XString& host);
    int get_Port() const { return m_port.load(); }
    void put_Port(int port) { m_port.store(port); }
    bool get_Ssl() const { return m_ssl.load(); }
    void put_Ssl(bool on) { m_ssl.store(on); }
    void get_Path(XString& out);
    void put_Path(XString& path);
    void get_Login(XString& out);
    void put_Login(XString& login);
    void get_Password(XString& out);
    void put_Password(XString& password);
    void get_ProxyDomain(XString& out);
    void put_ProxyDomain(XString& host);
    int get_ProxyPort() const { return m_proxyPort.load(); }
    void put_ProxyPort(int port) { m_proxyPort.store(port); }
    void get_ProxyLogin(XString& out);
    void put_ProxyLogin(XString& login);
    void get_ProxyPassword(XString& out);
    void put_ProxyPassword(XString& password);
    bool get_Expect100Continue() const { return m_expectContinue.load(); }
    void put_Expect100Continue(bool on) { m_expectContinue.store(on); }
    int get_IdleTimeoutMs() const { return static_cast<int>(m_idleTimeoutMs.load()); }
    void put_IdleTimeoutMs(int ms) { m_idleTimeoutMs.store(ms < 0 ? 0u : static_cast<uint32_t>(ms)); }
    // Kept for the interface only: files always go in blocks of kBlockSize.
    int get_ChunkSize() const { return static_cast<int>(m_chunkSize.load()); }
    // 0 or less stores 65535; otherwise clamped to 300..3000000.
    void put_ChunkSize(int size);
    // Also applied at once to an open connection.
    void put_BandwidthThrottleUp(int bytesPerSecond) override;

    // ---- Progress, read without the lock while an upload runs ----
    void get_CurrentFilename(XString& out);
    // The 32-bit forms of the 64-bit counters (saturated).
    uint32_t get_NumBytesSent() const;
    uint32_t get_TotalUploadSize() const;
    uint64_t numBytesSent64() const { return m_numBytesSent.load(); }
    uint64_t totalUploadSize64() const { return m_totalUploadSize.load(); }
    int get_PercentUploaded() const;
    bool get_UploadInProgress() const { return m_inProgress.load(); }
    bool get_UploadSuccess() const { return m_success.load(); }

    // ---- The last response ----
    int get_ResponseStatus() const { return m_responseStatus.load(); }
    void get_ResponseHeader(XString& out);
    void get_ResponseBody(DataBuffer& out);
    void get_ResponseBodyStr(XString& out);

    // ---- Request content ----
    void AddParam(XString& name, XString& value);
    // The second argument is a local path, or "path<name sent>".
    void AddFileReference(XString& name, XString& fileSpec);
    // Content-Length and Authorization are ignored, User-Agent is never
    // sent; an equal name (case-sensitive) is replaced.
    void AddCustomHeader(XString& name, XString& value);
    void ClearParams();
    void ClearFileReferences();

    // ---- Uploads ----
    bool BlockingUpload(ProgressEvent* progress);
    bool BeginUpload();
    bool UploadToMemory(DataBuffer& out);
    void AbortUpload();
    void SleepMs(int ms);

private:
    struct FilePart {
        StringBuffer field;
        StringBuffer localPath;  // UTF-8
        StringBuffer nameSent;   // UTF-8
    };
    struct Request;

    ClsUpload();
    static void* UploadThreadProc(void* arg);
    void asyncUploadToServer();
    bool connectToServer(SocketParams& sp, LogBase& log);
    void dropConnection();
    // The whole connection upload with the counters and flags around it;
    // connects first unless BeginUpload already did.
    bool uploadToServer(bool connected, ProgressMonitor* pm, LogBase& log);
    bool uploadOnConnection(_lvOutput& out, Socket2* conn, SocketParams& sp, LogBase& log);
    bool buildRequest(Request& req, bool proxiedPlain, LogBase& log);
    void buildHeaderBlock(const Request& req, bool proxiedPlain, StringBuffer& out);
    bool sendFile(_lvOutput& out, const FilePart& file, const StringBuffer& partHeader, uint64_t size, SocketParams& sp,
                  LogBase& log);
    bool awaitContinue(UploadReply& reply, SocketParams& sp, LogBase& log);
    bool readResponse(UploadReply& reply, LogBase& log);
    bool countedWrite(_lvOutput& out, const char* data, unsigned n, SocketParams& sp, const char* failMessage,
                      LogBase& log);
    void setCurrentFilename(const char* name);

    XString m_hostname;
    std::atomic<uint32_t> m_chunkSize{65535};
    std::atomic<bool> m_expectContinue{true};
    std::vector<std::pair<StringBuffer, StringBuffer>> m_params;
    std::vector<FilePart> m_files;
    std::vector<std::pair<StringBuffer, StringBuffer>> m_customHeaders;
    StringBuffer m_userAgent;  // kept apart and never sent
    ExtPtrArraySb m_unreadableFiles;
    ProgressMonitor m_bgMonitor;
    _lvLogger m_bgLog;
    Socket2* m_connection = nullptr;
    LumvekCritSec m_filenameLock;
    StringBuffer m_currentFilename;
    std::atomic<uint32_t> m_idleTimeoutMs{30000};
    std::atomic<bool> m_inProgress{false};
    std::atomic<bool> m_success{false};
    std::atomic<uint64_t> m_totalUploadSize{0};
    std::atomic<uint64_t> m_numBytesSent{0};
    std::atomic<int> m_port{80};
    std::atomic<bool> m_ssl{false};
    XString m_login;
    XString m_password;
    XString m_proxyLogin;
    XString m_proxyPassword;
    XString m_proxyDomain;
    std::atomic<int> m_proxyPort{80};
    XString m_path;
    StringBuffer m_responseCharset;
    DataBuffer m_responseBody;
    StringBuffer m_responseHeader;
    std::atomic<int> m_responseStatus{0};
};
