/*
 * Codes one symbol at a time against a tree of contexts and grows that tree as symbols pass. A
 * symbol is tried in m_minContext; each escape masks what was seen there and moves to a shorter
 * context, and a hit leaves its state in m_foundState, from which afterSymbol picks the next
 * context. Encoder and decoder must make the same changes in the same order, since the next
 * interval is computed from the frequencies they leave behind. Successor values below m_unitsStart
 * are text positions (0 for none), those from it upwards are contexts.
 */
#include "compress/PpmdModel.h"

#include <cstring>

#include "compress/PpmdI1Platform.h"
#include "compress/PpmdState.h"

template <class Variant>
PpmdModel<Variant>::PpmdModel()
    : m_minContext(0), m_maxContext(0), m_foundState(0), m_lastBinSumm(0), m_orderFall(0), m_runLength(0), m_initRL(0),
      m_maxOrder(0), m_numMasked(0), m_escCount(0), m_prevSuccess(0) {
    memset(m_charMask, 0, sizeof m_charMask);
    memset(&m_dummySee, 0, sizeof m_dummySee);
    memset(m_binSumm, 0, sizeof m_binSumm);
}

// A symbol counts as masked when its entry equals m_escCount, so the count starts at 1 over
// entries of 0 and nothing is masked.
template <class Variant>
void PpmdModel<Variant>::clearMask() {
    m_escCount = 1;
    memset(m_charMask, 0, sizeof m_charMask);
}

template <class Variant>
void PpmdModel<Variant>::afterSymbol() {
    // With no order lost and a real context as successor, the model needs no growth and just moves
    // on. A text position or 0 goes to updateModel.
    if (m_orderFall == 0 && successor(m_foundState) >= m_unitsStart) {
        m_maxContext = successor(m_foundState);
    } else {
        variant().updateModel();
        // A count of 0 would match the cleared entries, so the masks must be reset before the next
        // symbol is coded.
        if (m_escCount == 0) clearMask();
    }
    m_minContext = m_maxContext;
}

// Reads the state before s, so s must not be the front state of its context.
template <class Variant>
void PpmdModel<Variant>::update1(uint32_t s) {
    m_foundState = s;
    setFreq(s, freq(s) + 4);
    setSummFreq(m_minContext, summFreq(m_minContext) + 4);
    // The limit is tested only after a swap: a state that stays behind is no larger than the one
    // before it.
    if (freq(s) > freq(s - 6)) {
        swapStates(s, s - 6);
        m_foundState = s - 6;
        if (freq(s - 6) > kMaxFreq) variant().rescale();
    }
}

template <class Variant>
void PpmdModel<Variant>::update2(uint32_t s) {
    m_foundState = s;
    setFreq(s, freq(s) + 4);
    setSummFreq(m_minContext, summFreq(m_minContext) + 4);
    if (freq(s) > kMaxFreq) variant().rescale();
    // An 8-bit count: its wrap to 0 clears the masks.
    m_escCount = (m_escCount + 1) & 0xFF;
    m_runLength = m_initRL;
}

// numStats is the symbol count less one, hence the inclusive loop; m_numMasked keeps the same form
// for escapeToSuffix to compare.
template <class Variant>
void PpmdModel<Variant>::maskAll(uint32_t c) {
    const unsigned last = numStats(c);
    const uint8_t mark = static_cast<uint8_t>(m_escCount);
    const uint8_t* q = at(stats(c));
    for (unsigned i = 0; i <= last; ++i, q += 6) m_charMask[q[0]] = mark;
    m_numMasked = last;
}

template <class Variant>
uint16_t& PpmdModel<Variant>::binSumm(uint32_t c, uint32_t s) {
    // The row comes from the state's frequency. In the column, bit 0 is the last success, and the
    // suffix size, the flags and the sign of the run length lie above it. With PpmdState's
    // columns, a suffix size of 4, a success, flag 0x08 and a negative run give 4 + 1 + 8 + 32 =
    // 45.
    const unsigned col =
        Variant::suffixColumns()[numStats(suffix(c))] + m_prevSuccess + flags(c) + (m_runLength < 0 ? 32 : 0);
    return m_binSumm[ppmdTables().qTable[freq(s) - 1]][col & 63];
}

