// Block compression functions of SHA-1 and SHA-2, with the processor-specific
// forms beside the portable ones. The dispatching forms pick the fastest one
// the processor offers (CpuFeatures); the named forms exist for the tests,
// which run the same vectors through each.
#pragma once

#include <cstddef>
#include <cstdint>

namespace lvhash {

// state: 5 words (SHA-1), 8 words (SHA-256) or 8 64-bit words (SHA-512);
// data: count whole blocks of 64 (SHA-1, SHA-256) or 128 (SHA-512) bytes.
void sha1Compress(uint32_t* state, const unsigned char* data, size_t count);
void sha256Compress(uint32_t* state, const unsigned char* data, size_t count);
void sha512Compress(uint64_t* state, const unsigned char* data, size_t count);

void sha1CompressPortable(uint32_t* state, const unsigned char* data, size_t count);
void sha256CompressPortable(uint32_t* state, const unsigned char* data, size_t count);
void sha512CompressPortable(uint64_t* state, const unsigned char* data, size_t count);

#if defined(__i386__) || defined(__x86_64__)
#define LV_HAVE_X86_HASH 1
// SHA extensions (with SSE4.1).
void sha1CompressShaNi(uint32_t* state, const unsigned char* data, size_t count);
void sha256CompressShaNi(uint32_t* state, const unsigned char* data, size_t count);
// The portable SHA-256 and SHA-512 compiled for BMI2.
void sha256CompressBmi2(uint32_t* state, const unsigned char* data, size_t count);
void sha512CompressBmi2(uint64_t* state, const unsigned char* data, size_t count);
// SHA-512 with the message schedule in AVX2, two blocks at a time, and the
// same with the schedule's rotations from AVX-512VL.
void sha512CompressAvx2(uint64_t* state, const unsigned char* data, size_t count);
void sha512CompressAvx512(uint64_t* state, const unsigned char* data, size_t count);
#endif

}  // namespace lvhash
