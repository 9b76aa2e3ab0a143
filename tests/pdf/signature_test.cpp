// Signatures of loaded documents: discovery over the field tree, the byte
// range checks and the CMS verification, against pdfsig's verdicts on files
// signed by pdfsig itself and by openssl cms, and against openssl cms
// -verify over the ranges the library reports.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "PdfPki.h"
#include "PdfTestSupport.h"
#include "core/XString.h"
#include "frame/LvSettings.h"
#include "json/ClsJsonObject.h"
#include "pdf/ClsPdf.h"
#include "util/ClsBinData.h"
#include "x509/ClsCert.h"
#include "x509/TrustedRoots.h"
#include "TestPaths.h"

using pdftest::Cls;
using pdftest::pdfsig;
using pdftest::PdfsigVerdict;
using pdftest::pki;
using pdftest::str;

namespace {

// Start of a shell command: a subcommand and its arguments follow after a space, and a second run
// can be chained with &&.
const std::string kFixture = "/usr/bin/python3 " + std::string(LV_TEST_DATA_DIR) + "/../pdf/sig_fixture.py";

// The roots the library trusts for one test, and none afterwards.
class TrustOnly {
public:
    // System roots are switched off first, so that the given certificates alone decide the trust
    // answers. The destructor empties the list but leaves this switch off.
    explicit TrustOnly(const std::vector<std::string>& pems) {
        LvSettings::m_trustSystemCaRoots = false;
        ExtPtrArray roots;
        // The array owns the UnparsedCert objects appended below, so nothing here deletes them one
        // by one.
        roots.setOwnsObjects(true);
        for (const std::string& pem : pems) {
            UnparsedCert* u = UnparsedCert::createNewObject();
            // The roots come as PEM files while m_certDer takes DER, so openssl converts each one.
            const std::string der = toolOutput("openssl x509 -in " + pem + " -outform DER");
            u->m_certDer.append(der.data(), uint32_t(der.size()));
            roots.appendObject(u);
        }
        LogNull quiet;
        TrustedRoots::setTrustedRoots(roots, quiet);
    }
    // Installing an empty list replaces this test's roots, so a later test does not inherit them.
    // The object must therefore live as long as the verifications that depend on it.
    ~TrustOnly() {
        ExtPtrArray none;
        LogNull quiet;
        TrustedRoots::setTrustedRoots(none, quiet);
    }
};

struct Verdict {
    bool validated = false, trusted = false, coversFile = false, hasDictionary = false;
};

// Takes the verdict from the JSON alone and does not look at what VerifySignature returns, so an
// index out of range also comes back as a Verdict, with validated false.
Verdict verify(ClsPdf& pdf, int index) {
    Cls<ClsJsonObject> json(ClsJsonObject::createNewCls());
    pdf.VerifySignature(index, *json);
    LogNull quiet;
    Verdict v;
    v.validated = json->boolOf("validated", quiet);
    v.trusted = json->boolOf("signerTrusted", quiet);
    v.coversFile = json->boolOf("signedRangeCoversFile", quiet);
    // The dictionary is null in the JSON when the index has no signature, so the holder is tested
    // before it is asked for a member.
    Cls<ClsJsonObject> dict(json->objectOf("signatureDictionary", quiet));
    v.hasDictionary = dict && dict->hasMember("/ByteRange", quiet);
    return v;
}

bool loadFile(ClsPdf& pdf, const std::string& path) {
    XString p;
    p.appendUtf8(path.c_str());
    return pdf.LoadFile(p);
}

std::string errorText(ClsPdf& pdf) {
    XString text;
    pdf.get_LastErrorText(text);
    return text.getUtf8();
}

// openssl's own verdict on signature index of a loaded document: its CMS
// over the bytes of the ranges the library reports.
bool opensslVerifies(ClsPdf& pdf, int index, const TempDir& dir) {
    LogNull log;
    _lvPdfObjHolder sig(pdf.engine().getSignatureObject(index, log));
    // Two pairs of offset and length: the bytes before /Contents, then the bytes after it.
    uint32_t range[4];
    DataBuffer contents;
    // A range that the library's own checks reject ends here as false, without a run of openssl.
    if (!sig || !sig->getCheckedByteRange(pdf.engine(), range, log) ||
        !sig->getPdfSignatureContents(pdf.engine(), contents, log))
        return false;
    const std::string image(reinterpret_cast<const char*>(pdf.engine().fileStart()), pdf.engine().fileSize());
    // The signed content is the two ranges joined without the gap. For 0, 1000, 1200, 300 that is
    // bytes 0 to 999 and 1200 to 1499, so content.bin has 1300 bytes.
    dir.write("content.bin", image.substr(range[0], range[1]) + image.substr(range[2], range[3]));
    dir.write("cms.der", str(contents));
    // -partial_chain lets a chain end at a certificate in the CA file even if that one is not
    // self-signed. The exit status alone is the verdict.
    return runTool("openssl cms -verify -binary -inform DER -in " + dir.file("cms.der") + " -content " +
                   dir.file("content.bin") + " -CAfile " + pki().path("ca.pem") +
                   " -partial_chain -purpose any -out /dev/null 2>/dev/null")
               .status == 0;
}

}  // namespace

