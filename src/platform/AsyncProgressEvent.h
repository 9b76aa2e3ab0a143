// The event sink of an operation that runs as an asynchronous task: it keeps
// the task's last percent done, an optional log of the operation's progress
// facts and the cancel request, and forwards every event to the
// application-side sink it was given. A progress monitor made without a sink
// embeds one of its own.
#pragma once

#include <atomic>
#include <cstdint>

#include "core/ExtPtrArray.h"
#include "core/LumvekCritSec.h"
#include "platform/ProgressEvent.h"

class XString;

class AsyncProgressEvent : public ProgressEvent, public LumvekCritSec {
public:
    AsyncProgressEvent();
    ~AsyncProgressEvent() override;

    // Takes ownership of sink (which may be null); a different sink held
    // before is deleted. Always true.
    bool setAppProgressEvent(ProgressEvent* sink);

    // The recorded name/value facts, oldest first, under the object's lock.
    int getNumPiEvents();
    bool getPiEventName(int i, XString& out);
    bool getPiEventValue(int i, XString& out);
    bool removePiEvent(int i);
    void clearPiEvents();

    void setKeepProgressLog(bool keep) { m_keepProgressLog = keep; }
    bool getKeepProgressLog() const { return m_keepProgressLog; }
    int getLastPercentDone() const { return m_lastPercentDone.load(); }

    // Answer the cancel request, or true when the application side asks to
    // abort.
    void pevPercentDone(int pctDone, bool& abort) override;
    void pevAbortCheck(bool& abort) override;
    // Records the fact when the log is kept, then forwards it.
    void pevProgressInfo(const char* name, const char* value) override;
    // Forwarded only for a live component.
    void pevTaskCompleted(ClsTask* task) override;

    // The task class lives above this folder and registers how to tell a
    // live task from a stale pointer; until it does, no task is forwarded.
    using TaskCheck = bool (*)(ClsTask*);
    static void setTaskCheck(TaskCheck check);
    // The rest forward their arguments as given.
    LV_PROGRESS_OTHER_EVENTS(LV_PROGRESS_EVENT_OVERRIDE)

private:
    template <class... Params, class... Args>
    void forward(void (ProgressEvent::*event)(Params...), Args&&... args);
    // A callable that forwards its arguments as the event, for the list.
    template <class... Params>
    auto forwarderFor(void (ProgressEvent::*event)(Params...)) {
        return [this, event](Params... args) { forward(event, args...); };
    }
    // The application's answer to an abort-style event, or false.
    bool askApplication(void (ProgressEvent::*event)(bool&));
    bool getPiEventPart(int i, bool name, XString& out);

    static std::atomic<TaskCheck> s_taskCheck;

    ExtPtrArray m_progressInfoLog;
    ProgressEvent* m_appSink;
    std::atomic<bool> m_keepProgressLog;
    std::atomic<int> m_lastPercentDone;
};
