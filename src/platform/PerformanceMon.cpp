#include "platform/PerformanceMon.h"

#include "core/LogBase.h"
#include "core/LogDefaults.h"
#include "platform/ProgressEvent.h"
#include "platform/ProgressMonitor.h"
#include "platform/Psdk.h"

namespace {

bool verbose() { return LogDefaults::verboseProgress(); }

ProgressEvent* eventOf(ProgressMonitor* pm) { return pm ? pm->getProgEvent_CAREFUL() : nullptr; }

}  // namespace

PerformanceMon::PerformanceMon()
    : m_prevElapsedMs(0), m_prevBytes(0), m_chunkStartTick(Psdk::getTickCount()), m_chunkBytes(0), m_lastFireTick(0),
      m_lastByteCount(0), m_lastBytesPerSec(0), m_fireIntervalMs(kDefaultFireIntervalMs), m_direction(0) {}

void PerformanceMon::resetPerformanceMon(LogBase& log) {
    if (verbose()) {
        log.LogInfo(m_direction == kSending     ? "resetSendPerfMon"
                    : m_direction == kReceiving ? "resetReceivePerfMon"
                                                : "resetPerformanceMon");
    }
    m_prevElapsedMs = 0;
    m_prevBytes = 0;
    m_chunkBytes = 0;
    m_lastFireTick = 0;
    m_lastByteCount = 0;
    m_lastBytesPerSec = 0;
    m_chunkStartTick = Psdk::getTickCount();
}

void PerformanceMon::beginPerformanceChunk(LogBase& log) {
    if (verbose()) log.LogInfo("beginPerformanceChunk");
    m_chunkBytes = 0;
    m_lastFireTick = 0;
    m_chunkStartTick = Psdk::getTickCount();
}

void PerformanceMon::addBytes(uint64_t n, ProgressMonitor* pm, LogBase& log) {
    m_chunkBytes += n;
    if (ProgressEvent* event = eventOf(pm))
        checkFireEvent(false, event, log);
    else
        updateLastCallbackInfo();
}

void PerformanceMon::updatePerformance32(uint32_t n, ProgressMonitor* pm, LogBase& log) {
    if (n == 0) return;
    if (verbose()) {
        log.LogDataUint32(m_direction == kSending     ? "updateSendPerf"
                          : m_direction == kReceiving ? "updateReceivePerf"
                                                      : "updatePerformance32",
                          n);
    }
    addBytes(n, pm, log);
}

void PerformanceMon::updatePerformance32_2(uint32_t a, uint32_t b, ProgressMonitor* pm, LogBase& log) {
    if (a == 0 || b == 0) return;
    const uint64_t n = static_cast<uint64_t>(a) * b;
    if (verbose()) log.LogDataInt64("updatePerformance32_2", static_cast<int64_t>(n));
    addBytes(n, pm, log);
}

void PerformanceMon::endPerformanceChunk(ProgressMonitor* pm, LogBase& log) {
    if (verbose()) log.LogInfo("endPerformanceChunk");
    ProgressEvent* event = eventOf(pm);
    if (!event) return;
    checkFireEvent(true, event, log);
    const uint32_t now = Psdk::getTickCount();
    if (now < m_chunkStartTick || now < m_lastFireTick) {
        resetPerformanceMon(log);
        return;
    }
    m_prevElapsedMs += now - m_chunkStartTick;
    m_prevBytes += m_chunkBytes;
    m_chunkBytes = 0;
    m_chunkStartTick = now;
}

void PerformanceMon::forcePerfUpdate(ProgressMonitor* pm, LogBase& log) {
    ProgressEvent* event = eventOf(pm);
    if (!event) return;
    if (verbose()) log.LogInfo("forcePerfUpdate");
    checkFireEvent(true, event, log);
}

bool PerformanceMon::computeRate(uint32_t now, uint64_t& total, uint64_t& rate) const {
    uint64_t elapsed = static_cast<uint64_t>(now - m_chunkStartTick) + m_prevElapsedMs;
    if (elapsed == 0) elapsed = 1;
    total = m_prevBytes + m_chunkBytes;
    rate = total * 1000 / elapsed;
    return rate <= 0xFFFFFFFFu;
}

void PerformanceMon::checkFireEvent(bool force, ProgressEvent* event, LogBase& log) {
    if (!event) return;
    const uint32_t now = Psdk::getTickCount();
    if (!force && (now < m_chunkStartTick || now < m_lastFireTick)) {
        resetPerformanceMon(log);
        return;
    }
    if (verbose()) log.LogInfo("checkFireEvent...");
    if (!force) {
        if (now - m_lastFireTick < m_fireIntervalMs) return;
        m_lastFireTick = now;
        if (now == m_chunkStartTick) return;
    } else {
        m_lastFireTick = now;
    }
    uint64_t total = 0, rate = 0;
    if (!computeRate(now, total, rate)) return;
    if (verbose()) log.LogDataInt64("bytesPerSec", static_cast<int64_t>(rate));
    if (total == m_lastByteCount && static_cast<int64_t>(rate) == m_lastBytesPerSec) return;

    const int64_t count = static_cast<int64_t>(total);
    const uint32_t perSec = static_cast<uint32_t>(rate);
    try {
        if (m_direction == kSending) {
            if (verbose()) log.LogInfo("firing peSendRate");
            event->pevSendRate(count, perSec);
            event->_progressInfoInt64("SendByteCount", count);
            event->_progressInfoUInt32("SendBytesPerSec", perSec);
        } else {
            if (verbose()) log.LogInfo("firing peReceiveRate");
            event->pevReceiveRate(count, perSec);
            event->_progressInfoInt64("RcvByteCount", count);
            event->_progressInfoUInt32("RcvBytesPerSec", perSec);
        }
    } catch (...) {}
    m_lastByteCount = total;
    m_lastBytesPerSec = static_cast<int64_t>(rate);
}

void PerformanceMon::updateLastCallbackInfo() {
    const uint32_t now = Psdk::getTickCount();
    if (now < m_chunkStartTick || now < m_lastFireTick) {
        LogNull quiet;
        resetPerformanceMon(quiet);
        return;
    }
    if (now == m_chunkStartTick) return;
    uint64_t total = 0, rate = 0;
    if (!computeRate(now, total, rate)) return;
    m_lastByteCount = total;
    m_lastBytesPerSec = static_cast<int64_t>(rate);
}
