#include <gtest/gtest.h>

#include <memory>

#include "KeysTestUtil.h"
#include "keys/PublicKey.h"
#include "pubkey/Asn1.h"
#include "core/LogBase.h"

using namespace keytest;

namespace {

struct KeyKind {
    const char* name;
    const char* genpkey;  // openssl genpkey arguments
    int type;
    int bits;
};

const KeyKind kKinds[] = {
    {"rsa", "-algorithm RSA -pkeyopt rsa_keygen_bits:2048", _lvPublicKey::kRsa, 2048},
    {"p256", "-algorithm EC -pkeyopt ec_paramgen_curve:P-256", _lvPublicKey::kEcc, 256},
    {"p384", "-algorithm EC -pkeyopt ec_paramgen_curve:P-384", _lvPublicKey::kEcc, 384},
    {"p521", "-algorithm EC -pkeyopt ec_paramgen_curve:P-521", _lvPublicKey::kEcc, 521},
    {"k256", "-algorithm EC -pkeyopt ec_paramgen_curve:secp256k1", _lvPublicKey::kEcc, 256},
    {"ed25519", "-algorithm ED25519", _lvPublicKey::kEd25519, 256},
    {"dsa", "-paramfile DSAPARAMS", _lvPublicKey::kDsa, 2048},
};

// One key of each kind made by openssl, with the forms openssl writes of it.
class OpensslKeys : public ::testing::Test {
protected:
    static TempDir* s_dir;

    static void SetUpTestSuite() {
        s_dir = new TempDir();
        const std::string d = s_dir->path();
        sh("openssl genpkey -genparam -algorithm DSA -pkeyopt dsa_paramgen_bits:2048 -out " + d + "/dsap.pem");
        for (const KeyKind& k : kKinds) {
            std::string gen = k.genpkey;
            const size_t at = gen.find("DSAPARAMS");
            if (at != std::string::npos) gen.replace(at, 9, d + "/dsap.pem");
            const std::string f = d + "/" + k.name;
            sh("openssl genpkey " + gen + " -out " + f + ".pem");
            sh("openssl pkcs8 -topk8 -nocrypt -in " + f + ".pem -outform DER -out " + f + ".p8.der");
            sh("openssl pkey -in " + f + ".pem -traditional -outform DER -out " + f + ".trad.der");
            sh("openssl pkey -in " + f + ".pem -traditional -out " + f + ".trad.pem");
            sh("openssl pkey -in " + f + ".pem -pubout -outform DER -out " + f + ".pub.der");
            sh("openssl pkey -in " + f + ".pem -pubout -out " + f + ".pub.pem");
        }
        sh("openssl rsa -in " + d + "/rsa.pem -RSAPublicKey_out -outform DER -out " + d + "/rsa.pkcs1pub.der");
    }
    static void TearDownTestSuite() {
        delete s_dir;
        s_dir = nullptr;
    }

    static std::string file(const KeyKind& k, const char* suffix) { return s_dir->read(std::string(k.name) + suffix); }
};

TempDir* OpensslKeys::s_dir = nullptr;

}  // namespace

// Every DER form openssl writes loads, and what we write back is byte for
// byte what openssl wrote: PKCS#8, the traditional forms and SPKI.
TEST_F(OpensslKeys, DerFormsMatchOpensslBothWays) {
    LogNull log;
    for (const KeyKind& k : kKinds) {
        SCOPED_TRACE(k.name);
        const std::string p8 = file(k, ".p8.der"), trad = file(k, ".trad.der"), pub = file(k, ".pub.der");
        ASSERT_FALSE(p8.empty());
        for (const std::string* form : {&p8, &trad}) {
            _lvPublicKey key;
            ASSERT_TRUE(key.loadAnyDer(db(*form), log));
            EXPECT_EQ(key.getKeyType(), k.type);
            EXPECT_EQ(key.getBitLength(), k.bits);
            EXPECT_TRUE(key.isPrivateKey());
            DataBuffer out;
            ASSERT_TRUE(key.toPrivKeyDer(false, out, log));
            EXPECT_TRUE(str(out) == p8);
            if (k.type != _lvPublicKey::kEd25519) {
                ASSERT_TRUE(key.toPrivKeyDer(true, out, log));
                EXPECT_TRUE(str(out) == trad);
            }
            ASSERT_TRUE(key.toPubKeyDer(k.type == _lvPublicKey::kEcc, out, log));
            EXPECT_TRUE(str(out) == pub);
        }
        _lvPublicKey pk;
        ASSERT_TRUE(pk.loadAnyDer(db(pub), log));
        EXPECT_FALSE(pk.isPrivateKey());
        EXPECT_EQ(pk.getBitLength(), k.bits);
        DataBuffer out;
        EXPECT_FALSE(pk.toPrivKeyDer(false, out, log));
        ASSERT_TRUE(pk.toPubKeyDer(k.type == _lvPublicKey::kEcc, out, log));
        EXPECT_TRUE(str(out) == pub);

        // The key id pairs a private key with its public key.
        _lvPublicKey priv;
        ASSERT_TRUE(priv.loadAnyDer(db(p8), log));
        StringBuffer a, b;
        ASSERT_TRUE(priv.getLumvekKeyId64(a, log));
        ASSERT_TRUE(pk.getLumvekKeyId64(b, log));
        EXPECT_EQ(str(a), str(b));
    }
}

