// Whole pages straight from the system, outside the C library's heap: they
// come zeroed, cost nothing until touched, and go back to the system when
// unmapped.
#pragma once

#include <cstddef>

namespace lvpages {

// n bytes of zeroed pages, or null. With populate they are faulted in by
// one call where the system has it, instead of one fault per page as they
// are first written.
void* map(size_t n, bool populate);
// The size of the large pages mapHuge works in.
constexpr size_t kHugePage = size_t(2) << 20;
// n bytes (a multiple of kHugePage) of zeroed, populated pages aligned to
// kHugePage, backed by large pages where the system grants them: one fault
// and one translation entry for each instead of 512. Goes back by unmap.
void* mapHuge(size_t n);
void unmap(void* p, size_t n);
// Keeps n bytes of mapped pages at p but gives up their contents: the
// system takes the pages back only when it runs short of memory, and a
// page written again before that costs no fault. Pages it took come back
// zeroed.
void discard(void* p, size_t n);

}  // namespace lvpages
