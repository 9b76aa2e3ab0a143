// Reads and writes through an open handle, as bytes or as text in a
// charset, at the handle's own positions or at explicit offsets, and the
// handle's end-of-file state.
#include "core/LumvekCritSec.h"
#include "core/lvNum.h"
#include "net/SocketParams.h"
#include "platform/ProgressMonitor.h"
#include "platform/lvMemoryDataSource.h"
#include "sftp/ClsSFtp.h"
#include "sftp/SFtpCallParams.h"
#include "sftp/SFtpMemorySink.h"
#include "text/lvCharset.h"
#include "util/ClsBinData.h"

namespace {

// Offsets given as text: a signed decimal number, no digits giving 0.
int64_t offsetFromText(XString& text) { return lv64::StringToInt64(text.getUtf8()); }

}  // namespace

// Separates a handle that was never obtained from one that is unknown to the table, so the log
// points to the failed open.
bool ClsSFtp::checkEmptyHandle(XString& handle, LogBase& log) {
    if (!handle.isEmpty()) return true;
    log.LogError("The handle you passed in is empty!  It's likely your previous call to OpenFile failed.");
    return false;
}

// Fails on an unknown charset name and on text that does not convert completely, so the caller can
// stop before writing a damaged version to the server.
bool ClsSFtp::textToBytes(XString& text, XString& charset, bool withBom, DataBuffer& out, LogBase& log) {
    _lvCharset cs;
    if (!cs.setByName(charset.getUtf8())) {
        log.LogDataX("invalidCharset", charset);
        return false;
    }
    const bool complete = withBom ? text.getConvertedWithPreamble(cs, out) : text.getConverted(cs, out);
    if (complete) return true;
    log.LogError("Failed to get StringBuilder contents in specified charset.");
    log.LogDataX("charset", charset);
    return false;
}

bool ClsSFtp::bytesToText(const DataBuffer& bytes, XString& charset, XString& out, LogBase& log) {
    _lvCharset cs;
    // The charset object serves only to check the name, and the conversion takes the name itself.
    // The text is appended, so a caller that wants only the new text must clear out first.
    if (cs.setByName(charset.getUtf8()) && out.appendFromEncodingDb(bytes, charset.getUtf8())) return true;
    log.LogError("Failed to append from the specified charset.");
    log.LogDataX("charset", charset);
    return false;
}

bool ClsSFtp::Eof(XString& handle) {
    CritSecExitor cs(this);
    auto it = m_handles.find(handle.getUtf8());
    // The usual case returns before a log context is opened, so a loop that polls this method
    // leaves the log alone.
    if (it != m_handles.end()) return it->second.eof;
    LogContextExitor ctx(*this, "Eof");
    m_log.LogError("Handle is invalid.");
    // An unknown handle counts as being at the end, so a loop that reads until end of file stops.
    return true;
}

// ---- reading ----

bool ClsSFtp::readFileBytesToDb(XString& handle, int64_t offset, unsigned count, DataBuffer& out, SocketParams& sp,
                                LogBase& log) {
    LogContextExitor ctx(log, "readFileBytesToDb");
    if (log.m_verboseLogging) log.LogDataX("handle", handle);
    // The position, end-of-file mark and last result are kept per handle in this table, so only a
    // handle with an entry can be read.
    auto it = m_handles.find(handle.getUtf8());
    if (it == m_handles.end()) {
        log.LogError("Invalid handle.");
        return false;
    }
    // A read at an explicit offset neither depends on nor moves the
    // sequential position and its end-of-file state.
    const bool sequential = offset < 0;
    // A sequential read after the end succeeds with 0 bytes and sends nothing to the server. The
    // last-read values are reset, so they describe this empty read and not the one before.
    if (sequential && it->second.eof) {
        log.LogError("Already at end-of-file.");
        it->second.lastReadSize = 0;
        it->second.lastReadFailed = false;
        return true;
    }
    const int64_t start = sequential ? int64_t(it->second.nextReadOffset) : offset;
    log.LogDataInt64("nextReadIdx", start);
    log.LogDataUint32("numBytes", count);
    // The buffer may already hold data, as with AccumulateBytes and ReadFileBd, so the amount read
    // is the growth: 100 bytes before and 356 after make 256 received.
    const uint32_t before = out.getSize();
    ProgressMonitor* pm = sp.m_progressMonitor;
    if (pm) pm->progressReset(count, log);
    SFtpMemorySink sink(out);
    sink.m_consumeProgress = pm != nullptr;
    int64_t written = 0;
    const bool ok = sftpDownloadLoop(true, handle, start, count, false, false, sink, sp, log, written);
    // A read that meets the end of the file delivers fewer bytes than announced to the monitor, so
    // the rest is counted off here to complete the progress.
    if (ok && pm) pm->consumeRemaining(log);
    const uint64_t received = out.getSize() - before;
    // The loop may have dropped the connection, never the table entry.
    it = m_handles.find(handle.getUtf8());
    if (it != m_handles.end()) {
        SftpLastRead& rec = it->second;
        rec.lastReadSize = received;
        rec.lastReadFailed = !ok;
        if (sequential) {
            // Bytes that arrived before a failure are already in the buffer, so the position moves
            // past them even then. From position 1000, a read of 500 that breaks off after 200
            // leaves 1200, and the next read repeats nothing.
            rec.nextReadOffset += received;
            if (m_downloadMetEof) rec.eof = true;
        }
        log.LogDataInt64("newNextReadIdx", int64_t(rec.nextReadOffset));
    }
    log.LogDataInt64("numBytesReceived", int64_t(received));
    // An abort can leave the exchange with the server half done, so the connection is dropped,
    // after the record has been brought up to date.
    if (sp.m_aborted) sftp_disconnect(log);
    return ok;
}

