// The stream engine: resolving the source and the sink, one chunk in and
// out, running, end of stream and length, and connecting streams.
#include "files/ClsStream.h"

#include <cstdint>
#include <cstring>
#include <new>

#include "core/DataBuffer.h"
#include "core/StringBuffer.h"
#include "core/LogBase.h"
#include "platform/OutputFile.h"
#include "platform/ProgressMonitor.h"
#include "platform/Psdk.h"
#include "platform/lvFileDataSource.h"
#include "platform/lvIoParams.h"
#include "text/lvCharset.h"

namespace {

// The sink queue a writer waits for: 2500 naps of 2 ms.
constexpr int kSinkWaitPasses = 2500;
constexpr unsigned kQueuePollMs = 2;
constexpr uint32_t kMinSourceWaitMs = 250;

// The queue held by holder, made (with its semaphore) when missing; returned
// with a reference for the caller, null when it cannot be made.
_lvStreamBuf* lockOrMakeQueue(_lvStreamBufHolder& holder, LogBase& log) {
    _lvStreamBuf* q = holder.lockStreamBuf();
    if (q) return q;
    q = holder.newStreamBuf();
    if (q && !q->initStreamBufSem(log)) {
        holder.releaseStreamBuf(q);
        holder.delStreamBuf();
        return nullptr;
    }
    return q;
}

}  // namespace

ClsStream* ClsStream::createNewCls() { return new (std::nothrow) ClsStream(); }

ClsStream::ClsStream()
    : m_running(false), m_numReceived(0), m_numSent(0), m_sourceFilePart(0), m_sourceFilePartSize(0), m_length(-1),
      m_sourceReader(nullptr), m_remaining(0), m_sinkWriter(nullptr), m_sinkClosed(false), m_isWriteClosed(false),
      m_sourceEnded(false), m_readFailReason(kFailNone), m_writeFailReason(kFailNone), m_stringCodePage(65001),
      m_outputDriven(false), m_sinkFileAppend(false), m_readTimeoutMs(kDefaultTimeoutMs),
      m_writeTimeoutMs(kDefaultTimeoutMs), m_stringBom(false), m_defaultChunkSize(kDefaultChunk) {
    setClassNumber(kClassNumber);
    m_stringCharset.setFromUtf8("utf-8");
}

ClsStream::~ClsStream() {
    if (!checkObjectValidity()) return;
    CritSecExitor cs(this);
    clearStreamSource();
    clearStreamSink();
}

void ClsStream::put_VerboseLogging(bool verbose) {
    if (!checkObjectValidity()) return;
    CritSecExitor cs(this);
    ClsBase::put_VerboseLogging(verbose);
    m_readLog.m_verboseLogging = verbose;
    m_writeLog.m_verboseLogging = verbose;
    m_runLog.m_verboseLogging = verbose;
}

void ClsStream::put_DebugLogFilePath(XString& path) {
    if (!checkObjectValidity()) return;
    CritSecExitor cs(this);
    ClsBase::put_DebugLogFilePath(path);
    m_readLog.put_DebugLogFilePath(path);
    m_writeLog.put_DebugLogFilePath(path);
    m_runLog.put_DebugLogFilePath(path);
}

uint32_t ClsStream::chunkSize() const {
    const uint32_t n = m_defaultChunkSize.load();
    // 0 and negative settings mean the default.
    return (n == 0 || n > 0x7FFFFFFFu) ? kDefaultChunk : n;
}

void ClsStream::countIncoming(uint32_t n) {
    m_numReceived += n;
    if (!m_running) m_numSent += n;
}

// ---- Reading one chunk from the source ----

