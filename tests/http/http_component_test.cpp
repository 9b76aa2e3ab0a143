// The HTTP component: its settings and default header fields (rendered
// without a connection), URL variables, the cookie store as XML, and every
// request method without a body against nginx, lighttpd and httpbin (served
// by werkzeug), a scripted python3 server for the browser retry, truncated
// bodies and credentials, and curl's request bytes for the same options.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "../httpengine/NginxConfig.h"
#include "../net/NetPeer.h"
#include "../support/RecordingLog.h"
#include "../support/ToolRunner.h"
#include "../tls/TlsPeers.h"
#include "HttpComponentPeers.h"
#include "HttpRecorder.h"
#include "core/XString.h"
#include "http/ClsHttp.h"
#include "http/_clsBgTask.h"
#include "http/ClsHttpRequest.h"
#include "http/ClsHttpResponse.h"
#include "httpengine/HttpOAuth1.h"
#include "httpengine/HttpRequest.h"
#include "json/ClsJsonObject.h"
#include "keys/ClsPrivateKey.h"
#include "util/ClsBinData.h"
#include "util/ClsStringBuilder.h"

using tlstest::canConnect;
using tlstest::Peer;
using namespace httptest;

namespace {

// The scripted server: /azure refuses clients without a browser's agent
// the way some cloud front ends do, /truncated promises 100 bytes and sends
// 10, /lastmod echoes its query as Last-Modified, /auth tells which
// Authorization field arrived, /brotli answers in a coding nobody asked for,
// /names sends field names with bytes above 0x7F.
const char* const kScripted = R"PY(
import sys, urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
class H(BaseHTTPRequestHandler):
    protocol_version = 'HTTP/1.1'
    def log_message(self, *a): pass
    def answer(self, status, body, fields=()):
        self.send_response(status)
        for k, v in fields: self.send_header(k, v)
        self.send_header('Content-Type', 'text/plain')
        self.send_header('Content-Length', str(len(body)))
        self.end_headers()
        self.wfile.write(body)
    def do_GET(self):
        path, _, query = self.path.partition('?')
        if path == '/azure':
            if 'Firefox' in self.headers.get('User-Agent', ''): self.answer(200, b'browser ok')
            else: self.answer(403, b'refused', [('X-Azure-Ref', '0abc')])
        elif path == '/truncated':
            self.send_response(200)
            self.send_header('Content-Type', 'text/plain')
            self.send_header('Content-Length', '100')
            self.end_headers()
            self.wfile.write(b'0123456789'); self.wfile.flush()
            self.close_connection = True
        elif path == '/lastmod':
            self.answer(200, b'dated', [('Last-Modified', urllib.parse.unquote(query))])
        elif path == '/auth':
            self.answer(200, self.headers.get('Authorization', 'none').encode())
        elif path == '/brotli':
            self.answer(200, b'\x1b\x03\x00', [('Content-Encoding', 'br')])
        elif path == '/names':
            # Sent as ISO-8859-1: one name in that charset, one in UTF-8,
            # one after a UTF-8 byte order mark.
            self.answer(200, b'named', [('X-Caf\xe9', 'latin'), ('X-Na\xc3\xafve', 'utf8'), ('X-Plain', 'ascii'),
                                        ('\xef\xbb\xbfX-Bom', 'bom')])
        else:
            self.answer(404, b'no such page')
ThreadingHTTPServer(('127.0.0.1', int(sys.argv[1])), H).serve_forever()
)PY";

struct Scripted {
    TempDir dir;
    std::unique_ptr<Peer> peer;
    Scripted() {
        dir.write("s.py", kScripted);
        peer.reset(new Peer("/usr/bin/python3 " + dir.file("s.py") + " PORT"));
    }
    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(peer->port()) + path; }
};

// ---- Settings, rendered without a connection ----

