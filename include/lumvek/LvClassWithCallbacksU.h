// The base of the wrappers whose components raise events: the registration
// of the application's event object.
//
// The wrapper never owns the event object (unless told so) and reaches it
// only through the weak pointer the object made for itself, so the
// application may destroy it at any time.
#pragma once

#include <stdint.h>

#include "lumvek/LvUtf16Base.h"

class LvBaseProgressU;
class _lvWeakPtr;

class LV_EXPORT LvClassWithCallbacksU : public LvUtf16Base {
public:
    ~LvClassWithCallbacksU() override;

    // For language bindings: registers a weak pointer the caller already
    // holds a reference to, which the wrapper takes over.
    void _setEventCallbackObj(void* weakPtr, int kind);
    void* _getEventCallbackObj();

protected:
    LvClassWithCallbacksU();
    // Registers obj (null removes the registration) under the wrapper's kind.
    void registerEventObject(LvBaseProgressU* obj, int kind);
    // The registered object, or null when none or when it was destroyed.
    LvBaseProgressU* eventCallbackObject() const;

private:
    friend struct LvWrapperAccess;

    _lvWeakPtr* m_eventWeakPtr;  // one reference held; null when none
    int32_t m_eventKind;
    bool m_ownsEventObject;      // delete the registered object with the wrapper
    LvBaseProgressU* m_cRouter;  // a C-callback router made for this wrapper; owned
};
