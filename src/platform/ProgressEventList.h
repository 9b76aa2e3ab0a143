// Every progress event once, as X(name, (parameters), (arguments)). The
// sink's virtual functions and the sinks that pass events on are written
// from these lists, so an event is added in one place. The first four are
// the ones every sink form handles; the rest follow.
//
// Out flags (abort, skip) arrive false; a sink only ever sets them true.
// pevHttpRedirect's abort means the redirect is not followed and the
// request fails.
#pragma once

#define LV_PROGRESS_CORE_EVENTS(X) \
    X(pevPercentDone, (int pctDone, bool& abort), (pctDone, abort)) \
    X(pevAbortCheck, (bool& abort), (abort)) \
    X(pevProgressInfo, (const char* name, const char* value), (name, value)) \
    X(pevTaskCompleted, (ClsTask* task), (task))

#define LV_PROGRESS_OTHER_EVENTS(X) \
    X(pevTextData, (const char* text), (text)) \
    X(pevBinaryData, (const void* data, uint32_t length), (data, length)) \
    X(pevSendRate, (int64_t byteCount, uint32_t bytesPerSec), (byteCount, bytesPerSec)) \
    X(pevReceiveRate, (int64_t byteCount, uint32_t bytesPerSec), (byteCount, bytesPerSec)) \
    X(pevFtpBeginDownload, (const char* path, bool& skip), (path, skip)) \
    X(pevFtpEndDownload, (const char* path, int64_t numBytes), (path, numBytes)) \
    X(pevFtpVerifyDownloadDir, (const char* path, bool& skip), (path, skip)) \
    X(pevFtpBeginUpload, (const char* path, bool& skip), (path, skip)) \
    X(pevFtpEndUpload, (const char* path, int64_t numBytes), (path, numBytes)) \
    X(pevFtpVerifyUploadDir, (const char* path, bool& skip), (path, skip)) \
    X(pevFtpVerifyDeleteDir, (const char* path, bool& skip), (path, skip)) \
    X(pevFtpVerifyDeleteFile, (const char* path, bool& skip), (path, skip)) \
    X(pevHttpChunked, (), ()) \
    X(pevHttpBeginReceive, (), ()) \
    X(pevHttpEndReceive, (bool success), (success)) \
    X(pevHttpBeginSend, (), ()) \
    X(pevHttpEndSend, (bool success), (success)) \
    X(pevHttpRedirect, (const char* originalUrl, const char* redirectUrl, bool& abort), (originalUrl, redirectUrl, abort)) \
    X(pevTarNextFile, (const char* path, int64_t fileSize, bool isDirectory, bool& skip), (path, fileSize, isDirectory, skip)) \
    X(pevEmailReceived, (const char* subject, const char* fromAddr, const char* fromName, const char* returnPath, const char* date, const char* uidl, int sizeInBytes), (subject, fromAddr, fromName, returnPath, date, uidl, sizeInBytes)) \
    X(pevZipToBeAdded, (const char* path, int64_t fileSize, bool& skip), (path, fileSize, skip)) \
    X(pevZipDirToBeAdded, (const char* path, bool& skip), (path, skip)) \
    X(pevZipFileAdded, (const char* path, int64_t fileSize, bool& abort), (path, fileSize, abort)) \
    X(pevToBeZipped, (const char* name, int64_t fileSize, bool& skip), (name, fileSize, skip)) \
    X(pevFileZipped, (const char* name, int64_t fileSize, int64_t compressedSize, bool& abort), (name, fileSize, compressedSize, abort)) \
    X(pevToBeUnzipped, (const char* name, int64_t compressedSize, int64_t fileSize, bool isDirectory, bool& skip), (name, compressedSize, fileSize, isDirectory, skip)) \
    X(pevSkippedForUnzip, (const char* name, int64_t compressedSize, int64_t fileSize, bool isDirectory), (name, compressedSize, fileSize, isDirectory)) \
    X(pevFileUnzipped, (const char* name, int64_t compressedSize, int64_t fileSize, bool isDirectory, bool& abort), (name, compressedSize, fileSize, isDirectory, abort)) \
    X(pevZipAddFilesBegin, (), ()) \
    X(pevZipAddFilesEnd, (), ()) \
    X(pevWriteZipBegin, (), ()) \
    X(pevWriteZipEnd, (), ()) \
    X(pevUnzipBegin, (), ()) \
    X(pevUnzipEnd, (), ())

#define LV_PROGRESS_EVENTS(X) LV_PROGRESS_CORE_EVENTS(X) LV_PROGRESS_OTHER_EVENTS(X)

// Declarations for each event of a list: the sink's own, and an override.
#define LV_PROGRESS_EVENT_VIRTUAL(name, params, args) virtual void name params;
#define LV_PROGRESS_EVENT_OVERRIDE(name, params, args) void name params override;
