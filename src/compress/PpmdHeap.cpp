/*
 * Hands out blocks of 12-byte units from one mapped heap, addressed by offset, and takes them back
 * into free lists by size class. Text grows up from the bottom, units lie above m_unitsStart, and
 * the gap between m_loUnit and m_hiUnit is eaten by unit blocks from below and by contexts from
 * above. StartSubAllocator must succeed and initSubAllocator must then set the pointers before a
 * block is taken. A free block carries its stamp, link and size inside itself, and both merging
 * and text growth rely on them.
 */
#include "compress/PpmdHeap.h"

#include <cstdlib>
#include <vector>

#include "platform/PageMemory.h"

namespace {

// The heap comes straight from the system as zero pages that cost nothing
// until the model first touches them, so a small input pays for the few
// pages it reaches instead of clearing all of them (calloc clears a block
// it takes from the C library's heap, which it does once the first large
// block has been freed).
uint8_t* mapZeroPages(size_t n) { return static_cast<uint8_t*>(lvpages::map(n, false)); }

}  // namespace

// Class sizes run 1 to 4 by 1, 6 to 12 by 2, 15 to 24 by 3, then 28 to 128 by 4.
PpmdTables::PpmdTables() {
    unsigned k = 0;
    for (unsigned i = 0, step = 1; i < kClasses; ++i) {
        k += step;
        indx2Units[i] = static_cast<uint8_t>(k);
        if (i == 3 || i == 7 || i == 11) ++step;
    }
    // Entry n names the smallest class that holds n + 1 units: 5 units (n = 4) get class 4, which
    // has 6.
    for (unsigned n = 0, i = 0; n < 128; ++n) {
        while (indx2Units[i] < n + 1) ++i;
        units2Indx[n] = static_cast<uint8_t>(i);
    }
    for (unsigned i = 0; i < 5; ++i) qTable[i] = static_cast<uint8_t>(i);
    // From here value v covers v - 4 indices: 5 has index 5, 6 has 6 and 7, 7 has 8 to 10.
    for (unsigned i = 5, v = 5, run = 1; i < 260; ++i) {
        qTable[i] = static_cast<uint8_t>(v);
        if (--run == 0) run = ++v - 4;
    }
}

const PpmdTables& ppmdTables() {
    static const PpmdTables t;
    return t;
}

PpmdHeap::PpmdHeap()
    : m_block(nullptr), m_heap(nullptr), m_size(0), m_textStart(4), m_text(0), m_textKept(0), m_unitsStart(0),
      m_loUnit(0), m_hiUnit(0), m_glueCount(0) {
    ppmdTables();
    memset(m_freeHead, 0, sizeof m_freeHead);
    memset(m_freeCount, 0, sizeof m_freeCount);
}

PpmdHeap::~PpmdHeap() { StopSubAllocator(); }

bool PpmdHeap::StartSubAllocator(int megabytes) {
    if (megabytes < 1 || megabytes > 256) return false;
    const uint32_t size = static_cast<uint32_t>(megabytes) << 20;
    // The old contents stay in place, so initSubAllocator still has to run before the heap is used
    // again.
    if (size == m_size && m_block) return true;
    StopSubAllocator();
    // Offset 0 means "none", so the heap starts a few bytes into the block;
    // one spare unit at the end.
    m_block = mapZeroPages(blockSize(size));
    if (!m_block) return false;
    m_heap = m_block;
    m_size = size;
    return true;
}

void PpmdHeap::StopSubAllocator() {
    // Unmapping needs the mapped length, so m_size is cleared only afterwards.
    if (m_block) lvpages::unmap(m_block, blockSize(m_size));
    m_block = nullptr;
    m_heap = nullptr;
    m_size = 0;
}

void PpmdHeap::initOrder0(uint32_t c, uint32_t s) {
    setSuffix(c, 0);
    // The field holds the count less one, so 255 means 256 symbols; the sum of 257 leaves 1 for
    // the escape.
    setNumStats(c, 255);
    setFlags(c, 0);
    setSummFreq(c, 257);
    setStats(c, s);
    for (unsigned i = 0; i < 256; ++i) {
        const uint32_t st = s + 6 * i;
        setSym(st, i);
        setFreq(st, 1);
        setSuccessor(st, 0);
    }
}

void PpmdHeap::insertNode(uint32_t node, unsigned index) {
    put32(node, kEmptyStamp);
    put32(node + 4, m_freeHead[index]);
    put32(node + 8, ppmdTables().indx2Units[index]);
    m_freeHead[index] = node;
    ++m_freeCount[index];
}

