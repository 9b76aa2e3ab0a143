#include "platform/ProgressMonitor.h"

#include <new>

#include "core/StringBuffer.h"
#include "core/LogBase.h"
#include "core/LogDefaults.h"
#include "platform/ProgressEvent.h"
#include "platform/Psdk.h"

namespace {

bool verbose() { return LogDefaults::verboseProgress(); }

}  // namespace

std::atomic<bool> ProgressMonitor::m_threadPoolFinalizing{false};

ProgressMonitor::ProgressMonitor()
    : m_initialAmount(0), m_percentSuspended(false), m_abortPollingOff(false), m_holdFinalPercent(false),
      m_lastPercent(0), m_sink(&m_ownAsyncSink), m_inPoolTask(false), m_aborted(false),
      m_lastHeartbeat(Psdk::getTickCount()), m_total(100), m_consumed(0), m_heartbeatMs(0), m_percentScale(100),
      m_lastAbortPoll(0) {}

ProgressMonitor::ProgressMonitor(ProgressEvent* sink, uint32_t heartbeatMs, uint32_t percentScale, int64_t total)
    : ProgressMonitor() {
    setUp(sink, heartbeatMs, percentScale, total);
    m_inPoolTask = m_sink->isAsyncProgressEvent();
}

ProgressMonitor::~ProgressMonitor() { m_sink = nullptr; }

ProgressMonitor* ProgressMonitor::createNewObject(ProgressEvent* sink, uint32_t heartbeatMs, uint32_t percentScale,
                                                  int64_t total) {
    return new (std::nothrow) ProgressMonitor(sink, heartbeatMs, percentScale, total);
}

void ProgressMonitor::initializePm(ProgressEvent* sink, uint32_t heartbeatMs, uint32_t percentScale, int64_t total) {
    setUp(sink, heartbeatMs, percentScale, total);
}

void ProgressMonitor::setUp(ProgressEvent* sink, uint32_t heartbeatMs, uint32_t percentScale, int64_t total) {
    m_sink = sink ? sink : &m_ownAsyncSink;
    m_heartbeatMs = heartbeatMs;
    if (percentScale < kMinScale) percentScale = 100;
    if (percentScale > kMaxScale) percentScale = kMaxScale;
    m_percentScale = percentScale;
    m_total = total < 0 ? 0 : total;
    m_consumed = 0;
    m_initialAmount = 0;
    m_lastPercent = 0;
    m_lastAbortPoll = 0;
    m_aborted = false;
    m_percentSuspended = false;
    m_abortPollingOff = false;
    m_holdFinalPercent = false;
    m_lastHeartbeat = Psdk::getTickCount();
}

ProgressEvent* ProgressMonitor::getProgEvent_CAREFUL() { return isValidLumvekObject() ? m_sink : nullptr; }

void ProgressMonitor::forceAsyncAbort() { m_ownAsyncSink.m_abortRequested.store(true); }

void ProgressMonitor::clearAbort() {
    m_ownAsyncSink.m_abortRequested.store(false);
    m_aborted = false;
}

bool ProgressMonitor::sinkIsValid() const { return m_sink && m_sink->isValidProgressEvent(); }

bool ProgressMonitor::firePercentDone(uint32_t percent) {
    if (!sinkIsValid()) return false;
    bool abort = false;
    try {
        m_sink->pevPercentDone(static_cast<int>(percent), abort);
    } catch (...) {
        return false;
    }
    return abort;
}

bool ProgressMonitor::fireAbortCheckEvent() {
    if (!sinkIsValid()) return false;
    bool abort = false;
    try {
        m_sink->pevAbortCheck(abort);
    } catch (...) {
        return false;
    }
    return abort;
}

uint32_t ProgressMonitor::percentConsumed64(int64_t amount, int64_t total) const {
    if (total <= 0) return m_percentScale;
    // Scaling both down keeps scale x amount within 64 bits.
    while (total > 1000000) {
        total /= 10;
        amount /= 10;
    }
    return static_cast<uint32_t>(static_cast<int64_t>(m_percentScale) * amount / total);
}

bool ProgressMonitor::heartbeatPoll() {
    if (!m_sink || m_abortPollingOff || m_heartbeatMs == 0) return m_aborted;
    const uint32_t now = Psdk::getTickCount();
    if (now - m_lastHeartbeat > m_heartbeatMs) {
        m_lastAbortPoll = now;
        m_lastHeartbeat = now;
        if (fireAbortCheckEvent()) {
            m_aborted = true;
            return true;
        }
    }
    return m_aborted;
}

