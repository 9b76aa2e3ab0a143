#include "frame/DsoProgressU.h"

using lvdso::ask;
using lvdso::tell;

DsoBaseProgressU::~DsoBaseProgressU() {}

// ---- FTP ----

DsoFtp2ProgressU::~DsoFtp2ProgressU() {
    m_fnBeginDownloadFile = nullptr;
    m_fnBeginUploadFile = nullptr;
    m_fnDownloadRate = nullptr;
    m_fnEndDownloadFile = nullptr;
    m_fnEndUploadFile = nullptr;
    m_fnUploadRate = nullptr;
    m_fnVerifyDeleteDir = nullptr;
    m_fnVerifyDeleteFile = nullptr;
    m_fnVerifyDownloadDir = nullptr;
    m_fnVerifyUploadDir = nullptr;
}

void DsoFtp2ProgressU::BeginDownloadFile(const uint16_t* path, bool* skip) { ask(m_fnBeginDownloadFile, skip, path); }
void DsoFtp2ProgressU::EndDownloadFile(const uint16_t* path, int64_t numBytes) {
    tell(m_fnEndDownloadFile, path, numBytes);
}
void DsoFtp2ProgressU::VerifyDownloadDir(const uint16_t* path, bool* skip) { ask(m_fnVerifyDownloadDir, skip, path); }
void DsoFtp2ProgressU::BeginUploadFile(const uint16_t* path, bool* skip) { ask(m_fnBeginUploadFile, skip, path); }
void DsoFtp2ProgressU::EndUploadFile(const uint16_t* path, int64_t numBytes) {
    tell(m_fnEndUploadFile, path, numBytes);
}
void DsoFtp2ProgressU::VerifyUploadDir(const uint16_t* path, bool* skip) { ask(m_fnVerifyUploadDir, skip, path); }
void DsoFtp2ProgressU::VerifyDeleteDir(const uint16_t* path, bool* skip) { ask(m_fnVerifyDeleteDir, skip, path); }
void DsoFtp2ProgressU::VerifyDeleteFile(const uint16_t* path, bool* skip) { ask(m_fnVerifyDeleteFile, skip, path); }
void DsoFtp2ProgressU::UploadRate(int64_t byteCount, uint32_t bytesPerSec) {
    tell(m_fnUploadRate, byteCount, bytesPerSec);
}
void DsoFtp2ProgressU::DownloadRate(int64_t byteCount, uint32_t bytesPerSec) {
    tell(m_fnDownloadRate, byteCount, bytesPerSec);
}

// ---- HTTP ----

DsoHttpProgressU::~DsoHttpProgressU() {
    m_fnHttpBeginReceive = nullptr;
    m_fnHttpBeginSend = nullptr;
    m_fnHttpChunked = nullptr;
    m_fnHttpEndReceive = nullptr;
    m_fnHttpEndSend = nullptr;
    m_fnHttpRedirect = nullptr;
    m_fnReceiveRate = nullptr;
    m_fnSendRate = nullptr;
}

void DsoHttpProgressU::HttpRedirect(const uint16_t* originalUrl, const uint16_t* redirectUrl, bool* abort) {
    ask(m_fnHttpRedirect, abort, originalUrl, redirectUrl);
}
void DsoHttpProgressU::HttpChunked() { tell(m_fnHttpChunked); }
void DsoHttpProgressU::HttpBeginReceive() { tell(m_fnHttpBeginReceive); }
void DsoHttpProgressU::HttpEndReceive(bool success) { tell(m_fnHttpEndReceive, success ? 1 : 0); }
void DsoHttpProgressU::HttpBeginSend() { tell(m_fnHttpBeginSend); }
void DsoHttpProgressU::HttpEndSend(bool success) { tell(m_fnHttpEndSend, success ? 1 : 0); }
void DsoHttpProgressU::ReceiveRate(int64_t byteCount, uint32_t bytesPerSec) {
    tell(m_fnReceiveRate, byteCount, bytesPerSec);
}
void DsoHttpProgressU::SendRate(int64_t byteCount, uint32_t bytesPerSec) { tell(m_fnSendRate, byteCount, bytesPerSec); }

// ---- zip ----

