/*
 * Compresses and decompresses bzip2 data with libbz2, for memory buffers, sources and sinks,
 * files, and streams fed piece by piece. Bz2Encoder and Bz2Decoder each wrap one bz_stream and
 * pass on their output in pieces of at most kChunk bytes, while pumpSource reads a source in
 * chunks and hands them over. Whole-stream calls create a coder of their own; the chunked calls
 * keep one in m_encoder or m_decoder. Begin comes first, then More as often as needed, then End. A
 * failure while coding in More frees the coder, so a new Begin is required.
 */
#include "compress/LumvekBzip2.h"

#include <bzlib.h>

#include <cstring>
#include <memory>
#include <new>

#include "compress/CodecSink.h"
#include "core/DataBuffer.h"
#include "core/LogBase.h"
#include "platform/OutputDataBuffer.h"
#include "platform/OutputFile.h"
#include "platform/ProgressMonitor.h"
#include "platform/lvDataSource.h"
#include "platform/lvFileDataSource.h"
#include "platform/lvIoParams.h"
#include "platform/lvMemoryDataSource.h"
#include "platform/lvOutput.h"

namespace {

// libbz2 counts this in units of 100,000 bytes, so 3 means blocks of up to 300,000 bytes. Decoders
// read the size from the stream itself, so changing it leaves existing data readable.
constexpr int kBlockSize = 3;
constexpr int kWorkFactor = 30;
constexpr unsigned kReadTimeoutMs = 30000;

// A null monitor counts as not aborted, so callers need no check of their own.
bool aborted(ProgressMonitor* monitor, LogBase& log) {
    if (!monitor || !monitor->abortCheck(log)) return false;
    log.LogError("Aborted by application callback.");
    return true;
}

// Works byte by byte, so host byte order and alignment do not matter. Each byte is widened first,
// because shifting a promoted int left by 24 would overflow for bytes from 0x80 up. The bytes 10
// 27 00 00 give 0x2710, which is 10000.
uint32_t readLe32(const unsigned char* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// The inverse of readLe32: the lowest byte goes first, so 0xB394A7E1 is stored as E1 A7 94 B3.
void appendLe32(DataBuffer& out, uint32_t v) {
    const unsigned char b[4] = {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8),
                                static_cast<unsigned char>(v >> 16), static_cast<unsigned char>(v >> 24)};
    out.append(b, 4);
}

}  // namespace

// One libbz2 compression stream and its output area.
class Bz2Encoder {
public:
    // Zeroing leaves the allocator pointers null, which makes libbz2 use malloc and free. m_live
    // stays false until start succeeds, so the destructor never ends a stream that was not set up.
    Bz2Encoder() : m_live(false) { memset(&m_s, 0, sizeof m_s); }
    ~Bz2Encoder() {
        if (m_live) BZ2_bzCompressEnd(&m_s);
    }
    // libbz2's internal state belongs to m_s and points back at that very struct, so a copied
    // object could not work.
    Bz2Encoder(const Bz2Encoder&) = delete;
    Bz2Encoder& operator=(const Bz2Encoder&) = delete;

    bool start(LogBase& log) {
        const int rc = BZ2_bzCompressInit(&m_s, kBlockSize, 0, kWorkFactor);
        if (rc != BZ_OK) {
            log.LogError("Bzip2 initialization failed");
            log.LogDataLong("errorCode", rc);
            return false;
        }
        m_live = true;
        return true;
    }

    // Returns once libbz2 has taken all n bytes, which does not mean their compressed form is
    // written: libbz2 collects a block first, and the output appears in later calls or in finish.
    // With n of 0 the loop is skipped, which matters because BZ_RUN without any progress is
    // reported as a parameter error.
    bool run(const unsigned char* data, unsigned n, _lvOutput& out, _lvIoParams& p, LogBase& log) {
        m_s.next_in = reinterpret_cast<char*>(const_cast<unsigned char*>(data));
        m_s.avail_in = n;
        while (m_s.avail_in) {
            int rc = 0;
            if (!step(BZ_RUN, rc, out, p, log)) return false;
            if (rc != BZ_RUN_OK) return fail(rc, n, log);
        }
        return true;
    }

