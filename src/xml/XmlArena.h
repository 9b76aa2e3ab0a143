// The memory of a parsed document: nodes, texts and attribute blocks are
// carved from a few large blocks instead of one heap allocation each, and
// all of it goes at once when the last document record holding the arena
// lets go. Records share an arena by reference count when nodes move from
// one tree to another, so a moved node never outlives its memory.
//
// Nothing is freed piece by piece: what a node stops using stays until the
// arena goes, so only text that the parser writes once lives here; edits
// go to the heap.
//
// A few freed blocks of each larger size are kept for the next arena of
// the process: a program that loads document after document then reuses
// memory that is already mapped instead of faulting fresh pages in. Past
// those, full-size blocks are kept with their contents given up, so that
// the system can take their pages back whenever it runs short.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

class XmlArena {
public:
    // A new arena with one reference; null when memory runs out.
    static XmlArena* create();
    void retain() { m_refs.fetch_add(1, std::memory_order_relaxed); }
    // Drops a reference; the last one frees every block.
    void release();

    // The bytes of full-size blocks that arenas hold now: mapped pages of
    // their own, which the C library's heap figures do not count.
    static size_t mappedBytesInUse();

    XmlArena(const XmlArena&) = delete;
    XmlArena& operator=(const XmlArena&) = delete;

    // n bytes aligned to align (a power of two, at most that of any object
    // the tree keeps: the default); null on failure. Each piece asks only
    // for its own alignment, so small pieces waste no padding.
    void* allocate(size_t n, size_t align = kAlign) {
        // The common case, inline: the piece fits the current block.
        const uintptr_t at = (reinterpret_cast<uintptr_t>(m_next) + align - 1) & ~static_cast<uintptr_t>(align - 1);
        const uintptr_t end = reinterpret_cast<uintptr_t>(m_end);
        // n - 1 wraps for 0, which the slow path turns into 1 byte.
        if (at <= end && n - 1 < end - at) {
            m_next = reinterpret_cast<char*>(at + n);
            return reinterpret_cast<char*>(at);
        }
        return allocateInNewBlock(n);
    }
    // n bytes of text and a NUL, unaligned; null on failure.
    char* copyText(const char* bytes, size_t n);
    // Appends n bytes to text, the arena's most recent allocation of
    // textLen bytes and its NUL, when the current block has room; false
    // (and nothing changed) otherwise.
    bool extendText(char* text, size_t textLen, const char* bytes, size_t n);

private:
    struct Block {
        Block* next;
        // The usable bytes after the header.
        size_t size;
        // The kept class of a block of mapped pages, or kNotMapped.
        int spareClass;
    };
    static constexpr int kNotMapped = -1;
    static constexpr size_t kAlign = alignof(std::max_align_t) < 8 ? 8 : alignof(std::max_align_t);
    static constexpr size_t kHeader = (sizeof(Block) + kAlign - 1) & ~(kAlign - 1);
    // Block sizes, header included, double from kFirstBlock to kMaxBlock.
    static constexpr size_t kFirstBlock = 4096;
    static constexpr size_t kMaxBlock = 2u << 20;
    // Blocks from this size up are mapped pages, kept for reuse by size
    // class: from the C library they would be mapped and unmapped by it on
    // every document, each page faulted in afresh.
    static constexpr size_t kFirstMapped = 128u << 10;
    static constexpr int kSpareClasses = 5;  // 128 KiB to 2 MiB
    // Kept blocks of each class, at most: one document passes through each
    // smaller class once, while a large one holds many full-size blocks.
    static constexpr int kSparesPerClass[kSpareClasses] = {4, 4, 4, 4, 8};

    XmlArena() = default;
    // n bytes from a new block, aligned to kAlign (blocks start so).
    void* allocateInNewBlock(size_t n);
    ~XmlArena();
    // A fresh block of size bytes, header included; the current one unless
    // current is false, when it only serves one piece.
    char* newBlock(size_t size, bool current);
    // A block of the class, kept or freshly mapped, or null; keepBlock
    // unmaps b when enough of its class are kept.
    static Block* takeMappedBlock(int spareClass);
    static void keepBlock(Block* b);

    Block* m_blocks = nullptr;
    char* m_next = nullptr;
    char* m_end = nullptr;
    size_t m_nextBlockSize = kFirstBlock;
    std::atomic<int32_t> m_refs{1};
};
