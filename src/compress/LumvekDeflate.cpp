/*
 * Packs and unpacks raw deflate or zlib data between memory, files and byte sources, at once or in
 * pieces. The one-shot forms funnel into deflateFromSource and inflateFromSourceWsz, which build
 * their codec locally and touch no member. The chunked forms keep a ZeeStream or an InflateState
 * in the object between calls, so a Begin call must precede More and End; the two directions share
 * no state. For zlib, the header and the Adler-32 trailer are written here around the stream's
 * output, and in decoding the sink computes the checksum that is compared with the received one.
 */
#include "compress/LumvekDeflate.h"

#include <memory>
#include <new>

#include "compress/CodecSink.h"
#include "compress/InflateState.h"
#include "compress/ZeeStream.h"
#include "core/DataBuffer.h"
#include "core/XString.h"
#include "core/LogBase.h"
#include "platform/OutputDataBuffer.h"
#include "platform/OutputFile.h"
#include "platform/ProgressMonitor.h"
#include "platform/lvFileDataSource.h"
#include "platform/lvIoParams.h"
#include "platform/lvMemoryDataSource.h"
#include "platform/lvOutput.h"

namespace {

constexpr unsigned kSourceChunk = 32768;
constexpr unsigned kReadTimeoutMs = 30000;
const unsigned char kZlibHeader[2] = {0x78, 0x9C};

bool aborted(ProgressMonitor* monitor, LogBase& log) { return monitor && monitor->abortCheck(log); }

// Like the two helpers after it, logs and returns false, so that a caller can report and fail in
// one return statement.
bool truncatedStream(LogBase& log) {
    log.LogError("The deflate data ends before its final block.");
    return false;
}

bool notStarted(LogBase& log) {
    log.LogError("Inflator not initialized.");
    return false;
}

bool adlerMismatch(LogBase& log) {
    log.LogError("Computed and received Adler checksums do NOT match.");
    return false;
}

// The zlib trailer carries the Adler-32 most significant byte first.
void adlerBigEndian(uint32_t adler, unsigned char be[4]) {
    // Shifting gives the same order on little- and big-endian machines: the Adler-32 of empty
    // data, 1, becomes 00 00 00 01.
    be[0] = static_cast<unsigned char>(adler >> 24);
    be[1] = static_cast<unsigned char>(adler >> 16);
    be[2] = static_cast<unsigned char>(adler >> 8);
    be[3] = static_cast<unsigned char>(adler);
}

}  // namespace

// The size is derived from m_workBuffer, which works because the header declares m_workBuffer
// before m_workBufferSize and members are initialized in declaration order. A failed allocation
// leaves size 0, which the compression calls test before they use the buffer.
LumvekDeflate::LumvekDeflate()
    : m_level(6), m_stream(nullptr), m_inflater(nullptr), m_zlibDecode(false), m_decodeAdler(1),
      m_workBuffer(new (std::nothrow) unsigned char[kWorkBufferSize]),
      m_workBufferSize(m_workBuffer ? kWorkBufferSize : 0) {}

LumvekDeflate::~LumvekDeflate() {
    delete m_inflater;
    delete m_stream;
    delete[] m_workBuffer;
}

// The constructor cannot report a failed buffer allocation, so it is checked here. The caller owns
// the result.
LumvekDeflate* LumvekDeflate::createLumvekDeflate() {
    LumvekDeflate* d = new (std::nothrow) LumvekDeflate();
    if (d && !d->m_workBuffer) {
        delete d;
        return nullptr;
    }
    return d;
}

// ---- Whole data ----

