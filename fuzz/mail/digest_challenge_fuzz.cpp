// A server's DIGEST-MD5 challenge (the bytes after base64 decoding) turned
// into a response, and a server's final message checked as rspauth. Never
// a fault; the response never holds a line break the challenge did not.
#include <cstddef>
#include <cstdint>

#include "core/LogBase.h"
#include "core/StringBuffer.h"
#include "mail/SaslDigestMd5.h"
#include "text/ContentCoding.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 16384) return 0;
    StringBuffer challenge;
    ContentCoding::encodeBase64_noCrLf(data, unsigned(size), challenge);
    LogNull log;
    StringBuffer out;
    DigestMd5Exchange exchange;
    _lvDigestMD5::digestMd5(StringBuffer("user"), StringBuffer("pass"), "AUTHENTICATE", "imap", challenge, out,
                            &exchange, log);
    bool inputHasBreak = false;
    for (size_t i = 0; i < size; ++i) inputHasBreak |= data[i] == '\r' || data[i] == '\n';
    if (!inputHasBreak && (out.containsChar('\r') || out.containsChar('\n'))) __builtin_trap();
    _lvDigestMD5::verifyRspAuth(exchange, challenge, log);
    return 0;
}
