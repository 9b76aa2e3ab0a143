// The request of a program started by a web server under CGI: the method and
// query string from the environment, the body from standard input (form
// fields, uploaded files held in memory or streamed into UploadDir, or the
// raw bytes of any other body). Every byte here comes from the network, so
// every body, part header and part count is capped.
#pragma once

#include <atomic>
#include <cstdint>

#include "core/DataBuffer.h"
#include "core/ExtPtrArray.h"
#include "core/XString.h"
#include "core/lvHashMap.h"
#include "frame/ClsBase.h"
#include "rest/CgiInput.h"

class LumvekHandle;

// One file of a multipart body: held in data, or written to savedPath.
class UploadedFile : public LumvekObject {
public:
    XString fileName;
    XString fieldName;
    DataBuffer data;
    XString savedPath;

    bool isStreamed() { return !savedPath.isEmpty(); }
};

class ClsCgi : public ClsBase {
public:
    static constexpr int kClassNumber = 154;
    // The ceiling on any body when SizeLimitKB is 0 (1 GiB).
    static constexpr uint32_t kDefaultSizeLimitKB = 1024u * 1024u;
    // Parts of one multipart body, and bytes of one part header.
    static constexpr uint32_t kMaxParts = 10000;
    static constexpr uint32_t kMaxPartHeader = 16 * 1024;
    // Parameters kept from all reads together.
    static constexpr int kMaxParams = 100000;

    static ClsCgi* createNewCls();
    ~ClsCgi() override;

    // ---- Properties ----
    void get_UploadDir(XString& out);
    void put_UploadDir(XString& dir);
    bool get_StreamToUploadDir() const { return m_streamToUploadDir.load(); }
    void put_StreamToUploadDir(bool on) { m_streamToUploadDir = on; }
    int get_SizeLimitKB() const { return static_cast<int>(m_sizeLimitKB.load()); }
    void put_SizeLimitKB(int kb) { m_sizeLimitKB = static_cast<uint32_t>(kb); }
    int get_ReadChunkSize() const { return static_cast<int>(m_readChunkSize.load()); }
    void put_ReadChunkSize(int n) { m_readChunkSize = static_cast<uint32_t>(n); }
    int get_IdleTimeoutMs() const { return m_idleTimeoutMs.load(); }
    void put_IdleTimeoutMs(int ms) { m_idleTimeoutMs = ms; }
    int get_NumParams();
    int get_NumUploadFiles();
    bool get_AsyncInProgress() const { return m_inProgress.load(); }
    bool get_AsyncSuccess() const { return m_asyncSuccess.load(); }
    int get_AsyncPostSize() const { return static_cast<int>(m_postSize.load()); }
    int get_AsyncBytesRead() const { return m_bytesRead.load(); }

    // ---- Methods ----
    // Reads the request from the environment and standard input, once.
    bool ReadRequest();
    // Parses a multipart body saved to a file, as if it had been read.
    bool TestConsumeAspUpload(XString& path);
    bool IsGet() const { return m_method.load() == kGet; }
    bool IsPost() const { return m_method.load() == kPost; }
    bool IsHead() const { return m_method.load() == kHead; }
    bool IsUpload() { return get_NumUploadFiles() != 0; }
    bool GetParam(XString& name, XString& out);
    bool GetParamName(int index, XString& out);
    bool GetParamValue(int index, XString& out);
    bool GetRawPostData(DataBuffer& out);
    bool GetUploadFilename(int index, XString& out);
    bool GetUploadName(int index, XString& out);
    bool SetUploadFilename(int index, XString& name);
    int GetUploadSize(int index);
    bool GetUploadData(int index, DataBuffer& out);
    bool SaveNthToUploadDir(int index);
    bool GetEnv(XString& name, XString& out);
    void AbortAsync();
    void SleepMs(int ms);
    // The read on a thread of its own, which holds a reference to the
    // component until it ends.
    bool AsyncReadRequest();
    // The same for the request that env describes; input must outlive the
    // thread.
    bool startReadingThread(const CgiEnvironment& env, CgiInput& input, LogBase& log);

    // ---- The reader behind them, for tests and fuzzing ----
    // Reads the request described by env, taking the body from input.
    bool consumeRequest(const CgiEnvironment& env, CgiInput& input, LogBase& log);
    // Stores each item of a query string or url-encoded body.
    bool processQueryString(const char* text, unsigned n, LogBase& log);
    // The multipart boundary ("--" and the value) of a Content-Type.
    static bool getBoundary(const StringBuffer& contentType, StringBuffer& boundary, LogBase& log);
    // The body limit in force, in KiB.
    uint32_t sizeLimitKB() const;

private:
    friend class CgiMultipartReader;
    enum Method : uint32_t { kGet = 0, kPost = 1, kHead = 2, kUnknown = 3 };

    ClsCgi();
    // A body that is not multipart, kept as raw post data; on a thread it
    // reads in ReadChunkSize pieces, counts them and heeds the abort request.
    bool readPost(const CgiEnvironment& env, uint32_t length, CgiInput& input, bool onThread, LogBase& log);
    bool readQuery(const CgiEnvironment& env, LogBase& log);
    bool readMultipart(const CgiEnvironment& env, uint32_t length, CgiInput& input, LogBase& log);
    // The method of env; false (logged) when it is neither GET, HEAD nor POST.
    bool takeMethod(const CgiEnvironment& env, bool assumePost, LogBase& log);
    bool refuseSize(uint32_t length, CgiInput& input, LogBase& log);
    // False (logged) past the cap on parameters.
    bool addParam(const StringBuffer& name, const StringBuffer& value, bool hasValue, LogBase& log);
    void addUpload(UploadedFile* upload);
    // The entry at index of the names or values list, under the method's log.
    // A text of the upload at index; false when it is empty.
    bool uploadText(const char* method, int index, XString UploadedFile::*field, XString& out);
    bool paramEntry(const char* method, const ExtPtrArraySb& list, int index, const char* logName, XString& out);
    // A path under UploadDir for name that names no existing file, created
    // empty and open; null (logged) when there is none.
    LumvekHandle* createUploadFile(const StringBuffer& name, StringBuffer& path, LogBase& log);
    void uploadDirUtf8(StringBuffer& out);
    static void* uploadThreadProc(void* arg);
    static void* postThreadProc(void* arg);

    std::atomic<uint32_t> m_method;
    ExtPtrArraySb m_paramNames;
    ExtPtrArraySb m_paramValues;
    std::atomic<uint32_t> m_readChunkSize;
    std::atomic<int> m_idleTimeoutMs;
    std::atomic<uint32_t> m_sizeLimitKB;
    std::atomic<uint32_t> m_postSize;
    std::atomic<int32_t> m_bytesRead;
    std::atomic<bool> m_inProgress;
    std::atomic<bool> m_asyncSuccess;
    std::atomic<bool> m_abortRequest;
    _lvHashMap m_paramMap;
    ExtPtrArray m_uploads;
    DataBuffer m_rawPostData;
    XString m_uploadDir;
    std::atomic<bool> m_streamToUploadDir;
};
