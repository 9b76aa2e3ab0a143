// The client handshake against real servers on loopback (openssl s_server,
// gnutls-serv) through the connection object, against a python server
// that sends hostile ServerHellos, and against this library's server
// switching certificates in a renegotiation.
#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "../support/RecordingLog.h"
#include "crypto/CpuFeatures.h"
#include "TlsPeers.h"
#include "net/SocketParams.h"
#include "net/Socket2.h"
#include "keys/PublicKey.h"
#include "pubkey/LumvekDh.h"
#include "tls/SChannelLumvek.h"
#include "tls/TlsEndpoint.h"
#include "tls/TlsServerHandshake.h"
#include "tls/_clsTls.h"
#include "TestPaths.h"

using namespace tlstest;

namespace {

StringBuffer sb(const char* s) { return StringBuffer(s); }

// The 1024-bit group 2 of RFC 2409 as PEM DH parameters (generator 2).
std::string oakleyGroup2Pem() {
    const std::string p = fromHex(LumvekDh::oakleyPrimeHex(2));
    // The lengths are fixed for a 128-byte prime. The first INTEGER holds 0x81 = 129 bytes, as a
    // zero byte in front keeps a prime with its top bit set positive; with its 3-byte header and
    // the 3 bytes of the generator that makes 135 = 0x87 for the SEQUENCE. The explicit 7 keeps
    // the zero byte at the end of the literal, which a plain conversion would cut off.
    std::string der = std::string("\x30\x81\x87\x02\x81\x81\x00", 7) + p + std::string("\x02\x01\x02", 3);
    // encodebytes breaks the text into lines and ends it with a newline, so the END marker starts
    // on a line of its own.
    const std::string b64 = runPython("import base64,sys; print(base64.encodebytes(bytes.fromhex(\"" + toHex(der) +
                                      "\")).decode(), end=\"\")");
    return "-----BEGIN DH PARAMETERS-----\n" + b64 + "-----END DH PARAMETERS-----\n";
}

class ClientHandshake : public ::testing::Test {
protected:
    static void SetUpTestSuite() { SChannelLumvek::registerFactory(); }
    // Runs before every test. The trusted roots are static state that
    // RefusesServersThatFailTheChecks empties, so the CA has to be trusted anew each time.
    void SetUp() override {
        ASSERT_TRUE(Pki::get().ok()) << Pki::get().log();
        Pki::get().trustCa();
    }
    // cert is a file stem for both certificate and key. With -www the server answers a GET with a
    // status page that names the protocol version, whether the session is new or reused, and the
    // client's certificate; the tests search that page for the server's view.
    std::string sServer(const std::string& cert, const std::string& args) {
        const Pki& p = Pki::get();
        return "openssl s_server -accept 127.0.0.1:PORT -www -quiet -cert " + p.file(cert + ".pem") + " -key " +
               p.file(cert + ".key") + " " + args;
    }
    std::string gnutlsServ(const std::string& cert, const std::string& priority, const std::string& args = "") {
        const Pki& p = Pki::get();
        return "gnutls-serv --port PORT --http --x509certfile " + p.file(cert + ".pem") + " --x509keyfile " +
               p.file(cert + ".key") + " --priority " + priority + " " + args + " >/dev/null 2>&1";
    }
};

}  // namespace