TEST(HttpComponent, DefaultHeaderFieldsAndClearHeaders) {
    Http h;
    EXPECT_EQ(h.get(&ClsHttp::get_Accept), "*/*");
    X html("text/html");
    h->put_Accept(html);
    ASSERT_TRUE(h.header("X-B", "b"));
    std::string req = h.render("http://example.test/p");
    EXPECT_TRUE(contains(req, "GET /p HTTP/1.1\r\n")) << req;
    EXPECT_TRUE(contains(req, "Accept: text/html\r\n")) << req;
    EXPECT_TRUE(contains(req, "X-B: b\r\n")) << req;
    EXPECT_TRUE(contains(req, "Host: example.test\r\n")) << req;
    EXPECT_TRUE(h->ClearHeaders());
    req = h.render("http://example.test/p");
    EXPECT_FALSE(contains(req, "X-B")) << req;
    EXPECT_TRUE(contains(req, "Accept: text/html\r\n")) << req;
    // Set through SetRequestHeader, Accept goes with ClearHeaders.
    ASSERT_TRUE(h.header("Accept", "a/b"));
    h->ClearHeaders();
    EXPECT_EQ(h.get(&ClsHttp::get_Accept), "");

    // Host: setting it stops the automatic one; removing it restores it.
    ASSERT_TRUE(h.header("Host", "other.test"));
    EXPECT_FALSE(h->get_AutoAddHostHeader());
    X host("host");
    h->RemoveRequestHeader(host);
    EXPECT_TRUE(h->get_AutoAddHostHeader());

    // Empty values remove, unless AllowEmptyHeaders.
    ASSERT_TRUE(h.header("X-E", "e"));
    ASSERT_TRUE(h.header("X-E", " "));
    X xe("X-E");
    EXPECT_FALSE(h->HasRequestHeader(xe));
    X opt("AllowEmptyHeaders");
    h->put_UncommonOptions(opt);
    ASSERT_TRUE(h.header("X-E", ""));
    EXPECT_TRUE(h->HasRequestHeader(xe));

    // Host for the usual and an unusual port (quick road).
    struct {
        const char* url;
        const char* host;
    } hosts[] = {{"http://a.test/", "Host: a.test\r\n"},
                 {"http://a.test:8080/", "Host: a.test:8080\r\n"},
                 {"https://a.test/", "Host: a.test\r\n"}};
    for (const auto& c : hosts) EXPECT_TRUE(contains(h.render(c.url), c.host)) << c.url;
}

TEST(HttpComponent, HeaderFieldsWithLineBreaksAreRefused) {
    Http h;
    for (const std::string value : {"a\r\nX-Evil: 1", "a\nb", "a\rb"}) {
        EXPECT_FALSE(h.header("X-A", value)) << value;
        EXPECT_FALSE(h.header("X-A\r\nX-Evil", "1"));
        X v(value);
        h->put_UserAgent(v);
        h->put_Referer(v);
    }
    X withNul;
    withNul.setFromUtf8N("a\0b", 3);
    X name("X-N");
    EXPECT_FALSE(h->SetRequestHeader(name, withNul));
    const std::string req = h.render("http://example.test/");
    EXPECT_FALSE(contains(req, "Evil")) << req;
    EXPECT_FALSE(contains(req, "X-A")) << req;
    EXPECT_EQ(std::count(req.begin(), req.end(), '\n'), std::count(req.begin(), req.end(), '\r')) << req;
}

TEST(HttpComponent, PropertiesFollowTheirRules) {
    Http h;
    // Browser imitation: the application's Accept-Language stays, Accept
    // and User-Agent are replaced; turning it off drops User-Agent only.
    X lang("de");
    h->put_AcceptLanguage(lang);
    h->put_MimicIE(true);
    EXPECT_EQ(h.get(&ClsHttp::get_AcceptLanguage), "de");
    EXPECT_TRUE(contains(h.get(&ClsHttp::get_UserAgent), "Edg/"));
    h->put_MimicFireFox(true);
    EXPECT_FALSE(h->get_MimicIE());
    EXPECT_TRUE(contains(h.get(&ClsHttp::get_UserAgent), "Firefox/91.0"));
    h->put_MimicFireFox(false);
    EXPECT_EQ(h.get(&ClsHttp::get_UserAgent), "");
    EXPECT_TRUE(contains(h.get(&ClsHttp::get_Accept), "text/html"));

    X token("  Authorization:  Bearer abc.def  ");
    h->put_AuthToken(token);
    EXPECT_EQ(h.get(&ClsHttp::get_AuthToken), "abc.def");
    X type(" text/html; charset=utf-8");
    h->put_RequiredContentType(type);
    EXPECT_EQ(h.get(&ClsHttp::get_RequiredContentType), "text/html");
    h->put_ReadTimeout(1);
    EXPECT_EQ(h->get_ReadTimeout(), 1);
    EXPECT_EQ(h->control().m_readTimeoutMs, 1000);
    h->put_BasicAuth(true);
    h->put_NtlmAuth(true);
    EXPECT_FALSE(h->get_BasicAuth());
    h->put_BasicAuth(false);
    EXPECT_TRUE(h->get_NtlmAuth());
    // Certificate verification stays on by default.
    EXPECT_TRUE(h->get_RequireSslCertVerify());
    EXPECT_FALSE(h->get_UpdateCache());
    EXPECT_FALSE(h->get_FetchFromCache());

    h->put_AwsSignatureVersion(3);
    EXPECT_EQ(h->get_AwsSignatureVersion(), 2);
    h->put_AwsSignatureVersion(5);
    EXPECT_EQ(h->get_AwsSignatureVersion(), 4);
    X sub("??acl");
    h->put_AwsSubResources(sub);
    EXPECT_EQ(h.get(&ClsHttp::get_AwsSubResources), "acl");
    EXPECT_EQ(h.get(&ClsHttp::get_AwsRegion), "us-east-1");
    EXPECT_TRUE(h->get_S3Ssl());

    X login("CORP\\alice");
    h->put_Login(login);
    h->addNtlmAuthWarningIfNeeded(h->getLogBase());
    const std::string log = h.log();
    EXPECT_TRUE(contains(log, "Set http.LoginDomain = \"CORP\"")) << log;
    EXPECT_TRUE(contains(log, "Set http.Login = \"alice\"")) << log;
}

