// Revocation lists made by openssl's CA and by python3-cryptography, read
// for their issuer, thisUpdate and number.
#include <gtest/gtest.h>

#include "X509TestUtil.h"
#include "x509/LvCrl.h"

using namespace x509test;

namespace {

// A small openssl CA in a temporary directory.
struct OpensslCa {
    TempDir dir;
    // Set once openssl has made the CA key and its self-signed certificate; the tests assert it
    // before calling any method here.
    bool ready = false;

    // The directory becomes a CA that openssl ca can run in: config, database, serial and number
    // files first, then the key and certificate. The crlnumber file is written even without
    // withNumber, but the config then has no line naming it, so openssl puts no number in the
    // list.
    explicit OpensslCa(bool withNumber, const std::string& number = "04D2")
    {
        const std::string d = dir.path();
        std::string cnf = "[ca]\ndefault_ca=c\n[c]\ndir=" + d + "\ndatabase=$dir/index.txt\nnew_certs_dir=$dir\n" +
                          "certificate=$dir/ca.pem\nprivate_key=$dir/ca.key\nserial=$dir/serial\n" +
                          "default_md=sha256\ndefault_days=30\ndefault_crl_days=7\npolicy=p\n" +
                          (withNumber ? "crlnumber=$dir/crlnumber\n" : "") + "[p]\ncommonName=supplied\n";
        dir.write("ca.cnf", cnf);
        // openssl ca needs the database file to exist, so an empty one stands for a CA that has
        // issued nothing.
        dir.write("index.txt", "");
        dir.write("serial", "1000\n");
        // openssl reads this file as hexadecimal: 04D2 is 4 * 256 + 210 = 1234, the value the
        // tests expect.
        dir.write("crlnumber", number + "\n");
        const std::string q = " 2>&1";
        ready = runTool("openssl req -x509 -newkey rsa:2048 -nodes -keyout " + d + "/ca.key -out " + d +
                        "/ca.pem -days 30 -subj '/C=US/O=Example/CN=Example CA'" + q)
                        .status == 0;
    }

    // Makes a leaf request, signs it and revokes the result. The commands are joined by &&, so the
    // status is 0 only if all three worked. The revocation is kept in index.txt, so this has to
    // run before gencrl for the list to hold an entry.
    bool revokeOne()
    {
        const std::string d = dir.path();
        return runTool("openssl req -newkey rsa:2048 -nodes -keyout " + d + "/l.key -out " + d +
                       "/l.csr -subj '/CN=leaf' 2>&1 && openssl ca -batch -config " + d + "/ca.cnf -in " + d +
                       "/l.csr -out " + d + "/l.pem 2>&1 && openssl ca -config " + d + "/ca.cnf -revoke " + d +
                       "/l.pem 2>&1")
                   .status == 0;
    }

    // Leaves the list as crl.pem in the directory and returns its DER, or an empty string if
    // openssl fails. lastUpdate reads that same file, so it needs a gencrl before it.
    std::string gencrl()
    {
        const std::string d = dir.path();
        if (runTool("openssl ca -gencrl -config " + d + "/ca.cnf -out " + d + "/crl.pem 2>&1").status != 0) return {};
        return toolOutput("openssl crl -in " + d + "/crl.pem -outform DER");
    }

