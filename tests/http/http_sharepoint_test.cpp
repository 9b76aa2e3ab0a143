// SharePoint Online sign-in against a python3 fixture over TLS that plays
// the site, the realm service, the token service and a federated
// organisation's own token service; the password goes to no other path.
#include <gtest/gtest.h>

#include <string>

#include "HttpComponentPeers.h"
#include "http/SharePointAuth.h"
#include "json/ClsJsonObject.h"
#include "keys/ClsSecureString.h"

using namespace httptest;

namespace {

// argv: port, certificate, key, log. Users at fed.test are federated;
// /sites/open answers 200 at once, /sites/noendpoint challenges without
// naming an endpoint.
const char* const kFixture = R"PY(
import json, re, ssl, sys
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import parse_qs
import xml.etree.ElementTree as ET
port, cert, key, log = int(sys.argv[1]), sys.argv[2], sys.argv[3], open(sys.argv[4], 'a', buffering=1)
NS = {'s': 'http://www.w3.org/2003/05/soap-envelope',
      'o': 'http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-secext-1.0.xsd'}
class H(BaseHTTPRequestHandler):
    protocol_version = 'HTTP/1.1'
    def log_message(self, *a):
        pass
    def answer(self, status, body=b'', extra=()):
        self.send_response(status)
        for k, v in extra:
            self.send_header(k, v)
        self.send_header('Content-Length', str(len(body)))
        self.end_headers()
        self.wfile.write(body)
    def do_GET(self):
        log.write('GET %s auth=%s idcrl=%s cookie=%s\n' % (self.path, self.headers.get('Authorization'),
                  self.headers.get('X-IDCRL_ACCEPTED'), self.headers.get('Cookie')))
        if self.path == '/sites/open':
            return self.answer(200, b'open')
        if self.path.rstrip('/') in ('/sites/team', '/sites/noendpoint'):
            if self.headers.get('Cookie') == 'SPOIDCRL=signed-in':
                return self.answer(200, b'team page')
            challenge = 'IDCRL Type="BPOSIDCRL", ROOTDOMAIN="sharepoint.test"'
            if self.path.startswith('/sites/team'):
                challenge += ', EndPoint="/_vti_bin/idcrl.svc/"'
            return self.answer(401, b'sign in', [('WWW-Authenticate', challenge)])
        if self.path.endswith('/_vti_bin/idcrl.svc/'):
            if self.headers.get('Authorization') == 'BPOSIDCRL t=tok&p=1' and self.headers.get('X-IDCRL_ACCEPTED') == 't':
                return self.answer(200, b'', [('Set-Cookie', 'SPOIDCRL=signed-in; path=/')])
            return self.answer(403, b'bad token')
        self.answer(404)
    def do_POST(self):
        body = self.rfile.read(int(self.headers.get('Content-Length', 0)))
        if self.path == '/GetUserRealm.srf':
            login = parse_qs(body.decode())['login'][0]
            log.write('realm %s handler=%s\n' % (login, parse_qs(body.decode())['handler'][0]))
            if login.endswith('@fed.test'):
                realm = {'NameSpaceType': 'Federated', 'AuthURL': 'https://127.0.0.1:%d/adfs/ls/' % port}
            else:
                realm = {'NameSpaceType': 'Managed'}
            return self.answer(200, json.dumps(realm).encode(), [('Content-Type', 'application/json')])
        if self.path in ('/extSTS.srf', '/adfs/services/trust/13/usernamemixed'):
            doc = ET.fromstring(body)
            user = doc.find('.//o:Username', NS).text
            password = doc.find('.//o:Password', NS).text
            to = doc.find('.//{http://www.w3.org/2005/08/addressing}To').text
            log.write('%s user=%s password=%s type=%s to=%s\n' % ('sts' if self.path == '/extSTS.srf' else 'adfs',
                      user, password, self.headers.get('Content-Type'), to))
            if password != 'p<&>"w':
                return self.answer(500, b'bad password')
            soap = ('<S:Envelope xmlns:S="http://www.w3.org/2003/05/soap-envelope"><S:Body><wst:RequestSecurityTokenResponse>'
                    '<wst:RequestedSecurityToken><wsse:BinarySecurityToken Id="Compact0">t=tok&amp;p=1'
                    '</wsse:BinarySecurityToken></wst:RequestedSecurityToken></wst:RequestSecurityTokenResponse></S:Body></S:Envelope>')
            return self.answer(200, soap.encode())
        log.write('PASSWORD ELSEWHERE %s %r\n' % (self.path, body))
        self.answer(500)
server = ThreadingHTTPServer(('127.0.0.1', port), H)
ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
ctx.load_cert_chain(cert, key)
server.socket = ctx.wrap_socket(server.socket, server_side=True)
server.serve_forever()
)PY";

