// The library's quicksort.
#pragma once

class LumvekQSorter;

// Sorts count elements of size bytes at base in place (not stable), comparing
// with sorter.qsortCompare(kind, a, b); kind is passed through unchanged.
void lv_qsort(void* base, int count, int size, int kind, LumvekQSorter& sorter);
