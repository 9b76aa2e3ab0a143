// Certificate fields against openssl x509 and python3's cryptography.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "X509TestUtil.h"
#include "core/StringBuffer.h"
#include "platform/LumvekSysTime.h"
#include "xml/ClsXml.h"
#include "core/ExtPtrArrayRc.h"
#include "core/TextServices.h"
#include "pubkey/Der.h"

using namespace x509test;

namespace {

// Python's answers, one line per certificate and expression, in one run
// for all of them: python3 and its cryptography start slowly.
std::vector<std::string> pyFacts(const std::vector<std::string>& files, const std::vector<std::string>& exprs) {
    // The imports here are the whole vocabulary the caller's expressions may use: x509, base64,
    // hashlib, the alias s, and c for the certificate at hand. An expression that needs another
    // module has to pull it in itself, as the __import__('datetime') calls below do.
    std::string code =
        "import warnings\nwarnings.simplefilter('ignore')\n"
        "from cryptography import x509\nimport base64, hashlib\n"
        "from cryptography.hazmat.primitives import serialization as s\n";
    // The output is grouped by file, then by expression, so the answer to expression k about file
    // i lands in line i * exprs.size() + k. Callers index by this rule, so the nesting of the two
    // loops must stay as it is.
    for (const std::string& file : files) {
        code += "c = x509.load_pem_x509_certificate(open('" + file + "','rb').read())\n";
        // Each expression must print exactly one line. An empty string still prints an empty line
        // and keeps its slot, while an expression that raises ends the script and leaves the
        // result short, which the caller notices by the line count.
        for (const std::string& e : exprs) code += "print(" + e + ")\n";
    }
    std::vector<std::string> lines;
    std::istringstream out(runPython(code));
    // getline yields an element for an empty line in the middle but none after the final newline,
    // so the number of elements equals the number of print calls that ran.
    for (std::string line; std::getline(out, line);) lines.push_back(trimNl(line));
    return lines;
}

}  // namespace

