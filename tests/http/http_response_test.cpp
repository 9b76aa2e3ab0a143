// The response object filled with what lighttpd and nginx send, fetched raw
// by curl: the cookies it reads against python3's http.cookiejar, its dates
// against email.utils, its body text against python3's decoding of the same
// bytes; and the body moved out with "TakeResponseBody".
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "../httpengine/NginxConfig.h"
#include "../support/ToolRunner.h"
#include "../tls/TlsPeers.h"
#include "core/LogBase.h"
#include "core/XString.h"
#include "http/ClsHttpResponse.h"
#include "httpengine/HttpConnectionRc.h"
#include "httpengine/HttpControl.h"
#include "json/ClsJsonArray.h"
#include "json/ClsJsonObject.h"
#include "platform/LumvekSysTime.h"
#include "util/ClsBinData.h"
#include "util/ClsStringBuilder.h"
#include "xml/ClsXml.h"

using tlstest::canConnect;
using tlstest::Peer;

namespace {

struct X : XString {
    explicit X(const std::string& s = "") { setFromUtf8N(s.data(), (int)s.size()); }
};

template <class T>
struct Held {
    T* p = T::createNewCls();
    ~Held() { p->deleteSelf(); }
    T* operator->() { return p; }
    T& operator*() { return *p; }
};

// A response filled as the engine fills it: the header parsed, the body
// after its gzip coding is undone.
struct Response : Held<ClsHttpResponse> {
    bool fill(const std::string& raw, const char* domain = nullptr) {
        const size_t end = raw.find("\r\n\r\n");
        if (end == std::string::npos) return false;
        LogNull log;
        if (!p->GetResult().m_responseHeader.setRhFromStr(raw.substr(0, end + 4).c_str(), log)) return false;
        DataBuffer& body = p->GetResponseDb();
        body.append(raw.data() + end + 4, (unsigned)(raw.size() - end - 4));
        HttpControl control;
        if (domain) p->put_Domain(domain);
        return HttpConnectionRc::checkUngzipResponse(control, body, p->GetResult(), nullptr, log);
    }
    std::string text() {
        X out;
        p->get_BodyStr(out);
        return out.getUtf8();
    }
    std::string body() {
        DataBuffer b;
        p->get_Body(b);
        return std::string((const char*)b.getData2(), b.getSize());
    }
};

// The same document root served by lighttpd (CGI for the cookie and date
// responses) and by nginx, each started in its own PID namespace.
struct Servers {
    TempDir dir;
    std::unique_ptr<Peer> lighttpd, nginx;

