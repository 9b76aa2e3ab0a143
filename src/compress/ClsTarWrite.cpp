// The writing side of the tar component, and Debian packages.
#include <algorithm>
#include <cstring>
#include <ctime>
#include <memory>

#include "compress/ClsTar.h"
#include "compress/LumvekBzip2.h"
#include "compress/LumvekDeflate.h"
#include "core/DataBuffer.h"
#include "core/DataBufferFile.h"
#include "core/LumvekCritSec.h"
#include "crypto/ZipCRC.h"
#include "platform/FileMatchingRules.h"
#include "core/LogBase.h"
#include "platform/OutputFile.h"
#include "platform/ProgressEvent.h"
#include "platform/ProgressMonitor.h"
#include "platform/lvFileDataSource.h"
#include "platform/lvFileInfo.h"
#include "platform/lvFileList2.h"
#include "platform/lvIoParams.h"

namespace {

// Separates the two paths in an entry made by AddFile2. A leading ESC is also what tells such an
// entry from a plain AddFile path.
constexpr char kEsc = 0x1B;

// Decides by the ending alone and with case: "run.sh" is a script, "RUN.SH" is not. writeHeader
// uses the answer to choose the file mode.
bool isScript(const std::string& p) {
    auto ends = [&p](const char* s) {
        const size_t n = strlen(s);
        return p.size() >= n && p.compare(p.size() - n, n, s) == 0;
    };
    return ends(".sh") || ends(".csh") || ends(".bash") || ends(".bsh");
}

// Cuts the text at max bytes and adds no terminator. The blocks start zeroed, so shorter text ends
// in a zero byte, while text of the full length fills the field without one.
void putText(unsigned char* field, const std::string& s, size_t max) {
    memcpy(field, s.data(), std::min(s.size(), max));
}

// The block sink of a write: the archive bytes go to the file as they are,
// or through a gzip member (raw deflate, CRC-32 and length trailer) or a
// bzip2 stream.
class TarPackOutput : public _lvOutput {
public:
    enum Mode { kPlain, kGzip, kBzip2 };
    TarPackOutput(_lvOutput& target, Mode mode) : m_target(target), m_mode(mode), m_started(false), m_count(0) {}

    bool _writeBytes(const char* data, unsigned n, _lvIoParams& p, LogBase& log) override {
        // A plain archive bypasses the counter, the checksum and both compressors.
        if (m_mode == kPlain) return m_target.writeBytes(data, n, p, log);
        m_count += n;
        const unsigned char* d = reinterpret_cast<const unsigned char*>(data);
        // The checksum and the count cover the bytes before compression, as the gzip trailer
        // requires.
        m_crc.moreData(d, n);
        DataBuffer packed;
        bool ok;
        // The first piece opens the compressed stream and later ones continue it. The compressor
        // may hold input back, so the packed output of a call need not correspond to its input.
        if (!m_started) {
            m_started = true;
            ok = m_mode == kGzip ? m_deflate.BeginCompress(d, n, packed, log, p.m_progressMonitor)
                                 : m_bzip2.BeginCompress(d, n, packed, log, p.m_progressMonitor);
        } else {
            ok = m_mode == kGzip ? m_deflate.MoreCompress(d, n, packed, log, p.m_progressMonitor)
                                 : m_bzip2.MoreCompress(d, n, packed, log, p.m_progressMonitor);
        }
        return ok && m_target.writeDb(packed, p, log);
    }

    // Call once before the first archive byte: the gzip member header has to stand ahead of the
    // deflate data. The other modes need nothing written here.
    bool start(_lvIoParams& p, LogBase& log) {
        if (m_mode != kGzip) return true;
        // RFC 1952 member header: no name, no time, best compression, Unix.
        static const unsigned char header[10] = {0x1F, 0x8B, 0x08, 0, 0, 0, 0, 0, 0x02, 0x03};
        return m_target.writeUBytes(header, sizeof header, p, log);
    }