    // Flushes what libbz2 still holds and ends the stream. The rest may not fit into m_out at
    // once, so BZ_FINISH is repeated until BZ_STREAM_END: 50000 pending bytes leave in rounds of
    // 20000, 20000 and 10000.
    bool finish(_lvOutput& out, _lvIoParams& p, LogBase& log) {
        m_s.next_in = nullptr;
        m_s.avail_in = 0;
        for (;;) {
            int rc = 0;
            if (!step(BZ_FINISH, rc, out, p, log)) return false;
            if (rc == BZ_STREAM_END) return true;
            if (rc != BZ_FINISH_OK && rc != BZ_RUN_OK) return fail(rc, 0, log);
        }
    }

private:
    // Makes one libbz2 call with all of m_out free and writes what it produced. The caller looks
    // at rc only afterwards, because the call that returns BZ_STREAM_END can carry the last output
    // too. False means the output refused the bytes; libbz2's own result is in rc.
    bool step(int action, int& rc, _lvOutput& out, _lvIoParams& p, LogBase& log) {
        m_s.next_out = reinterpret_cast<char*>(m_out);
        m_s.avail_out = LumvekBzip2::kChunk;
        rc = BZ2_bzCompress(&m_s, action);
        const unsigned produced = LumvekBzip2::kChunk - m_s.avail_out;
        if (produced && !out.writeUBytes(m_out, produced, p, log)) {
            log.LogError("Failed to send Bzip2 compressed bytes to output");
            log.LogDataUint32("numBytes", produced);
            return false;
        }
        return true;
    }

    // Always returns false, so callers can log and leave in one statement. finish passes 0 because
    // it supplies no input.
    bool fail(int rc, unsigned inSize, LogBase& log) {
        log.LogDataLong("BzipErrorCode", rc);
        log.LogError("Failed to Bzip2 compress data");
        log.LogDataUint32("inSize", inSize);
        return false;
    }

    bz_stream m_s;
    bool m_live;
    unsigned char m_out[LumvekBzip2::kChunk];
};

// A libbz2 decompression that runs over concatenated streams: after an
// end-of-stream mark, further bytes start the next stream (bytes that are
// not a bzip2 stream there are ignored, as trailing padding).
class Bz2Decoder {
public:
    explicit Bz2Decoder(bool multiStream)
        : m_live(false), m_multiStream(multiStream), m_ignoreRest(false), m_streams(0), m_inStream(0) {
        memset(&m_s, 0, sizeof m_s);
    }
    ~Bz2Decoder() { endStream(); }
    Bz2Decoder(const Bz2Decoder&) = delete;
    Bz2Decoder& operator=(const Bz2Decoder&) = delete;

