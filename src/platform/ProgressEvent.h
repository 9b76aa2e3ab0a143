// The sink through which long operations report progress and ask whether to
// go on. Every event does nothing here; a sink overrides what it wants.
//
// Text is UTF-8. An out flag arrives false; a sink only ever sets it true,
// meaning abort the operation, or skip the item where the event says so.
// The events are listed once, in ProgressEventList.h.
#pragma once

#include <atomic>
#include <cstdint>
#include <type_traits>

#include "core/LumvekObject.h"
#include "platform/ProgressEventList.h"

class ClsTask;
class _lvWeakPtr;

class ProgressEvent : public NonRefCountedObj {
public:
    static constexpr uint32_t kValidWord = 0x77109ACD;

    ProgressEvent() : m_pevMagic(kValidWord), m_isAsync(false), m_abortRequested(false) {}
    ~ProgressEvent() override;
    ProgressEvent(const ProgressEvent&) = delete;
    ProgressEvent& operator=(const ProgressEvent&) = delete;

    bool isValidProgressEvent() const { return m_pevMagic == kValidWord; }
    bool isAsyncProgressEvent() const { return m_isAsync; }

    LV_PROGRESS_EVENTS(LV_PROGRESS_EVENT_VIRTUAL)

    // Fire pevProgressInfo with the number in decimal.
    void _progressInfoUInt32(const char* name, uint32_t value);
    void _progressInfoInt64(const char* name, int64_t value);

private:
    uint32_t m_pevMagic;

protected:
    bool m_isAsync;

public:
    // A sticky request to stop the running operation, polled by its progress
    // monitor; set from another thread (task cancellation).
    std::atomic<bool> m_abortRequested;
};

// Forwards every event to the sink a weak pointer targets, while it lives.
class ProgressEventPtr : public ProgressEvent {
public:
    // Takes a reference on target (which may be null).
    explicit ProgressEventPtr(_lvWeakPtr* target);
    ~ProgressEventPtr() override;

    // Null when memory runs out.
    static ProgressEventPtr* createNewObject(_lvWeakPtr* target);

    LV_PROGRESS_EVENTS(LV_PROGRESS_EVENT_OVERRIDE)

private:
    template <class... Params, class... Args>
    void forward(void (ProgressEvent::*event)(Params...), Args&&... args);
    // A callable that forwards its arguments as the event, for the list.
    // Out flags start false here, so a target that is gone answers no.
    template <class... Params>
    auto forwarderFor(void (ProgressEvent::*event)(Params...)) {
        return [this, event](Params... args) {
            (clearOutFlag<Params>(args), ...);
            forward(event, args...);
        };
    }
    template <class Param, class Arg>
    static void clearOutFlag(Arg& arg) {
        if constexpr (std::is_same<Param, bool&>::value) arg = false;
    }

    _lvWeakPtr* m_target;
    uint32_t m_ptrMagic;
};
