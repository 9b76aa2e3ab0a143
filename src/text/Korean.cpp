/*
 * Converts between EUC-KR and ISO-2022-KR, where double-byte characters differ by the high bit of
 * both bytes and are bracketed by SO and SI. Both directions keep one shift flag local to the call
 * and write through an OutputBlock, which appends its remainder on return.
 */
#include "text/Korean.h"

#include "text/OutputBlock.h"

namespace {

constexpr unsigned char ESC = 0x1B;
constexpr unsigned char SO = 0x0E;
constexpr unsigned char SI = 0x0F;

}  // namespace

void Korean::KscToIso2022(const unsigned char* p, unsigned n, DataBuffer& out) {
    if (!p || n == 0) return;
    OutputBlock<200> o(out);
    o.put2(ESC, '$');
    o.put2(')', 'C');
    bool shiftedOut = false;
    for (unsigned i = 0; i < n;) {
        unsigned char b = p[i];
        if (b < 0x80) {
            // SI is written only when an ASCII byte follows a double-byte run, so neighbouring
            // pairs share one SO.
            if (shiftedOut) {
                o.put(SI);
                shiftedOut = false;
            }
            o.put(b);
            ++i;
            continue;
        }
        if (i + 1 == n) break;  // a lone lead byte at the end is dropped
        if (!shiftedOut) {
            o.put(SO);
            shiftedOut = true;
        }
        // B0 A1 becomes 30 21; the second byte is not tested.
        o.put2(static_cast<unsigned char>(b - 0x80), static_cast<unsigned char>(p[i + 1] - 0x80));
        i += 2;
    }
    // Text ending with a double-byte character ends shifted out, as written.
}

void Korean::Iso2022ToKsc(const unsigned char* p, unsigned n, DataBuffer& out) {
    if (!p || n == 0) return;
    OutputBlock<200> o(out);
    bool shiftedOut = false;
    for (unsigned i = 0; i < n;) {
        unsigned char b = p[i];
        if (b == ESC) {
            if (n - i >= 4 && p[i + 1] == '$' && p[i + 2] == ')' && p[i + 3] == 'C') {
                // The designator only announces the character set; double-byte text starts at the
                // next SO.
                shiftedOut = false;
                i += 4;
            } else {
                ++i;  // an unknown escape loses its ESC only
            }
        } else if (b == SO) {
            shiftedOut = true;
            ++i;
        } else if (b == SI) {
            shiftedOut = false;
            ++i;
        } else if (shiftedOut) {
            // A lone byte at the end of a shifted run is dropped.
            if (i + 1 == n) break;
            o.put2(static_cast<unsigned char>(b + 0x80), static_cast<unsigned char>(p[i + 1] + 0x80));
            i += 2;
        } else {
            o.put(b);
            ++i;
        }
    }
}
