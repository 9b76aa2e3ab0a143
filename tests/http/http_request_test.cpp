// The request object: its setters over the request model, the request it
// renders without sending (against the bytes the engine sends to a python3
// recorder on loopback, and against curl's request for the same fields),
// its XML form, and the marketplace query signature against botocore's.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "../httpengine/HttpEngineFixture.h"
#include "HttpRecorder.h"
#include "../net/NetPeer.h"
#include "../support/ToolRunner.h"
#include "core/XString.h"
#include "http/ClsHttpRequest.h"
#include "httpengine/Cookie.h"
#include "httpengine/CookieMgr.h"
#include "httpengine/HttpControl.h"
#include "httpengine/HttpResponseHeader.h"
#include "net/_clsProxyClients.h"
#include "util/ClsBinData.h"

namespace {

struct X : XString {
    explicit X(const std::string& s = "") { setFromUtf8N(s.data(), (int)s.size()); }
};

struct Request {
    ClsHttpRequest* r = ClsHttpRequest::createNewCls();
    ~Request() { r->deleteSelf(); }
    ClsHttpRequest* operator->() { return r; }
    std::string text() {
        X out;
        EXPECT_TRUE(r->GenerateRequestText(out)) << log();
        return out.getUtf8();
    }
    std::string header(const char* name) {
        X n(name), out;
        r->GetHeaderField(n, out);
        return out.getUtf8();
    }
    std::string log() {
        X out;
        r->get_LastErrorText(out);
        return out.getUtf8();
    }
};

std::string str(void (ClsHttpRequest::*get)(XString&), ClsHttpRequest* r) {
    X out;
    (r->*get)(out);
    return out.getUtf8();
}

TEST(HttpRequest, SettersFollowTheModel) {
    Request q;
    X blank("  ");
    q->put_HttpVerb(blank);
    EXPECT_EQ(str(&ClsHttpRequest::get_HttpVerb, q.r), "GET");
    struct {
        const char* in;
        const char* path;
    } paths[] = {{"\\a\\b", "/a/b"}, {"x/y", "/x/y"}, {"", "/"}, {"  /p?q=1 ", "/p?q=1"}};
    for (const auto& c : paths) {
        X p(c.in);
        q->put_Path(p);
        EXPECT_EQ(str(&ClsHttpRequest::get_Path, q.r), c.path) << c.in;
    }
    X type("text/plain; charset=utf-8");
    q->put_ContentType(type);
    EXPECT_EQ(str(&ClsHttpRequest::get_ContentType, q.r), "text/plain");
    EXPECT_EQ(q.header("Content-Type"), "text/plain; charset=utf-8");

    X name("Content-Length"), value("12"), empty("E"), none;
    q->AddHeader(name, value);
    EXPECT_EQ(q->get_NumHeaderFields(), 0);
    q->AddHeader(empty, none);
    EXPECT_EQ(q->get_NumHeaderFields(), 1);
    X host("Host"), hostValue("example.test");
    q->AddHeader(host, hostValue);
    EXPECT_EQ(q->get_NumHeaderFields(), 1);
    EXPECT_EQ(q.header("host"), "example.test");

    X a("a"), one("1");
    q->AddParam(a, one);
    q->AddParam(a, one);
    EXPECT_EQ(q->get_NumParams(), 2);
    X url("http://h.test/seg?x=1&bare&sp=%20");
    q->UseGet();
    q->SetFromUrl(url);
    EXPECT_EQ(str(&ClsHttpRequest::get_Path, q.r), "/seg");
    ASSERT_EQ(q->get_NumParams(), 3);
    const char* expect[][2] = {{"x", "1"}, {"bare", ""}, {"sp", " "}};
    for (int i = 0; i < 3; ++i) {
        X n, v;
        EXPECT_TRUE(q->GetParamName(i, n));
        q->GetParamValue(i, v);
        EXPECT_EQ(n.getUtf8(), std::string(expect[i][0]));
        EXPECT_EQ(v.getUtf8(), std::string(expect[i][1]));
    }
    X encoded;
    EXPECT_TRUE(q->GetUrlEncodedParams(encoded));
    EXPECT_EQ(encoded.getUtf8(), std::string("x=1&bare&sp=%20"));

    // A form POST with a parameter keeps it and takes the query as part of
    // the path.
    q->RemoveAllParams();
    q->UsePost();
    X k("k"), v("v");
    q->AddParam(k, v);
    q->SetFromUrl(url);
    EXPECT_EQ(str(&ClsHttpRequest::get_Path, q.r), "/seg?x=1&bare&sp=%20");
    EXPECT_EQ(q->get_NumParams(), 1);
}

// A field that would split the header is refused wherever it comes from;
// the fields stay as they were.
TEST(HttpRequest, HeaderFieldsRefuseLineBreaks) {
    Request q;
    X ok("X-Ok"), okValue("1");
    q->AddHeader(ok, okValue);
    for (const char* bad : {"a\r\nInjected: 1", "a\nb", "a\rb"}) {
        X n("X-Bad"), v(bad);
        q->AddHeader(n, v);
        EXPECT_EQ(q.header("X-Bad"), "") << bad;
        X n2(std::string("X-") + bad), v2("1");
        q->AddHeader(n2, v2);
    }
    EXPECT_EQ(q->get_NumHeaderFields(), 1);
    // A name that is not a token refuses the whole block.
    X badName("X-One: 1\r\nX(y): 2\r\n");
    q->put_EntireHeader(badName);
    EXPECT_EQ(q->get_NumHeaderFields(), 1);
    EXPECT_EQ(q.header("X-Ok"), "1");
    // A bare CR or LF in a block ends a line, so no value keeps one.
    X bare("X-One: 1\r\nX-Two: a\rInjected: 1\r\nX-F: a\r\n b\n");
    q->put_EntireHeader(bare);
    ASSERT_EQ(q->get_NumHeaderFields(), 4);
    for (int i = 0; i < 4; ++i) {
        X v;
        ASSERT_TRUE(q->GetHeaderValue(i, v));
        EXPECT_EQ(std::string(v.getUtf8()).find_first_of("\r\n"), std::string::npos) << v.getUtf8();
    }
    X good("X-One: 1\r\nX-Two: 2\r\n");
    q->put_EntireHeader(good);
    EXPECT_EQ(q->get_NumHeaderFields(), 2);
    EXPECT_EQ(q.header("X-Two"), "2");
    X index("X-Part"), partValue("a\r\nb");
    X field("f"), file("f.txt"), text("t"), cs("utf-8");
    ASSERT_TRUE(q->AddStringForUpload(field, file, text, cs));
    EXPECT_FALSE(q->AddSubHeader(0, index, partValue));
    EXPECT_FALSE(q->AddSubHeader(1, index, okValue));
    EXPECT_NE(q.log().find("No HTTP request part at the specified index."), std::string::npos);
}

// A chunk may start past 4 GB (the offset is 64-bit) but holds at most
// 4 GB - 1 bytes; a larger, negative or malformed count is refused and the
// chunk set before stays.
TEST(HttpRequest, StreamedChunkOffsetsAre64BitAndCountsBelow4GB) {
    TempDir dir;
    const std::string big = dir.file("big.bin");
    ASSERT_EQ(runTool("truncate -s 9000000000 " + big).status, 0);
    Request q;
    q->UsePut();
    X path(big), offset("4294967396"), count("4294967295");
    ASSERT_TRUE(q->StreamChunkFromFile(path, offset, count)) << q.log();
    auto contentLength = [&q]() {
        StringBuffer startLine, header, target, host("h");
        HttpControl control;
        _clsHttpProxyClient proxy;
        int kind = 0;
        LogNull log;
        if (!q->model().generateRequestHeader(false, host, 80, false, nullptr, control, proxy, startLine, target,
                                              header, kind, log, nullptr))
            return std::string("no header");
        const std::string h = header.getString();
        const size_t at = h.find("Content-Length: ");
        return at == std::string::npos ? std::string("none") : h.substr(at + 16, h.find("\r\n", at) - at - 16);
    };
    EXPECT_EQ(contentLength(), "4294967295");
    for (const char* bad : {"4294967296", "-1", "12x", ""}) {
        X c(bad);
        EXPECT_FALSE(q->StreamChunkFromFile(path, offset, c)) << bad;
        EXPECT_EQ(q.log().find("Max number of bytes is 4GB.") != std::string::npos, std::string(bad) == "4294967296")
            << bad << q.log();
        EXPECT_EQ(contentLength(), "4294967295") << bad;
    }
}

struct RenderCase {
    const char* name;
    std::function<void(Request&, const TempDir&)> setUp;
};

void add(Request& q, const char* name, const char* value) {
    X n(name), v(value);
    q->AddHeader(n, v);
}

void param(Request& q, const char* name, const char* value) {
    X n(name), v(value);
    q->AddParam(n, v);
}

// Parameters, uploads with sub-headers, raw, file and chunk bodies: the
// text form, the file form and the engine's bytes are the same.
TEST(HttpRequest, RenderedEqualsWhatTheEngineSends) {
    Recorder rec;
    ASSERT_GT(rec.port(), 0);
    const TempDir& dir = rec.dir();
    ASSERT_TRUE(dir.write("body.txt", "0123456789abcdefghij"));
    const std::vector<RenderCase> cases = {
        {"fresh", [](Request&, const TempDir&) {}},
        {"get with parameters",
         [](Request& q, const TempDir&) {
             param(q, "a b", "x y&z");
             param(q, "u", "caf\xC3\xA9");
             add(q, "User-Agent", "lvtest");
         }},
        {"form post",
         [](Request& q, const TempDir&) {
             q->UsePost();
             param(q, "name", "v=1&2");
             param(q, "e", "");
             add(q, "X-Custom", "c");
             add(q, "Accept", "*/*");
         }},
        {"multipart uploads",
         [](Request& q, const TempDir& d) {
             q->UseUpload();
             X b("lvtestboundary42");
             q->put_Boundary(b);
             param(q, "field", "value");
             X f("file"), p(d.file("body.txt")), t("text/plain");
             ASSERT_TRUE(q->AddFileForUpload2(f, p, t));
             X s("s"), sn("s.txt"), st("h\xC3\xA9llo"), cs("iso-8859-1");
             ASSERT_TRUE(q->AddStringForUpload(s, sn, st, cs));
             X by("raw"), byn("r.bin"), ct("application/octet-stream");
             DataBuffer bytes;
             bytes.append("\x00\x01\x02zz", 5);
             ASSERT_TRUE(q->AddBytesForUpload2(by, byn, bytes, ct));
             X sh("X-Part"), shv("3");
             ASSERT_TRUE(q->AddSubHeader(3, sh, shv));
         }},
        {"raw body",
         [](Request& q, const TempDir&) {
             q->UsePut();
             X type("application/json");
             q->put_ContentType(type);
             X text("{\"k\":\"\xC3\xA9\"}"), cs("utf-8");
             ASSERT_TRUE(q->LoadBodyFromString(text, cs));
         }},
        {"xml body",
         [](Request& q, const TempDir&) {
             X xml("<a>\xC3\xA9</a>");
             q->UseXmlHttp(xml);
         }},
        {"streamed file",
         [](Request& q, const TempDir& d) {
             q->UsePut();
             X p(d.file("body.txt"));
             ASSERT_TRUE(q->StreamBodyFromFile(p));
         }},
        {"file chunk",
         [](Request& q, const TempDir& d) {
             X verb("POST");
             q->put_HttpVerb(verb);
             X p(d.file("body.txt")), off("5"), n("7");
             ASSERT_TRUE(q->StreamChunkFromFile(p, off, n));
         }},
    };
    for (const RenderCase& c : cases) {
        SCOPED_TRACE(c.name);
        Request q;
        c.setUp(q, dir);
        if (HasFatalFailure()) return;
        // The engine names the host it connects to; the rendering names a
        // placeholder. The same explicit Host makes the two comparable.
        const std::string defaultHost = q.text();
        EXPECT_EQ(defaultHost.find("\r\nHost: domain\r\n") != std::string::npos, true) << defaultHost;
        add(q, "Host", "domain");
        const std::string text = q.text();
        X file(dir.file("out.bin"));
        ASSERT_TRUE(q->GenerateRequestFile(file));
        const std::string fileBytes = dir.read("out.bin");
        HttpEngine e;
        ASSERT_TRUE(e.full(q->model(), "127.0.0.1", rec.port())) << e.log.all();
        const std::string sent = rec.next();
        EXPECT_EQ(fileBytes, sent);
        // The text form is the same bytes read in the request charset; with
        // no byte above 127 or NUL they are equal.
        bool plain = true;
        for (unsigned char ch : sent) plain = plain && ch && ch < 128;
        if (plain) EXPECT_EQ(text, sent);
    }
}

TEST(HttpRequest, TextFormReadsTheBodyInTheCharset) {
    Request q;
    q->UsePut();
    X cs("windows-1252");
    q->put_Charset(cs);
    DataBuffer body;
    body.append("\xE9\x00z", 3);
    ASSERT_TRUE(q->LoadBodyFromBytes(body));
    const std::string text = q.text();
    EXPECT_EQ(text.substr(text.size() - 4), "\xC3\xA9 z");
}

// The same fields as curl sends them to the recorder: the same start line,
// the same header fields (in our order, not curl's) and the same body.
TEST(HttpRequest, MatchesCurlsRequest) {
    Recorder rec;
    ASSERT_GT(rec.port(), 0);
    const std::string url = "http://127.0.0.1:" + std::to_string(rec.port());
    ASSERT_TRUE(rec.dir().write("payload.bin", std::string("bin\x00\xff\x01", 6)));
    struct Case {
        const char* name;
        std::string curlArgs;
        std::function<void(Request&)> setUp;
    } cases[] = {
        {"form post", "-d 'a=1&b=x%20y'",
         [](Request& q) {
             q->UsePost();
             param(q, "a", "1");
             param(q, "b", "x y");
         }},
        {"put raw body",
         "-X PUT -H 'Content-Type: application/octet-stream' --data-binary @" + rec.dir().file("payload.bin"),
         [&](Request& q) {
             q->UsePut();
             X type("application/octet-stream"), p(rec.dir().file("payload.bin"));
             q->put_ContentType(type);
             ASSERT_TRUE(q->LoadBodyFromFile(p));
         }},
        {"get with fields", "-H 'X-A: 1' -H 'Referer: http://r.test/'",
         [](Request& q) {
             add(q, "X-A", "1");
             add(q, "Referer", "http://r.test/");
         }},
    };
    auto fields = [](const std::string& raw) {
        std::vector<std::string> lines;
        const std::string head = raw.substr(0, raw.find("\r\n\r\n"));
        size_t at = head.find("\r\n") + 2;
        while (at < head.size()) {
            size_t eol = head.find("\r\n", at);
            if (eol == std::string::npos) eol = head.size();
            std::string line = head.substr(at, eol - at);
            for (size_t i = 0; i < line.size() && line[i] != ':'; ++i) line[i] = (char)tolower((unsigned char)line[i]);
            lines.push_back(line);
            at = eol + 2;
        }
        std::sort(lines.begin(), lines.end());
        return lines;
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        runTool("curl -s -o /dev/null --max-time 20 -H 'Host: domain' -H 'User-Agent: lvtest' -H 'Accept: */*' " +
                c.curlArgs + " " + url + "/");
        const std::string fromCurl = rec.next();
        Request q;
        c.setUp(q);
        if (HasFatalFailure()) return;
        add(q, "Host", "domain");
        add(q, "User-Agent", "lvtest");
        add(q, "Accept", "*/*");
        X out(rec.dir().file("ours.bin"));
        ASSERT_TRUE(q->GenerateRequestFile(out));
        const std::string ours = rec.dir().read("ours.bin");
        EXPECT_EQ(ours.substr(0, ours.find("\r\n")), fromCurl.substr(0, fromCurl.find("\r\n")));
        EXPECT_EQ(fields(ours), fields(fromCurl));
        EXPECT_EQ(ours.substr(ours.find("\r\n\r\n")), fromCurl.substr(fromCurl.find("\r\n\r\n")));
    }
}

TEST(HttpRequest, XmlFormSavesAndLoads) {
    TempDir dir;
    Request q;
    q->UseUpload();
    X b("bnd"), cs("utf-8");
    q->put_Boundary(b);
    param(q, "p", "v\xC3\xA9");
    X s("s"), sn("s.txt"), st("text");
    ASSERT_TRUE(q->AddStringForUpload(s, sn, st, cs));
    add(q, "X-Kept", "1");
    X path("/up");
    q->put_Path(path);
    X xml;
    ASSERT_TRUE(q->ToXml(xml)) << q.log();
    EXPECT_NE(xml.getUtf8Sb().indexOf("\n<httpRequest>"), -1) << xml.getUtf8();
    Request back;
    back->put_Boundary(b);
    ASSERT_TRUE(back->FromXml(xml)) << back.log();
    EXPECT_EQ(back.text(), q.text());
}

// botocore's SigV2Auth signs the same parameters at a fixed time.
TEST(HttpRequest, MarketplaceSignatureMatchesBotocore) {
    const char* script = R"PY(
import time, botocore.auth, botocore.awsrequest, botocore.credentials
fixed = time.gmtime(1700000000)
botocore.auth.time.gmtime = lambda *a: fixed
req = botocore.awsrequest.AWSRequest(method='POST', url='https://mws.example.test/Orders/2013-09-01', data={
    'Action': 'ListOrders', 'SellerId': 'A1 B2', 'MarketplaceId.Id.1': 'ATVPDKIKX0DER',
    'CreatedAfter': '2023-01-01T00:00:00Z', 'Note': 'caf\u00e9 & ~more*', 'Empty': ''})
botocore.auth.SigV2Auth(botocore.credentials.Credentials('AKIDEXAMPLE', 's3cr3t/key+')).add_auth(req)
print(req.data['Signature'])
)PY";
    const std::string expected = runPython(script);
    ASSERT_FALSE(expected.empty());
    Request q;
    q->UsePost();
    X path("/Orders/2013-09-01");
    q->put_Path(path);
    const char* params[][2] = {
        {"Action", "ListOrders"},
        {"SellerId", "A1 B2"},
        {"MarketplaceId.Id.1", "ATVPDKIKX0DER"},
        {"CreatedAfter", "2023-01-01T00:00:00Z"},
        {"Note", "caf\xC3\xA9 & ~more*"},
        {"Empty", ""},
        {"AWSAccessKeyId", "AKIDEXAMPLE"},
        {"SignatureVersion", "2"},
        {"SignatureMethod", "HmacSHA256"},
    };
    for (const auto& p : params) param(q, p[0], p[1]);
    X domain("mws.example.test"), key("s3cr3t/key+");
    LogNull log;
    ASSERT_TRUE(q->addMwsSignatureAt(1700000000, domain, key, log));
    // Signing again replaces the two parameters it adds.
    ASSERT_TRUE(q->addMwsSignatureAt(1700000000, domain, key, log));
    EXPECT_EQ(q->get_NumParams(), 11);
    X sig, stamp, sigName("Signature"), stampName("Timestamp");
    ASSERT_TRUE(q->GetParam(sigName, sig));
    ASSERT_TRUE(q->GetParam(stampName, stamp));
    EXPECT_EQ(sig.getUtf8() + std::string("\n"), expected);
    EXPECT_EQ(stamp.getUtf8(), std::string("2023-11-14T22:13:20Z"));
    // The public form signs now.
    ASSERT_TRUE(q->AddMwsSignature(domain, key));
    EXPECT_EQ(q->get_NumParams(), 11);
}

