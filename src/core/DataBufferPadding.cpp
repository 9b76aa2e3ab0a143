// DataBuffer: padding for block ciphers and its removal after decryption,
// and the check of TLS CBC record padding. The random kinds are filled from
// the crypto folder's random source, reached through the core's hooks.
//
// Padding is checked without branching on the bytes: a verifier whose time
// or answer depends on where padding goes wrong is a decryption oracle
// (Vaudenay's CBC padding attack, and Lucky Thirteen against TLS).
#include <cstring>

#include "core/CryptoHooks.h"
#include "core/DataBuffer.h"
#include "core/LogBase.h"

namespace {

// All ones when a < b, else 0 (a and b below 2^31).
inline uint32_t ctLess(uint32_t a, uint32_t b) { return 0u - ((a - b) >> 31); }
// All ones when v is 0, else 0.
inline uint32_t ctIsZero(uint32_t v) { return 0u - ((~v & (v - 1)) >> 31); }

// All ones when each of the `count` bytes that end at end[-1] equals value,
// counting back from the last; scans the last `window` bytes whatever the
// count, so the time depends on the window alone (count <= window).
uint32_t ctTailEquals(const unsigned char* end, uint32_t window, uint32_t count, uint32_t value) {
    uint32_t diff = 0;
    for (uint32_t i = 0; i < window; ++i) {
        const uint32_t inPad = ctLess(i, count);
        diff |= inPad & (end[-1 - static_cast<int32_t>(i)] ^ value);
    }
    return ctIsZero(diff);
}

uint32_t normalBlockSize(int blockSize) { return blockSize == 8 ? 8 : 16; }

void fillRandom(unsigned char* p, uint32_t n) {
    const lvCryptoHooks* hooks = lvcryptohooks::hooks();
    if (n == 0 || (hooks && hooks->randomBytes(n, p))) return;
    // No random source: padding bytes are encrypted with the data and
    // carry no secret, so a fixed filler keeps the padding length correct.
    memset(p, 0, n);
}

// The padding due for `size` bytes: its length, written to pad.
uint32_t makePadding(int kind, uint32_t block, uint32_t size, unsigned char* pad) {
    const uint32_t p = block - size % block;  // 1 to block
    const bool aligned = p == block;
    switch (kind) {
        case 0: memset(pad, static_cast<int>(p), p); return p;
        case 1:
            fillRandom(pad, p - 1);
            pad[p - 1] = static_cast<unsigned char>(p);
            return p;
        case 2:
            if (aligned) return 0;
            fillRandom(pad, p);
            return p;
        case 3:
        case 4:
            if (aligned) return 0;
            memset(pad, kind == 3 ? 0x00 : 0x20, p);
            return p;
        default: return 0;
    }
}

}  // namespace

uint32_t DataBuffer::padForEncryption(int kind, int blockSize) {
    if (!isValid()) return 0;
    unsigned char pad[16];
    const uint32_t n = makePadding(kind, normalBlockSize(blockSize), m_size, pad);
    if (n && !append(pad, n)) return 0;
    return n;
}

bool DataBuffer::copyAndPadForEncryption(const DataBuffer& src, int kind, int blockSize) {
    if (!isValid() || kind < 0 || kind > 2) return true;
    const uint32_t block = normalBlockSize(blockSize);
    unsigned char pad[16];
    const uint32_t n = makePadding(kind, block, src.m_size, pad);
    if (kind == 2 && n == 0) return true;
    if (src.m_size > 0xFFFFFFFFu - n) return false;
    DataBuffer copy;
    if (!copy.ensureBuffer(src.m_size + n) || !copy.append(src.m_data, src.m_size) || !copy.append(pad, n))
        return false;
    copy.setSecure(m_secure);
    takeData(copy);
    return true;
}

bool DataBuffer::unpadAfterDecryption(int kind, int blockSize, LogBase& log) {
    if (!isValid()) return false;
    if (m_size == 0 || !m_data || (kind != 0 && kind != 1)) return true;
    const uint32_t limit = blockSize > 0 ? static_cast<uint32_t>(blockSize) : 0;
    const uint32_t last = m_data[m_size - 1];
    // Well formed: 1 <= last <= block size and last <= size; for PKCS#7 also
    // every padding byte equal to last. The window covers the largest
    // padding the block size allows, so the scan does not depend on last.
    uint32_t good = ~ctIsZero(last) & ~ctLess(limit, last) & ~ctLess(m_size, last);
    if (kind == 0) {
        uint32_t window = limit < 256 ? limit : 256;
        if (window > m_size) window = m_size;
        const uint32_t count = last < window ? last : window;
        good &= ctTailEquals(m_data + m_size, window, count, last);
    }
    if (!good) {
        log.LogError("Invalid padding.");
        return false;
    }
    m_size -= last;
    return true;
}

bool DataBuffer::verifyTlsPadding(LogBase& log) const {
    if (!isValid()) return false;
    if (m_size == 0) {
        log.LogError("size is 0");
        return false;
    }
    if (!m_data) {
        log.LogError("data is null");
        return false;
    }
    const uint32_t pad = m_data[m_size - 1];
    // The last 256 bytes (or all of a shorter record) are read whatever the
    // padding length claims.
    const uint32_t window = m_size < 256 ? m_size : 256;
    const uint32_t fits = ctLess(pad, m_size);  // pad + 1 <= size
    // The pad bytes before the last one, and the last one itself, equal pad.
    const uint32_t count = pad + 1 < window ? pad + 1 : window;
    const uint32_t bytesOk = ctTailEquals(m_data + m_size, window, count, pad);
    if (!fits) {
        log.LogError("data buffer not large enough for indicated padding.");
        return false;
    }
    if (!bytesOk) {
        log.LogError("incorrect padding byte value.");
        return false;
    }
    return true;
}