    // Decodes n bytes, which may start and stop anywhere in a stream, since m_s keeps the state
    // between calls. True means the input was used up or is being ignored, not that a stream has
    // finished; complete and sawStreamEnd answer that.
    bool feed(const unsigned char* data, unsigned n, _lvOutput& out, _lvIoParams& p, LogBase& log) {
        while (!m_ignoreRest) {
            if (!m_live) {
                // A stream is opened only when bytes for it are at hand, so input that ends
                // exactly at a boundary leaves none live and complete returns true.
                if (!n) return true;
                if (m_streams && !m_multiStream) {
                    m_ignoreRest = true;
                    return true;
                }
                const int rc = BZ2_bzDecompressInit(&m_s, 0, 0);
                if (rc != BZ_OK) {
                    log.LogError("Bzip2 initialization failed");
                    log.LogDataLong("errorCode", rc);
                    return false;
                }
                m_live = true;
                m_inStream = 0;
            }
            m_s.next_in = reinterpret_cast<char*>(const_cast<unsigned char*>(data));
            m_s.avail_in = n;
            m_s.next_out = reinterpret_cast<char*>(m_out);
            m_s.avail_out = LumvekBzip2::kChunk;
            const int rc = BZ2_bzDecompress(&m_s);
            // libbz2 lowers avail_in and avail_out by what it used. With n at 500 and avail_in
            // left at 120, consumed is 380, and the next pass starts at the unread 120 bytes,
            // possibly in a new stream.
            const unsigned consumed = n - m_s.avail_in;
            const unsigned produced = LumvekBzip2::kChunk - m_s.avail_out;
            data += consumed;
            n -= consumed;
            m_inStream += consumed;
            // Must come before the general error check, which would reject padded input. A wrong
            // signature on the very first stream still falls through to that check.
            if (rc == BZ_DATA_ERROR_MAGIC && m_streams) {
                log.LogInfo("Ignoring the bytes after the last bzip2 stream.");
                endStream();
                m_ignoreRest = true;
                return true;
            }
            if (rc != BZ_OK && rc != BZ_STREAM_END) {
                log.LogDataLong("BzipErrorCode", rc);
                log.LogError("Failed to Bzip2 decompress data");
                return false;
            }
            if (produced && !out.writeUBytes(m_out, produced, p, log)) {
                log.LogError("Failed to send Bzip2 decompressed bytes to output");
                log.LogDataUint32("numBytes", produced);
                return false;
            }
            // The last output was written above, so closing the stream here loses nothing. The
            // next pass returns if n is 0 and otherwise lets m_multiStream decide about the rest.
            if (rc == BZ_STREAM_END) {
                endStream();
                ++m_streams;
                continue;
            }
            // Output space left over means libbz2 has taken all it can.
            if (!n && m_s.avail_out) return true;
            // If libbz2 neither took nor gave a byte while input remains, another pass would do
            // the same forever.
            if (!consumed && !produced) {
                log.LogError("Failed to Bzip2 decompress data");
                return false;
            }
        }
        return true;
    }

    // True when the input so far ends at a stream boundary (or was empty).
    bool complete() const { return !m_live || (m_streams && m_inStream == 0); }
    // Stricter than complete, which also accepts input that was empty.
    bool sawStreamEnd() const { return m_streams != 0; }

private:
    // Clearing m_live makes repeated calls harmless and lets feed initialize m_s again for the
    // next stream.
    void endStream() {
        if (m_live) BZ2_bzDecompressEnd(&m_s);
        m_live = false;
    }

    bz_stream m_s;
    bool m_live;
    bool m_multiStream;
    // Stays set once set, so later calls to feed drop their input and succeed.
    bool m_ignoreRest;
    unsigned m_streams;
    // Compressed bytes taken by the current stream, reset whenever one is opened.
    uint64_t m_inStream;
    unsigned char m_out[LumvekBzip2::kChunk];
};

