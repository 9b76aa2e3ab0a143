// Elliptic-curve keys on secp256r1, secp384r1, secp521r1 and secp256k1:
// the named curve, the public point, the private scalar, ECDSA signatures
// and ECDH. Every point that comes from outside is checked to lie on the
// curve before it is used.
#pragma once

#include "core/DataBuffer.h"

class LogBase;
class StringBuffer;
class _lvPrng;

class _lvEccCurve {
public:
    virtual ~_lvEccCurve() {}

    // Accepts "secp256r1", "prime256v1", "P-256", "nistp256",
    // "ecdsa-sha2-nistp256", the dotted OID and the same forms of the other
    // curves, in any letter case. False, the curve unset, for other names.
    bool loadCurveByName(const char* name, LogBase& log);
    bool loadCurveByName(const StringBuffer& name, LogBase& log);
    // "nistp256", "nistp384", "nistp521" or "secp256k1".
    void puttyCurveName(StringBuffer& out) const;
    // "secp256r1", "secp384r1", "secp521r1" or "secp256k1".
    void getCurveName(StringBuffer& out) const;
    void getOid(StringBuffer& out) const;

    bool isLoaded() const { return m_id != 0; }
    int curveId() const { return m_id; }
    unsigned bits() const;
    unsigned byteSize() const { return (bits() + 7) / 8; }
    void clear() { m_id = 0; }

private:
    int m_id = 0;
};

// An affine point: x and y as big-endian bytes of the coordinate size.
class _lvEccPoint {
public:
    virtual ~_lvEccPoint() {}

    DataBuffer m_x;
    DataBuffer m_y;

    // Appends 04, then x and y each padded to coordSize bytes.
    bool exportEccPoint(unsigned coordSize, DataBuffer& out, LogBase& log) const;
    // Reads an uncompressed X9.63 point (04 x y). Whether it lies on a curve
    // is the key's check.
    bool loadEccPoint(const DataBuffer& bytes, LogBase& log);
    void clear();
};

class _lvEccKey {
public:
    _lvEccKey() { m_d.setSecure(true); }
    virtual ~_lvEccKey() {}

    _lvEccCurve m_curve;
    _lvEccPoint m_pub;
    DataBuffer m_d;  // the private scalar, big-endian, curve size; empty for a public key

    bool isPrivate() const { return !m_d.empty(); }
    void clear();

    bool generateNewKey(const StringBuffer& curveName, _lvPrng& prng, LogBase& log);
    // A private key from its scalar (1 <= d < n); the public point follows.
    bool loadPrivateScalar(const StringBuffer& curveName, const unsigned char* d, unsigned n, LogBase& log);
    // An uncompressed point whose length selects the curve (65, 97, 133).
    bool loadEccPublicRaw(const DataBuffer& point, LogBase& log);
    bool loadSshPubKey(const StringBuffer& curveName, const DataBuffer& point, LogBase& log);
    bool loadPrivateFromPuttySsh(const StringBuffer& curveName, const DataBuffer& point, const DataBuffer& privBytes,
                                 LogBase& log);

    bool exportEccPoint(DataBuffer& out, LogBase& log) const;
    // ECDH: the x coordinate of d * Q, left-padded to the curve size.
    bool sharedSecret(const _lvEccKey& peer, DataBuffer& out, LogBase& log) const;

    // ECDSA with a nonce drawn uniformly from [1, n-1] by rejection. With
    // asn the DER SEQUENCE { r, s }, else r then s, each the curve size.
    bool eccSignHash(const unsigned char* hash, unsigned hashLen, _lvPrng& prng, bool asn, DataBuffer& out,
                     LogBase& log) const;
    // The SSH signature blob: mpint r, mpint s.
    bool eccSignHash_forSsh(const unsigned char* hash, unsigned hashLen, _lvPrng& prng, DataBuffer& out,
                            LogBase& log) const;
    // False when the check cannot be made; valid tells the outcome. DER
    // signatures are recognised (and required with asn); a raw signature
    // is r then s: halves, or r of rLen bytes when rLen is given.
    bool eccVerifyHash(const unsigned char* sig, unsigned sigLen, bool asn, const unsigned char* hash, unsigned hashLen,
                       bool& valid, LogBase& log, unsigned rLen) const;

    // r then s (equal halves) as the DER SEQUENCE TLS sends.
    static bool eccWrapSigAsn_forTls(const unsigned char* rawSig, unsigned len, DataBuffer& out, LogBase& log);

    void getCurveOid(StringBuffer& out) const { m_curve.getOid(out); }
    void getJwkCurveName(StringBuffer& out, LogBase& log) const;
    unsigned get_ModulusBitLen() const { return m_curve.bits(); }

    // string "ecdsa-sha2-<curve>", string <curve>, string point.
    bool toSshPublicBlob(DataBuffer& out, LogBase& log) const;
    // "ecdsa-sha2-nistp256 256 " and the colon-separated MD5 of the blob.
    bool calc_fingerprint(StringBuffer& out, LogBase& log) const;
    bool calc_fingerprint_digest(int hashId, DataBuffer& out, LogBase& log) const;
    bool toEccPublicKeyXmlDSig(StringBuffer& out, LogBase& log) const;

private:
    bool setPublicPoint(const unsigned char* x, const unsigned char* y, LogBase& log);
    bool signRaw(const unsigned char* hash, unsigned hashLen, _lvPrng& prng, unsigned char* r, unsigned char* s,
                 LogBase& log) const;
};