    // Call once after the last archive byte. It flushes what the compressor still holds, and
    // without it a compressed file would be cut off.
    bool end(_lvIoParams& p, LogBase& log) {
        if (m_mode == kPlain) return true;
        // The compressor has been started by now, since writeEntries ends even an empty archive
        // with two zero blocks.
        DataBuffer packed;
        bool ok = m_mode == kGzip ? m_deflate.EndCompress(packed, log, p.m_progressMonitor)
                                  : m_bzip2.EndCompress(packed, log, p.m_progressMonitor);
        ok = ok && m_target.writeDb(packed, p, log);
        if (ok && m_mode == kGzip) {
            log.LogDataInt64("originalDataSize", static_cast<int64_t>(m_count));
            // The trailer is the CRC-32 and then the length modulo 2^32, both little-endian. For
            // 5368709120 bytes (5 GiB) the stored length is 1073741824, while the log keeps the
            // full count.
            ok = m_target.writeLittleEndianUInt32(m_crc.endStream(), p, log) &&
                 m_target.writeLittleEndianUInt32(static_cast<uint32_t>(m_count), p, log);
        }
        return ok;
    }

private:
    // Not owned. The target has to outlive this object, which writeArchive ensures by declaring
    // the file first.
    _lvOutput& m_target;
    Mode m_mode;
    bool m_started;
    // Kept in 64 bits so that the logged size stays right beyond 4 GiB.
    uint64_t m_count;
    ZipCRC m_crc;
    LumvekDeflate m_deflate;
    LumvekBzip2 m_bzip2;
};

// n may be at most one block, the size of the static array. Zero is accepted, so callers can pass
// a padding that turns out to be empty.
bool writeZeros(_lvOutput& out, unsigned n, _lvIoParams& p, LogBase& log) {
    static const unsigned char zeros[TarHeader::kBlockSize] = {0};
    return n == 0 || out.writeUBytes(zeros, n, p, log);
}

}  // namespace

// ---- The lists of what to write ----

bool ClsTar::AddFile(XString& path) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "AddFile");
    // Only the path is recorded. A missing file shows up when the archive is written, not here.
    m_files.push_back(path.getUtf8());
    return true;
}

bool ClsTar::AddFile2(XString& filePath, XString& pathInTar) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "AddFile2");
    // "/tmp/a" stored as "b/a" becomes ESC /tmp/a ESC b/a in one string, which collectItems takes
    // apart again.
    m_files.push_back(std::string(1, kEsc) + filePath.getUtf8() + kEsc + pathInTar.getUtf8());
    return true;
}

bool ClsTar::AddDirRoot(XString& dirPath) {
    XString none;
    // An empty prefix makes AddDirRoot2 log under the name of this method.
    return AddDirRoot2(none, dirPath);
}

bool ClsTar::AddDirRoot2(XString& pathPrefix, XString& dirPath) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, pathPrefix.isEmpty() ? "AddDirRoot" : "AddDirRoot2");
    if (!pathPrefix.isEmpty()) m_log.LogDataX("pathPrefix", pathPrefix);
    m_log.LogDataX("dirPath", dirPath);
    lvFileInfo info;
    // Unlike added files, a root is checked at once, so a missing path or one that is no directory
    // never enters the list.
    if (!info.loadFileInfoUtf8(dirPath.getUtf8(), &m_log)) {
        logSuccessFailure(false);
        return false;
    }
    if (!info.m_isDirectory) {
        m_log.LogError("Not a directory.");
        logSuccessFailure(false);
        return false;
    }
    DirRoot root;
    root.prefix = pathPrefix.getUtf8();
    root.dir = dirPath.getUtf8();
    m_dirRoots.push_back(root);
    logSuccessFailure(true);
    return true;
}

bool ClsTar::ClearDirRootsAndFiles() {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "ClearDirRootsAndFiles");
    // Empties only the two lists; the properties, DirPrefix among them, keep their values.
    m_files.clear();
    m_dirRoots.clear();
    return true;
}

