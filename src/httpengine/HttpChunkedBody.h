// Decoding a chunked HTTP body from the bytes received so far.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/DataBuffer.h"

class LogBase;

// Decodes the chunked body at p[0..n) into body (emptied first). False when
// it is malformed or its data passes maxBody; complete once the last chunk
// and its trailer have arrived, so a caller can receive more and call again.
bool decodeChunkedBody(const unsigned char* p, size_t n, uint64_t maxBody, DataBuffer& body, bool& complete,
                       LogBase& log);
