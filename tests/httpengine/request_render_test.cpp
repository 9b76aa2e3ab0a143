// Requests rendered to the bytes a server sees, over a table: each case is
// pinned, and compared with what curl sends for the same request (taken
// from its --trace-ascii record against a python3 server on loopback): the
// same start line and the same header lines, in our documented order
// rather than curl's.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "../net/NetPeer.h"
#include "../support/RecordingLog.h"
#include "../support/ToolRunner.h"
#include "core/LogBase.h"
#include "httpengine/HttpControl.h"
#include "httpengine/HttpRequest.h"
#include "httpengine/HttpRequestBuilder.h"
#include "httpengine/HttpResult.h"
#include "net/_clsProxyClients.h"
#include "platform/LumvekSysTime.h"

namespace {

// Answers every request with an empty 200 and closes.
const char* kSink = R"PY(
import socket, sys
s = socket.socket()
s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
s.bind(('127.0.0.1', 0)); s.listen(8)
open(sys.argv[1], 'w').write(str(s.getsockname()[1]))
while True:
    c, _ = s.accept()
    c.settimeout(10)
    data = b''
    try:
        while b'\r\n\r\n' not in data:
            more = c.recv(65536)
            if not more: break
            data += more
        head, _, body = data.partition(b'\r\n\r\n')
        n = 0
        for line in head.split(b'\r\n')[1:]:
            k, _, v = line.partition(b':')
            if k.strip().lower() == b'content-length': n = int(v)
        while len(body) < n:
            more = c.recv(65536)
            if not more: break
            body += more
        c.sendall(b'HTTP/1.1 200 OK\r\nContent-Length: 0\r\nConnection: close\r\n\r\n')
    except Exception:
        pass
    c.close()
)PY";

class CurlPeer {
public:
    CurlPeer()
        : m_server(write() ? "exec /usr/bin/python3 " + m_dir.file("sink.py") + " " + m_dir.file("port") : "true") {
        m_port = waitForFile(m_dir, "port");
    }
    const std::string& port() const { return m_port; }
    const TempDir& dir() const { return m_dir; }

    // The header curl sent: start line first, one line each.
    std::vector<std::string> sent(const std::string& args) {
        const std::string trace = m_dir.file("trace.txt");
        runTool("rm -f " + trace);
        runTool("curl -s -o /dev/null --max-time 20 --trace-ascii " + trace + " " + args);
        std::ifstream in(trace);
        std::string line;
        std::vector<std::string> out;
        bool inHeader = false;
        static const std::regex data("^([0-9a-f]{4}): (.*)$");
        std::smatch m;
        // A record line holds at most 64 bytes: a line that took exactly its
        // own length (no CR LF after it) continues on the next.
        long expectOffset = -1;
        bool continues = false;
        while (std::getline(in, line)) {
            if (line.rfind("=> Send header", 0) == 0) {
                inHeader = out.empty();
                continue;
            }
            if (!inHeader) continue;
            if (!std::regex_match(line, m, data)) {
                inHeader = false;
                continue;
            }
            const long offset = std::stol(m[1].str(), nullptr, 16);
            const std::string text = m[2].str();
            continues = expectOffset >= 0 && offset == expectOffset && continues;
            if (continues && !out.empty())
                out.back() += text;
            else if (!text.empty())
                out.push_back(text);
            expectOffset = offset + static_cast<long>(text.size());
            continues = text.size() == 64;
        }
        return out;
    }

private:
    bool write() { return m_dir.write("sink.py", kSink); }

    TempDir m_dir;
    BackgroundProcess m_server;
    std::string m_port;
};

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    size_t at = 0;
    while (at < text.size()) {
        const size_t eol = text.find("\r\n", at);
        if (eol == std::string::npos || eol == at) break;
        out.push_back(text.substr(at, eol - at));
        at = eol + 2;
    }
    return out;
}

