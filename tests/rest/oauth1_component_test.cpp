// The OAuth 1.0a component through its C functions: the example of RFC 5849
// section 1.2 reproduced, base strings equal to python3-oauthlib's over a
// table of URLs (upper-case scheme and host, default and other ports,
// repeated, empty and encoded query names), headers and signed URLs for
// HMAC-SHA1, HMAC-SHA256, RSA-SHA1 and RSA-SHA256 accepted by oauthlib's
// SignatureOnlyEndpoint (with realm, callback and verifier), and the member
// rules: parameters, nonces, timestamps, refused methods, null handles;
// then every member again through the C++ wrapper.
#include <gtest/gtest.h>

#include <string>

#include "../support/Utf16Text.h"
#include "OAuthlibCheck.h"
#include "WrapperMembers.h"
#include "lumvek/C_LvByteData.h"
#include "lumvek/C_LvOAuth1U.h"
#include "lumvek/C_LvPrivateKeyU.h"
#include "lumvek/LvOAuth1U.h"
#include "lumvek/LvPrivateKeyU.h"

using namespace oauthcheck;
using lvtest::U16;
using lvtest::utf8;

namespace {

// The signature and base string of RFC 5849's example (section 1.2).
const char* kRfcSignature = "MdpQcU8iPSUjWoN/UDMsK2sui9I=";
// Three parts joined by a bare '&': the verb, the URL without its query, and the parameters sorted
// by name, the last two percent-encoded. The URL's own query is merged into the sort, so file
// comes before the oauth_ names and size after them; neither realm nor oauth_signature takes part.
const char* kRfcBaseString =
    "GET&http%3A%2F%2Fphotos.example.net%2Fphotos&file%3Dvacation.jpg%26oauth_consumer_key%3Ddpf43f3p2l4k3l03"
    "%26oauth_nonce%3DchapoH%26oauth_signature_method%3DHMAC-SHA1%26oauth_timestamp%3D137131202%26oauth_"
    "token%3Dnnpp935s01sl7vtp%26size%3Doriginal";

// Prints the base string oauthlib computes from a verb, a URL and a header, given as the three
// arguments. It puts 'OAuth ' before the header itself, so callers pass the bare parameter list.
// Realm and oauth_signature are left out because neither is signed, and print ends the output with
// a newline that the comparison has to allow for.
const char* kBaseString = R"PY(
import sys
from urllib.parse import urlparse
from oauthlib.oauth1.rfc5849 import signature as s
method, uri, auth = sys.argv[1:4]
params = s.collect_parameters(uri_query=urlparse(uri).query, headers={'Authorization': 'OAuth ' + auth},
                              exclude_oauth_signature=True, with_realm=False)
print(s.signature_base_string(method, s.base_string_uri(uri), s.normalize_parameters(params)))
)PY";

// Owns one component handle with the shared credentials already put. The member initializer
// creates the handle before the constructor body uses it, and the destructor disposes it even when
// an ASSERT leaves the test early. Don't copy it: both copies would dispose the same handle.
struct OAuth1 {
    LvOAuth1U* h = LvOAuth1U_CreateW();
    OAuth1() {
        LvOAuth1U_putConsumerKeyW(h, U16(kConsumerKey));
        LvOAuth1U_putConsumerSecretW(h, U16(kConsumerSecret));
        LvOAuth1U_putTokenW(h, U16(kToken));
        LvOAuth1U_putTokenSecretW(h, U16(kTokenSecret));
    }
    ~OAuth1() { LvOAuth1U_DisposeW(h); }
    // The text has no "OAuth " scheme in front; a caller that sends it as an Authorization value
    // adds that.
    std::string header() { return utf8(LvOAuth1U_authorizationHeaderW(h)); }
    std::string errors() { return utf8(LvOAuth1U_lastErrorTextW(h)); }
};

}  // namespace

