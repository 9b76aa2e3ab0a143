/*
 * Reads tar archives and holds the settings that the writing side shares. For a plain archive,
 * readOptions turns the properties into TarReadOptions, and a local TarReader is begun, fed chunks
 * from a data source and finished; ListXml instead walks the blocks by itself. Compressed archives
 * run the other way round: the decoder pushes its output into this object through _writeBytes,
 * which feeds the member reader m_stream. That push route needs begin, then the writes, then
 * FinishStreamingUntar, which also closes a captured XML listing. The public operations hold the
 * object's lock for their whole run, so the settings locked by their setters stay fixed during a
 * read.
 */
#include "compress/ClsTar.h"

#include <cstring>
#include <new>
#include <vector>

#include "compress/Gzip.h"
#include "compress/LumvekBzip2.h"
#include "compress/LumvekLzw.h"
#include "core/DataBuffer.h"
#include "core/LumvekCritSec.h"
#include "core/lvStr.h"
#include "core/LogBase.h"
#include "platform/ProgressEvent.h"
#include "platform/ProgressMonitor.h"
#include "platform/lvFileDataSource.h"
#include "platform/lvIoParams.h"
#include "platform/lvMemoryDataSource.h"
#include "util/ClsBinData.h"

namespace {

// Opens a listing only. Whoever ends the read must append the matching "</tar>" line, as
// untarSource, FinishStreamingUntar and ListXml do.
const char kXmlHead[] = "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\r\n<tar>\r\n";

// A pattern is exact when it names a file, not a path or a wildcard.
bool isExactPattern(const char* pattern) { return *pattern != '\0' && strpbrk(pattern, "*/\\") == nullptr; }

// "a/b.txt" gives "b.txt" and a path without a slash comes back whole. A directory path such as
// "a/b/" gives an empty string.
std::string finalPart(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

// The constructor is private, so objects are made here; a failed allocation yields null instead of
// an exception.
ClsTar* ClsTar::createNewCls() { return new (std::nothrow) ClsTar(); }

// The modes are octal literals: 0755 is 493 and 0644 is 420 to a caller who sets the properties in
// decimal.
ClsTar::ClsTar()
    : m_captureXmlListing(false), m_dirMode(0755), m_fileMode(0644), m_groupId(1000), m_caseSensitive(false),
      m_noAbsolutePaths(true), m_scriptFileMode(0755), m_suppressOutput(false), m_untarDebugLog(false),
      m_untarDiscardPaths(false), m_untarMaxCount(0), m_userId(1000) {
    setClassNumber(kClassNumber);
    m_charset.setFromUtf8("utf-8");
    m_untarFromDir.setFromUtf8(".");
    m_writeFormat.setFromUtf8("gnu");
}

ClsTar::~ClsTar() {
    // An object that fails the check is left alone: neither its lock nor its stream is touched.
    if (!checkObjectValidity()) return;
    CritSecExitor cs(this);
    LogNull quiet;
    // Ends a streaming extraction that was begun and not finished. The lock is a local of this
    // body, so it is released before the members and the base are destroyed.
    m_stream.finish(quiet);
}

// ---- Properties ----

void ClsTar::get_Charset(XString& out) {
    // String properties are copied under the lock because another thread may be replacing the
    // text. The int and bool accessors defined inline in the header take no lock.
    CritSecExitor cs(this);
    out.copyFromX(m_charset);
}
void ClsTar::put_Charset(XString& v) {
    CritSecExitor cs(this);
    m_charset.copyFromX(v);
}
void ClsTar::get_DirPrefix(XString& out) {
    CritSecExitor cs(this);
    out.copyFromX(m_dirPrefix);
}
void ClsTar::put_DirPrefix(XString& v) {
    CritSecExitor cs(this);
    // Trailing separators are dropped because collectItems adds its own "/" after the prefix:
    // "pkg//" is kept as "pkg", and "/" becomes empty, which means no prefix.
    std::string s = v.getUtf8();
    while (!s.empty() && (s.back() == '/' || s.back() == '\\')) s.pop_back();
    m_dirPrefix.setFromUtf8(s.c_str());
}
void ClsTar::get_GroupName(XString& out) {
    CritSecExitor cs(this);
    out.copyFromX(m_groupName);
}
void ClsTar::put_GroupName(XString& v) {
    CritSecExitor cs(this);
    m_groupName.copyFromX(v);
}
void ClsTar::get_MustMatch(XString& out) {
    CritSecExitor cs(this);
    out.copyFromX(m_mustMatch);
}
void ClsTar::put_MustMatch(XString& v) {
    CritSecExitor cs(this);
    m_mustMatch.copyFromX(v);
}
void ClsTar::get_MustNotMatch(XString& out) {
    CritSecExitor cs(this);
    out.copyFromX(m_mustNotMatch);
}
void ClsTar::put_MustNotMatch(XString& v) {
    CritSecExitor cs(this);
    m_mustNotMatch.copyFromX(v);
}
int ClsTar::get_NumDirRoots() {
    CritSecExitor cs(this);
    return static_cast<int>(m_dirRoots.size());
}
void ClsTar::get_UntarFromDir(XString& out) {
    CritSecExitor cs(this);
    out.copyFromX(m_untarFromDir);
}
void ClsTar::put_UntarFromDir(XString& v) {
    CritSecExitor cs(this);
    m_untarFromDir.copyFromX(v);
}
void ClsTar::get_UserName(XString& out) {
    CritSecExitor cs(this);
    out.copyFromX(m_userName);
}
void ClsTar::put_UserName(XString& v) {
    CritSecExitor cs(this);
    m_userName.copyFromX(v);
}
void ClsTar::get_WriteFormat(XString& out) {
    CritSecExitor cs(this);
    out.copyFromX(m_writeFormat);
}
void ClsTar::put_WriteFormat(XString& v) {
    CritSecExitor cs(this);
    // Works on a copy, so the caller's string keeps its case and spacing.
    XString s;
    s.copyFromX(v);
    s.trim2();
    s.toLowerCase();
    // The writer compares the stored name exactly, so it is reduced here to one of "gnu", "ustar"
    // or "pax". "POSIX" becomes "pax", "star" becomes "ustar", and an empty or unknown name
    // becomes "gnu". The pointer may refer into s, which lives until the value is stored.
    const char* f = s.getUtf8();
    if (strcmp(f, "posix") == 0)
        f = "pax";
    else if (strcmp(f, "star") == 0)
        f = "ustar";
    else if (strcmp(f, "pax") != 0 && strcmp(f, "ustar") != 0)
        f = "gnu";
    m_writeFormat.setFromUtf8(f);
}
void ClsTar::get_XmlListing(XString& out) {
    CritSecExitor cs(this);
    out.setFromSbUtf8(m_xmlListing);
}
void ClsTar::put_XmlListing(XString& v) {
    CritSecExitor cs(this);
    // The text lasts until the next read with capture switched on, when readOptions starts the
    // listing afresh.
    m_xmlListing.setString(v.getUtf8());
}

// ---- Entry filter ----

bool ClsTar::excludeByMatch(const std::string& path) {
    // Both patterns must let a path through, and an empty pattern sets no condition. The writing
    // side calls this too, but with local paths, not archive paths.
    const char* mm = m_mustMatch.getUtf8();
    const char* mn = m_mustNotMatch.getUtf8();
    const bool cs = m_caseSensitive;
    if (*mm) {
        bool pass = wildcardMatch(path.c_str(), mm, cs);
        // A bare file name may also match the last component. With MustMatch "readme.txt", the
        // path "docs/readme.txt" fails as a whole but passes on its final part; a pattern such as
        // "docs/readme.txt" contains a slash and is tried on the whole path only.
        if (!pass && isExactPattern(mm) && path.find('/') != std::string::npos) {
            pass = wildcardMatch(finalPart(path).c_str(), mm, cs);
        }
        if (!pass) return true;
    }
    if (*mn) {
        if (wildcardMatch(path.c_str(), mn, cs)) return true;
        // The same rule for exclusion: "core" also leaves out "build/core". A path without a slash
        // is merely compared a second time, with the same result.
        if (isExactPattern(mn) && wildcardMatch(finalPart(path).c_str(), mn, cs)) return true;
    }
    return false;
}

// Call this once for each read, just before the reader begins: with capture on it has the side
// effect of discarding the previous listing.
TarReadOptions ClsTar::readOptions(bool extract, ProgressEvent* events) {
    TarReadOptions o;
    o.destDir = m_untarFromDir.getUtf8();
    o.charset = m_charset.getUtf8();
    // Suppressed output still runs the full extraction route, but the reader is told not to
    // extract.
    o.extract = extract && !m_suppressOutput;
    o.noAbsolutePaths = m_noAbsolutePaths;
    o.discardPaths = m_untarDiscardPaths;
    o.debugLog = m_untarDebugLog;
    // The limit follows the caller's request and not o.extract, so it holds with suppressed output
    // too, while a verification is not cut short by it.
    o.maxCount = extract ? m_untarMaxCount : 0;
    // The filter holds this object's pointer and reads the patterns when it is called, so the
    // object must outlive the reader that keeps these options.
    o.excluded = [this](const std::string& p) { return excludeByMatch(p); };
    o.events = events;
    if (m_captureXmlListing) {
        m_xmlListing.setString(kXmlHead);
        o.xmlListing = &m_xmlListing;
    }
    return o;
}

// ---- Streaming reader ----

void ClsTar::BeginStreamingUntar() {
    CritSecExitor cs(this);
    LogNull quiet;
    // An earlier run that was left open is ended before its state is replaced; its messages go to
    // a null log.
    m_stream.finish(quiet);
    m_stream.begin(readOptions(true, nullptr));
}

// Pieces arrive in whatever sizes the caller produces, with no regard to tar block boundaries.
// False means that the extraction has failed and no more should be sent.
bool ClsTar::StreamingUntarNext(const unsigned char* data, uint32_t n, _lvIoParams& p, LogBase& log) {
    CritSecExitor cs(this);
    LogContextExitor ctx(log, "StreamingUntarNext", log.m_verboseLogging);
    if (m_stream.feed(data, n, p, log)) return true;
    log.LogError("Streaming untar failed (1)");
    return false;
}

// The sink side of the class: decoders write here without knowing about tar, and a false result
// passes the reader's failure back to them.
bool ClsTar::_writeBytes(const char* data, unsigned n, _lvIoParams& p, LogBase& log) {
    if (StreamingUntarNext(reinterpret_cast<const unsigned char*>(data), n, p, log)) return true;
    log.LogError("StreamingUntarNext failed.");
    return false;
}

bool ClsTar::FinishStreamingUntar(LogBase& log) {
    CritSecExitor cs(this);
    const bool ok = m_stream.finish(log);
    // Appended after a failed finish as well, so the captured XML is closed in either case.
    if (m_captureXmlListing) m_xmlListing.append("</tar>\r\n");
    return ok;
}

// ---- Reading ----

int ClsTar::untarSource(_lvDataSource& src, bool extract, ProgressMonitor* pm, ProgressEvent* events, LogBase& log) {
    LogContextExitor ctx(log, "_untar");
    if (log.m_verboseLogging) {
        log.LogDataX("mustMatch", m_mustMatch);
        log.LogDataX("mustNotMatch", m_mustNotMatch);
    }
    log.LogDataX("UntarFromDir", m_untarFromDir);
    // A reader of its own, so m_stream plays no part in extraction from an uncompressed source.
    TarReader reader;
    reader.begin(readOptions(extract, events));
    _lvIoParams p(pm);
    std::vector<char> chunk(65536);
    bool ok = true;
    // The reader can be finished before the source runs out; whatever follows in the source is
    // then left unread.
    while (ok && !reader.finished()) {
        unsigned got = 0;
        bool ended = false;
        // readSource counts the bytes, so percent done follows the archive.
        if (!src.readSource(chunk.data(), static_cast<unsigned>(chunk.size()), got, ended, p, 30000, log)) {
            log.LogError("Failed to read the archive.");
            ok = false;
            break;
        }
        if (got && !reader.feed(reinterpret_cast<unsigned char*>(chunk.data()), got, p, log)) ok = false;
        // Tested once for each chunk of up to 64 KB, and only when a heartbeat interval is set.
        if (pm && get_HeartbeatMs() != 0 && pm->abortCheck(log)) {
            log.LogError("Untar aborted by application. (1)");
            ok = false;
        }
        // An empty read alone does not end the loop; the source must also report its end,
        // otherwise it is read again.
        if (ended || (got == 0 && src.endOfStream())) break;
    }
    // Runs after a failure too, and a failure found here also turns the result into -1. A result
    // of 0 is therefore a success with no entries counted.
    if (!reader.finish(log)) ok = false;
    if (m_captureXmlListing) m_xmlListing.append("</tar>\r\n");
    return ok ? reader.count() : -1;
}

int ClsTar::Untar(XString& tarPath, ProgressEvent* progress) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "Untar");
    _lvFileDataSource src;
    if (!src.openDataSourceFile(tarPath, m_log)) {
        logSuccessFailure(false);
        return -1;
    }
    const int64_t size = src.getFileSize64(&m_log);
    // An unknown size is passed as a total of 0, since a negative one would become a huge number
    // or upset the percentage.
    ProgressMonitorPtr pmp(progress, static_cast<uint32_t>(get_HeartbeatMs()),
                           static_cast<uint32_t>(get_PercentDoneScale()), size < 0 ? 0 : size);
    src.m_consumeProgress = true;
    const int count = untarSource(src, true, pmp.getPm(), progress, m_log);
    m_log.LogDataLong("untarCount", count);
    // The reader may stop short of the end of the file, so the unread remainder is credited to
    // bring the progress up to its total.
    if (count >= 0) pmp.consumeRemaining(m_log);
    logSuccessFailure(count >= 0);
    return count;
}

