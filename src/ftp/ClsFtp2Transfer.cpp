// Single-file transfers of the component: a remote file to or from a local
// file the caller names, or to or from memory. The local path is used as
// given; nothing here builds a local path from a remote name.
#include "core/LogBase.h"
#include "files/ClsStream.h"
#include "files/OutputStream.h"
#include "ftp/ClsFtp2.h"
#include "ftp/Ftp2Call.h"
#include "platform/FileSys.h"
#include "platform/lvFileDataSource.h"
#include "platform/OutputDataBuffer.h"
#include "platform/ProgressEvent.h"
#include "platform/ProgressMonitor.h"
#include "text/EncodingConvert.h"
#include "text/lvCharset.h"
#include "util/ClsBinData.h"
#include "util/ClsStringBuilder.h"

namespace {

// Moves one remote file per call to or from a local file, a stream, a byte buffer or text. A
// public call opens an Ftp2Call, itself or through putBytes, and hands the transfer to m_engine
// while that frame holds the lock. Downloads other than GetFile meet in downloadToSink; buffers
// and text go up through uploadBytes, with putBytes in front where upload events are wanted.
// LargeFileUpload instead sends a local file as a series of chunks. Text is converted completely
// before sending and decoded only after the whole download has arrived, so text that fails to
// convert is never partly uploaded.
constexpr const char kSkipped[] = "Application chose to skip via the BeginUpload callback.";

// True means go on. The application can veto by setting skip in the event; without a progress
// object there is nobody to ask, and the transfer proceeds.
bool beginDownload(ProgressEvent* progress, const char* path, LogBase& log) {
    bool skip = false;
    if (progress) progress->pevFtpBeginDownload(path, skip);
    if (skip) log.LogError(kSkipped);
    return !skip;
}

// The upload counterpart of beginDownload. Callers ask before they send file data, so a veto
// leaves the remote file as it was.
bool beginUpload(ProgressEvent* progress, const char* path, LogBase& log) {
    bool skip = false;
    if (progress) progress->pevFtpBeginUpload(path, skip);
    if (skip) log.LogError(kSkipped);
    return !skip;
}

// A finished transfer shows 100 percent even when the last event fell short.
void reportComplete(SocketParams& sp, LogBase& log) {
    if (sp.m_progressMonitor) sp.m_progressMonitor->consumeRemaining(log);
}

// The local file's size for the progress monitor; 0 when it cannot be read.
int64_t localSizeForProgress(const char* path, LogBase* log) {
    // A null log makes the lookup silent. PutFile and AppendFile need that for their first call,
    // which runs before their call frame, and with it the log, exists.
    bool ok = false;
    const int64_t size = FileSys::fileSizeUtf8_64(path, nullptr, ok);
    if (ok) return size;
    if (log) {
        log->LogError("Failed to get local file size.");
        log->LogData("localFilePath", path);
        log->LogInfo("Percent done event callbacks are disabled for this call.");
    }
    return 0;
}

// A charset for text the component turns into bytes or reads from bytes:
// false, logged, when the name is unknown.
bool knownCharset(XString& name, _lvCharset& cs, LogBase& log) {
    // An empty name is accepted as well. The callers treat a code page of 0 as 65001, which is
    // UTF-8, so leaving the charset out means UTF-8.
    if (cs.setByName(name.getUtf8()) || name.isEmpty()) return true;
    log.LogDataX("invalidCharset", name);
    return false;
}

}  // namespace

// Asks the server for the file's size so that progress can be shown as a percentage. There is no
// result to test: size stays -1 when it is unknown, and callers look at sp to tell a harmless
// refusal from a broken connection or an abort.
void ClsFtp2::autoGetSizeForProgress(const char* remotePath, SocketParams& sp, int64_t& size, LogBase& log) {
    size = -1;
    // With a restart pending or the option switched off, no query is sent and size keeps its -1.
    if (m_engine.m_restartNext || !m_autoGetSizeForProgress) return;
    LogContextExitor ctx(log, "autoGetSizeForProgress", log.m_verboseLogging);
    const int64_t remote = getSize64ByName(remotePath, sp, log);
    if (remote < 0) {
        log.LogInfo("Could not get size by name.");
        return;
    }
    if (log.m_verboseLogging) log.LogDataInt64("remoteFileSize", remote);
    // The size goes to two places: the engine's progress total here, and the caller's variable,
    // which in this file is m_expectedDownloadSize.
    m_engine.m_progressMonSize64 = remote;
    size = remote;
}

