/* What every C header of the library shares: the handle types of the text
 * and byte holders, and the signatures of the event callbacks.
 *
 * Text is NUL-terminated UTF-16 in the machine's byte order. An out flag is a
 * pointer to an int that the library has set to 0; store a non-zero value to
 * answer yes (skip this item, or abort the operation, as the event says).
 * Sizes and byte counts are signed 64-bit; rates are bytes per second. */
#ifndef LUMVEK_C_LVBASE_H
#define LUMVEK_C_LVBASE_H

#include <stdint.h>

#include "lumvek/LvExport.h"

/* A handle is a pointer to the library's object; C sees it as an opaque
 * struct, C++ as the class itself. */
#ifdef __cplusplus
#  define LV_DECLARE_HANDLE(name) class name
#else
#  define LV_DECLARE_HANDLE(name) typedef struct name name
#endif

#ifndef LV_HANDLE_LvString
#define LV_HANDLE_LvString
LV_DECLARE_HANDLE(LvString);
#endif
#ifndef LV_HANDLE_LvByteData
#define LV_HANDLE_LvByteData
LV_DECLARE_HANDLE(LvByteData);
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef void (*LvFnAbortCheckW)(int* abort);
typedef void (*LvFnPercentDoneW)(int pctDone, int* abort);
typedef void (*LvFnProgressInfoW)(const uint16_t* name, const uint16_t* value);
typedef void (*LvFnTaskIdCompletedW)(int taskId);
typedef void (*LvFnTextDataW)(const uint16_t* text);

typedef void (*LvFnBeginDownloadFileW)(const uint16_t* path, int* skip);
typedef void (*LvFnBeginUploadFileW)(const uint16_t* path, int* skip);
typedef void (*LvFnVerifyDeleteDirW)(const uint16_t* path, int* skip);
typedef void (*LvFnVerifyDeleteFileW)(const uint16_t* path, int* skip);
typedef void (*LvFnVerifyDownloadDirW)(const uint16_t* path, int* skip);
typedef void (*LvFnVerifyUploadDirW)(const uint16_t* path, int* skip);
typedef void (*LvFnEndDownloadFileW)(const uint16_t* path, int64_t numBytes);
typedef void (*LvFnEndUploadFileW)(const uint16_t* path, int64_t numBytes);
typedef void (*LvFnDownloadRateW)(int64_t byteCount, uint32_t bytesPerSec);
typedef void (*LvFnUploadRateW)(int64_t byteCount, uint32_t bytesPerSec);
typedef void (*LvFnReceiveRateW)(int64_t byteCount, uint32_t bytesPerSec);
typedef void (*LvFnSendRateW)(int64_t byteCount, uint32_t bytesPerSec);

typedef void (*LvFnHttpBeginReceiveW)(void);
typedef void (*LvFnHttpBeginSendW)(void);
typedef void (*LvFnHttpChunkedW)(void);
typedef void (*LvFnHttpEndReceiveW)(int success);
typedef void (*LvFnHttpEndSendW)(int success);
typedef void (*LvFnHttpRedirectW)(const uint16_t* originalUrl, const uint16_t* redirectUrl,
                                  int* abort);

typedef void (*LvFnEmailReceivedW)(const uint16_t* subject, const uint16_t* fromAddr,
                                   const uint16_t* fromName, const uint16_t* returnPath,
                                   const uint16_t* date, const uint16_t* uidl, int sizeInBytes);

typedef void (*LvFnNextTarFileW)(const uint16_t* path, int64_t fileSize, int isDirectory,
                                 int* skip);

typedef void (*LvFnAddFilesBeginW)(void);
typedef void (*LvFnAddFilesEndW)(void);
typedef void (*LvFnUnzipBeginW)(void);
typedef void (*LvFnUnzipEndW)(void);
typedef void (*LvFnWriteZipBeginW)(void);
typedef void (*LvFnWriteZipEndW)(void);
typedef void (*LvFnDirToBeAddedW)(const uint16_t* path, int* skip);
typedef void (*LvFnToBeAddedW)(const uint16_t* path, int64_t fileSize, int* skip);
typedef void (*LvFnToBeZippedW)(const uint16_t* path, int64_t fileSize, int* skip);
typedef void (*LvFnFileAddedW)(const uint16_t* path, int64_t fileSize, int* abort);
typedef void (*LvFnFileZippedW)(const uint16_t* path, int64_t fileSize, int64_t compressedSize,
                                int* abort);
typedef void (*LvFnToBeUnzippedW)(const uint16_t* path, int64_t compressedSize,
                                  int64_t fileSize, int* skip);
typedef void (*LvFnFileUnzippedW)(const uint16_t* path, int64_t compressedSize,
                                  int64_t fileSize, int* abort);
typedef void (*LvFnSkippedForUnzipW)(const uint16_t* path, int64_t compressedSize,
                                     int64_t fileSize, int isDirectory);

#ifdef __cplusplus
}
#endif

#endif
