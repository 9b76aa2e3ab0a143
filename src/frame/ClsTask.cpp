#include "frame/ClsTask.h"

#include <new>

#include "core/DataBuffer.h"
#include "core/lvSecureData.h"
#include "frame/LvWrapperSupport.h"
#include "frame/lvThreadPool.h"

namespace {

const char kInvalidTask[] = "Invalid task object";

bool isLiveComponent(ClsTask* task) { return task->checkObjectValidity(); }

}  // namespace

ClsTask::ClsTask()
    : m_caller(nullptr), m_dispatcher(nullptr), m_resultIsStatus(false), m_resultSucceeded(true), m_taskSuccess(false),
      m_completedHandlerThread(std::thread::id()), m_inChain(false) {
    m_args.setOwnsObjects(true);
    m_secretKey.setSecure(true);
    AsyncProgressEvent::setTaskCheck(&isLiveComponent);
}

ClsTask::~ClsTask() {
    if (m_caller) m_caller->deleteSelf();
    m_caller = nullptr;
}

ClsTask* ClsTask::createNewCls() { return new (std::nothrow) ClsTask(); }

// ---- packing a call ----

void ClsTask::setTaskFunction(ClsBase* caller, TaskFunction dispatcher) {
    if (!isValidTask()) return;
    if (caller != m_caller) {
        if (m_caller) m_caller->deleteSelf();
        m_caller = caller;
        if (m_caller) m_caller->incRefCount();
    }
    m_dispatcher = dispatcher;
    setTaskStatus(m_caller ? kStatusLoaded : kStatusEmpty);
}

void ClsTask::setAppProgressEvent(ProgressEvent* sink) {
    if (isValidTask()) m_progressSink.setAppProgressEvent(sink);
}

bool ClsTask::pushArg(_lvTaskArg* arg) {
    if (!arg) return false;
    if (!isValidTask() || !m_args.appendObject(arg)) {
        delete arg;
        return false;
    }
    return true;
}

bool ClsTask::pushXStringArg(XString* s) {
    if (!s) return false;
    _lvTaskArg* arg = _lvTaskArg::createNewObject();
    if (!arg) {
        delete s;
        return false;
    }
    arg->setString(s);
    return pushArg(arg);
}

bool ClsTask::pushStringArgU(const uint16_t* utf16) {
    XString* s = XString::createNewObject();
    if (s && utf16) s->appendUtf16_xe(reinterpret_cast<const unsigned char*>(utf16));
    return pushXStringArg(s);
}

bool ClsTask::pushStringArgW(const wchar_t* text) {
    XString* s = XString::createNewObject();
    if (s && text) s->setFromWideStr(text);
    return pushXStringArg(s);
}

bool ClsTask::pushStringArg(const char* text, bool utf8) {
    XString* s = XString::createNewObject();
    if (s && text) s->setFromDual(text, utf8);
    return pushXStringArg(s);
}

bool ClsTask::pushSecretArgU(const uint16_t* utf16) {
    if (!isValidTask()) return false;
    _lvTaskArg* arg = _lvTaskArg::createNewObject();
    lvSecureString* secret = arg ? new (std::nothrow) lvSecureString() : nullptr;
    if (!secret) {
        delete arg;
        return false;
    }
    arg->setSecret(secret);
    XBurnAfterUsing text;
    if (utf16) text.appendUtf16_xe(reinterpret_cast<const unsigned char*>(utf16));
    CritSecExitor cs(&m_secretLock);
    if (!secret->setSecString(m_secretKey, text.getUtf8(), m_log)) {
        delete arg;
        return false;
    }
    return pushArg(arg);
}

void ClsTask::wipeSecrets() {
    CritSecExitor cs(&m_secretLock);
    for (int i = 0; i < m_args.getSize(); ++i) {
        lvSecureString* secret = static_cast<_lvTaskArg*>(m_args.elementAt(i))->secret();
        if (secret) secret->secureClear();
    }
    m_secretKey.secureClearWithDeallocate();
}

