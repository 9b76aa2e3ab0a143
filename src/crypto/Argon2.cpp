/*
 * Turns a password and its parameters into a tag by filling a large array of 1 KiB blocks, where
 * later blocks are mixed from their predecessor and a pseudo-randomly picked earlier one. hash
 * digests all inputs into 64 bytes and drives Memory, which must allocate, fill the first two
 * columns of each lane, then fill segments by pass and slice before finish folds the last column
 * into the tag. compress mixes blocks for both the fill and the data-independent addresses;
 * hashLong makes the starting blocks and the tag.
 */
#include "crypto/Argon2.h"

#include <cstring>
#include <new>
#include <vector>

#include "core/DataBuffer.h"
#include "crypto/Blake2b.h"
#include "crypto/HashWords.h"
#include "core/LogBase.h"

namespace {

constexpr uint32_t kVersion = 0x13;
constexpr unsigned kBlockWords = 128;  // 1 KiB
constexpr uint32_t kSyncPoints = 4;

struct Block {
    uint64_t v[kBlockWords];
};

void putLe32(unsigned char* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = (unsigned char)(v >> (8 * i));
}

void updateLe32(_lvBlake2b& b, uint32_t v) {
    unsigned char le[4];
    putLe32(le, v);
    b.update(le, 4);
}

// H' of RFC 9106 section 3.3: BLAKE2b stretched to any length.
void hashLong(const unsigned char* in, uint32_t inLen, unsigned char* out, uint32_t outLen) {
    _lvBlake2b b;
    if (outLen <= 64) {
        b.initialize(outLen, nullptr, 0);
        updateLe32(b, outLen);
        b.update(in, inLen);
        b.final(out);
        return;
    }
    unsigned char v[64];
    b.initialize(64, nullptr, 0);
    updateLe32(b, outLen);
    b.update(in, inLen);
    b.final(v);
    memcpy(out, v, 32);
    uint32_t pos = 32, left = outLen - 32;
    // Each 64-byte digest gives its first 32 bytes and is hashed whole into the next, until 64 or
    // fewer remain for one digest of exactly that size. 1024 bytes take 32, then 29 rounds of 32,
    // then 64; 100 bytes take 32, 32 and 36.
    while (left > 64) {
        b.initialize(64, nullptr, 0);
        b.update(v, 64);
        b.final(v);
        memcpy(out + pos, v, 32);
        pos += 32;
        left -= 32;
    }
    b.initialize(left, nullptr, 0);
    b.update(v, 64);
    b.final(out + pos);
    lvhash::secureZero(v, sizeof v);
}

// BLAKE2b's G with the multiplications that make it Argon2's GB.
inline void gb(uint64_t& a, uint64_t& b, uint64_t& c, uint64_t& d) {
    // Only the low halves are multiplied; the sums and the doubled product wrap modulo 2^64, which
    // is part of the function.
    a = a + b + 2 * (a & 0xFFFFFFFFu) * (b & 0xFFFFFFFFu);
    d = lvhash::rotr64(d ^ a, 32);
    c = c + d + 2 * (c & 0xFFFFFFFFu) * (d & 0xFFFFFFFFu);
    b = lvhash::rotr64(b ^ c, 24);
    a = a + b + 2 * (a & 0xFFFFFFFFu) * (b & 0xFFFFFFFFu);
    d = lvhash::rotr64(d ^ a, 16);
    c = c + d + 2 * (c & 0xFFFFFFFFu) * (d & 0xFFFFFFFFu);
    b = lvhash::rotr64(b ^ c, 63);
}

// The permutation P over sixteen words given by their indexes.
inline void permute(uint64_t* w, const unsigned* i) {
    gb(w[i[0]], w[i[4]], w[i[8]], w[i[12]]);
    gb(w[i[1]], w[i[5]], w[i[9]], w[i[13]]);
    gb(w[i[2]], w[i[6]], w[i[10]], w[i[14]]);
    gb(w[i[3]], w[i[7]], w[i[11]], w[i[15]]);
    gb(w[i[0]], w[i[5]], w[i[10]], w[i[15]]);
    gb(w[i[1]], w[i[6]], w[i[11]], w[i[12]]);
    gb(w[i[2]], w[i[7]], w[i[8]], w[i[13]]);
    gb(w[i[3]], w[i[4]], w[i[9]], w[i[14]]);
}

// G(X, Y) of section 3.5, written to out (or XORed into it for the later
// passes): the block seen as 8x8 registers of two words, P on each row,
// then on each column.
void compress(const Block& x, const Block& y, Block& out, bool xorInto) {
    Block r, z;
    for (unsigned k = 0; k < kBlockWords; ++k) r.v[k] = x.v[k] ^ y.v[k];
    // r is kept because it is XORed back in at the end; without that the permutation could be run
    // backwards.
    z = r;
    unsigned idx[16];
    for (unsigned row = 0; row < 8; ++row) {
        for (unsigned k = 0; k < 16; ++k) idx[k] = 16 * row + k;
        permute(z.v, idx);
    }
    for (unsigned col = 0; col < 8; ++col) {
        for (unsigned k = 0; k < 8; ++k) {
            // A column takes one two-word register from each row: for col 1 the indexes are 2, 3,
            // 18, 19 and so on up to 114, 115.
            idx[2 * k] = 2 * col + 16 * k;
            idx[2 * k + 1] = 2 * col + 16 * k + 1;
        }
        permute(z.v, idx);
    }
    for (unsigned k = 0; k < kBlockWords; ++k) {
        const uint64_t v = z.v[k] ^ r.v[k];
        out.v[k] = xorInto ? out.v[k] ^ v : v;
    }
}

void loadBlock(Block& b, const unsigned char* bytes) {
    for (unsigned k = 0; k < kBlockWords; ++k) {
        uint64_t v = 0;
        for (int i = 7; i >= 0; --i) v = (v << 8) | bytes[8 * k + i];
        b.v[k] = v;
    }
}

void storeBlock(const Block& b, unsigned char* bytes) {
    for (unsigned k = 0; k < kBlockWords; ++k)
        for (int i = 0; i < 8; ++i) bytes[8 * k + i] = (unsigned char)(b.v[k] >> (8 * i));
}

// The blocks lie lane after lane in one array. Only a reference to the Params is held, so they
// must outlive this object.
class Memory {
public:
    // m_segLen is computed from m_laneLen, which must therefore stay declared before it. blocks
    // must be a multiple of 4 * lanes.
    Memory(const _lvArgon2::Params& p, uint32_t blocks)
        : m_p(p), m_lanes(p.lanes), m_laneLen(blocks / p.lanes), m_segLen(m_laneLen / kSyncPoints), m_blocks(blocks) {}
    ~Memory() {
        if (!m_b.empty()) lvhash::secureZero(m_b.data(), m_b.size() * sizeof(Block));
    }
    bool allocate() {
        try {
            m_b.resize(m_blocks);
        } catch (const std::bad_alloc&) {
            return false;
        }
        return true;
    }
    Block& at(uint32_t lane, uint32_t col) { return m_b[(size_t)lane * m_laneLen + col]; }

