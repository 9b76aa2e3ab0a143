// The HTTP component's certificate helpers against openssl: OCSP requests
// read back by `openssl ocsp -req_text`, the one-call check of TLS servers
// (openssl s_server) whose certificates name an `openssl ocsp -index`
// responder, time-stamp requests read by `openssl ts -query` and replies
// made by `openssl ts -reply`, and the server certificate of a self-signed
// server.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>

#include "../support/LoopbackPort.h"
#include "HttpComponentPeers.h"
#include "json/ClsJsonObject.h"
#include "util/ClsBinData.h"
#include "x509/ClsCert.h"

using namespace httptest;
using lvtest::freeLoopbackPort;

namespace {

std::string bytesOf(ClsBinData& bd) { return std::string((const char*)bd.m_data.getData2(), bd.m_data.getSize()); }

template <class T>
struct Owned {
    T* p = T::createNewCls();
    ~Owned() {
        if (p) p->deleteSelf();
    }
    T* operator->() { return p; }
    T& operator*() { return *p; }
};

bool waitForPort(int port) {
    for (int i = 0; i < 200 && !canConnect(port); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return canConnect(port);
}

// An openssl CA whose leaves name a loopback OCSP responder: "good" and
// "revoked" are in its database, "stranger" is not; "forged" names a
// responder that signs with a key the CA never delegated, "refused" one
// that answers every request with "unauthorized".
struct OcspPki {
    TempDir dir;
    int responderPort = freeLoopbackPort();
    int forgerPort = freeLoopbackPort();
    int refuserPort = freeLoopbackPort();
    std::unique_ptr<Peer> responder, forger, refuser;
    bool ready = false;

    OcspPki() {
        const std::string d = dir.path();
        auto cnf = [&](int port) {
            return "[ca]\ndefault_ca=c\n[c]\ndir=" + d + "\ndatabase=$dir/index.txt\nnew_certs_dir=$dir\n" +
                   "certificate=$dir/ca.pem\nprivate_key=$dir/ca.key\nserial=$dir/serial\ndefault_md=sha256\n" +
                   "default_days=30\npolicy=p\n[p]\ncommonName=supplied\n[leaf]\nbasicConstraints=CA:FALSE\n" +
                   "subjectAltName=IP:127.0.0.1\nauthorityInfoAccess=OCSP;URI:http://127.0.0.1:" +
                   std::to_string(port) + "\n";
        };
        dir.write("ca.cnf", cnf(responderPort));
        dir.write("forged.cnf", cnf(forgerPort));
        dir.write("refused.cnf", cnf(refuserPort));
        dir.write("index.txt", "");
        dir.write("serial", "1000\n");
        std::string script = "set -e; cd " + d +
                             "; openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 30 "
                             "-subj '/CN=Test OCSP CA'";
        // Each leaf with its database and the configuration naming its
        // responder.
        const struct {
            const char* name;
            bool inDatabase;
            const char* config;
        } leaves[] = {{"good", true, "ca"},
                      {"revoked", true, "ca"},
                      {"stranger", false, "ca"},
                      {"forged", true, "forged"},
                      {"refused", false, "refused"}};
        for (const auto& leaf : leaves) {
            const std::string n = leaf.name, config = std::string(leaf.config) + ".cnf";
            script +=
                "; openssl req -newkey rsa:2048 -nodes -keyout " + n + ".key -out " + n + ".csr -subj '/CN=" + n + "'";
            if (leaf.inDatabase)
                script +=
                    "; openssl ca -batch -config " + config + " -extensions leaf -in " + n + ".csr -out " + n + ".pem";
            else
                script += "; openssl x509 -req -in " + n + ".csr -CA ca.pem -CAkey ca.key -days 30 -set_serial 0x" +
                          (n == "stranger" ? "7777" : "7778") + " -extfile " + config + " -extensions leaf -out " + n +
                          ".pem";
        }
        script += "; openssl ca -config ca.cnf -revoke revoked.pem";
        // The responder's own signing certificate, delegated by the CA.
        script +=
            "; printf 'extendedKeyUsage=OCSPSigning\\n' > resp.ext"
            "; openssl req -newkey rsa:2048 -nodes -keyout resp.key -out resp.csr -subj '/CN=responder'"
            "; openssl x509 -req -in resp.csr -CA ca.pem -CAkey ca.key -days 30 -set_serial 0x99 -extfile resp.ext "
            "-out resp.pem";
        dir.write("gen.sh", script + "\n");
        if (runTool("sh " + dir.file("gen.sh") + " >" + dir.file("gen.log") + " 2>&1").status != 0) return;
        auto ocspResponder = [&](int port, const std::string& signer, const std::string& logName) {
            return new Peer("openssl ocsp -index " + d + "/index.txt -port " + std::to_string(port) + " -rsigner " + d +
                                "/" + signer + ".pem -rkey " + d + "/" + signer + ".key -CA " + d +
                                "/ca.pem -nmin 5 -timeout 5 2>" + d + "/" + logName,
                            false);
        };
        responder.reset(ocspResponder(responderPort, "resp", "ocsp.log"));
        // A leaf's key: a certificate without the OCSP-signing purpose.
        forger.reset(ocspResponder(forgerPort, "good", "forger.log"));
        // OCSPResponse { responseStatus unauthorized (6) } to every POST.
        refuser.reset(
            new Peer("/usr/bin/python3 -c \"import http.server as h\n"
                     "class H(h.BaseHTTPRequestHandler):\n"
                     "  def do_POST(s):\n"
                     "    s.rfile.read(int(s.headers['Content-Length']))\n"
                     "    s.send_response(200); s.send_header('Content-Length','5'); s.end_headers()\n"
                     "    s.wfile.write(bytes.fromhex('30030a0106'))\n"
                     "  def log_message(s,*a): pass\n"
                     "h.HTTPServer(('127.0.0.1'," +
                         std::to_string(refuserPort) + "),H).serve_forever()\"",
                     false));
        ready = listening("ocsp.log") && listening("forger.log") && waitForPort(refuserPort);
    }
    // A bare connect would hold up a single-threaded openssl responder: its
    // log says when it listens.
    bool listening(const std::string& logName) {
        const char* line = "waiting for OCSP client connections";
        for (int i = 0; i < 200 && !contains(dir.read(logName), line); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return contains(dir.read(logName), line);
    }
    // A TLS server presenting name.pem and the CA after it.
    std::unique_ptr<Peer> server(const std::string& name) {
        const std::string d = dir.path();
        return std::make_unique<Peer>("openssl s_server -accept 127.0.0.1:PORT -cert " + d + "/" + name + ".pem -key " +
                                      d + "/" + name + ".key -cert_chain " + d + "/ca.pem -www -quiet 2>/dev/null");
    }
};

TEST(HttpOcsp, CheckOfTlsServersAgainstTheirResponder) {
    OcspPki pki;
    ASSERT_TRUE(pki.ready) << pki.dir.read("gen.log") << pki.dir.read("ocsp.log");
    struct Case {
        const char* cert;
        bool asUrl;
        int want;
        const char* logged;
    } cases[] = {
        {"good", false, 0, "ocspStatus"},
        // A URL in place of the domain: its host is used.
        {"revoked", true, 1, "The 1st arg SHOULD be a domain."},
        {"stranger", false, 2, "certStatus"},
        // The reply says "good", but its signer is no responder of the CA.
        {"forged", false, -1, "certStatus: -1"},
        {"refused", false, -1, "Cert status not found in the OCSP reply."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cert);
        std::unique_ptr<Peer> server = pki.server(c.cert);
        ASSERT_TRUE(canConnect(server->port()));
        Http h;
        // The test CA is nobody's trust anchor.
        h->put_RequireSslCertVerify(false);
        X domain(c.asUrl ? "https://127.0.0.1:" + std::to_string(server->port()) + "/some/path" : "127.0.0.1");
        EXPECT_EQ(h->OcspCheck(domain, server->port(), nullptr), c.want) << h.log();
        EXPECT_TRUE(contains(h.log(), c.logged)) << h.log();
    }
    {
        // A responder status above 0 is named in the log.
        std::unique_ptr<Peer> server = pki.server("refused");
        Http h;
        h->put_RequireSslCertVerify(false);
        X domain("127.0.0.1");
        EXPECT_EQ(h->OcspCheck(domain, server->port(), nullptr), -1);
        EXPECT_TRUE(contains(h.log(), "OCSP_status 6:  Unauthorized - Request unauthorized.")) << h.log();
    }
    {
        // A server that verifies nowhere is refused before any OCSP.
        std::unique_ptr<Peer> server = pki.server("good");
        Http h;
        X domain("127.0.0.1");
        EXPECT_EQ(h->OcspCheck(domain, server->port(), nullptr), -1);
        EXPECT_FALSE(contains(h.log(), "ocspUrl")) << h.log();
    }
}

TEST(HttpOcsp, RequestsFromJsonReadByOpenssl) {
    TempDir dir;
    struct Case {
        const char* json;
        bool ok;
        std::vector<std::string> shown, absent;
    } cases[] = {
        {R"({"extensions":{"ocspNonce":"AAECAwQFBgcICQoLDA0ODw=="},"request":[{"cert":{"hashAlg":"sha256",
           "issuerNameHash":"qqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqo=","issuerKeyHash":"u7u7u7u7u7u7u7u7u7u7u7u7u7u7u7u7u7u7u7u7u7s=",
           "serialNumber":"00FF01"}},{"cert":{"issuerNameHash":"AQID","issuerKeyHash":"BAUG","serialNumber":"1234"}}]})",
         true,
         {"Hash Algorithm: sha256", "Serial Number: FF01", "Hash Algorithm: sha1", "Serial Number: 1234",
          "Issuer Name Hash: AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA",
          "Issuer Key Hash: 040506", "OCSP Nonce", "000102030405060708090A0B0C0D0E0F", "Acceptable OCSP Responses",
          "Basic OCSP Response"},
         {}},
        // No nonce and no certificates: version and the one extension.
        {R"({"request":[]})", true, {"Acceptable OCSP Responses", "Version: 1 (0x0)"}, {"OCSP Nonce", "Serial"}},
        {R"({"request":[{"cert":{"issuerNameHash":"AQID","issuerKeyHash":"BAUG"}}]})", false, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        Http h;
        Owned<ClsJsonObject> json;
        Owned<ClsBinData> out;
        X text(c.json);
        ASSERT_TRUE(json->Load(text));
        ASSERT_EQ(h->CreateOcspRequest(*json, *out), c.ok) << h.log();
        if (!c.ok) {
            EXPECT_TRUE(contains(h.log(), "No request[0].cert.serialNumber")) << h.log();
            EXPECT_TRUE(contains(h.log(), "Invalid JSON.")) << h.log();
            continue;
        }
        dir.write("req.der", bytesOf(*out));
        const ToolResult r = runTool("openssl ocsp -reqin " + dir.file("req.der") + " -req_text 2>&1");
        ASSERT_EQ(r.status, 0) << r.out;
        for (const std::string& s : c.shown) EXPECT_TRUE(contains(r.out, s)) << s << "\n" << r.out;
        for (const std::string& s : c.absent) EXPECT_FALSE(contains(r.out, s)) << s << "\n" << r.out;
    }
}

