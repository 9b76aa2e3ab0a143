// SHA-512 block compression with the message schedule in AVX2, the lanes
// rotated by two shifts and an OR.
#include "crypto/HashCompress.h"

#ifdef LV_HAVE_X86_HASH

#define LV_SHA512_TARGET __attribute__((target("avx2,bmi2")))
#define LV_SHA512_ROTR(x, n) _mm256_or_si256(_mm256_srli_epi64(x, n), _mm256_slli_epi64(x, 64 - (n)))
#define LV_SHA512_ENTRY sha512CompressAvx2
#include "crypto/Sha512Vector.inc"

#endif