bool LumvekDeflate::deflateFromSource(bool zlib, _lvDataSource& src, _lvOutput& out, int level, _lvIoParams& p,
                                      LogBase& log) {
    // Reads a chunk, compresses it until the stream has taken it in, writes what came out, and
    // repeats; a last phase drains the stream. A failure midway leaves partial output in the sink.
    LogContextExitor ctx(log, "deflateFromSource", log.m_verboseLogging);
    ZeeStream stream;
    if (!stream.start(level, zlib)) return false;
    std::unique_ptr<unsigned char[]> inOwned(new (std::nothrow) unsigned char[kSourceChunk + 4]);
    std::unique_ptr<unsigned char[]> outOwned(new (std::nothrow) unsigned char[kSourceChunk + 4]);
    unsigned char* inBuf = inOwned.get();
    unsigned char* outBuf = outOwned.get();
    if (!inBuf || !outBuf) {
        log.LogError("Failed to allocated deflate buffer");
        return false;
    }
    if (zlib && !out.writeUBytes(kZlibHeader, 2, p, log)) return false;

    unsigned got = 0;
    bool endOfSource = false;
    if (!src.readSource(reinterpret_cast<char*>(inBuf), kSourceChunk, got, endOfSource, p, kReadTimeoutMs, log)) {
        log.LogError("Failed to read 1st chunk for deflate");
        return false;
    }
    while (got) {
        stream.setInput(inBuf, got);
        // One output buffer may not hold what a chunk yields, so it is offered afresh until the
        // input is used up.
        while (stream.inputLeft()) {
            stream.setOutput(outBuf, kSourceChunk);
            if (!stream.compress(log)) return false;
            if (stream.outputProduced() && !out.writeUBytes(outBuf, stream.outputProduced(), p, log)) {
                log.LogError("Failed to write compressed data to output file.");
                return false;
            }
            if (p.iop_wasAborted(log)) {
                log.LogInfo("Deflate file aborted by application");
                return false;
            }
        }
        if (!src.readSource(reinterpret_cast<char*>(inBuf), kSourceChunk, got, endOfSource, p, kReadTimeoutMs, log)) {
            log.LogError("Failed to read Nth chunk for file deflate");
            return false;
        }
    }
    // From here on there is no input; finish gets fresh output space until it sets done, since the
    // remaining data may exceed one buffer.
    stream.setInput(nullptr, 0);
    for (bool done = false; !done;) {
        stream.setOutput(outBuf, kSourceChunk);
        if (!stream.finish(done, log)) return false;
        if (stream.outputProduced() && !out.writeUBytes(outBuf, stream.outputProduced(), p, log)) {
            log.LogError("Failed to write compressed data to output. (2)");
            return false;
        }
        if (p.iop_wasAborted(log)) {
            log.LogInfo("Deflate file aborted by application (2)");
            return false;
        }
    }
    // The checksum covers the whole uncompressed input, so it is taken once the stream is
    // finished, and it must follow the last compressed byte.
    if (zlib) {
        unsigned char be[4];
        adlerBigEndian(stream.adler32(), be);
        if (!out.writeUBytes(be, 4, p, log)) {
            log.LogError("Failed to write adler checksum.");
            return false;
        }
    }
    return true;
}

bool LumvekDeflate::deflateDb(bool zlib, const DataBuffer& in, DataBuffer& out, int level, ProgressMonitor* monitor,
                              LogBase& log) {
    LogContextExitor ctx(log, "deflateFromSource");
    _lvMemoryDataSource src;
    src.initializeMemSource(reinterpret_cast<const char*>(in.getData2()), in.getSize());
    OutputDataBuffer sink(&out);
    _lvIoParams p(monitor);
    return deflateFromSource(zlib, src, sink, level, p, log);
}

bool LumvekDeflate::deflateFile(bool zlib, XString& inPath, XString& outPath, int level, ProgressMonitor* monitor,
                                LogBase& log) {
    LogContextExitor ctx(log, "deflateFile");
    OutputFile* sink = OutputFile::createFileUtf8(outPath.getUtf8(), log);
    if (!sink) return false;
    _lvFileDataSource src;
    bool ok = src.openDataSourceFile(inPath, log);
    if (ok) {
        _lvIoParams p(monitor);
        ok = deflateFromSource(zlib, src, *sink, level, p, log);
    }
    delete sink;
    return ok;
}

