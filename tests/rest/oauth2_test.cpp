// The OAuth 2.0 authorisation-code flow end to end on loopback: the
// authorisation URL, the listener driven by curl (and by python3 for
// hostile requests) the way a browser would, the code exchange and the
// refresh judged by python3-oauthlib's WebApplicationServer, and the
// Bearer field a REST component sends from the object.
#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <string>
#include <thread>

#include "../support/RecordingLog.h"
#include "../support/Utf16Text.h"
#include "OAuth2Peer.h"
#include "OAuthlibCheck.h"
#include "RestBodyPeer.h"
#include "lumvek/LvOAuth2U.h"
#include "lumvek/LvString.h"
#include "rest/ClsAuthAzureAD.h"
#include "rest/ClsOAuth2.h"
#include "rest/OAuth2Parse.h"

using lvtest::RecordingLog;
using oauth2peer::AuthServer;
using oauthcheck::shellQuote;
using restbody::X;

namespace {

// Adapts the getters, which fill an XString, to a returned std::string, so that a property can
// stand directly inside an EXPECT. The text is copied out before the local XString goes away.
std::string get(void (ClsOAuth2::*getter)(XString&), ClsOAuth2& o) {
    XString v;
    (o.*getter)(v);
    return v.getUtf8();
}

void set(void (ClsOAuth2::*setter)(XString&), ClsOAuth2& o, const std::string& value) {
    X v(value);
    (o.*setter)(v);
}

// A query parameter of a URL, percent-decoded by python3; "(absent)" when
// the URL has none of that name.
std::string queryParam(const std::string& url, const std::string& name) {
    // The script sits inside single quotes of the shell, so it uses only double quotes. The URL
    // goes through shellQuote, but name is appended bare and must stay a plain word.
    // keep_blank_values tells "scope=" (an empty string) from no scope at all ("(absent)"), and a
    // name that occurs twice comes back joined by a comma, so a duplicate shows up in a
    // comparison.
    return toolOutput(
        "/usr/bin/python3 -c 'import sys, urllib.parse as u; "
        "v = u.parse_qs(u.urlsplit(sys.argv[1]).query, keep_blank_values=True).get(sys.argv[2]); "
        "print(\"(absent)\" if v is None else \",\".join(v), end=\"\")' " +
        shellQuote(url) + " " + name);
}

// The browser's side of a connection, by python3: sends the bytes (given
// as a python expression) and ends its sending, then prints what came back
// until the close.
std::string rawRequest(int port, const std::string& pyBytes) {
    // pyBytes lands inside a single-quoted shell argument, so it must hold no single quote. Errors
    // while sending are swallowed, because the listener may stop reading a huge request early, and
    // its reply is still collected. The connect stands outside both try blocks: a refused
    // connection ends the script before it writes anything to standard output. SHUT_WR gives the
    // listener an end of input, so a request cut short fails there instead of leaving both sides
    // waiting.
    return toolOutput(
        "/usr/bin/python3 -c 'import socket, sys\n"
        "s = socket.create_connection((\"127.0.0.1\", int(sys.argv[1])), 30)\n"
        "try:\n    s.sendall(" +
        pyBytes +
        ")\n    s.shutdown(socket.SHUT_WR)\nexcept OSError:\n    pass\n"
        "out = b\"\"\n"
        "try:\n    while True:\n        d = s.recv(65536)\n        if not d: break\n        out += d\n"
        "except OSError:\n    pass\n"
        "sys.stdout.buffer.write(out)' " +
        std::to_string(port));
}

class Flow {
public:
    Flow() : o(ClsOAuth2::createNewCls()) {}
    ~Flow() {
        // Cancel comes before Monitor, which would otherwise wait for a browser that never
        // connects. This also covers tests that leave early through an ASSERT while a flow is
        // still waiting.
        o->Cancel();
        o->Monitor(nullptr);
        // The listener thread lets go of its reference as it ends.
        for (int i = 0; i < 1000 && o->getRefCount() > 1; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // Drops the reference that createNewCls gave. The loop above waits at most 1000 times 10
        // ms, about ten seconds, for the thread to drop its own.
        o->decRefCount();
    }
    // A copy would release the same single reference a second time in its destructor.
    Flow(const Flow&) = delete;
    Flow& operator=(const Flow&) = delete;

    // Overwrites url on each call, even a failed one, so anything needed from an earlier flow,
    // such as its port, has to be read before the next start().
    bool start() {
        XString u;
        const bool ok = o->StartAuth(u);
        url = u.getUtf8();
        return ok;
    }
    std::string param(const std::string& name) const { return queryParam(url, name); }
    int port() const {
        std::smatch m;
        const std::string redirect = param("redirect_uri");
        return std::regex_search(redirect, m, std::regex(":([0-9]+)/$")) ? std::stoi(m[1]) : 0;
    }
    // The redirect URL with this query.
    std::string redirect(const std::string& query) const {
        return "http://127.0.0.1:" + std::to_string(port()) + "/?" + query;
    }
    int finish() {
        // Monitor returns once the flow has ended, so the state read next is a final one. Across
        // these tests 0 means no flow, 1 waiting for the redirect, 3 the exchange was answered
        // with success, 4 denied or a wrong state, and 5 failed or cancelled.
        EXPECT_TRUE(o->Monitor(nullptr));
        return o->get_AuthFlowState();
    }
    std::string errors() { return get(&ClsOAuth2::get_LastErrorText, *o); }

    ClsOAuth2* o;
    std::string url;
};

// Sets up both sides with the same client: the object gets the id and secret, and the server gets
// them in client.json to check against. tokenPath chooses the server's behaviour: "/token" judges
// the request, while "/scripted" replies with whatever the test wrote to the file "answer".
void configure(ClsOAuth2& o, const AuthServer& server, const std::string& tokenPath, bool tls = false) {
    set(&ClsOAuth2::put_AuthorizationEndpoint, o, "https://auth.test/authorize");
    set(&ClsOAuth2::put_TokenEndpoint, o, server.url(tokenPath, tls));
    set(&ClsOAuth2::put_ClientId, o, "cid");
    set(&ClsOAuth2::put_ClientSecret, o, "s3cret");
    server.write("client.json", R"({"id": "cid", "secret": "s3cret"})");
}

// The grant the server checks the exchange against: the code, the
// flow's redirect URI and its PKCE challenge as the URL carried them.
void grant(const AuthServer& server, const Flow& f, const std::string& code) {
    // Call this after start(), because the redirect URI and challenge come from the URL, and
    // before the redirect is sent, because the exchange follows it at once. Without PKCE the
    // challenge is written as an empty string. The values go into the JSON unescaped, which works
    // because a redirect URI and a base64url challenge contain no quotes or backslashes.
    const std::string challenge = f.param("code_challenge");
    server.write("grant.json", "{\"code\": \"" + code + "\", \"redirect_uri\": \"" + f.param("redirect_uri") +
                                   "\", \"challenge\": \"" + (challenge == "(absent)" ? "" : challenge) +
                                   "\", \"method\": \"" + f.param("code_challenge_method") + "\"}");
}

// Compared as a whole with what curl prints, so a change of a single byte in the built-in page
// fails the exchange test.
const char* const kDefaultAllow =
    "<html><head><meta http-equiv='refresh' content='0;url=https://www.lumvek.com/oauth2_allowed.html'></head>"
    "<body>Thank you for allowing access.</body></html>";
// Expected as the whole body by the denial test, and searched for within the raw reply, headers
// included, by the hostile request test.
const char* const kDefaultDeny =
    "<html><head><meta http-equiv='refresh' content='0;url=https://www.lumvek.com/oauth2_denied.html'></head>"
    "<body>The app will not have access.</body></html>";

// The verifier and challenge are the published PKCE example of RFC 7636. S256 is the SHA-256
// digest in base64url without padding, so 32 bytes become 43 characters; the plain method returns
// the verifier unchanged.
TEST(OAuth2Parse, PkceAppendixBVector) {
    StringBuffer verifier("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"), s256, plain;
    ClsOAuth2::codeChallengeOf(verifier, true, s256);
    EXPECT_STREQ(s256.getString(), "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
    ClsOAuth2::codeChallengeOf(verifier, false, plain);
    EXPECT_STREQ(plain.getString(), verifier.getString());
}

// The content type decides how a body is read. JSON is also found one level down under "data", and
// under text/html when the body starts with a brace after blanks. Query text is accepted as
// text/plain or as a form, where "x%2By%20z" decodes to "x+y z", but not as text/html. Without an
// access token the answer counts as not found, whatever else it holds.
TEST(OAuth2Parse, TokenAnswers) {
    const std::string json = "HTTP/1.1 200 OK\r\nContent-Type: application/json; charset=utf-8\r\n\r\n";
    const std::string plain = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n\r\n";
    const std::string form = "HTTP/1.1 200 OK\r\nContent-Type: application/x-www-form-urlencoded\r\n\r\n";
    const std::string html = "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n\r\n";
    const struct {
        // Refers to the header strings above, which therefore have to be declared before the table
        // and outlive it.
        const std::string& header;
        const char* body;
        bool found;
        const char* access;
        const char* refresh;
        const char* type;
    } cases[] = {
        {json, R"({"access_token":"a\/b","refresh_token":"r","token_type":"Bearer"})", true, "a/b", "r", "Bearer"},
        {json, R"({"data":{"access_token":"A","token_type":"bearer"}})", true, "A", "", "bearer"},
        {html, R"(  {"access_token":"A"})", true, "A", "", ""},
        {plain, "access_token=A&refresh_token=R", true, "A", "R", ""},
        {form, "token_type=mac&access_token=x%2By%20z", true, "x+y z", "", "mac"},
        {json, R"({"error":"invalid_grant"})", false, "", "", ""},
        {json, R"({"access_token":)", false, "", "", ""},
        {html, "access_token=A", false, "", "", ""},
        {plain, "refresh_token=R", false, "", "", ""},
        {json, "", false, "", "", ""},
    };
    for (const auto& c : cases) {
        oauth2parse::TokenAnswer answer;
        RecordingLog log;
        EXPECT_EQ(oauth2parse::parseTokenAnswer(c.header.c_str(), c.body, unsigned(strlen(c.body)), answer, log),
                  c.found)
            << c.body;
        // The token fields are compared only for answers that were found; the table makes no
        // promise about their content after a failure.
        if (!c.found) continue;
        EXPECT_STREQ(answer.accessToken.getString(), c.access) << c.body;
        EXPECT_STREQ(answer.refreshToken.getString(), c.refresh) << c.body;
        EXPECT_STREQ(answer.tokenType.getString(), c.type) << c.body;
    }
}

TEST(OAuth2Parse, ContentLengthAndRedirects) {
    // -1 stands for no usable length: the field is missing, the number overflows, or the name is
    // in a spelling that is not matched, such as all capitals. A value that is not a number gives
    // 0 instead. Extra colons, tabs and blanks before the digits are skipped, so
    // "content-length::\t 7" gives 7.
    const struct {
        const char* header;
        long long length;
    } lengths[] = {
        {"Host: x\r\nContent-Length: 40\r\n\r\n", 40},
        {"content-length::\t 7\r\n\r\n", 7},
        {"CONTENT-LENGTH: 40\r\n\r\n", -1},
        {"Content-Length: 99999999999999999999999\r\n\r\n", -1},
        {"Content-Length: x\r\n\r\n", 0},
        {"Host: x\r\n\r\n", -1},
    };
    for (const auto& c : lengths)
        EXPECT_EQ(oauth2parse::contentLength(c.header, unsigned(strlen(c.header))), c.length) << c.header;

    // The same request object serves all three parses below, so the tests also show that each
    // parse starts from an empty parameter list.
    _lvHttpRequest request;
    RecordingLog log;
    XString v;
    ASSERT_TRUE(oauth2parse::parseRedirect("GET /cb?code=a%20b&state=s HTTP/1.1\r\n", nullptr, request, log));
    EXPECT_TRUE(request.getParamUtf8("code", v, log));
    EXPECT_STREQ(v.getUtf8(), "a b");
    // Only " HTTP/1.1" is cut off: another protocol text stays in the query.
    ASSERT_TRUE(oauth2parse::parseRedirect("GET /?state=s HTTP/1.0\r\n", nullptr, request, log));
    EXPECT_TRUE(request.getParamUtf8("state", v, log));
    EXPECT_STREQ(v.getUtf8(), "s HTTP/1.0");
    EXPECT_FALSE(request.getParamUtf8("code", v, log));  // earlier parameters dropped
    // With a body given, the parameters come from the body alone: code is "c1" and the "no" in the
    // query is ignored. A null body, as in the calls above, makes the query the source.
    ASSERT_TRUE(oauth2parse::parseRedirect("POST /ignored?code=no HTTP/1.1\r\n", "code=c1&state=s1", request, log));
    EXPECT_TRUE(request.getParamUtf8("code", v, log));
    EXPECT_STREQ(v.getUtf8(), "c1");
}

TEST(OAuth2UrlThreads, AuthorizationUrl) {
    Flow f;
    EXPECT_TRUE(f.o->Monitor(nullptr));  // no flow yet
    EXPECT_EQ(f.o->get_AuthFlowState(), 0);
    // Lengths are clamped to 4 through 512. The last pair matters beyond this loop: it leaves the
    // length at 4, on which the nonce check further down relies.
    for (const auto& [in, out] : {std::pair<int, int>{0, 4}, {-5, 4}, {1000, 512}, {4, 4}}) {
        f.o->put_NonceLength(in);
        EXPECT_EQ(f.o->get_NonceLength(), out);
    }
    set(&ClsOAuth2::put_AuthorizationEndpoint, *f.o, "https://auth.test/authorize");
    set(&ClsOAuth2::put_ClientId, *f.o, "my app");
    set(&ClsOAuth2::put_Scope, *f.o, " openid profile ");
    set(&ClsOAuth2::put_ResponseType, *f.o, "");
    f.o->put_IncludeNonce(true);
    f.o->put_CodeChallenge(true);
    X name("extra"), first("1"), second("a&b");
    f.o->AddAuthQueryParam(name, first);
    // Adding a name again replaces its value instead of sending both, and the "&" inside the value
    // must be escaped so that it does not split the parameter.
    f.o->AddAuthQueryParam(name, second);
    ASSERT_TRUE(f.start()) << f.errors();
    EXPECT_EQ(f.o->get_AuthFlowState(), 1);
    const int port = f.port();
    ASSERT_GT(port, 0) << f.url;
    // rfind with position 0 can only match at the start, so comparing it with 0 is a prefix test.
    // The prefix fixes the order of the parameters and shows the outer blanks of the scope trimmed
    // and the empty response type replaced by "code".
    EXPECT_EQ(f.url.rfind("https://auth.test/authorize?response_type=code&scope=openid%20profile&redirect_uri="
                          "http%3A%2F%2Flocalhost%3A" +
                              std::to_string(port) + "%2F&client_id=my%20app&state=",
                          0),
              0u)
        << f.url;
    EXPECT_EQ(get(&ClsOAuth2::get_ResponseType, *f.o), "code");
    // 43 base64url characters are what 32 bytes take without padding.
    EXPECT_TRUE(std::regex_match(f.param("state"), std::regex("[A-Za-z0-9_-]{43}"))) << f.url;
    // Four bytes of nonce, the length left by the loop above, written as eight hex digits.
    EXPECT_TRUE(std::regex_match(f.param("nonce"), std::regex("[0-9A-F]{8}"))) << f.url;
    EXPECT_TRUE(std::regex_match(f.param("code_challenge"), std::regex("[A-Za-z0-9_-]{43}"))) << f.url;
    EXPECT_EQ(f.param("code_challenge_method"), "S256");
    EXPECT_EQ(f.param("extra"), "a&b");
    EXPECT_NE(f.url.find("&extra=a%26b"), std::string::npos);
    EXPECT_EQ(f.url.find("extra=1"), std::string::npos);

    // Provider words, the plain method, and no local redirect URI.
    const struct {
        const char* endpoint;
        const char* localHost;
        const char* callback;
        const char* expectPrefix;
        const char* expectEnd;
    } cases[] = {
        {"https://accounts.Google.test/o", "localhost", "",
         "https://accounts.Google.test/o?response_type=code&access_"
         "type=offline&prompt=consent&redirect_uri=",
         ""},
        {"https://login.MicrosoftOnline.test/a", "NONE", "",
         "https://login.MicrosoftOnline.test/a?response_type=code&client_id=my%20app&state=", "&prompt=login"},
        {"https://x.api.sandbox-json-oauth.com/a", "none", "https://app.test/cb?x=1",
         "https://x.api.sandbox-json-oauth.com/a?response_type=code&redirectUrl=https%3A%2F%2Fapp.test%2Fcb%3Fx%3D1&"
         "appId=my%20app&state=",
         ""},
    };
    set(&ClsOAuth2::put_CodeChallengeMethod, *f.o, "plain");
    f.o->put_IncludeNonce(false);
    set(&ClsOAuth2::put_Scope, *f.o, "");
    for (const auto& c : cases) {
        set(&ClsOAuth2::put_AuthorizationEndpoint, *f.o, c.endpoint);
        set(&ClsOAuth2::put_LocalHost, *f.o, c.localHost);
        set(&ClsOAuth2::put_AppCallbackUrl, *f.o, c.callback);
        // The same object is started again while the flow of the previous round still waits, so
        // each round also cancels the one before it.
        ASSERT_TRUE(f.start()) << f.errors();
        EXPECT_EQ(f.url.rfind(c.expectPrefix, 0), 0u) << f.url;
        // An empty expectEnd takes the substring at the very end of the URL, which is valid and
        // empty, so those rows pass this check without testing anything.
        EXPECT_EQ(f.url.substr(f.url.size() - strlen(c.expectEnd)), c.expectEnd) << f.url;
        EXPECT_EQ(f.param("code_challenge_method"), "plain");
        // The plain method sends the verifier itself.
        EXPECT_TRUE(std::regex_match(f.param("code_challenge"), std::regex("[A-Za-z0-9_-]{43}"))) << f.url;
    }
    X prompt("prompt"), none("none");
    // A prompt given by the application goes out as it is. Since param() joins repeated values
    // with a comma, the exact "none" also shows that the name occurs once.
    f.o->AddAuthQueryParam(prompt, none);
    ASSERT_TRUE(f.start());
    EXPECT_EQ(f.param("prompt"), "none") << f.url;
}

// A second StartAuth stops the flow that waits, and the old thread cannot
// write into the new one.
TEST(OAuth2UrlThreads, RestartCancelsTheWaitingFlow) {
    Flow f;
    set(&ClsOAuth2::put_AuthorizationEndpoint, *f.o, "https://auth.test/authorize");
    ASSERT_TRUE(f.start());
    // Read now, because the next start() replaces the URL it is taken from.
    const int firstPort = f.port();
    ASSERT_TRUE(f.start());
    // The second StartAuth logs the state in which the first flow ended: 5, cancelled. The
    // cancellation must not show in the new flow, hence state 1 and an empty FailureInfo below.
    EXPECT_NE(f.errors().find("afterWaitAuthFlowState: 5"), std::string::npos) << f.errors();
    EXPECT_EQ(f.o->get_AuthFlowState(), 1);
    EXPECT_EQ(get(&ClsOAuth2::get_FailureInfo, *f.o), "");
    EXPECT_NE(f.port(), 0);
    // The old listener is gone.
    EXPECT_EQ(rawRequest(firstPort, "b\"GET / HTTP/1.1\\r\\n\\r\\n\""), "");
}

// One combination of exchange options. basic moves the client id and secret from the form into the
// Authorization header, and formPost delivers the redirect parameters in a POST body instead of
// the query. Without pkce no code_verifier may be sent, whatever method says.
struct ExchangeCase {
    bool pkce;
    const char* method;
    bool basic;
    bool tls;
    bool formPost;
};

class OAuth2FlowThreads : public ::testing::TestWithParam<ExchangeCase> {};

// curl as the browser: the favicon first, then the redirect on the same
// connection (or a form post); the server checks the exchange.
TEST_P(OAuth2FlowThreads, CodeExchangeJudgedByOauthlib) {
    const ExchangeCase c = GetParam();
    if (c.tls) tlstest::Pki::get().trustCa();
    AuthServer server(c.tls);
    ASSERT_GT(server.port(), 0);
    Flow f;
    configure(*f.o, server, "/token", c.tls);
    f.o->put_CodeChallenge(c.pkce);
    set(&ClsOAuth2::put_CodeChallengeMethod, *f.o, c.method);
    f.o->put_UseBasicAuth(c.basic);
    ASSERT_TRUE(f.start()) << f.errors();
    grant(server, f, "code-1");
    const std::string query = "code=code-1&state=" + f.param("state");
    std::string page;
    // The -d option makes curl send a POST with the query as its form body, so the listener has to
    // find code and state there.
    if (c.formPost) {
        page = toolOutput("curl -s --max-time 60 -d " + shellQuote(query) +
                          " http://127.0.0.1:" + std::to_string(f.port()) + "/");
    } else {
        // Both URLs go to a single curl process, which reuses its connection. That is required,
        // since the listener accepts one connection per flow: a favicon request on its own
        // connection would use it up. curl prints the two bodies one after the other, the icon
        // first.
        page = toolOutput("curl -s --max-time 60 http://127.0.0.1:" + std::to_string(f.port()) + "/favicon.ico " +
                          shellQuote(f.redirect(query)));
        // Guards the substr calls below. The icon arrives as base64 text of 434 characters: its
        // 318 bytes take 424, and b64decode skips the other ten. The 318 bytes are 6 of header, 16
        // of directory entry, 40 of bitmap header, 64 of palette, 128 of pixels and 64 of mask;
        // hence the data size of 296 and the offset of 22.
        ASSERT_GT(page.size(), 434u);
        // A 16 x 16 icon at 4 bits per pixel: palette entry 0 white, the
        // others black, every pixel entry 0, the AND mask clear.
        EXPECT_EQ(runPython("import base64, struct; b = base64.b64decode(\"\"\"" + page.substr(0, 434) +
                            "\"\"\"); print(len(b), b[:6].hex(), struct.unpack(\"<BBBBHHII\", b[6:22]), "
                            "struct.unpack(\"<IiiHH\", b[22:38]), b[62:66].hex(), set(b[66:]))"),
                  "318 000001000100 (16, 16, 16, 0, 1, 4, 296, 22) (40, 16, 32, 1, 4) ffffff00 {0}\n");
        page = page.substr(434);
    }
    EXPECT_EQ(page, kDefaultAllow);
    ASSERT_EQ(f.finish(), 3) << get(&ClsOAuth2::get_FailureInfo, *f.o);
    EXPECT_EQ(get(&ClsOAuth2::get_AccessToken, *f.o), server.field("issued.json", "access_token"));
    EXPECT_EQ(get(&ClsOAuth2::get_RefreshToken, *f.o), server.field("issued.json", "refresh_token"));
    EXPECT_EQ(get(&ClsOAuth2::get_TokenType, *f.o), "Bearer");
    // Rules out a pass of the comparison above with both sides empty.
    EXPECT_NE(get(&ClsOAuth2::get_AccessToken, *f.o), "");
    const std::string received = get(&ClsOAuth2::get_RedirectReqReceived, *f.o);
    // The recorded request starts with its start line, and for a POST it runs on to the end of the
    // body, which is the query text.
    EXPECT_EQ(received.rfind(c.formPost ? "POST / HTTP/1.1\r\n" : "GET /?code=code-1&state=", 0), 0u) << received;
    if (c.formPost) EXPECT_EQ(received.substr(received.size() - query.size()), query);
    X code("code");
    XString value;
    EXPECT_TRUE(f.o->GetRedirectRequestParam(code, value));
    EXPECT_STREQ(value.getUtf8(), "code-1");

    // The favicon request must not trigger an exchange; only the redirect does, and once.
    ASSERT_EQ(server.numRequests(), 1);
    EXPECT_EQ(server.formField(0, "client_secret"), c.basic ? "(absent)" : "s3cret");
    EXPECT_EQ(server.formField(0, "client_id"), c.basic ? "(absent)" : "cid");
    EXPECT_EQ(server.requestField(0, "authorization").rfind("Basic ", 0) == 0, c.basic);
    // An empty string here means that scope was sent without a value; a field that was not sent
    // reads "(absent)".
    EXPECT_EQ(server.formField(0, "scope"), "");
    EXPECT_EQ(server.formField(0, "code_verifier") == "(absent)", !c.pkce);
    const std::string info = get(&ClsOAuth2::get_FailureInfo, *f.o);
    // After a success FailureInfo still describes the exchange, but leaves out the response body,
    // which holds the tokens, and the client secret.
    EXPECT_NE(info.find("Response Header:\r\n"), std::string::npos) << info;
    EXPECT_EQ(info.find("Response Body:"), std::string::npos) << info;
    EXPECT_EQ(info.find("s3cret"), std::string::npos) << info;
}

// Four chosen rows, not every combination: S256 with form credentials, plain with Basic, no PKCE
// over TLS, and S256 with Basic and a form post. Each flag is on in at least one row and off in
// another.
INSTANTIATE_TEST_SUITE_P(Forms, OAuth2FlowThreads,
                         ::testing::Values(ExchangeCase{true, "S256", false, false, false},
                                           ExchangeCase{true, "plain", true, false, false},
                                           ExchangeCase{false, "S256", false, true, false},
                                           ExchangeCase{true, "S256", true, false, true}));

TEST(OAuth2TokenThreads, RefreshRotatedKeptAndRefused) {
    AuthServer server;
    ASSERT_GT(server.port(), 0);
    Flow f;
    configure(*f.o, server, "/token");
    // Makes "r-1" a token the server knows, as if it had issued it. A refresh needs no StartAuth,
    // so this test never opens a listener.
    server.write("issued.json", R"({"refresh_token": "r-1"})");
    set(&ClsOAuth2::put_RefreshToken, *f.o, "r-1");
    X extra("X-Extra"), v1("v1"), empty("");
    EXPECT_TRUE(f.o->SetRefreshHeader(extra, v1));
    ASSERT_TRUE(f.o->RefreshAccessToken(nullptr)) << f.errors();
    const std::string access = get(&ClsOAuth2::get_AccessToken, *f.o);
    EXPECT_EQ(access, server.field("issued.json", "access_token"));
    const std::string rotated = get(&ClsOAuth2::get_RefreshToken, *f.o);
    EXPECT_NE(rotated, "r-1");
    EXPECT_EQ(rotated, server.field("issued.json", "refresh_token"));
    EXPECT_EQ(server.formField(0, "grant_type"), "refresh_token");
    EXPECT_EQ(server.formField(0, "client_secret"), "s3cret");
    EXPECT_EQ(server.formField(0, "scope"), "");
    EXPECT_EQ(server.requestField(0, "extra"), "v1");

    // An answer without a refresh token keeps the one in use.
    server.write("client.json", R"({"id": "cid", "secret": "s3cret", "rotate": false, "omit_refresh": true})");
    // An empty value removes the header set before; the second request is checked to arrive
    // without it.
    EXPECT_TRUE(f.o->SetRefreshHeader(extra, empty));
    f.o->put_UseBasicAuth(true);
    ASSERT_TRUE(f.o->RefreshAccessToken(nullptr)) << f.errors();
    EXPECT_EQ(get(&ClsOAuth2::get_RefreshToken, *f.o), rotated);
    const std::string second = get(&ClsOAuth2::get_AccessToken, *f.o);
    EXPECT_NE(second, access);
    EXPECT_EQ(server.formField(1, "client_id"), "(absent)");
    EXPECT_EQ(server.requestField(1, "authorization").rfind("Basic ", 0), 0u);
    EXPECT_EQ(server.requestField(1, "extra"), "");

    // A refused refresh leaves the tokens as they were.
    set(&ClsOAuth2::put_RefreshToken, *f.o, "unknown");
    // The refusal still replaces AccessTokenResponse, so the error of the server can be read there
    // while the access token stays.
    EXPECT_FALSE(f.o->RefreshAccessToken(nullptr));
    EXPECT_EQ(get(&ClsOAuth2::get_AccessToken, *f.o), second);
    EXPECT_NE(get(&ClsOAuth2::get_AccessTokenResponse, *f.o).find("invalid_grant"), std::string::npos);

    // Scripted answers: a query text, and a 200 without a token.
    set(&ClsOAuth2::put_TokenEndpoint, *f.o, server.url("/scripted?x=1"));
    // The first line of the file gives the status and content type, and everything after the line
    // break is the body.
    server.write("answer", "200 text/plain\naccess_token=A&refresh_token=R");
    ASSERT_TRUE(f.o->RefreshAccessToken(nullptr)) << f.errors();
    EXPECT_EQ(get(&ClsOAuth2::get_AccessToken, *f.o), "A");
    EXPECT_EQ(get(&ClsOAuth2::get_RefreshToken, *f.o), "R");
    // Request 3 is the first scripted one, as the refused refresh above was request 2. The "?x=1"
    // of the token endpoint is not sent on.
    EXPECT_EQ(server.requestField(3, "query"), "");
    server.write("answer", "200 application/json\n{\"token_type\":\"Bearer\"}");
    // A refresh counts a 200 without an access token as a failure and keeps the old token "A".
    EXPECT_FALSE(f.o->RefreshAccessToken(nullptr));
    EXPECT_EQ(get(&ClsOAuth2::get_AccessToken, *f.o), "A");
}

// Answers of the token endpoint to the exchange, and exchange forms.
TEST(OAuth2TokenThreads, ExchangeAnswersAndForms) {
    AuthServer server;
    ASSERT_GT(server.port(), 0);
    // Any 2xx here ends the exchange in state 3, even the HTML answer that carries no token, where
    // both tokens stay empty; the 400 ends in 5. A secret of "none" means that no client_secret is
    // sent, and the options leave out the scope or the secret.
    const struct {
        const char* answer;
        const char* secret;
        const char* options;
        int state;
        const char* access;
        const char* refresh;
    } cases[] = {
        {"400 application/json\n{\"error\":\"invalid_grant\"}", "s3cret", "", 5, "", ""},
        {"200 text/plain\naccess_token=A&refresh_token=R", "none", "NO_OAUTH2_SCOPE", 3, "A", "R"},
        {"201 application/json\n{\"data\":{\"access_token\":\"A2\",\"token_type\":\"bearer\"}}", "s3cret",
         "NO_SEND_CLIENT_SECRET", 3, "A2", ""},
        {"200 text/html\n<html>", "s3cret", "", 3, "", ""},
    };
    // Index into the server's request log, which runs on through all cases because they share one
    // server. It holds only while each flow makes exactly one request.
    int i = 0;
    for (const auto& c : cases) {
        Flow f;
        configure(*f.o, server, "/scripted?x=1");
        set(&ClsOAuth2::put_ClientSecret, *f.o, c.secret);
        X options(c.options);
        f.o->put_UncommonOptions(options);
        server.write("answer", c.answer);
        ASSERT_TRUE(f.start());
        toolOutput("curl -s --max-time 60 " + shellQuote(f.redirect("code=c&state=" + f.param("state"))));
        EXPECT_EQ(f.finish(), c.state) << c.answer;
        EXPECT_EQ(get(&ClsOAuth2::get_AccessToken, *f.o), c.access) << c.answer;
        EXPECT_EQ(get(&ClsOAuth2::get_RefreshToken, *f.o), c.refresh) << c.answer;
        const std::string body = std::string(c.answer).substr(std::string(c.answer).find('\n') + 1);
        EXPECT_EQ(get(&ClsOAuth2::get_AccessTokenResponse, *f.o), body);
        const std::string info = get(&ClsOAuth2::get_FailureInfo, *f.o);
        if (c.state == 5) {
            EXPECT_NE(info.find("Response status code: 400\r\n"), std::string::npos) << info;
            // The 18 is 16 characters for "Response Body:" with its line break, plus 2 for the
            // line break after the body, so this compares the whole tail of the text.
            EXPECT_EQ(info.substr(info.size() - body.size() - 18), "Response Body:\r\n" + body + "\r\n") << info;
        }
        EXPECT_EQ(server.requestField(i, "path"), "/scripted");
        EXPECT_EQ(server.requestField(i, "query"), "");
        EXPECT_EQ(server.formField(i, "scope"), std::string(c.options) == "NO_OAUTH2_SCOPE" ? "(absent)" : "");
        // The secret is expected only in the rows with a real secret and no options, the first and
        // the last. The NO_OAUTH2_SCOPE row lacks it because its secret is "none".
        EXPECT_EQ(server.formField(i, "client_secret"),
                  std::string(c.secret) == "s3cret" && !*c.options ? "s3cret" : "(absent)");
        EXPECT_EQ(server.formField(i, "redirect_uri"), f.param("redirect_uri"));
        ++i;
    }
}

// Denied access and a state that does not match end in 4 with no exchange.
TEST(OAuth2ListenerThreads, DeniedAndWrongState) {
    AuthServer server;
    const struct {
        const char* query;  // "STATE" stands for the flow's state
        const char* error;
    } cases[] = {
        {"error=access_denied&state=STATE", "access_denied"},
        {"code=c&state=STATEx", ""},
        {"code=c", ""},
        {"code=c&state=", ""},
    };
    for (const auto& c : cases) {
        Flow f;
        configure(*f.o, server, "/token");
        ASSERT_TRUE(f.start());
        // The state consists of letters, digits, "-" and "_", so it holds no "$" that
        // regex_replace would read as a group reference. "STATEx" becomes the right state with one
        // character too many.
        const std::string query = std::regex_replace(c.query, std::regex("STATE"), f.param("state"));
        EXPECT_EQ(toolOutput("curl -s --max-time 60 " + shellQuote(f.redirect(query))), kDefaultDeny);
        EXPECT_EQ(f.finish(), 4) << query;
        // Denial is a regular outcome, not a failure, so there is no text for it.
        EXPECT_EQ(get(&ClsOAuth2::get_FailureInfo, *f.o), "");
        X error("error");
        XString value;
        EXPECT_EQ(f.o->GetRedirectRequestParam(error, value), *c.error != 0);
        EXPECT_STREQ(value.getUtf8(), c.error);
    }
    // Checked after all the flows have finished, so a late exchange from any of them would be
    // counted.
    EXPECT_EQ(server.numRequests(), 0);
}

TEST(OAuth2ListenerThreads, CancelEndsTheWait) {
    Flow f;
    set(&ClsOAuth2::put_AuthorizationEndpoint, *f.o, "https://auth.test/authorize");
    ASSERT_TRUE(f.start());
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_TRUE(f.o->Cancel());
    // Monitor inside finish() returns because of the cancel alone, as nothing ever connects in
    // this test.
    EXPECT_EQ(f.finish(), 5);
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_LT(ms, 5000);  // about 500 ms; generous for a loaded machine
    EXPECT_EQ(get(&ClsOAuth2::get_FailureInfo, *f.o), "Application cancelled the OAuth2 authorization.");
}

// The listener is on 127.0.0.1 alone, and takes one connection per flow.
TEST(OAuth2ListenerThreads, LoopbackOnlyAndOneConnection) {
    Flow f;
    set(&ClsOAuth2::put_AuthorizationEndpoint, *f.o, "https://auth.test/authorize");
    ASSERT_TRUE(f.start());
    const int port = f.port();
    const std::string report = toolOutput(
        "/usr/bin/python3 -c 'import socket, sys, time\n"
        "port = int(sys.argv[1])\n"
        "local = [l.split()[1] for l in open(\"/proc/net/tcp\").read().splitlines()[1:]\n"
        "         if l.split()[3] == \"0A\" and l.split()[1].endswith(\":%04X\" % port)]\n"
        "print(\"listening\", local)\n"
        "try:\n    socket.create_connection((\"127.0.0.2\", port), 5); print(\"127.0.0.2 connected\")\n"
        "except OSError:\n    print(\"127.0.0.2 refused\")\n"
        "first = socket.create_connection((\"127.0.0.1\", port), 5)\n"
        "end = time.time() + 30\n"
        "while time.time() < end:\n"
        "    try:\n        s = socket.create_connection((\"127.0.0.1\", port), 5); s.close(); time.sleep(0.05)\n"
        "    except OSError:\n        print(\"second refused\"); break\n"
        "first.close()\n' " +
        std::to_string(port));
    EXPECT_EQ(
        report, "listening ['0100007F:" + [port] {
            // A port has at most four hex digits, so 8 bytes suffice; 49152 becomes "C000", as
            // /proc prints it.
            char hex[8];
            snprintf(hex, sizeof hex, "%04X", port);
            return std::string(hex);
        }() + "']\n127.0.0.2 refused\nsecond refused\n");
    // The script closed its connection without sending a byte, so the read of the start line fails
    // and the flow ends in 5.
    EXPECT_EQ(f.finish(), 5);
    const std::string info = get(&ClsOAuth2::get_FailureInfo, *f.o);
    EXPECT_EQ(info.rfind("Socket read start line failed, reason = ", 0), 0u) << info;
}

TEST(OAuth2ListenerThreads, HostileRequests) {
    const struct {
        // Backslashes are doubled so that C++ passes the escapes on and python turns them into
        // bytes.
        const char* bytes;  // a python bytes expression
        // 5 when no complete request was read: too long, or cut off in the header. The other rows
        // are read as requests but do not carry the flow's state, so they end in 4 with the denial
        // page, including the POSTs whose length is too large for a number or in a spelling that
        // is not matched.
        int state;
        const char* failure;
        bool denyPage;
    } cases[] = {
        {"b\"A\" * 300000", 5, "The start line of the request is too long.", false},
        {"b\"GET / HTTP/1.1\\r\\nX-A: \" + b\"a\" * 300000", 5, "The request header is too long.", false},
        {"b\"GET / HTTP/1.1\\r\\nHost: x\\r\\n\"", 5, "Socket read request header failed, reason = ", false},
        {"b\"POST / HTTP/1.1\\r\\nContent-Length: 99999999999999999999\\r\\n\\r\\ncode=c\"", 4, "", true},
        {"b\"POST / HTTP/1.1\\r\\nContent-Length: 20000\\r\\n\\r\\n\" + b\"c\" * 20000", 4, "", true},
        {"b\"POST / HTTP/1.1\\r\\nCONTENT-LENGTH: 6\\r\\n\\r\\ncode=c\"", 4, "", true},
        {"b\"GET /?code=%FF%FE\\xff\\xfe&state=\\xc3\\x28 HTTP/1.1\\r\\nHost: x\\r\\n\\r\\n\"", 4, "", true},
    };
    for (const auto& c : cases) {
        Flow f;
        set(&ClsOAuth2::put_AuthorizationEndpoint, *f.o, "https://auth.test/authorize");
        ASSERT_TRUE(f.start());
        const std::string reply = rawRequest(f.port(), c.bytes);
        EXPECT_EQ(f.finish(), c.state) << c.bytes;
        const std::string info = get(&ClsOAuth2::get_FailureInfo, *f.o);
        // A prefix test, which an empty failure always passes; for those rows the state and the
        // page are what is checked.
        EXPECT_EQ(info.rfind(c.failure, 0), 0u) << c.bytes << ": " << info;
        EXPECT_EQ(reply.find(kDefaultDeny) != std::string::npos, c.denyPage) << c.bytes << ": " << reply;
    }
}

// A page of the application with non-ASCII text goes out as UTF-8 with
// its byte count.
TEST(OAuth2ListenerThreads, CustomPageInUtf8) {
    Flow f;
    set(&ClsOAuth2::put_RedirectDenyHtml, *f.o, "<p>Zugriff verweigert \xC3\xA4\xE2\x82\xAC</p>");
    ASSERT_TRUE(f.start());
    const std::string reply = rawRequest(f.port(), "b\"GET /?error=x HTTP/1.1\\r\\nHost: h\\r\\n\\r\\n\"");
    // 31 counts bytes, not the 28 characters: the a-umlaut takes two bytes and the euro sign
    // three. A length in characters would make a browser cut off the end of the page.
    EXPECT_NE(reply.find("\r\nContent-Length: 31\r\n\r\n<p>Zugriff verweigert \xC3\xA4\xE2\x82\xAC</p>"),
              std::string::npos)
        << reply;
    EXPECT_EQ(f.finish(), 4);
}

// The wrapper disposed while the listener waits: the thread ends and
// closes the port.
TEST(OAuth2ListenerThreads, DisposeWhileWaiting) {
    // Uses the public wrapper instead of Flow, whose destructor cancels and waits by itself and
    // would hide whether deleting the object is enough.
    LvOAuth2U* w = new LvOAuth2U();
    w->put_AuthorizationEndpoint(lvtest::U16("https://auth.test/authorize"));
    LvString url;
    ASSERT_TRUE(w->StartAuth(url));
    const std::string redirect = queryParam(url.getUtf8(), "redirect_uri");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(redirect, m, std::regex(":([0-9]+)/$")));
    const int port = std::stoi(m[1]);
    EXPECT_EQ(w->get_AuthFlowState(), 1);
    // The port had to be read before this. No Cancel or Monitor is called, so the delete alone
    // must end the wait.
    delete w;
    // Tries again for up to 30 seconds, because the thread may close the port some time after the
    // delete. If the port stays open, the script prints nothing and the comparison fails.
    const std::string closed = toolOutput(
        "/usr/bin/python3 -c 'import socket, sys, time\n"
        "end = time.time() + 30\n"
        "while time.time() < end:\n"
        "    try:\n        s = socket.socket(); s.settimeout(0.2); s.connect((\"127.0.0.1\", int(sys.argv[1])))\n"
        "        s.close(); time.sleep(0.05)\n"
        "    except OSError:\n        print(\"closed\"); break\n' " +
        std::to_string(port));
    EXPECT_EQ(closed, "closed\n");
}

// The Bearer field a REST component sends from an attached OAuth 2.0
// object, read anew for each request.
TEST(OAuth2Rest, BearerFromOAuth2) {
    restbody::Rest r;
    r.rest->put_DebugMode(true);
    ClsOAuth2* o = ClsOAuth2::createNewCls();
    // The Authorization field of the next request's head; "(none)" when
    // the request fails or carries none.
    auto authorization = [&r]() -> std::string {
        // A failed request has to be sorted out first, or the header left by an earlier request
        // could be mistaken for this one's.
        if (r.string("GET", "/x", "").rfind("(failed)", 0) == 0) return "(none)";
        XString head;
        r.rest->get_LastRequestHeader(head);
        std::smatch m;
        const std::string text = head.getUtf8();
        // The name must stand at the start of a line, so a longer field name ending in the same
        // word does not match, and the value ends before the carriage return.
        return std::regex_search(text, m, std::regex("(^|\n)Authorization: ([^\r]*)")) ? m[2].str() : "(none)";
    };
    // Attaching succeeds without a token; the lack of one shows only when a request is made, which
    // then fails.
    EXPECT_TRUE(r.rest->SetAuthOAuth2(*o));
    EXPECT_EQ(authorization(), "(none)");
    EXPECT_NE(r.errors().find("No OAuth2 access token."), std::string::npos);
    set(&ClsOAuth2::put_AccessToken, *o, " t-1 ");
    // The blanks around the token are trimmed, and the scheme is "Bearer" though no token type has
    // been set. A lower-case type below goes out as "Bearer" too, while an unknown one fails the
    // request.
    EXPECT_EQ(authorization(), "Bearer t-1");
    set(&ClsOAuth2::put_TokenType, *o, "bearer");
    EXPECT_EQ(authorization(), "Bearer t-1");
    set(&ClsOAuth2::put_TokenType, *o, "mac");
    EXPECT_EQ(authorization(), "(none)");
    EXPECT_NE(r.errors().find("Unrecognized token type"), std::string::npos);
    EXPECT_NE(r.errors().find("token_type: mac"), std::string::npos);
    set(&ClsOAuth2::put_TokenType, *o, "Bearer");
    // With an Azure AD object too, its token is the one sent.
    ClsAuthAzureAD* ad = ClsAuthAzureAD::createNewCls();
    X adToken("ad-1");
    ad->put_AccessToken(adToken);
    r.rest->SetAuthAzureAD(*ad);
    EXPECT_EQ(authorization(), "Bearer ad-1");
    r.rest->ClearAuth();
    EXPECT_EQ(authorization(), "(none)");
    // The test still holds the references from both createNewCls calls and gives them up once
    // ClearAuth has ended the use of the objects by the REST component.
    ad->decRefCount();
    o->decRefCount();
}

}  // namespace