bool ClsTar::GetDirRoot(int index, XString& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GetDirRoot");
    out.clear();
    // The negative test comes first because the cast would turn -1 into a huge unsigned value. The
    // output was cleared before, so it is empty on failure.
    if (index < 0 || static_cast<size_t>(index) >= m_dirRoots.size()) {
        m_log.LogError("Index out of range");
        m_log.LogDataLong("index", index);
        logSuccessFailure(false);
        return false;
    }
    // Hands back the local directory only, not the prefix given to AddDirRoot2.
    out.setFromUtf8(m_dirRoots[static_cast<size_t>(index)].dir.c_str());
    return true;
}

// ---- Writing ----

bool ClsTar::WriteTar(XString& path, ProgressEvent* progress) {
    return writeArchive(path, kNone, progress, "WriteTar");
}
bool ClsTar::WriteTarGz(XString& path, ProgressEvent* progress) {
    return writeArchive(path, kGzip, progress, "WriteTarGz");
}
bool ClsTar::WriteTarBz2(XString& path, ProgressEvent* progress) {
    return writeArchive(path, kBzip2, progress, "WriteTarBz2");
}

namespace {

// Every (local path, archive path) a write visits, in order: the added
// files, then each root's tree. Directories come before what they hold.
struct WriteItem {
    std::string local;
    std::string inTar;
};

// Appends to out and stops at the first bad entry or unreadable root, so on failure out may be
// partly filled. The entry filter is not applied here; the callers do that for each item.
bool collectItems(const std::vector<std::string>& files, const std::vector<std::pair<std::string, std::string>>& roots,
                  const std::string& dirPrefix, std::vector<WriteItem>& out, LogBase& log) {
    for (const std::string& f : files) {
        WriteItem item;
        if (!f.empty() && f[0] == kEsc) {
            // The search starts at 1 to pass the opening ESC. For ESC /tmp/a ESC b/a the closing
            // one is at index 7, so the local path is the 6 characters from index 1 and the
            // archive path starts at 8.
            const size_t close = f.find(kEsc, 1);
            if (close == std::string::npos) {
                log.LogError("Did not find closing ESC char.");
                return false;
            }
            item.local = f.substr(1, close - 1);
            // An explicit archive path is taken as given; DirPrefix is not put before it.
            item.inTar = f.substr(close + 1);
            if (item.inTar.empty()) {
                log.LogError("pathInTar is empty.");
                return false;
            }
        } else {
            item.local = f;
            // A plain file loses its directories: "/home/u/a.txt" becomes "a.txt", or "pkg/a.txt"
            // with the DirPrefix "pkg".
            const size_t slash = f.rfind('/');
            item.inTar = slash == std::string::npos ? f : f.substr(slash + 1);
            if (!dirPrefix.empty()) item.inTar = dirPrefix + "/" + item.inTar;
        }
        out.push_back(item);
    }
    for (const auto& root : roots) {
        _lvFileList2 list;
        XString base;
        base.setFromUtf8(root.second.c_str());
        list.setBaseDir(base);
        list.setPatternUtf8("*");
        list.put_Recurse(true);
        list.put_IncludeHidden(true);
        FileMatchingSpec everyFile;
        if (!list.addFiles(everyFile, nullptr, nullptr, log)) {
            log.LogError("Failed to list the directory tree.");
            log.LogData("dirRoot", root.second.c_str());
            return false;
        }
        // Each tree is sorted on its own, so the roots keep the order in which they were added.
        std::vector<WriteItem> tree;
        list.reset();
        while (list.hasMoreFiles()) {
            StringBuffer full, rel;
            list.getFullFilenameUtf8(full);
            list.getRelativeFilenameUtf8(rel);
            WriteItem item;
            item.local = full.getString();
            item.inTar = rel.getString();
            // The root's prefix goes on first and DirPrefix second, which makes DirPrefix the
            // outermost: "bin/x" with prefix "usr" and DirPrefix "pkg" becomes "pkg/usr/bin/x".
            if (!root.first.empty()) item.inTar = root.first + "/" + item.inTar;
            if (!dirPrefix.empty()) item.inTar = dirPrefix + "/" + item.inTar;
            tree.push_back(item);
            list.advanceFileListPosition();
        }
        // Sorted by archive path, so a directory precedes its contents.
        std::sort(tree.begin(), tree.end(), [](const WriteItem& a, const WriteItem& b) { return a.inTar < b.inTar; });
        out.insert(out.end(), tree.begin(), tree.end());
    }
    return true;
}

}  // namespace

