#include "xml/XmlArena.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

#include "platform/PageMemory.h"

namespace {

// Full-size blocks kept past the others with their contents given up: the
// system takes their pages back when it needs them, and until then a large
// document reuses them without fresh pages (256 MiB at most).
constexpr int kDiscardedSpares = 128;

// The kept blocks, linked through their headers by class, shared by every
// thread.
struct SpareBlocks {
    std::mutex lock;
    void* first[5] = {};
    int count[5] = {};
    // Full-size blocks kept past those, their contents given up to the
    // system; their addresses stay here, as their pages may go.
    void* discarded[kDiscardedSpares];
    int discardedCount = 0;
    // The mapped bytes of the blocks that arenas hold.
    std::atomic<size_t> inUse{0};
};

SpareBlocks& spares() {
    static SpareBlocks kept;
    return kept;
}

}  // namespace

constexpr int XmlArena::kSparesPerClass[];

XmlArena::Block* XmlArena::takeMappedBlock(int spareClass) {
    static_assert(sizeof(SpareBlocks::count) / sizeof(int) == kSpareClasses, "one list per class");
    const size_t mapped = kFirstMapped << spareClass;
    SpareBlocks& kept = spares();
    Block* b;
    {
        std::lock_guard<std::mutex> guard(kept.lock);
        b = static_cast<Block*>(kept.first[spareClass]);
        if (b) {
            kept.first[spareClass] = b->next;
            --kept.count[spareClass];
        } else if (spareClass == kSpareClasses - 1 && kept.discardedCount) {
            b = static_cast<Block*>(kept.discarded[--kept.discardedCount]);
        }
    }
    // A fresh block is faulted in at once, as the parser writes every page
    // of it. Mapped pages of their own rather than C library memory: kept
    // ones then never hold the library's heap top in place, which would
    // stop it from giving freed memory back. Full-size blocks are one
    // large page each: a large document then takes a fault per 2 MiB
    // instead of per 4 KiB, and far fewer address-translation misses.
    if (!b) {
        static_assert((kFirstMapped << (kSpareClasses - 1)) == kMaxBlock && kMaxBlock == lvpages::kHugePage,
                      "the last class holds the full-size blocks, one large page each");
        b = static_cast<Block*>(spareClass == kSpareClasses - 1 ? lvpages::mapHuge(mapped)
                                                                : lvpages::map(mapped, true));
    }
    if (!b) return nullptr;
    kept.inUse.fetch_add(mapped, std::memory_order_relaxed);
    b->spareClass = spareClass;
    return b;
}

void XmlArena::keepBlock(Block* b) {
    const int spareClass = b->spareClass;
    const size_t mapped = kFirstMapped << spareClass;
    SpareBlocks& kept = spares();
    kept.inUse.fetch_sub(mapped, std::memory_order_relaxed);
    bool discarded = false;
    {
        std::lock_guard<std::mutex> guard(kept.lock);
        if (kept.count[spareClass] < kSparesPerClass[spareClass]) {
            b->next = static_cast<Block*>(kept.first[spareClass]);
            kept.first[spareClass] = b;
            ++kept.count[spareClass];
            return;
        }
        // Given up before it is listed: once listed, another arena may be
        // writing it.
        discarded = spareClass == kSpareClasses - 1 && kept.discardedCount < kDiscardedSpares;
        if (discarded) {
            lvpages::discard(b, mapped);
            kept.discarded[kept.discardedCount++] = b;
        }
    }
    if (!discarded) lvpages::unmap(b, mapped);
}

size_t XmlArena::mappedBytesInUse() { return spares().inUse.load(std::memory_order_relaxed); }

XmlArena* XmlArena::create() { return new (std::nothrow) XmlArena(); }

XmlArena::~XmlArena() {
    while (Block* b = m_blocks) {
        m_blocks = b->next;
        if (b->spareClass == kNotMapped)
            free(b);
        else
            keepBlock(b);
    }
}

void XmlArena::release() {
    if (m_refs.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
}

char* XmlArena::newBlock(size_t size, bool current) {
    Block* b;
    if (current && size >= kFirstMapped) {
        int spareClass = 0;
        while ((kFirstMapped << spareClass) < size) ++spareClass;
        b = takeMappedBlock(spareClass);
    } else {
        b = static_cast<Block*>(malloc(size));
        if (b) b->spareClass = kNotMapped;
    }
    if (!b) return nullptr;
    b->size = size - kHeader;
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
    m_end = data + b->size;
    if (m_nextBlockSize < kMaxBlock) m_nextBlockSize *= 2;
    return data;
}

void* XmlArena::allocateInNewBlock(size_t n) {
    if (n > SIZE_MAX - kHeader) return nullptr;
    if (!n) n = 1;
    // A piece too large for a block of the current size gets one of its
    // own; the others open the next, larger block.
    if (n > m_nextBlockSize / 4) return newBlock(kHeader + n, false);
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
