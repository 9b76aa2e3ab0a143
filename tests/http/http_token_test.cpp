// Service-account tokens against a python3 token endpoint that verifies
// the assertion with PyJWT (RS256, audience, base64url without padding)
// and answers JSON.
#include <gtest/gtest.h>

#include <string>

#include "HttpComponentPeers.h"
#include "util/ClsHashtable.h"
#include "x509/ClsCert.h"

using namespace httptest;

namespace {

// argv: port, public key file, claims log. The issuer picks the answer:
// "refused" gets a 400 that still names a token, "tokenless" a 200 without
// one; anyone else a token.
const char* const kEndpoint = R"PY(
import base64, json, sys, jwt
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import parse_qs
port, key, log = int(sys.argv[1]), open(sys.argv[2]).read(), open(sys.argv[3], 'a', buffering=1)
class H(BaseHTTPRequestHandler):
    def log_message(self, *a):
        pass
    def answer(self, status, obj):
        body = json.dumps(obj).replace('":', '" :').encode()
        self.send_response(status)
        self.send_header('Content-Type', 'application/json')
        self.send_header('Content-Length', str(len(body)))
        self.end_headers()
        self.wfile.write(body)
    def do_POST(self):
        form = parse_qs(self.rfile.read(int(self.headers['Content-Length'])).decode())
        assertion = form['assertion'][0]
        aud = 'http://127.0.0.1:%d/o/oauth2/token' % port
        try:
            assert form['grant_type'] == ['urn:ietf:params:oauth:grant-type:jwt-bearer']
            assert '=' not in assertion and '+' not in assertion and '/' not in assertion
            header = json.loads(base64.urlsafe_b64decode(assertion.split('.')[0] + '=='))
            assert header == {'alg': 'RS256', 'typ': 'JWT'}, header
            claims = jwt.decode(assertion, key, algorithms=['RS256'], audience=aud)
            assert claims['exp'] - claims['iat'] == 3600, claims
        except Exception as e:
            log.write('REFUSED %r\n' % e)
            return self.answer(401, {'error': 'invalid_grant'})
        log.write(json.dumps(claims, sort_keys=True) + '\n')
        if claims['iss'] == 'refused':
            return self.answer(400, {'access_token': 'not-for-you'})
        if claims['iss'] == 'tokenless':
            return self.answer(200, {'token_type': 'Bearer'})
        return self.answer(200, {'access_token': 'tok-1', 'token_type': 'Bearer', 'expires_in': 3600})
ThreadingHTTPServer(('127.0.0.1', port), H).serve_forever()
)PY";

TEST(HttpToken, AssertionsVerifiedByPyJwt) {
    TempDir dir;
    const std::string d = dir.path();
    ASSERT_EQ(runTool("cd " + d +
                      " && openssl req -x509 -newkey rsa:2048 -nodes -keyout k.pem -out c.pem -days 3 -subj /CN=svc "
                      "2>&1 && openssl x509 -in c.pem -pubkey -noout > pub.pem")
                  .status,
              0);
    dir.write("endpoint.py", kEndpoint);
    dir.write("claims.log", "");
    Peer endpoint("/usr/bin/python3 " + dir.file("endpoint.py") + " PORT " + dir.file("pub.pem") + " " +
                  dir.file("claims.log"));
    ASSERT_TRUE(canConnect(endpoint.port()));
    const std::string aud = "http://127.0.0.1:" + std::to_string(endpoint.port()) + "/o/oauth2/token";

    ClsCert* cert = ClsCert::createNewCls();
    X certPath(dir.file("c.pem")), keyPem(dir.read("k.pem"));
    ASSERT_TRUE(cert->LoadFromFile(certPath));
    ASSERT_TRUE(cert->SetPrivateKeyPem(keyPem));

    struct Case {
        const char* iss;
        const char* sub;
        bool ok;
        const char* token;
        const char* logged;  // in the claims log, or in our log when it fails
    } cases[] = {
        // Quotes and backslashes stay inside their strings.
        {"svc\"quoted\\@example.test", "", true, "tok-1", R"("iss": "svc\"quoted\\@example.test")"},
        {"svc@example.test", "user@example.test", true, "tok-1", R"("sub": "user@example.test")"},
        {"refused", "", false, "", "responseStatus: 400"},
        {"tokenless", "", false, "", "access_token not found."},
        {"", "", false, "", "Missing iss param"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.iss);
        Http h;
        ClsHashtable* claims = ClsHashtable::createNewCls();
        claims->addStr("iss", c.iss);
        claims->addStr("scope", "read write");
        claims->addStr("sub", c.sub);
        claims->addStr("aud", aud.c_str());
        X token;
        EXPECT_EQ(h->G_SvcOauthAccessToken2(*claims, 3600, *cert, nullptr, token), c.ok) << h.log();
        claims->deleteSelf();
        EXPECT_EQ(std::string(token.getUtf8()), c.token);
        EXPECT_TRUE(contains(c.ok ? dir.read("claims.log") : h.log(), c.logged)) << dir.read("claims.log") << h.log();
        EXPECT_FALSE(contains(h.log(), "tok-1")) << h.log();
    }
    const std::string log = dir.read("claims.log");
    EXPECT_FALSE(contains(log, "REFUSED")) << log;
    // Without a subject the claim set has none.
    EXPECT_TRUE(contains(log, R"("iss": "refused", "scope": "read write"})")) << log;

    // A certificate without its key signs nothing.
    ClsCert* bare = ClsCert::createNewCls();
    ASSERT_TRUE(bare->LoadFromFile(certPath));
    Http h;
    X iss("svc"), scope("s"), sub, token;
    EXPECT_FALSE(h->G_SvcOauthAccessToken(iss, scope, sub, 3600, *bare, nullptr, token));
    bare->deleteSelf();
    cert->deleteSelf();
}

}  // namespace
