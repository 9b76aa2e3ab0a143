// The CRAM-MD5, DIGEST-MD5 and NTLM client responses: the RFC 2195 example, and
// exchanges with the SASL library's own sample server, which checks them
// against the password it stores.
#include <gtest/gtest.h>

#include <string>

#include "../support/RecordingLog.h"
#include "SaslSampleServer.h"
#include "core/DataBuffer.h"
#include "core/StringBuffer.h"
#include "crypto/Md5.h"
#include "mail/SaslCramMd5.h"
#include "mail/SaslDigestMd5.h"
#include "mail/SaslSupport.h"
#include "httpengine/ClsNtlm.h"
#include "core/XString.h"
#include "text/ContentCoding.h"

namespace {

// Takes the length from the string, so bytes of any value can be encoded. The output has no line
// breaks, which keeps each reply to the server in one piece.
std::string b64(const std::string& raw) {
    StringBuffer out;
    ContentCoding::encodeBase64_noCrLf(raw.data(), unsigned(raw.size()), out);
    return out.getString();
}

// Builds the result from pointer and size, so a zero byte among the decoded data does not cut it
// short.
std::string unb64(const std::string& text) {
    DataBuffer out;
    ContentCoding::decodeBase64ToDb(text.data(), unsigned(text.size()), out);
    return std::string(reinterpret_cast<const char*>(out.getData2()), out.getSize());
}

// Expects the challenge already decoded and returns the plain "user digest" text, so callers run
// b64 over it before sending. The challenge goes in by length, but user and password pass through
// c_str() and end at their first zero byte.
std::string cram(const std::string& user, const std::string& password, const std::string& challenge) {
    StringBuffer out;
    DataBuffer c;
    c.append(challenge.data(), unsigned(challenge.size()));
    _lvCramMD5::generateData(StringBuffer(user.c_str()), StringBuffer(password.c_str()), c, out);
    return out.getString();
}

}  // namespace

TEST(CramMd5, Rfc2195ExampleAndLongKeys) {
    // RFC 2195 section 2.
    EXPECT_EQ(cram("tim", "tanstaaftanstaaf", "<1896.697170952@postoffice.reston.mci.net>"),
              "tim b913a602c7eda7a495b4e6e7334d3890");
    // A key longer than the 64-byte block is replaced by its MD5 digest
    // (RFC 2104); one of exactly 64 bytes is used as it is.
    const std::string longKey(65, 'k');
    // The key is 65 bytes, one over the block. The substitute key is the 16 raw digest bytes, not
    // their hex form.
    unsigned char digest[16];
    _lvMd5 md5;
    md5.digestBytes(reinterpret_cast<const unsigned char*>(longKey.data()), 65, digest);
    EXPECT_EQ(cram("u", longKey, "<c@x>"), cram("u", std::string(reinterpret_cast<char*>(digest), 16), "<c@x>"));
    // HMAC fills a short key with zero bytes up to the block, so 63 letters and 64 letters must
    // give different results. They would agree if the last byte of a full-block key were dropped.
    EXPECT_NE(cram("u", std::string(64, 'k'), "<c@x>"), cram("u", std::string(63, 'k'), "<c@x>"));
}

TEST(CramMd5, AcceptedByTheSaslSampleServer) {
    SaslSampleServer server("CRAM-MD5", "tim", "pencil", "lvrealm");
    ASSERT_TRUE(server.ready());
    // The server speaks first. Its opening data has to be read before the mechanism name goes out,
    // or the next read would return it in place of the challenge.
    ASSERT_FALSE(server.nextServerData().empty()) << server.transcript;
    server.send(b64("CRAM-MD5"));
    // The CRAM-MD5 digest covers the decoded challenge, so the base64 is removed here.
    const std::string challenge = unb64(server.nextServerData());
    ASSERT_FALSE(challenge.empty()) << server.transcript;
    server.send(b64(cram("tim", "pencil", challenge)));
    const std::string all = server.rest();
    EXPECT_NE(all.find("Negotiation complete"), std::string::npos) << all;
}

