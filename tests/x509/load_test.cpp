// Loading in every form, and the pool's keys and lookups.
#include <gtest/gtest.h>

#include "X509TestUtil.h"
#include "core/StringBuffer.h"
#include "platform/LumvekSysTime.h"

#include <algorithm>

using namespace x509test;

namespace {

std::string readAll(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    // The extra parentheses around the first iterator keep the compiler from reading a similar
    // declaration as a function. A file that cannot be opened gives an empty string.
    return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// From a file with several certificates, openssl converts the first one only; the bundle test
// below relies on that. The result is binary and may contain zero bytes.
std::string derOf(const std::string& pemPath) { return toolOutput("openssl x509 -outform DER -in " + pemPath); }

std::string base64(const std::string& bytes, bool lines) {
    TempDir d;
    d.write("b", bytes);
    // The bytes pass through a temporary file. The -A switch puts the whole encoding on one line;
    // without it openssl breaks the lines.
    return toolOutput(std::string("openssl base64 ") + (lines ? "" : "-A ") + "-in " + d.file("b"));
}

Certificate* fromBytes(const std::string& bytes, SystemCerts* pool = nullptr) {
    LogNull log;
    // The result is null when nothing could be loaded. Otherwise the caller has to hold it, which
    // the tests do with a CertRef. A pool, if given, receives the certificates found in the input,
    // as the bundle test shows.
    return Certificate::createFromBinary2(reinterpret_cast<const unsigned char*>(bytes.data()),
                                          static_cast<uint32_t>(bytes.size()), pool, log);
}

std::string thumb(Certificate* c) {
    XString t;
    LogNull log;
    // The thumbprint is a hash of the certificate's DER, so equal strings identify the same
    // certificate whatever form it was loaded from. The argument must not be null.
    c->getX509()->get_Sha1ThumbprintX(t, log);
    return t.getUtf8();
}

}  // namespace

TEST(X509Load, EveryFormGivesTheSameCertificate) {
    const std::string pemPath = certPath("sig/rsa_sha256.pem");
    const std::string pem = readAll(pemPath);
    const std::string der = derOf(pemPath);
    CertRef ref(fromBytes(der));
    ASSERT_TRUE(ref);
    const std::string want = thumb(ref.cert);
    std::string utf16;
    // Base64 text is pure ASCII, so adding a zero byte after each character is a complete UTF-16LE
    // conversion: 'M' becomes 4D 00.
    for (char c : base64(der, false)) {
        utf16 += c;
        utf16 += '\0';
    }
    std::string noEnd = pem.substr(0, pem.find("-----END"));
    const struct {
        const char* what;
        std::string bytes;
    } forms[] = {
        {"PEM", pem},
        {"PEM after other text", "junk before\n" + pem},
        {"PEM without end marker", noEnd},
        {"base64 with line breaks", base64(der, true)},
        {"base64 of the PEM text", base64(pem, false)},
        {"UTF-16LE base64", utf16},
    };
    for (const auto& f : forms) {
        CertRef c(fromBytes(f.bytes));
        ASSERT_TRUE(c) << f.what;
        EXPECT_EQ(thumb(c.cert), want) << f.what;
    }
    // Four kinds of failure: no input at all, plain text, DER cut off after 100 bytes, and proper
    // PEM markers around a body that is not base64. Each must give null and not a partly filled
    // certificate.
    for (const std::string& bad : {std::string(), std::string("not a certificate at all!"), der.substr(0, 100),
                                   std::string("-----BEGIN CERTIFICATE-----\n!!!!\n-----END CERTIFICATE-----\n")}) {
        CertRef c(fromBytes(bad));
        EXPECT_FALSE(c);
    }
    lvtest::RecordingLog log;
    EXPECT_EQ(Certificate::createFromDer2(nullptr, 0, nullptr, log), nullptr);
    EXPECT_TRUE(log.hasError("Failed to convert DER to XML."));
}

TEST(X509Load, BundlesAndSeveralCertificatesFillThePool) {
    const std::string chain = certPath("chain/length_32/untrusted.pem");
    TempDir dir;
    const std::string p7b = dir.file("b.p7b");
    // With -nocrl the result is a PKCS #7 structure that carries just the certificates. The second
    // command leaves out the DER switch and so writes the same content as PEM.
    ASSERT_EQ(runTool("openssl crl2pkcs7 -nocrl -certfile " + chain + " -outform DER -out " + p7b).status, 0);
    ASSERT_EQ(runTool("openssl crl2pkcs7 -nocrl -certfile " + chain + " -out " + p7b + ".pem").status, 0);
    const std::string firstDer = toolOutput("openssl x509 -outform DER -in " + chain);
    CertRef first(fromBytes(firstDer));
    for (const std::string& file : {p7b, p7b + ".pem"}) {
        // A fresh pool for each form, so that the count below cannot be met by certificates left
        // over from the other one.
        PoolRef pool;
        CertRef c(fromBytes(readAll(file), pool.pool));
        ASSERT_TRUE(c) << file;
        EXPECT_EQ(thumb(c.cert), thumb(first.cert));
        // For a bundle the first certificate is returned and the pool receives all 30, the
        // returned one included. Plain PEM input below behaves differently: the last one is
        // returned and only the other 29 are pooled.
        EXPECT_EQ(pool->numCerts(), 30);
    }
    // Several PEM certificates without a key: the last one, the rest pooled.
    PoolRef pool;
    CertRef last(fromBytes(readAll(chain), pool.pool));
    ASSERT_TRUE(last);
    XString cn;
    LogNull log;
    last.x()->get_SubjectCN(cn, log);
    EXPECT_STREQ(cn.getUtf8(), "Level 29");
    EXPECT_EQ(pool->numCerts(), 29);
    // A bundle without certificates does not load.
    ASSERT_EQ(runTool("openssl crl2pkcs7 -nocrl -outform DER -out " + dir.file("empty.p7b")).status, 0);
    CertRef none(fromBytes(readAll(dir.file("empty.p7b"))));
    EXPECT_FALSE(none);
}

TEST(X509Load, VersionOneAndNegativeSerial) {
    TempDir dir;
    const std::string key = certPath("sig/pss_key.pem");
    ASSERT_EQ(runTool("openssl req -new -key " + key + " -subj /CN=v1 -out " + dir.file("r.csr")).status, 0);
    ASSERT_EQ(runTool("openssl x509 -req -in " + dir.file("r.csr") + " -signkey " + key +
                      " -days 1 -set_serial -5 -out " + dir.file("v1.pem") + " 2>/dev/null")
                  .status,
              0);
    CertRef c(loadFile(dir.file("v1.pem")));
    ASSERT_TRUE(c);
    LogNull log;
    XString v, serial;
    // Version 1 is the default in the certificate format and is left out of the encoding. The call
    // therefore returns false with an empty string, and a caller must not take that for a damaged
    // certificate.
    EXPECT_FALSE(c.x()->get_Version(v, log));
    EXPECT_TRUE(v.isEmpty());
    ASSERT_TRUE(c.x()->get_SerialNumber(serial, log));
    // Worked out: 256 - 5 = 251, which is FB. The top bit stays set with no 00 in front, and that
    // is what marks the number as negative.
    EXPECT_STREQ(serial.getUtf8(), "FB");  // the two's complement content octet of -5
    EXPECT_TRUE(c.x()->verifySignatureWith(*c.x(), false, log));
}

TEST(X509Pool, KeysLookupsAndMerge) {
    LogNull log;
    PoolRef pool;
    CertRef basic(loadFile(certPath("fields/basic.pem")));
    CertRef inter(loadFile(certPath("chain/ok/untrusted.pem")));
    ASSERT_TRUE(pool->addCertificate(basic.cert, log));
    ASSERT_TRUE(pool->addCertificate(inter.cert, log));
    ASSERT_TRUE(pool->addCertificate(basic.cert, log));  // already there: kept once
    EXPECT_EQ(pool->numCerts(), 2);

    XString serial;
    basic->getSerialNumber(serial, log);
    DataBuffer issuer;
    // With false the call delivers the issuer's name. The lookup that follows compares the encoded
    // name, which tells apart issuers that share a common name.
    basic.x()->getNameDer(false, issuer);
    // Pointers are compared here and below, so the pool must hand back the very object that was
    // added, not a copy.
    EXPECT_EQ(pool->findBySerialAndIssuerName(serial.getUtf8(), issuer, log), basic.cert);
    // This lookup takes the issuer's common name, and the serial in lower case still matches. The
    // e-mail lookup on the next line ignores case as well.
    EXPECT_EQ(pool->findCertificate("0080abcdef0102", "John", nullptr, log), basic.cert);
    EXPECT_EQ(pool->findByEmailAddr("JOHN@example.com", log), basic.cert);
    StringBuffer ski;
    ASSERT_TRUE(inter->getSubjectKeyIdentifier(ski, log));
    EXPECT_EQ(pool->findBySubjectKeyId(ski.getString(), log), inter.cert);
    EXPECT_EQ(pool->findBySubjectDN("O=Chain Test, CN=Intermediate CA", log), inter.cert);

    // The same serial and issuer CN under issuers whose Names differ are two
    // certificates, not a replacement.
    CertRef a(loadFile(certPath("pool/a.pem")));
    CertRef b(loadFile(certPath("pool/b.pem")));
    PoolRef other;
    ASSERT_TRUE(other->addCertificate(a.cert, log));
    ASSERT_TRUE(other->addCertificate(b.cert, log));
    EXPECT_EQ(other->numCerts(), 2);
    ASSERT_TRUE(pool->mergeSysCerts(*other.pool, log));
    // Two certificates were here and two come from the other pool. None of them coincide, so the
    // merge must end with four.
    EXPECT_EQ(pool->numCerts(), 4);
}

TEST(X509Certificate, AccessorsAgreeWithOpensslAndPython) {
    const std::string file = certPath("fields/basic.pem");
    CertRef c(loadFile(file));
    ASSERT_TRUE(c);
    LogNull log;
    // Each call starts Python anew and prints one expression about c, the certificate in file.
    // Nothing is shared between calls, so the expressions may come in any order.
    auto py = [&](const std::string& expr) {
        return trimNl(
            runPython("import warnings\nwarnings.simplefilter('ignore')\nfrom cryptography import x509\n"
                      "from cryptography.x509.oid import AuthorityInformationAccessOID as A\n"
                      "c = x509.load_pem_x509_certificate(open('" +
                      file +
                      "','rb').read())\n"
                      "print(" +
                      expr + ")\n"));
    };
    StringBuffer sb;
    ASSERT_TRUE(c->getOcspUrl(sb, log));
    EXPECT_EQ(sb.getString(), trimNl(toolOutput("openssl x509 -noout -ocsp_uri -in " + file)));
    ASSERT_TRUE(c->getCaIssuersUrl(sb, log));
    EXPECT_EQ(sb.getString(), py("','.join(d.access_location.value for d in c.extensions.get_extension_for_class("
                                 "x509.AuthorityInformationAccess).value if d.access_method == A.CA_ISSUERS)"));
    ASSERT_TRUE(c->getCrlDistPoint(sb, log));
    EXPECT_EQ(sb.getString(), py("[n.value for p in c.extensions.get_extension_for_class("
                                 "x509.CRLDistributionPoints).value for n in p.full_name][0]"));
    ASSERT_TRUE(c->getExtendedKeyUsage(sb, log));
    EXPECT_STREQ(sb.getString(), "serverAuth,clientAuth");
    EXPECT_TRUE(c->forServerAuthentication(log));
    EXPECT_FALSE(c->forCodeSigning(log));
    EXPECT_FALSE(c->forSecureEmail(log));  // an e-mail subject does not grant emailProtection
    EXPECT_FALSE(c->is_country_eu(log));
    XString dec, part;
    ASSERT_TRUE(c->getSerialDecimal(dec, log));
    // The decimal form is the value, not the octets: 0080ABCDEF0102 becomes 141475382755586, and
    // the leading 00 vanishes.
    EXPECT_EQ(dec.getUtf8(), py("c.serial_number"));
    EXPECT_TRUE(c->getSubjectPart("ST", part, log));
    EXPECT_STREQ(part.getUtf8(), "CA");
    lvtest::RecordingLog rlog;
    EXPECT_FALSE(c->getSubjectPart("NOPE", part, rlog));
    EXPECT_TRUE(rlog.hasError("Unrecognized certificate subject part"));
    EXPECT_EQ(c->getVersion(log), 3);

    // The buffer starts with a letter to show that getPem appends, unlike the URL calls above,
    // which replace the content of sb. It also begins a new line when the existing text does not
    // end with one.
    StringBuffer pem("x");
    ASSERT_TRUE(c->getPem(pem, log));
    std::string lf = pem.getString();
    // Carriage returns are dropped because openssl's output here has bare newlines and only the
    // text is to be compared.
    lf.erase(std::remove(lf.begin(), lf.end(), '\r'), lf.end());
    EXPECT_EQ(lf, "x\n" + toolOutput("openssl x509 -in " + file));

    CertRef bmp(loadFile(certPath("fields/bmp.pem")));
    EXPECT_FALSE(bmp->getExtendedKeyUsage(sb, log));
    EXPECT_FALSE(bmp->forSecureEmail(log));
    EXPECT_FALSE(bmp->getOcspUrl(sb, log));
}

TEST(X509Certificate, DeferredHolderParsesOnFirstUse) {
    std::string pem = readAll(certPath("sig/ec_p256.pem"));
    std::string escaped;
    // Every newline gets the character reference for a carriage return in front, as happens to PEM
    // text with CRLF endings that has been escaped for XML. The decoder has to skip these
    // references inside the base64.
    for (char ch : pem) escaped += ch == '\n' ? std::string("&#13;\n") : std::string(1, ch);
    LogNull log;
    PoolRef pool;
    std::unique_ptr<CertificateHolder> h(
        CertificateHolder::createFromBase64(escaped.data(), static_cast<uint32_t>(escaped.size()), pool.pool, log));
    ASSERT_TRUE(h);
    Certificate* c = h->getCertPtr(log);
    ASSERT_NE(c, nullptr);
    XString cn;
    c->getSubjectPart("CN", cn, log);
    EXPECT_STREQ(cn.getUtf8(), "ec_p256");
    // The second call returns the same pointer, so the certificate is parsed once and then kept.
    // It belongs to the holder, which is why c is not released here.
    EXPECT_EQ(h->getCertPtr(log), c);
    const std::string junk = "no certificate";
    std::unique_ptr<CertificateHolder> bad(CertificateHolder::createFromBinary(
        reinterpret_cast<const unsigned char*>(junk.data()), static_cast<uint32_t>(junk.size()), nullptr, log));
    // Creating a holder succeeds even for junk, as the content is not examined yet. The failure
    // appears only in getCertPtr, so callers must test that result; a repeated call stays null.
    ASSERT_TRUE(bad);
    EXPECT_EQ(bad->getCertPtr(log), nullptr);
    EXPECT_EQ(bad->getCertPtr(log), nullptr);
}

TEST(X509Load, UnreadableValidityIsInvalid) {
    DataBuffer der;
    CertRef ok(loadFile(certPath("sig/ec_p256.pem")));
    ok.x()->getCertDer(der);
    // The first UTCTime (tag 17, length 13): its month becomes "1x".
    uint32_t at = 0;
    for (uint32_t i = 0; i + 15 < der.getSize() && !at; ++i)
        if (der.byteAt(i) == 0x17 && der.byteAt(i + 1) == 0x0D && der.byteAt(i + 14) == 'Z') at = i + 4;
    ASSERT_NE(at, 0u);
    der.getData2()[at + 1] = 'x';
    lvtest::RecordingLog log;
    CertRef broken(Certificate::createFromDer2(der.getData2(), der.getSize(), nullptr, log));
    // The change keeps the length, so the structure still parses. Loading checks neither the dates
    // nor the signature, and the damage shows only when a date is asked for.
    ASSERT_TRUE(broken);
    EXPECT_TRUE(broken.x()->isCertExpired(log));
    EXPECT_TRUE(log.hasError("Unexpected date/time content."));
    EXPECT_TRUE(log.hasError("taken as invalid"));
    LumvekSysTime t;
    // The start date comes first in a certificate, so it is the one that was changed. The end date
    // must still be readable: one bad date does not spoil the other.
    EXPECT_FALSE(broken->getValidFrom(t, log));
    EXPECT_TRUE(broken->getValidTo(t, log));
}

// The first HTTP URL of the distribution points; an LDAP URL alone is
// still returned.
TEST(X509Certificate, CrlDistributionPointPrefersHttp) {
    struct Case {
        const char* file;
        const char* url;
    } cases[] = {
        {"fields/cdp_ldap_http.pem", "http://crl.example.com/second.crl"},
        {"fields/cdp_ldap.pem", "ldap://dir.example.com/cn=CA?certificateRevocationList"},
        {"fields/basic.pem", "http://crl.example.com/ca.crl"},
    };
    for (const Case& c : cases) {
        CertRef cert(loadFile(certPath(c.file)));
        ASSERT_TRUE(cert) << c.file;
        LogNull log;
        StringBuffer sb;
        EXPECT_TRUE(cert->getCrlDistPoint(sb, log)) << c.file;
        EXPECT_STREQ(sb.getString(), c.url);
    }
    CertRef none(loadFile(certPath("fields/bmp.pem")));
    lvtest::RecordingLog log;
    StringBuffer sb;
    EXPECT_FALSE(none->getCrlDistPoint(sb, log));
    // A missing extension is an ordinary condition: the call returns false, but the reason is
    // logged as information and not as an error.
    EXPECT_NE(allLines(log).find("info: No CRL Distribution Points extension."), std::string::npos) << allLines(log);
}
