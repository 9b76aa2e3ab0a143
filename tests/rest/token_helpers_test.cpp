// The directory and service-account token helpers against a python3 token
// endpoint over TLS that checks each request (the form; the assertion's
// RS256 signature and claims with python3-jwt), and the Bearer field a REST
// component sends from them.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <thread>

#include "../net/NetPeer.h"
#include "../tls/TlsPeers.h"
#include "RestBodyPeer.h"
#include "../support/RecordingLog.h"
#include "../support/Utf16Text.h"
#include "core/StringBuffer.h"
#include "keys/ClsSecureString.h"
#include "lumvek/LvAuthAzureADU.h"
#include "lumvek/LvAuthGoogleU.h"
#include "lumvek/LvSocketU.h"
#include "lumvek/LvTaskU.h"
#include "net/ClsSocket.h"
#include "pkcs/ClsPfx.h"
#include "rest/ClsAuthAzureAD.h"
#include "rest/ClsAuthGoogle.h"
#include "tls/SChannelLumvek.h"

using restbody::Rest;
using restbody::X;

namespace {

// argv: port file, cert, key, expectations (JSON), public key. Each POST is
// checked and a line "ok" or what was wrong appended to the file "report";
// the answer is the status and body of the file "answer" ("200 {...}").
const char* kTokenServer = R"PY(
import http.server, json, os, ssl, sys, time, urllib.parse
import jwt
portfile, cert, key, expect, pub = sys.argv[1:6]
here = os.path.dirname(portfile)
class H(http.server.BaseHTTPRequestHandler):
    def log_message(self, *a): pass
    def do_POST(self):
        n = int(self.headers.get('Content-Length', '0'))
        raw = self.rfile.read(n).decode()
        form = urllib.parse.parse_qs(raw, keep_blank_values=True)
        e = json.load(open(expect))
        bad = []
        if self.headers.get('Content-Type') != 'application/x-www-form-urlencoded':
            bad.append('content type %r' % self.headers.get('Content-Type'))
        if self.path != e['path']: bad.append('path %r' % self.path)
        if self.headers.get('Host') != e['host']: bad.append('host %r' % self.headers.get('Host'))
        if any(len(v) != 1 for v in form.values()): bad.append('repeated %r' % raw)
        got = {k: v[0] for k, v in form.items()}
        if 'assertion' in got:
            try:
                c = jwt.decode(got.pop('assertion'), open(pub).read(), algorithms=['RS256'],
                               audience='https://www.googleapis.com/oauth2/v4/token',
                               options={'verify_exp': False, 'verify_iat': False})
                for k in ('iss', 'scope', 'sub'):
                    if c.get(k) != e['claims'].get(k): bad.append('%s %r' % (k, c.get(k)))
                if c['exp'] - c['iat'] != e['lifetime']: bad.append('lifetime %r' % (c['exp'] - c['iat']))
                want_iat = e['claims'].get('iat') or time.time()
                if abs(c['iat'] - want_iat) > 300: bad.append('iat %r' % c['iat'])
                order = [k for k in c]
                if order != [k for k in ('iss', 'scope', 'aud', 'sub', 'exp', 'iat') if k in c]:
                    bad.append('order %r' % order)
            except Exception as x:
                bad.append('jwt %r' % x)
        if got != e['form']: bad.append('form %r' % got)
        with open(os.path.join(here, 'report'), 'a') as f:
            f.write(('ok' if not bad else '; '.join(bad)) + '\n')
        status, body = open(os.path.join(here, 'answer')).read().split(' ', 1)
        self.send_response(int(status))
        self.send_header('Content-Type', 'application/json')
        self.send_header('Content-Length', str(len(body)))
        self.end_headers()
        self.wfile.write(body.encode())
ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
ctx.load_cert_chain(cert, key)
srv = http.server.ThreadingHTTPServer(('127.0.0.1', 0), H)
srv.socket = ctx.wrap_socket(srv.socket, server_side=True)
open(portfile + '.tmp', 'w').write(str(srv.server_address[1]))
os.rename(portfile + '.tmp', portfile)
srv.serve_forever()
)PY";