TEST(HttpOcsp, RepliesReadIntoJson) {
    OcspPki pki;
    ASSERT_TRUE(pki.ready) << pki.dir.read("gen.log");
    const std::string d = pki.dir.path();
    ASSERT_EQ(
        runTool("openssl ocsp -issuer " + d + "/ca.pem -cert " + d + "/revoked.pem -reqout " + d +
                "/r.der -no_nonce 2>&1 && openssl ocsp -index " + d + "/index.txt -reqin " + d + "/r.der -respout " +
                d + "/resp.der -rsigner " + d + "/resp.pem -rkey " + d + "/resp.key -CA " + d + "/ca.pem 2>&1")
            .status,
        0);
    Http h;
    Owned<ClsBinData> reply;
    Owned<ClsJsonObject> json;
    const std::string der = pki.dir.read("resp.der");
    reply->m_data.append(der.data(), (unsigned)der.size());
    EXPECT_EQ(h->ParseOcspReply(*reply, *json), 0) << h.log();
    X path("response.cert[0].status");
    EXPECT_EQ(json->IntOf(path), 1);
    // An error status alone, and bytes that are no reply.
    reply->m_data.clear();
    reply->m_data.append("\x30\x03\x0a\x01\x06", 5);
    EXPECT_EQ(h->ParseOcspReply(*reply, *json), 6);
    reply->m_data.clear();
    reply->m_data.append("\x04\x01\x00", 3);
    EXPECT_EQ(h->ParseOcspReply(*reply, *json), -1);
}

