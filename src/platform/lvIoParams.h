// The per-call parameter block of every read and write: the operation's
// progress monitor and the end-of-stream, error, abort, time-out and
// disconnect queries. The socket layer derives its own block from it.
#pragma once

class LogBase;
class ProgressMonitor;

class _lvIoParams {
public:
    _lvIoParams() : m_progressMonitor(nullptr), m_isSocketParams(false) {}
    explicit _lvIoParams(ProgressMonitor* monitor) : m_progressMonitor(monitor), m_isSocketParams(false) {}
    virtual ~_lvIoParams() { m_progressMonitor = nullptr; }
    _lvIoParams(const _lvIoParams&) = delete;
    _lvIoParams& operator=(const _lvIoParams&) = delete;

    virtual bool iop_endOfStream() { return false; }
    virtual bool iop_hasAnyError() { return false; }
    // The monitor's abort answer; without a monitor the log's AbortCurrent
    // flag, cleared when it was set.
    virtual bool iop_wasAborted(LogBase& log);
    virtual bool iop_timedOut() { return false; }
    virtual void iop_setDisconnected() {}
    virtual void iop_setTimedOut() {}

    ProgressMonitor* m_progressMonitor;  // not owned; may be null
    bool m_isSocketParams;
};
