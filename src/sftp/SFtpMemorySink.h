// The sink of downloads into memory: appends to a caller's buffer as the
// data arrives and fails, logged, once the buffer would pass a cap, so a
// server's size claim or an endless file never decides what is held.
#pragma once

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
        if (m_target.append(data, n)) return true;
        log.LogError("Out of memory for the downloaded data.");
        return false;
    }
    int64_t ftell64() override { return int64_t(m_target.getSize()); }

private:
    DataBuffer& m_target;
    uint64_t m_cap;
};
