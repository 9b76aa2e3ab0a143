#include "json/_lvJsonArena.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "core/RefCountedObject.h"
#include "frame/LvTeardown.h"

namespace {

size_t roundUp(size_t n, size_t grain) { return (n + grain - 1) & ~(grain - 1); }

// Spare full-size chunks, shared by all documents: at most 16 MB. Constant-
// initialised, so loading the library runs no initialiser for it.
constexpr unsigned kMaxSpare = 256;
void* g_spare[kMaxSpare];
unsigned g_spareCount = 0;
std::atomic_flag g_spareBusy = ATOMIC_FLAG_INIT;

class SpareLock {
public:
    SpareLock() {
        while (g_spareBusy.test_and_set(std::memory_order_acquire)) {
        }
    }
    ~SpareLock() { g_spareBusy.clear(std::memory_order_release); }
};

}  // namespace

void* _lvJsonArena::takeSpareChunk() {
    SpareLock lock;
    return g_spareCount ? g_spare[--g_spareCount] : nullptr;
}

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
    SpareLock lock;
    while (g_spareCount) std::free(g_spare[--g_spareCount]);
}

unsigned _lvJsonArena::numSpareChunks() {
    SpareLock lock;
    return g_spareCount;
}

_lvJsonArena::_lvJsonArena()
    : m_next(nullptr),
      m_end(nullptr),
      m_chunks(nullptr),
      m_chunkSize(kFirstChunk),
      m_free(),
      m_weakPtrs(nullptr),
      m_weakCount(0),
      m_weakCapacity(0),
      m_pruneAt(64),
      m_exclusive(false) {}

_lvJsonArena::~_lvJsonArena() { dropAll(); }

_lvJsonArena::Chunk* _lvJsonArena::newChunk(size_t bytes) {
    Chunk* c = bytes == kMaxChunk ? static_cast<Chunk*>(takeSpareChunk()) : nullptr;
    if (!c) c = static_cast<Chunk*>(std::malloc(sizeof(Chunk) + bytes));
    if (!c) return nullptr;
    c->bytes = bytes;
    c->prev = nullptr;
    c->next = m_chunks;
    if (m_chunks) m_chunks->prev = c;
    m_chunks = c;
    return c;
}

void _lvJsonArena::unlinkChunk(Chunk* c) {
    if (c->prev)
        c->prev->next = c->next;
    else
        m_chunks = c->next;
    if (c->next) c->next->prev = c->prev;
}

void* _lvJsonArena::allocate(size_t n) {
    n = roundUp(n ? n : 1, kGrain);
    Guard guard(m_busy, m_exclusive);
    if (n > kMaxPooled) {
        Chunk* c = newChunk(n);
        return c ? c + 1 : nullptr;
    }
    void*& head = m_free[n / kGrain - 1];
    if (head) {
        void* p = head;
        memcpy(&head, p, sizeof(void*));
        return p;
    }
    if (static_cast<size_t>(m_end - m_next) < n) {
        Chunk* c = newChunk(m_chunkSize);
        if (!c) return nullptr;
        m_next = reinterpret_cast<char*>(c + 1);
        m_end = m_next + m_chunkSize;
        if (m_chunkSize < kMaxChunk) m_chunkSize *= 2;
    }
    void* p = m_next;
    m_next += n;
    return p;
}

void _lvJsonArena::release(void* p, size_t n) {
    if (!p) return;
    n = roundUp(n ? n : 1, kGrain);
    Guard guard(m_busy, m_exclusive);
    if (n > kMaxPooled) {
        Chunk* c = static_cast<Chunk*>(p) - 1;
        unlinkChunk(c);
        std::free(c);
        return;
    }
    void*& head = m_free[n / kGrain - 1];
    memcpy(p, &head, sizeof(void*));
    head = p;
}

void _lvJsonArena::pruneWeakPtrs() {
    // A living node holds a reference of its own, so a count of 1 means the
    // node is gone and no handle is left: only this registry holds it.
    uint32_t kept = 0;
    for (uint32_t i = 0; i < m_weakCount; ++i) {
        _lvWeakPtr* w = m_weakPtrs[i];
        if (w->getRefCount() == 1)
            w->decRefCount();
        else
            m_weakPtrs[kept++] = w;
    }
    m_weakCount = kept;
}

bool _lvJsonArena::registerWeakPtr(_lvWeakPtr* weakPtr) {
    Guard guard(m_busy, m_exclusive);
    if (m_weakCount == m_weakCapacity) {
        if (m_weakCount >= m_pruneAt) {
            pruneWeakPtrs();
            m_pruneAt = m_weakCount * 2 > 64 ? m_weakCount * 2 : 64;
        }
        if (m_weakCount == m_weakCapacity) {
            const uint32_t capacity = m_weakCapacity ? m_weakCapacity * 2 : 16;
            _lvWeakPtr** grown = new (std::nothrow) _lvWeakPtr*[capacity];
            if (!grown) return false;
            if (m_weakCount) memcpy(grown, m_weakPtrs, m_weakCount * sizeof(_lvWeakPtr*));
            delete[] m_weakPtrs;
            m_weakPtrs = grown;
            m_weakCapacity = capacity;
        }
    }
    weakPtr->incRefCount();
    m_weakPtrs[m_weakCount++] = weakPtr;
    return true;
}

void _lvJsonArena::freeChunks() {
    // Full-size chunks are kept for reuse.
    while (m_chunks) {
        Chunk* next = m_chunks->next;
        if (m_chunks->bytes != kMaxChunk || !keepSpareChunk(m_chunks)) std::free(m_chunks);
        m_chunks = next;
    }
    m_next = m_end = nullptr;
    m_chunkSize = kFirstChunk;
    memset(m_free, 0, sizeof m_free);
}

void _lvJsonArena::dropAll() {
    _lvWeakPtr** weakPtrs;
    uint32_t count;
    {
        Guard guard(m_busy, m_exclusive);
        weakPtrs = m_weakPtrs;
        count = m_weakCount;
        m_weakPtrs = nullptr;
        m_weakCount = m_weakCapacity = 0;
        m_pruneAt = 64;
    }
    // Outside the lock: emptying waits for operations in progress on a node.
    // The nodes are dropped without being destroyed, so the reference of
    // each living one goes here too.
    for (uint32_t i = 0; i < count; ++i) {
        _lvWeakPtr* w = weakPtrs[i];
        if (w->lockPointer()) {
            w->setPointer(nullptr);
            w->unlockPointer();
            w->decRefCount();
        }
        w->decRefCount();
    }
    delete[] weakPtrs;
    Guard guard(m_busy, m_exclusive);
    freeChunks();
}

namespace lvjson {

void* allocate(_lvJsonArena* arena, size_t n) {
    return arena ? arena->allocate(n) : ::operator new(n, std::nothrow);
}

void release(_lvJsonArena* arena, void* p, size_t n) {
    if (arena)
        arena->release(p, n);
    else
        ::operator delete(p);
}

}  // namespace lvjson