// The shared body of the three write methods, which differ in compression and log name. Data flows
// from writeEntries through TarPackOutput to the file.
bool ClsTar::writeArchive(XString& path, Compression compression, ProgressEvent* progress, const char* method) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, method);
    m_log.LogDataX("tarFormat", m_writeFormat);
    m_log.LogDataX(compression == kGzip    ? "tarGzFilePath"
                   : compression == kBzip2 ? "tarBz2FilePath"
                                           : "outputFile",
                   path);
    // The trees are walked an extra time to get a total for the percentage, so this is done only
    // when someone listens for progress.
    const int64_t total = progress ? totalForWrite(m_log) : 0;
    ProgressMonitorPtr pmp(progress, static_cast<uint32_t>(get_HeartbeatMs()),
                           static_cast<uint32_t>(get_PercentDoneScale()), total < 0 ? 0 : total);
    ProgressMonitor* pm = pmp.getPm();
    if (total < 0) {
        logSuccessFailure(false);
        return false;
    }
    std::unique_ptr<OutputFile> file(OutputFile::createFileUtf8(path.getUtf8(), m_log));
    if (!file) {
        logSuccessFailure(false);
        return false;
    }
    _lvIoParams p(pm);
    // The pack output refers to the file, so the file must be declared before it and stay open
    // until end has run.
    TarPackOutput out(*file, compression == kGzip    ? TarPackOutput::kGzip
                             : compression == kBzip2 ? TarPackOutput::kBzip2
                                                     : TarPackOutput::kPlain);
    // The chain stops at the first failure, so no trailer is written behind an incomplete archive.
    bool ok = out.start(p, m_log) && writeEntries(out, pm, progress, m_log) && out.end(p, m_log);
    file->closeHandle();
    // Headers, padding and files skipped by the event handler can leave the count apart from the
    // total, so the rest is credited once the write has succeeded.
    if (ok) pmp.consumeRemaining(m_log);
    logSuccessFailure(ok);
    return ok;
}

int64_t ClsTar::totalForWrite(LogBase& log) {
    LogContextExitor ctx(log, "calcTotalProgressForWrite");
    std::vector<std::pair<std::string, std::string>> roots;
    for (const DirRoot& r : m_dirRoots) roots.emplace_back(r.prefix, r.dir);
    std::vector<WriteItem> items;
    // A list that can't be built counts as 0 here; writeEntries builds it again, meets the same
    // failure and makes the write fail.
    if (!collectItems(m_files, roots, m_dirPrefix.getUtf8(), items, log)) return 0;
    int64_t total = 0;
    for (const WriteItem& item : items) {
        // Applies the same filter to the same local path as writeOneEntry, so that excluded files
        // do not inflate the total.
        if (excludeByMatch(item.local)) continue;
        lvFileInfo info;
        // Only file contents count. A file that can't be examined is passed over silently here,
        // and writeOneEntry reports it later.
        if (info.loadFileInfoUtf8(item.local.c_str(), nullptr) && !info.m_isDirectory)
            total += static_cast<int64_t>(info.m_size);
    }
    return total;
}