// Carries the public byte reads. An offset of -1 selects the handle's own position, and emptyFirst
// decides whether the data replaces or extends what out holds.
bool ClsSFtp::readBytesCall(const char* method, bool emptyCheck, XString& handle, int64_t offset, unsigned count,
                            DataBuffer& out, bool emptyFirst, ProgressEvent* progress) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, method);
    m_xferByteCount = 0;
    // Cleared before the session check, so a failed call does not leave the bytes of an earlier
    // read to be taken for new ones.
    if (emptyFirst) out.clear();
    if (!checkSession(m_log)) return false;
    bool ok = !emptyCheck || checkEmptyHandle(handle, m_log);
    if (ok) {
        SFtpCallParams cp(*this, progress);
        ok = readFileBytesToDb(handle, offset, count, out, cp.sp, m_log);
    }
    logSuccessFailure(ok);
    return ok;
}

bool ClsSFtp::ReadFileBytes(XString& handle, unsigned count, DataBuffer& out, ProgressEvent* progress) {
    return readBytesCall("ReadFileBytes", true, handle, -1, count, out, true, progress);
}

bool ClsSFtp::ReadFileBytes32(XString& handle, unsigned offset, unsigned count, DataBuffer& out,
                              ProgressEvent* progress) {
    // Widening the unsigned offset keeps it positive: 4294967295 stays that number and does not
    // become -1, which would mean a sequential read.
    return readBytesCall("ReadFileBytes32", true, handle, int64_t(offset), count, out, true, progress);
}

// A negative offset passes through and reads at the handle's own position. An empty handle is not
// tested for separately here and is left to the table lookup in readFileBytesToDb.
bool ClsSFtp::ReadFileBytes64(XString& handle, int64_t offset, unsigned count, DataBuffer& out,
                              ProgressEvent* progress) {
    return readBytesCall("ReadFileBytes64", false, handle, offset, count, out, true, progress);
}

bool ClsSFtp::ReadFileBytes64s(XString& handle, XString& offset, unsigned count, DataBuffer& out,
                               ProgressEvent* progress) {
    // Offset text without digits means the start of the file, not the current position, and only a
    // negative number selects a sequential read.
    return readBytesCall("ReadFileBytes64s", true, handle, offsetFromText(offset), count, out, true, progress);
}

// Appends to the binary object, so several calls can gather a file in it piece by piece.
bool ClsSFtp::ReadFileBd(XString& handle, unsigned count, ClsBinData& bd, ProgressEvent* progress) {
    return readBytesCall("ReadFileBd", true, handle, -1, count, bd.m_data, false, progress);
}

