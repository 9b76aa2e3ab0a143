// Long-term validation against openssl responders and CRLs served over
// loopback: what signing with "ltvOcsp" and AddVerificationInfo embed is
// read back by qpdf and judged by openssl ocsp and openssl crl; pdfsig
// judges the signatures and qpdf --check the files.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "LtvPki.h"
#include "PdfPki.h"
#include "PdfTestSupport.h"
#include "core/XString.h"
#include "http/ClsHttp.h"
#include "json/ClsJsonObject.h"
#include "pdf/ClsPdf.h"
#include "pdf/_lvPdfDss.h"
#include "x509/CertPool.h"
#include "x509/ClsCert.h"
#include "x509/ClsTrustedRoots.h"
#include "TestPaths.h"

using pdftest::Cls;
using pdftest::ltvPki;
using pdftest::readFile;

namespace {

struct Xs : XString {
    // The text is passed as a C string, so it would end at an inner NUL.
    explicit Xs(const std::string& s) { appendUtf8(s.c_str()); }
};

struct Dss {
    bool present = false;
    std::vector<std::string> certs;
    // Parallel lists: index i of both belongs to the same OCSP reply.
    std::vector<std::string> ocspStatus, ocspSerial;
    // The bad counts are the entries the script didn't mark ok. They are also part of the totals,
    // so a clean store has badOcsps and badCrls at 0.
    int badOcsps = 0, crls = 0, badCrls = 0;
    int vriKeys = 0;
};

Dss readDss(const std::string& file) {
    Dss d;
    Cls<ClsJsonObject> json(ClsJsonObject::createNewCls());
    // The script reads the file without the engine under test and prints JSON, which keeps the
    // expected values independent of the code that wrote the store.
    Xs text(toolOutput("/usr/bin/python3 " + std::string(LV_TEST_DATA_DIR) + "/../pdf/dss_streams.py '" + file + "'"));
    // Output that isn't JSON leaves the defaults, with present false, so a failed script looks
    // like a missing store.
    if (!json->Load(text)) return d;
    LogNull quiet;
    d.present = json->boolOf("dss", quiet);
    for (int i = 0; i < json->sizeOfArray("certs", quiet); ++i) {
        StringBuffer sb;
        json->sbOfPathUtf8(("certs[" + std::to_string(i) + "]").c_str(), sb, quiet);
        d.certs.push_back(sb.getString());
    }
    for (int i = 0; i < json->sizeOfArray("ocsps", quiet); ++i) {
        const std::string at = "ocsps[" + std::to_string(i) + "].";
        StringBuffer status, serial;
        // A reply that isn't ok is counted and still goes into both lists, which keeps their
        // indexes in step with the JSON array.
        if (!json->boolOf((at + "ok").c_str(), quiet)) ++d.badOcsps;
        json->sbOfPathUtf8((at + "status").c_str(), status, quiet);
        json->sbOfPathUtf8((at + "serial").c_str(), serial, quiet);
        d.ocspStatus.push_back(status.getString());
        d.ocspSerial.push_back(serial.getString());
    }
    d.crls = json->sizeOfArray("crls", quiet);
    for (int i = 0; i < d.crls; ++i)
        if (!json->boolOf(("crls[" + std::to_string(i) + "].ok").c_str(), quiet)) ++d.badCrls;
    d.vriKeys = json->sizeOfArray("vri", quiet);
    return d;
}

std::string serialOf(const std::string& pem) {
    std::string s = toolOutput("openssl x509 -noout -serial -in '" + pem + "'");
    // openssl prints a line such as "serial=1000"; the part behind the equals sign is kept and the
    // line end cut off.
    s = s.substr(s.find('=') + 1);
    return s.substr(0, s.find_first_of("\r\n"));
}

// qpdf also exits with a nonzero status for mere warnings, so this asks for a file without either
// errors or warnings.
bool qpdfClean(const std::string& file) { return runTool("qpdf --check '" + file + "' >/dev/null 2>&1").status == 0; }

// Gives lower-case digits, 0x3C as "3c". The CRL is searched for as text in a signed file, so the
// case has to match the one the signature's hex string is written in.
std::string hexOfFile(const std::string& path) {
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    // The unsigned type matters: with a signed char, bytes from 0x80 on would give a negative
    // index into the digits.
    for (unsigned char c : readFile(path)) {
        hex += digits[c >> 4];
        hex += digits[c & 15];
    }
    return hex;
}

std::string baseDocument(const TempDir& dir) {
    const std::string path = dir.file("base.pdf");
    runTool("/usr/bin/python3 " + std::string(LV_TEST_DATA_DIR) + "/../pdf/sig_fixture.py base " + path);
    return path;
}

bool loadSigner(ClsPdf& pdf, const std::string& name) {
    Cls<ClsCert> cert(ClsCert::createNewCls());
    Xs path(ltvPki().path(name + ".p12")), password("p");
    // The && keeps a certificate that failed to load from being set as the signer.
    return cert->LoadPfxFile(path, password) && pdf.SetSigningCert(*cert);
}

bool signLtv(ClsPdf& pdf, const std::string& out) {
    Cls<ClsJsonObject> options(ClsJsonObject::createNewCls());
    Xs json("{\"ltvOcsp\":true,\"invisibleSignature\":true}"), path(out);
    return options->Load(json) && pdf.SignPdf(*options, path, nullptr);
}

// The log is filled whether the call succeeds or not, so callers can check the messages of a
// success too.
bool addVerificationInfo(const std::string& in, const std::string& out, std::string& log,
                         const std::string& keywords = "") {
    pdftest::PdfPtr pdf(ClsPdf::createNewCls());
    Cls<ClsJsonObject> options(ClsJsonObject::createNewCls());
    Xs path(out), uncommon(keywords);
    // The keywords go in before the load and the call they are meant to influence.
    pdf->put_UncommonOptions(uncommon);
    const bool ok = pdftest::loadFile(*pdf, in) && pdf->AddVerificationInfo(*options, path, nullptr);
    log = pdftest::errors(*pdf);
    return ok;
}

// Each signer's responder or CRL URL; only a trustworthy good answer is
// embedded, and only a revoked signer stops the signing.
TEST(PdfLtv, SigningEmbedsOnlyTrustworthyAnswers) {
    ASSERT_TRUE(ltvPki().ready) << ltvPki().dir.read("gen.log");
    // The CRL is looked for in hex because the CMS is stored in the PDF as a hex string.
    const std::string crlHex = hexOfFile(ltvPki().path("crl/ca.crl"));
    const struct {
        const char* signer;
        // Signing is expected to succeed without a usable reply as well; a failed OCSP check alone
        // doesn't stop it.
        bool signs;
        bool goodReply;
        bool crl;
        // Text the log must contain, also for signers that succeed: it tells a reply that was
        // rejected from one that was never asked for.
        const char* logged;
    } cases[] = {
        {"good", true, true, true, "certificate status is Good."},
        {"revoked", false, false, true, "revoked"},
        {"stranger", true, false, true, "OCSP check(s) failed"},
        {"forged", true, false, true, "OCSP check(s) failed"},
        {"otherserial", true, false, true, "OCSP check(s) failed"},
        {"truncated", true, false, true, "OCSP check(s) failed"},
        {"err500", true, false, true, "OCSP check(s) failed"},
        {"huge", true, false, true, "OCSP check(s) failed"},
        {"fileurl", true, false, true, "Only http and https URLs are fetched."},
        {"stalled", true, false, false, "Failed to download the CRL."},
    };
    TempDir dir;
    const std::string base = baseDocument(dir);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.signer);
        pdftest::PdfPtr pdf(ClsPdf::createNewCls());
        ASSERT_TRUE(pdftest::loadFile(*pdf, base));
        ASSERT_TRUE(loadSigner(*pdf, c.signer));
        Xs options("ADD_DSS_FOR_NEW_SIG");
        pdf->put_UncommonOptions(options);
        const std::string out = dir.file(std::string(c.signer) + ".pdf");
        // The clock covers signing with its OCSP and CRL requests. A responder that stalls has to
        // run into a timeout well before 120 seconds.
        const auto started = std::chrono::steady_clock::now();
        const bool signedOk = signLtv(*pdf, out);
        const std::string log = pdftest::errors(*pdf);
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(120));
        ASSERT_EQ(signedOk, c.signs) << log;
        EXPECT_NE(log.find(c.logged), std::string::npos) << log;
        // A refused signing leaves no output to examine, so for it the log is the last check.
        if (!c.signs) continue;
        const Dss dss = readDss(out);
        EXPECT_TRUE(dss.present);
        EXPECT_EQ(dss.badOcsps, 0);
        if (c.goodReply) {
            // An empty list would let the loop below pass without comparing anything.
            ASSERT_FALSE(dss.ocspStatus.empty()) << log;
            for (size_t i = 0; i < dss.ocspStatus.size(); ++i) {
                EXPECT_EQ(dss.ocspStatus[i], "good");
                // The serial ties the reply to this signer; a good status for another certificate
                // would prove nothing.
                EXPECT_EQ(dss.ocspSerial[i], serialOf(ltvPki().path(std::string(c.signer) + ".pem")));
            }
        } else {
            // The reply was rejected, so it must be missing from the store although the document
            // was signed.
            EXPECT_TRUE(dss.ocspStatus.empty()) << log;
        }
        // The signer and its CA, each once.
        EXPECT_EQ(dss.certs.size(), 2u);
        // The CRL travels in the CMS.
        EXPECT_EQ(readFile(out).find(crlHex) != std::string::npos, c.crl);
        // The store must not disturb the signature: there is still exactly one, and it is valid.
        const std::vector<pdftest::PdfsigVerdict> verdicts = pdftest::pdfsig(out);
        ASSERT_EQ(verdicts.size(), 1u);
        EXPECT_TRUE(verdicts[0].valid);
        EXPECT_TRUE(qpdfClean(out));
    }
}

