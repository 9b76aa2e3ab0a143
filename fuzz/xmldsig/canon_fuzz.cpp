// Canonicalization in every mode: the first byte picks the mode, comments,
// a prefix list and a fragment Id. A whole document's canonical form is
// itself canonical: canonicalizing it again changes nothing.
#include <cstdint>

#include "core/LogBase.h"
#include "core/StringBuffer.h"
#include "xmldsig/XmlCanon.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 1 << 20) return 0;
    const uint8_t flags = data[0];
    const int mode = 1 + (flags & 3) % 3;
    const bool comments = flags & 4;
    const bool fragment = flags & 8;
    StringBuffer in;
    in.appendN(reinterpret_cast<const char*>(data + 1), (unsigned)(size - 1));
    LogNull log;
    XmlCanon canon;
    canon.m_mode = mode;
    canon.m_withComments = comments;
    if (flags & 16) canon.setInclusivePrefixes("a #default b");
    StringBuffer out;
    if (!canon.xmlCanonicalize(in, fragment ? "a" : nullptr, 0, out, log) || fragment) return 0;
    XmlCanon again;
    again.m_mode = mode;
    again.m_withComments = comments;
    if (flags & 16) again.setInclusivePrefixes("a #default b");
    StringBuffer second;
    if (!again.xmlCanonicalize(out, nullptr, 0, second, log) || !second.equals(out)) __builtin_trap();
    return 0;
}