// The count is in bytes, not characters: 10 bytes of UTF-16 give 5 characters at two bytes each.
// Each call converts its own bytes separately.
bool ClsSFtp::readTextCall(const char* method, XString& handle, int64_t offset, unsigned count, XString& charset,
                           XString& out, ProgressEvent* progress) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, method);
    m_xferByteCount = 0;
    out.clear();
    if (!checkSession(m_log)) return false;
    bool ok = checkEmptyHandle(handle, m_log);
    if (ok) {
        SFtpCallParams cp(*this, progress);
        DataBuffer bytes;
        // The read advances the sequential position before the conversion is tried. If the charset
        // is then refused, repeating the call continues behind these bytes and does not return
        // them again.
        ok = readFileBytesToDb(handle, offset, count, bytes, cp.sp, m_log) && bytesToText(bytes, charset, out, m_log);
        if (!ok) out.clear();
    }
    logSuccessFailure(ok);
    return ok;
}

bool ClsSFtp::ReadFileText(XString& handle, unsigned count, XString& charset, XString& out, ProgressEvent* progress) {
    return readTextCall("ReadFileText", handle, -1, count, charset, out, progress);
}

bool ClsSFtp::ReadFileText32(XString& handle, unsigned offset, unsigned count, XString& charset, XString& out,
                             ProgressEvent* progress) {
    return readTextCall("ReadFileText32", handle, int64_t(offset), count, charset, out, progress);
}

bool ClsSFtp::ReadFileText64(XString& handle, int64_t offset, unsigned count, XString& charset, XString& out,
                             ProgressEvent* progress) {
    return readTextCall("ReadFileText64", handle, offset, count, charset, out, progress);
}

bool ClsSFtp::ReadFileText64s(XString& handle, XString& offset, unsigned count, XString& charset, XString& out,
                              ProgressEvent* progress) {
    return readTextCall("ReadFileText64s", handle, offsetFromText(offset), count, charset, out, progress);
}

// Returns the number of bytes added by this call, 0 at the end of the file and -1 on failure.
// Bytes received before a failure remain in the buffer.
int ClsSFtp::AccumulateBytes(XString& handle, unsigned count, ProgressEvent* progress) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "AccumulateBytes");
    if (!checkSession(m_log)) return -1;
    SFtpCallParams cp(*this, progress);
    // The transfer counter belongs to the caller's running total here.
    const int64_t xfer = m_xferByteCount;
    const uint32_t before = m_accumulateBuffer.getSize();
    const bool ok = readFileBytesToDb(handle, -1, count, m_accumulateBuffer, cp.sp, m_log);
    m_xferByteCount = xfer;
    logSuccessFailure(ok);
    return ok ? int(m_accumulateBuffer.getSize() - before) : -1;
}

// Hands out a copy and leaves the buffer as it is, so later calls to AccumulateBytes keep adding
// to it until ClearAccumulateBuffer empties it.
void ClsSFtp::get_AccumulateBuffer(DataBuffer& out) {
    CritSecExitor cs(this);
    out.clear();
    out.append(m_accumulateBuffer);
}

void ClsSFtp::ClearAccumulateBuffer() {
    CritSecExitor cs(this);
    m_accumulateBuffer.clear();
}

// ---- writing ----

bool ClsSFtp::writeFileBytes(XString& handle, int64_t offset, const DataBuffer& data, SocketParams& sp, LogBase& log) {
    LogContextExitor ctx(log, "writeFileBytes");
    ProgressMonitor* pm = sp.m_progressMonitor;
    if (pm) pm->progressReset(data.getSize(), log);
    // Only a write without an offset needs the handle's record here, to find its position. With an
    // explicit offset the given value is used as it is.
    if (offset < 0) {
        auto it = m_handles.find(handle.getUtf8());
        if (it == m_handles.end()) {
            log.LogError("Invalid handle.");
            return false;
        }
        offset = int64_t(it->second.nextWriteOffset);
        // The first write without an offset appends to what is there.
        if (offset == 0) {
            // Asked through the handle, the size comes from the server and never from the cache.
            // With 350 bytes in the file, the first write starts at offset 350.
            const int64_t size = getFileSize(true, handle, true, true, sp, log);
            // An unknown size, reported as -1, is treated like an empty file, and the write starts
            // at 0.
            offset = size > 0 ? size : 0;
        }
        log.LogDataInt64("currentRemoteFilePosition", offset);
    }
    if (log.m_verboseLogging) {
        log.LogDataX("handle", handle);
        log.LogDataUint32("numBytes", data.getSize());
    }
    _lvMemoryDataSource src;
    src.initializeMemSource(reinterpret_cast<const char*>(data.getData2()), data.getSize());
    const bool ok = writeDataSource(true, handle, offset, src, sp, log);
    if (ok && pm) pm->consumeRemaining(log);
    // A write makes cached sizes and times out of date, and even a failed one may have changed the
    // file. The handle does not tell which path it belongs to here, so the whole cache goes.
    clearAttrCache();
    if (sp.m_aborted) sftp_disconnect(log);
    return ok;
}

