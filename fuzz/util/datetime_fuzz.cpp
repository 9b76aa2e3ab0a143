// Date texts from mail headers and timestamps (RFC 822 / RFC 2822 dates,
// RFC 3339 timestamps): whatever is accepted must print in both forms, and
// each printed text must read back as the same second.
#include <cstdint>

#include "core/XString.h"
#include "util/ClsDateTime.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 512) return 0;
    XString text;
    text.setFromUtf8N(reinterpret_cast<const char*>(data + 1), static_cast<int>(size - 1));
    ClsDateTime* dt = ClsDateTime::createNewCls();
    ClsDateTime* again = ClsDateTime::createNewCls();
    if (!dt || !again) __builtin_trap();
    const bool ok = (data[0] & 1) ? dt->SetFromTimestamp(text) : dt->SetFromRfc822(text);
    if (ok) {
        XString rfc822, stamp;
        if (!dt->GetAsRfc822(false, rfc822) || !dt->GetAsTimestamp(false, stamp)) __builtin_trap();
        if (!again->SetFromRfc822(rfc822) || again->GetAsUnixTime64(false) != dt->GetAsUnixTime64(false))
            __builtin_trap();
        if (!again->SetFromTimestamp(stamp) || again->GetAsUnixTime64(false) != dt->GetAsUnixTime64(false))
            __builtin_trap();
    }
    dt->deleteSelf();
    again->deleteSelf();
    return 0;
}
