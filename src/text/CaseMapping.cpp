#include "text/CaseMapping.h"

namespace {

#include "text/CaseMappingTables.inc"

// Buckets are chosen by unit modulo 100 and end with a 0 unit.
uint16_t lookup(const uint16_t (&buckets)[100][33], uint16_t unit) {
    const uint16_t* p = buckets[unit % 100];
    for (; *p != 0; p += 2) {
        if (*p == unit) return p[1];
    }
    return unit;
}

}  // namespace

uint16_t CaseMapping::upperToLower(uint16_t unit) {
    // ASCII and Latin-1 capitals (U+00D7 is the multiplication sign) are the
    // common case inside case-insensitive comparisons.
    if (unit < 0x80) return (unit >= 'A' && unit <= 'Z') ? uint16_t(unit + 0x20) : unit;
    if (unit >= 0xC0 && unit <= 0xDE) return unit == 0xD7 ? unit : uint16_t(unit + 0x20);
    if (unit < 0x100) return unit;
    return lookup(kUpperToLowerBuckets, unit);
}

uint16_t CaseMapping::lowerToUpper(uint16_t unit) {
    if (unit < 0x80) return (unit >= 'a' && unit <= 'z') ? uint16_t(unit - 0x20) : unit;
    if (unit >= 0xE0 && unit <= 0xFE) return unit == 0xF7 ? unit : uint16_t(unit - 0x20);
    return lookup(kLowerToUpperBuckets, unit);
}