    void fillFirstBlocks(const unsigned char* h0) {
        unsigned char in[72], bytes[1024];
        memcpy(in, h0, 64);
        for (uint32_t lane = 0; lane < m_lanes; ++lane) {
            putLe32(in + 68, lane);
            for (uint32_t col = 0; col < 2; ++col) {
                putLe32(in + 64, col);
                hashLong(in, 72, bytes, 1024);
                loadBlock(at(lane, col), bytes);
            }
        }
        lvhash::secureZero(bytes, sizeof bytes);
        lvhash::secureZero(in, sizeof in);
    }

    // Other lanes are referenced only outside the current slice, so the lanes of one slice can be
    // filled in any order, but all must be finished before the next slice starts.
    void fillSegment(uint32_t pass, uint32_t lane, uint32_t slice) {
        const bool independent =
            m_p.type == _lvArgon2::kArgon2i || (m_p.type == _lvArgon2::kArgon2id && pass == 0 && slice < 2);
        Block address, input, zero;
        memset(&zero, 0, sizeof zero);
        // These addresses derive from position and parameters alone, so the blocks touched here do
        // not depend on the password.
        if (independent) {
            memset(&input, 0, sizeof input);
            input.v[0] = pass;
            input.v[1] = lane;
            input.v[2] = slice;
            input.v[3] = m_blocks;
            input.v[4] = m_p.passes;
            input.v[5] = m_p.type;
        }
        uint32_t start = 0;
        if (pass == 0 && slice == 0) {
            start = 2;
            // The loop starts at 2, past the blocks fillFirstBlocks made, and so misses the
            // refresh at i = 0; the first addresses are made here instead.
            if (independent) nextAddresses(input, address, zero);
        }
        for (uint32_t i = start; i < m_segLen; ++i) {
            const uint32_t col = slice * m_segLen + i;
            const uint32_t prevCol = col == 0 ? m_laneLen - 1 : col - 1;
            uint64_t pseudo;
            if (independent) {
                if (i % kBlockWords == 0) nextAddresses(input, address, zero);
                pseudo = address.v[i % kBlockWords];
            } else {
                pseudo = at(lane, prevCol).v[0];
            }
            uint32_t refLane = (uint32_t)((pseudo >> 32) % m_lanes);
            // At this point another lane may hold nothing beyond its two starting blocks, so the
            // reference stays in this lane.
            if (pass == 0 && slice == 0) refLane = lane;
            const uint32_t refCol = referenceColumn(pass, slice, i, (uint32_t)pseudo, refLane == lane);
            compress(at(lane, prevCol), at(refLane, refCol), at(lane, col), pass > 0);
        }
    }