bool ClsFtp2::GetFile(XString& remotePath, XString& localPath, ProgressEvent* progress) {
    Ftp2Call call(*this, "GetFile", progress);
    LogBase& log = call.log;
    logGreeting(log);
    log.LogDataX("remotePath", remotePath);
    log.LogDataX("localPath", localPath);
    logPathQp("remotePathQP", remotePath.getUtf8(), log);
    logPathQp("localPathQP", localPath.getUtf8(), log);
    const bool openShared = getOpenLocalFileNonExclusive();
    checkHttpProxyPassive(log);
    logProgressState(progress, log);
    // Asked before the size lookup, so a vetoed download does not cost a size query.
    if (!beginDownload(progress, localPath.getUtf8(), log)) return false;
    autoGetSizeForProgress(remotePath.getUtf8(), call.sp, m_engine.m_expectedDownloadSize, log);
    // A server that will not tell the size does not stop the download; only an error recorded in
    // the socket parameters does.
    if (call.sp.hasAnyError()) return call.result(false);
    int64_t written = 0;
    bool skipHint = false;
    const bool ok = m_engine.downloadToFile(remotePath.getUtf8(), *this, false, false, openShared, call.sp, true,
                                            localPath.getUtf8(), log, written, skipHint, false);
    if (ok) reportComplete(call.sp, log);
    // The end event follows success only and carries the byte count the engine reported, not the
    // size looked up earlier.
    if (ok && progress) progress->pevFtpEndDownload(localPath.getUtf8(), written);
    return call.result(ok);
}

// Wraps the buffer in a sink and also passes the buffer itself on to the engine. Nothing is
// cleared here: a caller that wants only the new bytes must hand over an empty buffer, as
// GetRemoteFileBinaryData does by clearing it first.
bool ClsFtp2::downloadToMemory(const char* remotePath, DataBuffer& bytes, ProgressEvent* progress, SocketParams& sp,
                               LogBase& log) {
    OutputDataBuffer sink(&bytes);
    return downloadToSink(remotePath, sink, &bytes, progress, sp, log);
}

// The common path of the downloads that do not write a local file. The caller must already hold an
// Ftp2Call and pass its sp and log. The memory argument is the buffer behind the sink, or null
// when the sink is a stream. The result is not logged here; that is left to the caller.
bool ClsFtp2::downloadToSink(const char* remotePath, _lvOutput& sink, DataBuffer* memory, ProgressEvent* progress,
                             SocketParams& sp, LogBase& log) {
    LogContextExitor ctx(log, "downloadToOutput");
    logGreeting(log);
    logProgressState(progress, log);
    checkHttpProxyPassive(log);
    autoGetSizeForProgress(remotePath, sp, m_engine.m_expectedDownloadSize, log);
    if (sp.hasAnyError()) return false;
    // There is no local path in this kind of download, so the events name the remote one.
    if (!beginDownload(progress, remotePath, log)) return false;
    // The sink's counter may not start at zero, so the end event reports a difference: 500 before
    // and 1700 after gives 1200 bytes.
    const uint64_t before = sink.getByteCount64();
    if (!m_engine.downloadToOutput(remotePath, *this, true, sink, 0, memory, sp, log)) return false;
    reportComplete(sp, log);
    if (progress) progress->pevFtpEndDownload(remotePath, int64_t(sink.getByteCount64() - before));
    return true;
}

// Once the stream has been set up it must be finalized whatever the download did. For that reason
// the finalize call is the left operand of the && below: with the operands swapped, a failed
// download would skip it.
bool ClsFtp2::GetFileToStream(XString& remotePath, ClsStream& stream, ProgressEvent* progress) {
    Ftp2Call call(*this, "GetFileToStream", progress);
    if (!stream.setupForOutputDriven(false, call.log)) return call.result(false);
    bool ok;
    {
        // The block ends the sink's life before the stream is finalized, so the sink cannot touch
        // a stream that is already closed for output.
        OutputStream sink(stream);
        ok = downloadToSink(remotePath.getUtf8(), sink, nullptr, progress, call.sp, call.log);
    }
    // The stream ends either way, so its reader never waits for more.
    ok = stream.finalizeOutputDriven(call.log) && ok;
    return call.result(ok);
}