bool LumvekDeflate::inflateFromSourceWsz(bool zlib, _lvDataSource& src, _lvOutput& out, bool deflate64,
                                         unsigned windowSize, _lvIoParams& p, unsigned readTimeoutMs, LogBase& log) {
    // Success needs more than an error-free decoder run: no abort, a final block that was reached
    // and, for zlib, a matching Adler-32.
    LogContextExitor ctx(log, "inflateFromSource");
    InflateState inflater;
    // With deflate64, 65536 is used even if 4096 was passed; without it 4096 is taken and 0
    // becomes 32768.
    inflater.setWindowSize(deflate64 ? 65536 : windowSize ? windowSize : 32768);
    inflater.setState(zlib ? 0 : 1);
    // The sink belongs to the caller, so its checksum switch is saved and put back before the
    // results are examined, whichever way they turn out. For zlib, m_adler is not put back and
    // keeps the checksum of this output; an Adler-32 starts at 1, not 0.
    bool savedAdler = out.m_computeAdler;
    if (zlib) {
        out.m_computeAdler = true;
        out.m_adler = 1;
    }
    bool ok = inflater.inflateSource(src, kSourceChunk, out, p, readTimeoutMs, log);
    out.m_computeAdler = savedAdler;
    if (!ok) {
        log.LogError("Inflate from source failed.");
        return false;
    }
    // Tested before the end of stream so that an abort is not reported as truncated data.
    if (p.m_progressMonitor && p.m_progressMonitor->get_Aborted(log)) {
        log.LogError("Aborted by application callback.");
        return false;
    }
    // Without the final block there is no trailer to compare; zlib callers get the mismatch
    // message as well as the truncation one.
    if (!inflater.streamEnded()) {
        truncatedStream(log);
        return zlib ? adlerMismatch(log) : false;
    }
    if (zlib && inflater.receivedAdler() != out.m_adler) return adlerMismatch(log);
    return true;
}

bool LumvekDeflate::inflateFromSource(bool zlib, _lvDataSource& src, _lvOutput& out, bool deflate64, _lvIoParams& p,
                                      unsigned readTimeoutMs, LogBase& log) {
    return inflateFromSourceWsz(zlib, src, out, deflate64, 0, p, readTimeoutMs, log);
}

bool LumvekDeflate::inflateFromSourcePM(bool zlib, _lvDataSource& src, _lvOutput& out, bool deflate64,
                                        ProgressMonitor* monitor, LogBase& log) {
    _lvIoParams p(monitor);
    return inflateFromSource(zlib, src, out, deflate64, p, 0, log);
}

bool LumvekDeflate::inflateDbWsz(bool zlib, const DataBuffer& in, DataBuffer& out, bool deflate64, unsigned windowSize,
                                 _lvIoParams& p, unsigned readTimeoutMs, LogBase& log) {
    _lvMemoryDataSource src;
    src.initializeMemSource(reinterpret_cast<const char*>(in.getData2()), in.getSize());
    // The checksum is computed in this temporary CodecSink; out itself takes no part in it.
    CodecSink sink(out, 0);
    return inflateFromSourceWsz(zlib, src, sink, deflate64, windowSize, p, readTimeoutMs, log);
}

bool LumvekDeflate::inflateDb(bool zlib, const DataBuffer& in, DataBuffer& out, bool deflate64, _lvIoParams& p,
                              unsigned readTimeoutMs, LogBase& log) {
    return inflateDbWsz(zlib, in, out, deflate64, 0, p, readTimeoutMs, log);
}

bool LumvekDeflate::inflateDbPM(bool zlib, const DataBuffer& in, DataBuffer& out, bool deflate64,
                                ProgressMonitor* monitor, LogBase& log) {
    _lvIoParams p(monitor);
    return inflateDb(zlib, in, out, deflate64, p, 0, log);
}

bool LumvekDeflate::inflateFile(bool zlib, XString& inPath, XString& outPath, bool deflate64, ProgressMonitor* monitor,
                                LogBase& log) {
    LogContextExitor ctx(log, "inflateFile");
    _lvFileDataSource src;
    // Opened before the output is created, so a missing input does not leave a new output file
    // behind.
    if (!src.openDataSourceFile(inPath, log)) return false;
    OutputFile* sink = OutputFile::createFileUtf8(outPath.getUtf8(), log);
    if (!sink) return false;
    bool ok = inflateFromSourcePM(zlib, src, *sink, deflate64, monitor, log);
    delete sink;
    return ok;
}

// ---- Chunked compression ----

bool LumvekDeflate::startStream(bool zlibMode) {
    // Replaces a stream left from an earlier run. If the new one cannot start, m_stream ends up
    // null, so a later MoreCompress or EndCompress fails in checkStream instead of working on a
    // half-started stream.
    delete m_stream;
    m_stream = new (std::nothrow) ZeeStream();
    if (m_stream && m_stream->start(m_level, zlibMode)) return true;
    delete m_stream;
    m_stream = nullptr;
    return false;
}

// Guards the calls that continue a stream: they need the work buffer from the constructor and a
// stream from an earlier start.
bool LumvekDeflate::checkStream(LogBase& log) {
    if (!m_workBufferSize) {
        log.LogError("No deflate buffer.");
        return false;
    }
    if (!m_stream) {
        log.LogError("Deflate not initialized.");
        return false;
    }
    return true;
}

