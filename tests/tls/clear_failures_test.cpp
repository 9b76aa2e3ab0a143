// What a caller reads after a refused TLS connection: the log lines and
// ConnectFailReason, against openssl s_server with certificates made for
// each case (a 1024-bit key, SHA-1 signatures, dates in the past and the
// future), and openssl s_client against our server.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "../support/SharedFixture.h"
#include "../support/Utf16Text.h"
#include "TlsPeers.h"
#include "lumvek/C_LvCertU.h"
#include "lumvek/C_LvSocketU.h"
#include "lumvek/C_LvString.h"
#include "tls/SChannelLumvek.h"

using namespace tlstest;
using lvtest::U16;
using lvtest::utf8;

namespace {

// Owns the handle and disposes of it at the end of the scope. Copying is deleted because two
// owners would dispose of one handle twice.
struct Sock {
    explicit Sock(LvSocketU* handle = LvSocketU_CreateW()) : h(handle) {}
    ~Sock() { LvSocketU_DisposeW(h); }
    Sock(const Sock&) = delete;
    Sock& operator=(const Sock&) = delete;
    std::string log() const { return utf8(LvSocketU_lastErrorTextW(h)); }
    LvSocketU* h;
};

// Server certificates under the test CA, each with one flaw.
class FlawedCerts {
public:
    static const FlawedCerts& get() {
        static FlawedCerts certs;
        return certs;
    }
    std::string file(const std::string& name) const { return m_dir.file(name); }
    bool ok() const { return m_ok; }
    std::string log() const { return m_log; }

private:
    // Made once for every test process, signed by the shared test CA.
    FlawedCerts() : m_dir("tls-flawed", script(Pki::get())) {
        // The script signs with files of the shared CA, so a usable fixture needs both.
        m_ok = Pki::get().ok() && m_dir.ok();
        m_log = m_dir.log();
    }
    // Returns the shell script that fills the directory. The small-key and SHA-1 certificates are
    // signed by openssl x509 and run 30 days; the two with odd dates go through openssl ca, which
    // takes explicit start and end dates. All four carry the same names and the serverAuth usage,
    // so neither gives the client a second ground for refusal.
    static std::string script(const Pki& p) {
        // ca.srl is a relative path, so the serial file lies with the script's output and not
        // beside the shared CA.
        const std::string ca = " -CA " + p.file("ca.pem") + " -CAkey " + p.file("ca.key") +
                               " -CAserial ca.srl -CAcreateserial -extfile ext -days 30";
        const std::string dated = "openssl ca -batch -notext -config ca.cnf -cert " + p.file("ca.pem") + " -keyfile " +
                                  p.file("ca.key") + " -extfile ext";
        // openssl ca needs index.txt and serial to exist before it runs, and unique_subject=no
        // because the two dated certificates share the subject CN=localhost. The req function
        // takes a file stem and a key type and writes the key and the request.
        return "printf 'subjectAltName=DNS:localhost,IP:127.0.0.1\\nextendedKeyUsage=serverAuth\\n' > ext\n"
               "printf '[ca]\\ndefault_ca=d\\n[d]\\ndatabase=index.txt\\nnew_certs_dir=.\\nserial=serial\\n"
               "default_md=sha256\\npolicy=p\\nunique_subject=no\\n[p]\\ncommonName=supplied\\n' > ca.cnf\n"
               ": > index.txt; echo 1000 > serial\n"
               "req() { openssl req -newkey $2 -nodes -keyout $1.key -out $1.csr -subj /CN=localhost 2>/dev/null; }\n"
               "req small rsa:1024; openssl x509 -req -in small.csr -out small.pem" +
               ca +
               " 2>/dev/null\n"
               "req sha1 rsa:2048; openssl x509 -req -sha1 -in sha1.csr -out sha1.pem" +
               ca +
               " 2>/dev/null\n"
               "req old rsa:2048; " +
               dated +
               " -in old.csr -out old.pem -startdate 20200101000000Z -enddate 20200201000000Z 2>/dev/null\n"
               "req early rsa:2048; " +
               dated +
               " -in early.csr -out early.pem -startdate 20990101000000Z -enddate 20991231000000Z 2>/dev/null\n";
    }
    lvtest::SharedFixture m_dir;
    bool m_ok = false;
    std::string m_log;
};

// s_server with one of the flawed certificates, at any security level.
std::string flawedServer(const std::string& stem, const std::string& args) {
    const FlawedCerts& c = FlawedCerts::get();
    // At a higher security level openssl itself may refuse to serve a 1024-bit or SHA-1 signed
    // certificate; level 0 leaves the refusal to our client.
    return "openssl s_server -accept 127.0.0.1:PORT -www -cert " + c.file(stem + ".pem") + " -key " +
           c.file(stem + ".key") + " -cipher DEFAULT@SECLEVEL=0 " + args + " </dev/null";
}

struct Outcome {
    std::string log;
    int reason = -1;
};

// Our client connects to the peer (and, once connected, asks for a page).
Outcome connectTo(const std::string& serverCommand, const char* protocol) {
    // Declared before the socket and so destroyed after it: the peer object is there until the
    // socket is gone.
    Peer server(serverCommand);
    Sock s;
    if (*protocol) LvSocketU_putSslProtocolW(s.h, U16(protocol));
    Outcome o;
    if (LvSocketU_ConnectW(s.h, U16("localhost"), server.port(), 1, 5000)) {
        LvSocketU_SendStringW(s.h, U16("GET / HTTP/1.0\r\n\r\n"));
        // In TLS 1.3 the client finishes its side before the server has judged the client
        // certificate, so the connect can succeed and the alert arrives in these reads. Without
        // them the log would lack it.
        while (LvSocketU_receiveStringW(s.h)) {}
    }
    o.log = s.log();
    o.reason = LvSocketU_getConnectFailReasonW(s.h);
    return o;
}

// openssl s_client with args against our server; the accept's log and
// AcceptFailReason, with what the client printed appended to the log.
Outcome serveTo(const std::string& clientArgs) {
    const Pki& p = Pki::get();
    Sock listener;
    LvCertU* cert = LvCertU_CreateW();
    LvCertU_LoadPfxFileW(cert, U16(p.file("srv-leaf.pfx")), U16("pw"));
    LvSocketU_InitSslServerW(listener.h, cert);
    LvCertU_DisposeW(cert);
    Outcome o;
    if (!LvSocketU_BindAndListenW(listener.h, 0, 4)) {
        // reason is still -1 here, so a case that expects a reason fails and shows the listener's
        // log.
        o.log = listener.log();
        return o;
    }
    ToolResult client;
    // The client needs a thread of its own because the accept below blocks this one. timeout 10
    // bounds the client's run, so the join returns even when the handshake hangs.
    std::thread peer([&] {
        client = runTool("timeout 10 openssl s_client -connect 127.0.0.1:" +
                         std::to_string(LvSocketU_getListenPortW(listener.h)) + " " + clientArgs + " </dev/null 2>&1");
    });
    Sock conn(LvSocketU_AcceptNextConnectionW(listener.h, 8000));
    // client is written by the thread, so it may be read only after the join.
    peer.join();
    o.log = listener.log() + "\n--- client ---\n" + client.out;
    o.reason = conn.h ? 0 : LvSocketU_getAcceptFailReasonW(listener.h);
    return o;
}

class ClearFailures : public ::testing::Test {
protected:
    static void SetUpTestSuite() { SChannelLumvek::registerFactory(); }
    void SetUp() override {
        ASSERT_TRUE(Pki::get().ok()) << Pki::get().log();
        ASSERT_TRUE(FlawedCerts::get().ok()) << FlawedCerts::get().log();
        Pki::get().trustCa();
    }
};

}  // namespace

