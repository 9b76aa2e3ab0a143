// One asynchronous call: the component it belongs to (the caller), the
// dispatcher that knows how to call that one method, the arguments, the
// typed result, the event sink the method reports through, and the state the
// application polls. A wrapper's Async method packs the call; Run queues it on
// the thread pool, RunSynchronously runs it on the calling thread.
//
// A secret text argument (a password) is kept encrypted under a random key
// of the task's own, decrypted only into a wiped string for the method, and
// wiped with the key once the task has run or was canceled before running,
// or at the latest when the task goes.
//
// A failed method does not fail its task: the task ends "completed" (or
// "aborted" after Cancel) and TaskSuccess, ResultErrorText and the result
// tell the outcome.
#pragma once

#include <atomic>
#include <cstdint>
#include <thread>

#include "core/DataBuffer.h"
#include "core/ExtPtrArray.h"
#include "core/LumvekCritSec.h"
#include "core/XString.h"
#include "frame/_clsTaskBase.h"
#include "frame/lvTaskArg.h"
#include "platform/AsyncProgressEvent.h"

class ProgressEvent;

class ClsTask : public _clsTaskBase {
public:
    // Calls the caller's ordinary method with the task's arguments and sink
    // and records the outcome; false when it could not call it.
    typedef bool (*TaskFunction)(ClsBase* caller, ClsTask* task);

    // Null when memory runs out.
    static ClsTask* createNewCls();
    ~ClsTask() override;

    bool callTaskFunction(LogBase* log) override;
    void requestAbort() override;

    // ---- Packing a call (the Async methods) ----
    // Binds the caller (holding one reference) and the dispatcher: state
    // "loaded" with a caller, "empty" without.
    void setTaskFunction(ClsBase* caller, TaskFunction dispatcher);
    // The application-side sink the task's own sink forwards to; the task
    // owns it from then on.
    void setAppProgressEvent(ProgressEvent* sink);
    // The sink the dispatcher hands to the method.
    ProgressEvent* getTaskProgressEvent() { return &m_progressSink; }

    // Each appends one argument; false when memory runs out.
    bool pushStringArgU(const uint16_t* utf16);
    bool pushStringArgW(const wchar_t* text);
    bool pushStringArg(const char* text, bool utf8);
    // Adopts s; false for null.
    bool pushXStringArg(XString* s);
    // A secret text (null is the empty text), kept encrypted; false when
    // memory runs out or it cannot be encrypted.
    bool pushSecretArgU(const uint16_t* utf16);
    bool pushIntArg(int v);
    bool pushULongArg(unsigned long v);
    bool pushInt64Arg(int64_t v);
    bool pushBoolArg(bool v);
    // Takes over the bytes: the caller's buffer is left empty.
    bool pushBinaryArg(DataBuffer& bytes);
    bool pushBinaryArg_copy(DataBuffer& bytes);
    // Holds one reference to obj (which may be null: no object).
    bool pushObjectArg(ClsBase* obj);

    // Argument reads by index, in push order; the "nothing" value for an
    // index out of range or a record of another kind.
    bool getStringArg(int i, XString& out);
    // out is marked secure and receives a secret argument's text.
    bool getSecretArg(int i, XString& out);
    int getIntArg(int i);
    unsigned long getULongArg(int i);
    int64_t getInt64Arg(int i);
    bool getBoolArg(int i);
    // Moves the bytes into out: a second read gives nothing.
    bool getBinaryArg(int i, DataBuffer& out);
    ClsBase* getObjectArg(int i);
    int getArgType(int i);

    // ---- Recording the result (the dispatchers) ----
    void setBoolStatusResult(bool ok);
    void setIntStatusResult(int n);
    void setBoolResult(bool b);
    void setIntResult(int n);
    void setULongResult(unsigned long n);
    void setInt64Result(int64_t n);
    void setStringResult(bool ok, XString& s);
    // Takes over b's bytes, also when not ok.
    void setBinaryResult(bool ok, DataBuffer& b);
    // Adopts the caller's reference to obj, as a wrapper adopts an object a
    // method returns; null records a failure.
    void setObjectResult(ClsBase* obj);

    // ---- Public members ----
    bool Run();
    bool RunSynchronously();
    bool Cancel();
    bool Wait(int maxWaitMs);

    bool get_TaskSuccess() const { return m_taskSuccess.load(); }
    void get_ResultErrorText(XString& out);
    void get_ResultType(XString& out);
    int get_PercentDone() const;
    bool get_KeepProgressLog() const;
    void put_KeepProgressLog(bool keep);
    int get_ProgressLogSize();
    bool ProgressInfoName(int i, XString& out);
    bool ProgressInfoValue(int i, XString& out);
    void RemoveProgressInfo(int i);
    void ClearProgressLog();

    bool GetResultBool();
    int GetResultInt();
    bool GetResultString(XString& out);
    // Moves the bytes out: a second call gets none.
    bool GetResultBytes(DataBuffer& out);
    bool CopyResultBytes(DataBuffer& out);
    // The held component when its class number is classId; no reference is
    // added.
    ClsBase* GetResultObject(int classId);
    ClsBase* GetCallerObject(int classId);

    // Whether the recorded result says if the method succeeded, and if so
    // whether it did (a task chain stops on a failure).
    bool resultIsStatus() const { return m_resultIsStatus; }
    bool resultSucceeded() const { return m_resultSucceeded; }

    // Set by the event router while the application's completed handler runs,
    // on the thread that runs it.
    void setInCompletedCallback(bool on) {
        m_completedHandlerThread.store(on ? std::this_thread::get_id() : std::thread::id());
    }
    bool inCompletedCallback() const { return m_completedHandlerThread.load() != std::thread::id(); }
    // A task belongs to at most one chain; false when it already does.
    bool claimForChain() { return !m_inChain.exchange(true); }

private:
    ClsTask();

    // The handler may not wait on, restart or cancel the task that reports;
    // another thread's calls go on, so its Wait sees the task completed.
    bool usable() const { return isValidTask() && m_completedHandlerThread.load() != std::this_thread::get_id(); }
    bool pushArg(_lvTaskArg* arg);
    _lvTaskArg* argAt(int i, int kind);
    // Empties every secret argument and the key they were encrypted under.
    void wipeSecrets();
    // The result-record steps common to every setter.
    void recordResult(bool isStatus, bool succeeded);

    ClsBase* m_caller;  // one reference held
    TaskFunction m_dispatcher;
    ExtPtrArray m_args;  // _lvTaskArg, owned
    // The key of the secret arguments, made with the first. The wipe after a
    // run and the one of a cancel may meet: both hold the lock.
    LumvekCritSec m_secretLock;
    DataBuffer m_secretKey;
    // The result, the captured error text and the result flags are written
    // by the thread that runs the task and read by others: under this lock.
    LumvekCritSec m_resultLock;
    _lvTaskArg m_result;
    XString m_resultErrorText;
    bool m_resultIsStatus;
    bool m_resultSucceeded;
    std::atomic<bool> m_taskSuccess;
    AsyncProgressEvent m_progressSink;
    std::atomic<std::thread::id> m_completedHandlerThread;
    std::atomic<bool> m_inChain;
};
