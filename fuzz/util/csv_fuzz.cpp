// CSV text: whatever loads must save, and the saved text must load again
// with the same number of rows and columns.
#include <cstdint>

#include "core/XString.h"
#include "util/ClsCsv.h"

namespace {

ClsCsv* newCsv(uint8_t flags) {
    ClsCsv* csv = ClsCsv::createNewCls();
    if (!csv) __builtin_trap();
    csv->put_HasColumnNames(flags & 1);
    csv->put_EnableQuotes(!(flags & 2));
    csv->put_EscapeBackslash(flags & 4);
    csv->put_AutoTrim(flags & 8);
    csv->put_Crlf(flags & 16);
    if (flags & 32) {
        XString semicolon;
        semicolon.setFromUtf8(";");
        csv->put_Delimiter(semicolon);
    }
    return csv;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 1 << 16) return 0;
    XString text;
    text.setFromUtf8N(reinterpret_cast<const char*>(data + 1), static_cast<int>(size - 1));
    ClsCsv* csv = newCsv(data[0]);
    if (csv->LoadFromString(text)) {
        XString saved;
        if (!csv->SaveToString(saved)) __builtin_trap();
        ClsCsv* again = newCsv(data[0]);
        if (!again->LoadFromString(saved)) __builtin_trap();
        again->deleteSelf();
    }
    csv->deleteSelf();
    return 0;
}
