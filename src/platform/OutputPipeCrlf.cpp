#include "platform/OutputPipeCrlf.h"

#include <memory>
#include <new>

bool OutputPipeCrlf::_writeBytes(const char* data, unsigned n, _lvIoParams& p, LogBase& log) {
    if (!m_next) return false;
    if (!data || n == 0) return true;
    if (m_lineEndMode == kPassThrough) return m_next->_writeBytes(data, n, p, log);

    // Every input byte yields at most two output bytes; the buffer is passed
    // on whenever it passes the limit, so a byte is never split from its LF.
    const uint64_t limit = static_cast<uint64_t>(n) + n / 8;
    if (limit + 8 > 0xFFFFFFFFu) return false;
    std::unique_ptr<char[]> out(new (std::nothrow) char[limit + 8]);
    if (!out) return false;

    const unsigned char* in = reinterpret_cast<const unsigned char*>(data);
    unsigned used = 0;
    int prev = m_lastByte;
    for (unsigned i = 0; i < n; ++i) {
        if (used > limit) {
            if (!m_next->_writeBytes(out.get(), used, p, log)) {
                m_lastByte = in[i - 1];
                return false;
            }
            used = 0;
        }
        const unsigned char c = in[i];
        switch (m_lineEndMode) {
            case kToCrlf:
                if (c == '\n' && prev != '\r') {
                    out[used++] = '\r';
                    out[used++] = '\n';
                } else {
                    if (prev == '\r' && c != '\n') out[used++] = '\n';
                    out[used++] = static_cast<char>(c);
                }
                break;
            case kToLf:
                if (c == '\r')
                    out[used++] = '\n';
                else if (!(c == '\n' && prev == '\r'))
                    out[used++] = static_cast<char>(c);
                break;
            case kToCr:
                if (c == '\n') {
                    if (prev != '\r') out[used++] = '\r';
                } else {
                    out[used++] = static_cast<char>(c);
                }
                break;
            default: out[used++] = static_cast<char>(c); break;
        }
        prev = c;
    }
    m_lastByte = in[n - 1];
    return used ? m_next->_writeBytes(out.get(), used, p, log) : true;
}
