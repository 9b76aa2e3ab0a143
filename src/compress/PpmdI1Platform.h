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

class DataBuffer;
class LogBase;
class _lvDataSource;
class _lvIoParams;
class _lvOutput;
struct PpmdI1Io;

class PpmdI1Platform {
public:
    PpmdI1Platform();
    virtual ~PpmdI1Platform();
    PpmdI1Platform(const PpmdI1Platform&) = delete;
    PpmdI1Platform& operator=(const PpmdI1Platform&) = delete;

    bool StartSubAllocator(int megabytes);
    void StopSubAllocator();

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
    struct See {
        uint16_t summ;
        uint8_t shift;
        uint8_t count;
    };

    bool encodeStreaming(PpmdI1Io& io, int order, int method, LogBase& log);
    bool decodeStreaming(PpmdI1Io& io, int order, int method, LogBase& log);

    // ---- Heap ----
    uint8_t* at(uint32_t off) const { return m_heap + off; }
    uint32_t get32(uint32_t off) const;
    void put32(uint32_t off, uint32_t v);
    uint16_t get16(uint32_t off) const;
    void put16(uint32_t off, uint16_t v);
    void insertNode(uint32_t node, unsigned index);
    uint32_t removeNode(unsigned index);
    void splitBlock(uint32_t ptr, unsigned oldIndex, unsigned newIndex);
    void glueFreeBlocks();
    uint32_t allocUnitsRare(unsigned index);
    uint32_t allocUnits(unsigned n);
    uint32_t allocContext();
    uint32_t expandUnits(uint32_t old, unsigned oldNu);
    uint32_t shrinkUnits(uint32_t old, unsigned oldNu, unsigned newNu);
    void freeUnits(uint32_t ptr, unsigned nu);
    void initSubAllocator();

    // ---- Contexts and states ----
    unsigned numStats(uint32_t c) const { return m_heap[c]; }
    void setNumStats(uint32_t c, unsigned n) { m_heap[c] = static_cast<uint8_t>(n); }
    unsigned flags(uint32_t c) const { return m_heap[c + 1]; }
    void setFlags(uint32_t c, unsigned f) { m_heap[c + 1] = static_cast<uint8_t>(f); }
    unsigned summFreq(uint32_t c) const { return get16(c + 2); }
    void setSummFreq(uint32_t c, unsigned v) { put16(c + 2, static_cast<uint16_t>(v)); }
    uint32_t stats(uint32_t c) const { return get32(c + 4); }
    void setStats(uint32_t c, uint32_t s) { put32(c + 4, s); }
    uint32_t suffix(uint32_t c) const { return get32(c + 8); }
    void setSuffix(uint32_t c, uint32_t s) { put32(c + 8, s); }
    static uint32_t oneState(uint32_t c) { return c + 2; }
    unsigned sym(uint32_t s) const { return m_heap[s]; }
    unsigned freq(uint32_t s) const { return m_heap[s + 1]; }
    void setFreq(uint32_t s, unsigned f) { m_heap[s + 1] = static_cast<uint8_t>(f); }
    uint32_t successor(uint32_t s) const { return get32(s + 2); }
    void setSuccessor(uint32_t s, uint32_t v) { put32(s + 2, v); }
    void swapStates(uint32_t a, uint32_t b);
    void copyState(uint32_t to, uint32_t from);

    // ---- Model ----
    void startModel(int order, int method);
    void restartModel();
    void restoreModel(uint32_t c1, uint32_t fSuccessor);
    uint32_t cutOff(uint32_t c, int order);
    void refresh(uint32_t c, unsigned oldNu, bool scale);
    void expandTextArea();
    uint32_t moveUnitsUp(uint32_t old, unsigned nu);
    void specialFreeUnit(uint32_t ptr);
    uint32_t getUsedMemory() const;
    void updateModel();
    uint32_t createSuccessors(bool skip, uint32_t p, uint32_t c);
    uint32_t reduceOrder(uint32_t p, uint32_t c);
    void rescale();
    void update1(uint32_t s);
    void update2(uint32_t s);
    See* makeEscFreq2(unsigned numMasked, uint32_t& escFreq);
    void clearMask();
    void afterSymbol();
    uint16_t& binSumm(uint32_t c, uint32_t s);

    // ---- Coder ----
    void encNormalize(PpmdI1Io& io);
    void encode(uint32_t start, uint32_t size, uint32_t total);
    void encodeBinary(uint32_t size0, bool bit1);
    bool decNormalize(PpmdI1Io& io);

    uint8_t* m_block;
    uint8_t* m_heap;
    uint32_t m_size;
    uint32_t m_textStart;
    uint32_t m_text;
    uint32_t m_unitsStart;
    uint32_t m_loUnit;
    uint32_t m_hiUnit;
    uint32_t m_glueCount;
    uint32_t m_freeHead[38];
    uint32_t m_freeCount[38];

    uint32_t m_low;
    uint32_t m_range;
    uint32_t m_code;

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
    See m_see[24][32];
    See m_dummySee;
    uint16_t m_binSumm[25][64];
};
