// The sink of downloads into memory: appends to a caller's buffer as the
// data arrives and fails, logged, once the buffer would pass a cap, so a
// server's size claim or an endless file never decides what is held.
#pragma once

#include <algorithm>
#include <cstdint>

#include "core/DataBuffer.h"
#include "core/LogBase.h"
#include "platform/lvOutput.h"

class SFtpMemorySink : public _lvOutput {
public:
    // Largest buffer a download into memory may fill.
    static constexpr uint64_t kMaxBytes = 0x40000000;  // 1 GiB

    explicit SFtpMemorySink(DataBuffer& target, uint64_t cap = kMaxBytes) : m_target(target), m_cap(cap) {}

    bool _writeBytes(const char* data, unsigned n, _lvIoParams&, LogBase& log) override {
        if (uint64_t(m_target.getSize()) + n > m_cap) {
            log.LogError("The data passes the most a download into memory may hold.");
            log.LogDataInt64("maxBytes", int64_t(m_cap));
            return false;
        }
        // Doubling keeps a large download from copying itself at every
        // fixed growth step; it follows what arrived, never a claimed size.
        const uint64_t need = uint64_t(m_target.getSize()) + n;
        if (need > m_target.getBufSize()) {
            const uint64_t doubled =
                std::min<uint64_t>(std::max<uint64_t>(need, 2 * uint64_t(m_target.getSize())), m_cap);
            if (!m_target.ensureBuffer(uint32_t(doubled))) m_target.ensureBuffer(uint32_t(need));
        }
        if (m_target.append(data, n)) return true;
        log.LogError("Out of memory for the downloaded data.");
        return false;
    }
    int64_t ftell64() override { return int64_t(m_target.getSize()); }

private:
    DataBuffer& m_target;
    uint64_t m_cap;
};
