/*
 * Codes bytes with an adaptive context model kept in the inherited heap and a range coder. The
 * encoding and decoding loops start the model alike and call afterSymbol at the same point for
 * each byte, so both sides must change the model identically; altering any arithmetic or
 * allocation order alters the coded bytes. When updateModel cannot get memory, it leaves the rest
 * to restoreModel, which restarts, trims or freezes the model by m_method. The static entry points
 * check the parameters, build a model for the call, start its heap and run one loop.
 */
#include "compress/PpmdI1Platform.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "compress/CodecSink.h"
#include "compress/PpmdIo.h"
#include "core/DataBuffer.h"
#include "core/LogBase.h"
#include "platform/OutputDataBuffer.h"
#include "platform/ProgressMonitor.h"
#include "platform/lvDataSource.h"
#include "platform/lvIoParams.h"
#include "platform/lvMemoryDataSource.h"
#include "platform/lvOutput.h"

namespace {

constexpr unsigned kIntBits = 7;
constexpr unsigned kPeriodBits = 7;
constexpr unsigned kInterval = 1u << kIntBits;

// Picked by the estimate shifted right by 10, so the estimate has to stay below 16384.
const uint8_t kExpEscape[16] = {25, 14, 9, 7, 5, 5, 4, 4, 4, 3, 3, 3, 2, 2, 2, 2};
const uint16_t kInitBinEsc[8] = {0x3CDD, 0x1F3F, 0x59BF, 0x48F3, 0x64A1, 0x5ABC, 0x6632, 0x6051};

// The variant's own table of binary-context columns by suffix size.
struct Ns2Bs {
    uint8_t v[256];
    Ns2Bs() {
        v[0] = 0;
        v[1] = 2;
        for (unsigned i = 2; i < 11; ++i) v[i] = 4;
        for (unsigned i = 11; i < 256; ++i) v[i] = 6;
    }
};

const uint8_t* ns2bsIndx() {
    static const Ns2Bs t;
    return t.v;
}

}  // namespace

PpmdI1Platform::PpmdI1Platform() : m_initEsc(0), m_method(0) {
    ns2bsIndx();
    memset(m_see, 0, sizeof m_see);
}

PpmdI1Platform::~PpmdI1Platform() = default;

// Glues the free blocks when the countdown has run out, then splits a larger
// block, then takes units from the top of the text area.
uint32_t PpmdI1Platform::allocUnitsRare(unsigned index) {
    // The countdown drops only when no larger block was found, so 8192 such requests pass between
    // two merges unless it is reset. A result of 0 sends the caller to restoreModel.
    if (m_glueCount == 0) {
        glueFreeBlocks();
        m_glueCount = 8192;
        if (m_freeHead[index]) return removeNode(index);
    }
    if (const uint32_t r = takeLarger(index)) return r;
    --m_glueCount;
    return takeFromText(index);
}

// ---- Model ----

void PpmdI1Platform::startModel(int order, int method) {
    const PpmdTables& t = ppmdTables();
    // A symbol counts as masked when its entry equals m_escCount, so zeros with a count of 1 mask
    // nothing.
    memset(m_charMask, 0, sizeof m_charMask);
    m_escCount = 1;
    m_orderFall = m_maxOrder = order;
    m_method = method;
    initSubAllocator();
    // Order 4 gives -5; from order 12 on the value stays -13.
    m_runLength = m_initRL = -(order < 12 ? order : 12) - 1;
    const uint32_t c = allocContext();
    m_maxContext = m_minContext = c;
    // 128 units are 1536 bytes, exactly 256 states of 6 bytes.
    const uint32_t s = allocUnits(128);
    initOrder0(c, s);
    m_foundState = s;
    m_prevSuccess = 0;
    // i stops one past the last qTable index with value m, so row 0 divides by 2, and row 6
    // (indices 6 and 7) by 9.
    for (unsigned m = 0, i = 0; m < 25; ++m) {
        while (t.qTable[i] == m) ++i;
        for (unsigned k = 0; k < 8; ++k) m_binSumm[m][k] = static_cast<uint16_t>(kBinScale - kInitBinEsc[k] / (i + 1));
        for (unsigned k = 8; k < 64; k += 8) memcpy(&m_binSumm[m][k], &m_binSumm[m][0], 8 * sizeof(uint16_t));
    }
    // Here too i advances with the quantum. Row 0 ends with i = 1, so summ is 7 << 3 = 56 and the
    // first mean is 7.
    for (unsigned m = 0, i = 0; m < 24; ++m) {
        while (t.qTable[i + 3] == m + 3) ++i;
        for (unsigned k = 0; k < 32; ++k) {
            m_see[m][k].shift = kPeriodBits - 4;
            m_see[m][k].summ = static_cast<uint16_t>((2 * i + 5) << m_see[m][k].shift);
            m_see[m][k].count = 7;
        }
    }
}

