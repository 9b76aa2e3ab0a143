/*
 * Carves a JSON document's small blocks from 1024-byte units, gives each block above 512 bytes a
 * chunk of its own, and keeps a hash table of weak pointers by node. A small request tries the
 * free list of its size, then the current unit, then nextUnit, which steps to the chunk's next
 * unit or links a new chunk. dropAll empties the weak pointers before it gives up the chunks, and
 * full-size ones go to a process-wide pool that newUnitChunk draws from. The arena's lock is taken
 * before the pool's, not the other way round.
 */
#include "json/_lvJsonArena.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>

#include "core/RefCountedObject.h"
#include "frame/LvTeardown.h"

namespace {

// Spare full-size chunks, shared by all documents: at most 16 MB. Constant-
// initialised, so loading the library runs no initialiser for it.
constexpr unsigned kMaxSpare = 256;
void* g_spare[kMaxSpare];
unsigned g_spareCount = 0;
std::atomic_flag g_spareBusy = ATOMIC_FLAG_INIT;

// Not reentrant: code that holds it must not call another function of the pool, or it spins for
// ever.
class SpareLock {
public:
    SpareLock() {
        while (g_spareBusy.test_and_set(std::memory_order_acquire)) {}
    }
    ~SpareLock() { g_spareBusy.clear(std::memory_order_release); }
};

}  // namespace

void* _lvJsonArena::takeSpareChunk() {
    SpareLock lock;
    return g_spareCount ? g_spare[--g_spareCount] : nullptr;
}

// On false the pool is full and the chunk is still the caller's to free.
bool _lvJsonArena::keepSpareChunk(void* chunk) {
    // The process teardown frees what is kept from the first chunk on.
    static const bool registered =
        (LvTeardown::registerStep(LvTeardown::kJsonArena, &_lvJsonArena::cleanupMemory), true);
    (void)registered;
    SpareLock lock;
    if (g_spareCount == kMaxSpare) return false;
    g_spare[g_spareCount++] = chunk;
    return true;
}

void _lvJsonArena::cleanupMemory() {
    // free needs raw from the kept header, because the aligned chunk address may lie past the one
    // malloc returned.
    SpareLock lock;
    while (g_spareCount) std::free(static_cast<Chunk*>(g_spare[--g_spareCount])->raw);
}

unsigned _lvJsonArena::numSpareChunks() {
    SpareLock lock;
    return g_spareCount;
}

_lvJsonArena::_lvJsonArena()
    : m_next(nullptr), m_end(nullptr), m_limit(nullptr), m_owner(nullptr), m_chunks(nullptr), m_chunkSize(kFirstChunk),
      m_free(), m_weak(nullptr), m_weakCount(0), m_weakCapacity(0), m_exclusive(false) {}

_lvJsonArena::~_lvJsonArena() { dropAll(); }

void _lvJsonArena::linkChunk(Chunk* c) {
    c->prev = nullptr;
    c->next = m_chunks;
    if (m_chunks) m_chunks->prev = c;
    m_chunks = c;
}

_lvJsonArena::Chunk* _lvJsonArena::newUnitChunk(size_t bytes) {
    // Spares are all of kMaxChunk bytes, so smaller requests go straight to malloc. A spare keeps
    // its raw, bytes and units from its first use; only owner and links are set again below.
    Chunk* c = bytes == kMaxChunk ? static_cast<Chunk*>(takeSpareChunk()) : nullptr;
    if (!c) {
        // The C library aligns to max_align_t at least: the slack up to the
        // next unit is what alignment costs.
        void* raw = std::malloc(bytes + kUnit - alignof(std::max_align_t));
        if (!raw) return nullptr;
        // Where malloc aligns to 16, a raw address ending in 0x010 moves up 1008 bytes to 0x400,
        // which is exactly the slack of 1024 - 16 added above.
        c = reinterpret_cast<Chunk*>((reinterpret_cast<uintptr_t>(raw) + kUnit - 1) & ~uintptr_t(kUnit - 1));
        c->raw = raw;
        c->bytes = bytes;
        c->units = 1;
    }
    c->owner = m_owner;
    linkChunk(c);
    return c;
}

_lvJsonArena::Chunk* _lvJsonArena::newLargeChunk(size_t bytes) {
    Chunk* c = static_cast<Chunk*>(std::malloc(sizeof(Chunk) + bytes));
    if (!c) return nullptr;
    c->owner = m_owner;
    c->raw = c;
    c->bytes = bytes;
    // Zero keeps freeChunks from pooling this chunk even when bytes is 65536: it need not be
    // aligned to a unit, and its bytes leave out the header.
    c->units = 0;
    linkChunk(c);
    return c;
}

