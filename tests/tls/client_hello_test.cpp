// The ClientHello's shape, the host-name rules for server certificates and
// the ServerHello checks that need no server.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <vector>

#include "../support/RecordingLog.h"
#include "TlsTestSupport.h"
#include "core/RcRef.h"
#include "tls/TlsClientHandshake.h"
#include "tls/TlsServerCertCheck.h"
#include "tls/TlsServerMessages.h"
#include "x509/LumvekX509.h"

using namespace tlstest;

namespace {

// The fields of a ClientHello that the tests look at, with numbers decoded from network byte
// order. size counts the whole message with its 4-byte handshake header. ext holds each extension
// body without its type and length, keyed by type, so a test can tell an absent extension (count
// 0) from one with an empty body.
struct Hello {
    unsigned legacyVersion = 0;
    unsigned size = 0;
    std::vector<unsigned> suites;
    std::vector<unsigned> extOrder;
    std::map<unsigned, DataBuffer> ext;
};

// Walks the message in wire order; each read moves the reader on, so the skipped fields must still
// be read. The results of the reads before the extension loop are not checked, and msg must hold
// at least the 4 header bytes or the unsigned size wraps. A missing extension shows up later, when
// ext.at() throws and fails the test.
Hello parseHello(const DataBuffer& msg) {
    Hello h;
    h.size = msg.getSize();
    TlsReader r(msg.getData2() + 4, msg.getSize() - 4);
    unsigned v = 0;
    DataBuffer skip, suites, exts;
    r.u16(h.legacyVersion);
    r.skip(32);
    r.vec(1, skip);
    r.vec(2, suites);
    // Testing i + 1 rather than subtracting from the size keeps an empty list from wrapping, and
    // ignores an odd last byte.
    for (unsigned i = 0; i + 1 < suites.getSize(); i += 2)
        h.suites.push_back((suites.byteAt(i) << 8) | suites.byteAt(i + 1));
    r.vec(1, skip);
    r.vec(2, exts);
    // The loop relies on && running left to right: u16 stores the type in v before h.ext[v] picks
    // the buffer for the body. It ends at the first read that fails, normally at the end of the
    // data.
    TlsReader e(exts.getData2(), exts.getSize());
    while (e.u16(v) && e.vec(2, h.ext[v])) h.extOrder.push_back(v);
    return h;
}

}  // namespace

TEST(ClientHello, DefaultOffersTls13WithOneShareAndPadding) {
    TlsProtocol engine;
    TlsClientConfig config;
    config.m_sniHost.setString("example.test");
    TlsClientHandshake hs(engine, config);
    DataBuffer msg;
    lvtest::RecordingLog log;
    ASSERT_TRUE(hs.buildClientHello(false, msg, log)) << log.all();
    const Hello h = parseHello(msg);
    EXPECT_EQ(h.legacyVersion, 0x0303u);
    EXPECT_EQ(h.size, 512u);
    // TLS 1.0 and 1.1 are not offered unless the protocol setting asks.
    EXPECT_EQ(hexOf(h.ext.at(43)), "0403040303");
    // One x25519 share of 32 bytes.
    const DataBuffer& ks = h.ext.at(51);
    // Two bytes of list length, then two of group and two of key length, then the key: 38 in all.
    // The group therefore sits at offsets 2 and 3.
    EXPECT_EQ(ks.getSize(), 2u + 4u + 32u);
    EXPECT_EQ(ks.byteAt(2) << 8 | ks.byteAt(3), 29);
    EXPECT_EQ(h.ext.count(5), 0u);
    // The single zero byte is the length of empty verify data, the form used on an initial
    // handshake.
    EXPECT_EQ(hexOf(h.ext.at(65281)), "00");
    // The name has 12 bytes (000c); with its type byte and two length bytes the list has 15
    // (000f).
    EXPECT_EQ(hexOf(h.ext.at(0)), "000f00000c" + hexOf(bytesOf("example.test")));
    // No MD5 signature scheme, and no legacy cipher.
    const DataBuffer& sigs = h.ext.at(13);
    // Starts at 2 to step over the list length. In 0x0101 the high byte is the hash, MD5, and the
    // low byte the signature, RSA.
    for (unsigned i = 2; i + 1 < sigs.getSize(); i += 2) EXPECT_NE(sigs.byteAt(i + 1) | sigs.byteAt(i) << 8, 0x0101);
    for (unsigned s : h.suites) EXPECT_NE(s, 0x0005u);
    EXPECT_EQ(h.suites.front(), 0x1301u);
}

TEST(ClientHello, Tls12OnlyAndFallbackScsv) {
    TlsProtocol engine;
    lvtest::RecordingLog log;
    engine.m_tls13Enabled = false;
    TlsClientConfig config;
    config.m_fallbackScsv = true;
    TlsClientHandshake hs(engine, config);
    DataBuffer msg;
    ASSERT_TRUE(hs.buildClientHello(false, msg, log));
    const Hello h = parseHello(msg);
    // These are supported_versions, key_share and psk_key_exchange_modes, which have a use only
    // when TLS 1.3 is offered.
    for (unsigned t : {43u, 51u, 45u}) EXPECT_EQ(h.ext.count(t), 0u) << t;
    EXPECT_EQ(h.suites.back(), 0x5600u);
    // The TLS 1.3 suites are those with 0x13 as the high byte, such as 0x1301.
    for (unsigned s : h.suites) EXPECT_NE(s >> 8, 0x13u);
}