void PpmdI1Platform::restartModel() {
    m_text = m_textStart;
    startModel(m_maxOrder, m_method);
    // Has to follow startModel, which stores 1.
    m_escCount = 0;
}

// Fits the state array to the current numStats and rebuilds the sum and flags. oldNu is the unit
// count from before numStats was lowered. With scale, frequencies and the escape share are halved,
// rounding up: 7 and 2 in a sum of 12 (escape 3) become 4, 1 and 2, a sum of 7.
void PpmdI1Platform::refresh(uint32_t c, unsigned oldNu, bool scale) {
    const unsigned i = numStats(c);
    const uint32_t st = shrinkUnits(stats(c), oldNu, (i + 2) >> 1);
    setStats(c, st);
    const unsigned a = scale ? 1 : 0;
    unsigned f = flags(c) & (0x10u | (scale ? 0x04u : 0));
    unsigned oldSum = 0;
    unsigned sum = 0;
    for (unsigned k = 0; k <= i; ++k) {
        const uint32_t s = st + 6 * k;
        oldSum += freq(s);
        setFreq(s, (freq(s) + a) >> a);
        sum += freq(s);
        // Flag 0x08 records that some symbol is 0x40 or above, so it is worked out again from the
        // states that remain.
        if (sym(s) >= 0x40) f |= 0x08;
    }
    const unsigned escFreq = summFreq(c) - oldSum;
    setSummFreq(c, sum + ((escFreq + a) >> a));
    setFlags(c, f);
}

// Prunes the tree below c, going down through successors to m_maxOrder, and returns c or 0 when c
// itself was freed. The caller must store the result, since it replaces the link to c.
uint32_t PpmdI1Platform::cutOff(uint32_t c, int order) {
    int ns = static_cast<int>(numStats(c));
    if (ns == 0) {
        const uint32_t s = oneState(c);
        if (successor(s) >= m_unitsStart) {
            setSuccessor(s, order < m_maxOrder ? cutOff(successor(s), order + 1) : 0);
            // A context with one state survives without a successor up to order 9; deeper ones are
            // freed.
            if (successor(s) || order <= 9) return c;
        }
        specialFreeUnit(c);
        return 0;
    }
    const unsigned oldNu = (static_cast<unsigned>(ns) + 2) >> 1;
    // Moving the array upwards frees low units, which expandTextArea can then give to the text.
    const uint32_t st = moveUnitsUp(stats(c), oldNu);
    setStats(c, st);
    int live = ns;
    // Walks from the last state down and swaps each one without a context behind the live ones.
    // With three states and the middle one dead, states 1 and 2 change places and live drops to 1.
    for (int k = ns; k >= 0; --k) {
        const uint32_t s = st + 6 * static_cast<uint32_t>(k);
        if (successor(s) < m_unitsStart) {
            setSuccessor(s, 0);
            swapStates(s, st + 6 * static_cast<uint32_t>(live));
            --live;
        } else if (order < m_maxOrder) {
            setSuccessor(s, cutOff(successor(s), order + 1));
        } else {
            setSuccessor(s, 0);
        }
    }
    // The order-0 context keeps all its states, whatever became of their successors.
    if (live != ns && order) {
        if (live < 0) {
            freeUnits(st, oldNu);
            specialFreeUnit(c);
            return 0;
        }
        setNumStats(c, static_cast<unsigned>(live));
        if (live == 0) {
            setFlags(c, (flags(c) & 0x10) + (sym(st) >= 0x40 ? 0x08 : 0));
            // The single state overlays the sum and the array offset inside the context, so st is
            // used from here on instead of stats(c).
            copyState(oneState(c), st);
            freeUnits(st, oldNu);
            // Scales the count down for a binary context: 40 becomes 6.
            setFreq(oneState(c), (freq(oneState(c)) + 11) >> 3);
        } else {
            refresh(c, oldNu, summFreq(c) > 16 * static_cast<unsigned>(live));
        }
    }
    return c;
}

