/*
 * Compresses and expands PPMd data without any header, using one PpmdState as model, coder and
 * memory pool. One-shot calls run a whole source into an output; chunked calls keep a run open
 * between Begin, More and End, with m_encoding and m_decodeState telling which direction is open.
 * Every run begins in startRun, which discards whatever run was open before, so one driver handles
 * one stream at a time. Public calls that touch the state take the object's lock, and chunked
 * output gathers in m_pending before it is appended to the caller's buffer.
 */
#include "compress/PpmdDriver.h"

#include <memory>

#include "compress/CodecSink.h"
#include "compress/PpmdIo.h"
#include "compress/PpmdState.h"
#include "core/DataBuffer.h"
#include "core/LogBase.h"
#include "platform/OutputDataBuffer.h"
#include "platform/OutputFile.h"
#include "platform/ProgressMonitor.h"
#include "platform/lvFileDataSource.h"
#include "platform/lvIoParams.h"
#include "platform/lvMemoryDataSource.h"

namespace {

const char kCorrupt[] = "The PPMd data is corrupt or cut short.";

void logAbort(_lvIoParams& p, LogBase& log) {
    if (p.m_progressMonitor && p.m_progressMonitor->get_Aborted(log)) log.LogError("Aborted by application callback.");
}

}  // namespace

PpmdDriver::PpmdDriver()
    : m_state(std::make_unique<PpmdState>()), m_started(false), m_decodeState(0), m_encoding(false), m_decoded(0) {}

PpmdDriver::~PpmdDriver() { StopSubAlloc(); }

// Takes the lock itself although startRun calls it with the lock already held, so the lock has to
// allow nesting on one thread.
void PpmdDriver::StopSubAlloc() {
    CritSecExitor lock(this);
    m_state->StopSubAllocator();
    m_started = false;
    m_encoding = false;
    m_decodeState = 0;
}

// The caller holds the lock. Both direction flags are cleared here, so Begin calls must set theirs
// afterwards. The allocator of an earlier run is stopped before a new one starts, and the model is
// set up only once the allocator has its memory.
bool PpmdDriver::startRun(LogBase& log) {
    m_decodeState = 0;
    m_encoding = false;
    m_pending.clear();
    if (m_started) StopSubAlloc();
    if (!m_state->StartSubAllocator(kMegabytes)) {
        log.LogError("Failed to prepare coding");
        return false;
    }
    m_started = true;
    m_state->start(kOrder);
    return true;
}

// ---- One-shot ----

bool PpmdDriver::encodeStreaming(_lvDataSource& src, _lvOutput& out, _lvIoParams& p, LogBase& log) {
    CritSecExitor lock(this);
    LogContextExitor ctx(log, "ppmdEncode");
    if (!startRun(log)) return false;
    PpmdIo io;
    io.src = &src;
    io.out = &out;
    io.p = &p;
    io.log = &log;
    for (;;) {
        const int c = io.getByte();
        // Left before c is used, so a failed read is never coded as data or as the end of it.
        if (io.readError) break;
        const bool ended = m_state->encodeSymbol(c, io.outBuf);
        if (io.outBuf.size() >= PpmdIo::kBlock) io.flush();
        if (ended || io.writeError) break;
    }
    // Also reached after an error, so the output may then hold the beginning of a stream; the
    // false result is what marks it as unusable.
    m_state->flushEncoder(io.outBuf);
    io.flush();
    if (io.readError) log.LogError("Failed to read the data to compress.");
    if (io.writeError) log.LogError("Failed to write the compressed data.");
    if (io.readError || io.writeError) {
        logAbort(p, log);
        return false;
    }
    return true;
}