bool ClsFtp2::GetRemoteFileBinaryData(XString& remotePath, DataBuffer& out, ProgressEvent* progress) {
    Ftp2Call call(*this, "GetRemoteFileBinaryData", progress);
    // Cleared before the transfer, so old content cannot be mistaken for the file. After a failure
    // the buffer may hold part of the file, and only the result tells the difference.
    out.clear();
    return call.result(downloadToMemory(remotePath.getUtf8(), out, progress, call.sp, call.log));
}

bool ClsFtp2::GetRemoteFileTextC(XString& remotePath, XString& charset, XString& out, ProgressEvent* progress) {
    Ftp2Call call(*this, "GetRemoteFileTextC", progress);
    LogBase& log = call.log;
    out.clear();
    log.LogDataX("remotePath", remotePath);
    log.LogDataX("charset", charset);
    _lvCharset cs;
    // Checked before any transfer, so a misspelled charset fails at once instead of after a long
    // download.
    if (!knownCharset(charset, cs, log)) return call.result(false);
    DataBuffer bytes;
    if (!downloadToMemory(remotePath.getUtf8(), bytes, progress, call.sp, log)) return call.result(false);
    // UTF-16 and UTF-32 hold NUL bytes in ordinary text: the bytes are
    // decoded as they are.
    const int codePage = cs.getCodePage() ? cs.getCodePage() : 65001;
    // A conversion that reports success but yields no text from more than 3 bytes counts as
    // failed. Up to 3 bytes may give empty text, which leaves room for an empty file or one
    // holding just the 3-byte UTF-8 byte order mark.
    if (!out.setFromDb_cp(codePage, bytes, &log) || (bytes.getSize() > 3 && out.isEmpty())) {
        log.LogError("Failed to append/convert from charset.");
        return call.result(false);
    }
    return call.result(true);
}

bool ClsFtp2::PutFile(XString& localPath, XString& remotePath, ProgressEvent* progress) {
    // This branch opens a frame of its own just to log the error, because the main frame is
    // created only after the file size has been taken.
    if (localPath.isEmpty() || remotePath.isEmpty()) {
        Ftp2Call call(*this, "PutFile", progress);
        call.log.LogError(localPath.isEmpty() ? "Local filename argument is an empty string!"
                                              : "Remote filename argument is an empty string!");
        return false;
    }
    // Measured ahead of the frame because Ftp2Call gives the total to its progress monitor on
    // construction. An unreadable file yields 0 and the call goes on; the upload itself then
    // decides whether it fails.
    const int64_t size = localSizeForProgress(localPath.getUtf8(), nullptr);
    Ftp2Call call(*this, "PutFile", progress, size);
    LogBase& log = call.log;
    log.LogDataX("remoteFilename", remotePath);
    log.LogDataX("localFilename", localPath);
    logPathQp("remotePathQP", remotePath.getUtf8(), log);
    logPathQp("localPathQP", localPath.getUtf8(), log);
    logProgressState(progress, log);
    if (!beginUpload(progress, localPath.getUtf8(), log)) return false;
    log.LogDataLong("idleTimeoutMs", m_engine.get_IdleTimeoutMs());
    log.LogDataLong("receiveTimeoutMs", m_engine.get_ReceiveTimeoutMs());
    // Whole seconds only: 2500 ms is logged as 2.
    log.LogDataLong("connectTimeoutSeconds", get_ConnectTimeoutMs() / 1000);
    if (m_engine.m_largeFileMeasures) log.LogInfo("LargeFileMeasures is enabled.");
    checkHttpProxyPassive(log);
    // The result is dropped on purpose. This second lookup has a log to write to, so it reports
    // the failure the first one had to keep silent.
    localSizeForProgress(localPath.getUtf8(), &log);
    // Done before the transfer, since an upload that breaks off midway may already have changed
    // the remote directory.
    m_engine.markDirCacheStale();
    bool retryable = false;
    int finalStatus = 0;
    const bool ok = m_engine.uploadFromLocalFile(remotePath.getUtf8(), localPath.getUtf8(), *this, false, retryable,
                                                 finalStatus, call.sp, log);
    if (ok) reportComplete(call.sp, log);
    // The event reports the size measured before the transfer, which is 0 if it could not be read
    // then.
    if (ok && progress) progress->pevFtpEndUpload(localPath.getUtf8(), size);
    return call.result(ok);
}

