/*
 * Supplies the statistics of one PPMd variant and drives the shared coding steps symbol by symbol,
 * with input and output held by the caller. start must come first, for either direction. Each
 * symbol runs through the first context and then the escapes, and afterSymbol grows the model;
 * when the heap is full, the model starts over, in the encoder and the decoder at the same symbol.
 * Decoding can pause at any missing byte, since the phase, the count of code bytes and the pending
 * shift are kept between calls.
 */
#include "compress/PpmdState.h"

#include <cstring>

namespace {

const uint8_t kExpEscape[16] = {51, 43, 18, 12, 11, 9, 8, 7, 6, 5, 4, 3, 3, 2, 2, 2};
const int8_t kEscCoef[12] = {16, -10, 1, 51, 14, 89, 23, 35, 64, 26, -42, 43};

// Binary-context columns by suffix size; filled at load time.
struct Ns2Bs {
    uint8_t v[256];
    Ns2Bs() {
        // The values are even and below 8, which leaves bit 0 of the column to m_prevSuccess and
        // the bits from 0x08 up to the flags.
        v[0] = 0;
        v[1] = v[2] = 2;
        for (unsigned i = 3; i < 29; ++i) v[i] = 4;
        for (unsigned i = 29; i < 256; ++i) v[i] = 6;
    }
};
const Ns2Bs kNs2Bs;

}  // namespace

PpmdState::PpmdState() : m_glueCount1(0), m_phase(Phase::Symbol), m_codeBytes(0), m_shiftPending(false) {
    memset(m_see, 0, sizeof m_see);
}

PpmdState::~PpmdState() = default;

void PpmdState::start(int order) {
    m_rc.reset();
    m_phase = Phase::Symbol;
    m_codeBytes = 0;
    m_shiftPending = false;
    startModel(order);
}

// Splits a larger block first; glues the free blocks only when the
// countdown has run out, and lets the countdown double after each glue.
uint32_t PpmdState::allocUnitsRare(unsigned index) {
    // A result of 0 means the heap is full, which updateModel answers with a restart.
    if (const uint32_t r = takeLarger(index)) return r;
    if (m_glueCount == 0) {
        glueFreeBlocks();
        // startModel leaves the count at 0, so the first shortage glues at once and sets 8192, the
        // next glue 16384, up to 1 << 31.
        m_glueCount = 1u << (13 + (m_glueCount1 < 18 ? m_glueCount1 : 18));
        ++m_glueCount1;
        if (m_freeHead[index]) return removeNode(index);
        if (const uint32_t r = takeLarger(index)) return r;
    }
    --m_glueCount;
    return takeFromText(index);
}

// ---- Model ----

void PpmdState::startModel(int order) {
    const PpmdTables& t = ppmdTables();
    memset(m_charMask, 0, sizeof m_charMask);
    m_escCount = 1;
    m_maxOrder = m_orderFall = order;
    initSubAllocator();
    m_glueCount = m_glueCount1 = 0;
    // Starts below zero, at -4 for order 4 and at -13 for order 16; binSumm uses other columns
    // until enough binary hits have lifted it to 0.
    m_runLength = m_initRL = -(order < 13 ? order : 13);
    const uint32_t c = allocContext();
    // 128 units of 12 bytes hold 256 states of 6 bytes, one for each byte value.
    const uint32_t s = allocUnits(128);
    initOrder0(c, s);
    m_maxContext = m_minContext = c;
    m_foundState = s;
    m_prevSuccess = 0;
    // Each bit of the column k picks one number of a coefficient pair. A sum of 128 gives a base
    // of 16384, and with i at 3 the entry is 16384 - 16384 / 4 = 12288. i runs on across the rows
    // and is never reset within a column.
    for (unsigned k = 0; k < 64; ++k) {
        int sum = 0;
        for (unsigned j = 0; j < 6; ++j) sum += kEscCoef[2 * j + ((k >> j) & 1)];
        const unsigned base = 128u * static_cast<unsigned>(sum < 32 ? 32 : sum > 224 ? 224 : sum);
        for (unsigned m = 0, i = 0; m < 25; ++m) {
            while (t.qTable[i] == m) ++i;
            m_binSumm[m][k] = static_cast<uint16_t>(kBinScale - base / (i + 1));
        }
    }
    for (unsigned m = 0; m < 23; ++m) {
        for (PpmdSee& see : m_see[m]) {
            // The sum is the starting mean shifted left by 3: for row 2, a mean of 21 is stored as
            // 168. The count makes the seventh seeUpdate the first that may change the shift.
            see.summ = static_cast<uint16_t>((8 * m + 5) << 3);
            see.shift = 3;
            see.count = 7;
        }
    }
}