// Clears successors that are text positions or lie beyond the maximum order, and drops the link to
// a binary context that leads nowhere and whose suffix is binary too.
uint32_t PpmdI1Platform::removeBinConts(uint32_t c, int order) {
    if (!numStats(c)) {
        const uint32_t s = oneState(c);
        const uint32_t next = successor(s);
        setSuccessor(s, next >= m_unitsStart && order < m_maxOrder ? removeBinConts(next, order + 1) : 0);
        // Only unlinked, never freed: a longer context may still name this
        // one as its suffix, and other states may still lead to it.
        const uint32_t up = suffix(c);
        return !successor(s) && up && !numStats(up) ? 0 : c;
    }
    const uint32_t st = stats(c);
    for (uint32_t s = st + 6 * numStats(c);; s -= 6) {
        const uint32_t next = successor(s);
        setSuccessor(s, next >= m_unitsStart && order < m_maxOrder ? removeBinConts(next, order + 1) : 0);
        if (s == st) break;
    }
    return c;
}

// Called when an update ran out of memory. Contexts from m_maxContext down to c1 already hold the
// new symbol and lose it again; those from c1 to m_minContext never got it and only have their
// statistics adjusted. What happens next depends on m_method.
void PpmdI1Platform::restoreModel(uint32_t c1, uint32_t fSuccessor) {
    if (m_method == kRestart) return restartModel();
    // Frozen models may keep successors into the text, so the units must not grow down over those
    // positions.
    if (m_method >= kFreeze)
        rewindText(m_textStart);
    else
        m_text = m_textStart;
    uint32_t c = m_maxContext;
    for (; c != c1; c = suffix(c)) {
        const unsigned ns = numStats(c) - 1;
        setNumStats(c, ns);
        if (ns == 0) {
            const uint32_t st = stats(c);
            setFlags(c, (flags(c) & 0x10) + (sym(st) >= 0x40 ? 0x08 : 0));
            copyState(oneState(c), st);
            specialFreeUnit(st);
            setFreq(oneState(c), (freq(oneState(c)) + 11) >> 3);
        } else {
            // The array still had ns + 2 states, hence (ns + 3) >> 1 units.
            refresh(c, (ns + 3) >> 1, false);
        }
    }
    for (; c != m_minContext; c = suffix(c)) {
        if (!numStats(c)) {
            const uint32_t s = oneState(c);
            // Halves the count, rounding up: 5 becomes 3.
            setFreq(s, freq(s) - (freq(s) >> 1));
        } else {
            // Raising the sum without raising a state gives the 4 to the escape.
            setSummFreq(c, summFreq(c) + 4);
            if (summFreq(c) > 128 + 4 * numStats(c)) refresh(c, (numStats(c) + 2) >> 1, true);
        }
    }
    if (m_method == kFrozen) {
        // A text position or none is no context to go on from: the order-0
        // context is.
        if (fSuccessor >= m_unitsStart) {
            m_maxContext = fSuccessor;
        } else {
            while (suffix(m_maxContext)) m_maxContext = suffix(m_maxContext);
            m_orderFall = m_maxOrder;
        }
        if (!(m_freeCount[1] & 1)) ++m_glueCount;
        return;
    }
    // Passes once from freezing to frozen: after the pruning, later failures take the branch
    // above. The zero countdown makes the next rare allocation merge free blocks first.
    if (m_method == kFreeze) {
        while (suffix(m_maxContext)) m_maxContext = suffix(m_maxContext);
        removeBinConts(m_maxContext, 0);
        m_method = kFrozen;
        m_glueCount = 0;
        m_orderFall = m_maxOrder;
        return;
    }
    // With less than half the heap in use, starting over replaces trimming.
    if (getUsedMemory() < (m_size >> 1)) return restartModel();
    while (suffix(m_maxContext)) m_maxContext = suffix(m_maxContext);
    // Trims until at most three quarters are in use, 7864320 bytes of a 10 MB heap. Each round
    // prunes first, so that expandTextArea finds the freed blocks at the border.
    do {
        cutOff(m_maxContext, 0);
        expandTextArea();
    } while (getUsedMemory() > 3 * (m_size >> 2));
    m_glueCount = 0;
    m_orderFall = m_maxOrder;
}

