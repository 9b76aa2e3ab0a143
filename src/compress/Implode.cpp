/*
 * Decodes a complete in-memory imploded stream into a DataBuffer. UnImplode2 loads the
 * Shannon-Fano trees from the head of the data, then loops over flag bits that announce either a
 * literal or a match. Input passes through a small bit buffer, and output collects in m_window
 * until FlushOutput appends it. Matches are resolved against the output buffer itself, so pending
 * bytes are flushed before each one. Bit buffer, end flag and window position are initialised only
 * in the constructor, so one object serves one stream.
 */
#include "compress/Implode.h"

#include <new>

#include "compress/CodecSink.h"
#include "core/DataBuffer.h"
#include "core/LogBase.h"

// Both allocations may yield null instead of throwing; UnImplode2 tests them before anything is
// decoded.
Implode::Implode()
    : m_window(new (std::nothrow) unsigned char[kWindowSize]),
      m_copyBuffer(new (std::nothrow) unsigned char[kWindowSize]), m_windowPos(0), m_data(nullptr), m_dataLen(0),
      m_readPos(0), m_literalTreeFlag(false), m_eightKDictionary(false), m_minMatchLength(2), m_directDistanceBits(6),
      m_bitBuffer(0), m_bitCount(0), m_endOfInput(false), m_overLimit(false) {}

Implode::~Implode() {
    delete[] m_window;
    delete[] m_copyBuffer;
}

void Implode::SetCompressedData(const unsigned char* data, uint32_t len) {
    m_data = data;
    m_dataLen = data ? len : 0;
    m_readPos = 0;
}

// Bits least significant first; past the end of the input the missing bits
// are zero and the end-of-input flag is set.
unsigned Implode::FillBitBuffer(unsigned n) {
    // Callers ask for 1 to 8 bits. Up to two bytes are loaded at once: with 3 bits held and 8
    // wanted, the count rises to 19 and 11 remain. The 32-bit buffer can't overflow, as at most 7
    // bits are left when loading starts.
    if (m_endOfInput) return 0;
    if (m_bitCount < n) {
        for (int i = 0; i < 2 && m_readPos < m_dataLen; ++i) {
            m_bitBuffer |= uint32_t(m_data[m_readPos++]) << m_bitCount;
            m_bitCount += 8;
        }
        if (m_bitCount < n) {
            const unsigned rest = m_bitBuffer;
            m_bitBuffer = 0;
            m_bitCount = 0;
            m_endOfInput = true;
            return rest;
        }
    }
    const unsigned v = m_bitBuffer & ((1u << n) - 1);
    m_bitBuffer >>= n;
    m_bitCount -= n;
    return v;
}

bool Implode::ReadLengths(ShannonFanoTree& tree) {
    // The first byte holds the number of description bytes less one. In each of those, the low
    // half is the code length less one and the high half the run less one: 0x35 gives length 6 to
    // the next 4 symbols.
    const unsigned bytes = FillBitBuffer(8) + 1;
    unsigned symbol = 0;
    for (unsigned i = 0; i < bytes; ++i) {
        const unsigned length = FillBitBuffer(4) + 1;
        const unsigned run = FillBitBuffer(4) + 1;
        // Keeps the writes inside the 256 entries of the tree.
        if (symbol + run > 256) return false;
        for (unsigned k = 0; k < run; ++k, ++symbol) {
            tree.entries[symbol].value = static_cast<uint8_t>(symbol);
            tree.entries[symbol].bitLength = static_cast<uint8_t>(length);
        }
    }
    return true;
}

// Shell sort by bit length, then value; the code assignment depends on this
// exact order.
void Implode::SortLengths(ShannonFanoTree& tree) {
    const unsigned n = tree.count;
    auto greater = [](const ShannonFanoEntry& a, const ShannonFanoEntry& b) {
        return a.bitLength > b.bitLength || (a.bitLength == b.bitLength && a.value > b.value);
    };
    // Each gap is repeated until no pair is swapped, and the last gap is 1, which guarantees full
    // order. For 64 entries the gaps are 32, 16, 8, 4, 2, 1.
    for (unsigned gap = n / 2; gap > 0; gap /= 2) {
        for (bool swapped = true; swapped;) {
            swapped = false;
            for (unsigned i = 0; i + gap < n; ++i) {
                if (greater(tree.entries[i], tree.entries[i + gap])) {
                    const ShannonFanoEntry t = tree.entries[i];
                    tree.entries[i] = tree.entries[i + gap];
                    tree.entries[i + gap] = t;
                    swapped = true;
                }
            }
        }
    }
}

