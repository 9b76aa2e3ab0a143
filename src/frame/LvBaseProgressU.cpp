// The application event interfaces: every event does nothing until the
// application overrides it.
#include "lumvek/LvBaseProgressU.h"

#include "core/RefCountedObject.h"
#include "lumvek/LvDureVozProgressU.h"
#include "lumvek/LvFtp2ProgressU.h"
#include "lumvek/LvHttpProgressU.h"
#include "lumvek/LvSFtpProgressU.h"
#include "lumvek/LvTaskU.h"
#include "lumvek/LvTarProgressU.h"
#include "lumvek/LvZipProgressU.h"

LvBaseProgressU::LvBaseProgressU() : m_weakPtr(_lvWeakPtr::createNewObject(this)) {}

LvBaseProgressU::LvBaseProgressU(const LvBaseProgressU& other) : LvObject(other), m_weakPtr(nullptr) {}

LvBaseProgressU& LvBaseProgressU::operator=(const LvBaseProgressU&) { return *this; }

LvBaseProgressU::~LvBaseProgressU() {
    if (!m_weakPtr) return;
    // Waits for a call into this object on another thread to return.
    m_weakPtr->setPointer(nullptr);
    m_weakPtr->decRefCount();
    m_weakPtr = nullptr;
}

void LvBaseProgressU::AbortCheck(bool*) {}
void LvBaseProgressU::PercentDone(int, bool*) {}
void LvBaseProgressU::ProgressInfo(const uint16_t*, const uint16_t*) {}
void LvBaseProgressU::TaskCompleted(LvTaskU& task) { TaskIdCompleted(task.get_TaskId()); }
void LvBaseProgressU::TaskIdCompleted(int) {}
void LvBaseProgressU::TextData(const uint16_t*) {}
void LvBaseProgressU::BinaryData(const unsigned char*, uint32_t) {}

void LvFtp2ProgressU::BeginDownloadFile(const uint16_t*, bool*) {}
void LvFtp2ProgressU::EndDownloadFile(const uint16_t*, int64_t) {}
void LvFtp2ProgressU::VerifyDownloadDir(const uint16_t*, bool*) {}
void LvFtp2ProgressU::BeginUploadFile(const uint16_t*, bool*) {}
void LvFtp2ProgressU::EndUploadFile(const uint16_t*, int64_t) {}
void LvFtp2ProgressU::VerifyUploadDir(const uint16_t*, bool*) {}
void LvFtp2ProgressU::VerifyDeleteDir(const uint16_t*, bool*) {}
void LvFtp2ProgressU::VerifyDeleteFile(const uint16_t*, bool*) {}
void LvFtp2ProgressU::UploadRate(int64_t, uint32_t) {}
void LvFtp2ProgressU::DownloadRate(int64_t, uint32_t) {}

void LvHttpProgressU::HttpRedirect(const uint16_t*, const uint16_t*, bool*) {}
void LvHttpProgressU::HttpChunked() {}
void LvHttpProgressU::HttpBeginReceive() {}
void LvHttpProgressU::HttpEndReceive(bool) {}
void LvHttpProgressU::HttpBeginSend() {}
void LvHttpProgressU::HttpEndSend(bool) {}
void LvHttpProgressU::ReceiveRate(int64_t, uint32_t) {}
void LvHttpProgressU::SendRate(int64_t, uint32_t) {}

void LvZipProgressU::ToBeAdded(const uint16_t*, int64_t, bool*) {}
void LvZipProgressU::DirToBeAdded(const uint16_t*, bool*) {}
void LvZipProgressU::FileAdded(const uint16_t*, int64_t, bool*) {}
void LvZipProgressU::ToBeZipped(const uint16_t*, int64_t, bool*) {}
void LvZipProgressU::FileZipped(const uint16_t*, int64_t, int64_t, bool*) {}
void LvZipProgressU::ToBeUnzipped(const uint16_t*, int64_t, int64_t, bool, bool*) {}
void LvZipProgressU::FileUnzipped(const uint16_t*, int64_t, int64_t, bool, bool*) {}
void LvZipProgressU::SkippedForUnzip(const uint16_t*, int64_t, int64_t, bool) {}
void LvZipProgressU::AddFilesBegin() {}
void LvZipProgressU::AddFilesEnd() {}
void LvZipProgressU::WriteZipBegin() {}
void LvZipProgressU::WriteZipEnd() {}
void LvZipProgressU::UnzipBegin() {}
void LvZipProgressU::UnzipEnd() {}

void LvTarProgressU::NextTarFile(const uint16_t*, int64_t, bool, bool*) {}

void LvDureVozProgressU::EmailReceived(const uint16_t*, const uint16_t*, const uint16_t*, const uint16_t*,
                                       const uint16_t*, const uint16_t*, int) {}

void LvSFtpProgressU::UploadRate(int64_t, uint32_t) {}
void LvSFtpProgressU::DownloadRate(int64_t, uint32_t) {}
