// Engineered quicksort (Bentley and McIlroy, "Engineering a Sort Function",
// 1993): median-of-three or ninther pivot, three-way partition with the
// equal keys kept at the ends, insertion sort for small or ordered ranges.
#include "core/lvSort.h"

#include <cstdint>
#include <cstring>

#include "core/LumvekObject.h"

namespace {

class Sorter {
public:
    Sorter(size_t size, int kind, LumvekQSorter& cmp, bool wordWise)
        : m_size(size), m_kind(kind), m_cmp(cmp), m_wordWise(wordWise) {}

    void sort(char* a, size_t n);

private:
    int compare(const char* x, const char* y) { return m_cmp.qsortCompare(m_kind, x, y); }

    // Elements are moved through memcpy so that any element type may be
    // sorted without aliasing trouble; the compiler emits word moves.
    void swap(char* x, char* y) {
        if (m_wordWise) {
            for (size_t i = 0; i < m_size; i += 4) {
                uint32_t t;
                memcpy(&t, x + i, 4);
                memcpy(x + i, y + i, 4);
                memcpy(y + i, &t, 4);
            }
        } else {
            for (size_t i = 0; i < m_size; ++i) {
                char t = x[i];
                x[i] = y[i];
                y[i] = t;
            }
        }
    }

    // Exchanges the byte ranges [x, x+bytes) and [y, y+bytes) element by element.
    void swapRange(char* x, char* y, size_t bytes) {
        for (; bytes > 0; bytes -= m_size, x += m_size, y += m_size) swap(x, y);
    }

    void insertionSort(char* a, size_t n) {
        char* end = a + n * m_size;
        for (char* i = a + m_size; i < end; i += m_size)
            for (char* j = i; j > a && compare(j - m_size, j) > 0; j -= m_size) swap(j, j - m_size);
    }

    char* median3(char* x, char* y, char* z) {
        if (compare(x, y) < 0) return compare(y, z) < 0 ? y : (compare(x, z) < 0 ? z : x);
        return compare(y, z) > 0 ? y : (compare(x, z) < 0 ? x : z);
    }

    size_t m_size;
    int m_kind;
    LumvekQSorter& m_cmp;
    bool m_wordWise;
};

void Sorter::sort(char* a, size_t n) {
    const size_t es = m_size;
    for (;;) {
        if (n < 7) {
            insertionSort(a, n);
            return;
        }
        char* pm = a + (n / 2) * es;
        if (n > 7) {
            char* pl = a;
            char* pn = a + (n - 1) * es;
            if (n > 40) {
                size_t d = (n / 8) * es;
                pl = median3(pl, pl + d, pl + 2 * d);
                pm = median3(pm - d, pm, pm + d);
                pn = median3(pn - 2 * d, pn - d, pn);
            }
            pm = median3(pl, pm, pn);
        }
        swap(a, pm);

        // a[0] is the pivot. Equal keys gather at [a+es, pa) and (pd, end);
        // smaller keys at [pa, pb), greater at (pc, pd].
        char* pa = a + es;
        char* pb = pa;
        char* pc = a + (n - 1) * es;
        char* pd = pc;
        bool exchanged = false;
        for (;;) {
            int r;
            while (pb <= pc && (r = compare(pb, a)) <= 0) {
                if (r == 0) {
                    exchanged = true;
                    swap(pa, pb);
                    pa += es;
                }
                pb += es;
            }
            while (pb <= pc && (r = compare(pc, a)) >= 0) {
                if (r == 0) {
                    exchanged = true;
                    swap(pc, pd);
                    pd -= es;
                }
                pc -= es;
            }
            if (pb > pc) break;
            swap(pb, pc);
            exchanged = true;
            pb += es;
            pc -= es;
        }
        if (!exchanged) {
            // Nothing moved: the range is (nearly) ordered.
            insertionSort(a, n);
            return;
        }

        char* pn = a + n * es;
        size_t r = static_cast<size_t>(pa - a) < static_cast<size_t>(pb - pa) ? static_cast<size_t>(pa - a)
                                                                              : static_cast<size_t>(pb - pa);
        swapRange(a, pb - r, r);
        r = static_cast<size_t>(pd - pc) < static_cast<size_t>(pn - pd) - es ? static_cast<size_t>(pd - pc)
                                                                             : static_cast<size_t>(pn - pd) - es;
        swapRange(pb, pn - r, r);

        size_t leftCount = static_cast<size_t>(pb - pa) / es;
        size_t rightCount = static_cast<size_t>(pd - pc) / es;
        char* right = pn - rightCount * es;
        // Recurse into the smaller part and loop on the larger, so the stack
        // stays logarithmic whatever the input.
        if (leftCount <= rightCount) {
            if (leftCount > 1) sort(a, leftCount);
            if (rightCount <= 1) return;
            a = right;
            n = rightCount;
        } else {
            if (rightCount > 1) sort(right, rightCount);
            if (leftCount <= 1) return;
            n = leftCount;
        }
    }
}

}  // namespace

void lv_qsort(void* base, int count, int size, int kind, LumvekQSorter& sorter) {
    if (!base || count < 2 || size <= 0) return;
    bool wordWise = reinterpret_cast<uintptr_t>(base) % 4 == 0 && size % 4 == 0;
    Sorter(static_cast<size_t>(size), kind, sorter, wordWise)
        .sort(static_cast<char*>(base), static_cast<size_t>(count));
}
