/*
 * Writes and reads gzip data between files, memory, text and tar extraction. The gzip writers turn
 * their input into a data source and pass it to gzip(), mostly by way of compressSource; the gzip
 * readers meet in unGzip, which takes one member after another through header, inflate and trailer
 * check. Stored name, comment, extra data and modification time live in the object, so a read
 * replaces what a later write would store. When no output is given, unGzip names the file from the
 * header or from m_lastInputPath, which file-based callers therefore set first.
 */
#include "compress/ClsGzip.h"

#include <memory>
#include <new>
#include <string>
#include <sys/stat.h>

#include "compress/ClsTar.h"
#include "compress/CodecSink.h"
#include "compress/Gzip.h"
#include "compress/LumvekDeflate.h"
#include "core/DataBufferFile.h"
#include "core/LumvekCritSec.h"
#include "platform/DirAutoCreate.h"
#include "platform/FileSys.h"
#include "core/LogBase.h"
#include "platform/LumvekSysTime.h"
#include "platform/OutputDataBuffer.h"
#include "platform/OutputFile.h"
#include "platform/Psdk.h"
#include "platform/ProgressMonitor.h"
#include "platform/lvFileDataSource.h"
#include "platform/lvFileInfo.h"
#include "platform/lvIoParams.h"
#include "platform/lvMemoryDataSource.h"
#include "text/ContentCoding.h"
#include "text/clsEncode.h"
#include "util/ClsBinData.h"
#include "util/ClsDateTime.h"

namespace {

// Header texts longer than this are not names a writer would store.
constexpr unsigned kMaxHeaderText = 65536;

// A source may deliver fewer bytes than asked for, so this loops until n are in. A read of zero
// bytes counts as failure, and whatever arrived before it is already consumed.
bool readExact(_lvDataSource& src, unsigned char* into, unsigned n, _lvIoParams& p, LogBase& log) {
    while (n) {
        unsigned got = 0;
        bool end = false;
        if (!src.readSource(reinterpret_cast<char*>(into), n, got, end, p, 30000, log) || got == 0) return false;
        into += got;
        n -= got;
    }
    return true;
}

// Reads byte by byte because the compressed data may start right behind the zero, and a larger
// read would swallow part of it.
bool readZeroTerminated(_lvDataSource& src, std::string& out, _lvIoParams& p, LogBase& log) {
    out.clear();
    for (;;) {
        unsigned char c = 0;
        if (!readExact(src, &c, 1, p, log)) return false;
        if (c == 0) return true;
        // Checked after the test for zero, so a text of exactly 65536 bytes still passes if its
        // terminator follows; one more non-zero byte fails.
        if (out.size() >= kMaxHeaderText) return false;
        out.push_back(static_cast<char>(c));
    }
}

// Both slash styles count as separators on every platform: "a/b\c.txt" gives "c.txt". A path
// ending in a separator gives an empty string, which createOutputFile has to handle.
std::string finalPart(const std::string& path) {
    const size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A path that cannot be examined is reported as no directory, so callers go on to treat it as the
// name of a file to create.
bool isDirectory(const char* path) {
    LvStatRecord st;
    return Psdk::lv_stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

bool exists(const char* path) {
    LvStatRecord st;
    // The call demands these two outputs; their values are not used here.
    StringBuffer spelled;
    int codePage = 0;
    return Psdk::lv_lstat(path, &st, spelled, codePage) == 0;
}

bool sameFile(const char* a, const char* b) { return Psdk::lv_sameFile(a, b); }

// The older XFDL block form: blocks of a 2-byte compressed length, a 2-byte
// uncompressed length and a zlib stream whose header is skipped.
bool unAscGzip(const DataBuffer& in, DataBuffer& out, LogBase& log) {
    const unsigned char* d = in.getData2();
    const uint32_t n = in.getSize();
    uint32_t pos = 0;
    bool any = false;
    while (pos < n) {
        // Four bytes must remain before both length fields can be read or skipped. With fewer than
        // two left, even the first field is incomplete, hence the two messages.
        if (n - pos < 4) {
            log.LogError(n - pos < 2 ? "Failed to get compressed len (asc-gzip)"
                                     : "Failed to get uncompressed len (asc-gzip)");
            return false;
        }
        // Big-endian, unlike the little-endian numbers of gzip itself: the bytes 01 2C mean 300.
        const uint32_t len = (uint32_t(d[pos]) << 8) | d[pos + 1];
        // Steps over both length fields; the uncompressed length is not read.
        pos += 4;
        // Comparing with the remainder n - pos cannot wrap around, as a sum of pos and len might.
        if (len > n - pos) {
            log.LogError("Failed to get compressed data (asc-gzip).");
            return false;
        }
        // A block shorter than the two-byte zlib header would make len - 2 below wrap to a huge
        // size.
        if (len < 2) {
            log.LogError("An asc-gzip block is too short.");
            return false;
        }
        DataBuffer block;
        block.append(d + pos + 2, len - 2);
        pos += len;
        if (!LumvekDeflate::inflateDbPM(false, block, out, false, nullptr, log)) {
            log.LogError("Failed to inflate asc-gzip");
            return false;
        }
        any = true;
    }
    // Empty input has no block and therefore counts as failure.
    return any;
}

// Gzip stores its numbers with the low byte first: 78 56 34 12 gives 0x12345678. The casts come
// before the shifts because a top byte of 0x80 or more would not fit a signed int when shifted by
// 24.
uint32_t le32(const unsigned char* b) {
    return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
}

}  // namespace

// Yields null when memory runs out instead of throwing, so the caller has to check the result.
ClsGzip* ClsGzip::createNewCls() { return new (std::nothrow) ClsGzip(); }

// Starts with level 6 and no modification time. An m_readMtime of 0 tells setOutputFileTime that
// there is nothing to apply.
ClsGzip::ClsGzip() : m_level(6), m_useCurrentDate(false), m_lastModSet(false), m_readMtime(0) {
    setClassNumber(kClassNumber);
}

// ---- Properties ----

void ClsGzip::get_Filename(XString& out) {
    CritSecExitor cs(this);
    out.copyFromX(m_filename);
}
void ClsGzip::put_Filename(XString& v) {
    CritSecExitor cs(this);
    m_filename.copyFromX(v);
}
void ClsGzip::get_Comment(XString& out) {
    CritSecExitor cs(this);
    out.copyFromX(m_comment);
}
void ClsGzip::put_Comment(XString& v) {
    CritSecExitor cs(this);
    m_comment.copyFromX(v);
}
void ClsGzip::get_LastModStr(XString& out) {
    CritSecExitor cs(this);
    LumvekSysTime t;
    t.fromUnixTime64(false, m_lastMod.toUnixTime64());
    // The stored time is GMT; the text is produced from the local time.
    t.toLocalSysTime();
    t.getRfc822StringX(out);
}
void ClsGzip::put_LastModStr(XString& v) {
    CritSecExitor cs(this);
    LogContextExitor ctx(m_log, "put_LastModStr");
    LumvekSysTime t;
    t.setFromRfc822String(v.getUtf8(), m_log);
    m_lastMod.fromUnixTime64(t.toUnixTime_gmt64());
    // gzip() hands this flag to the writer together with the time. The methods that compress from
    // a file replace both through takeFileTime, so a time set here matters for memory and string
    // input.
    m_lastModSet = true;
}
ClsDateTime* ClsGzip::GetDt() {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GetDt");
    ClsDateTime* dt = ClsDateTime::createNewCls();
    // The time goes into a newly created object, so later changes to that object do not reach
    // m_lastMod.
    if (dt) dt->SetFromUnixTime64(false, m_lastMod.toUnixTime64());
    return dt;
}

bool ClsGzip::SetDt(ClsDateTime& dt) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "SetDt");
    LumvekSysTime t;
    dt.GetAsDateTime(false, t);
    // Takes the date's GMT reading, matching the seconds since 1970 that a gzip header carries.
    m_lastMod.fromUnixTime64(t.toUnixTime_gmt64());
    m_lastModSet = true;
    return true;
}

