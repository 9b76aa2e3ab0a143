/*
 * Reads a tar archive pushed in chunks of any size and sends its entries to a listing, to files or
 * to one caller's buffer. After begin, feed moves between the header, data and padding states, and
 * finish tells whether the archive ended properly. onHeader opens an extended entry, whose bytes
 * writeData collects and endEntry keeps, or applies the kept values to the next ordinary header
 * and passes it to startEntry. There m_entryKind is chosen, which decides where writeData puts the
 * bytes and how endEntry closes the entry. Failures lead to kDone, where further input is ignored.
 */
#include "compress/TarReader.h"

#include <cstring>
#include <vector>

#include "core/StringBuffer.h"
#include "core/XString.h"
#include "platform/DirAutoCreate.h"
#include "core/LogBase.h"
#include "platform/LumvekFileTime.h"
#include "platform/OutputDataBuffer.h"
#include "platform/OutputFile.h"
#include "platform/ProgressEvent.h"
#include "platform/lvIoParams.h"
#include "platform/lvOutput.h"

namespace {

// Splits a path at "/" into its non-empty, non-"." components; false when
// one is "..".
bool pathComponents(const std::string& path, std::vector<std::string>& out) {
    // "a//b/./c" gives a, b, c. The loop runs while start is at most the size, so an empty path
    // makes one pass and adds nothing. On false, out keeps the components found before the "..".
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        const std::string part = path.substr(start, end - start);
        if (part == "..") return false;
        if (!part.empty() && part != ".") out.push_back(part);
        start = end + 1;
    }
    return true;
}

}  // namespace

TarReader::TarReader() { begin(TarReadOptions()); }

TarReader::~TarReader() {}

// Resets all state of a run, so one reader can serve several archives in turn. The options are
// copied, but the listing, events and firstMatch they point to must outlive the run.
void TarReader::begin(const TarReadOptions& options) {
    m_opt = options;
    m_state = kHeader;
    m_ok = true;
    m_sawEnd = false;
    m_foundMatch = false;
    m_count = 0;
    m_blockFill = 0;
    m_dataLeft = 0;
    m_entrySize = 0;
    m_paddingLeft = 0;
    m_entryKind = 0;
    m_output.reset();
    m_outputPath.clear();
    m_entryMtime = 0;
    m_entryAtime = 0;
    m_extended.clear();
    m_longName.clear();
    m_longLink.clear();
    m_pax.clear();
    m_haveLongName = m_haveLongLink = m_havePax = false;
}

// Dropping m_output releases the entry's target at once. A null message is for callers that have
// logged the reason already.
void TarReader::fail(const char* message, LogBase& log) {
    if (message) log.LogError(message);
    m_ok = false;
    m_state = kDone;
    m_output.reset();
}

bool TarReader::feed(const unsigned char* data, uint32_t n, _lvIoParams& p, LogBase& log) {
    while (n > 0 && m_state != kDone) {
        if (m_state == kHeader) {
            // A header may arrive in pieces, so m_block collects it across calls. With 500 bytes
            // held, a chunk of 100 gives 12 to the header and leaves 88 for the next state.
            const uint32_t take = std::min<uint32_t>(n, TarHeader::kBlockSize - m_blockFill);
            memcpy(m_block + m_blockFill, data, take);
            m_blockFill += take;
            data += take;
            n -= take;
            // The chunk is used up here; m_blockFill keeps the place for the next call.
            if (m_blockFill < TarHeader::kBlockSize) break;
            m_blockFill = 0;
            // onHeader and the methods under it only log and return false; the move to the failed
            // state is made here.
            if (!onHeader(m_block, log)) {
                m_ok = false;
                m_state = kDone;
                m_output.reset();
                return false;
            }
        } else if (m_state == kData) {
            // The minimum is taken in 64 bits, since an entry may be larger than a uint32_t holds;
            // the result is never above n, so the cast loses nothing.
            const uint32_t take = static_cast<uint32_t>(std::min<int64_t>(static_cast<int64_t>(n), m_dataLeft));
            if (!writeData(data, take, p, log)) return false;
            data += take;
            n -= take;
            m_dataLeft -= take;
            // endEntry picks the next state, so it must run as soon as the last byte is written,
            // even when the chunk ends there too.
            if (m_dataLeft == 0 && !endEntry(log)) return false;
        } else {
            const uint32_t take = std::min<uint32_t>(n, m_paddingLeft);
            data += take;
            n -= take;
            m_paddingLeft -= take;
            if (m_paddingLeft == 0) m_state = kHeader;
        }
    }
    return m_ok;
}