TEST(X509Fields, AgreeWithOpensslAndPython) {
    // The order is a contract with the fact[0] to fact[6] uses below: start, end, subject CN,
    // signature OID, key fingerprint, subject key id, authority key id. The dates come back
    // without a time zone, and timestamp() would read them as local time, so UTC is attached
    // first. The last two print an empty string when the extension is absent, because
    // get_extension_for_class raises in that case.
    const std::vector<std::string> exprs = {
        "int(c.not_valid_before.replace(tzinfo=__import__('datetime').timezone.utc).timestamp())",
        "int(c.not_valid_after.replace(tzinfo=__import__('datetime').timezone.utc).timestamp())",
        "c.subject.get_attributes_for_oid(x509.NameOID.COMMON_NAME)[0].value",
        "c.signature_algorithm_oid.dotted_string",
        "base64.b64encode(hashlib.sha256(c.public_key().public_bytes("
        "s.Encoding.DER, s.PublicFormat.SubjectPublicKeyInfo)).digest()).decode()",
        "base64.b64encode(c.extensions.get_extension_for_class("
        "x509.SubjectKeyIdentifier).value.digest).decode() if any(e.oid.dotted_string=="
        "'2.5.29.14' for e in c.extensions) else ''",
        "base64.b64encode(c.extensions.get_extension_for_class("
        "x509.AuthorityKeyIdentifier).value.key_identifier).decode() if any("
        "e.oid.dotted_string=='2.5.29.35' for e in c.extensions) else ''",
    };
    std::vector<std::string> files;
    std::string opensslRuns;
    for (const char* rel : {"fields/basic.pem", "fields/bmp.pem", "fields/notyet.pem", "sig/ec_p384.pem",
                            "sig/ed25519.pem", "sig/dsa_sha256.pem"}) {
        files.push_back(certPath(rel));
        // The shell text grows by one command per certificate and runs in a single call. Error
        // output is merged in so that a failing command shows its message in the assertions below
        // instead of an empty line list.
        opensslRuns += "openssl x509 -noout -serial -fingerprint -sha1 -in '" + files.back() + "' 2>&1\n";
    }
    // Both tools once for all certificates: two lines from openssl and a
    // line per expression from python for each.
    std::vector<std::string> ossl;
    std::istringstream osslOut(toolOutput(opensslRuns));
    for (std::string line; std::getline(osslOut, line);) ossl.push_back(trimNl(line));
    const std::vector<std::string> facts = pyFacts(files, exprs);
    // Both counts must be exact before the loop, since it indexes ossl and facts without further
    // checks. One missing line would also shift the answers of every later certificate onto the
    // wrong one.
    ASSERT_EQ(ossl.size(), 2 * files.size()) << "openssl did not answer";
    ASSERT_EQ(facts.size(), exprs.size() * files.size()) << "python3 did not answer";
    for (size_t i = 0; i < files.size(); ++i) {
        const std::string& file = files[i];
        SCOPED_TRACE(file);
        // Points at this certificate's row of answers. With the seven expressions above, the third
        // certificate (i = 2) starts at facts[14].
        const std::string* fact = &facts[i * exprs.size()];
        CertRef cert(loadFile(file));
        ASSERT_TRUE(cert);
        LogNull log;
        XString serial;
        ASSERT_TRUE(cert.x()->get_SerialNumber(serial, log));
        // openssl prints the value; the content octets keep a leading 00 when
        // the top bit of the first value byte is set.
        ASSERT_EQ(ossl[2 * i].rfind("serial=", 0), 0u) << ossl[2 * i];
        // Skips the seven characters of "serial=", which the assertion above has just confirmed to
        // be there.
        std::string theirs = ossl[2 * i].substr(7);
        // Pads to whole octets, and must come before the sign check. A value printed as ABC
        // becomes 0ABC and needs nothing more; checked the other way round it would wrongly gain a
        // 00 octet first.
        if (theirs.size() % 2) theirs = "0" + theirs;
        // A plain character comparison is enough, because the upper-case letters A to F sort after
        // '8' in ASCII. For basic.pem, 80ABCDEF0102 becomes 0080ABCDEF0102.
        if (theirs[0] >= '8') theirs = "00" + theirs;
        EXPECT_EQ(utf8(serial), theirs);

        XString thumb;
        ASSERT_TRUE(cert.x()->get_Sha1ThumbprintX(thumb, log));
        std::string fp = ossl[2 * i + 1];
        // Cutting at the equals sign keeps the test independent of how openssl spells the label
        // before it. If there were no equals sign, npos + 1 wraps to 0 and the whole line would be
        // compared, which then fails visibly.
        fp = fp.substr(fp.find('=') + 1);
        fp.erase(std::remove(fp.begin(), fp.end(), ':'), fp.end());
        EXPECT_EQ(utf8(thumb), fp);

        int64_t nb = 0, na = 0;
        // The flag selects the end of the validity period: true for its start, false for its
        // finish. Both are seconds since 1970 and are compared as text with what Python printed.
        ASSERT_TRUE(cert.x()->getValiditySeconds(true, nb, log));
        ASSERT_TRUE(cert.x()->getValiditySeconds(false, na, log));
        EXPECT_EQ(std::to_string(nb), fact[0]);
        EXPECT_EQ(std::to_string(na), fact[1]);

        XString cn, alg, keyAlg, version;
        cert.x()->get_SubjectCN(cn, log);
        EXPECT_EQ(utf8(cn), fact[2]);
        ASSERT_TRUE(cert.x()->get_SignatureAlgorithm(alg, log));
        EXPECT_EQ(utf8(alg), fact[3]);
        ASSERT_TRUE(cert.x()->get_PublicKeyAlgorithm(keyAlg, log));
        ASSERT_TRUE(cert.x()->get_Version(version, log));
        // The certificate itself stores the number 2 for version 3, so the accessor has to add one
        // to what it reads.
        EXPECT_EQ(utf8(version), "3");

        XString spkiFp;
        StringBuffer h("sha256"), enc("base64");
        // The hash covers the DER of the whole SubjectPublicKeyInfo, algorithm identifier
        // included, not just the key bits. A SHA-256 digest of 32 bytes gives 44 base64
        // characters.
        ASSERT_TRUE(cert.x()->getSpkiFingerprint(h, enc, spkiFp, log));
        EXPECT_EQ(utf8(spkiFp), fact[4]);

        StringBuffer ski, aki;
        // The return value reports whether the extension is there, so it must agree with Python's
        // answer being non-empty. The comparison after it also demands that the buffer stays empty
        // when the call returns false.
        EXPECT_EQ(cert.x()->getSubjectKeyIdentifier(ski, log), !fact[5].empty());
        EXPECT_EQ(ski.getString(), fact[5]);
        EXPECT_EQ(cert.x()->getAuthorityKeyIdentifier(aki, log), !fact[6].empty());
        EXPECT_EQ(aki.getString(), fact[6]);
    }
}

