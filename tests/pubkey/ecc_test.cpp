#include <gtest/gtest.h>

#include "../support/ToolRunner.h"
#include "PubkeyTestUtil.h"
#include "core/StringBuffer.h"
#include "crypto/Hash.h"
#include "crypto/prng.h"
#include "platform/LogBase.h"
#include "pubkey/EccKey.h"

using namespace pktest;

namespace {

const char* curveName(const std::string& c) {
    if (c == "P-256") return "secp256r1";
    if (c == "P-384") return "secp384r1";
    if (c == "P-521") return "secp521r1";
    return "secp256k1";
}

Bytes digest(const std::string& hashName, const Bytes& msg) {
    const int id = hashName == "SHA-256"   ? _lvHash::kSha256
                   : hashName == "SHA-384" ? _lvHash::kSha384
                                           : _lvHash::kSha512;
    unsigned char out[64];
    _lvHash::doHash(msg.data(), static_cast<unsigned>(msg.size()), id, out);
    return Bytes(out, out + _lvHash::hashLen(id));
}

bool loadPublic(_lvEccKey& key, const std::string& curve, const Bytes& x, const Bytes& y, LogBase& log) {
    DataBuffer point;
    point.appendChar(4);
    point.append(x.data(), static_cast<uint32_t>(x.size()));
    point.append(y.data(), static_cast<uint32_t>(y.size()));
    StringBuffer name(curveName(curve));
    return key.loadSshPubKey(name, point, log);
}

}  // namespace

// FIPS 186-3 SigVer (good and bad signatures, including off-curve keys) and
// SigGen records (the public key follows from d, the published r, s
// verify), for P-256, P-384, P-521 and secp256k1.
TEST(Ecdsa, PublishedVectors) {
    LogNull log;
    const std::vector<Record> recs = loadRecords("ecdsa_sigver.txt");
    ASSERT_GE(recs.size(), 80u);
    _lvPrngR250 prng;
    for (const Record& r : recs) {
        const std::string& curve = r.at("Curve");
        const size_t size = curve == "P-384" ? 48 : curve == "P-521" ? 66 : 32;
        const Bytes h = digest(r.at("Hash"), unhex(r.at("Msg")));
        const Bytes x = unhexPadded(r.at("Qx"), size), y = unhexPadded(r.at("Qy"), size);
        Bytes sig = unhexPadded(r.at("R"), size);
        const Bytes s = unhexPadded(r.at("S"), size);
        sig.insert(sig.end(), s.begin(), s.end());
        const bool expected = r.at("Result") == "P";

        _lvEccKey key;
        bool valid = false;
        if (loadPublic(key, curve, x, y, log)) {
            ASSERT_TRUE(key.eccVerifyHash(sig.data(), static_cast<unsigned>(sig.size()), false, h.data(),
                                          static_cast<unsigned>(h.size()), valid, log, 0));
        }
        EXPECT_EQ(valid, expected) << curve << " " << r.at("Msg").substr(0, 16);

        if (r.count("d")) {
            _lvEccKey priv;
            const Bytes d = unhexPadded(r.at("d"), size);
            StringBuffer name(curveName(curve));
            ASSERT_TRUE(priv.loadPrivateScalar(name, d.data(), static_cast<unsigned>(d.size()), log));
            EXPECT_EQ(hex(priv.m_pub.m_x.getData2(), size), hex(x));
            EXPECT_EQ(hex(priv.m_pub.m_y.getData2(), size), hex(y));
            DataBuffer mine;
            ASSERT_TRUE(priv.eccSignHash(h.data(), static_cast<unsigned>(h.size()), prng, false, mine, log));
            ASSERT_EQ(mine.getSize(), 2 * size);
            EXPECT_TRUE(key.eccVerifyHash(mine.getData2(), mine.getSize(), false, h.data(),
                                          static_cast<unsigned>(h.size()), valid, log, 0));
            EXPECT_TRUE(valid);
        }
    }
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
        const Bytes h = digest("SHA-256", {'a', 'b', 'c'});
        DataBuffer sig, point, shared;
        ASSERT_TRUE(key.eccSignHash(h.data(), 32, prng, false, sig, log));
        ASSERT_TRUE(key.exportEccPoint(point, log));
        ASSERT_TRUE(key.sharedSecret(peer, shared, log));
        // Our own check of it on every curve (a = 0 included); one bit off fails.
        bool valid = false;
        ASSERT_TRUE(key.eccVerifyHash(sig.getData2(), sig.getSize(), false, h.data(), 32, valid, log, 0));
        EXPECT_TRUE(valid) << curve;
        sig.getData2()[sig.getSize() - 1] ^= 1;
        ASSERT_TRUE(key.eccVerifyHash(sig.getData2(), sig.getSize(), false, h.data(), 32, valid, log, 0));
        EXPECT_FALSE(valid) << curve;
        sig.getData2()[sig.getSize() - 1] ^= 1;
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
    const Bytes n = unhex("ffffffff00000000ffffffffffffffffbce6faada7179e84f3b9cac2fc632551");

    struct Case {
        const char* what;
        Bytes sig;
    };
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
    bool valid = false;
    EXPECT_TRUE(key.eccVerifyHash(good.data(), 64, false, h.data(), 32, valid, log, 0));
    EXPECT_TRUE(valid);

    // Points: off the curve, x = p, and the wrong length for the curve.
    DataBuffer point;
    ASSERT_TRUE(key.exportEccPoint(point, log));
    _lvEccKey other;
    DataBuffer offCurve;
    offCurve.append(point);
    offCurve.getData2()[64] ^= 1;
    EXPECT_FALSE(other.loadEccPublicRaw(offCurve, log));
    DataBuffer xIsP;
    xIsP.append(point);
    const Bytes p = unhex("ffffffff00000001000000000000000000000000ffffffffffffffffffffffff");
    memcpy(xIsP.getData2() + 1, p.data(), 32);
    EXPECT_FALSE(other.loadEccPublicRaw(xIsP, log));
    DataBuffer zero;
    zero.appendChar(4);
    zero.appendCharN(0, 64);
    EXPECT_FALSE(other.loadEccPublicRaw(zero, log));
    DataBuffer shortPoint;
    shortPoint.append(point.getData2(), 64);
    EXPECT_FALSE(other.loadEccPublicRaw(shortPoint, log));
    DataBuffer compressed;
    compressed.append(point);
    compressed.getData2()[0] = 2;
    EXPECT_FALSE(other.loadEccPublicRaw(compressed, log));
    EXPECT_TRUE(other.loadEccPublicRaw(point, log));

    // ECDH with a key on another curve.
    _lvEccKey k1;
    StringBuffer k1name("secp256k1");
    ASSERT_TRUE(k1.generateNewKey(k1name, prng, log));
    DataBuffer shared;
    EXPECT_FALSE(key.sharedSecret(k1, shared, log));
}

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
