// The deflate codec behind the XML component's compressed content. The
// codec lives in a higher folder, which registers its functions here when
// the library loads; without one, compression fails with a logged reason.
#pragma once

class DataBuffer;
class LogBase;

class XmlContentCodec {
public:
    // Each appends to out the whole of in deflated (level 6) or inflated;
    // zlib selects the RFC 1950 wrapper, otherwise raw RFC 1951 data.
    struct Functions {
        bool (*deflate)(bool zlib, const DataBuffer& in, DataBuffer& out, LogBase& log);
        bool (*inflate)(bool zlib, const DataBuffer& in, DataBuffer& out, LogBase& log);
    };

    static void registerCodec(const Functions* functions);
    static bool deflate(bool zlib, const DataBuffer& in, DataBuffer& out, LogBase& log);
    static bool inflate(bool zlib, const DataBuffer& in, DataBuffer& out, LogBase& log);
};
