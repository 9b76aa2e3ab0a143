// Certificate requests both ways: ours read by openssl, certtool and
// python3's cryptography, theirs read and verified by us.
#include <gtest/gtest.h>

#include <sstream>

#include "X509TestUtil.h"
#include "core/StringBuffer.h"
#include "keys/ClsPrivateKey.h"
#include "keys/ClsPublicKey.h"
#include "util/ClsBinData.h"
#include "util/ClsStringTable.h"
#include "x509/ClsCsr.h"
#include "xml/ClsXml.h"

using namespace x509test;

namespace {

// Calls deleteSelf on a component when the scope ends, also when an ASSERT returns early from a
// test. A null pointer is left alone.
template <class T>
struct Owned {
    explicit Owned(T* p) : ptr(p) {}
    ~Owned() {
        if (ptr) ptr->deleteSelf();
    }
    // A copy would call deleteSelf a second time on the same object.
    Owned(const Owned&) = delete;
    Owned& operator=(const Owned&) = delete;
    T* operator->() const { return ptr; }
    T& operator*() const { return *ptr; }
    T* ptr;
};

// Text as the components take it.
struct X : XString {
    // The component methods take XString by non-const reference, which a temporary cannot bind to,
    // so callers give each X a name first.
    explicit X(const std::string& s) { appendUtf8(s.c_str()); }
};

void put(ClsCsr& csr, void (ClsCsr::*setter)(XString&), const std::string& value) {
    X v(value);
    (csr.*setter)(v);
}

// The log text of the last call on this object, returned as a std::string copy since the local
// XString dies with the function.
std::string errors(ClsCsr& csr) {
    XString text;
    csr.get_LastErrorText(text);
    return text.getUtf8();
}

std::string get(ClsCsr& csr, void (ClsCsr::*getter)(XString&)) {
    XString out;
    (csr.*getter)(out);
    return out.getUtf8();
}

// A private key made by openssl genpkey, loaded.
ClsPrivateKey* opensslKey(TempDir& dir, const std::string& name, const std::string& genArgs) {
    // The key file stays in the directory under this name; TheirsLoadAndVerify hands the same path
    // to openssl req and openssl pkey.
    const std::string path = dir.file(name + ".key");
    // EXPECT and not ASSERT, since a fatal assertion can only be used in a function that returns
    // void.
    EXPECT_EQ(runTool("openssl genpkey " + genArgs + " -out " + path + " 2>&1").status, 0);
    ClsPrivateKey* k = ClsPrivateKey::createNewCls();
    X pem(toolOutput("cat " + path));
    EXPECT_TRUE(k->LoadPem(pem)) << name;
    // The caller owns the key and has to release it; the tests wrap it in Owned at once.
    return k;
}

// Evaluates a python expression with r as the loaded request and returns what it prints. san is a
// lambda so that the extension is looked up only by expressions that call it; a request without
// SANs would raise there.
std::string pyCsr(const std::string& path, const std::string& expr) {
    return trimNl(
        runPython("import warnings\nwarnings.simplefilter('ignore')\nfrom cryptography import x509\n"
                  "r = x509.load_pem_x509_csr(open('" +
                  path +
                  "','rb').read())\n"
                  "san = lambda: [str(n.value) for n in r.extensions.get_extension_for_class("
                  "x509.SubjectAlternativeName).value]\n"
                  "print(" +
                  expr + ")\n"));
}

// certtool's reading of a request, with what it prints on errors.
std::string certtoolInfo(const std::string& path, const std::string& form = "") {
    return toolOutput("certtool --crq-info " + form + " --infile " + path + " 2>&1");
}

}  // namespace

