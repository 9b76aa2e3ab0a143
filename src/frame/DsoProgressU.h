// The event objects behind the C interface: each event calls the plain C
// function the application stored in its slot (a null slot does nothing), so
// a C caller receives events without deriving from an interface.
#pragma once

#include "lumvek/C_LvBase.h"
#include "lumvek/LvDureVozProgressU.h"
#include "lumvek/LvFtp2ProgressU.h"
#include "lumvek/LvHttpProgressU.h"
#include "lumvek/LvSFtpProgressU.h"
#include "lumvek/LvTarProgressU.h"
#include "lumvek/LvZipProgressU.h"

namespace lvdso {

// Calls fn with the arguments and an int out flag, and turns the int into
// the event's bool answer.
template <class Fn, class... Args>
void ask(Fn fn, bool* flag, Args... args) {
    if (!fn) return;
    int answer = 0;
    fn(args..., &answer);
    if (flag) *flag = answer != 0;
}

template <class Fn, class... Args>
void tell(Fn fn, Args... args) {
    if (fn) fn(args...);
}

}  // namespace lvdso

// The slots every form has. BinaryData is not delivered through the C
// interface.
template <class Interface>
class DsoProgressBase : public Interface {
public:
    ~DsoProgressBase() override {
        m_fnAbortCheck = nullptr;
        m_fnPercentDone = nullptr;
        m_fnProgressInfo = nullptr;
        m_fnTaskIdCompleted = nullptr;
        m_fnTextData = nullptr;
    }

    void AbortCheck(bool* abort) override { lvdso::ask(m_fnAbortCheck, abort); }
    void PercentDone(int pctDone, bool* abort) override { lvdso::ask(m_fnPercentDone, abort, pctDone); }
    void ProgressInfo(const uint16_t* name, const uint16_t* value) override {
        lvdso::tell(m_fnProgressInfo, name, value);
    }
    // TaskCompleted of the interface hands the task's id here.
    void TaskIdCompleted(int taskId) override { lvdso::tell(m_fnTaskIdCompleted, taskId); }
    void TextData(const uint16_t* text) override { lvdso::tell(m_fnTextData, text); }

    LvFnAbortCheckW m_fnAbortCheck = nullptr;
    LvFnPercentDoneW m_fnPercentDone = nullptr;
    LvFnProgressInfoW m_fnProgressInfo = nullptr;
    LvFnTaskIdCompletedW m_fnTaskIdCompleted = nullptr;
    LvFnTextDataW m_fnTextData = nullptr;
};

class DsoBaseProgressU : public DsoProgressBase<LvBaseProgressU> {
public:
    ~DsoBaseProgressU() override;
};

class DsoFtp2ProgressU : public DsoProgressBase<LvFtp2ProgressU> {
public:
    ~DsoFtp2ProgressU() override;

    void BeginDownloadFile(const uint16_t* path, bool* skip) override;
    void EndDownloadFile(const uint16_t* path, int64_t numBytes) override;
    void VerifyDownloadDir(const uint16_t* path, bool* skip) override;
    void BeginUploadFile(const uint16_t* path, bool* skip) override;
    void EndUploadFile(const uint16_t* path, int64_t numBytes) override;
    void VerifyUploadDir(const uint16_t* path, bool* skip) override;
    void VerifyDeleteDir(const uint16_t* path, bool* skip) override;
    void VerifyDeleteFile(const uint16_t* path, bool* skip) override;
    void UploadRate(int64_t byteCount, uint32_t bytesPerSec) override;
    void DownloadRate(int64_t byteCount, uint32_t bytesPerSec) override;

    LvFnBeginDownloadFileW m_fnBeginDownloadFile = nullptr;
    LvFnBeginUploadFileW m_fnBeginUploadFile = nullptr;
    LvFnDownloadRateW m_fnDownloadRate = nullptr;
    LvFnEndDownloadFileW m_fnEndDownloadFile = nullptr;
    LvFnEndUploadFileW m_fnEndUploadFile = nullptr;
    LvFnUploadRateW m_fnUploadRate = nullptr;
    LvFnVerifyDeleteDirW m_fnVerifyDeleteDir = nullptr;
    LvFnVerifyDeleteFileW m_fnVerifyDeleteFile = nullptr;
    LvFnVerifyDownloadDirW m_fnVerifyDownloadDir = nullptr;
    LvFnVerifyUploadDirW m_fnVerifyUploadDir = nullptr;
};

class DsoHttpProgressU : public DsoProgressBase<LvHttpProgressU> {
public:
    ~DsoHttpProgressU() override;

