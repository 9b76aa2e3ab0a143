#include "files/lvStreamBuf.h"

#include <new>

#include "core/LumvekObject.h"
#include "frame/lvSemaphore.h"
#include "core/LogBase.h"
#include "platform/ProgressMonitor.h"
#include "platform/Psdk.h"
#include "platform/lvIoParams.h"

// ---- _lvStreamBuf ----

_lvStreamBuf::_lvStreamBuf()
    : m_validity(kValidWord), m_declaredLength(-1), m_readIdx(0), m_endOfStream(false), m_readerWaiting(false),
      m_semaphore(nullptr), m_overLimit(false), m_flowControl(true) {}

_lvStreamBuf::~_lvStreamBuf() {
    if (m_validity != kValidWord) {
        Psdk::badObjectFound();
        return;
    }
    lvClearValidWord(m_validity);
    delete m_semaphore;
    m_semaphore = nullptr;
}

_lvStreamBuf* _lvStreamBuf::createNewStreamBuf() {
    _lvStreamBuf* q = new (std::nothrow) _lvStreamBuf();
    if (q) q->incRefCount();
    return q;
}

bool _lvStreamBuf::initStreamBufSem(LogBase& log) {
    if (!checkStreamBuf()) {
        Psdk::badObjectFound();
        return false;
    }
    CritSecExitor cs(this);
    if (!m_semaphore) m_semaphore = _lvSemaphore::createNewSemaphore(0, log);
    return m_semaphore != nullptr;
}

uint32_t _lvStreamBuf::unreadCount() const {
    const uint32_t size = m_data.getSize();
    return m_readIdx < size ? size - m_readIdx : 0;
}

void _lvStreamBuf::wakeReader(LogBase& log) {
    // One pending light is enough: the woken reader takes everything queued.
    if (m_readerWaiting && m_semaphore && m_semaphore->pendingCount() == 0) m_semaphore->giveGreenLight(log);
}

void _lvStreamBuf::afterDepositFlowCheck() {
    // Measured on the whole buffer, the consumed prefix included.
    if (!m_overLimit && m_data.getSize() > kFlowLimit) m_overLimit = true;
}

bool _lvStreamBuf::flowControlWait(_lvIoParams& p, LogBase& log) {
    ProgressMonitor* pm = p.m_progressMonitor;
    for (int pass = 0; pass < kFlowWaitPasses; ++pass) {
        if (!m_overLimit) return true;
        if (pm) {
            if (Psdk::sleepMsPm(1, pm, log)) return false;
        } else {
            Psdk::sleepMs(1);
        }
    }
    // A slow reader holds a writer back; it never makes the write fail.
    return true;
}

bool _lvStreamBuf::depositData(const unsigned char* data, uint32_t n, _lvIoParams& p, LogBase& log) {
    if (!data || n == 0) return true;
    if (!checkStreamBuf()) {
        Psdk::badObjectFound();
        return false;
    }
    bool woke = false;
    {
        CritSecExitor cs(this);
        if (!m_data.append(data, n)) {
            log.MemoryAllocFailed(__LINE__, n);
            return false;
        }
        if (m_readerWaiting && m_semaphore) {
            woke = true;
            wakeReader(log);
        } else if (m_flowControl) {
            afterDepositFlowCheck();
        }
    }
    if (!m_flowControl || woke) return true;
    return flowControlWait(p, log);
}

bool _lvStreamBuf::depositDb(DataBuffer& data, bool take, _lvIoParams& p, LogBase& log) {
    if (data.getSize() == 0) return true;
    if (!checkStreamBuf()) {
        Psdk::badObjectFound();
        return false;
    }
    {
        CritSecExitor cs(this);
        // Borrowed memory is never moved in: it belongs to the caller.
        if (take && unreadCount() == 0 && !data.isBorrowed()) {
            m_data.takeData(data);
            m_readIdx = 0;
            wakeReader(log);
            return true;
        }
    }
    return depositData(data.getData2(), data.getSize(), p, log);
}

bool _lvStreamBuf::withdraw(uint32_t maxCount, DataBuffer& out, LogBase& log) {
    const uint32_t size = m_data.getSize();
    if (size == 0 || m_readIdx >= size) {
        m_overLimit = false;
        return true;
    }
    uint32_t n = size - m_readIdx;
    if (maxCount != 0 && maxCount < n) n = maxCount;

    if (out.getSize() == 0 && m_readIdx == 0 && n == size && !m_data.isBorrowed()) {
        out.takeData(m_data);
        m_readIdx = 0;
        m_overLimit = false;
        return true;
    }
    if (!out.append(m_data.getData2() + m_readIdx, n)) {
        log.MemoryAllocFailed(__LINE__, n);
        return false;
    }
    m_readIdx += n;
    if (m_readIdx == size) {
        m_data.clear();
        m_readIdx = 0;
        m_overLimit = false;
        return true;
    }
    // Compaction moves memory only past large consumed prefixes.
    const uint32_t left = size - m_readIdx;
    if (m_readIdx > kCompactAt) {
        if (left < kCompactSmallTail) {
            m_data.slideTailToFront(left);
            m_readIdx = 0;
            m_overLimit = false;
            return true;
        }
        if (m_readIdx > kCompactAlways) {
            m_data.slideTailToFront(left);
            m_readIdx = 0;
        }
    }
    if (m_overLimit && m_data.getSize() <= kFlowLimit) m_overLimit = false;
    return true;
}