TEST_F(ClearFailures, SayWhatWentWrong) {
    const Pki& p = Pki::get();
    const struct Case {
        const char* name;
        // A function, so the peer of a row starts when its turn comes and not while the table is
        // built.
        std::function<Outcome()> run;
        int reason;  // -1: not checked
        std::vector<const char*> logged;
        // Must not appear after the first logged line.
        std::vector<const char*> notAfter;
    } cases[] = {
        {"alert 116 by name and number",
         [&] {
             // The server demands a client certificate and ours has none to send, which TLS 1.3
             // answers with alert 116, certificate_required.
             return connectTo("openssl s_server -accept 127.0.0.1:PORT -www -cert " + p.file("srv.pem") + " -key " +
                                  p.file("srv.key") + " -CAfile " + p.file("ca.pem") +
                                  " -Verify 1 -verify_return_error </dev/null",
                              "TLS 1.3");
         },
         -1,
         {"certificate required", "116"},
         {}},
        {"alert 70 by name and number",
         [&] {
             // The two sides share no version: the server speaks TLS 1.2 alone and the client asks
             // for 1.3 alone.
             return connectTo("openssl s_server -accept 127.0.0.1:PORT -www -tls1_2 -cert " + p.file("srv.pem") +
                                  " -key " + p.file("srv.key") + " </dev/null",
                              "TLS 1.3");
         },
         -1,
         {"protocol version", "70"},
         {}},
        {"only versions the server refuses",
         [] { return serveTo("-tls1_3"); },
         117,
         {"The client offers only protocol versions that this server does not allow.", "alert protocol version"},
         {"Unable to select suitable cipher suite."}},
        {"1024-bit RSA leaf, TLS 1.2",
         [] { return connectTo(flawedServer("small", "-tls1_2"), ""); },
         -1,
         {"RSA key size is too small.", "tooSmallKeySize"},
         {"ignature"}},
        {"1024-bit RSA leaf, TLS 1.3",
         [] { return connectTo(flawedServer("small", "-tls1_3"), ""); },
         -1,
         {"RSA key size is too small.", "tooSmallKeySize"},
         {"ignature"}},
        {"SHA-1 signed leaf, TLS 1.2",
         [] { return connectTo(flawedServer("sha1", "-tls1_2"), ""); },
         106,
         {"signed with MD5 or SHA-1", "1.2.840.113549.1.1.5"},
         {}},
        {"SHA-1 signed leaf, TLS 1.3",
         [] { return connectTo(flawedServer("sha1", "-tls1_3"), ""); },
         106,
         {"signed with MD5 or SHA-1", "1.2.840.113549.1.1.5"},
         {}},
        {"expired",
         [] { return connectTo(flawedServer("old", ""), ""); },
         106,
         {"The certificate has expired.", "notBefore", "notAfter", "2020", "timeUsed"},
         {}},
        {"not yet valid",
         [] { return connectTo(flawedServer("early", ""), ""); },
         106,
         {"The certificate is not yet valid.", "notBefore", "2099", "timeUsed"},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome o = c.run();
        if (c.reason >= 0) {
            EXPECT_EQ(o.reason, c.reason) << o.log;
        }
        // Position of the first text of logged that was found, in table order; the search for
        // notAfter starts there.
        size_t first = std::string::npos;
        for (const char* text : c.logged) {
            const size_t at = o.log.find(text);
            EXPECT_NE(at, std::string::npos) << text << "\n" << o.log;
            if (first == std::string::npos) first = at;
        }
        // Nothing was found, which has been reported above. A search from npos finds nothing and
        // would let the checks below pass for no reason.
        if (first == std::string::npos) continue;
        // A text logged before that position is allowed. In the 1024-bit rows, "ignature" matches
        // with a capital or a small S: no mention of a signature may follow the complaint about
        // the key size.
        for (const char* text : c.notAfter)
            EXPECT_EQ(o.log.find(text, first), std::string::npos) << text << "\n" << o.log;
    }
}