bool ClsTar::writeEntries(_lvOutput& out, ProgressMonitor* pm, ProgressEvent* events, LogBase& log) {
    LogContextExitor ctx(log, "writeTarToOutput");
    std::vector<std::pair<std::string, std::string>> roots;
    for (const DirRoot& r : m_dirRoots) roots.emplace_back(r.prefix, r.dir);
    std::vector<WriteItem> items;
    if (!collectItems(m_files, roots, m_dirPrefix.getUtf8(), items, log)) return false;
    for (const WriteItem& item : items) {
        // The first entry that fails ends the write. Entries that are filtered out or skipped
        // return true and so do not stop it.
        if (!writeOneEntry(out, item.local, item.inTar, pm, events, log)) {
            log.LogError("Failed to write file to output.");
            log.LogData("fullFilePath", item.local.c_str());
            log.LogData("relFilePath", item.inTar.c_str());
            return false;
        }
        if (pm && get_HeartbeatMs() != 0 && pm->abortCheck(log)) {
            log.LogError("Write TAR to output aborted by application.");
            return false;
        }
    }
    _lvIoParams p(pm);
    // Two zero blocks mark the end of a tar archive. They are written one at a time because
    // writeZeros holds a single block of zeros.
    return writeZeros(out, TarHeader::kBlockSize, p, log) && writeZeros(out, TarHeader::kBlockSize, p, log);
}

bool ClsTar::writeOneEntry(_lvOutput& out, const std::string& localPath, const std::string& pathInTar,
                           ProgressMonitor* pm, ProgressEvent* events, LogBase& log) {
    LogContextExitor ctx(log, "writeFileToOutput");
    // The filter sees the local path, so a pattern has to be written for names on disk, not for
    // names in the archive.
    if (excludeByMatch(localPath)) {
        if (log.m_verboseLogging) log.LogData("excludedByMatch", localPath.c_str());
        return true;
    }
    lvFileInfo info;
    if (!info.loadFileInfoUtf8(localPath.c_str(), &log)) {
        log.LogData("loadFileInfoFailed", localPath.c_str());
        return false;
    }
    if (events) {
        bool skip = false;
        // The handler may set skip, and this comes before the header is written, so a skipped
        // entry leaves no trace in the archive.
        events->pevTarNextFile(localPath.c_str(), info.m_isDirectory ? 0 : static_cast<int64_t>(info.m_size),
                               info.m_isDirectory, skip);
        if (skip) {
            if (log.m_verboseLogging) log.LogData("skippingFile", localPath.c_str());
            return true;
        }
        events->pevProgressInfo("pathInTar", pathInTar.c_str());
    }
    _lvIoParams p(pm);
    if (pm && get_HeartbeatMs() != 0 && pm->abortCheck(log)) {
        log.LogError("TAR aborted by application. (2)");
        return false;
    }
    if (!writeHeader(out, pathInTar, info, p, log)) {
        log.LogError("Failed to write TAR header.");
        return false;
    }
    // A directory is a header alone: its size field is 0 and no data blocks follow.
    if (info.m_isDirectory) return true;

    _lvFileDataSource src;
    if (!src.openDataSourceFileUtf8(localPath.c_str(), log)) {
        log.LogError("Failed to open source file for TAR archive.");
        log.LogData("fullPath", localPath.c_str());
        return false;
    }
    src.m_consumeProgress = pm != nullptr;
    // Exactly the size the header announced: a file that shrank or grew
    // while it was read would corrupt the archive.
    const int64_t size = static_cast<int64_t>(info.m_size);
    if (size > 0 && !src.copyNToOutput(out, size, p, 30000, log)) {
        log.LogError("Failed to copy file contents to TAR.");
        log.LogError("The file may have changed size while being archived.");
        return false;
    }
    // Tries to read one byte past the announced size. Getting one means that the file grew; an end
    // of file or a failed read counts as no growth.
    char extra = 0;
    unsigned got = 0;
    bool ended = false;
    if (src.readSource(&extra, 1, got, ended, p, 30000, log) && got != 0) {
        log.LogError("The file grew while being archived.");
        log.LogData("fullPath", localPath.c_str());
        return false;
    }
    // Fills the last block: a file of 1000 bytes leaves 488, so 24 zeros follow, and a multiple of
    // 512 needs none.
    const unsigned rest = static_cast<unsigned>(size % TarHeader::kBlockSize);
    return writeZeros(out, rest ? TarHeader::kBlockSize - rest : 0, p, log);
}

