/*
 * Draws a non-zero number below a limit by cutting random bytes to the limit's bit length and
 * retrying, up to 128 times, until one is in range.
 */
#include "pubkey/PubkeyRandom.h"

#include "core/DataBuffer.h"
#include "crypto/LumvekRand.h"
#include "pubkey/LumvekMp.h"

bool pkRandomBelow(mp_int& out, const mp_int& limit) {
    const int n = LumvekMp::mp_unsigned_bin_size(limit);
    const int bits = LumvekMp::mp_count_bits(limit);
    if (n == 0 || bits < 2) return false;
    DataBuffer rnd;
    rnd.setSecure(true);
    for (int attempt = 0; attempt < 128; ++attempt) {
        rnd.secureClear();
        if (!LumvekRand::randomBytes(static_cast<unsigned>(n), rnd) || rnd.getSize() != static_cast<unsigned>(n))
            return false;
        // Keeps each candidate below twice the limit: 1021 bits take 128 bytes and the mask 0x1f.
        if (bits % 8) rnd.getData2()[0] &= static_cast<unsigned char>((1u << (bits % 8)) - 1);
        if (!LumvekMp::mpint_from_bytes(out, rnd.getData2(), n)) return false;
        if (!LumvekMp::mp_iszero(out) && LumvekMp::mp_cmp(out, limit) < 0) return true;
    }
    return false;
}
