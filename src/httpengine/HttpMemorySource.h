// Response bytes from memory, handed out a few at a time as a connection
// would: for tests of the response reader and its fuzzer.
#pragma once

#include <cstddef>
#include <cstdint>

#include "httpengine/HttpResponseReader.h"

class HttpMemorySource : public HttpByteSource {
public:
    // step: the most bytes one receive hands out (at least 1).
    HttpMemorySource(const unsigned char* data, size_t n, unsigned step)
        : m_data(data), m_n(n), m_step(step ? step : 1) {}

    bool receiveSome(DataBuffer& into, unsigned maxBytes, unsigned timeoutMs, bool& closed, SocketParams& sp,
                     LogBase& log) override;

private:
    const unsigned char* m_data;
    size_t m_n;
    size_t m_at = 0;
    unsigned m_step;
};