// The nonce and timestamp are put as fixed values instead of being generated, and HMAC gives the
// same result for the same input, so every output can be compared as a whole string.
TEST(OAuth1Component, Rfc5849Example) {
    OAuth1 o;
    // The example sends no oauth_version.
    LvOAuth1U_putOauthVersionW(o.h, U16(""));
    LvOAuth1U_putOauthUrlW(o.h, U16("http://photos.example.net/photos?file=vacation.jpg&size=original"));
    LvOAuth1U_putNonceW(o.h, U16("chapoH"));
    LvOAuth1U_putTimestampW(o.h, U16("137131202"));
    LvOAuth1U_putRealmW(o.h, U16("Photos"));
    // With the realm and this option both put, the realm shows up in the header expected below,
    // but in neither the base string nor the generated URL.
    LvOAuth1U_putUncommonOptionsW(o.h, U16("INCLUDE_REALM"));
    ASSERT_TRUE(LvOAuth1U_GenerateW(o.h)) << o.errors();
    EXPECT_TRUE(LvOAuth1U_getLastMethodSuccessW(o.h));
    EXPECT_EQ(utf8(LvOAuth1U_signatureW(o.h)), kRfcSignature);
    // The signature is base64, so it can hold characters that must be escaped in a header or URL:
    // here '/' becomes %2F and '=' becomes %3D.
    EXPECT_EQ(utf8(LvOAuth1U_encodedSignatureW(o.h)), "MdpQcU8iPSUjWoN%2FUDMsK2sui9I%3D");
    EXPECT_EQ(utf8(LvOAuth1U_baseStringW(o.h)), kRfcBaseString);
    EXPECT_EQ(utf8(LvOAuth1U_hmacKeyW(o.h)), std::string(kConsumerSecret) + "&" + kTokenSecret);
    // Pins the order too. The header has oauth_timestamp before oauth_signature_method, while the
    // base string sorts them the other way round; a server sorts the parameters again, so header
    // order doesn't affect the signature. The signature comes last.
    EXPECT_EQ(o.header(),
              "oauth_consumer_key=\"dpf43f3p2l4k3l03\", oauth_nonce=\"chapoH\", oauth_timestamp=\"137131202\", "
              "oauth_signature_method=\"HMAC-SHA1\", oauth_token=\"nnpp935s01sl7vtp\", realm=\"Photos\", "
              "oauth_signature=\"MdpQcU8iPSUjWoN%2FUDMsK2sui9I%3D\"");
    // Unlike the header, the generated URL carries no oauth_signature. Whoever sends it must
    // append the encoded signature, as the next test does.
    EXPECT_EQ(utf8(LvOAuth1U_generatedUrlW(o.h)),
              "http://photos.example.net/photos?file=vacation.jpg&size=original&oauth_consumer_key=dpf43f3p2l4k3l03&"
              "oauth_nonce=chapoH&oauth_timestamp=137131202&oauth_signature_method=HMAC-SHA1&oauth_token="
              "nnpp935s01sl7vtp");
}

