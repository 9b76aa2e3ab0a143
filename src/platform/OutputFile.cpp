#include "platform/OutputFile.h"

#include <cstdio>
#include <new>

#include "platform/FileSys.h"
#include "core/LogBase.h"
#include "platform/LumvekFileTime.h"

OutputFile::OutputFile() : m_bytesWritten(0) { m_outputKind = kKindFile; }

OutputFile::OutputFile(const char* path) : OutputFile() { m_path.setFromUtf8(path); }

OutputFile::OutputFile(const char* path, void* stream) : OutputFile(path) {
    m_handle.takeFp(static_cast<FILE*>(stream));
}

OutputFile::OutputFile(const char* path, LumvekHandle& h) : OutputFile(path) { m_handle.takeHandle(h); }

OutputFile::OutputFile(const char* path, int mode, bool& ok, int& errorCode, LogBase& log) : OutputFile(path) {
    errorCode = 0;
    if (mode == kCreateNew || mode == kCreateNewNoFlag) {
        ok = replaceFile(mode == kCreateNew, errorCode, log);
    } else if (mode == kOpenAtEnd) {
        ok = FileSys::OpenForReadWrite3(m_handle, m_path, 0, errorCode, &log) && m_handle.setFilePointerToEnd(&log);
    } else {
        ok = FileSys::OpenForAppend3(m_handle, m_path, 0, errorCode, &log);
    }
}

OutputFile::~OutputFile() {
    CritSecExitor lock(this);
    m_handle.closeHandle();
}

// Whether anything, a dangling symbolic link included, is at the path.
static bool entryExists(XString& path) {
    LogNull quiet;
    return FileSys::filePathType(path, true, &quiet) != 0;
}

bool OutputFile::replaceFile(bool flag, int& errorCode, LogBase& log) {
    // Removing the entry first means the new file is written at the path
    // itself, never through a link left there.
    if (entryExists(m_path) && !FileSys::deleteFileUtf8(m_path.getUtf8(), log)) return false;
    return FileSys::OpenForReadWrite3(m_handle, m_path, flag ? 1 : 0, errorCode, &log);
}

OutputFile* OutputFile::createNewObject() { return new (std::nothrow) OutputFile(); }

OutputFile* OutputFile::createFileUtf8(const char* path, LogBase& log) {
    OutputFile* out = new (std::nothrow) OutputFile(path);
    if (!out) {
        log.LogError("OutputFile: out of memory for new object. (1)");
        return nullptr;
    }
    int errorCode = 0;
    if (!out->replaceFile(true, errorCode, log)) {
        delete out;
        return nullptr;
    }
    return out;
}

OutputFile* OutputFile::openForWriteUtf8(const char* path, bool hidden, int& errorCode, LogBase& log) {
    errorCode = 0;
    OutputFile* out = new (std::nothrow) OutputFile(path);
    if (!out) return nullptr;
    LogNull quiet;
    if (entryExists(out->m_path)) FileSys::deleteFileUtf8(path, quiet);
    const bool ok = hidden ? FileSys::OpenForWriteHidden3(out->m_handle, out->m_path, 0, errorCode, &log)
                           : FileSys::OpenForWrite3(out->m_handle, out->m_path, 0, errorCode, &log);
    if (!ok) {
        delete out;
        return nullptr;
    }
    return out;
}

OutputFile* OutputFile::openForAppendUtf8(const char* path, LogBase& log) {
    OutputFile* out = new (std::nothrow) OutputFile(path);
    if (!out) {
        log.LogError("OutputFile: out of memory for new object. (2)");
        return nullptr;
    }
    int errorCode = 0;
    if (!FileSys::OpenForAppend3(out->m_handle, out->m_path, 0, errorCode, &log)) {
        delete out;
        return nullptr;
    }
    return out;
}

OutputFile* OutputFile::openExistingUtf8(const char* path, LogBase& log) {
    OutputFile* out = new (std::nothrow) OutputFile(path);
    if (!out) {
        log.LogError("OutputFile: out of memory for new object. (3)");
        return nullptr;
    }
    int errorCode = 0;
    if (!FileSys::OpenForReadWrite3(out->m_handle, out->m_path, 0, errorCode, &log) ||
        !out->m_handle.setFilePointerToEnd(&log)) {
        delete out;
        return nullptr;
    }
    return out;
}

bool OutputFile::createFileUtf8_CAREFUL(const char* path, LogBase& log) {
    CritSecExitor lock(this);
    m_path.setFromUtf8(path);
    m_handle.closeHandle();
    m_bytesWritten = 0;
    int errorCode = 0;
    return replaceFile(true, errorCode, log);
}

bool OutputFile::_writeBytes(const char* data, unsigned n, _lvIoParams&, LogBase& log) {
    if (!data || n == 0) return true;
    CritSecExitor lock(this);
    if (!m_handle.writeFile64(data, n, nullptr, &log)) return false;
    m_bytesWritten += n;
    return true;
}

bool OutputFile::resetOutput(LogBase& log) {
    CritSecExitor lock(this);
    if (m_bytesWritten == 0) return true;
    m_handle.closeHandle();
    m_bytesWritten = 0;
    int errorCode = 0;
    return replaceFile(true, errorCode, log);
}

bool OutputFile::truncate(int64_t size, LogBase& log) {
    CritSecExitor lock(this);
    return m_handle.truncate(size, &log);
}

void OutputFile::closeHandle() {
    CritSecExitor lock(this);
    m_handle.closeHandle();
}

bool OutputFile::isHandleOpen() {
    CritSecExitor lock(this);
    return m_handle.isHandleOpen();
}

int64_t OutputFile::fileSizeViaHandle64(LogBase* log) {
    CritSecExitor lock(this);
    return m_handle.fileSize64(log);
}

bool OutputFile::fileTimeSettable(const char* suffix, LogBase& log) {
    StringBuffer msg;
    if (m_handle.isHandleOpen()) {
        msg.append2("Cannot set file time because file is open. ", suffix);
        log.LogError(msg.getString());
        log.LogData("localFilePath", m_path.getUtf8());
        return false;
    }
    if (m_path.isEmpty()) {
        msg.append2("Cannot set file time because output file path is empty. ", suffix);
        log.LogError(msg.getString());
        return false;
    }
    return true;
}

bool OutputFile::setFileTimeUtc(const LumvekFileTime& t, LogBase* log) {
    CritSecExitor lock(this);
    LogNull quiet;
    LogBase& l = log ? *log : quiet;
    return fileTimeSettable("(1)", l) && FileSys::setFileTimeGmt(m_path, t, l);
}

bool OutputFile::setFileTimeUtc_3(const LumvekFileTime&, const LumvekFileTime&, const LumvekFileTime& modify,
                                  LogBase* log) {
    CritSecExitor lock(this);
    LogNull quiet;
    LogBase& l = log ? *log : quiet;
    return fileTimeSettable("(2)", l) && FileSys::setFileTimeGmt(m_path, modify, l);
}
