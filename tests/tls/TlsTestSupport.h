// Small helpers shared by the TLS engine tests: hex buffers and a transport
// that reads from and writes to memory.
#pragma once

#include <string>

#include "core/DataBuffer.h"
#include "../support/ToolRunner.h"
#include "tls/TlsProtocol.h"

namespace tlstest {

inline DataBuffer bytesOf(const std::string& raw) {
    DataBuffer b;
    b.append(raw.data(), unsigned(raw.size()));
    return b;
}

inline void setBytes(DataBuffer& b, const std::string& raw) {
    b.clear();
    b.append(raw.data(), unsigned(raw.size()));
}

inline DataBuffer hexBytes(const std::string& hex) { return bytesOf(fromHex(hex)); }

inline std::string hexOf(const DataBuffer& b) {
    return toHex(std::string(reinterpret_cast<const char*>(b.getData2()), b.getSize()));
}

// Incoming bytes from a string; what the engine sends is kept.
class MemoryTransport : public TlsTransport {
public:
    explicit MemoryTransport(std::string in = {}) : m_in(std::move(in)) {}
    bool tlsRecvN(unsigned char* out, unsigned n, unsigned, LogBase&) override {
        if (m_in.size() - m_pos < n) return false;
        memcpy(out, m_in.data() + m_pos, n);
        m_pos += n;
        return true;
    }
    bool tlsSendBytes(const unsigned char* data, unsigned n, unsigned, LogBase&) override {
        m_sent.append(reinterpret_cast<const char*>(data), n);
        return true;
    }
    void tlsTerminate(LogBase&) override { m_terminated = true; }

    std::string m_in;
    size_t m_pos = 0;
    std::string m_sent;
    bool m_terminated = false;
};

}  // namespace tlstest