template <class Variant>
bool PpmdModel<Variant>::escapeToSuffix() {
    // A shorter context also holds the symbols of the longer one, so an equal count means that all
    // of its symbols are masked already and it is passed over. The order still falls by one for
    // each step.
    do {
        ++m_orderFall;
        m_minContext = suffix(m_minContext);
        if (!m_minContext) return false;
    } while (numStats(m_minContext) == m_numMasked);
    return true;
}

// Walks down the suffixes and collects the states that still point at the found state's text
// position, until one has another successor. Then it builds a one-symbol context for each
// collected state. skip leaves out the found state, which the caller sets itself; p, if not 0, is
// the symbol's state in suffix(c) and saves the first search.
template <class Variant>
uint32_t PpmdModel<Variant>::createSuccessors(bool skip, uint32_t p, uint32_t c) {
    const uint32_t upBranch = successor(m_foundState);
    const unsigned fSymbol = sym(m_foundState);
    uint32_t ps[kMaxO + 1];
    unsigned n = 0;
    if (!skip) {
        ps[n++] = m_foundState;
        if (!suffix(c)) goto noLoop;
    }
    // A frozen model may reach the order-0 context with no order left to
    // fall: no shorter context to walk, c itself follows.
    if (!p && !suffix(c)) goto noLoop;
    // PpmdState::updateModel has already raised the frequency of p, so this entry passes over the
    // raise in the loop.
    if (p) {
        c = suffix(c);
        goto entry;
    }
    for (;;) {
        c = suffix(c);
        if (numStats(c)) {
            p = stats(c);
            for (unsigned k = 0; sym(p) != fSymbol && k < numStats(c); ++k) p += 6;
            if (freq(p) < Variant::kSuffixFreqLimit) {
                setFreq(p, freq(p) + 1);
                setSummFreq(c, summFreq(c) + 1);
            }
        } else {
            p = oneState(c);
            if (freq(p) < Variant::kOneStateFreqLimit && !numStats(suffix(c))) setFreq(p, freq(p) + 1);
        }
    entry:
        if (successor(p) != upBranch) {
            c = successor(p);
            break;
        }
        if (n > kMaxO) return 0;
        ps[n++] = p;
        if (!suffix(c)) break;
    }
noLoop:
    // A frozen model reuses its text positions, so a state met here may
    // name any of them, or nothing: no context to go on from.
    if (variant().frozen() && c < m_unitsStart) return 0;
    if (n == 0) return c;
    // A stream no encoder made can leave a text position here.
    if (Variant::kRefuseTextSuccessor && c < m_unitsStart) return 0;
    // The byte at the text position is the one that followed this symbol before. It becomes the
    // only symbol of the new contexts, and the position after it their successor, so deeper
    // contexts are built only when they are reached.
    const unsigned upSym = m_heap[upBranch];
    const uint32_t upSucc = upBranch + 1;
    const unsigned newFlags = (fSymbol >= 0x40 ? 0x10 : 0) | (upSym >= 0x40 ? 0x08 : 0);
    unsigned newFreq;
    if (numStats(c)) {
        uint32_t s = stats(c);
        for (unsigned k = 0; sym(s) != upSym && k < numStats(c); ++k) s += 6;
        // For a frequency of 5, a SummFreq of 20 and a numStats of 3, cf is 4 and the rest is 20 -
        // 3 - 4 = 13; PpmdState::successorFreq turns these into 2.
        const unsigned cf = freq(s) - 1;
        newFreq = Variant::successorFreq(cf, summFreq(c) - numStats(c) - cf);
    } else {
        newFreq = freq(oneState(c));
    }
    // Works back from the shortest context to the longest, so that each new context finds its
    // suffix already made.
    do {
        const uint32_t c1 = allocContext();
        if (!c1) return 0;
        setNumStats(c1, 0);
        setFlags(c1, newFlags);
        const uint32_t s = oneState(c1);
        setSym(s, upSym);
        setFreq(s, newFreq);
        setSuccessor(s, upSucc);
        setSuffix(c1, c);
        setSuccessor(ps[--n], c1);
        c = c1;
    } while (n);
    return c;
}