bool ClsStream::cls_readBytes(DataBuffer& out, bool useGivenTimeout, unsigned timeoutMs, bool& ended, _lvIoParams& p,
                              LogBase& log) {
    ended = m_sourceEnded;
    if (ended) return true;
    m_readFailReason = kFailNone;
    const uint32_t chunk = chunkSize();
    const unsigned timeout = useGivenTimeout ? timeoutMs : m_readTimeoutMs.load();
    bool ok = false;
    bool fromFile = false;
    {
        // File reads are short and keep the lock, so a Reset from another
        // thread cannot close the reader under them.
        CritSecExitor cs(this);
        if (!m_sourceFile.isEmpty() || m_sourceReader) {
            fromFile = true;
            ok = readFileChunk(out, chunk, p, log);
        }
    }
    if (!fromFile) ok = readQueueChunk(out, chunk, timeout, p, log);
    ended = m_sourceEnded;
    return ended || ok;
}

bool ClsStream::openSourceFile(XString& path, bool& openFailed, LogBase& log) {
    openFailed = false;
    m_remaining = 0;
    _lvFileDataSource* reader = new (std::nothrow) _lvFileDataSource();
    if (!reader || !reader->openDataSourceFile(path, log)) {
        delete reader;
        openFailed = true;
        return false;
    }
    delete m_sourceReader;
    m_sourceReader = reader;
    const int64_t size = reader->getFileSize64(&log);
    if (size <= 0) return false;
    int64_t offset = 0;
    if (m_sourceFilePart > 0 && m_sourceFilePartSize > 0) {
        offset = static_cast<int64_t>(m_sourceFilePart) * m_sourceFilePartSize;
        if (offset >= size) return false;
        if (!reader->fseekAbsolute64(offset, log)) {
            log.LogError("Failed to skip forward to source file part.");
            return false;
        }
    }
    m_remaining = size - offset;
    if (m_sourceFilePartSize > 0 && m_remaining > m_sourceFilePartSize) m_remaining = m_sourceFilePartSize;
    return true;
}

void ClsStream::endFileSource() {
    m_sourceEnded = true;
    m_remaining = 0;
    delete m_sourceReader;
    m_sourceReader = nullptr;
    m_readFailReason = kFailEnded;
}

bool ClsStream::readFileChunk(DataBuffer& out, uint32_t chunk, _lvIoParams& p, LogBase& log) {
    if (!m_sourceReader) {
        bool openFailed = false;
        if (!openSourceFile(m_sourceFile, openFailed, log)) {
            if (openFailed) {
                m_readFailReason = kFailIo;
                return false;
            }
            endFileSource();
            return false;
        }
    }
    if (m_remaining <= 0) {
        endFileSource();
        return false;
    }
    uint32_t n = chunk;
    if (m_remaining <= static_cast<int64_t>(chunk)) {
        // The end is known before the last chunk is read.
        m_sourceEnded = true;
        n = static_cast<uint32_t>(m_remaining);
    } else {
        m_sourceEnded = false;
    }
    const uint32_t before = out.getSize();
    char* dst = reinterpret_cast<char*>(out.getAppendPtr(n));
    if (!dst) {
        log.MemoryAllocFailed(__LINE__, n);
        m_readFailReason = kFailQueue;
        return false;
    }
    unsigned got = 0;
    bool fileEnded = false;
    const bool ok = m_sourceReader->readSource(dst, n, got, fileEnded, p, 0, log);
    out.setDataSize_CAUTION(before + got);
    m_remaining -= got;
    countIncoming(got);
    if (fileEnded) m_sourceEnded = true;
    if (ok) return true;
    m_readFailReason = fileEnded ? kFailEnded : (p.iop_wasAborted(log) ? kFailAborted : kFailIo);
    return false;
}