// OCSP requests go through the HTTP component the application set.
TEST(PdfLtv, SigningAsksTheResponderThroughTheHttpObjectSet) {
    ASSERT_TRUE(ltvPki().ready) << ltvPki().dir.read("gen.log");
    TempDir dir;
    pdftest::PdfPtr pdf(ClsPdf::createNewCls());
    ASSERT_TRUE(pdftest::loadFile(*pdf, baseDocument(dir)));
    ASSERT_TRUE(loadSigner(*pdf, "good"));
    Cls<ClsHttp> http(ClsHttp::createNewCls());
    pdf->SetHttpObj(*http);
    // The second keyword makes the log name the route of the request, which is the evidence looked
    // for below.
    Xs options("ADD_DSS_FOR_NEW_SIG LOG_OCSP_HTTP");
    pdf->put_UncommonOptions(options);
    const std::string out = dir.file("out.pdf");
    ASSERT_TRUE(signLtv(*pdf, out)) << pdftest::errors(*pdf);
    EXPECT_NE(pdftest::errors(*pdf).find("postThroughHttpObject"), std::string::npos) << pdftest::errors(*pdf);
    const Dss dss = readDss(out);
    // Asserted first, because the next line reads element 0.
    ASSERT_FALSE(dss.ocspStatus.empty());
    EXPECT_EQ(dss.ocspStatus[0], "good");
}

