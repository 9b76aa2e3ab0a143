// Query strings into the hash table, and the table's query string form
// read back.
#include <cstdint>

#include "core/XString.h"
#include "util/ClsHashtable.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 16) return 0;
    XString query;
    query.setFromUtf8N(reinterpret_cast<const char*>(data), static_cast<int>(size));
    ClsHashtable* table = ClsHashtable::createNewCls();
    if (!table) __builtin_trap();
    if (table->AddQueryParams(query)) {
        XString out;
        if (!table->ToQueryString(out)) __builtin_trap();
        ClsHashtable* again = ClsHashtable::createNewCls();
        if (!again || !again->AddQueryParams(out)) __builtin_trap();
        again->deleteSelf();
    }
    table->deleteSelf();
    return 0;
}
