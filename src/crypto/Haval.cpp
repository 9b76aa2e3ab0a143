/*
 * Computes HAVAL digests incrementally over 128-byte blocks. haval_start loads the initial
 * fingerprint and clears the bit count, haval_hash buffers input and passes full blocks to
 * compress, and haval_end pads, folds the fingerprint through haval_tailor and writes it out. The
 * bit count also tells how full m_block is, so the two must advance together. The pass count
 * steers compress and goes into the tail with the output length, so m_passes must not change once
 * a message has begun. The string, data, file and source forms run this sequence on the same
 * object and so discard a message in progress.
 */
#include "crypto/Haval.h"

#include <cstring>
#include <new>

#include "core/lvStr.h"
#include "crypto/HashSource.h"
#include "crypto/HashWords.h"
#include "core/LogBase.h"
#include "platform/lvFileDataSource.h"

using namespace lvhash;

namespace {

// The fraction of pi: the initial fingerprint (8 words), then the constants
// of passes 2 to 5 (32 words each).
constexpr uint32_t kPi[136] = {
    0x243F6A88, 0x85A308D3, 0x13198A2E, 0x03707344, 0xA4093822, 0x299F31D0, 0x082EFA98, 0xEC4E6C89, 0x452821E6,
    0x38D01377, 0xBE5466CF, 0x34E90C6C, 0xC0AC29B7, 0xC97C50DD, 0x3F84D5B5, 0xB5470917, 0x9216D5D9, 0x8979FB1B,
    0xD1310BA6, 0x98DFB5AC, 0x2FFD72DB, 0xD01ADFB7, 0xB8E1AFED, 0x6A267E96, 0xBA7C9045, 0xF12C7F99, 0x24A19947,
    0xB3916CF7, 0x0801F2E2, 0x858EFC16, 0x636920D8, 0x71574E69, 0xA458FEA3, 0xF4933D7E, 0x0D95748F, 0x728EB658,
    0x718BCD58, 0x82154AEE, 0x7B54A41D, 0xC25A59B5, 0x9C30D539, 0x2AF26013, 0xC5D1B023, 0x286085F0, 0xCA417918,
    0xB8DB38EF, 0x8E79DCB0, 0x603A180E, 0x6C9E0E8B, 0xB01E8A3E, 0xD71577C1, 0xBD314B27, 0x78AF2FDA, 0x55605C60,
    0xE65525F3, 0xAA55AB94, 0x57489862, 0x63E81440, 0x55CA396A, 0x2AAB10B6, 0xB4CC5C34, 0x1141E8CE, 0xA15486AF,
    0x7C72E993, 0xB3EE1411, 0x636FBC2A, 0x2BA9C55D, 0x741831F6, 0xCE5C3E16, 0x9B87931E, 0xAFD6BA33, 0x6C24CF5C,
    0x7A325381, 0x28958677, 0x3B8F4898, 0x6B4BB9AF, 0xC4BFE81B, 0x66282193, 0x61D809CC, 0xFB21A991, 0x487CAC60,
    0x5DEC8032, 0xEF845D5D, 0xE98575B1, 0xDC262302, 0xEB651B88, 0x23893E81, 0xD396ACC5, 0x0F6D6FF3, 0x83F44239,
    0x2E0B4482, 0xA4842004, 0x69C8F04A, 0x9E1F9B5E, 0x21C66842, 0xF6E96C9A, 0x670C9C61, 0xABD388F0, 0x6A51A0D2,
    0xD8542F68, 0x960FA728, 0xAB5133A3, 0x6EEF0B6C, 0x137A3BE4, 0xBA3BF050, 0x7EFB2A98, 0xA1F1651D, 0x39AF0176,
    0x66CA593E, 0x82430E88, 0x8CEE8619, 0x456F9FB4, 0x7D84A5C3, 0x3B8B5EBE, 0xE06F75D8, 0x85C12073, 0x401A449F,
    0x56C16AA6, 0x4ED3AA62, 0x363F7706, 0x1BFEDF72, 0x429B023D, 0x37D0D724, 0xD00A1248, 0xDB0FEAD3, 0x49F1C09B,
    0x075372C9, 0x80991B7B, 0x25D479D8, 0xF6E8DEF7, 0xE3FE501A, 0xB6794C3B, 0x976CE0BD, 0x04C006BA, 0xC1A94FB6,
    0x409F60C4,
};

// Message word order of passes 2 to 5 (pass 1 takes the words in order).
constexpr uint8_t kWordOrder[4][32] = {{5,  14, 26, 18, 11, 28, 7,  16, 0,  23, 20, 22, 1, 10, 4,  8,
                                        30, 3,  21, 9,  17, 24, 29, 6,  19, 12, 15, 13, 2, 25, 31, 27},
                                       {19, 9,  4, 20, 28, 17, 8,  22, 29, 14, 25, 12, 24, 30, 16, 26,
                                        31, 15, 7, 3,  1,  0,  18, 27, 13, 6,  21, 10, 23, 11, 5,  2},
                                       {24, 4,  0,  14, 2, 7,  28, 23, 26, 6,  30, 20, 18, 25, 19, 3,
                                        22, 11, 31, 21, 8, 27, 12, 9,  1,  29, 5,  15, 17, 10, 16, 13},
                                       {27, 3, 21, 26, 17, 11, 20, 29, 19, 0,  12, 7,  13, 8, 31, 10,
                                        5,  9, 14, 30, 18, 6,  28, 24, 2,  23, 16, 22, 4,  1, 25, 15}};

// The input permutations phi of each pass for 3, 4 and 5 passes: entry k is
// the variable that stands in argument position 6 - k of the pass function.
constexpr uint8_t kPhi3[3][7] = {{1, 0, 3, 5, 6, 2, 4}, {4, 2, 1, 0, 5, 3, 6}, {6, 1, 2, 3, 4, 5, 0}};
constexpr uint8_t kPhi4[4][7] = {
    {2, 6, 1, 4, 5, 3, 0}, {3, 5, 2, 0, 1, 6, 4}, {1, 4, 3, 6, 0, 2, 5}, {6, 4, 0, 5, 2, 1, 3}};
// In the first row, 3 stands first and 6 last: variable x3 is passed as argument x6, and variable
// x6 as argument x0.
constexpr uint8_t kPhi5[5][7] = {
    {3, 4, 1, 0, 5, 2, 6}, {6, 2, 1, 0, 3, 4, 5}, {2, 6, 0, 4, 3, 1, 5}, {1, 5, 3, 2, 0, 4, 6}, {2, 5, 0, 6, 4, 3, 1}};

// The Boolean functions of passes 1 to 5, arguments x6 down to x0.
uint32_t passFunction(int pass, uint32_t x6, uint32_t x5, uint32_t x4, uint32_t x3, uint32_t x2, uint32_t x1,
                      uint32_t x0) {
    // Passes count from 0 here, so the default branch is the fifth pass, index 4.
    switch (pass) {
        case 0: return (x1 & (x0 ^ x4)) ^ (x2 & x5) ^ (x3 & x6) ^ x0;
        case 1: return (x2 & ((x1 & ~x3) ^ (x4 & x5) ^ x6 ^ x0)) ^ (x4 & (x1 ^ x5)) ^ (x3 & x5) ^ x0;
        case 2: return (x3 & ((x1 & x2) ^ x6 ^ x0)) ^ (x1 & x4) ^ (x2 & x5) ^ x0;
        case 3: return (x4 & ((x5 & ~x2) ^ (x3 & ~x6) ^ x1 ^ x6 ^ x0)) ^ (x3 & ((x1 & x2) ^ x5 ^ x6)) ^ (x2 & x6) ^ x0;
        default: return (x0 & ((x1 & x2 & x3) ^ ~x5)) ^ (x1 & x4) ^ (x2 & x5) ^ (x3 & x6);
    }
}

// A 1 followed by zeros.
constexpr unsigned char kPadding[128] = {0x01};

}  // namespace