// The CA as a trusted root while it lives: pdfsig embeds the chain without
// its root.
class TrustedCa {
public:
    TrustedCa() {
        Cls<ClsCert> ca(ClsCert::createNewCls());
        Xs path(ltvPki().path("ca.pem"));
        // The certificate is added before the roots are activated, and a failure of any step
        // leaves ok false for the test to check.
        ok = ca->LoadFromFile(path) && m_roots->AddCert(*ca) && m_roots->Activate();
    }
    // The ClsPdf objects are not handed these roots, so activation works beyond this object.
    // Undoing it at the end of the scope keeps the trust from reaching later tests.
    ~TrustedCa() { m_roots->Deactivate(); }
    bool ok = false;

private:
    Cls<ClsTrustedRoots> m_roots{ClsTrustedRoots::createNewCls()};
};

// A document pdfsig signed gets its DSS by incremental update; a second
// call adds nothing twice, even with the CRL fetched again; GetDss reports
// what qpdf reads.
TEST(PdfLtv, AddVerificationInfoToAPdfsigSignature) {
    ASSERT_TRUE(ltvPki().ready) << ltvPki().dir.read("gen.log");
    TrustedCa trusted;
    ASSERT_TRUE(trusted.ok);
    TempDir dir;
    const std::string base = baseDocument(dir), signedFile = dir.file("signed.pdf");
    ASSERT_EQ(runTool("pdfsig -nssdir sql:" + ltvPki().path("db") + " -add-signature -nick good " + base + " " +
                      signedFile + " >/dev/null 2>&1")
                  .status,
              0);
    const std::string once = dir.file("once.pdf"), twice = dir.file("twice.pdf");
    std::string log;
    ASSERT_TRUE(addVerificationInfo(signedFile, once, log)) << log;
    const std::string original = readFile(signedFile), updated = readFile(once);
    // The output has to begin with the whole signed file, byte for byte. The signature covers
    // those bytes, and rewriting them would break it.
    EXPECT_EQ(updated.compare(0, original.size(), original), 0);
    const Dss first = readDss(once);
    EXPECT_TRUE(first.present);
    EXPECT_EQ(first.certs.size(), 2u);
    // Exactly one reply, for the signer. The assertion also guards the access to element 0.
    ASSERT_EQ(first.ocspStatus.size(), 1u) << log;
    EXPECT_EQ(first.ocspStatus[0], "good");
    EXPECT_EQ(first.crls, 1) << log;
    EXPECT_EQ(first.badCrls, 0);
    // The signature and the OCSP reply gathered for it.
    EXPECT_EQ(first.vriKeys, 2);
    const std::vector<pdftest::PdfsigVerdict> verdicts = pdftest::pdfsig(once);
    ASSERT_EQ(verdicts.size(), 1u);
    EXPECT_TRUE(verdicts[0].valid);
    EXPECT_TRUE(qpdfClean(once));

    // The CRL is fetched again and, being the same, not added again.
    ASSERT_TRUE(addVerificationInfo(once, twice, log, "DSS_REFETCH_CRLS")) << log;
    // The unchanged count of CRLs below would also hold if nothing had been fetched; this message
    // shows that the CRL arrived and was recognized.
    EXPECT_NE(log.find("This exact CRL is already in the DSS..."), std::string::npos) << log;
    const Dss second = readDss(twice);
    // Compares contents and order, so a certificate that was replaced or moved would show as well.
    EXPECT_EQ(second.certs, first.certs);
    EXPECT_EQ(second.ocspStatus.size(), 1u);
    EXPECT_EQ(second.crls, 1);
    EXPECT_EQ(second.vriKeys, 2);
    EXPECT_TRUE(qpdfClean(twice));

    pdftest::PdfPtr pdf(ClsPdf::createNewCls());
    ASSERT_TRUE(pdftest::loadFile(*pdf, twice));
    Cls<ClsJsonObject> json(ClsJsonObject::createNewCls());
    ASSERT_TRUE(pdf->GetDss(*json)) << pdftest::errors(*pdf);
    LogNull quiet;
    // GetDss is checked against the script's reading of the same file; the sizes are asserted
    // before the entries are compared one by one.
    ASSERT_EQ(json->sizeOfArray("/Certs", quiet), int(second.certs.size()));
    for (size_t i = 0; i < second.certs.size(); ++i) {
        StringBuffer der;
        json->sbOfPathUtf8(("/Certs[" + std::to_string(i) + "].der").c_str(), der, quiet);
        // Both sides give the DER in the same text encoding, so the strings can be compared
        // directly.
        EXPECT_EQ(der.getString(), second.certs[i]);
    }
    EXPECT_EQ(json->sizeOfArray("/OCSPs", quiet), 1);
    // Status 0 is OCSP's "good", which the script spells out as a word.
    EXPECT_EQ(json->intOf("/OCSPs[0].response.cert[0].status", quiet), 0);
    EXPECT_EQ(json->sizeOfArray("/CRLs", quiet), 1);
    EXPECT_TRUE(json->hasMember("/VRI", quiet));
}

