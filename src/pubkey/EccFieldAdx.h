// Montgomery multiplication of four-limb values for x86-64 processors with
// BMI2 and ADX: mulx products summed in two independent carry chains (adcx
// on the carry flag, adox on the overflow flag) and a final subtraction
// through cmov; for P-256's prime the reduction uses its special form. No
// branch and no secret-dependent address. The P-256 operations take their
// limbs as register-or-memory operands and return them in registers, so
// values chained from one operation to the next need not pass through
// memory. Compilers do not keep two flag
// chains apart from intrinsics, hence the assembly. The callers choose
// these only when eccAdxAvailable(); the P-256 addition and subtraction
// need nothing beyond x86-64.
#pragma once

#include "pubkey/EccModArith.h"

#if defined(__x86_64__)
#define LV_ECC_HAVE_ADX 1

// Limbs 1 and 3 of P-256's prime, and zero, as memory operands (the limbs
// fit no immediate; the zero saves a register).
static constexpr EccLimb kP256Limb1 = 0x00000000ffffffffu, kP256Limb3 = 0xffffffff00000001u, kAdxZero = 0;

// The four steps of the reduction on the product's low half (t0..t3),
// which start as soon as those limbs are final rather than after each row:
// q = r0 and (r + q p) / 2^64 is r1 + q 2^32, r2, r3 + q p3 in limbs 0..2
// and the high half of q p3 in limb 3 (p's zero limb and -1 low limb drop
// out), which stays below 2^256, so no carry leaves the step. The quotient's
// register takes that top limb; the result R <= p is then added to the high
// half (t4..t7) and p subtracted once through cmov.
// clang-format off
#define LV_P256_REDC_STEP(q, r1, r2, r3) \
    "movq %[" q "], %%rdx\n\t"            \
    "mulx %[p3], %[lo], %[" q "]\n\t"     \
    "movq %%rdx, %[hi]\n\t"                \
    "shlq $32, %[hi]\n\t"                  \
    "shrq $32, %%rdx\n\t"                  \
    "addq %[hi], %[" r1 "]\n\t"           \
    "adcq %%rdx, %[" r2 "]\n\t"           \
    "adcq %[lo], %[" r3 "]\n\t"           \
    "adcq $0, %[" q "]\n\t"
#define LV_P256_REDC                  \
    LV_P256_REDC_STEP("t0", "t1", "t2", "t3") \
    LV_P256_REDC_STEP("t1", "t2", "t3", "t0") \
    LV_P256_REDC_STEP("t2", "t3", "t0", "t1") \
    LV_P256_REDC_STEP("t3", "t0", "t1", "t2") \
    "xorl %k[lo], %k[lo]\n\t"         \
    "addq %[t0], %[t4]\n\t"           \
    "adcq %[t1], %[t5]\n\t"           \
    "adcq %[t2], %[t6]\n\t"           \
    "adcq %[t3], %[t7]\n\t"           \
    "adcq $0, %[lo]\n\t"              \
    "movq %[t4], %[t0]\n\t"           \
    "movq %[t5], %[t1]\n\t"           \
    "movq %[t6], %[t2]\n\t"           \
    "movq %[t7], %[t3]\n\t"           \
    "subq $-1, %[t0]\n\t"             \
    "sbbq %[p1], %[t1]\n\t"           \
    "sbbq $0, %[t2]\n\t"              \
    "sbbq %[p3], %[t3]\n\t"           \
    "sbbq $0, %[lo]\n\t"              \
    "cmovcq %[t4], %[t0]\n\t"         \
    "cmovcq %[t5], %[t1]\n\t"         \
    "cmovcq %[t6], %[t2]\n\t"         \
    "cmovcq %[t7], %[t3]\n\t"
// clang-format on

