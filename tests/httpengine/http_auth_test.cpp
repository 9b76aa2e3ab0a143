// Challenges and the answers to them: the challenge reader over a table of
// fields, Digest answers recomputed by an independent python3 RFC 7616
// calculator and accepted by lighttpd, the NTLM legs decoded and verified
// with python3-ntlm-auth's NTOWFv2, and the declined schemes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../net/NetPeer.h"
#include "../support/RecordingLog.h"
#include "../support/ToolRunner.h"
#include "core/LogBase.h"
#include "frame/LvSettings.h"
#include "httpengine/HttpAuthChallenge.h"
#include "httpengine/HttpConnectionRc.h"
#include "httpengine/HttpControl.h"
#include "httpengine/HttpDigestMd5.h"
#include "httpengine/HttpResult.h"

namespace {

struct ParsedChallenge {
    std::string scheme;
    std::string token68;
    std::vector<std::pair<std::string, std::string>> params;
};

std::vector<ParsedChallenge> parse(const std::string& value, bool& ok) {
    std::vector<HttpAuthChallenge> out;
    unsigned at = 0;
    ok = HttpAuthChallenge::parseField(value.data(), static_cast<unsigned>(value.size()), out, at);
    std::vector<ParsedChallenge> r;
    for (const HttpAuthChallenge& c : out) {
        ParsedChallenge p{c.m_scheme.getString(), c.m_token68.getString(), {}};
        for (const auto& param : c.m_params) p.params.emplace_back(param.name.getString(), param.value.getString());
        r.push_back(p);
    }
    return r;
}

TEST(HttpAuthChallenge, ReadsFieldsAsRfc7235Lists) {
    bool ok = false;
    auto r = parse(R"(Digest realm="a, b", nonce="x\"y", qop="auth,auth-int", algorithm=MD5)", ok);
    ASSERT_TRUE(ok);
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].scheme, "Digest");
    ASSERT_EQ(r[0].params.size(), 4u);
    EXPECT_EQ(r[0].params[0].second, "a, b");  // the comma stays inside the quotes
    EXPECT_EQ(r[0].params[1].second, "x\"y");
    EXPECT_EQ(r[0].params[2].second, "auth,auth-int");
    EXPECT_EQ(r[0].params[3].second, "MD5");

    r = parse(R"(Basic realm="simple", Digest realm="d", nonce=abc, NTLM, Negotiate TlRMTVNTUAACAAAA==)", ok);
    ASSERT_TRUE(ok);
    ASSERT_EQ(r.size(), 4u);
    EXPECT_EQ(r[0].scheme, "Basic");
    EXPECT_EQ(r[1].scheme, "Digest");
    EXPECT_EQ(r[1].params.size(), 2u);
    EXPECT_EQ(r[2].scheme, "NTLM");
    EXPECT_TRUE(r[2].params.empty());
    EXPECT_EQ(r[3].token68, "TlRMTVNTUAACAAAA==");

    // Empty list elements and white space around "=" (BWS).
    r = parse(" , Bearer realm = \"x\" , , error=\"invalid_token\"", ok);
    ASSERT_TRUE(ok);
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].params.size(), 2u);

    for (const char* bad : {"Digest realm=\"open", "Digest realm=\"a\", =b", "Digest =x", "\"Digest\"",
                            "Digest realm=\"a\" b", "Digest realm=\"a\\"}) {
        parse(bad, ok);
        EXPECT_FALSE(ok) << bad;
    }
}

TEST(HttpAuthChallenge, ChoosesTheSchemeToAnswer) {
    bool ok = false;
    std::vector<HttpAuthChallenge> all;
    unsigned at = 0;
    const std::string v = "Negotiate, NTLM, Basic realm=\"r\"";
    ok = HttpAuthChallenge::parseField(v.data(), static_cast<unsigned>(v.size()), all, at);
    ASSERT_TRUE(ok);
    EXPECT_STREQ(HttpAuthChallenge::chooseMethod(all, true), "ntlm");
    EXPECT_STREQ(HttpAuthChallenge::chooseMethod(all, false), "basic");
    const std::string d = "Digest realm=\"r\", nonce=\"n\"";
    HttpAuthChallenge::parseField(d.data(), static_cast<unsigned>(d.size()), all, at);
    EXPECT_STREQ(HttpAuthChallenge::chooseMethod(all, true), "digest");
    std::vector<HttpAuthChallenge> none;
    EXPECT_EQ(HttpAuthChallenge::chooseMethod(none, true), nullptr);
}

