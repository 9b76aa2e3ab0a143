// The "ppmd" method of the compression switch: PPMd variant J of order 4
// over a 10 MB heap, restarting when full, as bare range-coder bytes (no
// header, length or checksum). Whole buffers, files, sources into sinks, and
// chunked streams (Begin, More, End) whose bytes equal the one-shot form.
//
// Every operation takes the driver's own lock. Failures of the source or
// the sink, an abort from the progress monitor, and data that is corrupt or
// ends before its end mark make the call return false.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/LumvekCritSec.h"

class DataBuffer;
class LogBase;
class PpmdState;
class _lvDataSource;
class _lvIoParams;
class _lvOutput;

class PpmdDriver : public LumvekCritSec {
public:
    static constexpr int kOrder = 4;
    static constexpr int kMegabytes = 10;

    PpmdDriver();
    ~PpmdDriver() override;

    // Empty input: true, nothing written. DecodeDb stops at
    // CodecSink::defaultMemoryLimit.
    bool EncodeDb(const DataBuffer& in, DataBuffer& out, _lvIoParams& p, LogBase& log);
    bool DecodeDb(const DataBuffer& in, DataBuffer& out, _lvIoParams& p, LogBase& log);
    // UTF-8 paths; an empty input file codes to the end mark alone.
    bool EncodeFileNoHeader(const char* inPath, const char* outPath, _lvIoParams& p, LogBase& log);
    bool DecodeFileNoHeader(const char* inPath, const char* outPath, _lvIoParams& p, LogBase& log);
    // limit: decoded bytes allowed (0: none).
    bool encodeStreaming(_lvDataSource& src, _lvOutput& out, _lvIoParams& p, LogBase& log);
    bool decodeStreaming(_lvDataSource& src, _lvOutput& out, _lvIoParams& p, LogBase& log, uint64_t limit);

    // Chunked forms, appended to out.
    bool BeginCompress(const DataBuffer& in, DataBuffer& out, _lvIoParams& p, LogBase& log);
    bool MoreCompress(const DataBuffer& in, DataBuffer& out, _lvIoParams& p, LogBase& log);
    bool EndCompress(DataBuffer& out, _lvIoParams& p, LogBase& log);
    bool BeginDecompress(const DataBuffer& in, DataBuffer& out, _lvIoParams& p, LogBase& log);
    bool MoreDecompress(const DataBuffer& in, DataBuffer& out, _lvIoParams& p, LogBase& log);
    // Fails when the data ends before its end mark.
    bool EndDecompress(DataBuffer& out, _lvIoParams& p, LogBase& log);

    void StopSubAlloc();

private:
    // Stops a chunked operation, (re)starts the heap and a fresh model.
    bool startRun(LogBase& log);
    void encodeChunk(const unsigned char* data, size_t n);
    // Decodes what the chunk allows; false on corrupt data or the limit.
    bool decodeChunk(const unsigned char* data, size_t n, DataBuffer& out, LogBase& log);
    bool appendPending(DataBuffer& out, LogBase& log);

    std::unique_ptr<PpmdState> m_state;
    bool m_started;
    // 1 while a chunked decompression is under way.
    int m_decodeState;
    // A chunked compression is under way.
    bool m_encoding;
    uint64_t m_decoded;
    std::vector<unsigned char> m_pending;
};