    Servers() {
        runTool("mkdir -p " + dir.file("root"));
        const std::string root = dir.file("root");
        dir.write("root/w1252.txt", "caf\xE9 \x80 \x93quoted\x94\n");
        dir.write("root/latin1.html", "<p>na\xEFve \xA3 \xFF</p>\n");
        dir.write("root/bom8.txt",
                  "\xEF\xBB\xBFstra\xC3\x9F"
                  "e\n");
        dir.write("root/bom16.txt", std::string("\xFF\xFEh\0\xE9\0\x01\x20\n\0", 10));
        dir.write("root/data.json", "{\"k\":\"\xE2\x82\xAC\",\"n\":[1,2]}");
        dir.write("root/list.json", "[1,\"\xC3\xA9\",{\"a\":null}]");
        dir.write("root/doc.xml", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<a>\xE9t\xE9</a>\n");
        std::string css;
        for (int i = 0; i < 200; ++i) css += "p.c" + std::to_string(i) + " { content: \"\xC3\xA9\"; }\n";
        dir.write("root/style.css", css);
        dir.write("root/cookies.sh",
                  "#!/bin/sh\nprintf 'Content-Type: text/plain\\r\\n'\n"
                  "printf 'Set-Cookie: a=1; Path=/\\r\\n'\n"
                  "printf 'Set-Cookie: b=2; Domain=example.test; Path=/\\r\\n'\n"
                  "printf 'Set-Cookie: c=3; Domain=www.example.test; Path=/dir\\r\\n'\n"
                  "printf 'Set-Cookie: d=4; Path=/; Expires=Wed, 21 Oct 2037 07:28:00 GMT\\r\\n'\n"
                  "printf 'Set-Cookie: e=5; Domain=other.test; Path=/\\r\\n'\n"
                  "printf 'Set-Cookie: f=six; Path=/; Secure; HttpOnly\\r\\n'\n"
                  "printf 'Set-Cookie: g=7; path=/x; expires=Thu, 01 Jan 2099 00:00:00 GMT\\r\\n'\n"
                  "printf '\\r\\nok\\n'\n");
        runTool("chmod 755 " + dir.file("root/cookies.sh"));
        dir.write("l.conf",
                  "server.document-root = \"" + root +
                      "\"\nserver.port = LISTEN_AT\nserver.bind = \"127.0.0.1\"\nserver.errorlog = \"" +
                      dir.file("err.log") +
                      "\"\nserver.modules = (\"mod_cgi\", \"mod_deflate\")\n"
                      "mimetype.assign = (\".txt\" => \"text/plain\", \".html\" => \"text/html; charset=ISO-8859-1\", "
                      "\".json\" => \"application/json\", \".xml\" => \"application/xml\", \".css\" => \"text/css; "
                      "charset=utf-8\")\n"
                      "$HTTP[\"url\"] == \"/w1252.txt\" { mimetype.assign = (\".txt\" => \"text/plain; "
                      "charset=windows-1252\") }\n"
                      "cgi.assign = (\".sh\" => \"\")\ndeflate.mimetypes = (\"text/css\")\n"
                      "deflate.allowed-encodings = (\"gzip\")\ndeflate.min-compress-size = 1\n");
        lighttpd.reset(new Peer("unshare --fork --pid --kill-child sh -c 'sed -i s/LISTEN_AT/PORT/ " +
                                dir.file("l.conf") + " && lighttpd -D -f " + dir.file("l.conf") + " & wait'"));
        dir.write("n.conf", nginxConfig(dir,
                                        "    listen 127.0.0.1:LISTEN_AT;\n    types { text/html html; "
                                        "application/json json; }\n    charset iso-8859-1;\n"));
        nginx.reset(new Peer("unshare --fork --pid --kill-child sh -c 'sed -i s/LISTEN_AT/PORT/ " + dir.file("n.conf") +
                             " && nginx -p " + dir.path() + " -c " + dir.file("n.conf") +
                             " -e stderr -g \"daemon off; master_process off;\" & wait'"));
    }
    bool up() { return canConnect(lighttpd->port()) && canConnect(nginx->port()); }
    // What curl --raw -i prints: the header block and the body as sent.
    std::string raw(const Peer& server, const std::string& path, const std::string& args = "") {
        const std::string out = dir.file("raw.bin");
        runTool("rm -f " + out);
        runTool("curl -s --raw -i --max-time 20 " + args + " -o " + out +
                " http://127.0.0.1:" + std::to_string(server.port()) + path);
        return dir.read("raw.bin");
    }
};

// python3's text for a body: decoded with the codec, NULs as spaces.
std::string pythonText(const TempDir& dir, const std::string& body, const std::string& codec) {
    dir.write("py.bin", body);
    return runPython("import sys; sys.stdout.buffer.write(open('" + dir.file("py.bin") + "','rb').read().decode('" +
                     codec + "').replace('\\0',' ').encode('utf-8'))");
}

TEST(HttpResponse, BodyTextMatchesPythonsDecoding) {
    Servers s;
    ASSERT_TRUE(s.up()) << s.dir.read("err.log") << s.dir.read("stderr");
    struct Case {
        bool fromNginx;
        const char* path;
        const char* args;
        const char* codec;
        const char* charset;
    } cases[] = {
        {false, "/w1252.txt", "", "cp1252", "windows-1252"},
        {false, "/latin1.html", "", "latin-1", "ISO-8859-1"},
        {true, "/latin1.html", "", "latin-1", "iso-8859-1"},
        // No charset: the byte-order marks decide.
        {false, "/bom8.txt", "", "utf-8-sig", "us-ascii"},
        {false, "/bom16.txt", "", "utf-16", "us-ascii"},
        // JSON without a charset is UTF-8; XML follows its declaration.
        {false, "/data.json", "", "utf-8", "us-ascii"},
        {true, "/data.json", "", "utf-8", "us-ascii"},
        {false, "/doc.xml", "", "latin-1", "us-ascii"},
        {false, "/style.css", "-H 'Accept-Encoding: gzip'", "utf-8", "utf-8"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.path) + (c.fromNginx ? " nginx" : " lighttpd"));
        const std::string raw = s.raw(c.fromNginx ? *s.nginx : *s.lighttpd, c.path, c.args);
        Response r;
        ASSERT_TRUE(r.fill(raw)) << raw.substr(0, 300);
        EXPECT_EQ(r->get_StatusCode(), 200);
        X charset;
        r->get_Charset(charset);
        EXPECT_EQ(charset.getUtf8(), std::string(c.charset));
        const std::string file = s.dir.read("root" + std::string(c.path));
        EXPECT_TRUE(r.body() == file) << "body bytes";
        const std::string expected = pythonText(s.dir, file, c.codec);
        const std::string got = r.text();
        EXPECT_TRUE(got == expected) << got << " / " << expected;
    }
}

// Every cookie the server set, as http.cookiejar keeps them for the same
// response to http://www.example.test/dir/page. A cookie without Domain is
// the responding host's alone.
TEST(HttpResponse, CookiesMatchPythonsCookieJar) {
    Servers s;
    ASSERT_TRUE(s.up()) << s.dir.read("err.log");
    const std::string raw = s.raw(*s.lighttpd, "/cookies.sh");
    Response r;
    ASSERT_TRUE(r.fill(raw, "www.example.test")) << raw;
    s.dir.write("head.txt", raw.substr(raw.find("\r\n") + 2, raw.find("\r\n\r\n") - raw.find("\r\n")));
    const std::string expected = runPython(
        "import email, http.cookiejar, urllib.request\n"
        "msg = email.message_from_string(open('" +
        s.dir.file("head.txt") +
        "').read())\n"
        "class R:\n  def info(self): return msg\n"
        "jar = http.cookiejar.CookieJar()\n"
        "jar.extract_cookies(R(), urllib.request.Request('http://www.example.test/dir/page'))\n"
        "for c in sorted(jar, key=lambda c: c.name):\n"
        "  print(c.name, c.value, c.domain, c.path, c.expires if c.expires else '-')\n");
    ASSERT_FALSE(expected.empty());
    std::map<std::string, std::string> ours;
    const int n = r->get_NumCookies();
    for (int i = 0; i < n; ++i) {
        X name, value, domain, path;
        ASSERT_TRUE(r->GetCookieName(i, name));
        ASSERT_TRUE(r->GetCookieValue(i, value));
        ASSERT_TRUE(r->GetCookieDomain(i, domain));
        ASSERT_TRUE(r->GetCookiePath(i, path));
        X expiresText;
        ASSERT_TRUE(r->GetCookieExpiresStr(i, expiresText));
        std::string expires = "-";
        if (!expiresText.isEmpty()) {
            LumvekSysTime t;
            ASSERT_TRUE(r->getCookieExpires(i, t));
            expires = std::to_string(t.toUnixTime_gmt64());
        }
        ours[name.getUtf8()] = std::string(name.getUtf8()) + " " + value.getUtf8() + " " + domain.getUtf8() + " " +
                               path.getUtf8() + " " + expires;
    }
    std::string joined;
    for (const auto& kv : ours) joined += kv.second + "\n";
    EXPECT_EQ(joined, expected);
    X name;
    EXPECT_FALSE(r->GetCookieName(n + 3, name));
    EXPECT_TRUE(name.isEmpty());
    StringBuffer value;
    EXPECT_TRUE(r->GetCookieValueByName("B", value));
    EXPECT_STREQ(value.getString(), "2");

    // Without a domain, cookies without a Domain attribute are dropped.
    Response bare;
    ASSERT_TRUE(bare.fill(raw));
    EXPECT_EQ(bare->get_NumCookies(), n - 3);
}

TEST(HttpResponse, DatesMatchEmailUtils) {
    Servers s;
    ASSERT_TRUE(s.up());
    std::vector<std::string> dates;
    for (const Peer* server : {s.lighttpd.get(), s.nginx.get()}) {
        Response r;
        ASSERT_TRUE(r.fill(s.raw(*server, "/data.json")));
        X date, name("Date");
        ASSERT_TRUE(r->GetHeaderField(name, date));
        dates.push_back(date.getUtf8());
    }
    for (const char* d : {"Sun, 06 Nov 1994 08:49:37 GMT", "Tue, 15 Nov 1994 08:12:31 +0200",
                          "Mon, 29 Feb 2016 23:59:59 -0530", "1 Jan 2030 00:00:00 GMT"})
        dates.push_back(d);
    for (const std::string& d : dates) {
        SCOPED_TRACE(d);
        const std::string expected =
            runPython("import email.utils; print(int(email.utils.parsedate_to_datetime('" + d + "').timestamp()))");
        Response r;
        ASSERT_TRUE(r.fill("HTTP/1.1 200 OK\r\nDate: " + d + "\r\nContent-Length: 0\r\n\r\n"));
        LumvekSysTime t;
        ASSERT_TRUE(r->getDate(t));
        EXPECT_EQ(std::to_string(t.toUnixTime_gmt64()) + "\n", expected);
    }
    // No Date field: now.
    Response none;
    ASSERT_TRUE(none.fill("HTTP/1.1 204 No Content\r\n\r\n"));
    LumvekSysTime t, now;
    EXPECT_FALSE(none->getDate(t));
    now.getCurrentGmt();
    EXPECT_LE(t.toUnixTime_gmt64(), now.toUnixTime_gmt64());
    EXPECT_GT(t.toUnixTime_gmt64(), now.toUnixTime_gmt64() - 3600);
}

TEST(HttpResponse, TakeResponseBodyEmptiesItForLaterReaders) {
    Servers s;
    ASSERT_TRUE(s.up());
    const std::string xmlRaw = s.raw(*s.lighttpd, "/doc.xml");
    const std::string jsonRaw = s.raw(*s.nginx, "/data.json");
    const std::string listRaw = s.raw(*s.lighttpd, "/list.json");
    X take("TakeResponseBody");
    {
        Response r;
        ASSERT_TRUE(r.fill(jsonRaw));
        Held<ClsXml> xml;
        Held<ClsBinData> bd;
        r->put_UncommonOptions(take);
        ASSERT_TRUE(r->GetBodyBd(*bd));
        EXPECT_EQ(bd->m_data.getSize(), 21u);
        ASSERT_TRUE(r->GetBodyBd(*bd));
        EXPECT_EQ(bd->m_data.getSize(), 0u);
    }
    {
        Response r;
        ASSERT_TRUE(r.fill("HTTP/1.1 204 No Content\r\n\r\n"));
        Held<ClsXml> xml;
        r->put_UncommonOptions(take);
        EXPECT_FALSE(r->GetBodyXml(*xml));  // no document
    }
    {
        Response r;
        ASSERT_TRUE(r.fill(xmlRaw));
        Held<ClsXml> xml;
        ASSERT_TRUE(r->GetBodyXml(*xml));  // copied: the body stays
        EXPECT_FALSE(r.body().empty());
        r->put_UncommonOptions(take);
        ASSERT_TRUE(r->GetBodyXml(*xml));
        EXPECT_TRUE(r.body().empty());
        X tag;
        xml->get_Tag(tag);
        EXPECT_EQ(tag.getUtf8(), std::string("a"));
    }
    {
        Response r;
        ASSERT_TRUE(r.fill(jsonRaw));
        Held<ClsJsonObject> json;
        ASSERT_TRUE(r->GetBodyJson(*json));
        EXPECT_EQ(json->get_Size(), 2);
        r->put_UncommonOptions(take);
        ASSERT_TRUE(r->GetBodyJson(*json));
        EXPECT_TRUE(r.body().empty());
        EXPECT_EQ(json->get_Size(), 2);
    }
    {
        Response r;
        ASSERT_TRUE(r.fill(listRaw));
        Held<ClsJsonArray> list;
        Held<ClsStringBuilder> sb;
        ASSERT_TRUE(r->GetBodyJarr(*list));
        EXPECT_EQ(list->get_Size(), 3);
        ASSERT_TRUE(r->GetBodySb(*sb));
        ASSERT_TRUE(r->GetBodySb(*sb));
        EXPECT_EQ(std::string(sb->m_str.getUtf8()), "[1,\"\xC3\xA9\",{\"a\":null}][1,\"\xC3\xA9\",{\"a\":null}]");
        r->put_UncommonOptions(take);
        ASSERT_TRUE(r->GetBodySb(*sb));
        EXPECT_EQ(std::string(sb->m_str.getUtf8()), "[1,\"\xC3\xA9\",{\"a\":null}]");
        EXPECT_TRUE(r.body().empty());
    }
}

TEST(HttpResponse, HeaderParametersAndFiles) {
    Response fresh;
    EXPECT_EQ(fresh->get_StatusCode(), 0);
    EXPECT_EQ(fresh->get_NumCookies(), 0);
    X text;
    fresh->get_Header(text);
    EXPECT_TRUE(text.isEmpty());
    fresh->get_Charset(text);
    EXPECT_EQ(text.getUtf8(), std::string("us-ascii"));

    Response r;
    ASSERT_TRUE(
        r.fill("HTTP/1.1 404 Not Here\r\nContent-Type: text/html; charset=\"utf-8\"\r\nX-A: 1\r\n"
               "Content-Length: 6\r\n\r\na\r\nb\nc"));
    X line, reason, header, attr, name("content-type"), attrName("charset");
    r->get_StatusLine(line);
    r->get_StatusText(reason);
    r->get_Header(header);
    EXPECT_EQ(line.getUtf8(), std::string("HTTP/1.1 404 Not Here"));
    EXPECT_EQ(reason.getUtf8(), std::string("Not Here"));
    EXPECT_EQ(header.getUtf8(),
              std::string("Content-Type: text/html; charset=\"utf-8\"\r\nX-A: 1\r\nContent-Length: 6\r\n"));
    EXPECT_TRUE(r->GetHeaderFieldAttr(name, attrName, attr));
    EXPECT_EQ(attr.getUtf8(), std::string("utf-8"));
    X absent("absent"), out("junk");
    EXPECT_FALSE(r->GetHeaderField(absent, out));
    EXPECT_TRUE(out.isEmpty());
    EXPECT_EQ(r->get_ContentLength64(), 6);
    EXPECT_FALSE(r->GetHeaderName(3, out));

    TempDir dir;
    X crlf(dir.file("crlf.txt")), lf(dir.file("lf.txt")), bin(dir.file("b.bin"));
    ASSERT_TRUE(r->SaveBodyText(true, crlf));
    ASSERT_TRUE(r->SaveBodyText(false, lf));
    ASSERT_TRUE(r->SaveBodyBinary(bin));
    EXPECT_EQ(dir.read("crlf.txt"), "a\r\nb\r\nc");
    EXPECT_EQ(dir.read("lf.txt"), "a\nb\nc");
    EXPECT_EQ(dir.read("b.bin"), "a\r\nb\nc");

    struct {
        const char* list;
        const char* name;
        bool found;
        const char* value;
    } params[] = {
        {"a=1&b=x%20y", "b", true, "x y"}, {"b=first&b=second", "b", true, "first"}, {"B=1", "b", false, ""},
        {"x&flag&y=2", "flag", true, ""},  {"n%61me=v%3D1", "name", true, "v=1"},    {"", "a", false, ""},
    };
    for (const auto& p : params) {
        X list(p.list), n(p.name), v("junk");
        EXPECT_EQ(r->UrlEncParamValue(list, n, v), p.found) << p.list;
        EXPECT_EQ(v.getUtf8(), std::string(p.value)) << p.list;
    }
}

}  // namespace
