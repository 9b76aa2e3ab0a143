// One exchange and the request loops against a hostile python3 server on
// loopback: bare-LF headers split across reads, trailers, bodies framed by
// the close, lengths that must be ignored, endless lines, truncated bodies,
// early answers to uploads, a pooled connection the server closed, and
// redirects that must not carry credentials away. The response reader is
// also fed the same bytes a few at a time from memory.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../net/NetPeer.h"
#include "../support/ToolRunner.h"
#include "HttpEngineFixture.h"
#include "httpengine/HttpMemorySource.h"
#include "httpengine/HttpOriginCredentials.h"
#include "httpengine/HttpResponseHeader.h"
#include "platform/OutputDataBuffer.h"
#include "TestPaths.h"

namespace {

struct ReadOutcome {
    int header;
    int body;
    std::string text;
};

ReadOutcome readFromMemory(const std::string& bytes, unsigned step, uint64_t maxSize = 0) {
    ReadOutcome r{-1, -1, {}};
    LogNull log;
    HttpMemorySource src((const unsigned char*)bytes.data(), bytes.size(), step);
    DataBuffer pending, header, body;
    HttpResponseReader reader(src, pending);
    SocketParams sp(nullptr);
    r.header = reader.readHeader(header, 1000, sp, log);
    if (r.header != HttpResponseReader::kOk) return r;
    HttpResponseHeader rh;
    if (!rh.setRhFromDb(header, log)) return r;
    OutputDataBuffer out(&body);
    uint64_t got = 0;
    r.body =
        reader.readBody(HttpResponseReader::framing(rh.get_StatusCode(), false, rh), &out, maxSize, 1000, sp, got, log);
    r.text.assign((const char*)body.getData2(), body.getSize());
    return r;
}

TEST(HttpResponseReader, FramingFollowsTheMessageRules) {
    struct Case {
        const char* header;
        bool head;
        HttpBodyFraming::Kind kind;
        bool closeAfter;
    } cases[] = {
        {"HTTP/1.1 204 No Content\r\nContent-Length: 7\r\n\r\n", false, HttpBodyFraming::kNone, false},
        {"HTTP/1.1 304 Not Modified\r\nContent-Length: 50\r\n\r\n", false, HttpBodyFraming::kNone, false},
        {"HTTP/1.1 200 OK\r\nContent-Length: 50\r\n\r\n", true, HttpBodyFraming::kNone, false},
        {"HTTP/1.1 100 Continue\r\n\r\n", false, HttpBodyFraming::kNone, false},
        {"HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", false, HttpBodyFraming::kNone, false},
        {"HTTP/1.1 200 OK\r\nContent-Length: 9\r\n\r\n", false, HttpBodyFraming::kLength, false},
        {"HTTP/1.1 404 Not Found\r\n\r\n", false, HttpBodyFraming::kUntilClose, true},
        {"HTTP/1.0 200 OK\r\n\r\n", false, HttpBodyFraming::kUntilClose, true},
        {"HTTP/1.1 200 OK\r\nContent-Length: 3\r\nTransfer-Encoding: chunked\r\n\r\n", false, HttpBodyFraming::kChunked,
         true},
        {"HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip, CHUNKED\r\n\r\n", false, HttpBodyFraming::kChunked, false},
        {"HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip\r\n\r\n", false, HttpBodyFraming::kUntilClose, true},
    };
    for (const Case& c : cases) {
        HttpResponseHeader rh;
        LogNull log;
        ASSERT_TRUE(rh.setRhFromStr(c.header, log)) << c.header;
        const HttpBodyFraming f = HttpResponseReader::framing(rh.get_StatusCode(), c.head, rh);
        EXPECT_EQ(f.kind, c.kind) << c.header;
        EXPECT_EQ(f.closeAfter, c.closeAfter) << c.header;
    }
}

TEST(HttpResponseReader, SameResultWhateverTheDelivery) {
    const std::string longLine(HttpResponseReader::kMaxLine + 10, '0');
    struct Case {
        std::string bytes;
        int header;
        int body;
        std::string text;
    } cases[] = {
        {"HTTP/1.1 200 OK\nContent-Length: 5\n\nhello", 0, 0, "hello"},
        {"HTTP/1.1 200 OK\r\nA: b\n\r\nhi", 0, 0, "hi"},  // until the close
        {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5;x=y\r\nhello\r\n0\r\nT: 1\r\nU: 2\r\n\r\n", 0, 0,
         "hello"},
        {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhelloXX0\r\n\r\n", 0,
         HttpResponseReader::kMalformed, "hello"},
        {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n", 0, HttpResponseReader::kMalformed, ""},
        {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" + longLine + "\r\n", 0, HttpResponseReader::kTooLarge,
         ""},
        {"HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nshort", 0, HttpResponseReader::kClosed, "short"},
        {"HTTP/1.1 200 OK\r\nX: " + std::string(70000, 'a'), HttpResponseReader::kTooLarge, -1, ""},
        {"HTTP/1.1 200 OK\r\nX: y\r\n", HttpResponseReader::kMalformed, -1, ""},
        {"", HttpResponseReader::kClosed, -1, ""},
    };
    for (const Case& c : cases) {
        for (unsigned step : {1u, 3u, 65536u}) {
            const ReadOutcome r = readFromMemory(c.bytes, step);
            EXPECT_EQ(r.header, c.header) << c.bytes.substr(0, 60) << " step " << step;
            EXPECT_EQ(r.body, c.body) << c.bytes.substr(0, 60) << " step " << step;
            EXPECT_EQ(r.text, c.text) << c.bytes.substr(0, 60) << " step " << step;
        }
    }
    // A chunked body past the limit stops at the chunk that passes it.
    const ReadOutcome big = readFromMemory(
        "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n4\r\nabcd\r\n4\r\nefgh\r\n0\r\n\r\n", 5, 6);
    EXPECT_EQ(big.body, HttpResponseReader::kTooLarge);
}

class HostileServer {
public:
    HostileServer() {
        m_process.reset(new BackgroundProcess("exec /usr/bin/python3 " + std::string(LV_TEST_DATA_DIR) +
                                              "/httpengine/hostile_server.py " + m_dir.file("port") + " " +
                                              m_dir.file("requests")));
        const std::string p = waitForFile(m_dir, "port", 10000);
        m_port = p.empty() ? 0 : std::stoi(p);
    }
    int port() const { return m_port; }
    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(m_port) + path; }
    std::vector<std::string> requests() const {
        std::vector<std::string> out;
        const std::string all = m_dir.read("requests");
        size_t at = 0;
        while (at < all.size()) {
            const size_t nl = all.find('\n', at);
            out.push_back(all.substr(at, nl - at));
            at = nl == std::string::npos ? all.size() : nl + 1;
        }
        return out;
    }
    // Waits (bounded) until the request log holds a line with text.
    bool waitForLine(const std::string& text) const {
        for (int i = 0; i < 1000; ++i) {
            if (m_dir.read("requests").find(text) != std::string::npos) return true;
            usleep(10000);
        }
        return false;
    }

private:
    TempDir m_dir;
    std::unique_ptr<BackgroundProcess> m_process;
    int m_port = 0;
};

std::string connOf(const std::string& line) { return line.substr(0, line.find(' ')); }

TEST(HttpExchange, HostileAnswers) {
    HostileServer server;
    ASSERT_NE(server.port(), 0);
    struct Case {
        const char* path;
        bool ok;
        int status;
        const char* body;
    } cases[] = {
        {"/lfsplit", true, 200, "hello"},
        {"/trailer", true, 200, "hello world"},
        {"/noclen-close", true, 404, "missing until close"},
        {"/304len", true, 304, ""},
        {"/204len", true, 204, ""},
        {"/lenchunked", true, 200, "wins"},
        {"/gzipfile", true, 200, nullptr},
        {"/endless-header", false, 0, nullptr},
        {"/endless-chunkline", false, 200, nullptr},
        {"/truncated", false, 200, nullptr},
        {"/noclen-silent", false, 200, nullptr},
    };
    for (const Case& c : cases) {
        HttpEngine e;
        e.control.m_readTimeoutMs = 1500;
        EXPECT_EQ(e.get(server.url(c.path)), c.ok) << c.path << "\n" << e.log.all();
        EXPECT_EQ(e.status(), c.status) << c.path;
        if (c.body) {
            EXPECT_EQ(e.text(), c.body) << c.path;
        } else if (c.ok) {
            // A gzip file sent as a media type stays what it is.
            ASSERT_GE(e.body.getSize(), 2u);
            EXPECT_EQ(e.body.getData2()[0], 0x1F);
        }
    }
}

TEST(HttpExchange, KeepsTheConnectionOnlyWhenTheFramingAllows) {
    HostileServer server;
    ASSERT_NE(server.port(), 0);
    HttpEngine e;
    for (const char* path : {"/a", "/304len", "/b", "/lenchunked", "/c", "/d"}) ASSERT_TRUE(e.get(server.url(path)));
    const std::vector<std::string> r = server.requests();
    ASSERT_EQ(r.size(), 6u);
    // The 304's announced length is no body; chunked beside a length
    // closes the connection.
    EXPECT_EQ(connOf(r[0]), connOf(r[1]));
    EXPECT_EQ(connOf(r[1]), connOf(r[2]));
    EXPECT_EQ(connOf(r[2]), connOf(r[3]));
    EXPECT_NE(connOf(r[3]), connOf(r[4]));
    EXPECT_EQ(connOf(r[4]), connOf(r[5]));
}

TEST(HttpExchange, RetriesOnceWhenThePooledConnectionWasClosed) {
    HostileServer server;
    ASSERT_NE(server.port(), 0);
    for (bool full : {false, true}) {
        HttpEngine e;
        ASSERT_TRUE(e.get(server.url("/idle")));
        if (full) {
            _lvHttpRequest req;
            req.setPathUtf8("/after");
            EXPECT_TRUE(e.full(req, "127.0.0.1", server.port())) << e.log.all();
        } else {
            EXPECT_TRUE(e.get(server.url("/after"))) << e.log.all();
        }
        EXPECT_EQ(e.text(), "ok");
        EXPECT_TRUE(server.waitForLine(" dropped"));
    }
    // Without the retry the lost connection is the answer.
    HttpEngine e;
    e.log.m_uncommonOptions.append("NoHttpRetryAfterLostConnection");
    _lvHttpRequest req;
    req.setPathUtf8("/idle");
    ASSERT_TRUE(e.full(req, "127.0.0.1", server.port()));
    req.setPathUtf8("/after");
    EXPECT_FALSE(e.full(req, "127.0.0.1", server.port()));
}

TEST(HttpExchange, EarlyAnswersToUploads) {
    HostileServer server;
    ASSERT_NE(server.port(), 0);
    {
        HttpEngine e;
        _lvHttpRequest req;
        req.setRequestVerb("POST");
        req.setPathUtf8("/upload413");
        DataBuffer big;
        big.appendCharN('u', 8 * 1024 * 1024);
        req.setAltBody(big);
        EXPECT_TRUE(e.full(req, "127.0.0.1", server.port())) << e.log.all();
        EXPECT_EQ(e.status(), 413);
        EXPECT_EQ(e.text(), "too big!");
    }
    {
        HttpEngine e;
        _lvHttpRequest req;
        req.setRequestVerb("PUT");
        req.setPathUtf8("/expect417");
        req.setHeaderFieldUtf8("Expect", "100-continue", false);
        req.setAltBody("a body that is never sent");
        EXPECT_TRUE(e.full(req, "127.0.0.1", server.port())) << e.log.all();
        EXPECT_EQ(e.status(), 417);
        EXPECT_EQ(e.text(), "nope");
        // With 100 Continue the body follows.
        req.setPathUtf8("/continued");
        EXPECT_TRUE(e.full(req, "127.0.0.1", server.port())) << e.log.all();
        EXPECT_EQ(e.status(), 200);
    }
    const std::vector<std::string> r = server.requests();
    bool sawExpect = false, sawContinued = false;
    for (const std::string& line : r) {
        sawExpect |= line.find("/expect417 auth=- expect") != std::string::npos;
        sawContinued |= line.find("/continued auth=- 25") != std::string::npos;
        EXPECT_EQ(line.find("/expect417 auth=- 25"), std::string::npos) << line;
    }
    EXPECT_TRUE(sawExpect);
    EXPECT_TRUE(sawContinued);
}

TEST(HttpExchange, CredentialsStayWithTheirOrigin) {
    HostileServer server;
    ASSERT_NE(server.port(), 0);
    HttpEngine e;
    e.control.m_login.setFromUtf8("bob");
    XString pw("secret-pw");
    e.control.setPasswordX(pw, e.log);
    e.control.m_authToken.setFromUtf8("tok-123");
    e.control.m_defaultHeaders.replaceMimeFieldUtf8("Authorization", "Basic ZGVmYXVsdDpoZWFkZXI=", e.log);
    _lvHttpRequest req;
    req.setHeaderFieldUtf8("Authorization", "Basic cmVxOnVlc3Q=", false);
    req.setPathUtf8("/redir-other");
    ASSERT_TRUE(e.full(req, "127.0.0.1", server.port())) << e.log.all();
    EXPECT_EQ(e.status(), 401);  // the other host's challenge is not answered
    std::string seen;
    for (const std::string& line : server.requests())
        if (line.find("/needauth") != std::string::npos) seen += line + "\n";
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.find("auth=-"), seen.rfind("auth=-")) << seen;  // one request, nothing sent
    EXPECT_NE(seen.find("auth=-"), std::string::npos) << seen;
    // The caller's settings are still there, and serve the same origin.
    EXPECT_STREQ(e.control.m_authToken.getUtf8(), "tok-123");
    StringBuffer kept;
    EXPECT_TRUE(e.control.m_defaultHeaders.getMimeFieldUtf8("Authorization", kept));
    EXPECT_TRUE(req.hasHeaderField("Authorization"));
    e.control.m_authToken.clear();
    e.control.m_defaultHeaders.removeMimeField("Authorization", true);
    req.setPathUtf8("/redir-same");
    ASSERT_TRUE(e.full(req, "127.0.0.1", server.port())) << e.log.all();
    EXPECT_EQ(e.status(), 200) << server.requests().back();
    EXPECT_EQ(e.text(), "welcom");
}

