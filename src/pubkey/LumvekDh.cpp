#include "pubkey/LumvekDh.h"

#include "crypto/LumvekRand.h"
#include "platform/LogBase.h"
#include "pubkey/LumvekBignum.h"
#include "pubkey/PkBigMath.h"

namespace {

bool tomOk(mp_err e) { return e == MP_OKAY; }

bool storeTom(const TomInt& v, DataBuffer& out)
{
    const size_t n = v.byteSize();
    out.secureClear();
    if (n == 0) return true;
    unsigned char* p = out.getAppendPtr(static_cast<uint32_t>(n));
    if (!p || !v.toBytesPadded(p, n)) return false;
    out.addToSize(static_cast<uint32_t>(n));
    return true;
}

bool loadTom(TomInt& v, const DataBuffer& in) { return v.fromBytes(in.getData2(), in.getSize()); }

// base^x mod p computed as base^(x + r (p - 1)) for a random 64-bit r: the
// same value by Fermat's theorem, but the exponentiation, whose time
// depends on its exponent, never runs on x itself.
bool blindedPower(const TomInt& base, const TomInt& x, const TomInt& p, TomInt& out)
{
    unsigned char rnd[8];
    TomInt r, pm1, e;
    const bool ok = LumvekRand::randomBytes(sizeof rnd, rnd) && r.fromBytes(rnd, sizeof rnd) &&
                    tomOk(mp_sub_d(p.get(), 1, pm1.get())) && tomOk(mp_mul(r.get(), pm1.get(), e.get())) &&
                    tomOk(mp_add(e.get(), x.get(), e.get())) &&
                    tomOk(mp_exptmod(base.get(), e.get(), p.get(), out.get()));
    for (unsigned char& b : rnd) b = 0;
    return ok;
}

}  // namespace

bool LumvekDh::useOakleyGroup(int group, LogBase& log)
{
    const char* hex = oakleyPrimeHex(group);
    if (!hex) {
        log.LogError("Unsupported Oakley group.");
        log.LogDataLong("group", group);
        return false;
    }
    TomInt p;
    if (!tomOk(mp_read_radix(p.get(), hex, 16))) return false;
    m_p.clear();
    m_g.clear();
    m_x.secureClear();
    m_e.clear();
    m_K.secureClear();
    return storeTom(p, m_p) && m_g.appendChar(2);
}

bool LumvekDh::replacePG(const DataBuffer& p, const DataBuffer& g, LogBase& log)
{
    return replacePG_ssl(p.getData2(), p.getSize(), g.getData2(), g.getSize(), log);
}

bool LumvekDh::replacePG_ssl(const unsigned char* p, unsigned pLen, const unsigned char* g, unsigned gLen,
                             LogBase& log)
{
    TomInt tp, tg, pm1;
    if (!tp.fromBytes(p, pLen) || !tg.fromBytes(g, gLen) || !tomOk(mp_sub_d(tp.get(), 1, pm1.get()))) return false;
    // 16384 bits bounds the work a peer's group can ask for.
    if (tp.bits() < 3 || tp.bits() > 16384 || mp_iseven(tp.get()) || mp_cmp_d(tg.get(), 1) != MP_GT ||
        mp_cmp(tg.get(), pm1.get()) != MP_LT) {
        log.LogError("Invalid Diffie-Hellman group parameters.");
        return false;
    }
    m_x.secureClear();
    m_e.clear();
    m_K.secureClear();
    return storeTom(tp, m_p) && storeTom(tg, m_g);
}

bool LumvekDh::create_E(int bits, LogBase& log)
{
    if (bits < 1 || bits > 60000) {
        log.LogError("Invalid size for the Diffie-Hellman private value.");
        return false;
    }
    TomInt p, g, x, e, pm1;
    if (!loadTom(p, m_p) || !loadTom(g, m_g) || p.bits() < 3) {
        log.LogError("No Diffie-Hellman group.");
        return false;
    }
    if (!tomOk(mp_sub_d(p.get(), 1, pm1.get()))) return false;
    const unsigned nBytes = static_cast<unsigned>(bits + 7) / 8;
    DataBuffer rnd;
    rnd.setSecure(true);
    bool found = false;
    for (int attempt = 0; attempt < 256 && !found; ++attempt) {
        if (bits >= p.bits()) {
            found = tomRandomBelow(x, pm1) && mp_cmp_d(x.get(), 1) == MP_GT;
            continue;
        }
        rnd.secureClear();
        if (!LumvekRand::randomBytes(nBytes, rnd) || rnd.getSize() != nBytes) break;
        if (bits % 8) rnd.getData2()[0] &= static_cast<unsigned char>((1u << (bits % 8)) - 1);
        found = x.fromBytes(rnd.getData2(), nBytes) && mp_cmp_d(x.get(), 1) == MP_GT;
    }
    if (!found) {
        log.LogError("Failed to generate the Diffie-Hellman private value.");
        return false;
    }
    if (!blindedPower(g, x, p, e)) return false;
    return storeTom(x, m_x) && storeTom(e, m_e);
}

bool LumvekDh::find_K(const DataBuffer& f, LogBase& log) { return find_K(f.getData2(), f.getSize(), log); }

bool LumvekDh::find_K(const LumvekBignum& f, LogBase& log)
{
    DataBuffer bytes;
    return f.bignum_to_bytes(bytes) && find_K(bytes, log);
}

bool LumvekDh::find_K(const unsigned char* f, unsigned n, LogBase& log)
{
    TomInt p, x, tf, pm1, k;
    if (!loadTom(p, m_p) || !loadTom(x, m_x) || x.isZero() || p.bits() < 3) {
        log.LogError("No Diffie-Hellman private value.");
        return false;
    }
    if (!tf.fromBytes(f, n) || !tomOk(mp_sub_d(p.get(), 1, pm1.get()))) return false;
    if (mp_cmp_d(tf.get(), 1) != MP_GT || mp_cmp(tf.get(), pm1.get()) != MP_LT) {
        log.LogError("Peer's Diffie-Hellman public value is out of range.");
        return false;
    }
    if (!blindedPower(tf, x, p, k)) return false;
    return storeTom(k, m_K);
}

bool LumvekDh::getForTls(DataBuffer& p, DataBuffer& g, DataBuffer& e) const
{
    if (m_p.empty() || m_e.empty()) return false;
    return p.append(m_p) && g.append(m_g) && e.append(m_e);
}
