// A stream component fed from a thread of its own through the C interface:
// the thread writes the bytes in pieces of varying size into a feeder
// stream whose sink is the stream under test's source, then closes it.
#pragma once

#include <cstdint>
#include <string>
#include <thread>

#include "lumvek/C_LvStreamU.h"

namespace lvtest {

class FedStream {
public:
    explicit FedStream(std::string bytes) : m_bytes(std::move(bytes)) {
        m_feeder = LvStreamU_CreateW();
        m_stream = LvStreamU_CreateW();
        // A driver that stops reading early must not leave the feeder
        // waiting for long.
        LvStreamU_putWriteTimeoutMsW(m_feeder, 3000);
        m_joined = LvStreamU_SetSourceStreamW(m_stream, m_feeder);
    }
    ~FedStream() {
        if (m_thread.joinable()) m_thread.join();
        LvStreamU_DisposeW(m_stream);
        LvStreamU_DisposeW(m_feeder);
    }
    FedStream(const FedStream&) = delete;
    FedStream& operator=(const FedStream&) = delete;

    bool ok() const { return m_feeder && m_stream && m_joined; }
    LvStreamU* get() const { return m_stream; }

    void start() {
        m_thread = std::thread([this] {
            size_t pos = 0;
            uint32_t x = 7;
            while (pos < m_bytes.size()) {
                x = x * 1664525u + 1013904223u;
                size_t n = 1 + (x >> 16) % 40000;
                if (n > m_bytes.size() - pos) n = m_bytes.size() - pos;
                if (!LvStreamU_WriteBytes2W(m_feeder, m_bytes.data() + pos, static_cast<int>(n))) break;
                pos += n;
            }
            LvStreamU_WriteCloseW(m_feeder);
        });
    }

private:
    std::string m_bytes;
    LvStreamU* m_feeder = nullptr;
    LvStreamU* m_stream = nullptr;
    bool m_joined = false;
    std::thread m_thread;
};

}  // namespace lvtest
