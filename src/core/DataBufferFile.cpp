/*
 * Loads files into a DataBuffer through the platform hooks and writes a buffer back out. A loader
 * checks the buffer, empties it, opens the file, takes its size to decide how much to allocate,
 * then reads and compares the count received with the count wanted. Raw blocks belong to the
 * loader until takeData or takeData2 hands them to the buffer. The two header loaders share
 * readHeaderLength, which leaves the file just past the length field, so the header body and the
 * data follow by plain reads without a seek.
 */
#include "core/DataBufferFile.h"

#include <cstring>

#include "core/DataBuffer.h"
#include "core/LogBase.h"
#include "core/PlatformHooks.h"
#include "core/XString.h"
#include "core/lvMem.h"

namespace {

// Buffers hold at most 4 GiB - 1 bytes, and whole files get 32 spare.
constexpr uint64_t kMaxBufferSize = 0xFFFFFFFFu;
constexpr uint32_t kWholeFileSpare = 32;

// Null when there are no hooks, which callers handle in the same way as a file that would not
// open.
std::unique_ptr<lvReadFile> openForRead(XString& path, LogBase& log) {
    const lvPlatformHooks* h = lvplatform::hooks(log);
    return h ? h->openForRead(path, &log) : nullptr;
}

std::unique_ptr<lvReadFile> openForRead(const char* path, LogBase& log) {
    XString xs;
    xs.setFromUtf8(path);
    return openForRead(xs, log);
}

// Reads exactly count bytes into dst; got receives how many came.
bool readExactly(lvReadFile& file, unsigned char* dst, uint32_t count, uint32_t& got, LogBase& log) {
    // The eof flag is not passed on. Callers compare got with the count they asked for, so a read
    // that returns true but ends early is still caught.
    bool eof = false;
    got = 0;
    return file.read(dst, count, got, eof, &log);
}

// The header length H at the front of an open header-prefixed file, after
// its size is checked; size receives the file's size. small is set for a
// file too short to hold a header.
bool readHeaderLength(lvReadFile& file, int64_t& size, uint32_t& headerLen, bool& small, LogBase& log) {
    small = false;
    size = file.size(&log);
    if (size < 0) {
        log.LogError("Failed to get file size.");
        return false;
    }
    // This limit lets the callers narrow sizes taken from the file to 32 bits without loss.
    if (size > static_cast<int64_t>(kMaxBufferSize)) {
        log.LogError("File is too large to load.");
        log.LogDataInt64("fileSize", size);
        return false;
    }
    // Returns true with headerLen unwritten, so a caller must test small before it uses headerLen.
    if (size <= 3) {
        log.LogInfo("File is empty or too small");
        small = true;
        return true;
    }
    unsigned char lengthBytes[4];
    uint32_t got = 0;
    if (!readExactly(file, lengthBytes, 4, got, log) || got != 4) return false;
    headerLen = lvGetUnaligned32(true, lengthBytes);
    return true;
}

}  // namespace