TEST(X509Fields, NamesDatesAndAlternativeNames) {
    LogNull log;
    CertRef basic(loadFile(certPath("fields/basic.pem")));
    ASSERT_TRUE(basic);
    XString v;
    // v is reused by the calls that follow, so each exact comparison also checks that the accessor
    // replaces the old content and does not append to it.
    ASSERT_TRUE(basic.x()->get_SubjectOU(v, log));
    EXPECT_EQ(utf8(v), "Unit One");  // the first of two, in stored order
    ASSERT_TRUE(basic.x()->get_SubjectE(v, log));
    EXPECT_EQ(utf8(v), "john@example.com");
    ASSERT_TRUE(basic.x()->getRfc822Name(v, log));
    EXPECT_EQ(utf8(v), "a@example.com,b@example.org");
    // This certificate has an address in its subject and two more among its alternative names. The
    // subject's address is the one returned, alone and not as part of a list.
    ASSERT_TRUE(basic.x()->getEmailAddress(v, log));
    EXPECT_EQ(utf8(v), "john@example.com");
    // The serial is matched as the hex of its content octets, so the leading 00 belongs to it. The
    // next line drops that octet and must not match, although both strings denote the same number
    // when read as unsigned.
    EXPECT_TRUE(basic.x()->matchesIssuerCnAndSerial("John", "0080ABCDEF0102", log));
    EXPECT_FALSE(basic.x()->matchesIssuerCnAndSerial("John", "80ABCDEF0102", log));
    LumvekSysTime t;
    ASSERT_TRUE(basic.x()->get_Valid_To_or_From_UTC(false, t, log));
    EXPECT_EQ(t.toUnixTime_gmt64(), 2524608000LL);  // 2050-01-01 00:00:00Z, a GeneralizedTime
    EXPECT_FALSE(basic.x()->isCertExpired(log));

    CertRef bmp(loadFile(certPath("fields/bmp.pem")));
    ASSERT_TRUE(bmp);
    ASSERT_TRUE(bmp.x()->get_SubjectCN(v, log));
    // The expected bytes are the UTF-8 forms of U+00F6 and U+2603, so the name must arrive
    // converted to UTF-8 whatever string type the certificate uses.
    EXPECT_EQ(utf8(v), "J\xc3\xb6hn \xe2\x98\x83");
    int64_t nb = 0, na = 0;
    ASSERT_TRUE(bmp.x()->getValiditySeconds(true, nb, log));
    ASSERT_TRUE(bmp.x()->getValiditySeconds(false, na, log));
    // UTCTime has a two-digit year: 50 to 99 mean 19xx and 00 to 49 mean 20xx. These two dates sit
    // near both sides of that split, and a start before 1970 must come out negative. The end is
    // exactly one second before the GeneralizedTime end of basic.pem above.
    EXPECT_EQ(nb, -618105600LL);  // UTCTime 500601000000Z is 1950
    EXPECT_EQ(na, 2524607999LL);  // UTCTime 491231235959Z is 2049
    StringBuffer keyId;
    EXPECT_FALSE(bmp.x()->getSubjectKeyIdentifier(keyId, log));
    XString email;
    // The two address calls report absence differently: getEmailAddress succeeds with an empty
    // result, while getRfc822Name returns false. Callers of the first must therefore test the
    // string as well as the return value.
    EXPECT_TRUE(bmp.x()->getEmailAddress(email, log));
    EXPECT_TRUE(email.isEmpty());
    EXPECT_FALSE(bmp.x()->getRfc822Name(email, log));

    CertRef later(loadFile(certPath("fields/notyet.pem")));
    ASSERT_TRUE(later);
    // isCertExpired really answers whether the present moment lies outside the validity period, at
    // either end. A true result does not prove that the end date has passed.
    EXPECT_TRUE(later.x()->isCertExpired(log));  // not yet valid
}