uint32_t PpmdHeap::removeNode(unsigned index) {
    const uint32_t node = m_freeHead[index];
    m_freeHead[index] = get32(node + 4);
    --m_freeCount[index];
    return node;
}

// Keeps the front of the block and files the rest, as two blocks if no class fits it exactly.
// Cutting 12 units down to 1 leaves 11, which go back as 10 and 1.
void PpmdHeap::splitBlock(uint32_t ptr, unsigned oldIndex, unsigned newIndex) {
    const PpmdTables& t = ppmdTables();
    unsigned nu = t.indx2Units[oldIndex] - t.indx2Units[newIndex];
    uint32_t p = ptr + kUnit * t.indx2Units[newIndex];
    unsigned i = t.units2Indx[nu - 1];
    if (t.indx2Units[i] != nu) {
        const unsigned k = t.indx2Units[--i];
        insertNode(p, i);
        p += kUnit * k;
        nu -= k;
    }
    insertNode(p, t.units2Indx[nu - 1]);
}

void PpmdHeap::glueFreeBlocks() {
    const PpmdTables& t = ppmdTables();
    // Wipes a stale stamp at the start of the gap, so that a free block just below does not absorb
    // it.
    if (m_loUnit != m_hiUnit) m_heap[m_loUnit] = 0;
    // One chain of every free block, class 0 first, each list from its
    // head; a block takes in the free blocks right behind it as it joins,
    // so a block taken in later in the chain is never reached after the
    // one that took it in has been handed back.
    std::vector<uint32_t> chain;
    for (unsigned i = 0; i < kClasses; ++i) {
        while (m_freeHead[i]) {
            const uint32_t n = removeNode(i);
            uint32_t nu = get32(n + 8);
            // A removed block keeps its stamp, so a neighbour may already have absorbed it; size 0
            // says so.
            if (!nu) continue;
            for (;;) {
                const uint32_t next = n + kUnit * nu;
                if (next + kUnit > m_textStart + m_size || get32(next) != kEmptyStamp) break;
                nu += get32(next + 8);
                put32(next + 8, 0);
            }
            put32(n + 8, nu);
            chain.push_back(n);
        }
    }
    for (uint32_t n : chain) {
        uint32_t nu = get32(n + 8);
        if (!nu) continue;
        for (; nu > 128; nu -= 128, n += 128 * kUnit) insertNode(n, kClasses - 1);
        unsigned i = t.units2Indx[nu - 1];
        // The odd units at the end number 1 to 3, and class k - 1 holds exactly k units there: 27
        // become 24 and 3.
        if (t.indx2Units[i] != nu) {
            const unsigned k = nu - t.indx2Units[--i];
            insertNode(n + kUnit * (nu - k), k - 1);
        }
        insertNode(n, i);
    }
}

uint32_t PpmdHeap::takeLarger(unsigned index) {
    unsigned i = index;
    do {
        if (++i == kClasses) return 0;
    } while (!m_freeHead[i]);
    const uint32_t r = removeNode(i);
    splitBlock(r, i, index);
    return r;
}

uint32_t PpmdHeap::takeFromText(unsigned index) {
    const uint32_t numBytes = kUnit * ppmdTables().indx2Units[index];
    const uint32_t textEnd = m_text > m_textKept ? m_text : m_textKept;
    // The new block must stay strictly above the text and above positions that successors may
    // still name after a rewind.
    if (m_unitsStart - textEnd <= numBytes) return 0;
    m_unitsStart -= numBytes;
    return m_unitsStart;
}

uint32_t PpmdHeap::allocUnits(unsigned n) {
    const PpmdTables& t = ppmdTables();
    const unsigned i = t.units2Indx[n - 1];
    if (m_freeHead[i]) return removeNode(i);
    const uint32_t numBytes = kUnit * t.indx2Units[i];
    if (m_hiUnit - m_loUnit >= numBytes) {
        const uint32_t r = m_loUnit;
        m_loUnit += numBytes;
        return r;
    }
    return allocUnitsRare(i);
}

uint32_t PpmdHeap::allocContext() {
    if (m_hiUnit != m_loUnit) return m_hiUnit -= kUnit;
    if (m_freeHead[0]) return removeNode(0);
    return allocUnitsRare(0);
}