// Call once after the last feed. A run that stopped early, at the maximum count or at the first
// match, is in kDone and keeps its result.
bool TarReader::finish(LogBase& log) {
    LogContextExitor ctx(log, "FinishStreamingUntar");
    if (m_state != kDone) {
        // Data, padding or a partly filled block mean that the archive was cut in the middle of an
        // entry or header; otherwise it ended on a block boundary without its zero block. Both
        // count as failures.
        if (m_state == kData || m_state == kPadding || m_blockFill != 0) {
            log.LogError("Unexpected end of archive file.");
        } else {
            log.LogError("Improperly terminated TAR archive: no end-of-archive block.");
        }
        m_ok = false;
        m_state = kDone;
    }
    m_output.reset();
    return m_ok;
}

bool TarReader::writeData(const unsigned char* data, uint32_t n, _lvIoParams& p, LogBase& log) {
    if (n == 0) return true;
    if (m_entryKind == 'L' || m_entryKind == 'K' || m_entryKind == 'x') {
        // Growth is bounded, because onHeader refuses these kinds above kMaxExtendedSize.
        if (!m_extended.append(data, n)) {
            fail("Out of memory for extended header.", log);
            return false;
        }
        return true;
    }
    if (!m_output) return true;  // discarded
    if (!m_output->writeBytes(reinterpret_cast<const char*>(data), n, p, log)) {
        fail("Failed to write tar data to output.", log);
        return false;
    }
    return true;
}

// Runs once the last data byte is consumed, or directly from the header when the entry has no
// data. Except after a match, it sets up the skip to the next block boundary.
bool TarReader::endEntry(LogBase& log) {
    const int64_t size = m_entrySize;
    switch (m_entryKind) {
        case 'L':
        case 'K': {
            uint32_t len = 0;
            const unsigned char* d = m_extended.getData2();
            while (len < m_extended.getSize() && d[len] != 0) ++len;
            // The text is normally closed by a NUL, which is not part of the name, but the scan
            // also stops at the end of the data when there is none.
            std::string& target = m_entryKind == 'L' ? m_longName : m_longLink;
            target.assign(reinterpret_cast<const char*>(d), len);
            (m_entryKind == 'L' ? m_haveLongName : m_haveLongLink) = true;
            if (log.m_verboseLogging) log.LogData(m_entryKind == 'L' ? "longFilename" : "longLinkname", target.c_str());
            m_extended.clear();
            break;
        }
        case 'x':
            // Only stored for now: the records are parsed when the ordinary header they belong to
            // arrives.
            m_pax.assign(reinterpret_cast<const char*>(m_extended.getData2()), m_extended.getSize());
            m_havePax = true;
            m_extended.clear();
            break;
        case 'f': {
            // The cast relies on startEntry setting 'f' only together with an OutputFile in
            // m_output.
            OutputFile* file = static_cast<OutputFile*>(m_output.get());
            // Closed before the times are set, as a later write or close could change them again.
            file->closeHandle();
            LumvekFileTime modified, accessed;
            modified.fromUnixTime64(m_entryMtime);
            // An access time of 0 means that no pax record gave one, so the modification time
            // stands in for it.
            accessed.fromUnixTime64(m_entryAtime ? m_entryAtime : m_entryMtime);
            file->setFileTimeUtc_3(modified, accessed, modified, nullptr);
            m_output.reset();
            break;
        }
        case 'm':
            // The one wanted entry is complete, so reading stops here; its padding and all later
            // entries are not looked at.
            m_output.reset();
            m_foundMatch = true;
            m_state = kDone;
            return true;
        default: m_output.reset(); break;
    }
    m_entryKind = 0;
    // Data is padded to whole blocks: 1300 bytes leave 1300 % 512 = 276, so 236 bytes are skipped,
    // while 1024 bytes need no padding.
    const uint32_t rest = static_cast<uint32_t>(size % TarHeader::kBlockSize);
    m_paddingLeft = rest ? TarHeader::kBlockSize - rest : 0;
    m_state = m_paddingLeft ? kPadding : kHeader;
    return true;
}