// Learns the symbol just coded: raises its count in the suffix context, finds or builds the
// context to go on from, then adds the symbol to each context between m_maxContext and
// m_minContext, which lacked it. Any failed allocation ends in restoreModel, told how far the
// additions got.
void PpmdI1Platform::updateModel() {
    const uint32_t mc = m_minContext;
    const unsigned fFreq = freq(m_foundState);
    const unsigned fSymbol = sym(m_foundState);
    uint32_t fSuccessor = successor(m_foundState);
    uint32_t p = 0;
    if (fFreq < kMaxFreq / 4 && suffix(mc)) {
        const uint32_t c = suffix(mc);
        if (numStats(c)) {
            p = stats(c);
            if (sym(p) != fSymbol) {
                for (unsigned k = 0; sym(p) != fSymbol && k < numStats(c); ++k) p += 6;
                // Moves the state one place forward once it is as frequent as the one before it,
                // so frequent symbols drift to the front.
                if (freq(p) >= freq(p - 6)) {
                    swapStates(p, p - 6);
                    p -= 6;
                }
            }
            if (freq(p) < kMaxFreq - 9) {
                setFreq(p, freq(p) + 2);
                setSummFreq(c, summFreq(c) + 2);
            }
        } else {
            p = oneState(c);
            if (freq(p) < 32) setFreq(p, freq(p) + 1);
        }
    }
    // At full order with a known successor no context lacks the symbol, so only the successors are
    // made real and no text is stored.
    if (m_orderFall == 0 && fSuccessor) {
        const uint32_t r = createSuccessors(true, p, mc);
        setSuccessor(m_foundState, r);
        if (!r) return restoreModel(m_maxContext, 0);
        m_maxContext = r;
        return;
    }
    m_heap[m_text++] = static_cast<uint8_t>(fSymbol);
    // The successor names the position after this byte, where the next symbol will be stored.
    uint32_t succ = m_text;
    if (m_text >= m_unitsStart) return restoreModel(m_maxContext, fSuccessor);
    if (fSuccessor) {
        // An offset below m_unitsStart is a text position, not a context, and has to be turned
        // into one before coding can go on from it.
        if (fSuccessor < m_unitsStart) fSuccessor = createSuccessors(false, p, mc);
    } else {
        fSuccessor = reduceOrder(p, mc);
    }
    if (!fSuccessor) return restoreModel(m_maxContext, 0);
    // At full order the new states can point at the real context, so the byte just stored may be
    // taken back.
    if (--m_orderFall == 0) {
        succ = fSuccessor;
        if (m_maxContext != mc) --m_text;
    } else if (m_method == kFrozen) {
        succ = fSuccessor;
        rewindText(m_textStart);
        m_orderFall = 0;
    }
    const unsigned ns = numStats(mc);
    const unsigned s0 = summFreq(mc) - ns - fFreq;
    for (uint32_t c = m_maxContext; c != mc; c = suffix(c)) {
        unsigned n1 = numStats(c);
        if (n1) {
            // An odd numStats means an even number of states and a full last unit: 4 states (n1 =
            // 3) fill 2 units and need a third.
            if (n1 & 1) {
                const uint32_t grown = expandUnits(stats(c), (n1 + 1) >> 1);
                if (!grown) return restoreModel(c, fSuccessor);
                setStats(c, grown);
            }
            setSummFreq(c, summFreq(c) + (3 * n1 + 1 < ns ? 1 : 0));
        } else {
            const uint32_t s = allocUnits(1);
            if (!s) return restoreModel(c, fSuccessor);
            // The copy must come first, because setStats and setSummFreq write over the single
            // state inside the context.
            copyState(s, oneState(c));
            setStats(c, s);
            setFreq(s, freq(s) < 30 ? 2 * freq(s) : kMaxFreq - 4);
            setSummFreq(c, freq(s) + m_initEsc + (ns > 2 ? 1 : 0));
        }
        // Derives the symbol's first count from its weight in m_minContext. With fFreq 3, a sum of
        // 14 and s0 of 10, cf is 120 and sf 24; 120 is below 144, so the count becomes 3 and the
        // sum grows by 4.
        uint32_t cf = 2 * fFreq * (summFreq(c) + 6);
        const uint32_t sf = s0 + summFreq(c);
        if (cf < 6 * sf) {
            cf = 1 + (cf > sf ? 1 : 0) + (cf >= 4 * sf ? 1 : 0);
            setSummFreq(c, summFreq(c) + 4);
        } else {
            cf = 4 + (cf > 9 * sf ? 1 : 0) + (cf > 12 * sf ? 1 : 0) + (cf > 15 * sf ? 1 : 0);
            setSummFreq(c, summFreq(c) + cf);
        }
        // numStats is raised only after the new state is complete, so restoreModel can undo this
        // by lowering it.
        const uint32_t ns1 = stats(c) + 6 * (n1 + 1);
        m_heap[ns1] = static_cast<uint8_t>(fSymbol);
        setFreq(ns1, cf);
        setSuccessor(ns1, succ);
        setNumStats(c, n1 + 1);
        if (fSymbol >= 0x40) setFlags(c, flags(c) | 0x08);
    }
    m_maxContext = fSuccessor;
}

