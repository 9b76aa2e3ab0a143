/*
 * ORs the XOR of every byte pair into one value and tests it only at the end, so no mismatch ends
 * the loop early.
 */
#include "crypto/ConstTime.h"

#include "core/DataBuffer.h"

bool lvConstTimeEquals(const void* a, const void* b, unsigned n) {
    if (n == 0) return true;
    if (!a || !b) return false;
    // Reading through volatile keeps the compiler from replacing the loop with one that stops
    // early.
    const volatile unsigned char* x = static_cast<const volatile unsigned char*>(a);
    const volatile unsigned char* y = static_cast<const volatile unsigned char*>(b);
    unsigned char diff = 0;
    for (unsigned i = 0; i < n; ++i) diff |= static_cast<unsigned char>(x[i] ^ y[i]);
    return diff == 0;
}

bool lvConstTimeEqualsDb(const DataBuffer& a, const DataBuffer& b) {
    if (a.getSize() != b.getSize()) return false;
    return lvConstTimeEquals(a.getData2(), b.getData2(), a.getSize());
}