// A start line with its query decoded: curl writes a space as "+" and its
// escapes in lower case, we write "%20" and upper case; both mean the same.
std::string decodedStartLine(const std::string& line) {
    const size_t q = line.find('?');
    if (q == std::string::npos) return line;
    std::string out = line.substr(0, q + 1);
    for (size_t i = q + 1; i < line.size(); ++i) {
        if (line[i] == '+') {
            out += ' ';
        } else if (line[i] == '%' && i + 2 < line.size()) {
            out += static_cast<char>(std::stoi(line.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += line[i];
        }
    }
    return out;
}

// The header lines sorted, with the named fields left out and boundaries
// made equal.
std::string comparable(std::vector<std::string> ls, const std::vector<std::string>& ignore) {
    std::vector<std::string> kept;
    for (size_t i = 1; i < ls.size(); ++i) {
        std::string l = ls[i];
        const std::string name = l.substr(0, l.find(':'));
        bool skip = false;
        for (const std::string& n : ignore) skip = skip || strcasecmp(n.c_str(), name.c_str()) == 0;
        if (skip) continue;
        l = std::regex_replace(l, std::regex("boundary=\"?[-0-9A-Za-z]+\"?"), "boundary=B");
        // Compare field names ignoring case, as HTTP does.
        std::string lowered = name;
        std::transform(lowered.begin(), lowered.end(), lowered.begin(), ::tolower);
        kept.push_back(lowered + l.substr(name.size()));
    }
    std::sort(kept.begin(), kept.end());
    std::string s = ls.empty() ? "" : decodedStartLine(ls[0]) + "\n";
    for (const std::string& l : kept) s += l + "\n";
    return s;
}

struct Rendered {
    bool ok;
    std::string text;  // start line and header block
};

Rendered renderFull(_lvHttpRequest& request, const char* host, int port, bool tls, HttpControl& control,
                    _clsHttpProxyClient& proxy, bool authOnly = false, const char* authorization = nullptr) {
    StringBuffer h(host), startLine, target, header;
    int kind = -1;
    lvtest::RecordingLog log;
    const bool ok = request.generateRequestHeader(authOnly, h, port, tls, authorization, control, proxy, startLine,
                                                  target, header, kind, log, nullptr);
    return {ok, std::string(startLine.getString()) + header.getString()};
}

void commonFields(_lvHttpRequest& r) {
    r.setHeaderFieldUtf8("User-Agent", "lvtest/1", false);
    r.setHeaderFieldUtf8("Accept", "*/*", false);
}

TEST(RequestRender, FullRequestsMatchCurl) {
    CurlPeer peer;
    ASSERT_FALSE(peer.port().empty());
    const std::string port = peer.port();
    const int portNum = std::stoi(port);
    const std::string base = "http://127.0.0.1:" + port;
    ASSERT_TRUE(peer.dir().write("body.bin", std::string("file body\x01\x02\n", 12)));
    const std::string bodyFile = peer.dir().file("body.bin");

    struct Case {
        const char* name;
        std::function<void(_lvHttpRequest&, HttpControl&, _clsHttpProxyClient&)> setUp;
        bool authOnly;
        const char* authorization;
        std::string host;
        std::string curl;
        std::string pinned;
        std::vector<std::string> ignore;  // fields whose values differ by design
    };
    const std::string hostLine = "Host: 127.0.0.1:" + port + "\r\n";
    const std::vector<Case> cases = {
        {"GET with parameters",
         [](_lvHttpRequest& r, HttpControl&, _clsHttpProxyClient&) {
             r.setRequestVerb("GET");
             r.setPathUtf8("/search");
             r.addRequestDataUtf8("q", "a b&c");
             r.addRequestDataUtf8("lang", "d\xc3\xa9");
         },
         false,
         nullptr,
         "127.0.0.1",
         "-G -A lvtest/1 --data-urlencode 'q=a b&c' --data-urlencode 'lang=d\xc3\xa9' " + base + "/search",
         "GET /search?q=a%20b%26c&lang=d%C3%A9 HTTP/1.1\r\n" + hostLine + "User-Agent: lvtest/1\r\nAccept: */*\r\n\r\n",
         {}},
        {"form POST",
         [](_lvHttpRequest& r, HttpControl&, _clsHttpProxyClient&) {
             r.setRequestVerb("POST");
             r.setPathUtf8("/form");
             r.m_contentType.setString("application/x-www-form-urlencoded");
             r.addRequestDataUtf8("name", "J\xc3\xbcrgen");
             r.addRequestDataUtf8("x", "1+1=2");
         },
         false,
         nullptr,
         "127.0.0.1",
         "-A lvtest/1 --data-urlencode 'name=J\xc3\xbcrgen' --data-urlencode 'x=1+1=2' " + base + "/form",
         "POST /form HTTP/1.1\r\n" + hostLine +
             "User-Agent: lvtest/1\r\nAccept: */*\r\nContent-Type: application/x-www-form-urlencoded\r\n"
             "Content-Length: 28\r\n\r\n",
         {}},
        {"multipart",
         [](_lvHttpRequest& r, HttpControl&, _clsHttpProxyClient&) {
             LogNull log;
             r.setRequestVerb("POST");
             r.setPathUtf8("/up");
             r.m_contentType.setString("multipart/form-data");
             r.m_boundary.setString("------------------------0a0b0c0d0e0f0001");
             r.addRequestDataUtf8("field", "v");
         },
         false,
         nullptr,
         "127.0.0.1",
         "-A lvtest/1 -F field=v " + base + "/up",
         "POST /up HTTP/1.1\r\n" + hostLine +
             "User-Agent: lvtest/1\r\nAccept: */*\r\nContent-Type: multipart/form-data; "
             "boundary=------------------------0a0b0c0d0e0f0001\r\nContent-Length: 141\r\n\r\n",
         // curl's boundary is its own, and so the body length; it also
         // sends Expect only for large bodies.
         {"Content-Length"}},
        {"raw body PUT",
         [](_lvHttpRequest& r, HttpControl&, _clsHttpProxyClient&) {
             r.setRequestVerb("PUT");
             r.setPathUtf8("/doc/1");
             r.m_contentType.setString("application/json");
             r.setAltBody("{\"a\":1}");
         },
         false,
         nullptr,
         "127.0.0.1",
         "-A lvtest/1 -X PUT -H 'Content-Type: application/json' --data-binary '{\"a\":1}' " + base + "/doc/1",
         "PUT /doc/1 HTTP/1.1\r\n" + hostLine +
             "User-Agent: lvtest/1\r\nAccept: */*\r\nContent-Type: application/json\r\nContent-Length: 7\r\n\r\n",
         {}},
        {"file body",
         [bodyFile](_lvHttpRequest& r, HttpControl&, _clsHttpProxyClient&) {
             r.setRequestVerb("POST");
             r.setPathUtf8("/file");
             r.m_contentType.setString("application/octet-stream");
             r.m_reqData.m_bodyFilePath.setFromUtf8(bodyFile.c_str());
         },
         false,
         nullptr,
         "127.0.0.1",
         "-A lvtest/1 -H 'Content-Type: application/octet-stream' --data-binary @" + bodyFile + " " + base + "/file",
         "POST /file HTTP/1.1\r\n" + hostLine +
             "User-Agent: lvtest/1\r\nAccept: */*\r\nContent-Type: application/octet-stream\r\n"
             "Content-Length: 12\r\n\r\n",
         {}},
        {"HEAD",
         [](_lvHttpRequest& r, HttpControl&, _clsHttpProxyClient&) {
             r.setRequestVerb("head");
             r.setPathUtf8("/a b");
         },
         false,
         nullptr,
         "127.0.0.1",
         "-A lvtest/1 -X head '" + base + "/a%20b'",
         "head /a%20b HTTP/1.1\r\n" + hostLine + "User-Agent: lvtest/1\r\nAccept: */*\r\n\r\n",
         {}},
        {"NTLM auth-only leg",
         [](_lvHttpRequest& r, HttpControl&, _clsHttpProxyClient&) {
             r.setRequestVerb("POST");
             r.setPathUtf8("/ntlm");
             r.m_contentType.setString("application/x-www-form-urlencoded");
             r.addRequestDataUtf8("a", "1");
         },
         true,
         "NTLM TlRMTVNTUAABAAAAB4IIAAAAAAAAAAAAAAAAAAAAAAA=",
         "127.0.0.1",
         "-A lvtest/1 --ntlm -u u:p -d a=1 " + base + "/ntlm",
         "POST /ntlm HTTP/1.1\r\n" + hostLine +
             "User-Agent: lvtest/1\r\nAccept: */*\r\nContent-Length: 0\r\n"
             "Authorization: NTLM TlRMTVNTUAABAAAAB4IIAAAAAAAAAAAAAAAAAAAAAAA=\r\n\r\n",
         // Both send a negotiate message, each with its own flags; curl
         // also names the type of the body it does not send.
         {"Authorization", "Content-Type"}},
        {"plain proxy, absolute URI",
         [port](_lvHttpRequest& r, HttpControl&, _clsHttpProxyClient& proxy) {
             r.setRequestVerb("GET");
             r.setPathUtf8("/p?x=1 2");
             proxy.setProxyHostnameAndPort(("127.0.0.1:" + port).c_str());
             XString user("pu"), pass("pp"), method("Basic");
             proxy.put_HttpProxyUsername(user);
             proxy.put_HttpProxyPassword(pass);
             proxy.put_HttpProxyAuthMethod(method);
         },
         false,
         nullptr,
         "origin.test:8080",
         "-A lvtest/1 -x http://127.0.0.1:" + port + " -U pu:pp --proxy-basic 'http://origin.test:8080/p?x=1+2'",
         "GET http://origin.test:8080/p?x=1+2 HTTP/1.1\r\nHost: origin.test:8080\r\n"
         "User-Agent: lvtest/1\r\nAccept: */*\r\nProxy-Authorization: Basic cHU6cHA=\r\n\r\n",
         // curl adds its own keep-alive request to the proxy.
         {"Proxy-Connection"}},
        {"IPv6 literal with port",
         [](_lvHttpRequest& r, HttpControl&, _clsHttpProxyClient&) {
             r.setRequestVerb("GET");
             r.setPathUtf8("/v6");
         },
         false,
         nullptr,
         "::1:8080",
         "-A lvtest/1 --connect-to '[::1]:8080:127.0.0.1:" + port + "' 'http://[::1]:8080/v6'",
         "GET /v6 HTTP/1.1\r\nHost: [::1]:8080\r\nUser-Agent: lvtest/1\r\nAccept: */*\r\n\r\n",
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        _lvHttpRequest request;
        commonFields(request);
        HttpControl control;
        _clsHttpProxyClient proxy;
        c.setUp(request, control, proxy);
        std::string host = c.host;
        int p = portNum;
        if (c.host == "origin.test:8080" || c.host == "::1:8080") {
            host = c.host.substr(0, c.host.rfind(':'));
            p = 8080;
        }
        const Rendered ours = renderFull(request, host.c_str(), p, false, control, proxy, c.authOnly, c.authorization);
        ASSERT_TRUE(ours.ok);
        EXPECT_EQ(ours.text, c.pinned);
        const std::vector<std::string> theirs = peer.sent(c.curl);
        ASSERT_FALSE(theirs.empty()) << c.curl;
        EXPECT_EQ(comparable(lines(ours.text), c.ignore), comparable(theirs, c.ignore)) << c.curl;
    }
}

// Quick requests: a resume point, a revalidation, and the pending
// authorization value winning over a bearer token.
TEST(RequestRender, QuickRequestsMatchCurl) {
    CurlPeer peer;
    ASSERT_FALSE(peer.port().empty());
    const std::string base = "http://127.0.0.1:" + peer.port();
    struct Case {
        const char* name;
        std::function<void(HttpControl&)> setUp;
        bool revalidate;
        const char* authValue;
        std::string curl;
        std::string pinned;
    };
    const std::string hostLine = "Host: 127.0.0.1:" + peer.port() + "\r\n";
    const std::vector<Case> cases = {
        {"resume point", [](HttpControl& c) { c.m_resumePoint = 1000; }, false, nullptr,
         "-A lvtest/1 -H 'Accept-Encoding: gzip' -r 1000- " + base + "/dl?f=a%20b",
         "GET /dl?f=a%20b HTTP/1.1\r\n" + hostLine +
             "User-Agent: lvtest/1\r\nAccept: */*\r\nAccept-Encoding: gzip\r\nRange: bytes=1000-\r\n\r\n"},
        {"revalidation", [](HttpControl&) {}, true, nullptr,
         "-A lvtest/1 -H 'Accept-Encoding: gzip' -H 'If-None-Match: \"v1\"' " + base + "/dl?f=a%20b",
         "GET /dl?f=a%20b HTTP/1.1\r\n" + hostLine +
             "User-Agent: lvtest/1\r\nAccept: */*\r\nAccept-Encoding: gzip\r\nIf-None-Match: \"v1\"\r\n\r\n"},
        {"pending value over bearer", [](HttpControl& c) { c.m_authToken.setFromUtf8("tok"); }, false,
         "Digest username=\"u\"",
         "-A lvtest/1 -H 'Accept-Encoding: gzip' -H 'Authorization: Digest username=\"u\"' " + base + "/dl?f=a%20b",
         "GET /dl?f=a%20b HTTP/1.1\r\n" + hostLine +
             "User-Agent: lvtest/1\r\nAccept: */*\r\nAccept-Encoding: gzip\r\nAuthorization: Digest "
             "username=\"u\"\r\n\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HttpControl control;
        LogNull quiet;
        control.m_defaultHeaders.addMimeField("User-Agent", "lvtest/1", true, quiet);
        c.setUp(control);
        _clsHttpProxyClient proxy;
        HttpResult result;
        StringBuffer out;
        lvtest::RecordingLog log;
        ASSERT_TRUE(HttpRequestBuilder::buildQuickRequest(
            (base + "/dl?f=a%20b").c_str(), StringBuffer("127.0.0.1"), false, false, std::stoi(peer.port()), "GET",
            "/dl", "f=a%20b", control, proxy, c.authValue, result, c.revalidate, "\"v1\"", nullptr, out, log, nullptr))
            << log.all();
        EXPECT_EQ(std::string(out.getString()), c.pinned);
        EXPECT_EQ(comparable(lines(out.getString()), {}), comparable(peer.sent(c.curl), {})) << c.curl;
    }
}

}  // namespace
