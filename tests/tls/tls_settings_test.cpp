// The TLS settings of a component: protocol texts, the RSA-size keywords of
// the allowed-cipher text, copying, and the RSA size check.
#include <gtest/gtest.h>

#include "../support/RecordingLog.h"
#include "tls/_clsTls.h"

namespace {

void setCiphers(_clsTls& s, const char* text) {
    XString x;
    x.appendUtf8(text);
    s.put_SslAllowedCiphers(x);
}

}  // namespace

TEST(TlsSettings, ProtocolTextRoundTrip) {
    TlsSettings s;
    XString in, out;
    in.appendUtf8(" tls 1.2 OR higher");
    s.put_SslProtocol(in);
    EXPECT_EQ(s.m_protocolCode, 333);
    ASSERT_TRUE(s.get_SslProtocol(out));
    EXPECT_STREQ(out.getUtf8(), "TLS 1.2 or higher");
    in.clear();
    s.put_SslProtocol(in);
    ASSERT_TRUE(s.get_SslProtocol(out));
    EXPECT_STREQ(out.getUtf8(), "DEFAULT");
}

TEST(TlsSettings, RsaSizeKeywords) {
    const struct {
        const char* text;
        int bits;
    } cases[] = {
        {"", 2048},  // the default
        {"rsa2048, rsa1024", 1024},
        {"RSA1024,rsa2048", 1024},
        {"rsa2048", 2048},
        {"aes128-gcm, rsa512 ,rsa1024", 512},
    };
    for (const auto& c : cases) {
        TlsSettings s;
        setCiphers(s, c.text);
        EXPECT_EQ(s.m_minRsaKeyBits, c.bits) << c.text;
        XString back;
        s.get_SslAllowedCiphers(back);
        EXPECT_STREQ(back.getUtf8(), c.text);
    }
    // A later text without a keyword keeps the minimum.
    TlsSettings s;
    setCiphers(s, "rsa1024");
    setCiphers(s, "aes256-cbc");
    EXPECT_EQ(s.m_minRsaKeyBits, 1024);
    lvtest::RecordingLog log;
    EXPECT_TRUE(s.verifyRsaKeySize(1024, log));
    EXPECT_FALSE(s.verifyRsaKeySize(1023, log));
    EXPECT_EQ(log.valueOf("tooSmallKeySize"), "1023");
    EXPECT_TRUE(log.hasError("RSA key size is too small."));
}

TEST(TlsSettings, CopyFromTlsOptions) {
    TlsSettings a, b;
    XString pins, sni, proto;
    pins.appendUtf8("sha256, base64, AAAA");
    sni.appendUtf8("example.test");
    proto.appendUtf8("TLS 1.3");
    a.put_TlsPinSet(pins);
    a.put_SniHostname(sni);
    a.put_SslProtocol(proto);
    setCiphers(a, "rsa1024");
    a.put_RequireSslCertVerify(true);
    a.copyFromTlsOptions(a);
    EXPECT_EQ(a.m_protocolCode, 34);
    b.copyFromTlsOptions(a);
    XString out;
    ASSERT_TRUE(b.get_TlsPinSet(out));
    EXPECT_STREQ(out.getUtf8(), "sha256, base64, AAAA");
    EXPECT_EQ(b.m_protocolCode, 34);
    EXPECT_EQ(b.m_minRsaKeyBits, 1024);
    EXPECT_TRUE(b.get_RequireSslCertVerify());
    b.get_SniHostname(out);
    EXPECT_STREQ(out.getUtf8(), "");  // not copied
}