bool ClsGzip::GetExtraData(DataBuffer& out) {
    CritSecExitor cs(this);
    // The data is appended below, so without this the caller's earlier content would stay in front
    // of it.
    out.clear();
    return out.append(m_extra);
}
bool ClsGzip::SetExtraData(DataBuffer& in) {
    CritSecExitor cs(this);
    m_extra.clear();
    return m_extra.append(in);
}

void ClsGzip::takeFileTime(const char* path) {
    lvFileInfo info;
    // Failing to read the file's time is no error for the compression, so its messages are dropped
    // and the header time is marked as not set.
    LogNull quiet;
    if (info.loadFileInfoUtf8(path, &quiet)) {
        m_lastMod = info.m_lastModified;
        m_lastModSet = true;
    } else {
        m_lastMod.fromUnixTime64(0);
        m_lastModSet = false;
    }
}

void ClsGzip::setOutputFileTime(const char* path, LogBase& log) {
    // A gzip time of 0 means that none was stored. In that case, or when the current date is
    // wanted, the file keeps the time it got when it was written.
    if (m_readMtime == 0 || m_useCurrentDate) return;
    LumvekFileTime t;
    t.fromUnixTime64(m_readMtime);
    XString x;
    x.setFromUtf8(path);
    // A time that cannot be set is logged, but does not turn a finished decompression into a
    // failure.
    if (!FileSys::setFileTimeGmt(x, t, log)) log.LogLastErrorOS();
}

// ---- The member writer and reader ----

bool ClsGzip::gzip(_lvDataSource& src, _lvOutput& out, _lvIoParams& p, LogBase& log) {
    // The header fields come from the object's current state. After a read they are those of the
    // last header parsed, unless a setter or a file-based compress method has replaced them.
    return Gzip::gzipSource(src, m_level, out, m_filename, m_lastModSet, m_lastMod, m_extra, m_comment, p, log);
}