// A service account's key: PEM, its public half, a PKCS #12 file with it,
// and the JSON key text naming the account.
const char* kMakeKeys =
    "set -e; cd \"$1\"\n"
    "openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out sa.pem 2>/dev/null\n"
    "openssl pkey -in sa.pem -pubout -out pub.pem\n"
    "openssl req -x509 -new -key sa.pem -subj /CN=sa -days 2 -out sa.crt 2>/dev/null\n"
    "openssl pkcs12 -export -inkey sa.pem -in sa.crt -passout pass:p12pw -out sa.p12\n"
    "/usr/bin/python3 -c 'import json; print(json.dumps({\"type\": \"service_account\", "
    "\"private_key\": open(\"sa.pem\").read(), \"client_email\": \"sa@proj.example\"}))' > key.json\n";

class TokenEndpoint {
public:
    TokenEndpoint() {
        const tlstest::Pki& p = tlstest::Pki::get();
        m_dir.write("server.py", kTokenServer);
        m_dir.write("keys.sh", kMakeKeys);
        keysMade = runTool("sh " + m_dir.file("keys.sh") + " " + m_dir.path()).status == 0;
        m_process.reset(new BackgroundProcess("exec /usr/bin/python3 " + m_dir.file("server.py") + " " +
                                              m_dir.file("port") + " " + p.file("srv.pem") + " " + p.file("srv.key") +
                                              " " + m_dir.file("expect") + " " + m_dir.file("pub.pem")));
        const std::string port = waitForFile(m_dir, "port", 20000);
        m_port = port.empty() ? 0 : std::stoi(port);
    }
    int port() const { return m_port; }
    void expect(const std::string& json) const { m_dir.write("expect", json); }
    void answer(const std::string& statusAndBody) const { m_dir.write("answer", statusAndBody); }
    // The checks of the requests so far, one line each.
    std::string report() const { return m_dir.read("report"); }
    std::string file(const std::string& name) const { return m_dir.file(name); }
    std::string read(const std::string& name) const { return m_dir.read(name); }
    bool keysMade = false;

private:
    TempDir m_dir;
    std::unique_ptr<BackgroundProcess> m_process;
    int m_port = 0;
};

struct Socket {
    ClsSocket* s = ClsSocket::createNewCls();
    ~Socket() { s->decRefCount(); }
    bool connect(const char* host, int port, bool tls) {
        X h(host);
        return s->Connect(h, port, tls, 20000, nullptr);
    }
};

template <class T>
std::string lastErrors(T& obj) {
    XString t;
    obj.get_LastErrorText(t);
    return t.getUtf8();
}

template <class T>
std::string token(T& obj) {
    XString t;
    obj.get_AccessToken(t);
    return t.getUtf8();
}

class TokenHelpers : public ::testing::Test {
protected:
    static void SetUpTestSuite() { SChannelLumvek::registerFactory(); }
    void SetUp() override {
        ASSERT_TRUE(tlstest::Pki::get().ok()) << tlstest::Pki::get().log();
        tlstest::Pki::get().trustCa();
        ASSERT_NE(server.port(), 0);
        ASSERT_TRUE(server.keysMade);
    }
    TokenEndpoint server;
};

ClsAuthAzureAD* azureAd() {
    ClsAuthAzureAD* ad = ClsAuthAzureAD::createNewCls();
    X tenant("tenant-1"), client("client&1"), secret("s3cr=t+/ \"x\""), resource("https://management.example/");
    ad->put_TenantId(tenant);
    ad->put_ClientId(client);
    ad->put_ClientSecret(secret);
    ad->put_Resource(resource);
    return ad;
}

const char* kAzureExpect =
    R"({"path": "/tenant-1/oauth2/token", "host": "login.microsoftonline.com", "form": {"client_id": "client&1",)"
    R"( "client_secret": "s3cr=t+/ \"x\"", "resource": "https://management.example/",)"
    R"( "grant_type": "client_credentials"}})";

