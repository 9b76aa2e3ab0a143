// The upload component against a python3 server that parses the multipart
// body with email.parser and answers in hand-made ways, against curl -F for
// the exact body, and through tinyproxy to nginx over TLS.
#include <gtest/gtest.h>

#include <string>

#include "../support/ToolRunner.h"
#include "../tls/TlsPeers.h"
#include "HttpComponentPeers.h"
#include "core/DataBuffer.h"
#include "core/XString.h"
#include "http/ClsUpload.h"
#include "TestPaths.h"

namespace {

using httptest::contains;
using httptest::X;
using tlstest::canConnect;
using tlstest::Peer;

const std::string kPeerScript = std::string(LV_TEST_DATA_DIR) + "/http/upload_peer.py";

struct Upload {
    ClsUpload* u = ClsUpload::createNewCls();
    explicit Upload(int port = 0, const std::string& path = "/echo") {
        X host("127.0.0.1"), p(path);
        u->put_Hostname(host);
        if (port) u->put_Port(port);
        u->put_Path(p);
        if (port) u->put_IdleTimeoutMs(60000);
    }
    ~Upload() { u->deleteSelf(); }
    ClsUpload* operator->() { return u; }
    void param(const std::string& name, const std::string& value) {
        X n(name), v(value);
        u->AddParam(n, v);
    }
    void file(const std::string& name, const std::string& spec) {
        X n(name), s(spec);
        u->AddFileReference(n, s);
    }
    std::string log() {
        X out;
        u->get_LastErrorText(out);
        return out.getUtf8();
    }
    std::string body() {
        DataBuffer b;
        u->get_ResponseBody(b);
        return std::string((const char*)b.getData2(), b.getSize());
    }
    std::string toMemory() {
        DataBuffer out;
        EXPECT_TRUE(u->UploadToMemory(out)) << log();
        return std::string((const char*)out.getData2(), out.getSize());
    }
};

struct PythonPeer {
    TempDir dir;
    Peer peer{"/usr/bin/python3 " + kPeerScript + " PORT " + dir.path()};
    bool up() { return canConnect(peer.port()); }
    std::string last() { return dir.read("last.bin"); }
};

std::string sha256(const std::string& data, TempDir& dir) {
    dir.write("h.bin", data);
    return toolOutput("sha256sum " + dir.file("h.bin") + " | cut -c1-64 | tr -d '\\n'");
}

// Each boundary of a multipart body replaced by "B".
std::string normalised(std::string body) {
    const size_t end = body.find("\r\n");
    const std::string boundary = body.substr(2, end - 2);
    for (size_t at; (at = body.find(boundary)) != std::string::npos;) body.replace(at, boundary.size(), "B");
    return body;
}

std::string bodyOfRequest(const std::string& request) { return request.substr(request.find("\r\n\r\n") + 4); }

TEST(Upload, FieldsAndFilesReachTheServerByteForByte) {
    PythonPeer srv;
    ASSERT_TRUE(srv.up());
    std::string binary;
    for (int i = 0; i < 70000; ++i) binary.push_back(static_cast<char>((i * 7919) >> 3));
    srv.dir.write("data.bin", binary);
    srv.dir.write("empty.txt", "");
    srv.dir.write("photo.JPG", "jpeg bytes");
    Upload up(srv.peer.port());
    up.param("plain", "value one");
    up.param("na\xc3\xafve \"quoted\"", "caf\xc3\xa9");
    up.file("bin", srv.dir.file("data.bin"));
    up.file("empty", srv.dir.file("empty.txt"));
    up.file("pic", srv.dir.file("photo.JPG") + " <sent name \"x\".JPG>");
    ASSERT_TRUE(up->BlockingUpload(nullptr)) << up.log();
    EXPECT_EQ(up->get_ResponseStatus(), 200);
    EXPECT_EQ(up->get_NumBytesSent(), up->get_TotalUploadSize());
    EXPECT_EQ(up->get_PercentUploaded(), 100);
    EXPECT_FALSE(up->get_UploadInProgress());
    EXPECT_TRUE(up->get_UploadSuccess());
    const std::string expected =
        "[{\"name\": \"plain\", \"filename\": null, \"type\": null, \"sha256\": \"" + sha256("value one", srv.dir) +
        "\", \"size\": 9}, {\"name\": \"na\\u00efve %22quoted%22\", \"filename\": null, \"type\": null, \"sha256\": \"" +
        sha256("caf\xc3\xa9", srv.dir) +
        "\", \"size\": 5}, {\"name\": \"bin\", \"filename\": \"data.bin\", \"type\": "
        "\"application/octet-stream\", \"sha256\": \"" +
        sha256(binary, srv.dir) +
        "\", \"size\": 70000}, {\"name\": \"empty\", \"filename\": \"empty.txt\", \"type\": " +
        "\"text/plain\", \"sha256\": \"" + sha256("", srv.dir) +
        "\", \"size\": 0}, {\"name\": \"pic\", \"filename\": \"sent name %22x%22.JPG\", \"type\": \"image/jpeg\", "
        "\"sha256\": \"" +
        sha256("jpeg bytes", srv.dir) + "\", \"size\": 10}]";
    EXPECT_EQ(up.body(), expected);
    X str;
    up->get_ResponseBodyStr(str);
    EXPECT_EQ(std::string(str.getUtf8()), expected);

    // The body in memory is the body that was sent, boundary aside.
    EXPECT_EQ(normalised(bodyOfRequest(up.toMemory())), normalised(srv.last()));

    // The same parts reach a CGI program behind lighttpd.
    runTool("mkdir -p " + srv.dir.file("root") + " && ln -s " + kPeerScript + " " + srv.dir.file("root/echo.py"));
    srv.dir.write("l.conf", "server.document-root = \"" + srv.dir.file("root") +
                                "\"\nserver.port = LISTEN_AT\nserver.bind = \"127.0.0.1\"\n"
                                "server.modules = (\"mod_cgi\")\ncgi.assign = (\".py\" => \"/usr/bin/python3\")\n");
    Peer lighttpd("sh -c 'sed -i s/LISTEN_AT/PORT/ " + srv.dir.file("l.conf") + " && exec lighttpd -D -f " +
                  srv.dir.file("l.conf") + "'");
    ASSERT_TRUE(canConnect(lighttpd.port()));
    X cgiPath("/echo.py");
    up->put_Port(lighttpd.port());
    up->put_Path(cgiPath);
    ASSERT_TRUE(up->BlockingUpload(nullptr)) << up.log();
    EXPECT_EQ(up.body(), expected);
}

TEST(Upload, BodyEqualsWhatCurlSends) {
    PythonPeer srv;
    ASSERT_TRUE(srv.up());
    srv.dir.write("a.txt", "text file\n");
    srv.dir.write("b.bin", std::string("\0\1\2\r\n--", 7));
    const std::string curl =
        "curl -s -o /dev/null -H 'Expect:' -F 'first=1' --form-string 'we\"ird n\xc3\xa4me=v\xc3\xa4lue' "
        "-F 'doc=@" +
        srv.dir.file("a.txt") + "' -F 'raw=@" + srv.dir.file("b.bin") +
        "' http://127.0.0.1:" + std::to_string(srv.peer.port()) + "/echo";
    ASSERT_EQ(runTool(curl).status, 0);
    const std::string fromCurl = srv.last();
    Upload up(srv.peer.port());
    up->put_Expect100Continue(false);
    up.param("first", "1");
    up.param("we\"ird n\xc3\xa4me", "v\xc3\xa4lue");
    up.file("doc", srv.dir.file("a.txt"));
    up.file("raw", srv.dir.file("b.bin"));
    ASSERT_TRUE(up->BlockingUpload(nullptr)) << up.log();
    EXPECT_EQ(normalised(srv.last()), normalised(fromCurl));
}

TEST(Upload, RequestHeaderBlock) {
    Upload up(8080, "/in/form?x=1");
    X agent("User-Agent"), v("agent"), auth("authorization"), cl("Content-Length"), custom("X-Custom"), value("one"),
        empty("X-Empty"), none(""), expect("Expect"), nothing("something");
    up->AddCustomHeader(agent, v);
    up->AddCustomHeader(auth, v);
    up->AddCustomHeader(cl, v);
    up->AddCustomHeader(custom, value);
    up->AddCustomHeader(empty, none);
    up->AddCustomHeader(expect, nothing);
    X login("user"), password("secret");
    up->put_Login(login);
    up->put_Password(password);
    const std::string req = up.toMemory();
    const std::string head = req.substr(0, req.find("\r\n\r\n") + 4);
    const size_t b = head.find("boundary=") + 9;
    const std::string boundary = head.substr(b, head.find("\r\n", b) - b);
    EXPECT_EQ(boundary.size(), 43u);
    EXPECT_EQ(boundary.substr(0, 27), std::string(27, '-'));
    EXPECT_EQ(head,
              "POST /in/form?x=1 HTTP/1.1\r\nHost: 127.0.0.1\r\n"
              "Accept: text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8\r\n"
              "Connection: keep-alive\r\nExpect: 100-continue\r\nAuthorization: Basic dXNlcjpzZWNyZXQ=\r\n"
              "X-Custom: one\r\nContent-Type: multipart/form-data; boundary=" +
                  boundary + "\r\nContent-Length: 49\r\n\r\n");
    EXPECT_EQ(bodyOfRequest(req), "--" + boundary + "--\r\n");
    EXPECT_EQ(up->get_NumBytesSent(), req.size());
    EXPECT_EQ(up->get_TotalUploadSize(), req.size());
    // The same count every time.
    EXPECT_EQ(up.toMemory().size(), req.size());
    EXPECT_EQ(up->get_ResponseStatus(), 0);
}

TEST(Upload, SettingsReadBack) {
    Upload up;
    X host("HTTPS://Www.Example.TEST/some/path"), out;
    up->put_Hostname(host);
    up->get_Hostname(out);
    EXPECT_EQ(std::string(out.getUtf8()), "www.example.test");
    for (auto [in, back] : {std::pair{0, 65535}, {-5, 65535}, {100, 300}, {5000000, 3000000}, {4096, 4096}}) {
        up->put_ChunkSize(in);
        EXPECT_EQ(up->get_ChunkSize(), back) << in;
    }
    EXPECT_EQ(up->get_Port(), 80);
    EXPECT_EQ(up->get_IdleTimeoutMs(), 30000);
    EXPECT_TRUE(up->get_Expect100Continue());
}

TEST(Upload, RefusedBeforeAnyByte) {
    TempDir dir;
    struct Case {
        const char* what;
        std::string name, spec, message;
    } cases[] = {
        {"missing file", "f", dir.file("nothing-here"), "Failed to get local file size information"},
        {"CR LF in a name", "a\r\nX-Injected: 1", "", "CR or LF"},
        {"LF in a file name", "f", dir.file("x.txt") + "<evil\nname.txt>", "CR or LF"},
    };
    dir.write("x.txt", "x");
    for (const Case& c : cases) {
        Upload up;
        if (c.spec.empty())
            up.param(c.name, "v");
        else
            up.file(c.name, c.spec);
        DataBuffer out;
        EXPECT_FALSE(up->UploadToMemory(out)) << c.what;
        EXPECT_EQ(out.getSize(), 0u) << c.what;
        EXPECT_EQ(up->get_NumBytesSent(), 0u) << c.what;
        EXPECT_TRUE(contains(up.log(), c.message)) << c.what << up.log();
    }
    Upload empty;
    X none("");
    empty->put_Hostname(none);
    EXPECT_FALSE(empty->BlockingUpload(nullptr));
    EXPECT_TRUE(contains(empty.log(), "Hostname is empty"));
}

TEST(Upload, RepliesOfEveryShape) {
    PythonPeer srv;
    ASSERT_TRUE(srv.up());
    srv.dir.write("f.txt", "file data");
    struct Case {
        const char* path;
        bool ok;
        int status;
        std::string body;
    } cases[] = {
        {"/two100", true, 200, "done"},
        {"/gzip", true, 200,
         [] {
             std::string s;
             for (int i = 0; i < 20; ++i) s += "unpacked reply ";
             return s;
         }()},
        {"/chunked", true, 200, "first, second"},
        {"/201", true, 201, "made it"},
        {"/nocontinue", true, 200, ""},
        {"/417", false, 417, ""},
        {"/missing", false, 404, ""},
    };
    for (const Case& c : cases) {
        Upload up(srv.peer.port(), c.path);
        up.param("p", "v");
        up.file("f", srv.dir.file("f.txt"));
        EXPECT_EQ(up->BlockingUpload(nullptr), c.ok) << c.path << up.log();
        EXPECT_EQ(up->get_ResponseStatus(), c.status) << c.path;
        if (!c.body.empty()) {
            EXPECT_EQ(up.body(), c.body) << c.path;
        }
        EXPECT_EQ(up->get_UploadSuccess(), c.ok) << c.path;
    }
    Upload refused(srv.peer.port(), "/417");
    refused.param("p", "v");
    EXPECT_FALSE(refused->BlockingUpload(nullptr));
    EXPECT_TRUE(contains(refused.log(), "Server responded with a failed status for the Continue response."));
    // The body never went: only the header block was counted.
    EXPECT_LT(refused->get_NumBytesSent(), refused->get_TotalUploadSize());
}

TEST(Upload, FileChangedSizeFails) {
    // A named pipe reports size 0 and then delivers more: the announced
    // length would be wrong.
    TempDir dir;
    ASSERT_EQ(runTool("mkfifo " + dir.file("pipe.txt")).status, 0);
    Upload piped;
    piped.file("f", dir.file("pipe.txt"));
    ASSERT_EQ(runTool("(printf 'more than nothing' > " + dir.file("pipe.txt") + ") >/dev/null 2>&1 &").status, 0);
    DataBuffer out;
    EXPECT_FALSE(piped->UploadToMemory(out));
    EXPECT_TRUE(contains(piped.log(), "became longer")) << piped.log();
}

// Sizes past 32 bits: the Content-Length, the counters and every byte of a
// sparse file just over 4 GiB, hashed by the server as it streams in.
TEST(Upload, SparseFileJustOver4GiB) {
    PythonPeer srv;
    ASSERT_TRUE(srv.up());
    const std::string big = srv.dir.file("big.bin");
    const uint64_t size = (1ull << 32) + 1000;
    ASSERT_EQ(runTool("truncate -s " + std::to_string(size) + " " + big + " && printf 'the tail' | dd of=" + big +
                      " bs=1 seek=" + std::to_string(size - 8) + " conv=notrunc status=none")
                  .status,
              0);
    // openssl's digest uses the processor's SHA instructions: sha256sum
    // takes five times as long over 4 GiB.
    const std::string expected = toolOutput("openssl dgst -sha256 -r " + big + " | cut -c1-64 | tr -d '\\n'");
    Upload up(srv.peer.port(), "/big");
    up.file("f", big);
    ASSERT_TRUE(up->BlockingUpload(nullptr)) << up.log();
    EXPECT_EQ(up.body(),
              "{\"sha256\": \"" + expected + "\", \"size\": " + std::to_string(size) + ", \"trailer\": true}");
    EXPECT_GT(up->totalUploadSize64(), size);
    EXPECT_EQ(up->numBytesSent64(), up->totalUploadSize64());
    EXPECT_EQ(up->get_TotalUploadSize(), 0xFFFFFFFFu);
    EXPECT_EQ(up->get_PercentUploaded(), 100);
}

// tinyproxy in front of nginx with TLS: the request goes through a CONNECT
// tunnel and nginx sees TLS.
TEST(Upload, TlsThroughProxyTunnel) {
    const tlstest::Pki& pki = tlstest::Pki::get();
    ASSERT_TRUE(pki.ok()) << pki.log();
    pki.trustCa();
    TempDir dir;
    runTool("mkdir -p " + dir.file("root"));
    dir.write("n.conf", nginxConfig(dir, "    listen 127.0.0.1:LISTEN_AT ssl;\n    ssl_certificate " +
                                             pki.file("srv.pem") + ";\n    ssl_certificate_key " + pki.file("srv.key") +
                                             ";\n    client_max_body_size 0;\n"
                                             "    location = /up { return 200 \"$ssl_protocol $request_method\"; }\n"));
    Peer nginx(nginxCommand(dir));
    TempDir logs = TempDir::inMemory();
    dir.write("tp.conf", "Port LISTEN_AT\nListen 127.0.0.1\nAllow 127.0.0.1\nLogFile \"" + logs.file("tp.log") +
                             "\"\nLogLevel Info\nBasicAuth pu pp\n");
    Peer proxy("sh -c 'sed -i s/LISTEN_AT/PORT/ " + dir.file("tp.conf") + " && exec tinyproxy -d -c " +
               dir.file("tp.conf") + "'");
    ASSERT_TRUE(canConnect(nginx.port()) && canConnect(proxy.port()));
    dir.write("f.txt", "through the tunnel");
    Upload up(nginx.port(), "/up");
    X local("localhost"), phost("127.0.0.1"), plogin("pu"), ppass("pp");
    up->put_Hostname(local);
    up->put_Ssl(true);
    up->put_ProxyDomain(phost);
    up->put_ProxyPort(proxy.port());
    up->put_ProxyLogin(plogin);
    up->put_ProxyPassword(ppass);
    up.file("f", dir.file("f.txt"));
    ASSERT_TRUE(up->BlockingUpload(nullptr)) << up.log();
    EXPECT_TRUE(contains(up.body(), "TLSv1.") && contains(up.body(), "POST")) << up.body();
    EXPECT_TRUE(contains(logs.read("tp.log"), "CONNECT localhost:" + std::to_string(nginx.port())))
        << logs.read("tp.log");
}

}  // namespace
