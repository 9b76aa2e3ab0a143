// The client against nginx on loopback: a single foreground process with its
// config, logs and pid in a temp dir, answering with what it negotiated and
// serving a file larger than many records.
#include <gtest/gtest.h>

#include "TlsPeers.h"
#include "tls/SChannelLumvek.h"

using namespace tlstest;

namespace {

// Fetches pages over TLS from a real nginx and compares what the client recorded with what the
// server says it chose. For each case nginx() writes a config into a fresh temp dir and returns a
// shell command; Peer runs it and supplies the port, and fetch connects there and returns the raw
// HTTP reply. The fixture skips when nginx is missing and has the test CA trusted before each
// test, which the handshakes depend on.
class NginxClient : public ::testing::Test {
protected:
    static void SetUpTestSuite() { SChannelLumvek::registerFactory(); }
    void SetUp() override {
        if (runTool("command -v nginx").status != 0) GTEST_SKIP() << "nginx is not installed";
        // A failed ASSERT or a skip in SetUp keeps the test body from running, so the tests may
        // take the certificates and the trusted CA for granted.
        ASSERT_TRUE(Pki::get().ok()) << Pki::get().log();
        Pki::get().trustCa();
    }

    // An nginx serving `dir` over TLS with the given server-block lines; "/"
    // answers "<protocol> <cipher> <curve>".
    static std::string nginx(const TempDir& dir, const std::string& cert, const std::string& tlsLines) {
        const Pki& p = Pki::get();
        const std::string d = dir.path();
        const std::string tmp = d + "/tmp";
        // LISTEN_AT is a marker that the start command replaces with the port. The temp paths are
        // moved into the test's dir because nginx's built-in ones may not be writable. tlsLines is
        // spliced in as it stands, so it needs its own semicolons and newline. The location
        // matches "/" exactly; other paths are served as files from the dir.
        dir.write("n.conf", "error_log " + d +
                                "/error.log;\n"
                                "pid " +
                                d +
                                "/nginx.pid;\n"
                                "events { worker_connections 64; }\n"
                                "http {\n"
                                "  access_log off;\n"
                                "  client_body_temp_path " +
                                tmp + "; proxy_temp_path " + tmp + "; fastcgi_temp_path " + tmp + "; uwsgi_temp_path " +
                                tmp + "; scgi_temp_path " + tmp +
                                ";\n"
                                "  server {\n"
                                "    listen 127.0.0.1:LISTEN_AT ssl;\n"
                                "    ssl_certificate " +
                                p.file(cert + ".pem") +
                                ";\n"
                                "    ssl_certificate_key " +
                                p.file(cert + ".key") + ";\n" + tlsLines + "    root " + d +
                                ";\n"
                                "    location = / { return 200 \"$ssl_protocol $ssl_cipher $ssl_curve\\n\"; }\n"
                                "  }\n"
                                "}\n");
        // The Peer fills in PORT in the command; the shell puts it in the
        // config and becomes nginx, so the Peer's pid is the server's.
        return "sh -c 'sed -i s/LISTEN_AT/PORT/ " + d + "/n.conf && exec nginx -p " + d + " -c " + d +
               "/n.conf -e stderr -g \"daemon off; master_process off;\" 2>" + d + "/stderr'";
    }
};

}  // namespace

