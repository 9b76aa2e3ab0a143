// MaxResponseSize against decompression bombs: nginx serving a gzip file
// made by python3 (gzip_static) and a python3 server sending gzip and
// deflate bombs; the decoded bytes count against the limit, to memory and
// to a file, and decoding one costs no more memory than the limit allows.
#include <gtest/gtest.h>

#include <string>

#include "../httpengine/CodingBombs.h"
#include "HttpComponentPeers.h"

using codingbombs::writeGzipBomb;
using namespace httptest;

namespace {

constexpr unsigned kLimit = 1 << 20;

struct Limited : Http {
    explicit Limited(unsigned limit) {
        h->put_AllowGzip(true);
        h->put_MaxResponseSize(limit);
    }
};

TEST(HttpCodingBombs, NginxGzipFileCountsDecodedBytes) {
    TempDir dir;
    runTool("mkdir -p " + dir.file("root"));
    writeGzipBomb(dir.file("root/bomb.txt.gz"), size_t(256) << 20);
    writeGzipBomb(dir.file("root/fits.txt.gz"), kLimit);
    dir.write("n.conf", nginxConfig(dir, "    listen 127.0.0.1:LISTEN_AT;\n    gzip_static on;\n"));
    Peer nginx(nginxCommand(dir));
    const std::string base = "http://127.0.0.1:" + std::to_string(nginx.port());

    const uint64_t before = codingbombs::peakResidentBytes();
    Limited http(kLimit);
    std::string body;
    EXPECT_FALSE(http.quickGet(base + "/bomb.txt", body));
    EXPECT_TRUE(contains(http.log(), "Response body larger than MaxResponseSize property set by application."))
        << http.log() << dir.read("error.log");
    EXPECT_LE(body.size(), size_t(kLimit));
    // A file counts the same; the failed download leaves no 256 MiB behind.
    X url(base + "/bomb.txt"), path(dir.file("got.txt"));
    EXPECT_FALSE(http->Download(url, path, nullptr));
    EXPECT_TRUE(contains(http.log(), "Response body larger than MaxResponseSize property set by application."))
        << http.log();
    EXPECT_LT(dir.read("got.txt").size(), size_t(kLimit)) << http.log();
    EXPECT_LT(codingbombs::peakResidentBytes() - before, uint64_t(128) << 20);

    // Exactly the limit decoded is within it, also for a download that
    // replaces a file.
    ASSERT_TRUE(http.quickGet(base + "/fits.txt", body)) << http.log();
    EXPECT_TRUE(body == std::string(kLimit, '\0'));
    X fits(base + "/fits.txt");
    ASSERT_TRUE(http->Download(fits, path, nullptr)) << http.log();
    EXPECT_EQ(dir.read("got.txt").size(), size_t(kLimit)) << http.log();
}

TEST(HttpCodingBombs, ScriptedGzipAndDeflateBombs) {
    codingbombs::BombServer bombs;
    {
        // Sent in chunks, the gzip bomb fails the same way.
        Limited http(kLimit);
        std::string body;
        EXPECT_FALSE(http.quickGet(bombs.url("/chunked/gzip/268435456"), body));
        EXPECT_TRUE(contains(http.log(), "Response body larger than MaxResponseSize property set by application."))
            << http.log();
        EXPECT_FALSE(http.quickGet(bombs.url("/gzip/" + std::to_string(kLimit + 1)), body));
        ASSERT_TRUE(http.quickGet(bombs.url("/gzip/" + std::to_string(kLimit)), body)) << http.log();
        EXPECT_EQ(body.size(), size_t(kLimit));
    }
    {
        // This component does not undo deflate: the body is the bytes sent,
        // as curl receives them, and never their expansion.
        Limited http(kLimit);
        std::string body;
        http.quickGet(bombs.url("/deflate/268435456"), body);
        const std::string raw = toolOutput("curl -s " + bombs.url("/deflate/268435456"));
        ASSERT_GT(raw.size(), 1000u);
        EXPECT_TRUE(body == raw) << body.size() << " " << raw.size() << "\n" << http.log();
    }
}

}  // namespace