TEST(X509Fields, ExtensionsAgreeWithOpenssl) {
    const std::string file = certPath("fields/basic.pem");
    CertRef cert(loadFile(file));
    ASSERT_TRUE(cert);
    LogNull log;
    DataBuffer san;
    ASSERT_TRUE(cert.x()->getExtensionDerDataByOid("2.5.29.17", san, log));
    const std::string der = trimNl(runPython(
        "import warnings\nwarnings.simplefilter('ignore')\nfrom cryptography import x509\n"
        "c = x509.load_pem_x509_certificate(open('" +
        file +
        "','rb').read())\n"
        "print(c.extensions.get_extension_for_oid(x509.ExtensionOID.SUBJECT_ALTERNATIVE_NAME).value.public_bytes().hex())\n"));
    // The string is built with an explicit length because DER may contain zero bytes. Python's
    // value is the content of the extension alone, so a result that still had the surrounding
    // OCTET STRING header would differ.
    EXPECT_EQ(toHex(std::string(reinterpret_cast<const char*>(san.getData2()), san.getSize())), der);
    // Both variables start with values the certificate does not have, so the checks below pass
    // only if the call writes them. A path length of -1 means that the certificate sets no limit.
    bool ca = true;
    int pathLen = 5;
    ASSERT_TRUE(cert.x()->getBasicConstraints(ca, pathLen, log));
    EXPECT_FALSE(ca);
    EXPECT_EQ(pathLen, -1);
    StringBuffer crit;
    ASSERT_TRUE(cert.x()->getCriticalExtensionOids(crit));
    EXPECT_STREQ(crit.getString(), "2.5.29.19\n");
    EXPECT_FALSE(cert.x()->hasExtension("2.5.29.15"));
    EXPECT_TRUE(cert.x()->hasExtension("1.3.6.1.5.5.7.1.1"));
}

TEST(X509Fields, XmlSummaries) {
    CertRef basic(loadFile(certPath("fields/basic.pem")));
    ASSERT_TRUE(basic);
    LogNull log;
    XString xml;
    ASSERT_TRUE(basic.x()->getSubjectAlternativeNameXml(xml, log));
    const std::string text = xml.getUtf8();
    // Stored order; the IP address has no element.
    size_t at = 0;
    // Each search starts where the previous part was found, so a part that occurs only earlier in
    // the text counts as missing. This checks the order as well as the presence. The directory
    // name appears through its attributes, and the other name carries its type in an oid
    // attribute.
    for (const char* part :
         {"<rfc822Name>a@example.com</rfc822Name>", "<dnsName>www.example.com</dnsName>",
          "<rfc822Name>b@example.org</rfc822Name>",
          "<uniformResourceIdentifier>https://example.com/x</uniformResourceIdentifier>", "<2.5.4.10>Org</2.5.4.10>",
          "<2.5.4.3>Dir</2.5.4.3>", "oid=\"1.3.6.1.4.1.311.20.2.3\">upn@example.com</name>"}) {
        const size_t found = text.find(part, at);
        ASSERT_NE(found, std::string::npos) << part << "\n" << text;
        at = found;
    }
    EXPECT_EQ(text.find("192.0.2.7"), std::string::npos);
    CertRef bmp(loadFile(certPath("fields/bmp.pem")));
    EXPECT_FALSE(bmp.x()->getSubjectAlternativeNameXml(xml, log));

    // The node is created here and released with deleteSelf at the end of the test. The handle
    // that findChild returns is released separately, before its parent.
    ClsXml* node = ClsXml::createNewCls();
    ASSERT_NE(node, nullptr);
    node->put_TagUtf8("cert");
    // The deflate codec registers itself from a higher folder that this
    // suite does not link; the library always has it.
    lvtest::RecordingLog rlog;
    const bool complete = basic.x()->toXmlInfo(*node, rlog);
    const bool noCodec = rlog.hasError("no codec is linked in");
    // A false result is accepted only when the log names the absent codec; any other cause fails
    // the test. The summary is checked in both cases, so toXmlInfo must fill in the remaining
    // elements even when it cannot compress the DER.
    EXPECT_TRUE(complete || noCodec) << allLines(rlog);
    XString summary;
    node->GetXml(summary);
    const std::string s = summary.getUtf8();
    for (const char* part :
         {"<Serial>0080ABCDEF0102</Serial>", "<OU>Unit One</OU>", "<S>CA</S>", "<alg>1.2.840.113549.1.1.1</alg>",
          "<algOid>1.2.840.113549.1.1.11</algOid>", "<validToUTC>Sat, 01 Jan 2050 00:00:00 GMT</validToUTC>",
          "<certVersion>3</certVersion>", "<rfc822Name>a@example.com,b@example.org</rfc822Name>", "<compressedDer"})
        EXPECT_NE(s.find(part), std::string::npos) << part << "\n" << s;
    ClsXml* der = node->findChild("compressedDer");
    ASSERT_NE(der, nullptr);
    // Without the codec there is no compressed content to read back. With it, unpacking the
    // element must return the certificate byte for byte.
    if (complete) {
        DataBuffer stored, original;
        EXPECT_TRUE(der->getBinaryContent(true, false, nullptr, stored, log));
        basic.x()->getCertDer(original);
        EXPECT_TRUE(stored.equals(original));
    }
    der->deleteSelf();
    node->deleteSelf();
}

