// Montgomery multiplication and squaring of n-limb values for x86-64
// processors with BMI2 and ADX, for the moduli of modular exponentiation
// (n a multiple of 4). The product is formed row by row into 2n limbs and
// then reduced row by row, each pass one assembly loop: per limb one mulx,
// its low half summed on the carry flag (adcx) and its high half on the
// overflow flag (adox). Inside a row the loops count with lea and leave
// through jrcxz, which touch neither flag, so both chains run the whole
// row. Nothing branches on or indexes by a value, only by n. The callers
// choose these only when eccAdxAvailable(); compilers do not keep two flag
// chains apart from intrinsics, hence the assembly.
#pragma once

#include "pubkey/EccModArith.h"
#include "pubkey/MontgomeryLimbs.h"

#include <type_traits>

#if defined(__x86_64__)
#define LV_MONT_HAVE_ADX 1

// True when the assembly handles an n-limb modulus.
inline bool montAdxFits(unsigned n) { return n >= 4 && n % 4 == 0; }

// Four limbs of a row: (t) += rdx * (v) with the high half of the limb
// before in pending; leaves pending at this chunk's last high half and
// moves t and v on. AFTER_SECOND follows the second limb's store.
#define LV_MONT_ROW4_THEN(AFTER_SECOND)    \
    "mulx (%[v]), %[lo], %[hi]\n\t"        \
    "adcx (%[t]), %[lo]\n\t"               \
    "adox %[pending], %[lo]\n\t"           \
    "movq %[lo], (%[t])\n\t"               \
    "mulx 8(%[v]), %[lo], %[pending]\n\t"  \
    "adcx 8(%[t]), %[lo]\n\t"              \
    "adox %[hi], %[lo]\n\t"                \
    "movq %[lo], 8(%[t])\n\t" AFTER_SECOND \
    "mulx 16(%[v]), %[lo], %[hi]\n\t"      \
    "adcx 16(%[t]), %[lo]\n\t"             \
    "adox %[pending], %[lo]\n\t"           \
    "movq %[lo], 16(%[t])\n\t"             \
    "mulx 24(%[v]), %[lo], %[pending]\n\t" \
    "adcx 24(%[t]), %[lo]\n\t"             \
    "adox %[hi], %[lo]\n\t"                \
    "movq %[lo], 24(%[t])\n\t"             \
    "leaq 32(%[v]), %[v]\n\t"              \
    "leaq 32(%[t]), %[t]\n\t"
#define LV_MONT_ROW4 LV_MONT_ROW4_THEN("")

// The row's chunks, rcx of them (at least one), then the two chains'
// carries into pending, the limb above the row.
#define LV_MONT_ROW_CHUNKS      \
    "1:\n\t" LV_MONT_ROW4       \
    "leaq -1(%%rcx), %%rcx\n\t" \
    "jrcxz 2f\n\t"              \
    "jmp 1b\n"                  \
    "2:\n\t"

#define LV_MONT_ROW_END          \
    "movl $0, %k[lo]\n\t"        \
    "adcx %[lo], %[pending]\n\t" \
    "adox %[lo], %[pending]\n\t"

// Whole rows of 16 and 32 limbs, without the loop: the sizes of RSA-2048
// and RSA-4096 halves (and of their moduli).
#define LV_MONT_ROW16 LV_MONT_ROW4 LV_MONT_ROW4 LV_MONT_ROW4 LV_MONT_ROW4
#define LV_MONT_ROW32 LV_MONT_ROW16 LV_MONT_ROW16
// The same for the reduction, which also keeps the row's second limb, the
// next row's lowest and final: its multiplier then comes from a register,
// not through the store.
#define LV_MONT_NEXT "movq %[lo], %[next]\n\t"
#define LV_MONT_ROW16_NEXT LV_MONT_ROW4_THEN(LV_MONT_NEXT) LV_MONT_ROW4 LV_MONT_ROW4 LV_MONT_ROW4
#define LV_MONT_ROW32_NEXT LV_MONT_ROW16_NEXT LV_MONT_ROW16

// The constants the loops read from memory, to spare registers.
struct MontAdxShape {
    EccLimb inv;           // -m^-1 mod 2^64
    unsigned long chunks;  // n / 4
    unsigned long bytes;   // 8 n
};