// Recomputes a Digest answer from its own fields (parsed by urllib) and
// the password, and checks the echoed challenge values.
const char* kDigestCheck = R"PY(
import sys, hashlib, urllib.request
value, password, method, realm, nonce, opaque = sys.argv[1:7]
assert value.startswith('Digest ')
f = urllib.request.parse_keqv_list(urllib.request.parse_http_list(value[7:]))
alg = f.get('algorithm', 'MD5')
h = {'MD5': hashlib.md5, 'SHA-256': hashlib.sha256}[alg.upper().replace('-SESS', '')]
H = lambda s: h(s.encode()).hexdigest()
ha1 = H('%s:%s:%s' % (f['username'], realm, password))
if alg.lower().endswith('-sess'):
    ha1 = H('%s:%s:%s' % (ha1, nonce, f['cnonce']))
ha2 = H('%s:%s' % (method, f['uri']))
if 'qop' in f:
    assert f['qop'] == 'auth' and f['nc'] == '00000001'
    resp = H(':'.join([ha1, nonce, f['nc'], f['cnonce'], f['qop'], ha2]))
else:
    assert 'nc' not in f and 'cnonce' not in f
    resp = H('%s:%s:%s' % (ha1, nonce, ha2))
ok = resp == f['response'] and f['realm'] == realm and f['nonce'] == nonce and f.get('opaque', '') == opaque
print('ok' if ok else 'bad %r' % f)
)PY";