// A star stands for exactly one whole leftmost label, so it covers neither the bare domain nor two
// labels, and *.com is refused as too broad. Case and a trailing dot on the host make no
// difference.
TEST(ServerCertHostName, FollowsRfc6125) {
    struct Case {
        const char* pattern;
        const char* host;
        bool match;
    } cases[] = {
        {"www.example.com", "www.example.com", true},
        {"WWW.Example.COM", "www.example.com", true},
        {"www.example.com", "www.example.com.", true},
        {"*.example.com", "www.example.com", true},
        {"*.example.com", "example.com", false},
        {"*.example.com", "a.b.example.com", false},
        {"*.com", "example.com", false},
        {"w*.example.com", "www.example.com", false},
        {"www.example.com", "www.example.org", false},
        {"example.com", "www.example.com", false},
    };
    // The name goes in with an explicit length, as in a certificate, where it is not
    // zero-terminated. The check after the loop needs that: its 17 bytes are 11 of example.com,
    // the zero and 5 of .evil, while strlen would stop at 11 and leave a plain match.
    for (const Case& c : cases)
        EXPECT_EQ(TlsCertCheck::dnsNameMatches(c.pattern, unsigned(strlen(c.pattern)), c.host), c.match)
            << c.pattern << " " << c.host;
    // An embedded zero never matches.
    EXPECT_FALSE(TlsCertCheck::dnsNameMatches("example.com\0.evil", 17, "example.com"));
}

// Certificates made by openssl: the host is matched against the dNSName
// and iPAddress entries of subjectAltName, the CN only without one.
TEST(ServerCertHostName, SubjectAltNamesOfRealCertificates) {
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    // Makes a self-signed certificate and loads it. The CN is cn.example each time, so that host
    // shows whether the CN was consulted. An empty ext leaves out -addext, which gives a
    // certificate without subjectAltName.
    const auto make = [&](const std::string& name, const std::string& ext) {
        const ToolResult r = runTool("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout " +
                                     dir.file(name + ".key") + " -subj /CN=cn.example -days 2 -outform DER -out " +
                                     dir.file(name + ".der") + (ext.empty() ? "" : " -addext '" + ext + "'") + " 2>&1");
        // EXPECT and not ASSERT, since ASSERT does a bare return and this lambda returns a value.
        EXPECT_EQ(r.status, 0) << r.out;
        RcRef<LumvekX509> cert = RcRef<LumvekX509>::share(LumvekX509::createNewX509());
        LogNull log;
        EXPECT_TRUE(cert && cert->loadX509Der(bytesOf(dir.read(name + ".der")), log));
        return cert;
    };
    RcRef<LumvekX509> san = make("san", "subjectAltName=DNS:a.example,DNS:*.w.example,IP:127.0.0.1,IP:::1");
    RcRef<LumvekX509> plain = make("plain", "");
    // Has a subjectAltName but no DNS or IP entry in it: the extension's presence alone rules out
    // the CN.
    RcRef<LumvekX509> emailOnly = make("email", "subjectAltName=email:x@cn.example");
    struct Case {
        // Borrowed pointers; the RcRef variables above keep the certificates alive while the table
        // is used.
        LumvekX509* cert;
        const char* host;
        bool match;
    } cases[] = {
        {san.get(), "a.example", true},         {san.get(), "A.Example.", true},   {san.get(), "x.w.example", true},
        {san.get(), "b.example", false},        {san.get(), "cn.example", false},  {san.get(), "127.0.0.1", true},
        {san.get(), "127.0.0.2", false},        {san.get(), "[::1]", true},        {san.get(), "::2", false},
        {plain.get(), "cn.example", true},      {plain.get(), "a.example", false}, {plain.get(), "127.0.0.1", false},
        {emailOnly.get(), "cn.example", false},
    };
    for (const Case& c : cases) {
        ASSERT_NE(c.cert, nullptr);
        LogNull log;
        EXPECT_EQ(TlsCertCheck::matchesHostName(*c.cert, c.host, log), c.match) << c.host;
    }
}