// Carries the public byte writes, with -1 for the handle's own position. The handle is tested
// before the call parameters are set up, so an empty one causes no traffic.
bool ClsSFtp::writeBytesCall(const char* method, XString& handle, int64_t offset, const DataBuffer& data,
                             ProgressEvent* progress) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, method);
    m_xferByteCount = 0;
    if (!checkSession(m_log)) return false;
    bool ok = checkEmptyHandle(handle, m_log);
    if (ok) {
        SFtpCallParams cp(*this, progress);
        ok = writeFileBytes(handle, offset, data, cp.sp, m_log);
    }
    logSuccessFailure(ok);
    return ok;
}

bool ClsSFtp::WriteFileBytes(XString& handle, DataBuffer& data, ProgressEvent* progress) {
    return writeBytesCall("WriteFileBytes", handle, -1, data, progress);
}

bool ClsSFtp::WriteFileBytes32(XString& handle, unsigned offset, DataBuffer& data, ProgressEvent* progress) {
    // As with the reads, widening keeps a large unsigned offset from turning negative and being
    // taken for a sequential write.
    return writeBytesCall("WriteFileBytes32", handle, int64_t(offset), data, progress);
}

bool ClsSFtp::WriteFileBytes64(XString& handle, int64_t offset, DataBuffer& data, ProgressEvent* progress) {
    // A negative offset makes this the same as WriteFileBytes.
    return writeBytesCall("WriteFileBytes64", handle, offset, data, progress);
}

bool ClsSFtp::WriteFileBytes64s(XString& handle, XString& offset, DataBuffer& data, ProgressEvent* progress) {
    // Text without digits gives 0, so the data goes to the start of the file and is not appended.
    return writeBytesCall("WriteFileBytes64s", handle, offsetFromText(offset), data, progress);
}

bool ClsSFtp::WriteFileBd(XString& handle, ClsBinData& bd, ProgressEvent* progress) {
    return writeBytesCall("WriteFileBd", handle, -1, bd.m_data, progress);
}

bool ClsSFtp::writeTextCall(const char* method, XString& handle, int64_t offset, XString& charset, XString& text,
                            ProgressEvent* progress) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, method);
    m_xferByteCount = 0;
    if (!checkSession(m_log)) return false;
    DataBuffer bytes;
    // The text is converted in full before anything is sent, so a bad charset leaves the remote
    // file unchanged. No byte order mark is requested, because a text may be written in several
    // calls and a mark would land in the middle.
    bool ok = checkEmptyHandle(handle, m_log) && textToBytes(text, charset, false, bytes, m_log);
    if (ok) {
        SFtpCallParams cp(*this, progress);
        ok = writeFileBytes(handle, offset, bytes, cp.sp, m_log);
    }
    logSuccessFailure(ok);
    return ok;
}

bool ClsSFtp::WriteFileText(XString& handle, XString& charset, XString& text, ProgressEvent* progress) {
    return writeTextCall("WriteFileText", handle, -1, charset, text, progress);
}

bool ClsSFtp::WriteFileText32(XString& handle, unsigned offset, XString& charset, XString& text,
                              ProgressEvent* progress) {
    // The offset counts bytes in the remote file, not characters, so in a multi-byte charset the
    // caller must work it out from encoded lengths.
    return writeTextCall("WriteFileText32", handle, int64_t(offset), charset, text, progress);
}

bool ClsSFtp::WriteFileText64(XString& handle, int64_t offset, XString& charset, XString& text,
                              ProgressEvent* progress) {
    return writeTextCall("WriteFileText64", handle, offset, charset, text, progress);
}

bool ClsSFtp::WriteFileText64s(XString& handle, XString& offset, XString& charset, XString& text,
                               ProgressEvent* progress) {
    // The offset text follows the same rules as in WriteFileBytes64s, with a negative number
    // selecting the handle's own position.
    return writeTextCall("WriteFileText64s", handle, offsetFromText(offset), charset, text, progress);
}