namespace {

bool truncated(LogBase& log) {
    log.LogError("The bzip2 data ends before its end-of-stream mark.");
    return false;
}

// Reads the source to its end in chunks, handing each to use.
template <class Use>
bool pumpSource(_lvDataSource& src, unsigned char* buf, _lvIoParams& p, LogBase& log, Use use) {
    // Counts empty reads in a row. A source may return nothing now and then, but more than
    // kMaxEmptyReads without an end mark is a failure, so a stalled source cannot hold the loop
    // forever.
    unsigned emptyReads = 0;
    while (!src.endOfStream()) {
        unsigned got = 0;
        bool eos = false;
        if (!src.readSource(reinterpret_cast<char*>(buf), LumvekBzip2::kChunk, got, eos, p, kReadTimeoutMs, log)) {
            log.LogError("Failed to read next chunk from data source");
            return false;
        }
        // Checked between reading and use, so an abort drops the chunk just read and its bytes
        // never reach the coder.
        if (aborted(p.m_progressMonitor, log)) return false;
        // A read may deliver bytes and set eos together, so the bytes are used before eos ends the
        // loop.
        if (got) {
            emptyReads = 0;
            if (!use(buf, got)) return false;
        } else if (!eos && ++emptyReads > _lvDataSource::kMaxEmptyReads) {
            log.LogError("Failed to read next chunk from data source");
            return false;
        }
        if (eos) break;
    }
    return true;
}

bool decodeSource(Bz2Decoder& dec, _lvDataSource& src, _lvOutput& out, _lvIoParams& p, LogBase& log) {
    std::unique_ptr<unsigned char[]> buf(new (std::nothrow) unsigned char[LumvekBzip2::kChunk]);
    if (!buf) return false;
    return pumpSource(src, buf.get(), p, log,
                      [&](const unsigned char* d, unsigned n) { return dec.feed(d, n, out, p, log); });
}

// Leaves the bzip2 stream open, so that several sources can follow one another in it. The caller
// must still call finish.
bool encodeSource(Bz2Encoder& enc, _lvDataSource& src, _lvOutput& out, _lvIoParams& p, LogBase& log) {
    std::unique_ptr<unsigned char[]> buf(new (std::nothrow) unsigned char[LumvekBzip2::kChunk]);
    if (!buf) return false;
    return pumpSource(src, buf.get(), p, log,
                      [&](const unsigned char* d, unsigned n) { return enc.run(d, n, out, p, log); });
}

}  // namespace

LumvekBzip2::LumvekBzip2()
    : m_encoder(nullptr), m_decoder(nullptr), m_outputLimit(0), m_limitSet(false), m_streamLimit(0),
      m_streamDecoded(0) {}

LumvekBzip2::~LumvekBzip2() { deallocStream(); }

// Both coders are owned here, and deleting one releases its libbz2 state. The null pointers then
// tell More and End that no stream is open.
void LumvekBzip2::deallocStream() {
    delete m_encoder;
    m_encoder = nullptr;
    delete m_decoder;
    m_decoder = nullptr;
}

// An explicit limit wins for both kinds of output, even when it is 0. m_limitSet is needed because
// m_outputLimit alone could not tell "not set" from "no limit".
uint64_t LumvekBzip2::limitFor(bool memoryOutput) const {
    if (m_limitSet) return m_outputLimit;
    return memoryOutput ? CodecSink::defaultMemoryLimit() : 0;
}

// ---- Header-prefixed form ----

bool LumvekBzip2::bzipWithHeader(const DataBuffer& in, DataBuffer& out) {
    const uint64_t n = in.getSize();
    // Empty input is stored as the 8 header bytes alone, which unBzipWithHeader turns back into
    // empty output.
    if (n == 0) {
        out.clear();
        appendLe32(out, kHeaderMagic);
        appendLe32(out, 0);
        return true;
    }
    // Worst-case room: libbz2 asks for the input size plus 1% plus 600 bytes, and the header takes
    // 8. For n of 9900 this gives 9900 + 100 + 800 = 10800, above the 10607 needed. The sum is
    // done in 64 bits so that it cannot wrap before the range check.
    const uint64_t room = n + n / 99 + 800;
    if (room > 0xFFFFFFFFu) return false;
    DataBuffer work;
    if (!work.ensureBuffer(static_cast<uint32_t>(room))) return false;
    appendLe32(work, kHeaderMagic);
    appendLe32(work, static_cast<uint32_t>(n));
    unsigned int destLen = static_cast<unsigned int>(room - 8);
    // destLen goes in as the space behind the header and comes back as the compressed size.
    const int rc = BZ2_bzBuffToBuffCompress(reinterpret_cast<char*>(work.getData2() + 8), &destLen,
                                            reinterpret_cast<char*>(const_cast<unsigned char*>(in.getData2())),
                                            static_cast<unsigned int>(n), kBlockSize, 0, kWorkFactor);
    if (rc != BZ_OK) {
        out.clear();
        return false;
    }
    // libbz2 wrote straight into the reserved memory, so the buffer's size is set by hand: 500
    // compressed bytes make it 508.
    work.setDataSize_CAUTION(8 + destLen);
    out.swapData(work);
    return true;
}

