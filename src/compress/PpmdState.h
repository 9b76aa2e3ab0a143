// PPMd variant J, the model of the compression switch's "ppmd" method: a
// PPMII context model with its own escape tables and adaptive SEE shifts on
// the shared unit heap and range coder. It restarts itself whenever the heap
// or the text area runs out.
//
// The encoder codes one symbol per call; the decoder decodes one symbol per
// call and can stop at any point where it needs an input byte that has not
// arrived, to resume exactly there with the next chunk.
#pragma once

#include <cstdint>
#include <vector>

#include "compress/PpmdModel.h"

// The decoder's input: the bytes of the current chunk.
struct PpmdInput {
    const unsigned char* p = nullptr;
    const unsigned char* end = nullptr;
    // -1 when the chunk is used up.
    int next() { return p < end ? *p++ : -1; }
};

class PpmdState : public PpmdModel<PpmdState> {
public:
    enum class Step { Symbol, End, NeedInput, Corrupt };

    PpmdState();
    ~PpmdState() override;

    // A fresh model (order 2 to 16) and coder; the heap must be started.
    void start(int order);

    // Codes c, or the end mark for c = -1; the coder's bytes are appended to
    // out. True when the end mark was coded.
    bool encodeSymbol(int c, std::vector<unsigned char>& out);
    // The coder's last 4 bytes after the end mark.
    void flushEncoder(std::vector<unsigned char>& out);

    // Decodes the next symbol into symbol. NeedInput: in is used up and the
    // call must be repeated with more; nothing is lost.
    Step decodeSymbol(PpmdInput& in, int& symbol);

private:
    friend class PpmdModel<PpmdState>;

    uint32_t allocUnitsRare(unsigned index) override;

    void startModel(int order);
    void restart();
    void updateModel();
    // Building successors and reducing the order: the frequencies below
    // which the suffix states met on the way are raised, and the first
    // frequency of a new successor's state.
    static constexpr unsigned kSuffixFreqLimit = kMaxFreq;
    static constexpr unsigned kOneStateFreqLimit = 11;
    static constexpr bool kRefuseTextSuccessor = true;
    static unsigned successorFreq(unsigned cf, unsigned s0);
    static constexpr unsigned kReduceFreqLimit = kMaxFreq - 3;
    static constexpr unsigned kReduceOneStateLimit = 11;
    // This variant's model never freezes.
    static constexpr bool frozen() { return false; }
    void rescale();
    PpmdSee* seeContext(unsigned& escFreq);
    static void seeUpdate(PpmdSee& see);
    static const uint8_t* suffixColumns();
    void binaryHit(uint16_t& bs, uint32_t s);
    void binaryEscape(uint16_t& bs, uint32_t s);
    void firstHit(uint32_t s, unsigned scale);
    void encNormalize(std::vector<unsigned char>& out);
    // False when in ran out before the coder was normalised.
    bool decNormalize(PpmdInput& in);

    uint32_t m_glueCount1;
    PpmdSee m_see[23][32];

    // Where a suspended decode resumes.
    enum class Phase { Symbol, Escape, AfterSymbol };
    Phase m_phase;
    unsigned m_codeBytes;
    bool m_shiftPending;
};
