// A byte source over a local file, opened read-only through the file layer.
// Every operation holds the source's own lock, so a close from another
// thread cannot run inside a read or a seek.
#pragma once

#include <cstdint>

#include "core/LumvekCritSec.h"
#include "core/StringBuffer.h"
#include "platform/lvDataSource.h"

class LumvekFileTime;
class LumvekHandle;
class LumvekSysTime;
class XString;

class _lvFileDataSource : public _lvDataSource, public LumvekCritSec {
public:
    static constexpr unsigned kReadBufferSize = 65536;
    static constexpr unsigned kScanBufferSize = 20000;

    _lvFileDataSource();
    ~_lvFileDataSource() override;

    // Closes any open file first. A failed open logs "Failed to open file
    // data source." and keeps its reason in m_notFound or m_accessDenied.
    bool openDataSourceFile(XString& path, LogBase& log);
    bool openDataSourceFileUtf8(const char* path, LogBase& log);
    void closeFileDataSource();
    bool isOpen();

    // -1 when closed.
    int64_t getFileSize64(LogBase* log);
    int64_t getFilePointer64(LogBase* log);
    bool setFilePointer64(int64_t position, LogBase* log);
    // 420 (octal 644) when closed; the open file's mode word otherwise.
    bool getUnixModePerms(unsigned& mode, LogBase& log);
    bool getLastModSysTime(LumvekSysTime& out, LogBase* log);
    bool getFileTime(LumvekFileTime& create, LumvekFileTime& access, LumvekFileTime& modify);

    void _disposeSrc() override { closeFileDataSource(); }
    bool _readSource(char* into, unsigned maxBytes, unsigned& numRead, bool& endOfStream, _lvIoParams& p,
                     unsigned timeoutMs, LogBase& log) override;
    bool _readSourceDb(DataBuffer& into, bool& endOfStream, _lvIoParams& p, unsigned maxBytes, unsigned timeoutMs,
                       LogBase& log) override;
    bool _endOfStream() override;
    bool _fseekAbsolute64(int64_t position, LogBase& log) override;
    bool _fseekRelative64(int64_t delta, LogBase& log) override;
    int64_t _getCurIdx64() override;
    void _rewindDataSource() override;
    bool _scanForLong(unsigned value, LogBase& log) override;
    bool _discard64(int64_t count, _lvIoParams& p, LogBase& log) override;

    // Why the last open failed: file-system error code 2 or 1.
    bool m_notFound;
    bool m_accessDenied;

private:
    bool openPath(XString& path, LogBase& log);

    unsigned char* m_readBuf;
    bool m_eof;
    LumvekHandle* m_handle;
    StringBuffer m_path;
};
