#include "platform/ProgressEvent.h"

#include <new>
#include <utility>

#include "core/RefCountedObject.h"
#include "core/StringBuffer.h"
#include "platform/WeakPtrLock.h"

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
void ProgressEvent::pevEmailReceived(const char*, const char*, const char*, const char*, const char*, const char*,
                                     int) {}
void ProgressEvent::pevZipToBeAdded(const char*, int64_t, bool& skip) { skip = false; }
void ProgressEvent::pevZipDirToBeAdded(const char*, bool& skip) { skip = false; }
void ProgressEvent::pevZipFileAdded(const char*, int64_t, bool& abort) { abort = false; }
void ProgressEvent::pevToBeZipped(const char*, int64_t, bool& skip) { skip = false; }
void ProgressEvent::pevFileZipped(const char*, int64_t, int64_t, bool& abort) { abort = false; }
void ProgressEvent::pevToBeUnzipped(const char*, int64_t, int64_t, bool, bool& skip) { skip = false; }
void ProgressEvent::pevSkippedForUnzip(const char*, int64_t, int64_t, bool) {}
void ProgressEvent::pevFileUnzipped(const char*, int64_t, int64_t, bool, bool& abort) { abort = false; }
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

// Every event goes on to the target as it came.
#define LV_FORWARD_EVENT(name, params, args, callbacks) \
    void ProgressEventPtr::name params { forwarderFor(&ProgressEvent::name) args; }
LV_PROGRESS_EVENTS(LV_FORWARD_EVENT)
#undef LV_FORWARD_EVENT