namespace {

// The first member's 10 header bytes into head; anything before its
// signature is skipped.
bool findFirstMember(_lvDataSource& src, unsigned char* head, _lvIoParams& p, LogBase& log) {
    // prev and c form a window of two bytes that moves one byte at a time, so 1F 1F 8B is
    // recognised at its second and third bytes.
    unsigned char prev = 0, c = 0;
    bool found = false;
    for (unsigned n = 0;; ++n) {
        if (!readExact(src, &c, 1, p, log)) break;
        // With n == 1 the window covers the first two bytes of the input. The letters PK further
        // on are ordinary bytes to skip.
        if (n == 1 && prev == 'P' && c == 'K') {
            log.LogError("This is a zip archive, not a GZIP.");
            return false;
        }
        // 1F 9B also ends the search, but readMemberHeader then refuses it, so such input fails
        // with an invalid ID instead of being scanned to its end.
        if (n >= 1 && prev == 0x1F && (c == 0x8B || c == 0x9B)) {
            found = true;
            break;
        }
        prev = c;
    }
    if (!found) {
        log.LogError("Failed to get 1st gzip signature bytes");
        return false;
    }
    // The search has already consumed both signature bytes, so they are put back into head by hand
    // to give readMemberHeader the full ten.
    head[0] = 0x1F;
    head[1] = c;
    if (!readExact(src, head + 2, 8, p, log)) {
        log.LogError("Failed to get gzip signature");
        return false;
    }
    return true;
}

// kEnd covers a clean end as well as padding, and both leave the result a success. kCutShort fails
// the read after the usual closing steps, while kReadFailed makes unGzip return at once.
enum class NextMember { kFound, kEnd, kCutShort, kReadFailed };

// The next member's 10 header bytes into head. Members follow one another;
// other bytes after a member are trailing padding and are left alone.
NextMember findNextMember(_lvDataSource& src, unsigned char* head, _lvIoParams& p, LogBase& log) {
    unsigned got = 0;
    // Not readExact, because running out of input is a normal outcome here and has to be told
    // apart from a failed read.
    while (got < 2) {
        unsigned n = 0;
        bool end = false;
        if (!src.readSource(reinterpret_cast<char*>(head) + got, 2 - got, n, end, p, 30000, log))
            return NextMember::kReadFailed;
        if (n == 0) break;
        got += n;
    }
    if (got == 0) return NextMember::kEnd;
    // Unlike the first member, a later one is not searched for: its signature must follow
    // directly. A single left-over byte counts as padding too.
    if (got < 2 || head[0] != 0x1F || head[1] != 0x8B) {
        log.LogInfo("Ignoring the bytes after the last gzip member.");
        return NextMember::kEnd;
    }
    // Once the signature has matched, a shortage of bytes means a truncated member, no longer
    // padding.
    if (!readExact(src, head + 2, 8, p, log)) {
        log.LogError("The gzip data ends inside a member header.");
        return NextMember::kCutShort;
    }
    log.LogDataInt64("numBytesProcessed", static_cast<int64_t>(src.getByteCount64()));
    return NextMember::kFound;
}

// kMissing is accepted by unGzip as the end of the data; kFailed makes the whole read fail.
enum class Trailer { kMatches, kMissing, kFailed };

// The member's CRC-32 and length (RFC 1952 section 2.3.1) against what the
// sink received; a stream that ends before them is let through.
Trailer checkTrailer(_lvDataSource& src, const CodecSink& sink, _lvIoParams& p, LogBase& log) {
    unsigned char trailer[8];
    unsigned got = 0;
    bool end = false;
    if (!src.readSource(reinterpret_cast<char*>(trailer), 8, got, end, p, 30000, log)) return Trailer::kFailed;
    // Nothing at all is tolerated, but a partial trailer is not: if 5 bytes arrive, the next step
    // insists on the other 3.
    if (got == 0) {
        log.LogInfo("End of stream encountered prior to CRC32 and ISIZE.");
        return Trailer::kMissing;
    }
    if (got < 8 && !readExact(src, trailer + got, 8 - got, p, log)) {
        log.LogDataLong("nReceived", static_cast<int>(got));
        log.LogError("Failed to get CRC32 and ISIZE");
        return Trailer::kFailed;
    }
    // The stored length is the size modulo 2^32, so the count is cut to 32 bits before comparing.
    // A member of 4294967306 bytes, which is 2^32 + 10, must store 10.
    if (le32(trailer) != sink.memberCrc() || le32(trailer + 4) != static_cast<uint32_t>(sink.memberCount())) {
        log.LogError("The gzip CRC-32 or length does not match the decompressed data.");
        return Trailer::kFailed;
    }
    return Trailer::kMatches;
}

}  // namespace

// Consumes the optional fields in the order the format fixes: extra data, name, comment, header
// CRC. They carry no offsets, so each one present has to be read to the end, or inflate would
// start at the wrong byte.
bool ClsGzip::readMemberHeader(const unsigned char* head, _lvDataSource& src, _lvIoParams& p, LogBase& log) {
    if (head[1] != 0x8B) {
        log.LogError("Invalid GZip ID");
        log.LogDataHex("initialBytes", head + 2, 8);
        return false;
    }
    // Method 8 is deflate, the one method that inflateFromSource can undo.
    if (head[2] != 8) {
        log.LogError("Invalid GZip compression method");
        log.LogDataLong("compressionMethod", head[2]);
        return false;
    }
    const unsigned char flags = head[3];
    // Cleared for each member, so a field missing from this header does not keep an earlier
    // member's value. After several members the object shows the fields of the last.
    m_comment.clear();
    m_filename.clear();
    m_extra.clear();
    if (flags & 0x04) {
        unsigned char xl[2];
        if (!readExact(src, xl, 2, p, log)) {
            log.LogError("Failed to get extra length");
            return false;
        }
        // Low byte first: 02 01 means 258. Two bytes limit the extra data to 65535.
        const unsigned xlen = xl[0] | (xl[1] << 8u);
        if (xlen && (!m_extra.ensureBuffer(xlen) || !readExact(src, m_extra.getData2(), xlen, p, log))) {
            log.LogError("Failed to get extra data");
            return false;
        }
        // The bytes were read straight into the buffer, so its size has to be set separately. With
        // a length of 0 nothing was read and the buffer stays empty.
        m_extra.setDataSize_CAUTION(xlen);
    }
    std::string text;
    if (flags & 0x08) {
        if (!readZeroTerminated(src, text, p, log)) {
            log.LogError("Failed to get filename");
            return false;
        }
        // The bytes are taken as ANSI text. For the first member, createOutputFile may use the
        // final part of this name.
        m_filename.setFromAnsi(text.c_str());
        log.LogDataX("Filename", m_filename);
    }
    if (flags & 0x10) {
        if (!readZeroTerminated(src, text, p, log)) {
            log.LogError("Failed to get comment");
            return false;
        }
        m_comment.setFromAnsi(text.c_str());
        log.LogDataX("Comment", m_comment);
    }
    // These two bytes serve the log alone, but still have to be consumed because the compressed
    // data starts behind them.
    if (flags & 0x02) {
        unsigned char crc[2];
        if (!readExact(src, crc, 2, p, log)) {
            log.LogError("Failed to get CRC");
            return false;
        }
        log.LogDataHex("storedCrc", crc, 2);
    }
    return true;
}

