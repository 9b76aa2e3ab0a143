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

// RFC 5849 section 3.4.1.1: the example's base string, byte for byte, from a
// query with encoded and repeated names and a form body's two parameters.
// The header carries the token whether or not INCLUDE_OAUTH_TOKEN is set
// (the server needs it to check the signature), and its values are
// encoded as section 3.5.1 asks: the callback as in section 1.2.
TEST(OAuth1Params, RfcBaseStringAndHeaderEncoding) {
    for (const char* options : {"", "INCLUDE_OAUTH_TOKEN"}) {
        OAuth1Params o;
        o.m_consumerKey.setString("9djdj82h48djs9d2");
        o.m_token.setString("kkk9d7dh3k39sjv7");
        o.m_signatureMethod.setString("HMAC-SHA1");
        o.m_timestamp.setString("137131201");
        o.m_nonce.setString("7d8f3e4a");
        o.m_oauthVersion.clear();  // the example sends none
        o.m_verb.setString("POST");
        o.m_url.setString("http://example.com/request?b5=%3D%253D&a3=a&c%40=&a2=r%20b");
        o.m_extraParams = {{"c2", ""}, {"a3", "2 q"}};
        lvtest::RecordingLog log;
        log.m_uncommonOptions.setString(options);
        ASSERT_TRUE(o.oauth1_generate(log)) << log.all();
        EXPECT_STREQ(o.m_baseString.getString(),
                     "POST&http%3A%2F%2Fexample.com%2Frequest&a2%3Dr%2520b%26a3%3D2%2520q%26a3%3Da%26b5%3D%253D%25253D"
                     "%26c%2540%3D%26c2%3D%26oauth_consumer_key%3D9djdj82h48djs9d2%26oauth_nonce%3D7d8f3e4a%26oauth_"
                     "signature_method%3DHMAC-SHA1%26oauth_timestamp%3D137131201%26oauth_token%3Dkkk9d7dh3k39sjv7");
        EXPECT_NE(std::string(o.m_headerText.getString()).find("oauth_token=\"kkk9d7dh3k39sjv7\""), std::string::npos)
            << options;
    }
    OAuth1Params cb;
    cb.m_consumerKey.setString("dpf43f3p2l4k3l03");
    cb.m_consumerSecret.setString("kd94hf93k423kf44");
    cb.m_signatureMethod.setString("HMAC-SHA1");
    cb.m_callback.setString("http://printer.example.com/ready");
    cb.m_verb.setString("POST");
    cb.m_url.setString("https://photos.example.net/initiate");
    lvtest::RecordingLog log;
    ASSERT_TRUE(cb.oauth1_generate(log)) << log.all();
    EXPECT_NE(
        std::string(cb.m_headerText.getString()).find("oauth_callback=\"http%3A%2F%2Fprinter.example.com%2Fready\""),
        std::string::npos)
        << cb.m_headerText.getString();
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