// Files pdfsig signs itself, RSA then ECDSA on top: each signature gets
// pdfsig's verdict on the match and the signer's trust, and its CMS
// verifies with openssl over the ranges reported here.
TEST(PdfSignature, PdfsigSignedFilesAgree) {
    ASSERT_TRUE(pki().ok);
    TempDir dir;
    const std::string db = "sql:" + pki().path("db");
    ASSERT_EQ(runTool(kFixture + " base " + dir.file("base.pdf")).status, 0);
    ASSERT_EQ(runTool("pdfsig -nssdir " + db + " -add-signature -nick rsa -reason Approved " + dir.file("base.pdf") +
                      " " + dir.file("one.pdf") + " >/dev/null 2>&1")
                  .status,
              0);
    // pdfsig reserves room for an ECDSA signature by a guess its length
    // sometimes passes; another run draws another signature.
    int status = -1;
    // Starting at -1 makes the first attempt run. Each attempt signs one.pdf again, so a failed
    // run leaves nothing behind that the next one builds on.
    for (int attempt = 0; attempt < 30 && status != 0; ++attempt)
        status = runTool("pdfsig -nssdir " + db + " -add-signature -nick ec " + dir.file("one.pdf") + " " +
                         dir.file("two.pdf") + " >/dev/null 2>&1")
                     .status;
    ASSERT_EQ(status, 0);
    // The roots have to be in place before the first verify() call; both signers are expected to
    // be trusted through this one CA.
    TrustOnly trust({pki().path("ca.pem")});
    for (const char* name : {"one.pdf", "two.pdf"}) {
        SCOPED_TRACE(name);
        const std::vector<PdfsigVerdict> expected = pdfsig(dir.file(name));
        Cls<ClsPdf> pdf(ClsPdf::createNewCls());
        ASSERT_TRUE(loadFile(*pdf, dir.file(name))) << errorText(*pdf);
        // Fatal, because the loop uses the library's index into pdfsig's list: both must have the
        // same length and order.
        ASSERT_EQ(pdf->get_NumSignatures(), int(expected.size()));
        for (int i = 0; i < pdf->get_NumSignatures(); ++i) {
            SCOPED_TRACE(i);
            const Verdict v = verify(*pdf, i);
            // pdfsig's own answers are pinned first, so that the two sides cannot agree merely by
            // both saying no.
            EXPECT_TRUE(expected[size_t(i)].valid);
            EXPECT_TRUE(expected[size_t(i)].trusted);
            EXPECT_EQ(v.validated, expected[size_t(i)].valid) << errorText(*pdf);
            EXPECT_EQ(v.trusted, expected[size_t(i)].trusted) << errorText(*pdf);
            // In two.pdf the second signature was appended after the first one's ranges, so
            // coverage is compared for each signature and not assumed to be true.
            EXPECT_EQ(v.coversFile, expected[size_t(i)].total);
            EXPECT_TRUE(v.hasDictionary);
            EXPECT_TRUE(opensslVerifies(*pdf, i, dir));
        }
        XString reason;
        EXPECT_TRUE(pdf->GetSigningReason(0, reason));  // a text string: true and empty
        EXPECT_STREQ(reason.getUtf8(), "");
    }
}

