// Test-only view of the heap: which blocks made on one thread hold a given
// text, while they live and when they are released.
#pragma once

#include <cstddef>
#include <string>

namespace lvtest {

// While a HeapWatch lives, every allocation its thread makes (operator new
// in its plain, array and nothrow forms, and the library's byte blocks) is
// remembered until some thread releases it. Only one watch at a time.
class HeapWatch {
public:
    // needles: byte strings looked for (the same text in several encodings).
    explicit HeapWatch(const std::string& needleA, const std::string& needleB);
    ~HeapWatch();
    HeapWatch(const HeapWatch&) = delete;
    HeapWatch& operator=(const HeapWatch&) = delete;

    // Remembered blocks alive now that hold a needle.
    size_t liveHolding() const;
    // Remembered blocks that held a needle when they were released.
    size_t releasedHolding() const;
    // Remembered blocks so far; false when the table was too small for them.
    size_t remembered() const;
    bool complete() const;
};

}  // namespace lvtest
