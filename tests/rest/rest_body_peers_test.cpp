// REST request bodies beside curl's and through real servers: curl and the
// component send the same forms, multipart bodies, binary bodies and
// chunked uploads to the python3 server, which gives back what it read;
// lighttpd takes chunked uploads for a CGI program that echoes its input,
// and nginx takes them in front of the python3 server.
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "../httpengine/NginxConfig.h"
#include "../tls/TlsPeers.h"
#include "RestBodyPeer.h"

using namespace restbody;

namespace {

std::string curl(const std::string& args) { return toolOutput("curl -s " + args + " 2>/dev/null"); }

std::string fullBinary(Rest& r, const char* verb, const char* path, const std::string& body) {
    X v(verb), p(path);
    XString out;
    DataBuffer b;
    b.append(body.data(), static_cast<unsigned>(body.size()));
    if (!r.rest->FullRequestBinary(v, p, b, nullptr, out)) return "(failed) " + r.errors();
    return out.getUtf8();
}

std::string sampleFile() {
    std::string s;
    for (int i = 0; i < 5000; ++i) s += "sample line " + std::to_string(i) + "\n";
    return s;
}

}  // namespace

TEST(RestBodyPeers, SameBodiesAsCurl) {
    BodyServer server;
    ASSERT_GT(server.port(), 0);
    const std::string base = "http://127.0.0.1:" + std::to_string(server.port());
    TempDir dir;
    const std::string file = sampleFile();
    dir.write("f.txt", file);

    // A binary body.
    Rest r;
    ASSERT_TRUE(r.connect(server.port()));
    r.header("Content-Type", "application/octet-stream");
    EXPECT_TRUE(
        fullBinary(r, "POST", "/raw", file) ==
        curl("--data-binary @" + dir.file("f.txt") + " -H 'Content-Type: application/octet-stream' " + base + "/raw"));

    // A form: curl escapes a space as %20, the component as "+"; the
    // decoded pairs are the same.
    Rest f;
    ASSERT_TRUE(f.connect(server.port()));
    X n1("name"), v1("a b&c=d/\xc3\xa9"), n2("second"), v2("");
    f.rest->AddQueryParam(n1, v1);
    f.rest->AddQueryParam(n2, v2);
    X verb("POST"), path("/form");
    XString out;
    ASSERT_TRUE(f.rest->FullRequestFormUrlEncoded(verb, path, nullptr, out)) << f.errors();
    const std::string ours = out.getUtf8();
    const std::string theirs =
        curl("--data-urlencode 'name=a b&c=d/\xc3\xa9' --data-urlencode 'second=' " + base + "/form");
    EXPECT_EQ(ours.substr(ours.find('\n')), theirs.substr(theirs.find('\n')));
    EXPECT_NE(ours.find("form=[('name', 'a b&c=d/"), std::string::npos) << ours;

    // A multipart form with a text field and a file, byte for byte once
    // the boundaries are one word.
    Rest m;
    ASSERT_TRUE(m.connect(server.port()));
    m.header("Content-Type", "multipart/form-data");
    m.select("1");
    m.header("Content-Disposition", "form-data; name=\"field\"");
    m.text("value one");
    m.select("2");
    m.header("Content-Disposition", "form-data; name=\"upload\"; filename=\"f.txt\"");
    m.header("Content-Type", "text/plain");
    ClsStream* s = fileStream(dir, "f2.txt", file);
    m.rest->SetMultipartBodyStream(*s);
    const std::string multi = m.multipart("/raw");
    s->decRefCount();
    std::string curlMulti =
        curl("-F 'field=value one' -F 'upload=@" + dir.file("f.txt") + ";type=text/plain' " + base + "/raw");
    // The header writer leaves a parameter that is a token unquoted (the
    // same value, RFC 2045 section 5.1); curl quotes every name.
    for (const char* name : {"field", "upload"}) {
        const std::string quoted = std::string("name=\"") + name + "\"";
        const size_t at = curlMulti.find(quoted);
        if (at != std::string::npos) curlMulti.replace(at, quoted.size(), std::string("name=") + name);
    }
    EXPECT_TRUE(multi == curlMulti) << multi.substr(0, 400) << "\n----\n" << curlMulti.substr(0, 400);

    // A chunked upload from a stream.
    Rest c;
    ASSERT_TRUE(c.connect(server.port()));
    c.rest->put_StreamNonChunked(false);
    s = fileStream(dir, "f3.txt", file);
    const std::string up = c.stream("/raw", *s);
    s->decRefCount();
    EXPECT_TRUE(up == curl("-T " + dir.file("f.txt") + " -H 'Transfer-Encoding: chunked' " + base + "/raw"));
    EXPECT_TRUE(up == file);
}

