/*
 * Copies the request's variables out of the process environment, checks the length text, and
 * serves body bytes from standard input or from memory through one read and close interface.
 * Standard input readers share one atomic flag, so closing through one of them ends reading for
 * the others.
 */
#include "rest/CgiInput.h"

#include <atomic>
#include <cstdio>
#include <cstring>

#include "core/LogBase.h"
#include "core/lvTextHelpers.h"

namespace {

// Once closed, standard input is never touched again.
std::atomic<bool> g_stdinClosed{false};

}  // namespace

void CgiEnvironment::loadFromProcess() {
    lvGetEnv("REQUEST_METHOD", requestMethod);
    lvGetEnv("QUERY_STRING", queryString);
    lvGetEnv("CONTENT_LENGTH", contentLength);
    lvGetEnv("CONTENT_TYPE", contentType);
}

bool parseCgiContentLength(const StringBuffer& text, uint32_t& length, LogBase& log) {
    length = 0;
    const char* s = text.getString();
    const unsigned n = text.getSize();
    if (n == 0) {
        log.LogError("No content length.");
        return false;
    }
    uint64_t v = 0;
    // Ten digits hold 4294967295 and cannot overflow the 64-bit v, so the range test after the
    // loop sees the exact value. Eleven characters are refused even when they are leading zeros.
    bool plain = n <= 10;
    for (unsigned i = 0; plain && i < n; ++i) {
        if (s[i] < '0' || s[i] > '9')
            plain = false;
        else
            v = v * 10 + static_cast<unsigned>(s[i] - '0');
    }
    if (!plain || v > 0xFFFFFFFFull) {
        log.LogError("Invalid content length.");
        log.LogDataSb("contentLength", text);
        return false;
    }
    if (v == 0) {
        log.LogError("No content length.");
        return false;
    }
    length = static_cast<uint32_t>(v);
    return true;
}

uint32_t CgiStdinInput::read(unsigned char* into, uint32_t max) {
    if (g_stdinClosed.load() || max == 0) return 0;
    return static_cast<uint32_t>(std::fread(into, 1, max, stdin));
}

void CgiStdinInput::close() {
    // The exchange lets just one caller reach fclose, even when two close at the same time.
    if (!g_stdinClosed.exchange(true)) std::fclose(stdin);
}

uint32_t CgiMemoryInput::read(unsigned char* into, uint32_t max) {
    size_t n = m_size - m_position;
    if (n > max) n = max;
    if (n) std::memcpy(into, m_data + m_position, n);
    m_position += n;
    return static_cast<uint32_t>(n);
}
