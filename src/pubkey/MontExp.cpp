#include "pubkey/MontExp.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "core/DataBuffer.h"
#include "crypto/CpuFeatures.h"
#include "pubkey/LumvekMp.h"
#include "pubkey/MontgomeryAdx.h"
#include "pubkey/MontgomeryLimbs.h"

namespace {

// out = 2 a mod m for a below m.
void doubleMod(EccLimb* a, const EccLimb* m, unsigned n, EccLimb* d) {
    EccLimb carry = 0;
    for (unsigned j = 0; j < n; ++j) {
        const EccLimb top = a[j] >> (kEccLimbBits - 1);
        a[j] = (a[j] << 1) | carry;
        carry = top;
    }
    montCondSubtract(a, a, carry, m, n, d);
}

// r = table[index] for entries of n limbs, reading every entry so the
// index stays hidden; count limbs from the start of each.
void selectEntry(EccLimb* r, const EccLimb* table, unsigned entries, unsigned index, unsigned n, unsigned count) {
    for (unsigned j = 0; j < count; ++j) {
        EccLimb acc = 0;
        for (unsigned k = 0; k < entries; ++k) {
            // (k ^ index) - 1 has its top bit set exactly when they are equal.
            const EccLimb mask =
                static_cast<EccLimb>(0) - ((static_cast<EccLimb>(k ^ index) - 1) >> (kEccLimbBits - 1));
            acc |= table[k * n + j] & mask;
        }
        r[j] = acc;
    }
}

#if defined(__x86_64__)
__attribute__((target("avx2"))) inline __m256i loadLimbs(const EccLimb* p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

// As selectEntry, four limbs to a register and sixteen limbs to a pass, so
// each entry's mask is formed once a pass and the loads fold into the ands:
// the scan is a tenth of a private-key exponentiation in scalar form.
__attribute__((target("avx2"))) void selectEntryAvx2(EccLimb* r, const EccLimb* table, unsigned entries, unsigned index,
                                                     unsigned n) {
    const __m256i want = _mm256_set1_epi64x(index);
    const __m256i step = _mm256_set1_epi64x(1);
    unsigned j = 0;
    for (; j + 16 <= n; j += 16) {
        __m256i a0 = _mm256_setzero_si256(), a1 = a0, a2 = a0, a3 = a0, k = a0;
        for (unsigned e = 0; e < entries; ++e) {
            const __m256i mask = _mm256_cmpeq_epi64(k, want);
            a0 = _mm256_or_si256(a0, _mm256_and_si256(mask, loadLimbs(table + e * n + j)));
            a1 = _mm256_or_si256(a1, _mm256_and_si256(mask, loadLimbs(table + e * n + j + 4)));
            a2 = _mm256_or_si256(a2, _mm256_and_si256(mask, loadLimbs(table + e * n + j + 8)));
            a3 = _mm256_or_si256(a3, _mm256_and_si256(mask, loadLimbs(table + e * n + j + 12)));
            k = _mm256_add_epi64(k, step);
        }
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(r + j), a0);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(r + j + 4), a1);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(r + j + 8), a2);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(r + j + 12), a3);
    }
    for (; j + 4 <= n; j += 4) {
        __m256i acc = _mm256_setzero_si256(), k = acc;
        for (unsigned e = 0; e < entries; ++e) {
            acc = _mm256_or_si256(acc, _mm256_and_si256(_mm256_cmpeq_epi64(k, want), loadLimbs(table + e * n + j)));
            k = _mm256_add_epi64(k, step);
        }
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(r + j), acc);
    }
    if (j < n) selectEntry(r + j, table + j, entries, index, n, n - j);
}
#endif

// Montgomery multiplication and squaring for one n-limb modulus, on the
// fastest 64-bit-limb path the processor has (chosen once); work holds
// 5n + 5 limbs of scratch. Products take and give values below R, not
// always below m: the caller reduces the one it keeps.
struct MontOps {
    const EccLimb* m;
    EccLimb inv;
    unsigned n;
    EccLimb* work;
#if defined(LV_MONT_HAVE_ADX)
    bool fast;
#endif
#if defined(__x86_64__)
    bool avx2 = CpuFeatures::has(CpuFeatures::kAvx2);
#endif

