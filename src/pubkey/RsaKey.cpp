#include "pubkey/RsaKey.h"

#include <cstring>
#include <new>

#include "core/DataBuffer.h"
#include "core/StringBuffer.h"
#include "core/LogBase.h"
#include "crypto/ConstTime.h"
#include "crypto/HashWords.h"
#include "crypto/KnownOids.h"
#include "crypto/LumvekRand.h"
#include "pubkey/Asn1.h"
#include "pubkey/MontExp.h"
#include "pubkey/MontgomeryLimbs.h"
#include "pubkey/PubkeyRandom.h"

struct rsa_key::Derived {
    mp_int n, e;  // what the values below were derived from
    std::shared_ptr<PublicForm> form;
    std::shared_ptr<PrivateForm> priv;    // made on the first private operation
    std::vector<EccLimb> blind, unblind;  // in Montgomery form
    unsigned blindingUses = 0;            // 0: no pair yet

    ~Derived() { wipeBlinding(); }
    void wipeBlinding() {
        for (std::vector<EccLimb>* v : {&blind, &unblind}) wipeLimbs(*v);
        blindingUses = 0;
    }
    // A fresh pair: a random u = r^-1, then r = u^-1 and r^e.
    bool drawBlinding() {
        typedef LumvekMp M;
        const MontModulus& mod = form->n;
        const unsigned k = mod.limbs();
        blindingUses = 0;
        mp_int u, r;
        bool drawn = false;
        for (int attempt = 0; attempt < 8 && !drawn; ++attempt) drawn = pkRandomBelow(u, n) && M::mp_invmod(u, n, r);
        blind.assign(k, 0);
        unblind.assign(k, 0);
        const bool ok =
            drawn && M::mpint_to_words(r, blind.data(), k) && M::mpint_to_words(u, unblind.data(), k) &&
            mod.pow(blind.data(), blind.data(), form->e.data(), static_cast<unsigned>(form->e.size()), false) &&
            mod.multiply(blind.data(), blind.data(), mod.r2()) &&
            mod.multiply(unblind.data(), unblind.data(), mod.r2());
        M::mp_zero(u);
        M::mp_zero(r);
        if (!ok) wipeBlinding();
        return ok;
    }
};

namespace {

constexpr unsigned kBlindingReuse = 32;

// v as count limbs into out, false when it does not fit.
bool limbsOf(const mp_int& v, unsigned count, std::vector<EccLimb>& out) {
    out.assign(count, 0);
    return LumvekMp::mpint_to_words(v, out.data(), count);
}

// Whether the key's CRT numbers are still those f was made from. They are
// secret, so each is compared whole, in constant time.
bool sameNumbers(const rsa_key::PrivateForm& f, const rsa_key& key) {
    const unsigned kp = f.p.limbs(), kq = f.q.limbs();
    const size_t bp = kp * sizeof(EccLimb), bq = kq * sizeof(EccLimb);
    std::vector<EccLimb> t[5];
    const bool fits = limbsOf(key.p, kp, t[0]) && limbsOf(key.q, kq, t[1]) && limbsOf(key.dP, kp, t[2]) &&
                      limbsOf(key.dQ, kq, t[3]) && limbsOf(key.qInv, kp, t[4]);
    // Every one is compared, so no result decides whether the next runs.
    const EccLimb* kept[5] = {f.p.modulus(), f.q.modulus(), f.dP.data(), f.dQ.data(), f.qInv.data()};
    const size_t size[5] = {bp, bq, bp, bq, bp};
    unsigned same = fits ? 1 : 0;
    for (unsigned i = 0; fits && i < 5; ++i)
        same &= static_cast<unsigned>(lvConstTimeEquals(t[i].data(), kept[i], static_cast<unsigned>(size[i])));
    for (std::vector<EccLimb>& v : t) wipeLimbs(v);
    return same != 0;
}

std::shared_ptr<rsa_key::PrivateForm> makePrivateForm(const rsa_key& key) {
    std::shared_ptr<rsa_key::PrivateForm> f = std::make_shared<rsa_key::PrivateForm>();
    if (!f->p.set(key.p) || !f->q.set(key.q)) return nullptr;
    const unsigned kp = f->p.limbs(), kq = f->q.limbs();
    if (!limbsOf(key.dP, kp, f->dP) || !limbsOf(key.dQ, kq, f->dQ) || !limbsOf(key.qInv, kp, f->qInv)) return nullptr;
    f->qInvR.assign(kp, 0);
    if (!f->p.multiply(f->qInvR.data(), f->qInv.data(), f->p.r2())) return nullptr;
    return f;
}

// out = d + r (p - 1), limbs() + 1 limbs, for an odd p: the exponent of one
// CRT half blinded by r, which gives the same power below p for any r.
void blindExponent(EccLimb* out, const MontModulus& p, const EccLimb* d, EccLimb r) {
    const unsigned n = p.limbs();
    const EccLimb* m = p.modulus();
    EccLimb carry = 0;
    for (unsigned j = 0; j < n; ++j) {
        const EccLimb pm = j == 0 ? m[0] - 1 : m[j];  // p odd: no borrow
        const EccWide s = static_cast<EccWide>(pm) * r + d[j] + carry;
        out[j] = static_cast<EccLimb>(s);
        carry = static_cast<EccLimb>(s >> kEccLimbBits);
    }
    out[n] = carry;
}

}  // namespace