TEST(ServerHelloParse, RejectsMalformedMessages) {
    const std::string random(32, '\x11');
    // Version, random, empty session id, suite 0xC02F and null compression: 38 bytes, without the
    // handshake header. The explicit lengths matter because a string built from a bare literal
    // would end at the first zero byte.
    const std::string head = std::string("\x03\x03", 2) + random + std::string("\x00\xc0\x2f\x00", 4);
    struct Case {
        const char* name;
        // After head come the extensions. In the short case the length says 5 while only 4 bytes
        // follow; in the duplicate case the length of 8 is right, but type 0x0017 appears twice.
        // The truncated body ends inside the random.
        std::string body;
        bool ok;
    } cases[] = {
        {"no extensions", head, true},
        {"one extension", head + std::string("\x00\x04\x00\x17\x00\x00", 6), true},
        {"extensions length short", head + std::string("\x00\x05\x00\x17\x00\x00", 6), false},
        {"duplicate extension", head + std::string("\x00\x08\x00\x17\x00\x00\x00\x17\x00\x00", 10), false},
        {"truncated", head.substr(0, 30), false},
        {"session id too long", std::string("\x03\x03", 2) + random + "\x21" + std::string(33, 'x') + "\xc0\x2f\x00",
         false},
    };
    for (const Case& c : cases) {
        TlsServerHelloInfo sh;
        LogNull log;
        EXPECT_EQ(sh.parse((const unsigned char*)c.body.data(), unsigned(c.body.size()), log), c.ok) << c.name;
    }
}

// Looser than dnsNameMatches, and with the arguments the other way round: text first, then
// pattern. A star may span dots or match nothing, and *.example.com also accepts the bare domain.
// Case counts, the whole text must be covered, and an empty pattern matches no text here.
TEST(ServerCertRequirement, WildcardPatterns) {
    struct Case {
        const char* text;
        const char* pattern;
        bool match;
    } cases[] = {
        {"www.example.com", "*.example.com", true},
        {"a.b.example.com", "*.example.com", true},
        {"example.com", "*.example.com", true},
        {"Example.com", "*.example.com", false},
        {"www.example.com.evil", "*.example.com", false},
        {"CN=Lv-Test-CA", "*Test*", true},
        {"abc", "a*b*c*", true},
        {"abc", "", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TlsCertCheck::wildcardMatches(c.text, c.pattern), c.match) << c.text << " " << c.pattern;
}

TEST(ClientHello, RenegotiationIsBoundToTheConnection) {
    TlsProtocol engine;
    lvtest::RecordingLog log;
    // Puts the engine in the state of a finished TLS 1.2 handshake (3.3 on the wire), with the
    // verify data of both sides saved, before the handshake object is built with true for a
    // renegotiation.
    engine.m_majorVersion = 3;
    engine.m_minorVersion = 3;
    engine.m_handshakeComplete = true;
    engine.m_minMinorVersion = 2;  // so that only the renegotiation refuses TLS 1.1
    const DataBuffer clientVerify = hexBytes("0102030405060708090a0b0c");
    const DataBuffer serverVerify = hexBytes("a1a2a3a4a5a6a7a8a9aaabac");
    engine.saveSecureRenegInfo(clientVerify, serverVerify, true);
    TlsClientConfig config;
    // Asked for on purpose, so that the missing 0x5600 below shows that a renegotiation leaves it
    // out.
    config.m_fallbackScsv = true;
    TlsClientHandshake hs(engine, config, true);
    DataBuffer msg;
    ASSERT_TRUE(hs.buildClientHello(false, msg, log)) << log.all();
    const Hello h = parseHello(msg);
    // Our last verify data, no TLS 1.3, no fallback signal.
    EXPECT_EQ(hexOf(h.ext.at(65281)), "0c" + hexOf(clientVerify));
    EXPECT_EQ(h.ext.count(43), 0u);
    for (unsigned s : h.suites) EXPECT_TRUE(s != 0x5600u && s >> 8 != 0x13u) << s;

    // The server must return the client's verify data followed by its own, 24 bytes here. Leaving
    // out the extension, sending it empty, sending half of it or changing the last byte from ac to
    // ad is refused.
    struct Case {
        const char* what;
        bool hasInfo;
        std::string info;
        int minor;
        bool ok;
    } cases[] = {
        {"both verify data", true, hexOf(clientVerify) + hexOf(serverVerify), 3, true},
        {"no extension", false, "", 3, false},
        {"as on an initial handshake", true, "", 3, false},
        {"client half only", true, hexOf(clientVerify), 3, false},
        {"server half changed", true, hexOf(clientVerify) + "a1a2a3a4a5a6a7a8a9aaabad", 3, false},
        {"another version", true, hexOf(clientVerify) + hexOf(serverVerify), 2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TlsServerHelloInfo sh;
        sh.m_major = 3;
        sh.m_minor = c.minor;
        // 64 hex digits give the 32 bytes of a random.
        sh.m_random.append(hexBytes(std::string(64, '5')));
        // Offered, and of the version: AES-GCM for TLS 1.2, CBC for 1.1.
        sh.m_suite = c.minor == 3 ? 0xC02F : 0xC013;
        // Kept apart from the content, because a missing extension and an empty one are different
        // cases.
        sh.m_hasRenegotiationInfo = c.hasInfo;
        sh.m_renegotiationInfo.append(hexBytes(c.info));
        MemoryTransport transport;
        EXPECT_EQ(hs.acceptServerHello(sh, false, transport, log), c.ok) << log.all();
        // The engine and hs are shared by all the cases, so the version is put back to 3.3 for the
        // next one.
        engine.m_minorVersion = 3;
    }
}
