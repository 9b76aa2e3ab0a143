#include "frame/LvSettings.h"

#include "core/DataBuffer.h"
#include "crypto/LumvekRand.h"
#include "frame/LvTeardown.h"
#include "frame/_clsTaskBase.h"
#include "frame/lvThreadPool.h"
#include "frame/lvThreadPoolLogFile.h"
#include "lumvek/LvString.h"
#include "core/LogDefaults.h"
#include "platform/Psdk.h"

bool LvSettings::m_utf8 = false;
bool LvSettings::m_verboseSsl = false;
bool LvSettings::m_verboseMime = false;
bool LvSettings::m_verboseMimeFields = false;
bool LvSettings::m_verboseXmlDsigVerify = false;
bool LvSettings::m_verboseProgress = false;
bool LvSettings::m_usePkcsConstructedEncoding = false;
int32_t LvSettings::m_pkcsConstructedChunkSize = 1000;
bool LvSettings::m_preferIpv6 = false;
int32_t LvSettings::m_defaultNtlmVersion = 2;
int32_t LvSettings::m_socketRecvBufSize = 4194304;
int32_t LvSettings::m_socketSendBufSize = 262144;
bool LvSettings::m_defaultBulkSendBehavior = false;
std::atomic<bool> LvSettings::m_trustSystemCaRoots(true);
std::atomic<bool> LvSettings::m_autoSearchWinCertStores(true);
std::atomic<bool> LvSettings::m_rejectSelfSignedCerts(false);
bool LvSettings::m_calledCleanupMemory = false;

namespace {

// A new log takes its detail flags from these settings.
[[maybe_unused]] const bool kLogSwitchesBound =
    (LogDefaults::bind({&LvSettings::m_verboseSsl, &LvSettings::m_verboseMime, &LvSettings::m_verboseMimeFields,
                        &LvSettings::m_verboseProgress}),
     true);

// How long the teardown waits, after the pool's own shutdown, for tasks that
// still run (on application threads, or past the pool's wait).
constexpr uint32_t kRunningTaskWaitMs = 5000;

bool waitForRunningTasks(uint32_t limitMs) {
    const uint32_t start = Psdk::getTickCount();
    while (_clsTaskBase::numRunningTasks() > 0) {
        if (Psdk::getTickCount() - start >= limitMs) return false;
        Psdk::sleepMs(10);
    }
    return true;
}

}  // namespace

int LvSettings::getAnsiCodePage() { return Psdk::getAnsiCodePage(); }
void LvSettings::setAnsiCodePage(int codePage) { Psdk::setAnsiCodePage(codePage); }
int LvSettings::getOemCodePage() { return Psdk::getOemCodePage(); }
void LvSettings::setOemCodePage(int codePage) { Psdk::setOemCodePage(codePage); }

bool LvSettings::validateHeap() { return true; }

void LvSettings::initializeMultithreaded() {
    LvString text;
    text.append("InitializeMultithreaded");
    text.getString();
    DataBuffer bytes;
    LumvekRand::randomBytes(10, bytes);
}

void LvSettings::cleanupMemory() {
    // The tables freed below must not be pulled from under a task that is
    // still running: running tasks are told to abort and waited for, and
    // while one still runs nothing is freed.
    _lvThreadPoolLogFile log;
    const int running = _clsTaskBase::numRunningTasks();
    if (running > 0) {
        log.logString(0, "cleanupMemory: asking running tasks to abort.", nullptr);
        log.logDataInt(0, "numRunningTasks", running);
        _clsTaskBase::abortRunningTasks();
    }
    _lvThreadPool::stopThreadPool(false);
    const bool idle = waitForRunningTasks(kRunningTaskWaitMs);
    if (!idle) {
        log.logString(0, "cleanupMemory: tasks are still running; the shared tables are not freed.", nullptr);
        log.logDataInt(0, "numRunningTasks", _clsTaskBase::numRunningTasks());
    }
    _lvThreadPool::finishFinalization(false);
    if (idle) LvTeardown::runSteps(LvTeardown::kWebCache, LvTeardown::kRandomGenerator);
    m_calledCleanupMemory = true;
}
