// The file-access component's members that scan, split, join, compare and
// rewrite files, and its block identifiers.
#include <cstring>
#include <initializer_list>
#include <memory>

#include "core/DataBuffer.h"
#include "core/DataBufferFile.h"
#include "core/LogBase.h"
#include "core/StringBuffer.h"
#include "files/ClsFileAccess.h"
#include "platform/FileSys.h"
#include "platform/lvFilePath.h"
#include "text/clsEncode.h"
#include "util/ClsStringBuilder.h"

namespace {

constexpr uint32_t kFragmentChunk = 65536;
constexpr uint32_t kCompareStep = 16384;
constexpr uint32_t kSplitBufferSizes[] = {200000, 50000, 20000};
constexpr int kUtf16LeCodePage = 1200;
constexpr int kUtf16BeCodePage = 1201;
constexpr int kUtf32BeCodePage = 12001;

// The earliest place in hay where any of the forms (all of one length)
// begins; the exact form comes first, so it wins a tie.
bool findEarliest(const unsigned char* hay, uint32_t hayLen, const DataBuffer* forms, int numForms, uint32_t& index) {
    bool found = false;
    for (int i = 0; i < numForms; ++i) {
        // After a hit, the search for the next form stops where a match at index would end: with
        // index 10 and forms of 5 bytes, 15 bytes are searched, so starts 0 to 10 are tried and
        // the strict < below drops a tie. The forms' equal length makes this bound right.
        const uint32_t limit = found ? index + forms[i].getSize() : hayLen;
        const unsigned char* p =
            DataBuffer::findBytes2(hay, limit < hayLen ? limit : hayLen, forms[i].getData2(), forms[i].getSize());
        if (p && (!found || static_cast<uint32_t>(p - hay) < index)) {
            index = static_cast<uint32_t>(p - hay);
            found = true;
        }
    }
    return found;
}

bool findIn(const unsigned char* hay, uint32_t hayLen, const DataBuffer& needle, uint32_t& index) {
    return findEarliest(hay, hayLen, &needle, 1, index);
}

// The marker with its final ">" replaced in turn by a space, a tab, a
// carriage return and a line feed, in the charset; how many were made.
int tagWhiteSpaceForms(const DataBuffer& marker, int codePage, DataBuffer* forms) {
    // For a UTF-8 marker <item> the forms are <item followed by the white-space byte; in UTF-16LE
    // the last two bytes, 3E 00, become 20 00 and so on. A marker that does not end in the
    // converted ">" gets no extra forms.
    XString gt(">");
    DataBuffer gtBytes;
    const uint32_t len = marker.getSize();
    if (!gt.getConverted_cp(codePage, gtBytes) || gtBytes.getSize() == 0 || gtBytes.getSize() > len ||
        memcmp(marker.getData2() + len - gtBytes.getSize(), gtBytes.getData2(), gtBytes.getSize()) != 0)
        return 0;
    int made = 0;
    for (const char* white : {" ", "\t", "\r", "\n"}) {
        XString ws(white);
        DataBuffer wsBytes;
        // Forms of another length are left out: findEarliest and the copying of the begin marker
        // in fragmentScan count on one length. At most four are made, which with the exact marker
        // fills the caller's array of five.
        if (!ws.getConverted_cp(codePage, wsBytes) || wsBytes.getSize() != gtBytes.getSize()) continue;
        DataBuffer& form = forms[made++];
        form.append(marker.getData2(), len - gtBytes.getSize());
        form.append(wsBytes);
    }
    return made;
}

// Part names: prefix (trimmed), the part number, ".", extension.
void normaliseExtension(XString& extension, XString& out) {
    out.copyFromX(extension);
    if (out.beginsWithUtf8(".", false)) out.delSubstring(0, 1);
    out.trim2();
}

// SplitFile and ReassembleFile both name parts here, which keeps them in step. The number is not
// padded: prefix vol, number 12 and extension bin give vol12.bin. The extension must have come
// through normaliseExtension, which drops a leading dot because one is added here.
void partPath(XString& dir, XString& prefix, XString& extension, int number, XString& out) {
    XString name;
    name.copyFromX(prefix);
    name.trim2();
    name.appendInt(number);
    name.appendUtf8(".");
    name.appendX(extension);
    _lvFilePath::CombineDirAndFilename(dir, name, out);
}

// Copies count bytes in pieces no larger than the buffer: 450000 bytes through one of 200000 go as
// 200000, 200000 and 50000. The buffer must have space already, since a piece of 0 bytes would not
// bring count down. A count of 0 copies nothing and succeeds.
bool copyExactly(LumvekHandle& in, LumvekHandle& out, int64_t count, DataBuffer& buffer, LogBase& log) {
    while (count > 0) {
        const uint32_t piece = count < buffer.getBufSize() ? static_cast<uint32_t>(count) : buffer.getBufSize();
        uint32_t got = 0;
        bool eof = false;
        // A short read is a failure even without a read error, because count was taken from the
        // file's size and the input must still hold that much.
        if (!in.readBytesToBuf32(buffer.getData2(), piece, got, eof, &log) || got != piece) {
            log.LogError("Failed to read input file.");
            return false;
        }
        if (!out.writeFile64(buffer.getData2(), got, nullptr, &log)) {
            log.LogError("Failed to write output file.");
            return false;
        }
        count -= got;
    }
    return true;
}

}  // namespace

