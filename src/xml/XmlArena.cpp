#include "xml/XmlArena.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

#include "platform/PageMemory.h"

namespace {

// Full-size blocks are mapped pages of their own rather than C library
// memory: kept ones then never hold the library's heap top in place, which
// would stop it from giving freed memory back. A fresh block is faulted in
// at once, as the parser writes every page of it.
void* mapPages(size_t n) { return lvpages::map(n, true); }

// The kept blocks, linked through their headers, shared by every thread.
struct SpareBlocks {
    std::mutex lock;
    void* first = nullptr;
    int count = 0;
    // The mapped bytes of the blocks that arenas hold.
    std::atomic<size_t> inUse{0};
};

SpareBlocks& spares() {
    static SpareBlocks kept;
    return kept;
}

}  // namespace

XmlArena::Block* XmlArena::takeSpareBlock() {
    SpareBlocks& kept = spares();
    std::lock_guard<std::mutex> guard(kept.lock);
    Block* b = static_cast<Block*>(kept.first);
    if (b) {
        kept.first = b->next;
        --kept.count;
    }
    return b;
}

void XmlArena::keepBlock(Block* b) {
    SpareBlocks& kept = spares();
    kept.inUse.fetch_sub(kMappedSize, std::memory_order_relaxed);
    {
        std::lock_guard<std::mutex> guard(kept.lock);
        if (kept.count < kSpareBlocks) {
            b->next = static_cast<Block*>(kept.first);
            kept.first = b;
            ++kept.count;
            return;
        }
    }
    lvpages::unmap(b, kMappedSize);
}

size_t XmlArena::mappedBytesInUse() { return spares().inUse.load(std::memory_order_relaxed); }

XmlArena* XmlArena::create() { return new (std::nothrow) XmlArena(); }

XmlArena::~XmlArena() {
    while (Block* b = m_blocks) {
        m_blocks = b->next;
        if (b->size == kMaxBlock)
            keepBlock(b);
        else
            free(b);
    }
}

void XmlArena::release() {
    if (m_refs.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
}

char* XmlArena::newBlock(size_t size, bool current) {
    if (size > SIZE_MAX - kHeader) return nullptr;
    Block* b;
    if (size == kMaxBlock) {
        b = takeSpareBlock();
        if (!b) b = static_cast<Block*>(mapPages(kMappedSize));
        if (b) spares().inUse.fetch_add(kMappedSize, std::memory_order_relaxed);
    } else {
        b = static_cast<Block*>(malloc(kHeader + size));
    }
    if (!b) return nullptr;
    b->size = size;
    char* data = reinterpret_cast<char*>(b) + kHeader;
    if (!current) {
        // Behind the current block, whose free space stays in use.
        Block* after = m_blocks;
        b->next = after ? after->next : nullptr;
        (after ? after->next : m_blocks) = b;
        return data;
    }
    b->next = m_blocks;
    m_blocks = b;
    m_next = data;
    m_end = data + size;
    if (m_nextBlockSize < kMaxBlock) m_nextBlockSize *= 2;
    return data;
}

void* XmlArena::allocateInNewBlock(size_t n) {
    if (n > SIZE_MAX - kAlign) return nullptr;
    if (!n) n = 1;
    // A piece too large for a block of the current size gets one of its
    // own; the others open the next, larger block.
    if (n > m_nextBlockSize / 4) return newBlock(n, false);
    if (!newBlock(m_nextBlockSize, true)) return nullptr;
    char* p = m_next;
    m_next += n;
    return p;
}

char* XmlArena::copyText(const char* bytes, size_t n) {
    if (n == SIZE_MAX) return nullptr;
    char* text = static_cast<char*>(allocate(n + 1, 1));
    if (!text) return nullptr;
    if (n) memcpy(text, bytes, n);
    text[n] = '\0';
    return text;
}

bool XmlArena::extendText(char* text, size_t textLen, const char* bytes, size_t n) {
    if (!text || !m_next) return false;
    // Only the newest allocation can grow, and only inside its block.
    if (text + textLen + 1 != m_next) return false;
    if (n > static_cast<size_t>(m_end - m_next)) return false;
    memcpy(text + textLen, bytes, n);
    text[textLen + n] = '\0';
    m_next += n;
    return true;
}