// Reports through its result only: the log is not written.
bool LumvekBzip2::unBzipWithHeader(const DataBuffer& in, DataBuffer& out, LogBase* /*log*/) {
    LogNull quiet;
    // Input too short for a header succeeds with empty output, whereas a wrong magic fails and
    // leaves out as it was.
    if (in.getSize() < 8) {
        out.clear();
        return true;
    }
    if (readLe32(in.getData2()) != kHeaderMagic) return false;
    const uint64_t declared = readLe32(in.getData2() + 4);
    if (declared == 0 || in.getSize() == 8) {
        out.clear();
        return true;
    }
    // The declared size comes from the data: it bounds the output but is
    // not trusted for one large allocation.
    uint64_t limit = declared + 20;
    // An oversized claim in the header fails here, before any memory is reserved or data decoded.
    const uint64_t memoryLimit = limitFor(true);
    if (memoryLimit && limit > memoryLimit) return false;
    DataBuffer decoded;
    // Reserves at most 64 MiB up front. A declared size of 100 MiB reserves 64 MiB, while the
    // sink's limit stays at 100 MiB plus 20 bytes.
    const uint64_t reserve = limit < (uint64_t(64) << 20) ? limit : (uint64_t(64) << 20);
    if (!decoded.ensureBuffer(static_cast<uint32_t>(reserve))) return false;
    OutputDataBuffer target(&decoded);
    CodecSink sink(target, limit);
    _lvIoParams p;
    Bz2Decoder dec(false);
    // sawStreamEnd is needed because feed also succeeds when the input stops in mid-stream. Bytes
    // after the first stream are ignored, as this decoder was built for a single one.
    const bool ok = dec.feed(in.getData2() + 8, in.getSize() - 8, sink, p, quiet) && dec.sawStreamEnd();
    out.clear();
    if (ok) out.swapData(decoded);
    return ok;
}

// ---- Headerless buffers ----

bool LumvekBzip2::bzipNoHeader(const DataBuffer& in, DataBuffer& out, LogBase& log, ProgressMonitor* monitor) {
    // Uses an encoder of its own through CompressStream, so a chunked stream open in this object
    // is not disturbed.
    _lvMemoryDataSource src;
    src.initializeMemSource(reinterpret_cast<const char*>(in.getData2()), in.getSize());
    OutputDataBuffer sink(&out);
    return CompressStream(src, sink, log, monitor);
}

bool LumvekBzip2::unBzipNoHeader(const DataBuffer& in, DataBuffer& out, LogBase& log, ProgressMonitor* monitor) {
    if (in.getSize() == 0) return true;
    _lvMemoryDataSource src;
    src.initializeMemSource(reinterpret_cast<const char*>(in.getData2()), in.getSize());
    OutputDataBuffer target(&out);
    // The memory default has to be applied here, because DecompressStream asks for
    // limitFor(false), which is 0 unless a limit was set.
    CodecSink sink(target, limitFor(true));
    return DecompressStream(src, sink, log, monitor);
}

// ---- Chunked buffers ----

bool LumvekBzip2::BeginCompress(const unsigned char* data, unsigned len, DataBuffer& out, LogBase& log,
                                ProgressMonitor* monitor) {
    _lvMemoryDataSource src;
    // Null data counts as length 0, so a stream can be opened before there is any input.
    src.initializeMemSource(reinterpret_cast<const char*>(data), data ? len : 0);
    OutputDataBuffer sink(&out);
    return BeginCompressStream(src, sink, log, monitor);
}

bool LumvekBzip2::BeginCompress(const DataBuffer& in, DataBuffer& out, LogBase& log, ProgressMonitor* monitor) {
    return BeginCompress(in.getData2(), in.getSize(), out, log, monitor);
}