std::string googleExpect(const char* iss, const char* scope, const char* sub, int lifetime, long long iat) {
    std::string e = R"({"path": "/oauth2/v4/token", "host": "www.googleapis.com", "lifetime": )" +
                    std::to_string(lifetime) +
                    R"(, "form": {"grant_type": "urn:ietf:params:oauth:grant-type:jwt-bearer"},)";
    e += std::string(R"( "claims": {"iss": )") + iss + R"(, "scope": )" + scope + R"(, "sub": )" + sub +
         R"(, "iat": )" + std::to_string(iat) + "}}";
    return e;
}

TEST_F(TokenHelpers, AzureAdClientCredentials) {
    server.expect(kAzureExpect);
    ClsAuthAzureAD* ad = azureAd();
    // remaining: the least NumSecondsRemaining may read (from "expires_in").
    struct Case {
        const char* answer;
        bool ok;
        const char* token;
        int remaining;
        const char* error;
    } cases[] = {
        {R"(200 {"token_type":"Bearer","expires_in":"3599","access_token":"ab\/c.d.."})", true, "ab/c.d..", 3590, ""},
        {R"(200 {"access_token":"t2","expires_in":-5})", true, "t2", 0, ""},
        {R"(400 {"error":"invalid_client","access_token":"x"})", false, "", 0, "non-success response status code."},
        {R"(200 {"token_type":"Bearer","access token":"x"})", false, "", 0, "access_token not found."},
        {R"(200 {"access_token":7})", false, "", 0, "access_token not found.."},
        {R"(200 not json "access_token":"x")", false, "", 0, "access_token not found."},
    };
    for (const Case& c : cases) {
        server.answer(c.answer);
        Socket sock;
        ASSERT_TRUE(sock.connect("localhost", server.port(), true)) << lastErrors(*sock.s);
        EXPECT_EQ(ad->ObtainAccessToken(*sock.s, nullptr), c.ok) << c.answer << lastErrors(*ad);
        EXPECT_EQ(token(*ad), c.token) << c.answer;
        EXPECT_EQ(ad->get_Valid(), c.ok);
        EXPECT_GE(ad->get_NumSecondsRemaining(), c.remaining) << c.answer;
        EXPECT_LE(ad->get_NumSecondsRemaining(), c.remaining == 0 ? 0 : 3599) << c.answer;
        if (!c.ok) {
            EXPECT_NE(lastErrors(*ad).find(c.error), std::string::npos) << c.answer << lastErrors(*ad);
        }
        EXPECT_EQ(lastErrors(*ad).find("s3cr=t"), std::string::npos);
    }
    EXPECT_EQ(server.report(), "ok\nok\nok\nok\nok\nok\n");

    // The settings are checked before anything is sent, in this order.
    ClsAuthAzureAD* empty = ClsAuthAzureAD::createNewCls();
    Socket sock;
    ASSERT_TRUE(sock.connect("localhost", server.port(), true));
    EXPECT_FALSE(empty->ObtainAccessToken(*sock.s, nullptr));
    const std::string log = lastErrors(*empty);
    size_t at = 0;
    for (const char* line : {"Missing client id.", "Missing client secret.", "Resource property is empty.",
                             "Missing tenant ID.", "Missing one or more required property settings."}) {
        at = log.find(line, at);
        EXPECT_NE(at, std::string::npos) << line << log;
    }
    empty->decRefCount();
    ad->decRefCount();
}