// Takes one full block. The values of extended entries wait in members until an ordinary header
// uses them up, so several kinds can precede the same entry.
bool TarReader::onHeader(const unsigned char* block, LogBase& log) {
    TarHeader h;
    bool end = false;
    if (!h.parseBlock(block, end, log)) {
        log.LogError(m_haveLongName || m_havePax ? "Failed to parse TAR header.." : "Failed to parse tar header");
        return false;
    }
    if (end) {
        // An extended entry describes the one after it, so an end block at this point means that
        // the described entry is missing.
        if (m_haveLongName || m_haveLongLink || m_havePax) {
            log.LogError("Extended header without the entry it describes.");
            return false;
        }
        if (log.m_verboseLogging) log.LogInfo("End-of-TAR");
        m_sawEnd = true;
        m_state = kDone;
        return true;
    }

    if (h.isExtended() || h.typeflag == 'K' || h.typeflag == 'g') {
        if (m_opt.xmlListing) h.appendXmlEntry(*m_opt.xmlListing, m_opt.charset.c_str(), nullptr, 0);
        if (h.typeflag == 'g') {
            // Global pax records describe the archive, not a file.
            m_entryKind = 0;
        } else {
            // Checked before any data is collected, as this size decides how much memory
            // m_extended may take. A global entry is exempt because its data is discarded unread.
            if (h.size < 1 || h.size > TarHeader::kMaxExtendedSize) {
                log.LogError(h.typeflag == 'x' ? "Invalid size in PAX extended header."
                                               : "Invalid size in long filename header.");
                log.LogDataInt64("size", h.size);
                return false;
            }
            m_entryKind = h.typeflag;
            m_extended.clear();
        }
        m_entrySize = m_dataLeft = h.size;
        // Only a global entry can be empty here. It has to be closed now, as no data byte will
        // come to trigger endEntry.
        if (m_dataLeft == 0) return endEntry(log);
        m_state = kData;
        return true;
    }

    // An ordinary entry: apply what the extended entries before it said.
    if (m_havePax) {
        // The records go into a separate header, so that overrides tells which values came from
        // them; the merge then adds the rest from the block. A size record thereby also sets how
        // many data bytes are consumed.
        TarHeader pax;
        pax.clear();
        pax.mode = h.mode;
        pax.uid = h.uid;
        pax.gid = h.gid;
        pax.linkname = h.linkname;
        if (!pax.applyPaxRecords(m_pax.data(), static_cast<uint32_t>(m_pax.size()), log)) {
            log.LogError("Failed to parse PAX extended header.");
            return false;
        }
        pax.mergeAfterPax(h);
        h = pax;
    }
    // A pax path wins over a long name when both precede the entry, and a pax link path over a
    // long link below.
    if (m_haveLongName && !(h.overrides & TarHeader::kPath)) {
        h.fullPath = m_longName;
        h.name.clear();
        h.prefix.clear();
        if (h.typeflag == 0 && h.size == 0 && !h.fullPath.empty() && h.fullPath.back() == '/') h.isDirectory = true;
    }
    if (m_haveLongLink && !(h.overrides & TarHeader::kLinkpath)) h.linkname = m_longLink;
    // The kept values apply to one entry only; left set, they would rename the next one as well.
    m_haveLongName = m_haveLongLink = m_havePax = false;
    m_longName.clear();
    m_longLink.clear();
    m_pax.clear();
    return startEntry(h, log);
}