bool DataBufferFile::loadFileX(DataBuffer& db, XString& path, LogBase& log) {
    LogContextExitor ctx(log, "loadFileX");
    if (!db.checkValidityDb()) return false;
    db.clearWithDeallocate();
    std::unique_ptr<lvReadFile> handle = openForRead(path, log);
    if (!handle) {
        log.LogError("Failed to open for read.");
        return false;
    }
    const int64_t size = handle->size(&log);
    if (size < 0) {
        log.LogError("Failed to get file size.");
        return false;
    }
    // An empty file is a success: db stays empty and no block is allocated.
    if (size == 0) return true;
    // The sum is made in 64 bits and cannot wrap. The largest file accepted is 4294967263 bytes,
    // 32 below the buffer limit.
    if (static_cast<uint64_t>(size) + kWholeFileSpare > kMaxBufferSize) {
        log.LogError("Out of memory for data buffer");
        log.LogDataInt64("fileSize", size);
        return false;
    }
    const uint32_t capacity = static_cast<uint32_t>(size) + kWholeFileSpare;
    unsigned char* p = lvNewBlock(capacity);
    if (!p) {
        log.LogError("Out of memory");
        log.LogDataInt64("fileSize", size);
        return false;
    }
    // Keeps the spare bytes after the content zero, and also the part of the block that a short
    // read leaves unfilled.
    memset(p, 0, capacity);
    uint32_t got = 0;
    const bool ok = readExactly(*handle, p, static_cast<uint32_t>(size), got, log);
    // Handed over before ok is tested, so the failure returns below have no block to free; db then
    // holds the got bytes that did arrive.
    db.takeData2(p, got, capacity);
    if (!ok) {
        log.LogData("path", path.getUtf8());
        XString cwd;
        lvplatform::hooks()->currentDir(cwd);  // present: the file was opened
        log.LogData("current_dir", cwd.getUtf8());
        return false;
    }
    if (got != size) {
        log.LogDataInt64("fileSize", size);
        log.LogDataInt64("numBytesRead", got);
        log.LogError("Failed to read the entire file (2)");
        return false;
    }
    return true;
}

bool DataBufferFile::loadFileUtf8(DataBuffer& db, const char* path, LogBase* log) {
    if (!db.checkValidityDb()) return false;
    LogNull quiet;
    XString xs;
    xs.setFromUtf8(path);
    return loadFileX(db, xs, log ? *log : quiet);
}

bool DataBufferFile::loadFileChunk(DataBuffer& db, const char* path, int64_t offset, unsigned n, LogBase& log) {
    LogContextExitor ctx(log, "loadFileChunk");
    // Tested before the buffer is emptied, so a call with bad arguments leaves the content of db
    // as it was.
    if (!path || offset < 0 || n == 0) return false;
    if (!db.checkValidityDb()) return false;
    db.clearWithDeallocate();
    std::unique_ptr<lvReadFile> handle = openForRead(path, log);
    if (!handle) return false;
    const int64_t size = handle->size(&log);
    // Also catches a failed size query: a negative size is below any offset accepted above.
    if (size <= offset) return false;
    const int64_t left = size - offset;
    // The smaller of the two, so the cast cannot lose bits. With size 100, offset 90 and n 50,
    // left is 10 and 10 bytes are read.
    const uint32_t count = left < n ? static_cast<uint32_t>(left) : n;
    unsigned char* p = lvNewBlock(count);
    if (!p) return false;
    uint32_t got = 0;
    if ((offset == 0 || handle->seek(offset, &log)) && readExactly(*handle, p, count, got, log) && got == count) {
        db.takeData(p, count);
        return true;
    }
    // Ownership passes only at takeData, so after a failed seek or a short read the block must be
    // freed here; db stays empty.
    lvFreeBlock(p);
    return false;
}

bool DataBufferFile::saveToFileUtf8(const DataBuffer& db, const char* path, LogBase& log) {
    if (!db.checkValidityDb()) return false;
    const lvPlatformHooks* h = lvplatform::hooks(log);
    return h && h->writeFile(path, db.getData2(), db.getSize(), log);
}