rsa_key::PrivateForm::~PrivateForm() {
    for (std::vector<EccLimb>* v : {&dP, &dQ, &qInv, &qInvR}) wipeLimbs(*v);
}

bool rsa_key::PrivateForm::power(EccLimb* v, unsigned k) const {
    const unsigned kp = p.limbs(), kq = q.limbs();
    // The numbers are the caller's to change: a modulus longer than p q
    // cannot be p q, and would take the result past its buffer.
    if (k > kp + kq) return false;
    const unsigned wide = kp > kq ? kp : kq;
    // Exponent blinding: 32 random bits make the exponent below
    // 2^(bits + 32), so each half runs that many bits whatever r is.
    const unsigned expBytes = (wide * kEccLimbBits + 32 + 7) / 8;
    const size_t count = 4 * kp + kq + (wide + 1) + (expBytes + sizeof(EccLimb) - 1) / sizeof(EccLimb);
    std::unique_ptr<EccLimb[]> limbs(new (std::nothrow) EccLimb[count]);
    if (!limbs) return false;
    EccLimb* m1 = limbs.get();
    EccLimb* h = m1 + kp;
    EccLimb* t = h + kp;
    EccLimb* prod = t + kp;  // kp + kq limbs; m2 is its low kq to start with
    EccLimb* exp = prod + kp + kq;
    unsigned char* expOut = reinterpret_cast<unsigned char*>(exp + wide + 1);
    unsigned char rnd[8];
    if (!LumvekRand::randomBytes(sizeof rnd, rnd)) return false;
    auto half = [&](const MontModulus& mod, const EccLimb* d, const unsigned char* r4, EccLimb* out) {
        const unsigned len = (mod.bits() + 32 + 7) / 8;
        blindExponent(exp, mod, d,
                      static_cast<EccLimb>(r4[0]) << 24 | static_cast<EccLimb>(r4[1]) << 16 |
                          static_cast<EccLimb>(r4[2]) << 8 | r4[3]);
        limbsToBigEndian(exp, len, expOut);
        return mod.reduce(out, v, k) && mod.pow(out, out, expOut, len, true);
    };
    memset(prod, 0, (kp + kq) * sizeof(EccLimb));
    // Each step needs the one before: ok gates them, on sizes only.
    bool ok = half(p, dP.data(), rnd, m1) && half(q, dQ.data(), rnd + 4, prod);
    lvhash::secureZero(rnd, sizeof rnd);
    // m2 may be above p (q > p): reduced first, as (m1 - m2) mod p needs both below p.
    ok = ok && p.reduce(h, prod, kq);
    if (ok) {
        montSub(t, m1, h, p.modulus(), kp, exp);
        ok = p.multiply(h, t, qInvR.data());
    }
    // prod = m2 + h q, below p q = n, so its top limbs past k are zero.
    for (unsigned i = 0; i < kp; ++i) prod[i + kq] = limbsMulAdd(prod + i, q.modulus(), h[i], kq);
    if (ok) memcpy(v, prod, k * sizeof(EccLimb));
    eccWipe(limbs.get(), count * sizeof(EccLimb));
    return ok;
}

rsa_key::rsa_key() {}

rsa_key::~rsa_key() {}

