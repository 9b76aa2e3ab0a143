/*
 * Reads and writes LZMA data behind its 5-byte header, driving the LZMA SDK with this program's
 * own sources and sinks. For decoding, LzmaDecodeSrcOut reads the header, settles the dictionary
 * size, allocates the decoder and hands over to decodeLoop, which moves blocks from source to sink
 * until the known size or the end marker is reached; LzmaDecodeMem is the same over memory. For
 * encoding, _lvLzmaEncode writes the header and then lets the SDK pull input and push output
 * through two callback structs. Failures inside those callbacks reach the caller only as a false
 * result, because the callbacks log to a LogNull.
 */
#include "compress/LzmaFraming.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

extern "C" {
#include <LzmaDec.h>
#include <LzmaEnc.h>
}

#include "compress/CodecSink.h"
#include "core/DataBuffer.h"
#include "core/LogBase.h"
#include "platform/OutputDataBuffer.h"
#include "platform/ProgressMonitor.h"
#include "platform/lvDataSource.h"
#include "platform/lvIoParams.h"
#include "platform/lvMemoryDataSource.h"
#include "platform/lvOutput.h"

namespace {

constexpr unsigned kBlock = 65536;
constexpr unsigned kReadTimeoutMs = 30000;
constexpr uint32_t kMinDictionary = 4096;
// The dictionary comes from the data; past this it is refused rather than
// allocated (the encoder here uses 16 MiB; common tools at most 64 MiB).
constexpr uint64_t kMaxDictionary = uint64_t(256) << 20;
// All ones is both the header's mark for a missing size and what a size argument of -1 becomes
// when cast to uint64_t, so one test covers both.
constexpr uint64_t kSizeNotGiven = ~uint64_t(0);

void* sdkAlloc(void*, size_t size) { return size ? malloc(size) : nullptr; }
void sdkFree(void*, void* address) { free(address); }
ISzAlloc g_alloc = {sdkAlloc, sdkFree};

bool aborted(_lvIoParams& p, LogBase& log) { return p.m_progressMonitor && p.m_progressMonitor->abortCheck(log); }

// Fills exactly n bytes or fails. Sources may return fewer bytes than asked for, so it keeps
// reading; empty reads are counted over the whole call, and more than kMaxEmptyReads of them end
// it.
bool readFully(_lvDataSource& src, unsigned char* into, unsigned n, _lvIoParams& p, LogBase& log) {
    unsigned empty = 0;
    while (n) {
        unsigned got = 0;
        bool eos = false;
        if (!src.readSource(reinterpret_cast<char*>(into), n, got, eos, p, kReadTimeoutMs, log)) return false;
        into += got;
        n -= got;
        // Tested before the end of stream, because the last bytes and the end flag can arrive in
        // the same read.
        if (!n) break;
        if (eos || src.endOfStream() || (got == 0 && ++empty > _lvDataSource::kMaxEmptyReads)) return false;
    }
    return true;
}

// LzmaDec_Construct nulls the SDK's pointers, so the destructor can run even when LzmaDec_Allocate
// failed or was never reached.
struct Decoder {
    CLzmaDec state;
    Decoder() { LzmaDec_Construct(&state); }
    ~Decoder() { LzmaDec_Free(&state, &g_alloc); }
};

// Each round refills the input block if it is used up, decodes at most one output block and writes
// it. size is the exact output length, or kSizeNotGiven, in which case only the end marker
// finishes the data.
LzmaResult decodeLoop(CLzmaDec& dec, _lvOutput& out, _lvDataSource& src, uint64_t size, _lvIoParams& p, LogBase& log) {
    const bool known = size != kSizeNotGiven;
    uint64_t remaining = size;
    std::unique_ptr<unsigned char[]> inBuf(new (std::nothrow) unsigned char[kBlock]);
    std::unique_ptr<unsigned char[]> outBuf(new (std::nothrow) unsigned char[kBlock]);
    if (!inBuf || !outBuf) return kLzmaDataError;
    unsigned inPos = 0;
    unsigned inLen = 0;
    bool srcEnd = false;
    unsigned emptyReads = 0;
    for (;;) {
        // Input left over from the last round is decoded before more is read. Once the source has
        // ended, the decoder is still called with no input, since it may have output left to
        // deliver.
        if (inPos == inLen && !srcEnd) {
            unsigned got = 0;
            bool eos = false;
            const bool ok =
                src.readSource(reinterpret_cast<char*>(inBuf.get()), kBlock, got, eos, p, kReadTimeoutMs, log);
            // Asked before looking at ok, so that a read that failed because of an abort is
            // reported as the abort.
            if (aborted(p, log)) return kLzmaAborted;
            if (!ok) return kLzmaReadError;
            inPos = 0;
            inLen = got;
            srcEnd = eos || src.endOfStream();
            if (!got && !srcEnd && ++emptyReads > _lvDataSource::kMaxEmptyReads) return kLzmaReadError;
            if (got) emptyReads = 0;
        }
        SizeT outLen = kBlock;
        ELzmaFinishMode mode = LZMA_FINISH_ANY;
        // The last piece must not run past the known size. With 70000 bytes expected and 65536
        // written, remaining is 4464: outLen becomes 4464, and LZMA_FINISH_END tells the decoder
        // that the data has to end there.
        if (known && remaining < kBlock) {
            outLen = static_cast<SizeT>(remaining);
            mode = LZMA_FINISH_END;
        }
        SizeT inAvail = inLen - inPos;
        ELzmaStatus status = LZMA_STATUS_NOT_SPECIFIED;
        // On entry outLen and inAvail hold the room and the bytes available; on return, what was
        // produced and consumed. The lines below rely on the returned values.
        const SRes res = LzmaDec_DecodeToBuf(&dec, outBuf.get(), &outLen, inBuf.get() + inPos, &inAvail, mode, &status);
        inPos += static_cast<unsigned>(inAvail);
        if (known) remaining -= outLen;
        // Written before res is examined, so bytes decoded ahead of a data error still reach the
        // output.
        if (outLen && !out.writeUBytes(outBuf.get(), static_cast<unsigned>(outLen), p, log)) {
            return aborted(p, log) ? kLzmaAborted : kLzmaWriteError;
        }
        if (aborted(p, log)) return kLzmaAborted;
        if (res != SZ_OK) return kLzmaDataError;
        if (known && remaining == 0) return kLzmaOk;
        if (!known && status == LZMA_STATUS_FINISHED_WITH_MARK) return kLzmaOk;
        if (inAvail == 0 && outLen == 0) {
            // Nothing moves: the input is used up before the data's end.
            if (srcEnd || inPos < inLen) return kLzmaDataError;
        }
    }
}

}  // namespace