bool ProgressMonitor::consume(int64_t amount, bool countWhileSuspended, bool poll, LogBase& log) {
    if (!isValidLumvekObject()) return false;
    if (amount < 0) amount = 0;
    const bool suspended = m_percentSuspended && !countWhileSuspended;
    if (verbose() && !suspended && m_total > 0) log.LogDataInt64("consumeProgress", amount);

    if (!suspended && m_total != 0) {
        const uint32_t before = percentConsumed64(m_consumed, m_total);
        m_consumed += amount;
        if (m_consumed > m_total) {
            if (verbose()) {
                log.LogError("Amount consumed is greater than the total.");
                log.LogDataInt64("m_consumed64", m_consumed);
                log.LogDataInt64("m_totalAmount64", m_total);
            }
            m_consumed = m_total;
        }
        const uint32_t after = percentConsumed64(m_consumed, m_total);
        if (!m_sink) return m_aborted;
        if (after > before && after > m_lastPercent) {
            m_lastHeartbeat = Psdk::getTickCount();
            if (!(m_holdFinalPercent && after == m_percentScale)) {
                m_lastPercent = after;
                if (verbose()) log.LogDataInt64("percentDoneCB", after);
                if (firePercentDone(after)) {
                    m_aborted = true;
                    return true;
                }
            }
            return m_aborted;
        }
    }
    return poll ? heartbeatPoll() : m_aborted;
}

bool ProgressMonitor::consumeProgress(int64_t amount, LogBase& log) { return consume(amount, false, true, log); }

bool ProgressMonitor::consumeProgressA(int64_t amount, LogBase& log) { return consume(amount, true, true, log); }

void ProgressMonitor::consumeProgressNoAbort(int64_t amount, LogBase& log) {
    if (m_percentSuspended || amount < 0) return;
    consume(amount, false, false, log);
}

void ProgressMonitor::consumeRemaining(LogBase& log) {
    if (!isValidLumvekObject()) return;
    if (m_consumed < m_total) consumeProgressNoAbort(m_total - m_consumed, log);
    if (m_holdFinalPercent && m_sink) {
        m_lastHeartbeat = Psdk::getTickCount();
        if (verbose()) log.LogDataInt64("consumeRemainingCB", m_percentScale);
        firePercentDone(m_percentScale);
    }
}

void ProgressMonitor::setAmountConsumed(int64_t amount, bool& abort, LogBase& log) {
    abort = false;
    if (!isValidLumvekObject()) return;
    if (amount < 0) amount = 0;
    if (verbose()) log.LogDataInt64("setAmountConsumed", amount);
    const uint32_t before = percentConsumed64(m_consumed, m_total);
    m_consumed = amount < m_total ? amount : m_total;
    const uint32_t after = percentConsumed64(m_consumed, m_total);
    if (m_sink && after > before && after > m_lastPercent && !(m_holdFinalPercent && after == m_percentScale)) {
        m_lastPercent = after;
        if (verbose()) log.LogDataInt64("setPercentDoneCB", after);
        if (firePercentDone(after)) {
            abort = true;
            m_aborted = true;
        }
    }
}

void ProgressMonitor::progressReset(int64_t total, LogBase& log) {
    if (!isValidLumvekObject()) return;
    if (verbose()) log.LogDataInt64("progressReset", total);
    m_total = total < 0 ? 0 : total;
    m_consumed = 0;
    m_aborted = false;
    m_lastPercent = 0;
    if (m_initialAmount != 0) {
        if (m_initialAmount > m_total) m_initialAmount = m_total;
        if (m_initialAmount < 0) m_initialAmount = 0;
        bool ignored = false;
        setAmountConsumed(m_initialAmount, ignored, log);
    }
}

bool ProgressMonitor::abortCheck(LogBase& log) {
    if (!isValidLumvekObject()) return false;
    if (m_threadPoolFinalizing.load() && m_inPoolTask) {
        log.LogInfo("Aborting async method call because the thread pool is being finalized.");
        return true;
    }
    if (log.m_abortCurrent.exchange(false)) {
        m_aborted = true;
        return true;
    }
    if (m_aborted) return true;
    if (!m_sink) return false;
    if (m_sink->m_abortRequested.load()) return true;
    if (m_heartbeatMs == 0) return false;
    const uint32_t now = Psdk::getTickCount();
    // A clock that wrapped or stood still restarts the interval.
    if (m_lastAbortPoll >= now) {
        m_lastAbortPoll = now;
        return false;
    }
    if (now - m_lastAbortPoll < m_heartbeatMs) return false;
    fireAbortCheck();
    return m_aborted;
}

