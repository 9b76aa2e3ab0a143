/*
 * Runs one side of a Diffie-Hellman exchange. A group is set first; create_E then draws m_x and
 * derives m_e, and find_K combines m_x with the peer's value into m_K. Each step reloads its
 * numbers from the big-endian member buffers, and setting a group drops the values that belonged
 * to the previous one. Both exponentiations go through blindedPower.
 */
#include "pubkey/LumvekDh.h"

#include "crypto/LumvekRand.h"
#include "core/LogBase.h"
#include "pubkey/LumvekBignum.h"
#include "pubkey/LumvekMp.h"
#include "pubkey/PubkeyRandom.h"
#include "pubkey/MontExp.h"

namespace {

using M = LumvekMp;

// The buffer is emptied first because mpint_to_db appends.
bool store(const mp_int& v, DataBuffer& out, bool secret) {
    if (secret)
        out.secureClear();
    else
        out.clear();
    return M::mpint_to_db(v, out);
}

bool load(mp_int& v, const DataBuffer& in) {
    return M::mpint_from_bytes(v, in.getData2(), static_cast<int>(in.getSize()));
}

// base^x mod p computed as base^(x + r (p - 1)) for a random 64-bit r: the
// same value by Fermat's theorem, but the exponentiation, whose time
// depends on its exponent, never runs on x itself.
bool blindedPower(const mp_int& base, const mp_int& x, const mp_int& p, mp_int& out) {
    unsigned char rnd[8];
    mp_int r, pm1, e;
    // With p = 23, base 5, x = 6 and r = 2, e is 2 * 22 + 6 = 50, and 5^50 and 5^6 are both 8 mod
    // 23.
    const bool ok = LumvekRand::randomBytes(sizeof rnd, rnd) && M::mpint_from_bytes(r, rnd, sizeof rnd) &&
                    M::mp_sub_d(p, 1, pm1) && M::mp_mul(r, pm1, e) && M::mp_add(e, x, e) &&
                    MontExp::exptmod(base, e, p, out, true);
    for (unsigned char& b : rnd) b = 0;
    return ok;
}

}  // namespace

bool LumvekDh::useOakleyGroup(int group, LogBase& log) {
    const char* hex = oakleyPrimeHex(group);
    if (!hex) {
        log.LogError("Unsupported Oakley group.");
        log.LogDataLong("group", group);
        return false;
    }
    mp_int p;
    // The prime is parsed before a member changes, so a parse failure keeps the old group.
    if (!M::mpint_from_radix(p, hex, 16)) return false;
    m_g.clear();
    m_x.secureClear();
    m_e.clear();
    m_K.secureClear();
    return store(p, m_p, false) && m_g.appendChar(2);
}

bool LumvekDh::replacePG(const DataBuffer& p, const DataBuffer& g, LogBase& log) {
    return replacePG_ssl(p.getData2(), p.getSize(), g.getData2(), g.getSize(), log);
}

bool LumvekDh::replacePG_ssl(const unsigned char* p, unsigned pLen, const unsigned char* g, unsigned gLen,
                             LogBase& log) {
    mp_int tp, tg, pm1;
    if (!M::mpint_from_bytes(tp, p, static_cast<int>(pLen)) || !M::mpint_from_bytes(tg, g, static_cast<int>(gLen)) ||
        !M::mp_sub_d(tp, 1, pm1))
        return false;
    // 16384 bits bounds the work a peer's group can ask for.
    const int bits = M::mp_count_bits(tp);
    // With p = 23, g may be 2 to 21. 1 and p - 1 are refused because their powers take at most two
    // values.
    if (bits < 3 || bits > 16384 || !M::mp_isodd(tp) || M::mp_cmp_d(tg, 1) <= 0 || M::mp_cmp(tg, pm1) >= 0) {
        log.LogError("Invalid Diffie-Hellman group parameters.");
        return false;
    }
    m_x.secureClear();
    m_e.clear();
    m_K.secureClear();
    return store(tp, m_p, false) && store(tg, m_g, false);
}

bool LumvekDh::create_E(int bits, LogBase& log) {
    if (bits < 1 || bits > 60000) {
        log.LogError("Invalid size for the Diffie-Hellman private value.");
        return false;
    }
    mp_int p, g, x, e, pm1;
    if (!load(p, m_p) || !load(g, m_g) || M::mp_count_bits(p) < 3 || !M::mp_sub_d(p, 1, pm1)) {
        log.LogError("No Diffie-Hellman group.");
        return false;
    }
    const unsigned nBytes = static_cast<unsigned>(bits + 7) / 8;
    DataBuffer rnd;
    rnd.setSecure(true);
    bool found = false;
    // Draws again when x comes out as 0 or 1; the limit stops a failing generator from looping
    // forever.
    for (int attempt = 0; attempt < 256 && !found; ++attempt) {
        if (bits >= M::mp_count_bits(p)) {
            found = pkRandomBelow(x, pm1) && M::mp_cmp_d(x, 1) > 0;
            continue;
        }
        rnd.secureClear();
        if (!LumvekRand::randomBytes(nBytes, rnd) || rnd.getSize() != nBytes) break;
        // The first byte is the most significant. With bits = 225, 29 bytes are drawn and the mask
        // (1 << 1) - 1 keeps one bit of the first. The top bit is not forced, so x may come out
        // shorter.
        if (bits % 8) rnd.getData2()[0] &= static_cast<unsigned char>((1u << (bits % 8)) - 1);
        found = M::mpint_from_bytes(x, rnd.getData2(), static_cast<int>(nBytes)) && M::mp_cmp_d(x, 1) > 0;
    }
    if (!found) {
        log.LogError("Failed to generate the Diffie-Hellman private value.");
        return false;
    }
    // Nothing is stored before this succeeds, so a failed exponentiation leaves the earlier m_x
    // and m_e in place.
    if (!blindedPower(g, x, p, e)) return false;
    return store(x, m_x, true) && store(e, m_e, false);
}

bool LumvekDh::find_K(const DataBuffer& f, LogBase& log) { return find_K(f.getData2(), f.getSize(), log); }

bool LumvekDh::find_K(const LumvekBignum& f, LogBase& log) {
    DataBuffer bytes;
    // An empty f fails here without a log entry; a zero f becomes no bytes, loads as zero and is
    // refused by the range check.
    return f.bignum_to_bytes(bytes) && find_K(bytes, log);
}

bool LumvekDh::find_K(const unsigned char* f, unsigned n, LogBase& log) {
    mp_int p, x, tf, pm1, k;
    if (!load(p, m_p) || !load(x, m_x) || M::mp_iszero(x) || M::mp_count_bits(p) < 3) {
        log.LogError("No Diffie-Hellman private value.");
        return false;
    }
    if (!M::mpint_from_bytes(tf, f, static_cast<int>(n)) || !M::mp_sub_d(p, 1, pm1)) return false;
    if (M::mp_cmp_d(tf, 1) <= 0 || M::mp_cmp(tf, pm1) >= 0) {
        log.LogError("Peer's Diffie-Hellman public value is out of range.");
        return false;
    }
    if (!blindedPower(tf, x, p, k)) return false;
    return store(k, m_K, true);
}

bool LumvekDh::getForTls(DataBuffer& p, DataBuffer& g, DataBuffer& e) const {
    // m_e is filled by create_E, so this fails until that has run for the current group.
    if (m_p.empty() || m_e.empty()) return false;
    return p.append(m_p) && g.append(m_g) && e.append(m_e);
}
