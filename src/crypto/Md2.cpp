#include "crypto/Md2.h"

#include <cstring>
#include <new>

#include "core/DataBuffer.h"
#include "core/StringBuffer.h"
#include "core/_lvBufferSet.h"
#include "crypto/HashSource.h"
#include "crypto/HashWords.h"

namespace {

// RFC 1319 section 3.2: a permutation of 0..255 built from the digits of pi.
constexpr unsigned char kPiSubst[256] = {
    41,  46,  67,  201, 162, 216, 124, 1,   61,  54,  84,  161, 236, 240, 6,   19,  98,  167, 5,   243, 192, 199,
    115, 140, 152, 147, 43,  217, 188, 76,  130, 202, 30,  155, 87,  60,  253, 212, 224, 22,  103, 66,  111, 24,
    138, 23,  229, 18,  190, 78,  196, 214, 218, 158, 222, 73,  160, 251, 245, 142, 187, 47,  238, 122, 169, 104,
    121, 145, 21,  178, 7,   63,  148, 194, 16,  137, 11,  34,  95,  33,  128, 127, 93,  154, 90,  144, 50,  39,
    53,  62,  204, 231, 191, 247, 151, 3,   255, 25,  48,  179, 72,  165, 181, 209, 215, 94,  146, 42,  172, 86,
    170, 198, 79,  184, 56,  210, 150, 164, 125, 182, 118, 252, 107, 226, 156, 116, 4,   241, 69,  157, 112, 89,
    100, 113, 135, 32,  134, 91,  207, 101, 230, 45,  168, 2,   27,  96,  37,  173, 174, 176, 185, 246, 28,  70,
    97,  105, 52,  64,  126, 15,  85,  71,  163, 35,  221, 81,  175, 58,  195, 92,  249, 206, 186, 197, 234, 38,
    44,  83,  13,  110, 133, 40,  132, 9,   211, 223, 205, 244, 65,  129, 77,  82,  106, 220, 55,  200, 108, 193,
    171, 250, 36,  225, 123, 8,   12,  189, 177, 74,  120, 136, 149, 139, 227, 99,  232, 109, 233, 203, 213, 254,
    59,  0,   29,  57,  242, 239, 183, 14,  102, 88,  208, 228, 166, 119, 114, 248, 235, 117, 75,  10,  49,  68,
    80,  180, 143, 237, 31,  26,  219, 153, 141, 51,  159, 17,  131, 20};

}  // namespace

_lvMd2::_lvMd2() : m_checksum{}, m_x{}, m_buffer{}, m_count(0) {}

_lvMd2::~_lvMd2() {
    lvhash::secureZero(m_x, sizeof(m_x));
    lvhash::secureZero(m_buffer, sizeof(m_buffer));
}

_lvMd2* _lvMd2::createNewObject() { return new (std::nothrow) _lvMd2(); }

void _lvMd2::initialize() {
    std::memset(m_checksum, 0, sizeof(m_checksum));
    std::memset(m_x, 0, sizeof(m_x));
    std::memset(m_buffer, 0, sizeof(m_buffer));
    m_count = 0;
}

// RFC 1319 sections 3.2 and 3.4: the checksum and the 18-round transform.
void _lvMd2::compress(const unsigned char* block) {
    unsigned char l = m_checksum[15];
    for (int i = 0; i < 16; ++i) l = m_checksum[i] ^= kPiSubst[block[i] ^ l];

    for (int i = 0; i < 16; ++i) {
        m_x[16 + i] = block[i];
        m_x[32 + i] = static_cast<unsigned char>(block[i] ^ m_x[i]);
    }
    unsigned t = 0;
    for (int round = 0; round < 18; ++round) {
        for (int k = 0; k < 48; ++k) t = m_x[k] ^= kPiSubst[t];
        t = (t + round) & 0xFF;
    }
}

void _lvMd2::process(const unsigned char* data, unsigned len) {
    if (!data || !len) return;
    while (len) {
        unsigned take = 16 - static_cast<unsigned>(m_count);
        if (take > len) take = len;
        std::memcpy(m_buffer + m_count, data, take);
        m_count += static_cast<int>(take);
        data += take;
        len -= take;
        if (m_count == 16) {
            compress(m_buffer);
            m_count = 0;
        }
    }
}

void _lvMd2::finalize(unsigned char* out) {
    if (!out) return;
    // Pad with i bytes of value i (1 to 16), then absorb the checksum.
    unsigned char pad = static_cast<unsigned char>(16 - m_count);
    std::memset(m_buffer + m_count, pad, pad);
    compress(m_buffer);
    unsigned char checksum[16];
    std::memcpy(checksum, m_checksum, 16);
    compress(checksum);
    std::memcpy(out, m_x, 16);
    m_count = 0;
}

void _lvMd2::md2_bytes(const unsigned char* data, unsigned len, unsigned char* out) {
    if (!out) return;
    _lvMd2 md;
    md.initialize();
    md.process(data, len);
    md.finalize(out);
}

void _lvMd2::md2_db(const DataBuffer& data, unsigned char* out) { md2_bytes(data.getData2(), data.getSize(), out); }

void _lvMd2::md2_sb(const StringBuffer& text, unsigned char* out) {
    md2_bytes(reinterpret_cast<const unsigned char*>(text.getString()), text.getSize(), out);
}

void _lvMd2::md2_bufferSet(const _lvBufferSet& set, unsigned char* out) {
    if (!out) return;
    _lvMd2 md;
    md.initialize();
    set.forEachRange([&md](const unsigned char* p, uint32_t n) { md.process(p, n); });
    md.finalize(out);
}

bool _lvMd2::digestDataSource(_lvDataSource& src, ProgressMonitor* pm, LogBase& log, unsigned char* out,
                              DataBuffer* copy) {
    if (!out) return false;
    initialize();
    if (!lvhash::absorbSource(src, lvhash::kSourceChunk, pm, copy, "Digest MD2 aborted by application", log,
                              [this](const unsigned char* p, unsigned n) {
                                  process(p, n);
                                  return true;
                              }))
        return false;
    finalize(out);
    return true;
}