// t[0..2n-1] = a * b, with t[0..n-1] zero on entry; ROWS is one row's
// chunks, for n = Fixed or, with Fixed 0, for any n.
#define LV_MONT_PRODUCT_ASM(ROWS)                                                                   \
    __asm__ volatile(                                                                               \
        "3:\n\t"                                                                                    \
        "movq (%[a]), %%rdx\n\t"                                                                    \
        "movq 8(%[k]), %%rcx\n\t"                                                                   \
        "xorl %k[pending], %k[pending]\n\t" ROWS LV_MONT_ROW_END                                    \
        "movq %[pending], (%[t])\n\t"                                                               \
        "subq 16(%[k]), %[t]\n\t"                                                                   \
        "leaq 8(%[t]), %[t]\n\t"                                                                    \
        "subq 16(%[k]), %[v]\n\t"                                                                   \
        "leaq 8(%[a]), %[a]\n\t"                                                                    \
        "decq %[rows]\n\t"                                                                          \
        "jnz 3b\n\t"                                                                                \
        : [t] "+r"(t), [v] "+r"(b), [a] "+r"(a), [rows] "+r"(rows), [lo] "=&r"(lo), [hi] "=&r"(hi), \
          [pending] "=&r"(pending)                                                                  \
        : [k] "r"(&k)                                                                               \
        : "rcx", "rdx", "cc", "memory")

template <unsigned Fixed>
__attribute__((always_inline)) inline void montProductAdx(EccLimb* t, const EccLimb* a, const EccLimb* b,
                                                          const MontAdxShape& k, unsigned n) {
    unsigned long rows = n;
    EccLimb lo, hi, pending;
    if constexpr (Fixed == 16)
        LV_MONT_PRODUCT_ASM(LV_MONT_ROW16);
    else if constexpr (Fixed == 32)
        LV_MONT_PRODUCT_ASM(LV_MONT_ROW32);
    else
        LV_MONT_PRODUCT_ASM(LV_MONT_ROW_CHUNKS);
}

// t[0..2n-1] = a * a for a fixed n, unrolled by the assembler: row i adds
// a_i * a[i+1..n-1] at t[2i+1], each row's length known, so no loop and no
// single-limb tail; then the doubling with the squares added, as below.
template <unsigned N>
__attribute__((always_inline)) inline void montSquareProductFixedAdx(EccLimb* t, const EccLimb* a) {
    for (unsigned j = 0; j < 2 * N; ++j) t[j] = 0;
    EccLimb lo, hi, pending, acc;
    __asm__ volatile(
        ".set lvsq_i, 0\n\t"
        ".rept %c[n] - 1\n\t"
        "movq 8*lvsq_i(%[a]), %%rdx\n\t"
        "xorl %k[pending], %k[pending]\n\t"
        ".set lvsq_j, lvsq_i + 1\n\t"
        ".rept %c[n] - 1 - lvsq_i\n\t"
        "mulx 8*lvsq_j(%[a]), %[lo], %[hi]\n\t"
        "adcx 8*(lvsq_i + lvsq_j)(%[t]), %[lo]\n\t"
        "adox %[pending], %[lo]\n\t"
        "movq %[lo], 8*(lvsq_i + lvsq_j)(%[t])\n\t"
        "movq %[hi], %[pending]\n\t"
        ".set lvsq_j, lvsq_j + 1\n\t"
        ".endr\n\t"
        "movl $0, %k[lo]\n\t"
        "adcx %[lo], %[pending]\n\t"
        "adox %[lo], %[pending]\n\t"
        "movq %[pending], 8*(lvsq_i + %c[n])(%[t])\n\t"
        ".set lvsq_i, lvsq_i + 1\n\t"
        ".endr\n\t"
        "xorl %k[lo], %k[lo]\n\t"
        ".set lvsq_i, 0\n\t"
        ".rept %c[n]\n\t"
        "movq 8*lvsq_i(%[a]), %%rdx\n\t"
        "mulx %%rdx, %[lo], %[hi]\n\t"
        "movq 16*lvsq_i(%[t]), %[acc]\n\t"
        "adcx %[acc], %[acc]\n\t"
        "adox %[lo], %[acc]\n\t"
        "movq %[acc], 16*lvsq_i(%[t])\n\t"
        "movq 16*lvsq_i+8(%[t]), %[acc]\n\t"
        "adcx %[acc], %[acc]\n\t"
        "adox %[hi], %[acc]\n\t"
        "movq %[acc], 16*lvsq_i+8(%[t])\n\t"
        ".set lvsq_i, lvsq_i + 1\n\t"
        ".endr\n\t"
        : [lo] "=&r"(lo), [hi] "=&r"(hi), [pending] "=&r"(pending), [acc] "=&r"(acc)
        : [t] "r"(t), [a] "r"(a), [n] "i"(N)
        : "rdx", "cc", "memory");
}

