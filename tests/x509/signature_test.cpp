// Certificate signatures of every kind (made by python3's cryptography and
// openssl), tampered copies, the weak-hash refusal and SPKI pin sets.
#include <gtest/gtest.h>

#include "X509TestUtil.h"
#include "core/StringBuffer.h"

using namespace x509test;

namespace {

// The certificate's DER with one byte changed, loaded again.
Certificate* tampered(Certificate* c, long offsetFromEnd, bool inTbs) {
    DataBuffer der;
    c->getX509()->getCertDer(der);
    DataBuffer tbs;
    c->getX509()->getTbsDer(tbs);
    // The offset counts from the start of the whole certificate, whose outer header comes before
    // the signed part, so the byte lies slightly more than 40 bytes before the end of that part.
    // Otherwise it counts back from the end, where the signature is: 3 means the third byte from
    // the last. offsetFromEnd is ignored when inTbs is set.
    const uint32_t at = inTbs ? tbs.getSize() - 40 : der.getSize() - static_cast<uint32_t>(offsetFromEnd);
    // Flips one bit and keeps all lengths, so the copy is meant to load and then fail at the
    // signature; the callers assert that it loads.
    der.getData2()[at] ^= 0x01;
    LogNull log;
    return Certificate::createFromDer2(der.getData2(), der.getSize(), nullptr, log);
}

// Makes a self-signed certificate with one shared RSA key, so the options alone decide hash and
// padding. It uses EXPECT because ASSERT needs a function that returns void; after a failure the
// path is still returned and loading it reports the problem.
std::string makeWithOpenssl(TempDir& dir, const std::string& name, const std::string& opts) {
    const std::string out = dir.file(name + ".pem");
    const ToolResult r = runTool("openssl req -x509 -new -key " + certPath("sig/pss_key.pem") + " -subj /CN=" + name +
                                 " -days 10 " + opts + " -out " + out + " 2>&1");
    EXPECT_EQ(r.status, 0) << r.out;
    return out;
}

}  // namespace

TEST(X509Signature, EveryAlgorithmVerifiesAndTamperedCopiesFail) {
    TempDir dir;
    std::vector<std::string> files;
    for (const char* n : {"rsa_sha1", "rsa_sha256", "rsa_sha384", "rsa_sha512", "ec_p256", "ec_p384", "ec_p521",
                          "ec_p256_sha1", "dsa_sha256", "ed25519"})
        files.push_back(certPath(std::string("sig/") + n + ".pem"));
    // RSASSA-PSS with several hashes, MGF1 hashes and salt lengths.
    files.push_back(makeWithOpenssl(dir, "pss256", "-sha256 -sigopt rsa_padding_mode:pss -sigopt rsa_pss_saltlen:32"));
    // The message hash is SHA-384 but the mask function uses SHA-256, so a verifier that assumes
    // one hash for both fails here.
    files.push_back(makeWithOpenssl(dir, "pss384m256",
                                    "-sha384 -sigopt rsa_padding_mode:pss -sigopt rsa_pss_saltlen:48 "
                                    "-sigopt rsa_mgf1_md:sha256"));
    files.push_back(makeWithOpenssl(dir, "pss512s0", "-sha512 -sigopt rsa_padding_mode:pss -sigopt rsa_pss_saltlen:0"));
    // SHA-1, MGF1 with SHA-1 and a salt of 20 are the defaults of the PSS parameters, and DER
    // leaves defaults out. The reader therefore has to supply them itself.
    files.push_back(makeWithOpenssl(dir, "pss1", "-sha1 -sigopt rsa_padding_mode:pss -sigopt rsa_pss_saltlen:20"));
    for (const std::string& f : files) {
        SCOPED_TRACE(f);
        CertRef c(loadFile(f));
        ASSERT_TRUE(c);
        lvtest::RecordingLog log;
        // The certificates are self-signed, so each is checked with its own key. The false keeps
        // weak hashes refused; the SHA-1 files pass all the same, as the refusal covers MD2 and
        // MD5.
        EXPECT_TRUE(c.x()->verifySignatureWith(*c.x(), false, log)) << allLines(log);
        CertRef badTbs(tampered(c.cert, 0, true));
        CertRef badSig(tampered(c.cert, 3, false));
        ASSERT_TRUE(badTbs);
        ASSERT_TRUE(badSig);
        LogNull quiet;
        // The key comes from the untouched certificate, so a failure is due to the changed bytes
        // and not to a damaged key in the copy.
        EXPECT_FALSE(badTbs.x()->verifySignatureWith(*c.x(), false, quiet));
        EXPECT_FALSE(badSig.x()->verifySignatureWith(*c.x(), false, quiet));
    }
}