int ClsTar::UntarFromMemory(DataBuffer& tarData, ProgressEvent* progress) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "UntarFromMemory");
    _lvMemoryDataSource src;
    src.initializeMemSource(reinterpret_cast<const char*>(tarData.getData2()), tarData.getSize());
    ProgressMonitorPtr pmp(progress, static_cast<uint32_t>(get_HeartbeatMs()),
                           static_cast<uint32_t>(get_PercentDoneScale()), 0);
    return untarSource(src, true, pmp.getPm(), progress, m_log);
}

bool ClsTar::VerifyTar(XString& tarPath, ProgressEvent* progress) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "VerifyTar");
    m_log.LogDataX("filepath", tarPath);
    _lvFileDataSource src;
    if (!src.openDataSourceFile(tarPath, m_log)) {
        logSuccessFailure(false);
        return false;
    }
    ProgressMonitorPtr pmp(progress, static_cast<uint32_t>(get_HeartbeatMs()),
                           static_cast<uint32_t>(get_PercentDoneScale()), src.getFileSize64(&m_log));
    // The same pass over the archive as Untar, with extraction off and no entry events. Only the
    // sign of the count matters here.
    const bool ok = untarSource(src, false, pmp.getPm(), nullptr, m_log) >= 0;
    logSuccessFailure(ok);
    return ok;
}

