#include <gtest/gtest.h>

#include "KeysTestUtil.h"
#include "keys/PublicKey.h"
#include "core/LogBase.h"

using namespace keytest;

namespace {

// python3-cryptography turns a PEM key into a JWK or an XML key form and
// back; it is the independent side of these tests.
const char* kPyHelpers = R"PY(
import sys, base64, json, re
from cryptography.hazmat.primitives import serialization as s
from cryptography.hazmat.primitives.asymmetric import rsa, ec, ed25519, dsa
def b64u(n, size=None):
    b = n.to_bytes(size or max(1, (n.bit_length() + 7) // 8), 'big')
    return base64.urlsafe_b64encode(b).rstrip(b'=').decode()
def b64(n):
    return base64.b64encode(n.to_bytes(max(1, (n.bit_length() + 7) // 8), 'big')).decode()
def unb(t):
    return int.from_bytes(base64.urlsafe_b64decode(t + '=' * (-len(t) % 4)), 'big')
def unx(t):
    return int.from_bytes(base64.b64decode(t), 'big')
def p8(k):
    sys.stdout.buffer.write(k.private_bytes(s.Encoding.DER, s.PrivateFormat.PKCS8, s.NoEncryption()))
)PY";

std::string py(const std::string& body) { return runPython(std::string(kPyHelpers) + body); }

}  // namespace

// JWKs that python writes from openssl keys load to the same key, and the
// JWKs we write rebuild the key in python.
TEST(JwkKeys, RoundTripWithPythonCryptography) {
    TempDir dir;
    ASSERT_TRUE(sh("openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:1024 -out " + dir.file("rsa.pem")));
    ASSERT_TRUE(sh("openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-521 -out " + dir.file("ec.pem")));
    ASSERT_TRUE(sh("openssl genpkey -algorithm ED25519 -out " + dir.file("ed.pem")));
    const std::string toJwk =
        "k = s.load_pem_private_key(open(sys.argv[1] if len(sys.argv) > 1 else PATH, 'rb').read(), None)\n"
        "if isinstance(k, rsa.RSAPrivateKey):\n"
        "    n = k.private_numbers(); pn = n.public_numbers\n"
        "    j = dict(kty='RSA', n=b64u(pn.n), e=b64u(pn.e), d=b64u(n.d), p=b64u(n.p), q=b64u(n.q), dp=b64u(n.dmp1), dq=b64u(n.dmq1), qi=b64u(n.iqmp))\n"
        "elif isinstance(k, ec.EllipticCurvePrivateKey):\n"
        "    n = k.private_numbers(); sz = (k.curve.key_size + 7) // 8\n"
        "    j = dict(kty='EC', crv='P-521', x=b64u(n.public_numbers.x, sz), y=b64u(n.public_numbers.y, sz), d=b64u(n.private_value, sz))\n"
        "else:\n"
        "    raw = k.private_bytes(s.Encoding.Raw, s.PrivateFormat.Raw, s.NoEncryption())\n"
        "    pub = k.public_key().public_bytes(s.Encoding.Raw, s.PublicFormat.Raw)\n"
        "    j = dict(kty='OKP', crv='Ed25519', x=base64.urlsafe_b64encode(pub).rstrip(b'=').decode(), d=base64.urlsafe_b64encode(raw).rstrip(b'=').decode())\n"
        "print(json.dumps(j))\n";
    const std::string fromJwk =
        "j = json.load(open(PATH))\n"
        "if j['kty'] == 'RSA':\n"
        "    pn = rsa.RSAPublicNumbers(unb(j['e']), unb(j['n']))\n"
        "    p8(rsa.RSAPrivateNumbers(unb(j['p']), unb(j['q']), unb(j['d']), unb(j['dp']), unb(j['dq']), unb(j['qi']), pn).private_key())\n"
        "elif j['kty'] == 'EC':\n"
        "    p8(ec.derive_private_key(unb(j['d']), ec.SECP521R1()))\n"
        "else:\n"
        "    p8(ed25519.Ed25519PrivateKey.from_private_bytes(base64.urlsafe_b64decode(j['d'] + '==')))\n";
    LogNull log;
    for (const char* n : {"rsa", "ec", "ed"}) {
        SCOPED_TRACE(n);
        const std::string pem = dir.file(std::string(n) + ".pem");
        const std::string ref = toolOutput("openssl pkcs8 -topk8 -nocrypt -outform DER -in " + pem);
        const std::string jwk = py("PATH = '" + pem + "'\n" + toJwk);
        ASSERT_NE(jwk.find("\"kty\""), std::string::npos);
        _lvPublicKey key;
        XString text;
        setX(text, jwk);
        ASSERT_TRUE(key.loadAnyString(true, text, log));
        DataBuffer der;
        ASSERT_TRUE(key.toPrivKeyDer(false, der, log));
        EXPECT_TRUE(str(der) == ref);

        StringBuffer ours;
        ASSERT_TRUE(key.toJwk(true, ours, log));
        ASSERT_TRUE(dir.write("k.jwk", str(ours)));
        EXPECT_TRUE(py("PATH = '" + dir.file("k.jwk") + "'\n" + fromJwk) == ref);

        // The public JWK has no private member and loads as a public key.
        StringBuffer pub;
        ASSERT_TRUE(key.toJwk(false, pub, log));
        EXPECT_EQ(str(pub).find("\"d\""), std::string::npos);
        _lvPublicKey pk;
        ASSERT_TRUE(pk.loadJwk(pub, log));
        EXPECT_FALSE(pk.isPrivateKey());
    }
}

// The published examples: RFC 7517 appendix A (P-256) and RFC 8037
// appendix A (Ed25519); a d that does not belong to x and y is refused.
TEST(JwkKeys, PublishedExamples) {
    LogNull log;
    StringBuffer ec(
        "{\"kty\":\"EC\",\"crv\":\"P-256\",\"x\":\"MKBCTNIcKUSDii11ySs3526iDZ8AiTo7Tu6KPAqv7D4\","
        "\"y\":\"4Etl6SRW2YiLUrN5vfvVHuhp7x8PxltmWWlbbM4IFyM\","
        "\"d\":\"870MB6gfuTJ4HtUnUvYMyJpr5eUZNP4Bk43bVdj3eAE\",\"use\":\"enc\",\"kid\":\"1\"}");
    _lvPublicKey key;
    ASSERT_TRUE(key.loadJwk(ec, log));
    EXPECT_TRUE(key.isPrivateKey());
    EXPECT_EQ(key.getBitLength(), 256);
    StringBuffer ed(
        "{\"kty\":\"OKP\",\"crv\":\"Ed25519\",\"d\":\"nWGxne_9WmC6hEr0kuwsxERJxWl7MmkZcDusAxyuf2A\","
        "\"x\":\"11qYAYKxCrfVS_7TyWQHOg7hcvPapiMlrwIaaPcHURo\"}");
    ASSERT_TRUE(key.loadJwk(ed, log));
    EXPECT_TRUE(key.isEd25519());
    ec.replaceFirstOccurance("870MB6", "870MB7", false);
    EXPECT_FALSE(key.loadJwk(ec, log));
    for (const char* bad :
         {"{\"kty\":\"oct\",\"k\":\"AAAA\"}", "{\"kty\":\"RSA\",\"n\":\"AQAB\"}", "{\"kty\":", "[]"}) {
        StringBuffer b(bad);
        EXPECT_FALSE(key.loadJwk(b, log)) << bad;
    }
}

// The XML key forms: python writes RSAKeyValue and DSAKeyValue of openssl
// keys; ours load back for every type, and python rebuilds RSA from ours.
TEST(XmlKeys, RoundTrips) {
    TempDir dir;
    ASSERT_TRUE(sh("openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:1024 -out " + dir.file("rsa.pem")));
    const std::string pem = dir.file("rsa.pem");
    const std::string ref = toolOutput("openssl pkcs8 -topk8 -nocrypt -outform DER -in " + pem);
    const std::string xml =
        py("k = s.load_pem_private_key(open('" + pem +
           "', 'rb').read(), None)\n"
           "n = k.private_numbers(); pn = n.public_numbers\n"
           "print('<ds:RSAKeyValue xmlns:ds=\"x\">' + ''.join('<ds:%s>%s</ds:%s>' % (t, b64(v), t) for t, v in "
           "[('Modulus', pn.n), ('Exponent', pn.e), ('P', n.p), ('Q', n.q), ('DP', n.dmp1), "
           "('DQ', n.dmq1), ('InverseQ', n.iqmp), ('D', n.d)]) + '</ds:RSAKeyValue>')\n");
    LogNull log;
    _lvPublicKey key;
    XString text;
    setX(text, xml);
    ASSERT_TRUE(key.loadAnyString(true, text, log));
    DataBuffer der;
    ASSERT_TRUE(key.toPrivKeyDer(false, der, log));
    EXPECT_TRUE(str(der) == ref);
    StringBuffer ours;
    ASSERT_TRUE(key.toXml(ours, log));
    ASSERT_TRUE(dir.write("k.xml", str(ours)));
    EXPECT_TRUE(
        py("t = open('" + dir.file("k.xml") +
           "').read()\n"
           "g = lambda n: unx(re.search('<%s>([^<]*)</%s>' % (n, n), t).group(1))\n"
           "pn = rsa.RSAPublicNumbers(g('Exponent'), g('Modulus'))\n"
           "p8(rsa.RSAPrivateNumbers(g('P'), g('Q'), g('D'), g('DP'), g('DQ'), g('InverseQ'), pn).private_key())\n") ==
        ref);

    ASSERT_TRUE(sh("openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out " + dir.file("ec.pem")));
    ASSERT_TRUE(sh("openssl genpkey -algorithm ED25519 -out " + dir.file("ed.pem")));
    ASSERT_TRUE(sh("openssl genpkey -genparam -algorithm DSA -pkeyopt dsa_paramgen_bits:1024 -out " +
                   dir.file("dp.pem") + " && openssl genpkey -paramfile " + dir.file("dp.pem") + " -out " +
                   dir.file("dsa.pem")));
    for (const char* n : {"rsa", "ec", "ed", "dsa"}) {
        SCOPED_TRACE(n);
        const std::string f = dir.file(std::string(n) + ".pem");
        _lvPublicKey k;
        setX(text, dir.read(std::string(n) + ".pem"));
        ASSERT_TRUE(k.loadPem(true, text, log));
        StringBuffer priv, pub;
        ASSERT_TRUE(k.toXml(priv, log));
        ASSERT_TRUE(k.toPubKeyXml(pub, log));
        _lvPublicKey a, b;
        ASSERT_TRUE(a.loadAnyXml(priv, log));
        ASSERT_TRUE(b.loadAnyXml(pub, log));
        EXPECT_TRUE(a.isPrivateKey());
        EXPECT_FALSE(b.isPrivateKey());
        DataBuffer x, y;
        ASSERT_TRUE(a.toPrivKeyDer(false, x, log));
        EXPECT_TRUE(str(x) == toolOutput("openssl pkcs8 -topk8 -nocrypt -outform DER -in " + f));
        ASSERT_TRUE(b.toPubKeyDer(b.isEcc(), y, log));
        EXPECT_TRUE(str(y) == toolOutput("openssl pkey -pubout -outform DER -in " + f));
    }
    StringBuffer bad("<RSAKeyValue><Modulus>AQ*B</Modulus><Exponent>AQAB</Exponent></RSAKeyValue>");
    EXPECT_FALSE(key.loadAnyXml(bad, log));
}