// The caller owns the returned file. A name from the header has no directory part and so lands in
// the current directory; one derived from the input path stays beside the input, as
// "/data/log.txt.gz" becomes "/data/log.txt".
OutputFile* ClsGzip::createOutputFile(LogBase& log) {
    // The stored name's final part, else the input less ".gz", else
    // "ungzip.dat"; an existing file is never replaced by a name the caller
    // did not give.
    std::string name = finalPart(m_filename.getUtf8());
    // The names "." and ".." survive finalPart, but denote directories and cannot be created as
    // files.
    if (name.empty() || name == "." || name == "..") {
        std::string in = m_lastInputPath.getUtf8();
        // The length must exceed 3, so an input named just ".gz" does not give an empty name but
        // falls through to "ungzip.dat".
        if (in.size() > 3 && (in.compare(in.size() - 3, 3, ".gz") == 0 || in.compare(in.size() - 3, 3, ".GZ") == 0))
            name = in.substr(0, in.size() - 3);
        else
            name = "ungzip.dat";
    }
    if (exists(name.c_str())) {
        log.LogError("The output file already exists; not overwriting it.");
        log.LogData("outputPath", name.c_str());
        return nullptr;
    }
    OutputFile* created = OutputFile::createFileUtf8(name.c_str(), log);
    if (!created) {
        log.LogError("Failed to open output file.");
        return nullptr;
    }
    // Recorded after the file exists, since UncompressFile takes a changed path as the sign that a
    // file was created here.
    m_lastOutputPath.setFromUtf8(name.c_str());
    return created;
}

// Decodes all members into one output. With examine set it stops after the first header and writes
// nothing; with out null it creates the output file itself. The return value is true when at least
// one member was accepted and none failed.
bool ClsGzip::unGzip(_lvDataSource& src, _lvOutput* out, bool examine, bool toMemory, _lvIoParams& p, LogBase& log) {
    LogContextExitor ctx(log, "unGzip");
    std::unique_ptr<OutputFile> created;
    int members = 0;
    uint32_t lastMtime = 0;
    bool ok = true;
    std::unique_ptr<CodecSink> sink;
    // members counts finished members and rises at the end of each round. Exits that accept the
    // current member bypass that step and add one themselves. Two members followed by the end of
    // input leave the loop with a count of 2.
    for (;; ++members) {
        unsigned char head[10];
        if (members == 0) {
            // Returns before an output file is created or a time changed, so input without a gzip
            // signature leaves both as they were.
            if (!findFirstMember(src, head, p, log)) return false;
        } else {
            const NextMember next = findNextMember(src, head, p, log);
            if (next == NextMember::kReadFailed) return false;
            if (next == NextMember::kEnd) break;
            if (next == NextMember::kCutShort) {
                ok = false;
                break;
            }
        }
        if (!readMemberHeader(head, src, p, log)) {
            ok = false;
            break;
        }
        // Bytes 4 to 7 of the header hold the modification time in seconds since 1970.
        const uint32_t mtime = le32(head + 4);
        if (examine) {
            lastMtime = mtime;
            ++members;
            break;
        }
        // The file is created after the header is parsed because the stored name may decide what
        // it is called. From then on out is set, so later members go to the same file.
        if (out == nullptr) {
            created.reset(createOutputFile(log));
            if (!created) {
                ok = false;
                break;
            }
            out = created.get();
        }
        // One sink lasts for the whole read, which joins the members' data in order. The default
        // memory limit is passed when the result is collected in memory, and 0 otherwise.
        if (!sink) {
            sink.reset(new CodecSink(*out, toMemory ? CodecSink::defaultMemoryLimit() : 0));
            sink->computeCrc(true);
        }
        // Each trailer describes its own member, so the CRC and byte count have to start afresh
        // here.
        sink->beginMember();
        {
            LogContextExitor inflateCtx(log, "inflateFromSource");
            if (!LumvekDeflate::inflateFromSource(false, src, *sink, false, p, 30000, log)) {
                log.LogError("Failed to inflate");
                ok = false;
                break;
            }
        }
        // Has to follow inflate directly: the trailer is the next thing in the source once the
        // compressed data ends.
        const Trailer trailer = checkTrailer(src, *sink, p, log);
        if (trailer == Trailer::kFailed) {
            ok = false;
            break;
        }
        // Set after the trailer check, so a member that fails does not supply the time.
        lastMtime = mtime;
        if (trailer == Trailer::kMissing) {
            ++members;
            break;
        }
    }
    // Closed before returning, since callers then set the file's time or delete it by its path.
    if (created) created->closeHandle();
    m_readMtime = lastMtime;
    if (members > 0 && ok) {
        // A successful read makes the last member's time the object's own, even when it is 0.
        // After a failure that reaches this point, the current time is used instead.
        m_lastMod.fromUnixTime64(lastMtime);
    } else {
        LumvekSysTime now;
        now.getCurrentGmt();
        m_lastMod.fromUnixTime64(now.toUnixTime_gmt64());
    }
    return ok && members > 0;
}

// ---- Writing ----

bool ClsGzip::compressSource(_lvDataSource& src, int64_t total, XString* outPath, DataBuffer* outBytes,
                             ProgressEvent* progress) {
    // The source may not know its size and report a negative one; the progress monitor then gets 0
    // as its total.
    ProgressMonitorPtr pmp(progress, static_cast<uint32_t>(get_HeartbeatMs()),
                           static_cast<uint32_t>(get_PercentDoneScale()), total < 0 ? 0 : total);
    _lvIoParams p(pmp.getPm());
    bool ok;
    // outPath decides the target. When it is null, outBytes must be given.
    if (outPath) {
        std::unique_ptr<OutputFile> file(OutputFile::createFileUtf8(outPath->getUtf8(), m_log));
        if (!file) return false;
        ok = gzip(src, *file, p, m_log);
    } else {
        OutputDataBuffer sink(outBytes);
        ok = gzip(src, sink, p, m_log);
    }
    // Brings the progress to its end after success; a failed run stays where it stopped.
    if (ok) pmp.consumeRemaining(m_log);
    return ok;
}

bool ClsGzip::CompressFile(XString& inPath, XString& outPath, ProgressEvent* progress) {
    return CompressFile2(inPath, inPath, outPath, progress);
}