rsa_key::Derived* rsa_key::derivedFor() const {
    if (m_derived && LumvekMp::mp_cmp(m_derived->n, n) == 0 && LumvekMp::mp_cmp(m_derived->e, e) == 0)
        return m_derived.get();
    std::unique_ptr<Derived> fresh(new (std::nothrow) Derived);
    DataBuffer eBytes;
    if (!fresh || !LumvekMp::mp_copy(n, fresh->n) || !LumvekMp::mp_copy(e, fresh->e) ||
        !LumvekMp::mpint_to_db(e, eBytes))
        return nullptr;
    fresh->form = std::make_shared<PublicForm>();
    if (!fresh->form->n.set(n)) return nullptr;
    fresh->form->e.assign(eBytes.getData2(), eBytes.getData2() + eBytes.getSize());
    m_derived = std::move(fresh);
    return m_derived.get();
}

std::shared_ptr<const rsa_key::PublicForm> rsa_key::publicForm() const {
    std::lock_guard<std::mutex> hold(m_derivedLock);
    const Derived* d = derivedFor();
    return d ? d->form : nullptr;
}

std::shared_ptr<const rsa_key::PrivateForm> rsa_key::privateForm() const {
    typedef LumvekMp M;
    if (M::mp_iszero(p) || M::mp_iszero(q) || M::mp_iszero(dP) || M::mp_iszero(dQ) || M::mp_iszero(qInv))
        return nullptr;
    std::lock_guard<std::mutex> hold(m_derivedLock);
    Derived* d = derivedFor();
    if (!d) return nullptr;
    if (!d->priv || !sameNumbers(*d->priv, *this)) d->priv = makePrivateForm(*this);
    return d->priv;
}

bool rsa_key::takeBlinding(const PublicForm& form, EccLimb* blind, EccLimb* unblind) const {
    std::lock_guard<std::mutex> hold(m_derivedLock);
    Derived* d = derivedFor();
    if (!d || d->form.get() != &form) return false;
    const MontModulus& mod = form.n;
    if (d->blindingUses == 0 || d->blindingUses >= kBlindingReuse) {
        if (!d->drawBlinding()) return false;
    } else if (!mod.multiply(d->blind.data(), d->blind.data(), d->blind.data()) ||
               !mod.multiply(d->unblind.data(), d->unblind.data(), d->unblind.data())) {
        d->wipeBlinding();
        return false;
    }
    ++d->blindingUses;
    const size_t size = mod.limbs() * sizeof(EccLimb);
    memcpy(blind, d->blind.data(), size);
    memcpy(unblind, d->unblind.data(), size);
    return true;
}

unsigned rsa_key::get_ModulusBitLen() const { return static_cast<unsigned>(LumvekMp::mp_count_bits(n)); }

bool rsa_key::setPublicKey(const unsigned char* nBe, unsigned nLen, const unsigned char* eBe, unsigned eLen,
                           LogBase& log) {
    clear();
    if (!LumvekMp::mpint_from_bytes(n, nBe, static_cast<int>(nLen)) ||
        !LumvekMp::mpint_from_bytes(e, eBe, static_cast<int>(eLen)))
        return false;
    const int nBits = LumvekMp::mp_count_bits(n);
    // 16384 bits bounds the work a key from outside can ask for.
    if (nBits < 256 || nBits > 16384 || !LumvekMp::mp_isodd(n) || LumvekMp::mp_count_bits(e) < 2 ||
        !LumvekMp::mp_isodd(e) || LumvekMp::mp_cmp(e, n) >= 0) {
        log.LogError("Invalid RSA public key.");
        clear();
        return false;
    }
    return true;
}

bool rsa_key::setPrivateKey(const DataBuffer& nBe, const DataBuffer& eBe, const DataBuffer& dBe, const DataBuffer& pBe,
                            const DataBuffer& qBe, const DataBuffer& dPBe, const DataBuffer& dQBe,
                            const DataBuffer& qInvBe, LogBase& log) {
    if (!setPublicKey(nBe.getData2(), nBe.getSize(), eBe.getData2(), eBe.getSize(), log)) return false;
    auto set = [](mp_int& mp, const DataBuffer& b) {
        return LumvekMp::mpint_from_bytes(mp, b.getData2(), static_cast<int>(b.getSize()));
    };
    mp_int prod;
    if (!set(d, dBe) || !set(p, pBe) || !set(q, qBe) || !set(dP, dPBe) || !set(dQ, dQBe) || !set(qInv, qInvBe) ||
        !LumvekMp::mp_mul(p, q, prod) || LumvekMp::mp_cmp(prod, n) != 0) {
        log.LogError("RSA private key numbers do not match the modulus.");
        clear();
        return false;
    }
    m_isPrivate = true;
    return true;
}