DsoZipProgressU::~DsoZipProgressU() {
    m_fnAddFilesBegin = nullptr;
    m_fnAddFilesEnd = nullptr;
    m_fnDirToBeAdded = nullptr;
    m_fnFileAdded = nullptr;
    m_fnFileUnzipped = nullptr;
    m_fnFileZipped = nullptr;
    m_fnSkippedForUnzip = nullptr;
    m_fnToBeAdded = nullptr;
    m_fnToBeUnzipped = nullptr;
    m_fnToBeZipped = nullptr;
    m_fnUnzipBegin = nullptr;
    m_fnUnzipEnd = nullptr;
    m_fnWriteZipBegin = nullptr;
    m_fnWriteZipEnd = nullptr;
}

void DsoZipProgressU::ToBeAdded(const uint16_t* path, int64_t fileSize, bool* skip) {
    ask(m_fnToBeAdded, skip, path, fileSize);
}
void DsoZipProgressU::DirToBeAdded(const uint16_t* path, bool* skip) { ask(m_fnDirToBeAdded, skip, path); }
void DsoZipProgressU::FileAdded(const uint16_t* path, int64_t fileSize, bool* abort) {
    ask(m_fnFileAdded, abort, path, fileSize);
}
void DsoZipProgressU::ToBeZipped(const uint16_t* path, int64_t fileSize, bool* skip) {
    ask(m_fnToBeZipped, skip, path, fileSize);
}
void DsoZipProgressU::FileZipped(const uint16_t* path, int64_t fileSize, int64_t compressedSize, bool* abort) {
    ask(m_fnFileZipped, abort, path, fileSize, compressedSize);
}
// The C signatures of the two unzip events carry no isDirectory.
void DsoZipProgressU::ToBeUnzipped(const uint16_t* path, int64_t compressedSize, int64_t fileSize, bool, bool* skip) {
    ask(m_fnToBeUnzipped, skip, path, compressedSize, fileSize);
}
void DsoZipProgressU::FileUnzipped(const uint16_t* path, int64_t compressedSize, int64_t fileSize, bool, bool* abort) {
    ask(m_fnFileUnzipped, abort, path, compressedSize, fileSize);
}
void DsoZipProgressU::SkippedForUnzip(const uint16_t* path, int64_t compressedSize, int64_t fileSize,
                                      bool isDirectory) {
    tell(m_fnSkippedForUnzip, path, compressedSize, fileSize, isDirectory ? 1 : 0);
}
void DsoZipProgressU::AddFilesBegin() { tell(m_fnAddFilesBegin); }
void DsoZipProgressU::AddFilesEnd() { tell(m_fnAddFilesEnd); }
void DsoZipProgressU::WriteZipBegin() { tell(m_fnWriteZipBegin); }
void DsoZipProgressU::WriteZipEnd() { tell(m_fnWriteZipEnd); }
void DsoZipProgressU::UnzipBegin() { tell(m_fnUnzipBegin); }
void DsoZipProgressU::UnzipEnd() { tell(m_fnUnzipEnd); }

// ---- tar, mail, SFTP ----

DsoTarProgressU::~DsoTarProgressU() { m_fnNextTarFile = nullptr; }

void DsoTarProgressU::NextTarFile(const uint16_t* path, int64_t fileSize, bool isDirectory, bool* skip) {
    ask(m_fnNextTarFile, skip, path, fileSize, isDirectory ? 1 : 0);
}

DsoDureVozProgressU::~DsoDureVozProgressU() { m_fnEmailReceived = nullptr; }

void DsoDureVozProgressU::EmailReceived(const uint16_t* subject, const uint16_t* fromAddr, const uint16_t* fromName,
                                        const uint16_t* returnPath, const uint16_t* date, const uint16_t* uidl,
                                        int sizeInBytes) {
    tell(m_fnEmailReceived, subject, fromAddr, fromName, returnPath, date, uidl, sizeInBytes);
}

DsoSFtpProgressU::~DsoSFtpProgressU() {
    m_fnDownloadRate = nullptr;
    m_fnUploadRate = nullptr;
}

void DsoSFtpProgressU::UploadRate(int64_t byteCount, uint32_t bytesPerSec) {
    tell(m_fnUploadRate, byteCount, bytesPerSec);
}
void DsoSFtpProgressU::DownloadRate(int64_t byteCount, uint32_t bytesPerSec) {
    tell(m_fnDownloadRate, byteCount, bytesPerSec);
}