bool ClsGzip::CompressFile2(XString& inPath, XString& storedName, XString& outPath, ProgressEvent* progress) {
    CritSecExitor cs(this);
    // CompressFile passes one object for both names, so comparing addresses shows which method was
    // called. Two separate strings with equal text are logged as CompressFile2.
    LogContextExitor ctx(*this, &storedName == &inPath ? "CompressFile" : "CompressFile2");
    std::string out = outPath.getUtf8();
    // A directory as target gets the input's name with ".gz" added: "/out" and "a/b.txt" give
    // "/out/b.txt.gz". The slash is left out if the path already ends in one.
    if (isDirectory(out.c_str())) out += (out.back() == '/' ? "" : "/") + finalPart(inPath.getUtf8()) + ".gz";
    m_log.LogDataX("inPath", inPath);
    m_log.LogData("outPath", out.c_str());
    _lvFileDataSource src;
    if (!src.openDataSourceFile(inPath, m_log)) {
        logSuccessFailure(false);
        return false;
    }
    // Has to come before compressSource creates the output, which would destroy the very file
    // being read.
    if (sameFile(inPath.getUtf8(), out.c_str())) {
        m_log.LogError("The output file is the input file.");
        logSuccessFailure(false);
        return false;
    }
    // Replaces a time set earlier through the properties with that of the input file.
    takeFileTime(inPath.getUtf8());
    m_filename.copyFromX(storedName);
    src.m_consumeProgress = true;
    XString o;
    o.setFromUtf8(out.c_str());
    const bool ok = compressSource(src, src.getFileSize64(&m_log), &o, nullptr, progress);
    logSuccessFailure(ok);
    return ok;
}

bool ClsGzip::CompressFileToMem(XString& inPath, ProgressEvent* progress, DataBuffer& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "CompressFileToMem");
    _lvFileDataSource src;
    if (!src.openDataSourceFile(inPath, m_log)) return false;
    takeFileTime(inPath.getUtf8());
    m_filename.copyFromX(inPath);
    const bool ok = compressSource(src, src.getFileSize64(&m_log), nullptr, &out, progress);
    logSuccessFailure(ok);
    return ok;
}

bool ClsGzip::CompressMemory(DataBuffer& in, ProgressEvent* progress, DataBuffer& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "CompressMemory");
    m_log.LogDataLong("inSize", static_cast<int>(in.getSize()));
    _lvMemoryDataSource src;
    src.initializeMemSource(reinterpret_cast<const char*>(in.getData2()), in.getSize());
    // Output is appended to what the caller's buffer already holds, so the log gets the
    // difference: from 100 to 350 bytes is 250.
    const uint32_t before = out.getSize();
    const bool ok = compressSource(src, in.getSize(), nullptr, &out, progress);
    m_log.LogDataLong("outSize", static_cast<int>(out.getSize() - before));
    logSuccessFailure(ok);
    return ok;
}

bool ClsGzip::CompressMemToFile(DataBuffer& in, XString& path, ProgressEvent* progress) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "CompressMemToFile");
    _lvMemoryDataSource src;
    src.initializeMemSource(reinterpret_cast<const char*>(in.getData2()), in.getSize());
    const bool ok = compressSource(src, in.getSize(), &path, nullptr, progress);
    logSuccessFailure(ok);
    return ok;
}

bool ClsGzip::CompressString(XString& text, XString& charset, ProgressEvent* progress, DataBuffer& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "CompressString");
    DataBuffer bytes;
    // Gzip holds bytes and does not record a charset. Whoever decompresses the text has to name
    // the same charset again.
    if (!ClsBase::prepInputString2(charset.getUtf8(), text, bytes, false, false, m_log)) {
        logSuccessFailure(false);
        return false;
    }
    _lvMemoryDataSource src;
    src.initializeMemSource(reinterpret_cast<const char*>(bytes.getData2()), bytes.getSize());
    const bool ok = compressSource(src, bytes.getSize(), nullptr, &out, progress);
    logSuccessFailure(ok);
    return ok;
}

bool ClsGzip::CompressStringToFile(XString& text, XString& charset, XString& path, ProgressEvent* progress) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "CompressStringToFile");
    DataBuffer bytes;
    if (!ClsBase::prepInputString2(charset.getUtf8(), text, bytes, false, false, m_log)) {
        logSuccessFailure(false);
        return false;
    }
    _lvMemoryDataSource src;
    src.initializeMemSource(reinterpret_cast<const char*>(bytes.getData2()), bytes.getSize());
    const bool ok = compressSource(src, bytes.getSize(), &path, nullptr, progress);
    logSuccessFailure(ok);
    return ok;
}

bool ClsGzip::CompressBd(ClsBinData& bd, ProgressEvent* progress) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "CompressBd");
    // The object's own lock is taken first and the data object's second; UncompressBd keeps the
    // same order.
    CritSecExitor csBd(&bd);
    m_log.LogDataLong("inSize", static_cast<int>(bd.m_data.getSize()));
    _lvMemoryDataSource src;
    src.initializeMemSource(reinterpret_cast<const char*>(bd.m_data.getData2()), bd.m_data.getSize());
    // The source reads from bd.m_data, so the result is built separately and moved in after
    // success. A failure leaves bd as it was.
    DataBuffer out;
    const bool ok = compressSource(src, bd.m_data.getSize(), nullptr, &out, progress);
    if (ok) {
        bd.m_data.takeData(out);
        m_log.LogDataLong("outSize", static_cast<int>(bd.m_data.getSize()));
    }
    logSuccessFailure(ok);
    return ok;
}

// ---- Reading ----

bool ClsGzip::uncompressBytes(DataBuffer& in, DataBuffer& out, ProgressEvent* progress, LogBase& log) {
    _lvMemoryDataSource src;
    src.initializeMemSource(reinterpret_cast<const char*>(in.getData2()), in.getSize());
    ProgressMonitorPtr pmp(progress, static_cast<uint32_t>(get_HeartbeatMs()),
                           static_cast<uint32_t>(get_PercentDoneScale()), in.getSize());
    _lvIoParams p(pmp.getPm());
    // Nothing of a failed read is kept.
    DataBuffer decoded;
    OutputDataBuffer sink(&decoded);
    if (!unGzip(src, &sink, false, true, p, log)) return false;
    pmp.consumeRemaining(log);
    // Appends, so content already in out stays in front, and a failed read leaves out untouched.
    return out.append(decoded);
}

