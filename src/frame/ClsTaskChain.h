// Several tasks run one after the other as one unit of asynchronous work, on
// one pool worker (Run) or on the calling thread (RunSynchronously). By
// default the chain stops at the first task whose method reports failure.
//
// A run holds the chain's lock from start to end: Append, NumTasks, GetTask,
// Status, Run and RunSynchronously from other threads wait for it, while
// StatusInt, Inert, Live, Finished, Cancel and Wait answer at once.
#pragma once

#include <atomic>

#include "core/ExtPtrArrayRc.h"
#include "frame/_clsTaskBase.h"

class ClsTask;

class ClsTaskChain : public _clsTaskBase {
public:
    // Null when memory runs out.
    static ClsTaskChain* createNewCls();
    ~ClsTaskChain() override;

    bool callTaskFunction(LogBase* log) override;

    bool get_StopOnFailedTask() const { return m_stopOnFailedTask.load(); }
    void put_StopOnFailedTask(bool stop) { m_stopOnFailedTask.store(stop); }

    // Adds a task at the end (holding a reference); the chain becomes
    // "loaded". A task belongs to one chain at most.
    bool Append(ClsTask& task);
    int get_NumTasks();
    // Task i with a reference added for the caller; null outside the chain.
    ClsTask* GetTask(int index);
    void get_Status(XString& out);

    bool Run();
    bool RunSynchronously();
    // Cancels the task being run; the chain's own state is left alone.
    bool Cancel();
    bool Wait(int maxWaitMs);

private:
    ClsTaskChain();

    // The task at i without a reference; null outside the chain.
    ClsTask* taskAt(int i);
    // The state-check and error lines shared by Run and RunSynchronously.
    bool checkLoaded();

    std::atomic<bool> m_stopOnFailedTask;
    ExtPtrArrayRc m_tasks;  // ClsTask, one reference each
    std::atomic<int> m_currentIndex;
};