    void HttpRedirect(const uint16_t* originalUrl, const uint16_t* redirectUrl, bool* abort) override;
    void HttpChunked() override;
    void HttpBeginReceive() override;
    void HttpEndReceive(bool success) override;
    void HttpBeginSend() override;
    void HttpEndSend(bool success) override;
    void ReceiveRate(int64_t byteCount, uint32_t bytesPerSec) override;
    void SendRate(int64_t byteCount, uint32_t bytesPerSec) override;

    LvFnHttpBeginReceiveW m_fnHttpBeginReceive = nullptr;
    LvFnHttpBeginSendW m_fnHttpBeginSend = nullptr;
    LvFnHttpChunkedW m_fnHttpChunked = nullptr;
    LvFnHttpEndReceiveW m_fnHttpEndReceive = nullptr;
    LvFnHttpEndSendW m_fnHttpEndSend = nullptr;
    LvFnHttpRedirectW m_fnHttpRedirect = nullptr;
    LvFnReceiveRateW m_fnReceiveRate = nullptr;
    LvFnSendRateW m_fnSendRate = nullptr;
};

class DsoZipProgressU : public DsoProgressBase<LvZipProgressU> {
public:
    ~DsoZipProgressU() override;

    void ToBeAdded(const uint16_t* path, int64_t fileSize, bool* skip) override;
    void DirToBeAdded(const uint16_t* path, bool* skip) override;
    void FileAdded(const uint16_t* path, int64_t fileSize, bool* abort) override;
    void ToBeZipped(const uint16_t* path, int64_t fileSize, bool* skip) override;
    void FileZipped(const uint16_t* path, int64_t fileSize, int64_t compressedSize, bool* abort) override;
    void ToBeUnzipped(const uint16_t* path, int64_t compressedSize, int64_t fileSize, bool isDirectory,
                      bool* skip) override;
    void FileUnzipped(const uint16_t* path, int64_t compressedSize, int64_t fileSize, bool isDirectory,
                      bool* abort) override;
    void SkippedForUnzip(const uint16_t* path, int64_t compressedSize, int64_t fileSize, bool isDirectory) override;
    void AddFilesBegin() override;
    void AddFilesEnd() override;
    void WriteZipBegin() override;
    void WriteZipEnd() override;
    void UnzipBegin() override;
    void UnzipEnd() override;

    LvFnAddFilesBeginW m_fnAddFilesBegin = nullptr;
    LvFnAddFilesEndW m_fnAddFilesEnd = nullptr;
    LvFnDirToBeAddedW m_fnDirToBeAdded = nullptr;
    LvFnFileAddedW m_fnFileAdded = nullptr;
    LvFnFileUnzippedW m_fnFileUnzipped = nullptr;
    LvFnFileZippedW m_fnFileZipped = nullptr;
    LvFnSkippedForUnzipW m_fnSkippedForUnzip = nullptr;
    LvFnToBeAddedW m_fnToBeAdded = nullptr;
    LvFnToBeUnzippedW m_fnToBeUnzipped = nullptr;
    LvFnToBeZippedW m_fnToBeZipped = nullptr;
    LvFnUnzipBeginW m_fnUnzipBegin = nullptr;
    LvFnUnzipEndW m_fnUnzipEnd = nullptr;
    LvFnWriteZipBeginW m_fnWriteZipBegin = nullptr;
    LvFnWriteZipEndW m_fnWriteZipEnd = nullptr;
};

class DsoTarProgressU : public DsoProgressBase<LvTarProgressU> {
public:
    ~DsoTarProgressU() override;

    void NextTarFile(const uint16_t* path, int64_t fileSize, bool isDirectory, bool* skip) override;

    LvFnNextTarFileW m_fnNextTarFile = nullptr;
};

class DsoDureVozProgressU : public DsoProgressBase<LvDureVozProgressU> {
public:
    ~DsoDureVozProgressU() override;

    void EmailReceived(const uint16_t* subject, const uint16_t* fromAddr, const uint16_t* fromName,
                       const uint16_t* returnPath, const uint16_t* date, const uint16_t* uidl,
                       int sizeInBytes) override;

    LvFnEmailReceivedW m_fnEmailReceived = nullptr;
};

class DsoSFtpProgressU : public DsoProgressBase<LvSFtpProgressU> {
public:
    ~DsoSFtpProgressU() override;

    void UploadRate(int64_t byteCount, uint32_t bytesPerSec) override;
    void DownloadRate(int64_t byteCount, uint32_t bytesPerSec) override;

    LvFnDownloadRateW m_fnDownloadRate = nullptr;
    LvFnUploadRateW m_fnUploadRate = nullptr;
};
