// The memory of one JSON document: nodes, member and element lists and
// longer texts come from chunks owned by the document, small blocks are
// reused through free lists by size, and the whole tree goes at once when
// the document drops it. The weak pointers handed out on its nodes are kept
// here, by node, so that a node carries only a flag and dropping the tree
// empties every one of them without visiting the nodes.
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
        // The parse's own path: no lock, a free block or the chunk's end.
        if (m_exclusive && n - 1 < kMaxPooled) {
            n = roundUp(n);
            void*& head = m_free[n / kGrain - 1];
            if (head) {
                void* p = head;
                memcpy(&head, p, sizeof(void*));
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
    static constexpr size_t kFirstChunk = 1024;
    // Below the C library's usual mmap threshold, so that freed chunks are
    // reused instead of mapped and faulted in again.
    static constexpr size_t kMaxChunk = 64 * 1024;

    // Every chunk, pooled or holding one large block, starts with this.
    struct Chunk {
        Chunk* prev;
        Chunk* next;
        uint64_t bytes;  // usable bytes after this header (8-byte aligned)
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
    void* allocateLocked(size_t n);
    Chunk* newChunk(size_t bytes);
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
    char* m_end;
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
