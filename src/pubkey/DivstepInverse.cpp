#include "pubkey/DivstepInverse.h"

#if defined(LV_HAVE_DIVSTEP_INVERSE)

#include "pubkey/EccModArith.h"

namespace divstep {
namespace {

__extension__ typedef __int128 Wide;

constexpr unsigned kBatch = 62;
constexpr uint64_t kMask = (static_cast<uint64_t>(1) << kBatch) - 1;
// 744 steps: enough for any pair below 2^256 (Bernstein-Yang's bound is
// floor((49 * 256 + 57) / 17) = 741).
constexpr unsigned kBatches = 12;

// A signed number in five limbs of 62 bits: the low four in [0, 2^62),
// the top one signed. 310 bits hold every intermediate (below 2^257 in
// magnitude) with room.
struct Signed62 {
    int64_t v[5];
};

// After a batch of steps, 2^62 (f', g') = (u f + v g, q f + r g); each
// row's magnitudes sum to at most 2^62.
struct Matrix {
    int64_t u, v, q, r;
};

Signed62 fromLimbs(const uint64_t a[4]) {
    return {{static_cast<int64_t>(a[0] & kMask), static_cast<int64_t>(((a[0] >> 62) | (a[1] << 2)) & kMask),
             static_cast<int64_t>(((a[1] >> 60) | (a[2] << 4)) & kMask),
             static_cast<int64_t>(((a[2] >> 58) | (a[3] << 6)) & kMask), static_cast<int64_t>(a[3] >> 56)}};
}

// a must be in [0, 2^256).
void toLimbs(uint64_t out[4], const Signed62& a) {
    const uint64_t* v = reinterpret_cast<const uint64_t*>(a.v);
    out[0] = v[0] | (v[1] << 62);
    out[1] = (v[1] >> 2) | (v[2] << 60);
    out[2] = (v[2] >> 4) | (v[3] << 58);
    out[3] = (v[3] >> 6) | (v[4] << 56);
}

// All-ones when a is negative.
inline int64_t signMask(const Signed62& a) { return a.v[4] >> 63; }

// The low word (two's complement mod 2^64).
inline uint64_t lowWord(const Signed62& a) {
    return static_cast<uint64_t>(a.v[0]) | (static_cast<uint64_t>(a.v[1]) << kBatch);
}

// Limbs back into [0, 2^62) below the top one, carrying upwards.
void carry(Signed62& a) {
    for (int i = 0; i < 4; ++i) {
        a.v[i + 1] += a.v[i] >> kBatch;
        a.v[i] &= static_cast<int64_t>(kMask);
    }
}

// a += m where mask is all-ones.
void addWhere(Signed62& a, const Signed62& m, int64_t mask) {
    for (int i = 0; i < 5; ++i) a.v[i] += m.v[i] & mask;
    carry(a);
}

// a = -a where mask is all-ones.
void negateWhere(Signed62& a, int64_t mask) {
    for (int i = 0; i < 5; ++i) a.v[i] = (a.v[i] ^ mask) - mask;
    carry(a);
}

// 62 steps on the low words of f (odd) and g, without a branch. A step
// with delta > 0 and g odd swaps: (f, g) = (g, (g - f) / 2) and delta =
// 1 - delta; otherwise g = (g + f) / 2 when g is odd, g / 2 when even, and
// delta = 1 + delta. The halving is kept exact by doubling f's row of the
// matrix instead of halving g's.
int64_t batch(int64_t delta, uint64_t f, uint64_t g, Matrix& t) {
    uint64_t u = 1, v = 0, q = 0, r = 1, d = static_cast<uint64_t>(delta);
    for (unsigned i = 0; i < kBatch; ++i) {
        const uint64_t odd = 0 - (g & 1);
        const uint64_t swap = odd & static_cast<uint64_t>(static_cast<int64_t>(0 - d) >> 63);
        // Added to g and to its row: f, u and v, negated on a swap; swap
        // lies within odd.
        const uint64_t addF = ((f & odd) ^ swap) - swap;
        const uint64_t addU = ((u & odd) ^ swap) - swap;
        const uint64_t addV = ((v & odd) ^ swap) - swap;
        f ^= (f ^ g) & swap;
        u ^= (u ^ q) & swap;
        v ^= (v ^ r) & swap;
        g = (g + addF) >> 1;
        q += addU;
        r += addV;
        u <<= 1;
        v <<= 1;
        d = (d ^ swap) - swap + 1;
    }
    t = {static_cast<int64_t>(u), static_cast<int64_t>(v), static_cast<int64_t>(q), static_cast<int64_t>(r)};
    return static_cast<int64_t>(d);
}

// The same 62 steps, branching: a run of zero low bits of g is one shift.
int64_t batchPublic(int64_t delta, uint64_t f, uint64_t g, Matrix& t) {
    uint64_t u = 1, v = 0, q = 0, r = 1;
    unsigned left = kBatch;
    for (;;) {
        // The bit at `left` caps the run at the steps still to do.
        const unsigned zeros = static_cast<unsigned>(__builtin_ctzll(g | (static_cast<uint64_t>(1) << left)));
        g >>= zeros;
        u <<= zeros;
        v <<= zeros;
        delta += zeros;
        left -= zeros;
        if (left == 0) break;
        if (delta > 0) {
            delta = -delta;
            const uint64_t f0 = f, u0 = u, v0 = v;
            f = g;
            u = q;
            v = r;
            g = 0 - f0;
            q = 0 - u0;
            r = 0 - v0;
        }
        g = (g + f) >> 1;
        q += u;
        r += v;
        u <<= 1;
        v <<= 1;
        ++delta;
        if (--left == 0) break;
    }
    t = {static_cast<int64_t>(u), static_cast<int64_t>(v), static_cast<int64_t>(q), static_cast<int64_t>(r)};
    return delta;
}

// (a x + b y + c m) / 2^62, a multiple of 2^62; without the modulus c and
// m are left out.
template <bool kWithModulus>
Signed62 combine(int64_t a, const Signed62& x, int64_t b, const Signed62& y, int64_t c, const Signed62& m) {
    Signed62 out;
    Wide acc = 0;
    for (int i = 0; i < 5; ++i) {
        acc += static_cast<Wide>(a) * x.v[i] + static_cast<Wide>(b) * y.v[i];
        if (kWithModulus) acc += static_cast<Wide>(c) * m.v[i];
        if (i > 0) out.v[i - 1] = static_cast<int64_t>(static_cast<uint64_t>(acc) & kMask);
        acc >>= kBatch;
    }
    out.v[4] = static_cast<int64_t>(acc);
    return out;
}

// (f, g) = (u f + v g, q f + r g) / 2^62, which the steps make exact.
void applyToFG(Signed62& f, Signed62& g, const Matrix& t) {
    const Signed62 f2 = combine<false>(t.u, f, t.v, g, 0, f);
    g = combine<false>(t.q, f, t.r, g, 0, f);
    f = f2;
}

// (d, e) = (u d + v e, q d + r e) / 2^62 mod m, for d and e in (-2m, m),
// with the result again in (-2m, m): a negative d or e takes m first, which
// puts them in (-m, m), and the multiple of m that clears the low 62 bits
// is taken from (-2^62, 0].
void applyToDE(Signed62& d, Signed62& e, const Matrix& t, const Signed62& m, uint64_t mInv) {
    const int64_t sd = signMask(d), se = signMask(e);
    int64_t md = (t.u & sd) + (t.v & se);
    int64_t me = (t.q & sd) + (t.r & se);
    // (u d + v e + md m) m^-1 mod 2^62, from the low limbs alone.
    const uint64_t cd = static_cast<uint64_t>(t.u) * static_cast<uint64_t>(d.v[0]) +
                        static_cast<uint64_t>(t.v) * static_cast<uint64_t>(e.v[0]);
    const uint64_t ce = static_cast<uint64_t>(t.q) * static_cast<uint64_t>(d.v[0]) +
                        static_cast<uint64_t>(t.r) * static_cast<uint64_t>(e.v[0]);
    md -= static_cast<int64_t>((mInv * cd + static_cast<uint64_t>(md)) & kMask);
    me -= static_cast<int64_t>((mInv * ce + static_cast<uint64_t>(me)) & kMask);
    const Signed62 d2 = combine<true>(t.u, d, t.v, e, md, m);
    e = combine<true>(t.q, d, t.r, e, me, m);
    d = d2;
}

// m^-1 mod 2^64 for odd m by Newton's iteration.
uint64_t inverseMod2k(uint64_t m0) {
    uint64_t x = m0;
    for (int i = 0; i < 5; ++i) x *= 2 - m0 * x;
    return x;
}

// f starts as m and g as x, and d and e keep f = d x and g = e x mod m.
// At the end f is the gcd up to sign, +-1 for an invertible x (m itself
// for x = 0, with d = 0), so x^-1 = d f; d is brought from (-2m, m) to
// [0, m). The public form stops once g is zero: more steps would leave d
// as it is mod m.
template <bool kPublic>
void invert(uint64_t out[4], const uint64_t x[4], const uint64_t m[4]) {
    const Signed62 mod = fromLimbs(m);
    const uint64_t mInv = inverseMod2k(m[0]) & kMask;
    Signed62 f = mod, g = fromLimbs(x), d = {{0, 0, 0, 0, 0}}, e = {{1, 0, 0, 0, 0}};
    Matrix t;
    int64_t delta = 1;
    for (unsigned b = 0; b < kBatches; ++b) {
        if (kPublic) {
            if ((g.v[0] | g.v[1] | g.v[2] | g.v[3] | g.v[4]) == 0) break;
            delta = batchPublic(delta, lowWord(f), lowWord(g), t);
        } else {
            delta = batch(delta, lowWord(f), lowWord(g), t);
        }
        applyToDE(d, e, t, mod, mInv);
        applyToFG(f, g, t);
    }
    addWhere(d, mod, signMask(d));
    negateWhere(d, signMask(f));
    addWhere(d, mod, signMask(d));
    toLimbs(out, d);
    if (!kPublic) {
        Signed62* secrets[] = {&f, &g, &d, &e};
        for (Signed62* v : secrets) eccWipe(v, sizeof *v);
        eccWipe(&t, sizeof t);
    }
}

}  // namespace

void inverse256(uint64_t out[4], const uint64_t x[4], const uint64_t m[4]) { invert<false>(out, x, m); }

void inverse256Public(uint64_t out[4], const uint64_t x[4], const uint64_t m[4]) { invert<true>(out, x, m); }

}  // namespace divstep

#endif