// Halves the counts of m_minContext after one grew too large, and keeps the states sorted by
// frequency. The found state goes to the front first and gets 4 more. The array may shrink, move
// or vanish, so old state offsets are void afterwards and m_foundState is set anew.
void PpmdI1Platform::rescale() {
    const uint32_t mc = m_minContext;
    const uint32_t st = stats(mc);
    uint32_t s = m_foundState;
    for (; s != st; s -= 6) swapStates(s, s - 6);
    setFreq(s, freq(s) + 4);
    setSummFreq(mc, summFreq(mc) + 4);
    unsigned escFreq = summFreq(mc) - freq(s);
    // With adder 0 a count of 1 falls to 0 and its symbol is dropped; with adder 1 it stays 1.
    const unsigned adder = m_orderFall != 0 || m_method == kFrozen ? 1 : 0;
    setFreq(s, (freq(s) + adder) >> 1);
    unsigned sum = freq(s);
    const unsigned oldNumStats = numStats(mc);
    for (unsigned i = 0; i < oldNumStats; ++i) {
        const uint32_t s1 = st + 6 * (i + 1);
        escFreq -= freq(s1);
        setFreq(s1, (freq(s1) + adder) >> 1);
        sum += freq(s1);
        // Insertion sort step: a state that now outranks its predecessors slides forward past
        // them.
        if (freq(s1) > freq(s1 - 6)) {
            uint8_t tmp[6];
            memcpy(tmp, at(s1), 6);
            uint32_t q = s1;
            do {
                copyState(q, q - 6);
                q -= 6;
            } while (q != st && tmp[1] > freq(q - 6));
            memcpy(at(q), tmp, 6);
        }
    }
    uint32_t last = st + 6 * oldNumStats;
    // Sorting has gathered the zero counts at the end; each dropped state adds 1 to the escape.
    if (freq(last) == 0) {
        unsigned zeros = 0;
        do {
            ++zeros;
            last -= 6;
        } while (freq(last) == 0);
        escFreq += zeros;
        const unsigned newNumStats = oldNumStats - zeros;
        setNumStats(mc, newNumStats);
        if (newNumStats == 0) {
            uint8_t tmp[6];
            memcpy(tmp, at(st), 6);
            // Twice the count over the escape share, rounded up and capped at 41: a count of 60
            // with escape 7 gives 18.
            unsigned f = (2 * tmp[1] + escFreq - 1) / escFreq;
            tmp[1] = static_cast<uint8_t>(f > 41 ? 41 : f);
            // Freeing writes list fields into the array's first unit, which is why the state was
            // saved in tmp.
            freeUnits(st, (oldNumStats + 2) >> 1);
            setFlags(mc, (flags(mc) & 0x10) + (tmp[0] >= 0x40 ? 0x08 : 0));
            memcpy(at(oneState(mc)), tmp, 6);
            m_foundState = oneState(mc);
            return;
        }
        setStats(mc, shrinkUnits(st, (oldNumStats + 2) >> 1, (newNumStats + 2) >> 1));
        unsigned f = flags(mc) & ~0x08u;
        for (unsigned i = 0; i <= newNumStats; ++i) {
            if (sym(stats(mc) + 6 * i) >= 0x40) f |= 0x08;
        }
        setFlags(mc, f);
    }
    // Half of the escape share is kept, rounded up: 7 becomes 4.
    setSummFreq(mc, sum + escFreq - (escFreq >> 1));
    setFlags(mc, flags(mc) | 0x04);
    m_foundState = stats(mc);
}

