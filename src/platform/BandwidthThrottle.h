// Caps the bytes per second of one direction of a connection by sleeping
// before each send or receive. The bytes of the last five seconds are kept
// in five buckets of one second each.
#pragma once

#include <cstdint>

class LogBase;
class ProgressMonitor;

class BandwidthBucket {
public:
    virtual ~BandwidthBucket() {}

    uint32_t m_startTick = 0;  // 0: free
    uint64_t m_byteCount = 0;
};

class BandwidthThrottle {
public:
    static constexpr int kNumBuckets = 5;
    static constexpr uint32_t kWindowMs = 5000;
    static constexpr uint32_t kBucketMs = 1000;
    static constexpr uint32_t kMaxWaitMs = 10000;

    BandwidthThrottle() : m_lastBucket(kNumBuckets), m_maxBytesPerSec(0) {}
    virtual ~BandwidthThrottle() {}

    // 0 (or less) means no limit. The buckets are kept.
    void setMaxBytesPerSec(int n) { m_maxBytesPerSec = n; }
    int64_t getMaxBytesPerSec() const { return m_maxBytesPerSec; }

    // Records n bytes about to move and sleeps as long as the limit needs
    // (at most 10 s, in heartbeat slices with abort checks when the monitor
    // has a heartbeat). True only when the application aborted meanwhile.
    bool waitForGo(uint32_t n, ProgressMonitor* pm, LogBase& log);
    // Corrects the last bucket by delta bytes (a receive that got other than
    // it announced); never below 0.
    void adjustLastBucket(int delta);
    // The rate of the last five seconds, with the bytes and the oldest bucket
    // start it used; expired buckets are freed on the way.
    int64_t getCurrentBytesPerSecond2(int64_t& total, uint32_t& oldestTick);
    int64_t getCurrentBytesPerSecond();
    void clearAll();

    BandwidthBucket m_buckets[kNumBuckets];
    uint32_t m_lastBucket;
    int64_t m_maxBytesPerSec;
};