TEST(X509Fields, AgreeWithGnutlsCerttool) {
    for (const char* rel : {"fields/basic.pem", "fields/bmp.pem", "sig/ec_p521.pem", "sig/dsa_sha256.pem"}) {
        SCOPED_TRACE(rel);
        const std::string file = certPath(rel);
        const std::string info = toolOutput("certtool --certificate-info --infile '" + file + "' 2>/dev/null");
        ASSERT_NE(info.find("X.509 Certificate Information"), std::string::npos) << "certtool is missing";
        // Returns the rest of the line after the first occurrence of the label, or an empty string
        // if the label is absent. "\tVersion: 3" followed by a newline gives "3". On a last line
        // without a newline, the huge count is clamped by substr to the end of the text.
        auto field = [&](const std::string& label) {
            const size_t at = info.find(label);
            if (at == std::string::npos) return std::string();
            const size_t b = at + label.size();
            return info.substr(b, info.find('\n', b) - b);
        };
        CertRef c(loadFile(file));
        ASSERT_TRUE(c);
        LogNull log;
        XString serial;
        c.x()->get_SerialNumber(serial, log);
        std::string ours = serial.getUtf8();
        for (char& ch : ours) ch = static_cast<char>(tolower(ch));
        // Unlike openssl's serial line, certtool's hex needs no padding before the comparison;
        // only the letter case differs. A leading 00, as in 0080abcdef0102, must be present on
        // both sides.
        EXPECT_EQ(ours, field("Serial Number (hex): "));
        EXPECT_EQ(std::to_string(c->getVersion(log)), field("\tVersion: "));
        StringBuffer ski;
        if (c.x()->getSubjectKeyIdentifier(ski, log)) {
            DataBuffer raw;
            raw.appendEncoded(ski.getString(), "base64");
            StringBuffer h;
            raw.encodeDB("hexlower", h);
            // The heading is part of the search text because a self-signed certificate may repeat
            // the same identifier as its authority key id. Looking for the hex alone could find
            // that copy.
            EXPECT_NE(info.find(std::string("Subject Key Identifier (not critical):\n\t\t\t") + h.getString()),
                      std::string::npos);
        }
    }
}

