// GF(2^255 - 19) in four 64-bit limbs for x86-64 processors with BMI2 and
// ADX: mulx products, the multiplication in two carry chains (adcx, adox),
// and 2^256 = 38 folded into the low half. Values stay below 2^256 but are
// not reduced mod p until stored. Written as assembly because compilers
// merge the two flag chains of intrinsics and spill between them. No
// branch and no secret-dependent address; the callers take these only
// when eccAdxAvailable().
#pragma once

#include <cstdint>

#if defined(__x86_64__)
#define LV_HAVE_FE64_25519 1

namespace fe64 {

struct Fe {
    uint64_t v[4];
};

// The multiply and the square name the limbs they read as memory operands,
// which keeps the compiler's other values in registers; unoptimised code
// would give each operand an address register of its own, more than the
// eleven of the products leave, so there the asm clobbers memory instead.
// clang's address sanitizer holds registers of its own, so the same there.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define LV_FE64_FEW_REGISTERS 1
#endif
#endif
#if defined(__OPTIMIZE__) && !defined(LV_FE64_FEW_REGISTERS)
#define LV_FE64_READ(x) , "m"(x)
#define LV_FE64_MEMORY
#else
#define LV_FE64_READ(x)
#define LV_FE64_MEMORY , "memory"
#endif

// t0..t3 += 38 * t4..t7, then the carry word and bit 255 folded as 19 each
// 2^255: with bit 255 cleared first the last carry cannot leave t3, so one
// pass ends it, and the result is below 2^255 + 2^11. Needs the flags clear
// on entry; leaves the result in t0..t3.
#define LV_FE64_FOLD               \
    "movl $38, %%edx\n\t"          \
    "mulx %[t4], %[lo], %[hi]\n\t" \
    "adcx %[lo], %[t0]\n\t"        \
    "adox %[hi], %[t1]\n\t"        \
    "mulx %[t5], %[lo], %[hi]\n\t" \
    "adcx %[lo], %[t1]\n\t"        \
    "adox %[hi], %[t2]\n\t"        \
    "mulx %[t6], %[lo], %[hi]\n\t" \
    "adcx %[lo], %[t2]\n\t"        \
    "adox %[hi], %[t3]\n\t"        \
    "mulx %[t7], %[lo], %[t4]\n\t" \
    "adcx %[lo], %[t3]\n\t"        \
    "movl $0, %%edx\n\t"           \
    "adox %%rdx, %[t4]\n\t"        \
    "adcx %%rdx, %[t4]\n\t"        \
    "btrq $63, %[t3]\n\t"          \
    "adcq %[t4], %[t4]\n\t"        \
    "imulq $19, %[t4], %[t4]\n\t"  \
    "addq %[t4], %[t0]\n\t"        \
    "adcq %%rdx, %[t1]\n\t"        \
    "adcq %%rdx, %[t2]\n\t"        \
    "adcq %%rdx, %[t3]\n\t"

// The first row of a product: t0..t4 = a * rdx, on the carry flag alone.
#define LV_FE64_FIRST_ROW             \
    "mulx (%[a]), %[t0], %[t1]\n\t"   \
    "mulx 8(%[a]), %[lo], %[t2]\n\t"  \
    "addq %[lo], %[t1]\n\t"           \
    "mulx 16(%[a]), %[lo], %[t3]\n\t" \
    "adcq %[lo], %[t2]\n\t"           \
    "mulx 24(%[a]), %[lo], %[t4]\n\t" \
    "adcq %[lo], %[t3]\n\t"           \
    "adcq $0, %[t4]\n\t"

// One row of the schoolbook product: t(i)..t(i+3) += a * b[i] with the
// high word of the last product into t(i+4). The sums cannot overflow the
// row, so both chains end clear.
// clang-format off
#define LV_FE64_ROW(off, ti, t1, t2, t3, t4) \
    "movq " off "(%[b]), %%rdx\n\t"          \
    "xorl %k[lo], %k[lo]\n\t"                \
    "mulx (%[a]), %[lo], %[hi]\n\t"          \
    "adcx %[lo], %[" ti "]\n\t"              \
    "adox %[hi], %[" t1 "]\n\t"              \
    "mulx 8(%[a]), %[lo], %[hi]\n\t"         \
    "adcx %[lo], %[" t1 "]\n\t"              \
    "adox %[hi], %[" t2 "]\n\t"              \
    "mulx 16(%[a]), %[lo], %[hi]\n\t"        \
    "adcx %[lo], %[" t2 "]\n\t"              \
    "adox %[hi], %[" t3 "]\n\t"              \
    "mulx 24(%[a]), %[lo], %[" t4 "]\n\t"    \
    "adcx %[lo], %[" t3 "]\n\t"              \
    "movl $0, %%edx\n\t"                     \
    "adox %%rdx, %[" t4 "]\n\t"              \
    "adcx %%rdx, %[" t4 "]\n\t"
// clang-format on

// r = a * b; r may alias a or b (it is written last).
__attribute__((always_inline)) inline void mul(Fe& r, const Fe& a, const Fe& b) {
    uint64_t t0, t1, t2, t3, t4, t5, t6, t7, lo, hi, d;
    __asm__(
        "movq (%[b]), %%rdx\n\t"  // clang-format off
        LV_FE64_FIRST_ROW
        LV_FE64_ROW("8", "t1", "t2", "t3", "t4", "t5")
        LV_FE64_ROW("16", "t2", "t3", "t4", "t5", "t6")
        LV_FE64_ROW("24", "t3", "t4", "t5", "t6", "t7")
        "xorl %k[lo], %k[lo]\n\t"
        LV_FE64_FOLD  // clang-format on
        : [t0] "=&r"(t0), [t1] "=&r"(t1), [t2] "=&r"(t2), [t3] "=&r"(t3), [t4] "=&r"(t4), [t5] "=&r"(t5),
          [t6] "=&r"(t6), [t7] "=&r"(t7), [lo] "=&r"(lo), [hi] "=&r"(hi), "=&d"(d)
        : [a] "r"(a.v), [b] "r"(b.v)LV_FE64_READ(a) LV_FE64_READ(b)
        : "cc" LV_FE64_MEMORY);
    r.v[0] = t0;
    r.v[1] = t1;
    r.v[2] = t2;
    r.v[3] = t3;
}

// r = a^2: the six cross products once, doubled, plus the four squares.
__attribute__((always_inline)) inline void sqr(Fe& r, const Fe& a) {
    uint64_t t0, t1, t2, t3, t4, t5, t6, t7, lo, hi, d;
    __asm__(
        "movq (%[a]), %%rdx\n\t"
        "mulx 8(%[a]), %[t1], %[t2]\n\t"
        "mulx 16(%[a]), %[lo], %[t3]\n\t"
        "addq %[lo], %[t2]\n\t"
        "mulx 24(%[a]), %[lo], %[t4]\n\t"
        "adcq %[lo], %[t3]\n\t"
        "adcq $0, %[t4]\n\t"
        "movq 8(%[a]), %%rdx\n\t"
        "mulx 16(%[a]), %[lo], %[hi]\n\t"
        "mulx 24(%[a]), %[t6], %[t5]\n\t"
        "addq %[lo], %[t3]\n\t"
        "adcq %[hi], %[t4]\n\t"
        "adcq $0, %[t5]\n\t"
        "addq %[t6], %[t4]\n\t"
        "adcq $0, %[t5]\n\t"
        "movq 16(%[a]), %%rdx\n\t"
        "mulx 24(%[a]), %[lo], %[t6]\n\t"
        "addq %[lo], %[t5]\n\t"
        "adcq $0, %[t6]\n\t"
        // Doubling on the carry flag, the squares added on the overflow
        // flag, in one pass.
        "xorl %k[t7], %k[t7]\n\t"
        "movq (%[a]), %%rdx\n\t"
        "mulx %%rdx, %[t0], %[hi]\n\t"
        "adcx %[t1], %[t1]\n\t"
        "adox %[hi], %[t1]\n\t"
        "movq 8(%[a]), %%rdx\n\t"
        "mulx %%rdx, %[lo], %[hi]\n\t"
        "adcx %[t2], %[t2]\n\t"
        "adox %[lo], %[t2]\n\t"
        "adcx %[t3], %[t3]\n\t"
        "adox %[hi], %[t3]\n\t"
        "movq 16(%[a]), %%rdx\n\t"
        "mulx %%rdx, %[lo], %[hi]\n\t"
        "adcx %[t4], %[t4]\n\t"
        "adox %[lo], %[t4]\n\t"
        "adcx %[t5], %[t5]\n\t"
        "adox %[hi], %[t5]\n\t"
        "movq 24(%[a]), %%rdx\n\t"
        "mulx %%rdx, %[lo], %[hi]\n\t"
        "adcx %[t6], %[t6]\n\t"
        "adox %[lo], %[t6]\n\t"
        "adcx %[t7], %[t7]\n\t"
        "adox %[hi], %[t7]\n\t"
        "xorl %k[lo], %k[lo]\n\t"  // clang-format off
        LV_FE64_FOLD  // clang-format on
        : [t0] "=&r"(t0), [t1] "=&r"(t1), [t2] "=&r"(t2), [t3] "=&r"(t3), [t4] "=&r"(t4), [t5] "=&r"(t5),
          [t6] "=&r"(t6), [t7] "=&r"(t7), [lo] "=&r"(lo), [hi] "=&r"(hi), "=&d"(d)
        : [a] "r"(a.v)LV_FE64_READ(a)
        : "cc" LV_FE64_MEMORY);
    r.v[0] = t0;
    r.v[1] = t1;
    r.v[2] = t2;
    r.v[3] = t3;
}

#undef LV_FE64_ROW
#undef LV_FE64_FOLD
#undef LV_FE64_READ
#undef LV_FE64_MEMORY
#undef LV_FE64_FEW_REGISTERS

// r = a * k + b for k below 2^32, in one pass: the ladder adds the
// product straight away. The top word folds with bit 255, as the products'
// does.
__attribute__((always_inline)) inline void mulSmallAdd(Fe& r, const Fe& a, uint64_t k, const Fe& b) {
    uint64_t t0, t1, t2, t3, t4, lo, d = k;
    __asm__(  // clang-format off
        LV_FE64_FIRST_ROW  // clang-format on
        "addq (%[b]), %[t0]\n\t"
        "adcq 8(%[b]), %[t1]\n\t"
        "adcq 16(%[b]), %[t2]\n\t"
        "adcq 24(%[b]), %[t3]\n\t"
        "adcq $0, %[t4]\n\t"
        "btrq $63, %[t3]\n\t"
        "adcq %[t4], %[t4]\n\t"
        "imulq $19, %[t4], %[t4]\n\t"
        "addq %[t4], %[t0]\n\t"
        "adcq $0, %[t1]\n\t"
        "adcq $0, %[t2]\n\t"
        "adcq $0, %[t3]\n\t"
        : [t0] "=&r"(t0), [t1] "=&r"(t1), [t2] "=&r"(t2), [t3] "=&r"(t3), [t4] "=&r"(t4), [lo] "=&r"(lo), "+d"(d)
        : [a] "r"(a.v), [b] "r"(b.v), "m"(a), "m"(b)
        : "cc");
    r.v[0] = t0;
    r.v[1] = t1;
    r.v[2] = t2;
    r.v[3] = t3;
}

#undef LV_FE64_FIRST_ROW

// r = a - b for a and b below 2^256 - 38, as mul and sqr leave them: the
// borrow past 2^256 comes back as 38 taken off, which cannot wrap again.
__attribute__((always_inline)) inline void subProducts(Fe& r, const Fe& a, const Fe& b) {
    uint64_t t0 = a.v[0], t1 = a.v[1], t2 = a.v[2], t3 = a.v[3], m;
    __asm__(
        "subq %[b0], %[t0]\n\t"
        "sbbq %[b1], %[t1]\n\t"
        "sbbq %[b2], %[t2]\n\t"
        "sbbq %[b3], %[t3]\n\t"
        "sbbq %[m], %[m]\n\t"
        "andq $38, %[m]\n\t"
        "subq %[m], %[t0]\n\t"
        "sbbq $0, %[t1]\n\t"
        "sbbq $0, %[t2]\n\t"
        "sbbq $0, %[t3]\n\t"
        : [t0] "+&r"(t0), [t1] "+&r"(t1), [t2] "+&r"(t2), [t3] "+&r"(t3), [m] "=&r"(m)
        : [b0] "rm"(b.v[0]), [b1] "rm"(b.v[1]), [b2] "rm"(b.v[2]), [b3] "rm"(b.v[3])
        : "cc");
    r.v[0] = t0;
    r.v[1] = t1;
    r.v[2] = t2;
    r.v[3] = t3;
}

// s = a + b and d = a - b in one pass over both, for a and b below
// 2^256 - 38 (as mul and sqr leave them, and the ladder's starting values):
// then the sum's carry and the difference's borrow each fold once without
// wrapping again.
__attribute__((always_inline)) inline void addSub(Fe& s, Fe& d, const Fe& a, const Fe& b) {
    uint64_t s0 = a.v[0], s1 = a.v[1], s2 = a.v[2], s3 = a.v[3], d0 = s0, d1 = s1, d2 = s2, d3 = s3, m, n;
    __asm__(
        "addq (%[b]), %[s0]\n\t"
        "adcq 8(%[b]), %[s1]\n\t"
        "adcq 16(%[b]), %[s2]\n\t"
        "adcq 24(%[b]), %[s3]\n\t"
        "sbbq %[m], %[m]\n\t"
        "andq $38, %[m]\n\t"
        "subq (%[b]), %[d0]\n\t"
        "sbbq 8(%[b]), %[d1]\n\t"
        "sbbq 16(%[b]), %[d2]\n\t"
        "sbbq 24(%[b]), %[d3]\n\t"
        "sbbq %[n], %[n]\n\t"
        "andq $38, %[n]\n\t"
        "addq %[m], %[s0]\n\t"
        "adcq $0, %[s1]\n\t"
        "adcq $0, %[s2]\n\t"
        "adcq $0, %[s3]\n\t"
        "subq %[n], %[d0]\n\t"
        "sbbq $0, %[d1]\n\t"
        "sbbq $0, %[d2]\n\t"
        "sbbq $0, %[d3]\n\t"
        : [s0] "+&r"(s0), [s1] "+&r"(s1), [s2] "+&r"(s2), [s3] "+&r"(s3), [d0] "+&r"(d0), [d1] "+&r"(d1),
          [d2] "+&r"(d2), [d3] "+&r"(d3), [m] "=&r"(m), [n] "=&r"(n)
        : [b] "r"(b.v), "m"(b)
        : "cc");
    s.v[0] = s0;
    s.v[1] = s1;
    s.v[2] = s2;
    s.v[3] = s3;
    d.v[0] = d0;
    d.v[1] = d1;
    d.v[2] = d2;
    d.v[3] = d3;
}

// Swaps a and b when mask is all ones. In general registers: the limbs
// were just stored from them, and vector loads of them would wait for the
// stores to retire. The empty asm hides the mask's two values from the
// compiler, which could otherwise branch on it or vectorise.
__attribute__((always_inline)) inline void cswap(Fe& a, Fe& b, uint64_t mask) {
    __asm__("" : "+r"(mask));
    for (int i = 0; i < 4; ++i) {
        uint64_t t = (a.v[i] ^ b.v[i]) & mask;
        __asm__("" : "+r"(t));
        a.v[i] ^= t;
        b.v[i] ^= t;
    }
}

// 32 little-endian bytes, the top bit ignored.
inline void fromBytes(Fe& r, const unsigned char* s) {
    for (int i = 0; i < 4; ++i) {
        uint64_t w = 0;
        for (int j = 7; j >= 0; --j) w = (w << 8) | s[8 * i + j];
        r.v[i] = w;
    }
    r.v[3] &= ~(uint64_t(1) << 63);
}

// The value below p as four limbs: bit 255 folded as 19, then p taken off
// when the rest reaches it, which is when adding 19 sets bit 255.
inline void canonical(uint64_t out[4], const Fe& a) {
    __extension__ typedef unsigned __int128 u128;
    const uint64_t top = uint64_t(1) << 63;
    uint64_t v[4] = {a.v[0], a.v[1], a.v[2], a.v[3] & ~top};
    u128 c = u128(v[0]) + 19 * (a.v[3] >> 63);
    for (int i = 0; i < 4; ++i) {
        if (i > 0) c += v[i];
        v[i] = static_cast<uint64_t>(c);
        c >>= 64;
    }
    uint64_t w[4];
    c = u128(v[0]) + 19;
    for (int i = 0; i < 4; ++i) {
        if (i > 0) c += v[i];
        w[i] = static_cast<uint64_t>(c);
        c >>= 64;
    }
    const uint64_t take = 0 - (w[3] >> 63);
    w[3] &= ~top;
    for (int i = 0; i < 4; ++i) out[i] = (w[i] & take) | (v[i] & ~take);
}

inline void toBytes(unsigned char* s, const Fe& a) {
    uint64_t w[4];
    canonical(w, a);
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 8; ++j) s[8 * i + j] = static_cast<unsigned char>(w[i] >> (8 * j));
}

}  // namespace fe64

#endif
