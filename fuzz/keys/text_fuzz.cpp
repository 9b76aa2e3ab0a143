// Key text: PEM (plain and encrypted), openssh-key-v1, the OpenSSH public
// line, RFC 4716 and PuTTY files, JWK and XML through the any-form loader.
#include <cstddef>
#include <cstdint>

#include "FuzzKeyCommon.h"
#include "core/XString.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzKeyLimits();
    LogNull log;
    XString text, pw;
    text.setFromUtf8N(reinterpret_cast<const char*>(data), static_cast<int>(size));
    pw.setFromUtf8("pw");
    _lvPublicKey key;
    if (key.loadPemPw(true, text, pw, log)) checkWrittenKeyReloads(key);
    DataBuffer bytes;
    bytes.append(data, static_cast<uint32_t>(size));
    if (key.loadAnyOptionalPw(true, bytes, &pw, log)) checkWrittenKeyReloads(key);
    return 0;
}
