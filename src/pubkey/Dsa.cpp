#include "pubkey/Dsa.h"

#include <cstring>

#include "core/DataBuffer.h"
#include "core/StringBuffer.h"
#include "crypto/Hash.h"
#include "crypto/LumvekRand.h"
#include "platform/LogBase.h"
#include "pubkey/DsaSigDer.h"
#include "pubkey/PkBigMath.h"
#include "pubkey/SshKeyBlob.h"

namespace {

bool tomOk(mp_err e) { return e == MP_OKAY; }

struct DsaNumbers {
    TomInt p, q, g, y;
    bool load(const dsa_key& key)
    {
        return p.fromMp(key.p) && q.fromMp(key.q) && g.fromMp(key.g) && y.fromMp(key.y) && !q.isZero() &&
               !p.isZero();
    }
};

// The leftmost min(N, outlen) bits of the digest; the subgroup sizes are
// whole bytes.
bool digestValue(TomInt& h, const unsigned char* hash, unsigned hashLen, unsigned qBytes)
{
    return h.fromBytes(hash, hashLen > qBytes ? qBytes : hashLen);
}

}  // namespace

unsigned dsa_key::get_ModulusBitLen() const
{
    TomInt t;
    return t.fromMp(p) ? static_cast<unsigned>(t.bits()) : 0;
}

bool dsa_key::setKey(const DataBuffer& pBe, const DataBuffer& qBe, const DataBuffer& gBe, const DataBuffer& yBe,
                     const DataBuffer& xBe, LogBase& log)
{
    clear();
    TomInt tp, tq, tg, ty, tx, pm1, rem;
    if (!tp.fromBytes(pBe.getData2(), pBe.getSize()) || !tq.fromBytes(qBe.getData2(), qBe.getSize()) ||
        !tg.fromBytes(gBe.getData2(), gBe.getSize()) || !ty.fromBytes(yBe.getData2(), yBe.getSize()) ||
        !tx.fromBytes(xBe.getData2(), xBe.getSize()) || !tomOk(mp_sub_d(tp.get(), 1, pm1.get())))
        return false;
    // 16384 bits bounds the work a key from outside can ask for.
    const bool ok = tp.bits() >= 512 && tp.bits() <= 16384 && tq.bits() >= 160 && tq.bits() < tp.bits() &&
                    mp_isodd(tp.get()) && mp_isodd(tq.get()) && tomOk(mp_mod(pm1.get(), tq.get(), rem.get())) &&
                    rem.isZero() && mp_cmp_d(tg.get(), 1) == MP_GT && mp_cmp(tg.get(), tp.get()) == MP_LT &&
                    mp_cmp_d(ty.get(), 1) == MP_GT && mp_cmp(ty.get(), tp.get()) == MP_LT &&
                    (xBe.empty() || (!tx.isZero() && mp_cmp(tx.get(), tq.get()) == MP_LT));
    if (!ok) {
        log.LogError("Invalid DSA key.");
        return false;
    }
    if (!tp.toMp(p) || !tq.toMp(q) || !tg.toMp(g) || !ty.toMp(y) || !tx.toMp(x)) {
        clear();
        return false;
    }
    m_qBytes = static_cast<unsigned>(tq.byteSize());
    m_isPrivate = !xBe.empty();
    return true;
}

void dsa_key::clear()
{
    mp_int* all[] = {&p, &q, &g, &y, &x};
    for (mp_int* m : all) LumvekMp::mpint_from_bytes(*m, nullptr, 0);
    m_qBytes = 0;
    m_isPrivate = false;
}