Haval2::Haval2() : m_passes(3), m_count{0, 0}, m_fingerprint{}, m_block{}, m_numBits(256) {}

// The fingerprint and the buffered block can still reveal the message after use, so both are
// wiped.
Haval2::~Haval2() {
    secureZero(m_fingerprint, sizeof(m_fingerprint));
    secureZero(m_block, sizeof(m_block));
}

Haval2* Haval2::createNewObject() { return new (std::nothrow) Haval2(); }

// The first 8 words of kPi are the initial fingerprint. m_block keeps its old bytes: with the
// count at 0 the next input is stored from offset 0, and a block is compressed only once it has
// been filled.
void Haval2::haval_start() {
    m_count[0] = m_count[1] = 0;
    std::memcpy(m_fingerprint, kPi, sizeof(m_fingerprint));
}

void Haval2::compress(const unsigned char* block) {
    // m_passes is a public field, so it is clamped here to keep the loop within the rows of the
    // chosen phi table.
    int passes = m_passes < 3 ? 3 : m_passes > 5 ? 5 : m_passes;
    const uint8_t(*phi)[7] = passes == 3 ? kPhi3 : passes == 4 ? kPhi4 : kPhi5;
    uint32_t w[32];
    for (int i = 0; i < 32; ++i) w[i] = loadLe32(block + 4 * i);
    uint32_t t[8];
    // The passes work on a copy because the old fingerprint is needed again for the final
    // addition.
    std::memcpy(t, m_fingerprint, sizeof(t));

    for (int pass = 0; pass < passes; ++pass) {
        const uint8_t* p = phi[pass];
        for (int i = 0; i < 32; ++i) {
            // Step i updates x7 = t[(7 - i) mod 8]; x_k is t[(k - i) mod 8].
            uint32_t x[7];
            // Instead of shifting eight variables after each step, the indices rotate. Step 0
            // writes t[7]; in step 1 that word is read as x0 and t[6] becomes x7. The mask also
            // brings the negative k - i into 0 to 7.
            for (int k = 0; k < 7; ++k) x[k] = t[(k - i) & 7];
            uint32_t f = passFunction(pass, x[p[0]], x[p[1]], x[p[2]], x[p[3]], x[p[4]], x[p[5]], x[p[6]]);
            // The first pass adds no constant. Later passes skip the 8 fingerprint words in kPi:
            // pass 1 starts at index 8, and pass 4 ends at 8 + 96 + 31 = 135, the last entry.
            uint32_t word = pass == 0 ? w[i] : w[kWordOrder[pass - 1][i]] + kPi[8 + 32 * (pass - 1) + i];
            uint32_t& x7 = t[(7 - i) & 7];
            x7 = rotr32(f, 7) + rotr32(x7, 11) + word;
        }
    }
    // Adding the old fingerprint back keeps the block function from being simply run backwards.
    for (int i = 0; i < 8; ++i) m_fingerprint[i] += t[i];
}

