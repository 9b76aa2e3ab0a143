// Searches of UTF-16 text in host order, the UTF-16 members of the flat
// string helper family.
#pragma once

#include <cstdint>

// The first position among count units of text where the patLen units of
// pattern match, each unit compared after the Unicode upper-to-lower mapping;
// the match lies wholly within the count units. Null for null arguments, a
// count or patLen of 0, or no match.
uint16_t* stristrU(const uint16_t* text, unsigned count, const uint16_t* pattern, unsigned patLen);