// t[0..2n-1] = a * a: the cross products once (rows of n - 1 - i limbs,
// so with a tail of single limbs), then doubled with the squares added.
__attribute__((always_inline)) inline void montSquareProductAdx(EccLimb* t, const EccLimb* a, unsigned n) {
    for (unsigned j = 0; j < 2 * n; ++j) t[j] = 0;
    EccLimb* row = t + 1;
    const EccLimb* v = a + 1;
    const EccLimb* x = a;
    unsigned long len8 = 8ul * (n - 1);
    EccLimb lo, hi, pending, acc, rest;
    __asm__ volatile(
        "3:\n\t"
        "movq (%[a]), %%rdx\n\t"
        "movq %[len8], %%rcx\n\t"
        "shrq $5, %%rcx\n\t"
        "movq %[len8], %[rest]\n\t"
        "shrq $3, %[rest]\n\t"
        "andl $3, %k[rest]\n\t"
        "xorl %k[pending], %k[pending]\n\t"
        "jrcxz 2f\n\t" LV_MONT_ROW_CHUNKS
        "movq %[rest], %%rcx\n\t"
        "jrcxz 5f\n"
        "4:\n\t"
        "mulx (%[v]), %[lo], %[hi]\n\t"
        "adcx (%[t]), %[lo]\n\t"
        "adox %[pending], %[lo]\n\t"
        "movq %[lo], (%[t])\n\t"
        "movq %[hi], %[pending]\n\t"
        "leaq 8(%[v]), %[v]\n\t"
        "leaq 8(%[t]), %[t]\n\t"
        "leaq -1(%%rcx), %%rcx\n\t"
        "jrcxz 5f\n\t"
        "jmp 4b\n"
        "5:\n\t" LV_MONT_ROW_END
        "movq %[pending], (%[t])\n\t"
        "subq %[len8], %[t]\n\t"
        "leaq 16(%[t]), %[t]\n\t"
        "subq %[len8], %[v]\n\t"
        "leaq 8(%[v]), %[v]\n\t"
        "leaq 8(%[a]), %[a]\n\t"
        "subq $8, %[len8]\n\t"
        "jnz 3b\n\t"
        : [t] "+r"(row), [v] "+r"(v), [a] "+r"(x), [len8] "+r"(len8), [lo] "=&r"(lo), [hi] "=&r"(hi),
          [pending] "=&r"(pending), [rest] "=&r"(rest)
        :
        : "rcx", "rdx", "cc", "memory");
    // t = 2 t + the squares: the doubling rides the carry chain (adcx of a
    // limb with itself), the squares the overflow chain.
    unsigned long count = n;
    row = t;
    x = a;
    __asm__ volatile(
        "xorl %k[lo], %k[lo]\n\t"
        "1:\n\t"
        "movq (%[a]), %%rdx\n\t"
        "mulx %%rdx, %[lo], %[hi]\n\t"
        "movq (%[t]), %[acc]\n\t"
        "adcx %[acc], %[acc]\n\t"
        "adox %[lo], %[acc]\n\t"
        "movq %[acc], (%[t])\n\t"
        "movq 8(%[t]), %[acc]\n\t"
        "adcx %[acc], %[acc]\n\t"
        "adox %[hi], %[acc]\n\t"
        "movq %[acc], 8(%[t])\n\t"
        "leaq 8(%[a]), %[a]\n\t"
        "leaq 16(%[t]), %[t]\n\t"
        "leaq -1(%%rcx), %%rcx\n\t"
        "jrcxz 2f\n\t"
        "jmp 1b\n"
        "2:\n\t"
        : [t] "+r"(row), [a] "+r"(x), "+c"(count), [lo] "=&r"(lo), [hi] "=&r"(hi), [acc] "=&r"(acc)
        :
        : "rdx", "cc", "memory");
}

