#include "platform/BandwidthThrottle.h"

#include "core/LogBase.h"
#include "platform/ProgressMonitor.h"
#include "platform/Psdk.h"

namespace {

void freeBucket(BandwidthBucket& b) {
    b.m_startTick = 0;
    b.m_byteCount = 0;
}

}  // namespace

int64_t BandwidthThrottle::getCurrentBytesPerSecond2(int64_t& total, uint32_t& oldestTick) {
    total = 0;
    oldestTick = 0;
    const uint32_t now = Psdk::getTickCount();
    if (now < kWindowMs) return 0;
    bool any = false;
    for (BandwidthBucket& b : m_buckets) {
        if (b.m_startTick == 0) continue;
        // A bucket whose start lies after now wraps to a huge age as well. A
        // bucket emptied by adjustLastBucket expires like any other, so it
        // cannot block a slot.
        if (now - b.m_startTick > kWindowMs) {
            freeBucket(b);
            continue;
        }
        if (b.m_byteCount == 0) continue;
        total += static_cast<int64_t>(b.m_byteCount);
        if (!any || b.m_startTick < oldestTick) oldestTick = b.m_startTick;
        any = true;
    }
    if (total == 0 || now < oldestTick) return 0;
    uint32_t elapsed = now - oldestTick;
    if (elapsed < 20) elapsed = 20;
    return total * 1000 / elapsed;
}

int64_t BandwidthThrottle::getCurrentBytesPerSecond() {
    int64_t total;
    uint32_t oldest;
    return getCurrentBytesPerSecond2(total, oldest);
}

void BandwidthThrottle::clearAll() {
    for (BandwidthBucket& b : m_buckets) freeBucket(b);
}

void BandwidthThrottle::adjustLastBucket(int delta) {
    if (m_lastBucket >= static_cast<uint32_t>(kNumBuckets)) return;
    BandwidthBucket& b = m_buckets[m_lastBucket];
    const int64_t adjusted = static_cast<int64_t>(b.m_byteCount) + delta;
    b.m_byteCount = adjusted < 0 ? 0 : static_cast<uint64_t>(adjusted);
}

bool BandwidthThrottle::waitForGo(uint32_t n, ProgressMonitor* pm, LogBase& log) {
    if (m_maxBytesPerSec <= 0 || n == 0) return false;
    int64_t recent = 0;
    uint32_t oldest = 0;
    getCurrentBytesPerSecond2(recent, oldest);
    const uint32_t now = Psdk::getTickCount();
    if (now < oldest) {
        clearAll();
        return false;
    }

    int current = -1;
    for (int i = 0; i < kNumBuckets && current < 0; ++i) {
        BandwidthBucket& b = m_buckets[i];
        if (b.m_startTick == 0) continue;
        if (b.m_startTick > now)
            freeBucket(b);
        else if (now - b.m_startTick <= kBucketMs)
            current = i;
    }
    for (int i = 0; i < kNumBuckets && current < 0; ++i) {
        if (m_buckets[i].m_startTick == 0) {
            m_buckets[i].m_startTick = now;
            current = i;
        }
    }
    if (current < 0) {
        clearAll();
        return false;
    }
    m_buckets[current].m_byteCount += n;
    m_lastBucket = static_cast<uint32_t>(current);

    // With no earlier bytes the oldest start is 0, so the whole tick count
    // has elapsed and nothing waits.
    const int64_t elapsed = static_cast<int64_t>(now - oldest);
    const int64_t needed = (recent + static_cast<int64_t>(n)) * 1000 / m_maxBytesPerSec;
    if (needed <= elapsed) return false;
    int64_t wait = needed - elapsed;
    if (wait > kMaxWaitMs) wait = kMaxWaitMs;

    const uint32_t heartbeat = pm ? pm->getHeartbeatMs() : 0;
    if (heartbeat == 0 || wait < heartbeat) {
        Psdk::sleepMs(static_cast<unsigned>(wait));
        return false;
    }
    for (int64_t remaining = wait; remaining > 0;) {
        const uint32_t slice = remaining < heartbeat ? static_cast<uint32_t>(remaining) : heartbeat;
        Psdk::sleepMs(slice);
        remaining -= slice;
        if (pm->abortCheck(log)) return true;
    }
    return false;
}
