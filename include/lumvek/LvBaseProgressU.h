// The application's event interface common to every component with events.
// Derive from it (or from one of its forms), override the events of
// interest, and register the object on a wrapper with put_EventCallbackObject.
//
// Text is NUL-terminated UTF-16. An out flag arrives set to false; set it to
// true to abort (or skip an item, where the event says so).
#pragma once

#include <stdint.h>

#include "lumvek/LvObject.h"

class LvTaskU;
class _lvWeakPtr;

class LV_EXPORT LvBaseProgressU : public LvObject {
public:
    LvBaseProgressU();
    // A copy is not registered anywhere and cannot be: it has no weak pointer.
    LvBaseProgressU(const LvBaseProgressU&);
    LvBaseProgressU& operator=(const LvBaseProgressU&);
    // Waits for a call into this object on another thread to return, then
    // detaches it from every wrapper it was registered with.
    ~LvBaseProgressU() override;

    virtual void AbortCheck(bool* abort);
    virtual void PercentDone(int pctDone, bool* abort);
    virtual void ProgressInfo(const uint16_t* name, const uint16_t* value);
    // The default hands the task's id to TaskIdCompleted.
    virtual void TaskCompleted(LvTaskU& task);
    virtual void TaskIdCompleted(int taskId);
    virtual void TextData(const uint16_t* text);
    virtual void BinaryData(const unsigned char* data, uint32_t length);

    _lvWeakPtr* getProgressImpl() const { return m_weakPtr; }

private:
    _lvWeakPtr* m_weakPtr;  // targets this object; one reference owned
};
