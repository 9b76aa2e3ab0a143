#include "compress/PpmdState.h"

#include <cstring>

namespace {

constexpr unsigned kMaxFreq = 124;
constexpr unsigned kTotBits = 14;
constexpr unsigned kBinScale = 1u << kTotBits;
constexpr unsigned kMaxO = 16;

const uint8_t kExpEscape[16] = {51, 43, 18, 12, 11, 9, 8, 7, 6, 5, 4, 3, 3, 2, 2, 2};
const int8_t kEscCoef[12] = {16, -10, 1, 51, 14, 89, 23, 35, 64, 26, -42, 43};

// Binary-context columns by suffix size; filled at load time.
struct Ns2Bs {
    uint8_t v[256];
    Ns2Bs() {
        v[0] = 0;
        v[1] = v[2] = 2;
        for (unsigned i = 3; i < 29; ++i) v[i] = 4;
        for (unsigned i = 29; i < 256; ++i) v[i] = 6;
    }
};
const Ns2Bs kNs2Bs;

}  // namespace

PpmdState::PpmdState()
    : m_minContext(0), m_maxContext(0), m_foundState(0), m_lastBinSumm(0), m_glueCount1(0), m_orderFall(0),
      m_runLength(0), m_initRL(0), m_maxOrder(0), m_numMasked(0), m_escCount(0), m_prevSuccess(0),
      m_phase(Phase::Symbol), m_codeBytes(0), m_shiftPending(false) {
    memset(m_charMask, 0, sizeof m_charMask);
    memset(m_see, 0, sizeof m_see);
    memset(&m_dummySee, 0, sizeof m_dummySee);
    memset(m_binSumm, 0, sizeof m_binSumm);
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
    if (const uint32_t r = takeLarger(index)) return r;
    if (m_glueCount == 0) {
        glueFreeBlocks();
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
    m_runLength = m_initRL = -(order < 13 ? order : 13);
    const uint32_t c = allocContext();
    const uint32_t s = allocUnits(128);
    initOrder0(c, s);
    m_maxContext = m_minContext = c;
    m_foundState = s;
    m_prevSuccess = 0;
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
            see.summ = static_cast<uint16_t>((8 * m + 5) << 3);
            see.shift = 3;
            see.count = 7;
        }
    }
}

void PpmdState::restart() {
    m_text = m_textStart;
    startModel(m_maxOrder);
    m_escCount = 0;
}

void PpmdState::clearMask() {
    m_escCount = 1;
    memset(m_charMask, 0, sizeof m_charMask);
}

void PpmdState::afterSymbol() {
    if (m_orderFall == 0 && successor(m_foundState) >= m_unitsStart) {
        m_maxContext = successor(m_foundState);
    } else {
        updateModel();
        if (m_escCount == 0) clearMask();
    }
    m_minContext = m_maxContext;
}

