// The REST component on a socket component's channel through sshd: nginx at
// the far end answers a gzip text sent in chunks and a binary body on the
// one kept-alive channel; each body is compared with what curl receives.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "../httpengine/NginxConfig.h"
#include "../ssh/SshPeer.h"
#include "../support/Utf16Text.h"
#include "../tls/TlsPeers.h"
#include "SshChannel.h"
#include "lumvek/LvBinDataU.h"
#include "lumvek/LvRestU.h"

using lvtest::U16;
using lvtest::utf8;

namespace {

std::string curl(const std::string& args) { return toolOutput("curl -s " + args + " 2>/dev/null"); }

TEST(RestSsh, KeptAliveRequestsThroughAnSshChannel) {
    ASSERT_TRUE(sshtest::SshKeys::get().ok());
    sshtest::SshServer sshd;
    ASSERT_TRUE(sshd.up()) << sshd.log();
    TempDir dir;
    runTool("mkdir -p " + dir.file("root"));
    std::string text;
    for (int i = 0; i < 3000; ++i) text += "line " + std::to_string(i) + " through the tunnel\n";
    ASSERT_TRUE(dir.write("root/t.txt", text));
    ASSERT_TRUE(dir.write("root/b.bin", runPython("import os,sys; sys.stdout.buffer.write(os.urandom(150001))")));
    dir.write("n.conf", nginxConfig(dir,
                                    "    listen 127.0.0.1:LISTEN_AT;\n    gzip on; gzip_types text/plain; "
                                    "gzip_min_length 1;\n"));
    tlstest::Peer nginx(nginxCommand(dir));
    const std::string base = "http://127.0.0.1:" + std::to_string(nginx.port());

    LvSocketU tunnel;
    std::string error;
    std::unique_ptr<LvSocketU> channel = openSshChannel(tunnel, sshd.port(), nginx.port(), error);
    ASSERT_TRUE(channel) << error;

    LvRestU rest;
    ASSERT_TRUE(rest.UseConnection(*channel, false)) << utf8(rest.lastErrorText());
    ASSERT_TRUE(rest.AddHeader(U16("Accept-Encoding"), U16("gzip")));
    const uint16_t* got = rest.fullRequestNoBody(U16("GET"), U16("/t.txt"));
    ASSERT_NE(got, nullptr) << utf8(rest.lastErrorText());
    EXPECT_TRUE(utf8(got) == text);
    EXPECT_TRUE(utf8(got) == curl("--compressed " + base + "/t.txt"));
    EXPECT_EQ(utf8(rest.responseHdrByName(U16("Content-Encoding"))), "gzip");
    EXPECT_EQ(utf8(rest.responseHdrByName(U16("Transfer-Encoding"))), "chunked");
    const std::string conn = utf8(rest.responseHdrByName(U16("X-Conn")));
    // The Host field names the far end of the channel, after the caller's.
    EXPECT_EQ(utf8(rest.lastRequestHeader()),
              "Accept-Encoding: gzip\r\nHost: 127.0.0.1:" + std::to_string(nginx.port()) + "\r\n");

    ASSERT_TRUE(rest.SendReqNoBody(U16("GET"), U16("/b.bin"))) << utf8(rest.lastErrorText());
    ASSERT_EQ(rest.ReadResponseHeader(), 200) << utf8(rest.lastErrorText());
    LvBinDataU body;
    ASSERT_TRUE(rest.ReadRespBd(body)) << utf8(rest.lastErrorText());
    EXPECT_TRUE(utf8(body.getEncoded(U16("base64"))) == curl(base + "/b.bin | base64 -w0"));
    EXPECT_EQ(utf8(rest.responseHdrByName(U16("X-Conn"))), conn);  // one nginx connection for both
}

}  // namespace
