// An RSA key: the public pair (n, e) and, for a private key, d and the CRT
// numbers p, q, dP = d mod (p-1), dQ = d mod (q-1), qInv = q^-1 mod p.
#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "pubkey/LumvekMp.h"
#include "pubkey/MontExp.h"

class DataBuffer;
class LogBase;

class rsa_key {
public:
    rsa_key();
    virtual ~rsa_key();

    mp_int e, n, d, p, q, dP, dQ, qInv;
    bool m_isPrivate = false;

    bool isPrivate() const { return m_isPrivate; }
    // 0 for an empty key.
    unsigned get_ModulusBitLen() const;
    unsigned modulusByteLen() const { return (get_ModulusBitLen() + 7) / 8; }

    // Sets a public key from big-endian n and e; false for an even or tiny
    // modulus or an exponent below 3.
    bool setPublicKey(const unsigned char* nBe, unsigned nLen, const unsigned char* eBe, unsigned eLen, LogBase& log);
    // Sets a private key from its eight numbers (big-endian), checking that
    // n = p q.
    bool setPrivateKey(const DataBuffer& nBe, const DataBuffer& eBe, const DataBuffer& dBe, const DataBuffer& pBe,
                       const DataBuffer& qBe, const DataBuffer& dPBe, const DataBuffer& dQBe, const DataBuffer& qInvBe,
                       LogBase& log);
    // PKCS#1 RSAPrivateKey or RSAPublicKey, PKCS#8 PrivateKeyInfo or
    // SubjectPublicKeyInfo of an RSA (or RSASSA-PSS) key.
    bool loadRsaDer(const DataBuffer& der, LogBase& log);
    bool copyFrom(const rsa_key& other);
    void clear();

    // n in the exponentiation's limbs (with R^2 mod n) and e's bytes.
    struct PublicForm {
        MontModulus n;
        std::vector<unsigned char> e;
    };
    // Values derived from n and e and kept between operations, as
    // recomputing them would cost more than a verification: the public
    // form, and a blinding pair r^e and r^-1 mod n that is squared after
    // each use and drawn anew every 32 uses. Safe from several threads;
    // derived again whenever n or e has changed. publicForm is null for a
    // key without a usable modulus.
    std::shared_ptr<const PublicForm> publicForm() const;
    // p and q in the exponentiation's limbs (with R^2 mod each), dP, dQ and
    // qInv as limbs of their prime's size, and qInv R mod p (Montgomery form),
    // for the CRT halves of a private operation. Wiped when dropped.
    struct PrivateForm {
        MontModulus p, q;
        std::vector<EccLimb> dP, dQ, qInv, qInvR;
        ~PrivateForm();
        // v = v^d mod n in place, for v below n = p q of k limbs, by the two
        // halves (m1 = v^dP mod p, m2 = v^dQ mod q, each exponent blinded)
        // and v = m2 + ((m1 - m2) qInv mod p) q, all on limbs in time that
        // depends only on the sizes; false when memory or randomness runs out.
        bool power(EccLimb* v, unsigned k) const;
    };
    // The private form, kept beside the public one and derived again
    // whenever p, q, dP, dQ or qInv has changed (compared in constant time);
    // null when they do not make one (absent, or p or q not odd).
    std::shared_ptr<const PrivateForm> privateForm() const;
    // The pair for form (from publicForm) in Montgomery form (times R mod
    // n), form.n.limbs() limbs each; false when form is not this key's.
    bool takeBlinding(const PublicForm& form, EccLimb* blind, EccLimb* unblind) const;

private:
    struct Derived;
    // Holds the lock; null when n or e no longer match what was derived.
    Derived* derivedFor() const;

    mutable std::mutex m_derivedLock;
    mutable std::unique_ptr<Derived> m_derived;
};