// One row of the product: limb `off` of b times a added to r0..r4, the low
// halves on the carry flag and the high ones on the overflow flag; r4 is
// the row's new top limb.
// clang-format off
#define LV_P256_MUL_ROW(off, r0, r1, r2, r3, r4) \
    "xorl %k[" r4 "], %k[" r4 "]\n\t"            \
    "movq %[b" off "], %%rdx\n\t"                 \
    "mulx %[a0], %[lo], %[hi]\n\t"                 \
    "adcx %[lo], %[" r0 "]\n\t"                   \
    "adox %[hi], %[" r1 "]\n\t"                   \
    "mulx %[a1], %[lo], %[hi]\n\t"                 \
    "adcx %[lo], %[" r1 "]\n\t"                   \
    "adox %[hi], %[" r2 "]\n\t"                   \
    "mulx %[a2], %[lo], %[hi]\n\t"                 \
    "adcx %[lo], %[" r2 "]\n\t"                   \
    "adox %[hi], %[" r3 "]\n\t"                   \
    "mulx %[a3], %[lo], %[hi]\n\t"                 \
    "adcx %[lo], %[" r3 "]\n\t"                   \
    "adox %[hi], %[" r4 "]\n\t"                   \
    "adcx %[zero], %[" r4 "]\n\t"
// clang-format on

// out = a * b / 2^256 mod p for a, b < p: the whole product, then the
// reduction; out may alias a or b (it is written last).
__attribute__((always_inline)) inline void p256MulAdx(EccLimb* out, const EccLimb* a, const EccLimb* b) {
    EccLimb t0, t1, t2, t3, t4, t5, t6, t7, lo, hi;
    __asm__ volatile(
        "movq %[b0], %%rdx\n\t"
        "mulx %[a0], %[t0], %[t1]\n\t"
        "mulx %[a1], %[lo], %[t2]\n\t"
        "addq %[lo], %[t1]\n\t"
        "mulx %[a2], %[lo], %[t3]\n\t"
        "adcq %[lo], %[t2]\n\t"
        "mulx %[a3], %[lo], %[t4]\n\t"
        "adcq %[lo], %[t3]\n\t"
        "adcq $0, %[t4]\n\t"  // clang-format off
        LV_P256_MUL_ROW("1", "t1", "t2", "t3", "t4", "t5")
        LV_P256_MUL_ROW("2", "t2", "t3", "t4", "t5", "t6")
        LV_P256_MUL_ROW("3", "t3", "t4", "t5", "t6", "t7")
        LV_P256_REDC  // clang-format on
        : [t0] "=&r"(t0), [t1] "=&r"(t1), [t2] "=&r"(t2), [t3] "=&r"(t3), [t4] "=&r"(t4), [t5] "=&r"(t5),
          [t6] "=&r"(t6), [t7] "=&r"(t7), [lo] "=&r"(lo), [hi] "=&r"(hi)
        : [a0] "rm"(a[0]), [a1] "rm"(a[1]), [a2] "rm"(a[2]), [a3] "rm"(a[3]), [b0] "rm"(b[0]), [b1] "rm"(b[1]),
          [b2] "rm"(b[2]), [b3] "rm"(b[3]), [p1] "m"(kP256Limb1), [p3] "m"(kP256Limb3), [zero] "m"(kAdxZero)
        : "rdx", "cc");
    out[0] = t0;
    out[1] = t1;
    out[2] = t2;
    out[3] = t3;
}
#undef LV_P256_MUL_ROW