// Files signed with openssl cms, and forgeries of them: the verdict on the
// match, the trust answer and the coverage, against pdfsig where pdfsig
// judges the same thing.
TEST(PdfSignature, ForgeriesGetTheirVerdicts) {
    ASSERT_TRUE(pki().ok);
    TempDir dir;
    const std::string rsa = pki().signer("rsa");
    // One row makes a file, picks one signature in it by index and gives the expected answers. In
    // make, %o stands for the output file and %r for the untouched signed reference file.
    struct Case {
        const char* name;
        std::string make;  // fixture arguments after the output file
        int numSignatures, index;
        // coversFile is compared only when validated is true, so its value in the other rows has
        // no effect. askPdfsig is false where pdfsig's verdict is not used for comparison.
        bool validated, trusted, coversFile, askPdfsig;
        // Text that the component's error log must contain, or nullptr where the log is not
        // checked.
        const char* error;
    } cases[] = {
        {"rsa", "signed %o " + rsa, 1, 0, true, true, true, true, nullptr},
        {"ecdsa", "signed %o " + pki().signer("ec"), 1, 0, true, true, true, true, nullptr},
        {"below_kids", "signed %o " + rsa + " kids", 1, 0, true, true, true, true, nullptr},
        {"rsa_sha1", "signed %o " + rsa + " rsasha1", 1, 0, true, true, true, false, nullptr},
        {"rsa_sha1_tampered", "signed %o " + rsa + " rsasha1 && " + kFixture + " forge %o %o tamper", 1, 0, false,
         false, true, false, nullptr},
        {"self_signed", "signed %o " + pki().signer("self"), 1, 0, true, false, true, false, nullptr},
        {"second_first", "second %r %o " + rsa, 2, 0, true, true, false, true, nullptr},
        {"second_last", "second %r %o " + rsa, 2, 1, true, true, true, true, nullptr},
        {"appended", "forge %r %o append", 1, 0, true, true, false, true, nullptr},
        {"tampered", "forge %r %o tamper", 1, 0, false, false, true, true, nullptr},
        {"not_from_zero", "forge %r %o notzero", 1, 0, false, false, false, false, "does not begin at the start"},
        {"overlapping", "forge %r %o overlap", 1, 0, false, false, false, false, "overlap"},
        {"gap_not_contents", "forge %r %o gap " + rsa, 1, 0, false, false, false, false, "not this signature's"},
    };
    // The reference file must exist before the loop, since the forge and second rows read it
    // through %r.
    ASSERT_EQ(runTool(kFixture + " signed " + dir.file("ref.pdf") + " " + rsa).status, 0);
    // The self-signed signer is a trusted root here: it still vouches for
    // nothing but itself.
    TrustOnly trust({pki().path("ca.pem"), pki().path("self.pem")});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string args = c.make;
        const std::string out = dir.file(std::string(c.name) + ".pdf");
        // The row rsa_sha1_tampered has %o three times: it signs into the file and then forges
        // that file in place. Each pass replaces the first one left, so the output path must not
        // contain %o itself, or the loop would not end. No row has %r more than once, so a single
        // replacement is enough for it.
        for (size_t at; (at = args.find("%o")) != std::string::npos;) args.replace(at, 2, out);
        if (args.find("%r") != std::string::npos) args.replace(args.find("%r"), 2, dir.file("ref.pdf"));
        // For a row chained with && the status is 0 only if both fixture runs succeeded.
        ASSERT_EQ(runTool(kFixture + " " + args).status, 0);
        Cls<ClsPdf> pdf(ClsPdf::createNewCls());
        ASSERT_TRUE(loadFile(*pdf, out)) << errorText(*pdf);
        ASSERT_EQ(pdf->get_NumSignatures(), c.numSignatures);
        const Verdict v = verify(*pdf, c.index);
        EXPECT_EQ(v.validated, c.validated) << errorText(*pdf);
        EXPECT_EQ(v.trusted, c.trusted) << errorText(*pdf);
        // Coverage is a question only for a signature that matches; the tampered row lists true
        // here but is not compared.
        if (c.validated) {
            EXPECT_EQ(v.coversFile, c.coversFile);
        }
        if (c.error) {
            EXPECT_NE(errorText(*pdf).find(c.error), std::string::npos) << errorText(*pdf);
        }
        if (c.askPdfsig) {
            const std::vector<PdfsigVerdict> expected = pdfsig(out);
            // Fatal, because c.index is used on pdfsig's list right after. Only the match and the
            // coverage are compared with pdfsig, not the trust.
            ASSERT_EQ(int(expected.size()), c.numSignatures);
            EXPECT_EQ(expected[size_t(c.index)].valid, c.validated);
            if (c.validated) {
                EXPECT_EQ(expected[size_t(c.index)].total, c.coversFile);
            }
        }
    }
}

