// DSA keys and signatures. A key holds the domain parameters p, q, g, the
// public value y and, for a private key, x.
#pragma once

#include "pubkey/LumvekMp.h"

class DataBuffer;
class LogBase;
class StringBuffer;

class dsa_key {
public:
    dsa_key() {}
    virtual ~dsa_key() {}

    mp_int p, q, g, y, x;
    unsigned m_qBytes = 0;  // the subgroup size in bytes
    bool m_isPrivate = false;

    bool isPrivate() const { return m_isPrivate; }
    unsigned get_ModulusBitLen() const;

    // Big-endian numbers; x may be empty for a public key. Checks that q
    // divides p - 1, 1 < g < p, 1 < y < p and 0 < x < q.
    bool setKey(const DataBuffer& pBe, const DataBuffer& qBe, const DataBuffer& gBe, const DataBuffer& yBe,
                const DataBuffer& xBe, LogBase& log);
    void clear();
};

class _lvDsa {
public:
    virtual ~_lvDsa() {}

    // r then s, each the subgroup size, with a nonce drawn uniformly from
    // [1, q-1]. The digest is cut to the subgroup size.
    static bool sign_hash_raw(const unsigned char* hash, unsigned hashLen, const dsa_key& key, DataBuffer& out,
                              LogBase& log);
    // The DER SEQUENCE { r, s }.
    static bool sign_hash(const unsigned char* hash, unsigned hashLen, const dsa_key& key, DataBuffer& sig,
                          LogBase& log);
    // Verifies a DER signature; false when the check cannot be made (a
    // signature that is not strict DER is a failed check: valid false).
    static bool verify_hash(const unsigned char* sig, unsigned sigLen, const unsigned char* hash, unsigned hashLen,
                            const dsa_key& key, bool& valid, LogBase& log);
    // SSH's "ssh-dss" signature value: 20-byte r and 20-byte s.
    static bool sign_hash_for_ssh(const unsigned char* hash, unsigned hashLen, const dsa_key& key, DataBuffer& out,
                                  LogBase& log);
    // False when the check cannot be made; valid tells the outcome.
    static bool verify_hash_raw(const unsigned char* r, unsigned rLen, const unsigned char* s, unsigned sLen,
                                const unsigned char* hash, unsigned hashLen, const dsa_key& key, bool& valid,
                                LogBase& log);
    // A bare 40-byte r and s or an "ssh-dss" signature blob; the data is
    // SHA-1 digested first unless isHash is set.
    static bool dssVerifySig(const dsa_key& key, const unsigned char* sig, unsigned sigLen, bool isHash,
                             const unsigned char* data, unsigned dataLen, bool& valid, LogBase& log);

    // string "ssh-dss", mpint p, q, g, y.
    static bool toSshPublicBlob(const dsa_key& key, DataBuffer& out);
    static bool calc_fingerprint(const dsa_key& key, StringBuffer& out);
    static bool calc_fingerprint_digest(int hashId, const dsa_key& key, DataBuffer& out);
};