bool ClsFtp2::AppendFile(XString& localPath, XString& remotePath, ProgressEvent* progress) {
    // Both names are trimmed in copies, so the caller's strings keep their spaces. This method
    // raises no begin or end event; the application sees progress only.
    StringBuffer local(localPath.getUtf8()), remote(remotePath.getUtf8());
    local.trim2();
    remote.trim2();
    // The size is taken while the arguments are evaluated, before the frame and its log exist,
    // hence the null log here and the second lookup below.
    Ftp2Call call(*this, "AppendFile", progress, localSizeForProgress(local.getString(), nullptr));
    logProgressState(progress, call.log);
    checkHttpProxyPassive(call.log);
    localSizeForProgress(local.getString(), &call.log);
    m_engine.markDirCacheStale();
    int finalStatus = 0;
    const bool ok = m_engine.appendFromLocalFile(remote.getString(), local.getString(), *this, false, finalStatus,
                                                 call.sp, call.log);
    if (ok) reportComplete(call.sp, call.log);
    return ok;
}

// Sends a buffer as a new remote file or onto the end of an existing one. The caller must hold an
// Ftp2Call for the lock and the log, but its progress monitor is not used: those frames are opened
// with a total of 0, so a monitor that knows the buffer's size is built here.
bool ClsFtp2::uploadBytes(bool append, const char* remotePath, const DataBuffer& bytes, ProgressEvent* progress,
                          LogBase& log) {
    ProgressMonitorPtr pmp(progress, uint32_t(get_HeartbeatMs()), uint32_t(get_PercentDoneScale()),
                           int64_t(bytes.getSize()));
    // sp refers to the monitor owned by pmp. Keep pmp declared first, so that it is destroyed
    // after sp.
    SocketParams sp(pmp.getPm());
    m_engine.markDirCacheStale();
    int finalStatus = 0;
    bool retryable = false;
    const bool ok = append
                        ? m_engine.appendFromMemory(remotePath, bytes, *this, false, finalStatus, sp, log)
                        : m_engine.uploadFromMemory(remotePath, bytes, *this, false, retryable, finalStatus, sp, log);
    if (ok) reportComplete(sp, log);
    return ok;
}

// The method argument is the public method's name, so the log context shows what the application
// called. This function opens its own frame; callers that needed one for converting text close
// theirs first.
bool ClsFtp2::putBytes(const char* method, XString& remotePath, const DataBuffer& bytes, ProgressEvent* progress) {
    Ftp2Call call(*this, method, progress);
    logProgressState(progress, call.log);
    checkHttpProxyPassive(call.log);
    StringBuffer remote(remotePath.getUtf8());
    remote.trim2();
    // Tested after trimming, so a name made only of spaces is rejected too. An empty buffer is not
    // an error and is uploaded as an empty file.
    if (remote.getSize() == 0) {
        call.log.LogError("Remote filename argument is an empty string!");
        return false;
    }
    if (!beginUpload(progress, remote.getString(), call.log)) return false;
    const bool ok = uploadBytes(false, remote.getString(), bytes, progress, call.log);
    if (ok && progress) progress->pevFtpEndUpload(remote.getString(), int64_t(bytes.getSize()));
    return call.result(ok);
}

bool ClsFtp2::PutFileFromBinaryData(XString& remotePath, DataBuffer& bytes, ProgressEvent* progress) {
    return putBytes("PutFileFromBinaryData", remotePath, bytes, progress);
}

// Goes straight to uploadBytes instead of through putBytes, so the application gets no begin event
// and cannot veto the append.
bool ClsFtp2::AppendFileFromBinaryData(XString& remotePath, DataBuffer& bytes, ProgressEvent* progress) {
    Ftp2Call call(*this, "AppendFileFromBinaryData", progress);
    StringBuffer remote(remotePath.getUtf8());
    remote.trim2();
    return uploadBytes(true, remote.getString(), bytes, progress, call.log);
}

