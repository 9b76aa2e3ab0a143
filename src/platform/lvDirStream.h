// One directory's entries in the order the system lists them, each with
// its name as it is on disk (UTF-8) and its kind as the listing tells it.
// The POSIX form reads the directory through the path-tolerant open (names
// kept in the ANSI or OEM code page are found); the Windows form lists with
// FindFirstFileW and FindNextFileW in long-path form.
#pragma once

#include "core/StringBuffer.h"

class lvDirStream {
public:
    // What the listing says of an entry: a directory, a regular file, a
    // symbolic link (or reparse point), something else, or nothing (the
    // caller examines the entry itself).
    enum Kind { Directory, Regular, Link, Other, Unknown };

    lvDirStream() = default;
    ~lvDirStream() { close(); }
    lvDirStream(const lvDirStream&) = delete;
    lvDirStream& operator=(const lvDirStream&) = delete;

    // False, with errno set, when the directory cannot be opened.
    bool open(const char* path);
    // The next entry ("." and ".." included); false at the end, with errno
    // 0, or on a read error, with errno set. name stays valid until the next
    // call.
    bool next(const char*& name, Kind& kind);
    void close();
    bool isOpen() const { return m_handle != nullptr; }

private:
    void* m_handle = nullptr;  // DIR* or the find handle
    void* m_found = nullptr;   // Windows: the find data
    bool m_pending = false;    // Windows: the first entry is not yet read
    StringBuffer m_name;
};