    MontOps(const EccLimb* modulus, unsigned limbs, EccLimb* scratch, bool adx)
        : m(modulus), inv(montInverseOf(modulus[0])), n(limbs), work(scratch) {
#if defined(LV_MONT_HAVE_ADX)
        fast = adx && montAdxFits(n);
        if (fast) montAdxLoad(work, m, n);
#else
        (void)adx;
#endif
    }

    unsigned width() const { return n; }
    void mul(EccLimb* out, const EccLimb* a, const EccLimb* b) const {
#if defined(LV_MONT_HAVE_ADX)
        if (fast) {
            montMultiplyAdx(out, a, b, m, inv, n, work);
            return;
        }
#endif
        montMultiply(out, a, b, m, inv, n, work, work + n);
    }
    void sqr(EccLimb* out, const EccLimb* a) const {
#if defined(LV_MONT_HAVE_ADX)
        if (fast) {
            montSquareAdx(out, a, m, inv, n, work);
            return;
        }
#endif
        montSquare(out, a, m, inv, n, work, work + n);
    }
    void select(EccLimb* out, const EccLimb* table, unsigned entries, unsigned index) const {
#if defined(__x86_64__)
        if (avx2) {
            selectEntryAvx2(out, table, entries, index, n);
            return;
        }
#endif
        selectEntry(out, table, entries, index, n, n);
    }
};

// one = 2^wn mod m, and pre = 2^(a + wn) mod m where wn = a 2^k with a
// odd; returns k. k Montgomery squarings (R = 2^wn) of pre give
// 2^(a 2^k) R = R^2 mod m. 2^(bits-1) is below m, and doubling it the rest
// of the way keeps every step below m.
unsigned powersOfTwo(EccLimb* one, EccLimb* pre, const EccLimb* m, unsigned n, unsigned bits, unsigned wn, EccLimb* d) {
    memset(one, 0, n * sizeof(EccLimb));
    one[(bits - 1) / kEccLimbBits] = static_cast<EccLimb>(1) << ((bits - 1) % kEccLimbBits);
    for (unsigned i = bits - 1; i < wn; ++i) doubleMod(one, m, n, d);
    unsigned a = wn, k = 0;
    while ((a & 1) == 0) {
        a >>= 1;
        ++k;
    }
    memcpy(pre, one, n * sizeof(EccLimb));
    for (unsigned i = 0; i < a; ++i) doubleMod(pre, m, n, d);
    return k;
}

// Bits [from, from + count) of the big-endian bytes x (bit 0 the lowest),
// count at most 8. The positions are public; the bits may be secret.
unsigned exponentBits(const unsigned char* x, unsigned expLen, unsigned from, unsigned count) {
    unsigned v = 0;
    for (unsigned k = 0; k < 2; ++k) {
        const unsigned byte = from / 8 + k;
        if (byte < expLen) v |= static_cast<unsigned>(x[expLen - 1 - byte]) << (8 * k);
    }
    return (v >> (from % 8)) & ((1u << count) - 1);
}

// Window width for a secret exponent of the given bits: wider windows
// save multiplications once the exponent outweighs the larger table.
unsigned windowBits(unsigned expBits, unsigned tableSize) { return expBits >= 512 && tableSize >= 32 ? 5 : 4; }