// ---- ReadNextFragment ----

int ClsFileAccess::ReadNextFragment(bool startAtBeginning, XString& beginMarker, XString& endMarker, XString& charset,
                                    ClsStringBuilder& sb) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "ReadNextFragment");
    LogBase& log = m_log;
    // m_fragmentOffset lasts from call to call and marks where the next scan starts. fragmentScan
    // moves it just after finding a fragment (result 1), so a result of 0 (no further fragment) or
    // -1 (error) leaves it in place.
    if (startAtBeginning) m_fragmentOffset = 0;
    if (log.m_verboseLogging) {
        log.LogDataBool("startAtBeginning", startAtBeginning);
        log.LogDataX("beginMarker", beginMarker);
        log.LogDataX("endMarker", endMarker);
        log.LogDataX("charset", charset);
    }
    if (beginMarker.isEmpty() || endMarker.isEmpty()) {
        log.LogError("beginMarker and/or endMarker is empty.");
        return -1;
    }
    // sb is locked as well because fragmentScan writes straight into its m_str.
    CritSecExitor csSb(&sb);
    return fragmentScan(beginMarker, endMarker, charset, sb, log);
}

int ClsFileAccess::fragmentScan(XString& beginMarker, XString& endMarker, XString& charset, ClsStringBuilder& sb,
                                LogBase& log) {
    const bool isXmlTag = beginMarker.beginsWithUtf8("<", false) && beginMarker.endsWithUtf8(">", false);
    const bool verbose = log.m_verboseLogging;
    if (verbose) {
        log.LogDataBool("isXmlTag", isXmlTag);
        log.LogDataInt64("startingFileOffset", m_fragmentOffset);
    }
    if (!m_file.isHandleOpen() || !m_file.setFilePointerAbsolute(m_fragmentOffset, &log)) {
        log.LogError("Unable to set file pointer to scanning start point.");
        log.LogDataInt64("position", m_fragmentOffset);
        return -1;
    }
    int codePage = 0;
    if (!charsetCodePage(charset, codePage, log)) return -1;
    // The exact begin marker, then (for a tag) the forms whose ">" is a
    // white-space character, as in a start tag with attributes.
    DataBuffer begins[5];
    DataBuffer end;
    if (!beginMarker.getConverted_cp(codePage, begins[0])) {
        log.LogError("Failed to convert beginMarker to desired charset.");
        return -1;
    }
    if (!endMarker.getConverted_cp(codePage, end)) {
        log.LogError("Failed to convert endMarker to desired charset.");
        return -1;
    }
    const uint32_t beginLen = begins[0].getSize();
    const uint32_t endLen = end.getSize();
    if (verbose) {
        log.LogDataUint32("beginMarkerLen", beginLen);
        log.LogDataUint32("endMarkerLen", endLen);
    }
    // A chunk must advance past a marker that did not match.
    if (beginLen == 0 || endLen == 0 || beginLen >= kFragmentChunk || endLen >= kFragmentChunk) {
        log.LogError("Markers must be shorter than 65536 bytes.");
        return -1;
    }
    int numForms = 1;
    if (isXmlTag) numForms += tagWhiteSpaceForms(begins[0], codePage, begins + 1);

    DataBuffer chunk;
    if (!chunk.ensureBuffer(kFragmentChunk)) {
        log.LogError("Failed to allocate memory.");
        return -1;
    }
    DataBuffer fragment;
    bool inFragment = false;
    int64_t chunkStart = m_fragmentOffset;
    int64_t endPosition = 0;
    for (;;) {
        chunk.clear();
        m_endOfFile = false;
        uint32_t n = 0;
        bool eof = false;
        // The position is set anew for each chunk because chunks overlap or restart right after a
        // begin marker, so the place where the previous read stopped is not where the next begins.
        if (!m_file.setFilePointerAbsolute(chunkStart, &log) ||
            !m_file.readBytesToBuf32(chunk.getData2(), kFragmentChunk, n, eof, &log)) {
            log.LogError("Failed to read next chunk.");
            return -1;
        }
        chunk.setDataSize_CAUTION(n);
        // A read that comes back short counts as the end of the file. A file that ends exactly on
        // a full chunk needs one more pass, which rereads the overlap and comes back short.
        const bool atEnd = n < kFragmentChunk;
        m_endOfFile = atEnd;
        const unsigned char* bytes = chunk.getData2();
        uint32_t at = 0;

        if (inFragment) {
            if (findIn(bytes, n, end, at)) {
                if (verbose) log.LogInfo("Found end marker in later chunk.");
                if (!fragment.append(bytes, at + endLen)) break;
                endPosition = chunkStart + at + endLen;
                break;
            }
            if (atEnd) {
                log.LogInfo("Found begin marker, but hit EOF before finding the end marker.");
                return 0;
            }
            // The last endLen bytes are neither kept nor skipped: they are read again at the head
            // of the next chunk, so an end marker cut by the boundary shows up whole there. With a
            // 7-byte marker, 65529 bytes are appended and chunkStart moves by 65529, leaving no
            // gap and no repeat in fragment.
            if (!fragment.append(bytes, n - endLen)) break;
            chunkStart += n - endLen;
            continue;
        }

        if (!findEarliest(bytes, n, begins, numForms, at)) {
            if (atEnd) {
                log.LogInfo("Did not find the next begin marker.");
                return 0;
            }
            // The same overlap for the begin marker, with nothing to keep.
            chunkStart += n - beginLen;
            continue;
        }
        if (verbose) {
            log.LogInfo("Found begin marker.");
            log.LogDataUint32("chunkOffsetToBeginMarker", at);
        }
        // The end marker may overlap the begin marker: its search starts one
        // byte after the begin marker's first byte.
        const uint32_t remaining = n - at - 1;
        if (verbose) log.LogDataUint32("numChunkBytesRemaining_toSearchForEndMarker", remaining);
        uint32_t endAt = 0;
        if (endLen <= remaining && findIn(bytes + at + 1, remaining, end, endAt)) {
            if (verbose) log.LogInfo("Found end marker in same chunk.");
            // Turns the position, found relative to at + 1, into one in the chunk. With at 100 and
            // a find at 20, endAt is 121; a 7-byte end marker then gives a fragment of 28 bytes,
            // and the offset saved is chunkStart + 128.
            endAt += at + 1;
            if (!fragment.append(bytes + at, endAt + endLen - at)) break;
            endPosition = chunkStart + endAt + endLen;
            break;
        }
        if (verbose) log.LogInfo("Appending just the begin marker.");
        // The bytes after the begin marker are not kept from this chunk. The next chunk starts
        // right behind the marker and reads them again, so the inFragment branch can treat its
        // chunks alike.
        if (!fragment.append(bytes + at, beginLen)) break;
        inFragment = true;
        chunkStart += at + beginLen;
    }
    // The loop leaves through break on success or on a failed append, and endPosition is set just
    // on success. As the markers are not empty, a real end position is above 0.
    if (endPosition == 0) {
        log.LogError("Failed to allocate memory.");
        return -1;
    }
    m_fragmentOffset = endPosition;
    // Decoding waits until the fragment is complete, so a multi-byte character that straddled two
    // chunks is not torn.
    dbToXString_cp(codePage, fragment, sb.m_str, log);
    return 1;
}