bool ClsStream::readQueueChunk(DataBuffer& out, uint32_t chunk, unsigned timeoutMs, _lvIoParams& p, LogBase& log) {
    _lvStreamBuf* q = m_sourceHolder.lockStreamBuf();
    if (!q) {
        // A source may be connected in a moment by another thread.
        const uint32_t wait = timeoutMs > kMinSourceWaitMs ? timeoutMs : kMinSourceWaitMs;
        const uint32_t start = Psdk::getTickCount();
        while (!q && Psdk::getTickCount() - start < wait) {
            Psdk::sleepMs(kQueuePollMs);
            q = m_sourceHolder.lockStreamBuf();
        }
    }
    if (!q) {
        m_readFailReason = kFailQueue;
        log.LogError("No stream source.");
        return false;
    }
    StreamBufLock guard(m_sourceHolder, q);
    bool timedOut = false;
    const uint32_t before = out.getSize();
    const bool ok = q->waitAndWithdraw(timeoutMs, timedOut, chunk, out, log);
    if (q->getStreamHasEnded()) m_sourceEnded = true;
    countIncoming(out.getSize() - before);
    if (ok) return true;
    if (timedOut) p.iop_setTimedOut();
    m_readFailReason = m_sourceEnded ? kFailEnded : (timedOut ? kFailTimedOut : kFailIo);
    return false;
}

// ---- Writing to the sink ----

bool ClsStream::cls_writeBytes(const unsigned char* data, unsigned n, _lvIoParams& p, LogBase& log) {
    m_writeFailReason = kFailNone;
    if (m_sinkClosed) {
        m_writeFailReason = kFailEnded;
        log.LogError("Stream already closed.");
        return false;
    }
    {
        CritSecExitor cs(this);
        if (!m_sinkFile.isEmpty() || m_sinkWriter) {
            if (!writeSinkFile(data, n, p, log)) return false;
            m_numSent += n;
            if (!m_running) m_numReceived += n;
            return true;
        }
    }
    if (n == 0) return true;
    _lvStreamBuf* q = waitForSinkQueue(p, log);
    if (!q) {
        m_writeFailReason = kFailIo;
        return false;
    }
    StreamBufLock guard(m_sinkHolder, q);
    if (!q->depositData(data, n, p, log)) {
        m_writeFailReason = kFailQueue;
        return false;
    }
    m_numSent += n;
    if (!m_running) m_numReceived += n;
    return true;
}

bool ClsStream::writeSinkFile(const unsigned char* data, unsigned n, _lvIoParams& p, LogBase& log) {
    if (!m_sinkWriter) {
        StringBuffer path;
        path.append(m_sinkFile.getUtf8());
        m_sinkWriter = m_sinkFileAppend ? OutputFile::openForAppendUtf8(path.getString(), log)
                                        : OutputFile::createFileUtf8(path.getString(), log);
        if (!m_sinkWriter) {
            m_writeFailReason = kFailIo;
            return false;
        }
    }
    if (n == 0 || m_sinkWriter->writeUBytes(data, n, p, log)) return true;
    m_writeFailReason = p.iop_timedOut() ? kFailTimedOut : (p.iop_wasAborted(log) ? kFailAborted : kFailIo);
    return false;
}

_lvStreamBuf* ClsStream::waitForSinkQueue(_lvIoParams& p, LogBase& log) {
    _lvStreamBuf* q = m_sinkHolder.lockStreamBuf();
    // A reader or a connected stream may make the queue in a moment.
    for (int pass = 0; !q && pass < kSinkWaitPasses; ++pass) {
        if (p.m_progressMonitor && p.m_progressMonitor->abortCheck(log)) break;
        Psdk::sleepMs(kQueuePollMs);
        q = m_sinkHolder.lockStreamBuf();
    }
    if (!q) log.LogError("No stream sink.");
    return q;
}

bool ClsStream::appWriteBytes(const unsigned char* data, unsigned n, _lvIoParams& p, LogBase& log) {
    if (!m_running && (!m_outputDriven || hasSink())) return cls_writeBytes(data, n, p, log);
    // While running (or fed by a producer without a sink), what the
    // application writes is the source that the run pumps.
    m_writeFailReason = kFailNone;
    if (m_isWriteClosed) {
        m_writeFailReason = kFailEnded;
        log.LogError("Stream has already ended.");
        return false;
    }
    return depositToSource(data, n, p, log);
}

