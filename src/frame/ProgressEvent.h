// The sink through which long operations report progress and ask whether to
// go on. Every event does nothing here; a sink overrides what it wants.
//
// Text is UTF-8. An out flag arrives false; a sink only ever sets it true,
// meaning abort the operation, or skip the item where the event says so.
#pragma once

#include <atomic>
#include <cstdint>

#include "core/LumvekObject.h"

class ClsTask;
class _lvWeakPtr;

class ProgressEvent : public NonRefCountedObj {
public:
    static constexpr uint32_t kValidWord = 0x77109ACD;

    ProgressEvent() : m_pevMagic(kValidWord), m_isAsync(false), m_abortRequested(false) {}
    ~ProgressEvent() override;
    ProgressEvent(const ProgressEvent&) = delete;
    ProgressEvent& operator=(const ProgressEvent&) = delete;

    bool isValidProgressEvent() const { return m_pevMagic == kValidWord; }
    bool isAsyncProgressEvent() const { return m_isAsync; }

    virtual void pevPercentDone(int pctDone, bool& abort);
    virtual void pevAbortCheck(bool& abort);
    virtual void pevProgressInfo(const char* name, const char* value);
    virtual void pevTaskCompleted(ClsTask* task);
    virtual void pevTextData(const char* text);
    virtual void pevBinaryData(const void* data, uint32_t length);
    virtual void pevSendRate(int64_t byteCount, uint32_t bytesPerSec);
    virtual void pevReceiveRate(int64_t byteCount, uint32_t bytesPerSec);
    virtual void pevFtpBeginDownload(const char* path, bool& skip);
    virtual void pevFtpEndDownload(const char* path, int64_t numBytes);
    virtual void pevFtpVerifyDownloadDir(const char* path, bool& skip);
    virtual void pevFtpBeginUpload(const char* path, bool& skip);
    virtual void pevFtpEndUpload(const char* path, int64_t numBytes);
    virtual void pevFtpVerifyUploadDir(const char* path, bool& skip);
    virtual void pevFtpVerifyDeleteDir(const char* path, bool& skip);
    virtual void pevFtpVerifyDeleteFile(const char* path, bool& skip);
    virtual void pevHttpChunked();
    virtual void pevHttpBeginReceive();
    virtual void pevHttpEndReceive(bool success);
    virtual void pevHttpBeginSend();
    virtual void pevHttpEndSend(bool success);
    // abort: the redirect is not followed and the request fails.
    virtual void pevHttpRedirect(const char* originalUrl, const char* redirectUrl, bool& abort);
    virtual void pevTarNextFile(const char* path, int64_t fileSize, bool isDirectory, bool& skip);
    virtual void pevEmailReceived(const char* subject, const char* fromAddr, const char* fromName,
                                  const char* returnPath, const char* date, const char* uidl,
                                  int sizeInBytes);
    virtual void pevZipToBeAdded(const char* path, int64_t fileSize, bool& skip);
    virtual void pevZipDirToBeAdded(const char* path, bool& skip);
    virtual void pevZipFileAdded(const char* path, int64_t fileSize, bool& abort);
    virtual void pevToBeZipped(const char* name, int64_t fileSize, bool& skip);
    virtual void pevFileZipped(const char* name, int64_t fileSize, int64_t compressedSize,
                               bool& abort);
    virtual void pevToBeUnzipped(const char* name, int64_t compressedSize, int64_t fileSize,
                                 bool isDirectory, bool& skip);
    virtual void pevSkippedForUnzip(const char* name, int64_t compressedSize, int64_t fileSize,
                                    bool isDirectory);
    virtual void pevFileUnzipped(const char* name, int64_t compressedSize, int64_t fileSize,
                                 bool isDirectory, bool& abort);
    virtual void pevZipAddFilesBegin();
    virtual void pevZipAddFilesEnd();
    virtual void pevWriteZipBegin();
    virtual void pevWriteZipEnd();
    virtual void pevUnzipBegin();
    virtual void pevUnzipEnd();