// The public layer: each helper's request on a task, its component then
// adopted by another wrapper.
TEST_F(TokenHelpers, AsyncFormsThroughTheWrappers) {
    using lvtest::U16;
    server.answer(R"(200 {"access_token":"async-tok"})");
    std::unique_ptr<LvAuthAzureADU> ad(LvAuthAzureADU::createNew());
    ad->put_TenantId(U16("tenant-1"));
    ad->put_ClientId(U16("client&1"));
    ad->put_ClientSecret(U16("s3cr=t+/ \"x\""));
    ad->put_Resource(U16("https://management.example/"));
    std::unique_ptr<LvAuthGoogleU> g(LvAuthGoogleU::createNew());
    g->put_JsonKey(U16(server.read("key.json")));
    g->put_Scope(U16("s"));
    for (int i = 0; i < 2; ++i) {
        server.expect(i == 0 ? kAzureExpect : googleExpect(R"("sa@proj.example")", R"("s")", "null", 3600, 0));
        std::unique_ptr<LvSocketU> sock(LvSocketU::createNew());
        ASSERT_TRUE(sock->Connect(U16("localhost"), server.port(), true, 20000));
        std::unique_ptr<LvTaskU> task(i == 0 ? ad->ObtainAccessTokenAsync(*sock) : g->ObtainAccessTokenAsync(*sock));
        ASSERT_TRUE(task);
        ASSERT_TRUE(task->RunSynchronously());
        EXPECT_TRUE(task->GetResultBool());
        if (i == 0) {
            std::unique_ptr<LvAuthAzureADU> adopter(LvAuthAzureADU::createNew());
            ASSERT_TRUE(adopter->LoadTaskCaller(*task));
            EXPECT_EQ(lvtest::utf8(adopter->accessToken()), "async-tok");
            EXPECT_FALSE(g->LoadTaskCaller(*task));
        } else {
            std::unique_ptr<LvAuthGoogleU> adopter(LvAuthGoogleU::createNew());
            ASSERT_TRUE(adopter->LoadTaskCaller(*task));
            EXPECT_TRUE(adopter->get_Valid());
            EXPECT_EQ(lvtest::utf8(adopter->accessToken()), "async-tok");
        }
    }
    EXPECT_EQ(server.report(), "ok\nok\n");
}

// Plain TCP to 127.0.0.2 is neither TLS nor a local name: nothing is sent
// until the application allows it.
TEST_F(TokenHelpers, NoSecretOverPlainTcpToAnotherHost) {
    lvtest::startSockets();
    const int listener = static_cast<int>(socket(AF_INET, SOCK_STREAM, 0));
    ASSERT_GE(listener, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = inet_addr("127.0.0.2");
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(listen(listener, 4), 0);
    socklen_t len = sizeof a;
    getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len);

    ClsAuthAzureAD* ad = azureAd();
    ClsAuthGoogle* g = ClsAuthGoogle::createNewCls();
    X key(server.read("key.json")), scope("https://scope.example/a");
    g->put_JsonKey(key);
    g->put_Scope(scope);
    for (int i = 0; i < 2; ++i) {
        Socket sock;
        ASSERT_TRUE(sock.connect("127.0.0.2", ntohs(a.sin_port), false)) << lastErrors(*sock.s);
        const bool ok = i == 0 ? ad->ObtainAccessToken(*sock.s, nullptr) : g->ObtainAccessToken(*sock.s, nullptr);
        EXPECT_FALSE(ok);
        const std::string log = i == 0 ? lastErrors(*ad) : lastErrors(*g);
        EXPECT_NE(log.find("non-secure connection"), std::string::npos) << log;
        const int peer = static_cast<int>(accept(listener, nullptr, nullptr));
        ASSERT_GE(peer, 0);
        char b[16];
#ifdef _WIN32
        u_long noWait = 1;
        ioctlsocket(static_cast<SOCKET>(peer), FIONBIO, &noWait);
        EXPECT_LT(recv(peer, b, sizeof b, 0), 1);
#else
        EXPECT_LT(recv(peer, b, sizeof b, MSG_DONTWAIT), 1);
#endif
        lvtest::closeSocket(peer);
    }

    // The application's keyword lets the form go; the peer then hangs up.
    X allow("AllowInsecureBasicAuth");
    ad->put_UncommonOptions(allow);
    Socket sock;
    ASSERT_TRUE(sock.connect("127.0.0.2", ntohs(a.sin_port), false));
    bool ok = true;
    std::thread call([&] { ok = ad->ObtainAccessToken(*sock.s, nullptr); });
    const int peer = static_cast<int>(accept(listener, nullptr, nullptr));
    std::string got;
    char b[4096];
    for (ssize_t n;
         got.find("grant_type=client_credentials") == std::string::npos && (n = recv(peer, b, sizeof b, 0)) > 0;)
        got.append(b, static_cast<size_t>(n));
    lvtest::closeSocket(peer);
    call.join();
    EXPECT_FALSE(ok);
    EXPECT_NE(got.find("POST /tenant-1/oauth2/token HTTP/1.1\r\n"), std::string::npos) << got;
    EXPECT_NE(got.find("client_secret="), std::string::npos) << got;
    g->decRefCount();
    ad->decRefCount();
    lvtest::closeSocket(listener);
}

