// A zlib raw-deflate compression stream (32 KB window, memory level 8) that
// keeps the Adler-32 of the input it consumes for zlib framing.
#pragma once

#include <cstdint>

class LogBase;

class ZeeStream {
public:
    ZeeStream();
    ~ZeeStream();
    ZeeStream(const ZeeStream&) = delete;
    ZeeStream& operator=(const ZeeStream&) = delete;

    // Levels outside 0..9 become 6.
    bool start(int level, bool zlibMode);

    void setInput(const unsigned char* data, unsigned n);
    void setOutput(unsigned char* area, unsigned size);
    unsigned inputLeft() const;
    unsigned outputProduced() const { return m_outSize - outputLeft(); }
    unsigned outputLeft() const;

    // One deflate call without flush; false on a stream error.
    bool compress(LogBase& log);
    // One deflate call with finish; done becomes true at the stream's end.
    bool finish(bool& done, LogBase& log);
    // The per-chunk step: the input as stored blocks (forced, or at most 63
    // bytes) or through the fast level 3, ending with a full flush so the
    // piece is byte-aligned and no later match reaches back across it.
    // Call again with no new input while the flush is still pending.
    bool nextZlibIteration(bool forceStored, bool& flushPending, LogBase& log);

    uint32_t adler32() const { return m_adler; }

private:
    void trackAdler(const unsigned char* before);

    struct Impl;
    Impl* m_impl;
    unsigned m_outSize;
    bool m_zlibMode;
    bool m_finished;
    int m_currentLevel;
    uint32_t m_adler;
};
