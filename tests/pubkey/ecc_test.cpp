/*
 * Checks the elliptic-curve code at three levels: field arithmetic, scalar multiplication and
 * whole ECDSA or ECDH operations. Expected results come from published vectors, from a second
 * implementation inside the library, or from python3's cryptography package. The vector and
 * python-built keys pass through loadPublic, which turns two coordinates into an encoded point,
 * and digest supplies the hash that is signed or verified. CpuFeatures::setPortableOnly is shared
 * state for the whole process, so tests that switch it run both settings and then put it back to
 * false. In the signature calls the return value says that the check ran, while the verdict
 * arrives in a separate valid flag.
 */
#include <gtest/gtest.h>

#include <random>
#include <sstream>

#include "../support/ToolRunner.h"
#include "PubkeyTestUtil.h"
#include "core/StringBuffer.h"
#include "crypto/CpuFeatures.h"
#include "crypto/Hash.h"
#include "crypto/prng.h"
#include "core/LogBase.h"
#include "pubkey/EccFixedField.h"
#include "pubkey/EccGroup.h"
#include "pubkey/EccKey.h"
#include "pubkey/P256Field.h"

using namespace pktest;

namespace {

// Translates the curve names of the vector file into the SEC names handed to the key loader.
// Whatever is not one of the three NIST names ends up as secp256k1, so a further curve in the
// vectors needs its own branch here.
const char* curveName(const std::string& c) {
    if (c == "P-256") return "secp256r1";
    if (c == "P-384") return "secp384r1";
    if (c == "P-521") return "secp521r1";
    return "secp256k1";
}

// Hashes msg with the algorithm a vector record names; a name other than SHA-256 or SHA-384
// selects SHA-512. The buffer has room for the longest of the three, 64 bytes, and hashLen cuts
// the result to the real length, so a SHA-256 digest comes back as 32 bytes.
Bytes digest(const std::string& hashName, const Bytes& msg) {
    const int id = hashName == "SHA-256"   ? _lvHash::kSha256
                   : hashName == "SHA-384" ? _lvHash::kSha384
                                           : _lvHash::kSha512;
    unsigned char out[64];
    _lvHash::doHash(msg.data(), static_cast<unsigned>(msg.size()), id, out);
    return Bytes(out, out + _lvHash::hashLen(id));
}

// Builds the encoded point as marker, X, Y and loads it. Nothing in the encoding tells where X
// ends, so both coordinates must already be padded to the field width. A false result means the
// key was refused, which PublishedVectors counts as a correct rejection when the record is a bad
// one.
bool loadPublic(_lvEccKey& key, const std::string& curve, const Bytes& x, const Bytes& y, LogBase& log) {
    DataBuffer point;
    // 4 is the SEC 1 marker for an uncompressed point, with both coordinates following in full.
    point.appendChar(4);
    point.append(x.data(), static_cast<uint32_t>(x.size()));
    point.append(y.data(), static_cast<uint32_t>(y.size()));
    StringBuffer name(curveName(curve));
    return key.loadSshPubKey(name, point, log);
}

}  // namespace