// Gives the found state, and each state met without a successor, the current text position, and
// counts each of them in m_orderFall. The walk ends at a state that has a successor or at the
// order-0 context.
template <class Variant>
uint32_t PpmdModel<Variant>::reduceOrder(uint32_t p, uint32_t c) {
    const uint32_t c0 = c;
    const uint32_t upBranch = m_text;
    const unsigned fSymbol = sym(m_foundState);
    // The states given the text position, which a frozen model points at
    // the context found instead.
    uint32_t ps[kMaxO + 1];
    unsigned n = 0;
    setSuccessor(m_foundState, upBranch);
    ++m_orderFall;
    uint32_t s = 0;
    for (;;) {
        if (!suffix(c)) {
            if (variant().frozen()) {
                for (unsigned k = 0; k < n; ++k) setSuccessor(ps[k], c);
                rewindText(m_textStart + 1);
                m_orderFall = 1;
            }
            return c;
        }
        c = suffix(c);
        if (p) {
            s = p;
            p = 0;
        } else if (numStats(c)) {
            s = stats(c);
            for (unsigned k = 0; sym(s) != fSymbol && k < numStats(c); ++k) s += 6;
            if (freq(s) < Variant::kReduceFreqLimit) {
                setFreq(s, freq(s) + 2);
                setSummFreq(c, summFreq(c) + 2);
            }
        } else {
            s = oneState(c);
            if (freq(s) < Variant::kReduceOneStateLimit) setFreq(s, freq(s) + 1);
        }
        if (successor(s)) break;
        if (n > kMaxO) return 0;
        ps[n++] = s;
        setSuccessor(s, upBranch);
        ++m_orderFall;
    }
    uint32_t result = successor(s);
    if (variant().frozen() && result >= m_unitsStart) {
        for (unsigned k = 0; k < n; ++k) setSuccessor(ps[k], result);
        rewindText(m_textStart + 1);
        m_orderFall = 1;
        return result;
    }
    // Text positions a frozen model has reused may lie above upBranch.
    if (result <= upBranch || (variant().frozen() && result < m_unitsStart)) {
        // createSuccessors starts from m_foundState, so the state that holds the old text position
        // stands in for it during the call.
        const uint32_t saved = m_foundState;
        m_foundState = s;
        result = createSuccessors(false, 0, c);
        m_foundState = saved;
        if (!result) return 0;
    }
    // Only the found state took the new text position, so it gets the context itself and the text
    // byte is given back. PpmdState::updateModel gives it back only when the two contexts differ,
    // so it is never taken off twice.
    if (m_orderFall == 1 && c0 == m_maxContext) {
        setSuccessor(m_foundState, result);
        --m_text;
    }
    return result;
}

// ---- Encoder ----

template <class Variant>
void PpmdModel<Variant>::encodeFirst(int c) {
    const uint32_t mc = m_minContext;
    if (numStats(mc)) {
        uint32_t s = stats(mc);
        const unsigned scale = summFreq(mc);
        if (c >= 0 && sym(s) == unsigned(c)) {
            // The interval must be coded before the hit changes the frequencies, because the
            // decoder sees only the old ones.
            m_rc.encode(0, freq(s), scale);
            variant().firstHit(s, scale);
            return;
        }
        m_prevSuccess = 0;
        m_foundState = 0;
        unsigned sum = freq(s);
        for (unsigned i = 0; i < numStats(mc); ++i) {
            s += 6;
            if (c >= 0 && sym(s) == unsigned(c)) {
                m_rc.encode(sum, freq(s), scale);
                update1(s);
                return;
            }
            sum += freq(s);
        }
        // The escape gets whatever SummFreq holds beyond the sum of the frequencies.
        m_rc.encode(sum, scale - sum, scale);
        maskAll(mc);
        return;
    }
    const uint32_t s = oneState(mc);
    uint16_t& bs = binSumm(mc, s);
    m_lastBinSumm = bs;
    m_rc.range >>= kTotBits;
    if (c >= 0 && sym(s) == unsigned(c)) {
        m_rc.range *= bs;
        variant().binaryHit(bs, s);
    } else {
        m_rc.decode(bs, kBinScale - bs);
        variant().binaryEscape(bs, s);
    }
}