// Chooses the adaptive escape estimate for the current context. The row comes from the number of
// states (2 states row 0, 255 states row 23), the column from two comparisons and the flag bits.
PpmdSee* PpmdI1Platform::seeContext(unsigned& escFreq) {
    const uint32_t mc = m_minContext;
    const unsigned ns = numStats(mc);
    // With all 256 symbols present nothing is left to estimate, so the escape gets the fixed count
    // 1.
    if (ns == 255) {
        escFreq = 1;
        return &m_dummySee;
    }
    const unsigned col =
        (summFreq(mc) > 11 * (ns + 1) ? 1 : 0) + (2 * ns < numStats(suffix(mc)) + m_numMasked ? 2 : 0) + flags(mc);
    PpmdSee* see = &m_see[ppmdTables().qTable[ns + 2] - 3][col & 31];
    escFreq = see->mean();
    return see;
}

void PpmdI1Platform::binaryHit(uint16_t& bs, uint32_t s) {
    m_foundState = s;
    if (freq(s) < 196) setFreq(s, freq(s) + 1);
    // Moves the estimate up by 128 less about 1/128 of itself: 8192 becomes 8256. An escape takes
    // only the second part off, giving 8128.
    bs = static_cast<uint16_t>(bs + kInterval - ((bs + 32) >> 7));
    m_prevSuccess = 1;
    ++m_runLength;
}