// Lists the entries without consulting MustMatch or MustNotMatch. If the file can't be opened the
// result is empty; after a later failure it holds the entries found so far, properly closed.
bool ClsTar::ListXml(XString& tarPath, ProgressEvent* progress, XString& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "ListXml");
    out.clear();
    m_log.LogDataX("tarPath", tarPath);
    _lvFileDataSource src;
    if (!src.openDataSourceFile(tarPath, m_log)) {
        logSuccessFailure(false);
        return false;
    }
    ProgressMonitorPtr pmp(progress, static_cast<uint32_t>(get_HeartbeatMs()),
                           static_cast<uint32_t>(get_PercentDoneScale()), src.getFileSize64(&m_log));
    _lvIoParams p(pmp.getPm());
    StringBuffer xml;
    xml.append(kXmlHead);
    bool ok = true;
    unsigned char block[TarHeader::kBlockSize];
    for (;;) {
        unsigned got = 0;
        bool ended = false;
        uint32_t fill = 0;
        // One read may return fewer bytes than asked for, so the block is filled in steps. An
        // error and an empty read both leave it short, which is reported below.
        while (fill < TarHeader::kBlockSize) {
            if (!src.readSource(reinterpret_cast<char*>(block) + fill, TarHeader::kBlockSize - fill, got, ended, p,
                                30000, m_log) ||
                got == 0)
                break;
            fill += got;
        }
        if (fill < TarHeader::kBlockSize) {
            m_log.LogError("Failed to read TAR header.");
            ok = false;
            break;
        }
        TarHeader h;
        bool end = false;
        if (!h.parseBlock(block, end, m_log)) {
            ok = false;
            break;
        }
        if (end) break;
        // Contents occupy whole 512-byte blocks: a size of 1000 gives 1511 / 512 = 2 blocks, or
        // 1024 bytes, and a size of 0 gives 0.
        const int64_t padded = (h.size + 511) / 512 * 512;
        // Long-name and pax records are loaded whole, because their data is needed for the
        // listing. The upper bound keeps a size field from dictating the allocation; a record
        // beyond it is listed without its data and skipped.
        if ((h.typeflag == 'L' || h.typeflag == 'x') && h.size > 0 && h.size < TarHeader::kMaxExtendedSize) {
            std::string ext(static_cast<size_t>(padded), '\0');
            uint32_t have = 0;
            while (have < padded) {
                if (!src.readSource(&ext[have], static_cast<unsigned>(padded - have), got, ended, p, 30000, m_log) ||
                    got == 0)
                    break;
                have += got;
            }
            if (have < padded) {
                m_log.LogError("Failed to read long filename after TAR header.");
                h.appendXmlEntry(xml, m_charset.getUtf8(), nullptr, 0);
                ok = false;
                break;
            }
            // Passes the true size and not the padded one, so the filling zeros are not taken for
            // data.
            h.appendXmlEntry(xml, m_charset.getUtf8(), ext.data(), static_cast<uint32_t>(h.size));
            continue;
        }
        h.appendXmlEntry(xml, m_charset.getUtf8(), nullptr, 0);
        if (padded > 0 && !src.discard64(padded, p, m_log)) {
            m_log.LogError("Unexpected end of archive file.");
            ok = false;
            break;
        }
    }
    xml.append("</tar>\r\n");
    out.setFromSbUtf8(xml);
    logSuccessFailure(ok);
    return ok;
}

