// The HTTP poster behind HttpPostHook against a python3 server that checks
// the request it gets and answers with each kind of framing, or badly.
#include <gtest/gtest.h>

#include <string>

#include "../net/NetPeer.h"
#include "../support/RecordingLog.h"
#include "core/DataBuffer.h"
#include "util/HttpPostHook.h"

namespace {

// Reads one request, then answers according to its path. /echo returns the
// Host and Content-Type it saw and the body reversed.
const char* kServer = R"PY(
import base64, os, socket, sys
out = sys.argv[1]
s = socket.socket()
s.bind(('127.0.0.1', 0))
s.listen(8)
with open(out + '.tmp', 'w') as f:
    f.write(str(s.getsockname()[1]))
os.rename(out + '.tmp', out)
while True:
    c, _ = s.accept()
    data = b''
    while b'\r\n\r\n' not in data:
        d = c.recv(65536)
        if not d:
            break
        data += d
    head, _, body = data.partition(b'\r\n\r\n')
    lines = head.decode().split('\r\n')
    path = lines[0].split(' ')[1]
    fields = dict(l.split(': ', 1) for l in lines[1:])
    while len(body) < int(fields.get('Content-Length', '0')):
        body += c.recv(65536)
    if path == '/echo':
        text = ('%s|%s|' % (fields['Host'], fields['Content-Type'])).encode() + body[::-1]
        c.sendall(b'HTTP/1.1 200 OK\r\nContent-Type: application/x-test\r\nContent-Length: %d\r\n\r\n' % len(text) + text)
    elif path == '/auth':
        auth = fields.get('Authorization', 'none')
        text = base64.b64decode(auth[6:]) if auth.startswith('Basic ') else auth.encode()
        c.sendall(b'HTTP/1.1 200 OK\r\nContent-Length: %d\r\n\r\n' % len(text) + text)
    elif path == '/chunked':
        c.sendall(b'HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n')
        c.sendall(b'1;ext=1\r\n \r\n5\r\nworld\r\n0\r\nX-T: 1\r\n\r\n')
    elif path == '/toclose':
        c.sendall(b'HTTP/1.0 404 Not Found\r\n\r\nno such thing')
    elif path == '/method':
        text = ('%s|%s|%s' % (lines[0].split(' ')[0], fields.get('Content-Length', '-'),
                              fields.get('Content-Type', '-'))).encode()
        c.sendall(b'HTTP/1.1 200 OK\r\nContent-Length: %d\r\n\r\n' % len(text) + text)
    elif path == '/big':
        c.sendall(b'HTTP/1.1 200 OK\r\nContent-Length: 5000\r\n\r\n' + b'x' * 5000)
    elif path == '/cut':
        c.sendall(b'HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc')
    elif path == '/badchunk':
        c.sendall(b'HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\nabc\r\n')
    else:
        c.sendall(b'SSH-2.0-nonsense\r\n\r\n')
    c.close()
)PY";

class HttpPost : public ::testing::Test {
protected:
    void SetUp() override {
        m_dir.write("server.py", kServer);
        m_server.reset(
            new BackgroundProcess("exec /usr/bin/python3 " + m_dir.file("server.py") + " " + m_dir.file("port")));
        m_port = waitForFile(m_dir, "port");
        ASSERT_FALSE(m_port.empty());
    }
    std::string url(const char* path) { return "http://127.0.0.1:" + m_port + path; }

    TempDir m_dir;
    std::unique_ptr<BackgroundProcess> m_server;
    std::string m_port;
};

std::string str(const DataBuffer& d) { return std::string((const char*)d.getData2(), d.getSize()); }

