// Signing with what lives outside the process: keys on a software token
// (softhsm2, made by its own tools) and a time-stamp token from `openssl
// ts -reply` behind a loopback HTTP server. pdfsig and openssl judge the
// files.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "../pkcs/CmsTestUtil.h"
#include "../support/SoftToken.h"
#include "PdfPki.h"
#include "PdfTestSupport.h"
#include "json/ClsJsonObject.h"
#include "pdf/ClsPdf.h"
#include "pkcs11/ClsPkcs11.h"
#include "x509/ClsCert.h"
#include "TestPaths.h"

namespace {

// Fills an XString from UTF-8 in its declaration, so that arguments to the component can be named
// locals.
struct Xs : XString {
    explicit Xs(const std::string& s) { appendUtf8(s.c_str()); }
};

const pdftest::Pki& pki() { return pdftest::pki(); }

// False means that the options did not load or that the signing failed; SignPdf is not reached in
// the first case.
bool sign(ClsPdf& pdf, const std::string& optionsJson, const std::string& out) {
    pdftest::Cls<ClsJsonObject> options(ClsJsonObject::createNewCls());
    Xs json(optionsJson), path(out);
    return options->Load(json) && pdf.SignPdf(*options, path, nullptr);
}

// The newest signature's CMS and signed bytes, cut out by its ranges;
// prints the room's size in hex digits, then "ok".
std::string cut(const std::string& file, const std::string& dir) {
    // With a range of 0 1000 31002 the < of /Contents is at offset 1000 and the second range
    // starts just after the >, so d[1001:31001] is the 30000 hex digits. The DER header gives the
    // length without the padding: 30 82 05 10 has n = 2 length bytes and t = 2 + 2 + 1296 = 1300.
    // This reads the long length form, used from 128 bytes on. signed.bin runs to the end of the
    // file, as the newest signature's second range is taken to do.
    return runPython(
        "import re\n"
        "d=open('" +
        file +
        "','rb').read()\n"
        "b,c,e=map(int,list(re.finditer(rb'/ByteRange\\[0 (\\d+) (\\d+) (\\d+)',d))[-1].groups())\n"
        "der=bytes.fromhex(d[b+1:c-1].decode())\n"
        "n=der[1]&0x7f\n"
        "t=2+n+int.from_bytes(der[2:2+n],'big')\n"
        "open('" +
        dir +
        "/signed.bin','wb').write(d[:b]+d[c:])\n"
        "open('" +
        dir +
        "/sig.der','wb').write(der[:t])\n"
        "print(c-b-2)\n"
        "print('ok')\n");
}

// cut() must have run on the same directory, since it writes both inputs. -binary keeps openssl
// from converting line ends in the content, and -purpose any drops the check on what the signer
// certificate may be used for.
bool cmsVerifies(const std::string& dir, const std::string& caFile) {
    return runTool("openssl cms -verify -binary -inform DER -in " + dir + "/sig.der -content " + dir +
                   "/signed.bin -CAfile " + caFile + " -purpose any -out /dev/null 2>&1")
               .status == 0;
}

// A file with no signature or with two fails here, even if each one is valid.
bool pdfsigAccepts(const std::string& file) {
    const std::vector<pdftest::PdfsigVerdict> v = pdftest::pdfsig(file);
    return v.size() == 1 && v[0].valid && v[0].total;
}

std::string baseFile(const TempDir& dir) {
    const std::string in = dir.file("in.pdf");
    runTool("/usr/bin/python3 " + std::string(LV_TEST_DATA_DIR) + "/../pdf/sig_fixture.py base " + in);
    return in;
}

// The members are initialised before the constructor body runs, though declared below it, so dir
// and log are ready for makeSoftToken.
struct PdfToken {
    PdfToken() {
        made = pki().ok && lvtest::makeSoftToken(dir, "lvpdf",
                                                 {{"01", "rsa", pki().path("rsatok.p8"), pki().path("rsa.der")},
                                                  {"02", "ec", pki().path("ectok.p8"), pki().path("ec.der")}},
                                                 log);
    }
    TempDir dir;
    std::string log;
    bool made = false;
};

// Built on the first call and kept for the process; a failed attempt is kept too, with its log.
const PdfToken& token() {
    static PdfToken t;
    return t;
}

// An RSA and an EC key on the token sign; no trial signature is made for
// a token key, so the room is the allocation size.
TEST(PdfSignToken, TokenKeysSign) {
    // This comes before token() and before lib is built from the same pointer, which must not be
    // null there.
    if (!lvtest::softTokenModule()) GTEST_SKIP() << "no token module for this architecture";
    ASSERT_TRUE(pki().ok);
    ASSERT_TRUE(token().made) << token().log;
    ClsPkcs11* p11 = ClsPkcs11::createNewCls();
    Xs lib(lvtest::softTokenModule()), pin("1234");
    p11->put_SharedLibPath(lib);
    pdftest::Cls<ClsJsonObject> json(ClsJsonObject::createNewCls());
    ASSERT_TRUE(p11->Discover(true, *json));
    LogNull quiet;
    int slot = -1;
    // The slot id is found by the token's label, because it need not equal the array index; the
    // loop stops at the first match.
    for (int i = 0, n = json->sizeOfArray("slot", quiet); i < n && slot < 0; ++i) {
        StringBuffer label;
        const std::string at = "slot[" + std::to_string(i) + "].";
        if (json->sbOfPathUtf8((at + "token.label").c_str(), label, quiet) && label.equals("lvpdf"))
            slot = json->intOf((at + "id").c_str(), quiet);
    }
    ASSERT_GE(slot, 0);
    // The order matters: PKCS#11 needs an open session to log in, and shows private keys only
    // after a login as user (type 1).
    ASSERT_TRUE(p11->OpenSession(slot, false) && p11->Login(1, pin) && p11->FindAllCerts());

    TempDir dir;
    const std::string in = baseFile(dir);
    for (const char* cn : {"RsaSigner", "EcSigner"}) {
        SCOPED_TRACE(cn);
        pdftest::Cls<ClsCert> cert(ClsCert::createNewCls());
        Xs criterion("subjectCN"), value(cn);
        ASSERT_TRUE(p11->FindCert(criterion, value, *cert));
        pdftest::PdfPtr pdf(ClsPdf::createNewCls());
        // Each signer starts from the unsigned file again, so each output has the single signature
        // pdfsigAccepts asks for.
        ASSERT_TRUE(pdftest::loadFile(*pdf, in));
        ASSERT_TRUE(pdf->SetSigningCert(*cert));
        const std::string out = dir.file(std::string(cn) + ".pdf");
        ASSERT_TRUE(sign(*pdf, "{\"invisibleSignature\":true,\"signingCertificateV2\":1}", out))
            << pdftest::errors(*pdf);
        EXPECT_TRUE(pdfsigAccepts(out));
        // 30000 hex digits are room for 15000 bytes of CMS. This call also writes the files that
        // cmsVerifies reads next.
        EXPECT_EQ(cut(out, dir.path()), "30000\nok\n");
        EXPECT_TRUE(cmsVerifies(dir.path(), pki().path("ca.pem")));
    }
    p11->deleteSelf();
}

// A CAdES signature with a time-stamp token: one request reaches the
// authority (the trial signature asks none), and the token is in the
// unsigned attributes.
TEST(PdfSignToken, TimeStampedCades) {
    ASSERT_TRUE(pki().ok);
    FILE* server = popen(("/usr/bin/python3 " + std::string(LV_TEST_DATA_DIR) + "/pkcs/tsa_server.py " +
                          cmstest::pkiPath("ts.cnf") + " 1")
                             .c_str(),
                         "r");
    ASSERT_NE(server, nullptr);
    unsigned port = 0;
    // The read blocks until the server prints its port. popen succeeds even if the script cannot
    // start, so that failure shows here as an end of file.
    ASSERT_EQ(std::fscanf(server, "%u", &port), 1);

    TempDir dir;
    const std::string in = baseFile(dir);
    pdftest::PdfPtr pdf(ClsPdf::createNewCls());
    ASSERT_TRUE(pdftest::loadFile(*pdf, in));
    pdftest::Cls<ClsCert> cert(ClsCert::createNewCls());
    Xs p12(pki().path("rsa.p12")), password("p");
    ASSERT_TRUE(cert->LoadPfxFile(p12, password) && pdf->SetSigningCert(*cert));
    const std::string out = dir.file("ts.pdf");
    // The result is kept and asserted after pclose, so that a failed signing still waits for the
    // server process to end.
    const bool ok =
        sign(*pdf,
             "{\"invisibleSignature\":true,\"subFilter\":\"ETSI.CAdES.detached\",\"signingCertificateV2\":1,"
             "\"timestampToken\":{\"enabled\":true,\"requestTsaCert\":true,\"tsaUrl\":\"http://127.0.0.1:" +
                 std::to_string(port) + "/tsa\"}}",
             out);
    pclose(server);
    ASSERT_TRUE(ok) << pdftest::errors(*pdf);
    EXPECT_TRUE(pdfsigAccepts(out));
    const std::string cutResult = cut(out, dir.path());
    // The size is not pinned here, because this key is not on a token and the room is not the
    // fixed allocation.
    EXPECT_NE(cutResult.find("ok"), std::string::npos);
    EXPECT_TRUE(cmsVerifies(dir.path(), pki().path("ca.pem")));
    const std::string printed = toolOutput("openssl cms -cmsout -print -inform DER -in " + dir.file("sig.der"));
    EXPECT_NE(printed.find("id-smime-aa-timeStampToken"), std::string::npos);
    EXPECT_NE(printed.find("id-smime-aa-signingCertificateV2"), std::string::npos);
    EXPECT_NE(toolOutput("qpdf --json '" + out + "'").find("\"/SubFilter\": \"/ETSI.CAdES.detached\""),
              std::string::npos);
}

}  // namespace
