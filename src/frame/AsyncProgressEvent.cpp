#include "frame/AsyncProgressEvent.h"

#include <utility>

#include "core/StringPair.h"
#include "core/XString.h"
#include "frame/ClsTask.h"

AsyncProgressEvent::AsyncProgressEvent()
    : m_appSink(nullptr), m_keepProgressLog(false), m_lastPercentDone(0) {
    m_isAsync = true;
    m_progressInfoLog.setOwnsObjects(true);
}

AsyncProgressEvent::~AsyncProgressEvent() {
    CritSecExitor lock(this);
    delete m_appSink;
    m_appSink = nullptr;
    m_progressInfoLog.removeAllObjects();
}

bool AsyncProgressEvent::setAppProgressEvent(ProgressEvent* sink) {
    if (sink != m_appSink) {
        delete m_appSink;
        m_appSink = sink;
    }
    return true;
}

int AsyncProgressEvent::getNumPiEvents() {
    CritSecExitor lock(this);
    return m_progressInfoLog.getSize();
}

bool AsyncProgressEvent::getPiEventPart(int i, bool name, XString& out) {
    out.clear();
    CritSecExitor lock(this);
    auto* pair = static_cast<StringPair*>(m_progressInfoLog.elementAt(i));
    if (!pair) return false;
    out.appendUtf8(name ? pair->getKey() : pair->getValue());
    return true;
}

bool AsyncProgressEvent::getPiEventName(int i, XString& out) { return getPiEventPart(i, true, out); }

bool AsyncProgressEvent::getPiEventValue(int i, XString& out) {
    return getPiEventPart(i, false, out);
}

bool AsyncProgressEvent::removePiEvent(int i) {
    CritSecExitor lock(this);
    LumvekObject::deleteObject(m_progressInfoLog.removeAt(i));
    return true;
}

void AsyncProgressEvent::clearPiEvents() {
    CritSecExitor lock(this);
    m_progressInfoLog.removeAllObjects();
}

template <class... Params, class... Args>
void AsyncProgressEvent::forward(void (ProgressEvent::*event)(Params...), Args&&... args) {
    if (!m_appSink || !m_appSink->isValidProgressEvent()) return;
    // The application's callback must not unwind through the operation.
    try {
        (m_appSink->*event)(std::forward<Args>(args)...);
    } catch (...) {
    }
}

bool AsyncProgressEvent::askApplication(void (ProgressEvent::*event)(bool&)) {
    bool appAbort = false;
    if (!m_appSink || !m_appSink->isValidProgressEvent()) return false;
    try {
        (m_appSink->*event)(appAbort);
    } catch (...) {
        return false;
    }
    return appAbort;
}

void AsyncProgressEvent::pevPercentDone(int pctDone, bool& abort) {
    m_lastPercentDone.store(pctDone);
    abort = m_abortRequested.load();
    if (!m_appSink || !m_appSink->isValidProgressEvent()) return;
    bool appAbort = false;
    try {
        m_appSink->pevPercentDone(pctDone, appAbort);
    } catch (...) {
        return;
    }
    if (appAbort) abort = true;
}

void AsyncProgressEvent::pevAbortCheck(bool& abort) {
    abort = m_abortRequested.load();
    if (askApplication(&ProgressEvent::pevAbortCheck)) abort = true;
}

void AsyncProgressEvent::pevProgressInfo(const char* name, const char* value) {
    if (m_keepProgressLog) {
        LumvekObject* pair = StringPair::createNewObject2(name, value);
        if (pair) {
            CritSecExitor lock(this);
            if (!m_progressInfoLog.appendObject(pair)) LumvekObject::deleteObject(pair);
        }
    }
    forward(&ProgressEvent::pevProgressInfo, name, value);
}

void AsyncProgressEvent::pevTaskCompleted(ClsTask* task) {
    if (task && task->checkObjectValidity()) forward(&ProgressEvent::pevTaskCompleted, task);
}

