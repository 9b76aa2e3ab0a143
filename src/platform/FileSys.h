// The file system layer: opening files in the library's fixed modes, whole
// file writes, copies and appends, queries, moves and deletions, temporary
// names and tree deletion. Paths are UTF-8 (an XString, or a C string in the
// operations whose names end in Utf8) and '/' is the only separator.
//
// Failures are false, null, 0 or -1 results with their reasons logged.
// Operations taking a LogBase pointer accept null: nothing is logged then.
// Sizes and offsets are 64-bit; a size that does not fit the form asked for
// is a failure, never a truncated value.
#pragma once

#include <cstdint>

class DataBuffer;
class FileMatchingSpec;
class LogBase;
class LumvekFileTime;
class LumvekHandle;
class ProgressMonitor;
class StringBuffer;
class XString;

// Open error codes, written only when an open fails (callers set 0 first).
enum LvOpenError {
    kOpenAccessDenied = 1,   // EPERM
    kOpenNotFound = 2,       // ENOENT
    kOpenGeneral = 3,        // any errno not listed (EACCES among them)
    kOpenExists = 4,         // EEXIST
    kOpenIsDirectory = 5,    // EISDIR
    kOpenLoop = 6,           // ELOOP
    kOpenProcessLimit = 7,   // EMFILE
    kOpenNameTooLong = 8,    // ENAMETOOLONG
    kOpenSystemLimit = 9,    // ENFILE
    kOpenNoDevice = 10,      // ENODEV
    kOpenNoMemory = 11,      // ENOMEM
    kOpenNoSpace = 12,       // ENOSPC
    kOpenNotDirectory = 13,  // ENOTDIR
    kOpenTooLarge = 14,      // EOVERFLOW
    kOpenReadOnlyFs = 15,    // EROFS
    kOpenBusy = 16           // ETXTBSY
};

class FileSys {
public:
    virtual ~FileSys() {}

    static int openErrorFromErrno(int err);

    // ---- Opening (FileSysOpen.cpp). Each returns a new handle the caller
    // deletes, or null; the forms ending in 3 fill the caller's handle. The
    // flag arguments are the Windows build's share modes. ----
    static LumvekHandle* openFileLinux(XString& path, const char* mode, int& errorCode, LogBase* log);
    static LumvekHandle* openForReadOnly(XString& path, int flags, int& errorCode, LogBase* log);
    static bool OpenForRead3(LumvekHandle& handle, XString& path, int flags, int& errorCode, LogBase* log);
    // Creates or truncates.
    static LumvekHandle* openForWriteOnly(XString& path, int flags, int& errorCode, LogBase* log);
    static bool OpenForWrite3(LumvekHandle& handle, XString& path, int flags, int& errorCode, LogBase* log);
    // As openForWriteOnly; nothing hides a file here.
    static LumvekHandle* openForWriteHidden(XString& path, int flags, int& errorCode, LogBase* log);
    static bool OpenForWriteHidden3(LumvekHandle& handle, XString& path, int flags, int& errorCode, LogBase* log);
    static LumvekHandle* openForAppend(XString& path, int flags, int& errorCode, LogBase* log);
    static bool OpenForAppend3(LumvekHandle& handle, XString& path, int flags, int& errorCode, LogBase* log);
    static LumvekHandle* openDirForRead(XString& path, int flags, int& errorCode, LogBase* log);
    static LumvekHandle* openDirForReadLinux(XString& path, int flags, int& errorCode, LogBase* log);
    static bool OpenDirForRead3(LumvekHandle& handle, XString& path, int flags, int& errorCode, LogBase* log);
    static LumvekHandle* openDirForReadWrite(XString& path, int flags, int& errorCode, LogBase* log);
    static LumvekHandle* openDirForReadWriteLinux(XString& path, int flags, int& errorCode, LogBase* log);
    static bool OpenDirForReadWrite3(LumvekHandle& handle, XString& path, int flags, int& errorCode, LogBase* log);
    // Read-write, created when missing with permission 0600, never truncated.
    static LumvekHandle* openFileLinuxRandomAccess(XString& path, int& errorCode, LogBase* log);
    // The same, positioned at offset 0.
    static LumvekHandle* openForReadWrite(XString& path, int flags, int& errorCode, LogBase* log);
    static bool OpenForReadWrite3(LumvekHandle& handle, XString& path, int flags, int& errorCode, LogBase* log);
    // Works for files and directories.
    static LumvekHandle* getReadOnlyFileOrDirHandle(XString& path, LogBase* log);
    static bool checkOpenForRead(XString& path, LogBase* log);
    // Creates an empty file when missing; an existing one is left unchanged.
    static bool createFileX_ifNotExists(XString& path, LogBase* log);
    // Wraps an open descriptor as a stream in the mode (which must not
    // truncate); on failure the descriptor is closed and null answered.
    static LumvekHandle* handleFromDescriptor(int fd, const char* mode, const char* path, int& errorCode, LogBase* log);
    // Creates a new file under an unpredictable name in directory (see
    // GetTempFilename3), exclusively and without following a link, with
    // permission 0600; pathOut receives its name. Null on failure.
    static LumvekHandle* createTempFileExclusive(const char* directory, const char* baseName, StringBuffer& pathOut,
                                                 LogBase& log);

