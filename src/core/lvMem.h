// Memory and byte-order helpers.
//
// Every allocator returns null instead of throwing when memory runs out, and
// null for a count of 0. Arrays come from new[] and are freed with delete[];
// lvMallocZeroedMemory, lvReallocMemory and lvFreeMemory are the malloc family.
#pragma once

#include <cstdint>

char* lvNewChar(unsigned n);
unsigned char* lvNewUnsignedChar(unsigned n);
void* lvNewZeroedMemory(unsigned n);  // n bytes set to 0, from new[]
uint16_t* lvNewUint16(unsigned n);
uint32_t* lvNewUint32(unsigned n);
int64_t* lvNewInt64(unsigned n);
extern "C" void c_lvDeleteChar(void* p);  // delete[] of a byte array

void* lvMallocZeroedMemory(unsigned n);      // malloc(n); contents not cleared
void* lvReallocMemory(void* p, unsigned n);  // null for n of 0 (p left alone)
void lvFreeMemory(void* p);

// ---- Byte blocks ----
//
// The arrays of DataBuffer and the heap blocks of StringBuffer (and what
// they hand to each other, to a memory byte source, or to a caller through
// removeData and extractString2) are blocks of the malloc family, so a
// growing buffer can be resized in place and a block can pass between them
// without a copy. Release them with lvFreeBlock, never with delete[].
//
// The three are weak symbols: a test program may define its own to refuse
// allocations or look at released bytes, as it may replace operator new.
unsigned char* lvNewBlock(unsigned n);  // null for 0 or no memory
// The block resized to n bytes, moved when needed; null, p untouched, when
// memory runs out or n is 0. A null p is a new block.
unsigned char* lvResizeBlock(void* p, unsigned n);
void lvFreeBlock(void* p);  // nothing for null

void* lvMemSet(void* p, int c, unsigned n);              // nothing for null p or n of 0
void lvMemCpy(void* dst, const void* src, unsigned n);   // nothing for null or 0
int LvMemCmp(const void* a, const void* b, unsigned n);  // memcmp; non-null
bool lv_validate_heap();                                 // a hook; always true

// ---- Byte order ----
//
// The flag chooses little-endian (true) or big-endian (false); the pointer
// need not be aligned. Callers branch on lvIsLittleEndian instead of testing
// the host order themselves.

constexpr bool lvIsLittleEndian() { return __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__; }
constexpr bool lvIsBigEndian() { return __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__; }

void lvWriteLittleEndian16(bool littleEndian, uint16_t v, void* out);
void lvWriteLittleEndian32(bool littleEndian, uint32_t v, void* out);
void lvWriteLittleEndian64(bool littleEndian, uint64_t v, void* out);
uint16_t lvGetUnaligned16(bool littleEndian, const void* p);  // 0 for null
uint32_t lvGetUnaligned32(bool littleEndian, const void* p);
uint64_t lvGetUnaligned64(bool littleEndian, const void* p);