TEST_F(ClientHandshake, NegotiatesWithOpenSslServer) {
    struct Case {
        const char* cert;
        const char* args;
        const char* protocolCode;  // SslProtocol text, "" for the default
        const char* version;       // what the server reports
        const char* suite;         // our negotiated suite
        const char* logMark = "";  // an entry the handshake must have logged
        // A DHE row: the gnutls-serv arguments it runs with where openssl
        // has no DHE (some builds leave it out).
        const char* dheByGnutls = nullptr;
    };
    // Where the server takes our order, the faster AEAD of this processor.
    const bool aes = CpuFeatures::has(CpuFeatures::kAesNi | CpuFeatures::kPclmul);
    const char* fast13 = aes ? "TLS_AES_128_GCM_SHA256" : "TLS_CHACHA20_POLY1305_SHA256";
    const char* fastRsa12 =
        aes ? "TLS_ECDHE_RSA_WITH_AES_128_GCM_SHA256" : "TLS_ECDHE_RSA_WITH_CHACHA20_POLY1305_SHA256";
    const char* fastEc12 =
        aes ? "TLS_ECDHE_ECDSA_WITH_AES_128_GCM_SHA256" : "TLS_ECDHE_ECDSA_WITH_CHACHA20_POLY1305_SHA256";
    // Rows may leave out the last two fields. In dheByGnutls null and "" differ: null is a row
    // without DHE, "" a DHE row that needs no further gnutls-serv arguments.
    const Case cases[] = {
        {"srv", "-tls1_3", "", "TLSv1.3", fast13},
        {"srv", "-tls1_3 -ciphersuites TLS_AES_256_GCM_SHA384", "", "TLSv1.3", "TLS_AES_256_GCM_SHA384"},
        {"srv", "-tls1_3 -ciphersuites TLS_CHACHA20_POLY1305_SHA256", "", "TLSv1.3", "TLS_CHACHA20_POLY1305_SHA256"},
        // P-384 only: a HelloRetryRequest for our x25519 share.
        {"srv", "-tls1_3 -groups P-384", "", "TLSv1.3", fast13, "enter ProcessHelloRetryRequest"},
        {"srv", "-tls1_3 -sigalgs rsa_pss_rsae_sha512", "", "TLSv1.3", fast13},
        {"ec", "-tls1_3", "", "TLSv1.3", fast13},
        {"srv", "-tls1_2", "", "TLSv1.2", fastRsa12},
        {"srv", "-tls1_2 -cipher ECDHE-RSA-AES256-GCM-SHA384 -groups P-256", "", "TLSv1.2",
         "TLS_ECDHE_RSA_WITH_AES_256_GCM_SHA384"},
        {"srv", "-tls1_2 -cipher DHE-RSA-AES128-GCM-SHA256", "", "TLSv1.2", "TLS_DHE_RSA_WITH_AES_128_GCM_SHA256", "",
         ""},
        // A 1024-bit DH group is refused.
        {"srv", "-tls1_2 -cipher DHE-RSA-AES128-GCM-SHA256@SECLEVEL=0 -dhparam DH1024", "", "none", "", "",
         "--dhparams DH1024"},
        {"srv", "-tls1_2 -cipher AES128-GCM-SHA256", "", "TLSv1.2", "TLS_RSA_WITH_AES_128_GCM_SHA256"},
        {"srv", "-tls1_2 -cipher ECDHE-RSA-AES128-SHA256", "", "TLSv1.2", "TLS_ECDHE_RSA_WITH_AES_128_CBC_SHA256"},
        {"srv", "-tls1_2 -sigalgs RSA+SHA1 -cipher ECDHE-RSA-AES128-SHA@SECLEVEL=0", "", "TLSv1.2",
         "TLS_ECDHE_RSA_WITH_AES_128_CBC_SHA"},
        {"ec", "-tls1_2", "", "TLSv1.2", fastEc12},
        {"srv", "", "TLS 1.2 or lower", "TLSv1.2", fastRsa12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.cert) + " " + c.args + " " + c.protocolCode);
        std::string command = sServer(c.cert, c.args);
        std::string reported = c.version;
        const DhePeer dhe = c.dheByGnutls ? dhePeer() : DhePeer::Openssl;
        if (dhe == DhePeer::None) continue;
        if (dhe == DhePeer::Gnutls) {
            // Replaces the whole openssl command, so the row's args no longer apply and the
            // priority string takes over the choice of suites.
            command = gnutlsServ(c.cert, kGnutlsDhe, c.dheByGnutls);
            // Adding 4 to the pointer skips "TLSv", so "TLSv1.2" leaves "1.2" and the cell reads
            // TLS1.2.
            reported = std::string("<TD>TLS") + (c.version + 4) + "</TD>";  // TLSv1.2 as gnutls-serv shows it
        }
        // Declared before the server and outside the if, so dh.pem exists for as long as the
        // server runs.
        TempDir dhDir;
        if (command.find("DH1024") != std::string::npos) {
            dhDir.write("dh.pem", oakleyGroup2Pem());
            // 6 is the length of "DH1024". The same placeholder stands in the openssl and the
            // gnutls-serv arguments, so this has to come after the choice of the tool.
            command.replace(command.find("DH1024"), 6, dhDir.file("dh.pem"));
        }
        Peer server(command);
        TlsSettings settings;
        if (*c.protocolCode) {
            XString code;
            code.appendUtf8(c.protocolCode);
            settings.put_SslProtocol(code);
        }
        lvtest::RecordingLog log;
        unsigned reason = 0;
        const std::string page = fetch(server.port(), settings, reason, log);
        // This row must fail in our client. An empty page alone could mean some other failure, so
        // the log must name the small group too.
        if (std::string(c.version) == "none") {
            EXPECT_EQ(page, "");
            EXPECT_TRUE(log.hasError("DH group is too small")) << log.all();
            continue;
        }
        EXPECT_NE(page.find(reported), std::string::npos) << "reason " << reason << "\n" << page << log.all();
        EXPECT_STREQ(settings.m_negotiatedSuite.getString(), c.suite);
        if (*c.logMark) {
            EXPECT_NE(log.all().find(c.logMark), std::string::npos);
        }
    }
}