// acc = base^x in the Montgomery form of ops, whose values are
// ops.width() limbs, for a secret x: fixed windows, every table entry read
// for each. table has room for tableSize entries, the first two R mod m and
// the base; entry holds one more value.
template <class Ops>
void secretPow(const Ops& ops, EccLimb* acc, EccLimb* table, unsigned tableSize, EccLimb* entry, const unsigned char* x,
               unsigned expLen) {
    const unsigned w = ops.width();
    const unsigned expBits = 8 * expLen;
    const unsigned win = windowBits(expBits, tableSize);
    const unsigned entries = 1u << win;
    const EccLimb* base = table + w;
    if (expBits == 0) {
        memcpy(acc, table, w * sizeof(EccLimb));
        return;
    }
    // Even entries are squares of the one at half the index, the cheaper product.
    for (unsigned e = 2; e < entries; ++e) {
        if (e % 2 == 0)
            ops.sqr(table + e * w, table + (e / 2) * w);
        else
            ops.mul(table + e * w, table + (e - 1) * w, base);
    }
    // The top window takes the bits left over, straight from the table.
    unsigned pos = expBits - (expBits % win ? expBits % win : win);
    ops.select(acc, table, entries, exponentBits(x, expLen, pos, expBits - pos));
    while (pos > 0) {
        pos -= win;
        for (unsigned s = 0; s < win; ++s) ops.sqr(acc, acc);
        ops.select(entry, table, entries, exponentBits(x, expLen, pos, win));
        ops.mul(acc, acc, entry);
    }
}

// y = g^x out of Montgomery form, for a public x, by square-and-multiply.
// base is g in Montgomery form and one is R mod m. Skipping the leading
// zeros starts acc at base, and an odd x ends on a multiplication by plain
// g, which leaves the form on its own: for 65537, 16 squarings and that
// one multiplication.
template <class Ops>
void publicPow(const Ops& ops, EccLimb* y, EccLimb* acc, const EccLimb* one, const EccLimb* base, const EccLimb* g,
               EccLimb* plainOne, const unsigned char* x, unsigned expLen) {
    const unsigned w = ops.width();
    bool started = false;
    for (unsigned bit = 8 * expLen; bit-- > 1;) {
        if (started) ops.sqr(acc, acc);
        if (exponentBits(x, expLen, bit, 1)) {
            if (started)
                ops.mul(acc, acc, base);
            else
                memcpy(acc, base, w * sizeof(EccLimb));
            started = true;
        }
    }
    if (started)
        ops.sqr(acc, acc);
    else
        memcpy(acc, one, w * sizeof(EccLimb));
    const bool odd = expLen && (x[expLen - 1] & 1);
    memset(plainOne, 0, w * sizeof(EccLimb));
    plainOne[0] = 1;
    ops.mul(y, acc, odd ? g : plainOne);
}

#if defined(LV_MONT_HAVE_IFMA)
// The 52-bit form's operations, in the shape secretPow and publicPow take.
struct IfmaOps {
    const MontIfmaKernel& kernel;
    const EccLimb* m;
    EccLimb k0;
    unsigned n52;

    unsigned width() const { return montIfmaLanes(n52); }
    void mul(EccLimb* out, const EccLimb* a, const EccLimb* b) const { kernel.multiply(out, a, b, m, k0, n52); }
    void sqr(EccLimb* out, const EccLimb* a) const { kernel.multiply(out, a, a, m, k0, n52); }
    void select(EccLimb* out, const EccLimb* table, unsigned entries, unsigned index) const {
        kernel.select(out, table, entries, index);
    }
};
// y = g^x mod m as powLimbs, in the 52-bit form, converted once; false
// when no kernel serves. Values stay below 2m until the last step, which
// one subtraction brings below m. The caller's R^2 is for the other R, so
// this derives its own.
bool powIfma(EccLimb* y, const EccLimb* g, const EccLimb* m, unsigned n, unsigned bits, const unsigned char* x,
             unsigned expLen, bool secret, EccLimb* scratch, unsigned tableSize) {
    const unsigned n52 = montIfmaLimbs(bits);
    const MontIfmaKernel* kernel = montIfmaKernel(n52);
    if (!kernel) return false;
    const unsigned lanes = montIfmaLanes(n52);
    const uintptr_t misalign = reinterpret_cast<uintptr_t>(scratch) / sizeof(EccLimb) % 8;
    EccLimb* table = scratch + (8 - misalign) % 8;  // whole cache lines
    EccLimb* acc = table + tableSize * lanes;
    EccLimb* entry = acc + lanes;
    EccLimb* r2 = entry + lanes;
    EccLimb* m52 = r2 + lanes;
    EccLimb* one64 = m52 + lanes;
    EccLimb* pre64 = one64 + n;
    EccLimb* d = pre64 + n;
    montIfmaFrom64(m52, lanes, m, n);
    const IfmaOps ops{*kernel, m52, montInverseOf(m[0]) & ((static_cast<EccLimb>(1) << kIfmaLimbBits) - 1), n52};
    const unsigned k = powersOfTwo(one64, pre64, m, n, bits, kIfmaLimbBits * n52, d);
    montIfmaFrom64(table, lanes, one64, n);
    montIfmaFrom64(r2, lanes, pre64, n);
    for (unsigned i = 0; i < k; ++i) ops.sqr(r2, r2);
    montIfmaFrom64(entry, lanes, g, n);
    ops.mul(table + lanes, entry, r2);
    if (secret) {
        secretPow(ops, acc, table, tableSize, entry, x, expLen);
        memset(entry, 0, lanes * sizeof(EccLimb));
        entry[0] = 1;
        ops.mul(acc, acc, entry);
    } else {
        memcpy(r2, entry, lanes * sizeof(EccLimb));  // g, plain
        publicPow(ops, acc, acc, table, table + lanes, r2, entry, x, expLen);
    }
    montIfmaTo64(y, n, acc, n52);
    montCondSubtract(y, y, 0, m, n, d);
    return true;
}
#endif

}  // namespace

