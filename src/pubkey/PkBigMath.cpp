/*
 * Holds one big number in LibTomMath form and moves it to and from big-endian bytes and the
 * library's own mp_int. The mp_int conversions pass through a DataBuffer marked secure, so no
 * second number format has to be understood here. A failed mp_init is remembered in m_ok, and the
 * conversions then fail instead of touching the digits. tomRandomBelow builds on fromBytes,
 * drawing candidates until one falls in range.
 */
#include "pubkey/PkBigMath.h"

#include "core/DataBuffer.h"
#include "crypto/LumvekRand.h"

namespace {

void wipeBytes(void* p, size_t n)
{
    // Writing through a volatile pointer keeps the compiler from dropping stores to memory that is
    // about to be freed.
    volatile unsigned char* v = static_cast<volatile unsigned char*>(p);
    while (n--) *v++ = 0;
}

}  // namespace

TomInt::TomInt() : m_v(), m_ok(mp_init(&m_v) == MP_OKAY) {}

TomInt::~TomInt()
{
    if (!m_ok) return;
    // alloc counts the digits reserved, not those in use, so leftovers of a longer earlier value
    // are cleared too, before mp_clear frees them.
    if (m_v.dp) wipeBytes(m_v.dp, sizeof(mp_digit) * static_cast<size_t>(m_v.alloc));
    mp_clear(&m_v);
}

bool TomInt::fromBytes(const unsigned char* be, size_t n)
{
    if (!m_ok) return false;
    if (!be || n == 0) {
        mp_zero(&m_v);
        return true;
    }
    return mp_from_ubin(&m_v, be, n) == MP_OKAY;
}

bool TomInt::fromMp(const mp_int& mp)
{
    DataBuffer db;
    db.setSecure(true);
    if (!LumvekMp::mpint_to_db(mp, db)) return false;
    return fromBytes(db.getData2(), db.getSize());
}

bool TomInt::toMp(mp_int& mp) const
{
    const size_t n = byteSize();
    DataBuffer db;
    db.setSecure(true);
    if (n == 0) return LumvekMp::mpint_from_bytes(mp, nullptr, 0);
    unsigned char* p = db.getAppendPtr(static_cast<uint32_t>(n));
    if (!p || !toBytesPadded(p, n)) return false;
    db.addToSize(static_cast<uint32_t>(n));
    return LumvekMp::mpint_from_bytes(mp, db.getData2(), static_cast<int>(n));
}

bool TomInt::toBytesPadded(unsigned char* out, size_t n) const
{
    if (!m_ok || m_v.sign == MP_NEG) return false;
    const size_t len = mp_ubin_size(&m_v);
    if (mp_iszero(&m_v)) {
        for (size_t i = 0; i < n; ++i) out[i] = 0;
        return true;
    }
    if (len > n) return false;
    for (size_t i = 0; i < n - len; ++i) out[i] = 0;
    size_t written = 0;
    return mp_to_ubin(&m_v, out + (n - len), len, &written) == MP_OKAY && written == len;
}

size_t TomInt::byteSize() const { return m_ok && !mp_iszero(&m_v) ? mp_ubin_size(&m_v) : 0; }
int TomInt::bits() const { return m_ok ? mp_count_bits(&m_v) : 0; }
bool TomInt::isZero() const { return !m_ok || mp_iszero(&m_v); }

bool tomRandomBelow(TomInt& out, const TomInt& limit)
{
    const size_t n = limit.byteSize();
    const int bits = limit.bits();
    if (n == 0 || bits < 2) return false;
    DataBuffer rnd;
    rnd.setSecure(true);
    for (int attempt = 0; attempt < 128; ++attempt) {
        rnd.secureClear();
        if (!LumvekRand::randomBytes(static_cast<unsigned>(n), rnd) || rnd.getSize() != n) return false;
        const int topBits = bits % 8;
        // A 10-bit limit takes two bytes and the mask 0x03, so candidates run from 0 to 1023 and
        // fewer are rejected.
        if (topBits) rnd.getData2()[0] &= static_cast<unsigned char>((1u << topBits) - 1);
        if (!out.fromBytes(rnd.getData2(), n)) return false;
        if (!mp_iszero(out.get()) && mp_cmp(out.get(), limit.get()) == MP_LT) return true;
    }
    return false;
}
