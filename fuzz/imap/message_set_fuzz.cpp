// The message set's compact text over arbitrary text: never a fault, and
// what it accepts comes back as the same ids from its own compact and
// comma forms.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/XString.h"
#include "imap/ClsMessageSet.h"

namespace {

std::vector<uint32_t> reread(ClsMessageSet& set, XString& text) {
    if (!set.FromCompactString(text)) __builtin_trap();
    return set.ids();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Each range may name 500001 ids: a short text already makes millions.
    if (size > 256) return 0;
    const std::string text(reinterpret_cast<const char*>(data), size);
    ClsMessageSet* set = ClsMessageSet::createNewCls();
    if (!set) return 0;
    XString in;
    in.setFromUtf8(text.c_str());
    const bool ok = set->FromCompactString(in);
    const std::vector<uint32_t> ids = set->ids();
    if (ok && !ids.empty()) {
        XString compact, commas;
        set->ToCompactString(compact);
        set->ToCommaSeparatedStr(commas);
        if (reread(*set, compact) != ids) __builtin_trap();
        if (ids.size() < 100000 && reread(*set, commas) != ids) __builtin_trap();
    }
    set->deleteSelf();
    return 0;
}
