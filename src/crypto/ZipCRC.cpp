/*
 * Computes the reflected CRC-32 of memory blocks, streamed pieces and whole files. Data in memory
 * goes through updateRegister, which hands long runs of 16-byte blocks to the carry-less routine
 * where the processor has it and leaves the rest to the table loop. The register stays
 * uncomplemented between these steps, so pieces can be chained. For files, the data source
 * computes the CRC while its content is copied to a null sink.
 */
#include "crypto/ZipCRC.h"

#include "crypto/CpuFeatures.h"
#include "crypto/HashWords.h"
#include "core/LogBase.h"
#include "platform/lvFileDataSource.h"
#include "platform/lvOutput.h"

#if defined(__i386__) || defined(__x86_64__)
#define LV_HAVE_X86_CRC 1
// Defined in ZipCRC_x86.cpp: folds all whole 16-byte blocks of len >= 64
// bytes and returns the register; the caller finishes the tail.
uint32_t lvCrc32FoldPclmul(uint32_t reg, const unsigned char* data, size_t len);
#endif

namespace {

// Slicing-by-8: table[0] is the byte table of the reflected polynomial
// (entry 1 is 0x77073096); table[k][i] is byte i followed by k zero bytes.
struct CrcTables {
    uint32_t t[8][256];
};

constexpr CrcTables makeTables() {
    CrcTables tables{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
        tables.t[0][i] = c;
    }
    for (int k = 1; k < 8; ++k)
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t prev = tables.t[k - 1][i];
            // Pushes one more zero byte through the register, which turns the entry for k - 1 zero
            // bytes into the one for k.
            tables.t[k][i] = (prev >> 8) ^ tables.t[0][prev & 0xFF];
        }
    return tables;
}

constexpr CrcTables kTables = makeTables();
static_assert(kTables.t[0][1] == 0x77073096u, "CRC-32 table");

}  // namespace

uint32_t ZipCRC::updateRegisterPortable(uint32_t reg, const unsigned char* data, size_t len) {
    const auto& t = kTables.t;
    for (; len >= 8; data += 8, len -= 8) {
        // The register overlaps the first four bytes. Byte 0 has seven bytes after it, hence t[7];
        // byte 7 has none, hence t[0].
        uint32_t lo = reg ^ lvhash::loadLe32(data);
        uint32_t hi = lvhash::loadLe32(data + 4);
        reg = t[7][lo & 0xFF] ^ t[6][(lo >> 8) & 0xFF] ^ t[5][(lo >> 16) & 0xFF] ^ t[4][lo >> 24] ^ t[3][hi & 0xFF] ^
              t[2][(hi >> 8) & 0xFF] ^ t[1][(hi >> 16) & 0xFF] ^ t[0][hi >> 24];
    }
    while (len--) reg = (reg >> 8) ^ t[0][(reg ^ *data++) & 0xFF];
    return reg;
}

uint32_t ZipCRC::updateRegister(uint32_t reg, const unsigned char* data, size_t len) {
#ifdef LV_HAVE_X86_CRC
    if (len >= 64 && CpuFeatures::has(CpuFeatures::kPclmul | CpuFeatures::kSse41)) {
        // Rounds down to whole 16-byte blocks: of 100 bytes, 96 are folded and 4 are left for the
        // tables.
        size_t folded = len & ~size_t(15);
        reg = lvCrc32FoldPclmul(reg, data, folded);
        data += folded;
        len -= folded;
    }
#endif
    return updateRegisterPortable(reg, data, len);
}

void ZipCRC::moreData(const unsigned char* data, uint32_t len) {
    if (!data || !len) return;
    m_register = updateRegister(m_register, data, len);
}

uint32_t ZipCRC::getCRC(const unsigned char* data, uint32_t len, uint16_t* textFlag) {
    if (!data || !len) return 0;
    if (textFlag) {
        // Eight text and two binary bytes give 2 < 2, so flag 0; seven and two give 1 < 2, so flag
        // 1.
        uint32_t binary = 0, text = 0;
        for (uint32_t i = 0; i < len; ++i) {
            unsigned char c = data[i];
            if (c <= 6 || c >= 128)
                ++binary;
            else
                ++text;
        }
        *textFlag = (text >> 2) < binary ? 1 : 0;
    }
    return ~updateRegister(0xFFFFFFFFu, data, len);
}

uint32_t ZipCRC::fileCRC(XString& path, ProgressMonitor* pm, LogBase& log) const {
    LogContextExitor ctx(log, "fileCRC");
    _lvFileDataSource src;
    if (!src.openDataSourceFile(path, log)) return 0;
    // Set before the copy, since the CRC is read back from the source afterwards.
    src.m_computeCrc = true;
    // With a monitor every chunk counts as progress (and polls for abort).
    src.m_consumeProgress = pm != nullptr;
    OutputNull sink;
    int64_t copied = 0;
    if (!src.copyToOutputPM(sink, copied, pm, log)) return 0;
    return src.getFinalCrc();
}

uint32_t ZipCRC::fileCRC(XString& path) const {
    LogNull log;
    return fileCRC(path, nullptr, log);
}