// FIPS 186-3 SigVer (good and bad signatures, including off-curve keys) and
// SigGen records (the public key follows from d, the published r, s
// verify), for P-256, P-384, P-521 and secp256k1; on the fastest and on the
// portable field arithmetic.
TEST(Ecdsa, PublishedVectors) {
    LogNull log;
    const std::vector<Record> recs = loadRecords("ecdsa_sigver.txt");
    // A floor on the number of records, since an empty or cut-off vector file would otherwise let
    // the loops below pass without testing much.
    ASSERT_GE(recs.size(), 80u);
    _lvPrngR250 prng;
    for (bool portable : {false, true}) {
        SCOPED_TRACE(portable ? "portable" : "fastest");
        CpuFeatures::setPortableOnly(portable);
        for (const Record& r : recs) {
            const std::string& curve = r.at("Curve");
            // Bytes per coordinate and per signature half. P-521 needs 66 because 521 bits are 65
            // full bytes and one bit more; P-256 and secp256k1 share 32.
            const size_t size = curve == "P-384" ? 48 : curve == "P-521" ? 66 : 32;
            const Bytes h = digest(r.at("Hash"), unhex(r.at("Msg")));
            const Bytes x = unhexPadded(r.at("Qx"), size), y = unhexPadded(r.at("Qy"), size);
            // r and s are joined with no length or separator, so each has to fill exactly size
            // bytes. A value with leading zero bytes would otherwise shift the boundary between
            // the two halves.
            Bytes sig = unhexPadded(r.at("R"), size);
            const Bytes s = unhexPadded(r.at("S"), size);
            sig.insert(sig.end(), s.begin(), s.end());
            const bool expected = r.at("Result") == "P";

            _lvEccKey key;
            // Starts as false so that a key refused by loadPublic counts as an invalid signature.
            // Records with an off-curve key expect just that, and they never reach eccVerifyHash.
            bool valid = false;
            if (loadPublic(key, curve, x, y, log)) {
                // The assertion holds for bad signatures as well: a mismatch is a normal outcome
                // reported through valid, not a failed call.
                ASSERT_TRUE(key.eccVerifyHash(sig.data(), static_cast<unsigned>(sig.size()), false, h.data(),
                                              static_cast<unsigned>(h.size()), valid, log, 0));
            }
            EXPECT_EQ(valid, expected) << curve << " " << r.at("Msg").substr(0, 16);

            // Only records that carry the private scalar go on to signing. The public point
            // computed from d has to equal the published one, coordinate by coordinate.
            if (r.count("d")) {
                _lvEccKey priv;
                const Bytes d = unhexPadded(r.at("d"), size);
                StringBuffer name(curveName(curve));
                ASSERT_TRUE(priv.loadPrivateScalar(name, d.data(), static_cast<unsigned>(d.size()), log));
                EXPECT_EQ(hex(priv.m_pub.m_x.getData2(), size), hex(x));
                EXPECT_EQ(hex(priv.m_pub.m_y.getData2(), size), hex(y));
                DataBuffer mine;
                // The new signature is not compared with the published r and s, because ECDSA
                // signatures depend on a per-signature nonce and many are valid for one hash. It
                // is verified instead, with the key loaded from the published coordinates and not
                // with priv, so signer and verifier share only the public point.
                ASSERT_TRUE(priv.eccSignHash(h.data(), static_cast<unsigned>(h.size()), prng, false, mine, log));
                ASSERT_EQ(mine.getSize(), 2 * size);
                EXPECT_TRUE(key.eccVerifyHash(mine.getData2(), mine.getSize(), false, h.data(),
                                              static_cast<unsigned>(h.size()), valid, log, 0));
                EXPECT_TRUE(valid);
            }
        }
    }
    // The switch outlives the test, so it is reset here for the tests that run later in the same
    // process.
    CpuFeatures::setPortableOnly(false);
}