TEST(HttpComponent, UrlVariablesAndFixUps) {
    Http h;
    X id("id"), value("a b&c");
    ASSERT_TRUE(h->SetUrlVar(id, value));
    EXPECT_TRUE(contains(h.render("http://a.test/x/{$id}/{$i.id}/{$none}"), "GET /x/a%20b%26c/a%20b%26c/ HTTP/1.1"));
    const std::string open = h.render("http://a.test/x/{$id");
    EXPECT_TRUE(contains(open, "GET /x/%7B$id HTTP/1.1")) << open;  // left as it was, "{" escaped on the wire
    h->ClearUrlVars();
    EXPECT_TRUE(contains(h.render("http://a.test/{$id}"), "GET / HTTP/1.1"));

    struct {
        const char* in;
        const char* out;
    } fixes[] = {{"https:\\\\a.test/p", "https://a.test/p"},
                 {"http:\\\\a.test/p\\\\q", "http://a.test/p\\\\q"},
                 {"HTTP:\\\\a.test", "HTTP:\\\\a.test"}};
    for (const auto& c : fixes) {
        X u(c.in);
        ClsHttp::autoFixUrl(u);
        EXPECT_STREQ(u.getUtf8(), c.out);
    }

    ClsJsonObject* json = ClsJsonObject::createNewCls();
    X doc(R"({"a":"x y","b":1,"c":{"k":1},"d":"","my key":true,"n&m":"="})");
    ASSERT_TRUE(json->Load(doc));
    struct {
        const char* url;
        const char* out;
    } params[] = {{"http://a.test/p?", "http://a.test/p?a=x%20y&b=1&d&my%20key=true&n%26m=%3D"},
                  {"http://a.test/p?z=1", "http://a.test/p?z=1&a=x%20y&b=1&d&my%20key=true&n%26m=%3D"},
                  {"http://a.test/p", "http://a.test/p?a=x%20y&b=1&d&my%20key=true&n%26m=%3D"}};
    for (const auto& c : params) {
        StringBuffer url(c.url);
        ClsHttp::appendJsonParams(*json, url);
        EXPECT_STREQ(url.getString(), c.out);
    }
    json->deleteSelf();

    X page("<html><head><meta http-equiv=\"refresh\" content=\"5; url=http://next.test/a\"></head></html>"), url;
    EXPECT_TRUE(h->ExtractMetaRefreshUrl(page, url)) << h.log();
    EXPECT_STREQ(url.getUtf8(), "http://next.test/a");
    X plain("<html><body>no refresh</body></html>");
    EXPECT_FALSE(h->ExtractMetaRefreshUrl(plain, url));
    X in("a b&c/\xC3\xA9"), enc, dec;
    h->UrlEncode(in, enc);
    EXPECT_STREQ(enc.getUtf8(), "a%20b%26c%2F%C3%A9");
    h->UrlDecode(enc, dec);
    EXPECT_STREQ(dec.getUtf8(), in.getUtf8());
}

TEST(HttpComponent, FullRequestsGetHostAndAnEncodingTheEngineCanUndo) {
    Http h;
    struct {
        int port;
        bool gzip;
        const char* host;
        const char* coding;
    } cases[] = {
        {80, true, "a.test", "gzip"}, {443, false, "a.test", "identity"}, {8080, false, "a.test:8080", "identity"}};
    for (const auto& c : cases) {
        h->put_AllowGzip(c.gzip);
        _lvHttpRequest req;
        h->finalizeRequestHeader(req, StringBuffer("a.test"), c.port, h->getLogBase());
        StringBuffer host, coding;
        req.getHeaderFieldUtf8("Host", host);
        req.getHeaderFieldUtf8("Accept-Encoding", coding);
        EXPECT_STREQ(host.getString(), c.host) << c.port;
        EXPECT_STREQ(coding.getString(), c.coding) << c.port;
    }
    // A default Accept-Encoding is kept as it is.
    ASSERT_TRUE(h.header("Accept-Encoding", "br"));
    _lvHttpRequest req;
    h->finalizeRequestHeader(req, StringBuffer("a.test"), 80, h->getLogBase());
    StringBuffer coding;
    req.getHeaderFieldUtf8("Accept-Encoding", coding);
    EXPECT_STREQ(coding.getString(), "br");
}