bool LumvekDeflate::compressLoop(const unsigned char* in, unsigned n, DataBuffer& out, const char* abortInfo,
                                 LogBase& log, ProgressMonitor* monitor) {
    // No input is a success without effect, so BeginCompress can be called with empty data just to
    // open the stream. The callers have made sure that m_stream and the work buffer exist.
    if (!in || !n) return true;
    m_stream->setInput(in, n);
    while (m_stream->inputLeft()) {
        m_stream->setOutput(m_workBuffer, m_workBufferSize);
        if (!m_stream->compress(log)) return false;
        // Appended before the abort test, so out keeps what was made up to then even when false is
        // returned. Deflate may hold input back, so a call can append nothing; the rest comes with
        // later calls or EndCompress.
        if (!out.append(m_workBuffer, m_stream->outputProduced())) return false;
        if (aborted(monitor, log)) {
            log.LogInfo(abortInfo);
            return false;
        }
    }
    return true;
}

bool LumvekDeflate::BeginCompress(const unsigned char* in, unsigned n, DataBuffer& out, LogBase& log,
                                  ProgressMonitor* monitor) {
    if (!m_workBufferSize) {
        log.LogError("No deflate buffer.");
        return false;
    }
    if (!startStream(false)) return false;
    return compressLoop(in, n, out, "Deflate aborted by application (1)", log, monitor);
}

bool LumvekDeflate::BeginCompress(const DataBuffer& in, DataBuffer& out, LogBase& log, ProgressMonitor* monitor) {
    return BeginCompress(in.getData2(), in.getSize(), out, log, monitor);
}

bool LumvekDeflate::MoreCompress(const unsigned char* in, unsigned n, DataBuffer& out, LogBase& log,
                                 ProgressMonitor* monitor) {
    if (!checkStream(log)) return false;
    return compressLoop(in, n, out, "Deflate aborted by application (2)", log, monitor);
}

bool LumvekDeflate::MoreCompress(const DataBuffer& in, DataBuffer& out, LogBase& log, ProgressMonitor* monitor) {
    return MoreCompress(in.getData2(), in.getSize(), out, log, monitor);
}

// Writes out what the stream still holds; without this call a decoder sees truncated data. The
// stream stays allocated until the next start or the destructor.
bool LumvekDeflate::EndCompress(DataBuffer& out, LogBase& log, ProgressMonitor* monitor) {
    if (!checkStream(log)) return false;
    m_stream->setInput(nullptr, 0);
    for (bool done = false; !done;) {
        m_stream->setOutput(m_workBuffer, m_workBufferSize);
        if (!m_stream->finish(done, log)) return false;
        if (!out.append(m_workBuffer, m_stream->outputProduced())) return false;
        if (aborted(monitor, log)) {
            log.LogInfo("Deflate aborted by application (3)");
            return false;
        }
    }
    return true;
}

bool LumvekDeflate::zlibStartCompress(DataBuffer& out) {
    // Dropped before the header is appended: if that append fails, later calls find no stream
    // rather than the previous one.
    delete m_stream;
    m_stream = nullptr;
    if (!out.append(kZlibHeader, 2)) return false;
    return startStream(true);
}

bool LumvekDeflate::zlibMoreCompress(const DataBuffer& in, bool forceStored, DataBuffer& out, LogBase& log,
                                     ProgressMonitor* monitor) {
    if (!checkStream(log)) return false;
    if (in.getSize() == 0) return true;
    m_stream->setInput(in.getData2(), in.getSize());
    // Used-up input is not enough to stop: while the stream sets flushPending it has more to put
    // out for this chunk and needs another round with an emptied work buffer.
    bool flushPending = false;
    do {
        m_stream->setOutput(m_workBuffer, m_workBufferSize);
        if (!m_stream->nextZlibIteration(forceStored, flushPending, log)) return false;
        if (!out.append(m_workBuffer, m_stream->outputProduced())) return false;
        if (aborted(monitor, log)) {
            log.LogInfo("Deflate aborted by application (2)");
            return false;
        }
    } while (m_stream->inputLeft() || flushPending);
    return true;
}

