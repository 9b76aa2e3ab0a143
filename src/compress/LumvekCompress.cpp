/*
 * Routes each request to the codec chosen by m_method: plain copy, deflate, zlib, gzip, bzip2, LZW
 * or PPMd. Every compress or decompress operation first calls checkCreateCompressor, which makes
 * the codec object on first use and rejects unknown methods, and then switches on the method.
 * Whole buffers and files work with all of them, Begin, More and End exclude LZW, and the forms
 * writing to an _lvOutput take only deflate, zlib and gzip. Chunked state stays in the codec
 * objects, plus m_crc and m_inputCount for gzip, so those calls must run in order on one object.
 */
#include "compress/LumvekCompress.h"

#include "compress/Gzip.h"
#include "compress/LumvekBzip2.h"
#include "compress/LumvekDeflate.h"
#include "compress/LumvekLzw.h"
#include "compress/PpmdDriver.h"
#include "core/DataBuffer.h"
#include "core/XString.h"
#include "platform/FileSys.h"
#include "core/LogBase.h"
#include "platform/lvIoParams.h"
#include "platform/lvMemoryDataSource.h"

LumvekCompress::LumvekCompress() : LumvekCompress(kPpmd) {}

// No codec is created here, so an unknown method number goes unnoticed until the first operation.
LumvekCompress::LumvekCompress(int method) : m_method(method), m_level(6), m_inputCount(0) {}

LumvekCompress::~LumvekCompress() {}

// Keeps the codec once made, because chunked calls need the same object from Begin to End. Callers
// rely on true meaning that the pointer for the current method is not null. Deflate, zlib and gzip
// share m_deflate.
bool LumvekCompress::checkCreateCompressor(LogBase& log) {
    switch (m_method) {
        case kNone: return true;
        case kDeflate:
        case kZlib:
        case kGzip:
            if (!m_deflate) m_deflate.reset(LumvekDeflate::createLumvekDeflate());
            // The factory's result is tested for null, while the plain new expressions below throw
            // on failure instead.
            return m_deflate != nullptr;
        case kBzip2:
            if (!m_bzip2) m_bzip2.reset(new LumvekBzip2());
            return true;
        case kLzw:
            if (!m_lzw) m_lzw.reset(new LumvekLzw());
            return true;
        case kPpmd:
            if (!m_ppmd) m_ppmd.reset(new PpmdDriver());
            return true;
        default: log.LogError("Unknown compression method."); return false;
    }
}

// Reached only for kLzw: the other known methods have cases of their own in the callers, and
// unknown ones have already failed in checkCreateCompressor.
bool LumvekCompress::noStreaming(LogBase& log) {
    log.LogError("LZW begin/more/end not implemented yet.");
    return false;
}

// Reached for plain copy, bzip2, LZW and PPMd, the known methods without a case in the two
// callers.
bool LumvekCompress::noSinkStreaming(LogBase& log) {
    log.LogError("Only deflate, zlib and gzip decompress into a sink piece by piece.");
    return false;
}

// The header must lie wholly in the first chunk; 0 when it does not.
unsigned LumvekCompress::gzipHeaderLength(const DataBuffer& in, _lvIoParams& p, LogBase& log) {
    // Parses through a temporary source, so in stays as it is and the caller skips the returned
    // number of bytes itself.
    _lvMemoryDataSource src;
    src.initializeMemSource(reinterpret_cast<const char*>(in.getData2()), in.getSize());
    return Gzip::consumeGzipHeader(src, 1000, p, log);
}

bool LumvekCompress::Compress(const DataBuffer& in, DataBuffer& out, _lvIoParams& p, LogBase& log) {
    if (!checkCreateCompressor(log)) return false;
    switch (m_method) {
        case kNone: return out.append(in);
        case kDeflate:
        // zlib is deflate data in a small wrapper, so one routine serves both, and the flag is
        // true only for kZlib.
        case kZlib: return LumvekDeflate::deflateDb(m_method == kZlib, in, out, m_level, p.m_progressMonitor, log);
        case kGzip: return Gzip::gzipDb(in, m_level, out, p.m_progressMonitor, log);
        case kBzip2: return m_bzip2->bzipNoHeader(in, out, log, p.m_progressMonitor);
        case kLzw: return m_lzw->CompressDb(in, out, p, log);
        // Only kPpmd can arrive here, since unknown values were rejected above. A new method needs
        // its own case, or it would be sent to m_ppmd, which may not have been created.
        default: return m_ppmd->EncodeDb(in, out, p, log);
    }
}

bool LumvekCompress::Decompress(const DataBuffer& in, DataBuffer& out, _lvIoParams& p, LogBase& log) {
    if (!checkCreateCompressor(log)) return false;
    switch (m_method) {
        case kNone: return out.append(in);
        case kDeflate:
        case kZlib: return LumvekDeflate::inflateDbPM(m_method == kZlib, in, out, false, p.m_progressMonitor, log);
        case kGzip: return Gzip::unGzipData(in, out, p.m_progressMonitor, log);
        case kBzip2: return m_bzip2->unBzipNoHeader(in, out, log, p.m_progressMonitor);
        case kLzw: return m_lzw->UncompressDb(in, out, p, log);
        default: return m_ppmd->DecodeDb(in, out, p, log);
    }
}