// out = a * a / 2^256 mod p for a < p: the products above the diagonal
// once, then their doubling on the carry flag and the squares on the
// overflow flag in one pass (no carry leaves the top: a^2 < 2^512), then
// the same reduction; out may alias a.
__attribute__((always_inline)) inline void p256SqrAdx(EccLimb* out, const EccLimb* a) {
    EccLimb t0, t1, t2, t3, t4, t5, t6, t7, lo, hi;
    __asm__ volatile(
        "movq %[a0], %%rdx\n\t"
        "mulx %[a1], %[t1], %[t2]\n\t"
        "mulx %[a2], %[lo], %[t3]\n\t"
        "addq %[lo], %[t2]\n\t"
        "mulx %[a3], %[lo], %[t4]\n\t"
        "adcq %[lo], %[t3]\n\t"
        "adcq $0, %[t4]\n\t"
        "movq %[a1], %%rdx\n\t"
        "mulx %[a3], %[lo], %[t5]\n\t"
        "addq %[lo], %[t4]\n\t"
        "adcq $0, %[t5]\n\t"
        "mulx %[a2], %[lo], %[hi]\n\t"
        "addq %[lo], %[t3]\n\t"
        "adcq %[hi], %[t4]\n\t"
        "adcq $0, %[t5]\n\t"
        "movq %[a2], %%rdx\n\t"
        "mulx %[a3], %[lo], %[t6]\n\t"
        "addq %[lo], %[t5]\n\t"
        "adcq $0, %[t6]\n\t"
        "xorl %k[t7], %k[t7]\n\t"
        "movq %[a0], %%rdx\n\t"
        "mulx %%rdx, %[t0], %[hi]\n\t"
        "adcx %[t1], %[t1]\n\t"
        "adox %[hi], %[t1]\n\t"
        "movq %[a1], %%rdx\n\t"
        "mulx %%rdx, %[lo], %[hi]\n\t"
        "adcx %[t2], %[t2]\n\t"
        "adox %[lo], %[t2]\n\t"
        "adcx %[t3], %[t3]\n\t"
        "adox %[hi], %[t3]\n\t"
        "movq %[a2], %%rdx\n\t"
        "mulx %%rdx, %[lo], %[hi]\n\t"
        "adcx %[t4], %[t4]\n\t"
        "adox %[lo], %[t4]\n\t"
        "adcx %[t5], %[t5]\n\t"
        "adox %[hi], %[t5]\n\t"
        "movq %[a3], %%rdx\n\t"
        "mulx %%rdx, %[lo], %[hi]\n\t"
        "adcx %[t6], %[t6]\n\t"
        "adox %[lo], %[t6]\n\t"
        "adcx %[t7], %[t7]\n\t"
        "adox %[hi], %[t7]\n\t"  // clang-format off
        LV_P256_REDC  // clang-format on
        : [t0] "=&r"(t0), [t1] "=&r"(t1), [t2] "=&r"(t2), [t3] "=&r"(t3), [t4] "=&r"(t4), [t5] "=&r"(t5),
          [t6] "=&r"(t6), [t7] "=&r"(t7), [lo] "=&r"(lo), [hi] "=&r"(hi)
        : [a0] "rm"(a[0]), [a1] "rm"(a[1]), [a2] "rm"(a[2]), [a3] "rm"(a[3]), [p1] "m"(kP256Limb1), [p3] "m"(kP256Limb3)
        : "rdx", "cc");
    out[0] = t0;
    out[1] = t1;
    out[2] = t2;
    out[3] = t3;
}
#undef LV_P256_REDC_STEP
#undef LV_P256_REDC