TEST(X509Signature, WeakHashesAndAlgorithmMismatchAreRefused) {
    TempDir dir;
    CertRef md5(loadFile(makeWithOpenssl(dir, "md5", "-md5")));
    ASSERT_TRUE(md5);
    lvtest::RecordingLog log;
    EXPECT_FALSE(md5.x()->verifySignatureWith(*md5.x(), false, log));
    EXPECT_TRUE(log.hasError("MD2 and MD5"));
    // The same certificate passes once weak hashes are allowed, which shows that its signature is
    // right and the refusal above was about MD5.
    EXPECT_TRUE(md5.x()->verifySignatureWith(*md5.x(), true, log));

    // The outer algorithm changed from sha256WithRSAEncryption to sha384...:
    // the signature no longer names what was signed.
    CertRef rsa(loadFile(certPath("sig/rsa_sha256.pem")));
    DataBuffer der;
    rsa.x()->getCertDer(der);
    DataBuffer tbs;
    rsa.x()->getTbsDer(tbs);
    const unsigned char oid[] = {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x01, 0x0B};
    uint32_t at = 0;
    // The search starts at an offset past the inner copy of the algorithm, which stands near the
    // start of the signed part, so the match is the outer one. The result points at the last byte
    // of the OID, the one to change.
    for (uint32_t i = tbs.getSize(); i + sizeof oid <= der.getSize(); ++i)
        if (memcmp(der.getData2() + i, oid, sizeof oid) == 0) at = i + sizeof oid - 1;
    // Zero means the OID was not found; writing there would damage the outer tag instead of the
    // algorithm.
    ASSERT_NE(at, 0u);
    der.getData2()[at] = 0x0C;
    LogNull quiet;
    CertRef changed(Certificate::createFromDer2(der.getData2(), der.getSize(), nullptr, quiet));
    ASSERT_TRUE(changed);
    lvtest::RecordingLog log2;
    // Weak hashes are allowed and the right key is given, so neither can cause the failure. The
    // mismatch has to be noticed for itself.
    EXPECT_FALSE(changed.x()->verifySignatureWith(*rsa.x(), true, log2));
    EXPECT_TRUE(log2.hasError("inner and outer"));

    // An EC key cannot check an RSA signature.
    CertRef ec(loadFile(certPath("sig/ec_p256.pem")));
    EXPECT_FALSE(rsa.x()->verifySignatureWith(*ec.x(), true, quiet));
}

TEST(X509Signature, PinSets) {
    const std::string file = certPath("sig/ec_p256.pem");
    CertRef c(loadFile(file));
    ASSERT_TRUE(c);
    // Python computes the pin independently: SHA-256 over the DER of the public key structure, not
    // over the certificate.
    const std::string pyPrefix =
        "import warnings\nwarnings.simplefilter('ignore')\nfrom cryptography import x509\nimport hashlib, base64\n"
        "from cryptography.hazmat.primitives import serialization as s\n"
        "c = x509.load_pem_x509_certificate(open('" +
        file +
        "','rb').read())\n"
        "d = hashlib.sha256(c.public_key().public_bytes(s.Encoding.DER, s.PublicFormat.SubjectPublicKeyInfo)).digest()\n";
    const std::string hexUpper = trimNl(runPython(pyPrefix + "print(d.hex().upper())\n"));
    const std::string b64 = trimNl(runPython(pyPrefix + "print(base64.b64encode(d).decode())\n"));
    // Base64 depends on letter case, so the lowered pin must not match. Should a digest happen to
    // encode without capitals, both strings are equal, and the table computes its expectation from
    // that.
    std::string lowerB64 = b64;
    for (char& ch : lowerB64) ch = static_cast<char>(tolower(ch));
    // A pin set names a hash, an encoding and then the pins, of which one match is enough, as the
    // row with "AAAA" shows. A quoted comma does not split a pin. The right digest under the name
    // sha1 must fail, and so must a set without pins.
    struct Case {
        std::string pins;
        bool match;
    } cases[] = {
        {"sha256, hex, " + hexUpper, true},
        {"sha256, base64, AAAA, " + b64, true},
        {"sha256, base64, " + lowerB64, lowerB64 == b64},
        {"sha-256, base64, \"x,y\", " + b64, true},
        {"sha1, base64, " + b64, false},
        {"sha256, base64", false},
    };
    for (const Case& k : cases) {
        XString pins;
        pins.appendUtf8(k.pins.c_str());
        LogNull log;
        EXPECT_EQ(c.x()->matchesPinSet(pins, log), k.match) << k.pins;
    }
}