bool LumvekBzip2::MoreCompress(const unsigned char* data, unsigned len, DataBuffer& out, LogBase& log,
                               ProgressMonitor* monitor) {
    _lvMemoryDataSource src;
    src.initializeMemSource(reinterpret_cast<const char*>(data), data ? len : 0);
    OutputDataBuffer sink(&out);
    return MoreCompressStream(src, sink, log, monitor);
}

bool LumvekBzip2::MoreCompress(const DataBuffer& in, DataBuffer& out, LogBase& log, ProgressMonitor* monitor) {
    return MoreCompress(in.getData2(), in.getSize(), out, log, monitor);
}

bool LumvekBzip2::EndCompress(DataBuffer& out, LogBase& log, ProgressMonitor* monitor) {
    OutputDataBuffer sink(&out);
    return EndCompressStream(sink, log, monitor);
}

bool LumvekBzip2::BeginDecompress(const DataBuffer& in, DataBuffer& out, LogBase& log, ProgressMonitor* monitor) {
    _lvMemoryDataSource src;
    src.initializeMemSource(reinterpret_cast<const char*>(in.getData2()), in.getSize());
    OutputDataBuffer sink(&out);
    // Calls startDecoding itself instead of going through BeginDecompressStream, so that the
    // stream gets the limit for memory output.
    if (!startDecoding(limitFor(true))) return false;
    return MoreDecompressStream(src, sink, log, monitor);
}

bool LumvekBzip2::MoreDecompress(const DataBuffer& in, DataBuffer& out, LogBase& log, ProgressMonitor* monitor) {
    _lvMemoryDataSource src;
    src.initializeMemSource(reinterpret_cast<const char*>(in.getData2()), in.getSize());
    OutputDataBuffer sink(&out);
    return MoreDecompressStream(src, sink, log, monitor);
}

bool LumvekBzip2::EndDecompress(DataBuffer& out, LogBase& log, ProgressMonitor* monitor) {
    OutputDataBuffer sink(&out);
    return EndDecompressStream(sink, log, monitor);
}

// ---- Whole streams ----

bool LumvekBzip2::CompressStream(_lvDataSource& src, _lvOutput& out, LogBase& log, ProgressMonitor* monitor) {
    // Empty input still becomes a complete (empty) bzip2 stream, which
    // every reader accepts; no bytes at all would not be bzip2 data.
    std::unique_ptr<Bz2Encoder> enc(new (std::nothrow) Bz2Encoder());
    if (!enc || !enc->start(log)) return false;
    _lvIoParams p(monitor);
    // finish runs only when all input was taken; after a failure the output has no end-of-stream
    // mark.
    return encodeSource(*enc, src, out, p, log) && enc->finish(out, p, log);
}

bool LumvekBzip2::DecompressStream(_lvDataSource& src, _lvOutput& out, LogBase& log, ProgressMonitor* monitor) {
    if (src.endOfStream()) return true;
    std::unique_ptr<Bz2Decoder> dec(new (std::nothrow) Bz2Decoder(true));
    if (!dec) return false;
    _lvIoParams p(monitor);
    const uint64_t limit = limitFor(false);
    CodecSink capped(out, limit);
    _lvOutput& sink = limit ? static_cast<_lvOutput&>(capped) : out;
    if (!decodeSource(*dec, src, sink, p, log)) return false;
    // Decoding can succeed chunk by chunk and still stop inside a stream, so the boundary is
    // checked once the source is used up.
    return dec->complete() ? true : truncated(log);
}

// ---- The object's chunked stream ----

bool LumvekBzip2::BeginCompressStream(_lvDataSource& src, _lvOutput& out, LogBase& log, ProgressMonitor* monitor) {
    // Drops a stream still open in either direction, so Begin also serves as a restart.
    deallocStream();
    m_encoder = new (std::nothrow) Bz2Encoder();
    if (!m_encoder || !m_encoder->start(log)) {
        deallocStream();
        return false;
    }
    return MoreCompressStream(src, out, log, monitor);
}