bool ClsGzip::UncompressFile(XString& inPath, XString& outPath, ProgressEvent* progress) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "UncompressFile");
    m_log.LogDataX("inputPath", inPath);
    std::string out = outPath.getUtf8();
    // An empty output path is allowed and lets unGzip choose the name from the header.
    if (!out.empty() && isDirectory(out.c_str())) {
        std::string name = finalPart(inPath.getUtf8());
        const size_t dot = name.rfind('.');
        // Removes the last extension whatever it is: "report.txt.gz" gives "report.txt" and
        // "a.tgz" gives "a". A name whose one dot comes first, such as ".gz", is kept whole.
        if (dot != std::string::npos && dot > 0) name = name.substr(0, dot);
        out += (out.back() == '/' ? "" : "/") + name;
    }
    m_log.LogData("outputPath", out.c_str());
    _lvFileDataSource src;
    if (!src.openDataSourceFile(inPath, m_log)) {
        logSuccessFailure(false);
        return false;
    }
    // createOutputFile falls back on this path, so it has to be set before unGzip runs.
    m_lastInputPath.copyFromX(inPath);
    if (!out.empty() && sameFile(inPath.getUtf8(), out.c_str())) {
        m_log.LogError("Refusing to decompress a file onto itself.");
        logSuccessFailure(false);
        return false;
    }
    ProgressMonitorPtr pmp(progress, static_cast<uint32_t>(get_HeartbeatMs()),
                           static_cast<uint32_t>(get_PercentDoneScale()), src.getFileSize64(&m_log));
    src.m_consumeProgress = true;
    _lvIoParams p(pmp.getPm());
    std::unique_ptr<OutputFile> file;
    if (!out.empty()) {
        file.reset(OutputFile::createFileUtf8(out.c_str(), m_log));
        if (!file) {
            logSuccessFailure(false);
            return false;
        }
        m_lastOutputPath.setFromUtf8(out.c_str());
    }
    // Remembered so that a path changed by unGzip shows that it created a file on its own.
    XString before;
    before.copyFromX(m_lastOutputPath);
    bool ok = unGzip(src, file.get(), false, false, p, m_log);
    if (file) file->closeHandle();
    const std::string written = m_lastOutputPath.getUtf8();
    if (ok) {
        // Done after the file is closed, as writing to it later would change the time again.
        setOutputFileTime(written.c_str(), m_log);
        pmp.consumeRemaining(m_log);
    } else if (file || !m_lastOutputPath.equalsUtf8(before.getUtf8())) {
        // The output this call created goes when the call fails.
        FileSys::deleteFileUtf8(written.c_str(), m_log);
    }
    logSuccessFailure(ok);
    return ok;
}

bool ClsGzip::UncompressFileToMem(XString& inPath, ProgressEvent* progress, DataBuffer& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "UncompressFileToMem");
    DataBuffer in;
    if (!DataBufferFile::loadFileUtf8(in, inPath.getUtf8(), &m_log)) return false;
    const bool ok = uncompressBytes(in, out, progress, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsGzip::UncompressFileToString(XString& inPath, XString& charset, ProgressEvent* progress, XString& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "UncompressFileToString");
    DataBuffer in, bytes;
    if (!DataBufferFile::loadFileUtf8(in, inPath.getUtf8(), &m_log)) return false;
    // All bytes are collected before the charset conversion, so a character cannot be split
    // between two pieces.
    bool ok = uncompressBytes(in, bytes, progress, m_log);
    if (!ok)
        m_log.LogError("Invalid compressed data (C)");
    else
        ok = ClsBase::dbToXString(charset.getUtf8(), bytes, out, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsGzip::UncompressMemory(DataBuffer& in, ProgressEvent* progress, DataBuffer& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "UncompressMemory");
    m_log.LogDataLong("inSize", static_cast<int>(in.getSize()));
    const uint32_t before = out.getSize();
    const bool ok = uncompressBytes(in, out, progress, m_log);
    m_log.LogDataLong("outSize", static_cast<int>(out.getSize() - before));
    logSuccessFailure(ok);
    return ok;
}

bool ClsGzip::UncompressMemToFile(DataBuffer& in, XString& path, ProgressEvent* progress) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "UncompressMemToFile");
    _lvMemoryDataSource src;
    src.initializeMemSource(reinterpret_cast<const char*>(in.getData2()), in.getSize());
    ProgressMonitorPtr pmp(progress, static_cast<uint32_t>(get_HeartbeatMs()),
                           static_cast<uint32_t>(get_PercentDoneScale()), in.getSize());
    _lvIoParams p(pmp.getPm());
    std::unique_ptr<OutputFile> file;
    // An empty path leaves file null, and unGzip then picks the name.
    if (!path.isEmpty()) {
        file.reset(OutputFile::createFileUtf8(path.getUtf8(), m_log));
        if (!file) return false;
        m_lastOutputPath.copyFromX(path);
    }
    const bool ok = unGzip(src, file.get(), false, false, p, m_log);
    if (file) file->closeHandle();
    // m_lastOutputPath names the file in both cases: the caller's path set above, or the one
    // createOutputFile recorded.
    if (ok) setOutputFileTime(m_lastOutputPath.getUtf8(), m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsGzip::UncompressString(DataBuffer& in, XString& charset, ProgressEvent* progress, XString& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "UncompressString");
    DataBuffer bytes;
    bool ok = uncompressBytes(in, bytes, progress, m_log);
    if (!ok)
        m_log.LogError("Invalid compressed data (B)");
    else
        ok = ClsBase::dbToXString(charset.getUtf8(), bytes, out, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsGzip::UncompressBd(ClsBinData& bd, ProgressEvent* progress) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "UncompressBd");
    CritSecExitor csBd(&bd);
    m_log.LogDataLong("inSize", static_cast<int>(bd.m_data.getSize()));
    DataBuffer out;
    const bool ok = uncompressBytes(bd.m_data, out, progress, m_log);
    if (ok) {
        // Replaces the compressed data after the whole read has succeeded; until then bd still
        // holds its input.
        bd.m_data.takeData(out);
        m_log.LogDataLong("outSize", static_cast<int>(bd.m_data.getSize()));
    }
    logSuccessFailure(ok);
    return ok;
}