// With AES and carry-less multiply instructions AES-GCM is offered first,
// without them ChaCha20-Poly1305, so that s_server, which takes the
// client's order, picks the faster (at TLS 1.3 and 1.2). The AES case runs
// only on a processor that has them.
TEST_F(ClientHandshake, OffersTheFasterAeadFirst) {
    const uint32_t aesMask = CpuFeatures::kAesNi | CpuFeatures::kPclmul;
    const struct {
        const char* args;
        const char *withAes, *without;
    } cases[] = {
        {"-tls1_3", "TLS_AES_128_GCM_SHA256", "TLS_CHACHA20_POLY1305_SHA256"},
        {"-tls1_2", "TLS_ECDHE_RSA_WITH_AES_128_GCM_SHA256", "TLS_ECDHE_RSA_WITH_CHACHA20_POLY1305_SHA256"},
    };
    for (bool withAes : {true, false}) {
        if (withAes && (CpuFeatures::detected() & aesMask) != aesMask) continue;
        // One missing instruction set is enough for the other order; the suite table's test masks
        // kPclmul, this one kAesNi.
        CpuFeatures::setDisabled(withAes ? 0 : CpuFeatures::kAesNi);
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.args) + (withAes ? " with AES" : " without AES"));
            Peer server(sServer("srv", c.args));
            TlsSettings settings;
            lvtest::RecordingLog log;
            unsigned reason = 0;
            EXPECT_NE(fetch(server.port(), settings, reason, log), "") << log.all();
            EXPECT_STREQ(settings.m_negotiatedSuite.getString(), withAes ? c.withAes : c.without);
        }
        // The mask is static and outlives the test. The loop uses EXPECT throughout; a failed
        // ASSERT would return before this line and leave later tests with the mask.
        CpuFeatures::setDisabled(0);
    }
}

TEST_F(ClientHandshake, RefusesServersThatFailTheChecks) {
    struct Case {
        const char* name;
        std::string cert;  // file stem, chain file when it ends in .pem
        const char* host;
        const char* sni;
        unsigned reason;
    } cases[] = {
        {"wrong name", "wrong", "127.0.0.1", "", 106},
        {"leaf signed by a leaf", "leafbyleaf", "127.0.0.1", "", 106},
        {"name asked for is not the certificate's", "srv", "127.0.0.1", "example.org", 106},
        {"client-only certificate", "noauth", "127.0.0.1", "", 106},
    };
    const Pki& p = Pki::get();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string args = "-tls1_3";
        if (c.cert == "leafbyleaf") args += " -cert_chain " + p.file("mid.pem");
        Peer server(sServer(c.cert, args));
        TlsSettings settings;
        XString sni;
        sni.appendUtf8(c.sni);
        settings.put_SniHostname(sni);
        lvtest::RecordingLog log;
        unsigned reason = 0;
        EXPECT_EQ(fetch(server.port(), settings, reason, log, c.host), "");
        EXPECT_EQ(reason, c.reason) << log.all();
    }
    // A root nobody trusts.
    {
        Peer server(sServer("srv", "-tls1_2"));
        ExtPtrArray none;
        LogNull quiet;
        // An empty list replaces the CA that SetUp trusted, so the chain of srv has no trusted
        // root. Nothing puts it back here; the next SetUp does.
        TrustedRoots::setTrustedRoots(none, quiet);
        TlsSettings settings;
        lvtest::RecordingLog log;
        unsigned reason = 0;
        EXPECT_EQ(fetch(server.port(), settings, reason, log), "");
        EXPECT_EQ(reason, 106u);
        // Turned off explicitly, the same server is accepted.
        settings.put_RequireSslCertVerify(false);
        Peer again(sServer("srv", "-tls1_2"));
        EXPECT_NE(fetch(again.port(), settings, reason, log).find("TLSv1.2"), std::string::npos) << log.all();
    }
}