void PpmdI1Platform::binaryEscape(uint16_t& bs, uint32_t s) {
    bs = static_cast<uint16_t>(bs - ((bs + 32) >> 7));
    // Uses the estimate just lowered; updateModel adds this value when the context gets its second
    // symbol.
    m_initEsc = kExpEscape[bs >> 10];
    m_charMask[sym(s)] = static_cast<uint8_t>(m_escCount);
    m_numMasked = 0;
    m_prevSuccess = 0;
    // Zero tells the coding loops that the symbol is still to be found in a shorter context.
    m_foundState = 0;
}

void PpmdI1Platform::firstHit(uint32_t s, unsigned scale) {
    // Judged on the count before it is raised: the symbol must hold at least half of the total.
    m_prevSuccess = 2 * freq(s) >= scale ? 1 : 0;
    m_runLength += static_cast<int>(m_prevSuccess);
    m_foundState = s;
    setFreq(s, freq(s) + 4);
    setSummFreq(m_minContext, scale + 4);
    // rescale may move the state, so s must not be used after it.
    if (freq(s) > kMaxFreq) rescale();
}

const uint8_t* PpmdI1Platform::suffixColumns() { return ns2bsIndx(); }

// Gives 1 up to a fifth of s0, 2 up to a half, more beyond: cf 3 with s0 10 gives 2, cf 8 gives 3.
unsigned PpmdI1Platform::successorFreq(unsigned cf, unsigned s0) {
    return 1 + ((2 * cf <= s0) ? (5 * cf > s0 ? 1 : 0) : ((cf + 2 * s0 - 3) / s0));
}

// Doubling the sum while raising the shift keeps the mean but slows later changes. From shift 3
// the next period is 24 uses at shift 4, and shift 7 is final.
void PpmdI1Platform::seeUpdate(PpmdSee& see) {
    if (see.shift < kPeriodBits && --see.count == 0) {
        see.summ = static_cast<uint16_t>(see.summ + see.summ);
        see.count = static_cast<uint8_t>(3 << see.shift);
        ++see.shift;
    }
}

// ---- Coder ----

void PpmdI1Platform::encNormalize(PpmdIo& io) {
    while (m_rc.mustShift()) io.putByte(m_rc.shiftOut());
}

// Feeds 0xFF once the input is used up, and fails on a read error or when pastEnd exceeds 4.
bool PpmdI1Platform::decNormalize(PpmdIo& io) {
    while (m_rc.mustShift()) {
        const int b = io.getByte();
        m_rc.shiftIn(b < 0 ? 0xFFu : static_cast<unsigned>(b));
    }
    return io.pastEnd <= 4 && !io.readError;
}

bool PpmdI1Platform::encodeStreaming(PpmdIo& io, int order, int method, LogBase& /*log*/) {
    m_rc.reset();
    startModel(order, method);
    for (;;) {
        const int c = io.getByte();
        // A failed read must not be coded as the end of the data.
        if (io.readError) break;
        encodeFirst(c);
        bool ended = false;
        while (!m_foundState) {
            encNormalize(io);
            if (io.writeError) break;
            // No shorter context is left, which happens for the negative end value because no
            // context holds it. The escape just coded is the end mark.
            if (!escapeToSuffix()) {
                ended = true;
                break;
            }
            encodeMasked(c);
        }
        if (ended || io.writeError) break;
        afterSymbol();
        encNormalize(io);
        if (io.writeError) break;
    }
    // Writes out all 32 bits of low, matching the four bytes the decoder loads before its first
    // symbol.
    for (int i = 0; i < 4; ++i) {
        io.putByte(m_rc.low >> 24);
        m_rc.low <<= 8;
    }
    io.flush();
    return !io.readError && !io.writeError;
}