// A store with a certificate, one that does not parse (it ends the list),
// an OCSP reply, a CRL and a /VRI entry; "NoDssCertDer" in any case drops
// the DER.
TEST(PdfLtv, GetDssReadsAHandMadeStore) {
    const std::string file = std::string(LV_TEST_DATA_DIR) + "/../../fuzz/pdf/dss_seeds/dss.pdf";
    // The first round sets no keyword and expects the DER; the second writes the keyword in lower
    // case and expects it to be missing.
    for (const char* options : {"", "nodsscertder"}) {
        SCOPED_TRACE(options);
        pdftest::PdfPtr pdf(ClsPdf::createNewCls());
        ASSERT_TRUE(pdftest::loadFile(*pdf, file));
        Xs keywords(options);
        pdf->put_UncommonOptions(keywords);
        Cls<ClsJsonObject> json(ClsJsonObject::createNewCls());
        ASSERT_TRUE(pdf->GetDss(*json)) << pdftest::errors(*pdf);
        LogNull quiet;
        // The certificate that doesn't parse contributes no entry of its own, so the count is 1.
        ASSERT_EQ(json->sizeOfArray("/Certs", quiet), 1);
        StringBuffer serial, der;
        json->sbOfPathUtf8("/Certs[0].serial", serial, quiet);
        EXPECT_NE(std::string(serial.getString()).find("1000"), std::string::npos);
        // The lookup returns whether the path exists. !*options is true for the empty string, so
        // the DER is expected in the first round and not in the second.
        EXPECT_EQ(json->sbOfPathUtf8("/Certs[0].der", der, quiet), !*options);
        EXPECT_EQ(json->sizeOfArray("/OCSPs", quiet), 1);
        // Response status 0 means successful in OCSP. It concerns the reply as a whole; the status
        // of the certificate is checked separately.
        EXPECT_EQ(json->intOf("/OCSPs[0].responseStatus", quiet), 0);
        EXPECT_EQ(json->intOf("/OCSPs[0].response.cert[0].status", quiet), 0);
        EXPECT_TRUE(json->hasMember("/CRLs", quiet));
        EXPECT_TRUE(json->hasMember("/VRI", quiet));
    }
}

