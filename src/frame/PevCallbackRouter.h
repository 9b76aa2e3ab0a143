// The event sink a wrapper hands to its component: delivers each event to the
// application's event object with UTF-16 text, drops the events that the
// registered interface lacks, and passes the application's abort and skip
// answers back through the same out flags.
//
// It knows the event object only through the wrapper's weak pointer, locked
// for each call, so an object destroyed meanwhile silently receives nothing.
#pragma once

#include <cstdint>

#include "frame/ProgressEvent.h"

class LvBaseProgressU;

class PevCallbackRouter : public ProgressEvent {
public:
    // Callback kinds of the UTF-16 event interfaces.
    enum {
        kKindBase = 21,
        kKindFtp = 22,
        kKindHttp = 23,
        kKindZip = 24,
        kKindTar = 25,
        kKindDureVoz = 26,
        kKindSFtp = 27
    };

    PevCallbackRouter() : m_kind(0), m_weakPtr(nullptr) {}
    // Takes a reference on a non-null weakPtr.
    PevCallbackRouter(_lvWeakPtr* weakPtr, int kind);
    ~PevCallbackRouter() override;
    PevCallbackRouter(const PevCallbackRouter&) = delete;
    PevCallbackRouter& operator=(const PevCallbackRouter&) = delete;

    // For a task that outlives the call: null when memory runs out.
    static PevCallbackRouter* createNewObject(_lvWeakPtr* weakPtr, int kind);

    // The locked target as a UTF-16 event object: null unless the kind is
    // one of the UTF-16 interfaces.
    LvBaseProgressU* getLvBaseProgressPtrU(void* target) const;

    void pevPercentDone(int pctDone, bool& abort) override;
    void pevAbortCheck(bool& abort) override;
    void pevProgressInfo(const char* name, const char* value) override;
    // Hands the event object a wrapper over the finished task, valid for the
    // handler's length, during which the task refuses Run, RunSynchronously,
    // Wait and Cancel (a handler cannot wait on the thread that reports).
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
    // Calls call(object) on the event object when the registration is of
    // kind (0: any UTF-16 kind) and the object still lives.
    template <class Interface, class Call>
    void deliver(int kind, Call call);

    int m_kind;
    _lvWeakPtr* m_weakPtr;
};