void PpmdState::restart() {
    m_text = m_textStart;
    startModel(m_maxOrder);
    // Makes afterSymbol clear the masks and set the count back to 1.
    m_escCount = 0;
}

// Raises the symbol in the next shorter context, finds or builds the context that follows, and
// then adds the symbol to each context from m_maxContext down to the one that coded it. A failed
// allocation on the way ends in restart, which drops the half-made changes with the whole model.
void PpmdState::updateModel() {
    const PpmdTables& t = ppmdTables();
    const uint32_t mc = m_minContext;
    const unsigned fFreq = freq(m_foundState);
    const unsigned fSymbol = sym(m_foundState);
    uint32_t fSuccessor = successor(m_foundState);
    uint32_t p = 0;
    if (suffix(mc)) {
        const uint32_t c = suffix(mc);
        if (numStats(c)) {
            p = stats(c);
            if (sym(p) != fSymbol) {
                for (unsigned k = 0; sym(p) != fSymbol && k < numStats(c); ++k) p += 6;
                // p is past the front state here, so p - 6 is valid. One swap per update keeps
                // frequent symbols near the front.
                if (freq(p) >= freq(p - 6)) {
                    swapStates(p, p - 6);
                    p -= 6;
                }
            }
            if (freq(p) < kMaxFreq) {
                const unsigned inc = fFreq < 32 ? 2 : 1;
                setFreq(p, freq(p) + inc);
                setSummFreq(c, summFreq(c) + inc);
            }
        } else {
            p = oneState(c);
            if (freq(p) <= 10) setFreq(p, freq(p) + 1);
        }
    }
    // afterSymbol has dealt with a successor that is a context, so this one is a text position and
    // its contexts are built now.
    if (m_orderFall == 0 && fSuccessor) {
        const uint32_t r = createSuccessors(true, p, mc);
        setSuccessor(m_foundState, r);
        if (!r) return restart();
        m_maxContext = r;
        return;
    }
    m_heap[m_text++] = static_cast<uint8_t>(fSymbol);
    // Points past the symbol just stored, to the place where the next one will go.
    uint32_t succ = m_text;
    if (m_text >= m_unitsStart) return restart();
    if (fSuccessor) {
        if (fSuccessor < m_unitsStart) fSuccessor = createSuccessors(false, p, mc);
    } else {
        fSuccessor = reduceOrder(p, mc);
    }
    if (!fSuccessor) return restart();
    // Back at full order, the new states can name the context itself, and the text byte is not
    // needed.
    if (--m_orderFall == 0) {
        succ = fSuccessor;
        if (m_maxContext != mc) --m_text;
    }
    const unsigned ns = numStats(mc);
    for (uint32_t c = m_maxContext; c != mc; c = suffix(c)) {
        const unsigned n1 = numStats(c);
        if (n1) {
            // Two states fill a unit, so an odd n1 means that the units are full: with n1 at 3,
            // four states fill two units and a third is needed.
            if (n1 & 1) {
                const uint32_t grown = expandUnits(stats(c), (n1 + 1) >> 1);
                if (!grown) return restart();
                setStats(c, grown);
            }
            setSummFreq(c, summFreq(c) + t.qTable[ns + 4] / 8);
        } else {
            const uint32_t s = allocUnits(1);
            if (!s) return restart();
            copyState(s, oneState(c));
            setStats(c, s);
            setFreq(s, freq(s) > 41 ? 109 : 2 * freq(s) - 1);
            setSummFreq(c, freq(s) + kExpEscape[t.qTable[m_lastBinSumm >> 8]] + (ns > 1 ? 1 : 0));
        }
        // Sizes the new state by the symbol's share where it was found. With fFreq 10, a SummFreq
        // of 40 there and of 20 here, cf is 480 and sf 50; 480 lies above 8 * 50 but not above 10
        // * 50, so the state starts at 5. In the lower branch SummFreq grows by 4 whatever the
        // state gets, and the difference goes to the escape.
        uint32_t cf = 2 * fFreq * (summFreq(c) + 4);
        const uint32_t sf = summFreq(mc) - fFreq + summFreq(c);
        if (cf > 6 * sf) {
            cf = 4 + (cf > 8 * sf ? 1 : 0) + (cf > 10 * sf ? 1 : 0) + (cf > 13 * sf ? 1 : 0);
            setSummFreq(c, summFreq(c) + cf);
        } else {
            cf = 1 + (cf > sf ? 1 : 0) + (cf > 3 * sf ? 1 : 0);
            setSummFreq(c, summFreq(c) + 4);
        }
        const uint32_t last = stats(c) + 6 * (n1 + 1);
        setSym(last, fSymbol);
        setFreq(last, cf);
        setSuccessor(last, succ);
        setNumStats(c, n1 + 1);
        if (fSymbol >= 0x40) setFlags(c, flags(c) | 0x08);
    }
    m_maxContext = fSuccessor;
}