    // ---- Whole files and open handles (FileSysWrite.cpp) ----
    static bool writeFileX(XString& path, const void* bytes, uint32_t count, LogBase& log);
    static bool writeFileUtf8(const char* path, const DataBuffer& data, LogBase& log);
    static bool writeFileUtf8(const char* path, const void* bytes, uint32_t count, LogBase& log);
    // Nothing to append: true without touching the file. Otherwise creates a
    // missing file with permission 0600.
    static bool appendFileX(XString& path, const void* bytes, uint32_t count, LogBase& log);
    static bool appendStringToFile(const char* path, const char* text, LogBase& log);
    static bool writeFileWithHeaderX(XString& path, const void* header, uint32_t headerCount, const void* data,
                                     uint32_t dataCount, LogBase& log);
    // Writes the bytes to a new temporary file in directory, created
    // exclusively with permission 0600; pathOut receives its name.
    static bool WriteTempFile(XString& directory, XString& baseName, const void* bytes, uint32_t count,
                              XString& pathOut, LogBase* log);
    // Replaces out with up to count bytes; true also when the file ended
    // first.
    static bool ReadBytes(LumvekHandle& handle, uint32_t count, DataBuffer& out, LogBase& log);
    static bool WriteBytes(LumvekHandle& handle, const void* bytes, uint32_t count, LogBase& log);
    static bool writeToOpenFile(LumvekHandle& handle, const void* bytes, uint32_t count, LogBase& log);
    // Copies exactly length bytes from the source's position to the target's;
    // a source that ends first is a failure.
    static bool copyFileData(LumvekHandle& source, LumvekHandle& target, int64_t length, bool checkAbort,
                             ProgressMonitor* pm, LogBase* log);
    static bool CopyToHandle(XString& path, int64_t offset, int64_t length, LumvekHandle& target, bool checkAbort,
                             ProgressMonitor* pm, LogBase* log);
    // Clears digest, then appends the digest of the whole file by the hash id.
    static bool hashFile(int hashId, const char* path, DataBuffer& digest, ProgressMonitor* pm, LogBase& log);