bool ClsTask::pushIntArg(int v) {
    _lvTaskArg* arg = _lvTaskArg::createNewObject();
    if (arg) arg->setInt(v);
    return pushArg(arg);
}

bool ClsTask::pushULongArg(unsigned long v) {
    _lvTaskArg* arg = _lvTaskArg::createNewObject();
    if (arg) arg->setULong(static_cast<uint32_t>(v));
    return pushArg(arg);
}

bool ClsTask::pushInt64Arg(int64_t v) {
    _lvTaskArg* arg = _lvTaskArg::createNewObject();
    if (arg) arg->setInt64(v);
    return pushArg(arg);
}

bool ClsTask::pushBoolArg(bool v) {
    _lvTaskArg* arg = _lvTaskArg::createNewObject();
    if (arg) arg->setBool(v);
    return pushArg(arg);
}

bool ClsTask::pushBinaryArg(DataBuffer& bytes) {
    _lvTaskArg* arg = _lvTaskArg::createNewObject();
    DataBuffer* b = arg ? DataBuffer::createNewObject() : nullptr;
    if (!b) {
        delete arg;
        return false;
    }
    b->takeData(bytes);
    arg->setBytes(b);
    return pushArg(arg);
}

bool ClsTask::pushBinaryArg_copy(DataBuffer& bytes) {
    _lvTaskArg* arg = _lvTaskArg::createNewObject();
    DataBuffer* b = arg ? DataBuffer::createNewObject() : nullptr;
    if (!b || !b->append(bytes)) {
        delete b;
        delete arg;
        return false;
    }
    arg->setBytes(b);
    return pushArg(arg);
}

bool ClsTask::pushObjectArg(ClsBase* obj) {
    _lvTaskArg* arg = _lvTaskArg::createNewObject();
    _clsBaseHolder* holder = arg ? _clsBaseHolder::createNewObject() : nullptr;
    if (!holder) {
        delete arg;
        return false;
    }
    holder->holdReference(obj);
    arg->setObject(holder);
    return pushArg(arg);
}

_lvTaskArg* ClsTask::argAt(int i, int kind) {
    if (!isValidTask()) return nullptr;
    auto* arg = static_cast<_lvTaskArg*>(m_args.elementAt(i));
    return arg && arg->kind() == kind ? arg : nullptr;
}

bool ClsTask::getStringArg(int i, XString& out) {
    out.clear();
    _lvTaskArg* arg = argAt(i, _lvTaskArg::kString);
    return arg && arg->string() && out.copyFromX(*arg->string());
}

bool ClsTask::getSecretArg(int i, XString& out) {
    out.setSecureX(true);
    out.secureClear();
    _lvTaskArg* arg = argAt(i, _lvTaskArg::kSecret);
    if (!arg || !arg->secret()) return false;
    CritSecExitor cs(&m_secretLock);
    return arg->secret()->getSecStringX(m_secretKey, out, m_log);
}

int ClsTask::getIntArg(int i) {
    _lvTaskArg* arg = argAt(i, _lvTaskArg::kInt);
    return arg ? arg->intValue() : 0;
}

unsigned long ClsTask::getULongArg(int i) {
    _lvTaskArg* arg = argAt(i, _lvTaskArg::kULong);
    return arg ? arg->ulongValue() : 0;
}

int64_t ClsTask::getInt64Arg(int i) {
    _lvTaskArg* arg = argAt(i, _lvTaskArg::kInt64);
    return arg ? arg->int64Value() : 0;
}

bool ClsTask::getBoolArg(int i) {
    _lvTaskArg* arg = argAt(i, _lvTaskArg::kBool);
    return arg && arg->boolValue();
}

bool ClsTask::getBinaryArg(int i, DataBuffer& out) {
    out.clear();
    _lvTaskArg* arg = argAt(i, _lvTaskArg::kBytes);
    return arg && arg->bytes() && out.takeData(*arg->bytes());
}