bool ClsFtp2::textToBytes(XString& text, XString& charset, DataBuffer& out, LogBase& log) {
    log.LogData("charset", charset.isEmpty() ? "NULL" : charset.getUtf8());
    _lvCharset cs;
    if (!knownCharset(charset, cs, log)) return false;
    const StringBuffer& utf8 = text.getUtf8Sb();
    // The text is already held as UTF-8, so no conversion is needed. The bytes are added to
    // whatever out holds, which is why the callers pass a new buffer.
    if (cs.getCodePage() == 0 || cs.getCodePage() == 65001) return out.append(utf8.getString(), utf8.getSize());
    return textToCodePage(text, cs.getCodePage(), false, out, log);
}

// Converts from UTF-8 to codePage, with a byte order mark in front if withBom is set. On false,
// out may hold part of the result, so the caller must drop it.
bool ClsFtp2::textToCodePage(XString& text, int codePage, bool withBom, DataBuffer& out, LogBase& log) {
    const StringBuffer& utf8 = text.getUtf8Sb();
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(utf8.getString());
    EncodingConvert conv;
    const bool converted = withBom ? conv.EncConvertWithPreamble(65001, codePage, bytes, utf8.getSize(), out, log)
                                   : conv.EncConvert(65001, codePage, bytes, utf8.getSize(), out, log);
    // Both conditions are needed: a converter that returned true but met errors on the way has not
    // reproduced the text.
    if (converted && !conv.foundErrors()) return true;
    // Sending other bytes than the caller's text would corrupt the file.
    log.LogError("The text cannot be written in this charset.");
    return false;
}

bool ClsFtp2::PutFileFromTextData(XString& remotePath, XString& text, XString& charset, ProgressEvent* progress) {
    DataBuffer bytes;
    {
        // The block closes this frame before putBytes opens the next, so the two log contexts
        // follow each other instead of nesting. The object lock is free for a moment in between,
        // which does no harm because the converted bytes are local.
        Ftp2Call call(*this, "PutFileFromTextData", progress);
        if (!textToBytes(text, charset, bytes, call.log)) return call.result(false);
    }
    return putBytes("PutFileFromTextData", remotePath, bytes, progress);
}

bool ClsFtp2::AppendFileFromTextData(XString& remotePath, XString& text, XString& charset, ProgressEvent* progress) {
    Ftp2Call call(*this, "AppendFileFromTextData", progress);
    DataBuffer bytes;
    // One frame covers both conversion and upload here, since uploadBytes does not open another.
    if (!textToBytes(text, charset, bytes, call.log)) return false;
    return uploadBytes(true, remotePath.getUtf8(), bytes, progress, call.log);
}

bool ClsFtp2::GetFileBd(XString& remotePath, ClsBinData& binData, ProgressEvent* progress) {
    Ftp2Call call(*this, "GetFileBd", progress);
    // The bytes go directly into the object's own buffer, so its lock has to be held for the whole
    // download. Locks are taken in the order transfer object, then data object; a method needing
    // both should keep that order to avoid a deadlock.
    CritSecExitor target(&binData);
    return call.result(downloadToMemory(remotePath.getUtf8(), binData.m_data, progress, call.sp, call.log));
}

bool ClsFtp2::GetFileSb(XString& remotePath, XString& charset, ClsStringBuilder& sb, ProgressEvent* progress) {
    Ftp2Call call(*this, "GetFileSb", progress);
    LogBase& log = call.log;
    _lvCharset cs;
    if (!knownCharset(charset, cs, log)) return call.result(false);
    DataBuffer bytes;
    if (!downloadToMemory(remotePath.getUtf8(), bytes, progress, call.sp, log)) return call.result(false);
    XString text;
    const int codePage = cs.getCodePage() ? cs.getCodePage() : 65001;
    if (!text.setFromDb_cp(codePage, bytes, &log)) {
        log.LogError("The file downloaded successfully, but..");
        log.LogError("Failed to convert downloaded file from specified charset.");
        log.LogDataX("charset", charset);
        return call.result(false);
    }
    // The builder is locked only now, with the text complete, so other threads can use it during
    // the download. All the failures above return before this point and leave its content
    // untouched.
    CritSecExitor target(&sb);
    // The text is added after what the builder already holds; it does not replace it.
    return call.result(sb.m_str.appendX(text));
}

