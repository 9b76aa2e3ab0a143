// The HTTP component's requests with bodies and its downloads: a python3
// server reports the SHA-256 of each body it decoded (gzip undone,
// Content-MD5 checked), httpbin decodes forms, python3's xmlrpc.server
// answers calls, and nginx serves ranges for the downloads, whose files
// and digests are checked against sha256sum, sha1sum and md5sum.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include "../support/Utf16Text.h"
#include "HttpComponentPeers.h"
#include "http/ClsHttpRequest.h"
#include "json/ClsJsonObject.h"
#include "util/ClsBinData.h"
#include "lumvek/C_LvHttpResponseU.h"
#include "lumvek/C_LvHttpU.h"
#include "lumvek/C_LvString.h"
#include "lumvek/LvHttpU.h"
#include "lumvek/LvString.h"
#include "util/ClsStringBuilder.h"

using namespace httptest;
using lvtest::U16;
using lvtest::utf8;

namespace {

// POST and PUT answer JSON describing the body as it arrived: the SHA-256
// of the decoded bytes, whether a Content-MD5 matched, the header fields.
// /status/N answers N, /big answers 70,000 bytes of text. GET /whole/F
// serves F ignoring any range, /badrange/F answers 206 from byte 5 always,
// /latin1 sends ISO-8859-1 bytes, /chunked five bytes in two chunks.
const char* const kEcho = R"PY(
import base64, gzip, hashlib, json, os, sys
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
root = sys.argv[2]
class H(BaseHTTPRequestHandler):
    protocol_version = 'HTTP/1.1'
    def log_message(self, *a): pass
    def answer(self, status, body, ctype='application/json', fields=()):
        self.send_response(status)
        for k, v in fields: self.send_header(k, v)
        self.send_header('Content-Type', ctype)
        self.send_header('Content-Length', str(len(body)))
        self.end_headers()
        self.wfile.write(body)
    def record(self):
        n = int(self.headers.get('Content-Length', '0'))
        raw = self.rfile.read(n)
        plain = gzip.decompress(raw) if self.headers.get('Content-Encoding') == 'gzip' else raw
        md5 = self.headers.get('Content-MD5')
        info = {'verb': self.command, 'path': self.path, 'size': len(plain),
                'sha256': hashlib.sha256(plain).hexdigest(),
                'md5ok': None if md5 is None else base64.b64encode(hashlib.md5(plain).digest()).decode() == md5,
                'headers': {k.lower(): v for k, v in self.headers.items()}}
        if self.path == '/big': return self.answer(200, b'b' * 70000, 'text/plain')
        status = int(self.path[8:]) if self.path.startswith('/status/') else 200
        self.answer(status, json.dumps(info, sort_keys=True).encode())
    do_POST = do_PUT = record
    def do_GET(self):
        parts = self.path.split('/')
        if self.path == '/latin1': return self.answer(200, b'caf\xe9', 'text/plain')
        if self.path == '/chunked':
            self.send_response(200)
            self.send_header('Content-Type', 'text/plain')
            self.send_header('Transfer-Encoding', 'chunked')
            self.end_headers()
            self.wfile.write(b'3\r\nabc\r\n2\r\nde\r\n0\r\n\r\n')
            return
        data = open(os.path.join(root, parts[-1]), 'rb').read()
        if parts[1] == 'whole': self.answer(200, data, 'application/octet-stream')
        else: self.answer(206, data[5:], 'application/octet-stream',
                          [('Content-Range', 'bytes 5-%d/%d' % (len(data) - 1, len(data)))])
ThreadingHTTPServer(('127.0.0.1', int(sys.argv[1])), H).serve_forever()
)PY";

// Takes its port from the first argument. reverse turns the decoded characters around, not the
// bytes, so its answer shows whether the server understood the charset of the call.
const char* const kXmlRpc = R"PY(
import sys
from xmlrpc.server import SimpleXMLRPCServer
s = SimpleXMLRPCServer(('127.0.0.1', int(sys.argv[1])), logRequests=False)
s.register_function(lambda a, b: a + b, 'add')
s.register_function(lambda t: t[::-1], 'reverse')
s.serve_forever()
)PY";

// The tools print the digest, blanks and the path; cut keeps the first field and the loop drops
// the newline. The result is in small letters, and it is empty if the tool prints nothing.
std::string digestOf(const std::string& tool, const std::string& path) {
    std::string out = runTool(tool + " " + path + " | cut -d' ' -f1").out;
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
    return out;
}

// The echo server, httpbin, xmlrpc.server and nginx over one directory.
struct Peers {
    // Declared first, so it is built before the servers and destroyed after them. They read their
    // scripts, configuration and served files from it.
    TempDir dir;
    std::unique_ptr<Peer> echo, xmlrpc, nginx, httpbin;
    std::string data;  // data.bin, 200,000 bytes of every value; huge.bin, 1 GiB