// Turns the archive's path into the one used for matching and output. Returning false makes
// startEntry skip the entry; it does not fail the archive.
bool TarReader::relativePath(const std::string& archivePath, std::string& out, LogBase& log) {
    std::string path = archivePath;
    for (char& c : path) {
        if (c == '\\') c = '/';
    }
    if (m_opt.discardPaths) {
        // Keeps what follows the last slash. A directory such as "a/b/" becomes empty, and
        // startEntry then skips it.
        const size_t slash = path.rfind('/');
        if (slash != std::string::npos) path = path.substr(slash + 1);
    }
    if (m_opt.noAbsolutePaths) {
        size_t i = 0;
        while (i < path.size() && path[i] == '/') ++i;
        path = path.substr(i);
    }
    if (!m_opt.charset.empty() && strcasecmp(m_opt.charset.c_str(), "utf-8") != 0) {
        DataBuffer bytes;
        bytes.append(path.data(), static_cast<uint32_t>(path.size()));
        XString text;
        text.setFromDb(m_opt.charset.c_str(), bytes, nullptr);
        path = text.getUtf8();
    }
    std::vector<std::string> parts;
    // Tested last, on the text as it will be used, after separators and charset are converted. The
    // components themselves are not needed; out gets the whole path.
    if (!pathComponents(path, parts)) {
        log.LogError("Refused entry: its path leaves the target directory.");
        log.LogData("entry", path.c_str());
        return false;
    }
    out = path;
    return true;
}

// Follows the link target on paper, without touching the disk, and counts how deep it stands below
// the root. Entries that are not links pass.
bool TarReader::linkStaysInside(const TarHeader& h, const std::string& rel, LogBase& log) {
    if (!h.isLink()) return true;
    std::string target = h.linkname;
    for (char& c : target) {
        if (c == '\\') c = '/';
    }
    bool inside = !target.empty() && target[0] != '/';
    if (inside) {
        // A symbolic link resolves from its own directory, a hard link from
        // the archive root.
        std::string base;
        if (h.typeflag == '2') {
            const size_t slash = rel.rfind('/');
            if (slash != std::string::npos) base = rel.substr(0, slash);
        }
        std::vector<std::string> stack;
        // The result can be ignored, because rel has passed relativePath and so holds no "..".
        pathComponents(base, stack);
        size_t start = 0;
        while (inside && start <= target.size()) {
            size_t end = target.find('/', start);
            if (end == std::string::npos) end = target.size();
            const std::string part = target.substr(start, end - start);
            if (part == "..") {
                // Going up from the root leaves the target directory. For the symbolic link
                // "a/b/l" the stack starts as a, b: "../../x" empties it and ends inside, while
                // "../../../x" fails at the third "..".
                if (stack.empty())
                    inside = false;
                else
                    stack.pop_back();
            } else if (!part.empty() && part != ".") {
                stack.push_back(part);
            }
            start = end + 1;
        }
    }
    if (!inside) {
        log.LogError("Refused link entry: its target lies outside the target directory.");
        log.LogData("entry", rel.c_str());
        log.LogData("linkTarget", h.linkname.c_str());
    }
    return inside;
}

