// The event sink a wrapper hands to its component: delivers each event to the
// application's event object with UTF-16 text, drops the events that the
// registered interface lacks, and passes the application's abort and skip
// answers back through the same out flags.
//
// It knows the event object only through the wrapper's weak pointer, locked
// for each call, so an object destroyed meanwhile silently receives nothing.
#pragma once

#include <cstdint>

#include "platform/ProgressEvent.h"

class LvBaseProgressU;

class PevCallbackRouter : public ProgressEvent {
public:
    // Callback kinds of the UTF-16 event interfaces.
    enum {
        kKindBase = 21,
        kKindFtp = 22,
        kKindHttp = 23,
        kKindZip = 24,
        kKindTar = 25,
        kKindDureVoz = 26,
        kKindSFtp = 27
    };

    PevCallbackRouter() : m_kind(0), m_weakPtr(nullptr) {}
    // Takes a reference on a non-null weakPtr.
    PevCallbackRouter(_lvWeakPtr* weakPtr, int kind);
    ~PevCallbackRouter() override;
    PevCallbackRouter(const PevCallbackRouter&) = delete;
    PevCallbackRouter& operator=(const PevCallbackRouter&) = delete;

    // For a task that outlives the call: null when memory runs out.
    static PevCallbackRouter* createNewObject(_lvWeakPtr* weakPtr, int kind);

    // The locked target as a UTF-16 event object: null unless the kind is
    // one of the UTF-16 interfaces.
    LvBaseProgressU* getLvBaseProgressPtrU(void* target) const;

    void pevPercentDone(int pctDone, bool& abort) override;
    void pevAbortCheck(bool& abort) override;
    void pevProgressInfo(const char* name, const char* value) override;
    // Hands the event object a wrapper over the finished task, valid for the
    // handler's length, during which the task refuses Run, RunSynchronously,
    // Wait and Cancel (a handler cannot wait on the thread that reports).
    void pevTaskCompleted(ClsTask* task) override;
    LV_PROGRESS_OTHER_EVENTS(LV_PROGRESS_EVENT_OVERRIDE)

private:
    // Calls call(object) on the event object when the registration is of
    // kind (0: any UTF-16 kind) and the object still lives.
    template <class Interface, class Call>
    void deliver(int kind, Call call);

    int m_kind;
    _lvWeakPtr* m_weakPtr;
};
