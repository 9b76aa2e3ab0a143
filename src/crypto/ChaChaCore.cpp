/*
 * Builds the ChaCha state and turns it into keystream, one block at a time or through the vector
 * code. keySetup fills words 0 to 11 and ivSetup words 12 to 15; both must have run before block
 * or xorKeystream. xorKeystream offers whole blocks to ChaChaSimd::xorBlocks first and computes
 * what that declines itself. Both paths advance the counter in the caller's state, so they can
 * alternate within one message.
 */
#include "crypto/ChaChaCore.h"

#include "crypto/ChaChaSimd.h"
#include "crypto/HashWords.h"

using lvhash::loadLe32;
using lvhash::rotl32;

namespace {

inline void quarterRound(uint32_t& a, uint32_t& b, uint32_t& c, uint32_t& d) {
    a += b;
    d = rotl32(d ^ a, 16);
    c += d;
    b = rotl32(b ^ c, 12);
    a += b;
    d = rotl32(d ^ a, 8);
    c += d;
    b = rotl32(b ^ c, 7);
}

inline void stepCounter(uint32_t state[16]) {
    if (++state[12] == 0) ++state[13];
}

}  // namespace

void ChaChaCore::keySetup(uint32_t state[16], const uint8_t* key, unsigned keyBytes) {
    // "expand 32-byte k" or "expand 16-byte k" as little-endian words.
    static const uint32_t kSigma[4] = {0x61707865, 0x3320646E, 0x79622D32, 0x6B206574};
    static const uint32_t kTau[4] = {0x61707865, 0x3120646E, 0x79622D36, 0x6B206574};
    const uint32_t* constant = keyBytes == 32 ? kSigma : kTau;
    // A 32-byte key supplies bytes 16 to 31 here. Any other keyBytes is handled as 16, so the
    // first 16 bytes are read twice.
    const uint8_t* second = keyBytes == 32 ? key + 16 : key;
    for (int i = 0; i < 4; ++i) {
        state[i] = constant[i];
        state[4 + i] = loadLe32(key + 4 * i);
        state[8 + i] = loadLe32(second + 4 * i);
    }
}

void ChaChaCore::ivSetup(uint32_t state[16], const uint8_t nonce[12], uint32_t counter) {
    state[12] = counter;
    state[13] = loadLe32(nonce);
    state[14] = loadLe32(nonce + 4);
    state[15] = loadLe32(nonce + 8);
}

// The single-block loop is short enough that where the linker happens to
// put it moves its speed by several per cent: a cache-line start fixes it.
__attribute__((aligned(64))) void ChaChaCore::block(const uint32_t state[16], uint8_t out[64]) {
    uint32_t x[16];
    for (int i = 0; i < 16; ++i) x[i] = state[i];
    for (int i = 0; i < 10; ++i) {
        quarterRound(x[0], x[4], x[8], x[12]);
        quarterRound(x[1], x[5], x[9], x[13]);
        quarterRound(x[2], x[6], x[10], x[14]);
        quarterRound(x[3], x[7], x[11], x[15]);
        quarterRound(x[0], x[5], x[10], x[15]);
        quarterRound(x[1], x[6], x[11], x[12]);
        quarterRound(x[2], x[7], x[8], x[13]);
        quarterRound(x[3], x[4], x[9], x[14]);
    }
    // Adding the input state back stops the rounds from being run backwards from the output to the
    // key.
    for (int i = 0; i < 16; ++i) lvhash::storeLe32(out + 4 * i, x[i] + state[i]);
}

void ChaChaCore::xorKeystream(uint32_t state[16], const uint8_t* in, uint8_t* out, size_t n) {
    uint8_t keystream[64];
    while (n) {
        // For n = 1000 there are 15 whole blocks. With SSSE3 and no counter wrap, 12 are done
        // here, then xorBlocks returns 0 for the remaining 3, which go singly, and the last 40
        // bytes use part of a 16th block.
        size_t done = ChaChaSimd::xorBlocks(state, in, out, n / 64);
        if (done) {
            in += 64 * done;
            out += 64 * done;
            n -= 64 * done;
            // Going round again lets the vector code resume once single blocks have carried the
            // counter past a wrap.
            continue;
        }
        block(state, keystream);
        // The counter steps even for a partial block, so a message spread over several calls must
        // be cut at multiples of 64 bytes to give the same stream.
        stepCounter(state);
        size_t piece = n < 64 ? n : 64;
        for (size_t i = 0; i < piece; ++i) out[i] = uint8_t(in[i] ^ keystream[i]);
        in += piece;
        out += piece;
        n -= piece;
    }
    lvhash::secureZero(keystream, sizeof keystream);
}