bool ClsStream::depositToSource(const unsigned char* data, unsigned n, _lvIoParams& p, LogBase& log) {
    _lvStreamBuf* q = m_sourceHolder.lockStreamBuf();
    if (!q) {
        CritSecExitor cs(this);
        q = lockOrMakeQueue(m_sourceHolder, log);
    }
    if (!q) {
        m_writeFailReason = kFailQueue;
        log.LogError("Fatal internal error.");
        return false;
    }
    StreamBufLock guard(m_sourceHolder, q);
    if (!q->depositData(data, n, p, log)) {
        m_writeFailReason = kFailQueue;
        return false;
    }
    m_numReceived += n;
    return true;
}

// ---- What driving components call ----

bool ClsStream::cls_checkCreateSrcSnk(LogBase& log) {
    CritSecExitor cs(this);
    if (m_sourceFile.isEmpty() && !m_sourceHolder.hasStreamBuf()) {
        if (_lvStreamBuf* q = lockOrMakeQueue(m_sourceHolder, log)) m_sourceHolder.releaseStreamBuf(q);
    }
    if (m_sinkFile.isEmpty() && !m_sinkHolder.hasStreamBuf()) {
        if (_lvStreamBuf* q = lockOrMakeQueue(m_sinkHolder, log)) m_sinkHolder.releaseStreamBuf(q);
    }
    return true;
}

bool ClsStream::cls_closeSink(LogBase& log) {
    CritSecExitor cs(this);
    m_sinkClosed = true;
    if (_lvStreamBuf* q = m_sinkHolder.lockStreamBuf()) {
        q->setEndOfStream(log);
        m_sinkHolder.releaseStreamBuf(q);
    }
    delete m_sinkWriter;
    m_sinkWriter = nullptr;
    return true;
}

bool ClsStream::hasSource() {
    CritSecExitor cs(this);
    return !m_sourceFile.isEmpty() || m_sourceHolder.hasStreamBuf();
}

bool ClsStream::hasSink() {
    CritSecExitor cs(this);
    return !m_sinkFile.isEmpty() || m_sinkHolder.hasStreamBuf();
}

void ClsStream::closeSourceIfFile(LogBase& /*log*/) {
    CritSecExitor cs(this);
    delete m_sourceReader;
    m_sourceReader = nullptr;
}

bool ClsStream::setupForOutputDriven(bool flowControl, LogBase& log) {
    CritSecExitor cs(this);
    m_outputDriven = true;
    if (hasSink()) return true;
    _lvStreamBuf* q = lockOrMakeQueue(m_sourceHolder, log);
    if (!q) return false;
    q->setFlowControl(flowControl);
    m_sourceHolder.releaseStreamBuf(q);
    return true;
}

bool ClsStream::finalizeOutputDriven(LogBase& log) {
    if (hasSink()) return true;
    if (_lvStreamBuf* q = m_sourceHolder.lockStreamBuf()) {
        q->setEndOfStream(log);
        m_sourceHolder.releaseStreamBuf(q);
    }
    return true;
}

// ---- Application reads ----

bool ClsStream::appReadBytes(DataBuffer& out, unsigned timeoutMs, _lvIoParams& p, LogBase& log) {
    m_readFailReason = kFailNone;
    {
        CritSecExitor cs(this);
        if (m_running && m_sinkClosed) {
            if (_lvStreamBuf* q = m_sinkHolder.lockStreamBuf()) {
                DataBuffer rest;
                q->withdrawAvailable(rest, log);
                m_sinkHolder.releaseStreamBuf(q);
                m_readAhead.append(rest);
            }
        }
        // Bytes held back by a fixed-count or match read come first.
        if (m_readAhead.getViewSize()) {
            if (!DataBufferView::appendView(out, m_readAhead)) {
                m_readFailReason = kFailQueue;
                return false;
            }
            m_readAhead.clear();
            return true;
        }
    }
    bool ended = false;
    if (m_running) return receiveFromSinkQueue(out, 0, timeoutMs, ended, p, log);
    return cls_readBytes(out, true, timeoutMs, ended, p, log);
}

bool ClsStream::rumReceiveBytes(DataBuffer& into, unsigned maxBytes, unsigned timeoutMs, bool& endOfStream,
                                _lvIoParams& p, LogBase& log) {
    if (!m_running) return cls_readBytes(into, true, timeoutMs, endOfStream, p, log);
    return receiveFromSinkQueue(into, maxBytes, timeoutMs, endOfStream, p, log);
}

