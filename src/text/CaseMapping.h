#pragma once

#include <cstdint>

// Simple (one unit to one unit) case mapping of UTF-16 code units, as the
// Unicode Character Database 5.0 defines it for the letters of the BMP.
// Units that are not upper-case (or lower-case) letters come back unchanged,
// so callers may map any unit, surrogates included.
class CaseMapping {
public:
    static uint16_t upperToLower(uint16_t unit);
    static uint16_t lowerToUpper(uint16_t unit);
};