// out = a * b / 2^256 mod m for a, b < m and any odd four-limb m; inv is
// -m^-1 mod 2^64; out may alias a or b.
__attribute__((always_inline)) inline void mont4MulAdx(EccLimb* out, const EccLimb* a, const EccLimb* b,
                                                       const EccLimb* m, EccLimb inv) {
    EccLimb t0, t1, t2, t3, t4, t5, lo, hi;
    __asm__ volatile(
        "movq (%[b]), %%rdx\n\t"
        "mulx (%[a]), %[t0], %[t1]\n\t"
        "mulx 8(%[a]), %[lo], %[t2]\n\t"
        "addq %[lo], %[t1]\n\t"
        "mulx 16(%[a]), %[lo], %[t3]\n\t"
        "adcq %[lo], %[t2]\n\t"
        "mulx 24(%[a]), %[lo], %[t4]\n\t"
        "adcq %[lo], %[t3]\n\t"
        "adcq $0, %[t4]\n\t"
        "xorl %k[t5], %k[t5]\n\t"
        "movq %[t0], %%rdx\n\t"
        "imulq %[inv], %%rdx\n\t"
        "testq %%rdx, %%rdx\n\t"
        "mulx (%[m]), %[lo], %[hi]\n\t"
        "adcx %[lo], %[t0]\n\t"
        "adox %[hi], %[t1]\n\t"
        "mulx 8(%[m]), %[lo], %[hi]\n\t"
        "adcx %[lo], %[t1]\n\t"
        "adox %[hi], %[t2]\n\t"
        "mulx 16(%[m]), %[lo], %[hi]\n\t"
        "adcx %[lo], %[t2]\n\t"
        "adox %[hi], %[t3]\n\t"
        "mulx 24(%[m]), %[lo], %[hi]\n\t"
        "adcx %[lo], %[t3]\n\t"
        "adox %[hi], %[t4]\n\t"
        "adcx %[zero], %[t4]\n\t"
        "adox %[zero], %[t5]\n\t"
        "adcx %[zero], %[t5]\n\t"
        "xorl %k[t0], %k[t0]\n\t"
        "movq 8(%[b]), %%rdx\n\t"
        "testq %%rdx, %%rdx\n\t"
        "mulx (%[a]), %[lo], %[hi]\n\t"
        "adcx %[lo], %[t1]\n\t"
        "adox %[hi], %[t2]\n\t"
        "mulx 8(%[a]), %[lo], %[hi]\n\t"
        "adcx %[lo], %[t2]\n\t"
        "adox %[hi], %[t3]\n\t"
        "mulx 16(%[a]), %[lo], %[hi]\n\t"
        "adcx %[lo], %[t3]\n\t"
        "adox %[hi], %[t4]\n\t"
        "mulx 24(%[a]), %[lo], %[hi]\n\t"
        "adcx %[lo], %[t4]\n\t"
        "adox %[hi], %[t5]\n\t"
        "adcx %[zero], %[t5]\n\t"
        "adox %[zero], %[t0]\n\t"
        "adcx %[zero], %[t0]\n\t"
        "movq %[t1], %%rdx\n\t"
        "imulq %[inv], %%rdx\n\t"
        "testq %%rdx, %%rdx\n\t"
        "mulx (%[m]), %[lo], %[hi]\n\t"
        "adcx %[lo], %[t1]\n\t"
        "adox %[hi], %[t2]\n\t"
        "mulx 8(%[m]), %[lo], %[hi]\n\t"
        "adcx %[lo], %[t2]\n\t"
        "adox %[hi], %[t3]\n\t"
        "mulx 16(%[m]), %[lo], %[hi]\n\t"
        "adcx %[lo], %[t3]\n\t"
        "adox %[hi], %[t4]\n\t"
        "mulx 24(%[m]), %[lo], %[hi]\n\t"
        "adcx %[lo], %[t4]\n\t"
        "adox %[hi], %[t5]\n\t"
        "adcx %[zero], %[t5]\n\t"
        "adox %[zero], %[t0]\n\t"
        "adcx %[zero], %[t0]\n\t"
        "xorl %k[t1], %k[t1]\n\t"
        "movq 16(%[b]), %%rdx\n\t"
        "testq %%rdx, %%rdx\n\t"
        "mulx (%[a]), %[lo], %[hi]\n\t"
        "adcx %[lo], %[t2]\n\t"
        "adox %[hi], %[t3]\n\t"
        "mulx 8(%[a]), %[lo], %[hi]\n\t"
        "adcx %[lo], %[t3]\n\t"
        "adox %[hi], %[t4]\n\t"
        "mulx 16(%[a]), %[lo], %[hi]\n\t"
        "adcx %[lo], %[t4]\n\t"
        "adox %[hi], %[t5]\n\t"
        "mulx 24(%[a]), %[lo], %[hi]\n\t"
        "adcx %[lo], %[t5]\n\t"
        "adox %[hi], %[t0]\n\t"
        "adcx %[zero], %[t0]\n\t"
        "adox %[zero], %[t1]\n\t"
        "adcx %[zero], %[t1]\n\t"
        "movq %[t2], %%rdx\n\t"
        "imulq %[inv], %%rdx\n\t"
        "testq %%rdx, %%rdx\n\t"
        "mulx (%[m]), %[lo], %[hi]\n\t"
        "adcx %[lo], %[t2]\n\t"
        "adox %[hi], %[t3]\n\t"
        "mulx 8(%[m]), %[lo], %[hi]\n\t"
        "adcx %[lo], %[t3]\n\t"
        "adox %[hi], %[t4]\n\t"
        "mulx 16(%[m]), %[lo], %[hi]\n\t"
        "adcx %[lo], %[t4]\n\t"
        "adox %[hi], %[t5]\n\t"
        "mulx 24(%[m]), %[lo], %[hi]\n\t"
        "adcx %[lo], %[t5]\n\t"
        "adox %[hi], %[t0]\n\t"
        "adcx %[zero], %[t0]\n\t"
        "adox %[zero], %[t1]\n\t"
        "adcx %[zero], %[t1]\n\t"
        "xorl %k[t2], %k[t2]\n\t"
        "movq 24(%[b]), %%rdx\n\t"
        "testq %%rdx, %%rdx\n\t"
        "mulx (%[a]), %[lo], %[hi]\n\t"
        "adcx %[lo], %[t3]\n\t"
        "adox %[hi], %[t4]\n\t"
        "mulx 8(%[a]), %[lo], %[hi]\n\t"
        "adcx %[lo], %[t4]\n\t"
        "adox %[hi], %[t5]\n\t"
        "mulx 16(%[a]), %[lo], %[hi]\n\t"
        "adcx %[lo], %[t5]\n\t"
        "adox %[hi], %[t0]\n\t"
        "mulx 24(%[a]), %[lo], %[hi]\n\t"
        "adcx %[lo], %[t0]\n\t"
        "adox %[hi], %[t1]\n\t"
        "adcx %[zero], %[t1]\n\t"
        "adox %[zero], %[t2]\n\t"
        "adcx %[zero], %[t2]\n\t"
        "movq %[t3], %%rdx\n\t"
        "imulq %[inv], %%rdx\n\t"
        "testq %%rdx, %%rdx\n\t"
        "mulx (%[m]), %[lo], %[hi]\n\t"
        "adcx %[lo], %[t3]\n\t"
        "adox %[hi], %[t4]\n\t"
        "mulx 8(%[m]), %[lo], %[hi]\n\t"
        "adcx %[lo], %[t4]\n\t"
        "adox %[hi], %[t5]\n\t"
        "mulx 16(%[m]), %[lo], %[hi]\n\t"
        "adcx %[lo], %[t5]\n\t"
        "adox %[hi], %[t0]\n\t"
        "mulx 24(%[m]), %[lo], %[hi]\n\t"
        "adcx %[lo], %[t0]\n\t"
        "adox %[hi], %[t1]\n\t"
        "adcx %[zero], %[t1]\n\t"
        "adox %[zero], %[t2]\n\t"
        "adcx %[zero], %[t2]\n\t"
        "xorl %k[t3], %k[t3]\n\t"
        "movq %[t4], %[lo]\n\t"
        "movq %[t5], %[hi]\n\t"
        "movq %[t0], %[t3]\n\t"
        "movq %[t1], %%rdx\n\t"
        "subq (%[m]), %[lo]\n\t"
        "sbbq 8(%[m]), %[hi]\n\t"
        "sbbq 16(%[m]), %[t3]\n\t"
        "sbbq 24(%[m]), %%rdx\n\t"
        "sbbq $0, %[t2]\n\t"
        "cmovncq %[lo], %[t4]\n\t"
        "cmovncq %[hi], %[t5]\n\t"
        "cmovncq %[t3], %[t0]\n\t"
        "cmovncq %%rdx, %[t1]\n\t"
        "movq %[t4], (%[out])\n\t"
        "movq %[t5], 8(%[out])\n\t"
        "movq %[t0], 16(%[out])\n\t"
        "movq %[t1], 24(%[out])\n\t"
        : [t0] "=&r"(t0), [t1] "=&r"(t1), [t2] "=&r"(t2), [t3] "=&r"(t3), [t4] "=&r"(t4), [t5] "=&r"(t5),
          [lo] "=&r"(lo), [hi] "=&r"(hi)
        : [a] "r"(a), [b] "r"(b), [m] "r"(m), [out] "r"(out), [inv] "m"(inv), [zero] "m"(kAdxZero)
        : "rdx", "cc", "memory");
}

