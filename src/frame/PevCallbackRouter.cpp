#include "frame/PevCallbackRouter.h"

#include <new>

#include "core/XString.h"
#include "frame/ClsTask.h"
#include "lumvek/LvDureVozProgressU.h"
#include "lumvek/LvFtp2ProgressU.h"
#include "lumvek/LvHttpProgressU.h"
#include "lumvek/LvSFtpProgressU.h"
#include "lumvek/LvTarProgressU.h"
#include "lumvek/LvTaskU.h"
#include "lumvek/LvZipProgressU.h"
#include "platform/WeakPtrLock.h"

namespace {

// An event's UTF-8 text as NUL-terminated UTF-16 for the length of one call;
// null is the empty text and a leading byte-order mark is dropped.
class Utf16Text {
public:
    explicit Utf16Text(const char* utf8) { m_text.appendUtf8(utf8); }
    const uint16_t* get() { return m_text.getUtf16i_xe(); }

private:
    XString m_text;
};

const uint16_t* u16(Utf16Text&& t) { return t.get(); }

}  // namespace

PevCallbackRouter::PevCallbackRouter(_lvWeakPtr* weakPtr, int kind) : m_kind(kind), m_weakPtr(weakPtr) {
    if (m_weakPtr) m_weakPtr->incRefCount();
}

PevCallbackRouter::~PevCallbackRouter() {
    if (m_weakPtr) m_weakPtr->decRefCount();
    m_weakPtr = nullptr;
    m_kind = 0;
}

PevCallbackRouter* PevCallbackRouter::createNewObject(_lvWeakPtr* weakPtr, int kind) {
    return new (std::nothrow) PevCallbackRouter(weakPtr, kind);
}

LvBaseProgressU* PevCallbackRouter::getLvBaseProgressPtrU(void* target) const {
    if (!target || m_kind < kKindBase || m_kind > kKindSFtp) return nullptr;
    return static_cast<LvBaseProgressU*>(target);
}

template <class Interface, class Call>
void PevCallbackRouter::deliver(int kind, Call call) {
    if (!m_weakPtr || (kind != 0 && kind != m_kind)) return;
    WeakPtrLock lock(m_weakPtr);
    LvBaseProgressU* object = getLvBaseProgressPtrU(lock.target());
    if (!object) return;
    // The registration stored the object under its own interface's kind. An
    // exception from the application's handler must not unwind through the
    // library: the event then counts as unanswered.
    try {
        call(*static_cast<Interface*>(object));
    } catch (...) {}
}

// ---- every UTF-16 interface ----

void PevCallbackRouter::pevPercentDone(int pctDone, bool& abort) {
    abort = false;
    deliver<LvBaseProgressU>(0, [&](LvBaseProgressU& p) { p.PercentDone(pctDone, &abort); });
}

void PevCallbackRouter::pevAbortCheck(bool& abort) {
    abort = false;
    deliver<LvBaseProgressU>(0, [&](LvBaseProgressU& p) { p.AbortCheck(&abort); });
}

void PevCallbackRouter::pevProgressInfo(const char* name, const char* value) {
    deliver<LvBaseProgressU>(0,
                             [&](LvBaseProgressU& p) { p.ProgressInfo(u16(Utf16Text(name)), u16(Utf16Text(value))); });
}

void PevCallbackRouter::pevTaskCompleted(ClsTask* task) {
    if (!task || !m_weakPtr) return;
    WeakPtrLock lock(m_weakPtr);
    LvBaseProgressU* object = getLvBaseProgressPtrU(lock.target());
    if (!object) return;
    task->incRefCount();
    LvTaskU wrapper(task);
    task->setInCompletedCallback(true);
    try {
        object->TaskCompleted(wrapper);
    } catch (...) {}
    task->setInCompletedCallback(false);
}

void PevCallbackRouter::pevTextData(const char* text) {
    deliver<LvBaseProgressU>(0, [&](LvBaseProgressU& p) { p.TextData(u16(Utf16Text(text))); });
}

void PevCallbackRouter::pevBinaryData(const void* data, uint32_t length) {
    deliver<LvBaseProgressU>(
        0, [&](LvBaseProgressU& p) { p.BinaryData(static_cast<const unsigned char*>(data), length); });
}

// ---- rates: the FTP and SFTP interfaces call them upload and download ----

void PevCallbackRouter::pevSendRate(int64_t byteCount, uint32_t bytesPerSec) {
    deliver<LvFtp2ProgressU>(kKindFtp, [&](LvFtp2ProgressU& p) { p.UploadRate(byteCount, bytesPerSec); });
    deliver<LvHttpProgressU>(kKindHttp, [&](LvHttpProgressU& p) { p.SendRate(byteCount, bytesPerSec); });
    deliver<LvSFtpProgressU>(kKindSFtp, [&](LvSFtpProgressU& p) { p.UploadRate(byteCount, bytesPerSec); });
}

