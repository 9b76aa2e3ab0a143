// The one file that includes LibTomMath: its value type is also named
// mp_int, so it is renamed for this translation unit while the header is
// read; the functions have C linkage, so the name of the struct does not
// reach the linker.
#define mp_int lvTomMathInt
#include <tommath.h>
#undef mp_int

#include "pubkey/LumvekMp.h"

#include <cstring>
#include <new>

#include "core/DataBuffer.h"
#include "core/StringBuffer.h"

// The LibTomMath value inside an mp_int's storage.
struct MpStorage {
    static_assert(sizeof(lvTomMathInt) <= mp_int::kStorageSize, "mp_int storage too small");
    static_assert(alignof(lvTomMathInt) <= alignof(void*), "mp_int storage misaligned");

    static lvTomMathInt* get(mp_int& mp) { return reinterpret_cast<lvTomMathInt*>(mp.m_storage); }
    static const lvTomMathInt* get(const mp_int& mp)
    {
        return reinterpret_cast<const lvTomMathInt*>(mp.m_storage);
    }
};

namespace {

lvTomMathInt* tom(mp_int& mp) { return MpStorage::get(mp); }
const lvTomMathInt* tom(const mp_int& mp) { return MpStorage::get(mp); }

void wipe(void* p, size_t n)
{
    volatile unsigned char* v = static_cast<volatile unsigned char*>(p);
    while (n--) *v++ = 0;
}

}  // namespace

mp_int::mp_int() : m_storage(), m_usable(false)
{
    m_usable = mp_init(tom(*this)) == MP_OKAY;
}

mp_int::~mp_int()
{
    if (!m_usable) return;
    lvTomMathInt* t = tom(*this);
    if (t->dp) wipe(t->dp, sizeof(mp_digit) * static_cast<size_t>(t->alloc));
    mp_clear(t);
    m_usable = false;
}

bool LumvekMp::mpint_from_bytes(mp_int& mp, const unsigned char* bytes, int n)
{
    if (!mp.m_usable) return false;
    if (!bytes || n <= 0) {
        mp_zero(tom(mp));
        return true;
    }
    if (mp_from_ubin(tom(mp), bytes, static_cast<size_t>(n)) != MP_OKAY) {
        mp_zero(tom(mp));
        return false;
    }
    return true;
}

bool LumvekMp::mpint_to_db(const mp_int& mp, DataBuffer& out)
{
    if (!mp.m_usable) return false;
    const size_t n = mp_ubin_size(tom(mp));
    if (mp_iszero(tom(mp)) || n == 0) return true;
    if (n > 0xFFFFFFFFu - 1) return false;
    unsigned char* dst = out.getAppendPtr(static_cast<uint32_t>(n));
    if (!dst) return false;
    size_t written = 0;
    if (mp_to_ubin(tom(mp), dst, n, &written) != MP_OKAY) return false;
    out.addToSize(static_cast<uint32_t>(written));
    return true;
}

bool LumvekMp::mpint_from_radix(mp_int& mp, const char* text, int radix)
{
    if (!mp.m_usable) return false;
    if (!text || radix < 2 || radix > 64 || mp_read_radix(tom(mp), text, radix) != MP_OKAY) {
        mp_zero(tom(mp));
        return false;
    }
    return true;
}

bool LumvekMp::mpint_to_radix(const mp_int& mp, StringBuffer& out, int radix)
{
    if (!mp.m_usable || radix < 2 || radix > 64) return false;
    int size = 0;  // digits, sign and NUL
    if (mp_radix_size(tom(mp), radix, &size) != MP_OKAY || size <= 0) return false;
    char* text = new (std::nothrow) char[static_cast<size_t>(size)];
    if (!text) return false;
    size_t written = 0;
    const bool ok = mp_to_radix(tom(mp), text, static_cast<size_t>(size), &written, radix) == MP_OKAY &&
                    out.append(text);
    delete[] text;
    return ok;
}