namespace {

// powLimbs on the 64-bit limbs with the given operations.
void powWords(const MontOps& ops, EccLimb* y, const EccLimb* g, unsigned bits, const unsigned char* x, unsigned expLen,
              bool secret, EccLimb* scratch, unsigned tableSize, const EccLimb* r2In) {
    const unsigned n = ops.n;
    EccLimb* table = scratch;  // tableSize entries: g^k in Montgomery form
    EccLimb* acc = table + tableSize * n;
    EccLimb* r2 = acc + n;
    EccLimb* entry = r2 + n;
    const unsigned k = powersOfTwo(table, r2, ops.m, n, bits, n * kEccLimbBits, entry);
    if (r2In)
        memcpy(r2, r2In, n * sizeof(EccLimb));
    else
        for (unsigned i = 0; i < k; ++i) ops.sqr(r2, r2);
    ops.mul(table + n, g, r2);
    if (secret) {
        secretPow(ops, acc, table, tableSize, entry, x, expLen);
        // Out of Montgomery form: multiply by plain 1.
        memset(entry, 0, n * sizeof(EccLimb));
        entry[0] = 1;
        ops.mul(y, acc, entry);
    } else {
        publicPow(ops, y, acc, table, table + n, g, entry, x, expLen);
    }
    // Leaving the form gives at most m (by 1) or below 2m (by plain g).
    montCondSubtract(y, y, 0, ops.m, n, entry);
}

// The products' scratch (5n + 5 limbs) after the table and three values.
EccLimb* workOf(EccLimb* scratch, unsigned tableSize, unsigned n) { return scratch + (tableSize + 3) * n; }

}  // namespace

void MontExp::powLimbs(EccLimb* y, const EccLimb* g, const EccLimb* m, unsigned n, unsigned bits,
                       const unsigned char* x, unsigned expLen, bool secret, EccLimb* scratch, const EccLimb* r2In) {
#if defined(LV_MONT_HAVE_IFMA)
    if (powIfma(y, g, m, n, bits, x, expLen, secret, scratch, kTable)) {
        eccWipe(scratch, scratchLimbs(n) * sizeof(EccLimb));
        return;
    }
#endif
    const MontOps ops(m, n, workOf(scratch, kTable, n), eccAdxAvailable());
    powWords(ops, y, g, bits, x, expLen, secret, scratch, kTable, r2In);
    eccWipe(scratch, scratchLimbs(n) * sizeof(EccLimb));
}

#if defined(LV_MONT_HAVE_ADX)
void MontExp::powLimbsAdx(EccLimb* y, const EccLimb* g, const EccLimb* m, unsigned n, unsigned bits,
                          const unsigned char* x, unsigned expLen, bool secret, EccLimb* scratch) {
    const MontOps ops(m, n, workOf(scratch, kTable, n), true);
    powWords(ops, y, g, bits, x, expLen, secret, scratch, kTable, nullptr);
    eccWipe(scratch, scratchLimbs(n) * sizeof(EccLimb));
}
#endif

