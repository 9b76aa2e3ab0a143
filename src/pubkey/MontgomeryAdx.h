// Montgomery multiplication and squaring of n-limb values for x86-64
// processors with BMI2 and ADX, for the moduli of modular exponentiation
// (n a multiple of 4). At 16 and 32 limbs (the halves of RSA-2048 and
// RSA-4096) one kernel runs the rows with part of the accumulator in
// registers (montRowsAdx), and the 32-limb square forms its product in
// 8 x 8 register tiles (montSquareProductTiledAdx). Other sizes form the
// product row by row into 2n limbs and then reduce it row by row, each
// pass one assembly loop. Per limb one mulx, its low half summed on the
// carry flag (adcx) and its high half on the overflow flag (adox). Inside a
// row the loops count with lea and leave through jrcxz, which touch neither
// flag, so both chains run the whole row. Nothing branches on or indexes by a value, only by n. The
// callers choose these only when eccAdxAvailable(); compilers do not keep
// two flag chains apart from intrinsics, hence the assembly.
#pragma once

#include "pubkey/EccModArith.h"
#include "pubkey/MontgomeryLimbs.h"

#if defined(__x86_64__)
#define LV_MONT_HAVE_ADX 1

// True when the assembly handles an n-limb modulus.
inline bool montAdxFits(unsigned n) { return n >= 4 && n % 4 == 0; }

// Limbs of scratch montMultiplyAdx and montSquareAdx take: for 16 and 32
// limbs the row kernel's frame (the inverse, the end of the rows, a carry,
// m and b), its accumulator and a copy of a; 2n otherwise.
constexpr unsigned montAdxScratch(unsigned n) { return 5 * n + 5; }

// Puts m where the 16- and 32-limb row kernels read it, at the start of
// their scratch t: once for a run of products with one modulus and one t,
// which the products then leave in place.
inline void montAdxLoad(EccLimb* t, const EccLimb* m, unsigned n) {
    if (n == 16 || n == 32)
        for (unsigned j = 0; j < n; ++j) t[3 + j] = m[j];
}

// t[0..Count-1] = 0 in 16-byte stores: the compilers' rep stos spends more
// on starting than these sizes take.
template <unsigned Count>
__attribute__((always_inline)) inline void montZeroAdx(EccLimb* t) {
    static_assert(Count % 2 == 0, "whole 16-byte stores");
    __asm__ volatile(
        "xorps %%xmm0, %%xmm0\n\t"
        ".set lvz_j, 0\n\t"
        ".rept %c[n] / 2\n\t"
        "movups %%xmm0, 16*lvz_j(%[t])\n\t"
        ".set lvz_j, lvz_j + 1\n\t"
        ".endr\n\t"
        :
        : [t] "r"(t), [n] "i"(Count)
        : "xmm0", "memory");
}

// out = v - m when carry is 1, else v, for v + carry 2^(64 N) below R + m,
// so out is below R. The mask is a product (mulx of each m limb by the
// carry), which leaves the borrow chain alone; out may be v.
template <unsigned N>
__attribute__((always_inline)) inline void montSubtractOnCarryAdx(EccLimb* out, const EccLimb* v, EccLimb carry,
                                                                  const EccLimb* m) {
    EccLimb lo, hi, x;
    __asm__ volatile(
        "xorl %k[lo], %k[lo]\n\t"
        ".set lvsc_j, 0\n\t"
        ".rept %c[n]\n\t"
        "mulx 8*lvsc_j(%[m]), %[lo], %[hi]\n\t"
        "movq 8*lvsc_j(%[v]), %[x]\n\t"
        "sbbq %[lo], %[x]\n\t"
        "movq %[x], 8*lvsc_j(%[o])\n\t"
        ".set lvsc_j, lvsc_j + 1\n\t"
        ".endr\n\t"
        : [lo] "=&r"(lo), [hi] "=&r"(hi), [x] "=&r"(x), "+d"(carry)
        : [o] "r"(out), [v] "r"(v), [m] "r"(m), [n] "i"(N)
        : "cc", "memory");
}