// Runs the same steps as the accepted exchange with only the client's password changed, so the
// missing completion text can be set against that test.
TEST(CramMd5, WrongPasswordRefusedByTheSaslSampleServer) {
    SaslSampleServer server("CRAM-MD5", "tim", "pencil", "lvrealm");
    ASSERT_TRUE(server.ready());
    server.nextServerData();
    server.send(b64("CRAM-MD5"));
    const std::string challenge = unb64(server.nextServerData());
    server.send(b64(cram("tim", "crayon", challenge)));
    const std::string all = server.rest();
    EXPECT_EQ(all.find("Negotiation complete"), std::string::npos) << all;
}

// One DIGEST-MD5 exchange with the sample server: its challenge offers
// "auth,auth-int,auth-conf" and md5-sess; the server checks our response
// and we check its rspauth.
TEST(DigestMd5, ExchangeWithTheSaslSampleServer) {
    // The server stores "pencil" in both passes; only the client's password changes, and each pass
    // starts a new server.
    for (const char* password : {"pencil", "crayon"}) {
        SCOPED_TRACE(password);
        const bool right = std::string(password) == "pencil";
        SaslSampleServer server("DIGEST-MD5", "tim", "pencil", "lvrealm");
        ASSERT_TRUE(server.ready());
        server.nextServerData();
        server.send(b64("DIGEST-MD5"));
        // Stays in base64, unlike the CRAM-MD5 challenge: digestMd5 takes it as received.
        const std::string challenge = server.nextServerData();
        ASSERT_FALSE(challenge.empty()) << server.transcript;
        lvtest::RecordingLog log;
        StringBuffer out;
        DigestMd5Exchange exchange;
        // Fills exchange as well as the response; verifyRspAuth needs it later to check the
        // server's answer.
        _lvDigestMD5::digestMd5(StringBuffer("tim"), StringBuffer(password), "AUTHENTICATE", "imap",
                                StringBuffer(challenge.c_str()), out, &exchange, log);
        const std::string response = out.getString();
        EXPECT_NE(response.find(",qop=auth"), std::string::npos) << response;
        // The search for ",qop=auth" would also match ",qop=auth-int", so this second check is
        // what shows that plain auth was chosen from the offer.
        EXPECT_EQ(response.find("auth-int"), std::string::npos) << response;
        // No host is passed in; the part after the slash is the realm from the server's challenge.
        EXPECT_NE(response.find("digest-uri=\"imap/lvrealm\""), std::string::npos) << response;
        server.send(b64(response));
        // A refused login has no rspauth to verify, so this pass ends with the transcript check.
        if (!right) {
            const std::string all = server.rest();
            EXPECT_EQ(all.find("Negotiation complete"), std::string::npos) << all;
            continue;
        }
        const std::string final = server.nextServerData();
        ASSERT_FALSE(final.empty()) << server.transcript;
        EXPECT_TRUE(_lvDigestMD5::verifyRspAuth(exchange, StringBuffer(final.c_str()), log)) << log.all();
        // The same rspauth does not fit another exchange's secret.
        DigestMd5Exchange other;
        StringBuffer otherOut;
        _lvDigestMD5::digestMd5(StringBuffer("tim"), StringBuffer("crayon"), "AUTHENTICATE", "imap",
                                StringBuffer(challenge.c_str()), otherOut, &other, log);
        EXPECT_FALSE(_lvDigestMD5::verifyRspAuth(other, StringBuffer(final.c_str()), log));
        // The rspauth is not the end of the exchange: the client owes one more reply before the
        // completion text is looked for.
        server.send("");
        const std::string all = server.rest();
        EXPECT_NE(all.find("Negotiation complete"), std::string::npos) << all;
    }
}

