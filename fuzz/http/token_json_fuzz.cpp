// Hostile bytes as a token endpoint's answer: a token is found only as a
// non-empty, trimmed text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "core/DataBuffer.h"
#include "core/LogBase.h"
#include "core/StringBuffer.h"
#include "http/ClsHttp.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 20000) return 0;
    DataBuffer body;
    body.append(data, static_cast<unsigned>(size));
    StringBuffer token;
    LogNull log;
    if (ClsHttp::accessTokenOf(body, token, log)) {
        if (token.getSize() == 0) abort();
        const char first = token.getString()[0], last = static_cast<char>(token.lastChar());
        if (first == ' ' || last == ' ') abort();
    }
    return 0;
}
