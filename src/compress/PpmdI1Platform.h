// PPMd variant I revision 1 (PPMII), the model of zip method 98: a context
// model with secondary escape estimation over one heap carved into 12-byte
// units, and a carry-less range coder. Every reference inside the heap is a
// 32-bit offset, so the layout (and with it the coded bytes) does not depend
// on the machine's pointer width.
//
// Restoration when the heap is full: methods 0 (restart) and 1 (cut off);
// the freeze method (2) is refused with a logged error.
#pragma once

#include <cstdint>

#include "compress/PpmdHeap.h"

class DataBuffer;
class LogBase;
class _lvDataSource;
class _lvIoParams;
class _lvOutput;
struct PpmdIo;

class PpmdI1Platform : public PpmdHeap {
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
    static bool EncodeDb(int method, int order, int megabytes, const DataBuffer& in, DataBuffer& out,
                         _lvIoParams& p, LogBase& log);
    // Limited to CodecSink::defaultMemoryLimit.
    static bool DecodeDb(int method, int order, int megabytes, const DataBuffer& in, DataBuffer& out,
                         _lvIoParams& p, LogBase& log);

private:
    bool encodeStreaming(PpmdIo& io, int order, int method, LogBase& log);
    bool decodeStreaming(PpmdIo& io, int order, int method, LogBase& log);

    // ---- Model ----
    void startModel(int order, int method);
    void restartModel();
    uint32_t allocUnitsRare(unsigned index) override;
    void restoreModel(uint32_t c1, uint32_t fSuccessor);
    uint32_t cutOff(uint32_t c, int order);
    void refresh(uint32_t c, unsigned oldNu, bool scale);
    void updateModel();
    uint32_t createSuccessors(bool skip, uint32_t p, uint32_t c);
    uint32_t reduceOrder(uint32_t p, uint32_t c);
    void rescale();
    void update1(uint32_t s);
    void update2(uint32_t s);
    PpmdSee* makeEscFreq2(unsigned numMasked, uint32_t& escFreq);
    void clearMask();
    void afterSymbol();
    uint16_t& binSumm(uint32_t c, uint32_t s);
    // The model changes of one coded symbol, shared by encoder and decoder.
    void binaryHit(uint16_t& bs, uint32_t s);
    void binaryEscape(uint16_t& bs, uint32_t s);
    void firstHit(uint32_t s, unsigned scale);
    void maskAll(uint32_t c);

    // ---- Coder ----
    void encNormalize(PpmdIo& io);
    bool decNormalize(PpmdIo& io);

    PpmdCoder m_rc;

    uint32_t m_minContext;
    uint32_t m_maxContext;
    uint32_t m_foundState;
    int m_orderFall;
    int m_initEsc;
    int m_runLength;
    int m_initRL;
    int m_maxOrder;
    int m_method;
    unsigned m_numMasked;
    unsigned m_escCount;
    unsigned m_prevSuccess;
    unsigned char m_charMask[256];
    PpmdSee m_see[24][32];
    PpmdSee m_dummySee;
    uint16_t m_binSumm[25][64];
};