ClsBase* ClsTask::getObjectArg(int i) {
    _lvTaskArg* arg = argAt(i, _lvTaskArg::kObject);
    return arg ? arg->object() : nullptr;
}

int ClsTask::getArgType(int i) {
    if (!isValidTask()) return _lvTaskArg::kVoid;
    auto* arg = static_cast<_lvTaskArg*>(m_args.elementAt(i));
    if (!arg) return _lvTaskArg::kVoid;
    return arg->kind() == _lvTaskArg::kSecret ? static_cast<int>(_lvTaskArg::kString) : arg->kind();
}

// ---- recording the result ----

void ClsTask::recordResult(bool isStatus, bool succeeded) {
    m_resultIsStatus = isStatus;
    if (isStatus) m_resultSucceeded = succeeded;
}

void ClsTask::setBoolStatusResult(bool ok) {
    if (!isValidTask()) return;
    CritSecExitor cs(&m_resultLock);
    m_result.setBool(ok);
    recordResult(true, ok);
}

void ClsTask::setIntStatusResult(int n) {
    if (!isValidTask()) return;
    CritSecExitor cs(&m_resultLock);
    m_result.setInt(n);
    recordResult(true, n >= 0);
}

void ClsTask::setBoolResult(bool b) {
    if (!isValidTask()) return;
    CritSecExitor cs(&m_resultLock);
    m_result.setBool(b);
    recordResult(false, false);
}

void ClsTask::setIntResult(int n) {
    if (!isValidTask()) return;
    CritSecExitor cs(&m_resultLock);
    m_result.setInt(n);
    recordResult(false, false);
}

void ClsTask::setULongResult(unsigned long n) {
    if (!isValidTask()) return;
    CritSecExitor cs(&m_resultLock);
    m_result.setULong(static_cast<uint32_t>(n));
    recordResult(false, false);
}

void ClsTask::setInt64Result(int64_t n) {
    if (!isValidTask()) return;
    CritSecExitor cs(&m_resultLock);
    m_result.setInt64(n);
    recordResult(false, false);
}

void ClsTask::setStringResult(bool ok, XString& s) {
    if (!isValidTask()) return;
    XString* copy = ok ? s.cloneX() : nullptr;
    CritSecExitor cs(&m_resultLock);
    m_result.setString(copy);
    recordResult(true, ok);
}

void ClsTask::setBinaryResult(bool ok, DataBuffer& b) {
    if (!isValidTask()) return;
    DataBuffer* bytes = DataBuffer::createNewObject();
    if (bytes) bytes->takeData(b);
    CritSecExitor cs(&m_resultLock);
    m_result.setBytes(bytes);
    recordResult(true, ok);
}

void ClsTask::setObjectResult(ClsBase* obj) {
    if (!isValidTask()) {
        if (obj) obj->deleteSelf();
        return;
    }
    _clsBaseHolder* holder = nullptr;
    if (obj) {
        holder = _clsBaseHolder::createNewObject();
        if (holder)
            holder->setClsBasePtr(obj);
        else
            obj->deleteSelf();
    }
    CritSecExitor cs(&m_resultLock);
    m_result.setObject(holder);
    recordResult(true, holder != nullptr);
}

// ---- running ----

bool ClsTask::Run() {
    if (!usable()) return false;
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "Run");
    LogContextExitor runCtx(m_log, "runTask");
    logTaskStatus("initialTaskStatus", get_StatusInt(), m_log);
    if (isCanceled()) {
        m_log.LogError("This task has already been canceled.");
        return false;
    }
    if (get_StatusInt() != kStatusLoaded) {
        m_log.LogError("A task can only be run when it is in the loaded state.");
        m_log.LogData("taskState", statusText(get_StatusInt()));
        return false;
    }
    return _lvThreadPool::runOnPool(this, m_log);
}