// Writes an extra header block, then its data padded to whole blocks. It has to come directly
// before the header of the entry it describes, because readers apply it to the next entry.
bool ClsTar::writeExtended(_lvOutput& out, char type, const std::string& data, const std::string& pathInTar,
                           const lvFileInfo& info, _lvIoParams& p, LogBase& log) {
    unsigned char block[TarHeader::kBlockSize] = {0};
    const bool pax = type == 'x';
    // GNU readers know a long-name record by this fixed name and its type 'L'. A pax record
    // carries the start of the real path.
    putText(block, pax ? pathInTar : std::string("././@LongLink"), 100);
    if (pax) {
        // The mask keeps 21 bits, the seven octal digits that fit an 8-byte field along with its
        // terminator.
        TarHeader::writeNumber(static_cast<uint64_t>(info.m_isDirectory ? m_dirMode : m_fileMode) & 07777777,
                               block + 100, 8, 7);
        TarHeader::writeNumber(static_cast<uint64_t>(m_userId < 0 ? 0 : m_userId), block + 108, 8, 7);
        TarHeader::writeNumber(static_cast<uint64_t>(m_groupId < 0 ? 0 : m_groupId), block + 116, 8, 7);
        const int64_t mt = info.m_lastModified.toUnixTime64();
        TarHeader::writeNumber(static_cast<uint64_t>(mt < 0 ? 0 : mt), block + 136, 12, 11);
        // The literal is split on purpose: written as one, "\000" would be a single octal escape
        // and the version digits "00" would be lost.
        memcpy(block + 257,
               "ustar\0"
               "00",
               8);
        memcpy(block + 329, "0000000", 7);
        memcpy(block + 337, "0000000", 7);
    } else {
        memcpy(block + 100, "0000000", 7);
        memcpy(block + 108, "0000000", 7);
        memcpy(block + 116, "0000000", 7);
        memcpy(block + 136, "00000000000", 11);
        // The GNU form of magic and version: "ustar", two spaces and the literal's own terminating
        // zero make up the 8 bytes.
        memcpy(block + 257, "ustar  ", 8);
        putText(block + 265, m_userName.getUtf8(), 31);
        putText(block + 297, m_groupName.getUtf8(), 31);
    }
    // The size of the record's data, not of the file it belongs to, and without the padding.
    TarHeader::writeNumber(data.size(), block + 124, 12, 11);
    block[156] = static_cast<unsigned char>(type);
    // Has to come after every other field, since the sum covers the whole block. Six octal digits
    // are enough: 512 bytes of 255 add up to 130560, which is 377000 in octal.
    snprintf(reinterpret_cast<char*>(block + 148), 8, "%06o", TarHeader::computeChecksum(block));
    // snprintf puts its zero byte at 154, and the space at 155 completes the usual ending of this
    // field.
    block[155] = ' ';
    if (!out.writeUBytes(block, sizeof block, p, log) ||
        !out.writeUBytes(reinterpret_cast<const unsigned char*>(data.data()), static_cast<unsigned>(data.size()), p,
                         log))
        return false;
    const unsigned rest = static_cast<unsigned>(data.size() % TarHeader::kBlockSize);
    return writeZeros(out, rest ? TarHeader::kBlockSize - rest : 0, p, log);
}