    void finish(unsigned char* tag) {
        Block c = at(0, m_laneLen - 1);
        for (uint32_t lane = 1; lane < m_lanes; ++lane)
            for (unsigned k = 0; k < kBlockWords; ++k) c.v[k] ^= at(lane, m_laneLen - 1).v[k];
        unsigned char bytes[1024];
        storeBlock(c, bytes);
        hashLong(bytes, 1024, tag, m_p.tagLen);
        lvhash::secureZero(bytes, sizeof bytes);
        lvhash::secureZero(&c, sizeof c);
    }

private:
    void nextAddresses(Block& input, Block& address, const Block& zero) {
        // Raised before use, so the first address block is made with counter 1; each call yields
        // 128 addresses.
        ++input.v[6];
        Block tmp;
        compress(zero, input, tmp, false);
        compress(zero, tmp, address, false);
    }

    // Section 3.4.1.1: the column in the reference lane, from the low half
    // of the pseudo-random word.
    uint32_t referenceColumn(uint32_t pass, uint32_t slice, uint32_t index, uint32_t j1, bool sameLane) const {
        // area counts the blocks that may be referenced. In the same lane the previous block is
        // left out, as compress already takes it as x; in another lane the newest candidate is
        // dropped when index is 0.
        uint64_t area;
        if (pass == 0) {
            if (slice == 0)
                area = index - 1;
            else if (sameLane)
                area = (uint64_t)slice * m_segLen + index - 1;
            else
                area = (uint64_t)slice * m_segLen - (index == 0 ? 1 : 0);
        } else {
            area = sameLane ? (uint64_t)m_laneLen - m_segLen + index - 1
                            : (uint64_t)m_laneLen - m_segLen - (index == 0 ? 1 : 0);
        }
        // Squaring favours recent blocks. With one lane of 4096 columns, at pass 1, slice 1, index
        // 0, area is 3071: j1 = 0 gives relative 3070 and column (2048 + 3070) % 4096 = 1022, just
        // behind the previous column 1023, while j1 = 0x80000000 gives relative 2303 and column
        // 255.
        uint64_t x = ((uint64_t)j1 * j1) >> 32;
        const uint64_t relative = area - 1 - ((area * x) >> 32);
        const uint64_t startCol = (pass == 0 || slice == kSyncPoints - 1) ? 0 : (uint64_t)(slice + 1) * m_segLen;
        return (uint32_t)((startCol + relative) % m_laneLen);
    }

    const _lvArgon2::Params& m_p;
    uint32_t m_lanes, m_laneLen, m_segLen, m_blocks;
    std::vector<Block> m_b;
};

}  // namespace

bool _lvArgon2::hash(const Params& p, const void* password, uint32_t passwordLen, const void* salt, uint32_t saltLen,
                     const void* secret, uint32_t secretLen, const void* ad, uint32_t adLen, DataBuffer& out,
                     LogBase& log) {
    if (p.type > kArgon2id || p.passes < 1 || p.lanes < 1 || p.lanes > 0xFFFFFF || p.tagLen < 4 ||
        p.memoryKiB < 8 * p.lanes || saltLen < 8 || (passwordLen && !password) || (secretLen && !secret) ||
        (adLen && !ad)) {
        log.LogError("Invalid Argon2 parameters.");
        return false;
    }
    // Rounded down so that each lane has four equal segments: 100 KiB with 3 lanes gives 96
    // blocks, 32 per lane. h0 still takes the requested 100.
    const uint32_t blocks = 4 * p.lanes * (p.memoryKiB / (4 * p.lanes));
    Memory mem(p, blocks);
    if (!mem.allocate()) {
        log.LogError("Not enough memory for Argon2.");
        log.LogDataUint32("memoryKiB", p.memoryKiB);
        return false;
    }

    unsigned char h0[64];
    _lvBlake2b b;
    b.initialize(64, nullptr, 0);
    for (uint32_t v : {p.lanes, p.tagLen, p.memoryKiB, p.passes, kVersion, (uint32_t)p.type}) updateLe32(b, v);
    // Each variable input follows its length, so shifting bytes from one to the next changes the
    // hash. An absent secret or ad still adds its zero length, since update ignores empty data.
    updateLe32(b, passwordLen);
    b.update(password, passwordLen);
    updateLe32(b, saltLen);
    b.update(salt, saltLen);
    updateLe32(b, secretLen);
    b.update(secret, secretLen);
    updateLe32(b, adLen);
    b.update(ad, adLen);
    b.final(h0);

    mem.fillFirstBlocks(h0);
    lvhash::secureZero(h0, sizeof h0);
    for (uint32_t pass = 0; pass < p.passes; ++pass)
        for (uint32_t slice = 0; slice < kSyncPoints; ++slice)
            for (uint32_t lane = 0; lane < p.lanes; ++lane) mem.fillSegment(pass, lane, slice);

    unsigned char* tag = out.getAppendPtr(p.tagLen);
    if (!tag) {
        log.LogError("Out of memory for the Argon2 tag.");
        return false;
    }
    mem.finish(tag);
    out.addToSize(p.tagLen);
    return true;
}