    // The order counts: the root directory comes before the files in it, and each script or
    // configuration is written before the server that reads it is started.
    Peers() {
        runTool("mkdir -p " + dir.file("root"));
        // Since 7 is odd, each run of 256 indexes yields every byte value once, and i / 256 shifts
        // each following run by one: index 0 gives 0, index 1 gives 7, index 256 gives 1. A block
        // that is lost, repeated or misplaced therefore changes the content.
        for (int i = 0; i < 200000; ++i) data.push_back(static_cast<char>((i * 7 + i / 256) & 0xff));
        dir.write("root/data.bin", data);
        dir.write("root/ten.txt", "0123456789");
        dir.write("echo.py", kEcho);
        dir.write("rpc_server.py", kXmlRpc);
        // PORT stands where the script reads its first argument, the port; the served directory is
        // the second.
        echo.reset(new Peer("/usr/bin/python3 " + dir.file("echo.py") + " PORT " + dir.file("root")));
        xmlrpc.reset(new Peer("/usr/bin/python3 " + dir.file("rpc_server.py") + " PORT"));
        // huge.bin: 1 GiB, sparse.
        runTool("truncate -s 1G " + dir.file("root/huge.bin"));
        dir.write("n.conf",
                  nginxConfig(dir, "    listen 127.0.0.1:LISTEN_AT;\n    location = /r { return 302 /ten.txt; }\n"));
        // The port is not known when the configuration is written, so sed puts it in place of
        // LISTEN_AT just before nginx starts. exec and the two directives leave nginx as one
        // foreground process in place of the shell.
        nginx.reset(new Peer("sh -c 'sed -i s/LISTEN_AT/PORT/ " + dir.file("n.conf") + " && exec nginx -p " +
                             dir.path() + " -c " + dir.file("n.conf") +
                             " -e stderr -g \"daemon off; master_process off;\" 2>" + dir.file("nginx.err") + "'"));
        httpbin.reset(
            new Peer("/usr/bin/python3 -c \"import logging, httpbin, werkzeug.serving as s; "
                     "logging.getLogger('werkzeug').setLevel(logging.ERROR); "
                     "s.run_simple('127.0.0.1', PORT, httpbin.app)\" 2>/dev/null"));
    }
    // Every test asserts this first, so a server that did not start fails the test here and not as
    // a puzzling result further down.
    bool up() {
        return canConnect(echo->port()) && canConnect(xmlrpc->port()) && canConnect(nginx->port()) &&
               canConnect(httpbin->port());
    }
    std::string echoUrl(const std::string& path) const { return Servers::base(*echo) + path; }
    std::string nginxUrl(const std::string& path) const { return Servers::base(*nginx) + path; }
};