TEST_F(ClientHandshake, MatchesThePinSet) {
    const Pki& p = Pki::get();
    // The pin is the SHA-256 digest of the public key in DER form (SubjectPublicKeyInfo), not of
    // the certificate, so a certificate renewed with the same key keeps its pin.
    const std::string pin = runTool("openssl x509 -in " + p.file("srv.pem") +
                                    " -pubkey -noout | openssl pkey -pubin -outform DER | openssl dgst -sha256 "
                                    "-binary | base64")
                                .out;
    for (bool match : {true, false}) {
        Peer server(sServer("srv", "-tls1_3"));
        TlsSettings settings;
        XString pins;
        // base64 ends its output with a newline, which substr drops. The CA is trusted in both
        // rounds, so the pin alone decides the outcome.
        pins.appendUtf8(("sha256, base64, " + (match ? pin.substr(0, pin.size() - 1) : std::string("AAAA"))).c_str());
        settings.put_TlsPinSet(pins);
        lvtest::RecordingLog log;
        unsigned reason = 0;
        const std::string page = fetch(server.port(), settings, reason, log);
        EXPECT_EQ(page.find("TLSv1.3") != std::string::npos, match) << log.all();
        if (!match) {
            EXPECT_EQ(reason, 126u);
        }
    }
}

TEST_F(ClientHandshake, LogsTheServersCertificatesInVerboseTls) {
    const Pki& p = Pki::get();
    std::string serial = runTool("openssl x509 -in " + p.file("srv.pem") + " -noout -serial").out;
    // The tool prints serial= and the hex digits; this keeps the digits, and the next line cuts
    // the line end.
    serial = serial.substr(serial.find('=') + 1);
    serial.erase(serial.find_last_not_of("\r\n") + 1);
    // The log gives the INTEGER's content octets: openssl leaves out the
    // zero byte that keeps a serial whose first digit is 8 or more positive.
    if (serial.size() % 2) serial = "0" + serial;
    // Works on text already padded to whole bytes: "ABC" has become "0ABC" and needs nothing more,
    // while "8F01" becomes "008F01".
    if (!serial.empty() && std::string("89ABCDEFabcdef").find(serial[0]) != std::string::npos) serial = "00" + serial;
    Peer server(sServer("srv", "-tls1_2"));
    TlsSettings settings;
    lvtest::RecordingLog log;
    // Has to be set before the fetch, since the certificates are logged while the connection is
    // made.
    log.m_verboseTls = true;
    unsigned reason = 0;
    fetch(server.port(), settings, reason, log);
    std::string all = log.all();
    for (char& c : all) c = char(tolower((unsigned char)c));
    for (char& c : serial) c = char(tolower((unsigned char)c));
    // The line breaks on both sides match a whole entry, so issuercn=localhost would not pass for
    // cn=localhost. Both the log and the serial were put in lower case, so case does not matter.
    EXPECT_NE(all.find("\ncn=localhost\n"), std::string::npos) << all;
    EXPECT_NE(all.find("\nissuercn=lv-test-ca\n"), std::string::npos) << all;
    EXPECT_NE(all.find("\nserialnumber=" + serial + "\n"), std::string::npos) << serial;
    EXPECT_NE(all.find("\nsubjectkeyidentifier="), std::string::npos);
}

TEST_F(ClientHandshake, ChecksTheCertificateRequirement) {
    // name and value form one requirement, with * as a wildcard in value. The subject is
    // localhost, so the first row shows that *.localhost also accepts the name without a label in
    // front.
    struct Case {
        const char* name;
        const char* value;
        unsigned reason;
    } cases[] = {
        {"SubjectCN", "*.localhost", 0},
        {"IssuerCN", "Lv-Test-*", 0},
        {"SubjectCN", "example.*", 108},
        {"SAN", "*@example.com", 108},  // the certificate has no e-mail entries
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + c.value);
        Peer server(sServer("srv", "-tls1_3"));
        TlsSettings settings;
        XString name, value;
        name.appendUtf8(c.name);
        value.appendUtf8(c.value);
        settings.SetSslCertRequirement(name, value);
        lvtest::RecordingLog log;
        unsigned reason = 0;
        const std::string page = fetch(server.port(), settings, reason, log);
        EXPECT_EQ(reason, c.reason) << log.all();
        // A certificate that misses the requirement must end the connection, so a page arrives
        // just when the expected reason is 0.
        EXPECT_EQ(page.find("TLSv1.3") != std::string::npos, c.reason == 0);
    }
}

