// The result set's tokenisers over arbitrary text: strings, quoted
// strings, literals, parameter lists and flag lists. Never a fault, and a
// returned position never lies outside the text.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/ExtPtrArray.h"
#include "core/LogBase.h"
#include "core/StringBuffer.h"
#include "imap/ImapResultSet.h"

namespace {
// Null passes as no position. One past the last byte also passes, since c_str() has its terminator
// there.
void check(const char* p, const std::string& text) {
    if (p && (p < text.c_str() || p > text.c_str() + text.size())) __builtin_trap();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 65536) return 0;
    const std::string text(reinterpret_cast<const char*>(data), size);
    const char* s = text.c_str();
    LogNull log;
    StringBuffer out;
    const char* p = s;
    // Each capture resumes where the last one ended, for at most 64 rounds; a null result or a NUL
    // byte ends the walk.
    for (int i = 0; i < 64 && p && *p; ++i) {
        const char* next = ImapResultSet::captureString(p, out);
        check(next, text);
        // Without this, a capture that consumes nothing would repeat at the same place until the
        // rounds ran out.
        if (next == p) break;
        p = next;
    }
    out.clear();
    check(ImapResultSet::captureQuotedString(s, out), text);
    out.clear();
    check(ImapResultSet::captureLiteral(s, out), text);
    ExtPtrArray pairs;
    pairs.setOwnsObjects(true);
    check(ImapResultSet::captureParenList(s, pairs, log), text);
    check(ImapResultSet::skipValue(s, s + text.size()), text);
    ImapFlags flags;
    flags.setFlags(s);
    StringBuffer all;
    flags.getAllFlags(all);
    // The flags are compared by length with strlen, not size, because setFlags gets no length: for
    // "a", NUL, "b" the expected length is 1, not 3.
    if (all.getSize() != strlen(s)) __builtin_trap();
    StringBuffer element;
    element.appendN(s, unsigned(size));
    // The callback does nothing; only the walk over the items is exercised.
    ImapResultSet::forEachFetchItem(element, [](const char*, unsigned, const char*, const char*) {});
    return 0;
}