// One JSON member of the echo server's report, as text.
std::string member(const std::string& json, const std::string& path) {
    // Objects from createNewCls are released with deleteSelf. The path is dotted, as in
    // "headers.accept". The tests count on a missing member giving an empty string and a JSON null
    // giving "null".
    ClsJsonObject* j = ClsJsonObject::createNewCls();
    X text(json), p(path), out;
    j->Load(text);
    j->StringOf(p, out);
    j->deleteSelf();
    return out.getUtf8();
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// ---- Bodies ----

TEST(HttpBodies, BodiesArriveByteEqualAndDecoded) {
    // Seven methods are sent under each of the four combinations of MD5 and gzip, 28 requests in
    // all. The server hashes what it decoded, and that digest is compared with one made by a
    // separate tool from a file with the expected bytes.
    Peers p;
    ASSERT_TRUE(p.up());
    Http h;
    // The bytes each method must deliver, checked by sha256sum.
    std::string bytes;
    // 3000 bytes cover every value more than eleven times, so a body cut at a zero byte or with
    // altered line ends gives another digest.
    for (int i = 0; i < 3000; ++i) bytes.push_back(static_cast<char>(i & 0xff));
    p.dir.write("bytes.bin", bytes);
    // The literal is split because e is a hex digit: written in one piece, the escape would
    // swallow it. The file holds five bytes, one per character in ISO-8859-1.
    p.dir.write("latin1.txt",
                "Gr\xfc\xdf"
                "e");
    const std::string bytesSha = digestOf("sha256sum", p.dir.file("bytes.bin"));
    const std::string latinSha = digestOf("sha256sum", p.dir.file("latin1.txt"));
    // The text is UTF-8 here, seven bytes, and must arrive as the five of latin1.txt. One content
    // type is used for texts and bytes alike, so any addition a method made to it would show.
    X url(p.echoUrl("/up")), type("application/octet-stream"), text("Grüße"), latin1("iso-8859-1");
    DataBuffer db;
    // The same buffer is sent in every round, so a method that compressed or changed it in place
    // would spoil the digest of the next.
    db.append(bytes.data(), static_cast<unsigned>(bytes.size()));
    ClsBinData* bd = ClsBinData::createNewCls();
    bd->m_data.append(db);
    ClsStringBuilder* sb = ClsStringBuilder::createNewCls();
    sb->m_str.copyFromX(text);
    X post("POST"), put("PUT"), path(p.dir.file("bytes.bin"));
    for (bool md5 : {false, true}) {
        for (bool gzip : {false, true}) {
            SCOPED_TRACE(std::to_string(md5) + std::to_string(gzip));
            // send returns the server's report whether the method gives a response object or fills
            // an output text, so one loop can check all of them. The lambdas refer to the loop's
            // md5 and gzip and are used only within that round.
            struct Row {
                const char* name;
                std::function<std::string()> send;
                std::string sha;
            } rows[] = {
                {"PText", [&] { return Response(h->PText(post, url, text, latin1, type, md5, gzip, nullptr)).body(); },
                 latinSha},
                {"PTextSb",
                 [&] { return Response(h->PTextSb(put, url, *sb, latin1, type, md5, gzip, nullptr)).body(); },
                 latinSha},
                {"PBinary", [&] { return Response(h->PBinary(put, url, db, type, md5, gzip, nullptr)).body(); },
                 bytesSha},
                {"PBinaryBd", [&] { return Response(h->PBinaryBd(post, url, *bd, type, md5, gzip, nullptr)).body(); },
                 bytesSha},
                {"PutText",
                 [&] {
                     // This family returns a bool and puts the body in out, so success is checked
                     // here, inside the lambda.
                     X out;
                     EXPECT_TRUE(h->PutText(url, text, latin1, type, md5, gzip, nullptr, out)) << h.log();
                     return std::string(out.getUtf8());
                 },
                 latinSha},
                {"PostBinary",
                 [&] {
                     X out;
                     EXPECT_TRUE(h->PostBinary(url, db, type, md5, gzip, nullptr, out)) << h.log();
                     return std::string(out.getUtf8());
                 },
                 bytesSha},
                {"PutBinary",
                 [&] {
                     X out;
                     EXPECT_TRUE(h->PutBinary(url, db, type, md5, gzip, nullptr, out)) << h.log();
                     return std::string(out.getUtf8());
                 },
                 bytesSha},
            };
            for (Row& r : rows) {
                SCOPED_TRACE(r.name);
                const std::string report = r.send();
                // The server undoes gzip before hashing, so the expected digest is the same with
                // and without compression.
                EXPECT_EQ(member(report, "sha256"), r.sha) << report << h.log();
                // The server computes its MD5 over the decompressed bytes. "true" with gzip on
                // therefore means the field was made from the plain body, before compression.
                // "null" means no field was sent.
                EXPECT_EQ(member(report, "md5ok"), md5 ? "true" : "null") << report;
                // An empty string means the field was absent, so a body that was not compressed
                // must not claim an encoding.
                EXPECT_EQ(member(report, "headers.content-encoding"), gzip ? "gzip" : "") << report;
                EXPECT_EQ(member(report, "headers.content-type"), "application/octet-stream");
            }
        }
    }
    // A file is streamed as it is: MD5 and gzip do not apply.
    const std::string report = Response(h->PFile(post, url, path, type, true, true, nullptr)).body();
    EXPECT_EQ(member(report, "sha256"), bytesSha) << h.log();
    // Both flags were passed as true, yet no Content-MD5 arrived.
    EXPECT_EQ(member(report, "md5ok"), "null");
    EXPECT_EQ(member(report, "headers.content-encoding"), "");
    // An empty body is not compressed.
    DataBuffer empty;
    const std::string none = Response(h->PBinary(post, url, empty, type, false, true, nullptr)).body();
    // Compressing nothing would still produce a gzip header and trailer, so a size of 0 together
    // with the missing encoding field shows that the step was skipped.
    EXPECT_EQ(member(none, "size"), "0");
    EXPECT_EQ(member(none, "headers.content-encoding"), "");
    bd->deleteSelf();
    sb->deleteSelf();
}

// The methods judge an error status differently. PText returns the response but logs a failure,
// PostJson returns it and logs success, and those with an output text return false yet still fill
// it. With no answer from a server, the response methods return null.
TEST(HttpBodies, StatusColumnAndFailures) {
    Peers p;
    ASSERT_TRUE(p.up());
    Http h;
    // The path makes the echo server answer 404 with its usual report, so the body can be checked
    // on a failed status. The local utf8 hides the conversion function of that name in this test.
    X url(p.echoUrl("/status/404")), type("text/plain"), text("x"), utf8("utf-8"), post("POST"), out;
    DataBuffer db;
    db.append("x", 1);
    {
        Response r(h->PText(post, url, text, utf8, type, false, false, nullptr));
        ASSERT_TRUE(r.r);
        EXPECT_EQ(r.r->get_StatusCode(), 404);
        EXPECT_TRUE(contains(h.log(), "Failed.")) << h.log();
    }
    {
        Response r(h->PostJson(url, text, nullptr));
        ASSERT_TRUE(r.r);
        EXPECT_EQ(r.r->get_StatusCode(), 404);
        // The same 404 as above, but for PostJson any response received counts as success; a
        // caller has to look at the status code.
        EXPECT_TRUE(contains(h.log(), "Success.")) << h.log();
    }
    EXPECT_FALSE(h->PutText(url, text, utf8, type, false, false, nullptr, out));
    // The call returned false, but the error body is delivered; the verb in it shows that it
    // belongs to this request.
    EXPECT_EQ(member(out.getUtf8(), "verb"), "PUT");
    EXPECT_FALSE(h->PostBinary(url, db, type, false, false, nullptr, out));
    EXPECT_EQ(member(out.getUtf8(), "verb"), "POST");
    EXPECT_EQ(h->get_LastStatus(), 404);
    EXPECT_FALSE(h->XmlRpc(url, text, nullptr, out));
    // The text has no XML declaration and arrives as its single byte. The space after the colon is
    // how Python's json module writes it.
    EXPECT_TRUE(contains(out.getUtf8(), "\"size\": 1")) << out.getUtf8();

    // Nobody listening: no response at all.
    const int closed = tlstest::freeLoopbackPort();
    X gone("http://127.0.0.1:" + std::to_string(closed) + "/");
    // Bounds the two attempts below, which go to a port where nothing listens.
    h->put_ConnectTimeout(5);
    EXPECT_EQ(h->PText(post, gone, text, utf8, type, false, false, nullptr), nullptr);
    // Unlike after a 404, PostJson has no response to return here, so null is the sign of a failed
    // connection.
    EXPECT_EQ(h->PostJson(gone, text, nullptr), nullptr);

    // A missing file; a text the charset cannot hold is not sent lossy.
    X missing(p.dir.file("nope.bin"));
    // The URL would have answered, so null shows that the missing file stopped the call.
    EXPECT_EQ(h->PFile(post, url, missing, type, false, false, nullptr), nullptr);
    EXPECT_TRUE(contains(h.log(), "Local file does not exist.")) << h.log();
    // Despite its name, euro holds an omega, which ISO-8859-1 has no code for. The call must fail
    // and not send a substitute character.
    X euro("5 Ω"), latin1("iso-8859-1");
    EXPECT_EQ(Response(h->PText(post, url, euro, latin1, type, false, false, nullptr)).r, nullptr);
    EXPECT_TRUE(contains(h.log(), "Failed to convert text body to the given charset")) << h.log();

    // A 70,000-byte answer: all of it in the output, none kept.
    X big(p.echoUrl("/big"));
    EXPECT_TRUE(h->PostBinary(big, db, type, false, false, nullptr, out)) << h.log();
    EXPECT_EQ(out.getSizeUtf8(), 70000u);
    // The component's own copy of the last body is empty for an answer of this size, so a caller
    // who needs the text must take it from the output.
    EXPECT_EQ(h.get(&ClsHttp::get_LastResponseBody), "");
}

// m_progressOnResponse tells which direction the percentage follows: true for the answer, false
// for the upload. It is read after each request, as the request left it.
TEST(HttpBodies, PercentDoneFollowsTheUploadOfLargeBodiesAndPuts) {
    Peers p;
    ASSERT_TRUE(p.up());
    Http h;
    // The verb put is in small letters on purpose to the check: it has to be recognised as PUT in
    // that form too.
    X url(p.echoUrl("/up")), type("application/octet-stream"), post("POST"), put("put"), utf8("utf-8"), one("1");
    // The limit lies between the first two rows: a POST of 8192 bytes still reports on the
    // response, and one byte more reports on the upload. For PUT even a single byte reports on the
    // upload.
    struct {
        X* verb;
        unsigned size;
        bool onResponse;
    } rows[] = {{&post, 8192, true}, {&post, 8193, false}, {&put, 1, false}};
    for (auto& r : rows) {
        DataBuffer db;
        for (unsigned i = 0; i < r.size; ++i) db.appendChar('a');
        // The temporary takes the returned response and is gone at the end of the statement; only
        // the flag on the component matters here.
        Response(h->PBinary(*r.verb, url, db, type, false, false, nullptr));
        EXPECT_EQ(h->control().m_progressOnResponse, r.onResponse) << r.size;
    }
    Response(h->PText(put, url, one, utf8, type, false, false, nullptr));
    EXPECT_FALSE(h->control().m_progressOnResponse);
}

// Each kind of body goes to the server that can judge it: the echo server for exact bytes and
// headers, xmlrpc.server for calls it really executes, and httpbin for form fields it decodes.
TEST(HttpBodies, JsonXmlXmlRpcAndForms) {
    Peers p;
    ASSERT_TRUE(p.up());
    Http h;
    X url(p.echoUrl("/j")), json("{\"a\":1}"), charset("utf-8");
    std::string report = Response(h->PostJson(url, json, nullptr)).body();
    // The component's Accept setting is sent as long as it has a value.
    EXPECT_EQ(member(report, "headers.accept"), "*/*");
    EXPECT_EQ(member(report, "headers.content-type"), "application/json");
    X empty;
    // With the setting emptied, PostJson supplies application/json by itself. The setting stays
    // empty for the rest of this test.
    h->put_Accept(empty);
    report = Response(h->PostJson(url, json, nullptr)).body();
    EXPECT_EQ(member(report, "headers.accept"), "application/json");
    ClsJsonObject* obj = ClsJsonObject::createNewCls();
    obj->Load(json);
    X vendor("application/vnd.test+json");
    report = Response(h->PostJson3(url, vendor, *obj, nullptr)).body();
    obj->deleteSelf();
    EXPECT_EQ(member(report, "headers.content-type"), "application/vnd.test+json");
    p.dir.write("j.json", "{\"a\":1}");
    // Equal digests mean the object was written in compact form, the same seven bytes as the text
    // it was loaded from; a single added space would show.
    EXPECT_EQ(member(report, "sha256"), digestOf("sha256sum", p.dir.file("j.json")));

    X xml("<a>ü</a>"), latin1("iso-8859-1");
    report = Response(h->PostXml(url, xml, latin1, nullptr)).body();
    EXPECT_EQ(member(report, "headers.content-type"), "application/xml");
    p.dir.write("a.xml", "<a>\xfc</a>");
    // In ISO-8859-1 the u with diaeresis is the single byte fc, so the body is 8 bytes. Left in
    // UTF-8 it would be 9 and the digest would differ.
    EXPECT_EQ(member(report, "sha256"), digestOf("sha256sum", p.dir.file("a.xml")));

    // XML-RPC: the charset its declaration names, as text/xml.
    X rpc("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><methodCall><methodName>x</methodName></methodCall>"), out;
    // Sent to the echo server, which runs no call but reports the verb and headers as they
    // arrived.
    ASSERT_TRUE(h->XmlRpcPut(url, rpc, nullptr, out)) << h.log();
    EXPECT_EQ(member(out.getUtf8(), "verb"), "PUT");
    EXPECT_EQ(member(out.getUtf8(), "headers.content-type"), "text/xml");
    const std::string server = Servers::base(*p.xmlrpc) + "/RPC2";
    X add(server), call(
                       "<?xml version=\"1.0\"?><methodCall><methodName>add</methodName><params>"
                       "<param><value><int>2</int></value></param><param><value><int>40</int></value></param>"
                       "</params></methodCall>");
    ASSERT_TRUE(h->XmlRpc(add, call, nullptr, out)) << h.log();
    // The server added 2 and 40, so the call was parsed and executed and not merely accepted.
    EXPECT_TRUE(contains(out.getUtf8(), "<int>42</int>")) << out.getUtf8();
    X reverse(
        "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><methodCall><methodName>reverse</methodName>"
        "<params><param><value><string>abü</string></value></param></params></methodCall>");
    ASSERT_TRUE(h->XmlRpc(add, reverse, nullptr, out)) << h.log();
    // The call declares ISO-8859-1, so its last letter must travel as one byte. If its two UTF-8
    // bytes were sent under that declaration, the server would see two characters and return them
    // swapped, and this text would not appear.
    EXPECT_TRUE(contains(out.getUtf8(), "üba")) << out.getUtf8();

    // A form: httpbin decodes it; the object keeps POST and the URL's path;
    // the component's own fields are not sent.
    X agent("component-agent");
    // Set on the component to show that it does not leak into a request sent from a request
    // object; httpbin echoes the headers it got.
    h->put_UserAgent(agent);
    ClsHttpRequest* req = ClsHttpRequest::createNewCls();
    X a("a"), av("1 2"), b("b"), bv("&=");
    // The values hold a space, an ampersand and an equals sign, the characters that break a form
    // when they are not encoded.
    req->AddParam(a, av);
    req->AddParam(b, bv);
    X form(Servers::base(*p.httpbin) + "/anything/form?x=1");
    report = Response(h->PostUrlEncoded(form, *req, nullptr)).body();
    EXPECT_EQ(member(report, "form.a"), "1 2") << report;
    EXPECT_EQ(member(report, "form.b"), "&=");
    // The query of the URL stays in the URL and is not mixed into the form fields.
    EXPECT_EQ(member(report, "args.x"), "1");
    // httpbin keeps the case of header names, while the echo server lowers them, hence the
    // capitals in this path.
    EXPECT_EQ(member(report, "headers.Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_FALSE(contains(report, "component-agent"));
    X verb, path;
    // Read back from the request object, because PostUrlEncoded changes the caller's object and
    // leaves it so.
    req->get_HttpVerb(verb);
    req->get_Path(path);
    EXPECT_STREQ(verb.getUtf8(), "POST");
    EXPECT_TRUE(contains(path.getUtf8(), "/anything/form")) << path.getUtf8();
    // The same object posts again.
    X host("127.0.0.1");
    Response again(h->SynchronousRequest(host, p.httpbin->port(), false, *req, nullptr));
    ASSERT_TRUE(again.r) << h.log();
    // The parameters survived the first post, so the object can be sent again without being
    // rebuilt.
    EXPECT_EQ(member(again.body(), "form.b"), "&=");
    req->deleteSelf();
}

// ---- Downloads ----

TEST(HttpDownloads, FilesNewAppendedAndResumed) {
    Peers p;
    ASSERT_TRUE(p.up());
    Http h;
    const std::string sourceSha = digestOf("sha256sum", p.dir.file("root/data.bin"));
    X data(p.nginxUrl("/data.bin")), local(p.dir.file("got.bin"));
    ASSERT_TRUE(h->Download(data, local, nullptr)) << h.log();
    EXPECT_EQ(digestOf("sha256sum", p.dir.file("got.bin")), sourceSha);

    X ten(p.nginxUrl("/ten.txt")), twice(p.dir.file("twice.txt"));
    // The file does not exist yet, so the first call has to create it; the second makes it 20
    // digits.
    ASSERT_TRUE(h->DownloadAppend(ten, twice, nullptr));
    ASSERT_TRUE(h->DownloadAppend(ten, twice, nullptr));
    EXPECT_EQ(readFile(p.dir.file("twice.txt")), "01234567890123456789");

    // A 404 writes no file and keeps an existing one.
    X missing(p.nginxUrl("/missing")), none(p.dir.file("none.bin"));
    EXPECT_FALSE(h->Download(missing, none, nullptr));
    EXPECT_EQ(h->get_LastStatus(), 404);
    EXPECT_FALSE(std::ifstream(p.dir.file("none.bin")).good());
    EXPECT_FALSE(h->DownloadAppend(missing, twice, nullptr));
    EXPECT_FALSE(h->ResumeDownload(missing, twice, nullptr));
    EXPECT_EQ(readFile(p.dir.file("twice.txt")), "01234567890123456789");

    // Resumed from 50,000 bytes; then complete, nginx answers 416.
    X part(p.dir.file("part.bin"));
    // A quarter of the 200,000 bytes is in place, so the server has 150,000 left to send.
    p.dir.write("part.bin", p.data.substr(0, 50000));
    ASSERT_TRUE(h->ResumeDownload(data, part, nullptr)) << h.log();
    // 206 proves that only the rest was requested; a 200 would mean the whole file came again.
    EXPECT_EQ(h->get_LastStatus(), 206);
    EXPECT_EQ(digestOf("sha256sum", p.dir.file("part.bin")), sourceSha);
    // The offset lives on the component, not in the call. Left at 50,000 it would put a range on
    // the next request.
    EXPECT_EQ(h->control().m_resumePoint, 0);
    // The file is complete now, so the range would start at its very end and there is nothing to
    // satisfy it. The method reports this as a failure even though the file is whole.
    EXPECT_FALSE(h->ResumeDownload(data, part, nullptr));
    EXPECT_EQ(h->get_LastStatus(), 416);
    EXPECT_EQ(digestOf("sha256sum", p.dir.file("part.bin")), sourceSha);
    // A later request carries no range.
    std::string body;
    ASSERT_TRUE(h.quickGet(p.nginxUrl("/ten.txt"), body));
    EXPECT_FALSE(contains(h.get(&ClsHttp::get_LastHeader), "Range")) << h.get(&ClsHttp::get_LastHeader);

    // A server that ignores the range: the whole file replaces the part;
    // one answering another range leaves the part alone.
    p.dir.write("part.bin", p.data.substr(0, 1000));
    X whole(p.echoUrl("/whole/data.bin"));
    ASSERT_TRUE(h->ResumeDownload(whole, part, nullptr)) << h.log();
    // The digest rules out an append: the 1000 bytes held plus the full answer would make 201,000.
    EXPECT_EQ(digestOf("sha256sum", p.dir.file("part.bin")), sourceSha);
    p.dir.write("part.bin", p.data.substr(0, 1000));
    X bad(p.echoUrl("/badrange/data.bin"));
    EXPECT_FALSE(h->ResumeDownload(bad, part, nullptr));
    // The server sent bytes from offset 5 where 1000 was asked for. Appending them would corrupt
    // the file, so the method fails and the first 1000 bytes remain.
    EXPECT_EQ(readFile(p.dir.file("part.bin")), p.data.substr(0, 1000));
}

// The same resume rules as for files, applied to a byte object in memory, followed by downloads
// into text and into a digest.
TEST(HttpDownloads, MemoryAndDigests) {
    Peers p;
    ASSERT_TRUE(p.up());
    Http h;
    X data(p.nginxUrl("/data.bin"));
    ClsBinData* bd = ClsBinData::createNewCls();
    bd->m_data.append("old", 3);
    ASSERT_TRUE(h->DownloadBd(data, *bd, nullptr));
    // 200,000 and not 200,003: DownloadBd replaces what the object held, whereas ResumeDownloadBd
    // builds on it.
    EXPECT_EQ(bd->m_data.getSize(), p.data.size());

    // Resumed from 1,000 bytes held: the 206 is appended; a 416 changes nothing.
    bd->m_data.clear();
    bd->m_data.append(p.data.data(), 1000);
    ASSERT_TRUE(h->ResumeDownloadBd(data, *bd, nullptr)) << h.log();
    // The offset is the number of bytes held. LastHeader gives the header of the request that was
    // sent, so the range can be read there.
    EXPECT_TRUE(contains(h.get(&ClsHttp::get_LastHeader), "Range: bytes=1000-"));
    EXPECT_EQ(std::string((const char*)bd->m_data.getData2(), bd->m_data.getSize()), p.data);
    EXPECT_FALSE(h->ResumeDownloadBd(data, *bd, nullptr));
    EXPECT_EQ(h->get_LastStatus(), 416);
    EXPECT_EQ(bd->m_data.getSize(), p.data.size());
    // Nothing held: no range, the whole body; a server ignoring the range
    // replaces what was held, one answering another range is refused.
    bd->m_data.clear();
    ASSERT_TRUE(h->ResumeDownloadBd(data, *bd, nullptr));
    // An empty object asks for no range at all, not for one starting at 0.
    EXPECT_FALSE(contains(h.get(&ClsHttp::get_LastHeader), "Range"));
    EXPECT_EQ(bd->m_data.getSize(), p.data.size());
    bd->m_data.clear();
    bd->m_data.append(p.data.data(), 1000);
    X whole(p.echoUrl("/whole/data.bin")), bad(p.echoUrl("/badrange/data.bin"));
    ASSERT_TRUE(h->ResumeDownloadBd(whole, *bd, nullptr));
    // The answer to a request with a range was the whole file, and it took the place of the 1000
    // bytes held.
    EXPECT_EQ(bd->m_data.getSize(), p.data.size());
    bd->m_data.clear();
    bd->m_data.append(p.data.data(), 1000);
    EXPECT_FALSE(h->ResumeDownloadBd(bad, *bd, nullptr));
    EXPECT_EQ(bd->m_data.getSize(), 1000u);
    // Cleared after a refused resume as well, so a failure does not affect the next request.
    EXPECT_EQ(h->control().m_resumePoint, 0);
    bd->deleteSelf();

    // Text appended in the named charset.
    ClsStringBuilder* sb = ClsStringBuilder::createNewCls();
    X start("menu: "), latin1("iso-8859-1"), latin(p.echoUrl("/latin1"));
    sb->m_str.copyFromX(start);
    ASSERT_TRUE(h->DownloadSb(latin, latin1, *sb, nullptr));
    // The server sent four bytes, the last of them e9; it was decoded from ISO-8859-1 and added
    // after the text already there.
    EXPECT_STREQ(sb->m_str.getUtf8(), "menu: café");
    sb->deleteSelf();

    // Digests beside the coreutils tools.
    const std::string file = p.dir.file("root/data.bin");
    // The last row pins the fallback: an algorithm name that is not recognised gives SHA-1 and no
    // error. The second row shows that capitals are accepted.
    struct {
        const char* alg;
        const char* tool;
    } rows[] = {{"sha256", "sha256sum"}, {"MD5", "md5sum"}, {"no-such-hash", "sha1sum"}};
    for (auto& r : rows) {
        // The blanks around hex are part of the check: the encoding name is accepted with them.
        X alg(r.alg), hex(" hex "), out;
        ASSERT_TRUE(h->DownloadHash(data, alg, hex, nullptr, out)) << h.log();
        StringBuffer lower(out.getUtf8());
        lower.toLowerCase();
        EXPECT_EQ(lower.getString(), digestOf(r.tool, file)) << r.alg;
    }
    X sha("sha256"), hex("hex"), out("stale"), missing(p.nginxUrl("/missing"));
    EXPECT_FALSE(h->DownloadHash(missing, sha, hex, nullptr, out));
    // The output started as "stale", so a failed call empties it and no old digest can be mistaken
    // for a new one.
    EXPECT_STREQ(out.getUtf8(), "");
}

// ---- Through C and C++ ----

std::vector<std::string> g_events;
// Above any percentage, so nothing is aborted until a test lowers it. The callbacks take no
// context argument, which is why they record into globals; a test clears them before it relies on
// them.
int g_abortAtPercent = 1000;
int g_lastPercent = 0;
std::string g_redirect;

void onBeginSend() { g_events.push_back("BeginSend"); }
void onEndSend(int ok) { g_events.push_back(ok ? "EndSend" : "EndSend(failed)"); }
void onBeginReceive() { g_events.push_back("BeginReceive"); }
void onChunked() { g_events.push_back("Chunked"); }
void onEndReceive(int ok) { g_events.push_back(ok ? "EndReceive" : "EndReceive(failed)"); }
// Keeps the last percentage seen and asks for an abort by writing 1 through the pointer. It
// records no event, so the event lists do not depend on how often progress is reported.
void onPercent(int pct, int* abort) {
    g_lastPercent = pct;
    if (pct >= g_abortAtPercent) *abort = 1;
}
// Notes both ends of the hop and aborts every time, so the target is never requested while this is
// registered.
void onRedirect(const uint16_t* from, const uint16_t* to, int* abort) {
    g_redirect = utf8(from) + " -> " + utf8(to);
    *abort = 1;
}

// The library writes hex in capitals; the coreutils tools in small letters.
std::string upper(std::string s) {
    // The cast to unsigned char is needed because toupper is undefined for negative values other
    // than EOF, and char may be signed.
    for (char& c : s) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    return s;
}

std::string joined(const std::vector<std::string>& v) {
    std::string out;
    for (const std::string& e : v) out += (out.empty() ? "" : " ") + e;
    return out;
}

// Drives the plain C functions, where handles are created and disposed by hand and texts come back
// as pointers owned by the library. The callbacks stay registered for the whole test, so each part
// resets the globals it depends on.
TEST(HttpBodiesPublic, EventsAbortsAndResultsThroughC) {
    Peers p;
    ASSERT_TRUE(p.up());
    LvHttpU* h = LvHttpU_Create2W(1);
    ASSERT_TRUE(h);
    LvHttpU_putAllowGzipW(h, 0);
    LvHttpU_setFnHttpBeginSendW(h, onBeginSend);
    LvHttpU_setFnHttpEndSendW(h, onEndSend);
    LvHttpU_setFnHttpBeginReceiveW(h, onBeginReceive);
    LvHttpU_setFnHttpChunkedW(h, onChunked);
    LvHttpU_setFnHttpEndReceiveW(h, onEndReceive);
    LvHttpU_setFnPercentDoneW(h, onPercent);
    LvHttpU_setFnHttpRedirectW(h, onRedirect);

    g_events.clear();
    LvHttpResponseU* r = LvHttpU_PostJsonW(h, U16(p.echoUrl("/j")), U16("{\"a\":1}"));
    ASSERT_TRUE(r);
    EXPECT_TRUE(LvHttpU_getLastMethodSuccessW(h));
    EXPECT_EQ(LvHttpResponseU_getStatusCodeW(r), 200);
    // The response belongs to the caller and is released separately from the component.
    LvHttpResponseU_DisposeW(r);
    // The order is fixed: the receiving events begin only after sending has ended, and there is no
    // Chunked event because this answer carries a Content-Length.
    EXPECT_EQ(joined(g_events), "BeginSend EndSend BeginReceive EndReceive");

    g_events.clear();
    const std::string got = utf8(LvHttpU_downloadHashW(h, U16(p.echoUrl("/chunked")), U16("md5"), U16("hex")));
    EXPECT_TRUE(LvHttpU_getLastMethodSuccessW(h));
    p.dir.write("abcde.txt", "abcde");
    // The body came as "abc" and "de"; the digest is that of "abcde", so the chunk sizes and line
    // ends were left out of it.
    EXPECT_EQ(got, upper(digestOf("md5sum", p.dir.file("abcde.txt"))));
    EXPECT_EQ(joined(g_events), "BeginSend EndSend BeginReceive Chunked EndReceive");

    // The ring keeps ten results: the first stays readable through nine more.
    const uint16_t* first = LvHttpU_downloadHashW(h, U16(p.nginxUrl("/ten.txt")), U16("sha256"), U16("hex"));
    p.dir.write("ten.txt", "0123456789");
    const std::string tenSha = upper(digestOf("sha256sum", p.dir.file("ten.txt")));
    // Each call returns a text and so takes a slot in the ring. With the digest that makes ten;
    // one more call would reuse the slot that first points to.
    for (int i = 0; i < 9; ++i) LvHttpU_getDomainW(h, U16("http://x" + std::to_string(i) + ".test/"));
    EXPECT_EQ(utf8(first), tenSha);

    // A 404 fails and sets LastMethodSuccess false; no text comes back.
    EXPECT_EQ(LvHttpU_downloadHashW(h, U16(p.nginxUrl("/missing")), U16("sha256"), U16("hex")), nullptr);
    EXPECT_FALSE(LvHttpU_getLastMethodSuccessW(h));

    // Aborting in PercentDone stops a 1 GiB download early.
    g_abortAtPercent = 1;
    // One percent of 1 GiB is about 10.7 MB, so the abort comes early in the transfer.
    const std::string local = p.dir.file("huge.part");
    EXPECT_FALSE(LvHttpU_DownloadW(h, U16(p.nginxUrl("/huge.bin")), U16(local)));
    EXPECT_FALSE(LvHttpU_getLastMethodSuccessW(h));
    EXPECT_GE(g_lastPercent, 1);
    std::ifstream part(local, std::ios::binary | std::ios::ate);
    // Opening at the end makes tellg give the size. The limit is 512 MiB, half the file, which
    // leaves ample room for data already under way when the abort is seen.
    EXPECT_LT(static_cast<int64_t>(part.tellg()), int64_t(1) << 29);
    // Put back before the redirect check; otherwise the percentage could end that download and
    // hide whether the redirect callback did.
    g_abortAtPercent = 1000;

    // Aborting in HttpRedirect stops at the first hop.
    EXPECT_FALSE(LvHttpU_DownloadW(h, U16(p.nginxUrl("/r")), U16(p.dir.file("r.txt"))));
    EXPECT_TRUE(contains(g_redirect, "/ten.txt")) << g_redirect;
    // The target would have answered 200, so any other status shows that it was not fetched.
    EXPECT_NE(LvHttpU_getLastStatusW(h), 200);
    LvHttpU_DisposeW(h);

    // Null handles are refused.
    EXPECT_EQ(LvHttpU_PostJsonW(nullptr, U16("http://a.test/"), U16("{}")), nullptr);
    EXPECT_FALSE(LvHttpU_DownloadW(nullptr, U16("http://a.test/"), U16(local)));

    // The C++ wrapper.
    LvHttpU http;
    LvString out;
    // A new component with no callbacks, so the abort settings used above play no part. Here the
    // digest arrives in an output object and not through the ring.
    ASSERT_TRUE(http.DownloadHash(U16(p.nginxUrl("/ten.txt")), U16("sha256"), U16("hex"), out));
    EXPECT_EQ(utf8(out.getUtf16()), tenSha);
    EXPECT_TRUE(http.get_LastMethodSuccess());
}

}  // namespace