// ---- SplitFile and ReassembleFile ----

bool ClsFileAccess::SplitFile(XString& path, XString& partPrefix, XString& partExtension, int partSize,
                              XString& destDir) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "SplitFile");
    LogBase& log = m_log;
    log.LogDataX("path", path);
    log.LogDataX("prefix", partPrefix);
    log.LogDataX("extension", partExtension);
    log.LogDataLong("partSize", partSize);
    XString extension;
    normaliseExtension(partExtension, extension);
    bool ok = false;
    if (partSize <= 0) {
        log.LogError("The part size must be at least 1 byte.");
        logSuccessFailure(false);
        return false;
    }
    DataBuffer buffer;
    // Takes the largest size that can be allocated; a smaller buffer costs more reads but gives
    // the same parts.
    for (uint32_t size : kSplitBufferSizes) {
        if (buffer.ensureBuffer(size)) break;
    }
    if (buffer.getBufSize() == 0) {
        log.MemoryAllocFailed(__LINE__, kSplitBufferSizes[0]);
        logSuccessFailure(false);
        return false;
    }
    log.LogDataUint32("bufSize", buffer.getBufSize());
    int code = 0;
    std::unique_ptr<LumvekHandle> in(FileSys::openForReadOnly(path, 0, code, &log));
    if (!in) {
        log.LogError("Failed to open input file.");
        logSuccessFailure(false);
        return false;
    }
    // The size read now decides the parts: bytes that arrive while the
    // split runs belong to a later split.
    int64_t left = in->fileSize64(&log);
    log.LogDataInt64("fileSize", left);
    ok = true;
    // A file of 250 bytes with partSize 100 gives parts 1, 2 and 3 of 100, 100 and 50 bytes. An
    // empty file gives no part and counts as success.
    for (int number = 1; ok && left > 0; ++number) {
        XString outPath;
        partPath(destDir, partPrefix, extension, number, outPath);
        log.LogDataX("outputFile", outPath);
        std::unique_ptr<LumvekHandle> out(FileSys::openForWriteOnly(outPath, 0, code, &log));
        if (!out) {
            log.LogError("Failed to open output file.");
            ok = false;
            break;
        }
        log.LogDataX("nextPartPath", outPath);
        const int64_t count = left < partSize ? left : partSize;
        ok = copyExactly(*in, *out, count, buffer, log);
        // The close is on the left of && so that it runs after a failed copy too. Its result
        // matters because a write error may not show until the file is closed.
        if (!out->closeHandleChecked(&log) && ok) {
            log.LogError("Failed to write output file.");
            ok = false;
        }
        if (ok) log.LogDataInt64("numBytesWritten", count);
        left -= count;
    }
    logSuccessFailure(ok);
    return ok;
}