// When hasSizeField is set, the size read from the stream replaces the size argument. The order of
// reads is fixed: 5 property bytes, then the 8 size bytes if there are any, then the coded data.
bool LzmaDecodeSrcOut(_lvOutput& out, _lvDataSource& src, bool hasSizeField, int64_t size, _lvIoParams& ioParams,
                      LogBase& log, uint64_t limit) {
    LogContextExitor ctx(log, "lzmaDecode", log.m_verboseLogging);
    unsigned char props[LZMA_PROPS_SIZE];
    if (!readFully(src, props, LZMA_PROPS_SIZE, ioParams, log)) {
        log.LogError("Failed to read LZMA properties bytes.");
        return false;
    }
    uint64_t expected = static_cast<uint64_t>(size);
    if (hasSizeField) {
        unsigned char sz[8];
        if (!readFully(src, sz, 8, ioParams, log)) {
            log.LogError("Failed to read LZMA uncompressed size bytes.");
            return false;
        }
        expected = 0;
        // Little-endian, so the highest byte is taken first: E8 03 followed by six zeros gives
        // 0x03E8, which is 1000.
        for (int i = 7; i >= 0; --i) expected = expected << 8 | sz[i];
    }
    // With the largest values pb 4, lp 4 and lc 8 the byte is (4 * 5 + 4) * 9 + 8 = 224, so 225
    // and above name no valid combination.
    if (props[0] >= 9 * 5 * 5) {
        log.LogError("Failed to allocate for LZMA decoding.");
        return false;
    }
    // No reference reaches further back than the data's own length, so a
    // known size bounds the dictionary that has to be allocated.
    uint64_t dictionary =
        uint64_t(props[1]) | uint64_t(props[2]) << 8 | uint64_t(props[3]) << 16 | uint64_t(props[4]) << 24;
    if (expected != kSizeNotGiven && dictionary > expected) dictionary = expected;
    if (dictionary < kMinDictionary) dictionary = kMinDictionary;
    if (dictionary > kMaxDictionary) {
        log.LogError("The LZMA dictionary size is too large.");
        log.LogDataInt64("dictionarySize", static_cast<int64_t>(dictionary));
        return false;
    }
    // LzmaDec_Allocate takes the dictionary size from these bytes, so the adjusted value has to be
    // put back. A header naming 16 MiB for 1000 bytes of data is cut to 1000, raised to 4096 and
    // stored as 00 10 00 00.
    props[1] = static_cast<unsigned char>(dictionary);
    props[2] = static_cast<unsigned char>(dictionary >> 8);
    props[3] = static_cast<unsigned char>(dictionary >> 16);
    props[4] = static_cast<unsigned char>(dictionary >> 24);

    Decoder dec;
    if (LzmaDec_Allocate(&dec.state, props, LZMA_PROPS_SIZE, &g_alloc) != SZ_OK) {
        log.LogError("Failed to allocate for LZMA decoding.");
        return false;
    }
    LzmaDec_Init(&dec.state);
    CodecSink sink(out, limit);
    const LzmaResult rc = decodeLoop(dec.state, sink, src, expected, ioParams, log);
    if (rc == kLzmaOk) return true;
    if (rc == kLzmaAborted) {
        log.LogError("Aborted by application callback.");
    } else {
        log.LogDataLong("LzmaError", rc);
    }
    return false;
}

