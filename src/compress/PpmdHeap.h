// What the two PPMd models share: the sub-allocator that carves one heap into
// 12-byte units with 38 free lists, the packed context and state records
// inside it, the constant tables of unit classes and frequency quanta, and
// the carry-less range coder. Every reference inside the heap is a 32-bit
// offset, so the layout (and with it the coded bytes) does not depend on the
// machine's pointer width.
#pragma once

#include <cstdint>
#include <cstring>

struct PpmdTables {
    static constexpr unsigned kClasses = 38;
    uint8_t indx2Units[kClasses];
    uint8_t units2Indx[128];
    uint8_t qTable[260];
    PpmdTables();
};

// Built once, thread-safe on first use.
const PpmdTables& ppmdTables();

// Secondary escape estimation context.
struct PpmdSee {
    uint16_t summ;
    uint8_t shift;
    uint8_t count;
    unsigned mean() {
        const unsigned r = summ >> shift;
        summ = static_cast<uint16_t>(summ - r);
        return r + (r == 0 ? 1 : 0);
    }
};

// Carry-less range coder registers. Normalising is split into a test and a
// shift so that a decoder can stop between the two when its input has not
// arrived yet and resume without testing again.
struct PpmdCoder {
    static constexpr uint32_t kTop = 1u << 24;
    static constexpr uint32_t kBot = 1u << 15;
    uint32_t low = 0;
    uint32_t range = 0xFFFFFFFFu;
    uint32_t code = 0;

    void reset() {
        low = 0;
        range = 0xFFFFFFFFu;
        code = 0;
    }
    void encode(uint32_t start, uint32_t size, uint32_t total) {
        range /= total;
        low += start * range;
        range *= size;
    }
    // The decoder's side of encode once count() chose the interval.
    void decode(uint32_t start, uint32_t size) {
        low += start * range;
        range *= size;
    }
    // Divides the range by total and gives the count that selects an
    // interval; at least total on a stream no encoder made.
    uint32_t count(uint32_t total) {
        range /= total;
        return (code - low) / range;
    }
    // True when a byte must move; narrows the range first where needed.
    bool mustShift() {
        if ((low ^ (low + range)) >= kTop) {
            if (range >= kBot) return false;
            range = (0u - low) & (kBot - 1);
        }
        return true;
    }
    unsigned shiftOut() {
        const unsigned b = low >> 24;
        range <<= 8;
        low <<= 8;
        return b;
    }
    void shiftIn(unsigned b) {
        code = (code << 8) | b;
        range <<= 8;
        low <<= 8;
    }
};

class PpmdHeap {
public:
    static constexpr unsigned kUnit = 12;
    static constexpr unsigned kClasses = PpmdTables::kClasses;
    static constexpr uint32_t kEmptyStamp = 0xFFFFFFFFu;

    PpmdHeap();
    virtual ~PpmdHeap();
    PpmdHeap(const PpmdHeap&) = delete;
    PpmdHeap& operator=(const PpmdHeap&) = delete;

    // megabytes 1 to 256; the same size again keeps the heap.
    bool StartSubAllocator(int megabytes);
    void StopSubAllocator();
    bool started() const { return m_heap != nullptr; }

protected:
    // The model's own policy when the lists and the free space run dry.
    virtual uint32_t allocUnitsRare(unsigned index) = 0;

    // ---- Raw heap ----
    uint8_t* at(uint32_t off) const { return m_heap + off; }
    uint32_t get32(uint32_t off) const {
        uint32_t v;
        memcpy(&v, m_heap + off, 4);
        return v;
    }
    void put32(uint32_t off, uint32_t v) { memcpy(m_heap + off, &v, 4); }
    uint16_t get16(uint32_t off) const {
        uint16_t v;
        memcpy(&v, m_heap + off, 2);
        return v;
    }
    void put16(uint32_t off, uint16_t v) { memcpy(m_heap + off, &v, 2); }

    // ---- Sub-allocator ----
    void initSubAllocator();
    void insertNode(uint32_t node, unsigned index);
    uint32_t removeNode(unsigned index);
    void splitBlock(uint32_t ptr, unsigned oldIndex, unsigned newIndex);
    // Merges neighbouring free blocks and refiles them; leaves GlueCount.
    void glueFreeBlocks();
    // A block of a larger class split down to index; 0 when there is none.
    uint32_t takeLarger(unsigned index);
    // Units taken from the top of the text area; 0 when it is too small.
    uint32_t takeFromText(unsigned index);
    // Starts the text over at to while successors may still name positions
    // up to the current one, which the units then never reach down to.
    void rewindText(uint32_t to) {
        if (m_text > m_textKept) m_textKept = m_text;
        m_text = to;
    }
    uint32_t allocUnits(unsigned n);
    uint32_t allocContext();
    uint32_t expandUnits(uint32_t old, unsigned oldNu);
    uint32_t shrinkUnits(uint32_t old, unsigned oldNu, unsigned newNu);
    void freeUnits(uint32_t ptr, unsigned nu);
    void specialFreeUnit(uint32_t ptr);
    uint32_t moveUnitsUp(uint32_t old, unsigned nu);
    void expandTextArea();
    uint32_t getUsedMemory() const;

    // ---- Contexts (one unit) and states (6 bytes) ----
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
    void setSym(uint32_t s, unsigned v) { m_heap[s] = static_cast<uint8_t>(v); }
    unsigned freq(uint32_t s) const { return m_heap[s + 1]; }
    void setFreq(uint32_t s, unsigned f) { m_heap[s + 1] = static_cast<uint8_t>(f); }
    uint32_t successor(uint32_t s) const { return get32(s + 2); }
    void setSuccessor(uint32_t s, uint32_t v) { put32(s + 2, v); }
    // Through a copy on the stack, which the compiler keeps in registers: a
    // memmove of six bytes is a library call.
    void swapStates(uint32_t a, uint32_t b) {
        uint8_t ta[6], tb[6];
        memcpy(ta, at(a), 6);
        memcpy(tb, at(b), 6);
        memcpy(at(a), tb, 6);
        memcpy(at(b), ta, 6);
    }
    void copyState(uint32_t to, uint32_t from) {
        uint8_t t[6];
        memcpy(t, at(from), 6);
        memcpy(at(to), t, 6);
    }
    // Fills c as the order-0 context: every symbol once, Freq 1.
    void initOrder0(uint32_t c, uint32_t statesArray);

    // The mapped block of a heap of size bytes.
    size_t blockSize(uint32_t size) const { return size_t(size) + m_textStart + kUnit; }
    uint8_t* m_block;
    uint8_t* m_heap;
    uint32_t m_size;
    uint32_t m_textStart;
    uint32_t m_text;
    // The highest text position a successor may name after rewindText.
    uint32_t m_textKept;
    uint32_t m_unitsStart;
    uint32_t m_loUnit;
    uint32_t m_hiUnit;
    uint32_t m_glueCount;
    uint32_t m_freeHead[kClasses];
    uint32_t m_freeCount[kClasses];
};