TEST(HttpComponent, OAuthGoesThroughTheRegisteredSigner) {
    const std::string pem = toolOutput("openssl genrsa 2048 2>/dev/null");
    ClsPrivateKey* key = ClsPrivateKey::createNewCls();
    X keyText(pem);
    ASSERT_TRUE(key->LoadPem(keyText));
    {
        Http h;  // the library's own signer is registered
        X ck("consumer");
        h->put_OAuthConsumerKey(ck);
        EXPECT_EQ(h.get(&ClsHttp::get_OAuthConsumerKey), "consumer");
        EXPECT_TRUE(h->SetOAuthRsaKey(*key)) << h.log();
        EXPECT_GT(h->control().oauth1()->m_rsaKeyDer.getSize(), 1000u);
    }
    {
        // A control made while no signer was registered.
        Http h;
        h->control().m_oauth1.reset();
        EXPECT_FALSE(h->SetOAuthRsaKey(*key));
        EXPECT_TRUE(contains(h.log(), "no OAuth 1.0a signer is registered")) << h.log();
        X ck("consumer");
        h->put_OAuthConsumerKey(ck);
        EXPECT_EQ(h.get(&ClsHttp::get_OAuthConsumerKey), "");
    }
    key->deleteSelf();
}

// The background-call record: copies on the argument stack, a component
// held by a reference, -1 for true, the event history and its abort.
struct BgState : _clsBgTask {
    ProgressEvent& events() { return m_eventLog; }
    void setRunning(bool on) { m_bgRunning = on; }
};

TEST(HttpComponent, BackgroundCallState) {
    BgState bg;
    EXPECT_TRUE(bg.get_BgTaskFinished());
    EXPECT_FALSE(bg.get_BgTaskRunning());
    X text("arg");
    DataBuffer bytes;
    bytes.append("\x01\x02", 2);
    XString* storedText = bg.bgPushXString(text);
    ASSERT_NE(storedText, nullptr);
    ASSERT_NE(bg.bgPushBinaryData(bytes), nullptr);
    ClsHttpResponse* resp = ClsHttpResponse::createNewCls();
    ASSERT_TRUE(bg.bgPushObject(resp));
    ASSERT_TRUE(bg.bgPushInteger(42));
    ASSERT_TRUE(bg.bgPushBool(true));
    text.setFromUtf8("changed");
    EXPECT_EQ(bg.bgGetArgXString(0), storedText);
    EXPECT_STREQ(bg.bgGetArgXString(0)->getUtf8(), "arg");
    EXPECT_EQ(bg.bgGetArgDataBuffer(1)->getSize(), 2u);
    EXPECT_EQ(bg.bgGetArgXString(1), nullptr);
    ClsBase* held = bg.bgGetArgObject(2);
    EXPECT_EQ(held, resp);
    EXPECT_EQ(bg.bgGetArgInt(3), 42);
    EXPECT_EQ(bg.bgGetArgInt(4), -1);
    EXPECT_TRUE(bg.bgGetArgBool(4));
    EXPECT_EQ(bg.bgGetArgInt(9), 0);
    EXPECT_FALSE(bg.bgGetArgBool(9));
    EXPECT_EQ(bg.bgGetArgObject(9), nullptr);
    resp->deleteSelf();
    bg.bgClearArgs();
    EXPECT_TRUE(held->checkObjectValidity());  // our reference keeps it
    held->decRefCount();

    bg.put_KeepEventLog(true);
    bool abort = false;
    bg.events().pevPercentDone(30, abort);
    bg.events().pevProgressInfo("HttpInfo", "x");
    EXPECT_EQ(bg.get_BgPercentDone(), 30);
    ASSERT_GE(bg.get_EventLogCount(), 2);
    X name, value;
    bg.EventLogName(bg.get_EventLogCount() - 1, name);
    bg.EventLogValue(bg.get_EventLogCount() - 1, value);
    EXPECT_STREQ(name.getUtf8(), "HttpInfo");
    EXPECT_STREQ(value.getUtf8(), "x");
    bg.ClearBgEventLog();
    EXPECT_EQ(bg.get_EventLogCount(), 0);
    bg.BgTaskAbort();
    abort = false;
    bg.events().pevAbortCheck(abort);
    EXPECT_TRUE(abort);

    lvtest::RecordingLog log;
    EXPECT_TRUE(bg.checkBgTaskRunning(log));
    log.EnterContext("call", true);
    bg.setRunning(true);
    EXPECT_FALSE(bg.checkBgTaskRunning(log));
    EXPECT_TRUE(log.hasError("Cannot do this while background HTTP task on this object instance is running."));

    // The component's hand-over slot.
    Http h;
    ClsHttpResponse* r = ClsHttpResponse::createNewCls();
    h->setBgResponseObject(r);
    EXPECT_EQ(h->BgResponseObject(), r);
    EXPECT_EQ(h->BgResponseObject(), nullptr);
    h->setBgResponseObject(r);  // freed with the component
}