bool LzmaDecodeMem(const unsigned char* data, uint32_t len, bool hasSizeField, int64_t size, DataBuffer& out,
                   _lvIoParams& ioParams, LogBase& log) {
    out.clear();
    _lvMemoryDataSource src;
    // A null data counts as empty input whatever len says, and the decode then fails on the
    // missing property bytes.
    src.initializeMemSource(reinterpret_cast<const char*>(data), data ? len : 0);
    OutputDataBuffer sink(&out);
    return LzmaDecodeSrcOut(sink, src, hasSizeField, size, ioParams, log, CodecSink::defaultMemoryLimit());
}

namespace {

// The SDK calls these with a pointer to their first member.
struct SourceReader {
    ISeqInStream vt;
    _lvDataSource* src;
    _lvIoParams* p;
    LogNull quiet;
};

// The SDK passes the buffer's capacity in *size and expects the number of bytes read back. Zero
// with SZ_OK means the end of the input, so a read that is merely empty is retried rather than
// returned; otherwise the encoder would finish early.
SRes readFromSource(void* obj, void* buf, size_t* size) {
    SourceReader* r = static_cast<SourceReader*>(obj);
    const unsigned want = *size > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<unsigned>(*size);
    *size = 0;
    if (!want || r->src->endOfStream()) return SZ_OK;
    for (unsigned empty = 0; empty <= _lvDataSource::kMaxEmptyReads; ++empty) {
        unsigned got = 0;
        bool eos = false;
        if (!r->src->readSource(static_cast<char*>(buf), want, got, eos, *r->p, kReadTimeoutMs, r->quiet))
            return SZ_ERROR_READ;
        if (got || eos || r->src->endOfStream()) {
            *size = got;
            return SZ_OK;
        }
    }
    return SZ_ERROR_READ;
}

// Collects the encoder's output into blocks of kBlock bytes. failed is never reset by drain, so
// after one failed write each later drain reports failure without writing again.
struct BlockWriter {
    ISeqOutStream vt;
    _lvOutput* out;
    _lvIoParams* p;
    LogNull quiet;
    unsigned char* block;
    unsigned used;
    bool failed;

    bool drain() {
        if (used && !failed && !out->writeUBytes(block, used, *p, quiet)) failed = true;
        used = 0;
        return !failed;
    }
};

// Returning anything but size tells the SDK that the write failed. With 65000 bytes in the block
// and 1000 arriving, 536 fill it, it is drained, and the other 464 start the next one.
size_t writeToOutput(void* obj, const void* buf, size_t size) {
    BlockWriter* w = static_cast<BlockWriter*>(obj);
    const unsigned char* b = static_cast<const unsigned char*>(buf);
    size_t left = size;
    while (left) {
        const size_t piece = left < kBlock - w->used ? left : kBlock - w->used;
        memcpy(w->block + w->used, b, piece);
        w->used += static_cast<unsigned>(piece);
        b += piece;
        left -= piece;
        // A full block is drained at once, so there is room for at least one byte at the top of
        // the loop and piece is never zero.
        if (w->used == kBlock && !w->drain()) return 0;
    }
    return size;
}

struct Encoder {
    CLzmaEncHandle handle;
    Encoder() : handle(LzmaEnc_Create(&g_alloc)) {}
    ~Encoder() {
        if (handle) LzmaEnc_Destroy(handle, &g_alloc, &g_alloc);
    }
};

}  // namespace

bool _lvLzmaEncode(_lvDataSource& src, _lvOutput& out, int64_t size, LogBase& log) {
    Encoder enc;
    if (!enc.handle) return false;
    CLzmaEncProps props;
    LzmaEncProps_Init(&props);
    // A dictionary and match finder as large as the data, not 16 MiB whose
    // hash table alone is 32 MiB to clear for a few bytes; the header names
    // the smaller dictionary. A size that turns out short only costs
    // matches further back than it.
    if (size >= 0 && static_cast<uint64_t>(size) < 0xFFFFFFFFu) props.reduceSize = static_cast<UInt32>(size);
    // Has to come before LzmaEnc_WriteProperties, which writes the dictionary size settled here.
    if (LzmaEnc_SetProps(enc.handle, &props) != SZ_OK) return false;
    unsigned char header[LZMA_PROPS_SIZE];
    SizeT headerSize = LZMA_PROPS_SIZE;
    if (LzmaEnc_WriteProperties(enc.handle, header, &headerSize) != SZ_OK) return false;
    _lvIoParams p;
    if (!out.writeUBytes(header, static_cast<unsigned>(headerSize), p, log)) return false;

    std::unique_ptr<unsigned char[]> block(new (std::nothrow) unsigned char[kBlock]);
    if (!block) return false;
    SourceReader reader;
    reader.vt.Read = readFromSource;
    reader.src = &src;
    reader.p = &p;
    BlockWriter writer;
    writer.vt.Write = writeToOutput;
    writer.out = &out;
    writer.p = &p;
    writer.block = block.get();
    writer.used = 0;
    writer.failed = false;
    const SRes res = LzmaEnc_Encode(enc.handle, &writer.vt, &reader.vt, nullptr, &g_alloc, &g_alloc);
    // The last, partly filled block is still in the writer when the encoder returns, so success
    // also depends on this final drain. After an encoder error that remainder is dropped.
    return res == SZ_OK && writer.drain();
}