    // ---- Queries (FileSysQuery.cpp) ----
    static bool fileExistsX(XString& path, bool& unableToCheck, LogBase* log);
    static bool fileExistsUtf8(const char* path, LogBase* log, bool* unableToCheck);
    // statFailed is set when the path could not be examined. Never logs.
    static bool IsExistingDirectory(XString& path, bool& statFailed, LogBase* log);
    // 1 regular file, 2 directory, 3 symbolic link (links not followed), 99
    // anything else; 0 when it does not exist, -1 when it cannot be checked.
    static int filePathType(XString& path, bool doNotFollowLinks, LogBase* log);
    // 0 and ok false when the path cannot be examined or its size does not
    // fit in 32 bits. Never logs.
    static uint32_t fileSizeX_32(XString& path, LogBase* log, bool& ok);
    static uint32_t fileSizeUtf8_32(const char* path, LogBase* log, bool& ok);
    static int64_t fileSizeX_64(XString& path, LogBase* log, bool& ok);
    static int64_t fileSizeUtf8_64(const char* path, LogBase* log, bool& ok);
    // The full mode word; 420 (octal 644) and ok false when unavailable.
    static uint32_t getUnixPerms(XString& path, LogBase* log, bool& ok);
    static bool GetFileLastModTimeGmt(XString& path, LumvekFileTime& out, LogBase* log);
    static bool GetFileCreateTimeGmt(XString& path, LumvekFileTime& out, LogBase* log);
    static bool GetFileLastAccessGmt(XString& path, LumvekFileTime& out, LogBase* log);
    // 0 when unavailable.
    static uint32_t fileLastModUnix32(XString& path, LogBase* log);
    static bool symlinkTarget(XString& linkPath, XString& target, LogBase& log);
    // Empty when the working directory cannot be read.
    static void getCurrentDir(XString& out);
    // "TMPDIR" when set, not empty and at most 255 bytes, else "/tmp"; read
    // once per process.
    static void GetTemporaryPath(XString& out);

    // ---- Changes (FileSysChange.cpp) ----
    // One rename: a move across file systems fails.
    static bool moveFileX(XString& from, XString& to, LogBase& log);
    static bool moveFileUtf8(const char* from, const char* to, LogBase& log);
    static bool moveFileLinux(const char* from, const char* to, LogBase& log);
    // The bytes only; times and permission bits are not copied.
    static bool copyFileX(XString& from, XString& to, bool failIfExists, LogBase& log);
    static bool copyFileLinux(const char* from, const char* to, bool failIfExists, LogBase& log);
    // One remove: an empty directory goes too; a missing file is a failure.
    static bool deleteFileX(XString& path, LogBase& log);
    static bool deleteFileLinux(const char* path, LogBase& log);
    static bool deleteFileUtf8(const char* path, LogBase& log);
    // An existing entry of the name counts as success.
    static bool createDir(XString& path, LogBase& log);
    static bool deleteDir(XString& path, LogBase& log);
    static bool setCurrentDir(XString& path);
    static bool setPerm(const char* path, unsigned mode, LogBase& log);
    static bool setFileTimeGmt(XString& path, const LumvekFileTime& t, LogBase& log);
    // The creation time is not kept by the file system.
    static bool setFileTimeGmt_3(XString& path, const LumvekFileTime& create, const LumvekFileTime& access,
                                 const LumvekFileTime& modify, LogBase& log);
    static bool symlinkCreate(XString& targetPath, XString& linkPath, LogBase& log);

    // ---- Trees and wildcards (FileSysTree.cpp) ----
    // Deletes the directory and everything in it that the matchSpec does not
    // skip. Symbolic links are never followed, so nothing outside the tree
    // is touched; a link (or a skipped entry) keeps its directory and makes
    // the result false.
    static bool deleteTreeUtf8(const char* directory, FileMatchingSpec& matchSpec, LogBase& log);
    // Deletes one file, or every file of a directory that matches the final
    // part of a pattern ('*' only is a wildcard, case ignored).
    static void deleteMatchingUtf8(const char* pathOrPattern, bool noDelete, LogBase& log);

    // ---- Temporary names (FileSysTemp.cpp). The name is not created. ----
    static bool GetTempFilename3(XString& baseName, XString& directory, XString& out, LogBase& log);
    static bool GetTempFilename2(XString& baseName, XString& out, LogBase& log);
    static bool GetTempFilename2Utf8(const char* baseName, StringBuffer& out, LogBase& log);
    static bool GetTempFilename3Utf8(const char* baseName, const char* directory, StringBuffer& out, LogBase& log);
    static bool GetTemporaryFilename(XString& directory, XString& baseName, XString& out, LogBase& log);
    // Four characters from A-Z and 0-9, drawn from the system's random source.
    static bool AppendRandomStr(StringBuffer& out);

    // The final part of a path (after the last '/').
    static void getFinalFilenamePartLinuxUtf8(const char* path, XString& out);
    static void getFinalFilenamePartLinuxSb(const char* path, StringBuffer& out);
};