bool _lvDsa::sign_hash_raw(const unsigned char* hash, unsigned hashLen, const dsa_key& key, DataBuffer& out,
                           LogBase& log)
{
    LogContextExitor ctx(log, "dsaSignHash");
    DsaNumbers k;
    TomInt x, h, nonce, blindedExp, blind, r, s, t, kb, kbInv;
    if (!key.isPrivate() || !hash || hashLen == 0 || !k.load(key) || !x.fromMp(key.x) || x.isZero()) {
        log.LogError("DSA signing needs a private key and a hash.");
        return false;
    }
    const unsigned qBytes = static_cast<unsigned>(k.q.byteSize());
    if (!digestValue(h, hash, hashLen, qBytes)) return false;
    for (int attempt = 0; attempt < 32; ++attempt) {
        unsigned char extra[8];
        if (!tomRandomBelow(nonce, k.q) || !tomRandomBelow(blind, k.q) || !LumvekRand::randomBytes(8, extra))
            break;
        // g has order q, so g^(k + m q) = g^k: the exponentiation never
        // sees k itself. The inverse is taken of k b, then multiplied by b.
        TomInt m;
        if (!m.fromBytes(extra, sizeof extra) || !tomOk(mp_mul(m.get(), k.q.get(), blindedExp.get())) ||
            !tomOk(mp_add(blindedExp.get(), nonce.get(), blindedExp.get())) ||
            !tomOk(mp_exptmod(k.g.get(), blindedExp.get(), k.p.get(), r.get())) ||
            !tomOk(mp_mod(r.get(), k.q.get(), r.get())))
            break;
        memset(extra, 0, sizeof extra);
        if (r.isZero()) continue;
        if (!tomOk(mp_mulmod(nonce.get(), blind.get(), k.q.get(), kb.get())) ||
            !tomOk(mp_invmod(kb.get(), k.q.get(), kbInv.get())) ||
            !tomOk(mp_mulmod(kbInv.get(), blind.get(), k.q.get(), kbInv.get())) ||
            !tomOk(mp_mulmod(x.get(), r.get(), k.q.get(), t.get())) || !tomOk(mp_add(t.get(), h.get(), t.get())) ||
            !tomOk(mp_mulmod(t.get(), kbInv.get(), k.q.get(), s.get())))
            break;
        if (s.isZero()) continue;
        unsigned char* dst = out.getAppendPtr(2 * qBytes);
        if (!dst || !r.toBytesPadded(dst, qBytes) || !s.toBytesPadded(dst + qBytes, qBytes)) return false;
        out.addToSize(2 * qBytes);
        return true;
    }
    log.LogError("DSA signing failed.");
    return false;
}

bool _lvDsa::sign_hash(const unsigned char* hash, unsigned hashLen, const dsa_key& key, DataBuffer& sig,
                       LogBase& log)
{
    DataBuffer raw;
    if (!sign_hash_raw(hash, hashLen, key, raw, log)) return false;
    const unsigned half = raw.getSize() / 2;
    return dsaSigToDer(raw.getData2(), half, raw.getData2() + half, half, sig, log);
}

bool _lvDsa::verify_hash(const unsigned char* sig, unsigned sigLen, const unsigned char* hash, unsigned hashLen,
                         const dsa_key& key, bool& valid, LogBase& log)
{
    valid = false;
    DataBuffer r, s;
    if (!dsaSigFromDer(sig, sigLen, r, s, log)) return true;
    return verify_hash_raw(r.getData2(), r.getSize(), s.getData2(), s.getSize(), hash, hashLen, key, valid, log);
}

bool _lvDsa::sign_hash_for_ssh(const unsigned char* hash, unsigned hashLen, const dsa_key& key, DataBuffer& out,
                               LogBase& log)
{
    if (key.m_qBytes != 20) {
        log.LogError("ssh-dss signatures need a 160-bit subgroup.");
        return false;
    }
    return sign_hash_raw(hash, hashLen, key, out, log);
}