bool ClsFtp2::GetRemoteFileTextData(XString& remotePath, XString& out, ProgressEvent* progress) {
    Ftp2Call call(*this, "GetRemoteFileTextData", progress);
    out.clear();
    DataBuffer bytes;
    if (!downloadToMemory(remotePath.getUtf8(), bytes, progress, call.sp, call.log)) return call.result(false);
    // An empty file is a success with empty text. Any other file must yield some text: a single
    // byte that decodes to nothing fails here, while GetRemoteFileTextC lets up to 3 such bytes
    // pass.
    const bool ok = out.setFromDb("ansi", bytes, &call.log) && (bytes.getSize() == 0 || !out.isEmpty());
    return call.result(ok);
}

bool ClsFtp2::PutFileBd(ClsBinData& binData, XString& remotePath, ProgressEvent* progress) {
    DataBuffer bytes;
    {
        // The data is copied under its lock, which is released before the network is used. Later
        // changes to the object do not affect the upload, and its lock is never held together with
        // the transfer object's.
        CritSecExitor source(&binData);
        if (!bytes.append(binData.m_data)) return false;
    }
    return putBytes("PutFileBd", remotePath, bytes, progress);
}

bool ClsFtp2::PutFileSb(ClsStringBuilder& sb, XString& charset, bool includeBom, XString& remotePath,
                        ProgressEvent* progress) {
    DataBuffer bytes;
    {
        Ftp2Call call(*this, "PutFileSb", progress);
        _lvCharset cs;
        if (!knownCharset(charset, cs, call.log)) return false;
        // Taken after the frame's lock, the same order as in GetFileSb, and released with the
        // frame at the end of the block, before the upload starts.
        CritSecExitor source(&sb);
        // UTF-8 without a mark is copied as it is. UTF-8 with a mark still goes through the
        // converter, which puts the mark in front.
        const bool plainUtf8 = (cs.getCodePage() == 0 || cs.getCodePage() == 65001) && !includeBom;
        const bool ok = plainUtf8 ? bytes.append(sb.m_str.getUtf8Sb())
                                  : textToCodePage(sb.m_str, cs.getCodePage() ? cs.getCodePage() : 65001, includeBom,
                                                   bytes, call.log);
        if (!ok) {
            call.log.LogError("Failed to convert StringBuilder string to the specified charset.");
            call.log.LogDataX("charset", charset);
            return call.result(false);
        }
    }
    return putBytes("PutFileSb", remotePath, bytes, progress);
}

// Uploads a local file in pieces of at most chunkSize bytes, each a transfer of its own. With a
// restart pending it goes on from where the remote file ends.
bool ClsFtp2::LargeFileUpload(XString& localPath, XString& remotePath, int chunkSize, ProgressEvent* progress) {
    Ftp2Call call(*this, "LargeFileUpload", progress);
    LogBase& log = call.log;
    if (localPath.isEmpty() || remotePath.isEmpty()) {
        log.LogError(localPath.isEmpty() ? "Local path argument is an empty string!"
                                         : "Remote path argument is an empty string!");
        return false;
    }
    log.LogDataX("localPath", localPath);
    log.LogDataX("remotePath", remotePath);
    log.LogDataLong("chunkSize", chunkSize);
    // Must come before the cast to unsigned below, which would turn -1 into a buffer size of about
    // 4 GB.
    if (chunkSize < 1) {
        log.LogError("Chunk size cannot be <= 0.");
        return false;
    }
    logProgressState(progress, log);
    if (!beginUpload(progress, localPath.getUtf8(), log)) return false;
    log.LogDataLong("idleTimeoutMs", m_engine.get_IdleTimeoutMs());
    log.LogDataLong("receiveTimeoutMs", m_engine.get_ReceiveTimeoutMs());
    log.LogDataLong("connectTimeoutSeconds", get_ConnectTimeoutMs() / 1000);
    checkHttpProxyPassive(log);
    bool sized = false;
    const int64_t size = FileSys::fileSizeUtf8_64(localPath.getUtf8(), &log, sized);
    // Unlike in PutFile, an unreadable size ends the call, and it does so before the server's file
    // is touched.
    if (!sized) {
        log.LogError("Failed to get local file size.");
        return call.result(false);
    }
    // The frame's monitor was created without a total, so a second one is built with the real
    // size, and sp is used from here on instead of call.sp.
    ProgressMonitorPtr pmp(progress, uint32_t(get_HeartbeatMs()), uint32_t(get_PercentDoneScale()), size);
    SocketParams sp(pmp.getPm());
    int64_t done = 0;
    if (m_engine.m_restartNext && !m_engine.setupResumeUpload(remotePath.getUtf8(), nullptr, done, sp, log)) {
        log.LogError("Unable to resume upload.");
        return call.result(false);
    }
    // A resume that finds nothing to continue leaves done at 0, and the upload then starts as a
    // new file.
    const bool resuming = done > 0;
    _lvFileDataSource file;
    if (!file.openDataSourceFileUtf8(localPath.getUtf8(), log)) {
        log.LogError("Unable to open the local file.");
        return call.result(false);
    }
    // Skips the part the server already has: with done at 4096, the first chunk starts at offset
    // 4096 of the local file.
    if (resuming && !file.discard64(done, sp, log)) {
        log.LogError("Failed to discard 1st N bytes.");
        log.LogDataInt64("discardSize", done);
        return call.result(false);
    }
    m_engine.markDirCacheStale();
    const bool ok = uploadChunks(file, remotePath.getUtf8(), unsigned(chunkSize), resuming, sp, log);
    if (ok) reportComplete(sp, log);
    log.LogDataInt64("totalNumBytesSent", m_engine.get_AsyncBytesSent64());
    // Reports the size of the whole local file, even if a resumed upload sent only the rest of it.
    if (ok && progress) progress->pevFtpEndUpload(localPath.getUtf8(), size);
    return call.result(ok);
}