// The outer loop supplies input blocks, the inner one takes symbols until the decoder reports
// something other than a symbol. Only the End step counts as success; input that runs out before
// it is an error.
bool PpmdDriver::decodeStreaming(_lvDataSource& src, _lvOutput& out, _lvIoParams& p, LogBase& log, uint64_t limit) {
    CritSecExitor lock(this);
    LogContextExitor ctx(log, "ppmdDecode");
    if (!startRun(log)) return false;
    CodecSink sink(out, limit);
    PpmdIo io;
    io.src = &src;
    io.out = &sink;
    io.p = &p;
    io.log = &log;
    for (;;) {
        const bool more = io.refill();
        if (io.readError) {
            log.LogError("Failed to read the compressed data.");
            break;
        }
        PpmdInput in;
        in.p = io.in.data();
        // When no more input comes the range is empty, which gives the decoder one last call to
        // finish from what it already took in. If it asks for more even then, the data was cut
        // short.
        in.end = in.p + (more ? io.inLen : 0);
        PpmdState::Step step;
        int symbol = 0;
        while ((step = m_state->decodeSymbol(in, symbol)) == PpmdState::Step::Symbol) {
            io.putByte(static_cast<unsigned>(symbol));
            if (io.writeError) break;
        }
        if (io.writeError) break;
        if (step == PpmdState::Step::End) {
            io.flush();
            if (!io.writeError) return true;
            break;
        }
        if (step == PpmdState::Step::Corrupt || !more) {
            log.LogError(kCorrupt);
            break;
        }
    }
    // Bytes decoded before the failure are still passed on to the output.
    io.flush();
    logAbort(p, log);
    return false;
}

bool PpmdDriver::EncodeDb(const DataBuffer& in, DataBuffer& out, _lvIoParams& p, LogBase& log) {
    // Empty input yields no output at all, not even an end mark, and DecodeDb accepts empty input
    // in the same way, so the two agree.
    if (in.getSize() == 0) return true;
    _lvMemoryDataSource src;
    src.initializeMemSource(reinterpret_cast<const char*>(in.getData2()), in.getSize());
    OutputDataBuffer sink(&out);
    return encodeStreaming(src, sink, p, log);
}

bool PpmdDriver::DecodeDb(const DataBuffer& in, DataBuffer& out, _lvIoParams& p, LogBase& log) {
    if (in.getSize() == 0) return true;
    _lvMemoryDataSource src;
    src.initializeMemSource(reinterpret_cast<const char*>(in.getData2()), in.getSize());
    OutputDataBuffer sink(&out);
    return decodeStreaming(src, sink, p, log, CodecSink::defaultMemoryLimit());
}

bool PpmdDriver::EncodeFileNoHeader(const char* inPath, const char* outPath, _lvIoParams& p, LogBase& log) {
    _lvFileDataSource src;
    if (!src.openDataSourceFileUtf8(inPath, log)) return false;
    // Created only after the source has opened, so a missing input file leaves no output file
    // behind.
    std::unique_ptr<OutputFile> sink(OutputFile::createFileUtf8(outPath, log));
    if (!sink) return false;
    return encodeStreaming(src, *sink, p, log);
}

bool PpmdDriver::DecodeFileNoHeader(const char* inPath, const char* outPath, _lvIoParams& p, LogBase& log) {
    _lvFileDataSource src;
    if (!src.openDataSourceFileUtf8(inPath, log)) return false;
    std::unique_ptr<OutputFile> sink(OutputFile::createFileUtf8(outPath, log));
    if (!sink) return false;
    // The 0 means no output limit, unlike DecodeDb, which collects its result in memory.
    return decodeStreaming(src, *sink, p, log, 0);
}

// ---- Chunked ----

bool PpmdDriver::appendPending(DataBuffer& out, LogBase& log) {
    const bool ok = m_pending.empty() || out.append(m_pending.data(), static_cast<uint32_t>(m_pending.size()));
    m_pending.clear();
    if (!ok) log.LogError("Out of memory for the PPMd output.");
    return ok;
}

// The model and coder carry on from one call to the next, so chunk borders leave no mark in the
// coded data. The result of encodeSymbol matters only for the end mark, -1, which a byte from 0 to
// 255 cannot be.
void PpmdDriver::encodeChunk(const unsigned char* data, size_t n) {
    for (size_t i = 0; i < n; ++i) m_state->encodeSymbol(data[i], m_pending);
}

bool PpmdDriver::BeginCompress(const DataBuffer& in, DataBuffer& out, _lvIoParams& /*p*/, LogBase& log) {
    CritSecExitor lock(this);
    if (in.getSize() == 0) {
        log.LogError("Passed 0 bytes to BeginCompress.");
        return false;
    }
    if (!startRun(log)) return false;
    m_encoding = true;
    encodeChunk(in.getData2(), in.getSize());
    return appendPending(out, log);
}

