// The adaptive LZW of the Unix compress program (.Z): codes of 9 to 16 bits
// packed least significant bit first, a dictionary that grows by one entry
// per code, block mode with the CLEAR code 256, and width changes aligned
// to groups of eight codes. With magic the stream starts 1F 9D and a flags
// byte; without, only the flags byte.
#pragma once

#include <cstdint>

class DataBuffer;
class LogBase;
class XString;
class _lvDataSource;
class _lvIoParams;
class _lvOutput;

class LumvekLzw {
public:
    LumvekLzw() {}
    virtual ~LumvekLzw() {}

    bool compressLzwSource64(_lvDataSource& src, _lvOutput& out, bool magic, _lvIoParams& p, LogBase& log);
    // limit: decoded bytes allowed (0: none).
    bool decompressLzwSource64(_lvDataSource& src, _lvOutput& out, bool magic, _lvIoParams& p, LogBase& log,
                               uint64_t limit = 0);

    bool CompressLzw(_lvDataSource& src, _lvOutput& out, _lvIoParams& p, LogBase& log);
    bool UncompressLzw(_lvDataSource& src, _lvOutput& out, _lvIoParams& p, LogBase& log);
    bool CompressFileLzw(XString& inPath, XString& outPath, _lvIoParams& p, LogBase& log);
    bool UncompressFileLzw(XString& inPath, XString& outPath, _lvIoParams& p, LogBase& log);
    // Appended to out; the decoder stops at CodecSink::defaultMemoryLimit.
    bool CompressDb(const DataBuffer& in, DataBuffer& out, _lvIoParams& p, LogBase& log);
    bool UncompressDb(const DataBuffer& in, DataBuffer& out, _lvIoParams& p, LogBase& log);
};
