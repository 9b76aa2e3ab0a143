#include "frame/_clsTaskBase.h"

#include <cstdint>
#include <mutex>

#include "core/LumvekCritSec.h"
#include "crypto/LumvekRand.h"
#include "platform/Psdk.h"

namespace {

// The running tasks, as a list through the tasks. The lock is
// constant-initialised, so it exists before the first task runs.
std::mutex g_runningLock;
_clsTaskBase* g_runningHead = nullptr;
int g_numRunning = 0;

const char* const kStatusTexts[] = {"empty", "loaded", "queued", "running", "canceled", "aborted", "completed"};
const char* const kStatusLogNames[] = {"TASK_STATUS_EMPTY",    "TASK_STATUS_LOADED",   "TASK_STATUS_QUEUED",
                                       "TASK_STATUS_RUNNING",  "TASK_STATUS_CANCELED", "TASK_STATUS_ABORTED",
                                       "TASK_STATUS_COMPLETED"};

// The counter as a non-negative id; 0 when the counter is unavailable.
int32_t idFromCounter(uint32_t counter) {
    const int64_t v = static_cast<int32_t>(counter);
    const int64_t magnitude = v < 0 ? -v : v;
    return static_cast<int32_t>(magnitude > INT32_MAX ? INT32_MAX : magnitude);
}

bool inRange(int number) { return number >= _clsTaskBase::kStatusEmpty && number <= _clsTaskBase::kStatusCompleted; }

}  // namespace

_clsTaskBase::_clsTaskBase()
    : m_nextQueued(nullptr), m_taskValidity(kTaskValidWord), m_taskId(idFromCounter(LumvekRand::getUniqueCounter32())),
      m_statusNumber(kStatusEmpty), m_canceled(false), m_runDepth(0), m_runPrev(nullptr), m_runNext(nullptr) {}

_clsTaskBase::~_clsTaskBase() { lvClearValidWord(m_taskValidity); }

bool _clsTaskBase::callTaskFunction(LogBase*) { return false; }

void _clsTaskBase::requestAbort() {}

int _clsTaskBase::get_StatusInt() const {
    return isValidTask() ? m_statusNumber.load() : static_cast<int>(kStatusAborted);
}

void _clsTaskBase::get_Status(XString& out) {
    if (!isValidTask()) {
        out.setFromUtf8("Invalid task object");
        return;
    }
    LightContextExitor ctx(*this, "Status");
    out.setFromUtf8(statusText(get_StatusInt()));
}

bool _clsTaskBase::get_Inert() const {
    const int s = get_StatusInt();
    return isValidTask() && (s == kStatusEmpty || s == kStatusLoaded);
}

bool _clsTaskBase::get_Live() const {
    const int s = get_StatusInt();
    return isValidTask() && (s == kStatusQueued || s == kStatusRunning);
}

bool _clsTaskBase::get_Finished() const { return get_StatusInt() >= kStatusCanceled; }

void _clsTaskBase::setTaskStatus(int number) {
    if (isValidTask()) m_statusNumber.store(number);
}

void _clsTaskBase::markCanceled() {
    if (!isValidTask()) return;
    m_canceled.store(true);
    m_statusNumber.store(kStatusCanceled);
}

bool _clsTaskBase::beginRun() {
    int s = m_statusNumber.load();
    for (;;) {
        if (m_canceled.load() || s == kStatusCanceled) return false;
        if (m_statusNumber.compare_exchange_weak(s, kStatusRunning)) return true;
    }
}

bool _clsTaskBase::cancelIfQueued() {
    int expected = kStatusQueued;
    if (!m_statusNumber.compare_exchange_strong(expected, kStatusCanceled)) return false;
    m_canceled.store(true);
    return true;
}

const char* _clsTaskBase::statusText(int number) { return inRange(number) ? kStatusTexts[number - 1] : ""; }

void _clsTaskBase::logTaskStatus(const char* name, int number, LogBase& log) {
    if (inRange(number))
        log.LogData(name, kStatusLogNames[number - 1]);
    else
        log.LogDataLong(name, number);
}

void _clsTaskBase::get_UserData(XString& out) {
    if (!isValidTask()) {
        out.setFromUtf8("Invalid task object");
        return;
    }
    CritSecExitor cs(this);
    out.copyFromX(m_userData);
}

void _clsTaskBase::put_UserData(XString& text) {
    if (!isValidTask()) return;
    CritSecExitor cs(this);
    m_userData.copyFromX(text);
}

void _clsTaskBase::SleepMs(int ms) {
    if (ms > 0) Psdk::sleepMs(static_cast<unsigned>(ms));
}

bool _clsTaskBase::waitWhileLive(int maxWaitMs) {
    const unsigned limit = maxWaitMs < 0 ? 600000u : static_cast<unsigned>(maxWaitMs);
    LogContextExitor ctx(*this, "Wait");
    logTaskStatus("initialTaskStatus", get_StatusInt(), m_log);
    int s = get_StatusInt();
    if (s == kStatusEmpty || s == kStatusLoaded) return false;
    uint32_t start = Psdk::getTickCount();
    while (s == kStatusQueued || s == kStatusRunning) {
        if (limit != 0) {
            const uint32_t now = Psdk::getTickCount();
            // A counter that wrapped restarts the measure.
            if (now < start) start = now;
            if (now - start >= limit) return false;
        }
        Psdk::sleepMs(2);
        s = get_StatusInt();
    }
    logTaskStatus("endingTaskStatus", s, m_log);
    return true;
}

// ---- the register of running tasks ----

_clsTaskBase::RunRegistration::RunRegistration(_clsTaskBase& task) : m_task(task) {
    std::lock_guard<std::mutex> hold(g_runningLock);
    if (m_task.m_runDepth++ > 0) return;
    m_task.m_runPrev = nullptr;
    m_task.m_runNext = g_runningHead;
    if (g_runningHead) g_runningHead->m_runPrev = &m_task;
    g_runningHead = &m_task;
    ++g_numRunning;
}

_clsTaskBase::RunRegistration::~RunRegistration() {
    std::lock_guard<std::mutex> hold(g_runningLock);
    if (--m_task.m_runDepth > 0) return;
    if (m_task.m_runPrev)
        m_task.m_runPrev->m_runNext = m_task.m_runNext;
    else
        g_runningHead = m_task.m_runNext;
    if (m_task.m_runNext) m_task.m_runNext->m_runPrev = m_task.m_runPrev;
    m_task.m_runPrev = m_task.m_runNext = nullptr;
    --g_numRunning;
}

int _clsTaskBase::numRunningTasks() {
    std::lock_guard<std::mutex> hold(g_runningLock);
    return g_numRunning;
}

void _clsTaskBase::abortRunningTasks() {
    // A registered task is alive: its run holds a reference until it leaves
    // the register, which it cannot do while this lock is held.
    std::lock_guard<std::mutex> hold(g_runningLock);
    for (_clsTaskBase* t = g_runningHead; t; t = t->m_runNext) t->requestAbort();
}