void Haval2::haval_hash(const unsigned char* data, unsigned len) {
    if (!data || !len) return;
    // Bytes already waiting in m_block, from the bit count: 800 bits give index 100.
    unsigned index = (m_count[0] >> 3) & 0x7F;
    // The shift drops the top three bits of len, which are added to the high word below as len >>
    // 29. For len 0x20000001 the low word gains 8 and the high word 1. A sum smaller than its
    // addend means the low word wrapped and a carry is due.
    uint32_t bitsLo = len << 3;
    m_count[0] += bitsLo;
    if (m_count[0] < bitsLo) ++m_count[1];
    m_count[1] += len >> 29;

    unsigned fill = 128 - index;
    // With index 100 and len 300, 28 bytes complete the buffered block, two blocks are compressed
    // straight from data, and the last 16 bytes are stored at offset 0.
    if (len >= fill) {
        std::memcpy(m_block + index, data, fill);
        compress(m_block);
        data += fill;
        len -= fill;
        for (; len >= 128; data += 128, len -= 128) compress(data);
        index = 0;
    }
    if (len) std::memcpy(m_block + index, data, len);
}

void Haval2::haval_end(unsigned char* out) {
    if (!out) return;
    // The tail records the version, the passes, the output length and the
    // message length in bits.
    unsigned char tail[10];
    // The tail must be built before the padding, because haval_hash counts the padding as message
    // bits too. For 256 bits and 3 passes the first two bytes are 0x19 and 0x40.
    tail[0] = static_cast<unsigned char>(((m_numBits & 3) << 6) | ((m_passes & 7) << 3) | 1);
    tail[1] = static_cast<unsigned char>((m_numBits >> 2) & 0xFF);
    storeLe32(tail + 2, m_count[0]);
    storeLe32(tail + 6, m_count[1]);

    unsigned index = (m_count[0] >> 3) & 0x7F;
    // Pads to offset 118 so that the 10 tail bytes end exactly on a block boundary and trigger the
    // last compress. At least one byte is added: index 117 takes 1, while index 118 takes 128, the
    // full size of kPadding, and spills into another block.
    haval_hash(kPadding, index < 118 ? 118 - index : 246 - index);
    haval_hash(tail, sizeof(tail));
    haval_tailor();
    for (int i = 0; i < m_numBits / 32; ++i) storeLe32(out + 4 * i, m_fingerprint[i]);
}