bool TarReader::startEntry(TarHeader& h, LogBase& log) {
    // Checked before the new entry is counted, so with a maximum of 2 the third ordinary header
    // ends the run, and finish still reports success.
    if (m_opt.maxCount > 0 && m_count >= m_opt.maxCount) {
        log.LogInfo("Reached untar maximum count");
        log.LogDataLong("UntarMaxCount", m_opt.maxCount);
        m_sawEnd = true;
        m_state = kDone;
        return true;
    }
    // Listed before the filters below, so excluded and refused entries appear in the listing too.
    if (m_opt.xmlListing) h.appendXmlEntry(*m_opt.xmlListing, m_opt.charset.c_str(), nullptr, 0);
    // Every entry's data is consumed, even where it is not kept.
    m_entrySize = m_dataLeft = h.size;
    // Kind 0 without an output means discard. It holds for an entry that is skipped, and for
    // directories, whose data is read past as well.
    m_entryKind = 0;
    m_entryMtime = h.mtime;
    m_entryAtime = h.atime;
    m_output.reset();

    std::string rel;
    // An entry refused by its path is skipped while the rest of the archive is still read.
    bool take = relativePath(h.fullPath, rel, log) && !rel.empty();
    if (take && m_opt.excluded && m_opt.excluded(rel)) {
        if (log.m_verboseLogging) log.LogInfo("Skipping file because of match pattern.");
        take = false;
    }
    if (take && !linkStaysInside(h, rel, log)) take = false;
    if (take && m_opt.debugLog) log.LogData("entry", rel.c_str());

    if (take && m_opt.firstMatch != nullptr) {
        // Directories never match, so the search goes on to the first entry with contents to
        // return.
        if (h.isDirectory)
            take = false;
        else {
            m_output.reset(new OutputDataBuffer(m_opt.firstMatch));
            m_entryKind = 'm';
            log.LogData("extractingFilename", rel.c_str());
        }
    } else if (take && m_opt.extract) {
        std::string out = rel;
        if (!m_opt.destDir.empty()) {
            size_t i = 0;
            while (i < out.size() && out[i] == '/') ++i;
            // Leading slashes are removed and one is added only when destDir lacks it, so "/out"
            // and "/out/" both give "/out/a/b" for "/a/b".
            out = m_opt.destDir + (m_opt.destDir.back() == '/' ? "" : "/") + out.substr(i);
        }
        if (m_opt.events) {
            // Starts as false, so a handler that leaves it alone keeps the entry.
            bool skip = false;
            m_opt.events->pevTarNextFile(out.c_str(), h.isDirectory ? 0 : h.size, h.isDirectory, skip);
            if (skip) {
                if (m_opt.debugLog) log.LogData("skipping", rel.c_str());
                take = false;
            }
        }
        if (take && h.isDirectory) {
            // With paths discarded, files go straight into the target directory and no
            // subdirectories are made.
            if (!m_opt.discardPaths) {
                if (m_opt.debugLog) log.LogData("dir", rel.c_str());
                if (!DirAutoCreate::ensureDirUtf8(out.c_str(), log)) {
                    log.LogError("Unable to create directory");
                    log.LogData("dirPath", out.c_str());
                    return false;
                }
            }
        } else if (take) {
            if (m_opt.debugLog) log.LogData("file", rel.c_str());
            StringBuffer dir;
            // The parent is created here because an archive may hold a file without a separate
            // entry for its directory.
            if (!DirAutoCreate::ensureFileUtf8(out.c_str(), dir, log)) {
                log.LogError("Failed to ensure directory exists.");
                log.LogData("filePath", out.c_str());
                return false;
            }
            OutputFile* file = OutputFile::createFileUtf8(out.c_str(), log);
            if (file == nullptr) {
                log.LogError("Failed to create output file for untar.");
                log.LogData("filePath", out.c_str());
                return false;
            }
            // m_output owns the file from here on, so fail, finish or the next entry releases it.
            m_output.reset(file);
            m_outputPath = out;
            m_entryKind = 'f';
        }
    }
    // Counts accepted entries, directories included, also when they are only listed. Skipped ones
    // do not use up maxCount.
    if (take) ++m_count;
    if (m_dataLeft == 0) return endEntry(log);
    m_state = kData;
    return true;
}