TEST(OAuth1Component, OauthlibAcceptsHeadersAndSignedUrls) {
    TempDir dir;
    ASSERT_TRUE(dir.write("v.py", kVerifier));
    ASSERT_TRUE(dir.write("b.py", kBaseString));
    // The && runs the second command only if the first succeeded, so a status of 0 covers both the
    // private key and the public key derived from it.
    ASSERT_EQ(runTool("openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out " + dir.file("k.pem") +
                      " 2>/dev/null && openssl pkey -in " + dir.file("k.pem") + " -pubout -out " + dir.file("pub.pem"))
                  .status,
              0);
    // One key object serves both RSA cases and is disposed after the loop.
    LvPrivateKeyU* key = LvPrivateKeyU_CreateW();
    ASSERT_TRUE(LvPrivateKeyU_LoadPemW(key, U16(dir.read("k.pem"))));

    struct Case {
        const char* method;
        const char* verb;
        const char* url;
        const char* extra;  // "realm", "callback" or "verifier"
    };
    const Case cases[] = {
        {"HMAC-SHA1", "GET", "HTTP://Photos.Example.NET:80/photos?file=vacation.jpg&size=original", "realm"},
        {"HMAC-SHA256", "POST", "https://API.example.test:443/a%20b/c?B=2&a=1&a=10&c", "callback"},
        {"RSA-SHA1", "PUT", "http://api.example.test:8080/x?na%20me=v%2Fw&na%20me=z&Na%20me=", "verifier"},
        {"RSA-SHA256", "DELETE", "https://api.example.test:8443/items/7?q=a+b", "realm"},
    };
    for (const Case& c : cases) {
        // A new component for each case, so parameters, realm or key from one row can't leak into
        // the next.
        OAuth1 o;
        LvOAuth1U_putSignatureMethodW(o.h, U16(c.method));
        LvOAuth1U_putOauthMethodW(o.h, U16(c.verb));
        LvOAuth1U_putOauthUrlW(o.h, U16(c.url));
        ASSERT_TRUE(LvOAuth1U_GenNonceW(o.h, 16));
        // A current time is needed here: by default oauthlib's endpoint refuses a timestamp too
        // far from its own clock, so a fixed one like that of the RFC example would not do.
        ASSERT_TRUE(LvOAuth1U_GenTimestampW(o.h));
        // Held as a std::string so that the == tests below compare text and not pointers.
        const std::string extra = c.extra;
        if (extra == "realm") {
            LvOAuth1U_putRealmW(o.h, U16("Some Realm"));
            LvOAuth1U_putUncommonOptionsW(o.h, U16("INCLUDE_REALM"));
        }
        // The component has no callback or verifier of its own: they go in
        // as parameters, beside one that is not the protocol's.
        if (extra == "callback")
            LvOAuth1U_AddParamW(o.h, U16("oauth_callback"), U16("https://client.example/cb?s=a b"));
        if (extra == "verifier") {
            LvOAuth1U_AddParamW(o.h, U16("oauth_verifier"), U16("hfdp7dh39dks9884"));
            // The spaces and the slash make the encoding matter: the sent query must spell this
            // extra%20name=x%2Fy%20z.
            LvOAuth1U_AddParamW(o.h, U16("extra name"), U16("x/y z"));
        }
        // rfind with position 0 can match only at the start, so this is a prefix test.
        const bool rsa = std::string(c.method).rfind("RSA", 0) == 0;
        if (rsa) {
            // Must come before Generate, which refuses an RSA method when no key has been set.
            ASSERT_TRUE(LvOAuth1U_SetRsaKeyW(o.h, key));
        }
        ASSERT_TRUE(LvOAuth1U_GenerateW(o.h)) << c.method << o.errors();
        const std::string header = o.header();
        // HMAC cases pass an empty path, since they are checked with the shared secrets and not a
        // public key.
        const std::string pub = rsa ? dir.file("pub.pem") : "";
        // A parameter that is not the protocol's travels in the request
        // (here its query), not in the header.
        const std::string sentUrl = std::string(c.url) + (extra == "verifier" ? "&extra%20name=x%2Fy%20z" : "");
        EXPECT_EQ(verify(dir, sentUrl, c.verb, "OAuth " + header, pub), "valid\n") << c.method << "\n" << header;
        // oauthlib rebuilds the base string from what a server would receive, and it must match
        // the component's byte for byte. This shows where a mismatch lies when the signature check
        // alone would only say no. The URL and header need shell quoting because they contain '&',
        // spaces and double quotes.
        EXPECT_EQ(toolOutput("/usr/bin/python3 " + dir.file("b.py") + " " + c.verb + " " + shellQuote(sentUrl) + " " +
                             shellQuote(header)),
                  utf8(LvOAuth1U_baseStringW(o.h)) + "\n")
            << c.url;
        EXPECT_EQ(header.find("realm=") != std::string::npos, extra == "realm");
        // The signed URL: the generated one and the signature.
        const std::string url =
            utf8(LvOAuth1U_generatedUrlW(o.h)) + "&oauth_signature=" + utf8(LvOAuth1U_encodedSignatureW(o.h));
        // The header argument is empty, so the query alone carries the protocol parameters. It
        // must also carry "extra name" in the verifier case, as that was signed and is not added
        // here. Realm cases are checked through the header only.
        if (extra != "realm") {
            EXPECT_EQ(verify(dir, url, c.verb, "", pub), "valid\n") << url;
        }
    }
    LvPrivateKeyU_DisposeW(key);
}