// The component's signature queries around one verification.
TEST(PdfSignature, ComponentQueries) {
    ASSERT_TRUE(pki().ok);
    TempDir dir;
    ASSERT_EQ(runTool(kFixture + " signed " + dir.file("s.pdf") + " " + pki().signer("rsa")).status, 0);
    Cls<ClsPdf> pdf(ClsPdf::createNewCls());
    Cls<ClsBinData> bd(ClsBinData::createNewCls());
    const std::string bytes = pdftest::readFile(dir.file("s.pdf"));
    bd->m_data.append(bytes.data(), uint32_t(bytes.size()));
    ASSERT_TRUE(pdf->LoadBd(*bd)) << errorText(*pdf);
    // LoadBd takes the bytes out of the caller's object and leaves it empty, so the object cannot
    // be loaded a second time.
    EXPECT_EQ(bd->m_data.getSize(), 0u);
    ASSERT_EQ(pdf->get_NumSignatures(), 1);

    Cls<ClsCert> cert(ClsCert::createNewCls());
    // The signer certificate comes from a verification, and none has run yet, so a valid index
    // fails as well. Index 1 is past the only signature and gets the range message even at this
    // stage.
    EXPECT_FALSE(pdf->GetSignerCert(0, *cert));
    EXPECT_NE(errorText(*pdf).find("No last signer certs object found."), std::string::npos);
    EXPECT_FALSE(pdf->GetSignerCert(1, *cert));
    EXPECT_NE(errorText(*pdf).find("Index out of range."), std::string::npos);

    EXPECT_FALSE(verify(*pdf, 1).validated);  // out of range: no dictionary either
    const Verdict v = verify(*pdf, 0);
    EXPECT_TRUE(v.validated) << errorText(*pdf);
    // Works now because verify() has just run for index 0; the same call failed before it.
    ASSERT_TRUE(pdf->GetSignerCert(0, *cert)) << errorText(*pdf);
    XString cn;
    cert->get_SubjectCN(cn);
    EXPECT_STREQ(cn.getUtf8(), "RsaSigner");

    // /Contents: the CMS openssl wrote, then the zero bytes of the room.
    Cls<ClsBinData> content(ClsBinData::createNewCls());
    ASSERT_TRUE(pdf->GetSignatureContent(0, *content));
    const std::string der = str(content->m_data);
    dir.write("c.der", der);
    // The status of a pipeline is that of its last command, so the check rests on grep finding the
    // type name, not on how asn1parse copes with the zero bytes after the CMS.
    EXPECT_EQ(
        runTool("openssl asn1parse -inform DER -in " + dir.file("c.der") + " 2>/dev/null | grep -q pkcs7-signedData")
            .status,
        0);

    Cls<ClsJsonObject> all(ClsJsonObject::createNewCls());
    EXPECT_TRUE(pdf->GetSignaturesJson(*all));
    LogNull quiet;
    EXPECT_EQ(all->sizeOfArray("signatures", quiet), 1);

    Cls<ClsJsonObject> invalid(ClsJsonObject::createNewCls());
    // Even for an index out of range the JSON gets its signatureDictionary member, set to null.
    // The search below also relies on the JSON being emitted without a space after the colon.
    pdf->VerifySignature(5, *invalid);
    StringBuffer emitted;
    invalid->emitToSb(emitted, quiet);
    EXPECT_NE(std::string(emitted.getString()).find("\"signatureDictionary\":null"), std::string::npos)
        << emitted.getString();
}