// s = r - p where that does not borrow with c:r the sum (c its carry),
// else r: one modular step of an addition.
// clang-format off
#define LV_P256_SUB_P_IF_ABOVE            \
    "movq %[r0], %[s0]\n\t"              \
    "movq %[r1], %[s1]\n\t"              \
    "movq %[r2], %[s2]\n\t"              \
    "movq %[r3], %[s3]\n\t"              \
    "subq $-1, %[s0]\n\t"                \
    "sbbq %[p1], %[s1]\n\t"              \
    "sbbq $0, %[s2]\n\t"                 \
    "sbbq %[p3], %[s3]\n\t"              \
    "sbbq $0, %[c]\n\t"                  \
    "cmovcq %[r0], %[s0]\n\t"            \
    "cmovcq %[r1], %[s1]\n\t"            \
    "cmovcq %[r2], %[s2]\n\t"            \
    "cmovcq %[r3], %[s3]\n\t"
// s = r + x mod p for r, x < p (x0..x3 the operand names of x's limbs).
#define LV_P256_ADD_TO_R(x0, x1, x2, x3) \
    "addq %[" #x0 "], %[r0]\n\t"        \
    "adcq %[" #x1 "], %[r1]\n\t"        \
    "adcq %[" #x2 "], %[r2]\n\t"        \
    "adcq %[" #x3 "], %[r3]\n\t"        \
    "movq $0, %[c]\n\t"                 \
    "adcq $0, %[c]\n\t"                 \
    LV_P256_SUB_P_IF_ABOVE