TEST(HttpExchange, RedirectVerbsAndLimits) {
    HostileServer server;
    ASSERT_NE(server.port(), 0);
    HttpEngine e;
    _lvHttpRequest req;
    req.setRequestVerb("POST");
    req.setPathUtf8("/see-other");
    req.setAltBody("posted body");
    ASSERT_TRUE(e.full(req, "127.0.0.1", server.port())) << e.log.all();
    EXPECT_EQ(e.text(), "landed!");
    EXPECT_TRUE(server.waitForLine("GET /landing auth=- 0"));
    StringBuffer verb;
    req.getRequestVerb(verb);
    EXPECT_STREQ(verb.getString(), "POST");  // the caller's request is unchanged

    // Past the limit the last redirect stays the answer, and the call fails.
    HttpEngine q;
    EXPECT_FALSE(q.get(server.url("/loop")));
    EXPECT_EQ(q.status(), 302);
    EXPECT_TRUE(q.result.m_failed);
    _lvHttpRequest loop;
    loop.setPathUtf8("/loop");
    EXPECT_FALSE(q.full(loop, "127.0.0.1", server.port()));
    EXPECT_EQ(q.status(), 302);
}

TEST(HttpExchange, ResumedDownloadsKeepTheFileRight) {
    HostileServer server;
    ASSERT_NE(server.port(), 0);
    std::string full;
    for (int i = 0; i < 3000; ++i) full += (char)((i * 7) % 251);
    TempDir dir;
    struct Case {
        const char* path;
        bool ok;
        std::string expect;
    } cases[] = {
        {"/range206", true, full},                        // appended from byte 1000
        {"/range200", true, full},                        // the whole file replaces the start
        {"/range206wrong", false, full.substr(0, 1000)},  // a part from elsewhere is refused
        {"/noclen-close", true, full.substr(0, 1000)},    // an error answer leaves it
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(dir.write("f.bin", full.substr(0, 1000)));
        HttpEngine e;
        DataBuffer errorBody;
        EXPECT_EQ(e.download(server.url(c.path), dir.file("f.bin"), false, true, errorBody), c.ok) << c.path << "\n"
                                                                                                   << e.log.all();
        EXPECT_EQ(dir.read("f.bin"), c.expect) << c.path;
    }
    // A plain download replaces an existing file only once a success
    // arrives: an error answer leaves it whole.
    const std::string kept(5000, 'k');
    const struct {
        const char* path;
        std::string expect;
    } replacing[] = {
        {"/noclen-close", kept},  // 404
        {"/landing", "landed!"},  // shorter than the file it replaces
        {"/204len", ""},          // a success with no body
    };
    for (const auto& c : replacing) {
        ASSERT_TRUE(dir.write("old.bin", kept));
        HttpEngine e;
        DataBuffer errorBody;
        EXPECT_TRUE(e.download(server.url(c.path), dir.file("old.bin"), false, false, errorBody)) << c.path;
        EXPECT_EQ(dir.read("old.bin"), c.expect) << c.path;
    }
    // A new file for an error answer is not left behind.
    HttpEngine e;
    DataBuffer errorBody;
    EXPECT_TRUE(e.download(server.url("/noclen-close"), dir.file("new.html"), false, false, errorBody));
    EXPECT_EQ(e.status(), 404);
    EXPECT_EQ(std::string((const char*)errorBody.getData2(), errorBody.getSize()), "missing until close");
    EXPECT_TRUE(dir.read("new.html").empty());
    EXPECT_NE(access(dir.file("new.html").c_str(), F_OK), 0);
}

}  // namespace

