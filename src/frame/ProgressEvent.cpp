#include "frame/ProgressEvent.h"

#include <new>
#include <utility>

#include "core/RefCountedObject.h"
#include "core/StringBuffer.h"
#include "frame/WeakPtrLock.h"

ProgressEvent::~ProgressEvent() { lvClearValidWord(m_pevMagic); }

void ProgressEvent::pevPercentDone(int, bool& abort) { abort = false; }
void ProgressEvent::pevAbortCheck(bool& abort) { abort = false; }
void ProgressEvent::pevProgressInfo(const char*, const char*) {}
void ProgressEvent::pevTaskCompleted(ClsTask*) {}
void ProgressEvent::pevTextData(const char*) {}
void ProgressEvent::pevBinaryData(const void*, uint32_t) {}
void ProgressEvent::pevSendRate(int64_t, uint32_t) {}
void ProgressEvent::pevReceiveRate(int64_t, uint32_t) {}
void ProgressEvent::pevFtpBeginDownload(const char*, bool& skip) { skip = false; }
void ProgressEvent::pevFtpEndDownload(const char*, int64_t) {}
void ProgressEvent::pevFtpVerifyDownloadDir(const char*, bool& skip) { skip = false; }
void ProgressEvent::pevFtpBeginUpload(const char*, bool& skip) { skip = false; }
void ProgressEvent::pevFtpEndUpload(const char*, int64_t) {}
void ProgressEvent::pevFtpVerifyUploadDir(const char*, bool& skip) { skip = false; }
void ProgressEvent::pevFtpVerifyDeleteDir(const char*, bool& skip) { skip = false; }
void ProgressEvent::pevFtpVerifyDeleteFile(const char*, bool& skip) { skip = false; }
void ProgressEvent::pevHttpChunked() {}
void ProgressEvent::pevHttpBeginReceive() {}
void ProgressEvent::pevHttpEndReceive(bool) {}
void ProgressEvent::pevHttpBeginSend() {}
void ProgressEvent::pevHttpEndSend(bool) {}
void ProgressEvent::pevHttpRedirect(const char*, const char*, bool& abort) { abort = false; }
void ProgressEvent::pevTarNextFile(const char*, int64_t, bool, bool& skip) { skip = false; }
void ProgressEvent::pevEmailReceived(const char*, const char*, const char*, const char*,
                                     const char*, const char*, int) {}
void ProgressEvent::pevZipToBeAdded(const char*, int64_t, bool& skip) { skip = false; }
void ProgressEvent::pevZipDirToBeAdded(const char*, bool& skip) { skip = false; }
void ProgressEvent::pevZipFileAdded(const char*, int64_t, bool& abort) { abort = false; }
void ProgressEvent::pevToBeZipped(const char*, int64_t, bool& skip) { skip = false; }
void ProgressEvent::pevFileZipped(const char*, int64_t, int64_t, bool& abort) { abort = false; }
void ProgressEvent::pevToBeUnzipped(const char*, int64_t, int64_t, bool, bool& skip) {
    skip = false;
}
void ProgressEvent::pevSkippedForUnzip(const char*, int64_t, int64_t, bool) {}
void ProgressEvent::pevFileUnzipped(const char*, int64_t, int64_t, bool, bool& abort) {
    abort = false;
}
void ProgressEvent::pevZipAddFilesBegin() {}
void ProgressEvent::pevZipAddFilesEnd() {}
void ProgressEvent::pevWriteZipBegin() {}
void ProgressEvent::pevWriteZipEnd() {}
void ProgressEvent::pevUnzipBegin() {}
void ProgressEvent::pevUnzipEnd() {}

void ProgressEvent::_progressInfoUInt32(const char* name, uint32_t value) {
    StringBuffer digits;
    digits.append(static_cast<unsigned>(value));
    pevProgressInfo(name, digits.getString());
}

void ProgressEvent::_progressInfoInt64(const char* name, int64_t value) {
    StringBuffer digits;
    digits.appendInt64(value);
    pevProgressInfo(name, digits.getString());
}