void PevCallbackRouter::pevReceiveRate(int64_t byteCount, uint32_t bytesPerSec) {
    deliver<LvFtp2ProgressU>(kKindFtp, [&](LvFtp2ProgressU& p) { p.DownloadRate(byteCount, bytesPerSec); });
    deliver<LvHttpProgressU>(kKindHttp, [&](LvHttpProgressU& p) { p.ReceiveRate(byteCount, bytesPerSec); });
    deliver<LvSFtpProgressU>(kKindSFtp, [&](LvSFtpProgressU& p) { p.DownloadRate(byteCount, bytesPerSec); });
}

// ---- FTP ----

void PevCallbackRouter::pevFtpBeginDownload(const char* path, bool& skip) {
    skip = false;
    deliver<LvFtp2ProgressU>(kKindFtp, [&](LvFtp2ProgressU& p) { p.BeginDownloadFile(u16(Utf16Text(path)), &skip); });
}

void PevCallbackRouter::pevFtpEndDownload(const char* path, int64_t numBytes) {
    deliver<LvFtp2ProgressU>(kKindFtp, [&](LvFtp2ProgressU& p) { p.EndDownloadFile(u16(Utf16Text(path)), numBytes); });
}

void PevCallbackRouter::pevFtpVerifyDownloadDir(const char* path, bool& skip) {
    skip = false;
    deliver<LvFtp2ProgressU>(kKindFtp, [&](LvFtp2ProgressU& p) { p.VerifyDownloadDir(u16(Utf16Text(path)), &skip); });
}

void PevCallbackRouter::pevFtpBeginUpload(const char* path, bool& skip) {
    skip = false;
    deliver<LvFtp2ProgressU>(kKindFtp, [&](LvFtp2ProgressU& p) { p.BeginUploadFile(u16(Utf16Text(path)), &skip); });
}

void PevCallbackRouter::pevFtpEndUpload(const char* path, int64_t numBytes) {
    deliver<LvFtp2ProgressU>(kKindFtp, [&](LvFtp2ProgressU& p) { p.EndUploadFile(u16(Utf16Text(path)), numBytes); });
}

void PevCallbackRouter::pevFtpVerifyUploadDir(const char* path, bool& skip) {
    skip = false;
    deliver<LvFtp2ProgressU>(kKindFtp, [&](LvFtp2ProgressU& p) { p.VerifyUploadDir(u16(Utf16Text(path)), &skip); });
}

void PevCallbackRouter::pevFtpVerifyDeleteDir(const char* path, bool& skip) {
    skip = false;
    deliver<LvFtp2ProgressU>(kKindFtp, [&](LvFtp2ProgressU& p) { p.VerifyDeleteDir(u16(Utf16Text(path)), &skip); });
}

void PevCallbackRouter::pevFtpVerifyDeleteFile(const char* path, bool& skip) {
    skip = false;
    deliver<LvFtp2ProgressU>(kKindFtp, [&](LvFtp2ProgressU& p) { p.VerifyDeleteFile(u16(Utf16Text(path)), &skip); });
}

// ---- HTTP ----

void PevCallbackRouter::pevHttpChunked() {
    deliver<LvHttpProgressU>(kKindHttp, [](LvHttpProgressU& p) { p.HttpChunked(); });
}

void PevCallbackRouter::pevHttpBeginReceive() {
    deliver<LvHttpProgressU>(kKindHttp, [](LvHttpProgressU& p) { p.HttpBeginReceive(); });
}

void PevCallbackRouter::pevHttpEndReceive(bool success) {
    deliver<LvHttpProgressU>(kKindHttp, [&](LvHttpProgressU& p) { p.HttpEndReceive(success); });
}

void PevCallbackRouter::pevHttpBeginSend() {
    deliver<LvHttpProgressU>(kKindHttp, [](LvHttpProgressU& p) { p.HttpBeginSend(); });
}

void PevCallbackRouter::pevHttpEndSend(bool success) {
    deliver<LvHttpProgressU>(kKindHttp, [&](LvHttpProgressU& p) { p.HttpEndSend(success); });
}

void PevCallbackRouter::pevHttpRedirect(const char* originalUrl, const char* redirectUrl, bool& abort) {
    abort = false;
    deliver<LvHttpProgressU>(kKindHttp, [&](LvHttpProgressU& p) {
        p.HttpRedirect(u16(Utf16Text(originalUrl)), u16(Utf16Text(redirectUrl)), &abort);
    });
}

// ---- tar and mail ----

