// Revocation: lists made by openssl's CA and by python3-cryptography, read
// for their issuer, thisUpdate and number; OCSP requests answered by a
// loopback openssl responder (good, revoked, unknown) and replies that must
// not be trusted.
#include <gtest/gtest.h>

#include <signal.h>

#include <cstdlib>
#include <thread>

#include "X509TestUtil.h"
#include "util/HttpPostHook.h"
#include "x509/ClsCert.h"
#include "x509/LvCrl.h"
#include "x509/OcspCheck.h"

using namespace x509test;

namespace {

// A small openssl CA in a temporary directory.
struct OpensslCa {
    TempDir dir;
    // A constructor returns nothing and cannot use ASSERT, so the outcome is kept here and a test
    // has to check it before it uses the CA.
    bool ready = false;

    // With withNumber false the configuration names no crlnumber file, and openssl then writes a
    // version 1 list without extensions. The number is hex text, as openssl expects in that file:
    // "04D2" is 1234.
    explicit OpensslCa(bool withNumber, const std::string& number = "04D2", const std::string& ocspUrl = "") {
        const std::string d = dir.path();
        // The $dir references are expanded by openssl when it reads the file; they do not pass
        // through a shell. The policy asks for a common name alone, which is all the leaf requests
        // carry.
        std::string cnf = "[ca]\ndefault_ca=c\n[c]\ndir=" + d + "\ndatabase=$dir/index.txt\nnew_certs_dir=$dir\n" +
                          "certificate=$dir/ca.pem\nprivate_key=$dir/ca.key\nserial=$dir/serial\n" +
                          "default_md=sha256\ndefault_days=30\ndefault_crl_days=7\npolicy=p\n" +
                          (withNumber ? "crlnumber=$dir/crlnumber\n" : "") + "[p]\ncommonName=supplied\n" +
                          "[leafext]\nbasicConstraints=CA:FALSE\n" +
                          (ocspUrl.empty() ? "" : "authorityInfoAccess=OCSP;URI:" + ocspUrl + "\n");
        dir.write("ca.cnf", cnf);
        // The empty index is a database without certificates. Serials are hex and start at 1000,
        // so the first leaf issued through the database gets serial 0x1000.
        dir.write("index.txt", "");
        dir.write("serial", "1000\n");
        dir.write("crlnumber", number + "\n");
        const std::string q = " 2>&1";
        // The subject is given in the order C, O, CN; the list test below expects the issuer
        // printed the other way round.
        ready = runTool("openssl req -x509 -newkey rsa:2048 -nodes -keyout " + d + "/ca.key -out " + d +
                        "/ca.pem -days 30 -subj '/C=US/O=Example/CN=Example CA'" + q)
                    .status == 0;
    }

    // A leaf issued through the CA's database (name.pem), or beside it
    // (listed nowhere, so a responder knows nothing of it).
    bool issue(const std::string& name, bool inDatabase = true) {
        const std::string d = dir.path();
        // The request command ends in "&&", so signing runs only after the request was made, and
        // the final status covers both steps.
        const std::string csr = "openssl req -newkey rsa:2048 -nodes -keyout " + d + "/" + name + ".key -out " + d +
                                "/" + name + ".csr -subj '/CN=" + name + "' 2>&1 && ";
        // "openssl ca" takes the next serial and records the leaf in index.txt, from which lists
        // and OCSP answers are made. Its -batch option suppresses the questions that would
        // otherwise wait for input.
        if (inDatabase)
            return runTool(csr + "openssl ca -batch -config " + d + "/ca.cnf -extensions leafext -in " + d + "/" +
                           name + ".csr -out " + d + "/" + name + ".pem 2>&1")
                       .status == 0;
        // "openssl x509 -req" signs with the same CA key but leaves index.txt alone. The serial is
        // fixed far from the database's own numbers, so it does not collide with a recorded leaf.
        return runTool(csr + "openssl x509 -req -in " + d + "/" + name + ".csr -CA " + d + "/ca.pem -CAkey " + d +
                       "/ca.key -set_serial 0x7777 -days 30 -extfile " + d + "/ca.cnf -extensions leafext -out " + d +
                       "/" + name + ".pem 2>&1")
                   .status == 0;
    }