bool ClsFileAccess::ReassembleFile(XString& partsDir, XString& partPrefix, XString& partExtension, XString& outPath) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "ReassembleFile");
    LogBase& log = m_log;
    log.LogDataX("srcDirPath", partsDir);
    log.LogDataX("prefix", partPrefix);
    log.LogDataX("splitExtension", partExtension);
    log.LogDataX("outFilePath", outPath);
    XString extension;
    normaliseExtension(partExtension, extension);
    int code = 0;
    std::unique_ptr<LumvekHandle> out(FileSys::openForWriteOnly(outPath, 0, code, &log));
    if (!out) {
        logSuccessFailure(false);
        return false;
    }
    DataBuffer buffer;
    bool ok = buffer.ensureBuffer(kSplitBufferSizes[0]);
    int appended = 0;
    // Parts are taken from 1 upwards until one cannot be opened, so their numbers must have no
    // gap.
    for (int number = 1; ok; ++number) {
        XString part;
        partPath(partsDir, partPrefix, extension, number, part);
        // The part after the last one is missing by design: not an error.
        std::unique_ptr<LumvekHandle> in(FileSys::openForReadOnly(part, 0, code, nullptr));
        if (!in) break;
        const int64_t size = in->fileSize64(&log);
        // The size is tested first because copyExactly would take a negative count for nothing to
        // copy and report success.
        ok = size >= 0 && copyExactly(*in, *out, size, buffer, log);
        if (ok) ++appended;
    }
    if (ok && appended == 0) log.LogError("The first part does not exist.");
    // closeHandleChecked stands first so that the && chain cannot skip it when an earlier step
    // failed.
    ok = out->closeHandleChecked(&log) && ok && appended > 0;
    logSuccessFailure(ok);
    return ok;
}