void _lvJsonArena::unlinkChunk(Chunk* c) {
    if (c->prev)
        c->prev->next = c->next;
    else
        m_chunks = c->next;
    if (c->next) c->next->prev = c->prev;
}

// n must be a multiple of 8 from 8 to 512: 8 goes to list 0, 24 to list 2, 512 to list 63. The
// block freed last is handed out first.
void _lvJsonArena::pushFree(void* p, size_t n) {
    void*& head = m_free[n / kGrain - 1];
    memcpy(static_cast<char*>(p) + linkOffset(n), &head, sizeof(void*));
    head = p;
}

bool _lvJsonArena::nextUnit() {
    if (m_end - m_next >= static_cast<ptrdiff_t>(kGrain)) pushFree(m_next, static_cast<size_t>(m_end - m_next));
    if (m_end != m_limit) {
        // Later units need their own owner word, because ownerOf masks a block's address down to
        // its unit, not to its chunk.
        memcpy(m_end, &m_owner, sizeof m_owner);
        m_next = m_end + roundUp(sizeof m_owner);
        m_end += kUnit;
        return true;
    }
    Chunk* c = newUnitChunk(m_chunkSize);
    if (!c) return false;
    // Sizes run 1 KB, 2 KB and so on up to 64 KB, so from the seventh chunk on a spare can be
    // used.
    if (m_chunkSize < kMaxChunk) m_chunkSize *= 2;
    m_next = reinterpret_cast<char*>(c + 1);
    m_end = reinterpret_cast<char*>(c) + kUnit;
    m_limit = reinterpret_cast<char*>(c) + c->bytes;
    return true;
}

void* _lvJsonArena::allocateLocked(size_t n) {
    // A request for 0 bytes is served as 1 and takes one grain of 8.
    n = roundUp(n ? n : 1);
    Guard guard(m_busy, m_exclusive);
    if (n > kMaxPooled) {
        Chunk* c = newLargeChunk(n);
        return c ? c + 1 : nullptr;
    }
    void*& head = m_free[n / kGrain - 1];
    if (head) {
        void* p = head;
        memcpy(&head, static_cast<char*>(p) + linkOffset(n), sizeof(void*));
        return p;
    }
    // A unit holds the largest small block after its header.
    if (static_cast<size_t>(m_end - m_next) < n && !nextUnit()) return nullptr;
    void* p = m_next;
    m_next += n;
    return p;
}

void _lvJsonArena::release(void* p, size_t n) {
    if (!p) return;
    n = roundUp(n ? n : 1);
    Guard guard(m_busy, m_exclusive);
    // The size alone picks the path. A pooled block released with n above 512 would have the bytes
    // before it read as a chunk header.
    if (n > kMaxPooled) {
        Chunk* c = static_cast<Chunk*>(p) - 1;
        unlinkChunk(c);
        std::free(c->raw);
        return;
    }
    pushFree(p, n);
}

// The capacity must be a nonzero power of two for the mask to work, so callers check for an empty
// table first. The shift by 3 drops address bits that are zero in 8-byte aligned nodes.
size_t _lvJsonArena::slotOf(const void* node) const {
    const uint64_t h = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(node) >> 3) * 0x9E3779B97F4A7C15ull;
    return static_cast<size_t>(h >> 32) & (m_weakCapacity - 1);
}

bool _lvJsonArena::growWeakTable() {
    const uint32_t capacity = m_weakCapacity ? m_weakCapacity * 2 : 16;
    if (capacity > 0x40000000u) return false;
    // The parentheses zero the slots, and a null node is what marks a slot as free.
    WeakSlot* grown = new (std::nothrow) WeakSlot[capacity]();
    if (!grown) return false;
    WeakSlot* old = m_weak;
    const uint32_t oldCapacity = m_weakCapacity;
    m_weak = grown;
    // Set before the loop because slotOf reads it: each node needs its slot in the larger table.
    m_weakCapacity = capacity;
    for (uint32_t i = 0; i < oldCapacity; ++i) {
        if (!old[i].node) continue;
        size_t j = slotOf(old[i].node);
        while (m_weak[j].node) j = (j + 1) & (capacity - 1);
        m_weak[j] = old[i];
    }
    delete[] old;
    return true;
}

