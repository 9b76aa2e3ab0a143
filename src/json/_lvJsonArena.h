// The memory of one JSON document: nodes, member and element lists and
// longer texts come from chunks owned by the document, small blocks are
// reused through free lists by size, and the whole tree goes at once when
// the document drops it. Small blocks are carved from aligned units that
// each start with the arena's owner, so a node finds its document from its
// own address and carries no pointer to it. The weak pointers handed out on
// its nodes are kept here, by node, so that a node carries only a flag and
// dropping the tree empties every one of them without visiting the nodes.
//
// A spin lock guards the arena: handles on different nodes of one document
// may insert and remove at the same time.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>

class _lvWeakPtr;

class _lvJsonArena {
public:
    _lvJsonArena();
    ~_lvJsonArena();
    _lvJsonArena(const _lvJsonArena&) = delete;
    _lvJsonArena& operator=(const _lvJsonArena&) = delete;

    // 8-byte aligned; null when memory runs out.
    void* allocate(size_t n) {
        // The parse's own path: no lock, a free block or the unit's end.
        if (m_exclusive && n - 1 < kMaxPooled) {
            n = roundUp(n);
            void*& head = m_free[n / kGrain - 1];
            if (head) {
                void* p = head;
                memcpy(&head, static_cast<char*>(p) + linkOffset(n), sizeof(void*));
                return p;
            }
            if (static_cast<size_t>(m_end - m_next) >= n) {
                void* p = m_next;
                m_next += n;
                return p;
            }
        }
        return allocateLocked(n);
    }
    // n must be the size given to allocate.
    void release(void* p, size_t n);

    // What every small block of this arena reports through ownerOf.
    void setOwner(void* owner) { m_owner = owner; }
    // The owner of the arena a block of at most 512 bytes came from.
    static void* ownerOf(const void* block) {
        void* owner;
        memcpy(&owner, reinterpret_cast<const void*>(reinterpret_cast<uintptr_t>(block) & ~uintptr_t(kUnit - 1)),
               sizeof owner);
        return owner;
    }

    // A new reference on node's weak pointer, made on first request; null
    // when memory runs out.
    _lvWeakPtr* takeWeakPtr(void* node);
    // Empties node's weak pointer and forgets it (the node is going); nothing
    // when it has none.
    void releaseWeakPtr(void* node);
    // Empties every weak pointer, releases the arena's references on them,
    // and frees all memory: the nodes are dropped without being destroyed.
    void dropAll();
    // Frees the chunks kept for reuse (the library's process shutdown).
    static void cleanupMemory();
    // The chunks kept for reuse now.
    static unsigned numSpareChunks();

    // While set, one thread alone uses the arena (a whole-document parse,
    // whose handle is the document's only one) and nothing is locked.
    void setExclusive(bool exclusive) { m_exclusive = exclusive; }

private:
    static constexpr size_t kGrain = 8;
    static constexpr size_t kMaxPooled = 512;
    static constexpr size_t kClasses = kMaxPooled / kGrain;
    // Small blocks never cross a unit boundary; each unit begins with the
    // owner, in its first grain.
    static constexpr size_t kUnit = 1024;
    static constexpr size_t kFirstChunk = kUnit;
    // Below the C library's usual mmap threshold, so that freed chunks are
    // reused instead of mapped and faulted in again.
    static constexpr size_t kMaxChunk = 64 * 1024;

    // Every chunk, of units or holding one large block, starts with this.
    // A chunk of units is aligned to a unit and spans bytes, header
    // included; a large block follows its header.
    struct Chunk {
        void* owner;  // first: it is the owner word of the chunk's first unit
        Chunk* prev;
        Chunk* next;
        void* raw;  // what the C library handed out
        uint64_t bytes;
        uint64_t units;  // nonzero for a chunk of units
    };

    class Guard {
    public:
        Guard(std::atomic_flag& f, bool exclusive) : m_f(exclusive ? nullptr : &f) {
            if (m_f)
                while (m_f->test_and_set(std::memory_order_acquire)) {}
        }
        ~Guard() {
            if (m_f) m_f->clear(std::memory_order_release);
        }

    private:
        std::atomic_flag* m_f;
    };

    static size_t roundUp(size_t n) { return (n + kGrain - 1) & ~(kGrain - 1); }
    // A free block keeps its link past the first grain, where a node keeps
    // its kind: a node destroyed twice still reads as gone.
    static constexpr size_t linkOffset(size_t n) { return n > kGrain ? kGrain : 0; }
    void* allocateLocked(size_t n);
    // Moves the carving point to a fresh unit, of this chunk or a new one;
    // the old unit's tail goes to its free list.
    bool nextUnit();
    Chunk* newUnitChunk(size_t bytes);
    Chunk* newLargeChunk(size_t bytes);
    void linkChunk(Chunk* c);
    void pushFree(void* p, size_t n);
    // Full-size chunks of dropped trees are kept, up to a bound, for the
    // next trees: repeated parses then reuse memory already mapped.
    static void* takeSpareChunk();
    static bool keepSpareChunk(void* chunk);
    void unlinkChunk(Chunk* c);
    void freeChunks();

    // The weak pointer table: open addressing with linear probing over a
    // power-of-two number of slots, at most half full.
    struct WeakSlot {
        void* node;
        _lvWeakPtr* weakPtr;
    };
    size_t slotOf(const void* node) const;
    bool growWeakTable();

    char* m_next;
    char* m_end;    // of the current unit
    char* m_limit;  // of the current chunk of units
    void* m_owner;
    Chunk* m_chunks;
    size_t m_chunkSize;
    void* m_free[kClasses];
    WeakSlot* m_weak;
    uint32_t m_weakCount;
    uint32_t m_weakCapacity;
    bool m_exclusive;
    std::atomic_flag m_busy = ATOMIC_FLAG_INIT;
};

namespace lvjson {

// From the arena, or from the heap when there is none.
inline void* allocate(_lvJsonArena* arena, size_t n) {
    return arena ? arena->allocate(n) : ::operator new(n, std::nothrow);
}
void release(_lvJsonArena* arena, void* p, size_t n);

}  // namespace lvjson