TEST_F(ClientHandshake, SendsTheClientCertificateWhenAsked) {
    const Pki& p = Pki::get();
    struct Case {
        const char* version;  // s_server option and what it reports
        const char* stem;     // client certificate, "" for none
    } cases[] = {
        {"1_2", "client"}, {"1_2", "ecclient"}, {"1_2", ""}, {"1_3", "client"}, {"1_3", "ecclient"}, {"1_3", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.version) + " " + c.stem);
        const std::string reported = std::string("TLSv") + (c.version[2] == '2' ? "1.2" : "1.3");
        // The server asks for a certificate and breaks off if it gets none or one that does not
        // lead to the test CA.
        Peer server(sServer(
            "srv", std::string("-tls") + c.version + " -Verify 1 -verify_return_error -CAfile " + p.file("ca.pem")));
        TlsSettings settings;
        lvtest::RecordingLog log;
        if (*c.stem) {
            ASSERT_TRUE(useClientCert(settings, c.stem, log)) << log.all();
        }
        unsigned reason = 0;
        const std::string page = fetch(server.port(), settings, reason, log);
        if (*c.stem) {
            EXPECT_NE(page.find(reported), std::string::npos) << "reason " << reason << log.all();
            // The page shows the certificate the server verified.
            EXPECT_NE(page.find(std::string("Subject: CN=") + c.stem + "\n"), std::string::npos) << page;
        } else {
            // The server refuses the empty certificate after our Finished.
            EXPECT_EQ(page.find(reported), std::string::npos) << page;
            // The server's alert: handshake_failure in TLS 1.2, certificate_required (116) in 1.3.
            EXPECT_TRUE(log.all().find("Sending 0-length certificate") != std::string::npos &&
                        log.all().find(c.version[2] == '2' ? "descrip=handshake failure"
                                                           : "descrip=certificate required") != std::string::npos)
                << log.all();
        }
    }
}

TEST_F(ClientHandshake, ResumesATls12Session) {
    Peer server(sServer("srv", "-tls1_2"));
    TlsSettings settings;
    // Lives across both rounds and is the link between them: the first handshake fills it and the
    // second resumes from it.
    TlsSessionInfo session;
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        // Socket, channel and parameters are new in each round, so of the client's state just
        // session and settings carry over.
        LumvekSocket socket;
        SChannelLumvek channel;
        SocketParams sp(nullptr);
        sp.m_tlsSessionInfo = &session;
        // Off in the first round, when session holds nothing to resume.
        sp.m_reuseTlsSession = round == 1;
        lvtest::RecordingLog log;
        ASSERT_TRUE(connectImplicit(channel, socket, sb("127.0.0.1"), server.port(), settings, 5000, sp, log))
            << log.all();
        EXPECT_EQ(channel.sessionResumed(), round == 1);
        // A resumed TLS 1.2 handshake carries no certificate, so in the second round this must
        // come from what the session kept.
        EXPECT_TRUE(channel.peerCertVerified());
        unsigned sent = 0;
        const char* get = "GET / HTTP/1.0\r\n\r\n";
        ASSERT_TRUE(channel.sendBytes((const unsigned char*)get, 18, 5000, sent, log, sp));
        DataBuffer got;
        while (channel.receiveBytes(got, 5000, sp, log)) {}
        const std::string page(reinterpret_cast<const char*>(got.getData2()), got.getSize());
        EXPECT_NE(page.find(round == 1 ? "Reused, TLSv1.2" : "New, TLSv1.2"), std::string::npos) << page;
        channel.closeChannel(true, false, 300, log);
        if (round == 0) {
            EXPECT_TRUE(session.containsValidSessionInfo());
        }
    }
}