TEST_F(OpensslKeys, RsaPkcs1PublicKeyAndTypeNames) {
    LogNull log;
    const std::string pkcs1 = s_dir->read("rsa.pkcs1pub.der");
    _lvPublicKey key;
    ASSERT_TRUE(key.loadAnyDer(db(pkcs1), log));
    EXPECT_STREQ(key.keyTypeStr(), "RSA");
    DataBuffer out;
    ASSERT_TRUE(key.toPubKeyDer(true, out, log));
    EXPECT_EQ(str(out), pkcs1);

    const char* names[] = {"RSA", "ECDSA", "ECDSA", "ECDSA", "ECDSA", "EDDSA", "DSA"};
    for (size_t i = 0; i < sizeof kKinds / sizeof kKinds[0]; ++i) {
        _lvPublicKey k2;
        ASSERT_TRUE(k2.loadAnyDer(db(file(kKinds[i], ".pub.der")), log));
        EXPECT_STREQ(k2.keyTypeStr(), names[i]);
    }
    _lvPublicKey none;
    EXPECT_STREQ(none.keyTypeStr(), "NONE");
    EXPECT_TRUE(none.isEmpty());
    EXPECT_FALSE(none.toPubKeyDer(false, out, log));
}

// A copy is deep: it survives the original, and clear empties it.
TEST_F(OpensslKeys, CopyAndClear) {
    LogNull log;
    for (const KeyKind& k : kKinds) {
        SCOPED_TRACE(k.name);
        std::unique_ptr<_lvPublicKey> a(_lvPublicKey::createNewObject());
        ASSERT_TRUE(a->loadAnyDer(db(file(k, ".p8.der")), log));
        _lvPublicKey b;
        ASSERT_TRUE(b.copyFromPubKey(*a, log));
        a.reset();
        DataBuffer out;
        ASSERT_TRUE(b.toPrivKeyDer(false, out, log));
        EXPECT_TRUE(str(out) == file(k, ".p8.der"));
        b.clear();
        EXPECT_TRUE(b.isEmpty());
        EXPECT_FALSE(b.toPrivKeyDer(false, out, log));
    }
}

// Truncated and corrupted DER fails without a crash; a SEC 1 key whose
// stored public point is not its own is refused.
TEST_F(OpensslKeys, DamagedDerFails) {
    LogNull log;
    for (const KeyKind& k : kKinds) {
        SCOPED_TRACE(k.name);
        const std::string p8 = file(k, ".p8.der");
        for (size_t cut : {size_t(0), size_t(1), p8.size() / 2, p8.size() - 1}) {
            _lvPublicKey key;
            EXPECT_FALSE(key.loadAnyDer(db(p8.substr(0, cut)), log)) << cut;
        }
    }
    std::string trad = file(kKinds[1], ".trad.der");
    trad[trad.size() - 5] ^= 1;  // inside the public point
    _lvPublicKey key;
    EXPECT_FALSE(key.loadAnyDer(db(trad), log));
}

