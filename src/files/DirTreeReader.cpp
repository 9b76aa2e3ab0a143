/*
 * Walks one directory through the inherited stream, handing out directories and regular files and
 * leaving m_entryName, m_isDirectory and m_positioned set for the entry it stands on. open() must
 * succeed before next() is called, and next() is repeated until it returns false, which also
 * clears the entry name.
 */
#include "files/DirTreeReader.h"

#include <cerrno>

#include "core/LogBase.h"
#include "platform/Psdk.h"

bool DirTreeReader::open(XString& dirPath, LogBase& log) {
    ffCloseDir2();
    m_dirPath.copyFromX(dirPath);
    if (m_dir.open(m_dirPath.getUtf8())) return true;
    log.LogLastErrorOS();
    log.LogError("Failed to opendir");
    log.LogData("path", m_dirPath.getUtf8());
    return false;
}

bool DirTreeReader::next(LogBase& log) {
    m_positioned = false;
    const char* name = nullptr;
    lvDirStream::Kind kind;
    while (m_dir.next(name, kind)) {
        m_entryName.setString(name);
        if (kind == lvDirStream::Directory || kind == lvDirStream::Regular) {
            m_isDirectory = kind == lvDirStream::Directory;
            m_positioned = true;
            return true;
        }
        // Other known kinds, links among them, are passed over; just an Unknown one costs an lstat
        // call to find its type.
        if (kind != lvDirStream::Unknown) continue;
        StringBuffer path;
        entryPath(path);
        LvStatRecord st;
        StringBuffer spelled;
        int codePage = 0;
        if (Psdk::lv_lstat(path.getString(), &st, spelled, codePage) != 0) {
            log.LogLastErrorOS();
            log.LogError("Cannot examine a directory entry; it is skipped.");
            log.LogData("dirPath", m_dirPath.getUtf8());
            log.LogData("name", name);
            continue;
        }
        if (S_ISDIR(st.st_mode) || S_ISREG(st.st_mode)) {
            m_isDirectory = S_ISDIR(st.st_mode);
            m_positioned = true;
            return true;
        }
    }
    m_entryName.clear();
    return false;
}