bool PpmdDriver::MoreCompress(const DataBuffer& in, DataBuffer& out, _lvIoParams& /*p*/, LogBase& log) {
    CritSecExitor lock(this);
    // Cleared ahead of the checks, so this call closes an open chunked decode even when in is
    // empty.
    m_decodeState = 0;
    if (in.getSize() == 0) return true;
    if (!m_started) {
        log.LogError("Sub-allocator not yet started.");
        return false;
    }
    // m_started stays true after EndCompress and during a decode, so a separate flag has to tell
    // whether a compression run is open.
    if (!m_encoding) {
        log.LogError("No min context!");
        return false;
    }
    encodeChunk(in.getData2(), in.getSize());
    return appendPending(out, log);
}

bool PpmdDriver::EndCompress(DataBuffer& out, _lvIoParams& /*p*/, LogBase& log) {
    CritSecExitor lock(this);
    m_decodeState = 0;
    if (!m_encoding) {
        log.LogError("PPMD EncodeStreamingEnd - no min context!");
        return false;
    }
    // The end mark goes in first, then the flush pushes out what the coder still holds; the
    // decoder needs both to reach its End step.
    m_state->encodeSymbol(-1, m_pending);
    m_state->flushEncoder(m_pending);
    m_encoding = false;
    return appendPending(out, log);
}

// Decodes until the input is used up, the data ends or an error occurs. When more input is needed,
// m_decodeState stays 1 and the next chunk continues from there; the other outcomes set it to 0,
// which closes the run.
bool PpmdDriver::decodeChunk(const unsigned char* data, size_t n, DataBuffer& out, LogBase& log) {
    PpmdInput in;
    in.p = data;
    in.end = data + n;
    const uint64_t limit = CodecSink::defaultMemoryLimit();
    int symbol = 0;
    bool ok = true;
    for (;;) {
        const PpmdState::Step step = m_state->decodeSymbol(in, symbol);
        if (step == PpmdState::Step::Symbol) {
            // Tested once a further symbol exists, so data of exactly limit bytes passes. With a
            // limit of 100, 60 bytes from earlier chunks and 40 pending, the next symbol is
            // refused while those 40 are still delivered.
            if (limit && m_decoded + m_pending.size() >= limit) {
                log.LogError("Decompressed data exceeds the output limit.");
                log.LogDataInt64("outputLimit", static_cast<int64_t>(limit));
                m_decodeState = 0;
                ok = false;
                break;
            }
            m_pending.push_back(static_cast<unsigned char>(symbol));
            continue;
        }
        if (step == PpmdState::Step::End) {
            log.LogInfo("Reached end of PPM compressed data.");
            m_decodeState = 0;
        } else if (step == PpmdState::Step::Corrupt) {
            log.LogError(kCorrupt);
            m_decodeState = 0;
            ok = false;
        }
        break;
    }
    // Has to precede appendPending, which empties m_pending. The append stands before ok in the
    // result so that it also runs after an error.
    m_decoded += m_pending.size();
    return appendPending(out, log) && ok;
}

bool PpmdDriver::BeginDecompress(const DataBuffer& in, DataBuffer& out, _lvIoParams& /*p*/, LogBase& log) {
    CritSecExitor lock(this);
    if (in.getSize() == 0) {
        log.LogError("Passed 0 bytes to BeginDecompress.");
        return false;
    }
    if (!startRun(log)) return false;
    m_decodeState = 1;
    // Counts output over the whole run, so that splitting the input into many chunks does not get
    // round the limit.
    m_decoded = 0;
    return decodeChunk(in.getData2(), in.getSize(), out, log);
}

bool PpmdDriver::MoreDecompress(const DataBuffer& in, DataBuffer& out, _lvIoParams& /*p*/, LogBase& log) {
    CritSecExitor lock(this);
    if (in.getSize() == 0) return true;
    if (m_decodeState != 1) {
        log.LogError("PPM decode stream not yet begun, or already finished.");
        return false;
    }
    return decodeChunk(in.getData2(), in.getSize(), out, log);
}

bool PpmdDriver::EndDecompress(DataBuffer& out, _lvIoParams& /*p*/, LogBase& log) {
    CritSecExitor lock(this);
    if (m_decodeState != 1) {
        log.LogInfo("PPM stream has already ended, flushing remainder to output...");
        return true;
    }
    // An empty range tells the decoder that no input follows. It can still deliver symbols from
    // bytes it already took in, and those go to out.
    const bool ok = decodeChunk(nullptr, 0, out, log);
    if (!ok) return false;
    if (m_decodeState == 1) {
        // The end mark needs bytes that never came.
        log.LogError(kCorrupt);
        m_decodeState = 0;
        return false;
    }
    return true;
}