// Codes are assigned from the longest to the shortest, left-aligned in 16 bits, each step adding
// the increment of the entry handled before. Sorted lengths 1, 2, 2 get 0x8000, 0x4000 and 0x0000
// in array order.
void Implode::GenerateTrees(ShannonFanoTree& tree) {
    uint32_t code = 0;
    uint32_t increment = 0;
    unsigned lastLength = 0;
    for (unsigned i = tree.count; i-- > 0;) {
        ShannonFanoEntry& e = tree.entries[i];
        code = (code + increment) & 0xFFFF;
        if (e.bitLength != lastLength) {
            lastLength = e.bitLength;
            increment = e.bitLength ? (1u << (16 - e.bitLength)) : 0;
        }
        e.code = static_cast<uint16_t>(code);
    }
}

// Turns the left-aligned codes round so that the first bit read is the lowest: 0x8000 becomes 1
// and 0x4000 becomes 2. ReadTree2 compares against this form.
void Implode::ReverseBits(ShannonFanoTree& tree) {
    for (unsigned i = 0; i < tree.count; ++i) {
        uint16_t c = tree.entries[i].code;
        uint16_t r = 0;
        for (int b = 0; b < 16; ++b) r = static_cast<uint16_t>(r << 1 | ((c >> b) & 1));
        tree.entries[i].code = r;
    }
}

bool Implode::LoadTree(ShannonFanoTree& tree, unsigned count, LogBase& log) {
    tree.count = count;
    if (!ReadLengths(tree)) {
        log.LogError("(Implode) ReadLengths failed.");
        return false;
    }
    SortLengths(tree);
    GenerateTrees(tree);
    ReverseBits(tree);
    return true;
}

// The trees are read in stream order, the literal tree only if there is one, so the calls can't be
// swapped. The shortest match is 3 bytes with a literal tree and 2 without.
bool Implode::LoadTrees(LogBase& log) {
    m_directDistanceBits = m_eightKDictionary ? 7 : 6;
    m_minMatchLength = m_literalTreeFlag ? 3 : 2;
    if (m_literalTreeFlag && !LoadTree(m_literalTree, 256, log)) {
        log.LogError("(Implode) Loading of LitTree failed.");
        return false;
    }
    if (!LoadTree(m_lengthTree, 64, log)) {
        log.LogError("(Implode) Loading of LengthTree failed.");
        return false;
    }
    if (!LoadTree(m_distanceTree, 64, log)) {
        log.LogError("(Implode) Loading of DistanceTree failed.");
        return false;
    }
    return true;
}

// Adds one bit per round and compares with the codes of exactly that length. As the entries are
// sorted by length, pos only moves forward, passing slots of length 0 at once. With the codes 1, 2
// and 0 of lengths 1, 2, 2, the bits 0 then 1 build the value 2 and match the second entry.
int Implode::ReadTree2(const ShannonFanoTree& tree) {
    unsigned code = 0;
    unsigned pos = 0;
    for (unsigned k = 1; k <= 16; ++k) {
        code |= FillBitBuffer(1) << (k - 1);
        while (pos < tree.count && tree.entries[pos].bitLength < k) ++pos;
        for (unsigned i = pos; i < tree.count && tree.entries[i].bitLength == k; ++i) {
            if (tree.entries[i].code == code) return tree.entries[i].value;
        }
        if (pos >= tree.count) return -1;
    }
    return -1;
}