// Every certificate of the x509 folders of python3-cryptography-vectors that
// python3's cryptography reads: the same serial, validity and signature
// algorithm; the others must fail or load without harm. A PEM file of
// several certificates loads as its last one.
TEST(X509Fields, CryptographyVectors) {
    const std::string root = "/usr/lib/python3/dist-packages/cryptography_vectors/x509";
    // The script prints five fields per readable file: path, serial, start, end and signature OID.
    // For a file that Python rejects it prints only the path and the word unreadable. A negative
    // serial is replaced by the marker neg.
    const std::string listing = runPython(
        "import warnings, os, datetime\nwarnings.simplefilter('ignore')\nfrom cryptography import x509\n"
        "root = '" +
        root +
        "'\n"
        "for d in (root, root + '/custom', root + '/ed25519'):\n"
        "  for n in sorted(os.listdir(d)):\n"
        "    p = os.path.join(d, n)\n"
        "    if not (n.endswith('.pem') or n.endswith('.der')) or os.path.isdir(p): continue\n"
        "    data = open(p, 'rb').read()\n"
        "    if data.count(b'-----BEGIN CERTIFICATE') > 1: data = b'-----BEGIN CERTIFICATE' + "
        "data.split(b'-----BEGIN CERTIFICATE')[-1]\n"
        "    try:\n"
        "      c = x509.load_pem_x509_certificate(data) if b'-----BEGIN CERTIFICATE' in data else "
        "x509.load_der_x509_certificate(data)\n"
        "      u = datetime.timezone.utc\n"
        "      s = c.serial_number\n"
        "      print(p, s if s >= 0 else 'neg', int(c.not_valid_before.replace(tzinfo=u).timestamp()), "
        "int(c.not_valid_after.replace(tzinfo=u).timestamp()), c.signature_algorithm_oid.dotted_string)\n"
        "    except Exception:\n"
        "      print(p, 'unreadable')\n");
    std::istringstream in(listing);
    std::string line;
    int compared = 0;
    while (std::getline(in, line)) {
        std::istringstream f(line);
        std::string path, serial, nb, na, oid;
        // The fields are split at white space. On an unreadable line the last three extractions
        // fail and leave their strings empty, which does no harm because such a line is not
        // compared.
        f >> path >> serial >> nb >> na >> oid;
        SCOPED_TRACE(path);
        // The load comes before the look at Python's verdict, so that the damaged files go through
        // the loader too.
        CertRef c(loadFile(path));
        if (serial == "unreadable") continue;  // ours may read it or not; it must not crash
        if (!c) {
            // Recorded without leaving the test, so that one certificate we cannot load does not
            // hide the results for the rest.
            ADD_FAILURE() << "python reads it, we do not";
            continue;
        }
        LogNull log;
        if (serial != "neg") {
            XString dec;
            // The decimal form is compared as text, since serial numbers can be far longer than 64
            // bits.
            ASSERT_TRUE(c->getSerialDecimal(dec, log));
            EXPECT_EQ(dec.getUtf8(), serial);
        }
        int64_t from = 0, to = 0;
        EXPECT_TRUE(c.x()->getValiditySeconds(true, from, log));
        EXPECT_TRUE(c.x()->getValiditySeconds(false, to, log));
        EXPECT_EQ(std::to_string(from), nb);
        EXPECT_EQ(std::to_string(to), na);
        XString alg;
        c.x()->get_SignatureAlgorithm(alg, log);
        EXPECT_EQ(utf8(alg), oid);
        ++compared;
    }
    // Guards against a pass with nothing tested: if the package or python3 is absent, the listing
    // is empty or short and the loop above would have nothing to complain about.
    EXPECT_GT(compared, 60);
}