bool ClsTar::firstMatching(_lvDataSource& src, XString& pattern, DataBuffer& out, LogBase& log) {
    LogContextExitor ctx(log, "untarFirstMatchingToOutput");
    if (!pattern.isEmpty()) log.LogDataX("matchPattern", pattern);
    TarReadOptions o = readOptions(false, nullptr);
    o.xmlListing = nullptr;
    const std::string pat = pattern.getUtf8();
    const bool cs = m_caseSensitive;
    // Replaces the MustMatch and MustNotMatch filter with the caller's pattern, tried on the whole
    // path only. An empty pattern excludes nothing. The pattern and the case setting are captured
    // by value, so the filter depends on no outside string.
    o.excluded = [pat, cs](const std::string& p) { return !pat.empty() && !wildcardMatch(p.c_str(), pat.c_str(), cs); };
    o.firstMatch = &out;
    TarReader reader;
    reader.begin(o);
    _lvIoParams p;
    DataBuffer chunk;
    while (!reader.finished()) {
        chunk.clear();
        bool ended = false;
        // A failed read or feed just ends the loop: the outcome rests on whether a match was found
        // by then.
        if (!src._readSourceDb(chunk, ended, p, 65536, 30000, log)) break;
        if (chunk.getSize() && !reader.feed(chunk.getData2(), chunk.getSize(), p, log)) break;
        if (ended || (chunk.getSize() == 0 && src.endOfStream())) break;
    }
    // Stopping in the middle of an archive is normal here, so complaints from finish are dropped.
    LogNull quiet;
    reader.finish(quiet);
    if (reader.foundMatch()) return true;
    log.LogError("No match found to extract.");
    return false;
}