bool _lvDsa::verify_hash_raw(const unsigned char* rb, unsigned rLen, const unsigned char* sb, unsigned sLen,
                             const unsigned char* hash, unsigned hashLen, const dsa_key& key, bool& valid,
                             LogBase& log)
{
    LogContextExitor ctx(log, "dsaVerifyHash");
    valid = false;
    DsaNumbers k;
    TomInt r, s, h, w, u1, u2, v1, v2;
    if (!hash || hashLen == 0 || !k.load(key)) {
        log.LogError("DSA verification needs a key and a hash.");
        return false;
    }
    if (!r.fromBytes(rb, rLen) || !s.fromBytes(sb, sLen) ||
        !digestValue(h, hash, hashLen, static_cast<unsigned>(k.q.byteSize())))
        return false;
    if (r.isZero() || s.isZero() || mp_cmp(r.get(), k.q.get()) != MP_LT || mp_cmp(s.get(), k.q.get()) != MP_LT) {
        log.LogInfo("DSA r or s is out of range.");
        return true;
    }
    if (!tomOk(mp_invmod(s.get(), k.q.get(), w.get())) || !tomOk(mp_mulmod(h.get(), w.get(), k.q.get(), u1.get())) ||
        !tomOk(mp_mulmod(r.get(), w.get(), k.q.get(), u2.get())) ||
        !tomOk(mp_exptmod(k.g.get(), u1.get(), k.p.get(), v1.get())) ||
        !tomOk(mp_exptmod(k.y.get(), u2.get(), k.p.get(), v2.get())) ||
        !tomOk(mp_mulmod(v1.get(), v2.get(), k.p.get(), v1.get())) || !tomOk(mp_mod(v1.get(), k.q.get(), v1.get())))
        return false;
    valid = mp_cmp(v1.get(), r.get()) == MP_EQ;
    if (!valid) log.LogInfo("DSA signature does not match.");
    return true;
}

bool _lvDsa::dssVerifySig(const dsa_key& key, const unsigned char* sig, unsigned sigLen, bool isHash,
                          const unsigned char* data, unsigned dataLen, bool& valid, LogBase& log)
{
    valid = false;
    if (!sig || (!data && dataLen)) return false;
    const unsigned char* rs = sig;
    uint32_t rsLen = sigLen;
    if (sigLen != 40) {
        const unsigned char* p = sig;
        uint32_t left = sigLen;
        const unsigned char* name;
        uint32_t nameLen;
        if (!sshblob::readString(p, left, name, nameLen) || nameLen != 7 || memcmp(name, "ssh-dss", 7) != 0 ||
            !sshblob::readString(p, left, rs, rsLen) || rsLen != 40) {
            log.LogError("Expected ssh-dss");
            return false;
        }
    }
    unsigned char digest[20];
    const unsigned char* h = data;
    unsigned hLen = dataLen;
    if (!isHash) {
        _lvHash::doHash(data, dataLen, _lvHash::kSha1, digest);
        h = digest;
        hLen = 20;
    }
    return verify_hash_raw(rs, 20, rs + 20, 20, h, hLen, key, valid, log);
}

bool _lvDsa::toSshPublicBlob(const dsa_key& key, DataBuffer& out)
{
    DataBuffer v[4];
    const mp_int* parts[4] = {&key.p, &key.q, &key.g, &key.y};
    if (!sshblob::appendString(out, "ssh-dss")) return false;
    for (int i = 0; i < 4; ++i)
        if (!LumvekMp::mpint_to_db(*parts[i], v[i]) || v[i].empty() ||
            !sshblob::appendMpint(out, v[i].getData2(), v[i].getSize()))
            return false;
    return true;
}

bool _lvDsa::calc_fingerprint(const dsa_key& key, StringBuffer& out)
{
    DataBuffer blob;
    if (!toSshPublicBlob(key, blob)) return false;
    sshblob::fingerprintText("ssh-dss ", key.get_ModulusBitLen(), blob, out);
    return true;
}

bool _lvDsa::calc_fingerprint_digest(int hashId, const dsa_key& key, DataBuffer& out)
{
    DataBuffer blob;
    return toSshPublicBlob(key, blob) && _lvHash::doHash(blob.getData2(), blob.getSize(), hashId, out);
}
