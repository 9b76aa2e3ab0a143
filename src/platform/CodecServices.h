// The deflate and bzip2 codecs that the XML, crypto and JOSE components
// need. The compression folder sits above them and registers its codecs
// when the library loads; without a registration every call fails with a
// logged reason.
#pragma once

#include <cstdint>

class DataBuffer;
class LogBase;

// Each appends to out. zlib selects the RFC 1950 wrapper, otherwise raw
// RFC 1951 data. The decoders fail once more than maxOut bytes would be
// produced (0: the process's default limit for decoding into memory).
struct lvCodecServices {
    bool (*deflate)(bool zlib, const DataBuffer& in, int level, DataBuffer& out, LogBase& log);
    bool (*inflate)(bool zlib, const DataBuffer& in, uint64_t maxOut, DataBuffer& out, LogBase& log);
    bool (*bzip2)(const DataBuffer& in, DataBuffer& out, LogBase& log);
    bool (*bunzip2)(const DataBuffer& in, uint64_t maxOut, DataBuffer& out, LogBase& log);
};

namespace lvcodec {

// The codecs from now on (null: none); they must outlive every caller.
void registerServices(const lvCodecServices* services);

bool deflate(bool zlib, const DataBuffer& in, int level, DataBuffer& out, LogBase& log);
bool inflate(bool zlib, const DataBuffer& in, uint64_t maxOut, DataBuffer& out, LogBase& log);
bool bzip2(const DataBuffer& in, DataBuffer& out, LogBase& log);
bool bunzip2(const DataBuffer& in, uint64_t maxOut, DataBuffer& out, LogBase& log);

}  // namespace lvcodec