// header is not touched until its body has been read in full, so an earlier failure, or a file too
// small for a header, leaves its old content in place.
bool DataBufferFile::loadFileWithHeaderUtf8(DataBuffer& db, const char* path, DataBuffer& header, unsigned maxHeader,
                                            LogBase* logPtr) {
    LogNull quiet;
    LogBase& log = logPtr ? *logPtr : quiet;
    if (!db.checkValidityDb()) return false;
    db.clearWithDeallocate();
    std::unique_ptr<lvReadFile> handle = openForRead(path, log);
    if (!handle) return false;
    int64_t size = 0;
    uint32_t headerLen = 0;
    bool small = false;
    if (!readHeaderLength(*handle, size, headerLen, small, log)) return false;
    if (small) return true;
    // maxHeader bounds the allocation made from a length found in the file. A length beyond the
    // end of the file passes here and is caught by the short read below.
    if (headerLen <= 4 || headerLen > maxHeader) {
        log.LogError("Invalid header size");
        log.LogData("path", path);
        return false;
    }

    const uint32_t bodyLen = headerLen - 4;
    DataBuffer body;
    unsigned char* bodyBytes = body.getAppendPtr(bodyLen);
    if (!bodyBytes) {
        log.LogError("Out of memory for header.");
        return false;
    }
    uint32_t got = 0;
    if (!readExactly(*handle, bodyBytes, bodyLen, got, log)) {
        log.LogData("path", path);
        return false;
    }
    if (got < bodyLen) {
        log.LogError("Failed to read the entire header");
        log.LogData("path", path);
        return false;
    }
    // getAppendPtr only provides room; the bytes count as content from here on, once all of them
    // have arrived.
    body.addToSize(bodyLen);
    header.clear();
    if (!header.append(body)) return false;

    // The data: from H to the end of the file, which is at least H long
    // since the whole header was read.
    const uint32_t dataLen = static_cast<uint32_t>(size - headerLen);
    // Cannot wrap: headerLen is at least 5 and size at most 0xFFFFFFFF, so the sum is at most
    // 0xFFFFFFFE. With no data the block still has 4 bytes.
    const uint32_t capacity = dataLen + 4;
    unsigned char* p = lvNewBlock(capacity);
    if (!p) {
        log.LogError("Out of memory reading file after header");
        return false;
    }
    memset(p, 0, capacity);
    const bool ok = dataLen == 0 || readExactly(*handle, p, dataLen, got, log);
    // When the read is skipped, got still holds the count of the header body. Without the reset,
    // db would be given that count for a block of 4 bytes.
    if (dataLen == 0) got = 0;
    db.takeData2(p, got, capacity);
    if (!ok) {
        log.LogData("path", path);
        return false;
    }
    if (got != dataLen) {
        log.LogError("Failed to read the entire file (1)");
        return false;
    }
    return true;
}

bool DataBufferFile::loadCacheHeaderUtf8(DataBuffer& db, const char* path, unsigned maxHeader, LogBase* logPtr) {
    LogNull quiet;
    LogBase& log = logPtr ? *logPtr : quiet;
    if (!db.checkValidityDb()) return false;
    db.clearWithDeallocate();
    std::unique_ptr<lvReadFile> handle = openForRead(path, log);
    if (!handle) return false;
    int64_t size = 0;
    uint32_t headerLen = 0;
    bool small = false;
    if (!readHeaderLength(*handle, size, headerLen, small, log)) return false;
    if (small) return true;
    // A header of exactly 4 bytes has an empty body: not a cache header.
    if (headerLen <= 4 || headerLen > maxHeader) {
        log.LogError("Invalid header size");
        log.LogData("filePath", path);
        return false;
    }
    const uint32_t bodyLen = headerLen - 4;
    // db was emptied above, so the body is read straight to its start with no temporary buffer.
    // The data after the header is not read.
    unsigned char* dst = db.getAppendPtr(bodyLen);
    if (!dst) {
        log.LogError("Out of memory loading header.");
        return false;
    }
    uint32_t got = 0;
    if (!readExactly(*handle, dst, bodyLen, got, log)) {
        log.LogData("filePath", path);
        return false;
    }
    if (got < bodyLen) {
        log.LogError("Failed to read the entire header");
        log.LogDataInt64("numBytesRead", got);
        log.LogDataInt64("headerSize", bodyLen);
        log.LogData("filePath", path);
        return false;
    }
    // Reached only after a full read; on the failures above, the bytes already written are not
    // counted in the size of db.
    db.addToSize(bodyLen);
    return true;
}
