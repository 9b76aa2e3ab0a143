#include "platform/AsyncProgressEvent.h"

#include <utility>

#include "core/StringPair.h"
#include "core/XString.h"

std::atomic<AsyncProgressEvent::TaskCheck> AsyncProgressEvent::s_taskCheck{nullptr};

void AsyncProgressEvent::setTaskCheck(TaskCheck check) { s_taskCheck.store(check); }

AsyncProgressEvent::AsyncProgressEvent() : m_appSink(nullptr), m_keepProgressLog(false), m_lastPercentDone(0) {
    m_isAsync = true;
    m_progressInfoLog.setOwnsObjects(true);
}

AsyncProgressEvent::~AsyncProgressEvent() {
    CritSecExitor lock(this);
    delete m_appSink;
    m_appSink = nullptr;
    m_progressInfoLog.removeAllObjects();
}

bool AsyncProgressEvent::setAppProgressEvent(ProgressEvent* sink) {
    if (sink != m_appSink) {
        delete m_appSink;
        m_appSink = sink;
    }
    return true;
}

int AsyncProgressEvent::getNumPiEvents() {
    CritSecExitor lock(this);
    return m_progressInfoLog.getSize();
}

bool AsyncProgressEvent::getPiEventPart(int i, bool name, XString& out) {
    out.clear();
    CritSecExitor lock(this);
    auto* pair = static_cast<StringPair*>(m_progressInfoLog.elementAt(i));
    if (!pair) return false;
    out.appendUtf8(name ? pair->getKey() : pair->getValue());
    return true;
}

bool AsyncProgressEvent::getPiEventName(int i, XString& out) { return getPiEventPart(i, true, out); }

bool AsyncProgressEvent::getPiEventValue(int i, XString& out) { return getPiEventPart(i, false, out); }

bool AsyncProgressEvent::removePiEvent(int i) {
    CritSecExitor lock(this);
    LumvekObject::deleteObject(m_progressInfoLog.removeAt(i));
    return true;
}

void AsyncProgressEvent::clearPiEvents() {
    CritSecExitor lock(this);
    m_progressInfoLog.removeAllObjects();
}

template <class... Params, class... Args>
void AsyncProgressEvent::forward(void (ProgressEvent::*event)(Params...), Args&&... args) {
    if (!m_appSink || !m_appSink->isValidProgressEvent()) return;
    // The application's callback must not unwind through the operation.
    try {
        (m_appSink->*event)(std::forward<Args>(args)...);
    } catch (...) {}
}

bool AsyncProgressEvent::askApplication(void (ProgressEvent::*event)(bool&)) {
    bool appAbort = false;
    if (!m_appSink || !m_appSink->isValidProgressEvent()) return false;
    try {
        (m_appSink->*event)(appAbort);
    } catch (...) {
        return false;
    }
    return appAbort;
}

void AsyncProgressEvent::pevPercentDone(int pctDone, bool& abort) {
    m_lastPercentDone.store(pctDone);
    abort = m_abortRequested.load();
    if (!m_appSink || !m_appSink->isValidProgressEvent()) return;
    bool appAbort = false;
    try {
        m_appSink->pevPercentDone(pctDone, appAbort);
    } catch (...) {
        return;
    }
    if (appAbort) abort = true;
}

void AsyncProgressEvent::pevAbortCheck(bool& abort) {
    abort = m_abortRequested.load();
    if (askApplication(&ProgressEvent::pevAbortCheck)) abort = true;
}

void AsyncProgressEvent::pevProgressInfo(const char* name, const char* value) {
    if (m_keepProgressLog) {
        LumvekObject* pair = StringPair::createNewObject2(name, value);
        if (pair) {
            CritSecExitor lock(this);
            if (!m_progressInfoLog.appendObject(pair)) LumvekObject::deleteObject(pair);
        }
    }
    forward(&ProgressEvent::pevProgressInfo, name, value);
}

void AsyncProgressEvent::pevTaskCompleted(ClsTask* task) {
    const TaskCheck live = s_taskCheck.load();
    if (task && live && live(task)) forward(&ProgressEvent::pevTaskCompleted, task);
}

#define LV_FORWARD_EVENT(name, params, args, callbacks) \
    void AsyncProgressEvent::name params { forwarderFor(&ProgressEvent::name) args; }
LV_PROGRESS_OTHER_EVENTS(LV_FORWARD_EVENT)
#undef LV_FORWARD_EVENT
