#include "platform/lvPerfCounters.h"

#include <cstring>

#include "core/StringBuffer.h"
#include "core/LogBase.h"

void _lvPerfCounters::resetAllSums() {
    memset(m_start, 0, sizeof m_start);
    memset(m_count, 0, sizeof m_count);
    memset(m_time, 0, sizeof m_time);
}

void _lvPerfCounters::logCounters(LogBase& log) const {
    LogContextExitor ctx(log, "perfCounters");
    for (int i = 0; i < kNumSlots; ++i) {
        if (m_count[i] <= 19) continue;
        StringBuffer name("perfSlot_");
        name.append(i);
        StringBuffer value;
        value.appendInt64(m_time[i]);
        value.append(", ");
        value.appendInt64(m_count[i]);
        log.LogData(name.getString(), value.getString());
    }
}