namespace {

// The unsigned bytes of a non-negative INTEGER node.
bool integerBytes(const Asn1* node, DataBuffer& out) {
    if (!node || !node->isUniversal(Asn1::kTagInteger) || node->isConstructed()) return false;
    const DataBuffer* c = node->contentBytes();
    if (!c || c->empty() || (c->byteAt(0) & 0x80)) return false;
    out.clear();
    return out.append(*c);
}

// The RSA key inside an AlgorithmIdentifier-wrapped form, when the
// algorithm is rsaEncryption or RSASSA-PSS.
bool isRsaAlgorithm(const Asn1* algId) {
    StringBuffer oid;
    if (!algId || !algId->isSequence() || !algId->getAsnPart(0) || !algId->getAsnPart(0)->GetOid(oid)) return false;
    const char* t = oid.getString();
    return strcmp(t, lvoid::kRsaEncryption) == 0 || strcmp(t, lvoid::kRsaPss) == 0;
}

}  // namespace

bool rsa_key::loadRsaDer(const DataBuffer& der, LogBase& log) {
    LogContextExitor ctx(log, "loadRsaDer");
    clear();
    uint32_t consumed = 0;
    Asn1Owner root(Asn1::DecodeToAsn(der.getData2(), der.getSize(), consumed, log));
    if (!root || !root->isSequence()) {
        log.LogError("Not an RSA key in DER.");
        return false;
    }
    const Asn1* first = root->getAsnPart(0);
    const Asn1* second = root->getAsnPart(1);
    // SubjectPublicKeyInfo: the RSAPublicKey is in the BIT STRING.
    if (root->numAsnParts() == 2 && first && first->isSequence()) {
        DataBuffer inner;
        if (!isRsaAlgorithm(first) || !second || !second->getBitString(inner)) {
            log.LogError("Not an RSA key.");
            return false;
        }
        return loadRsaDer(inner, log);
    }
    // PrivateKeyInfo: version, algorithm, OCTET STRING with RSAPrivateKey.
    if (root->numAsnParts() >= 3 && second && second->isSequence()) {
        DataBuffer inner;
        const Asn1* octets = root->getAsnPart(2);
        if (!isRsaAlgorithm(second) || !octets || !octets->isUniversal(Asn1::kTagOctetString) ||
            !octets->getAsnContent(inner)) {
            log.LogError("Not an RSA key.");
            return false;
        }
        inner.setSecure(true);
        return loadRsaDer(inner, log);
    }
    DataBuffer v[9];
    for (DataBuffer& b : v) b.setSecure(true);
    if (root->numAsnParts() == 2) {
        if (!integerBytes(first, v[0]) || !integerBytes(second, v[1])) {
            log.LogError("Invalid RSA public key.");
            return false;
        }
        return setPublicKey(v[0].getData2(), v[0].getSize(), v[1].getData2(), v[1].getSize(), log);
    }
    // RSAPrivateKey: version, n, e, d, p, q, dP, dQ, qInv.
    if (root->numAsnParts() < 9) {
        log.LogError("Invalid RSA private key.");
        return false;
    }
    for (int i = 0; i < 9; ++i)
        if (!integerBytes(root->getAsnPart(i), v[i])) {
            log.LogError("Invalid RSA private key.");
            return false;
        }
    return setPrivateKey(v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], log);
}

bool rsa_key::copyFrom(const rsa_key& other) {
    if (this == &other) return true;
    clear();
    const mp_int* src[] = {&other.e, &other.n, &other.d, &other.p, &other.q, &other.dP, &other.dQ, &other.qInv};
    mp_int* dst[] = {&e, &n, &d, &p, &q, &dP, &dQ, &qInv};
    for (int i = 0; i < 8; ++i) {
        if (!LumvekMp::mp_copy(*src[i], *dst[i])) {
            clear();
            return false;
        }
    }
    m_isPrivate = other.m_isPrivate;
    return true;
}

void rsa_key::clear() {
    mp_int* all[] = {&e, &n, &d, &p, &q, &dP, &dQ, &qInv};
    for (mp_int* m : all) LumvekMp::mp_zero(*m);
    m_isPrivate = false;
    // The derived values go with the numbers (the private form and the
    // blinding pair are secrets).
    std::lock_guard<std::mutex> hold(m_derivedLock);
    m_derived.reset();
}
