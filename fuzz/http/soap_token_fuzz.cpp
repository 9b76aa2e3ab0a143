// Hostile bytes as a token service's SOAP answer: a token is found only as
// a non-empty text that lies within the answer.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "core/LogBase.h"
#include "core/StringBuffer.h"
#include "http/SharePointAuth.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 20000) return 0;
    StringBuffer token;
    LogNull log;
    const bool found = SharePointAuth::extractBinarySecurityToken(reinterpret_cast<const char*>(data),
                                                                  static_cast<unsigned>(size), token, log);
    if (found && (token.getSize() == 0 || token.getSize() > size)) abort();
    if (!found && token.getSize() != 0) abort();
    return 0;
}
