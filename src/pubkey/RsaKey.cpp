#include "pubkey/RsaKey.h"

#include "core/DataBuffer.h"
#include "platform/LogBase.h"
#include "pubkey/PkBigMath.h"

unsigned rsa_key::get_ModulusBitLen() const
{
    TomInt t;
    return t.fromMp(n) ? static_cast<unsigned>(t.bits()) : 0;
}

bool rsa_key::setPublicKey(const unsigned char* nBe, unsigned nLen, const unsigned char* eBe, unsigned eLen,
                           LogBase& log)
{
    clear();
    TomInt tn, te;
    if (!tn.fromBytes(nBe, nLen) || !te.fromBytes(eBe, eLen)) return false;
    // 16384 bits bounds the work a key from outside can ask for.
    if (tn.bits() < 256 || tn.bits() > 16384 || mp_iseven(tn.get()) || te.bits() < 2 || mp_iseven(te.get()) ||
        mp_cmp(te.get(), tn.get()) != MP_LT) {
        log.LogError("Invalid RSA public key.");
        return false;
    }
    return LumvekMp::mpint_from_bytes(n, nBe, static_cast<int>(nLen)) &&
           LumvekMp::mpint_from_bytes(e, eBe, static_cast<int>(eLen));
}

bool rsa_key::setPrivateKey(const DataBuffer& nBe, const DataBuffer& eBe, const DataBuffer& dBe,
                            const DataBuffer& pBe, const DataBuffer& qBe, const DataBuffer& dPBe,
                            const DataBuffer& dQBe, const DataBuffer& qInvBe, LogBase& log)
{
    if (!setPublicKey(nBe.getData2(), nBe.getSize(), eBe.getData2(), eBe.getSize(), log)) return false;
    TomInt tn, tp, tq, prod;
    if (!tn.fromBytes(nBe.getData2(), nBe.getSize()) || !tp.fromBytes(pBe.getData2(), pBe.getSize()) ||
        !tq.fromBytes(qBe.getData2(), qBe.getSize()) || mp_mul(tp.get(), tq.get(), prod.get()) != MP_OKAY ||
        mp_cmp(prod.get(), tn.get()) != MP_EQ) {
        log.LogError("RSA private key numbers do not match the modulus.");
        clear();
        return false;
    }
    auto set = [](mp_int& mp, const DataBuffer& b) {
        return LumvekMp::mpint_from_bytes(mp, b.getData2(), static_cast<int>(b.getSize()));
    };
    if (!set(d, dBe) || !set(p, pBe) || !set(q, qBe) || !set(dP, dPBe) || !set(dQ, dQBe) || !set(qInv, qInvBe)) {
        clear();
        return false;
    }
    m_isPrivate = true;
    return true;
}

bool rsa_key::copyFrom(const rsa_key& other)
{
    if (this == &other) return true;
    clear();
    const mp_int* src[] = {&other.e, &other.n, &other.d, &other.p, &other.q, &other.dP, &other.dQ, &other.qInv};
    mp_int* dst[] = {&e, &n, &d, &p, &q, &dP, &dQ, &qInv};
    for (int i = 0; i < 8; ++i) {
        TomInt t;
        if (!t.fromMp(*src[i]) || !t.toMp(*dst[i])) {
            clear();
            return false;
        }
    }
    m_isPrivate = other.m_isPrivate;
    return true;
}

void rsa_key::clear()
{
    mp_int* all[] = {&e, &n, &d, &p, &q, &dP, &dQ, &qInv};
    for (mp_int* m : all) LumvekMp::mpint_from_bytes(*m, nullptr, 0);
    m_isPrivate = false;
}