TEST(HttpSharePoint, SignInOverThreeParties) {
    TempDir dir;
    const std::string d = dir.path();
    ASSERT_EQ(runTool("openssl req -x509 -newkey rsa:2048 -nodes -keyout " + d + "/k.pem -out " + d +
                      "/c.pem -days 3 -subj /CN=127.0.0.1 2>&1")
                  .status,
              0);
    dir.write("fixture.py", kFixture);
    dir.write("log", "");
    Peer fixture("/usr/bin/python3 " + dir.file("fixture.py") + " PORT " + dir.file("c.pem") + " " + dir.file("k.pem") +
                 " " + dir.file("log") + " 2>" + dir.file("err"));
    ASSERT_TRUE(canConnect(fixture.port())) << dir.read("err");
    const std::string host = "127.0.0.1:" + std::to_string(fixture.port());

    struct Case {
        const char* user;
        const char* site;
        bool ok;
        const char* logged;
    } cases[] = {
        {"ann@managed.test", "/sites/team", true, "Successfully retrieved the user realm."},
        {"ann@managed.test", "/sites/team/", true, "Successfully retrieved the authentication endpoint."},
        {"bob@fed.test", "/sites/team", true, "Using Federated AuthURL..."},
        {"cat@managed.test", "/sites/open", false, "Expected 401 response status code."},
        {"dan@managed.test", "/sites/noendpoint", false, "Expected an EndPoint in the WWW-Authenticate header."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.user) + c.site);
        Http h;
        h->put_RequireSslCertVerify(false);
        h->setSharePointSignInHost(host.c_str());
        X site("https://" + host + c.site), user(c.user), pw("p<&>\"w");
        ClsSecureString* password = ClsSecureString::createNewCls();
        ClsJsonObject* extra = ClsJsonObject::createNewCls();
        password->Append(pw);
        EXPECT_EQ(h->SharePointOnlineAuth(site, user, *password, *extra, nullptr), c.ok) << h.log();
        password->deleteSelf();
        extra->deleteSelf();
        EXPECT_TRUE(contains(h.log(), c.logged)) << h.log();
        EXPECT_FALSE(contains(h.log(), "p<&>")) << h.log();
        EXPECT_FALSE(contains(h.log(), "t=tok")) << h.log();
        if (!c.ok) continue;
        // The cookie is the component's; its own headers are gone.
        X page("https://" + host + "/sites/team"), out;
        h->QuickGetStr(page, nullptr, out);
        const std::string log = dir.read("log");
        EXPECT_TRUE(contains(log, "GET /sites/team auth=None idcrl=None cookie=SPOIDCRL=signed-in")) << log;
        X name("Authorization"), value;
        h->GetRequestHeader(name, value);
        EXPECT_TRUE(value.isEmpty());
    }
    const std::string log = dir.read("log");
    EXPECT_TRUE(contains(
        log, "sts user=ann@managed.test password=p<&>\"w type=application/xml to=https://" + host + "/extSTS.srf"))
        << log;
    // The realm's AuthURL names the organisation's host; its path is the
    // token service's own.
    EXPECT_TRUE(
        contains(log, "adfs user=bob@fed.test password=p<&>\"w type=application/soap+xml; charset=utf-8 to=https://" +
                          host + "/adfs/services/trust/13/usernamemixed"))
        << log;
    EXPECT_TRUE(contains(log, "realm bob@fed.test handler=1")) << log;
    EXPECT_FALSE(contains(log, "PASSWORD ELSEWHERE")) << log;
    EXPECT_FALSE(contains(log, "sts user=bob")) << log;
    // One "/" between the site and the endpoint.
    EXPECT_FALSE(contains(log, "GET //")) << log;
    EXPECT_FALSE(contains(log, "team//")) << log;
}

TEST(HttpSharePoint, BinarySecurityTokenExtraction) {
    struct Case {
        const char* soap;
        const char* token;  // null: refused
    } cases[] = {
        {"<a><wsse:BinarySecurityToken Id=\"x\">t=1&amp;p=</wsse:BinarySecurityToken></a>", "t=1&p="},
        {"<wsse:BinarySecurityTokenX>no</wsse:BinarySecurityTokenX><wsse:BinarySecurityToken>yes"
         "</wsse:BinarySecurityToken>",
         "yes"},
        {"<wsse:BinarySecurityToken/>", nullptr},
        {"<wsse:BinarySecurityToken>  </wsse:BinarySecurityToken>", nullptr},
        {"<wsse:BinarySecurityToken>unclosed", nullptr},
        {"<wsse:BinarySecurityToken", nullptr},
        {"", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.soap);
        LogNull log;
        StringBuffer out;
        EXPECT_EQ(SharePointAuth::extractBinarySecurityToken(c.soap, (unsigned)strlen(c.soap), out, log),
                  c.token != nullptr);
        if (c.token) EXPECT_STREQ(out.getString(), c.token);
    }
}

}  // namespace