// out = t / R mod m for t = a b with a, b < m, given as 2n limbs; t is
// overwritten. Each row adds q m with q chosen to clear its lowest limb,
// and its carry limb joins the limb above together with the carry bit
// left by the row before. Fixed as for the product.
#define LV_MONT_REDUCE_ASM(ROWS, LOAD_NEXT)                                                                        \
    __asm__ volatile(                                                                                              \
        "xorl %k[carry], %k[carry]\n\t"                                                                            \
        "movq (%[t]), %[next]\n\t"                                                                                 \
        ".p2align 5\n"                                                                                             \
        "3:\n\t"                                                                                                   \
        "movq %[next], %%rdx\n\t"                                                                                  \
        "imulq (%[k]), %%rdx\n\t"                                                                                  \
        "movq 8(%[k]), %%rcx\n\t"                                                                                  \
        "xorl %k[pending], %k[pending]\n\t" ROWS LV_MONT_ROW_END                                                   \
        "xorl %k[hi], %k[hi]\n\t"                                                                                  \
        "addq %[carry], %[pending]\n\t"                                                                            \
        "adcq $0, %[hi]\n\t"                                                                                       \
        "addq %[pending], (%[t])\n\t"                                                                              \
        "adcq $0, %[hi]\n\t"                                                                                       \
        "movq %[hi], %[carry]\n\t"                                                                                 \
        "subq 16(%[k]), %[t]\n\t"                                                                                  \
        "leaq 8(%[t]), %[t]\n\t"                                                                                   \
        "subq 16(%[k]), %[v]\n\t" LOAD_NEXT                                                                        \
        "decq %[rows]\n\t"                                                                                         \
        "jnz 3b\n\t"                                                                                               \
        : [t] "+r"(row), [v] "+r"(v), [rows] "+r"(rows), [lo] "=&r"(lo), [hi] "=&r"(hi), [pending] "=&r"(pending), \
          [carry] "=&r"(carry), [next] "=&r"(next)                                                                 \
        : [k] "r"(&k)                                                                                              \
        : "rcx", "rdx", "cc", "memory")

template <unsigned Fixed>
__attribute__((always_inline)) inline void montReduceAdx(EccLimb* out, EccLimb* t, const EccLimb* m,
                                                         const MontAdxShape& k, unsigned n) {
    unsigned long rows = n;
    EccLimb* row = t;
    const EccLimb* v = m;
    EccLimb lo, hi, pending, carry, next;
    // The low half is now zero and serves as scratch; a fixed size unrolls
    // the subtraction into one borrow chain.
    if constexpr (Fixed == 16) {
        LV_MONT_REDUCE_ASM(LV_MONT_ROW16_NEXT, "");
        montCondSubtract(out, t + n, carry, m, std::integral_constant<unsigned, 16>{}, t);
    } else if constexpr (Fixed == 32) {
        LV_MONT_REDUCE_ASM(LV_MONT_ROW32_NEXT, "");
        montCondSubtract(out, t + n, carry, m, std::integral_constant<unsigned, 32>{}, t);
    } else {
        LV_MONT_REDUCE_ASM(LV_MONT_ROW_CHUNKS, "movq (%[t]), %[next]\n\t");
        montCondSubtract(out, t + n, carry, m, n, t);
    }
}

#undef LV_MONT_PRODUCT_ASM
#undef LV_MONT_REDUCE_ASM
#undef LV_MONT_ROW16
#undef LV_MONT_ROW32
#undef LV_MONT_ROW4
#undef LV_MONT_ROW4_THEN
#undef LV_MONT_NEXT
#undef LV_MONT_ROW16_NEXT
#undef LV_MONT_ROW32_NEXT
#undef LV_MONT_ROW_CHUNKS
#undef LV_MONT_ROW_END

// out = a * b / R mod m for a, b < m and montAdxFits(n); t holds 2n limbs
// of scratch; out may alias a or b.
inline void montMultiplyAdx(EccLimb* out, const EccLimb* a, const EccLimb* b, const EccLimb* m, EccLimb inv, unsigned n,
                            EccLimb* t) {
    const MontAdxShape k{inv, n / 4ul, 8ul * n};
    for (unsigned j = 0; j < n; ++j) t[j] = 0;
    if (n == 16) {
        montProductAdx<16>(t, a, b, k, n);
        montReduceAdx<16>(out, t, m, k, n);
    } else if (n == 32) {
        montProductAdx<32>(t, a, b, k, n);
        montReduceAdx<32>(out, t, m, k, n);
    } else {
        montProductAdx<0>(t, a, b, k, n);
        montReduceAdx<0>(out, t, m, k, n);
    }
}

// out = a * a / R mod m; as montMultiplyAdx.
inline void montSquareAdx(EccLimb* out, const EccLimb* a, const EccLimb* m, EccLimb inv, unsigned n, EccLimb* t) {
    const MontAdxShape k{inv, n / 4ul, 8ul * n};
    if (n == 16) {
        montSquareProductFixedAdx<16>(t, a);
        montReduceAdx<16>(out, t, m, k, n);
    } else if (n == 32) {
        // Unrolled at this size the code outgrows the decoded-op cache.
        montSquareProductAdx(t, a, n);
        montReduceAdx<32>(out, t, m, k, n);
    } else {
        montSquareProductAdx(t, a, n);
        montReduceAdx<0>(out, t, m, k, n);
    }
}

#endif
