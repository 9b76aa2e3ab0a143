// The stream component: a one-way pipe from one source (a file or a part of
// one, bytes or text handed over in one piece, or another stream) to one sink
// (a file or another stream). The application reads what the source delivers
// and writes what the sink receives; RunStream pumps the source into the
// sink by itself. Streams meet through shared byte queues, so one thread can
// write into a stream while another reads from it.
//
// Other components drive a stream through the cls_ operations (reading
// their input from it, writing their output into it) or through an
// OutputStream on it.
//
// Reads and writes do not hold the component lock while they wait; each
// direction logs into its own log, which the component log takes over when
// the public call ends.
#pragma once

#include <atomic>
#include <cstdint>

#include "core/DataBufferView.h"
#include "core/XString.h"
#include "files/lvStreamBuf.h"
#include "frame/ClsBase.h"
#include "platform/ReadUntilMatchSrc.h"
#include "platform/lvDataSource.h"
#include "platform/lvLogger.h"

class ClsBinData;
class ClsStringBuilder;
class ClsTask;
class DataBuffer;
class ProgressEvent;
class ProgressMonitor;
class _lvFileDataSource;
class _lvOutput;

class ClsStream : public ClsBase, public ReadUntilMatchSrc, public _lvDataSource {
public:
    static constexpr int kClassNumber = 35;
    static constexpr uint32_t kDefaultChunk = 65536;
    static constexpr uint32_t kDefaultTimeoutMs = 30000;

    // Why the last read or write failed (ReadFailReason, WriteFailReason).
    enum FailReason {
        kFailNone = 0,
        kFailTimedOut = 1,
        kFailAborted = 2,
        kFailEnded = 3,  // read: end reached; write: sink or writing closed
        kFailIo = 4,     // file trouble; write: no sink queue appeared
        kFailQueue = 5   // read: no source queue, out of memory; write: deposit failed
    };

    // A new stream with one reference; null when memory runs out.
    static ClsStream* createNewCls();
    ~ClsStream() override;

    // ---- ClsBase ----
    void put_VerboseLogging(bool verbose) override;
    void put_DebugLogFilePath(XString& path) override;

    // ---- As a byte source ----
    bool _readSource(char* into, unsigned maxBytes, unsigned& numRead, bool& endOfStream, _lvIoParams& p,
                     unsigned timeoutMs, LogBase& log) override;
    bool _readSourceDb(DataBuffer& into, bool& endOfStream, _lvIoParams& p, unsigned maxBytes, unsigned timeoutMs,
                       LogBase& log) override;
    bool _endOfStream() override { return get_EndOfStream(); }

    // ---- As a receive source ----
    DataBufferView* rumGetBuffer() override { return &m_readAhead; }
    bool rumReceiveBytes(DataBuffer& into, unsigned maxBytes, unsigned timeoutMs, bool& endOfStream, _lvIoParams& p,
                         LogBase& log) override;
    bool rumIsConnected(LogBase& /*log*/) override { return true; }

    // ---- What other components call ----
    // Appends at most one chunk from the source, waiting the given time-out
    // (useGivenTimeout) or ReadTimeoutMs. True when it read or the source
    // has ended (ended tells which); false with ReadFailReason set.
    bool cls_readBytes(DataBuffer& out, bool useGivenTimeout, unsigned timeoutMs, bool& ended, _lvIoParams& p,
                       LogBase& log);
    // Writes the bytes to the sink; false with WriteFailReason set.
    bool cls_writeBytes(const unsigned char* data, unsigned n, _lvIoParams& p, LogBase& log);
    // Makes the source and sink queues a driving component reads and writes
    // where the stream has no source or sink of its own.
    bool cls_checkCreateSrcSnk(LogBase& log);
    // Closes the sink: its queue is marked ended, its file closed; later
    // writes are refused.
    bool cls_closeSink(LogBase& log);
    int64_t getStreamSize() { return get_Length(); }
    bool hasSource();
    bool hasSink();
    void closeSourceIfFile(LogBase& log);
    // Another component is about to write into the stream through an
    // OutputStream: without a sink, what it writes becomes what the
    // application reads.
    bool setupForOutputDriven(bool flowControl, LogBase& log);
    bool finalizeOutputDriven(LogBase& log);
    // The write path of every public write and of OutputStream.
    bool appWriteBytes(const unsigned char* data, unsigned n, _lvIoParams& p, LogBase& log);