// clang-format on

// out = 3 a mod p for a < p: 2 a reduced, then a added, in registers;
// out may alias a.
__attribute__((always_inline)) inline void p256TripleAsm(EccLimb* out, const EccLimb* a) {
    EccLimb r0, r1, r2, r3, s0, s1, s2, s3, c;
    __asm__ volatile(
        "movq %[a0], %[r0]\n\t"
        "movq %[a1], %[r1]\n\t"
        "movq %[a2], %[r2]\n\t"
        "movq %[a3], %[r3]\n\t"  // clang-format off
        LV_P256_ADD_TO_R(r0, r1, r2, r3)  // clang-format on
        "movq %[s0], %[r0]\n\t"
        "movq %[s1], %[r1]\n\t"
        "movq %[s2], %[r2]\n\t"
        "movq %[s3], %[r3]\n\t"  // clang-format off
        LV_P256_ADD_TO_R(a0, a1, a2, a3)  // clang-format on
        : [r0] "=&r"(r0), [r1] "=&r"(r1), [r2] "=&r"(r2), [r3] "=&r"(r3), [s0] "=&r"(s0), [s1] "=&r"(s1),
          [s2] "=&r"(s2), [s3] "=&r"(s3), [c] "=&r"(c)
        : [a0] "rm"(a[0]), [a1] "rm"(a[1]), [a2] "rm"(a[2]), [a3] "rm"(a[3]), [p1] "m"(kP256Limb1), [p3] "m"(kP256Limb3)
        : "cc");
    out[0] = s0;
    out[1] = s1;
    out[2] = s2;
    out[3] = s3;
}

// out = a + b mod p for a, b < p; out may alias a or b.
__attribute__((always_inline)) inline void p256AddAsm(EccLimb* out, const EccLimb* a, const EccLimb* b) {
    EccLimb r0, r1, r2, r3, s0, s1, s2, s3, c;
    __asm__ volatile(
        "movq %[a0], %[r0]\n\t"
        "movq %[a1], %[r1]\n\t"
        "movq %[a2], %[r2]\n\t"
        "movq %[a3], %[r3]\n\t"  // clang-format off
        LV_P256_ADD_TO_R(b0, b1, b2, b3)  // clang-format on
        : [r0] "=&r"(r0), [r1] "=&r"(r1), [r2] "=&r"(r2), [r3] "=&r"(r3), [s0] "=&r"(s0), [s1] "=&r"(s1),
          [s2] "=&r"(s2), [s3] "=&r"(s3), [c] "=&r"(c)
        : [a0] "rm"(a[0]), [a1] "rm"(a[1]), [a2] "rm"(a[2]), [a3] "rm"(a[3]), [b0] "rm"(b[0]), [b1] "rm"(b[1]),
          [b2] "rm"(b[2]), [b3] "rm"(b[3]), [p1] "m"(kP256Limb1), [p3] "m"(kP256Limb3)
        : "cc");
    out[0] = s0;
    out[1] = s1;
    out[2] = s2;
    out[3] = s3;
}

