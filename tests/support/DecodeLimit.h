// The process-wide limit on decoding into memory, set for one test and put
// back after it.
#pragma once

#include <cstdint>

#include "compress/CodecSink.h"

namespace lvtest {

class DecodeLimit {
public:
    explicit DecodeLimit(uint64_t limit) : m_saved(CodecSink::defaultMemoryLimit()) {
        CodecSink::setDefaultMemoryLimit(limit);
    }
    ~DecodeLimit() { CodecSink::setDefaultMemoryLimit(m_saved); }
    DecodeLimit(const DecodeLimit&) = delete;
    DecodeLimit& operator=(const DecodeLimit&) = delete;

private:
    uint64_t m_saved;
};

}  // namespace lvtest