std::string shellQuote(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

TEST(HttpDigest, AnswersEqualAnRfc7616Calculator) {
    TempDir dir;
    ASSERT_TRUE(dir.write("d.py", kDigestCheck));
    struct Case {
        const char* challenge;
        const char* realm;
        const char* nonce;
        const char* opaque;
    };
    // The first is RFC 7616 section 3.9.1's challenge.
    const Case cases[] = {
        {R"(Digest realm="http-auth@example.org", qop="auth, auth-int", algorithm=SHA-256, nonce="7ypf/xlj9XXwfDPEoM4URrv/xwf94BcCAzFZH4GiTo0v", opaque="FQhe/qaU925kfnzjCev0ciny7QMkPqMAFRtzCUYo5tdS")",
         "http-auth@example.org", "7ypf/xlj9XXwfDPEoM4URrv/xwf94BcCAzFZH4GiTo0v",
         "FQhe/qaU925kfnzjCev0ciny7QMkPqMAFRtzCUYo5tdS"},
        {R"(Digest realm="testrealm@host.com", qop="auth,auth-int", nonce="dcd98b7102dd2f0e8b11d0f600bfb0c093", opaque="5ccc069c403ebaf9f0171e9517f40e41")",
         "testrealm@host.com", "dcd98b7102dd2f0e8b11d0f600bfb0c093", "5ccc069c403ebaf9f0171e9517f40e41"},
        {R"(Digest realm="r", nonce="n1", algorithm=MD5-sess, qop=auth)", "r", "n1", ""},
        {R"(Digest realm="r", nonce="n2", algorithm="SHA-256-sess", qop="auth")", "r", "n2", ""},
        {R"(Digest realm="old style", nonce="n3")", "old style", "n3", ""},
        {R"(Digest realm="a, b, c", nonce="n,4", qop="auth")", "a, b, c", "n,4", ""},
        // Digest is not the first challenge of the field.
        {R"(Basic realm="b", Digest realm="second", nonce="n5", qop="auth")", "second", "n5", ""},
    };
    for (const Case& c : cases) {
        lvtest::RecordingLog log;
        StringBuffer value;
        ASSERT_TRUE(HttpDigestMd5::calculateResponseHdr("Mufasa", "Circle of Life", "GET", "/dir/index.html",
                                                        c.challenge, value, log))
            << c.challenge << "\n"
            << log.all();
        const std::string out = toolOutput(
            "/usr/bin/python3 " + dir.file("d.py") + " " + shellQuote(value.getString()) + " 'Circle of Life' GET " +
            shellQuote(c.realm) + " " + shellQuote(c.nonce) + " " + shellQuote(c.opaque));
        EXPECT_EQ(out, "ok\n") << c.challenge << "\n" << value.getString();
        // The log never holds the answer.
        EXPECT_EQ(log.all().find(value.getString() + 7), std::string::npos);
    }
}

TEST(HttpDigest, RefusesWhatItCannotAnswer) {
    struct Case {
        const char* challenge;
        const char* login;
        const char* error;
    };
    const Case cases[] = {
        {R"(Digest realm="r", nonce="n", qop="auth-int")", "u", "Unsupported qop"},
        {R"(Digest realm="r", nonce="n", algorithm=SHA-512-256)", "u", "Unsupported HTTP digest algorithm"},
        {R"(Digest realm="r", nonce="n", algorithm=SHA-1)", "u", "Unsupported HTTP digest algorithm"},
        {R"(Basic realm="r")", "u", "No Digest challenge"},
        {R"(Digest realm="r", nonce="n")", "u\r\nX-Injected: 1", "line break"},
    };
    for (const Case& c : cases) {
        lvtest::RecordingLog log;
        StringBuffer value;
        EXPECT_FALSE(HttpDigestMd5::calculateResponseHdr(c.login, "p", "GET", "/", c.challenge, value, log))
            << c.challenge;
        EXPECT_TRUE(log.hasError(c.error)) << c.challenge << "\n" << log.all();
        EXPECT_EQ(value.getSize(), 0u);
    }
}

void loadResponse(HttpResult& result, const std::string& header) {
    LogNull log;
    ASSERT_TRUE(result.m_responseHeader.setRhFromStr(header.c_str(), log));
}

HttpConnectionRc* newConnection() {
    HttpConnectionRc* c = HttpConnectionRc::createNewObject();
    c->incRefCount();
    return c;
}

struct ConnHold {
    HttpConnectionRc* p = newConnection();
    ~ConnHold() { p->decRefCount(); }
};

// lighttpd's own challenges (MD5 and SHA-256), answered by us and sent
// back to it with curl: it must let the request through.
TEST(HttpDigest, LighttpdAcceptsTheAnswers) {
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    const std::string port =
        runPython("import socket\ns=socket.socket()\ns.bind((\"127.0.0.1\",0))\nprint(s.getsockname()[1])");
    ASSERT_FALSE(port.empty());
    const std::string p = port.substr(0, port.size() - 1);
    runTool("mkdir -p " + dir.file("root/digest") + " " + dir.file("root/digest256"));
    dir.write("root/digest/index.html", "md5 door\n");
    dir.write("root/digest256/index.html", "sha door\n");
    dir.write("users", "bob:Bob's pass, with comma\n");
    dir.write("l.conf", "server.document-root = \"" + dir.file("root") + "\"\nserver.port = " + p +
                            "\nserver.bind = \"127.0.0.1\"\nserver.errorlog = \"" + dir.file("err.log") +
                            "\"\nserver.modules = (\"mod_auth\", \"mod_authn_file\")\n"
                            "auth.backend = \"plain\"\nauth.backend.plain.userfile = \"" +
                            dir.file("users") +
                            "\"\nauth.require = ( \"/digest/\" => (\"method\" => \"digest\", \"realm\" => \"R m\", "
                            "\"require\" => \"valid-user\", \"algorithm\" => \"MD5\"),\n"
                            " \"/digest256/\" => (\"method\" => \"digest\", \"realm\" => \"R s\", "
                            "\"require\" => \"valid-user\", \"algorithm\" => \"SHA-256\") )\n");
    BackgroundProcess server("exec /usr/sbin/lighttpd -D -f " + dir.file("l.conf"));
    const std::string base = "http://127.0.0.1:" + p;
    std::string probe;
    for (int i = 0; i < 200 && probe.find("401") == std::string::npos; ++i) {
        probe = toolOutput("curl -s -o /dev/null -w '%{http_code}' " + base + "/digest/ 2>/dev/null");
        if (probe.find("401") == std::string::npos) usleep(50000);
    }
    ASSERT_NE(probe.find("401"), std::string::npos) << dir.read("err.log");

    for (const char* path : {"/digest/index.html", "/digest256/index.html"}) {
        const std::string head = toolOutput("curl -s -D - -o /dev/null " + base + path);
        HttpResult result;
        loadResponse(result, head.substr(0, head.find("\r\n\r\n") + 4));
        HttpControl control;
        LogNull quiet;
        control.m_login.setFromUtf8("bob");
        XString pw("Bob's pass, with comma");
        control.setPasswordX(pw, quiet);
        ConnHold conn;
        StringBuffer value;
        lvtest::RecordingLog log;
        ASSERT_TRUE(conn.p->computeAuthorization(path, "GET", result, control, false, value, nullptr, log))
            << head << log.all();
        const std::string body = toolOutput(
            "curl -s -H " + shellQuote("Authorization: " + std::string(value.getString())) + " " + base + path);
        EXPECT_EQ(body, std::string(path) == "/digest/index.html" ? "md5 door\n" : "sha door\n") << value.getString();
    }
}

// Decodes our NTLM messages on its own; with a challenge it builds, checks
// the TYPE3's NTLMv2 proof with python3-ntlm-auth's NTOWFv2.
const char* kNtlmCheck = R"PY(
import base64, hmac, hashlib, struct, sys
from ntlm_auth.compute_hash import _ntowfv2
mode = sys.argv[1]
if mode == 'type2':
    name = 'DOM'.encode('utf-16-le')
    info = struct.pack('<HH', 2, len(name)) + name + struct.pack('<HH', 0, 0)
    flags = 0x00888205
    head_len = 48
    m = b'NTLMSSP\0' + struct.pack('<I', 2) + struct.pack('<HHI', len(name), len(name), head_len)
    m += struct.pack('<I', flags) + bytes.fromhex('0123456789abcdef') + b'\0' * 8
    m += struct.pack('<HHI', len(info), len(info), head_len + len(name)) + name + info
    print(base64.b64encode(m).decode())
    sys.exit(0)
value = sys.argv[2]
assert value.startswith('NTLM ')
m = base64.b64decode(value[5:])
assert m[:8] == b'NTLMSSP\0'
kind = struct.unpack('<I', m[8:12])[0]
if mode == 'type1':
    print('type %d' % kind)
    sys.exit(0)
def buf(at):
    n, mx, off = struct.unpack('<HHI', m[at:at+8]); return m[off:off+n]
nt = buf(20)
user = buf(36).decode('utf-16-le')
domain = buf(28).decode('utf-16-le')
key = _ntowfv2(user, sys.argv[3], domain)
proof = hmac.new(key, bytes.fromhex('0123456789abcdef') + nt[16:], hashlib.md5).digest()
print('type %d user %s domain %s proof %s' % (kind, user, domain, 'ok' if proof == nt[:16] else 'bad'))
)PY";

