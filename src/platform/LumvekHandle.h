// An open file as a C stream, with 64-bit positions and sizes, bounded reads
// and writes, and the file's times and mode; and CF, the few callers' bare
// stream opener.
//
// Log pointers may be null: nothing is logged then.
#pragma once

#include <cstdint>
#include <cstdio>

class LogBase;
class LumvekFileTime;
class LumvekSysTime;

class LumvekHandle {
public:
    // Reads are cut into pieces of at most this many bytes, writes into pieces
    // of at most kMaxWritePiece, so no single system request is huge.
    static constexpr uint32_t kMaxReadPiece = 65536;
    static constexpr uint32_t kMaxWritePiece = 10000000;

    LumvekHandle() : m_fp(nullptr), m_lastOp(LastOp::None) {}
    virtual ~LumvekHandle();
    LumvekHandle(const LumvekHandle&) = delete;
    LumvekHandle& operator=(const LumvekHandle&) = delete;

    // A closed heap handle, or null when memory runs out.
    static LumvekHandle* createNewObject();

    bool isHandleOpen() const { return m_fp != nullptr; }
    // Closes the stream held, if any, and holds fp.
    void takeFp(FILE* fp);
    // Takes other's stream (closing its own first); other is left closed.
    // Nothing happens when other is this handle.
    void takeHandle(LumvekHandle& other);
    void closeHandle();
    void closeHandle2(LogBase& log);
    // Closes the stream and answers whether everything written reached the
    // file (buffered output can fail only at the close, on a full disk).
    bool closeHandleChecked(LogBase* log);
    void logHandle(LogBase&) {}

    // Positioning; false when closed or when the seek fails (logged).
    bool setFilePointerToEnd(LogBase* log);
    bool setFilePointerAbsolute(int64_t offset, LogBase* log);
    bool setFilePointerRelative(int64_t offset, LogBase* log, bool fromEnd);
    // -1 when closed or when the position cannot be read.
    int64_t ftell64(LogBase* log);
    // -1 also when the position does not fit in 31 bits (logged).
    int32_t ftell32(LogBase* log);

    // Sizes from the descriptor. fileSize32 answers 0xFFFFFFFF when closed,
    // when the query fails, and for a file of 4 GiB or more (logged), so a
    // large size never arrives truncated. fileSize64 flushes buffered output
    // first and answers -1 on failure.
    uint32_t fileSize32(LogBase* log);
    int64_t fileSize64(LogBase* log);
    // Sets the file's length (shortens, or extends with zero bytes) without
    // flushing or moving the stream.
    bool truncate(int64_t size, LogBase* log);

    // Times from the descriptor; the file system keeps no creation time, so
    // the creation time is the modification time.
    bool getFileLastModTime(LumvekFileTime& out, LogBase* log);
    bool getFileCreateTime(LumvekFileTime& out, LogBase* log);
    bool getFileLastAccess(LumvekFileTime& out, LogBase* log);
    // The modification time broken down as GMT.
    bool getFileLastModSysTime(LumvekSysTime& out, LogBase* log);
    // One query for all three; nothing is logged.
    bool getFileTime(LumvekFileTime& create, LumvekFileTime& access, LumvekFileTime& modify);
    // The full mode word (type and permission bits); out is 420 (octal 644)
    // when closed or when the query fails.
    bool getUnixMode(uint32_t& out);

    // One read of up to count bytes. eof is set when fewer came without a
    // stream error. False for a null buffer, a count of 0, a closed handle or
    // a stream error (logged).
    bool readBytesToBuf32_inner(unsigned char* buf, uint32_t count, uint32_t& numRead, bool& eof, LogBase* log);
    // Up to count bytes in pieces of kMaxReadPiece, stopping at end of file
    // (true, eof set). A count of 0 is true with nothing read.
    bool readBytesToBuf32(void* buf, uint32_t count, uint32_t& numRead, bool& eof, LogBase* log);
    // All count bytes in pieces of kMaxWritePiece; written (when given)
    // counts what went out. A count of 0 is true.
    bool writeFile64(const void* data, int64_t count, int64_t* written, LogBase* log);

private:
    // The C stream needs a seek between a write and a following read (and
    // the other way round); the handle remembers which came last.
    enum class LastOp : uint8_t { None, Read, Write };
    bool switchTo(LastOp op);

    FILE* m_fp;
    LastOp m_lastOp;
};

// Bare C streams for the callers that want one.
class CF {
public:
    virtual ~CF() {}

    // Null for a null or empty path or mode, or when the open fails (logged
    // as "Failed to open file. (1)" with the path).
    static FILE* cffopen(int callSite, const char* path, const char* mode, LogBase* log);
    static void cffclose(FILE* fp, LogBase* log);
    static void cfCloseHandle(LumvekHandle& handle, LogBase* log);
};