// [k]P by the variable-base windows against the fixed-base comb, whose
// additions are all complete, for the scalars where the windows' cheaper
// addition could meet equal points: small k (the accumulator starts at
// infinity), n - 33 .. n + 33 (the last window adds the accumulator's own
// value or its negative) and, where the order's byte size leaves room (P-521
// by seven bits), multiples of n whose upper windows meet it too, compared
// with the comb's product of the same value mod n.
TEST(EccCurve, VariableBaseAgreesWithTheCombAtEdgeScalars) {
    for (bool portable : {false, true}) {
        SCOPED_TRACE(portable ? "portable" : "fastest");
        CpuFeatures::setPortableOnly(portable);
        for (EccCurveId id : {kEccP256, kEccP384, kEccP521, kEccSecp256k1}) {
            const EccGroup& g = *eccGroup(id);
            // Two widths are in play: scalars are as long as the order n, while coordinates are as
            // long as a field element.
            const unsigned nb = g.n.bytes(), fb = g.fieldBytes();
            Bytes n(nb);
            g.n.toBytes(g.n.modulus(), n.data());
            // f n + delta, big-endian, for small f and |delta|; false when
            // it does not fit.
            auto multiple = [&](int f, int delta, Bytes& k) {
                k.assign(nb, 0);
                // The whole delta enters at the lowest byte as the first carry, so it may be
                // negative or larger than a byte, as 64 * e + d is.
                int carry = delta;
                for (unsigned i = nb; i-- > 0;) {
                    const int v = f * n[i] + carry;
                    k[i] = static_cast<unsigned char>(v & 0xff);
                    // Subtracting the low byte first makes the division exact, which gives a floor
                    // for negative values too. For v = -5 the byte is 251 and the carry (-5 - 251)
                    // / 256 = -1, a proper borrow, whereas -5 / 256 would round to 0 and lose it.
                    carry = (v - (v & 0xff)) / 256;
                }
                // A carry left over means that the value is negative or needs more than nb bytes,
                // and k is then not usable.
                return carry == 0;
            };
            std::vector<std::pair<Bytes, Bytes>> cases;  // scalar, the same mod n
            Bytes k, r;
            for (int d = 1; d <= 40; ++d) {
                // With f = 0 the result is just d. These scalars are already below n, so the same
                // bytes serve both multiplication methods.
                multiple(0, d, k);
                cases.emplace_back(k, k);
            }
            // 32 n + 64 e + d with n + e = 32 m: the window above the
            // lowest adds d1 = e to 32 m = n + e, the same point.
            int e = -(n[nb - 1] & 31);
            // Brings e into -16 .. 15 while n + e stays a multiple of 32. The order of P-256 ends
            // in 0x51, whose low five bits are 17: e = -17 becomes 15, and 0x51 + 15 = 0x60. The
            // order of P-521 ends in 0x09, so e stays -9.
            if (e < -16) e += 32;
            for (int d = -33; d <= 33; ++d) {
                for (const auto& fo : {std::make_pair(1, 0), std::make_pair(32, 64 * e), std::make_pair(127, 0)}) {
                    const int offset = fo.second + d;
                    // Of the three multipliers only 1 fits on P-256, P-384 and secp256k1, whose
                    // orders fill their bytes to the top. P-521 keeps all three: n is below 2^521,
                    // so 127 n plus a small offset stays below 2^528, the limit of 66 bytes.
                    if (!multiple(fo.first, offset, k)) continue;
                    // The same scalar reduced mod n, for the comb: the multiple of n drops out and
                    // the offset remains, with one n added back if it is negative. For n - 33 this
                    // gives n - 33 again, for n + 33 it gives 33.
                    multiple(offset < 0 ? 1 : 0, offset, r);
                    cases.emplace_back(k, r);
                }
            }
            // Guards the skip above: 40 small scalars plus 67 values of d from -33 to 33, taken
            // three times on P-521 (241 cases) and once on the other curves (107 cases).
            ASSERT_EQ(cases.size(), id == kEccP521 ? 40u + 3 * 67 : 40u + 67);
            EccProjPoint inf, product;
            g.infinity(inf);
            // A multiple of the point at infinity has to stay at infinity, here with the scalar 6
            // from cases[5]. toAffineBytes reports that by returning false, as infinity has no
            // affine coordinates.
            g.scalarMul(product, cases[5].first.data(), nb, inf);
            // 80 bytes leave room for the widest coordinate here, the 66 bytes of P-521.
            unsigned char x[80], y[80];
            EXPECT_FALSE(g.toAffineBytes(product, x, y)) << id;
            for (const auto& c : cases) {
                EccProjPoint a, b;
                g.scalarMul(a, c.first.data(), nb, g.g);
                g.baseMul(b, c.second.data(), nb);
                unsigned char ax[80], ay[80], bx[80], by[80];
                const bool aFinite = g.toAffineBytes(a, ax, ay), bFinite = g.toAffineBytes(b, bx, by);
                // Both methods must agree on infinity before coordinates are compared. An exact
                // multiple of n, such as d = 0 with multiplier 1, reaches infinity on both sides,
                // and x and y then hold nothing to compare.
                ASSERT_EQ(aFinite, bFinite) << id << " " << hex(c.first);
                if (!aFinite) continue;
                EXPECT_EQ(hex(ax, fb) + hex(ay, fb), hex(bx, fb) + hex(by, fb)) << id << " " << hex(c.first);
            }
        }
    }
    CpuFeatures::setPortableOnly(false);
}

