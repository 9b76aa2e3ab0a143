#include "compress/ZeeStream.h"

#include <zlib.h>

#include <new>

#include "crypto/Adler32.h"
#include "core/LogBase.h"

struct ZeeStream::Impl {
    z_stream z;
    bool live;
};

ZeeStream::ZeeStream()
    : m_impl(new (std::nothrow) Impl()), m_outSize(0), m_zlibMode(false), m_finished(false), m_currentLevel(6),
      m_adler(1) {}

ZeeStream::~ZeeStream() {
    if (m_impl && m_impl->live) deflateEnd(&m_impl->z);
    delete m_impl;
}

bool ZeeStream::start(int level, bool zlibMode) {
    if (!m_impl || m_impl->live) return false;
    if (level < 0 || level > 9) level = 6;
    // Raw deflate always: the zlib header and trailer are written by us.
    if (deflateInit2(&m_impl->z, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) return false;
    m_impl->live = true;
    m_zlibMode = zlibMode;
    m_finished = false;
    m_currentLevel = level;
    m_adler = 1;
    return true;
}

void ZeeStream::setInput(const unsigned char* data, unsigned n) {
    m_impl->z.next_in = const_cast<Bytef*>(data);
    m_impl->z.avail_in = n;
}

void ZeeStream::setOutput(unsigned char* area, unsigned size) {
    m_impl->z.next_out = area;
    m_impl->z.avail_out = size;
    m_outSize = size;
}

unsigned ZeeStream::inputLeft() const { return m_impl ? m_impl->z.avail_in : 0; }
unsigned ZeeStream::outputLeft() const { return m_impl ? m_impl->z.avail_out : 0; }

void ZeeStream::trackAdler(const unsigned char* before) {
    if (!m_zlibMode) return;
    const unsigned char* now = m_impl->z.next_in;
    if (now > before) m_adler = Adler32::update_adler32(m_adler, before, static_cast<uint32_t>(now - before));
}

bool ZeeStream::compress(LogBase& log) {
    if (!m_impl || !m_impl->live) return false;
    const unsigned char* before = m_impl->z.next_in;
    int rc = deflate(&m_impl->z, Z_NO_FLUSH);
    trackAdler(before);
    if (rc != Z_OK && rc != Z_BUF_ERROR) {
        log.LogDataLong("zlibError", rc);
        log.LogError("Zlib compression stream error.");
        return false;
    }
    return true;
}

bool ZeeStream::finish(bool& done, LogBase& log) {
    done = false;
    if (!m_impl || !m_impl->live) return false;
    const unsigned char* before = m_impl->z.next_in;
    int rc = deflate(&m_impl->z, Z_FINISH);
    trackAdler(before);
    if (rc == Z_STREAM_END) {
        done = true;
        m_finished = true;
        return true;
    }
    if (rc != Z_OK && rc != Z_BUF_ERROR) {
        log.LogDataLong("zlibError", rc);
        log.LogError("Zlib compression stream error.");
        return false;
    }
    return true;
}

bool ZeeStream::nextZlibIteration(bool forceStored, bool& flushPending, LogBase& log) {
    if (!m_impl || !m_impl->live || !m_impl->z.next_out || m_impl->z.avail_out == 0) return false;
    if (m_impl->z.avail_in && !m_impl->z.next_in) return false;
    if (!flushPending && m_impl->z.avail_in == 0) return true;
    if (m_finished) {
        log.LogError("Zlib compression stream error (2).");
        return false;
    }
    if (!flushPending) {
        int level = (forceStored || m_impl->z.avail_in <= 63) ? 0 : 3;
        if (level != m_currentLevel) {
            // Compresses nothing yet (no input is flushed with it), only
            // switches the method for the bytes that follow.
            const unsigned char* before = m_impl->z.next_in;
            unsigned held = m_impl->z.avail_in;
            m_impl->z.avail_in = 0;
            int rc = deflateParams(&m_impl->z, level, Z_DEFAULT_STRATEGY);
            m_impl->z.next_in = const_cast<Bytef*>(before);
            m_impl->z.avail_in = held;
            if (rc != Z_OK) {
                log.LogDataLong("zlibError", rc);
                log.LogError("Zlib compression stream error (3).");
                return false;
            }
            m_currentLevel = level;
        }
    }
    const unsigned char* before = m_impl->z.next_in;
    int rc = deflate(&m_impl->z, Z_FULL_FLUSH);
    trackAdler(before);
    if (rc != Z_OK && rc != Z_BUF_ERROR) {
        log.LogDataLong("zlibError", rc);
        log.LogError("Zlib compression stream error.");
        return false;
    }
    // Output space left over means zlib has handed out everything.
    flushPending = m_impl->z.avail_out == 0;
    return true;
}
