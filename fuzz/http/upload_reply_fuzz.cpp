// A server's answer to an upload, fed to the reply reader in pieces of
// varying size: never a fault, and a body never passes its cap.
#include <cstddef>
#include <cstdint>

#include "core/DataBuffer.h"
#include "core/LogBase.h"
#include "http/UploadReply.h"

namespace {

// Hands out the input a few bytes at a time, then reports the peer's close.
class PieceSource : public UploadReplySource {
public:
    PieceSource(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
    bool receiveMore(DataBuffer& into, bool& closed, LogBase&) override {
        closed = m_at >= m_size;
        if (closed) return false;
        size_t n = 1 + (m_data[m_at] % 61);
        if (n > m_size - m_at) n = m_size - m_at;
        into.append(m_data + m_at, static_cast<uint32_t>(n));
        m_at += n;
        return true;
    }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_at = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 100000) return 0;
    PieceSource source(data, size);
    UploadReply reply(source);
    LogNull log;
    const bool ok = reply.readReply(log);
    if (reply.m_body.getSize() > UploadReply::kMaxBody) __builtin_trap();
    if (ok && reply.m_status == 0) __builtin_trap();
    return 0;
}
