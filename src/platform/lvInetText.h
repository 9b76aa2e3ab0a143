// Numeric IP addresses as text and as network-order bytes, over the
// system's inet_pton and inet_ntop (no socket and no look-up involved).
#pragma once

#include <cstddef>

// family is 4 or 6; out holds 4 or 16 bytes. True when text is a numeric
// address of that family.
bool lvParseIpAddress(int family, const char* text, unsigned char* out);
// The text of a 4- or 16-byte address into out (at least 46 bytes); null
// for any other length.
const char* lvFormatIpAddress(const unsigned char* bytes, size_t n, char* out, size_t outSize);