bool ClsGzip::ExamineFile(XString& path) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "ExamineFile");
    _lvFileDataSource src;
    if (!src.openDataSourceFile(path, m_log)) return false;
    m_lastInputPath.copyFromX(path);
    _lvIoParams p;
    // Parses the first member's header, after which the name, comment, extra data and time can be
    // read from the object. Neither the compressed data nor its trailer is checked.
    return unGzip(src, nullptr, true, false, p, m_log);
}

bool ClsGzip::ExamineMemory(DataBuffer& in) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "ExamineMemory");
    _lvMemoryDataSource src;
    src.initializeMemSource(reinterpret_cast<const char*>(in.getData2()), in.getSize());
    _lvIoParams p;
    return unGzip(src, nullptr, true, false, p, m_log);
}

bool ClsGzip::UnTarGz(XString& gzPath, XString& untarDir, bool noAbsolute, ProgressEvent* progress) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "UnTarGz");
    m_log.LogDataX("filename", gzPath);
    m_log.LogDataX("untarDir", untarDir);
    m_log.LogDataLong("noAbsolute", noAbsolute ? 1 : 0);
    _lvFileDataSource src;
    if (!src.openDataSourceFile(gzPath, m_log)) {
        m_log.LogError("Failed to open file");
        return false;
    }
    m_lastInputPath.copyFromX(gzPath);
    if (!DirAutoCreate::ensureDirUtf8(untarDir.getUtf8(), m_log)) {
        m_log.LogError("Failed to set or create directory to untar root");
        m_log.LogDataX("untarRoot", untarDir);
        return false;
    }
    ProgressMonitorPtr pmp(progress, static_cast<uint32_t>(get_HeartbeatMs()),
                           static_cast<uint32_t>(get_PercentDoneScale()), src.getFileSize64(&m_log));
    src.m_consumeProgress = true;
    _lvIoParams p(pmp.getPm());
    // Holds the tar object so that it is released on each way out of the method.
    _clsOwner owner;
    ClsTar* tar = ClsTar::createNewCls();
    owner.m_p = tar;
    if (tar == nullptr) return false;
    // The directory and path settings are in place before streaming starts, because unpacking
    // happens while the data is being inflated.
    tar->put_UntarFromDir(untarDir);
    tar->put_NoAbsolutePaths(noAbsolute);
    tar->BeginStreamingUntar();
    // The tar object itself is the output, so no intermediate .tar file is written and no file
    // name is derived from the header.
    bool ok = unGzip(src, tar, false, false, p, m_log);
    if (!ok) m_log.LogError("unTarGz inflate failed (1)");
    // Runs after a failed inflate too, so that the started untar is brought to an end. Its message
    // appears only if inflate had succeeded, which keeps the first cause from being reported
    // twice.
    if (!tar->FinishStreamingUntar(m_log)) {
        if (ok) m_log.LogError("Untar failed, possible corrupt .gz file.");
        ok = false;
    }
    if (ok) pmp.consumeRemaining(m_log);
    logSuccessFailure(ok);
    return ok;
}

// ---- Encoded text ----

bool ClsGzip::CompressStringENC(XString& text, XString& charset, XString& encoding, XString& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "CompressStringENC");
    LogContextExitor inner(m_log, "compressStringENC");
    m_log.LogDataX("charset", charset);
    m_log.LogDataX("encoding", encoding);
    // Cleared at the start, so a failure in the charset or gzip step leaves an empty result
    // instead of old text.
    out.clear();
    DataBuffer bytes, packed;
    if (!ClsBase::prepInputString2(charset.getUtf8(), text, bytes, false, false, m_log)) {
        logSuccessFailure(false);
        return false;
    }
    m_log.LogDataLong("preppedLen", static_cast<int>(bytes.getSize()));
    _lvMemoryDataSource src;
    src.initializeMemSource(reinterpret_cast<const char*>(bytes.getData2()), bytes.getSize());
    OutputDataBuffer sink(&packed);
    _lvIoParams p;
    bool ok = gzip(src, sink, p, m_log);
    m_log.LogDataLong("gzipOutNumBytes", static_cast<int>(packed.getSize()));
    _clsEncode enc;
    enc.put_EncodingMode(encoding);
    // Encoding is skipped when gzip has failed, so a partial gzip stream does not reach the caller
    // as text.
    ok = ok && enc.encodeBinary(packed, out, false, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsGzip::UncompressStringENC(XString& text, XString& charset, XString& encoding, XString& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "UncompressStringENC");
    LogContextExitor inner(m_log, "uncompressStringENC");
    out.clear();
    _clsEncode enc;
    enc.put_EncodingMode(encoding);
    DataBuffer packed, bytes;
    // Undoes the steps of CompressStringENC in reverse: decode the text, decompress the bytes,
    // then convert from the charset.
    if (!enc.decodeBinary(text, packed, false, m_log)) {
        m_log.LogError("The encoded text does not decode.");
        return false;
    }
    if (!uncompressBytes(packed, bytes, nullptr, m_log)) {
        m_log.LogError("Invalid compressed data.");
        return false;
    }
    // For these two spellings the bytes are handed over as UTF-8 directly; other charset names go
    // through the general conversion.
    if (charset.equalsUtf8("utf-8") || charset.equalsUtf8("UTF-8")) return out.takeFromUtf8Db(bytes);
    return ClsBase::dbToXString(charset.getUtf8(), bytes, out, m_log);
}