bool ProgressMonitor::fireAbortCheck() {
    const uint32_t now = Psdk::getTickCount();
    m_lastAbortPoll = now;
    m_lastHeartbeat = now;
    if (!m_aborted) m_aborted = fireAbortCheckEvent();
    return m_aborted;
}

bool ProgressMonitor::get_Aborted(LogBase& log) {
    if (!isValidLumvekObject()) {
        log.LogError("Invalid ProgressMonitor Object!");
        return true;
    }
    if (log.m_abortCurrent.exchange(false)) {
        m_aborted = true;
        return true;
    }
    return m_aborted;
}

void ProgressMonitor::pprogressInfo(ProgressEvent* sink, const char* name, const char* value) {
    if (!sink || !name || !value || !sink->isValidProgressEvent()) return;
    try {
        sink->pevProgressInfo(name, value);
    } catch (...) {}
}

void ProgressMonitor::progressInfo(const char* name, const char* value) {
    if (isValidLumvekObject()) pprogressInfo(m_sink, name, value);
}

void ProgressMonitor::progressInfoInt(const char* name, int value) {
    StringBuffer text;
    text.append(value);
    progressInfo(name, text.getString());
}

void ProgressMonitor::progressInfoInt64(const char* name, int64_t value) {
    StringBuffer text;
    text.appendInt64(value);
    progressInfo(name, text.getString());
}

void ProgressMonitor::textData(const char* text) {
    if (!text || !isValidLumvekObject() || !sinkIsValid()) return;
    try {
        m_sink->pevTextData(text);
    } catch (...) {}
}

void ProgressMonitor::binaryData(const void* data, uint32_t count) {
    if (!data || count == 0 || !isValidLumvekObject() || !sinkIsValid()) return;
    try {
        m_sink->pevBinaryData(data, count);
    } catch (...) {}
}

// ---- ProgressMonitorPtr ----

ProgressMonitorPtr::ProgressMonitorPtr(ProgressEvent* sink, uint32_t heartbeatMs, uint32_t percentScale, int64_t total)
    : m_pm(nullptr) {
    if (sink) m_pm = ProgressMonitor::createNewObject(sink, heartbeatMs, percentScale, total < 0 ? 0 : total);
}

ProgressMonitorPtr::~ProgressMonitorPtr() {
    LumvekObject::deleteObject(m_pm);
    m_pm = nullptr;
}

ProgressMonitorPtr* ProgressMonitorPtr::createNewObject(ProgressEvent* sink, uint32_t heartbeatMs,
                                                        uint32_t percentScale, int64_t total) {
    return new (std::nothrow) ProgressMonitorPtr(sink, heartbeatMs, percentScale, total);
}

ProgressMonitor* ProgressMonitorPtr::getPm() {
    if (m_pm && !m_pm->isValidLumvekObject()) m_pm = nullptr;
    return m_pm;
}

void ProgressMonitorPtr::newAsyncPm_careful(uint32_t percentScale, int64_t total) {
    LumvekObject::deleteObject(getPm());
    m_pm = ProgressMonitor::createNewObject(nullptr, 100, percentScale, total);
}

void ProgressMonitorPtr::reInitializePm(ProgressEvent* sink, uint32_t heartbeatMs, uint32_t percentScale,
                                        int64_t total) {
    if (ProgressMonitor* pm = getPm()) pm->initializePm(sink, heartbeatMs, percentScale, total);
}

void ProgressMonitorPtr::consumeRemaining(LogBase& log) {
    if (ProgressMonitor* pm = getPm()) pm->consumeRemaining(log);
}

void ProgressMonitorPtr::progressReset(int64_t total, LogBase& log) {
    if (ProgressMonitor* pm = getPm()) pm->progressReset(total, log);
}

void ProgressMonitorPtr::clearAbort() {
    if (ProgressMonitor* pm = getPm()) pm->clearAbort();
}

void ProgressMonitorPtr::forceAsyncAbort() {
    if (ProgressMonitor* pm = getPm()) pm->forceAsyncAbort();
}

AsyncProgressEvent* ProgressMonitorPtr::getAsyncProgressEvent() {
    ProgressMonitor* pm = getPm();
    return pm ? pm->getAsyncProgressEvent() : nullptr;
}

bool ProgressMonitorPtr::get_Aborted(LogBase& log) {
    if (ProgressMonitor* pm = getPm()) return pm->get_Aborted(log);
    return log.m_abortCurrent.exchange(false);
}

bool ProgressMonitorPtr::abortCheck(LogBase& log) {
    ProgressMonitor* pm = getPm();
    if (!pm) return get_Aborted(log);
    return pm->get_Aborted(log) || pm->abortCheck(log);
}