bool ClsStream::receiveFromSinkQueue(DataBuffer& into, unsigned maxBytes, unsigned timeoutMs, bool& endOfStream,
                                     _lvIoParams& p, LogBase& log) {
    // A reader of a running stream reads what the run writes into its sink.
    m_readFailReason = kFailNone;
    endOfStream = false;
    m_sinkReadDuringRun = true;
    _lvStreamBuf* q = m_sinkHolder.lockStreamBuf();
    if (!q) {
        CritSecExitor cs(this);
        q = lockOrMakeQueue(m_sinkHolder, log);
    }
    if (!q) {
        m_writeFailReason = kFailQueue;
        log.LogError("No stream sink..");
        return false;
    }
    StreamBufLock guard(m_sinkHolder, q);
    bool timedOut = false;
    const bool ok = q->waitAndWithdraw(timeoutMs, timedOut, maxBytes, into, log);
    if (q->getStreamHasEnded()) {
        endOfStream = true;
        m_sinkClosed = true;
    }
    if (ok) return true;
    if (timedOut) p.iop_setTimedOut();
    m_readFailReason = m_sinkClosed ? kFailEnded : (timedOut ? kFailTimedOut : kFailIo);
    return false;
}

// ---- As a byte source ----

bool ClsStream::_readSource(char* into, unsigned maxBytes, unsigned& numRead, bool& endOfStream, _lvIoParams& p,
                            unsigned /*timeoutMs*/, LogBase& log) {
    numRead = 0;
    if (!into || maxBytes == 0) {
        endOfStream = get_EndOfStream();
        return false;
    }
    {
        CritSecExitor cs(this);
        if (const uint32_t held = m_readAhead.getViewSize()) {
            const uint32_t n = held < maxBytes ? held : maxBytes;
            m_readAhead.takeNBytesP(n, reinterpret_cast<unsigned char*>(into));
            numRead = n;
            endOfStream = get_EndOfStream();
            return true;
        }
    }
    DataBuffer chunk;
    const bool ok = rumReceive(*this, chunk, chunkSize(), m_readTimeoutMs, p, log);
    const uint32_t got = chunk.getSize();
    const uint32_t n = got < maxBytes ? got : maxBytes;
    if (n) memcpy(into, chunk.getData2(), n);
    if (got > n) m_readAhead.append(chunk.getData2() + n, got - n);
    numRead = n;
    endOfStream = get_EndOfStream();
    // A source that has ended answers with no bytes, not with a failure.
    return n != 0 || (ok && endOfStream);
}

bool ClsStream::_readSourceDb(DataBuffer& into, bool& endOfStream, _lvIoParams& p, unsigned /*maxBytes*/,
                              unsigned /*timeoutMs*/, LogBase& log) {
    const bool ok = rumReceive(*this, into, chunkSize(), m_readTimeoutMs, p, log);
    endOfStream = get_EndOfStream();
    return ok;
}

// ---- End of stream, data available, length ----

bool ClsStream::get_EndOfStream() {
    CritSecExitor cs(this);
    if (m_outputDriven) {
        if (hasSink()) return m_sinkClosed;
        if (_lvStreamBuf* q = m_sourceHolder.lockStreamBuf()) {
            const bool ended = q->getStreamHasEnded();
            m_sourceHolder.releaseStreamBuf(q);
            return ended;
        }
        return m_readAhead.getViewSize() == 0;
    }
    if (m_running) return m_sinkClosed;
    return m_sourceEnded && m_readAhead.getViewSize() == 0;
}

bool ClsStream::get_DataAvailable() {
    CritSecExitor cs(this);
    if (m_readAhead.getViewSize()) return true;
    _lvStreamBufHolder& holder = (m_running || (m_outputDriven && hasSink())) ? m_sinkHolder : m_sourceHolder;
    _lvStreamBuf* q = holder.lockStreamBuf();
    if (!q) return false;
    const bool available = q->dataAvailable();
    holder.releaseStreamBuf(q);
    return available;
}