// ---- Against real servers ----

struct StatusCase {
    int server;  // 0 nginx, 1 lighttpd, 2 httpbin
    const char* path;
    int status;
    const char* body;       // in the body, or null
    const char* finalPath;  // after redirects, or null
};

const StatusCase kStatusCases[] = {
    {0, "/t.txt", 200, "plain text", nullptr},  {0, "/s204", 204, nullptr, nullptr},
    {0, "/r1", 200, "plain text", "/t.txt"},    {0, "/missing", 404, "404 Not Found", nullptr},
    {0, "/s500", 500, "server broke", nullptr}, {1, "/t.txt", 200, "plain text", nullptr},
    {1, "/c/none.sh", 204, nullptr, nullptr},   {1, "/r1", 200, "plain text", "/t.txt"},
    {1, "/missing", 404, "404", nullptr},       {1, "/c/fail.sh", 500, "server broke", nullptr},
    {2, "/get", 200, "\"url\"", nullptr},       {2, "/status/204", 204, nullptr, nullptr},
    {2, "/redirect/3", 200, "\"url\"", "/get"}, {2, "/status/404", 404, nullptr, nullptr},
    {2, "/status/500", 500, nullptr, nullptr},
};

TEST(HttpComponentPeers, StatusTablePerMethodFamily) {
    Servers s;
    ASSERT_TRUE(s.up()) << s.dir.read("nginx.err") << s.dir.read("l.err");
    const Peer* peers[] = {s.nginx.get(), s.lighttpd.get(), s.httpbin.get()};
    Http h;
    for (const StatusCase& c : kStatusCases) {
        const std::string base = Servers::base(*peers[c.server]);
        const std::string url = base + c.path;
        SCOPED_TRACE(url);
        const bool fails = c.status >= 400;

        std::string body;
        EXPECT_EQ(h.quickGet(url, body), !fails) << h.log();
        EXPECT_EQ(h->get_LastStatus(), c.status);
        if (c.body) EXPECT_TRUE(contains(body, c.body)) << body;
        if (c.body) EXPECT_TRUE(contains(h.get(&ClsHttp::get_LastResponseBody), c.body));
        EXPECT_TRUE(contains(h.get(&ClsHttp::get_LastResponseHeader), "Date: "))
            << h.get(&ClsHttp::get_LastResponseHeader);
        EXPECT_EQ(h->get_WasRedirected(), c.finalPath != nullptr);
        if (c.finalPath) EXPECT_EQ(h.get(&ClsHttp::get_FinalRedirectUrl), base + c.finalPath);

        std::string text;
        EXPECT_EQ(h.quickGetStr(url, text), !fails) << h.log();
        EXPECT_EQ(h->get_LastStatus(), c.status);
        if (c.body) EXPECT_TRUE(contains(text, c.body)) << text;

        X u(url);
        Response obj(h->QuickGetObj(u, nullptr));
        ASSERT_TRUE(obj.r) << h.log();
        EXPECT_EQ(obj.r->get_StatusCode(), c.status);
        EXPECT_EQ(h->get_LastStatus(), c.status);
        EXPECT_EQ(h.get(&ClsHttp::get_LastResponseBody), "");
        if (c.body) EXPECT_TRUE(contains(obj.body(), c.body));

        X verb("get");
        Response viaVerb(h->QuickRequest(verb, u, nullptr));
        ASSERT_TRUE(viaVerb.r) << h.log();
        EXPECT_EQ(viaVerb.r->get_StatusCode(), c.status);

        Response head(h->GetHead(u, nullptr));
        ASSERT_TRUE(head.r) << h.log();
        // HEAD is not redirected: its answer is the first hop's.
        if (c.finalPath)
            EXPECT_EQ(head.r->get_StatusCode() / 100, 3);
        else
            EXPECT_EQ(head.r->get_StatusCode(), c.status);
        EXPECT_EQ(head.body(), "");

        ClsHttpRequest* req = ClsHttpRequest::createNewCls();
        X path(c.path), domain("127.0.0.1");
        req->put_Path(path);
        Response sync(h->SynchronousRequest(domain, peers[c.server]->port(), false, *req, nullptr));
        req->deleteSelf();
        ASSERT_TRUE(sync.r) << h.log();
        EXPECT_EQ(sync.r->get_StatusCode(), c.status);
        EXPECT_EQ(h->get_LastStatus(), c.status);
        if (c.body) EXPECT_TRUE(contains(sync.body(), c.body));
    }

    // httpbin echoes the verbs of the text methods.
    const std::string bin = Servers::base(*s.httpbin);
    X put(bin + "/put"), del(bin + "/delete"), out;
    EXPECT_TRUE(h->QuickPutStr(put, nullptr, out)) << h.log();
    EXPECT_TRUE(contains(out.getUtf8(), "\"url\":\"" + bin + "/put\"")) << out.getUtf8();
    EXPECT_TRUE(h->QuickDeleteStr(del, nullptr, out)) << h.log();
    EXPECT_TRUE(contains(out.getUtf8(), "/delete")) << out.getUtf8();
    X wrongVerb(bin + "/get");
    EXPECT_FALSE(h->QuickDeleteStr(wrongVerb, nullptr, out));
    EXPECT_EQ(h->get_LastStatus(), 405);

    // The 65,536-byte rule.
    const std::string big = Servers::base(*s.nginx) + "/big.html";
    std::string body;
    ASSERT_TRUE(h.quickGet(big, body));
    EXPECT_EQ(body, s.big);
    EXPECT_EQ(h.get(&ClsHttp::get_LastResponseBody), "");
    h->put_KeepResponseBody(true);
    ASSERT_TRUE(h.quickGet(big, body));
    EXPECT_EQ(h.get(&ClsHttp::get_LastResponseBody), s.big);

    // QuickGetSb and QuickGetBd, and the parameters of QuickRequestParams
    // as httpbin reads them back.
    ClsStringBuilder* sb = ClsStringBuilder::createNewCls();
    X text(Servers::base(*s.lighttpd) + "/t.txt");
    EXPECT_TRUE(h->QuickGetSb(text, *sb, nullptr));
    EXPECT_STREQ(sb->m_str.getUtf8(), "plain text\n");
    sb->deleteSelf();
    ClsBinData* bd = ClsBinData::createNewCls();
    EXPECT_TRUE(h->QuickGetBd(text, *bd, nullptr));
    EXPECT_EQ(bd->m_data.getSize(), 11u);
    bd->deleteSelf();
    ClsJsonObject* json = ClsJsonObject::createNewCls();
    X doc(R"({"a b":"x&y=z","n":2})");
    ASSERT_TRUE(json->Load(doc));
    X verb("GET"), args(bin + "/get?");
    Response params(h->QuickRequestParams(verb, args, *json, nullptr));
    json->deleteSelf();
    ASSERT_TRUE(params.r);
    EXPECT_TRUE(contains(params.body(), "\"a b\":\"x&y=z\"")) << params.body();
    EXPECT_TRUE(contains(params.body(), "\"n\":\"2\"")) << params.body();
}

