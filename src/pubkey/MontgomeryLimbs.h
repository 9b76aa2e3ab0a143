// The word-level steps of Montgomery arithmetic, shared by the curve fields
// (fixed limb counts, passed as std::integral_constant so the loops unroll)
// and by modular exponentiation (any limb count, passed as unsigned). They
// branch on nothing but the limb count.
#pragma once

#include "pubkey/EccModArith.h"

// out = t - m when t overflowed its n limbs (carry) or t >= m, else t. d
// holds n limbs of scratch; out may be t.
template <class Count>
__attribute__((always_inline)) inline void montCondSubtract(EccLimb* out, const EccLimb* t, EccLimb carry,
                                                            const EccLimb* m, Count n, EccLimb* d) {
    EccLimb borrow = 0;
    for (unsigned j = 0; j < n; ++j) {
        const EccWide s = static_cast<EccWide>(t[j]) - m[j] - borrow;
        d[j] = static_cast<EccLimb>(s);
        borrow = static_cast<EccLimb>(s >> kEccLimbBits) & 1;
    }
    const EccLimb mask = static_cast<EccLimb>(0) - (carry | (borrow ^ 1));
    for (unsigned j = 0; j < n; ++j) out[j] = (d[j] & mask) | (t[j] & ~mask);
}

// out = a + b mod m for a, b < m. d holds n limbs of scratch.
template <class Count>
__attribute__((always_inline)) inline void montAdd(EccLimb* out, const EccLimb* a, const EccLimb* b, const EccLimb* m,
                                                   Count n, EccLimb* t, EccLimb* d) {
    EccLimb c = 0;
    for (unsigned j = 0; j < n; ++j) {
        const EccWide s = static_cast<EccWide>(a[j]) + b[j] + c;
        t[j] = static_cast<EccLimb>(s);
        c = static_cast<EccLimb>(s >> kEccLimbBits);
    }
    montCondSubtract(out, t, c, m, n, d);
}

// out = a - b mod m for a, b < m: m is added back through a mask on the
// borrow. t holds n limbs of scratch.
template <class Count>
__attribute__((always_inline)) inline void montSub(EccLimb* out, const EccLimb* a, const EccLimb* b, const EccLimb* m,
                                                   Count n, EccLimb* t) {
    EccLimb borrow = 0;
    for (unsigned j = 0; j < n; ++j) {
        const EccWide s = static_cast<EccWide>(a[j]) - b[j] - borrow;
        t[j] = static_cast<EccLimb>(s);
        borrow = static_cast<EccLimb>(s >> kEccLimbBits) & 1;
    }
    const EccLimb mask = static_cast<EccLimb>(0) - borrow;
    EccLimb c = 0;
    for (unsigned j = 0; j < n; ++j) {
        const EccWide s = static_cast<EccWide>(t[j]) + (m[j] & mask) + c;
        out[j] = static_cast<EccLimb>(s);
        c = static_cast<EccLimb>(s >> kEccLimbBits);
    }
}

// A three-limb column accumulator for product scanning: the low two limbs
// in one double-width word, whose overflow the compare turns into a carry.
struct MontColumn {
    EccWide low = 0;
    EccLimb top = 0;

    void add(EccLimb x, EccLimb y) { addWide(static_cast<EccWide>(x) * y); }
    void addWide(EccWide p) {
        low += p;
        top += static_cast<EccLimb>(low < p);
    }
    // Adds twice the other column (the cross terms of a square).
    void addTwice(const MontColumn& o) {
        const EccLimb out = static_cast<EccLimb>(o.low >> (2 * kEccLimbBits - 1));
        addWide(o.low << 1);
        top += (o.top << 1) | out;
    }
    EccLimb lowLimb() const { return static_cast<EccLimb>(low); }
    EccLimb shift() {
        const EccLimb l = static_cast<EccLimb>(low);
        low = (low >> kEccLimbBits) | (static_cast<EccWide>(top) << kEccLimbBits);
        top = 0;
        return l;
    }
};

// The reduction half of one column: in the low columns picks q[i] so that
// the column's low limb becomes zero.
inline void montReduceLow(MontColumn& col, EccLimb* q, const EccLimb* m, EccLimb inv, unsigned i) {
    for (unsigned j = 0; j < i; ++j) col.add(q[j], m[i - j]);
    q[i] = col.lowLimb() * inv;
    col.add(q[i], m[0]);
    col.shift();
}

