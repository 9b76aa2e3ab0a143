// The list of local files to put into an archive or upload: for each, its
// disk path, the path it takes in the archive or on the server, and whether
// it is a directory. Built from paths and wildcard patterns.
#pragma once

#include <cstdint>

#include "core/DataBuffer.h"
#include "core/ExtPtrArray.h"
#include "core/LumvekObject.h"
#include "core/XString.h"
#include "platform/FileMatchingRules.h"

class LogBase;
class ProgressEvent;

class _lvFileObject : public LumvekObject {
public:
    _lvFileObject() : m_notOnDisk(false), m_isDirectory(false) {}

    bool m_notOnDisk;
    bool m_isDirectory;
    XString m_diskPath;
    DataBuffer m_data;
    XString m_archivePath;
};

// Lets a component stop a tree measurement: answer false to stop.
class _lvTreeSizeCb {
public:
    virtual ~_lvTreeSizeCb() {}
    virtual bool _treeSize_cb(LogBase&) { return true; }
};

class _lvFileList : public LumvekObject {
public:
    _lvFileList();
    _lvFileList(const _lvFileList&) = delete;
    _lvFileList& operator=(const _lvFileList&) = delete;

    unsigned get_Count() const { return static_cast<unsigned>(m_entries.getSize()); }
    void get_AppendFromDir(XString& out) { out.copyFromX(m_appendFromDir); }
    void put_AppendFromDir(XString& dir) { m_appendFromDir.copyFromX(dir); }
    void put_AppendFromDirUtf8(const char* dir) { m_appendFromDir.setFromUtf8(dir); }

    // False when i is out of range.
    bool get_DiskPath(unsigned i, XString& out);
    bool get_ArchivePath(unsigned i, XString& out);
    bool put_ArchivePath(unsigned i, XString& path);
    bool get_IsDirectory(unsigned i);
    bool get_IsOnDisk(unsigned i);
    bool get_Data(unsigned i, DataBuffer& out);
    // Every occurrence of find in every archive path (case-sensitive).
    bool stringReplace(const char* find, const char* replacement);

    bool getFilesInDirectory_3(XString& pattern, ExtPtrArraySb& out, LogBase& log);
    bool getDirsInDirectory_3(XString& pattern, ExtPtrArraySb& out, LogBase& log);

    // Splits a path or pattern into the directory to list, the pattern of
    // names and the path relative to the append-from directory.
    void parseFilePattern(XString& pattern, bool keepRelativeForDirs, XString& baseDir, XString& relativeDir,
                          XString& filePattern, XString& fullPath, bool& isDirectory, bool& isFile, LogBase& log);
    bool appendFile(XString& path, LogBase& log);
    // An entry for a directory that is not read from disk.
    bool appendDirEntry(XString& path, LogBase& log);
    // The number of entries added; 0 on failure.
    int appendFilesEx_2(XString& pattern, bool recurse, bool saveExtraPath, bool archiveOnly, bool includeHidden,
                        bool includeSystem, LogBase& log);
    int appendFiles_2(XString& pattern, bool recurse, LogBase& log);

    // Sums the sizes and counts the files and sub-directories of a tree.
    // False when the callback or the application (polled at the heartbeat)
    // stops it.
    static bool treeSize(XString& dir, bool recurse, FileMatchingSpec& matchSpec, int64_t& totalBytes, int& fileCount,
                         int& dirCount, _lvTreeSizeCb* cb, ProgressEvent* event, uint32_t heartbeatMs, bool& aborted,
                         LogBase& log);

    XString m_appendFromDir;
    ExtPtrArray m_entries;
    FileMatchingSpec m_spec;

private:
    _lvFileObject* entryAt(unsigned i) const;
    bool addEntry(XString& diskPath, XString& archivePath, bool isDirectory, bool notOnDisk);
};