// The ASN.1-as-XML form back to certificates, and written to a file.
TEST(X509Fields, XmlFormLoadsAndSaves) {
    CertRef a(loadFile(certPath("fields/basic.pem")));
    CertRef b(loadFile(certPath("sig/ec_p256.pem")));
    ASSERT_TRUE(a && b);
    LogNull log;
    ClsXml* node = ClsXml::createNewCls();
    ASSERT_NE(node, nullptr);
    node->put_TagUtf8("certs");
    for (LumvekX509* x : {a.x(), b.x()}) {
        XString xml;
        ASSERT_TRUE(x->getXml(xml, log));
        ClsXml* one = ClsXml::createNewCls();
        StringBuffer sb(xml.getUtf8());
        ASSERT_TRUE(one->loadXml(sb, true, log));
        // Each certificate tree goes one level down, inside its own wrap element, because
        // loadX509_fromXml looks for a certificate within each child of the node it is given. The
        // handles wrap and one are released in every round, while the tree under node keeps what
        // was added.
        ClsXml* wrap = node->newChild("wrap", "", &log);
        ASSERT_TRUE(wrap->addChildTree(-1, *one, log));
        wrap->deleteSelf();
        one->deleteSelf();
    }
    ExtPtrArrayRc out;
    ASSERT_TRUE(LumvekX509::loadX509_fromXml(node, out, log));
    ASSERT_EQ(out.getSize(), 2);
    int i = 0;
    for (LumvekX509* x : {a.x(), b.x()}) {
        DataBuffer want, got;
        x->getCertDer(want);
        // The results follow the order of the children, so the same list of certificates can be
        // walked again. The array hands out a general element type, hence the cast.
        static_cast<LumvekX509*>(out.elementAt(i++))->getCertDer(got);
        EXPECT_TRUE(got.equals(want));
    }
    // A child without a certificate inside fails; what came before stays.
    node->appendNewChild2("empty", "");
    EXPECT_FALSE(LumvekX509::loadX509_fromXml(node, out, log));
    // The array is not cleared on entry. The second call appends the two good certificates again
    // before it reaches the empty child, so 2 + 2 = 4 even though it returns false. A caller that
    // reuses an array after a failure must expect such leftovers.
    EXPECT_EQ(out.getSize(), 4);
    EXPECT_FALSE(LumvekX509::loadX509_fromXml(nullptr, out, log));
    node->deleteSelf();

    TempDir dir;
    XString path;
    path.appendUtf8(dir.file("cert.xml").c_str());
    ASSERT_TRUE(a.x()->saveXml(path, log));
    const std::string saved = toolOutput("cat " + dir.file("cert.xml"));
    EXPECT_EQ(saved.rfind("<?xml", 0), 0u) << saved;
    // The saved tree encodes back to the certificate.
    ClsXml* reread = ClsXml::createNewCls();
    ASSERT_TRUE(reread->loadXmlFile(dir.file("cert.xml").c_str(), true, log));
    DataBuffer der, want;
    ASSERT_TRUE(Der::xml_to_der(*reread, der, log));
    a.x()->getCertDer(want);
    // Only an exact match will do: a signature covers the encoded bytes, so a certificate
    // re-encoded with any difference would no longer verify.
    EXPECT_TRUE(der.equals(want));
    reread->deleteSelf();
}

// Without the text folder's coders a serial number, a thumbprint and the
// pool's key cannot be written: each call fails with its reason instead of
// answering empty (an empty key let unlike certificates collide in a pool).
TEST(X509Fields, MissingCodersFailTheCall) {
    CertRef cert(loadFile(certPath("fields/basic.pem")));
    ASSERT_TRUE(cert);
    SystemCerts* pool = SystemCerts::createNewRcObject();
    ASSERT_NE(pool, nullptr);
    RefCountedObjectOwner heldPool(pool);
    const lvTextServices* saved = lvtext::services();
    ASSERT_NE(saved, nullptr);
    // The registered services are shared by the whole process. Between here and the call that
    // restores them, results are only stored, never asserted, because an ASSERT that returned
    // early would leave the tests that run later without coders.
    lvtext::registerServices(nullptr);
    lvtest::RecordingLog log;
    XString serial, thumbprint;
    const bool gotSerial = cert->getSerialNumber(serial, log);
    const bool gotThumbprint = cert.x()->get_Sha1ThumbprintX(thumbprint, log);
    const bool added = pool->addCertificate(cert.cert, log);
    lvtext::registerServices(saved);
    EXPECT_FALSE(gotSerial);
    EXPECT_TRUE(serial.isEmpty());
    EXPECT_FALSE(gotThumbprint);
    EXPECT_FALSE(added);
    EXPECT_TRUE(log.hasError("No hex encoder for the serial number.")) << allLines(log);
    EXPECT_TRUE(log.hasError("No hex encoder for the thumbprint.")) << allLines(log);

    lvtest::RecordingLog withCoders;
    // The same certificate and the same pool work once the coders are back, so neither has kept a
    // failed or empty result from the calls above.
    EXPECT_TRUE(cert->getSerialNumber(serial, withCoders));
    EXPECT_FALSE(serial.isEmpty());
    EXPECT_TRUE(pool->addCertificate(cert.cert, withCoders)) << allLines(withCoders);
}