bool MontExp::montgomeryR2(const mp_int& m, mp_int& r2) {
    typedef LumvekMp M;
    if (M::mp_isneg(m) || !M::mp_isodd(m) || M::mp_cmp_d(m, 1) <= 0) return false;
    const unsigned n = (static_cast<unsigned>(M::mp_count_bits(m)) + kEccLimbBits - 1) / kEccLimbBits;
    M::mp_set_u32(r2, 1);
    return M::mp_mul_2d(r2, static_cast<int>(2 * n * kEccLimbBits), r2) && M::mp_mod(r2, m, r2);
}

bool MontExp::exptmod(const mp_int& g, const mp_int& x, const mp_int& m, mp_int& y, bool secret, const mp_int* r2In) {
    typedef LumvekMp M;
    if (M::mp_isneg(g) || M::mp_isneg(x) || M::mp_isneg(m) || !M::mp_isodd(m) || M::mp_cmp_d(m, 1) <= 0) return false;
    const unsigned bits = static_cast<unsigned>(M::mp_count_bits(m));
    const unsigned n = (bits + kEccLimbBits - 1) / kEccLimbBits;

    mp_int reduced;
    const mp_int* base = &g;
    if (M::mp_cmp(g, m) >= 0) {
        if (!M::mp_mod(g, m, reduced)) return false;
        base = &reduced;
    }
    // A public modulus takes the quicker division for R^2 mod m, when the
    // caller has not kept it.
    mp_int r2;
    const bool publicR2 = r2In || !secret;
    if (publicR2 && !r2In && !montgomeryR2(m, r2)) return false;
    DataBuffer xBytes;
    xBytes.setSecure(true);
    if (!M::mpint_to_db(x, xBytes)) return false;

    const unsigned count = 4 * n + scratchLimbs(n);
    std::unique_ptr<EccLimb[]> limbs(new (std::nothrow) EccLimb[count]);
    if (!limbs) return false;
    EccLimb* gl = limbs.get();
    EccLimb* ml = gl + n;
    EccLimb* rl = ml + n;
    EccLimb* yl = rl + n;
    bool ok = M::mpint_to_words(*base, gl, n) && M::mpint_to_words(m, ml, n) &&
              (!publicR2 || M::mpint_to_words(r2In ? *r2In : r2, rl, n));
    if (ok) {
        powLimbs(yl, gl, ml, n, bits, xBytes.getData2(), xBytes.getSize(), secret, yl + n, publicR2 ? rl : nullptr);
        ok = M::mpint_from_words(y, yl, n);
    }
    eccWipe(limbs.get(), count * sizeof(EccLimb));
    return ok;
}

MontModulus::~MontModulus() {
    for (std::vector<EccLimb>* v : {&m_m, &m_r2}) wipeLimbs(*v);
}

bool MontModulus::set(const mp_int& m) {
    typedef LumvekMp M;
    if (M::mp_isneg(m) || !M::mp_isodd(m) || M::mp_cmp_d(m, 1) <= 0) return false;
    const unsigned bits = static_cast<unsigned>(M::mp_count_bits(m));
    const unsigned n = (bits + kEccLimbBits - 1) / kEccLimbBits;
    m_m.assign(n, 0);
    m_r2.assign(n, 0);
    if (!M::mpint_to_words(m, m_m.data(), n)) return false;
    // R^2 by doublings and squarings rather than division, whose time
    // would follow the value of a secret prime. Each square is brought
    // below m, so the next one, and R^2 itself, stay below 2m.
    const unsigned count = 7 * n + 5;  // one, d and the products' 5n + 5
    std::unique_ptr<EccLimb[]> work(new (std::nothrow) EccLimb[count]);
    if (!work) return false;
    EccLimb* one = work.get();
    EccLimb* d = one + n;
    const MontOps ops(m_m.data(), n, d + n, eccAdxAvailable());
    const unsigned k = powersOfTwo(one, m_r2.data(), m_m.data(), n, bits, n * kEccLimbBits, d);
    for (unsigned i = 0; i < k; ++i) {
        ops.sqr(m_r2.data(), m_r2.data());
        montCondSubtract(m_r2.data(), m_r2.data(), 0, m_m.data(), n, d);
    }
    eccWipe(work.get(), count * sizeof(EccLimb));
    m_bits = bits;
    m_limbs = n;
    return true;
}

