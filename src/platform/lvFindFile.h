// Steps through one directory entry by entry. Only directories and regular
// files are stood on; "." and ".." and hidden names are stood on like any
// other, for the caller to skip.
#pragma once

#include <cstdint>

#include "core/LumvekObject.h"
#include "core/StringBuffer.h"
#include "core/XString.h"
#include "platform/lvDirStream.h"

class LogBase;
class LumvekFileTime;
class StringBuffer;

class _lvFindFile : public NonRefCountedObj {
public:
    _lvFindFile() : m_isDirectory(false), m_positioned(false) {}
    ~_lvFindFile() override { ffCloseDir2(); }
    _lvFindFile(const _lvFindFile&) = delete;
    _lvFindFile& operator=(const _lvFindFile&) = delete;

    // Opens the directory and stands on its first accepted entry, if any
    // (positioned tells). False when the directory cannot be opened.
    bool ffOpenDir2(XString& dirPath, LogBase& log);
    // Stands on the next accepted entry; false at the end.
    bool ffNextDirEntry2(bool& endOfDir, LogBase& log);
    void ffCloseDir2();

    // The current entry's name, a leading UTF-8 byte-order mark dropped;
    // empty when not positioned.
    void getFfFilename(XString& out, LogBase& log);
    bool isDirectory() const { return m_positioned && m_isDirectory; }
    // 0x10 for a directory, else 0.
    uint32_t getAttributes() const { return isDirectory() ? 0x10 : 0; }
    // 0 when not positioned or the entry cannot be examined.
    int64_t getFileSize64();
    // out is left unchanged when the entry cannot be examined.
    void getLastWriteTime(LumvekFileTime& out);
    void getCreateTime(LumvekFileTime& out) { getLastWriteTime(out); }

    // name without a leading UTF-8 byte-order mark.
    static const char* nameWithoutBom(const char* name);

protected:
    bool advancePosition(LogBase& log);
    // The directory joined with the current entry's name on disk.
    bool entryPath(StringBuffer& out);

    lvDirStream m_dir;
    StringBuffer m_entryName;  // the current entry's name on disk
    bool m_isDirectory;
    XString m_dirPath;
    bool m_positioned;
};

// The iterator form used by SCP uploads.
class _lvFileIterator : public _lvFindFile {
public:
    static _lvFileIterator* createNewObject();

    bool openDirectory(XString& dirPath, LogBase& log);
    bool advanceToNext(LogBase& log) {
        bool end = false;
        return ffNextDirEntry2(end, log);
    }
    bool noMoreDirEntries() const { return !m_positioned; }
    void closeDirectory() { ffCloseDir2(); }
};