TEST_F(ClientHandshake, NegotiatesWithGnuTlsServer) {
    // The second priority string takes TLS 1.3 away from the server, so the handshake settles on
    // 1.2. The version is read from settings, our own side.
    for (const char* priority : {"NORMAL", "NORMAL:-VERS-TLS1.3"}) {
        SCOPED_TRACE(priority);
        Peer server(gnutlsServ("srv", priority));
        TlsSettings settings;
        lvtest::RecordingLog log;
        unsigned reason = 0;
        const std::string page = fetch(server.port(), settings, reason, log);
        EXPECT_NE(page.find("HTTP/1.0 200"), std::string::npos) << "reason " << reason << log.all();
        EXPECT_STREQ(settings.m_negotiatedVersion.getString(),
                     std::string(priority) == "NORMAL" ? "TLS 1.3" : "TLS 1.2");
    }
}

TEST_F(ClientHandshake, AbortsOnHostileServerHellos) {
    // In the alert texts the first number is the level, 2 for fatal, and the second the
    // description from the TLS standard: 10 unexpected_message, 40 handshake_failure, 47
    // illegal_parameter. A client that stops with another alert fails the row.
    struct Case {
        const char* mode;
        const char* alert;  // what the client answered
    } cases[] = {
        {"downgrade", "client-alert 2 47"},         {"unoffered_suite", "client-alert 2 47"},
        {"compression", "client-alert 2 47"},       {"bad_renegotiation", "client-alert 2 40"},
        {"plaintext_appdata", "client-alert 2 10"}, {"x25519_zero", "client-alert 2 47"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        TempDir dir;
        const std::string portFile = dir.file("port");
        const std::string out = dir.file("out");
        Peer server("/usr/bin/python3 " + std::string(LV_TEST_DATA_DIR) + "/tls/hostile_server.py " + portFile + " " +
                        c.mode + " > " + out,
                    false);
        int port = 0;
        // The script writes its port to portFile. port stays 0 while the file is missing or empty,
        // so this polls every 50 ms for about 5 seconds at most.
        for (int i = 0; i < 100 && !port; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            std::ifstream f(portFile);
            f >> port;
        }
        ASSERT_NE(port, 0);
        TlsSettings settings;
        lvtest::RecordingLog log;
        unsigned reason = 0;
        EXPECT_EQ(fetch(port, settings, reason, log), "");
        EXPECT_NE(reason, 0u);
        // The script's output reaches the file through a redirect, so the file is sure to be
        // complete only once the process has ended.
        server.wait();
        EXPECT_EQ(dir.read("out"), std::string(c.alert) + "\n") << log.all();
    }
}

TEST_F(ClientHandshake, BuildsTheChainFromAShuffledCertificateList) {
    // The server sends its leaf, then the root, then the intermediate that
    // signed the leaf; without the intermediate no chain can be built.
    const Pki& p = Pki::get();
    struct Case {
        const char* chainArgs;
        bool verified;
    } cases[] = {
        {"-cert_chain SHUFFLED", true},
        {"", false},
    };
    const std::string shuffled = p.file("shuffled-chain.pem");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.chainArgs);
        std::string args = c.chainArgs;
        if (!args.empty()) args.replace(args.find("SHUFFLED"), 8, shuffled);
        Peer server(sServer("viainter", "-tls1_2 " + args));
        TlsSettings settings;
        lvtest::RecordingLog log;
        // Connects through Socket2 itself, because the certificates are read from the connection
        // after the handshake.
        Socket2Ref s(Socket2Ref::createWithRef());
        SocketParams sp(nullptr);
        const bool ok = s->socket2Connect(sb("127.0.0.1"), server.port(), true, settings, 5000, sp, log);
        EXPECT_EQ(ok, c.verified) << log.all();
        if (!ok) continue;
        std::vector<DataBuffer> sent;
        ASSERT_TRUE(s->getRemoteServerCerts(sent));
        // The list is what the server sent, in its order: leaf, root, intermediate. Building the
        // chain must not sort or trim it.
        ASSERT_EQ(sent.size(), 3u);
        EXPECT_TRUE(sent[0].equals(p.bytes("viainter.der")));
        EXPECT_TRUE(sent[1].equals(p.bytes("ca.der")));
        EXPECT_TRUE(sent[2].equals(p.bytes("inter.der")));
        s->sockClose(true, true, 300, log, nullptr, false);
    }
}

