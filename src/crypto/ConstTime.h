// Comparisons of MACs, tags and digests that take the same time wherever
// the first difference lies, so that a verifier leaks nothing about how much
// of a forged value was right.
#pragma once

class DataBuffer;

// True when the n bytes are equal; n = 0 is equal. The time depends on n only.
bool lvConstTimeEquals(const void* a, const void* b, unsigned n);
// True when both buffers hold the same bytes (the sizes, which are public,
// are compared first).
bool lvConstTimeEqualsDb(const DataBuffer& a, const DataBuffer& b);