// Builds the 512-byte header of one entry, after an extended record if the path needs one. The
// block starts zeroed, so fields that are not set stay empty.
bool ClsTar::writeHeader(_lvOutput& out, const std::string& pathInTarIn, const lvFileInfo& info, _lvIoParams& p,
                         LogBase& log) {
    LogContextExitor ctx(log, "writeTarHeaderToOutput");
    std::string path = pathInTarIn;
    const bool script = isScript(path);
    for (char& c : path) {
        if (c == '\\') c = '/';
    }
    // The slash is added before the length is taken, so it counts toward the limit of 100: a
    // directory path of 100 bytes already needs the long form.
    if (info.m_isDirectory && (path.empty() || path.back() != '/')) path += '/';
    if (log.m_verboseLogging) log.LogData("filePathInTar", path.c_str());
    const std::string format = m_writeFormat.getUtf8();
    const size_t len = path.size();

    unsigned char block[TarHeader::kBlockSize] = {0};
    if (len > 100) {
        if (format == "pax") {
            // The record length counts its own digits.
            const std::string body = " path=" + path + "\n";
            // Starts from a one-digit guess and repeats until the number fits itself. A path of
            // 101 bytes gives a body of 108: the guess 109 has three digits, so n becomes 108 + 3
            // = 111, which also has three digits and ends the loop.
            size_t n = body.size() + 1;
            while (std::to_string(n).size() + body.size() != n) n = std::to_string(n).size() + body.size();
            if (!writeExtended(out, 'x', std::to_string(n) + body, path, info, p, log)) return false;
            // The first 100 bytes go into the name field as well, for readers that ignore the
            // extended record.
            putText(block, path, 100);
        } else if (format == "ustar" && len <= 255) {
            // Split at the first "/" after which the name field holds the rest.
            size_t split = std::string::npos;
            for (size_t i = 0; i < len; ++i) {
                // With 180 bytes, the slash must be at index 79 or later to leave at most 100 for
                // the name. Requiring at least one byte after it keeps a directory's closing slash
                // from giving an empty name.
                if (path[i] == '/' && len - i - 1 <= 100 && len - i - 1 >= 1) {
                    split = i;
                    break;
                }
            }
            // The first usable slash gives the shortest prefix, so if that one is over 155 bytes
            // no later slash can help.
            if (split == std::string::npos || split > 155) {
                log.LogError(
                    "Max lengths for ustar format are 100 bytes for the filename and 155 bytes for the prefix.");
                log.LogData("filePathTooLong", path.c_str());
                return false;
            }
            putText(block, path.substr(split + 1), 100);
            // The slash at the split is stored in neither field; readers put it back when they
            // join prefix and name.
            putText(block + 345, path.substr(0, split), 155);
        } else {
            std::string data = path;
            // The terminating zero is part of the record and is counted in its size: a path of 150
            // bytes makes 151 bytes of data and 361 of padding.
            data.push_back('\0');
            if (!writeExtended(out, 'L', data, path, info, p, log)) return false;
            putText(block, path, 100);
        }
    } else {
        putText(block, path, 100);
    }

    // The script mode applies to files only; a directory whose name ends in ".sh" gets the
    // directory mode.
    const int mode = info.m_isDirectory ? m_dirMode : script ? m_scriptFileMode : m_fileMode;
    // Numbers too large for their octal digits go in base-256.
    const int64_t mt = info.m_lastModified.toUnixTime64();
    // Must agree with what writeOneEntry copies after the header, since readers find the next
    // header by this size.
    const uint64_t size = info.m_isDirectory ? 0 : info.m_size;
    // Negative ids and times before 1970 are written as 0, because the cast to unsigned would make
    // them enormous.
    if (!TarHeader::writeNumber(static_cast<uint64_t>(mode) & 07777777, block + 100, 8, 7) ||
        !TarHeader::writeNumber(static_cast<uint64_t>(m_userId < 0 ? 0 : m_userId), block + 108, 8, 7) ||
        !TarHeader::writeNumber(static_cast<uint64_t>(m_groupId < 0 ? 0 : m_groupId), block + 116, 8, 7) ||
        !TarHeader::writeNumber(size, block + 124, 12, 11) ||
        !TarHeader::writeNumber(static_cast<uint64_t>(mt < 0 ? 0 : mt), block + 136, 12, 11)) {
        log.LogError("A header number does not fit its field.");
        return false;
    }
    // Type '5' is a directory and '0' a regular file; symbolic links and other kinds get no type
    // of their own here.
    block[156] = info.m_isDirectory ? '5' : '0';
    if (format == "gnu") {
        memcpy(block + 257, "ustar  ", 8);
    } else {
        memcpy(block + 257,
               "ustar\0"
               "00",
               8);
        // The device numbers mean nothing for files and directories, but the POSIX layout has
        // fields for them, so they are filled with zeros.
        memcpy(block + 329, "0000000", 7);
        memcpy(block + 337, "0000000", 7);
    }
    // At most 31 of the 32 bytes are used, which leaves a terminating zero in both owner names.
    putText(block + 265, m_userName.getUtf8(), 31);
    putText(block + 297, m_groupName.getUtf8(), 31);
    // Comes last for the same reason as in writeExtended: any field changed afterwards would make
    // the checksum wrong.
    snprintf(reinterpret_cast<char*>(block + 148), 8, "%06o", TarHeader::computeChecksum(block));
    block[155] = ' ';
    if (log.m_verboseLogging) {
        log.LogDataInt64("fileSize", static_cast<int64_t>(size));
        log.LogDataBool("isDirectory", info.m_isDirectory);
    }
    return out.writeUBytes(block, sizeof block, p, log);
}