TEST(HttpOcsp, TimestampRequestsAndReplies) {
    TempDir dir;
    const std::string d = dir.path();
    // A TSA certificate with the critical timeStamping purpose.
    dir.write("tsa.cnf",
              "[tsa]\ndefault_tsa=t\n[t]\ndir=" + d +
                  "\nserial=$dir/tsaserial\nsigner_cert=$dir/tsa.pem\nsigner_key=$dir/tsa.key\ncerts=$dir/tsa.pem\n"
                  "signer_digest=sha256\ndefault_policy=1.2.3.4.1\nother_policies=1.2.3.4.5\n"
                  "digests=sha1,sha256\naccuracy=secs:1\nordering=yes\ntsa_name=no\ness_cert_id_chain=no\n"
                  "ess_cert_id_alg=sha256\n[ext]\nextendedKeyUsage=critical,timeStamping\n");
    dir.write("tsaserial", "01\n");
    ASSERT_EQ(runTool("cd " + d +
                      " && openssl req -x509 -newkey rsa:2048 -nodes -keyout tsa.key -out tsa.pem -days 3 "
                      "-subj '/CN=Test TSA' -addext 'extendedKeyUsage=critical,timeStamping' 2>&1")
                  .status,
              0);

    Http h;
    const std::string digest = toolOutput("printf 'stamped data' | openssl dgst -sha256 -binary | base64");
    X alg("sha256"), hash(digest.substr(0, digest.find('\n'))), policy("1.2.3.4.5"), none;
    Owned<ClsBinData> query;
    ASSERT_TRUE(h->CreateTimestampRequest(alg, hash, policy, true, true, *query)) << h.log();
    dir.write("q.tsq", bytesOf(*query));
    const std::string text = toolOutput("openssl ts -query -in " + dir.file("q.tsq") + " -text 2>&1");
    EXPECT_TRUE(contains(text, "Hash Algorithm: sha256")) << text;
    EXPECT_TRUE(contains(text, "Policy OID: 1.2.3.4.5")) << text;
    EXPECT_TRUE(contains(text, "Certificate required: yes")) << text;
    EXPECT_FALSE(contains(text, "Nonce: unspecified")) << text;
    // Without policy and nonce: version, imprint and certReq only.
    Owned<ClsBinData> bare;
    ASSERT_TRUE(h->CreateTimestampRequest(alg, hash, none, false, false, *bare));
    dir.write("b.tsq", bytesOf(*bare));
    const std::string bareText = toolOutput("openssl ts -query -in " + dir.file("b.tsq") + " -text 2>&1");
    EXPECT_TRUE(contains(bareText, "Policy OID: unspecified")) << bareText;
    EXPECT_TRUE(contains(bareText, "Nonce: unspecified")) << bareText;
    EXPECT_TRUE(contains(bareText, "Certificate required: no")) << bareText;
    X notBase64("not base64 !");
    EXPECT_FALSE(h->CreateTimestampRequest(alg, notBase64, none, false, false, *bare));

    ASSERT_EQ(runTool("openssl ts -reply -config " + dir.file("tsa.cnf") + " -queryfile " + dir.file("q.tsq") +
                      " -out " + dir.file("r.tsr") + " 2>&1")
                  .status,
              0);
    Owned<ClsCert> tsa;
    X tsaPath(dir.file("tsa.pem"));
    ASSERT_TRUE(tsa->LoadFromFile(tsaPath));
    Owned<ClsBinData> reply;
    const std::string granted = dir.read("r.tsr");
    struct Case {
        const char* name;
        std::string der;
        int want;
        const char* meaning;
    } cases[] = {
        {"granted", granted, 0, "granted"},
        // The last byte of the signature changed.
        {"tampered", granted.substr(0, granted.size() - 1) + char(granted.back() ^ 1), -2, "granted"},
        // TimeStampResp { PKIStatusInfo { rejection } }.
        {"rejection", std::string("\x30\x05\x30\x03\x02\x01\x02", 7), 2, "rejection"},
        {"not a reply", std::string("\x04\x00", 2), -1, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reply->m_data.clear();
        reply->m_data.append(c.der.data(), (unsigned)c.der.size());
        EXPECT_EQ(h->VerifyTimestampReply(*reply, *tsa), c.want) << h.log();
        std::unique_ptr<ClsJsonObject, void (*)(ClsJsonObject*)> facts(h->LastJsonData(),
                                                                       [](ClsJsonObject* j) { j->deleteSelf(); });
        X path("timestampReply.pkiStatus.meaning"), meaning;
        facts->StringOf(path, meaning);
        EXPECT_EQ(std::string(meaning.getUtf8()), c.meaning ? c.meaning : "");
    }
    X date;
    EXPECT_TRUE(h->GenTimeStamp(date));
    const std::string when = date.getUtf8();
    EXPECT_EQ(when.substr(when.size() - 5), "+0000") << when;
    EXPECT_EQ(runTool("date -d '" + when + "' +%s").status, 0) << when;
}

TEST(HttpOcsp, ServerCertificateOfASelfSignedServer) {
    TempDir dir;
    const std::string d = dir.path();
    ASSERT_EQ(runTool("openssl req -x509 -newkey rsa:2048 -nodes -keyout " + d + "/s.key -out " + d +
                      "/s.pem -days 3 -subj '/CN=self signed' 2>&1")
                  .status,
              0);
    Peer server("openssl s_server -accept 127.0.0.1:PORT -cert " + d + "/s.pem -key " + d +
                "/s.key -www -quiet 2>/dev/null");
    ASSERT_TRUE(canConnect(server.port()));
    Http h;
    ASSERT_TRUE(h->get_RequireSslCertVerify());
    X domain("127.0.0.1");
    ClsCert* cert = h->GetServerSslCert(domain, server.port(), nullptr);
    ASSERT_NE(cert, nullptr) << h.log();
    EXPECT_TRUE(h->get_RequireSslCertVerify());
    X pem;
    cert->ExportCertPem(pem);
    cert->deleteSelf();
    std::string got = pem.getUtf8();
    got.erase(std::remove(got.begin(), got.end(), '\r'), got.end());
    EXPECT_EQ(got, dir.read("s.pem"));
    // Nothing listens: null.
    Peer gone("true", false);
    EXPECT_EQ(h->GetServerSslCert(domain, gone.port(), nullptr), nullptr);
}

}  // namespace
