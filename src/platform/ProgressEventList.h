// Every progress event once, as X(name, (parameters), (arguments),
// (callbacks)). The sink's virtual functions and the sinks that pass events
// on are written from these lists, so an event is added in one place. The
// first four are the ones every sink form handles; the rest follow. The
// callbacks name, for each UTF-16 event interface that receives the event,
// its callback there ("base": every interface); tools/lvgen.py reads them
// for the C setters of each interface.
//
// Out flags (abort, skip) arrive false; a sink only ever sets them true.
// pevHttpRedirect's abort means the redirect is not followed and the
// request fails.
#pragma once

// One event a line: tools/lvgen.py reads the lines as they stand.
// clang-format off
#define LV_PROGRESS_CORE_EVENTS(X) \
    X(pevPercentDone, (int pctDone, bool& abort), (pctDone, abort), (base PercentDone)) \
    X(pevAbortCheck, (bool& abort), (abort), (base AbortCheck)) \
    X(pevProgressInfo, (const char* name, const char* value), (name, value), (base ProgressInfo)) \
    X(pevTaskCompleted, (ClsTask* task), (task), (base TaskIdCompleted))

#define LV_PROGRESS_TRANSFER_EVENTS(X) \
    X(pevTextData, (const char* text), (text), (base TextData)) \
    X(pevBinaryData, (const void* data, uint32_t length), (data, length), ()) \
    X(pevSendRate, (int64_t byteCount, uint32_t bytesPerSec), (byteCount, bytesPerSec), (http SendRate, ftp UploadRate, sftp UploadRate)) \
    X(pevReceiveRate, (int64_t byteCount, uint32_t bytesPerSec), (byteCount, bytesPerSec), (http ReceiveRate, ftp DownloadRate, sftp DownloadRate)) \
    X(pevFtpBeginDownload, (const char* path, bool& skip), (path, skip), (ftp BeginDownloadFile)) \
    X(pevFtpEndDownload, (const char* path, int64_t numBytes), (path, numBytes), (ftp EndDownloadFile)) \
    X(pevFtpVerifyDownloadDir, (const char* path, bool& skip), (path, skip), (ftp VerifyDownloadDir)) \
    X(pevFtpBeginUpload, (const char* path, bool& skip), (path, skip), (ftp BeginUploadFile)) \
    X(pevFtpEndUpload, (const char* path, int64_t numBytes), (path, numBytes), (ftp EndUploadFile)) \
    X(pevFtpVerifyUploadDir, (const char* path, bool& skip), (path, skip), (ftp VerifyUploadDir)) \
    X(pevFtpVerifyDeleteDir, (const char* path, bool& skip), (path, skip), (ftp VerifyDeleteDir)) \
    X(pevFtpVerifyDeleteFile, (const char* path, bool& skip), (path, skip), (ftp VerifyDeleteFile)) \
    X(pevHttpChunked, (), (), (http HttpChunked)) \
    X(pevHttpBeginReceive, (), (), (http HttpBeginReceive)) \
    X(pevHttpEndReceive, (bool success), (success), (http HttpEndReceive)) \
    X(pevHttpBeginSend, (), (), (http HttpBeginSend)) \
    X(pevHttpEndSend, (bool success), (success), (http HttpEndSend)) \
    X(pevHttpRedirect, (const char* originalUrl, const char* redirectUrl, bool& abort), (originalUrl, redirectUrl, abort), (http HttpRedirect)) \
    X(pevTarNextFile, (const char* path, int64_t fileSize, bool isDirectory, bool& skip), (path, fileSize, isDirectory, skip), (tar NextTarFile)) \
    X(pevEmailReceived, (const char* subject, const char* fromAddr, const char* fromName, const char* returnPath, const char* date, const char* uidl, int sizeInBytes), (subject, fromAddr, fromName, returnPath, date, uidl, sizeInBytes), (durevoz EmailReceived))

#define LV_PROGRESS_ZIP_EVENTS(X) \
    X(pevZipToBeAdded, (const char* path, int64_t fileSize, bool& skip), (path, fileSize, skip), (zip ToBeAdded)) \
    X(pevZipDirToBeAdded, (const char* path, bool& skip), (path, skip), (zip DirToBeAdded)) \
    X(pevZipFileAdded, (const char* path, int64_t fileSize, bool& abort), (path, fileSize, abort), (zip FileAdded)) \
    X(pevToBeZipped, (const char* name, int64_t fileSize, bool& skip), (name, fileSize, skip), (zip ToBeZipped)) \
    X(pevFileZipped, (const char* name, int64_t fileSize, int64_t compressedSize, bool& abort), (name, fileSize, compressedSize, abort), (zip FileZipped)) \
    X(pevToBeUnzipped, (const char* name, int64_t compressedSize, int64_t fileSize, bool isDirectory, bool& skip), (name, compressedSize, fileSize, isDirectory, skip), (zip ToBeUnzipped)) \
    X(pevSkippedForUnzip, (const char* name, int64_t compressedSize, int64_t fileSize, bool isDirectory), (name, compressedSize, fileSize, isDirectory), (zip SkippedForUnzip)) \
    X(pevFileUnzipped, (const char* name, int64_t compressedSize, int64_t fileSize, bool isDirectory, bool& abort), (name, compressedSize, fileSize, isDirectory, abort), (zip FileUnzipped)) \
    X(pevZipAddFilesBegin, (), (), (zip AddFilesBegin)) \
    X(pevZipAddFilesEnd, (), (), (zip AddFilesEnd)) \
    X(pevWriteZipBegin, (), (), (zip WriteZipBegin)) \
    X(pevWriteZipEnd, (), (), (zip WriteZipEnd)) \
    X(pevUnzipBegin, (), (), (zip UnzipBegin)) \
    X(pevUnzipEnd, (), (), (zip UnzipEnd))

// clang-format on

#define LV_PROGRESS_OTHER_EVENTS(X) LV_PROGRESS_TRANSFER_EVENTS(X) LV_PROGRESS_ZIP_EVENTS(X)
#define LV_PROGRESS_EVENTS(X) LV_PROGRESS_CORE_EVENTS(X) LV_PROGRESS_OTHER_EVENTS(X)

// Declarations for each event of a list: the sink's own, and an override.
#define LV_PROGRESS_EVENT_VIRTUAL(name, params, args, callbacks) virtual void name params;
#define LV_PROGRESS_EVENT_OVERRIDE(name, params, args, callbacks) void name params override;
