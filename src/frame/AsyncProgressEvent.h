// The event sink of an operation that runs as an asynchronous task: it keeps
// the task's last percent done, an optional log of the operation's progress
// facts and the cancel request, and forwards every event to the
// application-side sink it was given. A progress monitor made without a sink
// embeds one of its own.
#pragma once

#include <atomic>
#include <cstdint>

#include "core/ExtPtrArray.h"
#include "core/LumvekCritSec.h"
#include "frame/ProgressEvent.h"

class XString;

class AsyncProgressEvent : public ProgressEvent, public LumvekCritSec {
public:
    AsyncProgressEvent();
    ~AsyncProgressEvent() override;

    // Takes ownership of sink (which may be null); a different sink held
    // before is deleted. Always true.
    bool setAppProgressEvent(ProgressEvent* sink);

    // The recorded name/value facts, oldest first, under the object's lock.
    int getNumPiEvents();
    bool getPiEventName(int i, XString& out);
    bool getPiEventValue(int i, XString& out);
    bool removePiEvent(int i);
    void clearPiEvents();

    void setKeepProgressLog(bool keep) { m_keepProgressLog = keep; }
    bool getKeepProgressLog() const { return m_keepProgressLog; }
    int getLastPercentDone() const { return m_lastPercentDone.load(); }

    // Answer the cancel request, or true when the application side asks to
    // abort.
    void pevPercentDone(int pctDone, bool& abort) override;
    void pevAbortCheck(bool& abort) override;
    // Records the fact when the log is kept, then forwards it.
    void pevProgressInfo(const char* name, const char* value) override;
    // Forwarded only for a live component.
    void pevTaskCompleted(ClsTask* task) override;
    // The rest forward their arguments as given.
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
    void pevTarNextFile(const char* path, int64_t fileSize, bool isDirectory, bool& skip) override;
    void pevEmailReceived(const char* subject, const char* fromAddr, const char* fromName, const char* returnPath, const char* date, const char* uidl, int sizeInBytes) override;
    void pevZipToBeAdded(const char* path, int64_t fileSize, bool& skip) override;
    void pevZipDirToBeAdded(const char* path, bool& skip) override;
    void pevZipFileAdded(const char* path, int64_t fileSize, bool& abort) override;
    void pevToBeZipped(const char* name, int64_t fileSize, bool& skip) override;
    void pevFileZipped(const char* name, int64_t fileSize, int64_t compressedSize, bool& abort) override;
    void pevToBeUnzipped(const char* name, int64_t compressedSize, int64_t fileSize, bool isDirectory, bool& skip) override;
    void pevSkippedForUnzip(const char* name, int64_t compressedSize, int64_t fileSize, bool isDirectory) override;
    void pevFileUnzipped(const char* name, int64_t compressedSize, int64_t fileSize, bool isDirectory, bool& abort) override;
    void pevZipAddFilesBegin() override;
    void pevZipAddFilesEnd() override;
    void pevWriteZipBegin() override;
    void pevWriteZipEnd() override;
    void pevUnzipBegin() override;
    void pevUnzipEnd() override;

private:
    template <class... Params, class... Args>
    void forward(void (ProgressEvent::*event)(Params...), Args&&... args);
    // The application's answer to an abort-style event, or false.
    bool askApplication(void (ProgressEvent::*event)(bool&));
    bool getPiEventPart(int i, bool name, XString& out);

    ExtPtrArray m_progressInfoLog;
    ProgressEvent* m_appSink;
    std::atomic<bool> m_keepProgressLog;
    std::atomic<int> m_lastPercentDone;
};