// Four limbs of a row: (t) += rdx * (v) with the high half of the limb
// before in pending; leaves pending at this chunk's last high half and
// moves t and v on.
#define LV_MONT_ROW4                       \
    "mulx (%[v]), %[lo], %[hi]\n\t"        \
    "adcx (%[t]), %[lo]\n\t"               \
    "adox %[pending], %[lo]\n\t"           \
    "movq %[lo], (%[t])\n\t"               \
    "mulx 8(%[v]), %[lo], %[pending]\n\t"  \
    "adcx 8(%[t]), %[lo]\n\t"              \
    "adox %[hi], %[lo]\n\t"                \
    "movq %[lo], 8(%[t])\n\t"              \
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

// The constants the loops read from memory, to spare registers.
struct MontAdxShape {
    EccLimb inv;           // -m^-1 mod 2^64
    unsigned long chunks;  // n / 4
    unsigned long bytes;   // 8 n
};

// t[0..2n-1] = a * b, with t[0..n-1] zero on entry.
__attribute__((always_inline)) inline void montProductAdx(EccLimb* t, const EccLimb* a, const EccLimb* b,
                                                          const MontAdxShape& k, unsigned n) {
    unsigned long rows = n;
    EccLimb lo, hi, pending;
    __asm__ volatile(
        "3:\n\t"
        "movq (%[a]), %%rdx\n\t"
        "movq 8(%[k]), %%rcx\n\t"
        "xorl %k[pending], %k[pending]\n\t" LV_MONT_ROW_CHUNKS LV_MONT_ROW_END
        "movq %[pending], (%[t])\n\t"
        "subq 16(%[k]), %[t]\n\t"
        "leaq 8(%[t]), %[t]\n\t"
        "subq 16(%[k]), %[v]\n\t"
        "leaq 8(%[a]), %[a]\n\t"
        "decq %[rows]\n\t"
        "jnz 3b\n\t"
        : [t] "+r"(t), [v] "+r"(b), [a] "+r"(a), [rows] "+r"(rows), [lo] "=&r"(lo), [hi] "=&r"(hi),
          [pending] "=&r"(pending)
        : [k] "r"(&k)
        : "rcx", "rdx", "cc", "memory");
}

// t[1..2N-2] += the cross products a_i a_j (i < j) for a fixed N, unrolled
// by the assembler: row i adds a_i * a[i+1..N-1] at t[2i+1] and stores its
// top at t[i+N], each row's length known, so no loop and no single-limb
// tail. t[N..2N-1] are taken as zero.
template <unsigned N>
__attribute__((always_inline)) inline void montSquareCrossFixedAdx(EccLimb* t, const EccLimb* a) {
    EccLimb lo, hi, pending;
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
        : [lo] "=&r"(lo), [hi] "=&r"(hi), [pending] "=&r"(pending)
        : [t] "r"(t), [a] "r"(a), [n] "i"(N)
        : "rdx", "cc", "memory");
}