bool PpmdI1Platform::decodeStreaming(PpmdIo& io, int order, int method, LogBase& log) {
    m_rc.reset();
    for (int i = 0; i < 4; ++i) {
        const int b = io.getByte();
        m_rc.code = (m_rc.code << 8) | static_cast<uint32_t>(b < 0 ? 0xFF : b);
    }
    startModel(order, method);
    // Passes on what was decoded so far before it reports the failure.
    auto corrupt = [&]() {
        io.flush();
        log.LogError("The PPMd data is corrupt or cut short.");
        return false;
    };
    for (;;) {
        if (io.readError || io.pastEnd > 4) return corrupt();
        if (!decodeFirst()) return corrupt();
        while (!m_foundState) {
            if (!decNormalize(io)) return corrupt();
            // Escaping past the order-0 context is the end mark, the only way to succeed.
            if (!escapeToSuffix()) {
                io.flush();
                return !io.writeError;
            }
            if (!decodeMasked()) return corrupt();
        }
        // The byte is taken before afterSymbol, since the model update may move or discard the
        // state.
        io.putByte(sym(m_foundState));
        if (io.writeError) return false;
        afterSymbol();
        if (!decNormalize(io)) return corrupt();
    }
}

// ---- Entry points ----

namespace {

bool supported(int method, int order, LogBase& log) {
    if (order < 2 || order > 16 || method < 0 || method > 2) {
        log.LogError("Unsupported PPMd parameters.");
        log.LogDataLong("maxModelOrder", order);
        log.LogDataLong("modelRestorationMethod", method);
        return false;
    }
    return true;
}

}  // namespace

bool PpmdI1Platform::EncodeSourceToOutput(int method, int order, int megabytes, _lvDataSource& src, _lvOutput& out,
                                          _lvIoParams& p, LogBase& log) {
    if (!supported(method, order, log)) return false;
    PpmdI1Platform model;
    if (!model.StartSubAllocator(megabytes)) return false;
    PpmdIo io;
    io.src = &src;
    io.out = &out;
    io.p = &p;
    io.log = &log;
    const bool ok = model.encodeStreaming(io, order, method, log);
    model.StopSubAllocator();
    // The loops only report failure, so an abort by the caller is recognised here and logged by
    // name.
    if (!ok && p.m_progressMonitor && p.m_progressMonitor->get_Aborted(log))
        log.LogError("Aborted by application callback.");
    return ok;
}

bool PpmdI1Platform::DecodeSourceToOutput(int method, int order, int megabytes, _lvDataSource& src, _lvOutput& out,
                                          _lvIoParams& p, LogBase& log, uint64_t limit) {
    if (!supported(method, order, log)) return false;
    PpmdI1Platform model;
    if (!model.StartSubAllocator(megabytes)) return false;
    // Decoded bytes pass through a sink that is given the limit; the encoder writes to its output
    // directly.
    CodecSink sink(out, limit);
    PpmdIo io;
    io.src = &src;
    io.out = &sink;
    io.p = &p;
    io.log = &log;
    const bool ok = model.decodeStreaming(io, order, method, log);
    model.StopSubAllocator();
    if (!ok && p.m_progressMonitor && p.m_progressMonitor->get_Aborted(log))
        log.LogError("Aborted by application callback.");
    return ok;
}

bool PpmdI1Platform::EncodeDb(int method, int order, int megabytes, const DataBuffer& in, DataBuffer& out,
                              _lvIoParams& p, LogBase& log) {
    _lvMemoryDataSource src;
    src.initializeMemSource(reinterpret_cast<const char*>(in.getData2()), in.getSize());
    OutputDataBuffer sink(&out);
    return EncodeSourceToOutput(method, order, megabytes, src, sink, p, log);
}

bool PpmdI1Platform::DecodeDb(int method, int order, int megabytes, const DataBuffer& in, DataBuffer& out,
                              _lvIoParams& p, LogBase& log) {
    _lvMemoryDataSource src;
    src.initializeMemSource(reinterpret_cast<const char*>(in.getData2()), in.getSize());
    OutputDataBuffer sink(&out);
    // The decoded size is not known beforehand, so the in-memory form runs under the default
    // limit.
    return DecodeSourceToOutput(method, order, megabytes, src, sink, p, log, CodecSink::defaultMemoryLimit());
}