TEST(HttpAuthAnswer, NtlmLegsReadTheNtlmField) {
    TempDir dir;
    ASSERT_TRUE(dir.write("n.py", kNtlmCheck));
    // NTOWFv1's MD4 lives in OpenSSL's legacy provider.
    ASSERT_TRUE(dir.write("legacy.cnf",
                          "openssl_conf = init\n[init]\nproviders = p\n[p]\ndefault = d\nlegacy = l\n"
                          "[d]\nactivate = 1\n[l]\nactivate = 1\n"));
    const int savedVersion = LvSettings::m_defaultNtlmVersion;
    LvSettings::m_defaultNtlmVersion = 2;
    HttpControl control;
    LogNull quiet;
    control.m_login.setFromUtf8("alice");
    control.m_loginDomain.setFromUtf8("CORP");
    XString pw("Secret1!");
    control.setPasswordX(pw, quiet);
    ConnHold conn;

    HttpResult first;
    loadResponse(first, "HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Negotiate\r\nWWW-Authenticate: NTLM\r\n\r\n");
    StringBuffer leg1;
    lvtest::RecordingLog log;
    ASSERT_TRUE(conn.p->computeAuthorization("/", "GET", first, control, false, leg1, nullptr, log)) << log.all();
    EXPECT_EQ(toolOutput("/usr/bin/python3 " + dir.file("n.py") + " type1 '" + leg1.getString() + "'"), "type 1\n");

    std::string type2 = toolOutput("/usr/bin/python3 " + dir.file("n.py") + " type2");
    type2.pop_back();
    // The NTLM field is not the first WWW-Authenticate field.
    HttpResult second;
    loadResponse(second, "HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Negotiate\r\nWWW-Authenticate: NTLM " + type2 +
                             "\r\n\r\n");
    StringBuffer leg2;
    ASSERT_TRUE(conn.p->computeAuthorization("/", "GET", second, control, true, leg2, nullptr, log)) << log.all();
    EXPECT_EQ(toolOutput("OPENSSL_CONF=" + dir.file("legacy.cnf") + " /usr/bin/python3 " + dir.file("n.py") +
                         " type3 '" + leg2.getString() + "' 'Secret1!'"),
              "type 3 user alice domain CORP proof ok\n");
    LvSettings::m_defaultNtlmVersion = savedVersion;
}