_lvWeakPtr* _lvJsonArena::takeWeakPtr(void* node) {
    // Held over both lookup and insertion, so two threads asking for the same node get one weak
    // pointer.
    Guard guard(m_busy, m_exclusive);
    if (m_weakCapacity) {
        for (size_t i = slotOf(node); m_weak[i].node; i = (i + 1) & (m_weakCapacity - 1)) {
            if (m_weak[i].node == node) {
                m_weak[i].weakPtr->incRefCount();
                return m_weak[i].weakPtr;
            }
        }
    }
    // With 16 slots the eighth node still fits (16 > 16 is false), while the ninth gives 18 and
    // doubles the table. The free half is what ends every probe loop.
    if ((m_weakCount + 1) * 2 > m_weakCapacity && !growWeakTable()) return nullptr;
    // The table holds the node's reference; the caller gets one more.
    _lvWeakPtr* made = _lvWeakPtr::createNewObject(node);
    if (!made) return nullptr;
    size_t i = slotOf(node);
    while (m_weak[i].node) i = (i + 1) & (m_weakCapacity - 1);
    m_weak[i].node = node;
    m_weak[i].weakPtr = made;
    ++m_weakCount;
    made->incRefCount();
    return made;
}

void _lvJsonArena::releaseWeakPtr(void* node) {
    _lvWeakPtr* weakPtr = nullptr;
    {
        Guard guard(m_busy, m_exclusive);
        if (!m_weakCapacity) return;
        const size_t mask = m_weakCapacity - 1;
        size_t i = slotOf(node);
        while (m_weak[i].node && m_weak[i].node != node) i = (i + 1) & mask;
        if (!m_weak[i].node) return;
        weakPtr = m_weak[i].weakPtr;
        // Backward-shift deletion keeps every probe run unbroken.
        for (size_t j = (i + 1) & mask; m_weak[j].node; j = (j + 1) & mask) {
            const size_t home = slotOf(m_weak[j].node);
            // The entry at j moves into the hole at i only if its home is not between them. With
            // 16 slots, i = 14 and j = 1, home 13 gives 4 >= 3 and moves; home 0 gives 1 >= 3 and
            // stays, since a probe from 0 would miss it at 14.
            if (((j - home) & mask) >= ((j - i) & mask)) {
                m_weak[i] = m_weak[j];
                i = j;
            }
        }
        m_weak[i].node = nullptr;
        m_weak[i].weakPtr = nullptr;
        --m_weakCount;
    }
    // Outside the lock: emptying waits for an operation in progress on the
    // node.
    weakPtr->setPointer(nullptr);
    weakPtr->decRefCount();
}

void _lvJsonArena::freeChunks() {
    // Full-size chunks are kept for reuse.
    while (m_chunks) {
        // Read first: once the chunk is in the pool, another arena may take it and rewrite its
        // links.
        Chunk* next = m_chunks->next;
        if (!m_chunks->units || m_chunks->bytes != kMaxChunk || !keepSpareChunk(m_chunks)) std::free(m_chunks->raw);
        m_chunks = next;
    }
    // With no room left and m_end equal to m_limit, the next small allocation makes a new chunk,
    // so the arena can be used again.
    m_next = m_end = m_limit = nullptr;
    m_chunkSize = kFirstChunk;
    memset(m_free, 0, sizeof m_free);
}

void _lvJsonArena::dropAll() {
    WeakSlot* weak;
    uint32_t capacity;
    {
        Guard guard(m_busy, m_exclusive);
        // The table is detached under the lock, so a second dropAll finds none and frees nothing
        // twice.
        weak = m_weak;
        capacity = m_weakCapacity;
        m_weak = nullptr;
        m_weakCount = m_weakCapacity = 0;
    }
    // Outside the lock: emptying waits for operations in progress on a node.
    for (uint32_t i = 0; i < capacity; ++i) {
        _lvWeakPtr* w = weak[i].weakPtr;
        if (!w) continue;
        if (w->lockPointer()) {
            w->setPointer(nullptr);
            w->unlockPointer();
        }
        w->decRefCount();
    }
    delete[] weak;
    Guard guard(m_busy, m_exclusive);
    freeChunks();
}

namespace lvjson {

// Without an arena the block came from operator new in allocate, so it goes back to operator
// delete and n is not used.
void release(_lvJsonArena* arena, void* p, size_t n) {
    if (arena)
        arena->release(p, n);
    else
        ::operator delete(p);
}

}  // namespace lvjson