TEST(RestBodyPeers, ChunkedUploadsThroughLighttpdAndNginx) {
    TempDir dir;
    const std::string file = sampleFile();
    runTool("mkdir -p " + dir.file("root"));
    dir.write("root/echo.sh", "#!/bin/sh\nprintf 'Content-Type: application/octet-stream\\r\\n\\r\\n'\ncat\n");
    runTool("chmod 755 " + dir.file("root/echo.sh"));
    const int port = lvtest::freeLoopbackPort();
    dir.write("l.conf", "server.document-root = \"" + dir.file("root") + "\"\nserver.port = " + std::to_string(port) +
                            "\nserver.bind = \"127.0.0.1\"\nserver.errorlog = \"" + dir.file("err.log") +
                            "\"\nserver.modules = (\"mod_cgi\")\ncgi.assign = (\".sh\" => \"\")\n");
    BackgroundProcess lighttpd("exec /usr/sbin/lighttpd -D -f " + dir.file("l.conf"));
    for (int i = 0; i < 200 && !tlstest::canConnect(port); ++i) usleep(50000);
    ASSERT_TRUE(tlstest::canConnect(port)) << dir.read("err.log");
    for (bool multipartForm : {false, true}) {
        Rest r;
        ASSERT_TRUE(r.connect(port));
        r.rest->put_StreamNonChunked(false);
        ClsStream* s = fileStream(dir, "up", file);
        std::string got;
        if (multipartForm) {
            // A part without a length is sent in chunks as well.
            r.header("Content-Type", "multipart/form-data; boundary=xyz");
            r.select("1");
            r.header("Content-Type", "text/plain");
            s->decRefCount();
            s = ClsStream::createNewCls();
            std::thread writer([s, &file]() {
                DataBuffer d;
                d.append(file.data(), static_cast<unsigned>(file.size()));
                s->WriteBytes2(d);
                s->WriteClose();
            });
            r.rest->SetMultipartBodyStream(*s);
            got = r.multipart("/echo.sh");
            writer.join();
            EXPECT_TRUE(got == "--xyz\r\nContent-Type: text/plain\r\n\r\n" + file + "\r\n--xyz--\r\n")
                << got.substr(0, 300);
        } else {
            got = r.stream("/echo.sh", *s);
            EXPECT_TRUE(got == file) << got.substr(0, 300) << dir.read("err.log");
        }
        s->decRefCount();
    }

    BodyServer python;
    ASSERT_GT(python.port(), 0);
    dir.write("n.conf",
              nginxConfig(dir, "    listen 127.0.0.1:LISTEN_AT;\n    location / { proxy_pass http://127.0.0.1:" +
                                   std::to_string(python.port()) + "; }\n"));
    tlstest::Peer nginx(nginxCommand(dir));
    Rest r;
    ASSERT_TRUE(r.connect(nginx.port()));
    r.rest->put_StreamNonChunked(false);
    r.header("Content-Encoding", "gzip");
    ClsStream* s = fileStream(dir, "up2", file);
    // nginx takes the chunks and hands the body on with its length.
    const std::string got = r.stream("/through", *s);
    EXPECT_EQ(got.compare(0, 7, "PUT cl="), 0) << got.substr(0, 300) << dir.read("error.log");
    const std::string tail = "\nbody=" + file;
    EXPECT_TRUE(got.size() > tail.size() && got.compare(got.size() - tail.size(), tail.size(), tail) == 0);
    s->decRefCount();
}