// The Cookie field from a store the engine wrote: secure cookies only over
// a secure channel, and nothing without a store.
TEST(HttpRequest, AddCookiesReadsTheCookieStore) {
    TempDir dir;
    HttpResponseHeader h;
    lvtest::RecordingLog log;
    ASSERT_TRUE(
        h.setRhFromStr("HTTP/1.1 200 OK\r\nSet-Cookie: a=1; Path=/\r\nSet-Cookie: s=2; Path=/; Secure\r\n"
                       "Set-Cookie: d=3; Path=/deep\r\n\r\n",
                       log));
    ExtPtrArray cookies;
    cookies.setOwnsObjects(true);
    h.getCookies(cookies, "www.example.test", log);
    ASSERT_EQ(cookies.getSize(), 3);
    CookieMgr store;
    const StringBuffer host("www.example.test");
    for (int i = 0; i < cookies.getSize(); ++i)
        ASSERT_TRUE(
            store.SaveCookie(dir.path().c_str(), nullptr, host, *(_lvCookie*)cookies.elementAt(i), log, nullptr));
    struct {
        bool secure;
        const char* path;
        const char* cookie;
    } cases[] = {{false, "/", "a=1"}, {true, "/", "a=1; s=2"}, {false, "/deep/x", "a=1; d=3"}};
    for (const auto& c : cases) {
        Request q;
        X cookieDir(dir.path()), domain(" WWW.Example.test "), path(c.path);
        ASSERT_TRUE(q->AddCookies(cookieDir, domain, path, c.secure)) << q.log();
        EXPECT_EQ(q.header("Cookie"), c.cookie) << c.path << c.secure;
    }
    Request q;
    X none, domain("www.example.test"), path("/");
    EXPECT_FALSE(q->AddCookies(none, domain, path, false));
    EXPECT_EQ(q.header("Cookie"), "");
}

}  // namespace