// ---- Debian packages ----

namespace {

// Appends one ar member: header, data and padding. name16 may have at most 16 characters, because
// the format pads short names but does not cut long ones, and a longer one would shift the fields
// behind it.
void arMember(DataBuffer& ar, const char* name16, const DataBuffer& data, int64_t now) {
    char header[61];
    // The widths 16 + 12 + 6 + 6 + 8 + 10 and the two closing characters make 60 bytes; the array
    // has one more for the zero that snprintf adds.
    snprintf(header, sizeof header, "%-16s%-12lld%-6s%-6s%-8s%-10u`\n", name16, static_cast<long long>(now), "0", "0",
             "100644", data.getSize());
    ar.append(header, 60);
    ar.append(data);
    // Members must start at even offsets. The file signature (8) and the header (60) are even, so
    // only data of odd length needs the extra byte: 101 bytes get one newline, while the size
    // field still says 101.
    if (ar.getSize() % 2) ar.appendChar('\n');
}

bool endsWith(const char* s, const char* tail) {
    // The lengths are compared first so that a string shorter than the tail never forms a pointer
    // before its start.
    const size_t a = strlen(s), b = strlen(tail);
    return a >= b && strcmp(s + a - b, tail) == 0;
}

}  // namespace

bool ClsTar::CreateDeb(XString& controlPath, XString& dataPath, XString& debPath) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "CreateDeb");
    DataBuffer control, data;
    // Both archives are held in memory in full, and so is the package built from them. Nothing is
    // written to disk until all of it is assembled.
    if (!DataBufferFile::loadFileUtf8(control, controlPath.getUtf8(), &m_log) ||
        !DataBufferFile::loadFileUtf8(data, dataPath.getUtf8(), &m_log)) {
        logSuccessFailure(false);
        return false;
    }
    const int64_t now = static_cast<int64_t>(time(nullptr));
    DataBuffer ar, version;
    ar.appendStr("!<arch>\n");
    version.appendStr("2.0\n");
    // The order is fixed by the Debian format: the version member first, then control, then data.
    arMember(ar, "debian-binary", version, now);
    // The member name follows the ending of the local path: ".xz" gives the xz name and any other
    // ending the gz name. The bytes are copied as they are, neither inspected nor recompressed.
    arMember(ar, endsWith(controlPath.getUtf8(), ".xz") ? "control.tar.xz" : "control.tar.gz", control, now);
    arMember(ar, endsWith(dataPath.getUtf8(), ".xz") ? "data.tar.xz" : "data.tar.gz", data, now);
    const bool ok = DataBufferFile::saveToFileUtf8(ar, debPath.getUtf8(), m_log);
    logSuccessFailure(ok);
    return ok;
}