bool LumvekBzip2::MoreCompressStream(_lvDataSource& src, _lvOutput& out, LogBase& log, ProgressMonitor* monitor) {
    if (src.endOfStream()) return true;
    if (!m_encoder) {
        log.LogError("Bzip2 compression stream not initialized.");
        return false;
    }
    _lvIoParams p(monitor);
    if (encodeSource(*m_encoder, src, out, p, log)) return true;
    // The stream cannot continue after an error. With the encoder gone, EndCompressStream fails
    // instead of finishing a broken stream.
    deallocStream();
    return false;
}

bool LumvekBzip2::EndCompressStream(_lvOutput& out, LogBase& log, ProgressMonitor* monitor) {
    if (!m_encoder) {
        log.LogError("Bzip2 compression stream not initialized.");
        return false;
    }
    _lvIoParams p(monitor);
    const bool ok = m_encoder->finish(out, p, log);
    // Freed whether or not finish succeeded, so End cannot be retried.
    deallocStream();
    return ok;
}

bool LumvekBzip2::BeginDecompressStream(_lvDataSource& src, _lvOutput& out, LogBase& log, ProgressMonitor* monitor) {
    if (!startDecoding(limitFor(false))) return false;
    return MoreDecompressStream(src, out, log, monitor);
}

// Takes the limit once per stream: a later setOutputLimit affects only the next Begin.
bool LumvekBzip2::startDecoding(uint64_t limit) {
    deallocStream();
    m_decoder = new (std::nothrow) Bz2Decoder(true);
    m_streamLimit = limit;
    m_streamDecoded = 0;
    return m_decoder != nullptr;
}

bool LumvekBzip2::MoreDecompressStream(_lvDataSource& src, _lvOutput& out, LogBase& log, ProgressMonitor* monitor) {
    if (!m_decoder) {
        log.LogError("Bzip2 decompression stream not begun.");
        return false;
    }
    if (src.endOfStream()) return true;
    _lvIoParams p(monitor);
    // The limit covers the whole stream, across calls.
    CodecSink sink(out, m_streamLimit ? m_streamLimit - m_streamDecoded : 0);
    const bool ok = decodeSource(*m_decoder, src, sink, p, log);
    m_streamDecoded += sink.total();
    if (!ok) deallocStream();
    return ok;
}

bool LumvekBzip2::EndDecompressStream(_lvOutput& /*out*/, LogBase& log, ProgressMonitor* /*monitor*/) {
    if (!m_decoder) {
        log.LogError("Failed to Bzip2 decompress data");
        return false;
    }
    // Read before deallocStream deletes the decoder. Nothing is written here, as More has already
    // delivered the decoded bytes. A stream that was begun but given no bytes counts as complete.
    const bool complete = m_decoder->complete();
    deallocStream();
    return complete ? true : truncated(log);
}

// ---- Files ----

bool LumvekBzip2::CompressFileNoHeader(const char* inPathUtf8, const char* outPathUtf8, LogBase& log,
                                       ProgressMonitor* monitor) {
    _lvFileDataSource src;
    if (!src.openDataSourceFileUtf8(inPathUtf8, log)) return false;
    // Created only after the input has opened, so a missing input file leaves the output path
    // untouched.
    std::unique_ptr<OutputFile> sink(OutputFile::createFileUtf8(outPathUtf8, log));
    if (!sink) return false;
    return CompressStream(src, *sink, log, monitor);
}

bool LumvekBzip2::DecompressFileNoHeader(const char* inPathUtf8, const char* outPathUtf8, LogBase& log,
                                         ProgressMonitor* monitor) {
    _lvFileDataSource src;
    if (!src.openDataSourceFileUtf8(inPathUtf8, log)) return false;
    std::unique_ptr<OutputFile> sink(OutputFile::createFileUtf8(outPathUtf8, log));
    if (!sink) return false;
    return DecompressStream(src, *sink, log, monitor);
}
