// Measures the bytes per second of one direction of a transfer and reports
// the rate to the application at most once per interval (400 ms).
//
// A transfer is measured in chunks: the owner brackets each with
// beginPerformanceChunk and endPerformanceChunk and reports bytes with
// updatePerformance32. A tick count that goes backwards resets the meter.
#pragma once

#include <cstdint>

class LogBase;
class ProgressEvent;
class ProgressMonitor;

class PerformanceMon {
public:
    static constexpr uint32_t kDefaultFireIntervalMs = 400;
    enum { kSending = 1, kReceiving = 2 };

    PerformanceMon();
    virtual ~PerformanceMon() {}

    void resetPerformanceMon(LogBase& log);
    void beginPerformanceChunk(LogBase& log);
    void updatePerformance32(uint32_t n, ProgressMonitor* pm, LogBase& log);
    // a x b bytes.
    void updatePerformance32_2(uint32_t a, uint32_t b, ProgressMonitor* pm, LogBase& log);
    // Reports the rate at once and folds the chunk into the totals.
    void endPerformanceChunk(ProgressMonitor* pm, LogBase& log);
    void forcePerfUpdate(ProgressMonitor* pm, LogBase& log);
    void checkFireEvent(bool force, ProgressEvent* event, LogBase& log);
    // Computes the rate when there is no one to tell.
    void updateLastCallbackInfo();

    uint64_t getLastByteCount() const { return m_lastByteCount; }
    int64_t getLastBytesPerSec() const { return m_lastBytesPerSec; }

    uint64_t m_prevElapsedMs;
    uint64_t m_prevBytes;
    uint32_t m_chunkStartTick;
    uint64_t m_chunkBytes;
    uint32_t m_lastFireTick;
    uint64_t m_lastByteCount;
    int64_t m_lastBytesPerSec;
    uint32_t m_fireIntervalMs;
    // kSending or kReceiving; set by the owner (0 reports as receiving).
    int32_t m_direction;

private:
    void addBytes(uint64_t n, ProgressMonitor* pm, LogBase& log);
    // total x 1000 / elapsed (at least 1 ms); false when the rate does not
    // fit in 32 bits.
    bool computeRate(uint32_t now, uint64_t& total, uint64_t& rate) const;
};
