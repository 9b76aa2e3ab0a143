// OAuth 1.0a signing: a signature pinned from python3-oauthlib's Client for
// fixed inputs, and whole Authorization headers built by the HTTP engine
// (through the hook this folder registers) accepted by oauthlib's
// SignatureOnlyEndpoint for HMAC-SHA1, HMAC-SHA256 and RSA-SHA1.
#include <gtest/gtest.h>

#include <string>

#include "../support/RecordingLog.h"
#include "../support/ToolRunner.h"
#include "core/DataBuffer.h"
#include "core/LogBase.h"
#include "crypto/Sha2.h"
#include "httpengine/HttpControl.h"
#include "httpengine/HttpOAuth1.h"
#include "httpengine/HttpRequest.h"
#include "httpengine/HttpRequestBuilder.h"
#include "net/_clsProxyClients.h"
#include "rest/OAuth1Params.h"
#include "OAuthlibCheck.h"

using namespace oauthcheck;

namespace {

void setCredentials(HttpOAuth1& o) {
    o.m_consumerKey.setString(kConsumerKey);
    o.m_consumerSecret.setString(kConsumerSecret);
    o.m_token.setString(kToken);
    o.m_tokenSecret.setString(kTokenSecret);
}

// The example request of RFC 5849 section 1.2; the expected signature is
// what python3-oauthlib's Client makes for the same inputs (it sends
// oauth_version, as we do).
TEST(OAuth1Params, SignatureEqualsOauthlibForFixedInputs) {
    OAuth1Params o;
    setCredentials(o);
    o.m_nonce.setString("chapoH");
    o.m_timestamp.setString("137131202");
    o.m_signatureMethod.setString("HMAC-SHA1");
    o.m_realm.setString("Photos");
    o.m_verb.setString("GET");
    o.m_url.setString("http://photos.example.net/photos?file=vacation.jpg&size=original");
    lvtest::RecordingLog log;
    log.m_uncommonOptions.setString("INCLUDE_REALM");
    ASSERT_TRUE(o.oauth1_generate(log)) << log.all();
    EXPECT_STREQ(o.m_signature.getString(), "1IAE9RzK+DqSqVTdQ/0zWANXVzs=");
    const std::string header = o.m_headerText.getString();
    EXPECT_NE(header.find("realm=\"Photos\""), std::string::npos);
    EXPECT_NE(header.find("oauth_token=\"nnch734d00sl2jdk\""), std::string::npos);
    EXPECT_NE(header.find("oauth_signature=\"1IAE9RzK%2BDqSqVTdQ%2F0zWANXVzs%3D\""), std::string::npos);
}

TEST(OAuth1Params, RefusesMethodsItCannotSign) {
    struct Case {
        const char* method;
        const char* error;
    };
    for (const Case& c :
         {Case{"PLAINTEXT", "PLAINTEXT method not yet implemented"},
          Case{"HMAC-MD5", "Unrecognized OAUTH signature method"}, Case{"RSA-SHA1", "No RSA key has been provided"}}) {
        OAuth1Params o;
        setCredentials(o);
        o.m_signatureMethod.setString(c.method);
        o.m_verb.setString("GET");
        o.m_url.setString("https://a.example/");
        lvtest::RecordingLog log;
        EXPECT_FALSE(o.oauth1_generate(log)) << c.method;
        EXPECT_TRUE(log.hasError(c.error)) << log.all();
    }
    OAuth1Params bad;
    setCredentials(bad);
    bad.m_signatureMethod.setString("RSA-SHA256");
    bad.m_rsaKeyDer.append("not a key", 9);
    bad.m_verb.setString("GET");
    bad.m_url.setString("https://a.example/");
    lvtest::RecordingLog log;
    EXPECT_FALSE(bad.oauth1_generate(log));
    EXPECT_TRUE(log.hasError("Failed to parse RSA key for OAUTH RSA-SHA*."));
}

TEST(OAuth1Header, EngineHeadersPassOauthlib) {
    TempDir dir;
    ASSERT_TRUE(dir.write("v.py", kVerifier));
    ASSERT_EQ(runTool("openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -outform DER -out " +
                      dir.file("k.der") + " 2>/dev/null && openssl pkey -inform DER -in " + dir.file("k.der") +
                      " -pubout -out " + dir.file("pub.pem"))
                  .status,
              0);
    const std::string der = dir.read("k.der");

    struct Case {
        const char* method;
        const char* verb;
        const char* url;
        bool bodyHash;
    };
    const Case cases[] = {
        {"HMAC-SHA1", "GET", "http://api.example.test/photos?size=original&file=vacation%20one.jpg", false},
        {"HMAC-SHA256", "POST", "https://api.example.test:8443/upload?x=%2F&y=a+b", true},
        {"RSA-SHA1", "DELETE", "http://API.Example.Test:80/items/7", false},
        {"", "GET", "https://api.example.test/", false},  // HMAC-SHA1 by default
    };
    for (const Case& c : cases) {
        HttpControl control;
        HttpOAuth1* o = control.oauth1();
        ASSERT_NE(o, nullptr) << "the signer is registered when the library loads";
        setCredentials(*o);
        o->m_signatureMethod.setString(c.method);
        o->m_callback.setString("https://client.example/cb?state=a b");
        o->m_useBodyHash = c.bodyHash;
        if (std::string(c.method).rfind("RSA", 0) == 0) o->m_rsaKeyDer.append(der.data(), der.size());
        DataBuffer hash;
        unsigned char digest[32];
        _lvSha2::calcSha256_bytes(reinterpret_cast<const unsigned char*>("body"), 4, digest);
        hash.append(digest, 32);
        StringBuffer value;
        lvtest::RecordingLog log;
        ASSERT_TRUE(HttpRequestBuilder::addOAuth1Header(control, c.url, c.verb, hash, value, log)) << log.all();
        const std::string v = value.getString();
        EXPECT_EQ(verify(dir, c.url, c.verb, v, std::string(c.method) == "RSA-SHA1" ? dir.file("pub.pem") : ""),
                  "valid\n")
            << c.method << "\n"
            << v;
        EXPECT_EQ(v.find("oauth_body_hash") != std::string::npos, c.bodyHash);
        // Secrets never reach the log; the header is shown masked.
        EXPECT_EQ(log.all().find(kConsumerSecret), std::string::npos);
        EXPECT_EQ(log.all().find(o->m_signature.getString()), std::string::npos);
    }
}

// The full request path: generateRequestHeader signs the URL it builds
// from host, port and path with the body hash of the form body it sends.
TEST(OAuth1Header, FullRequestHeaderIsSignedForItsUrl) {
    TempDir dir;
    ASSERT_TRUE(dir.write("v.py", kVerifier));
    HttpControl control;
    control.m_authMethod.setString("oauth1");
    ASSERT_NE(control.oauth1(), nullptr);
    setCredentials(*control.oauth1());
    control.oauth1()->m_useBodyHash = true;
    _lvHttpRequest request;
    request.setRequestVerb("POST");
    request.setPathUtf8("/statuses/update?include_entities=true");
    request.m_contentType.setString("application/x-www-form-urlencoded");
    request.addRequestDataUtf8("status", "Hello Ladies + Gentlemen");
    _clsHttpProxyClient proxy;
    StringBuffer host("api.example.test"), startLine, target, header;
    int kind = -1;
    lvtest::RecordingLog log;
    ASSERT_TRUE(request.generateRequestHeader(false, host, 8080, false, nullptr, control, proxy, startLine, target,
                                              header, kind, log, nullptr))
        << log.all();
    EXPECT_EQ(kind, 2);
    std::string h = header.getString();
    const size_t at = h.find("Authorization: ");
    ASSERT_NE(at, std::string::npos) << h;
    const std::string auth = h.substr(at + 15, h.find("\r\n", at) - at - 15);
    EXPECT_EQ(verify(dir, "http://api.example.test:8080/statuses/update?include_entities=true", "POST", auth),
              "valid\n")
        << auth;
    // oauth_body_hash is the base64 SHA-256 of the body that is sent (the
    // form body, read back by urllib).
    const std::string body = request.m_reqData.m_encodedParams.getString();
    const std::string expected =
        runPython("import base64,hashlib,urllib.parse\nb=b\"" + body +
                  "\"\nassert urllib.parse.parse_qsl(b.decode()) == [(\"status\", \"Hello Ladies + Gentlemen\")]\n"
                  "print(urllib.parse.quote(base64.b64encode(hashlib.sha256(b).digest()).decode(),safe=\"\"))");
    EXPECT_NE(auth.find("oauth_body_hash=\"" + expected.substr(0, expected.size() - 1) + "\""), std::string::npos)
        << auth;
}

}  // namespace