bool Implode::FlushOutput(DataBuffer& out) {
    if (!m_windowPos) return true;
    const uint64_t limit = CodecSink::defaultMemoryLimit();
    // The check precedes the append, so out never grows past the limit here. The flag lets
    // outputFailed tell this case from a failed append.
    if (limit && uint64_t(out.getSize()) + m_windowPos > limit) {
        m_overLimit = true;
        return false;
    }
    const bool ok = out.append(m_window, m_windowPos);
    m_windowPos = 0;
    return ok;
}

bool Implode::OUTB(unsigned char b, DataBuffer& out) {
    m_window[m_windowPos++] = b;
    return m_windowPos < kWindowSize || FlushOutput(out);
}

bool Implode::copyMatch(unsigned distance, unsigned length, DataBuffer& out) {
    // The match is looked up in out, so bytes still waiting in the window have to get there first.
    if (!FlushOutput(out)) return false;
    const int64_t size = out.getSize();
    // Distance 0 means the byte just before. A start below zero reaches ahead of the output, where
    // the dictionary counts as zeros.
    int64_t start = size - (int64_t(distance) + 1);
    while (start < 0 && length) {
        if (!OUTB(0, out)) return false;
        ++start;
        --length;
    }
    if (size == 0 || !length) return true;
    // A match longer than its distance repeats the bytes it reaches.
    const unsigned char* src = out.getData2();
    int64_t from = start;
    for (unsigned i = 0; i < length; ++i) {
        m_copyBuffer[i] = src[from];
        // With 10 bytes of output, distance 1 and length 5, start is 8 and the bytes taken are 8,
        // 9, 8, 9, 8. Collecting them in m_copyBuffer first avoids reading out while OUTB may
        // append to it.
        if (++from == size) from = start;
    }
    for (unsigned i = 0; i < length; ++i) {
        if (!OUTB(m_copyBuffer[i], out)) return false;
    }
    return true;
}

bool Implode::UnImplode2(bool eightKDictionary, bool literalTree, LogBase& log, DataBuffer& out) {
    if (!m_window || !m_copyBuffer) return false;
    m_eightKDictionary = eightKDictionary;
    m_literalTreeFlag = literalTree;
    if (!m_data || !m_dataLen) return true;
    if (!LoadTrees(log)) return false;
    while (!m_endOfInput) {
        if (FillBitBuffer(1)) {
            int literal;
            if (m_literalTreeFlag) {
                literal = ReadTree2(m_literalTree);
                if (literal < 0) {
                    log.LogError("Failed to read shannon-fano tree (1)");
                    return false;
                }
            } else {
                literal = static_cast<int>(FillBitBuffer(8));
            }
            if (!OUTB(static_cast<unsigned char>(literal), out)) return outputFailed(log);
            continue;
        }
        // The low distance bits are stored plainly and the high part comes from the tree. With 6
        // direct bits, high 2 and low 5 give 133, which copyMatch takes as 134 bytes back.
        const unsigned low = FillBitBuffer(m_directDistanceBits);
        // The loop relies on no end marker: padding bits of zero look like the start of a match,
        // and running out of input here ends decoding normally.
        if (m_endOfInput) break;
        const int high = ReadTree2(m_distanceTree);
        if (high < 0) {
            log.LogError("Failed to read shannon-fano tree (2)");
            return false;
        }
        const unsigned distance = unsigned(high) << m_directDistanceBits | low;
        const int lengthSymbol = ReadTree2(m_lengthTree);
        if (lengthSymbol < 0) {
            log.LogError("Failed to read shannon-fano tree (3)");
            return false;
        }
        unsigned length = unsigned(lengthSymbol) + m_minMatchLength;
        // Symbol 63 is an escape that adds one more byte, so the longest match is 63 + 3 + 255 =
        // 321, well within m_copyBuffer.
        if (lengthSymbol == 63) length += FillBitBuffer(8);
        if (!copyMatch(distance, length, out)) return outputFailed(log);
    }
    // Whatever is left in the window reaches out only through this last flush.
    return FlushOutput(out) || outputFailed(log);
}

bool Implode::outputFailed(LogBase& log) {
    log.LogError(m_overLimit ? "Decompressed data exceeds the output limit." : "Failed to append imploded output.");
    return false;
}