// t[0..2N-1] = 2 t + the squares a_i^2 for a fixed N: the doubling rides
// the carry chain (adcx of a limb with itself), the squares the overflow
// chain.
template <unsigned N>
__attribute__((always_inline)) inline void montSquareDoubleFixedAdx(EccLimb* t, const EccLimb* a) {
    EccLimb lo, hi, acc;
    __asm__ volatile(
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
        : [lo] "=&r"(lo), [hi] "=&r"(hi), [acc] "=&r"(acc)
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

// out = t / R mod m for t = a b with a, b < R, given as 2n limbs; t is
// overwritten. out is below m when a and b are, and below R always. Each row adds q m with q chosen to clear its lowest limb,
// and its carry limb joins the limb above together with the carry bit
// left by the row before.
__attribute__((always_inline)) inline void montReduceAdx(EccLimb* out, EccLimb* t, const EccLimb* m,
                                                         const MontAdxShape& k, unsigned n) {
    unsigned long rows = n;
    EccLimb* row = t;
    const EccLimb* v = m;
    EccLimb lo, hi, pending, carry;
    __asm__ volatile(
        "xorl %k[carry], %k[carry]\n\t"
        ".p2align 5\n"
        "3:\n\t"
        "movq (%[t]), %%rdx\n\t"
        "imulq (%[k]), %%rdx\n\t"
        "movq 8(%[k]), %%rcx\n\t"
        "xorl %k[pending], %k[pending]\n\t" LV_MONT_ROW_CHUNKS LV_MONT_ROW_END
        "xorl %k[hi], %k[hi]\n\t"
        "addq %[carry], %[pending]\n\t"
        "adcq $0, %[hi]\n\t"
        "addq %[pending], (%[t])\n\t"
        "adcq $0, %[hi]\n\t"
        "movq %[hi], %[carry]\n\t"
        "subq 16(%[k]), %[t]\n\t"
        "leaq 8(%[t]), %[t]\n\t"
        "subq 16(%[k]), %[v]\n\t"
        "decq %[rows]\n\t"
        "jnz 3b\n\t"
        : [t] "+r"(row), [v] "+r"(v), [rows] "+r"(rows), [lo] "=&r"(lo), [hi] "=&r"(hi), [pending] "=&r"(pending),
          [carry] "=&r"(carry)
        : [k] "r"(&k)
        : "rcx", "rdx", "cc", "memory");
    // The low half is now zero and serves as scratch.
    montCondSubtract(out, t + n, carry, m, n, t);
}

// The 8 x 8 tiles of the 32-limb square. A band of eight rows runs
// across a in tiles of eight limbs; the accumulator window w0..w7 stays in
// registers from tile to tile, and each row adds one limb of t (the bands
// before) on the overflow chain at its lowest limb, stores that limb and
// takes its own top carry as the new highest limb, so a tile touches
// memory once per row. Unrolling a tile's eight rows rotates the register
// names back to where they started. Operands: [t] the accumulator at the
// tile, [v] the tile's eight limbs of a, [x] the band's block (its eight
// multipliers).
#define LV_MONT_TILE_MACROS                                                    \
    ".macro lvtile_row r0, r1, r2, r3, r4, r5, r6, r7, k\n\t"                  \
    "xorl %k[lo], %k[lo]\n\t"                                                  \
    "adox 8*\\k(%[t]), \\r0\n\t"                                               \
    "movq 8*\\k(%[x]), %%rdx\n\t"                                              \
    "mulx (%[v]), %[lo], %[hi]\n\t"                                            \
    "adcx %[lo], \\r0\n\t"                                                     \
    "adox %[hi], \\r1\n\t"                                                     \
    "mulx 8(%[v]), %[lo], %[hi]\n\t"                                           \
    "adcx %[lo], \\r1\n\t"                                                     \
    "adox %[hi], \\r2\n\t"                                                     \
    "mulx 16(%[v]), %[lo], %[hi]\n\t"                                          \
    "adcx %[lo], \\r2\n\t"                                                     \
    "adox %[hi], \\r3\n\t"                                                     \
    "mulx 24(%[v]), %[lo], %[hi]\n\t"                                          \
    "adcx %[lo], \\r3\n\t"                                                     \
    "adox %[hi], \\r4\n\t"                                                     \
    "mulx 32(%[v]), %[lo], %[hi]\n\t"                                          \
    "adcx %[lo], \\r4\n\t"                                                     \
    "adox %[hi], \\r5\n\t"                                                     \
    "mulx 40(%[v]), %[lo], %[hi]\n\t"                                          \
    "adcx %[lo], \\r5\n\t"                                                     \
    "adox %[hi], \\r6\n\t"                                                     \
    "mulx 48(%[v]), %[lo], %[hi]\n\t"                                          \
    "adcx %[lo], \\r6\n\t"                                                     \
    "adox %[hi], \\r7\n\t"                                                     \
    "mulx 56(%[v]), %[lo], %[hi]\n\t"                                          \
    "adcx %[lo], \\r7\n\t"                                                     \
    "movq \\r0, 8*\\k(%[t])\n\t"                                               \
    "movq $0, \\r0\n\t"                                                        \
    "adcx %[hi], \\r0\n\t"                                                     \
    "movl $0, %k[lo]\n\t"                                                      \
    "adox %[lo], \\r0\n\t"                                                     \
    ".endm\n\t"                                                                \
    ".macro lvtile\n\t"                                                        \
    "lvtile_row %[w0], %[w1], %[w2], %[w3], %[w4], %[w5], %[w6], %[w7], 0\n\t" \
    "lvtile_row %[w1], %[w2], %[w3], %[w4], %[w5], %[w6], %[w7], %[w0], 1\n\t" \
    "lvtile_row %[w2], %[w3], %[w4], %[w5], %[w6], %[w7], %[w0], %[w1], 2\n\t" \
    "lvtile_row %[w3], %[w4], %[w5], %[w6], %[w7], %[w0], %[w1], %[w2], 3\n\t" \
    "lvtile_row %[w4], %[w5], %[w6], %[w7], %[w0], %[w1], %[w2], %[w3], 4\n\t" \
    "lvtile_row %[w5], %[w6], %[w7], %[w0], %[w1], %[w2], %[w3], %[w4], 5\n\t" \
    "lvtile_row %[w6], %[w7], %[w0], %[w1], %[w2], %[w3], %[w4], %[w5], 6\n\t" \
    "lvtile_row %[w7], %[w0], %[w1], %[w2], %[w3], %[w4], %[w5], %[w6], 7\n\t" \
    "leaq 64(%[v]), %[v]\n\t"                                                  \
    "leaq 64(%[t]), %[t]\n\t"                                                  \
    ".endm\n\t"                                                                \
    ".macro lvtile_clear\n\t"                                                  \
    "xorl %k[w0], %k[w0]\n\t"                                                  \
    "xorl %k[w1], %k[w1]\n\t"                                                  \
    "xorl %k[w2], %k[w2]\n\t"                                                  \
    "xorl %k[w3], %k[w3]\n\t"                                                  \
    "xorl %k[w4], %k[w4]\n\t"                                                  \
    "xorl %k[w5], %k[w5]\n\t"                                                  \
    "xorl %k[w6], %k[w6]\n\t"                                                  \
    "xorl %k[w7], %k[w7]\n\t"                                                  \
    ".endm\n\t"

// A band's block for the cross products: its eight a limbs, where its
// first tile starts in a and in t, the end of a, the address of the last
// block and the carry into the band's top.
constexpr unsigned kMontTileBand = 13;

// t[0..2N-1] = a * a for N a multiple of 8 from 16 (N / 8 - 1 blocks of
// kMontTileBand limbs plus one in bands): the cross products within each
// eight-limb block of a by montSquareCrossFixedAdx<8>, those between blocks
// in 8 x 8 tiles, each a_i a_j once, then doubled with the squares added. Band i
// (a_8i .. a_8i+7) runs the tiles of a's later blocks; its top window is
// added into t with the carry the band before left.
template <unsigned N>
__attribute__((always_inline)) inline void montSquareProductTiledAdx(EccLimb* t, const EccLimb* a, EccLimb* bands) {
    static_assert(N >= 16 && N % 8 == 0, "at least one tile between blocks");
    constexpr unsigned kBands = N / 8 - 1;
    montZeroAdx<2 * N>(t);
    for (unsigned i = 0; i < N / 8; ++i) montSquareCrossFixedAdx<8>(t + 16 * i, a + 8 * i);
    for (unsigned i = 0; i < kBands; ++i) {
        EccLimb* block = bands + kMontTileBand * i;
        for (unsigned j = 0; j < 8; ++j) block[j] = a[8 * i + j];
        block[8] = static_cast<EccLimb>(reinterpret_cast<uintptr_t>(a + 8 * i + 8));
        block[9] = static_cast<EccLimb>(reinterpret_cast<uintptr_t>(t + 16 * i + 8));
        block[10] = static_cast<EccLimb>(reinterpret_cast<uintptr_t>(a + N));
        block[11] = static_cast<EccLimb>(reinterpret_cast<uintptr_t>(bands + kMontTileBand * (kBands - 1)));
    }
    bands[12] = 0;
    EccLimb* x = bands;
    EccLimb* row;
    const EccLimb* v;
    EccLimb w0, w1, w2, w3, w4, w5, w6, w7, lo, hi;
    __asm__ volatile(
        LV_MONT_TILE_MACROS
        "3:\n\t"
        "movq 64(%[x]), %[v]\n\t"
        "movq 72(%[x]), %[t]\n\t"
        "lvtile_clear\n"
        "4:\n\t"
        "lvtile\n\t"
        "cmpq 80(%[x]), %[v]\n\t"
        "jne 4b\n\t"
        "movq 96(%[x]), %[lo]\n\t"
        "negq %[lo]\n\t"
        "adcq %[w0], (%[t])\n\t"
        "adcq %[w1], 8(%[t])\n\t"
        "adcq %[w2], 16(%[t])\n\t"
        "adcq %[w3], 24(%[t])\n\t"
        "adcq %[w4], 32(%[t])\n\t"
        "adcq %[w5], 40(%[t])\n\t"
        "adcq %[w6], 48(%[t])\n\t"
        "adcq %[w7], 56(%[t])\n\t"
        "movl $0, %k[lo]\n\t"
        "adcq $0, %[lo]\n\t"
        "movq %[lo], 8*%c[band]+96(%[x])\n\t"
        "cmpq 88(%[x]), %[x]\n\t"
        "leaq 8*%c[band](%[x]), %[x]\n\t"
        "jne 3b\n\t"
        ".purgem lvtile_row\n\t"
        ".purgem lvtile\n\t"
        ".purgem lvtile_clear\n\t"
        : [t] "=&r"(row), [v] "=&r"(v), [x] "+r"(x), [w0] "=&r"(w0), [w1] "=&r"(w1), [w2] "=&r"(w2), [w3] "=&r"(w3),
          [w4] "=&r"(w4), [w5] "=&r"(w5), [w6] "=&r"(w6), [w7] "=&r"(w7), [lo] "=&r"(lo), [hi] "=&r"(hi)
        : [band] "i"(kMontTileBand)
        : "rdx", "cc", "memory");
    // The last band's carry belongs at t[2N - 8]; the total is below
    // 2^(128 N), so it stops inside t.
    EccLimb carry = bands[kMontTileBand * kBands + 12];
    for (unsigned j = 2 * N - 8; j < 2 * N; ++j) {
        const EccWide s = static_cast<EccWide>(t[j]) + carry;
        t[j] = static_cast<EccLimb>(s);
        carry = static_cast<EccLimb>(s >> kEccLimbBits);
    }
    montSquareDoubleFixedAdx<N>(t, a);
}

#undef LV_MONT_TILE_MACROS

// out = a * b / R mod m (Square: a * a) for N = 16 or 32 and a, b below R,
// out below R but not always below m (m is taken off only when the sum
// overflows R, which spares comparing it with m), row by row:
// each row adds a_i * b and then q_i * m, q_i clearing the row's lowest
// limb, and the accumulator moves down a limb. Its lowest eight limbs stay
// in registers across the rows and the rest is streamed, so the first
// eight products of each pass touch no memory. A square forms a * a first
// (each cross product once; at 32 limbs those between eight-limb blocks in
// tiles, which at 16 limbs gain less than their set-up costs) and its rows
// only reduce; the carry out of each row's top then waits in the frame.
// The window moves down by register moves (unrolling eight rows to rotate
// the names instead outgrows the decoded-op cache and runs slower). The
// operands are reached from two pointers: the frame (m, put there by
// montAdxLoad, and a copy of b at fixed places) and the row (the streamed
// limbs and a copy of a_i at fixed distances from it). out may alias a or b.
template <unsigned N, bool Square>
__attribute__((always_inline)) inline void montRowsAdx(EccLimb* out, const EccLimb* a, const EccLimb* b,
                                                       const EccLimb* m, EccLimb inv, EccLimb* work) {
    static_assert(N >= 8 && N % 2 == 0, "a window of eight limbs, the rest streamed in pairs");
    // inv, end, carry, m, then b (a square: the tiles' blocks)
    EccLimb* frame = work;
    EccLimb* acc = frame + 3 + N + (Square && N > 16 ? kMontTileBand * N / 8 : N);
    frame[0] = inv;
    frame[1] = static_cast<EccLimb>(reinterpret_cast<uintptr_t>(acc + N));
    frame[2] = 0;
    if constexpr (Square) {
        if constexpr (N == 16) {
            montZeroAdx<2 * N>(acc);
            montSquareCrossFixedAdx<16>(acc, a);
            montSquareDoubleFixedAdx<16>(acc, a);
        } else {
            montSquareProductTiledAdx<N>(acc, a, frame + 3 + N);
        }
    } else {
        for (unsigned j = 0; j < N; ++j) {
            frame[3 + N + j] = b[j];
            acc[2 * N + 2 + j] = a[j];
        }
    }
    EccLimb* row = acc;
    EccLimb w0, w1, w2, w3, w4, w5, w6, w7, lo, pa, pb;
    __asm__ volatile(
        // One pass: rdx times the N limbs at byte V of the frame, added to
        // the accumulator, whose top two limbs take the carry (a square's
        // top limb and the frame's carry).
        ".macro lvmont_pass r0, r1, r2, r3, r4, r5, r6, r7, V\n\t"
        "xorl %k[lo], %k[lo]\n\t"
        "mulx \\V(%[f]), %[lo], %[pa]\n\t"
        "adcx %[lo], \\r0\n\t"
        "adox %[pa], \\r1\n\t"
        "mulx \\V+8(%[f]), %[lo], %[pa]\n\t"
        "adcx %[lo], \\r1\n\t"
        "adox %[pa], \\r2\n\t"
        "mulx \\V+16(%[f]), %[lo], %[pa]\n\t"
        "adcx %[lo], \\r2\n\t"
        "adox %[pa], \\r3\n\t"
        "mulx \\V+24(%[f]), %[lo], %[pa]\n\t"
        "adcx %[lo], \\r3\n\t"
        "adox %[pa], \\r4\n\t"
        "mulx \\V+32(%[f]), %[lo], %[pa]\n\t"
        "adcx %[lo], \\r4\n\t"
        "adox %[pa], \\r5\n\t"
        "mulx \\V+40(%[f]), %[lo], %[pa]\n\t"
        "adcx %[lo], \\r5\n\t"
        "adox %[pa], \\r6\n\t"
        "mulx \\V+48(%[f]), %[lo], %[pa]\n\t"
        "adcx %[lo], \\r6\n\t"
        "adox %[pa], \\r7\n\t"
        "mulx \\V+56(%[f]), %[lo], %[pa]\n\t"
        "adcx %[lo], \\r7\n\t"
        ".set lvmont_j, 8\n\t"
        ".rept (%c[n] - 8) / 2\n\t"
        "mulx \\V+8*lvmont_j(%[f]), %[lo], %[pb]\n\t"
        "adcx 8*lvmont_j(%[s]), %[lo]\n\t"
        "adox %[pa], %[lo]\n\t"
        "movq %[lo], 8*lvmont_j(%[s])\n\t"
        "mulx \\V+8*lvmont_j+8(%[f]), %[lo], %[pa]\n\t"
        "adcx 8*lvmont_j+8(%[s]), %[lo]\n\t"
        "adox %[pb], %[lo]\n\t"
        "movq %[lo], 8*lvmont_j+8(%[s])\n\t"
        ".set lvmont_j, lvmont_j + 2\n\t"
        ".endr\n\t"
        "movl $0, %k[lo]\n\t"
        "adcx %[lo], %[pa]\n\t"
        "adox %[lo], %[pa]\n\t"
        ".ifne %c[sq]\n\t"
        "xorl %k[lo], %k[lo]\n\t"
        "addq 16(%[f]), %[pa]\n\t"
        "adcq $0, %[lo]\n\t"
        "addq %[pa], 8*%c[n](%[s])\n\t"
        "adcq $0, %[lo]\n\t"
        "movq %[lo], 16(%[f])\n\t"
        ".else\n\t"
        "addq %[pa], 8*%c[n](%[s])\n\t"
        "adcq $0, 8*%c[n]+8(%[s])\n\t"
        ".endif\n\t"
        ".endm\n\t"
        // One row: a_i b, then q m for the q that clears r0, which then
        // takes the next streamed limb as the window's top.
        ".macro lvmont_row r0, r1, r2, r3, r4, r5, r6, r7\n\t"
        ".ifeq %c[sq]\n\t"
        "movq 8*(2*%c[n]+2)(%[s]), %%rdx\n\t"
        "lvmont_pass \\r0, \\r1, \\r2, \\r3, \\r4, \\r5, \\r6, \\r7, 24+8*%c[n]\n\t"
        ".endif\n\t"
        "movq \\r0, %%rdx\n\t"
        "imulq (%[f]), %%rdx\n\t"
        "lvmont_pass \\r0, \\r1, \\r2, \\r3, \\r4, \\r5, \\r6, \\r7, 24\n\t"
        "movq 64(%[s]), \\r0\n\t"
        ".ifeq %c[sq]\n\t"
        "movq $0, 8*(%c[n]+2)(%[s])\n\t"
        ".endif\n\t"
        "leaq 8(%[s]), %[s]\n\t"
        ".endm\n\t"
        ".ifne %c[sq]\n\t"
        "movq (%[s]), %[w0]\n\t"
        "movq 8(%[s]), %[w1]\n\t"
        "movq 16(%[s]), %[w2]\n\t"
        "movq 24(%[s]), %[w3]\n\t"
        "movq 32(%[s]), %[w4]\n\t"
        "movq 40(%[s]), %[w5]\n\t"
        "movq 48(%[s]), %[w6]\n\t"
        "movq 56(%[s]), %[w7]\n\t"
        ".else\n\t"
        ".set lvmont_j, 8\n\t"
        ".rept %c[n] - 6\n\t"
        "movq $0, 8*lvmont_j(%[s])\n\t"
        ".set lvmont_j, lvmont_j + 1\n\t"
        ".endr\n\t"
        "xorl %k[w0], %k[w0]\n\t"
        "xorl %k[w1], %k[w1]\n\t"
        "xorl %k[w2], %k[w2]\n\t"
        "xorl %k[w3], %k[w3]\n\t"
        "xorl %k[w4], %k[w4]\n\t"
        "xorl %k[w5], %k[w5]\n\t"
        "xorl %k[w6], %k[w6]\n\t"
        "xorl %k[w7], %k[w7]\n\t"
        ".endif\n\t"
        ".p2align 5\n"
        "1:\n\t"
        "lvmont_row %[w0], %[w1], %[w2], %[w3], %[w4], %[w5], %[w6], %[w7]\n\t"
        "movq %[w0], %[lo]\n\t"
        "movq %[w1], %[w0]\n\t"
        "movq %[w2], %[w1]\n\t"
        "movq %[w3], %[w2]\n\t"
        "movq %[w4], %[w3]\n\t"
        "movq %[w5], %[w4]\n\t"
        "movq %[w6], %[w5]\n\t"
        "movq %[w7], %[w6]\n\t"
        "movq %[lo], %[w7]\n\t"
        "cmpq 8(%[f]), %[s]\n\t"
        "jne 1b\n\t"
        "movq %[w0], (%[s])\n\t"
        "movq %[w1], 8(%[s])\n\t"
        "movq %[w2], 16(%[s])\n\t"
        "movq %[w3], 24(%[s])\n\t"
        "movq %[w4], 32(%[s])\n\t"
        "movq %[w5], 40(%[s])\n\t"
        "movq %[w6], 48(%[s])\n\t"
        "movq %[w7], 56(%[s])\n\t"
        ".purgem lvmont_row\n\t"
        ".purgem lvmont_pass\n\t"
        : [s] "+r"(row), [w0] "=&r"(w0), [w1] "=&r"(w1), [w2] "=&r"(w2), [w3] "=&r"(w3), [w4] "=&r"(w4), [w5] "=&r"(w5),
          [w6] "=&r"(w6), [w7] "=&r"(w7), [lo] "=&r"(lo), [pa] "=&r"(pa), [pb] "=&r"(pb)
        : [f] "r"(frame), [n] "i"(N), [sq] "i"(Square ? 1 : 0)
        : "rdx", "cc", "memory");
    // The result, below R + m, is acc[N..2N - 1] and its top limb or carry.
    montSubtractOnCarryAdx<N>(out, acc + N, Square ? frame[2] : acc[2 * N], m);
}

#undef LV_MONT_ROW4
#undef LV_MONT_ROW_CHUNKS
#undef LV_MONT_ROW_END

// out = a * b / R mod m for a, b < R and montAdxFits(n), below R but only
// at some sizes below m, so the caller reduces the value it keeps; t holds
// montAdxScratch(n) limbs of scratch, loaded by montAdxLoad(t, m, n); out
// may alias a or b.
inline void montMultiplyAdx(EccLimb* out, const EccLimb* a, const EccLimb* b, const EccLimb* m, EccLimb inv, unsigned n,
                            EccLimb* t) {
    if (n == 16) {
        montRowsAdx<16, false>(out, a, b, m, inv, t);
    } else if (n == 32) {
        montRowsAdx<32, false>(out, a, b, m, inv, t);
    } else {
        const MontAdxShape k{inv, n / 4ul, 8ul * n};
        for (unsigned j = 0; j < n; ++j) t[j] = 0;
        montProductAdx(t, a, b, k, n);
        montReduceAdx(out, t, m, k, n);
    }
}

// out = a * a / R mod m; as montMultiplyAdx.
inline void montSquareAdx(EccLimb* out, const EccLimb* a, const EccLimb* m, EccLimb inv, unsigned n, EccLimb* t) {
    if (n == 16) {
        montRowsAdx<16, true>(out, a, nullptr, m, inv, t);
    } else if (n == 32) {
        montRowsAdx<32, true>(out, a, nullptr, m, inv, t);
    } else {
        const MontAdxShape k{inv, n / 4ul, 8ul * n};
        montSquareProductAdx(t, a, n);
        montReduceAdx(out, t, m, k, n);
    }
}

#endif
