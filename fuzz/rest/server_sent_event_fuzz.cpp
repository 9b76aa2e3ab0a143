// One event text split into its fields: never faults, and every data line
// adds its value and CR LF.
#include <cstddef>
#include <cstdint>

#include "rest/ClsServerSentEvent.h"
#include "core/XString.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 100000) return 0;
    ClsServerSentEvent* e = ClsServerSentEvent::createNewCls();
    if (!e) return 0;
    e->loadEventUtf8(reinterpret_cast<const char*>(data), static_cast<unsigned>(size));
    XString d;
    e->get_Data(d);
    const StringBuffer& text = d.getUtf8Sb();
    if (text.getSize() && !text.endsWith("\r\n")) __builtin_trap();
    e->decRefCount();
    return 0;
}
