// Per-log performance counters: for each of a fixed set of slots a start
// mark, a count and an accumulated time. Timing is not collected in this
// system (the start and end hooks do nothing), so the counts stay 0 and a
// log of the counters holds only its context.
#pragma once

#include <cstdint>

#include "core/LumvekObject.h"

class LogBase;

class _lvPerfCounters : public LumvekObject {
public:
    static constexpr int kNumSlots = 87;

    _lvPerfCounters() { resetAllSums(); }

    void startPerfTiming(int) {}
    void endPerfTiming(int) {}
    static int64_t ticksToMicroseconds(int64_t) { return 0; }
    void resetAllSums();

    // Under a context "perfCounters", each slot counted more than 19 times:
    // its name, then "time, count".
    void logCounters(LogBase& log) const;

    int64_t m_start[kNumSlots];
    int64_t m_count[kNumSlots];
    int64_t m_time[kNumSlots];
};

// The scope guard of a timed section; it has nothing to do.
class _lvPerfExitor {
public:
    _lvPerfExitor() {}
};