int64_t ClsStream::get_Length() {
    CritSecExitor cs(this);
    if (m_sourceFile.isEmpty()) {
        if (m_length >= 0) return m_length;
        _lvStreamBuf* q = m_sourceHolder.lockStreamBuf();
        if (!q) return -1;
        const int64_t declared = q->getDeclaredLength();
        m_sourceHolder.releaseStreamBuf(q);
        return declared;
    }
    if (m_sourceReader) return m_remaining;
    // Opened here and kept open for the reads that follow.
    LogNull quiet;
    bool openFailed = false;
    openSourceFile(m_sourceFile, openFailed, quiet);
    return openFailed ? m_length : m_remaining;
}

void ClsStream::put_Length(int64_t n) {
    CritSecExitor cs(this);
    m_length = n < 0 ? -1 : n;
}

int ClsStream::get_Length32() {
    const int64_t n = get_Length();
    return (n >= INT32_MIN && n <= INT32_MAX) ? static_cast<int>(n) : 0;
}

void ClsStream::put_Length32(int n) { put_Length(n); }

void ClsStream::get_SinkFile(XString& out) {
    CritSecExitor cs(this);
    out.copyFromX(m_sinkFile);
}

void ClsStream::put_SinkFile(XString& path) {
    CritSecExitor cs(this);
    m_sinkFile.copyFromX(path);
}

void ClsStream::get_SourceFile(XString& out) {
    CritSecExitor cs(this);
    out.copyFromX(m_sourceFile);
}

void ClsStream::put_SourceFile(XString& path) {
    CritSecExitor cs(this);
    m_sourceFile.copyFromX(path);
}

void ClsStream::put_SourceFilePart(int part) {
    CritSecExitor cs(this);
    if (part >= 0) m_sourceFilePart = part;
}

void ClsStream::put_SourceFilePartSize(int size) {
    CritSecExitor cs(this);
    if (size >= 0) m_sourceFilePartSize = size;
}

void ClsStream::get_StringCharset(XString& out) {
    CritSecExitor cs(this);
    out.copyFromX(m_stringCharset);
}

void ClsStream::put_StringCharset(XString& charset) {
    CritSecExitor cs(this);
    m_stringCharset.copyFromX(charset);
    _lvCharset cs2;
    const bool known = !charset.isEmpty() && cs2.setByName(charset.getUtf8()) && cs2.getCodePage() != 0;
    m_stringCodePage = known ? cs2.getCodePage() : 65001;
}

// ---- Connecting streams and setting a source ----

_lvStreamBuf* ClsStream::ensureStreamSink(LogBase& log) {
    CritSecExitor cs(this);
    delete m_sinkWriter;
    m_sinkWriter = nullptr;
    return lockOrMakeQueue(m_sinkHolder, log);
}

_lvStreamBuf* ClsStream::ensureStreamSource(LogBase& log) {
    CritSecExitor cs(this);
    delete m_sourceReader;
    m_sourceReader = nullptr;
    return lockOrMakeQueue(m_sourceHolder, log);
}

void ClsStream::clearStreamSource() {
    CritSecExitor cs(this);
    m_sourceHolder.delStreamBuf();
    delete m_sourceReader;
    m_sourceReader = nullptr;
}

void ClsStream::clearStreamSink() {
    CritSecExitor cs(this);
    m_sinkHolder.delStreamBuf();
    delete m_sinkWriter;
    m_sinkWriter = nullptr;
}

bool ClsStream::depositSourceAndEnd(DataBuffer& bytes, bool take, LogBase& log) {
    _lvStreamBuf* q = ensureStreamSource(log);
    if (!q) {
        log.LogError("Failed to create stream buf.");
        return false;
    }
    StreamBufLock guard(m_sourceHolder, q);
    _lvIoParams p;
    const bool ok = q->depositDb(bytes, take, p, log);
    q->setEndOfStream(log);
    return ok;
}

