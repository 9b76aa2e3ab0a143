// The compression codecs behind the crypto and JOSE components. They live
// in a higher folder, which registers its functions here when the library
// loads; without a registration every call fails with a logged reason.
#pragma once

#include <cstdint>

class DataBuffer;
class LogBase;

class CryptCodecHook {
public:
    // Each appends to out. zlib selects the RFC 1950 wrapper, otherwise raw
    // RFC 1951 data. The decoders fail once more than maxOut bytes would be
    // produced (0: the process's default limit for decoding into memory).
    struct Functions {
        bool (*deflate)(bool zlib, const DataBuffer& in, int level, DataBuffer& out, LogBase& log);
        bool (*inflate)(bool zlib, const DataBuffer& in, uint64_t maxOut, DataBuffer& out, LogBase& log);
        bool (*bzip2)(const DataBuffer& in, DataBuffer& out, LogBase& log);
        bool (*bunzip2)(const DataBuffer& in, uint64_t maxOut, DataBuffer& out, LogBase& log);
    };

    static void registerCodecs(const Functions* functions);
    static bool deflate(bool zlib, const DataBuffer& in, int level, DataBuffer& out, LogBase& log);
    static bool inflate(bool zlib, const DataBuffer& in, uint64_t maxOut, DataBuffer& out, LogBase& log);
    static bool bzip2(const DataBuffer& in, DataBuffer& out, LogBase& log);
    static bool bunzip2(const DataBuffer& in, uint64_t maxOut, DataBuffer& out, LogBase& log);
};
