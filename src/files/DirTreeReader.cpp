#include "files/DirTreeReader.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>

#include "core/LogBase.h"

bool DirTreeReader::open(XString& dirPath, LogBase& log) {
    ffCloseDir2();
    m_dirPath.copyFromX(dirPath);
    m_dir = openDirectoryStream(m_dirPath.getUtf8());
    if (m_dir) return true;
    log.LogLastErrorOS();
    log.LogError("Failed to opendir");
    log.LogData("path", m_dirPath.getUtf8());
    return false;
}

bool DirTreeReader::next(LogBase& log) {
    m_positioned = false;
    if (!m_dir) return false;
    while ((m_entry = readdir(m_dir)) != nullptr) {
        const unsigned char type = m_entry->d_type;
        if (type == DT_DIR || type == DT_REG) {
            m_isDirectory = type == DT_DIR;
            m_positioned = true;
            return true;
        }
        if (type != DT_UNKNOWN) continue;
        struct stat st;
        if (fstatat(dirfd(m_dir), m_entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
            log.LogLastErrorOS();
            log.LogError("Cannot examine a directory entry; it is skipped.");
            log.LogData("dirPath", m_dirPath.getUtf8());
            log.LogData("name", m_entry->d_name);
            continue;
        }
        if (S_ISDIR(st.st_mode) || S_ISREG(st.st_mode)) {
            m_isDirectory = S_ISDIR(st.st_mode);
            m_positioned = true;
            return true;
        }
    }
    return false;
}