TEST(HttpComponentPeers, CookiesLandWhereTheCookieStoreWritesThem) {
    Servers s;
    ASSERT_TRUE(s.up());
    TempDir cookies;
    Http h;
    X dir(cookies.path());
    h->put_CookieDir(dir);
    const std::string bin = Servers::base(*s.httpbin);
    std::string text;
    ASSERT_TRUE(h.quickGetStr(bin + "/cookies/set?flavour=oat", text)) << h.log();
    EXPECT_TRUE(contains(text, "\"flavour\":\"oat\"")) << text;  // sent back after the redirect
    X domain("127.0.0.1"), xml;
    ASSERT_TRUE(h->GetCookieXml(domain, xml)) << h.log();
    const std::string files = toolOutput("ls " + cookies.path());
    ASSERT_FALSE(files.empty());
    std::string onDisk = cookies.read(files.substr(0, files.find('\n')));
    if (onDisk.compare(0, 3, "\xEF\xBB\xBF") == 0) onDisk.erase(0, 3);
    EXPECT_EQ(xml.getUtf8(), onDisk);
    EXPECT_TRUE(contains(onDisk, "oat")) << onDisk;

    // In memory: what is set for one host is read for another of the same
    // base domain.
    Http m;
    X memory("memory"), a("www.example.com"), b("shop.example.com"), doc("<cookies><cookie key=\"x\"/></cookies>"), got;
    m->put_CookieDir(memory);
    EXPECT_FALSE(m->GetCookieXml(a, got));
    EXPECT_EQ(std::string(got.getUtf8()), "");
    ASSERT_TRUE(m->SetCookieXml(a, doc));
    ASSERT_TRUE(m->GetCookieXml(b, got));
    EXPECT_STREQ(got.getUtf8(), doc.getUtf8());
}