bool ClsTask::RunSynchronously() {
    if (!usable()) return false;
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "RunSynchronously");
    if (get_StatusInt() != kStatusLoaded) {
        m_log.LogError("A task can only be run when it is in the loaded state.");
        m_log.LogData("taskState", statusText(get_StatusInt()));
        return false;
    }
    return callTaskFunction(&m_log);
}

bool ClsTask::callTaskFunction(LogBase* log) {
    if (!isValidTask() || !m_caller || !m_caller->checkObjectValidity()) return false;
    // The application may dispose of its wrappers while the task runs.
    _clsOwner selfRef;
    incRefCount();
    selfRef.m_p = this;
    _clsOwner callerRef;
    m_caller->incRefCount();
    callerRef.m_p = m_caller;
    RunRegistration running(*this);

    if (log && log->m_verboseLogging) log->LogInfo("About to call task function...");
    m_taskSuccess.store(false);
    if (!beginRun()) {
        wipeSecrets();
        if (log) log->LogInfo("Task already canceled.");
        return true;
    }
    if (!m_dispatcher) {
        wipeSecrets();
        if (log) log->LogError("Internal error -- missing caller object or async function.");
        return false;
    }
    // False only when the method could not be called at all (a component
    // or wrapper argument missing): the task then failed too. An exception
    // that leaves the method (an allocation failure in code that allocates
    // by throwing) fails the task as it fails a synchronous call, with the
    // reason in the component's log; on a pool thread it would end the
    // application.
    bool escaped = true;
    const bool ok = lvw::guard(m_caller, false, [&] {
        const bool called = m_dispatcher(m_caller, this);
        escaped = false;
        return called;
    });
    wipeSecrets();
    static const char kNotCalled[] = "The task's method could not be called: a component it needs is missing.";
    if (!ok && log) log->LogError(escaped ? "The task's method ended on an internal error." : kNotCalled);

    // What the application reads once the task is finished is in place
    // before the final state is published.
    {
        CritSecExitor cs(&m_resultLock);
        // A result recorded with its outcome is the method's own; the others
        // fall back on the component's LastMethodSuccess.
        const bool success = ok && (m_resultIsStatus                       ? m_resultSucceeded
                                    : m_result.kind() == _lvTaskArg::kBool ? m_result.boolValue()
                                                                           : m_caller->get_LastMethodSuccess());
        m_taskSuccess.store(success);
        // Rendering the log may run out of memory too: the task still ends.
        if (ok || escaped)
            lvw::guardVoid(nullptr, [&] { m_caller->get_LastErrorText(m_resultErrorText); });
        else
            m_resultErrorText.setFromUtf8(kNotCalled);
        // A log that ran out of memory holds nothing; a failed task still
        // says that it failed.
        if (!success && m_resultErrorText.isEmpty())
            m_resultErrorText.setFromUtf8("The task's method failed, and memory ran out for its log.");
    }
    setTaskStatus(m_progressSink.m_abortRequested.load() ? kStatusAborted : kStatusCompleted);
    lvw::guardVoid(nullptr, [&] { m_progressSink.pevTaskCompleted(this); });
    return ok;
}

void ClsTask::requestAbort() { m_progressSink.m_abortRequested.store(true); }

bool ClsTask::Cancel() {
    if (!usable()) return false;
    LogContextExitor ctx(*this, "Cancel");
    logTaskStatus("currentTaskStatus", get_StatusInt(), m_log);
    if (cancelIfQueued()) {
        m_progressSink.m_abortRequested.store(true);
        wipeSecrets();
        return true;
    }
    if (get_StatusInt() == kStatusRunning) {
        m_progressSink.m_abortRequested.store(true);
        return true;
    }
    return false;
}

bool ClsTask::Wait(int maxWaitMs) {
    if (!usable()) return false;
    return waitWhileLive(maxWaitMs);
}

// ---- reading ----