    // Set while the stream is pumped (RunStream, or a component that drives
    // it); a driver refuses a stream that is already running.
    std::atomic<bool> m_running;

    // ---- Properties ----
    bool get_CanRead() { return true; }
    bool get_CanWrite() { return true; }
    bool get_DataAvailable();
    int get_DefaultChunkSize() { return static_cast<int>(m_defaultChunkSize.load()); }
    void put_DefaultChunkSize(int n) { m_defaultChunkSize = static_cast<uint32_t>(n); }
    bool get_EndOfStream();
    bool get_IsWriteClosed() { return m_isWriteClosed; }
    int64_t get_Length();
    void put_Length(int64_t n);
    int get_Length32();
    void put_Length32(int n);
    int64_t get_NumReceived() { return static_cast<int64_t>(m_numReceived.load()); }
    int64_t get_NumSent() { return static_cast<int64_t>(m_numSent.load()); }
    int get_ReadFailReason() { return m_readFailReason; }
    int get_ReadTimeoutMs() { return static_cast<int>(m_readTimeoutMs.load()); }
    void put_ReadTimeoutMs(int ms) { m_readTimeoutMs = static_cast<uint32_t>(ms); }
    void get_SinkFile(XString& out);
    void put_SinkFile(XString& path);
    bool get_SinkFileAppend() { return m_sinkFileAppend; }
    void put_SinkFileAppend(bool append) { m_sinkFileAppend = append; }
    void get_SourceFile(XString& out);
    void put_SourceFile(XString& path);
    int get_SourceFilePart() { return m_sourceFilePart; }
    void put_SourceFilePart(int part);
    int get_SourceFilePartSize() { return m_sourceFilePartSize; }
    void put_SourceFilePartSize(int size);
    bool get_StringBom() { return m_stringBom; }
    void put_StringBom(bool bom) { m_stringBom = bom; }
    void get_StringCharset(XString& out);
    void put_StringCharset(XString& charset);
    int get_WriteFailReason() { return m_writeFailReason; }
    int get_WriteTimeoutMs() { return static_cast<int>(m_writeTimeoutMs.load()); }
    void put_WriteTimeoutMs(int ms) { m_writeTimeoutMs = static_cast<uint32_t>(ms); }

    // ---- Reading ----
    bool ReadBd(ClsBinData& binData, ProgressEvent* progress);
    bool ReadBytes(ProgressEvent* progress, DataBuffer& out);
    bool ReadBytesENC(XString& encoding, ProgressEvent* progress, XString& out);
    bool ReadNBytes(int numBytes, ProgressEvent* progress, DataBuffer& out);
    bool ReadNBytesENC(int numBytes, XString& encoding, ProgressEvent* progress, XString& out);
    bool ReadSb(ClsStringBuilder& sb, ProgressEvent* progress);
    bool ReadString(ProgressEvent* progress, XString& out);
    bool ReadToCRLF(ProgressEvent* progress, XString& out);
    bool ReadUntilMatch(XString& matchStr, ProgressEvent* progress, XString& out);

    // ---- Source, sink and running ----
    void Reset();
    bool RunStream(ProgressEvent* progress);
    bool SetSinkStream(ClsStream& other);
    bool SetSourceBytes(DataBuffer& bytes);
    bool SetSourceStream(ClsStream& other);
    bool SetSourceString(XString& text, XString& charset);

    // ---- Writing ----
    bool WriteBd(ClsBinData& binData, ProgressEvent* progress);
    bool WriteByte(int byteValue, ProgressEvent* progress);
    bool WriteBytes(DataBuffer& bytes, ProgressEvent* progress);
    bool WriteBytes2(DataBuffer& bytes);
    bool WriteBytesENC(XString& text, XString& encoding, ProgressEvent* progress);
    bool WriteClose();
    bool WriteSb(ClsStringBuilder& sb, ProgressEvent* progress);
    bool WriteString(XString& text, ProgressEvent* progress);

private:
    ClsStream();