TEST_F(ClientHandshake, RefusesACertificateChangeInARenegotiation) {
    // A TLS 1.2 server of this library that, once the request has come,
    // renegotiates presenting the chain of the case: the same certificate
    // is accepted, another (valid for the same name) is refused.
    const Pki& p = Pki::get();
    for (const char* second : {"srv", "ec"}) {
        SCOPED_TRACE(second);
        const bool same = std::string(second) == "srv";
        int port = 0;
        const int listener = listenLoopback(1, port);

        bool renegotiated = false;
        lvtest::RecordingLog serverLog;
        std::thread server([&] {
            const int fd = accept(listener, nullptr, nullptr);
            LumvekSocket accepted(fd, AF_INET);
            accepted.setNonBlocking();
            LogNull quiet;
            TlsServerConfig first, then;
            // The configurations hold pointers to these keys, so the keys must live until the last
            // handshake is over.
            _lvPublicKey firstKey, thenKey;
            first.m_chain.push_back(p.bytes("srv.der"));
            firstKey.loadAnyDer(p.bytes("srv.key.der"), quiet);
            first.m_key = &firstKey;
            then.m_chain.push_back(p.bytes(std::string(second) + ".der"));
            thenKey.loadAnyDer(p.bytes(std::string(second) + ".key.der"), quiet);
            then.m_key = &thenKey;
            TlsSettings settings;
            XString code;
            // TLS 1.3 has no renegotiation, so the server is held to TLS 1.2; the client, left at
            // its default range, follows.
            code.appendUtf8("TLS 1.2");
            settings.put_SslProtocol(code);
            SChannelLumvek channel;
            SocketParams sp(nullptr);
            if (!channel.acceptTls(accepted, first, settings, settings, 5000, sp, serverLog)) return;
            DataBuffer request;
            // Waits for the request, which shows that the client is through the first handshake
            // and goes on to read. It answers the renegotiation inside its receiveBytes loop.
            if (!channel.receiveBytes(request, 5000, sp, serverLog)) return;
            TlsEndpointCall transport(channel.endpoint(), sp);
            // Runs on the engine of the open channel and, through transport, on its endpoint, so
            // the handshake renegotiates this connection instead of opening a new one. run must
            // return false when the client refuses the certificate in then.
            TlsServerHandshake hs(channel.engine(), then, true);
            renegotiated = hs.run(transport, 5000, serverLog);
            unsigned sent = 0;
            // Sent after the second handshake, so its arrival shows that both sides still
            // understand each other under the new keys.
            if (renegotiated) channel.sendBytes((const unsigned char*)"after", 5, 5000, sent, serverLog, sp);
            channel.closeChannel(true, false, 300, serverLog);
        });

        LumvekSocket socket;
        SChannelLumvek client;
        TlsSettings settings;
        SocketParams sp(nullptr);
        lvtest::RecordingLog log;
        unsigned sent = 0;
        const bool talked = connectImplicit(client, socket, sb("127.0.0.1"), port, settings, 5000, sp, log) &&
                            client.sendBytes((const unsigned char*)"GET / HTTP/1.0\r\n\r\n", 18, 5000, sent, log, sp);
        // EXPECT and not ASSERT: leaving the test here would destroy a std::thread that has not
        // been joined, which ends the process.
        EXPECT_TRUE(talked) << log.all();
        DataBuffer got;
        // The second handshake happens in here. When the client refuses the new certificate,
        // receiveBytes fails and the loop ends with got empty.
        while (talked && client.receiveBytes(got, 5000, sp, log)) {}
        // The client still holds the certificate it verified.
        std::vector<DataBuffer> peer;
        client.peerCertificates(peer);
        EXPECT_TRUE(!peer.empty() && peer[0].equals(p.bytes("srv.der"))) << log.all();
        client.closeChannel(true, false, 300, log);
        // Wakes the server thread if it still waits in accept because the client never connected;
        // without this the join could block for good. close comes after the join, so the thread
        // does not use a closed descriptor.
        shutdown(listener, SHUT_RDWR);
        server.join();
        close(listener);
        EXPECT_EQ(renegotiated, same) << serverLog.all();
        EXPECT_EQ(std::string((const char*)got.getData2(), got.getSize()), same ? "after" : "");
        // Ties the refusal to its cause: the message must appear in the round with the other
        // certificate and be absent in the round with the same one.
        EXPECT_EQ(log.hasError("The server's certificate changed in the renegotiation."), !same) << log.all();
    }
}