// ---- ReplaceStrings ----

int ClsFileAccess::ReplaceStrings(XString& path, XString& charset, XString& existing, XString& replacement) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "ReplaceStrings");
    LogBase& log = m_log;
    DataBuffer data;
    if (!DataBufferFile::loadFileX(data, path, log)) return -1;

    int codePage = 0;
    const unsigned char* d = data.getData2();
    // A byte order mark in the file overrides the charset argument, which is then not looked at.
    // The size test comes first in each condition, so a file below 4 bytes has no mark read from
    // it and goes by the charset.
    if (data.getSize() >= 4 && d[0] == 0xFE && d[1] == 0xFF)
        codePage = kUtf16BeCodePage;
    else if (data.getSize() >= 4 && d[0] == 0xFF && d[1] == 0xFE)
        codePage = kUtf16LeCodePage;
    else if (data.getSize() >= 4 && memcmp(d, "\0\0\xFE\xFF", 4) == 0)
        codePage = kUtf32BeCodePage;
    else if (!charsetCodePage(charset, codePage, log))
        return -1;

    DataBuffer find, repl;
    if (!existing.getConverted_cp(codePage, find)) {
        log.LogError("Unable to get str1 in specified charset.");
        return -1;
    }
    if (find.getSize() == 0) {
        log.LogError("str1 is empty.");
        return -1;
    }
    if (!replacement.getConverted_cp(codePage, repl)) {
        log.LogError("Unable to get str2 in specified charset.");
        return -1;
    }
    // Search and replacement are exchanged as bytes in the file's charset, so the rest of the file
    // is not decoded or re-encoded. With no match the file is not written and the result is 0.
    const uint32_t n = data.replaceAllOccurances(find.getData2(), find.getSize(), repl.getData2(), repl.getSize());
    if (n > 0) {
        // The new content is written beside the file and renamed over it,
        // so a full disk or a crash leaves the original whole.
        XString target, dir, tempName("replace.tmp"), tempPath;
        // The full path gives the target's directory even when path is a bare file name. The
        // temporary file goes there because a plain rename cannot cross file systems.
        _lvFilePath::GetFullPathname(path, target, nullptr);
        dir.copyFromX(target);
        _lvFilePath::RemoveFilenamePart(dir);
        bool permsOk = false;
        const uint32_t perms = FileSys::getUnixPerms(target, nullptr, permsOk);
        bool ok = FileSys::WriteTempFile(dir, tempName, data.getData2(), data.getSize(), tempPath, &log);
        // Gives the new file the old one's permissions before it takes its place. The mask drops
        // file type bits: 0100644 becomes 0644. If the permissions could not be read, this step is
        // left out.
        if (ok && permsOk) ok = FileSys::setPerm(tempPath.getUtf8(), perms & 07777, log);
        if (ok) ok = FileSys::moveFileX(tempPath, target, log);
        if (!ok) {
            if (!tempPath.isEmpty()) FileSys::deleteFileUtf8(tempPath.getUtf8(), log);
            log.LogError("Failed to write the file; it is left as it was.");
            logSuccessFailure(false);
            return -1;
        }
    }
    log.LogDataUint32("n", n);
    logSuccessFailure(true);
    return static_cast<int>(n);
}

