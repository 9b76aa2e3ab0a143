/*
 * Wraps a separate deflate codec in gzip framing and takes it off again. Compression writes a
 * header, lets the deflater pull from the source while the source keeps a CRC and byte count, then
 * stores both in the trailer. Decompression funnels into unGzipMembers, which repeats header,
 * inflate into a CodecSink and trailer check until no further member follows. The order is strict,
 * because each step reads from the byte where the previous one stopped. The buffer and file
 * functions set up sources and outputs around these two paths, and in-place decoding goes through
 * a temp file.
 */
#include "compress/Gzip.h"

#include "compress/CodecSink.h"
#include "compress/LumvekDeflate.h"
#include "core/DataBuffer.h"
#include "core/StringBuffer.h"
#include "core/XString.h"
#include "platform/FileSys.h"
#include "core/LogBase.h"
#include "platform/LumvekFileTime.h"
#include "platform/OutputDataBuffer.h"
#include "platform/OutputFile.h"
#include "platform/lvDataSource.h"
#include "platform/lvFileDataSource.h"
#include "platform/lvFileInfo.h"
#include "platform/lvFilePath.h"
#include "platform/lvIoParams.h"
#include "platform/lvMemoryDataSource.h"
#include "platform/lvOutput.h"

namespace {

// Bits of the header's fourth byte. The writer and the parser share them, so a changed value would
// alter both the output and what is accepted as input.
constexpr unsigned char kFlagExtra = 0x04;
constexpr unsigned char kFlagName = 0x08;
constexpr unsigned char kFlagComment = 0x10;
constexpr unsigned char kFlagHeaderCrc = 0x02;
constexpr unsigned char kOsCode = 11;

// Shifting instead of copying the integer's memory gives the low byte first on any host:
// 0x11223344 is appended as 44 33 22 11.
void appendLe32(DataBuffer& out, uint32_t v) {
    unsigned char b[4] = {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8),
                          static_cast<unsigned char>(v >> 16), static_cast<unsigned char>(v >> 24)};
    out.append(b, 4);
}

// Reads exactly n bytes; false when the source ends or fails first.
bool readExact(_lvDataSource& src, unsigned char* into, unsigned n, unsigned timeoutMs, _lvIoParams& p, LogBase& log) {
    // A source may deliver fewer bytes than asked for, so the loop advances by what came. With n =
    // 0 it succeeds without touching the source, which an empty extra field relies on.
    while (n) {
        unsigned got = 0;
        bool end = false;
        if (!src.readSource(reinterpret_cast<char*>(into), n, got, end, p, timeoutMs, log)) return false;
        // A successful read of no bytes counts as the end of the data; without this return the
        // loop would spin. The end flag itself isn't consulted, so bytes arriving together with it
        // still count.
        if (got == 0) return false;
        into += got;
        n -= got;
    }
    return true;
}

// Skips a zero-terminated field; count receives the bytes taken.
bool skipZeroTerminated(_lvDataSource& src, unsigned& count, unsigned timeoutMs, _lvIoParams& p, LogBase& log) {
    // Starts nonzero so that the loop runs at least once. Taking single bytes leaves the source
    // exactly behind the zero, where the next field begins. The zero is counted too: "a.txt" adds
    // 6.
    unsigned char c = 1;
    while (c) {
        if (!readExact(src, &c, 1, timeoutMs, p, log)) return false;
        ++count;
    }
    return true;
}

