/*
 * Forwards deflate and inflate calls to a function table registered at run time; while none is
 * set, each call logs an error and returns false.
 */
#include "xml/XmlContentCodec.h"

#include <atomic>

#include "core/LogBase.h"

namespace {

std::atomic<const XmlContentCodec::Functions*> g_codec{nullptr};

const XmlContentCodec::Functions* codecOrLog(LogBase& log) {
    const XmlContentCodec::Functions* codec = g_codec.load();
    if (!codec) log.LogError("Compressed content is not supported: no deflate codec is linked in.");
    return codec;
}

}  // namespace

// Only the pointer is stored, so the table must outlive every later call; a second registration
// replaces the first.
void XmlContentCodec::registerCodec(const Functions* functions) { g_codec.store(functions); }

bool XmlContentCodec::deflate(bool zlib, const DataBuffer& in, DataBuffer& out, LogBase& log) {
    const Functions* codec = codecOrLog(log);
    return codec && codec->deflate(zlib, in, out, log);
}

bool XmlContentCodec::inflate(bool zlib, const DataBuffer& in, DataBuffer& out, LogBase& log) {
    const Functions* codec = codecOrLog(log);
    return codec && codec->inflate(zlib, in, out, log);
}