// Appends the checksum as the four trailer bytes, so it must come after the last zlibMoreCompress.
// It needs the stream but not the work buffer, hence a shorter test than checkStream.
bool LumvekDeflate::endCompressZlib(DataBuffer& out, LogBase& log) {
    if (!m_stream) {
        log.LogError("Deflate not initialized.");
        return false;
    }
    if (log.m_verboseLogging) {
        log.LogInfo("Adding adler checksum.");
        log.LogHex("adlerChecksum", m_stream->adler32());
    }
    unsigned char be[4];
    adlerBigEndian(m_stream->adler32(), be);
    if (!out.append(be, 4)) {
        log.LogError("Failed to write adler checksum.");
        return false;
    }
    return true;
}

// ---- Chunked decompression ----

// One piece of a chunked decompression; the Adler-32 of the output runs on
// across pieces so that the zlib trailer can be checked at the end. The
// output reaches out a window at a time, so a sink that refuses more stops
// the decoder there.
bool LumvekDeflate::inflatePiece(const unsigned char* in, unsigned n, CodecSink& sink, LogBase& log,
                                 ProgressMonitor* monitor) {
    if (!in || !n) return true;
    // The sink is new for each call, so the running checksum is lent to it and taken back
    // afterwards, even when the block failed. For raw deflate the switch stays off and
    // EndDecompress ignores the value.
    sink.m_computeAdler = m_zlibDecode;
    sink.m_adler = m_decodeAdler;
    unsigned unused = 0;
    const bool ok = m_inflater->inflateBlock(in, n, unused, sink, monitor, log);
    m_decodeAdler = sink.m_adler;
    return ok;
}

bool LumvekDeflate::BeginDecompress(bool zlib, const DataBuffer& in, DataBuffer& out, LogBase& log,
                                    ProgressMonitor* monitor) {
    return beginDecompress2(zlib, in.getData2(), in.getSize(), out, log, monitor);
}

bool LumvekDeflate::beginDecompress2(bool zlib, const unsigned char* in, unsigned n, DataBuffer& out, LogBase& log,
                                     ProgressMonitor* monitor) {
    if (!startInflate(zlib)) return false;
    CodecSink sink(out, 0);
    return inflatePiece(in, n, sink, log, monitor);
}

bool LumvekDeflate::beginDecompressTo(bool zlib, const unsigned char* in, unsigned n, _lvOutput& out, LogBase& log,
                                      ProgressMonitor* monitor) {
    if (!startInflate(zlib)) return false;
    CodecSink sink(out, 0);
    return inflatePiece(in, n, sink, log, monitor);
}

bool LumvekDeflate::startInflate(bool zlib) {
    // A previous decoder is discarded, so Begin can follow an unfinished run. State 0 is used for
    // zlib and 1 for raw deflate, as in inflateFromSourceWsz, and the checksum restarts at 1.
    delete m_inflater;
    m_inflater = new (std::nothrow) InflateState();
    if (!m_inflater) return false;
    m_inflater->setState(zlib ? 0 : 1);
    m_zlibDecode = zlib;
    m_decodeAdler = 1;
    return true;
}

bool LumvekDeflate::moreDecompress2(const unsigned char* in, unsigned n, DataBuffer& out, LogBase& log,
                                    ProgressMonitor* monitor) {
    if (!m_inflater) return notStarted(log);
    CodecSink sink(out, 0);
    return inflatePiece(in, n, sink, log, monitor);
}

bool LumvekDeflate::moreDecompressTo(const unsigned char* in, unsigned n, _lvOutput& out, LogBase& log,
                                     ProgressMonitor* monitor) {
    // The decoder is null before a Begin call and again after EndDecompress.
    if (!m_inflater) return notStarted(log);
    CodecSink sink(out, 0);
    return inflatePiece(in, n, sink, log, monitor);
}

bool LumvekDeflate::MoreDecompress(const DataBuffer& in, DataBuffer& out, LogBase& log, ProgressMonitor* monitor) {
    return moreDecompress2(in.getData2(), in.getSize(), out, log, monitor);
}

bool LumvekDeflate::EndDecompress(DataBuffer& /*out*/, LogBase& log, ProgressMonitor* /*monitor*/) {
    if (!m_inflater) return true;
    // Both results are copied out because the decoder is deleted before the verdict, which leaves
    // m_inflater null on success and failure alike. Truncation is tested first: without a complete
    // stream the checksum comparison would mean nothing.
    const bool ended = m_inflater->streamEnded();
    const uint32_t received = m_inflater->receivedAdler();
    delete m_inflater;
    m_inflater = nullptr;
    if (!ended) return truncatedStream(log);
    if (m_zlibDecode && received != m_decodeAdler) return adlerMismatch(log);
    return true;
}