bool ClsTar::UntarFirstMatchingToMemory(DataBuffer& tarData, XString& matchPattern, DataBuffer& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "UntarFirstMatchingToMemory");
    _lvMemoryDataSource src;
    src.initializeMemSource(reinterpret_cast<const char*>(tarData.getData2()), tarData.getSize());
    const bool ok = firstMatching(src, matchPattern, out, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsTar::UntarFirstMatchingToBd(XString& tarPath, XString& matchPattern, ClsBinData& bd) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "UntarFirstMatchingToBd");
    _lvFileDataSource src;
    if (!src.openDataSourceFile(tarPath, m_log)) {
        logSuccessFailure(false);
        return false;
    }
    // The target is locked for the whole search, after this object's own lock.
    CritSecExitor csBd(&bd);
    const bool ok = firstMatching(src, matchPattern, bd.m_data, m_log);
    logSuccessFailure(ok);
    return ok;
}

// kind: 1 gzip, 2 bzip2, 3 Unix compress.
bool ClsTar::untarCompressed(XString& path, int kind, ProgressEvent* progress, const char* method) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, method);
    _lvFileDataSource src;
    if (!src.openDataSourceFile(path, m_log)) {
        logSuccessFailure(false);
        return false;
    }
    ProgressMonitorPtr pmp(progress, static_cast<uint32_t>(get_HeartbeatMs()),
                           static_cast<uint32_t>(get_PercentDoneScale()), src.getFileSize64(&m_log));
    // The total is the size of the compressed file, so the percentage follows compressed bytes
    // read, not bytes extracted.
    src.m_consumeProgress = true;
    ProgressMonitor* pm = pmp.getPm();
    _lvIoParams p(pm);
    // The decoders below pull from src and push into *this. Each push takes the object's lock
    // again on the same thread, so that lock has to be recursive.
    m_stream.begin(readOptions(true, nullptr));
    bool decoded = false;
    if (kind == 1) {
        decoded = Gzip::unGzipSource(src, *this, p, 30000, m_log);
        if (!decoded) m_log.LogError("unTarGz inflate failed (2)");
    } else if (kind == 2) {
        LumvekBzip2 bz;
        decoded = bz.DecompressStream(src, *this, m_log, pm);
    } else {
        LumvekLzw lzw;
        decoded = lzw.decompressLzwSource64(src, *this, true, p, m_log);
        if (!decoded) m_log.LogError("Invalid compressed data (D)");
    }
    // A decoder that stopped on the tar reader's error has said so already.
    const bool finished = FinishStreamingUntar(m_log);
    // Finishing has already run whatever the decoder returned, so the stream is ended in every
    // case. Both results count: data may decompress well and still be a broken tar.
    const bool ok = decoded && finished;
    if (ok) pmp.consumeRemaining(m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsTar::UntarGz(XString& path, ProgressEvent* progress) { return untarCompressed(path, 1, progress, "UntarGz"); }
bool ClsTar::UntarBz2(XString& path, ProgressEvent* progress) { return untarCompressed(path, 2, progress, "UntarBz2"); }
bool ClsTar::UntarZ(XString& path, ProgressEvent* progress) { return untarCompressed(path, 3, progress, "UntarZ"); }