TEST(HttpComponentThreads, OneComponentSerialisesTwoCallers) {
    Servers s;
    ASSERT_TRUE(s.up());
    const std::string url = Servers::base(*s.nginx) + "/t.txt";
    auto run = [&url](ClsHttp* h, std::vector<std::string>& conns) {
        for (int i = 0; i < 20; ++i) {
            X u(url);
            ClsHttpResponse* r = h->QuickGetObj(u, nullptr);
            if (!r) {
                conns.push_back("failed");
                continue;
            }
            X name("X-Conn"), v;
            r->GetHeaderField(name, v);
            conns.push_back(v.getUtf8());
            r->deleteSelf();
        }
    };
    // One component: one request at a time, so one kept-alive connection.
    Http shared;
    std::vector<std::string> a, b;
    std::thread t1(run, shared.h, std::ref(a)), t2(run, shared.h, std::ref(b));
    t1.join();
    t2.join();
    for (const auto& c : b) a.push_back(c);
    for (const auto& c : a) EXPECT_EQ(c, a[0]);
    // Two components: two connections.
    Http one, two;
    std::vector<std::string> c1, c2;
    std::thread t3(run, one.h, std::ref(c1)), t4(run, two.h, std::ref(c2));
    t3.join();
    t4.join();
    EXPECT_NE(c1[0], c2[0]);
    EXPECT_NE(c1[0], "failed");
}

TEST(HttpComponentPeers, BrowserRetryTruncationCodingsAndCredentials) {
    Scripted s;
    ASSERT_TRUE(canConnect(s.peer->port()));
    Http h;
    std::string text;
    EXPECT_TRUE(h.quickGetStr(s.url("/azure"), text)) << h.log();
    EXPECT_EQ(text, "browser ok");
    EXPECT_TRUE(h->get_MimicFireFox());
    Http ie;
    ie->put_MimicIE(true);
    ie->put_MimicIE(false);
    X agent("plain-client/1");
    ie->put_UserAgent(agent);
    ie->put_MimicIE(true);
    EXPECT_FALSE(ie.quickGetStr(s.url("/azure"), text));  // no retry while imitating already
    EXPECT_EQ(ie->get_LastStatus(), 403);
    EXPECT_EQ(text, "refused");
    EXPECT_EQ(ie.get(&ClsHttp::get_LastResponseBody), "refused");

    // A truncated body fails every road, its status still readable.
    std::string body;
    EXPECT_FALSE(h.quickGet(s.url("/truncated"), body));
    X trunc(s.url("/truncated"));
    Response obj(h->QuickGetObj(trunc, nullptr));
    EXPECT_EQ(obj.r, nullptr);
    ClsHttpRequest* req = ClsHttpRequest::createNewCls();
    X path("/truncated"), domain("127.0.0.1");
    req->put_Path(path);
    Response sync(h->SynchronousRequest(domain, s.peer->port(), false, *req, nullptr));
    req->deleteSelf();
    EXPECT_EQ(sync.r, nullptr);
    EXPECT_EQ(h->get_LastStatus(), 200);

    // A coding the engine cannot undo fails the text methods.
    EXPECT_FALSE(h.quickGetStr(s.url("/brotli"), text));
    EXPECT_TRUE(contains(h.log(), "cannot be decoded")) << h.log();

    // Last-Modified as a date.
    struct {
        const char* value;
        const char* date;
    } dates[] = {{"Wed,%2009%20Jun%202021%2010:18:14%20GMT", "2021-06-09"},
                 {"yesterday", ""},
                 {"Wed,%2009%20June%202021%2010:18:14%20GMT", ""}};
    for (const auto& d : dates) {
        ASSERT_TRUE(h.quickGet(s.url(std::string("/lastmod?") + d.value), body));
        EXPECT_EQ(h.get(&ClsHttp::get_LastModDate), d.date) << d.value;
    }

    // A login in a URL serves that request alone.
    Http c;
    ASSERT_TRUE(c.quickGetStr("http://eve:secret@127.0.0.1:" + std::to_string(s.peer->port()) + "/auth", text));
    c->put_VerboseLogging(true);
    ASSERT_TRUE(c.quickGetStr("http://eve:secret@127.0.0.1:" + std::to_string(s.peer->port()) + "/auth", text));
    EXPECT_FALSE(contains(c.log(), "secret")) << c.log();
    EXPECT_EQ(c.get(&ClsHttp::get_Login), "");
    EXPECT_EQ(c.get(&ClsHttp::get_Password), "");
    ASSERT_TRUE(c.quickGetStr(s.url("/auth"), text));
    EXPECT_EQ(text, "none");
}

