// PPMd variant I revision 1 (PPMII), the model of zip method 98: a context
// model with secondary escape estimation over one heap carved into 12-byte
// units, and a carry-less range coder. Every reference inside the heap is a
// 32-bit offset, so the layout (and with it the coded bytes) does not depend
// on the machine's pointer width.
//
// Restoration when the heap is full: method 0 restarts the model, 1 cuts
// old branches off, and 2 freezes it once (branches of one-symbol contexts
// with nothing after them are unlinked) and from then on codes with the
// contexts it has.
#pragma once

#include <cstdint>

#include "compress/PpmdModel.h"

class DataBuffer;
class LogBase;
class _lvDataSource;
class _lvIoParams;
class _lvOutput;
struct PpmdIo;

class PpmdI1Platform : public PpmdModel<PpmdI1Platform> {
public:
    PpmdI1Platform();
    ~PpmdI1Platform() override;

    // method, order (2 to 16) and heap megabytes, as the zip parameter word
    // gives them.
    static bool EncodeSourceToOutput(int method, int order, int megabytes, _lvDataSource& src, _lvOutput& out,
                                     _lvIoParams& p, LogBase& log);
    // limit: decoded bytes allowed (0: none).
    static bool DecodeSourceToOutput(int method, int order, int megabytes, _lvDataSource& src, _lvOutput& out,
                                     _lvIoParams& p, LogBase& log, uint64_t limit = 0);
    static bool EncodeDb(int method, int order, int megabytes, const DataBuffer& in, DataBuffer& out, _lvIoParams& p,
                         LogBase& log);
    // Limited to CodecSink::defaultMemoryLimit.
    static bool DecodeDb(int method, int order, int megabytes, const DataBuffer& in, DataBuffer& out, _lvIoParams& p,
                         LogBase& log);

private:
    friend class PpmdModel<PpmdI1Platform>;

    bool encodeStreaming(PpmdIo& io, int order, int method, LogBase& log);
    bool decodeStreaming(PpmdIo& io, int order, int method, LogBase& log);

    // ---- Model ----
    enum Method { kRestart = 0, kCutOff = 1, kFreeze = 2, kFrozen = 3 };
    bool frozen() const { return m_method == kFrozen; }
    void startModel(int order, int method);
    void restartModel();
    uint32_t allocUnitsRare(unsigned index) override;
    void restoreModel(uint32_t c1, uint32_t fSuccessor);
    uint32_t cutOff(uint32_t c, int order);
    // The successors below c cleared of text positions and of one-symbol
    // contexts that lead nowhere under a one-symbol suffix; c itself, or 0
    // where its parent should drop it.
    uint32_t removeBinConts(uint32_t c, int order);
    void refresh(uint32_t c, unsigned oldNu, bool scale);
    void updateModel();
    // Building successors and reducing the order: the frequencies below
    // which the suffix states met on the way are raised, and the first
    // frequency of a new successor's state.
    static constexpr unsigned kSuffixFreqLimit = kMaxFreq - 9;
    static constexpr unsigned kOneStateFreqLimit = 24;
    static constexpr bool kRefuseTextSuccessor = false;
    static unsigned successorFreq(unsigned cf, unsigned s0);
    static constexpr unsigned kReduceFreqLimit = kMaxFreq - 9;
    static constexpr unsigned kReduceOneStateLimit = 32;
    void rescale();
    PpmdSee* seeContext(unsigned& escFreq);
    static void seeUpdate(PpmdSee& see);
    static const uint8_t* suffixColumns();
    // The model changes of one coded symbol, shared by encoder and decoder.
    void binaryHit(uint16_t& bs, uint32_t s);
    void binaryEscape(uint16_t& bs, uint32_t s);
    void firstHit(uint32_t s, unsigned scale);

    // ---- Coder ----
    void encNormalize(PpmdIo& io);
    bool decNormalize(PpmdIo& io);

    int m_initEsc;
    int m_method;
    PpmdSee m_see[24][32];
};