// One component runs through the whole test, so the steps build on each other: the refusals, for
// example, rely on no RSA key having been set earlier.
TEST(OAuth1Component, MemberRules) {
    OAuth1 o;
    EXPECT_EQ(utf8(LvOAuth1U_signatureMethodW(o.h)), "HMAC-SHA1");
    EXPECT_EQ(utf8(LvOAuth1U_oauthMethodW(o.h)), "GET");
    EXPECT_EQ(utf8(LvOAuth1U_oauthVersionW(o.h)), "1.0");
    LvOAuth1U_putOauthUrlW(o.h, U16("https://a.example/p?B=2"));
    ASSERT_TRUE(LvOAuth1U_GenerateW(o.h));
    // No nonce or timestamp until asked for; query names keep their case.
    EXPECT_EQ(o.header().find("oauth_nonce"), std::string::npos);
    EXPECT_EQ(o.header().find("oauth_timestamp"), std::string::npos);
    // compare looks at the first four characters only. The '&' among them shows that further
    // parameters follow B=2.
    EXPECT_EQ(utf8(LvOAuth1U_queryStringW(o.h)).compare(0, 4, "B=2&"), 0);

    EXPECT_TRUE(LvOAuth1U_AddParamW(o.h, U16("a"), U16("1")));
    // Adding a name that is already there succeeds and replaces its value: the query string then
    // holds a=2 and no a=1.
    EXPECT_TRUE(LvOAuth1U_AddParamW(o.h, U16("a"), U16("2")));
    ASSERT_TRUE(LvOAuth1U_GenerateW(o.h));
    const std::string q = utf8(LvOAuth1U_queryStringW(o.h));
    EXPECT_NE(q.find("a=2"), std::string::npos);
    EXPECT_EQ(q.find("a=1"), std::string::npos);
    EXPECT_TRUE(LvOAuth1U_RemoveParamW(o.h, U16("a")));
    // The name is already gone, so the second removal returns false and also clears the
    // last-success flag.
    EXPECT_FALSE(LvOAuth1U_RemoveParamW(o.h, U16("a")));
    EXPECT_FALSE(LvOAuth1U_getLastMethodSuccessW(o.h));

    LvOAuth1U_putNonceW(o.h, U16("keep"));
    // A length of 0 is refused, and the nonce put before it stays as it was.
    EXPECT_FALSE(LvOAuth1U_GenNonceW(o.h, 0));
    EXPECT_EQ(utf8(LvOAuth1U_nonceW(o.h)), "keep");
    for (int n : {8, 16, 20, 5000}) {
        ASSERT_TRUE(LvOAuth1U_GenNonceW(o.h, n));
        const std::string nonce = utf8(LvOAuth1U_nonceW(o.h));
        // The argument counts bytes and each byte gives two hex digits, so 20 yields 40
        // characters. Lengths above 2048 are cut to 2048 without failing: 5000 yields 4096
        // characters.
        EXPECT_EQ(nonce.size(), static_cast<size_t>(2 * (n > 2048 ? 2048 : n)));
        EXPECT_EQ(nonce.find_first_not_of("0123456789ABCDEF"), std::string::npos);
    }

    // "auto" signs the time of signing and stays "auto".
    LvOAuth1U_putTimestampW(o.h, U16("AUTO"));
    ASSERT_TRUE(LvOAuth1U_GenerateW(o.h));
    EXPECT_EQ(utf8(LvOAuth1U_timestampW(o.h)), "AUTO");
    // A present Unix time has ten digits and begins with 1, as long as it is below 2,000,000,000.
    // The literal word AUTO would not match.
    EXPECT_NE(o.header().find("oauth_timestamp=\"1"), std::string::npos);

    struct Refusal {
        const char* method;
        const char* error;
    };
    // The RSA row fails for want of a key, and the lower-case row shows that method names are
    // case-sensitive. The texts are searched for, not compared whole, because the error text can
    // hold more around them.
    for (const Refusal& r : {Refusal{"RSA-SHA256", "No RSA key has been provided for OAUTH RSA-SHA*."},
                             Refusal{"hmac-sha1", "Unrecognized OAUTH signature method"},
                             Refusal{"PLAINTEXT", "Unrecognized OAUTH PLAINTEXT method not yet implemented"}}) {
        LvOAuth1U_putSignatureMethodW(o.h, U16(r.method));
        EXPECT_FALSE(LvOAuth1U_GenerateW(o.h)) << r.method;
        EXPECT_NE(o.errors().find(r.error), std::string::npos) << o.errors();
        // Reading results keeps the reason.
        EXPECT_EQ(utf8(LvOAuth1U_signatureW(o.h)), "");
        EXPECT_NE(o.errors().find(r.error), std::string::npos);
    }
    // A public key is no signing key.
    LvPrivateKeyU* empty = LvPrivateKeyU_CreateW();
    // The key object was only just created and nothing has been loaded into it, so SetRsaKey
    // returns false.
    EXPECT_FALSE(LvOAuth1U_SetRsaKeyW(o.h, empty));
    LvPrivateKeyU_DisposeW(empty);

    // Null handles and objects.
    EXPECT_FALSE(LvOAuth1U_GenerateW(nullptr));
    EXPECT_FALSE(LvOAuth1U_SetRsaKeyW(o.h, nullptr));
    // A null handle gives a null pointer, whereas a live component without a result gives an empty
    // string.
    EXPECT_EQ(LvOAuth1U_signatureW(nullptr), nullptr);
    // Returns nothing to check; the call only has to come back without crashing.
    LvOAuth1U_putTokenW(nullptr, U16("x"));
}