TEST_F(TokenHelpers, GoogleAssertionVerifiedByPyjwt) {
    ClsAuthGoogle* g = ClsAuthGoogle::createNewCls();
    X fallback("fallback@proj.example"), scope(" https://scope.example/a \"q\"\\ b\t"), sub("user@x.example");
    g->put_EmailAddress(fallback);
    g->put_Scope(scope);
    server.answer(R"(200 {"access_token":"ya29.t\/k..","token_type":"Bearer"})");

    ClsPfx* pfx = ClsPfx::createNewCls();
    X path(server.file("sa.p12")), pw("p12pw"), none("");
    ASSERT_TRUE(pfx->LoadPfxFile(path, pw)) << lastErrors(*pfx);
    EXPECT_EQ(g->GetP12(), nullptr);
    g->SetP12(*pfx);
    ClsPfx* held = g->GetP12();
    EXPECT_EQ(held, pfx);
    if (held) held->decRefCount();
    // JSON key: it wins over the PFX, its client_email is the issuer; sub
    // between aud and exp.
    X key(server.read("key.json"));
    g->put_JsonKey(key);
    g->put_SubEmailAddress(sub);
    server.expect(
        googleExpect(R"("sa@proj.example")", R"("https://scope.example/a \"q\"\\ b")", R"("user@x.example")", 3600, 0));
    {
        Socket sock;
        ASSERT_TRUE(sock.connect("localhost", server.port(), true));
        EXPECT_TRUE(g->ObtainAccessToken(*sock.s, nullptr)) << lastErrors(*g);
        EXPECT_EQ(token(*g), "ya29.t/k");
        EXPECT_TRUE(g->get_Valid());
        EXPECT_GE(g->get_NumSecondsRemaining(), 3590);
        g->put_ExpireNumSeconds(600);
        EXPECT_LE(g->get_NumSecondsRemaining(), 600);
    }

    // PKCS #12: the issuer is EmailAddress; no sub; a fixed iat and 600 s.
    g->put_JsonKey(none);
    g->put_SubEmailAddress(none);
    g->put_Iat(1700000000);
    server.expect(
        googleExpect(R"("fallback@proj.example")", R"("https://scope.example/a \"q\"\\ b")", "null", 600, 1700000000));
    {
        Socket sock;
        ASSERT_TRUE(sock.connect("localhost", server.port(), true));
        EXPECT_TRUE(g->ObtainAccessToken(*sock.s, nullptr)) << lastErrors(*g);
    }

    // A refusal leaves no token.
    server.answer(R"(401 {"error":"invalid_grant"})");
    {
        Socket sock;
        ASSERT_TRUE(sock.connect("localhost", server.port(), true));
        EXPECT_FALSE(g->ObtainAccessToken(*sock.s, nullptr));
        EXPECT_EQ(token(*g), "");
        EXPECT_FALSE(g->get_Valid());
        EXPECT_EQ(g->get_NumSecondsRemaining(), 0);
        EXPECT_NE(lastErrors(*g).find("non-success response status code."), std::string::npos);
    }
    EXPECT_EQ(server.report(), "ok\nok\nok\n");
    pfx->decRefCount();
    g->decRefCount();
}

TEST(TokenHelperSettings, GoogleLimitsAndKeyErrors) {
    ClsAuthGoogle* g = ClsAuthGoogle::createNewCls();
    for (const auto& c :
         {std::make_pair(7200, 3600), std::make_pair(0, 1), std::make_pair(-10, 1), std::make_pair(600, 600)}) {
        g->put_ExpireNumSeconds(c.first);
        EXPECT_EQ(g->get_ExpireNumSeconds(), c.second);
    }
    lvtest::RecordingLog log;
    StringBuffer jwt;
    EXPECT_FALSE(g->buildAssertion(0, jwt, log));
    EXPECT_NE(log.all().find("Neither the JSON nor P12 key was set."), std::string::npos);
    X noKey(R"({"client_email":"a@b"})");
    g->put_JsonKey(noKey);
    lvtest::RecordingLog log2;
    EXPECT_FALSE(g->buildAssertion(0, jwt, log2));
    EXPECT_NE(log2.all().find("Did not find private_key in JSON key."), std::string::npos);
    g->decRefCount();
}

// The Bearer field follows the attached helpers' tokens at each request;
// an empty token fails the request.
TEST(TokenHelperSettings, BearerFromAttachedHelpers) {
    Rest r;
    r.rest->put_DebugMode(true);
    ClsAuthAzureAD* ad = ClsAuthAzureAD::createNewCls();
    ClsAuthGoogle* g = ClsAuthGoogle::createNewCls();
    auto authorization = [&r]() {
        const std::string cap = r.string("GET", "/x", "").rfind("(failed)", 0) == 0 ? "" : r.debugCapture();
        const size_t at = cap.find("\r\nAuthorization: ");
        return at == std::string::npos ? std::string("(none)")
                                       : cap.substr(at + 17, cap.find("\r\n", at + 2) - at - 17);
    };
    r.rest->SetAuthAzureAD(*ad);
    EXPECT_EQ(authorization(), "(none)");
    EXPECT_NE(r.errors().find("No Azure AD access token."), std::string::npos);
    X t1("tok-1"), t2("tok-2"), none("");
    ad->put_AccessToken(t1);
    EXPECT_FALSE(ad->get_Valid());
    EXPECT_NE(r.string("GET", "/x", "").rfind("(failed)", 0), 0u);
    EXPECT_EQ(authorization(), "Bearer tok-1");
    r.rest->SetAuthGoogle(*g);
    EXPECT_EQ(authorization(), "(none)");
    EXPECT_NE(r.errors().find("No Google API access token."), std::string::npos);
    g->put_AccessToken(t2);
    EXPECT_EQ(authorization(), "Bearer tok-1");  // Azure AD's comes after Google's
    ad->put_AccessToken(t2);
    EXPECT_EQ(authorization(), "Bearer tok-2");
    // Another object of the same kind replaces the first.
    ClsAuthAzureAD* other = ClsAuthAzureAD::createNewCls();
    X t3("tok-3");
    other->put_AccessToken(t3);
    r.rest->SetAuthAzureAD(*other);
    other->decRefCount();
    EXPECT_EQ(authorization(), "Bearer tok-3");
    r.rest->ClearAuth();
    EXPECT_EQ(authorization(), "(none)");
    g->decRefCount();
    ad->decRefCount();
}

TEST(TokenHelperSettings, BasicFromSecureStrings) {
    Rest r;
    r.rest->put_DebugMode(true);
    ClsSecureString* user = ClsSecureString::createNewCls();
    ClsSecureString* pass = ClsSecureString::createNewCls();
    X u("Aladdin"), p("open sesame");
    user->Append(u);
    pass->Append(p);
    EXPECT_TRUE(r.rest->SetAuthBasicSecure(*user, *pass));
    r.string("GET", "/x", "");
    // RFC 7617's example.
    EXPECT_NE(r.debugCapture().find("\r\nAuthorization: Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==\r\n"), std::string::npos);
    pass->decRefCount();
    user->decRefCount();
}

}  // namespace