// Unsigned signature fields, at the top of /Fields and below /Kids.
TEST(PdfSignature, UnsignedFields) {
    TempDir dir;
    // A nested field is reported by its full name, with the parent's name and a dot in front. The
    // plain file has no such field: the query still returns true and the joined list stays empty.
    const struct {
        const char* kind;
        const char* names;
    } cases[] = {{"unsigned", "Empty"}, {"kids-unsigned", "Group.Empty"}, {"plain", ""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        ASSERT_EQ(runTool(kFixture + " base " + dir.file("u.pdf") + " " + c.kind).status, 0);
        Cls<ClsPdf> pdf(ClsPdf::createNewCls());
        ASSERT_TRUE(loadFile(*pdf, dir.file("u.pdf"))) << errorText(*pdf);
        EXPECT_EQ(pdf->get_NumSignatures(), 0);
        Cls<ClsJsonObject> json(ClsJsonObject::createNewCls());
        EXPECT_TRUE(pdf->GetUnsignedSigFields(*json));
        LogNull quiet;
        std::string names;
        for (int i = 0; i < json->sizeOfArray("unsignedSigField", quiet); ++i) {
            // The [i] in the path below is resolved through this property, so it must be set
            // before each lookup.
            json->put_I(i);
            StringBuffer name;
            json->sbOfPathUtf8("unsignedSigField[i]", name, quiet);
            // Names are joined with commas, so two fields A and B would give A,B, and a field too
            // many fails the comparison as a missing one does.
            names += (i ? "," : "") + std::string(name.getString());
        }
        EXPECT_EQ(names, c.names);
    }
}

// A signed document is only ever extended: a whole rewrite would move the
// bytes its signature covers. pdfsig still finds the signature valid.
TEST(PdfSignature, SignedDocumentIsExtendedNotRewritten) {
    ASSERT_TRUE(pki().ok);
    TempDir dir;
    ASSERT_EQ(runTool(kFixture + " signed " + dir.file("s.pdf") + " " + pki().signer("rsa")).status, 0);
    const std::string original = pdftest::readFile(dir.file("s.pdf"));
    Cls<ClsPdf> pdf(ClsPdf::createNewCls());
    ASSERT_TRUE(loadFile(*pdf, dir.file("s.pdf"))) << errorText(*pdf);
    lvtest::RecordingLog log;
    // The array has 16 bytes with its terminating zero; the size passed below is 15, so the zero
    // does not get into the object.
    static const char kNew[] = "<</Added true>>";
    // The new object gives the document a change to write.
    pdf->engine().addPdfObjectToUpdates(pdf->engine().newPdfDataObject(kPdfDict, kNew, uint32_t(sizeof kNew - 1), log));
    DataBuffer out;
    ASSERT_TRUE(pdf->writeConsolidated(2, out, log)) << log.all();
    const std::string written = str(out);
    // The original must be an exact prefix of the output. If the output were shorter, compare
    // would return non-zero, so this also catches a truncated file.
    EXPECT_EQ(written.compare(0, original.size(), original), 0);
    EXPECT_GT(written.size(), original.size());
    dir.write("out.pdf", written);
    const std::vector<PdfsigVerdict> verdicts = pdfsig(dir.file("out.pdf"));
    ASSERT_EQ(verdicts.size(), 1u);
    EXPECT_TRUE(verdicts[0].valid);
    // The appended bytes lie beyond the signed ranges, so the signature stays valid but no longer
    // covers the whole file.
    EXPECT_FALSE(verdicts[0].total);
}

namespace {

// The names of the certificates each signature's CMS stores are those
// openssl lists from the same CMS; an index without a signature fails.
TEST(PdfSignature, StoredCertificateNames) {
    ASSERT_TRUE(pki().ok);
    TempDir dir;
    for (const char* who : {"rsa", "ec", "self"}) {
        SCOPED_TRACE(who);
        // s.pdf and sig.der are written again for each signer, so the expected names always belong
        // to the file just loaded.
        ASSERT_EQ(runTool(kFixture + " signed " + dir.file("s.pdf") + " " + pki().signer(who)).status, 0);
        Cls<ClsPdf> pdf(ClsPdf::createNewCls());
        ASSERT_TRUE(loadFile(*pdf, dir.file("s.pdf"))) << errorText(*pdf);
        Cls<ClsBinData> content(ClsBinData::createNewCls());
        ASSERT_TRUE(pdf->GetSignatureContent(0, *content));
        dir.write("sig.der", str(content->m_data));
        std::vector<std::string> expected;
        // sed keeps what follows the last CN on a subject line, with or without spaces around the
        // equals sign: both CN = RsaSigner and CN=RsaSigner give RsaSigner.
        std::istringstream subjects(toolOutput("openssl pkcs7 -inform DER -in " + dir.file("sig.der") +
                                               " -print_certs -noout 2>/dev/null | sed -n 's/^subject=.*CN *= *//p'"));
        for (std::string line; std::getline(subjects, line);) expected.push_back(line);
        // Without this an openssl run that printed nothing would match a library that found
        // nothing.
        ASSERT_FALSE(expected.empty());
        Cls<ClsJsonObject> json(ClsJsonObject::createNewCls());
        ASSERT_TRUE(pdf->GetSignatureCmsInfo(0, *json)) << errorText(*pdf);
        LogNull quiet;
        std::vector<std::string> names;
        // The loop has no count to go by: it ends at the first index whose path cannot be read.
        // The vectors are then compared element by element, so the order of the certificates
        // counts too.
        for (size_t i = 0;; ++i) {
            StringBuffer name;
            const std::string path = "storedCerts[" + std::to_string(i) + "].commonName";
            if (!json->sbOfPathUtf8(path.c_str(), name, quiet)) break;
            names.push_back(name.getString());
        }
        EXPECT_EQ(names, expected);
        // The file has one signature, so index 1 is the first one that must fail.
        EXPECT_FALSE(pdf->GetSignatureCmsInfo(1, *json));
    }
}

}  // namespace