bool _lvStreamBuf::waitAndWithdraw(uint32_t timeoutMs, bool& timedOut, uint32_t maxCount, DataBuffer& out,
                                   LogBase& log) {
    timedOut = false;
    if (!checkStreamBuf()) {
        Psdk::badObjectFound();
        return false;
    }
    const uint32_t start = Psdk::getTickCount();
    {
        CritSecExitor cs(this);
        if (m_readerWaiting) {
            log.LogError("Error: Another thread is waiting on the same stream data.");
            return false;
        }
        if (unreadCount()) return withdraw(maxCount, out, log);
        if (timeoutMs == 0) {
            timedOut = true;
            return false;
        }
        if (m_endOfStream) return false;
        if (!m_semaphore) {
            log.LogError("No stream buffer semaphore.");
            return false;
        }
        // Set under the lock that depositors take, so a deposit made between
        // this check and the wait still gives the light.
        m_readerWaiting = true;
    }
    for (;;) {
        const uint32_t elapsed = Psdk::getTickCount() - start;
        const uint32_t left = elapsed < timeoutMs ? timeoutMs - elapsed : 0;
        bool semTimedOut = false;
        const bool lit = left != 0 && m_semaphore->waitForGreenLight(left, semTimedOut, log);
        CritSecExitor cs(this);
        if (!lit) {
            m_readerWaiting = false;
            // A light given just as the wait ran out still finds the bytes.
            if (unreadCount()) return withdraw(maxCount, out, log);
            timedOut = true;
            return false;
        }
        // A light left over from an earlier wait finds nothing new: keep
        // waiting for the rest of the time.
        if (unreadCount() || m_endOfStream) {
            m_readerWaiting = false;
            return withdraw(maxCount, out, log);
        }
    }
}

void _lvStreamBuf::withdrawAvailable(DataBuffer& out, LogBase& log) {
    if (!checkStreamBuf()) {
        Psdk::badObjectFound();
        return;
    }
    CritSecExitor cs(this);
    if (unreadCount() == 0) return;
    if (out.getSize() == 0 && m_readIdx == 0 && !m_data.isBorrowed()) {
        out.takeData(m_data);
    } else if (!out.append(m_data.getData2() + m_readIdx, unreadCount())) {
        log.MemoryAllocFailed(__LINE__, unreadCount());
    }
    m_data.clear();
    m_readIdx = 0;
    m_overLimit = false;
}

void _lvStreamBuf::setEndOfStream(LogBase& log) {
    if (!checkStreamBuf()) {
        Psdk::badObjectFound();
        return;
    }
    CritSecExitor cs(this);
    m_endOfStream = true;
    wakeReader(log);
}

bool _lvStreamBuf::getStreamHasEnded() {
    if (!checkStreamBuf()) return true;
    CritSecExitor cs(this);
    return m_endOfStream && unreadCount() == 0;
}

bool _lvStreamBuf::dataAvailable() { return numBytesAvailable() != 0; }

uint32_t _lvStreamBuf::numBytesAvailable() {
    if (!checkStreamBuf()) return 0;
    CritSecExitor cs(this);
    return unreadCount();
}

// ---- _lvStreamBufHolder ----

_lvStreamBufHolder::~_lvStreamBufHolder() {
    if (!checkHolder()) return;
    delStreamBuf();
    lvClearValidWord(m_holderValidity);
}

bool _lvStreamBufHolder::checkHolder() const {
    if (m_holderValidity == kValidWord) return true;
    Psdk::badObjectFound();
    return false;
}

_lvStreamBuf* _lvStreamBufHolder::lockStreamBuf() {
    if (!checkHolder()) return nullptr;
    CritSecExitor cs(this);
    if (!m_streamBuf) return nullptr;
    m_streamBuf->incRefCount();
    return m_streamBuf;
}

bool _lvStreamBufHolder::releaseStreamBuf(_lvStreamBuf* locked) {
    if (!locked || !checkHolder()) return false;
    CritSecExitor cs(this);
    // The holder's own reference keeps a held queue alive; a queue the
    // holder has let go of meanwhile dies here with its last user.
    locked->decRefCount();
    return true;
}

_lvStreamBuf* _lvStreamBufHolder::newStreamBuf() {
    if (!checkHolder()) return nullptr;
    CritSecExitor cs(this);
    if (m_streamBuf) {
        m_streamBuf->decRefCount();
        m_streamBuf = nullptr;
    }
    m_streamBuf = _lvStreamBuf::createNewStreamBuf();
    if (!m_streamBuf) return nullptr;
    m_streamBuf->incRefCount();
    return m_streamBuf;
}

bool _lvStreamBufHolder::shareStreamBuf(_lvStreamBuf* q) {
    if (!checkHolder()) return false;
    CritSecExitor cs(this);
    if (q == m_streamBuf) return true;
    if (m_streamBuf) m_streamBuf->decRefCount();
    m_streamBuf = q;
    if (q) q->incRefCount();
    return true;
}

void _lvStreamBufHolder::delStreamBuf() {
    if (!checkHolder()) return;
    CritSecExitor cs(this);
    if (m_streamBuf) m_streamBuf->decRefCount();
    m_streamBuf = nullptr;
}

bool _lvStreamBufHolder::hasStreamBuf() {
    if (!checkHolder()) return false;
    CritSecExitor cs(this);
    return m_streamBuf != nullptr;
}