// A renewed certificate keeps its key: the store tells the two apart.
TEST(PdfLtv, RenewedCertificateWithTheSameKeyIsAnotherCertificate) {
    TempDir dir;
    const std::string d = dir.path();
    // The first command makes the key and certificate a.pem, the second reuses k.pem for b.pem.
    // Subject and key agree, while serial number (1 and 2) and validity (30 and 60 days) differ.
    ASSERT_EQ(runTool("(cd " + d +
                      " && openssl req -x509 -newkey rsa:2048 -nodes -keyout k.pem -out a.pem -days 30 -subj /CN=Same"
                      " -set_serial 1 && openssl req -x509 -new -key k.pem -out b.pem -days 60 -subj /CN=Same"
                      " -set_serial 2) >/dev/null 2>&1")
                  .status,
              0);
    std::string keys[2], ids[2];
    const char* names[2] = {"a.pem", "b.pem"};
    for (int i = 0; i < 2; ++i) {
        Cls<ClsCert> cert(ClsCert::createNewCls());
        Xs path(dir.file(names[i]));
        ASSERT_TRUE(cert->LoadFromFile(path));
        // The pointer still belongs to cert, which ends with this pass of the loop, so the id and
        // the key are copied into the arrays before that.
        Certificate* c = cert->getCertificateDoNotDelete();
        ASSERT_TRUE(c);
        LogNull quiet;
        StringBuffer id;
        ASSERT_TRUE(c->getLumvekKeyId64(id, quiet));
        ids[i] = id.getString();
        keys[i] = _lvPdfDss::certKey(*c, quiet);
        // If one key were empty, the two would differ and the last check would pass for the wrong
        // reason.
        EXPECT_FALSE(keys[i].empty());
    }
    // The key id is the same for both, so a store that went by it would take the renewed
    // certificate for one it already has. certKey has to tell them apart.
    EXPECT_EQ(ids[0], ids[1]);
    EXPECT_NE(keys[0], keys[1]);
}

TEST(PdfLtv, DocumentsWithoutSignaturesOrDss) {
    TempDir dir;
    const std::string base = baseDocument(dir);
    std::string log;
    // Without a signature there is nothing to gather information for, and the call fails with its
    // own message.
    EXPECT_FALSE(addVerificationInfo(base, dir.file("out.pdf"), log));
    EXPECT_NE(log.find("This document contains no signatures."), std::string::npos) << log;
    pdftest::PdfPtr pdf(ClsPdf::createNewCls());
    ASSERT_TRUE(pdftest::loadFile(*pdf, base));
    Cls<ClsJsonObject> json(ClsJsonObject::createNewCls());
    // A document without a store is no error for GetDss: it succeeds and leaves the JSON object
    // empty.
    ASSERT_TRUE(pdf->GetDss(*json));
    EXPECT_EQ(json->get_Size(), 0);
}

}  // namespace