TEST_F(HttpPost, SendsHostTypeAndBodyAndReadsEachFraming) {
    DataBuffer body;
    body.appendStr("abc\r\ndef");
    HttpPostReply reply;
    lvtest::RecordingLog log;
    ASSERT_TRUE(HttpPostHook::post(url("/echo").c_str(), "application/ocsp-request", body, 5000, reply, log))
        << log.all();
    EXPECT_EQ(reply.status, 200);
    EXPECT_STREQ(reply.contentType.getString(), "application/x-test");
    EXPECT_EQ(str(reply.body), "127.0.0.1:" + m_port + "|application/ocsp-request|fed\n\rcba");

    ASSERT_TRUE(HttpPostHook::post(url("/chunked").c_str(), "a/b", body, 5000, reply, log)) << log.all();
    EXPECT_EQ(str(reply.body), "hello world");

    // No length: the body runs to the end of the connection; a 404 is a reply.
    ASSERT_TRUE(HttpPostHook::post(url("/toclose").c_str(), "a/b", body, 5000, reply, log)) << log.all();
    EXPECT_EQ(reply.status, 404);
    EXPECT_EQ(str(reply.body), "no such thing");
}

// Basic credentials as the server decodes them; a login it could not split
// or one that would end the header line is refused before anything is sent.
TEST_F(HttpPost, SendsBasicCredentials) {
    DataBuffer body;
    body.appendStr("q");
    HttpPostLogin login;
    login.user = "tsa user";
    login.password = "p:a ss\xC3\xB6";
    HttpPostReply reply;
    lvtest::RecordingLog log;
    ASSERT_TRUE(HttpPostHook::post(url("/auth").c_str(), "a/b", body, 5000, reply, log, 1 << 20, &login)) << log.all();
    EXPECT_EQ(str(reply.body), "tsa user:p:a ss\xC3\xB6");
    EXPECT_EQ(log.all().find("p:a ss"), std::string::npos);
    ASSERT_TRUE(HttpPostHook::post(url("/auth").c_str(), "a/b", body, 5000, reply, log));
    EXPECT_EQ(str(reply.body), "none");

    const struct {
        const char* user;
        const char* password;
        const char* logged;
    } bad[] = {{"a:b", "c", "cannot hold a colon"}, {"a", "b\r\nX-Injected: 1", "control characters"}};
    for (const auto& b : bad) {
        HttpPostLogin l;
        l.user = b.user;
        l.password = b.password;
        lvtest::RecordingLog blog;
        EXPECT_FALSE(HttpPostHook::post(url("/auth").c_str(), "a/b", body, 5000, reply, blog, 1 << 20, &l));
        EXPECT_NE(blog.all().find(b.logged), std::string::npos) << blog.all();
    }
}

TEST_F(HttpPost, RefusesBadRepliesAndBadRequests) {
    DataBuffer body;
    body.appendStr("x");
    struct Case {
        std::string url;
        uint64_t cap;
        const char* logged;
    } cases[] = {
        {url("/big"), 4096, "larger than MaxResponseSize"},
        {url("/cut"), 1 << 20, "closed before the response ended"},
        {url("/badchunk"), 1 << 20, "Invalid chunk size line"},
        {url("/nonsense"), 1 << 20, "start line to begin with \"HTTP\""},
        {url("/a\r\nX-Injected: 1"), 1 << 20, "control characters"},
        {"ftp://127.0.0.1:" + m_port + "/", 1 << 20, "Only http and https"},
    };
    for (const Case& c : cases) {
        HttpPostReply reply;
        lvtest::RecordingLog log;
        EXPECT_FALSE(HttpPostHook::post(c.url.c_str(), "a/b", body, 5000, reply, log, c.cap)) << c.url;
        EXPECT_NE(log.all().find(c.logged), std::string::npos) << c.url << "\n" << log.all();
    }
}

// A GET carries no body and no content fields, and is bounded as a POST is.
TEST_F(HttpPost, GetSendsNoBodyAndIsBounded) {
    HttpPostReply reply;
    lvtest::RecordingLog log;
    ASSERT_TRUE(HttpPostHook::get(url("/method").c_str(), 5000, reply, log)) << log.all();
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(str(reply.body), "GET|-|-");
    EXPECT_FALSE(HttpPostHook::get(url("/big").c_str(), 5000, reply, log, 4096));
    EXPECT_NE(log.all().find("larger than MaxResponseSize"), std::string::npos) << log.all();
    EXPECT_FALSE(HttpPostHook::get("file:///etc/passwd", 5000, reply, log));
    EXPECT_NE(log.all().find("Only http and https"), std::string::npos) << log.all();
}

}  // namespace