// The rest of a member header whose first 10 bytes were read; its whole
// length, 0 when it is not a gzip header or cannot be read.
unsigned headerAfterFixedPart(_lvDataSource& src, const unsigned char head[10], unsigned readTimeoutMs, _lvIoParams& p,
                              LogBase& log) {
    if (head[0] != 0x1F || head[1] != 0x8B) {
        log.LogError("Invalid GZip ID");
        log.LogDataHex("initialBytes", head, 10);
        return 0;
    }
    if (head[2] != 8) {
        log.LogError("Invalid GZip compression method");
        return 0;
    }
    const unsigned char flags = head[3];
    unsigned length = 10;
    // The optional fields have a fixed order: extra field, name, comment, header CRC. Since none
    // can be located without passing those before it, these blocks must not be reordered.
    if (flags & kFlagExtra) {
        unsigned char xl[2];
        if (!readExact(src, xl, 2, readTimeoutMs, p, log)) {
            log.LogError("Failed to read XLEN");
            return 0;
        }
        // Low byte first: 04 01 gives 260. Two bytes cap the value at 65535, which also bounds the
        // allocation below.
        const unsigned xlen = xl[0] | (xl[1] << 8u);
        // The extra field is read just to move the source past it; the bytes are dropped with this
        // buffer. The 16 added bytes keep the request above zero when xlen is 0.
        DataBuffer skip;
        if (!skip.ensureBuffer(xlen + 16)) {
            log.LogError("Failed to allocated tmp buf.");
            return 0;
        }
        if (!readExact(src, skip.getData2(), xlen, readTimeoutMs, p, log)) {
            log.LogError("Failed to read extra field");
            return 0;
        }
        // The two XLEN bytes belong to the header as well, so a 260-byte extra field adds 262.
        length += xlen + 2;
    }
    // The skip adds to length directly, and it runs only when the flag is set because && stops
    // early.
    if ((flags & kFlagName) && !skipZeroTerminated(src, length, readTimeoutMs, p, log)) {
        log.LogError("Failed to read original filename");
        return 0;
    }
    if ((flags & kFlagComment) && !skipZeroTerminated(src, length, readTimeoutMs, p, log)) {
        log.LogError("Failed to read comment");
        return 0;
    }
    if (flags & kFlagHeaderCrc) {
        unsigned char crc[2];
        if (!readExact(src, crc, 2, readTimeoutMs, p, log)) {
            log.LogError("Failed to read CRC");
            return 0;
        }
        // These two bytes have to leave the source, or the inflater would take them for the start
        // of the deflate data.
        length += 2;
    }
    return length;
}

// Reads the 8-byte trailer of a member and compares it with what was
// decoded (RFC 1952 section 2.3.1: CRC-32, then the length modulo 2^32).
bool checkTrailer(_lvDataSource& src, const CodecSink& decoded, unsigned readTimeoutMs, _lvIoParams& p, LogBase& log) {
    unsigned char t[8];
    if (!readExact(src, t, 8, readTimeoutMs, p, log)) {
        log.LogError("The gzip data ends before its trailer.");
        return false;
    }
    // Each byte is widened to unsigned before the shift; a plain t[3] << 24 would be done in
    // signed int and could overflow from 0x80 on.
    const uint32_t crc = uint32_t(t[0]) | uint32_t(t[1]) << 8 | uint32_t(t[2]) << 16 | uint32_t(t[3]) << 24;
    const uint32_t size = uint32_t(t[4]) | uint32_t(t[5]) << 8 | uint32_t(t[6]) << 16 | uint32_t(t[7]) << 24;
    if (crc != decoded.memberCrc()) {
        log.LogError("The gzip CRC-32 does not match the decompressed data.");
        log.LogHex("receivedCrc", crc);
        log.LogHex("computedCrc", decoded.memberCrc());
        return false;
    }
    // The decoded count has 64 bits and the trailer field 32, so just the low halves are compared.
    // A member of 5368709120 bytes (5 GiB) must carry 1073741824 here.
    if (size != static_cast<uint32_t>(decoded.memberCount())) {
        log.LogError("The gzip length does not match the decompressed data.");
        log.LogDataUint32("receivedLength", size);
        log.LogDataInt64("decodedLength", static_cast<int64_t>(decoded.memberCount()));
        return false;
    }
    return true;
}

}  // namespace

bool Gzip::writeGzipHeader(DataBuffer& out, XString& fileName, bool includeTime, const LumvekFileTime& fileTime,
                           const DataBuffer& extra, XString& comment, LogBase& log) {
    // The flag byte precedes the fields it announces, so it is settled first; the same bits then
    // decide below which fields are written. An empty name or comment gets no field at all, not
    // even its terminating zero.
    unsigned char flags = 0;
    if (extra.getSize()) flags |= kFlagExtra;
    if (!fileName.isEmpty()) flags |= kFlagName;
    if (!comment.isEmpty()) flags |= kFlagComment;
    const unsigned char fixed[4] = {0x1F, 0x8B, 0x08, flags};
    out.append(fixed, 4);
    if (!includeTime && log.m_verboseLogging) log.LogInfo("Not including file last-mod time in Gzip");
    // A zero in this field is the format's way of saying that no time is available.
    appendLe32(out, includeTime ? fileTime.toUnixTime32() : 0);
    const unsigned char tail[2] = {0, kOsCode};
    out.append(tail, 2);
    if (flags & kFlagExtra) {
        // XLEN has room for 16 bits. The same masked value serves as the stored length and as the
        // number of bytes appended, so the two can't disagree.
        const unsigned xlen = extra.getSize() & 0xFFFF;
        const unsigned char len[2] = {static_cast<unsigned char>(xlen), static_cast<unsigned char>(xlen >> 8)};
        out.append(len, 2);
        out.append(extra.getData2(), xlen);
    }
    if (flags & kFlagName) {
        out.appendStr(fileName.getAnsi());
        out.appendChar(0);
    }
    if (flags & kFlagComment) {
        out.appendStr(comment.getAnsi());
        out.appendChar(0);
    }
    return true;
}