TEST(HttpAuthAnswer, DeclinesAndFallsBackAsThePlatformCan) {
    struct Case {
        const char* fields;
        const char* login;
        const char* expectValue;   // null: the call fails
        const char* expectLogged;  // a log line that must appear
    };
    const Case cases[] = {
#ifdef _WIN32
        // These go to the system's packages, whose binding the Windows layer
        // registers: this suite does not link it (tests/windows logs in).
        {"WWW-Authenticate: NTLM\r\n", "default", nullptr, "No MsSspi object."},
        {"WWW-Authenticate: Negotiate\r\nWWW-Authenticate: NTLM\r\n", "", nullptr, "No MsSspi object."},
        {"WWW-Authenticate: Negotiate\r\n", "u", nullptr, "No MsSspi object."},
        {"WWW-Authenticate: Kerberos\r\n", "u", nullptr, "No MsSspi object."},
#else
        {"WWW-Authenticate: NTLM\r\n", "default", nullptr, "notSupported=NTLM"},
        {"WWW-Authenticate: Negotiate\r\nWWW-Authenticate: NTLM\r\n", "", nullptr, "notSupported=NTLM"},
        {"WWW-Authenticate: Negotiate\r\n", "u", nullptr, "notSupported=Negotiate"},
        {"WWW-Authenticate: Kerberos\r\n", "u", nullptr, "notSupported=Kerberos"},
#endif
        // "\xc3\xa9" is UTF-8 for e-acute: sent as UTF-8.
        {"WWW-Authenticate: Basic realm=\"r\"\r\n", "j\xc3\xa9", "Basic asOpOnB3", nullptr},
        {"WWW-Authenticate: Bearer\r\n", "u", nullptr, "error: No useful WWW-Authenticate"},
        // The Digest field is answered wherever it stands among the others.
        {"WWW-Authenticate: Basic realm=\"r\"\r\nWWW-Authenticate: Digest realm=\"d\", nonce=\"n\"\r\n", "u",
         "Digest username=\"u\", realm=\"d\", nonce=\"n\", uri=\"/\", response=\"", "calcDigestAuthHeader"},
    };
    for (const Case& c : cases) {
        HttpResult result;
        loadResponse(result, std::string("HTTP/1.1 401 No\r\n") + c.fields + "\r\n");
        HttpControl control;
        LogNull quiet;
        control.m_login.setFromUtf8(c.login);
        XString pw("pw");
        control.setPasswordX(pw, quiet);
        ConnHold conn;
        StringBuffer value;
        lvtest::RecordingLog log;
        const bool ok = conn.p->computeAuthorization("/", "GET", result, control, false, value, nullptr, log);
        EXPECT_EQ(ok, c.expectValue != nullptr) << c.fields;
        if (c.expectValue) EXPECT_EQ(std::string(value.getString()).rfind(c.expectValue, 0), 0u) << value.getString();
        if (c.expectLogged) EXPECT_NE(log.all().find(c.expectLogged), std::string::npos) << log.all();
    }
    HttpResult ok200;
    loadResponse(ok200, "HTTP/1.1 200 OK\r\n\r\n");
    HttpControl control;
    ConnHold conn;
    StringBuffer value;
    lvtest::RecordingLog log;
    EXPECT_FALSE(conn.p->computeAuthorization("/", "GET", ok200, control, false, value, nullptr, log));
    EXPECT_TRUE(log.hasError("Expected a response status of 401"));
}

}  // namespace