// Grows a block by one unit. Within the same class nothing moves (5 to 6 units); otherwise the
// contents are copied, and on failure the result is 0 with the old block untouched.
uint32_t PpmdHeap::expandUnits(uint32_t old, unsigned oldNu) {
    const PpmdTables& t = ppmdTables();
    const unsigned i0 = t.units2Indx[oldNu - 1];
    const unsigned i1 = t.units2Indx[oldNu];
    if (i0 == i1) return old;
    const uint32_t ptr = allocUnits(oldNu + 1);
    if (ptr) {
        memmove(at(ptr), at(old), kUnit * oldNu);
        insertNode(old, i0);
    }
    return ptr;
}

uint32_t PpmdHeap::shrinkUnits(uint32_t old, unsigned oldNu, unsigned newNu) {
    const PpmdTables& t = ppmdTables();
    const unsigned i0 = t.units2Indx[oldNu - 1];
    const unsigned i1 = t.units2Indx[newNu - 1];
    if (i0 == i1) return old;
    // Moving into a free block of the right size gives the larger block back whole; splitting is
    // the fallback.
    if (m_freeHead[i1]) {
        const uint32_t ptr = removeNode(i1);
        memmove(at(ptr), at(old), kUnit * newNu);
        insertNode(old, i0);
        return ptr;
    }
    splitBlock(old, i0, i1);
    return old;
}

void PpmdHeap::freeUnits(uint32_t ptr, unsigned nu) { insertNode(ptr, ppmdTables().units2Indx[nu - 1]); }

void PpmdHeap::initSubAllocator() {
    memset(m_freeHead, 0, sizeof m_freeHead);
    memset(m_freeCount, 0, sizeof m_freeCount);
    m_text = m_textStart;
    m_textKept = 0;
    m_hiUnit = m_textStart + m_size;
    // About seven eighths go to units. For 10 MB that is 9174984 bytes, which leaves 1310776 for
    // text.
    m_loUnit = m_unitsStart = m_hiUnit - (m_size / 96) * 84;
    m_glueCount = 0;
}

uint32_t PpmdHeap::getUsedMemory() const {
    // Subtracts the gap, the unused text room and, below, every listed free block at its class
    // size.
    uint32_t n = m_size - (m_hiUnit - m_loUnit) - (m_unitsStart - m_text);
    for (unsigned i = 0; i < kClasses; ++i) n -= kUnit * ppmdTables().indx2Units[i] * m_freeCount[i];
    return n;
}

void PpmdHeap::specialFreeUnit(uint32_t ptr) {
    // The lowest unit is not listed but joins the text area, which grows by moving m_unitsStart
    // up.
    if (ptr != m_unitsStart) {
        insertNode(ptr, 0);
        return;
    }
    put32(ptr, kEmptyStamp);
    m_unitsStart += kUnit;
}

uint32_t PpmdHeap::moveUnitsUp(uint32_t old, unsigned nu) {
    const unsigned i = ppmdTables().units2Indx[nu - 1];
    // Moves only blocks within 16 KB of the text border, and only to a free block higher up. An
    // empty list has head 0 and so also leaves the block where it is.
    if (old - m_unitsStart > 16384 || old > m_freeHead[i]) return old;
    const uint32_t ptr = removeNode(i);
    memmove(at(ptr), at(old), kUnit * nu);
    if (old != m_unitsStart)
        insertNode(old, i);
    else
        m_unitsStart += kUnit * ppmdTables().indx2Units[i];
    return ptr;
}

void PpmdHeap::expandTextArea() {
    const PpmdTables& t = ppmdTables();
    uint32_t count[kClasses] = {};
    // Stops the walk below from running into the gap on a stale stamp.
    if (m_loUnit != m_hiUnit) put32(m_loUnit, 0);
    while (m_unitsStart + kUnit <= m_textStart + m_size && get32(m_unitsStart) == kEmptyStamp) {
        const uint32_t nu = get32(m_unitsStart + 8);
        put32(m_unitsStart, 0);
        if (nu == 0 || nu > 128) break;
        // Counting per class lets the unlinking end as soon as the last absorbed block of a class
        // is found.
        ++count[t.units2Indx[nu - 1]];
        m_unitsStart += kUnit * nu;
    }
    // Unlink the blocks just taken into the text area (stamp 0).
    for (unsigned i = 0; i < kClasses; ++i) {
        uint32_t prev = 0;
        uint32_t node = m_freeHead[i];
        while (count[i] && node) {
            const uint32_t next = get32(node + 4);
            if (get32(node) == 0) {
                if (prev)
                    put32(prev + 4, next);
                else
                    m_freeHead[i] = next;
                --m_freeCount[i];
                --count[i];
            } else {
                prev = node;
            }
            node = next;
        }
    }
}