// r += p & mask (mask all-ones or zero), through m1 and m3; the carry
// out is left in the carry flag.
// clang-format off
#define LV_P256_ADD_P_MASKED           \
    "movq %[mask], %[m1]\n\t"          \
    "shrq $32, %[m1]\n\t"              \
    "movq %[mask], %[m3]\n\t"          \
    "andq %[p3], %[m3]\n\t"            \
    "addq %[mask], %[r0]\n\t"          \
    "adcq %[m1], %[r1]\n\t"            \
    "adcq $0, %[r2]\n\t"               \
    "adcq %[m3], %[r3]\n\t"
// clang-format on

// out = a - b mod p for a, b < p: p is added back through the borrow's mask;
// out may alias a or b.
__attribute__((always_inline)) inline void p256SubAsm(EccLimb* out, const EccLimb* a, const EccLimb* b) {
    EccLimb r0, r1, r2, r3, mask, m1, m3;
    __asm__ volatile(
        "movq %[a0], %[r0]\n\t"
        "movq %[a1], %[r1]\n\t"
        "movq %[a2], %[r2]\n\t"
        "movq %[a3], %[r3]\n\t"
        "subq %[b0], %[r0]\n\t"
        "sbbq %[b1], %[r1]\n\t"
        "sbbq %[b2], %[r2]\n\t"
        "sbbq %[b3], %[r3]\n\t"
        "sbbq %[mask], %[mask]\n\t"  // clang-format off
        LV_P256_ADD_P_MASKED  // clang-format on
        : [r0] "=&r"(r0), [r1] "=&r"(r1), [r2] "=&r"(r2), [r3] "=&r"(r3), [mask] "=&r"(mask), [m1] "=&r"(m1),
          [m3] "=&r"(m3)
        : [a0] "rm"(a[0]), [a1] "rm"(a[1]), [a2] "rm"(a[2]), [a3] "rm"(a[3]), [b0] "rm"(b[0]), [b1] "rm"(b[1]),
          [b2] "rm"(b[2]), [b3] "rm"(b[3]), [p3] "m"(kP256Limb3)
        : "cc");
    out[0] = r0;
    out[1] = r1;
    out[2] = r2;
    out[3] = r3;
}
#undef LV_P256_ADD_TO_R
#undef LV_P256_SUB_P_IF_ABOVE

// out = a / 2 mod p for a < p: p added through a mask of a's low bit, then
// the sum shifted down one bit with its carry on top; out may alias a.
__attribute__((always_inline)) inline void p256HalfAsm(EccLimb* out, const EccLimb* a) {
    EccLimb r0, r1, r2, r3, mask, m1, m3;
    __asm__ volatile(
        "movq %[a0], %[r0]\n\t"
        "movq %[a1], %[r1]\n\t"
        "movq %[a2], %[r2]\n\t"
        "movq %[a3], %[r3]\n\t"
        "movq %[r0], %[mask]\n\t"
        "andq $1, %[mask]\n\t"
        "negq %[mask]\n\t"  // clang-format off
        LV_P256_ADD_P_MASKED  // clang-format on
        "sbbq %[mask], %[mask]\n\t"
        "shrdq $1, %[r1], %[r0]\n\t"
        "shrdq $1, %[r2], %[r1]\n\t"
        "shrdq $1, %[r3], %[r2]\n\t"
        "shrdq $1, %[mask], %[r3]\n\t"
        : [r0] "=&r"(r0), [r1] "=&r"(r1), [r2] "=&r"(r2), [r3] "=&r"(r3), [mask] "=&r"(mask), [m1] "=&r"(m1),
          [m3] "=&r"(m3)
        : [a0] "rm"(a[0]), [a1] "rm"(a[1]), [a2] "rm"(a[2]), [a3] "rm"(a[3]), [p3] "m"(kP256Limb3)
        : "cc");
    out[0] = r0;
    out[1] = r1;
    out[2] = r2;
    out[3] = r3;
}
#undef LV_P256_ADD_P_MASKED
#endif