    // Fire pevProgressInfo with the number in decimal.
    void _progressInfoUInt32(const char* name, uint32_t value);
    void _progressInfoInt64(const char* name, int64_t value);

private:
    uint32_t m_pevMagic;

protected:
    bool m_isAsync;

public:
    // A sticky request to stop the running operation, polled by its progress
    // monitor; set from another thread (task cancellation).
    std::atomic<bool> m_abortRequested;
};

// Forwards every event to the sink a weak pointer targets, while it lives.
class ProgressEventPtr : public ProgressEvent {
public:
    // Takes a reference on target (which may be null).
    explicit ProgressEventPtr(_lvWeakPtr* target);
    ~ProgressEventPtr() override;

    // Null when memory runs out.
    static ProgressEventPtr* createNewObject(_lvWeakPtr* target);

    void pevPercentDone(int pctDone, bool& abort) override;
    void pevAbortCheck(bool& abort) override;
    void pevProgressInfo(const char* name, const char* value) override;
    void pevTaskCompleted(ClsTask* task) override;
    void pevTextData(const char* text) override;
    void pevBinaryData(const void* data, uint32_t length) override;
    void pevSendRate(int64_t byteCount, uint32_t bytesPerSec) override;
    void pevReceiveRate(int64_t byteCount, uint32_t bytesPerSec) override;
    void pevFtpBeginDownload(const char* path, bool& skip) override;
    void pevFtpEndDownload(const char* path, int64_t numBytes) override;
    void pevFtpVerifyDownloadDir(const char* path, bool& skip) override;
    void pevFtpBeginUpload(const char* path, bool& skip) override;
    void pevFtpEndUpload(const char* path, int64_t numBytes) override;
    void pevFtpVerifyUploadDir(const char* path, bool& skip) override;
    void pevFtpVerifyDeleteDir(const char* path, bool& skip) override;
    void pevFtpVerifyDeleteFile(const char* path, bool& skip) override;
    void pevHttpChunked() override;
    void pevHttpBeginReceive() override;
    void pevHttpEndReceive(bool success) override;
    void pevHttpBeginSend() override;
    void pevHttpEndSend(bool success) override;
    void pevHttpRedirect(const char* originalUrl, const char* redirectUrl, bool& abort) override;
    void pevTarNextFile(const char* path, int64_t fileSize, bool isDirectory,
                        bool& skip) override;
    void pevEmailReceived(const char* subject, const char* fromAddr, const char* fromName,
                          const char* returnPath, const char* date, const char* uidl,
                          int sizeInBytes) override;
    void pevZipToBeAdded(const char* path, int64_t fileSize, bool& skip) override;
    void pevZipDirToBeAdded(const char* path, bool& skip) override;
    void pevZipFileAdded(const char* path, int64_t fileSize, bool& abort) override;
    void pevToBeZipped(const char* name, int64_t fileSize, bool& skip) override;
    void pevFileZipped(const char* name, int64_t fileSize, int64_t compressedSize,
                       bool& abort) override;
    void pevToBeUnzipped(const char* name, int64_t compressedSize, int64_t fileSize,
                         bool isDirectory, bool& skip) override;
    void pevSkippedForUnzip(const char* name, int64_t compressedSize, int64_t fileSize,
                            bool isDirectory) override;
    void pevFileUnzipped(const char* name, int64_t compressedSize, int64_t fileSize,
                         bool isDirectory, bool& abort) override;
    void pevZipAddFilesBegin() override;
    void pevZipAddFilesEnd() override;
    void pevWriteZipBegin() override;
    void pevWriteZipEnd() override;
    void pevUnzipBegin() override;
    void pevUnzipEnd() override;

private:
    template <class... Params, class... Args>
    void forward(void (ProgressEvent::*event)(Params...), Args&&... args);

    _lvWeakPtr* m_target;
    uint32_t m_ptrMagic;
};
