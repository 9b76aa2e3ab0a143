// The compression-method switch: one object through which a caller
// compresses and decompresses, whole or in Begin/More/End chunks, with a
// method chosen by number. The codec of the method is made on first use.
#pragma once

#include <cstdint>
#include <memory>

#include "crypto/ZipCRC.h"

class DataBuffer;
class LogBase;
class LumvekBzip2;
class LumvekDeflate;
class LumvekLzw;
class PpmdDriver;
class XString;
class _lvIoParams;
class _lvOutput;

class LumvekCompress {
public:
    enum Method { kNone = 0, kDeflate = 1, kBzip2 = 2, kLzw = 3, kPpmd = 4, kZlib = 5, kGzip = 6 };

    LumvekCompress();
    explicit LumvekCompress(int method);
    virtual ~LumvekCompress();
    LumvekCompress(const LumvekCompress&) = delete;
    LumvekCompress& operator=(const LumvekCompress&) = delete;

    int m_method;
    int m_level;  // 0 to 9: the one-shot and file forms of deflate, zlib and gzip

    // Outputs are appended to, except Decompress with gzip, which replaces.
    bool Compress(const DataBuffer& in, DataBuffer& out, _lvIoParams& p, LogBase& log);
    bool Decompress(const DataBuffer& in, DataBuffer& out, _lvIoParams& p, LogBase& log);
    bool BeginCompress(const DataBuffer& in, DataBuffer& out, _lvIoParams& p, LogBase& log);
    bool MoreCompress(const DataBuffer& in, DataBuffer& out, _lvIoParams& p, LogBase& log);
    bool EndCompress(DataBuffer& out, _lvIoParams& p, LogBase& log);
    bool BeginDecompress(const DataBuffer& in, DataBuffer& out, _lvIoParams& p, LogBase& log);
    bool MoreDecompress(const DataBuffer& in, DataBuffer& out, _lvIoParams& p, LogBase& log);
    bool EndDecompress(DataBuffer& out, _lvIoParams& p, LogBase& log);
    // Deflate, zlib and gzip into a sink that gets the output as it is made,
    // so that a sink with a size limit stops the decoder there; EndDecompress
    // ends them as it ends the others.
    bool BeginDecompressTo(const DataBuffer& in, _lvOutput& out, _lvIoParams& p, LogBase& log);
    bool MoreDecompressTo(const DataBuffer& in, _lvOutput& out, _lvIoParams& p, LogBase& log);
    bool CompressFile(XString& inPath, XString& outPath, _lvIoParams& p, LogBase& log);
    bool DecompressFile(XString& inPath, XString& outPath, _lvIoParams& p, LogBase& log);

private:
    bool checkCreateCompressor(LogBase& log);
    bool noStreaming(LogBase& log);
    bool noSinkStreaming(LogBase& log);
    static unsigned gzipHeaderLength(const DataBuffer& in, _lvIoParams& p, LogBase& log);

    std::unique_ptr<LumvekDeflate> m_deflate;
    std::unique_ptr<LumvekBzip2> m_bzip2;
    std::unique_ptr<LumvekLzw> m_lzw;
    std::unique_ptr<PpmdDriver> m_ppmd;
    ZipCRC m_crc;
    uint64_t m_inputCount;
};