bool ClsGzip::DeflateStringENC(XString& text, XString& charset, XString& encoding, XString& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "DeflateStringENC");
    m_log.LogDataX("charset", charset);
    m_log.LogDataX("encoding", encoding);
    out.clear();
    DataBuffer bytes, packed;
    if (!ClsBase::prepInputString2(charset.getUtf8(), text, bytes, false, false, m_log)) {
        logSuccessFailure(false);
        return false;
    }
    m_log.LogDataLong("inputLen", static_cast<int>(bytes.getSize()));
    // Produces deflate data without gzip header or trailer. The object's name, time and comment
    // are not stored, and the text must be read back with InflateStringENC, since unGzip would
    // find no signature.
    bool ok = LumvekDeflate::deflateDb(false, bytes, packed, m_level, nullptr, m_log);
    _clsEncode enc;
    enc.put_EncodingMode(encoding);
    ok = ok && enc.encodeBinary(packed, out, false, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsGzip::InflateStringENC(XString& text, XString& charset, XString& encoding, XString& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "InflateStringENC");
    _clsEncode enc;
    enc.put_EncodingMode(encoding);
    DataBuffer packed, bytes;
    if (!enc.decodeBinary(text, packed, false, m_log)) {
        m_log.LogError("The encoded text does not decode.");
        return false;
    }
    // There is no gzip trailer here, so no CRC or length is compared as in checkTrailer.
    if (!LumvekDeflate::inflateDbPM(false, packed, bytes, false, nullptr, m_log)) {
        m_log.LogError("Invalid compressed data (A)");
        return false;
    }
    return ClsBase::dbToXString(charset.getUtf8(), bytes, out, m_log);
}

bool ClsGzip::XfdlToXml(XString& xfdl, XString& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "XfdlToXml");
    out.clear();
    std::string text = xfdl.getAnsi();
    std::string firstLine, rest;
    // The first line tells how the rest is packed; the rest is Base64.
    const size_t lf = text.find('\n');
    if (lf == std::string::npos) {
        m_log.LogInfo("No LF found?");
        // Without a line break the whole text counts as Base64. The first line stays empty, which
        // selects the ordinary gzip branch below.
        rest = text;
    } else {
        firstLine = text.substr(0, lf + 1);
        rest = text.substr(lf + 1);
    }
    while (!firstLine.empty() && (firstLine.back() == '\n' || firstLine.back() == '\r' || firstLine.back() == ' '))
        firstLine.pop_back();
    m_log.LogData("firstLine", firstLine.c_str());
    DataBuffer decoded, xml;
    ContentCoding::decodeBase64ToDb(rest.data(), static_cast<unsigned>(rest.size()), decoded);
    m_log.LogDataLong("decodedSize", static_cast<int>(decoded.getSize()));
    std::string lower = firstLine;
    // The search for the block form should ignore case. The cast matters because tolower is
    // undefined for negative values, which a plain char above 0x7F may have.
    for (char& c : lower) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    bool ok;
    if (lower.find("asc-gzip") != std::string::npos) {
        ok = unAscGzip(decoded, xml, m_log);
    } else {
        _lvMemoryDataSource src;
        src.initializeMemSource(reinterpret_cast<const char*>(decoded.getData2()), decoded.getSize());
        OutputDataBuffer sink(&xml);
        _lvIoParams p;
        ok = unGzip(src, &sink, false, true, p, m_log);
    }
    if (ok) {
        StringBuffer charset;
        xml.getXmlCharset(charset);
        // A value containing "gzip" names a compression, not a charset, and would be useless for
        // the conversion below.
        if (charset.containsSubstringNoCase("gzip")) charset.clear();
        // The UTF-8 byte order mark EF BB BF outranks a declared charset. The size test requires
        // at least one byte behind the mark.
        if (xml.getSize() > 3 && xml.getData2()[0] == 0xEF && xml.getData2()[1] == 0xBB && xml.getData2()[2] == 0xBF)
            charset.setString("utf-8");
        if (charset.getSize())
            m_log.LogDataSb("charset", charset);
        else
            charset.setString("windows-1252");
        m_log.LogDataLong("ungzippedSize", static_cast<int>(xml.getSize()));
        // Kept for the second attempt below, because the first conversion is given xml itself to
        // take from.
        DataBuffer copy;
        copy.append(xml);
        out.takeFromEncodingDb(xml, charset.getString());
        // An empty result is treated as a failed conversion and tried again as windows-1252, the
        // same charset used when none is declared.
        if (out.isEmpty()) out.takeFromEncodingDb(copy, "windows-1252");
    }
    logSuccessFailure(ok);
    return ok;
}

bool ClsGzip::Encode(DataBuffer& in, XString& encoding, XString& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "Encode");
    _clsEncode enc;
    enc.put_EncodingMode(encoding);
    // The encoder's own messages are dropped, leaving the success or failure entry in the object's
    // log. Decode does the same.
    LogNull quiet;
    const bool ok = enc.encodeBinary(in, out, false, quiet);
    logSuccessFailure(ok);
    return ok;
}

bool ClsGzip::Decode(XString& text, XString& encoding, DataBuffer& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "Decode");
    _clsEncode enc;
    enc.put_EncodingMode(encoding);
    LogNull quiet;
    // Plain decoding with no gzip step, so the object's header fields stay as they are.
    const bool ok = enc.decodeBinary(text, out, false, quiet);
    logSuccessFailure(ok);
    return ok;
}

bool ClsGzip::ReadFile(XString& path, DataBuffer& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "ReadFile");
    // Loads the file's bytes as they are; a gzip file is not decompressed.
    return DataBufferFile::loadFileUtf8(out, path.getUtf8(), &m_log);
}

bool ClsGzip::WriteFile(XString& path, DataBuffer& in) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "WriteFile");
    // Stores the bytes unchanged, so compressed data has to be prepared by the caller beforehand.
    return DataBufferFile::saveToFileUtf8(in, path.getUtf8(), m_log);
}