// ---- ProgressEventPtr ----

ProgressEventPtr::ProgressEventPtr(_lvWeakPtr* target) : m_target(target), m_ptrMagic(kValidWord) {
    if (m_target) m_target->incRefCount();
}

ProgressEventPtr::~ProgressEventPtr() {
    if (m_target) m_target->decRefCount();
    m_target = nullptr;
    lvClearValidWord(m_ptrMagic);
}

ProgressEventPtr* ProgressEventPtr::createNewObject(_lvWeakPtr* target) {
    return new (std::nothrow) ProgressEventPtr(target);
}

template <class... Params, class... Args>
void ProgressEventPtr::forward(void (ProgressEvent::*event)(Params...), Args&&... args) {
    if (m_ptrMagic != kValidWord) return;
    WeakPtrLock lock(m_target);
    auto* sink = static_cast<ProgressEvent*>(lock.target());
    if (sink && sink->isValidProgressEvent()) (sink->*event)(std::forward<Args>(args)...);
}

void ProgressEventPtr::pevPercentDone(int pctDone, bool& abort) {
    abort = false;
    forward(&ProgressEvent::pevPercentDone, pctDone, abort);
}
void ProgressEventPtr::pevAbortCheck(bool& abort) {
    abort = false;
    forward(&ProgressEvent::pevAbortCheck, abort);
}
void ProgressEventPtr::pevProgressInfo(const char* name, const char* value) {
    forward(&ProgressEvent::pevProgressInfo, name, value);
}
void ProgressEventPtr::pevTaskCompleted(ClsTask* task) {
    forward(&ProgressEvent::pevTaskCompleted, task);
}
void ProgressEventPtr::pevTextData(const char* text) { forward(&ProgressEvent::pevTextData, text); }
void ProgressEventPtr::pevBinaryData(const void* data, uint32_t length) {
    forward(&ProgressEvent::pevBinaryData, data, length);
}
void ProgressEventPtr::pevSendRate(int64_t byteCount, uint32_t bytesPerSec) {
    forward(&ProgressEvent::pevSendRate, byteCount, bytesPerSec);
}
void ProgressEventPtr::pevReceiveRate(int64_t byteCount, uint32_t bytesPerSec) {
    forward(&ProgressEvent::pevReceiveRate, byteCount, bytesPerSec);
}
void ProgressEventPtr::pevFtpBeginDownload(const char* path, bool& skip) {
    skip = false;
    forward(&ProgressEvent::pevFtpBeginDownload, path, skip);
}
void ProgressEventPtr::pevFtpEndDownload(const char* path, int64_t numBytes) {
    forward(&ProgressEvent::pevFtpEndDownload, path, numBytes);
}
void ProgressEventPtr::pevFtpVerifyDownloadDir(const char* path, bool& skip) {
    skip = false;
    forward(&ProgressEvent::pevFtpVerifyDownloadDir, path, skip);
}
void ProgressEventPtr::pevFtpBeginUpload(const char* path, bool& skip) {
    skip = false;
    forward(&ProgressEvent::pevFtpBeginUpload, path, skip);
}
void ProgressEventPtr::pevFtpEndUpload(const char* path, int64_t numBytes) {
    forward(&ProgressEvent::pevFtpEndUpload, path, numBytes);
}
void ProgressEventPtr::pevFtpVerifyUploadDir(const char* path, bool& skip) {
    skip = false;
    forward(&ProgressEvent::pevFtpVerifyUploadDir, path, skip);
}
void ProgressEventPtr::pevFtpVerifyDeleteDir(const char* path, bool& skip) {
    skip = false;
    forward(&ProgressEvent::pevFtpVerifyDeleteDir, path, skip);
}
void ProgressEventPtr::pevFtpVerifyDeleteFile(const char* path, bool& skip) {
    skip = false;
    forward(&ProgressEvent::pevFtpVerifyDeleteFile, path, skip);
}
void ProgressEventPtr::pevHttpChunked() { forward(&ProgressEvent::pevHttpChunked); }
void ProgressEventPtr::pevHttpBeginReceive() { forward(&ProgressEvent::pevHttpBeginReceive); }
void ProgressEventPtr::pevHttpEndReceive(bool success) {
    forward(&ProgressEvent::pevHttpEndReceive, success);
}
void ProgressEventPtr::pevHttpBeginSend() { forward(&ProgressEvent::pevHttpBeginSend); }
void ProgressEventPtr::pevHttpEndSend(bool success) {
    forward(&ProgressEvent::pevHttpEndSend, success);
}
void ProgressEventPtr::pevHttpRedirect(const char* originalUrl, const char* redirectUrl,
                                       bool& abort) {
    abort = false;
    forward(&ProgressEvent::pevHttpRedirect, originalUrl, redirectUrl, abort);
}
void ProgressEventPtr::pevTarNextFile(const char* path, int64_t fileSize, bool isDirectory,
                                      bool& skip) {
    skip = false;
    forward(&ProgressEvent::pevTarNextFile, path, fileSize, isDirectory, skip);
}
void ProgressEventPtr::pevEmailReceived(const char* subject, const char* fromAddr,
                                        const char* fromName, const char* returnPath,
                                        const char* date, const char* uidl, int sizeInBytes) {
    forward(&ProgressEvent::pevEmailReceived, subject, fromAddr, fromName, returnPath, date, uidl,
            sizeInBytes);
}
void ProgressEventPtr::pevZipToBeAdded(const char* path, int64_t fileSize, bool& skip) {
    skip = false;
    forward(&ProgressEvent::pevZipToBeAdded, path, fileSize, skip);
}
void ProgressEventPtr::pevZipDirToBeAdded(const char* path, bool& skip) {
    skip = false;
    forward(&ProgressEvent::pevZipDirToBeAdded, path, skip);
}
void ProgressEventPtr::pevZipFileAdded(const char* path, int64_t fileSize, bool& abort) {
    abort = false;
    forward(&ProgressEvent::pevZipFileAdded, path, fileSize, abort);
}
void ProgressEventPtr::pevToBeZipped(const char* name, int64_t fileSize, bool& skip) {
    skip = false;
    forward(&ProgressEvent::pevToBeZipped, name, fileSize, skip);
}
void ProgressEventPtr::pevFileZipped(const char* name, int64_t fileSize, int64_t compressedSize,
                                     bool& abort) {
    abort = false;
    forward(&ProgressEvent::pevFileZipped, name, fileSize, compressedSize, abort);
}
void ProgressEventPtr::pevToBeUnzipped(const char* name, int64_t compressedSize, int64_t fileSize,
                                       bool isDirectory, bool& skip) {
    skip = false;
    forward(&ProgressEvent::pevToBeUnzipped, name, compressedSize, fileSize, isDirectory, skip);
}
void ProgressEventPtr::pevSkippedForUnzip(const char* name, int64_t compressedSize,
                                          int64_t fileSize, bool isDirectory) {
    forward(&ProgressEvent::pevSkippedForUnzip, name, compressedSize, fileSize, isDirectory);
}
void ProgressEventPtr::pevFileUnzipped(const char* name, int64_t compressedSize, int64_t fileSize,
                                       bool isDirectory, bool& abort) {
    abort = false;
    forward(&ProgressEvent::pevFileUnzipped, name, compressedSize, fileSize, isDirectory, abort);
}
void ProgressEventPtr::pevZipAddFilesBegin() { forward(&ProgressEvent::pevZipAddFilesBegin); }
void ProgressEventPtr::pevZipAddFilesEnd() { forward(&ProgressEvent::pevZipAddFilesEnd); }
void ProgressEventPtr::pevWriteZipBegin() { forward(&ProgressEvent::pevWriteZipBegin); }
void ProgressEventPtr::pevWriteZipEnd() { forward(&ProgressEvent::pevWriteZipEnd); }
void ProgressEventPtr::pevUnzipBegin() { forward(&ProgressEvent::pevUnzipBegin); }
void ProgressEventPtr::pevUnzipEnd() { forward(&ProgressEvent::pevUnzipEnd); }
