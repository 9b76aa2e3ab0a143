#include "crypt/CryptCodecHook.h"

#include <atomic>

#include "core/LogBase.h"

namespace {

std::atomic<const CryptCodecHook::Functions*> g_codecs{nullptr};

const CryptCodecHook::Functions* codecsOrLog(LogBase& log) {
    const CryptCodecHook::Functions* codecs = g_codecs.load();
    if (!codecs) log.LogError("Compression is not supported: no codec is linked in.");
    return codecs;
}

}  // namespace

void CryptCodecHook::registerCodecs(const Functions* functions) { g_codecs.store(functions); }

bool CryptCodecHook::deflate(bool zlib, const DataBuffer& in, int level, DataBuffer& out, LogBase& log) {
    const Functions* codecs = codecsOrLog(log);
    return codecs && codecs->deflate(zlib, in, level, out, log);
}

bool CryptCodecHook::inflate(bool zlib, const DataBuffer& in, uint64_t maxOut, DataBuffer& out, LogBase& log) {
    const Functions* codecs = codecsOrLog(log);
    return codecs && codecs->inflate(zlib, in, maxOut, out, log);
}

bool CryptCodecHook::bzip2(const DataBuffer& in, DataBuffer& out, LogBase& log) {
    const Functions* codecs = codecsOrLog(log);
    return codecs && codecs->bzip2(in, out, log);
}

bool CryptCodecHook::bunzip2(const DataBuffer& in, uint64_t maxOut, DataBuffer& out, LogBase& log) {
    const Functions* codecs = codecsOrLog(log);
    return codecs && codecs->bunzip2(in, maxOut, out, log);
}
