// Signing: each signed file is judged by pdfsig, qpdf --check and --json,
// and openssl cms -verify over the byte ranges the file declares, with the
// signed attributes read back by openssl.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "PdfPki.h"
#include "PdfTestSupport.h"
#include "core/XString.h"
#include "json/ClsJsonObject.h"
#include "keys/ClsPrivateKey.h"
#include "pdf/ClsPdf.h"
#include "pdf/_lvPdf.h"
#include "pdf/_lvPdfObject.h"
#include "x509/ClsCert.h"
#include "TestPaths.h"

using pdftest::Cls;
using pdftest::pdfsig;
using pdftest::pki;
using pdftest::readFile;
using pdftest::writeFile;

namespace {

// Signs documents through ClsPdf and lets outside tools judge the files. baseDocument() supplies
// the input, setSigner() attaches certificate and key, and sign() passes the JSON options and
// writes the output; cutNewestSignature() then extracts the signed bytes and the CMS for
// checkCms(), while qpdfClean() and pdfsig look at the whole file. The tests cover algorithms and
// permissions, chains of signatures, refreshed metadata, changes queued beforehand, and failures.
// Tests that sign depend on the certificates made by pki() and check its ok flag first.
const char kXmp[] =
    "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
    "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
    "<rdf:Description rdf:about=\"\" xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\""
    " xmlns:xmpMM=\"http://ns.adobe.com/xap/1.0/mm/\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\">\n"
    "<xmp:CreateDate>2020-01-01T10:00:00+01:00</xmp:CreateDate>\n"
    "<xmp:ModifyDate>2020-01-01T10:00:00Z</xmp:ModifyDate>\n"
    "<xmp:MetadataDate>2020-01-01T10:00+01:00</xmp:MetadataDate>\n"
    "<xmp:CreatorTool>lumvek test</xmp:CreatorTool>\n"
    "<xmpMM:DocumentID>uuid:6f0e7d1c-8a5b-4c3e-9f21-0a1b2c3d4e5f</xmpMM:DocumentID>\n"
    "<xmpMM:InstanceID>xmp.iid:0a1b2c3d-4e5f-6071-8293-a4b5c6d7e8f9</xmpMM:InstanceID>\n"
    "<dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">Signing test</rdf:li></rdf:Alt></dc:title>\n"
    "</rdf:Description></rdf:RDF></x:xmpmeta>\n"
    "<?xpacket end=\"w\"?>";

// A two-page document with /Info, an /ID and an XMP packet; version 1.4 so
// the catalog's /Version shows the raise to 1.6.
std::string baseDocument() {
    // The two dates that signing refreshes differ in form: ModifyDate ends in Z, while
    // MetadataDate has a numeric offset and no seconds. The metadata test relies on these values
    // and on the instance id being older than any new ones.
    const std::string xmp = kXmp;
    // The body at index i becomes object i + 1, so the references inside the texts depend on the
    // order of this list. Adding or moving a body means adjusting them, the "0 7" of the table and
    // the /Size of the trailer.
    const std::vector<std::string> objects = {
        "<</Type/Catalog/Pages 2 0 R/Metadata 6 0 R>>",
        "<</Type/Pages/Kids[3 0 R 4 0 R]/Count 2>>",
        "<</Type/Page/Parent 2 0 R/MediaBox[0 0 612 792]>>",
        "<</Type/Page/Parent 2 0 R/MediaBox[0 0 612 792]/Annots[]>>",
        "<</Title(Signing test)/Producer(lumvek test)/CreationDate(D:20200101100000Z)>>",
        "<</Type/Metadata/Subtype/XML/Length " + std::to_string(xmp.size()) + ">>\nstream\n" + xmp + "\nendstream",
    };
    std::string out = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n";
    std::vector<size_t> offsets;
    for (size_t i = 0; i < objects.size(); ++i) {
        // The offset must be noted before the object is appended, since it is the position of the
        // object's first byte.
        offsets.push_back(out.size());
        out += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const size_t xref = out.size();
    // Seven entries follow from object 0: the free entry written here and one for each of the six
    // bodies. Each is padded to the 20 bytes that the table format demands.
    out += "xref\n0 7\n0000000000 65535 f \n";
    for (size_t o : offsets) {
        char line[32];
        snprintf(line, sizeof line, "%010zu 00000 n \n", o);
        out += line;
    }
    return out +
           "trailer\n<</Size 7/Root 1 0 R/Info 5 0 R"
           "/ID[<00112233445566778899AABBCCDDEEFF><00112233445566778899AABBCCDDEEFF>]>>\nstartxref\n" +
           std::to_string(xref) + "\n%%EOF\n";
}

// Turns a std::string into an XString in one step and gives it a name, so that it can be passed
// where a method takes a modifiable reference. The text ends at its first zero byte.
struct Xs : XString {
    explicit Xs(const std::string& s) { appendUtf8(s.c_str()); }
};

// The signer "rsa" or "ec": RSA from its PKCS #12 file, EC as a
// certificate and a separate key.
bool setSigner(ClsPdf& pdf, const std::string& who) {
    Cls<ClsCert> cert(ClsCert::createNewCls());
    if (who == "rsa") {
        Xs path(pki().path("rsa.p12")), password("p");
        return cert->LoadPfxFile(path, password) && pdf.SetSigningCert(*cert);
    }
    Cls<ClsPrivateKey> key(ClsPrivateKey::createNewCls());
    // The signer's name also selects the files: "ec" leads to ec.pem and ec.key. The certificate
    // is loaded by path, while the key file is read first and handed over as PEM text.
    Xs certPath(pki().path(who + ".pem")), keyPem(readFile(pki().path(who + ".key")));
    return cert->LoadFromFile(certPath) && key->LoadPem(keyPem) && pdf.SetSigningCert2(*cert, *key);
}

// False means either that the options didn't parse, in which case SignPdf isn't called, or that
// signing failed.
bool sign(ClsPdf& pdf, const std::string& optionsJson, const std::string& out) {
    Cls<ClsJsonObject> options(ClsJsonObject::createNewCls());
    Xs json(optionsJson), path(out);
    return options->Load(json) && pdf.SignPdf(*options, path, nullptr);
}

// The newest signature's signed bytes and CMS, cut out by the ranges the
// file declares; "ok" when the ranges are [0 a b c] with the gap exactly
// the /Contents hex string and the second range reaching the file's end.
std::string cutNewestSignature(const std::string& file, const std::string& dir) {
    // The last match is the newest signature, as updates are appended. With [0 1000 9000 500],
    // byte 1000 must be '<', byte 8999 '>' and the file 9500 bytes long; the signed data is bytes
    // 0 to 999 plus 9000 to 9499. The hex room is larger than the CMS, so the DER header gives its
    // true length: a second byte of 0x82 means two length bytes, hence 4 plus their value.
    // Whatever follows must be zeros. A failed assertion prints no "ok", and the caller compares
    // with exactly that.
    return runPython(
        "import re\n"
        "d=open('" +
        file +
        "','rb').read()\n"
        "m=list(re.finditer(rb'/ByteRange\\s*\\[\\s*(\\d+) (\\d+) (\\d+) (\\d+)\\s*\\]',d))[-1]\n"
        "a,b,c,e=map(int,m.groups())\n"
        "assert a==0 and d[b:b+1]==b'<' and d[c-1:c]==b'>' and c+e==len(d), 'ranges'\n"
        "der=bytes.fromhex(d[b+1:c-1].decode())\n"
        "n=der[1]&0x7f\n"
        "total=2+n+int.from_bytes(der[2:2+n],'big')\n"
        "assert not any(der[total:]), 'filler'\n"
        "open('" +
        dir +
        "/signed.bin','wb').write(d[a:a+b]+d[c:c+e])\n"
        "open('" +
        dir +
        "/sig.der','wb').write(der[:total])\n"
        "print('ok')\n");
}

// What openssl says of the newest signature: "Verification successful"
// over the declared ranges, and its printed structure.
struct CmsCheck {
    bool verified = false;
    std::string printed;
};

CmsCheck checkCms(const std::string& file, const std::string& dir) {
    CmsCheck c;
    // With ranges that don't hold, openssl isn't asked at all: the caller gets verified as false
    // and an empty print.
    if (cutNewestSignature(file, dir) != "ok\n") return c;
    // The CMS doesn't contain the signed data, so it is supplied with -content. The -binary switch
    // keeps openssl from translating line ends, which would change the digest, and -purpose any
    // drops the check of what the signer's certificate may be used for; the chain must still lead
    // to ca.pem.
    c.verified = runTool("openssl cms -verify -binary -inform DER -in " + dir + "/sig.der -content " + dir +
                         "/signed.bin -CAfile " + pki().path("ca.pem") + " -purpose any -out /dev/null 2>&1")
                     .status == 0;
    c.printed = toolOutput("openssl cms -cmsout -print -inform DER -in " + dir + "/sig.der");
    return c;
}

// The exit status alone isn't relied on: the success sentence must be present and no warning may
// appear. The empty default password suits unencrypted files.
bool qpdfClean(const std::string& file, const std::string& password = "") {
    const ToolResult r = runTool("qpdf --password='" + password + "' --check '" + file + "' 2>&1");
    return r.status == 0 && r.out.find("No syntax or stream encoding errors found") != std::string::npos &&
           r.out.find("WARNING") == std::string::npos;
}

struct SignCase {
    const char* name;
    const char* signer;
    const char* options;
    // Texts that openssl's print of the CMS must hold.
    std::vector<std::string> printed;
    // The DocMDP /P written, 0 for none.
    int docMdp;
};

TEST(PdfSign, SignaturesAcceptedByPdfsigQpdfAndOpenssl) {
    ASSERT_TRUE(pki().ok);
    // Some cases pin defaults: the first names no hash and expects sha256, and "docmdp default"
    // gives no accessPermissions and expects 2. The texts in the fourth field are searched for in
    // openssl's print and so follow its spelling.
    const std::vector<SignCase> cases = {
        {"rsa pkcs1 sha256",
         "rsa",
         "{\"invisibleSignature\":true,\"signingTime\":1}",
         {"rsaEncryption", "sha256", "signingTime", "messageDigest"},
         0},
        {"rsa pss sha384",
         "rsa",
         "{\"invisibleSignature\":true,\"signingAlgorithm\":\"pss\",\"hashAlgorithm\":\"sha384\"}",
         {"rsassaPss", "sha384"},
         0},
        {"ecdsa p256", "ec", "{\"invisibleSignature\":true,\"hashAlgorithm\":\"sha256\"}", {"ecdsa-with-SHA256"}, 0},
        {"cades",
         "rsa",
         "{\"invisibleSignature\":true,\"subFilter\":\"etsi.cades.detached\",\"signingCertificateV2\":1}",
         {"id-smime-aa-signingCertificateV2"},
         0},
        {"docmdp default", "rsa", "{\"invisibleSignature\":true,\"docMDP\":{\"add\":true}}", {}, 2},
        {"docmdp 1", "ec", "{\"invisibleSignature\":true,\"docMDP\":{\"add\":true,\"accessPermissions\":1}}", {}, 1},
        {"docmdp 3", "rsa", "{\"invisibleSignature\":true,\"docMDP\":{\"add\":true,\"accessPermissions\":3}}", {}, 3},
    };
    TempDir dir;
    writeFile(dir.file("table.pdf"), baseDocument());
    // Converts the same document to object streams, so that every case signs one file with a
    // classic table and one with a cross-reference stream.
    ASSERT_EQ(runTool("qpdf --object-streams=generate " + dir.file("table.pdf") + " " + dir.file("stream.pdf")).status,
              0);
    for (const SignCase& c : cases) {
        for (const char* base : {"table.pdf", "stream.pdf"}) {
            SCOPED_TRACE(std::string(c.name) + " on " + base);
            pdftest::PdfPtr pdf(ClsPdf::createNewCls());
            ASSERT_TRUE(pdftest::loadFile(*pdf, dir.file(base)));
            ASSERT_TRUE(setSigner(*pdf, c.signer)) << pdftest::errors(*pdf);
            const std::string out = dir.file("out.pdf");
            ASSERT_TRUE(sign(*pdf, c.options, out)) << pdftest::errors(*pdf);
            // The first signature is an update appended to the file as it was.
            const std::string original = readFile(dir.file(base)), signedFile = readFile(out);
            // The size is checked before the prefix, so an output that is merely a copy of the
            // input fails here.
            ASSERT_GT(signedFile.size(), original.size());
            EXPECT_EQ(original, signedFile.substr(0, original.size()));

            const std::vector<pdftest::PdfsigVerdict> verdicts = pdfsig(out);
            ASSERT_EQ(verdicts.size(), 1u);
            EXPECT_TRUE(verdicts[0].valid);
            EXPECT_TRUE(verdicts[0].total);
            EXPECT_TRUE(qpdfClean(out));
            const CmsCheck cms = checkCms(out, dir.path());
            EXPECT_TRUE(cms.verified);
            for (const std::string& text : c.printed) EXPECT_NE(cms.printed.find(text), std::string::npos) << text;

            const std::string json = toolOutput("qpdf --json '" + out + "'");
            EXPECT_NE(json.find("\"/Version\": \"/1.6\""), std::string::npos);
            // The value 3 is the sum of two flags, 1 for signatures being present and 2 for the
            // file being changed by appending only.
            EXPECT_NE(json.find("\"/SigFlags\": 3"), std::string::npos);
            const bool hasPerms = json.find("\"/Perms\"") != std::string::npos;
            // The catalog gets /Perms exactly when the case asks for a DocMDP entry; an ordinary
            // signature must not restrict later changes.
            EXPECT_EQ(hasPerms, c.docMdp != 0);
            if (c.docMdp) {
                EXPECT_NE(json.find("\"/TransformMethod\": \"/DocMDP\""), std::string::npos);
                EXPECT_NE(json.find("\"/P\": " + std::to_string(c.docMdp)), std::string::npos);
            }
            // The library reads back what it wrote.
            pdftest::PdfPtr again(ClsPdf::createNewCls());
            ASSERT_TRUE(pdftest::loadFile(*again, out));
            EXPECT_EQ(again->get_NumSignatures(), 1);
        }
    }
}

// A document already signed is signed again by an incremental update:
// its bytes stay the file's first bytes and every earlier signature stays
// valid, also one whose field sits below /Kids and one in an encrypted
// document.
TEST(PdfSign, LaterSignaturesKeepEarlierOnesValid) {
    ASSERT_TRUE(pki().ok);
    TempDir dir;
    const std::string fixture = "/usr/bin/python3 " + std::string(LV_TEST_DATA_DIR) + "/../pdf/sig_fixture.py";
    ASSERT_EQ(runTool(fixture + " signed " + dir.file("kids.pdf") + " " + pki().signer("rsa") + " kids").status, 0);
    writeFile(dir.file("plain.pdf"), baseDocument());
    ASSERT_EQ(runTool("qpdf --encrypt U O 256 -- " + dir.file("plain.pdf") + " " + dir.file("enc.pdf")).status, 0);

    struct Chain {
        std::string input, password;
        int signings;
    };
    // The file from the fixture arrives with a signature, so signing it once already puts an
    // earlier one to the test. The other two start unsigned and need two rounds.
    const std::vector<Chain> chains = {{"plain.pdf", "", 2}, {"kids.pdf", "", 1}, {"enc.pdf", "U", 2}};
    for (const Chain& chain : chains) {
        SCOPED_TRACE(chain.input);
        std::string in = dir.file(chain.input);
        // Counts the signatures present at the start; the expected totals below build on this
        // number instead of assuming it.
        const int before = int(pdfsig(in, chain.password).size());
        for (int i = 0; i < chain.signings; ++i) {
            pdftest::PdfPtr pdf(ClsPdf::createNewCls());
            Xs password(chain.password);
            // The password is set before the load because the encrypted file is opened with it;
            // for the other chains it is empty.
            pdf->put_LoadUserPassword(password);
            ASSERT_TRUE(pdftest::loadFile(*pdf, in)) << pdftest::errors(*pdf);
            // Even rounds use the RSA signer and odd ones the EC signer, so a chain of two mixes
            // keys and algorithms.
            ASSERT_TRUE(setSigner(*pdf, i % 2 ? "ec" : "rsa"));
            const std::string out = dir.file("step" + std::to_string(i) + "-" + chain.input);
            ASSERT_TRUE(sign(*pdf, "{\"invisibleSignature\":true,\"reason\":\"r\\u00e9sum\\u00e9 (draft)\"}", out))
                << pdftest::errors(*pdf);
            const std::string previous = readFile(in), signed_ = readFile(out);
            // The input must be an exact prefix of the output once it holds a signature, since any
            // changed byte would break that one. Only round 0 on an unsigned input is exempt here.
            if (before + i > 0) {
                EXPECT_EQ(signed_.compare(0, previous.size(), previous), 0);
            }
            const std::vector<pdftest::PdfsigVerdict> verdicts = pdfsig(out, chain.password);
            // After round i there is one signature more than before it: the fixture file starts
            // with 1 and must show 2 after its only round.
            ASSERT_EQ(int(verdicts.size()), before + i + 1);
            for (const pdftest::PdfsigVerdict& v : verdicts) EXPECT_TRUE(v.valid);
            // Only the newest signature reaches the end of the file. The ranges of an earlier one
            // stop where the file ended when it was made, so it stays valid without covering
            // everything.
            EXPECT_TRUE(verdicts.back().total);
            EXPECT_TRUE(qpdfClean(out, chain.password));
            in = out;
        }
        // The reason is a UTF-16 text string, read back as written.
        const std::string json = toolOutput("qpdf --password='" + chain.password + "' --json '" + in + "'");
        // The "u:" is qpdf's mark for a decoded text string. The options spell the accented
        // letters as JSON escapes, so this also checks that they were decoded before being
        // written. The file read is the last of the chain.
        EXPECT_NE(json.find("\"/Reason\": \"u:r\u00e9sum\u00e9 (draft)\""), std::string::npos);
    }
}

// Only the modification date, the metadata date and the instance id of
// the XMP packet change, each in its old form; /M and /ModDate carry the
// zone's offset.
TEST(PdfSign, MetadataRefreshAndLocalOffsets) {
    ASSERT_TRUE(pki().ok);
    TempDir dir;
    writeFile(dir.file("in.pdf"), baseDocument());
    const std::string before = toolOutput("exiftool -XMP:all -S '" + dir.file("in.pdf") + "'");
    const char* oldTz = getenv("TZ");
    // The value is copied because the pointer from getenv may no longer be good after setenv. The
    // zone belongs to the whole process, so it is put back after the loop for the tests that
    // follow.
    const std::string savedTz = oldTz ? oldTz : "";
    struct Zone {
        const char* tz;
        const char* offset;
    };
    // India has one offset all year and is given in full. Newfoundland changes between -03'30' and
    // -02'30' with daylight saving time, so only the part common to both is expected.
    for (const Zone& zone : {Zone{"Asia/Kolkata", "+05'30'"}, Zone{"America/St_Johns", "-0"}}) {
        SCOPED_TRACE(zone.tz);
        setenv("TZ", zone.tz, 1);
        // Makes the C library take up the changed TZ; the next conversion to local time depends on
        // it.
        tzset();
        pdftest::PdfPtr pdf(ClsPdf::createNewCls());
        ASSERT_TRUE(pdftest::loadFile(*pdf, dir.file("in.pdf")));
        ASSERT_TRUE(setSigner(*pdf, "rsa"));
        const std::string out = dir.file(std::string("out-") + (zone.offset[0] == '+' ? "east" : "west") + ".pdf");
        ASSERT_TRUE(
            sign(*pdf, "{\"invisibleSignature\":true,\"info\":{\"Subject\":\"signed\",\"ModDate\":\"x\"}}", out))
            << pdftest::errors(*pdf);
        const std::string after = toolOutput("exiftool -XMP:all -S '" + out + "'");
        std::istringstream a(before), b(after);
        std::string la, lb;
        std::vector<std::string> changed;
        // The two listings are read in step, which works because signing changes values but adds
        // or drops no tag. Of each differing line only the tag name before the colon is kept, and
        // the list must then match in order as well.
        while (std::getline(a, la) && std::getline(b, lb))
            if (la != lb) changed.push_back(la.substr(0, la.find(':')));
        EXPECT_EQ(changed, (std::vector<std::string>{"ModifyDate", "MetadataDate", "InstanceID"})) << after;
        EXPECT_NE(after.find("InstanceID: xmp.iid:"), std::string::npos);
        // The prefix "xmp.iid:" stays, but the first digits of the old id must be gone, so a new
        // id was really made.
        EXPECT_EQ(after.find("InstanceID: xmp.iid:0a1b2c3d"), std::string::npos);

        const std::string json = toolOutput("qpdf --json '" + out + "'");
        EXPECT_NE(json.find("\"/Subject\": \"u:signed\""), std::string::npos);
        // The options also asked for a /ModDate of "x"; that value must not reach the file, while
        // the /Subject given beside it does.
        EXPECT_EQ(json.find("\"/ModDate\": \"u:x\""), std::string::npos);
        const std::string signedFile = readFile(out);
        const size_t m = signedFile.find("/M(D:");
        ASSERT_NE(m, std::string::npos);
        // From the start of "/M(D:" the offset lies 3 + 16 bytes on: "/M(" takes 3, then "D:" and
        // the fourteen digits from year to second take 16. For Kolkata the text found there is
        // "+05'30'".
        EXPECT_EQ(signedFile.compare(m + 3 + 16, strlen(zone.offset), zone.offset), 0) << signedFile.substr(m, 40);
        EXPECT_EQ(pdfsig(out).size(), 1u);
    }
    if (oldTz)
        setenv("TZ", savedTz.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

// Each refreshed value keeps the form of the value it replaces.
TEST(PdfSign, MetadataValuesKeepTheirForm) {
    // Pairs an old value with the pattern its replacement must match in full; the tag decides
    // whether a date or an id is refreshed.
    struct Case {
        const char* tag;
        const char* old;
        const char* form;
    };
    const std::vector<Case> cases = {
        {"xmp:ModifyDate", "2020-01-01T10:00:00Z", "\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ"},
        {"xmp:ModifyDate", "2020-01-01T10:00:00+01:00", "\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d[+-]\\d\\d:\\d\\d"},
        {"xmp:MetadataDate", "2020-01-01T10:00+01:00", "\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d[+-]\\d\\d:\\d\\d"},
        {"xmp:MetadataDate", "2020-01-01T10:00:00.123+01:00",
         "\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}[+-]\\d\\d:\\d\\d"},
        {"xmpMM:InstanceID", "uuid:0a1b2c3d-4e5f-6071-8293-a4b5c6d7e8f9",
         "uuid:[0-9a-f]{8}(-[0-9a-f]{4}){3}-[0-9a-f]{12}"},
        {"xmpMM:InstanceID", "uuid:0a1b2c3d4e5f60718293a4b5c6d7e8f9", "uuid:[0-9a-f]{32}"},
        {"xmpMM:InstanceID", "urn:uuid:0a1b2c3d-4e5f-6071-8293-a4b5c6d7e8f9",
         "urn:uuid:[0-9a-f]{8}(-[0-9a-f]{4}){3}-[0-9a-f]{12}"},
        {"xmpMM:InstanceID", "xmp.iid:0a1b2c3d-4e5f-6071-8293-a4b5c6d7e8f9",
         "xmp.iid:[0-9a-f]{8}(-[0-9a-f]{4}){3}-[0-9a-f]{12}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.old);
        _lvPdf pdf;
        LogNull log;
        // The opening tag carries an attribute, so the element has to be found by more than the
        // bare text of its tag in angle brackets.
        const std::string xmp = std::string("<a><") + c.tag + " x=\"1\">" + c.old + "</" + c.tag + "></a>";
        _lvPdfIndirectObj3* stream = pdf.newStreamObject(pdftest::bytes(xmp), uint32_t(xmp.size()), false, log);
        ASSERT_TRUE(stream);
        ASSERT_TRUE(stream->refreshMetadata(pdf, log));
        // The value is copied out before the reference is given up on the next line; the stream
        // must not be used after that.
        const std::string after = pdftest::str(stream->m_value);
        stream->decRefCount();
        // The search starts at index 4 to get past the '>' of "<a>", which is at index 2. The
        // first one found then closes the tag under test, and the value runs from there to the
        // next "</".
        const size_t open = after.find('>', 4) + 1, close = after.find("</", open);
        const std::string value = after.substr(open, close - open);
        EXPECT_NE(value, c.old);
        EXPECT_TRUE(std::regex_match(value, std::regex(c.form))) << value;
        // What follows the value must be unchanged, which shows that the replacement neither ate
        // into the closing tag nor left part of the old value behind.
        EXPECT_EQ(after.substr(close), std::string("</") + c.tag + "></a>");
    }
}

// Changes queued before a signing (an image named in the signed page's
// resources) go into each signed file and stay queued as they were.
TEST(PdfSign, QueuedChangesSurviveSigning) {
    ASSERT_TRUE(pki().ok);
    TempDir dir;
    writeFile(dir.file("in.pdf"), baseDocument());
    const std::string jpg = dir.file("i.jpg");
    ASSERT_EQ(runTool("gs -q -dNOPAUSE -dBATCH -sDEVICE=jpeg -g20x10 -sOutputFile=" + jpg + " -c showpage 2>&1").status,
              0);
    pdftest::PdfPtr pdf(ClsPdf::createNewCls());
    ASSERT_TRUE(pdftest::loadFile(*pdf, dir.file("in.pdf")));
    Xs jpgPath(jpg);
    ASSERT_TRUE(pdf->AddJpgToPageResources(0, jpgPath)) << pdftest::errors(*pdf);
    ASSERT_TRUE(setSigner(*pdf, "rsa"));
    // One loaded document is signed twice without a reload. The second file must again contain the
    // image, and its single signature shows that the first signing wasn't queued along with it.
    for (const char* name : {"a.pdf", "b.pdf"}) {
        SCOPED_TRACE(name);
        const std::string out = dir.file(name);
        ASSERT_TRUE(sign(*pdf, "{\"invisibleSignature\":true}", out)) << pdftest::errors(*pdf);
        EXPECT_TRUE(qpdfClean(out));
        const std::vector<pdftest::PdfsigVerdict> verdicts = pdfsig(out);
        ASSERT_EQ(verdicts.size(), 1u);
        EXPECT_TRUE(verdicts[0].valid);
        const std::string images = toolOutput("qpdf --show-pages --with-images '" + out + "'");
        EXPECT_NE(images.find("/Im0"), std::string::npos) << images;
    }
}

// Failures leave nothing behind: a page past the end, a visible
// signature (not built), no signing certificate, a room too small.
TEST(PdfSign, FailuresAreReportedAndWriteNothing) {
    ASSERT_TRUE(pki().ok);
    TempDir dir;
    writeFile(dir.file("in.pdf"), baseDocument());
    struct Failure {
        const char* options;
        const char* error;
        bool withSigner;
    };
    // The document has two pages, so page 3 is the first number past the end. The third entry has
    // valid options and fails only because no certificate is set, and the last gives a permission
    // outside 1 to 3.
    const std::vector<Failure> failures = {
        {"{\"invisibleSignature\":true,\"page\":3}", "Page number too large.", true},
        {"{\"appearance\":{\"fillUnsignedSignatureField\":true}}", "pdfParseError: 63773", true},
        {"{\"invisibleSignature\":true}", "No signing certificates for PDF signature.", false},
        {"{\"invisibleSignature\":true,\"docMDP\":{\"add\":true,\"accessPermissions\":7}}",
         "docMDP.accessPermissions must be 1, 2 or 3.", true},
    };
    for (const Failure& f : failures) {
        SCOPED_TRACE(f.options);
        pdftest::PdfPtr pdf(ClsPdf::createNewCls());
        ASSERT_TRUE(pdftest::loadFile(*pdf, dir.file("in.pdf")));
        if (f.withSigner) {
            ASSERT_TRUE(setSigner(*pdf, "rsa"));
        }
        const std::string out = dir.file("out.pdf");
        EXPECT_FALSE(sign(*pdf, f.options, out));
        EXPECT_NE(pdftest::errors(*pdf).find(f.error), std::string::npos) << pdftest::errors(*pdf);
        // All rounds use the same output path, so this also relies on the earlier failures having
        // left no file there.
        EXPECT_TRUE(readFile(out).empty());
    }
    // A second signing from the same loaded document is a fresh one: the
    // objects of the first were withdrawn.
    pdftest::PdfPtr pdf(ClsPdf::createNewCls());
    ASSERT_TRUE(pdftest::loadFile(*pdf, dir.file("in.pdf")));
    ASSERT_TRUE(setSigner(*pdf, "rsa"));
    ASSERT_TRUE(sign(*pdf, "{\"invisibleSignature\":true}", dir.file("a.pdf")));
    ASSERT_TRUE(sign(*pdf, "{\"invisibleSignature\":true}", dir.file("b.pdf")));
    // Both files come from the same input, options and signer, so their sizes agree if nothing
    // from the first signing is carried into the second. The contents may still differ, for
    // instance in dates and ids.
    EXPECT_EQ(readFile(dir.file("a.pdf")).size(), readFile(dir.file("b.pdf")).size());
    EXPECT_TRUE(qpdfClean(dir.file("b.pdf")));
    EXPECT_EQ(pdfsig(dir.file("b.pdf")).size(), 1u);
}

}  // namespace