// out = a * b / R mod m for a, b < m, by finely integrated product
// scanning; inv is -m^-1 mod 2^w. q holds n limbs of scratch and d n + 1;
// out may alias a or b.
template <class Count>
inline void montMultiply(EccLimb* out, const EccLimb* a, const EccLimb* b, const EccLimb* m, EccLimb inv, Count n,
                         EccLimb* q, EccLimb* d) {
    MontColumn col;
    for (unsigned i = 0; i < n; ++i) {
        for (unsigned j = 0; j <= i; ++j) col.add(a[j], b[i - j]);
        montReduceLow(col, q, m, inv, i);
    }
    EccLimb* t = d;  // the high half, then the carry
    for (unsigned i = n; i < 2 * n - 1; ++i) {
        for (unsigned j = i - n + 1; j < n; ++j) {
            col.add(a[j], b[i - j]);
            col.add(q[j], m[i - j]);
        }
        t[i - n] = col.shift();
    }
    t[n - 1] = col.shift();
    montCondSubtract(out, t, col.lowLimb(), m, n, q);
}

// out = a * a / R mod m for a < m: the cross terms of each column once,
// doubled. Scratch and aliasing as for montMultiply.
template <class Count>
inline void montSquare(EccLimb* out, const EccLimb* a, const EccLimb* m, EccLimb inv, Count n, EccLimb* q, EccLimb* d) {
    MontColumn col;
    auto squareColumn = [&](unsigned i, unsigned from) {
        MontColumn cross;
        unsigned j = from, k = i - from;
        for (; j < k; ++j, --k) cross.add(a[j], a[k]);
        col.addTwice(cross);
        if (j == k) col.add(a[j], a[j]);
    };
    for (unsigned i = 0; i < n; ++i) {
        squareColumn(i, 0);
        montReduceLow(col, q, m, inv, i);
    }
    EccLimb* t = d;
    for (unsigned i = n; i < 2 * n - 1; ++i) {
        squareColumn(i, i - n + 1);
        for (unsigned j = i - n + 1; j < n; ++j) col.add(q[j], m[i - j]);
        t[i - n] = col.shift();
    }
    t[n - 1] = col.shift();
    montCondSubtract(out, t, col.lowLimb(), m, n, q);
}

// -m^-1 mod 2^w for an odd m0: Newton's iteration doubles the correct low
// bits each round.
inline EccLimb montInverseOf(EccLimb m0) {
    EccLimb x = m0;
    for (int i = 0; i < 7; ++i) x *= 2 - m0 * x;
    return static_cast<EccLimb>(0) - x;
}

// t[0..n) += q m[0..n), returning the carry out of the top limb.
inline EccLimb limbsMulAdd(EccLimb* t, const EccLimb* m, EccLimb q, unsigned n) {
    EccLimb c = 0;
    for (unsigned j = 0; j < n; ++j) {
        const EccWide s = static_cast<EccWide>(q) * m[j] + t[j] + c;
        t[j] = static_cast<EccLimb>(s);
        c = static_cast<EccLimb>(s >> kEccLimbBits);
    }
    return c;
}

// out = t / 2^(w rows) mod m, below R, for any t of rows + n limbs (t is
// overwritten): each row adds q m with q chosen to clear its lowest limb,
// and the row's carry joins the limb above together with the carry bit of
// the row before. The sum stays below R + m, so one subtraction brings it
// below R. d holds n limbs of scratch.
inline void montReduceRows(EccLimb* out, EccLimb* t, unsigned rows, const EccLimb* m, EccLimb inv, unsigned n,
                           EccLimb* d) {
    EccLimb top = 0;
    for (unsigned i = 0; i < rows; ++i) {
        const EccLimb c = limbsMulAdd(t + i, m, t[i] * inv, n);
        const EccWide s = static_cast<EccWide>(t[i + n]) + c + top;
        t[i + n] = static_cast<EccLimb>(s);
        top = static_cast<EccLimb>(s >> kEccLimbBits);
    }
    montCondSubtract(out, t + rows, top, m, n, d);
}

// The len low bytes of the limbs v as a big-endian number at out: whole
// limbs from the end, a word at a time, then the leading bytes.
inline void limbsToBigEndian(const EccLimb* v, unsigned len, unsigned char* out) {
    constexpr unsigned kLimbBytes = sizeof(EccLimb);
    const unsigned whole = len / kLimbBytes;
    for (unsigned j = 0; j < whole; ++j) {
        unsigned char* p = out + len - (j + 1) * kLimbBytes;
        for (unsigned b = 0; b < kLimbBytes; ++b) p[b] = static_cast<unsigned char>(v[j] >> (8 * (kLimbBytes - 1 - b)));
    }
    for (unsigned i = 0; i < len % kLimbBytes; ++i)
        out[i] = static_cast<unsigned char>(v[whole] >> (8 * (len % kLimbBytes - 1 - i)));
}