void ClsTask::get_ResultErrorText(XString& out) {
    if (!isValidTask()) {
        out.setFromUtf8(kInvalidTask);
        return;
    }
    LightContextExitor ctx(*this, "ResultErrorText");
    CritSecExitor cs(&m_resultLock);
    out.copyFromX(m_resultErrorText);
}

void ClsTask::get_ResultType(XString& out) {
    if (!isValidTask()) {
        out.setFromUtf8(kInvalidTask);
        return;
    }
    LightContextExitor ctx(*this, "ResultType");
    CritSecExitor cs(&m_resultLock);
    out.setFromUtf8(_lvTaskArg::kindName(m_result.kind()));
}

int ClsTask::get_PercentDone() const { return isValidTask() ? m_progressSink.getLastPercentDone() : 0; }

bool ClsTask::get_KeepProgressLog() const { return isValidTask() && m_progressSink.getKeepProgressLog(); }

void ClsTask::put_KeepProgressLog(bool keep) {
    if (isValidTask()) m_progressSink.setKeepProgressLog(keep);
}

int ClsTask::get_ProgressLogSize() { return isValidTask() ? m_progressSink.getNumPiEvents() : 0; }

bool ClsTask::ProgressInfoName(int i, XString& out) {
    if (!isValidTask()) {
        out.setFromUtf8(kInvalidTask);
        return false;
    }
    return m_progressSink.getPiEventName(i, out);
}

bool ClsTask::ProgressInfoValue(int i, XString& out) {
    if (!isValidTask()) {
        out.setFromUtf8(kInvalidTask);
        return false;
    }
    return m_progressSink.getPiEventValue(i, out);
}

void ClsTask::RemoveProgressInfo(int i) {
    if (isValidTask()) m_progressSink.removePiEvent(i);
}

void ClsTask::ClearProgressLog() {
    if (isValidTask()) m_progressSink.clearPiEvents();
}

bool ClsTask::GetResultBool() {
    if (!isValidTask()) return false;
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "GetResultBool");
    CritSecExitor rs(&m_resultLock);
    return m_result.nonZero();
}

int ClsTask::GetResultInt() {
    if (!isValidTask()) return 0;
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "GetResultInt");
    CritSecExitor rs(&m_resultLock);
    return m_result.kind() == _lvTaskArg::kInt ? m_result.intValue() : 0;
}

bool ClsTask::GetResultString(XString& out) {
    out.clear();
    if (!isValidTask()) {
        out.setFromUtf8(kInvalidTask);
        return true;
    }
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "GetResultString");
    CritSecExitor rs(&m_resultLock);
    XString* s = m_result.string();
    return s && out.copyFromX(*s);
}

bool ClsTask::GetResultBytes(DataBuffer& out) {
    out.clear();
    if (!isValidTask()) return false;
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "GetResultBytes");
    CritSecExitor rs(&m_resultLock);
    DataBuffer* b = m_result.bytes();
    return b && out.takeData(*b);
}

bool ClsTask::CopyResultBytes(DataBuffer& out) {
    out.clear();
    if (!isValidTask()) return false;
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "CopyResultBytes");
    CritSecExitor rs(&m_resultLock);
    if (m_result.kind() != _lvTaskArg::kBytes) return false;
    DataBuffer* b = m_result.bytes();
    return !b || out.append(*b);
}

ClsBase* ClsTask::GetResultObject(int classId) {
    if (!isValidTask()) return nullptr;
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "GetResultObject");
    CritSecExitor rs(&m_resultLock);
    ClsBase* obj = m_result.object();
    return obj && obj->checkObjectValidity() && obj->getClassNumber() == classId ? obj : nullptr;
}

ClsBase* ClsTask::GetCallerObject(int classId) {
    if (!isValidTask()) return nullptr;
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "GetCallerObject");
    ClsBase* c = m_caller;
    return c && c->checkObjectValidity() && c->getClassNumber() == classId ? c : nullptr;
}