void AsyncProgressEvent::pevTextData(const char* text) {
    forward(&ProgressEvent::pevTextData, text);
}
void AsyncProgressEvent::pevBinaryData(const void* data, uint32_t length) {
    forward(&ProgressEvent::pevBinaryData, data, length);
}
void AsyncProgressEvent::pevSendRate(int64_t byteCount, uint32_t bytesPerSec) {
    forward(&ProgressEvent::pevSendRate, byteCount, bytesPerSec);
}
void AsyncProgressEvent::pevReceiveRate(int64_t byteCount, uint32_t bytesPerSec) {
    forward(&ProgressEvent::pevReceiveRate, byteCount, bytesPerSec);
}
void AsyncProgressEvent::pevFtpBeginDownload(const char* path, bool& skip) {
    forward(&ProgressEvent::pevFtpBeginDownload, path, skip);
}
void AsyncProgressEvent::pevFtpEndDownload(const char* path, int64_t numBytes) {
    forward(&ProgressEvent::pevFtpEndDownload, path, numBytes);
}
void AsyncProgressEvent::pevFtpVerifyDownloadDir(const char* path, bool& skip) {
    forward(&ProgressEvent::pevFtpVerifyDownloadDir, path, skip);
}
void AsyncProgressEvent::pevFtpBeginUpload(const char* path, bool& skip) {
    forward(&ProgressEvent::pevFtpBeginUpload, path, skip);
}
void AsyncProgressEvent::pevFtpEndUpload(const char* path, int64_t numBytes) {
    forward(&ProgressEvent::pevFtpEndUpload, path, numBytes);
}
void AsyncProgressEvent::pevFtpVerifyUploadDir(const char* path, bool& skip) {
    forward(&ProgressEvent::pevFtpVerifyUploadDir, path, skip);
}
void AsyncProgressEvent::pevFtpVerifyDeleteDir(const char* path, bool& skip) {
    forward(&ProgressEvent::pevFtpVerifyDeleteDir, path, skip);
}
void AsyncProgressEvent::pevFtpVerifyDeleteFile(const char* path, bool& skip) {
    forward(&ProgressEvent::pevFtpVerifyDeleteFile, path, skip);
}
void AsyncProgressEvent::pevHttpChunked() {
    forward(&ProgressEvent::pevHttpChunked);
}
void AsyncProgressEvent::pevHttpBeginReceive() {
    forward(&ProgressEvent::pevHttpBeginReceive);
}
void AsyncProgressEvent::pevHttpEndReceive(bool success) {
    forward(&ProgressEvent::pevHttpEndReceive, success);
}
void AsyncProgressEvent::pevHttpBeginSend() {
    forward(&ProgressEvent::pevHttpBeginSend);
}
void AsyncProgressEvent::pevHttpEndSend(bool success) {
    forward(&ProgressEvent::pevHttpEndSend, success);
}
void AsyncProgressEvent::pevHttpRedirect(const char* originalUrl, const char* redirectUrl, bool& abort) {
    forward(&ProgressEvent::pevHttpRedirect, originalUrl, redirectUrl, abort);
}
void AsyncProgressEvent::pevTarNextFile(const char* path, int64_t fileSize, bool isDirectory, bool& skip) {
    forward(&ProgressEvent::pevTarNextFile, path, fileSize, isDirectory, skip);
}
void AsyncProgressEvent::pevEmailReceived(const char* subject, const char* fromAddr, const char* fromName, const char* returnPath, const char* date, const char* uidl, int sizeInBytes) {
    forward(&ProgressEvent::pevEmailReceived, subject, fromAddr, fromName, returnPath, date, uidl, sizeInBytes);
}
void AsyncProgressEvent::pevZipToBeAdded(const char* path, int64_t fileSize, bool& skip) {
    forward(&ProgressEvent::pevZipToBeAdded, path, fileSize, skip);
}
void AsyncProgressEvent::pevZipDirToBeAdded(const char* path, bool& skip) {
    forward(&ProgressEvent::pevZipDirToBeAdded, path, skip);
}
void AsyncProgressEvent::pevZipFileAdded(const char* path, int64_t fileSize, bool& abort) {
    forward(&ProgressEvent::pevZipFileAdded, path, fileSize, abort);
}
void AsyncProgressEvent::pevToBeZipped(const char* name, int64_t fileSize, bool& skip) {
    forward(&ProgressEvent::pevToBeZipped, name, fileSize, skip);
}
void AsyncProgressEvent::pevFileZipped(const char* name, int64_t fileSize, int64_t compressedSize, bool& abort) {
    forward(&ProgressEvent::pevFileZipped, name, fileSize, compressedSize, abort);
}
void AsyncProgressEvent::pevToBeUnzipped(const char* name, int64_t compressedSize, int64_t fileSize, bool isDirectory, bool& skip) {
    forward(&ProgressEvent::pevToBeUnzipped, name, compressedSize, fileSize, isDirectory, skip);
}
void AsyncProgressEvent::pevSkippedForUnzip(const char* name, int64_t compressedSize, int64_t fileSize, bool isDirectory) {
    forward(&ProgressEvent::pevSkippedForUnzip, name, compressedSize, fileSize, isDirectory);
}
void AsyncProgressEvent::pevFileUnzipped(const char* name, int64_t compressedSize, int64_t fileSize, bool isDirectory, bool& abort) {
    forward(&ProgressEvent::pevFileUnzipped, name, compressedSize, fileSize, isDirectory, abort);
}
void AsyncProgressEvent::pevZipAddFilesBegin() {
    forward(&ProgressEvent::pevZipAddFilesBegin);
}
void AsyncProgressEvent::pevZipAddFilesEnd() {
    forward(&ProgressEvent::pevZipAddFilesEnd);
}
void AsyncProgressEvent::pevWriteZipBegin() {
    forward(&ProgressEvent::pevWriteZipBegin);
}
void AsyncProgressEvent::pevWriteZipEnd() {
    forward(&ProgressEvent::pevWriteZipEnd);
}
void AsyncProgressEvent::pevUnzipBegin() {
    forward(&ProgressEvent::pevUnzipBegin);
}
void AsyncProgressEvent::pevUnzipEnd() {
    forward(&ProgressEvent::pevUnzipEnd);
}