TEST(DigestMd5, ResponseDirectives) {
    lvtest::RecordingLog log;
    const struct {
        const char* what;
        std::string challenge;
        const char* service;
        // Compared as a prefix, because the response hash is not predicted here. The md5-sess case
        // stops at the opening quote of cnonce, whose value is left open too.
        std::string expectedPrefix;
        // Whether "cnonce=" may appear anywhere in the response, which also covers the part after
        // the prefix.
        bool cnonce;
    } cases[] = {
        {"md5-sess", "realm=\"r.test\",nonce=\"abc\",qop=\"auth\",charset=utf-8,algorithm=md5-sess", "imap",
         "charset=utf-8,username=\"u\",realm=\"r.test\",nonce=\"abc\",nc=00000001,cnonce=\"", true},
        {"no algorithm", "realm=\"r.test\",nonce=\"abc\",qop=\"auth\"", "imap",
         "username=\"u\",realm=\"r.test\",nonce=\"abc\",nc=00000001,digest-uri=\"imap/r.test\",response=", false},
        {"no realm, other service", "nonce=\"abc\"", "smtp",
         "username=\"u\",nonce=\"abc\",nc=00000001,response=", false},
        {"names are case-sensitive", "Nonce=\"abc\"", "smtp", "username=\"u\",nc=00000001,response=", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        StringBuffer out;
        // The exchange argument is null because no server answer is verified here.
        _lvDigestMD5::digestMd5(StringBuffer("u"), StringBuffer("p"), "AUTHENTICATE", c.service,
                                StringBuffer(b64(c.challenge).c_str()), out, nullptr, log);
        const std::string got = out.getString();
        EXPECT_EQ(got.compare(0, c.expectedPrefix.size(), c.expectedPrefix), 0) << got;
        EXPECT_EQ(got.find("cnonce=") != std::string::npos, c.cnonce) << got;
    }
}

// NTLM as the mail logins speak it, checked by the SASL library's own NTLM
// mechanism against the password it stores: right, then wrong. That server
// upper-cases the domain as well as the user in the NTLMv2 hash, so the
// domain is given in capitals: either reading then agrees.
TEST(Ntlm, ExchangeWithTheSaslSampleServer) {
    for (const char* password : {"pencil", "crayon"}) {
        SaslSampleServer server("NTLM", "tim", "pencil", "lvrealm");
        ASSERT_TRUE(server.ready());
        server.nextServerData();
        server.send(b64("NTLM"));
        XString login, pw, domain;
        login.setFromUtf8("tim");
        pw.setFromUtf8(password);
        domain.setFromUtf8("LVREALM");
        StringBuffer computer("lvhost");
        lvtest::RecordingLog log;
        sasl::NtlmPtr ntlm = sasl::newNtlmClient(login, pw, domain, computer, log);
        ASSERT_TRUE(ntlm);
        XString type1, type2, type3;
        ASSERT_TRUE(ntlm->genType1(type1, log));
        // In NTLM the client sends the first real message, so the server's turn after the
        // mechanism name carries no data. It must still be read, or it would be taken for the type
        // 2 message.
        const std::string challenge = server.nextServerData();
        ASSERT_TRUE(challenge.empty()) << server.transcript;
        // Sent without b64, and type 2 is handed over as received: the NTLM client's messages are
        // already in text form.
        server.send(type1.getUtf8());
        type2.setFromUtf8(server.nextServerData().c_str());
        ASSERT_FALSE(type2.isEmpty()) << server.transcript;
        ASSERT_TRUE(ntlm->genType3(type2, type3, log));
        server.send(type3.getUtf8());
        const std::string all = server.rest();
        // One comparison covers both passes: the completion text must be present for "pencil" and
        // absent for "crayon".
        EXPECT_EQ(all.find("Negotiation complete") != std::string::npos, std::string(password) == "pencil")
            << password << "\n"
            << all;
    }
}