// P-256's own field (its special reduction, in assembly where the processor
// has ADX, and portable) against the generic Montgomery routines on the same
// modulus, for values at the limb and carry edges of p and random ones.
TEST(EccCurve, P256FieldMatchesGenericMontgomery) {
    const EccModulus& p = eccGroup(kEccP256)->p;
    using Generic = EccFixedField<P256Field::kLimbs>;
    std::vector<EccNum> vals;
    for (const char* h : {"00", "01", "02",
                          "ffffffff00000001000000000000000000000000fffffffffffffffffffffffe",  // p - 1
                          "ffffffff00000001000000000000000000000000fffffffffffffffffffffffd",
                          "ffffffff00000000ffffffffffffffffffffffffffffffffffffffffffffffff",
                          "ffffffff00000001000000000000000000000000ffffffff0000000000000000",
                          "ffffffff00000000000000000000000000000000000000000000000000000001",
                          "fffffffeffffffffffffffffffffffffffffffffffffffffffffffffffffffff",
                          "8000000000000000000000000000000000000000000000000000000000000000",
                          "00000000ffffffffffffffffffffffffffffffffffffffffffffffffffffffff",
                          "00000000fffffffeffffffffffffffffffffffff000000000000000000000001",  // 2^256 mod p
                          "0000000000000000000000000000000000000000000000010000000000000000"}) {
        const Bytes be = unhex(h);
        EccNum v;
        // The edge values are written at different lengths, from one byte to 32, and each has to
        // be accepted as a field element before it joins the list.
        ASSERT_TRUE(p.fromBytes(v, be.data(), static_cast<unsigned>(be.size()))) << h;
        vals.push_back(v);
    }
    // A fixed seed gives the same sequence on every run, so a failing pair can be reproduced.
    std::mt19937 rng(256);
    while (vals.size() < 40) {
        unsigned char be[32];
        for (unsigned char& c : be) c = static_cast<unsigned char>(rng());
        EccNum v;
        // A draw that fromBytes refuses is dropped and the loop draws again, so vals always ends
        // with 40 elements: the 13 listed above and 27 random ones.
        if (p.fromBytes(v, be, sizeof be)) vals.push_back(v);
    }
    // Results are compared as big-endian bytes produced by one common conversion, which also makes
    // the failure messages readable.
    auto text = [&](const EccNum& v) {
        unsigned char be[32];
        p.toBytes(v, be);
        return hex(be, 32);
    };
    // The portable path is tested everywhere; the assembly path joins only if the processor
    // supports it, since its instructions could not run otherwise.
    std::vector<bool> paths = {false};
    if (eccAdxAvailable()) paths.push_back(true);
    for (bool fast : paths) {
        SCOPED_TRACE(fast ? "assembly" : "portable");
        for (const EccNum& a : vals) {
            EccNum ours, theirs;
            P256Field::sqrWith(fast, ours, a);
            // The generic side is called with false on both passes, so the reference stays the
            // same while the P-256 side changes its path.
            Generic::sqrWith(false, p, theirs, a);
            EXPECT_EQ(text(ours), text(theirs)) << "sqr " << text(a);
            ours = a;
            // Input and output are the same object here and in the half below, so these routines
            // must not overwrite a limb they still have to read. The reference forms a + a + a in
            // two steps.
            P256Field::triple(p, ours, ours);
            Generic::add(p, theirs, a, a);
            Generic::add(p, theirs, theirs, a);
            EXPECT_EQ(text(ours), text(theirs)) << "triple " << text(a);
            // Halves, checked by doubling them back.
            ours = a;
            P256Field::half(ours, ours);
            // Because p is odd, each element has exactly one half, so doubling back to a proves
            // the result. An odd value has to borrow the modulus: half of 1 is (p + 1) / 2, and
            // twice that is p + 1, which reduces to 1.
            Generic::add(p, theirs, ours, ours);
            EXPECT_EQ(text(theirs), text(a)) << "half " << text(a);
            // ours still holds the half from the P-256 routine, so the generic half is compared
            // with it directly.
            Generic::Bound{p}.half(theirs, a);
            EXPECT_EQ(text(theirs), text(ours)) << "generic half " << text(a);
            // Runs through all 40 * 40 ordered pairs. Both orders matter for sub, where a - b and
            // b - a differ in whether p has to be added back, and the pairs include a value with
            // itself.
            for (const EccNum& b : vals) {
                P256Field::mulWith(fast, ours, a, b);
                Generic::mulWith(false, p, theirs, a, b);
                EXPECT_EQ(text(ours), text(theirs)) << "mul " << text(a) << " " << text(b);
                P256Field::add(p, ours, a, b);
                Generic::add(p, theirs, a, b);
                EXPECT_EQ(text(ours), text(theirs)) << "add " << text(a) << " " << text(b);
                P256Field::sub(p, ours, a, b);
                Generic::sub(p, theirs, a, b);
                EXPECT_EQ(text(ours), text(theirs)) << "sub " << text(a) << " " << text(b);
            }
        }
    }
}