TEST_F(NginxClient, NegotiatesVersionsAndSuites) {
    // answer is searched for as a substring, so a row may leave out the curve, as the
    // TLS_AES_256_GCM_SHA384 row does. Under TLS 1.2 nginx reports openssl's suite names, so suite
    // is given apart: ECDHE-RSA-AES256-SHA384 against TLS_ECDHE_RSA_WITH_AES_256_CBC_SHA384.
    struct Case {
        const char* cert;
        const char* lines;   // TLS settings of the server block
        const char* answer;  // what nginx says it negotiated
        const char* suite;   // our name for it
    } cases[] = {
        {"srv", "ssl_protocols TLSv1.3;\n", "TLSv1.3 TLS_AES_128_GCM_SHA256 X25519", "TLS_AES_128_GCM_SHA256"},
        {"srv", "ssl_protocols TLSv1.3; ssl_conf_command Ciphersuites TLS_AES_256_GCM_SHA384;\n",
         "TLSv1.3 TLS_AES_256_GCM_SHA384", "TLS_AES_256_GCM_SHA384"},
        {"srv", "ssl_protocols TLSv1.3; ssl_conf_command Ciphersuites TLS_CHACHA20_POLY1305_SHA256;\n",
         "TLSv1.3 TLS_CHACHA20_POLY1305_SHA256", "TLS_CHACHA20_POLY1305_SHA256"},
        // Only P-384: the server asks again for a share on that group.
        {"srv", "ssl_protocols TLSv1.3; ssl_ecdh_curve secp384r1;\n", "TLSv1.3 TLS_AES_128_GCM_SHA256 secp384r1",
         "TLS_AES_128_GCM_SHA256"},
        {"ec", "ssl_protocols TLSv1.3;\n", "TLSv1.3 TLS_AES_128_GCM_SHA256", "TLS_AES_128_GCM_SHA256"},
        {"srv", "ssl_protocols TLSv1.2; ssl_ciphers ECDHE-RSA-AES128-GCM-SHA256;\n",
         "TLSv1.2 ECDHE-RSA-AES128-GCM-SHA256 X25519", "TLS_ECDHE_RSA_WITH_AES_128_GCM_SHA256"},
        {"srv", "ssl_protocols TLSv1.2; ssl_ciphers ECDHE-RSA-AES256-SHA384; ssl_ecdh_curve prime256v1;\n",
         "TLSv1.2 ECDHE-RSA-AES256-SHA384 prime256v1", "TLS_ECDHE_RSA_WITH_AES_256_CBC_SHA384"},
        {"srv", "ssl_protocols TLSv1.2; ssl_ciphers ECDHE-RSA-CHACHA20-POLY1305;\n",
         "TLSv1.2 ECDHE-RSA-CHACHA20-POLY1305", "TLS_ECDHE_RSA_WITH_CHACHA20_POLY1305_SHA256"},
        {"ec", "ssl_protocols TLSv1.2; ssl_ciphers ECDHE-ECDSA-AES256-GCM-SHA384;\n",
         "TLSv1.2 ECDHE-ECDSA-AES256-GCM-SHA384", "TLS_ECDHE_ECDSA_WITH_AES_256_GCM_SHA384"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.cert) + " " + c.lines);
        TempDir dir;
        // Declared after dir, so it is destroyed first, while the config and logs still exist.
        Peer server(nginx(dir, c.cert, c.lines));
        TlsSettings settings;
        lvtest::RecordingLog log;
        unsigned reason = 0;
        const std::string page = fetch(server.port(), settings, reason, log, "localhost");
        EXPECT_NE(page.find("HTTP/1.1 200"), std::string::npos)
            << "reason " << reason << "\n"
            << page << dir.read("error.log") << dir.read("stderr") << log.all();
        EXPECT_NE(page.find(c.answer), std::string::npos) << page;
        EXPECT_STREQ(settings.m_negotiatedSuite.getString(), c.suite);
    }
}

TEST_F(NginxClient, DownloadsAFileOfManyRecords) {
    // Random bytes, not a multiple of the record size.
    const std::string body = runPython("import os,sys; sys.stdout.buffer.write(os.urandom(300001))");
    // A TLS record carries at most 16384 bytes, so this body needs at least 19 records: 18 full
    // ones hold 294912 bytes and 5089 are left.
    ASSERT_EQ(body.size(), 300001u);
    for (const char* version : {"TLSv1.2", "TLSv1.3"}) {
        SCOPED_TRACE(version);
        TempDir dir;
        dir.write("big.bin", body);
        Peer server(nginx(dir, "srv", std::string("ssl_protocols ") + version + ";\n"));
        TlsSettings settings;
        lvtest::RecordingLog log;
        unsigned reason = 0;
        // With HTTP/1.0 nginx closes the connection after the reply, so the end of the data marks
        // the end of the file.
        const std::string reply = fetch(server.port(), settings, reason, log, "localhost",
                                        "GET /big.bin HTTP/1.0\r\nHost: localhost\r\n\r\n");
        // The first blank line ends the headers; the random body may contain the same four bytes,
        // but only later.
        const size_t head = reply.find("\r\n\r\n");
        ASSERT_NE(head, std::string::npos) << "reason " << reason << log.all();
        EXPECT_EQ(reply.compare(0, 15, "HTTP/1.1 200 OK"), 0);
        // Compared as a bool, so a mismatch prints the byte count and not 300001 raw bytes.
        EXPECT_TRUE(reply.substr(head + 4) == body) << "got " << reply.size() - head - 4 << " body bytes";
    }
}
