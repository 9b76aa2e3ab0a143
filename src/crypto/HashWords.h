// Word loads, stores and rotations for the hash compression functions.
//
// These sit on the hottest loops of the library, so they are inline and
// compile to single moves (plus a byte swap where the stream order differs
// from the host's); the pointers need not be aligned.
#pragma once

#include <cstdint>
#include <cstring>

#include "core/SecureZero.h"

namespace lvhash {

constexpr bool kHostLittleEndian = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__;

inline uint32_t loadLe32(const unsigned char* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return kHostLittleEndian ? v : __builtin_bswap32(v);
}

inline uint32_t loadBe32(const unsigned char* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return kHostLittleEndian ? __builtin_bswap32(v) : v;
}

inline uint64_t loadLe64(const unsigned char* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    return kHostLittleEndian ? v : __builtin_bswap64(v);
}

inline uint64_t loadBe64(const unsigned char* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    return kHostLittleEndian ? __builtin_bswap64(v) : v;
}

inline void storeLe32(unsigned char* p, uint32_t v) {
    if (!kHostLittleEndian) v = __builtin_bswap32(v);
    std::memcpy(p, &v, 4);
}

inline void storeBe32(unsigned char* p, uint32_t v) {
    if (kHostLittleEndian) v = __builtin_bswap32(v);
    std::memcpy(p, &v, 4);
}

inline void storeLe64(unsigned char* p, uint64_t v) {
    if (!kHostLittleEndian) v = __builtin_bswap64(v);
    std::memcpy(p, &v, 8);
}

inline void storeBe64(unsigned char* p, uint64_t v) {
    if (kHostLittleEndian) v = __builtin_bswap64(v);
    std::memcpy(p, &v, 8);
}

inline uint32_t rotl32(uint32_t x, unsigned n) { return (x << n) | (x >> ((32 - n) & 31)); }
inline uint32_t rotr32(uint32_t x, unsigned n) { return (x >> n) | (x << ((32 - n) & 31)); }
inline uint64_t rotl64(uint64_t x, unsigned n) { return (x << n) | (x >> ((64 - n) & 63)); }
inline uint64_t rotr64(uint64_t x, unsigned n) { return (x >> n) | (x << ((64 - n) & 63)); }

// Adds a block's eight working variables into a SHA-2 chaining state.
template <class Word>
inline void addWorkingVariables(Word* state, Word a, Word b, Word c, Word d, Word e, Word f, Word g, Word h) {
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    state[4] += e;
    state[5] += f;
    state[6] += g;
    state[7] += h;
}

// Overwrites memory that held key material or hash state; the compiler may
// not drop it as a dead store.
inline void secureZero(void* p, size_t n) { lvSecureZero(p, n); }

// Wipes a buffer of key material on every way out of the scope it is
// declared in.
class WipeOnExit {
public:
    WipeOnExit(void* p, size_t n) : m_p(p), m_n(n) {}
    ~WipeOnExit() { secureZero(m_p, m_n); }
    WipeOnExit(const WipeOnExit&) = delete;
    WipeOnExit& operator=(const WipeOnExit&) = delete;

private:
    void* m_p;
    size_t m_n;
};

}  // namespace lvhash
