// The coding steps both PPMd models share, over their differences: the
// variant (PpmdState, PpmdI1Platform) derives from PpmdModel<itself> and
// supplies how a hit or an escape changes its statistics (firstHit,
// binaryHit, binaryEscape, rescale, updateModel), how it picks and adapts
// a secondary escape context (seeContext, seeUpdate), its table of
// binary-context columns (suffixColumns), and the frequencies of the states
// that new successor contexts start with (kSuffixFreqLimit,
// kOneStateFreqLimit, successorFreq) and that an order reduction raises
// (kReduceFreqLimit, kReduceOneStateLimit).
//
// A symbol is coded in the current context first; on an escape, in each
// shorter context with symbols left unmasked, until it is found or the
// order-0 context escapes too (the end mark).
#pragma once

#include <cstdint>

#include "compress/PpmdHeap.h"

template <class Variant>
class PpmdModel : public PpmdHeap {
protected:
    static constexpr unsigned kMaxFreq = 124;
    static constexpr unsigned kTotBits = 14;
    static constexpr unsigned kBinScale = 1u << kTotBits;
    static constexpr unsigned kMaxO = 16;

    PpmdModel();

    // c, or the end mark for c = -1, in the current context; m_foundState
    // is 0 after an escape.
    void encodeFirst(int c);
    // c in the shorter context reached after an escape.
    void encodeMasked(int c);
    // The decoder's sides of the two; false on a stream no encoder made.
    bool decodeFirst();
    bool decodeMasked();

    // Moves to the next shorter context with unmasked symbols; false past
    // the order-0 context (the end mark).
    bool escapeToSuffix();
    void afterSymbol();
    // The contexts that follow the found state, made where they are missing;
    // 0 when the heap runs out.
    uint32_t createSuccessors(bool skip, uint32_t p, uint32_t c);
    // The found state's successor where the model has none yet: the
    // shorter contexts are walked down to one that has it.
    uint32_t reduceOrder(uint32_t p, uint32_t c);
    void clearMask();
    void update1(uint32_t s);
    void update2(uint32_t s);
    void maskAll(uint32_t c);
    uint16_t& binSumm(uint32_t c, uint32_t s);

    PpmdCoder m_rc;
    uint32_t m_minContext;
    uint32_t m_maxContext;
    uint32_t m_foundState;
    // The last binary context's probability, before its update.
    uint32_t m_lastBinSumm;
    int m_orderFall;
    int m_runLength;
    int m_initRL;
    int m_maxOrder;
    unsigned m_numMasked;
    unsigned m_escCount;
    unsigned m_prevSuccess;
    unsigned char m_charMask[256];
    PpmdSee m_dummySee;
    uint16_t m_binSumm[25][64];

private:
    Variant& variant() { return static_cast<Variant&>(*this); }
};
