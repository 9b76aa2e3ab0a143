// The state of the HTTP component's older style of background call, kept
// beside the task mechanism: the argument stack a call pushes before it
// runs, the running, finished and success flags, the result as text, bytes
// or integer, a log of its own and an event history that can record every
// progress event and carries an abort request. It has no lock of its own:
// the owning component's lock covers it.
#pragma once

#include "core/DataBuffer.h"
#include "core/ExtPtrArray.h"
#include "core/XString.h"
#include "frame/EventHistorian.h"
#include "platform/lvLogger.h"

class ClsBase;
class LogBase;

class _clsBgTask {
public:
    _clsBgTask();
    virtual ~_clsBgTask();
    _clsBgTask(const _clsBgTask&) = delete;
    _clsBgTask& operator=(const _clsBgTask&) = delete;

    bool get_UseBgThread() const { return m_useBgThread; }
    void put_UseBgThread(bool on) { m_useBgThread = on; }
    bool get_BgTaskRunning() const { return m_bgRunning; }
    bool get_BgTaskFinished() const { return m_bgFinished; }
    bool get_BgTaskSuccess() const { return m_bgSuccess; }
    void get_BgResultString(XString& out) { out.copyFromX(m_bgResultString); }
    void get_BgResultData(DataBuffer& out);
    int get_BgResultInt() const { return m_bgResultInt; }
    void get_BgLastErrorText(XString& out);
    int get_BgPercentDone() const { return m_eventLog.getLastPercentDone(); }
    bool get_KeepEventLog() const { return m_eventLog.getKeepEventLog(); }
    void put_KeepEventLog(bool keep) { m_eventLog.setKeepEventLog(keep); }
    int get_EventLogCount() { return m_eventLog.numEvents(); }
    bool EventLogName(int index, XString& out);
    bool EventLogValue(int index, XString& out);
    void ClearBgEventLog() { m_eventLog.clearEvents(); }
    // Every later abort check of the call reports it.
    void BgTaskAbort() { m_eventLog.setAbortRequested(true); }

    // ---- The argument stack (copies; a component is held by a reference) ----
    // The stored item, or null when memory runs out.
    XString* bgPushXString(XString& text);
    DataBuffer* bgPushBinaryData(const DataBuffer& bytes);
    bool bgPushObject(ClsBase* object);
    bool bgPushInteger(int value);
    // True is stored as -1.
    bool bgPushBool(bool value);
    // The stored item itself (not a copy), or null.
    XString* bgGetArgXString(int index);
    DataBuffer* bgGetArgDataBuffer(int index);
    // With one more reference for the caller; null for a bad index or an
    // empty holder.
    ClsBase* bgGetArgObject(int index);
    // 0 (false) for a bad index.
    int bgGetArgInt(int index);
    bool bgGetArgBool(int index);
    void bgClearArgs() { m_args.removeAllObjects(); }
    // False, logged and with the current context closed, while a call runs.
    bool checkBgTaskRunning(LogBase& log);

protected:
    bool m_bgRunning = false;
    bool m_bgFinished = true;
    bool m_bgSuccess = false;
    ExtPtrArray m_args;  // owned: XString, DataBuffer, RefCountedObjectOwner, LumvekInt
    bool m_useBgThread = false;
    XString m_bgResultString;
    DataBuffer m_bgResultData;
    int m_bgResultInt = 0;
    _lvLogger m_bgLog;
    EventHistorian m_eventLog;
};