bool LumvekCompress::BeginCompress(const DataBuffer& in, DataBuffer& out, _lvIoParams& p, LogBase& log) {
    if (!checkCreateCompressor(log)) return false;
    // Begin sets the count and MoreCompress adds to it, so 100 bytes followed by 50 give 150. It
    // is kept for every method but read only for the gzip trailer.
    m_inputCount = in.getSize();
    switch (m_method) {
        case kNone: return out.append(in);
        case kDeflate: return m_deflate->BeginCompress(in, out, log, p.m_progressMonitor);
        case kGzip:
            m_crc.beginStream();
            // The header has to be in out before any deflate data. The checksum covers the
            // uncompressed input, so it is fed from in and not from out.
            Gzip::writeDefaultGzipHeader(out, log);
            m_crc.moreData(in.getData2(), in.getSize());
            return m_deflate->BeginCompress(in, out, log, p.m_progressMonitor);
        case kZlib:
            if (!m_deflate->zlibStartCompress(out)) return false;
            // With no input yet, starting the stream is enough; the data can follow through
            // MoreCompress.
            return in.getSize() == 0 || m_deflate->zlibMoreCompress(in, false, out, log, p.m_progressMonitor);
        case kBzip2: return m_bzip2->BeginCompress(in, out, log, p.m_progressMonitor);
        case kPpmd: return m_ppmd->BeginCompress(in, out, p, log);
        default: return noStreaming(log);
    }
}

bool LumvekCompress::MoreCompress(const DataBuffer& in, DataBuffer& out, _lvIoParams& p, LogBase& log) {
    if (!checkCreateCompressor(log)) return false;
    m_inputCount += in.getSize();
    switch (m_method) {
        case kNone: return out.append(in);
        case kDeflate: return m_deflate->MoreCompress(in, out, log, p.m_progressMonitor);
        case kGzip:
            // Each input chunk must pass through here once and in order, as the trailer's checksum
            // covers the whole uncompressed stream.
            m_crc.moreData(in.getData2(), in.getSize());
            return m_deflate->MoreCompress(in, out, log, p.m_progressMonitor);
        case kZlib: return m_deflate->zlibMoreCompress(in, false, out, log, p.m_progressMonitor);
        case kBzip2: return m_bzip2->MoreCompress(in, out, log, p.m_progressMonitor);
        case kPpmd: return m_ppmd->MoreCompress(in, out, p, log);
        default: return noStreaming(log);
    }
}

bool LumvekCompress::EndCompress(DataBuffer& out, _lvIoParams& p, LogBase& log) {
    if (!checkCreateCompressor(log)) return false;
    switch (m_method) {
        case kNone: return true;
        case kDeflate: return m_deflate->EndCompress(out, log, p.m_progressMonitor);
        case kGzip:
            // Deflate must put its last bytes into out first, because the trailer sits directly
            // behind them. If that fails, no trailer is written.
            if (!m_deflate->EndCompress(out, log, p.m_progressMonitor)) return false;
            return Gzip::writeGzipTrailer(out, m_crc.endStream(), m_inputCount);
        case kZlib:
            // The same order holds for zlib, whose format places its checksum after the compressed
            // data.
            if (!m_deflate->EndCompress(out, log, p.m_progressMonitor)) return false;
            return m_deflate->endCompressZlib(out, log);
        case kBzip2: return m_bzip2->EndCompress(out, log, p.m_progressMonitor);
        case kPpmd: return m_ppmd->EndCompress(out, p, log);
        default: return noStreaming(log);
    }
}

bool LumvekCompress::BeginDecompress(const DataBuffer& in, DataBuffer& out, _lvIoParams& p, LogBase& log) {
    if (!checkCreateCompressor(log)) return false;
    switch (m_method) {
        case kNone: return out.append(in);
        case kDeflate:
        case kZlib: return m_deflate->BeginDecompress(m_method == kZlib, in, out, log, p.m_progressMonitor);
        case kGzip: {
            // The header is skipped here and the rest decoded as raw deflate, hence the false
            // below. With a 10-byte header in a 500-byte chunk, 490 bytes from offset 10 are
            // passed on.
            const unsigned headerLen = gzipHeaderLength(in, p, log);
            // The decoder has not been started at this point, so the caller must begin again with
            // a chunk that holds the whole header.
            if (headerLen == 0) return false;
            return m_deflate->beginDecompress2(false, in.getData2() + headerLen, in.getSize() - headerLen, out, log,
                                               p.m_progressMonitor);
        }
        case kBzip2: return m_bzip2->BeginDecompress(in, out, log, p.m_progressMonitor);
        case kPpmd: return m_ppmd->BeginDecompress(in, out, p, log);
        default: return noStreaming(log);
    }
}

