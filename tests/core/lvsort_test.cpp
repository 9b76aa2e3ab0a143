#include "core/lvSort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "core/LumvekObject.h"
#include "core/StringBuffer.h"

namespace {

// Sorts records of any size by a key at their start; counts comparisons and
// checks that kind is passed through.
struct KeySorter : LumvekQSorter {
    int compares = 0;
    int qsortCompare(int kind, const void* a, const void* b) override {
        EXPECT_EQ(kind, 42);
        ++compares;
        int x, y;
        memcpy(&x, a, sizeof x);
        memcpy(&y, b, sizeof y);
        return x < y ? -1 : (x > y ? 1 : 0);
    }
};

// Sorts random keys (many duplicates or none) in records of the given size,
// a key in the first 4 bytes and a payload derived from it in the rest, and
// checks against std::sort of the keys: the keys must come out ordered and
// every record must survive intact.
void checkAgainstStdSort(size_t size, unsigned seed, int count, int distinct, bool misalign) {
    std::mt19937 rng(seed);
    std::vector<char> storage(count * size + 1);
    // A byte offset forces the byte-wise exchange path.
    char* base = storage.data() + (misalign ? 1 : 0);
    std::vector<int> keys(count);
    for (int i = 0; i < count; ++i) {
        keys[i] = static_cast<int>(rng() % distinct);
        memcpy(base + i * size, &keys[i], sizeof(int));
        memset(base + i * size + sizeof(int), static_cast<char>(keys[i] * 7 + 1), size - sizeof(int));
    }
    std::sort(keys.begin(), keys.end());
    KeySorter sorter;
    lv_qsort(base, count, static_cast<int>(size), 42, sorter);
    for (int i = 0; i < count; ++i) {
        int key;
        memcpy(&key, base + i * size, sizeof key);
        ASSERT_EQ(key, keys[i]) << "size " << size << " at " << i;
        for (size_t k = sizeof(int); k < size; ++k) ASSERT_EQ(base[i * size + k], static_cast<char>(key * 7 + 1));
    }
}

TEST(LvSort, MatchesStdSortAcrossSizesAndPaths) {
    const int counts[] = {0, 1, 2, 6, 7, 8, 40, 41, 100, 1000, 5000};
    for (int count : counts) {
        for (int distinct : {1, 3, 1000000}) {
            unsigned seed = static_cast<unsigned>(count * 31 + distinct);
            checkAgainstStdSort(4, seed, count, distinct, false);
            checkAgainstStdSort(4, seed, count, distinct, true);
            checkAgainstStdSort(12, seed, count, distinct, false);
            checkAgainstStdSort(11, seed, count, distinct, false);
        }
    }
}

TEST(LvSort, AdversarialShapesStaySorted) {
    const int n = 20000;
    std::vector<std::vector<int>> shapes(5, std::vector<int>(n));
    for (int i = 0; i < n; ++i) {
        shapes[0][i] = i;                        // ascending
        shapes[1][i] = n - i;                    // descending
        shapes[2][i] = (i % 2) ? i : n - i;      // organ-pipe-ish
        shapes[3][i] = i % 17;                   // few values, repeating
        shapes[4][i] = (i < n / 2) ? i : n - i;  // sawtooth
    }
    for (auto& v : shapes) {
        std::vector<int> expected = v;
        std::sort(expected.begin(), expected.end());
        KeySorter sorter;
        lv_qsort(v.data(), n, sizeof(int), 42, sorter);
        EXPECT_EQ(v, expected);
    }
}

TEST(LvSort, TinyAndOrderedInputsCompareLittle) {
    KeySorter sorter;
    int one = 5;
    lv_qsort(&one, 1, sizeof one, 42, sorter);
    lv_qsort(&one, 0, sizeof one, 42, sorter);
    EXPECT_EQ(sorter.compares, 0);

    // An ordered range makes no exchange in the partition pass and is
    // finished by insertion sort: a few n comparisons, not n log n.
    std::vector<int> v(1000);
    for (int i = 0; i < 1000; ++i) v[i] = i;
    lv_qsort(v.data(), 1000, sizeof(int), 42, sorter);
    EXPECT_LT(sorter.compares, 4 * 1000);
    EXPECT_TRUE(std::is_sorted(v.begin(), v.end()));
}

TEST(LvSort, StringBufferKinds) {
    StringBuffer b("b"), a("a"), c("c");
    StringBuffer* arr[] = {&b, &a, &c};
    LumvekQSorter sorter;
    lv_qsort(arr, 3, sizeof arr[0], LumvekQSorter::kSbAscending, sorter);
    EXPECT_STREQ(arr[0]->getString(), "a");
    EXPECT_STREQ(arr[1]->getString(), "b");
    EXPECT_STREQ(arr[2]->getString(), "c");
    lv_qsort(arr, 3, sizeof arr[0], LumvekQSorter::kSbDescending, sorter);
    EXPECT_STREQ(arr[0]->getString(), "c");
    EXPECT_STREQ(arr[2]->getString(), "a");

    StringBuffer* none = nullptr;
    EXPECT_EQ(sorter.qsortCompare(1, &arr[0], &none), 0);
    EXPECT_EQ(sorter.qsortCompare(2, nullptr, &arr[0]), 0);
    EXPECT_EQ(sorter.qsortCompare(3, &arr[0], &arr[2]), 0);
    EXPECT_GT(sorter.qsortCompare(1, &arr[0], &arr[2]), 0);
}

}  // namespace