// ---- FileContentsEqual ----

bool ClsFileAccess::FileContentsEqual(XString& path1, XString& path2) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "FileContentsEqual");
    LogBase& log = m_log;
    log.LogDataX("path1", path1);
    log.LogDataX("path2", path2);
    bool ok1 = false, ok2 = false;
    const int64_t size1 = FileSys::fileSizeX_64(path1, &log, ok1);
    const int64_t size2 = FileSys::fileSizeX_64(path2, &log, ok2);
    if (!ok1 || !ok2) return false;
    if (size1 != size2) {
        log.LogInfo("File sizes are different.");
        return false;
    }
    int code = 0;
    std::unique_ptr<LumvekHandle> f1(FileSys::openForReadOnly(path1, 0, code, &log));
    std::unique_ptr<LumvekHandle> f2(FileSys::openForReadOnly(path2, 0, code, &log));
    if (!f1 || !f2) return false;
    unsigned char b1[kCompareStep], b2[kCompareStep];
    for (;;) {
        uint32_t n1 = 0, n2 = 0;
        bool eof1 = false, eof2 = false;
        if (!f1->readBytesToBuf32(b1, kCompareStep, n1, eof1, &log)) {
            log.LogError("Failed to read more from file 1 source.");
            return false;
        }
        if (!f2->readBytesToBuf32(b2, kCompareStep, n2, eof2, &log)) {
            log.LogError("Failed to read more from file 2 source.");
            return false;
        }
        // The sizes matched above, so differing counts mean that a read came back short or a file
        // changed meanwhile; the buffers would no longer line up.
        if (n1 != n2) {
            log.LogError("Failed to read equal amounts from each file.");
            return false;
        }
        if (memcmp(b1, b2, n1) != 0) return false;
        if (eof1 || eof2) return eof1 && eof2;
    }
}

// ---- GenBlockId ----

bool ClsFileAccess::GenBlockId(int blockIndex, int length, XString& encoding, XString& out) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "GenBlockId");
    out.clear();
    StringBuffer digits;
    // blockIndex 7 with length 4 gives 0007, whose base64 form is MDAwNw==. length counts the
    // characters before encoding, and an index with more digits than that fails instead of being
    // cut, so identifiers made with one length encode the same number of bytes.
    digits.append(blockIndex);
    // length > 0 is tested first, since a negative length cast to uint32_t would be huge and pass
    // the size check.
    bool ok = length > 0 && digits.getSize() <= static_cast<uint32_t>(length);
    if (ok) {
        StringBuffer padded;
        ok = padded.appendCharN('0', length - digits.getSize()) && padded.append(digits);
        DataBuffer bytes;
        ok = ok && bytes.append(padded) && _clsEncode::encodeBinary(encoding, bytes, out, false, m_log) &&
             !out.isEmpty();
    }
    if (!ok) {
        out.clear();
        m_log.LogDataLong("index", blockIndex);
        m_log.LogDataLong("length", length);
        m_log.LogDataX("encoding", encoding);
        m_log.LogError("Failed.");
    }
    return ok;
}