    // thisUpdate as openssl prints it, in the ISO 8601 form.
    std::string lastUpdate()
    {
        std::string s = toolOutput("openssl crl -in " + dir.path() +
                                   "/crl.pem -noout -lastupdate -dateopt iso_8601");
        s = trimNl(s.substr(s.find('=') + 1));  // 2024-01-01 00:00:00Z
        // Ten characters of date, then eight of time from index 11, past the space: the sample
        // above becomes 2024-01-01T00:00:00.000Z.
        return s.substr(0, 10) + "T" + s.substr(11, 8) + ".000Z";
    }
};

bool load(_lvCrl& crl, const std::string& der, std::string* logText = nullptr)
{
    DataBuffer db;
    db.append(der.data(), static_cast<uint32_t>(der.size()));
    lvtest::RecordingLog log;
    const bool ok = crl.loadCrlDer(db, log);
    if (logText) *logText = allLines(log);
    return ok;
}

TEST(Crl, OpensslListsWithAndWithoutEntriesAndNumbers)
{
    struct Case {
        bool revoke, withNumber;
        std::string number;
        uint32_t expected;
    } cases[] = {
        {true, true, "04D2", 1234},
        {false, true, "04D2", 1234},  // no revokedCertificates element
        {false, false, "", 0},        // a version 1 list without extensions
        {true, true, "0123456789AB", 0x456789ABu},  // only the low 32 bits
    };
    for (const Case& c : cases) {
        OpensslCa ca(c.withNumber, c.number);
        ASSERT_TRUE(ca.ready);
        if (c.revoke) ASSERT_TRUE(ca.revokeOne());
        const std::string der = ca.gencrl();
        ASSERT_FALSE(der.empty());
        _lvCrl crl;
        ASSERT_TRUE(load(crl, der)) << c.number;
        EXPECT_EQ(crl.m_crlNumber, c.expected) << c.number;
        EXPECT_STREQ(crl.m_issuerDn.getString(), "CN=Example CA, O=Example, C=US");
        EXPECT_EQ(std::string(crl.m_thisUpdate.getString()), ca.lastUpdate());
        EXPECT_EQ(crl.m_crlDer.getSize(), der.size());
    }
}

TEST(Crl, GeneralizedTimeAndDamageFailAndLeaveItEmpty)
{
    // A thisUpdate past 2049 must be a GeneralizedTime (RFC 5280 5.1.2.4).
    const std::string gen = runPython(
        "import datetime,sys\n"
        "from cryptography import x509\n"
        "from cryptography.hazmat.primitives import hashes\n"
        "from cryptography.hazmat.primitives.asymmetric import ec\n"
        "from cryptography.x509.oid import NameOID\n"
        "from cryptography.hazmat.primitives.serialization import Encoding\n"
        "k=ec.generate_private_key(ec.SECP256R1())\n"
        "n=x509.Name([x509.NameAttribute(NameOID.COMMON_NAME,'G')])\n"
        "t=datetime.datetime(2051,1,1)\n"
        "c=x509.CertificateRevocationListBuilder().issuer_name(n).last_update(t)"
        ".next_update(t+datetime.timedelta(days=1)).sign(k,hashes.SHA256())\n"
        "sys.stdout.write(c.public_bytes(Encoding.DER).hex())\n");
    ASSERT_FALSE(gen.empty());

    OpensslCa ca(true);
    ASSERT_TRUE(ca.ready);
    const std::string good = ca.gencrl();
    ASSERT_FALSE(good.empty());

    // A list with a date past 2049, a list cut in half, a SEQUENCE holding only the INTEGER 1, and
    // no bytes. The error number tells them apart: 1 for the cut and the empty input, 3 and 6 for
    // DER that is whole but not accepted as a list.
    struct Case {
        std::string der;
        const char* errorNum;
    } cases[] = {
        {fromHex(gen), "errorNum=6"},
        {good.substr(0, good.size() / 2), "errorNum=1"},
        {std::string("\x30\x03\x02\x01\x01", 5), "errorNum=3"},
        {"", "errorNum=1"},
    };
    for (const Case& c : cases) {
        _lvCrl crl;
        // Loaded with a good list first, so the checks below show that a failed load clears what
        // was there and not just that a new object is empty.
        ASSERT_TRUE(load(crl, good));
        std::string text;
        EXPECT_FALSE(load(crl, c.der, &text));
        EXPECT_NE(text.find("Error decoding CRL ASN.1"), std::string::npos);
        EXPECT_NE(text.find(c.errorNum), std::string::npos) << text;
        EXPECT_EQ(crl.m_asn, nullptr);
        EXPECT_EQ(crl.m_crlDer.getSize(), 0u);
        EXPECT_EQ(crl.m_issuerDn.getSize(), 0u);
        EXPECT_EQ(crl.m_crlNumber, 0u);
    }
}

}  // namespace