// With no name, comment, extra data or time, this gives just the fixed part: 4 + 4 + 2 = 10 bytes.
bool Gzip::writeDefaultGzipHeader(DataBuffer& out, LogBase& log) {
    XString none;
    XString noComment;
    LumvekFileTime noTime;
    DataBuffer noExtra;
    return writeGzipHeader(out, none, false, noTime, noExtra, noComment, log);
}

bool Gzip::writeGzipTrailer(DataBuffer& out, uint32_t crc, uint64_t length) {
    appendLe32(out, crc);
    // The cast keeps the length modulo 2^32, matching the comparison in checkTrailer.
    appendLe32(out, static_cast<uint32_t>(length));
    return true;
}

// A valid header has at least 10 bytes, so 0 is free to signal failure. On success the source
// stands at the first byte of deflate data.
unsigned Gzip::consumeGzipHeader(_lvDataSource& src, unsigned readTimeoutMs, _lvIoParams& p, LogBase& log) {
    LogContextExitor ctx(log, "consumeGzipHeader");
    unsigned char head[10];
    if (!readExact(src, head, 10, readTimeoutMs, p, log)) {
        log.LogError("Failed to read 1st 10 bytes.");
        return 0;
    }
    return headerAfterFixedPart(src, head, readTimeoutMs, p, log);
}

bool Gzip::gzDeflate64(_lvDataSource& src, int level, _lvOutput& out, uint32_t& crc, uint64_t& length, _lvIoParams& p,
                       LogBase& log) {
    const bool savedCrc = src.m_computeCrc;
    // The CRC is taken by the source over the uncompressed bytes as the deflater reads them, so no
    // second pass is needed. The caller's setting is put back afterwards, whether or not deflating
    // worked.
    src.m_computeCrc = true;
    const uint64_t before = src.getByteCount64();
    const bool ok = LumvekDeflate::deflateFromSource(false, src, out, level, p, log);
    src.m_computeCrc = savedCrc;
    crc = src.getFinalCrc();
    // The source may have been read before this call, so the length is a difference: a counter
    // going from 100 to 350 gives 250. Both outputs are set on failure too, so the result has to
    // be checked before they are used.
    length = src.getByteCount64() - before;
    return ok;
}

bool Gzip::gzipSource(_lvDataSource& src, int level, _lvOutput& out, XString& fileName, bool includeTime,
                      const LumvekFileTime& fileTime, const DataBuffer& extra, XString& comment, _lvIoParams& p,
                      LogBase& log) {
    LogContextExitor ctx(log, "gzipSource");
    DataBuffer header;
    writeGzipHeader(header, fileName, includeTime, fileTime, extra, comment, log);
    if (!out.writeDb(header, p, log)) {
        log.LogError("Failed to write gzip header to output");
        return false;
    }
    uint32_t crc = 0;
    uint64_t length = 0;
    if (!gzDeflate64(src, level, out, crc, length, p, log)) {
        log.LogError("Failed to deflate to output");
        return false;
    }
    // The trailer can't be prepared earlier, as CRC and length are known only once the source has
    // been read to its end. When a step fails, what already went to out is not taken back.
    DataBuffer trailer;
    writeGzipTrailer(trailer, crc, length);
    return out.writeDb(trailer, p, log);
}

