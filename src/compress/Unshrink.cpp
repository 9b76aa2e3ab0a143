#include "compress/Unshrink.h"

#include <memory>
#include <new>

#include "compress/CodecSink.h"
#include "core/DataBuffer.h"

namespace {

constexpr unsigned kCodes = 8192;
constexpr unsigned kRoot = 256;
constexpr uint16_t kFree = 8192;
constexpr uint16_t kHasChild = 0x4000;
constexpr uint16_t kParentMask = 0x1FFF;
constexpr unsigned kMaxWidth = 13;
constexpr unsigned kBlock = 65536;

class BitInput {
public:
    BitInput(const unsigned char* data, uint32_t len) : m_data(data), m_len(len), m_pos(0), m_acc(0), m_bits(0) {}

    // The lowest width bits; false when fewer remain (unless partial is
    // allowed, when the missing high bits are zero).
    bool get(unsigned width, unsigned& code, bool partial = false) {
        while (m_bits <= 24 && m_pos < m_len) {
            m_acc |= uint32_t(m_data[m_pos++]) << m_bits;
            m_bits += 8;
        }
        if (m_bits < width && !partial) return false;
        code = m_acc & ((1u << width) - 1);
        m_acc >>= width;
        m_bits = m_bits > width ? m_bits - width : 0;
        return true;
    }

private:
    const unsigned char* m_data;
    uint32_t m_len;
    uint32_t m_pos;
    uint32_t m_acc;
    unsigned m_bits;
};

struct Tables {
    uint16_t parent[kCodes];
    unsigned char value[kCodes];
    unsigned char stack[kCodes];
    unsigned char block[kBlock + 1];
};

}  // namespace

bool Unshrink::unshrink(const unsigned char* data, uint32_t length, DataBuffer& out) {
    std::unique_ptr<Tables> t(new (std::nothrow) Tables);
    if (!t) return false;
    if (!data || length == 0) return true;
    for (unsigned c = 0; c < kCodes; ++c) {
        t->parent[c] = c < 256 ? kRoot : kFree;
        t->value[c] = static_cast<unsigned char>(c);
    }
    const uint64_t limit = CodecSink::defaultMemoryLimit();
    uint64_t produced = 0;
    unsigned blockUsed = 0;
    auto emit = [&](const unsigned char* s, unsigned n) {
        produced += n;
        if (limit && produced > limit) return false;
        while (n) {
            const unsigned piece = n < kBlock - blockUsed ? n : kBlock - blockUsed;
            for (unsigned i = 0; i < piece; ++i) t->block[blockUsed + i] = s[i];
            blockUsed += piece;
            s += piece;
            n -= piece;
            if (blockUsed == kBlock) {
                if (!out.append(t->block, blockUsed)) return false;
                blockUsed = 0;
            }
        }
        return true;
    };
    // Writes the string of code so that it ends at slot end - 1; the index
    // of its first byte, or -1 when the chain is broken.
    auto decode = [&](unsigned code, unsigned end) -> int {
        unsigned sp = end;
        for (unsigned c = code;;) {
            if (sp == 0 || t->parent[c] == kFree) return -1;
            t->stack[--sp] = t->value[c];
            const unsigned p = t->parent[c] & kParentMask;
            if (p == kRoot) return static_cast<int>(sp);
            c = p;
        }
    };

    BitInput in(data, length);
    unsigned width = 9;
    unsigned searchPos = 256;
    unsigned prev = 0;
    in.get(width, prev, true);
    unsigned char first = static_cast<unsigned char>(prev);
    if (!emit(&first, 1)) return false;
    if (prev >= 256 && t->parent[prev] == kFree) return false;

    for (;;) {
        unsigned code = 0;
        if (!in.get(width, code)) break;
        if (code == kRoot) {
            unsigned sub = 0;
            if (!in.get(width, sub)) break;
            if (sub == 1) {
                if (++width > kMaxWidth) return false;
            } else if (sub == 2) {
                for (unsigned c = 257; c < kCodes; ++c) {
                    const unsigned p = t->parent[c] & kParentMask;
                    if (t->parent[c] != kFree && p > kRoot) t->parent[p] |= kHasChild;
                }
                for (unsigned c = 257; c < kCodes; ++c) {
                    if (t->parent[c] & kHasChild)
                        t->parent[c] &= static_cast<uint16_t>(~kHasChild);
                    else
                        t->parent[c] = kFree;
                }
                searchPos = 256;
            }
            continue;
        }
        unsigned next = searchPos + 1;
        while (next < kCodes && t->parent[next] != kFree) ++next;
        int start;
        if (t->parent[code] == kFree) {
            // Only the code about to be made may be used before it exists:
            // the previous string and its own first byte.
            if (code != next) return false;
            start = decode(prev, kCodes - 1);
            if (start < 0) return false;
            t->stack[kCodes - 1] = t->stack[start];
        } else {
            start = decode(code, kCodes);
            if (start < 0) return false;
        }
        if (!emit(t->stack + start, kCodes - static_cast<unsigned>(start))) return false;
        // Writers clear the table before it fills; a full one is corrupt.
        if (next >= kCodes) return false;
        t->value[next] = t->stack[start];
        t->parent[next] = static_cast<uint16_t>(prev);
        searchPos = next;
        prev = code;
    }
    return blockUsed == 0 || out.append(t->block, blockUsed);
}