    // Changes the leaf's entry in index.txt to revoked; the certificate file itself stays as it
    // is. It has to run before gencrl for the entry to appear in the list.
    bool revoke(const std::string& name) {
        return runTool("openssl ca -config " + dir.path() + "/ca.cnf -revoke " + dir.path() + "/" + name + ".pem 2>&1")
                   .status == 0;
    }

    bool revokeOne() { return issue("leaf") && revoke("leaf"); }

    // Returns the list as DER, or an empty string if openssl fails. It also leaves crl.pem in the
    // directory, which lastUpdate reads afterwards.
    std::string gencrl() {
        const std::string d = dir.path();
        if (runTool("openssl ca -gencrl -config " + d + "/ca.cnf -out " + d + "/crl.pem 2>&1").status != 0) return {};
        return toolOutput("openssl crl -in " + d + "/crl.pem -outform DER");
    }

    // thisUpdate as openssl prints it, in the ISO 8601 form.
    std::string lastUpdate() {
        // Needs an earlier gencrl, since it asks openssl about the crl.pem that call wrote.
        std::string s = toolOutput("openssl crl -in " + dir.path() + "/crl.pem -noout -lastupdate -dateopt iso_8601");
        s = trimNl(s.substr(s.find('=') + 1));  // 2024-01-01 00:00:00Z
        // The date is characters 0 to 9 and the time 11 to 18, so "2024-01-01 00:00:00Z" becomes
        // "2024-01-01T00:00:00.000Z", the form with milliseconds that the list reader gives.
        return s.substr(0, 10) + "T" + s.substr(11, 8) + ".000Z";
    }
};

// Loads into the caller's object without clearing it first, so a test can load twice and see what
// remains. The log text is handed back on success and failure alike, if asked for.
bool load(_lvCrl& crl, const std::string& der, std::string* logText = nullptr) {
    DataBuffer db;
    db.append(der.data(), static_cast<uint32_t>(der.size()));
    lvtest::RecordingLog log;
    const bool ok = crl.loadCrlDer(db, log);
    if (logText) *logText = allLines(log);
    return ok;
}

TEST(Crl, OpensslListsWithAndWithoutEntriesAndNumbers) {
    // The number column is the hex written to the CA's file and expected is what the reader keeps
    // of it. For 0123456789AB the upper 16 bits, 0x0123, fall away and 0x456789AB stays. A list
    // without a number reads as 0.
    struct Case {
        bool revoke, withNumber;
        std::string number;
        uint32_t expected;
    } cases[] = {
        {true, true, "04D2", 1234},
        {false, true, "04D2", 1234},                // no revokedCertificates element
        {false, false, "", 0},                      // a version 1 list without extensions
        {true, true, "0123456789AB", 0x456789ABu},  // only the low 32 bits
    };
    for (const Case& c : cases) {
        // Each row gets a CA of its own, so a revocation or a raised list number does not carry
        // over to the next row.
        OpensslCa ca(c.withNumber, c.number);
        ASSERT_TRUE(ca.ready);
        if (c.revoke) {
            ASSERT_TRUE(ca.revokeOne());
        }
        const std::string der = ca.gencrl();
        ASSERT_FALSE(der.empty());
        _lvCrl crl;
        ASSERT_TRUE(load(crl, der)) << c.number;
        EXPECT_EQ(crl.m_crlNumber, c.expected) << c.number;
        // The name is encoded as C, O, CN and printed from the last part to the first.
        EXPECT_STREQ(crl.m_issuerDn.getString(), "CN=Example CA, O=Example, C=US");
        // The expected time comes from openssl's reading of the same crl.pem, not from the clock,
        // so a slow run makes no difference.
        EXPECT_EQ(std::string(crl.m_thisUpdate.getString()), ca.lastUpdate());
        EXPECT_EQ(crl.m_crlDer.getSize(), der.size());
    }
}

TEST(Crl, GeneralizedTimeAndDamageFailAndLeaveItEmpty) {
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
    // An empty result means the Python script failed; without this check the first row below would
    // test empty input instead of a late date.
    ASSERT_FALSE(gen.empty());

    OpensslCa ca(true);
    ASSERT_TRUE(ca.ready);
    const std::string good = ca.gencrl();
    ASSERT_FALSE(good.empty());

    // The number in the log tells how far decoding got. Half a list and no data at all fail as
    // ASN.1 (1). The five bytes 30 03 02 01 01 are a sound SEQUENCE holding the INTEGER 1, but not
    // a list (3). The list dated 2051 is well formed and fails at its time (6).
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
        // A good list goes in first, so the object has content to lose. The failed second load
        // must clear it, or a caller would go on using the issuer and number of the earlier list.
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

// ---- OCSP ----

// Posts with curl, standing in for the HTTP engine the library registers.
bool curlPost(const char* url, const char* contentType, const DataBuffer& body, const HttpPostLogin*,
              unsigned timeoutMs, uint64_t, HttpPostReply& reply, LogBase&) {
    // Request and reply pass through files in a directory made for this one call, because both are
    // binary and could not go through a command line.
    TempDir d;
    d.write("req", std::string(reinterpret_cast<const char*>(body.getData2()), body.getSize()));
    // The limit is turned into whole seconds plus one: 1500 ms gives 2, and 200 ms gives 1. Plain
    // division would give 0 for the latter, which curl takes as no limit. The body goes to a file,
    // so the output holds just the status code.
    const ToolResult r =
        runTool("curl -s -m " + std::to_string(timeoutMs / 1000 + 1) + " -H 'Content-Type: " + contentType +
                "' --data-binary @" + d.file("req") + " -o " + d.file("reply") + " -w '%{http_code}' '" + url + "'");
    // Fails when curl got no HTTP answer. An error status such as 404 still returns true, with the
    // code in the reply for the caller to judge.
    if (r.status != 0) return false;
    reply.status = atoi(r.out.c_str());
    const std::string b = d.read("reply");
    reply.body.append(b.data(), static_cast<uint32_t>(b.size()));
    return true;
}

// A free loopback port, as the system hands one out.
int freePort() {
    // Binding to port 0 lets the system pick a number, and the socket closes when Python exits,
    // which frees the port for the responder. If the script prints nothing, atoi gives 0, which
    // the caller checks for.
    return atoi(
        runPython("import socket\ns=socket.socket()\ns.bind(('127.0.0.1',0))\nprint(s.getsockname()[1])\n").c_str());
}

// An openssl OCSP responder on a loopback port, stopped with the object.
struct Responder {
    // Stays -1 until a process has been started. The destructor depends on this, since kill with
    // -1 would signal every process the user may signal.
    pid_t pid = -1;

    // Returns once the responder listens, so a request sent straight afterwards finds it ready.
    // The certificates should be issued and revoked before this call, so that index.txt is
    // complete.
    bool start(const OpensslCa& ca, int port) {
        const std::string d = ca.dir.path();
        // The shell puts openssl in the background and prints its process id. Output is sent to
        // ocsp.log, both to be polled below and so that the background process does not hold the
        // pipe of runTool open.
        const ToolResult r = runTool("openssl ocsp -index " + d + "/index.txt -port " + std::to_string(port) +
                                     " -timeout 5" + " -rsigner " + d + "/ca.pem -rkey " + d + "/ca.key -CA " + d +
                                     "/ca.pem -nmin 5 >" + d + "/ocsp.log 2>&1 & echo $!");
        pid = static_cast<pid_t>(atoi(r.out.c_str()));
        // Looks up to 100 times at intervals of 50 ms, about 5 seconds in all. The first letter of
        // the searched word is left out so that either capitalisation matches.
        for (int i = 0; i < 100 && pid > 0; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            if (ca.dir.read("ocsp.log").find("aiting for OCSP client connections") != std::string::npos) return true;
        }
        // The process id is kept on this path too, so the destructor still stops a responder that
        // was slow to start.
        return false;
    }
    ~Responder() {
        if (pid > 0) kill(pid, SIGTERM);
    }
};

class Ocsp : public ::testing::Test {
protected:
    // The poster is registered for the library as a whole and not for one object, so TearDown has
    // to take it out again before other tests run.
    void SetUp() override { HttpPostHook::registerPoster(&curlPost); }
    void TearDown() override { HttpPostHook::registerPoster(nullptr); }
};

TEST_F(Ocsp, LoopbackResponderGoodRevokedUnknown) {
    // The port goes into the certificates, so it is chosen first.
    const int port = freePort();
    ASSERT_GT(port, 0);
    const std::string url = "http://127.0.0.1:" + std::to_string(port);
    // The address is written into the leaf certificates through the configuration, which is where
    // CheckRevoked has to find it.
    OpensslCa ca(false, "", url);
    ASSERT_TRUE(ca.ready);
    ASSERT_TRUE(ca.issue("good"));
    ASSERT_TRUE(ca.issue("revoked"));
    ASSERT_TRUE(ca.revoke("revoked"));
    // The third leaf is signed by the CA but missing from index.txt, which makes the responder
    // answer "unknown".
    ASSERT_TRUE(ca.issue("stranger", false));
    Responder responder;
    ASSERT_TRUE(responder.start(ca, port)) << ca.dir.read("ocsp.log");

    // The check column has three outcomes: 0 good, 1 revoked, -1 undetermined. The Revoked
    // property is false for both good and undetermined, so by itself it cannot tell them apart.
    struct Case {
        const char* name;
        int check;
        bool revoked;
    } cases[] = {{"good", 0, false}, {"revoked", 1, true}, {"stranger", -1, false}};
    for (const Case& c : cases) {
        ClsCert* cert = ClsCert::createNewCls();
        XString path, caPath;
        path.appendUtf8(ca.dir.file(std::string(c.name) + ".pem").c_str());
        caPath.appendUtf8(ca.dir.file("ca.pem").c_str());
        ClsCert* issuer = ClsCert::createNewCls();
        ASSERT_TRUE(issuer->LoadFromFile(caPath));
        ASSERT_TRUE(cert->LoadFromFile(path));
        LogNull log;
        // An OCSP request names the certificate by hashes of its issuer's name and key together
        // with the serial, so the issuer has to be found. This CA is in no system store and is
        // added by hand.
        cert->getSystemCertsPtr()->addCertificate(issuer->getCertificateDoNotDelete(), log);
        XString url2;
        cert->get_OcspUrl(url2);
        EXPECT_EQ(std::string(url2.getUtf8()), url);
        EXPECT_EQ(cert->CheckRevoked(), c.check) << c.name;
        EXPECT_EQ(cert->get_Revoked(), c.revoked) << c.name;
        XString err;
        cert->get_LastErrorText(err);
        // When no verdict is reached, the error text has to say so, because -1 gives no reason.
        if (c.check < 0) {
            EXPECT_NE(std::string(err.getUtf8()).find("not determined"), std::string::npos);
        }
        // Both objects are made anew in each round and are released through deleteSelf, not
        // delete.
        cert->deleteSelf();
        issuer->deleteSelf();
    }
}

// No responder runs here. Replies are made from files and go straight to judgeReply, so nonce,
// time and signer can each be varied alone.
TEST_F(Ocsp, RepliesThatMustNotBeTrusted) {
    OpensslCa ca(false);
    ASSERT_TRUE(ca.ready);
    ASSERT_TRUE(ca.issue("good"));
    const std::string d = ca.dir.path();
    // A self-signed certificate with no tie to the CA. Its files are named o.pem and o.key, so
    // that respond can pick the signer by that name.
    ASSERT_EQ(runTool("openssl req -x509 -newkey rsa:2048 -nodes -keyout " + d + "/o.key -out " + d +
                      "/o.pem -days 3 -subj '/CN=Other' 2>&1")
                  .status,
              0);
    LogNull log;
    CertRef leaf(loadFile(ca.dir.file("good.pem")));
    CertRef issuer(loadFile(ca.dir.file("ca.pem")));
    ASSERT_TRUE(leaf && issuer);
    DataBuffer nonce, req;
    // A fixed nonce of 16 bytes, which lets the same request and replies be judged again against
    // another value.
    nonce.append("0123456789abcdef", 16);
    ASSERT_TRUE(OcspCheck::buildRequest(*leaf.cert, *issuer.cert, nonce, req, log));
    // Has to be written before respond is called, since openssl answers the request in this file.
    ca.dir.write("req.der", std::string(reinterpret_cast<const char*>(req.getData2()), req.getSize()));
    // openssl reads the request as its own: the CertID and nonce it shows.
    const std::string text = toolOutput("openssl ocsp -reqin " + d + "/req.der -req_text");
    // The leaf is the first one issued, so its serial is the start value of the serial file, 1000
    // in hex.
    EXPECT_NE(text.find("Serial Number: 1000"), std::string::npos) << text;
    EXPECT_NE(text.find("OCSP Nonce"), std::string::npos) << text;

    // Lets openssl answer the saved request with the chosen signer and return the reply as bytes.
    // The tool's status is not looked at; a failure would leave an empty or old reply, and the
    // kGood check on the first reply shows that the route works.
    auto respond = [&](const std::string& signer, const std::string& extra) {
        runTool("openssl ocsp -index " + d + "/index.txt -reqin " + d + "/req.der -respout " + d +
                "/resp.der -rsigner " + d + "/" + signer + ".pem -rkey " + d + "/" + signer + ".key -CA " + d +
                "/ca.pem " + extra + " 2>&1");
        const std::string r = ca.dir.read("resp.der");
        DataBuffer out;
        out.append(r.data(), static_cast<uint32_t>(r.size()));
        return out;
    };
    // The time is passed to judgeReply as a value, so the stale case can move it forward without
    // waiting.
    const int64_t now = time(nullptr);
    DataBuffer good = respond("ca", "");
    // The accepted case comes first: the rejections that follow would mean little if judgeReply
    // refused all replies.
    EXPECT_EQ(OcspCheck::judgeReply(good, *leaf.cert, *issuer.cert, nonce, now, log), OcspCheck::kGood);
    // Another nonce than the one sent: a replay.
    DataBuffer otherNonce;
    otherNonce.append("fedcba9876543210", 16);
    EXPECT_EQ(OcspCheck::judgeReply(good, *leaf.cert, *issuer.cert, otherNonce, now, log), OcspCheck::kUndetermined);
    // Long after nextUpdate: stale.
    DataBuffer fresh = respond("ca", "-ndays 1");
    // The reply is valid for one day and is judged as if three had passed, 3 * 86400 seconds.
    // Nonce and signature still fit, so age is what rules it out.
    EXPECT_EQ(OcspCheck::judgeReply(fresh, *leaf.cert, *issuer.cert, nonce, now + 3 * 86400, log),
              OcspCheck::kUndetermined);
    // Signed by a key the issuer never authorized.
    DataBuffer forged = respond("o", "");
    lvtest::RecordingLog rlog;
    // Nonce, dates and status are those of an acceptable reply, so the signer is the one
    // difference. The message is checked as well, to prove that the refusal came from the
    // signature.
    EXPECT_EQ(OcspCheck::judgeReply(forged, *leaf.cert, *issuer.cert, nonce, now, rlog), OcspCheck::kUndetermined);
    EXPECT_TRUE(rlog.hasError("not signed by the issuer"));
    // Damage anywhere is never a verdict.
    for (uint32_t cut : {0u, 5u, good.getSize() / 2, good.getSize() - 1}) {
        DataBuffer part;
        part.append(good.getData2(), cut);
        EXPECT_EQ(OcspCheck::judgeReply(part, *leaf.cert, *issuer.cert, nonce, now, log), OcspCheck::kUndetermined);
    }
}

}  // namespace