TEST(PublicKey, RawEcKeysByLength) {
    LogNull log;
    XString pw;
    struct {
        unsigned len;
        const char* pw;
        int bits;
    } cases[] = {{32, "", 256}, {32, "secp256k1", 256}, {48, "", 384}, {66, "", 521}};
    for (auto& c : cases) {
        DataBuffer d;
        d.appendCharN(0, c.len - 1);
        d.appendChar(7);
        pw.setFromUtf8(c.pw);
        _lvPublicKey key;
        ASSERT_TRUE(key.loadAnyDerPw(d, pw, log)) << c.len;
        EXPECT_EQ(key.getBitLength(), c.bits);
        StringBuffer curve;
        key.getEccKey_careful()->m_curve.getCurveName(curve);
        EXPECT_EQ(str(curve) == "secp256k1", std::string(c.pw) == "secp256k1");
    }
    // An uncompressed point selects the curve by its length.
    _lvPublicKey priv;
    DataBuffer d, point;
    d.appendCharN(0, 47);
    d.appendChar(9);
    pw.setFromUtf8("");
    ASSERT_TRUE(priv.loadAnyDerPw(d, pw, log));
    ASSERT_TRUE(priv.getEccKey_careful()->exportEccPoint(point, log));
    _lvPublicKey pub;
    ASSERT_TRUE(pub.loadEccPublicRaw(point, log));
    EXPECT_EQ(pub.getBitLength(), 384);
    point.getData2()[0] = 2;
    EXPECT_FALSE(pub.loadEccPublicRaw(point, log));
}

// Explicit parameters whose cofactor is not the curve's (0, 2) or absent
// describe another group: such a key is refused, while the same DER with
// the cofactor put back loads.
TEST_F(OpensslKeys, EcExplicitParametersNeedTheCurvesCofactor) {
    LogNull log;
    const std::string der = toolOutput("openssl ec -in " + s_dir->file("p256") +
                                       ".pem -param_enc explicit -outform DER -pubout 2>/dev/null");
    struct Case {
        const char* what;
        int cofactor;  // -1: the cofactor removed
        bool loads;
    };
    for (const Case& c :
         {Case{"one", 1, true}, Case{"zero", 0, false}, Case{"two", 2, false}, Case{"absent", -1, false}}) {
        SCOPED_TRACE(c.what);
        uint32_t used = 0;
        Asn1Owner spki(Asn1::DecodeToAsn(reinterpret_cast<const unsigned char*>(der.data()),
                                         static_cast<uint32_t>(der.size()), used, log));
        ASSERT_TRUE(spki);
        Asn1* params = spki->digForNode("12");
        ASSERT_TRUE(params && params->isSequence() && params->numAsnParts() == 6);
        if (c.cofactor < 0) {
            Asn1Owner removed(params->removeAsnPart(5));
        } else {
            const unsigned char value = static_cast<unsigned char>(c.cofactor);
            ASSERT_TRUE(params->getAsnPart(5)->setAsnContent(&value, 1));
        }
        DataBuffer edited;
        ASSERT_TRUE(spki->EncodeToDer(edited, false, log));
        _lvPublicKey key;
        EXPECT_EQ(key.loadAnyDer(edited, log), c.loads);
    }
}

// EC keys with explicit curve parameters, as openssl writes them, load; our
// explicit form is what openssl reads as the same key.
TEST_F(OpensslKeys, EcExplicitParameters) {
    LogNull log;
    for (const char* n : {"p256", "p384", "p521", "k256"}) {
        SCOPED_TRACE(n);
        const std::string f = s_dir->file(n);
        const std::string named = s_dir->read(std::string(n) + ".pub.der");
        for (const char* form : {"-pubout", ""}) {
            const std::string der =
                toolOutput("openssl ec -in " + f + ".pem -param_enc explicit -outform DER " + form + " 2>/dev/null");
            _lvPublicKey key;
            ASSERT_TRUE(key.loadAnyDer(db(der), log)) << form;
            DataBuffer out;
            ASSERT_TRUE(key.toPubKeyDer(true, out, log));
            EXPECT_TRUE(str(out) == named);
            ASSERT_TRUE(key.toPubKeyDer(false, out, log));
            TempDir dir;
            dir.write("x.der", str(out));
            EXPECT_TRUE(toolOutput("openssl ec -pubin -inform DER -in " + dir.file("x.der") +
                                   " -param_enc named_curve -pubout -outform DER 2>/dev/null") == named);
            EXPECT_NE(toolOutput("openssl asn1parse -inform DER -in " + dir.file("x.der")).find("prime-field"),
                      std::string::npos);
        }
    }
}