// Fills a buffer, sends it, and repeats until the file ends. With chunkSize 1000, a file of 2500
// bytes goes out as 1000 stored, 1000 appended and 500 appended. If append is set on entry, the
// first chunk is appended too, which is what a resume needs.
bool ClsFtp2::uploadChunks(_lvFileDataSource& file, const char* remotePath, unsigned chunkSize, bool append,
                           SocketParams& sp, LogBase& log) {
    DataBuffer chunk;
    // The loop below writes through a raw pointer into this buffer, so the room for a full chunk
    // has to be reserved first.
    if (!chunk.ensureBuffer(chunkSize)) {
        log.LogError("Failed to allocate memory for the temporary buffer.");
        return false;
    }
    const unsigned timeoutMs = unsigned(m_engine.get_IdleTimeoutMs());
    bool endOfFile = false;
    while (!endOfFile) {
        chunk.clear();
        // A read may return less than was asked for, so reading goes on until the chunk is full or
        // the file ends. This keeps the number of transfers down.
        while (chunk.getSize() < chunkSize && !endOfFile) {
            char* into = reinterpret_cast<char*>(chunk.getData2()) + chunk.getSize();
            unsigned n = 0;
            if (!file.readSource(into, chunkSize - chunk.getSize(), n, endOfFile, sp, timeoutMs, log)) {
                log.LogError("Unable to read the local file.");
                return false;
            }
            // The read wrote behind the buffer's back, so its size is corrected by hand. The next
            // read position is computed from it.
            chunk.setDataSize_CAUTION(chunk.getSize() + n);
            // A read of nothing from a file is its end.
            if (n == 0) endOfFile = true;
        }
        // Nothing is left to append, as when a file of 2000 bytes was sent in two chunks of 1000
        // and its end shows only on the next read. Without append, the empty chunk is still sent,
        // so that an empty local file creates an empty remote one.
        if (chunk.getSize() == 0 && append) break;
        int finalStatus = 0;
        bool retryable = false;
        const bool sent =
            append ? m_engine.appendFromMemory(remotePath, chunk, *this, true, finalStatus, sp, log)
                   : m_engine.uploadFromMemory(remotePath, chunk, *this, true, retryable, finalStatus, sp, log);
        if (!sent) return false;
        // From here on chunks must be appended; another plain upload would replace what was just
        // sent.
        append = true;
        // Looked at between transfers. Chunks already sent stay on the server after an abort.
        if (sp.spAbortCheck(log)) {
            log.LogError("Large file upload aborted by application.");
            return false;
        }
    }
    return true;
}