    uint32_t chunkSize() const;
    // One read for the application: held-back bytes first, else one chunk.
    bool appReadBytes(DataBuffer& out, unsigned timeoutMs, _lvIoParams& p, LogBase& log);
    // The source step of cls_readBytes by kind.
    bool readFileChunk(DataBuffer& out, uint32_t chunk, _lvIoParams& p, LogBase& log);
    bool readQueueChunk(DataBuffer& out, uint32_t chunk, unsigned timeoutMs, _lvIoParams& p, LogBase& log);
    // Opens SourceFile positioned at the selected part and sets m_remaining;
    // false (source then ended) for an empty file, a part past the end or a
    // failed seek. Under the component lock.
    bool openSourceFile(XString& path, bool& openFailed, LogBase& log);
    void endFileSource();
    void countIncoming(uint32_t n);
    // The sink queue, waiting for one to appear; null (logged) when none
    // did.
    _lvStreamBuf* waitForSinkQueue(_lvIoParams& p, LogBase& log);
    // Deposits into the source queue, making it when missing.
    bool depositToSource(const unsigned char* data, unsigned n, _lvIoParams& p, LogBase& log);
    // The bytes of a file sink; under the component lock.
    bool writeSinkFile(const unsigned char* data, unsigned n, _lvIoParams& p, LogBase& log);

    // The receive from a running stream's sink queue.
    bool receiveFromSinkQueue(DataBuffer& into, unsigned maxBytes, unsigned timeoutMs, bool& endOfStream,
                              _lvIoParams& p, LogBase& log);
    // Whether the incoming side has ended, for reads until a match.
    bool incomingEnded();
    // Receives until the pattern for ReadToCRLF and ReadUntilMatch.
    bool readUntilBytes(const DataBuffer& match, XString& out, _lvIoParams& p, LogBase& log);
    bool readFixed(int numBytes, DataBuffer& out, _lvIoParams& p, LogBase& log);

    // Makes the queue a reader or writer of this stream meets: the sink
    // queue for another stream's source, the source queue for its sink.
    _lvStreamBuf* ensureStreamSink(LogBase& log);
    _lvStreamBuf* ensureStreamSource(LogBase& log);
    void clearStreamSource();
    void clearStreamSink();
    // Deposits into the source queue and marks its end.
    bool depositSourceAndEnd(DataBuffer& bytes, bool take, LogBase& log);
    // This stream's source becomes other's sink queue (source true), or its
    // sink other's source queue. The two component locks are taken one
    // after the other, never nested, so two threads joining a pair in
    // opposite directions cannot deadlock.
    bool connect(ClsStream& other, bool source, const char* methodName);
    // WriteClose without its logging.
    bool closeWriting(LogBase& log);
    void resetStream();
    // The loop of RunStream: source chunks into the sink until the source
    // ends or a read or write fails.
    bool pumpSourceToSink(ProgressMonitor* pm, LogBase& log);

    // Text to bytes in StringCharset, for the text writes.
    bool textToCharset(XString& text, DataBuffer& out, LogBase& log);
    bool writeText(XString& text, ProgressEvent* progress, LogBase& log);

    // Set when the application read this running stream's own sink: what
    // it has not read when the run ends is kept for its next read.
    std::atomic<bool> m_sinkReadDuringRun;
    DataBufferView m_readAhead;
    std::atomic<uint64_t> m_numReceived;
    std::atomic<uint64_t> m_numSent;
    int32_t m_sourceFilePart;
    int32_t m_sourceFilePartSize;
    _lvLogger m_readLog;
    _lvLogger m_writeLog;
    // RunStream's log: the run does not hold the component lock.
    _lvLogger m_runLog;
    _lvStreamBufHolder m_sourceHolder;
    _lvStreamBufHolder m_sinkHolder;
    int64_t m_length;
    _lvFileDataSource* m_sourceReader;
    int64_t m_remaining;
    _lvOutput* m_sinkWriter;
    std::atomic<bool> m_sinkClosed;
    std::atomic<bool> m_isWriteClosed;
    std::atomic<bool> m_sourceEnded;
    std::atomic<int> m_readFailReason;
    std::atomic<int> m_writeFailReason;
    XString m_stringCharset;
    std::atomic<int> m_stringCodePage;
    std::atomic<bool> m_outputDriven;
    std::atomic<bool> m_sinkFileAppend;
    std::atomic<uint32_t> m_readTimeoutMs;
    std::atomic<uint32_t> m_writeTimeoutMs;
    std::atomic<bool> m_stringBom;
    XString m_sourceFile;
    XString m_sinkFile;
    std::atomic<uint32_t> m_defaultChunkSize;

    friend class StreamDirectionCall;
};