// Every member through the C++ wrapper: RFC 5849's example put through the
// property table, HMAC-SHA256 and RSA-SHA256 requests signed through the
// wrapper and accepted by oauthlib, the LastMethodSuccess rule of each
// method, and a wrapper without a component.
TEST(OAuth1Component, EveryMemberThroughTheWrapper) {
    using W = LvOAuth1U;
    // Each row ties a name to the wrapper's two ways of reading it, the C getter, the setter and
    // the text to put. Rows with null for the last two are results that exist only after Generate.
    // The texts together make up the RFC example, so putting them all prepares a complete request.
    const wrappercheck::TextProperty<W> props[] = {
        {"ConsumerKey", &W::get_ConsumerKey, &W::consumerKey, LvOAuth1U_consumerKeyW, &W::put_ConsumerKey,
         kConsumerKey},
        {"ConsumerSecret", &W::get_ConsumerSecret, &W::consumerSecret, LvOAuth1U_consumerSecretW,
         &W::put_ConsumerSecret, kConsumerSecret},
        {"Token", &W::get_Token, &W::token, LvOAuth1U_tokenW, &W::put_Token, kToken},
        {"TokenSecret", &W::get_TokenSecret, &W::tokenSecret, LvOAuth1U_tokenSecretW, &W::put_TokenSecret,
         kTokenSecret},
        {"Nonce", &W::get_Nonce, &W::nonce, LvOAuth1U_nonceW, &W::put_Nonce, "chapoH"},
        {"OauthMethod", &W::get_OauthMethod, &W::oauthMethod, LvOAuth1U_oauthMethodW, &W::put_OauthMethod, "GET"},
        {"OauthUrl", &W::get_OauthUrl, &W::oauthUrl, LvOAuth1U_oauthUrlW, &W::put_OauthUrl,
         "http://photos.example.net/photos?file=vacation.jpg&size=original"},
        {"OauthVersion", &W::get_OauthVersion, &W::oauthVersion, LvOAuth1U_oauthVersionW, &W::put_OauthVersion, ""},
        {"Realm", &W::get_Realm, &W::realm, LvOAuth1U_realmW, &W::put_Realm, "Photos"},
        {"SignatureMethod", &W::get_SignatureMethod, &W::signatureMethod, LvOAuth1U_signatureMethodW,
         &W::put_SignatureMethod, "HMAC-SHA1"},
        {"Timestamp", &W::get_Timestamp, &W::timestamp, LvOAuth1U_timestampW, &W::put_Timestamp, "137131202"},
        {"UncommonOptions", &W::get_UncommonOptions, &W::uncommonOptions, LvOAuth1U_uncommonOptionsW,
         &W::put_UncommonOptions, "INCLUDE_REALM"},
        {"AuthorizationHeader", &W::get_AuthorizationHeader, &W::authorizationHeader, LvOAuth1U_authorizationHeaderW,
         nullptr, nullptr},
        {"BaseString", &W::get_BaseString, &W::baseString, LvOAuth1U_baseStringW, nullptr, nullptr},
        {"EncodedSignature", &W::get_EncodedSignature, &W::encodedSignature, LvOAuth1U_encodedSignatureW, nullptr,
         nullptr},
        {"GeneratedUrl", &W::get_GeneratedUrl, &W::generatedUrl, LvOAuth1U_generatedUrlW, nullptr, nullptr},
        {"HmacKey", &W::get_HmacKey, &W::hmacKey, LvOAuth1U_hmacKeyW, nullptr, nullptr},
        {"QueryString", &W::get_QueryString, &W::queryString, LvOAuth1U_queryStringW, nullptr, nullptr},
        {"Signature", &W::get_Signature, &W::signature, LvOAuth1U_signatureW, nullptr, nullptr},
    };
    {
        W o;
        // Has to run before Generate, because it is what fills in the request.
        wrappercheck::putAndReadBack(o, props);
        ASSERT_TRUE(o.Generate());
        for (const auto& p : props)
            if (!p.put) {
                // Rows without a setter are outputs, and each must hold something once Generate
                // has succeeded.
                EXPECT_NE(wrappercheck::read(o, p), "") << p.name;
            }
        EXPECT_EQ(utf8(o.signature()), kRfcSignature);
        EXPECT_EQ(utf8(o.baseString()), kRfcBaseString);
        EXPECT_NE(utf8(o.authorizationHeader()).find("realm=\"Photos\""), std::string::npos);
    }

    TempDir dir;
    ASSERT_TRUE(dir.write("v.py", kVerifier));
    ASSERT_EQ(runTool("openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out " + dir.file("k.pem") +
                      " 2>/dev/null && openssl pkey -in " + dir.file("k.pem") + " -pubout -out " + dir.file("pub.pem"))
                  .status,
              0);
    LvPrivateKeyU key;
    ASSERT_TRUE(key.LoadPem(U16(dir.read("k.pem"))));
    const char* url = "https://API.example.test:443/a%20b/c?B=2&a=1";
    // Both methods go through the same steps, so the HMAC run is given an RSA key as well; it must
    // still sign with the secrets and verify without a public key.
    for (const char* method : {"HMAC-SHA256", "RSA-SHA256"}) {
        W o;
        o.put_ConsumerKey(U16(kConsumerKey));
        o.put_ConsumerSecret(U16(kConsumerSecret));
        o.put_Token(U16(kToken));
        o.put_TokenSecret(U16(kTokenSecret));
        o.put_SignatureMethod(U16(method));
        o.put_OauthMethod(U16("POST"));
        o.put_OauthUrl(U16(url));
        const bool rsa = method[0] == 'R';
        // A parameter removed again is neither signed nor sent.
        const wrappercheck::Method<W> steps[] = {
            {"GenNonce", [](W& w) { return w.GenNonce(16); }, true},
            {"GenTimestamp", [](W& w) { return w.GenTimestamp(); }, true},
            {"AddParam", [](W& w) { return w.AddParam(U16("oauth_verifier"), U16("hfdp7dh39dks9884")); }, true},
            {"AddParam", [](W& w) { return w.AddParam(U16("gone"), U16("1")); }, true},
            {"RemoveParam", [](W& w) { return w.RemoveParam(U16("gone")); }, true},
            {"RemoveParam", [](W& w) { return w.RemoveParam(U16("gone")); }, false},
            {"SetRsaKey", [&](W& w) { return w.SetRsaKey(key); }, true},
            {"Generate", [](W& w) { return w.Generate(); }, true},
        };
        // The order of the steps matters: nonce, timestamp, parameters and key must be in place
        // when Generate runs last. The second removal of "gone" is expected to fail, and the steps
        // after it must succeed all the same.
        wrappercheck::methodResults(o, steps);
        const std::string pub = rsa ? dir.file("pub.pem") : "";
        EXPECT_EQ(verify(dir, url, "POST", "OAuth " + utf8(o.authorizationHeader()), pub), "valid\n") << method;
        const std::string signedUrl = utf8(o.generatedUrl()) + "&oauth_signature=" + utf8(o.encodedSignature());
        EXPECT_EQ(verify(dir, signedUrl, "POST", "", pub), "valid\n") << signedUrl;
    }

    // Refusals keep LastMethodSuccess false; a key wrapper without a key,
    // and a wrapper without a component, do nothing.
    W o;
    // The cast picks the constructor that takes a component pointer, giving a wrapper with nothing
    // behind it.
    LvPrivateKeyU noKey(static_cast<ClsPrivateKey*>(nullptr));
    const wrappercheck::Method<W> refusals[] = {
        {"GenNonce", [](W& w) { return w.GenNonce(0); }, false},
        {"SetRsaKey", [&](W& w) { return w.SetRsaKey(noKey); }, false},
        {"Generate",
         [](W& w) {
             // No key was accepted in the step before, so choosing an RSA method is enough to make
             // Generate fail.
             w.put_SignatureMethod(U16("RSA-SHA1"));
             return w.Generate();
         },
         false},
    };
    wrappercheck::methodResults(o, refusals);
    W none(static_cast<ClsOAuth1*>(nullptr));
    wrappercheck::emptyWrapper(none, props);
    EXPECT_FALSE(none.Generate());
    // This key is loaded and was accepted in the loop above, so the refusal can only come from the
    // missing component.
    EXPECT_FALSE(none.SetRsaKey(key));
    EXPECT_FALSE(none.GenNonce(8));
    EXPECT_FALSE(none.AddParam(U16("a"), U16("b")));
}
