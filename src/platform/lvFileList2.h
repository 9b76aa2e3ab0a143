// The local directory lister: from a base directory, a file-name pattern
// and switches it collects files (and, when recursing, sub-directories) as
// typed full paths, breadth first. Symbolic links and special files are
// never listed.
#pragma once

#include <cstdint>

#include "core/ExtPtrArray.h"
#include "core/XString.h"

class ExtPtrArrayXs;
class FileMatchingSpec;
class LogBase;
class ProgressMonitor;
class StringBuffer;

class _lvFileList2 {
public:
    _lvFileList2();
    virtual ~_lvFileList2() {}
    _lvFileList2(const _lvFileList2&) = delete;
    _lvFileList2& operator=(const _lvFileList2&) = delete;

    void put_Recurse(bool b) { m_recurse = b; }
    void put_ArchiveOnly(bool b) { m_archiveOnly = b; }
    void put_IncludeHidden(bool b) { m_includeHidden = b; }
    void put_IncludeSystem(bool b) { m_includeSystem = b; }
    void put_DirectoriesOnly(bool b) { m_directoriesOnly = b; }
    void setPattern(XString& pattern) { m_pattern.copyFromX(pattern); }
    void setPatternUtf8(const char* pattern) { m_pattern.setFromUtf8(pattern); }
    void setBaseDir(XString& dir);

    // Appends the entries of a listing. An empty pattern means "*.*" (names
    // holding a '.'). False when a directory cannot be read; what was
    // collected before stays.
    bool addFiles(FileMatchingSpec& matchSpec, ExtPtrArrayXs* excludedDirNames, ProgressMonitor* pm, LogBase& log);
    bool addFilesMax(int maxFiles, FileMatchingSpec& matchSpec, ExtPtrArrayXs* excludedDirNames, ProgressMonitor* pm,
                     LogBase& log);

    void clearFileList() { m_entries.removeAllSbs(); }
    void reset() { m_position = 0; }
    bool hasMoreFiles() const { return m_position < m_entries.getSize(); }
    bool advanceFileListPosition();
    int getNumFiles() const { return m_entries.getSize(); }

    // The current entry; empty (or false) when there is none.
    bool isDirectory() const;
    void getFullFilenameUtf8(StringBuffer& out) const;
    void getFilenameUtf8(StringBuffer& out) const;
    // The path below the base directory (the whole path when no base was
    // set, or when the path does not lie under it).
    void getRelativeFilenameUtf8(StringBuffer& out);
    int64_t getFileSize64() const;

    // True when the matchSpec's directory test rejects the path's final name, or
    // that name equals (case ignored) one of the excluded names.
    static bool isDirExcluded(ExtPtrArrayXs* excludedDirNames, FileMatchingSpec& matchSpec, const char* dirPath,
                              LogBase& log);

    // The files (or sub-directories) of one directory, their full paths
    // appended to out sorted by bytes. Hidden names are included.
    static bool getFilesInDirectory(XString& dir, XString& pattern, FileMatchingSpec& matchSpec, ExtPtrArraySb& out,
                                    LogBase& log);
    static bool getDirsInDirectory(XString& dir, XString& pattern, FileMatchingSpec& matchSpec, ExtPtrArraySb& out,
                                   LogBase& log);

private:
    bool traverse(FileMatchingSpec& matchSpec, ExtPtrArrayXs* excludedDirNames, LogBase& log);
    // The kind of an entry: 'd', 'r', or 0 for anything else.
    static char entryKind(const char* dir, int listedKind, const char* name);
    const StringBuffer* current() const { return m_entries.sbAt(m_position); }

    bool m_baseDirSet;
    bool m_recurse;
    bool m_archiveOnly;
    bool m_includeHidden;
    bool m_includeSystem;
    XString m_pattern;
    XString m_baseDir;
    bool m_directoriesOnly;
    // One type letter ('r' or 'd') followed by the full UTF-8 path.
    ExtPtrArraySb m_entries;
    int m_position;
};