bool Gzip::gzipSourceToDb(_lvDataSource& src, int level, DataBuffer& out, _lvIoParams& p, LogBase& log) {
    OutputDataBuffer sink(&out);
    XString none;
    XString noComment;
    LumvekFileTime noTime;
    DataBuffer noExtra;
    return gzipSource(src, level, sink, none, false, noTime, noExtra, noComment, p, log);
}

bool Gzip::gzipDb(const DataBuffer& in, int level, DataBuffer& out, ProgressMonitor* monitor, LogBase& log) {
    _lvMemoryDataSource src;
    src.initializeMemSource(reinterpret_cast<const char*>(in.getData2()), in.getSize());
    _lvIoParams p(monitor);
    return gzipSourceToDb(src, level, out, p, log);
}

bool Gzip::gzipFile(const char* inPathUtf8, const char* outPathUtf8, ProgressMonitor* monitor, LogBase& log) {
    lvFileInfo info;
    // Failing to read the file's details doesn't stop the compression; the header then simply
    // carries no time.
    const bool haveTime = info.loadFileInfoUtf8(inPathUtf8, &log);
    OutputFile* sink = OutputFile::createFileUtf8(outPathUtf8, log);
    if (!sink) return false;
    _lvFileDataSource src;
    bool ok = src.openDataSourceFileUtf8(inPathUtf8, log);
    if (ok) {
        XString path(inPathUtf8);
        XString name;
        // Only the last part of the path goes into the header, so the directories of the input are
        // not recorded.
        _lvFilePath::GetFinalFilenamePart(path, name);
        XString noComment;
        DataBuffer noExtra;
        _lvIoParams p(monitor);
        ok = gzipSource(src, 6, *sink, name, haveTime, info.m_lastModified, noExtra, noComment, p, log);
    }
    // The output object is owned here. Both outcomes of opening and compressing come through this
    // line, so nothing above it may return early once the sink exists.
    delete sink;
    return ok;
}

bool Gzip::unGzipSource(_lvDataSource& src, _lvOutput& out, _lvIoParams& p, unsigned readTimeoutMs, LogBase& log) {
    return unGzipSourceLimited(src, out, 0, p, readTimeoutMs, log);
}

namespace {

// Every member from the source into sink, whose limit covers them all.
bool unGzipMembers(_lvDataSource& src, CodecSink& sink, _lvIoParams& p, unsigned readTimeoutMs, LogBase& log) {
    // The first header is mandatory and goes through consumeGzipHeader, where missing or foreign
    // bytes are an error. Later ones are read in the loop, because there the same situation is a
    // normal end.
    LogContextExitor ctx(log, "unGzipSource");
    if (!Gzip::consumeGzipHeader(src, readTimeoutMs, p, log)) return false;
    sink.computeCrc(true);
    for (;;) {
        // Must come before each inflate: the trailer describes one member, so CRC and count
        // restart, while the sink's total runs on against the limit.
        sink.beginMember();
        if (!LumvekDeflate::inflateFromSource(false, src, sink, false, p, readTimeoutMs, log)) return false;
        if (!checkTrailer(src, sink, readTimeoutMs, p, log)) return false;
        // Members follow one another (RFC 1952 section 2.2); anything else
        // after a complete member is padding and is left alone.
        unsigned char head[10];
        unsigned got = 0;
        // Gathers up to 10 bytes over several short reads. Bytes delivered along with the end flag
        // are added to got before the loop stops.
        while (got < 10) {
            unsigned n = 0;
            bool end = false;
            if (!src.readSource(reinterpret_cast<char*>(head + got), 10 - got, n, end, p, readTimeoutMs, log))
                return false;
            got += n;
            if (n == 0 || end) break;
        }
        if (got == 0) return true;
        // Zero padding ends up here, and so does a single leftover byte, even 0x1F, since one byte
        // can't identify a member. By then up to 10 bytes behind the last member have been taken
        // from the source.
        if (got < 2 || head[0] != 0x1F || head[1] != 0x8B) {
            log.LogInfo("Ignoring the bytes after the last gzip member.");
            return true;
        }
        // Both ID bytes matched, so this is a member cut short and not padding, and the whole call
        // fails.
        if (got < 10) {
            log.LogError("The gzip data ends inside a member header.");
            return false;
        }
        if (!headerAfterFixedPart(src, head, readTimeoutMs, p, log)) return false;
    }
}

}  // namespace

