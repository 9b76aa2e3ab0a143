// The file-access component: one open file with sequential and positioned
// reads and writes, block access and text appends (ClsFileAccess.cpp), the
// fragment scan and the whole-file operations that split, join, compare and
// rewrite files (FileAccessWhole.cpp), and the stateless file, directory,
// path and time operations (FileAccessPaths.cpp). Shortcut files are read by
// ShortcutReader.h.
//
// Sizes, offsets and block numbers are 64-bit throughout; a count from the
// caller is checked against the file before memory is reserved for it.
#pragma once

#include <cstdint>

#include "core/XString.h"
#include "frame/ClsBase.h"
#include "platform/LumvekHandle.h"

class ClsBinData;
class ClsDateTime;
class ClsStringBuilder;
class DataBuffer;
struct _lvShortcutInfo;

class ClsFileAccess : public ClsBase {
public:
    // Null when memory runs out.
    static ClsFileAccess* createNewCls();
    ~ClsFileAccess() override;

    // ---- Properties ----
    bool get_EndOfFile() const { return m_endOfFile; }
    int get_FileOpenError() const { return m_fileOpenError; }
    void get_FileOpenErrorMsg(XString& out);
    // Exclusive opens exist only in the Windows build; here it is kept and
    // read back without effect.
    bool get_LockFileOnOpen() const { return m_lockFileOnOpen; }
    void put_LockFileOnOpen(bool on) { m_lockFileOnOpen = on; }
    void get_CurrentDir(XString& out);

    // ---- The open file (ClsFileAccess.cpp) ----
    bool OpenForRead(XString& path);
    bool OpenForWrite(XString& path);
    bool OpenForReadWrite(XString& path);
    bool OpenForAppend(XString& path);
    // Windows only: fails with "Not implemented for Linux.".
    bool FileOpen(XString& path, int accessMode, int shareMode, int createDisposition, int attributes);
    void FileClose();
    bool FileRead(int maxNumBytes, DataBuffer& out);
    bool FileReadBd(int maxNumBytes, ClsBinData& binData);
    bool FileWrite(DataBuffer& bytes);
    bool FileWrite2(DataBuffer& bytes);
    bool FileWriteBd(ClsBinData& binData, int offset, int numBytes);
    bool AppendBd(ClsBinData& binData);
    bool AppendAnsi(XString& text);
    bool AppendText(XString& text, XString& charset);
    bool AppendSb(ClsStringBuilder& sb, XString& charset);
    bool AppendUtf8BOM();
    bool AppendUnicodeBOM();
    bool FileSeek(int offset, int origin);
    bool Truncate();
    // -1 on failure, and when the count does not fit in an int.
    int GetNumBlocks(int blockSize);
    bool ReadBlock(int blockIndex, int blockSize, DataBuffer& out);
    bool ReadBlockBd(int blockIndex, int blockSize, ClsBinData& binData);

    // ---- Fragments and whole files (FileAccessWhole.cpp) ----
    // 1 found, 0 none left, -1 error.
    int ReadNextFragment(bool startAtBeginning, XString& beginMarker, XString& endMarker, XString& charset,
                         ClsStringBuilder& sb);
    bool SplitFile(XString& path, XString& partPrefix, XString& partExtension, int partSize, XString& destDir);
    bool ReassembleFile(XString& partsDir, XString& partPrefix, XString& partExtension, XString& outPath);
    // The number of replacements, -1 on failure.
    int ReplaceStrings(XString& path, XString& charset, XString& existing, XString& replacement);
    bool FileContentsEqual(XString& path1, XString& path2);
    bool GenBlockId(int blockIndex, int length, XString& encoding, XString& out);

    // ---- Paths, directories and times (FileAccessPaths.cpp) ----
    bool ReadEntireFile(XString& path, DataBuffer& out);
    bool ReadEntireTextFile(XString& path, XString& charset, XString& out);
    bool ReadBinaryToEncoded(XString& path, XString& encoding, XString& out);
    bool WriteEntireFile(XString& path, DataBuffer& bytes);
    bool WriteEntireTextFile(XString& path, XString& text, XString& charset, bool includePreamble);
    bool FileCopy(XString& existing, XString& newPath, bool failIfExists);
    bool FileRename(XString& existing, XString& newPath);
    bool FileDelete(XString& path);
    bool FileExists(XString& path);
    int FileExists3(XString& path);
    // These three set LastMethodSuccess themselves: their results are sizes.
    int FileSize(XString& path);
    int64_t FileSize64(XString& path);
    bool FileSizeStr(XString& path, XString& out);
    int FileType(XString& path);
    bool DirCreate(XString& path);
    bool DirDelete(XString& path);
    bool DirEnsureExists(XString& path);
    bool DirAutoCreate(XString& filePath);
    bool TreeDelete(XString& path);
    bool SymlinkCreate(XString& targetPath, XString& linkPath);
    bool SymlinkTarget(XString& linkPath, XString& out);
    bool GetDirectoryName(XString& path, XString& out);
    bool GetExtension(XString& path, XString& out);
    bool GetFileName(XString& path, XString& out);
    bool GetFileNameWithoutExtension(XString& path, XString& out);
    bool GetTempFilename(XString& dirPath, XString& prefix, XString& out);
    ClsDateTime* GetFileTime(XString& path, int which);
    ClsDateTime* GetLastModified(XString& path);
    bool SetFileTimes(XString& path, ClsDateTime& createTime, ClsDateTime& lastAccessTime, ClsDateTime& lastModTime);
    bool SetLastModified(XString& path, ClsDateTime& lastModified);
    bool SetCurrentDir(XString& path);

    // ---- Shortcut files (ShortcutReader.cpp) ----
    // A quick structural check of a file of at most 100000 bytes.
    static bool parseableShortcut(XString& path, LogBase& log);
    // The five text fields; true when the walk reaches the end.
    static bool readShortcut(XString& path, _lvShortcutInfo& info, LogBase& log);

private:
    enum class OpenMode { Read, Write, ReadWrite, Append };

    ClsFileAccess();
    // An empty name is UTF-8; a name no charset answers to is refused.
    static bool charsetCodePage(XString& charset, int& codePage, LogBase& log);
    bool openInMode(OpenMode mode, const char* methodName, XString& path);
    // Resets the state every open starts from.
    void resetForOpen();
    // Reads up to n bytes at the current position, appended to out.
    bool readAppend(int n, DataBuffer& out, LogBase& log);
    bool writeBytes(const void* bytes, uint32_t count, LogBase& log);
    bool appendConverted(XString& text, int codePage, LogBase& log);
    bool readBlockInto(int blockIndex, int blockSize, DataBuffer& out, LogBase& log);
    int fragmentScan(XString& beginMarker, XString& endMarker, XString& charset, ClsStringBuilder& sb, LogBase& log);

    bool m_endOfFile;
    LumvekHandle m_file;
    bool m_lockFileOnOpen;
    int32_t m_fileOpenError;
    XString m_fileOpenErrorMsg;
    int64_t m_fragmentOffset;
};