// The bytes we send beside curl's for the same fields.
TEST(HttpComponentPeers, RequestBytesMatchCurl) {
    Recorder rec;
    ASSERT_GT(rec.port(), 0);
    const std::string url = "http://127.0.0.1:" + std::to_string(rec.port()) + "/p/q?x=1&y=%20";
    Http h;
    X agent("lv-test/1"), referer("http://ref.test/"), lang("en");
    h->put_UserAgent(agent);
    h->put_Referer(referer);
    h->put_AcceptLanguage(lang);
    ASSERT_TRUE(h.header("X-Custom", "v 1"));
    auto lines = [](const std::string& raw) {
        std::vector<std::string> out;
        for (size_t at = 0, end; (end = raw.find("\r\n", at)) != std::string::npos && end != at; at = end + 2)
            out.push_back(raw.substr(at, end - at));
        if (!out.empty()) std::sort(out.begin() + 1, out.end());
        return out;
    };
    const std::string fields =
        " -H 'User-Agent: lv-test/1' -H 'Referer: http://ref.test/' -H 'Accept-Language: en' -H 'X-Custom: v 1' ";
    struct {
        const char* what;
        std::function<bool()> ours;
        std::string curlArgs;
    } cases[] = {
        {"GET",
         [&] {
             std::string body;
             return h.quickGet(url, body);
         },
         fields + "-H 'Accept-Encoding: identity'"},
        {"DELETE",
         [&] {
             X verb("DELETE"), u(url);
             Response r(h->QuickRequest(verb, u, nullptr));
             return r.r != nullptr;
         },
         fields + "-H 'Accept-Encoding: identity' -X DELETE"},
        {"PUT",
         [&] {
             X u(url), out;
             return h->QuickPutStr(u, nullptr, out);
         },
         fields + "-H 'Accept-Encoding: identity' -H 'Content-Length: 0' -X PUT"},
        // HEAD drops the agent, Accept and Accept-Language fields.
        {"HEAD",
         [&] {
             X u(url);
             Response r(h->GetHead(u, nullptr));
             return r.r != nullptr;
         },
         "-I -H 'User-Agent:' -H 'Accept:' -H 'Referer: http://ref.test/' -H 'X-Custom: v 1'"},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(c.ours()) << c.what << h.log();
        const std::string ours = rec.next();
        runTool("curl -s -o /dev/null " + c.curlArgs + " '" + url + "'");
        const std::string theirs = rec.next();
        EXPECT_EQ(lines(ours), lines(theirs)) << c.what << "\n" << ours << "\n----\n" << theirs;
    }
}

// tinyproxy refusing the tunnel of an https request: with no credentials
// (its 407) and with wrong ones (its 401), ConnectFailReason is 50.
TEST(HttpComponentPeers, ProxyRefusalsLeaveConnectFailReason) {
    TempDir dir;
    const int port = lvtest::freeLoopbackPort();
    dir.write("tp.conf",
              "Port " + std::to_string(port) + "\nListen 127.0.0.1\nAllow 127.0.0.1\nTimeout 30\nBasicAuth u p\n");
    BackgroundProcess proxy("exec tinyproxy -d -c " + dir.file("tp.conf") + " >" + dir.file("out") + " 2>&1");
    for (int i = 0; i < 200 && !canConnect(port); ++i) usleep(50000);
    ASSERT_TRUE(canConnect(port)) << dir.read("out");
    for (const char* password : {"", "wrong"}) {
        SCOPED_TRACE(password);
        Http http;
        X host("127.0.0.1"), login(*password ? "u" : ""), pw(password), method("Basic");
        http->put_ProxyDomain(host);
        http->put_ProxyPort(port);
        http->put_ProxyLogin(login);
        http->put_ProxyPassword(pw);
        http->put_ProxyAuthMethod(method);
        std::string page;
        EXPECT_FALSE(http.quickGetStr("https://127.0.0.1:" + std::to_string(lvtest::freeLoopbackPort()) + "/", page));
        EXPECT_EQ(http->get_ConnectFailReason(), 50) << http.log();
    }
}

// Field names with bytes above 0x7F: one that is not UTF-8 is read as
// ISO-8859-1, one that is stays as it is, a leading byte order mark goes;
// each name listed looks its field up.
TEST(HttpComponentPeers, HeaderNamesAboveAsciiListAndLookUpAlike) {
    Scripted server;
    Http http;
    X url(server.url("/names"));
    Response r(http->QuickGetObj(url, nullptr));
    ASSERT_NE(r.r, nullptr) << http.log();
    std::map<std::string, std::string> fields;
    for (int i = 0; i < r.r->get_NumHeaderFields(); ++i) {
        X name, value, found;
        ASSERT_TRUE(r.r->GetHeaderName(i, name));
        ASSERT_TRUE(r.r->GetHeaderValue(i, value));
        EXPECT_TRUE(name.isValidUtf8()) << name.getUtf8();
        EXPECT_TRUE(r.r->GetHeaderField(name, found)) << name.getUtf8();
        EXPECT_STREQ(found.getUtf8(), value.getUtf8());
        fields[name.getUtf8()] = value.getUtf8();
    }
    EXPECT_EQ(fields["X-Caf\xC3\xA9"], "latin");
    EXPECT_EQ(fields["X-Na\xC3\xAFve"], "utf8");
    EXPECT_EQ(fields["X-Plain"], "ascii");
    EXPECT_EQ(fields["X-Bom"], "bom");
}

}  // namespace