// A signature whose point R has an x coordinate at or above the order n,
// so r = x - n: built by python3 from a chosen R (the key is solved for),
// and confirmed by python3's cryptography. A change of s breaks it.
TEST(Ecdsa, PointXAboveTheOrder) {
    // Verification computes R = u1 G + u2 Q, so with R, s and the hash fixed the script solves for
    // Q = u2^-1 (R - u1 G); n - u1 supplies the negative term. The private key is never known or
    // needed. The search for x starts at n + 1, so r = x - n is at least 1: a point at x = n + 5
    // would give r = 5. The exponent (p + 1) / 4 yields a square root because all four primes are
    // 3 mod 4. A verifier that compares x with r without reducing mod n would reject these
    // signatures.
    const std::string table = runPython(R"PY(
import hashlib
from cryptography.hazmat.primitives.asymmetric import ec, utils
from cryptography.hazmat.primitives import hashes
C = [
 ('P-256', 'ffffffff00000001000000000000000000000000ffffffffffffffffffffffff', -3,
  '5ac635d8aa3a93e7b3ebbd55769886bc651d06b0cc53b0f63bce3c3e27d2604b',
  'ffffffff00000000ffffffffffffffffbce6faada7179e84f3b9cac2fc632551',
  '6b17d1f2e12c4247f8bce6e563a440f277037d812deb33a0f4a13945d898c296',
  '4fe342e2fe1a7f9b8ee7eb4a7c0f9e162bce33576b315ececbb6406837bf51f5', 'sha256', ec.SECP256R1(), hashes.SHA256()),
 ('P-384', 'fffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffeffffffff0000000000000000ffffffff', -3,
  'b3312fa7e23ee7e4988e056be3f82d19181d9c6efe8141120314088f5013875ac656398d8a2ed19d2a85c8edd3ec2aef',
  'ffffffffffffffffffffffffffffffffffffffffffffffffc7634d81f4372ddf581a0db248b0a77aecec196accc52973',
  'aa87ca22be8b05378eb1c71ef320ad746e1d3b628ba79b9859f741e082542a385502f25dbf55296c3a545e3872760ab7',
  '3617de4a96262c6f5d9e98bf9292dc29f8f41dbd289a147ce9da3113b5f0b8c00a60b1ce1d7e819d7a431d7c90ea0e5f', 'sha384', ec.SECP384R1(), hashes.SHA384()),
 ('P-521', '1' + 'f' * 130, -3,
  '51953eb9618e1c9a1f929a21a0b68540eea2da725b99b315f3b8b489918ef109e156193951ec7e937b1652c0bd3bb1bf073573df883d2c34f1ef451fd46b503f00',
  '1fffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffa51868783bf2f966b7fcc0148f709a5d03bb5c9b8899c47aebb6fb71e91386409',
  'c6858e06b70404e9cd9e3ecb662395b4429c648139053fb521f828af606b4d3dbaa14b5e77efe75928fe1dc127a2ffa8de3348b3c1856a429bf97e7e31c2e5bd66',
  '11839296a789a3bc0045c8a5fb42c7d1bd998f54449579b446817afbd17273e662c97ee72995ef42640c550b9013fad0761353c7086a272c24088be94769fd16650', 'sha512', ec.SECP521R1(), hashes.SHA512()),
 ('secp256k1', 'fffffffffffffffffffffffffffffffffffffffffffffffffffffffefffffc2f', 0, '07',
  'fffffffffffffffffffffffffffffffebaaedce6af48a03bbfd25e8cd0364141',
  '79be667ef9dcbbac55a06295ce870b07029bfcdb2dce28d959f2815b16f81798',
  '483ada7726a3c4655da4fbfc0e1108a8fd17b448a68554199c47d08ffb10d4b8', 'sha256', ec.SECP256K1(), hashes.SHA256()),
]
for name, ph, a, bh, nh, gxh, gyh, hname, curve, halg in C:
    p, b, n = int(ph, 16), int(bh, 16), int(nh, 16)
    G = (int(gxh, 16), int(gyh, 16))
    def add(P, Q):
        if P is None: return Q
        if Q is None: return P
        if P[0] == Q[0] and (P[1] + Q[1]) % p == 0: return None
        if P == Q: l = (3 * P[0] * P[0] + a) * pow(2 * P[1], -1, p) % p
        else: l = (Q[1] - P[1]) * pow(Q[0] - P[0], -1, p) % p
        x = (l * l - P[0] - Q[0]) % p
        return (x, (l * (P[0] - x) - P[1]) % p)
    def mul(k, P):
        R = None
        for bit in bin(k)[2:]:
            R = add(R, R)
            if bit == '1': R = add(R, P)
        return R
    x = n + 1
    while True:
        rhs = (x ** 3 + a * x + b) % p
        y = pow(rhs, (p + 1) // 4, p)
        if y * y % p == rhs: break
        x += 1
    h = hashlib.new(hname, b'abc').digest()
    e = int.from_bytes(h, 'big') % n
    r, s = x - n, 0x1234567
    u1, u2 = e * pow(s, -1, n) % n, r * pow(s, -1, n) % n
    Q = mul(pow(u2, -1, n), add((x, y), mul(n - u1, G)))
    size = (p.bit_length() + 7) // 8
    pub = ec.EllipticCurvePublicNumbers(Q[0], Q[1], curve).public_key()
    pub.verify(utils.encode_dss_signature(r, s), h, ec.ECDSA(utils.Prehashed(halg)))
    f = lambda v: format(v, '0%dx' % (2 * size))
    print(name, f(Q[0]), f(Q[1]), f(r), f(s), h.hex())
)PY");
    std::istringstream lines(table);
    std::string curve, qx, qy, rs, ss, hs;
    int count = 0;
    LogNull log;
    // Each output line holds six words separated by blanks, in the order the script prints them:
    // curve, Qx, Qy, r, s and the hash. The numbers are padded to the field width there, so they
    // need no padding here.
    while (lines >> curve >> qx >> qy >> rs >> ss >> hs) {
        SCOPED_TRACE(curve);
        _lvEccKey key;
        ASSERT_TRUE(loadPublic(key, curve, unhex(qx), unhex(qy), log));
        Bytes sig = unhex(rs);
        const Bytes s = unhex(ss), h = unhex(hs);
        sig.insert(sig.end(), s.begin(), s.end());
        for (bool portable : {false, true}) {
            CpuFeatures::setPortableOnly(portable);
            bool valid = false;
            ASSERT_TRUE(key.eccVerifyHash(sig.data(), static_cast<unsigned>(sig.size()), false, h.data(),
                                          static_cast<unsigned>(h.size()), valid, log, 0));
            EXPECT_TRUE(valid) << (portable ? "portable" : "fastest");
        }
        CpuFeatures::setPortableOnly(false);
        // Changes s from 0x1234567 to 0x1234565. That is still between 1 and n - 1, so the
        // rejection has to come from the curve equation and not from the range check.
        sig.back() ^= 2;
        // Starts as true, so the call has to clear the flag itself for the test to pass.
        bool valid = true;
        ASSERT_TRUE(key.eccVerifyHash(sig.data(), static_cast<unsigned>(sig.size()), false, h.data(),
                                      static_cast<unsigned>(h.size()), valid, log, 0));
        EXPECT_FALSE(valid);
        ++count;
    }
    // One line per curve is required; a script that stops early or prints nothing would otherwise
    // leave the loop above with nothing to fail.
    EXPECT_EQ(count, 4);
}

// Our signatures and ECDH secrets checked by python3's cryptography, and
// its signature checked by us.
TEST(Ecdsa, AgreesWithPythonCryptography) {
    LogNull log;
    _lvPrngR250 prng;
    for (const char* curve : {"secp256r1", "secp384r1", "secp521r1", "secp256k1"}) {
        _lvEccKey key, peer;
        StringBuffer name(curve);
        ASSERT_TRUE(key.generateNewKey(name, prng, log));
        ASSERT_TRUE(peer.generateNewKey(name, prng, log));
        const unsigned size = key.m_curve.byteSize();
        // One SHA-256 digest serves all four curves, so P-384 and P-521 also sign a hash shorter
        // than their order. The script hashes the same text b'abc' by itself.
        const Bytes h = digest("SHA-256", {'a', 'b', 'c'});
        DataBuffer sig, point, shared;
        ASSERT_TRUE(key.eccSignHash(h.data(), 32, prng, false, sig, log));
        ASSERT_TRUE(key.exportEccPoint(point, log));
        // The product of both private scalars and the base point is the same from either side. The
        // script computes it from peer's scalar and key's public point, so one comparison covers
        // the agreement and the exported point.
        ASSERT_TRUE(key.sharedSecret(peer, shared, log));
        // Our own check of it on every curve (a = 0 included); one bit off fails.
        bool valid = false;
        ASSERT_TRUE(key.eccVerifyHash(sig.getData2(), sig.getSize(), false, h.data(), 32, valid, log, 0));
        EXPECT_TRUE(valid) << curve;
        sig.getData2()[sig.getSize() - 1] ^= 1;
        ASSERT_TRUE(key.eccVerifyHash(sig.getData2(), sig.getSize(), false, h.data(), 32, valid, log, 0));
        EXPECT_FALSE(valid) << curve;
        // Undoes the flip, because the script below has to receive the valid signature.
        sig.getData2()[sig.getSize() - 1] ^= 1;
        // The package expects DER signatures, so the script cuts our raw r and s apart at the
        // field width and encodes them again. verify raises an exception on a bad signature and
        // the secret is then never printed, so the single comparison of the output covers both
        // ECDSA and ECDH.
        const std::string script =
            "from cryptography.hazmat.primitives.asymmetric import ec, utils\n"
            "from cryptography.hazmat.primitives import hashes\n"
            "c=ec." +
            std::string(curve == std::string("secp256r1")   ? "SECP256R1"
                        : curve == std::string("secp384r1") ? "SECP384R1"
                        : curve == std::string("secp521r1") ? "SECP521R1"
                                                            : "SECP256K1") +
            "()\n"
            "pub=ec.EllipticCurvePublicKey.from_encoded_point(c, bytes.fromhex('" +
            hex(point.getData2(), point.getSize()) +
            "'))\n"
            "sig=bytes.fromhex('" +
            hex(sig.getData2(), sig.getSize()) +
            "')\n"
            "n=" +
            std::to_string(size) +
            "\n"
            "der=utils.encode_dss_signature(int.from_bytes(sig[:n],'big'), int.from_bytes(sig[n:],'big'))\n"
            "pub.verify(der, b'abc', ec.ECDSA(hashes.SHA256()))\n"
            "d=int('" +
            hex(peer.m_d.getData2(), peer.m_d.getSize()) +
            "',16)\n"
            "print(ec.derive_private_key(d, c).exchange(ec.ECDH(), pub).hex())\n";
        EXPECT_EQ(runPython(script), hex(shared.getData2(), shared.getSize()) + "\n") << curve;
    }
}

// Values outside the permitted ranges must be turned down in the way each call reports it:
// verification still returns true and clears valid, while point loading and key agreement return
// false. One P-256 key serves throughout, and the unchanged signature and point are tried as well,
// to show that the changes cause the refusals.
TEST(Ecdsa, HostileInputsFail) {
    LogNull log;
    _lvPrngR250 prng;
    _lvEccKey key;
    StringBuffer name("P-256");
    ASSERT_TRUE(key.generateNewKey(name, prng, log));
    const Bytes h(32, 0x5a);
    DataBuffer sig;
    ASSERT_TRUE(key.eccSignHash(h.data(), 32, prng, false, sig, log));
    const Bytes good(sig.getData2(), sig.getData2() + 64);
    // The order of P-256. Valid r and s lie in 1 .. n - 1, so 0 and n are the nearest values
    // outside; both are 0 mod n, and such an s has no inverse.
    const Bytes n = unhex("ffffffff00000000ffffffffffffffffbce6faada7179e84f3b9cac2fc632551");

    struct Case {
        const char* what;
        Bytes sig;
    };
    // Each copy changes one half and leaves the other valid. r fills bytes 0 to 31 and s bytes 32
    // to 63.
    Bytes zeroR = good, zeroS = good, rIsN = good, sIsN = good;
    std::fill(zeroR.begin(), zeroR.begin() + 32, 0);
    std::fill(zeroS.begin() + 32, zeroS.end(), 0);
    std::copy(n.begin(), n.end(), rIsN.begin());
    std::copy(n.begin(), n.end(), sIsN.begin() + 32);
    const Case cases[] = {{"r = 0", zeroR}, {"s = 0", zeroS}, {"r = n", rIsN}, {"s = n", sIsN}};
    for (const Case& c : cases) {
        bool valid = true;
        EXPECT_TRUE(key.eccVerifyHash(c.sig.data(), 64, false, h.data(), 32, valid, log, 0)) << c.what;
        EXPECT_FALSE(valid) << c.what;
    }
    // The control case: the same key and hash still accept the untouched signature.
    bool valid = false;
    EXPECT_TRUE(key.eccVerifyHash(good.data(), 64, false, h.data(), 32, valid, log, 0));
    EXPECT_TRUE(valid);

    // Points: off the curve, x = p, and the wrong length for the curve.
    DataBuffer point;
    ASSERT_TRUE(key.exportEccPoint(point, log));
    _lvEccKey other;
    DataBuffer offCurve;
    offCurve.append(point);
    // The point has 65 bytes: the marker, X at 1 to 32 and Y at 33 to 64. This alters the lowest
    // bit of Y; for a given x only y and p - y lie on the curve.
    offCurve.getData2()[64] ^= 1;
    EXPECT_FALSE(other.loadEccPublicRaw(offCurve, log));
    DataBuffer xIsP;
    xIsP.append(point);
    const Bytes p = unhex("ffffffff00000001000000000000000000000000ffffffffffffffffffffffff");
    // p is congruent to 0 but is not a reduced coordinate, which must be below p. Accepting it
    // would give one field element two encodings.
    memcpy(xIsP.getData2() + 1, p.data(), 32);
    EXPECT_FALSE(other.loadEccPublicRaw(xIsP, log));
    DataBuffer zero;
    zero.appendChar(4);
    // The point (0, 0) does not satisfy the curve equation, because the constant b of P-256 is not
    // zero.
    zero.appendCharN(0, 64);
    EXPECT_FALSE(other.loadEccPublicRaw(zero, log));
    DataBuffer shortPoint;
    shortPoint.append(point.getData2(), 64);
    EXPECT_FALSE(other.loadEccPublicRaw(shortPoint, log));
    DataBuffer compressed;
    compressed.append(point);
    // Marker 2 announces a compressed point, which carries X alone, so it does not match the 65
    // bytes that are present.
    compressed.getData2()[0] = 2;
    EXPECT_FALSE(other.loadEccPublicRaw(compressed, log));
    // The same object that refused the five inputs above must still take a good point, so a failed
    // load may not leave it unusable.
    EXPECT_TRUE(other.loadEccPublicRaw(point, log));

    // ECDH with a key on another curve.
    _lvEccKey k1;
    StringBuffer k1name("secp256k1");
    ASSERT_TRUE(k1.generateNewKey(k1name, prng, log));
    DataBuffer shared;
    // P-256 and secp256k1 both have 32-byte coordinates, so sizes alone cannot tell the keys apart
    // and the curves themselves have to be compared.
    EXPECT_FALSE(key.sharedSecret(k1, shared, log));
}

// Looks curves up by SSH name, NIST name, upper-case SEC name, OID and the alias prime256v1, then
// reads back the short name, the OID and the size. Different spellings of one curve have to give
// the same answers, as the first and last rows do for P-256. An unsupported name must fail and not
// fall back to some default curve.
TEST(EccCurve, NamesAndTexts) {
    LogNull log;
    struct NameCase {
        const char* name;
        const char* putty;
        const char* oid;
        unsigned bits;
    };
    const NameCase cases[] = {{"ecdsa-sha2-nistp256", "nistp256", "1.2.840.10045.3.1.7", 256},
                              {"P-384", "nistp384", "1.3.132.0.34", 384},
                              {"SECP521R1", "nistp521", "1.3.132.0.35", 521},
                              {"1.3.132.0.10", "secp256k1", "1.3.132.0.10", 256},
                              {"prime256v1", "nistp256", "1.2.840.10045.3.1.7", 256}};
    for (const NameCase& c : cases) {
        _lvEccCurve curve;
        ASSERT_TRUE(curve.loadCurveByName(c.name, log)) << c.name;
        StringBuffer putty, oid;
        curve.puttyCurveName(putty);
        curve.getOid(oid);
        EXPECT_STREQ(putty.getString(), c.putty);
        EXPECT_STREQ(oid.getString(), c.oid);
        EXPECT_EQ(curve.bits(), c.bits);
    }
    _lvEccCurve none;
    EXPECT_FALSE(none.loadCurveByName("P-192", log));
}