// Called once the found state's Freq, raised by 4 with SummFreq, has passed
// the limit: halves every Freq, drops states that reach 0 and boosts the
// front state by what its share before halving suggests.
void PpmdState::rescale() {
    const uint32_t mc = m_minContext;
    const uint32_t st = stats(mc);
    // Flag 0x08 is left out, as the loop sets it again from the symbols that survive.
    unsigned f = flags(mc) & 0x14;
    // Moves the found state to the front and shifts the others back by one, in their order.
    for (uint32_t s = m_foundState; s != st; s -= 6) swapStates(s, s - 6);
    const unsigned total = summFreq(mc);
    const unsigned e = freq(st);
    unsigned escFreq = total - e;
    // Below full order the halving rounds up, so a frequency of 1 survives; at full order it falls
    // to 0 and its state is dropped.
    const unsigned adder = m_orderFall != 0 ? 1 : 0;
    setFreq(st, (e + adder) >> 1);
    const unsigned front = freq(st);
    unsigned sum = front;
    const unsigned oldNumStats = numStats(mc);
    for (unsigned i = 1; i <= oldNumStats; ++i) {
        const uint32_t s1 = st + 6 * i;
        escFreq -= freq(s1);
        setFreq(s1, (freq(s1) + adder) >> 1);
        sum += freq(s1);
        if (freq(s1) == 0) continue;
        if (sym(s1) >= 0x40) f |= 0x08;
        // An insertion sort by falling frequency, which also collects the states at 0 at the end,
        // where they can be cut off.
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
    unsigned newNumStats = oldNumStats;
    if (freq(st + 6 * oldNumStats) == 0) {
        unsigned zeros = 0;
        for (uint32_t last = st + 6 * oldNumStats; freq(last) == 0; last -= 6) ++zeros;
        // Each dropped symbol now has to be coded by an escape, so it adds one to the escape
        // share.
        escFreq += zeros;
        newNumStats = oldNumStats - zeros;
        setNumStats(mc, newNumStats);
        if (newNumStats == 0) {
            uint8_t tmp[6];
            memcpy(tmp, at(st), 6);
            // Twice the frequency over the escape share, rounded up and at most 41: 62 against 4
            // gives (3 + 124) / 4 = 31.
            unsigned nf = (escFreq - 1 + 2 * tmp[1]) / escFreq;
            tmp[1] = static_cast<uint8_t>(nf > 41 ? 41 : nf);
            freeUnits(st, (oldNumStats + 2) >> 1);
            setFlags(mc, f & 0x18);
            memcpy(at(oneState(mc)), tmp, 6);
            m_foundState = oneState(mc);
            return;
        }
        setStats(mc, shrinkUnits(st, (oldNumStats + 2) >> 1, (newNumStats + 2) >> 1));
    }
    // Shrinking may have moved the states, so their address is read again.
    const uint32_t s0 = stats(mc);
    sum += (escFreq + 1) >> 1;
    unsigned boost = 2;
    if (m_orderFall != 0 || !(f & 0x04)) {
        const uint32_t shown = total - escFreq;
        const uint32_t d = shown - e;
        if (d != 0) {
            // Solves for the boost that keeps the front state's share. States of 125 and 55 with
            // an escape of 20 halve to 63 and 28, and sum becomes 101; (12625 - 11340 + 54) / 55
            // gives 24, and 87 of 125 is close to the earlier 125 of 180.
            const uint32_t q = (sum * e - shown * front + d - 1) / d;
            boost = q <= 1 ? 2 : q > 44 ? 44 : q;
        }
    }
    setFreq(s0, freq(s0) + boost);
    setSummFreq(mc, sum + boost);
    setFlags(mc, f | 0x04);
    m_foundState = s0;
}

PpmdSee* PpmdState::seeContext(unsigned& escFreq) {
    const uint32_t mc = m_minContext;
    const unsigned ns = numStats(mc);
    // With all 256 symbols present only the end mark can escape, so a fixed weight of 1 does; the
    // dummy lets the callers update it like any other.
    if (ns == 255) {
        escFreq = 1;
        return &m_dummySee;
    }
    const unsigned col =
        flags(mc) + (summFreq(mc) > 10 * (ns + 1) ? 1 : 0) + (2 * ns < numStats(suffix(mc)) + m_numMasked ? 2 : 0);
    PpmdSee* see = &m_see[ppmdTables().qTable[ns + 3] - 4][col & 31];
    escFreq = see->mean();
    return see;
}

const uint8_t* PpmdState::suffixColumns() { return kNs2Bs.v; }

unsigned PpmdState::successorFreq(unsigned cf, unsigned s0) {
    // Guards the division below when no other symbol has any weight.
    if (s0 == 0) s0 = 1;
    if (2 * cf > s0) {
        const unsigned f = (cf + 2 * s0) / s0 + 1;
        return f > 7 ? 7 : f;
    }
    return 12 * cf > s0 ? 2 : 1;
}

// Moves the shift one step towards what the mean suggests.
void PpmdState::seeUpdate(PpmdSee& see) {
    if (--see.count != 0) return;
    const unsigned m = see.summ >> see.shift;
    const unsigned target = 7 - (m > 40 ? 1 : 0) - (m > 280 ? 1 : 0) - (m > 1020 ? 1 : 0);
    // The sum is scaled along with the shift, so the mean stays about the same. From shift 3, a
    // mean of 100 has target 6 and moves to shift 4, with 96 updates until the next check.
    if (target < see.shift) {
        see.summ = static_cast<uint16_t>(see.summ >> 1);
        --see.shift;
    } else if (target > see.shift) {
        see.summ = static_cast<uint16_t>(see.summ << 1);
        ++see.shift;
    }
    see.count = static_cast<uint8_t>(6u << see.shift);
}

void PpmdState::binaryHit(uint16_t& bs, uint32_t s) {
    // Moves the probability by about 1/128 of the distance: 8192 becomes 8256 on a hit and 8128 on
    // an escape. Hits stop raising it at 16368, so an escape keeps a share of the range.
    bs = static_cast<uint16_t>(bs - ((bs + 16) >> 7) + 128);
    m_foundState = s;
    if (freq(s) < 196) setFreq(s, freq(s) + 1);
    m_prevSuccess = 1;
    ++m_runLength;
}

void PpmdState::binaryEscape(uint16_t& bs, uint32_t s) {
    bs = static_cast<uint16_t>(bs - ((bs + 16) >> 7));
    m_charMask[sym(s)] = static_cast<uint8_t>(m_escCount);
    m_prevSuccess = 0;
    // Stands for one masked symbol, in the count-less-one form of numStats.
    m_numMasked = 0;
    m_foundState = 0;
}

void PpmdState::firstHit(uint32_t s, unsigned scale) {
    // Judged by the frequency before the raise, against the scale that the symbol was coded with.
    m_prevSuccess = 2 * freq(s) > scale ? 1 : 0;
    m_foundState = s;
    setFreq(s, freq(s) + 4);
    setSummFreq(m_minContext, scale + 4);
    if (freq(s) > kMaxFreq) rescale();
}

// ---- Encoder ----

void PpmdState::encNormalize(std::vector<unsigned char>& out) {
    while (m_rc.mustShift()) out.push_back(static_cast<unsigned char>(m_rc.shiftOut()));
}

// Returns true once the end mark, c = -1, has escaped from the order-0 context. The range is
// normalized after each escape, before the next interval divides it.
bool PpmdState::encodeSymbol(int c, std::vector<unsigned char>& out) {
    encodeFirst(c);
    while (!m_foundState) {
        encNormalize(out);
        if (!escapeToSuffix()) return true;
        encodeMasked(c);
    }
    afterSymbol();
    encNormalize(out);
    return false;
}

// Call once after the end mark: the decoder reads four code bytes ahead, and these complete them.
void PpmdState::flushEncoder(std::vector<unsigned char>& out) {
    for (int i = 0; i < 4; ++i) {
        out.push_back(static_cast<unsigned char>(m_rc.low >> 24));
        m_rc.low <<= 8;
    }
}

// ---- Decoder ----

bool PpmdState::decNormalize(PpmdInput& in) {
    for (;;) {
        // Remembers a shift that was decided when the input ran out, so the next call fetches its
        // byte without asking mustShift again.
        if (!m_shiftPending) {
            if (!m_rc.mustShift()) return true;
            m_shiftPending = true;
        }
        const int b = in.next();
        if (b < 0) return false;
        m_rc.shiftIn(static_cast<unsigned>(b));
        m_shiftPending = false;
    }
}

// After NeedInput the same call is repeated with more input and goes on where it stopped. The
// shift after a symbol is left to the next call, so a symbol is handed out before the bytes that
// follow it are needed.
PpmdState::Step PpmdState::decodeSymbol(PpmdInput& in, int& symbol) {
    for (; m_codeBytes < 4; ++m_codeBytes) {
        const int b = in.next();
        if (b < 0) return Step::NeedInput;
        m_rc.code = (m_rc.code << 8) | static_cast<uint32_t>(b);
    }
    if (m_phase == Phase::AfterSymbol) {
        if (!decNormalize(in)) return Step::NeedInput;
        m_phase = Phase::Symbol;
    }
    if (m_phase == Phase::Symbol) {
        if (!decodeFirst()) return Step::Corrupt;
        if (!m_foundState) m_phase = Phase::Escape;
    }
    // An escape leaves m_foundState at 0, so a call resumed in Phase::Escape passes over
    // decodeFirst and enters here.
    while (!m_foundState) {
        if (!decNormalize(in)) return Step::NeedInput;
        if (!escapeToSuffix()) {
            m_phase = Phase::Symbol;
            return Step::End;
        }
        if (!decodeMasked()) return Step::Corrupt;
    }
    // Read before afterSymbol, which may restart the model and replace the found state.
    symbol = static_cast<int>(sym(m_foundState));
    afterSymbol();
    m_phase = Phase::AfterSymbol;
    return Step::Symbol;
}
