// A byte sink over a local file. Writes, truncation, closing and the file
// time setters hold the sink's own lock, so a close from another thread
// cannot run inside a write; seeks and positions do not lock.
#pragma once

#include <cstdint>

#include "core/LumvekCritSec.h"
#include "core/XString.h"
#include "platform/LumvekHandle.h"
#include "platform/lvOutput.h"

class LumvekFileTime;

class OutputFile : public _lvOutput, public LumvekCritSec {
public:
    // Open modes of the opening constructor.
    enum OpenMode { kCreateNew = 1, kOpenAtEnd = 2, kCreateNewNoFlag = 4 };

    OutputFile();
    // Path only; nothing is opened.
    explicit OutputFile(const char* path);
    // Takes over an open C stream.
    OutputFile(const char* path, void* stream);
    // Takes over h's open file.
    OutputFile(const char* path, LumvekHandle& h);
    // Modes 1 and 4 replace any existing file, 2 opens (or creates) it and
    // positions at its end, any other appends. errorCode is the file
    // layer's open error code, 0 on success.
    OutputFile(const char* path, int mode, bool& ok, int& errorCode, LogBase& log);
    ~OutputFile() override;

    static OutputFile* createNewObject();
    // A new, empty file at path (an existing one is deleted first); null on
    // failure.
    static OutputFile* createFileUtf8(const char* path, LogBase& log);
    static OutputFile* openForWriteUtf8(const char* path, bool hidden, int& errorCode, LogBase& log);
    static OutputFile* openForAppendUtf8(const char* path, LogBase& log);
    // Opens (or creates) without truncating, positioned at the end.
    static OutputFile* openExistingUtf8(const char* path, LogBase& log);
    bool createFileUtf8_CAREFUL(const char* path, LogBase& log);

    bool _writeBytes(const char* data, unsigned n, _lvIoParams& p, LogBase& log) override;
    bool seekToEnd(LogBase& log) override { return m_handle.setFilePointerToEnd(&log); }
    bool fseekAbsolute64(int64_t position, LogBase& log) override {
        return m_handle.setFilePointerAbsolute(position, &log);
    }
    int64_t ftell64() override { return m_handle.ftell64(nullptr); }
    // Deletes and recreates the file, unless nothing was written yet.
    bool resetOutput(LogBase& log) override;

    bool truncate(int64_t size, LogBase& log);
    void closeHandle();
    bool isHandleOpen();
    int64_t fileSizeViaHandle64(LogBase* log);
    // Only once the file is closed: sets its access and modification time.
    bool setFileTimeUtc(const LumvekFileTime& t, LogBase* log);
    // The same with the modification time; the other two are not kept.
    bool setFileTimeUtc_3(const LumvekFileTime& create, const LumvekFileTime& access, const LumvekFileTime& modify,
                          LogBase* log);

    uint64_t getBytesWritten() const { return m_bytesWritten; }

private:
    // Deletes an existing file at the path, then opens it read-write with
    // creation.
    bool replaceFile(bool flag, int& errorCode, LogBase& log);
    bool fileTimeSettable(const char* suffix, LogBase& log);

    LumvekHandle m_handle;
    XString m_path;
    uint64_t m_bytesWritten;
};