template <class Variant>
void PpmdModel<Variant>::encodeMasked(int c) {
    const uint32_t mc = m_minContext;
    unsigned escFreq = 0;
    PpmdSee* see = variant().seeContext(escFreq);
    // Which symbols are masked is close to random, so the sums add each
    // frequency under a mask instead of branching on it; the count and the
    // mark are copied first, since the mask stores could alias the heap.
    const unsigned mark = m_escCount;
    const unsigned last = numStats(mc);
    const uint32_t first = stats(mc);
    const uint8_t* p = at(first);
    unsigned sum = 0, i = 0;
    for (; i <= last; ++i, p += 6) {
        const unsigned symbol = p[0];
        const unsigned open = 0u - unsigned(m_charMask[symbol] != mark);
        if (int(symbol) == c && open) break;
        sum += p[1] & open;
        m_charMask[symbol] = static_cast<uint8_t>(mark);
    }
    // On a hit the remaining unmasked frequencies still have to enter the scale. The marks set on
    // the way go stale, as update2 moves m_escCount on.
    if (i <= last) {
        const uint32_t found = first + 6 * i;
        for (p += 6; ++i <= last; p += 6) escFreq += p[1] & (0u - unsigned(m_charMask[p[0]] != mark));
        m_rc.encode(sum, freq(found), sum + freq(found) + escFreq);
        Variant::seeUpdate(*see);
        update2(found);
    } else {
        const uint32_t scale = sum + escFreq;
        m_rc.encode(sum, escFreq, scale);
        // An escape adds the whole scale to the estimate, so later escapes in similar contexts get
        // a larger share.
        see->summ = static_cast<uint16_t>(see->summ + scale);
        m_numMasked = last;
    }
}

// ---- Decoder ----

template <class Variant>
bool PpmdModel<Variant>::decodeFirst() {
    const uint32_t mc = m_minContext;
    if (numStats(mc)) {
        uint32_t s = stats(mc);
        const unsigned scale = summFreq(mc);
        const uint32_t count = m_rc.count(scale);
        if (count >= scale) return false;
        unsigned hi = freq(s);
        if (count < hi) {
            m_rc.decode(0, hi);
            variant().firstHit(s, scale);
            return true;
        }
        m_prevSuccess = 0;
        m_foundState = 0;
        // With frequencies 6, 3 and 1 and a scale of 12, a count of 7 stops at the second state (6
        // to 9), and a count of 10 leaves the loop as an escape of width 2.
        for (unsigned i = 0; i < numStats(mc); ++i) {
            s += 6;
            hi += freq(s);
            if (hi > count) {
                m_rc.decode(hi - freq(s), freq(s));
                update1(s);
                return true;
            }
        }
        m_rc.decode(hi, scale - hi);
        maskAll(mc);
        return true;
    }
    const uint32_t s = oneState(mc);
    uint16_t& bs = binSumm(mc, s);
    m_lastBinSumm = bs;
    m_rc.range >>= kTotBits;
    // The low bs of the 16384 parts mean a hit, the rest an escape.
    if ((m_rc.code - m_rc.low) / m_rc.range < bs) {
        m_rc.range *= bs;
        variant().binaryHit(bs, s);
    } else {
        m_rc.decode(bs, kBinScale - bs);
        variant().binaryEscape(bs, s);
    }
    return true;
}

template <class Variant>
bool PpmdModel<Variant>::decodeMasked() {
    const uint32_t mc = m_minContext;
    unsigned escFreq = 0;
    PpmdSee* see = variant().seeContext(escFreq);
    // Collects the unmasked states first, because the scale must be known before the count can be
    // read; they are masked only if this context escapes too.
    uint32_t cand[256];
    unsigned nc = 0;
    unsigned total = 0;
    uint32_t s = stats(mc);
    for (unsigned i = 0; i <= numStats(mc); ++i, s += 6) {
        if (m_charMask[sym(s)] == m_escCount) continue;
        if (nc == 256) return false;
        cand[nc++] = s;
        total += freq(s);
    }
    const uint32_t scale = total + escFreq;
    const uint32_t count = m_rc.count(scale);
    if (count >= scale) return false;
    if (count < total) {
        unsigned hi = 0;
        unsigned k = 0;
        while ((hi += freq(cand[k])) <= count) ++k;
        m_rc.decode(hi - freq(cand[k]), freq(cand[k]));
        Variant::seeUpdate(*see);
        update2(cand[k]);
    } else {
        m_rc.decode(total, escFreq);
        see->summ = static_cast<uint16_t>(see->summ + scale);
        for (unsigned k = 0; k < nc; ++k) m_charMask[sym(cand[k])] = static_cast<uint8_t>(m_escCount);
        m_numMasked = numStats(mc);
    }
    return true;
}

// The members are defined in this source file, so a further variant needs its own instantiation
// here.
template class PpmdModel<PpmdState>;
template class PpmdModel<PpmdI1Platform>;
