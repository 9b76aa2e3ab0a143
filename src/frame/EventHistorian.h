// A progress sink that can keep the history of one operation's events as
// name/value text pairs while passing the events on to another sink (the
// background calls of the HTTP component keep theirs here).
//
// The operation's thread records; other threads read and clear: every
// access to the pairs takes the history's lock. The flags and the last
// percent are single atomic values.
#pragma once

#include <atomic>
#include <cstdint>

#include "core/ExtPtrArray.h"
#include "core/LumvekCritSec.h"
#include "platform/ProgressEvent.h"

class StringBuffer;

// The locked list of recorded pairs, oldest first.
class EventHistory : public LumvekCritSec {
public:
    EventHistory();
    ~EventHistory() override;

    // Copies both texts (nothing is recorded when memory runs out).
    void appendEvent(const char* name, const char* value);
    int numEvents();
    // out is emptied first; an index with no pair leaves it empty.
    void getEventName(int i, StringBuffer& out);
    void getEventValue(int i, StringBuffer& out);
    void clearEvents();

private:
    void getEventPart(int i, bool name, StringBuffer& out);

    ExtPtrArray m_pairs;  // StringPair, owned
};

class EventHistorian : public ProgressEvent {
public:
    EventHistorian();
    ~EventHistorian() override;

    void setKeepEventLog(bool keep) { m_keepEventLog.store(keep); }
    bool getKeepEventLog() const { return m_keepEventLog.load(); }
    // Answers pevAbortCheck and pevPercentDone while no forward sink is set.
    void setAbortRequested(bool abort) { m_abortRequested.store(abort); }
    bool getAbortRequested() const { return m_abortRequested.load(); }
    // Not owned; null stops the forwarding.
    void setForwardSink(ProgressEvent* sink) { m_forwardSink = sink; }
    int getLastPercentDone() const { return m_lastPercentDone.load(); }

    int numEvents() { return m_history.numEvents(); }
    void getEventName(int i, StringBuffer& out) { m_history.getEventName(i, out); }
    void getEventValue(int i, StringBuffer& out) { m_history.getEventValue(i, out); }
    void clearEvents() { m_history.clearEvents(); }

    // Recorded: percent done, progress info, and both rates (two pairs
    // each); the zip events are neither recorded nor forwarded.
    LV_PROGRESS_CORE_EVENTS(LV_PROGRESS_EVENT_OVERRIDE)
    LV_PROGRESS_TRANSFER_EVENTS(LV_PROGRESS_EVENT_OVERRIDE)

private:
    // Calls the event on a valid forward sink, keeping its exceptions out.
    template <class... Params, class... Args>
    void forward(void (ProgressEvent::*event)(Params...), Args&&... args);
    // The answer of an abort-style event: the request without a forward
    // sink, else the forward sink's.
    void answerAbort(void (ProgressEvent::*event)(bool&), bool& abort);
    void recordNumbers(const char* countName, int64_t count, const char* rateName, uint32_t rate);

    EventHistory m_history;
    std::atomic<bool> m_keepEventLog;
    ProgressEvent* m_forwardSink;
    std::atomic<int> m_lastPercentDone;
};