uint32_t PpmdState::createSuccessors(bool skip, uint32_t p, uint32_t c) {
    const uint32_t upBranch = successor(m_foundState);
    const unsigned fSymbol = sym(m_foundState);
    uint32_t ps[kMaxO + 1];
    unsigned n = 0;
    if (!skip) {
        ps[n++] = m_foundState;
        if (!suffix(c)) goto noLoop;
    }
    if (p) {
        c = suffix(c);
        goto entry;
    }
    for (;;) {
        c = suffix(c);
        if (numStats(c)) {
            p = stats(c);
            for (unsigned k = 0; sym(p) != fSymbol && k < numStats(c); ++k) p += 6;
            if (freq(p) < kMaxFreq) {
                setFreq(p, freq(p) + 1);
                setSummFreq(c, summFreq(c) + 1);
            }
        } else {
            p = oneState(c);
            if (freq(p) <= 10 && !numStats(suffix(c))) setFreq(p, freq(p) + 1);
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
    if (n == 0) return c;
    // A stream no encoder made can leave a text position here.
    if (c < m_unitsStart) return 0;
    const unsigned upSym = m_heap[upBranch];
    const uint32_t upSucc = upBranch + 1;
    const unsigned newFlags = (fSymbol >= 0x40 ? 0x10 : 0) | (upSym >= 0x40 ? 0x08 : 0);
    unsigned newFreq;
    if (numStats(c)) {
        uint32_t s = stats(c);
        for (unsigned k = 0; sym(s) != upSym && k < numStats(c); ++k) s += 6;
        const unsigned cf = freq(s) - 1;
        unsigned s0 = summFreq(c) - numStats(c) - cf;
        if (s0 == 0) s0 = 1;
        if (2 * cf > s0) {
            newFreq = (cf + 2 * s0) / s0 + 1;
            if (newFreq > 7) newFreq = 7;
        } else {
            newFreq = 12 * cf > s0 ? 2 : 1;
        }
    } else {
        newFreq = freq(oneState(c));
    }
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

uint32_t PpmdState::reduceOrder(uint32_t p, uint32_t c) {
    const uint32_t c0 = c;
    const uint32_t upBranch = m_text;
    const unsigned fSymbol = sym(m_foundState);
    unsigned n = 0;
    setSuccessor(m_foundState, upBranch);
    ++m_orderFall;
    uint32_t s = 0;
    for (;;) {
        if (!suffix(c)) return c;
        c = suffix(c);
        if (p) {
            s = p;
            p = 0;
        } else if (numStats(c)) {
            s = stats(c);
            for (unsigned k = 0; sym(s) != fSymbol && k < numStats(c); ++k) s += 6;
            if (freq(s) <= kMaxFreq - 4) {
                setFreq(s, freq(s) + 2);
                setSummFreq(c, summFreq(c) + 2);
            }
        } else {
            s = oneState(c);
            if (freq(s) <= 10) setFreq(s, freq(s) + 1);
        }
        if (successor(s)) break;
        if (++n > kMaxO + 1) return 0;
        setSuccessor(s, upBranch);
        ++m_orderFall;
    }
    uint32_t result = successor(s);
    if (result <= upBranch) {
        const uint32_t saved = m_foundState;
        m_foundState = s;
        result = createSuccessors(false, 0, c);
        m_foundState = saved;
        if (!result) return 0;
    }
    if (m_orderFall == 1 && c0 == m_maxContext) {
        setSuccessor(m_foundState, result);
        --m_text;
    }
    return result;
}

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
    if (m_orderFall == 0 && fSuccessor) {
        const uint32_t r = createSuccessors(true, p, mc);
        setSuccessor(m_foundState, r);
        if (!r) return restart();
        m_maxContext = r;
        return;
    }
    m_heap[m_text++] = static_cast<uint8_t>(fSymbol);
    uint32_t succ = m_text;
    if (m_text >= m_unitsStart) return restart();
    if (fSuccessor) {
        if (fSuccessor < m_unitsStart) fSuccessor = createSuccessors(false, p, mc);
    } else {
        fSuccessor = reduceOrder(p, mc);
    }
    if (!fSuccessor) return restart();
    if (--m_orderFall == 0) {
        succ = fSuccessor;
        if (m_maxContext != mc) --m_text;
    }
    const unsigned ns = numStats(mc);
    for (uint32_t c = m_maxContext; c != mc; c = suffix(c)) {
        const unsigned n1 = numStats(c);
        if (n1) {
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
    unsigned f = flags(mc) & 0x14;
    for (uint32_t s = m_foundState; s != st; s -= 6) swapStates(s, s - 6);
    const unsigned total = summFreq(mc);
    const unsigned e = freq(st);
    unsigned escFreq = total - e;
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
        escFreq += zeros;
        newNumStats = oldNumStats - zeros;
        setNumStats(mc, newNumStats);
        if (newNumStats == 0) {
            uint8_t tmp[6];
            memcpy(tmp, at(st), 6);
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
    const uint32_t s0 = stats(mc);
    sum += (escFreq + 1) >> 1;
    unsigned boost = 2;
    if (m_orderFall != 0 || !(f & 0x04)) {
        const uint32_t shown = total - escFreq;
        const uint32_t d = shown - e;
        if (d != 0) {
            const uint32_t q = (sum * e - shown * front + d - 1) / d;
            boost = q <= 1 ? 2 : q > 44 ? 44 : q;
        }
    }
    setFreq(s0, freq(s0) + boost);
    setSummFreq(mc, sum + boost);
    setFlags(mc, f | 0x04);
    m_foundState = s0;
}

void PpmdState::update1(uint32_t s) {
    m_foundState = s;
    setFreq(s, freq(s) + 4);
    setSummFreq(m_minContext, summFreq(m_minContext) + 4);
    if (freq(s) > freq(s - 6)) {
        swapStates(s, s - 6);
        m_foundState = s - 6;
        if (freq(s - 6) > kMaxFreq) rescale();
    }
}

void PpmdState::update2(uint32_t s) {
    m_foundState = s;
    setFreq(s, freq(s) + 4);
    setSummFreq(m_minContext, summFreq(m_minContext) + 4);
    if (freq(s) > kMaxFreq) rescale();
    // An 8-bit count: its wrap to 0 clears the masks.
    m_escCount = (m_escCount + 1) & 0xFF;
    m_runLength = m_initRL;
}

void PpmdState::maskAll(uint32_t c) {
    uint32_t q = stats(c);
    for (unsigned i = 0; i <= numStats(c); ++i, q += 6) m_charMask[sym(q)] = static_cast<uint8_t>(m_escCount);
    m_numMasked = numStats(c);
}

PpmdSee* PpmdState::seeContext(unsigned& escFreq) {
    const uint32_t mc = m_minContext;
    const unsigned ns = numStats(mc);
    if (ns == 255) {
        escFreq = 1;
        return &m_dummySee;
    }
    const unsigned col = flags(mc) + (summFreq(mc) > 10 * (ns + 1) ? 1 : 0) +
                         (2 * ns < numStats(suffix(mc)) + m_numMasked ? 2 : 0);
    PpmdSee* see = &m_see[ppmdTables().qTable[ns + 3] - 4][col & 31];
    escFreq = see->mean();
    return see;
}

// Moves the shift one step towards what the mean suggests.
void PpmdState::seeUpdate(PpmdSee& see) {
    if (--see.count != 0) return;
    const unsigned m = see.summ >> see.shift;
    const unsigned target = 7 - (m > 40 ? 1 : 0) - (m > 280 ? 1 : 0) - (m > 1020 ? 1 : 0);
    if (target < see.shift) {
        see.summ = static_cast<uint16_t>(see.summ >> 1);
        --see.shift;
    } else if (target > see.shift) {
        see.summ = static_cast<uint16_t>(see.summ << 1);
        ++see.shift;
    }
    see.count = static_cast<uint8_t>(6u << see.shift);
}

uint16_t& PpmdState::binSumm(uint32_t c, uint32_t s) {
    const unsigned col =
        kNs2Bs.v[numStats(suffix(c))] + m_prevSuccess + flags(c) + (m_runLength < 0 ? 32 : 0);
    return m_binSumm[ppmdTables().qTable[freq(s) - 1]][col & 63];
}

void PpmdState::binaryHit(uint16_t& bs, uint32_t s) {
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
    m_numMasked = 0;
    m_foundState = 0;
}

void PpmdState::firstHit(uint32_t s, unsigned scale) {
    m_prevSuccess = 2 * freq(s) > scale ? 1 : 0;
    m_foundState = s;
    setFreq(s, freq(s) + 4);
    setSummFreq(m_minContext, scale + 4);
    if (freq(s) > kMaxFreq) rescale();
}

bool PpmdState::escapeToSuffix() {
    do {
        ++m_orderFall;
        m_minContext = suffix(m_minContext);
        if (!m_minContext) return false;
    } while (numStats(m_minContext) == m_numMasked);
    return true;
}

// ---- Encoder ----

void PpmdState::encNormalize(std::vector<unsigned char>& out) {
    while (m_rc.mustShift()) out.push_back(static_cast<unsigned char>(m_rc.shiftOut()));
}

bool PpmdState::encodeSymbol(int c, std::vector<unsigned char>& out) {
    uint32_t mc = m_minContext;
    if (numStats(mc)) {
        uint32_t s = stats(mc);
        const unsigned scale = summFreq(mc);
        if (c >= 0 && sym(s) == unsigned(c)) {
            m_rc.encode(0, freq(s), scale);
            firstHit(s, scale);
        } else {
            m_prevSuccess = 0;
            m_foundState = 0;
            unsigned sum = freq(s);
            for (unsigned i = 0; i < numStats(mc); ++i) {
                s += 6;
                if (c >= 0 && sym(s) == unsigned(c)) {
                    m_rc.encode(sum, freq(s), scale);
                    update1(s);
                    break;
                }
                sum += freq(s);
            }
            if (!m_foundState) {
                m_rc.encode(sum, scale - sum, scale);
                maskAll(mc);
            }
        }
    } else {
        const uint32_t s = oneState(mc);
        uint16_t& bs = binSumm(mc, s);
        m_lastBinSumm = bs;
        m_rc.range >>= kTotBits;
        if (c >= 0 && sym(s) == unsigned(c)) {
            m_rc.range *= bs;
            binaryHit(bs, s);
        } else {
            m_rc.decode(bs, kBinScale - bs);
            binaryEscape(bs, s);
        }
    }
    while (!m_foundState) {
        encNormalize(out);
        if (!escapeToSuffix()) return true;
        mc = m_minContext;
        unsigned escFreq = 0;
        PpmdSee* see = seeContext(escFreq);
        unsigned sum = 0;
        uint32_t found = 0;
        uint32_t s = stats(mc);
        for (unsigned i = 0; i <= numStats(mc); ++i, s += 6) {
            if (m_charMask[sym(s)] == m_escCount) continue;
            if (!found && c >= 0 && sym(s) == unsigned(c)) {
                found = s;
                continue;
            }
            if (!found) {
                m_charMask[sym(s)] = static_cast<uint8_t>(m_escCount);
                sum += freq(s);
            } else {
                escFreq += freq(s);
            }
        }
        if (found) {
            m_rc.encode(sum, freq(found), sum + freq(found) + escFreq);
            seeUpdate(*see);
            update2(found);
        } else {
            const uint32_t scale = sum + escFreq;
            m_rc.encode(sum, escFreq, scale);
            see->summ = static_cast<uint16_t>(see->summ + scale);
            m_numMasked = numStats(mc);
        }
    }
    afterSymbol();
    encNormalize(out);
    return false;
}

void PpmdState::flushEncoder(std::vector<unsigned char>& out) {
    for (int i = 0; i < 4; ++i) {
        out.push_back(static_cast<unsigned char>(m_rc.low >> 24));
        m_rc.low <<= 8;
    }
}

// ---- Decoder ----

bool PpmdState::decNormalize(PpmdInput& in) {
    for (;;) {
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
        const uint32_t mc = m_minContext;
        if (numStats(mc)) {
            uint32_t s = stats(mc);
            const unsigned scale = summFreq(mc);
            const uint32_t count = m_rc.count(scale);
            if (count >= scale) return Step::Corrupt;
            unsigned hi = freq(s);
            if (count < hi) {
                m_rc.decode(0, hi);
                firstHit(s, scale);
            } else {
                m_prevSuccess = 0;
                m_foundState = 0;
                for (unsigned i = 0; i < numStats(mc); ++i) {
                    s += 6;
                    hi += freq(s);
                    if (hi > count) {
                        m_rc.decode(hi - freq(s), freq(s));
                        update1(s);
                        break;
                    }
                }
                if (!m_foundState) {
                    m_rc.decode(hi, scale - hi);
                    maskAll(mc);
                }
            }
        } else {
            const uint32_t s = oneState(mc);
            uint16_t& bs = binSumm(mc, s);
            m_lastBinSumm = bs;
            m_rc.range >>= kTotBits;
            if ((m_rc.code - m_rc.low) / m_rc.range < bs) {
                m_rc.range *= bs;
                binaryHit(bs, s);
            } else {
                m_rc.decode(bs, kBinScale - bs);
                binaryEscape(bs, s);
            }
        }
        if (!m_foundState) m_phase = Phase::Escape;
    }
    while (!m_foundState) {
        if (!decNormalize(in)) return Step::NeedInput;
        if (!escapeToSuffix()) {
            m_phase = Phase::Symbol;
            return Step::End;
        }
        const uint32_t mc = m_minContext;
        unsigned escFreq = 0;
        PpmdSee* see = seeContext(escFreq);
        uint32_t cand[256];
        unsigned nc = 0;
        unsigned total = 0;
        uint32_t s = stats(mc);
        for (unsigned i = 0; i <= numStats(mc); ++i, s += 6) {
            if (m_charMask[sym(s)] == m_escCount) continue;
            cand[nc++] = s;
            total += freq(s);
        }
        const uint32_t scale = total + escFreq;
        const uint32_t count = m_rc.count(scale);
        if (count >= scale) return Step::Corrupt;
        if (count < total) {
            unsigned hi = 0;
            unsigned k = 0;
            while ((hi += freq(cand[k])) <= count) ++k;
            m_rc.decode(hi - freq(cand[k]), freq(cand[k]));
            seeUpdate(*see);
            update2(cand[k]);
        } else {
            m_rc.decode(total, escFreq);
            see->summ = static_cast<uint16_t>(see->summ + scale);
            for (unsigned k = 0; k < nc; ++k) m_charMask[sym(cand[k])] = static_cast<uint8_t>(m_escCount);
            m_numMasked = numStats(mc);
        }
    }
    symbol = static_cast<int>(sym(m_foundState));
    afterSymbol();
    m_phase = Phase::AfterSymbol;
    return Step::Symbol;
}