void PevCallbackRouter::pevTarNextFile(const char* path, int64_t fileSize, bool isDirectory, bool& skip) {
    skip = false;
    deliver<LvTarProgressU>(
        kKindTar, [&](LvTarProgressU& p) { p.NextTarFile(u16(Utf16Text(path)), fileSize, isDirectory, &skip); });
}

void PevCallbackRouter::pevEmailReceived(const char* subject, const char* fromAddr, const char* fromName,
                                         const char* returnPath, const char* date, const char* uidl, int sizeInBytes) {
    deliver<LvDureVozProgressU>(kKindDureVoz, [&](LvDureVozProgressU& p) {
        p.EmailReceived(u16(Utf16Text(subject)), u16(Utf16Text(fromAddr)), u16(Utf16Text(fromName)),
                        u16(Utf16Text(returnPath)), u16(Utf16Text(date)), u16(Utf16Text(uidl)), sizeInBytes);
    });
}

// ---- zip ----

void PevCallbackRouter::pevZipToBeAdded(const char* path, int64_t fileSize, bool& skip) {
    skip = false;
    deliver<LvZipProgressU>(kKindZip, [&](LvZipProgressU& p) { p.ToBeAdded(u16(Utf16Text(path)), fileSize, &skip); });
}

void PevCallbackRouter::pevZipDirToBeAdded(const char* path, bool& skip) {
    skip = false;
    deliver<LvZipProgressU>(kKindZip, [&](LvZipProgressU& p) { p.DirToBeAdded(u16(Utf16Text(path)), &skip); });
}

void PevCallbackRouter::pevZipFileAdded(const char* path, int64_t fileSize, bool& abort) {
    abort = false;
    deliver<LvZipProgressU>(kKindZip, [&](LvZipProgressU& p) { p.FileAdded(u16(Utf16Text(path)), fileSize, &abort); });
}

void PevCallbackRouter::pevToBeZipped(const char* name, int64_t fileSize, bool& skip) {
    skip = false;
    deliver<LvZipProgressU>(kKindZip, [&](LvZipProgressU& p) { p.ToBeZipped(u16(Utf16Text(name)), fileSize, &skip); });
}

void PevCallbackRouter::pevFileZipped(const char* name, int64_t fileSize, int64_t compressedSize, bool& abort) {
    abort = false;
    deliver<LvZipProgressU>(
        kKindZip, [&](LvZipProgressU& p) { p.FileZipped(u16(Utf16Text(name)), fileSize, compressedSize, &abort); });
}

void PevCallbackRouter::pevToBeUnzipped(const char* name, int64_t compressedSize, int64_t fileSize, bool isDirectory,
                                        bool& skip) {
    skip = false;
    deliver<LvZipProgressU>(kKindZip, [&](LvZipProgressU& p) {
        p.ToBeUnzipped(u16(Utf16Text(name)), compressedSize, fileSize, isDirectory, &skip);
    });
}

void PevCallbackRouter::pevSkippedForUnzip(const char* name, int64_t compressedSize, int64_t fileSize,
                                           bool isDirectory) {
    deliver<LvZipProgressU>(kKindZip, [&](LvZipProgressU& p) {
        p.SkippedForUnzip(u16(Utf16Text(name)), compressedSize, fileSize, isDirectory);
    });
}

void PevCallbackRouter::pevFileUnzipped(const char* name, int64_t compressedSize, int64_t fileSize, bool isDirectory,
                                        bool& abort) {
    abort = false;
    deliver<LvZipProgressU>(kKindZip, [&](LvZipProgressU& p) {
        p.FileUnzipped(u16(Utf16Text(name)), compressedSize, fileSize, isDirectory, &abort);
    });
}

void PevCallbackRouter::pevZipAddFilesBegin() {
    deliver<LvZipProgressU>(kKindZip, [](LvZipProgressU& p) { p.AddFilesBegin(); });
}

void PevCallbackRouter::pevZipAddFilesEnd() {
    deliver<LvZipProgressU>(kKindZip, [](LvZipProgressU& p) { p.AddFilesEnd(); });
}

void PevCallbackRouter::pevWriteZipBegin() {
    deliver<LvZipProgressU>(kKindZip, [](LvZipProgressU& p) { p.WriteZipBegin(); });
}

void PevCallbackRouter::pevWriteZipEnd() {
    deliver<LvZipProgressU>(kKindZip, [](LvZipProgressU& p) { p.WriteZipEnd(); });
}

void PevCallbackRouter::pevUnzipBegin() {
    deliver<LvZipProgressU>(kKindZip, [](LvZipProgressU& p) { p.UnzipBegin(); });
}

void PevCallbackRouter::pevUnzipEnd() {
    deliver<LvZipProgressU>(kKindZip, [](LvZipProgressU& p) { p.UnzipEnd(); });
}