bool ClsStream::closeWriting(LogBase& log) {
    if (m_running) {
        // The run finishes once it has pumped what is queued.
        if (_lvStreamBuf* q = m_sourceHolder.lockStreamBuf()) {
            q->setEndOfStream(log);
            m_sourceHolder.releaseStreamBuf(q);
        }
    } else {
        cls_closeSink(log);
    }
    m_isWriteClosed = true;
    return true;
}

void ClsStream::resetStream() {
    CritSecExitor cs(this);
    clearStreamSource();
    clearStreamSink();
    m_readFailReason = kFailNone;
    m_writeFailReason = kFailNone;
    m_sinkClosed = false;
    m_isWriteClosed = false;
    m_sourceEnded = false;
    m_remaining = 0;
    m_numReceived = 0;
    m_numSent = 0;
    m_running = false;
    m_readAhead.clear();
}

// ---- Running ----

bool ClsStream::pumpSourceToSink(ProgressMonitor* pm, LogBase& log) {
    _lvIoParams p(pm);
    DataBuffer chunk;
    for (;;) {
        if (!m_sourceEnded) {
            bool ended = false;
            if (!cls_readBytes(chunk, false, 0, ended, p, log)) {
                const int reason = m_readFailReason;
                if (reason == kFailAborted || reason == kFailIo || reason == kFailQueue) return false;
                // A time-out goes on, unless the application asked to stop.
                const bool aborted = pm ? pm->abortCheck(m_log) : m_log.m_abortCurrent.exchange(false);
                if (reason == kFailTimedOut && aborted) {
                    m_readFailReason = kFailAborted;
                    log.LogError("Aborted by application.");
                    return false;
                }
            }
        }
        if (chunk.getSize()) {
            if (!cls_writeBytes(chunk.getData2(), chunk.getSize(), p, log)) return false;
            if (pm && pm->consumeProgress(chunk.getSize(), log)) {
                log.LogError("Aborted by application.");
                return false;
            }
            chunk.clear();
        }
        if (m_sourceEnded) {
            if (log.m_verboseLogging) log.LogInfo("endOfStream..");
            return true;
        }
    }
}

bool ClsStream::RunStream(ProgressEvent* progress) {
    {
        CritSecExitor cs(this);
        if (m_running) {
            // The run in progress keeps its own log.
            LogContextExitor ctx(*this, "RunStream");
            m_log.LogError("Stream is already running.");
            logSuccessFailure(false);
            return false;
        }
        m_running = true;
        m_sinkReadDuringRun = false;
        enterContextBase2("RunStream", m_runLog);
    }
    // The lock is not held while pumping, so that another thread can read
    // what the run writes into the sink and write what it reads.
    const int64_t total = get_Length();
    ProgressMonitorPtr pmp(progress, static_cast<uint32_t>(get_HeartbeatMs()),
                           static_cast<uint32_t>(get_PercentDoneScale()), total < 0 ? 0 : total);
    ProgressMonitor* pm = pmp.getPm();
    if (pm) pm->progressInfo("stream", "starting");
    const bool ok = pumpSourceToSink(pm, m_runLog);
    {
        // Closing, keeping what the application has not read yet and
        // leaving the running state happen in one step, so a reader never
        // sees the end while bytes are left in the sink.
        CritSecExitor cs(this);
        cls_closeSink(m_runLog);
        if (m_sinkReadDuringRun) {
            if (_lvStreamBuf* q = m_sinkHolder.lockStreamBuf()) {
                DataBuffer rest;
                q->withdrawAvailable(rest, m_runLog);
                m_sinkHolder.releaseStreamBuf(q);
                m_readAhead.append(rest);
            }
        }
        m_running = false;
    }
    if (pm) {
        pm->progressInfo("stream", "finished");
        pm->progressInfoInt("success", ok ? 1 : 0);
    }
    logSuccessFailure2(ok, m_runLog);
    m_runLog.LeaveContext();
    CritSecExitor cs(this);
    m_log.takeLogger(m_runLog);
    return ok;
}
