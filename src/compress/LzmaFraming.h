// LZMA between byte sources and sinks, over the LZMA SDK's encoder and
// decoder. The coded data follows a 5-byte header (the properties byte
// (pb * 5 + lp) * 9 + lc and the dictionary size, little-endian) and, in
// stand-alone files, an 8-byte uncompressed size (all ones: not given, the
// data then ends with the end marker). Zip entries carry the 5 bytes only.
#pragma once

#include <cstdint>

class DataBuffer;
class LogBase;
class _lvDataSource;
class _lvIoParams;
class _lvOutput;

// Result codes of the decoding loop, logged as "LzmaError".
enum LzmaResult {
    kLzmaOk = 0,
    kLzmaDataError = 1,
    kLzmaReadError = 8,
    kLzmaWriteError = 9,
    kLzmaAborted = 13,
};

// size: the uncompressed size when the header carries none (-1: not
// given). limit: decoded bytes allowed (0: none).
bool LzmaDecodeSrcOut(_lvOutput& out, _lvDataSource& src, bool hasSizeField, int64_t size, _lvIoParams& ioParams,
                      LogBase& log, uint64_t limit = 0);
// Clears out first; limited to CodecSink::defaultMemoryLimit.
bool LzmaDecodeMem(const unsigned char* data, uint32_t len, bool hasSizeField, int64_t size, DataBuffer& out,
                   _lvIoParams& ioParams, LogBase& log);
// Level 5 (16 MiB dictionary, lc 3, lp 0, pb 2), the 5-byte header, no end
// marker: the reader must know the size. size (-1: not known) bounds the
// dictionary, which the header then names.
bool _lvLzmaEncode(_lvDataSource& src, _lvOutput& out, int64_t size, LogBase& log);