TEST(X509Csr, OursVerifyWithOpensslCerttoolAndPython) {
    TempDir dir;
    // Each row runs the whole round trip for one key and hash. The EC P-256 row asks for SHA1 and
    // still expects ecdsa-with-SHA256, so the hash property does not decide there. ED25519 has its
    // hash fixed by the scheme, and sha-384 checks a second spelling of the name.
    struct Case {
        const char* name;
        const char* keyArgs;
        const char* hash;
        bool pss;
        const char* sigAlgText;   // openssl's name of the signature algorithm
        const char* certtoolSig;  // certtool's
    } cases[] = {
        {"rsa_sha256", "-algorithm RSA -pkeyopt rsa_keygen_bits:2048", "SHA256", false, "sha256WithRSAEncryption",
         "RSA-SHA256"},
        {"rsa_sha1", "-algorithm RSA -pkeyopt rsa_keygen_bits:2048", "SHA1", false, "sha1WithRSAEncryption",
         "RSA-SHA1"},
        {"rsa_pss256", "-algorithm RSA -pkeyopt rsa_keygen_bits:2048", "SHA256", true, "rsassaPss", "RSA-PSS-SHA256"},
        {"rsa_pss384", "-algorithm RSA -pkeyopt rsa_keygen_bits:2048", "sha-384", true, "rsassaPss", "RSA-PSS-SHA384"},
        {"ec_p256", "-algorithm EC -pkeyopt ec_paramgen_curve:P-256", "SHA1", false, "ecdsa-with-SHA256",
         "ECDSA-SHA256"},
        {"ec_p384", "-algorithm EC -pkeyopt ec_paramgen_curve:P-384", "SHA384", false, "ecdsa-with-SHA384",
         "ECDSA-SHA384"},
        {"ed25519", "-algorithm ED25519", "SHA256", false, "ED25519", "EdDSA-Ed25519"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Owned<ClsPrivateKey> key(opensslKey(dir, c.name, c.keyArgs));
        Owned<ClsCsr> csr(ClsCsr::createNewCls());
        put(*csr, &ClsCsr::put_CommonName, "Test Name");
        put(*csr, &ClsCsr::put_Country, "US");
        put(*csr, &ClsCsr::put_Company, "Acme, Inc");
        put(*csr, &ClsCsr::put_EmailAddress, "ops@example.com");
        put(*csr, &ClsCsr::put_HashAlgorithm, c.hash);
        csr->put_PssPadding(c.pss);
        // The kinds differ in case and one has spaces around it, so the lookup has to tolerate
        // both. The order matters: python's list below is compared with it, and StringAt finds
        // entries by it.
        for (auto san : std::vector<std::pair<const char*, const char*>>{{"DnsName", "www.example.com"},
                                                                         {" IPAddress ", "10.0.0.1"},
                                                                         {"uri", "https://example.com/a"},
                                                                         {"rfc822name", "a@example.com"},
                                                                         {"directoryName", "CN=Dir, O=Org"},
                                                                         {"otherName", "upn@example.com"}}) {
            X kind(san.first);
            X value(san.second);
            ASSERT_TRUE(csr->AddSan(kind, value));
        }
        XString pem;
        ASSERT_TRUE(csr->GenCsrPem(*key, pem)) << errors(*csr);
        const std::string text = pem.getUtf8();
        // rfind with position 0 can match only at the start, so this tests a prefix. The PEM lines
        // end in CRLF.
        EXPECT_EQ(text.rfind("-----BEGIN CERTIFICATE REQUEST-----\r\n", 0), 0u);
        EXPECT_NE(text.find("\r\n-----END CERTIFICATE REQUEST-----\r\n"), std::string::npos);
        const std::string path = dir.file(std::string(c.name) + ".csr");
        dir.write(std::string(c.name) + ".csr", text);

        const ToolResult verify = runTool("openssl req -verify -noout -text -nameopt RFC2253 -in " + path + " 2>&1");
        EXPECT_NE(verify.out.find("verify OK"), std::string::npos) << verify.out;
        EXPECT_NE(verify.out.find("Signature Algorithm: " + std::string(c.sigAlgText)), std::string::npos)
            << verify.out;
        // RFC 2253 lists the RDNs last to first.
        EXPECT_NE(verify.out.find("Subject: emailAddress=ops@example.com,O=Acme\\, Inc,C=US,CN=Test Name"),
                  std::string::npos)
            << verify.out;
        if (c.pss) {
            // What is declared is what was used: MGF1 over the signing hash,
            // the salt the signature carries.
            const char* h = std::string(c.hash) == "SHA256" ? "sha256" : "sha384";
            EXPECT_NE(verify.out.find(std::string("Mask Algorithm: mgf1 with ") + h), std::string::npos) << verify.out;
            // The salt is as long as the digest: SHA-256 gives 32 bytes, which openssl prints in
            // hex as 20, and SHA-384 gives 48, printed as 30. certtool shows the same lengths in
            // decimal below.
            EXPECT_NE(verify.out.find(std::string("Salt Length: 0x") + (std::string(h) == "sha256" ? "20" : "30")),
                      std::string::npos)
                << verify.out;
        }
        // A second reader: certtool checks the self signature and shows
        // the subject, the PSS salt and every SAN kind in its own words.
        const std::string info = certtoolInfo(path);
        EXPECT_NE(info.find("Self signature: verified"), std::string::npos) << info;
        EXPECT_NE(info.find("Signature Algorithm: " + std::string(c.certtoolSig) + "\n"), std::string::npos) << info;
        EXPECT_NE(info.find("Subject: EMAIL=ops@example.com,O=Acme\\, Inc,C=US,CN=Test Name\n"), std::string::npos)
            << info;
        if (c.pss) {
            EXPECT_NE(info.find(std::string("Salt Length: ") + (std::string(c.hash) == "SHA256" ? "32" : "48")),
                      std::string::npos)
                << info;
        }
        // certtool prints the directory name last RDN first, so CN=Dir, O=Org comes out as
        // O=Org,CN=Dir.
        for (const char* san :
             {"DNSname: www.example.com", "IPAddress: 10.0.0.1", "URI: https://example.com/a",
              "RFC822Name: a@example.com", "directoryName: O=Org,CN=Dir", "User Principal Name: upn@example.com"})
            EXPECT_NE(info.find(san), std::string::npos) << san << "\n" << info;
        EXPECT_EQ(pyCsr(path, "r.is_signature_valid"), "True");
        EXPECT_EQ(pyCsr(path, "san()"),
                  "['www.example.com', '10.0.0.1', 'https://example.com/a', 'a@example.com', "
                  "'<Name(CN=Dir,O=Org)>', \"b'\\\\x0c\\\\x0fupn@example.com'\"]")
            << "python reads every kind with its own encoding";

        // Read back by us, verified, and tampered.
        Owned<ClsCsr> back(ClsCsr::createNewCls());
        ASSERT_TRUE(back->LoadCsrPem(pem));
        EXPECT_TRUE(back->VerifyCsr()) << errors(*back);
        EXPECT_EQ(get(*back, &ClsCsr::get_CommonName), "Test Name");
        Owned<ClsStringTable> sans(ClsStringTable::createNewCls());
        ASSERT_TRUE(back->GetSans(*sans));
        ASSERT_EQ(sans->get_Count(), 6);
        XString s;
        // Indexes count from 0, so 1 is the IPAddress and 5 the otherName, in the order they were
        // added.
        sans->StringAt(1, s);
        EXPECT_STREQ(s.getUtf8(), "10.0.0.1");
        s.clear();
        sans->StringAt(5, s);
        EXPECT_STREQ(s.getUtf8(), "upn@example.com");
        Owned<ClsBinData> der(ClsBinData::createNewCls());
        ASSERT_TRUE(csr->GenCsrBd(*key, *der));
        // The signature is the last element of a request, so a bit flipped five bytes from the end
        // falls inside it. The tags and lengths stay intact: loading still succeeds and only the
        // verification can fail.
        der->m_data.getData2()[der->m_data.getSize() - 5] ^= 1;
        ASSERT_TRUE(back->loadCsrDer(der->m_data, back->getLogBase()));
        EXPECT_FALSE(back->VerifyCsr());
        dir.write("tampered.der",
                  std::string(reinterpret_cast<const char*>(der->m_data.getData2()), der->m_data.getSize()));
        EXPECT_NE(certtoolInfo(dir.file("tampered.der"), "--inder").find("Self signature: FAILED"), std::string::npos);
    }
}

TEST(X509Csr, TheirsLoadAndVerify) {
    TempDir dir;
    // A salt length of -1 asks openssl for a salt as long as the digest. The Ed25519 row passes no
    // digest option, since that scheme fixes its own.
    struct Case {
        const char* name;
        const char* keyArgs;
        const char* reqArgs;
    } cases[] = {
        {"rsa", "-algorithm RSA -pkeyopt rsa_keygen_bits:2048", "-sha384"},
        {"rsa_pss", "-algorithm RSA -pkeyopt rsa_keygen_bits:2048",
         "-sha256 -sigopt rsa_padding_mode:pss -sigopt rsa_pss_saltlen:-1"},
        {"ec", "-algorithm EC -pkeyopt ec_paramgen_curve:P-521", "-sha512"},
        {"ed25519", "-algorithm ED25519", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Owned<ClsPrivateKey> key(opensslKey(dir, c.name, c.keyArgs));
        const std::string csrPath = dir.file(std::string(c.name) + ".csr");
        // The -key option signs with the key opensslKey made, so later steps know the private key
        // behind the request. -addext puts the SANs in the extension request.
        ASSERT_EQ(runTool("openssl req -new -key " + dir.file(std::string(c.name) + ".key") + " " + c.reqArgs +
                          " -subj '/C=DE/O=Their Org/CN=their.example' -addext "
                          "'subjectAltName=DNS:a.example,IP:192.0.2.1,email:x@y.z' -out " +
                          csrPath + " 2>&1")
                      .status,
                  0);
        Owned<ClsCsr> csr(ClsCsr::createNewCls());
        X pem(toolOutput("cat " + csrPath));
        ASSERT_TRUE(csr->LoadCsrPem(pem)) << errors(*csr);
        EXPECT_TRUE(csr->VerifyCsr()) << errors(*csr);
        EXPECT_EQ(get(*csr, &ClsCsr::get_CommonName), "their.example");
        EXPECT_EQ(get(*csr, &ClsCsr::get_Company), "Their Org");
        X oid("2.5.29.17");
        XString sans;
        ASSERT_TRUE(csr->GetSubjectField(oid, sans));
        EXPECT_STREQ(sans.getUtf8(), "a.example,192.0.2.1,x@y.z");

        Owned<ClsPublicKey> pub(ClsPublicKey::createNewCls());
        if (std::string(c.name) == "rsa_pss") continue;  // a plain RSA key: compared below for the others
        ASSERT_TRUE(csr->GetPublicKey(*pub)) << errors(*csr);
        XString ours, theirs;
        ASSERT_TRUE(pub->GetPem(false, ours));
        // openssl derives the public key from the private key file on its own, so the texts agree
        // only if the request gave up the right key.
        EXPECT_EQ(trimNl(ours.getUtf8()),
                  trimNl(toolOutput("openssl pkey -pubout -in " + dir.file(std::string(c.name) + ".key"))));

        // Re-signed by us after an edit, the request still satisfies
        // openssl, and the extension request it carried is kept.
        put(*csr, &ClsCsr::put_CommonName, "edited.example");
        XString out;
        ASSERT_TRUE(csr->GenCsrPem(*key, out)) << errors(*csr);
        dir.write("edited.csr", out.getUtf8());
        const std::string text =
            toolOutput("openssl req -verify -noout -text -nameopt RFC2253 -in " + dir.file("edited.csr") + " 2>&1");
        EXPECT_NE(text.find("verify OK"), std::string::npos) << text;
        EXPECT_NE(text.find("Subject: CN=edited.example,O=Their Org,C=DE"), std::string::npos) << text;
        EXPECT_NE(text.find("DNS:a.example, IP Address:192.0.2.1, email:x@y.z"), std::string::npos) << text;
    }
}

TEST(X509Csr, FieldsExtensionRequestAndErrors) {
    TempDir dir;
    Owned<ClsPrivateKey> key(opensslKey(dir, "ec", "-algorithm EC -pkeyopt ec_paramgen_curve:P-256"));
    Owned<ClsCsr> csr(ClsCsr::createNewCls());
    // Of the attributes set here CN, L and serialNumber are left, in that order; the RFC 2253 text
    // below shows them reversed. Country goes because a value of only spaces counts as empty.
    put(*csr, &ClsCsr::put_CommonName, "First");
    put(*csr, &ClsCsr::put_Country, "US");
    put(*csr, &ClsCsr::put_CommonName, "Second");  // in place: CN stays before C
    put(*csr, &ClsCsr::put_Country, "   ");        // removed
    put(*csr, &ClsCsr::put_Locality, "Here");
    X oid("2.5.4.5");
    X serial("12345");
    X type("PrintableString");
    EXPECT_TRUE(csr->SetSubjectField(oid, serial, type));

    // An extension request in the XML form GetExtensionRequest gives.
    Owned<ClsXml> ext(ClsXml::createNewCls());
    X extXml(
        "<set><sequence><sequence><oid>2.5.29.15</oid><bool>FF</bool><asnOctets><bits n=\"1\">80</bits>"
        "</asnOctets></sequence></sequence></set>");
    ASSERT_TRUE(ext->LoadXml(extXml));
    ASSERT_TRUE(csr->SetExtensionRequest(*ext));
    X kind("dnsname");
    X name("ignored.example");
    csr->AddSan(kind, name);  // the extension request wins
    XString pem;
    ASSERT_TRUE(csr->GenCsrPem(*key, pem)) << errors(*csr);
    dir.write("fields.csr", pem.getUtf8());
    const std::string text =
        toolOutput("openssl req -verify -noout -text -nameopt RFC2253 -in " + dir.file("fields.csr") + " 2>&1");
    EXPECT_NE(text.find("Subject: serialNumber=12345,L=Here,CN=Second"), std::string::npos) << text;
    EXPECT_NE(text.find("X509v3 Key Usage: critical"), std::string::npos) << text;
    EXPECT_NE(text.find("Digital Signature"), std::string::npos) << text;
    EXPECT_EQ(text.find("ignored.example"), std::string::npos) << text;
    // A fresh ECDSA nonce each time: the same request signed again differs.
    XString again;
    ASSERT_TRUE(csr->GenCsrPem(*key, again)) << errors(*csr);
    EXPECT_STRNE(again.getUtf8(), pem.getUtf8());

    Owned<ClsXml> got(ClsXml::createNewCls());
    ASSERT_TRUE(csr->GetExtensionRequest(*got));
    XString gotXml;
    got->GetXml(gotXml);
    EXPECT_NE(std::string(gotXml.getUtf8()).find("<asnOctets>"), std::string::npos) << gotXml.getUtf8();

    // Errors keep the previous request.
    X notCsr("-----BEGIN CERTIFICATE-----\nMAA=\n-----END CERTIFICATE-----\n");
    EXPECT_FALSE(csr->LoadCsrPem(notCsr));
    EXPECT_NE(std::string(errors(*csr)).find("Failed to get CSR base64"), std::string::npos);
    EXPECT_EQ(get(*csr, &ClsCsr::get_CommonName), "Second");
    // The label is the right one here, unlike above, so the refusal has to come from the content.
    X bad("-----BEGIN CERTIFICATE REQUEST-----\nMIIBAAA=\n-----END CERTIFICATE REQUEST-----\n");
    EXPECT_FALSE(csr->LoadCsrPem(bad));
    // Checks the whole kept request and not just a field: its signature still fits after two
    // failed loads.
    EXPECT_TRUE(csr->VerifyCsr());

    Owned<ClsCsr> ipBad(ClsCsr::createNewCls());
    X ip("ipaddress");
    X addr("1.2.3.256");
    // 256 is past the 255 an octet can hold. The address is refused when the request is generated,
    // which is where the test looks for the error.
    ipBad->AddSan(ip, addr);
    XString out;
    EXPECT_FALSE(ipBad->GenCsrPem(*key, out));
    EXPECT_NE(std::string(errors(*ipBad)).find("Invalid IPv4 SAN address"), std::string::npos);
}

// The requests folder of python3-cryptography-vectors: what python's
// cryptography verifies, we verify; what it rejects, we reject.
TEST(X509Csr, CryptographyVectors) {
    const std::string root = "/usr/lib/python3/dist-packages/cryptography_vectors/x509/requests";
    // Prints one line for each file: its path and valid, invalid or unreadable. An exception from
    // the parser or the signature check gives unreadable, so one bad file does not end the
    // listing.
    const std::string listing = runPython(
        "import warnings, os\nwarnings.simplefilter('ignore')\nfrom cryptography import x509\n"
        "root = '" +
        root +
        "'\n"
        "for n in sorted(os.listdir(root)):\n"
        "  p = os.path.join(root, n)\n"
        "  data = open(p, 'rb').read()\n"
        "  try:\n"
        "    r = x509.load_pem_x509_csr(data) if n.endswith('.pem') else x509.load_der_x509_csr(data)\n"
        "    print(p, 'valid' if r.is_signature_valid else 'invalid')\n"
        "  except Exception:\n"
        "    print(p, 'unreadable')\n");
    std::istringstream in(listing);
    std::string line;
    int verified = 0, rejected = 0;
    while (std::getline(in, line)) {
        std::istringstream f(line);
        std::string path, verdict;
        // Splits at white space, so this relies on paths without spaces.
        f >> path >> verdict;
        SCOPED_TRACE(path);
        Owned<ClsCsr> csr(ClsCsr::createNewCls());
        bool loaded;
        // The same rule as in the python script: .pem is text, the rest DER. The size check comes
        // first, as path.size() - 4 would wrap around for a shorter path.
        if (path.size() > 4 && path.compare(path.size() - 4, 4, ".pem") == 0) {
            X pem(toolOutput("cat " + path));
            loaded = csr->LoadCsrPem(pem);
        } else {
            DataBuffer der;
            const std::string bytes = toolOutput("cat " + path);
            der.append(bytes.data(), static_cast<uint32_t>(bytes.size()));
            loaded = csr->loadCsrDer(der, csr->getLogBase());
        }
        // Comes after the load so that these files are still tried, whatever the load returns.
        if (verdict == "unreadable") continue;  // ours may read it or not; it must not crash
        // A request with an invalid signature still has to load: reading and verifying are judged
        // apart.
        ASSERT_TRUE(loaded) << errors(*csr);
        const bool ok = csr->VerifyCsr();
        if (verdict == "valid") {
            EXPECT_TRUE(ok) << errors(*csr);
            verified += ok;
        } else {
            EXPECT_FALSE(ok);
            rejected += !ok;
        }
    }
    // With no vectors installed the listing is empty and the loop never runs; these minimums turn
    // that into a failure.
    EXPECT_GE(verified, 10);
    EXPECT_GE(rejected, 1);
}
