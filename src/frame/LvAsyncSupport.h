// What the generated Async methods, their dispatchers and the task-adopting
// members (LoadTaskCaller, LoadTaskResult) call: the steps of packing a call
// into a task and of moving a wrapper onto a task's component, written once.
#pragma once

#include <new>

#include "frame/ClsTask.h"
#include "frame/LvWrapperSupport.h"
#include "lumvek/LvTaskU.h"

namespace lvw {

// The application-side sink of a task made by a wrapper with events: a
// router over the wrapper's registration, made whether or not an event
// object is registered now. Null for wrappers without events.
ProgressEvent* asyncRouter(const LvClassWithCallbacksU& w);
inline ProgressEvent* asyncRouter(const LvUtf16Base&) { return nullptr; }

// Whether a dispatcher may run: both objects are live components.
inline bool dispatchable(ClsBase* caller, ClsTask* task) {
    return caller && task && caller->checkObjectValidity() && task->checkObjectValidity();
}

// An Async method: a loaded task that will call fn, with the arguments push
// stores, in a new task wrapper the caller disposes. The component records
// the call as a completed method named name. Null when the component is
// missing, memory runs out or an argument cannot be stored.
template <class W, class Impl, class Push>
LvTaskU* callAsync(W& w, Impl* c, const char* name, ClsTask::TaskFunction fn, Push&& push) {
    if (!live(c)) return nullptr;
    ClsTask* task = ClsTask::createNewCls();
    if (!task) return nullptr;
    c->put_LastMethodSuccess(false);
    task->setAppProgressEvent(asyncRouter(w));
    if (!push(*task)) {
        task->deleteSelf();
        return nullptr;
    }
    task->setTaskFunction(c, fn);
    LvTaskU* taskWrapper = new (std::nothrow) LvTaskU(task);
    if (!taskWrapper) {
        task->deleteSelf();
        return nullptr;
    }
    c->injectStatus(name, true);
    c->put_LastMethodSuccess(true);
    return taskWrapper;
}

// A "copied" argument: the task holds a copy of the component as it is now
// (Impl::snapshot(), null when memory runs out), not the caller's object.
template <class Impl>
bool pushSnapshot(ClsTask& t, Impl& c) {
    Impl* copy = c.snapshot();
    if (!copy) return false;
    const bool ok = t.pushObjectArg(copy);
    copy->deleteSelf();
    return ok;
}

// LoadTaskCaller (caller true) and LoadTaskResult: moves w onto the task's
// caller or object result when that component is of w's kind. The class
// number alone cannot tell the many kinds numbered 0 apart, so the type is
// checked too. task is any task wrapper (LvTaskU, LvTask, LvTaskW).
template <class W, class Impl, class TaskWrapper>
bool loadFromTask(W& w, Impl* current, TaskWrapper& task, bool caller) {
    ClsTask* t = static_cast<ClsTask*>(task.getImpl());
    if (!live(current) || !live(t)) return false;
    const int classId = current->getClassNumber();
    ClsBase* found = caller ? t->GetCallerObject(classId) : t->GetResultObject(classId);
    Impl* adopted = found ? dynamic_cast<Impl*>(found) : nullptr;
    if (!adopted) return false;
    adopted->incRefCount();
    inject(w, adopted);
    return true;
}

}  // namespace lvw
