// Progress reporting and abort polling for one long operation.
//
// The operation tells the monitor how much it expects in all and how much it
// has done; the monitor turns that into percent-done events on the sink,
// scaled to the component's PercentDoneScale, and polls the application for
// an abort at the HeartbeatMs interval. Once aborted, a monitor stays aborted
// until clearAbort, progressReset or initializePm.
//
// One thread runs the operation; other threads only set single flags (the
// log's AbortCurrent, a task's cancel request, forceAsyncAbort).
#pragma once

#include <atomic>
#include <cstdint>

#include "core/LumvekObject.h"
#include "platform/AsyncProgressEvent.h"

class LogBase;
class ProgressEvent;

class ProgressMonitor : public LumvekObject {
public:
    static constexpr uint32_t kMinScale = 10;
    static constexpr uint32_t kMaxScale = 100000;

    // Total 100, scale 100, no heartbeat; the own asynchronous sink.
    ProgressMonitor();
    // A null sink means the own asynchronous sink. A negative total counts
    // as 0; a scale below 10 becomes 100, above 100000 becomes 100000.
    ProgressMonitor(ProgressEvent* sink, uint32_t heartbeatMs, uint32_t percentScale, int64_t total);
    ~ProgressMonitor() override;
    ProgressMonitor(const ProgressMonitor&) = delete;
    ProgressMonitor& operator=(const ProgressMonitor&) = delete;

    // Null when memory runs out.
    static ProgressMonitor* createNewObject(ProgressEvent* sink, uint32_t heartbeatMs, uint32_t percentScale,
                                            int64_t total);
    // Sets the monitor up for a new operation; the in-a-pool-task flag stays.
    void initializePm(ProgressEvent* sink, uint32_t heartbeatMs, uint32_t percentScale, int64_t total);

    ProgressEvent* getProgressEvent() { return m_sink; }
    // Null when this monitor is not a valid object.
    ProgressEvent* getProgEvent_CAREFUL();
    AsyncProgressEvent* getAsyncProgressEvent() { return &m_ownAsyncSink; }
    bool isWithinThreadPoolBgTask() const { return m_inPoolTask; }
    uint32_t getHeartbeatMs() const { return m_heartbeatMs; }
    // A socket wait inside a thread-pool task gives a monitor without a
    // heartbeat one, so that the task's cancel request is seen.
    void setHeartbeatMs(uint32_t ms) { m_heartbeatMs = ms; }
    uint32_t getPercentScale() const { return m_percentScale; }

    // Sets the cancel request of the own asynchronous sink.
    void forceAsyncAbort();
    // Clears that request and the aborted flag.
    void clearAbort();

    // True means stop. get_Aborted never calls the application; abortCheck
    // polls it at most once per heartbeat.
    bool get_Aborted(LogBase& log);
    bool abortCheck(LogBase& log);
    bool fireAbortCheck();

    int64_t amountConsumed_64() const { return m_consumed; }
    int64_t amountRemaining_64() const { return m_total - m_consumed; }
    uint32_t currentPercentDone() const { return percentConsumed64(m_consumed, m_total); }
    // amount as a percent of total on this monitor's scale; the full scale
    // for a total of 0 or less.
    uint32_t percentConsumed64(int64_t amount, int64_t total) const;

    // Counts amount done, fires a percent event when the integer percent
    // rises, else polls at the heartbeat. Answers aborted.
    bool consumeProgress(int64_t amount, LogBase& log);
    // The same, counting even while percent reporting is suspended.
    bool consumeProgressA(int64_t amount, LogBase& log);
    // The same without polling the application; nothing while suspended.
    void consumeProgressNoAbort(int64_t amount, LogBase& log);
    // Reaches the full scale (and, with the hold-final switch, reports it).
    void consumeRemaining(LogBase& log);
    void setAmountConsumed(int64_t amount, bool& abort, LogBase& log);
    void addToTotal_32(uint32_t amount) { m_total += amount; }
    // A new total; counting starts again (from the initial amount, when set).
    void progressReset(int64_t total, LogBase& log);

    // One event each to the sink; nothing for a null text or no bytes.
    void progressInfo(const char* name, const char* value);
    void progressInfoInt(const char* name, int value);
    void progressInfoInt64(const char* name, int64_t value);
    void textData(const char* text);
    void binaryData(const void* data, uint32_t count);
    static void pprogressInfo(ProgressEvent* sink, const char* name, const char* value);
    void validateProgressCallbacks() {}

    // Set while the thread pool is being shut down; an operation running as
    // a pool task stops at its next abort check.
    static std::atomic<bool> m_threadPoolFinalizing;

    // Switches an engine sets around parts of its operation.
    // Amount already done when a new total is set (a resumed download).
    int64_t m_initialAmount;
    // While set, amounts are not counted and no percent event fires (around
    // protocol handshakes).
    bool m_percentSuspended;
    bool m_abortPollingOff;
    // While set, the full-scale event fires only from consumeRemaining.
    bool m_holdFinalPercent;

private:
    void setUp(ProgressEvent* sink, uint32_t heartbeatMs, uint32_t percentScale, int64_t total);
    // Steps shared by the consume operations; poll selects the heartbeat
    // poll of the application.
    bool consume(int64_t amount, bool countWhileSuspended, bool poll, LogBase& log);
    bool heartbeatPoll();
    bool sinkIsValid() const;
    // Fire one event, keeping the application's exceptions out.
    bool firePercentDone(uint32_t percent);
    bool fireAbortCheckEvent();

    AsyncProgressEvent m_ownAsyncSink;
    uint32_t m_lastPercent;
    ProgressEvent* m_sink;
    bool m_inPoolTask;
    bool m_aborted;
    uint32_t m_lastHeartbeat;
    int64_t m_total;
    int64_t m_consumed;
    uint32_t m_heartbeatMs;
    uint32_t m_percentScale;
    uint32_t m_lastAbortPoll;
};

// The owning holder public methods create: a monitor exists only when the
// application set an event sink, and every forwarding call works without
// one.
class ProgressMonitorPtr {
public:
    ProgressMonitorPtr() : m_pm(nullptr) {}
    ProgressMonitorPtr(ProgressEvent* sink, uint32_t heartbeatMs, uint32_t percentScale, int64_t total);
    ~ProgressMonitorPtr();
    ProgressMonitorPtr(const ProgressMonitorPtr&) = delete;
    ProgressMonitorPtr& operator=(const ProgressMonitorPtr&) = delete;

    static ProgressMonitorPtr* createNewObject(ProgressEvent* sink, uint32_t heartbeatMs, uint32_t percentScale,
                                               int64_t total);

    // The monitor, or null; a monitor with a wrong validity word is dropped.
    ProgressMonitor* getPm();
    // Replaces the monitor by one on its own asynchronous sink with a 100 ms
    // heartbeat (for an asynchronous task).
    void newAsyncPm_careful(uint32_t percentScale, int64_t total);

    void reInitializePm(ProgressEvent* sink, uint32_t heartbeatMs, uint32_t percentScale, int64_t total);
    void consumeRemaining(LogBase& log);
    void progressReset(int64_t total, LogBase& log);
    void clearAbort();
    void forceAsyncAbort();
    AsyncProgressEvent* getAsyncProgressEvent();

    // Without a monitor: the log's AbortCurrent flag (cleared when set).
    bool get_Aborted(LogBase& log);
    bool abortCheck(LogBase& log);

private:
    ProgressMonitor* m_pm;
};
