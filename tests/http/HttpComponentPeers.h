// The HTTP component tests' shared pieces: a component with test
// defaults, a held response, and nginx, lighttpd and httpbin on ports
// chosen at run time.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "../httpengine/NginxConfig.h"
#include "../support/ToolRunner.h"
#include "../tls/TlsPeers.h"
#include "core/XString.h"
#include "http/ClsHttp.h"
#include "http/ClsHttpResponse.h"

namespace httptest {

using tlstest::canConnect;
using tlstest::Peer;

// Wraps the HTTP component's calls so that tests can pass and receive std::string, and starts the
// three servers those calls are aimed at. Text goes in through X, and answers are copied out of
// XString or DataBuffer locals before those go out of scope. Http and Response each hold one
// component pointer and end it with deleteSelf, so neither may be copied. Servers writes its pages
// and configurations into one directory first and only then starts the processes that read them.
struct X : XString {
    explicit X(const std::string& s = "") { setFromUtf8N(s.data(), (int)s.size()); }
};

struct Http {
    ClsHttp* h = ClsHttp::createNewCls();
    Http() {
        h->put_ReadTimeout(20);
        // Tests read one fresh answer per request.
        h->put_AllowGzip(false);
    }
    ~Http() { h->deleteSelf(); }
    ClsHttp* operator->() { return h; }
    std::string log() {
        X out;
        h->get_LastErrorText(out);
        return out.getUtf8();
    }
    // Takes a pointer to member, so one helper serves every property whose getter fills an
    // XString.
    std::string get(void (ClsHttp::*getter)(XString&)) {
        X out;
        (h->*getter)(out);
        return out.getUtf8();
    }
    bool header(const std::string& name, const std::string& value) {
        X n(name), v(value);
        return h->SetRequestHeader(n, v);
    }
    // EXPECT is used because ASSERT needs a function returning void; after a failure the test goes
    // on with whatever out holds.
    std::string render(const std::string& url) {
        X u(url), out;
        EXPECT_TRUE(h->RenderGet(u, out)) << log();
        return out.getUtf8();
    }
    // The body is overwritten on failure too, so check the result before reading it. The explicit
    // size keeps zero bytes in binary answers.
    bool quickGet(const std::string& url, std::string& body) {
        X u(url);
        DataBuffer out;
        const bool ok = h->QuickGet(u, nullptr, out);
        body.assign((const char*)out.getData2(), out.getSize());
        return ok;
    }
    bool quickGetStr(const std::string& url, std::string& text) {
        X u(url), out;
        const bool ok = h->QuickGetStr(u, nullptr, out);
        text = out.getUtf8();
        return ok;
    }
};

// Takes over the pointer it is given. A null is accepted and skipped at the end, but body() needs
// a real response, so test r first.
struct Response {
    ClsHttpResponse* r;
    explicit Response(ClsHttpResponse* resp) : r(resp) {}
    ~Response() {
        if (r) r->deleteSelf();
    }
    std::string body() {
        DataBuffer b;
        r->get_Body(b);
        return std::string((const char*)b.getData2(), b.getSize());
    }
};

inline bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// nginx, lighttpd and httpbin, each answering 200, 204, a chain of 301s
// ending at a 200, 404 and 500.
struct Servers {
    // Declared before the peers so that it is destroyed after them: the servers' files outlive the
    // Peer objects.
    TempDir dir;
    std::unique_ptr<Peer> nginx, lighttpd, httpbin;
    std::string big;

    Servers() {
        runTool("mkdir -p " + dir.file("root/c"));
        dir.write("root/t.txt", "plain text\n");
        // At 70000 bytes the page is larger than 64 KiB; the copy in big lets a test compare the
        // whole answer.
        big.assign(70000, 'h');
        dir.write("root/big.html", big);
        dir.write("root/c/fail.sh",
                  "#!/bin/sh\nprintf 'Status: 500\\r\\nContent-Type: text/plain\\r\\n\\r\\nserver broke\\n'\n");
        dir.write("root/c/none.sh", "#!/bin/sh\nprintf 'Status: 204\\r\\n\\r\\n'\n");
        runTool("chmod 755 " + dir.file("root/c/fail.sh") + " " + dir.file("root/c/none.sh"));
        // The port is not known yet, so LISTEN_AT holds its place. A GET of /r1 goes to /r2 and
        // then to /t.txt, two 301s before the 200.
        dir.write("n.conf",
                  nginxConfig(dir,
                              "    listen 127.0.0.1:LISTEN_AT;\n    types { text/html html; text/plain txt; }\n"
                              "    location = /s204 { return 204; }\n"
                              "    location = /r1 { return 301 /r2; }\n    location = /r2 { return 301 /t.txt; }\n"
                              "    location = /s500 { return 500 \"server broke\\n\"; }\n"));
        // sed puts the port into the configuration before nginx reads it. With exec and daemon
        // off, nginx takes the shell's place and stays in the foreground, so the process started
        // here is the server itself.
        nginx.reset(new Peer("sh -c 'sed -i s/LISTEN_AT/PORT/ " + dir.file("n.conf") + " && exec nginx -p " +
                             dir.path() + " -c " + dir.file("n.conf") +
                             " -e stderr -g \"daemon off; master_process off;\" 2>" + dir.file("nginx.err") + "'"));
        dir.write("l.conf", "server.document-root = \"" + dir.file("root") +
                                "\"\nserver.port = LISTEN_AT\nserver.bind = \"127.0.0.1\"\nserver.errorlog = \"" +
                                dir.file("l.err") +
                                "\"\nserver.modules = (\"mod_redirect\", \"mod_cgi\")\n"
                                "mimetype.assign = (\".txt\" => \"text/plain\", \".html\" => \"text/html\")\n"
                                "cgi.assign = (\".sh\" => \"\")\n"
                                "url.redirect = (\"^/r1$\" => \"/r2\", \"^/r2$\" => \"/t.txt\")\n"
                                "url.redirect-code = 301\n");
        lighttpd.reset(new Peer("sh -c 'sed -i s/LISTEN_AT/PORT/ " + dir.file("l.conf") + " && exec lighttpd -D -f " +
                                dir.file("l.conf") + "'"));
        httpbin.reset(
            new Peer("/usr/bin/python3 -c \"import logging, httpbin, werkzeug.serving as s; "
                     "logging.getLogger('werkzeug').setLevel(logging.ERROR); "
                     "s.run_simple('127.0.0.1', PORT, httpbin.app)\" 2>/dev/null"));
    }
    bool up() { return canConnect(nginx->port()) && canConnect(lighttpd->port()) && canConnect(httpbin->port()); }
    // There is no trailing slash, so the path appended must begin with one.
    static std::string base(const Peer& p) { return "http://127.0.0.1:" + std::to_string(p.port()); }
};

}  // namespace httptest
