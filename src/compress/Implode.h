// Decoder of zip's "implode" method: a sliding dictionary of 4 or 8 KiB
// whose literals, match lengths and distances are coded with Shannon-Fano
// trees sent at the head of the data. There is no encoder.
#pragma once

#include <cstdint>

class DataBuffer;
class LogBase;

struct ShannonFanoEntry {
    uint16_t code;  // bit-reversed: the first bit read is bit 0
    uint8_t value;
    uint8_t bitLength;  // 1 to 16; 0 in a slot the description left alone
    ShannonFanoEntry() : code(0), value(0), bitLength(0) {}
};

struct ShannonFanoTree {
    ShannonFanoEntry entries[256];
    uint32_t count;
    ShannonFanoTree() : count(0) {}
};

class Implode {
public:
    static constexpr unsigned kWindowSize = 32768;

    Implode();
    virtual ~Implode();
    Implode(const Implode&) = delete;
    Implode& operator=(const Implode&) = delete;

    // Borrowed: the bytes must stay valid until decoding ends.
    void SetCompressedData(const unsigned char* data, uint32_t len);
    // Appends everything decoded to out (pass it empty: matches reach back
    // into it). Stops at CodecSink::defaultMemoryLimit.
    bool UnImplode2(bool eightKDictionary, bool literalTree, LogBase& log, DataBuffer& out);

private:
    bool LoadTrees(LogBase& log);
    bool LoadTree(ShannonFanoTree& tree, unsigned count, LogBase& log);
    bool ReadLengths(ShannonFanoTree& tree);
    static void SortLengths(ShannonFanoTree& tree);
    static void GenerateTrees(ShannonFanoTree& tree);
    static void ReverseBits(ShannonFanoTree& tree);
    // The symbol, or -1 when no entry matches.
    int ReadTree2(const ShannonFanoTree& tree);
    unsigned FillBitBuffer(unsigned n);
    bool OUTB(unsigned char b, DataBuffer& out);
    bool FlushOutput(DataBuffer& out);
    bool copyMatch(unsigned distance, unsigned length, DataBuffer& out);
    bool outputFailed(LogBase& log);

    unsigned char* m_window;
    unsigned char* m_copyBuffer;
    uint32_t m_windowPos;
    const unsigned char* m_data;
    uint32_t m_dataLen;
    uint32_t m_readPos;
    ShannonFanoTree m_literalTree;
    ShannonFanoTree m_lengthTree;
    ShannonFanoTree m_distanceTree;
    bool m_literalTreeFlag;
    bool m_eightKDictionary;
    unsigned m_minMatchLength;
    unsigned m_directDistanceBits;
    uint32_t m_bitBuffer;
    unsigned m_bitCount;
    bool m_endOfInput;
    bool m_overLimit;
};
