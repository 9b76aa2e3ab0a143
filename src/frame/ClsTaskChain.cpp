#include "frame/ClsTaskChain.h"

#include <new>

#include "frame/ClsTask.h"
#include "frame/lvThreadPool.h"

ClsTaskChain::ClsTaskChain() : m_stopOnFailedTask(true), m_currentIndex(0) {
    // Cancel reads the list without the chain's lock while a run holds it.
    m_tasks.makeThreadSafe();
}

ClsTaskChain::~ClsTaskChain() {}

ClsTaskChain* ClsTaskChain::createNewCls() { return new (std::nothrow) ClsTaskChain(); }

ClsTask* ClsTaskChain::taskAt(int i) { return static_cast<ClsTask*>(m_tasks.elementAt(i)); }

bool ClsTaskChain::Append(ClsTask& task) {
    if (!isValidTask()) return false;
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "Append");
    if (!task.isValidTask()) return false;
    if (!task.claimForChain()) {
        m_log.LogError("Task is already contained in a task chain.");
        return false;
    }
    task.incRefCount();
    if (!m_tasks.appendRefCounted(&task)) {
        task.decRefCount();
        return false;
    }
    setTaskStatus(kStatusLoaded);
    return true;
}

int ClsTaskChain::get_NumTasks() {
    if (!isValidTask()) return 0;
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "NumTasks");
    return m_tasks.getSize();
}

ClsTask* ClsTaskChain::GetTask(int index) {
    if (!isValidTask()) return nullptr;
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "GetTask");
    ClsTask* task = taskAt(index);
    if (task) task->incRefCount();
    return task;
}

void ClsTaskChain::get_Status(XString& out) {
    if (!isValidTask()) {
        out.setFromUtf8("Invalid task object");
        return;
    }
    CritSecExitor cs(this);
    _clsTaskBase::get_Status(out);
}

bool ClsTaskChain::checkLoaded() {
    if (get_StatusInt() == kStatusLoaded) return true;
    m_log.LogError("A task chain can only be run when it is in the loaded state.");
    m_log.LogData("taskState", statusText(get_StatusInt()));
    return false;
}

bool ClsTaskChain::Run() {
    if (!isValidTask()) return false;
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "Run");
    if (isCanceled()) {
        m_log.LogError("This task chain has already been canceled.");
        return false;
    }
    if (!checkLoaded()) return false;
    return _lvThreadPool::runOnPool(this, m_log);
}

bool ClsTaskChain::RunSynchronously() {
    if (!isValidTask()) return false;
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "RunSynchronously");
    if (!checkLoaded()) return false;
    return callTaskFunction(&m_log);
}

bool ClsTaskChain::callTaskFunction(LogBase* log) {
    if (!isValidTask()) return false;
    CritSecExitor cs(this);
    _clsOwner selfRef;
    incRefCount();
    selfRef.m_p = this;
    RunRegistration running(*this);
    if (!beginRun()) {
        if (log) log->LogInfo("Task chain already canceled.");
        return true;
    }
    const int n = m_tasks.getSize();
    for (int i = 0; i < n; ++i) {
        if (isCanceled()) {
            if (log) log->LogInfo("Task chain already canceled.");
            setTaskStatus(kStatusCanceled);
            return true;
        }
        m_currentIndex.store(i);
        ClsTask* task = taskAt(i);
        if (!task || !task->callTaskFunction(log)) {
            if (log) log->LogInfo("Task chain internal failure.");
            setTaskStatus(kStatusAborted);
            return false;
        }
        if (m_stopOnFailedTask.load() && task->resultIsStatus() && !task->resultSucceeded()) {
            setTaskStatus(kStatusAborted);
            return false;
        }
    }
    setTaskStatus(kStatusCompleted);
    return true;
}

bool ClsTaskChain::Cancel() {
    if (!isValidTask()) return false;
    LogContextExitor ctx(*this, "Cancel");
    logTaskStatus("initialTaskStatus", get_StatusInt(), m_log);
    if (!get_Live()) return false;
    // Tasks leave the list only with the chain, so the pointer stays good
    // without the chain's lock (which a run holds).
    ClsTask* task = taskAt(m_currentIndex.load());
    if (!task) return true;
    return task->Cancel();
}

bool ClsTaskChain::Wait(int maxWaitMs) {
    if (!isValidTask()) return false;
    return waitWhileLive(maxWaitMs);
}