namespace {

// The origin rule by itself: another host, or https to plain http, gets
// nothing; a login in the hop's URL serves that hop; the caller's settings
// come back when the request ends.
TEST(HttpOriginCredentials, WithholdsAwayFromTheOrigin) {
    HttpControl control;
    LogNull log;
    control.m_login.setFromUtf8("bob");
    XString pw("pw");
    control.setPasswordX(pw, log);
    control.m_authToken.setFromUtf8("tok");
    const StringBuffer none, origin("a.test");
    {
        HttpOriginCredentials creds(control, nullptr, origin, true, log);
        struct Hop {
            const char* host;
            bool tls;
            const char* login;
            bool allowed;
            const char* loginSeen;
        } hops[] = {
            {"A.TEST", true, "", true, "bob"},         // same origin, any case
            {"a.test", false, "", false, ""},          // https to http
            {"b.test", true, "", false, ""},           // another host
            {"b.test", true, "carol", true, "carol"},  // the hop's own login
            {"c.test", true, "", false, ""},           // which does not carry on
            {"a.test", true, "", true, "bob"},         // back home
        };
        for (const Hop& h : hops) {
            EXPECT_EQ(creds.enterHop(StringBuffer(h.host), h.tls, StringBuffer(h.login), none, log), h.allowed)
                << h.host;
            EXPECT_STREQ(control.m_login.getUtf8(), h.loginSeen) << h.host;
            EXPECT_EQ(control.m_authToken.isEmpty(), !h.allowed || *h.login) << h.host;
        }
        creds.enterHop(StringBuffer("d.test"), true, none, none, log);
    }
    XString back;
    control.getPasswordX(back, log);
    EXPECT_STREQ(control.m_login.getUtf8(), "bob");
    EXPECT_STREQ(back.getUtf8(), "pw");
    EXPECT_STREQ(control.m_authToken.getUtf8(), "tok");
}

}  // namespace
