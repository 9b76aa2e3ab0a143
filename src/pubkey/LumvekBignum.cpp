/*
 * Converts between big-endian bytes, 32-bit words with the least significant first, and mp_int.
 * Word arrays come from allocate, which first wipes and frees the old one, so the old value is
 * gone even when the new allocation fails. The mp_int conversions travel through a temporary byte
 * buffer marked secure.
 */
#include "pubkey/LumvekBignum.h"

#include <new>

#include "core/DataBuffer.h"
#include "pubkey/LumvekMp.h"

namespace {

void wipeWords(uint32_t* w, uint32_t n) {
    // Writing through a volatile pointer keeps the compiler from dropping the stores as dead just
    // before delete[].
    volatile uint32_t* v = w;
    while (n--) *v++ = 0;
}

}  // namespace

void LumvekBignum::clear() {
    if (m_words) {
        wipeWords(m_words, m_numWords);
        delete[] m_words;
    }
    m_words = nullptr;
    m_numWords = 0;
}

bool LumvekBignum::allocate(uint32_t numWords) {
    clear();
    // The trailing () zeroes the words, which bignum_from_bytes needs because it ORs bytes in.
    // Zero still gets one word, so its m_words is non-null and differs from empty.
    m_words = new (std::nothrow) uint32_t[numWords ? numWords : 1]();
    if (!m_words) return false;
    m_numWords = numWords ? numWords : 1;
    return true;
}

uint32_t LumvekBignum::usedWords() const {
    uint32_t n = m_numWords;
    while (n && m_words[n - 1] == 0) --n;
    return n;
}

uint32_t LumvekBignum::bitLength() const {
    const uint32_t n = m_words ? usedWords() : 0;
    if (!n) return 0;
    uint32_t bits = (n - 1) * 32;
    // Words {0, 5} give 32 + 3 = 35 bits.
    for (uint32_t top = m_words[n - 1]; top; top >>= 1) ++bits;
    return bits;
}

bool LumvekBignum::bignum_from_bytes(const unsigned char* bytes, uint32_t n) {
    if (!bytes) n = 0;
    if (!allocate((n + 3) / 4)) return false;
    for (uint32_t i = 0; i < n; ++i) {
        // With n = 5, byte 0 has fromEnd 4 and lands in the low byte of word 1.
        const uint32_t fromEnd = n - 1 - i;
        m_words[fromEnd / 4] |= static_cast<uint32_t>(bytes[i]) << (8 * (fromEnd % 4));
    }
    return true;
}

bool LumvekBignum::bignum_to_bytes(DataBuffer& out) const {
    if (!m_words) return false;
    const uint32_t nBytes = (bitLength() + 7) / 8;
    if (!nBytes) return true;
    unsigned char* dst = out.getAppendPtr(nBytes);
    if (!dst) return false;
    for (uint32_t i = 0; i < nBytes; ++i) {
        const uint32_t fromEnd = nBytes - 1 - i;
        dst[i] = static_cast<unsigned char>(m_words[fromEnd / 4] >> (8 * (fromEnd % 4)));
    }
    out.addToSize(nBytes);
    return true;
}

bool LumvekBignum::ssh2_mpint_fmt(DataBuffer& out) const {
    if (!m_words) return false;
    // A set top bit would read as negative: a zero byte goes first.
    if (bitLength() % 8 == 0 && bitLength() && !out.appendChar(0)) return false;
    return bignum_to_bytes(out);
}

bool LumvekBignum::copyFrom(const LumvekBignum& other) {
    // A self-copy must leave early, since allocate would wipe the source.
    if (&other == this) return true;
    if (!other.m_words) {
        clear();
        return true;
    }
    if (!allocate(other.m_numWords)) return false;
    for (uint32_t i = 0; i < m_numWords; ++i) m_words[i] = other.m_words[i];
    return true;
}

bool LumvekBignum::bignum_from_mpint(const mp_int& value) {
    if (!value.isUsable() || LumvekMp::mp_isneg(value)) return false;
    DataBuffer bytes;
    bytes.setSecure(true);
    return LumvekMp::mpint_to_db(value, bytes) && bignum_from_bytes(bytes.getData2(), bytes.getSize());
}

bool LumvekBignum::bignum_to_mpint(mp_int& value) const {
    if (!m_words) return false;
    DataBuffer bytes;
    bytes.setSecure(true);
    return bignum_to_bytes(bytes) &&
           LumvekMp::mpint_from_bytes(value, bytes.getData2(), static_cast<int>(bytes.getSize()));
}