bool Gzip::unGzipSourceLimited(_lvDataSource& src, _lvOutput& out, uint64_t limit, _lvIoParams& p,
                               unsigned readTimeoutMs, LogBase& log) {
    CodecSink sink(out, limit);
    return unGzipMembers(src, sink, p, readTimeoutMs, log);
}

bool Gzip::unGzipData(const DataBuffer& in, DataBuffer& out, ProgressMonitor* monitor, LogBase& log) {
    // Emptying out comes before in is read, so the two must not be the same buffer.
    out.clear();
    _lvMemoryDataSource src;
    src.initializeMemSource(reinterpret_cast<const char*>(in.getData2()), in.getSize());
    CodecSink sink(out, CodecSink::defaultMemoryLimit());
    _lvIoParams p(monitor);
    return unGzipMembers(src, sink, p, 0, log);
}

bool Gzip::unGzipFile(const char* inPathUtf8, DataBuffer& out, ProgressMonitor* monitor, LogBase& log) {
    out.clear();
    _lvFileDataSource src;
    if (!src.openDataSourceFileUtf8(inPathUtf8, log)) return false;
    CodecSink sink(out, CodecSink::defaultMemoryLimit());
    _lvIoParams p(monitor);
    return unGzipMembers(src, sink, p, 0, log);
}

bool Gzip::unGzipFile2(const char* inPathUtf8, const char* outPathUtf8, ProgressMonitor* monitor, LogBase& log) {
    // The input is opened before the output is created, so an unreadable input leaves the output
    // path untouched.
    _lvFileDataSource src;
    if (!src.openDataSourceFileUtf8(inPathUtf8, log)) return false;
    OutputFile* sink = OutputFile::createFileUtf8(outPathUtf8, log);
    if (!sink) return false;
    _lvIoParams p(monitor);
    const bool ok = unGzipSource(src, *sink, p, 0, log);
    delete sink;
    return ok;
}

// Decodes into a second file named after the first with ".tmp" added, and swaps the two once
// decoding has succeeded.
bool Gzip::inPlaceUnGzipFile(const char* pathUtf8, int64_t startOffset, uint64_t limit, bool& overLimit,
                             ProgressMonitor* monitor, LogBase& log) {
    overLimit = false;
    LogContextExitor ctx(log, "inPlaceUnGzipFile");
    _lvFileDataSource src;
    if (!src.openDataSourceFileUtf8(pathUtf8, log)) return false;
    StringBuffer tmpPath;
    tmpPath.append(pathUtf8);
    tmpPath.append(".tmp");
    log.LogDataSb("ungzipTempFile", tmpPath);
    OutputFile* tmp = OutputFile::createFileUtf8(tmpPath.getString(), log);
    if (!tmp) {
        log.LogError("Failed to open temp file for ungzip.");
        return false;
    }
    _lvIoParams p(monitor);
    bool ok = true;
    // The bytes ahead of startOffset are carried over unchanged. With an offset of 200 the first
    // 200 bytes are copied, which also leaves the source at byte 200, where the gzip header must
    // begin.
    if (startOffset != 0) {
        log.LogDataInt64("gzBeginIndex", startOffset);
        ok = src.copyNToOutput(*tmp, startOffset, p, 0, log);
    }
    if (ok) {
        // unGzipSource puts its own unlimited CodecSink in front for CRC and count; this one
        // enforces the limit and stays at hand to be asked why decoding failed. The copied prefix
        // went straight to tmp and doesn't count towards the limit.
        CodecSink limited(*tmp, limit);
        if (!unGzipSource(src, limited, p, 0, log)) {
            log.LogError("Failed to unGzip output file");
            overLimit = limited.overLimit();
            ok = false;
        }
    }
    // Both files are let go before any delete or move, since some platforms refuse those on open
    // files.
    delete tmp;
    src.closeFileDataSource();
    if (!ok) {
        FileSys::deleteFileUtf8(tmpPath.getString(), log);
        return false;
    }
    // Reached only after all members decoded and their trailers matched. Removing the original
    // frees its name for the move.
    FileSys::deleteFileUtf8(pathUtf8, log);
    if (!FileSys::moveFileUtf8(tmpPath.getString(), pathUtf8, log)) {
        log.LogError("Failed to move temp file to destination");
        log.LogDataSb("tmpFile", tmpPath);
        log.LogData("destFile", pathUtf8);
        return false;
    }
    return true;
}