void Haval2::haval_tailor() {
    uint32_t* f = m_fingerprint;
    uint32_t t;
    // Each case folds the words beyond the output length into those that are kept. The source
    // words are never written, so the order of the additions does not matter. 256 bits needs no
    // folding and falls to the default.
    switch (m_numBits) {
        case 128:
            // Each of f[4] to f[7] gives one byte to each output word. The rotation puts the byte
            // from f[7] on top, followed by those of f[6], f[5] and f[4].
            t = (f[7] & 0x000000FF) | (f[6] & 0xFF000000) | (f[5] & 0x00FF0000) | (f[4] & 0x0000FF00);
            f[0] += rotr32(t, 8);
            t = (f[7] & 0x0000FF00) | (f[6] & 0x000000FF) | (f[5] & 0xFF000000) | (f[4] & 0x00FF0000);
            f[1] += rotr32(t, 16);
            t = (f[7] & 0x00FF0000) | (f[6] & 0x0000FF00) | (f[5] & 0x000000FF) | (f[4] & 0xFF000000);
            f[2] += rotr32(t, 24);
            t = (f[7] & 0xFF000000) | (f[6] & 0x00FF0000) | (f[5] & 0x0000FF00) | (f[4] & 0x000000FF);
            f[3] += t;
            break;
        case 160:
            // The three spare words are cut into fields of 6, 6, 7, 6 and 7 bits from the low end.
            // The first two sums need a rotation because their fields wrap past bit 31; the others
            // need at most a shift.
            t = (f[7] & 0x3F) | (f[6] & (0x7Fu << 25)) | (f[5] & (0x3Fu << 19));
            f[0] += rotr32(t, 19);
            t = (f[7] & (0x3Fu << 6)) | (f[6] & 0x3F) | (f[5] & (0x7Fu << 25));
            f[1] += rotr32(t, 25);
            t = (f[7] & (0x7Fu << 12)) | (f[6] & (0x3Fu << 6)) | (f[5] & 0x3F);
            f[2] += t;
            t = (f[7] & (0x3Fu << 19)) | (f[6] & (0x7Fu << 12)) | (f[5] & (0x3Fu << 6));
            f[3] += t >> 6;
            t = (f[7] & (0x7Fu << 25)) | (f[6] & (0x3Fu << 19)) | (f[5] & (0x7Fu << 12));
            f[4] += t >> 12;
            break;
        case 192:
            // The two spare words are cut into fields of 5, 5, 6, 5, 5 and 6 bits from the low
            // end; only the first sum wraps.
            t = (f[7] & 0x1F) | (f[6] & (0x3Fu << 26));
            f[0] += rotr32(t, 26);
            t = (f[7] & (0x1Fu << 5)) | (f[6] & 0x1F);
            f[1] += t;
            t = (f[7] & (0x3Fu << 10)) | (f[6] & (0x1Fu << 5));
            f[2] += t >> 5;
            t = (f[7] & (0x1Fu << 16)) | (f[6] & (0x3Fu << 10));
            f[3] += t >> 10;
            t = (f[7] & (0x1Fu << 21)) | (f[6] & (0x1Fu << 16));
            f[4] += t >> 16;
            t = (f[7] & (0x3Fu << 26)) | (f[6] & (0x1Fu << 21));
            f[5] += t >> 21;
            break;
        case 224:
            // The single spare word is split from the top into 5, 5, 4, 5, 4, 5 and 4 bits, 32 in
            // all.
            f[0] += (f[7] >> 27) & 0x1F;
            f[1] += (f[7] >> 22) & 0x1F;
            f[2] += (f[7] >> 18) & 0x0F;
            f[3] += (f[7] >> 13) & 0x1F;
            f[4] += (f[7] >> 9) & 0x0F;
            f[5] += (f[7] >> 4) & 0x1F;
            f[6] += f[7] & 0x0F;
            break;
        default: break;
    }
}

void Haval2::haval_string(const char* text, unsigned char* out) {
    if (!text) return;
    haval_data(reinterpret_cast<const unsigned char*>(text), static_cast<unsigned>(lvStrLen(text)), out);
}

void Haval2::haval_data(const unsigned char* data, unsigned len, unsigned char* out) {
    // Null data with length 0 passes as the empty message: haval_hash returns at once and
    // haval_end still pads and writes a digest.
    if (!data && len) return;
    haval_start();
    haval_hash(data, len);
    haval_end(out);
}

int Haval2::haval_file2(const char* path, unsigned char* out) {
    if (!path) return 1;
    // The log is local to this call, so the caller learns of a failure only through the return
    // value.
    LogNull log;
    _lvFileDataSource file;
    if (!file.openDataSourceFileUtf8(path, log)) return 1;
    return haval_dataSource(file, out, nullptr, log) ? 0 : 1;
}

bool Haval2::haval_dataSource(_lvDataSource& src, unsigned char* out, ProgressMonitor* pm, LogBase& log) {
    haval_start();
    // Chunks need not be multiples of 128: 20000 bytes are 156 blocks and 32 bytes, which wait in
    // m_block for the next chunk.
    if (!absorbSource(src, kSourceChunk, pm, nullptr, "Haval hash aborted by application", log,
                      [this](const unsigned char* p, unsigned n) {
                          haval_hash(p, n);
                          return true;
                      }))
        return false;
    haval_end(out);
    return true;
}