bool MontModulus::fromBytes(const unsigned char* in, unsigned len, EccLimb* out) const {
    constexpr unsigned kLimbBytes = sizeof(EccLimb);
    while (len > m_limbs * kLimbBytes) {
        if (*in++ != 0) return false;
        --len;
    }
    memset(out, 0, m_limbs * sizeof(EccLimb));
    // Whole limbs from the end, each read as one big-endian word, then the
    // leading bytes.
    const unsigned whole = len / kLimbBytes;
    for (unsigned j = 0; j < whole; ++j) {
        const unsigned char* p = in + len - (j + 1) * kLimbBytes;
        EccLimb v = 0;
        for (unsigned b = 0; b < kLimbBytes; ++b) v = (v << 8) | p[b];
        out[j] = v;
    }
    for (unsigned i = 0; i < len % kLimbBytes; ++i) out[whole] = (out[whole] << 8) | in[i];
    // out < m when out - m borrows; the value may be a secret (a padded
    // message to encrypt), so no limb decides alone.
    EccLimb borrow = 0;
    for (unsigned j = 0; j < m_limbs; ++j)
        borrow = static_cast<EccLimb>((static_cast<EccWide>(out[j]) - m_m[j] - borrow) >> kEccLimbBits) & 1;
    return borrow != 0;
}

void MontModulus::toBytes(const EccLimb* v, unsigned char* out) const { limbsToBigEndian(v, bytes(), out); }

bool MontModulus::multiply(EccLimb* out, const EccLimb* a, const EccLimb* b) const {
    const unsigned n = m_limbs;
    const unsigned count = 6 * n + 5;  // the products' 5n + 5, then the subtraction's n
    std::unique_ptr<EccLimb[]> work(new (std::nothrow) EccLimb[count]);
    if (!work) return false;
    const MontOps ops(m_m.data(), n, work.get(), eccAdxAvailable());
    ops.mul(out, a, b);
    montCondSubtract(out, out, 0, m_m.data(), n, work.get() + 5 * n + 5);
    eccWipe(work.get(), count * sizeof(EccLimb));
    return true;
}

bool MontModulus::reduce(EccLimb* out, const EccLimb* v, unsigned len) const {
    const unsigned n = m_limbs;
    // v padded to whole multiples of n limbs, at least two of them.
    const unsigned parts = len > 2 * n ? (len + n - 1) / n : 2;
    const unsigned count = (parts + 1) * n + 5 * n + 5;  // t, d and the products' 5n + 5
    std::unique_ptr<EccLimb[]> work(new (std::nothrow) EccLimb[count]);
    if (!work) return false;
    EccLimb* t = work.get();
    EccLimb* d = t + parts * n;
    memcpy(t, v, len * sizeof(EccLimb));
    memset(t + len, 0, (parts * n - len) * sizeof(EccLimb));
    const MontOps ops(m_m.data(), n, d + n, eccAdxAvailable());
    // Reducing takes parts - 1 factors R off, and as many products by R^2
    // put them back.
    montReduceRows(out, t, (parts - 1) * n, m_m.data(), ops.inv, n, d);
    for (unsigned c = 1; c < parts; ++c) {
        ops.mul(out, out, m_r2.data());
        montCondSubtract(out, out, 0, m_m.data(), n, d);
    }
    eccWipe(work.get(), count * sizeof(EccLimb));
    return true;
}

bool MontModulus::pow(EccLimb* y, const EccLimb* g, const unsigned char* x, unsigned xLen, bool secret) const {
    const unsigned count = MontExp::scratchLimbs(m_limbs);
    std::unique_ptr<EccLimb[]> scratch(new (std::nothrow) EccLimb[count]);
    if (!scratch) return false;
    MontExp::powLimbs(y, g, m_m.data(), m_limbs, m_bits, x, xLen, secret, scratch.get(), m_r2.data());
    return true;
}