// Works like BeginDecompress, but decoded bytes go to out as an _lvOutput instead of a DataBuffer.
// kNone has no case here, so even a plain copy is refused.
bool LumvekCompress::BeginDecompressTo(const DataBuffer& in, _lvOutput& out, _lvIoParams& p, LogBase& log) {
    if (!checkCreateCompressor(log)) return false;
    switch (m_method) {
        case kDeflate:
        case kZlib:
            return m_deflate->beginDecompressTo(m_method == kZlib, in.getData2(), in.getSize(), out, log,
                                                p.m_progressMonitor);
        case kGzip: {
            const unsigned headerLen = gzipHeaderLength(in, p, log);
            if (headerLen == 0) return false;
            return m_deflate->beginDecompressTo(false, in.getData2() + headerLen, in.getSize() - headerLen, out, log,
                                                p.m_progressMonitor);
        }
        default: return noSinkStreaming(log);
    }
}

bool LumvekCompress::MoreDecompressTo(const DataBuffer& in, _lvOutput& out, _lvIoParams& p, LogBase& log) {
    if (!checkCreateCompressor(log)) return false;
    switch (m_method) {
        case kDeflate:
        case kZlib:
        // gzip needs no step of its own, since BeginDecompressTo has already skipped the header.
        case kGzip: return m_deflate->moreDecompressTo(in.getData2(), in.getSize(), out, log, p.m_progressMonitor);
        default: return noSinkStreaming(log);
    }
}

bool LumvekCompress::MoreDecompress(const DataBuffer& in, DataBuffer& out, _lvIoParams& p, LogBase& log) {
    if (!checkCreateCompressor(log)) return false;
    switch (m_method) {
        case kNone: return out.append(in);
        case kDeflate:
        case kZlib:
        // Whether the data has a zlib wrapper was settled in BeginDecompress and is not passed
        // again, so that call must have come first with the same method.
        case kGzip: return m_deflate->MoreDecompress(in, out, log, p.m_progressMonitor);
        case kBzip2: return m_bzip2->MoreDecompress(in, out, log, p.m_progressMonitor);
        case kPpmd: return m_ppmd->MoreDecompress(in, out, p, log);
        default: return noStreaming(log);
    }
}

bool LumvekCompress::EndDecompress(DataBuffer& out, _lvIoParams& p, LogBase& log) {
    if (!checkCreateCompressor(log)) return false;
    switch (m_method) {
        // Copying holds nothing back between calls, so there is nothing to flush.
        case kNone: return true;
        case kDeflate:
        case kZlib:
        case kGzip: return m_deflate->EndDecompress(out, log, p.m_progressMonitor);
        case kBzip2: return m_bzip2->EndDecompress(out, log, p.m_progressMonitor);
        case kPpmd: return m_ppmd->EndDecompress(out, p, log);
        default: return noStreaming(log);
    }
}

// Handles the whole file in one call without using m_crc or m_inputCount, which is why LZW is
// available here although it has no chunked form.
bool LumvekCompress::CompressFile(XString& inPath, XString& outPath, _lvIoParams& p, LogBase& log) {
    if (!checkCreateCompressor(log)) return false;
    switch (m_method) {
        case kNone: return FileSys::copyFileX(inPath, outPath, false, log);
        case kDeflate:
        case kZlib:
            return LumvekDeflate::deflateFile(m_method == kZlib, inPath, outPath, m_level, p.m_progressMonitor, log);
        case kGzip: return Gzip::gzipFile(inPath.getUtf8(), outPath.getUtf8(), p.m_progressMonitor, log);
        case kBzip2:
            return m_bzip2->CompressFileNoHeader(inPath.getUtf8(), outPath.getUtf8(), log, p.m_progressMonitor);
        case kLzw: return m_lzw->CompressFileLzw(inPath, outPath, p, log);
        default: return m_ppmd->EncodeFileNoHeader(inPath.getUtf8(), outPath.getUtf8(), p, log);
    }
}

// The method comes from m_method and not from the file's name or content, so it must match the one
// the file was compressed with.
bool LumvekCompress::DecompressFile(XString& inPath, XString& outPath, _lvIoParams& p, LogBase& log) {
    if (!checkCreateCompressor(log)) return false;
    switch (m_method) {
        // Without compression both directions are the same file copy.
        case kNone: return FileSys::copyFileX(inPath, outPath, false, log);
        case kDeflate:
        case kZlib:
            return LumvekDeflate::inflateFile(m_method == kZlib, inPath, outPath, false, p.m_progressMonitor, log);
        case kGzip: return Gzip::unGzipFile2(inPath.getUtf8(), outPath.getUtf8(), p.m_progressMonitor, log);
        case kBzip2:
            return m_bzip2->DecompressFileNoHeader(inPath.getUtf8(), outPath.getUtf8(), log, p.m_progressMonitor);
        case kLzw: return m_lzw->UncompressFileLzw(inPath, outPath, p, log);
        default: return m_ppmd->DecodeFileNoHeader(inPath.getUtf8(), outPath.getUtf8(), p, log);
    }
}
