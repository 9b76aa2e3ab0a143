// SHA-512 block compression with the message schedule on 256-bit vectors
// where AVX-512VL rotates a lane in one instruction, which halves the
// schedule's rotation work beside the scalar rounds.
#include "crypto/HashCompress.h"

#ifdef LV_HAVE_X86_HASH

#define LV_SHA512_TARGET __attribute__((target("avx2,bmi2,avx512f,avx512vl")))
#define LV_SHA512_ROTR(x, n) _mm256_ror_epi64(x, n)
#define LV_SHA512_ENTRY sha512CompressAvx512
#include "crypto/Sha512Vector.inc"

#endif
